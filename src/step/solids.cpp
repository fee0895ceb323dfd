#include "step/solids.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "step/mapping.hpp"

namespace qvo_step {

using qvo_core::ImportBudget;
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

namespace {

// Oriented faces may wrap oriented faces; past this depth (or in a cycle)
// the reference is kept as it stands, and names no face.
constexpr int kMaxOrientedFaces = 8;

bool is_face(const EntityTable& table, std::string_view id) {
  return find_entity_named(table, id, "ADVANCED_FACE") != nullptr ||
         find_entity_named(table, id, "FACE_SURFACE") != nullptr;
}

// The face an ORIENTED_FACE orients ([2]), looked through to the end; the
// solid notes each oriented face passed on the way to a face, and none of
// those that lead to no face (the solid does not hold what they orient).
std::string_view face_looked_through(const EntityTable& table, std::string_view face_id,
                                     Solid& solid) {
  const std::size_t noted = solid.oriented_faces.size();
  const auto at = static_cast<uint32_t>(solid.faces.size());
  for (int depth = 0; depth < kMaxOrientedFaces; ++depth) {
    const Entity* oriented = find_entity_named(table, face_id, "ORIENTED_FACE");
    const auto inner = oriented != nullptr ? ref_param(table, *oriented, 2) : std::nullopt;
    if (!inner) break;
    solid.oriented_faces.push_back({face_id, at});
    face_id = *inner;
  }
  if (solid.oriented_faces.size() > noted && !is_face(table, face_id)) {
    solid.oriented_faces.resize(noted);
  }
  return face_id;
}

// The face references of the CLOSED_SHELL under `shell_id` appended to the
// solid, which notes the shell (looked through from `oriented`); false when
// it is none. Each face list is taken from `budget`, since many solids may
// name one shell.
bool append_closed_shell_faces(const EntityTable& table, std::string_view shell_id,
                               std::string_view oriented, Solid& solid, ImportBudget& budget) {
  const Entity* shell = find_entity_named(table, shell_id, "CLOSED_SHELL");
  if (shell == nullptr || shell->count < 2) return false;
  const StepValue& list = table.params(*shell)[1];
  if (!list.is(ValueKind::List)) return false;
  budget.take(1 + list.count());
  for (const StepValue& f : table.list(list)) {
    if (f.is(ValueKind::Ref)) solid.faces.push_back(face_looked_through(table, f.raw(), solid));
  }
  solid.shells.push_back({shell_id, oriented, static_cast<uint32_t>(solid.faces.size())});
  return true;
}

// A shell of a solid, outer or void: a CLOSED_SHELL, or an
// ORIENTED_CLOSED_SHELL looked through to the closed shell it orients ([2]).
bool append_shell_faces(const EntityTable& table, std::string_view shell_id, Solid& solid,
                        ImportBudget& budget) {
  if (const Entity* oriented = find_entity_named(table, shell_id, "ORIENTED_CLOSED_SHELL")) {
    const auto shell = ref_param(table, *oriented, 2);
    return shell && append_closed_shell_faces(table, *shell, shell_id, solid, budget);
  }
  return append_closed_shell_faces(table, shell_id, {}, solid, budget);
}

std::optional<SolidKind> solid_kind(std::string_view name) {
  if (name == "MANIFOLD_SOLID_BREP") return SolidKind::manifold;
  if (name == "BREP_WITH_VOIDS") return SolidKind::with_voids;
  if (name == "FACETED_BREP") return SolidKind::faceted;
  return std::nullopt;
}

}  // namespace

// A MANIFOLD_SOLID_BREP, a FACETED_BREP (the same attributes), or a
// BREP_WITH_VOIDS whose faces are its outer shell's followed by each void's.
std::vector<Solid> collect_solids(const EntityTable& table, ImportBudget& budget) {
  std::vector<Solid> solids;
  for (const auto& inst : table.instances()) {
    for (const Entity& e : table.entities_of(inst)) {
      const auto kind = solid_kind(e.name);
      if (!kind || e.count < 2) continue;
      const auto shell_ref = ref_param(table, e, 1);
      Solid s;
      if (!shell_ref || !append_shell_faces(table, *shell_ref, s, budget)) continue;
      s.kind = *kind;
      if (s.kind == SolidKind::with_voids && e.count >= 3 &&
          table.params(e)[2].is(ValueKind::List)) {
        for (const StepValue& v : table.list(table.params(e)[2])) {
          if (v.is(ValueKind::Ref)) append_shell_faces(table, v.raw(), s, budget);
        }
      }
      auto name = string_param(table, e, 0);
      s.named = name.has_value();
      s.name = name ? std::move(*name) : "solid_" + std::to_string(solids.size() + 1);
      s.source_id = inst.id;
      solids.push_back(std::move(s));
    }
  }
  return solids;
}

Solid loose_shells(const EntityTable& table, ImportBudget& budget) {
  Solid loose;
  for (const auto& inst : table.instances()) {
    for (const Entity& e : table.entities_of(inst)) {
      if (e.name == "CLOSED_SHELL" || e.name == "ORIENTED_CLOSED_SHELL") {
        append_shell_faces(table, inst.id, loose, budget);
        break;
      }
    }
  }
  return loose;
}

BRep filter_brep_for_faces(const BRep& brep, std::span<const std::string_view> face_ids) {
  ImportBudget unlimited = step_budget(std::numeric_limits<uint64_t>::max());
  return BrepSplitter(brep).filter(face_ids, unlimited);
}

template <class Items>
void BrepSplitter::Index::build(const Items& items) {
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  next.assign(items.size(), kNone);
  first.reserve(items.size());
  // Built from the back so that each chain runs in B-rep order.
  for (std::size_t i = items.size(); i-- > 0;) {
    const auto [it, fresh] = first.try_emplace(items[i].id, static_cast<uint32_t>(i));
    if (!fresh) {
      next[i] = it->second;
      it->second = static_cast<uint32_t>(i);
    }
  }
}

template <class F>
void BrepSplitter::Index::for_each(std::string_view id, F&& f) const {
  const auto it = first.find(id);
  if (it == first.end()) return;
  for (uint32_t i = it->second; i != std::numeric_limits<uint32_t>::max(); i = next[i]) f(i);
}

BrepSplitter::BrepSplitter(const BRep& brep, std::span<const LoopVertex> loop_vertices)
    : brep_(brep) {
  if (brep.faces.size() >= std::numeric_limits<uint32_t>::max() ||
      brep.edges.size() >= std::numeric_limits<uint32_t>::max() ||
      brep.vertices.size() >= std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("B-rep too large to index");
  }
  faces_.build(brep.faces);
  edges_.build(brep.edges);
  vertices_.build(brep.vertices);
  curves_.reserve(brep.curve_params.size());
  for (const auto& entry : brep.curve_params) curves_.emplace(entry.first, &entry);
  for (const LoopVertex& v : loop_vertices) loop_vertices_[v.face].push_back(v.vertex);
}

namespace {

// Sorted and without repeats, so that copies keep the B-rep's order.
std::vector<uint32_t> in_order(std::vector<uint32_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

}  // namespace

Held Held::of(const BRep& brep, bool all) {
  const uint8_t mark = all ? 1 : 0;
  return Held{std::vector<uint8_t>(brep.faces.size(), mark),
              std::vector<uint8_t>(brep.edges.size(), mark),
              std::vector<uint8_t>(brep.vertices.size(), mark)};
}

BRep BrepSplitter::filter(std::span<const std::string_view> face_ids, ImportBudget& budget,
                          Held* held) const {
  std::vector<uint32_t> face_at, edge_at, vertex_at;
  for (std::string_view id : face_ids)
    faces_.for_each(id, [&](uint32_t i) { face_at.push_back(i); });
  face_at = in_order(std::move(face_at));
  BRep out;
  out.faces.reserve(face_at.size());
  for (uint32_t i : face_at) {
    if (held != nullptr) held->faces[i] = 1;
    const auto& f = brep_.faces[i];
    const auto it = loop_vertices_.find(i);
    budget.take(1 + f.edges.size() + (it != loop_vertices_.end() ? it->second.size() : 0));
    out.faces.push_back(f);
    for (const auto& e : f.edges) edges_.for_each(e, [&](uint32_t k) { edge_at.push_back(k); });
    if (it != loop_vertices_.end()) {
      for (std::string_view v : it->second)
        vertices_.for_each(v, [&](uint32_t k) { vertex_at.push_back(k); });
    }
  }
  edge_at = in_order(std::move(edge_at));
  out.edges.reserve(edge_at.size());
  for (uint32_t i : edge_at) {
    if (held != nullptr) held->edges[i] = 1;
    const auto& e = brep_.edges[i];
    budget.take(1);
    out.edges.push_back(e);
    for (const auto& v : e.vertices)
      vertices_.for_each(v, [&](uint32_t k) { vertex_at.push_back(k); });
  }
  vertex_at = in_order(std::move(vertex_at));
  out.vertices.reserve(vertex_at.size());
  for (uint32_t i : vertex_at) {
    if (held != nullptr) held->vertices[i] = 1;
    budget.take(1);
    out.vertices.push_back(brep_.vertices[i]);
  }
  // Parameters follow the identifiers asked for, found or not as faces.
  for (std::string_view id : face_ids) {
    const auto it = brep_.surface_params.find(std::string(id));
    if (it == brep_.surface_params.end() || out.surface_params.contains(it->first)) continue;
    budget.take(weight(it->second));
    out.surface_params.insert(*it);
  }
  for (const auto& f : out.faces) {
    for (const auto& e : f.edges) {
      const auto it = curves_.find(e);
      if (it == curves_.end() || out.curve_params.contains(e)) continue;
      budget.take(weight(it->second->second));
      out.curve_params.insert(*it->second);
    }
  }
  return out;
}

}  // namespace qvo_step
