// fline_ctrlpoly.cpp - control polygon of the spline mode of the corridor fit: construction from
// a feasible curve, end-leg alignment, corner sharpening and leg splitting.
#include "freeline/fline_ctrlpoly.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "freeline/fline_plane.h"

namespace {

constexpr double kAlignTol = 0.00001;
constexpr double kAlignInsertEps = 1e-6;
// A sample no farther than this past a long leg's middle stands in for a new one.
constexpr double kLongLegSampleReach = 0.2 * kFlineCtrlLongLeg;

// Inserts the sample (x, y) with the corridor's merge distance at eps during the insertion and
// shifts every tracked index at or after the new entry, whose index goes to *at when asked.
// Returns 1 inserted, 0 when a sample already lies within eps of x (its index goes to *at), -1
// when the corridor cannot grow.
int insertSample(FreeLineCorridor* work, double x, double y, double eps, int* const* tracked,
                 int nTracked, int* at = nullptr) {
  // pos ends at the first entry not below x - kFlineCtrlInsertEps, since Para is ascending. The
  // tracked indices are shifted from this position.
  int pos = 0;
  while (pos < work->Count && work->Para[pos] < x - kFlineCtrlInsertEps) ++pos;
  // A sample already within eps (at least the insertion's own tolerance) of x serves as it is:
  // a second entry at one parameter would leave the corridor with a step of zero length.
  const double near = std::max(eps, kFlineCtrlInsertEps);
  if ((pos < work->Count && std::fabs(work->Para[pos] - x) <= near) ||
      (pos > 0 && std::fabs(work->Para[pos - 1] - x) <= near)) {
    if (at != nullptr)
      *at = pos < work->Count && std::fabs(work->Para[pos] - x) <= near ? pos : pos - 1;
    return 0;
  }
  work->Eps = eps;
  const int r = flineCorridorInsert(work, x, y);
  work->Eps = kFlineCorridorEps;
  if (r < 0) return r;
  // Entries at pos and after moved up one, so the tracked indices that pointed at them follow.
  for (int t = 0; t < nTracked; ++t) {
    if (tracked[t] != nullptr && *tracked[t] >= pos) ++*tracked[t];
  }
  if (at != nullptr) *at = pos;
  return r;
}

void addPoint(std::vector<Point3D>& poly, double x, double y) { poly.push_back({x, y, 0.0}); }

double slopeOf(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  return dx != 0.0 ? (y1 - y0) / dx : 0.0;
}

}  // namespace

int flineCtrlKnots(FlineSplinePolygon* poly) {
  try {
    const int q = static_cast<int>(poly->points.size());
    poly->knots.clear();
    // Fewer than 4 points leave the knots empty and still report success.
    if (q < 4) return 1;
    std::vector<double> flat(3 * static_cast<std::size_t>(q));
    for (int i = 0; i < q; ++i) {
      flat[3 * i] = poly->points[i].x;
      flat[3 * i + 1] = poly->points[i].y;
      flat[3 * i + 2] = 0.0;
    }
    // The array gets q + 4 values, the n + k of a curve of order 4 over the q points.
    poly->knots.resize(static_cast<std::size_t>(q) + 4);
    int count = 0;
    flineAveragedKnots(flat.data(), q, poly->knots.data(), &count, 0);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineCtrlPolygon(double slopeTol, double distTol, const double* spx, const double* spy, int spn,
                     const double* epx, const double* epy, int epn, FreeLineCorridor* work,
                     const double* ref, const double* y, const double* lower, const double* upper,
                     int first, int last, FlineSplinePolygon* out) {
  if (work == nullptr || out == nullptr || y == nullptr || ref == nullptr || lower == nullptr ||
      upper == nullptr || first < 0 || last <= first || last >= work->Count) {
    return 0;
  }
  try {
    const int n = last - first + 1;
    // The samples are read once: the corridor may grow below.
    const std::vector<double> X(work->Para + first, work->Para + last + 1);
    const std::vector<double> Y(y, y + n), R(ref, ref + n), L(lower, lower + n),
        U(upper, upper + n);
    std::vector<Point3D>& P = out->points;
    std::vector<double>& C = out->corners;
    P.clear();
    C.clear();
    out->knots.clear();
    P.reserve(2 * static_cast<std::size_t>(n) + spn + epn);

    // Start.
    double run = 0.0;
    // The start points keep their first point, then each point whose incoming slope differs from
    // the running slope by more than slopeTol. For example, (0,0), (1,1), (2,2), (3,4) keep (0,0)
    // and (3,4).
    if (spn > 0 && spx != nullptr && spy != nullptr) {
      addPoint(P, spx[0], spy[0]);
      if (spn > 1) run = slopeOf(spx[0], spy[0], spx[1], spy[1]);
      for (int k = 1; k < spn; ++k) {
        const double s = slopeOf(spx[k - 1], spy[k - 1], spx[k], spy[k]);
        if (std::fabs(s - run) > slopeTol) {
          addPoint(P, spx[k], spy[k]);
          run = s;
        }
      }
    } else {
      spn = 0;
    }
    addPoint(P, X[0], Y[0]);
    run = slopeOf(X[0], Y[0], X[1], Y[1]);
    int lastCtrl = 0;
    int crossCount = 0;

    // The walk starts at max(spn, 2), or at n - 1 when that reaches n. With n = 10, spn = 3 starts
    // at 3 and spn = 12 starts at 9.
    for (int i = std::max(spn, 2) < n ? std::max(spn, 2) : n - 1; i < n; ++i) {
      const double d0 = Y[i - 1] - R[i - 1];
      const double d1 = Y[i] - R[i];
      // A sign change of fitted minus reference over the step is a crossing. The last step never
      // counts as one.
      const bool crossing = d0 * d1 < 0.0 && i != n - 1;
      if (!crossing) {
        crossCount = 0;
        const double si = slopeOf(X[i - 1], Y[i - 1], X[i], Y[i]);
        int ahead = i;
        while (ahead + 1 < n && X[ahead + 1] <= X[i] + kFlineCtrlLookAhead) ++ahead;
        // g is the narrowest corridor width from the last control sample to the look-ahead, and
        // the margin grows as the corridor narrows. g = 0.5 gives 0.1, g = 5 gives 0.05 and g = 12
        // gives 0.01.
        double g = U[lastCtrl] - L[lastCtrl];
        for (int j = lastCtrl; j <= ahead; ++j) g = std::min(g, U[j] - L[j]);
        const double margin = g >= 10.0 ? 0.01 : (g < 1.0 ? 0.1 : 0.05);
        const Point3D& lc = P.back();
        const bool keeps =
            flineSegmentInCorridor(lc.x, lc.y, X[i], Y[i], X.data() + lastCtrl, L.data() + lastCtrl,
                                   U.data() + lastCtrl, i - lastCtrl + 1, margin) != 0;
        // A slope change beyond slopeTol, or a segment that leaves the corridor, makes sample i-1
        // a control point (once per x) and restarts the running slope there.
        if (std::fabs(si - run) > slopeTol || !keeps) {
          run = si;
          if (P.back().x != X[i - 1]) addPoint(P, X[i - 1], Y[i - 1]);
          lastCtrl = i - 1;
        }
        if (i == n - 1) addPoint(P, X[i], Y[i]);
        continue;
      }
      // The fitted curve crosses the reference curve inside this step.
      const double dy = Y[i] - Y[i - 1];
      const double dr = R[i] - R[i - 1];
      // t solves Y[i-1] + t dy = R[i-1] + t dr. For example, Y from 0 to 2 against a flat R of 1
      // gives t = 0.5. Nearly parallel lines take the middle.
      const double t = std::fabs(dr - dy) < 1e-7 ? 0.5 : (R[i - 1] - Y[i - 1]) / (dy - dr);
      const double seg = std::hypot(X[i] - X[i - 1], dy);
      // h is the fraction of the step that measures kFlineCtrlNear, so A and B lie that far before
      // and after the crossing, clamped to the step's ends.
      const double h = seg > 0.0 ? kFlineCtrlNear / seg : 1.0;
      const double t1 = std::max(0.0, t - h);
      const double t2 = std::min(1.0, t + h);
      const Point3D A{X[i - 1] + t1 * (X[i] - X[i - 1]), Y[i - 1] + t1 * dy, 0.0};
      const Point3D B{X[i - 1] + t2 * (X[i] - X[i - 1]), Y[i - 1] + t2 * dy, 0.0};
      const double aNear = std::hypot(A.x - X[i - 1], A.y - Y[i - 1]);
      const double bNear = std::hypot(B.x - X[i], B.y - Y[i]);
      // Sample i-1 is kept in front of A when A stands apart from it and the last control point
      // lies more than distTol off the line through A and that sample.
      if (aNear >= kFlineCtrlNear &&
          flinePointLineDistance(P.back().x, P.back().y, A.x, A.y, X[i - 1], Y[i - 1]) > distTol) {
        addPoint(P, X[i - 1], Y[i - 1]);
      }
      if (aNear < kFlineCtrlNear) {
        addPoint(P, X[i - 1], Y[i - 1]);
      } else {
        P.push_back(A);
      }
      const bool tookSample = bNear < kFlineCtrlNear;
      if (tookSample) {
        addPoint(P, X[i], Y[i]);
      } else {
        P.push_back(B);
      }
      if (tookSample && i + 1 < n) {
        run = slopeOf(X[i], Y[i], X[i + 1], Y[i + 1]);
      } else if (!tookSample) {
        run = slopeOf(A.x, A.y, B.x, B.y);
      }
      // A crossing that ends within 0.01 of the reference starts a run. The next crossing, with no
      // non-crossing step between, and every later one in the run are not recorded as corners. Any
      // non-crossing step resets the count.
      if (std::fabs(d1) < 0.01 || crossCount != 0) crossCount = std::min(crossCount + 1, 2);
      if (crossCount != 2) {
        // Corners are stored as x pairs: the two points just added around the crossing.
        C.push_back(P[P.size() - 2].x);
        C.push_back(P.back().x);
      }
      lastCtrl = i - 1;
    }

    // End.
    if (epn > 0 && epx != nullptr && epy != nullptr) {
      addPoint(P, epx[0], epy[0]);
      for (int k = 1; k < epn - 1; ++k) {
        const double s = slopeOf(epx[k - 1], epy[k - 1], epx[k], epy[k]);
        if (std::fabs(s - run) > slopeTol) {
          addPoint(P, epx[k], epy[k]);
          run = s;
        }
      }
      if (epn > 1) addPoint(P, epx[epn - 1], epy[epn - 1]);
    }

    bool completed = false;
    // Two points become four: for a quarter and three quarters of the span, the last sample below
    // that x is taken. For example, points at x 0 and 8 with a sample at each unit take the
    // samples at 1 and 5.
    if (P.size() == 2) {
      const double x0 = P[0].x;
      const double span = P[1].x - x0;
      std::vector<Point3D> q{P[0]};
      for (double f : {0.25, 0.75}) {
        int j = 0;
        while (j + 1 < n && X[j + 1] < x0 + f * span) ++j;
        q.push_back({X[j], Y[j], 0.0});
      }
      q.push_back(P[1]);
      P = q;
      completed = true;
    } else if (P.size() == 3) {
      const double mid = 0.5 * (P[1].x + P[2].x);
      int j = 0;
      while (j + 1 < n && X[j + 1] < mid) ++j;
      P.insert(P.begin() + 2, Point3D{X[j], Y[j], 0.0});
      completed = true;
    }

    // Consecutive identical points are merged.
    P.erase(
        std::unique(P.begin(), P.end(),
                    [](const Point3D& a, const Point3D& b) { return a.x == b.x && a.y == b.y; }),
        P.end());

    if (!completed) {
      auto isCorner = [&C](double x) { return std::find(C.begin(), C.end(), x) != C.end(); };
      // Interior points close to the chord of their neighbours go while that chord keeps clear.
      bool removed = true;
      while (removed) {
        removed = false;
        for (std::size_t k = 1; k + 1 < P.size(); ++k) {
          if (isCorner(P[k].x)) continue;
          const Point3D& a = P[k - 1];
          const Point3D& b = P[k + 1];
          // A point is removed when it lies within kFlineCtrlDropDist of its neighbours' chord and
          // that chord keeps kFlineCtrlDropMargin inside the corridor over all samples. The scan
          // restarts after each removal, and recorded corners, compared by exact x, always stay.
          if (flinePointLineDistance(P[k].x, P[k].y, a.x, a.y, b.x, b.y) < kFlineCtrlDropDist &&
              flineSegmentInCorridor(a.x, a.y, b.x, b.y, X.data(), L.data(), U.data(), n,
                                     kFlineCtrlDropMargin) != 0) {
            P.erase(P.begin() + static_cast<std::ptrdiff_t>(k));
            removed = true;
            break;
          }
        }
      }
      // Long legs get a point at their middle.
      auto isCornerLeg = [&C](double a, double b) {
        for (std::size_t c = 0; c + 1 < C.size(); c += 2) {
          if (C[c] == a && C[c + 1] == b) return true;
        }
        return false;
      };
      // The bound k + 2 < size leaves the last leg unchecked. Legs recorded as corner pairs, or
      // shorter than kFlineCtrlLongLeg, are skipped.
      for (std::size_t k = 0; k + 2 < P.size(); ++k) {
        const Point3D a = P[k];
        const Point3D b = P[k + 1];
        if (isCornerLeg(a.x, b.x) || vecPlanDistance(a, b) < kFlineCtrlLongLeg) continue;
        const double m = 0.5 * (a.x + b.x);
        const auto it = std::lower_bound(X.begin(), X.end(), m);
        double px = m;
        bool insert = true;
        // The first sample at or past the middle replaces it when that sample lies before b and
        // within reach. Otherwise the middle itself is inserted into the corridor, with the leg's
        // value there.
        if (it != X.end() && *it < b.x && *it <= m + kLongLegSampleReach) {
          px = *it;
          insert = false;
        }
        const double py = a.y + (b.y - a.y) * (px - a.x) / (b.x - a.x);
        if (insert && insertSample(work, px, py, kFlineCtrlInsertEps, nullptr, 0) < 0) return 0;
        P.insert(P.begin() + static_cast<std::ptrdiff_t>(k) + 1, Point3D{px, py, 0.0});
        ++k;
      }
    }
    P.shrink_to_fit();
    C.shrink_to_fit();
    return flineCtrlKnots(out);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineAlignEndLegs(FreeLineCorridor* work, const double* /*sdir*/, int sflag,
                      const double* /*edir*/, int eflag, int clip[2], int* last,
                      FlineSplinePolygon* poly, int* inserted) {
  try {
    std::vector<Point3D>& P = poly->points;
    std::vector<double>& C = poly->corners;
    int* tracked[3] = {&clip[0], &clip[1], last};
    // Corners are kept by x, so a point that moves carries its corner entries along.
    auto retarget = [&C](double from, double to) {
      for (double& c : C) {
        if (c == from) c = to;
      }
    };
    for (int side = 0; side < 2; ++side) {
      if ((side == 0 ? sflag : eflag) == 0 || P.size() < 2) continue;
      // Indices of the end point, its first and second neighbours and the one after, counted from
      // the end being aligned.
      const int n = static_cast<int>(P.size());
      auto at = [&](int k) -> Point3D& { return side == 0 ? P[k] : P[n - 1 - k]; };
      const int s = clip[side];
      const int nb = side == 0 ? s + 1 : s - 1;
      bool moved = false;
      // Alignment needs at least five points, with points 1 and 2 from this end lying on sample s
      // and its inward neighbour.
      if (n >= 5 && nb >= 0 && nb < work->Count && at(1).x == work->Para[s] &&
          at(2).x == work->Para[nb]) {
        double ix = 0.0;
        double iy = 0.0;
        const Point3D p0 = at(0), p1 = at(1), p2 = at(2), p3 = at(3);
        // The leg through points 2 and 3 is extended to meet the line through the end point and
        // point 1.
        const bool hit =
            flineLineIntersect(p2.x, p2.y, p3.x, p3.y, p0.x, p0.y, p1.x, p1.y, 1e-6, &ix, &iy) != 0;
        // The meeting point must lie strictly between the end point's x and point 2's x, kAlignTol
        // inside both.
        const double lo = std::min(p0.x, p2.x) + kAlignTol;
        const double hi = std::max(p0.x, p2.x) - kAlignTol;
        if (hit && ix > lo && ix < hi) {
          retarget(p2.x, ix);
          at(2) = {ix, iy, 0.0};
          // A meeting point at or beyond point 1, toward the end, moves sample s itself onto it.
          // Otherwise a sample is inserted there.
          const bool pastP1 = side == 0 ? ix <= p1.x : ix >= p1.x;
          if (pastP1) {
            retarget(p1.x, ix);
            work->Para[s] = ix;
            work->Pout[s] = iy;
          } else {
            // The end sample index follows the leg's new far end.
            int pos = 0;
            const int r = insertSample(work, ix, iy, kAlignInsertEps, tracked, 3, &pos);
            if (r < 0) return 0;
            if (r > 0) *inserted = 1;
            clip[side] = pos;
          }
          moved = true;
        }
      }
      // Without a meeting point, a new point is placed one in from the end. Either way, point 1 is
      // then set to the middle of the end point and point 2.
      if (!moved) {
        // A new point 1 from this end.
        const auto pos = side == 0 ? P.begin() + 1 : P.end() - 1;
        P.insert(pos, Point3D{});
      }
      const int m = static_cast<int>(P.size());
      Point3D& q0 = side == 0 ? P[0] : P[m - 1];
      Point3D& q1 = side == 0 ? P[1] : P[m - 2];
      Point3D& q2 = side == 0 ? P[2] : P[m - 3];
      q1 = {0.5 * (q0.x + q2.x), 0.5 * (q0.y + q2.y), 0.0};
      // Its sample is inserted with a merge distance of a tenth of its x distance from the end: an
      // end at x 0 and a point at 4 give 0.4.
      const int r = insertSample(work, q1.x, q1.y, 0.1 * std::fabs(q1.x - q0.x), tracked, 3);
      if (r < 0) return 0;
      if (r > 0) *inserted = 1;
    }
    return flineCtrlKnots(poly);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineSharpenCorners(const double* para, int n, double turnTol, FlineSplinePolygon* poly,
                        std::vector<int>* polyIdx, std::vector<int>* sampleIdx) {
  try {
    std::vector<Point3D>& P = poly->points;
    std::vector<double>& C = poly->corners;
    // After sorting, consecutive entries are paired two by two in sorted order.
    std::sort(C.begin(), C.end());
    polyIdx->assign(C.size(), 0);
    sampleIdx->assign(C.size(), 0);
    if (C.empty()) return 1;
    int pj = 0;
    int sj = 0;
    // Each corner x maps to the first polygon point not below it and to the first sample not below
    // it, clamped to n - 1. The polygon scan only moves forward because the corners are sorted.
    for (std::size_t c = 0; c < C.size(); ++c) {
      // Equal entries map to consecutive indices.
      if (c > 0 && C[c] == C[c - 1]) {
        pj = std::min(pj + 1, static_cast<int>(P.size()) - 1);
        sj = std::min(sj + 1, n - 1);
      } else {
        while (pj + 1 < static_cast<int>(P.size()) && P[pj].x < C[c]) ++pj;
        sj = static_cast<int>(std::lower_bound(para, para + n, C[c]) - para);
        sj = std::min(sj, n - 1);
      }
      (*polyIdx)[c] = pj;
      (*sampleIdx)[c] = sj;
    }
    bool any = false;
    auto unit = [](const Point3D& a, const Point3D& b, double* ux, double* uy) {
      const double l = std::hypot(b.x - a.x, b.y - a.y);
      *ux = l > 0.0 ? (b.x - a.x) / l : 0.0;
      *uy = l > 0.0 ? (b.y - a.y) / l : 0.0;
    };
    auto shiftFrom = [polyIdx](int from) {
      for (int& k : *polyIdx) {
        if (k >= from) ++k;
      }
    };
    for (std::size_t c = 0; c + 1 < C.size(); c += 2) {
      const int a = (*polyIdx)[c];
      const int b = (*polyIdx)[c + 1];
      const int np = static_cast<int>(P.size());
      if (a < 1 || b + 1 >= np || b <= a) continue;
      double d0x, d0y, d1x, d1y, d2x, d2y;
      unit(P[a], P[b], &d0x, &d0y);
      unit(P[a - 1], P[a], &d1x, &d1y);
      unit(P[b], P[b + 1], &d2x, &d2y);
      // The cross products of unit legs are the sines of the turns at a and b: a right angle gives
      // 1 and a straight run gives 0.
      const double before = std::fabs(d0x * d1y - d0y * d1x);
      const double after = std::fabs(d0x * d2y - d0y * d2x);
      // The larger turn, when above turnTol, gets a point on the leg past the pair's other end,
      // strictly inside that leg. A larger turn at a adds one on b .. b+1 at the first sample at
      // or past its middle. A larger turn at b adds one on a-1 .. a at the last sample at or
      // before its middle.
      if (before > after && before > turnTol) {
        const Point3D p = P[b];
        const Point3D q = P[b + 1];
        const double m = 0.5 * (p.x + q.x);
        const double* it = std::lower_bound(para, para + n, m);
        if (it != para + n && *it > p.x && *it < q.x) {
          const double y = p.y + (q.y - p.y) * (*it - p.x) / (q.x - p.x);
          P.insert(P.begin() + b + 1, Point3D{*it, y, 0.0});
          shiftFrom(b + 1);
          any = true;
        }
      } else if (after > before && after > turnTol) {
        const Point3D p = P[a - 1];
        const Point3D q = P[a];
        const double m = 0.5 * (p.x + q.x);
        const double* it = std::upper_bound(para, para + n, m);
        if (it != para) {
          const double x = *(it - 1);
          if (x > p.x && x < q.x) {
            const double y = p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x);
            P.insert(P.begin() + a, Point3D{x, y, 0.0});
            shiftFrom(a);
            any = true;
          }
        }
      }
    }
    return any ? flineCtrlKnots(poly) : 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineSplitLongLegs(FlineSplinePolygon* poly, int first, int last, double factor, double minLen,
                       std::vector<int>* cornerPolyIdx) {
  try {
    const std::vector<Point3D>& P = poly->points;
    const int n = static_cast<int>(P.size());
    if (n < 2) return flineCtrlKnots(poly);
    const int lo = std::max(first, 1);
    const int hi = std::min(last, n - 1);
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i) sum += vecPlanDistance(P[i - 1], P[i]);
    // The sum over those legs is divided by all n - 1 legs. For example, 5 points whose considered
    // legs measure 3 and 5 give 8 / 4 = 2; factor 1.5 then splits legs of at least 3 that also
    // exceed minLen.
    const double reference = sum / (n - 1);
    std::vector<Point3D> q;
    q.reserve(2 * static_cast<std::size_t>(n));
    // added[i] counts the midpoints placed before original point i. For example, point 4 after two
    // splits before it moves to index 6.
    std::vector<int> added(static_cast<std::size_t>(n) + 1, 0);  // new points before index i
    q.push_back(P[0]);
    for (int i = 1; i < n; ++i) {
      added[i] = added[i - 1];
      const double len = vecPlanDistance(P[i - 1], P[i]);
      if (i >= lo && i <= hi && len >= factor * reference && len > minLen) {
        q.push_back({0.5 * (P[i - 1].x + P[i].x), 0.5 * (P[i - 1].y + P[i].y), 0.0});
        ++added[i];
      }
      q.push_back(P[i]);
    }
    if (cornerPolyIdx != nullptr) {
      for (int& k : *cornerPolyIdx) {
        // Corner indices move by the number of midpoints placed before them.
        if (k >= 0 && k < n) k += added[k];
      }
    }
    poly->points.swap(q);
    return flineCtrlKnots(poly);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
