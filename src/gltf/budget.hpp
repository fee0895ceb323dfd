// What one file may make an import hold. Counts in a small file can describe
// far more than the file holds (a stride of 0, one accessor shared by many
// primitives, many nodes on one mesh, records of a few bytes that take
// hundreds in memory), so everything held is charged here before it is
// allocated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "gltf/glb.hpp"

namespace qvo_gltf {

class ImportBudget {
 public:
  // 64 times the file's size, and never less than 256 MiB.
  explicit ImportBudget(uint64_t file_size)
      : limit_(std::max<uint64_t>(64 * file_size, uint64_t{256} << 20)) {}

  // Parse-kind GltfError when `bytes` more would pass the limit.
  void take(uint64_t bytes) {
    if (bytes > limit_ - used_) {
      throw GltfError::parse("file describes more data than an import may hold (over " +
                             std::to_string(limit_) + " bytes)");
    }
    used_ += bytes;
  }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

}  // namespace qvo_gltf
