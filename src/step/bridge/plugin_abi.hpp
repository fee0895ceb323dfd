// The one entry point of the OpenCASCADE bridge plugin, shared by the plugin
// and the loader in qvo_step. C linkage so that dlsym finds it by name; the
// result is handed over as the C++ value both sides build with the same
// compiler and standard library, and failures as a status and a text, since
// exceptions do not cross the boundary of a library loaded with local symbols.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/model.hpp"

namespace qvo_step::bridge_fallback {

using BridgeResult = std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport>;

enum BridgeStatus : int {
  kBridgeDone = 0,
  kBridgeRefused = 1,  // the reader's own refusal: `message` holds the StepError detail
  kBridgeOutOfMemory = 2,
  kBridgeFault = 3,  // anything else: `message` says what
};

inline constexpr const char* kBridgeEntryName = "qvo_occt_bridge_import";

// Fills `*result` and returns kBridgeDone, or returns another status with a
// NUL-terminated text of at most `message_capacity` bytes in `message`.
using BridgeEntry = int (*)(const char* text, std::size_t text_size, const char* base_name,
                            std::size_t base_name_size, BridgeResult* result, char* message,
                            std::size_t message_capacity);

}  // namespace qvo_step::bridge_fallback
