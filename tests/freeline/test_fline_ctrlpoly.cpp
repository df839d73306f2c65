// Control polygon of the spline fit: completion of a straight curve, middle points of long legs,
// the chord-averaged knots recomputed here, corners at crossings of the reference curve, end-leg
// alignment, corner sharpening and leg splitting against a brute-force count of the long legs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "freeline/fline_corridor.h"
#include "freeline/fline_ctrlpoly.h"

namespace {

struct CorridorOwner {
  FreeLineCorridor* c = nullptr;
  explicit CorridorOwner(const std::vector<double>& x, const std::vector<double>& lo,
                         const std::vector<double>& up, const std::vector<double>& out) {
    c = flineCorridorNew(static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
      c->Para[i] = x[i];
      c->Plower[i] = lo[i];
      c->Pupper[i] = up[i];
      c->Pout[i] = out[i];
    }
  }
  ~CorridorOwner() { flineCorridorFree(c); }
};

// Knots of the chord-averaged cubic rule, computed from the points alone.
std::vector<double> chordKnots(const std::vector<Point3D>& p) {
  const int q = static_cast<int>(p.size());
  std::vector<double> L(q, 0.0);
  for (int j = 1; j < q; ++j) L[j] = std::hypot(p[j].x - p[j - 1].x, p[j].y - p[j - 1].y);
  std::vector<double> t(4, 0.0);
  for (int k = 4; k <= q; ++k) t.push_back(t.back() + L[k - 3] + L[k - 2] + L[k - 1]);
  for (int r = 0; r < 3; ++r) t.push_back(t.back());
  return t;
}

void expectChordKnots(const FlineSplinePolygon& poly) {
  const std::vector<double> want = chordKnots(poly.points);
  ASSERT_EQ(poly.knots.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(poly.knots[i], want[i], 1e-9) << i;
}

// A polygon over a straight fitted line in a wide corridor, samples 0.5 apart.
TEST(FlineCtrlPolygon, StraightCurveIsCompletedAtTheQuarterSamples) {
  const int n = 21;
  std::vector<double> x(n), lo(n, -50.0), up(n, 50.0), y(n), ref(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 0.5 * i;
    y[i] = 1.0 + 0.2 * x[i];
    ref[i] = y[i] + 3.0;  // never crossed
  }
  CorridorOwner co(x, lo, up, y);
  FlineSplinePolygon poly;
  ASSERT_EQ(flineCtrlPolygon(0.15, 0.1, nullptr, nullptr, 0, nullptr, nullptr, 0, co.c, ref.data(),
                             y.data(), lo.data(), up.data(), 0, n - 1, &poly),
            1);
  ASSERT_EQ(poly.points.size(), 4u);
  // Range 0 .. 10: the samples just below 2.5 and 7.5.
  const double want[4] = {0.0, 2.0, 7.0, 10.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(poly.points[k].x, want[k]);
    EXPECT_DOUBLE_EQ(poly.points[k].y, 1.0 + 0.2 * want[k]);
  }
  EXPECT_TRUE(poly.corners.empty());
  expectChordKnots(poly);
  EXPECT_EQ(co.c->Count, n);  // nothing inserted
}

// A sharp bend with long straight legs between sparse samples: the long legs get middle points,
// at the exact middle with a new corridor sample where no sample lies near it.
TEST(FlineCtrlPolygon, LongLegGetsMiddlePointAndSample) {
  // The curve rises on 0..20, falls on 20..40 and rises again on 40..60, with samples only near
  // the bends.
  std::vector<double> x{0, 1, 20, 21, 22, 40, 41, 42, 60};
  auto tent = [](double v) { return v <= 20 ? v : (v <= 40 ? 40 - v : v - 40); };
  std::vector<double> y(x.size()), lo(x.size()), up(x.size()), ref(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    y[i] = tent(x[i]);
    lo[i] = y[i] - 30;
    up[i] = y[i] + 30;
    ref[i] = y[i] - 5;
  }
  CorridorOwner co(x, lo, up, y);
  FlineSplinePolygon poly;
  ASSERT_EQ(flineCtrlPolygon(0.15, 0.1, nullptr, nullptr, 0, nullptr, nullptr, 0, co.c, ref.data(),
                             y.data(), lo.data(), up.data(), 0, 8, &poly),
            1);
  // The legs 0..20 and 20..40 have no sample within 2 after their middles: control points and
  // corridor samples at exactly 10 and 30. The last leg 40..60 is never split.
  std::vector<double> px;
  for (const Point3D& p : poly.points) px.push_back(p.x);
  EXPECT_EQ(px, (std::vector<double>{0, 10, 20, 30, 40, 60}));
  for (const Point3D& p : poly.points) EXPECT_NEAR(p.y, tent(p.x), 1e-12);
  ASSERT_EQ(co.c->Count, 11);
  for (int k : {2, 6}) {
    EXPECT_DOUBLE_EQ(co.c->Para[k], k == 2 ? 10.0 : 30.0);
    EXPECT_DOUBLE_EQ(co.c->Pout[k], 10.0);  // on the legs at 10 and 30
    EXPECT_EQ(co.c->InsertedFlags[k], 1);
  }
  EXPECT_DOUBLE_EQ(co.c->Eps, kFlineCorridorEps);
  expectChordKnots(poly);
}

// A fitted curve that crosses the reference curve gets a corner pair round the crossing; a
// sample lying exactly on the reference curve at both ends of a step is no crossing.
TEST(FlineCtrlPolygon, CrossingsOfTheReferenceMakeCorners) {
  const int n = 41;
  std::vector<double> x(n), lo(n, -20.0), up(n, 20.0), y(n), ref(n), touch(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 0.5 * i;
    y[i] = std::sin(x[i] * 0.4) * 5.0;
    ref[i] = 0.0;     // crossed where the sine changes sign
    touch[i] = y[i];  // the curve itself: never crossed
  }
  CorridorOwner co(x, lo, up, y);
  FlineSplinePolygon poly;
  ASSERT_EQ(flineCtrlPolygon(0.15, 0.1, nullptr, nullptr, 0, nullptr, nullptr, 0, co.c, ref.data(),
                             y.data(), lo.data(), up.data(), 0, n - 1, &poly),
            1);
  ASSERT_EQ(poly.corners.size() % 2, 0u);
  // Sign changes of sin(0.4 x) on 0 < x < 20: near pi/0.4 and 2 pi/0.4.
  ASSERT_EQ(poly.corners.size(), 4u);
  EXPECT_LT(poly.corners[0], M_PI / 0.4);
  EXPECT_GT(poly.corners[1], M_PI / 0.4);
  EXPECT_LT(poly.corners[2], 2 * M_PI / 0.4);
  EXPECT_GT(poly.corners[3], 2 * M_PI / 0.4);
  for (double c : poly.corners) {
    EXPECT_TRUE(std::any_of(poly.points.begin(), poly.points.end(),
                            [c](const Point3D& p) { return p.x == c; }));
  }
  for (std::size_t k = 1; k < poly.points.size(); ++k) {
    EXPECT_LT(poly.points[k - 1].x, poly.points[k].x);
  }
  expectChordKnots(poly);

  FlineSplinePolygon none;
  ASSERT_EQ(flineCtrlPolygon(0.15, 0.1, nullptr, nullptr, 0, nullptr, nullptr, 0, co.c,
                             touch.data(), y.data(), lo.data(), up.data(), 0, n - 1, &none),
            1);
  EXPECT_TRUE(none.corners.empty());
}

// Start and end pieces lead into and out of the polygon; aligning the end legs puts point 1 at
// the middle of points 0 and 2 with a corridor sample under it, at both ends.
TEST(FlineCtrlPolygon, EndPiecesAndAlignedEndLegs) {
  const int n = 31;
  std::vector<double> x(n), lo(n), up(n), y(n), ref(n);
  for (int i = 0; i < n; ++i) {
    x[i] = i;
    y[i] = 5.0 * std::sin(0.2 * i);
    lo[i] = y[i] - 4.0;
    up[i] = y[i] + 4.0;
    ref[i] = y[i] + 1.0;
  }
  CorridorOwner co(x, lo, up, y);
  // The start piece runs from sample 0 to sample 2, the end piece from 28 to 30.
  const double spx[2] = {0.0, 2.0}, spy[2] = {y[0], y[2]};
  const double epx[2] = {28.0, 30.0}, epy[2] = {y[28], y[30]};
  FlineSplinePolygon poly;
  ASSERT_EQ(flineCtrlPolygon(0.15, 0.4, spx, spy, 2, epx, epy, 2, co.c, ref.data() + 2,
                             y.data() + 2, lo.data() + 2, up.data() + 2, 2, 28, &poly),
            1);
  ASSERT_GE(poly.points.size(), 5u);
  EXPECT_EQ(poly.points.front().x, 0.0);
  EXPECT_EQ(poly.points.back().x, 30.0);

  int clip[2] = {2, 28};
  int last = n - 1;
  int inserted = 0;
  const double dir[2] = {1.0, 0.0};
  ASSERT_EQ(flineAlignEndLegs(co.c, dir, 1, dir, 1, clip, &last, &poly, &inserted), 1);
  EXPECT_EQ(inserted, 1);
  const auto& P = poly.points;
  const std::size_t m = P.size();
  EXPECT_DOUBLE_EQ(P[1].x, 0.5 * (P[0].x + P[2].x));
  EXPECT_DOUBLE_EQ(P[1].y, 0.5 * (P[0].y + P[2].y));
  EXPECT_DOUBLE_EQ(P[m - 2].x, 0.5 * (P[m - 1].x + P[m - 3].x));
  EXPECT_EQ(last, co.c->Count - 1);
  // Corridor samples under both new points (the one at 1 was there already, so the start index
  // keeps its sample), and the clip indices still at their samples.
  EXPECT_EQ(co.c->Count, n + 1);
  for (double px : {P[1].x, P[m - 2].x}) {
    EXPECT_TRUE(std::any_of(co.c->Para, co.c->Para + co.c->Count, [px](double v) {
      return std::fabs(v - px) < 1e-9;
    })) << px;
  }
  EXPECT_DOUBLE_EQ(co.c->Para[clip[0]], 2.0);
  EXPECT_DOUBLE_EQ(co.c->Para[clip[1]], 28.0);
  for (int i = 1; i < co.c->Count; ++i) EXPECT_LT(co.c->Para[i - 1], co.c->Para[i]);
  expectChordKnots(poly);
}

// When the second leg meets the start leg's line between the start and point 2, point 2 moves
// onto that meeting point (with a corridor sample), and point 1 to the middle: the first three
// points then lie on the start line.
TEST(FlineCtrlPolygon, AlignedStartLegFollowsTheStartLine) {
  CorridorOwner co({0, 2, 3, 4, 6}, {-5, -5, -5, -5, -5}, {5, 5, 5, 5, 5}, {0, 1, 1.2, 0.9, 0});
  FlineSplinePolygon poly;
  poly.points = {{0, 0, 0}, {2, 1, 0}, {3, 1.2, 0}, {4, 0.9, 0}, {6, 0, 0}};
  poly.corners = {3.0, 4.0};
  int clip[2] = {1, 4};
  int last = 4;
  int inserted = 0;
  const double dir[2] = {2.0, 1.0};
  ASSERT_EQ(flineAlignEndLegs(co.c, dir, 1, nullptr, 0, clip, &last, &poly, &inserted), 1);
  const auto& P = poly.points;
  ASSERT_EQ(P.size(), 5u);
  EXPECT_NEAR(P[2].x, 2.625, 1e-12);  // where y = 2.1 - 0.3 x meets y = x / 2
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[k].y, 0.5 * P[k].x, 1e-12) << k;
  EXPECT_DOUBLE_EQ(P[1].x, 0.5 * P[2].x);
  EXPECT_EQ(poly.corners, (std::vector<double>{P[2].x, 4.0}));  // the corner followed point 2
  EXPECT_EQ(inserted, 1);
  ASSERT_EQ(co.c->Count, 7);
  EXPECT_NEAR(co.c->Para[clip[0]], P[2].x, 1e-12);
  EXPECT_EQ(clip[1], 6);
  EXPECT_EQ(last, 6);
  expectChordKnots(poly);
}

// Corner sharpening finds each corner's indices and adds a point past the middle of the leg on
// the flatter side of a sharp turn, at a sample parameter.
TEST(FlineCtrlPolygon, SharpenCornersAddsPointAtSample) {
  std::vector<double> para;
  for (int i = 0; i <= 40; ++i) para.push_back(0.5 * i);
  FlineSplinePolygon poly;
  // A steep turn before the corner (5, 5)-(6, 5.5), a straight continuation after it.
  poly.points = {{0, 0, 0}, {4, 2, 0}, {5, 5, 0}, {6, 5.5, 0}, {12, 8.5, 0}, {20, 12.5, 0}};
  poly.corners = {6.0, 5.0};  // unsorted on purpose
  std::vector<int> pidx, sidx;
  ASSERT_EQ(
      flineSharpenCorners(para.data(), static_cast<int>(para.size()), 0.15, &poly, &pidx, &sidx),
      1);
  EXPECT_EQ(poly.corners, (std::vector<double>{5.0, 6.0}));
  ASSERT_EQ(pidx.size(), 2u);
  EXPECT_EQ(poly.points[pidx[0]].x, 5.0);
  EXPECT_EQ(poly.points[pidx[1]].x, 6.0);
  EXPECT_EQ(para[sidx[0]], 5.0);
  EXPECT_EQ(para[sidx[1]], 6.0);
  // The turn before the corner is the larger: a point at the first sample past 9 on the leg
  // after, on that leg's line.
  ASSERT_EQ(poly.points.size(), 7u);
  EXPECT_DOUBLE_EQ(poly.points[4].x, 9.0);
  EXPECT_DOUBLE_EQ(poly.points[4].y, 7.0);
  expectChordKnots(poly);
}

// Leg splitting against a brute-force list of the legs that qualify, on random polygons.
TEST(FlineCtrlPolygon, SplitLongLegsMatchesBruteForce) {
  std::mt19937 rng(68);
  std::uniform_real_distribution<double> step(0.1, 6.0), val(-4.0, 4.0);
  for (int trial = 0; trial < 40; ++trial) {
    FlineSplinePolygon poly;
    const int n = 4 + static_cast<int>(rng() % 12);
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
      poly.points.push_back({x, val(rng), 0.0});
      x += step(rng);
    }
    const int first = static_cast<int>(rng() % n);
    const int last = first + static_cast<int>(rng() % (n - first));
    const double factor = trial % 3 == 0 ? 0.5625 : (trial % 3 == 1 ? 0.75 : 1.0);
    const std::vector<Point3D> before = poly.points;
    double sum = 0.0;
    for (int i = std::max(first, 1); i <= last; ++i) {
      sum += std::hypot(before[i].x - before[i - 1].x, before[i].y - before[i - 1].y);
    }
    const double ref = sum / (n - 1);
    std::vector<Point3D> want{before[0]};
    for (int i = 1; i < n; ++i) {
      const double len = std::hypot(before[i].x - before[i - 1].x, before[i].y - before[i - 1].y);
      if (i >= first && i <= last && len >= factor * ref && len > 1.0) {
        want.push_back(
            {0.5 * (before[i - 1].x + before[i].x), 0.5 * (before[i - 1].y + before[i].y), 0.0});
      }
      want.push_back(before[i]);
    }
    std::vector<int> corners{0, n / 2, n - 1};
    ASSERT_EQ(flineSplitLongLegs(&poly, first, last, factor, 1.0, &corners), 1);
    ASSERT_EQ(poly.points.size(), want.size()) << trial;
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_DOUBLE_EQ(poly.points[k].x, want[k].x);
      EXPECT_DOUBLE_EQ(poly.points[k].y, want[k].y);
    }
    // The corner indices still name the same points.
    EXPECT_EQ(poly.points[corners[0]].x, before[0].x);
    EXPECT_EQ(poly.points[corners[1]].x, before[n / 2].x);
    EXPECT_EQ(poly.points[corners[2]].x, before[n - 1].x);
    expectChordKnots(poly);
  }
}

}  // namespace
