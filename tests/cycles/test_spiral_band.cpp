// Roughing within an Archimedean spiral band with the axis-parallel strategy (a ".CFG" job's
// default): a band of 10,000 points at stepovers 3 and 1.8 once ended with a bare "1511: internal
// failure" (the meander's chains not joined). Bands of a few turns and widths of two to three tool
// diameters round a box, at both stepovers, each run either cuts - the path passes the checker,
// its level cut - or fails with a 1511 that names its cause and the boundary; never a bare code,
// never a 3003. (600 points: the meander, its indexes and its links run the same loops as for
// 10,000, at a cost the sanitizer build can afford.)
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

namespace {

using SpiralBandTest = qdtest::TempDirTest;

// A band of n points about (50, 50): its centre line r = r0 + pitch * t / 2 pi for t from 0 to
// turns whole turns, width wide; out along the outer edge, back along the inner one.
std::string spiralBand(int n, double turns, double width, double r0, double pitch) {
  std::ostringstream b;
  b.precision(10);
  b << "**BND 1\n";
  const int half = n / 2;
  std::vector<double> xs, ys;
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k < half; ++k) {
      const int i = side == 0 ? k : half - 1 - k;
      const double t = 2 * std::numbers::pi * turns * i / (half - 1);
      const double r = r0 + pitch * t / (2 * std::numbers::pi) + (side == 0 ? 0.5 : -0.5) * width;
      b << "X" << 50 + r * std::cos(t) << " Y" << 50 + r * std::sin(t) << " Z0\n";
    }
  }
  b << "**END\n";
  return b.str();
}

TEST_F(SpiralBandTest, EveryBandCutsOrNamesTheBoundary) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {35, 35, 0}, {65, 65, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  struct Band {
    double turns, width;
  };
  int cut = 0;
  // A flat end mill of diameter 6; between the turns a wall of 4.
  for (const Band band : {Band{2, 12}, Band{2.5, 18}}) {
    qdtest::writeFile("spiral.bnd",
                      spiralBand(600, band.turns, band.width, band.width / 2 + 2, band.width + 4));
    for (const double stepover : {3.0, 1.8}) {
      const std::string what = std::to_string(band.turns) + " turns, width " +
                               std::to_string(band.width) + ", stepover " +
                               std::to_string(stepover);
      SCOPED_TRACE(what);
      std::ostringstream job;
      job << "*APPROX part.stl\n*APT band.pof\n*FRTYP 2\n*FRRADIUS 3\n*AUFMASS 0.5\n*OBERFL 10\n"
          << "*TIEF 7\n*VERTZUSTEL 3\n*HORIZUSTEL " << stepover << "\n*SICHEBENE 20\n"
          << "*BOUNDARY spiral.bnd\n";
      qdtest::writeFile("band.CFG", job.str());
      std::remove("band.pof");
      const int status = qdtest::runRoughJob("band");
      tpc::Path path;
      ASSERT_TRUE(tpc::passes(tpc::readPof(path, "band.pof", tpc::Tool::flat(3))));
      EXPECT_TRUE(qdtest::messagesOf(path, 3003).empty());
      if (status == 0) {
        ++cut;
        EXPECT_TRUE(qdtest::messagesOf(path, 1511).empty());
        EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
        EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
        EXPECT_TRUE(
            tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));
        EXPECT_EQ(qdtest::cutLevels(path).size(), 1u);
        continue;
      }
      EXPECT_EQ(status, 1);
      const std::vector<std::string> failed = qdtest::messagesOf(path, 1511);
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].rfind("1511,clearing a level", 0), 0u) << failed[0];
      const std::string end = " in *BOUNDARY spiral.bnd";
      ASSERT_GT(failed[0].size(), end.size() + 30) << failed[0];
      EXPECT_EQ(failed[0].substr(failed[0].size() - end.size()), end) << failed[0];
    }
  }
  // Every band of this range cuts today; a refusal of all would hide a fault of the meander.
  EXPECT_GT(cut, 0);
}

}  // namespace
