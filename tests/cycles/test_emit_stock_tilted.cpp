// The stock map under a leaning tool: the column a body of revolution spans over a plan point,
// the stock a tilted feed removes, the holder against the stock left and the rise up the axis
// before a leaning rapid.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "cycles/emit_stock_floor.h"
#include "cycles/stock_column.h"
#include "cycles/stock_holder.h"
#include "model/holder_query.h"
#include "model/tool_assembly.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

Point3D axisOf(double tiltDeg, double cDeg) {
  return Point3D{std::sin(tiltDeg * kDeg) * std::cos(cDeg * kDeg),
                 std::sin(tiltDeg * kDeg) * std::sin(cDeg * kDeg), std::cos(tiltDeg * kDeg)};
}

// Whether the point lies in the body of revolution (brute force: its height along the axis and
// its distance from it, against the profile).
bool insideBody(const std::vector<StockProfileSeg>& segs, const Point3D& o, const Point3D& a,
                const Point3D& q) {
  const Point3D v{q.x - o.x, q.y - o.y, q.z - o.z};
  const double h = v.x * a.x + v.y * a.y + v.z * a.z;
  const double e = std::sqrt(std::max(0.0, v.x * v.x + v.y * v.y + v.z * v.z - h * h));
  for (const StockProfileSeg& s : segs) {
    if (h < s.h0 || h > s.h1) continue;
    if (e <= s.r0 + (s.r1 - s.r0) * (h - s.h0) / (s.h1 - s.h0)) return true;
  }
  return false;
}

class StockMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emitStockResetState();
    stockHolderResetState();
  }
  void TearDown() override {
    emitStockResetState();
    stockHolderResetState();
  }
  // A map of top 10 over [0, 40]^2 for a cutter of radius 1 (corner c), points at the tip.
  static void start(double corner = 0.0) {
    const EmitStockBox stockBox{0, 0, 40, 40};
    ASSERT_EQ(emitStockStartBoxes(10, &stockBox, 1, 1.0, corner, 0.0), 1);
    emitStockSetCutLength(3.0);
    emitStockSetInUse(1);
  }
  // The map the walk tests read: x up to 19 cut down to 6 by upright passes (a torus of corner
  // 0.4), and two leaning feeds beyond it.
  static void cutForTheWalks() {
    start(0.4);
    for (double y = 0; y <= 40; y += 1) {
      emitStockNotePoint(Point3D{0, y, 6}, 0, Point3D{0, 0, 1});
      emitStockNotePoint(Point3D{18, y, 6}, 1, Point3D{0, 0, 1});
    }
    emitStockNotePoint(Point3D{22, 5, 3}, 0, axisOf(25, 200));
    emitStockNotePoint(Point3D{22, 35, 3}, 1, axisOf(25, 160));
  }
  // Clears x < 20 down to 0 with upright passes (x >= 21 keeps the top) and takes a tool whose
  // shank of radius 1 runs from 3 above the tip to a holder of radius 2 from there up to 15.
  static void clearLeftHalfAndTakeTool(bool upright = false) {
    for (double y = 0; y <= 40; y += 1) {
      emitStockNotePoint(Point3D{0, y, 0}, 0, Point3D{0, 0, 1});
      emitStockNotePoint(Point3D{20, y, 0}, 1, Point3D{0, 0, 1});
    }
    ToolAssembly t{};
    t.freeLength = 3;
    t.neckDiameter = 2;
    t.coneTop = 3;
    t.shankBandDiameter = 2;
    t.holderStart = 3;
    t.holderDiameter1 = 4;
    t.holderConeTop = 3;
    t.holderDiameter2 = 4;
    t.holderTop = 15;
    stockHolderSetTool(&t, 0.0, upright);
  }
  static double cellHeight(double x, double y) {
    EmitStockView v;
    if (emitStockView(&v) == 0) return std::nan("");
    const int i = static_cast<int>(std::floor((x - v.x0) / v.cell));
    const int j = static_cast<int>(std::floor((y - v.y0) / v.cell));
    return v.z[static_cast<std::size_t>(j) * v.nx + i];
  }
};

}  // namespace

// The span of the line through a plan point is the brute-force one: the lowest and highest
// point of the line found inside a cone-and-cylinder body, for upright and leaning axes.
TEST(StockColumn, SpanMatchesBruteForceOverTiltsAndPoints) {
  const std::vector<StockProfileSeg> segs = {{0, 0.5, 1, 1.5}, {1, 1.5, 4, 1.5}, {4, 3, 6, 3}};
  const Point3D o{1, 2, 3};
  for (double tilt : {0.0, 10.0, 30.0, 55.0}) {
    const Point3D a = axisOf(tilt, 35);
    for (double x = -4; x <= 8; x += 0.7) {
      for (double y = -3; y <= 9; y += 0.9) {
        double low = 0, high = 0;
        const int r =
            stockColumnSpan(segs.data(), static_cast<int>(segs.size()), o, a, x, y, &low, &high);
        double bfLow = std::numeric_limits<double>::infinity(), bfHigh = -bfLow;
        for (double z = -10; z <= 15; z += 0.001) {
          if (insideBody(segs, o, a, Point3D{x, y, z})) {
            bfLow = std::min(bfLow, z);
            bfHigh = std::max(bfHigh, z);
          }
        }
        SCOPED_TRACE(testing::Message() << "tilt " << tilt << " at " << x << ", " << y);
        if (bfLow > bfHigh) {
          // a line missed by the samples may still graze the body
          if (r == 1) {
            EXPECT_LT(high - low, 0.01);
          }
          continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_NEAR(low, bfLow, 0.0015);
        EXPECT_NEAR(high, bfHigh, 0.0015);
      }
    }
  }
}

// The body prepared once for many columns gives the heights of stockColumnSpan bit for bit (its
// lowest read from the pieces upward, its highest from the top down, pieces beyond their plan box
// passed over): profiles in order (a corner by chords, a cylinder, a holder's cone and bands) and
// one out of order (every piece read), upright and leaning axes, columns inside, at the edge of
// and beyond the body. The row of the plan reach holds every plan point the reach does.
TEST(StockColumn, ThePreparedBodyAnswersAsTheSpanBitForBit) {
  const std::vector<std::vector<StockProfileSeg>> profiles = {
      {{0, 0.6, 0.1, 0.8}, {0.1, 0.8, 0.4, 0.95}, {0.4, 0.95, 1, 1}, {1, 1, 4, 1}},
      {{0, 1, 3, 1}},
      {{4, 1.2, 5, 2}, {5, 2, 9, 2}, {9, 3.5, 20, 3.5}},
      {{4, 3, 6, 3}, {0, 0.5, 1, 1.5}, {1, 1.5, 4, 1.5}},  // out of order
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  int met = 0, missed = 0;
  for (const auto& segs : profiles) {
    for (double tilt : {0.0, 0.3, 12.0, 33.0, 60.0}) {
      const Point3D o{0.5, -1, 2};
      const Point3D a = axisOf(tilt, 10 + 40 * tilt);
      StockColumnBody body;
      ASSERT_EQ(stockColumnPrepare(&body, segs.data(), static_cast<int>(segs.size()), o, a), 1);
      const StockPlanReach reach(o, vecAdd(o, vecScale(segs.back().h1 + 20, a)), 3.5);
      for (int k = 0; k < 2000; ++k) {
        const double x = o.x + 12 * u(rng), y = o.y + 12 * u(rng);
        double low = 0, high = 0, l2 = 0, h2 = 0;
        const int r =
            stockColumnSpan(segs.data(), static_cast<int>(segs.size()), o, a, x, y, &low, &high);
        SCOPED_TRACE(testing::Message() << "tilt " << tilt << " at " << x << ", " << y);
        ASSERT_EQ(stockColumnLow(body, x, y, &l2), r);
        ASSERT_EQ(stockColumnHigh(body, x, y, &h2), r);
        if (r == 1) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(l2), std::bit_cast<std::uint64_t>(low));
          EXPECT_EQ(std::bit_cast<std::uint64_t>(h2), std::bit_cast<std::uint64_t>(high));
        }
        (r == 1 ? met : missed) += 1;
        double x0 = 0, x1 = 0;
        if (!reach.beyond(x, y)) {
          ASSERT_TRUE(reach.row(y, &x0, &x1));
          EXPECT_TRUE(x >= x0 && x <= x1);
        }
      }
    }
  }
  EXPECT_GT(met, 1000);
  EXPECT_GT(missed, 1000);
}

// A feed with a leaning axis once lowered nothing; now it lowers the columns its cutter spans
// from the stock's height down, never below the cutter's own lowest point there.
TEST_F(StockMapTest, ALeaningFeedLowersTheStockNoFurtherThanItsCutterReaches) {
  for (double corner : {0.0, 0.4, 1.0}) {
    SCOPED_TRACE(corner);
    start(corner);
    const Point3D a = axisOf(25, 0);
    // From above the stock down into it and across at tip height 8 (2 below the top).
    emitStockNotePoint(Point3D{10, 20, 8}, 0, a);
    emitStockNotePoint(Point3D{20, 20, 8}, 1, a);
    // The cutter's profile to judge against: its corner by 64 chords (the map's 6 lie inside).
    std::vector<StockProfileSeg> segs;
    const int n = 64;
    for (int k = 0; k < n; ++k) {
      const double p0 = 0.5 * std::numbers::pi * k / n, p1 = 0.5 * std::numbers::pi * (k + 1) / n;
      if (corner > 0) {
        segs.push_back({corner - corner * std::cos(p0), 1 - corner + corner * std::sin(p0),
                        corner - corner * std::cos(p1), 1 - corner + corner * std::sin(p1)});
      }
    }
    segs.push_back({corner, 1.0, 3.0, 1.0});
    int lowered = 0;
    for (double x = 9; x <= 22; x += 0.25) {
      for (double y = 17; y <= 23; y += 0.25) {
        const double h = cellHeight(x + 0.01, y + 0.01);
        if (h >= 10) continue;
        ++lowered;
        // the cutter's lowest point over the cell's centre along the move (sampled)
        EmitStockView v;
        ASSERT_EQ(emitStockView(&v), 1);
        const double cx = v.x0 + (std::floor((x + 0.01 - v.x0) / v.cell) + 0.5) * v.cell;
        const double cy = v.y0 + (std::floor((y + 0.01 - v.y0) / v.cell) + 0.5) * v.cell;
        double lowest = std::numeric_limits<double>::infinity();
        // Poses every 1/160 of the move: the map's own (a cell, 1/8, apart) among them.
        for (int k = 0; k <= 1600; ++k) {
          const double t = 10 + 10.0 * k / 1600;
          double lo = 0, hi = 0;
          if (stockColumnSpan(segs.data(), static_cast<int>(segs.size()), Point3D{t, 20, 8}, a, cx,
                              cy, &lo, &hi) == 1) {
            lowest = std::min(lowest, lo);
          }
        }
        EXPECT_GE(h, lowest - 1e-9) << "at " << cx << ", " << cy;
      }
    }
    EXPECT_GT(lowered, 25);
    // The middle of the groove is down at the tip's height less the lean of the cutter.
    EXPECT_LT(cellHeight(15, 20), 8.5);
    emitStockResetState();
  }
}

// The leaning poses read only the cells they can lower; the map they leave is the one every column
// of every pose's box cut through the whole profile leaves, bit for bit: random feeds, leaning
// and upright, at random heights, for a flat, a torus and a ball cutter.
TEST_F(StockMapTest, LeaningFeedsLeaveTheMapEveryColumnLeaves) {
  for (double corner : {0.0, 0.4, 1.0}) {
    SCOPED_TRACE(corner);
    std::vector<double> maps[2];
    for (int every = 0; every < 2; ++every) {
      start(corner);
      emitStockSetEveryColumn(every);
      std::mt19937 rng(41);
      std::uniform_real_distribution<double> step(-2, 2), z(3, 11), tilt(0, 35), c(-180, 180);
      Point3D a = axisOf(tilt(rng), c(rng));
      Point3D p{20, 20, z(rng)};
      emitStockNotePoint(p, 0, a);
      for (int k = 0; k < 40; ++k) {
        // A new lean every ten steps (every twentieth upright), else the axis turns a little.
        if (k % 10 == 0) {
          a = k % 20 == 0 ? Point3D{0, 0, 1} : axisOf(tilt(rng), c(rng));
        } else {
          const Point3D b = axisOf(tilt(rng) / 10, c(rng));
          a = vecScale(1 / vecLength(vecAdd(a, vecScale(0.3, b))), vecAdd(a, vecScale(0.3, b)));
        }
        p = Point3D{std::clamp(p.x + step(rng), 2.0, 38.0), std::clamp(p.y + step(rng), 2.0, 38.0),
                    z(rng)};
        emitStockNotePoint(p, 1, a);
      }
      EmitStockView v;
      ASSERT_EQ(emitStockView(&v), 1);
      maps[every].assign(v.z, v.z + static_cast<std::size_t>(v.nx) * v.ny);
      emitStockResetState();
    }
    ASSERT_EQ(maps[0].size(), maps[1].size());
    int lowered = 0;
    for (std::size_t k = 0; k < maps[0].size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(maps[0][k]), std::bit_cast<std::uint64_t>(maps[1][k]))
          << "cell " << k;
      lowered += maps[0][k] < 10 ? 1 : 0;
    }
    EXPECT_GT(lowered, 500);
  }
}

// The lower bound the walks pass columns by lies at or below the lowest point every column of the
// body holds (stockColumnSpan): random bodies (a cutter's chords and cylinder, a holder's bands
// starting above the tip), axes from upright to 85 degrees, columns over the body's plan reach and
// beside it, and every box of them: with the plane of the lowest cross-section and without it.
TEST(StockLowBound, NoColumnOfTheBodyLiesBelowTheBound) {
  std::mt19937 rng(907);
  std::uniform_real_distribution<double> unit(0, 1), tilt(0, 85), c(-180, 180), off(-1, 1);
  int bodies = 0, columns = 0, planeAbove = 0;
  for (int k = 0; k < 300; ++k) {
    std::vector<StockProfileSeg> segs;
    const double start = k % 2 == 0 ? 0.0 : 1 + 4 * unit(rng);
    double h = start, r = k % 2 == 0 ? 0.0 : 0.5 + 2 * unit(rng);
    for (int n = 1 + static_cast<int>(4 * unit(rng)); n > 0; --n) {
      const double h1 = h + 0.2 + 3 * unit(rng), r1 = std::max(0.0, r + off(rng));
      segs.push_back(StockProfileSeg{h, r, h1, r1});
      h = h1;
      r = r1;
    }
    double reach = 0;
    for (const StockProfileSeg& s : segs) reach = std::max({reach, s.r0, s.r1});
    const Point3D o{20 * off(rng), 20 * off(rng), 10 * off(rng)};
    const Point3D a = k % 9 == 0 ? Point3D{0, 0, 1} : axisOf(tilt(rng), c(rng));
    const StockLowBound withPlane(o, a, reach, start, h);
    const bool before = stockLowBoundSetPlane(false);
    const StockLowBound without(o, a, reach, start, h);
    stockLowBoundSetPlane(before);
    ++bodies;
    const double span = h * std::sqrt(std::max(0.0, 1 - a.z * a.z)) + reach + 1;
    for (int q = 0; q < 200; ++q) {
      const double x = o.x + a.x * h * unit(rng) + span * off(rng);
      const double y = o.y + a.y * h * unit(rng) + span * off(rng);
      double low = 0, high = 0;
      if (stockColumnSpan(segs.data(), static_cast<int>(segs.size()), o, a, x, y, &low, &high) ==
          0) {
        continue;
      }
      ++columns;
      ASSERT_LE(withPlane.over(x, y), low) << "body " << k << " at " << x << ", " << y;
      ASSERT_LE(without.over(x, y), low);
      ASSERT_GE(withPlane.over(x, y), without.over(x, y));
      planeAbove += withPlane.over(x, y) > without.over(x, y) ? 1 : 0;
      const double w = 0.5 * unit(rng);
      ASSERT_LE(withPlane.overBox(x - w, y - w, x + w, y + w), low);
    }
  }
  EXPECT_GT(columns, 3000);
  EXPECT_GT(planeAbove, columns / 10);  // the plane tightens the bound about the lower end
  EXPECT_EQ(bodies, 300);
}

// The holder's walk answers alike with the plane bound and without it, naming the same cell where
// it meets the stock (the cells the bound passes over meet nothing): random poses over a map
// leaning and upright feeds have cut.
TEST_F(StockMapTest, TheWalkNamesTheSameCellWithTheBoundsPlaneAndWithout) {
  cutForTheWalks();
  std::mt19937 rng(211);
  std::uniform_real_distribution<double> xy(-15, 55), z(-2, 12), tilt(0, 40), c(-180, 180);
  std::vector<Point3D> poses;
  for (int k = 0; k < 1500; ++k) {
    poses.push_back(Point3D{xy(rng), xy(rng), z(rng)});
    poses.push_back(k % 7 == 0 ? Point3D{0, 0, 1} : axisOf(tilt(rng), c(rng)));
  }
  std::vector<int> met[2];
  std::vector<Point3D> where[2];
  for (int plane = 0; plane < 2; ++plane) {
    const bool before = stockLowBoundSetPlane(plane == 1);
    clearLeftHalfAndTakeTool(true);  // the tool taken anew: no answer kept from the other pass
    for (std::size_t k = 0; k < poses.size(); k += 2) {
      Point3D w{-1, -1, -1};
      met[plane].push_back(stockHolderMeets(poses[k], poses[k + 1], &w));
      where[plane].push_back(w);
    }
    stockLowBoundSetPlane(before);
  }
  int meets = 0;
  for (std::size_t k = 0; k < met[0].size(); ++k) {
    ASSERT_EQ(met[0][k], met[1][k]) << "pose " << k;
    meets += met[0][k];
    if (met[0][k] == 0) continue;
    EXPECT_EQ(where[0][k].x, where[1][k].x);
    EXPECT_EQ(where[0][k].y, where[1][k].y);
    EXPECT_EQ(where[0][k].z, where[1][k].z);
  }
  EXPECT_GT(meets, 150);
}

// The leaning holder against the stock left: beside a wall of uncut stock the holder leaning
// toward it meets it, leaning away it does not; upright, or without a map in use, nothing is met.
TEST_F(StockMapTest, TheLeaningHolderMeetsTheStockBesideIt) {
  start();
  clearLeftHalfAndTakeTool();
  const Point3D tip{17, 20, 2};
  Point3D where{};
  EXPECT_EQ(stockHolderMeets(tip, axisOf(20, 0), &where), 1);  // toward the stock
  EXPECT_GE(where.x, 20.0);
  EXPECT_DOUBLE_EQ(where.z, 10.0);
  EXPECT_EQ(stockHolderMeets(tip, axisOf(20, 180), nullptr), 0);   // away from it
  EXPECT_EQ(stockHolderMeets(tip, Point3D{0, 0, 1}, nullptr), 0);  // upright: the 3-axis run's
  // The holder's top band alone reaches over it higher up: a tip 9 lower meets it leaning away.
  EXPECT_EQ(stockHolderMeets(Point3D{17, 20, 2}, axisOf(20, 90), nullptr), 0);
  emitStockSetInUse(0);
  EXPECT_EQ(stockHolderMeets(tip, axisOf(20, 0), nullptr), 0);
}

// In a run that may tilt the upright holder is tested too: beside the stock the left half's
// passes left standing (from about x 21), a level whose holder comes below that stock's top meets
// it.
TEST_F(StockMapTest, TheUprightHolderMeetsTheStockWhereTheRunMayTilt) {
  start();
  clearLeftHalfAndTakeTool(true);
  const Point3D up{0, 0, 1};
  Point3D where{};
  EXPECT_EQ(stockHolderMeets(Point3D{19.6, 20, 2}, up, &where), 1);  // its rim reaches x 21.6
  EXPECT_GE(where.x, 20.75);  // the cells the passes left whole, at the stock's top
  EXPECT_LE(where.x, 21.6);
  EXPECT_DOUBLE_EQ(where.z, 10.0);
  EXPECT_EQ(stockHolderMeets(Point3D{18, 20, 2}, up, nullptr), 0);    // 1 clear of it
  EXPECT_EQ(stockHolderMeets(Point3D{19.6, 20, 8}, up, nullptr), 0);  // its lower end above it
  // A three-axis run's upright holder stands as that run put it.
  clearLeftHalfAndTakeTool(false);
  EXPECT_EQ(stockHolderMeets(Point3D{19.6, 20, 2}, up, nullptr), 0);
}

// On a part a millionth of a unit across the holder reaches some 10^8 cells beyond the map to
// each side: the walk once stepped through every empty block out there (a run that never came
// back); it walks the map's own cells alone, and finds the stock on them.
TEST_F(StockMapTest, AHolderFarWiderThanTheMapWalksTheMapAlone) {
  const double size = 1e-6;
  const EmitStockBox stockBox{0, 0, 40 * size, 40 * size};
  ASSERT_EQ(emitStockStartBoxes(10 * size, &stockBox, 1, size, 0.0, 0.0), 1);
  emitStockSetCutLength(3 * size);
  emitStockSetInUse(1);
  ToolAssembly t{};
  t.freeLength = 3 * size;
  t.neckDiameter = 2 * size;
  t.coneTop = 3 * size;
  t.shankBandDiameter = 2 * size;
  t.holderStart = 3 * size;
  t.holderDiameter1 = 30;
  t.holderConeTop = 3 * size;
  t.holderDiameter2 = 30;
  t.holderTop = 50;
  stockHolderSetTool(&t, 0.0, false);
  Point3D where{};
  EXPECT_EQ(stockHolderMeets(Point3D{20 * size, 20 * size, 2 * size}, axisOf(20, 0), &where), 1);
  EXPECT_DOUBLE_EQ(where.z, 10 * size);
  // Far beyond the map on every side: nothing known, nothing met.
  EXPECT_EQ(stockHolderMeets(Point3D{1e3, 1e3, 0}, axisOf(20, 0), nullptr), 0);
  EXPECT_EQ(stockHolderMeets(Point3D{-1e3, -1e3, 0}, axisOf(20, 0), nullptr), 0);
}

// The holder queries take the stock test the cycles install: where the part is clear and the
// stock is not, the answer is the stock hit.
TEST_F(StockMapTest, TheHolderQueryAnswersTheStockHit) {
  start();
  clearLeftHalfAndTakeTool();
  Point3D at{};
  EXPECT_EQ(holderQueryContact(Point3D{17, 20, 2}, axisOf(20, 0), &at), kHolderStockHit);
  EXPECT_GE(at.x, 20.0);
  EXPECT_EQ(holderQueryCollision(Point3D{17, 20, 2}, axisOf(20, 180), nullptr), kHolderFree);
}

// A rapid from a leaning cut below the stock's top once went straight up the frame's z through
// stock beside the cutter; it now goes up the tool's axis first.
TEST_F(StockMapTest, ALeaningRapidRisesAlongItsAxisFirst) {
  start();
  const Point3D a = axisOf(28, 0);
  emitStockNotePoint(Point3D{10, 20, 6}, 0, a);
  emitStockNotePoint(Point3D{20, 20, 6}, 1, a);
  Point3D via{}, viaAxis{};
  // Straight up to 25 with the same axis: the leaning cutter's low side sweeps the groove's wall.
  ASSERT_EQ(emitStockLeaningRise(Point3D{20, 20, 25}, a, &via, &viaAxis), 1);
  EXPECT_DOUBLE_EQ(viaAxis.x, a.x);
  // via lies on the axis through the last point, at the rapid's height
  const double d = (via.z - 6) / a.z;
  EXPECT_NEAR(via.x, 20 + d * a.x, 1e-9);
  EXPECT_NEAR(via.y, 20, 1e-9);
  EXPECT_NEAR(via.z, 25, 1e-9);
  // Upright, nothing is added.
  emitStockNotePoint(Point3D{20, 20, 25}, 0, Point3D{0, 0, 1});
  EXPECT_EQ(emitStockLeaningRise(Point3D{30, 20, 25}, Point3D{0, 0, 1}, &via, &viaAxis), 0);
}

// The map holds the job's stock alone: over two boxes of stock (and the cells their squares meet)
// the top, elsewhere air. A rapid beyond the stock comes down as if no map were there, and one
// whose disc reaches over the stock stops above it; a holder over the air between the boxes, or
// beyond the map, meets nothing, and one reaching over a box meets it. Before, the map took the
// stock at its top everywhere beyond the part's box, where paths run round a part.
TEST_F(StockMapTest, TheMapHoldsTheJobsStockAndAirElsewhere) {
  const EmitStockBox boxes[] = {{0, 0, 10, 10}, {20, 0, 30, 10}};
  ASSERT_EQ(emitStockStartBoxes(5, boxes, 2, 1.0, 0.0, 0.0), 1);
  emitStockSetCutLength(3.0);
  emitStockSetInUse(1);
  EmitStockView v;
  ASSERT_EQ(emitStockView(&v), 1);
  for (int j = 0; j < v.ny; ++j) {
    for (int i = 0; i < v.nx; ++i) {
      // the cell's square against the boxes (the map starts at x 0 and y 0)
      const double x0 = i * v.cell, x1 = x0 + v.cell, y1 = (j + 1) * v.cell;
      const bool stock = y1 > 0 && j * v.cell < 10 && ((x1 > 0 && x0 < 10) || (x1 > 20 && x0 < 30));
      EXPECT_EQ(v.z[static_cast<std::size_t>(j) * v.nx + i], stock ? 5.0 : kEmitStockAir)
          << "cell " << i << ", " << j;
    }
  }
  EXPECT_EQ(emitStockRapidFloor(15, 5, 1), kEmitStockAir);   // between the boxes
  EXPECT_EQ(emitStockRapidFloor(15, 40, 1), kEmitStockAir);  // beyond the map
  EXPECT_DOUBLE_EQ(emitStockRapidFloor(10.5, 5, 1), 6.0);    // the disc reaches the first box
  EXPECT_EQ(emitStockLeaningRapidRaise(Point3D{15, 5, 0}, axisOf(10, 90), 1), 0.0);
  ToolAssembly t{};
  t.freeLength = 3;
  t.neckDiameter = 2;
  t.coneTop = 3;
  t.shankBandDiameter = 2;
  t.holderStart = 3;
  t.holderDiameter1 = 4;
  t.holderConeTop = 3;
  t.holderDiameter2 = 4;
  t.holderTop = 15;
  stockHolderSetTool(&t, 0.0, true);
  EXPECT_EQ(stockHolderMeets(Point3D{15, 5, 0}, Point3D{0, 0, 1}, nullptr), 0);  // 3 from each box
  EXPECT_EQ(stockHolderMeets(Point3D{15, 30, 0}, axisOf(20, 45), nullptr), 0);   // beyond the map
  Point3D where{};
  EXPECT_EQ(stockHolderMeets(Point3D{15, 5, -5}, axisOf(20, 0), &where), 1);  // leans over box 2
  EXPECT_GE(where.x, 20.0);
}

// The walk over the map passes blocks and cells over by bounds; its answer is that of the column
// cut through every cell of the map, for random poses (upright and leaning, over the stock, beside
// it and beyond it) over a map that upright and leaning feeds have cut.
TEST_F(StockMapTest, TheBoundedWalkAnswersAsEveryColumnDoes) {
  cutForTheWalks();
  clearLeftHalfAndTakeTool(true);
  std::mt19937 rng(113);
  std::uniform_real_distribution<double> xy(-15, 55), z(-2, 12), tilt(0, 40), c(-180, 180);
  int met = 0, clear = 0;
  for (int k = 0; k < 3000; ++k) {
    const Point3D p{xy(rng), xy(rng), z(rng)};
    const Point3D a = k % 7 == 0 ? Point3D{0, 0, 1} : axisOf(tilt(rng), c(rng));
    Point3D where{};
    const int fast = stockHolderMeets(p, a, &where);
    const int all = stockHolderMeetsEveryCell(p, a, nullptr);
    ASSERT_EQ(fast, all) << "at " << p.x << ", " << p.y << ", " << p.z << " axis " << a.x << ", "
                         << a.y << ", " << a.z;
    (fast == 1 ? met : clear) += 1;
  }
  EXPECT_GT(met, 300);
  EXPECT_GT(clear, 300);
}
