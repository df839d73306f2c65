// Tests of the start-axis blend and of the continuation of a run from the previous run's axis:
// the start equals the previous axis, the run's own axes come back from 5 tool radii on, C blends
// the short way round, and degenerate runs give no NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fiveaxis/angle_table.h"
#include "fiveaxis/avoid_head_blend.h"
#include "fiveaxis/tilt_driver.h"
#include "geometry/path_list.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kR = 10.0;

Point3D axisAt(double c, double t) {
  return Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}
double tiltOf(const Point3D& a) { return std::acos(std::fmax(-1.0, std::fmin(1.0, a.z))); }

struct PathDeleter {
  void operator()(PathList* p) const { pathListFree(p); }
};
using PathPtr = std::unique_ptr<PathList, PathDeleter>;

// n points 2 apart along x with parameter 2 i (or all parameters equal), every axis (c, t).
PathPtr runOf(int n, double c, double t, bool equalParams = false) {
  PathList* p = pathListNew(n + 1, 1);
  const Point3D a = axisAt(c, t);
  for (int i = 0; i < n; ++i) {
    p->positions[i] = Point3D{2.0 * i, 0, 0};
    p->axes[i] = a;
    p->axisSet[i] = 1;
    p->params[i] = equalParams ? 0.0 : 2.0 * i;
    p->codes[i] = 1;
  }
  p->count = n;
  p->sense = 1;
  return PathPtr(p);
}

MachiningParams blendParams() {
  MachiningParams p{};
  p.tool.radius = kR;
  p.tiltAngle = 0.3;
  p.maxTilt = 1.2;
  p.cRangePos = 0.5;
  p.cRangeNeg = 0.5;
  return p;
}

void expectAxisNear(const Point3D& a, const Point3D& b, const char* what, int i) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what << " point " << i;
  EXPECT_NEAR(a.y, b.y, 1e-12) << what << " point " << i;
  EXPECT_NEAR(a.z, b.z, 1e-12) << what << " point " << i;
}

// The start takes the previous axis, points beyond 5 R keep their own, and in between tilt and C
// move steadily from one to the other; C takes the short way across the half turn.
TEST(AvoidBlend, StartFromPreviousAxisOverFiveRadii) {
  struct Case {
    const char* what;
    double c, t;          // the run's own axis
    double prevC, prevT;  // the previous axis
  };
  const Case cases[] = {
      {"tilt and C", 0.2, 0.3, 1.0, 0.6},
      {"C across the half turn", -3.0, 0.3, 3.0, 0.3},
      {"tilt only", 0.5, 0.2, 0.5, 0.7},
  };
  const MachiningParams params = blendParams();
  for (const Case& c : cases) {
    PathPtr run = runOf(40, c.c, c.t);  // 78 long
    const Point3D own = run->axes[0];
    const Point3D prev = axisAt(c.prevC, c.prevT);
    EXPECT_EQ(tiltContinueFromPrevious(run.get(), prev, &params), 0);
    expectAxisNear(run->axes[0], prev, c.what, 0);
    double lastTilt = tiltOf(run->axes[0]);
    for (int i = 1; i < run->count; ++i) {
      const Point3D& a = run->axes[i];
      EXPECT_NEAR(vecLength(a), 1.0, 1e-12) << c.what;
      if (run->positions[i].x > 5 * kR) {
        expectAxisNear(a, own, c.what, i);
        continue;
      }
      // Tilt moves monotonously from the previous tilt to the run's own.
      const double t = tiltOf(a);
      if (c.prevT > c.t) {
        EXPECT_LE(t, lastTilt + 1e-12) << c.what << " point " << i;
      } else {
        EXPECT_GE(t, lastTilt - 1e-12) << c.what << " point " << i;
      }
      lastTilt = t;
      // C between the two, by the shorter way.
      const double ca = std::atan2(a.y, a.x);
      const double span = std::remainder(c.c - c.prevC, 2 * kPi);
      const double from = std::remainder(ca - c.prevC, 2 * kPi);
      EXPECT_GE(from * (span >= 0 ? 1 : -1), -1e-9) << c.what << " point " << i;
      EXPECT_LE(std::fabs(from), std::fabs(span) + 1e-9) << c.what << " point " << i;
    }
  }
}

// A single point or a run whose parameters do not advance has no length to blend over: the first
// entry takes the start's angles, the others keep theirs, and nothing becomes NaN.
TEST(AvoidBlend, NoLengthGivesNoNaN) {
  const Point3D prev = axisAt(1.0, 0.6);
  for (const bool equal : {false, true}) {
    const int n = equal ? 6 : 1;
    PathPtr run = runOf(n, 0.2, 0.3, equal);
    const Point3D own = run->axes[0];
    AxisAngleTable* table = avoidAngleTableNew(run.get(), 0.3, 1.2);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < table->count; ++i) {
      axisTilt(run->axes[i], &table->entries[i].tilt);
      axisAzimuth(run->axes[i], &table->entries[i].c);
    }
    EXPECT_EQ(avoidBlendStartAxis(run.get(), table, prev, 5 * kR), 0);
    EXPECT_NEAR(table->entries[0].tilt, 0.6, 1e-12);
    EXPECT_NEAR(table->entries[0].c, 1.0, 1e-12);
    for (int i = 1; i < table->count; ++i) {
      EXPECT_NEAR(table->entries[i].tilt, 0.3, 1e-12) << i;
      EXPECT_NEAR(table->entries[i].c, 0.2, 1e-12) << i;
    }
    avoidAngleTableFree(table);
    const MachiningParams params = blendParams();
    EXPECT_EQ(tiltContinueFromPrevious(run.get(), prev, &params), 0);
    expectAxisNear(run->axes[0], prev, "first", 0);
    for (int i = 1; i < run->count; ++i) expectAxisNear(run->axes[i], own, "rest", i);
    for (int i = 0; i < run->count; ++i) EXPECT_FALSE(std::isnan(run->axes[i].x)) << i;
  }
}

// An upright previous axis has no C: only the tilt is blended. A run of upright axes has no
// angles at all and stays as it is.
TEST(AvoidBlend, UprightAxes) {
  const MachiningParams params = blendParams();
  PathPtr run = runOf(40, 0.9, 0.4);
  EXPECT_EQ(tiltContinueFromPrevious(run.get(), Point3D{0, 0, 1}, &params), 0);
  EXPECT_NEAR(run->axes[0].z, 1.0, 1e-12);
  for (int i = 1; i < run->count; ++i) {
    EXPECT_NEAR(std::atan2(run->axes[i].y, run->axes[i].x), 0.9, 1e-12) << i;
  }
  PathPtr upright = runOf(10, 0.0, 0.0);
  EXPECT_EQ(tiltContinueFromPrevious(upright.get(), axisAt(0.5, 0.5), &params), 0);
  for (int i = 0; i < upright->count; ++i) EXPECT_EQ(upright->axes[i].z, 1.0);
  EXPECT_EQ(tiltContinueFromPrevious(nullptr, Point3D{0, 0, 1}, &params), 0);
}

// The driver blends a run that starts close to the previous run's end from that end's axis.
TEST(AvoidBlend, TiltDriverContinuesFromThePreviousRun) {
  tiltDriverResetState();
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  MachiningParams params = blendParams();
  params.tiltMode = 7;  // axes as they come
  params.avoidStrategy = 1;
  tilt->prevValid = 1;
  tilt->lastPoint = Point3D{-0.5, 0, 0};
  tilt->lastAxis = axisAt(1.0, 0.6);
  PathPtr run = runOf(40, 0.2, 0.3);
  EXPECT_EQ(tiltRun(run.get(), nullptr, &params), 1);
  expectAxisNear(run->axes[0], axisAt(1.0, 0.6), "driver", 0);
  expectAxisNear(run->axes[39], axisAt(0.2, 0.3), "driver", 39);
  tiltParamsFree(tilt);
  tiltDriverResetState();
}

}  // namespace
