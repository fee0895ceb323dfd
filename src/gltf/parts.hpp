// The triangle primitives of a file's meshes made into parts. An accessor
// listed by several primitives (one POSITION array under the primitives of
// a multi-material mesh) is read once, and each part keeps only the
// vertices its faces use; a primitive listed again in its mesh is the part
// already made.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/import_budget.hpp"
#include "core/model.hpp"
#include "gltf/gltf_json.hpp"

namespace qvo_gltf {

// Attributes left out of parts because their accessor's count is not the
// vertex count: their elements, and the primitives that listed them.
struct Unpaired {
  uint64_t elements = 0;
  uint64_t primitives = 0;
};

struct PartCounts {
  uint64_t parts = 0;
  uint64_t positions = 0;
  uint64_t faces = 0;
  uint64_t normals = 0;
  uint64_t uvs = 0;
  Unpaired unpaired_normals;
  Unpaired unpaired_uvs;
  // Primitives of another mode than triangles, and listings of a primitive
  // already met in the same mesh.
  uint64_t skipped_primitives = 0;
  uint64_t repeated_primitives = 0;
  // Sets of vertex attributes and morph targets the parts do not hold.
  uint64_t vertex_colors = 0;
  uint64_t uv_sets = 0;
  uint64_t other_attributes = 0;
  uint64_t morph_targets = 0;
};

// The triangle primitives of a mesh that no part was made of.
struct LeftOut {
  uint64_t parts = 0;
  uint64_t faces = 0;
};

struct MeshParts {
  std::vector<qvo_core::Part> parts;
  // By mesh index, the parts made from it (indices into `parts`), and what
  // of it was left out.
  std::vector<std::vector<std::size_t>> parts_of_mesh;
  std::vector<LeftOut> left_out;
  PartCounts counts;
};

// Parts are made of the meshes whose `wanted` entry (by mesh index) is not
// 0; the primitives of the others are checked all the same, so a file is
// refused for the same faults whichever meshes it shows, and counted in
// `left_out` only. Every array built is charged to `budget` before it is
// allocated; the Parse-kind GltfError of a primitive that cannot be read, or
// past the budget.
MeshParts read_mesh_parts(const GltfRoot& root, std::string_view bin,
                          const std::vector<uint8_t>& wanted, qvo_core::ImportBudget& budget);

}  // namespace qvo_gltf
