#include <array>
#include <exception>
#include <optional>
#include <vector>

#include "base/os_files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "openfoam/openfoam.hpp"
#include "openfoam/paths.hpp"

namespace qvo_openfoam {

using qvo_core::Bytes;
using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::utf8::is_utf8;

namespace {

std::string part_name(std::string_view case_dir) {
  const std::optional<std::string_view> last = qvo_core::paths::final_component(case_dir);
  if (last && is_utf8(*last)) return std::string(*last);
  return "openfoam_case";
}

Bytes read_text(const std::string& path) {
  // FIFOs and devices are refused by the file reader itself: they could
  // block or never end.
  Bytes bytes;
  try {
    bytes = qvo_core::read_whole_file(path);
  } catch (const qvo_core::OsError& e) {
    throw OpenfoamError::io(e.text());
  }
  if (!is_utf8(bytes.view())) throw OpenfoamError::io(qvo_core::text::kInvalidUtf8Text);
  return bytes;
}

// An optional file that is absent, unreadable or not UTF-8 counts as absent.
std::optional<Bytes> read_optional_text(const std::string& path) {
  try {
    return read_text(path);
  } catch (const OpenfoamError&) {
    return std::nullopt;
  }
}

void record_lossless(FidelityReport& report, std::string entity, uint64_t count) {
  report.record(std::move(entity), count, EntityStatus::lossless);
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
  ParsedEarly(const std::string& path, Parse parse) {
    const Bytes text = read_text(path);
    try {
      list_ = parse(text.view());
    } catch (const OpenfoamError&) {
      failure_ = std::current_exception();
    }
  }
  List take() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(list_);
  }

 private:
  List list_{};
  std::exception_ptr failure_;
};

qvo_geom::Mesh read_poly_mesh(const std::string& mesh_dir, FidelityReport& report) {
  ParsedEarly<std::vector<Point>> early_points(join_path(mesh_dir, "points"), parse_points_content);
  ParsedEarly<FaceList> early_faces(join_path(mesh_dir, "faces"), parse_faces_content);
  ParsedEarly<uint64_t> early_owner(join_path(mesh_dir, "owner"), count_int_list_content);
  const Bytes boundary_text = read_text(join_path(mesh_dir, "boundary"));
  const std::vector<Point> points = early_points.take();
  record_lossless(report, "polyMesh points", points.size());
  const FaceList faces = early_faces.take();
  record_lossless(report, "polyMesh faces", faces.size());
  record_lossless(report, "polyMesh owner", early_owner.take());
  const std::string neighbour = join_path(mesh_dir, "neighbour");
  if (path_exists(neighbour)) {
    record_lossless(report, "polyMesh neighbour",
                    count_int_list_content(read_text(neighbour).view()));
  }
  const std::vector<Patch> patches = parse_boundary_content(boundary_text.view());
  record_lossless(report, "polyMesh boundary", patches.size());
  for (const char* zones : {"cellZones", "faceZones", "pointZones"}) {
    if (path_exists(join_path(mesh_dir, zones))) {
      report.record(std::string("polyMesh ") + zones, 0, EntityStatus::dropped,
                    "zones not imported");
    }
  }
  return build_boundary_mesh(points, faces, patches);
}

std::string control_dict_values(std::string_view text) {
  std::string joined;
  for (const char* key : {"application", "deltaT", "endTime"}) {
    if (std::optional<std::string> value = extract_keyword(text, key)) {
      if (!joined.empty()) joined += ' ';
      joined.append(key).append("=").append(*value);
    }
  }
  return joined;
}

void record_case_settings(const std::string& case_dir, FidelityReport& report) {
  if (auto text = read_optional_text(join_path(case_dir, "constant/transportProperties"))) {
    if (std::optional<std::string> nu = extract_nu(text->view())) {
      report.record("transportProperties", 1, EntityStatus::approximate,
                    "fluid property values recorded in fidelity only; nu=" + *nu);
    }
  }
  if (path_exists(join_path(case_dir, "constant/turbulenceProperties"))) {
    report.record("turbulenceProperties", 1, EntityStatus::dropped,
                  "turbulence model not imported");
  }
  if (auto text = read_optional_text(join_path(case_dir, "system/controlDict"))) {
    const std::string values = control_dict_values(text->view());
    if (!values.empty()) {
      report.record("system/controlDict", 1, EntityStatus::approximate,
                    "simulation parameters preserved as notes; " + values);
    }
  }
  if (std::optional<std::string> time_dir = find_time_dir(case_dir)) {
    for (const char* field : {"U", "p"}) {
      if (path_exists(join_path(*time_dir, field))) {
        report.record(std::string("field ") + field, 1, EntityStatus::approximate,
                      "field metadata preserved only");
      }
    }
  }
}

}  // namespace

std::pair<Document, FidelityReport> import_openfoam(const std::string& case_dir) {
  if (case_dir.find('\0') != std::string::npos) {
    throw OpenfoamError::io(qvo_core::kNulInPathText);
  }
  if (!is_directory(case_dir)) throw OpenfoamError::io("case directory not found");
  std::string name = part_name(case_dir);
  const std::string mesh_dir = join_path(case_dir, "constant/polyMesh");
  if (!is_directory(mesh_dir)) throw OpenfoamError::parse("constant/polyMesh directory not found");
  FidelityReport report = FidelityReport::create("openfoam", "qvo");
  qvo_geom::Mesh mesh = read_poly_mesh(mesh_dir, report);
  record_case_settings(case_dir, report);

  std::vector<qvo_core::Part> parts;
  parts.push_back(
      qvo_core::Part::create(std::move(name), qvo_core::GeometryPayload{std::move(mesh)}));
  // The content hash covers only parts and assembly, which are final here.
  Document doc = Document::create(std::move(parts));
  qvo_core::stamp_tool_of_origin(doc, "qvo-openfoam");
  doc.provenance.conversion_fidelity = report.overall;
  return {std::move(doc), std::move(report)};
}

}  // namespace qvo_openfoam
