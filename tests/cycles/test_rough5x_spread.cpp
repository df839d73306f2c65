// The turns of a tilted run's axis are spread along the tip's way: around a tall square boss the
// automatic tilt leans the holder away from each face, and at the corners and where the tool check
// settled a free axis beside the blended one the axis turned 15 to 20 degrees over a twentieth of
// a diameter. Every POF passes the independent checker against the part and the stock the moves
// leave, for a flat, a ball and a torus mill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "box_part.h"
#include "cycles/rough5x_spread.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/model_fixture.h"
#include "rough_job.h"
#include "tilted_scene_job.h"

using CycleJobTest = qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;
using namespace qdtest::scene5x;

constexpr double kDiameter = 2.0;
// The stock: top 16 over the part's box, below the boss's top (20) and below the holder's lower
// end on the levels (14 and 12): the holder meets the boss, not the stock.
const tpc::Stock kStock{16, 0, 0, 40, 40};

// A base plate 40 x 40 with a boss 8 x 8 up to 20 in its middle.
void writeScene() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -2}, {40, 40, 0});
  gen::detail::box(m, {16, 16, 0}, {24, 24, 20});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The job: from 16 down to 12 in steps of 2, the tool centre on the boundary 10..30 around the
// boss.
void writeJob(const std::string& name, const Cutter& c) {
  writeSceneJob(name, c, {10, 10, 30, 30, 16, 12, 2});
}

double angleDeg(const tpc::Vec3& a, const tpc::Vec3& b) {
  const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
  return std::acos(std::max(-1.0, std::min(1.0, dot))) * 180.0 / std::acos(-1.0);
}

// The axis motion of the feed moves, measured on the POF: how many turn the axis by more than
// 10 degrees while the tip moves less than D/4, and the fastest such turn in degrees per D.
struct AxisMotion {
  int fastMoves = 0;
  double worstRate = 0;
  long worstLine = 0;
};
AxisMotion axisMotion(const tpc::Path& path) {
  AxisMotion m;
  for (const tpc::Move& mv : path.moves) {
    if (mv.kind != tpc::MoveKind::Feed) continue;
    const double turn = angleDeg(mv.axisFrom, mv.axisTo);
    const double dx = mv.to.x - mv.from.x, dy = mv.to.y - mv.from.y, dz = mv.to.z - mv.from.z;
    const double travel = std::sqrt(dx * dx + dy * dy + dz * dz) / kDiameter;
    if (turn <= 10.0 || travel >= 0.25) continue;
    ++m.fastMoves;
    const double rate = turn / std::max(travel, 1e-9);
    if (rate > m.worstRate) {
      m.worstRate = rate;
      m.worstLine = mv.line;
    }
  }
  return m;
}

}  // namespace

// Around the boss the axis turned up to 20 degrees over 0.04 D (500 degrees per diameter) on
// every cutter. The turns are spread: none over 10 degrees is faster than the spreading's last
// rate (120 degrees per diameter), and the tool stays clear of part and stock.
TEST_F(CycleJobTest, FiveAxisAxisTurnsAreSpreadAlongTheTipsWay) {
  writeScene();
  for (const Cutter& c : kCutters) {
    const std::string name = std::string("boss_") + c.name;
    SCOPED_TRACE(name);
    writeJob(name, c);
    EXPECT_EQ(qdtest::runRoughJob(name), 0);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", c.tool)));
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.2, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, kHolder, {0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, kStock, {0.2, 0.01, 0})));
    EXPECT_TRUE(tpc::passes(tpc::checkStockTool(path, kStock, kHolder, {0.01, 0.5})));
    EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, 30)));
    const AxisMotion m = axisMotion(path);
    EXPECT_LE(m.worstRate, 120.0) << m.fastMoves << " moves turn more than 10 degrees within D/4"
                                  << ", the fastest at POF line " << m.worstLine;
    int tilted = 0;
    for (const tpc::Move& mv : path.moves) tilted += mv.axisTo.z < 0.9999 ? 1 : 0;
    EXPECT_GT(tilted, 100);  // the holder meets the boss: the run leans
  }
}

namespace {

// A run along x at z 1 (a point every 0.1, a flat end mill of radius 1 far above a small block),
// upright up to x 1 and leaning 20 degrees toward +y from there on: one move turns the axis by 20
// degrees over a twentieth of a diameter.
struct FastTurnRun {
  qdtest::TriModel part{qdtest::boxMesh(0, 50, 1, 51, -20), qdtest::makeCutter(kCutterFlat, 1, 0)};
  MachiningParams params{};
  PathList* run = nullptr;
  Point3D upright{0, 0, 1};
  Point3D lean = holderAxisFromTilt({0, 1, 0}, 20 * std::numbers::pi / 180);
  FastTurnRun() {
    params.tool.radius = 1;
    params.tool.freeLength = 4;
    params.maxTilt = 30 * std::numbers::pi / 180;
    run = pathListNew(41, 1);
    for (int i = 0; i <= 40; ++i) {
      pathListInsert(run, i, {0.1 * i, 0, 1}, 1, i <= 10 ? &upright : &lean, 1);
    }
  }
  ~FastTurnRun() { pathListFree(run); }
  FastTurnRun(const FastTurnRun&) = delete;
  FastTurnRun& operator=(const FastTurnRun&) = delete;
  bool same(int i, const Point3D& a) const { return vecSamePoint(run->axes[i], a, 1e-12) != 0; }
};

}  // namespace

// The points whose axes are the job's own (a forced lean as asked) keep them: the fast turn is
// spread over the points the job left to the run on either side, only after it where the points
// before are the job's, and not at all between two of the job's points.
TEST(Rough5xSpreadTurns, TheJobsOwnAxesStay) {
  struct JobCase {
    const char* name;
    int jobBefore, jobAfter;  // whether the points up to x 1, and after it, are the job's
    bool changedBefore, changedAfter;
  };
  const JobCase cases[] = {
      {"no axis is the job's", 0, 0, true, true},
      {"the upright stretch is the job's", 1, 0, false, true},
      {"every axis is the job's", 1, 1, false, false},
  };
  for (const JobCase& k : cases) {
    SCOPED_TRACE(k.name);
    FastTurnRun t;
    std::vector<char> job(41, 0);
    for (int i = 0; i <= 40; ++i) job[i] = static_cast<char>(i <= 10 ? k.jobBefore : k.jobAfter);
    const int spread = rough5xSpreadTurns(&t.part.m, &t.params, t.run, 0.0, &job);
    EXPECT_EQ(spread, k.changedBefore || k.changedAfter ? 1 : 0);
    bool before = false, after = false;
    for (int i = 0; i <= 10; ++i) before = before || !t.same(i, t.upright);
    for (int i = 11; i <= 40; ++i) after = after || !t.same(i, t.lean);
    EXPECT_EQ(before, k.changedBefore);
    EXPECT_EQ(after, k.changedAfter);
    // Wherever spread, no move turns faster than the spreading's last rate, 120 degrees a diameter.
    for (int i = 1; spread > 0 && i <= 40; ++i) {
      const double turn =
          std::acos(std::clamp(vecDot(t.run->axes[i - 1], t.run->axes[i]), -1.0, 1.0)) * 180 /
          std::numbers::pi;
      EXPECT_LE(turn, 120.0 * 0.1 / 2 + 1e-9) << i;
    }
  }
}

// A short run along y at z 0 below a small block 3.5 up (a flat end mill of radius 0.5, free
// length 4, a point every 0.025 over 0.2): its first half leans 25 degrees at C 10, its second at
// C 170, so one move turns the axis by 49 degrees over a fortieth of a diameter. The shortest turn
// between the two passes 4.6 degrees from upright toward +y, straight at the block, at every tip of
// the run: no stretch of it can take that way and the turn stayed. Turning tilt and C apart keeps
// the lean through C 90, clear of the block: the turn is spread that way, and the test's own
// geometry finds the tool clear of the block at every point.
TEST(Rough5xSpreadTurns, ATurnTheShortestWayCannotTakeKeepsItsLean) {
  const double lo[3] = {-0.1, 0.1, 3.39}, hi[3] = {0.1, 0.45, 3.59};
  std::vector<Tri3D> block = qdtest::boxMesh(lo[0], lo[1], hi[0], hi[1], hi[2] - lo[2]);
  for (Tri3D& t : block) {
    for (Point3D& v : t.v) v.z += lo[2];
  }
  const qdtest::TriModel part(block, qdtest::makeCutter(kCutterFlat, 0.5, 0));
  MachiningParams params{};
  params.tool.radius = 0.5;
  params.tool.freeLength = 4;
  params.maxTilt = 30 * std::numbers::pi / 180;
  const double tilt = 25 * std::numbers::pi / 180;
  const double c10 = 10 * std::numbers::pi / 180;
  const Point3D first = holderAxisFromTilt({std::cos(c10), std::sin(c10), 0}, tilt);
  const Point3D last = holderAxisFromTilt({-std::cos(c10), std::sin(c10), 0}, tilt);
  constexpr int kLast = 8;
  constexpr double kStep = 0.025;
  PathList* run = pathListNew(kLast + 1, 1);
  for (int i = 0; i <= kLast; ++i) {
    pathListInsert(run, i, {0, -0.1 + kStep * i, 0}, 1, i <= kLast / 2 ? &first : &last, 1);
  }
  // The least distance from the block to the tool's axis (tip up to its free length).
  const auto clearOfBlock = [&](const Point3D& tip, const Point3D& axis) {
    double nearest = 1e9;
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        for (int k = 0; k <= 8; ++k) {
          const Point3D q{lo[0] + (hi[0] - lo[0]) * i / 8 - tip.x,
                          lo[1] + (hi[1] - lo[1]) * j / 8 - tip.y,
                          lo[2] + (hi[2] - lo[2]) * k / 8 - tip.z};
          const double along = std::clamp(vecDot(q, axis), 0.0, 4.0);
          nearest = std::min(nearest, vecLength(vecSub(q, vecScale(along, axis))));
        }
      }
    }
    return nearest;
  };
  Point3D halfway{};
  ASSERT_EQ(holderRotateToward(first, last, 0.5 * std::acos(vecDot(first, last)), &halfway), 0);
  for (int i = 0; i <= kLast; ++i) {
    ASSERT_LT(clearOfBlock(run->positions[i], vecUnit(halfway)), 0.5) << "the scene blocks it";
  }
  const int spread = rough5xSpreadTurns(&part.m, &params, run, 0.0);
  EXPECT_EQ(spread, 1);
  EXPECT_EQ(vecSamePoint(run->axes[0], first, 1e-12), 1);
  EXPECT_EQ(vecSamePoint(run->axes[kLast], last, 1e-12), 1);
  for (int i = 0; i <= kLast; ++i) {
    SCOPED_TRACE(i);
    const Point3D& a = run->axes[i];
    EXPECT_NEAR(std::acos(std::clamp(a.z, -1.0, 1.0)), tilt, 1e-9) << "the lean is kept";
    EXPECT_GE(clearOfBlock(run->positions[i], a), 0.5);
    if (i > 0) {
      // No faster than 30 degrees across a twentieth of the diameter (1).
      const double turn =
          std::acos(std::clamp(vecDot(run->axes[i - 1], a), -1.0, 1.0)) * 180 / std::numbers::pi;
      EXPECT_LE(turn, 600 * kStep) << "degrees over " << kStep;
    }
  }
  pathListFree(run);
}
