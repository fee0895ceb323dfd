// Faceted B-reps, oriented shells and faces, surface models beside solids and
// near-axis placements: small texts for the rules, and the files
// OpenCASCADE's writer made (tests/fixtures/step, occt_fixtures.cpp), whose
// counts OpenCASCADE's own reading gives in occt_figures.json.
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/os_files.hpp"
#include "step/mapping.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/common.hpp"

namespace {

using step_test::said;

using qvo_test::report_entry;

using qvo_core::Document;
using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_geom::BRep;
using qvo_geom::CurveParams;
using qvo_geom::Point3;
using qvo_geom::SurfaceParams;

std::string fixture(const std::string& name) {
  const qvo_core::Bytes bytes =
      qvo_core::read_whole_file(std::string(QVO_SOURCE_DIR) + "/tests/fixtures/step/" + name);
  return std::string(bytes.view());
}

std::pair<Document, FidelityReport> import_text(const std::string& text) {
  return qvo_step::import_step_bytes(text, "t.step", qvo_step::Fallback::Skip);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Faces, edges and vertices of each part.
std::vector<std::array<std::size_t, 3>> topology(const Document& doc) {
  std::vector<std::array<std::size_t, 3>> out;
  for (const auto& p : doc.parts) {
    const BRep& b = *p.geometry.brep();
    out.push_back({b.faces.size(), b.edges.size(), b.vertices.size()});
  }
  return out;
}

TEST(StepFaceted, PolygonCornersAreSharedAndEachSideIsOneLineEdge) {
  // Two triangles on one plane sharing the side #2-#3, one written as a
  // FACE_SURFACE; a third polygon repeats a corner and names a point that
  // does not resolve, and makes only the sides between resolved corners.
  const std::string data =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(4.,0.,0.));"
      "#3=CARTESIAN_POINT('',(0.,3.,0.));#4=CARTESIAN_POINT('',(4.,3.,0.));"
      "#5=CARTESIAN_POINT('',(0.,0.));#6=DIRECTION('',(0.,0.,1.));"
      "#7=AXIS2_PLACEMENT_3D('',#1,#6,$);#8=PLANE('',#7);"
      "#10=POLY_LOOP('',(#1,#2,#3));#11=FACE_OUTER_BOUND('',#10,.T.);"
      "#12=FACE_SURFACE('',(#11),#8,.T.);"
      "#20=POLY_LOOP('',(#3,#2,#4));#21=FACE_OUTER_BOUND('',#20,.T.);"
      "#22=ADVANCED_FACE('',(#21),#8,.F.);"
      "#30=POLY_LOOP('',(#1,#1,#4,#5,#99));#31=FACE_BOUND('',#30,.T.);"
      "#32=FACE_SURFACE('',(#31),#8,.T.);";
  const std::string text = step_test::step_file(data);
  const qvo_step::EntityTable table = qvo_step::parse_data_section(text);
  auto budget = qvo_step::step_budget_for(text);
  const qvo_step::MappedGeometry m = qvo_step::map_geometry(table, budget);
  std::map<std::string, Point3> vertices;
  for (const auto& v : m.brep.vertices) vertices[v.id] = v.point;
  EXPECT_EQ(vertices,
            (std::map<std::string, Point3>{
                {"#1", {0, 0, 0}}, {"#2", {4, 0, 0}}, {"#3", {0, 3, 0}}, {"#4", {4, 3, 0}}}));
  std::vector<std::vector<std::string>> face_edges;
  for (const auto& f : m.brep.faces) face_edges.push_back(f.edges);
  EXPECT_EQ(face_edges, (std::vector<std::vector<std::string>>{
                            {"#1-#2", "#2-#3", "#3-#1"}, {"#2-#3", "#2-#4", "#4-#3"}, {"#1-#4"}}));
  ASSERT_EQ(m.brep.edges.size(), 6u);
  for (const auto& e : m.brep.edges) {
    EXPECT_EQ(e.curve, qvo_geom::CurveType::line) << e.id;
    const Point3 a = vertices.at(e.vertices[0]), b = vertices.at(e.vertices[1]);
    const double len = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const Point3 dir{(b[0] - a[0]) / len, (b[1] - a[1]) / len, (b[2] - a[2]) / len};
    EXPECT_EQ(m.brep.curve_params.at(e.id), (CurveParams{CurveParams::Line{a, dir}})) << e.id;
  }
  EXPECT_EQ(m.brep.edges[1].vertices, (std::array<std::string, 2>{"#2", "#3"}));
  for (const char* face : {"#12", "#22", "#32"}) {
    EXPECT_EQ(m.brep.surface_params.at(face),
              (SurfaceParams{SurfaceParams::Plane{{0, 0, 0}, {0, 0, 1}}}));
  }
  // With no solid the one part holds it all; faces of both kinds count.
  const auto [doc, r] = import_text(text);
  EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{3, 6, 4}}));
  EXPECT_EQ(said(r, "ADVANCED_FACE"),
            "3 approximate: 1 face reversed; the model keeps no face sense");
  EXPECT_EQ(said(r, "FACE_SURFACE"), "2 lossless");
  EXPECT_EQ(said(r, "EDGE_CURVE"), "6 lossless");
  EXPECT_EQ(said(r, "POLY_LOOP"), "3 lossless");
}

TEST(StepFaceted, OpenCascadesFacetedPlateHasItsEdgesVerticesAndBox) {
  // OpenCASCADE's reading: 12 faces, 30 edges, 20 vertices. Its writer puts
  // each facet in an ADVANCED_FACE; converters from meshes write the
  // supertype FACE_SURFACE with the same attributes, read alike.
  const std::string plate = fixture("occt_faceted_plate_hole.step");
  for (const std::string& text : {plate, replaced(plate, "= ADVANCED_FACE(", "= FACE_SURFACE(")}) {
    const auto [doc, r] = import_text(text);
    EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{12, 30, 20}}));
    EXPECT_EQ(doc.parts[0].bounding_box, (qvo_geom::BoundingBox{{0, 0, 0}, {40, 30, 8}}));
    EXPECT_EQ(said(r, "VERTEX_POINT"), "20 lossless");
    EXPECT_EQ(said(r, "EDGE_CURVE"), "30 lossless");
    EXPECT_EQ(said(r, "FACETED_BREP"), "1 lossless: mapped to parts");
    EXPECT_EQ(said(r, "CLOSED_SHELL"), "1 lossless: mapped to parts");
    EXPECT_EQ(said(r, "PLANE"), "12 lossless: parameters preserved");
    EXPECT_EQ(said(r, "POLY_LOOP"),
              "14 approximate: 2 faces with several loops kept as one edge list");
  }
}

TEST(StepFaceted, PlacedFacetedSolidsAreOnePartWithItsInstances) {
  const auto [doc, r] = import_text(fixture("occt_faceted_placed.step"));
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "Block");
  EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{6, 12, 8}}));
  ASSERT_EQ(doc.assembly.instances.size(), 2u);
  for (const auto& i : doc.assembly.instances) EXPECT_EQ(i.part_ref, doc.parts[0].id);
  // block.2: a quarter turn about z, then 30 along x.
  const auto& m = doc.assembly.instances[1].transform.m;
  EXPECT_NEAR(m[0][1], -1.0, 1e-12);
  EXPECT_NEAR(m[0][3], 30.0, 1e-12);
  EXPECT_EQ(said(r, "NEXT_ASSEMBLY_USAGE_OCCURRENCE"), "2 lossless: mapped to instances");
}

TEST(StepFaceted, OrientedShellsAndFacesAreLookedThrough) {
  // The outer shell through an ORIENTED_CLOSED_SHELL, as written; then its
  // first face through an ORIENTED_FACE as well (OpenCASCADE 7.6 drops such
  // a face, and the solid with it; its entity model has the 6 faces).
  const std::string shell = fixture("occt_oriented_shell.step");
  const std::string face =
      replaced(replaced(shell, "CLOSED_SHELL('',(#17,", "CLOSED_SHELL('',(#9002,"), "ENDSEC;\nEND",
               "#9002 = ORIENTED_FACE('',*,#17,.F.);\nENDSEC;\nEND");
  for (const std::string& text : {shell, face}) {
    const auto [doc, r] = import_text(text);
    EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{6, 12, 8}}));
    EXPECT_EQ(said(r, "MANIFOLD_SOLID_BREP"), "1 lossless: mapped to parts");
    EXPECT_EQ(said(r, "ORIENTED_CLOSED_SHELL"),
              "1 approximate: mapped to parts; the shell's orientation is not kept");
    EXPECT_EQ(said(r, "VERTEX_POINT"), "8 lossless");
    EXPECT_EQ(said(r, "faces_in_no_part"), "absent");
  }
  const auto [doc, r] = import_text(face);
  EXPECT_EQ(said(r, "ORIENTED_FACE"),
            "1 approximate: mapped to parts; the face's orientation is not kept");
  // An oriented face whose face is missing names no face.
  const auto [d2, r2] = import_text(replaced(face, ",*,#17,.F.)", ",*,#77777,.F.)"));
  EXPECT_EQ(topology(d2), (std::vector<std::array<std::size_t, 3>>{{5, 12, 8}}));
  EXPECT_EQ(said(r2, "ORIENTED_FACE"), "1 dropped: not in any part");
  EXPECT_EQ(said(r2, "faces_in_no_part"),
            "1 dropped: listed by no solid's shell: faces of a surface model beside solids are "
            "not a part");
}

TEST(StepFaceted, OrientedFacesWrappingThemselvesEnd) {
  const auto [doc, r] = import_text(step_test::step_file(
      "#1=ORIENTED_FACE('',*,#1,.T.);#2=CLOSED_SHELL('',(#1));#3=MANIFOLD_SOLID_BREP('',#2);"));
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_TRUE(doc.parts[0].geometry.brep()->faces.empty());
  EXPECT_EQ(said(r, "ORIENTED_FACE"), "1 dropped: not in any part");
}

TEST(StepFaceted, ASurfaceModelBesideASolidIsCountedApart) {
  // A box beside an open shell of two faces of another box: OpenCASCADE
  // reads one solid of 6 faces, 12 edges, 8 vertices.
  const auto [doc, r] = import_text(fixture("occt_solid_open_shell.step"));
  EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{6, 12, 8}}));
  const std::pair<const char*, const char*> want[] = {
      {"VERTEX_POINT", "8 lossless"},
      {"EDGE_CURVE", "12 lossless"},
      {"ADVANCED_FACE", "6 approximate: 3 faces reversed; the model keeps no face sense"},
      {"faces_in_no_part",
       "2 dropped: listed by no solid's shell: faces of a surface model beside solids are not a "
       "part"},
      {"edges_in_no_part", "8 dropped: bound no face of a part"},
      {"vertices_in_no_part", "8 dropped: end no edge of a part"},
      {"PLANE", "6 lossless: parameters preserved"},
      {"surfaces_on_no_face", "2 dropped: PLANE 2 carried by no face of a part"},
      // The solid's 12 and the open shell's 8 edges lie on lines, and
      // OpenCASCADE writes a 2-D line for each edge on each face.
      {"LINE", "12 lossless: parameters preserved"},
      {"curves_on_no_edge", "40 dropped: LINE 40 carried by no edge of a part"},
      {"SURFACE_CURVE", "20 approximate: 8 of 20 not looked through by an edge"},
      {"CLOSED_SHELL", "1 lossless: mapped to parts"},
      // The solid's 6 faces have a loop each; the open shell's loops and
      // edge uses are in no part.
      {"EDGE_LOOP", "6 lossless"},
      {"FACE_BOUND", "6 approximate: 3 bounds reversed; the model keeps no loop orientation"},
      {"ORIENTED_EDGE",
       "24 approximate: 12 edge uses reversed; the model keeps no edge orientation"},
      {"topology_in_no_part", "12 dropped: FACE_BOUND 2, EDGE_LOOP 2, ORIENTED_EDGE 8 in no part"},
      // One product's name is the part's; the assembly's and the surface
      // model's name nothing.
      {"PRODUCT", "1 lossless: mapped to part names"},
      {"products_naming_no_part", "2 dropped: name no part or instance"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(said(r, name), text) << name;
}

TEST(StepFaceted, ASolidWhoseFacesAreNotReadIsInNoPart) {
  // OpenCASCADE's faceted box with its faces written by FACE_SURFACE's short
  // name, which the own reader does not know: without the fallback, the
  // solid's part holds no face, and nothing of its topology is carried.
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(
      std::string(QVO_SOURCE_DIR) + "/tests/fixtures/step_bridge/faceted_box.step");
  const auto [doc, r] = import_text(std::string(bytes.view()));
  EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{0, 0, 0}}));
  const std::pair<const char*, const char*> want[] = {
      {"ADVANCED_FACE", "0 approximate: surface parameters not evaluated at v0"},
      {"FACETED_BREP", "1 dropped: not in any part"},
      {"CLOSED_SHELL", "1 dropped: not in any part"},
      {"FACE_BOUND", "6 dropped: not in any part"},
      {"POLY_LOOP", "6 dropped: not in any part"},
      {"PLANE", "6 dropped: carried by no face of a part"},
      // The empty part is still named after its product.
      {"PRODUCT", "1 lossless: mapped to part names"},
      {"topology_in_no_part", "absent"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(said(r, name), text) << name;
  // Read under its long name, the same file is one part of what it lists.
  const auto [read, full] =
      import_text(replaced(std::string(bytes.view()), "FCSRF(", "FACE_SURFACE("));
  EXPECT_EQ(topology(read), (std::vector<std::array<std::size_t, 3>>{{6, 12, 8}}));
  for (const char* name : {"FACE_BOUND", "POLY_LOOP"}) EXPECT_EQ(said(full, name), "6 lossless");
  EXPECT_EQ(said(full, "FACETED_BREP"), "1 lossless: mapped to parts");
  EXPECT_EQ(said(full, "CLOSED_SHELL"), "1 lossless: mapped to parts");
}

TEST(StepFaceted, WithoutSolidsTheOnePartHoldsEveryShell) {
  // Only the surface model of the file above: every face is in the part.
  std::string text = fixture("occt_solid_open_shell.step");
  text = replaced(text, "MANIFOLD_SOLID_BREP(", "SOLID_NOT_READ(");
  const auto [doc, r] = import_text(text);
  EXPECT_EQ(topology(doc), (std::vector<std::array<std::size_t, 3>>{{8, 20, 16}}));
  EXPECT_EQ(said(r, "CLOSED_SHELL"), "1 lossless: mapped to parts");
  EXPECT_EQ(said(r, "faces_in_no_part"), "absent");
  EXPECT_EQ(said(r, "LINE"), "20 lossless: parameters preserved");
}

TEST(StepFaceted, AnAxisWithinRoundingOfMinusXFramesAsMinusXDoes) {
  // Rhino's (-1, 1e-15, 3e-15) with "$" for the reference direction: x
  // projects to a vector of length ~3e-15, which is noise; y serves.
  const std::string kit =
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(-1.,1.E-15,3.E-15));"
      "#3=DIRECTION('',(-1.,0.,0.));#4=DIRECTION('',(-1.,1.E-3,0.));"
      "#10=AXIS2_PLACEMENT_3D('',#1,#2,$);#11=AXIS2_PLACEMENT_3D('',#1,#3,$);"
      "#12=AXIS2_PLACEMENT_3D('',#1,#4,$);";
  const std::string text = step_test::step_file(kit);
  const qvo_step::EntityTable t = qvo_step::parse_data_section(text);
  const auto near = qvo_step::get_axis2_placement(t, "#10");
  const auto exact = qvo_step::get_axis2_placement(t, "#11");
  ASSERT_TRUE(near && exact);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(near->x[k], exact->x[k], 1e-12) << k;
    EXPECT_NEAR(near->y[k], exact->y[k], 1e-12) << k;
  }
  EXPECT_EQ(exact->x, (Point3{0, 1, 0}));
  // Farther from x, x made normal to the axis is a direction again.
  const auto tilted = qvo_step::get_axis2_placement(t, "#12");
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(tilted->x[0], 1e-3, 1e-9);
  EXPECT_NEAR(tilted->x[1], 1.0, 1e-6);

  // OpenCASCADE's cylinder of radius 5 along such an axis keeps its
  // parameters, and every placement resolves.
  const auto [doc, r] = import_text(fixture("occt_near_x_axis.step"));
  EXPECT_EQ(said(r, "AXIS2_PLACEMENT_3D"), "6 lossless: consumed via parameter resolution");
  EXPECT_EQ(said(r, "CYLINDRICAL_SURFACE"), "1 lossless: parameters preserved");
  EXPECT_EQ(said(r, "CIRCLE"), "2 lossless: parameters preserved");
  std::set<double> radii;
  for (const auto& [id, p] : doc.parts[0].geometry.brep()->surface_params) {
    if (const auto* c = std::get_if<SurfaceParams::Cylinder>(&p.value)) radii.insert(c->radius);
  }
  EXPECT_EQ(radii, (std::set<double>{5.0}));
}

}  // namespace
