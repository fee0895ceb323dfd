// Any bytes either read as a document or fail with a positioned message;
// a document that reads is written and read again, and from then on the
// text must not change. Every document that reads is also validated under
// each profile and compared with itself, which must report nothing as long
// as no look-up by identifier or name can land on a different twin.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "diff/diff.hpp"
#include "validate/validate.hpp"

namespace {

void check_stable(const qvo_core::Document& doc, qvo_json::JsonLayout layout) {
  std::string first = qvo_core::document_to_json(doc, layout);
  std::string second = qvo_core::document_to_json(qvo_core::document_from_json_text(first), layout);
  std::string third = qvo_core::document_to_json(qvo_core::document_from_json_text(second), layout);
  if (second != third) std::abort();
}

template <class Items, class KeyOf>
bool keys_unique(const Items& items, KeyOf key_of) {
  std::unordered_set<std::string_view> seen;
  for (const auto& item : items) {
    if (!seen.insert(key_of(item)).second) return false;
  }
  return true;
}

// With twins (two parts with one identifier, two faces of a part with one
// identifier) the second is compared with the first, so a self-comparison
// may rightly report differences. Instances sharing a name pair in order.
bool has_no_twins(const qvo_core::Document& doc) {
  if (!keys_unique(doc.parts, [](const auto& p) -> std::string_view { return p.id; })) return false;
  for (const auto& p : doc.parts) {
    const auto* brep = p.geometry.brep();
    if (brep && !keys_unique(brep->faces, [](const auto& f) -> std::string_view { return f.id; }))
      return false;
  }
  return true;
}

void check_validate_and_diff(const qvo_core::Document& doc) {
  using qvo_validate::ProfileKind;
  for (ProfileKind k :
       {ProfileKind::mech, ProfileKind::cfd, ProfileKind::fea, ProfileKind::strict}) {
    (void)qvo_validate::validate(doc, qvo_validate::Profile{k});
  }
  const qvo_diff::DiffReport self = qvo_diff::diff(doc, doc);
  if (has_no_twins(doc) && !self.empty()) std::abort();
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
  check_validate_and_diff(doc);
  return 0;
}
