// A whole forced five-axis roughing run in radial tilt mode on a generated part: the run ends
// well, its moves pass the independent toolpath checker (which reads tip positions: it takes the
// tool as upright, so it cannot judge a gouge of the tilted tool), and every tool axis the POF
// writes leans by the job's tilt angle away from the vertical axis of the tool system, read from
// the POF text itself.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <string>

#include "cycles/rough_job.h"
#include "fiveaxis/tilt_driver.h"

namespace {

TEST(RoughRadialTilt, ForcedFiveAxisRunPassesTheChecker) {
  qdtest::ScopedTempDir dir;
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("radial", 10, 5, 30,
                        "*FORCE5X 1\n*TILT_STRATEGY 10\n*TILT_ANGLE 10\n*TILT_MAX 30\n");
  EXPECT_EQ(qdtest::runRoughJob("radial"), 0);
  tpc::Path path = qdtest::readRoughPof("radial");
  EXPECT_FALSE(path.moves.empty());
  EXPECT_TRUE(qdtest::messagesOf(path, kTiltMsgProblems).empty());
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  // The tips are clear of the part. Judged with the tilted flat cutter, its flank cuts into the
  // box beside the run (about 0.8 here): the roughing does not test the tilted cutter against
  // the part yet, and the run says so once.
  EXPECT_TRUE(tpc::passes(
      tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01, .uprightTool = true})));
  EXPECT_FALSE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_EQ(qdtest::messagesOf(path, 1104), (std::vector<std::string>{"1104,tiltedCutterCheck"}));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));

  // The move records on layer 31 write only the coordinates that change: x, y, z of the tip and
  // u, v, w of the axis. The tool system is the input's here (no frame given).
  std::ifstream in("radial.pof");
  const std::regex move(R"(^31: o[LM]\[\d+\]\((.*)\)\s*$)");
  const std::regex coord(R"(([xyzuvw])\[/([-+0-9.eE]+)\])");
  std::map<char, double> at{{'x', 0}, {'y', 0}, {'z', 0}, {'u', 0}, {'v', 0}, {'w', 1}};
  const double tilt = 10.0 * std::numbers::pi / 180.0;
  int tilted = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, move)) continue;
    const std::string body = m[1];
    for (std::sregex_iterator it(body.begin(), body.end(), coord), end; it != end; ++it) {
      at[(*it)[1].str()[0]] = std::stod((*it)[2].str());
    }
    if (at['u'] == 0 && at['v'] == 0) continue;  // the upright axis before the first tilt
    ++tilted;
    EXPECT_NEAR(std::hypot(at['u'], at['v']), std::sin(tilt), 1e-6) << line;
    const double dc = std::remainder(std::atan2(at['v'], at['u']) - std::atan2(at['y'], at['x']),
                                     2 * std::numbers::pi);
    EXPECT_NEAR(dc, 0.0, 1e-4) << line;
  }
  EXPECT_GT(tilted, 100);
}

}  // namespace
