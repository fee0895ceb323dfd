#include "step/report.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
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
constexpr const char* kFaceOrientationLost = "mapped to parts; the face's orientation is not kept";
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

std::optional<std::string> several_loops(uint64_t faces) {
  return if_any(faces,
                counted(faces, "face", "faces") + " with several loops kept as one edge list");
}

// The note of a face entry: surfaces not all analytic with parameters, and
// faces reversed.
std::optional<std::string> face_note(bool analytic, uint64_t reversed) {
  return joined({analytic ? std::nullopt : std::optional<std::string>(kNotAtV0),
                 if_any(reversed, counted(reversed, "face", "faces") +
                                      " reversed; the model keeps no face sense")});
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

// Solids, shells and oriented faces as the parts use them.
struct Uses {
  uint64_t solids = 0, solids_with_voids = 0, faceted_solids = 0;
  uint64_t shells = 0, oriented_shells = 0, oriented_faces = 0;
};

uint64_t& count_of_kind(Uses& u, SolidKind kind) {
  switch (kind) {
    case SolidKind::with_voids:
      return u.solids_with_voids;
    case SolidKind::faceted:
      return u.faceted_solids;
    case SolidKind::manifold:
      break;
  }
  return u.solids;
}

// Without solids the one part holds every face, and so every shell and
// oriented face whose face was made.
Uses uses_without_solids(const MappedGeometry& mapped) {
  Uses u;
  if (mapped.brep.faces.empty()) return u;
  u.shells = u.oriented_shells = std::numeric_limits<uint64_t>::max();
  std::unordered_set<std::string_view> faces;
  if (!mapped.oriented_face_elements.empty()) {
    for (const auto& f : mapped.brep.faces) faces.insert(f.id);
  }
  for (std::string_view element : mapped.oriented_face_elements)
    u.oriented_faces += faces.contains(element);
  return u;
}

Uses uses_of(const MappedGeometry& mapped, const std::vector<Solid>& solids) {
  if (solids.empty()) return uses_without_solids(mapped);
  Uses u;
  std::unordered_set<std::string_view> shells, oriented, oriented_faces;
  for (const Solid& s : solids) {
    ++count_of_kind(u, s.kind);
    shells.insert(s.shells.begin(), s.shells.end());
    oriented.insert(s.oriented_shells.begin(), s.oriented_shells.end());
    oriented_faces.insert(s.oriented_faces.begin(), s.oriented_faces.end());
  }
  u.shells = shells.size();
  u.oriented_shells = oriented.size();
  u.oriented_faces = oriented_faces.size();
  return u;
}

// What the parts hold, counted over the faces, edges and vertices they hold.
struct Scope {
  uint64_t vertices = 0, edges = 0, faces = 0;
  uint64_t bare_edges = 0;  // without curve parameters
  uint64_t reversed_faces = 0, several_loop_faces = 0;
  uint64_t face_surfaces = 0, reversed_face_surfaces = 0;
  bool faces_analytic = true, face_surfaces_analytic = true;
  uint64_t vertex_loops = 0;
  // Entity name -> entities of the curves and surfaces that held edges and
  // faces lie on; wrapper name -> wrappers looked through by held edges.
  std::unordered_map<std::string_view, uint64_t> carried, looked_through;
};

bool is_analytic(const SurfaceParams& p) {
  return !std::holds_alternative<SurfaceParams::NurbsSurface>(p.value);
}

void tally_names(const MappedGeometry& mapped, const std::vector<uint8_t>& slots, bool first_only,
                 std::unordered_map<std::string_view, uint64_t>& out) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const auto entities = mapped.geometry[i].entities;
    for (const Entity& e : first_only ? entities.first(1) : entities) ++out[e.name];
  }
}

void scope_faces(const MappedGeometry& mapped, const Held& held, Scope& s,
                 std::vector<uint8_t>& carried) {
  const auto& faces = mapped.brep.faces;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (!held.faces[i]) continue;
    const FaceFacts& f = mapped.face_facts[i];
    const auto it = mapped.brep.surface_params.find(faces[i].id);
    const bool analytic = it != mapped.brep.surface_params.end() && is_analytic(it->second);
    ++s.faces;
    s.reversed_faces += f.reversed;
    s.several_loop_faces += f.several_loops;
    s.faces_analytic = s.faces_analytic && analytic;
    if (f.face_surface) {
      ++s.face_surfaces;
      s.reversed_face_surfaces += f.reversed;
      s.face_surfaces_analytic = s.face_surfaces_analytic && analytic;
    }
    if (f.surface != kNoGeometry) carried[f.surface] = 1;
  }
}

Scope scope_of(const MappedGeometry& mapped, const Held& held) {
  Scope s;
  std::vector<uint8_t> carried(mapped.geometry.size(), 0), walked(mapped.geometry.size(), 0);
  scope_faces(mapped, held, s, carried);
  for (std::size_t i = 0; i < mapped.brep.edges.size(); ++i) {
    if (!held.edges[i]) continue;
    const EdgeFacts& e = mapped.edge_facts[i];
    ++s.edges;
    s.bare_edges += !e.has_params;
    if (e.curve != kNoGeometry) carried[e.curve] = 1;
    for (uint32_t k = 0; k < e.wrappers; ++k) walked[mapped.wrappers[e.first_wrapper + k]] = 1;
  }
  for (uint8_t v : held.vertices) s.vertices += v;
  std::unordered_set<std::string_view> loops;
  for (const LoopVertex& v : mapped.loop_vertices) {
    if (held.faces[v.face]) loops.insert(v.loop);
  }
  s.vertex_loops = loops.size();
  tally_names(mapped, carried, false, s.carried);
  tally_names(mapped, walked, true, s.looked_through);
  return s;
}

uint64_t carried_of(const std::unordered_map<std::string_view, uint64_t>& tally,
                    std::string_view name) {
  const auto it = tally.find(name);
  return it == tally.end() ? 0 : it->second;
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

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

// What one report is built from.
struct Inputs {
  const MappedGeometry& mapped;
  const Coverage& coverage;
  const Scope& scope;
  const Uses& uses;
  const ImportFacts& facts;
};

// True when `name` is one of these, recorded.
bool record_solid_or_shell(FidelityReport& r, std::string& name, uint64_t count, const Inputs& in) {
  const Uses& uses = in.uses;
  if (name == "MANIFOLD_SOLID_BREP") {
    record_used(r, std::move(name), count, uses.solids, kParts, "not in any part");
  } else if (name == "FACETED_BREP") {
    record_used(r, std::move(name), count, uses.faceted_solids, kParts, "not in any part");
  } else if (name == "BREP_WITH_VOIDS") {
    record_used(r, std::move(name), count, uses.solids_with_voids, kVoidsMerged, "not in any part",
                EntityStatus::approximate);
  } else if (name == "CLOSED_SHELL") {
    record_used(r, std::move(name), count, uses.shells, kParts, "not in any part");
  } else if (name == "ORIENTED_CLOSED_SHELL") {
    record_used(r, std::move(name), count, uses.oriented_shells, kOrientationLost,
                "not in any part", EntityStatus::approximate);
  } else if (name == "ORIENTED_FACE") {
    record_used(r, std::move(name), count, uses.oriented_faces, kFaceOrientationLost,
                "not in any part", EntityStatus::approximate);
  } else if (one_of(name,
                    {"SURFACE_CURVE", "SEAM_CURVE", "BOUNDED_SURFACE_CURVE", "TRIMMED_CURVE"})) {
    const uint64_t used = carried_of(in.scope.looked_through, name);
    record_used(r, std::move(name), count, used, kLookedThrough, "not looked through by an edge");
  } else if (name == "VERTEX_LOOP") {
    record_used(r, std::move(name), count, in.scope.vertex_loops, kLoopVertex,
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

// Curves and surfaces: an entry counts those that edges and faces of parts
// lie on; what no part carries is dropped, with its count.
enum class Carrier : uint8_t { none, edge, face };

Carrier carrier_of(std::string_view name) {
  if (one_of(name, {"LINE", "CIRCLE", "ELLIPSE"}) || name.starts_with("B_SPLINE_CURVE")) {
    return Carrier::edge;
  }
  if (one_of(name, {"PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                    "TOROIDAL_SURFACE", "SURFACE_OF_LINEAR_EXTRUSION"}) ||
      name.starts_with("B_SPLINE_SURFACE")) {
    return Carrier::face;
  }
  return Carrier::none;
}

// "LINE 462, CIRCLE 2": the curves or surfaces of each name no part carries.
struct Uncarried {
  uint64_t total = 0;
  std::string names;

  void add(std::string_view name, uint64_t n) {
    total += n;
    names += (names.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(n);
  }
};

// The status of carried curves or surfaces of `name`, recorded with `count`.
void record_carried(FidelityReport& r, std::string name, uint64_t count, const Coverage& c) {
  auto held_or_not = [&](bool held, const char* note) {
    if (held) {
      r.record(std::move(name), count, EntityStatus::lossless, note);
    } else {
      r.record(std::move(name), count, EntityStatus::approximate, kTypeOnly);
    }
  };
  if (one_of(name, {"PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                    "TOROIDAL_SURFACE"})) {
    held_or_not(c.surfaces_held, kPreserved);
  } else if (one_of(name, {"LINE", "CIRCLE", "ELLIPSE"})) {
    held_or_not(c.curves_held, kPreserved);
  } else if (name == "B_SPLINE_SURFACE_WITH_KNOTS") {
    held_or_not(c.surfaces_held, kFullCaptured);
  } else if (name == "B_SPLINE_CURVE_WITH_KNOTS") {
    held_or_not(c.curves_held, kFullCaptured);
  } else {
    r.record(std::move(name), count, EntityStatus::approximate, kTypeOnly);
  }
}

struct UncarriedGeometry {
  Uncarried curves, surfaces;
};

void record_geometry(FidelityReport& r, std::string name, uint64_t count, Carrier carrier,
                     const Inputs& in, UncarriedGeometry& uncarried) {
  const uint64_t carried = std::min(count, carried_of(in.scope.carried, name));
  if (carried == 0) {
    r.record(
        std::move(name), count, EntityStatus::dropped,
        carrier == Carrier::edge ? "carried by no edge of a part" : "carried by no face of a part");
    return;
  }
  if (carried < count) {
    (carrier == Carrier::edge ? uncarried.curves : uncarried.surfaces).add(name, count - carried);
  }
  record_carried(r, std::move(name), carried, in.coverage);
}

void record_type(FidelityReport& r, std::string name, uint64_t count, const Inputs& in,
                 UncarriedGeometry& uncarried) {
  if (record_solid_or_shell(r, name, count, in)) return;
  if (const Carrier carrier = carrier_of(name); carrier != Carrier::none) {
    record_geometry(r, std::move(name), count, carrier, in, uncarried);
    return;
  }
  const Senses& senses = in.mapped.senses;
  const Scope& scope = in.scope;
  const Coverage& c = in.coverage;
  const ImportFacts& facts = in.facts;
  if (name == "EDGE_LOOP" || name == "POLY_LOOP") {
    record_kept(r, std::move(name), count, several_loops(scope.several_loop_faces));
  } else if (name == "FACE_BOUND") {
    record_kept(
        r, std::move(name), count,
        joined({several_loops(scope.several_loop_faces), reversed_bounds(senses.reversed_bounds)}));
  } else if (name == "FACE_OUTER_BOUND") {
    record_kept(r, std::move(name), count,
                joined({several_loops(scope.several_loop_faces),
                        reversed_bounds(senses.reversed_outer_bounds)}));
  } else if (name == "ORIENTED_EDGE") {
    const uint64_t n = senses.reversed_edge_uses;
    record_kept(r, std::move(name), count,
                if_any(n, counted(n, "edge use", "edge uses") +
                              " reversed; the model keeps no edge orientation"));
  } else if (name == "FACE_SURFACE") {
    if (scope.face_surfaces == 0) {
      r.record(std::move(name), count, EntityStatus::dropped, "not in any part");
    } else {
      record_kept(r, std::move(name), scope.face_surfaces,
                  face_note(scope.face_surfaces_analytic, scope.reversed_face_surfaces));
    }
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
    record_placements(r, count, in.mapped.placements_resolved, c);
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

// The faces, edges and vertices made that no part holds, and the curves and
// surfaces no part carries.
void record_outside_parts(FidelityReport& r, const MappedGeometry& mapped, const Scope& s,
                          const UncarriedGeometry& uncarried) {
  const auto& b = mapped.brep;
  auto outside = [&](const char* name, uint64_t made, uint64_t held, const char* why) {
    if (made > held) r.record(name, made - held, EntityStatus::dropped, why);
  };
  outside("faces_in_no_part", b.faces.size(), s.faces,
          "listed by no solid's shell: faces of a surface model beside solids are not a part");
  outside("edges_in_no_part", b.edges.size(), s.edges, "bound no face of a part");
  outside("vertices_in_no_part", b.vertices.size(), s.vertices, "end no edge of a part");
  if (uncarried.curves.total > 0) {
    r.record("curves_on_no_edge", uncarried.curves.total, EntityStatus::dropped,
             uncarried.curves.names + " carried by no edge of a part");
  }
  if (uncarried.surfaces.total > 0) {
    r.record("surfaces_on_no_face", uncarried.surfaces.total, EntityStatus::dropped,
             uncarried.surfaces.names + " carried by no face of a part");
  }
}

}  // namespace

FidelityReport import_report(const MappedGeometry& mapped, const std::vector<Solid>& solids,
                             const ImportFacts& facts, const Held* held) {
  const Held everything = held != nullptr ? Held{} : Held::of(mapped.brep, true);
  const Scope scope = scope_of(mapped, held != nullptr ? *held : everything);
  const Coverage c = coverage_of(mapped.brep, solids);
  const Uses uses = uses_of(mapped, solids);
  const Inputs in{mapped, c, scope, uses, facts};
  FidelityReport r = FidelityReport::create("step", "qvo");
  r.record("VERTEX_POINT", scope.vertices, EntityStatus::lossless);
  const uint64_t bare = scope.bare_edges;
  record_kept(r, "EDGE_CURVE", scope.edges,
              if_any(bare, std::to_string(bare) + " of " + counted(scope.edges, "edge", "edges") +
                               " without curve parameters"));
  record_kept(r, "ADVANCED_FACE", scope.faces,
              face_note(scope.faces_analytic && scope.faces > 0, scope.reversed_faces));
  UncarriedGeometry uncarried;
  for (const TypeCount& t : mapped.type_counts) {
    if (one_of(t.name, {"VERTEX_POINT", "EDGE_CURVE", "ADVANCED_FACE"})) continue;
    record_type(r, std::string(t.name), t.count, in, uncarried);
  }
  record_outside_parts(r, mapped, scope, uncarried);
  if (facts.length_unit_note) {
    r.record("length_unit", std::max<std::size_t>(1, solids.size()), EntityStatus::approximate,
             *facts.length_unit_note);
  }
  return r;
}

}  // namespace qvo_step
