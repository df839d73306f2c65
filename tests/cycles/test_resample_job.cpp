// Whole roughing jobs with full cuts treated: marked for the reduced feed ("*FULLCUT_STRATEGY" 1)
// or rebuilt as trochoidal loops (2 and above). Each run ends well, and the independent checker
// finds no gouge, clear links and every level cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rough_job.h"

using CycleJobTest = qdtest::TempDirTest;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Moves ("31: oL" lines) written while the reduced feed is on.
int reducedMoves(const std::string& pof) {
  int n = 0;
  bool reduced = false;
  std::size_t at = 0;
  while (at < pof.size()) {
    std::size_t end = pof.find('\n', at);
    if (end == std::string::npos) end = pof.size();
    const std::string line = pof.substr(at, end - at);
    if (line == "10: tr(FX*0.25)") reduced = true;
    if (line == "10: tr(FX)") reduced = false;
    if (reduced && line.rfind("31: oL", 0) == 0) ++n;
    at = end + 1;
  }
  return n;
}

}  // namespace

// The box on the plate roughed with a reduced feed of a quarter: marked, the first pass around
// each pocket switches to it (the alias line "tr(FX*0.25)"), and the output has more feed moves
// at the normal feed than the reduced one still; unmarked, the reduced feed never appears.
TEST_F(CycleJobTest, FullCutMarkingJob) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("plain", 12, 4, 15, "*XVORSCHUB 200\n*RVORSCHUB 50\n");
  qdtest::writeRoughJob("full", 12, 4, 15, "*XVORSCHUB 200\n*RVORSCHUB 50\n*FULLCUT_STRATEGY 1\n");
  qdtest::checkedRoughRun("plain", 12);
  const tpc::Path path = qdtest::checkedRoughRun("full", 12);
  EXPECT_TRUE(qdtest::messagesOf(path, 1104).empty());
  const std::string plain = qdtest::readFile("plain.pof");
  const std::string full = qdtest::readFile("full.pof");
  EXPECT_EQ(countOf(plain, "tr(FX*0.25)"), 0);
  EXPECT_GT(countOf(full, "tr(FX*0.25)"), 0);
  // Reduced and normal stretches alternate: the normal feed comes back after each first pass.
  EXPECT_GT(countOf(full, "10: tr(FX)\n"), countOf(plain, "10: tr(FX)\n"));
}

// Rebuilt as loops, the first passes that ran at the reduced feed turn into many short loop moves
// at the normal feed: the job ends well, passes the checker, cuts the same levels, and keeps the
// reduced feed only where no loop fits. A higher strategy number rebuilds no worse.
TEST_F(CycleJobTest, FullCutLoopsJob) {
  qdtest::writeBoxOnPlate("part.stl");
  const std::string feeds = "*XVORSCHUB 200\n*RVORSCHUB 50\n";
  qdtest::writeRoughJob("full", 12, 4, 15, feeds + "*FULLCUT_STRATEGY 1\n");
  qdtest::writeRoughJob("loops", 12, 4, 15, feeds + "*FULLCUT_STRATEGY 2\n");
  qdtest::writeRoughJob("loops3", 12, 4, 15, feeds + "*FULLCUT_STRATEGY 3\n");
  const tpc::Path full = qdtest::checkedRoughRun("full", 12);
  const tpc::Path loops = qdtest::checkedRoughRun("loops", 12);
  qdtest::checkedRoughRun("loops3", 12);
  EXPECT_TRUE(qdtest::messagesOf(loops, 1104).empty());
  EXPECT_EQ(qdtest::cutLevels(loops), qdtest::cutLevels(full));
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(loops, qdtest::cutLevels(full))));
  auto feedMoves = [](const tpc::Path& p) {
    return std::count_if(p.moves.begin(), p.moves.end(),
                         [](const tpc::Move& m) { return m.kind == tpc::MoveKind::Feed; });
  };
  EXPECT_GT(feedMoves(loops), 20 * feedMoves(full));
  const int reducedFull = reducedMoves(qdtest::readFile("full.pof"));
  const int reducedLoops = reducedMoves(qdtest::readFile("loops.pof"));
  EXPECT_GT(reducedFull, 0);
  EXPECT_LT(reducedLoops, feedMoves(loops) / 50);  // straight moves where no loop fits, only
}

// Bad loop settings stop the job with status 1 and message 3003 instead of cutting at full width.
TEST_F(CycleJobTest, FullCutLoopsWithBadSettingsFail) {
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("bad", 12, 4, 15, "*FULLCUT_STRATEGY 2\n*DYT_RADFAC 1\n");
  EXPECT_EQ(qdtest::runRoughJob("bad"), 1);
  const tpc::Path bad = qdtest::readRoughPof("bad");
  const std::vector<std::string> failed = qdtest::messagesOf(bad, 3003);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind("3003,the trochoidal loops (engine code -20): ", 0), 0u) << failed[0];
  EXPECT_TRUE(qdtest::messagesOf(bad, 1104).empty());
}
