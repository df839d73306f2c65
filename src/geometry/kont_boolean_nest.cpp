// kont_boolean_nest.cpp - the result contours of a Boolean operation nested into a region list:
// each contour's depth and container by point probes against the contours whose box meets its
// box, then outer contours chained and islands hung under them.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "geometry/kont_boolean_internal.h"
#include "geometry/kont_region.h"
#include "geometry/plane_geo.h"

namespace kbool {

namespace {

// A result contour with its creation index, depth and container (creation index, -1 for none).
struct BoolNestItem {
  Kont2D* k;
  int index;
  int depth;
  int container;
};

// The point tests of the nesting against one result contour: the crossing parity of the contour
// (as geoPointInKont) and whether a point is one of its corners. Contours of more than a few dozen
// segments are indexed on first use, so probing many small contours against a large one costs
// the few segments near each probe instead of the whole contour.
class BoolNestProbe {
 public:
  explicit BoolNestProbe(Kont2D* e) : e_(e) {}
  bool contains(const Point2D& p) {
    if (e_->count < kIndexFrom) return geoPointInKont(p, e_) != 0;
    index();
    return band_->inside(p);
  }
  bool corner(const Point2D& p) {
    if (e_->count < kIndexFrom) {
      for (int m = 0; m < e_->count; ++m)
        if (boolNear(p.x, p.y, e_->segments[m].x1, e_->segments[m].y1)) return true;
      return false;
    }
    index();
    // Every corner starts a segment, which the grid (widened by 1e-8) lists in the corner's cell.
    const CellGrid& g = grid_.grid;
    const std::size_t cell =
        static_cast<std::size_t>(gridCellsRow(g, p.y)) * g.cols + gridCellsCol(g, p.x);
    for (int e = g.start[cell]; e < g.start[cell + 1]; ++e) {
      const Seg2D& s = single_.segs[g.items[e]];
      if (boolNear(p.x, p.y, s.x1, s.y1)) return true;
    }
    return false;
  }

 private:
  static constexpr int kIndexFrom = 48;
  void index() {
    if (band_ != nullptr) return;
    single_.list = e_;
    single_.segs.assign(e_->segments, e_->segments + e_->count);
    single_.contourOf.assign(static_cast<std::size_t>(e_->count), 0);
    single_.contours = {BoolContour{e_, 0, true}};
    single_.regions = 1;
    if (grid_.build(single_.segs, kCloseTol) < 0) throw std::bad_alloc();
    band_ = std::make_unique<BoolRayIndex>(single_, grid_);
  }
  Kont2D* e_;
  BoolOperand single_;
  BoolSegGrid grid_;
  std::unique_ptr<BoolRayIndex> band_;
};

// The share of k's segment start points inside e exceeds half of k's segments (the count stops
// once the answer is settled).
bool boolMostlyInside(const Kont2D* k, BoolNestProbe& e) {
  const int half = k->count / 2;
  int in = 0;
  for (int i = 0; i < k->count; ++i) {
    in += e.contains(Point2D{k->segments[i].x1, k->segments[i].y1}) ? 1 : 0;
    if (in > half) return true;
    if (in + (k->count - 1 - i) <= half) return false;
  }
  return false;
}

// The point of k that decides whether k lies inside e: its first point, unless that is also a
// corner of e (two results touching there, where the crossing parity says nothing about k), then
// the first of k's corners that e does not share. Result contours do not cross, so any point of k
// off e answers for all of k.
Point2D boolProbePoint(const Kont2D* k, BoolNestProbe& e) {
  for (int i = 0; i < k->count; ++i) {
    const Point2D p{k->segments[i].x1, k->segments[i].y1};
    if (!e.corner(p)) return p;
  }
  return Point2D{k->segments[0].x1, k->segments[0].y1};
}

// For each result contour, in creation order, the contours whose box meets its box, ascending:
// only those can contain one of its points.
BoolVec<BoolVec<int>> boolBoxNeighbours(const BoolVec<Kont2D*>& res) {
  const int n = static_cast<int>(res.size());
  BoolVec<double> boxes(4 * static_cast<std::size_t>(n), boolState.mem);
  for (int i = 0; i < n; ++i) {
    boxes[4 * i] = res[i]->xmin;
    boxes[4 * i + 1] = res[i]->ymin;
    boxes[4 * i + 2] = res[i]->xmax;
    boxes[4 * i + 3] = res[i]->ymax;
  }
  BoolVec<BoolVec<int>> out(static_cast<std::size_t>(n), boolState.mem);
  CellGrid grid(boolState.mem);
  if (gridCellsBuild(&grid, boxes.data(), n, 0.0) != 1) throw std::bad_alloc();
  BoolVec<int> stamp(static_cast<std::size_t>(n), -1, boolState.mem);
  for (int i = 0; i < n; ++i) {
    const double* b = &boxes[4 * i];
    for (int r = gridCellsRow(grid, b[1]); r <= gridCellsRow(grid, b[3]); ++r) {
      for (int col = gridCellsCol(grid, b[0]); col <= gridCellsCol(grid, b[2]); ++col) {
        const std::size_t cell = static_cast<std::size_t>(r) * grid.cols + col;
        for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e) {
          const int j = grid.items[e];
          if (j == i || stamp[j] == i) continue;
          stamp[j] = i;
          const double* q = &boxes[4 * j];
          if (q[0] <= b[2] && q[2] >= b[0] && q[1] <= b[3] && q[3] >= b[1]) out[i].push_back(j);
        }
      }
    }
    std::sort(out[i].begin(), out[i].end());
  }
  return out;
}

// Each result's depth (the results containing its probe point) and its last container, in
// creation order. Returns the largest depth.
int boolNestDepths(BoolVec<Kont2D*>& res, BoolVec<BoolNestProbe>& probes,
                   BoolVec<BoolNestItem>& items) {
  const int n = static_cast<int>(res.size());
  const BoolVec<BoolVec<int>> near = boolBoxNeighbours(res);
  int maxDepth = 0;
  for (int i = 0; i < n; ++i) {
    items[i] = {res[i], i, 0, -1};
    for (int j : near[i]) {
      // A probe outside j's box is outside j: the box test comes before the probe's search.
      const Kont2D* e = res[j];
      if (res[i]->xmax < e->xmin || res[i]->xmin > e->xmax || res[i]->ymax < e->ymin ||
          res[i]->ymin > e->ymax)
        continue;
      if (!probes[j].contains(boolProbePoint(res[i], probes[j]))) continue;
      ++items[i].depth;
      items[i].container = j;
    }
    maxDepth = std::max(maxDepth, items[i].depth);
  }
  return maxDepth;
}

// The links being made: the chain of regions and the last island hung under each container.
struct BoolNestLinks {
  BoolVec<Kont2D*>& res;
  BoolVec<Kont2D*> chain{boolState.mem};
  BoolVec<Kont2D*> tail{boolState.mem};
  void hang(int holder, Kont2D* island) {
    Kont2D* outer = res[holder];
    island->next = nullptr;
    island->prev = tail[holder] != nullptr ? tail[holder] : outer;
    if (tail[holder] == nullptr)
      outer->child = island;
    else
      tail[holder]->next = island;
    tail[holder] = island;
  }
};

// Depths 0 and 1 only: an island hangs under its container when that is an outer contour.
void boolLinkShallow(BoolVec<BoolNestItem>& items, BoolNestLinks& links) {
  std::stable_sort(items.begin(), items.end(), [](const BoolNestItem& l, const BoolNestItem& r) {
    if (l.depth != r.depth) return l.depth < r.depth;
    if (l.container != r.container) return l.container < r.container;
    return l.index < r.index;
  });
  for (const BoolNestItem& it : items) {
    const bool island = it.depth == 1 && it.container >= 0 && links.res[it.container]->depth == 0;
    if (island)
      links.hang(it.container, it.k);
    else
      links.chain.push_back(it.k);
  }
}

// Deeper nesting: contours of even depth are regions, each of odd depth hangs under the first
// region one level up that holds most of its points.
void boolLinkDeep(BoolVec<BoolNestItem>& items, BoolVec<BoolNestProbe>& probes,
                  BoolNestLinks& links) {
  std::stable_sort(items.begin(), items.end(), [](const BoolNestItem& l, const BoolNestItem& r) {
    const int oddL = l.depth & 1, oddR = r.depth & 1;
    if (oddL != oddR) return oddL < oddR;
    if (l.depth != r.depth) return l.depth < r.depth;
    if (l.k->xmin != r.k->xmin) return l.k->xmin < r.k->xmin;
    return l.index < r.index;
  });
  BoolVec<int> evens(boolState.mem);
  for (const BoolNestItem& it : items)
    if ((it.depth & 1) == 0) evens.push_back(it.index);
  for (int e : evens) links.chain.push_back(links.res[e]);
  for (const BoolNestItem& it : items) {
    if ((it.depth & 1) == 0) continue;
    int holder = -1;
    for (int e : evens) {
      const Kont2D* ek = links.res[e];
      if (ek->depth + 1 != it.depth || ek->xmin > it.k->xmax || ek->xmax < it.k->xmin ||
          ek->ymin > it.k->ymax || ek->ymax < it.k->ymin)
        continue;
      if (boolMostlyInside(it.k, probes[e])) {
        holder = e;
        break;
      }
    }
    if (holder >= 0)
      links.hang(holder, it.k);
    else
      links.chain.push_back(it.k);
  }
}

}  // namespace

// Nests the results into a region list headed by the returned contour. Every contour is linked
// exactly once: a contour that finds no usable container becomes a region of its own.
Kont2D* boolNest(BoolVec<Kont2D*>& res) {
  const int n = static_cast<int>(res.size());
  BoolVec<BoolNestItem> items(static_cast<std::size_t>(n), boolState.mem);
  BoolVec<BoolNestProbe> probes(boolState.mem);
  probes.reserve(static_cast<std::size_t>(n));
  for (Kont2D* k : res) probes.emplace_back(k);
  const int maxDepth = boolNestDepths(res, probes, items);
  BoolNestLinks links{res};
  links.chain.reserve(static_cast<std::size_t>(n));
  links.tail.assign(static_cast<std::size_t>(n), nullptr);
  for (Kont2D* k : res) k->prev = k->next = k->child = nullptr;
  for (const BoolNestItem& it : items) it.k->depth = it.depth;
  if (maxDepth <= 1)
    boolLinkShallow(items, links);
  else
    boolLinkDeep(items, probes, links);
  BoolVec<Kont2D*>& chain = links.chain;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    chain[i]->prev = i > 0 ? chain[i - 1] : nullptr;
    chain[i]->next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
  }
  return chain.empty() ? nullptr : chain[0];
}

}  // namespace kbool
