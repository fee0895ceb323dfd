#include <exception>
#include <optional>
#include <vector>

#include "base/input.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "openfoam/case.hpp"
#include "openfoam/openfoam.hpp"
#include "openfoam/paths.hpp"

namespace qvo_openfoam {

using qvo_core::Bytes;
using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;

namespace {

std::string part_name(std::string_view case_dir) {
  const std::optional<std::string_view> last = qvo_core::paths::final_component(case_dir);
  if (last && qvo_core::utf8::is_utf8(*last)) return std::string(*last);
  return "openfoam_case";
}

// A mesh list in OpenFOAM's binary format says so in its plain-text header;
// it is refused by that name rather than as text that is not UTF-8.
std::string_view checked_text(std::string_view text, std::string_view list) {
  if (declares_binary_format(text)) {
    throw OpenfoamError::unsupported("binary OpenFOAM format in " + std::string(kMeshDir) + "/" +
                                     std::string(list));
  }
  qvo_core::check_input_text(text, OpenfoamError::io);
  return text;
}

// FIFOs and devices are refused by the file reader itself: they could block
// or never end.
Bytes read_text(const std::string& mesh_dir, std::string_view list) {
  Bytes bytes =
      qvo_core::read_input_bytes(join_path(mesh_dir, std::string(list)), OpenfoamError::io);
  checked_text(bytes.view(), list);
  return bytes;
}

// The mesh lists, in the order they are read; the neighbour is optional.
constexpr const char* kMeshLists[] = {"points", "faces", "owner", "neighbour", "boundary"};

// `parse` of the text of one mesh list; a parse failure names the file, as
// a case holds several lists in the same syntax.
template <class Parse>
auto parse_named(std::string_view text, std::string_view file, Parse parse) {
  try {
    return parse(text);
  } catch (const OpenfoamError& e) {
    if (e.kind() != OpenfoamErrorKind::Parse) throw;
    throw OpenfoamError::parse(e.detail() + " in " + std::string(kMeshDir) + "/" +
                               std::string(file));
  }
}

// A required list parsed as soon as its text is read, so that the text can
// be released at once (the texts are the bulk of the import's memory). A
// parse failure is held until every required text has been read, so a later
// file that is missing or not UTF-8 is still reported first, as when all
// texts are read before any is parsed.
template <class List>
class ParsedEarly {
 public:
  template <class Parse>
  ParsedEarly(std::string_view text, std::string_view file, Parse parse) : bytes_(text.size()) {
    try {
      list_ = parse_named(text, file, parse);
    } catch (const OpenfoamError&) {
      failure_ = std::current_exception();
    }
  }
  List take() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(list_);
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_;
  List list_{};
  std::exception_ptr failure_;
};

// The rest of the mesh once every required text is read: the held failures,
// then the neighbour count, the boundary and the surface.
template <class NeighbourCount>
PolyMesh finish_poly_mesh(ParsedEarly<std::vector<Point>>& early_points,
                          ParsedEarly<FaceList>& early_faces, ParsedEarly<uint64_t>& early_owner,
                          NeighbourCount neighbour_count, std::string_view boundary_text) {
  PolyMesh mesh;
  const std::vector<Point> points = early_points.take();
  const FaceList faces = early_faces.take();
  mesh.owner = early_owner.take();
  mesh.neighbour = neighbour_count();
  const std::vector<Patch> patches = parse_named(boundary_text, "boundary", parse_boundary_content);
  mesh.points = points.size();
  mesh.faces = faces.size();
  mesh.patches = patches.size();
  mesh.short_patches = find_short_patches(patches, faces.size());
  const uint64_t text_bytes = uint64_t{early_points.bytes()} + early_faces.bytes() +
                              early_owner.bytes() + boundary_text.size();
  mesh.boundary = build_boundary_mesh(points, faces, patches, text_bytes);
  return mesh;
}

// The neighbour list is only counted; its entries may carry a sign.
uint64_t count_neighbours(std::string_view text) {
  return parse_named(text, "neighbour", count_signed_int_list_content);
}

// OpenFOAM reads a list from "points.gz" where "points" is absent; this
// reader takes plain text only, so such a mesh is refused by name rather
// than reported missing.
void refuse_compressed(const std::string& mesh_dir) {
  std::string compressed;
  for (const char* list : kMeshLists) {
    if (path_exists(join_path(mesh_dir, list))) continue;
    const std::string gz = std::string(list) + ".gz";
    if (!path_exists(join_path(mesh_dir, gz))) continue;
    if (!compressed.empty()) compressed += ", ";
    compressed += gz;
  }
  if (!compressed.empty()) {
    throw OpenfoamError::unsupported("compressed case files (" + compressed +
                                     "); write the case uncompressed");
  }
}

void record_lossless(FidelityReport& report, std::string entity, uint64_t count) {
  report.record(std::move(entity), count, EntityStatus::lossless);
}

std::string short_patches_note(const ShortPatches& s) {
  std::string note = "patch '" + s.first_name + "': " + std::to_string(s.first_missing) +
                     " of its " + std::to_string(s.first_n_faces) + " faces lie past the face list";
  if (s.patches > 1) {
    note += "; " + std::to_string(s.patches - 1) + " more patches run past it";
  }
  return note;
}

void record_faces(FidelityReport& report, const PolyMesh& mesh) {
  if (mesh.short_patches.patches == 0) {
    record_lossless(report, "polyMesh faces", mesh.faces);
  } else {
    report.record("polyMesh faces", mesh.faces, EntityStatus::approximate,
                  short_patches_note(mesh.short_patches));
  }
}

void record_mesh(FidelityReport& report, const PolyMesh& mesh) {
  record_lossless(report, "polyMesh points", mesh.points);
  record_faces(report, mesh);
  record_lossless(report, "polyMesh owner", mesh.owner);
  if (mesh.neighbour) record_lossless(report, "polyMesh neighbour", *mesh.neighbour);
  record_lossless(report, "polyMesh boundary", mesh.patches);
  for (const std::string& zones : mesh.zones) {
    report.record("polyMesh " + zones, 0, EntityStatus::dropped, "zones not imported");
  }
}

// The first few names, so that a moving mesh with a polyMesh in each of a
// thousand time directories keeps a short note.
constexpr std::size_t kTimeMeshesNamed = 5;

void record_time_meshes(FidelityReport& report, const std::vector<std::string>& meshes) {
  if (meshes.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < meshes.size() && i < kTimeMeshesNamed; ++i) {
    if (i > 0) names += ", ";
    names += meshes[i];
  }
  if (meshes.size() > kTimeMeshesNamed) {
    names += " and " + std::to_string(meshes.size() - kTimeMeshesNamed) + " more";
  }
  report.record("time_meshes", meshes.size(), EntityStatus::dropped,
                names + " not read; " + std::string(kMeshDir) + " imported");
}

void record_settings(FidelityReport& report, const CaseSettings& settings) {
  if (settings.nu) {
    report.record("transportProperties", 1, EntityStatus::approximate,
                  "fluid property values recorded in fidelity only; nu=" + *settings.nu);
  }
  if (settings.turbulence) {
    report.record("turbulenceProperties", 1, EntityStatus::dropped,
                  "turbulence model not imported");
  }
  if (!settings.control_dict.empty()) {
    report.record("system/controlDict", 1, EntityStatus::approximate,
                  "simulation parameters preserved as notes; " + settings.control_dict);
  }
  for (const std::string& field : settings.fields) {
    report.record("field " + field, 1, EntityStatus::approximate, "field metadata preserved only");
  }
}

std::pair<Document, FidelityReport> import_content(std::string name, CaseContent content) {
  FidelityReport report = import_report(content);
  std::vector<qvo_core::Part> parts;
  parts.push_back(qvo_core::Part::create(
      std::move(name), qvo_core::GeometryPayload{std::move(content.mesh.boundary)}));
  // polyMesh points are metres; the numbers are kept as written.
  parts.back().semantics.coordinate_system.length_unit = qvo_core::Unit::m;
  // The content hash covers only parts and assembly, which are final here.
  Document doc = Document::create(std::move(parts));
  qvo_core::stamp_tool_of_origin(doc, "qvo-openfoam");
  doc.provenance.conversion_fidelity = report.overall;
  return {std::move(doc), std::move(report)};
}

}  // namespace

PolyMesh read_poly_mesh(const std::string& mesh_dir) {
  // Each text lives only while its list is parsed: a declaration apiece.
  refuse_compressed(mesh_dir);
  ParsedEarly<std::vector<Point>> points(read_text(mesh_dir, "points").view(), "points",
                                         parse_points_content);
  ParsedEarly<FaceList> faces(read_text(mesh_dir, "faces").view(), "faces", parse_faces_content);
  ParsedEarly<uint64_t> owner(read_text(mesh_dir, "owner").view(), "owner", count_int_list_content);
  const Bytes boundary_text = read_text(mesh_dir, "boundary");
  const std::string neighbour = join_path(mesh_dir, "neighbour");
  PolyMesh mesh = finish_poly_mesh(
      points, faces, owner,
      [&neighbour, &mesh_dir]() -> std::optional<uint64_t> {
        if (!path_exists(neighbour)) return std::nullopt;
        return count_neighbours(read_text(mesh_dir, "neighbour").view());
      },
      boundary_text.view());
  for (const char* zones : {"cellZones", "faceZones", "pointZones"}) {
    if (path_exists(join_path(mesh_dir, zones))) mesh.zones.emplace_back(zones);
  }
  return mesh;
}

PolyMesh parse_poly_mesh(const PolyMeshTexts& texts) {
  ParsedEarly<std::vector<Point>> points(checked_text(texts.points, "points"), "points",
                                         parse_points_content);
  ParsedEarly<FaceList> faces(checked_text(texts.faces, "faces"), "faces", parse_faces_content);
  ParsedEarly<uint64_t> owner(checked_text(texts.owner, "owner"), "owner", count_int_list_content);
  const std::string_view boundary_text = checked_text(texts.boundary, "boundary");
  return finish_poly_mesh(
      points, faces, owner,
      [&texts]() -> std::optional<uint64_t> {
        if (!texts.neighbour) return std::nullopt;
        return count_neighbours(checked_text(*texts.neighbour, "neighbour"));
      },
      boundary_text);
}

FidelityReport import_report(const CaseContent& content) {
  FidelityReport report = FidelityReport::create("openfoam", "qvo");
  record_mesh(report, content.mesh);
  record_time_meshes(report, content.settings.time_meshes);
  record_settings(report, content.settings);
  return report;
}

std::pair<Document, FidelityReport> import_openfoam_bytes(const PolyMeshTexts& texts) {
  return import_content("openfoam_case", {parse_poly_mesh(texts), {}});
}

std::pair<Document, FidelityReport> import_openfoam(const std::string& case_dir) {
  if (case_dir.find('\0') != std::string::npos) {
    throw OpenfoamError::io(qvo_core::kNulInPathText);
  }
  if (!is_directory(case_dir)) throw OpenfoamError::io("case directory not found");
  std::string name = part_name(case_dir);
  const std::string mesh_dir = join_path(case_dir, kMeshDir);
  if (!is_directory(mesh_dir)) throw OpenfoamError::parse("constant/polyMesh directory not found");
  CaseContent content{read_poly_mesh(mesh_dir), read_case_settings(case_dir)};
  return import_content(std::move(name), std::move(content));
}

}  // namespace qvo_openfoam
