#include "step/report.hpp"

#include <algorithm>
#include <array>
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

// Solids, shells and oriented faces that reach a part: some face they list
// is one a part holds.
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

// The shells and oriented faces of solids that reach a part, each once.
class Reach {
 public:
  Reach(const MappedGeometry& mapped, const Held& held) {
    for (std::size_t i = 0; i < held.faces.size(); ++i) {
      if (held.faces[i]) held_.insert(mapped.brep.faces[i].id);
    }
  }

  bool holds(std::string_view face) const { return held_.contains(face); }

  // True when a part holds a face of the solid.
  bool add(const Solid& s) {
    bool any = false;
    auto first = s.faces.begin();
    for (const SolidShell& shell : s.shells) {
      const auto last = s.faces.begin() + shell.faces_end;
      const bool held = std::any_of(first, last, [&](std::string_view f) { return holds(f); });
      first = last;
      if (!held) continue;
      any = true;
      shells.insert(shell.closed);
      if (!shell.oriented.empty()) oriented_shells.insert(shell.oriented);
    }
    for (const OrientedFaceUse& o : s.oriented_faces) {
      if (holds(s.faces[o.face])) oriented_faces.insert(o.id);
    }
    return any;
  }

  std::unordered_set<std::string_view> shells, oriented_shells, oriented_faces;

 private:
  std::unordered_set<std::string_view> held_;
};

Uses uses_of(const MappedGeometry& mapped, const Held& held, const std::vector<Solid>& solids,
             const Solid& loose_shells) {
  Uses u;
  Reach reach(mapped, held);
  for (const Solid& s : solids) count_of_kind(u, s.kind) += reach.add(s);
  if (solids.empty()) {
    reach.add(loose_shells);
    // The one part holds every face made, whatever shell lists it.
    for (std::string_view element : mapped.oriented_face_elements)
      u.oriented_faces += reach.holds(element);
  } else {
    u.oriented_faces = reach.oriented_faces.size();
  }
  u.shells = reach.shells.size();
  u.oriented_shells = reach.oriented_shells.size();
  return u;
}

// Entity name -> instances of that name among some uses.
using NameTally = std::unordered_map<std::string_view, uint64_t>;

// What the parts hold, counted over the faces, edges and vertices they hold.
struct Scope {
  uint64_t vertices = 0, edges = 0, faces = 0;
  uint64_t bare_edges = 0;  // without curve parameters
  uint64_t reversed_faces = 0, several_loop_faces = 0;
  uint64_t face_surfaces = 0, reversed_face_surfaces = 0;
  bool faces_analytic = true, face_surfaces_analytic = true;
  // The curves and surfaces that held edges and faces lie on, and those of
  // them whose parameters they carry; the wrappers held edges looked
  // through; the bounds, loops and edge uses held faces were made through,
  // and those of them read reversed.
  NameTally carried, with_params, looked_through, reached, reversed;
};

bool is_analytic(const SurfaceParams& p) {
  return !std::holds_alternative<SurfaceParams::NurbsSurface>(p.value);
}

// Marks on the uses of a mapping: what held faces and edges lie on (with
// their parameters), the wrappers they look through, and the bounds, loops
// and edge uses held faces were made through.
constexpr uint8_t kCarried = 1, kWithParams = 2, kWalked = 4, kReached = 8;

uint8_t carried_mark(bool has_params) {
  return has_params ? kCarried | kWithParams : kCarried;
}

// Counts names into a tally. Uses of a few kinds come in runs and turns (a
// loop, its bound, the next loop): the counters of the last few names are
// kept at hand rather than looked up again.
class NameCounter {
 public:
  explicit NameCounter(NameTally& out) : out_(out) {}

  void add(std::string_view name) {
    for (auto& [seen, count] : recent_) {
      if (count != nullptr && seen == name) {
        ++*count;
        return;
      }
    }
    auto& [seen, count] = recent_[next_++ % recent_.size()];
    seen = name;
    count = &out_[name];  // a node of the map: it stays where it is
    ++*count;
  }

 private:
  NameTally& out_;
  std::array<std::pair<std::string_view, uint64_t*>, 4> recent_{};
  std::size_t next_ = 0;
};

void scope_faces(const MappedGeometry& mapped, const Held& held, Scope& s,
                 std::vector<uint8_t>& marks) {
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
    if (f.surface != kNoGeometry) marks[f.surface] |= carried_mark(f.has_params);
    for (uint32_t k = 0; k < f.topology; ++k)
      marks[mapped.face_topology[f.first_topology + k]] |= kReached;
  }
}

void scope_edges(const MappedGeometry& mapped, const Held& held, Scope& s,
                 std::vector<uint8_t>& marks) {
  for (std::size_t i = 0; i < mapped.brep.edges.size(); ++i) {
    if (!held.edges[i]) continue;
    const EdgeFacts& e = mapped.edge_facts[i];
    ++s.edges;
    s.bare_edges += !e.has_params;
    if (e.curve != kNoGeometry) marks[e.curve] |= carried_mark(e.has_params);
    for (uint32_t k = 0; k < e.wrappers; ++k)
      marks[mapped.wrappers[e.first_wrapper + k]] |= kWalked;
  }
}

// The names of the marked uses, each use's entities read once.
void tally_marked(const MappedGeometry& mapped, const std::vector<uint8_t>& marks, Scope& s) {
  NameCounter carried(s.carried), with_params(s.with_params), walked(s.looked_through),
      reached(s.reached), reversed(s.reversed);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const uint8_t m = marks[i];
    if (m == 0) continue;
    const InstanceUse& use = mapped.uses[i];
    // A wrapper counts by its first entity, which made it one.
    if (m & kWalked) walked.add(use.entities.front().name);
    for (const Entity& e : use.entities) {
      if (m & kCarried) carried.add(e.name);
      if (m & kWithParams) with_params.add(e.name);
      if (m & kReached) reached.add(e.name);
      if ((m & kReached) && use.reversed) reversed.add(e.name);
    }
  }
}

Scope scope_of(const MappedGeometry& mapped, const Held& held) {
  Scope s;
  std::vector<uint8_t> marks(mapped.uses.size(), 0);
  scope_faces(mapped, held, s, marks);
  scope_edges(mapped, held, s, marks);
  for (uint8_t v : held.vertices) s.vertices += v;
  tally_marked(mapped, marks, s);
  return s;
}

uint64_t carried_of(const NameTally& tally, std::string_view name) {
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

// "LINE 462, CIRCLE 2": per name, what an entry of its own does not count.
struct Remainder {
  uint64_t total = 0;
  std::string names;

  void add(std::string_view name, uint64_t n) {
    total += n;
    names += (names.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(n);
  }
};

// What the entries of the names leave to entries of their own: curves and
// surfaces no part carries, or carries without their parameters; topology
// that reaches no part; products that name nothing.
struct Leftovers {
  Remainder curves, surfaces, bare_curves, bare_surfaces, topology;
  uint64_t products = 0;
  // Names the importer does not read get an entry each, up to a number no
  // real file's schema reaches; a file inventing names past it gets one
  // entry for the rest, so the report stays bounded.
  qvo_core::ListedEntries unread{128};
};

// What one report is built from.
struct Inputs {
  const MappedGeometry& mapped;
  const Coverage& coverage;
  const Scope& scope;
  const Uses& uses;
  const ImportFacts& facts;
};

// Topology: the entry counts the instances of `name` that reach a part;
// the rest is left to topology_in_no_part.
void record_reached(FidelityReport& r, std::string name, uint64_t count, uint64_t reached,
                    EntityStatus status, std::optional<std::string> note, Leftovers& left) {
  reached = std::min(reached, count);
  if (reached == 0) {
    r.record(std::move(name), count, EntityStatus::dropped, "not in any part");
    return;
  }
  if (reached < count) left.topology.add(name, count - reached);
  r.record(std::move(name), reached, status, std::move(note));
}

// Approximate with the note when there is one, else lossless.
void record_reached_kept(FidelityReport& r, std::string name, uint64_t count,
                         std::optional<std::string> note, const Scope& scope, Leftovers& left) {
  const uint64_t reached = carried_of(scope.reached, name);
  const EntityStatus status = note ? EntityStatus::approximate : EntityStatus::lossless;
  record_reached(r, std::move(name), count, reached, status, std::move(note), left);
}

// True when `name` is one of these, recorded.
bool record_solid_or_shell(FidelityReport& r, std::string& name, uint64_t count, const Inputs& in,
                           Leftovers& left) {
  const Uses& uses = in.uses;
  const auto reached = [&](uint64_t n, EntityStatus status, const char* note) {
    record_reached(r, std::move(name), count, n, status, note, left);
  };
  if (name == "MANIFOLD_SOLID_BREP") {
    reached(uses.solids, EntityStatus::lossless, kParts);
  } else if (name == "FACETED_BREP") {
    reached(uses.faceted_solids, EntityStatus::lossless, kParts);
  } else if (name == "BREP_WITH_VOIDS") {
    reached(uses.solids_with_voids, EntityStatus::approximate, kVoidsMerged);
  } else if (name == "CLOSED_SHELL") {
    reached(uses.shells, EntityStatus::lossless, kParts);
  } else if (name == "ORIENTED_CLOSED_SHELL") {
    reached(uses.oriented_shells, EntityStatus::approximate, kOrientationLost);
  } else if (name == "ORIENTED_FACE") {
    reached(uses.oriented_faces, EntityStatus::approximate, kFaceOrientationLost);
  } else if (name == "VERTEX_LOOP") {
    reached(carried_of(in.scope.reached, name), EntityStatus::lossless, kLoopVertex);
  } else if (one_of(name,
                    {"SURFACE_CURVE", "SEAM_CURVE", "BOUNDED_SURFACE_CURVE", "TRIMMED_CURVE"})) {
    const uint64_t used = carried_of(in.scope.looked_through, name);
    record_used(r, std::move(name), count, used, kLookedThrough, "not looked through by an edge");
  } else {
    return false;
  }
  return true;
}

// Loops, bounds and edge uses, with what the model keeps no place for.
bool record_loop_or_bound(FidelityReport& r, std::string& name, uint64_t count, const Inputs& in,
                          Leftovers& left) {
  const Scope& scope = in.scope;
  const uint64_t reversed = carried_of(scope.reversed, name);
  std::optional<std::string> note;
  if (name == "EDGE_LOOP" || name == "POLY_LOOP") {
    note = several_loops(scope.several_loop_faces);
  } else if (name == "FACE_BOUND" || name == "FACE_OUTER_BOUND") {
    note = joined({several_loops(scope.several_loop_faces), reversed_bounds(reversed)});
  } else if (name == "ORIENTED_EDGE") {
    note = if_any(reversed, counted(reversed, "edge use", "edge uses") +
                                " reversed; the model keeps no edge orientation");
  } else {
    return false;
  }
  record_reached_kept(r, std::move(name), count, std::move(note), scope, left);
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
// lie on; what no part carries is dropped, with its count. Names matched
// whole: a file inventing names that only begin like these gets them
// counted with the other names not read, in a bounded number of entries.
enum class Carrier : uint8_t { none, edge, face };

Carrier carrier_of(std::string_view name) {
  if (one_of(name, {"LINE", "CIRCLE", "ELLIPSE", "B_SPLINE_CURVE", "B_SPLINE_CURVE_WITH_KNOTS"})) {
    return Carrier::edge;
  }
  if (one_of(name, {"PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                    "TOROIDAL_SURFACE", "SURFACE_OF_LINEAR_EXTRUSION", "B_SPLINE_SURFACE",
                    "B_SPLINE_SURFACE_WITH_KNOTS"})) {
    return Carrier::face;
  }
  return Carrier::none;
}

// Whether the parts hold the parameters of the kind `name` is, and the
// note that says so; nothing for names mapped by type alone.
std::optional<std::pair<bool, const char*>> parameters_of(std::string_view name,
                                                          const Coverage& c) {
  if (one_of(name, {"PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                    "TOROIDAL_SURFACE"})) {
    return std::pair{c.surfaces_held, kPreserved};
  }
  if (one_of(name, {"LINE", "CIRCLE", "ELLIPSE"})) return std::pair{c.curves_held, kPreserved};
  if (name == "B_SPLINE_SURFACE_WITH_KNOTS") return std::pair{c.surfaces_held, kFullCaptured};
  if (name == "B_SPLINE_CURVE_WITH_KNOTS") return std::pair{c.curves_held, kFullCaptured};
  return std::nullopt;
}

// The carried curves or surfaces of `name`: lossless those carried with
// their parameters, the rest (a complex instance's rational B-spline, a
// plane without its placement) left to the entry of those without.
void record_carried(FidelityReport& r, std::string name, uint64_t carried, uint64_t with_params,
                    const Coverage& c, Remainder& bare) {
  const auto parameters = parameters_of(name, c);
  with_params = std::min(with_params, carried);
  if (!parameters || !parameters->first || with_params == 0) {
    r.record(std::move(name), carried, EntityStatus::approximate, kTypeOnly);
    return;
  }
  if (with_params < carried) bare.add(name, carried - with_params);
  r.record(std::move(name), with_params, EntityStatus::lossless, parameters->second);
}

void record_geometry(FidelityReport& r, std::string name, uint64_t count, Carrier carrier,
                     const Inputs& in, Leftovers& left) {
  const uint64_t carried = std::min(count, carried_of(in.scope.carried, name));
  const bool edge = carrier == Carrier::edge;
  if (carried == 0) {
    r.record(std::move(name), count, EntityStatus::dropped,
             edge ? "carried by no edge of a part" : "carried by no face of a part");
    return;
  }
  if (carried < count) (edge ? left.curves : left.surfaces).add(name, count - carried);
  const uint64_t with_params = carried_of(in.scope.with_params, name);
  record_carried(r, std::move(name), carried, with_params, in.coverage,
                 edge ? left.bare_curves : left.bare_surfaces);
}

void record_products(FidelityReport& r, uint64_t count, uint64_t naming, Leftovers& left) {
  naming = std::min(naming, count);
  if (naming == 0) {
    r.record("PRODUCT", count, EntityStatus::dropped);
    return;
  }
  left.products = count - naming;
  r.record("PRODUCT", naming, EntityStatus::lossless, kPartNames);
}

void record_type(FidelityReport& r, std::string name, uint64_t count, const Inputs& in,
                 Leftovers& left) {
  if (record_solid_or_shell(r, name, count, in, left)) return;
  if (record_loop_or_bound(r, name, count, in, left)) return;
  if (const Carrier carrier = carrier_of(name); carrier != Carrier::none) {
    record_geometry(r, std::move(name), count, carrier, in, left);
    return;
  }
  const Scope& scope = in.scope;
  const Coverage& c = in.coverage;
  const ImportFacts& facts = in.facts;
  if (name == "FACE_SURFACE") {
    if (scope.face_surfaces == 0) {
      r.record(std::move(name), count, EntityStatus::dropped, "not in any part");
    } else {
      record_kept(r, std::move(name), scope.face_surfaces,
                  face_note(scope.face_surfaces_analytic, scope.reversed_face_surfaces));
    }
  } else if (name == "PRODUCT") {
    record_products(r, count, facts.naming_products, left);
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
  } else if (left.unread.list(count)) {
    r.record(std::move(name), count, EntityStatus::dropped);
  }
}

void record_remainder(FidelityReport& r, const char* name, const Remainder& rest,
                      EntityStatus status, std::string_view why) {
  if (rest.total > 0) r.record(name, rest.total, status, rest.names + " " + std::string(why));
}

// The faces, edges and vertices made that no part holds, and what the
// entries of the names left over.
void record_outside_parts(FidelityReport& r, const MappedGeometry& mapped, const Scope& s,
                          const Leftovers& left) {
  const auto& b = mapped.brep;
  auto outside = [&](const char* name, uint64_t made, uint64_t held, const char* why) {
    if (made > held) r.record(name, made - held, EntityStatus::dropped, why);
  };
  outside("faces_in_no_part", b.faces.size(), s.faces,
          "listed by no solid's shell: faces of a surface model beside solids are not a part");
  outside("edges_in_no_part", b.edges.size(), s.edges, "bound no face of a part");
  outside("vertices_in_no_part", b.vertices.size(), s.vertices, "end no edge of a part");
  record_remainder(r, "curves_on_no_edge", left.curves, EntityStatus::dropped,
                   "carried by no edge of a part");
  record_remainder(r, "surfaces_on_no_face", left.surfaces, EntityStatus::dropped,
                   "carried by no face of a part");
  record_remainder(r, "curves_without_parameters", left.bare_curves, EntityStatus::approximate,
                   kTypeOnly);
  record_remainder(r, "surfaces_without_parameters", left.bare_surfaces, EntityStatus::approximate,
                   kTypeOnly);
  record_remainder(r, "topology_in_no_part", left.topology, EntityStatus::dropped, "in no part");
  if (left.products > 0) {
    r.record("products_naming_no_part", left.products, EntityStatus::dropped,
             "name no part or instance");
  }
  if (left.unread.rest_items() > 0) {
    r.record("other_entity_types", left.unread.rest_count(), EntityStatus::dropped,
             std::to_string(left.unread.rest_items()) + " more entity types not read");
  }
}

}  // namespace

FidelityReport import_report(const MappedGeometry& mapped, const std::vector<Solid>& solids,
                             const ImportFacts& facts, const Held* held) {
  const Held everything = held != nullptr ? Held{} : Held::of(mapped.brep, true);
  const Held& holds = held != nullptr ? *held : everything;
  const Scope scope = scope_of(mapped, holds);
  const Coverage c = coverage_of(mapped.brep, solids);
  const Uses uses = uses_of(mapped, holds, solids, facts.loose_shells);
  const Inputs in{mapped, c, scope, uses, facts};
  FidelityReport r = FidelityReport::create("step", "qvo");
  r.record("VERTEX_POINT", scope.vertices, EntityStatus::lossless);
  const uint64_t bare = scope.bare_edges;
  record_kept(r, "EDGE_CURVE", scope.edges,
              if_any(bare, std::to_string(bare) + " of " + counted(scope.edges, "edge", "edges") +
                               " without curve parameters"));
  record_kept(r, "ADVANCED_FACE", scope.faces,
              face_note(scope.faces_analytic && scope.faces > 0, scope.reversed_faces));
  Leftovers left;
  for (const TypeCount& t : mapped.type_counts) {
    if (one_of(t.name, {"VERTEX_POINT", "EDGE_CURVE", "ADVANCED_FACE"})) continue;
    record_type(r, std::string(t.name), t.count, in, left);
  }
  record_outside_parts(r, mapped, scope, left);
  if (facts.length_unit_note) {
    r.record("length_unit", std::max<std::size_t>(1, solids.size()), EntityStatus::approximate,
             *facts.length_unit_note);
  }
  return r;
}

}  // namespace qvo_step
