// The STEP fallback on small hand-written texts: identifiers, names, edge
// points, weights, the report and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "step/bridge_fallback.hpp"
#include "step/step.hpp"
#include "support/common.hpp"

namespace {

using qvo_core::CurveParams;
using qvo_core::CurveType;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::Part;
using qvo_core::SurfaceParams;
using qvo_core::SurfaceType;
using qvo_step::StepError;
using qvo_step::bridge_fallback::import_bridge;

// Wraps entity text in a minimal exchange file with the AP214 schema. `data` must close every
// entity with ";".
std::string step_file(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('hand'),'2;1');\n"
         "FILE_NAME('hand','2026-01-01T00:00:00',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n" +
         data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string ref(int id) {
  return "#" + std::to_string(id);
}

// Entity `base + k` for the k of a unit square face in the plane z = `z`.
struct SquareIds {
  // First id of a block. A square uses base+1 to base+47, the patch base+50 and the units base+60
  // to base+65, so blocks 100 apart never clash.
  int base;
  std::string operator()(int k) const { return ref(base + k); }
};

// The corners, their vertices, four straight edges and their loop; the loop
// is entity base + 40.
std::string square_loop(int base, double z) {
  const SquareIds id{base};
  // Corners in order around the square, so edge k runs from corner k to corner k+1.
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::string text;
  // std::to_string on a double gives six decimals, for example "100.000000", which STEP reads as a
  // real.
  const std::string zt = std::to_string(z);
  for (int k = 0; k < 4; ++k) {
    text += id(1 + k) + "=CARTESIAN_POINT(''," + "(" + std::to_string(corners[k][0]) + "," +
            std::to_string(corners[k][1]) + "," + zt + "));\n";
    text += id(5 + k) + "=VERTEX_POINT(''," + id(1 + k) + ");\n";
  }
  // Direction of edge k. For example, edge 2 runs from (1,1) to (0,1), so along -x.
  const char* directions[4] = {"(1.,0.,0.)", "(0.,1.,0.)", "(-1.,0.,0.)", "(0.,-1.,0.)"};
  for (int k = 0; k < 4; ++k) {
    text += id(10 + k) + "=DIRECTION(''," + directions[k] + ");\n";
    text += id(14 + k) + "=VECTOR(''," + id(10 + k) + ",1.);\n";
    text += id(18 + k) + "=LINE(''," + id(1 + k) + "," + id(14 + k) + ");\n";
    // (k + 1) % 4 sends the last edge back to the first vertex, closing the loop.
    text += id(22 + k) + "=EDGE_CURVE(''," + id(5 + k) + "," + id(5 + (k + 1) % 4) + "," +
            id(18 + k) + ",.T.);\n";
    text += id(26 + k) + "=ORIENTED_EDGE('',*,*," + id(22 + k) + ",.T.);\n";
  }
  text +=
      id(40) + "=EDGE_LOOP('',(" + id(26) + "," + id(27) + "," + id(28) + "," + id(29) + "));\n";
  return text;
}

// A plane through the square's first corner; entity base + 43.
std::string square_plane(int base) {
  const SquareIds id{base};
  // The placement sits at corner 1 with axis +z and reference direction base+10, which is +x.
  return id(41) + "=DIRECTION('',(0.,0.,1.));\n" + id(42) + "=AXIS2_PLACEMENT_3D(''," + id(1) +
         "," + id(41) + "," + id(10) + ");\n" + id(43) + "=PLANE(''," + id(42) + ");\n";
}

// One face over `surface` bounded by the square, in a shell of its own, in a
// solid named `name`.
std::string square_solid(int base, const std::string& name, double z, const std::string& surface) {
  const SquareIds id{base};
  // Face base+45, shell base+46 and solid base+47. The solid carries `name`, which may be empty.
  return square_loop(base, z) + square_plane(base) + id(44) + "=FACE_OUTER_BOUND(''," + id(40) +
         ",.T.);\n" + id(45) + "=ADVANCED_FACE('',(" + id(44) + ")," + surface + ",.T.);\n" +
         id(46) + "=CLOSED_SHELL('',(" + id(45) + "));\n" + id(47) + "=MANIFOLD_SOLID_BREP('" +
         name + "'," + id(46) + ");\n";
}

std::string plane_solid(int base, const std::string& name = "", double z = 0.0) {
  // The face lies on the square's own plane, base+43.
  return square_solid(base, name, z, SquareIds{base}(43));
}

// A bilinear rational patch over the square's corners, entity base + 50.
std::string rational_patch(int base, const std::string& weights) {
  // The control grid is ((corner 1, corner 4), (corner 2, corner 3)), so row u=0 holds (0,0) and
  // (0,1) and row u=1 holds (1,0) and (1,1). Multiplicities (2,2) on (0,1) expand to the knot
  // vector {0,0,1,1}. `weights` is the 2×2 weight grid as text.
  const SquareIds id{base};
  return id(50) + "=(BOUNDED_SURFACE() B_SPLINE_SURFACE(1,1,((" + id(1) + "," + id(4) + "),(" +
         id(2) + "," + id(3) +
         ")),.UNSPECIFIED.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,1.),"
         ".UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(" +
         weights + ") REPRESENTATION_ITEM('') SURFACE());\n";
}

std::pair<std::vector<Part>, qvo_core::FidelityReport> bridge(const std::string& data,
                                                              const std::string& base = "bracket") {
  return import_bridge(step_file(data), base);
}

const qvo_core::BRep& brep_of(const Part& part) {
  const qvo_core::BRep* brep = part.geometry.brep();
  // Throws, so a test fails instead of dereferencing null.
  if (brep == nullptr) throw std::logic_error("part without B-rep");
  return *brep;
}

// The solid at `base` listed by a representation (entity base + 60) whose
// context (base + 61) assigns the length unit written as `unit` (base + 62).
std::string in_unit(int base, const std::string& unit) {
  const SquareIds id{base};
  // The context assigns the angle unit base+63 and the length unit base+62. base+64 is a
  // millimetre unit for converted() to refer to.
  return id(60) + "=ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + id(47) + ")," + id(61) + ");\n" +
         id(61) + "=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" + id(63) +
         "," + id(62) + "))REPRESENTATION_CONTEXT('',''));\n" + id(62) + "=" + unit + ";\n" +
         id(63) + "=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n" + id(64) +
         "=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
}

std::string si_metre(const std::string& prefix) {
  // Passing "$" gives no prefix, that is plain metres.
  return "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(" + prefix + ",.METRE.))";
}

// A unit of `factor` millimetres (the representation's base + 64) named `name`.
std::string converted(int base, const std::string& name, const std::string& factor) {
  // Returns the unit entity without its own "#id=" and without the final ";", because in_unit
  // supplies both. The second entity, base+65, holds the factor in millimetres.
  return "(CONVERSION_BASED_UNIT('" + name + "',#" + std::to_string(base + 65) +
         ")LENGTH_UNIT()NAMED_UNIT(*));\n#" + std::to_string(base + 65) +
         "=LENGTH_MEASURE_WITH_UNIT(" + factor + ",#" + std::to_string(base + 64) + ")";
}

std::string import_failure(const std::string& text) {
  // Returns the message of the Parse-kind StepError the import is expected to raise.
  return qvo_test::failure_of<StepError>([&] { import_bridge(text, "bracket"); },
                                         qvo_step::StepErrorKind::Parse);
}

TEST(BridgeParts, UnnamedSolidsTakeTheBaseNameAndANumberNamedOnesKeepTheirs) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // Unnamed solids take the base name plus a suffix from their 1-based position in the file, not
  // from how many unnamed ones came before: the third solid becomes bracket__3.
  const std::vector<Case> cases = {
      {{"", ""}, {"bracket", "bracket__2"}},
      {{"arm", ""}, {"arm", "bracket__2"}},
      {{"", "arm", ""}, {"bracket", "arm", "bracket__3"}},
  };
  for (const Case& c : cases) {
    std::string data;
    // Each solid gets its own id block, 100 apart.
    for (size_t s = 0; s < c.names.size(); ++s) data += plane_solid(100 * (s + 1), c.names[s]);
    const auto [parts, report] = bridge(data);
    std::vector<std::string> names;
    for (const Part& p : parts) names.push_back(p.name);
    EXPECT_EQ(names, c.expected);
  }
}

TEST(BridgeParts, FourEdgeLoopGivesOwnEdgesAndEightVerticesWithChords) {
  const auto [parts, report] = bridge(plane_solid(100));
  ASSERT_EQ(parts.size(), 1u);
  const qvo_core::BRep& brep = brep_of(parts[0]);
  ASSERT_EQ(brep.faces.size(), 1u);
  EXPECT_EQ(brep.faces[0].id, "face_s0_0");
  EXPECT_EQ(brep.faces[0].surface, SurfaceType::Plane);
  EXPECT_EQ(brep.faces[0].edges,
            (std::vector<std::string>{"edge_s0_0", "edge_s0_1", "edge_s0_2", "edge_s0_3"}));
  // Each edge has its own start and end vertex, so 4 edges give 8 vertices, named
  // v_s<solid>_<edge>_s and _e.
  ASSERT_EQ(brep.vertices.size(), 8u);
  EXPECT_EQ(brep.vertices[0].id, "v_s0_0_s");
  EXPECT_EQ(brep.vertices[1].id, "v_s0_0_e");
  EXPECT_EQ(brep.vertices[7].id, "v_s0_3_e");
  // vertices[2] and [3] are the ends of edge 1, from (1,0,0) to (1,1,0).
  EXPECT_EQ(brep.vertices[2].point, (qvo_core::Point3{1, 0, 0}));
  EXPECT_EQ(brep.vertices[3].point, (qvo_core::Point3{1, 1, 0}));
  ASSERT_EQ(brep.edges.size(), 4u);
  EXPECT_EQ(brep.edges[1].vertices, (std::array<std::string, 2>{"v_s0_1_s", "v_s0_1_e"}));
  EXPECT_EQ(brep.edges[1].curve, CurveType::line);
  // Edges are stored as chords: edge 2 starts at corner (1,1,0) and runs along -x.
  const auto& line = std::get<CurveParams::Line>(brep.curve_params.at("edge_s0_2").value);
  EXPECT_EQ(line.point, (qvo_core::Point3{1, 1, 0}));
  EXPECT_EQ(line.direction, (qvo_core::Point3{-1, 0, 0}));
  // The planar face still carries its NURBS form.
  ASSERT_EQ(brep.surface_params.count("face_s0_0"), 1u);
  EXPECT_TRUE(std::holds_alternative<SurfaceParams::NurbsSurface>(
      brep.surface_params.at("face_s0_0").value));
  // The square is flat, so the box has zero height.
  const qvo_core::BoundingBox box{{0, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(parts[0].bounding_box, box);
}

TEST(BridgeParts, EdgeIndexStartsAgainForEverySolid) {
  const auto [parts, report] = bridge(plane_solid(100) + plane_solid(200, "", 2.0));
  ASSERT_EQ(parts.size(), 2u);
  const qvo_core::BRep& second = brep_of(parts[1]);
  ASSERT_EQ(second.faces.size(), 1u);
  EXPECT_EQ(second.faces[0].id, "face_s1_0");
  EXPECT_EQ(second.faces[0].edges.front(), "edge_s1_0");
  EXPECT_EQ(second.vertices.front().id, "v_s1_0_s");
  // The second solid's square was written at z = 2.
  EXPECT_EQ(second.vertices.front().point, (qvo_core::Point3{0, 0, 2}));
}

// When the start and end points coincide, the chord direction falls back to +x.
TEST(BridgeParts, CoincidentEndPointsGiveTheXDirection) {
  // A circle closed on one vertex, as a single-edge loop.
  const std::string data =
      "#1=CARTESIAN_POINT('',(2.,0.,0.));\n#2=VERTEX_POINT('',#1);\n"
      "#3=CARTESIAN_POINT('',(0.,0.,0.));\n#4=DIRECTION('',(0.,0.,1.));\n"
      "#5=DIRECTION('',(1.,0.,0.));\n#6=AXIS2_PLACEMENT_3D('',#3,#4,#5);\n"
      "#7=CIRCLE('',#6,2.);\n#8=EDGE_CURVE('',#2,#2,#7,.T.);\n"
      "#9=ORIENTED_EDGE('',*,*,#8,.T.);\n#10=EDGE_LOOP('',(#9));\n"
      "#11=FACE_OUTER_BOUND('',#10,.T.);\n#12=PLANE('',#6);\n"
      "#13=ADVANCED_FACE('',(#11),#12,.T.);\n#14=CLOSED_SHELL('',(#13));\n"
      "#15=MANIFOLD_SOLID_BREP('disc',#14);\n";
  const auto [parts, report] = bridge(data);
  ASSERT_EQ(parts.size(), 1u);
  const qvo_core::BRep& brep = brep_of(parts[0]);
  ASSERT_EQ(brep.edges.size(), 1u);
  // The edge keeps its circle type while its parameters hold only the chord.
  EXPECT_EQ(brep.edges[0].curve, CurveType::circle);
  const auto& line = std::get<CurveParams::Line>(brep.curve_params.at("edge_s0_0").value);
  EXPECT_EQ(line.point, (qvo_core::Point3{2, 0, 0}));
  EXPECT_EQ(line.direction, (qvo_core::Point3{1, 0, 0}));
  // The chord stands for a circle.
  EXPECT_EQ(report.entities[1].status, EntityStatus::approximate);
  EXPECT_EQ(report.overall, Fidelity::approximate);
}

TEST(BridgeParts, WeightsStayOnlyWhenOneDiffersFromOne) {
  struct Case {
    std::string weights;
    bool kept;
  };
  // A weight 1e-13 away from one is treated as one and dropped; 1e-9 away is kept.
  const std::vector<Case> cases = {
      {"((1.5,1.),(1.,1.))", true},
      {"((1.,1.),(1.,1.0000000000001))", false},
      {"((1.,1.),(1.,1.000000001))", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weights);
    const auto [parts, report] =
        bridge(rational_patch(100, c.weights) + square_solid(100, "", 0.0, "#150"));
    const qvo_core::BRep& brep = brep_of(parts.at(0));
    EXPECT_EQ(brep.faces.at(0).surface, SurfaceType::Nurbs);
    ASSERT_EQ(brep.surface_params.count("face_s0_0"), 1u);
    const auto& nurbs =
        std::get<SurfaceParams::NurbsSurface>(brep.surface_params.at("face_s0_0").value);
    EXPECT_EQ(nurbs.degree_u, 1u);
    EXPECT_EQ(nurbs.degree_v, 1u);
    // The knot multiplicities (2,2) expanded over (0,1).
    EXPECT_EQ(nurbs.knots_u, (std::vector<double>{0, 0, 1, 1}));
    ASSERT_EQ(nurbs.control_points.size(), 2u);
    // Matches the grid order of rational_patch: row 0 column 1 is corner (0,1,0).
    EXPECT_EQ(nurbs.control_points[0][1], (qvo_core::Point3{0, 1, 0}));
    EXPECT_EQ(nurbs.control_points[1][0], (qvo_core::Point3{1, 0, 0}));
    ASSERT_EQ(nurbs.weights.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(nurbs.weights->size(), 2u);
      EXPECT_EQ(nurbs.weights->at(0).size(), 2u);
      // In each kept case, the weight at row 0 column 1 is 1.
      EXPECT_EQ(nurbs.weights->at(0)[1], 1.0);
    }
  }
}

TEST(BridgeParts, VoidShellsContinueTheFaces) {
  // The void is the oriented shell of solid 200 (#246) inside the outer shell #146 of solid 100.
  const std::string data = plane_solid(100) + plane_solid(200, "", 0.5) +
                           "#300=ORIENTED_CLOSED_SHELL('',*,#246,.F.);\n"
                           "#301=BREP_WITH_VOIDS('hollow',#146,(#300));\n";
  const auto [parts, report] = bridge(data);
  // The two plain solids come first, in entity order, then the B-rep with
  // its void.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].name, "hollow");
  const qvo_core::BRep& brep = brep_of(parts[2]);
  ASSERT_EQ(brep.faces.size(), 2u);
  // The void's face continues the numbering: face 1, edges from 4, vertices from index 8.
  EXPECT_EQ(brep.faces[1].id, "face_s2_1");
  EXPECT_EQ(brep.faces[1].edges.front(), "edge_s2_4");
  // Vertex 8 is the first corner of the void face, written at z = 0.5.
  EXPECT_EQ(brep.vertices.at(8).point, (qvo_core::Point3{0, 0, 0.5}));
}

TEST(BridgeUnits, PartsAreLabelledAndScaledAsTheImportersOwnReading) {
  // The square's corners are written at z = 100.
  struct Case {
    std::string unit;
    qvo_core::Unit label;
    double z;
    std::string note;  // empty: numbers kept as written, no entry
  };
  // Units the model can label keep their numbers. FOOT and micrometre are scaled to millimetres:
  // 100 × 304.8 = 30480 and 100 × 0.001 = 0.1.
  const std::vector<Case> cases = {
      {si_metre(".MILLI."), qvo_core::Unit::mm, 100, ""},
      {si_metre(".CENTI."), qvo_core::Unit::cm, 100, ""},
      {si_metre("$"), qvo_core::Unit::m, 100, ""},
      {converted(100, "INCH", "25.4"), qvo_core::Unit::inch, 100, ""},
      {converted(100, "FOOT", "304.8"), qvo_core::Unit::mm, 30480, "FOOT scaled to mm by 304.8"},
      {si_metre(".MICRO."), qvo_core::Unit::mm, 0.1, "micrometre scaled to mm by 0.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::string text = step_file(plane_solid(100, "", 100.0) + in_unit(100, c.unit));
    const auto [parts, report] = import_bridge(text, "bracket");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].semantics.coordinate_system.length_unit, c.label);
    const qvo_core::BRep& brep = brep_of(parts[0]);
    EXPECT_DOUBLE_EQ(brep.vertices.at(1).point[2], c.z);
    // vertices[1] ends edge 0 at corner (1,0,100), so x scales to z / 100.
    EXPECT_DOUBLE_EQ(brep.vertices.at(1).point[0], c.z / 100);
    // Edge 1 starts at corner (1,0,100) and runs along +y; the direction stays unscaled.
    const auto& line = std::get<CurveParams::Line>(brep.curve_params.at("edge_s0_1").value);
    EXPECT_DOUBLE_EQ(line.point[2], c.z);
    EXPECT_EQ(line.direction, (qvo_core::Point3{0, 1, 0}));
    EXPECT_DOUBLE_EQ(parts[0].bounding_box->max[2], c.z);
    const auto& nurbs =
        std::get<SurfaceParams::NurbsSurface>(brep.surface_params.at("face_s0_0").value);
    // A relative tolerance, since the control points come through the NURBS conversion.
    EXPECT_NEAR(nurbs.control_points.at(0).at(0)[2], c.z, 1e-9 * c.z);
    if (c.note.empty()) {
      // No unit entry: only vertices, edges and faces are reported.
      EXPECT_EQ(report.entities.size(), 3u);
    } else {
      EXPECT_EQ(report.entities.back(),
                (qvo_core::EntityFidelity{"length_unit", 1, EntityStatus::approximate, c.note}));
    }
    // The importer's own reading of the same text.
    const auto [own, own_report] =
        qvo_step::import_step_bytes(text, "bracket", qvo_step::Fallback::Skip);
    ASSERT_EQ(own.parts.size(), 1u);
    EXPECT_EQ(own.parts[0].semantics.coordinate_system.length_unit, c.label);
    EXPECT_DOUBLE_EQ(own.parts[0].geometry.brep()->vertices.at(1).point[2], c.z);
    EXPECT_EQ(own_report.entities.back().entity == "length_unit", !c.note.empty());
    if (!c.note.empty()) {
      EXPECT_EQ(own_report.entities.back(), report.entities.back());
    }
  }
}

TEST(BridgeUnits, MixedUnitsScaleEveryPartToMillimetres) {
  const std::string text =
      step_file(plane_solid(100, "", 100.0) + in_unit(100, si_metre(".CENTI.")) +
                plane_solid(200, "", 100.0) + in_unit(200, converted(200, "INCH", "25.4")));
  const auto [parts, report] = import_bridge(text, "bracket");
  ASSERT_EQ(parts.size(), 2u);
  // 100 cm → 1000 mm and 100 in × 25.4 → 2540 mm.
  const double z[] = {1000, 2540};
  for (size_t s = 0; s < parts.size(); ++s) {
    EXPECT_EQ(parts[s].semantics.coordinate_system.length_unit, qvo_core::Unit::mm);
    EXPECT_DOUBLE_EQ(brep_of(parts[s]).vertices.at(0).point[2], z[s]);
  }
  const qvo_core::EntityFidelity entry{
      "length_unit", 2, EntityStatus::approximate,
      "mixed length units scaled to mm: centimetre by 10, INCH by 25.4"};
  EXPECT_EQ(report.entities.back(), entry);
  EXPECT_EQ(report.overall, Fidelity::approximate);
  const auto [own, own_report] =
      qvo_step::import_step_bytes(text, "bracket", qvo_step::Fallback::Skip);
  EXPECT_EQ(own_report.entities.back(), entry);
}

TEST(BridgeReport, CountsAndStatusesFollowTheEdgesAndFaces) {
  const auto [parts, report] = bridge(plane_solid(100) + plane_solid(200, "", 1.0));
  EXPECT_EQ(report.source_format, "step");
  EXPECT_EQ(report.target_format, "qvo");
  ASSERT_EQ(report.entities.size(), 3u);
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"VERTEX_POINT", 16}, {"EDGE_CURVE", 8}, {"ADVANCED_FACE", 2}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.entities[i].entity, expected[i].first);
    EXPECT_EQ(report.entities[i].count, expected[i].second);
    EXPECT_EQ(report.entities[i].status, EntityStatus::lossless);
    EXPECT_EQ(report.entities[i].note, "OCCT bridge");
  }
  EXPECT_EQ(report.overall, Fidelity::lossless);
}

TEST(BridgeReport, FaceWithoutSurfaceParametersMakesTheFacesApproximate) {
  // The face's geometry is an entity that no surface converts from.
  const auto [parts, report] = bridge(plane_solid(100) + square_solid(200, "", 1.0, "#240"));
  const qvo_core::BRep& second = brep_of(parts.at(1));
  EXPECT_EQ(second.faces.at(0).surface, SurfaceType::Other);
  EXPECT_EQ(second.surface_params.count("face_s1_0"), 0u);
  EXPECT_EQ(second.faces.at(0).edges.size(), 4u);
  EXPECT_EQ(report.entities.at(0).status, EntityStatus::lossless);
  EXPECT_EQ(report.entities.at(1).status, EntityStatus::lossless);
  // entities[2] is ADVANCED_FACE; vertices and edges stay lossless.
  EXPECT_EQ(report.entities.at(2).status, EntityStatus::approximate);
  EXPECT_EQ(report.overall, Fidelity::approximate);
}

TEST(BridgeFailure, RefusedTextsFailWithOneLineAndPrintNothing) {
  const std::string box = step_file(plane_solid(100));
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // empty: any "OCCT read: " message
  };
  const std::vector<Case> cases = {
      {"no solid", step_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"),
       "Parse error: OCCT read: no solid in the model"},
      {"empty data", step_file(""), ""},
      {"no exchange file", "solid cube 1 2 3\n", ""},
      {"empty text", "", ""},
      {"truncated", box.substr(0, box.size() / 2), ""},
      {"cut in a string", box.substr(0, box.find("'hand'") + 3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both streams are captured to check that a failure prints nothing.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string message = import_failure(c.text);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    if (c.message.empty()) {
      EXPECT_EQ(message.rfind("Parse error: OCCT read: ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    // The message must fit on one line.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(BridgeFailure, ReadingAgainAfterAFailureWorks) {
  // A failed read must not keep the next import from working.
  EXPECT_EQ(import_failure("nothing").rfind("Parse error: ", 0), 0u);
  const auto [parts, report] = bridge(plane_solid(100));
  EXPECT_EQ(parts.size(), 1u);
}

}  // namespace
