// Abaqus input decks (.inp): the deck reader (logical lines, keywords, nodes,
// elements, materials, solid sections, the loads of the last step) and the
// mapping of a deck to triangle-mesh parts with face groups, materials and
// boundary conditions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/model.hpp"

namespace qvo_abaqus {

enum class AbaqusErrorKind { Io, Parse, Unsupported };

class AbaqusError : public qvo_core::KindError<AbaqusErrorKind> {
 public:
  // `io` takes the operating system's (or the UTF-8 check's) own text.
  static AbaqusError io(std::string_view os_text);
  static AbaqusError parse(std::string_view message);
  static AbaqusError unsupported(std::string_view message);

 private:
  using KindError::KindError;
};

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

struct AbaqusDeck {
  // Ascending by id, one entry per id (the last definition of an id wins).
  std::vector<AbaqusNode> nodes;
  // Upper-case element types ("" without TYPE), each once.
  std::vector<std::string> element_types;
  std::vector<AbaqusElement> elements;  // deck order
  std::vector<uint32_t> element_nodes;
  std::map<std::string, qvo_core::Material> materials;  // by upper-case name
  std::map<std::string, std::string> sections;          // element set -> material
  // The records of the last step read.
  std::vector<BoundaryRecord> boundaries;
  std::vector<CloadRecord> cloads;
  std::vector<DloadRecord> dloads;
  qvo_core::FidelityReport report;

  std::span<const uint32_t> nodes_of(const AbaqusElement& e) const {
    return {element_nodes.data() + e.first_node, e.node_count};
  }
  const std::string& type_of(const AbaqusElement& e) const { return element_types[e.type]; }
};

// The deck text (valid UTF-8) read into an AbaqusDeck. Throws the Parse kind
// for an empty deck, bad node or element ids and bad coordinates.
AbaqusDeck read_deck(std::string_view text);

// The upper-cased value of the KEY=value parameter `key` of a keyword line;
// the empty value for a bare KEY; nothing when the key is not there.
std::optional<std::string> parse_parameter(std::string_view line, std::string_view key);

// The comma-separated fields of a data line, trimmed, empty ones dropped.
std::vector<std::string_view> tokenize(std::string_view line);

using Imported = std::pair<qvo_core::Document, qvo_core::FidelityReport>;

// The deck text mapped to a document and the import's report.
Imported parse_abaqus(std::string_view text);

// The same from bytes that may not be UTF-8 (the Io kind when they are not).
Imported import_abaqus_bytes(std::string_view bytes);

// The file at `path` imported; read failures are the Io kind.
Imported import_abaqus(const std::string& path);

// The deck mapped to parts; `text_size` (the deck's size in bytes) sets the
// budget that the per-section mesh copies must keep within.
Imported map_deck(AbaqusDeck deck, std::size_t text_size);

// "YYYY-MM-DDTHH:MM:SSZ" for the current UTC time.
std::string iso_timestamp_now();

}  // namespace qvo_abaqus
