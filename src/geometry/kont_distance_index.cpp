// kont_distance_index.cpp - kontSignedDistance through cell grids: the least distance by a search
// in rings of cells about the point, the inside test by the row of the point's height.
#include "geometry/kont_distance_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "geometry/kont_region.h"
#include "geometry/plane_geo.h"

namespace {

// The items' boxes widen by this times (1 + the largest coordinate): a distance is rounded by a
// few units in the last place of the coordinates (the line of an edge through its two ends, the
// foot within the edge), and a cell's side is placed within as little.
constexpr double kMarginPerCoordinate = 1e-9;

// The distance of p to the item: a start point's, or the line's of an edge whose foot lies on it
// (false: the edge does not count), as the scan measures them.
bool itemDistance(const KontDistItem& item, const Point2D& p, double* d) {
  if (item.vertex) {
    *d = geoDist2D(p, g2dSegStart(item.seg));
    return true;
  }
  Point2D foot{};
  if (geoFootOnSeg(p, item.seg, &foot) != 1) return false;
  *d = geoDistToLine(p, item.seg);
  return true;
}

bool finite(const Seg2D& s) {
  return std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2);
}

// The items of the scan's walk; false when a coordinate is not finite.
bool collectItems(KontDistIndex* x, double* largest) {
  const Kont2D* region = x->region;
  for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k))
    x->contours.push_back(k);
  const std::size_t last = x->contours.size() - 1;
  for (std::size_t c = 0; c < x->contours.size(); ++c) {
    const Kont2D* k = x->contours[c];
    const int n = k->segments != nullptr ? k->count : 0;
    const Seg2D* s = k->segments;
    for (int i = 0; i < n; ++i) {
      x->items.push_back(KontDistItem{Seg2D{s[i].x1, s[i].y1, s[i].x1, s[i].y1}, true, true});
    }
    const int edges = k->closed == 1 ? n : n - 1;
    for (int i = 0; i < edges; ++i) {
      const Seg2D edge{s[i].x1, s[i].y1, s[(i + 1) % n].x1, s[(i + 1) % n].y1};
      x->items.push_back(KontDistItem{edge, false, c != last});
    }
  }
  for (const KontDistItem& item : x->items) {
    if (!finite(item.seg)) return false;
    *largest = std::max({*largest, std::fabs(item.seg.x1), std::fabs(item.seg.y1),
                         std::fabs(item.seg.x2), std::fabs(item.seg.y2)});
  }
  return true;
}

// The edges that can flip the inside test's parity: those of every contour the test reads (at
// least 3 segments), each from the previous start point to its own, as kontParity walks them.
int buildRows(KontDistIndex* x) {
  std::vector<double> boxes;
  for (std::size_t c = 0; c < x->contours.size(); ++c) {
    const Kont2D* k = x->contours[c];
    if (k->segments == nullptr || k->count < 3) continue;
    const Seg2D* s = k->segments;
    for (int j = 0; j < k->count; ++j) {
      const double yi = s[j == 0 ? k->count - 1 : j - 1].y1, yj = s[j].y1;
      x->flipContour.push_back(static_cast<int>(c));
      x->flipEdge.push_back(j);
      boxes.insert(boxes.end(), {0.0, std::min(yi, yj), 0.0, std::max(yi, yj)});
    }
  }
  return gridCellsBuild(&x->rows, boxes.data(), static_cast<int>(x->flipEdge.size()), 0.0);
}

int buildNear(KontDistIndex* x) {
  std::vector<double> boxes;
  boxes.reserve(4 * x->items.size());
  for (const KontDistItem& item : x->items) {
    const Seg2D& s = item.seg;
    boxes.insert(boxes.end(), {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2),
                               std::max(s.y1, s.y2)});
  }
  return gridCellsBuild(&x->near, boxes.data(), static_cast<int>(x->items.size()), x->margin);
}

// The least distance of the items as the scan finds it, or 0 when an item that decides lies
// below kKontAtVertex. The cells are read in square rings about the point's cell; once the
// distance to the nearest side of the block read so far, less the margin twice (the items' boxes
// and the sides' placing), exceeds the least distance found and kKontAtVertex, no item outside
// the block can reach either.
double leastDistance(KontDistIndex& x, const Point2D& p, bool* zero) {
  const CellGrid& g = x.near;
  if (++x.stamp == 0) {
    std::fill(x.seen.begin(), x.seen.end(), 0u);
    x.stamp = 1;
  }
  const int c0 = gridCellsCol(g, p.x), r0 = gridCellsRow(g, p.y);
  double best = DBL_MAX;
  auto readCell = [&](int col, int row) {
    const std::size_t cell = static_cast<std::size_t>(row) * g.cols + col;
    for (int k = g.start[cell]; k < g.start[cell + 1]; ++k) {
      const int i = g.items[static_cast<std::size_t>(k)];
      unsigned& seen = x.seen[static_cast<std::size_t>(i)];
      if (seen == x.stamp) continue;
      seen = x.stamp;
      const KontDistItem& item = x.items[static_cast<std::size_t>(i)];
      double d = 0.0;
      if (!itemDistance(item, p, &d)) continue;
      if (item.decides && d < kKontAtVertex) *zero = true;
      best = std::fmin(best, d);
    }
  };
  for (int ring = 0;; ++ring) {
    const int lc = c0 - ring, hc = c0 + ring, lr = r0 - ring, hr = r0 + ring;
    for (int row = std::max(lr, 0); row <= std::min(hr, g.rows - 1); ++row) {
      if (row == lr || row == hr) {
        for (int col = std::max(lc, 0); col <= std::min(hc, g.cols - 1); ++col) readCell(col, row);
        continue;
      }
      if (lc >= 0) readCell(lc, row);
      if (hc <= g.cols - 1) readCell(hc, row);
    }
    if (*zero) return 0.0;
    double side = std::numeric_limits<double>::infinity();
    if (lc > 0) side = std::min(side, p.x - (g.xmin + lc * g.colWidth));
    if (hc < g.cols - 1) side = std::min(side, g.xmin + (hc + 1) * g.colWidth - p.x);
    if (lr > 0) side = std::min(side, p.y - (g.ymin + lr * g.rowHeight));
    if (hr < g.rows - 1) side = std::min(side, g.ymin + (hr + 1) * g.rowHeight - p.y);
    if (side == std::numeric_limits<double>::infinity()) break;  // every cell read
    if (side - 2.0 * x.margin > std::max(best, kKontAtVertex)) break;
  }
  return best;
}

// kontClassifyPoint(region, p) == 2 through the rows: the parity of each contour the point lies
// in the box of, from the edges of the point's row (an edge of another row has both ends above or
// both below the point and cannot flip it).
bool insideRegion(KontDistIndex& x, const Point2D& p) {
  const Kont2D* region = x.region;
  if (region->mesh != nullptr) return kontClassifyPoint(region, p) == 2;
  const CellGrid& g = x.rows;
  const std::size_t row = static_cast<std::size_t>(gridCellsRow(g, p.y));
  std::size_t touched = 0;
  for (int k = g.start[row]; k < g.start[row + 1]; ++k) {
    const std::size_t e = static_cast<std::size_t>(g.items[static_cast<std::size_t>(k)]);
    const int c = x.flipContour[e];
    const Kont2D* kont = x.contours[static_cast<std::size_t>(c)];
    if (p.x < kont->xmin || p.x > kont->xmax || p.y < kont->ymin || p.y > kont->ymax) continue;
    const Seg2D* s = kont->segments;
    const int j = x.flipEdge[e];
    const Seg2D& prev = s[j == 0 ? kont->count - 1 : j - 1];
    if (!kontParityFlips(p, prev.x1, prev.y1, s[j].x1, s[j].y1)) continue;
    char& bit = x.parity[static_cast<std::size_t>(c)];
    if (bit == 0 && !x.flipped[static_cast<std::size_t>(c)]) {
      x.flipped[static_cast<std::size_t>(c)] = true;
      x.touched[static_cast<std::size_t>(touched++)] = c;  // each contour once: room for all
    }
    bit ^= 1;
  }
  bool inside = x.parity[0] != 0;
  for (std::size_t t = 0; t < touched; ++t) {
    const std::size_t c = static_cast<std::size_t>(x.touched[t]);
    if (c != 0 && x.parity[c] != 0) inside = false;
    x.parity[c] = 0;
    x.flipped[c] = false;
  }
  return inside;
}

}  // namespace

int kontDistIndexBuild(KontDistIndex* index, const Kont2D* region) {
  if (index == nullptr) return 0;
  KontDistIndex& x = *index;
  x = KontDistIndex{};
  x.region = region;
  if (region == nullptr) return 0;
  try {
    double largest = 0.0;
    if (!collectItems(&x, &largest)) return 0;
    int points = 0;
    for (const KontDistItem& item : x.items) points += item.vertex ? 1 : 0;
    if (points < kKontDistIndexMinPoints) return 0;
    x.margin = kMarginPerCoordinate * (1.0 + largest);
    if (buildNear(&x) != 1 || buildRows(&x) != 1) return 0;
    x.seen.assign(x.items.size(), 0u);
    x.parity.assign(x.contours.size(), 0);
    x.touched.assign(x.contours.size(), 0);
    x.flipped.assign(x.contours.size(), false);
    x.scan = false;
    return 1;
  } catch (const std::bad_alloc&) {
    x = KontDistIndex{};
    x.region = region;
    return 0;
  }
}

double kontDistIndexSigned(KontDistIndex& index, const Point2D& p) {
  if (index.scan || !std::isfinite(p.x) || !std::isfinite(p.y)) {
    return kontSignedDistance(p, index.region);
  }
  bool zero = false;
  const double d = leastDistance(index, p, &zero);
  if (zero) return 0.0;
  return insideRegion(index, p) ? d : -d;
}
