// test_tpc_fiveaxis.cpp - the tilted tool: segment-triangle and band distances against dense
// points, the tilted cutter's penetration against the upright one in a turned scene and against a
// floor's closed form, a gouge along a move whose axis turns, tilted rapids in the gouge and the
// link check, the holder bands passing a thin post between their positions, the tilt limit, and
// the reader's axis, the span of a piece over a stock column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "toolpath_check_gtest.h"
#include "tpc_internal.h"
#include "tpc_vec.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = tpc::kPi / 180;

tpc::Vec3 add(const tpc::Vec3& a, const tpc::Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tpc::Vec3 mul(const tpc::Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dist(const tpc::Vec3& a, const tpc::Vec3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Point at barycentric (1 - s - t, s, t) of the triangle.
tpc::Vec3 at(const tpc::Triangle& t, double s, double u) {
  return add(mul(t.v[0], 1 - s - u), add(mul(t.v[1], s), mul(t.v[2], u)));
}

tpc::Triangle randomTriangle(std::mt19937& rng, double spread) {
  std::uniform_real_distribution<double> c(-spread, spread);
  tpc::Triangle t;
  for (tpc::Vec3& v : t.v) v = {c(rng), c(rng), c(rng)};
  return t;
}

// Rotation about the unit axis k by angle a (Rodrigues).
tpc::Vec3 rotate(const tpc::Vec3& v, const tpc::Vec3& k, double a) {
  const double c = std::cos(a), s = std::sin(a), d = k.x * v.x + k.y * v.y + k.z * v.z;
  const tpc::Vec3 cr{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  return add(add(mul(v, c), mul(cr, s)), mul(k, d * (1 - c)));
}

// A path of the given moves, cut with `tool`, with lines numbered from 1.
tpc::Path pathOf(const tpc::Tool& tool, std::vector<tpc::Move> moves) {
  tpc::Path path;
  tpc::Pass pass;
  pass.source = "moves";
  pass.tool = tool;
  pass.endsWithCycleEnd = true;
  path.passes.push_back(pass);
  long line = 0;
  for (tpc::Move& m : moves) m.line = ++line;
  path.moves = std::move(moves);
  return path;
}

tpc::Move feed(tpc::Vec3 from, tpc::Vec3 to, tpc::Vec3 axisFrom, tpc::Vec3 axisTo) {
  tpc::Move m;
  m.from = from;
  m.to = to;
  m.axisFrom = axisFrom;
  m.axisTo = axisTo;
  m.axisGiven = true;
  return m;
}

// Axis tilted by `deg` from z towards +x.
tpc::Vec3 tiltX(double deg) { return {std::sin(deg * kDeg), 0, std::cos(deg * kDeg)}; }

// The plane z = 0 over [-50, 50]^2.
tpc::Mesh floorMesh() {
  const tpc::Vec3 a{-50, -50, 0}, b{50, -50, 0}, c{50, 50, 0}, d{-50, 50, 0};
  return tpc::makeMesh({tpc::Triangle{{a, b, c}}, tpc::Triangle{{a, c, d}}});
}

TEST(TpcFiveAxis, SegmentTriangleDistanceMatchesDensePoints) {
  std::mt19937 rng(76);
  std::uniform_real_distribution<double> c(-2, 2);
  for (int trial = 0; trial < 200; ++trial) {
    const tpc::Triangle t = randomTriangle(rng, 2);
    const tpc::Vec3 p{c(rng), c(rng), c(rng)}, q{c(rng), c(rng), c(rng)};
    const double exact = tpc::segmentTriangleDistance(p, q, t);
    // Dense points of both: never nearer than the exact distance, and within the grid's reach.
    double brute = kInf;
    constexpr int n = 60;
    for (int i = 0; i <= n; ++i) {
      const tpc::Vec3 s = add(mul(p, 1.0 - double(i) / n), mul(q, double(i) / n));
      for (int a = 0; a <= n; ++a) {
        for (int b = 0; a + b <= n; ++b)
          brute = std::min(brute, dist(s, at(t, double(a) / n, double(b) / n)));
      }
    }
    ASSERT_GE(brute, exact - 1e-12) << trial;
    ASSERT_LE(brute - exact, 0.15) << trial;
  }
  // A segment through the triangle, and one beside its edge at a known distance.
  const tpc::Triangle t{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}};
  EXPECT_EQ(tpc::segmentTriangleDistance({1, 1, -1}, {1, 1, 1}, t), 0.0);
  EXPECT_NEAR(tpc::segmentTriangleDistance({2, -3, -1}, {2, -3, 1}, t), 3.0, 1e-15);
  EXPECT_NEAR(tpc::segmentTriangleDistance({-1, 5, 2}, {5, -1, 2}, t), 2.0, 1e-12);
}

TEST(TpcFiveAxis, BandDistanceMatchesDensePointsInItsSlab) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> c(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    const tpc::Triangle t = randomTriangle(rng, 2);
    const tpc::Vec3 tip{c(rng), c(rng), c(rng)};
    tpc::Vec3 axis{c(rng), c(rng), 1.5 + c(rng)};
    axis = mul(axis, 1 / std::hypot(axis.x, axis.y, axis.z));
    const double z0 = 0.2 + 0.5 * (c(rng) + 1), z1 = z0 + 0.2 + (c(rng) + 1);
    const double exact = tpc::slabDistance(tip, axis, z0, z1, t);
    double brute = kInf;
    constexpr int n = 300;
    for (int a = 0; a <= n; ++a) {
      for (int b = 0; a + b <= n; ++b) {
        const tpc::Vec3 p = at(t, double(a) / n, double(b) / n);
        const tpc::Vec3 d{p.x - tip.x, p.y - tip.y, p.z - tip.z};
        const double h = d.x * axis.x + d.y * axis.y + d.z * axis.z;
        if (h < z0 || h > z1) continue;
        brute = std::min(brute, dist(d, mul(axis, h)));
      }
    }
    if (brute == kInf) continue;  // no dense point in the slab: at most a sliver crosses it
    ASSERT_GE(brute, exact - 1e-9) << trial;
    ASSERT_LE(brute - exact, 0.05) << trial;
  }
}

// The penetration of a tilted cutter is that of the upright cutter in the scene turned back: for
// random scenes and turns, both agree; and a flat cutter tilted over a floor brings its low edge
// R sin(tilt) below its tip.
TEST(TpcFiveAxis, TiltedPenetrationIsTheUprightOneInATurnedScene) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> c(-1, 1);
  const tpc::Tool tools[] = {tpc::Tool::flat(1), tpc::Tool::ball(1), tpc::Tool::torus(1, 0.3)};
  for (int trial = 0; trial < 300; ++trial) {
    const tpc::Tool& tool = tools[trial % 3];
    const tpc::Triangle t = randomTriangle(rng, 1.5);
    const tpc::Vec3 tip{c(rng) * 0.5, c(rng) * 0.5, c(rng) * 0.5};
    const double upright = tpc::penetrationTriangle(t, tool, 0.1, tip);
    tpc::Vec3 k{c(rng), c(rng), c(rng)};
    k = mul(k, 1 / std::hypot(k.x, k.y, k.z));
    const double a = 1.2 * c(rng);
    tpc::Triangle turned;
    for (int i = 0; i < 3; ++i) turned.v[i] = rotate(t.v[i], k, a);
    const double tilted =
        tpc::penetrationTilted(turned, tool, 0.1, rotate(tip, k, a), rotate({0, 0, 1}, k, a));
    ASSERT_NEAR(tilted, upright, 1e-9) << trial;
  }
  const tpc::Mesh floor = floorMesh();
  for (double deg : {0.0, 5.0, 20.0, 45.0}) {
    for (double gap : {0.0, 0.05, 0.3}) {
      const double r = 2, h = r * std::sin(deg * kDeg) + gap;
      EXPECT_NEAR(tpc::penetrationTilted(floor.triangles[0], tpc::Tool::flat(r), 0.1, {0, 0, h},
                                         tiltX(deg)),
                  0.1 - gap, 1e-12)
          << deg << " " << gap;
    }
  }
}

// A flat cutter of radius 2 running 1.2 above a floor while its axis turns from upright to 30
// degrees: its low edge comes down by 2 sin(tilt) to 0.2 above the floor at the end, 0.3 inside
// the allowance 0.5. Held at 14 degrees it keeps 1.2 - 2 sin 14 = 0.716 and passes.
TEST(TpcFiveAxis, GougeCheckFollowsATurningAxis) {
  const tpc::Mesh floor = floorMesh();
  const tpc::Tool tool = tpc::Tool::flat(2);
  const tpc::Gouge3DOptions options{.allowance = 0.5, .tol = 1e-3};
  const tpc::Path turning = pathOf(tool, {feed({0, 0, 1.2}, {10, 0, 1.2}, tiltX(0), tiltX(30))});
  const tpc::Result r = tpc::checkNoGouge3D(turning, floor, options);
  EXPECT_FALSE(r.ok);
  EXPECT_NEAR(r.worst, 0.3, 1e-9);
  EXPECT_NEAR(r.where.x, 10, 1e-9);
  EXPECT_NE(r.message.find("1 tilted moves sampled"), std::string::npos) << r.message;
  // Through upright and on to 30 degrees, then back: the worst stays at 30 degrees.
  const tpc::Path back = pathOf(tool, {feed({0, 0, 1.2}, {10, 0, 1.2}, tiltX(-10), tiltX(30)),
                                       feed({10, 0, 1.2}, {20, 0, 1.2}, tiltX(30), tiltX(0))});
  EXPECT_NEAR(tpc::checkNoGouge3D(back, floor, options).worst, 0.3, 1e-9);
  const tpc::Path low = pathOf(tool, {feed({0, 0, 1.2}, {10, 0, 1.2}, tiltX(14), tiltX(14))});
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(low, floor, options)));
  // Read upright, the turning move keeps its tip 1.2 above the floor.
  EXPECT_NEAR(tpc::checkNoGouge3D(turning, floor, {.allowance = 0.5, .uprightTool = true}).worst,
              -0.7, 1e-3);
}

// Tilted feeds of every cutter over random triangles: the gouge check that passes over triangles
// by their bounding spheres, and searches each visited one only below the deepest of its sample so
// far, finds the same worst penetration at the same place as the whole scan of every triangle.
TEST(TpcFiveAxis, TiltedGougeSkipsOnlyTrianglesThatCannotBeDeepest) {
  std::mt19937 rng(87);
  std::uniform_real_distribution<double> c(-3, 3), tilt(-40, 40);
  std::vector<tpc::Triangle> tris;
  for (int k = 0; k < 60; ++k) tris.push_back(randomTriangle(rng, 3));
  const tpc::Mesh mesh = tpc::makeMesh(tris);
  for (const tpc::Tool& tool :
       {tpc::Tool::flat(0.5), tpc::Tool::ball(0.5), tpc::Tool::torus(0.5, 0.1)}) {
    for (int k = 0; k < 10; ++k) {
      const tpc::Path path =
          pathOf(tool, {feed({c(rng), c(rng), c(rng) + 2}, {c(rng), c(rng), c(rng) + 2},
                             tiltX(tilt(rng)), tiltX(tilt(rng)))});
      const tpc::Result fast = tpc::checkNoGouge3D(path, mesh, {.allowance = 0.05});
      const tpc::Result plain =
          tpc::checkNoGouge3D(path, mesh, {.allowance = 0.05, .plainScan = true});
      EXPECT_EQ(fast.worst, plain.worst) << k;
      EXPECT_EQ(fast.where.x, plain.where.x) << k;
      EXPECT_EQ(fast.where.y, plain.where.y) << k;
    }
  }
}

// A flat cutter leaning 30 degrees away from a wall (x in [-0.5, 0.5] at y -0.5, z in [-1, 0]),
// its rim the gap from it, cuts a short feed and leaves along the wall by a rapid at the same
// lean. Its tool stands tilted at the rapid's ends and all along it: judged upright there, its rim
// would come R (1 - cos 30) = 0.0167 nearer the wall. Both the gouge and the link check judge the
// tool as it stands, the gap giving the penetration.
TEST(TpcFiveAxis, TiltedRapidsAreJudgedAlongTheirAxis) {
  const tpc::Vec3 a{-0.5, -0.5, -1}, b{-0.5, -0.5, 0}, c{0.5, -0.5, 0}, d{0.5, -0.5, -1};
  const tpc::Mesh wall = tpc::makeMesh({tpc::Triangle{{a, b, c}}, tpc::Triangle{{a, c, d}}});
  const tpc::Tool tool = tpc::Tool::flat(0.125);
  const double allowance = 0.01, t = 30 * kDeg;
  const tpc::Vec3 lean{0, std::sin(t), std::cos(t)};
  for (const double gap : {0.015, 0.005}) {
    SCOPED_TRACE(::testing::Message() << "gap " << gap);
    const double want = allowance - gap;
    const tpc::Vec3 tip{0, -0.5 + tool.radius * std::cos(t) + gap, -0.6};
    const tpc::Vec3 end = add(tip, {0.01, 0, 0}), away = add(tip, {-0.3, 0, 0});
    tpc::Move rapid = feed(end, away, lean, lean);
    rapid.kind = tpc::MoveKind::Rapid;
    const tpc::Path path = pathOf(tool, {feed(tip, end, lean, lean), rapid});
    const tpc::Result g = tpc::checkNoGouge3D(path, wall, {.allowance = allowance});
    EXPECT_NEAR(g.worst, want, 1e-9) << g.message;
    EXPECT_EQ(g.ok, want <= 1e-3) << g.message;
    const tpc::Result l =
        tpc::checkLinks3D(path, wall, {.surface = -5, .x0 = -2, .y0 = -2, .x1 = 2, .y1 = 2},
                          {.allowance = allowance});
    EXPECT_NEAR(l.worst, want, 1e-9) << l.message;
    EXPECT_EQ(l.ok, want <= 1e-3) << l.message;
    EXPECT_EQ(l.line, 2) << l.message;
  }
}

// A thin post (a vertical strip 0.002 wide at (0, d)) beside a move along x through the origin:
// the band passes it at distance d, and the worst, r - d, is found within the tolerance between
// the positions. A post below a band's slab never touches that band; tilted away from the post
// the bands clear it by the slant of their slabs.
TEST(TpcFiveAxis, HolderBandsFindAThinPostBetweenPositions) {
  auto post = [](double d, double top) {
    const tpc::Vec3 a{-0.001, d, -10}, b{0.001, d, -10}, c{0.001, d, top}, e{-0.001, d, top};
    return tpc::makeMesh({tpc::Triangle{{a, b, c}}, tpc::Triangle{{a, c, e}}});
  };
  const std::vector<tpc::Band> bands{{0.5, 0.0, 1.0}, {1.5, 1.0, 3.0}};
  const tpc::Tool tool = tpc::Tool::flat(0.5);
  const tpc::Vec3 up{0, 0, 1};
  // Positions every 0.125 that miss the post's x: the halving closes in on it.
  const tpc::Path along = pathOf(tool, {feed({-40.03, 0, 0}, {40, 0, 0}, up, up)});
  struct Case {
    double d, top, worst;
    bool ok;
  } cases[] = {
      {1.2, 5, 1.5 - 1.2, false},    // the holder band reaches it
      {0.4, 0.8, 0.5 - 0.4, false},  // only the lower band's slab reaches up to the post's top
      {0.6, 0.8, 0.5 - 0.6, true},   // beside the lower band, below the holder
      {1.6, 5, 1.5 - 1.6, true},     // beside the holder
  };
  for (const Case& c : cases) {
    const tpc::Result r = tpc::checkHolder(along, post(c.d, c.top), bands, {.tol = 1e-3});
    EXPECT_EQ(r.ok, c.ok) << c.d << ": " << r.message;
    // A collision's depth is found within the tolerance; a clearance only at the positions.
    EXPECT_LE(r.worst, c.worst + 1e-12) << c.d << ": " << r.message;
    EXPECT_NEAR(r.worst, c.worst, c.ok ? 0.01 : 1e-3) << c.d << ": " << r.message;
  }
  // Tilted away from the post (towards -y) by 30 degrees: the band's slab is slanted, and the
  // post's nearest point in it lies on the band's foot plane (h = 1), where the post is
  // (1.2 + sin 30) / cos 30 from the axis.
  const tpc::Vec3 away{0, -std::sin(30 * kDeg), std::cos(30 * kDeg)};
  const tpc::Path tilted = pathOf(tool, {feed({-40.03, 0, 0}, {40, 0, 0}, away, away)});
  const tpc::Result r = tpc::checkHolder(tilted, post(1.2, 5), bands, {.tol = 1e-3});
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_NEAR(r.worst, 1.5 - (1.2 + std::sin(30 * kDeg)) / std::cos(30 * kDeg), 0.01) << r.message;
  // The share of colliding positions counts the feed positions.
  const tpc::Result hit = tpc::checkHolder(along, post(1.2, 5), bands, {.tol = 1e-3});
  EXPECT_GT(hit.uncutArea, 0.0);
  EXPECT_LT(hit.uncutArea, 0.05);
  // Bad bands are refused.
  EXPECT_FALSE(tpc::checkHolder(along, post(1, 1), {{0.5, 2, 1}}).ok);
  EXPECT_FALSE(tpc::checkHolder(along, post(1, 1), {}).ok);
}

TEST(TpcFiveAxis, TiltLimitReadsEveryAxis) {
  const tpc::Tool tool = tpc::Tool::flat(1);
  struct Case {
    double fromDeg, toDeg, limit;
    bool ok;
  } cases[] = {
      {0, 30, 30, true}, {0, 30.001, 30, false}, {31, 0, 30, false},
      {0, 0, 0, true},   {-20, 20, 20, true},
  };
  for (const Case& c : cases) {
    const tpc::Path p =
        pathOf(tool, {feed({0, 0, 0}, {1, 0, 0}, tiltX(c.fromDeg), tiltX(c.toDeg))});
    const tpc::Result r = tpc::checkTiltLimit(p, c.limit);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_NEAR(r.worst, std::max(std::fabs(c.fromDeg), std::fabs(c.toDeg)), 1e-9);
  }
}

// The reader takes u, v, w as the axis: modal, made unit, the first one given without a turn from
// the upright default, and the tip lies refAboveTip below the programmed point along it.
TEST(TpcFiveAxis, ReaderTakesTheAxis) {
  const std::string pof =
      "31: oM[1]( x[/0] y[/0] z[/10] )\n"
      "31: oL[2]( x[/1] u[/0] v[/0.6] w[/0.8] )\n"
      "31: oL[3]( x[/2] )\n"
      "31: oL[4]( x[/3] v[/0] w[/2] )\n"
      "0: cycleEnd(x)\n";
  tpc::Tool ball = tpc::Tool::ball(1);
  ball.refAboveTip = 1;
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof, ball)));
  ASSERT_EQ(path.moves.size(), 4u);
  const tpc::Move &first = path.moves[0], &given = path.moves[1], &kept = path.moves[2],
                  &turn = path.moves[3];
  EXPECT_FALSE(first.axisGiven);
  EXPECT_TRUE(given.axisGiven);
  EXPECT_NEAR(given.axisFrom.y, 0.6, 1e-15);  // no turn from the unknown axis
  EXPECT_NEAR(given.axisTo.z, 0.8, 1e-15);
  EXPECT_NEAR(given.to.y, -0.6, 1e-15);  // the centre lies 1 above the tip along the axis
  EXPECT_NEAR(given.to.z, 10 - 0.8, 1e-15);
  EXPECT_NEAR(kept.axisTo.y, 0.6, 1e-15);
  EXPECT_NEAR(turn.axisFrom.y, 0.6, 1e-15);
  EXPECT_NEAR(turn.axisTo.z, 1.0, 1e-15);  // (0, 0, 2) made unit
  EXPECT_NEAR(turn.to.z, 9, 1e-15);
  EXPECT_NEAR(tpc::moveAxis(turn, 0.5).y, std::sin(0.5 * std::asin(0.6)), 1e-12);
}

}  // namespace

// S5: a flat cutter of radius 1 leaning 30 degrees back against its feed cuts a groove 1 below
// the stock's top 10; in front of its end the stock above the cutter's face, which leans back,
// stays. A retract straight up the z with the axis still leaning takes the face through it; up
// the axis it does not. A holder band (radius 3 from 4 above the tip) clears the stock while the
// axis leans back, and meets the uncut stock beyond the groove when the axis swings 60 degrees
// forward.
TEST(TpcFiveAxis, StockToolFindsTheLeaningRetractAndTheHolderInStock) {
  const tpc::Stock stock{10, 0, 0, 40, 40};
  const tpc::Vec3 lean = tiltX(-30);
  const tpc::Vec3 a{10, 20, 9}, b{20, 20, 9};
  const tpc::Move cut = feed(a, b, lean, lean);
  const std::vector<tpc::Band> holder{{3, 4, 12}};
  const tpc::Tool flat = tpc::Tool::flat(1);
  EXPECT_TRUE(tpc::checkStockTool(pathOf(flat, {cut}), stock, holder, {}).ok);
  tpc::Move up = feed(b, {20, 20, 14}, lean, lean);
  up.kind = tpc::MoveKind::Rapid;
  const tpc::Result straight = tpc::checkStockTool(pathOf(flat, {cut, up}), stock, holder, {});
  EXPECT_FALSE(straight.ok) << straight.message;
  EXPECT_NE(straight.message.find("rapid cutter"), std::string::npos);
  tpc::Move along = feed(b, add(b, mul(lean, 5 / lean.z)), lean, lean);
  along.kind = tpc::MoveKind::Rapid;
  const tpc::Result axial = tpc::checkStockTool(pathOf(flat, {cut, along}), stock, holder, {});
  EXPECT_TRUE(axial.ok) << axial.message;
  const tpc::Move swing = feed(b, b, lean, tiltX(60));
  const tpc::Result swung = tpc::checkStockTool(pathOf(flat, {cut, swing}), stock, holder, {});
  EXPECT_FALSE(swung.ok) << swung.message;
  EXPECT_GT(swung.worst, 1.0);
  // Beyond the stock's box there is no stock.
  const tpc::Stock corner{10, 0, 0, 5, 5};
  EXPECT_TRUE(tpc::checkStockTool(pathOf(flat, {cut, swing}), corner, holder, {}).ok);
}

// S5's span of a cutter or band over a column (stockSpan: from the height nearest the piece's axis
// by a safeguarded regula falsi) against its oracle, the golden section and bisections: over
// random cutters (flat, torus, ball) and bands grown or not, leaning up to 80 degrees or upright,
// and lines through their plan's reach (through the middle, by the ends and rims, and past them),
// both see the same lines meet the piece and find each end within the precision they share (1e-10
// of the stretch of line searched). Where the point inside lies at least as high as the top asked
// about, the exit may be left infinite: the other's exit then lies at least that high. A line
// that only stockSpan finds inside grazes the piece, where the golden section's last points lie a
// rounding off it.
TEST(TpcFiveAxis, StockSpanEqualsTheBisectedOne) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(0, 1);
  int hits = 0, lines = 0;
  for (int piece = 0; piece < 400; ++piece) {
    tpc::StockPiece p;
    p.cutter = piece % 2 == 0;
    p.radius = 0.5 + 3 * u(rng);
    if (p.cutter) {
      const int kind = piece / 2 % 3;  // flat, torus, ball
      p.corner = kind == 0 ? 0 : (kind == 1 ? 0.3 * p.radius : p.radius);
      p.z1 = p.corner + 0.5 + 6 * u(rng);
    } else {
      p.z0 = 5 * u(rng);
      p.z1 = p.z0 + 0.5 + 8 * u(rng);
      p.grow = piece % 4 == 1 ? 0 : 0.4 * u(rng);
    }
    const double tilt = piece % 5 == 0 ? 0 : 80 * kDeg * u(rng), azimuth = 2 * tpc::kPi * u(rng);
    const tpc::Vec3 axis{std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth),
                         std::cos(tilt)};
    const tpc::Vec3 tip{10 * u(rng) - 5, 10 * u(rng) - 5, 10 * u(rng) - 5};
    const double reach = p.radius + p.grow + 0.5;
    // Each end is the inside end of a bracket of the boundary no wider than 1e-10 of the stretch
    // searched (the piece's height along the z and 1 beyond its radius each way).
    const double eps = 1e-10 * (std::fabs(p.z1 - p.z0) * axis.z + 2 * (p.radius + p.grow + 1));
    // Two directions square to the axis and to each other, for the points of the piece's rims.
    const tpc::Vec3 side = std::fabs(axis.z) < 0.9 ? tpc::Vec3{0, 0, 1} : tpc::Vec3{1, 0, 0};
    const tpc::Vec3 w = tpc::vec::cross(axis, side);
    const tpc::Vec3 u1 = tpc::vec::mul(w, 1 / tpc::vec::len(w)), u2 = tpc::vec::cross(axis, u1);
    for (int k = 0; k < 80; ++k) {
      double x, y;
      if (k < 60) {
        const double h = (p.cutter ? -0.2 : p.z0 - 0.5) + (p.z1 + 0.7) * u(rng);
        const double a = 2 * tpc::kPi * u(rng), r = reach * std::sqrt(u(rng));
        x = tip.x + h * axis.x + r * std::cos(a);
        y = tip.y + h * axis.y + r * std::sin(a);
      } else {
        // Lines that graze a rim (the cutter's bottom edge or widest circle, a band's ends): the
        // stretch of such a line inside is short and its distance rises steeply on either side.
        const double h = p.cutter ? p.corner : (k % 2 == 0 ? p.z0 : p.z1);
        const double a = 2 * tpc::kPi * u(rng), r = p.radius + (p.cutter ? 0 : p.grow);
        const double c = r * std::cos(a), s = r * std::sin(a);
        x = tip.x + h * axis.x + c * u1.x + s * u2.x + 0.02 * (u(rng) - 0.5);
        y = tip.y + h * axis.y + c * u1.y + s * u2.y + 0.02 * (u(rng) - 0.5);
      }
      const double top = k % 3 == 0 ? kInf : tip.z + (p.z1 + 2) * u(rng) - 1;
      double lo = 0, hi = 0, plainLo = 0, plainHi = 0;
      const bool hit = tpc::stockSpan(p, tip, axis, x, y, top, lo, hi);
      const bool plainHit = tpc::stockSpanPlain(p, tip, axis, x, y, top, plainLo, plainHi);
      ++lines;
      SCOPED_TRACE("piece " + std::to_string(piece) + ", line " + std::to_string(k));
      if (hit && !plainHit) {
        ASSERT_TRUE(tpc::stockSpan(p, tip, axis, x, y, kInf, lo, hi));
        EXPECT_LT(hi - lo, 1e-6) << "only a grazing line";
        continue;
      }
      ASSERT_EQ(hit, plainHit);
      if (!hit) continue;
      ++hits;
      EXPECT_NEAR(lo, plainLo, eps);
      if (std::isinf(hi) || std::isinf(plainHi)) {
        EXPECT_GE(std::min(hi, plainHi), top - eps);
      } else {
        EXPECT_NEAR(hi, plainHi, eps);
      }
    }
  }
  EXPECT_GT(hits, lines / 3);
  EXPECT_LT(hits, lines);
}

// L3D read every rapid upright: a flat cutter leaning 30 degrees forward over its feed, 1 below
// the stock's top, that leaves up its own axis slides through the room its body held, but read
// upright its tip's cutter went sideways into the stock ahead (0.93 deep) and failed the link
// check. The leaning rapid is left to S5, which passes it; the same rapid with an upright cutter
// still fails the link check.
TEST(TpcFiveAxis, LinkCheckLeavesTheLeaningRapidToTheStockCheck) {
  const tpc::Stock stock{10, 0, 0, 40, 40};
  const tpc::Vec3 lean = tiltX(30);
  const tpc::Vec3 a{10, 20, 9}, b{20, 20, 9};
  const tpc::Move cut = feed(a, b, lean, lean);
  tpc::Move along = feed(b, add(b, mul(lean, 5 / lean.z)), lean, lean);
  along.kind = tpc::MoveKind::Rapid;
  const tpc::Tool flat = tpc::Tool::flat(1);
  const tpc::Path leaning = pathOf(flat, {cut, along});
  const tpc::Result links = tpc::checkLinks3D(leaning, tpc::Mesh{}, stock, {0, 0.01, 0});
  EXPECT_TRUE(links.ok) << links.message;
  EXPECT_NE(links.message.find("1 leaning rapids left to S5"), std::string::npos) << links.message;
  const tpc::Result s5 = tpc::checkStockTool(leaning, stock, {{3, 4, 12}}, {0.01, 0});
  EXPECT_TRUE(s5.ok) << s5.message;
  tpc::Move upright = along;
  upright.axisFrom = upright.axisTo = tpc::Vec3{0, 0, 1};
  const tpc::Result read =
      tpc::checkLinks3D(pathOf(flat, {cut, upright}), tpc::Mesh{}, stock, {0, 0.01, 0});
  EXPECT_FALSE(read.ok) << read.message;
}
