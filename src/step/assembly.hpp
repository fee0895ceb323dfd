// Assembly occurrences (NEXT_ASSEMBLY_USAGE_OCCURRENCE) read into instances:
// the part each places and its placement relative to its parent.
#pragma once

#include <vector>

#include "core/model.hpp"
#include "step/budget.hpp"
#include "step/products.hpp"
#include "step/reader.hpp"
#include "step/solids.hpp"

namespace qvo_step {

// `parts` are the parts made, one per solid of `solids` in the same order
// (or one part for a file without solids).
// Every occurrence's walk through the table is taken from `budget`: many
// occurrences may name one definition.
std::vector<qvo_core::Instance> collect_instances(const EntityTable& table,
                                                  const ProductShapes& shapes,
                                                  const std::vector<qvo_core::Part>& parts,
                                                  const std::vector<Solid>& solids,
                                                  qvo_core::ImportBudget& budget);

// The rigid motion of an ITEM_DEFINED_TRANSFORMATION from its two
// placements: M(to)·M(from)⁻¹, M(p) having the columns x, y, z and the
// location of the placement. Nothing when either placement forms no frame.
std::optional<qvo_geom::Transform> item_defined_motion(const EntityTable& table,
                                                       std::string_view from_placement,
                                                       std::string_view to_placement);

}  // namespace qvo_step
