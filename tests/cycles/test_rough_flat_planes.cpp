// Step mode 3 through the whole run: the roughing main machines the flat areas that the
// controller outlined in a second pass, one level per area, at the face's height plus the
// allowance. A box standing on a plate gives two flat faces whose heights lie between the
// step-down levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pocket_block.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

namespace gen = qdtest::gen;
using qdtest::kBoxTop;
using qdtest::kPlateTop;
using CycleJobTest = qdtest::TempDirTest;

// Step mode 3 cuts the step-down levels of the plain job (surface 12, bottom 0) and, in its second
// pass, the plate top and the box top at their heights plus the allowance; both finders give
// these levels.
TEST_F(CycleJobTest, OptimizedStepsCutEveryFlatFaceAtItsHeight) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("plain", 12, 0, 30);
  std::vector<double> expected = qdtest::cutLevels(qdtest::checkedRoughRun("plain", 12));
  for (double face : {kPlateTop, kBoxTop}) {
    for (double z : expected) ASSERT_GT(std::fabs(z - (face + 0.5)), 0.1) << "a level on a face";
    expected.push_back(face + 0.5);
  }
  for (const int exact : {1, 0}) {
    SCOPED_TRACE(exact != 0 ? "exact finder" : "drop-net finder");
    const std::string name = exact != 0 ? "exact" : "dropnet";
    qdtest::writeRoughJob(name, 12, 0, 30,
                          "*STEP_MODE 3\n*PLANES_EXACT " + std::to_string(exact) + "\n");
    const tpc::Path path = qdtest::checkedRoughRun(name, 12);
    EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, expected, 0.01)));
  }
}

// A plate 76 x 76 with its top at kPlateTop and on it a frustum of a regular 96-gon, radius 15.94
// at the plate, 15.9 at its top 8 higher: a round wall standing at 89.7 degrees, like the foot of
// a sphere cut near its equator.
constexpr double kFrustumTop = kPlateTop + 8;
void writeFrustumOnPlate(const std::string& file) {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {76, 76, kPlateTop});
  const std::vector<gen::Vec> foot = gen::detail::ngon(96, 15.94, 38, 38, 0.37);
  const std::vector<gen::Vec> head = gen::detail::ngon(96, 15.9, 38, 38, 0.37);
  const gen::Vec axisFoot{38, 38, kPlateTop}, axisHead{38, 38, kFrustumTop};
  for (std::size_t j = 0; j < foot.size(); ++j) {
    const std::size_t k = (j + 1) % foot.size();
    const gen::Vec a0{foot[j].x, foot[j].y, kPlateTop}, b0{foot[k].x, foot[k].y, kPlateTop};
    const gen::Vec a1{head[j].x, head[j].y, kFrustumTop}, b1{head[k].x, head[k].y, kFrustumTop};
    gen::detail::quad(m, a0, b0, b1, a1);
    gen::detail::tri(m, axisHead, a1, b1);
    gen::detail::tri(m, axisFoot, b0, a0);
  }
  ASSERT_TRUE(gen::writeStl(file, m, gen::Encoding::kBinary));
}

// The second pass around a round obstacle whose wall stands nearly upright, with both finders:
// the plate top and the frustum's top are cut at their heights plus the allowance, and no move
// comes nearer the part than the allowance, within the emitter's thinning tolerance (a path point
// within 0.0025 of the chord between its neighbours is dropped).
TEST_F(CycleJobTest, OptimizedStepsCutTheFlatsAroundASteepRoundWall) {
  writeFrustumOnPlate("part.stl");
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  qdtest::writeRoughJob("plain", 12, 0, 30);
  ASSERT_EQ(qdtest::runRoughJob("plain"), 0);
  std::vector<double> expected = qdtest::cutLevels(qdtest::readRoughPof("plain"));
  for (double face : {kPlateTop, kFrustumTop}) {
    for (double z : expected) ASSERT_GT(std::fabs(z - (face + 0.5)), 0.1) << "a level on a face";
    expected.push_back(face + 0.5);
  }
  for (const int exact : {1, 0}) {
    SCOPED_TRACE(exact != 0 ? "exact finder" : "drop-net finder");
    const std::string name = exact != 0 ? "exact" : "dropnet";
    qdtest::writeRoughJob(name, 12, 0, 30,
                          "*STEP_MODE 3\n*PLANES_EXACT " + std::to_string(exact) + "\n");
    ASSERT_EQ(qdtest::runRoughJob(name), 0);
    const tpc::Path path = qdtest::readRoughPof(name);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
    EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, expected, 0.01)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
  }
}

// Step mode 3 on a block with a pocket round an island, with the default strategy (whose tool
// system is turned by 90 degrees): the second pass loaded its model through a filter that
// compared the file's corners, untransformed, with the outlines in the tool system, so half the
// block was missing and the island-top level cut stripes through the block's top; the block's
// bottom, which faces down, was outlined as a flat area too. Both finders now cut the step-down
// levels and the island top and the pocket floor at their heights plus the allowance, nothing at
// the bottom, and every move keeps the allowance.
TEST_F(CycleJobTest, OptimizedStepsOnAPocketedBlockKeepTheAllowance) {
  qdtest::writePocketBlock("part.stl");
  std::vector<double> expected{qdtest::kIslandTop + 0.5, qdtest::kPocketFloor + 0.5};
  for (double z = 0; z < qdtest::kBlockTop - 1; z += 3) expected.push_back(z);
  for (const int exact : {1, 0}) {
    SCOPED_TRACE(exact != 0 ? "exact finder" : "drop-net finder");
    const std::string name = exact != 0 ? "exact" : "dropnet";
    qdtest::writeRoughJob(name, qdtest::kBlockTop, 0, 40,
                          "*VERTZUSTEL 3\n*BEARBEITRICHT 1\n*STEP_MODE 3\n*PLANES_EXACT " +
                              std::to_string(exact) + "\n");
    const tpc::Path path = qdtest::checkedRoughRun(name, qdtest::kBlockTop);
    EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, expected, 0.01)));
  }
}

// Flat planes only: "*PLANES_ONLY" with step mode 3 failed on every part with "no free memory"
// (its one step over the whole height was taken from the stock of an earlier run, 0 on the
// first), and in a parameter source "autoStepDown := planesOnly", and "planesOnly := true" with
// "auto", gave the toolpath without them. Each now roughs the two flat faces alone, at their
// heights plus the allowance, within the allowance; the three parameter-source spellings give
// the same moves.
TEST_F(CycleJobTest, PlanesOnlyRoughsTheFlatFacesAlone) {
  qdtest::writeBoxOnPlate("part.stl");
  const std::vector<double> faces{kPlateTop + 0.5, kBoxTop + 0.5};
  qdtest::writeRoughJob("cfg", 12, 0, 30, "*STEP_MODE 3\n*PLANES_ONLY 1\n");
  const tpc::Path cfg = qdtest::checkedRoughRun("cfg", 12);
  ASSERT_EQ(qdtest::cutLevels(cfg).size(), faces.size());
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(cfg, faces, 0.01)));

  std::string first;
  for (const char* keys :
       {"autoStepDown := optimized\nplanesOnly := true\n", "autoStepDown := planesOnly\n",
        "autoStepDown := auto\nplanesOnly := true\n"}) {
    SCOPED_TRACE(keys);
    qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
    qdtest::writeFile("pcf.pcf", std::string("polySource := part.stl\ntoolDiameter := 10\n"
                                             "allowance := 0.5\nsurface := 12\ndepth := 12\n"
                                             "infeedDepth := 2.5\ninfeedLength := 6\n"
                                             "clearancePlane := 30\nstrategy := contourParallel\n"
                                             "pofFilename := pcf.pof\n") +
                                     keys);
    std::remove("pcf.pof");
    std::string arg = "-Spcf";
    char* argv[] = {arg.data()};
    qdCSexecCycle(nullptr, 1, argv, nullptr);
    ASSERT_EQ(qdCSgetSignal(nullptr), 0);
    const tpc::Path path = qdtest::readRoughPof("pcf");
    EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, faces, 0.01)));
    ASSERT_EQ(qdtest::cutLevels(path).size(), faces.size());
    std::istringstream in(qdtest::readFile("pcf.pof"));
    std::string moves;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("31:", 0) == 0) moves += line + "\n";
    }
    if (first.empty()) {
      first = moves;
    } else {
      EXPECT_EQ(moves, first);
    }
  }
}

}  // namespace
