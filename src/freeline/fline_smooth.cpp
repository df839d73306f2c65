// fline_smooth.cpp - the interior-point smoothing optimiser and the split-and-smooth strategy.
#include "freeline/fline_smooth.h"

#include <cmath>

#include "freeline/fline_band.h"
#include "freeline/fline_path.h"
#include "freeline/fline_vector.h"

namespace {

// Iteration limit of the optimiser.
constexpr int kSmoothIterations = 50;
// Newton steps whose entries all stay below this have converged.
constexpr double kSmoothConverged = 1e-5;
// Step fractions below this end the iteration.
constexpr double kSmoothMinAlpha = 0.001;
// Fraction of the distance to the box that a step may cover.
constexpr double kSmoothTau = 0.85;
// Share of the box by which a value found outside is put back inside.
constexpr double kSmoothResetMargin = 0.1;
// Weight of the bending energy against the distance from the reference.
constexpr double kSmoothBendingWeight = 1.0;
// Share of the narrowest gap by which split and smooth shrinks the corridor, and the cap of that
// gap (so the shrink is at most 2 on degree corridors).
constexpr double kSplitShrinkFraction = 0.2;
constexpr double kSplitGapCap = 10.0;

// The optimiser's vectors, rows of n doubles.
enum SmoothRow {
  kRowH = 0,      // 3 rows: H = 2 (A + I)
  kRowM = 3,      // 3 rows: the Newton matrix
  kRowSolve = 6,  // 3 rows: solver scratch
  kRowL = 9,
  kRowU,
  kRowY,
  kRowLambda,
  kRowMu,
  kRowSL,
  kRowSU,
  kRowRL,
  kRowRU,
  kRowG,
  kRowDy,
  kRowDLambda,
  kRowDMu,
  kRowS1,
  kRowS2,
  kSmoothRows
};

}  // namespace

int flineShrinkCorridor(const double* /*x*/, double* lower, double* upper, const double* /*out*/,
                        int n, double fraction, double* shrink) {
  if (!(fraction >= 0.01 && fraction <= 0.5)) return -1;
  double gap = upper[0] - lower[0];
  for (int i = 1; i < n; ++i) gap = std::fmin(gap, upper[i] - lower[i]);
  if (gap > kSplitGapCap) gap = kSplitGapCap;
  const double d = fraction * gap;
  for (int i = 0; i < n; ++i) {
    lower[i] += d;
    upper[i] -= d;
  }
  *shrink = d;
  return 0;
}

int flineSmoothInCorridor(const double* x, const double* y0, const double* dLow, const double* dUp,
                          double* out, int n, std::int16_t useReference) {
  if (n <= 2) {
    // Both values are ends, which never move.
    if (n > 0) flineCopy(n, y0, out);
    return 1;
  }
  FlineBuffer buf(static_cast<long>(kSmoothRows) * n);
  if (!buf.ok()) return -1;
  auto row = [&](int r) { return buf.data() + static_cast<long>(r) * n; };
  double* h = row(kRowH);
  double* mat = row(kRowM);
  double* lo = row(kRowL);
  double* up = row(kRowU);
  double* y = row(kRowY);
  double* lambda = row(kRowLambda);
  double* mu = row(kRowMu);
  double* sL = row(kRowSL);
  double* sU = row(kRowSU);
  double* rL = row(kRowRL);
  double* rU = row(kRowRU);
  double* g = row(kRowG);
  double* dy = row(kRowDy);
  double* dlambda = row(kRowDLambda);
  double* dmu = row(kRowDMu);

  flineBendingBands(x, y0, h, n);  // unit weights when steps vanish: the iteration goes on
  flineScale(3 * n, kSmoothBendingWeight, h);
  flineShift(n, 1.0, h);
  flineScale(3 * n, 2.0, h);
  for (int i = 0; i < n; ++i) {
    lo[i] = y0[i] - dLow[i];
    up[i] = y0[i] + dUp[i];
  }
  flineCopy(n, y0, y);
  flineFillValue(n, lambda, 1.0);
  flineFillValue(n, mu, 1.0);
  const double* ref = useReference != 0 ? y0 : y;
  for (int it = 0; it < kSmoothIterations; ++it) {
    if (flineClampIntoCorridor(n, kSmoothResetMargin, y, lo, up) > 0) break;
    for (int i = 0; i < n; ++i) {
      sL[i] = y[i] - lo[i];
      sU[i] = up[i] - y[i];
    }
    if (flineReciprocal(n, sL, rL) != 0 || flineReciprocal(n, sU, rU) != 0) break;
    flineNewtonDiagonal(n, h, rL, lambda, rU, mu, mat);
    flinePentaMatVec(n, h, y, g);
    flineProximityGradient(g, ref, n);
    flineBandSolveInterior(n, mat, g, dy, 1, row(kRowSolve));  // a failed solve leaves dy = g
    flineScale(n, -1.0, dy);
    double dmax = dy[0];
    double dmin = dy[0];
    for (int i = 0; i < n; ++i) {
      dlambda[i] = -lambda[i] * (1.0 + rL[i] * dy[i]);
      dmu[i] = mu[i] * (-1.0 + rU[i] * dy[i]);
      dmax = std::fmax(dmax, dy[i]);
      dmin = std::fmin(dmin, dy[i]);
    }
    if (std::fabs(dmax) < kSmoothConverged && std::fabs(dmin) < kSmoothConverged) break;
    double alpha = 0.0;
    if (flineStepFraction(rL, rU, lambda, mu, row(kRowS1), row(kRowS2), dy, dlambda, dmu, n,
                          kSmoothTau, &alpha) != 0) {
      break;
    }
    // The end values never move.
    dy[0] = dy[n - 1] = 0.0;
    dlambda[0] = dlambda[n - 1] = 0.0;
    dmu[0] = dmu[n - 1] = 0.0;
    flineAxpy(n, alpha, dy, y);
    flineAxpy(n, alpha, dlambda, lambda);
    flineAxpy(n, alpha, dmu, mu);
    if (std::fabs(alpha) < kSmoothMinAlpha) break;
    flineClampIntoCorridor(n, 0.0, y, lo, up);
  }
  flineCopy(n, y, out);
  return flineClampIntoCorridor(n, 0.0, out, lo, up) == 0 ? 1 : 0;
}

std::int16_t flineFitSplitSmooth(const double* x, const double* lower, const double* upper,
                                 double* out, int n, int keep) {
  if (n < 2) return 0;
  FlineBuffer buf(6L * n);
  if (!buf.ok()) return -1;
  double* lo = buf.data();
  double* up = lo + n;
  double* y0 = lo + 2L * n;
  double* d = lo + 3L * n;
  double* path = lo + 4L * n;
  double* smooth = lo + 5L * n;
  flineCopy(n, lower, lo);
  flineCopy(n, upper, up);
  double shrink = 0.0;
  flineShrinkCorridor(x, lo, up, out, n, kSplitShrinkFraction, &shrink);
  flineCopy(n, out, path);
  const int found = flineShortestPath(x, lo, up, path, n, keep);
  if (found < 0) return -1;
  if (found < 1) {
    flineCopy(n, path, out);  // the attempt, for the caller's next strategy to overwrite
    return 0;
  }
  flineCopy(n, path, y0);
  flineFillValue(n, d, shrink);
  const int r = flineSmoothInCorridor(x, y0, d, d, smooth, n, 1);
  if (r < 0) return -1;
  flineCopy(n, smooth, out);
  return static_cast<std::int16_t>(r);
}
