// The five-axis link and retract moves against analytic obstacles put in place of the holder
// queries: lift and travel heights against brute-force scans, the strategies' choice, the fed end,
// turning travels, the fallback of a failed direct link, the switches they leave as they found
// them, and the toolpaths through the independent checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../model/model_fixture.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/link_queries.h"
#include "cycles/retract_link.h"
#include "emit_recorder.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/tool_assembly.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// ---- the fake obstacle ------------------------------------------------------------------------

struct Box {
  Point3D lo, hi;
};

// Closed boxes grown by `grow`; the tool is its tip and, with length > 0, the segment up its axis.
struct Obstacle {
  std::vector<Box> boxes;
  double grow = 0;
  double length = 0;
  long queries = 0;
  // The switches as the queries saw them (1 when every query saw them on).
  int strictSeen = 1;
  int toolCheckSeen = 1;
};
Obstacle obstacle;

bool insideAny(const Point3D& p, double shrink = 0) {
  const double g = obstacle.grow - shrink;
  for (const Box& b : obstacle.boxes) {
    if (p.x >= b.lo.x - g && p.x <= b.hi.x + g && p.y >= b.lo.y - g && p.y <= b.hi.y + g &&
        p.z >= b.lo.z - g && p.z <= b.hi.z + g) {
      return true;
    }
  }
  return false;
}

bool toolHits(const Point3D& p, const Point3D& a, double shrink = 0) {
  const int n = obstacle.length > 0 ? static_cast<int>(obstacle.length / 0.5) : 0;
  for (int i = 0; i <= n; ++i) {
    if (insideAny(vecAdd(p, vecScale(0.5 * i, a)), shrink)) return true;
  }
  return false;
}

int fakeCollision(const Point3D& p, const Point3D& a, int* /*index*/) {
  ++obstacle.queries;
  if (contactGetStrictTriangles() == 0 || contactGetStrictQuads() == 0) obstacle.strictSeen = 0;
  const int tool = holderSetToolCheck(1);
  holderSetToolCheck(tool);
  if (tool == 0) obstacle.toolCheckSeen = 0;
  return toolHits(p, a) ? kHolderPartHit : kHolderFree;
}

// ---- what the link sent -----------------------------------------------------------------------

struct Sent {
  Point3D p, axis;
  int code;
};

std::vector<Sent> sent() {
  std::vector<Sent> out;
  Point3D axis = {0, 0, 1};
  for (const emitrec::Call& c : emitrec::calls()) {
    if (c.what == 'A') axis = c.v;
    if (c.what == 'P') out.push_back({c.v, axis, c.code});
  }
  return out;
}

double maxZ(const std::vector<Sent>& s) {
  double z = -1e300;
  for (const Sent& x : s) z = std::max(z, x.p.z);
  return z;
}

Point3D tilted(double tiltDeg, double azimuthDeg) {
  const double t = tiltDeg * kDeg;
  const double c = azimuthDeg * kDeg;
  return Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

// a turned toward b by f of their angle (the oracle's own rotation, by Rodrigues' formula).
Point3D oracleTurn(const Point3D& a, const Point3D& b, double f) {
  const double w = std::acos(std::clamp(vecDot(a, b), -1.0, 1.0));
  if (w < 1e-7) return a;
  Point3D k = vecCross(a, b);
  k = vecScale(1.0 / vecLength(k), k);
  const double phi = f * w;
  return vecAdd(vecAdd(vecScale(std::cos(phi), a), vecScale(std::sin(phi), vecCross(k, a))),
                vecScale((1 - std::cos(phi)) * vecDot(k, a), k));
}

// a turned toward b by deg degrees.
Point3D turnBy(const Point3D& a, const Point3D& b, double deg) {
  const double w = std::acos(std::clamp(vecDot(a, b), -1.0, 1.0));
  return oracleTurn(a, b, deg * kDeg / w);
}

// Every sent point, and every move between two sent points resampled at 0.01 with its axis
// turned along, keeps the tool off the obstacle; the first move leaves from `start`. The searches
// sample their moves every search step (5): a move may cut a box's corner between two samples by
// up to half a step, so the obstacle checked here is the searches' one less half a step.
void expectAllFree(const Point3D& start, const Point3D& startAxis, const std::vector<Sent>& s,
                   int skipLast = 0) {
  Point3D p0 = start;
  Point3D a0 = startAxis;
  for (std::size_t i = 0; i + skipLast < s.size(); ++i) {
    const double len = vecDistance(p0, s[i].p);
    const int n = std::max(1, static_cast<int>(len / 0.01));
    for (int k = 0; k <= n; ++k) {
      const double f = static_cast<double>(k) / n;
      const Point3D q = vecAdd(vecScale(1 - f, p0), vecScale(f, s[i].p));
      ASSERT_FALSE(toolHits(q, oracleTurn(a0, s[i].axis, f), 2.5))
          << "move " << i << " at f " << f << ": " << q.x << " " << q.y << " " << q.z;
    }
    p0 = s[i].p;
    a0 = s[i].axis;
  }
}

// The lowest lift d (scan at step/100) whose climb from e + d x up to the plane, lowered by the
// clearance along x, is free (sampled every 0.01).
double bruteLift(const Point3D& e, const Point3D& x, double plane, double clearance, double step) {
  for (double d = 0; d < 1000; d += step / 100) {
    const Point3D s = vecAdd(e, vecScale(d, x));
    const Point3D top = {s.x, s.y, std::max(plane, s.z)};
    const Point3D p0 = vecSub(s, vecScale(clearance, x));
    const Point3D p1 = vecSub(top, vecScale(clearance, x));
    const int n = std::max(1, static_cast<int>(vecDistance(p0, p1) / 0.01));
    // Every sample k = 0..n once, coarse ones first (the multiples of 64, then the odd multiples
    // of 32, 16, ..., 1): a climb that is not free is found blocked within a few samples instead
    // of after the thousands below the obstacle. The verdict is that of the samples in order.
    bool free = true;
    for (int stride = 64; stride >= 1 && free; stride /= 2) {
      for (int k = stride < 64 ? stride : 0; k <= n && free; k += stride < 64 ? 2 * stride : 64) {
        const double f = static_cast<double>(k) / n;
        free = !toolHits(vecAdd(vecScale(1 - f, p0), vecScale(f, p1)), x);
      }
    }
    if (free) return d;
  }
  return 1e9;
}

// Boxes as a mesh for the checker.
tpc::Mesh boxesMesh(const std::vector<Box>& boxes) {
  std::vector<tpc::Triangle> tris;
  for (const Box& b : boxes) {
    const tpc::Vec3 v[8] = {{b.lo.x, b.lo.y, b.lo.z}, {b.hi.x, b.lo.y, b.lo.z},
                            {b.hi.x, b.hi.y, b.lo.z}, {b.lo.x, b.hi.y, b.lo.z},
                            {b.lo.x, b.lo.y, b.hi.z}, {b.hi.x, b.lo.y, b.hi.z},
                            {b.hi.x, b.hi.y, b.hi.z}, {b.lo.x, b.hi.y, b.hi.z}};
    const int f[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : f) {
      tris.push_back(tpc::Triangle{{v[q[0]], v[q[1]], v[q[2]]}});
      tris.push_back(tpc::Triangle{{v[q[0]], v[q[2]], v[q[3]]}});
    }
  }
  return tpc::makeMesh(tris);
}

// The sent moves, from start, as a checker path of a flat tool of radius r (vertical axes only).
tpc::Path checkerPath(const Point3D& start, const std::vector<Sent>& s, double r) {
  tpc::Path path;
  tpc::Pass pass;
  pass.source = "link";
  pass.tool = tpc::Tool::flat(r);
  pass.endsWithCycleEnd = true;
  path.passes.push_back(pass);
  tpc::Vec3 from{start.x, start.y, start.z};
  for (const Sent& x : s) {
    tpc::Move m;
    m.kind = x.code == 0 ? tpc::MoveKind::Rapid : tpc::MoveKind::Feed;
    m.from = from;
    m.to = tpc::Vec3{x.p.x, x.p.y, x.p.z};
    path.moves.push_back(m);
    from = m.to;
  }
  return path;
}

void expectCheckerPasses(const Point3D& start, const std::vector<Sent>& s, const Box& floor,
                         const std::vector<Box>& parts) {
  const tpc::Path path = checkerPath(start, s, obstacle.grow);
  std::vector<Box> all = parts;
  all.push_back(floor);
  const tpc::Mesh mesh = boxesMesh(all);
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh)));
  tpc::Links3DOptions options;
  options.cell = 0.25;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(
      path, mesh, tpc::Stock{floor.hi.z, floor.lo.x, floor.lo.y, floor.hi.x, floor.hi.y},
      options)));
}

class RetractLinkTest : public emitrec::EmitTest {
 protected:
  void SetUp() override {
    EmitTest::SetUp();
    emitSetAxisCallback(emitrec::recordAxis);
    obstacle = Obstacle{};
    obstacle.grow = 1;
    // The tool reaches 10 up its axis, more than the clearance: a tool lowered by the clearance
    // then covers the tool where it stands, as a real one does.
    obstacle.length = 10;
    const LinkQueries q = {fakeCollision, nullptr};
    linkSetQueries(&q);
    contactResetState();
    retractLinkResetState();
    params.clearanceDistance = 5;
    params.clearancePlane = 50;
    params.tool.radius = 10;  // search step 5
    params.axisChangeCos = std::cos(5 * kDeg);
  }
  // Forgets what was sent, so that the next link's first point is sent even where it repeats.
  void fresh() {
    emitrec::calls().clear();
    emitState().lastEmittedCode = -1;
  }
  void TearDown() override {
    linkSetQueries(nullptr);
    contactResetState();
    retractLinkResetState();
    EmitTest::TearDown();
  }
  int link(const Point3D* from, const Point3D* to, const Point3D& a = {0, 0, 1},
           const Point3D& b = {0, 0, 1}) {
    return retractLinkMove(nullptr, &params, from, to, a, b);
  }
  RetractLink setup() {
    RetractLink l;
    retractLinkSetup(nullptr, &params, &l);
    return l;
  }
  MachiningParams params;
  const Box floor{{-40, -40, -100}, {60, 40, 0}};
};

// ---- the four strategies ----------------------------------------------------------------------

TEST_F(RetractLinkTest, NothingToLinkSendsNothing) {
  EXPECT_EQ(link(nullptr, nullptr), 0);
  EXPECT_TRUE(sent().empty());
}

// The retract leaves a cut point resting 1 above the floor (the grown obstacle): the tool lowered
// by the clearance 5 needs a lift of one step along its axis, then goes straight up to the plane.
TEST_F(RetractLinkTest, RetractOnlyLiftsAlongTheAxisThenClimbsToThePlane) {
  obstacle.boxes = {floor};
  const Point3D l = {0, 0, 2};
  ASSERT_EQ(link(&l, nullptr), 1);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 2u);
  const double d = bruteLift(l, {0, 0, 1}, 50, 5, 5);
  EXPECT_GE(s[0].p.z - l.z, d - 1e-9);
  EXPECT_LT(s[0].p.z - l.z, d + 5 + 1e-9);
  EXPECT_DOUBLE_EQ(s[1].p.z, 50);
  EXPECT_EQ(s[0].code, 0);
  EXPECT_EQ(s[1].code, 0);
  expectAllFree(l, {0, 0, 1}, s);
  expectCheckerPasses(l, s, floor, {});
}

// Under an overhang the climb is free only once the tilted axis has carried the tool out from
// under it: the lift lies within one search step above the brute-force lowest free lift.
TEST_F(RetractLinkTest, LiftAlongATiltedAxisClearsAnOverhang) {
  // The tool is its axis 60 long: the overhang stays clear of it at the cut point, so the lift
  // along the axis, inside the space the tool already fills, is free by itself.
  const Box overhang{{-30, -30, 30}, {5, 30, 40}};
  obstacle.boxes = {overhang};
  obstacle.length = 60;
  for (const double tilt : {20.0, 35.0, 60.0}) {
    SCOPED_TRACE(tilt);
    fresh();
    const Point3D a = tilted(tilt, 0);
    const Point3D l = {0, 0, 0};
    ASSERT_EQ(link(&l, nullptr, a), 1);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 2u);
    const double d = vecDistance(s[0].p, l);
    const double brute = bruteLift(l, a, 50, 5, 5);
    EXPECT_GE(d, brute - 1e-9);
    EXPECT_LT(d, brute + 5 + 1e-9);
    EXPECT_NEAR(vecLength(vecCross(vecSub(s[0].p, l), a)), 0, 1e-9);  // along the axis
    EXPECT_DOUBLE_EQ(s[1].p.z, 50);
    // The tilted lift carries the cutter sideways, where stock may still stand: it is fed; the
    // climb straight up is a rapid.
    EXPECT_EQ(s[0].code, 1);
    EXPECT_EQ(s[1].code, 0);
    expectAllFree(l, a, s);
  }
}

// A retract from above the clearance plane needs no lift and ends at the plane, below it.
TEST_F(RetractLinkTest, RetractAboveThePlaneGoesDownToIt) {
  const Point3D l = {3, 4, 80};
  ASSERT_EQ(link(&l, nullptr), 1);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].p.z, 80);
  EXPECT_DOUBLE_EQ(s[1].p.z, 50);
}

// With the plane check the end at the plane is raised along the axis until the holder, lowered
// by the clearance, is free: within one step above the exact lift 2 (box top 46, grown 47).
TEST_F(RetractLinkTest, PlaneCheckRaisesTheEndAboveAnObstacle) {
  obstacle.boxes = {Box{{-10, -10, 40}, {10, 10, 46}}};
  params.checkPlane = 1;
  const Point3D l = {0, 0, 80};
  ASSERT_EQ(link(&l, nullptr), 1);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_GT(s[1].p.z, 52);
  EXPECT_LE(s[1].p.z, 52 + 5 + 1e-9);
  params.checkPlane = 0;
  fresh();
  ASSERT_EQ(link(&l, nullptr), 1);
  EXPECT_DOUBLE_EQ(sent().back().p.z, 50);
}

// An approach comes down from the plane over the lifted target end; the last clearance distance
// before the target is fed along the target axis ("*CLEAR_MOVEMENT" 2), or vertically when no
// lift was needed (1), or not at all (0).
TEST_F(RetractLinkTest, ApproachOnlyAndItsFedEnd) {
  obstacle.boxes = {floor};
  const Point3D n = {10, 0, 2};
  struct Case {
    int mode;
    Point3D axis;
    Point3D fedFrom;  // where the feed move starts (n: no feed)
  };
  const Point3D b = tilted(20, 90);
  const Case cases[] = {
      {2, {0, 0, 1}, {10, 0, 7}},
      {2, b, vecAdd(n, vecScale(5, b))},
      {1, {0, 0, 1}, {10, 0, 12}},  // the lift at n is 5: no vertical feed, n' = u
      {0, {0, 0, 1}, n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fresh();
    params.clearMovement = static_cast<std::int16_t>(c.mode);
    ASSERT_EQ(link(nullptr, &n, {0, 0, 1}, c.axis), 1);
    const std::vector<Sent> s = sent();
    ASSERT_GE(s.size(), 2u);
    EXPECT_GE(s[0].p.z, 50);
    EXPECT_EQ(s[0].code, 0);
    for (const Sent& x : s) EXPECT_NEAR(vecLength(x.axis), 1, 1e-12);
    const Sent& last = s.back();
    EXPECT_NEAR(vecDistance(last.p, n), 0, 1e-9);
    if (c.mode == 1) {
      // A lift was needed at n (the floor): the end is reached by rapid from the lifted point.
      EXPECT_EQ(last.code, 0);
      continue;
    }
    if (c.mode == 0) {
      EXPECT_EQ(last.code, 0);
      continue;
    }
    EXPECT_EQ(last.code, 1);
    EXPECT_NEAR(vecDistance(s[s.size() - 2].p, c.fedFrom), 0, 1e-9);
    expectAllFree(s[0].p, s[0].axis, std::vector<Sent>(s.begin() + 1, s.end()), 1);
  }
}

// "*CLEAR_MOVEMENT" 1 with no lift needed: the end is the clearance distance straight above the
// target, and the target is reached by a vertical feed.
TEST_F(RetractLinkTest, ApproachFedVerticallyWhenNoLiftWasNeeded) {
  params.clearMovement = 1;
  const Point3D n = {10, 0, 2};
  ASSERT_EQ(link(nullptr, &n, {0, 0, 1}, tilted(10, 0)), 1);
  const std::vector<Sent> s = sent();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s.back().code, 1);
  EXPECT_NEAR(vecDistance(s[s.size() - 2].p, Point3D{10, 0, 7}), 0, 1e-12);
}

// ---- direct or full link --------------------------------------------------------------------

// Starts 20 apart: with "*ZUST_EILGANG" 1 and an axis change up to "*MAX_DIST_ANGLE" (15) the
// direct link bridges low between them; above it, or without the switch, the link goes over the
// clearance plane.
TEST_F(RetractLinkTest, DirectOrFullLinkByDistanceAndAxisChange) {
  obstacle.boxes = {floor};
  params.rapidInfeed = 1;
  const Point3D l = {0, 0, 2};
  const Point3D n = {20, 0, 2};
  struct Case {
    double angle;
    int rapid;
    double maxDist;
    bool direct;
  };
  const Case cases[] = {{0, 1, 100000, true},
                        {15, 1, 100000, true},
                        {16, 1, 100000, false},
                        {0, 0, 100000, false},
                        {0, 1, 19.9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    fresh();
    params.rapidInfeed = static_cast<std::int16_t>(c.rapid);
    params.maxClearDist = c.maxDist;
    const Point3D b = tilted(c.angle, 0);
    ASSERT_EQ(link(&l, &n, {0, 0, 1}, b), 1);
    const std::vector<Sent> s = sent();
    if (c.direct) {
      EXPECT_LT(maxZ(s), 50);
    } else {
      EXPECT_DOUBLE_EQ(maxZ(s), 50);
    }
    EXPECT_NEAR(vecDistance(s.back().p, n), 0, 1e-9);
    EXPECT_EQ(s.back().code, 1);
    for (const Sent& x : s) EXPECT_NEAR(vecLength(x.axis), 1, 1e-12);
    expectAllFree(l, {0, 0, 1}, s, 1);
    if (c.angle == 0) expectCheckerPasses(l, s, floor, {});
  }
}

// A wall between the starts: the bridge rises over it to within one search step of the lowest
// free height (a brute-force scan at step / 100), and nothing it sends touches the wall.
TEST_F(RetractLinkTest, BridgeHeightOverAWallAgainstBruteForce) {
  const Box wall{{8, -50, 0}, {12, 50, 23}};
  obstacle.boxes = {floor, wall};
  params.rapidInfeed = 1;
  const Point3D l = {0, 0, 2};
  const Point3D n = {20, 0, 2};
  ASSERT_EQ(link(&l, &n), 1);
  const std::vector<Sent> s = sent();
  const double step = 5;  // min(half the radius, D)
  double brute = 0;
  for (double u = 0; u < 200; u += step / 100) {
    bool free = true;
    for (double x = 0; x <= 20 && free; x += 0.01) free = !toolHits({x, 0, u - 5}, {0, 0, 1});
    if (free) {
      brute = u;
      break;
    }
  }
  const double u = maxZ(s);
  EXPECT_GE(u, brute - 1e-9);
  EXPECT_LE(u, brute + step + 1e-9);
  expectAllFree(l, {0, 0, 1}, s, 1);
  expectCheckerPasses(l, s, floor, {wall});
}

// A direct link that cannot clear a wall within 1000 falls back to the full link over the plane,
// which finds its height above the wall; a wall that the full link cannot clear either gives -2
// and sends nothing at all.
TEST_F(RetractLinkTest, FailedDirectLinkFallsBackToTheFullLink) {
  params.rapidInfeed = 1;
  params.checkPlane = 1;
  params.clearancePlane = 500;
  const Point3D l = {0, 0, 2};
  const Point3D n = {20, 0, 2};
  obstacle.boxes = {floor, Box{{8, -50, 0}, {12, 50, 1200}}};
  ASSERT_EQ(link(&l, &n), 1);
  std::vector<Sent> s = sent();
  EXPECT_GT(maxZ(s), 1206);
  EXPECT_LE(maxZ(s), 1206 + 5 + 1e-9);
  expectAllFree(l, {0, 0, 1}, s, 1);

  fresh();
  obstacle.boxes = {floor, Box{{8, -50, 0}, {12, 50, 3000}}};
  EXPECT_EQ(link(&l, &n), kRetractCollision);
  EXPECT_TRUE(sent().empty());
}

// Obstacles reaching past the search limit: every search gives up with -2, sends nothing and
// asks a bounded number of queries (a linear lift search of 1000 / step candidates).
TEST_F(RetractLinkTest, SearchesGiveUpAtTheirLimit) {
  obstacle.boxes = {Box{{-50, -50, -100}, {50, 50, 2000}}};
  const Point3D p = {0, 0, 2};
  const Point3D q = {20, 0, 2};
  struct Case {
    const Point3D* from;
    const Point3D* to;
  };
  for (const Case& c : {Case{&p, nullptr}, Case{nullptr, &q}, Case{&p, &q}}) {
    fresh();
    obstacle.queries = 0;
    EXPECT_EQ(link(c.from, c.to), kRetractCollision);
    EXPECT_TRUE(sent().empty());
    EXPECT_LE(obstacle.queries, 2 * 1000 / 5 + 100);
  }
}

// ---- tests and travels ----------------------------------------------------------------------

// A straight test move of more than 500 samples asks the 21 evenly spaced samples first, so a
// collision near its end is found within them; a short move asks each sample once.
TEST_F(RetractLinkTest, LongTestMovesArePrescreened) {
  const RetractLink l = setup();
  const Point3D up = {0, 0, 1};
  obstacle.boxes = {Box{{-1, -1, 1900}, {1, 1, 1960}}};
  obstacle.grow = 0;
  obstacle.queries = 0;
  EXPECT_EQ(retractTestMove(l, up, 1.0, up, {0, 0, 2000}, {0, 0, 0}), kRetractCollision);
  EXPECT_LE(obstacle.queries, 21);
  obstacle.boxes.clear();
  obstacle.queries = 0;
  EXPECT_EQ(retractTestMove(l, up, 1.0, up, {0, 0, 2000}, {0, 0, 0}), 1);
  EXPECT_EQ(obstacle.queries, 21 + 2002);
  obstacle.queries = 0;
  EXPECT_EQ(retractTestMove(l, up, 1.0, up, {0, 0, 400}, {0, 0, 0}), 1);
  EXPECT_EQ(obstacle.queries, 402);
}

// A travel that turns the axis is split so that no step turns by more than "*STEP_WIN": 32
// degrees in steps of 5 take 7; a limit of 0 takes 100; no turn one. Every axis is unit length,
// turned in the plane of the two axes, and the points run evenly along the straight move.
TEST_F(RetractLinkTest, TurningTravelSteps) {
  const RetractLink l = setup();
  struct Case {
    double turn, stepWin;
    int steps;
  };
  const Point3D from = tilted(10, 30);
  for (const Case& c : {Case{32, 5, 7}, Case{32, 0, 100}, Case{0, 0, 1}, Case{0, 5, 1}}) {
    SCOPED_TRACE(c.turn);
    fresh();
    const Point3D toAxis = c.turn == 0 ? from : turnBy(from, tilted(60, 200), c.turn);
    EXPECT_NEAR(std::acos(std::clamp(vecDot(from, toAxis), -1.0, 1.0)), c.turn * kDeg, 1e-7);
    const Point3D p = {0, 0, 40};
    const Point3D q = {30, 10, 40};
    ASSERT_EQ(retractSendTurningMove(l, p, 0, std::cos(c.stepWin * kDeg), q, toAxis, from), 0);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(static_cast<int>(s.size()), c.steps);
    for (int i = 0; i < c.steps; ++i) {
      const double f = static_cast<double>(i + 1) / c.steps;
      EXPECT_NEAR(vecDistance(s[i].p, vecAdd(vecScale(1 - f, p), vecScale(f, q))), 0, 1e-9);
      EXPECT_NEAR(vecLength(s[i].axis), 1, 1e-12);
      EXPECT_NEAR(vecDistance(s[i].axis, oracleTurn(from, toAxis, f)), 0, 1e-9);
    }
  }
}

// A full link between tilted axes: the travel axes are tilted back to "*MAX_PLANE_ANGLE" with
// their azimuths kept, the tool turns back at the travel height on either side.
TEST_F(RetractLinkTest, FullLinkTiltsTheTravelAxesBack) {
  const Point3D a = tilted(60, 0);
  const Point3D b = tilted(70, 120);
  const Point3D l = {0, 0, 0};
  const Point3D n = {40, 0, 0};
  params.clearMovement = 0;
  ASSERT_EQ(link(&l, &n, a, b), 1);
  const std::vector<Sent> s = sent();
  std::vector<Point3D> axes;
  for (const Sent& x : s) {
    if (x.p.z == 50) axes.push_back(x.axis);
  }
  ASSERT_EQ(axes.size(), 4u);
  EXPECT_NEAR(vecDistance(axes[0], a), 0, 1e-12);
  EXPECT_NEAR(vecDistance(axes[1], tilted(45, 0)), 0, 1e-12);
  EXPECT_NEAR(vecDistance(axes[2], tilted(45, 120)), 0, 1e-12);
  EXPECT_NEAR(vecDistance(axes[3], b), 0, 1e-12);
  EXPECT_NEAR(vecDistance(s.back().p, n), 0, 1e-12);
}

// A full link between differing axes with the plane check travels where the holder envelope's
// footprint, a flat disc under the tilted assembly, clears the part: a box top at 40 under the
// travel needs the disc (cutter radius 10 and the clearance 5 below the travel) at 40 or above,
// so the travel height lies within one search step above 55.
TEST_F(RetractLinkTest, EnvelopeHeightOverABox) {
  const double top = 40;
  const std::vector<Tri3D> tris = {Tri3D{{{40, -30, top}, {60, -30, top}, {60, 30, top}}},
                                   Tri3D{{{40, -30, top}, {60, 30, top}, {40, 30, top}}}};
  qdtest::TriModel part(tris, qdtest::makeCutter(kCutterBall, 10, 10));
  ToolAssembly tool;
  toolAssemblyInit(&tool, part.m.cutter, 0.0, 60, 20, 90, 40, 24);
  ASSERT_EQ(holderBuildFromTool(&part.m, &tool, 1.0, 0.8), 1);
  double length = 0;
  double radius = 0;
  holderGetEnvelopeSize(&length, &radius);
  ASSERT_GT(std::hypot(length, radius), 1);
  params.checkPlane = 1;
  params.clearancePlane = 20;
  params.clearMovement = 0;
  const Point3D l = {0, 0, 0};
  const Point3D n = {100, 0, 0};
  const int r = retractLinkMove(&part.m, &params, &l, &n, tilted(30, 0), tilted(30, 180));
  holderFreeCollisionModel();
  ASSERT_EQ(r, 1);
  const double h = maxZ(sent());
  EXPECT_GE(h, top + 15 - 1e-9);
  EXPECT_LE(h, top + 15 + 5 + 1e-9);
}

// The rapid variants lift both ends (the lower end levelled with the higher one for equal axes)
// until the straight move between them is free, the middle-point variant shortens a link between
// differing axes; nothing they send touches the obstacle.
TEST_F(RetractLinkTest, RapidVariantsClearAWall) {
  const Box wall{{8, -50, 0}, {12, 50, 23}};
  obstacle.boxes = {floor, wall};
  params.rapidInfeed = 1;
  params.maxDistAngle = 40;
  params.clearMovement = 0;
  const Point3D l = {0, 0, 2};
  const Point3D n = {20, 0, 7};
  for (const int logic : {1, 2}) {
    SCOPED_TRACE(logic);
    params.rapidLogic = static_cast<std::int16_t>(logic);
    fresh();
    const Point3D b = logic == 1 ? Point3D{0, 0, 1} : tilted(30, 180);
    ASSERT_EQ(link(&l, &n, {0, 0, 1}, b), 1);
    const std::vector<Sent> s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_LT(maxZ(s), 50);
    EXPECT_NEAR(vecDistance(s.back().p, n), 0, 1e-9);
    expectAllFree(l, {0, 0, 1}, s);
    if (logic == 1) {
      // Equal axes: the ends stand level, within one step above the lowest free level.
      EXPECT_NEAR(s[0].p.z, s[s.size() - 2].p.z, 1e-9);
      double brute = 0;
      for (double z = 7; z < 200; z += 0.05) {
        bool free = true;
        for (double x = 0; x <= 20 && free; x += 0.01) free = !toolHits({x, 0, z - 5}, {0, 0, 1});
        if (free) {
          brute = z;
          break;
        }
      }
      EXPECT_GE(s[0].p.z, brute - 1e-9);
      EXPECT_LE(s[0].p.z, brute + 5 + 1e-9);
      expectCheckerPasses(l, s, floor, {wall});
    }
  }
}

// The link leaves the strict contact modes and the holder's tool check as it found them, on
// success and on failure, and has them on while it asks its queries.
TEST_F(RetractLinkTest, SwitchesAreRestoredOnEveryExit) {
  const Point3D l = {0, 0, 2};
  for (const int before : {0, 1}) {
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(before * 2 + fail);
      obstacle.boxes = {fail ? Box{{-50, -50, -100}, {50, 50, 2000}} : floor};
      obstacle.strictSeen = 1;
      obstacle.toolCheckSeen = 1;
      contactSetStrictTriangles(before);
      contactSetStrictQuads(1 - before);
      const int keptTool = holderSetToolCheck(before);
      EXPECT_EQ(link(&l, nullptr), fail ? kRetractCollision : 1);
      EXPECT_EQ(obstacle.strictSeen, 1);
      EXPECT_EQ(obstacle.toolCheckSeen, 1);
      EXPECT_EQ(contactGetStrictTriangles(), before);
      EXPECT_EQ(contactGetStrictQuads(), 1 - before);
      EXPECT_EQ(holderSetToolCheck(keptTool), before);
    }
  }
}

// With the end contact tests on, a retract whose tool axis is blocked but whose way straight up
// is free leaves vertically without a lift search; blocked both ways it is refused.
TEST_F(RetractLinkTest, EndContactTestsOfTheRetract) {
  retractSetEndContactTests(1);
  params.tool.freeLength = 30;
  const Point3D l = {0, 0, 0};
  const Point3D a = tilted(45, 0);
  obstacle.grow = 0;
  obstacle.boxes = {Box{{5, -5, 5}, {30, 5, 30}}};  // over the tilted axis only
  ASSERT_EQ(link(&l, nullptr, a), 1);
  const std::vector<Sent> s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NEAR(vecDistance(s[0].p, l), 0, 1e-12);  // no lift along the blocked axis
  EXPECT_NEAR(vecDistance(s[1].p, Point3D{0, 0, 50}), 0, 1e-12);
  fresh();
  obstacle.boxes.push_back(Box{{-5, -5, 10}, {5, 5, 20}});
  EXPECT_EQ(link(&l, nullptr, a), kRetractCollision);
  EXPECT_TRUE(sent().empty());
}

// ---- the stock a roughing run has left ---------------------------------------------------------

// The least height of a cutter (radius r, corner c, cutting length len) standing on tip t with
// unit axis a above the stock of the map view under it, by brute force over points of its solid:
// each point against the height of the cell it lies over.
double cutterClearanceOverStock(const EmitStockView& v, const std::vector<double>& z,
                                const Point3D& t, const Point3D& a, double len) {
  const Point3D e1 =
      vecScale(1.0 / vecLength(vecCross(a, Point3D{0, 1, 0})), vecCross(a, Point3D{0, 1, 0}));
  const Point3D e2 = vecCross(a, e1);
  const double r = v.radius, c = v.corner;
  double least = 1e300;
  for (double u = 0; u <= len + 1e-9; u += 0.125) {
    const double ru = u >= c ? r : r - c + std::sqrt(std::max(0.0, c * c - (c - u) * (c - u)));
    for (int m = 0; m <= 16; ++m) {
      const double w = ru * m / 16;
      for (int k = 0; k < 96; ++k) {
        const double phi = 2 * std::numbers::pi * k / 96;
        const Point3D q =
            vecAdd(vecAdd(t, vecScale(u, a)),
                   vecAdd(vecScale(w * std::cos(phi), e1), vecScale(w * std::sin(phi), e2)));
        const int i = static_cast<int>(std::floor((q.x - v.x0) / v.cell));
        const int j = static_cast<int>(std::floor((q.y - v.y0) / v.cell));
        const double h = i < 0 || j < 0 || i >= v.nx || j >= v.ny
                             ? v.top
                             : z[static_cast<std::size_t>(j) * v.nx + i];
        least = std::min(least, q.z - h);
      }
    }
  }
  return least;
}

// A level cleared the stock to 0 for x below about 18 and left it standing at 10 beyond. An
// approach whose target axis leans a little toward the standing stock once came down to the
// clearance before the target as if upright: the cutter's low rim and its cutting length stood in
// the stock. Its rapid now ends where the leaning cutter keeps the clearance above the stock,
// raised along the target axis, and the rest of the way is fed.
TEST_F(RetractLinkTest, ALeaningApproachEndsAboveTheStockLeftStanding) {
  obstacle.boxes = {floor};
  params.clearMovement = 2;
  constexpr double kLength = 12;
  struct Case {
    double corner;
    double nx;  // the target's x (the ball nearer the stock, its low surface being narrower)
    double tilt;
  };
  const Case cases[] = {{0, 10, 0.2},  {0, 10, 3},  {3, 10, 0.2}, {3, 10, 5},
                        {10, 14, 0.2}, {10, 14, 3}, {0, 10, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "corner " << k.corner << " tilt " << k.tilt);
    emitStockResetState();
    const EmitStockBox stockBox{-40, -40, 60, 40};
    ASSERT_EQ(emitStockStartBoxes(10, &stockBox, 1, 10, k.corner, 0.0), 1);
    emitStockSetCutLength(kLength);
    emitStockSetInUse(1);
    for (double x = -40; x <= 8; x += 4) {
      emitStockNotePoint(Point3D{x, -40, 0}, 0, Point3D{0, 0, 1});
      emitStockNotePoint(Point3D{x, 40, 0}, 1, Point3D{0, 0, 1});
    }
    EmitStockView v{};
    ASSERT_EQ(emitStockView(&v), 1);
    const std::vector<double> before(v.z, v.z + static_cast<std::size_t>(v.nx) * v.ny);
    fresh();
    const Point3D n = {k.nx, 0, 2};
    const Point3D b = tilted(k.tilt, 0);
    ASSERT_EQ(link(nullptr, &n, {0, 0, 1}, b), 1);
    const std::vector<Sent> s = sent();
    ASSERT_GE(s.size(), 2u);
    EXPECT_NEAR(vecDistance(s.back().p, n), 0, 1e-9);
    EXPECT_EQ(s.back().code, 1);
    // The rapid's end lies on the target axis through n, the clearance above the stock.
    const Sent& end = s[s.size() - 2];
    EXPECT_NEAR(vecLength(vecCross(vecSub(end.p, n), b)), 0, 1e-9);
    EXPECT_GE(cutterClearanceOverStock(v, before, end.p, b, kLength), 5 - 1e-6);
    emitStockResetState();
  }
}

// ---- settings -------------------------------------------------------------------------------

TEST_F(RetractLinkTest, QuadLinkAngleStepIsKeptInRadians) {
  contactSetIpolQuad(45, 1);
  int check = 0;
  EXPECT_DOUBLE_EQ(retractIpolQuad(&check), std::numbers::pi / 4);
  EXPECT_EQ(check, 1);
  retractLinkResetState();
  EXPECT_EQ(retractIpolQuad(&check), 0.0);
  EXPECT_EQ(check, 0);
}

// ---- the retract around a rotary axis -------------------------------------------------------

TEST(RetractAroundAxis, PointAtAxisDistance) {
  Point3D out;
  Point3D foot;
  EXPECT_EQ(retractPointAtAxisDistance({0, 0, 1}, 20, {3, 4, 7}, &out, &foot), 0);
  EXPECT_NEAR(vecDistance(foot, Point3D{0, 0, 7}), 0, 1e-12);
  EXPECT_NEAR(vecDistance(out, Point3D{12, 16, 7}), 0, 1e-12);
  // On the axis: the perpendicular stands in for the radial direction.
  EXPECT_EQ(retractPointAtAxisDistance({0, 0, 1}, 2, {0, 0, 5}, &out, &foot), 1);
  EXPECT_NEAR(vecDistance(out, Point3D{-2, 0, 5}), 0, 1e-12);
  EXPECT_NEAR(vecDot(retractPerpendicular({1, 0, 0}), Point3D{1, 0, 0}), 0, 1e-12);
  EXPECT_DOUBLE_EQ(retractDistanceGain({3, 4, 0}, {6, 8, 0}, {0, 0, 0}), 5);
}

// The arc about z from (10, 0) to a point at another radius and height, either way round: every
// point lies at its blended radius and height at the angle i step, P and Q themselves are left
// out, the parameters are the running arc length, and radial axes at both ends stay radial
// between them.
TEST(RetractAroundAxis, ArcPointsOnTheCircle) {
  struct Case {
    Point3D q;
    double sign;
  };
  for (const Case& c : {Case{{0, 20, 15}, 1.0}, Case{{0, -20, 15}, -1.0}}) {
    PathList* path = pathListNew(64, 1);
    const Point3D p = {10, 0, 5};
    const double step = 10 * kDeg;
    // Radial at the first and the last point of the arc (angles step and 8 step).
    const Point3D fromAxis = {std::cos(step), c.sign * std::sin(step), 0};
    const Point3D toAxis = {std::cos(8 * step), c.sign * std::sin(8 * step), 0};
    ASSERT_EQ(retractArcAroundAxis(path, {0, 0, 1}, p, c.q, fromAxis, toAxis, step), 8);
    double length = 0;
    Point3D prev = p;
    for (int i = 0; i < path->count; ++i) {
      const double f = (i + 1) / 9.0;
      const double phi = c.sign * (i + 1) * step;
      const double r = 10 + 10 * f;
      const Point3D want = {r * std::cos(phi), r * std::sin(phi), 5 + 10 * f};
      EXPECT_NEAR(vecDistance(path->positions[i], want), 0, 1e-9) << i;
      length += vecDistance(prev, want);
      prev = want;
      EXPECT_NEAR(path->params[i], length, 1e-9);
      const Point3D radial = {std::cos(phi), std::sin(phi), 0};
      EXPECT_NEAR(vecDistance(path->axes[i], radial), 0, 1e-9);
    }
    pathListFree(path);
  }
}

// Opposite end axes: the middle point takes its radial direction; a tilt toward +z kept at a
// fixed angle to the radius turns with the arc.
TEST(RetractAroundAxis, AxesTurnWithTheRadialFrame) {
  PathList* path = pathListNew(64, 1);
  const Point3D up = {0, 0, 1};
  const Point3D down = {0, 0, -1};
  ASSERT_EQ(retractArcAroundAxis(path, up, {10, 0, 0}, {-10, 0.001, 0}, up, down, 20 * kDeg), 8);
  Point3D u;
  Point3D t;
  retractAxisFrame(up, path->positions[4], &u, &t);
  EXPECT_NEAR(vecDistance(path->axes[4], u), 0, 1e-12);
  for (int i = 0; i < path->count; ++i) EXPECT_NEAR(vecLength(path->axes[i]), 1, 1e-12);
  pathListFree(path);

  path = pathListNew(64, 1);
  // 0.5 rad up from the radius at the first (15 degrees) and the last arc point (75 degrees).
  auto upFromRadius = [](double deg) {
    return Point3D{std::cos(0.5) * std::cos(deg * kDeg), std::cos(0.5) * std::sin(deg * kDeg),
                   std::sin(0.5)};
  };
  const Point3D a0 = upFromRadius(15);
  const Point3D a1 = upFromRadius(75);
  ASSERT_EQ(retractArcAroundAxis(path, up, {10, 0, 0}, {0, 10, 0}, a0, a1, 15 * kDeg), 5);
  for (int i = 0; i < path->count; ++i) {
    retractAxisFrame(up, path->positions[i], &u, &t);
    EXPECT_NEAR(vecDot(path->axes[i], u), std::cos(0.5), 1e-9);
    EXPECT_NEAR(path->axes[i].z, std::sin(0.5), 1e-9);
  }
  EXPECT_EQ(retractArcAroundAxis(path, up, {10, 0, 0}, {0, 10, 0}, a0, a1, 0), -20);
  EXPECT_EQ(retractArcAroundAxis(nullptr, up, {10, 0, 0}, {0, 10, 0}, a0, a1, 0.1), -20);
  pathListFree(path);
}

}  // namespace
