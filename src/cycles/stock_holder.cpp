// stock_holder.cpp - the leaning holder against the stock map: the bands as a profile of
// revolution, every cell centre under their plan reach tested column by column.
#include "cycles/stock_holder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cycles/emit_stock_floor.h"
#include "cycles/stock_column.h"
#include "model/tool_assembly.h"

namespace {

// An axis this close to upright is the three-axis run's own.
constexpr double kUprightTol = 1e-5;
// Pieces of the profile: shank cone, shank band, holder cone, holder band.
constexpr int kMaxPieces = 4;
// The stock's surface itself is no hit (a band resting on a cell's height).
constexpr double kTouchTol = 1e-9;
// The plan reach a column is passed over beyond, widened by this share (and length) for rounding.
constexpr double kReachSlack = 1e-9;

struct StockHolderState {
  StockProfileSeg segs[kMaxPieces]{};
  int count = 0;
  double reach = 0;      // widest radius of the pieces
  double bottom = 0;     // lowest height of the pieces
  double top = 0;        // highest height of the pieces
  bool upright = false;  // an upright axis is tested too
};
StockHolderState sh;

void addPiece(double h0, double r0, double h1, double r1, double grow) {
  if (!(h1 > h0 + kToolLengthEps) || sh.count >= kMaxPieces) return;
  sh.segs[sh.count++] = StockProfileSeg{h0, std::max(0.0, r0 + grow), h1, std::max(0.0, r1 + grow)};
}

}  // namespace

void stockHolderSetTool(const ToolAssembly* t, double clearance, bool upright) {
  sh = StockHolderState{};
  if (t == nullptr) return;
  sh.upright = upright;
  const double c = std::isfinite(clearance) ? std::max(0.0, clearance) : 0.0;
  addPiece(t->freeLength, 0.5 * t->neckDiameter, t->coneTop, 0.5 * t->shankBandDiameter, c);
  addPiece(t->coneTop, 0.5 * t->shankBandDiameter, t->holderStart, 0.5 * t->shankBandDiameter, c);
  addPiece(t->holderStart, 0.5 * t->holderDiameter1, t->holderConeTop, 0.5 * t->holderDiameter2, c);
  addPiece(std::max(t->holderStart, t->holderConeTop), 0.5 * t->holderDiameter2, t->holderTop,
           0.5 * t->holderDiameter2, c);
  for (int k = 0; k < sh.count; ++k) {
    sh.reach = std::max({sh.reach, sh.segs[k].r0, sh.segs[k].r1});
    sh.bottom = k == 0 ? sh.segs[k].h0 : std::min(sh.bottom, sh.segs[k].h0);
    sh.top = std::max(sh.top, sh.segs[k].h1);
  }
}

namespace {

// The bands standing at path point p along the unit axis a (a.z > 0), with the bounds the walk
// over the map passes blocks and cells by before any column is cut through them.
struct BandPose {
  Point3D p, a;
  bool upright = false;
  double sinTilt = 0;
  double lowest = 0;  // no band point lies lower
  // The plan ends of the axis from the bands' bottom to their top: every band point lies within
  // the reach of this segment in plan (a cross-section's disc projects inside its plan circle).
  double bx = 0, by = 0, dx = 0, dy = 0, len2 = 0;
  double inv = 0, spread = 0;

  BandPose(const Point3D& point, const Point3D& axis, bool isUpright) : p(point), a(axis) {
    upright = isUpright;
    sinTilt = std::sqrt(std::max(0.0, 1.0 - a.z * a.z));
    lowest = p.z + std::min(sh.bottom * a.z, sh.top * a.z) - sh.reach * sinTilt;
    bx = p.x + sh.bottom * a.x;
    by = p.y + sh.bottom * a.y;
    dx = (sh.top - sh.bottom) * a.x;
    dy = (sh.top - sh.bottom) * a.y;
    len2 = dx * dx + dy * dy;
    inv = upright ? 0.0 : 1.0 / (sinTilt * sinTilt);
    spread = upright ? 0.0 : sh.reach / sinTilt;
  }
  // Whether q lies farther than `reach` from the axis's plan segment (a relative hair more, so
  // that rounding never passes over a column the bands touch).
  bool beyond(double qx, double qy, double reach) const {
    const double t = len2 > 0 ? std::clamp(((qx - bx) * dx + (qy - by) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = qx - bx - t * dx, ey = qy - by - t * dy;
    const double r = reach * (1.0 + kReachSlack) + kReachSlack;
    return ex * ex + ey * ey > r * r;
  }
  // No band point over q lies lower than this. A point of the bands over q lies on a
  // cross-section whose axis point is at most the reach from q in plan: its height along the axis
  // is at least the projection of q onto the axis's plan direction less reach / sin(tilt), and
  // no band point of that cross-section lies lower than reach sin(tilt) below the axis point. The
  // bound is monotone in a linear function of q, so its least value over a block is at a corner.
  double lowOver(double qx, double qy) const {
    if (upright) return lowest;  // an upright band is nowhere lower than its bottom
    const double along = ((qx - p.x) * a.x + (qy - p.y) * a.y) * inv - spread;
    return p.z + std::clamp(along, sh.bottom, sh.top) * a.z - sh.reach * sinTilt;
  }
};

// Whether the block (bi, bj) may hold stock the bands meet: some cell centre of it within the
// bands' plan reach, and its highest stock above every band point over it.
bool blockMayMeet(const BandPose& pose, const EmitStockView& v, int bi, int bj) {
  const double span = kEmitStockBlock * v.cell;
  const double bx0 = v.x0 + bi * span, by0 = v.y0 + bj * span;
  if (pose.beyond(bx0 + span / 2, by0 + span / 2, sh.reach + span * std::numbers::sqrt2 / 2)) {
    return false;
  }
  const double low = std::min({pose.lowOver(bx0, by0), pose.lowOver(bx0 + span, by0),
                               pose.lowOver(bx0, by0 + span), pose.lowOver(bx0 + span, by0 + span)});
  return emitStockBlockHeight(bi, bj) > std::max(pose.lowest, low);
}

// Whether the bands go below the stock over the centre (qx, qy) of a cell of that height.
bool cellMeets(const BandPose& pose, double qx, double qy, double height) {
  if (height <= pose.lowest || height <= pose.lowOver(qx, qy)) return false;
  if (pose.beyond(qx, qy, sh.reach)) return false;
  double zLow = 0, zHigh = 0;
  return stockColumnSpan(sh.segs, sh.count, pose.p, pose.a, qx, qy, &zLow, &zHigh) == 1 &&
         zLow < height - kTouchTol;
}

}  // namespace

int stockHolderMeets(const Point3D& p, const Point3D& a, Point3D* where) {
  if (sh.count == 0) return 0;
  const bool upright = std::fabs(a.x) <= kUprightTol && std::fabs(a.y) <= kUprightTol;
  if (upright && !sh.upright) return 0;
  EmitStockView v;
  if (emitStockView(&v) == 0 || !(a.z > 0) || !(v.cell > 0)) return 0;
  const BandPose pose(p, a, upright);
  // Nothing below the bands' lowest point can be met, and no stock stands above the top.
  if (pose.lowest >= v.top) return 0;
  // Only the map's cells are walked: beyond them there is air, and a holder far wider than the
  // map (a small part) walks no empty blocks.
  const double xa = std::min(pose.bx, pose.bx + pose.dx), xb = std::max(pose.bx, pose.bx + pose.dx);
  const double ya = std::min(pose.by, pose.by + pose.dy), yb = std::max(pose.by, pose.by + pose.dy);
  const auto cellOf = [](double t, int last) {
    return static_cast<int>(std::clamp(std::floor(t), -1.0, static_cast<double>(last) + 1.0));
  };
  const int i0 = std::max(0, cellOf((xa - sh.reach - v.x0) / v.cell, v.nx));
  const int i1 = std::min(v.nx - 1, cellOf((xb + sh.reach - v.x0) / v.cell, v.nx));
  const int j0 = std::max(0, cellOf((ya - sh.reach - v.y0) / v.cell, v.ny));
  const int j1 = std::min(v.ny - 1, cellOf((yb + sh.reach - v.y0) / v.cell, v.ny));
  if (i0 > i1 || j0 > j1) return 0;
  // Block by block: a block out of the bands' plan reach, or whose highest stock lies below every
  // band point over it, is passed over; then cell by cell.
  for (int bj = j0 / kEmitStockBlock; bj <= j1 / kEmitStockBlock; ++bj) {
    for (int bi = i0 / kEmitStockBlock; bi <= i1 / kEmitStockBlock; ++bi) {
      if (!blockMayMeet(pose, v, bi, bj)) continue;
      const int ja = std::max(j0, bj * kEmitStockBlock);
      const int jb = std::min(j1, bj * kEmitStockBlock + kEmitStockBlock - 1);
      const int ia = std::max(i0, bi * kEmitStockBlock);
      const int ib = std::min(i1, bi * kEmitStockBlock + kEmitStockBlock - 1);
      for (int j = ja; j <= jb; ++j) {
        const double qy = v.y0 + (j + 0.5) * v.cell;
        for (int i = ia; i <= ib; ++i) {
          const double height = v.z[static_cast<std::size_t>(j) * v.nx + i];
          const double qx = v.x0 + (i + 0.5) * v.cell;
          if (!cellMeets(pose, qx, qy, height)) continue;
          if (where != nullptr) *where = Point3D{qx, qy, height};
          return 1;
        }
      }
    }
  }
  return 0;
}

int stockHolderMeetsEveryCell(const Point3D& p, const Point3D& a, Point3D* where) {
  if (sh.count == 0) return 0;
  const bool upright = std::fabs(a.x) <= kUprightTol && std::fabs(a.y) <= kUprightTol;
  if (upright && !sh.upright) return 0;
  EmitStockView v;
  if (emitStockView(&v) == 0 || !(a.z > 0) || !(v.cell > 0)) return 0;
  for (int j = 0; j < v.ny; ++j) {
    const double qy = v.y0 + (j + 0.5) * v.cell;
    for (int i = 0; i < v.nx; ++i) {
      const double qx = v.x0 + (i + 0.5) * v.cell;
      const double height = v.z[static_cast<std::size_t>(j) * v.nx + i];
      double zLow = 0, zHigh = 0;
      if (stockColumnSpan(sh.segs, sh.count, p, a, qx, qy, &zLow, &zHigh) == 1 &&
          zLow < height - kTouchTol) {
        if (where != nullptr) *where = Point3D{qx, qy, height};
        return 1;
      }
    }
  }
  return 0;
}

void stockHolderResetState() { sh = StockHolderState{}; }
