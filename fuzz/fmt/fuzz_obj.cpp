// Arbitrary bytes through the OBJ reader: it must fail cleanly or give a mesh
// whose face indices and face groups are consistent, with one normal and one
// uv per vertex or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmt/common.hpp"
#include "fmt/obj.hpp"
#include "support/common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_fmt::obj::import_obj_bytes({reinterpret_cast<const char*>(data), size});
    const qvo_geom::Mesh& mesh = *doc.parts.at(0).geometry.mesh();
    if (!qvo_test::mesh_is_consistent(mesh)) __builtin_trap();
    if (mesh.normals && mesh.normals->size() != mesh.vertices.size()) __builtin_trap();
    if (mesh.uvs && mesh.uvs->size() != mesh.vertices.size()) __builtin_trap();
  } catch (const qvo_fmt::FmtError&) {
  }
  return 0;
}
