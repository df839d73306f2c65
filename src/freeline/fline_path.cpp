// fline_path.cpp - shortest path through a corridor: the interval stack, the start polyline by
// bisection and the interior-point iteration on the path length.
#include "freeline/fline_path.h"

#include <cmath>

#include "framework/memory.h"
#include "framework/messages.h"
#include "freeline/fline_band.h"
#include "freeline/fline_curve.h"
#include "freeline/fline_vector.h"
#include "geometry/vec.h"

// top -1 marks the stack as empty. Capacity is stored as int16, so n above INT16_MAX is refused
// with -2. For n <= 0 the result is 0 with no entries, and every later push then fails as an
// overflow.
int flineIvStackInit(IvStack* stack, int n) {
  stack->capacity = 0;
  stack->top = -1;
  stack->entries = nullptr;
  if (n <= 0) return 0;
  if (n > INT16_MAX) return -2;
  stack->entries = static_cast<IvPair*>(memAllocZero(static_cast<std::size_t>(n) * sizeof(IvPair)));
  if (stack->entries == nullptr) return -2;
  stack->capacity = static_cast<std::int16_t>(n);
  return 0;
}

// The stack is reset to capacity 0 and top -1, so a push after the free fails the overflow check
// instead of writing into released memory.
int flineIvStackFree(IvStack* stack) {
  memFree(stack->entries);
  stack->entries = nullptr;
  stack->capacity = 0;
  stack->top = -1;
  return 0;
}

int flineIvStackPush(IvStack* stack, IvPair pair) {
  // With top starting at -1, the stack holds up to capacity entries; a push beyond that is traced
  // and refused with -1.
  if (stack->top + 1 >= stack->capacity) {
    out3dTraceReal(1, "* error: Iv stack overflow", 0.0);
    return -1;
  }
  ++stack->top;
  stack->entries[stack->top] = pair;
  return 0;
}

// An empty pop returns -1, and startPolylineBisect relies on that to end its loop.
int flineIvStackPop(IvStack* stack, IvPair* pair) {
  if (stack->top < 0) {
    out3dTraceReal(1, "* error: Iv stack underflow", 0.0);
    return -1;
  }
  *pair = stack->entries[stack->top];
  --stack->top;
  return 0;
}

int flineIvStackEmpty(const IvStack* stack) { return stack->top < 0 ? 1 : 0; }

// The array holds n doubles filled with the mid curve. The caller releases it, as
// flineShortestPath does with flineVectorFree; *out stays null on failure.
int flineMidCurveNew(const double* x, const double* lower, const double* upper, double** out,
                     int n) {
  *out = nullptr;
  if (n < 1) return -1;
  auto* y = static_cast<double*>(memAllocZero(static_cast<std::size_t>(n) * sizeof(double)));
  if (y == nullptr) return -1;
  flineMidCurve(x, lower, upper, y, n);
  *out = y;
  return 1;
}

// Each value outside [lo, up] is put back inside its violated bound by margin times the gap, and
// its multipliers are reset to 0.5. For example, lo 0, up 2, y 2.5 and margin 0.1 give y 1.8.
// pathIterate stops with 0 as soon as any value is moved.
int flineClampReset(int m, double margin, double* y, double* lambda, double* mu, const double* lo,
                    const double* up) {
  int moved = 0;
  for (int i = 0; i < m; ++i) {
    if (up[i] - y[i] < 0.0) {
      y[i] = up[i] - margin * (up[i] - lo[i]);
    } else if (y[i] - lo[i] < 0.0) {
      y[i] = lo[i] + margin * (up[i] - lo[i]);
    } else {
      continue;
    }
    lambda[i] = 0.5;
    mu[i] = 0.5;
    ++moved;
  }
  return moved;
}

// Each value is compared with its already nudged predecessor. For example, [1, 1, 1] becomes [1,
// 0.9999, 1], because the third value no longer lies within 0.00001 of the second.
int flineSeparateSteps(double* y, int n) {
  int changed = 0;
  for (int i = 1; i < n; ++i) {
    if (std::fabs(y[i] - y[i - 1]) < 0.00001) {
      y[i] -= 0.0001;
      changed = 1;
    }
  }
  return changed;
}

// The largest turn is the acos of the smallest dot product of consecutive unit segment directions.
// With no pair of directions, that dot product stays 1 and the angle is 0. The return value is the
// normalisation status of the last segment; for n < 3 it is -1 and *largest is not written.
int flineCountTurns(const double* x, const double* y, int n, double* largest) {
  if (n < 3) return -1;
  double smallest = 1.0;
  int status = 0;
  double prev[2] = {0.0, 0.0};
  bool havePrev = false;
  for (int i = 0; i + 1 < n; ++i) {
    const double v[2] = {x[i + 1] - x[i], y[i + 1] - y[i]};
    double u[2];
    status = flineNormalize2d(v, u);
    if (status != 0) {
      havePrev = false;  // a segment without a direction is only counted
      continue;
    }
    if (havePrev) {
      const double dot = prev[0] * u[0] + prev[1] * u[1];
      // Dot products that rounding pushes outside [-1, 1] are skipped, so acos stays defined.
      if (dot >= -1.0 && dot <= 1.0 && dot < smallest) smallest = dot;
    }
    prev[0] = u[0];
    prev[1] = u[1];
    havePrev = true;
  }
  *largest = std::acos(smallest);
  return status;
}

// A curve passes only when it lies in the corridor and its sharpest turn is at most 30 degrees; n
// <= 2 always fails.
int flineCheckTurns(const double* x, const double* lower, const double* upper, const double* y,
                    int n) {
  if (n <= 2 || flineInCorridor(lower, upper, y, n) == 0) return 0;
  double turn = 0.0;
  flineCountTurns(x, y, n, &turn);
  return turn * kVecRadToDeg <= 30.0 ? 1 : 0;
}

// lo and hi span the piece's two end values, and maxL and minU give the band common to all its
// samples. For example, ends 0 and 4 with maxL 1 and minU 3 give the end midpoint 2, which lies
// strictly inside (1, 3), so y[a] = 2 and the result is 1. The later results 2 to 9 fall back to
// the band middle (or the gap middle at a), then to the nearer end value, then to values weighted
// 0.9 towards a bound.
int flineSplitValue(const double* lower, const double* upper, double* y, int len, int a) {
  const double lo = std::fmin(y[0], y[len - 1]);
  const double hi = std::fmax(y[0], y[len - 1]);
  double maxL = lower[0];
  double minU = upper[0];
  for (int i = 1; i < len; ++i) {
    if (lower[i] > maxL) maxL = lower[i];
    if (upper[i] < minU) minU = upper[i];
  }
  auto strictlyIn = [](double lo2, double v, double hi2) { return lo2 < v && v < hi2; };
  double v = (lo + hi) / 2.0;
  if (strictlyIn(maxL, v, minU)) {
    y[a] = v;
    return 1;
  }
  v = maxL < minU ? (maxL + minU) / 2.0 : (lower[a] + upper[a]) / 2.0;
  if (lo <= v && v <= hi) {
    y[a] = v;
    return 2;
  }
  // Past this point the chosen middle lies outside [lo, hi]. The branch taken when it lies above
  // leans to the lower side (weights 0.9/0.1); the branch taken when it lies below mirrors this
  // towards the upper side.
  if (v > hi) {
    v = hi;
    if (strictlyIn(maxL, v, minU)) {
      y[a] = v;
      return 3;
    }
    v = 0.9 * maxL + 0.1 * minU;
    if (strictlyIn(lower[a], v, upper[a])) {
      y[a] = v;
      return 5;
    }
    y[a] = 0.9 * lower[a] + 0.1 * upper[a];
    return 6;
  }
  v = lo;
  if (strictlyIn(lower[a], v, upper[a])) {
    y[a] = v;
    return 7;
  }
  v = 0.1 * maxL + 0.9 * minU;
  if (strictlyIn(lower[a], v, upper[a])) {
    y[a] = v;
    return 8;
  }
  y[a] = 0.1 * lower[a] + 0.9 * upper[a];
  return 9;
}

namespace {

// Straight line through (x[s], y[s]) and (x[e], y[e]) written over y[s..e].
void fillChord(const double* x, double* y, int s, int e) {
  // The end values stay as they are. With equal x at both ends the slope is 0, so every interior
  // value becomes y[s].
  const double dx = x[e] - x[s];
  const double slope = dx != 0.0 ? (y[e] - y[s]) / dx : 0.0;
  const double y0 = y[s];
  for (int i = s + 1; i < e; ++i) y[i] = y0 + slope * (x[i] - x[s]);
}

// The bisection of the start polyline over the pushed intervals. Fills breaks with the start of
// every accepted piece. Returns 1 done, 0 too many breakpoints, -1 a failed push.
int startPolylineBisect(const double* x, const double* lower, const double* upper, double* y,
                        IvStack* stack, int* breaks, int* count, int* lastEnd) {
  IvPair iv{};
  // The loop ends when the stack is empty or when a popped piece is shorter than 2 samples.
  while (flineIvStackPop(stack, &iv) == 0 && iv.length >= 2) {
    const int s = iv.start;
    const int len = iv.length;
    const int e = s + len - 1;
    *lastEnd = e;
    fillChord(x, y, s, e);
    // A chord that fits the corridor is kept, and its start index becomes a breakpoint. A full
    // breaks array returns 0.
    if (flineInCorridor(lower + s, upper + s, y + s, len) != 0) {
      if (*count >= kFlineStartBreaksRoom) return 0;
      breaks[(*count)++] = s;
      continue;
    }
    // The split index j is where x reaches the midpoint of the piece's x range. If j falls within
    // 2 of either end, the index middle is used instead; for example s 0 and e 10 with j 1 give j
    // 5. The right half is pushed first, so the left half is popped first and breaks stay in
    // ascending order. Both halves share j, whose value stays fixed as a chord end.
    int j = s + 1 + flineBinarySearch(x + s, len, (x[s] + x[e]) / 2.0);
    if (std::abs(j - s) < 2 || std::abs(j - e) < 2) j = (s + e) / 2;
    flineSplitValue(lower + s, upper + s, y + s, len, j - s);
    if (flineIvStackPush(stack, IvPair{j, e - j + 1}) != 0) return -1;
    if (flineIvStackPush(stack, IvPair{s, j - s + 1}) != 0) return -1;
  }
  return 1;
}

}  // namespace

// The result is -3 for an empty corridor, -1 without memory or on a failed push, 0 when there are
// too many breakpoints, and 1 otherwise. With blend set, the result is the turn check after the
// corners have been rounded.
int flineStartPolyline(const double* x, const double* lower, const double* upper, double* y, int n,
                       int blend) {
  double gap = 0.0;
  const int k = flineNarrowestGap(lower, upper, n, &gap);
  if (gap < 0.0) return -3;
  IvStack stack{};
  if (flineIvStackInit(&stack, kFlineStartStackSize) != 0) return -1;
  int pushed = 0;
  // When the narrowest gap lies at least 3 samples from either end (3 <= k <= n-4), the curve is
  // pinned at that gap's middle and the two sides are bisected separately, sharing index k.
  if (k < 3 || k > n - 4) {
    pushed = flineIvStackPush(&stack, IvPair{0, n});
  } else {
    pushed = flineIvStackPush(&stack, IvPair{k, n - k});
    y[k] = (lower[k] + upper[k]) / 2.0;
    if (pushed == 0) pushed = flineIvStackPush(&stack, IvPair{0, k + 1});
  }
  if (pushed != 0) {
    flineIvStackFree(&stack);
    return -1;
  }
  // The extra slot takes lastEnd after at most kFlineStartBreaksRoom breakpoints.
  int breaks[kFlineStartBreaksRoom + 1];
  int count = 0;
  int lastEnd = 0;
  const int r = startPolylineBisect(x, lower, upper, y, &stack, breaks, &count, &lastEnd);
  flineIvStackFree(&stack);
  if (r <= 0) return r;
  if (count > kFlineStartBreaksMax) return 0;
  breaks[count++] = lastEnd;
  if (blend == 0) return 1;
  FlineBuffer scratch(n);
  if (!scratch.ok()) return -1;
  // Each interior breakpoint is rounded using its two neighbouring breakpoints; the whole curve is
  // then checked against the corridor and the 30 degree limit.
  for (int p = 1; p + 1 < count; ++p) {
    flineRoundCorner(x, lower, upper, y, n, breaks[p - 1], breaks[p], breaks[p + 1],
                     scratch.data());
  }
  return flineCheckTurns(x, lower, upper, y, n);
}

namespace {

// Iteration limits of the two forms of the shortest path.
constexpr int kPathIterations = 100;
constexpr int kPathIterationsInPlace = 1000;
// The smallest parameter step counts as this many value units in the path metric.
constexpr double kPathStepUnits = 10.0;
// Metric scale when the parameter steps vanish.
constexpr double kPathScaleFlat = 1000.0 * 1000.0;
// Squared segment lengths below this fail the iteration.
constexpr double kPathMinSquare = 1e-13;
// Newton steps whose entries all stay below this have converged.
constexpr double kPathConverged = 1e-5;
// Step fractions below this end the iteration.
constexpr double kPathMinAlpha = 0.00001;
// Share of the corridor by which a violating value is put back inside.
constexpr double kPathResetMargin = 0.1;
// Fraction of the distance to the boundary that a step may cover.
constexpr double kPathTau = 0.85;

// Work vectors of the iteration, rows of n doubles: m free values, n - 1 segments.
struct PathWork {
  // 19 rows: 11 single rows, bands with 3 rows, solveWork with 2 rows, and s1 and s2.
  explicit PathWork(int n) : buf(19L * n) {}
  bool ok() const { return buf.ok(); }
  FlineBuffer buf;
  double* at(int k, int n) const { return buf.data() + static_cast<long>(k) * n; }
};

// The interior-point iteration on the free values y[keep..n-2] of the full curve y. Returns 1
// when it ended without failure, 0 when it failed, -1 without memory.
int pathIterate(const double* x, const double* lower, const double* upper, double* y, int n,
                int keep, int maxIter, bool safe) {
  // The free values are y[keep .. n-2]; y[n-1], and y[0] under keep, stay fixed. With m < 1 there
  // is nothing to move and the result is 1.
  const int m = n - 1 - keep;
  if (m < 1) return 1;
  PathWork w(n);
  if (!w.ok()) return -1;
  double* lambda = w.at(0, n);
  double* mu = w.at(1, n);
  double* sL = w.at(2, n);
  double* sU = w.at(3, n);
  double* rL = w.at(4, n);
  double* rU = w.at(5, n);
  double* t = w.at(6, n);
  double* u = w.at(7, n);
  double* bands = w.at(8, n);  // 3 rows
  double* grad = w.at(11, n);
  double* dy = w.at(12, n);
  double* dlambda = w.at(13, n);
  double* dmu = w.at(14, n);
  double* s1 = w.at(15, n);
  double* s2 = w.at(16, n);
  double* solveWork = w.at(17, n);  // 2 rows
  const double* lo = lower + keep;
  const double* up = upper + keep;
  double* yf = y + keep;
  double dxmin = x[1] - x[0];
  for (int i = 1; i + 1 < n; ++i) dxmin = std::fmin(dxmin, x[i + 1] - x[i]);
  // The smallest x step counts as 10 value units. For example, dxmin 0.5 gives scale 400, so a 0.5
  // step weighs 400 * 0.25 = 100, which is 10 squared.
  const double scale =
      dxmin <= 1e-9 ? kPathScaleFlat : (kPathStepUnits / dxmin) * (kPathStepUnits / dxmin);
  auto wdx = [&](int i) { return scale * (x[i + 1] - x[i]) * (x[i + 1] - x[i]); };
  flineFillValue(m, lambda, 1.0);
  flineFillValue(m, mu, 1.0);
  for (int it = 0; it < maxIter; ++it) {
    // Any value found outside its bounds ends the iteration with 0, after it has been put back
    // inside.
    if (flineClampReset(m, kPathResetMargin, yf, lambda, mu, lo, up) > 0) return 0;
    for (int i = 0; i < m; ++i) {
      sL[i] = yf[i] - lo[i];
      sU[i] = up[i] - yf[i];
    }
    // The safe form never stops here. The plain form ends the loop, still returning 1, when a
    // reciprocal of a slack fails.
    if (safe) {
      flineReciprocalSafe(m, sL, rL);
      flineReciprocalSafe(m, sU, rU);
    } else if (flineReciprocal(m, sL, rL) != 0 || flineReciprocal(m, sU, rU) != 0) {
      break;
    }
    // q is the weighted squared length of segment i. t = 1/q and u = q^(-1/2) feed both the
    // gradient and the second derivatives.
    for (int i = 0; i + 1 < n; ++i) {
      const double q = wdx(i) + (y[i] - y[i + 1]) * (y[i] - y[i + 1]);
      if (std::fabs(q) < kPathMinSquare) return 0;
      t[i] = 1.0 / q;
      u[i] = std::sqrt(t[i]);
    }
    // grad is the derivative of the summed segment lengths sqrt(q) with respect to y[j]. The
    // diagonal holds their second derivatives wdx * q^(-3/2) plus the barrier terms rL * lambda +
    // rU * mu. The sub-diagonal holds the mixed term; it is 0 in the first row, because the value
    // before it is fixed or absent.
    for (int r = 0; r < m; ++r) {
      const int j = keep + r;
      const double left = j > 0 ? wdx(j - 1) * u[j - 1] * t[j - 1] : 0.0;
      bands[r] = left + wdx(j) * u[j] * t[j] + rL[r] * lambda[r] + rU[r] * mu[r];
      bands[m + r] = r > 0 ? -left : 0.0;
      grad[r] = (j > 0 ? (y[j] - y[j - 1]) * u[j - 1] : 0.0) + (y[j] - y[j + 1]) * u[j];
    }
    // A failed solve ends the loop with y as it stands and a result of 1.
    if (flineTridiagSolveSym(m, bands, grad, dy, solveWork) != 0) break;
    double dmax = -dy[0];
    double dmin = -dy[0];
    for (int i = 0; i < m; ++i) {
      dy[i] = -dy[i];
      dmax = std::fmax(dmax, dy[i]);
      dmin = std::fmin(dmin, dy[i]);
      // The multiplier steps are Newton steps on lambda * sL = 0 and mu * sU = 0, with sL growing
      // by dy and sU shrinking by dy.
      dlambda[i] = -lambda[i] * (1.0 + rL[i] * dy[i]);
      dmu[i] = mu[i] * (-1.0 + rU[i] * dy[i]);
    }
    // The iteration has converged once every entry of the step lies below kPathConverged in
    // magnitude.
    if (std::fabs(dmax) < kPathConverged && std::fabs(dmin) < kPathConverged) break;
    double alpha = 0.0;
    // alpha keeps the values and multipliers within kPathTau of the distance to their boundaries;
    // a failure ends the loop.
    const int sf =
        safe ? flineStepFractionSafe(rL, rU, lambda, mu, s1, s2, dy, dlambda, dmu, m, kPathTau,
                                     &alpha)
             : flineStepFraction(rL, rU, lambda, mu, s1, s2, dy, dlambda, dmu, m, kPathTau, &alpha);
    if (sf != 0) break;
    flineAxpy(m, alpha, dy, yf);
    flineAxpy(m, alpha, dlambda, lambda);
    flineAxpy(m, alpha, dmu, mu);
    if (std::fabs(alpha) < kPathMinAlpha) break;
  }
  // Running out of iterations also returns 1, so the result does not say whether the iteration
  // converged.
  return 1;
}

// 1 when out lies in the corridor, or when each violated side is violated most at a fixed end
// (index n - 1, or 0 under keep); else 0.
int pathAccept(const double* lower, const double* upper, const double* out, int n, int keep) {
  // A violation counts as tolerated only when the worst violation on that side lies at a fixed
  // end, whose value was given. For example, with n 4 and keep 0, only out[3] above upper[3] still
  // returns 1. A worst violation at index 0 rejects the curve unless keep is 1.
  if (flineInCorridor(lower, upper, out, n) != 0) return 1;
  int kU = 0;
  int kL = 0;
  double worstU = upper[0] - out[0];
  double worstL = out[0] - lower[0];
  for (int i = 1; i < n; ++i) {
    if (upper[i] - out[i] < worstU) {
      worstU = upper[i] - out[i];
      kU = i;
    }
    if (out[i] - lower[i] < worstL) {
      worstL = out[i] - lower[i];
      kL = i;
    }
  }
  auto fixedEnd = [&](int i) { return i == n - 1 || (keep == 1 && i == 0); };
  if (worstU < 0.0 && !fixedEnd(kU)) return 0;
  if (worstL < 0.0 && !fixedEnd(kL)) return 0;
  return 1;
}

}  // namespace

// The start curve is the start polyline without blending, or the mid curve when that polyline
// fails. The free values are copied to out only when the iteration returns 1; otherwise out is
// unchanged and its code is returned.
int flineShortestPath(const double* x, const double* lower, const double* upper, double* out, int n,
                      int keep) {
  if (n < 2) return 0;
  keep = keep == 1 ? 1 : 0;
  double* y = nullptr;
  if (flineMidCurveNew(x, lower, upper, &y, n) < 0) return -1;
  if (flineStartPolyline(x, lower, upper, y, n, 0) < 1) flineMidCurve(x, lower, upper, y, n);
  flineSeparateSteps(y, n);
  // The fixed ends are rewritten after flineSeparateSteps, which may have nudged them.
  if (keep == 1) y[0] = out[0];
  y[n - 1] = out[n - 1];
  const int r = pathIterate(x, lower, upper, y, n, keep, kPathIterations, false);
  if (r == 1) flineCopy(n - 1 - keep, y + keep, out + keep);
  flineVectorFree(y);
  if (r != 1) return r;
  return pathAccept(lower, upper, out, n, keep);
}

// The iteration starts from y itself, runs up to 1000 iterations with the safe reciprocals, and
// leaves y unchanged unless it returns 1.
int flineShortestPathInPlace(const double* x, const double* lower, const double* upper, double* y,
                             int n, int keep) {
  if (n < 2) return 0;
  keep = keep == 1 ? 1 : 0;
  FlineBuffer work(n);
  if (!work.ok()) return -1;
  double* w = work.data();
  flineCopy(n, y, w);
  flineSeparateSteps(w, n);
  if (keep == 1) w[0] = y[0];
  w[n - 1] = y[n - 1];
  const int r = pathIterate(x, lower, upper, w, n, keep, kPathIterationsInPlace, true);
  if (r != 1) return r;
  flineCopy(n - 1 - keep, w + keep, y + keep);
  return pathAccept(lower, upper, y, n, keep);
}
