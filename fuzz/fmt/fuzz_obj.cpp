// Arbitrary bytes through the OBJ reader: it must fail cleanly or give a mesh
// whose face indices and face groups are consistent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmt/common.hpp"
#include "fmt/obj.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_fmt::obj::import_obj_bytes({reinterpret_cast<const char*>(data), size});
    const auto& mesh = *doc.parts.at(0).geometry.mesh();
    for (const auto& f : mesh.faces) {
      for (uint32_t i : f) {
        if (i >= mesh.vertices.size()) __builtin_trap();
      }
    }
    if (mesh.face_groups) {
      if (mesh.face_groups->size() != mesh.faces.size()) __builtin_trap();
      for (uint32_t g : *mesh.face_groups) {
        if (g >= mesh.group_names.size()) __builtin_trap();
      }
    }
  } catch (const qvo_fmt::FmtError&) {
  }
  return 0;
}
