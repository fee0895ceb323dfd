// The deck reader's plain content: nodes, elements, materials, solid
// sections and the loads of the last step, with what it met that a document
// cannot hold; it knows nothing of reports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "abaqus/abaqus.hpp"
#include "core/model.hpp"

namespace qvo_abaqus {

struct AbaqusNode {
  uint32_t id = 0;
  std::array<float, 3> xyz{};
  bool operator==(const AbaqusNode&) const = default;
};

// One element data line: its type (an index into AbaqusDeck::element_types)
// and its node ids, a run of AbaqusDeck::element_nodes.
struct AbaqusElement {
  uint32_t type = 0;
  uint32_t node_count = 0;
  std::size_t first_node = 0;
};

struct BoundaryRecord {
  uint32_t node_id = 0;
  uint32_t first_dof = 0;
  uint32_t last_dof = 0;
  double value = 0.0;
  bool operator==(const BoundaryRecord&) const = default;
};

struct CloadRecord {
  uint32_t node_id = 0;
  uint32_t dof = 0;
  double magnitude = 0.0;
  bool operator==(const CloadRecord&) const = default;
};

struct DloadRecord {
  uint32_t element_id = 0;
  std::string label;
  double magnitude = 0.0;
  bool operator==(const DloadRecord&) const = default;
};

// A keyword the reader passes over, with its keyword text; `in_step` when it
// stands inside a step.
struct UnknownKeyword {
  std::string text;
  bool in_step = false;
  bool operator==(const UnknownKeyword&) const = default;
};

// A PLASTIC property keyword of a material, which no material field holds.
struct PlasticBehavior {
  bool operator==(const PlasticBehavior&) const = default;
};

// An ELASTIC keyword of a type other than isotropic (its upper-case TYPE),
// whose constants no material field holds.
struct OtherElasticity {
  std::string type;
  bool operator==(const OtherElasticity&) const = default;
};

// What a step held when it closed.
struct StepSummary {
  std::string type;  // "static", "dynamic", or "" without a type keyword
  uint64_t boundary_records = 0;
  uint64_t pinned_dofs = 0;
  uint64_t point_loads = 0;
  // BOUNDARY lines naming a node set or a DOF outside 1-6: no record.
  uint64_t boundary_lines_dropped = 0;
  bool operator==(const StepSummary&) const = default;
};

// A material property keyword no material field holds (CONDUCTIVITY,
// EXPANSION, ...), with its keyword text and the material's name.
struct OtherProperty {
  std::string text;
  std::string material;
  bool operator==(const OtherProperty&) const = default;
};

// An ELASTIC or DENSITY given at several temperatures, of which the
// material holds the first row.
struct TemperatureTable {
  std::string property;
  std::string material;
  uint64_t rows = 0;
  bool operator==(const TemperatureTable&) const = default;
};

// A NODE or ELEMENT keyword whose data lines stand in another file (INPUT=),
// with its keyword text; that file is not read.
struct ExternalData {
  std::string text;
  bool operator==(const ExternalData&) const = default;
};

using DeckFinding = std::variant<UnknownKeyword, PlasticBehavior, OtherElasticity, OtherProperty,
                                 TemperatureTable, StepSummary, ExternalData>;

// Nodes, elements and solid sections of one id space: the model outside any
// *Part block, or one such block (each numbers its nodes and elements anew).
struct DeckMesh {
  // Ascending by id, one entry per id (the last definition of an id wins).
  std::vector<AbaqusNode> nodes;
  uint64_t repeated_node_ids = 0;       // ids defined more than once
  std::vector<AbaqusElement> elements;  // deck order
  std::vector<uint32_t> element_nodes;
  std::map<std::string, std::string> sections;  // element set -> material

  std::span<const uint32_t> nodes_of(const AbaqusElement& e) const {
    return {element_nodes.data() + e.first_node, e.node_count};
  }
};

// A *Part block, named as written, or the mesh written inside an *Instance
// (an independent instance), named after that instance.
struct PartBlock : DeckMesh {
  std::string name;
  bool of_instance = false;
};

// An *Instance: the part it places (upper-case name) and its data lines, a
// translation and a rotation by `angle` degrees about the axis from
// axis_from to axis_to, each 0 where not written.
struct PartInstance {
  std::string name;  // as written
  std::string part;
  std::array<double, 3> translation{};
  std::array<double, 3> axis_from{};
  std::array<double, 3> axis_to{};
  double angle = 0.0;
  // Into AbaqusDeck::part_blocks: the mesh written inside the instance, which
  // it places instead of its part's; kNoBlock when it holds none.
  static constexpr std::size_t kNoBlock = SIZE_MAX;
  std::size_t own_block = kNoBlock;
  bool operator==(const PartInstance&) const = default;
};

// The model outside *Part blocks is the deck's own DeckMesh.
struct AbaqusDeck : DeckMesh {
  // Upper-case element types ("" without TYPE), each once, for every block.
  std::vector<std::string> element_types;
  std::map<std::string, qvo_core::Material> materials;  // by upper-case name
  std::vector<PartBlock> part_blocks;                   // deck order
  std::vector<PartInstance> instances;                  // deck order
  // The records of the last step read.
  std::vector<BoundaryRecord> boundaries;
  std::vector<CloadRecord> cloads;
  std::vector<DloadRecord> dloads;
  std::vector<DeckFinding> findings;  // deck order

  const std::string& type_of(const AbaqusElement& e) const { return element_types[e.type]; }
};

// The deck text (valid UTF-8) read into an AbaqusDeck. Throws the Parse kind
// for an empty deck, bad node or element ids and bad coordinates.
AbaqusDeck read_deck(std::string_view text);

// The upper-cased value of the KEY=value parameter `key` of a keyword line;
// the empty value for a bare KEY; nothing when the key is not there.
std::optional<std::string> parse_parameter(std::string_view line, std::string_view key);

// The same value as written, for names shown to the user.
std::optional<std::string_view> parameter_as_written(std::string_view line, std::string_view key);

// The comma-separated fields of a data line, trimmed, empty ones dropped.
std::vector<std::string_view> tokenize(std::string_view line);

}  // namespace qvo_abaqus
