// Arbitrary bytes through the STL reader: it must fail cleanly or give a mesh
// whose face and face-group indices are in range and whose report counts its
// faces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmt/common.hpp"
#include "fmt/stl.hpp"
#include "support/common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_fmt::stl::import_stl_bytes({reinterpret_cast<const char*>(data), size});
    const auto& mesh = *doc.parts.at(0).geometry.mesh();
    if (!qvo_test::mesh_is_consistent(mesh)) __builtin_trap();
    if (report.entities.front().count != mesh.faces.size()) __builtin_trap();
  } catch (const qvo_fmt::FmtError&) {
  }
  return 0;
}
