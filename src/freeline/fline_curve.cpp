// fline_curve.cpp - corridor tests, index search and Bezier corner rounding of the corridor fits.
#include "freeline/fline_curve.h"

#include <cassert>
#include <cmath>

#include "framework/memory.h"

// Strict < keeps the first index on ties; index 0 is read before the loop, so n must be at least
// 1.
int flineNarrowestGap(const double* lower, const double* upper, int n, double* gap) {
  int k = 0;
  double g = upper[0] - lower[0];
  for (int i = 1; i < n; ++i) {
    const double d = upper[i] - lower[i];
    if (d < g) {
      g = d;
      k = i;
    }
  }
  *gap = g;
  return k;
}

int flineAllAtMost(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) {
    // The negated test also fails on NaN, since every comparison with NaN is false.
    if (!(a[i] <= b[i])) return 0;
  }
  return 1;
}

int flineInCorridor(const double* lower, const double* upper, const double* y, int n) {
  for (int i = 0; i < n; ++i) {
    // Written negated so a NaN value or bound counts as outside.
    if (!(lower[i] <= y[i] && y[i] <= upper[i])) return 0;
  }
  return 1;
}

int flineStrictRun(const double* lower, const double* upper, const double* y, int count, int i0,
                   int* first, int* last) {
  auto inside = [&](int i) { return lower[i] < y[i] && y[i] < upper[i]; };
  // Walks down from i0 to the first failing index (or -1). When i0 itself fails, both walks stop
  // at once and the run is empty (*first = i0 + 1, *last = i0 - 1).
  int f = i0;
  while (f >= 0 && inside(f)) --f;
  int l = i0;
  while (l < count && inside(l)) ++l;
  *first = f + 1;
  *last = l - 1;
  // Only sample 0 may fail: with count 5, i0 2 and only index 0 outside, f stops at 0 and l at 5,
  // so *first 1, *last 4, result 1.
  return *first <= 1 && *last == count - 1 ? 1 : 0;
}

int flineBinarySearch(const double* x, int n, double t) {
  if (t <= x[0]) return 0;
  if (t >= x[n - 1]) return n - 1;
  // The bisection keeps x[lo] < t <= x[hi]; with x 0,1,2,3 and t 2 it narrows to lo 1, hi 2 and
  // returns 1.
  int lo = 0;
  int hi = n - 1;
  int mid = (lo + hi) / 2;
  while (lo < mid) {
    if (x[mid] < t) {
      lo = mid;
    } else {
      hi = mid;
    }
    mid = (lo + hi) / 2;
  }
  return lo;
}

void flineFillConstant(const double* /*x*/, int n, double a, double b, double t, double* out) {
  const double v = a + (b - a) * t;
  for (int i = 0; i < n; ++i) out[i] = v;
}

void flineFillLine(const double* x, int n, double slope, double intercept, double* out) {
  for (int i = 0; i < n; ++i) out[i] = slope * x[i] + intercept;
}

int flineMakePairs(const double* x, const double* v, int n, double** pairs) {
  *pairs = nullptr;
  if (n <= 1) return -1;
  // x and v are interleaved, so the bound takes 2n doubles.
  auto* p = static_cast<double*>(memAllocZero(2 * static_cast<std::size_t>(n) * sizeof(double)));
  if (p == nullptr) return -1;
  for (int i = 0; i < n; ++i) {
    p[2 * i] = x[i];
    p[2 * i + 1] = v[i];
  }
  *pairs = p;
  return 1;
}

void flineMidCurve(const double* /*x*/, const double* lower, const double* upper, double* out,
                   int n) {
  for (int i = 0; i < n; ++i) out[i] = (lower[i] + upper[i]) / 2.0;
}

int flineNormalize2d(const double* v, double* out) {
  const double q = v[0] * v[0] + v[1] * v[1];
  // The test is on the squared length, so vectors shorter than 1e-6 are rejected.
  if (q < 1e-12) return -1;
  const double len = std::sqrt(q);
  out[0] = v[0] / len;
  out[1] = v[1] / len;
  return 0;
}

namespace {

// A bisection bracket narrower than this ends the search for u.
constexpr double kBezierBracketMin = 1e-9;
// Tolerance on x of the Bezier evaluation of a corner.
constexpr double kBezierXTol = 1e-6;
// Fractions of the corner's legs that the rounding tries, widest first.
constexpr double kCornerFractions[] = {0.5, 0.4, 0.3, 0.2, 0.1};

double bezier(double p0, double p1, double p2, double u) {
  const double v = 1.0 - u;
  return v * v * p0 + 2.0 * u * v * p1 + u * u * p2;
}

}  // namespace

double flineQuadBezierAtX(const double* p0, const double* p1, const double* p2, double tol,
                          double xt) {
  const double span = p2[0] - p0[0];
  // The linear guess is kept only if already within tol; otherwise the first bisection step
  // replaces it with 0.5. A zero x span starts from u 0.
  double u = span != 0.0 ? (xt - p0[0]) / span : 0.0;
  double lo = 0.0;
  double hi = 1.0;
  // Bisection relies on B.x rising with u, which holds when p1.x lies between p0.x and p2.x. The
  // bracket limit ends the loop even when tol is never met.
  while (std::fabs(bezier(p0[0], p1[0], p2[0], u) - xt) > tol && hi - lo >= kBezierBracketMin) {
    u = (lo + hi) / 2.0;
    if (bezier(p0[0], p1[0], p2[0], u) < xt) {
      lo = u;
    } else {
      hi = u;
    }
  }
  // y is taken at the last u tried, even when the loop stopped on the bracket width.
  return bezier(p0[1], p1[1], p2[1], u);
}

int flineSectionFit(const double* x, const double* lower, const double* upper, double* out, int n,
                    int a, int b, int c, double t, double* scratch) {
  // For t 0.4 on integer x with a 0, b 5, c 10, the target is 3 and the search gives index 2; the
  // c side targets 7, gives 6 and is bumped to 7.
  const int ia = flineBinarySearch(x, n, t * x[a] + (1.0 - t) * x[b]);
  int ic = flineBinarySearch(x, n, t * x[c] + (1.0 - t) * x[b]);
  // The bump moves ic to the sample at or past its target, never past c.
  if (ic < c) ++ic;
  const int m = ic - ia + 1;
  // Fewer than 4 samples leave at most two interior points to bend, so the corner stays.
  if (m < 4) return 0;
  const double p0[2] = {x[ia], out[ia]};
  const double p1[2] = {x[b], out[b]};
  const double p2[2] = {x[ic], out[ic]};
  // The arc is built in scratch, so out stays untouched when the corridor test fails.
  scratch[ia] = out[ia];
  scratch[ic] = out[ic];
  for (int i = ia + 1; i < ic; ++i) scratch[i] = flineQuadBezierAtX(p0, p1, p2, kBezierXTol, x[i]);
  if (flineInCorridor(lower + ia, upper + ia, scratch + ia, m) == 0) return 0;
  for (int i = ia; i <= ic; ++i) out[i] = scratch[i];
  return 1;
}

int flineRoundCorner(const double* x, const double* lower, const double* upper, double* out, int n,
                     int a, int b, int c, double* scratch) {
  if (a >= b || c <= b) return 0;
  int r = 0;
  // Each failed try leaves out unchanged, so the next, narrower fraction starts from the same
  // polyline.
  for (double t : kCornerFractions) {
    r = flineSectionFit(x, lower, upper, out, n, a, b, c, t, scratch);
    if (r > 0) break;
  }
  return r;
}

void flineAssertRising([[maybe_unused]] const double* x, [[maybe_unused]] int n) {
#ifndef NDEBUG
  // The negated test lets equal neighbours pass.
  for (int i = 1; i < n; ++i) assert(!(x[i] < x[i - 1]) && "corridor parameters must rise");
#endif
}
