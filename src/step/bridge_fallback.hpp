// The hand-over to a complete STEP reader, for files whose own mapping makes
// no vertex, edge or face. Kept in its own target so that the reader's
// library stays out of every other header and link line; import_bridge stays
// alone in its object file, so that tests can link a double in its place.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "step/step_error.hpp"

namespace qvo_step::bridge_fallback {

// Reads `text` (the whole file as read) with OpenCASCADE and maps each of its
// solids into one B-rep part: faces with their NURBS form, every edge use a
// straight chord with two vertices of its own. Unnamed solids are named after
// `base_name`. Returns the parts and the report; the caller makes the
// document. Throws StepError (Parse) when OpenCASCADE refuses the text, its
// model holds no solid or the reader passes a limit; the caller then goes on
// with its own result and names the refusal in its report.
std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport> import_bridge(
    std::string_view text, std::string_view base_name);

}  // namespace qvo_step::bridge_fallback
