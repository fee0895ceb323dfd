// The import's fidelity report: a pure function of what the mapping made and
// the solids collected.
#pragma once

#include <vector>

#include "core/model.hpp"
#include "step/mapping.hpp"
#include "step/solids.hpp"

namespace qvo_step {

qvo_core::FidelityReport import_report(const MappedGeometry& mapped,
                                       const std::vector<Solid>& solids);

}  // namespace qvo_step
