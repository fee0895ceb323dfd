// The STEP reading through OpenCASCADE behind the fallback. Only the reader
// executable (and its own tests) link this; everything else reaches it
// through qvo_step::bridge_fallback::import_bridge, which starts that
// executable.
#pragma once

#include <cstdint>
#include <string_view>

#include "step/bridge/handover.hpp"
#include "step/step_error.hpp"

namespace qvo_step::bridge_fallback {

// What import_bridge promises, done in this process, with the counts its
// report is made of (bridge_report) in place of the report: throws StepError
// (Parse) when OpenCASCADE refuses the text, its model holds no solid or the
// walk over its solids expands past `entry_limit` (the importer's budget,
// step_entry_limit of the data section); std::bad_alloc when memory runs out.
Reading read_with_occt(std::string_view text, std::string_view base_name, uint64_t entry_limit);

}  // namespace qvo_step::bridge_fallback
