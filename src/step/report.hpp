// The import's fidelity report: a pure function of what the mapping made and
// the solids collected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "step/mapping.hpp"
#include "step/solids.hpp"

namespace qvo_step {

// What the parts and instances were made of, beyond the mapping and solids.
struct ImportFacts {
  // Some part carries the name of the product whose shape holds it.
  bool parts_named_by_products = false;
  // NEXT_ASSEMBLY_USAGE_OCCURRENCE, CONTEXT_DEPENDENT_SHAPE_REPRESENTATION
  // and ITEM_DEFINED_TRANSFORMATION entities that instances came from.
  uint64_t occurrences_used = 0;
  uint64_t shape_placements_used = 0;
  uint64_t transformations_used = 0;
  // Why the parts' lengths are not as written, or their unit unread.
  std::optional<std::string> length_unit_note;
};

// `held` says what the parts hold; none means everything the mapping made.
qvo_core::FidelityReport import_report(const MappedGeometry& mapped,
                                       const std::vector<Solid>& solids,
                                       const ImportFacts& facts = {}, const Held* held = nullptr);

}  // namespace qvo_step
