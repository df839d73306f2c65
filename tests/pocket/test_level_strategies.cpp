// The contour-parallel level strategies run directly on a MAIN layer: every ring of the level cut,
// the direct strategy's stepover fitted per level only, the tree freed on every exit (each
// allocation failing in turn), the gap rule of the direct strategy, and the rotation of a ring to
// the middle of its longest line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine_reset.h"
#include "framework/memory.h"
#include "pocket/contour_element.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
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
#include "toolpath_check.h"

namespace {

class LevelStrategyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pocktest::resetPocketEngine();
    PockEngine& e = pockEngine();
    e.pockToolRadius = 5;
    e.pockStepFactor = 0.5 * 0.99;
    e.ccpOuterOrientation = 1;
  }
  void TearDown() override {
    memResetState();
    pockOutputRunReset();
    ctreeResetState();
    pockStackResetState();
    linkSearchResetState();
    layerResetState();
  }
};

std::vector<ContourElement> rect(double x0, double y0, double x1, double y1, bool ccw) {
  std::vector<ContourElement> e = {contMakeLine(x0, y0, x1, y0, 0), contMakeLine(x1, y0, x1, y1, 0),
                                   contMakeLine(x1, y1, x0, y1, 0),
                                   contMakeLine(x0, y1, x0, y0, 0)};
  if (!ccw) {
    std::vector<ContourElement> r;
    for (auto it = e.rbegin(); it != e.rend(); ++it) {
      r.push_back(contMakeLine(it->p2, it->p3, it->p0, it->p1, 0));
    }
    return r;
  }
  return e;
}

// MAIN and INPUT: an outer rectangle (counter-clockwise, outer) and a clockwise island.
void pocketWithIsland() {
  for (const char* layer : {"MAIN", "INPUT"}) {
    layerCreate(layer);
    const std::vector<ContourElement> outer = rect(0, 0, 80, 60, true);
    const std::vector<ContourElement> island = rect(30, 20, 50, 40, false);
    ContourHeader h{};
    h.count = 4;
    h.leftSide = 1;
    h.ccw = 1;
    h.zBottom = -5;
    layerInsertContour(layer, outer.data(), &h, -1);
    h.ccw = 0;
    layerInsertContour(layer, island.data(), &h, -1);
  }
  pockAllowancesFromLayer("MAIN");
}

// The collected path's length and new starts.
struct Collected {
  double length = 0;
  int starts = 0;
  int elements = 0;
};
Collected collected() {
  Collected c;
  const PockElemList* list = pockOutput().pockCollected;
  for (const PockElemNode* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
    for (int i = 0; i < n->count; ++i) {
      c.length += contElemLength(n->elements[i]);
      c.starts += n->elements[i].tag != 0 ? 1 : 0;
      ++c.elements;
    }
  }
  return c;
}

}  // namespace

// Both linkings cut the level: the path is at least as long as the pocket's area over the step.
TEST_F(LevelStrategyTest, FullLevelCutsTheRings) {
  for (int direct : {0, 1}) {
    SetUp();
    pockEngine().pockDirectLinking = direct;
    pocketWithIsland();
    pockCollectStart();
    EXPECT_GE(pockLevelFull(), 0) << direct;
    const Collected c = collected();
    const double step = 2 * pockEngine().pockStepFactor * 5;
    // The tool-centre region (70 x 50 less the island grown by R) over the step, roughly.
    EXPECT_GT(c.length, (70 * 50 - 30 * 30) / step * 0.8) << direct;
    EXPECT_GE(c.starts, 1);
    EXPECT_EQ(ctreeNodeCount(), 0);  // the tree is freed
    TearDown();
  }
}

// A level begun with a start ring matched (as a level that linked one tree leaves it) links only
// the start ring's tree when it retracts at each plane, without direct linking or stock mode; a
// rest pass links every tree. A wall across the pocket, leaving gaps narrower than the tool, cuts
// the rings into a left and a right tree; the start point lies on the left.
TEST_F(LevelStrategyTest, KeepFirstTreeOnly) {
  struct Case {
    const char* name;
    int found, direct, retract, restPass;
    bool rightCut;
  };
  const Case cases[] = {
      {"start ring matched", 1, 0, 1, 0, false}, {"rest pass", 1, 0, 1, 1, true},
      {"no match yet", 0, 0, 1, 0, true},        {"retractEachPlane off", 1, 0, 0, 0, true},
      {"direct linking", 1, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    SetUp();
    PockEngine& e = pockEngine();
    e.pockDirectLinking = c.direct;
    e.pockRetractEachPlane = c.retract;
    e.pockRestPass = c.restPass;
    e.pockStartSet = 1;
    e.pockStartPoint = {20, 20};
    e.ctreeStartMatch.found = c.found;
    layerCreate("MAIN");
    ContourHeader h{};
    h.count = 4;
    h.leftSide = 1;
    h.ccw = 1;
    h.zBottom = -5;
    layerInsertContour("MAIN", rect(0, 0, 100, 40, true).data(), &h, -1);
    h.ccw = 0;
    layerInsertContour("MAIN", rect(45, 4, 55, 36, false).data(), &h, -1);
    pockAllowancesFromLayer("MAIN");
    EXPECT_EQ(pockKeepFirstTreeOnly(), c.found && !c.direct && c.retract ? 1 : 0) << c.name;
    pockCollectStart();
    EXPECT_GE(pockLevelFull(), 0) << c.name;
    double left = 1e9, right = -1e9;
    const PockElemList* list = pockOutput().pockCollected;
    for (const PockElemNode* n = list != nullptr ? list->first : nullptr; n; n = n->next) {
      for (int i = 0; i < n->count; ++i) {
        left = std::min({left, n->elements[i].p0, n->elements[i].p2});
        right = std::max({right, n->elements[i].p0, n->elements[i].p2});
      }
    }
    EXPECT_LT(left, 45) << c.name;
    EXPECT_EQ(right > 55, c.rightCut) << c.name << " right " << right;
    TearDown();
  }
}

// The direct strategy fits its stepover to the level's narrowest gap for that level only: the
// run's factor is in force again for the next level.
TEST_F(LevelStrategyTest, DirectStepoverFittedPerLevel) {
  pockEngine().pockDirectLinking = 1;
  pockEngine().pockStepFactor = 0.45;
  pocketWithIsland();
  pockCollectStart();
  EXPECT_GE(pockLevelFull(), 0);
  EXPECT_EQ(pockEngine().pockStepFactor, 0.45);
}

// The gap rule: n equal steps fill the gap; a gap of 10 + 0.05 (10 after the margin) with a step
// of 4 gives 3 steps of 10 / 3.
TEST_F(LevelStrategyTest, DirectGapRule) {
  EXPECT_EQ(pockDirectStepCount(10, 4), 3);
  const double g = 10.05 - 0.05;
  const int n = pockDirectStepCount(g, 4);
  const double r = 2;
  const double factor = g / (r * n * 2);
  EXPECT_NEAR(2 * factor * r, 10.0 / 3, 1e-12);
  EXPECT_EQ(pockDirectStepCount(3.9, 4), 1);
  EXPECT_EQ(pockDirectStepCount(8, 4), 3);
  EXPECT_EQ(pockDirectStepCount(-1, 4), 1);
  EXPECT_EQ(pockDirectStepCount(10, 0), 1);
}

// Every allocation failing in turn: the level fails or completes, and the tree is freed on every
// exit (the sanitizer's leak check sees the rest).
TEST_F(LevelStrategyTest, TreeFreedOnEveryExit) {
  for (long n : {1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 10L, 14L, 20L, 40L, 80L, 160L}) {
    SetUp();
    pocketWithIsland();
    memTestFailAt(n);
    const int result = pockLevelFull();
    memTestFailAt(0);
    EXPECT_GE(result, -1) << n;
    EXPECT_EQ(ctreeNodeCount(), 0) << n;
    TearDown();
  }
}

// A ring is rotated to start in the middle of its longest line; without a line, or with a
// longest line shorter than R, it stays.
TEST_F(LevelStrategyTest, RotateToLongestLine) {
  ASSERT_EQ(ctreeInit(1), 1);
  const std::vector<ContourElement> r = rect(0, 0, 30, 10, true);
  ContourHeader h{};
  h.count = 4;
  h.leftSide = 1;
  ASSERT_EQ(ctreeAdd(r.data(), &h, 0, 0), 0);
  EXPECT_EQ(pockRotateToLongestLine(0), 1);
  const ContourTreeNode* node = ctreeNodeAt(0);
  ASSERT_EQ(node->count, 5);
  std::vector<ContourElement> e(5);
  ctreeGetElems(e.data(), 5, node->block);
  EXPECT_TRUE(contSamePoint(contElemStart(e[0]), {15, 0}));
  EXPECT_TRUE(contSamePoint(contElemEnd(e[4]), {15, 0}));
  double len = 0;
  for (const ContourElement& x : e) len += contElemLength(x);
  EXPECT_NEAR(len, 80, 1e-9);
  for (int i = 0; i + 1 < 5; ++i) {
    EXPECT_TRUE(contSamePoint(contElemEnd(e[i]), contElemStart(e[i + 1])));
  }
  // A small square: its lines are shorter than R.
  const std::vector<ContourElement> s = rect(0, 0, 4, 4, true);
  ASSERT_EQ(ctreeAdd(s.data(), &h, 0, 0), 1);
  EXPECT_EQ(pockRotateToLongestLine(1), 0);
  // A circle of arcs has no line.
  const std::vector<ContourElement> c = {contMakeArc(0, 0, 10, 0, -10, 0, 10, 1, 0),
                                         contMakeArc(0, 0, -10, 0, 10, 0, 10, 1, 0)};
  h.count = 2;
  ASSERT_EQ(ctreeAdd(c.data(), &h, 0, 0), 2);
  EXPECT_EQ(pockRotateToLongestLine(2), 0);
  EXPECT_EQ(pockRotateToLongestLine(9), -1);
}

// The plain level (no stepover): the first rings only, each linked.
TEST_F(LevelStrategyTest, PlainLevel) {
  pocketWithIsland();
  pockCollectStart();
  EXPECT_GE(pockLevelSimple(), 0);
  const Collected c = collected();
  // The outer ring (70 x 50) and the island's ring (30 x 30 with round corners) at least.
  EXPECT_GT(c.length, 240 + 80);
  EXPECT_EQ(ctreeNodeCount(), 0);
}

// The narrowest gap between the boundary rings and the island rings.
TEST_F(LevelStrategyTest, SpanIslandGap) {
  EXPECT_EQ(pockSpanIslandGap(), 0.0);
  layerCreate("SPAN");
  layerCreate("GKT");
  const std::vector<ContourElement> a = rect(0, 0, 100, 100, true);
  const std::vector<ContourElement> b = rect(20, 30, 40, 50, false);
  ContourHeader h{};
  h.count = 4;
  layerInsertContour("SPAN", a.data(), &h, -1);
  EXPECT_EQ(pockSpanIslandGap(), 0.0);
  layerInsertContour("GKT", b.data(), &h, -1);
  EXPECT_NEAR(pockSpanIslandGap(), 20, 1e-9);
}

namespace {

// The collected path's elements in cutting order (the list runs newest first), arcs as chords of
// sag below 0.001.
std::vector<std::pair<Point2D, Point2D>> collectedSegments() {
  std::vector<const PockElemNode*> nodes;
  const PockElemList* list = pockOutput().pockCollected;
  for (const PockElemNode* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
    nodes.push_back(n);
  }
  std::vector<std::pair<Point2D, Point2D>> out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    for (int i = 0; i < (*it)->count; ++i) {
      const ContourElement& e = (*it)->elements[i];
      if (e.type != kContArc) {
        out.push_back({{e.p0, e.p1}, {e.p2, e.p3}});
        continue;
      }
      const double a0 = std::atan2(e.p3 - e.p1, e.p2 - e.p0);
      double a1 = std::atan2(e.p5 - e.p1, e.p4 - e.p0);
      while (e.dir > 0 && a1 <= a0) a1 += 2 * std::numbers::pi;
      while (e.dir < 0 && a1 >= a0) a1 -= 2 * std::numbers::pi;
      const int n = 64;
      for (int k = 0; k < n; ++k) {
        const double s = a0 + (a1 - a0) * k / n, t = a0 + (a1 - a0) * (k + 1) / n;
        out.push_back({{e.p0 + e.radius * std::cos(s), e.p1 + e.radius * std::sin(s)},
                       {e.p0 + e.radius * std::cos(t), e.p1 + e.radius * std::sin(t)}});
      }
    }
  }
  return out;
}

// The uncut area of the 80 x 60 pocket with its 20 x 20 island for a tool of radius 5, by a
// raster of the test's own (cells of 0.1): the material the tool can reach is every point within
// R of a tool-centre position (at least R inside the outer rectangle and R outside the island);
// a point is cut when some path segment comes within R + 0.01 of it.
double ownUncutArea(const std::vector<std::pair<Point2D, Point2D>>& path) {
  constexpr double kR = 5, kCell = 0.1;
  auto centreOk = [](double x, double y) {
    const double dx = std::max({30 - x, x - 50, 0.0}), dy = std::max({20 - y, y - 40, 0.0});
    return x >= kR && x <= 80 - kR && y >= kR && y <= 60 - kR && std::hypot(dx, dy) >= kR;
  };
  // Reachable: some tool-centre position within R (the point itself, or one on two circles of 32
  // directions about it).
  auto reachable = [&](double x, double y) {
    if (centreOk(x, y)) return true;
    for (int k = 0; k < 32; ++k) {
      const double a = 2 * std::numbers::pi * k / 32;
      for (double d : {0.5 * kR, kR - 1e-9}) {
        if (centreOk(x + d * std::cos(a), y + d * std::sin(a))) return true;
      }
    }
    return false;
  };
  double area = 0;
  for (double y = 0.5 * kCell; y < 60; y += kCell) {
    for (double x = 0.5 * kCell; x < 80; x += kCell) {
      if (x > 30 && x < 50 && y > 20 && y < 40) continue;
      if (!reachable(x, y)) continue;
      bool cut = false;
      for (const auto& [a, b] : path) {
        const double vx = b.x - a.x, vy = b.y - a.y, len2 = vx * vx + vy * vy;
        const double t =
            len2 > 0 ? std::clamp(((x - a.x) * vx + (y - a.y) * vy) / len2, 0.0, 1.0) : 0.0;
        const double ex = x - a.x - t * vx, ey = y - a.y - t * vy;
        if (ex * ex + ey * ey <= (kR + 0.01) * (kR + 0.01)) {
          cut = true;
          break;
        }
      }
      if (!cut) area += kCell * kCell;
    }
  }
  return area;
}

// The uncut area bench_pocket reports: the checker's C2 over the segments sent as feed moves at
// the floor z -5 (a rapid over every gap).
double checkerUncutArea(const std::vector<std::pair<Point2D, Point2D>>& path) {
  std::string pof;
  char line[160];
  Point2D at{1e300, 1e300};
  for (const auto& [a, b] : path) {
    if (std::hypot(a.x - at.x, a.y - at.y) > 1e-6) {
      std::snprintf(line, sizeof line, "31: oM( z[/10] )\n31: oM( x[/%.8f] y[/%.8f] )\n", a.x, a.y);
      pof += line;
      pof += "31: oL( z[/-5] )\n";
    }
    std::snprintf(line, sizeof line, "31: oL( x[/%.8f] y[/%.8f] )\n", b.x, b.y);
    pof += line;
    at = b;
  }
  pof += "0: cycleEnd(test)\n";
  tpc::Path p;
  if (!tpc::readPofText(p, pof, tpc::Tool::flat(5), "level")) return -1;
  tpc::Pocket pocket;
  pocket.outer = tpc::rectangle(0, 0, 80, 60, 0, 0);
  pocket.islands.push_back(tpc::polygon({{30, 20}, {30, 40}, {50, 40}, {50, 20}}, 0, 0));
  tpc::CoverOptions cover;
  cover.floorZ = -5;
  cover.step = 2 * pockEngine().pockStepFactor * 5;
  return tpc::checkCoverClear(p, pocket, cover).uncutArea;
}

}  // namespace

// At stepovers above 0.5 D the level's rings left the middle between the island ring and the
// boundary rings standing (no word, result success). The level's rest passes now reach it: the
// test's own raster and the checker's measure that bench_pocket reports find no uncut area at
// 0.5, 0.8 and 0.95 D, and both find the same stock where a path cut short leaves it.
TEST_F(LevelStrategyTest, WideStepoverLeavesNothingUncut) {
  for (double factor : {0.5, 0.8, 0.95}) {
    SetUp();
    pockEngine().pockStepFactor = factor * 0.99;
    pocketWithIsland();
    pockCollectStart();
    ASSERT_GE(pockLevelFull(), 0) << factor;
    const std::vector<std::pair<Point2D, Point2D>> path = collectedSegments();
    EXPECT_LT(ownUncutArea(path), 0.05) << factor;
    EXPECT_LT(checkerUncutArea(path), 0.05) << factor;
    // The bench's measure (the checker's) agrees with the test's own where stock is left.
    const std::vector<std::pair<Point2D, Point2D>> half(path.begin(),
                                                        path.begin() + path.size() / 2);
    const double own = ownUncutArea(half), checker = checkerUncutArea(half);
    EXPECT_GT(own, 50) << factor;
    EXPECT_NEAR(checker, own, 0.03 * own + 2) << factor;
    TearDown();
  }
}
