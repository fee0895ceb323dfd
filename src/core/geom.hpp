// Geometry records of a part: placement, box, triangle mesh and boundary
// representation, with the few pure checks that callers need.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.hpp"

namespace qvo_geom {

using Point3 = std::array<double, 3>;

struct Transform {
  std::array<std::array<double, 4>, 4> m{};

  static Transform identity();
  bool is_identity(double tolerance) const;
  bool approx_eq(const Transform& other, double tolerance) const;
  // A float32 point moved by the first three rows, in double precision.
  std::array<double, 3> place(const std::array<float, 3>& p) const {
    std::array<double, 3> out;
    for (int r = 0; r < 3; ++r) {
      const auto& row = m[r];
      out[r] = ((row[0] * p[0] + row[1] * p[1]) + row[2] * p[2]) + row[3];
    }
    return out;
  }
  bool operator==(const Transform&) const = default;
};

// Whether a finite value rounds to infinity as float32.
inline bool beyond_float32(double v) {
  return std::isfinite(v) && std::isinf(qvo_core::text::nearest_f32(v));
}

// A value computed in double precision, stored as float32. A finite value
// beyond float32's range would round to infinity, which readers take for
// data: it is held at the largest float32 of its sign instead and counted in
// `beyond`, so that the caller can say so. Infinities and NaN stay as they are.
inline float to_float32(double v, uint64_t& beyond) {
  const float f = qvo_core::text::nearest_f32(v);
  if (std::isinf(f) && std::isfinite(v)) [[unlikely]] {
    ++beyond;
    return std::copysign(std::numeric_limits<float>::max(), f);
  }
  return f;
}

// A placed coordinate kept in double precision for a format that writes it
// as text: held at the largest float32 of its sign, and counted in
// `beyond`, where float32 readers would take it as infinity (to_float32).
inline double within_float32(double v, uint64_t& beyond) {
  if (!beyond_float32(v)) return v;
  ++beyond;
  return std::copysign(double{std::numeric_limits<float>::max()}, v);
}

struct BoundingBox {
  Point3 min{};
  Point3 max{};
  bool operator==(const BoundingBox&) const = default;
};

struct Mesh {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<uint32_t, 3>> faces;
  std::optional<std::vector<std::array<float, 3>>> normals;
  std::optional<std::vector<std::array<float, 2>>> uvs;
  std::optional<std::vector<uint32_t>> face_groups;
  std::vector<std::string> group_names;

  BoundingBox bounding_box() const;
  bool is_manifold() const;
  uint64_t boundary_edge_count() const;
  bool is_watertight() const;
  bool operator==(const Mesh&) const = default;
};

enum class CurveType { line, circle, ellipse, nurbs, other };
enum class SurfaceType { Plane, Cylinder, Cone, Sphere, Torus, Extrusion, Nurbs, Other };

// Display name of a surface kind ("Plane", "Cylinder", ...).
const char* display_name(SurfaceType t);

struct BrepVertex {
  std::string id;
  Point3 point{};
  bool operator==(const BrepVertex&) const = default;
};

struct BrepEdge {
  std::string id;
  CurveType curve = CurveType::line;
  std::array<std::string, 2> vertices;
  bool operator==(const BrepEdge&) const = default;
};

struct BrepFace {
  std::string id;
  SurfaceType surface = SurfaceType::Plane;
  std::vector<std::string> edges;
  bool operator==(const BrepFace&) const = default;
};

struct CurveParams {
  struct Line {
    Point3 point{}, direction{};
    bool operator==(const Line&) const = default;
  };
  struct Circle {
    Point3 center{}, axis{};
    double radius = 0.0;
    bool operator==(const Circle&) const = default;
  };
  struct Ellipse {
    Point3 center{}, axis{};
    double semi_major = 0.0, semi_minor = 0.0;
    bool operator==(const Ellipse&) const = default;
  };
  struct NurbsCurve {
    uint64_t degree = 0;
    std::vector<Point3> control_points;
    std::vector<double> knots;
    std::optional<std::vector<double>> weights;
    bool operator==(const NurbsCurve&) const = default;
  };

  // Explicit initializer: the nested records' member initializers are not
  // usable for the variant's own default constructor inside this class.
  std::variant<Line, Circle, Ellipse, NurbsCurve> value = Line{};
  bool operator==(const CurveParams&) const = default;
};

struct SurfaceParams {
  struct Plane {
    Point3 origin{}, normal{};
    bool operator==(const Plane&) const = default;
  };
  struct Cylinder {
    Point3 origin{}, axis{};
    double radius = 0.0;
    bool operator==(const Cylinder&) const = default;
  };
  struct Cone {
    Point3 origin{}, axis{};
    double radius = 0.0, half_angle = 0.0;
    bool operator==(const Cone&) const = default;
  };
  struct Sphere {
    Point3 center{};
    double radius = 0.0;
    bool operator==(const Sphere&) const = default;
  };
  struct Torus {
    Point3 center{}, axis{};
    double major_radius = 0.0, minor_radius = 0.0;
    bool operator==(const Torus&) const = default;
  };
  struct NurbsSurface {
    uint64_t degree_u = 0, degree_v = 0;
    std::vector<std::vector<Point3>> control_points;
    std::vector<double> knots_u, knots_v;
    std::optional<std::vector<std::vector<double>>> weights;
    bool operator==(const NurbsSurface&) const = default;
  };

  // Explicit initializer: the nested records' member initializers are not
  // usable for the variant's own default constructor inside this class.
  std::variant<Plane, Cylinder, Cone, Sphere, Torus, NurbsSurface> value = Plane{};
  bool operator==(const SurfaceParams&) const = default;
};

// std::string orders by unsigned bytes, so these maps iterate in the
// canonical key order whatever the insertion order.
struct BRep {
  std::vector<BrepVertex> vertices;
  std::vector<BrepEdge> edges;
  std::vector<BrepFace> faces;
  std::map<std::string, SurfaceParams> surface_params;
  std::map<std::string, CurveParams> curve_params;

  BoundingBox bounding_box() const;
  bool operator==(const BRep&) const = default;
};

}  // namespace qvo_geom
