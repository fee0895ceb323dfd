#include "step/solids.hpp"

#include <limits>
#include <unordered_set>

#include "step/mapping.hpp"

namespace qvo_step {

using qvo_geom::BRep;
using qvo_geom::CurveParams;
using qvo_geom::SurfaceParams;

namespace {

// Entries a copy of the parameters costs: B-spline grids and knots count.
uint64_t weight(const SurfaceParams& p) {
  const auto* s = std::get_if<SurfaceParams::NurbsSurface>(&p.value);
  if (s == nullptr) return 1;
  uint64_t n = 1 + s->knots_u.size() + s->knots_v.size();
  for (const auto& row : s->control_points) n += 1 + row.size();
  return n;
}

uint64_t weight(const CurveParams& p) {
  const auto* c = std::get_if<CurveParams::NurbsCurve>(&p.value);
  if (c == nullptr) return 1;
  return 1 + c->knots.size() + c->control_points.size();
}

}  // namespace

std::vector<Solid> collect_solids(const EntityTable& table) {
  std::vector<Solid> solids;
  for (const auto& inst : table.instances()) {
    for (const Entity& e : table.entities_of(inst)) {
      if (e.name != "MANIFOLD_SOLID_BREP" || e.count < 2) continue;
      const auto shell_ref = ref_param(table, e, 1);
      if (!shell_ref) continue;
      const Entity* shell = find_entity_named(table, *shell_ref, "CLOSED_SHELL");
      if (shell == nullptr || shell->count < 2) continue;
      const StepValue& faces = table.params(*shell)[1];
      if (!faces.is(ValueKind::List)) continue;
      Solid s;
      auto name = string_param(table, e, 0);
      s.name = name ? std::move(*name) : "solid_" + std::to_string(solids.size() + 1);
      for (const StepValue& f : table.list(faces)) {
        if (f.is(ValueKind::Ref)) s.faces.push_back(f.raw());
      }
      s.source_id = inst.id;
      solids.push_back(std::move(s));
    }
  }
  return solids;
}

BRep filter_brep_for_faces(const BRep& brep, std::span<const std::string_view> face_ids) {
  ExpansionBudget unlimited(std::numeric_limits<uint64_t>::max());
  return filter_brep_for_faces(brep, face_ids, unlimited);
}

BRep filter_brep_for_faces(const BRep& brep, std::span<const std::string_view> face_ids,
                           ExpansionBudget& budget) {
  const std::unordered_set<std::string_view> wanted(face_ids.begin(), face_ids.end());
  BRep out;
  std::unordered_set<std::string_view> taken_faces, edge_ids, vertex_ids;
  for (const auto& f : brep.faces) {
    if (!wanted.contains(f.id) || !taken_faces.insert(f.id).second) continue;
    budget.spend(1 + f.edges.size());
    out.faces.push_back(f);
    edge_ids.insert(f.edges.begin(), f.edges.end());
  }
  for (const auto& e : brep.edges) {
    if (!edge_ids.contains(e.id)) continue;
    budget.spend(1);
    out.edges.push_back(e);
    vertex_ids.insert(e.vertices.begin(), e.vertices.end());
  }
  for (const auto& v : brep.vertices) {
    if (!vertex_ids.contains(v.id)) continue;
    budget.spend(1);
    out.vertices.push_back(v);
  }
  for (std::string_view id : wanted) {
    const auto it = brep.surface_params.find(std::string(id));
    if (it == brep.surface_params.end()) continue;
    budget.spend(weight(it->second));
    out.surface_params.insert(*it);
  }
  for (std::string_view id : edge_ids) {
    const auto it = brep.curve_params.find(std::string(id));
    if (it == brep.curve_params.end()) continue;
    budget.spend(weight(it->second));
    out.curve_params.insert(*it);
  }
  return out;
}

}  // namespace qvo_step
