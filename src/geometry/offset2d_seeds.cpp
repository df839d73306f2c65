// offset2d_seeds.cpp - the seeds of the region offset's second sweep: the nodes of a square grid
// near the walls, on the side the offset goes to, from which a circle moved toward the nearest
// wall touches a loop the candidates beside the segments missed; and the climb from the nodes a
// little too near the walls to the free points of loops thinner than the grid's spacing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/messages.h"
#include "geometry/bucket_grid.h"
#include "geometry/offset2d_internal.h"
#include "geometry/pko_list.h"
#include "geometry/walker_hooks.h"

namespace off2d {
namespace {

// Bits of the grid nodes the seeds have seen, row by row.
constexpr int kNodeChunk = 32;  // nodes of a row taken at once
struct NodeBits {
  std::vector<std::uint64_t> words;
  // Sets the n <= kNodeChunk bits from bit b on and returns those that were clear before, bit i
  // of the result for bit b + i.
  std::uint64_t take(std::size_t b, int n) {
    const std::size_t word = b >> 6;
    const int off = static_cast<int>(b & 63);
    const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
    std::uint64_t was = words[word] >> off;
    if (off + n > 64) was |= words[word + 1] << (64 - off);
    words[word] |= mask << off;
    if (off + n > 64) words[word + 1] |= mask >> (64 - off);
    return ~was & mask;
  }
};

// Seeds of the second sweep: grid spacing and the least extra clearance, in distances, and how
// near a traced path must pass a seed's contact to have traced its loop.
constexpr double kSeedSpacing = 0.5;
constexpr double kSeedClearance = 0.01;
constexpr double kSeedPassed = 0.5;
// Most grid nodes the seeds may span (a bit each), and most for which the nearest walls are
// kept in a field (16 bytes each).
constexpr double kSeedMaxNodes = 1e9;
constexpr double kSeedFieldNodes = 4e6;
// The field pays where the walls are long against the spacing: a wall visits the nodes about it
// whatever its length, while a query per node costs by the walls near it. Least mean wall length
// for the field, in spacings.
constexpr double kSeedFieldWall = 0.25;
// The climb from the nodes a little too near the walls: how far too near, in spacings; how many
// steps; how finely a ridge is bracketed; how much beyond the least clearance of a seed a step
// aims, as a share of the rise still needed; and the length of the sum of the directions away
// from two wall points below which the ridge between them is flat.
constexpr double kClimbBand = 0.75;
constexpr int kClimbSteps = 24;
constexpr int kClimbBisections = 12;
constexpr double kClimbMargin = 0.5;
constexpr double kClimbFlat = 1e-6;

// The traced segments on a cell grid, for the question whether a point lies on a traced path.
class TracedCells {
 public:
  // Indexes the traced list as it stands. Returns 1, or a failure code of the grid.
  int build(const PkoList* t) {
    t_ = t;
    std::vector<double> boxes(4 * static_cast<std::size_t>(t->count));
    for (int i = 0; i < t->count; ++i) {
      const PkoBox& b = t->boxes[i];
      boxes[4 * i] = b.min.x;
      boxes[4 * i + 1] = b.min.y;
      boxes[4 * i + 2] = b.max.x;
      boxes[4 * i + 3] = b.max.y;
    }
    return gridCellsBuild(&grid_, boxes.data(), t->count, kSeedPassed);
  }
  // 1 when a traced segment passes within kSeedPassed of p.
  bool near(const Point2D& p) const {
    if (t_ == nullptr || t_->count == 0) return false;
    const int cell = gridCellsRow(grid_, p.y) * grid_.cols + gridCellsCol(grid_, p.x);
    for (int e = grid_.start[cell]; e < grid_.start[cell + 1]; ++e) {
      const Seg3D& s = t_->segments[grid_.items[e]];
      const double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y;
      const double l2 = dx * dx + dy * dy;
      double u = l2 > 0.0 ? ((p.x - s.start.x) * dx + (p.y - s.start.y) * dy) / l2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double ex = s.start.x + u * dx - p.x, ey = s.start.y + u * dy - p.y;
      if (ex * ex + ey * ey <= kSeedPassed * kSeedPassed) return true;
    }
    return false;
  }

 private:
  const PkoList* t_ = nullptr;
  CellGrid grid_;
};

// A point free of the walls on the offset's side, from which a circle moved toward the nearest
// wall touches them: its clearance and the nearest wall point.
struct SeedPoint {
  Point2D at;
  double clear;
  Point2D foot;
};

// Climbs the clearance (distance to the nearest wall) from a grid node that lies a little too near
// the walls: straight away from its nearest wall point while the clearance grows at the full rate,
// then, where another wall point becomes as near (a ridge of the clearance), along the ridge while
// the clearance still grows. A loop of the offset thinner than the grid spacing holds no node free
// enough to be a seed, but its free points are the top of such a climb. Returns true with a point
// whose clearance exceeds low, within maxMove of the node; false when the climb stalls first. No
// step is longer than half the clearance it starts from, so the climb never crosses a wall.
bool climbClearance(const Offset& w, SeedPoint s, double low, double reach, double maxMove,
                    SeedPoint* top) {
  const Point2D from = s.at;
  auto clearanceAt = [&](const Point2D& q, Point2D* foot) {
    return nearestWallAround(w, q, reach, foot);
  };
  const double eps = 1e-9 * reach;
  for (int step = 0; step < kClimbSteps; ++step) {
    if (!(s.clear > 0.0) || s.clear >= reach) return false;  // no wall within reach: no foot
    if (s.clear > low) {
      *top = s;
      return true;
    }
    if (std::hypot(s.at.x - from.x, s.at.y - from.y) > maxMove) return false;
    const double ux = (s.at.x - s.foot.x) / s.clear, uy = (s.at.y - s.foot.y) / s.clear;
    // Straight away from the foot: the clearance grows by the length moved until the ridge.
    const double t = std::min(low - s.clear + kClimbMargin * (low - s.clear + eps), s.clear / 2);
    SeedPoint q{{s.at.x + t * ux, s.at.y + t * uy}, 0.0, {}};
    q.clear = clearanceAt(q.at, &q.foot);
    if (q.clear >= s.clear + t - eps) {
      s = q;
      continue;
    }
    // The ridge lies within t: bracket it, the near end keeping the old foot.
    double lo = 0.0, hi = t;
    SeedPoint far = q;
    for (int k = 0; k < kClimbBisections; ++k) {
      const double mid = 0.5 * (lo + hi);
      SeedPoint m{{s.at.x + mid * ux, s.at.y + mid * uy}, 0.0, {}};
      m.clear = clearanceAt(m.at, &m.foot);
      if (m.clear >= s.clear + mid - eps) {
        lo = mid;
      } else {
        hi = mid;
        far = m;
      }
    }
    const SeedPoint ridge{{s.at.x + lo * ux, s.at.y + lo * uy}, s.clear + lo, s.foot};
    if (ridge.clear > low) {
      *top = ridge;
      return true;
    }
    // Along the ridge: between the directions away from both feet, the clearance grows at half
    // the length of their sum per length moved.
    const double fx = far.at.x - far.foot.x, fy = far.at.y - far.foot.y;
    const double fl = std::hypot(fx, fy);
    if (!(fl > 0.0)) return false;
    const double rx = ux + fx / fl, ry = uy + fy / fl;
    const double rl = std::hypot(rx, ry);
    if (rl < kClimbFlat) return false;  // a ridge between parallel walls: no way up
    const double rate = rl / 2.0;
    const double along =
        std::min((low - ridge.clear) * (1.0 + kClimbMargin) / rate + eps, ridge.clear / 2);
    SeedPoint next{{ridge.at.x + along * rx / rl, ridge.at.y + along * ry / rl}, 0.0, {}};
    next.clear = clearanceAt(next.at, &next.foot);
    if (!(next.clear > ridge.clear + eps)) return false;
    s = next;
  }
  return false;
}

// The nearest wall of a seed grid node: the least squared distance below the reach squared, the
// first wall (in the order of the offset's grids) at it, -1 when none, and whether another wall
// point lies as near.
struct NodeNearest {
  double d2;
  int wall;
  bool tie;
};

// The nodes of the seeds' grid: spacing h, columns cx0 .. cx0 + nx - 1, rows cy0 .. cy0 + ny - 1,
// over the walls' box grown by the reach.
struct NodeGrid {
  double h;
  long long cx0, cy0, nx, ny;
  std::size_t index(long long c, long long r) const {
    return static_cast<std::size_t>((r - cy0) * nx + (c - cx0));
  }
};

// Wall i visits the nodes within its box grown by the reach and keeps itself as their nearest
// wall where it is nearer, noting a tie with the wall held where another point lies as near.
void fillFromWall(const Offset& w, std::size_t i, const NodeGrid& g, double reach, NodeNearest* f) {
  const double h = g.h;
  const Seg2D& a = w.gridWalls[i];
  const long long c0 =
      std::max(g.cx0, static_cast<long long>(std::floor((std::min(a.x1, a.x2) - reach) / h)));
  const long long c1 = std::min(
      g.cx0 + g.nx - 1, static_cast<long long>(std::ceil((std::max(a.x1, a.x2) + reach) / h)));
  const long long r0 =
      std::max(g.cy0, static_cast<long long>(std::floor((std::min(a.y1, a.y2) - reach) / h)));
  const long long r1 = std::min(
      g.cy0 + g.ny - 1, static_cast<long long>(std::ceil((std::max(a.y1, a.y2) + reach) / h)));
  const double bx0 = std::min(a.x1, a.x2), bx1 = std::max(a.x1, a.x2);
  const double by0 = std::min(a.y1, a.y2), by1 = std::max(a.y1, a.y2);
  for (long long r = r0; r <= r1; ++r) {
    NodeNearest* row = f + (r - g.cy0) * g.nx - g.cx0;
    const double py = static_cast<double>(r) * h;
    const double dy = std::max({0.0, by0 - py, py - by1});
    for (long long c = c0; c <= c1; ++c) {
      const Point2D p{c * h, r * h};
      NodeNearest& n = row[c];
      // The wall's box lies farther than the nearest wall so far: so does the wall.
      const double dx = std::max({0.0, bx0 - p.x, p.x - bx1});
      if (dx * dx + dy * dy > n.d2 * (1.0 + 1e-12)) continue;
      Point2D foot{};
      const double d2 = footOnWall(a, p, &foot);
      if (d2 < n.d2) {
        n = NodeNearest{d2, static_cast<int>(i), false};
      } else if (d2 == n.d2 && n.wall >= 0 && !n.tie) {
        Point2D held{};
        footOnWall(w.gridWalls[static_cast<std::size_t>(n.wall)], p, &held);
        n.tie = held.x != foot.x || held.y != foot.y;
      }
    }
  }
}

// Every wall visits the nodes of the grid within its box grown by the reach and keeps itself as
// their nearest wall where it is nearer: the same least distances as the queries node by node,
// for a few visits per wall.
void fillNearestField(const Offset& w, const NodeGrid& g, double reach,
                      std::vector<NodeNearest>* field) {
  field->assign(static_cast<std::size_t>(g.nx * g.ny), NodeNearest{reach * reach, -1, false});
  for (std::size_t i = 0; i < w.gridWalls.size(); ++i) fillFromWall(w, i, g, reach, field->data());
}

// One pass of the seeds over the nodes near the walls: the offset, the walker, the distance, the
// grid's spacing, the reach of a node's nearest wall, the least clearance of a seed and that of
// the nodes kept for the climb; the traced paths on their grid, the nodes seen, the nodes kept for
// the climb, the nearest walls' field (empty when the nodes ask one by one) and the side index.
struct SeedSweep {
  Offset& w;
  Walk& walk;
  double delta;
  double h;
  double reach;
  double low;
  double lowBand;
  SeedWay way;
  TracedCells traced{};
  NodeGrid grid{};
  NodeBits seen{};
  std::vector<SeedPoint> nearNodes{};
  std::vector<NodeNearest> field{};
  ParityIndex* sideParity = nullptr;
};

// What a node is to the seeds: nothing, a node a little too near the walls kept for the climb,
// or a seed.
enum class NodeKind { kNone, kNear, kSeed };

// Traces from a seed point unless the loop its contact lies on has been traced: 1 traced or
// passed over, else the failure code.
int traceFromSeed(SeedSweep& sw, const SeedPoint& s) {
  // The circle moved from the point toward the foot touches the walls at this point.
  const double ux = (s.foot.x - s.at.x) / s.clear, uy = (s.foot.y - s.at.y) / s.clear;
  const Point2D touch{s.at.x + (s.clear - sw.delta) * ux, s.at.y + (s.clear - sw.delta) * uy};
  if (sw.traced.near(touch)) return 1;
  const Seg2D move{s.at.x, s.at.y, s.foot.x + kMoveBeyond * ux, s.foot.y + kMoveBeyond * uy};
  Seg2D hit{};
  Point2D contact{};
  int element = -1, kind = 0;
  const int rc =
      walkWallContact(sw.w.walls, sw.w.frame, sw.delta, move, &hit, &contact, &element, &kind);
  if (rc < 0) return rc;
  if (rc != 1) return 1;
  const int tr = traceContact(sw.w, sw.walk, hit);
  if (tr < 0) return tr;
  if (int rb = sw.traced.build(sw.w.traced); rb != 1) return off2dFail(rb);
  return 1;
}

// The grid of the nodes over the walls' box grown by the reach, with a node more each side.
// False when it would span too many nodes: for a distance this small against the region the
// candidates stand alone.
bool spanNodes(SeedSweep& sw) {
  const Kont2D* walls = sw.w.walls;
  const double h = sw.h, reach = sw.reach;
  NodeGrid& g = sw.grid;
  g.h = h;
  g.cx0 = static_cast<long long>(std::floor((walls->xmin - reach) / h)) - 1;
  g.cy0 = static_cast<long long>(std::floor((walls->ymin - reach) / h)) - 1;
  g.nx = static_cast<long long>(std::ceil((walls->xmax + reach) / h)) - g.cx0 + 2;
  g.ny = static_cast<long long>(std::ceil((walls->ymax + reach) / h)) - g.cy0 + 2;
  return g.nx > 0 && g.ny > 0 &&
         static_cast<double>(g.nx) * static_cast<double>(g.ny) < kSeedMaxNodes;
}

// The bits of the nodes seen; unless the plain way is asked for, the side test of the nodes row
// by row, and in the field way, where the budget and the walls' length allow, the field of the
// nearest walls. Returns 1 or off2dFail(-1).
int prepareNodes(SeedSweep& sw) {
  const NodeGrid& g = sw.grid;
  const Offset& w = sw.w;
  sw.seen.words.assign(static_cast<std::size_t>(g.nx * g.ny) / 64 + 2, 0);
  sw.sideParity = w.side == 1 ? &sw.w.outerParity : &sw.w.regionParity;
  if (sw.way != SeedWay::kPlain && sw.sideParity->buildRows(g.h, g.cy0, g.ny) != 1)
    return off2dFail(-1);
  if (sw.way == SeedWay::kField &&
      static_cast<double>(g.nx) * static_cast<double>(g.ny) <= kSeedFieldNodes &&
      w.wallLength >= kSeedFieldWall * g.h * w.walls->count)
    fillNearestField(w, g, sw.reach, &sw.field);
  return 1;
}

// Whether the node (c, r) at p lies on the offset's side: when growing, outside the outer contour
// (as the candidates, so that islands go); when shrinking, inside the region.
bool nodeOffSide(const SeedSweep& sw, long long c, long long r, const Point2D& p) {
  const Offset& w = sw.w;
  if (sw.way == SeedWay::kPlain)
    return w.side == 1 ? !w.outerParity.inside(p) : w.regionParity.inside(p);
  const bool in = sw.sideParity->insideOnRow(r, static_cast<double>(c) * sw.h);
  return w.side == 1 ? !in : in;
}

// A seed when its clearance lies between the least clearance and the reach, else nothing.
NodeKind seedOrNone(const SeedSweep& sw, const SeedPoint& s) {
  return s.clear >= sw.reach || s.clear <= sw.low ? NodeKind::kNone : NodeKind::kSeed;
}

// The plain way: too near the walls when the wall point it came from or any wall lies within the
// least clearance (its nearest wall then found from its cell outwards), else its nearest wall in
// the coarse grid's order. q2 is the squared distance to the wall point it came from.
NodeKind nodePlain(const SeedSweep& sw, const Point2D& p, double q2, SeedPoint* s) {
  if (q2 <= sw.low * sw.low || wallWithin(sw.w, p, sw.low)) {
    s->clear = nearestWallAround(sw.w, p, sw.reach, &s->foot);
    return NodeKind::kNear;
  }
  s->clear = nearestWall(sw.w, p, sw.reach, &s->foot);
  return seedOrNone(sw, *s);
}

// With the nearest wall found (s) and whether another wall point lies as near (tie): too near the
// walls when the wall point it came from or the nearest wall lies within the least clearance;
// else, on a tie, the coarse grid's order decides which wall point is the foot. Between walls as
// near, a node kept for the climb takes the foot from its cell outwards (the field's wall is the
// first in the order of the walls).
NodeKind settleNode(const SeedSweep& sw, const Point2D& p, double q2, bool tie, SeedPoint* s) {
  if (q2 <= sw.low * sw.low || s->clear <= sw.low) {
    if (tie && !sw.field.empty()) s->clear = nearestWallAround(sw.w, p, sw.reach, &s->foot);
    return NodeKind::kNear;
  }
  if (tie && s->clear < sw.reach) s->clear = nearestWall(sw.w, p, sw.reach, &s->foot);
  return seedOrNone(sw, *s);
}

// The query way: the nearest wall from the node's cell outwards.
NodeKind nodeByQuery(const SeedSweep& sw, const Point2D& p, double q2, SeedPoint* s) {
  bool tie = false;
  s->clear = nearestWallAround(sw.w, p, sw.reach, &s->foot, &tie);
  return settleNode(sw, p, q2, tie, s);
}

// The field way: the nearest wall that the field holds for node (c, r).
NodeKind nodeByField(const SeedSweep& sw, long long c, long long r, const Point2D& p, double q2,
                     SeedPoint* s) {
  const NodeNearest& f = sw.field[sw.grid.index(c, r)];
  if (f.wall < 0) {
    s->clear = sw.reach;
  } else {
    s->clear = std::sqrt(f.d2);
    footOnWall(sw.w.gridWalls[static_cast<std::size_t>(f.wall)], p, &s->foot);
  }
  return settleNode(sw, p, q2, f.tie, s);
}

// Node (c, r), seen for the first time from the wall point q: passed over when q alone makes it
// too near the walls (by more than the climb's band) or it lies off the offset's side; kept for
// the climb when a little too near; traced from when a seed. Returns 1 or a failure code.
int seedNode(SeedSweep& sw, const Point2D& q, long long c, long long r) {
  const Point2D p{c * sw.h, r * sw.h};
  // The wall point q is as near as that: a node this near it is too near the walls.
  const double q2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
  if (q2 <= sw.lowBand * sw.lowBand) return 1;
  if (!nodeOffSide(sw, c, r, p)) return 1;
  SeedPoint s{p, 0.0, {}};
  NodeKind kind;
  if (sw.way == SeedWay::kPlain)
    kind = nodePlain(sw, p, q2, &s);
  else if (sw.field.empty())
    kind = nodeByQuery(sw, p, q2, &s);
  else
    kind = nodeByField(sw, c, r, p, q2, &s);
  if (kind == NodeKind::kNear) sw.nearNodes.push_back(s);
  if (kind != NodeKind::kSeed) return 1;
  return traceFromSeed(sw, s);
}

// The nodes c0 .. c1 of row r not seen before, in column order, a chunk of the row at a time.
int seedRowNodes(SeedSweep& sw, const Point2D& q, long long r, long long c0, long long c1) {
  const NodeGrid& g = sw.grid;
  const std::size_t rowBit = static_cast<std::size_t>((r - g.cy0) * g.nx - g.cx0);
  for (long long cs = c0; cs <= c1; cs += kNodeChunk) {
    const int n = static_cast<int>(std::min<long long>(kNodeChunk, c1 - cs + 1));
    // The nodes of this stretch not seen before, now all seen.
    for (std::uint64_t fresh = sw.seen.take(rowBit + static_cast<std::size_t>(cs), n); fresh != 0;
         fresh &= fresh - 1) {
      if (const int rc = seedNode(sw, q, cs + std::countr_zero(fresh), r); rc < 0) return rc;
    }
  }
  return 1;
}

// The nodes within the reach's box about the wall point q, row by row.
int seedNodesAbout(SeedSweep& sw, const Point2D& q) {
  const double h = sw.h, reach = sw.reach;
  const long long c0 = static_cast<long long>(std::floor((q.x - reach) / h));
  const long long c1 = static_cast<long long>(std::ceil((q.x + reach) / h));
  const long long r0 = static_cast<long long>(std::floor((q.y - reach) / h));
  const long long r1 = static_cast<long long>(std::ceil((q.y + reach) / h));
  for (long long r = r0; r <= r1; ++r) {
    if (const int rc = seedRowNodes(sw, q, r, c0, c1); rc < 0) return rc;
  }
  return 1;
}

// Along every wall, at points at most a spacing apart, the nodes about each point.
int seedAlongWalls(SeedSweep& sw) {
  const Kont2D* walls = sw.w.walls;
  for (int i = 0; i < walls->count; ++i) {
    const Seg2D& a = walls->segments[i];
    const double len = segLength(a);
    const int steps = std::max(1, static_cast<int>(std::ceil(len / sw.h)));
    for (int k = 0; k <= steps; ++k) {
      if (out3dCheckBreak() == 1) return off2dFail(-2);
      const Point2D q{a.x1 + (a.x2 - a.x1) * k / steps, a.y1 + (a.y2 - a.y1) * k / steps};
      if (const int rc = seedNodesAbout(sw, q); rc < 0) return rc;
    }
  }
  return 1;
}

// Climbs from the nodes kept as a little too near the walls and traces from the tops that lie on
// the offset's side.
int climbNearNodes(SeedSweep& sw) {
  const Offset& w = sw.w;
  for (const SeedPoint& s : sw.nearNodes) {
    if (out3dCheckBreak() == 1) return off2dFail(-2);
    if (s.clear >= sw.reach || s.clear <= sw.lowBand) continue;
    SeedPoint top{};
    if (!climbClearance(w, s, sw.low, sw.reach, sw.h, &top)) continue;
    if (w.side == 1 ? w.outerParity.inside(top.at) : !w.regionParity.inside(top.at)) continue;
    if (const int rc = traceFromSeed(sw, top); rc < 0) return rc;
  }
  return 1;
}

}  // namespace

// Seeds of the second sweep: the nodes of a square grid of spacing kSeedSpacing distances near
// the walls, on the side the offset goes to (outside the outer contour when growing, inside the
// region when shrinking), whose clearance (distance to the nearest wall) lies
// between the distance and one spacing beyond it. Every loop of the offset longer than about a
// spacing passes near such a node, and the contact of a circle moved from the node toward its
// nearest wall lies on that loop. The candidates beside the segments miss loops that touch only
// the corners of dense outlines: a star of 10,000 spikes offset inward by less than its spikes are
// deep has a wall within 1.1 distances of every candidate, and its offset vanished. The nodes a
// little too near the walls (by up to 3/4 of a spacing) are kept and, once every node has been
// tried, climbed from (climbClearance): a loop thinner than the spacing, as the speck that a bulb
// leaves when the offset is a little under its half width, holds no node.
// How a node finds its side and nearest wall follows the seeds' way (off2dSetSeedMode): the side
// from the crossings of its row, the nearest wall from the field the walls fill, or asked node by
// node past the field's budget; or, the plain way that is the oracle of these, the side from the
// slab index and the nearest wall asked one question at a time.
int traceSeeds(Offset& w, Walk& walk, double delta) {
  const double h = kSeedSpacing * delta;
  SeedSweep sw{w,
               walk,
               delta,
               h,
               delta + h,
               delta * (1.0 + kSeedClearance),
               delta - kClimbBand * h,
               off2dState.seedWay};
  if (int rc = sw.traced.build(w.traced); rc != 1) return off2dFail(rc);
  if (!spanNodes(sw)) return 1;
  if (const int rc = prepareNodes(sw); rc != 1) return rc;
  if (const int rc = seedAlongWalls(sw); rc < 0) return rc;
  return climbNearNodes(sw);
}

}  // namespace off2d
