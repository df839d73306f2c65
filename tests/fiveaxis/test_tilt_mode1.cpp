// Tilt mode 1: axes from the second points of the path, the sorted sample list on which the bends
// of the height profile are found, the interpolation across a bend, the lean along the travel and
// the failure of a second point on its path point through the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "fiveaxis/tilt_driver.h"
#include "fiveaxis/tilt_modes_points.h"
#include "framework/memory.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "model/machining_params.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

struct SampleDeleter {
  void operator()(SampleList* l) const { sampleListFree(l); }
};
using SamplePtr = std::unique_ptr<SampleList, SampleDeleter>;

// A run of points with the given positions, second points (axis slots), bytes and classes.
PathPtr runOf(const std::vector<Point3D>& ps, const std::vector<Point3D>& second,
              const std::vector<int>& bytes = {}, const std::vector<int>& classes = {}) {
  PathList* p = pathListNew(static_cast<int>(ps.size()) + 1, 1);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    p->positions[i] = ps[i];
    p->axes[i] = second[i];
    p->axisSet[i] = static_cast<std::uint8_t>(bytes.empty() ? 1 : bytes[i]);
    p->params[i] = static_cast<double>(i);
    const int cls = classes.empty() ? 0 : classes[i];
    p->codes[i] = static_cast<std::uint16_t>((cls << 8) | 1);
  }
  p->count = static_cast<int>(ps.size());
  return PathPtr(p);
}

// Through acos: near 0 good to about 1e-8 only.
double angleBetween(const Point3D& a, const Point3D& b) {
  return std::acos(std::fmax(-1.0, std::fmin(1.0, vecDot(a, b) / vecLength(a) / vecLength(b))));
}

MachiningParams paramsWith(double tilt, double maxTilt) {
  MachiningParams p{};
  p.tool.radius = 10.0;
  p.tiltMode = 1;
  p.tiltAngle = tilt;
  p.maxTilt = maxTilt;
  return p;
}

}  // namespace

// ---- SampleList ---------------------------------------------------------------------------------

// Random inserts from a list of room 1 against a sorted map: ascending x, near duplicates refused.
TEST(SampleList, KeepsAscendingXAndRefusesNearDuplicates) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  SamplePtr list(sampleListNew(0));
  ASSERT_NE(list, nullptr);
  std::map<double, double> oracle;
  for (int k = 0; k < 400; ++k) {
    double x = u(rng);
    if (k % 5 == 4 && !oracle.empty()) x = oracle.begin()->first + 0.000004;  // a near duplicate
    const double y = u(rng);
    bool near = false;
    for (const auto& [ox, oy] : oracle) near = near || std::fabs(ox - x) < 0.00001;
    ASSERT_EQ(sampleListInsert(list.get(), x, y), near ? 0 : 1) << k;
    if (!near) oracle[x] = y;
  }
  ASSERT_EQ(list->count, static_cast<int>(oracle.size()));
  int i = 0;
  for (const auto& [x, y] : oracle) {
    EXPECT_EQ(list->xs[i], x);
    EXPECT_EQ(list->ys[i], y);
    ++i;
  }
  EXPECT_EQ(list->minX, oracle.begin()->first);
  EXPECT_EQ(list->maxX, oracle.rbegin()->first);
}

TEST(SampleList, GrowthFailureLeavesTheListAsItWas) {
  SamplePtr list(sampleListNew(2));
  ASSERT_EQ(sampleListInsert(list.get(), 1.0, 1.0), 1);
  ASSERT_EQ(sampleListInsert(list.get(), 0.0, 2.0), 1);
  memTestFailAt(1);
  EXPECT_EQ(sampleListInsert(list.get(), 0.5, 3.0), -1);
  memResetState();
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->xs[0], 0.0);
  EXPECT_EQ(list->xs[1], 1.0);
  EXPECT_EQ(sampleListInsert(list.get(), 0.5, 3.0), 1);
  EXPECT_EQ(list->xs[1], 0.5);
  EXPECT_EQ(sampleListInsert(nullptr, 0.5, 3.0), -1);
}

// The slopes of a parabola sampled evenly are its derivative at the inner samples (the mean of
// the two chords is exact for a quadratic) and the chord slopes at the ends.
TEST(SampleList, SlopeOfAParabola) {
  SamplePtr list(sampleListNew(4));
  SamplePtr out(sampleListNew(1));
  for (int i = 0; i < 9; ++i) sampleListInsert(list.get(), 0.5 * i, 0.25 * i * i);  // y = x^2
  ASSERT_EQ(sampleListSlope(list.get(), out.get()), 1);
  ASSERT_EQ(out->count, 9);
  for (int i = 1; i < 8; ++i) EXPECT_NEAR(out->ys[i], 2.0 * out->xs[i], 1e-12) << i;
  EXPECT_NEAR(out->ys[0], 0.5, 1e-12);  // chord 0 .. 0.5
  EXPECT_NEAR(out->ys[8], 7.5, 1e-12);  // chord 3.5 .. 4
  SamplePtr one(sampleListNew(1));
  sampleListInsert(one.get(), 0, 0);
  EXPECT_EQ(sampleListSlope(one.get(), out.get()), -1);
  double at = 0;
  EXPECT_EQ(sampleListNextBend(out.get(), -1.0, &at), -1);  // slopes, no sign change beyond 1
}

// ---- the steps --------------------------------------------------------------------------------

TEST(TiltModeAxisFromPoints, AxesAreUnitVectorsFromTheSecondPoints) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-20.0, 20.0);
  std::vector<Point3D> ps, qs;
  for (int i = 0; i < 12; ++i) {
    ps.push_back(Point3D{u(rng), u(rng), u(rng)});
    qs.push_back(Point3D{u(rng), u(rng), u(rng)});
  }
  std::vector<int> bytes(12, 1), classes(12, 0);
  bytes[4] = 0;    // no second point: vertical
  classes[7] = 2;  // a gap: vertical
  PathPtr run = runOf(ps, qs, bytes, classes);
  ASSERT_EQ(tiltAxesFromSecondPoints(run.get()), 1);
  for (int i = 0; i < 12; ++i) {
    Point3D want{0, 0, 1};
    if (i != 4 && i != 7) {
      const Point3D d = vecSub(ps[i], qs[i]);
      want = vecScale(1.0 / vecLength(d), d);
    }
    EXPECT_NEAR(run->axes[i].x, want.x, 1e-12) << i;
    EXPECT_NEAR(run->axes[i].y, want.y, 1e-12) << i;
    EXPECT_NEAR(run->axes[i].z, want.z, 1e-12) << i;
    EXPECT_EQ(run->axisSet[i], bytes[i]) << i;
  }
  // A second point on its path point: 0 and nothing written.
  qs[9] = ps[9];
  PathPtr bad = runOf(ps, qs);
  EXPECT_EQ(tiltAxesFromSecondPoints(bad.get()), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bad->axes[i].x, qs[i].x) << i;
}

// A height profile with one step: the bend lies in the middle of the step's move (where the
// second slope changes sign), and exactly the points within 3 tool radii of it are undefined and
// then filled from both sides, turning monotonically from the axis before to the axis after.
TEST(TiltModeAxisFromPoints, StepInTheHeightProfileIsBridged) {
  const Point3D a{0.3, 0.1, std::sqrt(1 - 0.1)};
  const Point3D b{-0.2, 0.4, std::sqrt(1 - 0.2)};
  std::vector<Point3D> ps, qs;
  for (int i = 0; i <= 100; ++i) {
    const Point3D p{static_cast<double>(i), 0.0, i <= 50 ? 0.0 : 6.0};
    ps.push_back(p);
    qs.push_back(vecSub(p, vecScale(7.0, i <= 50 ? a : b)));
  }
  // The step's move is 50 .. 51: the second slopes are +-h/4 at 50 and 51, their zero at 50.5.
  const double bend = 50.5;
  const double reach = 30.0;  // 3 tool radii
  const double total = angleBetween(a, b);
  // 3D length along the profile from point 20 (the last defined before the bend) to point i.
  const auto walked = [](int i) { return i <= 50 ? i - 20.0 : 30.0 + std::sqrt(37.0) + (i - 51); };
  {
    PathPtr run = runOf(ps, qs);
    ASSERT_EQ(tiltAxesFromSecondPoints(run.get()), 1);
    tiltParamByPlanLength(run.get());
    EXPECT_EQ(tiltUndefineAtBends(run.get(), reach), 1);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(run->axisSet[i], std::fabs(i - bend) < reach ? 0 : 1);
    tiltFillUndefinedAxes(run.get());
    for (int i = 0; i <= 100; ++i) {
      const double share = i <= 20 ? 0.0 : i >= 81 ? 1.0 : walked(i) / walked(81);
      EXPECT_NEAR(angleBetween(a, run->axes[i]), share * total, 1e-7) << i;
      EXPECT_NEAR(angleBetween(run->axes[i], b), (1 - share) * total, 1e-7) << i;
      EXPECT_EQ(run->axisSet[i], 1) << i;
    }
  }
  // The whole mode resamples the filled axes every 4 tool radii: still on the arc, still
  // monotonic, the ends untouched.
  PathPtr run = runOf(ps, qs);
  MachiningParams params = paramsWith(0.0, 1.5);
  ASSERT_EQ(tiltModeAxisFromPoints(run.get(), &params), 1);
  ASSERT_EQ(run->count, 101);
  double last = -1.0;
  for (int i = 0; i <= 100; ++i) {
    const Point3D& ax = run->axes[i];
    EXPECT_NEAR(vecLength(ax), 1.0, 1e-12) << i;
    EXPECT_EQ(run->params[i], i) << "parameters by plan length";
    const double s = angleBetween(a, ax);
    EXPECT_NEAR(s + angleBetween(ax, b), total, 1e-7) << i << ": on the arc from a to b";
    EXPECT_GE(s, last - 1e-12) << i;
    last = s;
  }
  EXPECT_NEAR(angleBetween(a, run->axes[0]), 0.0, 1e-7);
  EXPECT_NEAR(angleBetween(b, run->axes[100]), 0.0, 1e-7);
}

// The lean turns the axis toward the travel by "*TILT_ANGLE", limited by "*TILT_MAX": a flat
// run along x whose second points lie straight below gives (sin t, 0, cos t) at every point.
TEST(TiltModeAxisFromPoints, LeanAlongTheTravel) {
  struct Case {
    double tilt, maxTilt, want;
  };
  const Case cases[] = {{10 * kDeg, 30 * kDeg, 10 * kDeg}, {10 * kDeg, 5 * kDeg, 5 * kDeg}};
  for (const Case& c : cases) {
    std::vector<Point3D> ps, qs;
    for (int i = 0; i < 20; ++i) {
      ps.push_back(Point3D{3.0 * i, 0, 0});
      qs.push_back(Point3D{3.0 * i, 0, -5});
    }
    PathPtr run = runOf(ps, qs);
    MachiningParams params = paramsWith(c.tilt, c.maxTilt);
    ASSERT_EQ(tiltModeAxisFromPoints(run.get(), &params), 1);
    for (int i = 0; i < 20; ++i) {
      EXPECT_NEAR(run->axes[i].x, std::sin(c.want), 1e-9) << i;
      EXPECT_NEAR(run->axes[i].y, 0.0, 1e-12) << i;
      EXPECT_NEAR(run->axes[i].z, std::cos(c.want), 1e-9) << i;
    }
  }
}

// A second point on its path point failed as success, and the run went out with positions in its
// axis slots: the driver now reports 6014 and the path ends before that run.
TEST(TiltModeAxisFromPoints, CoincidingSecondPointCutsThePathBeforeTheRun) {
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  PathPtr path(tiltfix::pathOfClasses({0, 0, 0, 2, 0, 0, 0}));
  for (int i = 0; i < 7; ++i) {
    path->axes[i] = Point3D{static_cast<double>(i), 0, -4};
    path->axisSet[i] = 1;
  }
  path->axes[5] = path->positions[5];
  MachiningParams params = paramsWith(0.0, 1.0);
  {
    qdtest::MessageCapture capture;
    EXPECT_EQ(tiltPath(nullptr, &params, path.get()), -1);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgProblems));
  }
  EXPECT_EQ(path->count, 4) << "the first run and the gap stay";
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(path->axes[i].z, 1.0, 1e-12) << i;
  tiltParamsFree(tilt);
  tiltDriverResetState();
}

// Memory running out while the bends are searched: -1 with the run emptied (its axis slots may
// still hold second points), nothing leaked; once memory suffices the mode succeeds.
TEST(TiltModeAxisFromPoints, MemoryFailureEmptiesTheRun) {
  std::vector<Point3D> ps, qs;
  for (int i = 0; i <= 60; ++i) {
    const Point3D p{static_cast<double>(i), 0.0, i <= 30 ? 0.0 : 6.0};
    ps.push_back(p);
    qs.push_back(vecSub(p, Point3D{0, 0, 5}));
  }
  MachiningParams params = paramsWith(0.1, 1.0);
  bool succeeded = false;
  for (long n = 1; n <= 20 && !succeeded; ++n) {
    PathPtr run = runOf(ps, qs);
    memTestFailAt(n);
    const int r = tiltModeAxisFromPoints(run.get(), &params);
    memResetState();
    if (r == 1) {
      succeeded = true;
      EXPECT_EQ(run->count, 61) << n;
    } else {
      EXPECT_EQ(r, -1) << n;
      EXPECT_EQ(run->count, 0) << n;
    }
  }
  EXPECT_TRUE(succeeded);
}
