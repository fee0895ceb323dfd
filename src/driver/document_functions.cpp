#include <string_view>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "driver/driver.hpp"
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
  return doc.provenance.content_hash;
}

std::string content_hash(const std::string& path) {
  return qvo_io::load(path).provenance.content_hash;
}

std::string info(const std::string& path, const std::string& format) {
  const qvo_core::Document doc = qvo_io::load(path);
  if (format == "json") return qvo_core::document_to_json(doc, qvo_json::JsonLayout::indented);
  return summary_text(doc, path);
}

// Validation and comparison are not built yet: the files are loaded first so
// that load errors already come out as they will.
std::string validate(const std::string& path, const std::string& /*profile*/) {
  (void)qvo_io::load(path);
  throw DriverError::unsupported(
      "validate is not available yet: document validation has not been built");
}

std::string diff(const std::string& a, const std::string& b) {
  (void)qvo_io::load(a);
  (void)qvo_io::load(b);
  throw DriverError::unsupported(
      "diff is not available yet: document comparison has not been built");
}

}  // namespace qvo
