/*
 * Tests the fidelity report of the STEP importer. Each test runs a DATA-section text through
 * import_data and checks entries by name, through status_of, said or report_entry. Shared text
 * fixtures come first: kPlaced and kSurfaces hold the geometry, and face() and solid_of() add
 * numbered topology from a chosen base so that blocks can be joined without clashing ids. The
 * tests cover how solids decide which entities belong to a part, how unresolved references turn
 * entries approximate or dropped, and how unread names are capped. The last test calls
 * import_report directly on a hand-filled mapping.
 */
#include <gtest/gtest.h>

#include "step/report.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/common.hpp"

namespace {

using qvo_test::report_entry;

using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::Fidelity;
using qvo_core::FidelityReport;
using step_test::import_data;
using step_test::said;

// The entry's status and note as one text: "lossless", "approximate: note".
std::string status_of(const FidelityReport& r, std::string_view name) {
  // A missing entry reads as "absent", so a test can compare its absence as text like any other
  // status.
  const EntityFidelity* e = report_entry(r, name);
  if (e == nullptr) return "absent";
  // Indexed by the status's integer value, so this order must follow the enumerators of
  // EntityStatus.
  static const char* const names[] = {"lossless", "approximate", "degraded", "dropped"};
  std::string out = names[static_cast<int>(e->status)];
  // The note is optional. When present it follows the status after ": ", giving for example
  // "approximate: 1 of 2 not resolved".
  if (e->note) out += ": " + *e->note;
  return out;
}

// #4 is a complete placement. #5 names the undefined #99 as its reference direction, so nothing
// placed on #5 resolves. #7 is the single vertex that every edge made by face() starts and ends
// on.
const std::string kPlaced =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));"
    "#3=DIRECTION('',(1.,0.,0.));#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);"
    "#5=AXIS2_PLACEMENT_3D('',#1,#2,#99);#6=VECTOR('',#3,1.);"
    "#7=VERTEX_POINT('',#1);";

// A face on `surface` bounded by one edge on `curve`, numbered from `base`
// (face base+4).
std::string face(int base, const std::string& surface, const std::string& curve) {
  // n(k) renders the reference base+k. For base 100 the face uses #100 to #104.
  auto n = [&](int k) { return "#" + std::to_string(base + k); };
  // The edge runs from #7 back to #7, so each face is bounded by one closed edge. The
  // ADVANCED_FACE is base+4, which is the id a caller passes to solid_of.
  return n(0) + "=EDGE_CURVE('',#7,#7," + curve + ",.T.);" + n(1) + "=ORIENTED_EDGE('',*,*," +
         n(0) + ",.T.);" + n(2) + "=EDGE_LOOP('',(" + n(1) + "));" + n(3) + "=FACE_BOUND(''," +
         n(2) + ",.T.);" + n(4) + "=ADVANCED_FACE('',(" + n(3) + ")," + surface + ",.T.);";
}

// The shell takes id `at` and the solid at+1. For example, solid_of(200, "#104") writes
// #200=CLOSED_SHELL and #201=MANIFOLD_SOLID_BREP.
std::string solid_of(int at, const std::string& faces) {
  return "#" + std::to_string(at) + "=CLOSED_SHELL('',(" + faces + "));#" + std::to_string(at + 1) +
         "=MANIFOLD_SOLID_BREP('',#" + std::to_string(at) + ");";
}

// #20, #21, #30 and #31 sit on the complete placement #4 or on resolved points. #22 and #32 sit on
// #5, so they cannot be resolved.
const std::string kSurfaces =
    "#20=PLANE('',#4);#21=CYLINDRICAL_SURFACE('',#4,2.);#22=PLANE('',#5);"
    "#30=LINE('',#1,#6);#31=CIRCLE('',#4,1.);#32=CIRCLE('',#5,1.);";

// With no solid at all, the report still opens with the counts of vertices, edges and faces made.
TEST(StepReport, FirstThreeEntriesCountWhatWasMade) {
  // #3 names the undefined #99, so only one of the two vertices is made.
  const auto [doc, r] = import_data(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=VERTEX_POINT('',#1);"
      "#3=VERTEX_POINT('',#99);#4=SHAPE_REPRESENTATION('',(),$);");
  // Guards the indexing below.
  ASSERT_GE(r.entities.size(), 3u);
  EXPECT_EQ(r.entities[0], (EntityFidelity{"VERTEX_POINT", 1, EntityStatus::lossless, {}}));
  EXPECT_EQ(r.entities[1], (EntityFidelity{"EDGE_CURVE", 0, EntityStatus::lossless, {}}));
  // The face entry is present and approximate even with a count of zero.
  EXPECT_EQ(r.entities[2], (EntityFidelity{"ADVANCED_FACE", 0, EntityStatus::approximate,
                                           "surface parameters not evaluated at v0"}));
  // The point #1 is kept only because a vertex references it.
  EXPECT_EQ(status_of(r, "CARTESIAN_POINT"),
            "approximate: only vertex-referenced points preserved");
  // No geometry is read from the representation, so the whole entity is dropped.
  EXPECT_EQ(*report_entry(r, "SHAPE_REPRESENTATION"),
            (EntityFidelity{"SHAPE_REPRESENTATION", 1, EntityStatus::dropped, {}}));
  // The entries are the three fixed ones, CARTESIAN_POINT and SHAPE_REPRESENTATION. The vertex
  // type read from the text does not add a second entry.
  EXPECT_EQ(r.entities.size(), 5u);  // VERTEX_POINT is not listed twice
  // A dropped entry leaves the overall fidelity at degraded. The document's provenance carries the
  // same value.
  EXPECT_EQ(r.overall, Fidelity::degraded);
  EXPECT_EQ(doc.provenance.conversion_fidelity, Fidelity::degraded);
}

// A plane face bounded by a line and a cylinder face bounded by a circle, all on #4, in one solid.
TEST(StepReport, ASolidOfResolvedAnalyticFacesIsLossless) {
  const auto [doc, r] =
      import_data(kPlaced + kSurfaces + face(100, "#20", "#30") + face(110, "#21", "#31") +
                  solid_of(200, "#104,#114") + "#300=PRODUCT('p','p','',());");
  EXPECT_EQ(status_of(r, "ADVANCED_FACE"), "lossless");
  EXPECT_EQ(status_of(r, "PLANE"), "lossless: parameters preserved");
  EXPECT_EQ(status_of(r, "CYLINDRICAL_SURFACE"), "lossless: parameters preserved");
  EXPECT_EQ(status_of(r, "LINE"), "lossless: parameters preserved");
  EXPECT_EQ(status_of(r, "CIRCLE"), "lossless: parameters preserved");
  EXPECT_EQ(status_of(r, "PRODUCT"), "dropped");
  EXPECT_EQ(status_of(r, "CARTESIAN_POINT"), "lossless: consumed via parameter resolution");
  for (const char* name : {"DIRECTION", "VECTOR"}) {
    EXPECT_EQ(status_of(r, name), "lossless: consumed via parameter resolution") << name;
  }
  // #4 resolves but #5 does not because of #99. #5 still counts, since #22 and #32 from kSurfaces
  // are built on it.
  EXPECT_EQ(status_of(r, "AXIS2_PLACEMENT_3D"), "approximate: 1 of 2 not resolved");
  // Pure topology wrappers carry no note when they are kept whole.
  for (const char* name : {"EDGE_LOOP", "FACE_BOUND", "ORIENTED_EDGE"}) {
    EXPECT_EQ(status_of(r, name), "lossless") << name;
  }
  // Shell and solid are reported as having become parts.
  EXPECT_EQ(status_of(r, "CLOSED_SHELL"), "lossless: mapped to parts");
  EXPECT_EQ(status_of(r, "MANIFOLD_SOLID_BREP"), "lossless: mapped to parts");
}

TEST(StepReport, PlacementsCountWhatResolved) {
  // "$" leaves the axis and the reference direction to their defaults.
  const std::string omitted =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#7=VERTEX_POINT('',#1);"
      "#4=AXIS2_PLACEMENT_3D('',#1,$,$);#5=AXIS2_PLACEMENT_3D('',#1,$,$);"
      "#20=PLANE('',#4);#21=CYLINDRICAL_SURFACE('',#5,2.);#31=CIRCLE('',#4,1.);";
  const std::string solid =
      face(100, "#20", "#31") + face(110, "#21", "#31") + solid_of(200, "#104,#114");
  // Cases run from all placements resolved, through some, to none: lossless, approximate, then
  // dropped with the failure count.
  const std::pair<std::string, const char*> cases[] = {
      // Omitted directions are the defaults: everything on them is held.
      {omitted + solid, "lossless: consumed via parameter resolution"},
      {omitted + "#6=AXIS2_PLACEMENT_3D('',#1,#99,$);" + solid, "approximate: 1 of 3 not resolved"},
      // Nothing on the placements resolved: dropped, saying how many failed.
      {"#1=CARTESIAN_POINT('',(0.,0.,0.));#7=VERTEX_POINT('',#1);"
       "#4=AXIS2_PLACEMENT_3D('',#9,$,$);#5=AXIS2_PLACEMENT_3D('',#1,$,#8);"
       "#20=PLANE('',#4);#21=CYLINDRICAL_SURFACE('',#5,2.);#31=CIRCLE('',#4,1.);" +
           solid,
       "dropped: 2 of 2 not resolved"},
  };
  for (const auto& [data, want] : cases) {
    const auto [doc, r] = import_data(data);
    EXPECT_EQ(status_of(r, "AXIS2_PLACEMENT_3D"), want) << data;
  }
  // Reimports the all-default case to check that surfaces and curves on defaulted placements keep
  // their parameters.
  const auto [doc, r] = import_data(omitted + solid);
  for (const char* name : {"PLANE", "CYLINDRICAL_SURFACE", "CIRCLE"}) {
    EXPECT_EQ(status_of(r, name), "lossless: parameters preserved") << name;
  }
  EXPECT_EQ(status_of(r, "ADVANCED_FACE"), "lossless");
}

TEST(StepReport, SolidsShellsLoopsAndCurveWrappersSayWhatWasMapped) {
  // #200/#201 a solid; #210 a shell no solid names; #230 a solid whose void
  // is #220 through #225; #240 a solid on an open shell. Edges lie on a
  // surface curve over a trimmed curve; a second trimmed curve and a seam
  // curve lie under no edge. The face #304 is bounded by a vertex loop, #314
  // by one without a vertex; only #304 is in a solid.
  const std::string data =
      kPlaced + kSurfaces +
      "#40=TRIMMED_CURVE('',#30,(),(),.T.,.PARAMETER.);"
      "#41=SURFACE_CURVE('',#40,(),.CURVE_3D.);#42=TRIMMED_CURVE('',#30,(),(),.T.,.PARAMETER.);"
      "#43=SEAM_CURVE('',#30,(),.CURVE_3D.);" +
      face(100, "#20", "#41") + face(110, "#21", "#31") + solid_of(200, "#104,#304") +
      "#210=CLOSED_SHELL('',(#114));#220=CLOSED_SHELL('',(#114));"
      "#225=ORIENTED_CLOSED_SHELL('',*,#220,.F.);#226=ORIENTED_CLOSED_SHELL('',*,#99,.F.);"
      "#230=BREP_WITH_VOIDS('',#200,(#225,#226));#240=MANIFOLD_SOLID_BREP('',#241);"
      "#241=OPEN_SHELL('',(#104));"
      "#300=VERTEX_LOOP('',#7);#301=FACE_BOUND('',#300,.T.);#304=ADVANCED_FACE('',(#301),#20,.T.);"
      "#310=VERTEX_LOOP('',#1);#311=FACE_BOUND('',#310,.T.);#314=ADVANCED_FACE('',(#311),#20,.T.);";
  // said() gives the count before the status, as in "2 lossless: mapped to parts".
  const auto [doc, r] = import_data(data);
  const std::pair<const char*, const char*> want[] = {
      {"MANIFOLD_SOLID_BREP", "1 lossless: mapped to parts"},
      {"BREP_WITH_VOIDS", "1 approximate: mapped to parts; which faces bound voids is not kept"},
      {"CLOSED_SHELL", "2 lossless: mapped to parts"},
      {"ORIENTED_CLOSED_SHELL",
       "1 approximate: mapped to parts; the shell's orientation is not kept"},
      {"SURFACE_CURVE", "1 lossless: looked through to the curve carried"},
      {"TRIMMED_CURVE", "2 approximate: 1 of 2 not looked through by an edge"},
      {"SEAM_CURVE", "1 dropped: 1 of 1 not looked through by an edge"},
      {"VERTEX_LOOP", "1 lossless: vertex kept with its face"},
      // #311, #210, #240, #226 and #310 reach no part.
      {"topology_in_no_part",
       "5 dropped: FACE_BOUND 1, CLOSED_SHELL 1, MANIFOLD_SOLID_BREP 1, ORIENTED_CLOSED_SHELL 1, "
       "VERTEX_LOOP 1 in no part"},
  };
  // Each row is checked on its own, so one mismatch does not hide the others.
  for (const auto& [name, text] : want) EXPECT_EQ(said(r, name), text) << name;
}

// Faces #100 (resolved plane and line) and #110 (unresolved plane #22 and circle #32).
TEST(StepReport, UnresolvedSurfacesAndCurvesCountOnlyWithinTheSolids) {
  // #22 is a plane without a full placement; #32 a circle likewise.
  const std::string faces = kPlaced + kSurfaces + face(100, "#20", "#30") + face(110, "#22", "#32");
  // The solid lists both faces, so the unresolved plane and circle count against their types.
  const auto [solo_doc, with_solid] = import_data(faces + solid_of(200, "#104,#114"));
  EXPECT_EQ(status_of(with_solid, "ADVANCED_FACE"),
            "approximate: surface parameters not evaluated at v0");
  // A single unresolved instance inside a part is enough to make the whole type entry approximate.
  EXPECT_EQ(status_of(with_solid, "PLANE"), "approximate: type mapped; parameters not preserved");
  // No face lies on the cylinder.
  EXPECT_EQ(status_of(with_solid, "CYLINDRICAL_SURFACE"), "dropped: carried by no face of a part");
  EXPECT_EQ(status_of(with_solid, "LINE"), "approximate: type mapped; parameters not preserved");
  EXPECT_EQ(status_of(with_solid, "CIRCLE"), "approximate: type mapped; parameters not preserved");

  // Without a solid, the unresolved plane and line do not pull their types down, but the face
  // entry still notes the unevaluated surface.
  const auto [doc, without] = import_data(faces);
  EXPECT_EQ(status_of(without, "ADVANCED_FACE"),
            "approximate: surface parameters not evaluated at v0");
  EXPECT_EQ(status_of(without, "PLANE"), "lossless: parameters preserved");
  EXPECT_EQ(status_of(without, "LINE"), "lossless: parameters preserved");

  // A solid listing only the resolved face holds everything it lists; the
  // face outside it, its edge and the plane and circle under them are
  // counted apart, as no part's.
  const auto [d2, partial] = import_data(faces + solid_of(200, "#104"));
  const std::pair<const char*, EntityFidelity> want[] = {
      {"ADVANCED_FACE", {"ADVANCED_FACE", 1, EntityStatus::lossless, {}}},
      {"EDGE_CURVE", {"EDGE_CURVE", 1, EntityStatus::lossless, {}}},
      {"PLANE", {"PLANE", 1, EntityStatus::lossless, "parameters preserved"}},
      {"LINE", {"LINE", 1, EntityStatus::lossless, "parameters preserved"}},
      {"faces_in_no_part",
       {"faces_in_no_part", 1, EntityStatus::dropped,
        "listed by no solid's shell: faces of a surface model beside solids are not a part"}},
      {"edges_in_no_part",
       {"edges_in_no_part", 1, EntityStatus::dropped, "bound no face of a part"}},
      {"surfaces_on_no_face",
       {"surfaces_on_no_face", 1, EntityStatus::dropped, "PLANE 1 carried by no face of a part"}},
      {"CIRCLE", {"CIRCLE", 2, EntityStatus::dropped, "carried by no edge of a part"}},
  };
  for (const auto& [name, e] : want) {
    // Checked before dereferencing below.
    ASSERT_NE(report_entry(partial, name), nullptr) << name;
    EXPECT_EQ(*report_entry(partial, name), e);
  }
}

TEST(StepReport, SensesLoopsAndCurvesTheModelDoesNotKeepAreApproximate) {
  // Two faces on a plane, one reversed with an outer and an inner bound; the
  // inner bound runs backwards over an edge whose curve does not resolve.
  const std::string data =
      kPlaced + kSurfaces +
      "#40=EDGE_CURVE('',#7,#7,#30,.T.);#41=EDGE_CURVE('',#7,#7,#32,.T.);"
      "#42=ORIENTED_EDGE('',*,*,#40,.T.);#43=ORIENTED_EDGE('',*,*,#41,.F.);"
      "#44=EDGE_LOOP('',(#42));#45=EDGE_LOOP('',(#43));"
      "#46=FACE_OUTER_BOUND('',#44,.T.);#47=FACE_BOUND('',#45,.F.);"
      "#48=ADVANCED_FACE('',(#46,#47),#20,.F.);#49=ADVANCED_FACE('',(#46),#20,.T.);" +
      solid_of(200, "#48,#49");
  // Notes gathered on one entry are joined with "; ", as FACE_BOUND shows.
  const auto [doc, r] = import_data(data);
  const std::pair<const char*, const char*> want[] = {
      {"EDGE_CURVE", "approximate: 1 of 2 edges without curve parameters"},
      {"ADVANCED_FACE", "approximate: 1 face reversed; the model keeps no face sense"},
      {"ORIENTED_EDGE", "approximate: 1 edge use reversed; the model keeps no edge orientation"},
      {"EDGE_LOOP", "approximate: 1 face with several loops kept as one edge list"},
      {"FACE_OUTER_BOUND", "approximate: 1 face with several loops kept as one edge list"},
      {"FACE_BOUND",
       "approximate: 1 face with several loops kept as one edge list; 1 bound reversed; the "
       "model keeps no loop orientation"},
  };
  for (const auto& [name, status] : want) EXPECT_EQ(status_of(r, name), status) << name;

  // Both face notes at once.
  const auto [d2, r2] = import_data(kPlaced + kSurfaces +
                                    "#40=EDGE_CURVE('',#7,#7,#30,.T.);"
                                    "#42=ORIENTED_EDGE('',*,*,#40,.T.);#44=EDGE_LOOP('',(#42));"
                                    "#46=FACE_OUTER_BOUND('',#44,.T.);"
                                    "#48=ADVANCED_FACE('',(#46),#22,.F.);"
                                    "#49=ADVANCED_FACE('',(#46),#22,.F.);" +
                                    solid_of(200, "#48,#49"));
  EXPECT_EQ(status_of(r2, "ADVANCED_FACE"),
            "approximate: surface parameters not evaluated at v0; 2 faces reversed; the model "
            "keeps no face sense");
  // The single forward edge on the resolved line, used forward in a single bound, leaves edge, use
  // and bound lossless.
  EXPECT_EQ(status_of(r2, "EDGE_CURVE"), "lossless");
  EXPECT_EQ(status_of(r2, "ORIENTED_EDGE"), "lossless");
  EXPECT_EQ(status_of(r2, "FACE_OUTER_BOUND"), "lossless");
}

TEST(StepReport, BSplineAndOtherTypes) {
  // #40 and #41 are face geometry with knots. #42 is a complex curve, #43 an extrusion over #41,
  // and #44 a plain B_SPLINE_CURVE.
  const std::string data =
      kPlaced +
      "#40=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#1),(#1,#1)),.U.,.F.,.F.,.F.,(2),(2),(0.),"
      "(0.),.U.);"
      "#41=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.U.,.F.,.F.,(2),(0.),.U.);"
      "#42=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1),.U.,.F.,.F.));"
      "#43=SURFACE_OF_LINEAR_EXTRUSION('',#41,#6);#44=B_SPLINE_CURVE('',1,(#1),.U.,.F.,.F.);" +
      face(100, "#40", "#41") + solid_of(200, "#104");
  const auto [doc, r] = import_data(data);
  EXPECT_EQ(status_of(r, "B_SPLINE_SURFACE_WITH_KNOTS"), "lossless: full parameters captured");
  EXPECT_EQ(status_of(r, "B_SPLINE_CURVE_WITH_KNOTS"), "lossless: full parameters captured");
  // The face is still approximate although its B-spline parameters are captured.
  EXPECT_EQ(status_of(r, "ADVANCED_FACE"), "approximate: surface parameters not evaluated at v0");
  EXPECT_EQ(status_of(r, "B_SPLINE_CURVE"), "dropped: carried by no edge of a part");
  EXPECT_EQ(status_of(r, "SURFACE_OF_LINEAR_EXTRUSION"), "dropped: carried by no face of a part");
  // The complex instance #42 is listed under BOUNDED_CURVE while nothing carries it.
  EXPECT_EQ(status_of(r, "BOUNDED_CURVE"), "dropped");
  // Carried, they are typed without parameters: one B_SPLINE_CURVE of two
  // lies under an edge.
  const auto [d2, carried] = import_data(data + face(120, "#43", "#42") + solid_of(210, "#124"));
  EXPECT_EQ(status_of(carried, "SURFACE_OF_LINEAR_EXTRUSION"),
            "approximate: type mapped; parameters not preserved");
  // Count 1 is #42 under the new edge. #44 is still under none and goes to curves_on_no_edge.
  EXPECT_EQ(*report_entry(carried, "B_SPLINE_CURVE"),
            (EntityFidelity{"B_SPLINE_CURVE", 1, EntityStatus::approximate,
                            "type mapped; parameters not preserved"}));
  EXPECT_EQ(status_of(carried, "curves_on_no_edge"),
            "dropped: B_SPLINE_CURVE 1 carried by no edge of a part");
}

TEST(StepReport, RationalBSplinesOfComplexInstancesAreNotCountedWithParameters) {
  // Rational B-splines are complex instances, which faces and edges carry
  // typed other, without parameters; #40 and #41 are plain B-splines.
  const std::string rational =
      kPlaced +
      "#40=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#1),(#1,#1)),.U.,.F.,.F.,.F.,(2),(2),(0.),"
      "(0.),.U.);"
      "#41=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.U.,.F.,.F.,(2),(0.),.U.);"
      "#50=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#1),(#1,#1)),.U.,.F.,.F.,.F.)"
      "B_SPLINE_SURFACE_WITH_KNOTS((2),(2),(0.),(0.),.U.)GEOMETRIC_REPRESENTATION_ITEM()"
      "RATIONAL_B_SPLINE_SURFACE(((1.,2.),(1.,1.)))REPRESENTATION_ITEM('')SURFACE());"
      "#51=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#1),.U.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((2),(0.),.U.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "RATIONAL_B_SPLINE_CURVE((1.,2.))REPRESENTATION_ITEM(''));";
  // Without solids, one part holds both faces.
  const auto [doc, r] = import_data(rational + face(100, "#40", "#41") + face(120, "#50", "#51"));
  // at(0) throws if no part was made. Without solids, the test's own comment says one part holds
  // both faces.
  const qvo_geom::BRep& brep = *doc.parts.at(0).geometry.brep();
  // Counts faces whose parameters are NURBS; only the face on the plain #40 should qualify.
  const auto nurbs_faces =
      std::count_if(brep.surface_params.begin(), brep.surface_params.end(), [](const auto& p) {
        return std::holds_alternative<qvo_geom::SurfaceParams::NurbsSurface>(p.second.value);
      });
  // The rational face is typed Other and has no parameter entry.
  const auto bare_faces = std::count_if(brep.faces.begin(), brep.faces.end(), [&](const auto& f) {
    return f.surface == qvo_geom::SurfaceType::Other && !brep.surface_params.contains(f.id);
  });
  ASSERT_EQ(nurbs_faces, 1);
  ASSERT_EQ(bare_faces, 1);
  // Only the edge on the plain #41 has curve parameters.
  ASSERT_EQ(brep.curve_params.size(), 1u);
  const std::pair<const char*, const char*> want[] = {
      {"B_SPLINE_SURFACE_WITH_KNOTS", "1 lossless: full parameters captured"},
      {"surfaces_without_parameters",
       "1 approximate: B_SPLINE_SURFACE_WITH_KNOTS 1 type mapped; parameters not preserved"},
      {"B_SPLINE_CURVE_WITH_KNOTS", "1 lossless: full parameters captured"},
      {"curves_without_parameters",
       "1 approximate: B_SPLINE_CURVE_WITH_KNOTS 1 type mapped; parameters not preserved"},
      {"B_SPLINE_SURFACE", "1 approximate: type mapped; parameters not preserved"},
      {"RATIONAL_B_SPLINE_SURFACE", "1 dropped"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(said(r, name), text) << name;
  // A rational face alone carries no parameters at all.
  const auto [d2, alone] = import_data(rational + face(120, "#50", "#51"));
  // With no parameterised instance carried, the shortfall is told in the named entry itself, so no
  // separate "without parameters" entry appears.
  EXPECT_EQ(said(alone, "B_SPLINE_SURFACE_WITH_KNOTS"),
            "1 approximate: type mapped; parameters not preserved");
  EXPECT_EQ(said(alone, "B_SPLINE_CURVE_WITH_KNOTS"),
            "1 approximate: type mapped; parameters not preserved");
  EXPECT_EQ(said(alone, "surfaces_without_parameters"), "absent");
  EXPECT_EQ(said(alone, "surfaces_on_no_face"),
            "1 dropped: B_SPLINE_SURFACE_WITH_KNOTS 1 carried by no face of a part");
}

TEST(StepReport, CurvesOfAWireframeAreDroppedWithTheirCount) {
  // A curve set of B-splines beside one vertex, no edge: the document holds
  // no curve, whatever their parameters.
  const auto [doc, r] =
      import_data(kPlaced +
                  "#40=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.U.,.F.,.F.,(2,2),(0.,1.),.U.);"
                  "#41=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.U.,.F.,.F.,(2,2),(0.,1.),.U.);"
                  "#42=GEOMETRIC_CURVE_SET('',(#40,#41));");
  // Both curves are dropped whatever their parameters, because no edge carries them.
  EXPECT_EQ(*report_entry(r, "B_SPLINE_CURVE_WITH_KNOTS"),
            (EntityFidelity{"B_SPLINE_CURVE_WITH_KNOTS", 2, EntityStatus::dropped,
                            "carried by no edge of a part"}));
  // The part made for the lone vertex holds no curve parameters.
  EXPECT_EQ(doc.parts[0].geometry.brep()->curve_params.size(), 0u);
}

TEST(StepReport, ProductsMapToPartNamesOnlyWhenAPartCarriesOne) {
  // The two solids list the same face #104, which still yields two parts.
  const std::string solids = kPlaced + kSurfaces + face(100, "#20", "#30") + solid_of(200, "#104") +
                             solid_of(210, "#104") + "#300=PRODUCT('p','p','',());";
  // Two solids that no product's shape holds keep their own names.
  const auto [doc, r] = import_data(solids);
  EXPECT_EQ(doc.parts.size(), 2u);
  // The PRODUCT reaches no shape here.
  EXPECT_EQ(status_of(r, "PRODUCT"), "dropped");
  EXPECT_EQ(status_of(r, "MANIFOLD_SOLID_BREP"), "lossless: mapped to parts");
  // The product's shape holds the second: it is named p.
  const auto [held_doc, held] =
      import_data(solids +
                  "#301=PRODUCT_DEFINITION_FORMATION('','',#300);"
                  "#302=PRODUCT_DEFINITION('design','',#301,$);"
                  "#303=PRODUCT_DEFINITION_SHAPE('','',#302);"
                  "#304=SHAPE_DEFINITION_REPRESENTATION(#303,#305);"
                  "#305=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#211),$);");
  // Only the held part, the second, takes the product's name.
  EXPECT_EQ(held_doc.parts[1].name, "p");
  EXPECT_EQ(status_of(held, "PRODUCT"), "lossless: mapped to part names");
  EXPECT_EQ(report_entry(held, "PRODUCT")->count, 1u);
}

TEST(StepReport, NamesNotReadAreListedUpToABoundThenCountedTogether) {
  // 300 invented names, name k used k % 3 + 1 times, beside one that is
  // read: 128 names listed, the other 172 in one entry, every instance
  // counted once. Names that only begin like a curve's or a surface's are
  // invented as well.
  for (const std::string stem : {"MADE_UP_", "B_SPLINE_CURVE_MADE_UP_", "B_SPLINE_SURFACE_"}) {
    SCOPED_TRACE(stem);
    // One name that is read, checked at the end to stay listed despite the cap.
    std::string data = "#1=CARTESIAN_POINT('',(0.,0.,0.));";
    uint64_t instances = 0;
    int id = 2;
    for (int k = 0; k < 300; ++k) {
      // Name k is written k % 3 + 1 times. Over 300 names that totals 100 × (1 + 2 + 3) = 600
      // instances.
      for (int use = 0; use <= k % 3; ++use, ++instances) {
        data += "#" + std::to_string(id++) + "=" + stem + std::to_string(k) + "('');";
      }
    }
    const auto [doc, r] = import_data(data);
    uint64_t listed = 0, listed_count = 0;
    for (const EntityFidelity& e : r.entities) {
      // rfind(stem, 0) == 0 is a prefix test: only invented names are gathered.
      if (e.entity.rfind(stem, 0) != 0) continue;
      ++listed;
      listed_count += e.count;
      EXPECT_EQ(e.status, EntityStatus::dropped);
    }
    // 128 of the 300 invented names are listed one by one; the other 172 fall into
    // other_entity_types.
    EXPECT_EQ(listed, 128u);
    const EntityFidelity* rest = report_entry(r, "other_entity_types");
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->status, EntityStatus::dropped);
    EXPECT_EQ(rest->note, "172 more entity types not read");
    // Every written instance is counted exactly once, whether listed or folded together: 600 in
    // total.
    EXPECT_EQ(listed_count + rest->count, instances);
    EXPECT_NE(report_entry(r, "CARTESIAN_POINT"), nullptr);
  }
}

// The report is built from the mapping alone, with no solids passed.
TEST(StepReport, IsAPureFunctionOfTheMappingAndSolids) {
  qvo_step::MappedGeometry m;
  m.type_counts = {{"LINE", 2}, {"EDGE_CURVE", 9}};
  const FidelityReport r = qvo_step::import_report(m, {});
  // The three fixed entries plus LINE. The EDGE_CURVE in type_counts adds no entry of its own.
  ASSERT_EQ(r.entities.size(), 4u);
  // entries[1] is EDGE_CURVE, and it counts edges made, which is zero here.
  EXPECT_EQ(r.entities[1].count, 0u);  // edges made, not entities written
  // No edge carries the lines.
  EXPECT_EQ(status_of(r, "LINE"), "dropped: carried by no edge of a part");
  // The dropped LINE entry makes the overall fidelity degraded.
  EXPECT_EQ(r.overall, Fidelity::degraded);
}

}  // namespace
