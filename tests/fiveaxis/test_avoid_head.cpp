// Tests of head avoidance on wall scenes whose every collision verdict comes from the test's own
// holder check: a cutter cylinder and one holder cylinder along the axis against axis-aligned
// boxes, decided by exact point-to-box distances at axis samples rh / 100 apart. The same scenes
// are also built as meshes for the real holder query. Every kept axis is checked free, every tilt
// within the maximum, and a path that could not be saved ends before its first unavoidable point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fiveaxis/angle_table.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/fiveaxis_hooks.h"
#include "freeline/fline_simple.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "model/coll_object.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model/model_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- the test's own holder check
// ------------------------------------------------------------------

struct Box {
  Point3D lo, hi;
};

// The assembly: the cutter of radius R up to the shank length, the holder of radius rh between h0
// and h1 along the axis from the tool position.
constexpr double kR = 10.0;
constexpr double kShank = 30.0;
constexpr double kRh = 15.0;
constexpr double kH0 = 40.0;
constexpr double kH1 = 80.0;
constexpr double kStep = kRh / 100.0;
constexpr double kTiltMax = 1.0;
constexpr double kCRange = 30.0 * kPi / 180.0;
// Tool positions stand this high over the floor's top (z = 0): the cutter stays clear of it.
constexpr double kPathZ = kR + 0.5;

double boxDistance(const Point3D& p, const Box& b) {
  const double dx = std::max({b.lo.x - p.x, 0.0, p.x - b.hi.x});
  const double dy = std::max({b.lo.y - p.y, 0.0, p.y - b.hi.y});
  const double dz = std::max({b.lo.z - p.z, 0.0, p.z - b.hi.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct Scene {
  std::vector<Box> boxes;
};
Scene& scene() {
  static Scene s;
  return s;
}
long long& seamProbes() {
  static long long n = 0;
  return n;
}
// Probes at positions beyond x = 50 (the second run of the two-run paths).
long long& seamProbesFar() {
  static long long n = 0;
  return n;
}

// true when a ball of the body's radius about a sampled axis point reaches a box closer than
// radius - margin.
bool bodyHits(const Point3D& p, const Point3D& a, double r, double s0, double s1, double margin) {
  for (double s = s0; s <= s1 + 1e-9; s += kStep) {
    const Point3D q = vecAdd(p, vecScale(s, a));
    for (const Box& b : scene().boxes) {
      if (boxDistance(q, b) < r - margin) return true;
    }
  }
  return false;
}

bool collides(const Point3D& p, const Point3D& a, double margin = 0.0) {
  return bodyHits(p, a, kR, 0.0, kShank, margin) || bodyHits(p, a, kRh, kH0, kH1, margin);
}

int seamAnswer(const Point3D& p, const Point3D& a, Point3D* contact) {
  ++seamProbes();
  if (p.x > 50.0) ++seamProbesFar();
  if (!collides(p, a)) return kHolderFree;
  if (contact != nullptr) *contact = vecAdd(p, vecScale(kH0, a));
  return kHolderPartHit;
}

// The floor, 10 thick below z = 0.
const Box kFloor{{-200, -200, -10}, {200, 200, 0}};
// A wall 12 from the path line x = 0 (the holder, 15 wide, cannot pass upright), over y 30..70.
const Box kWallNear{{12, 30, 0}, {32, 70, 150}};
// A second wall across the path far on the other side.
const Box kWallFar{{-60, 30, 0}, {-40, 70, 150}};
// A channel too narrow for the holder at any tilt, from y = 40 on.
const Box kChannelLeft{{-32, 40, 0}, {-12, 300, 150}};
const Box kChannelRight{{12, 40, 0}, {32, 300, 150}};

Point3D axisAt(double c, double t) {
  return Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

double tiltOf(const Point3D& a) { return std::acos(std::clamp(a.z, -1.0, 1.0)); }

struct PathDeleter {
  void operator()(PathList* p) const { pathListFree(p); }
};
using PathPtr = std::unique_ptr<PathList, PathDeleter>;

// One cut run along y at x = 0 from y0, n points 2 apart, every axis (c, t).
PathPtr runAlongY(int n, double c, double t, double y0 = 0.0) {
  PathList* p = pathListNew(n + 1, 1);
  const Point3D a = axisAt(c, t);
  for (int i = 0; i < n; ++i) {
    const double y = y0 + 2.0 * i;
    pathListInsert(p, y, Point3D{0, y, kPathZ}, 1, &a, 1);
  }
  p->sense = 1;
  return PathPtr(p);
}

// Appends a gap point and a second run.
void appendRun(PathList* p, const PathList* run, double shiftX) {
  double x = p->count > 0 ? p->params[p->count - 1] + 10.0 : 0.0;
  for (int i = 0; i < run->count; ++i) {
    const Point3D q{run->positions[i].x + shiftX, run->positions[i].y, run->positions[i].z};
    const int code = i == 0 ? (2 << 8) | 1 : 1;
    pathListInsert(p, x, q, code, &run->axes[i], 1);
    x += 2.0;
  }
}

// The first point of the run at which no axis up to the maximum tilt is free (brute force over
// C and tilt); the run's count when every point has one.
int firstUnavoidable(const PathList& run) {
  for (int i = 0; i < run.count; ++i) {
    bool any = false;
    for (int k = 0; k <= 40 && !any; ++k) {
      const double t = kTiltMax * k / 40.0;
      for (int j = 0; j < 72 && !any; ++j) {
        any = !collides(run.positions[i], axisAt(2 * kPi * j / 72.0, t));
        if (k == 0) break;  // one vertical axis
      }
    }
    if (!any) return i;
  }
  return run.count;
}

int firstColliding(const PathList& run) {
  for (int i = 0; i < run.count; ++i) {
    if (collides(run.positions[i], run.axes[i])) return i;
  }
  return run.count;
}

class AvoidHead : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    holderQuerySetTestFn(seamAnswer);
    params_.tool.radius = kR;
    params_.tiltAngle = 0.2;
    params_.maxTilt = kTiltMax;
    params_.cRangePos = kCRange;
    params_.cRangeNeg = kCRange;
    params_.avoidStrategy = 1;
    params_.avoidMode = 0;
  }
  void TearDown() override { reset(); }
  static void reset() {
    avoidHeadResetState();
    avoidAngleResetState();
    flineResetState();
    holderQueryResetState();
    holderResetState();
    scene() = Scene{};
    seamProbes() = 0;
    seamProbesFar() = 0;
  }

  // Every kept axis is free by the test's own check and tilted no more than the maximum.
  static void expectKeptAxesFree(const PathList& p, const std::string& what, double margin = 0.0) {
    for (int i = 0; i < p.count; ++i) {
      EXPECT_FALSE(collides(p.positions[i], p.axes[i], margin)) << what << " point " << i;
      EXPECT_LE(tiltOf(p.axes[i]), kTiltMax + 1e-9) << what << " point " << i;
      EXPECT_NEAR(vecLength(p.axes[i]), 1.0, 1e-9) << what << " point " << i;
    }
  }

  MachiningParams params_{};
};

// ---- scenes
// -----------------------------------------------------------------------------------------

struct SceneCase {
  const char* name;
  std::vector<Box> boxes;
  double c, t;   // axes of the run
  int strategy;  // "*AVOID_STRATEGY"
  int mode;      // "*AVOID_MODE"
  bool saved;    // every point kept
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class AvoidHeadScenes : public AvoidHead, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(AvoidHeadScenes, KeptAxesAreFreeAndUnavoidablePointsCut) {
  const SceneCase& c = GetParam();
  scene().boxes = c.boxes;
  params_.avoidStrategy = static_cast<std::int16_t>(c.strategy);
  params_.avoidMode = static_cast<std::int16_t>(c.mode);
  PathPtr run = runAlongY(51, c.c, c.t);
  ASSERT_LT(firstColliding(*run), run->count) << "the scene must collide as given";
  ASSERT_TRUE(collides(Point3D{0, 50, kPathZ}, Point3D{0, 0, 1})) << "upright collides";
  const int unavoidable = firstUnavoidable(*run);
  const double firstY = run->positions[0].y;
  const int r = avoidHeadCollision(run.get(), &params_);
  expectKeptAxesFree(*run, c.name);
  if (c.saved) {
    EXPECT_GE(r, 1) << c.name;
    EXPECT_NEAR(run->positions[run->count - 1].y, 100.0, 1e-9) << c.name << ": the run is whole";
  } else {
    EXPECT_EQ(r, kAvoidHeadCut) << c.name;
    EXPECT_LE(run->count, unavoidable) << c.name;
  }
  if (run->count > 0) {
    EXPECT_EQ(run->positions[0].y, firstY) << c.name;
  }
  // Positions stay on the path line in order (points may be put between them).
  for (int i = 1; i < run->count; ++i) {
    EXPECT_EQ(run->positions[i].x, 0.0) << c.name;
    EXPECT_GE(run->positions[i].y, run->positions[i - 1].y) << c.name;
  }
}

const double kAway = kPi / 2 + 0.2;  // along the wall, a little away from it
INSTANTIATE_TEST_SUITE_P(
    Walls, AvoidHeadScenes,
    ::testing::Values(
        SceneCase{"WallGlobalB", {kFloor, kWallNear}, kAway, 0.2, 1, 0, true},
        SceneCase{"WallSelectiveB", {kFloor, kWallNear}, kAway, 0.2, 1, 2, true},
        SceneCase{"WallGlobalC", {kFloor, kWallNear}, kAway, 0.2, 2, 0, true},
        SceneCase{"WallSelectiveC", {kFloor, kWallNear}, kAway, 0.2, 2, 2, true},
        SceneCase{"WallCombinedB", {kFloor, kWallNear}, kAway, 0.2, 3, 0, true},
        // Along the wall no tilt moves the holder off it: only C frees the run.
        SceneCase{"TwoWallsGlobalC", {kFloor, kWallNear, kWallFar}, kPi / 2, 0.5, 2, 0, true},
        SceneCase{"TwoWallsSelectiveC", {kFloor, kWallNear, kWallFar}, kPi / 2, 0.5, 2, 2, true},
        SceneCase{"TwoWallsCombinedC", {kFloor, kWallNear, kWallFar}, kPi / 2, 0.5, 4, 0, true},
        SceneCase{"TwoWallsBFails", {kFloor, kWallNear, kWallFar}, kPi / 2, 0.5, 1, 0, false},
        SceneCase{"PocketB", {kFloor, kChannelLeft, kChannelRight}, kPi / 2, 0.2, 1, 0, false},
        SceneCase{
            "PocketSelectiveB", {kFloor, kChannelLeft, kChannelRight}, kPi / 2, 0.2, 1, 2, false},
        SceneCase{"PocketC", {kFloor, kChannelLeft, kChannelRight}, kPi / 2, 0.2, 2, 0, false},
        SceneCase{
            "PocketCombinedC", {kFloor, kChannelLeft, kChannelRight}, kPi / 2, 0.2, 4, 2, false}),
    [](const ::testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.name); });

// Two runs, the second beyond a gap: both are treated, the gap stays, the parameters keep order.
TEST_F(AvoidHead, EveryRunOfThePathIsTreated) {
  scene().boxes = {kFloor, kWallNear, {{112, 30, 0}, {132, 70, 150}}};
  PathPtr a = runAlongY(51, kAway, 0.2);
  PathPtr path(pathListNew(120, 1));
  appendRun(path.get(), a.get(), 0.0);
  appendRun(path.get(), a.get(), 100.0);
  ASSERT_LT(firstColliding(*path), 51);
  const int r = avoidHeadCollision(path.get(), &params_);
  EXPECT_EQ(r, kAvoidHeadDone);
  expectKeptAxesFree(*path, "two runs");
  int gaps = 0;
  for (int i = 0; i < path->count; ++i) gaps += pathListClass(path.get(), i) == 2 ? 1 : 0;
  EXPECT_EQ(gaps, 2);
  for (int i = 1; i < path->count; ++i) EXPECT_GT(path->params[i], path->params[i - 1]);
  EXPECT_NEAR(path->positions[path->count - 1].x, 100.0, 1e-12);
}

// A dense run (0.08 apart) beside the wall, tilted a little away from it: at its tilt no C is
// free, and so many points fail that the C windows give up; a steeper tilt frees it.
PathPtr denseRunAway(double y0) {
  PathList* p = pathListNew(500, 1);
  const Point3D a = axisAt(kPi, 0.05);
  for (int i = 0; i < 400; ++i) {
    const double y = y0 + 0.08 * i;
    pathListInsert(p, y, Point3D{0, y, kPathZ}, 1, &a, 1);
  }
  p->sense = 1;
  return PathPtr(p);
}

// Strategy 4 whose C treatment fails is redone as 3 for that run, and the later runs of the call
// keep 3: the second run costs the probes of strategy 3 alone and comes out as under 3.
TEST_F(AvoidHead, FailedStrategyFourIsRedoneAsThreeForTheRestOfThePath) {
  scene().boxes = {kFloor, kWallNear, {{112, 30, 0}, {132, 70, 150}}};
  PathPtr one = denseRunAway(20.0);
  auto twoRuns = [&] {
    PathPtr path(pathListNew(900, 1));
    appendRun(path.get(), one.get(), 0.0);
    appendRun(path.get(), one.get(), 100.0);
    return path;
  };
  // The premise: C alone cannot free the run. Strategy 2 is not retried: its selective round
  // falls back to global C once (one 7155), and the call ends.
  {
    qdtest::MessageCapture capture;
    params_.avoidStrategy = 2;
    params_.avoidMode = 2;
    PathPtr c = twoRuns();
    EXPECT_EQ(avoidHeadCollision(c.get(), &params_), kAvoidHeadCut);
    EXPECT_EQ(std::count_if(qdtest::capturedMessages().begin(), qdtest::capturedMessages().end(),
                            [](const std::string& m) { return m.rfind("7155,", 0) == 0; }),
              1);
    params_.avoidMode = 0;
  }

  struct Outcome {
    PathPtr path;
    long long near, far;
  };
  auto treat = [&](int strategy) {
    avoidHeadResetState();
    avoidAngleResetState();
    params_.avoidStrategy = static_cast<std::int16_t>(strategy);
    PathPtr path = twoRuns();
    seamProbes() = 0;
    seamProbesFar() = 0;
    EXPECT_EQ(avoidHeadCollision(path.get(), &params_), kAvoidHeadDone) << strategy;
    return Outcome{std::move(path), seamProbes() - seamProbesFar(), seamProbesFar()};
  };
  const Outcome three = treat(3);
  const Outcome four = treat(4);
  expectKeptAxesFree(*four.path, "4 redone as 3");
  EXPECT_GT(four.near, three.near) << "the first run tried C first";
  EXPECT_EQ(four.far, three.far) << "the second run went straight to 3";
  ASSERT_EQ(four.path->count, three.path->count);
  const auto n = static_cast<std::size_t>(four.path->count);
  EXPECT_EQ(std::memcmp(four.path->axes, three.path->axes, n * sizeof(Point3D)), 0);
}

// ---- the real holder query
// --------------------------------------------------------------------------

std::vector<Tri3D> boxTris(const std::vector<Box>& boxes) {
  std::vector<Tri3D> t;
  for (const Box& b : boxes) {
    const Point3D c[8] = {{b.lo.x, b.lo.y, b.lo.z}, {b.hi.x, b.lo.y, b.lo.z},
                          {b.hi.x, b.hi.y, b.lo.z}, {b.lo.x, b.hi.y, b.lo.z},
                          {b.lo.x, b.lo.y, b.hi.z}, {b.hi.x, b.lo.y, b.hi.z},
                          {b.hi.x, b.hi.y, b.hi.z}, {b.lo.x, b.hi.y, b.hi.z}};
    const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : f) {
      t.push_back(Tri3D{{c[q[0]], c[q[1]], c[q[2]]}});
      t.push_back(Tri3D{{c[q[0]], c[q[2]], c[q[3]]}});
    }
  }
  return t;
}

// A closed prism of n sides about z from z0 to z1, its corners on the circle of radius r.
std::vector<Tri3D> cylinderTris(double r, double z0, double z1, int n) {
  std::vector<Tri3D> t;
  for (int k = 0; k < n; ++k) {
    const double a0 = 2 * kPi * k / n, a1 = 2 * kPi * (k + 1) / n;
    const Point3D p0{r * std::cos(a0), r * std::sin(a0), z0},
        p1{r * std::cos(a1), r * std::sin(a1), z0};
    const Point3D q0{p0.x, p0.y, z1}, q1{p1.x, p1.y, z1};
    t.push_back(Tri3D{{p0, p1, q1}});
    t.push_back(Tri3D{{p0, q1, q0}});
    t.push_back(Tri3D{{Point3D{0, 0, z0}, p1, p0}});
    t.push_back(Tri3D{{Point3D{0, 0, z1}, q0, q1}});
  }
  return t;
}

bool installBody(TriFList** body, CollisionObject** object, const std::vector<Tri3D>& tris) {
  *body = qdtest::floatTriList(tris);
  *object = collObjectNew(*body);
  return *object != nullptr;
}

// The holder of the model is the prism of the holder cylinder (the part and the holder alone:
// the cutter is not part of the holder model), so the oracle here is the holder's core: balls
// about axis points at least rh from its ends lie inside the cylinder, and none of them may reach
// a box by more than the prism's sag, the sampling and single precision.
TEST_F(AvoidHead, RealHolderQueryKeepsTheHolderOffTheWall) {
  holderQueryResetState();  // the real query, no seam
  constexpr int kSides = 48;
  const double margin = kRh * (1 - std::cos(kPi / kSides)) + kStep + 0.01;
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    double c, t;
    int strategy, mode;
  };
  const Case cases[] = {
      {"wall, global B", {kFloor, kWallNear}, kAway, 0.2, 1, 0},
      {"wall, selective B", {kFloor, kWallNear}, kAway, 0.2, 1, 2},
      {"wall, global C", {kFloor, kWallNear}, kAway, 0.2, 2, 0},
      {"two walls, selective C", {kFloor, kWallNear, kWallFar}, kPi / 2, 0.5, 2, 2},
  };
  for (const Case& c : cases) {
    holderResetState();
    avoidHeadResetState();
    HolderCollisionModel& m = *holderModel();
    ASSERT_TRUE(installBody(&m.partBody, &m.partObject, boxTris(c.boxes)));
    ASSERT_TRUE(installBody(&m.holderBody, &m.holderObject, cylinderTris(kRh, kH0, kH1, kSides)));
    m.pairs = lstRec8New(100);
    scene().boxes = c.boxes;
    params_.avoidStrategy = static_cast<std::int16_t>(c.strategy);
    params_.avoidMode = static_cast<std::int16_t>(c.mode);
    PathPtr run = runAlongY(51, c.c, c.t);
    ASSERT_EQ(holderQueryCollision(Point3D{0, 50, kPathZ}, run->axes[25], nullptr), kHolderPartHit)
        << c.name;
    const long long before = holderQueryCount();
    EXPECT_GE(avoidHeadCollision(run.get(), &params_), 1) << c.name;
    EXPECT_GT(holderQueryCount(), before) << c.name;
    EXPECT_NEAR(run->positions[run->count - 1].y, 100.0, 1e-9) << c.name;
    for (int i = 0; i < run->count; ++i) {
      EXPECT_FALSE(bodyHits(run->positions[i], run->axes[i], kRh, kH0 + kRh, kH1 - kRh, margin))
          << c.name << " point " << i;
      EXPECT_LE(tiltOf(run->axes[i]), kTiltMax + 1e-9) << c.name;
    }
  }
}

// ---- results and end conditions ----------------------------------------------------------------

// A kept first axis that collides drops the end conditions for that run (result 2); a free first
// axis is kept as it came; the end conditions are gone after the call either way.
TEST_F(AvoidHead, EndConditions) {
  scene().boxes = {kFloor, kWallNear};
  struct Case {
    const char* name;
    int ends;
    double y0;  // start of the run: 0 free, 40 at the wall
    int result;
  };
  const Case cases[] = {
      {"none, free start", 0, 0.0, 1},
      {"keep first, free start", 1, 0.0, 1},
      {"keep both, free start", 3, 0.0, 1},
      {"none, colliding start", 0, 40.0, 1},
      {"keep first, colliding start", 1, 40.0, 2},
      {"keep both, colliding start", 3, 40.0, 2},
  };
  for (const Case& c : cases) {
    avoidHeadResetState();
    PathPtr run = runAlongY(31, kAway, 0.2, c.y0);
    const Point3D first = run->axes[0];
    ASSERT_EQ(collides(run->positions[0], first), c.y0 > 0) << c.name;
    avoidSetKeepEnds(c.ends);
    EXPECT_EQ(avoidHeadCollision(run.get(), &params_), c.result) << c.name;
    EXPECT_EQ(avoidKeepEnds(), 0) << c.name;
    EXPECT_EQ(flineKeepStartValue(), 0) << c.name << ": no later fit keeps its start";
    expectKeptAxesFree(*run, c.name);
    EXPECT_EQ(run->count, 31) << c.name;
    if (c.ends != 0 && c.result == 1) {
      EXPECT_NEAR(run->axes[0].x, first.x, 1e-12) << c.name;
      EXPECT_NEAR(run->axes[0].y, first.y, 1e-12) << c.name;
      EXPECT_NEAR(run->axes[0].z, first.z, 1e-12) << c.name;
    }
  }
}

// A path without collision comes back bit for bit, unless the vertical try is on: then every run
// that is free upright comes back upright.
TEST_F(AvoidHead, FreePathUnchangedUnlessVerticalIsTried) {
  scene().boxes = {kFloor};
  for (int strategy = 1; strategy <= 4; ++strategy) {
    params_.avoidStrategy = static_cast<std::int16_t>(strategy);
    PathPtr run = runAlongY(20, 0.7, 0.3);
    PathPtr copy(pathListNew(21, 1));
    ASSERT_EQ(pathListCopy(copy.get(), run.get()), 1);
    EXPECT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadDone);
    ASSERT_EQ(run->count, copy->count);
    const auto n = static_cast<std::size_t>(run->count);
    EXPECT_EQ(std::memcmp(run->axes, copy->axes, n * sizeof(Point3D)), 0) << strategy;
    EXPECT_EQ(std::memcmp(run->positions, copy->positions, n * sizeof(Point3D)), 0);
    EXPECT_EQ(std::memcmp(run->params, copy->params, n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(run->codes, copy->codes, n * sizeof(std::uint16_t)), 0);
    EXPECT_EQ(std::memcmp(run->axisSet, copy->axisSet, n), 0);
  }
  avoidSetTryVertical(1);
  PathPtr run = runAlongY(20, 0.7, 0.3);
  EXPECT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadDone);
  for (int i = 0; i < run->count; ++i) EXPECT_EQ(run->axes[i].z, 1.0) << i;
}

// The vertical try with end conditions: a run shorter than 5 tool radii keeps its first axis on
// every point; a longer one turns from it to upright over 5 radii, the tilt falling all the way.
TEST_F(AvoidHead, VerticalTryWithEndConditions) {
  scene().boxes = {kFloor};
  avoidSetTryVertical(1);
  avoidSetKeepEnds(1);
  PathPtr shortRun = runAlongY(20, 0.7, 0.3);  // 38 long, below 50
  const Point3D a0 = shortRun->axes[0];
  EXPECT_EQ(avoidHeadCollision(shortRun.get(), &params_), kAvoidHeadDone);
  for (int i = 0; i < shortRun->count; ++i) {
    EXPECT_EQ(std::memcmp(&shortRun->axes[i], &a0, sizeof a0), 0) << i;
  }
  avoidSetKeepEnds(1);
  PathPtr longRun = runAlongY(40, 0.7, 0.3);
  EXPECT_EQ(avoidHeadCollision(longRun.get(), &params_), kAvoidHeadDone);
  EXPECT_EQ(std::memcmp(&longRun->axes[0], &a0, sizeof a0), 0);
  for (int i = 1; i < longRun->count; ++i) {
    const double y = longRun->positions[i].y;
    if (y >= 5 * kR) {
      EXPECT_NEAR(tiltOf(longRun->axes[i]), 0.0, 1e-12) << i;
    } else {
      EXPECT_LT(tiltOf(longRun->axes[i]), tiltOf(longRun->axes[i - 1]) + 1e-12) << i;
      // Turned within the plane of the first axis.
      EXPECT_NEAR(std::atan2(longRun->axes[i].y, longRun->axes[i].x), 0.7, 1e-9) << i;
    }
  }
  // Colliding upright: the try fails and the run is treated from its own axes.
  scene().boxes = {kFloor, kWallNear};
  PathPtr wall = runAlongY(51, kAway, 0.2);
  EXPECT_EQ(avoidHeadCollision(wall.get(), &params_), kAvoidHeadDone);
  expectKeptAxesFree(*wall, "vertical try on the wall");
  EXPECT_GT(tiltOf(wall->axes[25]), 0.2);
}

// Mode 1 is not a mode: 7154, and the run is cut before its first colliding point.
TEST_F(AvoidHead, UnknownModeSends7154AndCuts) {
  scene().boxes = {kFloor, kWallNear};
  for (int strategy = 1; strategy <= 4; ++strategy) {
    avoidHeadResetState();
    params_.avoidStrategy = static_cast<std::int16_t>(strategy);
    params_.avoidMode = 1;
    qdtest::MessageCapture capture;
    PathPtr run = runAlongY(51, kAway, 0.2);
    const int first = firstColliding(*run);
    EXPECT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadCut);
    EXPECT_EQ(run->count, first) << strategy;
    EXPECT_TRUE(qdtest::MessageCapture::sent(kAvoidMsgModeMissing)) << strategy;
    expectKeptAxesFree(*run, "mode 1");
  }
  // The points behind a failed run stay in the path (the caller must not emit it after -2).
  PathPtr a = runAlongY(51, kAway, 0.2);
  const int first = firstColliding(*a);
  PathPtr path(pathListNew(120, 1));
  appendRun(path.get(), a.get(), 0.0);
  appendRun(path.get(), a.get(), 100.0);
  EXPECT_EQ(avoidHeadCollision(path.get(), &params_), kAvoidHeadCut);
  EXPECT_EQ(path->count, first + 51);
  EXPECT_NEAR(path->positions[path->count - 1].x, 100.0, 1e-12);
}

// The warning and the mode message go out once per run; the run-start reset brings them back.
TEST_F(AvoidHead, MessagesOncePerRun) {
  scene().boxes = {kFloor, kWallNear};
  qdtest::MessageCapture capture;
  for (int k = 0; k < 3; ++k) {
    PathPtr run = runAlongY(51, kAway, 0.2);
    ASSERT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadDone);
  }
  auto count = [](int code) {
    const std::string prefix = std::to_string(code) + ",";
    return std::count_if(qdtest::capturedMessages().begin(), qdtest::capturedMessages().end(),
                         [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count(kAvoidMsgTryAvoid), 1);
  EXPECT_EQ(count(kAvoidMsgGlobalB), 1);
  avoidHeadResetState();
  PathPtr run = runAlongY(51, kAway, 0.2);
  ASSERT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadDone);
  EXPECT_EQ(count(kAvoidMsgTryAvoid), 2);
  for (const std::string& m : qdtest::capturedMessages()) EXPECT_EQ(m.substr(4), ",0") << m;
}

// Global B used to report a run free without testing the smoothed axes. With the windows searched
// blind (angle check off) every probe passes, so only the final test can find the collision: the
// run must end before the first point that still collides.
TEST_F(AvoidHead, GlobalBResultIsTestedAndCutAtTheCollision) {
  scene().boxes = {kFloor, kWallNear};
  for (int mode : {0, 2}) {
    avoidHeadResetState();
    avoidSetAngleCheck(0);
    params_.avoidMode = static_cast<std::int16_t>(mode);
    PathPtr run = runAlongY(51, kAway, 0.2);
    const int first = firstColliding(*run);
    EXPECT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadCut) << mode;
    EXPECT_LE(run->count, first) << mode;
    expectKeptAxesFree(*run, "blind B");
  }
}

// The tilt band keeps every tilt within the B range of its own: the wall needs a tilt of about
// 0.39, which a band of 0.1 around 0.2 does not reach, while a band of 0.3 does.
TEST_F(AvoidHead, TiltBandLimitsTheTilt) {
  scene().boxes = {kFloor, kWallNear};
  for (const double band : {0.1, 0.3}) {
    avoidHeadResetState();
    avoidSetBRange(band);
    PathPtr run = runAlongY(51, kAway, 0.2);
    const int r = avoidHeadCollision(run.get(), &params_);
    EXPECT_EQ(r, band < 0.2 ? kAvoidHeadCut : kAvoidHeadDone) << band;
    expectKeptAxesFree(*run, "band");
    for (int i = 0; i < run->count; ++i) {
      EXPECT_LE(std::fabs(tiltOf(run->axes[i]) - 0.2), band + 1e-9) << band << " point " << i;
    }
  }
}

// An angle table needs a tilted axis: a colliding run of upright axes is cut at its first
// collision, over the whole path.
TEST_F(AvoidHead, UprightRunIsCutAtItsFirstCollision) {
  scene().boxes = {kFloor, kWallNear};
  PathPtr run = runAlongY(51, 0.0, 0.0);
  const int first = firstColliding(*run);
  ASSERT_GT(first, 0);
  EXPECT_EQ(avoidHeadCollision(run.get(), &params_), kAvoidHeadCut);
  EXPECT_EQ(run->count, first);
}

// The holder path check hands a path to the head avoidance installed when the library loads.
TEST_F(AvoidHead, HolderCheckCallsTheAvoidance) {
  fiveaxisInstallHooks();
  scene().boxes = {kFloor, kWallNear};
  PathPtr run = runAlongY(51, kAway, 0.2);
  EXPECT_EQ(holderCheckPath(&params_, run.get(), 1), kAvoidHeadDone);
  expectKeptAxesFree(*run, "through the holder check");
  EXPECT_EQ(run->count, 51);
  EXPECT_EQ(avoidHeadCollision(nullptr, &params_), -20);
  EXPECT_EQ(avoidHeadCollision(run.get(), nullptr), -20);
}

// ---- collision stretches
// ---------------------------------------------------------------------------

TEST_F(AvoidHead, CollisionStretches) {
  AxisAngleTable table{};
  std::vector<AngleEntry> entries(9);
  const int flags[9] = {1, 1, 0, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 9; ++i) entries[static_cast<std::size_t>(i)].collides = flags[i];
  table.entries = entries.data();
  table.count = 9;
  table.capacity = 9;
  int points = 0;
  EXPECT_EQ(avoidCountCollisionStretches(&table, &points), 3);
  EXPECT_EQ(points, 6);
  int first = -1, last = -1;
  std::vector<std::pair<int, int>> got;
  for (int from = 0; avoidNextCollisionStretch(&table, from, &first, &last) == 1; from = last + 1) {
    got.emplace_back(first, last);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {4, 4}, {6, 8}}));
  EXPECT_EQ(avoidNextCollisionStretch(&table, 3, &first, &last), 1);
  EXPECT_EQ(first, 4);
  avoidClearCollisions(&table);
  EXPECT_EQ(avoidCountCollisionStretches(&table, nullptr), 0);
  EXPECT_EQ(avoidNextCollisionStretch(&table, 0, &first, &last), 0);
}

}  // namespace
