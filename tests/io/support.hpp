// Sample documents, scratch folders and container builders shared by the
// storage tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/model.hpp"
#include "io/io.hpp"

namespace qvo_io_test {

using qvo_core::Document;
using qvo_core::Mesh;
using qvo_core::Part;

// The vertices include a huge and a tiny negative coordinate, and the group names include a quote,
// a backslash and non-ASCII UTF-8 bytes, so that float and JSON escaping are both exercised.
inline Mesh full_mesh() {
  Mesh m;
  m.vertices = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.25f, -1.5e-7f, 3e30f}};
  m.faces = {{0, 1, 2}, {0, 2, 3}};
  m.normals = std::vector<std::array<float, 3>>{
      {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}};
  m.uvs = std::vector<std::array<float, 2>>{{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {0.5f, 0.5f}};
  m.face_groups = std::vector<uint32_t>{0, 1};
  m.group_names = {"inlet \"A\"", "wall\\b\xC3\xA9"};
  return m;
}

inline Mesh grouped_mesh() {
  Mesh m;
  m.vertices = {{5.f, 5.f, 5.f}, {6.f, 5.f, 5.f}, {5.f, 6.f, 5.f}};
  // Reversed winding, and its one face carries group 4 although only one name is listed.
  m.faces = {{2, 1, 0}};
  m.face_groups = std::vector<uint32_t>{4};
  m.group_names = {"only"};
  return m;
}

inline qvo_core::BRep small_brep() {
  qvo_core::BRep b;
  b.vertices = {{"v0", {0.0, 0.0, 0.0}}, {"v1", {1.0, 2.0, 3.0}}};
  b.edges = {{"e0", qvo_core::CurveType::line, {"v0", "v1"}}};
  b.faces = {{"f0", qvo_core::SurfaceType::Plane, {"e0"}}};
  b.surface_params["f0"].value = qvo_geom::SurfaceParams::Plane{{0, 0, 0}, {0, 0, 1}};
  b.curve_params["e0"].value = qvo_geom::CurveParams::Line{{0, 0, 0}, {1, 2, 3}};
  return b;
}

// Mesh at 0, B-rep at 1, mesh at 2.
inline Document three_part_document() {
  std::vector<Part> parts;
  parts.push_back(Part::create("first", {full_mesh()}));
  parts.push_back(Part::create("solid", {small_brep()}));
  parts.push_back(Part::create("third", {grouped_mesh()}));
  return Document::create(std::move(parts));
}

inline Document brep_only_document() {
  std::vector<Part> parts;
  parts.push_back(Part::create("solid", {small_brep()}));
  return Document::create(std::move(parts));
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvo-io-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why it gets a mutable copy of the pattern.
    path_ = ::mkdtemp(pattern.data());
  }
  // Removes the folder together with everything written into it.
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

  // Counts only the entries directly in the folder, without going into subfolders.
  std::size_t entry_count() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_),
                                                  std::filesystem::directory_iterator()));
  }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_le(std::string& out, uint64_t v, int width) {
  // Low byte first. Example: v = 24 with width 8 gives byte 0x18 followed by seven zero bytes.
  for (int k = 0; k < width; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

inline uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
  uint64_t v = 0;
  // bytes must hold at least at + width bytes, because nothing here checks the bound.
  for (int k = 0; k < width; ++k) v |= uint64_t{static_cast<uint8_t>(bytes[at + k])} << (8 * k);
  return v;
}

// A version-3 container around a JSON section and stream bytes.
inline std::string make_v3(std::string_view json, std::string_view stream) {
  // An 8-byte magic-and-version field, then the JSON offset and length, so the JSON starts at 24
  // (8 + 8 + 8) and the stream follows it with no padding.
  std::string out("QVOB\x03\0\0\0", 8);
  put_le(out, 24, 8);
  put_le(out, json.size(), 8);
  out.append(json);
  out.append(stream);
  return out;
}

// The JSON section and the Arrow stream of a version-3 file.
struct V3Parts {
  std::string json;
  std::string stream;
};

inline V3Parts split_v3(std::string_view file) {
  const uint64_t offset = get_le(file, 8, 8);
  const uint64_t length = get_le(file, 16, 8);
  // The stream is everything after the JSON section, and std::string_view::substr throws if the
  // offset is past the end.
  return {std::string(file.substr(offset, length)), std::string(file.substr(offset + length))};
}

// Runs `f` and returns the IoError it throws; fails the test otherwise.
template <class F>
qvo_io::IoError io_error_of(F&& f) {
  try {
    f();
  } catch (const qvo_io::IoError& e) {
    return e;
  }
  // Reached only when f returns normally. The dummy error lets the caller keep going after the
  // failure has been recorded.
  ADD_FAILURE() << "no IoError thrown";
  return qvo_io::IoError::io("<none>");
}

}  // namespace qvo_io_test
