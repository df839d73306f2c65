// test_rough_levels_told.cpp - what a roughing run says of its levels and its collisions. Exit 0
// is every planned level: the levels left out for a reason (the part fills the region there, or
// the part ended above them) are told once per run in one note naming them by the tool tip's
// height, a run that leaves none out says nothing, and a level lost for another reason (its slice
// found no part where the part stands) fails the run naming it; one lost without a judgement
// fails it at the run's end. A collision message that a negative allowance may cause (2003,
// 3506) names the allowance's key and value, once per fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cycles/rough_control.h"
#include "cycles/rough_grid.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "geometry/cycle_state.h"
#include "geometry/lists.h"
#include "geometry/msg_capture.h"
#include "geometry/pko_list.h"
#include "geometry/slice_records.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "zlevel/level_slice.h"

namespace {

namespace gen = qdtest::gen;

// The tool tip heights a note names: the numbers of "level(s) a, b (the tool tip's height) left
// out: <reason>" for the reason given.
std::vector<double> namedLevels(const std::string& note, const std::string& reason) {
  std::vector<double> out;
  const std::size_t end = note.find(" (the tool tip's height) left out: " + reason);
  if (end == std::string::npos) return out;
  std::size_t at = note.rfind("level", end);
  at = note.find(' ', at) + 1;
  while (at < end) {
    char* next = nullptr;
    out.push_back(std::strtod(note.c_str() + at, &next));
    at = static_cast<std::size_t>(next - note.c_str());
    if (note.compare(at, 2, ", ") == 0)
      at += 2;
    else
      break;
  }
  return out;
}

// Whether a level at z (within 0.01: the POF's points lie a little above the level) is listed.
bool near(const std::vector<double>& levels, double z) {
  return std::any_of(levels.begin(), levels.end(),
                     [z](double l) { return std::fabs(l - z) < 0.01; });
}

using RoughLevelsTold = qdtest::TempDirTest;

// One note per run for the levels left out, and none where every level is cut. The part is the
// box on the plate (plate top 3.3, box top 9.2; the job's allowance 0.5, steps of 2.5 below the
// surface 12), machined beside the box over the plate only (a boundary x 0 ... 12): the levels
// 9.5, 7 and 4.5 are cut, and with the bottom at 0 the levels 2 and 0 find the region filled by
// the plate; with the bottom at 4 no level is left out (9.5, 7, 4.5 and the bottom's own 4).
TEST_F(RoughLevelsTold, LevelsLeftOutForAReasonAreNotedOnce) {
  struct Row {
    const char* name;
    double bottom;
    std::vector<double> planned;  // the levels by the tool tip's height
    bool noted;
  };
  const Row rows[] = {{"filled", 0, {9.5, 7, 4.5, 2, 0}, true},
                      {"none_left_out", 4, {9.5, 7, 4.5, 4}, false}};
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeFile("beside.bnd", "**BND 1\nX0 Y0 Z0\nX12 Y0 Z0\nX12 Y40 Z0\nX0 Y40 Z0\n**END\n");
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qdtest::writeRoughJob(row.name, 12, row.bottom, 20, "*BOUNDARY beside.bnd\n");
    ASSERT_EQ(qdtest::runRoughJob(row.name), 0);
    const tpc::Path path = qdtest::readRoughPof(row.name);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    const std::vector<double> cut = qdtest::cutLevels(path);
    const std::vector<std::string> notes = qdtest::messagesOf(path, kRoughMsgLevelsLeftOut);
    if (!row.noted) {
      EXPECT_TRUE(notes.empty()) << notes[0];
      for (const double z : row.planned) EXPECT_TRUE(near(cut, z)) << "level " << z << " not cut";
      EXPECT_EQ(cut.size(), row.planned.size());
      continue;
    }
    ASSERT_EQ(notes.size(), 1u);
    const std::vector<double> named = namedLevels(
        notes[0], "nothing to cut, the part fills the region where the tool would stand");
    // every planned level is cut or named, those below the plate's top + the allowance named
    for (const double z : row.planned) {
      EXPECT_NE(near(cut, z), near(named, z)) << "level " << z << ": " << notes[0];
      EXPECT_EQ(near(named, z), z < qdtest::kPlateTop + 0.5) << "level " << z << ": " << notes[0];
    }
    EXPECT_EQ(cut.size() + named.size(), row.planned.size()) << notes[0];
  }
}

// The level slice with faults planted: at call missingCall it finds no part; at call pieceCall it
// reports a piece of its own, a square x 2 ... 10, y 13 ... 27 at the level's height (part where
// the grid sees the level free, as a slice and a grid that disagree would). The real slice
// elsewhere.
int sliceCalls = 0;
int missingCall = 0;
int pieceCall = 0;
int slicePlanted(CollCtx* ctx, WalkTool* tool, WalkParams* params, SliceContext* slice) {
  ++sliceCalls;
  if (sliceCalls == missingCall) return 0;
  if (sliceCalls != pieceCall) return arczLevelPaths(ctx, tool, params, slice);
  const double u = unitFactor, z = params->z;  // the slice works in scaled lengths
  const Point3D corners[] = {
      {2 * u, 13 * u, z}, {10 * u, 13 * u, z}, {10 * u, 27 * u, z}, {2 * u, 27 * u, z}};
  lstIntAppend(slice->pathStarts, slice->traced->count);
  for (int k = 0; k < 4; ++k) {
    pkoListAdd(slice->traced, Seg3D{corners[k], corners[(k + 1) % 4]}, Point3D{}, -2, -1);
  }
  return 1;
}

class RoughLevelLost : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    qdtest::TempDirTest::SetUp();
    roughSetSliceFn(slicePlanted);
  }
};

// A level lost without a reason fails the run with one 3003 naming it by the tool tip's height
// and the cause; the level would have been left without a move and without a word. The box on the
// plate without a boundary (levels 9.5, 7, 4.5, ...), the third slice finding no part: at 4.5 the
// box stands in the region beside free cells. Beside the box over the plate (a boundary x 0 ...
// 12) with a block 4 x 10 up to 6 there, the first slice reporting a piece (at 9.5, where the
// region is free) and the second none (at 7): the region's levels end there and those below would
// be left out as below the part, 4.5 among them, where the block stands beside free cells.
TEST_F(RoughLevelLost, ALevelLostWithoutAReasonFailsNamingIt) {
  qdtest::writeFile("beside.bnd", "**BND 1\nX0 Y0 Z0\nX12 Y0 Z0\nX12 Y40 Z0\nX0 Y40 Z0\n**END\n");
  const struct {
    const char* name;
    bool block;
    const char* boundary;
    int missingCall, pieceCall;
    const char* cause;
  } rows[] = {
      {"slice_empty_beside_the_part", false, "", 3, 0,
       ": its slice found no part where the part stands beside free cells; it was not cut"},
      {"levels_below_an_empty_slice", true, "*BOUNDARY beside.bnd\n", 2, 1,
       " and the levels below it: the level above found no part where the part stands; it was "
       "not cut"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    gen::Mesh m;
    gen::detail::box(m, {0, 0, 0}, {60, 40, qdtest::kPlateTop});
    gen::detail::box(m, {20, 15, qdtest::kPlateTop}, {40, 25, qdtest::kBoxTop});
    if (row.block) gen::detail::box(m, {4, 15, qdtest::kPlateTop}, {8, 25, 6});
    ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
    sliceCalls = 0;
    missingCall = row.missingCall;
    pieceCall = row.pieceCall;
    qdtest::writeRoughJob(row.name, 12, 0, 20, row.boundary);
    EXPECT_NE(qdtest::runRoughJob(row.name), 0);
    const tpc::Path path = qdtest::readRoughPof(row.name);
    const std::vector<std::string> failed = qdtest::messagesOf(path, 3003);
    ASSERT_EQ(failed.size(), 1u);
    const std::size_t at = failed[0].find("level ");
    ASSERT_NE(at, std::string::npos) << failed[0];
    EXPECT_NEAR(std::strtod(failed[0].c_str() + at + 6, nullptr), 4.5, 0.01) << failed[0];
    EXPECT_NE(failed[0].find(std::string(" (the tool tip's height)") + row.cause),
              std::string::npos)
        << failed[0];
    EXPECT_TRUE(qdtest::messagesOf(path, kRoughMsgLevelsLeftOut).empty());
  }
}

using RoughLevelsCounted = qdtest::TempDirTest;

// A level lost past the judgements of each level (a loop that passes over it, neither cutting it
// nor leaving it out for a reason) would end a run of exit 0 one level short, without a word. The
// run's end counts the planned levels against those cut or told: the run fails with one 3003 that
// says how many went so, and the moves written before are sound.
TEST_F(RoughLevelsCounted, ALevelLostPastThePerLevelJudgementsFailsTheRun) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("passed", 12, 0, 20);  // levels 9.5, 7, 4.5, ...
  roughPassOverLevelForTest(2);
  EXPECT_NE(qdtest::runRoughJob("passed"), 0);
  const tpc::Path path = qdtest::readRoughPof("passed");
  const std::vector<std::string> failed = qdtest::messagesOf(path, 3003);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find("1 of the "), std::string::npos) << failed[0];
  EXPECT_NE(failed[0].find(" planned levels were neither cut nor left out for a reason"),
            std::string::npos)
      << failed[0];
  const std::vector<double> cut = qdtest::cutLevels(path);
  EXPECT_TRUE(near(cut, 9.5) && near(cut, 4.5)) << "the levels beside the lost one are cut";
  EXPECT_FALSE(near(cut, 7)) << "the level passed over is lost";
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
}

// The collision messages of the roughing, sent as they are: the number alone with an allowance of
// 0 or more; with a negative one the allowance's key as the job gave it (".CFG" or parameter
// source) and its value in the job's unit.
class RoughCollisionText : public ::testing::Test {
 protected:
  void SetUp() override { savedUnit_ = unitFactor; }
  void TearDown() override {
    unitFactor = savedUnit_;
    out3dSetCycle(nullptr);
  }
  qdtest::MessageCapture capture_;
  double savedUnit_ = 1;
};

TEST_F(RoughCollisionText, ANegativeAllowanceIsNamed) {
  unitFactor = 2;  // the scaled lengths are twice the job's
  const struct {
    int code;
    int cfg;
    double allowance;  // scaled
    const char* sent;
  } rows[] = {
      {kRoughMsgStartCollides, 1, -3,
       "3506,*AUFMASS -1.5: the cutter narrowed by this negative allowance puts a start point in "
       "the part"},
      {kRoughMsgCollisionStop, 0, -0.5,
       "2003,allowance := -0.25: the cutter narrowed by this negative allowance puts the path in "
       "the part"},
      {kRoughMsgStartCollides, 1, 0, "3506,0"},
      {kRoughMsgCollisionStop, 0, 1, "2003,0"},
  };
  for (const auto& row : rows) {
    qdtest::capturedMessages().clear();
    out3dCycle()->sourceIsCfg = row.cfg;
    roughCollisionToldReset();
    roughSendCollision(row.code, row.allowance);
    EXPECT_EQ(qdtest::capturedMessages(), std::vector<std::string>{row.sent});
    EXPECT_TRUE(roughCollisionTold());
  }
}

// A region step that stops at a collision, having told it (2003 with "*XCOLL_STOP") or not.
bool regionTells = false;
int collidingRegion(const RoughRegionInput*, MachiningParams*, SurfaceModel*) {
  if (regionTells) roughSendCollision(kRoughMsgCollisionStop, parGlobalBlock()->aufmass);
  return kRoughStartCollides;
}

class RoughCollisionRun : public qdtest::TempDirTest {
 protected:
  void SetUp() override { roughSetRegionFn(collidingRegion); }
  void TearDown() override { roughSetRegionFn(nullptr); }
};

// One message for one fault, through a whole run whose region step collides: the collision it
// told is not told again as a start collision, and the start collision it did not tell is told
// by the controller; either names a negative allowance as the job gave it, and neither a positive
// one.
TEST_F(RoughCollisionRun, OneMessageNamingANegativeAllowance) {
  qdtest::writeBoxOnPlate("part.stl");
  const struct {
    const char* name;
    bool tells;
    const char* allowance;
    int code;
    const char* text;
  } rows[] = {
      {"told_negative", true, "-0.5", 2003,
       "2003,*AUFMASS -0.5: the cutter narrowed by this negative allowance puts the path in the "
       "part"},
      {"untold_negative", false, "-0.5", 3506,
       "3506,*AUFMASS -0.5: the cutter narrowed by this negative allowance puts a start point in "
       "the part"},
      {"told_positive", true, "0.5", 2003, "2003,0"},
      {"untold_positive", false, "0.5", 3506, "3506,0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    regionTells = row.tells;
    qdtest::writeRoughJob(row.name, 12, 4, 20);
    std::string job = qdtest::readFile(std::string(row.name) + ".CFG");
    const std::size_t at = job.find("*AUFMASS 0.5\n");
    ASSERT_NE(at, std::string::npos);
    job.replace(at, 13, std::string("*AUFMASS ") + row.allowance + "\n");
    qdtest::writeFile(std::string(row.name) + ".CFG", job);
    EXPECT_NE(qdtest::runRoughJob(row.name), 0);
    const tpc::Path path = qdtest::readRoughPof(row.name);
    const std::vector<std::string> told = qdtest::messagesOf(path, row.code);
    EXPECT_EQ(told, std::vector<std::string>{row.text});
    EXPECT_TRUE(qdtest::messagesOf(path, row.code == 2003 ? 3506 : 2003).empty());
  }
}

}  // namespace
