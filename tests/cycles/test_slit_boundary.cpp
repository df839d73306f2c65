// A boundary cut by a slit far narrower than the tool, from its edge through the part: the tool
// cannot enter the slit, and the levels are cut round the part on both sides of it, the path
// clean by the independent checker (a slit of 0.001 to 0.02 was reported to write one level and
// fail with "not enough memory").
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

class SlitBoundary : public qdtest::TempDirTest, public ::testing::WithParamInterface<double> {};

// The box 35..65 x 35..65 x 10 inside the square boundary 5..95 whose top edge is cut at x 50 by
// a slit `width` wide down to y 20, through the box and 15 beyond it; a flat end mill of diameter
// 6 cuts it from 10 down to 5 in two levels.
void writeSlitJob(double width) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {35, 35, 0}, {65, 65, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  const double right = 50 + width / 2, left = 50 - width / 2;
  std::ostringstream b;
  b.precision(10);
  b << "**BND 1\nX5 Y5 Z0\nX95 Y5 Z0\nX95 Y95 Z0\n"
    << "X" << right << " Y95 Z0\nX" << right << " Y20 Z0\nX" << left << " Y20 Z0\nX" << left
    << " Y95 Z0\nX5 Y95 Z0\n**END\n";
  qdtest::writeFile("slit.bnd", b.str());
  qdtest::writeFile("slit.CFG",
                    "*APPROX part.stl\n*APT slit.pof\n*FRTYP 2\n*FRRADIUS 3\n*AUFMASS 0.5\n"
                    "*OBERFL 10\n*TIEF 5\n*VERTZUSTEL 3\n*HORIZUSTEL 5\n*SICHEBENE 20\n"
                    "*BEARBEITRICHT 3\n*BOUNDARY slit.bnd\n");
}

TEST_P(SlitBoundary, CutsRoundThePartOnBothSides) {
  writeSlitJob(GetParam());
  ASSERT_EQ(qdtest::runRoughJob("slit"), 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "slit.pof", tpc::Tool::flat(3))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003, 1103, 2001})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));
  EXPECT_EQ(qdtest::cutLevels(path).size(), 2u);
  // No feed crosses the slit (x 50, above y 20); the levels are cut on both of its sides below
  // the box.
  const double half = GetParam() / 2;
  bool leftOfSlit = false, rightOfSlit = false;
  for (const tpc::Move& mv : path.moves) {
    if (mv.kind != tpc::MoveKind::Feed) continue;
    const tpc::Vec3 &a = mv.from, &b = mv.to;
    if (mv.turn == 0 && (a.x - 50) * (b.x - 50) < 0 && std::fabs(a.x - b.x) > 2 * half) {
      const double y = a.y + (b.y - a.y) * (50 - a.x) / (b.x - a.x);
      EXPECT_LE(y, 20 + 1e-6) << "a feed crosses the slit, line " << mv.line;
    }
    for (const tpc::Vec3& p : {a, b}) {
      if (p.y > 20 && p.y < 35 - 3.5) {
        leftOfSlit = leftOfSlit || p.x < 50 - half;
        rightOfSlit = rightOfSlit || p.x > 50 + half;
      }
    }
  }
  EXPECT_TRUE(leftOfSlit && rightOfSlit);
}

INSTANTIATE_TEST_SUITE_P(Widths, SlitBoundary, ::testing::Values(0.001, 0.005, 0.02),
                         [](const ::testing::TestParamInfo<double>& info) {
                           std::ostringstream name;
                           name << "width" << static_cast<int>(info.param * 1000 + 0.5) << "um";
                           return name.str();
                         });

}  // namespace
