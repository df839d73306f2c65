// The default strategy's flank beside a thin wall: where the level's wall trace extends a cut-off
// corner to where its neighbouring lines meet, the extended corner may come no nearer the part
// than the allowance less the machining tolerance. The cut-out of a real part where a pass end in
// a narrow gap beside a thin wall went 0.0125 into the allowance (the corner between the wall and
// a slanting face below the level was extended past the wall), judged by the independent
// checker's 3-D penetration.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "qdmill/qdmill.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

class RoughFlank : public qdtest::TempDirTest {};

// The job of the fragment's README row: flat end mill D 3.237, stepover 1.2948, step-down
// 0.80925, allowance 0.06474, surface and depth 33.8, no strategy line (standardX).
constexpr double kRadius = 3.237 / 2, kAllowance = 0.06474;

// Runs "<name>.pcf" as the host does; returns the status word.
int runPcf(const std::string& name) {
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  std::string arg = "-S" + name;
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  return qdCSgetSignal(nullptr);
}

TEST_F(RoughFlank, RobotWallFragmentKeepsTheFlankWithinTheTolerance) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  const std::string stl = qdtest::dataPath("fragments/robot-wall.stl");
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl(stl, part)));
  // 0.01 went 0.0125 into the allowance, 0.001 went 0.0158: the corner's probe was a fixed 0.99
  // of the tool whatever the tolerance.
  for (const char* tolerance : {"0.01", "0.001"}) {
    SCOPED_TRACE(tolerance);
    const std::string name = std::string("rw") + (tolerance[3] == '1' ? "a" : "b");
    std::ostringstream job;
    job << "polySource := " << stl << "\npofFilename := " << name << ".pof\n"
        << "toolName := \"EM\"\ntoolType := endMill\ntoolDiameter := 3.237\n"
        << "allowance := 0.06474\nsurface := 33.8\ndepth := 33.8\ninfeedDepth := 0.80925\n"
        << "infeedLength := 1.2948\nmachiningTolerance := " << tolerance << "\n";
    qdtest::writeFile(name + ".pcf", job.str());
    ASSERT_EQ(runPcf(name), 0);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(kRadius))));
    ASSERT_GT(path.moves.size(), 1000u);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    const double tol = std::stod(tolerance);
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = tol})));
  }
}

}  // namespace
