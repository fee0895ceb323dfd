// What the mesh-format readers and writers share: the error type, the
// collection of a document's meshes for export and the one-part document an
// importer returns.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "fmt/fmt_error.hpp"

namespace qvo_fmt {

struct MeshPart {
  const qvo_core::Part* part;
  const qvo_geom::Mesh* mesh;
};

// The mesh parts of `doc` in document order, borrowed from it. Throws the
// Unsupported-kind FmtError at the first boundary-representation part.
std::vector<MeshPart> doc_meshes(const qvo_core::Document& doc);

// Unsupported-kind FmtError for the first face corner at or beyond its own
// part's vertex count, so exporters never index outside a mesh.
void check_face_indices(const std::vector<MeshPart>& meshes);

// A new document over `parts`, its tool of origin named `tool_name`, version
// "1.0.2" and stamped with the current UTC time.
qvo_core::Document fresh_doc(std::vector<qvo_core::Part> parts, std::string_view tool_name);

}  // namespace qvo_fmt
