// The shortest path through a corridor against a taut-string oracle, its fixed ends, the start
// polyline's bisection and the interval stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fline_support.h"
#include "framework/memory.h"
#include "freeline/fline_curve.h"
#include "freeline/fline_path.h"

using flinetest::Corridor;

namespace {

// A corridor with room to bend: a wavy or rising band, gap 1 to 20, 8 to 60 samples.
Corridor pathCorridor(std::mt19937& rng) {
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  Corridor c;
  const int n = 8 + static_cast<int>(uni(rng) * 52);
  const double gap = 1.0 + 19.0 * uni(rng);
  const double amp = 5.0 + 30.0 * uni(rng);
  const double rise = 40.0 * (uni(rng) - 0.5);
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    c.x.push_back(x);
    x += 0.5 + 2.0 * uni(rng);
    const double centre = amp * std::sin(6.0 * i / n + uni(rng) * 0.3) + rise * i / n;
    const double w = gap * (1.0 + uni(rng));
    c.lower.push_back(centre - w / 2.0);
    c.upper.push_back(centre + w / 2.0);
  }
  return c;
}

}  // namespace

// On 200 random corridors the path is the taut string within a small share of the narrowest gap.
// Calibrated once on these corridors: almost all stay within 4e-5 of the gap; one stops its
// iteration early (a slack or multiplier too small to invert) at 1.8e-3.
TEST(FlineShortestPath, IsTheTautStringThroughTheCorridor) {
  constexpr double kShareOfGap = 2.5e-3;
  std::mt19937 rng(31);
  int compared = 0;
  double worst = 0.0;
  for (int trial = 0; trial < 200; ++trial) {
    const Corridor c = pathCorridor(rng);
    const int n = c.n();
    const int keep = trial % 2;
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    out[n - 1] = c.lower[n - 1] + 0.3 * (c.upper[n - 1] - c.lower[n - 1]);
    if (keep == 1) out[0] = c.lower[0] + 0.8 * (c.upper[0] - c.lower[0]);
    const double start = out[0];
    const double end = out[n - 1];
    ASSERT_EQ(flineShortestPath(c.x.data(), c.lower.data(), c.upper.data(), out.data(), n, keep), 1)
        << "trial " << trial;
    EXPECT_EQ(out[n - 1], end);
    if (keep == 1) {
      EXPECT_EQ(out[0], start);
    }
    const std::vector<double> taut =
        flinetest::tautString(c, keep == 1 ? start : std::numeric_limits<double>::quiet_NaN(), end,
                              flinetest::pathScale(c));
    const double gap = flinetest::narrowestGap(c);
    double dev = 0.0;
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(out[i], c.lower[i]);
      EXPECT_LE(out[i], c.upper[i]);
      dev = std::max(dev, std::fabs(out[i] - taut[i]));
    }
    worst = std::max(worst, dev / gap);
    EXPECT_LE(dev, kShareOfGap * gap) << "trial " << trial << " n " << n;
    ++compared;
  }
  EXPECT_EQ(compared, 200);
  RecordProperty("worst_share_of_gap", std::to_string(worst));
}

TEST(FlineShortestPath, StraightCorridorGivesTheStraightLineBetweenTheEnds) {
  std::vector<double> x, lo, up;
  for (int i = 0; i < 30; ++i) {
    x.push_back(1.5 * i);
    lo.push_back(-10.0 + 0.2 * i);
    up.push_back(10.0 + 0.2 * i);
  }
  const int n = 30;
  std::vector<double> out(n, 0.0);
  out[0] = -2.0;
  out[n - 1] = 7.0;
  ASSERT_EQ(flineShortestPath(x.data(), lo.data(), up.data(), out.data(), n, 1), 1);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], -2.0 + 9.0 * x[i] / x[n - 1], 1e-4) << i;
}

TEST(FlineShortestPath, FailuresLeaveOutUnchanged) {
  // An empty corridor: the mid curve lies outside somewhere, the first clamp moves it.
  std::vector<double> x = {0, 1, 2, 3, 4, 5}, lo = {0, 0, 5, 0, 0, 0}, up = {9, 9, 4, 9, 9, 9};
  std::vector<double> out = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(flineShortestPath(x.data(), lo.data(), up.data(), out.data(), 6, 0), 0);
  for (double v : out) EXPECT_EQ(v, 7.0);
  // No memory for the start curve.
  lo = {0, 0, 0, 0, 0, 0};
  memTestFailAt(1);
  EXPECT_EQ(flineShortestPath(x.data(), lo.data(), up.data(), out.data(), 6, 0), -1);
  memTestFailAt(0);
  for (double v : out) EXPECT_EQ(v, 7.0);
}

TEST(FlineShortestPath, InPlaceTwinStartsFromTheCallersCurve) {
  std::mt19937 rng(37);
  for (int trial = 0; trial < 20; ++trial) {
    const Corridor c = pathCorridor(rng);
    const int n = c.n();
    std::vector<double> y(n), viaPath(n);
    flineMidCurve(c.x.data(), c.lower.data(), c.upper.data(), y.data(), n);
    y[0] = c.lower[0] + 0.25 * (c.upper[0] - c.lower[0]);
    viaPath = y;
    ASSERT_EQ(flineShortestPathInPlace(c.x.data(), c.lower.data(), c.upper.data(), y.data(), n, 1),
              1);
    ASSERT_EQ(flineShortestPath(c.x.data(), c.lower.data(), c.upper.data(), viaPath.data(), n, 1),
              1);
    EXPECT_EQ(y[0], viaPath[0]);
    EXPECT_EQ(y[n - 1], viaPath[n - 1]);
    // Both find the same string from different starts.
    const double gap = flinetest::narrowestGap(c);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], viaPath[i], 2e-3 * gap) << trial;
  }
}

TEST(FlineStartPolyline, PiecesFitTheCorridorOrItGivesUp) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 100; ++trial) {
    const Corridor c = pathCorridor(rng);
    const int n = c.n();
    std::vector<double> y(n);
    flineMidCurve(c.x.data(), c.lower.data(), c.upper.data(), y.data(), n);
    const int r = flineStartPolyline(c.x.data(), c.lower.data(), c.upper.data(), y.data(), n, 0);
    ASSERT_TRUE(r == 0 || r == 1);
    if (r == 1) {
      EXPECT_EQ(flineInCorridor(c.lower.data(), c.upper.data(), y.data(), n), 1) << trial;
    }
  }
  // Twenty-nine or more pieces: a zigzag of 60 teeth makes it give up.
  std::vector<double> x, lo, up;
  for (int i = 0; i < 121; ++i) {
    x.push_back(i);
    const double c0 = i % 4 < 2 ? 0.0 : 20.0;
    lo.push_back(c0 - 1.0);
    up.push_back(c0 + 1.0);
  }
  std::vector<double> y(121);
  flineMidCurve(x.data(), lo.data(), up.data(), y.data(), 121);
  EXPECT_EQ(flineStartPolyline(x.data(), lo.data(), up.data(), y.data(), 121, 0), 0);
  // An empty corridor.
  lo[5] = up[5] + 1.0;
  EXPECT_EQ(flineStartPolyline(x.data(), lo.data(), up.data(), y.data(), 121, 0), -3);
}

TEST(FlineSplitValue, RulesInOrder) {
  struct Case {
    std::vector<double> lo, up, y;
    int a;
    int rule;
    double value;
  } cases[] = {
      // The middle of the end values lies inside the common band.
      {{0, 0, 0}, {10, 10, 10}, {2, 0, 6}, 1, 1, 4.0},
      // The ends' middle is outside the common band (4, 6); the band's middle lies between them.
      {{0, 4, 0}, {10, 6, 10}, {0, 0, 12}, 1, 2, 5.0},
      // The band's middle lies above both ends: the higher end, inside the band.
      {{0, 2, 0}, {10, 9, 10}, {1, 0, 2.5}, 1, 3, 2.5},
      // Above both ends, the higher end outside the band: 90 % of the way to the band's floor.
      {{0, 4, 0}, {10, 6, 10}, {0, 0, 3}, 1, 5, 4.2},
      // The band's middle lies below both ends: the lower end, inside the local bounds.
      {{3, 0, 0}, {10, 10, 5}, {6, 0, 8}, 1, 7, 6.0},
      // Below both ends, the lower end outside the local bounds (1, 3): near the band's top.
      {{0, 1, 0}, {10, 3, 10}, {6, 0, 8}, 1, 8, 2.8},
  };
  for (const Case& c : cases) {
    std::vector<double> y = c.y;
    EXPECT_EQ(flineSplitValue(c.lo.data(), c.up.data(), y.data(), 3, c.a), c.rule);
    EXPECT_DOUBLE_EQ(y[c.a], c.value);
  }
}

TEST(FlineIvStack, PushPopBoundsAndRelease) {
  IvStack s{};
  ASSERT_EQ(flineIvStackInit(&s, 3), 0);
  EXPECT_EQ(flineIvStackEmpty(&s), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flineIvStackPush(&s, IvPair{i, 10 + i}), 0);
  EXPECT_EQ(flineIvStackPush(&s, IvPair{9, 9}), -1);  // overflow
  IvPair p{};
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(flineIvStackPop(&s, &p), 0);
    EXPECT_EQ(p.start, i);
    EXPECT_EQ(p.length, 10 + i);
  }
  EXPECT_EQ(flineIvStackPop(&s, &p), -1);  // underflow
  EXPECT_EQ(flineIvStackFree(&s), 0);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.top, -1);
  EXPECT_EQ(flineIvStackInit(&s, 0), 0);
  EXPECT_EQ(s.entries, nullptr);
  memTestFailAt(1);
  EXPECT_EQ(flineIvStackInit(&s, 5), -2);
  memTestFailAt(0);
  EXPECT_EQ(s.capacity, 0);
}

TEST(FlineTurns, CountAndCheck) {
  const std::vector<double> x = {0, 1, 2, 3};
  const std::vector<double> gentle = {0, 0, 0.2, 0.5};  // turns of 11.3 and 5.4 degrees
  const std::vector<double> sharp = {0, 0, 1, 1};       // 45 degrees
  const std::vector<double> lo(4, -5.0), up(4, 5.0);
  double turn = 0.0;
  EXPECT_EQ(flineCountTurns(x.data(), gentle.data(), 4, &turn), 0);
  EXPECT_NEAR(turn, std::atan(0.2), 1e-12);
  EXPECT_EQ(flineCheckTurns(x.data(), lo.data(), up.data(), gentle.data(), 4), 1);
  EXPECT_EQ(flineCheckTurns(x.data(), lo.data(), up.data(), sharp.data(), 4), 0);
  EXPECT_EQ(flineCountTurns(x.data(), gentle.data(), 2, &turn), -1);
}
