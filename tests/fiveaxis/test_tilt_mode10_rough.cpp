// Whole forced five-axis roughing runs in radial tilt mode on a generated part: the tool leans by
// the job's tilt angle away from the vertical axis of the tool system, except where its cutter
// would cut into the part; there the tilt is lowered, or without "*AVOID_COLL" the run stops.
// The independent toolpath checker judges every move with the tilted cutter; the axes are read
// from the POF text itself.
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

// The axes of the move records on layer 31 with their tip positions: the records write only the
// coordinates that change (x, y, z of the tip and u, v, w of the axis), the tool system is the
// input's (no frame given).
struct AxisAt {
  double x, y, z, u, v, w;
};
std::vector<AxisAt> moveAxes(const std::string& file) {
  std::ifstream in(file);
  const std::regex move(R"(^31: o[LM]\[\d+\]\((.*)\)\s*$)");
  const std::regex coord(R"(([xyzuvw])\[/([-+0-9.eE]+)\])");
  std::map<char, double> at{{'x', 0}, {'y', 0}, {'z', 0}, {'u', 0}, {'v', 0}, {'w', 1}};
  std::vector<AxisAt> out;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, move)) continue;
    const std::string body = m[1];
    for (std::sregex_iterator it(body.begin(), body.end(), coord), end; it != end; ++it) {
      at[(*it)[1].str()[0]] = std::stod((*it)[2].str());
    }
    out.push_back({at['x'], at['y'], at['z'], at['u'], at['v'], at['w']});
  }
  return out;
}

struct RadialCase {
  const char* name;
  const char* cutter;  // configuration lines of the cutter
  tpc::Tool tool;
  bool avoid;
  int status;  // 0 done; 1 stopped at a cutter collision (message 6007)
};

void PrintTo(const RadialCase& c, std::ostream* os) { *os << c.name; }

class RoughRadialTilt : public testing::TestWithParam<RadialCase> {};

// The tilted flat and torus cutters lean toward the box beside the run (the checker found them
// 0.8 deep in its wall before they were tested): with "*AVOID_COLL" their tilt is lowered there
// and the run passes the tilted-cutter check; without it the run stops at the first such point.
// A ball leaning about its tip stays clear at the full tilt.
TEST_P(RoughRadialTilt, TiltedCutterStaysOffThePart) {
  const RadialCase& c = GetParam();
  qdtest::ScopedTempDir dir;
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("radial", 10, 5, 30,
                        std::string(c.cutter) + "*FORCE5X 1\n*TILT_STRATEGY 10\n*TILT_ANGLE 10\n" +
                            "*TILT_MAX 30\n" + (c.avoid ? "*AVOID_COLL 1\n" : ""));
  EXPECT_EQ(qdtest::runRoughJob("radial"), c.status);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "radial.pof", c.tool)));
  EXPECT_TRUE(qdtest::messagesOf(path, kTiltMsgProblems).empty());
  EXPECT_TRUE(qdtest::messagesOf(path, 1104).empty());
  EXPECT_EQ(qdtest::messagesOf(path, 6007).size(), c.status == 1 ? 1u : 0u);
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(
      path, c.status == 0 ? std::vector<long>{3003, 6007} : std::vector<long>{3003})));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  const tpc::Result gouge = tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01});
  EXPECT_TRUE(tpc::passes(gouge)) << gouge.message;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));

  if (c.status != 0) return;
  // Every axis leans along the tip's direction from the origin in plan (a point added between two
  // where the cutter cut in between leans along their turned axis, a little off), by the tilt
  // angle or, where the full tilt cut into the part, by less.
  const double tilt = 10.0 * std::numbers::pi / 180.0;
  int full = 0, lowered = 0;
  for (const AxisAt& a : moveAxes("radial.pof")) {
    if (a.u == 0 && a.v == 0) continue;  // the upright axis before the first tilt
    const double lean = std::asin(std::hypot(a.u, a.v));
    EXPECT_LE(lean, tilt + 1e-6) << a.x << " " << a.y;
    const double dc =
        std::remainder(std::atan2(a.v, a.u) - std::atan2(a.y, a.x), 2 * std::numbers::pi);
    EXPECT_NEAR(dc, 0.0, 2e-3) << a.x << " " << a.y;
    ++(lean > tilt - 1e-6 ? full : lowered);
  }
  EXPECT_GT(full, 500);
  EXPECT_EQ(lowered > 0, c.tool.corner < c.tool.radius) << lowered;
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, RoughRadialTilt,
    testing::Values(RadialCase{"flatAvoid", "", tpc::Tool::flat(5), true, 0},
                    RadialCase{"flatStops", "", tpc::Tool::flat(5), false, 1},
                    RadialCase{"torusAvoid", "*FRTYP 3\n*FRBOGEN 2\n", tpc::Tool::torus(5, 2), true,
                               0},
                    RadialCase{"ball", "*FRTYP 1\n", tpc::Tool::ball(5), false, 0}),
    [](const testing::TestParamInfo<RadialCase>& info) { return std::string(info.param.name); });

}  // namespace
