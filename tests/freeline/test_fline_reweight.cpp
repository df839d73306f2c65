// Control-point weights of the spline fit: the corridor test's crossings against a dense scan of
// a known cubic, touches and snapped ends, the marking of governing control points, and the
// escalation whose rational curve a dense evaluation finds strictly inside.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/memory.h"
#include "freeline/fline_bspline.h"
#include "freeline/fline_corridor.h"
#include "freeline/fline_ctrlpoly.h"
#include "freeline/fline_reweight.h"

namespace {

struct CorridorOwner {
  FreeLineCorridor* c = nullptr;
  CorridorOwner(const std::vector<double>& x, const std::vector<double>& lo,
                const std::vector<double>& up) {
    c = flineCorridorNew(static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
      c->Para[i] = x[i];
      c->Plower[i] = lo[i];
      c->Pupper[i] = up[i];
    }
  }
  ~CorridorOwner() { flineCorridorFree(c); }
  // A bound linear between the samples.
  double at(const double* b, double x) const {
    int i = 0;
    while (i + 2 < c->Count && c->Para[i + 1] <= x) ++i;
    const double t = (x - c->Para[i]) / (c->Para[i + 1] - c->Para[i]);
    return b[i] + t * (b[i + 1] - b[i]);
  }
};

double cubic(double x) { return (x - 2.0) * (x - 5.0) * (x - 8.0) / 20.0; }

TEST(FlineSplineInside, CrossingsOfAKnownCubicMatchADenseScan) {
  // Samples 0..10, a band of +-0.3 except at the ends, which are wide open.
  std::vector<double> x, lo, up;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(i);
    const bool end = i == 0 || i == 10;
    lo.push_back(end ? -6.0 : -0.3);
    up.push_back(end ? 6.0 : 0.3);
  }
  CorridorOwner co(x, lo, up);
  std::vector<Point3D> poly;
  for (int k = 0; k <= 1000; ++k) poly.push_back({0.01 * k, cubic(0.01 * k), 0.0});

  // Dense scan: the sign changes of f - upper and f - lower, in order.
  std::vector<double> rootX;
  std::vector<int> rootSide;
  double prevU = cubic(0) - co.at(co.c->Pupper, 0);
  double prevL = cubic(0) - co.at(co.c->Plower, 0);
  for (int k = 1; k <= 100000; ++k) {
    const double xs = 1e-4 * k;
    const double du = cubic(xs) - co.at(co.c->Pupper, xs);
    const double dl = cubic(xs) - co.at(co.c->Plower, xs);
    if ((du > 0) != (prevU > 0)) {
      rootX.push_back(xs);
      rootSide.push_back(kFlineSideUpper);
    }
    if ((dl > 0) != (prevL > 0)) {
      rootX.push_back(xs);
      rootSide.push_back(kFlineSideLower);
    }
    prevU = du;
    prevL = dl;
  }
  ASSERT_GE(rootX.size(), 4u);
  ASSERT_EQ(rootX.size() % 2, 0u);

  FlineCrossings cr;
  EXPECT_EQ(flineSplineInside(co.c, poly.data(), static_cast<int>(poly.size()), 0, 10, &cr), 0);
  ASSERT_EQ(cr.count(), static_cast<int>(rootX.size()));
  for (int i = 0; i < cr.count(); ++i) {
    EXPECT_NEAR(cr.xy[2 * i], rootX[i], 0.011) << i;
    EXPECT_EQ(cr.sides[i], rootSide[i]) << i;
  }
  // The test-only form agrees.
  EXPECT_EQ(flineSplineInside(co.c, poly.data(), static_cast<int>(poly.size()), 0, 10, nullptr), 0);
}

TEST(FlineSplineInside, TouchesSnapsAndOddCounts) {
  CorridorOwner co({0, 1, 2, 3}, {-1, -1, -1, -1}, {1, 2, 1, 1});
  // Inside, then the same line touching the upper bound at sample 2: outside in both forms.
  std::vector<Point3D> inside{{0, 0.5, 0}, {3, 0.5, 0}};
  std::vector<Point3D> touch{{0, 0.5, 0}, {2, 1.0, 0}, {3, 0.5, 0}};
  FlineCrossings cr;
  EXPECT_EQ(flineSplineInside(co.c, inside.data(), 2, 0, 3, &cr), 1);
  EXPECT_EQ(cr.count(), 0);
  EXPECT_EQ(flineSplineInside(co.c, touch.data(), 3, 0, 3, nullptr), 0);
  EXPECT_EQ(flineSplineInside(co.c, touch.data(), 3, 0, 3, &cr), 0);
  EXPECT_EQ(cr.count(), 2);
  EXPECT_EQ(cr.sides[0], kFlineSideUpper);

  // Ends late or early by 0.0001 are snapped onto the samples; by 0.001 they fail.
  struct Case {
    double start, end;
    int want;
  };
  for (const Case& k :
       {Case{0.0001, 3.0, 1}, Case{0.001, 3.0, 0}, Case{0.0, 2.9999, 1}, Case{0.0, 2.999, 0}}) {
    std::vector<Point3D> p{{k.start, 0.5, 0}, {k.end, 0.5, 0}};
    EXPECT_EQ(flineSplineInside(co.c, p.data(), 2, 0, 3, nullptr), k.want)
        << k.start << " " << k.end;
    if (k.want == 1) {
      EXPECT_EQ(p[0].x, 0.0);
      EXPECT_EQ(p[1].x, 3.0);
    }
  }

  // A polyline that leaves upwards and stays out to the end: one crossing, closed at the last
  // sample with the same side.
  std::vector<Point3D> leave{{0, 0.5, 0}, {2, 0.5, 0}, {3, 1.5, 0}};
  EXPECT_EQ(flineSplineInside(co.c, leave.data(), 3, 0, 3, &cr), 0);
  ASSERT_EQ(cr.count(), 2);
  EXPECT_EQ(cr.xy[2], 3.0);
  EXPECT_EQ(cr.xy[3], 1.5);
  EXPECT_EQ(cr.sides[1], kFlineSideUpper);

  // Bad ranges.
  EXPECT_EQ(flineSplineInside(co.c, inside.data(), 2, -1, 3, nullptr), 0);
  EXPECT_EQ(flineSplineInside(co.c, inside.data(), 2, 2, 1, nullptr), 0);
  EXPECT_EQ(flineSplineInside(co.c, inside.data(), 2, 0, 4, nullptr), 0);
}

TEST(FlineSplineReweight, MarksTheGoverningControlPoints) {
  const double a[2] = {2.2, 2.0}, b[2] = {2.8, 2.0};
  struct Case {
    std::vector<Point3D> ctrl;
    int result;
    std::vector<int> marks;
    int last;
  };
  const Case cases[] = {
      // The nearest governing points are neighbours: both are marked.
      {{{0, 0, 0}, {1, 0, 0}, {2, 3, 0}, {3, 3, 0}, {4, 0, 0}, {5, 0, 0}},
       2,
       {0, 0, 1, 1, 0, 0},
       3},
      // One point between them: only it is marked.
      {{{0, 0, 0}, {2, 3, 0}, {2.5, 3.5, 0}, {3, 3, 0}, {4, 0, 0}, {5, 0, 0}},
       1,
       {0, 0, 1, 0, 0, 0},
       3},
  };
  for (const Case& c : cases) {
    std::vector<int> marks(6, 0), fresh(6, 0);
    marks[4] = 1;  // marked before: not new
    int last = -1;
    EXPECT_EQ(flineMarkCtrlBetween(c.ctrl.data(), 0, 5, a, b, kFlineSideUpper, marks.data(),
                                   fresh.data(), &last),
              c.result);
    EXPECT_EQ(last, c.last);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(marks[i], i == 4 ? 1 : c.marks[i]) << i;
      EXPECT_EQ(fresh[i], c.marks[i]) << i;
    }
  }
}

// A peaked polygon in a corridor that reaches up to the peak: the plain curve falls short, the
// weights bring it strictly inside, as a dense evaluation of the rational curve confirms.
TEST(FlineSplineReweight, SuccessMeansTheRationalCurveIsInside) {
  FlineSplinePolygon poly;
  poly.points = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 5, 0}, {6, 0, 0}, {8, 0, 0}, {10, 0, 0}};
  ASSERT_EQ(flineCtrlKnots(&poly), 1);
  std::vector<double> x{0, 2, 4, 4.5, 5, 5.5, 6, 8, 10};
  std::vector<double> lo{-1, -1, -1, -1, 3.7, -1, -1, -1, -1};
  std::vector<double> up{1, 2, 3, 5, 7, 5, 3, 2, 1};
  CorridorOwner co(x, lo, up);

  BSplineCurve curve{};
  ASSERT_EQ(bsplFromControlPoints(poly.points.data(), 7, 3, &curve), 0);
  for (int i = 0; i < 11; ++i) curve.knots[i] = poly.knots[i];
  const double eps = 0.005;
  Point3D* tess = nullptr;
  int count = 0;
  ASSERT_EQ(bsplTessellate(&curve, eps, &tess, &count), 1);
  EXPECT_EQ(flineSplineInside(co.c, tess, count, 0, 8, nullptr), 0);  // the plain curve falls short
  memFree(tess);

  std::vector<double> weights(7, 1.0);
  curve.weights = weights.data();
  curve.rational = 1;
  int range[2] = {-1, -1};
  ASSERT_EQ(flineSplineReweight(co.c, &curve, {}, {}, eps, range), 1);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[1], 6);
  EXPECT_GT(weights[3], 1.0);
  const double u0 = curve.knots[3], u1 = curve.knots[7];
  for (int k = 0; k <= 20000; ++k) {
    Point3D p{};
    ASSERT_EQ(bsplEvaluate(&curve, u0 + (u1 - u0) * k / 20000.0, &p), 0);
    if (p.x <= 0.0 || p.x >= 10.0) continue;
    EXPECT_GT(p.y, co.at(co.c->Plower, p.x)) << p.x;
    EXPECT_LT(p.y, co.at(co.c->Pupper, p.x)) << p.x;
  }
  memFree(curve.knots);
  memFree(curve.points);
}

TEST(FlineSplineReweight, FlagArrays) {
  int a[3] = {1, 0, 0}, b[3] = {0, 0, 1}, out[3] = {7, 7, 7};
  EXPECT_EQ(flineIntMerge(a, b, 3, out), 1);
  EXPECT_EQ(out[0] + out[1] * 10 + out[2] * 100, 101);
  EXPECT_EQ(flineIntMerge(a, nullptr, 3, out), 0);
  EXPECT_EQ(flineIntEqual(a, b, 3), 0);
  EXPECT_EQ(flineIntCopy(a, b, 3), 1);
  EXPECT_EQ(flineIntEqual(a, b, 3), 1);
  EXPECT_EQ(flineIntEqual(a, nullptr, 3), 0);
  flineIntZero(a, 3);
  EXPECT_EQ(a[0] + a[1] + a[2], 0);
}

}  // namespace
