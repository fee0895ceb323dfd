#include "gltf/accessors.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "base/memory_hint.hpp"
#include "base/text.hpp"
#include "gltf/glb.hpp"

namespace qvo_gltf {

static_assert(std::endian::native == std::endian::little, "accessor data is copied in place");

namespace {

constexpr uint32_t kFloat = 5126;
constexpr uint32_t kUnsignedByte = 5121;
constexpr uint32_t kUnsignedShort = 5123;
constexpr uint32_t kUnsignedInt = 5125;

// Size of one component, 0 for a component type without one.
uint64_t component_size(uint32_t component_type) {
  switch (component_type) {
    case 5120:
    case 5121:
      return 1;
    case 5122:
    case 5123:
      return 2;
    case 5125:
    case 5126:
      return 4;
    default:
      return 0;
  }
}

struct Layout {
  uint64_t base = 0;
  uint64_t stride = 0;
};

// glTF allows no stride below the element size; a stride of 0 is read as
// packed, as readers that accept it do, instead of one element repeated.
Layout layout_of(const GltfBufferView& view, uint64_t offset, uint64_t default_stride) {
  const uint32_t stride = view.byte_stride.value_or(0);
  return {uint64_t{view.byte_offset} + offset, stride != 0 ? uint64_t{stride} : default_stride};
}

// The last element must end inside the data; elements before it lie below
// it, whatever the stride.
bool fits(std::string_view bin, const Layout& at, uint64_t count, uint64_t element_size) {
  return count == 0 || at.base + at.stride * (count - 1) + element_size <= bin.size();
}

// What a reader reads: one element's size and the text when it does not fit.
struct Shape {
  uint64_t element_size;
  const char* bounds_text;
};

constexpr const char* kBounds = "accessor data exceeds buffer bounds";
constexpr const char* kIndexBounds = "index accessor data exceeds buffer bounds";

// Where the accessor's own elements lie; none when it has no buffer view
// (its elements are then zeros before the substitution).
std::optional<Layout> check_dense(std::string_view bin, const AccessorData& at,
                                  const Shape& shape) {
  if (at.view == nullptr) return std::nullopt;
  const Layout layout = layout_of(*at.view, at.accessor->byte_offset, shape.element_size);
  if (!fits(bin, layout, at.accessor->count, shape.element_size)) {
    throw GltfError::parse(shape.bounds_text);
  }
  return layout;
}

// Calls visit(k, the bytes of element k) for k below count, over a layout
// that `fits` checked for count elements. With none, the base may lie
// anywhere (past the data, over no data at all), so no pointer is formed.
template <class Visit>
void each_element(std::string_view bin, const Layout& layout, uint64_t count, Visit&& visit) {
  if (count == 0) return;
  const char* src = bin.data() + layout.base;
  for (uint64_t k = 0; k < count; ++k) visit(k, src + k * layout.stride);
}

template <class T>
uint32_t index_at(const char* src) {
  T v;
  std::memcpy(&v, src, sizeof(T));
  return v;
}

// Calls out(k, index) for k below count, the component type known checked.
template <class Out>
void each_index(std::string_view bin, const Layout& at, uint32_t component_type, uint64_t count,
                Out&& out) {
  auto each = [&]<class T>(T) {
    each_element(bin, at, count, [&](uint64_t k, const char* src) { out(k, index_at<T>(src)); });
  };
  switch (component_type) {
    case kUnsignedByte:
      return each(uint8_t{});
    case kUnsignedShort:
      return each(uint16_t{});
    default:
      return each(uint32_t{});
  }
}

uint32_t index_value(const char* src, uint32_t component_type) {
  switch (component_type) {
    case kUnsignedByte:
      return index_at<uint8_t>(src);
    case kUnsignedShort:
      return index_at<uint16_t>(src);
    default:
      return index_at<uint32_t>(src);
  }
}

uint64_t unsigned_size(uint32_t component_type) {
  const bool is_unsigned = component_type == kUnsignedByte || component_type == kUnsignedShort ||
                           component_type == kUnsignedInt;
  return is_unsigned ? component_size(component_type) : 0;
}

// The substitution's element indices and values, each packed as glTF
// requires of them.
struct SparseLayout {
  Layout indices;
  uint32_t index_type = 0;
  Layout values;
  uint64_t count = 0;
};

// Bounds as for any accessor, and every element index below the count.
SparseLayout check_sparse(std::string_view bin, const AccessorData& at, const Shape& shape) {
  const GltfSparse& sparse = *at.accessor->sparse;
  const uint32_t type = sparse.indices.component_type;
  const uint64_t size = unsigned_size(type);
  if (size == 0) {
    throw GltfError::parse("unsupported sparse index component_type " + std::to_string(type));
  }
  const SparseLayout out{
      {uint64_t{at.sparse_indices->byte_offset} + sparse.indices.byte_offset, size},
      type,
      {uint64_t{at.sparse_values->byte_offset} + sparse.values.byte_offset, shape.element_size},
      sparse.count};
  if (!fits(bin, out.indices, out.count, size) ||
      !fits(bin, out.values, out.count, shape.element_size)) {
    throw GltfError::parse(shape.bounds_text);
  }
  const uint32_t elements = at.accessor->count;
  each_index(bin, out.indices, type, out.count, [&](uint64_t, uint32_t index) {
    if (index >= elements) {
      throw GltfError::parse("sparse accessor index " + std::to_string(index) +
                             " out of range for " + std::to_string(elements) + " elements");
    }
  });
  return out;
}

struct Checked {
  std::optional<Layout> dense;
  std::optional<SparseLayout> sparse;
};

Checked check_data(std::string_view bin, const AccessorData& at, const Shape& shape) {
  Checked out{check_dense(bin, at, shape), std::nullopt};
  if (at.accessor->sparse) out.sparse = check_sparse(bin, at, shape);
  return out;
}

// Calls put(element index, the value's bytes) for every substituted element.
template <class Put>
void each_substitute(std::string_view bin, const SparseLayout& sparse, Put&& put) {
  each_index(bin, sparse.indices, sparse.index_type, sparse.count, [&](uint64_t k, uint32_t index) {
    put(index, bin.data() + sparse.values.base + k * sparse.values.stride);
  });
}

[[noreturn]] void expected_float(const GltfAccessor& accessor, std::string_view type) {
  throw GltfError::parse("expected " + std::string(type) + "/FLOAT accessor, got " +
                         qvo_core::text::quote(accessor.type) + "/" +
                         std::to_string(accessor.component_type));
}

Checked check_float(std::string_view bin, const AccessorData& at, std::string_view type,
                    uint64_t width) {
  const GltfAccessor& accessor = *at.accessor;
  if (accessor.component_type != kFloat || accessor.type != type) expected_float(accessor, type);
  return check_data(bin, at, {4 * width, kBounds});
}

// Texture coordinates may also be unsigned bytes or shorts read as
// fractions of their largest value (core glTF; the signed and the
// unnormalized forms are those of the quantization extension).
bool normalized_uvs(const GltfAccessor& accessor) {
  return accessor.normalized &&
         (accessor.component_type == kUnsignedByte || accessor.component_type == kUnsignedShort);
}

Checked check_uvs(std::string_view bin, const AccessorData& at) {
  const GltfAccessor& accessor = *at.accessor;
  if (!normalized_uvs(accessor)) return check_float(bin, at, "VEC2", 2);
  if (accessor.type != "VEC2") expected_float(accessor, "VEC2");
  return check_data(bin, at, {2 * component_size(accessor.component_type), kBounds});
}

[[noreturn]] void unsupported_index_type(uint32_t component_type) {
  throw GltfError::parse("unsupported index component_type " + std::to_string(component_type));
}

Checked check_index(std::string_view bin, const AccessorData& at) {
  const GltfAccessor& accessor = *at.accessor;
  if (accessor.type != "SCALAR") {
    throw GltfError::parse("expected SCALAR accessor for indices, got " +
                           qvo_core::text::quote(accessor.type));
  }
  const uint64_t size = component_size(accessor.component_type);
  if (size == 0) unsupported_index_type(accessor.component_type);
  const Shape shape{size, kIndexBounds};
  Checked out{check_dense(bin, at, shape), std::nullopt};
  if (accessor.count > 0 && unsigned_size(accessor.component_type) == 0) {
    unsupported_index_type(accessor.component_type);
  }
  if (accessor.sparse) out.sparse = check_sparse(bin, at, shape);
  return out;
}

template <std::size_t W>
std::vector<std::array<float, W>> read_floats(std::string_view bin, const Checked& data,
                                              uint64_t count) {
  constexpr std::size_t kElement = 4 * W;
  auto out = qvo_core::memory::hinted_vector<std::vector<std::array<float, W>>>(count);
  if (data.dense && count > 0 && data.dense->stride == kElement) {
    std::memcpy(out.data(), bin.data() + data.dense->base, count * kElement);
  } else if (data.dense) {
    each_element(bin, *data.dense, count,
                 [&](uint64_t k, const char* src) { std::memcpy(out[k].data(), src, kElement); });
  }
  if (data.sparse) {
    each_substitute(bin, *data.sparse, [&](uint32_t index, const char* value) {
      std::memcpy(out[index].data(), value, kElement);
    });
  }
  return out;
}

template <class T>
float fraction_at(const char* src) {
  T v;
  std::memcpy(&v, src, sizeof(T));
  return static_cast<float>(v) / static_cast<float>(std::numeric_limits<T>::max());
}

template <class T>
std::vector<std::array<float, 2>> read_fractions(std::string_view bin, const Checked& data,
                                                 uint64_t count) {
  auto out = qvo_core::memory::hinted_vector<std::vector<std::array<float, 2>>>(count);
  auto put = [](std::array<float, 2>& uv, const char* src) {
    uv = {fraction_at<T>(src), fraction_at<T>(src + sizeof(T))};
  };
  if (data.dense) {
    each_element(bin, *data.dense, count, [&](uint64_t k, const char* src) { put(out[k], src); });
  }
  if (data.sparse) {
    each_substitute(bin, *data.sparse,
                    [&](uint32_t index, const char* value) { put(out[index], value); });
  }
  return out;
}

// Calls put(k, index) for every index of the accessor up to `count`, the
// substituted ones after the others.
template <class Put>
void each_accessor_index(std::string_view bin, const AccessorData& at, const Checked& data,
                         uint64_t count, Put&& put) {
  const uint32_t type = at.accessor->component_type;
  if (data.dense) each_index(bin, *data.dense, type, count, put);
  if (!data.sparse) return;
  each_substitute(bin, *data.sparse, [&](uint32_t k, const char* value) {
    if (k < count) put(k, index_value(value, type));
  });
}

}  // namespace

void check_vec3(std::string_view bin, const AccessorData& at) {
  check_float(bin, at, "VEC3", 3);
}

void check_vec2(std::string_view bin, const AccessorData& at) {
  check_uvs(bin, at);
}

void check_indices(std::string_view bin, const AccessorData& at) {
  check_index(bin, at);
}

std::vector<std::array<float, 3>> read_accessor_vec3(std::string_view bin, const AccessorData& at) {
  return read_floats<3>(bin, check_float(bin, at, "VEC3", 3), at.accessor->count);
}

std::vector<std::array<float, 2>> read_accessor_vec2(std::string_view bin, const AccessorData& at) {
  const Checked data = check_uvs(bin, at);
  const uint64_t count = at.accessor->count;
  switch (normalized_uvs(*at.accessor) ? at.accessor->component_type : kFloat) {
    case kUnsignedByte:
      return read_fractions<uint8_t>(bin, data, count);
    case kUnsignedShort:
      return read_fractions<uint16_t>(bin, data, count);
    default:
      return read_floats<2>(bin, data, count);
  }
}

std::vector<uint32_t> read_accessor_indices(std::string_view bin, const AccessorData& at) {
  const Checked data = check_index(bin, at);
  auto out = qvo_core::memory::hinted_vector<std::vector<uint32_t>>(at.accessor->count);
  each_accessor_index(bin, at, data, out.size(),
                      [&](uint64_t k, uint32_t index) { out[k] = index; });
  return out;
}

std::vector<std::array<uint32_t, 3>> read_accessor_faces(std::string_view bin,
                                                         const AccessorData& at) {
  const Checked data = check_index(bin, at);
  const uint64_t faces = at.accessor->count / 3;
  auto out = qvo_core::memory::hinted_vector<std::vector<std::array<uint32_t, 3>>>(faces);
  each_accessor_index(bin, at, data, faces * 3,
                      [&](uint64_t k, uint32_t index) { out[k / 3][k % 3] = index; });
  return out;
}

}  // namespace qvo_gltf
