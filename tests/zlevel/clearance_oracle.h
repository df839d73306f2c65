// clearance_oracle.h - the clearance of the walked tool against a level's walls and triangles as
// the level's hidden-area search first measured it: every query scans, in element order, the
// bucket of a grid of the tool's reach (radius, largest allowance and reach) that holds the
// point, each element entered in every bucket its grown box meets. The oracle of the fine index
// of zlevel/level_clearance.h, whose answers must equal these to the bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "geometry/slice_records.h"
#include "geometry/space_geo.h"
#include "geometry/vec.h"
#include "model/cutter_shape.h"
#include "model/facet_distance.h"

namespace qdtest::oracle {

// A node counts as free or blocked by the raster only when its height lies beyond this.
constexpr double kLevelTol = 0.00001;
// A touching point this near the plan position of the tool's lowest point lies straight below it.
constexpr double kStraightBelow = 1e-7;

// floor(v) clamped to [0, last]; 0 for a value that is not a number.
inline int floorIndex(double v, int last) {
  const double f = std::floor(v);
  if (!(f > 0.0)) return 0;
  return f >= last ? last : static_cast<int>(f);
}

// The clearance at one point (for a torus an upper bound of it) and the plan direction towards
// the element that gave it (zero when no element is near, or when the tool is sunk into a face).
struct Clearance {
  double hi = 0.0;
  Point2D dir{0.0, 0.0};
};

// A plan box grown by a margin.
struct GrownBox {
  double x0, y0, x1, y1, grow;
};

// Element indices in square buckets over a box, held in one array (bucket b's elements from
// start[b] to start[b + 1]).
class Buckets {
 public:
  // Buckets of the given size over the box, then every element k < n entered in each bucket its
  // grown box (boxOf(k)) meets, in the order of k.
  template <class BoxOf>
  void build(double x0, double y0, double x1, double y1, double size, int n, BoxOf boxOf) {
    size_ = size;
    x0_ = x0;
    y0_ = y0;
    cols_ = floorIndex((x1 - x0) / size, kMaxSide - 1) + 1;
    rows_ = floorIndex((y1 - y0) / size, kMaxSide - 1) + 1;
    start_.assign(static_cast<std::size_t>(cols_) * rows_ + 1, 0);
    auto each = [&](int k, auto visit) {
      const GrownBox b = boxOf(k);
      const int c0 = col(b.x0 - b.grow), c1 = col(b.x1 + b.grow);
      const int r0 = row(b.y0 - b.grow), r1 = row(b.y1 + b.grow);
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) visit(static_cast<std::size_t>(r) * cols_ + c);
    };
    for (int k = 0; k < n; ++k) each(k, [&](std::size_t cell) { ++start_[cell + 1]; });
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    items_.resize(static_cast<std::size_t>(start_.back()));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int k = 0; k < n; ++k)
      each(k, [&](std::size_t cell) { items_[static_cast<std::size_t>(fill[cell]++)] = k; });
  }
  // The elements of the bucket that holds (x, y): [*begin, *end).
  void at(double x, double y, const int** begin, const int** end) const {
    const std::size_t cell = static_cast<std::size_t>(row(y)) * cols_ + col(x);
    *begin = items_.data() + start_[cell];
    *end = items_.data() + start_[cell + 1];
  }
  bool empty() const { return start_.empty(); }

 private:
  static constexpr int kMaxSide = 400;
  int col(double x) const { return floorIndex((x - x0_) / size_, cols_ - 1); }
  int row(double y) const { return floorIndex((y - y0_) / size_, rows_ - 1); }
  double size_ = 1.0, x0_ = 0.0, y0_ = 0.0;
  int cols_ = 0, rows_ = 0;
  std::vector<int> start_;
  std::vector<int> items_;
};

inline double allowanceAt(const RecList* table, int i) {
  if (table == nullptr || table->items == nullptr || i < 0 || i >= table->count) return 0.0;
  return static_cast<const PtrValPair*>(table->items)[i].value;
}

// The walked tool against the level's walls and triangles.
class ClearanceOracle {
 public:
  ClearanceOracle(const CollCtx* ctx, const WalkTool* tool, const WalkParams* params, double reach)
      : ctx_(ctx), tool_(*tool), z_(params->z), reach_(reach) {
    const bool tables = params->mode != 0 && params->noAllowance == 0;
    const RecList* wallTable = tables ? ctx->wallAllowances : nullptr;
    const RecList* triTable = tables ? ctx->triAllowances : nullptr;
    const Kont2D* walls = ctx->walls;
    const int nWalls = walls != nullptr && walls->segments != nullptr ? walls->count : 0;
    const Tri3List* tris = ctx->triangles;
    const int nTris =
        tool->type != kCutterFlat && tris != nullptr && tris->items != nullptr ? tris->count : 0;
    elems_.reserve(static_cast<std::size_t>(nWalls + nTris));
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, amax = 0.0;
    for (int i = 0; i < nWalls; ++i) {
      const Seg2D& g = walls->segments[i];
      Elem e{std::min(g.x1, g.x2),
             std::min(g.y1, g.y2),
             0.0,
             std::max(g.x1, g.x2),
             std::max(g.y1, g.y2),
             0.0,
             allowanceAt(wallTable, i),
             i,
             false};
      elems_.push_back(e);
    }
    // A horizontal triangle at the height the tool stands on (within the raster's tolerance) is a
    // floor, never a side: it holds the tool at the level and bounds no area.
    const double rest = tool->type == kCutterBall ? tool->radius : tool->cornerRadius;
    for (int i = 0; i < nTris; ++i) {
      const Tri3D& t = tris->items[i];
      const double a = allowanceAt(triTable, i);
      if (t.v[0].z == t.v[1].z && t.v[1].z == t.v[2].z && t.v[0].z < z_ &&
          std::fabs(z_ - t.v[0].z - (rest + a)) <= kLevelTol) {
        continue;
      }
      Elem e{std::min({t.v[0].x, t.v[1].x, t.v[2].x}),
             std::min({t.v[0].y, t.v[1].y, t.v[2].y}),
             std::min({t.v[0].z, t.v[1].z, t.v[2].z}),
             std::max({t.v[0].x, t.v[1].x, t.v[2].x}),
             std::max({t.v[0].y, t.v[1].y, t.v[2].y}),
             std::max({t.v[0].z, t.v[1].z, t.v[2].z}),
             a,
             i,
             true};
      elems_.push_back(e);
    }
    for (const Elem& e : elems_) {
      x0 = std::min(x0, e.x0), y0 = std::min(y0, e.y0);
      x1 = std::max(x1, e.x1), y1 = std::max(y1, e.y1), amax = std::max(amax, e.allowance);
    }
    if (x0 > x1) return;
    const double grow = tool_.radius + amax + reach_;
    buckets_.build(x0 - grow, y0 - grow, x1 + grow, y1 + grow, grow,
                   static_cast<int>(elems_.size()), [&](int k) {
                     const Elem& e = elems_[static_cast<std::size_t>(k)];
                     return GrownBox{e.x0, e.y0, e.x1, e.y1, grow};
                   });
  }

  // The clearance at p, both bounds capped at the reach (elements farther away are not all
  // seen; dir stays zero when none is near). The scan ends as soon as the upper bound falls
  // below stopBelow.
  Clearance at(const Point2D& p, double stopBelow = -1e300) const {
    Clearance c;
    c.hi = reach_;
    if (buckets_.empty()) return c;
    const int *first = nullptr, *last = nullptr;
    buckets_.at(p.x, p.y, &first, &last);
    // The element that settled the last point often settles the next one (nodes are visited
    // row by row): it is tried first.
    if (hint_ >= 0) {
      const Elem& e = elems_[static_cast<std::size_t>(hint_)];
      if (e.triangle && sunkInto(e, p, &c)) return c;
      if (stopBelow > -1e300 && !beyond(e, p, stopBelow)) {
        Clearance h = c;
        measure(e, p, &h);
        if (h.hi < stopBelow) return h;
      }
    }
    // A tool sunk into a face is settled by that face alone.
    for (const int* k = first; k != last; ++k) {
      const Elem& e = elems_[static_cast<std::size_t>(*k)];
      if (e.triangle && sunkInto(e, p, &c)) {
        hint_ = *k;
        return c;
      }
    }
    // With stopBelow, the elements whose box lies that deep inside the tool go first: one of
    // them usually settles a point deep in the material.
    if (stopBelow > -1e300 && scan(p, first, last, stopBelow, stopBelow, &c)) return c;
    scan(p, first, last, 1e300, stopBelow, &c);
    return c;
  }

 private:
  // Measures the elements whose box bound lies below `below` and below the best so far (a lower
  // bound from each element's box passes over those that cannot beat it). Returns 1 when the
  // upper bound fell below stopBelow or the tool is sunk (no direction), which ends the search.
  bool scan(const Point2D& p, const int* first, const int* last, double below, double stopBelow,
            Clearance* c) const {
    for (const int* k = first; k != last; ++k) {
      const Elem& e = elems_[static_cast<std::size_t>(*k)];
      if (beyond(e, p, std::min(c->hi, below))) continue;
      measure(e, p, c);
      // Sunk into material at more than 45 degrees: no move in plan leads out along the nearest
      // element, so the point is not worth pushing.
      const bool sunk = e.triangle && c->hi < 0.0 && c->dir.x == 0.0 && c->dir.y == 0.0;
      if (sunk || c->hi < stopBelow) {
        hint_ = *k;
        return true;
      }
    }
    return false;
  }

  // One element: its box, the radius difference of its sub-model and its index.
  struct Elem {
    double x0, y0, z0, x1, y1, z1;
    double allowance;
    int index;
    bool triangle;
  };

  // The element's clearance at p, merged into c.
  void measure(const Elem& e, const Point2D& p, Clearance* c) const {
    const double r = tool_.radius + e.allowance;
    if (!e.triangle) {
      wall(e, p, r, c);
    } else {
      triangle(e, Point3D{p.x, p.y, z_}, r, c);
    }
  }

  // 1 when a lower bound of the element's clearance at p, from its box, reaches `limit`: the
  // element cannot come nearer.
  bool beyond(const Elem& e, const Point2D& p, double limit) const {
    const double dx = std::max({e.x0 - p.x, 0.0, p.x - e.x1});
    const double dy = std::max({e.y0 - p.y, 0.0, p.y - e.y1});
    const double dz = e.triangle ? std::max({e.z0 - z_, 0.0, z_ - e.z1}) : 0.0;
    const double reachOf = limit + tool_.radius + e.allowance;
    const double d2 = dx * dx + dy * dy + dz * dz;
    if (reachOf > 0.0 && d2 < reachOf * reachOf) return false;
    if (!e.triangle || tool_.type != kCutterTorus) return true;
    // The tube's centre circle lies R - c about the axis.
    const double core =
        std::max(std::sqrt(dx * dx + dy * dy) - (tool_.radius - tool_.cornerRadius), 0.0);
    return std::sqrt(core * core + dz * dz) - (tool_.cornerRadius + e.allowance) >= limit;
  }

  // A face of less than 45 degrees whose plan holds p and which passes between the tool's lowest
  // point and its reference height (or above it, under the tool's top): the tool is sunk into
  // it, and no move in plan leads out. Sets the clearance to the vertical overlap, no direction.
  bool sunkInto(const Elem& e, const Point2D& p, Clearance* c) const {
    if (p.x < e.x0 || p.x > e.x1 || p.y < e.y0 || p.y > e.y1) return false;
    const Tri3D& t = ctx_->triangles->items[e.index];
    const double ax = t.v[1].x - t.v[0].x, ay = t.v[1].y - t.v[0].y;
    const double bx = t.v[2].x - t.v[0].x, by = t.v[2].y - t.v[0].y;
    const double det = ax * by - ay * bx;
    const double ex = t.v[1].z - t.v[0].z, ez = t.v[2].z - t.v[0].z;
    // Slope below 45 degrees: the plane's gradient in plan is below 1.
    if (!(std::fabs(det) > 1e-12)) return false;
    const double gx = (ex * by - ez * ay) / det, gy = (ez * ax - ex * bx) / det;
    if (gx * gx + gy * gy >= 1.0) return false;
    const double px = p.x - t.v[0].x, py = p.y - t.v[0].y;
    const double u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
    if (u < 0.0 || v < 0.0 || u + v > 1.0) return false;
    const double hz = t.v[0].z + gx * px + gy * py;  // the face's height over p
    const double rest = tool_.type == kCutterBall ? tool_.radius : tool_.cornerRadius;
    const double gap = z_ - hz;  // the face lies this far below the reference height
    if (!(gap < rest - kLevelTol) || !(gap > -tool_.radius)) return false;
    c->hi = std::min(c->hi, gap - rest);
    c->dir = Point2D{0.0, 0.0};
    return true;
  }

  void wall(const Elem& e, const Point2D& p, double r, Clearance* c) const {
    const Seg2D& s = ctx_->walls->segments[e.index];
    Point2D q{};
    const double v = g2dPointSegNearest(p, s, &q) - r;
    if (v < c->hi) {
      c->hi = v;
      c->dir = unit(q.x - p.x, q.y - p.y);
    }
  }

  void triangle(const Elem& e, const Point3D& P, double R, Clearance* c) const {
    const Tri3D& t = ctx_->triangles->items[e.index];
    Point3D m{};
    const double d = modelPointTriDistance(t, P, &m);
    const Point2D u = unit(m.x - P.x, m.y - P.y);
    double hi = d - R;
    double rest = R;  // the radius that rests on a face straight below
    Point3D from = P;
    if (tool_.type == kCutterTorus) {
      const double core = tool_.radius - tool_.cornerRadius;
      const Point2D w = u.x == 0.0 && u.y == 0.0 ? Point2D{1.0, 0.0} : u;
      from = Point3D{P.x + core * w.x, P.y + core * w.y, P.z};
      rest = tool_.cornerRadius + e.allowance;
      hi = modelPointTriDistance(t, from, &m) - rest;
    }
    // A face straight below that holds the tool at the level within the raster's tolerance is
    // the floor the tool stands on, not a side that bounds the area.
    const double plan = std::hypot(m.x - from.x, m.y - from.y);
    if (plan <= kStraightBelow && m.z < from.z && from.z - m.z >= rest - kLevelTol) return;
    if (hi < c->hi) {
      c->hi = hi;
      // Sunk into material above or below at more than 45 degrees: no move in plan leads out.
      c->dir = hi < 0.0 && plan < std::fabs(from.z - m.z) ? Point2D{0.0, 0.0} : u;
    }
  }

  static Point2D unit(double x, double y) {
    const double n = std::hypot(x, y);
    return n > 1e-12 ? Point2D{x / n, y / n} : Point2D{0.0, 0.0};
  }

  const CollCtx* ctx_;
  WalkTool tool_;
  double z_;
  double reach_;
  std::vector<Elem> elems_;
  Buckets buckets_;
  mutable int hint_ = -1;  // the element that settled the last point
};

}  // namespace qdtest::oracle
