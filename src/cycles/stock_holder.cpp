// stock_holder.cpp - the leaning holder against the stock map: the bands as a profile of
// revolution, every cell centre under their plan reach tested column by column.
#include "cycles/stock_holder.h"

#include <algorithm>
#include <cmath>

#include "cycles/emit_stock_floor.h"
#include "cycles/stock_column.h"
#include "model/holder_query.h"
#include "model/tool_assembly.h"

namespace {

// Pieces of the profile: shank cone, shank band, holder cone, holder band.
constexpr int kMaxPieces = 4;
// The stock's surface itself is no hit (a band resting on a cell's height).
constexpr double kTouchTol = 1e-9;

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

int stockHolderMeets(const Point3D& p, const Point3D& a, Point3D* where) {
  if (sh.count == 0) return 0;
  const bool upright = vecIsUpright(a);
  if (upright && !sh.upright) return 0;
  EmitStockView v;
  if (emitStockView(&v) == 0 || !(a.z > 0) || !(v.cell > 0)) return 0;
  const double sinTilt = std::sqrt(std::max(0.0, 1.0 - a.z * a.z));
  // No band point lies lower than this: nothing below it can be met.
  const double lowest = p.z + std::min(sh.bottom * a.z, sh.top * a.z) - sh.reach * sinTilt;
  const Point3D b{p.x + sh.bottom * a.x, p.y + sh.bottom * a.y, 0};
  const Point3D e{p.x + sh.top * a.x, p.y + sh.top * a.y, 0};
  // Only the map's cells are walked: beyond them (four cutter radii past the part's box) no
  // stock is known, and a holder far wider than the map (a small part) walks no empty blocks.
  const auto cellOf = [](double t, int last) {
    return static_cast<int>(std::clamp(std::floor(t), -1.0, static_cast<double>(last) + 1.0));
  };
  const int i0 = std::max(0, cellOf((std::min(b.x, e.x) - sh.reach - v.x0) / v.cell, v.nx));
  const int i1 = std::min(v.nx - 1, cellOf((std::max(b.x, e.x) + sh.reach - v.x0) / v.cell, v.nx));
  const int j0 = std::max(0, cellOf((std::min(b.y, e.y) - sh.reach - v.y0) / v.cell, v.ny));
  const int j1 = std::min(v.ny - 1, cellOf((std::max(b.y, e.y) + sh.reach - v.y0) / v.cell, v.ny));
  if (i0 > i1 || j0 > j1) return 0;
  // A point of the bands over a plan point q lies on a cross-section whose axis point is at most
  // the reach from q in plan: its height along the axis is at least the projection of q onto the
  // axis's plan direction less reach / sin(tilt), and no band point of that cross-section lies
  // lower than reach sin(tilt) below the axis point.
  const double inv = upright ? 0.0 : 1.0 / (sinTilt * sinTilt);
  const double spread = upright ? 0.0 : sh.reach / sinTilt;
  // Block by block: a block whose highest stock lies below every band point over it is passed
  // over (the bound is linear in q, so its least value over the block is at a corner).
  const auto floorDiv = [](int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
  const auto bandLowOver = [&](double qx, double qy) {
    if (upright) return lowest;  // an upright band is nowhere lower than its bottom
    const double along = ((qx - p.x) * a.x + (qy - p.y) * a.y) * inv - spread;
    return p.z + std::clamp(along, sh.bottom, sh.top) * a.z - sh.reach * sinTilt;
  };
  for (int bj = floorDiv(j0, kEmitStockBlock); bj <= floorDiv(j1, kEmitStockBlock); ++bj) {
    for (int bi = floorDiv(i0, kEmitStockBlock); bi <= floorDiv(i1, kEmitStockBlock); ++bi) {
      const double bx0 = v.x0 + bi * kEmitStockBlock * v.cell;
      const double by0 = v.y0 + bj * kEmitStockBlock * v.cell;
      const double span = kEmitStockBlock * v.cell;
      const double low =
          std::min({bandLowOver(bx0, by0), bandLowOver(bx0 + span, by0),
                    bandLowOver(bx0, by0 + span), bandLowOver(bx0 + span, by0 + span)});
      if (bi < 0 || bj < 0 || emitStockBlockHeight(bi, bj) <= std::max(lowest, low)) continue;
      const int ja = std::max(j0, bj * kEmitStockBlock);
      const int jb = std::min(j1, bj * kEmitStockBlock + kEmitStockBlock - 1);
      const int ia = std::max(i0, bi * kEmitStockBlock);
      const int ib = std::min(i1, bi * kEmitStockBlock + kEmitStockBlock - 1);
      for (int j = ja; j <= jb; ++j) {
        const double qy = v.y0 + (j + 0.5) * v.cell;
        for (int i = ia; i <= ib; ++i) {
          const double height = v.z[static_cast<std::size_t>(j) * v.nx + i];
          if (height <= lowest) continue;
          const double qx = v.x0 + (i + 0.5) * v.cell;
          if (height <= bandLowOver(qx, qy)) continue;
          double zLow = 0, zHigh = 0;
          if (stockColumnSpan(sh.segs, sh.count, p, a, qx, qy, &zLow, &zHigh) == 0) continue;
          if (zLow < height - kTouchTol) {
            if (where != nullptr) *where = Point3D{qx, qy, height};
            return 1;
          }
        }
      }
    }
  }
  return 0;
}

int stockHolderBlocks(const Point3D& p, double tiltMax, double cCentre, double cHalf) {
  EmitStockView v;
  if (sh.count == 0 || emitStockView(&v) == 0 || !(tiltMax > 0) || !std::isfinite(tiltMax) ||
      !std::isfinite(cCentre) || !(cHalf >= 0) || !(cHalf <= 180)) {
    return 0;
  }
  bool stock = false;
  // Where upright axes are tested the upright one counts too.
  if (sh.upright) {
    const int r = holderQueryCollision(p, Point3D{0, 0, 1}, nullptr);
    if (r == kHolderFree) return 0;
    stock = r == kHolderStockHit;
  }
  for (double t = kStockBlockStep; t <= tiltMax + 1e-9; t += kStockBlockStep) {
    for (double c = cCentre - cHalf; c <= cCentre + cHalf + 1e-9; c += kStockBlockStep) {
      const Point3D a{std::sin(t * kVecDegToRad) * std::cos(c * kVecDegToRad),
                      std::sin(t * kVecDegToRad) * std::sin(c * kVecDegToRad),
                      std::cos(t * kVecDegToRad)};
      const int r = holderQueryCollision(p, a, nullptr);
      if (r == kHolderFree) return 0;
      stock = stock || r == kHolderStockHit;
    }
  }
  return stock ? 1 : 0;
}

void stockHolderResetState() { sh = StockHolderState{}; }
