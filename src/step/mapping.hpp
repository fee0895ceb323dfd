// The entity table read positionally into one boundary representation for the
// whole file: vertices, edges, faces and their curve and surface parameters,
// plus the count of every entity name for the report. Values are copied as
// written; the file's length unit is applied to the parts later.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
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

// The vertex of a face bounded by a VERTEX_LOOP (a whole sphere, a cone's
// tip): no edge reaches it, so the part keeps it through its face.
struct LoopVertex {
  uint32_t face = 0;  // index into the B-rep's faces
  std::string vertex;
};

inline constexpr uint32_t kNoGeometry = std::numeric_limits<uint32_t>::max();

// What a face of the B-rep was made from, beside the face itself: so that
// the report can count what the parts hold, not what the file wrote.
struct FaceFacts {
  uint32_t surface = kNoGeometry;  // index into MappedGeometry::uses
  // The bounds, loops and edge uses its edges and loop vertices came
  // through: indices into uses, at [first_topology, first_topology +
  // topology) of MappedGeometry::face_topology.
  uint32_t first_topology = 0;
  uint32_t topology = 0;
  bool reversed = false;  // same_sense .F.
  bool several_loops = false;
  bool face_surface = false;  // a FACE_SURFACE rather than an ADVANCED_FACE
  bool has_params = false;    // its surface's parameters are held
};

struct EdgeFacts {
  uint32_t curve = kNoGeometry;  // index into MappedGeometry::uses
  // The wrappers looked through to reach the curve: indices into uses,
  // at [first_wrapper, first_wrapper + wrappers) of MappedGeometry::wrappers.
  uint32_t first_wrapper = 0;
  uint32_t wrappers = 0;
  bool has_params = false;
};

// An instance some edge or face was made on or through, once per instance:
// a curve, surface or curve wrapper, or a face's bound, loop or edge use.
// Its entity names (every entity of a complex instance), and whether it was
// read reversed (a bound or edge use whose orientation is .F.).
struct InstanceUse {
  std::span<const Entity> entities;
  bool reversed = false;
};

struct MappedGeometry {
  qvo_geom::BRep brep;
  // Parallel to brep.faces and brep.edges.
  std::vector<FaceFacts> face_facts;
  std::vector<EdgeFacts> edge_facts;
  std::vector<InstanceUse> uses;
  std::vector<uint32_t> wrappers, face_topology;
  // The face element of every ORIENTED_FACE, as written.
  std::vector<std::string_view> oriented_face_elements;
  // In the order the names first appear in the table.
  std::vector<TypeCount> type_counts;
  std::vector<LoopVertex> loop_vertices;
  // AXIS2_PLACEMENT_3D entities that form a frame.
  uint64_t placements_resolved = 0;
};

// An AXIS2_PLACEMENT_3D with the standard's defaults for what it omits.
struct Placement {
  Point3 location{};
  // As written, or (0,0,1) when omitted: parameter records copy it.
  Point3 axis{};
  // The right-handed frame: z the axis normalised, x the reference direction
  // (as written, or (1,0,0), or (0,1,0) when z is ±(1,0,0) up to rounding)
  // made normal to z and normalised, y = z × x.
  Point3 x{}, y{}, z{};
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
// Nothing when a reference does not resolve, or when the directions form no
// frame (a zero axis, a reference direction along the axis).
std::optional<Placement> get_axis2_placement(const EntityTable& table, std::string_view id);
std::optional<Placement> axis2_placement(const EntityTable& table, const Entity& e);

// Each knot repeated by its multiplicity, over the shorter of the two lists.
std::vector<double> expand_knots(std::span<const double> multiplicities,
                                 std::span<const double> knots, qvo_core::ImportBudget& budget);

// A degree or multiplicity as an integer: nearest, halves away from zero;
// negative and not-a-number give 0, values past the range saturate.
uint64_t round_count(double v);

MappedGeometry map_geometry(const EntityTable& table, qvo_core::ImportBudget& budget);

}  // namespace qvo_step
