#include "nastran/nastran.hpp"

#include <algorithm>
#include <map>

#include "base/input.hpp"
#include "base/text.hpp"
#include "nastran/interpret.hpp"

namespace qvo_nastran {

using qvo_core::BoundaryCondition;
using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::Material;
using qvo_core::Part;
using qvo_core::Quantity;
using qvo_core::Unit;
using qvo_geom::Mesh;

namespace {

using Group = std::vector<std::size_t>;

// Element indices by property id, ascending, each list in card order.
std::map<int64_t, Group> group_by_property(const ElementList& list) {
  std::map<int64_t, Group> groups;
  for (std::size_t i = 0; i < list.elements.size(); ++i) {
    groups[list.elements[i].property_id].push_back(i);
  }
  return groups;
}

std::string part_name(const std::map<int64_t, Group>& groups, int64_t pid) {
  const bool all_zero = groups.size() == 1 && groups.begin()->first == 0;
  return all_zero ? "nastran_model" : "pid_" + std::to_string(pid);
}

// Builds the parts one property group at a time. A grid-table slot maps to
// the vertex it became in the part being built; only the slots a part
// touched are reset afterwards, so many small parts stay cheap.
class PartBuilder {
 public:
  PartBuilder(const Interpretation& in, FidelityReport& report)
      : in_(in), report_(report), vertex_of_slot_(in.grids.size(), kNone) {
    index_conditions();
  }

  Part build(std::string name, int64_t pid, const Group& group);
  // The entries of the parts past the listed ones, after all parts.
  void record_unlisted();

 private:
  // One per-part entry kind: a deck of many properties lists a few dozen
  // parts, then one entry counts the rest.
  struct PartEntries {
    const char* entity;
    EntityStatus status;
    qvo_core::ListedEntries listed = {};
  };
  void record(PartEntries& kind, std::string note);

  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kMarked = UINT32_MAX - 1;
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  Mesh mesh_of(const Group& group);
  void number_vertices(const Group& group, Mesh& mesh);
  void add_faces(const Group& group, Mesh& mesh) const;
  const MaterialData* material_of(int64_t pid) const;
  void add_material(int64_t pid, Part& part);
  void index_conditions();
  void add_conditions(Part& part);
  // Slots fit in 32 bits: build_document refuses larger grid tables.
  static uint32_t narrow(std::size_t slot) {
    return slot == GridTable::kNoSlot ? kNoSlot : static_cast<uint32_t>(slot);
  }
  uint32_t vertex_at(uint32_t slot) const {
    return slot == kNoSlot ? kNone : vertex_of_slot_[slot];
  }

  const Interpretation& in_;
  FidelityReport& report_;
  std::vector<uint32_t> vertex_of_slot_;
  // Per part: the grid slot of every element corner, in element order, and
  // the slots that became vertices.
  std::vector<uint32_t> corner_slots_;
  std::vector<uint32_t> touched_;
  // The conditions on each grid slot, in record order: those of slot s are
  // conditions_at_[conditions_start_[s]] up to the next slot's start. A part
  // looks only at its own grids' conditions, so many parts and many
  // conditions do not multiply.
  std::vector<std::size_t> conditions_start_;
  std::vector<std::size_t> conditions_at_;
  std::vector<std::size_t> part_conditions_;
  PartEntries not_carried_{"property_material_not_carried", EntityStatus::dropped};
  PartEntries not_parsed_{"property_card_not_parsed", EntityStatus::dropped};
  PartEntries composite_{"MAT8_approximation", EntityStatus::approximate};
};

// Every number is taken in SI, as the report says: lengths are metres, kept
// as written.
Part PartBuilder::build(std::string name, int64_t pid, const Group& group) {
  Part part = Part::create(std::move(name), qvo_core::GeometryPayload{mesh_of(group)});
  part.semantics.coordinate_system.length_unit = Unit::m;
  add_material(pid, part);
  add_conditions(part);
  for (uint32_t s : touched_) vertex_of_slot_[s] = kNone;
  touched_.clear();
  corner_slots_.clear();
  return part;
}

Mesh PartBuilder::mesh_of(const Group& group) {
  Mesh mesh;
  number_vertices(group, mesh);
  add_faces(group, mesh);
  return mesh;
}

void PartBuilder::number_vertices(const Group& group, Mesh& mesh) {
  const ElementList& list = in_.elements;
  for (std::size_t e : group) {
    // An element without all its grids is no part of the mesh, not even its
    // grids that exist.
    if (!list.elements[e].grids_found) continue;
    for (int64_t id : list.corners_of(list.elements[e])) {
      const uint32_t s = narrow(in_.grids.slot(id));
      corner_slots_.push_back(s);
      if (s != kNoSlot && vertex_of_slot_[s] == kNone) {
        vertex_of_slot_[s] = kMarked;
        touched_.push_back(s);
      }
    }
  }
  // Slots run in ascending grid id, and so do the vertices.
  std::sort(touched_.begin(), touched_.end());
  mesh.vertices.reserve(touched_.size());
  for (uint32_t s : touched_) {
    vertex_of_slot_[s] = static_cast<uint32_t>(mesh.vertices.size());
    const Coordinates& p = in_.grids.at(s);
    mesh.vertices.push_back(
        {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
}

void PartBuilder::add_faces(const Group& group, Mesh& mesh) const {
  const ElementList& list = in_.elements;
  std::size_t triangles = 0;
  for (std::size_t e : group) {
    if (list.elements[e].grids_found) triangles += triangle_table(list.elements[e].shape).size();
  }
  mesh.faces.reserve(triangles);
  const uint32_t* corner = corner_slots_.data();
  for (std::size_t e : group) {
    if (!list.elements[e].grids_found) continue;
    const Shape shape = list.elements[e].shape;
    for (const auto& t : triangle_table(shape)) {
      const uint32_t a = vertex_at(corner[t[0]]);
      const uint32_t b = vertex_at(corner[t[1]]);
      const uint32_t c = vertex_at(corner[t[2]]);
      if (a != kNone && b != kNone && c != kNone) mesh.faces.push_back({a, b, c});
    }
    corner += corner_count(shape);
  }
}

const MaterialData* find_material(const Interpretation& in, std::optional<int64_t> mid) {
  if (!mid) return nullptr;
  const auto it = in.materials.find(*mid);
  return it == in.materials.end() ? nullptr : &it->second;
}

// Why a property card's part carries no material.
std::string unkept_material(int64_t pid, const PropertyCard& p) {
  const std::string card = std::string(p.card) + " " + std::to_string(pid);
  if (p.layup) {
    return card +
           " is a composite layup, whose plies (their materials, thicknesses and "
           "angles) are not read; no material carried";
  }
  if (p.mid) {
    return card + " names MID " + std::to_string(*p.mid) +
           ", which no MAT1 or MAT8 card gives; no material carried";
  }
  if (p.mid2) {
    return card + " gives no MID1 (membrane material), only MID2 " + std::to_string(*p.mid2) +
           "; no material carried";
  }
  return card + " names no material";
}

// The material the group's property card names; without such a card, the
// one whose id equals the property id, as decks written without property
// cards number them.
const MaterialData* PartBuilder::material_of(int64_t pid) const {
  const auto property = in_.properties.find(pid);
  if (property != in_.properties.end()) return find_material(in_, property->second.mid);
  return find_material(in_, pid);
}

void PartBuilder::record(PartEntries& kind, std::string note) {
  if (kind.listed.list(1)) report_.record(kind.entity, 1, kind.status, std::move(note));
}

void PartBuilder::record_unlisted() {
  const auto rest = [&](const PartEntries& kind, const char* what) {
    const uint64_t n = kind.listed.rest_items();
    if (n != 0) report_.record(kind.entity, n, kind.status, std::to_string(n) + " more " + what);
  };
  rest(not_carried_,
       "property cards name no material that a MAT1 or MAT8 card gives, or are "
       "composite layups whose plies are not read; no material carried");
  rest(not_parsed_,
       "PIDs have no matching MAT1/MAT8 and no property card read; "
       "no material carried");
  rest(composite_, "MAT8 composite materials stored as isotropic approximation");
}

void PartBuilder::add_material(int64_t pid, Part& part) {
  const MaterialData* found = material_of(pid);
  if (found == nullptr) {
    const auto property = in_.properties.find(pid);
    if (property != in_.properties.end()) {
      record(not_carried_, unkept_material(pid, property->second));
    } else if (pid != 0) {
      record(not_parsed_,
             "PID " + std::to_string(pid) + " has no matching MAT1/MAT8; PSHELL/PSOLID not parsed");
    }
    return;
  }
  const MaterialData& m = *found;
  Material mat;
  mat.name = "mat_" + std::to_string(m.id);
  if (m.modulus) mat.elastic_modulus = Quantity{*m.modulus, Unit::Pa};
  mat.poisson_ratio = m.poisson;
  if (m.density) mat.density = Quantity{*m.density, Unit::kg_m3};
  part.semantics.materials.push_back(std::move(mat));
  if (m.composite) {
    record(composite_,
           "MAT8 composite MID " + std::to_string(m.id) + " stored as isotropic approximation");
  }
}

void PartBuilder::index_conditions() {
  if (in_.conditions.empty()) return;
  conditions_start_.assign(in_.grids.size() + 1, 0);
  const auto each_slot = [&](auto&& visit) {
    for (std::size_t i = 0; i < in_.conditions.size(); ++i) {
      for (int64_t id : in_.conditions[i].grid_ids) {
        const std::size_t slot = in_.grids.slot(id);
        if (slot != GridTable::kNoSlot) visit(slot, i);
      }
    }
  };
  each_slot([&](std::size_t slot, std::size_t) { ++conditions_start_[slot + 1]; });
  for (std::size_t s = 1; s < conditions_start_.size(); ++s) {
    conditions_start_[s] += conditions_start_[s - 1];
  }
  conditions_at_.resize(conditions_start_.back());
  std::vector<std::size_t> next(conditions_start_.begin(), conditions_start_.end() - 1);
  each_slot([&](std::size_t slot, std::size_t i) { conditions_at_[next[slot]++] = i; });
}

// Each condition on one of the part's vertices, once, in record order.
void PartBuilder::add_conditions(Part& part) {
  if (conditions_start_.empty()) return;
  part_conditions_.clear();
  for (uint32_t s : touched_) {
    part_conditions_.insert(part_conditions_.end(), conditions_at_.begin() + conditions_start_[s],
                            conditions_at_.begin() + conditions_start_[s + 1]);
  }
  std::sort(part_conditions_.begin(), part_conditions_.end());
  part_conditions_.erase(std::unique(part_conditions_.begin(), part_conditions_.end()),
                         part_conditions_.end());
  for (std::size_t i : part_conditions_) {
    const BcRecord& r = in_.conditions[i];
    part.semantics.boundary_conditions.push_back(
        BoundaryCondition{r.name, r.type, r.value, std::nullopt});
  }
}

std::pair<Document, FidelityReport> build_document(const Interpretation& in,
                                                   FidelityReport report) {
  if (in.grids.size() >= UINT32_MAX - 2) {
    throw NastranError::unsupported("more grids than 32-bit vertex indices can number");
  }
  std::vector<Part> parts;
  const std::map<int64_t, Group> groups = group_by_property(in.elements);
  PartBuilder builder(in, report);
  for (const auto& [pid, group] : groups) {
    parts.push_back(builder.build(part_name(groups, pid), pid, group));
  }
  builder.record_unlisted();
  // The content hash covers parts and assembly only; the provenance set
  // below leaves it valid, so it is computed this once.
  Document doc = Document::create(std::move(parts));
  qvo_core::stamp_tool_of_origin(doc, "qvo-nastran", qvo_core::text::utc_timestamp_now());
  doc.provenance.conversion_fidelity = report.overall;
  return {std::move(doc), std::move(report)};
}

std::pair<Document, FidelityReport> import_interpreted(const Interpretation& content) {
  return build_document(content, import_report(content));
}

}  // namespace

std::pair<Document, FidelityReport> import_nastran_bytes(std::string_view bytes) {
  qvo_core::check_input_text(bytes, NastranError::io);
  return import_interpreted(interpret_text(bytes));
}

std::pair<Document, FidelityReport> import_nastran(const std::string& path) {
  Interpretation in;
  {
    // The tables own everything they keep, so the file text goes before the
    // meshes are built.
    const qvo_core::Bytes bytes = qvo_core::read_input_text(path, NastranError::io);
    in = interpret_text(bytes.view());
  }
  return import_interpreted(in);
}

}  // namespace qvo_nastran
