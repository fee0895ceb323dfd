// Arbitrary bytes through the STEP import with the fallback on. The seeds are
// faceted files (faces bounded by polygons), which the importer's own mapping
// finds no topology in, so the mutations reach OpenCASCADE in the reader
// process: whatever it does there (crash, exhaust a limit, refuse), the import
// ends with a result in this process, its own or the fallback's, and only
// StepError may escape. A signal in the reader never reaches the fuzzer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "step/step.hpp"

namespace {

// The fallback's result holds its three entries, a fourth where the file's
// length unit was scaled to millimetres, then what the own table held that
// the fallback does not carry; the importer's own holds at least one part.
bool well_formed(const qvo_core::Document& doc, const qvo_core::FidelityReport& report) {
  const auto& tool = doc.provenance.tool_of_origin;
  if (!tool || doc.parts.empty()) return false;
  if (tool->name == "qvo-step") return report.entities.size() >= 3;
  const auto& entries = report.entities;
  if (tool->name != "qvo-step (OCCT bridge)" || entries.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (entries[i].note != "OCCT bridge") return false;
  }
  std::size_t next = 3;
  if (next < entries.size() && entries[next].entity == "length_unit") ++next;
  for (; next < entries.size(); ++next) {
    if (entries[next].status != qvo_core::EntityStatus::dropped ||
        entries[next].note != "not carried by the OCCT bridge") {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto [doc, report] =
        qvo_step::import_step_bytes(text, "fuzz.step", qvo_step::Fallback::Use);
    if (!well_formed(doc, report)) __builtin_trap();
  } catch (const qvo_step::StepError&) {
  }
  return 0;
}
