// The smoothing optimiser: inside its box, both ends kept, and never worse than its start in the
// energy it minimises; the closed cases (linear reference, zero-width box); split and smooth.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fline_support.h"
#include "framework/memory.h"
#include "freeline/fline_band.h"
#include "freeline/fline_smooth.h"
#include "freeline/fline_vector.h"

namespace {

// f(y) = y^T A y + |y - y0|^2 with A the bending bands.
double energy(const std::vector<double>& x, const std::vector<double>& y,
              const std::vector<double>& y0) {
  const int n = static_cast<int>(x.size());
  // Fills the three bands of the bending matrix for the parameters x, multiplies them into y and
  // takes the dot product to get y^T A y, then adds the squared distance to y0. Passing y itself
  // as y0 zeroes that second sum and leaves the bending term alone.
  std::vector<double> bands(3 * n), ay(n);
  flineBendingBands(x.data(), nullptr, bands.data(), n);
  flinePentaMatVec(n, bands.data(), y.data(), ay.data());
  double f = flineDot(n, y.data(), ay.data());
  for (int i = 0; i < n; ++i) f += (y[i] - y0[i]) * (y[i] - y0[i]);
  return f;
}

// True when the bending system of the reference factorises without a tiny pivot.
bool factorises(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> h(3 * n);
  flineBendingBands(x.data(), nullptr, h.data(), n);
  // Adds 1 to each entry of the first band, the identity that the distance term contributes. Both
  // end values are held fixed, so only the n - 2 interior rows are factorised, each band offset by
  // one. Fewer than three interior rows are accepted without a check.
  for (int i = 0; i < n; ++i) h[i] += 1.0;
  if (n - 2 < 3) return true;
  return flinePentaFactor(n - 2, h.data() + 1, h.data() + n + 1, h.data() + 2 * n + 1) == 0;
}

struct SmoothCase {
  std::vector<double> x, y0, dLow, dUp;
};

SmoothCase randomCase(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  // Steps of 0.05 to 3.05 keep the parameters strictly rising. The reference is a sine of
  // amplitude 20 plus noise of up to ±5, and each half-width is zero about one time in ten, else
  // up to 3.
  SmoothCase c;
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    c.x.push_back(x);
    x += 0.05 + 3.0 * uni(rng);
    c.y0.push_back(20.0 * std::sin(0.4 * i) + 10.0 * (uni(rng) - 0.5));
    c.dLow.push_back(uni(rng) < 0.1 ? 0.0 : 3.0 * uni(rng));
    c.dUp.push_back(uni(rng) < 0.1 ? 0.0 : 3.0 * uni(rng));
  }
  return c;
}

}  // namespace

TEST(FlineSmoothInCorridor, StaysInBoxKeepsEndsAndLowersTheEnergy) {
  std::mt19937 rng(21);
  int tested = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + trial % 60;
    const SmoothCase c = randomCase(rng, n);
    // Systems with a tiny pivot are skipped; the count at the end requires more than 250 of the
    // 300 trials to be checked.
    if (!factorises(c.x)) continue;
    // Seeding with 1e300 makes any value the call leaves unwritten fail the box checks below.
    std::vector<double> out(n, 1e300);
    const int r = flineSmoothInCorridor(c.x.data(), c.y0.data(), c.dLow.data(), c.dUp.data(),
                                        out.data(), n, 1);
    ASSERT_TRUE(r == 0 || r == 1) << r;
    EXPECT_EQ(out[0], c.y0[0]);
    EXPECT_EQ(out[n - 1], c.y0[n - 1]);
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(out[i], c.y0[i] - c.dLow[i]) << "trial " << trial << " i " << i;
      EXPECT_LE(out[i], c.y0[i] + c.dUp[i]) << "trial " << trial << " i " << i;
    }
    // The reference itself lies in the box with energy equal to its bending alone, so a result
    // above it beyond rounding would mean the optimiser made things worse.
    EXPECT_LE(energy(c.x, out, c.y0), energy(c.x, c.y0, c.y0) + 1e-9) << "trial " << trial;
    ++tested;
  }
  EXPECT_GT(tested, 250);
}

TEST(FlineSmoothInCorridor, WithoutReferenceOnlyBendingCounts) {
  // A kink in a wide box straightens out further without the pull back to the reference.
  std::vector<double> x, y0, d;
  for (int i = 0; i < 21; ++i) {
    x.push_back(i);
    // The kink |i - 10| has a corner at i = 10. A box of ±4 leaves room to round it.
    y0.push_back(std::fabs(i - 10.0));
    d.push_back(4.0);
  }
  const int n = static_cast<int>(x.size());
  std::vector<double> withRef(n), without(n);
  flineSmoothInCorridor(x.data(), y0.data(), d.data(), d.data(), withRef.data(), n, 1);
  // The final 0 drops the reference term, so only bending is minimised. The result must bend less
  // than the referenced run and still stay within 4 of y0.
  flineSmoothInCorridor(x.data(), y0.data(), d.data(), d.data(), without.data(), n, 0);
  auto bending = [&](const std::vector<double>& y) { return energy(x, y, y); };
  EXPECT_LT(bending(withRef), bending(y0));
  EXPECT_LT(bending(without), bending(withRef));
  for (int i = 0; i < n; ++i) EXPECT_LE(std::fabs(without[i] - y0[i]), 4.0);
}

TEST(FlineSmoothInCorridor, ClosedCases) {
  struct Case {
    const char* name;
    std::vector<double> x;
    double width;  // box half-width everywhere
    int zeroAt;    // index with a zero-width box, or -1
    bool linear;   // reference linear in x, else a zigzag
  } cases[] = {
      {"linear reference comes back unchanged", {0, 1, 2.5, 3, 7, 8.5}, 2.0, -1, true},
      {"zero-width box stops at the first slack test", {0, 1, 2, 3, 4, 5, 6}, 1.0, 3, false},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    std::vector<double> y0(n), d(n, c.width), out(n);
    // A reference linear in x is expected back unchanged. The zigzag alternates ±3, and sample 3
    // gets a zero-width box.
    for (int i = 0; i < n; ++i) y0[i] = c.linear ? 2.0 + 0.5 * c.x[i] : (i % 2 ? 3.0 : -3.0);
    if (c.zeroAt >= 0) d[c.zeroAt] = 0.0;
    EXPECT_EQ(flineSmoothInCorridor(c.x.data(), y0.data(), d.data(), d.data(), out.data(), n, 1), 1)
        << c.name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], y0[i]) << c.name << " i " << i;
  }
}

TEST(FlineSmoothInCorridor, VanishingStepsAndShortRunsStayInTheBox) {
  // Steps below 1e-12 fall back to unit weights; runs of 3 and 4 values are solved directly.
  const std::vector<std::vector<double>> xs = {
      {0, 1, 1 + 1e-13, 2, 3, 4}, {0, 1, 2}, {0, 0.5, 2}, {0, 1, 3, 4}, {0, 2}};
  for (const auto& x : xs) {
    const int n = static_cast<int>(x.size());
    std::vector<double> y0(n), d(n, 1.5), out(n);
    for (int i = 0; i < n; ++i) y0[i] = i % 2 ? 4.0 : -4.0;
    const int r = flineSmoothInCorridor(x.data(), y0.data(), d.data(), d.data(), out.data(), n, 1);
    EXPECT_TRUE(r == 0 || r == 1);
    EXPECT_EQ(out[0], y0[0]);
    EXPECT_EQ(out[n - 1], y0[n - 1]);
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(out[i], y0[i] - 1.5);
      EXPECT_LE(out[i], y0[i] + 1.5);
    }
    // With two values both ends are kept and nothing can move, so a strict energy drop is only
    // required from three values up.
    if (n >= 3) {
      EXPECT_LT(energy(x, out, y0), energy(x, y0, y0)) << n;
    }
  }
}

TEST(FlineSmoothInCorridor, NoMemoryLeavesOutUntouched) {
  std::vector<double> x = {0, 1, 2, 3, 4, 5}, y0 = {0, 3, -3, 3, -3, 0}, d(6, 1.0), out(6, 42.0);
  // Failing the first allocation must give -1 and leave out at its seeded 42s.
  memTestFailAt(1);
  EXPECT_EQ(flineSmoothInCorridor(x.data(), y0.data(), d.data(), d.data(), out.data(), 6, 1), -1);
  memTestFailAt(0);
  for (double v : out) EXPECT_EQ(v, 42.0);
}

TEST(FlineShrinkCorridor, ShrinksByAShareOfTheCappedNarrowestGap) {
  struct Case {
    double gapAt2;
    double fraction;
    int result;
    double shrink;
  } cases[] = {{4.0, 0.2, 0, 0.8},
               {30.0, 0.2, 0, 2.0},
               {0.0, 0.2, 0, 0.0},
               {4.0, 0.005, -1, 0},
               {4.0, 0.6, -1, 0}};
  for (const Case& c : cases) {
    std::vector<double> lo = {0, 0, 0, 0}, up = {50, 50, c.gapAt2, 50};
    const std::vector<double> lo0 = lo, up0 = up;
    double d = -1.0;
    EXPECT_EQ(flineShrinkCorridor(nullptr, lo.data(), up.data(), nullptr, 4, c.fraction, &d),
              c.result);
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(lo[i], lo0[i] + (c.result == 0 ? c.shrink : 0.0));
      EXPECT_DOUBLE_EQ(up[i], up0[i] - (c.result == 0 ? c.shrink : 0.0));
    }
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(d, c.shrink);
    }
  }
}

TEST(FlineFitSplitSmooth, FitsRandomCorridorsInside) {
  std::mt19937 rng(23);
  int fitted = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // Only the first three shapes are drawn, via trial % 3.
    const auto shape = static_cast<flinetest::Shape>(trial % 3);
    const flinetest::Corridor c = flinetest::randomCorridor(rng, shape, 3 + trial % 80);
    const int n = c.n();
    std::vector<double> out(n, 0.0);
    // Both end values are set to the bound midpoints before the call. The last value must come
    // back unchanged in every trial, the first only when the final argument (trial % 2) is 1.
    out[0] = (c.lower[0] + c.upper[0]) / 2.0;
    out[n - 1] = (c.lower[n - 1] + c.upper[n - 1]) / 2.0;
    const int r =
        flineFitSplitSmooth(c.x.data(), c.lower.data(), c.upper.data(), out.data(), n, trial % 2);
    // Refused fits are skipped, but more than 150 of the 200 must succeed; inside checks allow
    // 1e-9 of rounding.
    if (r <= 0) continue;
    ++fitted;
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(out[i], c.lower[i] - 1e-9) << trial;
      EXPECT_LE(out[i], c.upper[i] + 1e-9) << trial;
    }
    EXPECT_EQ(out[n - 1], (c.lower[n - 1] + c.upper[n - 1]) / 2.0);
    if (trial % 2 == 1) {
      EXPECT_EQ(out[0], (c.lower[0] + c.upper[0]) / 2.0);
    }
  }
  EXPECT_GT(fitted, 150);
}
