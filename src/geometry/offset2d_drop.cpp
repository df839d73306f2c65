// offset2d_drop.cpp - the start candidates that a traced path passes leave the list: a candidate
// whose move crosses a traced segment, or whose end (or, on the side of the contact, whose start)
// a traced segment passes near, starts on a loop already traced.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/lst_sort.h"
#include "geometry/offset2d_internal.h"
#include "geometry/plane_geo.h"

namespace off2d {
namespace {

constexpr double kPassRadius = 0.2;  // a traced segment passes a candidate end this near
constexpr double kPassOnSeg = 0.001;
constexpr double kPassBox = 0.5;
constexpr double kDropCell = 4.0;  // least cell side of the candidates' grid when dropping

// The candidates' order (stelCompareByBox: lower y ascending, higher y descending, lower x
// ascending, higher x descending), where the sort can inline it.
int candOrder(const Seg2D& s, const Seg2D& t) {
  const double a[4] = {std::fmin(s.y1, s.y2), -std::fmax(s.y1, s.y2), std::fmin(s.x1, s.x2),
                       -std::fmax(s.x1, s.x2)};
  const double b[4] = {std::fmin(t.y1, t.y2), -std::fmax(t.y1, t.y2), std::fmin(t.x1, t.x2),
                       -std::fmax(t.x1, t.x2)};
  for (int k = 0; k < 4; ++k) {
    if (a[k] < b[k]) return -1;
    if (a[k] > b[k]) return 1;
  }
  return 0;
}

double lowY(const Seg2D& s) { return std::min(s.y1, s.y2); }

// 1 when the traced segment s passes the candidate end e: the line of s cuts the circle of radius
// kPassRadius about e on s, or an end of s lies within that radius.
bool endPassed(const Seg2D& s, const Point2D& e) {
  if (std::hypot(s.x1 - e.x, s.y1 - e.y) <= kPassRadius) return true;
  if (std::hypot(s.x2 - e.x, s.y2 - e.y) <= kPassRadius) return true;
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len = std::hypot(dx, dy);
  if (len < 1e-12) return false;
  const double ux = dx / len, uy = dy / len;
  const double t = (e.x - s.x1) * ux + (e.y - s.y1) * uy;  // foot along s
  const double h = std::fabs((e.x - s.x1) * uy - (e.y - s.y1) * ux);
  if (h > kPassRadius) return false;
  const double half = std::sqrt(kPassRadius * kPassRadius - h * h);
  const double slack = kPassOnSeg;
  for (const double c : {t - half, t + half}) {
    if (c >= -slack && c <= len + slack) return true;
  }
  return false;
}

struct Box {
  double x0, y0, x1, y1;
};

// The box of the traced segments [from, end).
Box tracedBox(const PkoList* t, int from) {
  Box b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int i = from; i < t->count; ++i) {
    b.x0 = std::min(b.x0, t->boxes[i].min.x);
    b.y0 = std::min(b.y0, t->boxes[i].min.y);
    b.x1 = std::max(b.x1, t->boxes[i].max.x);
    b.y1 = std::max(b.y1, t->boxes[i].max.y);
  }
  return b;
}

// One traced segment as the pass test takes it: the segment, its box, the box of the whole path,
// its line a x + b y + c = 0 with the side of its contact point, and the band of candidates' lower
// y that it may pass, [fromY, box.max.y + kPassBox].
struct PassTest {
  Seg2D s;
  PkoBox box;
  Box path;
  bool hasLine;
  double la, lb, lc;
  double touchSide;
  double fromY;
};

PassTest passTestOf(const PkoList* t, int i, const Box& path, double maxCandDy) {
  const Seg3D& s3 = t->segments[i];
  PassTest p{};
  p.s = Seg2D{s3.start.x, s3.start.y, s3.end.x, s3.end.y};
  p.box = t->boxes[i];
  p.path = path;
  p.fromY = p.box.min.y - kPassBox - maxCandDy;
  p.hasLine = geoLineEq(p.s, &p.la, &p.lb, &p.lc) == 1;
  const Point3D& touch = t->vectors[i];
  p.touchSide = p.la * touch.x + p.lb * touch.y + p.lc;
  return p;
}

// 1 when the traced segment passes the candidate k: near both boxes, and its move crosses the
// segment, or the segment passes its end, or its start on the side of the contact.
bool passes(const PassTest& p, const Seg2D& k) {
  const double kx0 = std::min(k.x1, k.x2), kx1 = std::max(k.x1, k.x2);
  const double ky0 = lowY(k), ky1 = std::max(k.y1, k.y2);
  if (kx0 > p.path.x1 + kPassBox || kx1 < p.path.x0 - kPassBox || ky0 > p.path.y1 + kPassBox ||
      ky1 < p.path.y0 - kPassBox)
    return false;
  if (kx0 > p.box.max.x + kPassBox || kx1 < p.box.min.x - kPassBox || ky1 < p.box.min.y - kPassBox)
    return false;
  if (geoSegsCross(p.s, k) == 1) return true;
  if (endPassed(p.s, g2dSegEnd(k))) return true;
  if (!p.hasLine || !endPassed(p.s, g2dSegStart(k))) return false;
  const double side = p.la * k.x1 + p.lb * k.y1 + p.lc;
  return (side > 0.0 && p.touchSide > 0.0) || (side < 0.0 && p.touchSide < 0.0);
}

// Marks the candidates the segment passes, scanning the sorted candidates of its band of lower y
// (the oracle of the grid's search).
void markByScan(const PassTest& p, const Seg2D* c, int n, std::vector<char>& gone) {
  int j = static_cast<int>(
      std::lower_bound(c, c + n, p.fromY, [](const Seg2D& a, double y) { return lowY(a) < y; }) -
      c);
  for (; j < n; ++j) {
    if (lowY(c[j]) > p.box.max.y + kPassBox) break;
    if (!gone[j] && passes(p, c[j])) gone[j] = 1;
  }
}

// The candidates on a cell grid, so that a traced segment visits those near it rather than every
// candidate in its band of heights.
int buildCandGrid(const Seg2D* c, int n, CellGrid* grid) {
  std::vector<double> boxes(4 * static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    boxes[4 * j] = std::min(c[j].x1, c[j].x2);
    boxes[4 * j + 1] = std::min(c[j].y1, c[j].y2);
    boxes[4 * j + 2] = std::max(c[j].x1, c[j].x2);
    boxes[4 * j + 3] = std::max(c[j].y1, c[j].y2);
  }
  return gridCellsBuild(grid, boxes.data(), n, 0.0, kDropCell);
}

// Marks the candidates of the grid's cells about the traced segment i that it passes, each
// candidate of its band once (seenBy holds the last segment that looked at a candidate).
void markByGrid(const PassTest& p, int i, const Seg2D* c, const CellGrid& grid,
                std::vector<int>& seenBy, std::vector<char>& gone) {
  const int c0 = gridCellsCol(grid, p.box.min.x - kPassBox),
            c1 = gridCellsCol(grid, p.box.max.x + kPassBox);
  const int r0 = gridCellsRow(grid, p.box.min.y - kPassBox),
            r1 = gridCellsRow(grid, p.box.max.y + kPassBox);
  auto look = [&](int j) {
    if (seenBy[static_cast<std::size_t>(j)] == i) return;
    seenBy[static_cast<std::size_t>(j)] = i;
    const double ky0 = lowY(c[j]);
    if (ky0 < p.fromY || ky0 > p.box.max.y + kPassBox) return;
    if (!gone[j] && passes(p, c[j])) gone[j] = 1;
  };
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const int cell = row * grid.cols + col;
      for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e)
        look(grid.items[static_cast<std::size_t>(e)]);
    }
  }
}

// Keeps the candidates not marked gone, in their order.
void keepUnpassed(StelList* cl, const std::vector<char>& gone) {
  int kept = 0;
  for (int j = 0; j < cl->count; ++j) {
    if (!gone[j]) cl->segments[kept++] = cl->segments[j];
  }
  cl->count = kept;
}

}  // namespace

void sortCandidates(Offset& w) {
  if (w.sorted) return;
  lstSortTyped(w.cands->segments, w.cands->count,
               [](const Seg2D& a, const Seg2D& b) { return candOrder(a, b); });
  w.sorted = true;
}

int dropPassed(Offset& w, int from) {
  sortCandidates(w);
  StelList* cl = w.cands;
  const PkoList* t = w.traced;
  if (from >= t->count || cl->count == 0) return 1;
  const Box path = tracedBox(t, from);
  std::vector<char> gone;
  try {
    gone.assign(static_cast<std::size_t>(cl->count), 0);
  } catch (const std::bad_alloc&) {
    return off2dFail(-1);
  }
  const Seg2D* c = cl->segments;
  const int n = cl->count;
  if (off2dState.seedWay == SeedWay::kPlain) {
    for (int i = from; i < t->count; ++i)
      markByScan(passTestOf(t, i, path, w.maxCandDy), c, n, gone);
  } else {
    CellGrid grid;
    if (const int rc = buildCandGrid(c, n, &grid); rc != 1) return off2dFail(rc);
    std::vector<int> seenBy(static_cast<std::size_t>(n), -1);
    for (int i = from; i < t->count; ++i)
      markByGrid(passTestOf(t, i, path, w.maxCandDy), i, c, grid, seenBy, gone);
  }
  keepUnpassed(cl, gone);
  return 1;
}

}  // namespace off2d
