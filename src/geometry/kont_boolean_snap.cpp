// kont_boolean_snap.cpp - the corner snap of the Boolean operations: vertices of B that nearly meet
// a vertex of A are moved onto it, so that corners of the two operands that nearly meet meet
// exactly.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "geometry/bucket_grid.h"
#include "geometry/geo_error.h"
#include "geometry/kont_boolean_internal.h"

namespace kbool {

namespace {

// The nearest vertex of A within the snap reach of (x, y) in x and in y, the first of A's order
// on a tie; -1 for none. Candidates are offered one by one.
struct BoolSnapBest {
  double x, y;
  double best = DBL_MAX;
  int index = -1;
  void offer(const Point2D& v, int j) {
    if (std::fabs(v.x - x) > kVertexSnap || std::fabs(v.y - y) > kVertexSnap) return;
    const double d = std::hypot(v.x - x, v.y - y);
    if (d < best || (d == best && j < index)) {
      best = d;
      index = j;
    }
  }
};

void boolSnapOne(BoolContext& c, int i, int j) {
  if (j < 0) return;
  c.snapTo[i] = j;
  c.b.segs[i].x1 = c.vertsA[j].x;
  c.b.segs[i].y1 = c.vertsA[j].y;
}

// The candidates come from the runs of A's vertices whose boxes meet those of B's.
int boolSnapByRuns(BoolContext& c) {
  const int na = static_cast<int>(c.a.segs.size()), nb = static_cast<int>(c.b.segs.size());
  BoolVec<Seg2D>& segs = c.b.segs;
  const Seg2D* segA = c.a.segs.data();
  c.runsA.build(na, [segA](int i, double* b) { boolSegBox(segA[i], b); });
  BoolRuns runsB;
  runsB.build(nb, [&segs](int i, double* b) {
    b[0] = b[2] = segs[i].x1;
    b[1] = b[3] = segs[i].y1;
  });
  const double margin = boolRunMargin(kVertexSnap, c.runsA, runsB);
  BoolRunPairs pairs;
  if (c.gridRunsA.build(c.runsA, margin) < 0 ||
      pairs.build(runsB, c.runsA, margin, false, &c.gridRunsA) < 0)
    return geoFail(-1, kSource);
  for (int r = 0; r < runsB.count(); ++r) {
    if (pairs.start[r] == pairs.start[r + 1]) continue;
    for (int i = runsB.first(r); i < runsB.last(r); ++i) {
      const double x = segs[i].x1, y = segs[i].y1;
      BoolSnapBest near{x, y};
      for (int e = pairs.start[r]; e < pairs.start[r + 1]; ++e) {
        const int s = pairs.items[e];
        const double* b = c.runsA.at(s);
        if (x < b[0] - margin || x > b[2] + margin || y < b[1] - margin || y > b[3] + margin)
          continue;
        for (int j = c.runsA.first(s); j < c.runsA.last(s); ++j) near.offer(c.vertsA[j], j);
      }
      boolSnapOne(c, i, near.index);
    }
  }
  return 1;
}

// The slow paths take the candidates from the grid over A's segments, widened by the snap reach,
// which the point tests of B's pieces use too.
int boolSnapByGrid(BoolContext& c) {
  const int nb = static_cast<int>(c.b.segs.size());
  const int r = c.gridA.build(c.a.segs, kVertexSnap);
  if (r < 0) return r;
  c.gridABuilt = true;
  const CellGrid& grid = c.gridA.grid;
  for (int i = 0; i < nb; ++i) {
    const double x = c.b.segs[i].x1, y = c.b.segs[i].y1;
    BoolSnapBest near{x, y};
    const std::size_t cell =
        static_cast<std::size_t>(gridCellsRow(grid, y)) * grid.cols + gridCellsCol(grid, x);
    for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e)
      near.offer(c.vertsA[grid.items[e]], grid.items[e]);
    boolSnapOne(c, i, near.index);
  }
  return 1;
}

// Each vertex is the start of one segment and the end of the one before: the moved starts become
// the ends too, in the collected segments and in B's contours, whose boxes follow.
void boolSnapSpread(BoolContext& c) {
  BoolVec<Seg2D>& segs = c.b.segs;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    segs[i].x2 = segs[c.b.endOf[i]].x1;
    segs[i].y2 = segs[c.b.endOf[i]].y1;
  }
  std::size_t next = 0;
  for (const BoolContour& bc : c.b.contours) {
    std::copy(segs.begin() + static_cast<std::ptrdiff_t>(next),
              segs.begin() + static_cast<std::ptrdiff_t>(next + bc.k->count), bc.k->segments);
    next += static_cast<std::size_t>(bc.k->count);
    boolUpdateBox(bc.k);
  }
}

}  // namespace

// Moves every vertex of B that lies within 2e-6 (in x and in y) of a vertex of A onto the nearest
// such vertex (the first of A's order on a tie), in B's contours and in its collected segments, so
// that corners of the two operands that nearly meet meet exactly. Vertices farther apart are left
// alone. The candidates come from the runs of A's vertices whose boxes meet those of B's; the slow
// paths take them from the grid over A's segments, widened by the snap reach, which the point
// tests of B's pieces use too. Keeps, per vertex of B, the vertex of A it was moved onto (-1 for
// none), which the joining of nearly equal points reads.
int boolSnapVertices(BoolContext& c) {
  const int na = static_cast<int>(c.a.segs.size()), nb = static_cast<int>(c.b.segs.size());
  c.vertsA.resize(static_cast<std::size_t>(na));
  for (int j = 0; j < na; ++j) c.vertsA[j] = {c.a.segs[j].x1, c.a.segs[j].y1};
  c.snapTo.assign(static_cast<std::size_t>(nb), -1);
  const int r = boolState.oracle == 0 ? boolSnapByRuns(c) : boolSnapByGrid(c);
  if (r < 0) return r;
  boolSnapSpread(c);
  return 1;
}

}  // namespace kbool
