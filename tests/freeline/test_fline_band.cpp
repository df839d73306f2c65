// Band matrices of the corridor fits: the bending bands against the dense D^T D of the energy's
// definition, the pentadiagonal and tridiagonal solvers against dense Gaussian elimination, and
// the step fraction's promise to keep every slack and multiplier positive.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fline_support.h"
#include "freeline/fline_band.h"
#include "freeline/fline_vector.h"

using flinetest::gaussSolve;

namespace {

// The dense (n-2) x n matrix D of weighted second differences, row i-1 for i = 1..n-2:
// w_{i+1} (y_{i+1} - y_i) - w_i (y_i - y_{i-1}), with w_i = max step / step i (or 1 for unit
// weights); returns D^T D, n x n row-major.
std::vector<double> denseEnergy(const std::vector<double>& x, bool unit) {
  // The weight of step i is the largest step divided by step i, so the largest step has weight 1
  // and shorter steps weigh more. For steps 1 and 2, hmax is 2 and the weights are 2 and 1; with
  // unit set every weight is 1.
  const int n = static_cast<int>(x.size());
  double hmax = 0.0;
  for (int i = 1; i < n; ++i) hmax = std::max(hmax, x[i] - x[i - 1]);
  auto w = [&](int i) { return unit ? 1.0 : hmax / (x[i] - x[i - 1]); };
  // D has n-2 rows of n columns, so n = 3 gives a single row; the caller keeps n at 3 or more.
  std::vector<double> d(static_cast<std::size_t>(n - 2) * n, 0.0);
  // Row i-1 gets w(i) at column i-1, -(w(i)+w(i+1)) at column i and w(i+1) at column i+1; with
  // unit weights this is the familiar 1, -2, 1.
  for (int i = 1; i + 1 < n; ++i) {
    double* row = &d[static_cast<std::size_t>(i - 1) * n];
    row[i + 1] += w(i + 1);
    row[i] -= w(i + 1) + w(i);
    row[i - 1] += w(i);
  }
  // D^T D is summed one row of D at a time: each row r adds d[r][j] * d[r][k] to entry (j, k).
  // This is cubic in n but plain enough to serve as the reference.
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int r = 0; r + 2 < n; ++r) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) a[j * n + k] += d[r * n + j] * d[r * n + k];
    }
  }
  return a;
}

// The entry (r, c) of the symmetric pentadiagonal bands.
double bandEntry(const std::vector<double>& b, int n, int r, int c) {
  // Only the upper half is stored, so a lower entry is read from its mirror. The layout is b[r]
  // for the diagonal, b[n+r] for (r, r+1) and b[2n+r] for (r, r+2); anything farther from the
  // diagonal is 0.
  if (r > c) std::swap(r, c);
  if (c == r) return b[r];
  if (c == r + 1) return b[n + r];
  if (c == r + 2) return b[2 * n + r];
  return 0.0;
}

std::vector<double> randomSteps(std::mt19937& rng, int n, double minStep, double maxStep) {
  // The steps are drawn from [minStep, maxStep) and the callers pass a positive minStep, so x
  // rises strictly from its start at 3.
  std::uniform_real_distribution<double> step(minStep, maxStep);
  std::vector<double> x(n);
  x[0] = 3.0;
  for (int i = 1; i < n; ++i) x[i] = x[i - 1] + step(rng);
  return x;
}

}  // namespace

TEST(FlineBendingBands, EqualDenseEnergyMatrixEntryByEntry) {
  std::mt19937 rng(7);
  for (int n : {3, 4, 5, 6, 7, 12, 40}) {
    for (int trial = 0; trial < 5; ++trial) {
      const std::vector<double> x = randomSteps(rng, n, 0.1, 3.0);
      // The bands start at 99 rather than 0, so an entry the call leaves unwritten fails the
      // comparisons below.
      std::vector<double> bands(3 * n, 99.0);
      ASSERT_EQ(flineBendingBands(x.data(), nullptr, bands.data(), n), 1);
      const std::vector<double> a = denseEnergy(x, false);
      // Short steps give weights up to hmax / 0.1, and their squares reach the dense entries, so
      // the tolerance is scaled by the largest dense entry.
      double scale = 0.0;
      for (double v : a) scale = std::max(scale, std::fabs(v));
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
          EXPECT_NEAR(bandEntry(bands, n, r, c), a[r * n + c], 1e-12 * scale)
              << "n " << n << " entry " << r << "," << c;
        }
      }
      // The entries outside the matrix stay 0: band 1 at n-1, band 2 at n-2 and n-1.
      EXPECT_EQ(bands[n + n - 1], 0.0);
      EXPECT_EQ(bands[2 * n + n - 2], 0.0);
      EXPECT_EQ(bands[2 * n + n - 1], 0.0);
    }
  }
}

TEST(FlineBendingBands, VanishingStepFallsBackToUnitSecondDifferences) {
  // The step between x[1] and x[2] is 1e-13. The call must report -1 for it and still fill the
  // bands, and they must equal the unit matrix exactly.
  const std::vector<double> x = {0.0, 1.0, 1.0 + 1e-13, 2.5, 4.0, 4.5, 7.0};
  const int n = static_cast<int>(x.size());
  std::vector<double> bands(3 * n);
  EXPECT_EQ(flineBendingBands(x.data(), nullptr, bands.data(), n), -1);
  const std::vector<double> a = denseEnergy(x, true);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) EXPECT_EQ(bandEntry(bands, n, r, c), a[r * n + c]);
  }
  // Worked numbers for n = 7 with D rows of 1, -2, 1: the diagonal reads 1, 5, 6, 6, 6, 5, 1
  // (column 1 gets 4 from row 0 and 1 from row 1). The first off band reads -2, -4, ..., -2; entry
  // (2, 3) is -2 from row 1 plus -2 from row 2.
  EXPECT_EQ(bands[0], 1.0);
  EXPECT_EQ(bands[1], 5.0);
  EXPECT_EQ(bands[3], 6.0);
  EXPECT_EQ(bands[n], -2.0);
  EXPECT_EQ(bands[n + 2], -4.0);
}

TEST(FlineBendingBands, ProductIsTheEnergyAndLinearSequencesHaveNone) {
  std::mt19937 rng(11);
  for (int n : {3, 4, 9}) {
    const std::vector<double> x = randomSteps(rng, n, 0.2, 2.0);
    std::vector<double> bands(3 * n);
    flineBendingBands(x.data(), nullptr, bands.data(), n);
    std::vector<double> line(n), ay(n);
    // For y = a + b x, each weighted difference w(i+1)(y[i+1]-y[i]) equals b * hmax whatever the
    // step. Every second difference is therefore 0, and A y must vanish.
    for (int i = 0; i < n; ++i) line[i] = 4.0 - 0.7 * x[i];
    flinePentaMatVec(n, bands.data(), line.data(), ay.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(ay[i], 0.0, 1e-9) << n;
    // y^T A y equals the energy summed from its definition.
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = std::sin(1.3 * i) * 5.0;
    flinePentaMatVec(n, bands.data(), y.data(), ay.data());
    double hmax = 0.0;
    for (int i = 1; i < n; ++i) hmax = std::max(hmax, x[i] - x[i - 1]);
    double e = 0.0;
    // The energy is rebuilt term by term from the weighted second differences; y^T A y must match
    // it to a tolerance relative to its size.
    for (int i = 1; i + 1 < n; ++i) {
      const double d = hmax / (x[i + 1] - x[i]) * (y[i + 1] - y[i]) -
                       hmax / (x[i] - x[i - 1]) * (y[i] - y[i - 1]);
      e += d * d;
    }
    EXPECT_NEAR(flineDot(n, y.data(), ay.data()), e, 1e-9 * (1.0 + e)) << n;
  }
}

namespace {

// A random symmetric positive definite pentadiagonal matrix: diagonally dominant.
std::vector<double> randomSpdBands(std::mt19937& rng, int n) {
  // Each off-diagonal entry lies in (-1, 1). The entries that would fall past the last row or
  // column are set to 0.
  std::uniform_real_distribution<double> off(-1.0, 1.0);
  std::vector<double> b(3 * n, 0.0);
  for (int i = 0; i < n; ++i) {
    b[n + i] = i + 1 < n ? off(rng) : 0.0;
    b[2 * n + i] = i + 2 < n ? off(rng) : 0.0;
  }
  for (int i = 0; i < n; ++i) {
    // The diagonal is 0.1 to 1.1 plus the sum of the magnitudes of its row's other entries. A
    // symmetric matrix with a positive, strictly dominant diagonal is positive definite
    // (Gershgorin), so factoring without pivoting must succeed.
    double s = 0.1 + std::fabs(off(rng));
    // Columns i-2 .. i+2 are clipped to the matrix. Through bandEntry's mirror the sum also counts
    // the entries left of the diagonal.
    for (int c = std::max(0, i - 2); c < std::min(n, i + 3); ++c) {
      if (c != i) s += std::fabs(bandEntry(b, n, i, c));
    }
    b[i] = s;
  }
  return b;
}

// Expands the bands into a dense n x n row-major matrix for gaussSolve.
std::vector<double> dense(const std::vector<double>& b, int n) {
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) a[r * n + c] = bandEntry(b, n, r, c);
  }
  return a;
}

}  // namespace

TEST(FlinePentaSolve, EqualsGaussianEliminationOnRandomSpdSystems) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> val(-10.0, 10.0);
  for (int n : {3, 4, 5, 8, 33, 200}) {
    for (int trial = 0; trial < 10; ++trial) {
      std::vector<double> b = randomSpdBands(rng, n);
      std::vector<double> rhs(n);
      for (double& v : rhs) v = val(rng);
      const std::vector<double> want = gaussSolve(dense(b, n), rhs);
      // z starts as the right-hand side. Mode 0 is called with z and must leave the solution in
      // it.
      std::vector<double> z = rhs;
      ASSERT_EQ(flinePentaSolve(0, n, b.data(), b.data() + n, b.data() + 2 * n, z.data()),
                kFlinePentaOk);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(z[i], want[i], 1e-9 * (1.0 + std::fabs(want[i])));
    }
  }
}

TEST(FlinePentaSolve, FactorOnceSolveTwiceAndRefusals) {
  std::mt19937 rng(5);
  const int n = 9;
  std::vector<double> b = randomSpdBands(rng, n);
  // The dense reference is taken before mode 1 runs, so it does not depend on what mode 1 leaves
  // in b.
  const std::vector<double> a = dense(b, n);
  // Mode 1 takes no right-hand side. Mode 2 is then used twice with different right-hand sides, so
  // whatever mode 1 prepares must serve more than one solve.
  ASSERT_EQ(flinePentaSolve(1, n, b.data(), b.data() + n, b.data() + 2 * n, nullptr), 0);
  for (int k = 0; k < 2; ++k) {
    std::vector<double> rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = std::cos(i + 3.0 * k);
    const std::vector<double> want = gaussSolve(a, rhs);
    ASSERT_EQ(flinePentaSolve(2, n, b.data(), b.data() + n, b.data() + 2 * n, rhs.data()), 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(rhs[i], want[i], 1e-10);
  }
  std::vector<double> z(n, 1.0);
  // An unknown mode gives 3, and an order of 2 gives kFlinePentaNothing.
  EXPECT_EQ(flinePentaSolve(7, n, b.data(), b.data() + n, b.data() + 2 * n, z.data()), 3);
  EXPECT_EQ(flinePentaSolve(0, 2, b.data(), b.data() + n, b.data() + 2 * n, z.data()),
            kFlinePentaNothing);
  // A zero first row, a negative first pivot and a singular matrix.
  std::vector<double> zero(3 * n, 0.0);
  // Every diagonal entry but the first is 1 and both off bands are 0, so only row 0 is all zeros.
  for (int i = 1; i < n; ++i) zero[i] = 1.0;
  EXPECT_EQ(flinePentaFactor(n, zero.data(), zero.data() + n, zero.data() + 2 * n),
            kFlinePentaZeroRow);
  std::vector<double> neg = randomSpdBands(rng, n);
  neg[0] = -1.0;
  EXPECT_EQ(flinePentaFactor(n, neg.data(), neg.data() + n, neg.data() + 2 * n),
            kFlinePentaTinyPivot);
  // With (0,0), (0,1) and (1,1) all 1, eliminating row 0 leaves a second pivot of 1 - 1*1 = 0.
  std::vector<double> sing(3 * n, 0.0);  // rows 0 and 1 equal: [1 1; 1 1]
  for (int i = 0; i < n; ++i) sing[i] = 1.0;
  sing[n] = 1.0;
  EXPECT_EQ(flinePentaFactor(n, sing.data(), sing.data() + n, sing.data() + 2 * n),
            kFlinePentaTinyPivot);
}

TEST(FlineTridiag, BothSolversEqualGaussianElimination) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> val(-5.0, 5.0);
  for (int n : {1, 2, 3, 10, 101}) {
    // General: sub-diagonal in band 1 (row i, column i-1), super-diagonal in band 2.
    std::vector<double> g(3 * n), sym(3 * n, 0.0), rhs(n);
    for (int i = 0; i < n; ++i) {
      g[n + i] = i > 0 ? val(rng) : 0.0;
      g[2 * n + i] = i + 1 < n ? val(rng) : 0.0;
      // The diagonal exceeds the sum of the row's two off entries by at least 0.5, so elimination
      // without pivoting succeeds for the general matrix.
      g[i] = 0.5 + std::fabs(g[n + i]) + std::fabs(g[2 * n + i]) + std::fabs(val(rng));
      sym[n + i] = i > 0 ? val(rng) : 0.0;  // couples rows i-1 and i
      rhs[i] = val(rng);
    }
    for (int i = 0; i < n; ++i) {
      // sym[n+i] couples row i to i-1 and sym[n+i+1] couples it to i+1, so both magnitudes count
      // toward dominance.
      sym[i] = 0.5 + std::fabs(sym[n + i]) + (i + 1 < n ? std::fabs(sym[n + i + 1]) : 0.0);
    }
    std::vector<double> ag(n * n, 0.0), as(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      ag[i * n + i] = g[i];
      as[i * n + i] = sym[i];
      if (i > 0) {
        ag[i * n + i - 1] = g[n + i];
        as[i * n + i - 1] = as[(i - 1) * n + i] = sym[n + i];
      }
      if (i + 1 < n) ag[i * n + i + 1] = g[2 * n + i];
    }
    std::vector<double> out(n);
    ASSERT_EQ(flineTridiagSolve(n, g.data(), rhs.data(), out.data()), 0);
    std::vector<double> want = gaussSolve(ag, rhs);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], want[i], 1e-10 * (1 + std::fabs(want[i])));
    ASSERT_EQ(flineTridiagSolveSym(n, sym.data(), rhs.data(), out.data()), 0);
    want = gaussSolve(as, rhs);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], want[i], 1e-10 * (1 + std::fabs(want[i])));
    // The inverse by columns times the matrix is the identity.
    std::vector<double> inv(n * n);
    // The inverse is stored column by column: inv[j*n + i] is entry (i, j). Multiplying column j
    // by the dense matrix must therefore give unit vector e_j.
    ASSERT_EQ(flineInverseByColumns(n, g.data(), inv.data()), 0);
    for (int j = 0; j < n; ++j) {
      std::vector<double> col(n), back(n);
      for (int i = 0; i < n; ++i) col[i] = inv[j * n + i];
      flineMatVec(n, ag.data(), col.data(), back.data());
      for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], i == j ? 1.0 : 0.0, 1e-10);
    }
  }
  // Order 2 in the general layout: diagonal {0, 1}, sub {0, 0}, super {1, 0}. Both solvers must
  // report -1 on the zero first pivot.
  std::vector<double> singular = {0.0, 1.0, 0.0, 0.0, 1.0, 0.0};  // order 2, zero first pivot
  std::vector<double> rhs = {1.0, 1.0}, out(2);
  EXPECT_EQ(flineTridiagSolve(2, singular.data(), rhs.data(), out.data()), -1);
  EXPECT_EQ(flineTridiagSolveSym(2, singular.data(), rhs.data(), out.data()), -1);
}

TEST(FlineBandSolveInterior, SolvesTheInnerBlockAndKeepsTheEnds) {
  std::mt19937 rng(13);
  for (int n : {3, 4, 5, 12}) {
    std::vector<double> m = randomSpdBands(rng, n);
    std::vector<double> g(n), dy(n);
    for (int i = 0; i < n; ++i) g[i] = 1.0 + i;
    // With last argument 1 the call solves only the inner rows and columns 1 .. n-2 for g[1 ..
    // n-2]. The first and last entries of g pass into dy unchanged.
    flineBandSolveInterior(n, m.data(), g.data(), dy.data(), 1);
    const int k = n - 2;
    std::vector<double> a(k * k), rhs(g.begin() + 1, g.end() - 1);
    // The reference block is the dense matrix shifted by one row and one column, so block entry
    // (r, c) is band entry (r+1, c+1).
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < k; ++c) a[r * k + c] = bandEntry(m, n, r + 1, c + 1);
    }
    const std::vector<double> want = gaussSolve(a, rhs);
    EXPECT_EQ(dy[0], g[0]);
    EXPECT_EQ(dy[n - 1], g[n - 1]);
    for (int i = 0; i < k; ++i) EXPECT_NEAR(dy[i + 1], want[i], 1e-10) << n;
  }
}

TEST(FlineStepFraction, KeepsSlacksAndMultipliersAboveOneMinusTau) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> pos(0.01, 3.0), val(-5.0, 5.0);
  for (int trial = 0; trial < 200; ++trial) {
    // n cycles through 2 .. 10.
    const int n = 2 + trial % 9;
    std::vector<double> sL(n), sU(n), rL(n), rU(n), lam(n), mu(n), dy(n), dl(n), dm(n), s1(n),
        s2(n);
    for (int i = 0; i < n; ++i) {
      sL[i] = pos(rng);
      sU[i] = pos(rng);
      // Only the reciprocals of the slacks are passed. sL and sU themselves stay in the test to
      // check the step.
      rL[i] = 1.0 / sL[i];
      rU[i] = 1.0 / sU[i];
      lam[i] = pos(rng);
      mu[i] = pos(rng);
      dy[i] = val(rng);
      dl[i] = val(rng);
      dm[i] = val(rng);
    }
    // alpha starts at -7, so a call that leaves it unwritten fails the range check.
    double alpha = -7.0;
    ASSERT_EQ(flineStepFraction(rL.data(), rU.data(), lam.data(), mu.data(), s1.data(), s2.data(),
                                dy.data(), dl.data(), dm.data(), n, 0.85, &alpha),
              0);
    ASSERT_GT(alpha, 0.0);
    ASSERT_LE(alpha, 1.0);
    for (int i = 0; i < n; ++i) {
      // With tau 0.85, every entry may shrink to no less than 1 - tau = 0.15 of its old value. The
      // upper slack moves by -dy, against the lower slack.
      EXPECT_GE(sL[i] + alpha * dy[i], 0.15 * sL[i] - 1e-12);
      EXPECT_GE(sU[i] - alpha * dy[i], 0.15 * sU[i] - 1e-12);
      EXPECT_GE(lam[i] + alpha * dl[i], 0.15 * lam[i] - 1e-12);
      EXPECT_GE(mu[i] + alpha * dm[i], 0.15 * mu[i] - 1e-12);
    }
  }
  // A vanishing multiplier: the plain rule refuses, the safe twin goes on.
  std::vector<double> one(3, 1.0), zero = {1.0, 0.0, 1.0}, s1(3), s2(3);
  // alpha is set to 0.25 before these calls so any change to it can be seen.
  double alpha = 0.25;
  EXPECT_EQ(flineStepFraction(one.data(), one.data(), zero.data(), one.data(), s1.data(), s2.data(),
                              one.data(), one.data(), one.data(), 3, 0.85, &alpha),
            -1);
  EXPECT_EQ(flineStepFractionSafe(one.data(), one.data(), zero.data(), one.data(), s1.data(),
                                  s2.data(), one.data(), one.data(), one.data(), 3, 0.85, &alpha),
            0);
  // tau <= 0.1 takes the full step; fewer than 2 entries leave alpha alone.
  EXPECT_EQ(flineStepFraction(one.data(), one.data(), one.data(), one.data(), s1.data(), s2.data(),
                              one.data(), one.data(), one.data(), 3, 0.1, &alpha),
            0);
  EXPECT_EQ(alpha, 1.0);
  alpha = 0.25;
  // With one entry the call must leave alpha at the 0.25 set just above.
  flineStepFraction(one.data(), one.data(), one.data(), one.data(), s1.data(), s2.data(),
                    one.data(), one.data(), one.data(), 1, 0.85, &alpha);
  EXPECT_EQ(alpha, 0.25);
}
