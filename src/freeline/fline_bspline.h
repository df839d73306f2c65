// fline_bspline.h - planar B-spline curves of the spline mode of the corridor fit (x the corridor
// parameter, y the fitted value): knot span search, basis functions, evaluation of plain and
// rational curves, default clamped knots, a curve from a control polygon, and the adaptive
// tessellation into a polyline, whole or over a range of control points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/vec.h"

// A B-spline curve of order k over n control points. It owns nothing: whoever sets the arrays
// frees them.
struct BSplineCurve {
  std::int32_t order;     // k = degree + 1
  std::int32_t count;     // n, number of control points
  std::int32_t rational;  // 0 plain, non-zero: the weights are used
  double* knots;          // n + k non-decreasing values; the valid range is U[k-1] .. U[n]
  Point3D* points;        // the n control points
  double* weights;        // n weights, read only for a rational curve
};
static_assert(offsetof(BSplineCurve, order) == 0 && offsetof(BSplineCurve, count) == 4 &&
              offsetof(BSplineCurve, rational) == 8 && offsetof(BSplineCurve, knots) == 16 &&
              offsetof(BSplineCurve, points) == 24 && offsetof(BSplineCurve, weights) == 32 &&
              sizeof(BSplineCurve) == 40);

// Highest order the basis functions work with.
inline constexpr int kBsplMaxOrder = 30;
// Smallest tessellation tolerance.
inline constexpr double kBsplMinTolerance = 1e-6;

// The span s with U[s] <= u < U[s+1], limited to k-1 .. n-1 (n-1 for u >= U[n], k-1 for
// u < U[k]).
int bsplFindSpan(const double* knots, int n, int k, double u);
// The k non-zero basis values at u in span into N[0..k-1]. Returns 0; -1 at once for a span
// outside 0 .. n-1 or an order outside 1 .. kBsplMaxOrder, and -1 after finishing when a
// denominator vanished (below 1e-8; that term counted 0).
int bsplBasisFuns(const double* knots, int n, int k, int span, double u, double* N);
// The curve point at u (clamped just inside U[0] .. U[n]) into *out, set to (0, 0, 0) first.
// Returns 0; -1 for a null argument, an order outside 2 .. kBsplMaxOrder, fewer points than the
// order, a failed basis or a
// rational weight sum below 1e-10 (the unweighted sum is then left in *out).
int bsplEvaluate(const BSplineCurve* curve, double u, Point3D* out);
// A new array of m = n + k knots: k zeros, then U[i] = i - 1 for k <= i < n, then n up to the
// end (first span k - 1 long, last span 2). Returns 0; -1 for k < 1, m < 2k or no memory (*out
// null). The caller frees it with memFree.
int bsplDefaultKnots(int k, int m, double** out);
// A plain curve of order degree + 1 over a copy of the n points with default knots (it passes
// through the end points only). Returns 0; -1 for null points, n <= 1, n below the order, an order
// outside 2 .. kBsplMaxOrder or no memory (order and count set, no arrays). Free knots and points
// with memFree.
int bsplFromControlPoints(const Point3D* points, int n, int degree, BSplineCurve* curve);
// The curve as a polyline: the start point at U[k-1], then per knot interval of length 1e-6 or
// more the ends of pieces halved until the mid-parameter point lies within tolerance of the
// piece's chord (at most 11 pieces deep). Returns 1 with *out (free with memFree) and *count;
// -1 for a tolerance below 1e-6, n < 2, n below the order, an order outside 2 .. kBsplMaxOrder,
// a missing array or no memory (*out null, *count 0).
int bsplTessellate(const BSplineCurve* curve, double tolerance, Point3D** out, int* count);
// The same over the knot intervals of the control points first .. last (U[first + k - 1] ..
// U[last + k - 1]). -1 also when first or last lies outside 0 .. n.
int bsplTessellateRange(const BSplineCurve* curve, double tolerance, int first, int last,
                        Point3D** out, int* count);
