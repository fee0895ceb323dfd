/*
 * Tests for turning a parsed STEP data section into boundary-representation geometry. They cover
 * vertices, edges with their curve parameters, faces with surface parameters and edge lists, axis
 * placements, knot expansion, and the fidelity report built over the result. Most tests build a
 * Mapped, which parses text, derives an import budget from that same text and maps the entity
 * table, then look items up by id. Several tests feed repeated or oversized content to check that
 * expansion is charged to the budget and ends in a parse StepError. Report tests compare the text
 * said() returns for one entity type.
 */
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "step/mapping.hpp"
#include "step/report.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/common.hpp"

namespace {

using step_test::said;

using qvo_core::ImportBudget;
using qvo_geom::CurveParams;
using qvo_geom::CurveType;
using qvo_geom::Point3;
using qvo_geom::SurfaceParams;
using qvo_geom::SurfaceType;
using qvo_step::MappedGeometry;

// A table and its mapping, keeping the text both view.
struct Mapped {
  // The initialisers run in the order the fields are declared (text, table, budget, geometry), not
  // the order written here. The table is parsed from the member text, never from the moved-from
  // argument. Declaring table or budget above text would have them read an unbuilt string.
  explicit Mapped(std::string data)
      : text(std::move(data)),
        table(qvo_step::parse_data_section(text)),
        budget(qvo_step::step_budget_for(text)),
        geometry(qvo_step::map_geometry(table, budget)) {}

  // Returns null when no kept vertex has this id; tests use that to show a VERTEX_POINT was
  // dropped.
  const qvo_geom::BrepVertex* vertex(std::string_view id) const {
    return by_id(geometry.brep.vertices, id);
  }
  const qvo_geom::BrepEdge* edge(std::string_view id) const {
    return by_id(geometry.brep.edges, id);
  }
  const qvo_geom::BrepFace* face(std::string_view id) const {
    return by_id(geometry.brep.faces, id);
  }
  // Linear scan that returns the first match, so on duplicate ids the earliest item wins. The
  // pointer aims into the vector inside geometry and stays valid only while that vector is not
  // changed.
  template <class Items>
  static const typename Items::value_type* by_id(const Items& items, std::string_view id) {
    for (const auto& item : items) {
      if (item.id == id) return &item;
    }
    return nullptr;
  }
  // Curve parameters are keyed by the id of the edge, not the curve entity. An edge can exist with
  // a known curve type yet have no entry here, and tests check exactly that case.
  const CurveParams* curve(const std::string& id) const {
    const auto it = geometry.brep.curve_params.find(id);
    return it == geometry.brep.curve_params.end() ? nullptr : &it->second;
  }
  // Keyed by face id; null means no surface parameters were recorded for that face, even if the
  // face itself was kept.
  const SurfaceParams* surface(const std::string& id) const {
    const auto it = geometry.brep.surface_params.find(id);
    return it == geometry.brep.surface_params.end() ? nullptr : &it->second;
  }

  std::string text;
  qvo_step::EntityTable table;
  ImportBudget budget;
  MappedGeometry geometry;
};

// A placement at (1,2,3) with axis z and reference direction x.
const char* const kPlacement =
    "#1=CARTESIAN_POINT('',(1.,2.,3.));#2=DIRECTION('',(0.,0.,1.));"
    "#3=DIRECTION('',(1.,0.,0.));#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);";

// Vertices come out of seven VERTEX_POINTs, and only #6 and #8 survive. Typed wrappers around
// coordinates, even nested ones like T(U(3.)), are read through to their numbers.
TEST(StepMapping, VerticesNeedAPointOfExactlyThreeCoordinates) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(0.,1.));#2=VERTEX_POINT('',#1);"
      "#3=CARTESIAN_POINT('',(1.,2.,3.,4.));#4=VERTEX_POINT('',#3);"
      "#5=CARTESIAN_POINT('',(LENGTH_MEASURE(1.),2.,T(U(3.))));#6=VERTEX_POINT('',#5);"
      "#7=(CARTESIAN_POINT('',(1.,1.,1.))CARTESIAN_POINT('',(2.,2.,2.)));#8=VERTEX_POINT('',#7);"
      "#9=VERTEX_POINT('',#99);#10=VERTEX_POINT($);#11=VERTEX_POINT('',#4);");
  EXPECT_EQ(m.geometry.brep.vertices.size(), 2u);
  EXPECT_EQ(m.vertex("#2"), nullptr);
  EXPECT_EQ(m.vertex("#4"), nullptr);
  ASSERT_NE(m.vertex("#6"), nullptr);
  EXPECT_EQ(m.vertex("#6")->point, (Point3{1, 2, 3}));
  ASSERT_NE(m.vertex("#8"), nullptr);
  // For a complex instance that lists CARTESIAN_POINT twice, the coordinates of the later part are
  // the ones kept.
  EXPECT_EQ(m.vertex("#8")->point, (Point3{2, 2, 2}));
}

TEST(StepMapping, EdgesAndTheirCurves) {
  const Mapped m(std::string(kPlacement) +
                 "#10=CARTESIAN_POINT('',(5.,6.,7.,8.));#11=DIRECTION('',(0.,3.,0.));"
                 "#12=VECTOR('',#11,10.);#13=LINE('',#10,#12);#14=LINE('',#1,#11);"
                 "#15=CIRCLE('',#4,2.5);#16=CIRCLE('',#4,LENGTH_MEASURE(2.5));"
                 "#17=ELLIPSE('',#4,1.,3.);#18=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(),.U.,.F.,.F.));"
                 "#19=SURFACE_CURVE('',#13,(),.PCURVE_S1.);"
                 "#20=EDGE_CURVE('',#30,#31,#13,.T.);#21=EDGE_CURVE('',#30,#31,#14,.T.);"
                 "#22=EDGE_CURVE('',#30,#31,#15,.T.);#23=EDGE_CURVE('',#30,#31,#16,.T.);"
                 "#24=EDGE_CURVE('',#30,#31,#17,.T.);#25=EDGE_CURVE('',#30,#31,#18,.T.);"
                 "#26=EDGE_CURVE('',#30,#31,#99,.T.);#27=EDGE_CURVE('',$,#31,#13,.T.);"
                 "#28=EDGE_CURVE('',#30,#31,#19,.T.);#29=EDGE_CURVE('',#30,#31);");
  // Ten EDGE_CURVEs give eight edges. #27, whose start vertex is omitted, and #29, which has too
  // few parameters, are dropped. #26 on a missing curve stays as an edge of type other.
  EXPECT_EQ(m.geometry.brep.edges.size(), 8u);
  ASSERT_NE(m.edge("#20"), nullptr);
  EXPECT_EQ(m.edge("#20")->curve, CurveType::line);
  // The vertex ids are kept as written even though #30 and #31 are not defined in this data.
  EXPECT_EQ(m.edge("#20")->vertices, (std::array<std::string, 2>{"#30", "#31"}));
  // The direction as written, not normalised; the point's fourth value unused.
  EXPECT_EQ(*m.curve("#20"), (CurveParams{CurveParams::Line{{5, 6, 7}, {0, 3, 0}}}));
  // LINE #14 names a DIRECTION directly where #13 names a VECTOR, and both give the direction
  // (0,3,0).
  EXPECT_EQ(*m.curve("#21"), (CurveParams{CurveParams::Line{{1, 2, 3}, {0, 3, 0}}}));
  // Location and axis come from placement #4, with (1,2,3) and z; the radius 2.5 is read as
  // written.
  EXPECT_EQ(*m.curve("#22"), (CurveParams{CurveParams::Circle{{1, 2, 3}, {0, 0, 1}, 2.5}}));
  EXPECT_EQ(m.edge("#23")->curve, CurveType::circle);
  // Unlike vertex coordinates, a radius wrapped in LENGTH_MEASURE gives no circle parameters,
  // though the edge still counts as a circle.
  EXPECT_EQ(m.curve("#23"), nullptr);
  EXPECT_EQ(*m.curve("#24"), (CurveParams{CurveParams::Ellipse{{1, 2, 3}, {0, 0, 1}, 1, 3}}));
  // A B-spline written as a complex instance is typed other here, not nurbs.
  EXPECT_EQ(m.edge("#25")->curve, CurveType::other);
  EXPECT_EQ(m.curve("#25"), nullptr);
  EXPECT_EQ(m.edge("#26")->curve, CurveType::other);
  EXPECT_EQ(m.curve("#26"), nullptr);
  EXPECT_EQ(m.edge("#27"), nullptr);
  // A surface curve is looked through to its 3-D curve.
  EXPECT_EQ(m.edge("#28")->curve, CurveType::line);
  EXPECT_EQ(*m.curve("#28"), *m.curve("#20"));
  EXPECT_EQ(m.edge("#29"), nullptr);
}

// Wrapper entities (surface, seam, bounded surface and trimmed curves) are followed down to the
// 3-D curve they carry. This includes a surface curve over a trimmed curve, two levels deep.
TEST(StepMapping, EdgesLieOnTheCurveInsideSurfaceAndTrimmedCurves) {
  const std::string curves =
      std::string(kPlacement) +
      "#10=CIRCLE('',#4,2.);#12=LINE('',#1,#2);"
      "#11=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.U.,.F.,.F.,(2),(0.),.U.);";
  // Each edge #4n lies on the curve #2n.
  const Mapped m(curves +
                 "#20=SURFACE_CURVE('',#10,(#90,#91),.PCURVE_S1.);"
                 "#21=SEAM_CURVE('',#12,(#90,#91),.PCURVE_S1.);"
                 "#22=BOUNDED_SURFACE_CURVE('',#11,(#90),.PCURVE_S1.);"
                 "#23=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,"
                 ".PARAMETER.);#24=SURFACE_CURVE('',#23,(),.PCURVE_S1.);"
                 "#25=SURFACE_CURVE('',#25,(),.PCURVE_S1.);#26=SURFACE_CURVE('',$,(),.CURVE_3D.);"
                 "#27=SURFACE_CURVE('',#99,(),.CURVE_3D.);"
                 "#28=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1),.U.,.F.,.F.));"
                 "#29=TRIMMED_CURVE('',#28,(),(),.T.,.PARAMETER.);"
                 "#40=EDGE_CURVE('',#7,#8,#20,.T.);#41=EDGE_CURVE('',#7,#8,#21,.T.);"
                 "#42=EDGE_CURVE('',#7,#8,#22,.T.);#43=EDGE_CURVE('',#7,#8,#23,.T.);"
                 "#44=EDGE_CURVE('',#7,#8,#24,.T.);#45=EDGE_CURVE('',#7,#8,#25,.T.);"
                 "#46=EDGE_CURVE('',#7,#8,#26,.T.);#47=EDGE_CURVE('',#7,#8,#27,.T.);"
                 "#48=EDGE_CURVE('',#7,#8,#28,.T.);#49=EDGE_CURVE('',#7,#8,#29,.T.);");
  // The same curves straight under edges, for their parameters.
  const Mapped direct(curves +
                      "#30=EDGE_CURVE('',#7,#8,#10,.T.);#31=EDGE_CURVE('',#7,#8,#11,.T.);"
                      "#32=EDGE_CURVE('',#7,#8,#12,.T.);");
  // Each row names an edge of m, the curve type expected, and an edge of direct whose parameters
  // it must match.
  const struct {
    const char* edge;
    CurveType type;
    const char* direct_edge;  // the edge straight on its curve, or none
  } cases[] = {
      {"#40", CurveType::circle, "#30"},  {"#41", CurveType::line, "#32"},
      {"#42", CurveType::nurbs, "#31"},   {"#43", CurveType::circle, "#30"},
      {"#44", CurveType::circle, "#30"},  {"#45", CurveType::other, nullptr},
      {"#46", CurveType::other, nullptr}, {"#47", CurveType::other, nullptr},
      {"#48", CurveType::other, nullptr}, {"#49", CurveType::other, nullptr},
  };
  // Comparing against direct checks that a wrapped curve gets the same parameters as the bare
  // curve, without restating them. #45 refers to itself and must still come out as other rather
  // than loop.
  for (const auto& c : cases) {
    ASSERT_NE(m.edge(c.edge), nullptr) << c.edge;
    EXPECT_EQ(m.edge(c.edge)->curve, c.type) << c.edge;
    if (c.direct_edge == nullptr) {
      EXPECT_EQ(m.curve(c.edge), nullptr) << c.edge;
    } else {
      ASSERT_NE(m.curve(c.edge), nullptr) << c.edge;
      EXPECT_EQ(*m.curve(c.edge), *direct.curve(c.direct_edge)) << c.edge;
    }
  }
}

// Worked counts over the four faces #20 to #23. Faces #20 and #22 have sense .F., so two faces are
// reversed; #23 has $ and is not counted. The edge uses #1, #2 and #3 lie in loops, and #2 and #3
// are reversed.
TEST(StepMapping, SensesAndLoopsCountOverTheFacesMade) {
  // #24 is no face (too few parameters), and #4 lies in no loop.
  const Mapped m(
      "#1=ORIENTED_EDGE('',*,*,#11,.T.);#2=ORIENTED_EDGE('',*,*,#12,.F.);"
      "#3=ORIENTED_EDGE('',*,*,#13,.F.);#4=ORIENTED_EDGE('',*,*,#13,.F.);"
      "#5=EDGE_LOOP('',(#1,#2));#6=EDGE_LOOP('',(#3));"
      "#7=FACE_OUTER_BOUND('',#5,.F.);#8=FACE_BOUND('',#6,.F.);#9=FACE_BOUND('',#6,.T.);"
      "#20=ADVANCED_FACE('',(#7,#8),#30,.F.);#21=ADVANCED_FACE('',(#9),#30,.T.);"
      "#22=ADVANCED_FACE('',#9,#30,.F.);#23=ADVANCED_FACE('',(#7,#9,#8),#30,$);"
      "#24=ADVANCED_FACE('',(#9));");
  // Faces #20 and #23 each have more than one bound, which gives the two several-loop faces
  // charged to the loop and bound types. The bare #9 in #22 still counts as that face's one bound.
  const qvo_core::FidelityReport r = qvo_step::import_report(m.geometry, {});
  const std::string several = "2 faces with several loops kept as one edge list";
  const std::pair<const char*, std::string> want[] = {
      {"ADVANCED_FACE",
       "4 approximate: surface parameters not evaluated at v0; 2 faces reversed; the model keeps "
       "no face sense"},
      {"ORIENTED_EDGE", "3 approximate: 2 edge uses reversed; the model keeps no edge orientation"},
      {"EDGE_LOOP", "2 approximate: " + several},
      {"FACE_OUTER_BOUND",
       "1 approximate: " + several + "; 1 bound reversed; the model keeps no loop orientation"},
      {"FACE_BOUND",
       "2 approximate: " + several + "; 1 bound reversed; the model keeps no loop orientation"},
      {"topology_in_no_part", "1 dropped: ORIENTED_EDGE 1 in no part"},
  };
  // Each pair names an entity type and the exact line of report text expected for it.
  for (const auto& [name, text] : want) EXPECT_EQ(said(r, name), text) << name;
}

// Degree 2.5 rounds to 3. Of the points #1, $, #2, #99 and #3, only #1 and #2 remain, because #3
// has two coordinates. Multiplicities (2,1,2) over knots (0,0.5,1) expand to 0,0,0.5,1,1.
TEST(StepMapping, BSplineCurvesExpandTheirKnots) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));"
      "#3=CARTESIAN_POINT('',(1.,1.));"
      "#10=B_SPLINE_CURVE_WITH_KNOTS('',2.5,(#1,$,#2,#99,#3),.UNSPECIFIED.,.F.,.F.,"
      "(2.,1.,2.),(0.,0.5,1.),.UNSPECIFIED.);"
      "#11=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1),.U.,.F.,.F.,(4.,'x',4.),(0.,1.,2.),.U.);"
      "#12=B_SPLINE_CURVE_WITH_KNOTS('',-2,(),.U.,.F.,.F.,(1.5,0.4,-3.),(7.,8.,9.,10.));"
      "#13=B_SPLINE_CURVE_WITH_KNOTS('',3,(),.U.,.F.,(1.),(0.));"
      "#20=EDGE_CURVE('',#1,#2,#10,.T.);#21=EDGE_CURVE('',#1,#2,#11,.T.);"
      "#22=EDGE_CURVE('',#1,#2,#12,.T.);#23=EDGE_CURVE('',#1,#2,#13,.T.);");
  using Nurbs = CurveParams::NurbsCurve;
  const auto& a = std::get<Nurbs>(m.curve("#20")->value);
  EXPECT_EQ(a.degree, 3u);
  EXPECT_EQ(a.control_points, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(a.knots, (std::vector<double>{0, 0, 0.5, 1, 1}));
  EXPECT_FALSE(a.weights.has_value());
  // Non-numbers are passed over before the two lists are walked in step.
  const auto& b = std::get<Nurbs>(m.curve("#21")->value);
  EXPECT_EQ(b.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  // Degree -2 saturates to 0. Multiplicities 1.5, 0.4 and -3 round to 2, 0 and 0, so only the knot
  // 7 appears, twice, and 10 has no partner.
  const auto& c = std::get<Nurbs>(m.curve("#22")->value);
  EXPECT_EQ(c.degree, 0u);
  EXPECT_EQ(c.knots, (std::vector<double>{7, 7}));
  EXPECT_EQ(m.edge("#23")->curve, CurveType::nurbs);
  EXPECT_EQ(m.curve("#23"), nullptr);  // seven parameters
}

// round_count rounds halves up (2.5 to 3, 0.5 to 1). Negatives and NaN give 0, and values past the
// uint64_t range, infinity included, clamp to its maximum.
TEST(StepMapping, RoundedCountsSaturate) {
  using qvo_step::round_count;
  EXPECT_EQ(round_count(2.5), 3u);
  EXPECT_EQ(round_count(0.5), 1u);
  EXPECT_EQ(round_count(0.49), 0u);
  EXPECT_EQ(round_count(-0.4), 0u);
  EXPECT_EQ(round_count(-7.0), 0u);
  EXPECT_EQ(round_count(std::nan("")), 0u);
  EXPECT_EQ(round_count(1e300), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(round_count(std::numeric_limits<double>::infinity()),
            std::numeric_limits<uint64_t>::max());
}

// The budget is shared across calls. The first expansion takes 50+50 = 100 entries, exactly the
// limit, and succeeds. The next single entry would make 101 and must throw; FAIL() catches the
// case where it returns.
TEST(StepMapping, HostileMultiplicitiesExhaustTheBudgetNotMemory) {
  ImportBudget budget = qvo_step::step_budget(100);
  const std::vector<double> knots{0.0, 1.0};
  EXPECT_EQ(qvo_step::expand_knots(std::vector<double>{50, 50}, knots, budget).size(), 100u);
  try {
    qvo_step::expand_knots(std::vector<double>{1}, knots, budget);
    FAIL();
  } catch (const qvo_step::StepError& e) {
    EXPECT_EQ(e.kind(), qvo_step::StepErrorKind::Parse);
    EXPECT_EQ(e.text(),
              "Parse error: content expands past 100 entries (knots, face edges and copied faces)");
  }
}

// The limit is code points times 16 plus 65536. With a middle of 9 bytes there are 12 code points,
// giving 12*16+65536 = 65728, whatever the byte length of the three multi-byte characters.
TEST(StepMapping, TheBudgetCountsCodePointsOfTheDataSection) {
  // Lengths around the eight bytes counted at a time, with characters of
  // two, three and four bytes at either end.
  for (const std::string& middle : {std::string(""), std::string(7, 'x'), std::string(8, 'x'),
                                    std::string(9, 'x'), std::string(23, 'x')}) {
    const std::string text = "\xC3\xA9" + middle + "\xE2\x80\x83\xF0\x9F\x98\x80";
    const uint64_t code_points = middle.size() + 3;
    EXPECT_EQ(qvo_step::step_budget_for(text).limit(), code_points * 16 + 65536) << middle.size();
  }
  // Past the 255 words a byte lane holds before it is summed.
  std::string long_text;
  // 3001 two-byte characters are 6002 bytes but 3001 code points, so the limit is 3001*16+65536 =
  // 113552.
  for (int i = 0; i < 3001; ++i) long_text += "\xC3\xA9";
  EXPECT_EQ(qvo_step::step_budget_for(long_text).limit(), 3001 * 16 + 65536);
}

// Faces of each surface type. #32 has too few parameters and is dropped, which leaves twelve faces
// from #20 to #31.
TEST(StepMapping, Surfaces) {
  const Mapped m(std::string(kPlacement) +
                 "#5=AXIS2_PLACEMENT_3D('',#1,#2,$);#6=AXIS2_PLACEMENT_3D('',#1,#2);"
                 "#10=PLANE('',#4);#11=CYLINDRICAL_SURFACE('',#4,2.);"
                 "#12=CONICAL_SURFACE('',#4,1.,0.5);#13=SPHERICAL_SURFACE('',#4,3.);"
                 "#14=TOROIDAL_SURFACE('',#4,4.,1.);#15=SURFACE_OF_LINEAR_EXTRUSION('',#99,#98);"
                 "#16=PLANE('',#5);#17=PLANE('',#6);#18=SPHERICAL_SURFACE('',#4,$);"
                 "#19=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#1),(#1,#1)),.U.,.F.,.F.,.F.));"
                 "#20=ADVANCED_FACE('',(),#10,.T.);#21=ADVANCED_FACE('',(),#11,.T.);"
                 "#22=ADVANCED_FACE('',(),#12,.T.);#23=ADVANCED_FACE('',(),#13,.T.);"
                 "#24=ADVANCED_FACE('',(),#14,.T.);#25=ADVANCED_FACE('',(),#15,.T.);"
                 "#26=ADVANCED_FACE('',(),#16,.T.);#27=ADVANCED_FACE('',(),#17,.T.);"
                 "#28=ADVANCED_FACE('',(),#18,.T.);#29=ADVANCED_FACE('',(),#19,.T.);"
                 "#30=ADVANCED_FACE('',(),$,.T.);#31=ADVANCED_FACE('',(),#97,.T.);"
                 "#32=ADVANCED_FACE('',());");
  EXPECT_EQ(m.geometry.brep.faces.size(), 12u);
  const Point3 o{1, 2, 3}, z{0, 0, 1};
  // Placement #4 supplies the origin (1,2,3) and axis z. The cone's 1 and 0.5 and the torus's 4
  // and 1 are stored in the order written.
  EXPECT_EQ(*m.surface("#20"), (SurfaceParams{SurfaceParams::Plane{o, z}}));
  EXPECT_EQ(*m.surface("#21"), (SurfaceParams{SurfaceParams::Cylinder{o, z, 2}}));
  EXPECT_EQ(*m.surface("#22"), (SurfaceParams{SurfaceParams::Cone{o, z, 1, 0.5}}));
  EXPECT_EQ(*m.surface("#23"), (SurfaceParams{SurfaceParams::Sphere{o, 3}}));
  EXPECT_EQ(*m.surface("#24"), (SurfaceParams{SurfaceParams::Torus{o, z, 4, 1}}));
  const std::pair<const char*, SurfaceType> types[] = {
      {"#20", SurfaceType::Plane},  {"#21", SurfaceType::Cylinder}, {"#22", SurfaceType::Cone},
      {"#23", SurfaceType::Sphere}, {"#24", SurfaceType::Torus},    {"#25", SurfaceType::Extrusion},
      {"#26", SurfaceType::Plane},  {"#27", SurfaceType::Plane},    {"#28", SurfaceType::Sphere},
      {"#29", SurfaceType::Other},  {"#30", SurfaceType::Other},    {"#31", SurfaceType::Other},
  };
  // The surface type is kept even when parameters fail. #25 rests on missing references, #27 on a
  // three-parameter placement and #28 on an omitted radius, yet each keeps its type.
  for (const auto& [id, type] : types) {
    ASSERT_NE(m.face(id), nullptr) << id;
    EXPECT_EQ(m.face(id)->surface, type) << id;
  }
  // An omitted reference direction is the default; a placement of three
  // parameters resolves nothing.
  EXPECT_EQ(*m.surface("#26"), (SurfaceParams{SurfaceParams::Plane{o, z}}));
  // None of these faces gets surface parameters, whether because of bad references, an omitted
  // value, a complex instance or an absent surface.
  for (const char* id : {"#25", "#27", "#28", "#29", "#30", "#31"}) {
    EXPECT_EQ(m.surface(id), nullptr) << id;
  }
}

// Control-point rows are kept by position even when a row resolves to nothing. The $ row stays as
// an empty row, and (#2,#99) shrinks to one point, which leaves a ragged grid.
TEST(StepMapping, BSplineSurfaces) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));"
      "#10=B_SPLINE_SURFACE_WITH_KNOTS('',1,2.5,((#1,#2),$,(#2,#99)),.U.,.F.,.F.,.F.,"
      "(2,2),(3,3),(0.,1.),(0.,1.),.U.);"
      "#11=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2)),.U.,.F.,.F.,(2,2),(2,2),(0.,1.),"
      "(0.,1.));"
      "#20=ADVANCED_FACE('',(),#10,.T.);#21=ADVANCED_FACE('',(),#11,.T.);");
  const auto& s = std::get<SurfaceParams::NurbsSurface>(m.surface("#20")->value);
  EXPECT_EQ(s.degree_u, 1u);
  // The v degree 2.5 rounds to 3, and the v multiplicities (3,3) give 0,0,0,1,1,1.
  EXPECT_EQ(s.degree_v, 3u);
  EXPECT_EQ(s.control_points,
            (std::vector<std::vector<Point3>>{{{0, 0, 0}, {1, 0, 0}}, {}, {{1, 0, 0}}}));
  EXPECT_EQ(s.knots_u, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(s.knots_v, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(m.face("#21")->surface, SurfaceType::Nurbs);
  // The face keeps type Nurbs, but eleven parameters are too few for its parameters to be read.
  EXPECT_EQ(m.surface("#21"), nullptr);  // eleven parameters
}

// Faces collect edges by walking bounds, then loops, then oriented edges, reading each by
// parameter position. So #9 of unknown type ANYTHING still gives loop #6.
TEST(StepMapping, FaceEdgesFollowBoundsLoopsAndOrientedEdgesByPosition) {
  const Mapped m(
      "#1=ORIENTED_EDGE('',*,*,#11,.T.);#2=ORIENTED_EDGE('',*,*,#12,.F.);"
      "#3=ORIENTED_EDGE('',*,*,#13,.T.);#4=ORIENTED_EDGE('',*,*,$,.T.);"
      "#5=EDGE_LOOP('',(#1,#2,#4,#77,$));#6=EDGE_LOOP('',(#3,#1));"
      "#7=FACE_OUTER_BOUND('',#5,.T.);#8=FACE_BOUND('',#6,.T.);#9=ANYTHING('',#6);"
      "#20=ADVANCED_FACE('',(#7,#8),#30,.T.);#21=ADVANCED_FACE('',#9,#30,.T.);"
      "#22=ADVANCED_FACE('',$,#30,.T.);#23=ADVANCED_FACE('',(#7,#7,#66,1.),#30,.T.);");
  // Bound #7 gives #11 and #12; the $ edge of #4, the missing #77 and the $ entry add nothing.
  // Bound #8 then adds #13 and #11 again, so duplicates are kept.
  EXPECT_EQ(m.face("#20")->edges, (std::vector<std::string>{"#11", "#12", "#13", "#11"}));
  EXPECT_EQ(m.face("#21")->edges, (std::vector<std::string>{"#13", "#11"}));
  EXPECT_TRUE(m.face("#22")->edges.empty());
  // Listing #7 twice repeats its edges. The missing #66 and the number 1. are skipped.
  EXPECT_EQ(m.face("#23")->edges, (std::vector<std::string>{"#11", "#12", "#11", "#12"}));
}

// 2001 bounds each reach a loop of 2001 edge uses, about four million face edges. The text is only
// about 12,000 characters, which gives a budget limit of roughly 260,000.
TEST(StepMapping, BoundsListedOverAndOverExhaustTheBudget) {
  std::string loop = "#5=EDGE_LOOP('',(";
  std::string data;
  for (int i = 0; i < 2000; ++i) loop += "#1,";
  loop += "#1));";
  std::string face = "#20=ADVANCED_FACE('',(";
  for (int i = 0; i < 2000; ++i) face += "#7,";
  face += "#7),#30,.T.);";
  data = "#1=ORIENTED_EDGE('',*,*,#11,.T.);" + loop + "#7=FACE_BOUND('',#5,.T.);" + face;
  try {
    step_test::import_data(data);
    FAIL();
  } catch (const qvo_step::StepError& e) {
    EXPECT_EQ(e.kind(), qvo_step::StepErrorKind::Parse);
    EXPECT_NE(e.text().find("content expands past"), std::string::npos) << e.text();
  }
}

// The loop holds only $ entries and yields no edges, yet following it 4001 times must still run
// out the budget. Work spent walking loops is charged, not just the edges produced.
TEST(StepMapping, LoopsFollowedOverAndOverExhaustTheBudgetEvenWhenEmpty) {
  std::string loop = "#5=EDGE_LOOP('',(";
  for (int i = 0; i < 4000; ++i) loop += "$,";
  std::string face = "#20=ADVANCED_FACE('',(";
  for (int i = 0; i < 4000; ++i) face += "#7,";
  const std::string data = loop + "$));#7=FACE_BOUND('',#5,.T.);" + face + "#7),#30,.T.);";
  try {
    step_test::import_data(data);
    FAIL();
  } catch (const qvo_step::StepError& e) {
    EXPECT_NE(e.text().find("content expands past"), std::string::npos) << e.text();
  }
}

// Each part of a complex instance counts, repeats included, so #1 adds A twice and B once. The
// duplicate #3 keeps A and not C, which gives A 3 and B 2 with no C.
TEST(StepMapping, TypeCountsCountEveryStoredEntity) {
  const Mapped m("#1=(A()B()A());#2=B();#3=C();#3=A();");
  std::vector<std::pair<std::string, uint64_t>> counts;
  for (const auto& t : m.geometry.type_counts) counts.emplace_back(t.name, t.count);
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, uint64_t>>{{"A", 3}, {"B", 2}}));
}

// get_point reads the first three of four coordinates, where a VERTEX_POINT needs exactly three,
// and rejects a DIRECTION. get_vector_direction accepts a VECTOR or a bare DIRECTION, but not a
// VECTOR whose direction is a point.
TEST(StepMapping, ReferenceResolution) {
  const Mapped m(std::string(kPlacement) +
                 "#10=CARTESIAN_POINT('',(1.,2.,3.,4.));#11=CARTESIAN_POINT('',(1.,2.));"
                 "#12=VECTOR('',#3,2.);#13=VECTOR('',#1,2.);#14=VECTOR('',$);"
                 "#15=AXIS2_PLACEMENT_3D('',#1,#2,$);#16=DIRECTION('',(1.,'x',0.));");
  const auto& t = m.table;
  EXPECT_EQ(qvo_step::get_point(t, "#10"), (Point3{1, 2, 3}));
  EXPECT_EQ(qvo_step::get_point(t, "#11"), std::nullopt);
  EXPECT_EQ(qvo_step::get_point(t, "#2"), std::nullopt);
  EXPECT_EQ(qvo_step::get_direction(t, "#3"), (Point3{1, 0, 0}));
  EXPECT_EQ(qvo_step::get_direction(t, "#16"), std::nullopt);
  EXPECT_EQ(qvo_step::get_vector_direction(t, "#12"), (Point3{1, 0, 0}));
  EXPECT_EQ(qvo_step::get_vector_direction(t, "#3"), (Point3{1, 0, 0}));
  EXPECT_EQ(qvo_step::get_vector_direction(t, "#13"), std::nullopt);
  EXPECT_EQ(qvo_step::get_vector_direction(t, "#14"), std::nullopt);
  ASSERT_TRUE(qvo_step::get_axis2_placement(t, "#4"));
  EXPECT_EQ(qvo_step::get_axis2_placement(t, "#4")->x, (Point3{1, 0, 0}));
  ASSERT_TRUE(qvo_step::get_axis2_placement(t, "#15"));
  EXPECT_EQ(qvo_step::get_axis2_placement(t, "#15")->x, (Point3{1, 0, 0}));
}

// When the axis is omitted it becomes z, and an omitted reference becomes x, or y when the axis
// lies along x. In every row the third vector is the axis crossed with the second; for axis -x
// with reference y, that gives -z.
TEST(StepMapping, OmittedPlacementDirectionsTakeTheStandardsDefaults) {
  const std::string kit =
      "#1=CARTESIAN_POINT('',(1.,2.,3.));#2=DIRECTION('',(1.,0.,0.));"
      "#3=DIRECTION('',(-1.,0.,0.));#4=DIRECTION('',(0.,1.,0.));#5=DIRECTION('',(0.,0.,2.));"
      "#6=DIRECTION('',(3.,0.,3.));#7=DIRECTION('',(0.,0.,0.));#8=DIRECTION('',(0.,0.,-5.));";
  struct Case {
    const char* params;
    std::optional<std::array<Point3, 3>> axis_x_y;  // nothing: unresolved
  };
  const Point3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, mX{-1, 0, 0}, mZ{0, 0, -1}, Z2{0, 0, 2};
  using Frame = std::array<Point3, 3>;
  const Case cases[] = {
      {"#1,$,$", Frame{Z, X, Y}},
      {"#1,$,#4", Frame{Z, Y, mX}},
      {"#1,#2,$", Frame{X, Y, Z}},
      {"#1,#3,$", Frame{mX, Y, mZ}},
      {"#1,#4,$", Frame{Y, X, mZ}},
      // Kept as written for the parameter records; the frame is unit.
      {"#1,#5,#6", Frame{Z2, X, Y}},
      {"#1,#5,#8", std::nullopt},  // reference along the axis
      {"#1,#7,$", std::nullopt},   // zero axis
      {"#1,#99,$", std::nullopt},
      {"#1,$,#99", std::nullopt},
      {"#1,'z',$", std::nullopt},
      {"$,$,$", std::nullopt},
      {"#1,$", std::nullopt},
  };
  // Each case maps fresh data, so placements_resolved counts only the one placement #10, giving 1
  // or 0.
  for (const Case& c : cases) {
    const Mapped m(kit + "#10=AXIS2_PLACEMENT_3D(''," + c.params + ");");
    const auto p = qvo_step::get_axis2_placement(m.table, "#10");
    EXPECT_EQ(m.geometry.placements_resolved, c.axis_x_y ? 1u : 0u) << c.params;
    ASSERT_EQ(p.has_value(), c.axis_x_y.has_value()) << c.params;
    if (!p) continue;
    EXPECT_EQ(p->location, (Point3{1, 2, 3}));
    EXPECT_EQ(p->axis, (*c.axis_x_y)[0]) << c.params;
    EXPECT_EQ(p->x, (*c.axis_x_y)[1]) << c.params;
    EXPECT_EQ(p->y, (*c.axis_x_y)[2]) << c.params;
  }
}

// A placement that omits both directions still resolves to axis z, so the circle, cylinder and
// plane on it all get parameters.
TEST(StepMapping, CurvesAndSurfacesOnAPlacementWithOmittedDirectionsKeepTheirParameters) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(1.,2.,3.));#2=AXIS2_PLACEMENT_3D('',#1,$,$);"
      "#3=CIRCLE('',#2,4.);#4=VERTEX_POINT('',#1);#5=EDGE_CURVE('',#4,#4,#3,.T.);"
      "#6=CYLINDRICAL_SURFACE('',#2,4.);#7=ADVANCED_FACE('',(),#6,.T.);"
      "#8=PLANE('',#2);#9=ADVANCED_FACE('',(),#8,.T.);");
  const Point3 o{1, 2, 3}, z{0, 0, 1};
  ASSERT_NE(m.curve("#5"), nullptr);
  EXPECT_EQ(*m.curve("#5"), (CurveParams{CurveParams::Circle{o, z, 4}}));
  ASSERT_NE(m.surface("#7"), nullptr);
  EXPECT_EQ(*m.surface("#7"), (SurfaceParams{SurfaceParams::Cylinder{o, z, 4}}));
  ASSERT_NE(m.surface("#9"), nullptr);
  EXPECT_EQ(*m.surface("#9"), (SurfaceParams{SurfaceParams::Plane{o, z}}));
}

// Face #8 has bounds #7 and #4. #7's loop names a missing vertex, so the pair for #8 comes from
// #4.
TEST(StepMapping, AVertexLoopGivesItsFaceTheVertex) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(0.,0.,2.));#2=VERTEX_POINT('',#1);#3=VERTEX_LOOP('',#2);"
      "#4=FACE_BOUND('',#3,.T.);#5=ADVANCED_FACE('',(#4),#30,.T.);"
      "#6=VERTEX_LOOP('',#99);#7=FACE_BOUND('',#6,.T.);#8=ADVANCED_FACE('',(#7,#4),#30,.T.);"
      "#9=VERTEX_LOOP('',#1);#10=FACE_BOUND('',#9,.T.);#11=ADVANCED_FACE('',(#10),#30,.T.);");
  std::vector<std::pair<std::string, std::string>> found;
  // The face field is an index into the faces vector, so at() both checks it and maps it back to
  // an id.
  for (const auto& v : m.geometry.loop_vertices)
    found.emplace_back(m.geometry.brep.faces.at(v.face).id, v.vertex);
  // A loop whose vertex is missing, or is a point, gives nothing.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"#5", "#2"}, {"#8", "#2"}}));
  // One of the three loops gave a face its vertex; the bounds of the other
  // two gave their faces nothing.
  const qvo_core::FidelityReport r = qvo_step::import_report(m.geometry, {});
  // Loop #3 is counted once even though faces #5 and #8 both use it. Loops #6 and #9 and bounds #7
  // and #10 make up the four counted in no part.
  EXPECT_EQ(said(r, "VERTEX_LOOP"), "1 lossless: vertex kept with its face");
  EXPECT_EQ(said(r, "FACE_BOUND"),
            "1 approximate: 1 face with several loops kept as one edge list");
  EXPECT_EQ(said(r, "topology_in_no_part"), "4 dropped: VERTEX_LOOP 2, FACE_BOUND 2 in no part");
  // The loop vertex is recorded apart from the face, and none of it enters the face's edge list.
  EXPECT_TRUE(m.face("#5")->edges.empty());
}

// Edge #11 reaches line #3 through #5 and #4, and #12 through #4 again, yet each wrapper entity is
// counted once.
TEST(StepMapping, CurveWrappersLookedThroughAreCountedOnce) {
  const Mapped m(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(1.,0.,0.));#3=LINE('',#1,#2);"
      "#4=SURFACE_CURVE('',#3,(),.CURVE_3D.);#5=TRIMMED_CURVE('',#4,(),(),.T.,.PARAMETER.);"
      "#6=SEAM_CURVE('',$,(),.CURVE_3D.);#7=SEAM_CURVE('',#3,(),.CURVE_3D.);"
      "#10=VERTEX_POINT('',#1);#11=EDGE_CURVE('',#10,#10,#5,.T.);"
      "#12=EDGE_CURVE('',#10,#10,#4,.T.);#13=EDGE_CURVE('',#10,#10,#6,.T.);");
  const qvo_core::FidelityReport r = qvo_step::import_report(m.geometry, {});
  // This local map hides step_test::said for the rest of the test. report_entry's result is used
  // without a null check, so each of the three names must have a report entry.
  std::map<std::string, std::string> said;
  for (const char* name : {"SURFACE_CURVE", "TRIMMED_CURVE", "SEAM_CURVE"}) {
    const auto* e = qvo_test::report_entry(r, name);
    said[name] = std::to_string(e->count) + " " + e->note.value_or("");
  }
  // #6 carries no curve and #7 no edge uses.
  EXPECT_EQ(said, (std::map<std::string, std::string>{
                      {"SURFACE_CURVE", "1 looked through to the curve carried"},
                      {"TRIMMED_CURVE", "1 looked through to the curve carried"},
                      {"SEAM_CURVE", "2 2 of 2 not looked through by an edge"}}));
}

}  // namespace
