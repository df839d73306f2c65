// The five-axis retract about a rotary axis: the moves out from the axis to the retract distance
// and the clearance radius, the arc round to the target at the travel radius (every point at that
// radius, angles rising in even steps), the way in to the clearance distance above the target, and
// the link mode that selects it in the emitter's link and final retract.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycles/emit_macro_send.h"
#include "cycles/emit_region.h"
#include "cycles/retract_link.h"
#include "emit_recorder.h"
#include "geometry/csys.h"

namespace {

using emitrec::EmitTest;

constexpr double kDeg = 0.017453292519943295;

struct Move {
  Point3D p;
  int code;
};

std::vector<Move> sentMoves() {
  std::vector<Move> out;
  for (const emitrec::Call& c : emitrec::points()) out.push_back({c.v, c.code});
  return out;
}

void expectMoves(const std::vector<Move>& got, const std::vector<Move>& want, const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].p.x, want[i].p.x, 1e-9) << name << " move " << i;
    EXPECT_NEAR(got[i].p.y, want[i].p.y, 1e-9) << name << " move " << i;
    EXPECT_NEAR(got[i].p.z, want[i].p.z, 1e-9) << name << " move " << i;
    EXPECT_EQ(got[i].code, want[i].code) << name << " move " << i;
  }
}

class Retract5x : public EmitTest {
 protected:
  // A fresh emitter (it drops a point that repeats the last one sent) with nothing recorded.
  void fresh() {
    emitState() = EmitterState{};
    emitSetCallbacks(emitrec::recordPoint, nullptr, emitrec::recordEnd);
    emitrec::calls().clear();
  }
  void standAt(const Point3D& l) {
    emitState().path.lastPathPoint = l;
    emitState().path.pathPointValid = 1;
  }
  MachiningParams params;
};

// The rotary axis runs through the tool system's origin: a computation centred on the part
// stands off it across the tool axis (here the computation's points are the world's, the tool
// frame's origin at (3, 4, 0)), and the moves go out from and round that origin, not the
// computation's 0.
TEST_F(Retract5x, AboutTheToolSystemsOriginWhereTheComputationIsCentred) {
  csysSetFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  csysSetTool({3, 4, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  csysCentreOnPart(1);
  ASSERT_EQ(csysPrepare(), 1);
  fresh();
  params.linkMode5x = 1;
  params.linkValue1 = 20;
  params.clearancePlane = 100;
  standAt({13, 4, 5});
  EXPECT_EQ(emitRetractToPlane5x(&params), 0);
  expectMoves(sentMoves(), {{{23, 4, 5}, 1}, {{103, 4, 5}, 0}}, "out to the plane");

  fresh();
  params.linkMode5x = 2;
  params.linkValue1 = 15;
  params.clearanceDistance = 5;
  params.approach.stepAngle = 10 * kDeg;
  standAt({13, 4, 0});
  ASSERT_EQ(emitRetract5x(&params, Point3D{3, 14, 0}, 30, 0), 1);
  const std::vector<Move> got = sentMoves();
  ASSERT_EQ(got.size(), 2u + 8 + 3);
  expectMoves({got[0], got[1]}, {{{18, 4, 0}, 1}, {{33, 4, 0}, 0}}, "out");
  for (int i = 0; i < 8; ++i) {
    const Point3D& q = got[2 + i].p;
    EXPECT_NEAR(std::hypot(q.x - 3, q.y - 4), 30, 1e-9) << "arc point " << i;
    EXPECT_NEAR(std::atan2(q.y - 4, q.x - 3), (i + 1) * 10 * kDeg, 1e-9) << "arc point " << i;
  }
  expectMoves(std::vector<Move>(got.end() - 3, got.end()),
              {{{3, 34, 0}, 0}, {{3, 19, 0}, 0}, {{3, 14, 0}, 1}}, "in");
}

// Out from the rotary axis: fed to the retract distance when it gains on the point's radius, rapid
// on to the clearance plane's radius, and to the second height under its switch.
TEST_F(Retract5x, RetractToThePlaneRadius) {
  struct Case {
    const char* name;
    Point3D from;
    double distance;
    int aboutX, secondSwitch;
    std::vector<Move> want;
  };
  const std::vector<Case> cases = {
      {"fed out, then rapid", {10, 0, 5}, 20, 0, 0, {{{20, 0, 5}, 1}, {{100, 0, 5}, 0}}},
      {"distance inside the point's radius", {10, 0, 5}, 5, 0, 0, {{{100, 0, 5}, 0}}},
      {"distance beyond the plane is the plane", {0, 10, 5}, 300, 0, 0, {{{0, 100, 5}, 1}}},
      {"with the second height",
       {10, 0, 5},
       20,
       0,
       1,
       {{{20, 0, 5}, 1}, {{100, 0, 5}, 0}, {{10, 0, 7}, 0}}},
      {"about the x axis", {5, 0, 10}, 20, 1, 0, {{{5, 0, 20}, 1}, {{5, 0, 100}, 0}}},
  };
  for (const Case& c : cases) {
    fresh();
    params.linkMode5x = 1;
    params.linkValue1 = c.distance;
    params.linkFlag2 = static_cast<std::int16_t>(c.aboutX);
    params.linkFlag5 = static_cast<std::int16_t>(c.secondSwitch);
    params.linkValue6 = 7;
    params.clearancePlane = 100;
    standAt(c.from);
    EXPECT_EQ(emitRetractToPlane5x(&params), 0) << c.name;
    expectMoves(sentMoves(), c.want, c.name);
  }
  fresh();
  EXPECT_EQ(emitRetractToPlane5x(&params), 0);
  EXPECT_TRUE(sentMoves().empty());
  EXPECT_EQ(emitRetractToPlane5x(nullptr), -20);
}

// The link from one side of the axis to the other: out, round on the arc at the travel radius in
// steps of the approach step angle, in to the clearance distance above the target and fed onto it.
TEST_F(Retract5x, LinkRoundTheAxis) {
  struct Case {
    const char* name;
    int arc;
    double arcHeight;
    int mode;
    double travel;
  };
  for (const Case c : {Case{"round at the height's radius", 0, 0, 2, 30},
                       Case{"round at the arc height", 1, 40, 2, 40},
                       Case{"arc with the clearance feed", 1, 40, 1, 40}}) {
    fresh();
    params.linkMode5x = static_cast<std::int16_t>(c.mode);
    params.linkValue1 = 15;
    params.linkFlag3 = static_cast<std::int16_t>(c.arc);
    params.linkValue4 = c.arcHeight;
    params.clearanceDistance = 5;
    params.clearFeed = 500;
    params.approach.stepAngle = 10 * kDeg;
    standAt({10, 0, 0});
    ASSERT_EQ(emitRetract5x(&params, Point3D{0, 10, 0}, 30, 0), 1) << c.name;
    const std::vector<Move> got = sentMoves();
    std::vector<Move> head{{{15, 0, 0}, 1}, {{30, 0, 0}, 0}};
    if (c.arc != 0) head.push_back({{40, 0, 0}, 0});
    ASSERT_GT(got.size(), head.size() + 3) << c.name;
    expectMoves(std::vector<Move>(got.begin(), got.begin() + static_cast<long>(head.size())), head,
                c.name);
    // the arc: 8 points at 10, 20, ... 80 degrees, then above the target
    const int arcCode = c.mode == 1 ? 1 : 0;
    const std::size_t first = head.size();
    ASSERT_EQ(got.size(), first + 8 + 3) << c.name;
    for (int i = 0; i < 8; ++i) {
      const Point3D& q = got[first + i].p;
      EXPECT_NEAR(std::hypot(q.x, q.y), c.travel, 1e-9) << c.name << " arc point " << i;
      EXPECT_NEAR(std::atan2(q.y, q.x), (i + 1) * 10 * kDeg, 1e-9) << c.name << " arc point " << i;
      EXPECT_EQ(got[first + i].code, arcCode) << c.name;
    }
    const std::vector<Move> tail{{{0, c.travel, 0}, arcCode}, {{0, 15, 0}, 0}, {{0, 10, 0}, 1}};
    expectMoves(std::vector<Move>(got.end() - 3, got.end()), tail, c.name);
  }
}

// The five-axis link mode selects the retract about the axis in the emitter's link and final
// retract; off, they take the link moves over the clearance plane.
TEST_F(Retract5x, LinkModeSelectsIt) {
  params.linkMode5x = 2;
  params.linkValue1 = 15;
  params.clearanceDistance = 5;
  params.clearancePlane = 50;
  params.approach.stepAngle = 10 * kDeg;
  standAt({10, 0, 0});
  ASSERT_GE(emitLinkMove(nullptr, 30, 0, 0, &params, Point3D{0, 10, 0}), 0);
  std::vector<Move> got = sentMoves();
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got.front().p.x, 15, 1e-9);
  EXPECT_NEAR(got.back().p.y, 10, 1e-9);
  EXPECT_EQ(got.back().code, 1);
  fresh();
  standAt({10, 0, 0});
  ASSERT_EQ(emitFinalRetract(&params, nullptr), 0);
  expectMoves(sentMoves(), {{{15, 0, 0}, 1}, {{50, 0, 0}, 0}}, "final retract");
  // mode 0: the final retract goes straight up to the clearance plane
  fresh();
  params.linkMode5x = 0;
  params.checkZLift = 0;
  standAt({10, 0, 0});
  ASSERT_EQ(emitFinalRetract(&params, nullptr), 0);
  got = sentMoves();
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got.back().p.z, 50, 1e-9);
  EXPECT_NEAR(got.back().p.x, 10, 1e-9);
}

}  // namespace
