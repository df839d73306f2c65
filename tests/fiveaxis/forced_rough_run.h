// forced_rough_run.h - whole forced five-axis roughing runs of the box-on-plate part in one tilt
// mode, for the tilt tests: the cases (cutter, avoidance, the run's end), the run with every
// check of the independent toolpath checker the tilted tool must pass, and the tool axes of the
// feed moves read from the POF text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cycles/rough_job.h"
#include "fiveaxis/tilt_driver.h"

namespace qdtest {

struct ForcedRunCase {
  const char* name;
  const char* cutter;  // configuration lines of the cutter (the job's default: a flat end mill)
  tpc::Tool tool;
  bool avoid;        // "*AVOID_COLL 1"
  int status;        // 0 done; 1 stopped at a cutter collision (message 6007)
  double leanSlack;  // radians beyond the tilt angle that a lean may reach
};
inline void PrintTo(const ForcedRunCase& c, std::ostream* os) { *os << c.name; }
inline std::string forcedRunName(const testing::TestParamInfo<ForcedRunCase>& info) {
  return info.param.name;
}

// Runs the forced five-axis job "<name>.CFG" on "part.stl" (the box on the plate, surface 10,
// allowance 0.5) with the case's cutter and avoidance and the tilt lines given: the run ends as
// the case says, without 1104 or 6014, with 6007 only when it stops, and the checker finds no
// gouge of the tilted tool and clear links.
inline void checkForcedRun(const std::string& name, const ForcedRunCase& c,
                           const std::string& tiltLines) {
  writeBoxOnPlate("part.stl");
  writeRoughJob(
      name, 10, 5, 30,
      std::string(c.cutter) + "*FORCE5X 1\n" + tiltLines + (c.avoid ? "*AVOID_COLL 1\n" : ""));
  EXPECT_EQ(runRoughJob(name), c.status);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", c.tool)));
  EXPECT_TRUE(messagesOf(path, kTiltMsgProblems).empty());
  EXPECT_TRUE(messagesOf(path, 1104).empty());
  EXPECT_EQ(messagesOf(path, 6007).size(), c.status == 1 ? 1u : 0u)
      << testing::PrintToString(messagesOf(path, 6007));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(
      path, c.status == 0 ? std::vector<long>{3003, 6007} : std::vector<long>{3003})));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));
}

// The tool axes of the feed moves of a POF file, read from its layer-31 lines: positions and axes
// are modal, a field's value is the part after its last '/'. The toolpath checker reads the
// positions but not the axes, so the tests read them themselves.
struct AxisMove {
  double x, y, z, u, v, w;
};
inline std::vector<AxisMove> feedAxes(const std::string& file) {
  std::ifstream in(file);
  std::vector<AxisMove> out;
  double f[6] = {0, 0, 0, 0, 0, 1};
  bool known[6] = {false, false, false, false, false, false};
  const std::string letters = "xyzuvw";
  const std::regex field("([xyzuvw])\\[([^\\]]*)\\]");
  for (std::string line; std::getline(in, line);) {
    const bool feed = line.rfind("31: oL", 0) == 0;
    if (!feed && line.rfind("31: oM", 0) != 0) continue;
    for (std::sregex_iterator m(line.begin(), line.end(), field), e; m != e; ++m) {
      const std::size_t k = letters.find((*m)[1].str()[0]);
      const std::string text = (*m)[2].str();
      f[k] = std::stod(text.substr(text.rfind('/') + 1));
      known[k] = true;
    }
    if (feed && known[0] && known[1] && known[2] && known[5])
      out.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
  }
  return out;
}

}  // namespace qdtest
