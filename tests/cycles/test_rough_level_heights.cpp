// test_rough_level_heights.cpp - the levels of the roughing lie where the job says, whatever the
// allowance, and a run that cuts no level says why: a generated box on a plate roughed with a
// negative allowance, and inside a boundary that the part fills at every level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rough_job.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

class RoughLevelHeights : public qdtest::TempDirTest {};

// A negative allowance lifted every level by its size (levels 12.842 ... 0.0139 for 12.8283 ...
// 0.0002 at -0.0137): the flat end mill, narrowed by the allowance, kept its tip where the
// allowance's levels put it.
TEST_F(RoughLevelHeights, ANegativeAllowanceCutsAtTheJobsLevels) {
  qdtest::writeBoxOnPlate("part.stl");
  constexpr double kTop = 12.0, kBottom = qdtest::kPlateTop + 0.5;
  qdtest::writeRoughJob("zero", kTop, kBottom, 20.0, "*AUFMASS 0\n");
  qdtest::writeRoughJob("negative", kTop, kBottom, 20.0, "*AUFMASS -0.2\n");
  ASSERT_EQ(qdtest::runRoughJob("zero"), 0);
  ASSERT_EQ(qdtest::runRoughJob("negative"), 0);
  const tpc::Path zero = qdtest::readRoughPof("zero");
  const tpc::Path negative = qdtest::readRoughPof("negative");
  const std::vector<double> levels = qdtest::cutLevels(zero);
  ASSERT_GE(levels.size(), 3u);
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(negative, levels, 0.001)));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(negative, {3003})));
  // into the part by the allowance's size at most
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(negative, part, {.allowance = 0, .tol = 0.21})));
}

// A job whose boundary lies where the part fills every level ran "done: 0 levels" with exit 0 and
// no word: it says that no level was cut and why.
TEST_F(RoughLevelHeights, ARunThatCutsNothingSaysWhy) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeFile("inside.bnd",
                    "**BND 1\nX22 Y17 Z0\nX38 Y17 Z0\nX38 Y23 Z0\nX22 Y23 Z0\nX22 Y17 Z0\n**END\n");
  // from below the box's top down to the plate: inside the box at every level
  qdtest::writeRoughJob("inside", 8.0, 4.0, 20.0, "*BOUNDARY inside.bnd\n*BOUND_MODE 0\n");
  ASSERT_EQ(qdtest::runRoughJob("inside"), 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "inside.pof", tpc::Tool::flat(5))));
  const std::vector<std::string> warnings = qdtest::messagesOf(path, 1198);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no level was cut: at each of the "), std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("the part fills the region"), std::string::npos) << warnings[0];
  EXPECT_TRUE(qdtest::cutLevels(path).empty());

  // A job that cuts gets no such warning.
  qdtest::writeRoughJob("plain", 12.0, 4.0, 20.0);
  ASSERT_EQ(qdtest::runRoughJob("plain"), 0);
  EXPECT_TRUE(qdtest::messagesOf(qdtest::readRoughPof("plain"), 1198).empty());
}

}  // namespace
