/*
 * Pins the writer's exact output for each record. This covers key order, which empty or absent
 * members are left out and which are written as [] or null, how numbers are spelled, enumeration
 * strings, map order and both layouts. Each test builds a value, writes it through the text helper
 * or document_to_json, and compares the whole string or a telling prefix, suffix or substring.
 * Whole doubles gain ".0", floats print their shortest text, and NaN becomes null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/write.hpp"

using namespace qvo_core;
using qvo_json::JsonLayout;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes any value that has a write_json overload into a fresh string, compact unless a layout is
// given. Single records can therefore be checked without building a whole document.
template <class T>
std::string text(const T& v, JsonLayout layout = JsonLayout::compact) {
  std::string out;
  qvo_json::JsonWriter w(out, layout);
  write_json(w, v);
  return out;
}

Mesh triangle() {
  Mesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.faces = {{0, 1, 2}};
  return m;
}

// Fixes the uuid and a 64-character hash so the whole document text can be spelled out literally.
// Everything else stays empty.
Document empty_document() {
  Document d;
  d.schema_version = "0.2";
  d.provenance.uuid = "00000000-0000-4000-8000-000000000000";
  d.provenance.content_hash = std::string(64, '0');
  return d;
}

TEST(WriteGeometry, MeshKeysAndOmissions) {
  Mesh m = triangle();
  // Wrapping the mesh in a GeometryPayload nests it under a "mesh" key. Whole floats gain ".0",
  // and the absent optional lists and the empty group_names leave no key.
  EXPECT_EQ(
      text(GeometryPayload{m}),
      R"({"mesh":{"vertices":[[0.0,0.0,0.0],[1.0,0.0,0.0],[0.0,1.0,0.0]],"faces":[[0,1,2]]}})");

  Mesh empty;
  EXPECT_EQ(text(empty), R"({"vertices":[],"faces":[]})");
  // The indented form puts each key on its own line two blanks in, with a blank after the colon,
  // while an empty list stays as [].
  EXPECT_EQ(text(empty, JsonLayout::indented), "{\n  \"vertices\": [],\n  \"faces\": []\n}");

  Mesh full;
  full.vertices = {{std::numeric_limits<float>::quiet_NaN(), 0.1f, -2.0f}};
  full.faces = {{4294967295u, 0, 7}};
  // An emplaced but empty normals list counts as present and writes "normals":[], unlike an absent
  // one.
  full.normals.emplace();
  full.uvs = std::vector<std::array<float, 2>>{{0.5f, 1.0f / 3.0f}};
  full.face_groups = std::vector<uint32_t>{3};
  // NaN becomes null and the largest uint32 index stays an integer. 1.0f/3.0f prints as
  // 0.33333334, its shortest float text, rather than the longer digits of the same value read as a
  // double.
  EXPECT_EQ(text(full), R"({"vertices":[[null,0.1,-2.0]],"faces":[[4294967295,0,7]],"normals":[],)"
                        R"("uvs":[[0.5,0.33333334]],"face_groups":[3]})");
  full.group_names = {"inlet", "wall"};
  // group_names, once non-empty, is written last, after face_groups.
  EXPECT_TRUE(text(full).ends_with(R"("face_groups":[3],"group_names":["inlet","wall"]})"));
}

TEST(WriteGeometry, TransformIsFourRows) {
  EXPECT_EQ(text(Transform::identity()),
            "[[1.0,0.0,0.0,0.0],[0.0,1.0,0.0,0.0],[0.0,0.0,1.0,0.0],[0.0,0.0,0.0,1.0]]");
  Instance inst{"p", "i", Transform::identity()};
  inst.transform.m[0][3] = 2.5;
  const std::string ind = text(inst, JsonLayout::indented);
  // Rows two blanks deeper than the key, numbers four blanks deeper.
  EXPECT_NE(ind.find("\n  \"transform\": [\n    [\n      1.0,\n      0.0,\n      0.0,\n      2.5\n"
                     "    ],\n    [\n"),
            std::string::npos)
      << ind;
  // Rows are written in order with the translation in the fourth column, which is why 2.5 closes
  // the first row.
  EXPECT_TRUE(ind.ends_with("      1.0\n    ]\n  ]\n}"));
}

TEST(WriteGeometry, BrepRecordsAndOrderedMaps) {
  BRep b;
  // An empty BRep writes its three lists but no surface_params or curve_params key.
  EXPECT_EQ(text(b), R"({"vertices":[],"edges":[],"faces":[]})");
  b.vertices = {{"v1", {1, 2, 3}}};
  b.edges = {{"e1", CurveType::nurbs, {"v1", "v2"}}};
  b.faces = {{"f1", SurfaceType::Extrusion, {}}};
  // Inserted out of order: written by byte order of the ids.
  b.curve_params["e2"] = CurveParams{CurveParams::Line{{0, 0, 0}, {1, 0, 0}}};
  b.curve_params["e10"] = CurveParams{CurveParams::NurbsCurve{2, {{0, 0, 0}}, {0, 1}, {}}};
  b.curve_params["E9"] = CurveParams{CurveParams::Circle{{0, 0, 0}, {0, 0, 1}, 2}};
  b.surface_params["f1"] = SurfaceParams{SurfaceParams::Sphere{{0, 0, 0}, 1}};
  // Byte order puts "E9" first because 'E' is below 'e', and "e10" before "e2" because '1' is
  // below '2'. A NurbsCurve built with {} weights has them absent, and absent weights are written
  // as "weights":null rather than omitted. Extrusion is spelled in lowercase.
  EXPECT_EQ(
      text(b),
      R"({"vertices":[{"id":"v1","point":[1.0,2.0,3.0]}],)"
      R"("edges":[{"id":"e1","curve":"nurbs","vertices":["v1","v2"]}],)"
      R"("faces":[{"id":"f1","surface":"extrusion","edges":[]}],)"
      R"("surface_params":{"f1":{"kind":"sphere","center":[0.0,0.0,0.0],"radius":1.0}},)"
      R"("curve_params":{"E9":{"kind":"circle","center":[0.0,0.0,0.0],"axis":[0.0,0.0,1.0],)"
      R"("radius":2.0},"e10":{"kind":"nurbs_curve","degree":2,"control_points":[[0.0,0.0,0.0]],)"
      R"("knots":[0.0,1.0],"weights":null},"e2":{"kind":"line","point":[0.0,0.0,0.0],)"
      R"("direction":[1.0,0.0,0.0]}}})");
  EXPECT_EQ(text(GeometryPayload{BRep{}}), R"({"brep":{"vertices":[],"edges":[],"faces":[]}})");
  // A face with no edges still writes its edges key, as [].
  BrepFace no_edges{"f", SurfaceType::Plane, {}};
  EXPECT_EQ(text(no_edges, JsonLayout::indented),
            "{\n  \"id\": \"f\",\n  \"surface\": \"plane\",\n  \"edges\": []\n}");
}

// Pairs a curve with its expected text for the table below.
struct CurveCase {
  CurveParams curve;
  const char* text;
};

TEST(WriteGeometry, ParameterRecordsOfEveryKind) {
  // Each parameter record opens with its "kind". NURBS control points may be ragged, here one row
  // with one point and one empty row. Absent weights write null, while present but empty weights
  // write [], as the curve table shows.
  const std::pair<SurfaceParams, const char*> surfaces[] = {
      {{SurfaceParams::Plane{{0, 0, 1}, {0, 0, -1}}},
       R"({"kind":"plane","origin":[0.0,0.0,1.0],"normal":[0.0,0.0,-1.0]})"},
      {{SurfaceParams::Cylinder{{0, 0, 0}, {0, 0, 1}, 5}},
       R"({"kind":"cylinder","origin":[0.0,0.0,0.0],"axis":[0.0,0.0,1.0],"radius":5.0})"},
      {{SurfaceParams::Cone{{0, 0, 0}, {0, 0, 1}, 5, 0.5}},
       R"({"kind":"cone","origin":[0.0,0.0,0.0],"axis":[0.0,0.0,1.0],"radius":5.0,)"
       R"("half_angle":0.5})"},
      {{SurfaceParams::Torus{{0, 0, 0}, {0, 0, 1}, 3, 1}},
       R"({"kind":"torus","center":[0.0,0.0,0.0],"axis":[0.0,0.0,1.0],"major_radius":3.0,)"
       R"("minor_radius":1.0})"},
      {{SurfaceParams::NurbsSurface{1, 2, {{{0, 0, 0}}, {}}, {0, 1}, {0.5}, std::nullopt}},
       R"({"kind":"nurbs_surface","degree_u":1,"degree_v":2,"control_points":[[[0.0,0.0,0.0]],[]],)"
       R"("knots_u":[0.0,1.0],"knots_v":[0.5],"weights":null})"},
      {{SurfaceParams::NurbsSurface{0, 0, {}, {}, {}, std::vector<std::vector<double>>{{1, 2}}}},
       R"({"kind":"nurbs_surface","degree_u":0,"degree_v":0,"control_points":[],"knots_u":[],)"
       R"("knots_v":[],"weights":[[1.0,2.0]]})"},
  };
  for (const auto& [p, expected] : surfaces) EXPECT_EQ(text(p), expected);

  const CurveCase curves[] = {
      {{CurveParams::Ellipse{{0, 0, 0}, {0, 0, 1}, 2, 1}},
       R"({"kind":"ellipse","center":[0.0,0.0,0.0],"axis":[0.0,0.0,1.0],"semi_major":2.0,)"
       R"("semi_minor":1.0})"},
      {{CurveParams::NurbsCurve{3, {}, {}, std::vector<double>{}}},
       R"({"kind":"nurbs_curve","degree":3,"control_points":[],"knots":[],"weights":[]})"},
  };
  for (const auto& c : curves) EXPECT_EQ(text(c.curve), c.text);
}

TEST(WriteDocument, EmptyDocumentIndented) {
  // The empty parts list is still written as [] and the empty assembly as {}. Provenance writes
  // only its uuid and hash, and the indented form nests them two blanks deeper.
  EXPECT_EQ(document_to_json(empty_document(), JsonLayout::indented),
            "{\n"
            "  \"schema_version\": \"0.2\",\n"
            "  \"parts\": [],\n"
            "  \"assembly\": {},\n"
            "  \"provenance\": {\n"
            "    \"uuid\": \"00000000-0000-4000-8000-000000000000\",\n"
            "    \"content_hash\": "
            "\"0000000000000000000000000000000000000000000000000000000000000000\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(document_to_json(empty_document(), JsonLayout::compact),
            R"({"schema_version":"0.2","parts":[],"assembly":{},"provenance":{"uuid":)"
            R"("00000000-0000-4000-8000-000000000000","content_hash":")" +
                std::string(64, '0') + R"("}})");
}

TEST(WriteDocument, PartKeysAndDefaultSemantics) {
  // Default semantics write only the coordinate system, so the empty material and condition lists
  // leave no key. bounding_box, once set, is the part's last key.
  Part p{"id1", "bracket", GeometryPayload{triangle()}, Semantics::defaults(), std::nullopt};
  const std::string semantics =
      R"({"coordinate_system":{"origin":[0.0,0.0,0.0],"x_axis":[1.0,0.0,0.0],)"
      R"("z_axis":[0.0,0.0,1.0],"length_unit":"mm"}})";
  EXPECT_EQ(text(p.semantics), semantics);
  const std::string geometry = text(p.geometry);
  EXPECT_EQ(text(p), R"({"id":"id1","name":"bracket","geometry":)" + geometry + R"(,"semantics":)" +
                         semantics + "}");
  p.bounding_box = BoundingBox{{0, 0, 0}, {1, 1, 0}};
  EXPECT_TRUE(text(p).ends_with(R"(,"bounding_box":{"min":[0.0,0.0,0.0],"max":[1.0,1.0,0.0]}})"));
}

TEST(WriteDocument, SemanticsRecords) {
  Material m;
  m.name = "steel";
  // A material with only a name writes just that key, and each unset optional member is omitted.
  EXPECT_EQ(text(m), R"({"name":"steel"})");
  m.density = Quantity{7850, Unit::kg_m3};
  m.elastic_modulus = Quantity{210, Unit::GPa};
  m.poisson_ratio = 0.3;
  m.yield_strength = Quantity{250, Unit::MPa};
  m.thermal_conductivity = Quantity{50, Unit::W_mK};
  EXPECT_EQ(text(m), R"({"name":"steel","density":{"value":7850.0,"unit":"kg/m3"},)"
                     R"("elastic_modulus":{"value":210.0,"unit":"GPa"},"poisson_ratio":0.3,)"
                     R"("yield_strength":{"value":250.0,"unit":"MPa"},)"
                     R"("thermal_conductivity":{"value":50.0,"unit":"W/m.K"}})");
  Material nan_ratio;
  nan_ratio.name = "x";
  // A ratio that is present but NaN is written as null, which differs from the absent ratio above
  // that writes no key.
  nan_ratio.poisson_ratio = kNaN;
  EXPECT_EQ(text(nan_ratio), R"({"name":"x","poisson_ratio":null})");
  // A Quantity's value is not optional, so NaN there is written as null too. Unit::one is spelled
  // "1".
  EXPECT_EQ(text(Quantity{kNaN, Unit::one}), R"({"value":null,"unit":"1"})");

  BoundaryCondition bc{"inlet", BcType::fixed_displacement, {0, Unit::mm}, std::nullopt};
  EXPECT_EQ(
      text(bc),
      R"({"face_group":"inlet","type":"fixed_displacement","value":{"value":0.0,"unit":"mm"}})");
  bc.direction = Point3{0, -1, 0};
  // direction, when set, is appended as the last key.
  EXPECT_TRUE(text(bc).ends_with(R"(,"direction":[0.0,-1.0,0.0]})"));

  Semantics s;
  s.boundary_conditions = {bc};
  s.tolerances = Tolerances{{0.01, Unit::mm}, {0.5, Unit::deg}};
  s.coordinate_system.length_unit = Unit::inch;
  const std::string t = text(s);
  // Empty materials leave no key, so boundary conditions open the record. Tolerances come next,
  // linear before angular, and the coordinate system comes last.
  EXPECT_TRUE(t.starts_with(R"({"boundary_conditions":[{)")) << t;
  EXPECT_NE(t.find(R"(,"tolerances":{"linear":{"value":0.01,"unit":"mm"},)"
                   R"("angular":{"value":0.5,"unit":"deg"}},"coordinate_system":)"),
            std::string::npos);
  EXPECT_TRUE(t.ends_with(R"("length_unit":"inch"}})"));
}

TEST(WriteDocument, EnumerationStrings) {
  const Unit units[] = {Unit::mm,    Unit::cm, Unit::m,    Unit::inch, Unit::deg,
                        Unit::rad,   Unit::kg, Unit::Pa,   Unit::MPa,  Unit::GPa,
                        Unit::kg_m3, Unit::K,  Unit::W_mK, Unit::one};
  std::string all;
  for (Unit u : units) all += text(u);
  EXPECT_EQ(all, R"("mm""cm""m""inch""deg""rad""kg""Pa""MPa""GPa""kg/m3""K""W/m.K""1")");
  EXPECT_EQ(text(BcType::pressure) + text(BcType::heat_flux) + text(BcType::convection),
            R"("pressure""heat_flux""convection")");
  EXPECT_EQ(text(MateType::fixed) + text(MateType::revolute) + text(MateType::prismatic),
            R"("fixed""revolute""prismatic")");
  EXPECT_EQ(text(Fidelity::lossless) + text(Fidelity::approximate) + text(Fidelity::degraded),
            R"("lossless""approximate""degraded")");
  EXPECT_EQ(text(EntityStatus::dropped), R"("dropped")");
  std::string curves;
  for (auto c :
       {CurveType::line, CurveType::circle, CurveType::ellipse, CurveType::nurbs, CurveType::other})
    curves += text(c);
  EXPECT_EQ(curves, R"("line""circle""ellipse""nurbs""other")");
  std::string surfaces;
  // The loop relies on SurfaceType values running without gaps from 0 up to Other.
  for (int i = 0; i <= static_cast<int>(SurfaceType::Other); ++i)
    surfaces += text(static_cast<SurfaceType>(i));
  EXPECT_EQ(surfaces, R"("plane""cylinder""cone""sphere""torus""extrusion""nurbs""other")");
}

TEST(WriteDocument, AssemblyAndProvenance) {
  Assembly a;
  EXPECT_EQ(text(a), "{}");
  // An empty assembly has no keys, and even in the indented layout the empty object stays on one
  // line.
  EXPECT_EQ(text(a, JsonLayout::indented), "{}");
  Mate mate{MateType::revolute, {"a", "b"}, std::nullopt, std::nullopt};
  a.mates = {mate};
  // A mate with no axis and no limits omits both keys.
  EXPECT_EQ(text(a), R"({"mates":[{"type":"revolute","parts":["a","b"]}]})");
  mate.axis = Point3{0, 0, 1};
  mate.limits = std::array<double, 2>{-1.5, 1.5};
  EXPECT_EQ(text(mate),
            R"({"type":"revolute","parts":["a","b"],"axis":[0.0,0.0,1.0],"limits":[-1.5,1.5]})");

  Provenance p{"u", "h", {}, std::nullopt, Fidelity::approximate};
  // Empty parent_hashes and an absent tool_of_origin are omitted, while conversion_fidelity is
  // still written in its place after them.
  EXPECT_EQ(text(p), R"({"uuid":"u","content_hash":"h","conversion_fidelity":"approximate"})");
  p.parent_hashes = {"p1"};
  p.tool_of_origin = ToolOfOrigin{"qvo-stl", "0.1.0", "2026-01-01T00:00:00Z"};
  EXPECT_EQ(text(p),
            R"({"uuid":"u","content_hash":"h","parent_hashes":["p1"],"tool_of_origin":)"
            R"({"name":"qvo-stl","version":"0.1.0","timestamp_iso":"2026-01-01T00:00:00Z"},)"
            R"("conversion_fidelity":"approximate"})");
}

TEST(WriteDocument, EntryInsideCallersObject) {
  std::string out;
  qvo_json::JsonWriter w(out, JsonLayout::compact);
  w.open_object();
  // write_entry adds a key and its value to an object the caller opened. A whole document written
  // this way is byte-equal to document_to_json's compact text.
  write_entry(w, "version", uint64_t{3});
  write_entry(w, "overall", Fidelity::degraded);
  write_entry(w, "document", empty_document());
  w.close_object();
  EXPECT_EQ(out, R"({"version":3,"overall":"degraded","document":)" +
                     document_to_json(empty_document(), JsonLayout::compact) + "}");
}

// Indented and compact differ only in whitespace outside strings.
TEST(WriteDocument, LayoutsDifferOnlyInWhitespace) {
  Document d = empty_document();
  // The id holds a blank and the name holds a quote and a newline, so stripping must keep what is
  // inside strings. BoundingBox{} makes the optional key appear as well.
  Part p{"i d", "name: \"x\"\n", GeometryPayload{triangle()}, Semantics::defaults(), BoundingBox{}};
  p.semantics.materials.resize(1);
  p.semantics.materials[0].density = Quantity{1, Unit::kg};
  d.parts = {p, p};
  d.assembly.instances = {Instance{"i d", "one", Transform::identity()}};
  const std::string compact = document_to_json(d, JsonLayout::compact);
  const std::string indented = document_to_json(d, JsonLayout::indented);
  std::string stripped;
  bool in_string = false;
  // Copies the indented text, dropping blanks and newlines outside strings. Inside a string, a
  // backslash copies the escaped character too, so the escaped quote in the name does not end the
  // string.
  for (std::size_t i = 0; i < indented.size(); ++i) {
    const char c = indented[i];
    if (in_string && c == '\\') {
      stripped += c;
      stripped += indented[++i];
      continue;
    }
    // A quote flips the state before the check, and because it is neither a blank nor a newline it
    // is kept whether it opens or closes a string.
    if (c == '"') in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) stripped += c;
  }
  EXPECT_EQ(stripped, compact);
  // The newline in the name must be written escaped, so compact output contains no raw newline at
  // all.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
}

}  // namespace
