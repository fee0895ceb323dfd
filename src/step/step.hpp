// STEP (ISO 10303-21) import: boundary-representation solids, analytic and
// B-spline geometry, products and assembly occurrences into parts and
// instances, with a complete reader as fallback when the file's own mapping
// finds no topology.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "step/step_error.hpp"

namespace qvo_step {

enum class Fallback { Use, Skip };

// The whole import of the file at `path`; throws StepError.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_step(const std::string& path);

// The same from bytes in memory; `path` only names the single part of a file
// without solids (and the fallback's parts).
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_step_bytes(
    std::string_view bytes, std::string_view path = {}, Fallback fallback = Fallback::Use);

}  // namespace qvo_step
