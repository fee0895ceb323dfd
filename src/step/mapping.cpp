#include "step/mapping.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>

namespace qvo_step {

using qvo_core::ImportBudget;
using qvo_geom::BrepEdge;
using qvo_geom::BrepFace;
using qvo_geom::BrepVertex;
using qvo_geom::CurveParams;
using qvo_geom::CurveType;
using qvo_geom::SurfaceParams;
using qvo_geom::SurfaceType;

const StepValue* param(const EntityTable& table, const Entity& e, std::size_t k) {
  if (k >= e.count) return nullptr;
  return &table.params(e)[k];
}

std::optional<std::string_view> ref_param(const EntityTable& table, const Entity& e,
                                          std::size_t k) {
  const StepValue* v = param(table, e, k);
  if (v == nullptr || !v->is(ValueKind::Ref)) return std::nullopt;
  return v->raw();
}

std::optional<std::string> string_param(const EntityTable& table, const Entity& e, std::size_t k) {
  const StepValue* v = param(table, e, k);
  if (v == nullptr || !v->is(ValueKind::String) || v->raw().empty()) return std::nullopt;
  std::string text = v->string_text();
  if (text.empty()) return std::nullopt;  // line breaks only
  return text;
}

namespace {

// A Real, or typed values around one.
std::optional<double> coordinate(const EntityTable& table, const StepValue& v) {
  const StepValue* cur = &v;
  while (cur->is(ValueKind::Typed)) cur = &table.held(*cur);
  if (!cur->is(ValueKind::Real)) return std::nullopt;
  return cur->number();
}

// The first three elements of a list, all coordinates; `exact` also asks for
// no fourth.
std::optional<Point3> coordinates(const EntityTable& table, const StepValue& v, bool exact) {
  if (!v.is(ValueKind::List)) return std::nullopt;
  const auto items = table.list(v);
  if (items.size() < 3 || (exact && items.size() != 3)) return std::nullopt;
  Point3 p{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto c = coordinate(table, items[i]);
    if (!c) return std::nullopt;
    p[i] = *c;
  }
  return p;
}

std::optional<Point3> three_of(const EntityTable& table, std::string_view id,
                               std::string_view name) {
  const Entity* e = find_entity_named(table, id, name);
  if (e == nullptr || e->count < 2) return std::nullopt;
  return coordinates(table, table.params(*e)[1], false);
}

double dot(const Point3& a, const Point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::optional<Point3> unit(const Point3& v) {
  const double len = std::sqrt(dot(v, v));
  if (!(len > 1e-12) || !std::isfinite(len)) return std::nullopt;
  return Point3{v[0] / len, v[1] / len, v[2] / len};
}

// A direction the standard lets a placement omit: "$" leaves `out` empty
// for the default; a reference must resolve. False otherwise.
bool optional_direction(const EntityTable& table, const Entity& e, std::size_t k,
                        std::optional<Point3>& out) {
  const StepValue& v = table.params(e)[k];
  if (v.is(ValueKind::Null)) return true;
  if (!v.is(ValueKind::Ref)) return false;
  out = get_direction(table, v.raw());
  return out.has_value();
}

// `v` less its part along the unit vector `z`.
Point3 normal_part(const Point3& v, const Point3& z) {
  const double along = dot(v, z);
  return {v[0] - along * z[0], v[1] - along * z[1], v[2] - along * z[2]};
}

// An omitted reference direction is x made normal to the axis, unless x
// projects onto the axis's normal plane shorter than this: the axis is then
// ±x up to rounding (writers put 1e-15 where they mean 0), what is left of x
// is noise, and y serves, as it does for an axis of exactly ±x.
constexpr double kAlongX = 1e-6;

// ISO 10303-42's first_proj_axis: the reference direction (or, omitted,
// x unless the axis is ±x, then y) made normal to the unit axis `z`.
std::optional<Point3> first_proj_axis(const Point3& z, const std::optional<Point3>& ref) {
  if (ref) return unit(normal_part(*ref, z));
  const Point3 x = normal_part({1.0, 0.0, 0.0}, z);
  if (std::sqrt(dot(x, x)) >= kAlongX) return unit(x);
  return unit(normal_part({0.0, 1.0, 0.0}, z));
}

std::optional<double> number_param(const EntityTable& table, const Entity& e, std::size_t k) {
  const StepValue* v = param(table, e, k);
  if (v == nullptr || !v->is(ValueKind::Real)) return std::nullopt;
  return v->number();
}

const StepValue* list_param(const EntityTable& table, const Entity& e, std::size_t k) {
  const StepValue* v = param(table, e, k);
  return v != nullptr && v->is(ValueKind::List) ? v : nullptr;
}

std::vector<double> numbers_of(const EntityTable& table, const StepValue& list) {
  std::vector<double> out;
  for (const StepValue& v : table.list(list)) {
    if (v.is(ValueKind::Real)) out.push_back(v.number());
  }
  return out;
}

std::vector<Point3> points_of(const EntityTable& table, const StepValue& list) {
  std::vector<Point3> out;
  for (const StepValue& v : table.list(list)) {
    if (!v.is(ValueKind::Ref)) continue;
    if (auto p = get_point(table, v.raw())) out.push_back(*p);
  }
  return out;
}

// Every placement resolved once, in the first pass, and kept by instance
// index: the surfaces and curves on it then cost one look-up each.
class PlacementIndex {
 public:
  explicit PlacementIndex(const EntityTable& table) : table_(table) {}

  void size_for(std::size_t instances) { slot_.assign(instances, kUnseen); }

  // The instance's first AXIS2_PLACEMENT_3D decides, as a search by name would.
  void note(std::size_t instance, const std::optional<Placement>& p) {
    if (slot_[instance] != kUnseen) return;
    slot_[instance] = p ? static_cast<uint32_t>(placements_.size()) : kNone;
    if (p) placements_.push_back(*p);
  }

  const Placement* find(std::string_view id) const {
    const auto index = table_.index_of(id);
    if (!index || slot_[*index] >= placements_.size()) return nullptr;
    return &placements_[slot_[*index]];
  }

 private:
  static constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kNone = kUnseen - 1;
  const EntityTable& table_;
  std::vector<uint32_t> slot_;
  std::vector<Placement> placements_;
};

const Placement* placement_param(const EntityTable& table, const Entity& e, std::size_t k,
                                 const PlacementIndex& placements) {
  const auto ref = ref_param(table, e, k);
  return ref ? placements.find(*ref) : nullptr;
}

// Surface curves carry their 3-D curve at [1], a trimmed curve its basis
// curve: the geometry an edge lies on is at the end of that chain. A chain
// longer than this (or a cycle) keeps its last wrapper, which maps to other.
constexpr int kMaxCurveWrapping = 8;

bool wraps_a_curve(std::string_view name) {
  return name == "SURFACE_CURVE" || name == "SEAM_CURVE" || name == "BOUNDED_SURFACE_CURVE" ||
         name == "TRIMMED_CURVE";
}

// The first entity under `id` and its instance index.
std::pair<const Entity*, uint32_t> first_entity_at(const EntityTable& table, std::string_view id) {
  const auto index = table.index_of(id);
  if (!index) return {nullptr, 0};
  const auto list = table.entities_of(table.instances()[*index]);
  return {list.empty() ? nullptr : &list.front(), *index};
}

// The curve at the end of the wrappers and its instance index; `chain` gets
// the instance indices of the wrappers looked through on the way.
std::pair<const Entity*, uint32_t> underlying_curve(const EntityTable& table, std::string_view id,
                                                    std::vector<uint32_t>& chain) {
  chain.clear();
  auto [e, index] = first_entity_at(table, id);
  for (int depth = 0; e != nullptr && depth < kMaxCurveWrapping && wraps_a_curve(e->name);
       ++depth) {
    const auto inner = ref_param(table, *e, 1);
    if (!inner) return {e, index};
    chain.push_back(index);
    std::tie(e, index) = first_entity_at(table, *inner);
  }
  return {e, index};
}

bool is_false(const StepValue* v) {
  return v != nullptr && v->is(ValueKind::Enum) && v->raw() == "F";
}

CurveType curve_type_of(const Entity* e) {
  if (e == nullptr) return CurveType::other;
  if (e->name == "LINE") return CurveType::line;
  if (e->name == "CIRCLE") return CurveType::circle;
  if (e->name == "ELLIPSE") return CurveType::ellipse;
  if (e->name.starts_with("B_SPLINE_CURVE")) return CurveType::nurbs;
  return CurveType::other;
}

SurfaceType surface_type_of(const Entity* e) {
  if (e == nullptr) return SurfaceType::Other;
  const std::string_view n = e->name;
  if (n == "PLANE") return SurfaceType::Plane;
  if (n == "CYLINDRICAL_SURFACE") return SurfaceType::Cylinder;
  if (n == "CONICAL_SURFACE") return SurfaceType::Cone;
  if (n == "SPHERICAL_SURFACE") return SurfaceType::Sphere;
  if (n == "TOROIDAL_SURFACE") return SurfaceType::Torus;
  if (n == "SURFACE_OF_LINEAR_EXTRUSION") return SurfaceType::Extrusion;
  if (n.starts_with("B_SPLINE_SURFACE")) return SurfaceType::Nurbs;
  return SurfaceType::Other;
}

std::optional<CurveParams> nurbs_curve(const EntityTable& table, const Entity& e,
                                       ImportBudget& budget) {
  const auto degree = number_param(table, e, 1);
  const StepValue* points = list_param(table, e, 2);
  const StepValue* mults = list_param(table, e, 6);
  const StepValue* knots = list_param(table, e, 7);
  if (!degree || !points || !mults || !knots || e.count < 8) return std::nullopt;
  // One curve can serve many edges, each of which copies it.
  budget.take(points->count() + mults->count() + knots->count());
  CurveParams::NurbsCurve c;
  c.degree = round_count(*degree);
  c.control_points = points_of(table, *points);
  c.knots = expand_knots(numbers_of(table, *mults), numbers_of(table, *knots), budget);
  return CurveParams{std::move(c)};
}

std::optional<CurveParams> curve_params(const EntityTable& table, const Entity* e,
                                        const PlacementIndex& placements, ImportBudget& budget) {
  if (e == nullptr) return std::nullopt;
  if (e->name == "LINE" && e->count >= 3) {
    const auto p = ref_param(table, *e, 1);
    const auto d = ref_param(table, *e, 2);
    if (!p || !d) return std::nullopt;
    const auto point = get_point(table, *p);
    const auto dir = get_vector_direction(table, *d);
    if (!point || !dir) return std::nullopt;
    return CurveParams{CurveParams::Line{*point, *dir}};
  }
  if (e->name == "CIRCLE" && e->count >= 3) {
    const auto r = number_param(table, *e, 2);
    if (!r) return std::nullopt;
    const auto pl = placement_param(table, *e, 1, placements);
    if (!pl) return std::nullopt;
    return CurveParams{CurveParams::Circle{pl->location, pl->axis, *r}};
  }
  if (e->name == "ELLIPSE" && e->count >= 4) {
    const auto a = number_param(table, *e, 2);
    const auto b = number_param(table, *e, 3);
    if (!a || !b) return std::nullopt;
    const auto pl = placement_param(table, *e, 1, placements);
    if (!pl) return std::nullopt;
    return CurveParams{CurveParams::Ellipse{pl->location, pl->axis, *a, *b}};
  }
  if (e->name == "B_SPLINE_CURVE_WITH_KNOTS") return nurbs_curve(table, *e, budget);
  return std::nullopt;
}

std::optional<SurfaceParams> nurbs_surface(const EntityTable& table, const Entity& e,
                                           ImportBudget& budget) {
  if (e.count < 12) return std::nullopt;
  const auto du = number_param(table, e, 1);
  const auto dv = number_param(table, e, 2);
  const StepValue* rows = list_param(table, e, 3);
  const StepValue* mu = list_param(table, e, 8);
  const StepValue* mv = list_param(table, e, 9);
  const StepValue* ku = list_param(table, e, 10);
  const StepValue* kv = list_param(table, e, 11);
  if (!du || !dv || !rows || !mu || !mv || !ku || !kv) return std::nullopt;
  budget.take(rows->count() + mu->count() + mv->count() + ku->count() + kv->count());
  for (const StepValue& row : table.list(*rows))
    budget.take(row.is(ValueKind::List) ? row.count() : 0);
  SurfaceParams::NurbsSurface s;
  s.degree_u = round_count(*du);
  s.degree_v = round_count(*dv);
  for (const StepValue& row : table.list(*rows)) {
    s.control_points.push_back(row.is(ValueKind::List) ? points_of(table, row)
                                                       : std::vector<Point3>{});
  }
  s.knots_u = expand_knots(numbers_of(table, *mu), numbers_of(table, *ku), budget);
  s.knots_v = expand_knots(numbers_of(table, *mv), numbers_of(table, *kv), budget);
  return SurfaceParams{std::move(s)};
}

std::optional<SurfaceParams> surface_params(const EntityTable& table, const Entity* e,
                                            const PlacementIndex& placements,
                                            ImportBudget& budget) {
  if (e == nullptr) return std::nullopt;
  const std::string_view n = e->name;
  if (n == "PLANE" && e->count >= 2) {
    const auto pl = placement_param(table, *e, 1, placements);
    if (!pl) return std::nullopt;
    return SurfaceParams{SurfaceParams::Plane{pl->location, pl->axis}};
  }
  if (n == "CYLINDRICAL_SURFACE" && e->count >= 3) {
    const auto r = number_param(table, *e, 2);
    const auto pl = r ? placement_param(table, *e, 1, placements) : nullptr;
    if (!pl) return std::nullopt;
    return SurfaceParams{SurfaceParams::Cylinder{pl->location, pl->axis, *r}};
  }
  if (n == "CONICAL_SURFACE" && e->count >= 4) {
    const auto r = number_param(table, *e, 2);
    const auto a = number_param(table, *e, 3);
    const auto pl = r && a ? placement_param(table, *e, 1, placements) : nullptr;
    if (!pl) return std::nullopt;
    return SurfaceParams{SurfaceParams::Cone{pl->location, pl->axis, *r, *a}};
  }
  if (n == "SPHERICAL_SURFACE" && e->count >= 3) {
    const auto r = number_param(table, *e, 2);
    const auto pl = r ? placement_param(table, *e, 1, placements) : nullptr;
    if (!pl) return std::nullopt;
    return SurfaceParams{SurfaceParams::Sphere{pl->location, *r}};
  }
  if (n == "TOROIDAL_SURFACE" && e->count >= 4) {
    const auto r1 = number_param(table, *e, 2);
    const auto r2 = number_param(table, *e, 3);
    const auto pl = r1 && r2 ? placement_param(table, *e, 1, placements) : nullptr;
    if (!pl) return std::nullopt;
    return SurfaceParams{SurfaceParams::Torus{pl->location, pl->axis, *r1, *r2}};
  }
  if (n == "B_SPLINE_SURFACE_WITH_KNOTS") return nurbs_surface(table, *e, budget);
  return std::nullopt;
}

// The bound references of a face's [1]: one reference or a list of them.
std::vector<std::string_view> bounds_of(const EntityTable& table, const Entity& face) {
  std::vector<std::string_view> out;
  const StepValue& b = table.params(face)[1];
  if (b.is(ValueKind::Ref)) {
    out.push_back(b.raw());
  } else if (b.is(ValueKind::List)) {
    for (const StepValue& v : table.list(b)) {
      if (v.is(ValueKind::Ref)) out.push_back(v.raw());
    }
  }
  return out;
}

class GeometryMapper {
 public:
  GeometryMapper(const EntityTable& table, ImportBudget& budget)
      : table_(table), budget_(budget), placements_(table) {}

  MappedGeometry run() {
    count_types_and_points();
    for (const auto& inst : table_.instances()) {
      for (const Entity& e : table_.entities_of(inst)) map_entity(inst.id, e);
    }
    return std::move(out_);
  }

 private:
  void count_types_and_points() {
    const auto& instances = table_.instances();
    points_.resize(instances.size());
    use_slot_.assign(instances.size(), kNoGeometry);
    corner_vertex_.assign(instances.size(), kNoGeometry);
    placements_.size_for(instances.size());
    std::unordered_map<std::string_view, std::size_t> slot;
    for (std::size_t i = 0; i < instances.size(); ++i) {
      for (const Entity& e : table_.entities_of(instances[i])) {
        const auto [it, fresh] = slot.try_emplace(e.name, out_.type_counts.size());
        if (fresh) out_.type_counts.push_back({e.name, 0});
        ++out_.type_counts[it->second].count;
        if (e.name == "CARTESIAN_POINT" && e.count >= 2) {
          if (auto p = coordinates(table_, table_.params(e)[1], true)) points_[i] = *p;
        } else if (e.name == "AXIS2_PLACEMENT_3D") {
          const auto p = axis2_placement(table_, e);
          out_.placements_resolved += p.has_value();
          placements_.note(i, p);
        } else if (e.name == "ORIENTED_FACE") {
          if (const auto face = ref_param(table_, e, 2))
            out_.oriented_face_elements.push_back(*face);
        }
      }
    }
  }

  void map_entity(std::string_view id, const Entity& e) {
    if (e.name == "VERTEX_POINT") {
      map_vertex(id, e);
    } else if (e.name == "EDGE_CURVE") {
      map_edge(id, e);
    } else if (e.name == "ADVANCED_FACE" || e.name == "FACE_SURFACE") {
      map_face(id, e);
    }
  }

  // The use slot of the instance at `index`, made on first use.
  uint32_t use_instance(uint32_t index) {
    uint32_t& slot = use_slot_[index];
    if (slot == kNoGeometry) {
      slot = static_cast<uint32_t>(out_.uses.size());
      out_.uses.push_back({table_.entities_of(table_.instances()[index])});
    }
    return slot;
  }

  // A bound, loop or edge use the face being mapped was made through.
  void use_for_face(uint32_t index, bool reversed = false) {
    const uint32_t slot = use_instance(index);
    out_.uses[slot].reversed = out_.uses[slot].reversed || reversed;
    out_.face_topology.push_back(slot);
  }

  // The entities under `id` and their instance index; none when the
  // identifier is not in the table.
  std::pair<std::span<const Entity>, uint32_t> entities_at(std::string_view id) const {
    const auto index = table_.index_of(id);
    if (!index) return {};
    return {table_.entities_of(table_.instances()[*index]), *index};
  }

  // The point of a VERTEX_POINT, from the point table.
  std::optional<Point3> vertex_point(const Entity& e) const {
    const auto ref = e.count >= 2 ? ref_param(table_, e, 1) : std::nullopt;
    const auto index = ref ? table_.index_of(*ref) : std::nullopt;
    if (!index) return std::nullopt;
    return points_[*index];
  }

  void map_vertex(std::string_view id, const Entity& e) {
    if (const auto p = vertex_point(e)) {
      out_.brep.vertices.push_back(BrepVertex{std::string(id), *p});
    }
  }

  void map_edge(std::string_view id, const Entity& e) {
    if (e.count < 4) return;
    const auto start = ref_param(table_, e, 1);
    const auto end = ref_param(table_, e, 2);
    const auto curve = ref_param(table_, e, 3);
    if (!start || !end || !curve) return;
    const auto [c, curve_index] = underlying_curve(table_, *curve, wrapper_chain_);
    EdgeFacts facts;
    if (c != nullptr) facts.curve = use_instance(curve_index);
    facts.first_wrapper = static_cast<uint32_t>(out_.wrappers.size());
    facts.wrappers = static_cast<uint32_t>(wrapper_chain_.size());
    for (uint32_t w : wrapper_chain_) out_.wrappers.push_back(use_instance(w));
    out_.brep.edges.push_back(
        BrepEdge{std::string(id), curve_type_of(c), {std::string(*start), std::string(*end)}});
    if (auto params = curve_params(table_, c, placements_, budget_)) {
      out_.brep.curve_params.insert_or_assign(std::string(id), std::move(*params));
      facts.has_params = true;
    }
    out_.edge_facts.push_back(facts);
  }

  // An ADVANCED_FACE, or a FACE_SURFACE, its supertype with the same
  // attributes that faceted B-reps use.
  void map_face(std::string_view id, const Entity& e) {
    if (e.count < 3) return;
    const auto surface = ref_param(table_, e, 2);
    const auto [s, surface_index] =
        surface ? first_entity_at(table_, *surface) : std::pair<const Entity*, uint32_t>{};
    BrepFace face{std::string(id), surface_type_of(s), {}};
    const auto index = static_cast<uint32_t>(out_.brep.faces.size());
    FaceFacts facts;
    facts.first_topology = static_cast<uint32_t>(out_.face_topology.size());
    const std::vector<std::string_view> bounds = bounds_of(table_, e);
    for (std::string_view bound : bounds) append_bound(bound, index, face.edges);
    facts.topology = static_cast<uint32_t>(out_.face_topology.size()) - facts.first_topology;
    if (s != nullptr) facts.surface = use_instance(surface_index);
    facts.reversed = is_false(param(table_, e, 3));
    facts.several_loops = bounds.size() > 1;
    facts.face_surface = e.name == "FACE_SURFACE";
    if (surface) {
      if (auto params = surface_params(table_, s, placements_, budget_)) {
        out_.brep.surface_params.insert_or_assign(std::string(id), std::move(*params));
        facts.has_params = true;
      }
    }
    out_.face_facts.push_back(facts);
    out_.brep.faces.push_back(std::move(face));
  }

  // bound -> loop -> oriented edges -> edge, matched by position alone; a
  // VERTEX_LOOP gives the face its vertex. Every step is charged: a bound
  // listed again is followed again. The bound, its loop and their edge uses
  // are noted as the face's when the loop gave it something.
  void append_bound(std::string_view bound, uint32_t face, std::vector<std::string>& edges) {
    const auto [bounds, bound_index] = entities_at(bound);
    budget_.take(bounds.size());
    bool used = false, reversed = false;
    for (const Entity& b : bounds) {
      const auto loop = b.count >= 2 ? ref_param(table_, b, 1) : std::nullopt;
      if (!loop || !append_loop(*loop, face, edges)) continue;
      used = true;
      reversed = reversed || is_false(param(table_, b, 2));
    }
    if (used) use_for_face(bound_index, reversed);
  }

  // True when the loop gave the face an edge list or its vertex.
  bool append_loop(std::string_view loop_id, uint32_t face, std::vector<std::string>& edges) {
    const auto [loops, loop_index] = entities_at(loop_id);
    budget_.take(loops.size());
    bool used = false;
    for (const Entity& l : loops) {
      if (l.name == "VERTEX_LOOP") {
        used = append_loop_vertex(l, face) || used;
        continue;
      }
      if (l.name == "POLY_LOOP") {
        used = append_polygon(l, edges) || used;
        continue;
      }
      const StepValue* uses = l.count >= 2 ? list_param(table_, l, 1) : nullptr;
      if (uses == nullptr) continue;
      budget_.take(uses->count());
      used = true;
      for (const StepValue& use : table_.list(*uses)) {
        if (use.is(ValueKind::Ref)) append_edge_of_use(use.raw(), edges);
      }
    }
    if (used) use_for_face(loop_index);
    return used;
  }

  void append_edge_of_use(std::string_view use, std::vector<std::string>& edges) {
    const auto [oriented, use_index] = entities_at(use);
    budget_.take(oriented.size());
    bool used = false, reversed = false;
    for (const Entity& oe : oriented) {
      const auto edge = oe.count >= 4 ? ref_param(table_, oe, 3) : std::nullopt;
      if (!edge) continue;
      edges.emplace_back(*edge);
      used = true;
      reversed = reversed || is_false(param(table_, oe, 4));
    }
    if (used) use_for_face(use_index, reversed);
  }

  bool append_loop_vertex(const Entity& loop, uint32_t face) {
    const auto vertex = loop.count >= 2 ? ref_param(table_, loop, 1) : std::nullopt;
    const Entity* v = vertex ? find_entity_named(table_, *vertex, "VERTEX_POINT") : nullptr;
    if (v == nullptr || !vertex_point(*v)) return false;
    budget_.take(1);
    out_.loop_vertices.push_back(LoopVertex{face, std::string(*vertex)});
    return true;
  }

  // A POLY_LOOP: its corners are vertices, one per point however many
  // polygons share it, and each side a line edge, one per pair of corners,
  // so that neighbouring facets share the edge between them. A side whose
  // corners are one point, or do not resolve, makes no edge. False when it
  // lists no corners.
  bool append_polygon(const Entity& loop, std::vector<std::string>& edges) {
    const StepValue* corners = loop.count >= 2 ? list_param(table_, loop, 1) : nullptr;
    if (corners == nullptr) return false;
    const auto list = table_.list(*corners);
    budget_.take(list.size());
    corner_scratch_.clear();
    for (const StepValue& c : list) corner_scratch_.push_back(corner_vertex(c));
    const std::size_t n = corner_scratch_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t a = corner_scratch_[i], b = corner_scratch_[(i + 1) % n];
      if (a == kNoGeometry || b == kNoGeometry || a == b) continue;
      edges.push_back(side_edge(a, b));
    }
    return true;
  }

  // The vertex at a corner reference (its point instance's index), made on
  // first use; kNoGeometry when the point does not resolve.
  uint32_t corner_vertex(const StepValue& corner) {
    const auto index = corner.is(ValueKind::Ref) ? table_.index_of(corner.raw()) : std::nullopt;
    if (!index || !points_[*index]) return kNoGeometry;
    uint32_t& vertex = corner_vertex_[*index];
    if (vertex == kNoGeometry) {
      vertex = static_cast<uint32_t>(out_.brep.vertices.size());
      out_.brep.vertices.push_back(BrepVertex{std::string(corner.raw()), *points_[*index]});
    }
    return *index;
  }

  // The edge between two corners (point instance indices), made on first
  // use in the direction first met; its identifier names both points.
  const std::string& side_edge(uint32_t a, uint32_t b) {
    const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    const auto [it, fresh] = side_edges_.try_emplace(key, 0);
    if (!fresh) return out_.brep.edges[it->second].id;
    it->second = static_cast<uint32_t>(out_.brep.edges.size());
    const BrepVertex& from = out_.brep.vertices[corner_vertex_[a]];
    const BrepVertex& to = out_.brep.vertices[corner_vertex_[b]];
    std::string id = from.id + "-" + to.id;
    EdgeFacts facts;
    const Point3 d{to.point[0] - from.point[0], to.point[1] - from.point[1],
                   to.point[2] - from.point[2]};
    if (const auto dir = unit(d)) {
      out_.brep.curve_params.insert_or_assign(id, CurveParams{CurveParams::Line{from.point, *dir}});
      facts.has_params = true;
    }
    out_.edge_facts.push_back(facts);
    out_.brep.edges.push_back(BrepEdge{std::move(id), CurveType::line, {from.id, to.id}});
    return out_.brep.edges.back().id;
  }

  const EntityTable& table_;
  ImportBudget& budget_;
  std::vector<std::optional<Point3>> points_;
  // By instance index: the use slot, the vertex of a polygon corner.
  std::vector<uint32_t> use_slot_, corner_vertex_;
  std::unordered_map<uint64_t, uint32_t> side_edges_;  // corner pair -> edge
  std::vector<uint32_t> corner_scratch_;
  PlacementIndex placements_;
  std::vector<uint32_t> wrapper_chain_;  // of the edge being mapped
  MappedGeometry out_;
};

}  // namespace

std::optional<Point3> get_point(const EntityTable& table, std::string_view id) {
  return three_of(table, id, "CARTESIAN_POINT");
}

std::optional<Point3> get_direction(const EntityTable& table, std::string_view id) {
  return three_of(table, id, "DIRECTION");
}

std::optional<Point3> get_vector_direction(const EntityTable& table, std::string_view id) {
  const Entity* v = find_entity_named(table, id, "VECTOR");
  if (v == nullptr) return get_direction(table, id);
  const auto dir = v->count >= 2 ? ref_param(table, *v, 1) : std::nullopt;
  if (!dir) return std::nullopt;
  return get_direction(table, *dir);
}

std::optional<Placement> get_axis2_placement(const EntityTable& table, std::string_view id) {
  const Entity* e = find_entity_named(table, id, "AXIS2_PLACEMENT_3D");
  if (e == nullptr) return std::nullopt;
  return axis2_placement(table, *e);
}

std::optional<Placement> axis2_placement(const EntityTable& table, const Entity& e) {
  if (e.count < 4) return std::nullopt;
  const auto loc = ref_param(table, e, 1);
  const auto location = loc ? get_point(table, *loc) : std::nullopt;
  std::optional<Point3> axis, ref;
  if (!location || !optional_direction(table, e, 2, axis) ||
      !optional_direction(table, e, 3, ref)) {
    return std::nullopt;
  }
  Placement p;
  p.location = *location;
  p.axis = axis.value_or(Point3{0.0, 0.0, 1.0});
  const auto z = unit(p.axis);
  const auto x = z ? first_proj_axis(*z, ref) : std::nullopt;
  if (!x) return std::nullopt;
  p.x = *x;
  p.y = cross(*z, *x);
  p.z = *z;
  return p;
}

uint64_t round_count(double v) {
  if (!(v > 0.0)) return 0;
  const double r = std::round(v);
  // 2^64 is the first double past the range.
  if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

std::vector<double> expand_knots(std::span<const double> multiplicities,
                                 std::span<const double> knots, ImportBudget& budget) {
  const std::size_t n = std::min(multiplicities.size(), knots.size());
  uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t m = round_count(multiplicities[i]);
    budget.take(m);
    total += m;
  }
  std::vector<double> out;
  out.reserve(total);
  for (std::size_t i = 0; i < n; ++i)
    out.insert(out.end(), round_count(multiplicities[i]), knots[i]);
  return out;
}

MappedGeometry map_geometry(const EntityTable& table, ImportBudget& budget) {
  return GeometryMapper(table, budget).run();
}

}  // namespace qvo_step
