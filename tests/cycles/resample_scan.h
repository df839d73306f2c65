// resample_scan.h - the full-cut classification by its definition, every sample against every
// earlier one: the oracle of the library's grid search (the flags must agree to the bit).
#pragma once

#include <cmath>
#include <vector>

#include "geometry/vec.h"

namespace qdtest {

// flags[i] for i >= 1: 1 unless an outline sample j < outline.size() - 1, or a sample j <= i - 3,
// lies closer than limit to sample i and not behind it, seen along the direction from the
// reference (the outline's second last sample, or sample i - 3) to sample i.
inline std::vector<int> fullCutByScan(const std::vector<Point3D>& s,
                                      const std::vector<Point3D>& outline, double limit) {
  auto ahead = [limit](const Point3D& p, const Point3D& q, const Point3D& ref) {
    const double vx = q.x - p.x, vy = q.y - p.y, vz = q.z - p.z;
    const double d = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(d < limit)) return false;
    const double rx = p.x - ref.x, ry = p.y - ref.y, rz = p.z - ref.z;
    const double r = std::sqrt(rx * rx + ry * ry + rz * rz);
    if (!(r > 0.0) || !(d > 0.0)) return true;  // no direction: component 0
    const double c = (vx * (rx / r) + vy * (ry / r) + vz * (rz / r)) / d;
    return c > -0.00001;
  };
  std::vector<int> flags(s.size(), 0);
  const int no = static_cast<int>(outline.size()) - 1;
  for (std::size_t i = 1; i < s.size(); ++i) {
    bool near = false;
    for (int j = 0; j < no && !near; ++j) near = ahead(s[i], outline[j], outline[no - 1]);
    const int n = static_cast<int>(i) - 2;
    for (int j = 0; j < n && !near; ++j) near = ahead(s[i], s[j], s[n - 1]);
    flags[i] = near ? 0 : 1;
  }
  return flags;
}

}  // namespace qdtest
