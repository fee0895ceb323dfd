// Arbitrary bytes through the STEP reader and mapping, fallback off: only
// StepError may escape, and the report's first three counts are the sizes of
// the boundary representation the parts split.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "step/step.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] = qvo_step::import_step_bytes({reinterpret_cast<const char*>(data), size},
                                                     "fuzz.step", qvo_step::Fallback::Skip);
    if (report.entities.size() < 3 || doc.parts.empty()) __builtin_trap();
    if (doc.parts.size() == 1) {
      const auto* brep = doc.parts[0].geometry.brep();
      // One part is the whole B-rep unless it is the single solid's share.
      if (brep == nullptr) __builtin_trap();
      if (report.entities[0].count < brep->vertices.size() ||
          report.entities[1].count < brep->edges.size() ||
          report.entities[2].count < brep->faces.size()) {
        __builtin_trap();
      }
    }
  } catch (const qvo_step::StepError&) {
  }
  return 0;
}
