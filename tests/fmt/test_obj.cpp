// OBJ import (keywords, face elements, groups, report, errors) and export
// (lines, indices across parts, groups, normals, refusals).
#include <gtest/gtest.h>

#include <limits>

#include "fmt/common.hpp"
#include "fmt/obj.hpp"
#include "mesh_doc.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_fmt;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using Faces = std::vector<std::array<uint32_t, 3>>;

namespace {

const qvo_geom::Mesh& mesh_of(const qvo_core::Document& doc) {
  // Each import in these tests yields one part with mesh geometry, so the first part's mesh
  // pointer is dereferenced directly.
  return *doc.parts.at(0).geometry.mesh();
}

std::string import_error(std::string_view text, FmtError::Kind kind = FmtError::Kind::Parse) {
  // Returns the text of the FmtError the import throws, after checking that its kind matches
  // (Parse unless given).
  return qvo_test::failure_of<FmtError>([&] { obj::import_obj_bytes(text); }, kind);
}

// The four corners of a unit square in z = 0, with no faces.
const char* kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

}  // namespace

TEST(ObjImport, EmptyFile) {
  // Even empty input gives one part named "obj_import" and a report with zero counts for vertices
  // and triangles.
  auto [doc, report] = obj::import_obj_bytes("");
  EXPECT_EQ(doc.parts.at(0).name, "obj_import");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-fmt OBJ importer");
  EXPECT_EQ(doc.provenance.tool_of_origin->version, "1.0.2");
  EXPECT_EQ(report.entities, (std::vector<EntityFidelity>{
                                 {"vertices", 0, EntityStatus::lossless, {}},
                                 {"triangles", 0, EntityStatus::lossless, "from 0 polygons"}}));
  const auto& m = mesh_of(doc);
  EXPECT_FALSE(m.normals || m.uvs || m.face_groups);

  // Each import is a new document: its own UUID, part id and content hash,
  // with no parents and no conversion fidelity.
  auto [again, r2] = obj::import_obj_bytes("");
  EXPECT_NE(again.provenance.uuid, doc.provenance.uuid);
  EXPECT_NE(again.parts.at(0).id, doc.parts.at(0).id);
  EXPECT_NE(again.provenance.content_hash, doc.provenance.content_hash);
  // The stored hash matches a fresh computation over the imported document.
  EXPECT_EQ(again.provenance.content_hash, again.compute_content_hash());
  EXPECT_TRUE(again.provenance.parent_hashes.empty());
  EXPECT_FALSE(again.provenance.conversion_fidelity.has_value());
}

TEST(ObjImport, VerticesNormalsUvsAndFans) {
  // A CRLF comment, a blank line, a two-number v (its z taken as 0), a v with colour, an uppercase
  // "V" that is not read as a vertex, and s, l and vp lines. That leaves 4 + 2 = 6 vertices.
  std::string text = std::string("# comment\r\n   \n") + kQuad +
                     "v 5 6\nv 1 2 3 0.5 0.5 0.5\nV 9 9 9\n"
                     "vn 0 0 1\nvn 1 0\nvt 0.5\nvt 1 2 3\n"
                     "f 1 2 3 4\nf -3 -2 -1\nf 1/1 2/2 3/1\nf 1//2 2//1 3//2\nf 1/2/1 2//1 3/1/\n"
                     "s off\nl 1 2\nvp 1\n";
  auto [doc, report] = obj::import_obj_bytes(text);
  const auto& m = mesh_of(doc);
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_EQ(m.vertices[4], (std::array<float, 3>{5, 6, 0}));
  EXPECT_EQ(m.vertices[5], (std::array<float, 3>{1, 2, 3}));
  // The quad 1 2 3 4 fans into {0,1,2} and {0,2,3}. With six vertices, -3 -2 -1 are vertices 4 to
  // 6, giving {3,4,5}. Five polygons yield six triangles.
  EXPECT_EQ(m.faces, (Faces{{0, 1, 2}, {0, 2, 3}, {3, 4, 5}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}}));
  EXPECT_FALSE(m.face_groups.has_value());
  // Vertices 1 to 3 meet "1//2" and "2//1", "1/1" and "1/2", and faces
  // without any; 4 to 6 only the latter: no list fits one per vertex.
  EXPECT_FALSE(m.normals || m.uvs);
  EXPECT_EQ(
      report.entities,
      (std::vector<EntityFidelity>{
          {"vertices", 6, EntityStatus::lossless, {}},
          {"triangles", 6, EntityStatus::lossless, "from 5 polygons"},
          {"vertex_colors", 1, EntityStatus::dropped, "vertex colors (v x y z r g b) not imported"},
          {"normals", 6, EntityStatus::dropped,
           "2 vn lines not kept: 3 vertices have corners with different normals and 3 have "
           "none; the mesh holds one normal per vertex or none"},
          {"uvs", 6, EntityStatus::dropped,
           "2 vt lines not kept: 3 vertices have corners with different uvs and 3 have none; "
           "the mesh holds one uv per vertex or none"},
          {"lines", 1, EntityStatus::dropped,
           "line elements (l) not imported: the mesh holds triangles only"}}));
}

// The v lines are the vertices. A vn (vt) list is stored in vertex order
// when each vertex is used with one entry throughout the file, whatever the
// order of the lines; otherwise the mesh carries none of it and the report
// counts the vertices in the way.
TEST(ObjImport, NormalsAndUvsArePerVertexOrLeftOut) {
  // Both lists come out in vertex order and the report has only its vertices and triangles
  // entries, so nothing from the vn or vt lines was dropped.
  auto [tetra, tr] = obj::import_obj(qvo_test::fixture_path("fmt/tetra_reversed_lists.obj"));
  const auto& t = mesh_of(tetra);
  EXPECT_EQ(t.vertices.size(), 4u);
  EXPECT_EQ(*t.uvs, (std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}}));
  ASSERT_EQ(t.normals->size(), 4u);
  EXPECT_EQ(t.normals->at(0), (std::array<float, 3>{-0.57735f, -0.57735f, -0.57735f}));
  EXPECT_EQ(t.normals->at(3), (std::array<float, 3>{-0.301511f, -0.301511f, 0.904534f}));
  EXPECT_EQ(tr.entities.size(), 2u);  // vertices and triangles

  auto [cube, cr] = obj::import_obj(qvo_test::fixture_path("fmt/cube_face_normals.obj"));
  const auto& c = mesh_of(cube);
  EXPECT_EQ(c.vertices.size(), 8u);
  EXPECT_EQ(c.faces.size(), 12u);
  EXPECT_TRUE(c.is_watertight());
  EXPECT_FALSE(c.normals.has_value());
  // All 8 cube corners meet faces with different normals from the 6 vn lines, so none is kept and
  // the count is 8.
  EXPECT_EQ(cr.entities.back(),
            (EntityFidelity{"normals", 8, EntityStatus::dropped,
                            "6 vn lines not kept: 8 vertices have corners with different normals; "
                            "the mesh holds one normal per vertex or none"}));

  const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string n2 = "vn 0 0 1\nvn 0 0 1\n";
  const struct {
    std::string text;
    std::optional<std::string> normals;  // the note of the dropped entry; none: kept
    uint64_t count;
  } cases[] = {
      // One normal listed twice is one normal.
      {v3 + n2 + "f 1//1 2//1 3//1\nf 1//2 3//2 2//2\n", std::nullopt, 0},
      {v3 + n2 + "f -3//-1 -2//-1 -1//-2\n", std::nullopt, 0},
      {v3 + "vn 0 0 1\nvn -0 0 1\nf 1//1 2//1 3//1\nf 1//2 3//1 2//1\n",
       "2 vn lines not kept: 1 vertices have corners with different normals", 1},
      // A face without normals before the first with them.
      {v3 + n2 + "f 1 2 3\nf 1//1 2//1 3//1\n",
       "2 vn lines not kept: 3 vertices have corners with different normals", 3},
      {v3 + n2 + "f 1 2//1 3//1\n", "2 vn lines not kept: 1 vertices have no corner with a normal",
       1},
      {v3 + n2 + "f 1//1 2//1 3//1\nf 1 3 2\n",
       "2 vn lines not kept: 3 vertices have corners with different normals", 3},
      {v3 + "v 1 1 1\n" + n2 + "f 1//1 2//1 3//1\n",
       "2 vn lines not kept: 1 vertices have no corner with a normal", 1},
      {v3 + n2 + "f 1 2 3\n", "2 vn lines not kept: 3 vertices have no corner with a normal", 3},
      {n2, "2 vn lines not kept: no face uses them", 0},
  };
  for (const auto& k : cases) {
    auto [doc, report] = obj::import_obj_bytes(k.text);
    const auto& m = mesh_of(doc);
    // A null note means the list was kept, so the mesh must hold normals exactly then.
    EXPECT_EQ(m.normals.has_value(), !k.normals) << k.text;
    if (!k.normals) {
      // A kept list holds one normal per vertex, in vertex order.
      EXPECT_EQ(*m.normals, (std::vector<std::array<float, 3>>(3, {0, 0, 1}))) << k.text;
      EXPECT_EQ(report.entities.size(), 2u) << k.text;
      continue;
    }
    EXPECT_EQ(report.entities.back(),
              (EntityFidelity{"normals", k.count, EntityStatus::dropped,
                              *k.normals + "; the mesh holds one normal per vertex or none"}))
        << k.text;
  }

  // A uv seam: vertex 1 at (0, 0) on one face and (1, 1) on the other.
  auto [seam, sr] = obj::import_obj_bytes(v3 +
                                          "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
                                          "f 1/1 2/2 3/3\nf 1/4 3/3 2/2\n");
  // Vertex 1 uses vt 1 on one face and vt 4 on the other, so its uv is not single and the whole
  // list is dropped.
  EXPECT_FALSE(mesh_of(seam).uvs.has_value());
  EXPECT_EQ(sr.entities.back(),
            (EntityFidelity{"uvs", 1, EntityStatus::dropped,
                            "4 vt lines not kept: 1 vertices have corners with different uvs; "
                            "the mesh holds one uv per vertex or none"}));
}

// Lines and points have no place in a triangle mesh: a file of them alone
// imports its vertices and says what it left out, each line element and
// each point counted once.
TEST(ObjImport, LineAndPointElementsAreReportedDropped) {
  auto [doc, report] =
      obj::import_obj_bytes(std::string(kQuad) + "l 1 2 3 4 1\nl 2/1 4/2\np 1 2 3\np -1\nlx 1 2\n");
  EXPECT_TRUE(mesh_of(doc).faces.empty());
  EXPECT_EQ(mesh_of(doc).vertices.size(), 4u);
  EXPECT_EQ(report.entities,
            (std::vector<EntityFidelity>{
                {"vertices", 4, EntityStatus::lossless, {}},
                {"triangles", 0, EntityStatus::lossless, "from 0 polygons"},
                {"lines", 2, EntityStatus::dropped,
                 "line elements (l) not imported: the mesh holds triangles only"},
                {"points", 4, EntityStatus::dropped,
                 "point elements (p) not imported: the mesh holds triangles only"}}));
  // Any dropped entry makes the overall status degraded.
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

TEST(ObjImport, VertexColorsAreReportedDropped) {
  // A fourth value alone is a weight, not a colour.
  auto [doc, report] =
      obj::import_obj_bytes("v 0 0 0 1 0 0\nv 1 0 0 0 1 0 1\nv 0 1 0 0.5\nv 0 0 1 1 1\nf 1 2 3\n");
  // The colour values do not end up in the coordinates.
  EXPECT_EQ(mesh_of(doc).vertices[1], (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(report.entities, (std::vector<EntityFidelity>{
                                 {"vertices", 4, EntityStatus::lossless, {}},
                                 {"triangles", 1, EntityStatus::lossless, "from 1 polygons"},
                                 {"vertex_colors", 2, EntityStatus::dropped,
                                  "vertex colors (v x y z r g b) not imported"}}));
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

// A backslash at the end of a line joins the next line to it, as a blank.
TEST(ObjImport, LineContinuations) {
  const struct {
    const char* text;
    std::size_t faces;
    std::size_t vertices;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 \\\n 4 3\n", 2, 4},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1\\\n2\\\r\n3\n", 1, 3},
      // A comment ends at its line: exporters name Windows folders there.
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\n# f 1 2 3 \\\nf 1 2 3\n", 1, 3},
      {"# exported from C:\\models\\\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, 3},
      {"v \\\n0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 \\", 1, 3},
      {"v 0 0 0\\\nv 1 0 0\nf 1 1 1\n", 1, 1},
  };
  for (const auto& c : cases) {
    auto [doc, report] = obj::import_obj_bytes(c.text);
    EXPECT_EQ(mesh_of(doc).faces.size(), c.faces) << c.text;
    EXPECT_EQ(mesh_of(doc).vertices.size(), c.vertices) << c.text;
  }
  // The joined line is parsed as one face, so index 2 is checked against the single vertex.
  EXPECT_EQ(qvo_test::failure_of([] { obj::import_obj_bytes("v 0 0 0\nf 1 \\\n 2 3\n"); }),
            "Parse error: index 2 out of range (max 1)");
}

TEST(ObjImport, ParseErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const Case cases[] = {
      {"v 1 x 3\n", "Parse error: bad vertex: x"},
      {"v 1 2 0x3\n", "Parse error: bad vertex: 0x3"},
      {"vn 1 2 1e\n", "Parse error: bad normal: 1e"},
      {"vt 1_0\n", "Parse error: bad uv: 1_0"},
      {v3 + "f 1 2\n", "Parse error: face needs at least 3 vertices, got 2"},
      {v3 + "f 0 2\n", "Parse error: face needs at least 3 vertices, got 2"},
      {v3 + "f 1 2 0\n", "Parse error: OBJ indices are 1-based, got 0"},
      {v3 + "f -4 1 2\n", "Parse error: index -4 out of range (max 3)"},
      {v3 + "f 1 2 4\n", "Parse error: index 4 out of range (max 3)"},
      {v3 + "f 1/2 2/2 3/2\n", "Parse error: index 2 out of range (max 0)"},
      {v3 + "f 1/ 2/ 3/\n", "Parse error: bad index: "},
      {v3 + "f 1//1 2//1 3//1\n", "Parse error: index 1 out of range (max 0)"},
      {v3 + "f 1/2/3/4 2 3\n", "Parse error: invalid face element: 1/2/3/4"},
      {v3 + "f a 2 3\n", "Parse error: bad index: a"},
      {v3 + "f 1 2 3.0\n", "Parse error: bad index: 3.0"},
      {v3 + "f 1 2 2147483648\n", "Parse error: bad index: 2147483648"},
      {v3 + "f 1 2 +-3\n", "Parse error: bad index: +-3"},
      {v3 + "f //1 2 3\n", "Parse error: bad index: "},
      {"f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", "Parse error: index 1 out of range (max 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_error(c.text), c.error) << c.text;

  // Messages quote the piece whole and on one line: control bytes escaped.
  try {
    // The explicit length keeps the NUL inside the view. The message escapes it as \0 and byte
    // 0x01 as \x01.
    obj::import_obj_bytes(std::string_view("v 1 a\0b\x01\n", 10));
    ADD_FAILURE();
  } catch (const FmtError& e) {
    EXPECT_EQ(e.text(), "Parse error: bad vertex: a\\0b\\x01");
  }

  // The first bad line wins, so a later invalid UTF-8 line is never reached.
  EXPECT_EQ(import_error("v x\n\xFF\n"), "Parse error: bad vertex: x");
  EXPECT_EQ(import_error("v 1 2 3\n# \xC3\x28\nv x\n", FmtError::Kind::Io),
            "I/O error: stream did not contain valid UTF-8");
}

TEST(ObjImport, FaceElementIndices) {
  using R = std::variant<uint32_t, std::string>;
  // Valid elements come back as 0-based indices; "+3" is accepted.
  EXPECT_EQ(obj::parse_face_element("1", 3), R(0u));
  EXPECT_EQ(obj::parse_face_element("+3", 3), R(2u));
  // Negative indices count back from the vertices read: with 3 vertices, -1 is 2 and -3 is 0.
  EXPECT_EQ(obj::parse_face_element("-1", 3), R(2u));
  EXPECT_EQ(obj::parse_face_element("-3", 3), R(0u));
  EXPECT_EQ(obj::parse_face_element("-2147483648", 3), R("index -2147483648 out of range (max 3)"));
  // A leading blank or an empty element is a bad index, not 0.
  EXPECT_EQ(obj::parse_face_element(" 1", 3), R("bad index:  1"));
  EXPECT_EQ(obj::parse_face_element("", 3), R("bad index: "));
}

TEST(ObjImport, GroupsAndPartName) {
  // "o left  wing" collapses its blanks to "left wing", the same name as the later g line, so both
  // share group 0. The bare "g" goes to "default", and the quad adds two faces in group 1.
  std::string text = std::string(kQuad) +
                     "o left  wing\nf 1 2 3\ng\nf 1 2 3 4\ng left wing\nf 2 3 4\nusemtl red\n";
  auto [doc, report] = obj::import_obj_bytes(text);
  // The part name comes from the o line.
  EXPECT_EQ(doc.parts.at(0).name, "left wing");
  const auto& m = mesh_of(doc);
  EXPECT_EQ(m.group_names, (std::vector<std::string>{"left wing", "default"}));
  EXPECT_EQ(*m.face_groups, (std::vector<uint32_t>{0, 1, 1, 0}));
  EXPECT_EQ(report.entities.back(), (EntityFidelity{"materials", 0, EntityStatus::dropped,
                                                    "mtllib/usemtl not resolved at v0"}));
  EXPECT_EQ(report.overall, Fidelity::degraded);
}

TEST(ObjImport, FacesBeforeFirstGroupJoinDefault) {
  // Appended when the file never names it...
  auto [a, ra] = obj::import_obj_bytes(std::string(kQuad) + "f 1 2 3\nf 1 3 4\ng top\nf 2 3 4\n");
  EXPECT_EQ(mesh_of(a).group_names, (std::vector<std::string>{"top", "default"}));
  EXPECT_EQ(*mesh_of(a).face_groups, (std::vector<uint32_t>{1, 1, 0}));
  // With no o line, the part takes the first group's name.
  EXPECT_EQ(a.parts[0].name, "top");
  // ...reused when it does, even later on.
  auto [b, rb] =
      obj::import_obj_bytes(std::string(kQuad) + "f 1 2 3\ng top\nf 2 3 4\ng default\nf 1 2 4\n");
  EXPECT_EQ(mesh_of(b).group_names, (std::vector<std::string>{"top", "default"}));
  EXPECT_EQ(*mesh_of(b).face_groups, (std::vector<uint32_t>{1, 0, 1}));
  // A group line with no faces after it leaves the faces ungrouped.
  auto [c, rc] = obj::import_obj_bytes(std::string(kQuad) + "f 1 2 3\ng top\n");
  EXPECT_FALSE(mesh_of(c).face_groups.has_value());
}

// ---- export -------------------------------------------------------------

namespace {

qvo_geom::Mesh tri(float offset) {
  // The −2.25 z and the 0.5 y check that negative and fractional coordinates are written with six
  // decimals.
  return fmt_test::triangle_mesh({{offset, 0, 0}, {1, 0.5f, 0}, {0, 1, -2.25f}}, {{0, 1, 2}});
}

}  // namespace

// The unnamed second part gets no o line. Indices continue across parts (4 5 6), −0.0 is written
// as "-0.000000", and an empty uv list is still reported as dropped, with count 0. Each part's
// loss entries come before its counts.
TEST(ObjExport, TwoPartsPlainFaces) {
  qvo_test::TempDir dir;
  auto m2 = tri(-0.0f);
  m2.uvs.emplace();
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("a", tri(0)), fmt_test::mesh_part("", m2)});
  auto r = obj::export_obj(doc, dir.file("o.obj"));
  EXPECT_EQ(
      dir.read("o.obj"),
      "o a\n"
      "v 0.000000 0.000000 0.000000\nv 1.000000 0.500000 0.000000\nv 0.000000 1.000000 -2.250000\n"
      "f 1 2 3\n"
      "v -0.000000 0.000000 0.000000\nv 1.000000 0.500000 0.000000\nv 0.000000 1.000000 -2.250000\n"
      "f 4 5 6\n");
  const auto L = EntityStatus::lossless;
  EXPECT_EQ(r.entities,
            (std::vector<EntityFidelity>{{"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}},
                                         {"uvs", 0, EntityStatus::dropped, "uvs not exported (v0)"},
                                         {"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}}}));
  EXPECT_EQ(r.source_format, "qvo");
  EXPECT_EQ(r.target_format, "obj");
}

// The first two parts have one normal per vertex and are written as v//vn pairs. The third has 1
// normal for 3 vertices, so it gets no vn lines and plain faces.
TEST(ObjExport, NormalsOnlyWhenOnePerVertex) {
  qvo_test::TempDir dir;
  auto with = tri(0);
  with.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
  auto mismatched = tri(0);
  mismatched.normals = std::vector<std::array<float, 3>>{{0, 0, 1}};
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("", with), fmt_test::mesh_part("", with),
                               fmt_test::mesh_part("", mismatched)});
  auto r = obj::export_obj(doc, dir.file("n.obj"));
  std::string text = dir.read("n.obj");
  EXPECT_NE(text.find("vn 0.000000 1.000000 0.000000\nf 1//1 2//2 3//3\n"), std::string::npos);
  EXPECT_NE(text.find("f 4//4 5//5 6//6\n"), std::string::npos);
  // The third part's faces follow its last v line directly, with no vn lines in between.
  EXPECT_NE(text.find("-2.250000\nf 7 8 9\n"), std::string::npos);
  const auto L = EntityStatus::lossless;
  EXPECT_EQ(r.entities, (std::vector<EntityFidelity>{
                            {"triangles", 1, L, {}},
                            {"vertices", 3, L, {}},
                            {"normals", 3, L, {}},
                            {"triangles", 1, L, {}},
                            {"vertices", 3, L, {}},
                            {"normals", 3, L, {}},
                            {"normals", 0, EntityStatus::dropped,
                             "normals not exported: 1 normals for 3 vertices (OBJ needs "
                             "one per vertex)"},
                            {"triangles", 1, L, {}},
                            {"vertices", 3, L, {}}}));
  // What we write we read back; the last part's vertices have no normal,
  // so the one mesh read back carries none.
  auto [back, report] = obj::import_obj(dir.file("n.obj"));
  EXPECT_EQ(mesh_of(back).faces, (Faces{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}));
  EXPECT_FALSE(mesh_of(back).normals.has_value());
  EXPECT_EQ(report.entities.back().note,
            "6 vn lines not kept: 3 vertices have no corner with a normal; the mesh holds one "
            "normal per vertex or none");
}

// A name ending in a backslash would join the next line to its own; a blank
// after it keeps the line whole and reads back to the same name.
TEST(ObjExport, NamesEndingInABackslashKeepTheNextLine) {
  qvo_test::TempDir dir;
  auto m = fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
  m.face_groups = std::vector<uint32_t>{0, 1};
  m.group_names = {"side\\", "top"};
  auto r =
      obj::export_obj(fmt_test::doc_of({fmt_test::mesh_part("bracket\\", m)}), dir.file("b.obj"));
  const std::string text = dir.read("b.obj");
  // The blank after the backslash keeps the next line from joining the o line.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "o bracket\\ \n");
  EXPECT_NE(text.find("\ng side\\ \nf 1 2 3\ng top\nf 1 3 2\n"), std::string::npos);
  EXPECT_EQ(r.entities.back(),
            (EntityFidelity{"names", 2, EntityStatus::approximate,
                            "2 object or group names written so that each stays on its line: "
                            "line breaks as blanks, a blank after a closing backslash"}));
  auto [back, report] = obj::import_obj(dir.file("b.obj"));
  EXPECT_EQ(mesh_of(back).vertices.size(), 3u);
  // The o name reads back as group 0, which no face uses, while the two g groups hold the faces;
  // each name keeps its trailing backslash without the added blank.
  EXPECT_EQ(mesh_of(back).group_names, (std::vector<std::string>{"bracket\\", "side\\", "top"}));
  EXPECT_EQ(*mesh_of(back).face_groups, (std::vector<uint32_t>{1, 2}));
  // The hand-written file of such names reads to them, and writes as it was.
  auto [fixture, fr] = obj::import_obj(qvo_test::fixture_path("fmt/name_ending_in_backslash.obj"));
  EXPECT_EQ(mesh_of(fixture).group_names, (std::vector<std::string>{"bracket\\", "side\\"}));
  EXPECT_EQ(mesh_of(fixture).faces.size(), 2u);
  obj::export_obj(fixture, dir.file("f.obj"));
  // Re-exporting the fixture writes the o line with the same protective blank.
  EXPECT_EQ(dir.read("f.obj").substr(0, 13), "o bracket\\ \nv");
}

// A placement can carry a coordinate past float32's range: it is written as
// the largest float32 of its sign, and said, never as "inf".
TEST(ObjExport, PlacedCoordinatesBeyondFloat32AreHeldAndSaid) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("p", tri(0))});
  // The x translation of 1e39 is past float32's range. The expected note counts 3 coordinates, one
  // x per vertex.
  fmt_test::place(doc, 0, "far", fmt_test::rows({{{1, 0, 0, 1e39}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  auto r = obj::export_obj(doc, dir.file("far.obj"));
  const std::string text = dir.read("far.obj");
  EXPECT_EQ(text.find("inf"), std::string::npos);
  // The largest float32, written in full with six decimals.
  EXPECT_NE(text.find("\nv 340282346638528859811704183484516925440.000000 0.000000 0.000000\n"),
            std::string::npos);
  EXPECT_EQ(r.entities.back(),
            (EntityFidelity{"coordinates", 3, EntityStatus::approximate,
                            "3 placed coordinates beyond float32's range written as the largest "
                            "float32 of their sign (3.4028234663852886e38), not as infinity"}));
}

// Placed coordinates are written from their double-precision value: a
// 10 mm cube under a survey offset keeps its eight corners apart (float32's
// step there is 0.5), and the text reads back as float32 as the placed
// values round.
TEST(ObjExport, PlacedCoordinatesAreWrittenFromDoublePrecision) {
  qvo_test::TempDir dir;
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("cube", qvo_test::cube_mesh(0.01f))});
  fmt_test::place(doc, 0, "survey",
                  fmt_test::rows({{{1, 0, 0, 512345.25}, {0, 1, 0, 120}, {0, 0, 1, -6789012.5}}}));
  auto r = obj::export_obj(doc, dir.file("far.obj"));
  const std::string text = dir.read("far.obj");
  // The object is named after the instance, "survey".
  EXPECT_EQ(text.substr(0, text.find("\nf ")),
            "o survey\n"
            "v 512345.245000 119.995000 -6789012.505000\n"
            "v 512345.255000 119.995000 -6789012.505000\n"
            "v 512345.245000 120.005000 -6789012.505000\n"
            "v 512345.255000 120.005000 -6789012.505000\n"
            "v 512345.245000 119.995000 -6789012.495000\n"
            "v 512345.255000 119.995000 -6789012.495000\n"
            "v 512345.245000 120.005000 -6789012.495000\n"
            "v 512345.255000 120.005000 -6789012.495000");
  EXPECT_EQ(r.entities, (std::vector<EntityFidelity>{{"instances", 1, EntityStatus::lossless,
                                                      "1 instances written in place"},
                                                     {"triangles", 12, EntityStatus::lossless, {}},
                                                     {"vertices", 8, EntityStatus::lossless, {}}}));
}

// No OBJ holds a number that is not finite: a vertex with such a coordinate
// is left out with every triangle that uses it, the others renumbered (their
// normals with them); normals that are not finite are left out whole.
TEST(ObjExport, VerticesAndNormalsThatAreNotFiniteAreLeftOut) {
  qvo_test::TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto m = fmt_test::triangle_mesh({{0, 0, 0}, {inf, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                   {{0, 1, 2}, {0, 2, 3}, {3, 2, 1}});
  m.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {nan, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  auto odd_normals = tri(0);
  // One infinite component drops all of part b's normals, and the note names the part.
  odd_normals.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {0, inf, 0}, {0, 0, 1}};
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("a", m), fmt_test::mesh_part("b", odd_normals)});
  auto r = obj::export_obj(doc, dir.file("n.obj"));
  EXPECT_EQ(dir.read("n.obj"),
            "o a\n"
            "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
            "v 0.000000 1.000000 0.000000\n"
            "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
            "vn 0.000000 1.000000 0.000000\n"
            "f 1//1 2//2 3//3\n"
            "o b\n"
            "v 0.000000 0.000000 0.000000\nv 1.000000 0.500000 0.000000\n"
            "v 0.000000 1.000000 -2.250000\n"
            "f 4 5 6\n");
  const auto L = EntityStatus::lossless;
  EXPECT_EQ(r.entities,
            (std::vector<EntityFidelity>{
                {"triangles", 1, L, {}},
                {"vertices", 3, L, {}},
                {"normals", 3, L, {}},
                {"normals", 3, EntityStatus::dropped,
                 "part 'b': normals not exported: some are not finite"},
                {"triangles", 1, L, {}},
                {"vertices", 3, L, {}},
                {"vertices", 1, EntityStatus::dropped,
                 "1 vertices with a coordinate that is not finite (NaN or infinity) not written"},
                {"triangles", 2, EntityStatus::dropped,
                 "2 triangles that use a vertex with a coordinate that is not finite not "
                 "written"}}));
}

// What no OBJ holds of the parts' semantics is named with its number.
TEST(ObjExport, MaterialsAndBoundaryConditionsAreNamed) {
  qvo_test::TempDir dir;
  auto a = fmt_test::mesh_part("a", tri(0));
  a.semantics.materials.resize(2);
  auto b = fmt_test::mesh_part("b", tri(0));
  b.semantics.boundary_conditions.resize(3);
  auto r = obj::export_obj(fmt_test::doc_of({a, b}), dir.file("s.obj"));
  // The last two entries give the materials and boundary conditions of all parts as separate
  // counts, 2 and 3.
  const std::vector<EntityFidelity> tail(r.entities.end() - 2, r.entities.end());
  EXPECT_EQ(tail, (std::vector<EntityFidelity>{
                      {"materials", 2, EntityStatus::dropped, "materials not supported in OBJ"},
                      {"boundary_conditions", 3, EntityStatus::dropped,
                       "boundary conditions not supported in OBJ"}}));
  EXPECT_EQ(r.overall, Fidelity::degraded);
}

TEST(ObjExport, GroupLines) {
  qvo_test::TempDir dir;
  auto m =
      fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}});
  m.face_groups = std::vector<uint32_t>{0, 0, 1};
  // Group index 1 is past the name list and is written as "default". With no names at all, groups
  // are written as group_<index>, one g line per run of faces.
  m.group_names = {"a"};  // index 1 has no name
  auto unnamed = m;
  unnamed.group_names.clear();
  obj::export_obj(fmt_test::doc_of({fmt_test::mesh_part("", m)}), dir.file("g.obj"));
  obj::export_obj(fmt_test::doc_of({fmt_test::mesh_part("", unnamed)}), dir.file("u.obj"));
  const std::string v =
      "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\n";
  EXPECT_EQ(dir.read("g.obj"), v + "g a\nf 1 2 3\ng a\nf 1 3 2\ng default\nf 2 3 1\n");
  EXPECT_EQ(dir.read("u.obj"), v + "g group_0\nf 1 2 3\nf 1 3 2\ng group_1\nf 2 3 1\n");
}

TEST(ObjExport, LineBreaksInNamesStayOnTheirLine) {
  qvo_test::TempDir dir;
  auto m = tri(0);
  m.face_groups = std::vector<uint32_t>{0};
  m.group_names = {"top\r\nv 7 7 7"};
  // Each CR or LF becomes a blank: "p\nv 9 9 9\n" becomes "p v 9 9 9 " and "top\r\nv 7 7 7"
  // becomes "top  v 7 7 7". No name line can start a v line, so the file still has 3 vertices.
  obj::export_obj(fmt_test::doc_of({fmt_test::mesh_part("p\nv 9 9 9\n", m)}), dir.file("b.obj"));
  std::string text = dir.read("b.obj");
  EXPECT_EQ(text.substr(0, text.find("\nv ") + 1), "o p v 9 9 9 \n");
  EXPECT_NE(text.find("\ng top  v 7 7 7\nf 1 2 3\n"), std::string::npos);
  auto [back, report] = obj::import_obj(dir.file("b.obj"));
  EXPECT_EQ(mesh_of(back).vertices.size(), 3u);
  // On import, blank runs collapse and the trailing blank is gone.
  EXPECT_EQ(mesh_of(back).group_names, (std::vector<std::string>{"p v 9 9 9", "top v 7 7 7"}));
}

TEST(ObjExport, RefusalsCreateNoFile) {
  qvo_test::TempDir dir;
  auto short_groups = tri(0);
  // An empty group list for a mesh with one face.
  short_groups.face_groups = std::vector<uint32_t>{};
  auto bad_index = tri(0);
  // Face index 7 points past the mesh's 3 vertices.
  bad_index.faces[0][2] = 7;
  struct Case {
    qvo_core::Document doc;
    std::string error;
  };
  // Each case is refused as Unsupported: a brep part, a face index out of range, and a group list
  // whose length differs from the face count.
  const Case cases[] = {
      {fmt_test::doc_of({fmt_test::mesh_part("m", tri(0)), fmt_test::brep_part("b")}),
       "Unsupported: BRep geometry not supported for mesh format export"},
      {fmt_test::doc_of({fmt_test::mesh_part("m", bad_index)}),
       "Unsupported: face index 7 out of range for part 'm' with 3 vertices"},
      {fmt_test::doc_of({fmt_test::mesh_part("g", short_groups)}),
       "Unsupported: face groups of part 'g' hold 0 entries for 1 faces"},
  };
  std::string keep = dir.write("keep.obj", "precious");
  for (const auto& c : cases) {
    try {
      obj::export_obj(c.doc, keep);
      ADD_FAILURE();
    } catch (const FmtError& e) {
      EXPECT_EQ(e.kind(), FmtError::Kind::Unsupported);
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // The existing file is untouched and no other file appears, so every refusal happens before
  // anything is written.
  EXPECT_EQ(dir.read("keep.obj"), "precious");
  EXPECT_EQ(dir.entry_count(), 1u);
}

TEST(ObjExport, VerticesThatSixDecimalsCannotCarryAreApproximate) {
  qvo_test::TempDir dir;
  struct Case {
    float value;
    std::string note;  // empty: lossless
  };
  // 1e-7 is written as "0.000000", so the error is the whole float value. 0.1234567 becomes
  // "0.123457", which reads back about 2.98e-7 away.
  const Case cases[] = {
      {0.1f, ""},  // "0.100000" reads back to the same float
      {-0.0f, ""},
      {1234.5f, ""},
      {0.0000001f,
       "1 coordinates do not read back exactly from their six decimals; largest error "
       "1.0000000116860974e-07"},
      {0.1234567f,
       "1 coordinates do not read back exactly from their six decimals; largest error "
       "2.980232238769531e-07"},  // numpy: |float32("0.123457") - float32(0.1234567)|
  };
  for (const auto& c : cases) {
    auto m = fmt_test::triangle_mesh({{c.value, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto r = obj::export_obj(fmt_test::doc_of({fmt_test::mesh_part("", m)}), dir.file("v.obj"));
    // Entry 1 is the vertex entry for a plain single-part export, after triangles.
    const auto& vertices = r.entities.at(1);
    ASSERT_EQ(vertices.entity, "vertices");
    EXPECT_EQ(vertices.status, c.note.empty() ? EntityStatus::lossless : EntityStatus::approximate)
        << c.value;
    EXPECT_EQ(vertices.note.value_or(""), c.note) << c.value;
  }
}

// One object per instance, named by the instance (else by its part, else by
// its place in the assembly), with its vertices moved, its normals turned by
// the inverse transpose (unit normals stay unit) and, where the placement
// mirrors, its corners reversed; what a part loses is said once.
TEST(ObjExport, InstancesAreWrittenInPlace) {
  qvo_test::TempDir dir;
  auto p = fmt_test::triangle_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  p.normals = std::vector<std::array<float, 3>>{{0, 0, 1}, {0.6f, 0.8f, 0}, {0, 0, -1}};
  p.uvs.emplace();
  auto doc = fmt_test::doc_of({fmt_test::mesh_part("p", p), fmt_test::mesh_part("", tri(0)),
                               fmt_test::mesh_part("loose", tri(0))});
  // The x scale of 2 with an x translation of 1 moves (0,0,0), (1,0,0) and (0,1,0) to (1,0,0),
  // (3,0,0) and (1,1,0). The inverse transpose, diag(0.5, 1, 1), turns normal (0.6, 0.8, 0) into
  // (0.3, 0.8, 0), which divided by its length √0.73 ≈ 0.8544 gives (0.351123, 0.936329).
  fmt_test::place(doc, 0, "stretched",
                  fmt_test::rows({{{2, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  // This placement mirrors x and has an empty name, so the object takes the part's name "p" and
  // its face is written reversed as 6 5 4. The mirrored normal (−0.6, 0.8, 0) is exact, so that
  // object's normals stay lossless.
  fmt_test::place(doc, 0, "", fmt_test::rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  // Neither this instance nor its part has a name, so the object is named by its place in the
  // assembly: "instance_2".
  fmt_test::place(doc, 1, "", qvo_geom::Transform::identity());
  // Part "loose" has no instance and is written as itself after the placed objects.
  auto r = obj::export_obj(doc, dir.file("i.obj"));
  const std::string t = "v 1.000000 0.500000 0.000000\nv 0.000000 1.000000 -2.250000\n";
  EXPECT_EQ(dir.read("i.obj"),
            "o stretched\n"
            "v 1.000000 0.000000 0.000000\nv 3.000000 0.000000 0.000000\n"
            "v 1.000000 1.000000 0.000000\n"
            "vn 0.000000 0.000000 1.000000\nvn 0.351123 0.936329 0.000000\n"
            "vn 0.000000 0.000000 -1.000000\n"
            "f 1//1 2//2 3//3\n"
            "o p\n"
            "v 0.000000 0.000000 0.000000\nv -1.000000 0.000000 0.000000\n"
            "v 0.000000 1.000000 0.000000\n"
            "vn -0.000000 0.000000 1.000000\nvn -0.600000 0.800000 0.000000\n"
            "vn 0.000000 0.000000 -1.000000\n"
            "f 6//6 5//5 4//4\n"
            "o instance_2\nv 0.000000 0.000000 0.000000\n" +
                t + "f 7 8 9\n" + "o loose\nv 0.000000 0.000000 0.000000\n" + t + "f 10 11 12\n");
  const auto L = EntityStatus::lossless;
  // The dropped uvs of part p are reported once, although p is placed twice.
  EXPECT_EQ(r.entities,
            (std::vector<EntityFidelity>{{"instances", 3, L, "3 instances written in place"},
                                         {"uvs", 0, EntityStatus::dropped, "uvs not exported (v0)"},
                                         {"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}},
                                         // 0.351123 and 0.936329 are not the
                                         // turned normal's floats.
                                         {"normals", 3, EntityStatus::approximate,
                                          "2 normal components do not read back exactly from "
                                          "their six decimals; largest error "
                                          "4.470348358154297e-07"},
                                         {"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}},
                                         {"normals", 3, L, {}},
                                         {"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}},
                                         {"triangles", 1, L, {}},
                                         {"vertices", 3, L, {}}}));
  // Read back: four objects, twelve vertices, the mirrored face reversed.
  auto [back, report] = obj::import_obj(dir.file("i.obj"));
  EXPECT_EQ(mesh_of(back).group_names,
            (std::vector<std::string>{"stretched", "p", "instance_2", "loose"}));
  EXPECT_EQ(mesh_of(back).faces, (Faces{{0, 1, 2}, {5, 4, 3}, {6, 7, 8}, {9, 10, 11}}));
}

TEST(ObjImport, ByteOrderMarkAndCarriageReturnLineEnds) {
  const std::string plain = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  std::string cr = plain;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  // A leading byte order mark is skipped, and lone CR line ends separate lines just as LF does,
  // alone or together with the mark.
  for (const std::string& text : {"\xEF\xBB\xBF" + plain, cr, "\xEF\xBB\xBF" + cr}) {
    auto [doc, report] = obj::import_obj_bytes(text);
    EXPECT_EQ(mesh_of(doc).vertices.size(), 3u);
    EXPECT_EQ(mesh_of(doc).faces, (Faces{{0, 1, 2}}));
  }
}
