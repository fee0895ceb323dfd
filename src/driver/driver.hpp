// The bodies of the module functions: plain C++ that takes and returns UTF-8
// texts and reports every failure as a qvo_core::Error whose text is the
// one-line message the caller sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qvo {

enum class DriverErrorKind { Io, UnknownFormat, Unsupported, ReportFile, InvalidDocument };

// The driver's own refusals: unknown formats, formats not available, the
// report file, document text that does not parse.
class DriverError : public qvo_core::KindError<DriverErrorKind> {
 public:
  // An operating-system text, as the file functions give it.
  static DriverError io(std::string_view os_text);
  static DriverError unknown_input(std::string_view format);
  static DriverError unknown_output(std::string_view format);
  static DriverError unsupported(std::string_view text);
  static DriverError report_file(std::string_view os_text);
  static DriverError invalid_document(std::string_view reader_text);

 private:
  using KindError::KindError;
};

// Converts `input` into `output` and returns the fidelity reports of the
// import and the export as one compact JSON array, also written to
// `fidelity_report` when given. The formats default to the paths' extensions.
std::string convert(const std::string& input, const std::string& output,
                    const std::optional<std::string>& fidelity_report = std::nullopt,
                    const std::optional<std::string>& format_from = std::nullopt,
                    const std::optional<std::string>& format_to = std::nullopt);

// The document at `path` as compact JSON.
std::string load_json(const std::string& path);

// Reads `json` as a document, saves it to `path` and returns the content hash
// the JSON holds (not recomputed).
std::string save_document(const std::string& json, const std::string& path);

// The content hash stored in the document at `path`.
std::string content_hash(const std::string& path);

// A text summary of the document at `path`, or its indented JSON when
// `format` is exactly "json".
std::string info(const std::string& path, const std::string& format = "text");

// The findings of the document at `path` under `profile` ("mech", "cfd",
// "fea" or "strict", in any case) as a compact JSON array.
std::string validate(const std::string& path, const std::string& profile);

// The difference report from the document at `a` to the one at `b` as a
// compact JSON object; `a` is loaded first.
std::string diff(const std::string& a, const std::string& b);

}  // namespace qvo
