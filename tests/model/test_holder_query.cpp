// Tests of the holder collision queries and the tilt search: the query against the test's own
// geometry (a holder cylinder among boxes, decided by exact distances from its axis), the result
// codes of check meshes, extension and tool check, the point hit, the vertical query after tilted
// ones, and the tilt search on a collision rule of the test's own choosing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/msg_capture.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::TriModel;

class HolderQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderResetState();
    holderQueryResetState();
    contactResetState();
  }
};

// ---- the test's own geometry ------------------------------------------------------------------

struct Box {
  Point3D lo, hi;
};

void addBox(std::vector<Tri3D>& t, const Box& b) {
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

std::vector<Tri3D> boxTris(const std::vector<Box>& boxes) {
  std::vector<Tri3D> t;
  for (const Box& b : boxes) addBox(t, b);
  return t;
}

// A closed prism of n sides about z from z0 to z1, its corners on the circle of radius r.
std::vector<Tri3D> cylinderTris(double r, double z0, double z1, int n) {
  std::vector<Tri3D> t;
  for (int k = 0; k < n; ++k) {
    const double a0 = 2 * std::numbers::pi * k / n, a1 = 2 * std::numbers::pi * (k + 1) / n;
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

// Installs a body with its collision object into the model's slots.
void install(TriFList** body, CollisionObject** object, const std::vector<Tri3D>& tris) {
  *body = qdtest::floatTriList(tris);
  *object = collObjectNew(*body);
  ASSERT_NE(*object, nullptr);
}

void installPairs() { holderModel()->pairs = lstRec8New(100); }

double boxDistance(const Point3D& p, const Box& b) {
  const double dx = std::max({b.lo.x - p.x, 0.0, p.x - b.hi.x});
  const double dy = std::max({b.lo.y - p.y, 0.0, p.y - b.hi.y});
  const double dz = std::max({b.lo.z - p.z, 0.0, p.z - b.hi.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The holder of the scenes: radius 5 from 25 to 85 along the axis, 48 sides.
constexpr double kRh = 5, kH0 = 25, kH1 = 85;
constexpr int kSides = 48;
// Margin of the oracle: the sides lie inside the circle by r (1 - cos(pi / n)), the axis is
// sampled every r / 100, and the bodies are single precision.
const double kMargin = kRh * (1 - std::cos(std::numbers::pi / kSides)) + kRh / 200 + 0.01;

enum class Oracle { Free, Collides, Band };

// The cylinder meets a box when the ball of radius r about an axis point at least r from either
// end reaches it (that ball lies inside the cylinder); it misses the box when no ball about any
// axis point reaches it (their union holds the cylinder). The boxes are thinner than the holder
// in one direction and wider than it in the others, so neither can hold the other and surfaces
// meet exactly when the solids do.
Oracle holderOracle(const Point3D& p, const Point3D& a, const std::vector<Box>& boxes) {
  double core = INFINITY, all = INFINITY;
  const double step = kRh / 100;
  for (double s = kH0; s <= kH1 + 1e-9; s += step) {
    const Point3D q = vecAdd(p, vecScale(s, a));
    for (const Box& b : boxes) {
      const double d = boxDistance(q, b);
      all = std::min(all, d);
      if (s >= kH0 + kRh && s <= kH1 - kRh) core = std::min(core, d);
    }
  }
  if (core < kRh - kMargin) return Oracle::Collides;
  if (all > kRh + kMargin) return Oracle::Free;
  return Oracle::Band;
}

// Walls, a step and a floor, each 6 thick.
const std::vector<Box> kScene = {
    {{-100, -100, -6}, {100, 100, 0}},  // floor
    {{20, -100, 0}, {26, 100, 70}},     // wall
    {{-100, -100, 0}, {-30, 100, 6}},   // step
    {{-100, 40, 30}, {100, 46, 36}},    // a shelf high up
};

void buildScene(const std::vector<Box>& boxes) {
  HolderCollisionModel& m = *holderModel();
  install(&m.partBody, &m.partObject, boxTris(boxes));
  install(&m.holderBody, &m.holderObject, cylinderTris(kRh, kH0, kH1, kSides));
  installPairs();
}

Point3D randomAxis(std::mt19937_64& rng, double maxTilt) {
  std::uniform_real_distribution<double> ut(0.0, maxTilt), ua(0.0, 2 * std::numbers::pi);
  const double t = ut(rng), az = ua(rng);
  return Point3D{std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
}

// On random positions and axes the query agrees with the oracle outside its margin band.
TEST_F(HolderQueryTest, AgreesWithCylinderAmongBoxes) {
  buildScene(kScene);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> ux(-50, 50), uz(-40, 20);
  int free = 0, hit = 0;
  for (int i = 0; i < 600; ++i) {
    const Point3D p{ux(rng), ux(rng), uz(rng)};
    const Point3D a = randomAxis(rng, 1.2);
    const Oracle want = holderOracle(p, a, kScene);
    if (want == Oracle::Band) continue;
    int index = 7;
    const int r = holderQueryCollision(p, a, &index);
    if (want == Oracle::Free) {
      ++free;
      EXPECT_EQ(r, kHolderFree) << i;
      EXPECT_EQ(index, -1) << i;
    } else {
      ++hit;
      EXPECT_EQ(r, kHolderPartHit) << i;
      EXPECT_GE(index, 0) << i;
      EXPECT_LT(index, holderModel()->partBody->count) << i;
    }
  }
  EXPECT_GT(free, 100);
  EXPECT_GT(hit, 100);
}

// A vertical query after tilted ones answers as on a model that was never tilted.
TEST_F(HolderQueryTest, VerticalAfterTiltedEqualsFreshModel) {
  std::vector<Tri3D> head = cylinderTris(12, kH1, kH1 + 30, kSides);
  auto build = [&] {
    buildScene(kScene);
    HolderCollisionModel& m = *holderModel();
    install(&m.headBody, &m.headObject, head);
  };
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> ux(-60, 60), uz(-90, 20);
  std::vector<Point3D> points;
  for (int i = 0; i < 1000; ++i) points.push_back(Point3D{ux(rng), ux(rng), uz(rng)});

  build();
  for (int i = 0; i < 50; ++i) holderQueryCollision(points[i], randomAxis(rng, 1.0), nullptr);
  std::vector<int> afterTilted;
  for (const Point3D& p : points) afterTilted.push_back(holderQueryVertical(p));
  EXPECT_EQ(holderModel()->frameTilted, 0);

  holderResetState();
  build();
  std::vector<int> fresh;
  for (const Point3D& p : points) fresh.push_back(holderQueryVertical(p));
  EXPECT_EQ(afterTilted, fresh);
  EXPECT_GT(std::count(fresh.begin(), fresh.end(), kHolderPartHit), 100);
  EXPECT_GT(std::count(fresh.begin(), fresh.end(), kHolderFree), 100);
}

// ---- the full build's codes -------------------------------------------------------------------

// Holder 5 wide from 25 to 60, head 15 wide from 60 to 100, extension 3 wide from 0 to 25; check
// meshes and the extension's obstacle as slabs at the given heights.
struct FullCase {
  const char* what;
  bool holderMesh, headMesh, extension;
  int toolCheck;
  int want;
};

TEST_F(HolderQueryTest, FullBuildCodesAndPointHit) {
  const Box holderSlab{{3, -50, 40}, {60, 50, 46}};  // reaches the holder only
  const Box headSlab{{12, -50, 80}, {60, 50, 86}};   // reaches the head only
  const Box extSlab{{2, -50, 10}, {60, 50, 16}};     // reaches the extension only
  const FullCase cases[] = {
      {"holder mesh", true, false, false, 1, kHolderMeshHit},
      {"head mesh", false, true, false, 1, kHolderHeadMeshHit},
      {"both meshes: the head first", true, true, false, 1, kHolderHeadMeshHit},
      {"extension", false, false, true, 1, kHolderExtensionHit},
      {"extension, tool check off", false, false, true, 0, kHolderFree},
      {"nothing in reach", false, false, false, 1, kHolderFree},
  };
  for (const FullCase& c : cases) {
    holderResetState();
    HolderCollisionModel& m = *holderModel();
    install(&m.holderBody, &m.holderObject, cylinderTris(5, 25, 60, kSides));
    install(&m.headBody, &m.headObject, cylinderTris(15, 60, 100, kSides));
    install(&m.extensionBody, &m.extensionObject, cylinderTris(3, 0, 25, kSides));
    if (c.holderMesh) install(&m.holderMeshBody, &m.holderMeshObject, boxTris({holderSlab}));
    if (c.headMesh) install(&m.headMeshBody, &m.headMeshObject, boxTris({headSlab}));
    if (c.extension) {
      install(&m.extensionObstacleBody, &m.extensionObstacleObject, boxTris({extSlab}));
    }
    installPairs();
    holderSetToolCheck(c.toolCheck);
    const Point3D p{0, 0, 0}, up{0, 0, 1};
    int index = 99;
    EXPECT_EQ(holderQueryCollision(p, up, &index), c.want) << c.what;
    Point3D hit{1, 1, 1};
    EXPECT_EQ(holderQueryContact(p, up, &hit), c.want) << c.what;
    Point3D stored;
    if (c.want == kHolderFree) {
      EXPECT_EQ(index, -1) << c.what;
      EXPECT_EQ(hit.x, 0.0) << c.what;  // the query point
      EXPECT_EQ(holderGetCollisionPoint(&stored), 0) << c.what;
      continue;
    }
    // The point hit is the first corner of the obstacle triangle named by the index.
    const TriFList* obstacle = c.want == kHolderMeshHit       ? m.holderMeshBody
                               : c.want == kHolderHeadMeshHit ? m.headMeshBody
                                                              : m.extensionObstacleBody;
    ASSERT_GE(index, 0) << c.what;
    ASSERT_LT(index, obstacle->count) << c.what;
    EXPECT_EQ(hit.x, static_cast<double>(obstacle->items[index].v[0])) << c.what;
    EXPECT_EQ(hit.z, static_cast<double>(obstacle->items[index].v[2])) << c.what;
    EXPECT_EQ(holderGetCollisionPoint(&stored), 1) << c.what;
    EXPECT_EQ(stored.y, hit.y) << c.what;
  }
}

// The stock test after the bodies: a hit of the holder's or the head's mesh is answered as such,
// and the extension, which stands for the cutter (judged on its own), hides no stock: a cutter
// running in the part on purpose meets it at every axis, and the holder was never tested against
// stock no move had removed.
TEST_F(HolderQueryTest, TheExtensionHidesNoStock) {
  const Box holderSlab{{3, -50, 40}, {60, 50, 46}};
  const Box extSlab{{2, -50, 10}, {60, 50, 16}};
  struct StockCase {
    const char* what;
    bool holderMesh, extension, stock;
    int want;
  };
  const StockCase cases[] = {
      {"extension and stock: the stock", false, true, true, kHolderStockHit},
      {"extension alone", false, true, false, kHolderExtensionHit},
      {"stock alone", false, false, true, kHolderStockHit},
      {"holder mesh and stock: the mesh", true, false, true, kHolderMeshHit},
      {"nothing", false, false, false, kHolderFree},
  };
  const HolderStockFn before = holderGetStockFn();
  for (const StockCase& c : cases) {
    holderResetState();
    holderQueryResetState();
    HolderCollisionModel& m = *holderModel();
    install(&m.holderBody, &m.holderObject, cylinderTris(5, 25, 60, kSides));
    install(&m.extensionBody, &m.extensionObject, cylinderTris(3, 0, 25, kSides));
    if (c.holderMesh) install(&m.holderMeshBody, &m.holderMeshObject, boxTris({holderSlab}));
    if (c.extension) {
      install(&m.extensionObstacleBody, &m.extensionObstacleObject, boxTris({extSlab}));
    }
    installPairs();
    holderSetToolCheck(1);
    holderSetStockFn(c.stock ? [](const Point3D& p, const Point3D&, Point3D* where) {
      if (where != nullptr) *where = Point3D{p.x + 4, p.y, p.z + 30};
      return 1;
    }
                             : [](const Point3D&, const Point3D&, Point3D*) { return 0; });
    const Point3D p{0, 0, 0}, a{0.2, 0, std::sqrt(0.96)};
    EXPECT_EQ(holderQueryCollision(p, a, nullptr), c.want) << c.what;
    EXPECT_EQ(holderQueryCollision(p, a, nullptr), c.want) << c.what << ", asked again";
    Point3D hit{};
    EXPECT_EQ(holderQueryContact(p, a, &hit), c.want) << c.what;
    if (c.want == kHolderStockHit) {
      EXPECT_EQ(hit.z, 30.0) << c.what;  // the stock's point
    }
  }
  holderSetStockFn(before);
}

// The cutter along the axis, and a tapered cutter's cone, against the model copy: -10, which
// stores no point.
TEST_F(HolderQueryTest, ToolCheckGivesMinusTenAndStoresNoPoint) {
  const CutterShape ball = makeCutter(kCutterBall, 5, 5);
  TriModel floor(boxTris({{{-50, -50, -6}, {50, 50, 0}}, {{7, -50, 0}, {13, 50, 50}}}), ball);
  HolderCollisionModel& m = *holderModel();
  m.modelCopy = modelCopy(&floor.m);
  ASSERT_NE(m.modelCopy, nullptr);
  m.reach = 30;
  m.maxTilt = 0.5;
  const Point3D up{0, 0, 1};
  EXPECT_EQ(holderQueryCollision(Point3D{-20, 0, 1}, up, nullptr), kHolderFree);
  EXPECT_EQ(holderQueryCollision(Point3D{-20, 0, -0.5}, up, nullptr), kHolderToolHit);
  // Beside the wall the ball is clear; a cone from radius 5 at the tip to 9 at 20 is not.
  const Point3D beside{0, 0, 1};
  EXPECT_EQ(holderQueryCollision(beside, up, nullptr), kHolderFree);
  m.modelCopy->cutter->tapered = 1;
  m.taperR0 = 5;
  m.taperH0 = 0;
  m.taperR1 = 9;
  m.taperH1 = 20;
  EXPECT_EQ(holderQueryCollision(beside, up, nullptr), kHolderToolHit);
  Point3D out{9, 9, 9};
  EXPECT_EQ(holderQueryContact(beside, up, &out), kHolderToolHit);
  EXPECT_EQ(out.x, beside.x);
  EXPECT_EQ(out.z, beside.z);
  Point3D a = up;
  EXPECT_EQ(holderQueryAvoidTilt(beside, &a, 0, 0), kHolderUnavoidable);
  EXPECT_EQ(holderGetCollisionPoint(nullptr), 0);
  holderSetToolCheck(0);
  EXPECT_EQ(holderQueryCollision(beside, up, nullptr), kHolderFree);
}

TEST_F(HolderQueryTest, NoModelIsFreeAndNoFrameIsMinusOne) {
  EXPECT_EQ(holderQueryCollision(Point3D{0, 0, 0}, Point3D{0.3, 0, 0.9}, nullptr), kHolderFree);
  EXPECT_EQ(holderQueryVertical(Point3D{0, 0, 0}), kHolderFree);
  EXPECT_EQ(holderQueryCollision(Point3D{0, 0, 0}, Point3D{0, 0, 0}, nullptr), kHolderNoFrame);
  EXPECT_EQ(holderQueryCollision(Point3D{0, 0, 0}, Point3D{NAN, 0, 1}, nullptr), kHolderNoFrame);
}

// ---- the tilt search on the test's own collision rule -----------------------------------------

// The rule: an axis collides when its tilt lies in [lo, hi]; the point hit is fixed.
struct Rule {
  double lo = 0, hi = 0;
  int code = kHolderPartHit;
  int calls = 0;
};
Rule rule;
const Point3D kRuleHit{1, 2, 3};

int ruleAnswer(const Point3D&, const Point3D& a, Point3D* contact) {
  ++rule.calls;
  const double t = std::acos(std::clamp(a.z, -1.0, 1.0));
  if (t >= rule.lo && t <= rule.hi) {
    *contact = kRuleHit;
    return rule.code;
  }
  return kHolderFree;
}

double tiltOf(const Point3D& a) { return std::acos(std::clamp(a.z, -1.0, 1.0)); }
Point3D axisAt(double t, double azimuth) {
  return Point3D{std::sin(t) * std::cos(azimuth), std::sin(t) * std::sin(azimuth), std::cos(t)};
}

struct TiltCase {
  const char* what;
  double lo, hi;     // colliding tilts
  double clearance;  // the model's clearance angle
  double maxTilt;
  double start;
  int mode;
  int want;         // result
  double wantTilt;  // the free tilt found (within 0.001, on the side away from the start)
};

TEST_F(HolderQueryTest, TiltSearchTable) {
  const TiltCase cases[] = {
      // Free below 0.05: the first tries find 0, the bisection ends near 0.05, not at 0.
      {"free near the vertical", 0.05, 3.0, 0.1, 1.0, 0.5, 0, 1, 0.05},
      {"the caller's mode is kept", 0.05, 3.0, 0.1, 1.0, 0.5, 3, 3, 0.05},
      // Mode 2 skips the first tries: the downward steps find it.
      {"mode 2 steps down", 0.05, 3.0, 0.1, 1.0, 0.5, 2, 2, 0.05},
      // Free above 0.47 only: the first tries fail, T is free, the bisection ends near 0.47.
      {"free above, found from the maximum tilt", 0.0, 0.47, 0.1, 1.0, 0.2, 0, 2, 0.47},
      // The steps up from t0 are limited by T.
      {"free above the maximum tilt", 0.0, 0.8, 0.1, 0.6, 0.5, 0, -2, 0},
      // The first tries are not: a clearance angle beyond T is tried.
      {"clearance angle beyond the maximum tilt", 0.0, 0.8, 0.9, 0.6, 0.5, 0, 1, 0.8},
  };
  holderQuerySetTestFn(ruleAnswer);
  for (const TiltCase& c : cases) {
    rule = Rule{c.lo, c.hi};
    HolderCollisionModel& m = *holderModel();
    m.clearanceAngle = c.clearance;
    m.maxTilt = c.maxTilt;
    const double azimuth = 0.7;
    Point3D a = axisAt(c.start, azimuth);
    const int r = holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, 1, c.mode);
    EXPECT_EQ(r, c.want) << c.what;
    if (r < 0) {
      EXPECT_NEAR(tiltOf(a), c.start, 1e-12) << c.what;  // unchanged
      continue;
    }
    const double t = tiltOf(a);
    EXPECT_NEAR(std::atan2(a.y, a.x), azimuth, 1e-9) << c.what;  // in the axis' vertical plane
    Point3D ignored;
    EXPECT_EQ(ruleAnswer(Point3D{}, a, &ignored), kHolderFree) << c.what;
    EXPECT_LE(std::fabs(t - c.wantTilt), 0.001 + 1e-12) << c.what;
    // Collision is monotone in the tilt here: 0.001 back toward the start collides.
    const double back = t + (c.start > t ? 0.001 : -0.001);
    EXPECT_NE(ruleAnswer(Point3D{}, axisAt(back, azimuth), &ignored), kHolderFree) << c.what;
  }
}

TEST_F(HolderQueryTest, TiltSearchGivesUp) {
  holderQuerySetTestFn(ruleAnswer);
  HolderCollisionModel& m = *holderModel();
  m.clearanceAngle = 0.1;
  m.maxTilt = 1.0;
  // A vertical axis with avoid: -2 at once, the point hit stored.
  rule = Rule{0.0, 3.0};
  Point3D a{0, 0, 1};
  EXPECT_EQ(holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, 1, 0), kHolderUnavoidable);
  EXPECT_EQ(rule.calls, 1);
  Point3D stored;
  EXPECT_EQ(holderGetCollisionPoint(&stored), 1);
  EXPECT_EQ(stored.z, kRuleHit.z);
  // Without avoid: -2, the point stored, nothing tried.
  holderResetState();
  rule = Rule{0.0, 3.0};
  a = axisAt(0.4, 0);
  EXPECT_EQ(holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, 0, 0), kHolderUnavoidable);
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(holderGetCollisionPoint(&stored), 1);
  // A tool hit stores no point, whether or not a tilt is searched.
  holderResetState();
  holderModel()->maxTilt = 1.0;
  rule = Rule{0.0, 3.0, kHolderToolHit};
  for (int avoid : {0, 1}) {
    a = axisAt(0.4, 0);
    EXPECT_EQ(holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, avoid, 0), kHolderUnavoidable);
    EXPECT_EQ(holderGetCollisionPoint(nullptr), 0);
  }
  // A free axis: 0, unchanged.
  rule = Rule{1.0, 2.0};
  a = axisAt(0.4, 0);
  EXPECT_EQ(holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, 1, 0), kHolderAxisFree);
  EXPECT_DOUBLE_EQ(tiltOf(a), 0.4);
}

// "* Try to avoid" is said once per run; the run-start reset lets the next run say it again and
// removes the test answer.
TEST_F(HolderQueryTest, TryToAvoidOncePerRun) {
  qdtest::MessageCapture capture;
  holderQuerySetTestFn(ruleAnswer);
  auto search = [] {
    holderModel()->maxTilt = 1.0;
    rule = Rule{0.0, 0.3};
    Point3D a = axisAt(0.2, 0);
    return holderQueryAvoidTilt(Point3D{0, 0, 0}, &a, 1, 0);
  };
  auto said = [] {
    return std::count_if(qdtest::capturedMessages().begin(), qdtest::capturedMessages().end(),
                         [](const std::string& s) { return s.rfind("6011", 0) == 0; });
  };
  EXPECT_EQ(search(), 2);
  EXPECT_EQ(search(), 2);
  EXPECT_EQ(said(), 1);
  holderResetState();
  EXPECT_EQ(search(), 2);
  EXPECT_EQ(said(), 2);
  holderQueryResetState();
  rule = Rule{0.0, 3.0};
  EXPECT_EQ(holderQueryCollision(Point3D{0, 0, 0}, Point3D{0, 0, 1}, nullptr), kHolderFree);
  EXPECT_EQ(rule.calls, 0);
}

// Memory that runs out inside a query (a body's clipping scratch grows through std; the test
// answer throws as that growth would) left the model by exception, into five-axis code that reads
// a result code. Each query now answers "not free" (the search: no free axis, the axis
// unchanged), the error record says memory, and the run fails as a whole, "* Kein Speicher frei"
// said once.
// An operator new that found no memory: counted as a run's guard counts it, then thrown.
int noMemoryAnswer(const Point3D&, const Point3D&, Point3D*) {
  memNoteFailure();
  throw std::bad_alloc();
}

TEST_F(HolderQueryTest, NoMemoryInAQueryIsNotFreeAndFailsTheRun) {
  qdtest::MessageCapture capture;
  // The failure mark is kept by the record's address, which another capture may share.
  cycRunFailClear(out3dCycle());
  geoErrReset();
  holderQuerySetTestFn(noMemoryAnswer);
  const Point3D p{1, 2, 3};
  int index = 7;
  EXPECT_EQ(holderQueryCollision(p, Point3D{0, 0, 1}, &index), kGeoFailed);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(geoErrCode(), kGeoFailed);
  Point3D hit{9, 9, 9};
  EXPECT_EQ(holderQueryContact(p, Point3D{0, 0, 1}, &hit), kGeoFailed);
  EXPECT_EQ(hit.x, p.x);
  EXPECT_EQ(hit.z, p.z);
  holderModel()->maxTilt = 1.0;
  Point3D a = axisAt(0.4, 0.3);
  const Point3D asked = a;
  EXPECT_EQ(holderQueryAvoidTilt(p, &a, 1, 0), kHolderUnavoidable);
  EXPECT_EQ(a.x, asked.x);
  EXPECT_EQ(a.z, asked.z);
  EXPECT_EQ(cycRunFailed(out3dCycle()), 1);
  const auto said = std::count_if(
      qdtest::capturedMessages().begin(), qdtest::capturedMessages().end(),
      [](const std::string& m) { return m.rfind(std::to_string(kHolderMsgNoMemory), 0) == 0; });
  EXPECT_EQ(said, 1);
  cycRunFailClear(out3dCycle());
}

// On the real bodies: an axis the search returns is free by the oracle.
TEST_F(HolderQueryTest, ReturnedAxisIsFreeByTheOracle) {
  buildScene(kScene);
  HolderCollisionModel& m = *holderModel();
  m.clearanceAngle = 0.15;
  m.maxTilt = 1.2;
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> ux(-50, 50), uz(-30, 10);
  int found = 0;
  for (int i = 0; i < 80; ++i) {
    const Point3D p{ux(rng), ux(rng), uz(rng)};
    Point3D a = randomAxis(rng, 0.8);
    if (holderQueryCollision(p, a, nullptr) == kHolderFree) continue;
    const int r = holderQueryAvoidTilt(p, &a, 1, 0);
    if (r < 0) continue;
    ++found;
    EXPECT_NEAR(vecLength(a), 1.0, 1e-12);
    EXPECT_NE(holderOracle(p, a, kScene), Oracle::Collides) << i;
    EXPECT_EQ(holderQueryCollision(p, a, nullptr), kHolderFree) << i;
  }
  EXPECT_GT(found, 10);
}

}  // namespace
