// test_tpc_refusal.cpp - the judgement of a refusal: the tool body's penetration against dense
// points of random triangles, and the axis search beside a wall over a floor, where the holder is
// free only beyond a tilt and the tilted flat cutter only below another, both in closed form; a
// C range that faces the wall finds nothing that a turn of C frees. With the stock a run left,
// the holder's grown bands are judged against S5's columns: against dense points of a stock with
// a slot, and in the wall scene under a stock that blocks the axis the part alone frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "toolpath_check.h"
#include "tpc_internal.h"

namespace {

constexpr double kDeg = tpc::kPi / 180;

// Signed distance from q to the solid cylinder about the z axis of radius w from z0 to z1, as the
// body measures it: exact outside; inside, the depth below the side or the bottom.
double cylinderDistance(const tpc::Vec3& q, double w, double z0, double z1) {
  const double e = std::hypot(q.x, q.y) - w;
  if (e <= 0 && q.z >= z0 && q.z <= z1) return std::max(e, z0 - q.z);
  const double h = std::max({z0 - q.z, q.z - z1, 0.0});
  return std::hypot(std::max(e, 0.0), h);
}

// The body's penetration of one triangle against the least over dense points of it (half of the
// triangles cross the cutter): the minimum is exact, so it lies at or below the points' least and
// within their spacing.
TEST(RefusalBody, PenetrationAgreesWithDensePoints) {
  std::mt19937 rng(83);
  std::uniform_real_distribution<double> c(-3, 6);
  tpc::ToolBody body;
  body.cutter = tpc::Tool::flat(1);
  body.freeLength = 4;
  body.allowance = 0.25;
  const int n = 120;
  for (int k = 0; k < 300; ++k) {
    tpc::Triangle t;
    for (tpc::Vec3& v : t.v) v = {c(rng) - 1.5, c(rng) - 1.5, c(rng)};
    const tpc::Mesh mesh = tpc::makeMesh({t});
    const double pen = tpc::bodyPenetration(mesh, body, {0, 0, 0}, {0, 0, 1});
    double least = std::numeric_limits<double>::infinity(), edge = 0;
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; i + j <= n; ++j) {
        const double s = static_cast<double>(i) / n, u = static_cast<double>(j) / n;
        const tpc::Vec3 q{t.v[0].x + s * (t.v[1].x - t.v[0].x) + u * (t.v[2].x - t.v[0].x),
                          t.v[0].y + s * (t.v[1].y - t.v[0].y) + u * (t.v[2].y - t.v[0].y),
                          t.v[0].z + s * (t.v[1].z - t.v[0].z) + u * (t.v[2].z - t.v[0].z)};
        least = std::min(least, cylinderDistance(q, 1, 0, 4));
      }
    }
    for (int e = 0; e < 3; ++e) {
      const tpc::Vec3 &a = t.v[e], &b = t.v[(e + 1) % 3];
      edge = std::max(edge, std::hypot(a.x - b.x, a.y - b.y, a.z - b.z));
    }
    const double expected = body.allowance - least;
    EXPECT_GE(pen, expected - 1e-9) << k;
    EXPECT_LE(pen, expected + edge / n + 1e-9) << k;
  }
}

// A flat cutter of radius 1 with 4 out of a holder band of radius 2.5 (from 4 to 10 above the
// tip, clearance 0.1), its tip `h` above a floor, a wall 2 to the side (+x). Tilted by t away from
// the wall (C 180) the band's lower rim comes 2.5 cos t - 4 sin t from the axis's foot toward the
// wall: it keeps its clearance beyond t* with 2.5 cos t* - 4 sin t* = 1.9; the cutter's rim sinks
// sin t below the tip and keeps the allowance 0.02 up to asin(h - 0.02).
struct WallScene {
  double h = 0;
  tpc::Mesh mesh;
  tpc::ToolBody body;
  explicit WallScene(double height) : h(height) {
    const double w = 2, big = 50;
    mesh = tpc::makeMesh({
        tpc::Triangle{{{-big, -big, -h}, {w, -big, -h}, {w, big, -h}}},
        tpc::Triangle{{{-big, -big, -h}, {w, big, -h}, {-big, big, -h}}},
        tpc::Triangle{{{w, -big, -h}, {w, -big, big}, {w, big, big}}},
        tpc::Triangle{{{w, -big, -h}, {w, big, big}, {w, big, -h}}},
    });
    body.cutter = tpc::Tool::flat(1);
    body.freeLength = 4;
    body.allowance = 0.02;
    body.bands = {tpc::Band{2.5, 4, 10}};
    body.clearance = 0.1;
  }
  // Depth of the holder and of the cutter at tilt t (degrees) away from the wall.
  static double holderDepth(double t) {
    return 2.5 * std::cos(t * kDeg) - 4 * std::sin(t * kDeg) + 0.1 - 2;
  }
  double cutterDepth(double t) const { return std::sin(t * kDeg) + 0.02 - h; }
};

double holderFreeFrom() {
  return (std::acos(1.9 / std::hypot(2.5, 4.0)) - std::atan2(4.0, 2.5)) / kDeg;
}

// Where the holder's rim lies, toward the wall, at tilt t and C (degrees): the lower rim's point
// farthest along +x.
double rimX(double t, double c) {
  const double ax = std::sin(t * kDeg) * std::cos(c * kDeg);
  return 4 * ax + 2.5 * std::sqrt(1 - ax * ax);
}

// The band between the holder's and the cutter's limits, a floor too near for any, a tilt limit
// below the holder's: the first free axis lies on the grid step after t* at C 180, and where none
// is free, the least depth is that of the closed forms on the grid's tilts (the cutter's depth
// does not depend on C, so only its tilt is told).
TEST(RefusalSearch, WallAndFloorBandInClosedForm) {
  const double tStar = holderFreeFrom();  // about 8.25 degrees
  struct Case {
    double cutterFreeTo, tiltMax;
    bool free;
    const char* part;
  } cases[] = {{12, 30, true, ""},
               {7.5, 30, false, "cutter"},
               {12, 8, false, "holder"},
               {8.6, 30, true, ""}};
  for (const Case& k : cases) {
    const WallScene scene(0.02 + std::sin(k.cutterFreeTo * kDeg));
    tpc::AxisSearch s;
    s.tip = {0, 0, 0};
    s.tiltMax = k.tiltMax;
    s.tiltStep = 0.5;
    s.cStep = 2;
    s.cCentre = 180;
    const tpc::AxisSearchResult r = tpc::searchFreeAxis(scene.mesh, scene.body, s);
    SCOPED_TRACE(r.message);
    ASSERT_EQ(r.range.free, k.free);
    EXPECT_EQ(r.all.free, k.free);
    if (k.free) {
      EXPECT_GE(r.range.tilt, tStar);
      EXPECT_LT(r.range.tilt, tStar + s.tiltStep + 1e-9);
      EXPECT_NEAR(r.range.c, 180, 1e-9);
      EXPECT_NEAR(r.range.value,
                  std::min(-WallScene::holderDepth(r.range.tilt), -scene.cutterDepth(r.range.tilt)),
                  1e-6);
      continue;
    }
    double least = std::numeric_limits<double>::infinity(), at = 0;
    for (double t = 0; t <= k.tiltMax + 1e-9; t += s.tiltStep) {
      const double d = std::max(WallScene::holderDepth(t), scene.cutterDepth(t));
      if (d < least) least = d, at = t;
    }
    // Depths below the growths: the cores stay clear of the part, where the depth is exact.
    ASSERT_LT(least, 0.02);
    EXPECT_NEAR(r.all.value, least, 1e-6);
    EXPECT_NEAR(r.all.tilt, at, 1e-9);
    EXPECT_EQ(r.all.part, k.part);
    if (r.all.part == "holder") {
      EXPECT_NEAR(r.all.c, 180, 1e-9);
    }
  }
}

// The point's C faces the wall: no tilt within 30 degrees of it, nor within 90, frees the holder
// (its rim never moves away from the wall); a turn of C does, first at the grid's tilt after t*,
// at the C nearest the centre that keeps the rim's clearance. The least depth in the range is
// the upright one, 2.5 + 0.1 - 2.
TEST(RefusalSearch, OnlyATurnOfCFreesTheHolder) {
  const WallScene scene(0.02 + std::sin(20 * kDeg));
  tpc::AxisSearch s;
  s.tip = {0, 0, 0};
  s.cCentre = 0;
  s.tiltStep = 0.5;
  s.cStep = 2;
  const tpc::AxisSearchResult r = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  SCOPED_TRACE(r.message);
  EXPECT_FALSE(r.range.free);
  EXPECT_NEAR(r.range.value, 0.6, 1e-6);
  EXPECT_EQ(r.range.part, "holder");
  EXPECT_FALSE(r.wide.free);
  ASSERT_TRUE(r.all.free);
  const double t = r.all.tilt, c = r.all.c;
  EXPECT_GE(t, holderFreeFrom());
  EXPECT_LT(t, holderFreeFrom() + s.tiltStep + 1e-9);
  EXPECT_NEAR(r.all.value, 1.9 - rimX(t, c), 1e-6);
  const double nearer = c < 180 ? c - s.cStep : c + s.cStep;  // one grid step toward C 0
  EXPECT_GE(rimX(t, nearer), 1.9);
  // Without a centre only the whole turn is judged.
  s.cCentre = std::nan("");
  const tpc::AxisSearchResult u = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  EXPECT_FALSE(u.range.searched);
  EXPECT_TRUE(u.all.free);
}

// A ball resting on the floor at its allowance beside the wall. Turned about its tip, the ball
// sinks by R (1 - cos t) at every tilt, and upright the holder meets the wall: no axis is free.
// Turned about its centre (the path point), the ball stays where it is and the band's rim, now
// 2.5 cos t - 3 sin t toward the wall, keeps its clearance beyond the t with that equal to 1.9.
TEST(RefusalSearch, BallTurnedAboutItsCentreStaysOnTheFloor) {
  WallScene scene(0.0201);
  scene.body.cutter = tpc::Tool::ball(1);
  tpc::AxisSearch s;
  s.tip = {0, 0, 0};
  s.cCentre = 180;
  s.tiltStep = 0.5;
  s.cStep = 2;
  const tpc::AxisSearchResult aboutTip = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  EXPECT_FALSE(aboutTip.all.free) << aboutTip.message;
  s.pivotHeight = 1;
  const tpc::AxisSearchResult aboutCentre = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  ASSERT_TRUE(aboutCentre.range.free) << aboutCentre.message;
  const double t = (std::acos(1.9 / std::hypot(2.5, 3.0)) - std::atan2(3.0, 2.5)) / kDeg;
  EXPECT_GE(aboutCentre.range.tilt, t);
  EXPECT_LT(aboutCentre.range.tilt, t + s.tiltStep + 1e-9);
  EXPECT_NEAR(aboutCentre.range.c, 180, 1e-9);
}

// ---- the stock the run left ----------------------------------------------------------------

// The depth S5 measures, by brute force: over every cell centre of the columns, the vertical line
// sampled every `dz`; the band grown by `grow` holds a point within grow of its cylinder (the
// distance of the test's own cylinder), the material lies at or below `top` except where an
// upright flat cutter of radius `cutR` along y = 0 (from x0 to x1) took everything above `cutZ`.
// The depth over a centre: min(highest, material top) - lowest of the band's sample points there
// (one run: the grown band is convex); the deepest over the centres.
struct Pocketed {
  double top = 0, cutZ = 0, cutR = 0, x0 = 0, x1 = 0;
  double materialTop(double x, double y) const {
    const double dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0);
    return std::hypot(dx, y) <= cutR ? std::min(top, cutZ) : top;
  }
};
double bruteDepth(const tpc::StockColumns& cols, const Pocketed& stock, const tpc::Band& band,
                  double grow, const tpc::Vec3& tip, const tpc::Vec3& axis, double dz) {
  double worst = -std::numeric_limits<double>::infinity();
  // Every point of the grown band lies within radius + grow of its axis from z0 to z1: the plan
  // of that segment and its heights bound the centres and the samples worth looking at.
  const double r = band.radius + grow;
  const tpc::Vec3 a{tip.x + band.z0 * axis.x, tip.y + band.z0 * axis.y, tip.z + band.z0 * axis.z};
  const tpc::Vec3 b{tip.x + band.z1 * axis.x, tip.y + band.z1 * axis.y, tip.z + band.z1 * axis.z};
  for (int j = 0; j < cols.ny; ++j) {
    for (int i = 0; i < cols.nx; ++i) {
      const double x = cols.x0 + (i + 0.5) * cols.cell, y = cols.y0 + (j + 0.5) * cols.cell;
      const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
      const double f = dd > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / dd, 0.0, 1.0) : 0;
      if (std::hypot(x - a.x - f * dx, y - a.y - f * dy) > r) continue;
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (double z = std::min(a.z, b.z) - r; z <= std::max(a.z, b.z) + r; z += dz) {
        const tpc::Vec3 v{x - tip.x, y - tip.y, z - tip.z};
        const double h = v.x * axis.x + v.y * axis.y + v.z * axis.z;
        const double e = std::sqrt(std::max(0.0, v.x * v.x + v.y * v.y + v.z * v.z - h * h));
        if (cylinderDistance({e, 0, h}, band.radius, band.z0, band.z1) <= grow) {
          lo = std::min(lo, z);
          hi = std::max(hi, z);
        }
      }
      if (lo <= hi) worst = std::max(worst, std::min(hi, stock.materialTop(x, y)) - lo);
    }
  }
  return worst;
}

// The bands' depth in the stock against the brute force, for random leaning bands grown by random
// clearances over a stock with a slot an upright feed cut: within the sampling step. Clear of the
// material the two differ by design (S5 passes over the columns whose top lies below the band's
// lowest point): there both are taken as 0, and most cases reach into the material.
TEST(RefusalStock, BandDepthAgreesWithDensePoints) {
  std::mt19937 rng(105);
  std::uniform_real_distribution<double> u(0, 1);
  const Pocketed slot{2.0, 0.5, 1.0, -2, 2};
  tpc::Path path;
  ASSERT_TRUE(tpc::readPofText(path,
                               "31: oM[1]( x[/-2] y[/0] z[/0.5] )\n31: oL[2]( x[/2] )\n"
                               "0: cycleEnd(t)\n",
                               tpc::Tool::flat(1), "slot"));
  tpc::StockColumns cols;
  ASSERT_EQ(tpc::stockLeft(path, tpc::Stock{2.0, -4, -4, 4, 4}, {}, cols, 0.25), "");
  EXPECT_EQ(cols.feeds, 1);
  const double dz = 2e-3;
  int deep = 0;
  for (int k = 0; k < 24; ++k) {
    const double radius = 0.3 + 0.7 * u(rng), z0 = 0.5 * u(rng);
    const tpc::Band b{radius, z0, z0 + 0.5 + 1.5 * u(rng)};
    const double grow = k % 3 == 0 ? 0.0 : 0.3 * u(rng);
    const double t = 40 * kDeg * u(rng), c = 2 * tpc::kPi * u(rng);
    const tpc::Vec3 axis{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
    const tpc::Vec3 tip{-2 + 4 * u(rng), -1.5 + 3 * u(rng), -0.5 + 2.5 * u(rng)};
    tpc::ToolBody body;
    body.bands = {b};
    body.clearance = grow;
    const double got = tpc::bandsInStock(cols, body, tip, axis);
    const double want = bruteDepth(cols, slot, b, grow, tip, axis, dz);
    SCOPED_TRACE(k);
    EXPECT_NEAR(std::max(got, 0.0), std::max(want, 0.0), 2 * dz);
    deep += want > 0.1 ? 1 : 0;
  }
  EXPECT_GE(deep, 12);
}

// The wall scene under a stock: its top 5 over the side of the tip away from the wall, where the
// tilt that frees the holder from the wall swings it. No move has cut that stock: the part alone
// frees the axis at tilt 8.5 and C 180, the stock blocks it and every other axis that clears the
// part (the upright holder's grown band alone stands 1.1 deep in it). A run whose upright feeds
// took the stock down to the tip's level frees the same axis again.
TEST(RefusalStock, StockTheRunLeftBlocksAndItsCutFrees) {
  const WallScene scene(0.02 + std::sin(12 * kDeg));
  tpc::AxisSearch s;
  s.tip = {0, 0, 0};
  s.tiltMax = 12;
  s.tiltStep = 0.5;
  s.cStep = 2;
  s.cCentre = 180;
  s.margin = 1e-3;
  const tpc::AxisSearchResult partOnly = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  ASSERT_TRUE(partOnly.range.free) << partOnly.message;
  EXPECT_NEAR(partOnly.range.tilt, 8.5, 1e-9);
  EXPECT_NEAR(partOnly.range.c, 180, 1e-9);
  EXPECT_FALSE(partOnly.range.stockJudged);

  const tpc::Stock stock{5, -10, -10, 2, 10};
  tpc::StockColumns whole;
  ASSERT_EQ(tpc::stockLeft(tpc::Path{}, stock, scene.body.bands, whole, 0.5), "");
  // Upright, a centre under the band: the grown band runs from 3.9 up, the material to 5.
  EXPECT_NEAR(tpc::bandsInStock(whole, scene.body, {0, 0, 0}, {0, 0, 1}), 1.1, 1e-6);
  s.stock = &whole;
  const tpc::AxisSearchResult blocked = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  SCOPED_TRACE(blocked.message);
  for (const tpc::AxisVerdict* v : {&blocked.range, &blocked.wide, &blocked.all}) {
    EXPECT_TRUE(v->stockJudged);
    EXPECT_FALSE(v->free);
    EXPECT_EQ(v->part, "stock");
    EXPECT_GT(v->inStock, 0);
    // The least depth is that of its own axis, about the tip.
    const double t = v->tilt * kDeg, c = v->c * kDeg;
    EXPECT_DOUBLE_EQ(v->value, tpc::bandsInStock(whole, scene.body, {0, 0, 0},
                                                 {std::sin(t) * std::cos(c),
                                                  std::sin(t) * std::sin(c), std::cos(t)}));
    EXPECT_GT(v->value, 1);
  }
  EXPECT_NE(blocked.message.find("A C 150..210: no axis clears part and stock (least depth "),
            std::string::npos);
  EXPECT_NE(blocked.message.find(" of the holder in the stock at tilt "), std::string::npos);

  // Feeds at the tip's level, 1 apart across the stock's box: the flat cutter of radius 1 takes
  // every column down to 0, far below the bands.
  std::string pof = "31: oM[1]( x[/-10] y[/-10] z[/0] )\n";
  for (int row = 0; row <= 20; ++row) {
    pof +=
        "31: oL[" + std::to_string(2 * row + 2) + "]( x[/" + (row % 2 == 0 ? "2" : "-10") + "] )\n";
    if (row < 20)
      pof += "31: oL[" + std::to_string(2 * row + 3) + "]( y[/" + std::to_string(row - 9) + "] )\n";
  }
  tpc::Path run;
  ASSERT_TRUE(tpc::readPofText(run, pof + "0: cycleEnd(t)\n", tpc::Tool::flat(1), "run"));
  tpc::StockColumns cut;
  ASSERT_EQ(tpc::stockLeft(run, stock, scene.body.bands, cut, 0.5), "");
  EXPECT_EQ(cut.feeds, 41);
  s.stock = &cut;
  const tpc::AxisSearchResult freed = tpc::searchFreeAxis(scene.mesh, scene.body, s);
  ASSERT_TRUE(freed.range.free) << freed.message;
  EXPECT_EQ(freed.range.tilt, partOnly.range.tilt);
  EXPECT_EQ(freed.range.c, partOnly.range.c);
  EXPECT_EQ(freed.range.value, partOnly.range.value);
  // Every column under the bands now lies below their lowest point: no depth at all.
  EXPECT_EQ(freed.range.stockDepth, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(freed.range.inStock, 0);
  EXPECT_NE(freed.message.find("A C 150..210: free axis clears part and stock at tilt 8.5, C 180"),
            std::string::npos)
      << freed.message;
}

}  // namespace
