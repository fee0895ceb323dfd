// What the mesh-format readers and writers share: the error type, the
// collection of a document's meshes for export, the copies an assembly asks
// for and the vertices each copy leaves out, and the one-part document an
// importer returns.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mesh_export.hpp"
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

// One copy of a mesh part as an exporter writes it: placed by `instance`, or
// at the part's own coordinates when no instance places the part (nullptr).
struct MeshCopy {
  const qvo_core::Part* part;
  const qvo_geom::Mesh* mesh;
  const qvo_core::Instance* instance;
  std::size_t instance_index;  // in the assembly; unused without an instance
};

// What the exporters write, in order: the part of each instance, in instance
// order, then every part no instance places, in document order. Without
// instances, the parts as they stand.
struct MeshCopies {
  std::vector<MeshCopy> copies;
  uint64_t placed = 0;      // instances written in place
  uint64_t unresolved = 0;  // instances whose part_ref names no part
  uint64_t projective = 0;  // placed instances whose last row is not 0 0 0 1
};

MeshCopies mesh_copies(const qvo_core::Document& doc, const std::vector<MeshPart>& meshes);

// The "instances" entries of an export report; none without instances.
void record_instances(qvo_core::FidelityReport& report, const MeshCopies& copies);

// The vertices each copy leaves out for a coordinate that is not finite:
// found once per part, and once more for a copy only under a placement that
// could make a finite point infinite. References stay valid.
class LeftOutOfCopies {
 public:
  const qvo_core::LeftOut& of(const MeshCopy& copy);
  // Those of the part's own vertices, as they are stored.
  const qvo_core::LeftOut& of_part(const qvo_geom::Mesh& mesh);

 private:
  std::unordered_map<const qvo_geom::Mesh*, qvo_core::LeftOut> parts_;
  std::deque<qvo_core::LeftOut> copies_;
};

// A new document over `parts`, its tool of origin named `tool_name`, version
// "1.0.2" and stamped with the current UTC time.
qvo_core::Document fresh_doc(std::vector<qvo_core::Part> parts, std::string_view tool_name);

}  // namespace qvo_fmt
