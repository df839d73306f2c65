// emit_stock_floor.cpp - the stock left by the feed moves sent so far, and the floor of the rapids
// over it.
#include "cycles/emit_stock_floor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kUprightTol = 1e-5;
// The cell is an eighth of the cutter radius, coarser when the box would need more cells.
constexpr double kCellPerRadius = 0.125;
constexpr double kMaxCells = 4.0e6;

struct StockMap {
  bool active = false;
  bool inUse = false;
  double top = 0;
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  double radius = 0, corner = 0, pointAboveTip = 0;
  std::vector<double> z;  // row-major, nx x ny cells
  bool lastValid = false;
  bool lastUpright = false;
  Point3D last{0, 0, 0};
};
StockMap sm;

bool upright(const Point3D& a) {
  return std::fabs(a.x) <= kUprightTol && std::fabs(a.y) <= kUprightTol && a.z > 0;
}

// Height of the cutter's lower surface above its tip at plan distance d from its axis (d <= R).
double profileAt(double d) {
  const double core = sm.radius - sm.corner;
  if (d <= core || sm.corner <= 0) return 0.0;
  const double e = std::min(d - core, sm.corner);
  return sm.corner - std::sqrt(std::max(0.0, sm.corner * sm.corner - e * e));
}

// The cell range [i0, i1] x [j0, j1] of the plan box, clipped to the map; false when empty.
bool cellRange(double xa, double ya, double xb, double yb, int* i0, int* i1, int* j0, int* j1) {
  const double fi0 = std::floor((xa - sm.x0) / sm.cell);
  const double fi1 = std::floor((xb - sm.x0) / sm.cell);
  const double fj0 = std::floor((ya - sm.y0) / sm.cell);
  const double fj1 = std::floor((yb - sm.y0) / sm.cell);
  if (!(fi1 >= 0 && fj1 >= 0 && fi0 < sm.nx && fj0 < sm.ny)) return false;
  *i0 = static_cast<int>(std::max(0.0, fi0));
  *j0 = static_cast<int>(std::max(0.0, fj0));
  *i1 = static_cast<int>(std::min(static_cast<double>(sm.nx - 1), fi1));
  *j1 = static_cast<int>(std::min(static_cast<double>(sm.ny - 1), fj1));
  return true;
}

// Lowers the cells whose centres the cutter swept from tip a to tip b passes over, as the
// cutter's lower surface reaches them. A cell's centre q is measured at the segment's point P(t)
// nearest in plan (for a plunge: its lowest end), so the height kept is one the swept cutter
// reaches or goes below. The rapids are judged at the same centres: a rapid that comes down
// where feeds have been sees what they left, sampled on the cells.
void lowerAlong(const Point3D& a, const Point3D& b) {
  const double r = sm.radius;
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  if (!cellRange(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
                 std::max(a.y, b.y) + r, &i0, &i1, &j0, &j1)) {
    return;
  }
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  for (int j = j0; j <= j1; ++j) {
    const double qy = sm.y0 + (j + 0.5) * sm.cell;
    for (int i = i0; i <= i1; ++i) {
      const double qx = sm.x0 + (i + 0.5) * sm.cell;
      double t = a.z <= b.z ? 0.0 : 1.0;
      if (len2 > 1e-18) t = std::clamp(((qx - a.x) * dx + (qy - a.y) * dy) / len2, 0.0, 1.0);
      const double px = a.x + t * dx;
      const double py = a.y + t * dy;
      const double d = std::hypot(qx - px, qy - py);
      if (d > r) continue;
      const double cut = a.z + t * (b.z - a.z) + profileAt(d);
      double& cellZ = sm.z[static_cast<std::size_t>(j) * sm.nx + i];
      if (cut < cellZ) cellZ = cut;
    }
  }
}

}  // namespace

int emitStockStart(double top, double x0, double y0, double x1, double y1, double radius,
                   double corner, double pointAboveTip) {
  emitStockResetState();
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(top) || !(x1 > x0) || !(y1 > y0) ||
      !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) {
    return 0;
  }
  double cell = kCellPerRadius * radius;
  while (std::ceil((x1 - x0) / cell) * std::ceil((y1 - y0) / cell) > kMaxCells) cell *= 1.5;
  const int nx = std::max(1, static_cast<int>(std::ceil((x1 - x0) / cell)));
  const int ny = std::max(1, static_cast<int>(std::ceil((y1 - y0) / cell)));
  try {
    sm.z.assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), top);
  } catch (...) {
    emitStockResetState();
    return 0;
  }
  sm.active = true;
  sm.top = top;
  sm.x0 = x0;
  sm.y0 = y0;
  sm.cell = cell;
  sm.nx = nx;
  sm.ny = ny;
  sm.radius = radius;
  sm.corner = std::clamp(corner, 0.0, radius);
  sm.pointAboveTip = pointAboveTip;
  return 1;
}

int emitStockActive() { return sm.active ? 1 : 0; }

void emitStockSetInUse(int on) { sm.inUse = on != 0; }

void emitStockNotePoint(const Point3D& point, int code, const Point3D& axis) {
  if (!sm.active || !sm.inUse) return;
  const bool up = upright(axis);
  if (code != 0 && sm.lastValid && sm.lastUpright && up) {
    const Point3D a{sm.last.x, sm.last.y, sm.last.z - sm.pointAboveTip};
    const Point3D b{point.x, point.y, point.z - sm.pointAboveTip};
    lowerAlong(a, b);
  }
  sm.last = point;
  sm.lastValid = true;
  sm.lastUpright = up;
}

double emitStockRapidFloor(double x, double y, double clearance) {
  if (!sm.active || !sm.inUse) return -std::numeric_limits<double>::infinity();
  const double reach = sm.radius;
  double high = -std::numeric_limits<double>::infinity();
  const double xa = x - reach, xb = x + reach, ya = y - reach, yb = y + reach;
  // A disc reaching past the map stands on stock at its top.
  if (xa < sm.x0 || ya < sm.y0 || xb > sm.x0 + sm.nx * sm.cell || yb > sm.y0 + sm.ny * sm.cell) {
    high = sm.top;
  }
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  if (cellRange(xa, ya, xb, yb, &i0, &i1, &j0, &j1)) {
    for (int j = j0; j <= j1; ++j) {
      const double qy = sm.y0 + (j + 0.5) * sm.cell;
      for (int i = i0; i <= i1; ++i) {
        const double qx = sm.x0 + (i + 0.5) * sm.cell;
        const double d = std::hypot(qx - x, qy - y);
        if (d > reach) continue;
        // The cutter's lower surface stands profile(d) above its tip over this centre.
        high = std::max(high, sm.z[static_cast<std::size_t>(j) * sm.nx + i] - profileAt(d));
      }
    }
  }
  if (high == -std::numeric_limits<double>::infinity()) high = sm.top;
  return high + clearance + sm.pointAboveTip;
}

void emitStockResetState() { sm = StockMap{}; }
