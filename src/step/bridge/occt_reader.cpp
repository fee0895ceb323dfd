// The STEP fallback through OpenCASCADE. Topology and kinds come from a walk
// of OpenCASCADE's entity model, which is exact and cheap; only the faces'
// NURBS form needs a transfer of each solid into shapes. OpenCASCADE keeps
// process-wide state (its messenger, its unit factors): the reader process
// is fresh for every text, and every call still sets what it relies on
// instead of trusting an earlier call.
#include "step/bridge/occt_reader.hpp"

#include <array>
#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <BRepTools_NurbsConvertModification.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPConstruct_UnitContext.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <StepBasic_ConversionBasedUnitAndLengthUnit.hxx>
#include <StepBasic_SiUnitAndLengthUnit.hxx>
#include <StepData_GlobalFactors.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_BSplineCurve.hxx>
#include <StepGeom_BSplineSurface.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Circle.hxx>
#include <StepGeom_ConicalSurface.hxx>
#include <StepGeom_CylindricalSurface.hxx>
#include <StepGeom_Ellipse.hxx>
#include <StepGeom_GeomRepContextAndGlobUnitAssCtxAndGlobUncertaintyAssCtx.hxx>
#include <StepGeom_GeometricRepresentationContextAndGlobalUnitAssignedContext.hxx>
#include <StepGeom_HArray1OfCartesianPoint.hxx>
#include <StepGeom_Line.hxx>
#include <StepGeom_Plane.hxx>
#include <StepGeom_SphericalSurface.hxx>
#include <StepGeom_SurfaceOfLinearExtrusion.hxx>
#include <StepGeom_ToroidalSurface.hxx>
#include <StepRepr_GlobalUnitAssignedContext.hxx>
#include <StepRepr_Representation.hxx>
#include <StepShape_BrepWithVoids.hxx>
#include <StepShape_ClosedShell.hxx>
#include <StepShape_ConnectedFaceSet.hxx>
#include <StepShape_EdgeCurve.hxx>
#include <StepShape_EdgeLoop.hxx>
#include <StepShape_FaceBound.hxx>
#include <StepShape_FaceSurface.hxx>
#include <StepShape_ManifoldSolidBrep.hxx>
#include <StepShape_OrientedClosedShell.hxx>
#include <StepShape_OrientedEdge.hxx>
#include <StepShape_OrientedFace.hxx>
#include <StepShape_PolyLoop.hxx>
#include <StepShape_VertexPoint.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

#include "base/import_budget.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "step/budget.hpp"
#include "step/unit_plan.hpp"

namespace qvo_step::bridge_fallback {

namespace {

using qvo_core::BRep;
using qvo_core::BrepEdge;
using qvo_core::BrepFace;
using qvo_core::CurveParams;
using qvo_core::CurveType;
using qvo_core::ImportBudget;
using qvo_core::Part;
using qvo_core::Point3;
using qvo_core::SurfaceParams;
using qvo_core::SurfaceType;
using qvo_core::Unit;
using NurbsSurface = SurfaceParams::NurbsSurface;

constexpr double kUnitWeightTolerance = 1e-12;
constexpr double kZeroChordLength = 1e-12;
// Oriented faces may wrap oriented faces; real files nest one level.
constexpr int kMaxFaceWrapping = 8;

// OpenCASCADE reports reading faults through its messenger, whose default
// printer writes to the console. The console printer goes once per process;
// this printer is attached for one reading and keeps its first failure text.
class FirstFailurePrinter : public Message_Printer {
 public:
  const std::string& text() const { return text_; }

 protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
    if (gravity >= Message_Fail && text_.empty()) text_ = one_line(text.ToCString());
  }

 private:
  static std::string one_line(std::string text) {
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // Its fault lines come framed in asterisks.
    const size_t first = text.find_first_not_of(" *");
    const size_t last = text.find_last_not_of(" *");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  }

  mutable std::string text_;
};

void remove_console_printer_once() {
  static bool removed = false;
  if (removed) return;
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  removed = true;
}

class ScopedPrinter {
 public:
  ScopedPrinter() : printer_(new FirstFailurePrinter) {
    printer_->SetTraceLevel(Message_Fail);
    Message::DefaultMessenger()->AddPrinter(printer_);
  }
  ~ScopedPrinter() {
    try {
      Message::DefaultMessenger()->RemovePrinter(printer_);
    } catch (...) {
      // Nothing to undo: the printer stays attached but harmless.
    }
  }
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;

  const std::string& first_failure() const { return printer_->text(); }

 private:
  Handle(FirstFailurePrinter) printer_;
};

// Lets OpenCASCADE read the caller's text in place instead of a copy.
class ViewStreamBuf : public std::streambuf {
 public:
  explicit ViewStreamBuf(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    const off_type target = base + offset;
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// The reader's status names the fault when its messenger said nothing.
std::string status_text(IFSelect_ReturnStatus status) {
  switch (status) {
    case IFSelect_RetVoid:
      return "the text holds no data";
    case IFSelect_RetError:
      return "the text could not be read";
    case IFSelect_RetFail:
      return "reading failed";
    case IFSelect_RetStop:
      return "reading stopped";
    default:
      return "reading failed";
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where the last memory address in `text` ends ("0x" and hex digits), or 0.
size_t past_last_address(std::string_view text) {
  size_t past = 0;
  for (size_t at = text.find("0x"); at != std::string_view::npos; at = text.find("0x", at + 1)) {
    size_t end = at + 2;
    while (end < text.size() && is_hex_digit(text[end])) ++end;
    if (end > at + 2) past = end;
  }
  return past;
}

// OpenCASCADE frames a fault it caught as "... <framing>: <address> :
// <exception>: <message> ...": the address differs from run to run and the
// framing fills the line before the message. What follows the address names
// the failure.
std::string_view failure_clause(std::string_view reason) {
  const std::string_view clause = reason.substr(past_last_address(reason));
  const size_t first = clause.find_first_not_of(" .:");
  const size_t last = clause.find_last_not_of(" .");
  if (first == std::string_view::npos) return reason;
  return clause.substr(first, last - first + 1);
}

// The reason may quote the file, cut anywhere: it is quoted like input, so
// the message stays one short line of UTF-8.
[[noreturn]] void fail_reading(std::string_view reason) {
  throw StepError::parse("OCCT read: " + qvo_core::text::quote(failure_clause(reason)));
}

void read_text(STEPControl_Reader& reader, std::string_view text) {
  ScopedPrinter printer;
  IFSelect_ReturnStatus status = IFSelect_RetFail;
  std::string failure;
  try {
    ViewStreamBuf buffer(text);
    std::istream stream(&buffer);
    status = reader.ReadStream("step", stream);
  } catch (const Standard_OutOfMemory&) {
    throw std::bad_alloc();
  } catch (const Standard_Failure& f) {
    failure = f.GetMessageString();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (status == IFSelect_RetDone && failure.empty()) return;
  if (failure.empty()) failure = printer.first_failure();
  if (failure.empty()) failure = status_text(status);
  fail_reading(failure);
}

// --- Kinds -----------------------------------------------------------------

template <class T>
bool is(const Handle(Standard_Transient) & entity) {
  return !entity.IsNull() && entity->IsKind(STANDARD_TYPE(T));
}

SurfaceType surface_type(const Handle(StepGeom_Surface) & surface) {
  if (is<StepGeom_Plane>(surface)) return SurfaceType::Plane;
  if (is<StepGeom_CylindricalSurface>(surface)) return SurfaceType::Cylinder;
  if (is<StepGeom_ConicalSurface>(surface)) return SurfaceType::Cone;
  if (is<StepGeom_SphericalSurface>(surface)) return SurfaceType::Sphere;
  if (is<StepGeom_ToroidalSurface>(surface)) return SurfaceType::Torus;
  // Quasi-uniform, uniform, Bezier, with-knots and rational forms all derive
  // from the B-spline surface.
  if (is<StepGeom_BSplineSurface>(surface)) return SurfaceType::Nurbs;
  if (is<StepGeom_SurfaceOfLinearExtrusion>(surface)) return SurfaceType::Extrusion;
  return SurfaceType::Other;
}

CurveType curve_type(const Handle(StepGeom_Curve) & curve) {
  if (is<StepGeom_Line>(curve)) return CurveType::line;
  if (is<StepGeom_Circle>(curve)) return CurveType::circle;
  if (is<StepGeom_Ellipse>(curve)) return CurveType::ellipse;
  if (is<StepGeom_BSplineCurve>(curve)) return CurveType::nurbs;
  return CurveType::other;
}

// --- Units -----------------------------------------------------------------

void reset_unit_factors() {
  StepData_GlobalFactors::Intance().InitializeFactors(1.0, 1.0, 1.0);
  StepData_GlobalFactors::Intance().SetCascadeUnit(1.0);
}

Handle(StepRepr_GlobalUnitAssignedContext)
    unit_context_of(const Handle(StepRepr_RepresentationContext) & context) {
  if (auto c = Handle(
          StepGeom_GeometricRepresentationContextAndGlobalUnitAssignedContext)::DownCast(context);
      !c.IsNull()) {
    return c->GlobalUnitAssignedContext();
  }
  if (auto c = Handle(StepGeom_GeomRepContextAndGlobUnitAssCtxAndGlobUncertaintyAssCtx)::DownCast(
          context);
      !c.IsNull()) {
    return c->GlobalUnitAssignedContext();
  }
  return Handle(StepRepr_GlobalUnitAssignedContext)::DownCast(context);
}

std::string text_of(const Handle(TCollection_HAsciiString) & text) {
  if (text.IsNull()) return {};
  const std::string_view view(text->ToCString(), static_cast<size_t>(text->Length()));
  return qvo_core::utf8::is_utf8(view) ? std::string(view) : qvo_core::utf8::to_lossy(view);
}

// The first length unit a context assigns, named and labelled by the
// importer's own rule, OpenCASCADE's factor as its length; nothing when it
// assigns none OpenCASCADE can convert.
std::optional<WrittenUnit> assigned_length_unit(const Handle(StepRepr_GlobalUnitAssignedContext) &
                                                    units,
                                                double mm) {
  if (units->Units().IsNull()) return std::nullopt;
  for (const Handle(StepBasic_NamedUnit) & unit : units->Units()->Array1()) {
    if (const auto si = Handle(StepBasic_SiUnitAndLengthUnit)::DownCast(unit); !si.IsNull()) {
      const auto prefix = static_cast<size_t>(si->Prefix());
      WrittenUnit written = si_length_unit(
          si->HasPrefix() && prefix < kSiPrefixes.size() ? kSiPrefixes[prefix].name : "");
      written.mm = mm;
      return written;
    }
    const auto converted = Handle(StepBasic_ConversionBasedUnitAndLengthUnit)::DownCast(unit);
    if (!converted.IsNull()) return converted_length_unit(text_of(converted->Name()), mm);
  }
  return converted_length_unit("", mm);
}

// The length unit of a representation context, when it names one that
// OpenCASCADE can convert.
std::optional<WrittenUnit> context_length_unit(const Handle(StepRepr_RepresentationContext) &
                                               context) {
  const Handle(StepRepr_GlobalUnitAssignedContext) units = unit_context_of(context);
  if (units.IsNull()) return std::nullopt;
  STEPConstruct_UnitContext unit_context;
  unit_context.ComputeFactors(units);
  const double factor = unit_context.LengthFactor();
  if (!unit_context.LengthDone() || !std::isfinite(factor) || !(factor > 0.0)) return std::nullopt;
  return assigned_length_unit(units, factor);
}

// For every solid that a representation lists, the length unit of that
// representation's context (the first one listing it).
std::map<const Standard_Transient*, double> solid_length_units(const Handle(StepData_StepModel) &
                                                               model) {
  std::map<const Standard_Transient*, double> units;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const auto rep = Handle(StepRepr_Representation)::DownCast(model->Value(i));
    if (rep.IsNull() || rep->Items().IsNull()) continue;
    std::optional<double> unit;
    for (const Handle(StepRepr_RepresentationItem) & item : rep->Items()->Array1()) {
      if (!is<StepShape_ManifoldSolidBrep>(item) || units.count(item.get())) continue;
      if (!unit) {
        const std::optional<WrittenUnit> written = context_length_unit(rep->ContextOfItems());
        unit = written && written->mm ? *written->mm : 1.0;
      }
      units.emplace(item.get(), *unit);
    }
  }
  return units;
}

// The file's length units by the importer's own rule, from every context in
// the model's order.
LengthUnitPlan unit_plan(const Handle(StepData_StepModel) & model) {
  LengthUnitPlan plan;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const auto context = Handle(StepRepr_RepresentationContext)::DownCast(model->Value(i));
    if (context.IsNull()) continue;
    if (const std::optional<WrittenUnit> unit = context_length_unit(context)) plan.add(*unit);
  }
  return plan;
}

// --- Faces and edges of the entity model -----------------------------------

std::vector<Handle(StepShape_Face)> faces_of(const Handle(StepShape_ConnectedFaceSet) & shell) {
  std::vector<Handle(StepShape_Face)> faces;
  if (shell.IsNull() || shell->CfsFaces().IsNull()) return faces;
  for (const Handle(StepShape_Face) & face : shell->CfsFaces()->Array1()) faces.push_back(face);
  return faces;
}

std::vector<Handle(StepShape_Face)> solid_faces(const Handle(StepShape_ManifoldSolidBrep) & solid) {
  std::vector<Handle(StepShape_Face)> faces = faces_of(solid->Outer());
  const auto with_voids = Handle(StepShape_BrepWithVoids)::DownCast(solid);
  if (with_voids.IsNull() || with_voids->Voids().IsNull()) return faces;
  for (const Handle(StepShape_OrientedClosedShell) & shell : with_voids->Voids()->Array1()) {
    if (shell.IsNull()) continue;
    for (Handle(StepShape_Face) & face : faces_of(shell->ClosedShellElement())) {
      faces.push_back(std::move(face));
    }
  }
  return faces;
}

// The face that carries the bounds and the geometry: an oriented face only
// points at one.
Handle(StepShape_Face) underlying_face(Handle(StepShape_Face) face) {
  for (int depth = 0; depth < kMaxFaceWrapping; ++depth) {
    const auto oriented = Handle(StepShape_OrientedFace)::DownCast(face);
    if (oriented.IsNull()) return face;
    face = oriented->FaceElement();
  }
  return Handle(StepShape_Face)();
}

SurfaceType face_surface_type(const Handle(StepShape_Face) & face) {
  const auto with_surface = Handle(StepShape_FaceSurface)::DownCast(face);
  return with_surface.IsNull() ? SurfaceType::Other : surface_type(with_surface->FaceGeometry());
}

Point3 cartesian_point(const Handle(StepGeom_CartesianPoint) & cartesian) {
  // The point keeps its coordinates inline; its array accessor is no view of
  // them.
  Point3 point{0.0, 0.0, 0.0};
  if (cartesian.IsNull()) return point;
  for (int k = 0; k < 3 && k < cartesian->NbCoordinates(); ++k) {
    point[k] = cartesian->CoordinatesValue(k + 1);
  }
  return point;
}

Point3 vertex_point(const Handle(StepShape_Vertex) & vertex) {
  const auto with_point = Handle(StepShape_VertexPoint)::DownCast(vertex);
  if (with_point.IsNull()) return {0.0, 0.0, 0.0};
  return cartesian_point(Handle(StepGeom_CartesianPoint)::DownCast(with_point->VertexGeometry()));
}

CurveParams::Line chord(const Point3& start, const Point3& end) {
  const double dx = end[0] - start[0], dy = end[1] - start[1], dz = end[2] - start[2];
  const double length = std::sqrt((dx * dx + dy * dy) + dz * dz);
  if (!(length > kZeroChordLength)) return {start, {1.0, 0.0, 0.0}};
  return {start, {dx / length, dy / length, dz / length}};
}

// One edge use of a face: the end points of its edge curve and the curve's
// kind; a polygon's side is a line between two of its points.
struct EdgeUse {
  Point3 start;
  Point3 end;
  CurveType curve;
};

void add_loop_edges(const Handle(StepShape_EdgeLoop) & loop, std::vector<EdgeUse>& uses) {
  if (loop->EdgeList().IsNull()) return;
  for (const Handle(StepShape_OrientedEdge) & use : loop->EdgeList()->Array1()) {
    if (use.IsNull()) continue;
    const auto edge = Handle(StepShape_EdgeCurve)::DownCast(use->EdgeElement());
    if (edge.IsNull()) continue;
    uses.push_back({vertex_point(edge->EdgeStart()), vertex_point(edge->EdgeEnd()),
                    curve_type(edge->EdgeGeometry())});
  }
}

// A faceted face's polygon has no edge entities, only its corners: each
// side becomes an edge of its own, so that the facet keeps its points.
void add_polygon_sides(const Handle(StepShape_PolyLoop) & loop, std::vector<EdgeUse>& uses) {
  const Handle(StepGeom_HArray1OfCartesianPoint) polygon = loop->Polygon();
  if (polygon.IsNull() || polygon->Length() < 2) return;
  const int first = polygon->Lower(), last = polygon->Upper();
  for (int i = first; i <= last; ++i) {
    uses.push_back({cartesian_point(polygon->Value(i)),
                    cartesian_point(polygon->Value(i == last ? first : i + 1)), CurveType::line});
  }
}

std::vector<EdgeUse> face_edges(const Handle(StepShape_Face) & face) {
  std::vector<EdgeUse> uses;
  if (face.IsNull() || face->Bounds().IsNull()) return uses;
  for (const Handle(StepShape_FaceBound) & bound : face->Bounds()->Array1()) {
    if (bound.IsNull()) continue;
    if (const auto loop = Handle(StepShape_EdgeLoop)::DownCast(bound->Bound()); !loop.IsNull()) {
      add_loop_edges(loop, uses);
    } else if (const auto poly = Handle(StepShape_PolyLoop)::DownCast(bound->Bound());
               !poly.IsNull()) {
      add_polygon_sides(poly, uses);
    }
  }
  return uses;
}

// The edge uses a bound lists: a loop's edges or a polygon's sides.
uint64_t listed_edge_uses(const Handle(StepShape_FaceBound) & bound) {
  if (bound.IsNull()) return 0;
  if (const auto loop = Handle(StepShape_EdgeLoop)::DownCast(bound->Bound()); !loop.IsNull()) {
    return loop->EdgeList().IsNull() ? 0 : static_cast<uint64_t>(loop->NbEdgeList());
  }
  const auto poly = Handle(StepShape_PolyLoop)::DownCast(bound->Bound());
  return poly.IsNull() || poly->Polygon().IsNull() ? 0 : static_cast<uint64_t>(poly->NbPolygon());
}

// One entry per face and per listed edge use of a solid.
void charge_solid(const std::vector<Handle(StepShape_Face)>& faces, ImportBudget& budget) {
  for (const Handle(StepShape_Face) & face : faces) {
    budget.take(1);
    const Handle(StepShape_Face) underlying = underlying_face(face);
    if (underlying.IsNull() || underlying->Bounds().IsNull()) continue;
    for (const Handle(StepShape_FaceBound) & bound : underlying->Bounds()->Array1()) {
      budget.take(listed_edge_uses(bound));
    }
  }
}

// --- Face NURBS through the transfer ---------------------------------------

Handle(Geom_Surface) without_trim(Handle(Geom_Surface) surface) {
  while (true) {
    const auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface);
    if (trimmed.IsNull()) return surface;
    surface = trimmed->BasisSurface();
  }
}

// The face's B-spline surface as a copy of its own, placed by the face's
// location.
Handle(Geom_BSplineSurface) placed_bspline(const TopoDS_Face& face) {
  TopLoc_Location location;
  const auto bspline =
      Handle(Geom_BSplineSurface)::DownCast(without_trim(BRep_Tool::Surface(face, location)));
  if (bspline.IsNull()) return bspline;
  const auto copy = Handle(Geom_BSplineSurface)::DownCast(bspline->Copy());
  if (!copy.IsNull() && !location.IsIdentity()) copy->Transform(location.Transformation());
  return copy;
}

// The face's surface as a B-spline: its own where it is one; any other
// surface converted alone, over the face's bounds, as a conversion of the
// whole face would make it (its edges' curves are never needed).
Handle(Geom_BSplineSurface) face_bspline(const TopoDS_Face& face) {
  if (Handle(Geom_BSplineSurface) own = placed_bspline(face); !own.IsNull()) return own;
  const Handle(BRepTools_NurbsConvertModification) conversion =
      new BRepTools_NurbsConvertModification();
  Handle(Geom_Surface) surface;
  TopLoc_Location location;
  Standard_Real tolerance = 0.0;
  Standard_Boolean reversed_wires = Standard_False, reversed_face = Standard_False;
  if (!conversion->NewSurface(face, surface, location, tolerance, reversed_wires, reversed_face)) {
    return Handle(Geom_BSplineSurface)();
  }
  const auto bspline = Handle(Geom_BSplineSurface)::DownCast(without_trim(surface));
  if (bspline.IsNull()) return bspline;
  const auto copy = Handle(Geom_BSplineSurface)::DownCast(bspline->Copy());
  if (!copy.IsNull() && !location.IsIdentity()) copy->Transform(location.Transformation());
  return copy;
}

NurbsSurface nurbs_params(const Geom_BSplineSurface& surface) {
  NurbsSurface nurbs;
  nurbs.degree_u = static_cast<uint64_t>(surface.UDegree());
  nurbs.degree_v = static_cast<uint64_t>(surface.VDegree());
  const int rows = surface.NbUPoles(), columns = surface.NbVPoles();
  nurbs.control_points.assign(rows, std::vector<Point3>(columns));
  std::vector<std::vector<double>> weights(rows, std::vector<double>(columns));
  bool weighted = false;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      const gp_Pnt pole = surface.Pole(i, j);
      nurbs.control_points[i - 1][j - 1] = {pole.X(), pole.Y(), pole.Z()};
      const double weight = surface.Weight(i, j);
      weights[i - 1][j - 1] = weight;
      weighted = weighted || std::fabs(weight - 1.0) > kUnitWeightTolerance;
    }
  }
  const TColStd_Array1OfReal& knots_u = surface.UKnotSequence();
  const TColStd_Array1OfReal& knots_v = surface.VKnotSequence();
  nurbs.knots_u.assign(knots_u.begin(), knots_u.end());
  nurbs.knots_v.assign(knots_v.begin(), knots_v.end());
  if (weighted) nurbs.weights = std::move(weights);
  return nurbs;
}

std::optional<SurfaceParams> face_nurbs(const Handle(Transfer_TransientProcess) & process,
                                        const Handle(StepShape_Face) & face) {
  try {
    const TopoDS_Shape shape = TransferBRep::ShapeResult(process, face);
    if (shape.IsNull() || shape.ShapeType() != TopAbs_FACE) return std::nullopt;
    const Handle(Geom_BSplineSurface) surface = face_bspline(TopoDS::Face(shape));
    if (surface.IsNull()) return std::nullopt;
    // Periodic knot vectors would hold fewer knots than poles + degree + 1.
    surface->SetUNotPeriodic();
    surface->SetVNotPeriodic();
    return SurfaceParams{nurbs_params(*surface)};
  } catch (const Standard_OutOfMemory&) {
    throw std::bad_alloc();
  } catch (const Standard_Failure&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// --- Parts -----------------------------------------------------------------

std::string indexed(std::string_view prefix, size_t solid, size_t item) {
  return std::string(prefix).append(std::to_string(solid)).append("_").append(std::to_string(item));
}

Point3 scaled(Point3 point, double factor) {
  for (double& x : point) x *= factor;
  return point;
}

// Adds one edge use to the B-rep and to `face`: an edge of its own with two
// vertices of its own, their points multiplied by `scale`.
void add_edge(BRep& brep, BrepFace& face, size_t solid, size_t edge_index, const EdgeUse& use,
              double scale, WalkCounts& counts) {
  const std::string id = indexed("edge_s", solid, edge_index);
  const std::string start_id = indexed("v_s", solid, edge_index).append("_s");
  const std::string end_id = indexed("v_s", solid, edge_index).append("_e");
  brep.vertices.push_back({start_id, scaled(use.start, scale)});
  brep.vertices.push_back({end_id, scaled(use.end, scale)});
  if (use.curve != CurveType::line) ++counts.curved_edges;
  // The direction comes from the numbers as written, so that scaling leaves
  // it as it is.
  CurveParams::Line line = chord(use.start, use.end);
  line.point = scaled(line.point, scale);
  brep.curve_params.emplace(id, CurveParams{line});
  brep.edges.push_back({id, use.curve, {start_id, end_id}});
  face.edges.push_back(id);
  ++counts.edges;
}

class SolidMapper {
 public:
  SolidMapper(STEPControl_Reader& reader, WalkCounts& counts) : reader_(reader), counts_(counts) {}

  // `unit_mm`: the millimetres per unit of the solid's numbers; `to_mm`:
  // whether its part holds millimetres instead of the numbers as written.
  BRep map(const Handle(StepShape_ManifoldSolidBrep) & solid, size_t solid_index, double unit_mm,
           bool to_mm) {
    const Handle(Transfer_TransientProcess) process = transfer(solid, to_mm ? 1.0 : unit_mm);
    const double scale = to_mm ? unit_mm : 1.0;
    BRep brep;
    size_t edge_index = 0;
    const std::vector<Handle(StepShape_Face)> faces = solid_faces(solid);
    for (size_t f = 0; f < faces.size(); ++f) {
      BrepFace face{indexed("face_s", solid_index, f), SurfaceType::Other, {}};
      std::optional<SurfaceParams> params;
      if (!process.IsNull() && !faces[f].IsNull()) params = face_nurbs(process, faces[f]);
      if (params) {
        brep.surface_params.emplace(face.id, std::move(*params));
      } else {
        ++counts_.faces_without_surface;
      }
      const Handle(StepShape_Face) underlying = underlying_face(faces[f]);
      face.surface = face_surface_type(underlying);
      for (const EdgeUse& use : face_edges(underlying)) {
        add_edge(brep, face, solid_index, edge_index++, use, scale, counts_);
      }
      brep.faces.push_back(std::move(face));
      ++counts_.faces;
    }
    return brep;
  }

 private:
  // Transfers the solid into shapes, its coordinates in units of
  // `system_unit_mm` millimetres; a null process when the transfer fails
  // (the faces then lack surface parameters).
  Handle(Transfer_TransientProcess)
      transfer(const Handle(StepShape_ManifoldSolidBrep) & solid, double system_unit_mm) {
    try {
      StepData_GlobalFactors::Intance().SetCascadeUnit(1.0);
      reader_.SetSystemLengthUnit(system_unit_mm);
      reader_.TransferEntity(solid);
      return reader_.WS()->TransferReader()->TransientProcess();
    } catch (const Standard_OutOfMemory&) {
      throw std::bad_alloc();
    } catch (const Standard_Failure&) {
      return Handle(Transfer_TransientProcess)();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return Handle(Transfer_TransientProcess)();
    }
  }

  STEPControl_Reader& reader_;
  WalkCounts& counts_;
};

std::string part_name(std::string name, std::string_view base_name, size_t solid_index) {
  if (!name.empty()) return name;
  if (solid_index == 0) return std::string(base_name);
  return std::string(base_name).append("__").append(std::to_string(solid_index + 1));
}

std::vector<Handle(StepShape_ManifoldSolidBrep)> model_solids(const Handle(StepData_StepModel) &
                                                              model) {
  std::vector<Handle(StepShape_ManifoldSolidBrep)> solids;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const auto solid = Handle(StepShape_ManifoldSolidBrep)::DownCast(model->Value(i));
    if (!solid.IsNull()) solids.push_back(solid);
  }
  return solids;
}

Reading map_model(STEPControl_Reader& reader, std::string_view base_name, ImportBudget& budget) {
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (model.IsNull()) fail_reading("no model");
  const std::vector<Handle(StepShape_ManifoldSolidBrep)> solids = model_solids(model);
  if (solids.empty()) fail_reading("no solid in the model");
  const std::map<const Standard_Transient*, double> units = solid_length_units(model);
  const LengthUnitPlan plan = unit_plan(model);
  // Every unit the reading knows has a length: a note means the parts hold
  // millimetres instead of the numbers as written.
  const std::optional<std::string> note = plan.note();

  Reading reading;
  // What the walk makes is charged before OpenCASCADE transfers anything.
  for (const Handle(StepShape_ManifoldSolidBrep) & solid : solids) {
    charge_solid(solid_faces(solid), budget);
  }
  SolidMapper mapper(reader, reading.counts);
  reading.parts.reserve(solids.size());
  for (size_t s = 0; s < solids.size(); ++s) {
    const auto unit = units.find(solids[s].get());
    const double unit_mm = unit == units.end() ? plan.first_mm().value_or(1.0) : unit->second;
    BRep brep = mapper.map(solids[s], s, unit_mm, note.has_value());
    Part& part =
        reading.parts.emplace_back(Part::create(part_name(text_of(solids[s]->Name()), base_name, s),
                                                qvo_core::GeometryPayload{std::move(brep)}));
    part.semantics.coordinate_system.length_unit = plan.label();
  }
  if (note) {
    reading.counts.scaled_parts = reading.parts.size();
    reading.counts.length_unit_note = *note;
  }
  return reading;
}

}  // namespace

Reading read_with_occt(std::string_view text, std::string_view base_name, uint64_t entry_limit) {
  // A few bytes can list one shell, face or loop many times; the walk
  // charges what it makes against the importer's own limit and message.
  ImportBudget budget = step_budget(entry_limit);
  try {
    remove_console_printer_once();
    reset_unit_factors();
    STEPControl_Reader reader;
    read_text(reader, text);
    return map_model(reader, base_name, budget);
  } catch (const Standard_OutOfMemory&) {
    throw std::bad_alloc();
  } catch (const Standard_Failure& failure) {
    fail_reading(failure.GetMessageString());
  }
}

}  // namespace qvo_step::bridge_fallback
