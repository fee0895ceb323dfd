// Compact JSON of the fidelity reports that convert returns.
#pragma once

#include <string>
#include <vector>

#include "core/model.hpp"
#include "json/json_writer.hpp"

namespace qvo {

// {"source_format":..,"target_format":..,"overall":..[,"entities":[..]]};
// an entry without a note has no "note" key.
void write_report(qvo_json::JsonWriter& w, const qvo_core::FidelityReport& report);

// The reports as one compact JSON array; no reports give "[]".
std::string reports_to_json(const std::vector<qvo_core::FidelityReport>& reports);

}  // namespace qvo
