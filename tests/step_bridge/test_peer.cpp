// The fallback on files OpenCASCADE wrote, against what OpenCASCADE itself
// makes of them through its own transfer of the whole file (which converts
// lengths to millimetres, where the fallback keeps the numbers of a unit the
// model names).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "base/os_files.hpp"
#include "step/bridge/occt_reader.hpp"
#include "step/bridge_fallback.hpp"
#include "step/budget.hpp"
#include "step/reader.hpp"
#include "step/step.hpp"
#include "support/common.hpp"

namespace {

using qvo_core::SurfaceParams;
using qvo_core::SurfaceType;

// One face of OpenCASCADE's reading, after conversion to a B-spline. It holds the degrees, the
// size of the pole grid, the lengths of the knot sequences with repeats, whether any weight is off
// 1, and the first pole. It also holds the edge count of the face as read, before conversion.
struct PeerFace {
  int degree_u = 0, degree_v = 0, rows = 0, columns = 0, knots_u = 0, knots_v = 0;
  bool weighted = false;
  gp_Pnt first_pole;
  int edges = 0;
};

// Returns a null handle when the face's surface, once any rectangular trim is unwrapped, is not a
// B-spline. The caller must check for that.
Handle(Geom_BSplineSurface) bspline_of(const TopoDS_Face& face) {
  TopLoc_Location location;
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face, location);
  if (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface); !trimmed.IsNull()) {
    surface = trimmed->BasisSurface();
  }
  // Applying the face's location puts the poles in the same frame as the fallback's, which the
  // first-pole comparison in the test relies on.
  auto bspline = Handle(Geom_BSplineSurface)::DownCast(surface->Transformed(location));
  if (!bspline.IsNull()) {
    // Making the spline non-periodic changes its pole and knot counts to the open form. The counts
    // compared against the fallback are those of that form, not of the periodic one.
    bspline->SetUNotPeriodic();
    bspline->SetVNotPeriodic();
  }
  return bspline;
}

PeerFace peer_face(const TopoDS_Face& face) {
  PeerFace peer;
  // The explorer visits every occurrence of an edge in the face. An edge that appears twice in the
  // face's wires is counted twice.
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) ++peer.edges;
  // The face's geometry is converted to NURBS on a copy of the face, as the second argument asks.
  BRepBuilderAPI_NurbsConvert convert(face, Standard_True);
  const Handle(Geom_BSplineSurface) s = bspline_of(TopoDS::Face(convert.Shape()));
  if (s.IsNull()) throw std::runtime_error("OpenCASCADE gave no B-spline");
  peer.degree_u = s->UDegree();
  peer.degree_v = s->VDegree();
  peer.rows = s->NbUPoles();
  peer.columns = s->NbVPoles();
  // UKnotSequence repeats each knot by its multiplicity, so the length is comparable to the
  // fallback's flat knot vector. For example, a degree-1 direction with 2 poles has 4 knots.
  peer.knots_u = s->UKnotSequence().Length();
  peer.knots_v = s->VKnotSequence().Length();
  for (int i = 1; i <= peer.rows; ++i) {
    for (int j = 1; j <= peer.columns; ++j) {
      // Only a weight that differs from 1 by more than 1e-12 marks the face weighted. Weights of
      // exactly 1 count as none, matching a fallback that then carries no weights.
      peer.weighted = peer.weighted || std::fabs(s->Weight(i, j) - 1.0) > 1e-12;
    }
  }
  // OpenCASCADE numbers poles from 1, so (1, 1) is the corner that control_points[0][0] holds in
  // the fallback.
  peer.first_pole = s->Pole(1, 1);
  return peer;
}

// Solid by solid, the faces OpenCASCADE's own reading of the file makes.
std::vector<std::vector<PeerFace>> peer_solids(const std::string& path) {
  STEPControl_Reader reader;
  // A file OpenCASCADE cannot read throws, failing the test with "peer read" rather than comparing
  // against nothing.
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) throw std::runtime_error("peer read");
  reader.TransferRoots();
  std::vector<std::vector<PeerFace>> solids;
  // Solids come in explorer order, and the faces inside each solid do as well. The test compares
  // by position, so the fallback must emit them in the same order.
  for (TopExp_Explorer s(reader.OneShape(), TopAbs_SOLID); s.More(); s.Next()) {
    // The reference stays valid because the outer vector does not grow while the inner loop fills
    // it.
    std::vector<PeerFace>& faces = solids.emplace_back();
    for (TopExp_Explorer f(s.Current(), TopAbs_FACE); f.More(); f.Next()) {
      faces.push_back(peer_face(TopoDS::Face(f.Current())));
    }
  }
  return solids;
}

// One fixture file and what the fallback must make of it, solid by solid and face by face.
struct Fixture {
  std::string file;
  // Millimetres per number of the parts, and their label.
  double unit_mm;
  qvo_core::Unit label;
  // Expected part names by solid, in OpenCASCADE's order.
  std::vector<std::string> part_names;
  // Expected surface kind of each face, indexed [solid][face].
  std::vector<std::vector<SurfaceType>> surfaces;
  // (solid, face) of faces bounded by a single vertex: OpenCASCADE makes
  // seam and degenerate edges for them, the file has no edge to map.
  std::vector<std::pair<size_t, size_t>> vertex_bounded = {};
};

// Built once on first use. box_inch keeps inch numbers, so multiplying its poles by 25.4 gives
// OpenCASCADE's millimetres. box_foot is already scaled to millimetres by the fallback, so its
// factor is 1.
const std::vector<Fixture>& fixtures() {
  using enum SurfaceType;
  static const std::vector<Fixture> all = {
      {"box_inch.step",
       25.4,
       qvo_core::Unit::inch,
       {"box_inch"},
       {{Plane, Plane, Plane, Plane, Plane, Plane}}},
      // The inch box's numbers in feet: scaled to millimetres.
      {"box_foot.step",
       1.0,
       qvo_core::Unit::mm,
       {"box_foot"},
       {{Plane, Plane, Plane, Plane, Plane, Plane}}},
      {"cylinder_sphere.step",
       1.0,
       qvo_core::Unit::mm,
       {"cylinder_sphere", "cylinder_sphere__2"},
       {{Cylinder, Plane, Plane}, {Sphere}},
       {{1, 0}}},
      {"rational_cylinder.step",
       1.0,
       qvo_core::Unit::mm,
       {"rational_cylinder"},
       {{Nurbs, Nurbs, Nurbs}}},
      {"torus.step", 1.0, qvo_core::Unit::mm, {"torus"}, {{Torus}}},
  };
  return all;
}

// For each fixture, the fallback's parts are checked against OpenCASCADE's converted faces. The
// checks cover unit label, surface kind, edge count, degrees, pole grid, knot lengths, weights and
// first pole.
TEST(BridgePeer, FacesMatchOpenCascadesOwnReading) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.file);
    const std::string path = qvo_test::fixture_path("step_bridge/" + fx.file);
    const qvo_core::Bytes bytes = qvo_core::read_whole_file(path);
    // The stem runs up to the first dot, e.g. "box_inch.step" gives "box_inch". The expected names
    // show a second solid getting the suffix "__2".
    const std::string stem = fx.file.substr(0, fx.file.find('.'));
    const auto [parts, report] = qvo_step::bridge_fallback::import_bridge(bytes.view(), stem);
    const std::vector<std::vector<PeerFace>> peer = peer_solids(path);
    ASSERT_EQ(parts.size(), peer.size());
    for (size_t s = 0; s < parts.size(); ++s) {
      EXPECT_EQ(parts[s].name, fx.part_names.at(s));
      EXPECT_EQ(parts[s].semantics.coordinate_system.length_unit, fx.label);
      const qvo_core::BRep& brep = *parts[s].geometry.brep();
      ASSERT_EQ(brep.faces.size(), peer[s].size());
      size_t edges = 0;
      for (size_t f = 0; f < brep.faces.size(); ++f) {
        SCOPED_TRACE(brep.faces[f].id);
        const PeerFace& want = peer[s][f];
        EXPECT_EQ(brep.faces[f].surface, fx.surfaces.at(s).at(f));
        // A face listed as vertex-bounded must come out with no edges, since the file has none to
        // map. Every other face must have OpenCASCADE's edge count.
        const bool vertex_bounded =
            std::find(fx.vertex_bounded.begin(), fx.vertex_bounded.end(),
                      std::pair<size_t, size_t>{s, f}) != fx.vertex_bounded.end();
        EXPECT_EQ(brep.faces[f].edges.size(), vertex_bounded ? 0 : static_cast<size_t>(want.edges));
        edges += brep.faces[f].edges.size();
        // std::get throws unless the face carries NURBS parameters. Every face must therefore
        // carry a NURBS form, whatever its surface kind, planes included.
        const auto& nurbs =
            std::get<SurfaceParams::NurbsSurface>(brep.surface_params.at(brep.faces[f].id).value);
        EXPECT_EQ(nurbs.degree_u, static_cast<uint64_t>(want.degree_u));
        EXPECT_EQ(nurbs.degree_v, static_cast<uint64_t>(want.degree_v));
        ASSERT_EQ(nurbs.control_points.size(), static_cast<size_t>(want.rows));
        for (const auto& row : nurbs.control_points) {
          EXPECT_EQ(row.size(), static_cast<size_t>(want.columns));
        }
        EXPECT_EQ(nurbs.knots_u.size(), static_cast<size_t>(want.knots_u));
        EXPECT_EQ(nurbs.knots_v.size(), static_cast<size_t>(want.knots_v));
        // The fallback's knots must be open and flat: poles plus degree plus one. For example, 2
        // rows of degree 1 need 4 u-knots.
        EXPECT_EQ(nurbs.knots_u.size(), nurbs.control_points.size() + nurbs.degree_u + 1);
        EXPECT_EQ(nurbs.weights.has_value(), want.weighted);
        const qvo_core::Point3& pole = nurbs.control_points[0][0];
        // Converting the fallback's pole into millimetres makes it comparable. For example, an
        // inch pole at 1.181102362205 times 25.4 gives 30 mm, within 1e-9.
        EXPECT_NEAR(pole[0] * fx.unit_mm, want.first_pole.X(), 1e-9);
        EXPECT_NEAR(pole[1] * fx.unit_mm, want.first_pole.Y(), 1e-9);
        EXPECT_NEAR(pole[2] * fx.unit_mm, want.first_pole.Z(), 1e-9);
      }
      // The part's edges equal the sum over faces, so no edge is shared between two faces. Each
      // edge has two vertices of its own.
      EXPECT_EQ(brep.edges.size(), edges);
      EXPECT_EQ(brep.vertices.size(), 2 * edges);
    }
  }
}

TEST(BridgePeer, InchFileKeepsItsOwnNumbers) {
  const qvo_core::Bytes bytes =
      qvo_core::read_whole_file(qvo_test::fixture_path("step_bridge/box_inch.step"));
  const auto [parts, report] = qvo_step::bridge_fallback::import_bridge(bytes.view(), "box");
  // These are 30, 20 and 10 mm written in inches, compared exactly. The fallback must keep the
  // file's numbers rather than round-trip them through millimetres.
  const qvo_core::BoundingBox box{{0, 0, 0}, {1.181102362205, 0.787401574803, 0.393700787402}};
  EXPECT_EQ(parts.at(0).bounding_box, box);
  double largest = 0.0;
  for (const auto& [id, params] : parts.at(0).geometry.brep()->surface_params) {
    for (const auto& row : std::get<SurfaceParams::NurbsSurface>(params.value).control_points) {
      for (const auto& pole : row) largest = std::max(largest, pole[0]);
    }
  }
  // The largest x of any pole equals the box's maximum x exactly.
  EXPECT_EQ(largest, 1.181102362205);
}

TEST(BridgePeer, FootFileIsTheInchFilesNumbersScaledToMillimetres) {
  using qvo_step::bridge_fallback::import_bridge;
  const auto read = [](const std::string& file) {
    const qvo_core::Bytes bytes =
        qvo_core::read_whole_file(qvo_test::fixture_path("step_bridge/" + file));
    // The "box" name is irrelevant here; only the first part's geometry is compared.
    return import_bridge(bytes.view(), "box").first.at(0);
  };
  const qvo_core::Part inch = read("box_inch.step");
  const qvo_core::Part foot = read("box_foot.step");
  const qvo_core::BRep& written = *inch.geometry.brep();
  const qvo_core::BRep& scaled = *foot.geometry.brep();
  // Millimetres per foot. Exact equality holds only if the fallback multiplies each number by this
  // same factor once.
  constexpr double kFoot = 304.8;
  ASSERT_EQ(scaled.vertices.size(), written.vertices.size());
  // Vertices are matched by index, so both files must produce them in the same order.
  for (size_t v = 0; v < written.vertices.size(); ++v) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(scaled.vertices[v].point[k], written.vertices[v].point[k] * kFoot);
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(foot.bounding_box->max[k], inch.bounding_box->max[k] * kFoot);
  }
  // std::get throws unless every curve of the inch box is a Line. Scaling moves the line's point
  // but leaves its direction unchanged.
  for (const auto& [id, params] : written.curve_params) {
    const auto& from = std::get<qvo_core::CurveParams::Line>(params.value);
    const auto& to = std::get<qvo_core::CurveParams::Line>(scaled.curve_params.at(id).value);
    EXPECT_EQ(to.direction, from.direction);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(to.point[k], from.point[k] * kFoot);
  }
}

TEST(BridgePeer, ReportOfOpenCascadeEdges) {
  // OpenCASCADE writes every edge over a surface curve: none keeps its kind.
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.file);
    const qvo_core::Bytes bytes =
        qvo_core::read_whole_file(qvo_test::fixture_path("step_bridge/" + fx.file));
    const auto [parts, report] = qvo_step::bridge_fallback::import_bridge(bytes.view(), "x");
    // Only the foot file adds a fourth entry, the scaled length unit, placed after the three
    // geometry entries.
    const bool scaled = fx.file == "box_foot.step";
    ASSERT_EQ(report.entities.size(), scaled ? 4u : 3u);
    EXPECT_EQ(report.entities[0].status, qvo_core::EntityStatus::lossless);
    EXPECT_EQ(report.entities[1].status, qvo_core::EntityStatus::approximate);
    EXPECT_EQ(report.entities[2].status, qvo_core::EntityStatus::lossless);
    if (scaled) {
      EXPECT_EQ(report.entities[3],
                (qvo_core::EntityFidelity{"length_unit", 1, qvo_core::EntityStatus::approximate,
                                          "FOOT scaled to mm by 304.8"}));
    }
    // The approximate second entry makes the whole reading approximate, even where the other
    // entries are lossless.
    EXPECT_EQ(report.overall, qvo_core::Fidelity::approximate);
    for (const auto& edge : parts[0].geometry.brep()->edges) {
      EXPECT_EQ(edge.curve, qvo_core::CurveType::other);
    }
  }
}

using Reading = std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport>;

std::string fixture_text(const std::string& file) {
  return std::string(
      qvo_core::read_whole_file(qvo_test::fixture_path("step_bridge/" + file)).view());
}

// Parts get fresh identifiers on every reading; everything else must agree.
Reading without_ids(Reading reading) {
  // Only the part identifiers are cleared. Everything else in the parts and the report is left for
  // comparison.
  for (qvo_core::Part& part : reading.first) part.id.clear();
  return reading;
}

// The reading in this process, as import_bridge returns it.
Reading read_here(const std::string& text) {
  using namespace qvo_step::bridge_fallback;
  // Calls the OpenCASCADE reading directly, skipping import_bridge. The entry limit comes from the
  // DATA section, which is dereferenced and so must exist. The counts are then turned into the
  // same report that import_bridge returns.
  auto [parts, counts] = read_with_occt(
      text, "base", qvo_step::step_entry_limit(*qvo_step::extract_section(text, "DATA;")));
  return {std::move(parts), bridge_report(counts)};
}

TEST(BridgePeer, TheReaderProcessGivesWhatAReadingInThisProcessGives) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.file);
    const std::string text = fixture_text(fx.file);
    const Reading here = read_here(text);
    const Reading there = qvo_step::bridge_fallback::import_bridge(text, "base");
    // Parts and report must be equal as a whole once identifiers are gone.
    EXPECT_EQ(without_ids(there), without_ids(here));
  }
}

TEST(BridgePeer, EveryReadingStartsFromFreshUnitFactors) {
  // OpenCASCADE keeps its unit factors process-wide: an inch file read
  // before a millimetre file used to scale the latter's poles by 25.4.
  const std::vector<std::string> order = {
      "box_inch.step", "torus.step",           "box_inch.step", "box_inch.step",
      "torus.step",    "cylinder_sphere.step", "box_inch.step", "rational_cylinder.step",
      "box_foot.step", "box_inch.step",        "box_foot.step", "torus.step"};
  std::map<std::string, Reading> first;
  for (const std::string& file : order) {
    SCOPED_TRACE(file);
    const Reading reading = without_ids(read_here(fixture_text(file)));
    // emplace keeps the first reading of a file. Every later reading is compared against it rather
    // than replacing it.
    const auto [known, fresh] = first.emplace(file, reading);
    if (!fresh) {
      EXPECT_EQ(reading, known->second);
    }
  }
  const auto& torus = std::get<SurfaceParams::NurbsSurface>(
      first.at("torus.step").first.at(0).geometry.brep()->surface_params.at("face_s0_0").value);
  // The torus's first reading follows an inch file. A leaked factor of 25.4 would move this pole
  // away from 12.5.
  EXPECT_EQ(torus.control_points.at(0).at(0), (qvo_core::Point3{12.5, 0, 0}));
}

// B-splines of OpenCASCADE's own reading, rational or not.
struct PeerSplines {
  size_t plain = 0, rational = 0;

  // The conditional picks which counter is incremented.
  void add(bool is_rational) { ++(is_rational ? rational : plain); }
};

// Returns null for an edge without a 3D curve or whose curve, once any trim is unwrapped, is not a
// B-spline. No location is applied, since only the curve's kind is read.
Handle(Geom_BSplineCurve) bspline_of(const TopoDS_Edge& edge) {
  double first = 0, last = 0;
  Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
  if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(curve); !trimmed.IsNull()) {
    curve = trimmed->BasisCurve();
  }
  return Handle(Geom_BSplineCurve)::DownCast(curve);
}

// The importer's own reading of OpenCASCADE's NURBS shell: its report counts
// under "lossless" the B-splines that faces and edges carry with their
// parameters, and apart those that OpenCASCADE reads as rational (written
// as complex instances, which faces and edges carry typed other).
TEST(ImporterPeer, RationalBSplinesAreCountedApartFromThoseWithParameters) {
  const std::string path = qvo_test::fixture_path("step_bridge/rational_shell.step");
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(path);
  const auto [doc, report] =
      qvo_step::import_step_bytes(bytes.view(), path, qvo_step::Fallback::Skip);
  STEPControl_Reader reader;
  ASSERT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  // An indexed map holds each distinct face or edge once. An edge shared by two faces is counted
  // once, as the importer's edge list counts it.
  TopTools_IndexedMapOfShape faces, edges;
  TopExp::MapShapes(reader.OneShape(), TopAbs_FACE, faces);
  TopExp::MapShapes(reader.OneShape(), TopAbs_EDGE, edges);
  PeerSplines peer_surfaces, peer_curves;
  for (int i = 1; i <= faces.Extent(); ++i) {
    const Handle(Geom_BSplineSurface) s = bspline_of(TopoDS::Face(faces(i)));
    ASSERT_FALSE(s.IsNull());
    peer_surfaces.add(s->IsURational() || s->IsVRational());
  }
  for (int i = 1; i <= edges.Extent(); ++i) {
    const Handle(Geom_BSplineCurve) c = bspline_of(TopoDS::Edge(edges(i)));
    ASSERT_FALSE(c.IsNull());
    peer_curves.add(c->IsRational());
  }
  // A product above zero means both counts are nonzero. The fixture must hold plain and rational
  // splines of both kinds, or the comparison below proves nothing.
  ASSERT_GT(peer_surfaces.plain * peer_surfaces.rational, 0u);
  ASSERT_GT(peer_curves.plain * peer_curves.rational, 0u);

  ASSERT_EQ(doc.parts.size(), 1u);
  const qvo_core::BRep& brep = *doc.parts[0].geometry.brep();
  PeerSplines surfaces, curves;
  for (const auto& f : brep.faces) {
    const auto it = brep.surface_params.find(f.id);
    if (it == brep.surface_params.end()) {
      // A face without parameters counts as rational only when typed Other. Any other such face
      // falls under plain.
      surfaces.add(f.surface == SurfaceType::Other);
    } else {
      // A face with parameters counts as plain only if they are NURBS. Any other form counts as
      // rational.
      surfaces.add(!std::holds_alternative<SurfaceParams::NurbsSurface>(it->second.value));
    }
  }
  for (const auto& e : brep.edges) {
    const auto it = brep.curve_params.find(e.id);
    if (it == brep.curve_params.end()) {
      curves.add(e.curve == qvo_core::CurveType::other);
    } else {
      curves.add(!std::holds_alternative<qvo_core::CurveParams::NurbsCurve>(it->second.value));
    }
  }
  EXPECT_EQ(surfaces.plain, peer_surfaces.plain);
  EXPECT_EQ(surfaces.rational, peer_surfaces.rational);
  EXPECT_EQ(curves.plain, peer_curves.plain);
  EXPECT_EQ(curves.rational, peer_curves.rational);

  using qvo_core::EntityFidelity;
  using qvo_core::EntityStatus;
  // A missing entry reads as a zero count with a default status, so the comparisons below fail
  // rather than crash.
  const auto entry = [&](const char* name) {
    const EntityFidelity* e = qvo_test::report_entry(report, name);
    return e != nullptr ? std::pair{e->count, e->status} : std::pair{uint64_t{0}, EntityStatus{}};
  };
  // Plain splines must appear under the B-spline entity as lossless. Those read as rational must
  // appear under the "without parameters" entries as approximate, with the same counts as
  // OpenCASCADE's.
  EXPECT_EQ(entry("B_SPLINE_SURFACE_WITH_KNOTS"),
            (std::pair{surfaces.plain, EntityStatus::lossless}));
  EXPECT_EQ(entry("surfaces_without_parameters"),
            (std::pair{surfaces.rational, EntityStatus::approximate}));
  EXPECT_EQ(entry("B_SPLINE_CURVE_WITH_KNOTS"), (std::pair{curves.plain, EntityStatus::lossless}));
  EXPECT_EQ(entry("curves_without_parameters"),
            (std::pair{curves.rational, EntityStatus::approximate}));
}

}  // namespace
