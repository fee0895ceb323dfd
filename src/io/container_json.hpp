// The JSON section of .qvob versions 2 and 3: the document and the entries
// that put each mesh back into its part.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "json/json_writer.hpp"

namespace qvo_io {

struct V2MeshEntry {
  uint64_t part = 0;
  // Buffer indices in version 2; written 0 and not used in version 3.
  uint64_t vertices = 0;
  uint64_t faces = 0;
  std::optional<uint64_t> normals;
  std::optional<uint64_t> uvs;
  std::optional<uint64_t> face_groups;
  bool operator==(const V2MeshEntry&) const = default;
};

struct V2Json {
  qvo_core::Document document;
  std::vector<V2MeshEntry> meshes;
};

// Compact object: "part", "vertices", "faces", then the optional indices
// that are present.
void write_json(qvo_json::JsonWriter& w, const V2MeshEntry& entry);

// Reads the whole byte range as one V2Json value; throws IoError (kind Json).
V2Json read_v2_json(std::string_view bytes);

}  // namespace qvo_io
