// Whole roughing runs within boundaries of many close features: a star of narrow spikes round a
// box is cut and checked, and a comb of teeth 1e-4 apart, whose pocket offset fails at every
// attempt, fails the run naming the boundary and what to thin (message 1511) - not as "not enough
// memory" (1103) nor as a bare "the computation failed" (3003); a star whose points reach into the
// part, whose level contours cross at every attempt, names the boundary in its 3003, and so does
// one whose level's loops the axis-parallel meander refuses; a star whose pocket offset crosses
// itself beyond the offset's limit is refused at once with the 1511.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/level_pocket.h"
#include "pocket/contour_offset.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

using StarBoundaryTest = qdtest::TempDirTest;
using XY = qdtest::PlanePoint;
using qdtest::starPoints;

// A failure's text with its cause: it begins with the message, stage and engine code given and
// names the boundary at its end, whole.
void expectCause(const std::string& text, const std::string& start, const std::string& bnd) {
  EXPECT_EQ(text.rfind(start, 0), 0u) << text;
  const std::string end = " in *BOUNDARY " + bnd;
  ASSERT_GE(text.size(), end.size()) << text;
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
}

// The square 5..95 whose top edge carries `teeth` teeth reaching 15 down, each `gap` wide.
std::vector<XY> comb(int teeth, double gap) {
  std::vector<XY> p = {{5, 5}, {95, 5}, {95, 95}};
  for (int i = 0; i < teeth; ++i) {
    const double x = 90 - 2 * gap * i;
    p.push_back({x, 95});
    p.push_back({x - gap / 2, 80});
    p.push_back({x - gap, 95});
  }
  p.push_back({5, 95});
  return p;
}

// The narrow spikes lie beyond the tool's reach: the rings run round the box within the star's
// inner points, and the path passes the checker.
TEST_F(StarBoundaryTest, StarOfNarrowSpikesIsCut) {
  qdtest::writeBoxJob({}, starPoints(200));  // the checker's tool
  const tpc::Path path = qdtest::checkedRoughRun("star", 10);
  EXPECT_EQ(qdtest::cutLevels(path).size(), 2u);
}

// A star of 2,300 points, longer than the dense probe's part (2,048 elements): its pocket offset
// crosses itself about 100,000 times, within the offset's limit, so the probe must let it through,
// and the run cuts its one level round the box within the star's inner points. (A probe refusing
// at a quarter of the limit refused it; at 2,100 points it did not.)
TEST_F(StarBoundaryTest, StarLongerThanTheDenseProbeIsCut) {
  qdtest::writeBoxJob({.name = "long", .bnd = "long.bnd", .infeed = 5}, starPoints(2300));
  const tpc::Path path = qdtest::checkedRoughRun("long", 10);
  EXPECT_EQ(qdtest::cutLevels(path).size(), 1u);
}

// The comb's pocket offset fails at every attempt (its raw offset folds over the teeth): the run
// said "1103 not enough memory" with a few MB in use, or "3003 the computation failed" alone.
TEST_F(StarBoundaryTest, CombTooDenseForTheOffsetIsNamed) {
  qdtest::writeBoxJob({.name = "comb", .bnd = "comb.bnd", .radius = 4}, comb(100, 1e-4));
  EXPECT_NE(qdtest::runRoughJob("comb"), 0);
  tpc::Path path;
  tpc::readPof(path, "comb.pof", tpc::Tool::flat(4));
  const std::vector<std::string> dense = qdtest::messagesOf(path, kLevelMsgEngine);
  ASSERT_FALSE(dense.empty());
  expectCause(dense.back(), "1511,clearing a level (engine code 3297): ", "comb.bnd");
  EXPECT_TRUE(qdtest::messagesOf(path, 1103).empty());
  EXPECT_TRUE(qdtest::messagesOf(path, kLevelMsgNestedRun).empty());
}

// A star whose inner points lie at the tool's reach round the box's corners (26.7 from the middle:
// the corners' 21.2, the tool's radius and the allowance), cleared with the default axis-parallel
// strategy: the level's contour passes the slicing, but crosses itself where a spike's base meets
// a corner's round, and the pocket's meander refuses its loops. The run said "1103 not enough
// memory" with a few MB in use; it names the boundary and what to change, once.
TEST_F(StarBoundaryTest, StarWhoseMeanderLoopsCrossIsNamed) {
  qdtest::writeBoxJob({.name = "loops", .bnd = "loops.bnd", .strategy = 0},
                      starPoints(200, 35, 26.7));
  EXPECT_EQ(qdtest::runRoughJob("loops"), 1);
  tpc::Path path;
  tpc::readPof(path, "loops.pof", tpc::Tool::flat(5));
  const std::vector<std::string> failed = qdtest::messagesOf(path, 3003);
  ASSERT_EQ(failed.size(), 1u);
  expectCause(failed[0],
              "3003,clearing a level (engine code 3052): contours of the level cross each other "
              "at features narrower than the tool: thin them or move them apart",
              "loops.bnd");
  for (int other : {1103, 2001, kLevelMsgEngine}) {
    EXPECT_TRUE(qdtest::messagesOf(path, other).empty()) << other;
  }
  EXPECT_TRUE(qdtest::cutLevels(path).empty());
}

// A star whose inner points (radius 20) lie within the box's outline (half width 15, corners at
// 21.2) reaches into the part: every attempt of the first level traces contours that cross each
// other in its spikes. The run said a bare "3003" with value 0; it names the boundary and what to
// change, once, and no memory fault.
TEST_F(StarBoundaryTest, StarReachingIntoThePartIsNamed) {
  qdtest::writeBoxJob({.name = "into", .bnd = "into.bnd"}, starPoints(1000, 80, 20));
  EXPECT_NE(qdtest::runRoughJob("into"), 0);
  tpc::Path path;
  tpc::readPof(path, "into.pof", tpc::Tool::flat(5));
  const std::vector<std::string> failed = qdtest::messagesOf(path, 3003);
  ASSERT_EQ(failed.size(), 1u);
  expectCause(failed[0], "3003,slicing a level (engine code -45): contours of the level cross ",
              "into.bnd");
  EXPECT_TRUE(qdtest::messagesOf(path, 2001).empty());
  EXPECT_TRUE(qdtest::messagesOf(path, 1103).empty());
}

// A star of spikes far denser than the tool, whose pocket offset crosses itself beyond the offset's
// limit: stars of 2,000 to 40,000 points took 20 s to minutes and failed as beyond the element
// limit (1500, in a 3003). The run ends at once with the one 1511 naming the boundary and what to
// thin, status 1, no cut. The limit is lowered for the test (so that a star of 1,000 points, 17,000
// crossings, lies beyond it and the run stays short under the sanitizers); the reset before each
// test puts it back.
TEST_F(StarBoundaryTest, StarBeyondTheOffsetLimitIsNamed) {
  contOffsetSetDenseLimit(5000);
  qdtest::writeBoxJob({.name = "dense", .bnd = "dense.bnd"}, starPoints(1000));
  EXPECT_EQ(qdtest::runRoughJob("dense"), 1);
  tpc::Path path;
  tpc::readPof(path, "dense.pof", tpc::Tool::flat(5));
  const std::vector<std::string> dense = qdtest::messagesOf(path, kLevelMsgEngine);
  ASSERT_EQ(dense.size(), 1u);
  expectCause(dense[0], "1511,clearing a level (engine code 3297): ", "dense.bnd");
  for (int other : {1103, 1500, kLevelMsgNestedRun}) {
    EXPECT_TRUE(qdtest::messagesOf(path, other).empty()) << other;
  }
  EXPECT_TRUE(qdtest::cutLevels(path).empty());
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
}

}  // namespace
