// Tilt mode 11: the sideways axes, the C window that widens when the holder query's test answer
// frees no azimuth inside it, the skip of a run that cannot be freed, C kept continuous between
// two runs across the turn at +-pi, and a box scene with the real holder query whose axes the
// test checks with its own holder check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "angle_region_fixture.h"
#include "cycles/run_reset.h"
#include "fiveaxis/tilt_modes_crange.h"
#include "freeline/fline_simple.h"
#include "geometry/lists.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "model/coll_object.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/machining_params.h"
#include "model/model_fixture.h"
#include "support/mesh_gen.h"

namespace {

using anglefix::PathPtr;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// n points from start along the plan direction of azimuth heading, spacing 1, parameters by
// length, vertical axes.
PathPtr runAlong(const Point3D& start, double heading, int n) {
  PathList* p = pathListNew(n + 1, 1);
  for (int i = 0; i < n; ++i) {
    p->positions[i] =
        Point3D{start.x + i * std::cos(heading), start.y + i * std::sin(heading), start.z};
    p->axes[i] = Point3D{0, 0, 1};
    p->axisSet[i] = 0;
    p->params[i] = i;
    p->codes[i] = 1;
  }
  p->count = n;
  return PathPtr(p);
}

double azimuth(const Point3D& a) { return std::atan2(a.y, a.x); }
double tiltOf(const Point3D& a) { return std::acos(std::fmax(-1.0, std::fmin(1.0, a.z))); }

int countSent(int code) {
  int n = 0;
  const std::string prefix = std::to_string(code);
  for (const std::string& t : qdtest::capturedMessages()) {
    if (t == prefix || t.rfind(prefix + ",", 0) == 0) ++n;
  }
  return n;
}

class TiltModeCRange : public anglefix::AngleWorld {
 protected:
  void SetUp() override {
    cyc3dResetRunState(nullptr);
    AngleWorld::SetUp();
    params_.tool.radius = 10.0;
    params_.tiltAngle = 20 * kDeg;
    params_.maxTilt = 60 * kDeg;
    params_.holderCheck5x = 1;
  }
  void TearDown() override {
    AngleWorld::TearDown();
    cyc3dResetRunState(nullptr);
  }
  // Frees only the azimuths from lo to hi (radians, lo < hi < lo + 2 pi), at every tilt.
  static void freeOnly(double lo, double hi) { rect(hi, lo + 2 * kPi, 0.0, kPi); }
  MachiningParams params_{};
};

// Without the holder check the axes lean sideways by "*TILT_ANGLE": left of the travel along +x
// is +y.
TEST_F(TiltModeCRange, SidewaysWithoutCheck) {
  params_.holderCheck5x = 0;
  for (const int side : {1, -1}) {
    PathPtr run = runAlong(Point3D{0, 0, 0}, 0.0, 30);
    ASSERT_EQ(tiltModeCRange(nullptr, run.get(), &params_, side, 30 * kDeg, 0, 0, 1), 1);
    for (int i = 0; i < run->count; ++i) {
      EXPECT_NEAR(run->axes[i].x, 0.0, 1e-9) << i;
      EXPECT_NEAR(run->axes[i].y, side * std::sin(20 * kDeg), 1e-9) << i;
    }
  }
}

// The test answer frees C only between two angles away from the sideways C (90 degrees along +x):
// the window (half-width 30 degrees) doubles to 60, then to just under 90 (not 120); 7100 for each
// widening, 7101 and an empty run when even that holds no free C.
TEST_F(TiltModeCRange, WindowWidensUpToJustUnderAQuarterTurn) {
  struct Case {
    const char* name;
    double from, to;  // free C, degrees away from the sideways C
    int widened;      // 7100 sent
    bool skipped;
  };
  const Case cases[] = {
      {"free inside 30", 10, 25, 0, false},
      {"free at 40 to 55", 40, 55, 1, false},
      {"free at 70 to 85", 70, 85, 2, false},
      {"free at 95 to 110: beyond the cap", 95, 110, 2, true},
  };
  for (const Case& c : cases) {
    anglefix::world() = anglefix::World{};
    tiltModeCRangeResetState();  // each case as a new job
    freeOnly((90 + c.from) * kDeg, (90 + c.to) * kDeg);
    qdtest::MessageCapture capture;
    PathPtr run = runAlong(Point3D{0, 0, 0}, 0.0, 30);
    const int r = tiltModeCRange(nullptr, run.get(), &params_, 1, 30 * kDeg, 0, 0, 1);
    EXPECT_EQ(countSent(kTiltMsgCRangeWidened), c.widened) << c.name;
    EXPECT_EQ(qdtest::MessageCapture::sent(kTiltMsgCRangeSkip), c.skipped) << c.name;
    if (c.skipped) {
      EXPECT_EQ(r, -2) << c.name;
      EXPECT_EQ(run->count, 0) << c.name;
      continue;
    }
    EXPECT_EQ(r, 1) << c.name;
    ASSERT_GT(run->count, 1) << c.name;
    for (int i = 0; i < run->count; ++i) {
      EXPECT_TRUE(isFree(azimuth(run->axes[i]), tiltOf(run->axes[i]), run->positions[i]))
          << c.name << " point " << i;
    }
  }
}

// "*COLL_CONTINUE": a run that cannot be freed is skipped (emptied, 7101) and the mode reports
// success, so no colliding move is emitted and the path goes on.
TEST_F(TiltModeCRange, ContinueSkipsARunThatCannotBeFreed) {
  freeOnly(200 * kDeg, 210 * kDeg);
  for (const int cont : {0, 1}) {
    qdtest::MessageCapture capture;
    PathPtr run = runAlong(Point3D{0, 0, 0}, 0.0, 20);
    EXPECT_EQ(tiltModeCRange(nullptr, run.get(), &params_, 1, 30 * kDeg, cont, 0, 1),
              cont != 0 ? 1 : -2);
    EXPECT_EQ(run->count, 0);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgCRangeSkip));
  }
}

// Two runs heading north, the first turning slightly east of it, the second slightly west: their
// sideways C (left of the travel) lie at +179.7 and -179.7 degrees. The second run starts from the
// first one's last axis, an azimuth a whole turn away from its C window: the start value was
// taken unwrapped, the fit failed and the run was lost. C now runs on across +-pi and the result
// is 1, not 2; a run far away is not continued.
TEST_F(TiltModeCRange, CContinuousAcrossTheTurnBetweenRuns) {
  const double e = 0.3 * kDeg;
  PathPtr first = runAlong(Point3D{0, 0, 0}, kPi / 2 - e, 25);
  ASSERT_EQ(tiltModeCRange(nullptr, first.get(), &params_, 1, 30 * kDeg, 0, 0, 1), 1);
  const Point3D lastAxis = first->axes[first->count - 1];
  const Point3D lastPoint = first->positions[first->count - 1];
  PathPtr second = runAlong(lastPoint, kPi / 2 + e, 25);
  EXPECT_EQ(tiltModeCRange(nullptr, second.get(), &params_, 1, 30 * kDeg, 0, 0, 1), 1);
  EXPECT_NEAR(second->axes[0].x, lastAxis.x, 1e-9);
  EXPECT_NEAR(second->axes[0].y, lastAxis.y, 1e-9);
  // C runs on smoothly from the previous run's C through +-pi to the sideways C of this run.
  for (int i = 1; i < second->count; ++i) {
    const double step =
        std::remainder(azimuth(second->axes[i]) - azimuth(second->axes[i - 1]), 2 * kPi);
    EXPECT_LT(std::fabs(step), 1.0 * kDeg) << i;
  }
  EXPECT_GT(azimuth(lastAxis), 90 * kDeg);
  EXPECT_NEAR(azimuth(second->axes[second->count - 1]), -kPi + e, 1e-6);
  EXPECT_EQ(flineKeepStartValue(), 0) << "the fit's keep-start switch is off again";

  // A run that starts far from the last one and whose first axis differs by more than 0.02.
  PathPtr far = runAlong(Point3D{100, 0, 0}, 0.0, 25);
  EXPECT_EQ(tiltModeCRange(nullptr, far.get(), &params_, 1, 30 * kDeg, 0, 0, 1), 2);
  // A new job does not continue from the last run of the one before.
  cyc3dResetRunState(nullptr);
  holderQuerySetTestFn(anglefix::answer);
  PathPtr fresh = runAlong(Point3D{100, 0, 0}, 0.0, 25);
  EXPECT_EQ(tiltModeCRange(nullptr, fresh.get(), &params_, 1, 30 * kDeg, 0, 0, 1), 1);
}

// With a tilt band in which only some tilts are free, the search changes the tilt ("*ATEST") and
// reports the range it used: 7102 for one tilt, 7103 with the smallest and the largest.
TEST_F(TiltModeCRange, TiltChangeIsReported) {
  rect(-kPi, kPi, 15 * kDeg, 25 * kDeg);  // the run's tilt of 20 degrees is forbidden
  qdtest::MessageCapture capture;
  PathPtr run = runAlong(Point3D{0, 0, 0}, 0.0, 30);
  const int r = tiltModeCRange(nullptr, run.get(), &params_, 1, 30 * kDeg, 0, 1, 1);
  EXPECT_GE(r, 1);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgTiltChanged) ||
              qdtest::MessageCapture::sent(kTiltMsgTiltVaries));
  for (int i = 0; i < run->count; ++i)
    EXPECT_TRUE(isFree(azimuth(run->axes[i]), tiltOf(run->axes[i]), run->positions[i])) << i;
}

}  // namespace

// ---- the real holder query on a box scene ---------------------------------------------------

namespace {

// The holder: a cylinder of radius 15 from 40 to 80 along the axis from the tool position, built
// as a prism of 48 sides for the real query.
constexpr double kHolderR = 15.0;
constexpr double kHolderFrom = 40.0;
constexpr double kHolderTo = 80.0;
constexpr int kHolderSides = 48;

struct Box {
  Point3D lo, hi;
};

// A generated mesh as the triangles of the collision model.
std::vector<Tri3D> trianglesOf(const qdtest::gen::Mesh& m) {
  std::vector<Tri3D> t;
  for (const qdtest::gen::Tri& g : m.tris) {
    Tri3D q{};
    for (int k = 0; k < 3; ++k) q.v[k] = Point3D{g.v[k].x, g.v[k].y, g.v[k].z};
    t.push_back(q);
  }
  return t;
}

// The test's own check of the holder's core: balls of the holder's radius about axis points at
// least that radius from the holder's ends lie inside the holder; none may come closer to a box
// than its radius less margin (the prism's sag, the sampling and single precision).
bool holderCoreHits(const Point3D& p, const Point3D& a, const std::vector<Box>& boxes,
                    double margin) {
  for (double s = kHolderFrom + kHolderR; s <= kHolderTo - kHolderR + 1e-9; s += 0.15) {
    const Point3D q = vecAdd(p, vecScale(s, a));
    for (const Box& b : boxes) {
      const double dx = std::max({b.lo.x - q.x, 0.0, q.x - b.hi.x});
      const double dy = std::max({b.lo.y - q.y, 0.0, q.y - b.hi.y});
      const double dz = std::max({b.lo.z - q.z, 0.0, q.z - b.hi.z});
      if (std::sqrt(dx * dx + dy * dy + dz * dz) < kHolderR - margin) return true;
    }
  }
  return false;
}

}  // namespace

// A run along +y at x = 0 leans left, toward -x, where a wall stands from y = 30 to 70: the
// sideways holder hits it. Mode 11 turns C along the wall (widening the window as needed): every
// axis left is free by the test's own check, and the tilt stays within the maximum.
TEST_F(TiltModeCRange, BoxSceneWithTheRealQuery) {
  holderQueryResetState();  // the real query
  const std::vector<Box> boxes = {{{-200, -200, -10}, {200, 200, 0}},
                                  {{-40, 30, 0}, {-20, 70, 150}}};
  qdtest::gen::Mesh part;
  for (const Box& b : boxes) {
    qdtest::gen::detail::box(part, qdtest::gen::Vec{b.lo.x, b.lo.y, b.lo.z},
                             qdtest::gen::Vec{b.hi.x, b.hi.y, b.hi.z});
  }
  qdtest::gen::Mesh holder;
  qdtest::gen::detail::prism(holder, qdtest::gen::detail::ngon(kHolderSides, kHolderR, 0, 0, 0),
                             qdtest::gen::Vec{0, 0, 0}, kHolderFrom, kHolderTo);
  HolderCollisionModel& m = *holderModel();
  m.partBody = qdtest::floatTriList(trianglesOf(part));
  m.partObject = collObjectNew(m.partBody);
  m.holderBody = qdtest::floatTriList(trianglesOf(holder));
  m.holderObject = collObjectNew(m.holderBody);
  m.pairs = lstRec8New(100);
  ASSERT_NE(m.partObject, nullptr);
  ASSERT_NE(m.holderObject, nullptr);
  params_.tiltAngle = 0.3;
  params_.maxTilt = 0.6;
  const double margin = kHolderR * (1 - std::cos(kPi / kHolderSides)) + 0.15 + 0.01;
  for (const int widen : {0, 1}) {
    tiltModeCRangeResetState();
    PathPtr run = runAlong(Point3D{0, 0, 10.5}, kPi / 2, 101);
    const Point3D sideways{-std::sin(0.3), 0.0, std::cos(0.3)};
    ASSERT_TRUE(holderCoreHits(Point3D{0, 50, 10.5}, sideways, boxes, -margin))
        << "the sideways axis hits the wall";
    ASSERT_EQ(holderQueryCollision(Point3D{0, 50, 10.5}, sideways, nullptr), kHolderPartHit);
    qdtest::MessageCapture capture;
    EXPECT_GE(tiltModeCRange(nullptr, run.get(), &params_, 1, 30 * kDeg, 0, widen, 1), 1);
    ASSERT_GT(run->count, 100) << "no point lost";
    EXPECT_NEAR(run->positions[run->count - 1].y, 100.0, 1e-9);
    for (int i = 0; i < run->count; ++i) {
      EXPECT_FALSE(holderCoreHits(run->positions[i], run->axes[i], boxes, margin)) << i;
      EXPECT_LE(tiltOf(run->axes[i]), params_.maxTilt + 1e-9) << i;
      if (widen == 0) {
        EXPECT_NEAR(tiltOf(run->axes[i]), 0.3, 1e-6) << i << ": only C moves";
      }
    }
  }
}
