/*
 * Turns the patches of a polyMesh boundary into one triangle mesh, fanning each face from its
 * first point. build_boundary_mesh first counts the fan triangles over every patch's clipped face
 * range and checks them against a budget scaled from the text size, then reserves and fills the
 * triangles and their per-triangle group numbers, with VertexMap copying each referenced point
 * once, on first use. find_short_patches uses the same clipping to report patches whose declared
 * range runs past the face list.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "base/import_budget.hpp"
#include "openfoam/case.hpp"

namespace qvo_openfoam {

namespace {

// Marks a point that has no vertex yet in VertexMap's table.
constexpr uint32_t kUnmapped = std::numeric_limits<uint32_t>::max();

struct FaceRange {
  std::size_t begin;
  std::size_t end;
};

// [start_face, start_face + n_faces) clipped to the faces that exist, the sum
// saturating, so an empty or far-off patch meshes nothing and a huge count
// costs only the faces there are.
FaceRange clipped_range(const Patch& patch, std::size_t face_count) {
  const uint64_t limit = face_count;
  // Saturates instead of wrapping: with start_face 2^64-10 and n_faces 20 the end becomes the
  // maximum, both ends then clip to face_count, and the range is empty.
  const uint64_t end = patch.n_faces > std::numeric_limits<uint64_t>::max() - patch.start_face
                           ? std::numeric_limits<uint64_t>::max()
                           : patch.start_face + patch.n_faces;
  return {static_cast<std::size_t>(std::min(patch.start_face, limit)),
          static_cast<std::size_t>(std::min(end, limit))};
}

uint64_t fan_triangle_count(const FaceList& faces, std::span<const Patch> patches) {
  uint64_t count = 0;
  for (const Patch& patch : patches) {
    const FaceRange range = clipped_range(patch, faces.size());
    for (std::size_t f = range.begin; f < range.end; ++f) {
      // offsets holds one more entry than there are faces, so this difference is the corner count;
      // a quad gives 2 triangles, a triangle 1, and a face under 3 corners none. This count must
      // match the fan loop in build_boundary_mesh, since the budget and the reserve rely on it.
      const uint64_t corners = faces.offsets[f + 1] - faces.offsets[f];
      if (corners >= 3) count += corners - 2;
    }
  }
  return count;
}

// Point indices to vertex indices in first-use order.
class VertexMap {
 public:
  VertexMap(std::span<const Point> points, std::vector<Point>& vertices)
      : points_(points), vertices_(vertices), vertex_of_(points.size(), kUnmapped) {}

  // `face` is used only to name the face in the error message.
  uint32_t vertex(std::size_t face, uint32_t point) {
    if (point >= points_.size()) {
      throw OpenfoamError::parse("face " + std::to_string(face) + " references point " +
                                 std::to_string(point) + " but only " +
                                 std::to_string(points_.size()) + " points exist");
    }
    // A reference into the table, so the first-use assignment below is stored for later calls.
    uint32_t& v = vertex_of_[point];
    if (v == kUnmapped) {
      v = static_cast<uint32_t>(vertices_.size());
      vertices_.push_back(points_[point]);
    }
    return v;
  }

 private:
  std::span<const Point> points_;
  std::vector<Point>& vertices_;
  std::vector<uint32_t> vertex_of_;
};

// Each triangle takes its three vertex indices and its face group.
void check_triangle_budget(uint64_t triangles, uint64_t text_bytes) {
  // 16 bytes per triangle: 12 for the three indices and 4 for its group number.
  constexpr uint64_t kTriangleBytes = sizeof(std::array<uint32_t, 3>) + sizeof(uint32_t);
  const uint64_t limit = qvo_core::ImportBudget::scaled(text_bytes, 64, uint64_t{256} << 20);
  if (triangles > limit / kTriangleBytes) {
    throw OpenfoamError::parse("the boundary's faces make " + std::to_string(triangles) +
                               " triangles, more than " + std::to_string(limit) + " bytes hold");
  }
}

}  // namespace

ShortPatches find_short_patches(std::span<const Patch> patches, uint64_t face_count) {
  ShortPatches out;
  for (const Patch& patch : patches) {
    const FaceRange range = clipped_range(patch, static_cast<std::size_t>(face_count));
    // With start_face 8, n_faces 5 and 10 faces, the range is [8, 10) and 3 faces are missing.
    const uint64_t missing = patch.n_faces - (range.end - range.begin);
    if (missing == 0) continue;
    // The post-increment counts every short patch but records the details of only the first.
    if (out.patches++ == 0) {
      out.first_name = patch.name;
      out.first_n_faces = patch.n_faces;
      out.first_missing = missing;
    }
  }
  return out;
}

qvo_geom::Mesh build_boundary_mesh(std::span<const Point> points, const FaceList& faces,
                                   std::span<const Patch> patches, uint64_t text_bytes) {
  qvo_geom::Mesh mesh;
  // No patches give an empty mesh with no group names, before any counting.
  if (patches.empty()) return mesh;
  const uint64_t triangles = fan_triangle_count(faces, patches);
  // The check comes before the reserves below, so an oversized count fails before anything is
  // allocated.
  check_triangle_budget(triangles, text_bytes);
  mesh.faces.reserve(triangles);
  std::vector<uint32_t> groups;
  groups.reserve(triangles);
  VertexMap map(points, mesh.vertices);
  // `g` is both the patch's position in group_names and the group number of its triangles.
  for (std::size_t g = 0; g < patches.size(); ++g) {
    mesh.group_names.push_back(patches[g].name);
    const FaceRange range = clipped_range(patches[g], faces.size());
    for (std::size_t f = range.begin; f < range.end; ++f) {
      const std::span<const uint32_t> face = faces[f];
      // Fan from the first corner: face (0 1 2 3) gives (0 1 2) and (0 2 3).
      for (std::size_t i = 0; i + 2 < face.size(); ++i) {
        // Repeated calls for face[0] return the same vertex; an out-of-range point throws here,
        // partway through the fill.
        const uint32_t a = map.vertex(f, face[0]);
        const uint32_t b = map.vertex(f, face[i + 1]);
        const uint32_t c = map.vertex(f, face[i + 2]);
        mesh.faces.push_back({a, b, c});
        groups.push_back(static_cast<uint32_t>(g));
      }
    }
  }
  // face_groups runs parallel to faces, one group number per triangle.
  mesh.face_groups = std::move(groups);
  return mesh;
}

}  // namespace qvo_openfoam
