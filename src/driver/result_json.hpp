// Compact JSON of the results of validate (the findings) and diff (the
// difference report). Every key is always written; an absent part is null.
#pragma once

#include <string>
#include <vector>

#include "diff/diff.hpp"
#include "validate/validate.hpp"

namespace qvo {

// [{"check":..,"severity":..,"message":..,"part":..|null},...]; none give "[]".
std::string findings_to_json(const std::vector<qvo_validate::Finding>& findings);

// {"topology":{"added":[..],"removed":[..],"modified":[..]},"transforms":[..],
//  "metadata":[..]}
std::string diff_report_to_json(const qvo_diff::DiffReport& report);

}  // namespace qvo
