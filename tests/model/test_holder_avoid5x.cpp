// Tests of the exact five-axis holder avoidance: which band meets a step first, the raised tilt
// and the cut against the test's own sampling of the assembly among boxes, and the switches.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/axis_contact.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model_fixture.h"
#include "path_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::TriModel;

class HolderAvoid5xTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderPathCheckResetState();
    holderAvoidResetState();
    holderResetState();
    contactResetState();
  }
};

struct Box {
  Point3D lo, hi;
  bool contains(const Point3D& p) const {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
  }
};

std::vector<Tri3D> boxTris(const Box& b) {
  const Point3D c[8] = {{b.lo.x, b.lo.y, b.lo.z}, {b.hi.x, b.lo.y, b.lo.z},
                        {b.hi.x, b.hi.y, b.lo.z}, {b.lo.x, b.hi.y, b.lo.z},
                        {b.lo.x, b.lo.y, b.hi.z}, {b.hi.x, b.lo.y, b.hi.z},
                        {b.hi.x, b.hi.y, b.hi.z}, {b.lo.x, b.hi.y, b.hi.z}};
  const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Tri3D> t;
  for (const auto& q : f) {
    t.push_back(Tri3D{{c[q[0]], c[q[1]], c[q[2]]}});
    t.push_back(Tri3D{{c[q[0]], c[q[2]], c[q[3]]}});
  }
  return t;
}

// R 5; band cone from 5 at 3 to 6 at 8; shank 12; neck 14 at 20 narrowing nothing, widening to
// 18 at 30; shank band 18 to 50; holder 30 at 50 widening to 40 at 60, up to 100.
ToolAssembly testTool() {
  ToolAssembly t{};
  t.type = 1;
  t.radius = 5;
  t.freeLength = 20;
  t.taperLength = 3;
  t.bandLength = 8;
  t.shankDiameter = 12;
  t.coneTop = 30;
  t.neckDiameter = 14;
  t.shankBandDiameter = 18;
  t.holderStart = 50;
  t.holderDiameter1 = 30;
  t.holderConeTop = 60;
  t.holderDiameter2 = 40;
  t.holderTop = 100;
  return t;
}

struct BoxModel {
  TriModel model;
  explicit BoxModel(const Box& b) : model(boxTris(b), makeCutter(1, 5, 5)) {
    model.m.tolerance = 0.001;
    model.m.step = 0.5;
  }
};

// A step: a block from x = d outward whose top is at z.
Box step(double d, double z) { return Box{{d, -60, -60}, {d + 60, 60, z}}; }

TEST_F(HolderAvoid5xTest, EachBandMeetsItsStepFirst) {
  struct Case {
    const char* name;
    double d, top, taperAngle, taperLength, tip;
    int code;
  };
  const Case cases[] = {
      {"tip cylinder", 4.5, 1, 0, 6, 10, kBandTipOrCylinder},
      {"taper cone", 5.7, 2.5, 10, 3, 0, kBandTaper},
      {"band cone", 5.5, 7, 0, 3, 0, kBandCone},
      {"shank cylinder", 5.9, 7, 0, 3, 0, kBandShank},
      {"neck", 6.5, 25, 0, 3, 0, kBandNeck},
      {"holder", 12, 55, 0, 3, 0, kBandHolder},
      {"free", 21, 90, 0, 3, 0, kBandFree},
  };
  for (const Case& c : cases) {
    BoxModel m(step(c.d, c.top));
    ToolAssembly t = testTool();
    t.taperAngle = c.taperAngle;
    t.taperLength = c.taperLength;
    Point3D contact{};
    EXPECT_EQ(holderBandsHitModel(&m.model.m, &t, c.tip, {0, 0, 0}, {0, 0, -1}, &contact), c.code)
        << c.name;
  }
}

// ---- the test's own assembly -----------------------------------------------------------------

// The radius of the assembly of testTool() (no tip cylinder, no taper) at height h, scaled by f.
double oracleRadius(const ToolAssembly& t, double tol, double h, double f) {
  double r = 0;
  auto lerp = [](double r0, double r1, double h0, double h1, double x) {
    return r0 + (r1 - r0) * (x - h0) / (h1 - h0);
  };
  if (h >= t.taperLength && h <= t.bandLength)
    r = std::max(r, lerp(t.radius, t.shankDiameter / 2, t.taperLength, t.bandLength, h));
  if (h >= t.taperLength) r = std::max(r, t.shankDiameter / 2 - tol);
  if (h >= t.freeLength) r = std::max(r, t.neckDiameter / 2);
  if (h >= t.freeLength && h <= t.coneTop)
    r = std::max(r, lerp(t.neckDiameter / 2, t.shankBandDiameter / 2, t.freeLength, t.coneTop, h));
  if (h >= t.coneTop) r = std::max(r, t.shankBandDiameter / 2);
  if (h >= t.holderStart) r = std::max(r, t.holderDiameter1 / 2);
  if (h >= t.holderStart && h <= t.holderConeTop)
    r = std::max(
        r, lerp(t.holderDiameter1 / 2, t.holderDiameter2 / 2, t.holderStart, t.holderConeTop, h));
  if (h >= t.holderConeTop) r = std::max(r, t.holderDiameter2 / 2);
  return r * f;
}

// Samples the assembly at tip p along axis a (discs every 0.25 in height, rims and rings every
// degree): 1 when a sample lies in the box.
int oracleHits(const ToolAssembly& t, const Point3D& p, const Point3D& a, const Box& b, double f) {
  Point3D u{};
  if (vecCrossUnit(a, {0, 1, 0}, &u) != 0) vecCrossUnit(a, {1, 0, 0}, &u);
  const Point3D v = vecCross(a, u);
  for (double h = 0; h <= t.holderTop; h += 0.25) {
    const double r = oracleRadius(t, 0.001, h, f);
    if (r <= 0) continue;
    const Point3D c = vecAdd(p, vecScale(h, a));
    for (double k : {1.0, 0.5, 0.0}) {
      for (int deg = 0; deg < 360; ++deg) {
        const double phi = deg * std::numbers::pi / 180;
        const Point3D x = vecAdd(
            c, vecAdd(vecScale(k * r * std::cos(phi), u), vecScale(k * r * std::sin(phi), v)));
        if (b.contains(x)) return 1;
      }
    }
  }
  return 0;
}

// A wall beside the holder: the tool tilted away from it by 0.1 still collides; the raised tilt
// is free by the test's own sampling, and 0.001 less collides again.
TEST_F(HolderAvoid5xTest, RaisedTiltIsFreeAndLeast) {
  const Box wall = step(8, 55);
  BoxModel m(wall);
  MachiningParams params{};
  params.tool = testTool();
  params.holderCheck5x = 1;
  params.avoidCollisions = 1;
  params.maxTilt = 0.6;
  const Point3D d{-1, 0, 0};
  const Point3D start = holderAxisFromTilt(d, 0.1);
  ASSERT_EQ(oracleHits(params.tool, {0, 0, 0}, start, wall, 1.0), 1);
  PathGuard path{pathWithAxes({{0, 0, 0}}, start)};
  qdtest::MessageCapture capture;
  EXPECT_EQ(holderAvoidPath5x(path.p, &m.model.m, &params), 1);
  ASSERT_EQ(path.p->count, 1);
  const Point3D a = path.p->axes[0];
  const double tilt = std::acos(a.z);
  EXPECT_GT(tilt, 0.1);
  EXPECT_NEAR(a.y, 0, 1e-9);
  EXPECT_LT(a.x, 0);
  EXPECT_EQ(oracleHits(params.tool, {0, 0, 0}, a, wall, 0.999), 0);
  EXPECT_EQ(oracleHits(params.tool, {0, 0, 0}, holderAxisFromTilt(d, tilt - 0.0011), wall, 1.0), 1);
  ASSERT_FALSE(qdtest::capturedMessages().empty());
  EXPECT_EQ(qdtest::capturedMessages()[0].rfind("6011", 0), 0u);
}

// A path into the wall is cut exactly before the first point that the test's own sampling finds
// colliding; holderCheckPath hands over to the avoidance once a model is registered.
TEST_F(HolderAvoid5xTest, PathIntoAWallIsCutBeforeTheFirstCollidingPoint) {
  const Box wall = step(8, 55);
  BoxModel m(wall);
  MachiningParams params{};
  params.tool = testTool();
  params.holderCheck5x = 1;
  const Point3D axis = holderAxisFromTilt({1, 0, 0}, 0.2);
  std::vector<Point3D> pts;
  for (int i = 0; i < 40; ++i) pts.push_back({-30.1 + 0.7 * i, 0, 0});
  int first = -1;
  for (int i = 0; i < static_cast<int>(pts.size()) && first < 0; ++i) {
    const int wide = oracleHits(params.tool, pts[i], axis, wall, 1.001);
    const int narrow = oracleHits(params.tool, pts[i], axis, wall, 0.999);
    ASSERT_EQ(wide, narrow) << "a point too close to the wall to decide: " << i;
    if (wide != 0) first = i;
  }
  ASSERT_GT(first, 2);
  PathGuard path{pathWithAxes(pts, axis)};
  holderSetAvoidModel(&m.model.m, 1);
  qdtest::MessageCapture capture;
  EXPECT_EQ(holderCheckPath(&params, path.p, 0), -2);
  EXPECT_EQ(path.p->count, first);
}

TEST_F(HolderAvoid5xTest, SwitchesOfThePathAvoidance) {
  const Box wall = step(8, 55);
  BoxModel m(wall);
  MachiningParams params{};
  params.tool = testTool();
  params.avoidCollisions = 1;
  params.maxTilt = 0.05;  // no tilt within reach helps; the vertical collides too
  const Point3D axis = holderAxisFromTilt({1, 0, 0}, 0.02);
  {
    PathGuard path{pathWithAxes({{0, 0, 0}, {1, 0, 0}}, axis)};
    EXPECT_EQ(holderAvoidPath5x(path.p, &m.model.m, &params), 0);  // the check is off
    EXPECT_EQ(path.p->count, 2);
  }
  params.holderCheck5x = 1;
  {
    holderSetStopOnCollision(1);
    PathGuard path{pathWithAxes({{-30, 0, 0}, {0, 0, 0}, {1, 0, 0}}, axis)};
    qdtest::MessageCapture capture;
    EXPECT_EQ(holderAvoidPath5x(path.p, &m.model.m, &params), -2);
    EXPECT_EQ(path.p->count, 1);
    std::vector<std::string> codes;
    for (const std::string& s : qdtest::capturedMessages()) codes.push_back(s.substr(0, 4));
    EXPECT_EQ(codes, (std::vector<std::string>{"6011", "6007", "6012"}));
  }
  {
    holderSetStopOnCollision(0);
    PathGuard path{pathWithAxes({{-30, 0, 0}, {0, 0, 0}, {1, 0, 0}}, axis)};
    qdtest::MessageCapture capture;
    EXPECT_EQ(holderAvoidPath5x(path.p, &m.model.m, &params), -2);
    EXPECT_EQ(path.p->count, 3);
    for (const std::string& s : qdtest::capturedMessages()) {
      EXPECT_NE(s.rfind("6007", 0), 0u);
      EXPECT_NE(s.rfind("6012", 0), 0u);
    }
  }
}

}  // namespace
