// What one file may make an import hold. Counts in a small file can describe
// far more than the file holds (a stride of 0, one accessor shared by many
// primitives, many nodes on one mesh, records of a few bytes that take
// hundreds in memory), so everything held is charged here before it is
// allocated.
#pragma once

#include <cstdint>
#include <string>

#include "base/import_budget.hpp"
#include "gltf/gltf_error.hpp"

namespace qvo_gltf {

// Bytes an import may hold per byte of the file, and never less than the floor.
inline constexpr uint64_t kHeldPerFileByte = 64;
inline constexpr uint64_t kHeldFloor = uint64_t{256} << 20;

[[noreturn]] inline void refuse_held_bytes(uint64_t limit) {
  throw GltfError::parse("file describes more data than an import may hold (over " +
                         std::to_string(limit) + " bytes)");
}

// The budget, in bytes, of a file of `file_size` bytes; past it the
// Parse-kind GltfError.
inline qvo_core::ImportBudget gltf_budget_for(uint64_t file_size) {
  return qvo_core::ImportBudget(
      qvo_core::ImportBudget::scaled(file_size, kHeldPerFileByte, kHeldFloor), refuse_held_bytes);
}

}  // namespace qvo_gltf
