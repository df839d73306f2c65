// Tests of the tool check of a path at its written axes: a flat end mill leaning beside a wall or
// above a floor has its tilt lowered to the largest free one, worked out in closed form; without
// avoidance the path stops before the point; a move whose ends are free but which passes a post
// gets points added until the test's own sampling of the swept cylinder finds the post clear; a
// holder and a cutter that leave only a narrow band of tilt, or only a turn of C, get an axis
// there, judged by the test's own geometry; where the C range holds no free axis the path stops
// and the refusal names the holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/height_grid.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model/holder_tool_check.h"
#include "model_fixture.h"
#include "path_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::TriModel;

constexpr double kR = 10;      // cutter radius
constexpr double kReach = 40;  // free length swept above the tip

// The box [lo, hi] as twelve triangles.
std::vector<Tri3D> box(const Point3D& lo, const Point3D& hi) {
  const Point3D c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Tri3D> tris;
  for (const auto& t : f) tris.push_back(Tri3D{{c[t[0]], c[t[1]], c[t[2]]}});
  return tris;
}

class HolderToolCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    params_.tool.radius = kR;
    params_.tool.freeLength = kReach;
    params_.maxTilt = 1.0;
  }
  void TearDown() override { reset(); }
  static void reset() {
    holderPathCheckResetState();
    holderToolCheckResetState();
    holderResetState();
    holderQueryResetState();
    contactResetState();
  }
  // The holder of the window tests: the test's window rule, 30 degrees of tilt, C within 60.
  void useWindowHolder();
  MachiningParams params_;
};

double tiltOf(const Point3D& a) { return std::acos(std::clamp(a.z, -1.0, 1.0)); }

// The axis of tilt t at azimuth c (radians).
Point3D axisAt(double c, double t) {
  return {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

// The largest t in [0, 1] with f(t) <= 0, f rising in t (bisection to 1e-12).
template <typename F>
double largestFree(F f) {
  double lo = 0, hi = 1;
  while (hi - lo > 1e-12) {
    const double mid = (lo + hi) / 2;
    (f(mid) <= 0 ? lo : hi) = mid;
  }
  return lo;
}

struct LeanCase {
  const char* name;
  bool wall;    // a wall 14 from the tip on +x (else a floor 1 below the tip)
  double lean;  // the axis' azimuth: 0 toward +x, pi away from it
  int avoid;
  int result;
  double tilt;  // the tilt expected at every point (-1: the tilt asked, 0.3, unchanged)
};

// A leaning tool is swept up its axis as far as the part extends (the spindle stands above the
// holder): beside the wall below (14 from the tip, 60 high) that is past the wall's top, so the
// cylinder's side touches the wall's top edge first, when 14 cos t - 60 sin t = R. Above a floor
// the bottom's rim dips R sin t below the tip.
const double kWallTilt =
    largestFree([](double t) { return kR - (14 * std::cos(t) - 60 * std::sin(t)); });
const double kFloorTilt = std::asin(1.0 / kR);
// Where the free tilts reach that far, the axis taken keeps 2 degrees off the edge of the free
// ones, so that the axis turning between neighbouring points keeps off the part too.
constexpr double kMargin = 2.0 * 3.14159265358979323846 / 180.0;

TEST_F(HolderToolCheckTest, LeaningCutterIsLoweredToTheLargestFreeTilt) {
  const LeanCase cases[] = {
      {"toward the wall", true, 0, 1, kHolderPathFree, kWallTilt},
      {"away from the wall", true, 3.14159265358979, 1, kHolderPathFree, -1},
      {"above the floor", false, 0, 1, kHolderPathFree, kFloorTilt},
      {"toward the wall without avoidance", true, 0, 0, kHolderPathCollision, -1},
  };
  for (const LeanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TriModel part(
        c.wall ? box({14, -50, -10}, {64, 50, 60}) : box({-50, -50, -5}, {50, 50, -1}),
        makeCutter(2, kR, 0));
    const Point3D d{std::cos(c.lean), std::sin(c.lean), 0};
    const Point3D asked = holderAxisFromTilt(d, 0.3);
    const PathGuard g{pathWithAxes({{0, -2, 0}, {0, 0, 0}, {0, 2, 0}}, asked)};
    EXPECT_EQ(holderCheckPathTool(&part.m, &params_, g.p, c.avoid), c.result);
    if (c.result == kHolderPathCollision) {
      EXPECT_EQ(g.p->count, 0) << "cut before the first point";
      continue;
    }
    ASSERT_EQ(g.p->count, 3) << "equal axes along the wall: nothing between the points";
    for (int i = 0; i < 3; ++i) {
      const Point3D& a = g.p->axes[i];
      if (c.tilt < 0) {
        EXPECT_EQ(a.x, asked.x);
        EXPECT_EQ(a.y, asked.y);
        EXPECT_EQ(a.z, asked.z);
        continue;
      }
      // The bisection ends within 0.001 rad on the free side, and the sweep errs on the safe
      // side by a little more; the axis then keeps kMargin off the edge of the free tilts.
      EXPECT_LE(tiltOf(a), c.tilt - kMargin + 2e-4) << i;
      EXPECT_GE(tiltOf(a), c.tilt - kMargin - 4e-3) << i;
      EXPECT_NEAR(std::atan2(a.y, a.x), c.lean, 1e-9) << "the azimuth stays";
    }
  }
}

// Points inside the cylinder of radius r about the axis a from the tip p, up to height h.
bool inCylinder(const Point3D& q, const Point3D& p, const Point3D& a, double r, double h) {
  const Point3D v = vecSub(q, p);
  const double along = vecDot(v, a);
  if (along < 0 || along > h) return false;
  return vecLength(vecSub(v, vecScale(along, a))) < r;
}

// A move along y passing a post on +x, leaning toward it: both ends clear the post, the middle
// does not. Points are added and lowered until no sample along any move, axis turned evenly
// between the ends' axes, brings the post's faces inside the cutter's cylinder.
TEST_F(HolderToolCheckTest, MovePastAPostGetsPointsUntilItClears) {
  const Point3D lo{14, -1, -10}, hi{20, 1, 60};
  const TriModel part(box(lo, hi), makeCutter(2, kR, 0));
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 0.3);
  const PathGuard g{pathWithAxes({{0, -30, 0}, {0, 30, 0}}, asked)};
  ASSERT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_GT(g.p->count, 2);
  EXPECT_EQ(g.p->positions[0].y, -30);
  EXPECT_EQ(g.p->positions[g.p->count - 1].y, 30);
  // The post's faces toward the tool, sampled every 0.1; the cylinder shrunk by a margin for the
  // tolerances of the check.
  std::vector<Point3D> face;
  for (double z = lo.z; z <= hi.z; z += 0.1) {
    for (double y = lo.y; y <= hi.y + 1e-9; y += 0.1) face.push_back({lo.x, y, z});
    for (double x = lo.x; x <= hi.x + 1e-9; x += 0.1) {
      face.push_back({x, lo.y, z});
      face.push_back({x, hi.y, z});
    }
  }
  double lowest = 1;
  for (int i = 1; i < g.p->count; ++i) {
    const Point3D p0 = g.p->positions[i - 1], p1 = g.p->positions[i];
    const Point3D a0 = g.p->axes[i - 1], a1 = g.p->axes[i];
    EXPECT_LT(p0.y, p1.y) << "in order";
    const double turn = std::acos(std::clamp(vecDot(a0, a1), -1.0, 1.0));
    const int n = std::max(1, static_cast<int>(std::ceil(vecDistance(p0, p1) / 0.05)));
    for (int k = 0; k <= n; ++k) {
      const double f = static_cast<double>(k) / n;
      const Point3D p = vecAdd(p0, vecScale(f, vecSub(p1, p0)));
      // The axis turned evenly: a0 cos + w sin, w the unit part of a1 across a0.
      Point3D a = a0;
      if (turn > 1e-9) {
        const Point3D w = vecScale(1 / std::sin(turn), vecSub(a1, vecScale(std::cos(turn), a0)));
        a = vecAdd(vecScale(std::cos(f * turn), a0), vecScale(std::sin(f * turn), w));
      }
      lowest = std::min(lowest, tiltOf(a));
      for (const Point3D& q : face) {
        ASSERT_FALSE(inCylinder(q, p, a, kR - 0.02, kReach - 0.02))
            << "move " << i << " at " << f << " meets the post at " << q.x << " " << q.y << " "
            << q.z;
      }
    }
  }
  EXPECT_LT(lowest, 0.2) << "the tilt is lowered beside the post";
}

// An axis asked 0.125 degrees from upright above a floor 0.001 below the tip: the steps of the
// tilt search went from 0.125 to -0.125, skipped the upright axis and the path stopped; the free
// tilt (below 0.006 degrees) lies between the upright axis and the first step.
TEST_F(HolderToolCheckTest, AlmostUprightAxisReachesTheFreeUprightSide) {
  const TriModel part(box({-50, -50, -5}, {50, 50, -0.001}), makeCutter(2, kR, 0));
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 0.125 * 3.14159265358979323846 / 180.0);
  const PathGuard g{pathWithAxes({{0, 0, 0}}, asked)};
  ASSERT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 1);
  EXPECT_LE(tiltOf(g.p->axes[0]), std::asin(0.001 / kR) + 2e-4);
}

// ---- a holder checked against a grid of heights beside the cutter ----------------------------

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// The holder: 50 wide from 40 (where the cutter's free length ends) up to 100; neck and shank as
// wide as the cutter.
constexpr double kHolderRadius = 25;
constexpr double kHolderStart = 40;
constexpr double kHolderTop = 100;

ToolAssembly gridTool() {
  ToolAssembly t{};
  t.type = 2;
  t.radius = kR;
  t.freeLength = kReach;
  t.shankDiameter = 2 * kR;
  t.neckDiameter = 2 * kR;
  t.shankBandDiameter = 2 * kR;
  t.coneTop = kHolderStart;
  t.holderStart = kHolderStart;
  t.holderDiameter1 = 2 * kHolderRadius;
  t.holderConeTop = kHolderStart;
  t.holderDiameter2 = 2 * kHolderRadius;
  t.holderTop = kHolderTop;
  return t;
}

// A grid of cell 1 over [-60, 60] in x and y, material 90 high on the cells of the columns given
// (x0..x1 by y0..y1, grid points included), none elsewhere.
struct Column {
  double x0, x1, y0, y1;
};
struct GridGuard {
  HeightGrid* g;
  explicit GridGuard(const std::vector<Column>& columns)
      : g(heightGridNew(1.0, {-60, -60, 0}, {60, 60, 0})) {
    for (int r = 0; r < g->rows; ++r) {
      for (int c = 0; c < g->cols; ++c) {
        const double x = g->x0 + c, y = g->y0 + r;
        for (const Column& k : columns)
          if (x >= k.x0 - 1e-9 && x <= k.x1 + 1e-9 && y >= k.y0 - 1e-9 && y <= k.y1 + 1e-9)
            g->heights[r][c] = 90;
      }
    }
  }
  ~GridGuard() { heightGridFree(g); }
  GridGuard(const GridGuard&) = delete;
  GridGuard& operator=(const GridGuard&) = delete;
};

// Over a floor 0.3 below the tip the flat cutter is free up to asin(0.3 / R), about 1.7 degrees;
// a post on -x reaches the upright holder, which clears it leaning toward +x by about 1.5
// degrees (its lowest rim, 40 up the axis, moves 40 sin t toward +x; the post's face is 1 inside
// the holder). The head avoidance had asked 10 degrees: the check used to try 3/4, 1/2, 1/4 of it
// and the upright axis, none free, and stopped the path.
TEST_F(HolderToolCheckTest, NarrowBandBetweenHolderAndCutterKeepsATiltInIt) {
  const TriModel part(box({-50, -50, -5}, {50, 50, -0.3}), makeCutter(2, kR, 0));
  const GridGuard grid({{-30, -kHolderRadius + 1, -2, 2}});
  params_.tool = gridTool();
  params_.holderGrid = grid.g;
  params_.maxTilt = 30 * kDeg;
  const double cutterMax = std::asin(0.3 / kR);
  // The rim 40 up the axis: 40 sin t - 25 cos t must pass the post's face at -24.
  double holderMin = 0, clear = 0.5;
  while (clear - holderMin > 1e-12) {
    const double mid = (holderMin + clear) / 2;
    (kHolderStart * std::sin(mid) - 25 * std::cos(mid) > -24 ? clear : holderMin) = mid;
  }
  ASSERT_LT(holderMin, cutterMax) << "the scene leaves a band";
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 10 * kDeg);
  const PathGuard g{pathWithAxes({{0, 0, 0}}, asked)};
  ASSERT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 1);
  const double t = tiltOf(g.p->axes[0]);
  EXPECT_LE(t, cutterMax + 2e-4);
  EXPECT_GE(t, holderMin);
  EXPECT_NEAR(std::atan2(g.p->axes[0].y, g.p->axes[0].x), 0.0, 1e-9) << "the same C";
  EXPECT_GT(t, cutterMax - 4e-3) << "the tilt nearest the one asked";
}

// Posts on -x and +x reach the holder: upright it meets the one on -x, leaning toward +x the top
// of the holder meets the one on +x before the lower rim clears the first; leaning sideways (C
// about 75 to 105 degrees off the asked C of 0) by 12 degrees or more it clears both. With a C
// range of 30 degrees the path stops, naming the holder; with 90 an axis turned toward +y or -y is
// taken. With a low wall on +y beside the cutter only -y is left.
// The combined strategies ("*AVOID_STRATEGY" 3 and 4) turn C by up to a quarter turn in their
// last retry: with them a C range of 30 degrees still finds the sideways axis.
struct CRangeCase {
  const char* name;
  double cRange;  // degrees, both ways
  bool wall;      // a wall 0.05 beside the cutter on +y, below the holder
  int strategy;   // "*AVOID_STRATEGY"
  int result;
  int side;  // the sign of the found axis's y (0: refused)
};

TEST_F(HolderToolCheckTest, OnlyATurnOfCFreesCutterAndHolder) {
  const CRangeCase cases[] = {
      {"C range 30: refused", 30, false, 0, kHolderPathCollision, 0},
      {"C range 30, B strategy alone: refused", 30, false, 1, kHolderPathCollision, 0},
      {"C range 30, combined B strategy: turned", 30, false, 3, kHolderPathFree, 2},
      {"C range 30, combined C strategy, a wall on +y: turned toward -y", 30, true, 4,
       kHolderPathFree, -1},
      {"C range 90: turned", 90, false, 0, kHolderPathFree, 2},
      {"C range 90, a wall on +y: turned toward -y", 90, true, 0, kHolderPathFree, -1},
  };
  for (const CRangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const TriModel part(
        c.wall ? box({-50, kR + 0.05, -10}, {50, 60, 30}) : box({-50, -50, -20}, {50, 50, -10}),
        makeCutter(2, kR, 0));
    const GridGuard grid({{-30, -kHolderRadius + 1, -1, 1}, {kHolderRadius + 1, 30, -1, 1}});
    params_.tool = gridTool();
    params_.holderGrid = grid.g;
    params_.maxTilt = 30 * kDeg;
    params_.cRangePos = c.cRange * kDeg;
    params_.cRangeNeg = c.cRange * kDeg;
    params_.avoidStrategy = static_cast<std::int16_t>(c.strategy);
    const Point3D asked = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
    const PathGuard g{pathWithAxes({{0, 0, 0}}, asked)};
    EXPECT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), c.result);
    if (c.result == kHolderPathCollision) {
      EXPECT_EQ(g.p->count, 0);
      const HolderToolRefusal r = holderToolLastRefusal();
      EXPECT_EQ(r.part, kHolderToolHolder);
      EXPECT_EQ(r.position.x, 0.0);
      Point3D mark{};
      EXPECT_NE(holderGetCollisionPoint(&mark), 0) << "the place is stored for the mark";
      continue;
    }
    ASSERT_EQ(g.p->count, 1);
    const Point3D a = g.p->axes[0];
    const double off = std::fabs(std::atan2(a.y, a.x)) / kDeg;
    EXPECT_GE(off, 72.0);
    EXPECT_LE(off, 108.0);
    if (c.side != 2) {
      EXPECT_EQ(a.y < 0 ? -1 : 1, c.side);
    }
    // The test's own holder: no post cell within its radius between its start and its top.
    for (const Point3D q :
         {Point3D{-24, -1, 0}, Point3D{-24, 1, 0}, Point3D{26, -1, 0}, Point3D{26, 1, 0}}) {
      for (double z = 0; z <= 90; z += 0.5) {
        const Point3D v{q.x, q.y, z};
        const double along = vecDot(v, a);
        if (along < kHolderStart || along > kHolderTop) continue;
        EXPECT_GE(vecLength(vecSub(v, vecScale(along, a))), kHolderRadius) << q.x << " " << z;
      }
    }
  }
}

// The scene above with a C range of 30 degrees: the first point leans sideways by 15 degrees
// (free), the second is asked at C 0, where no tilt frees the holder and no C within the range
// either. It takes the axis the tool arrives with, free there too, and the move between them
// keeps its axis; before, the path stopped there.
TEST_F(HolderToolCheckTest, ACollidingPointTakesTheAxisItArrivesWithWhereThatIsFree) {
  const TriModel part(box({-50, -50, -20}, {50, 50, -10}), makeCutter(2, kR, 0));
  const GridGuard grid({{-30, -kHolderRadius + 1, -1, 1}, {kHolderRadius + 1, 30, -1, 1}});
  params_.tool = gridTool();
  params_.holderGrid = grid.g;
  params_.maxTilt = 30 * kDeg;
  params_.cRangePos = 30 * kDeg;
  params_.cRangeNeg = 30 * kDeg;
  const Point3D first = holderAxisFromTilt({0, 1, 0}, 15 * kDeg);
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {0, 0.5, 0}}, asked)};
  g.p->axes[0] = first;
  ASSERT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(g.p->axes[i].x, first.x) << i;
    EXPECT_EQ(g.p->axes[i].y, first.y) << i;
    EXPECT_EQ(g.p->axes[i].z, first.z) << i;
  }
}

// A floor far below the cutter, and a holder answered by the test's rule, searched up to 30
// degrees of tilt and 90 degrees of C either way.
struct RuleScene {
  TriModel part{box({-50, -50, -20}, {50, 50, -10}), makeCutter(2, kR, 0)};
  RuleScene(HolderQueryTestFn rule, MachiningParams* params) {
    holderSetUseCollisionModel(1);
    holderQuerySetTestFn(rule);
    params->maxTilt = 30 * kDeg;
    params->cRangePos = 90 * kDeg;
    params->cRangeNeg = 90 * kDeg;
  }
  ~RuleScene() { holderQuerySetTestFn(nullptr); }
  RuleScene(const RuleScene&) = delete;
  RuleScene& operator=(const RuleScene&) = delete;
};

// Every point of the path has one axis, free by the rule at every point.
void expectOneAxisFreeAtAll(const PathList* p, HolderQueryTestFn rule) {
  Point3D unused{};
  for (int i = 0; i < p->count; ++i) {
    const Point3D& a = p->axes[i];
    EXPECT_EQ(a.x, p->axes[0].x) << i;
    EXPECT_EQ(a.y, p->axes[0].y) << i;
    EXPECT_EQ(a.z, p->axes[0].z) << i;
    for (int k = 0; k < p->count; ++k) {
      EXPECT_EQ(rule(p->positions[k], a, &unused), kHolderFree) << i << " at " << k;
    }
  }
}

// A holder whose free axes the test chooses: it clears the part only leaning 12 degrees or more
// sideways (C within 20 degrees of +90 or -90), and the window toward +y closes at x = 0. The
// first point (x -0.2) leans toward +y; at the second (x 0.2) only the window toward -y is left.
// The turn from one window to the other passes the upright holder however the move is split: the
// first point takes the second's axis instead, and no point is added between them.
int sidewaysWindows(const Point3D& p, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0));
  const double c = std::atan2(a.y, a.x) / kDeg;
  const bool toward = tilt >= 12 * kDeg && std::fabs(std::fabs(c) - 90) <= 20;
  if (toward && (c < 0 || p.x <= 0)) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, AWindowThatClosesIsLeftAtThePointBefore) {
  const RuleScene scene(sidewaysWindows, &params_);
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  const PathGuard g{pathWithAxes({{-0.2, 0, 0}, {0.2, 0, 0}}, asked)};
  g.p->axes[0] = holderAxisFromTilt({0, 1, 0}, 15 * kDeg);
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 2) << "no point between";
  EXPECT_LT(g.p->axes[0].y, 0.0) << "leaning toward -y";
  expectOneAxisFreeAtAll(g.p, sidewaysWindows);
}

// Three points 0.0001 apart, their parameters too close to hold a point between them. The holder
// (the test's rule) clears the part leaning 12 degrees or more toward +y at the first two, toward
// -y (C -70 to -110) at the last two, and leaning 20 degrees or more toward C -35 to -55 at all
// of them. The first point leans toward +y; the last is asked at C 0, where its nearest free axis
// leans toward -y, a turn through the part from the +y side. No point fits between them and each
// window holds only two of the three: the three take one axis, free at all of them.
int threeWindows(const Point3D& p, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double c = std::atan2(a.y, a.x) / kDeg;
  const bool plusY = tilt >= 12 && std::fabs(c - 90) <= 20 && p.x <= 1.5e-4;
  const bool minusY = tilt >= 12 && std::fabs(c + 90) <= 20 && p.x >= 0.5e-4;
  const bool common = tilt >= 20 && std::fabs(c + 45) <= 10;
  if (plusY || minusY || common) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, PointsTooCloseToSplitTakeOneAxisFreeAtAll) {
  const RuleScene scene(threeWindows, &params_);
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {1e-4, 0, 0}, {2e-4, 0, 0}}, asked)};
  g.p->axes[0] = holderAxisFromTilt({0, 1, 0}, 15 * kDeg);
  g.p->params[1] = 1e-6;
  g.p->params[2] = 2e-6;
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 3);
  expectOneAxisFreeAtAll(g.p, threeWindows);
}

// The three points above, but the axis free at all of them lies in a narrow sector by the upright
// axis (0.2 to 0.6 degrees of tilt, C -21 to -19), as where a holder that just grazes a tooth is
// freed by a small lean; the last point alone is free too in another such sector (C 8 to 12),
// the one nearest the axis it arrives with. Neither sector lies on the group's own search grid
// (a degree of tilt and more): the group found no axis, the point before could not take the last
// one's, and the path stopped at a move where an axis clears all three points.
int uprightSectors(const Point3D& p, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double c = std::atan2(a.y, a.x) / kDeg;
  const bool plusY = tilt >= 12 && std::fabs(c - 90) <= 20 && p.x <= 1.5e-4;
  const bool minusY = tilt >= 12 && std::fabs(c + 90) <= 20 && p.x >= 0.5e-4;
  const bool small = tilt >= 0.2 && tilt <= 0.6;
  const bool common = small && std::fabs(c + 20) <= 1;
  const bool lastOnly = small && std::fabs(c - 10) <= 2 && p.x >= 1.5e-4;
  if (plusY || minusY || common || lastOnly) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, PointsTooCloseToSplitFindANarrowWindowFreeAtAll) {
  const RuleScene scene(uprightSectors, &params_);
  const Point3D asked = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {1e-4, 0, 0}, {2e-4, 0, 0}}, asked)};
  g.p->axes[0] = holderAxisFromTilt({0, 1, 0}, 15 * kDeg);
  g.p->params[1] = 1e-6;
  g.p->params[2] = 2e-6;
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 3);
  expectOneAxisFreeAtAll(g.p, uprightSectors);
  EXPECT_LE(tiltOf(g.p->axes[0]), 0.6 * kDeg) << "in the common sector";
}

// Four points 0.008 apart (a sixtieth of the sampling step: too short to split, not so short that
// their ends count as one place), as where the tool goes along a rim its holder grazes. The
// holder (the test's rule) clears the part leaning 10 to 14 degrees toward C -10 to 10 at the
// first three (window A), toward C 50 to 70 at the last two (B), and leaning 20 to 24 degrees
// toward C -40 to -20 at all four (J); any turn from one window into another passes through the
// part. The first three lean in A, the last in B. Each way of settling the move into the last
// point moved one or two points into B or J and the move before them then undid it; each way is
// taken once a point, and the path stopped at that move, where J is free. Now the last point's
// free axes nearest the one the point before has are carried back along the path: the four take
// one axis of J.
int rimWindows(const Point3D& p, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double c = std::atan2(a.y, a.x) / kDeg;
  const bool windowA = tilt >= 10 && tilt <= 14 && std::fabs(c) <= 10 && p.x <= 0.018;
  const bool windowB = tilt >= 10 && tilt <= 14 && c >= 50 && c <= 70 && p.x >= 0.014;
  const bool windowJ = tilt >= 20 && tilt <= 24 && c >= -40 && c <= -20;
  if (windowA || windowB || windowJ) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, PointsSettledOnWindowsThatDoNotJoinShareOneAxisFreeAtAll) {
  const RuleScene scene(rimWindows, &params_);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {0.008, 0, 0}, {0.016, 0, 0}, {0.024, 0, 0}},
                                 holderAxisFromTilt({1, 0, 0}, 12 * kDeg))};
  g.p->axes[3] = axisAt(60 * kDeg, 12 * kDeg);
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 4) << "no point between";
  expectOneAxisFreeAtAll(g.p, rimWindows);
  EXPECT_GE(tiltOf(g.p->axes[0]), 20 * kDeg) << "in the window free at all four";
}

// Two points 0.0001 apart, their parameters too close to hold a point between them. The holder
// (the test's rule) is free upright at the first only; leaning 20 degrees or more toward C 0 at
// the second only; and in a narrow sector by the upright axis, up to 6 degrees of tilt at C 70.3
// to 72.2, at both. The second point, asked at 5 degrees toward C 0, finds 20 degrees there, and
// the turn from upright passes through the part. The sector lies between the joint search's C
// steps: the points shared no axis and the path stopped. The second point now takes the free axis
// nearest the one it arrives with, in the sector, and the move turns into it.
int sectorByUpright(const Point3D& p, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double c = std::atan2(a.y, a.x) / kDeg;
  const bool first = p.x < 0.5e-4;
  const bool sector = tilt > 0 && tilt <= 6 && c >= 70.3 && c <= 72.2;
  const bool upright = tilt == 0 && first;
  const bool far = tilt >= 20 && std::fabs(c) <= 10 && !first;
  if (sector || upright || far) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, AMoveFromUprightTurnsIntoTheWindowNearestIt) {
  const RuleScene scene(sectorByUpright, &params_);
  const Point3D upright{0, 0, 1};
  const PathGuard g{pathWithAxes({{0, 0, 0}, {1e-4, 0, 0}}, upright)};
  g.p->axes[1] = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  g.p->params[1] = 1e-6;
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 2);
  EXPECT_EQ(vecSamePoint(g.p->axes[0], upright, 0.0), 1) << "the first keeps its axis";
  const Point3D& a = g.p->axes[1];
  Point3D unused{};
  EXPECT_EQ(sectorByUpright(g.p->positions[1], a, &unused), kHolderFree);
  EXPECT_LE(tiltOf(a), 6 * kDeg) << "in the sector, not 20 degrees round";
  // The move's own turn, sampled finely, keeps to free axes.
  for (int k = 1; k < 100; ++k) {
    Point3D b{};
    holderRotateToward(upright, a, k / 100.0 * std::acos(vecDot(upright, a)), &b);
    EXPECT_EQ(sectorByUpright({k * 1e-6, 0, 0}, b, &unused), kHolderFree) << k;
  }
}

// The upright holder is free, but leaning by 0.25 to 1.75 degrees toward C 0 it meets the part
// (the faceted holder turns with C about a leaning axis, the upright one keeps its own frame);
// from 2 degrees on it is free again. A point asked at 1.5 degrees toward C 0 takes a free tilt
// of that side, not the upright axis, which no move from a leaning neighbour could turn into.
int uprightIsland(const Point3D&, const Point3D& a, Point3D* contact) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  if (tilt == 0 || tilt >= 2) return kHolderFree;
  *contact = Point3D{};
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, AnUprightAxisFreeOnlyByItselfIsPassedOver) {
  const RuleScene scene(uprightIsland, &params_);
  const PathGuard g{pathWithAxes({{0, 0, 0}}, holderAxisFromTilt({1, 0, 0}, 1.5 * kDeg))};
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_EQ(g.p->count, 1);
  const Point3D& a = g.p->axes[0];
  EXPECT_GE(tiltOf(a), 2 * kDeg - 1e-9);
  EXPECT_LE(tiltOf(a), 2 * kDeg + 2.5 * kDeg) << "the nearest free tilt, kept off its edge";
  EXPECT_NEAR(std::atan2(a.y, a.x), 0.0, 1e-9);
}

// ---- narrow windows of free axes --------------------------------------------------------------

// A window of axes the test's holder rule leaves free: tilts tLo..tHi, C within halfC of the
// window's C, which turns by cPerX degrees per unit of x along a run.
struct Window {
  double tLo, tHi;  // degrees
  double c;         // degrees at x 0
  double halfC;     // degrees
  double cPerX;     // degrees per unit of x
};
Window window;

double windowC(double x) { return window.c + window.cPerX * x; }

bool inWindow(const Point3D& p, const Point3D& a) {
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double off = std::remainder(std::atan2(a.y, a.x) / kDeg - windowC(p.x), 360.0);
  return tilt >= window.tLo && tilt <= window.tHi && std::fabs(off) <= window.halfC;
}

int windowRule(const Point3D& p, const Point3D& a, Point3D* contact) {
  if (inWindow(p, a)) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

struct WindowCase {
  const char* name;
  std::int16_t cutter;
  double corner;
  double maxTilt;  // degrees
  Window w;
  double askedTilt, askedC;  // degrees
};

// Ball, torus and flat cutters well above a floor, a holder free only in a window 2 to 6 degrees
// wide in C and less than a degree of tilt just under the tilt limit (or 2 x 2 at it), the axis
// asked a few degrees of C beside it and between the steps of the searches that went before (C
// every 2.5 degrees from the one asked, whole degrees of tilt): those found nothing and the path
// stopped. Now every point of a run along x, and every place on its moves (sampled far finer than
// the check does), has its axis in the window, and the cutter clears the floor (the sweep below is
// the check's own, the window the test's rule).
TEST_F(HolderToolCheckTest, ANarrowWindowUnderTheTiltLimitIsFound) {
  const WindowCase cases[] = {
      {"ball, window 2 x 2 degrees at the limit",
       kCutterBall,
       kR,
       30,
       {28, 30, -168, 1, 0},
       29.85,
       -164.3},
      {"torus, window 0.6 x 4 degrees under the limit",
       kCutterTorus,
       2,
       30,
       {28.2, 28.8, 117, 2, 0},
       29.3,
       121.7},
      {"flat, window 0.8 x 6 degrees under the limit",
       kCutterFlat,
       0,
       30,
       {28.1, 28.9, 40, 3, 0},
       20,
       46.3},
      {"ball, the window turning along the run",
       kCutterBall,
       kR,
       30,
       {29.1, 29.9, 10, 1.5, 0.4},
       29.5,
       14.2},
      {"flat, only the tilt limit itself, off the whole degrees",
       kCutterFlat,
       0,
       29.7,
       {29.55, 29.7, -60, 1.1, 0},
       29.7,
       -56.2},
      {"torus, the same window at a tilt limit of 45",
       kCutterTorus,
       2,
       45,
       {28.2, 28.8, 117, 2, 0},
       29.3,
       121.7},
  };
  for (const WindowCase& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    window = k.w;
    const TriModel part(box({-50, -50, -40}, {50, 50, -25}), makeCutter(k.cutter, kR, k.corner));
    holderSetUseCollisionModel(1);
    holderQuerySetTestFn(windowRule);
    params_.maxTilt = k.maxTilt * kDeg;
    params_.cRangePos = 90 * kDeg;
    params_.cRangeNeg = 90 * kDeg;
    const Point3D asked = axisAt(k.askedC * kDeg, k.askedTilt * kDeg);
    // The scene holds no free axis where the earlier searches looked.
    for (double dc = -90; dc <= 90; dc += 2.5) {
      for (double t = 1; t <= k.maxTilt + 1e-9; t += 1) {
        ASSERT_FALSE(inWindow({}, axisAt((k.askedC + dc) * kDeg, t * kDeg))) << dc << " " << t;
      }
    }
    std::vector<Point3D> pts;
    for (int i = 0; i <= 8; ++i) pts.push_back({0.5 * i, 0, 0});
    const PathGuard g{pathWithAxes(pts, asked)};
    ASSERT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathFree);
    holderQuerySetTestFn(nullptr);
    // A torus turns about the tip of the upright pose, the corner radius below its point: its
    // point follows the axis, its tip keeps to the run's line, added points' tips too (a ball
    // turns about its centre, the point; a flat end mill's tip is the point).
    const double rise = k.cutter == kCutterTorus ? k.corner : 0.0;
    const auto tip = [&](int i) { return vecSub(g.p->positions[i], vecScale(rise, g.p->axes[i])); };
    const Point3D askedTip{0, 0, -rise};
    EXPECT_NEAR(tip(0).x, askedTip.x, 1e-9);
    EXPECT_NEAR(tip(g.p->count - 1).x, 4.0 + askedTip.x, 1e-9) << "the run finishes";
    for (int i = 0; i < g.p->count; ++i) {
      EXPECT_NEAR(tip(i).y, askedTip.y, 1e-9) << i;
      EXPECT_NEAR(tip(i).z, askedTip.z, 1e-9) << i;
      EXPECT_TRUE(inWindow(g.p->positions[i], g.p->axes[i])) << i;
      EXPECT_LE(tiltOf(g.p->axes[i]), params_.maxTilt + 1e-12) << i;
      if (i == 0) continue;
      const Point3D p0 = g.p->positions[i - 1], p1 = g.p->positions[i];
      const Point3D a0 = g.p->axes[i - 1], a1 = g.p->axes[i];
      const double turn = std::acos(std::clamp(vecDot(a0, a1), -1.0, 1.0));
      for (int s = 1; s < 50; ++s) {
        const double f = s / 50.0;
        Point3D a = a0;
        if (turn > 1e-12) {
          const Point3D w = vecScale(1 / std::sin(turn), vecSub(a1, vecScale(std::cos(turn), a0)));
          a = vecAdd(vecScale(std::cos(f * turn), a0), vecScale(std::sin(f * turn), w));
        }
        ASSERT_TRUE(inWindow(vecAdd(p0, vecScale(f, vecSub(p1, p0))), a)) << i << " at " << f;
      }
    }
  }
}

void HolderToolCheckTest::useWindowHolder() {
  holderSetUseCollisionModel(1);
  holderQuerySetTestFn(windowRule);
  params_.maxTilt = 30 * kDeg;
  params_.cRangePos = 60 * kDeg;
  params_.cRangeNeg = 60 * kDeg;
}

// Wherever a brute-force search finds a free axis, the check finds one too: random windows of the
// holder (0.3 to 2 degrees of tilt, 1.2 to 6 of C) within the C range and the tilt limit, a
// random axis asked beside them, the cutter far above the floor. The oracle tries every tilt in
// quarter degrees and every C in whole degrees of the range, as the toolpath checker's refusal
// judgement does by default; where it finds a free axis, the point is settled inside the window.
TEST_F(HolderToolCheckTest, EveryAxisTheBruteForceFindsIsFoundToo) {
  std::uint32_t seed = 12345;
  const auto uniform = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (seed >> 8) / double(1u << 24);
  };
  const TriModel part(box({-50, -50, -40}, {50, 50, -25}), makeCutter(kCutterFlat, kR, 0));
  int found = 0;
  for (int n = 0; n < 200; ++n) {
    reset();
    useWindowHolder();
    const double askedC = uniform(-180, 180);
    const double tLo = uniform(1, 28);
    const double cWidth = uniform(1.2, 6);
    window = {tLo, std::min(tLo + uniform(0.3, 2), 30.0), askedC + uniform(-57, 57), cWidth / 2, 0};
    const Point3D asked = axisAt(askedC * kDeg, uniform(0, 30) * kDeg);
    bool oracle = false;
    for (double t = 0; t <= 30 + 1e-9 && !oracle; t += 0.25) {
      for (double dc = -60; dc <= 60 + 1e-9 && !oracle; dc += 1) {
        oracle = inWindow({}, axisAt((askedC + dc) * kDeg, t * kDeg));
      }
    }
    SCOPED_TRACE(testing::Message()
                 << "window " << window.tLo << ".." << window.tHi << " at C " << window.c << " +- "
                 << window.halfC << ", asked C " << askedC);
    const PathGuard g{pathWithAxes({{0, 0, 0}}, asked)};
    const int r = holderCheckPathTool(&part.m, &params_, g.p, 1);
    holderQuerySetTestFn(nullptr);
    if (!oracle) continue;
    ++found;
    ASSERT_EQ(r, kHolderPathFree);
    EXPECT_TRUE(inWindow(g.p->positions[0], g.p->axes[0]));
  }
  EXPECT_GT(found, 100);
}

// Where the window lies outside the C range the path still stops before its first point, the
// refusal naming the holder and the axis asked.
TEST_F(HolderToolCheckTest, AWindowOutsideTheCRangeIsNoWayOut) {
  window = {28, 30, 100, 2, 0};
  const TriModel part(box({-50, -50, -40}, {50, 50, -25}), makeCutter(kCutterFlat, kR, 0));
  useWindowHolder();
  const Point3D asked = axisAt(0, 29 * kDeg);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {0.5, 0, 0}}, asked)};
  EXPECT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathCollision);
  holderQuerySetTestFn(nullptr);
  EXPECT_EQ(g.p->count, 0);
  const HolderToolRefusal r = holderToolLastRefusal();
  EXPECT_EQ(r.part, kHolderToolHolder);
  EXPECT_EQ(r.stockOnly, 0) << "no stock is known";
  EXPECT_NEAR(tiltOf(r.axis), 29 * kDeg, 1e-12);
}

// An upright axis asked has no C of its own: the C carried from the leaning point before orders
// its search, but a way out anywhere round the turn is one. Here the holder is free everywhere
// short of x 1; at x 1, where the upright axis is asked, only tilts 10 to 30 within 20 degrees of
// C 180 are free, beyond the C range round the carried C 0. The point takes that window, and the
// move into it keeps to free axes.
int freeOnlyOppositeAtTheEnd(const Point3D& p, const Point3D& a, Point3D* contact) {
  if (p.x < 1.0 - 1e-9) return kHolderFree;
  const double tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) / kDeg;
  const double off = std::remainder(std::atan2(a.y, a.x) / kDeg - 180.0, 360.0);
  if (tilt >= 10 && tilt <= 30 && std::fabs(off) <= 20) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, AnUprightAxisAskedTakesAWayOutRoundTheWholeTurn) {
  const RuleScene scene(freeOnlyOppositeAtTheEnd, &params_);
  const PathGuard g{pathWithAxes({{0, 0, 0}, {1, 0, 0}}, Point3D{0, 0, 1})};
  g.p->axes[0] = axisAt(0, 20 * kDeg);
  ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, 1), kHolderPathFree);
  ASSERT_GE(g.p->count, 2);
  const Point3D& last = g.p->axes[g.p->count - 1];
  EXPECT_NEAR(g.p->positions[g.p->count - 1].x, 1.0, 1e-12) << "the run reaches its end";
  Point3D unused{};
  EXPECT_EQ(freeOnlyOppositeAtTheEnd({1, 0, 0}, last, &unused), kHolderFree);
  // Asked leaning toward C 0, the same place has no way out within the C range.
  reset();
  const RuleScene again(freeOnlyOppositeAtTheEnd, &params_);
  const PathGuard h{pathWithAxes({{0, 0, 0}, {1, 0, 0}}, axisAt(0, 5 * kDeg))};
  h.p->axes[0] = axisAt(0, 20 * kDeg);
  EXPECT_EQ(holderCheckPathTool(&again.part.m, &params_, h.p, 1), kHolderPathCollision);
}

// A run without avoidance that writes the upright axis where the one asked collides: the holder
// is free upright short of x 1, nowhere from there on, and never leaning. Each leaning axis asked
// gives way to the upright one where that is free; from x 1 on the path stops, and the refusal
// names the upright axis, the one the run would write there. Asked without it, the path stops at
// the first point, the refusal naming the leaning axis asked.
int uprightFreeShortOfX1(const Point3D& p, const Point3D& a, Point3D* contact) {
  if (p.x < 1.0 - 1e-9 && a.x == 0 && a.y == 0) return kHolderFree;
  *contact = p;
  return kHolderMeshHit;
}

TEST_F(HolderToolCheckTest, WithoutASearchTheUprightAxisStandsInForALeaningOneThatCollides) {
  struct UprightCase {
    const char* name;
    double lastX;  // the path runs x 0, 0.5, lastX
    int avoid;
    int result;
    int kept;            // the points left
    double refusedTilt;  // degrees: the axis the refusal names
    double refusedX;     // and where
  };
  const UprightCase cases[] = {
      {"upright where the lean collides", 0.9, kHolderToolUprightInstead, kHolderPathFree, 3, 0, 0},
      {"upright not free either: refused at the upright axis", 1, kHolderToolUprightInstead,
       kHolderPathCollision, 2, 0, 1},
      {"no search asked: refused at the lean", 0.9, 0, kHolderPathCollision, 0, 15, 0},
  };
  for (const UprightCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const RuleScene scene(uprightFreeShortOfX1, &params_);
    const PathGuard g{
        pathWithAxes({{0, 0, 0}, {0.5, 0, 0}, {c.lastX, 0, 0}}, axisAt(0, 15 * kDeg))};
    ASSERT_EQ(holderCheckPathTool(&scene.part.m, &params_, g.p, c.avoid), c.result);
    ASSERT_EQ(g.p->count, c.kept);
    Point3D unused{};
    for (int i = 0; i < g.p->count; ++i) {
      EXPECT_EQ(uprightFreeShortOfX1(g.p->positions[i], g.p->axes[i], &unused), kHolderFree) << i;
    }
    if (c.result == kHolderPathFree) continue;
    const HolderToolRefusal r = holderToolLastRefusal();
    EXPECT_EQ(r.part, kHolderToolHolder);
    EXPECT_NEAR(tiltOf(r.axis), c.refusedTilt * kDeg, 1e-12);
    EXPECT_EQ(r.position.x, c.refusedX);
  }
}

// A window whose holder clears the part but meets stock the run has not cut (the rule answers
// the stock there) frees nothing: the path stops, and the refusal tells that the stock, not the
// part alone, left no axis free. Where the cutter cannot lean into that window (a floor just under
// the tip takes its rim), or where the window lies beyond the C range, the search met no such
// axis and the refusal does not say so.
TEST_F(HolderToolCheckTest, AWindowInTheStockIsNoWayOutAndTheRefusalSaysSo) {
  struct StockCase {
    const char* name;
    double floorTop;
    double windowC;
    int stockOnly;
  };
  const StockCase cases[] = {
      {"window in the stock", -25, 40, 1},
      {"window in the stock, the cutter's rim in the floor there", -1, 40, 0},
      {"window in the stock beyond the C range", -25, 100, 0},
  };
  for (const StockCase& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    window = {28, 30, k.windowC, 2, 0};
    const TriModel part(box({-50, -50, -40}, {50, 50, k.floorTop}), makeCutter(kCutterFlat, kR, 0));
    useWindowHolder();
    holderQuerySetTestFn([](const Point3D& p, const Point3D& a, Point3D* contact) {
      *contact = p;
      return inWindow(p, a) ? kHolderStockHit : kHolderMeshHit;
    });
    const PathGuard g{pathWithAxes({{0, 0, 0}, {0.5, 0, 0}}, axisAt(0, 5 * kDeg))};
    EXPECT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 1), kHolderPathCollision);
    holderQuerySetTestFn(nullptr);
    EXPECT_EQ(g.p->count, 0);
    const HolderToolRefusal r = holderToolLastRefusal();
    EXPECT_EQ(r.part, kHolderToolHolder);  // the asked axis's rim keeps above the floor
    EXPECT_EQ(r.stockOnly, k.stockOnly);
  }
}

// The tool turns about the tip of the upright pose on the level, whatever the allowance grows the
// model's cutter by: a torus (corner 2, grown to 2.4) and a flat end mill (grown into a torus of
// corner 0.4). The path points are the upright pose's corner centres at z 0, so the level's tip
// lies the tool's own corner radius below them. Where the search turns the axis into a window of
// the holder, every point's tip keeps to that tip exactly; where the window lies outside the C
// range, the refusal names that tip. The torus was turned about its corner centre before, its
// tip 2 (1 - cos t) above the level; the flat end mill about the grown corner's, 0.4 (1 - cos t)
// below it.
TEST_F(HolderToolCheckTest, TheToolTurnsAboutTheLevelsTip) {
  struct PivotCase {
    const char* name;
    std::int16_t cutter;  // the model's cutter, grown by the allowance 0.4
    double corner;
    double tipRise;  // the tool's own corner radius
  };
  const PivotCase cases[] = {{"torus grown by the allowance", kCutterTorus, 2.4, 2.0},
                             {"flat end mill grown into a torus", kCutterTorus, 0.4, 0.0}};
  for (const PivotCase& k : cases) {
    for (const bool inRange : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (inRange ? ", window in range" : ", no free axis"));
      reset();
      window = {24, 26, inRange ? 40.0 : 100.0, 3, 0};
      const TriModel part(box({-50, -50, -40}, {50, 50, -25}),
                          makeCutter(k.cutter, kR + 0.4, k.corner));
      useWindowHolder();
      const Point3D asked = axisAt(0, 29 * kDeg);
      const PathGuard g{pathWithAxes({{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}, asked)};
      const int r = holderCheckPathTool(&part.m, &params_, g.p, 1, k.tipRise);
      holderQuerySetTestFn(nullptr);
      const auto tipOf = [&](const Point3D& p, const Point3D& a) {
        return vecSub(p, vecScale(k.tipRise, a));
      };
      if (inRange) {
        ASSERT_EQ(r, kHolderPathFree);
        ASSERT_EQ(g.p->count, 3);
        for (int i = 0; i < g.p->count; ++i) {
          EXPECT_TRUE(inWindow(g.p->positions[i], g.p->axes[i])) << i;
          const Point3D t = tipOf(g.p->positions[i], g.p->axes[i]);
          EXPECT_NEAR(t.x, 0.5 * i, 1e-12) << i;
          EXPECT_NEAR(t.y, 0.0, 1e-12) << i;
          EXPECT_NEAR(t.z, -k.tipRise, 1e-12) << i << " the tip on the level";
        }
      } else {
        ASSERT_EQ(r, kHolderPathCollision);
        const HolderToolRefusal f = holderToolLastRefusal();
        EXPECT_EQ(f.part, kHolderToolHolder);
        const Point3D t = tipOf(f.position, f.axis);
        EXPECT_NEAR(t.x, 0.0, 1e-12);
        EXPECT_NEAR(t.y, 0.0, 1e-12);
        EXPECT_NEAR(t.z, -k.tipRise, 1e-12) << "the refusal names the level's tip";
      }
    }
  }
}

// A ball leaning by 20 degrees toward a block whose top edge lies beside the cutter's flank just
// above the ball: the ball itself keeps the allowance, the flank above it does not. The path point
// is the ball's centre; the part's cutter is the ball grown by the allowance, its lowest point the
// grown radius below the centre. The check sweeps the cutter from there: a sweep started at the
// centre, as if it were the tip, tests a cutter one radius too high and misses the edge. The
// test's own measure: the edge's distance from the axis above the centre.
TEST_F(HolderToolCheckTest, LeaningBallFindsTheEdgeBesideItsFlank) {
  constexpr double kAllow = 0.4;
  const double t = 20 * kDeg;
  const Point3D a{0, std::sin(t), std::cos(t)};
  const TriModel part(box({-50, 80, 0}, {50, 120, 50}), makeCutter(1, kR + kAllow, kR + kAllow));
  // The ball's centre at the block's height, 10.4 from its inner face and farther.
  for (const double away : {0.0, 0.3, 4.0}) {
    SCOPED_TRACE(away);
    reset();
    const Point3D c{0, 80 - kR - kAllow - away, 50.001};
    const Point3D e = vecSub(Point3D{0, 80, 50}, c);
    const double along = vecDot(e, a);
    const double gap = std::sqrt(vecDot(e, e) - along * along);
    ASSERT_GT(along, 0.0) << "the edge lies beside the flank, above the ball's centre";
    const bool hits = gap < kR + kAllow;
    const PathGuard g{pathWithAxes({c}, a)};
    EXPECT_EQ(holderCheckPathTool(&part.m, &params_, g.p, 0),
              hits ? kHolderPathCollision : kHolderPathFree)
        << "gap " << gap;
    if (hits) {
      EXPECT_EQ(holderToolLastRefusal().part, kHolderToolCutter);
    }
  }
}

// ---- the shortcuts of the searches --------------------------------------------------------------

// What a check gave: its result, the path's points, axes and parameters, and its refusal.
struct CheckAnswer {
  int result = 0;
  std::vector<Point3D> positions, axes;
  std::vector<double> params;
  HolderToolRefusal refusal{};
};

void expectSameBits(const Point3D& a, const Point3D& b, const std::string& what) {
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
}

void expectSameAnswer(const CheckAnswer& on, const CheckAnswer& off) {
  EXPECT_EQ(on.result, off.result);
  ASSERT_EQ(on.positions.size(), off.positions.size());
  for (std::size_t i = 0; i < on.positions.size(); ++i) {
    expectSameBits(on.positions[i], off.positions[i], "position " + std::to_string(i));
    expectSameBits(on.axes[i], off.axes[i], "axis " + std::to_string(i));
    EXPECT_EQ(on.params[i], off.params[i]) << i;
  }
  expectSameBits(on.refusal.position, off.refusal.position, "refused position");
  expectSameBits(on.refusal.axis, off.refusal.axis, "refused axis");
  EXPECT_EQ(on.refusal.part, off.refusal.part);
  EXPECT_EQ(on.refusal.stockOnly, off.refusal.stockOnly);
}

// A scene of the shortcut test: the holder's rule, the run's points (parameters paramStep apart)
// and axes (the first point's own, the rest asked), the tilt limit and the C range either way, the
// cutter, and whether the part has posts beside the run.
struct ShortcutScene {
  const char* name;
  HolderQueryTestFn rule;
  std::vector<Point3D> points;
  Point3D first, asked;
  double paramStep;
  double maxTilt, cRange;  // degrees
  std::int16_t cutter;
  bool posts;
};

// The holder in the stock wherever it lies in the window, in the part elsewhere.
int windowInStock(const Point3D& p, const Point3D& a, Point3D* contact) {
  *contact = p;
  return inWindow(p, a) ? kHolderStockHit : kHolderMeshHit;
}

int holderClear(const Point3D&, const Point3D&, Point3D*) { return kHolderFree; }

// The check's answers with its shortcut (the plan index of the cutter's sweeps) are those without
// it, bit for bit: the result, every point, axis and parameter of the path, and the refusal (where,
// at which axis, which part, whether the stock left no axis free). The scenes are the holder rules
// above (windows that close, points too close to split, sectors by the upright axis, windows along
// a rim, an upright axis freed round the whole turn, a window in the stock, narrow windows turning
// along a run) and a part whose posts stand beside the run, so that the cutter's sweeps decide as
// well; some runs are refused.
TEST_F(HolderToolCheckTest, ShortcutsKeepEveryAnswer) {
  const Point3D up{0, 0, 1};
  const Point3D x5 = holderAxisFromTilt({1, 0, 0}, 5 * kDeg);
  const Point3D y15 = holderAxisFromTilt({0, 1, 0}, 15 * kDeg);
  const std::vector<Point3D> close3 = {{0, 0, 0}, {1e-4, 0, 0}, {2e-4, 0, 0}};
  std::vector<Point3D> run9;
  for (int i = 0; i <= 8; ++i) run9.push_back({0.5 * i, 0, 0});
  const ShortcutScene scenes[] = {
      {"window that closes",
       sidewaysWindows,
       {{-0.2, 0, 0}, {0.2, 0, 0}},
       y15,
       x5,
       1,
       30,
       90,
       kCutterFlat,
       false},
      {"three windows", threeWindows, close3, y15, x5, 1e-6, 30, 90, kCutterFlat, false},
      {"sectors by the upright axis", uprightSectors, close3, y15, x5, 1e-6, 30, 90, kCutterFlat,
       false},
      {"rim windows",
       rimWindows,
       {{0, 0, 0}, {0.008, 0, 0}, {0.016, 0, 0}, {0.024, 0, 0}},
       holderAxisFromTilt({1, 0, 0}, 12 * kDeg),
       axisAt(60 * kDeg, 12 * kDeg),
       1,
       30,
       90,
       kCutterFlat,
       false},
      {"sector by the upright",
       sectorByUpright,
       {{0, 0, 0}, {1e-4, 0, 0}},
       up,
       x5,
       1e-6,
       30,
       90,
       kCutterFlat,
       false},
      {"upright freed round the turn",
       freeOnlyOppositeAtTheEnd,
       {{0, 0, 0}, {1, 0, 0}},
       axisAt(0, 20 * kDeg),
       up,
       1,
       30,
       90,
       kCutterFlat,
       false},
      {"refused round the turn",
       freeOnlyOppositeAtTheEnd,
       {{0, 0, 0}, {1, 0, 0}},
       axisAt(0, 20 * kDeg),
       x5,
       1,
       30,
       90,
       kCutterTorus,
       true},
      {"window turning along a run", windowRule, run9, axisAt(-10 * kDeg, 24 * kDeg),
       axisAt(-10 * kDeg, 24 * kDeg), 1, 30, 60, kCutterTorus, true},
      {"window in the stock",
       windowInStock,
       {{0, 0, 0}, {0.5, 0, 0}},
       x5,
       x5,
       1,
       30,
       60,
       kCutterFlat,
       false},
      {"posts beside the run, ball", holderClear, run9, axisAt(80 * kDeg, 25 * kDeg),
       axisAt(100 * kDeg, 25 * kDeg), 1, 30, 60, kCutterBall, true},
      {"posts beside the run, torus", holderClear, run9, axisAt(90 * kDeg, 28 * kDeg),
       axisAt(-90 * kDeg, 28 * kDeg), 1, 30, 60, kCutterTorus, true},
  };
  window = {20, 23, -10, 3, 4};
  std::vector<Tri3D> tris = box({-50, -50, -40}, {50, 50, -1});
  for (const double y : {-13.0, 13.0}) {
    for (const double x : {0.0, 2.5}) {
      const std::vector<Tri3D> post = box({x, y - 1, -1}, {x + 1.5, y + 1, 30});
      tris.insert(tris.end(), post.begin(), post.end());
    }
  }
  for (const ShortcutScene& k : scenes) {
    SCOPED_TRACE(k.name);
    CheckAnswer answers[2];
    for (const int on : {1, 0}) {
      reset();
      holderToolSetShortcuts(on);
      holderSetUseCollisionModel(1);
      holderQuerySetTestFn(k.rule);
      params_.maxTilt = k.maxTilt * kDeg;
      params_.cRangePos = k.cRange * kDeg;
      params_.cRangeNeg = k.cRange * kDeg;
      const double corner = k.cutter == kCutterBall ? kR : k.cutter == kCutterTorus ? 2 : 0;
      const TriModel part(k.posts ? tris : box({-50, -50, -40}, {50, 50, -25}),
                          makeCutter(k.cutter, kR, corner));
      // Over the posts' floor the points stand high enough for the cutter to lean.
      std::vector<Point3D> points = k.points;
      for (Point3D& q : points) q.z += k.posts ? 6 : 0;
      const PathGuard g{pathWithAxes(points, k.asked)};
      g.p->axes[0] = k.first;
      for (int i = 0; i < g.p->count; ++i) g.p->params[i] = i * k.paramStep;
      CheckAnswer& r = answers[on];
      r.result = holderCheckPathTool(&part.m, &params_, g.p, 1);
      holderQuerySetTestFn(nullptr);
      r.positions.assign(g.p->positions, g.p->positions + g.p->count);
      r.axes.assign(g.p->axes, g.p->axes + g.p->count);
      r.params.assign(g.p->params, g.p->params + g.p->count);
      r.refusal = holderToolLastRefusal();
    }
    holderToolSetShortcuts(1);
    expectSameAnswer(answers[1], answers[0]);
  }
}

}  // namespace
