// Rapids of whole roughing runs against the stock still standing, and the boundary in mode "to",
// judged by the independent checker reading the POF:
// - at every stepover, from below the tool's diameter to twice it, no rapid ends in stock: on the
//   first level not below the stock's top plus the clearance distance, on later levels not below
//   what the levels above left (a stepover at or past the diameter leaves ridges between the
//   rings);
// - a boundary the tool is to stop at ("*BOUND_MODE" 2) is held within the tolerance, with and
//   without "*BND_NOREDUCE".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cycle_job.h"
#include "cycles/rpx5_record.h"
#include "rough_job.h"

using qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;

struct StepoverCase {
  const char* name;
  double stepover;
  const char* tool;  // the tool's lines of the job
  tpc::Tool cutter;
  int stacks = 12, slices = 24;  // the sphere's facets
};

void PrintTo(const StepoverCase& c, std::ostream* os) { *os << c.name; }

class RapidsIntoStock : public qdtest::CycleJobTest,
                        public ::testing::WithParamInterface<StepoverCase> {};

// The sphere of radius 15 on its plate (top at 0, 76 x 76) as the rough-sphere example roughs it:
// a flat end mill of diameter 10, the stock top 31 (above the sphere's top at 30), steps of 2.5,
// contour-parallel rings, the clearance distance 2; here down to 21, with the given stepover.
// Rapids used to come down to the clearance distance above the level: on the first level 0.5
// below the stock's top over uncut stock (stepover 7), and on later levels into the ridges that
// the rings of the levels above left standing (10.5 deep at 20).
TEST_P(RapidsIntoStock, NoRapidEndsInStockStillStanding) {
  ASSERT_TRUE(gen::writeStl("part.stl", gen::sphereOnPlate(GetParam().stacks, GetParam().slices),
                            gen::Encoding::kBinary));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("job.pcf",
                    "polySource := part.stl\ntempDirectory := tmpd\n"
                    "toolDiameter := 10\nallowance := 0.5\n"
                    "surface := 31\ndepth := 10\ninfeedDepth := 2.5\n"
                    "clearancePlane := 40\nclearanceDistance := 2\n"
                    "strategy := contourParallel\ninfeedLength := " +
                        std::to_string(GetParam().stepover) + "\n" + GetParam().tool);
  ASSERT_EQ(run(rpx5CycleRecord(), "job"), kRunOk);
  const std::string pof = this->pof();
  ASSERT_EQ(rpx5CycleRecord()->status, 0) << pof.substr(pof.size() > 3000 ? pof.size() - 3000 : 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof, GetParam().cutter, "job")));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkLinks3D(path, part, {.surface = 31}, {.allowance = 0.5, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, {21, 23.5, 26, 28.5})));
}

constexpr const char* kEndMill = "toolType := endMill\n";
constexpr const char* kBall = "toolType := ballMill\n";
constexpr const char* kTorus = "toolType := radiusMill\ncornerRadius := 2\n";

// A ball's and a torus' rapids stop where their lower surface clears the stock, not their tip.
// On a coarse sphere (8 bands of 16 sectors) the island's first ring at the level 21 closes only
// a little nearer than the stepover: it was dropped, and the level was pocketed inside the
// sphere (the run's own collision check stopped it; without it, the toolpath gouged 9.5 deep).
INSTANTIATE_TEST_SUITE_P(
    Stepovers, RapidsIntoStock,
    ::testing::Values(StepoverCase{"Six", 6, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"Seven", 7, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"Eight", 8, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"NineAndAHalf", 9.5, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"Ten", 10, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"Twenty", 20, kEndMill, tpc::Tool::flat(5)},
                      StepoverCase{"BallTen", 10, kBall, tpc::Tool::ball(5)},
                      StepoverCase{"TorusTwenty", 20, kTorus, tpc::Tool::torus(5, 2)},
                      StepoverCase{"CoarseSphereSix", 6, kEndMill, tpc::Tool::flat(5), 8, 16}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundCase {
  const char* name;
  const char* keys;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class BoundaryModeTo : public qdtest::TempDirTest,
                       public ::testing::WithParamInterface<BoundCase> {};

// A plate 80 x 60 (top at 0) roughed inside the boundary 10 <= x <= 60, 10 <= y <= 40 with the
// tool to stop at it, a flat end mill of radius 5 at the tolerance 0.01: every cutting move keeps
// the tool's edge within the tolerance of the boundary, and the outer ring reaches it within the
// tolerance. The region used to be offset by the radius less a hundredth of it, which put the
// edge 0.05 past the boundary; "*BND_NOREDUCE" 1 held it.
TEST_P(BoundaryModeTo, TheToolsEdgeStopsAtTheBoundaryWithinTheTolerance) {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -5}, {80, 60, 0});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
  qdtest::writeFile("inside.bnd",
                    "**BND 1\nX10 Y10 Z0\nX60 Y10 Z0\nX60 Y40 Z0\nX10 Y40 Z0\nX10 Y10 Z0\n**END\n");
  qdtest::writeRoughJob(
      "bound", 3, 0.5, 40,
      std::string("*BOUNDARY inside.bnd\n*BOUND_MODE 2\n*PRECISION 0.01\n") + GetParam().keys);
  const tpc::Path path = qdtest::checkedRoughRun("bound", 3);
  constexpr double kR = 5, kTol = 0.01;
  double past = -1e9;                      // the largest distance of the edge past the boundary
  double reach[4] = {1e9, 1e9, 1e9, 1e9};  // per side: the least gap between edge and boundary
  int cuts = 0;
  for (const tpc::Move& mv : path.moves) {
    if (mv.kind != tpc::MoveKind::Feed) continue;
    if (std::fabs(mv.from.x - mv.to.x) + std::fabs(mv.from.y - mv.to.y) < 1e-9) continue;
    ++cuts;
    for (const tpc::Vec3& p : {mv.from, mv.to}) {
      const double gaps[4] = {p.x - kR - 10, 60 - p.x - kR, p.y - kR - 10, 40 - p.y - kR};
      for (int k = 0; k < 4; ++k) {
        past = std::max(past, -gaps[k]);
        reach[k] = std::min(reach[k], gaps[k]);
      }
    }
  }
  ASSERT_GT(cuts, 10);
  EXPECT_LE(past, kTol);
  for (double gap : reach) EXPECT_LE(gap, kTol);
}

INSTANTIATE_TEST_SUITE_P(Reduction, BoundaryModeTo,
                         ::testing::Values(BoundCase{"Reduced", ""},
                                           BoundCase{"NotReduced", "*BND_NOREDUCE 1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
