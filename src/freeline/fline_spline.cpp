// fline_spline.cpp - the spline mode of the corridor fit: end pieces and shaping on a work copy,
// control polygon, B-spline corrected by weights or a finer polygon, and the final merge.
#include "freeline/fline_spline.h"

#include <algorithm>
#include <new>
#include <vector>

#include "framework/memory.h"
#include "freeline/fline_bspline.h"
#include "freeline/fline_ctrlpoly.h"
#include "freeline/fline_ends.h"
#include "freeline/fline_reweight.h"
#include "freeline/fline_shape.h"

namespace {

// Tolerance passed to flineCtrlPolygon when it builds the control polygon.
constexpr double kSlopeTol = 0.15;
// Share of the corridor gap g handed to flineCtrlPolygon as its distance limit.
constexpr double kGapDistShare = 0.1;
// Turn tolerance handed to flineSharpenCorners.
constexpr double kTurnTol = 0.15;
// Corridor Eps used only while the control polygon is merged into the work copy; kFlineCorridorEps
// is restored afterwards.
constexpr double kMergeEps = 1e-6;
constexpr double kMinLegSplit = 1.0;
// Smallest ratio q from flinePrepareEnds that fit accepts; below it the fit gives 0.
constexpr double kMinRatio = 0.0001;

// Owns the work copy of the corridor and frees it on every return from fit, including an unwinding
// bad_alloc.
struct WorkCorridor {
  FreeLineCorridor* c = nullptr;
  ~WorkCorridor() { flineCorridorFree(c); }
};

// Owns the points from bsplTessellate; release frees them and resets the holder so the next
// tessellation starts empty.
struct Tessellation {
  Point3D* p = nullptr;
  int n = 0;
  ~Tessellation() { release(); }
  void release() {
    memFree(p);
    p = nullptr;
    n = 0;
  }
};

// Owns the knots and points of one curve plus the weight storage that c.weights points into during
// reweighting; release frees both and resets c, so each spline pass can rebuild into the same
// holder.
struct Curve {
  BSplineCurve c{};
  std::vector<double> weights;
  ~Curve() { release(); }
  void release() {
    memFree(c.knots);
    memFree(c.points);
    c = BSplineCurve{};
    weights.clear();
  }
};

// The copy gets room for MaxCount samples, but only the first Count entries of each array are
// copied; on any allocation failure it frees the partial copy and returns nullptr.
FreeLineCorridor* copyCorridor(const FreeLineCorridor* src) {
  FreeLineCorridor* w = flineCorridorNew(src->Count);
  if (w == nullptr) return nullptr;
  if (flineCorridorGrow(w, src->MaxCount) < 0) {
    flineCorridorFree(w);
    return nullptr;
  }
  w->Count = src->Count;
  w->Eps = src->Eps;
  w->Inserted = src->Inserted;
  std::copy(src->Para, src->Para + src->Count, w->Para);
  std::copy(src->Plower, src->Plower + src->Count, w->Plower);
  std::copy(src->Pupper, src->Pupper + src->Count, w->Pupper);
  std::copy(src->Pout, src->Pout + src->Count, w->Pout);
  std::copy(src->InsertedFlags, src->InsertedFlags + src->Count, w->InsertedFlags);
  return w;
}

// Flattens the points into x, y, 0 triples, the layout flineCorridorMergePoints takes, and returns
// its result unchanged.
int mergePolyline(FreeLineCorridor* c, int from, const Point3D* p, int n) {
  std::vector<double> flat(3 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    flat[3 * i] = p[i].x;
    flat[3 * i + 1] = p[i].y;
    flat[3 * i + 2] = 0.0;
  }
  return flineCorridorMergePoints(c, from, flat.data(), n);
}

// Builds the cubic curve over the polygon with the polygon's knots.
int buildCurve(const FlineSplinePolygon& poly, Curve* cv) {
  const int np = static_cast<int>(poly.points.size());
  // A clamped cubic over np control points needs np + 4 knots, so polygons with fewer than 4
  // points or a knot count that differs are rejected.
  if (np < 4 || poly.knots.size() != static_cast<std::size_t>(np) + 4) return 0;
  if (bsplFromControlPoints(poly.points.data(), np, 3, &cv->c) != 0) return 0;
  // Keeps the first four knots from bsplFromControlPoints and takes every later knot from the
  // polygon.
  for (int i = 4; i < np + 4; ++i) cv->c.knots[i] = poly.knots[i];
  return 1;
}

int fit(FreeLineCorridor* corridor, double ys, const double* svec, double ye, const double* evec,
        int first, int last, double eps, double mindist) {
  FlineEnds E;
  E.sflag = svec != nullptr ? 1 : 0;
  E.eflag = evec != nullptr ? 1 : 0;
  if (svec != nullptr) std::copy(svec, svec + 2, E.sdir);
  if (evec != nullptr) std::copy(evec, evec + 2, E.edir);
  WorkCorridor W;
  W.c = copyCorridor(corridor);
  if (W.c == nullptr) return 0;
  FreeLineCorridor* work = W.c;

  double g = 0.0, p = 0.0, step = 0.0, q = 1.0;
  if (flinePrepareEnds(work->Plower, work->Pupper, first, last, ys, ye, &g, &p, &step, &q,
                       svec != nullptr ? E.sdir : nullptr,
                       evec != nullptr ? E.edir : nullptr) == 0) {
    return 0;
  }
  // A gap of zero or less, or a ratio below kMinRatio, leaves no room for end pieces.
  if (g <= 0.0 || q < kMinRatio) return 0;
  // The end-piece length d and its cap c: with q = 0.5, p = 2 and step = 1, d = 0.5 and c = min(1,
  // 0.5) = 0.5.
  const double d = q * p * step * 0.5;
  const double c = std::min(step, d);
  work->Pout[first] = ys;
  work->Pout[last] = ye;
  E.first = first;
  E.last = last;
  if (flineEndPieces(work, ys, ye, c, d, &E) == 0) return 0;

  // Work arrays over the samples from first on.
  const int n = work->Count - first;
  const double* pout = work->Pout + first;
  // Both working curves start as the work copy's values from first on, with the two clip samples
  // set to their clipped values.
  std::vector<double> curve1(pout, pout + n), curve2(pout, pout + n);
  for (int k = 0; k < 2; ++k) {
    curve1[E.clip[k] - first] = E.clipVal[k];
    curve2[E.clip[k] - first] = E.clipVal[k];
  }
  std::vector<double> lowerC(work->Plower + first, work->Plower + first + n);
  std::vector<double> upperC(work->Pupper + first, work->Pupper + first + n);
  std::vector<double> bd(n, 0.0), be(n, 0.0), proposal(n, 0.0), start(n, 0.0);
  if (flineShapeCorridor(work, first, g, mindist, E.band[0], q * 0.5, lowerC.data(), upperC.data(),
                         curve1.data(), bd.data(), be.data(), proposal.data(), start.data()) == 0) {
    return 0;
  }
  if (flineCheckEndPieces(work, &E, ys, ye, lowerC.data(), upperC.data(), bd.data(), be.data(),
                          curve1.data(), curve2.data()) == 0) {
    return 0;
  }

  // The control polygon over the shaped curve, with the straight end pieces leading in and out.
  const int c0 = E.clip[0];
  const int c1 = E.clip[1];
  const double spx[2] = {work->Para[first], work->Para[c0]};
  const double spy[2] = {work->Pout[first], work->Pout[c0]};
  const double epx[2] = {work->Para[c1], work->Para[E.last]};
  const double epy[2] = {work->Pout[c1], work->Pout[E.last]};
  FlineSplinePolygon poly;
  // Without at least one step between the clip indices there is no middle part for the control
  // polygon.
  if (c1 <= c0) return 0;
  if (flineCtrlPolygon(kSlopeTol, kGapDistShare * g, spx, spy, E.sflag != 0 ? 2 : 0, epx, epy,
                       E.eflag != 0 ? 2 : 0, work, curve1.data() + (c0 - first), work->Pout + c0,
                       work->Plower + c0, work->Pupper + c0, c0, c1, &poly) == 0) {
    return 0;
  }
  int clip[2] = {c0, c1};
  int lastIdx = work->Count - 1;
  int inserted = 0;
  if (flineAlignEndLegs(work, E.sdir, E.sflag, E.edir, E.eflag, clip, &lastIdx, &poly, &inserted) ==
      0) {
    return 0;
  }
  // The polygon goes into the work corridor only when it has corners; the merge starts at clip[0],
  // or at 1 when clip[0] is 0.
  if (!poly.corners.empty()) {
    work->Eps = kMergeEps;
    const int r = mergePolyline(work, clip[0] == 0 ? 1 : clip[0], poly.points.data(),
                                static_cast<int>(poly.points.size()));
    work->Eps = kFlineCorridorEps;
    if (r < 0) return 0;
  }
  std::vector<int> cornerCtrl, cornerSample;
  if (flineSharpenCorners(work->Para, work->Count, kTurnTol, &poly, &cornerCtrl, &cornerSample) ==
      0) {
    return 0;
  }

  // The curve, corrected by weights or by a finer polygon until it lies inside.
  Curve cv;
  double factor = 1.0;
  bool inside = false;
  // Each pass builds and tessellates the curve and tests it; failing that it tries rational
  // weights starting at 1 over control points 1 to count-1, then splits long legs of the polygon.
  // The split factor runs 1, 0.75, 0.5625, then 1 again from the third pass on.
  for (int pass = 1; pass <= kFlineSplinePasses && !inside; ++pass) {
    // Frees the previous pass's curve before it is rebuilt.
    cv.release();
    if (buildCurve(poly, &cv) == 0) return 0;
    Tessellation t;
    if (bsplTessellate(&cv.c, eps, &t.p, &t.n) != 1) return 0;
    if (flineSplineInside(work, t.p, t.n, 0, work->Count - 1, nullptr) == 1) {
      inside = true;
      break;
    }
    cv.weights.assign(static_cast<std::size_t>(cv.c.count), 1.0);
    cv.c.weights = cv.weights.data();
    cv.c.rational = 1;
    int range[2] = {1, cv.c.count - 1};
    if (flineSplineReweight(work, &cv.c, cornerCtrl, cornerSample, eps, range) == 1) {
      inside = true;
      break;
    }
    // The last pass gives up instead of splitting a polygon it would never test.
    if (pass == kFlineSplinePasses) return 0;
    if (flineSplitLongLegs(&poly, range[0], range[1], factor, kMinLegSplit, &cornerCtrl) == 0) {
      return 0;
    }
    factor = pass >= 3 ? 1.0 : factor * 0.75;
  }
  if (!inside) return 0;

  Tessellation fin;
  if (bsplTessellate(&cv.c, eps, &fin.p, &fin.n) != 1 || fin.n < 2) return 0;
  // The clamped curve passes through its end control points; rounding in the evaluation is not
  // allowed to move the prescribed end values.
  fin.p[0].x = corridor->Para[first];
  fin.p[0].y = ys;
  fin.p[fin.n - 1].x = corridor->Para[last];
  fin.p[fin.n - 1].y = ye;
  const double keepEps = corridor->Eps;
  // The caller's corridor Eps is scaled down only for the final merge, then put back.
  corridor->Eps = keepEps * kFlineSplineMergeShare;
  const int r = mergePolyline(corridor, 0, fin.p, fin.n);
  corridor->Eps = keepEps;
  return r == 1 ? 1 : 0;
}

}  // namespace

// Accepts only a fit over the whole corridor, from index 0 to Count-1, with at least three
// samples; anything else gives 0 without touching the corridor.
int flineFitSplineCore(FreeLineCorridor* corridor, double ys, const double* svec, double ye,
                       const double* evec, int first, int last, double eps, double mindist) {
  if (corridor == nullptr || corridor->Count < 3 || first < 0 || last >= corridor->Count ||
      last - first < 2 || first != 0 || last != corridor->Count - 1) {
    return 0;
  }
  try {
    return fit(corridor, ys, svec, ye, evec, first, last, eps, mindist);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Does nothing and always returns 1.
int flineDebugClean() { return 1; }
