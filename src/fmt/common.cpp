/*
 * Prepares a document for the mesh exporters. doc_meshes borrows each part's mesh,
 * check_face_indices rejects faces that point past their vertices, and mesh_copies turns the
 * assembly's instances into the ordered copies to write, counting placed, unresolved and
 * projective instances for record_instances. LeftOutOfCopies caches, per mesh and per risky
 * placement, which non-finite vertices a copy drops. Every returned pointer borrows from the
 * document, which must outlive it.
 */
#include "fmt/common.hpp"

#include <unordered_map>

#include "base/text.hpp"

namespace qvo_fmt {

std::vector<MeshPart> doc_meshes(const qvo_core::Document& doc) {
  std::vector<MeshPart> out;
  out.reserve(doc.parts.size());
  for (const auto& part : doc.parts) {
    // A part whose geometry is not a mesh gives nullptr; one such part fails the whole export,
    // since no partial list is returned.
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
        // Indices are unsigned, so one comparison catches every bad corner; index 3 in a part of 3
        // vertices is refused.
        if (index >= count) {
          throw FmtError::unsupported(
              "face index " + std::to_string(index) + " out of range for part '" +
              qvo_core::text::quote(part->name) + "' with " + std::to_string(count) + " vertices");
        }
      }
    }
  }
}

namespace {

bool is_affine(const qvo_geom::Transform& t) {
  // Only the bottom row is tested, and exactly, so a last row of 0 0 0 0.999 counts as projective.
  return t.m[3][0] == 0 && t.m[3][1] == 0 && t.m[3][2] == 0 && t.m[3][3] == 1;
}

}  // namespace

MeshCopies mesh_copies(const qvo_core::Document& doc, const std::vector<MeshPart>& meshes) {
  MeshCopies out;
  const auto& instances = doc.assembly.instances;
  if (instances.empty()) {
    // Without instances each part is written once at its own coordinates, and every counter stays
    // zero.
    for (const auto& m : meshes) out.copies.push_back({m.part, m.mesh, nullptr, 0});
    return out;
  }
  // A part_ref names the first part with that id.
  std::unordered_map<std::string_view, std::size_t> by_id;
  // try_emplace keeps the first index for a repeated id, so a later part sharing that id is never
  // marked placed and is appended among the unplaced parts.
  for (std::size_t i = 0; i < meshes.size(); ++i) by_id.try_emplace(meshes[i].part->id, i);
  std::vector<bool> placed(meshes.size(), false);
  for (std::size_t k = 0; k < instances.size(); ++k) {
    const auto it = by_id.find(instances[k].part_ref);
    if (it == by_id.end()) {
      ++out.unresolved;
      continue;
    }
    const MeshPart& m = meshes[it->second];
    // Two instances naming the same part give two copies of it, each carrying its own instance and
    // index.
    out.copies.push_back({m.part, m.mesh, &instances[k], k});
    placed[it->second] = true;
    ++out.placed;
    if (!is_affine(instances[k].transform)) ++out.projective;
  }
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    if (!placed[i]) out.copies.push_back({meshes[i].part, meshes[i].mesh, nullptr, 0});
  }
  return out;
}

void record_instances(qvo_core::FidelityReport& report, const MeshCopies& copies) {
  using qvo_core::EntityStatus;
  if (copies.placed > 0) {
    std::string note = std::to_string(copies.placed) + " instances written in place";
    if (copies.projective == 0) {
      report.record("instances", copies.placed, EntityStatus::lossless, std::move(note));
    } else {
      report.record("instances", copies.placed, EntityStatus::approximate,
                    note + "; " + std::to_string(copies.projective) +
                        " with a last row other than 0 0 0 1, written by their first three rows");
    }
  }
  if (copies.unresolved > 0) {
    report.record("instances", copies.unresolved, EntityStatus::dropped,
                  std::to_string(copies.unresolved) + " instances name no part of the document");
  }
}

const qvo_core::LeftOut& LeftOutOfCopies::of_part(const qvo_geom::Mesh& mesh) {
  auto it = parts_.find(&mesh);
  // Computed on the first request for each mesh address; references into an unordered_map survive
  // rehashing.
  if (it == parts_.end()) it = parts_.emplace(&mesh, qvo_core::LeftOut::stored(mesh)).first;
  return it->second;
}

const qvo_core::LeftOut& LeftOutOfCopies::of(const MeshCopy& copy) {
  if (copy.instance != nullptr) {
    const qvo_core::Placement placement(copy.instance->transform);
    // A placement that keeps finite points finite shares the part's cached result; otherwise each
    // copy gets its own result in the deque, where appending does not move earlier elements, so
    // returned references stay valid.
    if (!placement.keeps_finite()) {
      return copies_.emplace_back(qvo_core::LeftOut::placed(*copy.mesh, placement));
    }
  }
  return of_part(*copy.mesh);
}

qvo_core::Document fresh_doc(std::vector<qvo_core::Part> parts, std::string_view tool_name) {
  std::string timestamp = qvo_core::text::utc_timestamp_now();
  qvo_core::Document doc = qvo_core::Document::create(std::move(parts));
  qvo_core::stamp_tool_of_origin(doc, tool_name, std::move(timestamp));
  return doc;
}

}  // namespace qvo_fmt
