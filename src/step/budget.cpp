#include "step/budget.hpp"

#include <string>

#include "step/step_error.hpp"

namespace qvo_step {

ExpansionBudget ExpansionBudget::for_data(std::string_view data) {
  uint64_t code_points = 0;
  for (char c : data) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return ExpansionBudget(code_points * kPerCodePoint + kFloor);
}

void ExpansionBudget::spend(uint64_t n) {
  if (n > left_) {
    throw StepError::parse("content expands past " + std::to_string(limit_) +
                           " entries (knots, face edges and copied faces)");
  }
  left_ -= n;
}

}  // namespace qvo_step
