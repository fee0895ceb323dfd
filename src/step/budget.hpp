// One limit for everything a file can multiply beyond its own size: expanded
// knots, face edge lists that follow a bound each time it is listed, and
// faces, edges and vertices copied into parts. A few bytes of text can ask
// for billions of entries; past the limit the import fails instead of
// exhausting memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/import_budget.hpp"

namespace qvo_step {

// Entries allowed per code point of the data section, on top of a floor.
inline constexpr uint64_t kEntriesPerCodePoint = 16;
inline constexpr uint64_t kEntriesFloor = 65536;

// `limit` entries; past them the Parse-kind StepError.
qvo_core::ImportBudget step_budget(uint64_t limit);

// The limit for the data section `data`: what its instances can expand to.
// The fallback's reader gets the same limit from its caller.
uint64_t step_entry_limit(std::string_view data);

// The budget of the data section `data`.
qvo_core::ImportBudget step_budget_for(std::string_view data);

}  // namespace qvo_step
