// A whole forced five-axis roughing run with the automatic tilt strategy on a generated part: the
// run ends well, the grid is built once, every tool axis the POF carries is a unit axis tilted by
// the job's tilt angle, and the tool tips pass the independent toolpath checker.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/rough_job.h"
#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/tilt_driver.h"

namespace {

// The tool axes of the layer-31 move lines of a POF file, one per move line, read with a reader
// of the test's own (the checker reads tool tips only). u, v and w are modal: a line repeats none
// that did not change.
std::vector<std::array<double, 3>> pofAxes(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::array<double, 3>> axes;
  std::array<double, 3> a{0, 0, 1};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("31: o", 0) != 0) continue;
    const char* names[3] = {"u[/", "v[/", "w[/"};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t at = line.find(names[k]);
      if (at != std::string::npos) a[k] = std::strtod(line.c_str() + at + 3, nullptr);
    }
    axes.push_back(a);
  }
  return axes;
}

// A ball end mill of radius 5 tilted 20 degrees by the automatic strategy with a C range of 30,
// every run forced through the tilt. The checker models every tool as vertical at its tip and
// ignores the axes: it judges the tips (sanity, gouge of a vertical ball at each tip, links), and
// the axes are checked here from the POF's own fields.
TEST(AutoTiltRun, ForcedFiveAxisRoughing) {
  qdtest::ScopedTempDir dir;
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob(
      "auto", 10, 5, 30,
      "*FRTYP 1\n*FORCE5X 1\n*TILT_STRATEGY 12\n*TILT_ANGLE 20\n*AUTO_CRANGE 30\n");
  ASSERT_EQ(qdtest::runRoughJob("auto"), 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "auto.pof", tpc::Tool::ball(5))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_FALSE(path.moves.empty());
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));
  EXPECT_EQ(qdtest::messagesOf(path, kTiltMsgAutoActive).size(), 1u) << "one grid per run";
  EXPECT_TRUE(qdtest::messagesOf(path, kTiltMsgProblems).empty());
  for (const std::string& m : qdtest::messagesOf(path, 1104))
    EXPECT_EQ(m, "1104,rough5xHolderFree");
  EXPECT_NEAR(tiltAutoCRangeNeg(), 30.0 * std::numbers::pi / 180.0, 1e-12);
  const auto axes = pofAxes("auto.pof");
  int tilted = 0;
  for (const auto& a : axes) {
    EXPECT_NEAR(std::hypot(a[0], a[1], a[2]), 1.0, 1e-6);
    const double t = std::acos(std::fmin(1.0, a[2])) * 180.0 / std::numbers::pi;
    if (t > 1e-3) {
      ++tilted;
      EXPECT_NEAR(t, 20.0, 1e-4);
    }
  }
  EXPECT_GT(tilted, 100);
  // A second job in the same process measures its own part: the grid is built again.
  qdtest::writeRoughJob("again", 10, 5, 30,
                        "*FRTYP 1\n*FORCE5X 1\n*TILT_STRATEGY 12\n*TILT_ANGLE 20\n");
  ASSERT_EQ(qdtest::runRoughJob("again"), 0);
  tpc::Path second;
  ASSERT_TRUE(tpc::passes(tpc::readPof(second, "again.pof", tpc::Tool::ball(5))));
  EXPECT_EQ(qdtest::messagesOf(second, kTiltMsgAutoActive).size(), 1u);
}

}  // namespace
