// Structured comparison of two documents, an old one A and a new one B:
// parts added and removed, matched parts whose mesh size, faces or surface
// types changed, moved instances, and changed semantic values by path.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "diff/json_value.hpp"

namespace qvo_diff {

struct ModifiedNode {
  std::string id;
  std::string change;  // "mesh" or "surface_type"
  std::string old_value;
  std::string new_value;
  bool operator==(const ModifiedNode&) const = default;
};

struct TopologyDelta {
  std::vector<std::string> added;    // "part:{id}", "face:{id}"
  std::vector<std::string> removed;  // the same forms
  std::vector<ModifiedNode> modified;
  bool operator==(const TopologyDelta&) const = default;
};

struct TransformDelta {
  std::string part;  // the instance's name
  std::string kind = "rigid_body";
  std::array<double, 3> translation{};
};

struct MetadataDelta {
  std::string path;
  JsonValue old_value;  // null when A has no value there
  JsonValue new_value;  // null when B has no value there
  bool operator==(const MetadataDelta&) const = default;
};

struct DiffReport {
  TopologyDelta topology;
  std::vector<TransformDelta> transforms;
  std::vector<MetadataDelta> metadata;

  bool empty() const {
    return topology.added.empty() && topology.removed.empty() && topology.modified.empty() &&
           transforms.empty() && metadata.empty();
  }
};

DiffReport diff(const qvo_core::Document& a, const qvo_core::Document& b);

// Appends what differs between a part of A and the part of B matched to it.
void compare_parts(const qvo_core::Part& a, const qvo_core::Part& b, DiffReport& report);

// Appends the changes from `x` (A's value) to `y` (B's value) under `path`.
void diff_json_values(std::string_view path, const JsonValue& x, const JsonValue& y,
                      DiffReport& report);

// A part's semantics as the document writer writes them, as a value.
JsonValue semantics_value(const qvo_core::Semantics& s);

}  // namespace qvo_diff
