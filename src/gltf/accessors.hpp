// Typed reading of accessor data out of the BIN chunk. Every reader checks
// kind and bounds before it allocates; offsets are 64-bit and cannot
// overflow (32-bit stride times 32-bit count plus two 32-bit offsets).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gltf/gltf_json.hpp"

namespace qvo_gltf {

// An accessor with the buffer views it names already looked up: its own
// (null when a sparse substitution stands on zeros) and, when it is sparse,
// those of the substituted indices and values.
struct AccessorData {
  const GltfAccessor* accessor = nullptr;
  const GltfBufferView* view = nullptr;
  const GltfBufferView* sparse_indices = nullptr;
  const GltfBufferView* sparse_values = nullptr;
};

// The elements, with any sparse substitution applied. VEC2 elements may
// also be normalized unsigned bytes or shorts, read as value / 255 and
// value / 65535.
std::vector<std::array<float, 3>> read_accessor_vec3(std::string_view bin, const AccessorData& at);
std::vector<std::array<float, 2>> read_accessor_vec2(std::string_view bin, const AccessorData& at);
std::vector<uint32_t> read_accessor_indices(std::string_view bin, const AccessorData& at);

// Consecutive triples of the index accessor, a trailing one or two dropped;
// the same checks as read_accessor_indices without the flat list between.
std::vector<std::array<uint32_t, 3>> read_accessor_faces(std::string_view bin,
                                                         const AccessorData& at);

// The Parse-kind checks of the readers above, sparse storage included,
// without reading: after them the reader cannot fail.
void check_vec3(std::string_view bin, const AccessorData& at);
void check_vec2(std::string_view bin, const AccessorData& at);
void check_indices(std::string_view bin, const AccessorData& at);

}  // namespace qvo_gltf
