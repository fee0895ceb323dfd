// Assembly occurrences (NEXT_ASSEMBLY_USAGE_OCCURRENCE) read into instances:
// every solid of every component placed in the world, down every path of
// occurrences from the top of the assembly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "step/budget.hpp"
#include "step/products.hpp"
#include "step/reader.hpp"
#include "step/solids.hpp"
#include "step/units.hpp"

namespace qvo_step {

// One part placed in the world, the part given by its index.
struct PlacedPart {
  std::size_t part = 0;
  std::string name;
  qvo_geom::Transform transform = qvo_geom::Transform::identity();
};

struct Placed {
  std::vector<PlacedPart> placements;
  // The occurrences, shape placements and transformations that instances
  // were built from, each counted once.
  uint64_t occurrences_used = 0;
  uint64_t shape_placements_used = 0;
  uint64_t transformations_used = 0;
  // The PRODUCT instances whose names picked the part of a placement.
  std::vector<std::string_view> naming_products;
};

// `part_names` name the parts to be made, one per solid of `solids` in the
// same order (or one part for a file without solids). Placements are made
// for parts only: an occurrence of a sub-assembly places what its own
// occurrences place, and one that reaches no part places nothing. Every
// occurrence walked (a shared sub-assembly once per path to it) and every
// placement is taken from `budget`.
// Lengths are scaled as `units` says.
Placed place_occurrences(const EntityTable& table, const ProductShapes& shapes,
                         const LengthUnits& units, std::span<const std::string> part_names,
                         const std::vector<Solid>& solids, qvo_core::ImportBudget& budget);

// The rigid motion of an ITEM_DEFINED_TRANSFORMATION from its two
// placements: M(to)·M(from)⁻¹, M(p) having the columns x, y, z and the
// location of the placement, each location multiplied by its scale.
// Nothing when either placement forms no frame.
std::optional<qvo_geom::Transform> item_defined_motion(const EntityTable& table,
                                                       std::string_view from_placement,
                                                       std::string_view to_placement,
                                                       double from_scale = 1.0,
                                                       double to_scale = 1.0);

}  // namespace qvo_step
