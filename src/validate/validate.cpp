/*
 * Runs every check of one document into a Findings list and returns it: document-level checks
 * first, then instance references, then each part in order. A part's checks depend on its
 * geometry. A mesh is checked for index range, edge use and bounding box, and from cfd on also for
 * face groups; a B-rep is checked only for its box. Profile::at_least compares kinds by their
 * declared order, so a stricter profile adds checks or raises a warning to an error. Nothing in
 * the document is changed.
 */
#include "validate/validate.hpp"

#include <cmath>
#include <string_view>
#include <unordered_set>

#include "base/text.hpp"
#include "validate/lower_case.hpp"

namespace qvo_validate {

ValidateError ValidateError::unknown_profile(std::string_view lowered_name) {
  return ValidateError(ValidateErrorKind::UnknownProfile,
                       "unknown profile: ", qvo_core::text::quote(lowered_name));
}

Profile Profile::from_str(std::string_view name) {
  // Lower-casing first lets any case through, such as "CFD". Blanks are not trimmed, so " cfd"
  // throws, and the message carries the lowered name.
  const std::string lowered = unicode_lower(name);
  if (lowered == "mech") return {ProfileKind::mech};
  if (lowered == "cfd") return {ProfileKind::cfd};
  if (lowered == "fea") return {ProfileKind::fea};
  if (lowered == "strict") return {ProfileKind::strict};
  throw ValidateError::unknown_profile(lowered);
}

const char* severity_text(Severity s) {
  return s == Severity::error ? "error" : "warning";
}

namespace {

using qvo_core::Document;
using qvo_core::Part;
using qvo_geom::BoundingBox;
using qvo_geom::Mesh;

// An absolute tolerance, compared coordinate by coordinate, whatever the document's unit.
constexpr double kBoxTolerance = 1e-6;

// Findings of one document, in the order they are made.
class Findings {
 public:
  void add(std::string_view check, Severity severity, std::string message,
           std::optional<std::string> part = std::nullopt) {
    list_.push_back(Finding{std::string(check), severity, std::move(message), std::move(part)});
  }
  // Moves the list out, so it is taken once, at the end of validate.
  std::vector<Finding> take() { return std::move(list_); }

 private:
  std::vector<Finding> list_;
};

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

void check_document(const Document& doc, Findings& out) {
  if (doc.schema_version.empty()) {
    out.add("schema_version", Severity::error, "schema_version is missing");
  }
  // The hash is recomputed from the document and must equal the stored text exactly.
  const std::string computed = doc.compute_content_hash();
  if (computed != doc.provenance.content_hash) {
    out.add("stale_content_hash", Severity::error,
            "provenance.content_hash (" + doc.provenance.content_hash +
                ") does not match computed (" + computed + ")");
  }
}

void check_instances(const Document& doc, Findings& out) {
  // The set views the parts' own ids, so duplicate part ids collapse and any one of them satisfies
  // a reference.
  std::unordered_set<std::string_view> ids;
  ids.reserve(doc.parts.size());
  for (const Part& p : doc.parts) ids.insert(p.id);
  for (const auto& inst : doc.assembly.instances) {
    if (ids.contains(inst.part_ref)) continue;
    out.add(
        "dangling_instance_ref", Severity::error,
        "instance " + quoted(inst.name) + " references nonexistent part " + quoted(inst.part_ref),
        inst.part_ref);
  }
}

// A NaN on either side, or a difference of the tolerance or more, is stale.
bool boxes_match(const BoundingBox& stored, const BoundingBox& computed) {
  for (int axis = 0; axis < 3; ++axis) {
    // The test is written as not-less-than so that a NaN in either box fails it. A difference of
    // exactly 1e-6 also counts as stale.
    if (!(std::fabs(stored.min[axis] - computed.min[axis]) < kBoxTolerance)) return false;
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::fabs(stored.max[axis] - computed.max[axis]) < kBoxTolerance)) return false;
  }
  return true;
}

// Only a part that stores a box has its geometry's box computed.
template <class Geometry>
void check_box(const Part& part, const Geometry& geometry, Findings& out) {
  if (!part.bounding_box || boxes_match(*part.bounding_box, geometry.bounding_box())) return;
  out.add("stale_bounding_box", Severity::warning, "bounding_box does not match computed", part.id);
}

void check_indices(const Part& part, const Mesh& mesh, Findings& out) {
  const std::size_t n = mesh.vertices.size();
  // Each out-of-range index is its own finding, so a face with two bad indices gives two.
  for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
    for (uint32_t index : mesh.faces[face]) {
      if (index < n) continue;
      out.add("index_out_of_range", Severity::error,
              "face " + std::to_string(face) + " references vertex index " + std::to_string(index) +
                  " but only " + std::to_string(n) + " vertices exist",
              part.id);
    }
  }
}

void check_edges(const Part& part, const Mesh& mesh, Profile profile, Findings& out) {
  const EdgeUse use = edge_use(mesh);
  if (!use.manifold) out.add("non_manifold", Severity::error, "mesh is non-manifold", part.id);
  if (!use.watertight) {
    // An open mesh is an error from cfd on and a warning under mech.
    const Severity s = profile.at_least(ProfileKind::cfd) ? Severity::error : Severity::warning;
    out.add("not_watertight", s, "mesh is not watertight", part.id);
  }
}

void check_face_groups(const Part& part, const Mesh& mesh, Findings& out) {
  const std::unordered_set<std::string_view> groups(mesh.group_names.begin(),
                                                    mesh.group_names.end());
  for (const auto& bc : part.semantics.boundary_conditions) {
    if (groups.contains(bc.face_group)) continue;
    out.add("unknown_face_group", Severity::error,
            "boundary condition references unknown face_group " + quoted(bc.face_group), part.id);
  }
}

void check_mesh(const Part& part, const Mesh& mesh, Profile profile, Findings& out) {
  // The remaining mesh checks are skipped, so an empty mesh gives this one finding.
  if (mesh.vertices.empty() || mesh.faces.empty()) {
    out.add("empty_mesh", Severity::error, "mesh has no vertices or faces", part.id);
    return;
  }
  check_indices(part, mesh, out);
  check_edges(part, mesh, profile, out);
  check_box(part, mesh, out);
  // Face groups are checked only from cfd on, and a boundary condition must name one of the mesh's
  // groups exactly.
  if (profile.at_least(ProfileKind::cfd)) check_face_groups(part, mesh, out);
}

void check_semantics(const Part& part, Profile profile, Findings& out) {
  // Materials are required from fea on and tolerances only under strict; both give warnings.
  if (profile.at_least(ProfileKind::fea) && part.semantics.materials.empty()) {
    out.add("missing_material", Severity::warning, "part has no materials assigned", part.id);
  }
  if (profile.at_least(ProfileKind::strict) && !part.semantics.tolerances) {
    out.add("missing_tolerances", Severity::warning, "tolerances not specified", part.id);
  }
}

void check_part(const Part& part, Profile profile, Findings& out) {
  if (part.name.empty()) out.add("empty_name", Severity::error, "part has empty name", part.id);
  // A part holding neither a mesh nor a B-rep gets only the name and semantics checks.
  if (const Mesh* mesh = part.geometry.mesh()) {
    check_mesh(part, *mesh, profile, out);
  } else if (const auto* brep = part.geometry.brep()) {
    check_box(part, *brep, out);
  }
  check_semantics(part, profile, out);
}

}  // namespace

std::vector<Finding> validate(const Document& doc, Profile profile) {
  Findings out;
  check_document(doc, out);
  check_instances(doc, out);
  for (const Part& part : doc.parts) check_part(part, profile, out);
  return out.take();
}

}  // namespace qvo_validate
