#include "core/mesh_export.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace qvo_core {

using qvo_geom::Mesh;

namespace {

// Below this magnitude of every entry no sum of a placed point overflows:
// a float32 coordinate is below 2^128, and three products and the
// translation stay below 2^1020.
constexpr double kLargestFiniteEntry = 0x1p890;

bool entries_keep_finite(const Transform& t) {
  for (int r = 0; r < 3; ++r) {
    for (double v : t.m[r]) {
      if (!(std::fabs(v) <= kLargestFiniteEntry)) return false;
    }
  }
  return true;
}

// The power of two that brings the largest entry of the linear part near 1,
// when the entries are so far from it that cofactors (products of two)
// could overflow or vanish; 1 otherwise, so that ordinary placements are
// computed exactly as written.
double cofactor_scale(const Transform& t) {
  double largest = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(t.m[r][c]));
  }
  if (!std::isfinite(largest) || largest == 0) return 1.0;
  const int exponent = std::ilogb(largest);
  return exponent > 400 || exponent < -400 ? std::ldexp(1.0, -exponent) : 1.0;
}

bool non_finite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u;
}

// Whether any word of `vertices` has an exponent field at or above
// `exponent`: adding the field's distance below 2^31 carries into the top
// bit. One pass without branches, sixteen words at a time, so that the
// common case (no such word) costs little more than reading the vertices.
bool any_exponent_from(const std::vector<Vec3f>& vertices, uint32_t exponent) {
  using Words = uint32_t __attribute__((vector_size(16)));
  constexpr uint32_t kExponentField = 0x7f800000u;
  const uint32_t to_top = 0x80000000u - (exponent << 23);
  const auto* bytes = reinterpret_cast<const unsigned char*>(vertices.data());
  const std::size_t words = 3 * vertices.size();
  Words carried = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 16 <= words; i += 16) {
    Words a, b, c, d;
    std::memcpy(&a, bytes + 4 * i, 16);
    std::memcpy(&b, bytes + 4 * i + 16, 16);
    std::memcpy(&c, bytes + 4 * i + 32, 16);
    std::memcpy(&d, bytes + 4 * i + 48, 16);
    carried |= ((a & kExponentField) + to_top) | ((b & kExponentField) + to_top) |
               ((c & kExponentField) + to_top) | ((d & kExponentField) + to_top);
  }
  uint32_t any = carried[0] | carried[1] | carried[2] | carried[3];
  for (; i < words; ++i) {
    uint32_t u;
    std::memcpy(&u, bytes + 4 * i, 4);
    any |= (u & kExponentField) + to_top;
  }
  return (any & 0x80000000u) != 0;
}

// The biased exponents of 2^30 and of infinity and NaN.
constexpr uint32_t kExponentOf2To30 = 127 + 30;
constexpr uint32_t kExponentNotFinite = 255;

// Equal bits: a zero of either sign makes no merge of its own.
bool same_bits(const Vec3f& a, const Vec3f& b) {
  uint64_t a01, b01;
  uint32_t a2, b2;
  std::memcpy(&a01, a.data(), 8);
  std::memcpy(&b01, b.data(), 8);
  std::memcpy(&a2, a.data() + 2, 4);
  std::memcpy(&b2, b.data() + 2, 4);
  return a01 == b01 && a2 == b2;
}

bool is_finite(const Vec3d& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

Placement::Placement(const Transform& transform)
    : t_(transform),
      identity_(transform == Transform::identity()),
      keeps_finite_(entries_keep_finite(transform)) {
  const double s = cofactor_scale(t_);
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = t_.m[r][c] * s;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      normal_map_[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
    }
  }
  const auto& m = normal_map_;
  det_ = a[0][0] * m[0][0] + a[0][1] * m[0][1] + a[0][2] * m[0][2];
  if (det_ < 0) {
    for (auto& row : normal_map_) {
      for (double& v : row) v = -v;
    }
  }
}

Vec3d Placement::normal_direction(const Vec3f& n) const {
  Vec3d out;
  for (int r = 0; r < 3; ++r) {
    const auto& row = normal_map_[r];
    out[r] = (row[0] * n[0] + row[1] * n[1]) + row[2] * n[2];
  }
  return out;
}

namespace {

// `v` times `factor`, or divided by `length` and times `target` where the
// factor itself is not finite (a direction too short for its reciprocal).
Vec3f scaled(const Vec3d& v, double factor, double length, double target) {
  using text::nearest_f32;
  if (!std::isfinite(factor)) {
    return {nearest_f32(v[0] / length * target), nearest_f32(v[1] / length * target),
            nearest_f32(v[2] / length * target)};
  }
  return {nearest_f32(v[0] * factor), nearest_f32(v[1] * factor), nearest_f32(v[2] * factor)};
}

double length_of(const Vec3d& v) {
  return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
}

}  // namespace

Vec3f Placement::normal_kept_length(const Vec3f& n) const {
  if (identity_) return n;
  const Vec3d m = normal_direction(n);
  const double before =
      std::sqrt((double{n[0]} * n[0] + double{n[1]} * n[1]) + double{n[2]} * n[2]);
  const double after = length_of(m);
  if (!(after > 0 && std::isfinite(after))) {
    return {text::nearest_f32(m[0]), text::nearest_f32(m[1]), text::nearest_f32(m[2])};
  }
  return scaled(m, before / after, after, before);
}

Vec3f Placement::unit_normal(const Vec3f& n) const {
  const Vec3d v = normal_direction(n);
  // The signed cofactors already point the right way: the factor is 1/length.
  const double length = length_of(v);
  return scaled(v, 1.0 / length, length, 1.0);
}

double Placement::size_of(const Vec3d& extent) const {
  if (identity_) return length_of(extent);
  Vec3d v;
  for (int r = 0; r < 3; ++r) {
    const auto& row = t_.m[r];
    v[r] = (row[0] * extent[0] + row[1] * extent[1]) + row[2] * extent[2];
  }
  return length_of(v);
}

template <class IsGone>
LeftOut LeftOut::of(const Mesh& mesh, IsGone is_gone) {
  LeftOut out;
  const std::size_t n = mesh.vertices.size();
  out.index_.resize(n);
  uint32_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_gone(mesh.vertices[i])) {
      out.index_[i] = kGone;
      ++out.vertices_;
    } else {
      out.index_[i] = next++;
    }
  }
  if (out.vertices_ == 0) {
    out.index_ = {};
    return out;
  }
  for (const auto& f : mesh.faces) out.triangles_ += out.keeps(f) ? 0 : 1;
  return out;
}

LeftOut LeftOut::stored(const Mesh& mesh) {
  // Most meshes have no coordinate from 2^30 on, which settles both.
  if (!any_exponent_from(mesh.vertices, kExponentOf2To30)) {
    LeftOut none;
    none.small_ = true;
    return none;
  }
  if (!any_exponent_from(mesh.vertices, kExponentNotFinite)) return {};
  return of(mesh, [](const Vec3f& p) {
    return non_finite(p[0]) || non_finite(p[1]) || non_finite(p[2]);
  });
}

LeftOut LeftOut::placed(const Mesh& mesh, const Placement& placement) {
  if (placement.keeps_finite()) return stored(mesh);
  return of(mesh, [&](const Vec3f& p) { return !is_finite(placement.point(p)); });
}

void Float32Narrowing::narrow(const Mesh& mesh, const Placement& placement, const LeftOut& left_out,
                              std::vector<Vec3f>& out) {
  const auto& vertices = mesh.vertices;
  constexpr double kHuge = std::numeric_limits<double>::max();
  Vec3d low{kHuge, kHuge, kHuge}, high{-kHuge, -kHuge, -kHuge};
  for (uint32_t i = 0; i < vertices.size(); ++i) {
    if (!left_out.keeps(i)) continue;
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], double{vertices[i][axis]});
      high[axis] = std::max(high[axis], double{vertices[i][axis]});
    }
  }
  const double size =
      low[0] <= high[0] ? placement.size_of({high[0] - low[0], high[1] - low[1], high[2] - low[2]})
                        : 0;
  const double tolerance = kTolerance * size;
  const double tolerance_squared = tolerance * tolerance;
  out.resize(vertices.size());
  moved_.assign(vertices.size(), 0);
  const bool all = left_out.none();
  uint64_t beyond = 0;
  double largest = counts_.largest_move;
  for (uint32_t i = 0; i < vertices.size(); ++i) {
    if (!all && !left_out.keeps(i)) {
      out[i] = {0, 0, 0};
      continue;
    }
    const Vec3d p = placement.point(vertices[i]);
    Vec3f& f = out[i];
    double squared = 0;
    for (int axis = 0; axis < 3; ++axis) {
      f[axis] = text::nearest_f32(p[axis]);
      const double d = double{f[axis]} - p[axis];
      squared += d * d;
    }
    if (std::isinf(f[0]) || std::isinf(f[1]) || std::isinf(f[2])) [[unlikely]] {
      // Held at the largest float32, with an entry of its own: the move is
      // that of the other coordinates.
      squared = 0;
      for (int axis = 0; axis < 3; ++axis) {
        f[axis] = qvo_geom::to_float32(p[axis], beyond);
        const double d = double{f[axis]} - p[axis];
        if (!qvo_geom::beyond_float32(p[axis])) squared += d * d;
      }
    }
    if (squared > tolerance_squared) {
      moved_[i] = 1;
      largest = std::max(largest, std::sqrt(squared));
    }
  }
  counts_.beyond += beyond;
  counts_.largest_move = largest;
  flag_merged_corners(mesh, placement, left_out, out);
  for (uint8_t m : moved_) counts_.moved += m;
}

// Corners that differ once placed in double precision but coincide in
// float32 take a triangle's edge away: that is no rounding within the
// tolerance, however small the move.
void Float32Narrowing::flag_merged_corners(const Mesh& mesh, const Placement& placement,
                                           const LeftOut& left_out, const std::vector<Vec3f>& out) {
  const auto& v = mesh.vertices;
  const std::size_t n = v.size();
  const bool all = left_out.none();
  for (const auto& f : mesh.faces) {
    if ((!all && !left_out.keeps(f)) || f[0] >= n || f[1] >= n || f[2] >= n) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = f[k], b = f[(k + 1) % 3];
      if (!same_bits(out[a], out[b]) || (moved_[a] && moved_[b])) continue;
      if (placement.point(v[a]) != placement.point(v[b])) moved_[a] = moved_[b] = 1;
    }
  }
}

void record_narrowing(FidelityReport& report, const NarrowingCounts& counts) {
  record_beyond_float32(report, counts.beyond);
  if (counts.moved == 0) return;
  report.record("vertices", counts.moved, EntityStatus::approximate,
                std::to_string(counts.moved) +
                    " placed vertices moved by more than 1e-4 of their part's size, or merged with "
                    "another corner of a triangle, when narrowed to float32; largest move " +
                    text::shortest_plain(counts.largest_move));
}

void record_left_out(FidelityReport& report, uint64_t vertices, uint64_t triangles) {
  if (vertices == 0) return;
  report.record("vertices", vertices, EntityStatus::dropped,
                std::to_string(vertices) +
                    " vertices with a coordinate that is not finite (NaN or infinity) not written");
  if (triangles == 0) return;
  report.record(
      "triangles", triangles, EntityStatus::dropped,
      std::to_string(triangles) +
          " triangles that use a vertex with a coordinate that is not finite not written");
}

void record_semantics_left_out(FidelityReport& report, const std::vector<Part>& parts,
                               std::string_view format) {
  uint64_t materials = 0, conditions = 0;
  for (const Part& part : parts) {
    materials += part.semantics.materials.size();
    conditions += part.semantics.boundary_conditions.size();
  }
  const std::string where = " not supported in " + std::string(format);
  if (materials > 0)
    report.record("materials", materials, EntityStatus::dropped, "materials" + where);
  if (conditions > 0) {
    report.record("boundary_conditions", conditions, EntityStatus::dropped,
                  "boundary conditions" + where);
  }
}

}  // namespace qvo_core
