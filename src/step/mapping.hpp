// The entity table read positionally into one boundary representation for the
// whole file: vertices, edges, faces and their curve and surface parameters,
// plus the count of every entity name for the report. Values are copied as
// written; the file's length unit is applied to the parts later.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/geom.hpp"
#include "step/budget.hpp"
#include "step/reader.hpp"

namespace qvo_step {

using qvo_geom::Point3;

struct TypeCount {
  std::string_view name;
  uint64_t count = 0;
};

// Orientations and loop structure the model has no place for, counted so
// that the report can say what was merged.
struct Senses {
  uint64_t reversed_faces = 0;         // faces made whose same_sense is .F.
  uint64_t several_loop_faces = 0;     // faces made with more than one bound
  uint64_t reversed_edge_uses = 0;     // ORIENTED_EDGE entities with .F.
  uint64_t reversed_bounds = 0;        // FACE_BOUND entities with .F.
  uint64_t reversed_outer_bounds = 0;  // FACE_OUTER_BOUND entities with .F.
};

struct MappedGeometry {
  qvo_geom::BRep brep;
  // In the order the names first appear in the table.
  std::vector<TypeCount> type_counts;
  uint64_t vertices_made = 0;
  uint64_t edges_made = 0;
  uint64_t faces_made = 0;
  // Edges made whose curve resolved into parameters.
  uint64_t edges_with_curve = 0;
  Senses senses;
};

struct Placement {
  Point3 location{};
  Point3 axis{};
  Point3 ref_direction{};
};

// The parameter [k] of `e` when it has more than k parameters.
const StepValue* param(const EntityTable& table, const Entity& e, std::size_t k);
// [k] when it is a reference: its text.
std::optional<std::string_view> ref_param(const EntityTable& table, const Entity& e, std::size_t k);
// [k] when it is a non-empty string: its text.
std::optional<std::string> string_param(const EntityTable& table, const Entity& e, std::size_t k);

// f(instance id, entity) for every entity named `name` with at least
// `least` parameters, in table order.
template <class F>
void for_each_entity_named(const EntityTable& table, std::string_view name, std::size_t least,
                           F&& f) {
  for (const auto& inst : table.instances()) {
    for (const Entity& e : table.entities_of(inst)) {
      if (e.name == name && e.count >= least) f(inst.id, e);
    }
  }
}

std::optional<Point3> get_point(const EntityTable& table, std::string_view id);
std::optional<Point3> get_direction(const EntityTable& table, std::string_view id);
std::optional<Point3> get_vector_direction(const EntityTable& table, std::string_view id);
std::optional<Placement> get_axis2_placement(const EntityTable& table, std::string_view id);

// Each knot repeated by its multiplicity, over the shorter of the two lists.
std::vector<double> expand_knots(std::span<const double> multiplicities,
                                 std::span<const double> knots, qvo_core::ImportBudget& budget);

// A degree or multiplicity as an integer: nearest, halves away from zero;
// negative and not-a-number give 0, values past the range saturate.
uint64_t round_count(double v);

MappedGeometry map_geometry(const EntityTable& table, qvo_core::ImportBudget& budget);

}  // namespace qvo_step
