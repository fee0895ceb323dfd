// Arbitrary bytes through the Nastran importer: it must fail only with the
// Io kind (bytes that are not UTF-8), give parts whose face and face-group
// indices are all in range, end the card entries with one
// "units_assumed_SI", and keep a report of bounded size however many names
// and parts the bytes make.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nastran/nastran.hpp"
#include "support/common.hpp"

namespace {

void check_meshes(const qvo_core::Document& doc) {
  for (const auto& part : doc.parts) {
    if (!qvo_test::mesh_is_consistent(*part.geometry.mesh())) __builtin_trap();
  }
}

void check_units_entry(const qvo_core::FidelityReport& report, std::size_t parts) {
  std::size_t units = 0, after = 0;
  for (const auto& e : report.entities) {
    if (units > 0) ++after;
    if (e.entity == "units_assumed_SI") ++units;
  }
  // Only per-part entries, at most one per part, follow it.
  if (units != 1 || after > parts) __builtin_trap();
  // A few dozen per kind of entry: card names, and three kinds per part.
  if (report.entities.size() > 256) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_nastran::import_nastran_bytes({reinterpret_cast<const char*>(data), size});
    check_meshes(doc);
    check_units_entry(report, doc.parts.size());
  } catch (const qvo_nastran::NastranError& e) {
    if (e.kind() != qvo_nastran::NastranErrorKind::Io) __builtin_trap();
  }
  return 0;
}
