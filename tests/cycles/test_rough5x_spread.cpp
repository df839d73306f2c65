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

using qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;

constexpr double kDiameter = 2.0;
// The holder of the jobs: diameter 4 from 4 above the tip to 20 (without clearance).
const std::vector<tpc::Band> kHolder{{2, 4, 20}};
// The stock: top 16 over the part's box, below the boss's top (20) and below the holder's lower
// end on the levels (14 and 12): the holder meets the boss, not the stock.
const tpc::Stock kStock{16, 0, 0, 40, 40};

struct Cutter {
  const char* name;
  int type;          // "*FRTYP"
  const char* keys;  // further cutter keys
  tpc::Tool tool;
};
const Cutter kCutters[] = {
    {"flat", 2, "", tpc::Tool::flat(1)},
    {"ball", 1, "", tpc::Tool::ball(1)},
    {"torus", 3, "*FRBOGEN 0.4\n", tpc::Tool::torus(1, 0.4)},
};

// A base plate 40 x 40 with a boss 8 x 8 up to 20 in its middle.
void writeScene() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -2}, {40, 40, 0});
  gen::detail::box(m, {16, 16, 0}, {24, 24, 20});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The job: the cutter of radius 1 (free length 4) in the holder above, clearances 0.05 and 0.1,
// allowance 0.2, from 16 down to 12 in steps of 2, the tool centre on the boundary 10..30 around
// the boss; automatic tilt up to 30 degrees avoiding the holder.
void writeJob(const std::string& name, const Cutter& c) {
  qdtest::writeFile(name + ".bnd",
                    "**BND 1\nX10 Y10 Z0\nX30 Y10 Z0\nX30 Y30 Z0\nX10 Y30 Z0\nX10 Y10 Z0\n**END\n");
  qdtest::writeFile(
      name + ".CFG",
      "*APT " + name + ".pof\n*APPROX part.stl\n*BOUNDARY " + name +
          ".bnd\n*BOUND_MODE 0\n*FRTYP " + std::to_string(c.type) + "\n*FRRADIUS 1\n" + c.keys +
          "*TOTAL_TOOL_LENGTH 4\n*DIAMETER2 2\n*LENGTH2 0\n*DIAMETER1 2\n*LENGTH1 0\n"
          "*DIAMETER3 4\n*LENGTH3 0\n*DIAMETER4 4\n*LENGTH4 16\n*HOLDER_CLEARANCE 0.05\n"
          "*HEAD_CLEARANCE 0.1\n*AUFMASS 0.2\n*OBERFL 16\n*TIEF 12\n*VERTZUSTEL 2\n"
          "*HORIZUSTEL 1.5\n*STEP_MAX 0.5\n*SICHEBENE 25\n*SICHDIST 1\n*BEARBEITRICHT 3\n"
          "*TOOL_TIP 1\n*TILT_MODE 0\n*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
          "*TILT_MAX 30\n");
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
TEST_F(TempDirTest, FiveAxisAxisTurnsAreSpreadAlongTheTipsWay) {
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
