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
  // The PRODUCT instances whose names a part carries or picked the part of
  // an instance.
  uint64_t naming_products = 0;
  // In a file without solids, its closed shells (loose_shells), whose faces
  // the one part holds.
  Solid loose_shells;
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
