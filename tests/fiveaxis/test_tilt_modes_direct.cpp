// Tilt modes 8, 9 and 10 against closed forms: the axis of a guide path at its crossing with the
// run, one axis along the chord turned by whole degrees out of a forbidden sector of azimuths (the
// holder query's test answer), and radial axes with a side angle and a side offset.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "angle_region_fixture.h"
#include "cycles/run_reset.h"
#include "fiveaxis/tilt_driver.h"
#include "fiveaxis/tilt_modes_direct.h"
#include "geometry/csys.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/machining_params.h"

namespace {

using anglefix::PathPtr;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// A run through the given plan points at height z, parameters by index, vertical axes, byte 0.
PathPtr runThrough(const std::vector<Point2D>& pts, double z = 0.0,
                   const std::vector<int>& classes = {}) {
  PathList* p = pathListNew(static_cast<int>(pts.size()) + 1, 1);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    p->positions[i] = Point3D{pts[i].x, pts[i].y, z};
    p->axes[i] = Point3D{0, 0, 1};
    p->axisSet[i] = 0;
    p->params[i] = static_cast<double>(i);
    const int cls = classes.empty() ? 0 : classes[i];
    p->codes[i] = static_cast<std::uint16_t>((cls << 8) | 1);
  }
  p->count = static_cast<int>(pts.size());
  return PathPtr(p);
}

Point3D axisOf(double c, double t) {
  return Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

void expectAxis(const Point3D& got, const Point3D& want, const std::string& what,
                double tol = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The unit axis turned from a toward b by the share f of their angle (spherical interpolation).
Point3D slerp(const Point3D& a, const Point3D& b, double f) {
  const double th = std::acos(vecDot(a, b));
  return vecAdd(vecScale(std::sin((1 - f) * th) / std::sin(th), a),
                vecScale(std::sin(f * th) / std::sin(th), b));
}

class TiltModes : public anglefix::AngleWorld {
 protected:
  void SetUp() override {
    AngleWorld::SetUp();
    cyc3dResetRunState(nullptr);
    holderQuerySetTestFn(anglefix::answer);
    params_.tool.radius = 10.0;
    params_.tiltAngle = 20 * kDeg;
    params_.maxTilt = 60 * kDeg;
  }
  void TearDown() override {
    cyc3dResetRunState(nullptr);
    AngleWorld::TearDown();
  }
  MachiningParams params_{};
};

// ---- mode 8 -------------------------------------------------------------------------------------

// A guide from (5, -10) to (5, 10), parameters 0 .. 20, axes a at its start and b at its end.
struct Guide {
  PathPtr path;
  TiltGuideNode node{nullptr, nullptr};
};
Guide guideAcross(double x, const Point3D& a, const Point3D& b) {
  Guide g;
  g.path = runThrough({{x, -10}, {x, 10}});
  g.path->params[1] = 20.0;
  g.path->axes[0] = a;
  g.path->axes[1] = b;
  g.node.path = g.path.get();
  return g;
}

// Runs crossing the guide at y take the guide's axis at the parameter of the crossing, the share
// (y + 10) / 20 of the way from a to b; the first guide in the list that crosses wins.
TEST_F(TiltModes, GuideAxisAtTheCrossing) {
  const Point3D a = axisOf(0.3, 0.4);
  const Point3D b = axisOf(1.2, 0.2);
  Guide missing = guideAcross(50.0, axisOf(2, 0.5), axisOf(2, 0.5));  // crosses no run
  Guide g = guideAcross(5.0, a, b);
  Guide later = guideAcross(7.0, axisOf(-1, 0.5), axisOf(-1, 0.5));
  missing.node.next = &g.node;
  g.node.next = &later.node;
  for (const double y : {-7.5, 0.0, 3.0, 9.0}) {
    PathPtr run = runThrough({{0, y}, {4, y + 0.1}, {6, y - 0.1}, {12, y}});
    TiltGuideNode* used = nullptr;
    ASSERT_EQ(tiltModeGuideCurves(run.get(), &missing.node, &params_, &used), 1);
    EXPECT_EQ(used, &g.node);
    // The crossing of (4, y + 0.1) .. (6, y - 0.1) with x = 5 lies at y.
    double u = 0;
    ASSERT_EQ(tiltGuideCrossingParam(g.path.get(), run.get(), 0, 3, &u), 1);
    EXPECT_NEAR(u, y + 10.0, 1e-12);
    const Point3D want = slerp(a, b, (y + 10.0) / 20.0);
    for (int i = 0; i < run->count; ++i) expectAxis(run->axes[i], want, "y " + std::to_string(y));
  }
}

// Without a crossing guide a run takes the remembered axis: vertical after the run-start reset,
// then the axis given to the run before, also across the runs of one path.
TEST_F(TiltModes, GuideAxisRememberedBetweenRuns) {
  PathPtr first = runThrough({{0, 0}, {10, 0}});
  ASSERT_EQ(tiltModeGuideCurves(first.get(), nullptr, &params_, nullptr), 1);
  for (int i = 0; i < 2; ++i) expectAxis(first->axes[i], Point3D{0, 0, 1}, "no guide");

  const Point3D a = axisOf(0.3, 0.4);
  Guide g = guideAcross(5.0, a, a);
  // Three runs: the first crosses nothing, the second crosses the guide, the third does not; the
  // gap (class 2) and the run end (class 10) points between them belong to no run.
  PathPtr path = runThrough({{20, 0}, {30, 0}, {0, 1}, {1, 1}, {10, 1}, {20, 2}, {21, 2}, {30, 2}},
                            0.0, {0, 0, 2, 0, 0, 10, 0, 0});
  ASSERT_EQ(tiltModeGuideCurves(path.get(), &g.node, &params_, nullptr), 1);
  const Point3D up{0, 0, 1};
  const std::vector<Point3D> want = {up, up, up, a, a, up, a, a};
  for (int i = 0; i < 8; ++i) expectAxis(path->axes[i], want[i], "point " + std::to_string(i));
  PathPtr next = runThrough({{40, 0}, {50, 0}});
  ASSERT_EQ(tiltModeGuideCurves(next.get(), nullptr, &params_, nullptr), 1);
  expectAxis(next->axes[0], a, "remembered by the next call");
  cyc3dResetRunState(nullptr);
  ASSERT_EQ(tiltModeGuideCurves(next.get(), nullptr, &params_, nullptr), 1);
  expectAxis(next->axes[0], Point3D{0, 0, 1}, "a new job starts vertical");
}

// The driver hands the guide list of the tilt record to mode 8 and keeps the node it used.
TEST_F(TiltModes, DriverPassesTheGuideList) {
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  const Point3D a = axisOf(-0.7, 0.3);
  Guide g = guideAcross(5.0, a, a);
  tilt->guidePaths = &g.node;
  params_.tiltMode = 8;
  PathPtr path = runThrough({{0, 0}, {10, 0}, {20, 0}});
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), 1);
  for (int i = 0; i < 3; ++i) expectAxis(path->axes[i], a, "driver");
  EXPECT_EQ(tilt->guideIndex, &g.node);
  tiltParamsFree(tilt);
}

// ---- mode 9 -------------------------------------------------------------------------------------

TEST_F(TiltModes, ChordAxis) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-30.0, 30.0);
  for (int k = 0; k < 20; ++k) {
    std::vector<Point2D> pts;
    for (int i = 0; i < 6; ++i) pts.push_back(Point2D{u(rng), u(rng)});
    const double c = std::atan2(pts[5].y - pts[0].y, pts[5].x - pts[0].x);
    for (const int reverse : {0, 1}) {
      PathPtr run = runThrough(pts, 3.0);
      ASSERT_EQ(tiltModeRunChord(run.get(), &params_, reverse, 0), 1);
      const Point3D want = axisOf(c + (reverse != 0 ? kPi : 0.0), params_.tiltAngle);
      for (int i = 0; i < 6; ++i) expectAxis(run->axes[i], want, "chord", 1e-12);
    }
  }
  // A closed run or a single point has no chord: -1, and the driver reports 6014.
  PathPtr closed = runThrough({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
  EXPECT_EQ(tiltModeRunChord(closed.get(), &params_, 0, 0), -1);
  PathPtr one = runThrough({{0, 0}});
  EXPECT_EQ(tiltModeRunChord(one.get(), &params_, 0, 0), -1);
  TiltParams* tilt = tiltParamsNew();
  tiltParamsSet(tilt);
  params_.tiltMode = 9;
  {
    qdtest::MessageCapture capture;
    EXPECT_EQ(tiltPath(nullptr, &params_, closed.get()), -1);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgProblems));
  }
  tiltParamsFree(tilt);
}

// The test answer forbids the azimuths from the chord - lo to the chord + hi at every tilt; the
// chord is turned by -1, +1, -2, +2 ... degrees, so the first free turn is the closer free side,
// the negative one on a tie. Nothing free within 45 degrees empties the run.
TEST_F(TiltModes, ChordTurnedOutOfAForbiddenSector) {
  struct Case {
    const char* name;
    double lo, hi;  // degrees
    int turn;       // expected turn in degrees; 0 none
  };
  const Case cases[] = {
      {"right side first", 20.5, 25.5, -21},
      {"left side closer", 30.5, 20.5, 21},
      {"tie goes right", 3.5, 3.5, -4},
      {"nothing within 45", 45.5, 45.5, 0},
  };
  holderSetUseCollisionModel(1);
  params_.holderCheck5x = 1;
  const double c = std::atan2(4.0, 10.0);
  for (const Case& k : cases) {
    anglefix::world() = anglefix::World{};
    tiltModesDirectResetState();  // each case as a new run
    rect(c - k.lo * kDeg, c + k.hi * kDeg, 0.0, kPi);
    params_.avoidCollisions = 1;
    qdtest::MessageCapture capture;
    PathPtr run = runThrough({{0, 0}, {5, 3}, {10, 4}}, 2.0);
    const int r = tiltModeRunChord(run.get(), &params_, 0, 0);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgChordAvoid)) << k.name;
    if (k.turn == 0) {
      EXPECT_EQ(r, -2) << k.name;
      EXPECT_EQ(run->count, 0) << k.name;
      continue;
    }
    ASSERT_EQ(r, 1) << k.name;
    ASSERT_EQ(run->count, 3) << k.name;
    for (int i = 0; i < 3; ++i)
      expectAxis(run->axes[i], axisOf(c + k.turn * kDeg, params_.tiltAngle), k.name, 1e-12);
  }
  // The warning goes out once per run.
  qdtest::MessageCapture capture;
  PathPtr again = runThrough({{0, 0}, {5, 3}, {10, 4}}, 2.0);
  EXPECT_EQ(tiltModeRunChord(again.get(), &params_, 0, 0), -2);
  EXPECT_FALSE(qdtest::MessageCapture::sent(kTiltMsgChordAvoid));
  // Without avoidance a collision is not searched round.
  cyc3dResetRunState(nullptr);
  holderQuerySetTestFn(anglefix::answer);
  holderSetUseCollisionModel(1);
  params_.avoidCollisions = 0;
  PathPtr plain = runThrough({{0, 0}, {5, 3}, {10, 4}}, 2.0);
  EXPECT_EQ(tiltModeRunChord(plain.get(), &params_, 0, 0), -2);
  EXPECT_EQ(plain->count, 0);
}

// With the model check a collision of the holder model cannot be avoided: the run is emptied at
// once, with no search.
TEST_F(TiltModes, ChordModelCheckCollisionEmptiesTheRun) {
  const double c = std::atan2(4.0, 10.0);
  rect(c - 5 * kDeg, c + 5 * kDeg, 0.0, kPi);
  params_.holderCheck5x = 1;
  params_.avoidCollisions = 1;
  qdtest::MessageCapture capture;
  PathPtr run = runThrough({{0, 0}, {5, 3}, {10, 4}}, 2.0);
  EXPECT_EQ(tiltModeRunChord(run.get(), &params_, 0, 1), -2);
  EXPECT_EQ(run->count, 0);
  EXPECT_FALSE(qdtest::MessageCapture::sent(kTiltMsgChordAvoid));
  PathPtr free = runThrough({{0, 0}, {5, -3}, {-10, 4}}, 2.0);
  EXPECT_EQ(tiltModeRunChord(free.get(), &params_, 0, 1), 1);
  EXPECT_EQ(free->count, 3);
}

// ---- mode 10 ------------------------------------------------------------------------------------

// Random points: tilt "*TILT_ANGLE" and C the azimuth of the point seen from the origin; with a
// side angle every axis a turns toward n = unit(z x a) = (-sin C, cos C, 0); with a side offset
// every point moves by -offset unit(z x axis).
TEST_F(TiltModes, RadialAxesSideAngleAndOffset) {
  struct Case {
    double side, offset;
  };
  const Case cases[] = {{0, 0}, {15 * kDeg, 0}, {0, 2.5}, {-10 * kDeg, 0}, {25 * kDeg, 4.0}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-40.0, 40.0);
  std::vector<Point2D> pts;
  for (int i = 0; i < 15; ++i) pts.push_back(Point2D{u(rng), u(rng)});
  for (const Case& k : cases) {
    PathPtr run = runThrough(pts, 1.5);
    ASSERT_EQ(tiltModeRadial(&params_, run.get(), k.side, k.offset), 1);
    // A negative side angle is no side angle.
    const double phi = k.side >= 0.00001 ? k.side : 0.0;
    for (int i = 0; i < 15; ++i) {
      const double c = std::atan2(pts[i].y, pts[i].x);
      const Point3D a = axisOf(c, params_.tiltAngle);
      const Point3D n{-std::sin(c), std::cos(c), 0.0};
      const Point3D want = vecAdd(vecScale(std::cos(phi), a), vecScale(std::sin(phi), n));
      expectAxis(run->axes[i], want, "axis " + std::to_string(i), 1e-12);
      EXPECT_EQ(run->axisSet[i], 1);
      // The offset goes across the final axis: (-sin C', cos C', 0) of its azimuth C'.
      const double c2 = std::atan2(want.y, want.x);
      const Point3D across{-std::sin(c2), std::cos(c2), 0.0};
      const Point3D p = vecSub(Point3D{pts[i].x, pts[i].y, 1.5}, vecScale(k.offset, across));
      expectAxis(run->positions[i], p, "position " + std::to_string(i), 1e-12);
    }
  }
  // The maximum tilt limits the radial tilt.
  params_.maxTilt = 10 * kDeg;
  PathPtr run = runThrough(pts, 1.5);
  ASSERT_EQ(tiltModeRadial(&params_, run.get(), 0.0, 0.0), 1);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(run->axes[i].z, std::cos(10 * kDeg), 1e-12);
}

// A point above the origin has no radial direction: vertical axis, byte 0, message 6010; with a
// side angle that vertical axis cannot be turned: 6062 and -2.
TEST_F(TiltModes, RadialAxisAboveTheOrigin) {
  {
    qdtest::MessageCapture capture;
    PathPtr run = runThrough({{0, 0}, {10, 0}}, 4.0);
    ASSERT_EQ(tiltModeRadial(&params_, run.get(), 0.0, 0.0), 1);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgOnTiltAxis));
    expectAxis(run->axes[0], Point3D{0, 0, 1}, "above the origin");
    EXPECT_EQ(run->axisSet[0], 0);
    expectAxis(run->axes[1], axisOf(0, params_.tiltAngle), "beside it");
  }
  for (const double offset : {0.0, 3.0}) {
    qdtest::MessageCapture capture;
    PathPtr run = runThrough({{10, 0}, {0, 0}}, 4.0);
    EXPECT_EQ(tiltModeRadial(&params_, run.get(), offset > 0 ? 0.0 : 10 * kDeg, offset), -2);
    EXPECT_EQ(qdtest::MessageCapture::sent(kTiltMsgVectors), offset == 0.0);
    EXPECT_EQ(run->positions[0].y, 0.0) << "no point moved";
  }
}

// A computation centred on the part stands off the tool system across its axis: the axes lean
// from the vertical through the tool system's origin, wherever the computation has it (they
// leant from the computation's 0, the world's origin). Points are placed by their tool-system
// coordinates q, through the world, into the computation; the axis's azimuth there is q's, as
// the tool system's axes are the computation's. The point above the frame's origin gets 6010.
TEST_F(TiltModes, RadialAxesLeanFromTheToolSystemsOriginWhereTheComputationIsCentred) {
  const Point3D origin{30, -20, 5};
  csysSetFrame(Point3D{0, 0, 0}, Point3D{1, 0, 0}, Point3D{0, 1, 0}, Point3D{0, 0, 1});
  csysSetTool(origin, Point3D{0, 1, 0}, Point3D{-1, 0, 0}, Point3D{0, 0, 1});
  csysCentreOnPart(1);
  ASSERT_EQ(csysPrepare(), 1);
  ASSERT_EQ(csysMulScale(2.0), 1);
  const std::vector<Point2D> inTool = {{0, 0}, {7, 0}, {-3, 4}, {0, -12}, {25, 25}, {-40, 1}};
  PathPtr run = runThrough(std::vector<Point2D>(inTool.size()), 2.0);
  for (std::size_t i = 0; i < inTool.size(); ++i) {
    // q in the world: the origin plus q along the tool frame's x (0, 1, 0) and y (-1, 0, 0)
    Point3D p{origin.x - inTool[i].y, origin.y + inTool[i].x, origin.z + 2.0};
    csysWorldToTool(&p);
    run->positions[i] = p;
  }
  qdtest::MessageCapture capture;
  ASSERT_EQ(tiltModeRadial(&params_, run.get(), 0.0, 0.0), 1);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgOnTiltAxis));
  expectAxis(run->axes[0], Point3D{0, 0, 1}, "above the frame's origin");
  EXPECT_EQ(run->axisSet[0], 0);
  for (std::size_t i = 1; i < inTool.size(); ++i) {
    const double c = std::atan2(inTool[i].y, inTool[i].x);
    expectAxis(run->axes[i], axisOf(c, params_.tiltAngle), "point " + std::to_string(i), 1e-9);
    EXPECT_EQ(run->axisSet[i], 1);
  }
}

}  // namespace
