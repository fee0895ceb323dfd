// Solids collected from MANIFOLD_SOLID_BREP and CLOSED_SHELL, and the part of
// the file's boundary representation that one solid covers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/geom.hpp"
#include "step/budget.hpp"
#include "step/reader.hpp"

namespace qvo_step {

struct Solid {
  std::string name;
  std::vector<std::string_view> faces;
  // The MANIFOLD_SOLID_BREP instance it came from.
  std::string_view source_id;
};

// In table order; unnamed solids are "solid_{n}" counting solids collected.
std::vector<Solid> collect_solids(const EntityTable& table);

// The faces listed (each once), the edges they use and those edges'
// vertices, with their parameters, in the order of `brep`.
qvo_geom::BRep filter_brep_for_faces(const qvo_geom::BRep& brep,
                                     std::span<const std::string_view> face_ids);

// The same, with the copied entries taken from `budget`.
qvo_geom::BRep filter_brep_for_faces(const qvo_geom::BRep& brep,
                                     std::span<const std::string_view> face_ids,
                                     ExpansionBudget& budget);

}  // namespace qvo_step
