// Bit-exact vertex welding: corners with the same three 32-bit patterns share
// one index, assigned in order of first appearance. Open addressing with the
// key stored in the slot, so a lookup touches one cache line.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvo_fmt {

class VertexWelder {
 public:
  VertexWelder(std::vector<std::array<float, 3>>& vertices, std::size_t expected_distinct)
      : vertices_(vertices) {
    std::size_t capacity = 16;
    while (capacity < expected_distinct * 2) capacity *= 2;
    slots_.assign(capacity, Slot{{0, 0, 0}, kEmpty});
    mask_ = capacity - 1;
  }

  // Index of the corner at `xyz` (three packed little-endian floats).
  uint32_t add(const void* xyz) {
    Slot probe;
    std::memcpy(probe.key, xyz, 12);
    std::size_t i = hash(probe.key) & mask_;
    for (;;) {
      Slot& s = slots_[i];
      if (s.index == kEmpty) break;
      if (s.key[0] == probe.key[0] && s.key[1] == probe.key[1] && s.key[2] == probe.key[2]) {
        return s.index;
      }
      i = (i + 1) & mask_;
    }
    const auto index = static_cast<uint32_t>(vertices_.size());
    std::array<float, 3> v;
    std::memcpy(v.data(), probe.key, 12);
    vertices_.push_back(v);
    slots_[i] = Slot{{probe.key[0], probe.key[1], probe.key[2]}, index};
    if (vertices_.size() * 8 > slots_.size() * 5) grow();
    return index;
  }

  // Hints the slot of a corner that add() will see soon: the table is far
  // larger than the caches, so hiding that miss is most of the speed.
  void prefetch(const void* xyz) const {
    uint32_t key[3];
    std::memcpy(key, xyz, 12);
    __builtin_prefetch(&slots_[hash(key) & mask_]);
  }

  // The distinct vertex count must stay below the empty-slot marker.
  static constexpr uint32_t kEmpty = UINT32_MAX;

 private:
  struct Slot {
    uint32_t key[3];
    uint32_t index;
  };

  static std::size_t hash(const uint32_t* k) {
    uint64_t h = ((uint64_t{k[0]} << 32) | k[1]) * 0x9E3779B97F4A7C15ULL;
    h ^= uint64_t{k[2]} * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{{0, 0, 0}, kEmpty});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      std::size_t i = hash(s.key) & mask_;
      while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<std::array<float, 3>>& vertices_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace qvo_fmt
