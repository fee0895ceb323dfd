#include "gltf/accessors.hpp"

#include <bit>
#include <cstring>
#include <string>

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
Layout layout_of(const GltfBufferView& view, const GltfAccessor& accessor,
                 uint64_t default_stride) {
  const uint32_t stride = view.byte_stride.value_or(0);
  return {uint64_t{view.byte_offset} + accessor.byte_offset,
          stride != 0 ? uint64_t{stride} : default_stride};
}

// The last element must end inside the data; elements before it lie below
// it, whatever the stride.
bool fits(std::string_view bin, const Layout& at, uint64_t count, uint64_t element_size) {
  return count == 0 || at.base + at.stride * (count - 1) + element_size <= bin.size();
}

Layout check_float(std::string_view bin, const GltfBufferView& view, const GltfAccessor& accessor,
                   std::string_view type, uint64_t width) {
  if (accessor.component_type != kFloat || accessor.type != type) {
    throw GltfError::parse("expected " + std::string(type) + "/FLOAT accessor, got " +
                           accessor.type + "/" + std::to_string(accessor.component_type));
  }
  const Layout at = layout_of(view, accessor, 4 * width);
  if (!fits(bin, at, accessor.count, 4 * width)) {
    throw GltfError::parse("accessor data exceeds buffer bounds");
  }
  return at;
}

[[noreturn]] void unsupported_index_type(uint32_t component_type) {
  throw GltfError::parse("unsupported index component_type " + std::to_string(component_type));
}

Layout check_index(std::string_view bin, const GltfBufferView& view, const GltfAccessor& accessor) {
  if (accessor.type != "SCALAR") {
    throw GltfError::parse("expected SCALAR accessor for indices, got " + accessor.type);
  }
  const uint64_t size = component_size(accessor.component_type);
  if (size == 0) unsupported_index_type(accessor.component_type);
  const Layout at = layout_of(view, accessor, size);
  if (!fits(bin, at, accessor.count, size)) {
    throw GltfError::parse("index accessor data exceeds buffer bounds");
  }
  const uint32_t t = accessor.component_type;
  if (accessor.count > 0 && t != kUnsignedByte && t != kUnsignedShort && t != kUnsignedInt) {
    unsupported_index_type(t);
  }
  return at;
}

template <std::size_t W>
std::vector<std::array<float, W>> read_floats(std::string_view bin, const Layout& at,
                                              uint64_t count) {
  constexpr std::size_t kElement = 4 * W;
  std::vector<std::array<float, W>> out(count);
  const char* src = bin.data() + at.base;
  if (at.stride == kElement) {
    if (count > 0) std::memcpy(out.data(), src, count * kElement);
    return out;
  }
  for (uint64_t k = 0; k < count; ++k) std::memcpy(out[k].data(), src + k * at.stride, kElement);
  return out;
}

template <class T>
uint32_t index_at(const char* src, uint64_t stride, uint64_t k) {
  T v;
  std::memcpy(&v, src + k * stride, sizeof(T));
  return v;
}

// Calls out(k, index) for k below count, the component type known checked.
template <class Out>
void each_index(std::string_view bin, const Layout& at, uint32_t component_type, uint64_t count,
                Out&& out) {
  const char* src = bin.data() + at.base;
  switch (component_type) {
    case kUnsignedByte:
      for (uint64_t k = 0; k < count; ++k) out(k, index_at<uint8_t>(src, at.stride, k));
      break;
    case kUnsignedShort:
      for (uint64_t k = 0; k < count; ++k) out(k, index_at<uint16_t>(src, at.stride, k));
      break;
    default:
      for (uint64_t k = 0; k < count; ++k) out(k, index_at<uint32_t>(src, at.stride, k));
      break;
  }
}

}  // namespace

void check_vec3(std::string_view bin, const GltfBufferView& view, const GltfAccessor& accessor) {
  check_float(bin, view, accessor, "VEC3", 3);
}

void check_vec2(std::string_view bin, const GltfBufferView& view, const GltfAccessor& accessor) {
  check_float(bin, view, accessor, "VEC2", 2);
}

void check_indices(std::string_view bin, const GltfBufferView& view, const GltfAccessor& accessor) {
  check_index(bin, view, accessor);
}

std::vector<std::array<float, 3>> read_accessor_vec3(std::string_view bin,
                                                     const GltfBufferView& view,
                                                     const GltfAccessor& accessor) {
  return read_floats<3>(bin, check_float(bin, view, accessor, "VEC3", 3), accessor.count);
}

std::vector<std::array<float, 2>> read_accessor_vec2(std::string_view bin,
                                                     const GltfBufferView& view,
                                                     const GltfAccessor& accessor) {
  return read_floats<2>(bin, check_float(bin, view, accessor, "VEC2", 2), accessor.count);
}

std::vector<uint32_t> read_accessor_indices(std::string_view bin, const GltfBufferView& view,
                                            const GltfAccessor& accessor) {
  const Layout at = check_index(bin, view, accessor);
  std::vector<uint32_t> out(accessor.count);
  each_index(bin, at, accessor.component_type, accessor.count,
             [&](uint64_t k, uint32_t index) { out[k] = index; });
  return out;
}

std::vector<std::array<uint32_t, 3>> read_accessor_faces(std::string_view bin,
                                                         const GltfBufferView& view,
                                                         const GltfAccessor& accessor) {
  const Layout at = check_index(bin, view, accessor);
  const uint64_t faces = accessor.count / 3;
  std::vector<std::array<uint32_t, 3>> out(faces);
  each_index(bin, at, accessor.component_type, faces * 3,
             [&](uint64_t k, uint32_t index) { out[k / 3][k % 3] = index; });
  return out;
}

}  // namespace qvo_gltf
