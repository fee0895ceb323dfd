// The bodies of the module functions: plain C++ that takes and returns UTF-8
// texts and reports every failure as a qvo_core::Error whose text is the
// one-line message the caller sees.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace qvo {

// The driver's own refusals (unknown formats, the report file). Keeps its
// text with its length: a format or path in it may hold NUL characters.
class DriverError : public qvo_core::Error {
 public:
  explicit DriverError(std::string text) : qvo_core::Error(text), text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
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

std::string validate(const std::string& path, const std::string& profile);
std::string diff(const std::string& a, const std::string& b);

// The full text of an error, embedded NUL characters included where the
// error type keeps its text with its length.
std::string error_text(const qvo_core::Error& error);

}  // namespace qvo
