// test_rough_tool_reference.cpp - the output's header says what the moves' points are: a ".CFG"
// job without "*TOOL_TIP" writes the centre of a ball or a torus, and its header says
// "toolReference(center)" with the centre's length; a ".pcf" job says it as well, whatever its
// reference; the independent checker takes the tool from the header and finds it where the moves
// put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

#include "rough_job.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

struct ReferenceCase {
  const char* name;
  const char* cutter;   // the ".CFG" lines of the cutter
  tpc::Tool tool;       // the cutter, its points at the tip
  double centre;        // how far the written point lies above the tip
  const char* pcfTool;  // the same cutter and reference as ".pcf" lines
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class RoughToolReference : public qdtest::TempDirTest,
                           public ::testing::WithParamInterface<ReferenceCase> {};

// Down to the plate's top less the allowance: the lowest level's tip touches the plate's shell.
constexpr double kBottom = qdtest::kPlateTop + 0.5;

// The POF "ref.pof" of the box on the plate, read with the tool its header places: the header says
// the case's reference, the checker finds no gouge and sound links, and the tool lies where the
// moves put it: the lowest feed's tip on the plate's shell, not a corner radius above it.
void expectWhereTheMovesAre(const ReferenceCase& c) {
  tpc::Tool tool;
  ASSERT_TRUE(tpc::passes(tpc::readPofReference("ref.pof", c.tool, tool)));
  EXPECT_NEAR(tool.refAboveTip, c.centre, 1e-6) << c.name;
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "ref.pof", tool)));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 12.0}, {.allowance = 0.5})));
  double lowest = std::numeric_limits<double>::infinity();
  for (const tpc::Move& m : path.moves) {
    if (m.kind == tpc::MoveKind::Feed) lowest = std::min({lowest, m.from.z, m.to.z});
  }
  EXPECT_NEAR(lowest, kBottom, 0.01) << c.name;
}

// A ball or torus job written without "*TOOL_TIP" (its default 2, the centre) had a header saying
// "toolReference(tip)" and "toolReferenceLength(0)" while every point was the centre: a reader of
// the header put the tool a corner radius too high.
TEST_P(RoughToolReference, HeaderSaysWhereTheMovesAre) {
  const ReferenceCase& c = GetParam();
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("ref", 12.0, kBottom, 20.0, c.cutter);
  ASSERT_EQ(qdtest::runRoughJob("ref"), 0);
  expectWhereTheMovesAre(c);
}

// A ".pcf" ball or torus job with "toolReference := centre" wrote centre points and no reference
// at all: a reader took them for the tip, a corner radius too high. The words are taken in any
// letter case, as the reading takes them.
TEST_P(RoughToolReference, ParameterSourceHeaderSaysWhereTheMovesAre) {
  const ReferenceCase& c = GetParam();
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("ref.pcf", std::string("polySource := part.stl\ntoolDiameter := 10\n") +
                                   c.pcfTool +
                                   "allowance := 0.5\nsurface := 12\ndepth := 8.2\n"
                                   "infeedDepth := 2.5\ninfeedLength := 6\nclearancePlane := 20\n"
                                   "strategy := contourParallel\npofFilename := ref.pof\n");
  std::string arg = "-Sref";
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  ASSERT_EQ(qdCSgetSignal(nullptr), 0);
  expectWhereTheMovesAre(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, RoughToolReference,
    ::testing::Values(
        ReferenceCase{"Ball", "*FRTYP 1\n", tpc::Tool::ball(5), 5.0,
                      "toolType := ballMill\ntoolReference := centre\n"},
        ReferenceCase{"Torus", "*FRTYP 3\n*FRBOGEN 2\n", tpc::Tool::torus(5, 2), 2.0,
                      "toolType := RadiusMill\ncornerRadius := 2\ntoolReference := CENTER\n"},
        ReferenceCase{"BallTip", "*FRTYP 1\n*TOOL_TIP 1\n", tpc::Tool::ball(5), 0.0,
                      "toolType := ballmill\ntoolReference := Tip\n"},
        ReferenceCase{"Flat", "", tpc::Tool::flat(5), 0.0, "toolReference := centre\n"}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
