// What the roughing controller says of a whole run, one fault one message: a planes-only run that
// cut its flat level is not told that nothing was cut; the note of a level that plunges away from
// the start point names the point as the job gave it and the level by the tool tip's height; the
// run's warnings come once though the flat-plane pass runs the controller again; a boundary file
// that cannot be opened is named with its key and the reason; memory running out says memory; a
// warning is a warning in the host's table in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cycles/rough_control.h"
#include "cycles/rough_setup.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "geometry/cycle_state.h"
#include "geometry/msg_capture.h"
#include "qdmill/qdmill.h"
#include "qdmill/qdmill_messages.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

using RoughControlMessages = qdtest::TempDirTest;

// A square pyramid 60 x 40 up to 10 on its base: no face of it is flat and open from above.
void writePyramid() {
  using V = qdtest::gen::Vec;
  qdtest::gen::Mesh m;
  const V a{0, 0, 0}, b{60, 0, 0}, c{60, 40, 0}, d{0, 40, 0}, apex{30, 20, 10};
  qdtest::gen::detail::tri(m, a, b, apex);
  qdtest::gen::detail::tri(m, b, c, apex);
  qdtest::gen::detail::tri(m, c, d, apex);
  qdtest::gen::detail::tri(m, d, a, apex);
  qdtest::gen::detail::tri(m, a, c, b);
  qdtest::gen::detail::tri(m, a, d, c);
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
}

// A plate 60 x 40 up to 2 with a tower 12 x 10 on it up to 25.
void writeTowerPlate() {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {60, 40, 2});
  qdtest::gen::detail::box(m, {24, 15, 2}, {36, 25, 25});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
}

// Every layer-0 message of the POF, as "<number>,<arguments>".
std::vector<std::string> allMessages(const tpc::Path& path) {
  std::vector<std::string> out;
  for (const tpc::Pass& p : path.passes) {
    for (const tpc::Layer0Record& e : p.errors) out.push_back(e.text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

struct MessageCase {
  const char* name;
  void (*part)();
  double top, bottom, plane;
  const char* more;
  int status;
  int code;          // the one message the run must hold once (0: none)
  const char* says;  // a piece of its text
  int severity;      // its severity in the host's table, whatever the run's end (QDMILL_MSG_...)
  std::vector<int> never;
  std::vector<double> cut = {};  // levels (tool tip heights) the run must cut
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class RoughControlMessageTable : public qdtest::TempDirTest,
                                 public testing::WithParamInterface<MessageCase> {};

TEST_P(RoughControlMessageTable, OneTrueMessage) {
  const MessageCase& c = GetParam();
  c.part();
  qdtest::writeRoughJob(c.name, c.top, c.bottom, c.plane, c.more);
  const int status = qdtest::runRoughJob(c.name);
  const tpc::Path path = qdtest::readRoughPof(c.name);
  const std::string said = joined(allMessages(path));
  EXPECT_EQ(status, c.status) << said;
  if (c.code != 0) {
    const std::vector<std::string> found = qdtest::messagesOf(path, c.code);
    ASSERT_EQ(found.size(), 1u) << said;
    EXPECT_NE(found[0].find(c.says), std::string::npos) << found[0];
    const QdmillMessageText* row =
        qdmillMessageTextFor(c.code, found[0].substr(found[0].find(',') + 1).c_str());
    ASSERT_NE(row, nullptr) << found[0];
    EXPECT_EQ(row->severity, c.severity) << found[0];
  }
  for (const int code : c.never) EXPECT_TRUE(qdtest::messagesOf(path, code).empty()) << said;
  const std::vector<double> levels = qdtest::cutLevels(path);
  // a level a message names by the tool tip's height is one of the heights the run cuts at
  if (const std::size_t at = said.find("at level "); at != std::string::npos) {
    const double named = std::strtod(said.c_str() + at + 9, nullptr);
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(),
                            [named](double l) { return std::fabs(l - named) < 1e-3; }))
        << named << " is no level cut";
  }
  for (const double z : c.cut) {
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(),
                            [z](double l) { return std::fabs(l - z) < 1e-3; }))
        << "level " << z << " not cut";
  }
}

const MessageCase kMessageCases[] = {
    // The first pass leaves the levels to the flat-plane pass, which cuts the plate and the box
    // top: nothing is said of levels not cut.
    {"planes_only",
     [] { qdtest::writeBoxOnPlate("part.stl"); },
     12,
     0,
     30,
     "*STEP_MODE 3\n*PLANES_ONLY 1\n",
     0,
     0,
     "",
     0,
     {1198}},
    // No flat area anywhere: no pass follows, and the warning says why.
    {"planes_only_no_flat",
     writePyramid,
     12,
     0,
     30,
     "*STEP_MODE 3\n*PLANES_ONLY 1\n",
     0,
     1198,
     "*PLANES_ONLY cuts the flat areas only, and none was found",
     QDMILL_MSG_WARNING,
     {}},
    // The start point in the box from level 9.5 down (the box top 9.2 and the allowance 0.5), with
    // the tool system a quarter turn from the part's (the axis-parallel strategy): the note names
    // the point as the job gave it and the level by the tool tip's height (it gave 9, and the
    // start cell in the tool system, 20.x -30.x).
    {"start_point_in_the_part",
     [] { qdtest::writeBoxOnPlate("part.stl"); },
     12,
     0,
     30,
     "*ZUSTELL_OK 1\n*ZUSTELL_PT_TCS 30 20 0\n*BEARBEITRICHT 1\n",
     0,
     1197,
     "1197,*ZUSTELL_PT_TCS 30 20 lies in the part at level 9.5",
     QDMILL_MSG_NOTE,
     {}},
    // A plane far above the part, and a flat-plane pass that runs the controller a second time.
    {"high_plane_two_passes",
     [] { qdtest::writeBoxOnPlate("part.stl"); },
     12,
     0,
     500,
     "*STEP_MODE 3\n",
     0,
     1194,
     "more than 10 times the part's height",
     QDMILL_MSG_WARNING,
     {1198}},
    // The part above the rapids outside the region only: allowed, with one warning.
    {"part_above_outside_two_passes",
     [] {
       writeTowerPlate();
       // beside the tower: the tool reaches x 17, the tower starts at 24
       qdtest::writeFile("beside.bnd",
                         "**BND 1\nX0 Y0 Z0\nX12 Y0 Z0\nX12 Y40 Z0\nX0 Y40 Z0\n**END\n");
     },
     12,
     0,
     20,
     "*STEP_MODE 3\n*BOUNDARY beside.bnd\n",
     0,
     316,
     "316,outside the machining regions only: part top 25 above the grown tool's tip 19.5 at "
     "*SICHEBENE 20",
     QDMILL_MSG_WARNING,
     // 1198 here is the note of the levels 2 and 0 that the plate fills in the boundary
     {}},
    // A boundary file that cannot be opened: the key, the file and the reason.
    {"boundary_missing",
     writeTowerPlate,
     30,
     0,
     40,
     "*BOUNDARY nothere.bnd\n",
     1,
     705,
     "*BOUNDARY nothere.bnd: ",
     QDMILL_MSG_ERROR,
     {509, 1001}},
    {"boundary_missing_folder",
     writeTowerPlate,
     30,
     0,
     40,
     "*BOUNDARY nodir/b.bnd\n",
     1,
     705,
     "*BOUNDARY nodir/b.bnd: ",
     QDMILL_MSG_ERROR,
     {509, 1001}},
};

INSTANTIATE_TEST_SUITE_P(Runs, RoughControlMessageTable, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

// ---- memory running out ------------------------------------------------------------------------

// The host of the memory runs: at the first layer-0 message of number `armAt` the
// `failAfter`-th allocation of the heap functions from then on is made to fail.
struct MemoryArm {
  int armAt = 0;
  long failAfter = 0;
  bool armed = false;
} memoryArm;

int armOnMessage(CycleRecord*, int layer, OutputRecord* r, void*) {
  const std::string prefix = std::to_string(memoryArm.armAt) + ",";
  if (!memoryArm.armed && layer == 0 && std::string(r->text.text).rfind(prefix, 0) == 0) {
    memTestFailAt(memoryArm.failAfter);
    memoryArm.armed = true;
  }
  return 0;
}

// The move records of the run's POF (layer 31).
std::string movesOf(const std::string& pof) {
  const std::string all = qdtest::readFile(pof);
  std::string out;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    if (all.compare(at, 3, "31:") == 0) out += all.substr(at, end - at + 1);
    at = end + 1;
  }
  return out;
}

// An allocation that fails while the model's index is built (after 1194, the last message of
// the set-up before it), or while a level is sliced, recorded, read back and pocketed (after
// 3009, the first level's), ends the run with one memory message (2001 "no free memory", or the
// level pocket's 1103 "not enough memory") and none of the messages of the steps' other failures:
// the index gave 305, a slice 3003, and a pocketing whose nested run lost its parameter or contour
// file to the failure went on with part of the level (exit 0 with other moves) or failed without a
// word. Where the run ends well the failure did no harm: its moves are the moves of the run without
// a failure.
TEST_F(RoughControlMessages, MemoryRunningOutSaysMemory) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("mem", 12, 0, 500);
  ASSERT_EQ(qdtest::runRoughJob("mem"), 0);
  const std::string whole = movesOf("mem.pof");
  ASSERT_FALSE(whole.empty());
  struct Arm {
    int at;
    std::vector<long> after;
  };
  const Arm arms[] = {{1194, {1, 2, 3}},
                      {3009, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597}}};
  int failed = 0;
  for (const Arm& arm : arms) {
    for (const long k : arm.after) {
      SCOPED_TRACE(std::to_string(arm.at) + " then allocation " + std::to_string(k));
      memoryArm = MemoryArm{arm.at, k, false};
      std::remove("mem.pof");
      std::string arg = "-Smem.CFG";
      char* argv[] = {arg.data()};
      HostCallbacks host{};
      host.pair[0] = {armOnMessage, nullptr};
      qdCSexecCycle(nullptr, 1, argv, &host);
      memTestFailAt(0);
      ASSERT_TRUE(memoryArm.armed);
      const int status = qdCSgetSignal(nullptr);
      tpc::Path path;
      tpc::readPof(path, "mem.pof", tpc::Tool::flat(5));
      const std::string said = joined(allMessages(path));
      if (status == 0) {
        EXPECT_EQ(movesOf("mem.pof"), whole) << said;
        continue;
      }
      ++failed;
      EXPECT_EQ(status, 1) << said;
      EXPECT_EQ(qdtest::messagesOf(path, 2001).size() + qdtest::messagesOf(path, 1103).size(), 1u)
          << said;
      for (const int code : {305, 3003, 2000, 1184, 885, 852, 325, 705}) {
        EXPECT_TRUE(qdtest::messagesOf(path, code).empty()) << code << "\n" << said;
      }
    }
  }
  EXPECT_GT(failed, 10);
}

}  // namespace

namespace {

// A parameter source's job over the box on the plate (surface 12, tool diameter 10, allowance
// 0.5, steps of 2.5), writing "<name>.pof"; `more` adds lines.
int runSourceJob(const std::string& name, const std::string& more) {
  qdtest::writeFile(name + ".pcf",
                    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\n"
                    "allowance := 0.5\nsurface := 12\ninfeedDepth := 2.5\ninfeedLength := 6\n"
                    "clearancePlane := 30\npofFilename := " +
                        name + ".pof\n" + more);
  return qdtest::runRoughSource(name);
}

// A parameter source's messages name its own keys: the start point as "startPoint" in the
// frame it was given in, surface and depth (they were named "*OBERFL, *TIEF").
TEST_F(RoughControlMessages, ASourceJobIsToldItsOwnKeys) {
  qdtest::writeBoxOnPlate("part.stl");
  EXPECT_EQ(runSourceJob("start", "depth := 12\nstartPoint := 30,20,0\n"), 0);
  const std::vector<std::string> notes = qdtest::messagesOf(qdtest::readRoughPof("start"), 1197);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("1197,startPoint 30 20 lies in the part at level 9.5", 0), 0u)
      << notes[0];

  writePyramid();
  EXPECT_EQ(runSourceJob("flats", "depth := 12\nautoStepDown := planesOnly\n"), 0);
  const std::vector<std::string> warned = qdtest::messagesOf(qdtest::readRoughPof("flats"), 1198);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find(": planesOnly cuts the flat areas only"), std::string::npos)
      << warned[0];
  EXPECT_NE(warned[0].find("check surface and depth, or rough without planesOnly"),
            std::string::npos)
      << warned[0];
}

}  // namespace

namespace {

// A stepover below the least the levels take is raised by the set-up with warning 1002 naming the
// key, which the host's table shows as a warning in every run, a failing one too; the same number
// refusing a stepover that the job's check finds too small stays an error.
TEST(RoughSetupMessages, RaisedStepoverIsAWarningInEveryRun) {
  parResetState();
  roughSetupResetState();
  const double unitsBefore = unitFactor;
  unitFactor = 2.0;  // the run's scale: lengths in the job's units are half the scaled ones
  {
    qdtest::MessageCapture capture;
    parGlobalBlock()->horizustel = 0.05;
    roughSetupParams();
    EXPECT_EQ(parGlobalBlock()->horizustel, 0.1);
    std::vector<std::string> raised;
    for (const std::string& m : qdtest::capturedMessages()) {
      if (m.rfind("1002,", 0) == 0) raised.push_back(m);
    }
    ASSERT_EQ(raised.size(), 1u) << joined(qdtest::capturedMessages());
    EXPECT_EQ(raised[0], "1002,raised to 0.05: infeedLength was 0.025");
    const QdmillMessageText* row = qdmillMessageTextFor(1002, raised[0].c_str() + 5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->severity, QDMILL_MSG_WARNING);
  }
  const QdmillMessageText* refused =
      qdmillMessageTextFor(1002, "*HORIZUSTEL 1e-09: the stepover must be at least 0.1");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->severity, QDMILL_MSG_ERROR);
  unitFactor = unitsBefore;
  parResetState();
  roughSetupResetState();
}

// A run whose levels the tool reached but whose region step wrote no move ended with exit 0, no
// move and no word (a part 1e9 from its frame's origin did so): it is told that nothing was cut
// and what to check; the run that cuts is not.
int regionWritesNothing(const RoughRegionInput*, MachiningParams*, SurfaceModel*) { return 0; }

TEST_F(RoughControlMessages, LevelsReachedWithoutAMoveAreTold) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("empty", 12, 0, 30);
  roughSetRegionFn(regionWritesNothing);
  const int status = qdtest::runRoughJob("empty");
  roughSetRegionFn(nullptr);
  const tpc::Path path = qdtest::readRoughPof("empty");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(qdtest::cutLevels(path).empty());
  const std::vector<std::string> told = qdtest::messagesOf(path, 1198);
  ASSERT_EQ(told.size(), 1u) << joined(allMessages(path));
  EXPECT_NE(told[0].find("no move was cut: the tool reached "), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("check *OBERFL, *TIEF, the boundary and *AUFMASS"), std::string::npos)
      << told[0];

  qdtest::writeRoughJob("cut", 12, 0, 30);
  ASSERT_EQ(qdtest::runRoughJob("cut"), 0);
  EXPECT_TRUE(qdtest::messagesOf(qdtest::readRoughPof("cut"), 1198).empty());
}

}  // namespace
