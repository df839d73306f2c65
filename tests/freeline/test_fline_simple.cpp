// The simple corridor fit: its invariants over a thousand random corridors, the closed forms of
// its first strategies, the keep-start flag, the hull walk against a brute-force oracle, the
// greedy strategy and working memory that cannot be obtained.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "cycles/run_reset.h"
#include "fline_support.h"
#include "framework/memory.h"
#include "freeline/fline_simple.h"

using flinetest::Corridor;
using flinetest::Shape;

namespace {

class FlineSimple : public ::testing::Test {
 protected:
  void TearDown() override {
    flineSetKeepStartValue(0);
    memTestFailAt(0);
  }
};

int fit(const Corridor& c, std::vector<double>& out) {
  return flineFitSimpleCore(c.x.data(), c.lower.data(), c.upper.data(), out.data(), c.n());
}

Corridor make(std::vector<double> x, std::vector<double> lo, std::vector<double> up) {
  return Corridor{std::move(x), std::move(lo), std::move(up)};
}

}  // namespace

// Every positive code leaves each value in its bounds; under keep-start out[0] is the given one.
TEST_F(FlineSimple, ThousandRandomCorridorsStayInside) {
  std::mt19937 rng(61);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::map<int, int> codes;
  for (int trial = 0; trial < 1000; ++trial) {
    const auto shape = static_cast<Shape>(trial % 4);
    const int n = 2 + static_cast<int>(std::exp(uni(rng) * std::log(1999.0)));
    const Corridor c = flinetest::randomCorridor(rng, shape, std::min(n, 2000));
    const bool keep = trial % 5 == 4;
    std::vector<double> out(c.n(), 0.0);
    out[0] = c.lower[0] + uni(rng) * (c.upper[0] - c.lower[0]);
    const double given = out[0];
    flineSetKeepStartValue(keep ? 1 : 0);
    const int code = fit(c, out);
    ++codes[code];
    ASSERT_TRUE(code == 1 || code == 500 || code == 400 || code == 0)
        << shapeName(shape) << " trial " << trial << " code " << code;
    if (code <= 0) continue;
    for (int i = 0; i < c.n(); ++i) {
      ASSERT_GE(out[i], c.lower[i]) << shapeName(shape) << " trial " << trial << " i " << i;
      ASSERT_LE(out[i], c.upper[i]) << shapeName(shape) << " trial " << trial << " i " << i;
    }
    if (keep) {
      EXPECT_EQ(out[0], given) << "trial " << trial << " code " << code;
    }
  }
  // Every strategy takes its share of the random corridors.
  EXPECT_GT(codes[1], 50);
  EXPECT_GT(codes[500], 50);
  for (const auto& [code, count] : codes) RecordProperty("code_" + std::to_string(code), count);
}

TEST_F(FlineSimple, ClosedForms) {
  // Overlapping ranges: the constant 30 % of the way up from the highest lower bound.
  const Corridor overlap = make({0, 1, 2, 3, 4}, {0, 1, 2, 1, 0}, {10, 9, 8, 12, 14});
  std::vector<double> out(5, -1.0);
  EXPECT_EQ(fit(overlap, out), 1);
  for (double v : out) EXPECT_DOUBLE_EQ(v, 2.0 + 0.3 * (8.0 - 2.0));
  // Two values, overlapping: also the constant; rising: the two midpoints.
  const Corridor two = make({0, 1}, {0, 1}, {2, 3});
  out.assign(2, -1.0);
  EXPECT_EQ(fit(two, out), 1);
  EXPECT_DOUBLE_EQ(out[0], 1.3);
  EXPECT_DOUBLE_EQ(out[1], 1.3);
  const Corridor rising = make({0, 1}, {0, 5}, {2, 7});
  EXPECT_EQ(fit(rising, out), 1);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 6.0);
  // A band that rises 1 degree over the run: the line between the hulls.
  std::vector<double> x, lo, up;
  for (int i = 0; i < 40; ++i) {
    x.push_back(i);
    lo.push_back(i / 39.0 - 0.5 + 0.1 * std::sin(i));
    up.push_back(i / 39.0 + 0.5 + 0.1 * std::cos(i));
  }
  out.assign(40, 0.0);
  EXPECT_EQ(fit(make(x, lo, up), out), 1);
  for (int i = 2; i < 40; ++i) {
    EXPECT_NEAR(out[i] - out[i - 1], out[1] - out[0], 1e-12);  // a straight line
  }
  // The same band rising 3 degrees: the line is refused for its rise, split and smooth fits.
  for (int i = 0; i < 40; ++i) {
    lo[i] += 2.0 * i / 39.0;
    up[i] += 2.0 * i / 39.0;
  }
  EXPECT_EQ(fit(make(x, lo, up), out), 500);
}

TEST_F(FlineSimple, RefusalsLeaveOutUntouched) {
  std::vector<double> out = {7, 7, 7, 7};
  const Corridor empty = make({0, 1, 2, 3}, {0, 0, 5, 0}, {9, 9, 4.9, 9});
  EXPECT_EQ(fit(empty, out), -3);
  for (double v : out) EXPECT_EQ(v, 7.0);
  const Corridor one = make({0}, {0}, {1});
  EXPECT_EQ(flineFitSimpleCore(one.x.data(), one.lower.data(), one.upper.data(), out.data(), 1),
            -1);
  EXPECT_EQ(flineFitSimple(one.x.data(), one.lower.data(), one.upper.data(), out.data(), 1), 0);
  EXPECT_EQ(out[0], 7.0);
  // A corridor pinched to gap 0 is not empty.
  const Corridor pinched = make({0, 1, 2, 3, 4}, {0, 1, 3, 1, 0}, {6, 5, 3, 5, 6});
  out.assign(5, 0.0);
  const int code = fit(pinched, out);
  EXPECT_NE(code, -3);
  if (code > 0) {
    EXPECT_EQ(out[2], 3.0);
  }
}

// Working memory that cannot be obtained at any step: -1 with out untouched, nothing leaked.
TEST_F(FlineSimple, NoMemoryAtAnyStepLeavesOutUntouched) {
  std::mt19937 rng(67);
  for (Shape shape : {Shape::Rising, Shape::ZigZag}) {
    const Corridor c = flinetest::randomCorridor(rng, shape, 60);
    std::vector<double> ref(60, 0.0);
    const int want = fit(c, ref);
    int refused = 0;
    for (int k = 1; k <= 30; ++k) {
      std::vector<double> out(60, 5.5);
      memTestFailAt(k);
      const int code = fit(c, out);
      memTestFailAt(0);
      if (code == -1) {
        ++refused;
        for (double v : out) ASSERT_EQ(v, 5.5) << "failing allocation " << k;
      } else {
        // The start polyline falls back to the mid curve without its stack, and an allocation
        // beyond the fit's last is never reached: either way a fit inside the corridor.
        EXPECT_EQ(code, want) << "failing allocation " << k;
        if (code > 0) {
          for (int i = 0; i < 60; ++i) {
            EXPECT_GE(out[i], c.lower[i]);
            EXPECT_LE(out[i], c.upper[i]);
          }
        }
      }
    }
    EXPECT_GE(refused, 2);
  }
}

// Under keep-start the first value stays for every strategy that can give it; the run-start reset
// clears the flag.
TEST_F(FlineSimple, KeepStartHoldsTheFirstValueAndTheRunResetClearsIt) {
  const Corridor overlap = make({0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 10, 10});
  std::vector<double> out(6, 0.0);
  out[0] = 9.5;
  flineSetKeepStartValue(1);
  const int code = fit(overlap, out);
  EXPECT_TRUE(code == 500 || code == 400) << code;
  EXPECT_EQ(out[0], 9.5);
  EXPECT_EQ(flineKeepStartValue(), 1);
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(flineKeepStartValue(), 0);
  EXPECT_EQ(fit(overlap, out), 1);
  EXPECT_DOUBLE_EQ(out[0], 3.0);
}

// A corridor 0.0002 wide, flat and then rising steeply: too narrow for split and smooth, so the
// greedy line fits it. Under keep-start the greedy line began at its own level and moved out[0].
TEST_F(FlineSimple, GreedyLineKeepsTheStartValueUnderKeepStart) {
  constexpr double kGap = 2e-4;
  std::vector<double> x, lo, up;
  for (int i = 0; i < 20; ++i) {
    x.push_back(i);
    const double c = i < 10 ? 0.0 : 5.0 * (i - 9);
    lo.push_back(c - kGap / 2);
    up.push_back(c + kGap / 2);
  }
  const Corridor c = make(x, lo, up);
  for (int keep : {0, 1}) {
    std::vector<double> out(20, 0.0);
    out[0] = lo[0] + 0.3 * kGap;
    const double given = out[0];
    flineSetKeepStartValue(keep);
    ASSERT_EQ(fit(c, out), 400) << keep;
    for (int i = 0; i < 20; ++i) {
      EXPECT_GE(out[i], lo[i]);
      EXPECT_LE(out[i], up[i]);
    }
    if (keep == 1) {
      EXPECT_EQ(out[0], given);
    }
  }
}

// The fits take rising parameters on trust; a debug build stops at falling ones.
TEST_F(FlineSimple, FallingParametersAreAssertedInDebugBuilds) {
  const Corridor falling = make({0, 2, 1, 3, 4}, {0, 1, 2, 1, 0}, {1, 2, 3, 2, 1});
  std::vector<double> out(5, 0.0);
  EXPECT_DEBUG_DEATH(fit(falling, out), "rise");
}

TEST_F(FlineSimple, GreedyStrategyFollowsAZigZagInside) {
  std::vector<double> x, lo, up;
  for (int i = 0; i < 80; ++i) {
    x.push_back(0.5 * i);
    const double c = (i / 10) % 2 == 0 ? 0.1 * (i % 10) : 1.0 - 0.1 * (i % 10);
    lo.push_back(30.0 * c - 2.0);
    up.push_back(30.0 * c + 2.0);
  }
  std::vector<double> out(80, 0.0);
  ASSERT_EQ(flineFitGreedyLine(x.data(), lo.data(), up.data(), out.data(), 80), 400);
  for (int i = 0; i < 80; ++i) {
    EXPECT_GE(out[i], lo[i]);
    EXPECT_LE(out[i], up[i]);
  }
}

namespace {

// Brute-force hull oracle: from each vertex, the candidate of extreme slope by exhaustive search
// with the same rules, written independently of the product.
std::vector<double> bruteHull(const std::vector<double>& px, const std::vector<double>& py,
                              bool lowerHull) {
  std::vector<double> v = {px[0], py[0]};
  std::size_t i = 0;
  for (;;) {
    double best = lowerHull ? -1000.0 : 1000.0;
    long pick = -1;
    for (std::size_t j = px.size(); j-- > i + 1;) {  // from the far end: ties go to the nearer
      if (std::fabs(px[j] - px[i]) < 1e-8) continue;
      const double s = (py[j] - py[i]) / (px[j] - px[i]);
      if (lowerHull ? s >= best && s > -1000.0 : s <= best && s < 1000.0) {
        best = s;
        pick = static_cast<long>(j);
      }
    }
    if (pick < 0) break;
    i = static_cast<std::size_t>(pick);
    v.push_back(px[i]);
    v.push_back(py[i]);
  }
  return v;
}

}  // namespace

TEST_F(FlineSimple, HullWalksEqualTheBruteForceOracleAndBoundThePoints) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + trial % 50;
    std::vector<double> px(n), py(n), pts(2 * n), verts(2 * n);
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
      px[i] = x;
      // Collinear runs, repeated x and steep steps now and then.
      x += trial % 7 == 0 ? 1.0 : (trial % 3 == 1 && uni(rng) < 0.1 ? 1e-9 : 1e-3 + uni(rng));
      py[i] = trial % 7 == 0 ? 2.0 * i : (uni(rng) < 0.05 ? 5000.0 : 10.0 * uni(rng));
      pts[2 * i] = px[i];
      pts[2 * i + 1] = py[i];
    }
    for (bool lowerHull : {true, false}) {
      int count = 0;
      ASSERT_EQ((lowerHull ? flineLowerBoundHull : flineUpperBoundHull)(pts.data(), n, verts.data(),
                                                                        &count),
                1);
      verts.resize(2 * count);
      EXPECT_EQ(verts, bruteHull(px, py, lowerHull)) << trial;
      verts.resize(2 * n);
      // A walk that reached the last point lies on or above (below) every point, save the points
      // it skips within 1e-8 of a vertex.
      if (verts[2 * (count - 1)] != px[n - 1] || count < 2 || trial % 3 == 1) continue;
      std::vector<double> h(n);
      if (flineInterpolatePolyline(px.data(), n, verts.data(), count, h.data()) == 0) continue;
      for (int i = 0; i < n; ++i) {
        if (lowerHull) {
          EXPECT_GE(h[i], py[i] - 1e-9 * (1 + std::fabs(py[i])));
        }
        if (!lowerHull) {
          EXPECT_LE(h[i], py[i] + 1e-9 * (1 + std::fabs(py[i])));
        }
      }
    }
  }
}

TEST_F(FlineSimple, LineBetweenAndRiseRules) {
  // n < 4 never gives a line; a band that holds one gives it through the middle at k.
  const std::vector<double> x = {0, 1, 2, 3, 4, 5}, lo = {0, 1, 2, 3, 4, 5},
                            up = {2, 3, 4, 5, 6, 7};
  std::vector<double> out(6, -1.0);
  EXPECT_EQ(flineFitLineBetween(x.data(), lo.data(), up.data(), out.data(), 3, 1), 0);
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(flineFitLineBetween(x.data(), lo.data(), up.data(), out.data(), 6, 0), 1);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], 1.0 + i);
  // The rise test takes values as radians: 2.0943951 degrees is the most a line may rise.
  const std::vector<double> flat = {0.0, 2.09}, steep = {0.0, 2.1};
  EXPECT_EQ(flineLineRiseOk(nullptr, flat.data(), 2), 1);
  EXPECT_EQ(flineLineRiseOk(nullptr, steep.data(), 2), 0);
}
