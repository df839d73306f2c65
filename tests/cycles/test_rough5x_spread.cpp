// The turns of a tilted run's axis are spread along the tip's way: around a tall square boss the
// automatic tilt leans the holder away from each face, and at the corners and where the tool check
// settled a free axis beside the blended one the axis turned 15 to 20 degrees over a twentieth of
// a diameter. Every POF passes the independent checker against the part and the stock the moves
// leave, for a flat, a ball and a torus mill.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
