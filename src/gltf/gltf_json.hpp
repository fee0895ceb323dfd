// The part of the glTF JSON document this component reads. Every other key,
// at any level, is skipped unread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/import_budget.hpp"

namespace qvo_gltf {

struct GltfBufferView {
  uint32_t buffer = 0;
  uint32_t byte_offset = 0;
  uint32_t byte_length = 0;
  std::optional<uint32_t> byte_stride;
};

struct GltfBuffer {
  uint32_t byte_length = 0;
  std::optional<std::string> uri;
};

struct GltfPrimitive {
  // A name given twice keeps its last accessor.
  std::map<std::string, uint32_t, std::less<>> attributes;
  std::optional<uint32_t> indices;
  std::optional<uint32_t> material;
  uint32_t mode = 4;
  // Morph targets, only counted.
  uint64_t targets = 0;
};

struct GltfMesh {
  std::optional<std::string> name;
  std::vector<GltfPrimitive> primitives;
};

struct GltfNode {
  std::optional<std::string> name;
  std::optional<uint32_t> mesh;
  std::optional<std::vector<uint32_t>> children;
  // Column after column, as the file holds it.
  std::optional<std::array<double, 16>> matrix;
  std::optional<std::array<double, 3>> translation;
  std::optional<std::array<double, 4>> rotation;
  std::optional<std::array<double, 3>> scale;
  // The accessor of the first attribute of an EXT_mesh_gpu_instancing
  // entry: its count is how many instances the entry places.
  std::optional<uint32_t> instancing_accessor;
};

struct GltfScene {
  std::vector<uint32_t> nodes;
};

// Elements that replace those of the accessor's own data (or of zeros when
// it has none): `count` element indices, then as many element values.
struct GltfSparseIndices {
  uint32_t buffer_view = 0;
  uint32_t byte_offset = 0;
  uint32_t component_type = 0;
};

struct GltfSparseValues {
  uint32_t buffer_view = 0;
  uint32_t byte_offset = 0;
};

struct GltfSparse {
  uint32_t count = 0;
  GltfSparseIndices indices;
  GltfSparseValues values;
};

struct GltfAccessor {
  std::optional<uint32_t> buffer_view;
  uint32_t byte_offset = 0;
  uint32_t component_type = 0;
  uint32_t count = 0;
  std::string type;
  std::optional<std::vector<float>> min;
  std::optional<std::vector<float>> max;
  std::optional<GltfSparse> sparse;
  // Integer components read as fractions of their type's largest value.
  bool normalized = false;
};

struct GltfRoot {
  std::vector<GltfAccessor> accessors;
  std::vector<GltfBufferView> buffer_views;
  std::vector<GltfBuffer> buffers;
  std::vector<GltfMesh> meshes;
  std::vector<GltfNode> nodes;
  std::vector<GltfScene> scenes;
  std::optional<uint32_t> scene;
  // Lists of what the document model cannot hold: only their lengths.
  uint64_t materials = 0;
  uint64_t textures = 0;
  uint64_t images = 0;
  uint64_t animations = 0;
  uint64_t skins = 0;
  uint64_t cameras = 0;
  // The lights of KHR_lights_punctual.
  uint64_t lights = 0;
  std::vector<std::string> extensions_used;
  std::vector<std::string> extensions_required;
};

// The JSON chunk's data as one JSON value followed by nothing but JSON
// whitespace; a failure is the Json-kind GltfError. Every record read is
// charged to `budget` (a Parse-kind GltfError past it); without one, to a
// budget for a file of the JSON's size.
GltfRoot read_gltf_root(std::string_view json, qvo_core::ImportBudget& budget);
GltfRoot read_gltf_root(std::string_view json);

// Per name of `names`, how many "extensions" objects anywhere in the JSON
// (already read by read_gltf_root) hold an entry of that name.
std::vector<uint64_t> count_extension_places(std::string_view json,
                                             const std::vector<std::string>& names);

}  // namespace qvo_gltf
