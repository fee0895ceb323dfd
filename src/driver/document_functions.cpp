/*
 * Provides the driver's document commands on top of qvo_io load and save. Each command loads a
 * file or parses JSON text and returns a text result: compact document JSON, a content hash, a
 * summary or indented JSON, validation findings, or a diff report. save_document turns JSON
 * reading failures into DriverError::invalid_document, and every other failure passes through
 * unchanged.
 */
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "driver/driver.hpp"
#include "driver/result_json.hpp"
#include "driver/summary.hpp"
#include "io/io.hpp"

namespace qvo {

std::string load_json(const std::string& path) {
  return qvo_core::document_to_json(qvo_io::load(path), qvo_json::JsonLayout::compact);
}

std::string save_document(const std::string& json, const std::string& path) {
  qvo_core::Document doc;
  try {
    doc = qvo_core::document_from_json_text(json);
  } catch (const qvo_json::JsonReadError& e) {
    throw DriverError::invalid_document(e.text());
  }
  qvo_io::save(doc, path);
  // Read after save, from the document as it stands at that point.
  return doc.provenance.content_hash;
}

std::string content_hash(const std::string& path) {
  return qvo_io::load(path).provenance.content_hash;
}

std::string info(const std::string& path, const std::string& format) {
  const qvo_core::Document doc = qvo_io::load(path);
  // Any format other than "json" gives the text summary.
  if (format == "json") return qvo_core::document_to_json(doc, qvo_json::JsonLayout::indented);
  return summary_text(doc, path);
}

// The file is loaded before the profile name is looked at, so an unreadable
// file is what gets reported even when the name is wrong too.
std::string validate(const std::string& path, const std::string& profile) {
  const qvo_core::Document doc = qvo_io::load(path);
  const auto parsed = qvo_validate::Profile::from_str(profile);
  return findings_to_json(qvo_validate::validate(doc, parsed));
}

std::string diff(const std::string& a, const std::string& b) {
  // A is loaded before B, so when both files fail, the error reported is A's.
  const qvo_core::Document old_doc = qvo_io::load(a);
  const qvo_core::Document new_doc = qvo_io::load(b);
  return diff_report_to_json(qvo_diff::diff(old_doc, new_doc));
}

}  // namespace qvo
