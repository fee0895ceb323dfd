// What every mesh exporter does alike, whatever its format: placing a part's
// float32 vertices in double precision, leaving out the vertices that have a
// coordinate that is not finite (with the triangles that use them),
// narrowing placed coordinates to float32 for a format that stores float32,
// and the report entries for these and for the parts' semantics, which no
// mesh format holds.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model.hpp"

namespace qvo_core {

using Vec3f = std::array<float, 3>;
using Vec3d = std::array<double, 3>;
using Face = std::array<uint32_t, 3>;

// An instance's transform acting on a mesh, in double precision: points by
// its first three rows (a placement's last row is 0 0 0 1), normal
// directions by the cofactors of its linear part times the determinant's
// sign (the inverse transpose up to a positive factor, defined for a
// flattening placement too), the winding reversed where it mirrors. The
// identity leaves every value as it is, the sign of a zero included.
class Placement {
 public:
  explicit Placement(const Transform& transform);

  bool is_identity() const { return identity_; }
  Vec3d point(const Vec3f& p) const {
    if (identity_) return {p[0], p[1], p[2]};
    return t_.place(p);
  }
  // The normal turned with the placement and kept at its own length.
  Vec3f normal_kept_length(const Vec3f& n) const;
  // The normal turned with the placement at unit length.
  Vec3f unit_normal(const Vec3f& n) const;
  bool mirrors() const { return det_ < 0; }
  // No direction is left for normals (a zero or non-finite determinant).
  bool flattens() const { return !(std::fabs(det_) > 0 && std::isfinite(det_)); }
  // Every finite point stays finite once placed: the entries of the first
  // three rows are finite and small enough that no sum overflows. A copy
  // under such a placement leaves out exactly its part's own vertices.
  bool keeps_finite() const { return keeps_finite_; }
  // The length of `extent` (a box's diagonal) under the linear part.
  double size_of(const Vec3d& extent) const;

 private:
  Vec3d normal_direction(const Vec3f& n) const;

  Transform t_;
  // Cofactors of the linear part times the determinant's sign; for a part
  // whose entries are far from 1 they are taken of the part scaled by a
  // power of two, so that they neither overflow nor vanish.
  std::array<Vec3d, 3> normal_map_;
  double det_;
  bool identity_;
  bool keeps_finite_;
};

// The vertices an export leaves out because a coordinate it would write is
// not finite (NaN or infinity), and the triangles that use one of them. The
// kept vertices are renumbered in order; a face index at or beyond the
// vertex count is no vertex of the mesh and is kept, shifted alike.
class LeftOut {
 public:
  // The vertices with a stored coordinate that is not finite.
  static LeftOut stored(const qvo_geom::Mesh& mesh);
  // Those with a coordinate that is not finite once placed.
  static LeftOut placed(const qvo_geom::Mesh& mesh, const Placement& placement);

  bool none() const { return vertices_ == 0; }
  uint64_t vertices() const { return vertices_; }
  uint64_t triangles() const { return triangles_; }
  bool keeps(uint32_t v) const {
    return index_.empty() || v >= index_.size() || index_[v] != kGone;
  }
  bool keeps(const Face& f) const {
    return index_.empty() || (keeps(f[0]) && keeps(f[1]) && keeps(f[2]));
  }
  uint32_t index(uint32_t v) const {
    if (index_.empty()) return v;
    return v < index_.size() ? index_[v] : static_cast<uint32_t>(v - vertices_);
  }
  // Every stored coordinate is finite and below 2^30 in magnitude, so that
  // float32 differences of two, their products and sums of three squares
  // of those stay finite (known of stored vertices only).
  bool small_coordinates() const { return small_; }

 private:
  static constexpr uint32_t kGone = UINT32_MAX;
  template <class IsGone>
  static LeftOut of(const qvo_geom::Mesh& mesh, IsGone is_gone);

  std::vector<uint32_t> index_;  // empty when no vertex is left out
  uint64_t vertices_ = 0;
  uint64_t triangles_ = 0;
  bool small_ = false;
};

// What narrowing placed coordinates to float32 did, over every copy.
struct NarrowingCounts {
  uint64_t moved = 0;   // vertices moved by more than the tolerance, or merged
  uint64_t beyond = 0;  // coordinates beyond float32's range, held at its largest value
  double largest_move = 0;
};

// Placed copies for a format that stores float32 (STL, a GLB copy with its
// placement applied). A coordinate beyond float32's range is held at the
// largest float32 of its sign and counted apart; otherwise narrowing is
// approximate for a vertex it moves by more than kTolerance of its copy's
// size (the placed diagonal of the part's box), or that it makes coincide
// with another corner of a triangle it did not coincide with.
class Float32Narrowing {
 public:
  static constexpr double kTolerance = 1e-4;

  // The copy of `mesh` under `placement` into `out`, one entry per vertex
  // (a left-out vertex gets zeros; no kept triangle uses it).
  void narrow(const qvo_geom::Mesh& mesh, const Placement& placement, const LeftOut& left_out,
              std::vector<Vec3f>& out);
  const NarrowingCounts& counts() const { return counts_; }

 private:
  void flag_merged_corners(const qvo_geom::Mesh& mesh, const Placement& placement,
                           const LeftOut& left_out, const std::vector<Vec3f>& out);

  NarrowingCounts counts_;
  std::vector<uint8_t> moved_;  // per vertex of the copy being narrowed
};

// The entries of what narrowing placed coordinates did; none when nothing
// moved.
void record_narrowing(FidelityReport& report, const NarrowingCounts& counts);

// The entries of the vertices and triangles left out for coordinates that
// are not finite; none when no vertex was.
void record_left_out(FidelityReport& report, uint64_t vertices, uint64_t triangles);

// The "materials" and "boundary_conditions" of `parts`, dropped, each with
// their number and the note "... not supported in {format}"; none for a
// kind the parts do not hold.
void record_semantics_left_out(FidelityReport& report, const std::vector<Part>& parts,
                               std::string_view format);

}  // namespace qvo_core
