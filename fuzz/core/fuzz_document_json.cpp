// Any bytes either read as a document or fail with a positioned message;
// a document that reads is written and read again, and from then on the
// text must not change.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace {

void check_stable(const qvo_core::Document& doc, qvo_json::JsonLayout layout) {
  std::string first = qvo_core::document_to_json(doc, layout);
  std::string second = qvo_core::document_to_json(qvo_core::document_from_json_text(first), layout);
  std::string third = qvo_core::document_to_json(qvo_core::document_from_json_text(second), layout);
  if (second != third) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qvo_core::Document doc;
  try {
    doc = qvo_core::document_from_json_bytes(input);
  } catch (const qvo_json::JsonReadError& e) {
    if (e.line() == 0) std::abort();
    return 0;
  }
  check_stable(doc, qvo_json::JsonLayout::compact);
  check_stable(doc, qvo_json::JsonLayout::indented);
  return 0;
}
