// Arbitrary bytes through the GLB importer: it must fail with a GltfError
// or give parts whose placements all name a part of the document, whose
// normals and uvs are one per vertex or absent.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "gltf/gltf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] = qvo_gltf::import_gltf_bytes({reinterpret_cast<const char*>(data), size});
    std::set<std::string> ids;
    for (const auto& part : doc.parts) {
      ids.insert(part.id);
      const auto* mesh = part.geometry.mesh();
      if (mesh == nullptr) __builtin_trap();
      const std::size_t n = mesh->vertices.size();
      if ((mesh->normals && mesh->normals->size() != n) || (mesh->uvs && mesh->uvs->size() != n)) {
        __builtin_trap();
      }
    }
    for (const auto& instance : doc.assembly.instances) {
      if (ids.count(instance.part_ref) == 0) __builtin_trap();
    }
    if (doc.provenance.content_hash != doc.compute_content_hash()) __builtin_trap();
  } catch (const qvo_gltf::GltfError&) {
  }
  return 0;
}
