// What C++ tests and fuzzers share: the text of a failing call, the paths of
// the fixture files, the consistency check of an imported mesh and a small
// cube to export.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/geom.hpp"
#include "core/model.hpp"

namespace qvo_test {

// The full error text of a failing call, or "no error".
template <class F>
std::string failure_of(F&& call) {
  try {
    call();
  } catch (const qvo_core::Error& e) {
    return e.text();
  }
  return "no error";
}

// The full error text of a call that must fail with an E of `kind`. An E of
// another kind comes back with both kinds in front of its text, so comparing
// the text catches a wrong kind behind the right words too.
template <class E, class F>
std::string failure_of(F&& call, typename E::Kind kind) {
  try {
    call();
  } catch (const E& e) {
    if (e.kind() == kind) return e.text();
    return "kind " + std::to_string(static_cast<int>(e.kind())) + " instead of " +
           std::to_string(static_cast<int>(kind)) + ": " + e.text();
  }
  return "no error";
}

#ifdef QVO_SOURCE_DIR
// A file under tests/fixtures/, e.g. fixture_path("openfoam/cavity").
inline std::string fixture_path(std::string_view relative) {
  return std::string(QVO_SOURCE_DIR "/tests/fixtures/").append(relative);
}
#endif

// Every face index names a vertex, and face groups, where present, hold one
// valid group per face.
inline bool mesh_is_consistent(const qvo_geom::Mesh& mesh) {
  for (const auto& face : mesh.faces) {
    for (uint32_t index : face) {
      if (index >= mesh.vertices.size()) return false;
    }
  }
  if (!mesh.face_groups) return true;
  if (mesh.face_groups->size() != mesh.faces.size()) return false;
  for (uint32_t group : *mesh.face_groups) {
    if (group >= mesh.group_names.size()) return false;
  }
  return true;
}

// A cube of side `side` centred on the origin, its twelve triangles wound
// outwards.
inline qvo_geom::Mesh cube_mesh(float side) {
  qvo_geom::Mesh m;
  const float h = side / 2;
  for (int k = 0; k < 8; ++k) {
    m.vertices.push_back({(k & 1) ? h : -h, (k & 2) ? h : -h, (k & 4) ? h : -h});
  }
  m.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
             {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return m;
}

// The report's first entry for `entity`, or null when it has none.
inline const qvo_core::EntityFidelity* report_entry(const qvo_core::FidelityReport& report,
                                                    std::string_view entity) {
  for (const auto& e : report.entities) {
    if (e.entity == entity) return &e;
  }
  return nullptr;
}

}  // namespace qvo_test
