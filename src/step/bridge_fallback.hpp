// The hand-over to a complete STEP reader, for files whose own mapping makes
// no vertex, edge or face. Kept in its own target so that the reader's
// library stays out of every other header and link line; import_bridge stays
// alone in its object file, so that tests can link a double in its place.
#pragma once

#include <string_view>
#include <utility>

#include "core/model.hpp"
#include "step/step_error.hpp"

namespace qvo_step::bridge_fallback {

// Reads `text` (the whole file as read) with the complete reader and returns
// the finished import: the document made by Document::create from its parts,
// without an assembly, its tool of origin "qvo-step (<reader> bridge)" with
// the importer version and the current UTC time, its conversion fidelity the
// report's, and the report. `base_name` names unnamed solids (and the single
// part of a model without solids). Throws StepError when the reader refuses
// the text; the caller then goes on with its own result.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_bridge(std::string_view text,
                                                                      std::string_view base_name);

}  // namespace qvo_step::bridge_fallback
