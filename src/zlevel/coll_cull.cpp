// coll_cull.cpp - removal of candidate triangles enclosed in the material of a sliced level.
#include "zlevel/coll_cull.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <source_location>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/lists.h"
#include "geometry/lst_sort.h"
#include "geometry/plane_geo.h"
#include "model/coll_candidates.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_order.h"

namespace {

constexpr const char* kModule = "Zpath";

int cullFail(int code, std::source_location at = std::source_location::current()) {
  return geoFail(code, kModule, at);
}

// One path edge: its box, its line (normalised; degenerate when the edge has no direction).
struct CullEdge {
  float xmin, ymin, xmax, ymax;
  double la, lb, lc;
  bool degenerate;
};

// One examined triangle: its plan box widened by r, its position in the candidate set and its
// corners.
struct CullTri {
  float xmin, ymin, xmax, ymax;
  std::int32_t index;
  const Tri3D* tri;
};

// The scratch entries of one culling, from the framework's heap (its failures are the culling's
// -1 and can be provoked by the test seam). Grows by doubling; freed on every way out.
template <typename T>
class CullArray {
 public:
  CullArray() = default;
  CullArray(const CullArray&) = delete;
  CullArray& operator=(const CullArray&) = delete;
  ~CullArray() { memFree(items_); }
  bool push(const T& v) {
    if (count_ == room_) {
      const std::size_t room = room_ == 0 ? 256 : 2 * room_;
      void* grown = memRealloc(items_, room * sizeof(T));
      if (grown == nullptr) return false;
      items_ = static_cast<T*>(grown);
      room_ = room;
    }
    items_[count_++] = v;
    return true;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }
  const T& operator[](std::size_t i) const { return items_[i]; }

 private:
  T* items_ = nullptr;
  std::size_t count_ = 0, room_ = 0;
};

bool cullApart(const CullTri& t, const CullEdge& e) {
  return t.xmin > e.xmax || e.xmin > t.xmax || t.ymin > e.ymax || e.ymin > t.ymax;
}

// The meeting test of a triangle and an edge whose boxes meet: a degenerate edge meets; the
// triangle misses the edge's band of half-width r when its three corners lie beyond it on one
// side.
bool cullMeets(const CullTri& t, const CullEdge& e, double r) {
  if (e.degenerate) return true;
  int above = 0, below = 0;
  for (const Point3D& v : t.tri->v) {
    const double d = e.la * v.x + e.lb * v.y + e.lc;
    above += d > r;
    below += d < -r;
  }
  return above != 3 && below != 3;
}

Seg2D cullEdgeSeg(const ZPath* p, int end) {
  const int start = end == 0 ? p->count - 1 : end - 1;
  return Seg2D{p->points[2 * start], p->points[2 * start + 1], p->points[2 * end],
               p->points[2 * end + 1]};
}

// The edges in buckets of a uniform plan grid: a triangle asks the cells its box covers and
// stops at the first edge it meets, so a triangle far from the level's paths costs a look at a
// few empty cells, and one near them the edges around it. Edges that span many cells (the frame)
// are asked by every triangle. Boxes that meet share a cell: cells come from the same clamped,
// monotone map of both boxes' corners.
class CullEdgeGrid {
 public:
  CullEdgeGrid(const CullArray<CullEdge>& edges, double cell) : edges_(edges) {
    if (edges_.empty()) return;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const CullEdge& e : edges_) {
      x0 = std::min(x0, static_cast<double>(e.xmin));
      y0 = std::min(y0, static_cast<double>(e.ymin));
      x1 = std::max(x1, static_cast<double>(e.xmax));
      y1 = std::max(y1, static_cast<double>(e.ymax));
    }
    // About one cell per edge, none smaller than the triangles' reach, at most 2048 a side.
    const double area = std::max((x1 - x0) * (y1 - y0), 1e-12);
    cell = std::max({cell, std::sqrt(area / static_cast<double>(edges_.size())), 1e-6});
    cols_ = static_cast<int>(std::clamp((x1 - x0) / cell + 1.0, 1.0, 2048.0));
    rows_ = static_cast<int>(std::clamp((y1 - y0) / cell + 1.0, 1.0, 2048.0));
    x0_ = x0;
    y0_ = y0;
    w_ = std::max((x1 - x0) / cols_, 1e-12);
    h_ = std::max((y1 - y0) / rows_, 1e-12);
    std::vector<std::int32_t> fill(static_cast<std::size_t>(rows_) * cols_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < edges_.size(); ++k) {
        const CullEdge& e = edges_[k];
        const int c0 = col(e.xmin), c1 = col(e.xmax), r0 = row(e.ymin), r1 = row(e.ymax);
        if (c1 - c0 > kLongCells || r1 - r0 > kLongCells) {
          if (pass == 1) long_.push_back(static_cast<std::int32_t>(k));
          continue;
        }
        for (int r = r0; r <= r1; ++r) {
          for (int c = c0; c <= c1; ++c) {
            const std::size_t b = static_cast<std::size_t>(r) * cols_ + c;
            if (pass == 0) {
              ++fill[b + 1];
            } else {
              items_[static_cast<std::size_t>(fill[b]++)] = static_cast<std::int32_t>(k);
            }
          }
        }
      }
      if (pass == 0) {
        for (std::size_t b = 1; b < fill.size(); ++b) fill[b] += fill[b - 1];
        start_ = fill;
        items_.resize(static_cast<std::size_t>(fill.back()));
      }
    }
  }

  // Whether the triangle meets an edge (boxes not apart and the meeting test).
  bool near(const CullTri& t, double r) const {
    if (edges_.empty()) return false;
    for (std::int32_t k : long_) {
      const CullEdge& e = edges_[static_cast<std::size_t>(k)];
      if (!cullApart(t, e) && cullMeets(t, e, r)) return true;
    }
    const int c0 = col(t.xmin), c1 = col(t.xmax), r0 = row(t.ymin), r1 = row(t.ymax);
    for (int rr = r0; rr <= r1; ++rr) {
      for (int c = c0; c <= c1; ++c) {
        const std::size_t b = static_cast<std::size_t>(rr) * cols_ + c;
        for (std::int32_t i = start_[b]; i < start_[b + 1]; ++i) {
          const CullEdge& e = edges_[static_cast<std::size_t>(items_[static_cast<std::size_t>(i)])];
          if (!cullApart(t, e) && cullMeets(t, e, r)) return true;
        }
      }
    }
    return false;
  }

 private:
  static constexpr int kLongCells = 16;
  int col(float x) const {
    return std::clamp(static_cast<int>(std::floor((static_cast<double>(x) - x0_) / w_)), 0,
                      cols_ - 1);
  }
  int row(float y) const {
    return std::clamp(static_cast<int>(std::floor((static_cast<double>(y) - y0_) / h_)), 0,
                      rows_ - 1);
  }
  const CullArray<CullEdge>& edges_;
  double x0_ = 0, y0_ = 0, w_ = 1, h_ = 1;
  int cols_ = 1, rows_ = 1;
  std::vector<std::int32_t> start_, items_, long_;
};

int cullCompareDepth(const void* a, const void* b) {
  const int da = static_cast<const ZPath*>(a)->nestingDepth;
  const int db = static_cast<const ZPath*>(b)->nestingDepth;
  return da < db ? -1 : (da > db ? 1 : 0);
}

int cullLevel(ZPathList* list, CollCtx* ctx, const WalkTool* tool) {
  const double R = tool->radius;
  const float rf = static_cast<float>(kCullReach * R);
  const double r = rf;
  zpathListNestingDepths(list);
  const double Z = list->items[0].z;

  // The leading triangles that rise at least 0.1 above the level (the set is ordered by falling
  // top).
  const int setCount = collSetCount(ctx);
  CullArray<CullTri> tris;
  for (int i = 0; i < setCount; ++i) {
    Point3D lo{}, hi{};
    if (collSetItemBox(ctx, i, &lo, &hi) != 1) continue;
    if (hi.z < Z + kCullAbove) break;
    if (!tris.push(CullTri{static_cast<float>(lo.x) - rf, static_cast<float>(lo.y) - rf,
                           static_cast<float>(hi.x) + rf, static_cast<float>(hi.y) + rf, i,
                           collSetItem(ctx, i)})) {
      return cullFail(-1);
    }
  }
  if (tris.empty()) return 0;

  // Working copy sorted by rising depth; a frame in front when the outermost has no material
  // inside, so that a point outside every pocket counts once.
  std::vector<ZPath> copy(list->items, list->items + list->count);
  if (lstSort(copy.data(), static_cast<int>(copy.size()), sizeof(ZPath), cullCompareDepth) < 0)
    return cullFail(-1);
  ZPath frame{};
  float framePoints[8];
  std::vector<const ZPath*> records;
  if (copy[0].materialInside != 1) {
    Point3D lo{}, hi{};
    if (collSetBox(ctx, &lo, &hi) != 1) return 0;
    const double x0 = lo.x - kCullFrame * R, y0 = lo.y - kCullFrame * R;
    const double x1 = hi.x + kCullFrame * R, y1 = hi.y + kCullFrame * R;
    const bool clockwise = copy[0].orientation == 1;
    const double pts[2][8] = {{x0, y0, x1, y0, x1, y1, x0, y1}, {x0, y0, x0, y1, x1, y1, x1, y0}};
    for (int k = 0; k < 8; ++k) framePoints[k] = static_cast<float>(pts[clockwise ? 1 : 0][k]);
    frame.count = frame.capacity = 4;
    frame.points = framePoints;
    frame.xmin = framePoints[0];
    frame.ymin = framePoints[1];
    frame.xmax = framePoints[4];
    frame.ymax = framePoints[5];
    frame.closed = 1;
    frame.materialInside = 1;
    frame.nestingDepth = 0;
    frame.orientation = clockwise ? -1 : 1;
    records.push_back(&frame);
  }
  for (const ZPath& p : copy) records.push_back(&p);

  // Edge entries: every point's edge from the point before it (the last for the first).
  CullArray<CullEdge> edges;
  for (const ZPath* p : records) {
    if (p->points == nullptr) continue;
    for (int i = 0; i < p->count; ++i) {
      const Seg2D s = cullEdgeSeg(p, i);
      CullEdge e{static_cast<float>(std::min(s.x1, s.x2)),
                 static_cast<float>(std::min(s.y1, s.y2)),
                 static_cast<float>(std::max(s.x1, s.x2)),
                 static_cast<float>(std::max(s.y1, s.y2)),
                 0.0,
                 0.0,
                 0.0,
                 false};
      e.degenerate = geoLineEq(s, &e.la, &e.lb, &e.lc) == 0;
      if (!edges.push(e)) return cullFail(-1);
    }
  }

  // The triangles near no edge go when their first corner lies in the material: inside an odd
  // number of records.
  const CullEdgeGrid grid(edges, 2.0 * r);
  const ZpathParityIndex parity(records.data(), static_cast<int>(records.size()));
  std::vector<int> drop;
  for (const CullTri& t : tris) {
    if (t.tri == nullptr || grid.near(t, r)) continue;
    if (parity.parity(t.tri->v[0].x, t.tri->v[0].y) == 1) drop.push_back(t.index);
  }
  // Every allocation is behind: only now does the context change.
  for (int i : drop) collSetRemove(ctx, i);
  if (!drop.empty()) collSetCompact(ctx);
  return 1;
}

}  // namespace

int zpathCompareBoxMinX(const void* a, const void* b) {
  const float xa = *static_cast<const float*>(a), xb = *static_cast<const float*>(b);
  return xa < xb ? -1 : (xa > xb ? 1 : 0);
}

ZpathParityIndex::ZpathParityIndex(const ZPath* const* paths, int n) : paths_(paths) {
  double lo = 1e300, hi = -1e300;
  std::size_t total = 0;
  for (int k = 0; k < n; ++k) {
    const ZPath* p = paths[k];
    if (p == nullptr || p->count < 3 || p->points == nullptr) continue;
    total += static_cast<std::size_t>(p->count);
    for (int i = 0; i < p->count; ++i) {
      lo = std::min(lo, static_cast<double>(p->points[2 * i + 1]));
      hi = std::max(hi, static_cast<double>(p->points[2 * i + 1]));
    }
  }
  if (total == 0) {
    start_.assign(2, 0);
    return;
  }
  buckets_ = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(total))));
  y0_ = lo;
  height_ = hi > lo ? (hi - lo) / buckets_ : 1.0;
  auto bucketOf = [this](double y) {
    return std::clamp(static_cast<int>(std::floor((y - y0_) / height_)), 0, buckets_ - 1);
  };
  // Two passes: count the entries of each bucket, then place them.
  std::vector<std::int32_t> fill(static_cast<std::size_t>(buckets_) + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < n; ++k) {
      const ZPath* p = paths[k];
      if (p == nullptr || p->count < 3 || p->points == nullptr) continue;
      for (int i = 0, j = p->count - 1; i < p->count; j = i++) {
        const Edge e{p->points[2 * i], p->points[2 * i + 1], p->points[2 * j], p->points[2 * j + 1],
                     k};
        const int b0 = bucketOf(std::min(e.yi, e.yj)), b1 = bucketOf(std::max(e.yi, e.yj));
        for (int b = b0; b <= b1; ++b) {
          if (pass == 0) {
            ++fill[static_cast<std::size_t>(b) + 1];
          } else {
            edges_[static_cast<std::size_t>(fill[static_cast<std::size_t>(b)]++)] = e;
          }
        }
      }
    }
    if (pass == 0) {
      for (int b = 0; b < buckets_; ++b)
        fill[static_cast<std::size_t>(b) + 1] += fill[static_cast<std::size_t>(b)];
      start_ = fill;
      edges_.resize(static_cast<std::size_t>(fill[static_cast<std::size_t>(buckets_)]));
    }
  }
}

int ZpathParityIndex::parity(double x, double y) const {
  if (edges_.empty()) return 0;
  const int b = std::clamp(static_cast<int>(std::floor((y - y0_) / height_)), 0, buckets_ - 1);
  int crossings = 0;
  for (std::int32_t k = start_[static_cast<std::size_t>(b)];
       k < start_[static_cast<std::size_t>(b) + 1]; ++k) {
    const Edge& e = edges_[static_cast<std::size_t>(k)];
    const ZPath* p = paths_[e.path];
    // The same box reject and crossing predicate as zpathContainsPoint.
    if (x < p->xmin || x > p->xmax || y < p->ymin || y > p->ymax) continue;
    const double xi = e.xi, yi = e.yi, xj = e.xj, yj = e.yj;
    const bool aj = yj >= y, ai = yi >= y;
    if (aj != ai && ai == ((xi - x) * (yj - yi) <= (xj - xi) * (yi - y))) ++crossings;
  }
  return crossings & 1;
}

int zpathParityPlain(const ZPath* const* paths, int n, double x, double y) {
  int count = 0;
  for (int k = 0; k < n; ++k) count += zpathContainsPoint(Point2D{x, y}, paths[k]);
  return count & 1;
}

int zpathListCullCollisionSet(ZPathList* list, CollCtx* ctx, const WalkTool* tool) {
  if (ctx == nullptr || tool == nullptr) return kGeoBadArgument;
  if (list == nullptr || list->count <= 0 || list->items == nullptr) return 0;
  if (collSetCount(ctx) <= 0) return 0;
  try {
    return cullLevel(list, ctx, tool);
  } catch (const std::bad_alloc&) {
    return cullFail(-1);
  }
}
