// A whole roughing job with full-cut marking ("*FULLCUT_STRATEGY" 1): the run ends well, the
// independent checker finds no gouge and clear links, and the reduced feed appears in the output
// (the first pass around each pocket); with the rebuilding strategy the job stops with status 1
// and names the missing trochoid builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rough_job.h"

using qdtest::TempDirTest;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// The box on the plate roughed with a reduced feed of a quarter: marked, the first pass around
// each pocket switches to it (the alias line "tr(FX*0.25)"), and the output has more feed moves
// at the normal feed than the reduced one still; unmarked, the reduced feed never appears.
TEST_F(TempDirTest, FullCutMarkingJob) {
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

  // The rebuilding strategy needs the trochoid builder: status 1 and the missing step named.
  qdtest::writeRoughJob("loops", 12, 4, 15, "*FULLCUT_STRATEGY 2\n");
  EXPECT_EQ(qdtest::runRoughJob("loops"), 1);
  const tpc::Path loops = qdtest::readRoughPof("loops");
  EXPECT_EQ(qdtest::messagesOf(loops, 1104), (std::vector<std::string>{"1104,trochDynamicPath"}));
}
