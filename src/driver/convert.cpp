#include <string>
#include <vector>

#include "base/interrupt.hpp"
#include "base/os_files.hpp"
#include "base/text.hpp"
#include "driver/driver.hpp"
#include "driver/format_table.hpp"
#include "driver/paths.hpp"
#include "driver/report_json.hpp"
#include "io/io.hpp"

namespace qvo {

namespace {

constexpr const char* kStepExportRefused =
    "unsupported output format: STEP export is not available";

Imported import_input(const std::string& input, const std::string& format) {
  const Importer importer = find_importer(format, input);
  if (importer == nullptr) {
    throw DriverError::unknown_input(format);
  }
  return importer(input);
}

std::optional<qvo_core::FidelityReport> export_output(const qvo_core::Document& doc,
                                                      const std::string& output,
                                                      const std::string& format) {
  const Exporter exporter = find_exporter(format);
  if (exporter == nullptr) {
    throw DriverError::unknown_output(format);
  }
  return exporter(doc, output);
}

void refuse_nul_in(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw DriverError::io(qvo_core::kNulInPathText);
}

void write_report_file(const std::string& path, const std::string& text) {
  try {
    qvo_core::write_file_atomically(path, text);
  } catch (const qvo_core::OsError& e) {
    throw DriverError::report_file(e.text());
  }
}

}  // namespace

DriverError DriverError::io(std::string_view os_text) {
  return DriverError(Kind::Io, "", os_text);
}

// After the quoted format; the dash is U+2014 between blanks. The format is
// quoted on one line whatever bytes it holds.
DriverError DriverError::unknown_input(std::string_view format) {
  return DriverError(
      Kind::UnknownFormat, "unknown input extension '",
      qvo_core::text::quote(format) +
          "' \xE2\x80\x94 expected .qvo, .qvob, .step, .stp, .stl, .obj, .glb, .bdf, .dat, "
          ".inp, or an OpenFOAM case directory");
}

DriverError DriverError::unknown_output(std::string_view format) {
  return DriverError(Kind::UnknownFormat, "unknown output extension '",
                     qvo_core::text::quote(format) +
                         "' \xE2\x80\x94 expected .qvo, .qvob, .stl, .obj, or .glb");
}

DriverError DriverError::unsupported(std::string_view text) {
  return DriverError(Kind::Unsupported, "", text);
}

DriverError DriverError::report_file(std::string_view os_text) {
  return DriverError(Kind::ReportFile, "failed to write fidelity report: ", os_text);
}

DriverError DriverError::invalid_document(std::string_view reader_text) {
  return DriverError(Kind::InvalidDocument, "invalid document JSON: ", reader_text);
}

std::string convert(const std::string& input, const std::string& output,
                    const std::optional<std::string>& fidelity_report,
                    const std::optional<std::string>& format_from,
                    const std::optional<std::string>& format_to) {
  // Every path is checked before any file is touched or any format chosen.
  refuse_nul_in(input);
  refuse_nul_in(output);
  if (fidelity_report && fidelity_report->find('\0') != std::string::npos) {
    throw DriverError::report_file(qvo_core::kNulInPathText);
  }
  const std::string input_format = format_from ? *format_from : format_of_path(input);
  const std::string output_format = format_to ? *format_to : format_of_path(output);
  if (output_format == "step" || output_format == "stp")
    throw DriverError::unsupported(kStepExportRefused);

  Imported imported = import_input(input, input_format);
  qvo_core::check_interrupt();
  std::vector<qvo_core::FidelityReport> reports;
  if (imported.report) reports.push_back(std::move(*imported.report));
  if (auto report = export_output(imported.document, output, output_format)) {
    reports.push_back(std::move(*report));
  }

  std::string text = reports_to_json(reports);
  if (fidelity_report) write_report_file(*fidelity_report, text);
  return text;
}

}  // namespace qvo
