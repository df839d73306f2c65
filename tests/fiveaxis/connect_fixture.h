// connect_fixture.h - tilted stretches for the tests of the fixed-axis segments and the connect
// macros: points along a plan curve with axes of a given azimuth and tilt per point.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/path_list.h"
#include "tilt_path_fixture.h"

namespace connectfix {

constexpr double kDeg = std::numbers::pi / 180.0;

// The unit axis of azimuth az and tilt t (radians).
inline Point3D axisOf(double az, double t) {
  return Point3D{std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
}

// Point i at (step i, 0, z) with axis axisOf(az[i], tilt[i]), class 0, parameters by length.
inline tiltfix::PathPtr stretchOf(const std::vector<double>& az, const std::vector<double>& tilt,
                                  double step = 1.0, double z = 0.0) {
  const int n = static_cast<int>(az.size());
  tiltfix::PathPtr p(pathListNew(n + 1, 1));
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    p->positions[i] = Point3D{step * i, 0.0, z};
    p->axes[i] = axisOf(az[k], tilt[k]);
    p->axisSet[i] = 1;
    p->codes[i] = kPathKindMade;
  }
  p->count = n;
  pathListParamByLength(p.get());
  return p;
}

// Plan angle between the azimuths of two axes, in [0, pi].
inline double azimuthGap(const Point3D& a, const Point3D& b) {
  const double c = (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

}  // namespace connectfix
