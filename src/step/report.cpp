#include "step/report.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace qvo_step {

using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_geom::SurfaceParams;

namespace {

constexpr const char* kNotAtV0 = "surface parameters not evaluated at v0";
constexpr const char* kPreserved = "parameters preserved";
constexpr const char* kFullCaptured = "full parameters captured";
constexpr const char* kTypeOnly = "type mapped; parameters not preserved";
constexpr const char* kPartNames = "mapped to part names";
constexpr const char* kInstances = "mapped to instances";
constexpr const char* kConsumed = "consumed via parameter resolution";
constexpr const char* kVertexPoints = "only vertex-referenced points preserved";
constexpr const char* kParts = "mapped to parts";
// The model's boundary representation holds faces, not shells: a solid's
// void shells and a shell's reversal reach the part only as its faces.
constexpr const char* kVoidsMerged = "mapped to parts; which faces bound voids is not kept";
constexpr const char* kOrientationLost = "mapped to parts; the shell's orientation is not kept";
constexpr const char* kLookedThrough = "looked through to the curve carried";
constexpr const char* kLoopVertex = "vertex kept with its face";

// "1 face", "2 faces".
std::string counted(uint64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

// "2 of 9 not resolved".
std::string part_of(uint64_t n, uint64_t of, std::string_view what) {
  return std::to_string(n) + " of " + std::to_string(of) + " " + std::string(what);
}

// Notes joined into one, or none.
std::optional<std::string> joined(std::initializer_list<std::optional<std::string>> notes) {
  std::optional<std::string> out;
  for (const auto& n : notes) {
    if (!n) continue;
    out = out ? *out + "; " + *n : *n;
  }
  return out;
}

std::optional<std::string> if_any(uint64_t n, std::string text) {
  return n > 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
}

// Approximate with the note when there is one, else lossless.
void record_kept(FidelityReport& r, std::string name, uint64_t count,
                 std::optional<std::string> note) {
  const EntityStatus status = note ? EntityStatus::approximate : EntityStatus::lossless;
  r.record(std::move(name), count, status, std::move(note));
}

std::optional<std::string> several_loops(const Senses& s) {
  return if_any(s.several_loop_faces, counted(s.several_loop_faces, "face", "faces") +
                                          " with several loops kept as one edge list");
}

std::optional<std::string> reversed_bounds(uint64_t n) {
  return if_any(n,
                counted(n, "bound", "bounds") + " reversed; the model keeps no loop orientation");
}

// Entities that placed instances: lossless when every one did.
void record_placing(FidelityReport& r, std::string name, uint64_t count, uint64_t used) {
  if (used == 0) {
    r.record(std::move(name), count, EntityStatus::dropped);
  } else if (used >= count) {
    r.record(std::move(name), count, EntityStatus::lossless, kInstances);
  } else {
    r.record(std::move(name), count, EntityStatus::approximate,
             std::to_string(used) + " of " + std::to_string(count) + " " + kInstances);
  }
}

// Entities the document holds in another form: lossless when every one was
// used, else how many were not, approximate or (none used) dropped.
void record_used(FidelityReport& r, std::string name, uint64_t count, uint64_t used,
                 const char* note, std::string_view unused,
                 EntityStatus all_used = EntityStatus::lossless) {
  used = std::min(used, count);
  if (used == count && count > 0) {
    r.record(std::move(name), count, all_used, note);
    return;
  }
  r.record(std::move(name), count, used == 0 ? EntityStatus::dropped : EntityStatus::approximate,
           part_of(count - used, count, unused));
}

// Solids, shells and looked-through curves as the parts and edges use them.
struct Uses {
  uint64_t solids = 0, solids_with_voids = 0, shells = 0, oriented_shells = 0;
};

Uses uses_of(const std::vector<Solid>& solids) {
  Uses u;
  std::unordered_set<std::string_view> shells, oriented;
  for (const Solid& s : solids) {
    ++(s.with_voids ? u.solids_with_voids : u.solids);
    shells.insert(s.shells.begin(), s.shells.end());
    oriented.insert(s.oriented_shells.begin(), s.oriented_shells.end());
  }
  u.shells = shells.size();
  u.oriented_shells = oriented.size();
  return u;
}

uint64_t count_named(const std::vector<TypeCount>& counts, std::string_view name) {
  for (const TypeCount& t : counts) {
    if (t.name == name) return t.count;
  }
  return 0;
}

// What the entries' conditions are decided on.
struct Coverage {
  std::unordered_set<std::string_view> faces_in_scope;
  std::size_t edges_with_params = 0;
  bool surfaces_held = true;
  bool curves_held = false;
  bool nothing_resolved = false;
};

Coverage coverage_of(const qvo_geom::BRep& brep, const std::vector<Solid>& solids) {
  Coverage c;
  std::unordered_set<std::string_view> edges_in_scope;
  if (solids.empty()) {
    for (const auto& [id, params] : brep.surface_params) c.faces_in_scope.insert(id);
    for (const auto& e : brep.edges) edges_in_scope.insert(e.id);
  } else {
    std::unordered_set<std::string_view> listed;
    for (const Solid& s : solids) listed.insert(s.faces.begin(), s.faces.end());
    // Each key once, against the sets: linear in the sizes, not a map
    // search per face or edge.
    for (const auto& [id, params] : brep.surface_params) {
      if (listed.contains(id)) c.faces_in_scope.insert(id);
    }
    c.surfaces_held = c.faces_in_scope.size() == listed.size();
    for (const auto& f : brep.faces) {
      if (listed.contains(f.id)) edges_in_scope.insert(f.edges.begin(), f.edges.end());
    }
  }
  for (const auto& [id, params] : brep.curve_params)
    c.edges_with_params += edges_in_scope.contains(id);
  c.curves_held =
      c.edges_with_params > 0 && (solids.empty() || c.edges_with_params == edges_in_scope.size());
  c.nothing_resolved = c.faces_in_scope.empty() && c.edges_with_params == 0;
  return c;
}

bool is_analytic(const SurfaceParams& p) {
  return !std::holds_alternative<SurfaceParams::NurbsSurface>(p.value);
}

bool every_face_analytic(const qvo_geom::BRep& brep, const Coverage& c) {
  if (brep.faces.empty()) return false;
  for (const auto& f : brep.faces) {
    const auto it = brep.surface_params.find(f.id);
    if (it == brep.surface_params.end() || !is_analytic(it->second) ||
        !c.faces_in_scope.contains(f.id)) {
      return false;
    }
  }
  return true;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

// True when `name` is one of these, recorded.
bool record_solid_or_curve(FidelityReport& r, std::string& name, uint64_t count,
                           const MappedGeometry& mapped, const Uses& uses) {
  if (name == "MANIFOLD_SOLID_BREP") {
    record_used(r, std::move(name), count, uses.solids, kParts, "not in any part");
  } else if (name == "BREP_WITH_VOIDS") {
    record_used(r, std::move(name), count, uses.solids_with_voids, kVoidsMerged, "not in any part",
                EntityStatus::approximate);
  } else if (name == "CLOSED_SHELL") {
    record_used(r, std::move(name), count, uses.shells, kParts, "not in any part");
  } else if (name == "ORIENTED_CLOSED_SHELL") {
    record_used(r, std::move(name), count, uses.oriented_shells, kOrientationLost,
                "not in any part", EntityStatus::approximate);
  } else if (one_of(name,
                    {"SURFACE_CURVE", "SEAM_CURVE", "BOUNDED_SURFACE_CURVE", "TRIMMED_CURVE"})) {
    const uint64_t used = count_named(mapped.curves_looked_through, name);
    record_used(r, std::move(name), count, used, kLookedThrough, "not looked through by an edge");
  } else if (name == "VERTEX_LOOP") {
    record_used(r, std::move(name), count, mapped.vertex_loops_used, kLoopVertex,
                "without a vertex in a face");
  } else {
    return false;
  }
  return true;
}

void record_placements(FidelityReport& r, uint64_t count, uint64_t resolved, const Coverage& c) {
  if (!c.nothing_resolved) {
    record_used(r, "AXIS2_PLACEMENT_3D", count, resolved, kConsumed, "not resolved");
    return;
  }
  const uint64_t unresolved = count - std::min(count, resolved);
  r.record("AXIS2_PLACEMENT_3D", count, EntityStatus::dropped,
           if_any(unresolved, part_of(unresolved, count, "not resolved")));
}

void record_type(FidelityReport& r, std::string name, uint64_t count, const Coverage& c,
                 const MappedGeometry& mapped, const Uses& uses, const ImportFacts& facts) {
  if (record_solid_or_curve(r, name, count, mapped, uses)) return;
  const Senses& senses = mapped.senses;
  auto held_or_not = [&](bool held, const char* note) {
    if (held) {
      r.record(std::move(name), count, EntityStatus::lossless, note);
    } else {
      r.record(std::move(name), count, EntityStatus::approximate, kTypeOnly);
    }
  };
  if (name == "EDGE_LOOP") {
    record_kept(r, std::move(name), count, several_loops(senses));
  } else if (name == "FACE_BOUND") {
    record_kept(r, std::move(name), count,
                joined({several_loops(senses), reversed_bounds(senses.reversed_bounds)}));
  } else if (name == "FACE_OUTER_BOUND") {
    record_kept(r, std::move(name), count,
                joined({several_loops(senses), reversed_bounds(senses.reversed_outer_bounds)}));
  } else if (name == "ORIENTED_EDGE") {
    const uint64_t n = senses.reversed_edge_uses;
    record_kept(r, std::move(name), count,
                if_any(n, counted(n, "edge use", "edge uses") +
                              " reversed; the model keeps no edge orientation"));
  } else if (one_of(name, {"PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                           "TOROIDAL_SURFACE"})) {
    held_or_not(c.surfaces_held, kPreserved);
  } else if (one_of(name, {"LINE", "CIRCLE", "ELLIPSE"})) {
    held_or_not(c.curves_held, kPreserved);
  } else if (name == "B_SPLINE_SURFACE_WITH_KNOTS") {
    held_or_not(c.surfaces_held, kFullCaptured);
  } else if (name == "B_SPLINE_CURVE_WITH_KNOTS") {
    held_or_not(c.curves_held, kFullCaptured);
  } else if (name == "SURFACE_OF_LINEAR_EXTRUSION" || name.starts_with("B_SPLINE")) {
    r.record(std::move(name), count, EntityStatus::approximate, kTypeOnly);
  } else if (name == "PRODUCT") {
    if (facts.parts_named_by_products) {
      r.record(std::move(name), count, EntityStatus::lossless, kPartNames);
    } else {
      r.record(std::move(name), count, EntityStatus::dropped);
    }
  } else if (name == "NEXT_ASSEMBLY_USAGE_OCCURRENCE") {
    record_placing(r, std::move(name), count, facts.occurrences_used);
  } else if (name == "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION") {
    record_placing(r, std::move(name), count, facts.shape_placements_used);
  } else if (name == "ITEM_DEFINED_TRANSFORMATION") {
    record_placing(r, std::move(name), count, facts.transformations_used);
  } else if (name == "CARTESIAN_POINT") {
    if (c.nothing_resolved) {
      r.record(std::move(name), count, EntityStatus::approximate, kVertexPoints);
    } else {
      r.record(std::move(name), count, EntityStatus::lossless, kConsumed);
    }
  } else if (name == "AXIS2_PLACEMENT_3D") {
    record_placements(r, count, mapped.placements_resolved, c);
  } else if (one_of(name, {"DIRECTION", "VECTOR"})) {
    if (c.nothing_resolved) {
      r.record(std::move(name), count, EntityStatus::dropped);
    } else {
      r.record(std::move(name), count, EntityStatus::lossless, kConsumed);
    }
  } else {
    r.record(std::move(name), count, EntityStatus::dropped);
  }
}

}  // namespace

FidelityReport import_report(const MappedGeometry& mapped, const std::vector<Solid>& solids,
                             const ImportFacts& facts) {
  const Coverage c = coverage_of(mapped.brep, solids);
  FidelityReport r = FidelityReport::create("step", "qvo");
  const Senses& senses = mapped.senses;
  r.record("VERTEX_POINT", mapped.vertices_made, EntityStatus::lossless);
  const uint64_t bare = mapped.edges_made - std::min(mapped.edges_made, mapped.edges_with_curve);
  record_kept(
      r, "EDGE_CURVE", mapped.edges_made,
      if_any(bare, std::to_string(bare) + " of " + counted(mapped.edges_made, "edge", "edges") +
                       " without curve parameters"));
  const uint64_t reversed = senses.reversed_faces;
  record_kept(r, "ADVANCED_FACE", mapped.faces_made,
              joined({every_face_analytic(mapped.brep, c) ? std::nullopt
                                                          : std::optional<std::string>(kNotAtV0),
                      if_any(reversed, counted(reversed, "face", "faces") +
                                           " reversed; the model keeps no face sense")}));
  const Uses uses = uses_of(solids);
  for (const TypeCount& t : mapped.type_counts) {
    if (one_of(t.name, {"VERTEX_POINT", "EDGE_CURVE", "ADVANCED_FACE"})) continue;
    record_type(r, std::string(t.name), t.count, c, mapped, uses, facts);
  }
  if (facts.length_unit_note) {
    r.record("length_unit", std::max<std::size_t>(1, solids.size()), EntityStatus::approximate,
             *facts.length_unit_note);
  }
  return r;
}

}  // namespace qvo_step
