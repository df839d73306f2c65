// B-spline curves against a de Boor evaluation of the test's own, the basis's partition of unity,
// the default knots, clamped ends and the tessellation's chord tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "framework/memory.h"
#include "freeline/fline_bspline.h"

namespace {

// A random clamped knot vector of n + k values on [0, span] with some repeated interior knots.
std::vector<double> clampedKnots(std::mt19937& rng, int n, int k) {
  // The first k knots are 0 and the last k are 10. The n-k interior knots lie in [1, 10), so n = k
  // gives none.
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::vector<double> U(n + k, 0.0);
  std::vector<double> inner;
  for (int i = 0; i < n - k; ++i) inner.push_back(1.0 + 9.0 * uni(rng));
  std::sort(inner.begin(), inner.end());
  // inner[1] is at least inner[0] after sorting, so copying inner[0] over it keeps the order.
  if (inner.size() >= 2 && uni(rng) < 0.3) inner[1] = inner[0];  // a double knot
  for (int i = 0; i < n - k; ++i) U[k + i] = inner[i];
  for (int i = n; i < n + k; ++i) U[i] = 10.0;
  return U;
}

// de Boor's algorithm over the homogeneous control points (w x, w y, w z, w).
Point3D deBoor(const std::vector<double>& U, const std::vector<Point3D>& P,
               const std::vector<double>& w, int k, double u) {
  const int n = static_cast<int>(P.size());
  int s = k - 1;
  while (s < n - 1 && u >= U[s + 1]) ++s;
  std::vector<std::array<double, 4>> d(k);
  // Loads the k control points s-k+1 .. s that act on that span, each scaled by its weight and
  // carrying the weight as fourth entry.
  for (int j = 0; j < k; ++j) {
    const int i = s - k + 1 + j;
    d[j] = {w[i] * P[i].x, w[i] * P[i].y, w[i] * P[i].z, w[i]};
  }
  for (int r = 1; r < k; ++r) {
    // j runs downward so d[j-1] still holds the previous level when d[j] is blended. For a
    // non-empty span, U[i] <= U[s] and U[i+k-r] >= U[s+1], so the denominator is never zero.
    for (int j = k - 1; j >= r; --j) {
      const int i = s - k + 1 + j;
      const double a = (u - U[i]) / (U[i + k - r] - U[i]);
      for (int c = 0; c < 4; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
    }
  }
  const auto& h = d[k - 1];
  // Dividing by the homogeneous weight projects back to 3D; the test's weights are all positive.
  return Point3D{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

TEST(BsplBasis, NonNegativeAndSumToOneOnRandomClampedKnots) {
  std::mt19937 rng(7124);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    // k runs 2 .. 6 and n runs k .. k+7, so the knot vectors range from no interior knots to
    // several.
    const int k = 2 + trial % 5;
    const int n = k + static_cast<int>(uni(rng) * 8);
    const std::vector<double> U = clampedKnots(rng, n, k);
    for (int t = 0; t < 20; ++t) {
      const double u = 10.0 * uni(rng);
      const int s = bsplFindSpan(U.data(), n, k, u);
      ASSERT_GE(s, k - 1);
      ASSERT_LE(s, n - 1);
      // A span of zero length, as at a double knot, has no interval to test u against and is
      // skipped.
      if (U[s + 1] - U[s] <= 0.0) continue;
      EXPECT_LE(U[s], u);
      EXPECT_LT(u, U[s + 1]);
      std::vector<double> N(k);
      ASSERT_EQ(bsplBasisFuns(U.data(), n, k, s, u, N.data()), 0);
      double sum = 0.0;
      for (double v : N) {
        // -1e-15 allows rounding in basis values that are 0 in exact arithmetic.
        EXPECT_GE(v, -1e-15);
        sum += v;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

TEST(BsplEvaluate, EqualsDeBoorPlainAndRational) {
  std::mt19937 rng(1240);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 100; ++trial) {
    const int k = 2 + trial % 4;
    const int n = k + static_cast<int>(uni(rng) * 7);
    std::vector<double> U = clampedKnots(rng, n, k);
    std::vector<Point3D> P(n);
    std::vector<double> w(n, 1.0);
    for (auto& p : P) p = Point3D{100 * uni(rng), 100 * uni(rng) - 50, uni(rng)};
    const bool rational = trial % 2 == 1;
    if (rational) {
      for (double& v : w) v = 0.2 + 3.0 * uni(rng);
    }
    // A plain curve gets null weights, while deBoor gets the all-1 vector w, which leaves the
    // points unscaled.
    BSplineCurve c{k, n, rational ? 1 : 0, U.data(), P.data(), rational ? w.data() : nullptr};
    for (int t = 0; t < 30; ++t) {
      // u stays strictly inside (0, 10), away from the clamped ends.
      const double u = 0.001 + 9.998 * uni(rng);
      Point3D got{};
      ASSERT_EQ(bsplEvaluate(&c, u, &got), 0);
      const Point3D want = deBoor(U, P, w, k, u);
      EXPECT_NEAR(got.x, want.x, 1e-9) << trial;
      EXPECT_NEAR(got.y, want.y, 1e-9) << trial;
      EXPECT_NEAR(got.z, want.z, 1e-9) << trial;
    }
    // Clamped ends: the first and last control point, evaluated 1e-8 inside the range.
    Point3D a{}, b{};
    // U[0] - 5 lies below the range and U[n] at its top, so both ends must still give the curve's
    // first and last points.
    bsplEvaluate(&c, U[0] - 5.0, &a);
    bsplEvaluate(&c, U[n], &b);
    const Point3D a0 = deBoor(U, P, w, k, U[0] + 1e-8);
    const Point3D b0 = deBoor(U, P, w, k, U[n] - 1e-8);
    EXPECT_NEAR(a.x, a0.x, 1e-9);
    EXPECT_NEAR(b.y, b0.y, 1e-9);
    EXPECT_NEAR(a.x, P[0].x, 1e-3);
    EXPECT_NEAR(a.y, P[0].y, 1e-3);
    EXPECT_NEAR(b.x, P[n - 1].x, 1e-3);
    EXPECT_NEAR(b.y, P[n - 1].y, 1e-3);
  }
}

TEST(BsplKnots, DefaultCubicOfSixPointsAndSpanAtTheEnd) {
  double* U = nullptr;
  ASSERT_EQ(bsplDefaultKnots(4, 10, &U), 0);
  // Order 4 with 10 knots gives 6 control points. In both cases shown, the knot vector ends at the
  // control point count.
  const double want[] = {0, 0, 0, 0, 3, 4, 6, 6, 6, 6};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(U[i], want[i]) << i;
  // U[6] is the top of the range and gives the last span, n-1 = 5. A u below the range gives the
  // first span, k-1 = 3, and 3.5 lies in [U[4], U[5]) = [3, 4), so the span is 4.
  EXPECT_EQ(bsplFindSpan(U, 6, 4, U[6]), 5);
  EXPECT_EQ(bsplFindSpan(U, 6, 4, -1.0), 3);
  EXPECT_EQ(bsplFindSpan(U, 6, 4, 3.5), 4);
  memFree(U);
  // No interior knots when n = k.
  ASSERT_EQ(bsplDefaultKnots(4, 8, &U), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(U[i], i < 4 ? 0.0 : 4.0);
  memFree(U);
}

TEST(BsplRefusals, OrderToleranceAndPolygon) {
  std::vector<Point3D> pts(40);
  for (int i = 0; i < 40; ++i) pts[i] = Point3D{1.0 * i, std::sin(0.3 * i), 0.0};
  BSplineCurve c{};
  // Null points and a single point are both refused, and c.knots stays null.
  EXPECT_EQ(bsplFromControlPoints(nullptr, 5, 3, &c), -1);
  EXPECT_EQ(bsplFromControlPoints(pts.data(), 1, 3, &c), -1);
  EXPECT_EQ(c.knots, nullptr);
  // An order above 30 would overrun the basis work arrays: refused everywhere.
  EXPECT_EQ(bsplFromControlPoints(pts.data(), 40, 30, &c), -1);
  std::vector<double> U(71);
  // Hand-builds an order-31 curve, so that the other calls can be shown to refuse it too. It has
  // 40 + 31 = 71 knots: 31 zeros, then 1 .. 9, then 10 repeated.
  for (int i = 0; i < 71; ++i) U[i] = i < 31 ? 0.0 : (i < 40 ? i - 30 : 10.0);
  BSplineCurve big{31, 40, 0, U.data(), pts.data(), nullptr};
  Point3D p{};
  std::vector<double> N(40);
  EXPECT_EQ(bsplBasisFuns(U.data(), 40, 31, 30, 0.5, N.data()), -1);
  EXPECT_EQ(bsplEvaluate(&big, 0.5, &p), -1);
  // out and count start non-null and non-zero, so the checks can see a refusal reset them to null
  // and 0.
  Point3D* out = reinterpret_cast<Point3D*>(&p);
  int count = 7;
  EXPECT_EQ(bsplTessellate(&big, 0.01, &out, &count), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0);
  // The largest order works.
  ASSERT_EQ(bsplFromControlPoints(pts.data(), 40, 29, &c), 0);
  // A successful tessellation returns 1.
  EXPECT_EQ(bsplTessellate(&c, 0.01, &out, &count), 1);
  memFree(out);
  // Tolerance below 1e-6.
  out = reinterpret_cast<Point3D*>(&p);
  count = 7;
  EXPECT_EQ(bsplTessellate(&c, 1e-7, &out, &count), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0);
  // The range 0 .. 41 reaches past the 40 control points.
  EXPECT_EQ(bsplTessellateRange(&c, 0.01, 0, 41, &out, &count), -1);
  memFree(c.knots);
  memFree(c.points);
}

TEST(BsplTessellate, StraightPolygonGivesOnePointPerIntervalAndTheStart) {
  std::vector<Point3D> pts;
  for (int i = 0; i < 7; ++i) pts.push_back(Point3D{2.0 * i, 1.0 + 0.5 * i, 0.0});
  BSplineCurve c{};
  ASSERT_EQ(bsplFromControlPoints(pts.data(), 7, 3, &c), 0);
  Point3D* out = nullptr;
  int count = 0;
  ASSERT_EQ(bsplTessellate(&c, 0.001, &out, &count), 1);
  // Knots 0 0 0 0 3 4 5 7 7 7 7: four non-empty intervals.
  EXPECT_EQ(count, 5);
  EXPECT_NEAR(out[0].x, 0.0, 1e-6);
  EXPECT_NEAR(out[count - 1].x, 12.0, 1e-6);
  memFree(out);
  // The range of control points 1 .. 3: intervals 4 .. 5 of the knots (3..4, 4..5).
  ASSERT_EQ(bsplTessellateRange(&c, 0.001, 1, 3, &out, &count), 1);
  // The start plus two intervals gives 3 points.
  EXPECT_EQ(count, 3);
  memFree(out);
  memFree(c.knots);
  memFree(c.points);
}

// The parameter of the curve point whose x is x (the curve rises in x).
double paramAtX(const BSplineCurve& c, double x) {
  // Bisects the parameter range from knots[order-1] to knots[count], where x(u) must rise with u.
  // The callers' control points have rising x, so a B-spline built on them rises in x too.
  double a = c.knots[c.order - 1];
  double b = c.knots[c.count];
  for (int it = 0; it < 200; ++it) {
    const double m = 0.5 * (a + b);
    Point3D p{};
    bsplEvaluate(&c, m, &p);
    (p.x < x ? a : b) = m;
  }
  return 0.5 * (a + b);
}

double chordDistance(const Point3D& p, const Point3D& a, const Point3D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // The cross product of p - a with b - a, divided by the chord's length, gives the distance from
  // p to the line through a and b. z is ignored.
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy);
}

TEST(BsplTessellate, EveryMidParameterPointLiesWithinTheToleranceOfItsChord) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 5 + trial;
    std::vector<Point3D> pts(n);
    double x = 0.0;
    for (auto& p : pts) {
      // x rises by 1 to 5 per point, while y jumps anywhere in [-15, 15), which gives the
      // tessellation real corners to follow.
      p = Point3D{x, 30.0 * (uni(rng) - 0.5), 0.0};
      x += 1.0 + 4.0 * uni(rng);
    }
    BSplineCurve c{};
    ASSERT_EQ(bsplFromControlPoints(pts.data(), n, 3, &c), 0);
    const double tol = trial % 2 == 0 ? 0.05 : 0.002;
    Point3D* out = nullptr;
    int count = 0;
    ASSERT_EQ(bsplTessellate(&c, tol, &out, &count), 1);
    ASSERT_GE(count, 2);
    std::vector<double> knots(c.knots, c.knots + n + 4);
    // Each pair of output points is mapped back to parameters, and the curve point halfway between
    // them in parameter must lie within the tolerance of their chord.
    for (int i = 0; i + 1 < count; ++i) {
      const double t0 = paramAtX(c, out[i].x);
      const double t1 = paramAtX(c, out[i + 1].x);
      ASSERT_LT(t0, t1);
      Point3D mid{};
      bsplEvaluate(&c, 0.5 * (t0 + t1), &mid);
      EXPECT_LE(chordDistance(mid, out[i], out[i + 1]), tol * (1.0 + 1e-6) + 1e-9)
          << trial << " piece " << i;
    }
    memFree(out);
    memFree(c.knots);
    memFree(c.points);
  }
}

TEST(BsplTessellate, NoMemoryGivesNoPoints) {
  std::vector<Point3D> pts(6, Point3D{0, 0, 0});
  for (int i = 0; i < 6; ++i) pts[i] = Point3D{1.0 * i, 1.0 * (i % 2), 0.0};
  BSplineCurve c{};
  ASSERT_EQ(bsplFromControlPoints(pts.data(), 6, 3, &c), 0);
  Point3D* out = nullptr;
  int count = 0;
  // memTestFailAt(1) is set before the call and memTestFailAt(0) is set again before the checks.
  // The failed call must give -1, a null out and a count of 0.
  memTestFailAt(1);
  EXPECT_EQ(bsplTessellate(&c, 0.01, &out, &count), -1);
  memTestFailAt(0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(count, 0);
  memFree(c.knots);
  memFree(c.points);
}

}  // namespace
