// kont_boolean_cuts.cpp - the cut search of the Boolean operations: the points where a segment of
// one operand meets or crosses one of the other, found through the runs of both (or, for the
// slow path, every pair in index order).
#include <algorithm>
#include <cmath>

#include "geometry/geo_error.h"
#include "geometry/kont_boolean_internal.h"
#include "geometry/plane_geo.h"

namespace kbool {

namespace {

void boolAddCut(BoolContext& c, int ia, int ib, const Point2D& p, bool crossing = false) {
  c.cuts.push_back({ia, ib, static_cast<int>(c.points.size())});
  c.points.push_back(p);
  c.crossing.push_back(crossing ? 1 : 0);
}

// Squared distance from q to the segment, without the length thresholds of the general segment
// functions: the operands may be scaled far below the tool's size.
double boolSegDist2(const Seg2D& s, const Point2D& q) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((q.x - s.x1) * dx + (q.y - s.y1) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = s.x1 + t * dx - q.x, ey = s.y1 + t * dy - q.y;
  return ex * ex + ey * ey;
}

// 1 when q lies within the snap distance of the segment's line, strictly between its ends along
// it and not at one of its ends (within 1e-8): a point that cuts the segment.
bool boolCutsInside(const Seg2D& s, const Point2D& q) {
  if (boolNear(q.x, q.y, s.x1, s.y1) || boolNear(q.x, q.y, s.x2, s.y2)) return false;
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0.0)) return false;
  const double along = (q.x - s.x1) * dx + (q.y - s.y1) * dy;
  if (!(along > 0.0 && along < len2)) return false;
  const double cross = dx * (q.y - s.y1) - dy * (q.x - s.x1);
  return cross * cross <= kSnapTol * kSnapTol * len2;
}

// The cut points of one segment of A with one of B. Where an end of either lies within the snap
// distance of the other segment the two meet there: every such end that falls inside the other
// segment cuts it (a touching corner, a vertex a rounding error off the other edge, the ends of a
// collinear or nearly collinear overlap). Otherwise segments that cross are cut at their crossing.
void boolCutPair(BoolContext& c, int ia, int ib) {
  const Seg2D& sa = c.a.segs[ia];
  const Seg2D& sb = c.b.segs[ib];
  const Point2D ea[2] = {{sa.x1, sa.y1}, {sa.x2, sa.y2}};
  const Point2D eb[2] = {{sb.x1, sb.y1}, {sb.x2, sb.y2}};
  bool touch = false;
  constexpr double kSnap2 = kSnapTol * kSnapTol;
  for (const Point2D& q : eb) touch = touch || boolSegDist2(sa, q) <= kSnap2;
  for (const Point2D& q : ea) touch = touch || boolSegDist2(sb, q) <= kSnap2;
  if (touch) {
    for (const Point2D& q : eb)
      if (boolCutsInside(sa, q)) boolAddCut(c, ia, ib, q);
    for (const Point2D& q : ea)
      if (boolCutsInside(sb, q)) boolAddCut(c, ia, ib, q);
    return;
  }
  if (geoSegsCross(sa, sb) != 1) return;
  Point2D p{};
  if (geoLineLineCutTol(sa, sb, kCloseTol, &p) == 1) {
    const Point2D ends[4] = {ea[0], ea[1], eb[0], eb[1]};
    for (const Point2D& e : ends) {
      if (geoPtsClose(p, e, kSnapTol) == 1) {
        boolAddCut(c, ia, ib, e);
        return;
      }
    }
    boolAddCut(c, ia, ib, p, true);
    return;
  }
  // Nearly parallel segments crossing away from all four ends: the crossing divides a in the
  // ratio of the distances of its ends from b's line.
  const double bx = sb.x2 - sb.x1, by = sb.y2 - sb.y1;
  const double d1 = bx * (sa.y1 - sb.y1) - by * (sa.x1 - sb.x1);
  const double d2 = bx * (sa.y2 - sb.y1) - by * (sa.x2 - sb.x1);
  if (!(d1 != d2)) return;
  const double t = std::clamp(d1 / (d1 - d2), 0.0, 1.0);
  boolAddCut(c, ia, ib, Point2D{sa.x1 + t * (sa.x2 - sa.x1), sa.y1 + t * (sa.y2 - sa.y1)}, true);
}

// Pairs whose boxes, widened by the snap distance, overlap.
bool boolBoxesMeet(const double* p, const double* q) {
  return !(q[2] + kSnapTol < p[0] || q[0] - kSnapTol > p[2] || q[3] + kSnapTol < p[1] ||
           q[1] - kSnapTol > p[3]);
}

// The slow cut search: every A segment against every B segment, in index order.
void boolFindCutsAllPairs(BoolContext& c) {
  const int na = static_cast<int>(c.a.segs.size()), nb = static_cast<int>(c.b.segs.size());
  BoolVec<double> boxesB(4 * static_cast<std::size_t>(nb), boolState.mem);
  for (int ib = 0; ib < nb; ++ib) boolSegBox(c.b.segs[ib], &boxesB[4 * ib]);
  for (int ia = 0; ia < na; ++ia) {
    double ba[4];
    boolSegBox(c.a.segs[ia], ba);
    for (int ib = 0; ib < nb; ++ib)
      if (boolBoxesMeet(ba, &boxesB[4 * ib])) boolCutPair(c, ia, ib);
  }
}

}  // namespace

// The same pairs in the same order through runs: for each A segment, the B segments of the runs
// of B whose boxes meet its run's box, ascending (runs hold ascending index ranges).
int boolFindCuts(BoolContext& c) {
  if (boolState.oracle != 0) {
    boolFindCutsAllPairs(c);
    return 1;
  }
  const int nb = static_cast<int>(c.b.segs.size());
  const Seg2D* segA = c.a.segs.data();
  const Seg2D* segB = c.b.segs.data();
  const BoolRuns& runsA = c.runsA;  // A's segments are where the snap left them
  BoolRuns& runsB = c.runsB;
  runsB.build(nb, [segB](int i, double* b) { boolSegBox(segB[i], b); });
  // The grid over B's runs serves the joining of B's nearly equal points as well.
  const double gridMargin = std::max(kSnapTol, boolRunMargin(kCloseTol, runsA, runsB));
  BoolRunPairs pairs;
  if (c.gridRunsB.build(runsB, gridMargin) < 0 ||
      pairs.build(runsA, runsB, kSnapTol, false, &c.gridRunsB) < 0)
    return geoFail(-1, kSource);
  for (int r = 0; r < runsA.count(); ++r) {
    if (pairs.start[r] == pairs.start[r + 1]) continue;
    for (int ia = runsA.first(r); ia < runsA.last(r); ++ia) {
      double ba[4], bb[4];
      boolSegBox(segA[ia], ba);
      for (int e = pairs.start[r]; e < pairs.start[r + 1]; ++e) {
        const int s = pairs.items[e];
        if (!boolBoxesMeet(ba, runsB.at(s))) continue;
        for (int ib = runsB.first(s); ib < runsB.last(s); ++ib) {
          boolSegBox(segB[ib], bb);
          if (boolBoxesMeet(ba, bb)) boolCutPair(c, ia, ib);
        }
      }
    }
  }
  return 1;
}

}  // namespace kbool
