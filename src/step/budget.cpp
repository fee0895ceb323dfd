#include "step/budget.hpp"

#include <string>

#include "step/step_error.hpp"

namespace qvo_step {

namespace {

[[noreturn]] void refuse_expansion(uint64_t limit) {
  throw StepError::parse("content expands past " + std::to_string(limit) +
                         " entries (knots, face edges and copied faces)");
}

}  // namespace

qvo_core::ImportBudget step_budget(uint64_t limit) {
  return qvo_core::ImportBudget(limit, refuse_expansion);
}

// Additive rather than the larger of the two, so that a small file still has
// the floor's room beyond its own share.
qvo_core::ImportBudget step_budget_for(std::string_view data) {
  uint64_t code_points = 0;
  for (char c : data) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return step_budget(code_points * kEntriesPerCodePoint + kEntriesFloor);
}

}  // namespace qvo_step
