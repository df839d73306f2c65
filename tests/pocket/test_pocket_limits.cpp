// The work limits of the ring builders and of the cut regions' self-merge: a pocket stopped by one
// fails with the engine's "1511" (an internal fault) and never says "1103" (not enough memory),
// while memory that truly runs out in the same steps (a layer that cannot grow, a scratch buffer
// that cannot be had) still says "1103". The limits and the scratch are failed through their test
// seams; a whole run of the pocket cycle shows what the host receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccp_checked_support.h"
#include "engine_reset.h"
#include "framework/memory.h"
#include "framework/phase_runner.h"
#include "pocket/ccp_record.h"
#include "pocket/contour_element.h"
#include "pocket/contour_relate.h"
#include "pocket/contour_tree.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"
#include "pocket/layer_store.h"
#include "pocket/link_search.h"
#include "pocket/link_stack.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pock_output.h"
#include "pocket/ring_linker.h"
#include "pocket/ring_loops.h"
#include "pocket/tangent_link.h"

using namespace ccpcheck;
using ccptest::pcf;
using qdtest::readFile;
using qdtest::writeFile;

namespace {

// How often the text holds the needle.
int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The limits a test lowers are put back by the reset before each test.
class PocketLimitRunTest : public ccptest::CcpRunFixture {
 protected:
  // Runs the cycle on the pocket (tool diameter 10, depth 5) at the stepover factor; returns the
  // run code.
  int run(const Fixture& f, double factor) {
    writeFile("job.qdx", exchangeText({&f}));
    writeFile("job.pcf", pcf({{"geoSource", "job.qdx"},
                              {"toolDiameter", "10"},
                              {"precision", "8"},
                              {"infeedFactor", std::to_string(factor)},
                              {"depth", "5"},
                              {"pofFilename", "out.pof"}}));
    std::remove("out.pof");
    return ccptest::runCycle(ccpCycleRecord(), "job");
  }
};

// A rectangle cut at a fine stepover: many passes of the successive rings, one ring each, and no
// island to merge with.
Fixture manyRings() { return {"manyRings", rectangleShape(0, 0, 60, 40), {}}; }
// Islands near the wall: the first ring is merged with each island's ring.
Fixture islandsNearTheWall() {
  return {"islandsNearTheWall",
          rectangleShape(0, 0, 80, 60),
          {circleShape(12, 30, 4), circleShape(40, 12, 4), circleShape(68, 30, 4)}};
}

struct LimitCase {
  const char* name;
  Fixture (*pocket)();
  double factor;
  long limit;  // low enough that the level stops at it
};

// The level stopped by the rings' limit: the run reported "1511" once and no memory fault, cut
// nothing and failed; the same pocket under the production limit is cut, and its path passes the
// checker. The run said "1103 not enough memory" for a limit of work.
TEST_F(PocketLimitRunTest, RingLimitSaysInternalFaultNotMemory) {
  const LimitCase cases[] = {
      {"passes of the successive rings", manyRings, 0.1, 3},
      {"merges of rings with island rings", islandsNearTheWall, 0.4, 2},
  };
  for (const LimitCase& c : cases) {
    const Fixture f = c.pocket();
    ringSetMaxIterations(c.limit);
    EXPECT_NE(run(f, c.factor), kRunOk) << c.name;
    ringSetMaxIterations(0);  // the production limit for the run below
    EXPECT_EQ(pockFirstFault(), kPockCodeRingLimit) << c.name;
    const std::string pof = readFile("out.pof");
    EXPECT_EQ(occurrences(pof, "error(1511)"), 1) << c.name << "\n" << pof;
    EXPECT_EQ(occurrences(pof, "error(1103)"), 0) << c.name << "\n" << pof;
    EXPECT_EQ(feedMovesAt(readRun("out.pof", 5), -5), 0) << c.name;

    ASSERT_EQ(run(f, c.factor), kRunOk) << c.name << "\n" << readFile("out.pof");
    const tpc::Path path = readRun("out.pof", 5);
    const tpc::Pocket pocket = checkPocket(f);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, failureMessages()))) << c.name;
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge2D(path, pocket))) << c.name;
    EXPECT_TRUE(tpc::passes(tpc::checkLinks2D(path, pocket))) << c.name;
    EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, {-5}))) << c.name;
  }
}

// A ring step's own buffer that cannot be had (the third scratch borrow of the run fails, as
// memory running out makes it): the pocket says "1103" once and nothing else, cuts nothing and
// fails. The exception left the ring builders for the runner, and the pocket said nothing.
TEST_F(PocketLimitRunTest, RingScratchRunningOutSaysMemory) {
  const Fixture f = islandsNearTheWall();
  ringTestFailBorrowAt(3);
  const int code = run(f, 0.4);
  ringTestFailBorrowAt(0);
  EXPECT_NE(code, kRunOk);
  const std::string pof = readFile("out.pof");
  EXPECT_EQ(occurrences(pof, "error(1103)"), 1) << pof;
  EXPECT_EQ(occurrences(pof, "error("), 1) << pof;
  EXPECT_EQ(feedMovesAt(readRun("out.pof", 5), -5), 0);
}

// The rings of a level straight from MAIN, for the limits' sharpness and for the memory sweep.
class RingLimitLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    PockEngine& e = pockEngine();
    e.pockToolRadius = 5;
    e.pockStepFactor = 0.1 * 0.99;
    e.ccpOuterOrientation = 1;
  }
  void TearDown() override {
    ringSetMaxIterations(0);  // the tests call it between the passes of their loops
    reset();
  }
  static void reset() { pocktest::resetPocketEngine(); }
};

std::vector<ContourElement> rectElems(double x0, double y0, double x1, double y1, bool ccw) {
  std::vector<Point2D> p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!ccw) p = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  std::vector<ContourElement> e;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point2D a = p[i], b = p[(i + 1) % p.size()];
    e.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
  }
  return e;
}

// MAIN and INPUT: a rectangle 0..60 x 0..40 and, when asked, two square islands near its walls.
void ringPocket(bool islands) {
  std::vector<std::vector<ContourElement>> contours = {rectElems(0, 0, 60, 40, true)};
  if (islands) {
    contours.push_back(rectElems(8, 16, 16, 24, false));
    contours.push_back(rectElems(44, 16, 52, 24, false));
  }
  for (const char* layer : {"MAIN", "INPUT"}) {
    ASSERT_EQ(layerCreate(layer), 1);
    for (std::size_t i = 0; i < contours.size(); ++i) {
      ContourHeader h{};
      h.ccw = i == 0 ? 1 : 0;
      h.leftSide = 1;
      h.count = static_cast<int>(contours[i].size());
      ASSERT_EQ(layerInsertContour(layer, contours[i].data(), &h, -1), 1);
    }
  }
  pockAllowancesFromLayer("MAIN");
}

// The limit bounds the work and nothing else: below the least limit under which the level runs
// it stops with the rings' code (never memory's), from that limit on it runs. The least limit is
// found by raising it one by one from 1.
TEST_F(RingLimitLevelTest, LevelRunsExactlyFromItsLeastLimit) {
  for (bool islands : {false, true}) {
    long least = 0;
    for (long limit = 1; limit <= 400 && least == 0; ++limit) {
      SetUp();
      ringPocket(islands);
      ringSetMaxIterations(limit);
      const int result = pockLevelFull();
      if (result >= 0) {
        least = limit;
        EXPECT_EQ(pockFirstFault(), 0) << limit;
      } else {
        // The first fault is the one sent: the level's 3020 after it stays unsent.
        EXPECT_EQ(pockFirstFault(), kPockCodeRingLimit) << "islands " << islands << " " << limit;
      }
      TearDown();
    }
    EXPECT_GT(least, 1) << "islands " << islands;  // the lowest limits do stop the level
    EXPECT_LT(least, 400) << "islands " << islands;
  }
}

// Memory that runs out inside the ring steps (each allocation failing in turn) still says "1103":
// a level that fails there reports code 3020 and never the rings' limit.
TEST_F(RingLimitLevelTest, MemoryRunningOutStillSaysMemory) {
  int memoryFailures = 0;
  for (long n = 1; n <= 200; n += n < 40 ? 1 : 8) {
    SetUp();
    ringPocket(true);
    const long before = memFailures();
    memTestFailAt(n);
    const int result = pockLevelFull();
    memTestFailAt(0);
    if (result < 0 && memFailures() > before) {
      ++memoryFailures;
      EXPECT_EQ(pockLastCode(), kPockCodeNoMemory) << n;
      EXPECT_NE(pockFirstFault(), kPockCodeRingLimit) << n;
    }
    TearDown();
  }
  EXPECT_GT(memoryFailures, 0);
}

// Each scratch borrow of the ring steps failing in turn: the level fails with code 3020 sent
// where memory ran out, frees its tree, and leaks nothing; past the last borrow it runs.
TEST_F(RingLimitLevelTest, EachScratchBorrowFailingSaysMemory) {
  int failures = 0;
  bool ran = false;
  for (long n = 1; n <= 400 && !ran; ++n) {
    SetUp();
    ringPocket(true);
    ringTestFailBorrowAt(n);
    const int result = pockLevelFull();
    ringTestFailBorrowAt(0);
    if (result >= 0) {
      ran = true;
      EXPECT_EQ(pockFirstFault(), 0) << n;
    } else {
      ++failures;
      EXPECT_EQ(pockFirstFault(), kPockCodeNoMemory) << n;
    }
    EXPECT_EQ(ctreeNodeCount(), 0) << n;
    TearDown();
  }
  EXPECT_TRUE(ran);
  EXPECT_GT(failures, 2);
}

// The self-merge of the cut regions (stock mode) stopped by its limit: code 3043 ("1511"), no
// memory fault, -1. Under the production limit the same three crossing squares merge until no two
// contours of the layer cross twice, checked pair by pair.
TEST_F(RingLimitLevelTest, CutRegionSelfMergeLimit) {
  const auto fill = [] {
    ASSERT_EQ(ringCutLayersEnable(1), 0);
    for (double x : {0.0, 6.0, 12.0}) {
      const std::vector<ContourElement> sq = rectElems(x, x, x + 10, x + 10, true);
      ContourHeader h{};
      h.ccw = 1;
      h.leftSide = 1;
      h.count = static_cast<int>(sq.size());
      ASSERT_EQ(layerInsertContour("CUT_SPAN", sq.data(), &h, -1), 1);
    }
  };
  fill();
  const long before = ringCutSetMaxMergeRounds(1);
  EXPECT_EQ(before, kCutMaxMergeRounds);
  EXPECT_EQ(ringCutMergeSelf("CUT_SPAN"), -1);
  ringCutSetMaxMergeRounds(before);
  EXPECT_EQ(pockFirstFault(), kPockCodeCutLimit);
  EXPECT_EQ(pockMessageId(kPockCodeCutLimit), std::string("1511"));

  TearDown();
  SetUp();
  fill();
  const int count = ringCutMergeSelf("CUT_SPAN");
  ASSERT_GE(count, 1);
  EXPECT_EQ(pockFirstFault(), 0);
  std::vector<std::vector<ContourElement>> c(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ContourHeader h{};
    ASSERT_EQ(layerGetHeader("CUT_SPAN", &h, i), i);
    c[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(h.count) + 1);
    ASSERT_EQ(
        layerGetContour("CUT_SPAN", c[static_cast<std::size_t>(i)].data(), h.count + 1, &h, i), i);
    c[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(h.count));
  }
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const auto& a = c[static_cast<std::size_t>(i)];
      const auto& b = c[static_cast<std::size_t>(j)];
      EXPECT_LT(isectContours(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), isectRecords(), kIsectRecordMax),
                2)
          << i << " " << j;
    }
  }
  ringCutLayersFree();
}

}  // namespace
