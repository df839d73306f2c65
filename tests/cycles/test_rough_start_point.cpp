// test_rough_start_point.cpp - a start point says where the roughing plunges first and never what
// it cuts: on a generated box on a plate and a walled pocket on a plate, a start point beside the
// part, over the plate, over the part's top or inside the pocket cuts every level, and as much,
// as the job without one; the independent checker passes each POF.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

// A plate 70 x 50 up to 3.3 with a walled pocket on it: walls 3 thick from x 15 to 45 and y 8 to
// 32, up to 9.2; the pocket inside them is 24 x 18, wide enough for the tool of diameter 10.
constexpr double kWallTop = 9.2;
void writeWalledPocket(const std::string& file) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {70, 50, qdtest::kPlateTop});
  qdtest::gen::detail::box(m, {15, 8, qdtest::kPlateTop}, {45, 11, kWallTop});
  qdtest::gen::detail::box(m, {15, 29, qdtest::kPlateTop}, {45, 32, kWallTop});
  qdtest::gen::detail::box(m, {15, 11, qdtest::kPlateTop}, {18, 29, kWallTop});
  qdtest::gen::detail::box(m, {42, 11, qdtest::kPlateTop}, {45, 29, kWallTop});
  ASSERT_TRUE(qdtest::gen::writeStl(file, m, qdtest::gen::Encoding::kBinary));
}

// The length of the straight feed moves.
double feedLength(const tpc::Path& path) {
  double sum = 0;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || m.turn != 0) continue;
    sum += std::hypot(m.to.x - m.from.x, m.to.y - m.from.y, m.to.z - m.from.z);
  }
  return sum;
}

struct StartCase {
  const char* name;
  bool walled;        // the walled pocket, else the box on the plate (qdtest::writeBoxOnPlate)
  const char* point;  // "*ZUSTELL_PT_TCS"
  // Note 1197 once: some level plunges as without the start point (its cell lies in the part
  // there, or free areas of the level lie apart from it: inside and around the walls).
  bool noted;
  // The point lies outside the machining region: note 1197 once more says where the tool plunges
  // instead (it was moved there without a word).
  bool moved;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class RoughStartPoint : public qdtest::TempDirTest,
                        public ::testing::WithParamInterface<StartCase> {};

// The job without a start point ("plain.CFG" on "part.stl", written): run and checked once per
// part in a test process, since the cases of one part compare with the same run.
const tpc::Path& plainRun(bool walled, double top) {
  static std::optional<tpc::Path> runs[2];
  std::optional<tpc::Path>& run = runs[walled ? 1 : 0];
  if (!run) run = qdtest::checkedRoughRun("plain", top);
  return *run;
}

// With "startPoint := 38,38,50" over the sphere example's part every level was skipped (0 moves,
// exit 0); over its plate 7 of 13 were: the levels were classified from the start point's cell
// alone, and a level where that cell lay in the part reached nothing. Inside a pocket, the
// pocketing started from the point cleared that pocket alone at every level.
TEST_P(RoughStartPoint, EveryLevelIsCut) {
  const StartCase& c = GetParam();
  if (c.walled) {
    writeWalledPocket("part.stl");
  } else {
    qdtest::writeBoxOnPlate("part.stl");
  }
  // from above the walls down to the plate's top less the allowance: the plate is never cut
  constexpr double kTop = 12.0, kBottom = qdtest::kPlateTop + 0.5;
  qdtest::writeRoughJob("plain", kTop, kBottom, 20.0);
  const tpc::Path& plain = plainRun(c.walled, kTop);
  const std::vector<double> levels = qdtest::cutLevels(plain);
  // the wall tops, the pocket's floor and the plate around it: levels above and below the walls
  ASSERT_GE(levels.size(), 3u);

  qdtest::writeRoughJob("start", kTop, kBottom, 20.0,
                        std::string("*ZUSTELL_OK 1\n*ZUSTELL_PT_TCS ") + c.point + "\n");
  const tpc::Path start = qdtest::checkedRoughRun("start", kTop);
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(start, levels, 0.001))) << c.name;
  // the whole of each level: about as much feed as without the start point (the plunge and the
  // pocketing's order move, not what is cut)
  const double plainFeed = feedLength(plain), startFeed = feedLength(start);
  EXPECT_NEAR(startFeed, plainFeed, 0.05 * plainFeed) << c.name;
  const std::vector<std::string> notes = qdtest::messagesOf(start, 1197);
  EXPECT_EQ(notes.size(), (c.noted ? 1u : 0u) + (c.moved ? 1u : 0u)) << c.name;
  int movedNotes = 0;
  for (const std::string& n : notes) {
    if (n.rfind(std::string("1197,start.CFG:"), 0) == 0 &&
        n.find(std::string(" *ZUSTELL_PT_TCS ") + c.point +
               ": outside the machining region: the tool plunges at ") != std::string::npos) {
      ++movedNotes;
    }
  }
  EXPECT_EQ(movedNotes, c.moved ? 1 : 0) << c.name;
  EXPECT_TRUE(qdtest::messagesOf(start, 3506).empty()) << c.name;
  EXPECT_TRUE(qdtest::messagesOf(start, 2003).empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Points, RoughStartPoint,
    ::testing::Values(StartCase{"BesideTheBox", false, "-25 25 50", false, true},
                      StartCase{"OverThePlate", false, "6 6 50", false, false},
                      StartCase{"OverTheBoxTop", false, "30 20 50", true, false},
                      StartCase{"BesideTheWalls", true, "-25 25 50", true, true},
                      StartCase{"OverAWallTop", true, "16.5 20 50", true, false},
                      StartCase{"InsideThePocket", true, "30 20 50", true, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
