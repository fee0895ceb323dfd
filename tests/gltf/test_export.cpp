// GLB export: the exact bytes of small documents, block numbering, what is
// recorded as dropped, and that the file reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "gltf/glb.hpp"
#include "gltf/gltf.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

namespace {

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::Part;
using qvo_geom::Mesh;
using qvo_geom::Transform;

// Tests of the GLB exporter, each building a document of mesh and B-rep parts with optional
// instances and passing it to the fixture's run, which exports into a temporary directory and
// splits the written file back into its JSON and BIN chunks. Assertions are made on three things:
// the exact JSON text or fragments of it, floats and indices read at computed byte offsets in the
// BIN chunk, and the entries of the returned fidelity report. Most offsets follow from the
// one-triangle mesh built below, whose positions take 36 bytes and indices 12. A few tests feed
// the written file to the importer to check that it reads back.
Part mesh_part(std::string name, Mesh mesh) {
  return Part::create(std::move(name), qvo_core::GeometryPayload{std::move(mesh)});
}

// Three vertices and one face: unplaced, it is written as 36 bytes of positions then 12 of
// indices, the 48 bytes many size checks below count on.
Mesh triangle() {
  Mesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.faces = {{0, 1, 2}};
  return m;
}

// Each test gets a fresh temporary directory; run may be called several times in one test, each
// call overwriting out.glb and all three fields.
class GltfExport : public ::testing::Test {
 protected:
  // The report, with the file's JSON chunk (padding removed) in `json_` and
  // its whole bytes in `file_`.
  FidelityReport run(const Document& doc) {
    // The report is returned as the exporter gives it; the file is then read back whole so both
    // the bytes and the parsed chunks can be checked.
    FidelityReport report = qvo_gltf::export_gltf(doc, dir_.file("out.glb"));
    file_ = dir_.read("out.glb");
    const auto chunks = qvo_gltf::read_glb_chunks(file_);
    json_ = std::string(chunks.json);
    while (!json_.empty() && json_.back() == ' ') json_.pop_back();
    bin_ = std::string(chunks.bin);
    return report;
  }

  // Holds out.glb for the length of one test; file and read resolve names inside it.
  qvo_test::TempDir dir_;
  std::string file_, json_, bin_;
};

// glTF allows no empty array and no buffer of no bytes: nothing to draw is
// the asset, one empty scene and no BIN chunk.
constexpr std::string_view kEmptyJson =
    R"({"asset":{"generator":"qvo-gltf","version":"2.0"},"scene":0,"scenes":[{}]})";

// An empty document must still be a valid GLB: asset, scene and no buffer, and a report with
// nothing lost.
TEST_F(GltfExport, EmptyDocumentBytes) {
  const FidelityReport report = run(Document::create({}));
  EXPECT_EQ(json_, kEmptyJson);
  // The JSON text is 74 characters, padded with spaces to 76, a multiple of four; 12 header bytes
  // plus an 8-byte chunk header plus 76 makes 96.
  EXPECT_EQ(file_.size(), 12 + 8 + 76u);
  // The header's total length, 96, is 0x60 little-endian at offset 8; the JSON chunk's length, 76
  // or 0x4c, follows at offset 12.
  EXPECT_EQ(file_.substr(8, 4), std::string("\x60\0\0\0", 4));
  EXPECT_EQ(file_.substr(12, 4), std::string("\x4c\0\0\0", 4));
  EXPECT_EQ(bin_.size(), 0u);
  EXPECT_TRUE(report.entities.empty());
  EXPECT_EQ(report.overall, qvo_core::Fidelity::lossless);
  EXPECT_EQ(report.source_format, "qvo");
  EXPECT_EQ(report.target_format, "glTF 2.0 (GLB)");
}

// The complete JSON of one part is fixed byte for byte, so any change to key order, number
// formatting or block layout shows up here.
TEST_F(GltfExport, OneTriangleBytes) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("tri", triangle()));
  run(Document::create(std::move(parts)));
  EXPECT_EQ(json_,
            R"({"accessors":[{"bufferView":0,"byteOffset":0,"componentType":5126,"count":3,)"
            R"("max":[1.0,1.0,0.0],"min":[0.0,0.0,0.0],"type":"VEC3"},{"bufferView":1,)"
            R"("byteOffset":0,"componentType":5125,"count":3,"type":"SCALAR"}],)"
            R"("asset":{"generator":"qvo-gltf","version":"2.0"},"bufferViews":[{"buffer":0,)"
            R"("byteLength":36,"byteOffset":0},{"buffer":0,"byteLength":12,"byteOffset":36}],)"
            R"("buffers":[{"byteLength":48}],"meshes":[{"name":"tri","primitives":[{"attributes":)"
            R"({"POSITION":0},"indices":1,"mode":4}]}],"nodes":[{"mesh":0,"name":"tri"}],)"
            R"("scene":0,"scenes":[{"nodes":[0]}]})");
  // 556 is already a multiple of four, so no padding is stripped; 12 + 8 + 556 + 8 + 48 gives the
  // file's 632 bytes.
  EXPECT_EQ(json_.size(), 556u);
  EXPECT_EQ(file_.size(), 632u);
  ASSERT_EQ(bin_.size(), 48u);
  float x1;
  // Offset 12 is the x of the second vertex, (1, 0, 0).
  std::memcpy(&x1, bin_.data() + 12, 4);
  EXPECT_EQ(x1, 1.0f);
  uint32_t last;
  // Offset 44 is the third and last index, after 36 bytes of positions and two 4-byte indices.
  std::memcpy(&last, bin_.data() + 44, 4);
  EXPECT_EQ(last, 2u);
}

// A B-rep part takes no mesh, node or accessor, so numbering starts at the first mesh part and
// runs on across parts.
TEST_F(GltfExport, BlocksNumberOnAcrossPartsAndBrepPartsAreRecorded) {
  Mesh full = triangle();
  full.normals = std::vector<std::array<float, 3>>(3, {0, 0, 1});
  full.uvs = std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}};
  std::vector<Part> parts;
  parts.push_back(Part::create("solid", qvo_core::GeometryPayload{qvo_geom::BRep{}}));
  parts.push_back(mesh_part("full", full));
  parts.push_back(mesh_part("tri", triangle()));
  const FidelityReport report = run(Document::create(std::move(parts)));
  // Keys appear sorted, but the accessor numbers follow the write order within a mesh: positions
  // 0, normals 1, uvs 2, indices 3, then the next part's positions 4.
  EXPECT_NE(json_.find(R"("attributes":{"NORMAL":1,"POSITION":0,"TEXCOORD_0":2},"indices":3)"),
            std::string::npos);
  EXPECT_NE(json_.find(R"("attributes":{"POSITION":4},"indices":5)"), std::string::npos);
  EXPECT_NE(
      json_.find(R"({"bufferView":2,"byteOffset":0,"componentType":5126,"count":3,"type":"VEC2"})"),
      std::string::npos);
  // Views of the part 'full': positions 0 to 36, normals 36 to 72, uvs 72 to 96 (three 8-byte
  // VEC2), indices 96 to 108.
  EXPECT_NE(
      json_.find(
          R"({"buffer":0,"byteLength":24,"byteOffset":72},{"buffer":0,"byteLength":12,"byteOffset":96})"),
      std::string::npos);
  EXPECT_NE(json_.find(R"("nodes":[{"mesh":0,"name":"full"},{"mesh":1,"name":"tri"}])"),
            std::string::npos);
  // 108 bytes for 'full' plus 48 for 'tri'; the B-rep part adds nothing.
  EXPECT_EQ(bin_.size(), 36u + 36 + 24 + 12 + 48);
  // The only loss recorded is the B-rep part, counted once.
  ASSERT_EQ(report.entities.size(), 1u);
  EXPECT_EQ(report.entities[0].entity, "brep");
  EXPECT_EQ(report.entities[0].count, 1u);
  EXPECT_EQ(report.entities[0].status, EntityStatus::dropped);
  EXPECT_EQ(report.entities[0].note, "brep not representable in glTF");
}

// Part 'a' is placed twice and 'b' once, 'c' never, and one instance names an id no part has.
TEST_F(GltfExport, EveryInstanceIsANodeOfItsPartsMeshWrittenColumnAfterColumn) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("a", triangle()));
  parts.push_back(mesh_part("b", triangle()));
  parts.push_back(mesh_part("c", triangle()));
  Document doc = Document::create(std::move(parts));
  Transform moved = Transform::identity();
  moved.m[0][3] = 5;
  moved.m[1][3] = 6;
  moved.m[2][3] = 7;
  // Its off-diagonal entry of 1e-13 is small enough that the expected JSON gives 'first' and
  // 'only' no matrix at all.
  Transform nearly = Transform::identity();
  nearly.m[0][1] = 1e-13;
  // Since 'b' is placed by 'only', it gets no node of its own; 'c', placed by nothing, gets one
  // named after the part.
  doc.assembly.instances = {{doc.parts[0].id, "first", nearly},
                            {doc.parts[1].id, "only", nearly},
                            {doc.parts[0].id, "second", moved},
                            {"no such part", "lost", moved}};
  const FidelityReport report = run(doc);
  // Instances in their order, then the part no instance places; one mesh each.
  EXPECT_NE(
      json_.find(R"("nodes":[{"mesh":0,"name":"first"},{"mesh":1,"name":"only"},)"
                 R"({"matrix":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,5.0,6.0,7.0,1.0],)"
                 R"("mesh":0,"name":"second"},{"mesh":2,"name":"c"}],"scene":0,)"
                 R"("scenes":[{"nodes":[0,1,2,3]}])"),
      std::string::npos)
      << json_;
  // Meshes are named after their parts, one per part, however many nodes share it.
  EXPECT_EQ(json_.find(R"("meshes":[{"name":"a",)") != std::string::npos &&
                json_.find(R"({"name":"c","primitives")") != std::string::npos,
            true);
  // The three placed instances are lossless; the one naming no part is dropped and counted
  // separately.
  EXPECT_EQ(
      report.entities,
      (std::vector<qvo_core::EntityFidelity>{
          {"instances", 3, EntityStatus::lossless,
           "3 instances written as nodes sharing their part's mesh"},
          {"instances", 1, EntityStatus::dropped, "1 instances name no part of the document"}}));
}

// A transform whose last row is not 0 0 0 1 cannot be a glTF node matrix.
TEST_F(GltfExport, AProjectivePlacementIsWrittenByItsFirstThreeRows) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("a", triangle()));
  Document doc = Document::create(std::move(parts));
  Transform t = Transform::identity();
  t.m[0][3] = 2;
  // A last row of (0.5, 0, 0, 1) makes it projective.
  t.m[3][0] = 0.5;
  doc.assembly.instances = {{doc.parts[0].id, "p", t}};
  const FidelityReport report = run(doc);
  // The matrix is written column after column, so the x translation of 2 sits at index 12 and the
  // last row is written as 0 0 0 1.
  EXPECT_NE(
      json_.find(R"("matrix":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,2.0,0.0,0.0,1.0])"),
      std::string::npos)
      << json_;
  ASSERT_EQ(report.entities.size(), 1u);
  // Dropping the last row makes the instance approximate rather than lossless.
  EXPECT_EQ(report.entities[0].status, EntityStatus::approximate);
  EXPECT_EQ(report.entities[0].note,
            "1 instances written as nodes sharing their part's mesh; 1 with a last row other "
            "than 0 0 0 1, written by their first three rows");
}

// A node matrix must split into translation, rotation and scale; a shear or
// a flattening is applied to a copy of the mesh instead, placed by no matrix.
TEST_F(GltfExport, PlacementsNoNodeCanHoldAreAppliedToCopiesOfTheMesh) {
  // Normals are given so that the test can check how each copy transforms them.
  Mesh m = triangle();
  m.normals = std::vector<std::array<float, 3>>(3, {0, 0, 1});
  std::vector<Part> parts;
  parts.push_back(mesh_part("a", m));
  Document doc = Document::create(std::move(parts));
  // A shear of x by y and a z translation of 3.
  Transform shear = Transform::identity();
  shear.m[0][1] = 0.5;
  shear.m[2][3] = 3;
  Transform mirrored_shear = shear;
  // Scaling z by -2 also makes the placement mirror, since its determinant turns negative.
  mirrored_shear.m[2][2] = -2;
  Transform flat = Transform::identity();
  flat.m[2][2] = 0;
  // A pure mirror is still translation, rotation and scale, so this one stays a node with a matrix
  // over the shared mesh 0.
  Transform mirror = Transform::identity();
  mirror.m[0][0] = -1;
  doc.assembly.instances = {{doc.parts[0].id, "shear", shear},
                            {doc.parts[0].id, "mirrored shear", mirrored_shear},
                            {doc.parts[0].id, "flat", flat},
                            {doc.parts[0].id, "mirror", mirror}};
  const FidelityReport report = run(doc);
  EXPECT_NE(json_.find(R"("nodes":[{"mesh":1,"name":"shear"},{"mesh":2,"name":"mirrored shear"},)"
                       R"({"mesh":3,"name":"flat"},{"matrix":[-1.0,)"),
            std::string::npos)
      << json_;
  // The copies: positions (and normals but for the flat one) placed, faces
  // reversed where the placement mirrors.
  auto floats_at = [&](uint64_t at, std::size_t n) {
    std::vector<float> out(n);
    std::memcpy(out.data(), bin_.data() + at, 4 * n);
    return out;
  };
  auto faces_at = [&](uint64_t at) {
    std::array<uint32_t, 3> out{};
    std::memcpy(out.data(), bin_.data() + at, 12);
    return out;
  };
  // Each copy with normals takes 36 bytes of positions, 36 of normals and 12 of indices, 84 in
  // all; mesh 0 comes first, so the shear copy starts at 84.
  const uint64_t part = 36 + 36 + 12, with_normals = part;
  // The shear adds half of y to x and 3 to z: (0,1,0) becomes (0.5, 1, 3), the others keep x and y
  // and move to z 3.
  EXPECT_EQ(floats_at(with_normals, 9), (std::vector<float>{0, 0, 3, 1, 0, 3, 0.5f, 1, 3}));
  EXPECT_EQ(floats_at(with_normals + 36, 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(faces_at(with_normals + 72), (std::array<uint32_t, 3>{0, 1, 2}));
  // The mirrored shear copy starts at 168; its normals flip to (0,0,-1) and its face is reversed
  // to 0 2 1, so the triangle still faces along its normals.
  EXPECT_EQ(floats_at(2 * with_normals + 36, 3), (std::vector<float>{0, 0, -1}));
  EXPECT_EQ(faces_at(2 * with_normals + 72), (std::array<uint32_t, 3>{0, 2, 1}));
  // Mesh 0 and the two shear copies take 84 each; the flat copy drops its normals and takes 48,
  // giving 4 times 84 less 36, or 300.
  EXPECT_EQ(bin_.size(), 4 * part - 36);
  EXPECT_EQ(json_.find(R"("NORMAL")", json_.find(R"("name":"a","primitives")", 0) + 1) !=
                std::string::npos,
            true);
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[0].status, EntityStatus::approximate);
  // Only the mirror instance shares the part's mesh; the three others are counted in one
  // approximate entry.
  EXPECT_EQ(report.entities[0].note,
            "4 instances written as nodes, 1 of them sharing their part's mesh; 3 with a "
            "shearing or flattening placement, which a glTF node cannot hold, written as meshes "
            "of their own with the placement applied");
  // The flat copy's normals are gone, and said to be.
  EXPECT_EQ(report.entities[1].entity, "normals");
  EXPECT_EQ(report.entities[1].count, 1u);
  EXPECT_EQ(report.entities[1].status, EntityStatus::dropped);
}

// A rotation that went through 32-bit floats, under any scale, is still a
// node's; a shear beyond single precision's rounding is not.
TEST_F(GltfExport, RotationsRoundedToSinglePrecisionStayNodes) {
  // A turn about (1, 2, 3) by 0.7, each entry rounded to a 32-bit float:
  // its columns are some 1e-8 off orthogonal.
  const double c = std::cos(0.7), s = std::sin(0.7), n = std::sqrt(14.0);
  // The axis (1, 2, 3) divided by its length, the square root of 14.
  const double u[3] = {1 / n, 2 / n, 3 / n};
  Transform turned = Transform::identity();
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      // For two different indices r and k, the third index of 0, 1, 2 is 3 minus both.
      const int third = 3 - r - k;
      // Builds the cross-product matrix: entry (0,1) has k - r = 1 and so -s times the z of the
      // axis, entry (0,2) has (2 + 3) % 3 = 2 and so +s times its y.
      const double cross = r == k ? 0 : ((k - r + 3) % 3 == 1 ? -1 : 1) * s * u[third];
      // Each entry is the axis-angle rotation, rounded through a 32-bit float as stored placements
      // would be.
      turned.m[r][k] = float((r == k ? c : 0) + (1 - c) * u[r] * u[k] + cross);
    }
    // Translation (1, 2, 3).
    turned.m[r][3] = r + 1;
  }
  Transform scaled = turned;
  // Scaling whole columns multiplies the rotation by a diagonal scale on the right, which a node
  // can still hold.
  for (int r = 0; r < 3; ++r) {
    scaled.m[r][0] *= 1000;
    scaled.m[r][2] *= 0.001;
  }
  auto sheared = [](double by) {
    Transform t = Transform::identity();
    t.m[0][1] = by;
    return t;
  };
  const struct {
    const char* name;
    Transform transform;
    bool node;
  } cases[] = {
      {"turned", turned, true},       {"scaled", scaled, true},       {"5e-7", sheared(5e-7), true},
      {"2e-6", sheared(2e-6), false}, {"1e-3", sheared(1e-3), false},
  };
  for (const auto& c : cases) {
    std::vector<Part> parts;
    parts.push_back(mesh_part("a", triangle()));
    Document doc = Document::create(std::move(parts));
    doc.assembly.instances = {{doc.parts[0].id, "i", c.transform}};
    const FidelityReport report = run(doc);
    // A node is marked by a matrix in the JSON; a baked copy has none.
    EXPECT_EQ(json_.find(R"("matrix")") != std::string::npos, c.node) << c.name;
    ASSERT_EQ(report.entities.size(), 1u) << c.name;
    EXPECT_EQ(report.entities[0].status,
              c.node ? EntityStatus::lossless : EntityStatus::approximate)
        << c.name;
  }
}

TEST_F(GltfExport, FaceGroupsAndAttributeListsOfAnotherLengthAreDropped) {
  Mesh grouped = triangle();
  // Group names alone, with no per-face groups, are already reported as face groups.
  grouped.group_names = {"g"};
  Mesh raw = triangle();
  // Five normals and one uv for three vertices: neither list can be a per-vertex attribute.
  raw.normals = std::vector<std::array<float, 3>>(5, {0, 0, 1});
  raw.uvs = std::vector<std::array<float, 2>>(1, {0, 0});
  raw.face_groups = std::vector<uint32_t>{0};
  std::vector<Part> parts;
  parts.push_back(mesh_part("grouped", grouped));
  parts.push_back(mesh_part("raw", raw));
  const FidelityReport report = run(Document::create(std::move(parts)));
  // The entries follow the parts: one for 'grouped', then three for 'raw', its attribute lengths
  // before its face groups.
  ASSERT_EQ(report.entities.size(), 4u);
  EXPECT_EQ(report.entities[0].entity, "face_groups");
  EXPECT_EQ(report.entities[0].note, "face groups not representable in glTF");
  EXPECT_EQ(report.entities[1].entity, "normals");
  EXPECT_EQ(report.entities[1].count, 1u);
  EXPECT_EQ(report.entities[1].status, EntityStatus::dropped);
  EXPECT_EQ(report.entities[1].note,
            "part 'raw' has 5 normals for 3 vertices; glTF needs exactly one per vertex");
  EXPECT_EQ(report.entities[2].entity, "uvs");
  EXPECT_EQ(report.entities[2].note,
            "part 'raw' has 1 uvs for 3 vertices; glTF needs exactly one per vertex");
  EXPECT_EQ(report.entities[3].entity, "face_groups");
  EXPECT_EQ(json_.find("NORMAL"), std::string::npos);
  EXPECT_EQ(json_.find("TEXCOORD_0"), std::string::npos);
  // Two parts of 48 bytes, positions and indices only.
  EXPECT_EQ(bin_.size(), 96u);
}

// glTF readers take every float for a number: a vertex with a coordinate
// that is not finite is left out, with the triangles that use it, and the
// bounds are those of the vertices written. A face index beyond the vertex
// count (not checked here) is written as it stands.
TEST_F(GltfExport, VerticesThatAreNotFiniteAreLeftOutWithTheirTriangles) {
  Mesh m;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Vertex 1 holds an infinity and vertex 2 a NaN; vertices 0, 3 and 4 are kept and renumbered 0,
  // 1, 2.
  m.vertices = {{0.1f, 5, -1}, {inf, 0, 2}, {1, nan, 1}, {2, 3, 4}, {-1, 0, 0}};
  // Faces 1 and 2 use a dropped vertex; {0,3,4} becomes {0,1,2} and {3,4,0} becomes {1,2,0}.
  m.faces = {{0, 3, 4}, {0, 1, 3}, {2, 3, 4}, {3, 4, 0}};
  // The NaN normal belongs to a dropped vertex, so no normal is reported as lost.
  m.normals =
      std::vector<std::array<float, 3>>{{0, 0, 1}, {nan, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  // Faces over no vertices are still written as a mesh, with a count of 0 and zero bounds.
  Mesh no_vertices;
  no_vertices.faces = {{0, 1, 2}};
  std::vector<Part> parts;
  parts.push_back(mesh_part("odd", m));
  parts.push_back(mesh_part("none", no_vertices));
  const FidelityReport report = run(Document::create(std::move(parts)));
  // Bounds of the kept vertices: x from -1 to 2, y from 0 to 5, z from -1 to 4.
  EXPECT_NE(json_.find(R"("count":3,"max":[2.0,5.0,4.0],"min":[-1.0,0.0,-1.0],"type":"VEC3")"),
            std::string::npos)
      << json_;
  EXPECT_NE(json_.find(R"("count":0,"max":[0.0,0.0,0.0],"min":[0.0,0.0,0.0])"), std::string::npos);
  // Positions and normals of the three kept vertices, then two faces over them.
  const float kept[9] = {0.1f, 5, -1, 2, 3, 4, -1, 0, 0};
  EXPECT_EQ(std::memcmp(bin_.data(), kept, sizeof kept), 0);
  const float normals[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(bin_.data() + 36, normals, sizeof normals), 0);
  // The two kept faces after renumbering, starting at 72 after positions and normals.
  const uint32_t faces[6] = {0, 1, 2, 1, 2, 0};
  EXPECT_EQ(std::memcmp(bin_.data() + 72, faces, sizeof faces), 0);
  EXPECT_EQ(report.entities,
            (std::vector<qvo_core::EntityFidelity>{
                {"vertices", 2, EntityStatus::dropped,
                 "2 vertices with a coordinate that is not finite (NaN or infinity) not written"},
                {"triangles", 2, EntityStatus::dropped,
                 "2 triangles that use a vertex with a coordinate that is not finite not "
                 "written"}}));
}

// A copy with its placement applied stores float32 positions: under a
// survey offset a 10 mm cube loses its shape, and the report says so with the
// count; a node's matrix keeps the offset in double precision and the mesh
// as it stands, and a sheared copy near the origin stays lossless.
TEST_F(GltfExport, BakedCopiesFarAwayAreApproximate) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("cube", qvo_test::cube_mesh(0.01f)));
  Document doc = Document::create(std::move(parts));
  // A survey-scale offset: at a magnitude of 6.8 million a float is spaced 0.5 apart, so z values
  // 0.01 apart round to one.
  Transform far = Transform::identity();
  far.m[0][3] = 512345.25;
  far.m[1][3] = 120;
  far.m[2][3] = -6789012.5;
  Transform far_shear = far;
  far_shear.m[0][1] = 0.5;
  Transform near_shear = Transform::identity();
  near_shear.m[0][1] = 0.5;
  near_shear.m[2][3] = 3;
  // The far translation alone stays a node and keeps its doubles; the shear forces the two others
  // into baked float copies.
  doc.assembly.instances = {{doc.parts[0].id, "node", far},
                            {doc.parts[0].id, "baked far", far_shear},
                            {doc.parts[0].id, "baked near", near_shear}};
  const FidelityReport report = run(doc);
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[1].entity, "vertices");
  // Only the far baked copy is counted: all eight of its vertices move by rounding, while the near
  // copy's do not.
  EXPECT_EQ(report.entities[1].count, 8u);
  EXPECT_EQ(report.entities[1].status, EntityStatus::approximate);
  // The far copy's z is float32's nearest to -6789012.5 +- 0.005.
  EXPECT_NE(json_.find(R"("max":[512345.25,120.00499725341797,-6789012.5])"), std::string::npos)
      << json_;
}

// A placement with an entry that is not finite is no node matrix, and its
// copy places every vertex at NaN: no mesh, no node, and the instance
// said to be dropped. A uv that is not finite leaves the part's uvs out.
TEST_F(GltfExport, NothingThatIsNotFiniteIsWritten) {
  Mesh m = triangle();
  // One NaN uv is enough to drop every uv of the part.
  m.uvs = std::vector<std::array<float, 2>>{{0, 0}, {std::nanf(""), 1}, {1, 1}};
  std::vector<Part> parts;
  parts.push_back(mesh_part("tri", m));
  parts.push_back(mesh_part("lost", triangle()));
  Document doc = Document::create(std::move(parts));
  Transform nan_move = Transform::identity();
  // A NaN translation cannot be a matrix and sends every baked vertex to NaN, so part 'lost' ends
  // up with no mesh at all.
  nan_move.m[1][3] = std::nan("");
  doc.assembly.instances = {{doc.parts[1].id, "nowhere", nan_move}};
  const FidelityReport report = run(doc);
  EXPECT_EQ(json_.find("TEXCOORD_0"), std::string::npos);
  // A NaN written by a JSON writer would appear as null; the check shows none slipped through.
  EXPECT_EQ(json_.find("null"), std::string::npos);
  // 'lost' gets no node of its own either, since an instance places it.
  EXPECT_NE(json_.find(R"("nodes":[{"mesh":0,"name":"tri"}])"), std::string::npos) << json_;
  EXPECT_EQ(report.entities,
            (std::vector<qvo_core::EntityFidelity>{
                {"uvs", 1, EntityStatus::dropped,
                 "part 'tri' has a uv that is not finite; glTF needs numbers"},
                {"instances", 1, EntityStatus::dropped,
                 "1 instances place every triangle of their part at a coordinate that is not "
                 "finite"}}));
}

// What glTF does not hold of the parts' semantics is named with its number,
// a B-rep part's included.
TEST_F(GltfExport, MaterialsAndBoundaryConditionsAreNamed) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("tri", triangle()));
  parts.push_back(Part::create("solid", qvo_core::GeometryPayload{qvo_geom::BRep{}}));
  // One material and two boundary conditions on the mesh part, one material on the B-rep part.
  parts[0].semantics.materials.resize(1);
  parts[0].semantics.boundary_conditions.resize(2);
  parts[1].semantics.materials.resize(1);
  const FidelityReport report = run(Document::create(std::move(parts)));
  // Only the last two entries are checked; the B-rep drop comes before them.
  const std::vector<qvo_core::EntityFidelity> tail(report.entities.end() - 2,
                                                   report.entities.end());
  // Counts are summed over all parts, the B-rep part's material included.
  EXPECT_EQ(tail, (std::vector<qvo_core::EntityFidelity>{
                      {"materials", 2, EntityStatus::dropped, "materials not supported in glTF"},
                      {"boundary_conditions", 2, EntityStatus::dropped,
                       "boundary conditions not supported in glTF"}}));
}

TEST_F(GltfExport, PartsWithoutTrianglesAreNotWritten) {
  Mesh points;
  points.vertices = {{0, 0, 0}, {1, 0, 0}};
  points.group_names = {"g"};
  std::vector<Part> parts;
  // An empty mesh, and a mesh of two vertices with no faces: neither has a triangle.
  parts.push_back(mesh_part("none", Mesh{}));
  parts.push_back(Part::create("solid", qvo_core::GeometryPayload{qvo_geom::BRep{}}));
  parts.push_back(mesh_part("tri", triangle()));
  parts.push_back(mesh_part("points", points));
  Document doc = Document::create(std::move(parts));
  // These instances place the empty part; they, like the group names of 'points', are not
  // reported.
  doc.assembly.instances = {{doc.parts[0].id, "a", Transform::identity()},
                            {doc.parts[0].id, "b", Transform::identity()}};
  const FidelityReport report = run(doc);
  EXPECT_NE(json_.find(R"("meshes":[{"name":"tri",)"), std::string::npos) << json_;
  EXPECT_NE(json_.find(R"("nodes":[{"mesh":0,"name":"tri"}],"scene":0,"scenes":[{"nodes":[0]}])"),
            std::string::npos);
  EXPECT_EQ(bin_.size(), 48u);
  // Nothing else is said of the parts left out: not their instances, not
  // their face groups.
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[0].entity, "brep");
  // Two of the three mesh parts lack triangles; the B-rep part is not counted among them.
  EXPECT_EQ(
      report.entities[1],
      (qvo_core::EntityFidelity{"parts", 2, EntityStatus::dropped,
                                "parts without triangles are not written (2 of 3 mesh parts)"}));
}

// When no part has a triangle, the output is the same bytes as an empty document.
TEST_F(GltfExport, ADocumentOfPartsWithoutTrianglesWritesTheEmptyForm) {
  std::vector<Part> parts;
  parts.push_back(mesh_part("none", Mesh{}));
  parts.push_back(Part::create("solid", qvo_core::GeometryPayload{qvo_geom::BRep{}}));
  const FidelityReport report = run(Document::create(std::move(parts)));
  EXPECT_EQ(json_, kEmptyJson);
  EXPECT_EQ(bin_.size(), 0u);
  ASSERT_EQ(report.entities.size(), 2u);
  EXPECT_EQ(report.entities[0].entity, "brep");
  EXPECT_EQ(report.entities[1].note, "parts without triangles are not written (1 of 1 mesh parts)");
}

TEST_F(GltfExport, NormalsAreWrittenOfUnitLength) {
  Mesh long_normals = triangle();
  // (0,0,2.5) becomes (0,0,1) and (3,4,0) of length 5 becomes (0.6, 0.8, 0); the unit normal in
  // between is not counted.
  long_normals.normals = std::vector<std::array<float, 3>>{{0, 0, 2.5f}, {0, 0, 1}, {3, 4, 0}};
  Mesh zero_normal = triangle();
  // A zero normal cannot be rescaled, so the whole part's normals are dropped rather than one.
  zero_normal.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  Mesh nan_normal = triangle();
  nan_normal.normals =
      std::vector<std::array<float, 3>>{{0, 0, 1}, {0, std::nanf(""), 1}, {0, 0, 1}};
  std::vector<Part> parts;
  parts.push_back(mesh_part("long", long_normals));
  parts.push_back(mesh_part("zero", zero_normal));
  parts.push_back(mesh_part("nan", nan_normal));
  const FidelityReport report = run(Document::create(std::move(parts)));
  EXPECT_EQ(report.entities,
            (std::vector<qvo_core::EntityFidelity>{
                {"normals", 2, EntityStatus::approximate,
                 "part 'long': 2 normals not of unit length written rescaled to unit length"},
                {"normals", 1, EntityStatus::dropped,
                 "part 'zero' has a zero or non-finite normal; glTF needs unit normals"},
                {"normals", 1, EntityStatus::dropped,
                 "part 'nan' has a zero or non-finite normal; glTF needs unit normals"}}));
  // Only the first part keeps a NORMAL block, after its positions.
  EXPECT_EQ(json_.find(R"("NORMAL")"), json_.rfind(R"("NORMAL")"));
  // The rescaled normals follow part 'long's 36 bytes of positions.
  std::array<float, 9> written{};
  std::memcpy(written.data(), bin_.data() + 36, sizeof written);
  EXPECT_EQ(written, (std::array<float, 9>{0, 0, 1, 0, 0, 1, 0.6f, 0.8f, 0}));
  // The importer sees normals on the first part only.
  auto [back, back_report] = qvo_gltf::import_gltf(dir_.file("out.glb"));
  EXPECT_TRUE(back.parts[0].geometry.mesh()->normals.has_value());
  EXPECT_FALSE(back.parts[1].geometry.mesh()->normals.has_value());
}

TEST_F(GltfExport, NormalsNearUnitLengthAreKeptBitForBit) {
  Mesh m = triangle();
  // Each is within rounding of unit length, so none is rescaled or reported.
  m.normals = std::vector<std::array<float, 3>>{
      {0, 0, 1.000001f}, {0.57735026f, 0.57735026f, 0.57735026f}, {0, 0.999995f, 0}};
  std::vector<Part> parts;
  parts.push_back(mesh_part("n", m));
  const FidelityReport report = run(Document::create(std::move(parts)));
  EXPECT_TRUE(report.entities.empty());
  EXPECT_EQ(std::memcmp(bin_.data() + 36, m.normals->data(), 36), 0);
}

TEST_F(GltfExport, ReadsBackThroughTheImporter) {
  Mesh full = triangle();
  // A large but finite coordinate, which must survive the round trip unchanged.
  full.vertices[1] = {0.1f, -2.5f, 1e30f};
  full.normals = std::vector<std::array<float, 3>>(3, {0, 0, 1});
  full.uvs = std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}};
  std::vector<Part> parts;
  parts.push_back(mesh_part("full", full));
  Document doc = Document::create(std::move(parts));
  Transform t = Transform::identity();
  // A non-uniform scale with a translation is a node matrix, so the instance comes back with
  // exactly this transform.
  t.m[0][0] = 0.25;
  t.m[2][3] = -4;
  doc.assembly.instances = {{doc.parts[0].id, "i", t}};
  run(doc);
  auto [back, report] = qvo_gltf::import_gltf(dir_.file("out.glb"));
  ASSERT_EQ(back.parts.size(), 1u);
  // The name the importer gives the part it builds from the mesh.
  EXPECT_EQ(back.parts[0].name, "full_p0");
  const Mesh& got = *back.parts[0].geometry.mesh();
  EXPECT_EQ(got.vertices, full.vertices);
  EXPECT_EQ(got.faces, full.faces);
  EXPECT_EQ(got.normals, full.normals);
  EXPECT_EQ(got.uvs, full.uvs);
  ASSERT_EQ(back.assembly.instances.size(), 1u);
  EXPECT_EQ(back.assembly.instances[0].transform, t);
  EXPECT_EQ(back.assembly.instances[0].name, "i");
}

// The exporter applies no unit conversion: millimetres and metres give the same bytes.
TEST_F(GltfExport, NumbersAreWrittenAsStoredWhateverTheLengthUnit) {
  std::string files[2];
  const qvo_core::Unit units[] = {qvo_core::Unit::mm, qvo_core::Unit::m};
  for (int k = 0; k < 2; ++k) {
    Mesh m = triangle();
    m.vertices[1] = {0.1f, 25.4f, -3e-7f};
    std::vector<Part> parts;
    parts.push_back(mesh_part("tri", m));
    parts[0].semantics.coordinate_system.length_unit = units[k];
    run(Document::create(std::move(parts)));
    files[k] = file_;
  }
  EXPECT_EQ(files[0], files[1]);
  float y;
  // Offset 16 is the y of the second vertex, written as the stored 25.4f.
  std::memcpy(&y, bin_.data() + 16, 4);
  EXPECT_EQ(y, 25.4f);
}

// A path into a missing directory must fail with an I/O error.
TEST_F(GltfExport, UnwritablePathIsIoErrorAndLeavesNothing) {
  try {
    qvo_gltf::export_gltf(Document::create({}), dir_.file("no/such/dir/out.glb"));
    FAIL();
  } catch (const qvo_gltf::GltfError& e) {
    EXPECT_EQ(e.kind(), qvo_gltf::GltfErrorKind::Io);
    // The error text carries the system's message and error number.
    EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
  }
  // Nothing, not even a partial or temporary file, is left in the directory.
  EXPECT_EQ(dir_.entry_count(), 0u);
}

}  // namespace
