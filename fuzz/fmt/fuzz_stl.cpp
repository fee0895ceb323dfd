// Arbitrary bytes through the STL reader: it must fail cleanly or give a mesh
// whose every face index is in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmt/common.hpp"
#include "fmt/stl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_fmt::stl::import_stl_bytes({reinterpret_cast<const char*>(data), size});
    const auto& mesh = *doc.parts.at(0).geometry.mesh();
    for (const auto& f : mesh.faces) {
      for (uint32_t i : f) {
        if (i >= mesh.vertices.size()) __builtin_trap();
      }
    }
    if (report.entities.front().count != mesh.faces.size()) __builtin_trap();
  } catch (const qvo_fmt::FmtError&) {
  }
  return 0;
}
