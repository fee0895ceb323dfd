// Large buffers filled once from a file: asking for transparent huge pages
// before the first touch turns thousands of page faults into a few.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace qvo_core::memory {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A hint only: the whole 2 MiB pages inside [data, data + bytes).
inline void prefer_huge_pages(const void* data, std::size_t bytes) {
  if (bytes < 2 * kHugePage) return;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// `count` value-initialised elements in memory hinted as above before its
// first touch (a vector built with its size zero-fills small pages at once).
template <class Vector>
Vector hinted_vector(std::size_t count) {
  Vector out;
  out.reserve(count);
  prefer_huge_pages(out.data(), count * sizeof(typename Vector::value_type));
  out.resize(count);
  return out;
}

}  // namespace qvo_core::memory
