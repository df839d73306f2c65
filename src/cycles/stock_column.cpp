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

namespace {

// A reach r taken a relative hair wider, so that rounding never passes over a column it touches.
double grownReach(double r) { return r * (1.0 + kStockColumnSlack) + kStockColumnSlack; }

}  // namespace

StockPlanReach::StockPlanReach(const Point3D& p0, const Point3D& p1, double radius)
    : bx(p0.x), by(p0.y), dx(p1.x - p0.x), dy(p1.y - p0.y) {
  len2 = dx * dx + dy * dy;
  r = grownReach(radius);
  r2 = r * r;
}

bool StockPlanReach::row(double y, double* x0, double* x1) const {
  // The row's chord of the grown segment: its ends lie on the discs about the segment's ends or
  // on the two lines r beside it, and every point of those within the region counts.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  const auto take = [&](double x) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  };
  for (const double t : {0.0, 1.0}) {
    const double cy = by + t * dy;
    const double e = r * r - (y - cy) * (y - cy);
    if (e < 0) continue;
    const double w = std::sqrt(e);
    take(bx + t * dx - w);
    take(bx + t * dx + w);
  }
  if (len2 > 0 && dy != 0) {
    const double len = std::sqrt(len2);
    const double nx = -dy / len, ny = dx / len;
    for (const double side : {-1.0, 1.0}) {
      const double t = (y - by - side * r * ny) / dy;
      if (t >= 0.0 && t <= 1.0) take(bx + t * dx + side * r * nx);
    }
  }
  if (!(hi >= lo)) return false;
  const double hair = kStockColumnSlack * (1.0 + std::max(std::fabs(lo), std::fabs(hi)));
  *x0 = lo - hair;
  *x1 = hi + hair;
  return true;
}

int stockColumnPrepare(StockColumnBody* body, const StockProfileSeg* segs, int n,
                       const Point3D& origin, const Point3D& axis) {
  body->n = 0;
  body->ordered = true;
  if (segs == nullptr || n <= 0 || !(axis.z > kMinAxisZ)) return 0;
  body->origin = origin;
  body->axis = axis;
  body->g = 1.0 / (axis.z * axis.z);
  body->m = -2.0 * body->g;
  for (int s = 0; s < n; ++s) {
    const StockProfileSeg& p = segs[s];
    if (!(p.h1 > p.h0)) continue;
    if (body->n == kStockColumnPiecesMax) return 0;
    const double slope = (p.r1 - p.r0) / (p.h1 - p.h0);
    const double base = p.r0 - slope * p.h0;
    if (body->n > 0 && p.h0 < body->pieces[body->n - 1].h1) body->ordered = false;
    const Point3D low = vecAdd(origin, vecScale(p.h0, axis));
    const Point3D high = vecAdd(origin, vecScale(p.h1, axis));
    const double r = grownReach(std::max(p.r0, p.r1));
    const StockPlanBox box{std::min(low.x, high.x) - r, std::min(low.y, high.y) - r,
                           std::max(low.x, high.x) + r, std::max(low.y, high.y) + r};
    body->pieces[body->n++] = {p.h0,        p.h1, body->g - 1.0 - slope * slope, 2.0 * slope * base,
                               base * base, box};
  }
  // The common box of the pieces below the last.
  StockPlanBox& lower = body->lower;
  lower = StockPlanBox{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int s = 0; s + 1 < body->n; ++s) {
    const StockPlanBox& b = body->pieces[s].box;
    lower = StockPlanBox{std::min(lower.x0, b.x0), std::min(lower.y0, b.y0),
                         std::max(lower.x1, b.x1), std::max(lower.y1, b.y1)};
  }
  return 1;
}

namespace {
// Below this z of its axis the plane of the lowest cross-section is not used (it would stand
// steeper than the rounding of the column cuts can follow).
constexpr double kPlaneMinAxisZ = 1e-2;
// The plane is taken this much lower, relative to the lengths it is made of, for rounding.
constexpr double kPlaneSlack = 1e-9;
bool planeOn = true;
// Below this sine of its tilt the bound takes the body's lowest point everywhere (valid at any
// tilt), where the spread r / sin(tilt) would leave the leaning formula to rounding.
constexpr double kBoundUprightSin = 1e-4;
}  // namespace

StockLowBound::StockLowBound(const Point3D& origin, const Point3D& axis, double radius, double from,
                             double to)
    : o(origin), a(axis), r(radius), h0(from), h1(to) {
  sinTilt = std::sqrt(std::max(0.0, 1.0 - a.z * a.z));
  const bool upright = !(sinTilt > kBoundUprightSin);
  inv = upright ? 0.0 : 1.0 / (sinTilt * sinTilt);
  spread = upright ? 0.0 : r / sinTilt;
  lowest = o.z + std::min(h0 * a.z, h1 * a.z) - r * sinTilt;
  base = -HUGE_VAL;
  px = py = 0;
  if (planeOn && a.z > kPlaneMinAxisZ && std::isfinite(o.z) && std::isfinite(h0) &&
      std::isfinite(h1) && std::isfinite(r)) {
    // The plane's height over the body's plan reach (at most h1 sin(tilt) + r from o) comes to
    // within o.z +- (|h0| + |h1| + r) / a.z; the slack is taken of that.
    const double size = std::fabs(o.z) + (std::fabs(h0) + std::fabs(h1) + r) / a.z;
    base = o.z + h0 / a.z - kPlaneSlack * (1.0 + size);
    px = a.x / a.z;
    py = a.y / a.z;
  }
}

bool stockLowBoundSetPlane(bool on) {
  const bool before = planeOn;
  planeOn = on;
  return before;
}

double StockLowBound::overBox(double x0, double y0, double x1, double y1) const {
  const double axisLeast =
      std::min({overAxis(x0, y0), overAxis(x1, y0), overAxis(x0, y1), overAxis(x1, y1)});
  const double planeLeast =
      std::min({overPlane(x0, y0), overPlane(x1, y0), overPlane(x0, y1), overPlane(x1, y1)});
  return std::max(axisLeast, planeLeast);
}
