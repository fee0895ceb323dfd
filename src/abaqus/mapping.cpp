// A deck mapped to parts: one shared vertex list in ascending node id, the
// triangles of the element faces in named groups, then one part per solid
// section (or one default part), each carrying the whole mesh.
#include "abaqus/mapping.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "abaqus/degrees.hpp"
#include "base/import_budget.hpp"
#include "base/text.hpp"

namespace qvo_abaqus {

using qvo_core::BcType;
using qvo_core::BoundaryCondition;
using qvo_core::Quantity;
using qvo_core::Unit;
using qvo_core::text::ascii_upper;
using qvo_geom::Mesh;

namespace {

// Every id space's elements: the model's own, then each part block's.
ElementCensus take_census(const AbaqusDeck& deck, const std::vector<ElementType>& rules) {
  ElementCensus census;
  std::vector<uint64_t> per_type(deck.element_types.size(), 0);
  std::vector<uint32_t> order;
  auto count = [&](const DeckMesh& mesh) {
    for (const auto& e : mesh.elements) {
      if (rules[e.type].counted_as != ElementClass::unsupported) {
        ++census.counts[static_cast<std::size_t>(rules[e.type].counted_as)];
      } else if (per_type[e.type]++ == 0) {
        order.push_back(e.type);
      }
    }
  };
  count(deck);
  for (const PartBlock& block : deck.part_blocks) count(block);
  for (uint32_t type : order)
    census.unsupported.emplace_back(deck.element_types[type], per_type[type]);
  return census;
}

// Node id -> vertex index: a direct table for the usual dense numbering, a
// binary search over the ascending ids otherwise.
class NodeIndex {
 public:
  static constexpr uint32_t kMissing = UINT32_MAX;

  explicit NodeIndex(const std::vector<AbaqusNode>& nodes) : nodes_(nodes) {
    if (nodes.empty()) return;
    const uint64_t max_id = nodes.back().id;
    if (max_id <= 4 * uint64_t{nodes.size()} + 1024) {
      table_.assign(max_id + 1, kMissing);
      for (std::size_t i = 0; i < nodes.size(); ++i) table_[nodes[i].id] = static_cast<uint32_t>(i);
      dense_ = true;
    }
  }

  uint32_t find(uint32_t id) const {
    if (dense_) return id < table_.size() ? table_[id] : kMissing;
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), id,
                               [](const AbaqusNode& n, uint32_t v) { return n.id < v; });
    if (it == nodes_.end() || it->id != id) return kMissing;
    return static_cast<uint32_t>(it - nodes_.begin());
  }

 private:
  const std::vector<AbaqusNode>& nodes_;
  std::vector<uint32_t> table_;
  bool dense_ = false;
};

// Corner positions (0-based) of the quadrilateral faces of a hexahedron and
// of the triangles of a tetrahedron, face k at row k - 1.
constexpr uint8_t kHexFaces[6][4] = {
    {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0},
};
constexpr uint8_t kTetFaces[4][3] = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};

// The face groups, in order of first use. Every group name comes from a
// small fixed set, so each has a slot.
class FaceGroups {
 public:
  static constexpr std::size_t kHexSlot = 0, kTetSlot = 6, kShellSlot = 10;

  uint32_t index_of(std::size_t slot) {
    if (slots_[slot] == kUnused) {
      slots_[slot] = static_cast<uint32_t>(names_.size());
      names_.push_back(name_of(slot));
    }
    return slots_[slot];
  }
  std::vector<std::string> take_names() { return std::move(names_); }

 private:
  static constexpr uint32_t kUnused = UINT32_MAX;

  static std::string name_of(std::size_t slot) {
    if (slot < kTetSlot) return "C3D8R_S" + std::to_string(slot - kHexSlot + 1);
    if (slot < kShellSlot) return "C3D4_S" + std::to_string(slot - kTetSlot + 1);
    return "S3";
  }

  std::array<uint32_t, 11> slots_ = [] {
    std::array<uint32_t, 11> s{};
    s.fill(kUnused);
    return s;
  }();
  std::vector<std::string> names_;
};

std::size_t triangles_of(FaceRule rule) {
  switch (rule) {
    case FaceRule::hexahedron:
      return 12;
    case FaceRule::tetrahedron:
      return 4;
    case FaceRule::shell:
      return 1;
    case FaceRule::none:
      break;
  }
  return 0;
}

// Vertex indices are 32-bit, with one value kept for "no such node".
const std::vector<AbaqusNode>& checked_nodes(const DeckMesh& mesh) {
  if (mesh.nodes.size() >= NodeIndex::kMissing) {
    throw AbaqusError::unsupported("more than " + std::to_string(NodeIndex::kMissing - 1) +
                                   " nodes");
  }
  return mesh.nodes;
}

// The mesh of one id space.
class MeshBuilder {
 public:
  MeshBuilder(const DeckMesh& deck, const std::vector<ElementType>& rules)
      : deck_(deck), rules_(rules), index_(checked_nodes(deck)) {}

  Mesh build() {
    Mesh mesh;
    mesh.vertices.reserve(deck_.nodes.size());
    for (const auto& n : deck_.nodes) mesh.vertices.push_back(n.xyz);
    std::size_t total = 0;
    for (const auto& e : deck_.elements) {
      if (resolve(e)) {
        total += triangles_of(rules_[e.type].faces);
      } else if (rules_[e.type].faces != FaceRule::none) {
        count_faceless(e);
      }
    }
    faces_.reserve(total);
    groups_.reserve(total);
    for (const auto& e : deck_.elements) {
      if (resolve(e)) add_faces(rules_[e.type].faces);
    }
    mesh.faces = std::move(faces_);
    if (!mesh.faces.empty()) {
      mesh.face_groups = std::move(groups_);
      mesh.group_names = groups_names_.take_names();
    }
    return mesh;
  }

  const NodeIndex& index() const { return index_; }
  const FacelessElements& faceless() const { return faceless_; }

 private:
  void count_faceless(const AbaqusElement& e) {
    const ElementType& rule = rules_[e.type];
    ++faceless_.by_class[static_cast<std::size_t>(rule.counted_as)];
    if (e.node_count < rule.nodes) {
      ++faceless_.too_few_ids;
      return;
    }
    for (uint32_t id : deck_.nodes_of(e)) {
      if (index_.find(id) != NodeIndex::kMissing) continue;
      if (faceless_.undefined_node++ == 0) faceless_.first_undefined = id;
      return;
    }
  }

  // The vertices of a face-making element into corners_; false when it makes
  // no faces (a type without faces, too few ids, or any id undefined).
  bool resolve(const AbaqusElement& e) {
    const ElementType& rule = rules_[e.type];
    if (rule.faces == FaceRule::none || e.node_count < rule.nodes) return false;
    std::span<const uint32_t> ids = deck_.nodes_of(e);
    for (uint32_t id : ids) {
      if (index_.find(id) == NodeIndex::kMissing) return false;
    }
    for (std::size_t i = 0; i < corners_.size() && i < ids.size(); ++i)
      corners_[i] = index_.find(ids[i]);
    return true;
  }

  void add(uint32_t a, uint32_t b, uint32_t c, uint32_t group) {
    faces_.push_back({corners_[a], corners_[b], corners_[c]});
    groups_.push_back(group);
  }

  void add_faces(FaceRule rule) {
    if (rule == FaceRule::hexahedron) {
      for (std::size_t k = 0; k < 6; ++k) {
        const auto& q = kHexFaces[k];
        const uint32_t group = groups_names_.index_of(FaceGroups::kHexSlot + k);
        add(q[0], q[1], q[2], group);
        add(q[0], q[2], q[3], group);
      }
    } else if (rule == FaceRule::tetrahedron) {
      for (std::size_t k = 0; k < 4; ++k) {
        const auto& t = kTetFaces[k];
        add(t[0], t[1], t[2], groups_names_.index_of(FaceGroups::kTetSlot + k));
      }
    } else {
      add(0, 1, 2, groups_names_.index_of(FaceGroups::kShellSlot));
    }
  }

  const DeckMesh& deck_;
  const std::vector<ElementType>& rules_;
  NodeIndex index_;
  std::array<uint32_t, 8> corners_{};
  std::vector<std::array<uint32_t, 3>> faces_;
  std::vector<uint32_t> groups_;
  FaceGroups groups_names_;
  FacelessElements faceless_;
};

std::vector<PlannedPart> plan_parts(const AbaqusDeck& deck) {
  std::vector<PlannedPart> plan;
  if (!deck.sections.empty() && !deck.elements.empty()) {
    for (const auto& [set, material_name] : deck.sections) {
      PlannedPart part{"part_", {}};
      for (char c : set) part.name.push_back(qvo_core::text::ascii_lower(c));
      if (auto it = deck.materials.find(material_name); it != deck.materials.end()) {
        part.materials.push_back(it->second);
      }
      plan.push_back(std::move(part));
    }
  } else if (!deck.nodes.empty()) {
    PlannedPart part{"default", {}};
    for (const auto& [name, material] : deck.materials) part.materials.push_back(material);
    plan.push_back(std::move(part));
  }
  return plan;
}

// The budget's own refusal, for a charge; the copies are only weighed, and
// refused below with what they are made of.
[[noreturn]] void refuse_copies(uint64_t limit) {
  throw AbaqusError::parse("solid section copies exceed " + std::to_string(limit) + " bytes");
}

// Every section's part holds its own copy of the whole mesh and of the
// boundary conditions; refuse before making them when the copies would
// outgrow what the deck's size can justify.
void check_copy_budget(std::size_t parts, const Mesh& mesh, std::size_t conditions,
                       std::size_t text_size) {
  constexpr uint64_t kFloor = uint64_t{2} << 30;
  constexpr uint64_t kPartBytes = 1024;  // the part's own records, names and identifier
  constexpr uint64_t kConditionBytes = sizeof(BoundaryCondition) + 32;
  const qvo_core::ImportBudget budget(qvo_core::ImportBudget::scaled(text_size, 64, kFloor),
                                      refuse_copies);
  const uint64_t per_part = uint64_t{mesh.vertices.size()} * 12 + uint64_t{mesh.faces.size()} * 16 +
                            conditions * kConditionBytes + kPartBytes;
  if (budget.can_take(parts, per_part)) return;
  throw AbaqusError::parse(
      std::to_string(parts) + " solid sections each copying the whole mesh of " +
      std::to_string(mesh.vertices.size()) + " vertices and " + std::to_string(mesh.faces.size()) +
      " triangles with " + std::to_string(conditions) + " boundary conditions exceed " +
      std::to_string(budget.limit()) + " bytes");
}

// Moves every triangle touching a node of a boundary record into the group
// "BC_fixed"; true when any moved.
bool group_fixed_triangles(const AbaqusDeck& deck, const NodeIndex& index, Mesh& mesh) {
  std::vector<bool> fixed(mesh.vertices.size(), false);
  bool any_node = false;
  for (const auto& r : deck.boundaries) {
    if (uint32_t v = index.find(r.node_id); v != NodeIndex::kMissing) fixed[v] = any_node = true;
  }
  if (!any_node || mesh.faces.empty()) return false;
  const auto bc_group = static_cast<uint32_t>(mesh.group_names.size());
  bool moved = false;
  for (std::size_t t = 0; t < mesh.faces.size(); ++t) {
    const auto& f = mesh.faces[t];
    if (fixed[f[0]] || fixed[f[1]] || fixed[f[2]]) {
      (*mesh.face_groups)[t] = bc_group;
      moved = true;
    }
  }
  if (moved) mesh.group_names.push_back("BC_fixed");
  return moved;
}

std::vector<BoundaryCondition> boundary_conditions(const AbaqusDeck& deck, bool fixed_group,
                                                   const std::vector<std::string>& group_names) {
  std::vector<BoundaryCondition> out;
  if (fixed_group) {
    out.push_back({"BC_fixed", BcType::fixed_displacement, Quantity{0.0, Unit::mm}, std::nullopt});
  } else {
    for (const auto& r : deck.boundaries) {
      out.push_back({"node_" + std::to_string(r.node_id), BcType::fixed_displacement,
                     Quantity{r.value, Unit::mm}, std::nullopt});
    }
  }
  std::vector<std::string> upper_names;
  if (!deck.dloads.empty()) {
    for (const auto& g : group_names) upper_names.push_back(ascii_upper(g));
  }
  for (const auto& d : deck.dloads) {
    auto named = std::find_if(upper_names.begin(), upper_names.end(), [&](const std::string& g) {
      return g.find(d.label) != std::string::npos;
    });
    std::string group = named != upper_names.end()
                            ? group_names[static_cast<std::size_t>(named - upper_names.begin())]
                            : "elem_" + std::to_string(d.element_id) + "_face_" + d.label;
    out.push_back(
        {std::move(group), BcType::pressure, Quantity{d.magnitude, Unit::MPa}, std::nullopt});
  }
  return out;
}

// The distinct materials a block's sections name, as the table holds them.
std::vector<qvo_core::Material> section_materials(const AbaqusDeck& deck, const DeckMesh& block) {
  std::vector<qvo_core::Material> out;
  for (const auto& section : block.sections) {
    auto it = deck.materials.find(section.second);
    if (it == deck.materials.end()) continue;
    const qvo_core::Material& material = it->second;
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const auto& m) { return m.name == material.name; });
    if (!seen) out.push_back(material);
  }
  return out;
}

// Abaqus moves an instance by its translation first, then turns it about the
// axis through its two points: p' = R (p + t - a) + a.
qvo_geom::Transform placement(const PartInstance& instance, bool& rotation_ignored) {
  const std::array<double, 3> axis = {instance.axis_to[0] - instance.axis_from[0],
                                      instance.axis_to[1] - instance.axis_from[1],
                                      instance.axis_to[2] - instance.axis_from[2]};
  const bool turns = instance.angle != 0.0;
  rotation_ignored = turns && axis == std::array<double, 3>{};
  qvo_geom::Transform out = qvo_geom::Transform::identity();
  if (!turns || rotation_ignored) {
    for (int i = 0; i < 3; ++i) out.m[i][3] = instance.translation[i];
    return out;
  }
  const Matrix3 r = rotation_about(axis, instance.angle);
  for (int i = 0; i < 3; ++i) {
    double moved = instance.axis_from[i];
    for (int k = 0; k < 3; ++k) {
      out.m[i][k] = r[i][k];
      moved += r[i][k] * (instance.translation[k] - instance.axis_from[k]);
    }
    out.m[i][3] = moved;
  }
  return out;
}

// The block an instance places: the mesh written inside it, else its part's;
// the count of blocks when there is neither.
std::size_t placed_block(const AbaqusDeck& deck, const PartInstance& instance) {
  const std::size_t own = instance.own_block;
  if (own != PartInstance::kNoBlock && !deck.part_blocks[own].nodes.empty()) return own;
  const auto named = std::find_if(
      deck.part_blocks.begin(), deck.part_blocks.end(),
      [&](const PartBlock& b) { return !b.of_instance && ascii_upper(b.name) == instance.part; });
  return static_cast<std::size_t>(named - deck.part_blocks.begin());
}

// Each part block with nodes becomes a part of its own, with its own ids:
// Abaqus/CAE numbers every part's nodes from 1.
void map_blocks(const AbaqusDeck& deck, const std::vector<ElementType>& rules, MappedDeck& mapped) {
  // One more slot, for instances that place no block.
  std::vector<std::size_t> block_of(deck.part_blocks.size() + 1, SIZE_MAX);
  for (std::size_t b = 0; b < deck.part_blocks.size(); ++b) {
    const PartBlock& block = deck.part_blocks[b];
    if (block.nodes.empty()) continue;
    MeshBuilder builder(block, rules);
    block_of[b] = mapped.blocks.size();
    mapped.blocks.push_back({block.name, builder.build(), section_materials(deck, block)});
    ImportCounts& counts = mapped.counts;
    counts.faceless.add(builder.faceless());
    counts.nodes += block.nodes.size();
    counts.repeated_node_ids += block.repeated_node_ids;
    counts.triangles += mapped.blocks.back().mesh.faces.size();
  }
  InstanceCounts& counts = mapped.counts.instances;
  for (const PartInstance& instance : deck.instances) {
    const std::size_t block = block_of[placed_block(deck, instance)];
    if (block == SIZE_MAX) {
      if (counts.unplaced++ == 0) counts.first_unplaced = instance.name;
      continue;
    }
    bool rotation_ignored = false;
    mapped.instances.push_back({instance.name, block, placement(instance, rotation_ignored)});
    ++counts.placed;
    counts.rotations_ignored += rotation_ignored ? 1 : 0;
  }
  mapped.counts.block_parts = mapped.blocks.size();
}

// The deck's materials that no part carries: those no solid section of a
// part names, when the parts are made by their sections.
uint64_t unassigned_materials(const AbaqusDeck& deck, const MappedDeck& mapped) {
  if (mapped.parts.empty() && mapped.blocks.empty()) return 0;
  std::set<std::string_view> carried;
  for (const PlannedPart& part : mapped.parts) {
    for (const auto& material : part.materials) carried.insert(material.name);
  }
  for (const BlockPart& block : mapped.blocks) {
    for (const auto& material : block.materials) carried.insert(material.name);
  }
  return deck.materials.size() - carried.size();
}

}  // namespace

void FacelessElements::add(const FacelessElements& more) {
  for (std::size_t i = 0; i < by_class.size(); ++i) by_class[i] += more.by_class[i];
  if (undefined_node == 0 && more.undefined_node != 0) first_undefined = more.first_undefined;
  too_few_ids += more.too_few_ids;
  undefined_node += more.undefined_node;
}

MappedDeck map_deck(AbaqusDeck deck, std::size_t text_size) {
  std::vector<ElementType> rules;
  rules.reserve(deck.element_types.size());
  for (const auto& type : deck.element_types) rules.push_back(element_type(type));

  MappedDeck mapped;
  ImportCounts& counts = mapped.counts;
  counts.census = take_census(deck, rules);
  MeshBuilder builder(deck, rules);
  mapped.mesh = builder.build();
  counts.faceless = builder.faceless();
  counts.nodes = deck.nodes.size();
  counts.repeated_node_ids = deck.repeated_node_ids;
  counts.triangles = mapped.mesh.faces.size();
  mapped.parts = plan_parts(deck);
  const bool fixed_group = group_fixed_triangles(deck, builder.index(), mapped.mesh);
  mapped.conditions = boundary_conditions(deck, fixed_group, mapped.mesh.group_names);
  check_copy_budget(mapped.parts.size(), mapped.mesh, mapped.conditions.size(), text_size);
  counts.parts = mapped.parts.size();
  counts.distributed_loads = deck.dloads.size();
  map_blocks(deck, rules, mapped);
  counts.unassigned_materials = unassigned_materials(deck, mapped);
  counts.findings = std::move(deck.findings);
  return mapped;
}

}  // namespace qvo_abaqus
