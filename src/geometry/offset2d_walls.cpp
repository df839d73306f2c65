// offset2d_walls.cpp - the walls of the region offset and the questions asked of them: the
// crossing parity of points against the region's contours, the walls sorted and on their grids,
// whether a wall comes near a point and which wall is nearest.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/lst_sort.h"
#include "geometry/offset2d_internal.h"
#include "geometry/plane_geo.h"

namespace off2d {

int ParityIndex::buildRows(double h, long long r0, long long rows) {
  rowH_ = h;
  row0_ = r0;
  rowStart_.clear();
  rowXs_.clear();
  if (edges_.empty() || rows <= 0) return 1;
  try {
    rowStart_.assign(static_cast<std::size_t>(rows) + 1, 0);
    std::vector<int> fill;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (long long j = 0; j < rows; ++j) rowStart_[j + 1] += rowStart_[j];
        rowXs_.assign(static_cast<std::size_t>(rowStart_[rows]), 0.0);
        fill.assign(rowStart_.begin(), rowStart_.end() - 1);
      }
      for (const Seg2D& s : edges_) {
        // The rows the edge may cross, one more each side against the rounding of the bounds.
        const long long a =
            std::max(r0, static_cast<long long>(std::floor(std::min(s.y1, s.y2) / h)) - 1);
        const long long b = std::min(
            r0 + rows - 1, static_cast<long long>(std::ceil(std::max(s.y1, s.y2) / h)) + 1);
        for (long long r = a; r <= b; ++r) {
          const double y = static_cast<double>(r) * h;
          if ((s.y1 > y) == (s.y2 > y)) continue;
          const std::size_t j = static_cast<std::size_t>(r - r0);
          if (pass == 0) {
            ++rowStart_[j + 1];
          } else {
            rowXs_[static_cast<std::size_t>(fill[j]++)] =
                s.x1 + (y - s.y1) * (s.x2 - s.x1) / (s.y2 - s.y1);
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    rowStart_.clear();
    rowXs_.clear();
    return -1;
  }
  for (std::size_t j = 0; j + 1 < rowStart_.size(); ++j)
    std::sort(rowXs_.begin() + rowStart_[j], rowXs_.begin() + rowStart_[j + 1]);
  return 1;
}

int ParityIndex::buildFrom(const Kont2D* region, bool islands) {
  std::vector<Seg2D> edges;
  try {
    for (const Kont2D* k = region; k != nullptr; k = islands ? kontWalkNext(region, k) : nullptr) {
      if (k->count < 3) continue;
      for (int i = 0; i < k->count; ++i) {
        const Seg2D& a = k->segments[i];
        const Seg2D& b = k->segments[(i + 1) % k->count];
        edges.push_back(Seg2D{a.x1, a.y1, b.x1, b.y1});
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return buildEdges(std::move(edges));
}

int ParityIndex::buildEdges(std::vector<Seg2D> edges) {
  edges_ = std::move(edges);
  const int n = static_cast<int>(edges_.size());
  if (n == 0) return 1;
  x0_ = y0_ = DBL_MAX;
  x1_ = y1_ = -DBL_MAX;
  for (const Seg2D& s : edges_) {
    x0_ = std::min({x0_, s.x1, s.x2});
    x1_ = std::max({x1_, s.x1, s.x2});
    y0_ = std::min({y0_, s.y1, s.y2});
    y1_ = std::max({y1_, s.y1, s.y2});
  }
  slabs_ = std::max(1, std::min(n / 2, 1 << 16));
  scale_ = y1_ > y0_ ? slabs_ / (y1_ - y0_) : 0.0;
  try {
    start_.assign(static_cast<std::size_t>(slabs_) + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> fill;
      if (pass == 1) {
        for (int j = 0; j < slabs_; ++j) start_[j + 1] += start_[j];
        items_.assign(static_cast<std::size_t>(start_[slabs_]), 0);
        fill.assign(start_.begin(), start_.end() - 1);
      }
      for (int i = 0; i < n; ++i) {
        const Seg2D& s = edges_[static_cast<std::size_t>(i)];
        const int s0 = slab(std::min(s.y1, s.y2)), s1 = slab(std::max(s.y1, s.y2));
        for (int j = s0; j <= s1; ++j) {
          if (pass == 0)
            ++start_[j + 1];
          else
            items_[fill[j]++] = i;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

namespace {

int compareWallX1(const void* a, const void* b) {
  const double x = static_cast<const Seg2D*>(a)->x1, y = static_cast<const Seg2D*>(b)->x1;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// 1 when the wall a comes within tol of p: near its line and projecting inside it, or an end
// within tol.
bool wallWithinTol(const Seg2D& a, const Point2D& p, double tol) {
  if (std::min(a.x1, a.x2) > p.x + tol || std::max(a.x1, a.x2) < p.x - tol ||
      std::min(a.y1, a.y2) > p.y + tol || std::max(a.y1, a.y2) < p.y - tol)
    return false;
  if (geoDistToLine(p, a) > tol) return false;
  if (geoProjInSeg(a, p) == 1) return true;
  return std::hypot(p.x - a.x1, p.y - a.y1) <= tol || std::hypot(p.x - a.x2, p.y - a.y2) <= tol;
}

// The least cell side of a grid (0 when it has none): a cell of ring k + 1 about a point's cell
// lies at least k sides away from the point.
double leastCellSide(const CellGrid& g) {
  double side = 0.0;
  if (g.colWidth > 0.0) side = g.colWidth;
  if (g.rowHeight > 0.0) side = side > 0.0 ? std::min(side, g.rowHeight) : g.rowHeight;
  return side;
}

// The squared distance from p to the cell (row, col) of the grid, its outer cells open outwards,
// grown by a hair against the rounding of the cell bounds.
double cellDistance2(const CellGrid& g, int row, int col, const Point2D& p, double hair) {
  double dx = 0.0, dy = 0.0;
  if (g.colWidth > 0.0) {
    if (col > 0) dx = std::max(dx, g.xmin + col * g.colWidth - hair - p.x);
    if (col < g.cols - 1) dx = std::max(dx, p.x - (g.xmin + (col + 1) * g.colWidth + hair));
  }
  if (g.rowHeight > 0.0) {
    if (row > 0) dy = std::max(dy, g.ymin + row * g.rowHeight - hair - p.y);
    if (row < g.rows - 1) dy = std::max(dy, p.y - (g.ymin + (row + 1) * g.rowHeight + hair));
  }
  return dx * dx + dy * dy;
}

// The search of nearestWallAround: the fine grid's cells from p's cell outwards, ring by ring,
// until no ring further out can hold a nearer wall. *tie tells whether another wall point than
// the one returned may lie as near (the coarse grid might then give that other point). With prune,
// a cell lying farther from p than the nearest wall so far is passed over: the least distance
// stays, but of walls as near another may come first.
double nearestWallRings(const Offset& w, const Point2D& p, double reach, Point2D* at, bool* tie,
                        bool prune) {
  double best2 = reach * reach;
  bool even = false;
  if (w.walls->count == 0) return reach;
  const CellGrid& g = w.nearGrid;
  const CellWindow win = windowAbout(g, p, reach);
  const int pc = gridCellsCol(g, p.x), pr = gridCellsRow(g, p.y);
  const int rings = std::max({pc - win.c0, win.c1 - pc, pr - win.r0, win.r1 - pr});
  const double side = leastCellSide(g);
  auto nearer = [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    if (d2 < best2) {
      best2 = d2;
      *at = f;
      even = false;
    } else if (d2 == best2 && (f.x != at->x || f.y != at->y)) {
      even = true;
    }
    return false;
  };
  const double hair = 1e-9 * std::max({g.colWidth, g.rowHeight, 1.0});
  auto visit = [&](int row, int col) {
    if (prune && cellDistance2(g, row, col, p, hair) > best2) return;
    anyWallInCell(w, g, row, col, nearer);
  };
  for (int k = 0; k <= rings; ++k) {
    visitRing(win, pr, pc, k, visit);
    if (side > 0.0 && best2 <= (k * side) * (k * side)) {
      // A wall of the rings not visited lies no nearer, but may lie as near.
      if (best2 == (k * side) * (k * side)) even = true;
      break;
    }
  }
  if (tie != nullptr) *tie = even;
  return std::sqrt(best2);
}

}  // namespace

int buildWalls(Offset& w) {
  int n = 0;
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) n += k->count;
  w.walls = kontNew(nullptr, n);
  if (w.walls == nullptr) return off2dFail(-1);
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) {
    for (int i = 0; i < k->count; ++i) {
      Seg2D s = k->segments[i];
      if (s.x2 <= s.x1) s = Seg2D{s.x2, s.y2, s.x1, s.y1};
      if (kontAppendSeg(w.walls, &s) != 1) return off2dFail(-1);
    }
  }
  lstSortTyped(w.walls->segments, w.walls->count,
               [](const Seg2D& a, const Seg2D& b) { return compareWallX1(&a, &b); });
  w.walls->closed = w.region->closed;
  w.walls->z = 0.0;
  for (int i = 0; i < w.walls->count; ++i) w.wallLength += segLength(w.walls->segments[i]);
  return 1;
}

int buildWallGrid(Offset& w) {
  const int n = w.walls->count;
  w.gridWalls.assign(w.walls->segments, w.walls->segments + n);
  std::vector<double> boxes(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Seg2D& s = w.walls->segments[i];
    boxes[4 * i] = std::min(s.x1, s.x2);
    boxes[4 * i + 1] = std::min(s.y1, s.y2);
    boxes[4 * i + 2] = std::max(s.x1, s.x2);
    boxes[4 * i + 3] = std::max(s.y1, s.y2);
  }
  int r = gridCellsBuild(&w.wallGrid, boxes.data(), n, 0.0, kWorkDistance * kCandFactor);
  if (r == 1) r = gridCellsBuild(&w.nearGrid, boxes.data(), n, 0.0, kWorkDistance * kNearCell);
  return r == 1 ? 1 : off2dFail(r);
}

bool wallNear(const Offset& w, const Point2D& p, double tol) {
  return wallAround(w, p, tol, [&](const Seg2D& a) { return wallWithinTol(a, p, tol); });
}

double nearestWall(const Offset& w, const Point2D& p, double reach, Point2D* at) {
  double best2 = reach * reach;
  anyWallNear(w, p, reach, [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    if (d2 < best2) {
      best2 = d2;
      *at = f;
    }
    return false;
  });
  return std::sqrt(best2);
}

double nearestWallAround(const Offset& w, const Point2D& p, double reach, Point2D* at, bool* tie) {
  if (off2dState.seedWay != SeedWay::kPlain) {
    bool even = false;
    const double d = nearestWallRings(w, p, reach, at, &even, true);
    if (!even) {
      if (tie != nullptr) *tie = false;
      return d;
    }
  }
  return nearestWallRings(w, p, reach, at, tie, false);
}

bool wallWithin(const Offset& w, const Point2D& p, double low) {
  // Squares just above low^2 are decided by the root, as the caller of nearestWall decides.
  const double lowSq = low * low * (1.0 + 1e-9);
  return wallAround(w, p, low, [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    return d2 <= lowSq && std::sqrt(d2) <= low;
  });
}

}  // namespace off2d
