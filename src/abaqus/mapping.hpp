// A deck mapped to what the document is made of: one shared vertex list in
// ascending node id, the triangles of the element faces in named groups, the
// planned parts (one per solid section, or one default part) and their
// boundary conditions; and the counts its report is made of.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "abaqus/deck.hpp"
#include "abaqus/element_types.hpp"
#include "core/model.hpp"

namespace qvo_abaqus {

struct ElementCensus {
  std::array<uint64_t, 6> counts{};  // by ElementClass, unsupported excluded
  std::vector<std::pair<std::string, uint64_t>> unsupported;  // first appearance order
};

// Elements of a face-making type that made no faces: too few node ids, or a
// node id no NODE line defines.
struct FacelessElements {
  std::array<uint64_t, 6> by_class{};  // by ElementClass, unsupported excluded
  uint64_t too_few_ids = 0;
  uint64_t undefined_node = 0;
  uint32_t first_undefined = 0;  // the first such element's first undefined node
  uint64_t total() const { return too_few_ids + undefined_node; }
  void add(const FacelessElements& more);
};

// What became of the deck's *Instance lines.
struct InstanceCounts {
  uint64_t placed = 0;
  uint64_t unplaced = 0;           // naming no part block with nodes
  std::string first_unplaced;      // that instance's name
  uint64_t rotations_ignored = 0;  // placed, but turned about no axis (its two points equal)
};

// Everything the report is made of.
struct ImportCounts {
  std::vector<DeckFinding> findings;  // the deck's, in deck order
  uint64_t parts = 0;                 // of the model outside part blocks, which carry the loads
  uint64_t block_parts = 0;           // one per part block with nodes
  InstanceCounts instances;
  uint64_t distributed_loads = 0;  // of the last step
  // Materials of the deck that no part carries, counted when some part is
  // made (a deck without one has its mesh elsewhere, behind an INCLUDE).
  uint64_t unassigned_materials = 0;
  ElementCensus census;
  FacelessElements faceless;
  uint64_t nodes = 0;              // of every id space
  uint64_t repeated_node_ids = 0;  // of those, ids defined more than once in their space
  uint64_t triangles = 0;          // of every mesh, each counted once
};

struct PlannedPart {
  std::string name;
  std::vector<qvo_core::Material> materials;
};

// A part block's part: its own mesh and the materials its sections name.
struct BlockPart {
  std::string name;
  qvo_geom::Mesh mesh;
  std::vector<qvo_core::Material> materials;
};

struct PlacedInstance {
  std::string name;
  std::size_t block = 0;  // into MappedDeck::blocks
  qvo_geom::Transform transform;
};

struct MappedDeck {
  // The model outside part blocks: one mesh every one of its parts carries,
  // with the conditions of the last step.
  qvo_geom::Mesh mesh;
  std::vector<PlannedPart> parts;
  std::vector<qvo_core::BoundaryCondition> conditions;  // every part's
  std::vector<BlockPart> blocks;                        // deck order
  std::vector<PlacedInstance> instances;                // deck order
  ImportCounts counts;
};

// The deck mapped; `text_size` (the deck's size in bytes) sets the budget
// that the per-part mesh copies must keep within.
MappedDeck map_deck(AbaqusDeck deck, std::size_t text_size);

// The import's report: the deck's findings in deck order, then the units
// assumed and the parts, the loads, the element census, the nodes and the
// triangles.
qvo_core::FidelityReport import_report(const ImportCounts& counts);

}  // namespace qvo_abaqus
