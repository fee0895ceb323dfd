#include "fmt/common.hpp"

#include "base/text.hpp"

namespace qvo_fmt {

std::vector<MeshPart> doc_meshes(const qvo_core::Document& doc) {
  std::vector<MeshPart> out;
  out.reserve(doc.parts.size());
  for (const auto& part : doc.parts) {
    const qvo_geom::Mesh* mesh = part.geometry.mesh();
    if (mesh == nullptr) {
      throw FmtError::unsupported("BRep geometry not supported for mesh format export");
    }
    out.push_back({&part, mesh});
  }
  return out;
}

void check_face_indices(const std::vector<MeshPart>& meshes) {
  for (const auto& [part, mesh] : meshes) {
    const std::size_t count = mesh->vertices.size();
    for (const auto& face : mesh->faces) {
      for (uint32_t index : face) {
        if (index >= count) {
          throw FmtError::unsupported("face index " + std::to_string(index) +
                                      " out of range for part '" +
                                      qvo_core::text::quote(part->name) + "' with " +
                                      std::to_string(count) + " vertices");
        }
      }
    }
  }
}

qvo_core::Document fresh_doc(std::vector<qvo_core::Part> parts, std::string_view tool_name) {
  std::string timestamp = qvo_core::text::utc_timestamp_now();
  qvo_core::Document doc = qvo_core::Document::create(std::move(parts));
  qvo_core::stamp_tool_of_origin(doc, tool_name, std::move(timestamp));
  return doc;
}

}  // namespace qvo_fmt
