// The next ring round an island whose reduced copy is broken. At allowance 0 a level's island
// reaches the ring builder as its own polygon of short lines, and its reduced copy (lines refitted
// with arcs, kinks shorter than 0.01 merged) only saves time. On a stretch where the fit puts a
// nearly straight arc (radius 7,500 over a chord of 0.6) between two arcs, the merge takes that arc
// for a kink of no length (its sweep lies below the turn tolerance) and joins both neighbours at
// its middle: one neighbour's end then lies 0.17 off its circle. The copy's offset comes nearer to
// it than the step: no loop at a stepover of 0.04 of the diameter and more, a failure (3297) at
// every attempt below, while the island's own offset holds. The level failed with 3297 where
// allowance 0.0001 cut. The fixture is that stretch of a level of a real part (41 points, the
// engine's units: tool radius 10) closed into an island by two lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine_reset.h"
#include "offset_oracles.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_reduce.h"
#include "pocket/contour_tree.h"
#include "pocket/corner_rounding.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"

namespace {
using pocktest::polygon;

constexpr double kRadius = 10.0;

class RingReducedIslandTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    pocktest::resetPocketEngine();
    ringCornerResetState();
  }
};

// The island, clockwise: the stretch up the part's side, closed by two lines at x = -40.
std::vector<ContourElement> island() {
  std::vector<Point2D> p = {
      {-77.50153351, -28.28626251}, {-78.12789154, -27.78898430}, {-79.35074615, -26.75771523},
      {-79.95919037, -26.23832130}, {-80.54217529, -25.69174957}, {-81.11183929, -25.13042259},
      {-81.67897034, -24.56620026}, {-82.24076080, -23.99669266}, {-82.76057434, -23.39111328},
      {-83.23015594, -22.74656677}, {-83.66781616, -22.07809448}, {-84.10553741, -21.40846634},
      {-84.53668976, -20.73464012}, {-84.96538544, -20.05920410}, {-85.36818695, -19.36865997},
      {-86.56703186, -17.28954506}, {-87.75692749, -15.20529079}, {-88.14913940, -14.50805092},
      {-88.49423218, -13.78820419}, {-88.78060150, -13.04393578}, {-89.00681305, -12.27923203},
      {-89.17143250, -11.49894714}, {-89.27342224, -10.70803356}, {-89.31212616, -9.91151237},
      {-89.28730011, -9.11443710},  {-89.19910431, -8.32186794},  {-89.16712952, -8.12454987},
      {-89.12148285, -7.87877226},  {-89.09982300, -7.73073101},  {-89.54207611, -6.30655479},
      {-89.65513611, -5.92291164},  {-89.83499146, -5.14484119},  {-89.95213318, -4.35603333},
      {-90.00610352, -3.56040072},  {-89.99657440, -2.76299644},  {-89.92359924, -1.96888125},
      {-89.78763580, -1.18309546},  {-89.58956146, -0.41062596},  {-89.53032684, -0.21971174},
      {-89.46726227, -0.02992804},  {-89.46459961, 0.06562825}};
  const Point2D first = p.front(), last = p.back();
  p.push_back({-40, last.y});
  p.push_back({-40, first.y});
  return polygon(p);
}

// The pocket in MAIN: a rectangle round the island, both at allowance -R (the level's contours
// are already the tool centre's), so the first rings lie on the contours themselves.
void setPocket(const std::vector<ContourElement>& isl) {
  ASSERT_EQ(layerCreate("MAIN"), 1);
  const std::vector<ContourElement> outer =
      polygon({{-130, -60}, {-10, -60}, {-10, 40}, {-130, 40}});
  ContourHeader h{};
  h.ccw = 1;
  h.leftSide = 1;
  h.allowance = -kRadius;
  h.count = static_cast<int>(outer.size());
  ASSERT_EQ(layerInsertContour("MAIN", outer.data(), &h, -1), 1);
  h.ccw = 0;
  h.count = static_cast<int>(isl.size());
  ASSERT_EQ(layerInsertContour("MAIN", isl.data(), &h, -1), 1);
  pockAllowancesFromLayer("MAIN");
}

// The loops of the offset of c by d to side 1 (out of the clockwise island) in the ring builder's
// mode: their number, 0 for none, -1 for a failed offset.
int offsetLoops(const std::vector<ContourElement>& c, double d) {
  std::vector<ContourElement> buf(20000);
  std::vector<ContourElement*> loops(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  PockEngine& eng = pockEngine();
  eng.offsetStrict = 0;
  eng.offsetRingMode = 1;
  eng.offsetNarrowCheck = 0;
  return contOffset(c.data(), static_cast<int>(c.size()), 1, d, buf.data(),
                    static_cast<int>(buf.size()), nullptr, loops.data(), counts.data());
}

// Stepovers from 0.005 to 1 of the diameter: the reduced copy fails or gives no loop at each (the
// oracle, printed as a table), and still the first rings are built without a fault, and the
// island's next ring lies the step from the island (a distance stage may make it up to a tenth
// nearer) and round it.
TEST_F(RingReducedIslandTest, IslandWhoseReducedCopyIsBrokenStillGetsItsRing) {
  const std::vector<ContourElement> isl = island();
  const int n = static_cast<int>(isl.size());
  ASSERT_EQ(contOrientation(isl.data(), n), -1);
  for (const double zm : {0.005, 0.01, 0.02, 0.03, 0.04, 0.1, 0.2, 0.396, 0.5, 1.0}) {
    const double step = 2.0 * kRadius * zm;
    reset();
    pockEngine().pockToolRadius = kRadius;
    // The oracle of the branch: the reduced copy, as the ring builder makes it, and its loops.
    std::vector<ContourElement> reduced = isl;
    const int m = contReduceShort(reduced.data(), n, 0.01 * kRadius, 1);
    ASSERT_GT(m, 0);
    ASSERT_LT(m, n);
    reduced.resize(static_cast<std::size_t>(m));
    const int copyLoops = offsetLoops(reduced, step);
    ASSERT_GT(offsetLoops(isl, step), 0) << zm;    // the island's offset does not vanish
    EXPECT_LE(copyLoops, 0) << "stepover " << zm;  // the fixture's copy is broken here
    const char* copy = copyLoops < 0 ? "fails" : copyLoops == 0 ? "gives no loop" : "holds";
    std::printf("stepover %.3f step %.2f: the reduced copy (%d elements) %s\n", zm, step, m, copy);

    reset();
    setPocket(isl);
    pockEngine().pockToolRadius = kRadius;
    ASSERT_EQ(ctreeInit(1), 1);
    ASSERT_EQ(ringOffsetIslands(kRadius, pockAllowances(), 1), 1) << zm;
    const int spans = ringBuildSpans(kRadius, -kRadius, zm, 1);
    EXPECT_EQ(spans, 1) << "stepover " << zm;
    EXPECT_EQ(pockFirstFault(), 0) << "stepover " << zm;
    if (spans != 1) continue;
    ASSERT_GE(layerCount("GKT"), 1) << zm;
    bool round = false;
    for (int c = 0; c < layerCount("GKT"); ++c) {
      ContourHeader h{};
      ASSERT_GE(layerGetHeader("GKT", &h, c), 0);
      std::vector<ContourElement> ring(static_cast<std::size_t>(h.count) + 8);
      ASSERT_GE(layerGetContour("GKT", ring.data(), static_cast<int>(ring.size()), &h, c), 0);
      ring.resize(static_cast<std::size_t>(h.count));
      for (const Point2D& p : pocktest::contourSamples(ring.data(), h.count, 0.5)) {
        ASSERT_GT(pocktest::contourDist(p, isl.data(), n), 0.9 * step - 1e-6) << zm;
      }
      round = round || contWinding(ring.data(), h.count, Point2D{-60, -10}) != 0;
    }
    EXPECT_TRUE(round) << zm;
  }
}

}  // namespace
