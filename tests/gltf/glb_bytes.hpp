// Hand-made GLB files for the tests: little-endian numbers appended to a
// BIN buffer, and whole containers from JSON text and a buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "gltf/glb.hpp"

namespace gltf_test {

inline void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void put_f32(std::string& out, std::initializer_list<float> values) {
  for (float v : values) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
  }
}

inline std::string header(uint32_t magic, uint32_t version, uint32_t total) {
  std::string out;
  put_u32(out, magic);
  put_u32(out, version);
  put_u32(out, total);
  return out;
}

inline std::string chunk(uint32_t type, std::string_view data) {
  std::string out;
  put_u32(out, static_cast<uint32_t>(data.size()));
  put_u32(out, type);
  out.append(data);
  return out;
}

constexpr uint32_t kMagic = 0x46546C67;
constexpr uint32_t kJson = 0x4E4F534A;
constexpr uint32_t kBin = 0x004E4942;

// The three vertices of one triangle, as VEC3 floats.
inline std::string triangle_bin() {
  std::string bin;
  put_f32(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  return bin;
}

// A file of one mesh `mesh_json` over one buffer view spanning `bin`, with
// the given accessors and nodes (JSON list texts).
inline std::string glb_of(std::string_view accessors, std::string_view meshes, std::string_view bin,
                          std::string_view nodes = "[]", std::string_view views = "") {
  std::string json = R"({"accessors":)" + std::string(accessors) + R"(,"bufferViews":)";
  json += views.empty() ? R"([{"buffer":0,"byteLength":)" + std::to_string(bin.size()) + "}]"
                        : std::string(views);
  json += R"(,"meshes":)" + std::string(meshes) + R"(,"nodes":)" + std::string(nodes) + "}";
  return qvo_gltf::write_glb(json, bin);
}

}  // namespace gltf_test
