// Small documents for exporter tests.
#pragma once

#include <vector>

#include "core/model.hpp"

namespace fmt_test {

inline qvo_geom::Mesh triangle_mesh(std::vector<std::array<float, 3>> vertices,
                                    std::vector<std::array<uint32_t, 3>> faces) {
  // Faces hold three 0-based indices into the vertex list; the OBJ tests expect them written
  // 1-based.
  qvo_geom::Mesh m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  return m;
}

inline qvo_core::Part mesh_part(std::string name, qvo_geom::Mesh mesh) {
  return qvo_core::Part::create(std::move(name), qvo_core::GeometryPayload{std::move(mesh)});
}

inline qvo_core::Part brep_part(std::string name) {
  // An empty BRep, used where an exporter must refuse brep geometry.
  return qvo_core::Part::create(std::move(name), qvo_core::GeometryPayload{qvo_geom::BRep{}});
}

inline qvo_core::Document doc_of(std::vector<qvo_core::Part> parts) {
  return qvo_core::Document::create(std::move(parts));
}

// A placement from its three rows (the last row 0 0 0 1).
inline qvo_geom::Transform rows(std::array<std::array<double, 4>, 3> top) {
  // Starting from the identity keeps its last row 0 0 0 1; the loop overwrites only rows 0 to 2.
  qvo_geom::Transform t = qvo_geom::Transform::identity();
  for (int r = 0; r < 3; ++r) t.m[r] = top[r];
  return t;
}

inline void place(qvo_core::Document& doc, std::size_t part, std::string name,
                  qvo_geom::Transform transform) {
  // at() throws for a part index past the end. The instance takes that part's id, the given name
  // and the transform.
  doc.assembly.instances.push_back({doc.parts.at(part).id, std::move(name), transform});
}

}  // namespace fmt_test
