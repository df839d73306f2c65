// Tests of tilt modes 3 and 5: axes against the nearest curve point found by dense sampling, the
// exact tilt toward it, the 1 / d^3 weights of the pull away from several curves, the arc-length
// rule on straight lines, the spline's up vector on an inclined line, and the driver's dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "fiveaxis/tilt_curve_file.h"
#include "fiveaxis/tilt_curves.h"
#include "fiveaxis/tilt_driver.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "support/temp_dir.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

// Curves built in the test, handed out as a list in the order given (the first is the head).
class Curves {
 public:
  explicit Curves(const std::vector<std::vector<Point3D>>& curves) : points_(curves) {
    records_.resize(points_.size());
    for (std::size_t k = 0; k < points_.size(); ++k) {
      const int n = static_cast<int>(points_[k].size());
      records_[k] = TiltCurve{n, n, n > 0 ? points_[k].data() : nullptr,
                              k + 1 < points_.size() ? &records_[k + 1] : nullptr};
    }
  }
  const TiltCurve* head() const { return records_.empty() ? nullptr : &records_[0]; }

 private:
  std::vector<std::vector<Point3D>> points_;
  std::vector<TiltCurve> records_;
};

PathPtr runThrough(const std::vector<Point3D>& pts) {
  PathPtr p(pathListNew(static_cast<int>(pts.size()) + 1, 1));
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p.get(), static_cast<double>(i), pts[i], 1, &up, 0);
  return p;
}

Point3D unit(const Point3D& v) { return vecScale(1.0 / vecLength(v), v); }

// The nearest point of the polyline to p by dense sampling, in space or in plan: every segment in
// 20000 steps, then the best step's neighbourhood in 20000 more.
Point3D sampledNearest(const std::vector<Point3D>& line, const Point3D& p, bool inSpace) {
  Point3D best = line[0];
  double bestD = 1e300;
  const auto sample = [&](const Point3D& a, const Point3D& b, double f0, double f1) {
    double bestF = f0;
    for (int k = 0; k <= 20000; ++k) {
      const double f = f0 + (f1 - f0) * k / 20000.0;
      const Point3D q = vecAdd(a, vecScale(f, vecSub(b, a)));
      const double d = inSpace ? vecDistance(q, p) : std::hypot(q.x - p.x, q.y - p.y);
      if (d < bestD) {
        bestD = d;
        best = q;
        bestF = f;
      }
    }
    return bestF;
  };
  for (std::size_t s = 1; s < line.size(); ++s) {
    const double f = sample(line[s - 1], line[s], 0.0, 1.0);
    sample(line[s - 1], line[s], std::fmax(0.0, f - 1e-4), std::fmin(1.0, f + 1e-4));
  }
  return best;
}

void expectAxis(const Point3D& got, const Point3D& want, double tol, int i) {
  EXPECT_NEAR(got.x, want.x, tol) << i;
  EXPECT_NEAR(got.y, want.y, tol) << i;
  EXPECT_NEAR(got.z, want.z, tol) << i;
}

class TiltCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    tiltCurvesResetState();
    params_.tiltAngle = 30 * kDeg;
    params_.maxTilt = 89 * kDeg;
    params_.axisSmoothing = 0;
    params_.holderCheck5x = 0;
  }
  MachiningParams params_;
  const std::vector<Point3D> curve_{{-10, 30, 20}, {40, 35, 25}, {90, 15, 5}};
  const std::vector<Point3D> runPts_{{0, 0, 0}, {20, 2, 3}, {45, -4, 1}, {70, 0, -6}, {85, 5, 0}};
};

// Through 1: every axis is the unit vector to the nearest curve point, in space or in plan.
TEST_F(TiltCurves, ThroughPointsAtTheNearestCurvePoint) {
  const Curves curves({curve_});
  for (int shortest3D : {0, 1}) {
    SCOPED_TRACE(shortest3D);
    PathPtr run = runThrough(runPts_);
    ASSERT_EQ(tiltModeTowardCurve(run.get(), curves.head(), &params_, 1, shortest3D), 1);
    for (int i = 0; i < run->count; ++i) {
      const Point3D c = sampledNearest(curve_, runPts_[i], shortest3D != 0);
      expectAxis(run->axes[i], unit(vecSub(c, runPts_[i])), 1e-6, i);
      EXPECT_EQ(run->axisSet[i], 1);
    }
  }
}

// Through 0 in plan: the tilt is exactly the tilt angle toward the nearest point, beyond the
// direction to it where that is steeper; the largest tilt cuts it where it is smaller.
TEST_F(TiltCurves, TiltAngleTowardTheNearestPoint) {
  struct Case {
    double angle, max, want;
  };
  const std::vector<Point3D> steep{{-10, 3, 80}, {100, 3, 80}};  // nearly straight above
  for (const Case& c : {Case{30, 89, 30}, Case{50, 40, 40}, Case{10, 89, 10}}) {
    for (const auto* line : {&curve_, &steep}) {
      SCOPED_TRACE(testing::Message() << c.angle << " max " << c.max);
      params_.tiltAngle = c.angle * kDeg;
      params_.maxTilt = c.max * kDeg;
      const Curves curves({*line});
      PathPtr run = runThrough(runPts_);
      ASSERT_EQ(tiltModeTowardCurve(run.get(), curves.head(), &params_, 0, 0), 1);
      for (int i = 0; i < run->count; ++i) {
        const Point3D near = sampledNearest(*line, runPts_[i], false);
        const Point3D& a = run->axes[i];
        EXPECT_NEAR(std::acos(a.z), c.want * kDeg, 1e-9) << i;
        const double azimuth = std::atan2(near.y - runPts_[i].y, near.x - runPts_[i].x);
        EXPECT_NEAR(std::atan2(a.y, a.x), azimuth, 1e-6) << i;
      }
    }
  }
}

// With through 2 the turn stops at the direction: a curve straight above gives the vertical, one
// 5 degrees off the vertical gives that direction itself.
TEST_F(TiltCurves, CappedTurnStopsAtTheDirection) {
  const Point3D p{10, 10, 0};
  const double off = 50 * std::tan(5 * kDeg);
  struct Case {
    std::vector<Point3D> line;
    Point3D want;
  };
  const Case cases[] = {
      {{{0, 10, 50}, {20, 10, 50}}, {0, 0, 1}},
      {{{10 + off, 0, 50}, {10 + off, 20, 50}}, {std::sin(5 * kDeg), 0, std::cos(5 * kDeg)}},
  };
  for (const Case& c : cases) {
    const Curves curves({c.line});
    PathPtr run = runThrough({p, {10, 10, 1}});
    ASSERT_EQ(tiltModeTowardCurve(run.get(), curves.head(), &params_, 2, 0), 1);
    expectAxis(run->axes[0], c.want, 1e-9, 0);
  }
}

// Only the head of the list (the file's last curve) counts; a point on the curve and a curve
// without points give 6010 and the vertical with byte 0.
TEST_F(TiltCurves, FirstCurveOnlyAndPointsOnIt) {
  const std::vector<Point3D> other{{0, -50, 0}, {100, -50, 0}};
  const Curves both({curve_, other});
  const Curves alone({curve_});
  PathPtr a = runThrough(runPts_);
  PathPtr b = runThrough(runPts_);
  tiltModeTowardCurve(a.get(), both.head(), &params_, 0, 0);
  tiltModeTowardCurve(b.get(), alone.head(), &params_, 0, 0);
  for (int i = 0; i < a->count; ++i) expectAxis(a->axes[i], b->axes[i], 0.0, i);

  const Curves empty({{}, curve_});
  for (const TiltCurve* list : {empty.head(), static_cast<const TiltCurve*>(nullptr)}) {
    qdtest::MessageCapture capture;
    PathPtr run = runThrough(runPts_);
    for (int i = 0; i < run->count; ++i) run->axes[i] = {1, 0, 0};
    ASSERT_EQ(tiltModeTowardCurve(run.get(), list, &params_, 0, 0), 1);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgCurveDistZero));
    for (int i = 0; i < run->count; ++i) {
      expectAxis(run->axes[i], {0, 0, 1}, 0.0, i);
      EXPECT_EQ(run->axisSet[i], 0);
    }
  }
  qdtest::MessageCapture capture;
  PathPtr on = runThrough({curve_[1], {40, 0, 0}});
  tiltModeTowardCurve(on.get(), alone.head(), &params_, 1, 1);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgCurveDistZero));
  EXPECT_EQ(on->axisSet[0], 0);
  EXPECT_EQ(on->axisSet[1], 1);
}

// Mode 5 weighs each curve by 1 / d^3: at distances 1 and 2 the nearer pulls eight times as
// hard. In space the pulls are the unit vectors away; in plan the axes tilted away by the angle.
TEST_F(TiltCurves, AwayWeighsByInverseCube) {
  const Point3D p{0, 0, 0};
  const Point3D cA{0.6, 0, -0.8};   // distance 1
  const Point3D cB{0, -1.2, -1.6};  // distance 2
  const Curves curves({{vecAdd(cA, {0, -5, 0}), vecAdd(cA, {0, 5, 0})},
                       {vecAdd(cB, {-5, 0, 0}), vecAdd(cB, {5, 0, 0})}});
  params_.maxTilt = 89 * kDeg;
  {
    PathPtr run = runThrough({p, {0, 0, 0.001}});
    ASSERT_EQ(tiltModeAwayFromTiltCurves(run.get(), curves.head(), &params_, 1, 1), 1);
    const Point3D sum = vecAdd(vecSub(p, cA), vecScale(1.0 / 16.0, vecSub(p, cB)));  // v/1 + v/8
    expectAxis(run->axes[0], unit(sum), 1e-9, 0);
  }
  {
    PathPtr run = runThrough({p, {0, 0, 0.001}});
    ASSERT_EQ(tiltModeAwayFromTiltCurves(run.get(), curves.head(), &params_, 0, 0), 1);
    const double s = std::sin(params_.tiltAngle), c = std::cos(params_.tiltAngle);
    const Point3D vA{-s, 0, c};       // away from cA in plan
    const Point3D vB{0, s, c};        // away from cB in plan
    const double dB = vecLength(cB);  // plan nearest point of B is cB itself
    const Point3D sum = vecAdd(vA, vecScale(1.0 / (dB * dB * dB), vB));
    expectAxis(run->axes[0], unit(sum), 1e-9, 0);
  }
}

// Equal pulls from opposite sides cancel to the vertical; every curve counts, however many
// (80 curves: 40 on each side), and a curve without points is left out.
TEST_F(TiltCurves, AwayFromBalancedCurves) {
  std::vector<std::vector<Point3D>> lines;
  for (int k = 0; k < 80; ++k) {
    const double x = k < 40 ? 3.0 : -3.0;
    lines.push_back({{x, -10, 0}, {x, 10, 0}});
  }
  for (std::size_t n : {std::size_t{2}, std::size_t{80}}) {
    std::vector<std::vector<Point3D>> use(lines.begin(), lines.begin() + (n == 2 ? 0 : 80));
    if (n == 2) use = {lines[0], lines[79]};
    const Curves curves(use);
    PathPtr run = runThrough({{0, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(tiltModeAwayFromTiltCurves(run.get(), curves.head(), &params_, 0, 1), 1);
    expectAxis(run->axes[0], {0, 0, 1}, 1e-12, static_cast<int>(n));
  }
  const std::vector<Point3D> one{{3, -10, 0}, {3, 10, 0}};
  const Curves withEmpty({{}, one, {}});
  const Curves alone({one});
  PathPtr a = runThrough(runPts_);
  PathPtr b = runThrough(runPts_);
  tiltModeAwayFromTiltCurves(a.get(), withEmpty.head(), &params_, 0, 0);
  tiltModeAwayFromTiltCurves(b.get(), alone.head(), &params_, 0, 0);
  for (int i = 0; i < a->count; ++i) expectAxis(a->axes[i], b->axes[i], 0.0, i);
}

// By arc length: a straight run of length 10 and a straight curve of length 20 pair parameter t
// with the curve point at 2t (from the far end with reverse); mode 5 aims the other way.
TEST_F(TiltCurves, ByLengthOnStraightLines) {
  params_.tiltAngle = 80 * kDeg;
  std::vector<Point3D> pts;
  for (int i = 0; i <= 10; ++i) pts.push_back({static_cast<double>(i), 0, 0});
  struct Case {
    bool away;
    int reverse;
    double z;
  };
  for (const Case& c : {Case{false, 0, 5}, Case{false, 1, 5}, Case{true, 0, -5}}) {
    SCOPED_TRACE(testing::Message() << c.away << c.reverse);
    const Curves curves({{{0, 5, c.z}, {7, 5, c.z}, {20, 5, c.z}}});
    PathPtr run = runThrough(pts);
    const int r = c.away ? tiltModeAwayByLength(run.get(), curves.head(), &params_, c.reverse)
                         : tiltModeTowardByLength(run.get(), curves.head(), &params_, c.reverse);
    ASSERT_EQ(r, 1);
    for (int i = 0; i <= 10; ++i) {
      const double along = c.reverse != 0 ? 20.0 - 2.0 * i : 2.0 * i;
      const Point3D toward = vecSub({along, 5, c.z}, pts[i]);
      expectAxis(run->axes[i], unit(c.away ? vecScale(-1.0, toward) : toward), 1e-12, i);
    }
  }
}

// A run whose first and last parameters coincide has no share of length: 6010 and the vertical.
TEST_F(TiltCurves, ByLengthZeroLengthRun) {
  const Curves curves({{{0, 5, 5}, {20, 5, 5}}});
  PathPtr run(pathListNew(4, 1));
  const Point3D side{1, 0, 0};
  for (int i = 0; i < 3; ++i) pathListInsert(run.get(), 0.0, {1.0 * i, 0, 0}, 1, &side, 1);
  qdtest::MessageCapture capture;
  ASSERT_EQ(tiltModeTowardByLength(run.get(), curves.head(), &params_, 0), 1);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgCurveDistZero));
  for (int i = 0; i < run->count; ++i) {
    expectAxis(run->axes[i], {0, 0, 1}, 0.0, i);
    EXPECT_TRUE(std::isfinite(run->axes[i].x));
    EXPECT_EQ(run->axisSet[i], 0);
  }
}

// The spline variant starts from the curve's up vector: on an inclined straight curve the vertical
// made perpendicular to the line, turned toward the point's direction by the tilt angle.
TEST_F(TiltCurves, SplineUpVectorOnAnInclinedLine) {
  const std::vector<Point3D> line{{0, 30, 0}, {10, 30, 10}, {20, 30, 20}, {30, 30, 30}};
  const Curves curves({line});
  const Point3D p{15, 0, 0};
  const Point3D u = unit({-1, 0, 1});  // the vertical without its part along (1, 0, 1)
  const Point3D a = unit(vecSub({15, 30, 15}, p));
  const Point3D n = unit(vecSub(a, vecScale(vecDot(a, u), u)));
  const double t = params_.tiltAngle;
  const Point3D want = vecAdd(vecScale(std::cos(t), u), vecScale(std::sin(t), n));
  tiltSetCurveSpline(1);
  PathPtr run = runThrough({p, {16, 0, 0}});
  ASSERT_EQ(tiltModeTowardCurve(run.get(), curves.head(), &params_, 1, 0), 1);
  expectAxis(run->axes[0], want, 1e-9, 0);
  tiltSetCurveSpline(0);  // without the switch the axis is the direction itself
  ASSERT_EQ(tiltModeTowardCurve(run.get(), curves.head(), &params_, 1, 0), 1);
  expectAxis(run->axes[0], a, 1e-12, 0);
}

// The tilt driver hands modes 3, 4 and 5 to their handlers: nothing is named as not built, every
// axis of the run leans.
TEST(TiltCurvesDriver, DispatchesModesThreeFourFive) {
  qdtest::ScopedTempDir dir;  // mode 4 writes its offset contour
  tiltDriverResetState();
  const Curves curves({{{-10, 30, 20}, {60, 30, 20}}});
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tilt->curves = const_cast<TiltCurve*>(curves.head());
  tilt->side = 1;
  tilt->offsetDist = 20;
  tiltParamsSet(tilt);
  MachiningParams params;
  params.tiltAngle = 20 * kDeg;
  params.maxTilt = 60 * kDeg;
  for (int mode : {3, 4, 5}) {
    SCOPED_TRACE(mode);
    params.tiltMode = static_cast<std::int16_t>(mode);
    qdtest::MessageCapture capture;
    std::vector<Point3D> pts;
    for (int i = 0; i <= 50; ++i) pts.push_back({1.0 * i, 0, 0});
    PathPtr path = runThrough(pts);
    EXPECT_EQ(tiltPath(nullptr, &params, path.get()), 1);
    EXPECT_FALSE(qdtest::MessageCapture::sent(1104));  // no step is named as not built
    ASSERT_EQ(path->count, 51);
    for (int i = 0; i < path->count; ++i) {
      EXPECT_NEAR(std::acos(path->axes[i].z), 20 * kDeg, 1e-6) << i;
      EXPECT_GT(mode == 5 ? -path->axes[i].y : path->axes[i].y, 0.0) << i;  // curve and side at +y
    }
  }
  tiltParamsFree(tilt);
  tiltDriverResetState();
}

}  // namespace
