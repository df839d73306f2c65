// stock_column.cpp - a body of revolution over a vertical line. Along the line the axial height h
// of a point and its z are tied linearly (z - origin.z = (h - k) / axis.z, k the plan offset's
// part along the axis), so the line's points inside one profile piece are the h where the squared
// distance from the axis stays within the squared radius: a quadratic in h. The lowest and highest
// h over the pieces give the lowest and highest z.
#include "cycles/stock_column.h"

#include <algorithm>
#include <cmath>

#include "model/holder_path_check.h"

namespace {

// An axis this close to horizontal has no column span worth the name.
constexpr double kMinAxisZ = 1e-6;

}  // namespace

int stockColumnSpan(const StockProfileSeg* segs, int n, const Point3D& origin, const Point3D& axis,
                    double x, double y, double* low, double* high) {
  if (segs == nullptr || n <= 0 || !(axis.z > kMinAxisZ)) return 0;
  const double dx = x - origin.x;
  const double dy = y - origin.y;
  const double k = dx * axis.x + dy * axis.y;
  const double g = 1.0 / (axis.z * axis.z);
  double hLow = 0, hHigh = 0;
  bool found = false;
  for (int s = 0; s < n; ++s) {
    const StockProfileSeg& p = segs[s];
    if (!(p.h1 > p.h0)) continue;
    const double slope = (p.r1 - p.r0) / (p.h1 - p.h0);
    const double base = p.r0 - slope * p.h0;  // radius = slope h + base
    // |w|^2 - h^2 - radius^2 <= 0, with |w|^2 = dx^2 + dy^2 + g (h - k)^2.
    const double a = g - 1.0 - slope * slope;
    const double b = -2.0 * g * k - 2.0 * slope * base;
    const double c = dx * dx + dy * dy + g * k * k - base * base;
    double iv[4];
    const int m = holderQuadIntervals(a, b, c, iv);
    for (int j = 0; j < m; ++j) {
      double lo = iv[2 * j], hi = iv[2 * j + 1];
      if (holderClipInterval(&lo, &hi, p.h0, p.h1) == 0) continue;
      hLow = found ? std::min(hLow, lo) : lo;
      hHigh = found ? std::max(hHigh, hi) : hi;
      found = true;
    }
  }
  if (!found) return 0;
  *low = origin.z + (hLow - k) / axis.z;
  *high = origin.z + (hHigh - k) / axis.z;
  return 1;
}
