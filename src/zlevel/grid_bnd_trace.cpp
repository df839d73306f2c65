// grid_bnd_trace.cpp - outlines of marked matrix cells as closed, rounded loops in model
// coordinates. Cell sides are found in doubled coordinates (cell centres at even, corners at odd
// values), chained into loops, converted and smoothed.
#include "zlevel/grid_bnd_trace.h"

#include <cmath>
#include <new>
#include <source_location>
#include <unordered_map>

#include "geometry/geo_error.h"
#include "geometry/kont_region.h"
#include "geometry/plane_geo.h"

namespace {

// State shared by every trace until gridBndResetState: gridBndSetRegion and gridBndUsePlainChain
// write it, gridBndTrace reads region and gridTraceCells reads plainChain.
struct GridBndState {
  const Kont2D* region = nullptr;  // snapping target of gridBndTrace; null: no snapping
  int plainChain = 0;              // 1: gridTraceCells chains with the plain scan
};
GridBndState gGridBnd;

// Records code under the "gridbnd" tag with the caller's line (the default argument is evaluated
// at the call site), then returns code so callers can return it directly.
int gridBndFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "gridbnd", static_cast<int>(at.line()));
  return code;
}

// Row goes into the high 32 bits and column into the low 32 bits. Each passes through uint32
// first, so a negative value cannot sign-extend over the other half, and distinct points get
// distinct keys.
std::uint64_t pointKey(GridEdgePoint p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.r)) << 32) |
         static_cast<std::uint32_t>(p.c);
}

// Of two edges that both start at the current edge's end, the one turning left.
std::int32_t pickLeft(const std::vector<GridEdgePoint>& pts, std::int32_t cur, std::int32_t a,
                      std::int32_t b) {
  // P and Q are the current edge's start and end, and K is the end of candidate a; the sign of the
  // cross product decides. Example: cur from (r 1, c 1) to (1, 3) with a ending at (3, 3) gives
  // 0·(-2) - (-2)·(-2) = -4, so a is chosen; with a ending at (-1, 3) it gives +4, so b is chosen.
  const GridEdgePoint P = pts[2 * static_cast<std::size_t>(cur)];
  const GridEdgePoint Q = pts[2 * static_cast<std::size_t>(cur) + 1];
  const GridEdgePoint K = pts[2 * static_cast<std::size_t>(a) + 1];
  const long long cross = static_cast<long long>(Q.c - K.c) * (P.r - K.r) -
                          static_cast<long long>(Q.r - K.r) * (P.c - K.c);
  return cross < 0 ? a : b;
}

// Midpoint cut of the loops of list from position `from` on; stops at a loop that does not close.
void smoothFrom(Seg2List* list, int from) {
  int first = from;
  while (first < list->count) {
    const int last = gridBndLoopEnd(list, first);
    if (last < 0) return;
    Seg2D* s = list->items;
    // The first midpoint is kept before s[first] is overwritten, so the loop's last new segment
    // can still end there and the loop stays closed.
    const double fx = 0.5 * (s[first].x1 + s[first].x2);
    const double fy = 0.5 * (s[first].y1 + s[first].y2);
    // Segment k becomes the join of its own midpoint and the next segment's midpoint; s[k + 1] is
    // read before step k + 1 rewrites it. The count stays the same: a square with sides of 2
    // becomes the diamond through their midpoints, with sides of √2.
    for (int k = first; k <= last; ++k) {
      const double mx = 0.5 * (s[k].x1 + s[k].x2);
      const double my = 0.5 * (s[k].y1 + s[k].y2);
      double nx = fx;
      double ny = fy;
      if (k < last) {
        nx = 0.5 * (s[k + 1].x1 + s[k + 1].x2);
        ny = 0.5 * (s[k + 1].y1 + s[k + 1].y2);
      }
      s[k] = Seg2D{mx, my, nx, ny};
    }
    first = last + 1;
  }
}

void snapFrom(Seg2List* list, int from, const Kont2D* region) {
  int first = from;
  while (first < list->count) {
    const int last = gridBndLoopEnd(list, first);
    if (last < 0) return;
    Seg2D* s = list->items;
    for (int k = first; k <= last; ++k) {
      const Point2D p{s[k].x2, s[k].y2};
      // Only end points are classified. The start of the following segment (the loop's first
      // segment, for the last) moves with each end point, so the loop stays joined.
      const int cls = kontClassifyPoint(region, p);
      Point2D q = p;
      // Bit 1 of the class sends the point to the outer contour and bit 4 sends it to the islands;
      // a point with neither bit keeps its place.
      if ((cls & 1) != 0) {
        q = gridBndNearestOnRegion(region, p, 0);
      } else if ((cls & 4) != 0) {
        q = gridBndNearestOnRegion(region, p, 1);
      } else {
        continue;
      }
      s[k].x2 = q.x;
      s[k].y2 = q.y;
      Seg2D& next = k < last ? s[k + 1] : s[first];
      next.x1 = q.x;
      next.y1 = q.y;
    }
    first = last + 1;
  }
}

int mergeFrom(Seg2List* list, int from) {
  const int n = list->count - from;
  // Three or fewer segments counted from `from` are left alone, and 0 is returned.
  if (n <= 3) return 0;
  Seg2D* s = list->items + from;
  int out = 0;
  Seg2D cur = s[0];
  for (int k = 1; k < n; ++k) {
    const Seg2D& nx = s[k];
    // This is twice the area of the triangle through cur's start, cur's end and nx's end. The 1e-6
    // limit is absolute, so the test does not scale with segment length.
    const double cross = (cur.x1 - nx.x2) * (cur.y2 - nx.y2) - (cur.y1 - nx.y2) * (cur.x2 - nx.x2);
    // nx must also start where cur ends, and k < n - 1 keeps the last segment out of any merge.
    if (k < n - 1 && std::fabs(cross) <= 1e-6 &&
        geoPtsClose(g2dSegStart(nx), g2dSegEnd(cur), kGridBndSame)) {
      cur.x2 = nx.x2;
      cur.y2 = nx.y2;
      continue;
    }
    // The compaction is in place, but out stays below k, so no write reaches a segment still to be
    // read.
    s[out++] = cur;
    cur = nx;
  }
  s[out++] = cur;
  list->count = from + out;
  return 1;
}

}  // namespace

void gridBndSetRegion(const Kont2D* region) { gGridBnd.region = region; }
void gridBndUsePlainChain(int flag) { gGridBnd.plainChain = flag != 0 ? 1 : 0; }
void gridBndResetState() { gGridBnd = GridBndState{}; }

int gridBndLoopEnd(const Seg2List* list, int first) {
  if (list == nullptr || first < 0 || first >= list->count) return -1;
  const Seg2D& f = list->items[first];
  // The search starts at first itself, so a segment that ends at its own start is a one-segment
  // loop.
  for (int k = first; k < list->count; ++k) {
    if (geoPtsClose(g2dSegEnd(list->items[k]), g2dSegStart(f), kGridBndSame)) return k;
  }
  return -1;
}

int gridBndEdges(const IntMatrix* matrix, int row0, int row1, int col0, int col1,
                 std::vector<GridEdgePoint>* points) {
  points->clear();
  // Cells outside the window count as unmarked, so a run touching the window's border still gets a
  // closing side.
  auto marked = [&](int i, int j) {
    return i >= row0 && i < row1 && j >= col0 && j < col1 &&
           matrix->cells[static_cast<std::size_t>(i) * matrix->cols + j] != 0;
  };
  // Emits the side shared by adjacent cells (i1, j1) and (i2, j2) in doubled coordinates: the
  // midpoint is (i1 + i2, j1 + j2), with the ends one unit either way across it. Swapping the
  // cells reverses the edge, so the marked cell always lies on the same side. Example: pair(i, j,
  // i, j - 1) runs from (2i + 1, 2j - 1) to (2i - 1, 2j - 1).
  auto pair = [&](int i1, int j1, int i2, int j2) {
    points->push_back(GridEdgePoint{i1 + i2 + j1 - j2, j1 + j2 + i2 - i1});
    points->push_back(GridEdgePoint{i1 + i2 + j2 - j1, j1 + j2 + i1 - i2});
  };
  try {
    for (int i = row0; i < row1; ++i) {
      bool prev = false;  // the column left of the window counts as unmarked
      // Running to col1 inclusive lets the unmarked column past the window close a run that
      // reaches the right border; the column pass does the same for rows.
      for (int j = col0; j <= col1; ++j) {
        const bool m = marked(i, j);
        if (m && !prev) pair(i, j, i, j - 1);
        if (!m && prev) pair(i, j - 1, i, j);
        prev = m;
      }
    }
    for (int j = col0; j < col1; ++j) {
      bool prev = false;
      for (int i = row0; i <= row1; ++i) {
        const bool m = marked(i, j);
        if (m && !prev) pair(i, j, i - 1, j);
        if (!m && prev) pair(i - 1, j, i, j);
        prev = m;
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

int gridBndChainPlain(const std::vector<GridEdgePoint>& pts, std::vector<std::int32_t>* order) {
  const auto n = static_cast<std::int32_t>(pts.size() / 2);
  try {
    order->assign(0, 0);
    order->reserve(static_cast<std::size_t>(n));
    std::vector<char> used(static_cast<std::size_t>(n), 0);
    std::int32_t cur = -1;
    for (std::int32_t placed = 0; placed < n; ++placed) {
      std::int32_t next = -1;
      if (cur >= 0) {
        const GridEdgePoint end = pts[2 * static_cast<std::size_t>(cur) + 1];
        std::int32_t a = -1;
        std::int32_t b = -1;
        // Quadratic scan: each step looks through all edges for unused ones that start at the
        // current end, keeping the first two in index order.
        for (std::int32_t j = 0; j < n && b < 0; ++j) {
          if (used[static_cast<std::size_t>(j)] != 0) continue;
          const GridEdgePoint s = pts[2 * static_cast<std::size_t>(j)];
          if (s.r != end.r || s.c != end.c) continue;
          (a < 0 ? a : b) = j;
        }
        // A single candidate is taken directly. Two candidates mean diagonal cells share the
        // corner, and pickLeft chooses between them.
        next = b < 0 ? a : pickLeft(pts, cur, a, b);
      }
      if (next < 0) {  // a new loop begins with the first edge not yet placed
        for (std::int32_t j = 0; j < n; ++j) {
          if (used[static_cast<std::size_t>(j)] == 0) {
            next = j;
            break;
          }
        }
      }
      used[static_cast<std::size_t>(next)] = 1;
      order->push_back(next);
      cur = next;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

int gridBndChain(const std::vector<GridEdgePoint>& pts, std::vector<std::int32_t>* order) {
  const auto n = static_cast<std::int32_t>(pts.size() / 2);
  try {
    order->assign(0, 0);
    order->reserve(static_cast<std::size_t>(n));
    // Edges by start point, in list order; at most two edges start at one corner.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> byStart;
    // The lists are filled in increasing index, so the first two unused entries are the same a and
    // b the plain scan finds, and the order comes out identical.
    byStart.reserve(static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j)
      byStart[pointKey(pts[2 * static_cast<std::size_t>(j)])].push_back(j);
    std::vector<char> used(static_cast<std::size_t>(n), 0);
    // firstFree only moves forward, because placed edges never become unused again; new loops
    // start at the lowest unused index, as in the plain scan.
    std::int32_t firstFree = 0;
    std::int32_t cur = -1;
    for (std::int32_t placed = 0; placed < n; ++placed) {
      std::int32_t next = -1;
      if (cur >= 0) {
        const auto it = byStart.find(pointKey(pts[2 * static_cast<std::size_t>(cur) + 1]));
        if (it != byStart.end()) {
          std::int32_t a = -1;
          std::int32_t b = -1;
          for (const std::int32_t j : it->second) {
            if (used[static_cast<std::size_t>(j)] != 0) continue;
            (a < 0 ? a : b) = j;
            if (b >= 0) break;
          }
          next = b < 0 ? a : pickLeft(pts, cur, a, b);
        }
      }
      if (next < 0) {
        while (used[static_cast<std::size_t>(firstFree)] != 0) ++firstFree;
        next = firstFree;
      }
      used[static_cast<std::size_t>(next)] = 1;
      order->push_back(next);
      cur = next;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

int gridTraceCells(const IntMatrix* matrix, int row0, int row1, int col0, int col1, Point2D origin,
                   Point2D steps, Seg2List* list) {
  // The list is checked before the matrix, so a null list fails even when the matrix is null.
  if (list == nullptr || list->capacity < 3) return gridBndFail(-1);
  if (matrix == nullptr || matrix->rows <= 0 || matrix->cols <= 0) return 1;
  if (row0 < 0 || col0 < 0 || row1 > matrix->rows || col1 > matrix->cols) return gridBndFail(-1);
  std::vector<GridEdgePoint> pts;
  std::vector<std::int32_t> order;
  if (gridBndEdges(matrix, row0, row1, col0, col1, &pts) < 0) return gridBndFail(-1);
  const int chained =
      gGridBnd.plainChain != 0 ? gridBndChainPlain(pts, &order) : gridBndChain(pts, &order);
  if (chained < 0) return gridBndFail(-1);
  // Only loops appended from here on are smoothed; earlier segments in the list stay unchanged.
  const int from = list->count;
  for (const std::int32_t e : order) {
    const GridEdgePoint a = pts[2 * static_cast<std::size_t>(e)];
    const GridEdgePoint b = pts[2 * static_cast<std::size_t>(e) + 1];
    // Doubled coordinates are halved back: column 2j - 1 maps to x0 + (j - 0.5)·sx, half a step
    // before node j.
    const Seg2D seg{origin.x + a.c * steps.x / 2, origin.y + a.r * steps.y / 2,
                    origin.x + b.c * steps.x / 2, origin.y + b.r * steps.y / 2};
    if (lstSeg2Append(list, seg) < 0) return gridBndFail(-1);
  }
  // This first cut runs whatever the segment count, unlike gridBndSmooth.
  smoothFrom(list, from);
  return 1;
}

void gridBndSmooth(Seg2List* list) {
  if (list == nullptr || list->count < 5) return;
  smoothFrom(list, 0);
}

Point2D gridBndNearestOnRegion(const Kont2D* region, Point2D p, int islands) {
  Point2D best = p;
  double bestD = -1.0;
  // bestD starts negative so the first candidate is always taken; the strict < keeps the earliest
  // of equal distances.
  auto consider = [&](Point2D q) {
    const double d = geoDist2D(p, q);
    if (bestD < 0.0 || d < bestD) {
      bestD = d;
      best = q;
    }
  };
  auto scan = [&](const Kont2D* k) {
    for (int s = 0; s < k->count; ++s) {
      const Seg2D& seg = k->segments[s];
      Point2D foot{};
      if (geoFootOnSeg(p, seg, &foot) == 1) consider(foot);
      consider(Point2D{seg.x1, seg.y1});
    }
  };
  if (region == nullptr) return p;
  if (islands == 0) {
    scan(region);
  } else {
    // Islands are the region's child and that child's chain of next siblings; the outer contour is
    // not scanned in this case.
    for (const Kont2D* k = region->child; k != nullptr; k = k->next) scan(k);
  }
  return best;
}

void gridBndSnapToRegion(Seg2List* list, const Kont2D* region) {
  if (list == nullptr || region == nullptr) return;
  snapFrom(list, 0, region);
}

int gridBndMergeCollinear(Seg2List* list) {
  if (list == nullptr) return 0;
  return mergeFrom(list, 0);
}

int gridBndTrace(const IntMatrix* matrix, Point2D origin, Point2D steps, Seg2List* list) {
  if (list == nullptr || list->capacity < 3) return gridBndFail(-1);
  if (matrix == nullptr || matrix->rows <= 0 || matrix->cols <= 0) return 1;
  const int from = list->count;
  const int r = gridTraceCells(matrix, 0, matrix->rows, 0, matrix->cols, origin, steps, list);
  if (r < 0) return r;
  // Smoothing keeps the count, so both passes depend on the same test: a trace of fewer than 5
  // segments gets only gridTraceCells' cut.
  for (int pass = 0; pass < 2; ++pass) {
    if (list->count - from >= 5) smoothFrom(list, from);
  }
  // Snapping follows smoothing, so the rounded points are what gets pulled onto the region.
  if (gGridBnd.region != nullptr) snapFrom(list, from, gGridBnd.region);
  // The return value is ignored: a trace of three or fewer segments just stays unmerged.
  mergeFrom(list, from);
  return 1;
}
