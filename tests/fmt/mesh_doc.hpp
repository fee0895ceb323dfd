// Small documents for exporter tests.
#pragma once

#include <vector>

#include "core/model.hpp"

namespace fmt_test {

inline qvo_geom::Mesh triangle_mesh(std::vector<std::array<float, 3>> vertices,
                                    std::vector<std::array<uint32_t, 3>> faces) {
  qvo_geom::Mesh m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  return m;
}

inline qvo_core::Part mesh_part(std::string name, qvo_geom::Mesh mesh) {
  return qvo_core::Part::create(std::move(name), qvo_core::GeometryPayload{std::move(mesh)});
}

inline qvo_core::Part brep_part(std::string name) {
  return qvo_core::Part::create(std::move(name), qvo_core::GeometryPayload{qvo_geom::BRep{}});
}

inline qvo_core::Document doc_of(std::vector<qvo_core::Part> parts) {
  return qvo_core::Document::create(std::move(parts));
}

}  // namespace fmt_test
