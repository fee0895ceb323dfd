// The fallback's reading in a process of its own: OpenCASCADE turns bad
// references into signals and has no limit of its own on time or memory, so
// it never runs in the caller. Nothing here sees OpenCASCADE.
#pragma once

#include <string>
#include <string_view>

#include "step/bridge/handover.hpp"

namespace qvo_step::bridge_fallback {

// Starts the reader executable at `executable` on `text` (handed over as
// HandedText makes it), under `limits`, and returns its reading. Every way the reading can fail (a
// refusal, a crash, a limit passed, an answer that cannot be read, a reader
// that cannot start) throws StepError (Parse). Asks the interrupt hook at
// least every 100 ms while it waits; when it asks to stop, the reader is
// killed and reaped before qvo_core::Interrupted leaves.
Reading read_in_child(const std::string& executable, std::string_view text,
                      std::string_view base_name, const ReaderLimits& limits);

}  // namespace qvo_step::bridge_fallback
