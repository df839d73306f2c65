// A boundary cut by a slit far narrower than the tool, from its edge through the part: the tool
// cannot enter the slit, and the levels are cut round the part on both sides of it, the path
// clean by the independent checker (a slit of 0.001 to 0.02 was reported to write one level and
// fail with "not enough memory"; with a cutter of 0.6875 a slit of 0.004 to 0.01 was jumped over
// by the contour walk, whose closed path then ran up the slit's far wall through the part and the
// run stopped with "start point collides").
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

// One row: the slit's width and the flat end mill (radius, stepover) on a scene of the given
// size. The box lo..hi x lo..hi x 10 stands inside the square boundary blo..bhi whose top edge is
// cut at the box's middle by the slit, down to slitBottom (below the box); the mill cuts from 10
// down to 5 in two levels with an allowance of 0.5.
struct SlitCase {
  double width, radius, stepover;
  double lo, hi, blo, bhi, slitBottom;
};

void PrintTo(const SlitCase& c, std::ostream* os) {
  *os << "width " << c.width << ", radius " << c.radius;
}

constexpr double kAllowance = 0.5;

class SlitBoundary : public qdtest::TempDirTest, public ::testing::WithParamInterface<SlitCase> {};

void writeSlitJob(const SlitCase& c) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {c.lo, c.lo, 0}, {c.hi, c.hi, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  const double mid = (c.lo + c.hi) / 2;
  const double right = mid + c.width / 2, left = mid - c.width / 2;
  std::ostringstream b;
  b.precision(10);
  b << "**BND 1\nX" << c.blo << " Y" << c.blo << " Z0\nX" << c.bhi << " Y" << c.blo << " Z0\nX"
    << c.bhi << " Y" << c.bhi << " Z0\nX" << right << " Y" << c.bhi << " Z0\nX" << right << " Y"
    << c.slitBottom << " Z0\nX" << left << " Y" << c.slitBottom << " Z0\nX" << left << " Y" << c.bhi
    << " Z0\nX" << c.blo << " Y" << c.bhi << " Z0\n**END\n";
  qdtest::writeFile("slit.bnd", b.str());
  std::ostringstream cfg;
  cfg.precision(10);
  cfg << "*APPROX part.stl\n*APT slit.pof\n*FRTYP 2\n*FRRADIUS " << c.radius << "\n*AUFMASS "
      << kAllowance << "\n*OBERFL 10\n*TIEF 5\n*VERTZUSTEL 3\n*HORIZUSTEL " << c.stepover
      << "\n*SICHEBENE 20\n*BEARBEITRICHT 3\n*BOUNDARY slit.bnd\n";
  qdtest::writeFile("slit.CFG", cfg.str());
}

TEST_P(SlitBoundary, CutsRoundThePartOnBothSides) {
  const SlitCase& c = GetParam();
  writeSlitJob(c);
  ASSERT_EQ(qdtest::runRoughJob("slit"), 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "slit.pof", tpc::Tool::flat(c.radius))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003, 1103, 2001})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = 0.01})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = kAllowance})));
  EXPECT_EQ(qdtest::cutLevels(path).size(), 2u);
  // No feed crosses the slit (above its bottom); the levels are cut on both of its sides between
  // the slit's bottom and the box.
  const double mid = (c.lo + c.hi) / 2, half = c.width / 2;
  const double belowBox = c.lo - kAllowance - c.radius;
  bool leftOfSlit = false, rightOfSlit = false;
  for (const tpc::Move& mv : path.moves) {
    if (mv.kind != tpc::MoveKind::Feed) continue;
    const tpc::Vec3 &a = mv.from, &b = mv.to;
    if (mv.turn == 0 && (a.x - mid) * (b.x - mid) < 0 && std::fabs(a.x - b.x) > 2 * half) {
      const double y = a.y + (b.y - a.y) * (mid - a.x) / (b.x - a.x);
      EXPECT_LE(y, c.slitBottom + 1e-6) << "a feed crosses the slit, line " << mv.line;
    }
    for (const tpc::Vec3& p : {a, b}) {
      if (p.y > c.slitBottom && p.y < belowBox) {
        leftOfSlit = leftOfSlit || p.x < mid - half;
        rightOfSlit = rightOfSlit || p.x > mid + half;
      }
    }
  }
  EXPECT_TRUE(leftOfSlit && rightOfSlit);
}

// The cutter of 6 on the box 35..65 in the boundary 5..95 (slit down to 20); the cutter of 0.6875
// on a box 45..55 in the boundary 40..60 (slit down to 42), small enough to stay cheap.
constexpr SlitCase kLarge{0, 3, 5, 35, 65, 5, 95, 20};
constexpr SlitCase kSmall{0, 0.34375, 0.4, 45, 55, 40, 60, 42};
constexpr SlitCase withWidth(SlitCase c, double width) {
  c.width = width;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Widths, SlitBoundary,
                         ::testing::Values(withWidth(kLarge, 0.001), withWidth(kLarge, 0.005),
                                           withWidth(kLarge, 0.02), withWidth(kSmall, 0.004),
                                           withWidth(kSmall, 0.005), withWidth(kSmall, 0.01)),
                         [](const ::testing::TestParamInfo<SlitCase>& info) {
                           std::ostringstream name;
                           name << "width" << static_cast<int>(info.param.width * 1000 + 0.5)
                                << "um_radius" << static_cast<int>(info.param.radius * 1e5 + 0.5);
                           return name.str();
                         });

}  // namespace
