// fline_bspline.cpp - planar B-spline curves: span search, the triangular Cox-de Boor basis,
// evaluation, default knots, curves from control polygons and adaptive tessellation.
#include "freeline/fline_bspline.h"

#include <array>
#include <cmath>
#include <cstring>

#include "framework/memory.h"
#include "freeline/fline_clip.h"

namespace {
// A basis denominator below this vanishes (its term counts 0).
constexpr double kBasisTinyDenominator = 1e-8;
// Evaluation stays this far inside U[0] .. U[n].
constexpr double kEvalInset = 1e-8;
// A rational weight sum below this cannot divide.
constexpr double kTinyWeightSum = 1e-10;
// Knot intervals shorter than this are skipped by the tessellation.
constexpr double kTinyKnotInterval = 1e-6;
// Deepest the halving of one knot interval goes.
constexpr int kPieceDepth = 11;
// Room of the output per control point; it doubles when full.
constexpr int kRoomPerPoint = 20;

// The basis arrays are sized by kBsplMaxOrder, so larger orders are refused.
bool validOrder(int k) { return k >= 2 && k <= kBsplMaxOrder; }

// One piece of a knot interval: its end points and parameters.
struct Piece {
  Point3D p0;
  Point3D p1;
  double t0;
  double t1;
};

// The growing output polyline; released unless taken.
struct PointOut {
  Point3D* pts = nullptr;
  int count = 0;
  int room = 0;
  ~PointOut() { memFree(pts); }
  // Room starts at kRoomPerPoint points per control point. A failed growth in add keeps pts and
  // count, so the destructor still frees them.
  bool init(int n) {
    room = kRoomPerPoint * n;
    pts = static_cast<Point3D*>(memAllocZero(static_cast<std::size_t>(room) * sizeof(Point3D)));
    return pts != nullptr;
  }
  bool add(const Point3D& p) {
    if (count >= room) {
      const int grown = 2 * room;
      auto* q =
          static_cast<Point3D*>(memRealloc(pts, static_cast<std::size_t>(grown) * sizeof(Point3D)));
      if (q == nullptr) return false;
      pts = q;
      room = grown;
    }
    pts[count++] = p;
    return true;
  }
};

// Halves the knot interval [ta, tb] into pieces flat within tolerance and appends their ends in
// parameter order. The work stack lives on this frame, so the tessellation is re-entrant.
bool tessellateInterval(const BSplineCurve* curve, double tolerance, double ta, double tb,
                        PointOut* out) {
  Point3D pa{};
  Point3D pb{};
  // An end point that cannot be evaluated skips the interval without failing the tessellation.
  if (bsplEvaluate(curve, ta, &pa) != 0 || bsplEvaluate(curve, tb, &pb) != 0) return true;
  std::array<Piece, kPieceDepth> stack{};
  int top = 0;
  stack[top++] = Piece{pa, pb, ta, tb};
  while (top > 0) {
    // The top piece is tested at its parameter midpoint. A flat piece, or one at the depth limit,
    // appends only its end point, because its start is already the last output point.
    Piece& piece = stack[top - 1];
    const double tm = 0.5 * (piece.t0 + piece.t1);
    Point3D pm{};
    bsplEvaluate(curve, tm, &pm);
    const double a[3] = {piece.p0.x, piece.p0.y, piece.p0.z};
    const double m[3] = {pm.x, pm.y, pm.z};
    const double b[3] = {piece.p1.x, piece.p1.y, piece.p1.z};
    double deviation = 0.0;
    if (flineCornerWithin(a, m, b, tolerance, &deviation) != 0 || top >= kPieceDepth) {
      if (!out->add(piece.p1)) return false;
      --top;
      continue;
    }
    // The top slot becomes the right half and the left half is pushed above it, so points come out
    // in increasing parameter.
    const Piece left{piece.p0, pm, piece.t0, tm};
    piece = Piece{pm, piece.p1, tm, piece.t1};
    stack[top++] = left;
  }
  return true;
}

// The polyline from the curve point at knot startKnot over the knot intervals from .. to - 1.
int tessellateIntervals(const BSplineCurve* curve, double tolerance, int startKnot, int from,
                        int to, Point3D** out, int* count) {
  PointOut poly;
  // On any failure poly frees its points and -1 returns, leaving *out null and *count 0 as
  // tessellationArgsOk set them.
  if (!poly.init(curve->count)) return -1;
  Point3D start{};
  bsplEvaluate(curve, curve->knots[startKnot], &start);
  if (!poly.add(start)) return -1;
  for (int i = from; i < to; ++i) {
    const double ta = curve->knots[i];
    const double tb = curve->knots[i + 1];
    // Intervals between repeated knots, and any shorter than 1e-6, add no points.
    if (tb - ta < kTinyKnotInterval) continue;
    if (!tessellateInterval(curve, tolerance, ta, tb, &poly)) return -1;
  }
  *out = poly.pts;
  *count = poly.count;
  // Clearing pts hands the array to the caller instead of the destructor. Success returns 1, not
  // 0.
  poly.pts = nullptr;
  return 1;
}

bool tessellationArgsOk(const BSplineCurve* curve, double tolerance, Point3D** out, int* count) {
  if (out == nullptr || count == nullptr) return false;
  *out = nullptr;
  *count = 0;
  if (curve == nullptr || curve->knots == nullptr || curve->points == nullptr) return false;
  // The negated comparison also refuses a NaN tolerance.
  if (!(tolerance >= kBsplMinTolerance)) return false;
  if (curve->count < 2 || !validOrder(curve->order) || curve->count < curve->order) return false;
  return curve->rational == 0 || curve->weights != nullptr;
}
}  // namespace

int bsplFindSpan(const double* knots, int n, int k, double u) {
  // The clamps at both ends pick the last or first span, so the k basis values always address
  // control points span - k + 1 .. span.
  if (u >= knots[n]) return n - 1;
  if (u < knots[k]) return k - 1;
  int low = k - 1;
  int high = n;
  int mid = (low + high) / 2;
  // Halving keeps knots[low] <= u < knots[high] until u lies in [knots[mid], knots[mid + 1]).
  while (u < knots[mid] || u >= knots[mid + 1]) {
    if (u < knots[mid]) {
      high = mid;
    } else {
      low = mid;
    }
    mid = (low + high) / 2;
  }
  return mid;
}

int bsplBasisFuns(const double* knots, int n, int k, int span, double u, double* N) {
  if (span < 0 || span >= n || k < 1 || k > kBsplMaxOrder) return -1;
  std::array<double, kBsplMaxOrder> left{};
  std::array<double, kBsplMaxOrder> right{};
  int result = 0;
  N[0] = 1.0;
  // Each pass raises the basis by one order, turning j values into j + 1. left and right hold the
  // distances from u to the knots on each side.
  for (int j = 1; j < k; ++j) {
    left[j] = u - knots[span + 1 - j];
    right[j] = knots[span + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      double temp = 0.0;
      // A vanishing denominator, as at repeated knots, makes its term 0 and marks the result -1;
      // the other values are still computed.
      if (std::fabs(den) < kBasisTinyDenominator) {
        result = -1;
      } else {
        temp = N[r] / den;
      }
      N[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    N[j] = saved;
  }
  return result;
}

int bsplEvaluate(const BSplineCurve* curve, double u, Point3D* out) {
  if (out == nullptr) return -1;
  *out = Point3D{0.0, 0.0, 0.0};
  if (curve == nullptr || curve->knots == nullptr || curve->points == nullptr) return -1;
  const int k = curve->order;
  const int n = curve->count;
  if (!validOrder(k) || n < k) return -1;
  if (curve->rational != 0 && curve->weights == nullptr) return -1;
  const double* U = curve->knots;
  // The parameter is kept strictly inside U[0] .. U[n] before the span search.
  if (u <= U[0]) u = U[0] + kEvalInset;
  if (u >= U[n]) u = U[n] - kEvalInset;
  const int s = bsplFindSpan(U, n, k, u);
  std::array<double, kBsplMaxOrder> N{};
  if (bsplBasisFuns(U, n, k, s, u, N.data()) != 0) return -1;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double W = 0.0;
  for (int j = 0; j < k; ++j) {
    const int i = s - k + 1 + j;
    // Rational curves scale each basis value by its weight and divide by the total W. For plain
    // curves W is unused.
    const double f = curve->rational != 0 ? N[j] * curve->weights[i] : N[j];
    x += f * curve->points[i].x;
    y += f * curve->points[i].y;
    z += f * curve->points[i].z;
    W += f;
  }
  int result = 0;
  if (curve->rational != 0) {
    // A weight sum below 1e-10 is not divided by: out gets the unnormalised sum and -1 is
    // returned.
    if (std::fabs(W) < kTinyWeightSum) {
      W = 1.0;
      result = -1;
    }
    x /= W;
    y /= W;
    z /= W;
  }
  *out = Point3D{x, y, z};
  return result;
}

int bsplDefaultKnots(int k, int m, double** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  const int n = m - k;
  // m - k control points are needed, at least k of them. The first k knots are 0 and the last k
  // equal n.
  if (k < 1 || n < k) return -1;
  auto* U = static_cast<double*>(memAllocZero(static_cast<std::size_t>(m) * sizeof(double)));
  if (U == nullptr) return -1;
  for (int i = 0; i < k; ++i) U[i] = 0.0;
  for (int i = k; i < n; ++i) U[i] = i - 1;
  for (int i = n; i < m; ++i) U[i] = n;
  *out = U;
  return 0;
}

int bsplFromControlPoints(const Point3D* points, int n, int degree, BSplineCurve* curve) {
  if (curve == nullptr) return -1;
  // The fields are set before the checks, so a refusal leaves curve with null arrays and the given
  // order and count.
  curve->order = degree + 1;
  curve->count = n;
  curve->rational = 0;
  curve->knots = nullptr;
  curve->points = nullptr;
  curve->weights = nullptr;
  if (points == nullptr || n <= 1 || !validOrder(degree + 1) || n < degree + 1) return -1;
  double* knots = nullptr;
  // n + degree + 1 knots, that is count + order, for n control points.
  if (bsplDefaultKnots(degree + 1, n + degree + 1, &knots) != 0) return -1;
  auto* copy = static_cast<Point3D*>(memAllocZero(static_cast<std::size_t>(n) * sizeof(Point3D)));
  if (copy == nullptr) {
    // The knots are freed here, so a failure leaves nothing allocated in curve.
    memFree(knots);
    return -1;
  }
  std::memcpy(copy, points, static_cast<std::size_t>(n) * sizeof(Point3D));
  curve->knots = knots;
  curve->points = copy;
  return 0;
}

int bsplTessellate(const BSplineCurve* curve, double tolerance, Point3D** out, int* count) {
  if (!tessellationArgsOk(curve, tolerance, out, count)) return -1;
  const int k = curve->order;
  const int n = curve->count;
  // Starts at knot k - 1 and walks every interval of the n + k knots; the interval test skips the
  // zero-length ones.
  return tessellateIntervals(curve, tolerance, k - 1, 0, n + k - 1, out, count);
}

int bsplTessellateRange(const BSplineCurve* curve, double tolerance, int first, int last,
                        Point3D** out, int* count) {
  if (!tessellationArgsOk(curve, tolerance, out, count)) return -1;
  const int k = curve->order;
  const int n = curve->count;
  // first and last are shifted by k - 1 to knot indices. last <= first yields only the start
  // point.
  if (first < 0 || first > n || last < 0 || last > n) return -1;
  return tessellateIntervals(curve, tolerance, first + k - 1, first + k - 1, last + k - 1, out,
                             count);
}
