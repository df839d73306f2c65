// fline_band.cpp - bending-energy bands, pentadiagonal and tridiagonal solvers and the step rules
// of the interior-point iterations of the corridor fits.
#include "freeline/fline_band.h"

#include <cmath>

#include "freeline/fline_vector.h"

namespace {

// Pivots of the pentadiagonal factorisation below this share of their row's size are refused.
constexpr double kPentaPivotRatio = 1e-15;
// Parameter steps below this make the energy fall back to unit weights.
constexpr double kBendingMinStep = 1e-12;

// The weight of step i (i = 1..n-1): the largest step over this one, or 1 for unit weights.
struct BendingWeights {
  const double* x;
  double hmax;
  bool unit;
  // Steps get weights inversely to their length, so the longest step gets weight 1 and a step half
  // as long gets 2. Unless unit is set, x must increase.
  double operator[](int i) const { return unit ? 1.0 : hmax / (x[i] - x[i - 1]); }
};

// Exact bands of the single second difference of three values.
void bendingBandsOfThree(const BendingWeights& w, double* d, double* b, double* c) {
  // E = (w1 y0 - (w1 + w2) y1 + w2 y2)^2, so each entry is the product of two of these
  // coefficients. For x = 0, 1, 3: hmax 2, w1 = 2, w2 = 1, which gives d = 4, 9, 1, b = -6, -3 and
  // c = 2.
  d[0] = w[1] * w[1];
  d[1] = (w[1] + w[2]) * (w[1] + w[2]);
  d[2] = w[2] * w[2];
  b[0] = -w[1] * (w[1] + w[2]);
  b[1] = -w[2] * (w[1] + w[2]);
  c[0] = w[1] * w[2];
}

// The closed forms of the bands for n >= 4.
void bendingBandsClosed(const BendingWeights& w, int n, double* d, double* b, double* c) {
  // Each y_j appears in up to three second differences. d[j] sums the squares of its coefficients
  // there, and b and c sum the products of neighbouring coefficients, so rows 0, 1, n-2 and n-1
  // have fewer terms.
  d[0] = w[1] * w[1];
  d[1] = (w[1] + w[2]) * (w[1] + w[2]) + w[2] * w[2];
  for (int j = 2; j <= n - 3; ++j) {
    d[j] = 2.0 * ((w[j] + w[j + 1]) * (w[j] + w[j + 1]) - w[j] * w[j + 1]);
  }
  d[n - 2] = (w[n - 2] + w[n - 1]) * (w[n - 2] + w[n - 1]) + w[n - 2] * w[n - 2];
  d[n - 1] = w[n - 1] * w[n - 1];
  b[0] = -w[1] * (w[1] + w[2]);
  for (int j = 1; j <= n - 3; ++j) b[j] = -w[j + 1] * (2.0 * w[j + 1] + w[j] + w[j + 2]);
  b[n - 2] = -w[n - 1] * (w[n - 2] + w[n - 1]);
  for (int j = 0; j <= n - 3; ++j) c[j] = w[j + 1] * w[j + 2];
}

}  // namespace

int flineBendingBands(const double* x, const double* /*y0*/, double* bands, int n) {
  if (n < 1) return 1;
  // Bands are cleared before the size test, so for n of 1 or 2 they stay all zero: there is no
  // second difference.
  flineFillValue(3 * n, bands, 0.0);
  if (n < 3) return 1;
  double hmax = 0.0;
  bool tiny = false;
  for (int i = 1; i < n; ++i) {
    const double h = x[i] - x[i - 1];
    // The negated test also flags a NaN step or a non-increasing x. Any such step, or one below
    // 1e-12, switches every weight to 1.
    if (!(h >= kBendingMinStep)) tiny = true;
    if (h > hmax) hmax = h;
  }
  const BendingWeights w{x, hmax, tiny};
  // With three values, row 1 is both the second and the next-to-last row, and the closed forms
  // would add its boundary term twice.
  if (n == 3) {
    bendingBandsOfThree(w, bands, bands + n, bands + 2 * n);
  } else {
    bendingBandsClosed(w, n, bands, bands + n, bands + 2 * n);
  }
  // -1 only reports the unit weights; the bands are filled either way.
  return tiny ? -1 : 1;
}

// Each stored off-diagonal is read twice, as the upper entry and as its mirrored lower one, so
// three bands hold the whole symmetric matrix.
void flinePentaMatVec(int n, const double* bands, const double* v, double* out) {
  const double* d = bands;
  const double* b = bands + n;
  const double* c = bands + 2 * n;
  for (int i = 0; i < n; ++i) {
    double s = d[i] * v[i];
    if (i + 1 < n) s += b[i] * v[i + 1];
    if (i + 2 < n) s += c[i] * v[i + 2];
    if (i >= 1) s += b[i - 1] * v[i - 1];
    if (i >= 2) s += c[i - 2] * v[i - 2];
    out[i] = s;
  }
}

int flinePentaFactor(int count, double* diag, double* off1, double* off2) {
  if (count <= 2 || diag == nullptr || off1 == nullptr || off2 == nullptr) {
    return kFlinePentaNothing;
  }
  // The unused band tails are cleared so that a block cut from a larger matrix
  // (flineBandSolveInterior) loses its couplings to rows outside the block.
  off1[count - 1] = 0.0;
  off2[count - 2] = 0.0;
  off2[count - 1] = 0.0;
  const double a0 = diag[0];
  const double b0 = off1[0];
  const double c0 = off2[0];
  if (a0 == 0.0 && b0 == 0.0 && c0 == 0.0) return kFlinePentaZeroRow;
  // The first pivot must be positive: a negative a0 is refused as a tiny pivot too.
  if (a0 < kPentaPivotRatio * (std::fabs(a0) + std::fabs(b0) + std::fabs(c0))) {
    return kFlinePentaTinyPivot;
  }
  off1[0] = b0 / a0;
  off2[0] = c0 / a0;
  // The entries of the two rows above as they were before factorisation.
  double bPrev = b0;
  double cPrev = c0;
  double cPrev2 = 0.0;
  // D_i = a_i - l1_{i-1}^2 D_{i-1} - l2_{i-2}^2 D_{i-2}, the last term formed as c_{i-2} times the
  // multiplier off2[i-2]. The first multiplier of row i is corrected by c_{i-1} l1_{i-1} from the
  // row above.
  for (int i = 1; i < count; ++i) {
    const double a = diag[i];
    const double b = off1[i];
    const double c = off2[i];
    double d;
    if (i == 1) {
      d = a - b0 * off1[0];
    } else {
      d = a - cPrev2 * off2[i - 2] - off1[i - 1] * off1[i - 1] * diag[i - 1];
    }
    // The pivot test is relative to the original entries of row i on both sides of the diagonal;
    // an all-zero row is refused.
    const double size = (i >= 2 ? std::fabs(cPrev2) : 0.0) + std::fabs(bPrev) + std::fabs(a) +
                        std::fabs(b) + std::fabs(c);
    if (size == 0.0 || std::fabs(d) < kPentaPivotRatio * size) return kFlinePentaTinyPivot;
    diag[i] = d;
    // The last row keeps off1 at 0 and the last two rows keep off2 at 0, as cleared above.
    if (i < count - 1) off1[i] = (b - cPrev * off1[i - 1]) / d;
    if (i < count - 2) off2[i] = c / d;
    cPrev2 = cPrev;
    cPrev = c;
    bPrev = b;
  }
  return kFlinePentaOk;
}

int flinePentaBackSolve(int count, const double* diag, const double* off1, const double* off2,
                        double* z) {
  if (count <= 2 || diag == nullptr || off1 == nullptr || off2 == nullptr || z == nullptr) {
    return kFlinePentaNothing;
  }
  if (std::fabs(diag[1]) < kPentaPivotRatio) return kFlinePentaTinyPivot;
  // Every D_i is checked before z is touched, so a refusal leaves z unchanged.
  for (int i = 0; i < count; ++i) {
    if (std::fabs(diag[i]) < kPentaPivotRatio) return kFlinePentaTinyPivot;
  }
  // Forward substitution with unit L (row 1 has a single multiplier above it), then division by D,
  // then back substitution with L^T.
  z[1] -= off1[0] * z[0];
  for (int i = 2; i < count; ++i) z[i] -= off1[i - 1] * z[i - 1] + off2[i - 2] * z[i - 2];
  for (int i = 0; i < count; ++i) z[i] /= diag[i];
  z[count - 2] -= off1[count - 2] * z[count - 1];
  for (int i = count - 3; i >= 0; --i) z[i] -= off1[i] * z[i + 1] + off2[i] * z[i + 2];
  return kFlinePentaOk;
}

// Mode 2 needs bands already factored by mode 1 with the same count. Modes 0 and 1 overwrite the
// bands.
int flinePentaSolve(int mode, int count, double* diag, double* off1, double* off2, double* z) {
  if (count < 3) return kFlinePentaNothing;
  switch (mode) {
    case 0: {
      const int r = flinePentaFactor(count, diag, off1, off2);
      return r != kFlinePentaOk ? r : flinePentaBackSolve(count, diag, off1, off2, z);
    }
    case 1: return flinePentaFactor(count, diag, off1, off2);
    case 2: return flinePentaBackSolve(count, diag, off1, off2, z);
    default: return 3;
  }
}

namespace {

// One or two unknowns of the symmetric block (diagonal d, coupling b) solved directly.
int flineSmallSolve(int count, const double* d, const double* b, double* z) {
  if (count == 1) {
    if (std::fabs(d[0]) < kPentaPivotRatio) return kFlinePentaTinyPivot;
    z[0] /= d[0];
    return kFlinePentaOk;
  }
  // Cramer's rule on [[d0, b0], [b0, d1]], refused below 1e-15 of |d0 d1| + b0^2. For example, d =
  // 1, 1 with b = 1 gives det 0 and is refused.
  const double det = d[0] * d[1] - b[0] * b[0];
  const double size = std::fabs(d[0] * d[1]) + b[0] * b[0];
  if (size == 0.0 || std::fabs(det) < kPentaPivotRatio * size) return kFlinePentaTinyPivot;
  const double z0 = (d[1] * z[0] - b[0] * z[1]) / det;
  const double z1 = (d[0] * z[1] - b[0] * z[0]) / det;
  z[0] = z0;
  z[1] = z1;
  return kFlinePentaOk;
}

}  // namespace

int flineBandSolveInterior(int n, const double* m, const double* g, double* dy, int interior,
                           double* work) {
  // dy starts as g, so rows outside the interior block, and a failed solve, keep g.
  flineCopy(n, g, dy);
  const int first = interior != 0 ? 1 : 0;
  const int count = interior != 0 ? n - 2 : n;
  if (count < 1) return kFlinePentaNothing;
  FlineBuffer own(work == nullptr ? 3L * count : 0);
  double* d = work != nullptr ? work : own.data();
  if (d == nullptr) return -1;
  double* b = d + count;
  double* c = d + 2 * count;
  // Bands are copied to scratch because the factorisation overwrites them. Block row i is M's row
  // first + i; its couplings past row n-2 are cleared by flinePentaFactor.
  for (int i = 0; i < count; ++i) {
    d[i] = m[first + i];
    b[i] = m[n + first + i];
    c[i] = m[2 * n + first + i];
  }
  if (count < 3) return flineSmallSolve(count, d, b, dy + first);
  return flinePentaSolve(0, count, d, b, c, dy + first);
}

void flineNewtonDiagonal(int n, const double* h, const double* rL, const double* lambda,
                         const double* rU, const double* mu, double* m) {
  // All three bands are copied and then only the diagonal is replaced. For example, h_ii = 4, rL =
  // 2, lambda = 0.5, rU = 1, mu = 3 gives 8.
  flineCopy(3 * n, h, m);
  for (int i = 0; i < n; ++i) m[i] = h[i] + rL[i] * lambda[i] + rU[i] * mu[i];
}

void flineProximityGradient(double* g, const double* r, int n) {
  for (int i = 0; i < n; ++i) g[i] -= 2.0 * r[i];
}

// Elimination without pivoting: cp holds each super-diagonal entry over its pivot, and out the
// reduced right side. A small pivot returns -1 with out partly written.
int flineTridiagSolve(int n, const double* bands, const double* rhs, double* out) {
  if (n < 1) return 0;
  const double* d = bands;
  const double* sub = bands + n;        // row i, column i-1
  const double* super = bands + 2 * n;  // row i, column i+1
  FlineBuffer cbuf(n);
  if (!cbuf.ok()) return -1;
  double* cp = cbuf.data();
  double piv = d[0];
  if (std::fabs(piv) < kFlineTinyValue) return -1;
  cp[0] = super[0] / piv;
  out[0] = rhs[0] / piv;
  for (int i = 1; i < n; ++i) {
    piv = d[i] - sub[i] * cp[i - 1];
    if (std::fabs(piv) < kFlineTinyValue) return -1;
    // The last row has no super-diagonal, and sub[0] is never read.
    cp[i] = i + 1 < n ? super[i] / piv : 0.0;
    out[i] = (rhs[i] - sub[i] * out[i - 1]) / piv;
  }
  for (int i = n - 2; i >= 0; --i) out[i] -= cp[i] * out[i + 1];
  return 0;
}

int flineInverseByColumns(int n, const double* bands, double* out) {
  FlineBuffer ebuf(n);
  if (!ebuf.ok()) return -1;
  double* e = ebuf.data();
  for (int j = 0; j < n; ++j) {
    // e is rebuilt as unit vector j each pass. A failing column returns at once, with the earlier
    // columns already written.
    flineFillValue(n, e, 0.0);
    e[j] = 1.0;
    if (flineTridiagSolve(n, bands, e, out + static_cast<long>(j) * n) != 0) return -1;
  }
  return 0;
}

int flineTridiagSolveSym(int n, const double* bands, const double* rhs, double* out, double* work) {
  if (n < 1) return 0;
  const double* a = bands;
  const double* e = bands + n;  // entry i couples rows i-1 and i
  FlineBuffer own(work == nullptr ? 2L * n : 0);
  double* d = work != nullptr ? work : own.data();
  if (d == nullptr) return -1;
  double* l = d + n;
  // d gets the pivots and l the multipliers e_i / d_{i-1}. l[0] is 0 and e[0] is not read.
  d[0] = a[0];
  if (std::fabs(d[0]) < kFlineTinyValue) return -1;
  l[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    l[i] = e[i] / d[i - 1];
    d[i] = a[i] - l[i] * e[i];
    if (std::fabs(d[i]) < kFlineTinyValue) return -1;
  }
  out[0] = rhs[0];
  // out[i] reads only rhs[i] and out[i-1], which lets rhs alias out. For n = 2, a = 2, 2 and e[1]
  // = 1: l1 = 0.5, d1 = 1.5.
  for (int i = 1; i < n; ++i) out[i] = rhs[i] - l[i] * out[i - 1];
  for (int i = 0; i < n; ++i) out[i] /= d[i];
  for (int i = n - 2; i >= 0; --i) out[i] -= l[i + 1] * out[i + 1];
  return 0;
}

int flineReciprocalSafe(int n, const double* a, double* out) {
  for (int i = 0; i < n; ++i) {
    // A negative value below the threshold also becomes +1e-16, so its reciprocal is 1e16 and no
    // division is by 0.
    const double v = std::fabs(a[i]) < kFlineTinyValue ? kFlineTinyValue : a[i];
    out[i] = 1.0 / v;
  }
  return 0;
}

namespace {

int stepFractionWith(int (*reciprocal)(int, const double*, double*), const double* rL,
                     const double* rU, const double* lambda, const double* mu, double* s1,
                     double* s2, const double* dy, const double* dlambda, const double* dmu, int n,
                     double tau, double* alpha) {
  if (n < 2) return 0;
  if (tau <= 0.1) {
    *alpha = 1.0;
    return 0;
  }
  if (reciprocal(n, lambda, s1) != 0 || reciprocal(n, mu, s2) != 0) return -1;
  // m is the least of the slack changes (from rL and rU with dy) and the multiplier changes scaled
  // by the reciprocals in s1 and s2.
  double m = flineMinProduct(n, rL, dy);
  const double up = -flineMaxProduct(n, rU, dy);
  if (up < m) m = up;
  const double dl = flineMinProduct(n, dlambda, s1);
  if (dl < m) m = dl;
  const double dm = flineMinProduct(n, dmu, s2);
  if (dm < m) m = dm;
  // m is at most -0.5, so alpha is at most 2 tau before the cap. tau = 0.99 with m = -2 gives
  // 0.495; with m = -0.3, 1.98 is capped to 1.
  if (-0.5 < m) m = -0.5;
  const double a = tau / (-m);
  *alpha = a < 1.0 ? a : 1.0;
  return 0;
}

}  // namespace

int flineStepFraction(const double* rL, const double* rU, const double* lambda, const double* mu,
                      double* scratch1, double* scratch2, const double* dy, const double* dlambda,
                      const double* dmu, int n, double tau, double* alpha) {
  return stepFractionWith(flineReciprocal, rL, rU, lambda, mu, scratch1, scratch2, dy, dlambda, dmu,
                          n, tau, alpha);
}

int flineStepFractionSafe(const double* rL, const double* rU, const double* lambda,
                          const double* mu, double* scratch1, double* scratch2, const double* dy,
                          const double* dlambda, const double* dmu, int n, double tau,
                          double* alpha) {
  return stepFractionWith(flineReciprocalSafe, rL, rU, lambda, mu, scratch1, scratch2, dy, dlambda,
                          dmu, n, tau, alpha);
}

int flineClampIntoCorridor(int n, double margin, double* y, const double* lo, const double* up) {
  int moved = 0;
  for (int i = 0; i < n; ++i) {
    // The upper bound is tested first, so when lo > up only that move happens. With lo = 0, up =
    // 10 and margin 0.1, y = 12 goes to 9 and y = -1 to 1.
    if (up[i] - y[i] < 0.0) {
      y[i] = up[i] - margin * (up[i] - lo[i]);
      ++moved;
    } else if (y[i] - lo[i] < 0.0) {
      y[i] = lo[i] + margin * (up[i] - lo[i]);
      ++moved;
    }
  }
  return moved;
}
