// One limit for everything a file can multiply beyond its own size: expanded
// knots, face edge lists that follow a bound each time it is listed, and
// faces, edges and vertices copied into parts. A few bytes of text can ask
// for billions of entries; past the limit the import fails instead of
// exhausting memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvo_step {

class ExpansionBudget {
 public:
  // Entries allowed per code point of the data section, plus a floor.
  static constexpr uint64_t kPerCodePoint = 16;
  static constexpr uint64_t kFloor = 65536;

  explicit ExpansionBudget(uint64_t limit) : left_(limit), limit_(limit) {}
  static ExpansionBudget for_data(std::string_view data);

  // Takes `n` entries; throws the Parse-kind StepError past the limit.
  void spend(uint64_t n);
  uint64_t limit() const { return limit_; }

 private:
  uint64_t left_;
  uint64_t limit_;
};

}  // namespace qvo_step
