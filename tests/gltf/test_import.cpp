// GLB import: parts per triangle primitive, accessor reading and bounds,
// node placements through the tree, the report and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "gltf/accessors.hpp"
#include "gltf/glb_bytes.hpp"
#include "gltf/gltf.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

namespace {

using qvo_test::report_entry;

using gltf_test::glb_of;
using gltf_test::put_f32;
using gltf_test::put_u16;
using gltf_test::put_u32;
using gltf_test::triangle_bin;
using qvo_core::Document;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_gltf::GltfError;
using qvo_gltf::import_gltf_bytes;

// kTriAccessor is a float VEC3 accessor of three elements over view 0, so it needs 3 × 12 = 36
// bytes. kOneMesh is one mesh whose single primitive has no "mode" key, so it falls to the glTF
// default of triangles, with accessor 0 as its POSITION.
const std::string kTriAccessor = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
const std::string kOneMesh = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";

// Runs the import inside failure_of and returns the text it yields. The tests compare that text
// whole, or by prefix, with the exact refusal message.
std::string import_failure(const std::string& file) {
  return qvo_test::failure_of([&] { import_gltf_bytes(file); });
}

// at() throws when the part index is past the end, so a missing part fails the test instead of
// reading out of bounds. The dereference assumes the part's geometry holds a mesh.
const qvo_geom::Mesh& mesh_of(const Document& doc, std::size_t part = 0) {
  return *doc.parts.at(part).geometry.mesh();
}

// Collects entry names in report order, so comparing the result with a list checks both which
// entries exist and the order the importer writes them in.
std::vector<std::string> entities(const FidelityReport& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entities) out.push_back(e.entity);
  return out;
}

using Rows = std::array<std::array<double, 4>, 4>;

// ---- parts and faces -----------------------------------------------------------

TEST(GltfImport, OnlyTrianglePrimitivesBecomePartsAndTheRestIsReported) {
  // The first primitive is mode 1 (lines) and is dropped. The second has no mode, so it is a
  // triangle primitive and becomes a part.
  const std::string meshes =
      R"([{"primitives":[{"attributes":{"POSITION":0},"mode":1},{"attributes":{"POSITION":0}}]}])";
  auto [doc, report] = import_gltf_bytes(glb_of("[" + kTriAccessor + "]", meshes, triangle_bin()));
  ASSERT_EQ(doc.parts.size(), 1u);
  // The suffix is the primitive's index within its mesh, 1 here, not its position among the parts
  // kept.
  EXPECT_EQ(doc.parts[0].name, "mesh_0_p1");
  // Counts come first and up_axis comes last. The dropped "primitives" entry sits between them and
  // appears only because a non-triangle primitive was skipped.
  EXPECT_EQ(entities(report),
            (std::vector<std::string>{"meshes", "positions", "indices", "primitives", "up_axis"}));
  EXPECT_EQ(report_entry(report, "meshes")->count, 1u);
  const EntityFidelity* dropped = report_entry(report, "primitives");
  EXPECT_EQ(dropped->count, 1u);
  EXPECT_EQ(dropped->status, EntityStatus::dropped);
  EXPECT_EQ(dropped->note, "only triangle primitives (mode 4) are imported");
  EXPECT_EQ(report.source_format, "glTF 2.0 (GLB)");
  EXPECT_EQ(report.target_format, "qvo");
}

// Seven packed positions along x and no index accessor. Faces are consecutive triples, so 7 = 2 ×
// 3 + 1 gives two faces, and the seventh vertex is in none.
TEST(GltfImport, FacesWithoutIndicesAreSequential) {
  std::string bin;
  for (int i = 0; i < 7; ++i) put_f32(bin, {float(i), 0, 0});
  auto [doc, report] = import_gltf_bytes(
      glb_of(R"([{"bufferView":0,"componentType":5126,"count":7,"type":"VEC3"}])", kOneMesh, bin));
  using Faces = std::vector<std::array<uint32_t, 3>>;
  EXPECT_EQ(mesh_of(doc).faces, (Faces{{0, 1, 2}, {3, 4, 5}}));
  // positions counts all seven vertices read, while indices counts only the 6 corners of the two
  // faces.
  EXPECT_EQ(report_entry(report, "positions")->count, 7u);
  EXPECT_EQ(report_entry(report, "indices")->count, 6u);
}

// Each index component width is tried over the same triangle: 5121 (unsigned byte) read with
// byteStride 4, and 5123 (unsigned short) and 5125 (unsigned int) read packed. Each list has seven
// indices.
TEST(GltfImport, IndexAccessorsOfEachWidthAndStride) {
  using Faces = std::vector<std::array<uint32_t, 3>>;
  std::string u8_strided, u16, u32;
  for (uint8_t i : {2, 1, 0, 0, 1, 2, 9}) {  // 7 indices, the last ignored
    u8_strided.push_back(static_cast<char>(i));
    u8_strided.append(3, '\x7f');  // stride 4 skips these
    put_u16(u16, i);
    // For the u32 list the trailing element is 70000, a value no u16 could hold. It lands in no
    // face, because 7 indices make only two full triangles.
    put_u32(u32, i == 9 ? 70000 : i);
  }
  const struct {
    std::string data;
    int component_type;
    const char* stride;
  } cases[] = {{u8_strided, 5121, R"(,"byteStride":4)"}, {u16, 5123, ""}, {u32, 5125, ""}};
  for (const auto& c : cases) {
    // The index data follows the 36 position bytes, so view 1 starts at byteOffset 36.
    const std::string bin = triangle_bin() + c.data;
    // View 1 is exactly as long as the case's data: 7 × 4 = 28 bytes for strided u8, 14 for u16
    // and 28 for u32.
    const std::string views = R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,)"
                              R"("byteLength":)" +
                              std::to_string(c.data.size()) + c.stride + "}]";
    // Accessor 1 is the SCALAR index list of count 7, with the case's component type.
    const std::string accessors = "[" + kTriAccessor + R"(,{"bufferView":1,"componentType":)" +
                                  std::to_string(c.component_type) +
                                  R"(,"count":7,"type":"SCALAR"}])";
    auto [doc, report] = import_gltf_bytes(
        glb_of(accessors, R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", bin,
               "[]", views));
    // The first six indices, (2,1,0,0,1,2), split into two triangles. The component type is
    // streamed into the message so a failure names the width that broke.
    EXPECT_EQ(mesh_of(doc).faces, (Faces{{2, 1, 0}, {0, 1, 2}})) << c.component_type;
    EXPECT_EQ(report_entry(report, "indices")->count, 6u);
  }
}

// Index 99 points past the three vertices. The importer neither refuses nor clamps it; the face
// keeps 99 as read.
TEST(GltfImport, OutOfRangeFaceIndicesAreKeptAsRead) {
  std::string bin = triangle_bin();
  for (uint32_t i : {0u, 1u, 99u}) put_u32(bin, i);
  const std::string views =
      R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}])";
  auto [doc, report] = import_gltf_bytes(glb_of(
      "[" + kTriAccessor + R"(,{"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}])",
      R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", bin, "[]", views));
  EXPECT_EQ(mesh_of(doc).faces.at(0)[2], 99u);
}

TEST(GltfImport, NormalsAndUvsAreReadAndCounted) {
  std::string bin = triangle_bin();
  // Three VEC3 normals of 12 bytes each fill bytes 36 to 72, and the uvs take 3 × 8 = 24 bytes
  // from 72.
  put_f32(bin, {0, 0, 1, 0, 0, 1, 0, 1, 0});  // three normals
  put_f32(bin, {0, 0, 1, 0, 0.5f, 0.5f});     // three uvs
  const std::string views =
      R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},)"
      R"({"buffer":0,"byteOffset":72,"byteLength":24}])";
  const std::string accessors = "[" + kTriAccessor +
                                R"(,{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)"
                                R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"}])";
  // The attributes object lists TEXCOORD_0 before NORMAL. The report below still puts normals
  // before uvs, so entry order does not follow JSON key order.
  auto [doc, report] = import_gltf_bytes(glb_of(
      accessors, R"([{"primitives":[{"attributes":{"TEXCOORD_0":2,"NORMAL":1,"POSITION":0}}]}])",
      bin, "[]", views));
  const auto& mesh = mesh_of(doc);
  ASSERT_TRUE(mesh.normals && mesh.uvs);
  EXPECT_EQ((*mesh.normals)[2], (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ((*mesh.uvs)[2], (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(entities(report), (std::vector<std::string>{"meshes", "positions", "indices", "normals",
                                                        "uvs", "up_axis"}));
  EXPECT_EQ(report_entry(report, "normals")->count, 3u);
  EXPECT_EQ(report_entry(report, "uvs")->count, 3u);
  // Nothing was dropped, so the report's overall fidelity stays lossless.
  EXPECT_EQ(report.overall, qvo_core::Fidelity::lossless);
}

// glTF gives every attribute of a primitive the POSITION count. One of
// another count cannot be paired with the vertices: it is left out and said,
// whatever its component type, and the attribute that fits is kept.
TEST(GltfImport, NormalsOrUvsOfAnotherCountAreLeftOutAndSaid) {
  // Three vertices, three normals at 36, three float uvs at 72, then 48
  // bytes for the accessor of the wrong count.
  std::string bin = triangle_bin();
  // The three good normals take bytes 36 to 72, and the six uv floats take bytes 72 to 96.
  put_f32(bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});
  put_f32(bin, {0, 0, 1, 0, 0, 1});
  // Twelve floats make 48 bytes at 96. That is enough for four float VEC3 normals (48 bytes), four
  // float VEC2 uvs (32 bytes), and any of the byte or short uv cases.
  for (int i = 0; i < 12; ++i) put_f32(bin, {0.25f});
  const std::string views =
      R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},)"
      R"({"buffer":0,"byteOffset":72,"byteLength":24},{"buffer":0,"byteOffset":96,"byteLength":48}])";
  const struct {
    const char* attribute;
    const char* accessor;
    uint64_t count;
  } cases[] = {
      {"TEXCOORD_0", R"("componentType":5126,"type":"VEC2")", 2},
      {"TEXCOORD_0", R"("componentType":5126,"type":"VEC2")", 4},
      {"TEXCOORD_0", R"("componentType":5121,"normalized":true,"type":"VEC2")", 2},
      {"TEXCOORD_0", R"("componentType":5121,"normalized":true,"type":"VEC2")", 4},
      {"TEXCOORD_0", R"("componentType":5123,"normalized":true,"type":"VEC2")", 2},
      {"TEXCOORD_0", R"("componentType":5123,"normalized":true,"type":"VEC2")", 4},
      {"NORMAL", R"("componentType":5126,"type":"VEC3")", 2},
      {"NORMAL", R"("componentType":5126,"type":"VEC3")", 4},
  };
  for (const auto& c : cases) {
    // When uvs is true the mismatched accessor 3 serves TEXCOORD_0 and NORMAL uses the good
    // accessor 1. Otherwise NORMAL takes accessor 3 and TEXCOORD_0 takes the good accessor 2.
    const bool uvs = std::string_view(c.attribute) == "TEXCOORD_0";
    const std::string accessors =
        "[" + kTriAccessor + R"(,{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)" +
        R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},{"bufferView":3,"count":)" +
        std::to_string(c.count) + "," + c.accessor + "}]";
    const std::string meshes = R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":)" +
                               std::string(uvs ? "1" : "3") + R"(,"TEXCOORD_0":)" +
                               (uvs ? "3" : "2") + "}}]}]";
    auto [doc, report] = import_gltf_bytes(glb_of(accessors, meshes, bin, "[]", views));
    const std::string label =
        std::string(c.attribute) + " " + c.accessor + " x" + std::to_string(c.count);
    const auto& mesh = mesh_of(doc);
    EXPECT_EQ(mesh.vertices.size(), 3u) << label;
    EXPECT_EQ(mesh.normals.has_value(), uvs) << label;
    EXPECT_EQ(mesh.uvs.has_value(), !uvs) << label;
    // Whichever attribute matched the three positions must be kept at exactly one value per
    // vertex.
    const std::size_t kept = uvs ? mesh.normals->size() : mesh.uvs->size();
    EXPECT_EQ(kept, mesh.vertices.size()) << label;
    EXPECT_EQ(report_entry(report, uvs ? "normals" : "uvs")->count, kept) << label;
    // The mismatched attribute gets no ordinary entry at all. It appears only as the
    // _not_per_vertex entry, whose count is the accessor's own count (2 or 4), not the vertex
    // count.
    EXPECT_EQ(report_entry(report, uvs ? "uvs" : "normals"), nullptr) << label;
    const EntityFidelity* dropped =
        report_entry(report, uvs ? "uvs_not_per_vertex" : "normals_not_per_vertex");
    ASSERT_NE(dropped, nullptr) << label;
    EXPECT_EQ(dropped->count, c.count) << label;
    EXPECT_EQ(dropped->status, EntityStatus::dropped);
    // The note names how many primitives listed the unfitting attribute, 1 here.
    EXPECT_EQ(dropped->note, std::string(c.attribute) +
                                 " count is not the POSITION count (primitives: 1); a part holds "
                                 "one " +
                                 (uvs ? "uv" : "normal") + " per vertex or none");
    // A dropped attribute lowers the overall fidelity to degraded, for every component type tried.
    EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
  }
}

TEST(GltfImport, PartsAreInMetresWithTheFilesAxes) {
  // No node, matrix or axis conversion is involved. The check is that each part's coordinate
  // system carries metres and the z axis written below, while the vertices are left untouched.
  auto [doc, report] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin()));
  const auto& system = doc.parts.at(0).semantics.coordinate_system;
  EXPECT_EQ(system.length_unit, qvo_core::Unit::m);
  EXPECT_EQ(system.z_axis, (qvo_core::Point3{0, 0, 1}));
  // Vertex 1 stays (1, 0, 0): the Y-up data is not rotated into another up axis.
  EXPECT_EQ(mesh_of(doc).vertices[1], (std::array<float, 3>{1, 0, 0}));
  const EntityFidelity* axis = report_entry(report, "up_axis");
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->count, 1u);
  EXPECT_EQ(axis->status, EntityStatus::lossless);
  EXPECT_EQ(axis->note, "glTF Y-up kept as written");
  // up_axis is the final report entry when a part exists.
  EXPECT_EQ(report.entities.back().entity, "up_axis");
}

TEST(GltfImport, StrideZeroReadsEachVertexOnce) {
  // A byteStride of 0 is read as packed, 12-byte steps. The three vertices come out once each
  // rather than all from the view's first bytes.
  auto [doc, report] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin(), "[]",
                               R"([{"buffer":0,"byteLength":36,"byteStride":0}])"));
  using Verts = std::vector<std::array<float, 3>>;
  EXPECT_EQ(mesh_of(doc).vertices, (Verts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

TEST(GltfImport, PartNamesComeFromMeshNames) {
  // The first mesh's name is the empty string, and its parts become "_p0" and "_p1", so an empty
  // name is used as it stands. In "wheel", primitive 0 is mode 0 (points) and is dropped, yet the
  // kept parts keep their list indices 1 and 2.
  const std::string meshes =
      R"([{"name":"","primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":1}}]},)"
      R"({"name":"wheel","primitives":[{"attributes":{"POSITION":0},"mode":0},)"
      R"({"attributes":{"POSITION":0}},{"attributes":{"POSITION":1}}]}])";
  auto [doc, report] = import_gltf_bytes(
      glb_of("[" + kTriAccessor + "," + kTriAccessor + "]", meshes, triangle_bin()));
  std::vector<std::string> names;
  for (const auto& p : doc.parts) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_p0", "_p1", "wheel_p1", "wheel_p2"}));
}

TEST(GltfImport, EmptyMeshListStillReportsCounts) {
  // The JSON has no lists at all and the BIN data is empty. The three count entries still appear
  // with zero counts, and no up_axis entry is added when no part exists.
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb("{}", ""));
  EXPECT_TRUE(doc.parts.empty());
  EXPECT_EQ(entities(report), (std::vector<std::string>{"meshes", "positions", "indices"}));
  for (const auto& e : report.entities) EXPECT_EQ(e.count, 0u);
}

TEST(GltfImport, DroppedListsComeFirstInOrder) {
  // The keys are written in a different order from the report. The dropped kinds come out as
  // materials, textures, images, animations, skins, ahead of the count entries.
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(
      R"({"skins":[{}],"animations":[{}],"images":[{}],"textures":[{}],"materials":[{},{}]})", ""));
  EXPECT_EQ(entities(report),
            (std::vector<std::string>{"materials", "textures", "images", "animations", "skins",
                                      "meshes", "positions", "indices"}));
  const auto& first = report.entities[0];
  // The materials entry counts the two materials in the list, not the number of kinds.
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(first.status, EntityStatus::dropped);
  EXPECT_EQ(first.note, "material support not implemented");
  // Entry 4 is skins, the last dropped kind before the counts.
  EXPECT_EQ(report.entities[4].note, "skin support not implemented");
  EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
}

TEST(GltfImport, CamerasAndLightsAreNamedWithTheOtherDroppedKinds) {
  // Lights are counted from the extension's own "lights" list (2), not from the single node that
  // refers to one.
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(
      R"({"skins":[{}],"cameras":[{},{},{}],"extensionsUsed":["KHR_lights_punctual"],)"
      R"("extensions":{"KHR_lights_punctual":{"lights":[{},{}]}},)"
      R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}]})",
      ""));
  // No entry is written under the extension name KHR_lights_punctual; its use is reported only as
  // "lights". Lossless count entries carry an empty note.
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"skins", 1, EntityStatus::dropped, "skin support not implemented"},
                {"cameras", 3, EntityStatus::dropped, "camera support not implemented"},
                {"lights", 2, EntityStatus::dropped, "light support not implemented"},
                {"meshes", 0, EntityStatus::lossless, {}},
                {"positions", 0, EntityStatus::lossless, {}},
                {"indices", 0, EntityStatus::lossless, {}}}));
}

// Every extension a file uses is left unapplied: one dropped entry each, with
// the "extensions" objects that name it (nested ones too), or for instancing
// the instances it would place.
TEST(GltfImport, UsedExtensionsAreDroppedWithTheirPlaces) {
  // KHR_materials_unlit is listed twice in extensionsUsed but gets one entry. It counts 2 for the
  // two material "extensions" objects naming it. VENDOR_x counts 1, for the object nested inside
  // the second material's unlit extension.
  const std::string json =
      R"({"extensionsUsed":["EXT_mesh_gpu_instancing","KHR_materials_unlit","VENDOR_x",)"
      R"("KHR_materials_unlit"],)"
      R"("accessors":[)" +
      kTriAccessor +
      R"(,{"bufferView":0,"componentType":5126,"count":7,"type":"VEC3"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"meshes":)" +
      kOneMesh + "," +
      R"("materials":[{"extensions":{"KHR_materials_unlit":{}}},)"
      R"({"extensions":{"KHR_materials_unlit":{"extensions":{"VENDOR_x":[]}}}}],)"
      R"("nodes":[{"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":)"
      R"({"attributes":{"TRANSLATION":1,"SCALE":0}}}},)"
      R"({"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":{"attributes":{"ROTATION":1}}}},)"
      R"({"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":[]}}]})";
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(json, triangle_bin()));
  // Each of the three nodes is placed once by its own transform, whatever its instancing
  // attributes say.
  EXPECT_EQ(doc.assembly.instances.size(), 3u);
  const std::vector<EntityFidelity> expected = {
      {"EXT_mesh_gpu_instancing", 14, EntityStatus::dropped,
       "instances of EXT_mesh_gpu_instancing not placed; each node using it is placed once, by "
       "its own transform"},
      {"KHR_materials_unlit", 2, EntityStatus::dropped, "extension not applied"},
      {"VENDOR_x", 1, EntityStatus::dropped, "extension not applied"}};
  ASSERT_GE(report.entities.size(), 3u);
  // The three extension entries are the ones just before the final up_axis entry, hence the slice
  // from end − 4 to end − 1.
  EXPECT_EQ(std::vector<EntityFidelity>(report.entities.end() - 4, report.entities.end() - 1),
            expected);
  EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
}

// A file may declare any number of names: a few dozen get their own
// entries, the rest one entry together; names nothing uses get none.
TEST(GltfImport, ManyExtensionNamesShareOneEntry) {
  std::string used, places;
  // Of 100 declared names, only the odd k are used, each in two materials. That makes 50 used
  // names and 50 declared but unused.
  for (int k = 0; k < 100; ++k) {
    const std::string name = "VENDOR_ext" + std::to_string(k);
    // Builds the quoted, comma-separated list for extensionsUsed.
    used += (k > 0 ? ",\"" : "\"") + name + "\"";
    // Every other name is used, the odd ones twice.
    if (k % 2 == 0) continue;
    // Two materials per odd name, each with an empty extension object under that name.
    places += (places.empty() ? "" : ",") + std::string(R"({"extensions":{")") + name +
              R"(":{}}},{"extensions":{")" + name + R"(":{}}})";
  }
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(
      R"({"extensionsUsed":[)" + used + R"(],"materials":[)" + places + "]}", ""));
  std::vector<std::string> named;
  for (const auto& e : report.entities) {
    if (e.entity.starts_with("VENDOR_")) named.push_back(e.entity);
  }
  // Odd k from 1 to 63 give 32 names with their own entries, in declaration order.
  ASSERT_EQ(named.size(), 32u);
  EXPECT_EQ(named.front(), "VENDOR_ext1");
  EXPECT_EQ(named.back(), "VENDOR_ext63");
  EXPECT_EQ(report_entry(report, "VENDOR_ext1")->count, 2u);
  const EntityFidelity* rest = report_entry(report, "other_extensions");
  ASSERT_NE(rest, nullptr);
  // Odd k from 65 to 99 give the remaining 18 names, and at two materials each they were used in
  // 36 places.
  EXPECT_EQ(*rest, (EntityFidelity{"other_extensions", 18, EntityStatus::dropped,
                                   "18 more extensions not applied, used in 36 places"}));
}

// Looking for extensions never refuses what the reader takes: application
// data nested deeper than any glTF object, names inside "extras", and
// instancing attributes that are no accessor index.
TEST(GltfImport, ExtensionCountingTakesWhatTheReaderTakes) {
  // Two hundred nested arrays inside asset.extras. The importer must take this depth without
  // refusing the file.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The unlit extension object inside extras is not counted. Only the material's use is, so the
  // count below is 1. The instancing attributes are a string and a null, not accessor indices.
  const std::string json = R"({"extensionsUsed":["KHR_materials_unlit","EXT_mesh_gpu_instancing"],)"
                           R"("asset":{"version":"2.0","extras":{"a":)" +
                           deep +
                           R"(,"extensions":{"KHR_materials_unlit":{}}}},)"
                           R"("materials":[{"extensions":{"KHR_materials_unlit":{}}}],)"
                           R"("nodes":[{"extensions":{"EXT_mesh_gpu_instancing":)"
                           R"({"attributes":{"TRANSLATION":"x","SCALE":null}}}}]})";
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(json, ""));
  ASSERT_NE(report_entry(report, "KHR_materials_unlit"), nullptr);
  EXPECT_EQ(report_entry(report, "KHR_materials_unlit")->count, 1u);
  EXPECT_EQ(report_entry(report, "EXT_mesh_gpu_instancing")->status, EntityStatus::dropped);
}

TEST(GltfImport, RequiredExtensionsAreRefusedByNameBeforeAnythingElse) {
  // The bad buffer view and the external buffer would fail later.
  const std::string rest =
      R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3"}],"meshes":)" + kOneMesh +
      R"(,"buffers":[{"byteLength":4,"uri":"x.bin"}]})";
  // A name is quoted as read: the escaped line break stays escaped.
  for (std::string name : {"KHR_draco_mesh_compression", "EXT_meshopt_compression",
                           "KHR_mesh_quantization", "line\\nbreak"}) {
    const std::string json =
        R"({"extensionsUsed":[")" + name + R"("],"extensionsRequired":[")" + name + R"("],)" + rest;
    EXPECT_EQ(import_failure(qvo_gltf::write_glb(json, "")),
              "unsupported: required extension " + name);
  }
  // Material, texture and light extensions concern only what is dropped anyway.
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(
      R"({"extensionsUsed":["KHR_materials_emissive_strength","KHR_texture_transform",)"
      R"("KHR_lights_punctual"],"extensionsRequired":["KHR_materials_emissive_strength",)"
      R"("KHR_texture_transform","KHR_lights_punctual"],)"
      R"("materials":[{"extensions":{"KHR_texture_transform":{}}}]})",
      ""));
  ASSERT_NE(report_entry(report, "KHR_texture_transform"), nullptr);
  EXPECT_EQ(report_entry(report, "KHR_texture_transform")->status, EntityStatus::dropped);
  // Declared but used by nothing: nothing is dropped.
  EXPECT_EQ(report_entry(report, "KHR_materials_emissive_strength"), nullptr);
}

// ---- accessors shared by several primitives ------------------------------------

// Five vertices, their normals and uvs, and three u8 index lists: (3, 1, 4);
// (0, 1, 2, 2, 1, 0); (0, 1, 9).
std::string shared_file(const std::string& meshes, const std::string& nodes = "[]") {
  // Layout: five positions (i, 10 + i, 0) at 0 (60 bytes), five normals (0, 0, i) at 60, five uvs
  // (i, 0.5) at 120 (40 bytes), then the three u8 index lists at 160, 163 and 169.
  std::string bin;
  for (int i = 0; i < 5; ++i) put_f32(bin, {float(i), float(10 + i), 0});
  for (int i = 0; i < 5; ++i) put_f32(bin, {0, 0, float(i)});
  for (int i = 0; i < 5; ++i) put_f32(bin, {float(i), 0.5f});
  for (uint8_t i : {3, 1, 4, 0, 1, 2, 2, 1, 0, 0, 1, 9}) bin.push_back(static_cast<char>(i));
  const std::string views =
      R"([{"buffer":0,"byteLength":60},{"buffer":0,"byteOffset":60,"byteLength":60},)"
      R"({"buffer":0,"byteOffset":120,"byteLength":40},{"buffer":0,"byteOffset":160,"byteLength":3},)"
      R"({"buffer":0,"byteOffset":163,"byteLength":6},{"buffer":0,"byteOffset":169,"byteLength":3}])";
  // Accessors 3, 4 and 5 are the three index lists. Accessor 6 reads the normals' view with count
  // 4, one short of POSITION's 5, so it cannot pair with the vertices.
  const std::string accessors =
      R"([{"bufferView":0,"componentType":5126,"count":5,"type":"VEC3"},)"
      R"({"bufferView":1,"componentType":5126,"count":5,"type":"VEC3"},)"
      R"({"bufferView":2,"componentType":5126,"count":5,"type":"VEC2"},)"
      R"({"bufferView":3,"componentType":5121,"count":3,"type":"SCALAR"},)"
      R"({"bufferView":4,"componentType":5121,"count":6,"type":"SCALAR"},)"
      R"({"bufferView":5,"componentType":5121,"count":3,"type":"SCALAR"},)"
      R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"}])";
  return glb_of(accessors, meshes, bin, nodes, views);
}

TEST(GltfImport, SharedPositionsKeepOnlyTheVerticesEachPartUses) {
  // Both primitives of mesh 0 use the same POSITION, NORMAL and TEXCOORD_0 accessors, differing
  // only in their index list.
  const std::string all = R"("attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2})";
  const std::string meshes = R"([{"primitives":[{)" + all + R"(,"indices":3},{)" + all +
                             R"(,"indices":4}]},{"primitives":[{"attributes":{"POSITION":0}}]}])";
  auto [doc, report] = import_gltf_bytes(shared_file(meshes));
  using Verts = std::vector<std::array<float, 3>>;
  using Uvs = std::vector<std::array<float, 2>>;
  using Faces = std::vector<std::array<uint32_t, 3>>;
  ASSERT_EQ(doc.parts.size(), 3u);
  // In order of first use, renumbered, with their normals and uvs.
  const auto& first = mesh_of(doc, 0);
  // Indices (3,1,4) pick vertices 3, 1 and 4, which become 0, 1 and 2 in order of first use, so
  // the one face is (0,1,2).
  EXPECT_EQ(first.vertices, (Verts{{3, 13, 0}, {1, 11, 0}, {4, 14, 0}}));
  EXPECT_EQ(first.faces, (Faces{{0, 1, 2}}));
  EXPECT_EQ(first.normals, (Verts{{0, 0, 3}, {0, 0, 1}, {0, 0, 4}}));
  EXPECT_EQ(first.uvs, (Uvs{{3, 0.5f}, {1, 0.5f}, {4, 0.5f}}));
  const auto& second = mesh_of(doc, 1);
  // Indices (0,1,2,2,1,0) use vertices 0 to 2, already in first-use order, and give faces (0,1,2)
  // and (2,1,0).
  EXPECT_EQ(second.vertices, (Verts{{0, 10, 0}, {1, 11, 0}, {2, 12, 0}}));
  EXPECT_EQ(second.faces, (Faces{{0, 1, 2}, {2, 1, 0}}));
  // Without indices a primitive uses every vertex.
  EXPECT_EQ(mesh_of(doc, 2).vertices.size(), 5u);
  // Five vertices without indices make one face from the first three. The other two are kept but
  // lie in no face.
  EXPECT_EQ(mesh_of(doc, 2).faces, (Faces{{0, 1, 2}}));
  // positions sums the vertices each part keeps, 3 + 3 + 5, not the five in the shared list.
  EXPECT_EQ(report_entry(report, "positions")->count, 3u + 3 + 5);
  // Only the two primitives of mesh 0 list NORMAL, each keeping 3.
  EXPECT_EQ(report_entry(report, "normals")->count, 6u);
  // The index-less part adds 3 for its single face.
  EXPECT_EQ(report_entry(report, "indices")->count, 3u + 6 + 3);
  EXPECT_EQ(report.overall, qvo_core::Fidelity::lossless);
}

TEST(GltfImport, SharedPositionsOutOfRangeKeepTheWholeList) {
  // A face names vertex 9 of 5: kept as read, over the whole list.
  auto [doc, report] = import_gltf_bytes(
      shared_file(R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":3},)"
                  R"({"attributes":{"POSITION":0,"NORMAL":1},"indices":5}]}])"));
  ASSERT_EQ(doc.parts.size(), 2u);
  // The first part, over (3,1,4), is still compacted to three vertices.
  EXPECT_EQ(mesh_of(doc, 0).vertices.size(), 3u);
  const auto& whole = mesh_of(doc, 1);
  EXPECT_EQ(whole.vertices.size(), 5u);
  ASSERT_TRUE(whole.normals);
  EXPECT_EQ(whole.normals->size(), 5u);
  EXPECT_EQ(whole.faces.at(0)[2], 9u);
}

// Primitives over one POSITION list: each part keeps only the vertices its
// faces use once the attribute that does not fit is left out, and every
// primitive that listed it is counted.
TEST(GltfImport, UnpairedAttributesAreCountedPerPrimitive) {
  // Primitives 0 and 1 use accessor 6 (4 normals for 5 positions) over index lists 3 and 4.
  // Primitive 1 also has good uvs. Primitive 2 is mode 1 and is dropped.
  const std::string meshes =
      R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":6},"indices":3},)"
      R"({"attributes":{"POSITION":0,"NORMAL":6,"TEXCOORD_0":2},"indices":4},)"
      R"({"attributes":{"POSITION":0,"NORMAL":1},"indices":4,"mode":1}]}])";
  auto [doc, report] = import_gltf_bytes(shared_file(meshes));
  ASSERT_EQ(doc.parts.size(), 2u);
  for (std::size_t part = 0; part < 2; ++part) {
    const auto& mesh = mesh_of(doc, part);
    // Each part still keeps only the three vertices its faces name: (3,1,4) for the first and
    // (0,1,2) for the second.
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_FALSE(mesh.normals);
  }
  ASSERT_TRUE(mesh_of(doc, 1).uvs);
  EXPECT_EQ(mesh_of(doc, 1).uvs->size(), 3u);
  // There is no plain "normals" entry. The two mismatched normal listings appear only as
  // normals_not_per_vertex, ahead of the dropped primitives.
  EXPECT_EQ(entities(report),
            (std::vector<std::string>{"meshes", "positions", "indices", "uvs",
                                      "normals_not_per_vertex", "primitives", "up_axis"}));
  const EntityFidelity* dropped = report_entry(report, "normals_not_per_vertex");
  // Four for each of the two triangle primitives that listed accessor 6. The line primitive's good
  // NORMAL is not counted.
  EXPECT_EQ(dropped->count, 4u + 4);
  EXPECT_EQ(dropped->note,
            "NORMAL count is not the POSITION count (primitives: 2); a part holds one normal per "
            "vertex or none");
}

// Unsigned bytes and shorts marked normalized are fractions of 255 and
// 65535, strided, packed or substituted like float uvs.
TEST(GltfImport, NormalizedIntegerUvsAreRead) {
  using Uvs = std::vector<std::array<float, 2>>;
  std::string u8_strided, u16;
  // After each pair of bytes the size is 2 mod 4, so two filler bytes follow. Each uv then fills 4
  // bytes: [0,255,f,f], [51,102,f,f], [255,0,f,f].
  for (uint16_t v : {0, 255, 51, 102, 255, 0}) {
    u8_strided.push_back(static_cast<char>(v));
    if (u8_strided.size() % 4 == 2) u8_strided.append(2, '\x7f');  // stride 4 skips these
  }
  for (uint16_t v : {0, 65535, 13107, 26214, 65535, 0}) put_u16(u16, v);
  // The packed u16 uvs take bytes 0 to 12 of view 1, so the element index 1 sits at 12. The zero
  // u16 fills bytes 14 and 15, and the two 65535 values start at 16.
  std::string sparse;  // element 1 becomes (1, 1)
  put_u16(sparse, 1);
  put_u16(sparse, 0);
  put_u16(sparse, 65535);
  put_u16(sparse, 65535);
  // The byte uvs divide by 255: for example 51 / 255 = 0.2 and 255 / 255 = 1.
  const Uvs u8_expected = {{0, 1}, {51 / 255.0f, 102 / 255.0f}, {1, 0}};
  // The short uvs divide by 65535, so 13107 / 65535 = 0.2.
  const Uvs u16_expected = {{0, 1}, {13107 / 65535.0f, 26214 / 65535.0f}, {1, 0}};
  const struct {
    std::string data;
    std::string accessor;
    const char* stride;
    Uvs expected;
  } cases[] = {
      {u8_strided, R"("componentType":5121,"normalized":true)", R"(,"byteStride":4)", u8_expected},
      {u16, R"("componentType":5123,"normalized":true)", "", u16_expected},
      {u16 + sparse,
       R"("componentType":5123,"normalized":true,"sparse":{"count":1,)"
       R"("indices":{"bufferView":1,"byteOffset":12,"componentType":5123},)"
       R"("values":{"bufferView":1,"byteOffset":16}})",
       "",
       {{0, 1}, {1, 1}, {1, 0}}},
  };
  for (const auto& c : cases) {
    // View 1 starts after the 36 position bytes and spans exactly the case's data. The strided
    // case appends byteStride 4.
    const std::string views = R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,)"
                              R"("byteLength":)" +
                              std::to_string(c.data.size()) + c.stride + "}]";
    // Accessor 1 is a VEC2 of count 3 with the case's component keys. The view comes first so the
    // case string can close the object.
    const std::string accessors =
        "[" + kTriAccessor + R"(,{"bufferView":1,"count":3,)" + c.accessor + R"(,"type":"VEC2"}])";
    auto [doc, report] = import_gltf_bytes(
        glb_of(accessors, R"([{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1}}]}])",
               triangle_bin() + c.data, "[]", views));
    ASSERT_TRUE(mesh_of(doc).uvs) << c.accessor;
    EXPECT_EQ(*mesh_of(doc).uvs, c.expected) << c.accessor;
    // Integer uvs read this way are reported lossless like float ones.
    EXPECT_EQ(report_entry(report, "uvs")->status, EntityStatus::lossless);
  }
}

TEST(GltfImport, APrimitiveListedAgainIsThePartAlreadyMade) {
  const std::string meshes =
      R"([{"name":"m","primitives":[{"attributes":{"POSITION":0},"indices":3},)"
      R"({"attributes":{"POSITION":0},"indices":4},{"attributes":{"POSITION":0},"indices":3},)"
      R"({"attributes":{"POSITION":0},"indices":3,"mode":1},)"
      R"({"attributes":{"POSITION":0},"indices":3,"material":2}]},)"
      R"({"name":"n","primitives":[{"attributes":{"POSITION":0},"indices":3}]}])";
  auto [doc, report] = import_gltf_bytes(
      shared_file(meshes, R"([{"name":"a","mesh":0},{"name":"b","mesh":0},{"mesh":1}])"));
  std::vector<std::string> names;
  for (const auto& p : doc.parts) names.push_back(p.name);
  // The same listing in another mesh is a part of that mesh.
  EXPECT_EQ(names, (std::vector<std::string>{"m_p0", "m_p1", "n_p0"}));
  std::vector<std::string> placed;
  for (const auto& i : doc.assembly.instances) placed.push_back(i.name);
  // Each node places every part of its mesh once: a and b each place m_p0 and m_p1. The unnamed
  // node on mesh 1 is named node_m1 from its mesh index.
  EXPECT_EQ(placed, (std::vector<std::string>{"a", "a", "b", "b", "node_m1"}));
  // The meshes entry counts the three parts made, not the two meshes.
  EXPECT_EQ(report_entry(report, "meshes")->count, 3u);
  // The repeated listings add no indices: 3 for m_p0, 6 for m_p1 and 3 for n_p0.
  EXPECT_EQ(report_entry(report, "indices")->count, 3u + 6 + 3);
  const EntityFidelity* again = report_entry(report, "repeated_primitives");
  ASSERT_NE(again, nullptr);
  // Primitives 2 and 4 are the repeats. The mode-1 copy is counted under "primitives", not here.
  EXPECT_EQ(again->count, 2u);
  EXPECT_EQ(again->status, EntityStatus::approximate);
  EXPECT_EQ(again->note,
            "a primitive listed again in its mesh is the part already made, placed once per node; "
            "its coinciding copy of the triangles is not repeated");
  // repeated_primitives follows the dropped primitives entry, and both come before up_axis.
  EXPECT_EQ(entities(report),
            (std::vector<std::string>{"meshes", "positions", "indices", "primitives",
                                      "repeated_primitives", "up_axis"}));
}

TEST(GltfImport, ManyPrimitivesOverOneSharedListCostOnlyWhatTheyKeep) {
  // 100,000 vertices under 3,000 primitives of one triangle each: copied
  // whole per primitive this would be 3.6 GB.
  std::string bin(1200000, '\0');
  const std::size_t first_index = bin.size();
  for (uint32_t k = 0; k < 3000; ++k) {
    // Primitive k's triangle uses vertices 3k, 3k + 1 and 3k + 2, so no two parts share a vertex.
    for (uint32_t c = 0; c < 3; ++c) put_u32(bin, 3 * k + c);
  }
  std::string views = R"([{"buffer":0,"byteLength":1200000})";
  std::string accessors = R"([{"bufferView":0,"componentType":5126,"count":100000,"type":"VEC3"})";
  std::string primitives;
  for (uint32_t k = 0; k < 3000; ++k) {
    // View k + 1 covers the 12 bytes of primitive k's three u32 indices.
    views += R"(,{"buffer":0,"byteLength":12,"byteOffset":)" +
             std::to_string(first_index + 12 * k) + "}";
    accessors += R"(,{"bufferView":)" + std::to_string(k + 1) +
                 R"(,"componentType":5125,"count":3,"type":"SCALAR"})";
    primitives += std::string(k ? "," : "") + R"({"attributes":{"POSITION":0},"indices":)" +
                  std::to_string(k + 1) + "}";
  }
  auto [doc, report] =
      import_gltf_bytes(glb_of(accessors + "]", R"([{"primitives":[)" + primitives + "]}]", bin,
                               R"([{"mesh":0}])", views + "]"));
  ASSERT_EQ(doc.parts.size(), 3000u);
  // Each of the 3000 parts keeps only its own three vertices: 3000 × 3 = 9000.
  EXPECT_EQ(report_entry(report, "positions")->count, 9000u);
  // The single node on mesh 0 places each of the 3000 parts once.
  EXPECT_EQ(doc.assembly.instances.size(), 3000u);
}

// ---- what the parts do not hold ---------------------------------------------------

TEST(GltfImport, AttributesAndTargetsLeftOutAreCounted) {
  // COLOR_0 and COLOR_1 count as vertex colors, TEXCOORD_1 and TEXCOORD_2 as extra uv sets, and
  // TANGENT and _WEIGHT as other attributes. All of them point at the VEC3 float accessor, and
  // none is type-checked because none is read.
  std::string attributes = R"({"POSITION":0,"COLOR_0":0,"COLOR_1":0,"TEXCOORD_1":0,)"
                           R"("TEXCOORD_2":0,"TANGENT":0,"_WEIGHT":0})";
  // The triangle primitive has two morph targets. The second primitive, mode 1, has a color
  // attribute and a target that are not counted.
  const std::string meshes =
      R"([{"primitives":[{"attributes":)" + attributes +
      R"(,"targets":[{"POSITION":0},{"POSITION":0}]},)"
      R"({"attributes":{"POSITION":0,"COLOR_0":0},"mode":1,"targets":[{}]}]}])";
  auto [doc, report] = import_gltf_bytes(glb_of("[" + kTriAccessor + "]", meshes, triangle_bin()));
  // The attribute and target entries sit between the counts and the dropped primitives.
  EXPECT_EQ(entities(report), (std::vector<std::string>{
                                  "meshes", "positions", "indices", "vertex_colors", "uv_sets",
                                  "other_attributes", "morph_targets", "primitives", "up_axis"}));
  // Only the triangle primitive's are counted: the other is dropped whole.
  const struct {
    const char* entity;
    uint64_t count;
    const char* note;
  } expected[] = {
      {"vertex_colors", 2, "vertex colors (COLOR_n) not imported"},
      {"uv_sets", 2, "texture coordinate sets after TEXCOORD_0 not imported"},
      {"other_attributes", 2,
       "vertex attributes other than POSITION, NORMAL, TEXCOORD_n and COLOR_n not imported"},
      {"morph_targets", 2, "morph targets not imported"},
  };
  for (const auto& e : expected) {
    const EntityFidelity* got = report_entry(report, e.entity);
    EXPECT_EQ(got->count, e.count) << e.entity;
    EXPECT_EQ(got->status, EntityStatus::dropped);
    EXPECT_EQ(got->note, e.note);
  }
  EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
}

// Four vertices at 0, two u8 element indices at 48, their VEC3 values at
// 52, two VEC2 values at 76, a u16 index list of six at 92 and one u16
// value at 104.
std::string sparse_bin() {
  std::string bin;
  // Four vertices: (0,0,0), (1,0,0), (0,1,0) and (1,1,0), taking 48 bytes.
  put_f32(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  // The u8 element indices 3 and 1, padded with two zero bytes so the values start at 52.
  bin += std::string("\x03\x01\0\0", 4);
  // The VEC3 values (1,1,7) and (2,0,0) take 24 bytes. The first replaces element 3 and the second
  // element 1.
  put_f32(bin, {1, 1, 7, 2, 0, 0});
  put_f32(bin, {0.5f, 0.5f, 0.25f, 0});
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) put_u16(bin, i);
  put_u16(bin, 1);
  return bin;
}

// View 0 holds the vertices, view 1 the two u8 indices, view 2 the VEC3 values, view 3 the VEC2
// values, view 4 the u16 index list and view 5 the single u16 value.
const std::string kSparseViews =
    R"([{"buffer":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":2},)"
    R"({"buffer":0,"byteOffset":52,"byteLength":24},{"buffer":0,"byteOffset":76,"byteLength":16},)"
    R"({"buffer":0,"byteOffset":92,"byteLength":12},{"buffer":0,"byteOffset":104,"byteLength":2}])";

// A sparse accessor of `count` elements of `type` over view `base` (none
// when empty), its two values in view `values`.
std::string sparse_accessor(const std::string& base, const std::string& type, int values,
                            const std::string& index_type = "5121", int count = 4) {
  // The element indices are always taken from view 1 with the given component type. The u8 default
  // reads 3 then 1, so element 3 gets the first value and element 1 the second.
  return "{" + (base.empty() ? "" : R"("bufferView":)" + base + ",") +
         R"("componentType":5126,"count":)" + std::to_string(count) + R"(,"type":")" + type +
         R"(","sparse":{"count":2,"indices":{"bufferView":1,"componentType":)" + index_type +
         R"(},"values":{"bufferView":)" + std::to_string(values) + "}}}";
}

TEST(GltfImport, SparseSubstitutionsAreApplied) {
  using Verts = std::vector<std::array<float, 3>>;
  using Uvs = std::vector<std::array<float, 2>>;
  using Faces = std::vector<std::array<uint32_t, 3>>;
  const std::string plain_uvs = R"({"bufferView":3,"componentType":5126,"count":2,"type":"VEC2"})";
  // The index accessor has one substitution. Its element index is read from view 1 at byteOffset
  // 1, which is the byte 1, and its new value is the u16 1 from view 5.
  const std::string indices =
      R"({"bufferView":4,"componentType":5123,"count":6,"type":"SCALAR","sparse":{"count":1,)"
      R"("indices":{"bufferView":1,"byteOffset":1,"componentType":5121},"values":{"bufferView":5}}})";
  const std::string accessors =
      "[" + sparse_accessor("0", "VEC3", 2) + "," + sparse_accessor("", "VEC3", 2) + "," +
      sparse_accessor("", "VEC2", 3) + "," + indices + "," + plain_uvs + "]";
  const std::string meshes =
      R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}])";
  auto [doc, report] =
      import_gltf_bytes(glb_of(accessors, meshes, sparse_bin(), "[]", kSparseViews));
  const auto& mesh = mesh_of(doc);
  // Element 3 reads z = 7 and element 1 moves, over the file's own data...
  EXPECT_EQ(mesh.vertices, (Verts{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 7}}));
  // ...or over zeros when the accessor has none.
  EXPECT_EQ(mesh.normals, (Verts{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, 1, 7}}));
  // The uv accessor has no base, so it starts as zeros. Element 3 becomes (0.5, 0.5) and element 1
  // becomes (0.25, 0).
  EXPECT_EQ(mesh.uvs, (Uvs{{0, 0}, {0.25f, 0}, {0, 0}, {0.5f, 0.5f}}));
  // Index 1 of the list becomes 1 (it was 1 already); the list is read whole.
  EXPECT_EQ(mesh.faces, (Faces{{0, 1, 2}, {0, 2, 3}}));
  EXPECT_EQ(report.overall, qvo_core::Fidelity::lossless);
}

TEST(GltfImport, SparseIndexListIsApplied) {
  // One substitution: index 5 of the list (3 in the file) becomes 1.
  const std::string indices =
      R"({"bufferView":4,"componentType":5123,"count":6,"type":"SCALAR","sparse":{"count":1,)"
      R"("indices":{"bufferView":1,"componentType":5121},"values":{"bufferView":5}}})";
  // Unlike kSparseViews, view 1 here is one byte long, holding just the element index.
  const std::string views =
      R"([{"buffer":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":1},)"
      R"({"buffer":0,"byteOffset":52,"byteLength":24},{"buffer":0,"byteOffset":76,"byteLength":16},)"
      R"({"buffer":0,"byteOffset":92,"byteLength":12},{"buffer":0,"byteOffset":104,"byteLength":2}])";
  std::string bin = sparse_bin();
  // The sparse element index becomes 5. In the list (0,1,2,0,2,3), element 5 is the 3, which the
  // value from view 5 replaces with 1.
  bin[48] = 5;
  auto [doc, report] = import_gltf_bytes(
      glb_of(R"([{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)" + indices + "]",
             R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", bin, "[]", views));
  using Faces = std::vector<std::array<uint32_t, 3>>;
  // After the substitution the list reads (0,1,2,0,2,1), hence the second face (0,2,1).
  EXPECT_EQ(mesh_of(doc).faces, (Faces{{0, 1, 2}, {0, 2, 1}}));
}

TEST(GltfImport, SparseRefusals) {
  // Wraps one accessor with the triangle mesh over sparse_bin's views. The bin argument lets a
  // case corrupt a byte.
  auto with = [](const std::string& accessor, std::string bin = sparse_bin()) {
    return glb_of("[" + accessor + "]", kOneMesh, bin, "[]", kSparseViews);
  };
  std::string out_of_range = sparse_bin();
  // Byte 48 is the first sparse element index, and 9 lies past the four vertices.
  out_of_range[48] = 9;
  const struct {
    std::string file;
    const char* text;
  } cases[] = {
      {with(sparse_accessor("0", "VEC3", 7)),
       "parse error: invalid POSITION sparse bufferView index"},
      {with(sparse_accessor("0", "VEC3", 2, "5126")),
       "parse error: unsupported sparse index component_type 5126"},
      {with(sparse_accessor("0", "VEC3", 2, "5122")),
       "parse error: unsupported sparse index component_type 5122"},
      // Two VEC3 values from view 3 run past the end of the data.
      {glb_of("[" + sparse_accessor("0", "VEC3", 5) + "]", kOneMesh, sparse_bin(), "[]",
              kSparseViews),
       "parse error: accessor data exceeds buffer bounds"},
      // Two u32 element indices from the last view run past it too.
      {glb_of(
           R"([{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","sparse":{)"
           R"("count":2,"indices":{"bufferView":5,"componentType":5125},"values":{"bufferView":2}}}])",
           kOneMesh, sparse_bin(), "[]", kSparseViews),
       "parse error: accessor data exceeds buffer bounds"},
      {with(sparse_accessor("0", "VEC3", 2), out_of_range),
       "parse error: sparse accessor index 9 out of range for 4 elements"},
      {with(sparse_accessor("0", "VEC3", 2, "5121", 3)),
       "parse error: sparse accessor index 3 out of range for 3 elements"},
      {glb_of(
           R"([{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)"
           R"({"bufferView":4,"componentType":5123,"count":6,"type":"SCALAR","sparse":{)"
           R"("count":2,"indices":{"bufferView":1,"componentType":5121},"values":{"bufferView":5,"byteOffset":4}}}])",
           R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", sparse_bin(), "[]",
           kSparseViews),
       "parse error: index accessor data exceeds buffer bounds"},
  };
  // Each case must fail with exactly the stated text.
  for (const auto& c : cases) EXPECT_EQ(import_failure(c.file), c.text);
}

// ---- accessor bounds -----------------------------------------------------------

TEST(GltfImport, AccessorFitsWhenItsLastElementEndsInside) {
  // Count 3, stride 16 from offset 4: the last element ends at 48, the end
  // of the data, although base + stride * count is 52.
  std::string bin;
  // Each of the three elements is padded to 16 bytes: (9,0,0,0), (9,1,0,0), (9,0,1,0).
  put_f32(bin, {9, 0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0});
  const std::string strided = R"([{"buffer":0,"byteLength":48,"byteStride":16}])";
  auto accessor_at = [](int offset) {
    return R"([{"bufferView":0,"byteOffset":)" + std::to_string(offset) +
           R"(,"componentType":5126,"count":3,"type":"VEC3"}])";
  };
  // From offset 4, element k spans 4 + 16k to 16 + 16k. That reads (0,0,0), (1,0,0) and (0,1,0),
  // skipping each leading 9.
  auto [doc, report] = import_gltf_bytes(glb_of(accessor_at(4), kOneMesh, bin, "[]", strided));
  using Verts = std::vector<std::array<float, 3>>;
  EXPECT_EQ(mesh_of(doc).vertices, (Verts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  // Four bytes further it no longer fits.
  EXPECT_EQ(import_failure(glb_of(accessor_at(8), kOneMesh, bin, "[]", strided)),
            "parse error: accessor data exceeds buffer bounds");
}

// A triangle whose TEXCOORD_0 accessor, over the 36 bytes of its vertices,
// has the given keys and a count of 3.
std::string uvs_of(const std::string& keys) {
  // TEXCOORD_0 is accessor 1 over view 0, the same 36 bytes as the vertices. The given keys decide
  // its component type, type and offset.
  return glb_of("[" + kTriAccessor + R"(,{"bufferView":0,"count":3,)" + keys + "}]",
                R"([{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1}}]}])",
                triangle_bin());
}

TEST(GltfImport, BoundsAndKindRefusals) {
  const std::string indexed = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])";
  // View 1 is 12 bytes at 36. extra_bytes decides whether the BIN data actually reaches 48.
  auto with_index = [&](const std::string& index_accessor, std::size_t extra_bytes) {
    return glb_of("[" + kTriAccessor + "," + index_accessor + "]", indexed,
                  triangle_bin() + std::string(extra_bytes, '\0'), "[]",
                  R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}])");
  };
  const struct {
    std::string file;
    const char* text;
  } cases[] = {
      // Count 2, stride 4 over base + 8 bytes: the last element would end at 16.
      {glb_of(R"([{"bufferView":0,"componentType":5126,"count":2,"type":"VEC3"}])", kOneMesh,
              std::string(8, '\0'), "[]", R"([{"buffer":0,"byteLength":8,"byteStride":4}])"),
       "parse error: accessor data exceeds buffer bounds"},
      {qvo_gltf::write_glb(R"({"accessors":[)" + kTriAccessor +
                               R"(],"bufferViews":[{"buffer":0,"byteLength":36}],"meshes":)" +
                               kOneMesh + "}",
                           ""),
       "parse error: accessor data exceeds buffer bounds"},
      {glb_of(R"([{"bufferView":0,"componentType":5123,"count":3,"type":"VEC3"}])", kOneMesh,
              triangle_bin()),
       "parse error: expected VEC3/FLOAT accessor, got VEC3/5123"},
      {glb_of(R"([{"bufferView":0,"componentType":5126,"count":3,"type":"vec3"}])", kOneMesh,
              triangle_bin()),
       "parse error: expected VEC3/FLOAT accessor, got vec3/5126"},
      {with_index(R"({"bufferView":1,"componentType":5126,"count":3,"type":"SCALAR"})", 12),
       "parse error: unsupported index component_type 5126"},
      {with_index(R"({"bufferView":1,"componentType":5126,"count":3,"type":"SCALAR"})", 8),
       "parse error: index accessor data exceeds buffer bounds"},
      {with_index(R"({"bufferView":1,"componentType":5124,"count":3,"type":"SCALAR"})", 12),
       "parse error: unsupported index component_type 5124"},
      {with_index(R"({"bufferView":1,"componentType":5125,"count":3,"type":"VEC3"})", 12),
       "parse error: expected SCALAR accessor for indices, got VEC3"},
      {glb_of("[" + kTriAccessor +
                  R"(,{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}])",
              R"([{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1}}]}])", triangle_bin()),
       "parse error: expected VEC2/FLOAT accessor, got VEC3/5126"},
      // Integer uvs only as core glTF allows them: unsigned and normalized.
      {uvs_of(R"("componentType":5123,"type":"VEC2")"),
       "parse error: expected VEC2/FLOAT accessor, got VEC2/5123"},
      {uvs_of(R"("componentType":5122,"normalized":true,"type":"VEC2")"),
       "parse error: expected VEC2/FLOAT accessor, got VEC2/5122"},
      {uvs_of(R"("componentType":5125,"normalized":true,"type":"VEC2")"),
       "parse error: expected VEC2/FLOAT accessor, got VEC2/5125"},
      {uvs_of(R"("componentType":5121,"normalized":true,"type":"VEC3")"),
       "parse error: expected VEC2/FLOAT accessor, got VEC3/5121"},
      {uvs_of(R"("componentType":5123,"normalized":true,"type":"VEC2","byteOffset":28)"),
       "parse error: accessor data exceeds buffer bounds"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_failure(c.file), c.text);
}

TEST(GltfImport, EmptyAccessorsFitWithoutData) {
  // The view sits at byteOffset 400 with no data behind it. With count 0, neither accessor reads a
  // byte, so the file imports as one empty part.
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb(
      R"({"accessors":[{"bufferView":0,"componentType":5126,"count":0,"type":"VEC3"},)"
      R"({"bufferView":0,"componentType":5126,"count":0,"type":"SCALAR"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":0,"byteOffset":400}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}]})",
      ""));
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_TRUE(mesh_of(doc).vertices.empty());
  EXPECT_TRUE(mesh_of(doc).faces.empty());
}

// Accessors and substitutions of no elements read nothing, wherever their
// views point: past the data, or into a file without a BIN chunk at all.
TEST(GltfImport, AccessorsOfNoElementsReadNothingWhereverTheyPoint) {
  // A sparse block of count 0 whose values start at byteOffset 64, far past any data.
  const std::string sparse_none =
      R"("sparse":{"count":0,"indices":{"bufferView":0,"componentType":5121},)"
      R"("values":{"bufferView":0,"byteOffset":64}})";
  // The first accessor has no bufferView at all. The others point at a view at byteOffset 1000
  // over at most empty data.
  const std::string json =
      R"({"accessors":[{"componentType":5126,"count":0,"type":"VEC3",)" + sparse_none + "}," +
      R"({"bufferView":0,"componentType":5126,"count":0,"type":"VEC3",)" + sparse_none + "}," +
      R"({"bufferView":0,"componentType":5123,"normalized":true,"count":0,"type":"VEC2",)" +
      sparse_none + "}," + R"({"bufferView":0,"componentType":5121,"count":0,"type":"SCALAR",)" +
      sparse_none + "}]," +
      R"("bufferViews":[{"buffer":0,"byteLength":4,"byteOffset":1000}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},)"
      R"("indices":3}]}]})";
  std::string padded = json;
  // Pads the JSON with spaces to a multiple of 4 bytes, as GLB chunks require. For example, 401
  // bytes gets (4 − 1) % 4 = 3 spaces, and 400 bytes gets (4 − 0) % 4 = 0.
  padded.append((4 - json.size() % 4) % 4, ' ');
  // The file length is the 12-byte GLB header plus the JSON chunk's 8-byte header and data, and no
  // BIN chunk follows.
  const std::string no_bin_chunk =
      gltf_test::header(gltf_test::kMagic, 2, static_cast<uint32_t>(20 + padded.size())) +
      gltf_test::chunk(gltf_test::kJson, padded);
  for (const std::string& file : {no_bin_chunk, qvo_gltf::write_glb(json, "")}) {
    auto [doc, report] = import_gltf_bytes(file);
    ASSERT_EQ(doc.parts.size(), 1u);
    const auto& mesh = mesh_of(doc);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());
    // The normal and uv accessors of count 0 still give present, empty lists, not absent ones.
    EXPECT_TRUE(mesh.normals && mesh.normals->empty());
    EXPECT_TRUE(mesh.uvs && mesh.uvs->empty());
  }
}

TEST(GltfImport, ReferenceRefusalsInOrder) {
  // Builds a file whose single primitive has the given attributes and accessors, over the 36
  // triangle bytes.
  auto with = [](const std::string& attributes, const std::string& accessors) {
    return glb_of(accessors, R"([{"primitives":[{"attributes":)" + attributes + "}]}]",
                  triangle_bin());
  };
  const std::string no_view = R"({"componentType":5126,"count":3,"type":"VEC3"})";
  const std::string bad_view = R"({"bufferView":5,"componentType":5126,"count":3,"type":"VEC3"})";
  const std::string good = "[" + kTriAccessor + ",";
  const struct {
    std::string file;
    const char* text;
  } cases[] = {
      {with(R"({"NORMAL":0})", "[" + kTriAccessor + "]"),
       "parse error: primitive missing POSITION attribute"},
      {with(R"({"POSITION":1})", "[" + kTriAccessor + "]"),
       "parse error: invalid POSITION accessor index"},
      {with(R"({"POSITION":0})", "[" + no_view + "]"),
       "parse error: POSITION accessor missing bufferView"},
      {with(R"({"POSITION":0})", "[" + bad_view + "]"),
       "parse error: invalid POSITION bufferView index"},
      {glb_of("[" + kTriAccessor + "]",
              R"([{"primitives":[{"attributes":{"POSITION":0},"indices":3}]}])", triangle_bin()),
       "parse error: invalid indices accessor index"},
      {glb_of(good + no_view + "]",
              R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", triangle_bin()),
       "parse error: indices accessor missing bufferView"},
      {glb_of(good + bad_view + "]",
              R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])", triangle_bin()),
       "parse error: invalid indices bufferView index"},
      {with(R"({"POSITION":0,"NORMAL":2})", "[" + kTriAccessor + "]"),
       "parse error: invalid NORMAL accessor index"},
      {with(R"({"POSITION":0,"NORMAL":1})", good + no_view + "]"),
       "parse error: NORMAL accessor missing bufferView"},
      {with(R"({"POSITION":0,"NORMAL":1})", good + bad_view + "]"),
       "parse error: invalid NORMAL bufferView index"},
      {with(R"({"POSITION":0,"TEXCOORD_0":2})", "[" + kTriAccessor + "]"),
       "parse error: invalid TEXCOORD_0 accessor index"},
      {with(R"({"POSITION":0,"TEXCOORD_0":1})", good + no_view + "]"),
       "parse error: TEXCOORD_0 accessor missing bufferView"},
      {with(R"({"POSITION":0,"TEXCOORD_0":1})", good + bad_view + "]"),
       "parse error: invalid TEXCOORD_0 bufferView index"},
      // A primitive of another mode is never looked at.
      {glb_of("[]", R"([{"primitives":[{"attributes":{},"mode":0},{"attributes":{}}]}])", ""),
       "parse error: primitive missing POSITION attribute"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_failure(c.file), c.text);
}

TEST(GltfImport, ContainerAndBufferRefusals) {
  // Nineteen bytes are refused before any header is read as GLB.
  EXPECT_EQ(import_failure(std::string(19, 'g')),
            "unsupported: file too small; only GLB binary format is supported");
  // Plain glTF JSON text, without the GLB container, is refused.
  EXPECT_EQ(import_failure(R"({"asset":{"version":"2.0"},"meshes":[]})"),
            "unsupported: not a valid GLB file; only GLB binary format is supported");
  EXPECT_EQ(
      import_failure(qvo_gltf::write_glb(R"({"buffers":[{"byteLength":4,"uri":"a.bin"}]})", "")),
      "unsupported: external buffer URIs not supported; only self-contained GLB is supported");
  // Data URIs are not external; the first buffer with a URI is named.
  for (const char* uri : {"data:application/octet-stream;base64,AAAA", "DATA:,x"}) {
    EXPECT_EQ(import_failure(qvo_gltf::write_glb(
                  R"({"buffers":[{"byteLength":4},{"byteLength":4,"uri":")" + std::string(uri) +
                      R"("},{"byteLength":4,"uri":"a.bin"}]})",
                  "")),
              "unsupported: data URI buffers not supported");
  }
  // A mesh without "primitives" fails JSON reading. Only the message prefix is checked, since the
  // rest may carry detail.
  const std::string bad_json = import_failure(qvo_gltf::write_glb(R"({"meshes":[{}]})", ""));
  EXPECT_EQ(bad_json.rfind("json error: missing field `primitives`", 0), 0u) << bad_json;
}

TEST(GltfImport, UnreadableFileIsIoError) {
  // A fresh temporary directory. The name "missing.glb" inside it is never created.
  qvo_test::TempDir dir;
  try {
    // A path that does not exist must throw a GltfError of kind Io. FAIL() is reached only if
    // nothing is thrown.
    qvo_gltf::import_gltf(dir.file("missing.glb"));
    FAIL();
  } catch (const GltfError& e) {
    EXPECT_EQ(e.kind(), qvo_gltf::GltfErrorKind::Io);
    EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
  }
  try {
    // Opening the directory itself as a file fails with the system's "Is a directory" text.
    qvo_gltf::import_gltf(dir.path().string());
    FAIL();
  } catch (const GltfError& e) {
    EXPECT_EQ(e.text(), "io error: Is a directory (os error 21)");
  }
}

// ---- budget ---------------------------------------------------------------------

TEST(GltfImport, CountsThatDescribeMoreThanTheFileCanHoldAreRefused) {
  // Stride 0 reads packed, so the largest count no longer fits 36 bytes.
  const std::string packed =
      glb_of(R"([{"bufferView":0,"componentType":5126,"count":4294967295,"type":"VEC3"}])",
             kOneMesh, triangle_bin(), "[]", R"([{"buffer":0,"byteLength":36,"byteStride":0}])");
  // Count 4294967295 packed at 12 bytes each needs far more than the 36 bytes in the view.
  EXPECT_EQ(import_failure(packed), "parse error: accessor data exceeds buffer bounds");
  // One accessor under many primitives that each need all of it (no
  // indices), many nodes on one mesh of many parts.
  std::string primitives = "[";
  for (int i = 0; i < 3000; ++i) {
    // Each primitive carries a distinct _K value, so no two listings are identical. They therefore
    // cannot fold into one part, as identical listings do in
    // APrimitiveListedAgainIsThePartAlreadyMade.
    primitives += R"({"attributes":{"POSITION":0,"_K":)" + std::to_string(i) + "}},";
  }
  primitives.back() = ']';
  std::string nodes = "[";
  for (int i = 0; i < 3000; ++i) nodes += R"({"mesh":0},)";
  nodes.back() = ']';
  // 100,000 vertices over 1,200,000 bytes, each needed whole by every index-less primitive.
  const std::string big = R"([{"bufferView":0,"componentType":5126,"count":100000,"type":"VEC3"}])";
  const std::string bin(1200000, '\0');
  // 3000 parts each needing all 100,000 vertices are refused by the budget check, not built.
  EXPECT_EQ(import_failure(glb_of(big, R"([{"primitives":)" + primitives + "}]", bin))
                .rfind("parse error: file describes more data", 0),
            0u);
  // Three-vertex parts, but 3000 nodes each placing 3000 parts, which would be 9,000,000
  // instances.
  EXPECT_EQ(import_failure(glb_of("[" + kTriAccessor + "]",
                                  R"([{"primitives":)" + primitives + "}]", triangle_bin(), nodes))
                .rfind("parse error: file describes more data", 0),
            0u);
  // Records of two bytes that each take hundreds in memory.
  std::string empty_nodes = R"({"nodes":[)";
  // A million empty node objects, each taking only a few bytes of JSON.
  for (int i = 0; i < 1000000; ++i) empty_nodes += "{},";
  empty_nodes.back() = ']';
  EXPECT_EQ(import_failure(qvo_gltf::write_glb(empty_nodes + "}", ""))
                .rfind("parse error: file describes more data", 0),
            0u);
  // The same shapes at sizes the file can back import.
  EXPECT_NO_THROW(import_gltf_bytes(glb_of(big, kOneMesh, bin, nodes)));
}

// ---- placements ------------------------------------------------------------------

TEST(GltfImport, NodeTransformsFromMatrixAndTrs) {
  const struct {
    const char* node;
    Rows rows;
  } cases[] = {
      {R"({"mesh":0,"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]})",
       {{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}}}},
      {R"({"mesh":0,"rotation":[0,0,1,0],"scale":[2,3,4],"translation":[5,6,7]})",
       {{{-2, 0, 0, 5}, {0, -3, 0, 6}, {0, 0, 4, 7}, {0, 0, 0, 1}}}},
      {R"({"mesh":0,"rotation":[0,0,2,0]})",
       {{{-7, 0, 0, 0}, {0, -7, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
  };
  for (const auto& c : cases) {
    auto [doc, report] = import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh,
                                                  triangle_bin(), std::string("[") + c.node + "]"));
    ASSERT_EQ(doc.assembly.instances.size(), 1u);
    EXPECT_EQ(doc.assembly.instances[0].transform.m, c.rows) << c.node;
    // Each case's node has a non-identity transform, so node_transforms counts 1.
    EXPECT_EQ(report_entry(report, "node_transforms")->count, 1u);
  }
}

TEST(GltfImport, RotationFollowsTheReferenceArithmetic) {
  // A quarter turn about x: 1 - 2*0.5 leaves the exact zeros of (a + a) * b.
  const double h = std::sqrt(0.5);
  auto [doc, report] = import_gltf_bytes(
      glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin(),
             R"([{"mesh":0,"rotation":[0.7071067811865476,0,0,0.7071067811865476]}])"));
  const auto& m = doc.assembly.instances.at(0).transform.m;
  // The expected values repeat the computation as (h + h) × h, grouping by grouping, so exact
  // equality holds only if the importer rounds the same way.
  const double x = h + h;
  EXPECT_EQ(m[1][1], 1 - x * h);
  EXPECT_EQ(m[1][2], -(x * h));
  EXPECT_EQ(m[2][1], x * h);
}

TEST(GltfImport, IdentityNodesAndMeshlessNodes) {
  auto [doc, report] = import_gltf_bytes(glb_of(
      "[" + kTriAccessor + "]", kOneMesh, triangle_bin(),
      R"([{"mesh":0,"translation":[0,0,0]},{"name":"empty","matrix":[2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1]}])"));
  ASSERT_EQ(doc.assembly.instances.size(), 1u);
  EXPECT_EQ(doc.assembly.instances[0].transform, qvo_geom::Transform::identity());
  // The identity node is not counted, and neither is the meshless node despite its non-identity
  // matrix.
  EXPECT_EQ(report_entry(report, "node_transforms"), nullptr);
}

TEST(GltfImport, InstancesPerNodeAndPartInOrder) {
  const std::string two =
      R"([{"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":1}}]},)"
      R"({"primitives":[]},{"primitives":[]},{"primitives":[{"attributes":{"POSITION":0}}]}])";
  auto [doc, report] = import_gltf_bytes(glb_of(
      "[" + kTriAccessor + "," + kTriAccessor + "]", two, triangle_bin(),
      R"([{"name":"a","mesh":0},{"name":"","mesh":0},{"mesh":3},{"mesh":9,"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1]}])"));
  const auto& inst = doc.assembly.instances;
  ASSERT_EQ(inst.size(), 5u);
  EXPECT_EQ(inst[0].part_ref, doc.parts[0].id);
  EXPECT_EQ(inst[1].part_ref, doc.parts[1].id);
  EXPECT_EQ(inst[2].part_ref, doc.parts[0].id);
  EXPECT_EQ(inst[0].name, "a");
  // An empty node name is kept as it stands, not replaced by a generated one.
  EXPECT_EQ(inst[2].name, "");
  EXPECT_EQ(inst[4].name, "node_m3");
  EXPECT_EQ(inst[4].part_ref, doc.parts[2].id);
  // The node on mesh 9 places nothing but still counts.
  EXPECT_EQ(report_entry(report, "node_transforms")->count, 1u);
  // The provenance hash is the one the document computes from its own content.
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
}

TEST(GltfImport, NoNodesMeansNoInstances) {
  auto [doc, report] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin()));
  EXPECT_TRUE(doc.assembly.instances.empty());
  EXPECT_EQ(report_entry(report, "node_transforms"), nullptr);
}

TEST(GltfImport, ChildNodesArePlacedThroughTheirParents) {
  // 0 translates by (10,0,0) and holds 1; 1 scales by 2 and holds 2 (mesh);
  // 3 also lists 2, but 0's subtree names it first through 1.
  const std::string nodes =
      R"([{"translation":[10,0,0],"children":[1,0,7]},{"scale":[2,2,2],"children":[2]},)"
      R"({"mesh":0,"translation":[1,0,0]},{"children":[2],"translation":[0,100,0]}])";
  auto [doc, report] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin(), nodes));
  ASSERT_EQ(doc.assembly.instances.size(), 1u);
  // Scale 2 applied to the child's (1,0,0) gives 2, and the parent's translation of 10 adds to
  // make 12. The diagonal 2 comes from node 1's scale.
  EXPECT_EQ(doc.assembly.instances[0].transform.m,
            (Rows{{{2, 0, 0, 12}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}));
  EXPECT_EQ(report_entry(report, "node_transforms")->count, 1u);
}

TEST(GltfImport, IdentityParentsLeaveValuesExactAndCyclesKeepTheirOwn) {
  // Under an identity parent the child's matrix is taken as it is (a
  // product would turn -0 into 0 and could round).
  const std::string under_identity =
      R"([{"children":[1]},{"mesh":0,"matrix":[-0.0,0,0,0,0,1,0,0,0,0,1,0,0.1,0.2,0.3,1]}])";
  auto [a, ra] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin(), under_identity));
  // The sign of −0.0 survives only because no product with the identity parent was formed.
  EXPECT_TRUE(std::signbit(a.assembly.instances.at(0).transform.m[0][0]));
  EXPECT_EQ(a.assembly.instances[0].transform.m[0][3], 0.1);
  // 0 and 1 list each other; 2 hangs below 1.
  const std::string cycle =
      R"([{"mesh":0,"translation":[1,0,0],"children":[1]},{"translation":[0,1,0],"children":[0,2]},)"
      R"({"mesh":0,"translation":[0,0,1]}])";
  auto [b, rb] =
      import_gltf_bytes(glb_of("[" + kTriAccessor + "]", kOneMesh, triangle_bin(), cycle));
  ASSERT_EQ(b.assembly.instances.size(), 2u);
  // Node 0 keeps only its own (1,0,0) and gains none of node 1's (0,1,0).
  EXPECT_EQ(b.assembly.instances[0].transform.m[0][3], 1.0);
  EXPECT_EQ(b.assembly.instances[0].transform.m[1][3], 0.0);
  // Node 2 takes node 1's (0,1,0) plus its own (0,0,1).
  EXPECT_EQ(b.assembly.instances[1].transform.m[1][3], 1.0);
  EXPECT_EQ(b.assembly.instances[1].transform.m[2][3], 1.0);
}

TEST(GltfImport, OnlyNodesOfTheShownSceneArePlaced) {
  // Node 0 holds 1; 2 is listed by no scene; 3 is scene 1's; 4 lists 1 too
  // but lies outside scene 0, so 1 is placed under 0.
  const std::string nodes =
      R"([{"name":"top","translation":[1,0,0],"children":[1]},{"name":"child","mesh":0},)"
      R"({"name":"orphan","mesh":0},{"name":"other","mesh":0},)"
      R"({"name":"stray","translation":[0,9,0],"children":[1]}])";
  // Builds the file with the fixed nodes and the given scene keys appended after them.
  auto file_with = [&](const std::string& scenes) {
    return qvo_gltf::write_glb(R"({"accessors":[)" + kTriAccessor +
                                   R"(],"bufferViews":[{"buffer":0,"byteLength":36}],"meshes":)" +
                                   kOneMesh + R"(,"nodes":)" + nodes + scenes + "}",
                               triangle_bin());
  };
  const struct {
    std::string scenes;
    std::vector<std::string> placed;
    uint64_t outside;
    const char* note;
  } cases[] = {
      {R"(,"scenes":[{"nodes":[0]},{"nodes":[3]}])",
       {"child"},
       3,
       "nodes not reachable from scene 0 are not placed"},
      {R"(,"scene":1,"scenes":[{"nodes":[0]},{"nodes":[3]}])",
       {"other"},
       4,
       "nodes not reachable from scene 1 are not placed"},
      {R"(,"scene":7,"scenes":[{"nodes":[0,2,0,99]}])",
       {"child", "orphan"},
       2,
       "nodes not reachable from scene 0 are not placed"},
      {R"(,"scene":0,"scenes":[])", {"child", "orphan", "other"}, 0, nullptr},
      {"", {"child", "orphan", "other"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto [doc, report] = import_gltf_bytes(file_with(c.scenes));
    std::vector<std::string> placed;
    for (const auto& instance : doc.assembly.instances) placed.push_back(instance.name);
    EXPECT_EQ(placed, c.placed) << c.scenes;
    const EntityFidelity* outside = report_entry(report, "nodes_outside_scene");
    // Cases without a note expect no nodes_outside_scene entry at all.
    if (c.note == nullptr) {
      EXPECT_EQ(outside, nullptr) << c.scenes;
      continue;
    }
    ASSERT_NE(outside, nullptr) << c.scenes;
    EXPECT_EQ(outside->count, c.outside) << c.scenes;
    EXPECT_EQ(outside->status, EntityStatus::dropped);
    EXPECT_EQ(outside->note, c.note);
    // The mesh is still read; its instances come only from the shown nodes.
    EXPECT_EQ(doc.parts.size(), 1u);
  }
  // The child of the shown node takes the shown parent's placement.
  auto [doc, report] = import_gltf_bytes(file_with(R"(,"scenes":[{"nodes":[0]}])"));
  // child takes top's (1,0,0), not stray's (0,9,0), since stray lies outside scene 0.
  EXPECT_EQ(doc.assembly.instances.at(0).transform.m[0][3], 1.0);
  EXPECT_EQ(doc.assembly.instances.at(0).transform.m[1][3], 0.0);
  EXPECT_EQ(report_entry(report, "node_transforms")->count, 1u);
}

// Only meshes a shown node uses become parts; the others are counted by
// how they are used. Their primitives are still checked.
TEST(GltfImport, MeshesNoShownNodeUsesAreLeftOut) {
  // "shown" is used by node 0 in scene 0 and "hidden" only by node 1 in scene 1. "unused" and
  // "lines" are used by no node. "both" is used by node 2 in scene 0 and node 3 in scene 1.
  const std::string meshes =
      R"([{"name":"shown","primitives":[{"attributes":{"POSITION":0}}]},)"
      R"({"name":"hidden","primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":1}}]},)"
      R"({"name":"unused","primitives":[{"attributes":{"POSITION":0}},{"attributes":{},"mode":1}]},)"
      R"({"name":"both","primitives":[{"attributes":{"POSITION":1}}]},)"
      R"({"name":"lines","primitives":[{"attributes":{"POSITION":0},"mode":1}]}])";
  const std::string nodes = R"([{"mesh":0},{"mesh":1},{"mesh":3},{"mesh":3}])";
  auto file_with = [&](const std::string& accessors, const std::string& scenes) {
    return qvo_gltf::write_glb(R"({"accessors":)" + accessors +
                                   R"(,"bufferViews":[{"buffer":0,"byteLength":36}],"meshes":)" +
                                   meshes + R"(,"nodes":)" + nodes + scenes + "}",
                               triangle_bin());
  };
  // Two triangle accessors, so POSITION 1 is valid here.
  const std::string two = "[" + kTriAccessor + "," + kTriAccessor + "]";
  auto [doc, report] =
      import_gltf_bytes(file_with(two, R"(,"scenes":[{"nodes":[0,2]},{"nodes":[1,3]}])"));
  std::vector<std::string> names;
  for (const auto& part : doc.parts) names.push_back(part.name);
  // Scene 0 shows nodes 0 and 2, so only the shown and both meshes become parts.
  EXPECT_EQ(names, (std::vector<std::string>{"shown_p0", "both_p0"}));
  EXPECT_EQ(doc.assembly.instances.size(), 2u);
  // Two parts made, at three vertices each.
  EXPECT_EQ(report_entry(report, "meshes")->count, 2u);
  EXPECT_EQ(report_entry(report, "positions")->count, 6u);
  // Line primitives of left-out meshes are not reported as skipped.
  EXPECT_EQ(report_entry(report, "primitives"), nullptr);
  const std::vector<EntityFidelity> expected = {
      {"nodes_outside_scene", 2, EntityStatus::dropped,
       "nodes not reachable from scene 0 are not placed"},
      {"meshes", 2, EntityStatus::dropped,
       "meshes used only by nodes outside scene 0 are left out (meshes: 1, parts: 2, "
       "triangles: 2)"},
      {"meshes", 1, EntityStatus::dropped,
       "meshes used by no node are left out (meshes: 1, parts: 1, triangles: 1)"}};
  // These three entries sit just before the final up_axis entry.
  EXPECT_EQ(std::vector<EntityFidelity>(report.entities.end() - 4, report.entities.end() - 1),
            expected);
  // Every node shown: only the mesh no node uses is left out.
  auto [all, all_report] = import_gltf_bytes(file_with(two, ""));
  // shown, hidden (two parts) and both make four parts. Only unused and lines remain without a
  // node.
  EXPECT_EQ(all.parts.size(), 4u);
  EXPECT_EQ(report_entry(all_report, "nodes_outside_scene"), nullptr);
  // The second-to-last entry, just before up_axis, is the unused-mesh entry.
  EXPECT_EQ(all_report.entities.at(all_report.entities.size() - 2).note,
            "meshes used by no node are left out (meshes: 1, parts: 1, triangles: 1)");
  // A fault in a mesh left out still refuses the file.
  EXPECT_EQ(import_failure(file_with("[" + kTriAccessor + "]", R"(,"scenes":[{"nodes":[0]}])")),
            "parse error: invalid POSITION accessor index");
}

TEST(GltfImport, SceneWalkSurvivesCycles) {
  // Node 1 is the scene root and holds node 0, which holds node 1 back. Node 1 also lists itself.
  const std::string nodes = R"([{"mesh":0,"children":[1]},{"mesh":0,"children":[0,1]}])";
  auto [doc, report] = import_gltf_bytes(
      qvo_gltf::write_glb(R"({"accessors":[)" + kTriAccessor +
                              R"(],"bufferViews":[{"buffer":0,"byteLength":36}],"meshes":)" +
                              kOneMesh + R"(,"nodes":)" + nodes + R"(,"scenes":[{"nodes":[1]}]})",
                          triangle_bin()));
  // Each of the two nodes is placed once despite the loops, and both count as reachable.
  EXPECT_EQ(doc.assembly.instances.size(), 2u);
  EXPECT_EQ(report_entry(report, "nodes_outside_scene"), nullptr);
}

TEST(GltfImport, ProvenanceNamesTheImporterWithoutZoneLetter) {
  auto [doc, report] = import_gltf_bytes(qvo_gltf::write_glb("{}", ""));
  const auto& tool = *doc.provenance.tool_of_origin;
  EXPECT_EQ(tool.name, "qvo-gltf");
  EXPECT_EQ(tool.version, "1.0.2");
  // Nineteen characters with 'T' at index 10 match a date-and-time of the form YYYY-MM-DDTHH:MM:SS
  // with no zone suffix.
  EXPECT_EQ(tool.timestamp_iso.size(), 19u);
  EXPECT_EQ(tool.timestamp_iso[10], 'T');
  EXPECT_EQ(tool.timestamp_iso.find('Z'), std::string::npos);
  EXPECT_EQ(qvo_gltf::timestamp_iso().size(), 19u);
  // The importer leaves conversion_fidelity unset in provenance.
  EXPECT_FALSE(doc.provenance.conversion_fidelity.has_value());
}

// ---- the readers alone -------------------------------------------------------------

TEST(GltfAccessors, StrideZeroReadsPacked) {
  std::string bin;
  put_f32(bin, {1, 2, 3, 4, 5, 6});
  // The view spans 24 bytes with byte stride 0.
  qvo_gltf::GltfBufferView view{0, 0, 24, 0u};
  qvo_gltf::GltfAccessor accessor{0u, 0, 5126, 3, "VEC2", {}, {}, {}};
  using Uvs = std::vector<std::array<float, 2>>;
  // A stride of 0 reads packed, so three VEC2 floats take exactly the 24 bytes.
  EXPECT_EQ(qvo_gltf::read_accessor_vec2(bin, {&accessor, &view}), (Uvs{{1, 2}, {3, 4}, {5, 6}}));
  // Packed, four elements need more than the 24 bytes.
  accessor.count = 4;
  EXPECT_EQ(qvo_test::failure_of([&] {
              qvo_gltf::read_accessor_vec2(bin, {&accessor, &view});
            }),
            "parse error: accessor data exceeds buffer bounds");
  std::string idx;
  put_u16(idx, 7);
  put_u16(idx, 8);
  // This view starts two bytes in, so its single u16 element is the second value written, 8.
  qvo_gltf::GltfBufferView offset_view{0, 2, 2, std::nullopt};
  qvo_gltf::GltfAccessor scalar{0u, 0, 5123, 1, "SCALAR", {}, {}, {}};
  EXPECT_EQ(qvo_gltf::read_accessor_indices(idx, {&scalar, &offset_view}),
            (std::vector<uint32_t>{8}));
  // With stride 0 and the offset reset, two packed u16s read back as 7 and 8.
  offset_view.byte_stride = 0;
  offset_view.byte_offset = 0;
  scalar.count = 2;
  EXPECT_EQ(qvo_gltf::read_accessor_indices(idx, {&scalar, &offset_view}),
            (std::vector<uint32_t>{7, 8}));
  // Count 0 over empty data gives an empty list, even with component type 5120.
  scalar.component_type = 5120;
  scalar.count = 0;
  EXPECT_TRUE(qvo_gltf::read_accessor_indices("", {&scalar, &offset_view}).empty());
}

}  // namespace
