/*
 * Builds small STEP data sections from string helpers and imports each with import_data, which
 * skips the fallback reader. The tests then check part names, B-rep contents, length units,
 * instance transforms and fidelity report entries. The helpers write entities at fixed offsets
 * from a caller's base number, so a test joins several helper texts by choosing bases that do not
 * overlap. Some tests append a second definition of an id the helpers already wrote, to swap one
 * entity out. Several helpers refer to ids that no helper writes, such as #9999 for every edge
 * curve and #9998 for every face surface; a test adds those only when it needs them.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "step/bridge_fallback.hpp"
#include "step/solids.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using qvo_core::Document;
using qvo_core::Part;
using qvo_geom::Transform;
using step_test::import_data;

// The text form of an entity reference; for example, id(107) gives "#107".
std::string id(int n) {
  return "#" + std::to_string(n);
}

// One closed shell of one planar face bounded by one edge on one vertex,
// numbered from `base`; the solid is base+9. `name` goes in quotes.
std::string solid(int base, const std::string& name, const char* shell = "CLOSED_SHELL") {
  // Offsets from `base`: for solid(100) the point is #100, vertex #101, edge #102, oriented edge
  // #103, loop #104, bound #105, face #106, shell #108 and solid #109, with #107 left unwritten.
  auto n = [&](int k) { return id(base + k); };
  // The point's z coordinate is `base` itself, so solid(100) puts its only vertex at z = 100; the
  // unit tests depend on that value. The edge starts and ends on the same vertex. Its curve #9999
  // is never written, and the face's surface #9998 is written only by tests that add it.
  return n(0) + "=CARTESIAN_POINT('',(0.,0.," + std::to_string(base) + ".));" + n(1) +
         "=VERTEX_POINT('',#" + std::to_string(base) + ");" + n(2) + "=EDGE_CURVE(''," + n(1) +
         "," + n(1) + ",#9999,.T.);" + n(3) + "=ORIENTED_EDGE('',*,*," + n(2) + ",.T.);" + n(4) +
         "=EDGE_LOOP('',(" + n(3) + "));" + n(5) + "=FACE_OUTER_BOUND('',#" +
         std::to_string(base + 4) + ",.T.);" + n(6) + "=ADVANCED_FACE('',(" + n(5) +
         "),#9998,.T.);" + n(8) + "=" + shell + "('',(" + n(6) + "));" + n(9) +
         "=MANIFOLD_SOLID_BREP('" + name + "'," + n(8) + ");";
}

// PRODUCT base, formation base+1, definition base+2.
std::string product(int base, const std::string& name) {
  // The product's id and name fields both get `name`. Occurrences and shape_of refer to the
  // definition at base+2, so product(10, ...) is referenced as #12.
  return id(base) + "=PRODUCT('" + name + "','" + name + "','',());" + id(base + 1) +
         "=PRODUCT_DEFINITION_FORMATION('',''," + id(base) + ");" + id(base + 2) +
         "=PRODUCT_DEFINITION('design',''," + id(base + 1) + ",$);";
}

// The occurrence's own number goes, as text, into its first field, and `name` into the second. The
// nested-assembly test expects an occurrence with an empty name to be named by that first field
// ("71").
std::string occurrence(int at, const std::string& name, int parent_pd, int child_pd) {
  return id(at) + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(at) + "','" + name +
         "',''," + id(parent_pd) + "," + id(child_pd) + ",$);";
}

// The child definition's shape: PDS base, SDR base+1, representation base+2
// holding `items`.
std::string shape_of(int base, int definition, const std::string& items,
                     const char* rep = "ADVANCED_BREP_SHAPE_REPRESENTATION",
                     const std::string& context = "$") {
  // The shape chain goes from the definition through the PRODUCT_DEFINITION_SHAPE at `base` and
  // the SHAPE_DEFINITION_REPRESENTATION at base+1 to the representation at base+2. `items` is
  // pasted in unchanged, so it may name ids that are not in the text. With the default "$"
  // context, no unit is assigned.
  return id(base) + "=PRODUCT_DEFINITION_SHAPE('',''," + id(definition) + ");" + id(base + 1) +
         "=SHAPE_DEFINITION_REPRESENTATION(" + id(base) + "," + id(base + 2) + ");" + id(base + 2) +
         "=" + rep + "('',(" + items + ")," + context + ");";
}

// A representation context at `at` assigning the length unit written as
// `unit` (at+1) and a plane angle unit (at+2).
std::string unit_context(int at, const std::string& unit) {
  // The unit list names the plane angle unit (at+2) before the length unit (at+1). The importer
  // therefore has to find the length unit among the assigned units, not take the first one.
  return id(at) + "=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" +
         id(at + 2) + "," + id(at + 1) + "))REPRESENTATION_CONTEXT('',''));" + id(at + 1) + "=" +
         unit + ";" + id(at + 2) + "=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));";
}

// A complex SI length unit; the prefix "$" gives plain metres, and ".MILLI." gives millimetres.
std::string si_metre(const std::string& prefix) {
  return "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(" + prefix + ",.METRE.))";
}

// Writes the conversion factor at the fixed id #590 and the millimetre it is measured in at #592,
// so a data text can hold only one converted unit. The dimensional exponents #591 are never
// written.
std::string converted(const std::string& name, const std::string& factor) {
  return "(CONVERSION_BASED_UNIT('" + name +
         "',#590)LENGTH_UNIT()NAMED_UNIT(#591));#590=" + factor + ";#592=" + si_metre(".MILLI.");
}

// A placement at `loc` with axis and reference direction texts ("$" or a
// coordinate list), numbered base..base+3.
std::string placement(int base, const std::string& loc, const std::string& axis,
                      const std::string& ref) {
  // Gives "$" for an omitted direction, and otherwise the id of the DIRECTION written at base+k.
  auto dir = [&](int k, const std::string& v) {
    return v == "$" ? std::string("$") : (id(base + k));
  };
  std::string out = id(base) + "=CARTESIAN_POINT('',(" + loc + "));";
  // A DIRECTION is written only for a given axis or reference. The placement itself always lands
  // at base+3, so placement(300, ...) is referenced as #303.
  if (axis != "$") out += id(base + 1) + "=DIRECTION('',(" + axis + "));";
  if (ref != "$") out += id(base + 2) + "=DIRECTION('',(" + ref + "));";
  return out + id(base + 3) + "=AXIS2_PLACEMENT_3D(''," + id(base) + "," + dir(1, axis) + "," +
         dir(2, ref) + ");";
}

// Placement as writers put it, numbered base..base+2, moving by the
// transformation from placement p1 to placement p2.
std::string placed_occurrence(int base, int occurrence_id, int p1, int p2) {
  // The relationship links #9000 and #9001, which no helper writes. The
  // ITEM_DEFINED_TRANSFORMATION carries the move from p1 to p2, and the
  // CONTEXT_DEPENDENT_SHAPE_REPRESENTATION at base+3 ties it to the occurrence through a
  // 'Placement' shape.
  return id(base) +
         "=(REPRESENTATION_RELATIONSHIP('','',#9000,#9001)"
         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
         id(base + 1) + ")SHAPE_REPRESENTATION_RELATIONSHIP());" + id(base + 1) +
         "=ITEM_DEFINED_TRANSFORMATION('',''," + id(p1) + "," + id(p2) + ");" + id(base + 2) +
         "=PRODUCT_DEFINITION_SHAPE('Placement',''," + id(occurrence_id) + ");" + id(base + 3) +
         "=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + id(base) + "," + id(base + 2) + ");";
}

// Part names in the document's own order, for comparing whole lists.
std::vector<std::string> part_names(const Document& doc) {
  std::vector<std::string> out;
  for (const auto& p : doc.parts) out.push_back(p.name);
  return out;
}

// With no solid, the importer makes one part. It takes the part name from FILE_NAME, with the
// doubled quote read as one. If that name is empty, it uses the path's stem with only the last
// extension removed ("archive.tar"). It uses "unknown" when the stem is not valid text or the path
// is empty. Line breaks are removed, so a name made only of line breaks counts as empty.
TEST(StepImport, AFileWithoutSolidsIsOnePartNamedByFileNameOrStem) {
  const std::string data = "#1=CARTESIAN_POINT('',(1.,2.,3.));#2=VERTEX_POINT('',#1);";
  struct Case {
    const char* file_name;
    const char* path;
    const char* part;
  } cases[] = {
      {"bracket v2", "x/y.step", "bracket v2"},
      {"it''s", "x/y.step", "it's"},
      {"", "dir/bracket.stp", "bracket"},
      {"", "dir/archive.tar.stp", "archive.tar"},
      {"", "dir/\xFF.stp", "unknown"},
      {"", "", "unknown"},
      // Line breaks are the file's: a name of nothing else is empty.
      {"brack\r\net", "x/y.step", "bracket"},
      {"\r\n", "dir/bracket.stp", "bracket"},
  };
  for (const auto& c : cases) {
    const auto [doc, report] = import_data(data, c.file_name, c.path);
    ASSERT_EQ(doc.parts.size(), 1u);
    EXPECT_EQ(doc.parts[0].name, c.part) << c.path;
    const auto* brep = doc.parts[0].geometry.brep();
    ASSERT_NE(brep, nullptr);
    EXPECT_EQ(brep->vertices.size(), 1u);
    // The single vertex at (1,2,3) is the bounding box's minimum corner.
    EXPECT_EQ(doc.parts[0].bounding_box->min, (qvo_geom::Point3{1, 2, 3}));
    EXPECT_TRUE(doc.assembly.instances.empty());
  }
}

// A solid's own name wins. An unnamed solid becomes solid_N, where N is its position among the
// solids in table order and not its entity number: solid(200) becomes solid_2 when written second
// and solid_1 when written first.
TEST(StepImport, SolidsNameTheirPartsInTableOrder) {
  EXPECT_EQ(part_names(import_data(solid(100, "Body") + solid(200, "")).first),
            (std::vector<std::string>{"Body", "solid_2"}));
  EXPECT_EQ(part_names(import_data(solid(200, "") + solid(100, "Body")).first),
            (std::vector<std::string>{"solid_1", "Body"}));
  // Line breaks are removed from solid names too: "Bo\ndy" becomes "Body", and "\n" is empty, so
  // that solid is numbered.
  EXPECT_EQ(part_names(import_data(solid(100, "Bo\ndy") + solid(200, "\n")).first),
            (std::vector<std::string>{"Body", "solid_2"}));
  // A solid whose shell is open yields no solid and uses up no number.
  EXPECT_EQ(part_names(import_data(solid(100, "", "OPEN_SHELL") + solid(200, "")).first),
            (std::vector<std::string>{"solid_1"}));
  // The only solid here has an open shell, so none is made. The file then falls back to one part
  // named by FILE_NAME, and that part still holds the shell's face.
  const auto [doc, report] = import_data(solid(100, "A", "OPEN_SHELL"), "whole");
  EXPECT_EQ(part_names(doc), (std::vector<std::string>{"whole"}));
  EXPECT_EQ(doc.parts[0].geometry.brep()->faces.size(), 1u);
}

// In BREP_WITH_VOIDS, the void list is read through the ORIENTED_CLOSED_SHELL #10 to #208. #11,
// which leads to an open shell, the "$" and the unwritten #77 add no faces. #13's outer shell is
// open, so it makes no solid. #14 has no void list and becomes "Plain", holding just #108's face.
TEST(StepImport, ASolidWithVoidsHoldsItsOuterFacesThenEachVoids) {
  // Three one-face shells: #108 outer, #208 a void through an oriented shell,
  // #308 a void named directly; #400 is no shell.
  const std::string data = solid(100, "") + solid(200, "") + solid(300, "") +
                           "#10=ORIENTED_CLOSED_SHELL('',*,#208,.F.);"
                           "#11=ORIENTED_CLOSED_SHELL('',*,#400,.F.);#400=OPEN_SHELL('',(#306));"
                           "#12=BREP_WITH_VOIDS('Cavity',#108,(#10,#308,#11,$,#77));"
                           "#13=BREP_WITH_VOIDS('',#400,(#10));#14=BREP_WITH_VOIDS('Plain',#108);";
  const auto [doc, report] = import_data(data);
  std::vector<std::string> faces;
  const Part* cavity = nullptr;
  for (const auto& p : doc.parts) {
    if (p.name == "Cavity") cavity = &p;
  }
  ASSERT_NE(cavity, nullptr);
  // The expected order is the outer shell's face, then each void's face in list order. Each shell
  // brings its own vertex, so three vertices are expected.
  for (const auto& f : cavity->geometry.brep()->faces) faces.push_back(f.id);
  EXPECT_EQ(faces, (std::vector<std::string>{"#106", "#206", "#306"}));
  EXPECT_EQ(cavity->geometry.brep()->vertices.size(), 3u);
  // An outer shell that is not closed makes no solid; without its void list
  // the solid is its outer shell.
  EXPECT_EQ(part_names(doc),
            (std::vector<std::string>{"solid_1", "solid_2", "solid_3", "Cavity", "Plain"}));
}

// A face listed by two solids is copied into both parts. In solid B's shell, the repeated #106 is
// kept once, and the face #7777 that was never written is skipped. The test expects the #208
// appended last to be the shell B reads. The PLANE at #9998 gives #106 its surface parameters.
TEST(StepImport, EachSolidTakesItsFacesWithTheirEdgesVerticesAndParameters) {
  // #106 is listed by both shells; #206's shell is replaced by one naming
  // #106 twice and a missing face; #306 belongs to no shell.
  const std::string data = solid(100, "A") + solid(200, "B") + solid(300, "C", "OPEN_SHELL") +
                           "#208=CLOSED_SHELL('',(#106,#106,#7777));" +
                           "#50=CARTESIAN_POINT('',(0.,0.,0.));#51=DIRECTION('',(0.,0.,1.));"
                           "#52=DIRECTION('',(1.,0.,0.));#53=AXIS2_PLACEMENT_3D('',#50,#51,#52);"
                           "#9998=PLANE('',#53);";
  const auto [doc, report] = import_data(data);
  ASSERT_EQ(part_names(doc), (std::vector<std::string>{"A", "B"}));
  for (const auto& p : doc.parts) {
    const auto& b = *p.geometry.brep();
    ASSERT_EQ(b.faces.size(), 1u) << p.name;
    EXPECT_EQ(b.faces[0].id, "#106");
    ASSERT_EQ(b.edges.size(), 1u);
    EXPECT_EQ(b.edges[0].id, "#102");
    ASSERT_EQ(b.vertices.size(), 1u);
    EXPECT_EQ(b.vertices[0].id, "#101");
    EXPECT_TRUE(b.surface_params.contains("#106"));
  }
}

// The sphere's face is bounded only by a VERTEX_LOOP, so its part keeps that vertex, and its
// bounding box collapses to the point (1,2,5). The cone's face #106 is redefined with its edge
// loop followed by the vertex loop, and its vertices follow that bound order: #101, then #2.
TEST(StepImport, AFaceBoundedByAVertexLoopKeepsItsVertex) {
  // A whole sphere: one face, no edge, its loop a vertex at the pole; and a
  // cone whose tip is a vertex loop beside its edge loop.
  const std::string data =
      solid(100, "Cone") +
      "#1=CARTESIAN_POINT('',(1.,2.,5.));#2=VERTEX_POINT('',#1);#3=VERTEX_LOOP('',#2);"
      "#4=FACE_BOUND('',#3,.T.);#5=ADVANCED_FACE('',(#4),#9998,.T.);"
      "#6=CLOSED_SHELL('',(#5));#7=MANIFOLD_SOLID_BREP('Sphere',#6);"
      "#106=ADVANCED_FACE('',(#105,#4),#9998,.T.);";
  const auto [doc, report] = import_data(data);
  ASSERT_EQ(part_names(doc), (std::vector<std::string>{"Cone", "Sphere"}));
  const auto& cone = *doc.parts[0].geometry.brep();
  const auto& sphere = *doc.parts[1].geometry.brep();
  ASSERT_EQ(sphere.vertices.size(), 1u);
  EXPECT_EQ(sphere.vertices[0].id, "#2");
  ASSERT_TRUE(doc.parts[1].bounding_box);
  EXPECT_EQ(*doc.parts[1].bounding_box, (qvo_geom::BoundingBox{{1, 2, 5}, {1, 2, 5}}));
  std::vector<std::string> ids;
  for (const auto& v : cone.vertices) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"#101", "#2"}));
}

// An unnamed solid takes the name of the product whose representation lists it. Extra solids in
// that product get "__2" and "__3". Body keeps its own name although Bracket's representation
// lists it. The unnamed product names nothing, so #509 becomes solid_5, and #609 is listed by no
// representation. Shim reaches #709 through a relationship without transformation and names it.
// Assy reaches #809 only through a placing relationship, so #809 stays solid_8.
TEST(StepImport, UnnamedSolidsTakeTheNameOfTheProductHoldingThem) {
  const std::string data =
      solid(100, "") + solid(200, "") + solid(300, "") + solid(400, "Body") + solid(500, "") +
      solid(600, "") + solid(700, "") + solid(800, "") + product(10, "Connector") +
      shape_of(20, 12, "#53,#109,#209,#309") + product(30, "Bracket") + shape_of(40, 32, "#409") +
      product(50, "") + shape_of(60, 52, "#509") +
      // Shim's representation reaches its solid through a relationship
      // without transformation; Assy's only through one that places it.
      product(70, "Shim") + shape_of(80, 72, "#53") +
      "#83=SHAPE_REPRESENTATION_RELATIONSHIP('','',#82,#84);"
      "#84=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#709),$);" +
      product(90, "Assy") + shape_of(93, 92, "#53") +
      "#96=(REPRESENTATION_RELATIONSHIP('','',#95,#97)"
      "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#98)SHAPE_REPRESENTATION_RELATIONSHIP());"
      "#97=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#809),$);";
  const auto [doc, report] = import_data(data);
  EXPECT_EQ(part_names(doc),
            (std::vector<std::string>{"Connector", "Connector__2", "Connector__3", "Body",
                                      "solid_5", "solid_6", "Shim", "solid_8"}));
  // Keeps the last PRODUCT entry; it starts from the first entry so that the pointer is never
  // null, and if no PRODUCT entry exists the comparison below fails.
  const auto* product = &report.entities[0];
  for (const auto& e : report.entities) {
    if (e.entity == "PRODUCT") product = &e;
  }
  // Connector's and Shim's names are parts'; Bracket's solid keeps its own
  // name, the unnamed product names nothing, nor does Assy, which only
  // places a solid.
  EXPECT_EQ(*product, (qvo_core::EntityFidelity{"PRODUCT", 2, qvo_core::EntityStatus::lossless,
                                                "mapped to part names"}));
  // The three are Bracket, the unnamed product and Assy.
  EXPECT_EQ(step_test::said(report, "products_naming_no_part"),
            "3 dropped: name no part or instance");
}

// Millimetres, centimetres, metres and inches stay the part's unit, with values as written. Other
// units are scaled into millimetres: FOOT gives 100 × 304.8 = 30480, MIL gives 100 × 0.0254 =
// 2.54, micrometres give 0.1 and kilometres give 1e8. A factor of "$" leaves the values as
// written. A non-length unit in the length slot gives millimetres with no note.
TEST(StepImport, PartsAreInTheFilesLengthUnit) {
  // The solid's vertex is written at z = 100.
  const char* none = nullptr;
  struct Case {
    std::string unit;
    qvo_core::Unit label;
    double z;
    const char* note;
  } cases[] = {
      {si_metre(".MILLI."), qvo_core::Unit::mm, 100, none},
      {si_metre(".CENTI."), qvo_core::Unit::cm, 100, none},
      {si_metre("$"), qvo_core::Unit::m, 100, none},
      {"SI_UNIT(*,.CENTI.,.METRE.)", qvo_core::Unit::cm, 100, none},
      {converted("inch", "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#592)"),
       qvo_core::Unit::inch, 100, none},
      {converted("FOOT", "LENGTH_MEASURE_WITH_UNIT(304.8,#592)"), qvo_core::Unit::mm, 30480,
       "FOOT scaled to mm by 304.8"},
      {converted("MIL", "MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#592)"), qvo_core::Unit::mm, 2.54,
       "MIL scaled to mm by 0.0254"},
      {si_metre(".MICRO."), qvo_core::Unit::mm, 0.1, "micrometre scaled to mm by 0.001"},
      {si_metre(".KILO."), qvo_core::Unit::mm, 1e8, "kilometre scaled to mm by 1000000"},
      {converted("FURLONG", "MEASURE_WITH_UNIT($,#592)"), qvo_core::Unit::mm, 100,
       "length unit FURLONG not read; values kept as written"},
      {"(NAMED_UNIT(*)SOLID_ANGLE_UNIT()SI_UNIT($,.STERADIAN.))", qvo_core::Unit::mm, 100, none},
  };
  // Each case assigns its unit through the context #500 of Block's representation, which lists the
  // solid #109.
  for (const auto& c : cases) {
    const auto [doc, report] =
        import_data(solid(100, "") + product(10, "Block") +
                    shape_of(20, 12, "#109", "ADVANCED_BREP_SHAPE_REPRESENTATION", "#500") +
                    unit_context(500, c.unit));
    ASSERT_EQ(doc.parts.size(), 1u);
    const Part& part = doc.parts[0];
    EXPECT_EQ(part.semantics.coordinate_system.length_unit, c.label) << c.unit;
    EXPECT_DOUBLE_EQ(part.geometry.brep()->vertices[0].point[2], c.z) << c.unit;
    EXPECT_DOUBLE_EQ(part.bounding_box->max[2], c.z) << c.unit;
    // A length_unit entry is expected only when the values were scaled or left unread, and it is
    // expected to be the report's last entry.
    const auto& last = report.entities.back();
    if (c.note == nullptr) {
      EXPECT_NE(last.entity, "length_unit") << c.unit;
    } else {
      EXPECT_EQ(last, (qvo_core::EntityFidelity{"length_unit", 1,
                                                qvo_core::EntityStatus::approximate, c.note}))
          << c.unit;
    }
  }
}

// Filtering to the faces named: the unknown id "zz" is ignored and the repeated "f1" is kept once.
// f1 brings only e1 and its two vertices. Only e2 has curve parameters, so none survive. Asking
// for both faces in reverse order gives back the B-rep unchanged and in its own order, and the
// input is not changed.
TEST(StepImport, FilterKeepsTheInputWhole) {
  qvo_geom::BRep b;
  b.vertices = {{"v1", {0, 0, 0}}, {"v2", {1, 0, 0}}, {"v3", {2, 0, 0}}};
  b.edges = {{"e1", qvo_geom::CurveType::line, {"v1", "v2"}},
             {"e2", qvo_geom::CurveType::line, {"v2", "v3"}}};
  b.faces = {{"f1", qvo_geom::SurfaceType::Plane, {"e1"}},
             {"f2", qvo_geom::SurfaceType::Plane, {"e2", "e1"}}};
  b.surface_params["f1"] = {};
  b.surface_params["f2"] = {};
  b.curve_params["e2"] = {};
  const qvo_geom::BRep copy = b;
  const std::vector<std::string_view> ids{"f1", "zz", "f1"};
  const auto one = qvo_step::filter_brep_for_faces(b, ids);
  EXPECT_EQ(one.faces.size(), 1u);
  EXPECT_EQ(one.edges.size(), 1u);
  EXPECT_EQ(one.vertices.size(), 2u);
  EXPECT_EQ(one.surface_params.size(), 1u);
  EXPECT_TRUE(one.curve_params.empty());
  const std::vector<std::string_view> both{"f2", "f1"};
  const auto two = qvo_step::filter_brep_for_faces(b, both);
  EXPECT_EQ(two, b);  // the B-rep's own order, whatever the order asked
  EXPECT_EQ(b, copy);
}

// Bolt has no shape, so its occurrence places the part that has its name. Nut's representation
// lists #209 directly, and Washer's reaches #309 through #88. Sub lists only the unwritten #53.
// The orphan's definition #62 belongs to a formation whose product #99999 is never written. #75
// has no child and #76 has no name; neither becomes an instance.
TEST(StepImport, InstancesPlaceThePartsTheirComponentHoldsOrNamesAndNothingElse) {
  const std::string data =
      solid(100, "Bolt") + solid(200, "") + solid(300, "") + product(10, "Assy") +
      product(20, "Bolt") + product(30, "Nut") + product(40, "Washer") + product(50, "Sub") +
      "#61=PRODUCT_DEFINITION_FORMATION('','',#99999);#62=PRODUCT_DEFINITION('','',#61,$);" +
      occurrence(70, "bolt.1", 12, 22) + occurrence(71, "nut.1", 12, 32) +
      occurrence(72, "washer.1", 12, 42) + occurrence(73, "sub.1", 12, 52) +
      occurrence(74, "orphan", 12, 62) + "#75=NEXT_ASSEMBLY_USAGE_OCCURRENCE('','','',#12,$,$);" +
      "#76=NEXT_ASSEMBLY_USAGE_OCCURRENCE('',$,'',#12,#22,$);" +
      // Nut's representation holds the second solid directly; Washer's
      // reaches the third through a relationship without transformation.
      // Sub's holds no solid and places nothing, like the orphan.
      shape_of(80, 32, "#53,#209") + shape_of(84, 42, "#53", "SHAPE_REPRESENTATION") +
      "#88=SHAPE_REPRESENTATION_RELATIONSHIP('','',#86,#89);" +
      "#89=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#309),$);" + shape_of(90, 52, "#53");
  const auto [doc, report] = import_data(data);
  ASSERT_EQ(part_names(doc), (std::vector<std::string>{"Bolt", "Nut", "Washer"}));
  const auto& inst = doc.assembly.instances;
  ASSERT_EQ(inst.size(), 3u);
  for (std::size_t i = 0; i < inst.size(); ++i) {
    EXPECT_EQ(inst[i].part_ref, doc.parts[i].id);
    // No placement is written, so every transform is expected to be exactly the identity.
    EXPECT_TRUE(inst[i].transform.is_identity(0.0)) << inst[i].name;
  }
  EXPECT_EQ(inst[0].name, "bolt.1");  // by the product's name: Bolt has no shape
  EXPECT_EQ(inst[1].name, "nut.1");
  EXPECT_EQ(inst[2].name, "washer.1");
  // The stored content hash is expected to match the one the document recomputes.
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
  // Nut's and Washer's names are their parts', Bolt's picked the part of
  // bolt.1; Assy and Sub name nothing.
  EXPECT_EQ(step_test::said(report, "PRODUCT"), "3 lossless: mapped to part names");
  EXPECT_EQ(step_test::said(report, "products_naming_no_part"),
            "2 dropped: name no part or instance");
}

// In this form the relationship joins the two product definitions, and the transformation names a
// single placement, #33. Its axis is x, so it would turn the part, but the expected transform
// carries only its location (5,6,7).
TEST(StepImport, PlacementsOfTheSpecifiedFormMoveTheLocationOnly) {
  const std::string data = solid(100, "Bolt") + product(10, "Assy") + product(20, "Bolt") +
                           occurrence(70, "bolt.1", 12, 22) +
                           placement(30, "5.,6.,7.", "1.,0.,0.", "0.,1.,0.") +
                           "#40=SHAPE_REPRESENTATION_RELATIONSHIP('','','',#12,#22);"
                           "#41=ITEM_DEFINED_TRANSFORMATION('','','',#33);"
                           "#42=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION('',#40,#41);";
  const auto [doc, report] = import_data(data);
  ASSERT_EQ(doc.assembly.instances.size(), 1u);
  Transform want = Transform::identity();
  want.m[0][3] = 5;
  want.m[1][3] = 6;
  want.m[2][3] = 7;
  EXPECT_EQ(doc.assembly.instances[0].transform, want);
}

// Sets the three given rows of a transform and keeps the identity's bottom row.
Transform rows(std::array<std::array<double, 4>, 3> r) {
  Transform t = Transform::identity();
  for (int i = 0; i < 3; ++i) t.m[i] = r[i];
  return t;
}

// Checked case, the second one: the reference direction (0,3,7) has its z part removed and becomes
// (0,1,0), and y = z × x = (-1,0,0). This gives the rows [0,-1,0], [1,0,0] and [0,0,1], with a
// move of 5 along z. In the fourth case, p1's frame has x = (0,1,0), y = (0,0,1) and z = (1,0,0),
// and its inverse is its transpose.
TEST(StepImport, PlacementsAsWritersPutThemMoveChildIntoParent) {
  struct Case {
    std::string p1, p2;
    Transform want;
  } cases[] = {
      // From the child's own frame to a frame turned a quarter about z at (1,2,3).
      {placement(300, "0.,0.,0.", "0.,0.,1.", "1.,0.,0."),
       placement(310, "1.,2.,3.", "0.,0.,1.", "0.,1.,0."),
       rows({{{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}}})},
      // Omitted directions are z and x; a reference direction that leans
      // on the axis is made orthogonal and unit.
      {placement(300, "0.,0.,0.", "$", "$"), placement(310, "0.,0.,5.", "0.,0.,2.", "0.,3.,7."),
       rows({{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 5}}})},
      // Both frames moved: M(p2)·M(p1)⁻¹ maps p1's frame onto p2's.
      {placement(300, "1.,0.,0.", "0.,0.,1.", "0.,1.,0."),
       placement(310, "0.,0.,0.", "0.,0.,1.", "1.,0.,0."),
       rows({{{0, 1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 1, 0}}})},
      // An omitted reference direction with the axis along x is y.
      {placement(300, "0.,0.,0.", "1.,0.,0.", "$"),
       placement(310, "0.,0.,0.", "0.,0.,1.", "1.,0.,0."),
       rows({{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}})},
      // A reference direction along the axis forms no frame: identity stays.
      {placement(300, "0.,0.,0.", "0.,0.,1.", "0.,0.,4."),
       placement(310, "1.,2.,3.", "0.,0.,1.", "1.,0.,0."), Transform::identity()},
  };
  // The frames are #303 and #313, because placement() puts each AXIS2_PLACEMENT_3D at base+3.
  for (const auto& c : cases) {
    const std::string data = solid(100, "Bolt") + product(10, "Assy") + product(20, "Bolt") +
                             occurrence(70, "bolt.1", 12, 22) + c.p1 + c.p2 +
                             placed_occurrence(320, 70, 303, 313);
    const auto [doc, report] = import_data(data);
    ASSERT_EQ(doc.assembly.instances.size(), 1u);
    EXPECT_TRUE(doc.assembly.instances[0].transform.approx_eq(c.want, 1e-12)) << c.p1 << c.p2;
  }
}

// An assembly kit: frames for the placements, numbered from 1000 (the frame
// of placement(1000 + 10k) is #1003 + 10k).
std::string frames() {
  // Frames: #1003 is the world frame; #1013 sits at (10,0,0); #1023 at (0,10,0) is turned a
  // quarter about z; #1033 sits at (0,0,5); and #1043 at (100,0,0) has axis -y and x unchanged, so
  // its y = (0,0,1).
  return placement(1000, "0.,0.,0.", "0.,0.,1.", "1.,0.,0.") +
         placement(1010, "10.,0.,0.", "0.,0.,1.", "1.,0.,0.") +
         placement(1020, "0.,10.,0.", "0.,0.,1.", "0.,1.,0.") +
         placement(1030, "0.,0.,5.", "0.,0.,1.", "1.,0.,0.") +
         placement(1040, "100.,0.,0.", "0.,-1.,0.", "1.,0.,0.");
}

// A placement as writers put it, numbered base..base+3: the relationship
// between two representations moving `item_a` onto `item_b`.
std::string relationship(int base, int occurrence_id, int rep_a, int rep_b, int item_a,
                         int item_b) {
  // Unlike placed_occurrence, this relationship names the two representations, so the tests can
  // vary which one comes first.
  return id(base) + "=(REPRESENTATION_RELATIONSHIP('',''," + id(rep_a) + "," + id(rep_b) +
         ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + id(base + 1) +
         ")SHAPE_REPRESENTATION_RELATIONSHIP());" + id(base + 1) +
         "=ITEM_DEFINED_TRANSFORMATION('',''," + id(item_a) + "," + id(item_b) + ");" +
         id(base + 2) + "=PRODUCT_DEFINITION_SHAPE('Placement',''," + id(occurrence_id) + ");" +
         id(base + 3) + "=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + id(base) + "," + id(base + 2) +
         ");";
}

// Pairs each instance's name with its part's name. The pair holds "(none)" when no part has that
// id.
std::vector<std::pair<std::string, std::string>> placed_parts(const Document& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : doc.assembly.instances) {
    std::string part = "(none)";
    for (const auto& p : doc.parts) {
      if (p.id == i.part_ref) part = p.name;
    }
    out.emplace_back(i.name, part);
  }
  return out;
}

// Peg (#12, representation #22) placed twice in PegPair (#32, #42), placed
// twice in Top (#52, #62). The second peg's occurrence has no name.
std::string peg_pairs(const std::string& peg_1_placement) {
  // Peg-1's relationship is passed in so that tests can write it in different forms. #71 places
  // the second peg at #1023, and PegPair-1 and PegPair-2 sit at #1033 and #1043. Every
  // representation also lists #1003.
  return frames() + solid(100, "") + product(10, "Peg") + shape_of(20, 12, "#1003,#109") +
         product(30, "PegPair") + shape_of(40, 32, "#1003,#1013,#1023") + product(50, "Top") +
         shape_of(60, 52, "#1003,#1033,#1043") + occurrence(70, "Peg-1", 32, 12) +
         occurrence(71, "", 32, 12) + occurrence(72, "PegPair-1", 52, 32) +
         occurrence(73, "PegPair-2", 52, 32) + peg_1_placement +
         relationship(210, 71, 22, 42, 1003, 1023) + relationship(220, 72, 42, 62, 1003, 1033) +
         relationship(230, 73, 42, 62, 1003, 1043);
}

// Instances are named by their occurrence path joined with "/". Trace for PegPair-2/Peg-1: #1043's
// rotation applied to the local move (10,0,0) gives (10,0,0), and adding its location (100,0,0)
// gives the translation 110 along x.
TEST(StepImport, NestedAssembliesPlaceTheirPartsInTheWorld) {
  const auto [doc, report] = import_data(peg_pairs(relationship(200, 70, 22, 42, 1003, 1013)));
  EXPECT_EQ(placed_parts(doc), (std::vector<std::pair<std::string, std::string>>{
                                   {"PegPair-1/Peg-1", "Peg"},
                                   {"PegPair-1/71", "Peg"},  // unnamed: its identifier
                                   {"PegPair-2/Peg-1", "Peg"},
                                   {"PegPair-2/71", "Peg"}}));
  // world = parent world · local, worked by hand.
  const Transform want[] = {
      rows({{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 5}}}),
      rows({{{0, -1, 0, 0}, {1, 0, 0, 10}, {0, 0, 1, 5}}}),
      rows({{{1, 0, 0, 110}, {0, 0, -1, 0}, {0, 1, 0, 0}}}),
      rows({{{0, -1, 0, 100}, {0, 0, -1, 0}, {1, 0, 0, 10}}}),
  };
  ASSERT_EQ(doc.assembly.instances.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(doc.assembly.instances[i].transform.approx_eq(want[i], 1e-12)) << i;
  }
  // There are four occurrences, each with its own context-dependent representation and item
  // transformation, and all of them are expected to be mapped.
  for (const char* name :
       {"NEXT_ASSEMBLY_USAGE_OCCURRENCE", "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION",
        "ITEM_DEFINED_TRANSFORMATION"}) {
    const auto it = std::find_if(report.entities.begin(), report.entities.end(),
                                 [&](const auto& e) { return e.entity == name; });
    ASSERT_NE(it, report.entities.end()) << name;
    EXPECT_EQ(*it, (qvo_core::EntityFidelity{name, 4, qvo_core::EntityStatus::lossless,
                                             "mapped to instances"}));
  }
}

// Which representation is the child's comes from the occurrence (child definition #12,
// representation #22), not from the relationship's order. Because #1003 is listed by both
// representations and #1013 only by #42, each item is matched to the representation that lists it.
TEST(StepImport, WhichRepresentationIsTheChildIsReadFromTheOccurrence) {
  // Peg-1's relationship in each order, its items in each order: the
  // placement is the same.
  const std::string forms[] = {
      relationship(200, 70, 22, 42, 1003, 1013),  // child first
      relationship(200, 70, 42, 22, 1013, 1003),  // parent first, items alike
      relationship(200, 70, 42, 22, 1003, 1013),  // parent first, items paired by listing
      relationship(200, 70, 22, 42, 1013, 1003),  // child first, items paired by listing
  };
  for (const auto& form : forms) {
    const auto [doc, report] = import_data(peg_pairs(form));
    ASSERT_EQ(doc.assembly.instances.size(), 4u);
    EXPECT_TRUE(doc.assembly.instances[0].transform.approx_eq(
        rows({{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 5}}}), 1e-12))
        << form;
  }
  // Items both representations list: the first belongs to the first.
  const auto [doc, report] =
      import_data(peg_pairs(relationship(200, 70, 42, 22, 1013, 1003)) +
                  "#22=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#1003,#1013,#109),$);");
  // Now #22 also lists #1013, so both items are in both representations; the first item is then
  // taken to belong to the first representation, and the placement is expected to be unchanged.
  EXPECT_TRUE(doc.assembly.instances[0].transform.approx_eq(
      rows({{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 5}}}), 1e-12));
}

// Connector's representation lists three solids. The unnamed ones take "Connector" and
// "Connector__2", and Pin keeps its own name. Each occurrence gives one instance per solid,
// suffixed "__2" and "__3". All instances of one occurrence share its transform, and the two
// occurrences have different transforms.
TEST(StepImport, AComponentPlacesEverySolidItHolds) {
  const std::string data =
      frames() + solid(100, "") + solid(200, "Pin") + solid(300, "") + product(10, "Connector") +
      shape_of(20, 12, "#1003,#109,#209,#309") + product(30, "Board") +
      shape_of(40, 32, "#1003,#1013,#1023") + occurrence(70, "Connector-1", 32, 12) +
      occurrence(71, "Connector-2", 32, 12) + relationship(200, 70, 22, 42, 1003, 1013) +
      relationship(210, 71, 22, 42, 1003, 1023);
  const auto [doc, report] = import_data(data);
  EXPECT_EQ(placed_parts(doc),
            (std::vector<std::pair<std::string, std::string>>{{"Connector-1", "Connector"},
                                                              {"Connector-1__2", "Pin"},
                                                              {"Connector-1__3", "Connector__2"},
                                                              {"Connector-2", "Connector"},
                                                              {"Connector-2__2", "Pin"},
                                                              {"Connector-2__3", "Connector__2"}}));
  const auto& inst = doc.assembly.instances;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inst[i].transform, inst[0].transform);
    EXPECT_EQ(inst[3 + i].transform, inst[3].transform);
  }
  EXPECT_NE(inst[0].transform, inst[3].transform);
}

// The walk from Top goes a to A, b to B, and "again" back to A. It stops there, because A's
// definition is already on the path. "lost" places Nothing, which has no shape, so three of the
// four occurrences map.
TEST(StepImport, CyclesEndAndOccurrencesPlacingNothingAreNotAllMapped) {
  // A places B, B places A again: the walk stops where a definition repeats
  // on its path. "lost" reaches no part.
  const std::string data = solid(100, "") + solid(200, "") + product(10, "A") +
                           shape_of(20, 12, "#109") + product(30, "B") + shape_of(40, 32, "#209") +
                           product(50, "Top") + product(60, "Nothing") +
                           occurrence(70, "a", 52, 12) + occurrence(71, "b", 12, 32) +
                           occurrence(72, "again", 32, 12) + occurrence(73, "lost", 52, 62);
  const auto [doc, report] = import_data(data);
  EXPECT_EQ(placed_parts(doc), (std::vector<std::pair<std::string, std::string>>{
                                   {"a", "A"}, {"a/b", "B"}, {"a/b/again", "A"}}));
  const auto it = std::find_if(report.entities.begin(), report.entities.end(), [](const auto& e) {
    return e.entity == "NEXT_ASSEMBLY_USAGE_OCCURRENCE";
  });
  ASSERT_NE(it, report.entities.end());
  EXPECT_EQ(*it, (qvo_core::EntityFidelity{"NEXT_ASSEMBLY_USAGE_OCCURRENCE", 4,
                                           qvo_core::EntityStatus::approximate,
                                           "3 of 4 mapped to instances"}));
}

// Each of `levels` levels places the next twice, down to one solid; the
// occurrences are named `name`.
std::string doubling(int levels, const std::string& name) {
  // Each level's product is placed twice in the level above, so the last level is the root and
  // there are 2^levels paths down to the Leaf solid.
  std::string data = solid(100, "") + product(10, "Leaf") + shape_of(20, 12, "#109");
  int child = 12;
  for (int level = 0; level < levels; ++level) {
    const int base = 2000 + 10 * level;
    data += product(base, "L" + std::to_string(level)) +
            occurrence(base + 5, name, base + 2, child) +
            occurrence(base + 6, name, base + 2, child);
    child = base + 2;
  }
  return data;
}

TEST(StepImport, SharedSubAssembliesAreWalkedPerPathWithinTheBudget) {
  // Ten levels give 2^10 = 1024 instances, which is within the budget.
  EXPECT_EQ(import_data(doubling(10, "x")).first.assembly.instances.size(), 1024u);
  // 2^24 paths; or 2^12 paths whose names run to 24 kB each.
  for (const std::string& data : {doubling(24, "x"), doubling(12, std::string(2000, 'n'))}) {
    // Twelve names of 2000 characters joined by "/" make each path name about 24 kB, and 4096 such
    // names exceed the budget even though there are far fewer paths than with 24 levels. FAIL() is
    // reached only if the import does not throw.
    try {
      import_data(data);
      FAIL();
    } catch (const qvo_step::StepError& e) {
      EXPECT_NE(e.text().find("content expands past"), std::string::npos) << e.text();
    }
  }
}

TEST(StepImport, MixedLengthUnitsAreAllScaledToMillimetres) {
  // A board in millimetres places a pin written in inches: the pin's frame
  // sits 1 inch along x in its own representation, 100 mm in the board's.
  const std::string data =
      solid(100, "") + product(10, "Pin") +
      shape_of(20, 12, "#109,#1203", "ADVANCED_BREP_SHAPE_REPRESENTATION", "#500") +
      unit_context(500, converted("INCH", "LENGTH_MEASURE_WITH_UNIT(25.4,#592)")) +
      product(30, "Board") + shape_of(40, 32, "#1213", "SHAPE_REPRESENTATION", "#510") +
      unit_context(510, si_metre(".MILLI.")) + placement(1200, "1.,0.,0.", "0.,0.,1.", "1.,0.,0.") +
      placement(1210, "100.,0.,0.", "0.,0.,1.", "1.,0.,0.") + occurrence(70, "Pin-1", 32, 12) +
      relationship(200, 70, 22, 42, 1203, 1213);
  const auto [doc, report] = import_data(data);
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].semantics.coordinate_system.length_unit, qvo_core::Unit::mm);
  EXPECT_DOUBLE_EQ(doc.parts[0].geometry.brep()->vertices[0].point[2], 2540);
  ASSERT_EQ(doc.assembly.instances.size(), 1u);
  EXPECT_TRUE(doc.assembly.instances[0].transform.approx_eq(
      rows({{{1, 0, 0, 74.6}, {0, 1, 0, 0}, {0, 0, 1, 0}}}), 1e-12));
  EXPECT_EQ(report.entities.back(),
            (qvo_core::EntityFidelity{"length_unit", 1, qvo_core::EntityStatus::approximate,
                                      "mixed length units scaled to mm: INCH by 25.4"}));
}

// The hash is checked to change when the instances are removed, so it covers the assembly and not
// only the parts.
TEST(StepImport, ProvenanceAndHashCoverTheInstances) {
  const auto [doc, report] = import_data(solid(100, "Bolt") + product(10, "Assy") +
                                         product(20, "Bolt") + occurrence(70, "b", 12, 22));
  ASSERT_TRUE(doc.provenance.tool_of_origin);
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
  EXPECT_EQ(doc.provenance.tool_of_origin->version, "1.0.2");
  // Only the timestamp's length is checked, since its value changes with each run.
  EXPECT_EQ(doc.provenance.tool_of_origin->timestamp_iso.size(), 20u);
  EXPECT_EQ(doc.provenance.conversion_fidelity, report.overall);
  EXPECT_EQ(report.source_format, "step");
  EXPECT_EQ(report.target_format, "qvo");
  EXPECT_EQ(doc.schema_version, "0.2");
  EXPECT_EQ(doc.provenance.content_hash, doc.compute_content_hash());
  Document without = doc;
  without.assembly.instances.clear();
  EXPECT_NE(doc.provenance.content_hash, without.compute_content_hash());
}

TEST(StepImport, NothingFoundFallsBackAndKeepsItsOwnResultWhenThatFails) {
  // The bridge fallback that is linked in is expected to refuse a bare header, so the import below
  // keeps its own result.
  EXPECT_THROW(qvo_step::bridge_fallback::import_bridge("ISO-10303-21;", "x"), qvo_step::StepError);
  qvo_test::TempDir dir;
  const std::string path =
      dir.write("nothing.step", step_test::step_file("#1=FOO(1.,2.);#2=BAR();"));
  // The text holds no topology, so import_step tries the fallback. When that fails, it keeps its
  // own part, named by the file's stem and holding an empty B-rep.
  const auto [doc, report] = qvo_step::import_step(path);
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "nothing");
  EXPECT_EQ(*doc.parts[0].geometry.brep(), qvo_geom::BRep{});
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
  // FOO is expected at index 3. The "fallback" entry is expected last, with no count and dropped,
  // and it lowers the overall fidelity to degraded. Its note depends on whether the OCCT reader
  // was built.
  ASSERT_EQ(report.entities.size(), 6u);
  EXPECT_EQ(report.entities[3].entity, "FOO");
  // The refusal is reported, not passed over.
  EXPECT_EQ(report.entities[5].entity, "fallback");
  EXPECT_EQ(report.entities[5].count, 0u);
  EXPECT_EQ(report.entities[5].status, qvo_core::EntityStatus::dropped);
#ifdef QVO_TEST_HAS_OCCT_READER
  EXPECT_EQ(report.entities[5].note, "OCCT read: no solid in the model");
#else
  EXPECT_EQ(report.entities[5].note, "OCCT read: reader not built (" QVO_OCCT_READER_NOT_BUILT ")");
#endif
  EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
}

// Every solid gets its own copy of its shell's faces, edges and vertices. A thousand extra solids
// on one face stay within the budget and give 1001 parts.
TEST(StepImport, ManySolidsNamingOneShellExhaustTheBudget) {
  std::string data = solid(100, "A");
  for (int i = 0; i < 1000; ++i) data += id(1000 + i) + "=MANIFOLD_SOLID_BREP('',#108);";
  // Every solid copies the face, edge and vertex: fine at this size ...
  EXPECT_EQ(import_data(data).first.parts.size(), 1001u);
  // ... but a shell of many faces named by many solids is refused.
  std::string big = solid(100, "A");
  std::string shell = "#108=CLOSED_SHELL('',(";
  for (int i = 0; i < 2000; ++i) {
    big += id(5000 + i) + "=ADVANCED_FACE('',(#105),#9998,.T.);";
    shell += id(5000 + i) + ",";
  }
  // The list is closed with #106, so that the trailing comma lands before it. This #108 is
  // appended after solid()'s shell. Its 2001 faces copied into 2001 solids come to about four
  // million faces, which the import refuses with a Parse error.
  big += shell + "#106));";
  for (int i = 0; i < 2000; ++i) big += id(1000 + i) + "=MANIFOLD_SOLID_BREP('',#108);";
  try {
    import_data(big);
    FAIL();
  } catch (const qvo_step::StepError& e) {
    EXPECT_EQ(e.kind(), qvo_step::StepErrorKind::Parse);
    EXPECT_NE(e.text().find("content expands past"), std::string::npos) << e.text();
  }
}

}  // namespace
