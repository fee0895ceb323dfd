#include "core/geom.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace qvo_geom {

Transform Transform::identity() {
  Transform t;
  for (int i = 0; i < 4; ++i) t.m[i][i] = 1.0;
  return t;
}

namespace {

// NaN anywhere (entry, other entry, tolerance, inf - inf) fails the
// comparison because `tolerance >= d` is false for it.
bool entries_within(const Transform& a, const Transform& b, double tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double d = std::fabs(a.m[r][c] - b.m[r][c]);
      if (!(tolerance >= d)) return false;
    }
  }
  return true;
}

constexpr double kMaxDouble = std::numeric_limits<double>::max();

// Running box over points; NaN coordinates are skipped, so an axis that is
// NaN everywhere keeps the start values (min above max).
struct BoxAccumulator {
  Point3 min{kMaxDouble, kMaxDouble, kMaxDouble};
  Point3 max{-kMaxDouble, -kMaxDouble, -kMaxDouble};

  void add(double v, int axis) {
    if (std::isnan(v)) return;
    if (!(min[axis] < v)) min[axis] = v;
    if (!(max[axis] > v)) max[axis] = v;
  }
};

template <class Points, class Get>
BoundingBox box_of(const Points& points, Get get) {
  if (points.empty()) return BoundingBox{};
  BoxAccumulator acc;
  for (const auto& p : points) {
    const auto& xyz = get(p);
    for (int axis = 0; axis < 3; ++axis) acc.add(static_cast<double>(xyz[axis]), axis);
  }
  return BoundingBox{acc.min, acc.max};
}

// Edge use counts keyed by (smaller index, larger index). Counts saturate at
// 3: the checks only tell 1, 2 and "3 or more" apart.
class EdgeCounts {
 public:
  explicit EdgeCounts(const Mesh& mesh) { counts_.reserve(mesh.faces.size() * 3 / 2 + 1); }

  // Returns the count after the update.
  uint8_t add(uint32_t a, uint32_t b) {
    const uint64_t key = a < b ? (uint64_t{a} << 32 | b) : (uint64_t{b} << 32 | a);
    uint8_t& n = counts_[key];
    if (n < 3) ++n;
    return n;
  }

  const std::unordered_map<uint64_t, uint8_t>& counts() const { return counts_; }

 private:
  std::unordered_map<uint64_t, uint8_t> counts_;
};

// Feeds every edge of every triangle; stops early when `on_edge` says so.
template <class OnEdge>
void for_each_edge(const Mesh& mesh, EdgeCounts& edges, OnEdge on_edge) {
  for (const auto& f : mesh.faces) {
    if (!on_edge(edges.add(f[0], f[1]))) return;
    if (!on_edge(edges.add(f[1], f[2]))) return;
    if (!on_edge(edges.add(f[2], f[0]))) return;
  }
}

}  // namespace

bool Transform::is_identity(double tolerance) const {
  return entries_within(*this, identity(), tolerance);
}

bool Transform::approx_eq(const Transform& other, double tolerance) const {
  return entries_within(*this, other, tolerance);
}

BoundingBox Mesh::bounding_box() const {
  return box_of(vertices,
                [](const std::array<float, 3>& v) -> const std::array<float, 3>& { return v; });
}

BoundingBox BRep::bounding_box() const {
  return box_of(vertices, [](const BrepVertex& v) -> const Point3& { return v.point; });
}

bool Mesh::is_manifold() const {
  EdgeCounts edges(*this);
  bool manifold = true;
  for_each_edge(*this, edges, [&](uint8_t n) { return manifold = n < 3; });
  return manifold;
}

uint64_t Mesh::boundary_edge_count() const {
  EdgeCounts edges(*this);
  for_each_edge(*this, edges, [](uint8_t) { return true; });
  uint64_t boundary = 0;
  for (const auto& [key, n] : edges.counts()) boundary += n == 1;
  return boundary;
}

bool Mesh::is_watertight() const {
  return !faces.empty() && boundary_edge_count() == 0;
}

const char* display_name(SurfaceType t) {
  switch (t) {
    case SurfaceType::Plane:
      return "Plane";
    case SurfaceType::Cylinder:
      return "Cylinder";
    case SurfaceType::Cone:
      return "Cone";
    case SurfaceType::Sphere:
      return "Sphere";
    case SurfaceType::Torus:
      return "Torus";
    case SurfaceType::Extrusion:
      return "Extrusion";
    case SurfaceType::Nurbs:
      return "Nurbs";
    case SurfaceType::Other:
      return "Other";
  }
  return "Other";
}

}  // namespace qvo_geom
