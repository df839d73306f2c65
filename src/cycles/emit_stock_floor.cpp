// emit_stock_floor.cpp - the stock left by the feed moves sent so far, and the floor of the rapids
// over it.
#include "cycles/emit_stock_floor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "cycles/stock_column.h"

namespace {

// A leaning axis flatter than this (its z) has no way up along it: no rise is asked of it.
constexpr double kLeaningMinAxisZ = 1e-3;
// The cell is an eighth of the cutter radius, coarser when the box would need more cells.
constexpr double kCellPerRadius = 0.125;
constexpr double kMaxCells = 4.0e6;
// A leaning move lowers the map at poses this many cells apart (tip travel, or the cutter's top
// swinging with the axis).
constexpr double kTiltedPoseCells = 1.0;
// Chords of a corner's quarter circle in the leaning cutter's profile (inside the arc).
constexpr int kCornerChords = 6;
// Most poses along one leaning move.
constexpr int kMaxTiltedPoses = 4096;
// A rapid's cutter that reaches no deeper than this into a cell's stock passes (the map's heights
// at a leaning cutter's own poses are its own surface, reproduced to rounding).
constexpr double kRapidTouch = 1e-6;

struct StockMap {
  bool active = false;
  bool inUse = false;
  bool riseOnly = false;     // the closing retract: points noted and rises made, nothing lowered
  bool everyColumn = false;  // test seam: a leaning pose cuts every column of its box
  double top = 0;
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  double radius = 0, corner = 0, pointAboveTip = 0;
  double cutLength = 0;   // the cutting length of a leaning cutter (0: the radius)
  std::vector<double> z;  // row-major, nx x ny cells
  // The highest cell of each block of kEmitStockBlock x kEmitStockBlock cells (row-major, nbx x
  // nby), recomputed when a lowered cell has marked it stale; a stale value still bounds the block
  // from above (cells are only ever lowered).
  int nbx = 0, nby = 0;
  std::vector<double> blockMax;
  std::vector<char> blockStale;
  bool lastValid = false;
  bool lastUpright = false;
  Point3D last{0, 0, 0};
  Point3D lastAxis{0, 0, 1};
};
StockMap sm;
// Bumped whenever what the map answers may change (a new map, a reset, in use or not, a cell
// lowered); kept over resets, so that a stamp taken before never matches after.
unsigned long long stamp = 1;

void markBlock(int i, int j) {
  ++stamp;
  sm.blockStale[static_cast<std::size_t>(j / kEmitStockBlock) * sm.nbx + i / kEmitStockBlock] = 1;
}

bool upright(const Point3D& a) { return vecIsUpright(a) && a.z > 0; }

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
      if (cut < cellZ) {
        cellZ = cut;
        markBlock(i, j);
      }
    }
  }
}

// The profile of the cutter that removes stock when it leans: the corner's quarter circle by chords
// inside it, then the cylinder up to the cutting length. Returns the count of pieces.
int cutterProfile(StockProfileSeg* segs) {
  const double r = sm.radius, c = sm.corner;
  const double length = std::max(sm.cutLength > 0 ? sm.cutLength : r, c);
  int n = 0;
  if (c > 0) {
    double h0 = 0, r0 = r - c;
    for (int k = 1; k <= kCornerChords; ++k) {
      const double phi = 0.5 * std::numbers::pi * k / kCornerChords;
      const double h1 = c - c * std::cos(phi);
      const double r1 = (r - c) + c * std::sin(phi);
      segs[n++] = StockProfileSeg{h0, r0, h1, r1};
      h0 = h1;
      r0 = r1;
    }
  }
  if (length > c) segs[n++] = StockProfileSeg{c, r, length, r};
  return n;
}

// The lowest point of the cutter standing on tip t along the unit axis a.
double cutterLowest(const Point3D& t, const Point3D& a) {
  const double sinTilt = std::sqrt(std::max(0.0, 1.0 - a.z * a.z));
  return t.z + sm.corner * a.z - (sm.radius - sm.corner) * sinTilt - sm.corner;
}

// Blocks of one block row whose skip flags a pose keeps; blocks past these are read cell by cell.
constexpr int kRowBlocksKept = 64;

// Lowers the columns the leaning cutter at one pose spans from their height down (tip t, axis a).
// Only the cells of each row within the cutter's plan reach are read; a block or a column whose
// stock lies below every point of the cutter over it keeps its height unread; the cutter's highest
// point over a column is sought only where its lowest lies below the stock there. The columns are
// independent: each is lowered as the cutter at this pose spans it.
void lowerPoseEveryColumn(const StockProfileSeg* segs, int n, const Point3D& t, const Point3D& a);

void lowerPose(const StockProfileSeg* segs, int n, const Point3D& t, const Point3D& a) {
  if (sm.everyColumn) {
    lowerPoseEveryColumn(segs, n, t, a);
    return;
  }
  StockColumnBody body;
  if (stockColumnPrepare(&body, segs, n, t, a) == 0) return;
  const double length = segs[n - 1].h1;
  const Point3D top{t.x + length * a.x, t.y + length * a.y, t.z + length * a.z};
  const double r = sm.radius;
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  if (!cellRange(std::min(t.x, top.x) - r, std::min(t.y, top.y) - r, std::max(t.x, top.x) + r,
                 std::max(t.y, top.y) + r, &i0, &i1, &j0, &j1)) {
    return;
  }
  const StockPlanReach reach(t, top, r);
  const StockLowBound bound(t, a, r, 0.0, length);
  // Below these nothing of the cutter reaches (with a hair for rounding).
  const auto under = [](double z) { return z - kStockColumnSlack * (1.0 + std::fabs(z)); };
  const double below = under(cutterLowest(t, a));
  const double span = kEmitStockBlock * sm.cell;
  const int bi0 = i0 / kEmitStockBlock;
  bool skip[kRowBlocksKept];
  for (int j = j0; j <= j1; ++j) {
    if (j == j0 || j % kEmitStockBlock == 0) {
      // The blocks of this block row that hold nothing the cutter reaches.
      const int bj = j / kEmitStockBlock;
      const double by0 = sm.y0 + bj * span;
      for (int bi = bi0; bi <= i1 / kEmitStockBlock && bi - bi0 < kRowBlocksKept; ++bi) {
        const double bx0 = sm.x0 + bi * span;
        const double high = sm.blockMax[static_cast<std::size_t>(bj) * sm.nbx + bi];
        skip[bi - bi0] =
            high < below || high < under(bound.overBox(bx0, by0, bx0 + span, by0 + span));
      }
    }
    const double qy = sm.y0 + (j + 0.5) * sm.cell;
    double xa = 0, xb = 0;
    if (!reach.row(qy, &xa, &xb)) continue;
    const int ia = std::max(i0, cellAtOrAfter(xa, sm.x0, sm.cell, sm.nx));
    const int ib = std::min(i1, cellAtOrBefore(xb, sm.x0, sm.cell, sm.nx));
    for (int i = ia; i <= ib; ++i) {
      const int k = i / kEmitStockBlock - bi0;
      if (k < kRowBlocksKept && skip[k]) {
        i = (i / kEmitStockBlock + 1) * kEmitStockBlock - 1;  // on past the block
        continue;
      }
      double& cellZ = sm.z[static_cast<std::size_t>(j) * sm.nx + i];
      if (cellZ < below) continue;  // air too
      const double qx = sm.x0 + (i + 0.5) * sm.cell;
      if (cellZ < under(bound.over(qx, qy))) continue;
      double low = 0, highest = 0;
      if (stockColumnLow(body, qx, qy, &low) == 0 || !(low < cellZ)) continue;
      if (stockColumnHigh(body, qx, qy, &highest) == 0 || !(highest >= cellZ)) continue;
      cellZ = low;
      markBlock(i, j);
    }
  }
}

// lowerPose's oracle: the column of every cell of the cutter's plan box cut through the whole
// profile, row by row.
void lowerPoseEveryColumn(const StockProfileSeg* segs, int n, const Point3D& t, const Point3D& a) {
  const double length = segs[n - 1].h1;
  const Point3D top{t.x + length * a.x, t.y + length * a.y, t.z + length * a.z};
  const double r = sm.radius;
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  if (!cellRange(std::min(t.x, top.x) - r, std::min(t.y, top.y) - r, std::max(t.x, top.x) + r,
                 std::max(t.y, top.y) + r, &i0, &i1, &j0, &j1)) {
    return;
  }
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      double low = 0, high = 0;
      if (stockColumnSpan(segs, n, t, a, sm.x0 + (i + 0.5) * sm.cell, sm.y0 + (j + 0.5) * sm.cell,
                          &low, &high) == 0) {
        continue;
      }
      double& cellZ = sm.z[static_cast<std::size_t>(j) * sm.nx + i];
      if (high >= cellZ && low < cellZ) {
        cellZ = low;
        markBlock(i, j);
      }
    }
  }
}

// The cutter's poses along a move, path points a to b, the axis turning evenly from aa to ab, a
// cell of travel (of the tip, or of the cutter's top turning) apart: visit(tip, axis) from pose
// `first` (0 the start) to the end, until it answers true. True when one did.
template <class Visit>
bool movePoses(const Point3D& a, const Point3D& aa, const Point3D& b, const Point3D& ab,
               double length, int first, Visit visit) {
  const double turn = vecAcosClamped(vecDot(aa, ab));
  const double travel = vecDistance(a, b) + turn * (length + sm.pointAboveTip);
  const int poses = std::clamp(static_cast<int>(std::ceil(travel / (kTiltedPoseCells * sm.cell))),
                               1, kMaxTiltedPoses);
  for (int k = first; k <= poses; ++k) {
    const double f = static_cast<double>(k) / poses;
    Point3D axis = vecAdd(vecScale(1.0 - f, aa), vecScale(f, ab));
    const double len = vecLength(axis);
    if (!(len > 1e-9)) continue;
    axis = vecScale(1.0 / len, axis);
    if (!(axis.z > 0)) continue;
    if (visit(vecSub(vecMix(a, b, f), vecScale(sm.pointAboveTip, axis)), axis)) return true;
  }
  return false;
}

// A feed move with a leaning axis at either end, path points a and b with axes aa and ab: the
// cutter at poses along it lowers the columns it spans.
void lowerTilted(const Point3D& a, const Point3D& aa, const Point3D& b, const Point3D& ab) {
  StockProfileSeg segs[kCornerChords + 1];
  const int n = cutterProfile(segs);
  if (n == 0) return;
  movePoses(a, aa, b, ab, segs[n - 1].h1, 0, [&](const Point3D& tip, const Point3D& axis) {
    lowerPose(segs, n, tip, axis);
    return false;
  });
}

// Whether the cutter, its path point running straight from a to b and its axis turning evenly
// from aa to ab, goes below the stock's height over a cell centre (the start pose left out: the
// cutter stands where it has just cut).
bool rapidMeetsStock(const Point3D& a, const Point3D& aa, const Point3D& b, const Point3D& ab) {
  StockProfileSeg segs[kCornerChords + 1];
  const int n = cutterProfile(segs);
  if (n == 0) return false;
  const double length = segs[n - 1].h1;
  return movePoses(a, aa, b, ab, length, 1, [&](const Point3D& tip, const Point3D& axis) {
    StockColumnBody body;
    if (stockColumnPrepare(&body, segs, n, tip, axis) == 0) return false;
    const double lowest = cutterLowest(tip, axis);
    const Point3D top{tip.x + length * axis.x, tip.y + length * axis.y, 0};
    const double r = sm.radius;
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;  // beyond the map there is air
    if (!cellRange(std::min(tip.x, top.x) - r, std::min(tip.y, top.y) - r,
                   std::max(tip.x, top.x) + r, std::max(tip.y, top.y) + r, &i0, &i1, &j0, &j1)) {
      return false;
    }
    const StockPlanReach reach(tip, top, r);
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) {
        const double height = sm.z[static_cast<std::size_t>(j) * sm.nx + i];
        if (height <= lowest) continue;
        const double qx = sm.x0 + (i + 0.5) * sm.cell, qy = sm.y0 + (j + 0.5) * sm.cell;
        double low = 0;
        if (!reach.beyond(qx, qy) && stockColumnLow(body, qx, qy, &low) != 0 &&
            low < height - kRapidTouch) {
          return true;
        }
      }
    }
    return false;
  });
}

}  // namespace

namespace {

bool usableBox(const EmitStockBox& b) {
  return b.x1 > b.x0 && b.y1 > b.y0 && std::isfinite(b.x1 - b.x0) && std::isfinite(b.y1 - b.y0);
}

// The cells of the map whose squares meet the box (touching at an edge is not meeting) take the
// stock's top.
void fillBox(const EmitStockBox& b) {
  const auto first = [](double t) { return std::max(0.0, std::floor(t)); };
  const auto last = [](double t, int n) {
    return std::min(static_cast<double>(n - 1), std::ceil(t) - 1);
  };
  const double i0 = first((b.x0 - sm.x0) / sm.cell), i1 = last((b.x1 - sm.x0) / sm.cell, sm.nx);
  const double j0 = first((b.y0 - sm.y0) / sm.cell), j1 = last((b.y1 - sm.y0) / sm.cell, sm.ny);
  for (int j = static_cast<int>(j0); j <= static_cast<int>(j1); ++j) {
    for (int i = static_cast<int>(i0); i <= static_cast<int>(i1); ++i) {
      sm.z[static_cast<std::size_t>(j) * sm.nx + i] = sm.top;
    }
  }
}

}  // namespace

int emitStockStartBoxes(double top, const EmitStockBox* boxes, int count, double radius,
                        double corner, double pointAboveTip) {
  emitStockResetState();
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(top) || boxes == nullptr) return 0;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  for (int k = 0; k < count; ++k) {
    if (!usableBox(boxes[k])) continue;
    x0 = std::min(x0, boxes[k].x0);
    y0 = std::min(y0, boxes[k].y0);
    x1 = std::max(x1, boxes[k].x1);
    y1 = std::max(y1, boxes[k].y1);
  }
  if (!usableBox(EmitStockBox{x0, y0, x1, y1})) return 0;
  double cell = kCellPerRadius * radius;
  while (std::ceil((x1 - x0) / cell) * std::ceil((y1 - y0) / cell) > kMaxCells) cell *= 1.5;
  const int nx = std::max(1, static_cast<int>(std::ceil((x1 - x0) / cell)));
  const int ny = std::max(1, static_cast<int>(std::ceil((y1 - y0) / cell)));
  try {
    sm.z.assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), kEmitStockAir);
    sm.nbx = (nx + kEmitStockBlock - 1) / kEmitStockBlock;
    sm.nby = (ny + kEmitStockBlock - 1) / kEmitStockBlock;
    sm.blockMax.assign(static_cast<std::size_t>(sm.nbx) * static_cast<std::size_t>(sm.nby),
                       kEmitStockAir);
    sm.blockStale.assign(sm.blockMax.size(), 0);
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
  for (int k = 0; k < count; ++k) {
    if (usableBox(boxes[k])) fillBox(boxes[k]);
  }
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      double& high =
          sm.blockMax[static_cast<std::size_t>(j / kEmitStockBlock) * sm.nbx + i / kEmitStockBlock];
      high = std::max(high, sm.z[static_cast<std::size_t>(j) * nx + i]);
    }
  }
  sm.radius = radius;
  sm.corner = std::clamp(corner, 0.0, radius);
  sm.pointAboveTip = pointAboveTip;
  return 1;
}

int emitStockActive() { return sm.active ? 1 : 0; }

void emitStockSetInUse(int on) {
  if (sm.inUse != (on != 0)) ++stamp;
  sm.inUse = on != 0;
}

unsigned long long emitStockStamp() { return stamp; }

void emitStockSetCutLength(double length) { sm.cutLength = length; }

void emitStockSetRiseOnly(int on) { sm.riseOnly = on != 0; }

void emitStockSetEveryColumn(int on) { sm.everyColumn = on != 0; }

void emitStockNotePoint(const Point3D& point, int code, const Point3D& axis) {
  if (!sm.active || (!sm.inUse && !sm.riseOnly)) return;
  const bool up = upright(axis);
  if (!sm.inUse) {
    sm.last = point;
    sm.lastAxis = axis;
    sm.lastValid = true;
    sm.lastUpright = up;
    return;
  }
  if (code != 0 && sm.lastValid && sm.lastUpright && up) {
    const Point3D a{sm.last.x, sm.last.y, sm.last.z - sm.pointAboveTip};
    const Point3D b{point.x, point.y, point.z - sm.pointAboveTip};
    lowerAlong(a, b);
  } else if (code != 0 && sm.lastValid) {
    lowerTilted(sm.last, sm.lastAxis, point, axis);
  }
  sm.last = point;
  sm.lastAxis = axis;
  sm.lastValid = true;
  sm.lastUpright = up;
}

namespace {

// The highest stock under the plan disc of radius reach about (x, y), each cell centre inside it
// lowered by lift(its distance from the centre): kEmitStockAir where no stock lies under it (beyond
// the map there is air). A disc too small to hold a centre takes the highest of the cells it meets.
template <typename Lift>
double discHighest(double x, double y, double reach, Lift lift) {
  const double xa = x - reach, xb = x + reach, ya = y - reach, yb = y + reach;
  double high = kEmitStockAir;
  bool any = false;
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  if (cellRange(xa, ya, xb, yb, &i0, &i1, &j0, &j1)) {
    for (int j = j0; j <= j1; ++j) {
      const double qy = sm.y0 + (j + 0.5) * sm.cell;
      for (int i = i0; i <= i1; ++i) {
        const double qx = sm.x0 + (i + 0.5) * sm.cell;
        const double d = std::hypot(qx - x, qy - y);
        if (d > reach) continue;
        any = true;
        high = std::max(high, sm.z[static_cast<std::size_t>(j) * sm.nx + i] - lift(d));
      }
    }
  }
  if (!any && cellRange(xa, ya, xb, yb, &i0, &i1, &j0, &j1)) {
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i)
        high = std::max(high, sm.z[static_cast<std::size_t>(j) * sm.nx + i]);
    }
  }
  return high;
}

}  // namespace

double emitStockRapidFloor(double x, double y, double clearance) {
  if (!sm.active || !sm.inUse) return -std::numeric_limits<double>::infinity();
  // The cutter's lower surface stands profile(d) above its tip over a centre d from its axis.
  const double high = discHighest(x, y, sm.radius, [](double d) { return profileAt(d); });
  return high + clearance + sm.pointAboveTip;
}

namespace {

// Rounds of the rise search before the stock's top stands for the stock under the cutter.
constexpr int kLeaningRaiseRounds = 16;

}  // namespace

double emitStockLeaningRapidRaise(const Point3D& point, const Point3D& axis, double clearance) {
  if (!sm.active || !sm.inUse || !(axis.z > kLeaningMinAxisZ)) return 0.0;
  const double sinTilt = std::sqrt(std::max(0.0, 1.0 - axis.z * axis.z));
  const double length = std::max(sm.cutLength > 0 ? sm.cutLength : sm.radius, sm.corner);
  // The cutting part lies over the disc about the tip's plan point grown by the axis's plan
  // reach (and half a cell's diagonal, the map being sampled at the centres), and nowhere below
  // its lowest point.
  const double reach = sm.radius + length * sinTilt + sm.cell * std::numbers::sqrt2 / 2;
  const Point3D tip = vecSub(point, vecScale(sm.pointAboveTip, axis));
  const double drop = tip.z - cutterLowest(tip, axis);
  double s = 0;
  for (int round = 0; round < kLeaningRaiseRounds; ++round) {
    const double high =
        discHighest(tip.x + s * axis.x, tip.y + s * axis.y, reach, [](double) { return 0.0; });
    const double need = (high + clearance + drop - tip.z) / axis.z;
    if (need <= s) return s;
    s = need;
  }
  // No stock stands above the top.
  return std::max(s, (sm.top + clearance + drop - tip.z) / axis.z);
}

int emitStockLeaningRise(const Point3D& to, const Point3D& toAxis, Point3D* via, Point3D* viaAxis) {
  if (!sm.active || (!sm.inUse && !sm.riseOnly) || !sm.lastValid || sm.lastUpright ||
      !(sm.lastAxis.z > 0)) {
    return 0;
  }
  const Point3D& a = sm.lastAxis;
  const Point3D tip = vecSub(sm.last, vecScale(sm.pointAboveTip, a));
  const double lowest = cutterLowest(tip, a);
  if (lowest >= sm.top || !rapidMeetsStock(sm.last, a, to, toAxis)) return 0;
  *viaAxis = a;
  // Up the axis to the rapid's own height, where the rest of it is free from there.
  if (to.z > sm.last.z) {
    const Point3D level = vecAdd(sm.last, vecScale((to.z - sm.last.z) / a.z, a));
    if (!rapidMeetsStock(level, a, to, toAxis)) {
      *via = level;
      return 1;
    }
  }
  // Else up the axis until the cutter stands on the stock's top.
  *via = vecAdd(sm.last, vecScale((sm.top - lowest) / a.z, a));
  return 1;
}

double emitStockBlockHeight(int bi, int bj) {
  if (!sm.active || bi < 0 || bj < 0 || bi >= sm.nbx || bj >= sm.nby) return kEmitStockAir;
  const std::size_t b = static_cast<std::size_t>(bj) * sm.nbx + bi;
  if (sm.blockStale[b] != 0) {
    double high = kEmitStockAir;
    const int i1 = std::min(sm.nx, (bi + 1) * kEmitStockBlock);
    const int j1 = std::min(sm.ny, (bj + 1) * kEmitStockBlock);
    for (int j = bj * kEmitStockBlock; j < j1; ++j) {
      for (int i = bi * kEmitStockBlock; i < i1; ++i) {
        high = std::max(high, sm.z[static_cast<std::size_t>(j) * sm.nx + i]);
      }
    }
    sm.blockMax[b] = high;
    sm.blockStale[b] = 0;
  }
  return sm.blockMax[b];
}

int emitStockView(EmitStockView* view) {
  if (!sm.active || !sm.inUse || view == nullptr) return 0;
  *view = EmitStockView{sm.x0, sm.y0,       sm.cell,   sm.top,    sm.nx,
                        sm.ny, sm.z.data(), sm.radius, sm.corner, sm.pointAboveTip};
  return 1;
}

void emitStockResetState() {
  sm = StockMap{};
  ++stamp;
}
