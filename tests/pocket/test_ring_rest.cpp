// The rest passes of a contour-parallel level on a nesting tree of the test's own: concentric
// rectangular rings a wide step apart, whose corners leave stock the rings do not reach. Judged by
// a brute force of the test's own: the distance from points of the tool-centre region to every
// ring and pass. The passes must reach all stock the rings leave, and go nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pocket/contour_element.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
#include "pocket/pock_output.h"
#include "pocket/ring_rest.h"

namespace {

constexpr double kR = 5.0;
// The pocket's walls: a rectangle of 40 R x 24 R.
constexpr double kW = 40 * kR, kH = 24 * kR;

struct Seg {
  Point2D a, b;
};

double segDistance(const Point2D& p, const Seg& s) {
  const double vx = s.b.x - s.a.x, vy = s.b.y - s.a.y, len2 = vx * vx + vy * vy;
  const double t =
      len2 > 0 ? std::clamp(((p.x - s.a.x) * vx + (p.y - s.a.y) * vy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - s.a.x - t * vx, p.y - s.a.y - t * vy);
}

double nearest(const Point2D& p, const std::vector<Seg>& segs) {
  double d = HUGE_VAL;
  for (const Seg& s : segs) d = std::min(d, segDistance(p, s));
  return d;
}

std::vector<ContourElement> rectangle(double x0, double y0, double x1, double y1) {
  return {contMakeLine(x0, y0, x1, y0, 0), contMakeLine(x1, y0, x1, y1, 0),
          contMakeLine(x1, y1, x0, y1, 0), contMakeLine(x0, y1, x0, y0, 0)};
}

class RingRest : public ::testing::Test {
 protected:
  void SetUp() override {
    pockRunReset();
    ctreeResetState();
    pockOutputRunReset();
    pockEngine().pockToolRadius = kR;
  }
  void TearDown() override {
    ringRestSetCellBudget(0);
    pockListFree(pockOutput().pockCollected);
    pockOutput().pockCollected = nullptr;
    pockOutputRunReset();
    ctreeResetState();
  }

  // The tree's rings: the tool-centre contour R inside the walls, then every step further in,
  // and last the middle line out and back (closer than a step to the innermost ring). Returns
  // them as segments.
  std::vector<Seg> buildRings(double step) {
    EXPECT_EQ(ctreeInit(1), 1);
    std::vector<Seg> segs;
    int depth = 0;
    auto add = [&](const std::vector<ContourElement>& e) {
      ContourHeader h{};
      h.count = static_cast<int>(e.size());
      h.leftSide = 1;
      h.ccw = 1;
      EXPECT_GE(ctreeAdd(e.data(), &h, 0, depth++), 0);
      for (const ContourElement& x : e) segs.push_back({{x.p0, x.p1}, {x.p2, x.p3}});
    };
    for (double d = kR; 2 * d < kH; d += step) add(rectangle(d, d, kW - d, kH - d));
    const double m = 0.5 * kH;
    add({contMakeLine(m, m, kW - m, m, 0), contMakeLine(kW - m, m, m, m, 0)});
    return segs;
  }

  RingRestPocket pocket(double stepFactor, double corner) const {
    RingRestPocket p;
    p.polylines = {{{0, 0}, {kW, 0}, {kW, kH}, {0, kH}}};
    p.clearance = {kR};
    p.toolRadius = kR;
    p.stepFactor = stepFactor;
    p.cornerRadius = corner;
    return p;
  }

  // Runs the passes with collected output; their lines (joins included) in cutting order.
  std::vector<Seg> runPasses(const RingRestPocket& p, int* result) {
    pockCollectStart();
    *result = ringRestPasses(p);
    std::vector<const PockElemNode*> nodes;
    const PockElemList* list = pockOutput().pockCollected;
    for (const PockElemNode* n = list != nullptr ? list->first : nullptr; n != nullptr;
         n = n->next) {
      nodes.push_back(n);
    }
    std::vector<Seg> out;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      for (int i = 0; i < (*it)->count; ++i) {
        const ContourElement& e = (*it)->elements[i];
        out.push_back({{e.p0, e.p1}, {e.p2, e.p3}});
      }
    }
    return out;
  }
};

// Points of the tool-centre region every tenth of R.
std::vector<Point2D> centreRegion() {
  std::vector<Point2D> pts;
  for (double y = kR; y <= kH - kR + 1e-9; y += 0.1 * kR) {
    for (double x = kR; x <= kW - kR + 1e-9; x += 0.1 * kR) pts.push_back({x, y});
  }
  return pts;
}

double farthest(const std::vector<Point2D>& pts, const std::vector<Seg>& segs) {
  double worst = 0;
  for (const Point2D& p : pts) worst = std::max(worst, nearest(p, segs));
  return worst;
}

double length(const std::vector<Seg>& segs) {
  double l = 0;
  for (const Seg& s : segs) l += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  return l;
}

struct ReachCase {
  const char* name;
  double stepFactor;  // the rings' step is 2 x stepFactor x R
  double corner;      // the cutter's corner radius
  double reach;       // against R: what the cutter counts as reached
  bool passes;        // the rings leave stock beyond that reach
};

// Rings 1.96 R apart (a stepover of 0.99 D) overlap along their sides, and their corners leave
// stock farther than R from both; rings 1.7 R apart leave corners 0.996 R from them: stock under a
// ball's or torus' corner (reached within 0.9 R), none for a flat end mill. The passes reach all of
// it (no point farther than the reach from a ring or pass) and go only where it stands: each pass
// line has a point within R of it that the rings left.
TEST_F(RingRest, PassesReachWhatTheRingsLeaveAndNothingElse) {
  const ReachCase cases[] = {
      {"flat, 0.99 D", 0.98, 0, 1.0, true},
      {"flat, 0.85 D", 0.85, 0, 1.0, false},
      {"ball, 0.85 D", 0.85, kR, 0.9, true},
      {"torus of corner 0.4 R, 0.85 D", 0.85, 0.4 * kR, 0.9, true},
      {"ball, 0.6 D", 0.6, kR, 0.9, false},
      {"ball, 0.99 D", 0.98, kR, 0.98, true},
  };
  const std::vector<Point2D> pts = centreRegion();
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::vector<Seg> rings = buildRings(2 * c.stepFactor * kR);
    const RingRestPocket p = pocket(c.stepFactor, c.corner);
    EXPECT_NEAR(ringRestReach(p), c.reach * kR, 1e-9);
    const double reach = ringRestReach(p) + 0.02 * kR;
    EXPECT_EQ(farthest(pts, rings) > reach, c.passes);
    int result = 0;
    const std::vector<Seg> passes = runPasses(p, &result);
    ASSERT_GE(result, 0);
    EXPECT_EQ(result > 0, c.passes);
    std::vector<Seg> all = rings;
    all.insert(all.end(), passes.begin(), passes.end());
    EXPECT_LE(farthest(pts, all), reach);
    // Stock, not the overlap of rings, calls each pass: within R of every pass line lies a point
    // the rings left beyond the reach.
    std::vector<Point2D> left;
    for (const Point2D& q : pts) {
      if (nearest(q, rings) > ringRestReach(p)) left.push_back(q);
    }
    for (const Seg& s : passes) {
      const bool calledFor = std::any_of(left.begin(), left.end(), [&](const Point2D& q) {
        return segDistance(q, s) <= kR + 0.3 * kR;
      });
      EXPECT_TRUE(calledFor) << s.a.x << "," << s.a.y << " - " << s.b.x << "," << s.b.y;
    }
    // The corners are small beside the rings.
    EXPECT_LT(length(passes), 0.1 * length(rings));
    TearDown();
  }
}

// A pocket larger than a band of the cell budget is rastered in bands of rows at the same cell
// size, and its passes reach every point. Before, the cells grew with the pocket: cells wider than
// the tool put the row passes (one per row of cells) more than a diameter apart, and the stock
// between them counted as reached. Here a level whose rings reached nothing (a tree with none),
// 10 R x 300 R inside, rastered whole at the budget would have taken cells of 2.06 R. A pocket
// whose one row exceeds the budget is refused with a code of its own (it said 3020, "not enough
// memory", for a work limit), not judged coarser.
TEST_F(RingRest, LargePocketIsJudgedInBandsAsFinely) {
  constexpr double kLong = 302 * kR, kNarrow = 12 * kR;
  ASSERT_EQ(ctreeInit(1), 1);
  RingRestPocket p;
  p.polylines = {{{0, 0}, {kNarrow, 0}, {kNarrow, kLong}, {0, kLong}}};
  p.clearance = {kR};
  p.toolRadius = kR;
  p.stepFactor = 0.98;
  // 71 columns of 0.2 R (the region and R about it): bands of 8 rows.
  ringRestSetCellBudget(1000);
  int result = 0;
  const std::vector<Seg> passes = runPasses(p, &result);
  ASSERT_GT(result, 0);
  double worst = 0;
  for (double y = kR; y <= kLong - kR + 1e-9; y += 0.25 * kR) {
    for (double x = kR; x <= kNarrow - kR + 1e-9; x += 0.25 * kR) {
      worst = std::max(worst, nearest({x, y}, passes));
    }
  }
  EXPECT_LE(worst, 1.02 * kR);

  pockListFree(pockOutput().pockCollected);
  pockOutput().pockCollected = nullptr;
  ringRestSetCellBudget(100);
  const std::vector<Seg> none = runPasses(p, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(pockLastCode(), kRingRestCodeTooWide);
}

}  // namespace
