// Contour-parallel roughing of a pocket with a square island, a round island and thin ribs, at
// stepovers from 0.5 D up to the whole tool: every level's links keep the allowance past the
// islands' corners. At 1.0 D (run as 0.99 D) a link left the square island's ring at one of its
// vertices and cut past the island's corner to the rib's ring, 0.02 into the allowance of 0.08
// (the tool-centre contour met once more only, so the link was taken as clear).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {
namespace gen = qdtest::gen;

// A block 60 x 40 from z 0 to 12 with a pocket 48 x 28 down to z 4 (walls 6 thick), and standing
// on the pocket's floor up to the top: a square island of side 8 about (16.3, 18.4) turned by 9
// degrees, a round island of radius 4 (48 sides) about (40, 20), and two ribs 0.6 thick, one from
// the near wall below the square island's right-hand corner and one from the far wall.
constexpr double kTop = 12, kFloor = 4;
gen::Mesh islandPocket() {
  using gen::detail::box;
  using gen::detail::ngon;
  using gen::detail::prism;
  gen::Mesh m;
  m.name = "island_pocket";
  box(m, {0, 0, 0}, {60, 40, kFloor});
  box(m, {0, 0, kFloor}, {6, 40, kTop});
  box(m, {54, 0, kFloor}, {60, 40, kTop});
  box(m, {6, 0, kFloor}, {54, 6, kTop});
  box(m, {6, 34, kFloor}, {54, 40, kTop});
  // ngon's circumradius of a square of side 8, its first corner at 0.1 of a quarter turn.
  prism(m, ngon(4, 4 * std::sqrt(2.0), 16.3, 18.4, 0.1), {16.3, 18.4, 0}, kFloor, kTop);
  prism(m, ngon(48, 4, 40, 20, 0), {40, 20, 0}, kFloor, kTop);
  box(m, {28, 6, kFloor}, {28.6, 14, kTop});
  box(m, {47, 26, kFloor}, {47.6, 34, kTop});
  return m;
}

constexpr double kAllowance = 0.08;
constexpr double kToolRadius = 2;

class IslandCornerTest : public qdtest::TempDirTest,
                         public ::testing::WithParamInterface<double> {};

// One level (z 11) of the pocket, D 4 end mill, allowance 0.08, the stepover as a factor of the
// tool: no move of the cutter grown by the allowance reaches into the part farther than the
// machining tolerance (0.01, the job's default).
TEST_P(IslandCornerTest, LinksKeepTheAllowancePastTheCorners) {
  const double factor = GetParam();
  ASSERT_TRUE(gen::writeStl("part.stl", islandPocket(), gen::Encoding::kBinary));
  std::ostringstream job;
  job << "polySource := part.stl\ntoolType := endMill\ntoolDiameter := " << 2 * kToolRadius
      << "\nallowance := " << kAllowance << "\nsurface := " << kTop
      << "\ndepth := 1\ninfeedDepth := 1\ninfeedFactor := " << factor
      << "\nclearancePlane := 20\nstrategy := contourParallel\npofFilename := job.pof\n";
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("job.pcf", job.str());
  std::string arg = "-Sjob";
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  ASSERT_EQ(qdCSgetSignal(nullptr), 0);

  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "job.pof", tpc::Tool::flat(kToolRadius))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = 0.01})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkLinks3D(path, part, {.surface = kTop}, {.allowance = kAllowance})));
}

INSTANTIATE_TEST_SUITE_P(Stepovers, IslandCornerTest, ::testing::Values(0.5, 0.9, 1.0),
                         [](const ::testing::TestParamInfo<double>& p) {
                           // the stepover in hundredths of the tool: Hundredths50 ... Hundredths100
                           return "Hundredths" +
                                  std::to_string(static_cast<int>(p.param * 100 + 0.5));
                         });

}  // namespace
