// Bit-exact vertex welding: corners with the same three 32-bit patterns share
// one index, assigned in order of first appearance. Open addressing with
// 8-byte slots (32 more bits of the hash and the index): a small table, and a
// hit is confirmed against the vertex itself, which in mesh order was seen
// only recently and is still in cache.
#pragma once

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/memory_hint.hpp"

namespace qvo_fmt {

class VertexWelder {
 public:
  VertexWelder(std::vector<std::array<float, 3>>& vertices, std::size_t expected_distinct)
      : vertices_(vertices) {
    std::size_t capacity = 16;
    while (capacity < expected_distinct * 2) capacity *= 2;
    slots_ = SlotTable(capacity);
    vertices_.reserve(expected_distinct);
    qvo_core::memory::prefer_huge_pages(vertices_.data(),
                                        vertices_.capacity() * sizeof(vertices_[0]));
  }

  // Index of the corner at `xyz` (three packed little-endian floats). Inline
  // by force: it runs once per corner, and GCC keeps it a call otherwise.
  [[gnu::always_inline]] uint32_t add(const void* xyz) {
    const Key key = load_key(xyz);
    const uint64_t h = SlotTable::hash(key.low, key.high);
    const auto tag = static_cast<uint32_t>(h);
    std::size_t i = slots_.home(h);
    for (;;) {
      const Slot& s = slots_[i];
      if (s.index_plus_one == 0) break;
      if (s.tag == tag) {
        const Key seen = load_key(&vertices_[s.index_plus_one - 1]);
        if (seen.low == key.low && seen.high == key.high) return s.index_plus_one - 1;
      }
      i = slots_.next(i);
    }
    return insert(key, tag, i);
  }

  // Hints the slot of a corner that add() will see soon: the table is far
  // larger than the caches, so hiding that miss is most of the speed. Kept
  // inline by force: GCC takes a function that only prefetches for one
  // without effects and drops calls to it.
  [[gnu::always_inline]] void prefetch(const void* xyz) const {
    const Key key = load_key(xyz);
    __builtin_prefetch(&slots_[slots_.home(SlotTable::hash(key.low, key.high))]);
  }

  // The distinct vertex count must stay below this.
  static constexpr uint32_t kEmpty = UINT32_MAX;

 private:
  struct Key {
    uint64_t low;   // x and y
    uint32_t high;  // z
  };

  // All-zero is empty, so fresh zeroed memory needs no pass to mark it.
  struct Slot {  // tag: the hash bits the table index does not use
    uint32_t tag;
    uint32_t index_plus_one;
  };
  static_assert(sizeof(Slot) == 8);

  // Zero-filled slots, large tables straight from the kernel (untouched
  // until used, on huge pages), small ones from calloc.
  class SlotTable {
   public:
    SlotTable() = default;
    explicit SlotTable(std::size_t count) : count_(count), shift_(64 - std::countr_zero(count)) {
      bytes_ = count * sizeof(Slot);
      void* p = nullptr;
      if (bytes_ >= kMapThreshold) {
        p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        qvo_core::memory::prefer_huge_pages(p, bytes_);
      } else {
        p = std::calloc(count, sizeof(Slot));
        if (p == nullptr) throw std::bad_alloc();
      }
      slots_ = static_cast<Slot*>(p);
    }
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(SlotTable&& other) noexcept {
      std::swap(slots_, other.slots_);
      std::swap(count_, other.count_);
      std::swap(bytes_, other.bytes_);
      std::swap(shift_, other.shift_);
      return *this;
    }
    ~SlotTable() {
      if (slots_ == nullptr) return;
      if (bytes_ >= kMapThreshold) {
        ::munmap(slots_, bytes_);
      } else {
        std::free(slots_);
      }
    }

    std::size_t size() const { return count_; }
    Slot& operator[](std::size_t i) { return slots_[i]; }
    const Slot& operator[](std::size_t i) const { return slots_[i]; }
    std::size_t next(std::size_t i) const { return (i + 1) & (count_ - 1); }
    // Multiplicative hashing, indexed by the top bits of the product, which
    // depend on every bit of the key (coordinates often end in zero bits).
    static uint64_t hash(uint64_t low, uint32_t high) {
      const uint64_t h = (low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL);
      return (h ^ (h >> 29)) * 0xFF51AFD7ED558CCDULL;
    }
    std::size_t home(uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }

   private:
    static constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
    Slot* slots_ = nullptr;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
    int shift_ = 64;
  };

  static Key load_key(const void* xyz) {
    Key k;
    std::memcpy(&k.low, xyz, 8);
    std::memcpy(&k.high, static_cast<const char*>(xyz) + 8, 4);
    return k;
  }

  [[gnu::noinline]] uint32_t insert(const Key& key, uint32_t tag, std::size_t i) {
    const auto index = static_cast<uint32_t>(vertices_.size());
    std::array<float, 3> v;
    std::memcpy(v.data(), &key.low, 8);
    std::memcpy(v.data() + 2, &key.high, 4);
    vertices_.push_back(v);
    slots_[i] = Slot{tag, index + 1};
    if (vertices_.size() * 8 > slots_.size() * 5) grow();
    return index;
  }

  void grow() {
    SlotTable bigger(slots_.size() * 2);
    for (std::size_t j = 0; j < slots_.size(); ++j) {
      const Slot& s = slots_[j];
      if (s.index_plus_one == 0) continue;
      const Key k = load_key(&vertices_[s.index_plus_one - 1]);
      std::size_t i = bigger.home(SlotTable::hash(k.low, k.high));
      while (bigger[i].index_plus_one != 0) i = bigger.next(i);
      bigger[i] = s;
    }
    slots_ = std::move(bigger);
  }

  std::vector<std::array<float, 3>>& vertices_;
  SlotTable slots_;
};

}  // namespace qvo_fmt
