// Angles as decks write them, in degrees: the polar node systems and the
// rotation of a part instance. Quarter turns come out exact, so a node
// written at (1, 90, 0) in a cylindrical system lies at (0, 1, 0), not a
// rounding error off it.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace qvo_abaqus {

struct SinCos {
  double sin = 0.0;
  double cos = 1.0;
};

inline SinCos sin_cos_degrees(double degrees) {
  double turn = std::fmod(degrees, 360.0);
  if (turn < 0.0) turn += 360.0;
  if (turn == 0.0 || turn == 360.0) return {0.0, 1.0};
  if (turn == 90.0) return {1.0, 0.0};
  if (turn == 180.0) return {0.0, -1.0};
  if (turn == 270.0) return {-1.0, 0.0};
  const double radians = turn * (std::numbers::pi / 180.0);
  return {std::sin(radians), std::cos(radians)};
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The right-handed rotation by `degrees` about the direction `axis`; the
// identity for a zero axis, which names no direction.
inline Matrix3 rotation_about(const std::array<double, 3>& axis, double degrees) {
  Matrix3 r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const double length = std::hypot(axis[0], axis[1], axis[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return r;
  const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  const auto [s, c] = sin_cos_degrees(degrees);
  const double t = 1.0 - c;
  r = {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
        {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
        {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
  return r;
}

}  // namespace qvo_abaqus
