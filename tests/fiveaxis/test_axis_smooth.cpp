// Tests of the axis smoothing: equal-axes blending against the share of length along the path,
// the corridor smoothing of the axis angles against its box, the window cubics against a traced
// straight line, the corner rounding by the turns of the traced curve, the C fillet by its tilt
// and its steps, and the run index helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "cycles/run_reset.h"
#include "fiveaxis/axis_smooth.h"
#include "geometry/path_list.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

PathPtr pathOf(const std::vector<Point3D>& pts, const std::vector<Point3D>& axes) {
  PathPtr p(pathListNew(static_cast<int>(pts.size()) + 1, 1));
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p.get(), static_cast<double>(i), pts[i], 1, &axes[i], 1);
  return p;
}

// The axis of tilt t toward azimuth c (radians).
Point3D axisOf(double c, double t) {
  return {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

double angleBetween(const Point3D& a, const Point3D& b) {
  const Point3D c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return std::atan2(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z),
                    a.x * b.x + a.y * b.y + a.z * b.z);
}

std::vector<Point3D> axesOf(const PathList* p) { return {p->axes, p->axes + p->count}; }

void expectSameAxes(const std::vector<Point3D>& a, const PathList* p, double tol,
                    const char* what) {
  ASSERT_EQ(static_cast<int>(a.size()), p->count);
  for (int i = 0; i < p->count; ++i) {
    EXPECT_NEAR(p->axes[i].x, a[static_cast<std::size_t>(i)].x, tol) << what << " " << i;
    EXPECT_NEAR(p->axes[i].y, a[static_cast<std::size_t>(i)].y, tol) << what << " " << i;
    EXPECT_NEAR(p->axes[i].z, a[static_cast<std::size_t>(i)].z, tol) << what << " " << i;
  }
}

// Five points at uneven steps, rising in z too.
std::vector<Point3D> unevenPoints() {
  return {{0, 0, 0}, {1, 0, 0.5}, {4, 0, 0.5}, {4.5, 0, 1}, {9, 0, 1}};
}

class AxisSmoothTest : public ::testing::Test {
 protected:
  void SetUp() override { axisSmoothResetState(); }
  void TearDown() override { axisSmoothResetState(); }
};

// A stretch of equal axes between two others turns from the axis before to the axis after, each
// point by its share of the 3D length; a stretch that reaches the end stays; three or more equal
// axes at the start are blended from the first; axes within the tolerance count as equal.
TEST_F(AxisSmoothTest, BlendEqualAxesTurnsByShareOfLength) {
  const Point3D u = axisOf(0, 0), v = axisOf(0.5, 0.3), w = axisOf(0, 40 * kDeg);
  const Point3D vNear = {v.x + 0.05, v.y - 0.05, v.z};  // equal to v within 0.1
  struct Case {
    const char* name;
    std::vector<Point3D> axes;
    int from, to;  // the turn runs from axis[from] to axis[to]; -1: nothing changes
  };
  const Case cases[] = {
      {"three in the middle", {u, v, v, v, w}, 0, 4},
      {"within the tolerance", {u, v, vNear, v, w}, 0, 4},
      {"stretch at the end", {u, w, v, v, v}, -1, -1},
      {"all equal", {v, v, v, v, v}, -1, -1},
      {"four at the start", {v, v, v, v, w}, 0, 4},
      {"two at the start", {v, v, w, u, w}, -1, -1},
  };
  const std::vector<Point3D> pts = unevenPoints();
  double total = 0;
  std::vector<double> along{0};
  for (std::size_t i = 1; i < pts.size(); ++i) {
    total += std::sqrt(std::pow(pts[i].x - pts[i - 1].x, 2) + std::pow(pts[i].z - pts[i - 1].z, 2));
    along.push_back(total);
  }
  for (const Case& c : cases) {
    PathPtr p = pathOf(pts, c.axes);
    EXPECT_EQ(axisBlendEqualAxes(p.get()), 1);
    if (c.from < 0) {
      expectSameAxes(c.axes, p.get(), 0, c.name);
      continue;
    }
    const Point3D& a = c.axes[static_cast<std::size_t>(c.from)];
    const Point3D& b = c.axes[static_cast<std::size_t>(c.to)];
    const double whole = angleBetween(a, b);
    for (int i = c.from; i <= c.to; ++i) {
      const double share = along[static_cast<std::size_t>(i)] / total;
      EXPECT_NEAR(angleBetween(a, p->axes[i]), share * whole, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(angleBetween(p->axes[i], b), (1 - share) * whole, 1e-9) << c.name << " " << i;
    }
  }
}

// Small wiggles of C and of the tilt along a bent path. Each of the two angles moves by at most
// half the corridor width, the end axes stay, the axes stay unit, the wiggle gets smaller, and the
// parameters become the 3D length. A width of 0 changes nothing.
TEST_F(AxisSmoothTest, SmoothAnglesStaysInsideTheCorridor) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-2.0, 2.0);
  std::vector<Point3D> pts, axes;
  for (int i = 0; i < 60; ++i) {
    pts.push_back({0.7 * i, 0.02 * i * i, 0.1 * i});
    axes.push_back(axisOf((40 + i + noise(rng)) * kDeg, (25 + noise(rng)) * kDeg));
  }
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    PathPtr still = pathOf(pts, axes);
    axisSmoothAngles(still.get(), 0.0, k);  // 1, or -2 when the optimiser met its box: no change
    expectSameAxes(axes, still.get(), 1e-12, "width 0");
  }
  // About each coordinate axis k: the angle across it and the elevation toward it.
  const auto anglesAbout = [](const Point3D& a, int k, double* across, double* up) {
    const double c[3] = {a.x, a.y, a.z};
    const double along = c[k - 1], u = c[k % 3], v = c[(k + 1) % 3];
    *across = std::atan2(v, u);
    *up = std::asin(along);
  };
  for (int k : {1, 2}) {
    PathPtr q = pathOf(pts, axes);
    ASSERT_EQ(axisSmoothAngles(q.get(), 10.0, k), 1) << k;
    for (int i = 0; i < q->count; ++i) {
      double a0, b0, a1, b1;
      anglesAbout(axes[static_cast<std::size_t>(i)], k, &a0, &b0);
      anglesAbout(q->axes[i], k, &a1, &b1);
      EXPECT_LE(std::fabs(a1 - a0), 5 * kDeg + 1e-9) << k << " " << i;
      EXPECT_LE(std::fabs(b1 - b0), 5 * kDeg + 1e-9) << k << " " << i;
    }
  }
  PathPtr p = pathOf(pts, axes);
  ASSERT_EQ(axisSmoothAngles(p.get(), 10.0, 3), 1);
  double before = 0, after = 0;
  double len = 0;
  for (int i = 0; i < p->count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const Point3D& a = p->axes[i];
    EXPECT_NEAR(a.x * a.x + a.y * a.y + a.z * a.z, 1.0, 1e-12);
    const double c0 = std::atan2(axes[u].y, axes[u].x), c1 = std::atan2(a.y, a.x);
    EXPECT_LE(std::fabs(c1 - c0), 5 * kDeg + 1e-9) << i;
    EXPECT_LE(std::fabs(std::asin(a.z) - std::asin(axes[u].z)), 5 * kDeg + 1e-9) << i;
    if (i > 0)
      len += std::sqrt(std::pow(pts[u].x - pts[u - 1].x, 2) + std::pow(pts[u].y - pts[u - 1].y, 2) +
                       std::pow(pts[u].z - pts[u - 1].z, 2));
    EXPECT_NEAR(p->params[i], len, 1e-9);
    if (i > 0 && i + 1 < p->count) {
      const auto c = [&](const Point3D& x) { return std::atan2(x.y, x.x); };
      before += std::pow(c(axes[u - 1]) - 2 * c(axes[u]) + c(axes[u + 1]), 2);
      after += std::pow(c(p->axes[i - 1]) - 2 * c(p->axes[i]) + c(p->axes[i + 1]), 2);
    }
  }
  EXPECT_LT(after, before / 4);
  for (int end : {0, p->count - 1}) {
    EXPECT_NEAR(p->axes[end].x, axes[static_cast<std::size_t>(end)].x, 1e-12);
    EXPECT_NEAR(p->axes[end].y, axes[static_cast<std::size_t>(end)].y, 1e-12);
  }
  EXPECT_EQ(axisSmoothAngles(p.get(), 10.0, 4), -20);
}

// Window cubics: an order below 4 is refused and a repeated point too, each leaving the axes;
// axes that trace a straight line stay as they are, since a cubic holds the line exactly.
TEST_F(AxisSmoothTest, SplineSmoothKeepsATracedLineAndRefusesBadInput) {
  std::vector<Point3D> pts, axes;
  for (int i = 0; i < 23; ++i) {
    pts.push_back({1.0 * i + 0.3 * (i % 3), 0, 0});
    axes.push_back(axisOf(0.3, 0.4));  // the traced line runs parallel to the path
  }
  for (int flag : {0, 1}) {
    PathPtr p = pathOf(pts, axes);
    EXPECT_EQ(axisSplineSmooth(p.get(), 6, 10.0, flag), 0) << flag;
    expectSameAxes(axes, p.get(), 1e-9, "traced line");
  }
  std::vector<Point3D> bent = axes;
  bent[10] = axisOf(0.9, 0.6);
  PathPtr p = pathOf(pts, bent);
  EXPECT_EQ(axisSplineSmooth(p.get(), 3, 10.0, 1), -2);
  expectSameAxes(bent, p.get(), 0, "order 3");
  std::vector<Point3D> twice = pts;
  twice[5] = twice[4];
  PathPtr q = pathOf(twice, bent);
  EXPECT_EQ(axisSplineSmooth(q.get(), 4, 10.0, 0), -5);
  expectSameAxes(bent, q.get(), 0, "repeated point");
  // A single kink is pulled toward its neighbours.
  ASSERT_EQ(axisSplineSmooth(p.get(), 8, 10.0, 1), 0);
  EXPECT_LT(angleBetween(p->axes[10], axes[10]), angleBetween(bent[10], axes[10]));
}

// The turns of the curve traced at height h: the smallest dot product of the unit directions
// into and out of an inner point.
double sharpestTurn(const PathList* p, double h) {
  double worst = 1.0;
  for (int i = 1; i + 1 < p->count; ++i) {
    Point3D t[3];
    for (int k = 0; k < 3; ++k) {
      const int j = i - 1 + k;
      t[k] = {p->positions[j].x + h * p->axes[j].x, p->positions[j].y + h * p->axes[j].y,
              p->positions[j].z + h * p->axes[j].z};
    }
    const Point3D a{t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
    const Point3D b{t[2].x - t[1].x, t[2].y - t[1].y, t[2].z - t[1].z};
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const double lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    if (la < 1e-9 || lb < 1e-9) continue;
    worst = std::fmin(worst, (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb));
  }
  return worst;
}

// An L-shaped path with vertical axes traces an L: after rounding, no inner point of the curve
// traced again turns sharper than the corner limit (the link once bulged into a loop beyond the
// corner), the positions stay and the axes are unit. A curve without corners is left (0).
TEST_F(AxisSmoothTest, RoundCornersLeavesNoSharpTurn) {
  const double h = 10.0;
  std::vector<Point3D> pts, axes;
  for (int i = 0; i <= 80; ++i) {
    pts.push_back(i <= 40 ? Point3D{0.25 * i, 0, 0} : Point3D{10, 0.25 * (i - 40), 0});
    axes.push_back(axisOf(0, 0));
  }
  PathPtr p = pathOf(pts, axes);
  ASSERT_LT(sharpestTurn(p.get(), h), 0.7);
  EXPECT_EQ(axisRoundCorners(p.get(), h, 8.0, 0.5), 1);
  EXPECT_GE(sharpestTurn(p.get(), h), 0.7);
  for (int i = 0; i < p->count; ++i) {
    EXPECT_EQ(p->positions[i].x, pts[static_cast<std::size_t>(i)].x);
    EXPECT_NEAR(
        p->axes[i].x * p->axes[i].x + p->axes[i].y * p->axes[i].y + p->axes[i].z * p->axes[i].z,
        1.0, 1e-12);
  }
  std::vector<Point3D> even(pts.size(), axisOf(0.2, 0.3));
  std::vector<Point3D> straight;
  for (int i = 0; i <= 80; ++i) straight.push_back({0.25 * i, 0, 0});
  PathPtr q = pathOf(straight, even);
  EXPECT_EQ(axisRoundCorners(q.get(), h, 8.0, 0.5), 0);
  expectSameAxes(even, q.get(), 0, "no corner");
}

// The C fillet on a quarter circle whose C jumps by 90 degrees half-way: every tilt stays, the
// first axis stays, C never falls back and turns in smaller steps. On a straight path it does
// what the equal-axes blending does.
TEST_F(AxisSmoothTest, FilletAnglesSmoothsTheStepAndKeepsTheTilt) {
  std::vector<Point3D> pts, axes;
  for (int i = 0; i <= 60; ++i) {
    const double t = 0.5 * std::numbers::pi * i / 60;
    pts.push_back({40 * std::cos(t), 40 * std::sin(t), 0});
    axes.push_back(axisOf(i < 30 ? 0.0 : std::numbers::pi / 2, 30 * kDeg));
  }
  PathPtr p = pathOf(pts, axes);
  ASSERT_EQ(axisFilletAngles(p.get(), 20.0), 1);
  double largestStep = 0;
  for (int i = 0; i < p->count; ++i) {
    EXPECT_NEAR(p->axes[i].z, std::cos(30 * kDeg), 1e-12) << i;
    if (i > 0) {
      const double step =
          std::atan2(p->axes[i].y, p->axes[i].x) - std::atan2(p->axes[i - 1].y, p->axes[i - 1].x);
      EXPECT_GE(step, -1e-9) << i;
      largestStep = std::fmax(largestStep, step);
    }
  }
  EXPECT_LT(largestStep, 30 * kDeg);
  EXPECT_EQ(p->axes[0].x, axes[0].x);

  const std::vector<Point3D> line = unevenPoints();
  const Point3D u = axisOf(0, 0), v = axisOf(0.5, 0.3), w = axisOf(0, 40 * kDeg);
  PathPtr straight = pathOf(line, {u, v, v, v, w});
  PathPtr blended = pathOf(line, {u, v, v, v, w});
  EXPECT_EQ(axisFilletAngles(straight.get(), 20.0), 1);
  EXPECT_EQ(axisBlendEqualAxes(blended.get()), 1);
  expectSameAxes(axesOf(blended.get()), straight.get(), 0, "straight");
}

// Run ends around gaps, and the unit vector.
TEST_F(AxisSmoothTest, RunIndicesAndNormalize) {
  PathPtr p(tiltfix::pathOfClasses({2, 0, 0, 2, 0, 0, 0, 2}));
  struct Case {
    int index, start, end;
  };
  for (const Case& c :
       {Case{0, 1, 2}, Case{1, 1, 2}, Case{3, 4, 6}, Case{5, 5, 6}, Case{7, -1, 7}}) {
    EXPECT_EQ(axisRunStartIndex(p.get(), c.index), c.start) << c.index;
    EXPECT_EQ(axisRunEndIndex(p.get(), c.index), c.end) << c.index;
  }
  Point3D out{};
  EXPECT_EQ(axisNormalize({3, 0, 4}, &out), 1);
  EXPECT_DOUBLE_EQ(out.x, 0.6);
  EXPECT_DOUBLE_EQ(out.z, 0.8);
  EXPECT_EQ(axisNormalize({1e-6, 0, 0}, &out), -1);
  EXPECT_EQ(out.x, 0.0);
}

// The equal-axes tolerance a job sets does not reach the next job: every run starts from 0.1, and
// axes 0.2 apart are then different.
TEST_F(AxisSmoothTest, EqualToleranceBackAtRunStart) {
  const Point3D u = axisOf(0, 0), v = axisOf(0.5, 0.3), w = axisOf(0, 40 * kDeg);
  const Point3D vFar = {v.x + 0.2, v.y, v.z};
  axisSetEqualTol(0.25);
  PathPtr loose = pathOf(unevenPoints(), {u, v, vFar, v, w});
  axisBlendEqualAxes(loose.get());
  EXPECT_NE(loose->axes[2].x, vFar.x) << "equal within 0.25: blended";
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(axisEqualTol(), kAxisEqualTolDefault);
  PathPtr strict = pathOf(unevenPoints(), {u, v, vFar, v, w});
  axisBlendEqualAxes(strict.get());
  EXPECT_EQ(strict->axes[2].x, vFar.x) << "0.2 apart: no stretch";
}

}  // namespace
