// The one limit on what an import may make of a file. A few bytes can
// describe far more than they hold (an accessor shared by many primitives, a
// bound listed a million times, a section that copies the whole mesh), so
// whatever a file multiplies is charged here before it is allocated; past
// the limit the import fails with the importer's own message instead of
// exhausting memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace qvo_core {

class ImportBudget {
 public:
  // Throws the importer's error, worded with the limit; must not return.
  using Refusal = void (*)(uint64_t limit);

  ImportBudget(uint64_t limit, Refusal refuse) : limit_(limit), left_(limit), refuse_(refuse) {}

  // `multiple` units per byte (or code point) of input, never below `floor`;
  // saturates instead of wrapping.
  static uint64_t scaled(uint64_t input_size, uint64_t multiple, uint64_t floor) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t product =
        multiple != 0 && input_size > max / multiple ? max : input_size * multiple;
    return std::max(product, floor);
  }

  bool can_take(uint64_t amount) const { return amount <= left_; }
  // `count` items of `each` units, without overflowing the product.
  bool can_take(uint64_t count, uint64_t each) const { return count == 0 || each <= left_ / count; }

  void take(uint64_t amount) {
    if (!can_take(amount)) refuse();
    left_ -= amount;
  }
  void take(uint64_t count, uint64_t each) {
    if (!can_take(count, each)) refuse();
    left_ -= count * each;
  }

  uint64_t limit() const { return limit_; }
  uint64_t left() const { return left_; }

 private:
  [[noreturn]] void refuse() const {
    refuse_(limit_);
    throw std::length_error("import budget exceeded");
  }

  uint64_t limit_;
  uint64_t left_;
  Refusal refuse_;
};

}  // namespace qvo_core
