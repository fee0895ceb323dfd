/*
 * Reads the length unit of each GLOBAL_UNIT_ASSIGNED_CONTEXT out of the entity table, hands the
 * units to a LengthUnitPlan, and keeps the plan's label, default scale and note. Units resolve
 * recursively: an SI_UNIT named METRE is read directly, and a CONVERSION_BASED_UNIT multiplies its
 * factor by the unit that factor refers to, down to kMaxUnitNesting levels. When the plan finds
 * mixed units, each context id is mapped to its own factor, and scale_of looks up a
 * representation's context in that map. scale_brep then applies a factor to a B-rep's positions
 * and sizes.
 */
#include "step/units.hpp"

#include <cmath>
#include <vector>

#include "step/mapping.hpp"
#include "step/unit_plan.hpp"

namespace qvo_step {

namespace {

// Conversion factors refer to further units; real files nest one or two.
constexpr int kMaxUnitNesting = 8;

// SI_UNIT(prefix, name) in a complex instance, SI_UNIT(*, prefix, name)
// written alone: METRE with an optional prefix.
std::optional<WrittenUnit> si_length(const EntityTable& table, const Entity& si) {
  // A complex instance's SI_UNIT has two parameters (prefix, name). Written alone, it has the
  // dimensions first, so three or more parameters shift the reading by one. Any name other than
  // METRE is no length.
  const std::size_t at = si.count >= 3 ? 1 : 0;
  const StepValue* prefix = param(table, si, at);
  const StepValue* name = param(table, si, at + 1);
  if (name == nullptr || !name->is(ValueKind::Enum) || name->raw() != "METRE") return std::nullopt;
  const bool prefixed = prefix != nullptr && prefix->is(ValueKind::Enum);
  return si_length_unit(prefixed ? prefix->raw() : std::string_view{});
}

std::optional<WrittenUnit> length_unit_at(const EntityTable& table, std::string_view id, int depth);

// CONVERSION_BASED_UNIT(name, factor) in a complex instance, with the
// dimensions first when written alone; the factor a (LENGTH_)MEASURE_WITH_
// UNIT of a value and a further unit.
WrittenUnit converted_length(const EntityTable& table, const Entity& conv, int depth) {
  const std::size_t at = conv.count >= 3 ? 1 : 0;
  const StepValue* name = param(table, conv, at);
  WrittenUnit u = converted_length_unit(
      name != nullptr && name->is(ValueKind::String) ? name->string_text() : "", std::nullopt);
  const auto factor_ref = ref_param(table, conv, at + 1);
  // Without a factor, or past the nesting limit, the unit keeps its name with its size unread. The
  // limit also ends a chain of factors that refers back to itself.
  if (!factor_ref || depth >= kMaxUnitNesting) return u;
  for (const Entity& m : table.find(*factor_ref)) {
    if ((m.name != "LENGTH_MEASURE_WITH_UNIT" && m.name != "MEASURE_WITH_UNIT") || m.count < 2) {
      continue;
    }
    std::optional<double> value;
    const StepValue* v = &table.params(m)[0];
    while (v->is(ValueKind::Typed)) v = &table.held(*v);
    if (v->is(ValueKind::Real)) value = v->number();
    const auto inner_ref = ref_param(table, m, 1);
    const auto inner = inner_ref ? length_unit_at(table, *inner_ref, depth + 1) : std::nullopt;
    // The size is the value times the inner unit's millimetres, for example 25.4 × 1 for an inch
    // defined over millimetres. A zero, negative or overflowing product leaves the size unread.
    if (value && inner && inner->mm && std::isfinite(*value * *inner->mm) &&
        *value * *inner->mm > 0.0) {
      u.mm = *value * *inner->mm;
    }
    // Only the first measure entity found at the factor's id is read, whether or not it gave a
    // size.
    break;
  }
  return u;
}

std::optional<WrittenUnit> length_unit_at(const EntityTable& table, std::string_view id,
                                          int depth) {
  const auto entities = table.find(id);
  // A complex instance holds several entities under one id. A conversion counts as a length only
  // when LENGTH_UNIT is among them, while an SI_UNIT needs only the name METRE.
  const bool length = std::any_of(entities.begin(), entities.end(),
                                  [](const Entity& e) { return e.name == "LENGTH_UNIT"; });
  for (const Entity& e : entities) {
    if (e.name == "SI_UNIT") {
      if (auto u = si_length(table, e)) return u;
    } else if (e.name == "CONVERSION_BASED_UNIT" && length) {
      return converted_length(table, e, depth);
    }
  }
  return std::nullopt;
}

// The first length unit a GLOBAL_UNIT_ASSIGNED_CONTEXT assigns.
std::optional<WrittenUnit> context_length_unit(const EntityTable& table, const Entity& context) {
  const StepValue* units = param(table, context, 0);
  if (units == nullptr || !units->is(ValueKind::List)) return std::nullopt;
  for (const StepValue& u : table.list(*units)) {
    if (!u.is(ValueKind::Ref)) continue;
    if (auto found = length_unit_at(table, u.raw(), 0)) return found;
  }
  return std::nullopt;
}

}  // namespace

LengthUnits::LengthUnits(const EntityTable& table) : table_(table) {
  LengthUnitPlan plan;
  std::vector<std::pair<std::string_view, std::optional<double>>> mm_of_context;
  for_each_entity_named(table, "GLOBAL_UNIT_ASSIGNED_CONTEXT", 1,
                        [&](std::string_view id, const Entity& e) {
                          const auto u = context_length_unit(table, e);
                          if (!u) return;
                          plan.add(*u);
                          mm_of_context.emplace_back(id, u->mm);
                        });
  label_ = plan.label();
  default_scale_ = plan.default_scale();
  note_ = plan.note();
  per_context_ = plan.per_context();
  if (!per_context_) return;
  // Several units: everything in millimetres, each context by its own;
  // lengths outside every context are taken to be in the first readable.
  for (const auto& [context, mm] : mm_of_context) {
    // try_emplace keeps the first entry for an id. A context whose size was not read falls back to
    // the default scale, which is the first readable size, or 1.
    scale_by_context_.try_emplace(context, mm.value_or(default_scale_));
  }
}

double LengthUnits::scale_of(std::optional<std::string_view> representation) const {
  if (!per_context_ || !representation) return default_scale_;
  for (const Entity& e : table_.find(*representation)) {
    // Parameter 2 of the representation is taken as its context, and the first of its entities
    // whose context is in the map decides.
    const auto context = ref_param(table_, e, 2);
    if (!context) continue;
    const auto it = scale_by_context_.find(*context);
    if (it != scale_by_context_.end()) return it->second;
  }
  return default_scale_;
}

namespace {

void scale_point(Point3& p, double f) {
  for (double& x : p) x *= f;
}

void scale_points(std::vector<Point3>& points, double f) {
  for (Point3& p : points) scale_point(p, f);
}

}  // namespace

void scale_brep(qvo_geom::BRep& brep, double f) {
  // A factor of 1 skips the walk. Directions, weights and knots stay, and any curve or surface
  // kind not listed here is left unchanged.
  if (f == 1.0) return;
  using qvo_geom::CurveParams;
  using qvo_geom::SurfaceParams;
  for (auto& v : brep.vertices) scale_point(v.point, f);
  for (auto& [id, c] : brep.curve_params) {
    if (auto* l = std::get_if<CurveParams::Line>(&c.value)) {
      scale_point(l->point, f);
    } else if (auto* ci = std::get_if<CurveParams::Circle>(&c.value)) {
      scale_point(ci->center, f);
      ci->radius *= f;
    } else if (auto* e = std::get_if<CurveParams::Ellipse>(&c.value)) {
      scale_point(e->center, f);
      e->semi_major *= f;
      e->semi_minor *= f;
    } else if (auto* n = std::get_if<CurveParams::NurbsCurve>(&c.value)) {
      scale_points(n->control_points, f);
    }
  }
  for (auto& [id, s] : brep.surface_params) {
    if (auto* p = std::get_if<SurfaceParams::Plane>(&s.value)) {
      scale_point(p->origin, f);
    } else if (auto* cy = std::get_if<SurfaceParams::Cylinder>(&s.value)) {
      scale_point(cy->origin, f);
      cy->radius *= f;
    } else if (auto* co = std::get_if<SurfaceParams::Cone>(&s.value)) {
      scale_point(co->origin, f);
      co->radius *= f;
    } else if (auto* sp = std::get_if<SurfaceParams::Sphere>(&s.value)) {
      scale_point(sp->center, f);
      sp->radius *= f;
    } else if (auto* t = std::get_if<SurfaceParams::Torus>(&s.value)) {
      scale_point(t->center, f);
      t->major_radius *= f;
      t->minor_radius *= f;
    } else if (auto* n = std::get_if<SurfaceParams::NurbsSurface>(&s.value)) {
      for (auto& row : n->control_points) scale_points(row, f);
    }
  }
}

}  // namespace qvo_step
