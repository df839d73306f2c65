// Whole contour-parallel levels on a dense star pocket, their uncut stock measured twice: by the
// raster measure of pocket_uncut_raster.h (the one the pocket benchmark uses where the checker's
// raster is too large) and by the independent checker's cover raster. The two must agree, and a
// ring offset that fails must not leave the rest of the level uncut.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "collected_moves.h"
#include "pocket/contour_element.h"
#include "pocket/contour_offset.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pock_output.h"
#include "toolpath_check.h"

namespace {
constexpr double kR = 5.0;  // tool radius
constexpr double kFloor = -5.0;
constexpr double kCell = 0.05 * kR;
// Lines of the star's outline; its islands get an eighth each.
constexpr int kStarLines = 2400;

using Polygon = std::vector<Point2D>;

// A star of n lines about radius 50 (seven lobes and 53 small spikes) with four round islands of
// radius 5: the bench's star at half its size, cut with twice its tool (the same rings at a
// quarter of the raster cells).
std::vector<Polygon> star(int n) {
  std::vector<Polygon> r(1);
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    const double rr = 50 * (1 + 0.25 * std::sin(7 * t) + 0.08 * std::sin(53 * t));
    r[0].push_back({rr * std::cos(t), rr * std::sin(t)});
  }
  for (int q = 0; q < 4; ++q) {
    Polygon c;
    for (int i = 0; i < n / 8; ++i) {
      const double t = -2 * std::numbers::pi * i / (n / 8);
      c.push_back(
          {(q & 1 ? 20.0 : -20.0) + 5 * std::cos(t), (q & 2 ? 20.0 : -20.0) + 5 * std::sin(t)});
    }
    r.push_back(c);
  }
  return r;
}

void fillLayer(const char* name, const std::vector<Polygon>& region) {
  layerCreate(name);
  for (std::size_t k = 0; k < region.size(); ++k) {
    std::vector<ContourElement> e;
    const Polygon& p = region[k];
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Point2D a = p[i], b = p[(i + 1) % p.size()];
      e.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
    }
    ContourHeader h{};
    h.count = static_cast<int>(e.size());
    h.leftSide = 1;
    h.ccw = k == 0 ? 1 : 0;
    h.zTop = 0;
    h.zBottom = kFloor;
    layerInsertContour(name, e.data(), &h, -1);
  }
}

// One level at stepover 0.5 D; the collected path in cutting order (tag not 0: a new cut).
struct Level {
  int result = 0;
  int stoppedEarly = 0;
  std::vector<ContourElement> path;
};

Level runLevel(const std::vector<Polygon>& region) {
  pockRunReset();
  layerResetState();
  pockGeometryResetState();
  pockOutputRunReset();
  PockEngine& e = pockEngine();
  e.pockToolRadius = kR;
  e.pockStepFactor = 0.5 * 0.99;
  e.ccpOuterOrientation = 1;
  fillLayer("INPUT", region);
  fillLayer("MAIN", region);
  pockAllowancesFromLayer("MAIN");
  pockCollectStart();
  Level level;
  level.result = pockLevelFull();
  level.stoppedEarly = ringStoppedEarly();
  std::vector<const PockElemNode*> nodes;
  const PockElemList* list = pockOutput().pockCollected;
  for (const PockElemNode* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
    nodes.push_back(n);
  }
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    for (int i = 0; i < (*it)->count; ++i) level.path.push_back((*it)->elements[i]);
  }
  ringCutLayersFree();
  pockListFree(pockOutput().pockCollected);
  pockOutput().pockCollected = nullptr;
  return level;
}

double rasterUncut(const std::vector<Polygon>& region, const std::vector<ContourElement>& path) {
  return qdtest::rasterUncutArea(qdtest::rasterPolygons(region), qdtest::collectedFloorMoves(path),
                                 kR, kCell)
      .uncutArea;
}

// The checker's cover raster of the same path: its uncut area (-1 when it refuses the path).
double checkerUncut(const std::vector<Polygon>& region, const std::vector<ContourElement>& path) {
  std::string s;
  char line[256];
  qdtest::RasterPoint at{HUGE_VAL, HUGE_VAL};
  for (const qdtest::RasterMove& m : qdtest::collectedFloorMoves(path)) {
    if (m.a.x != at.x || m.a.y != at.y) {  // a new cut: up, across, down
      std::snprintf(line, sizeof line,
                    "31: oM( z[/10] )\n31: oM( x[/%.8f] y[/%.8f] )\n31: oL( z[/%.8f] )\n", m.a.x,
                    m.a.y, kFloor);
      s += line;
    }
    at = m.b;
    std::snprintf(line, sizeof line, "31: oL( x[/%.8f] y[/%.8f] )\n", m.b.x, m.b.y);
    s += line;
  }
  s += "0: cycleEnd(test)\n";
  tpc::Path p;
  if (!tpc::readPofText(p, s, tpc::Tool::flat(kR), "test")) return -1;
  auto pts = [](const Polygon& poly) {
    std::vector<std::pair<double, double>> q;
    for (const Point2D& a : poly) q.emplace_back(a.x, a.y);
    return q;
  };
  tpc::Pocket pocket;
  pocket.outer = tpc::polygon(pts(region[0]), 0, 0);
  for (std::size_t k = 1; k < region.size(); ++k)
    pocket.islands.push_back(tpc::polygon(pts(region[k]), 0, 0));
  tpc::CoverOptions cover;
  cover.floorZ = kFloor;
  cover.step = 2 * 0.5 * kR;
  cover.cell = kCell;
  const tpc::Result res = tpc::checkCoverClear(p, pocket, cover);
  if (!res.ok && res.worst == HUGE_VAL) return -1;
  return res.uncutArea;
}

// An observer that makes every attempt of one offset doubtful: the first source of more than
// kForcedLines elements offset after the level's first rings, as an offset that keeps failing.
constexpr int kForcedLines = 1000;
struct Forced {
  int calls = 0;
  int n = -1;
} forced;
void failOneRingOffset(const ContourElement*, int n, double d, int) {
  ++forced.calls;
  if (forced.n < 0 && forced.calls > 8 && n > kForcedLines && d > 2.0) forced.n = n;
  if (n == forced.n) pockEngine().offsetRetry = 1;
}

class LevelUncut : public ::testing::Test {
 protected:
  void TearDown() override {
    contOffsetResetState();
    ringSettingsResetState();
  }
};

// The raster measure and the checker see the same stock: nearly none on a level that clears the
// star, and the same large area when the path stops after a few rings.
TEST_F(LevelUncut, RasterMeasureAgreesWithCheckerOnDenseStar) {
  const std::vector<Polygon> region = star(kStarLines);
  const Level level = runLevel(region);
  ASSERT_GE(level.result, 0);
  EXPECT_EQ(level.stoppedEarly, 0);
  double perimeter = 0;
  for (const Polygon& p : region) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      perimeter += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
    }
  }
  // A row of cells along the walls may be counted either way by either raster.
  const double slack = perimeter * kCell;
  const double raster = rasterUncut(region, level.path);
  const double checker = checkerUncut(region, level.path);
  ASSERT_GE(checker, 0);
  EXPECT_LT(raster, slack);
  EXPECT_NEAR(raster, checker, slack);

  // The first quarter of the path alone: a level whose rings stopped early.
  const std::vector<ContourElement> part(level.path.begin(),
                                         level.path.begin() + level.path.size() / 4);
  const double rasterPart = rasterUncut(region, part);
  const double checkerPart = checkerUncut(region, part);
  EXPECT_GT(rasterPart, 5 * slack);
  EXPECT_NEAR(rasterPart, checkerPart, slack + 0.02 * checkerPart);
}

// A ring offset that fails (every attempt doubtful, its loops refused) stopped the rings and left
// the rest of the pocket standing with a result of success; the level now clears it with its rest
// passes (it keeps a copy of the pocket, so it has no reason to fail).
TEST_F(LevelUncut, FailingRingOffsetIsClearedByTheLevel) {
  const std::vector<Polygon> region = star(kStarLines);
  forced = Forced{};
  contOffsetSetObserver(failOneRingOffset);
  const Level level = runLevel(region);
  contOffsetSetObserver(nullptr);
  ASSERT_GT(forced.n, 0);
  ASSERT_GE(level.result, 0) << "the level failed, code " << pockLastCode();
  EXPECT_EQ(level.stoppedEarly, 1);
  const double raster = rasterUncut(region, level.path);
  const double checker = checkerUncut(region, level.path);
  double perimeter = 0;
  for (const Polygon& p : region) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      perimeter += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
    }
  }
  EXPECT_LT(raster, perimeter * kCell);
  EXPECT_LT(checker, perimeter * kCell);
}

}  // namespace
