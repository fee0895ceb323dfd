// Until the complete reader is linked in, every reading fails, so the
// importer always keeps its own result.
#include "step/bridge_fallback.hpp"

namespace qvo_step::bridge_fallback {

std::pair<qvo_core::Document, qvo_core::FidelityReport> import_bridge(std::string_view,
                                                                      std::string_view) {
  throw StepError::parse("no complete STEP reader is available");
}

}  // namespace qvo_step::bridge_fallback
