#include "step/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "step/mapping.hpp"
#include "step/products.hpp"

namespace qvo_step {

using qvo_core::ImportBudget;
using qvo_core::Instance;
using qvo_core::Part;
using qvo_geom::Transform;

namespace {

constexpr std::string_view kCdsr = "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION";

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

// A direction parameter: "$" gives the default, a reference must resolve.
std::optional<Point3> direction_or(const EntityTable& table, const Entity& e, std::size_t k,
                                   const Point3& fallback) {
  const StepValue* v = param(table, e, k);
  if (v != nullptr && v->is(ValueKind::Null)) return fallback;
  const auto ref = ref_param(table, e, k);
  if (!ref) return std::nullopt;
  return get_direction(table, *ref);
}

struct Frame {
  Point3 x, y, z, origin;
};

std::optional<Frame> frame_of(const EntityTable& table, std::string_view id) {
  const Entity* e = find_entity_named(table, id, "AXIS2_PLACEMENT_3D");
  if (e == nullptr || e->count < 2) return std::nullopt;
  const auto loc_ref = ref_param(table, *e, 1);
  const auto origin = loc_ref ? get_point(table, *loc_ref) : std::nullopt;
  const auto axis = direction_or(table, *e, 2, {0.0, 0.0, 1.0});
  const auto ref = direction_or(table, *e, 3, {1.0, 0.0, 0.0});
  if (!origin || !axis || !ref) return std::nullopt;
  const auto z = unit(*axis);
  if (!z) return std::nullopt;
  const double along = dot(*ref, *z);
  const auto x =
      unit({(*ref)[0] - along * (*z)[0], (*ref)[1] - along * (*z)[1], (*ref)[2] - along * (*z)[2]});
  if (!x) return std::nullopt;
  return Frame{*x, cross(*z, *x), *z, *origin};
}

// Part-form placements: the translation of every CONTEXT_DEPENDENT_SHAPE_
// REPRESENTATION whose relationship names a product definition, the last
// one read winning.
std::unordered_map<std::string_view, Point3> translations_by_definition(const EntityTable& table) {
  std::unordered_map<std::string_view, Point3> out;
  for_each_entity_named(table, kCdsr, 3, [&](std::string_view, const Entity& e) {
    const auto rel_ref = ref_param(table, e, 1);
    const Entity* rel =
        rel_ref ? find_entity_named(table, *rel_ref, "SHAPE_REPRESENTATION_RELATIONSHIP") : nullptr;
    if (rel == nullptr || rel->count < 5) return;
    const auto a = ref_param(table, *rel, 3);
    const auto b = ref_param(table, *rel, 4);
    const auto idt_ref = ref_param(table, e, 2);
    if (!a || !b || !idt_ref) return;
    const Entity* idt = find_entity_named(table, *idt_ref, "ITEM_DEFINED_TRANSFORMATION");
    const auto pl_ref = idt && idt->count >= 4 ? ref_param(table, *idt, 3) : std::nullopt;
    const auto pl = pl_ref ? get_axis2_placement(table, *pl_ref) : std::nullopt;
    if (!pl) return;
    out[*a] = pl->location;
    out[*b] = pl->location;
  });
  return out;
}

// Placements as writers put them: CONTEXT_DEPENDENT_SHAPE_REPRESENTATION
// (#rel, #pds), #rel carrying REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION
// and #pds a PRODUCT_DEFINITION_SHAPE whose [2] is the occurrence.
std::unordered_map<std::string_view, Transform> motions_by_occurrence(const EntityTable& table) {
  std::unordered_map<std::string_view, Transform> out;
  for_each_entity_named(table, kCdsr, 2, [&](std::string_view, const Entity& e) {
    const auto rel_ref = ref_param(table, e, 0);
    const auto pds_ref = ref_param(table, e, 1);
    if (!rel_ref || !pds_ref) return;
    const Entity* pds = find_entity_named(table, *pds_ref, "PRODUCT_DEFINITION_SHAPE");
    const auto occurrence = pds && pds->count >= 3 ? ref_param(table, *pds, 2) : std::nullopt;
    const Entity* rrwt =
        find_entity_named(table, *rel_ref, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
    const auto idt_ref = rrwt && rrwt->count >= 1 ? ref_param(table, *rrwt, 0) : std::nullopt;
    if (!occurrence || !idt_ref) return;
    const Entity* idt = find_entity_named(table, *idt_ref, "ITEM_DEFINED_TRANSFORMATION");
    if (idt == nullptr || idt->count < 4) return;
    const auto p1 = ref_param(table, *idt, 2);
    const auto p2 = ref_param(table, *idt, 3);
    const auto motion = p1 && p2 ? item_defined_motion(table, *p1, *p2) : std::nullopt;
    if (motion) out[*occurrence] = *motion;
  });
  return out;
}

}  // namespace

std::optional<Transform> item_defined_motion(const EntityTable& table,
                                             std::string_view from_placement,
                                             std::string_view to_placement) {
  const auto f = frame_of(table, from_placement);
  const auto t = frame_of(table, to_placement);
  if (!f || !t) return std::nullopt;
  // R = Rt·Rfᵀ, translation = ot - R·of.
  const Point3 fa[3] = {f->x, f->y, f->z};
  const Point3 ta[3] = {t->x, t->y, t->z};
  Transform m = Transform::identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += ta[k][r] * fa[k][c];
      m.m[r][c] = s;
    }
  }
  for (int r = 0; r < 3; ++r) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += m.m[r][c] * f->origin[c];
    m.m[r][3] = t->origin[r] - s;
  }
  return m;
}

std::vector<Instance> collect_instances(const EntityTable& table, const ProductShapes& shapes,
                                        const std::vector<Part>& parts,
                                        const std::vector<Solid>& solids, ImportBudget& budget) {
  std::vector<const Entity*> occurrences;
  std::vector<std::string_view> occurrence_ids;
  for_each_entity_named(table, "NEXT_ASSEMBLY_USAGE_OCCURRENCE", 6,
                        [&](std::string_view id, const Entity& e) {
                          if (!table.params(e)[1].is(ValueKind::String)) return;
                          occurrences.push_back(&e);
                          occurrence_ids.push_back(id);
                        });
  if (occurrences.empty()) return {};

  std::unordered_map<std::string_view, std::size_t> part_by_name, part_by_solid;
  for (std::size_t i = 0; i < parts.size(); ++i) part_by_name.try_emplace(parts[i].name, i);
  if (solids.size() == parts.size()) {
    for (std::size_t i = 0; i < solids.size(); ++i)
      part_by_solid.try_emplace(solids[i].source_id, i);
  }
  const auto translations = translations_by_definition(table);
  const auto motions = motions_by_occurrence(table);
  // The part of the first solid among the definition's representations.
  auto first_solid_part = [&](std::string_view definition) -> std::optional<std::size_t> {
    for (std::string_view rep : shapes.representations_of(definition, budget)) {
      const auto items = shapes.items_of(rep);
      budget.take(1 + items.size());
      for (const StepValue& item : items) {
        if (!item.is(ValueKind::Ref)) continue;
        if (const auto it = part_by_solid.find(item.raw()); it != part_by_solid.end()) {
          return it->second;
        }
      }
    }
    return std::nullopt;
  };

  std::vector<Instance> out;
  for (std::size_t k = 0; k < occurrences.size(); ++k) {
    const Entity& e = *occurrences[k];
    const auto definition = ref_param(table, e, 4);
    if (!definition) continue;
    Instance instance;
    instance.name = table.params(e)[1].string_text();
    const std::string product = product_name_of(table, *definition, budget).value_or(instance.name);
    if (const auto t = translations.find(*definition); t != translations.end()) {
      for (int r = 0; r < 3; ++r) instance.transform.m[r][3] = t->second[r];
    }
    if (const auto m = motions.find(occurrence_ids[k]); m != motions.end()) {
      instance.transform = m->second;
    }
    if (const auto by_name = part_by_name.find(product); by_name != part_by_name.end()) {
      instance.part_ref = parts[by_name->second].id;
    } else if (const auto placed = first_solid_part(*definition)) {
      instance.part_ref = parts[*placed].id;
    } else {
      instance.part_ref = product;
    }
    out.push_back(std::move(instance));
  }
  return out;
}

}  // namespace qvo_step
