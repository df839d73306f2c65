// The contour offset: closed forms (squares, a spike, a vanishing arc, a circle of arcs), random
// line-and-arc contours against the distance oracle, the loops of a dumbbell either side of its
// neck, the retry sequences seen through the attempt observer, the narrow check, the element and
// loop limits, the open-offset trim and the small operations of an attempt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "offset_oracles.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_relate.h"
#include "pocket/engine_state.h"
#include "pocket/offset_raw.h"
#include "pocket/self_isect.h"

namespace {
using pocktest::polygon;
constexpr double kPi = std::numbers::pi;

// One offset call's output buffers.
struct Result {
  std::vector<ContourElement> out = std::vector<ContourElement>(60000);
  std::vector<ContourElement*> contours = std::vector<ContourElement*>(kOffsetMaxLoops + 1);
  std::vector<int> counts = std::vector<int>(kOffsetMaxLoops + 1);
  ContourElement* end = nullptr;
  int r = 0;
  int run(const std::vector<ContourElement>& src, int side, double d) {
    r = contOffset(src.data(), static_cast<int>(src.size()), side, d, out.data(),
                   static_cast<int>(out.size()), &end, contours.data(), counts.data());
    return r;
  }
  const ContourElement* loop(int k) const { return contours[size_t(k)]; }
  int count(int k) const { return counts[size_t(k)]; }
};

class ContourOffsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pockRunReset();
    contOffsetResetState();
    pockEngine().pockToolRadius = 5;
  }
  void TearDown() override {
    contOffsetResetState();
    pockRunReset();
  }
};

std::vector<ContourElement> square(double a, bool ccw) {
  std::vector<Point2D> p = {{0, 0}, {a, 0}, {a, a}, {0, a}};
  if (!ccw) p = {{0, 0}, {0, a}, {a, a}, {a, 0}};
  return polygon(p);
}

int countType(const ContourElement* c, int n, int type) {
  int k = 0;
  for (int i = 0; i < n; ++i) k += c[i].type == type;
  return k;
}

TEST_F(ContourOffsetTest, SquaresGiveTheirClosedForms) {
  for (bool ccw : {true, false}) {
    const int inner = ccw ? 1 : -1;  // the side toward the square's inside
    const std::vector<ContourElement> sq = square(10, ccw);
    Result out;
    ASSERT_EQ(out.run(sq, -inner, 3), 1);
    const double d = pockEngine().offsetLastDistance;
    EXPECT_EQ(d, 3.0);
    ASSERT_EQ(out.count(0), 8);
    EXPECT_EQ(countType(out.loop(0), 8, kContArc), 4);
    EXPECT_NEAR(std::fabs(pocktest::contourArea(out.loop(0), 8)), 100 + 4 * 10 * d + kPi * d * d,
                1e-9);
    for (int i = 0; i < 8; ++i) {
      const ContourElement& e = out.loop(0)[i];
      if (e.type != kContArc) continue;
      EXPECT_NEAR(e.radius, d, 1e-12);
      // About a corner.
      EXPECT_NEAR(std::fabs(e.p0 - 5), 5, 1e-12);
      EXPECT_NEAR(std::fabs(e.p1 - 5), 5, 1e-12);
    }
    EXPECT_TRUE(pocktest::loopIsOffset(out.loop(0), 8, sq.data(), 4, d, 1e-9));
    ASSERT_EQ(out.run(sq, inner, 3), 1);
    ASSERT_EQ(out.count(0), 4);
    EXPECT_EQ(countType(out.loop(0), 4, kContLine), 4);
    EXPECT_NEAR(std::fabs(pocktest::contourArea(out.loop(0), 4)), 16, 1e-9);
    EXPECT_TRUE(pocktest::loopIsOffset(out.loop(0), 4, sq.data(), 4, 3, 1e-9));
    // A negative distance offsets to the other side.
    ASSERT_EQ(out.run(sq, inner, -3), 1);
    EXPECT_EQ(out.count(0), 8);
  }
}

TEST_F(ContourOffsetTest, SpikeGetsAHalfCircleAboutItsTip) {
  // A spike into the square (counter-clockwise) seen from the inside, and a spike out of it
  // seen from the outside.
  struct Case {
    std::vector<Point2D> points;
    Point2D tip;
    int side;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {10, 5}, {10, 10}, {0, 10}}, {5, 5}, 1},
      {{{0, 0}, {10, 0}, {10, 5}, {15, 5}, {10, 5}, {10, 10}, {0, 10}}, {15, 5}, -1},
  };
  for (const Case& c : cases) {
    const std::vector<ContourElement> src = polygon(c.points);
    Result out;
    ASSERT_EQ(out.run(src, c.side, 1), 1);
    const double d = pockEngine().offsetLastDistance;
    EXPECT_EQ(d, 1.0);
    int halves = 0;
    for (int i = 0; i < out.count(0); ++i) {
      const ContourElement& e = out.loop(0)[i];
      if (e.type == kContArc && std::fabs(e.p0 - c.tip.x) < 1e-9 &&
          std::fabs(e.p1 - c.tip.y) < 1e-9) {
        EXPECT_NEAR(e.radius, d, 1e-9);
        EXPECT_NEAR(std::fabs(pocktest::sweepOf(e)), kPi, 1e-9);
        ++halves;
      }
    }
    EXPECT_EQ(halves, 1);
    EXPECT_TRUE(
        pocktest::loopIsOffset(out.loop(0), out.count(0), src.data(), int(src.size()), d, 1e-9));
  }
}

TEST_F(ContourOffsetTest, ArcOffsetOntoItsCentreVanishes) {
  // A square with its top right corner rounded by radius 3, offset inward by 3.
  std::vector<ContourElement> src = {contMakeLine(0, 0, 10, 0, 0), contMakeLine(10, 0, 10, 7, 0),
                                     contMakeArc(7, 7, 10, 7, 7, 10, 3, 1, 0),
                                     contMakeLine(7, 10, 0, 10, 0), contMakeLine(0, 10, 0, 0, 0)};
  std::vector<ContourElement> raw(kOffsetRawCapacity);
  int m = 0;
  ASSERT_EQ(contOffsetRaw(3, src.data(), 5, raw.data(), kContMaxElements, &m, 1), kRawOffsetOk);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(countType(raw.data(), m, kContArc), 0);
  Result out;
  ASSERT_EQ(out.run(src, 1, 3), 1);
  ASSERT_EQ(out.count(0), 4);
  EXPECT_NEAR(pocktest::contourArea(out.loop(0), 4), 16, 1e-9);
}

TEST_F(ContourOffsetTest, CircleOfFourArcsGivesRadiusPlusOrMinusD) {
  std::vector<ContourElement> circle;
  for (int k = 0; k < 4; ++k) {
    const double a0 = kPi / 2 * k, a1 = kPi / 2 * (k + 1);
    circle.push_back(contMakeArc(0, 0, 10 * std::cos(a0), 10 * std::sin(a0), 10 * std::cos(a1),
                                 10 * std::sin(a1), 10, 1, 0));
  }
  for (int side : {1, -1}) {
    Result out;
    ASSERT_EQ(out.run(circle, side, 3), 1);
    const double r = 10 - side * pockEngine().offsetLastDistance;
    for (int i = 0; i < out.count(0); ++i) {
      EXPECT_EQ(out.loop(0)[i].type, kContArc);
      EXPECT_NEAR(out.loop(0)[i].radius, r, 1e-9);
    }
    EXPECT_NEAR(pocktest::contourArea(out.loop(0), out.count(0)), kPi * r * r, 1e-6);
  }
}

TEST_F(ContourOffsetTest, RandomContoursGiveValidLoops) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> ud(0.05, 30);
  int loops = 0, exact = 0, vanished = 0;
  Result out;
  for (int k = 0; k < 200; ++k) {
    const pocktest::SampledContour c = pocktest::randomContour(rng, k % 2 == 0);
    const int n = static_cast<int>(c.elements.size());
    const double d = ud(rng);
    const int side = (k / 2) % 2 ? 1 : -1;
    const int r = out.run(c.elements, side, d);
    ASSERT_GE(r, 0) << k;
    vanished += r == 0;
    const double dd = pockEngine().offsetLastDistance;
    for (int q = 0; q < r; ++q) {
      ++loops;
      double worst = 0;
      ASSERT_TRUE(pocktest::loopIsOffset(out.loop(q), out.count(q), c.elements.data(), n, dd, 0.01,
                                         1e-4, &worst))
          << k << " loop " << q;
      exact += worst <= 1e-6 ? 1 : 0;
    }
    // No part of the source comes nearer to a loop than the distance.
    for (const auto& part : c.samples) {
      for (const Point2D& p : part) {
        for (int q = 0; q < r; ++q) {
          ASSERT_GT(pocktest::contourDist(p, out.loop(q), out.count(q)), dd - 0.01) << k;
        }
      }
    }
  }
  EXPECT_GT(loops, 150);
  EXPECT_GT(exact, loops * 9 / 10);  // most loops are exact: nothing merged
  EXPECT_GT(vanished, 5);
}

TEST_F(ContourOffsetTest, DumbbellSplitsAboveItsNeck) {
  // Two 20 x 20 squares joined by a neck of half-width 2.
  const std::vector<ContourElement> src = polygon({{0, 0},
                                                   {20, 0},
                                                   {20, 8},
                                                   {40, 8},
                                                   {40, 0},
                                                   {60, 0},
                                                   {60, 20},
                                                   {40, 20},
                                                   {40, 12},
                                                   {20, 12},
                                                   {20, 20},
                                                   {0, 20}});
  for (double d : {2.05, 1.95}) {
    Result out;
    const int r = out.run(src, 1, d);
    ASSERT_EQ(r, d > 2 ? 2 : 1) << d;
    EXPECT_EQ(pockEngine().offsetLastDistance, d);
    double area = 0;
    for (int q = 0; q < r; ++q) {
      EXPECT_TRUE(pocktest::loopIsOffset(out.loop(q), out.count(q), src.data(), 12, d, 1e-9));
      area += pocktest::contourArea(out.loop(q), out.count(q));
    }
    EXPECT_GT(area, 0);
  }
}

// The attempts seen by the observer: distance, strictness, corner factor, loop tolerance and the
// source's first point.
struct Attempt {
  double d;
  int strict;
  double cornerFactor;
  double loopTol;
  Point2D start;
};
std::vector<Attempt> gAttempts;
bool gForceRetry = false;
void observe(const ContourElement* src, int, double d, int) {
  const PockEngine& e = pockEngine();
  gAttempts.push_back(
      {d, e.offsetStrict, e.contCornerFactor, e.offsetLoopTol, {src[0].p0, src[0].p1}});
  if (gForceRetry) {
    pockEngine().offsetRetry = 1;
    pockEngine().offsetRotate = 0;
  }
}

class OffsetRetryTest : public ContourOffsetTest {
 protected:
  void SetUp() override {
    ContourOffsetTest::SetUp();
    gAttempts.clear();
    gForceRetry = true;
    contOffsetSetObserver(observe);
  }
};

TEST_F(OffsetRetryTest, LenientCallerGetsOneStrictAttemptThenShrinkingDistances) {
  pockEngine().offsetStrict = 0;
  Result out;
  out.run(square(10, true), 1, 2);
  ASSERT_EQ(gAttempts.size(), 23u);  // first, strict, 20 lenient, the last after reduction
  EXPECT_EQ(gAttempts[0].d, 2.0);
  EXPECT_EQ(gAttempts[0].strict, 0);
  EXPECT_EQ(gAttempts[0].cornerFactor, 1.0);
  EXPECT_DOUBLE_EQ(gAttempts[1].d, 2 * 0.9);
  EXPECT_EQ(gAttempts[1].strict, 1);
  EXPECT_EQ(gAttempts[1].cornerFactor, 10.0);
  EXPECT_DOUBLE_EQ(gAttempts[2].d, 2 * 0.9 + 0.0006);
  EXPECT_EQ(gAttempts[2].strict, 0);
  double d = gAttempts[2].d;
  for (size_t i = 3; i < 22; ++i) {
    d *= 0.9;
    EXPECT_DOUBLE_EQ(gAttempts[i].d, d) << i;
    EXPECT_EQ(gAttempts[i].strict, 0) << i;
    // The loop tolerance widens from the 11th attempt of the restarted count on.
    EXPECT_EQ(gAttempts[i].loopTol, i >= 12 ? 0.01 : 0.005) << i;
  }
  EXPECT_DOUBLE_EQ(gAttempts[22].d, d);
  EXPECT_EQ(gAttempts[22].cornerFactor, 1.0);
  EXPECT_EQ(pockEngine().offsetStrict, 0);
  EXPECT_EQ(pockEngine().contCornerFactor, 1.0);
  EXPECT_DOUBLE_EQ(pockEngine().offsetLastDistance, d);
}

TEST_F(OffsetRetryTest, StrictCallerStepsTheDistanceUp) {
  Result out;
  out.run(square(10, true), 1, 2);
  ASSERT_EQ(gAttempts.size(), 22u);
  for (size_t i = 1; i <= 20; ++i) EXPECT_NEAR(gAttempts[i].d, 2 + 0.0006 * double(i), 1e-12);
  EXPECT_EQ(pockEngine().offsetStrict, 1);
  // A caller whose loops could not be followed keeps the distance.
  gAttempts.clear();
  pockEngine().offsetFollowFailed = 1;
  out.run(square(10, true), 1, 2);
  for (const Attempt& a : gAttempts) EXPECT_EQ(a.d, 2.0);
}

TEST_F(OffsetRetryTest, PocketContourRetriesFromThreeCornersFirst) {
  pockEngine().paramPocketContour = 1;
  const std::vector<ContourElement> sq = square(10, true);
  Result out;
  out.run(sq, 1, 2);
  ASSERT_GE(gAttempts.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(gAttempts[i].d, 2.0) << i;
    EXPECT_EQ(gAttempts[i].start.x, sq[i].p0) << i;  // each from the next corner
    EXPECT_EQ(gAttempts[i].start.y, sq[i].p1) << i;
  }
  EXPECT_NE(gAttempts[4].d, 2.0);             // then the distance changes
  EXPECT_EQ(pockEngine().offsetKeepOpen, 1);  // set by every attempt, never cleared
  pockRunReset();
  EXPECT_EQ(pockEngine().offsetKeepOpen, 0);
}

TEST_F(OffsetRetryTest, UnforcedOffsetMakesOneAttempt) {
  gForceRetry = false;
  Result out;
  ASSERT_EQ(out.run(square(10, true), 1, 2), 1);
  EXPECT_EQ(gAttempts.size(), 1u);
}

// A 2 x 40 rectangle with its long sides cut into pieces: n elements in all.
std::vector<ContourElement> strip(int n) {
  const int bottom = (n - 2 + 1) / 2, top = n - 2 - bottom;
  std::vector<Point2D> p;
  for (int i = 0; i <= bottom; ++i) p.push_back({40.0 * i / bottom, 0});
  for (int i = 0; i <= top; ++i) p.push_back({40 - 40.0 * i / top, 2});
  return polygon(p);
}

TEST_F(ContourOffsetTest, NarrowCheckUpToFiftyElements) {
  pockEngine().offsetNarrowCheck = 1;
  // Outward by 2 around a strip that is narrow at 2: the result holds the source's start, which a
  // narrow source refuses; a source of 51 elements is not checked.
  Result out;
  const std::vector<ContourElement> s50 = strip(50), s51 = strip(51);
  ASSERT_EQ(s50.size(), 50u);
  ASSERT_EQ(s51.size(), 51u);
  EXPECT_EQ(out.run(s50, -1, 2), 0);
  EXPECT_EQ(out.run(s51, -1, 2), 1);
  pockEngine().offsetNarrowCheck = 0;
  EXPECT_EQ(out.run(s50, -1, 2), 1);
}

TEST_F(ContourOffsetTest, NarrowContours) {
  const std::vector<ContourElement> rect = polygon({{0, 0}, {40, 0}, {40, 2}, {0, 2}});
  EXPECT_EQ(contIsNarrow(rect.data(), 4, 2), 1);
  EXPECT_EQ(contIsNarrow(rect.data(), 4, 1), 0);
  EXPECT_EQ(contIsNarrow(rect.data(), 0, 1), 1);
  const std::vector<ContourElement> sq = square(10, true);
  EXPECT_EQ(contIsNarrow(sq.data(), 4, 2), 0);
  EXPECT_EQ(contIsNarrow(sq.data(), 4, 7), 1);
}

TEST_F(ContourOffsetTest, TinyDistanceReturnsTheSource) {
  const std::vector<ContourElement> sq = square(10, true);
  Result out;
  ASSERT_EQ(out.run(sq, 1, 0.0003), 1);
  ASSERT_EQ(out.count(0), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::memcmp(&out.loop(0)[i], &sq[size_t(i)], sizeof sq[0]), 0);
  EXPECT_EQ(out.end, out.loop(0) + 4);
}

TEST_F(ContourOffsetTest, RawOffsetBeyondTheElementLimitIsRefused) {
  // A star of 25001 points offset outward needs an arc about every point besides its lines.
  std::vector<Point2D> p;
  for (int i = 0; i < 50002; ++i) {
    const double t = 2 * kPi * i / 50002, r = i % 2 ? 990 : 1000;
    p.push_back({r * std::cos(t), r * std::sin(t)});
  }
  Result out;
  EXPECT_EQ(out.run(polygon(p), -1, 1), -1);
  EXPECT_EQ(pockLastCode(), kPockCodeTooManyElements);
  // The output buffer too small for the result: refused as well.
  pockRunReset();
  const std::vector<ContourElement> sq = square(10, true);
  std::vector<ContourElement> small(3);
  ContourElement* contours[2] = {};
  int counts[2] = {};
  EXPECT_EQ(contOffset(sq.data(), 4, -1, 1, small.data(), 3, nullptr, contours, counts), -1);
  EXPECT_EQ(pockLastCode(), kPockCodeTooManyElements);
}

// A comb: a bar of height 1 along the bottom with `teeth` teeth 6 wide and 10 high, 10 apart,
// counter-clockwise.
std::vector<ContourElement> comb(int teeth) {
  std::vector<Point2D> p = {{0, 0}, {10.0 * (teeth - 1) + 6, 0}};
  for (int i = teeth - 1; i >= 0; --i) {
    if (i < teeth - 1) p.push_back({10.0 * i + 6, 1});
    p.push_back({10.0 * i + 6, 10});
    p.push_back({10.0 * i, 10});
    p.push_back({10.0 * i, 1});
  }
  return polygon(p);
}

TEST_F(ContourOffsetTest, MoreThanTwoThousandLoopsFail) {
  // Offset inward by 1.2 the bar vanishes and every tooth keeps a loop of its own.
  Result out;
  ASSERT_EQ(out.run(comb(20), 1, 1.2), 20);
  for (int q = 0; q < 20; ++q) {
    EXPECT_NEAR(pocktest::contourArea(out.loop(q), out.count(q)), (6 - 2.4) * (10 - 2.4), 1e-9);
  }
  EXPECT_EQ(out.run(comb(2001), 1, 1.2), -1);
}

TEST_F(ContourOffsetTest, IncrementalMarkingEqualsThePlainOne) {
  std::mt19937 rng(41);
  std::vector<std::vector<ContourElement>> sources = {comb(30)};
  std::vector<Point2D> star;
  for (int i = 0; i < 1000; ++i) {
    const double t = 2 * kPi * i / 1000,
                 r = 100 * (1 + 0.25 * std::sin(7 * t) + 0.08 * std::sin(53 * t));
    star.push_back({r * std::cos(t), r * std::sin(t)});
  }
  sources.push_back(polygon(star));
  for (int k = 0; k < 40; ++k) sources.push_back(pocktest::randomContour(rng, k % 2 == 0).elements);
  Result fast, plain;
  for (size_t k = 0; k < sources.size(); ++k) {
    for (double d : {1.2, 2.5, 7.0}) {
      contOffsetSetPlainMarking(0);
      const int r = fast.run(sources[k], 1, d);
      contOffsetSetPlainMarking(1);
      ASSERT_EQ(plain.run(sources[k], 1, d), r) << k;
      for (int q = 0; q < r; ++q) {
        ASSERT_EQ(fast.count(q), plain.count(q)) << k;
        ASSERT_EQ(std::memcmp(fast.loop(q), plain.loop(q),
                              sizeof(ContourElement) * size_t(fast.count(q))),
                  0)
            << k;
      }
    }
  }
}

// The trace's look-up by element against the scan over every record (the oracle): the same loops,
// element for element, in the same order, on outlines whose offsets cross themselves many times
// (narrow spikes, teeth, random outlines) and outward.
TEST_F(ContourOffsetTest, IndexedTraceEqualsTheScan) {
  std::mt19937 rng(43);
  std::vector<std::vector<ContourElement>> sources = {comb(40)};
  for (int n : {200, 600}) {
    std::vector<Point2D> star;
    for (int i = 0; i < n; ++i) {
      const double t = 2 * kPi * i / n, r = i % 2 == 0 ? 45.0 : 30.0;
      star.push_back({50 + r * std::cos(t), 50 + r * std::sin(t)});
    }
    sources.push_back(polygon(star));
  }
  for (int k = 0; k < 30; ++k) sources.push_back(pocktest::randomContour(rng, k % 2 == 0).elements);
  Result indexed, scan;
  for (size_t k = 0; k < sources.size(); ++k) {
    for (const auto& [side, d] : {std::pair{1, 1.2}, std::pair{1, 4.4}, std::pair{-1, 3.0}}) {
      isectSetPlainTrace(0);
      const int r = indexed.run(sources[k], side, d);
      isectSetPlainTrace(1);
      const int rs = scan.run(sources[k], side, d);
      isectSetPlainTrace(0);
      ASSERT_EQ(rs, r) << k << " side " << side << " d " << d;
      for (int q = 0; q < r; ++q) {
        ASSERT_EQ(indexed.count(q), scan.count(q)) << k;
        ASSERT_EQ(std::memcmp(indexed.loop(q), scan.loop(q),
                              sizeof(ContourElement) * size_t(indexed.count(q))),
                  0)
            << k << " loop " << q;
      }
    }
  }
}

// The star boundary of the roughing's tests: n points about (50, 50) alternating between the radii
// outer and inner, counter-clockwise.
std::vector<ContourElement> starOf(int n, double outer, double inner) {
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n, r = i % 2 == 0 ? outer : inner;
    p.push_back({50 + r * std::cos(t), 50 + r * std::sin(t)});
  }
  return polygon(p);
}

// The crossings of the raw offset of src by d to side (at most room; kSelfIsectFull beyond).
int rawCrossings(const std::vector<ContourElement>& src, int side, double d, int room) {
  std::vector<ContourElement> raw(kOffsetRawCapacity);
  int m = 0;
  const int status = contOffsetRaw(d, src.data(), static_cast<int>(src.size()), raw.data(),
                                   kContMaxElements, &m, side);
  if (status == kRawOffsetFailed) return -1;
  std::vector<IntersectionRecord> rec(static_cast<size_t>(room) + 1);
  return contFindSelfIsectsInto(raw.data(), m, rec.data(), room, status, 1);
}

// The partner look-up through the x order against the scan over every record (the oracle): the
// same index for every record and both directions, on the crossings of dense stars (many records
// at one point where spikes' offsets meet), a comb and random outlines.
TEST_F(ContourOffsetTest, IndexedPartnerEqualsTheScan) {
  std::mt19937 rng(47);
  std::vector<std::pair<std::vector<ContourElement>, double>> cases = {
      {starOf(300, 45, 30), 5.5}, {starOf(400, 45, 44.9), 2.0}, {comb(40), 1.2}, {comb(40), 3.1}};
  for (int k = 0; k < 20; ++k)
    cases.push_back({pocktest::randomContour(rng, k % 2 == 0).elements, 2.5});
  int partnered = 0;
  for (size_t c = 0; c < cases.size(); ++c) {
    const auto& [src, d] = cases[c];
    std::vector<ContourElement> raw(kOffsetRawCapacity);
    int m = 0;
    const int status = contOffsetRaw(d, src.data(), static_cast<int>(src.size()), raw.data(),
                                     kContMaxElements, &m, 1);
    ASSERT_NE(status, kRawOffsetFailed) << c;
    std::vector<IntersectionRecord> rec(kSelfIsectMax + 1);
    int h = contFindSelfIsectsInto(raw.data(), m, rec.data(), kSelfIsectMax, status, 1);
    ASSERT_GE(h, 0) << c;
    // Copies of points at others' places: partners that differ only in the last bits of x.
    const int found = h;
    for (int i = 0; i < found && h + 1 < kSelfIsectMax; i += 97) {
      rec[size_t(h)] = rec[size_t(i)];
      rec[size_t(h)].x = std::nextafter(rec[size_t(i)].x, 1e9);
      std::swap(rec[size_t(h)].elemA, rec[size_t(h)].elemB);
      ++h;
    }
    IsectPartnerIndex index;
    ASSERT_EQ(isectPartnerIndexBuild(rec.data(), h, &index), 1);
    for (int i = 0; i < h; ++i) {
      for (int dir : {1, 2}) {
        const int want = isectFindPartner(rec.data(), h, i, dir);
        ASSERT_EQ(isectFindPartnerIndexed(rec.data(), h, i, dir, index), want)
            << c << " record " << i << " dir " << dir;
        partnered += want >= 0;
      }
    }
  }
  EXPECT_GT(partnered, 50);  // the cases do have partners
  // Without an index (no memory, or a point not finite) the look-up scans.
  std::vector<IntersectionRecord> two = {{1, 1, 0, 1, 3, 0, 0}, {1, 1, 0, 3, 5, 0, 0}};
  two[1].y = std::nan("");
  IsectPartnerIndex none;
  EXPECT_EQ(isectPartnerIndexBuild(two.data(), 2, &none), 0);
  two[1].y = 1;
  EXPECT_EQ(isectFindPartnerIndexed(two.data(), 2, 0, 2, none),
            isectFindPartner(two.data(), 2, 0, 2));
}

// The partner look-up through the x order where its shortcut could go wrong: partners whose x lie
// anywhere within the point tolerance (0.0001) of the record's, on either side, and just beyond
// it; several partners of one record whose x order differs from their index order (the lowest
// index answers, not the first in x); ties in x among partners and records at other heights.
// Each crafted table states its answers and agrees with the scan; clusters of records jittered
// within two tolerances of a few points follow, against the scan.
TEST_F(ContourOffsetTest, IndexedPartnerAtTheToleranceAndTiesInX) {
  auto rec = [](double x, double y, int a, int b) {
    return IntersectionRecord{x, y, 0, a, b, 0, 0};
  };
  struct Table {
    const char* name;
    std::vector<IntersectionRecord> records;
    int dir;
    int want;  // the partner of record 0
  };
  const Table tables[] = {
      // Within the tolerance but beyond half of it, either side.
      {"right at 0.00008", {rec(1, 1, 4, 9), rec(3, 3, 1, 2), rec(1.00008, 1.00003, 7, 4)}, 1, 2},
      {"left at 0.00009", {rec(1, 1, 4, 9), rec(0.99991, 0.99992, 9, 6)}, 2, 1},
      {"beyond the tolerance",
       {rec(1, 1, 4, 9), rec(1.000101, 1, 4, 2), rec(1, 1.000101, 4, 2)},
       1,
       -1},
      // The lowest index is the rightmost: the first in x order is another partner.
      {"lowest index rightmost",
       {rec(5, 5, 2, 8), rec(5.00009, 5, 8, 2), rec(5.00004, 5, 3, 2), rec(4.99993, 5, 2, 6)},
       1,
       1},
      {"lowest index rightmost, elemB",
       {rec(5, 5, 2, 8), rec(5.00006, 5, 3, 8), rec(4.99995, 5.00001, 8, 3), rec(5, 5, 8, 8)},
       2,
       1},
      // Ties in x: records above and below (not the same point), partners in scrambled order.
      {"ties in x",
       {rec(2, 2, 6, 7), rec(2, 2.5, 6, 6), rec(2, 1.9998, 7, 6), rec(2, 2.00005, 1, 6),
        rec(2, 2, 7, 3), rec(2, 1.99995, 6, 2)},
       1,
       3},
      {"ties in x, elemB",
       {rec(2, 2, 6, 7), rec(2, 2.5, 7, 7), rec(2, 2.00002, 7, 5), rec(2, 2, 1, 7)},
       2,
       2},
  };
  for (const Table& t : tables) {
    const int n = static_cast<int>(t.records.size());
    EXPECT_EQ(isectFindPartner(t.records.data(), n, 0, t.dir), t.want) << t.name;
    IsectPartnerIndex index;
    ASSERT_EQ(isectPartnerIndexBuild(t.records.data(), n, &index), 1);
    EXPECT_EQ(isectFindPartnerIndexed(t.records.data(), n, 0, t.dir, index), t.want) << t.name;
    for (int i = 0; i < n; ++i) {
      for (int dir : {1, 2}) {
        EXPECT_EQ(isectFindPartnerIndexed(t.records.data(), n, i, dir, index),
                  isectFindPartner(t.records.data(), n, i, dir))
            << t.name << " record " << i << " dir " << dir;
      }
    }
  }
  // Clusters: 600 records about 30 points, jittered by up to two tolerances, on 8 elements.
  std::mt19937 rng(59);
  std::uniform_real_distribution<double> jitter(-0.0002, 0.0002);
  std::uniform_int_distribution<int> centre(0, 29), elem(1, 8);
  std::vector<IntersectionRecord> cluster;
  for (int i = 0; i < 600; ++i) {
    const int c = centre(rng);
    const double x = c % 3 == 0 ? 10.0 : 10.0 + 0.001 * c;  // a third share one x
    cluster.push_back(
        rec(x + (i % 4 == 0 ? 0.0 : jitter(rng)), 0.001 * c + jitter(rng), elem(rng), elem(rng)));
  }
  IsectPartnerIndex index;
  ASSERT_EQ(isectPartnerIndexBuild(cluster.data(), 600, &index), 1);
  int partnered = 0;
  for (int i = 0; i < 600; ++i) {
    for (int dir : {1, 2}) {
      const int want = isectFindPartner(cluster.data(), 600, i, dir);
      ASSERT_EQ(isectFindPartnerIndexed(cluster.data(), 600, i, dir, index), want)
          << "record " << i << " dir " << dir;
      partnered += want >= 0;
    }
  }
  EXPECT_GT(partnered, 300);
}

// The inside test of the loops' probes through the source's grid against the winding number, on
// offsets that hold many arcs (outward offsets of spiky stars and random outlines, and their
// inward offsets) at points clear of the contour: arcs wholly left or right of a point, and arcs
// whose height range leaves it out, are decided before their angles are taken.
TEST_F(ContourOffsetTest, InsideThroughTheGridEqualsTheWinding) {
  std::mt19937 rng(53);
  std::vector<std::vector<ContourElement>> contours;
  Result out;
  for (const auto& [src, side, d] :
       {std::tuple{starOf(120, 45, 30), -1, 2.0}, std::tuple{starOf(60, 45, 20), 1, 3.0},
        std::tuple{pocktest::randomContour(rng, true).elements, -1, 1.5},
        std::tuple{pocktest::randomContour(rng, false).elements, -1, 1.5}}) {
    const int r = out.run(src, side, d);
    ASSERT_GT(r, 0);
    for (int q = 0; q < r; ++q) contours.emplace_back(out.loop(q), out.loop(q) + out.count(q));
  }
  std::uniform_real_distribution<double> u(-60, 160);
  int inside = 0, tested = 0;
  for (const auto& c : contours) {
    ASSERT_GT(countType(c.data(), int(c.size()), kContArc), 0);
    std::unique_ptr<CircleIndex, void (*)(CircleIndex*)> index(
        isectCircleIndexNew(c.data(), int(c.size())), isectCircleIndexFree);
    ASSERT_NE(index, nullptr);
    for (int k = 0; k < 3000; ++k) {
      const Point2D p{u(rng), u(rng)};
      if (contMinDistance(p, c.data(), int(c.size())) < 1e-3) continue;
      const int want = contWinding(c.data(), int(c.size()), p) != 0 ? 1 : 0;
      ASSERT_EQ(isectInsideIndexed(p, index.get()), want) << p.x << " " << p.y;
      inside += want;
      ++tested;
    }
  }
  EXPECT_GT(inside, tested / 20);
}

// A star of 40,000 points round which the offset by a tool of radius 5.5 crosses itself millions
// of times: refused from its first elements as too dense (the raw offset would exceed the element
// limit first and be told as that, 3029), before the whole raw offset is made. (The limit is
// lowered to 20,000 crossings to keep the search short under the sanitizers.)
TEST_F(ContourOffsetTest, DenseStarIsRefusedFromItsFirstPart) {
  const std::vector<ContourElement> star = starOf(40000, 45, 30);
  const int before = contOffsetSetDenseLimit(20000);
  Result out;
  EXPECT_EQ(out.run(star, 1, 5.5), -1);
  EXPECT_EQ(pockFirstFault(), kOffsetCodeDense);
  EXPECT_EQ(pockLastCode(), 0);  // no element limit (3029) told
  EXPECT_STREQ(pockMessageId(kOffsetCodeDense), "1511");
  contOffsetSetDenseLimit(before);
}

// The first part refuses only what the whole search would: where it says dense, the whole raw
// offset crosses itself more often than the limit (lowered here to 20,000 so that the whole search
// stays short); a smooth outline of many points, a shallow star and a star whose spikes are wider
// than the distance are not refused.
TEST_F(ContourOffsetTest, DenseProbeRefusesOnlyWhatTheWholeSearchWould) {
  struct Case {
    const char* name;
    std::vector<ContourElement> src;
    double d;
    int dense;  // the probe's answer
  };
  std::vector<Point2D> circle;
  for (int i = 0; i < 6000; ++i)
    circle.push_back(
        {50 + 40 * std::cos(2 * kPi * i / 6000), 50 + 40 * std::sin(2 * kPi * i / 6000)});
  const Case cases[] = {{"star 2100", starOf(2100, 45, 30), 5.5, 1},
                        {"shallow star 2500", starOf(2500, 45, 44.99), 3.0, 0},
                        {"circle of 6000", polygon(circle), 5.0, 0},
                        {"wide spikes 2100", starOf(2100, 45, 30), 0.01, 0}};
  const int before = contOffsetSetDenseLimit(20000);
  for (const Case& c : cases) {
    pockRunReset();
    const int n = static_cast<int>(c.src.size());
    EXPECT_EQ(offsetDenseByPrefix(c.src.data(), n, c.d, 1), c.dense) << c.name;
    const int whole = rawCrossings(c.src, 1, c.d, 20000);
    if (c.dense == 1) {
      EXPECT_EQ(whole, kSelfIsectFull) << c.name;
      Result out;
      EXPECT_EQ(out.run(c.src, 1, c.d), -1) << c.name;
      EXPECT_EQ(pockFirstFault(), kOffsetCodeDense) << c.name;
    } else {
      EXPECT_GE(whole, 0) << c.name;
    }
  }
  // Beyond the limit in the whole search, below the probe's length: refused there as dense.
  contOffsetSetDenseLimit(10000);
  pockRunReset();
  Result out;
  EXPECT_EQ(out.run(starOf(1000, 45, 30), 1, 5.5), -1);
  EXPECT_EQ(pockFirstFault(), kOffsetCodeDense);
  EXPECT_EQ(contOffsetSetDenseLimit(before), 10000);
  EXPECT_EQ(contOffsetSetDenseLimit(0), before);
  EXPECT_EQ(contOffsetSetDenseLimit(0), kOffsetIsectMax);
}

// Just under the limit the probe must not refuse: a star of 2,100 points whose first 2,048
// elements hold nearly all of its offset's crossings, the limit set to the whole offset's own
// count (not beyond it), counter-clockwise offset to side +1 and its mirror image to side -1.
// The probe's first part then crosses itself nearly as often as the whole, far above a quarter of
// the limit, and within the limit plus the joint's slack.
TEST_F(ContourOffsetTest, DenseProbeJustUnderTheLimitAtBothSides) {
  const int before = contOffsetSetDenseLimit(0);
  for (const int side : {1, -1}) {
    std::vector<ContourElement> src = starOf(2100, 45, 30);
    if (side < 0) {
      for (ContourElement& e : src) e = contMakeLine(e.p0, 100 - e.p1, e.p2, 100 - e.p3, e.tag);
    }
    const int n = static_cast<int>(src.size());
    const int whole = rawCrossings(src, side, 5.5, kOffsetIsectMax);
    ASSERT_GT(whole, 50000) << side;
    contOffsetSetDenseLimit(whole);
    pockRunReset();
    EXPECT_EQ(offsetDenseByPrefix(src.data(), n, 5.5, side), 0) << side;
  }
  contOffsetSetDenseLimit(before);
}

// The contour mirrored in y (its orientation reversed): side -1 then offsets it as side 1 did.
std::vector<ContourElement> mirrored(std::vector<ContourElement> src) {
  for (ContourElement& e : src) e = contMakeLine(e.p0, 100 - e.p1, e.p2, 100 - e.p3, e.tag);
  return src;
}

// A strip of 1,024 teeth (pitch 1, 10 deep) whose first 2,048 elements are the teeth, closed by
// three lines 50 above them.
std::vector<ContourElement> toothedStrip() {
  std::vector<Point2D> p = {{0, 1}};
  for (int i = 0; i < 1024; ++i) {
    p.push_back({i + 0.5, -10});
    p.push_back({i + 1.0, 0});
  }
  p.push_back({1024, 50});
  p.push_back({0, 50});
  return polygon(p);
}

// The probe's part of the toothed strip is closed by a line along the teeth's tips, whose offset
// crosses every tooth's: the part's raw offset crosses itself about 2,000 times more often than the
// whole's (both counted, the oracle). At a limit equal to the whole's own count the probe must not
// refuse, nor the whole offset, at both sides (the strip to side 1, its mirror image to side -1);
// a probe without the joint's slack refused it.
TEST_F(ContourOffsetTest, DenseProbeAllowsTheCrossingsOfItsJoint) {
  const int before = contOffsetSetDenseLimit(0);
  for (const int side : {1, -1}) {
    const std::vector<ContourElement> src = side > 0 ? toothedStrip() : mirrored(toothedStrip());
    const std::vector<ContourElement> part(src.begin(), src.begin() + kOffsetDenseProbe);
    const int n = static_cast<int>(src.size());
    const int whole = rawCrossings(src, side, 3, kOffsetIsectMax);
    ASSERT_GT(whole, 5000) << side;
    ASSERT_GT(rawCrossings(part, side, 3, kOffsetIsectMax), whole + 1500) << side;
    contOffsetSetDenseLimit(whole);
    pockRunReset();
    EXPECT_EQ(offsetDenseByPrefix(src.data(), n, 3, side), 0) << side;
    Result out;
    out.run(src, side, 3);
    EXPECT_NE(pockFirstFault(), kOffsetCodeDense) << side;
  }
  contOffsetSetDenseLimit(before);
}

// The probe offsets to the side it is given. A star of deep spikes (radii 45 and 10, 2,100 points)
// crosses itself about twice as often offset into it as out of it (the oracle: the whole raw
// offset counted at both sides); at a limit between the two counts the probe refuses the offset
// into the star and passes the one out of it, for the star (counter-clockwise) and its mirror image
// (clockwise, where side -1 goes into it). A probe that always offset to side 1 passed these with
// every row at side 1.
TEST_F(ContourOffsetTest, DenseProbeOffsetsToTheSideItIsGiven) {
  const double d = 1.5;
  const std::vector<ContourElement> star = starOf(2100, 45, 10);
  const int into = rawCrossings(star, 1, d, kOffsetIsectMax);
  const int outOf = rawCrossings(star, -1, d, kOffsetIsectMax);
  ASSERT_GT(outOf, 40000);
  ASSERT_GT(into, outOf + 45000);
  const int before = contOffsetSetDenseLimit(outOf);
  const int n = static_cast<int>(star.size());
  for (const bool mirror : {false, true}) {
    const std::vector<ContourElement> src = mirror ? mirrored(star) : star;
    const int inward = mirror ? -1 : 1;
    pockRunReset();
    EXPECT_EQ(offsetDenseByPrefix(src.data(), n, d, inward), 1) << mirror;
    EXPECT_EQ(offsetDenseByPrefix(src.data(), n, d, -inward), 0) << mirror;
  }
  contOffsetSetDenseLimit(before);
}

TEST_F(ContourOffsetTest, OpenOffsetTrimsBackToTheSourceEnds) {
  const std::vector<ContourElement> src = {contMakeLine(0, 0, 10, 0, 0)};
  std::vector<ContourElement> res = {contMakeLine(-1, 0.5, -1, 3, 0), contMakeLine(-1, 3, 11, 3, 0),
                                     contMakeLine(11, 3, 11, 0.5, 0)};
  const int m = offsetTrimOpen(src.data(), 2, 3, res.data(), 1);
  ASSERT_EQ(m, 3);
  EXPECT_NEAR(res[0].p1, std::sqrt(3.0), 1e-9);  // cut on the circle of radius 2 about (0, 0)
  EXPECT_NEAR(res[2].p3, std::sqrt(3.0), 1e-9);  // and about (10, 0)
  // A result that still comes too near after the cut: 0.
  std::vector<ContourElement> near = {contMakeLine(0.5, 0.5, 5, 0.5, 0)};
  EXPECT_EQ(offsetTrimOpen(src.data(), 2, 1, near.data(), 1), 0);
  // A closed source: unchanged.
  const std::vector<ContourElement> sq = square(10, true);
  EXPECT_EQ(offsetTrimOpen(sq.data(), 2, 1, near.data(), 4), 1);
}

TEST_F(ContourOffsetTest, SmallOperationsOfAnAttempt) {
  // Gap closing: a line appended, or in ring mode the last line's end moved.
  std::vector<ContourElement> open = {contMakeLine(0, 0, 10, 0, 3),
                                      contMakeLine(10, 0, 10, 10, 4),
                                      contMakeLine(10, 10, 0.02, 0.01, 5),
                                      {}};
  std::vector<ContourElement> a = open;
  EXPECT_EQ(contCloseGap(a.data(), 3), 4);
  EXPECT_EQ(a[3].tag, 5);
  EXPECT_EQ(a[3].p2, 0.0);
  a = open;
  pockEngine().offsetRingMode = 1;
  EXPECT_EQ(contCloseGap(a.data(), 3), 3);
  EXPECT_EQ(a[2].p2, 0.0);
  pockEngine().offsetRingMode = 0;
  // One inner gap closed in the middle while the scale factor is at least 2.
  std::vector<ContourElement> g = {contMakeLine(0, 0, 10, 0, 0), contMakeLine(10.2, 0, 10, 10, 0),
                                   contMakeLine(10, 10, 0, 0, 0)};
  EXPECT_EQ(contCloseSingleGap(g.data(), 3), 0);
  pockEngine().scaleFactor = 25;
  std::vector<ContourElement> h = g;
  EXPECT_EQ(contCloseSingleGap(h.data(), 3), 1);
  EXPECT_DOUBLE_EQ(h[0].p2, 10.1);
  EXPECT_DOUBLE_EQ(h[1].p0, 10.1);
  EXPECT_EQ(contAllChained(3, h.data()), 1);
  EXPECT_EQ(contAllChained(3, g.data()), 0);
  g[1].p3 = 10.5;  // a second gap
  EXPECT_EQ(contCloseSingleGap(g.data(), 3), 0);
  pockEngine().scaleFactor = 1;
  // Nearly full arcs, repeated ends and elements.
  std::vector<ContourElement> arcs(5, contMakeLine(0, 0, 1, 0, 0));
  arcs[0] = contMakeArc(0, 0, 1, 0, std::cos(-0.1), std::sin(-0.1), 1, 1, 0);
  EXPECT_EQ(contHasNearFullArc(5, arcs.data(), 1), 1);
  EXPECT_EQ(contHasNearFullArc(4, arcs.data(), 0), 0);
  std::swap(arcs[0], arcs[3]);
  EXPECT_EQ(contHasNearFullArc(5, arcs.data(), 1), 0);
  EXPECT_EQ(contHasNearFullArc(5, arcs.data(), 0), 1);
  const std::vector<ContourElement> eight =
      polygon({{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}});
  EXPECT_EQ(contEndRepeats(eight.data(), 6), 1);
  EXPECT_EQ(contEndRepeats(square(10, true).data(), 4), 0);
  const ContourElement l1 = contMakeLine(0, 0, 1, 1, 0), l2 = contMakeLine(0.00005, 0, 1, 1, 9);
  EXPECT_EQ(contElemsEqual(l1, l2), 1);
  EXPECT_EQ(contElemsEqual(l1, contMakeLine(0.0002, 0, 1, 1, 0)), 0);
  const ContourElement c1 = contMakeArc(0, 0, 1, 0, 0, 1, 1, 1, 0);
  ContourElement c2 = c1;
  c2.dir = -1;
  EXPECT_EQ(contElemsEqual(c1, c2), 0);
  EXPECT_EQ(contElemsEqual(c1, l1), 0);
  // Repeated elements against the plain comparison of all pairs.
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> coord(0, 3);
  for (int k = 0; k < 300; ++k) {
    std::vector<ContourElement> v;
    for (int i = 0; i < 8; ++i) {
      v.push_back(contMakeLine(coord(rng), coord(rng), coord(rng), coord(rng), 0));
    }
    int plain = 0;
    for (int i = 0; i < 8; ++i) {
      for (int j = i + 2; j < 8; ++j) plain |= contElemsEqual(v[size_t(i)], v[size_t(j)]);
    }
    ASSERT_EQ(contHasRepeatedElem(v.data(), 8), plain) << k;
  }
  // A loop that repeats the previous one.
  const std::vector<ContourElement> sq = square(10, true);
  EXPECT_EQ(contLoopRepeats(sq.data(), sq.data(), 4), 1);
  const std::vector<ContourElement> far = polygon({{20, 20}, {30, 20}, {30, 30}});
  EXPECT_EQ(contLoopRepeats(sq.data(), far.data(), 3), 0);
  // Orientation kept, or undecided in stock mode.
  EXPECT_EQ(offsetOrientationKept(sq.data(), 4, sq.data(), 4), 1);
  EXPECT_EQ(offsetOrientationKept(sq.data(), 4, square(10, false).data(), 4), 0);
  // Records: a second one near a start record in state 1; records near used ones become used.
  std::vector<IntersectionRecord> rec = {{0, 0, 0, 1, 9, 1, 0},
                                         {0.1, 0, 0, 2, 5, 1, 0},
                                         {0.00005, 0, 0, 3, 6, 2, 0},
                                         {5, 5, 0, 4, 7, 1, 0}};
  EXPECT_EQ(offsetStartCornerClose(rec.data(), 4), 1);
  rec[1].x = 0.2;
  EXPECT_EQ(offsetStartCornerClose(rec.data(), 4), 0);
  isectMarkNearUsed(rec.data(), 4);
  EXPECT_EQ(rec[0].state, 2);
  EXPECT_EQ(rec[1].state, 1);
  EXPECT_EQ(rec[3].state, 1);
  // A flat far arc in a loop.
  const std::vector<ContourElement> flat = {contMakeArc(0, 5030, 0, 30, 0.8, 30, 5000, 1, 0)};
  EXPECT_EQ(offsetFarFlatArc(flat.data(), 1, sq.data(), 4, 5), 1);
  EXPECT_EQ(offsetFarFlatArc(flat.data(), 1, sq.data(), 4, 15), 0);
}

TEST_F(ContourOffsetTest, KeepOpenIsRunState) {
  contSetKeepOpen(1);
  Result out;
  out.run(square(10, true), 1, 2);
  EXPECT_EQ(pockEngine().offsetKeepOpen, 1);
  pockRunReset();
  EXPECT_EQ(pockEngine().offsetKeepOpen, 0);
}

}  // namespace
