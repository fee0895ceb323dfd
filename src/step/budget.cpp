#include "step/budget.hpp"

#include <cstring>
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

namespace {

// The bytes that start a code point: all but the continuation bytes
// 10xxxxxx, counted eight at a time in byte lanes that are summed before
// they can overflow.
uint64_t code_points_of(std::string_view data) {
  constexpr uint64_t kLowBits = 0x0101010101010101ull;
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  auto lane_sum = [&](uint64_t lanes) {
    const uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
    return (pairs * 0x0001000100010001ull) >> 48;
  };
  uint64_t continuations = 0, lanes = 0;
  std::size_t i = 0, in_lanes = 0;
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    lanes += ((w & ~(w << 1)) >> 7) & kLowBits;
    if (++in_lanes == 255) {
      continuations += lane_sum(lanes);
      lanes = 0;
      in_lanes = 0;
    }
  }
  continuations += lane_sum(lanes);
  for (; i < data.size(); ++i)
    continuations += (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80;
  return data.size() - continuations;
}

}  // namespace

// Additive rather than the larger of the two, so that a small file still has
// the floor's room beyond its own share.
uint64_t step_entry_limit(std::string_view data) {
  return code_points_of(data) * kEntriesPerCodePoint + kEntriesFloor;
}

qvo_core::ImportBudget step_budget_for(std::string_view data) {
  return step_budget(step_entry_limit(data));
}

}  // namespace qvo_step
