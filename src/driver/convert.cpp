/*
 * Runs the conversion command and builds the DriverError values that the driver throws. convert
 * checks every path for NUL bytes and picks each side's format from the explicit name or the path.
 * It refuses STEP output, then imports, checks for an interrupt and exports. The fidelity reports
 * of the import and the export are combined into one JSON text, which is returned and, if a report
 * path is given, written atomically there. Importers and exporters are looked up by the
 * lower-cased key, while messages quote the format as it was written.
 */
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

// Raised as Unsupported for the output keys "step" and "stp" before any import, so the input is
// never read for a target that cannot be written.
constexpr const char* kStepExportRefused =
    "unsupported output format: STEP export is not available";

// A format as the caller or the path gave it, for messages, and the text
// the format table matches, folded to lower case: format names are
// case-blind like extensions.
struct Format {
  std::string written;
  std::string key;
};

// An explicit format takes precedence over the path; a given "GLB" is shown as "GLB" in messages
// but matched as "glb".
Format format_for(const std::optional<std::string>& given, const std::string& path) {
  std::string written = given ? *given : format_of_path(path);
  std::string key = ascii_lower(written);
  return {std::move(written), std::move(key)};
}

Imported import_input(const std::string& input, const Format& format) {
  // With no importer, refuse_input_that_is_no_file gets the first chance to throw; the
  // unknown-format error is raised only if it returns.
  const Importer importer = find_importer(format.key, input);
  if (importer == nullptr) {
    refuse_input_that_is_no_file(input);
    throw DriverError::unknown_input(format.written);
  }
  return importer(input);
}

std::optional<qvo_core::FidelityReport> export_output(const qvo_core::Document& doc,
                                                      const std::string& output,
                                                      const Format& format) {
  // The exporter returns an optional report, and nullopt adds nothing to the combined list.
  const Exporter exporter = find_exporter(format.key);
  if (exporter == nullptr) {
    throw DriverError::unknown_output(format.written);
  }
  return exporter(doc, output);
}

// A NUL in the input or output path fails as an Io error with the fixed NUL text, before any file
// is accessed.
void refuse_nul_in(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw DriverError::io(qvo_core::kNulInPathText);
}

// An OS failure while writing the report becomes a ReportFile error that carries the platform's
// text after "failed to write fidelity report: ".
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
  return DriverError(
      Kind::UnknownFormat, "unknown output extension '",
      qvo_core::text::quote(format) + "' \xE2\x80\x94 expected .qvo, .qvob, .stl, .obj, or .glb");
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
  // A NUL in the report path is classed as a report-file failure rather than Io, the same class as
  // its write failures.
  if (fidelity_report && fidelity_report->find('\0') != std::string::npos) {
    throw DriverError::report_file(qvo_core::kNulInPathText);
  }
  const Format input_format = format_for(format_from, input);
  const Format output_format = format_for(format_to, output);
  if (output_format.key == "step" || output_format.key == "stp")
    throw DriverError::unsupported(kStepExportRefused);

  Imported imported = import_input(input, input_format);
  // This check lies between the import and the export, so an interrupt stops the run before any
  // output file is created.
  qvo_core::check_interrupt();
  std::vector<qvo_core::FidelityReport> reports;
  if (imported.report) reports.push_back(std::move(*imported.report));
  if (auto report = export_output(imported.document, output, output_format)) {
    reports.push_back(std::move(*report));
  }

  // The JSON is built even without a report path, since it is also the return value; the report
  // file is written only after the export has succeeded.
  std::string text = reports_to_json(reports);
  if (fidelity_report) write_report_file(*fidelity_report, text);
  return text;
}

}  // namespace qvo
