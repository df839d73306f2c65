// kont_boolean_join.cpp - the joining of the Boolean operation's nearly equal points (vertices of
// both operands and cut points) into nodes, through the runs of consecutive points or an index of
// all points in buckets of x.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/geo_error.h"
#include "geometry/kont_boolean_internal.h"

namespace kbool {

namespace {

// The points of the operation in buckets of x for the searches of points near a point: about one
// point per bucket, no bucket narrower than four times the reach of the searches. Level outlines
// are rings whose points spread along x, where the square grid over their common box puts dozens
// of points into each cell of the ring. A bucket of many points (vertices on one vertical line)
// keeps them sorted by y, so a search reads only those within its reach in y.
class BoolPointIndex {
 public:
  // False for points whose extent is not finite (nothing built).
  bool build(const Point2D* pts, int n, double reach) {
    double xmin = 0.0, xmax = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return false;
      xmin = i == 0 || pts[i].x < xmin ? pts[i].x : xmin;
      xmax = i == 0 || pts[i].x > xmax ? pts[i].x : xmax;
    }
    const double w = xmax - xmin;
    if (!std::isfinite(w)) return false;
    xmin_ = xmin;
    buckets_ = 1;
    scale_ = 0.0;
    const double width = std::fmax(w / std::max(n, 1), 4.0 * reach);
    if (w > 0.0 && width > 0.0 && std::isfinite(width)) {
      buckets_ = static_cast<int>(std::fmin(std::floor(w / width) + 1.0, std::max(n, 1)));
      scale_ = buckets_ / w;
    }
    start_.assign(static_cast<std::size_t>(buckets_) + 1, 0);
    bucket_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      bucket_[i] = bucketOf(pts[i].x);
      ++start_[bucket_[i] + 1];
    }
    for (int b = 0; b < buckets_; ++b) start_[b + 1] += start_[b];
    items_.resize(static_cast<std::size_t>(n));
    fill_.assign(start_.begin(), start_.end() - 1);
    for (int i = 0; i < n; ++i) items_[fill_[bucket_[i]]++] = i;
    for (int b = 0; b < buckets_; ++b) {
      if (start_[b + 1] - start_[b] <= kSortFrom) continue;
      std::sort(items_.begin() + start_[b], items_.begin() + start_[b + 1], [pts](int l, int r) {
        return pts[l].y < pts[r].y || (pts[l].y == pts[r].y && l < r);
      });
    }
    placed_.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) placed_[k] = pts[items_[k]];
    return true;
  }

  // Calls f(i, point i) for every point, bucket by bucket: neighbours in space come one after
  // the other.
  template <typename F>
  void each(F f) const {
    for (std::size_t k = 0; k < items_.size(); ++k) f(items_[k], placed_[k]);
  }

  // Calls f(j) for every point j within reach of (x, y) in x and in y, and for some farther ones:
  // the caller applies its own test. The reach is widened by far more than the rounding of a
  // coordinate difference, so a point that the caller's test takes is never left out.
  // f is called as f(j, point j).
  template <typename F>
  void near(double x, double y, double reach, F f) const {
    const double r = reach * (1.0 + 1e-9);
    const int b0 = bucketOf(x - r), b1 = bucketOf(x + r);
    const double y0 = y - r, y1 = y + r;
    for (int b = b0; b <= b1; ++b) {
      int k = start_[b];
      const int end = start_[b + 1];
      if (end - k > kSortFrom) {
        k = static_cast<int>(std::lower_bound(placed_.begin() + k, placed_.begin() + end, y0,
                                              [](const Point2D& q, double v) { return q.y < v; }) -
                             placed_.begin());
        for (; k < end && placed_[k].y <= y1; ++k) f(items_[k], placed_[k]);
        continue;
      }
      for (; k < end; ++k) f(items_[k], placed_[k]);
    }
  }

 private:
  static constexpr int kSortFrom = 16;
  int bucketOf(double x) const {
    const double t = (x - xmin_) * scale_;
    if (!(t > 0.0)) return 0;
    if (t >= static_cast<double>(buckets_ - 1)) return buckets_ - 1;
    return static_cast<int>(t);
  }
  double xmin_ = 0.0, scale_ = 0.0;
  int buckets_ = 1;
  BoolVec<int> start_{boolState.mem}, items_{boolState.mem}, bucket_{boolState.mem},
      fill_{boolState.mem};
  BoolVec<Point2D> placed_{boolState.mem};  // the points in the order of items_
};

// Calls f(i, j) for every point i of p and j of q (ids pBase + index, qBase + index) closer than
// tol in x and in y, each pair once; with self (p and q the same points), i < j. The runs of both
// and their pairs (widened by at least tol) are given.
template <typename F>
void boolJoinNear(const Point2D* p, const BoolRuns& runsP, int pBase, const Point2D* q,
                  const BoolRuns& runsQ, int qBase, const BoolRunPairs& pairs, double margin,
                  bool self, double tol, F f) {
  auto close = [tol](const Point2D& u, const Point2D& v) {
    return std::fabs(u.x - v.x) < tol && std::fabs(u.y - v.y) < tol;
  };
  auto inBox = [margin](const Point2D& u, const double* b) {
    return u.x >= b[0] - margin && u.x <= b[2] + margin && u.y >= b[1] - margin &&
           u.y <= b[3] + margin;
  };
  int nearP[kRun], nearQ[kRun];
  for (int r = 0; r < runsP.count(); ++r) {
    for (int e = pairs.start[r]; e < pairs.start[r + 1]; ++e) {
      const int s = pairs.items[e];
      if (self && s == r) {
        for (int i = runsP.first(r); i < runsP.last(r); ++i)
          for (int j = i + 1; j < runsP.last(r); ++j)
            if (close(p[i], p[j])) f(pBase + i, pBase + j);
        continue;
      }
      // Only the points of each run that lie in the other run's widened box can be close.
      int np = 0, nq = 0;
      for (int i = runsP.first(r); i < runsP.last(r); ++i)
        if (inBox(p[i], runsQ.at(s))) nearP[np++] = i;
      if (np == 0) continue;
      for (int j = runsQ.first(s); j < runsQ.last(s); ++j)
        if (inBox(q[j], runsP.at(r))) nearQ[nq++] = j;
      for (int a = 0; a < np; ++a)
        for (int b = 0; b < nq; ++b)
          if (close(p[nearP[a]], q[nearQ[b]])) f(pBase + nearP[a], qBase + nearQ[b]);
    }
  }
}

// of such neighbours, into groups: node[i] is the smallest index of point i's group, whichever
// pairs are compared first. The pairs come from the index of the points (the slow paths: from the
// cell grid over them). Returns 1; -20 for a point that is not finite; -1 when memory runs out.
int boolClusterPoints(const Point2D* pt, int n, int* node) {
  BoolPointIndex index;
  if (boolState.oracle != 0 || !index.build(pt, n, kCloseTol))
    return gridClusterPoints(pt, n, kCloseTol, node, boolState.mem);
  for (int i = 0; i < n; ++i) node[i] = i;
  auto find = [node](int i) {
    while (node[i] != i) i = node[i] = node[node[i]];
    return i;
  };
  // Points in the order of the index, so that the buckets searched stay at hand.
  index.each([&](int i, const Point2D& p) {
    index.near(p.x, p.y, kCloseTol, [&](int j, const Point2D& q) {
      if (j <= i) return;  // each pair once, from its lower index
      if (!(std::fabs(p.x - q.x) < kCloseTol && std::fabs(p.y - q.y) < kCloseTol)) return;
      const int r1 = find(i), r2 = find(j);
      if (r1 != r2) node[std::max(r1, r2)] = std::min(r1, r2);
    });
  });
  for (int i = 0; i < n; ++i) node[i] = find(i);
  return 1;
}

// Joins the points of the operation that lie closer than 1e-8 in x and in y into nodes (and so
// every point joined through a chain of such neighbours): node[i] is the smallest index of point
// i's group, whichever pairs are compared first. A vertex of B lies that close to a vertex of A
// only when it was snapped onto one (the snap reach is wider), and then it is one with that vertex
// and with everything that vertex is joined to; so pairs of A's vertices, pairs of B's, and the
// pairs of a cut point with any point are compared through runs. The slow paths compare the pairs
// that share a cell of a grid over all points.
int boolClusterRuns(BoolContext& c, const Point2D* pt, int* node) {
  const int na = static_cast<int>(c.a.segs.size()), nb = static_cast<int>(c.b.segs.size());
  const int nc = static_cast<int>(c.points.size());
  const int n = na + nb + nc;
  for (int i = 0; i < n; ++i) node[i] = i;
  auto find = [node](int i) {
    while (node[i] != i) i = node[i] = node[node[i]];
    return i;
  };
  auto join = [&](int i, int j) {
    const int r1 = find(i), r2 = find(j);
    if (r1 != r2) node[std::max(r1, r2)] = std::min(r1, r2);
  };
  for (int i = 0; i < nb; ++i)
    if (c.snapTo[i] >= 0) join(c.snapTo[i], na + i);
  const Point2D* ptA = pt;
  const Point2D* ptB = pt + na;
  const Point2D* ptC = pt + na + nb;
  BoolRuns runsC;
  runsC.buildPoints(ptC, nc);
  BoolRunPairs pairs;
  auto joinRuns = [&](const Point2D* p, const BoolRuns& rp, int pBase, const Point2D* q,
                      const BoolRuns& rq, int qBase, bool self, const BoolRunGrid* qGrid) {
    const double margin = boolRunMargin(kCloseTol, rp, rq);
    if (pairs.build(rp, rq, margin, self, qGrid) < 0) return false;
    boolJoinNear(p, rp, pBase, q, rq, qBase, pairs, margin, self, kCloseTol, join);
    return true;
  };
  const BoolRuns& runsA = c.runsA;
  const BoolRuns& runsB = c.runsB;
  const int cBase = na + nb;
  const bool ok = joinRuns(ptA, runsA, 0, ptA, runsA, 0, true, &c.gridRunsA) &&
                  joinRuns(ptB, runsB, na, ptB, runsB, na, true, &c.gridRunsB) &&
                  (nc == 0 || (joinRuns(ptC, runsC, cBase, ptC, runsC, cBase, true, nullptr) &&
                               joinRuns(ptC, runsC, cBase, ptA, runsA, 0, false, &c.gridRunsA) &&
                               joinRuns(ptC, runsC, cBase, ptB, runsB, na, false, &c.gridRunsB)));
  if (!ok) return geoFail(-1, kSource);
  for (int i = 0; i < n; ++i) node[i] = find(i);
  return 1;
}

}  // namespace

// Joins the points of the operation that lie closer than 1e-8 in x and in y into nodes (and so
// every point joined through a chain of such neighbours).
int boolCluster(BoolContext& c) {
  const int na = static_cast<int>(c.a.segs.size()), nb = static_cast<int>(c.b.segs.size());
  const int n = na + nb + static_cast<int>(c.points.size());
  BoolVec<Point2D> pt(static_cast<std::size_t>(n), boolState.mem);
  std::copy(c.vertsA.begin(), c.vertsA.end(), pt.begin());
  for (int i = 0; i < nb; ++i) pt[na + i] = Point2D{c.b.segs[i].x1, c.b.segs[i].y1};
  std::copy(c.points.begin(), c.points.end(), pt.begin() + na + nb);
  BoolVec<int>& parent = c.node;
  parent.resize(static_cast<std::size_t>(n));
  // Where the boundaries cross often, the cut points spread along long segments, whose runs meet
  // many others: the index of all points serves better then.
  const bool fewCuts = static_cast<std::size_t>(na + nb) > kRun * 2 * c.points.size();
  const int built = boolState.oracle == 0 && fewCuts
                        ? boolClusterRuns(c, pt.data(), parent.data())
                        : boolClusterPoints(pt.data(), n, parent.data());
  if (built < 0) return built;
  c.meets.assign(static_cast<std::size_t>(n), 0);
  BoolVec<int> members(static_cast<std::size_t>(n), 0, boolState.mem);
  for (int i = 0; i < n; ++i) {
    c.meets[parent[i]] |= i < na ? 2 : i < na + nb ? 1 : 3;
    ++members[parent[i]];
  }
  for (int i = na + nb; i < n; ++i)
    if (c.crossing[i - na - nb] != 0 && members[parent[i]] == 1) c.meets[parent[i]] |= 4;
  return 1;
}

}  // namespace kbool
