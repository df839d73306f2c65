// stock_holder.cpp - the leaning holder against the stock map: the bands as a profile of
// revolution, every cell centre under their plan reach tested column by column.
#include "cycles/stock_holder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "cycles/emit_stock_floor.h"
#include "cycles/stock_column.h"
#include "model/tool_assembly.h"

namespace {

// Pieces of the profile: shank cone, shank band, holder cone, holder band.
constexpr int kMaxPieces = 4;
// The stock's surface itself is no hit (a band resting on a cell's height).
constexpr double kTouchTol = 1e-9;

// Answers already walked for this map and tool: the searches come back to axes they have decided
// (the tool check asks again the axes the avoidance settled; windows and bisections meet their
// ends again), and a pose asked again is answered as it was, without the walk. Slots are taken by
// the pose's bits; a slot holds only while the map's stamp and the tool's are the ones it was kept
// under (0: empty), so no answer outlives a lowered cell or a tool. The table is small enough to
// stay in the cache: the asking again comes soon after.
struct Remembered {
  Point3D p{}, a{}, where{};
  int result = 0;
  unsigned long long mapStamp = 0;
  unsigned long long toolStamp = 0;
};
constexpr std::size_t kRememberedSlots = 1024;

struct StockHolderState {
  StockProfileSeg segs[kMaxPieces]{};
  int count = 0;
  double reach = 0;      // widest radius of the pieces
  double bottom = 0;     // lowest height of the pieces
  double top = 0;        // highest height of the pieces
  bool upright = false;  // an upright axis is tested too
  std::array<Remembered, kRememberedSlots> remembered{};
};
StockHolderState sh;
// Bumped with every tool set or reset, and kept over resets: a remembered answer holds only under
// the stamp it was kept with.
unsigned long long toolStamp = 1;

// No tool, nothing remembered (in place: the state is too large for a temporary).
void clearState() {
  for (StockProfileSeg& g : sh.segs) g = StockProfileSeg{};
  sh.count = 0;
  sh.reach = sh.bottom = sh.top = 0;
  sh.upright = false;
  ++toolStamp;
}

std::size_t slotOf(const Point3D& p, const Point3D& a) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  for (const double v : {p.x, p.y, p.z, a.x, a.y, a.z}) {
    h ^= std::bit_cast<std::uint64_t>(v);
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  return static_cast<std::size_t>(h % kRememberedSlots);
}

bool samePose(const Remembered& r, const Point3D& p, const Point3D& a) {
  const auto same = [](const Point3D& u, const Point3D& v) {
    return std::bit_cast<std::uint64_t>(u.x) == std::bit_cast<std::uint64_t>(v.x) &&
           std::bit_cast<std::uint64_t>(u.y) == std::bit_cast<std::uint64_t>(v.y) &&
           std::bit_cast<std::uint64_t>(u.z) == std::bit_cast<std::uint64_t>(v.z);
  };
  return same(r.p, p) && same(r.a, a);
}

void addPiece(double h0, double r0, double h1, double r1, double grow) {
  if (!(h1 > h0 + kToolLengthEps) || sh.count >= kMaxPieces) return;
  sh.segs[sh.count++] = StockProfileSeg{h0, std::max(0.0, r0 + grow), h1, std::max(0.0, r1 + grow)};
}

}  // namespace

void stockHolderSetTool(const ToolAssembly* t, double clearance, bool upright) {
  clearState();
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

// The bands standing at path point p along the unit axis a (a.z > 0), prepared for the columns
// of the map, with the bound the walk passes blocks and cells by before any column is cut.
struct BandPose {
  StockColumnBody body;
  bool prepared = false;
  StockLowBound bound;
  // The plan ends of the axis from the bands' bottom to their top.
  Point3D b, e;

  BandPose(const Point3D& p, const Point3D& a)
      : bound(p, a, sh.reach, sh.bottom, sh.top),
        b{p.x + sh.bottom * a.x, p.y + sh.bottom * a.y, 0},
        e{p.x + sh.top * a.x, p.y + sh.top * a.y, 0} {
    prepared = stockColumnPrepare(&body, sh.segs, sh.count, p, a) == 1;
  }
};

// Whether the block (bi, bj), of highest stock `high`, may hold stock the bands meet: some band
// point lies below that height over it, and a cell centre of it lies within the bands' plan reach
// (blockReach: their reach grown by half a block's diagonal, about the block's centre).
bool blockMayMeet(const BandPose& pose, const StockPlanReach& blockReach, const EmitStockView& v,
                  int bi, int bj, double high) {
  if (high <= pose.bound.lowest) return false;
  const double span = kEmitStockBlock * v.cell;
  const double bx0 = v.x0 + bi * span, by0 = v.y0 + bj * span;
  if (blockReach.beyond(bx0 + span / 2, by0 + span / 2)) return false;
  return high > pose.bound.overBox(bx0, by0, bx0 + span, by0 + span);
}

// Whether the bands go below the stock over the centre (qx, qy) of a cell of that height (a cell
// within their plan reach).
bool cellMeets(const BandPose& pose, double qx, double qy, double height) {
  if (height <= pose.bound.lowest || height <= pose.bound.over(qx, qy)) return false;
  double zLow = 0;
  return stockColumnLow(pose.body, qx, qy, &zLow) == 1 && zLow < height - kTouchTol;
}

// Whether a pose along axis a is tested against the map at all (a tool, the map in use, an axis
// pointing up, an upright one only where upright axes are tested); *v the map.
bool testable(const Point3D& a, EmitStockView* v) {
  if (sh.count == 0) return false;
  const bool upright = vecIsUpright(a);
  if (upright && !sh.upright) return false;
  return emitStockView(v) != 0 && a.z > 0 && v->cell > 0;
}

// stockHolderMeets without the remembered answers.
int walkMeets(const Point3D& p, const Point3D& a, const EmitStockView& v, Point3D* where) {
  const BandPose pose(p, a);
  // Nothing below the bands' lowest point can be met, and no stock stands above the top.
  if (!pose.prepared || pose.bound.lowest >= v.top) return 0;
  const StockPlanReach reach(pose.b, pose.e, sh.reach);
  // Only the map's cells are walked: beyond them there is air, and a holder far wider than the
  // map (a small part) walks no empty blocks.
  const double xa = std::min(pose.b.x, pose.e.x), xb = std::max(pose.b.x, pose.e.x);
  const double ya = std::min(pose.b.y, pose.e.y), yb = std::max(pose.b.y, pose.e.y);
  const auto cellOf = [](double t, int last) {
    return static_cast<int>(std::clamp(std::floor(t), -1.0, static_cast<double>(last) + 1.0));
  };
  const int i0 = std::max(0, cellOf((xa - sh.reach - v.x0) / v.cell, v.nx));
  const int i1 = std::min(v.nx - 1, cellOf((xb + sh.reach - v.x0) / v.cell, v.nx));
  const int j0 = std::max(0, cellOf((ya - sh.reach - v.y0) / v.cell, v.ny));
  const int j1 = std::min(v.ny - 1, cellOf((yb + sh.reach - v.y0) / v.cell, v.ny));
  if (i0 > i1 || j0 > j1) return 0;
  // Block by block: a block out of the bands' plan reach, or whose highest stock lies below every
  // band point over it, is passed over; then the cells of each row within the plan reach.
  const double span = kEmitStockBlock * v.cell;
  const StockPlanReach blockReach(pose.b, pose.e, sh.reach + span * std::numbers::sqrt2 / 2);
  for (int bj = j0 / kEmitStockBlock; bj <= j1 / kEmitStockBlock; ++bj) {
    for (int bi = i0 / kEmitStockBlock; bi <= i1 / kEmitStockBlock; ++bi) {
      if (!blockMayMeet(pose, blockReach, v, bi, bj, emitStockBlockHeight(bi, bj))) continue;
      const int ja = std::max(j0, bj * kEmitStockBlock);
      const int jb = std::min(j1, bj * kEmitStockBlock + kEmitStockBlock - 1);
      for (int j = ja; j <= jb; ++j) {
        const double qy = v.y0 + (j + 0.5) * v.cell;
        double xa = 0, xb = 0;
        if (!reach.row(qy, &xa, &xb)) continue;
        const int ia = std::max({i0, bi * kEmitStockBlock, cellAtOrAfter(xa, v.x0, v.cell, v.nx)});
        const int ib = std::min({i1, bi * kEmitStockBlock + kEmitStockBlock - 1,
                                 cellAtOrBefore(xb, v.x0, v.cell, v.nx)});
        for (int i = ia; i <= ib; ++i) {
          const double height = v.z[static_cast<std::size_t>(j) * v.nx + i];
          const double qx = v.x0 + (i + 0.5) * v.cell;
          if (!cellMeets(pose, qx, qy, height)) continue;
          *where = Point3D{qx, qy, height};
          return 1;
        }
      }
    }
  }
  return 0;
}

}  // namespace

int stockHolderMeets(const Point3D& p, const Point3D& a, Point3D* where) {
  EmitStockView v;
  if (!testable(a, &v)) return 0;
  Remembered& slot = sh.remembered[slotOf(p, a)];
  const unsigned long long mapStamp = emitStockStamp();
  if (slot.mapStamp != mapStamp || slot.toolStamp != toolStamp || !samePose(slot, p, a)) {
    slot = Remembered{p, a, Point3D{}, 0, mapStamp, toolStamp};
    slot.result = walkMeets(p, a, v, &slot.where);
  }
  if (slot.result == 1 && where != nullptr) *where = slot.where;
  return slot.result;
}

int stockHolderMeetsEveryCell(const Point3D& p, const Point3D& a, Point3D* where) {
  EmitStockView v;
  if (!testable(a, &v)) return 0;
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

bool stockHolderTestUpright(bool on) {
  const bool before = sh.upright;
  sh.upright = on;
  return before;
}

void stockHolderResetState() { clearState(); }
