// Arbitrary bytes through the deck reader and its mapping: they must fail
// cleanly or give parts whose every face index and face-group index is in
// range, whose meshes the report's counts cover (the counts add up every
// part block's mesh), and instances that name a part of the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abaqus/abaqus.hpp"
#include "support/common.hpp"

namespace {

void check_mesh(const qvo_geom::Mesh& mesh) {
  if (!qvo_test::mesh_is_consistent(mesh)) __builtin_trap();
  if (mesh.face_groups.has_value() != !mesh.faces.empty()) __builtin_trap();
}

uint64_t count_of(const qvo_core::FidelityReport& report, std::string_view entity) {
  for (const auto& e : report.entities) {
    if (e.entity == entity) return e.count;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto [doc, report] =
        qvo_abaqus::import_abaqus_bytes({reinterpret_cast<const char*>(data), size});
    for (const auto& part : doc.parts) {
      const qvo_geom::Mesh& mesh = *part.geometry.mesh();
      check_mesh(mesh);
      if (count_of(report, "node") < mesh.vertices.size()) __builtin_trap();
      if (count_of(report, "mesh_face") < mesh.faces.size()) __builtin_trap();
    }
    for (const auto& instance : doc.assembly.instances) {
      const bool named = std::any_of(doc.parts.begin(), doc.parts.end(), [&](const auto& part) {
        return part.id == instance.part_ref;
      });
      if (!named) __builtin_trap();
    }
    if (doc.provenance.content_hash.size() != 64) __builtin_trap();
  } catch (const qvo_abaqus::AbaqusError&) {
  }
  return 0;
}
