// Trochoidal paths: free loops against the exact sliding circle, loops beside obstacles checked
// by brute force, closed and broken chains, and the parameter checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/trochoid.h"

namespace {
struct Troch {
  double maxR = 10, minR = 2.5, rf = 2, maxStep = 4, minStep = 1, sf = 2, tol = 0.05;
  int side = 1;
};

struct TrochRun {
  int result = 0;
  std::vector<Seg3D> segs;
};

TrochRun runTroch(const std::vector<Seg2D>& chain, const std::vector<Seg2D>& obstacles,
                  const Troch& t) {
  Seg3List* out = lstSeg3New(16);
  TrochRun r;
  r.result = trochDynamicPath(obstacles.data(), static_cast<int>(obstacles.size()), chain.data(),
                              static_cast<int>(chain.size()), t.side, t.maxR, t.minR, t.rf,
                              t.maxStep, t.minStep, t.sf, t.tol, out);
  r.segs.assign(out->items, out->items + out->count);
  lstBox3Free(out);
  return r;
}

// A polyline through the points as a chain of segments.
std::vector<Seg2D> chainOf(const std::vector<Point2D>& p) {
  std::vector<Seg2D> c;
  for (size_t i = 1; i < p.size(); ++i) c.push_back({p[i - 1].x, p[i - 1].y, p[i].x, p[i].y});
  return c;
}

// Test-side geometry, written apart from the product's.
double cross(Point2D o, Point2D a, Point2D b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
bool onSeg(Point2D p, Point2D a, Point2D b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}
// Closed segments meet (cross or touch).
bool segsMeet(Point2D a, Point2D b, Point2D c, Point2D d) {
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && onSeg(a, c, d)) || (d2 == 0 && onSeg(b, c, d)) ||
         (d3 == 0 && onSeg(c, a, b)) || (d4 == 0 && onSeg(d, a, b));
}
double distToSeg(Point2D p, Point2D a, Point2D b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}
Point2D xy(const Point3D& p) { return {p.x, p.y}; }

// A straight chain seen in its own frame: s along it, h away from it on the loops' side.
struct Frame {
  Point2D o, u;
  int side;
  Point2D local(Point2D p) const {
    const double dx = p.x - o.x, dy = p.y - o.y;
    return {dx * u.x + dy * u.y, side * (-dx * u.y + dy * u.x)};
  }
};

// The loops of a path along a straight chain: runs of points between those on the chain.
std::vector<std::vector<Point2D>> loopsOf(const std::vector<Seg3D>& segs, const Frame& f) {
  std::vector<std::vector<Point2D>> loops;
  std::vector<Point2D> cur{f.local(xy(segs.front().start))};
  for (const Seg3D& s : segs) {
    cur.push_back(f.local(xy(s.end)));
    if (std::fabs(cur.back().y) < 1e-9) {
      loops.push_back(cur);
      cur = {cur.back()};
    }
  }
  return loops;
}

struct FreeCase {
  const char* name;
  double angle;  // direction of the chain, radians
  int side;
  int pieces;          // collinear segments the chain is cut into
  bool chainObstacle;  // the chain itself is passed as an obstacle, as the resampling does
};

void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }

class TrochFree : public ::testing::TestWithParam<FreeCase> {};
}  // namespace

// Without obstacles every loop has the largest radius and step, no chord strays more than the
// tolerance from the sliding circle, the chords join and the path ends at the chain's end.
TEST_P(TrochFree, LoopsFollowTheSlidingCircle) {
  const FreeCase& c = GetParam();
  const Troch t{.side = c.side};
  const double length = 42.0;  // ten steps of 4 and a short last one
  const Point2D o{3, -7}, u{std::cos(c.angle), std::sin(c.angle)};
  std::vector<Point2D> pts;
  for (int k = 0; k <= c.pieces; ++k) {
    const double s = length * k / c.pieces;
    pts.push_back({o.x + s * u.x, o.y + s * u.y});
  }
  const std::vector<Seg2D> chain = chainOf(pts);
  const TrochRun r = runTroch(chain, c.chainObstacle ? chain : std::vector<Seg2D>{}, t);
  ASSERT_EQ(r.result, 1);
  ASSERT_FALSE(r.segs.empty());
  EXPECT_EQ(r.segs.front().start.x, o.x);
  EXPECT_EQ(r.segs.front().start.y, o.y);
  EXPECT_EQ(r.segs.back().end.x, pts.back().x);
  EXPECT_EQ(r.segs.back().end.y, pts.back().y);
  for (size_t i = 0; i < r.segs.size(); ++i) {
    EXPECT_EQ(r.segs[i].start.z, kTrochLoopZ);
    EXPECT_EQ(r.segs[i].end.z, kTrochLoopZ);
    if (i > 0) {
      EXPECT_EQ(r.segs[i].start.x, r.segs[i - 1].end.x);
      EXPECT_EQ(r.segs[i].start.y, r.segs[i - 1].end.y);
    }
  }
  const Frame f{o, u, c.side};
  const auto loops = loopsOf(r.segs, f);
  ASSERT_EQ(loops.size(), 11u);
  for (size_t l = 0; l < loops.size(); ++l) {
    SCOPED_TRACE(l);
    const std::vector<Point2D>& p = loops[l];
    const double s0 = p.front().x, s1 = p.back().x;
    EXPECT_NEAR(s1 - s0, l + 1 < loops.size() ? t.maxStep : 2.0, 1e-9);
    // The exact curve: the centre slides from above s0 to above s1 at height r while the point
    // turns once round it from the bottom; every sample lies within the tolerance of the chords.
    double top = -1.0;
    for (const Point2D& q : p) top = std::max(top, q.y);
    EXPECT_LE(top, 2 * t.maxR + 1e-9);
    EXPECT_GE(top, 2 * t.maxR - t.tol);
    for (int k = 0; k <= 400; ++k) {
      const double tt = k / 400.0, phi = -std::numbers::pi / 2 + 2 * std::numbers::pi * tt;
      const Point2D q{s0 + tt * (s1 - s0) + t.maxR * std::cos(phi),
                      t.maxR + t.maxR * std::sin(phi)};
      double best = 1e300;
      for (size_t j = 1; j < p.size(); ++j) best = std::min(best, distToSeg(q, p[j - 1], p[j]));
      ASSERT_LE(best, t.tol + 1e-9) << "sample " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, TrochFree,
                         ::testing::Values(FreeCase{"along x, left", 0.0, 1, 1, false},
                                           FreeCase{"slanted, right", 2.2, -1, 1, false},
                                           FreeCase{"segments of half a step", -0.7, 1, 21, false},
                                           FreeCase{"chain as obstacle, left", 0.4, 1, 3, true},
                                           FreeCase{"chain as obstacle, right", 4.0, -1, 5, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

namespace {
// Segments of the path that meet an obstacle, by brute force.
int obstacleMeets(const std::vector<Seg3D>& segs, const std::vector<Seg2D>& obstacles) {
  int n = 0;
  for (const Seg3D& s : segs) {
    for (const Seg2D& ob : obstacles) {
      if (segsMeet(xy(s.start), xy(s.end), {ob.x1, ob.y1}, {ob.x2, ob.y2})) ++n;
    }
  }
  return n;
}
}  // namespace

// Beside an obstacle the loops shrink until they fit; where even the smallest one cannot, the
// tool goes straight along the chain (z 1). No move meets an obstacle, and past them the loops
// grow back to the largest radius (factors whose round trip is not exact in floating point).
TEST(Trochoid, LoopsShrinkBesideObstaclesAndGoStraightWhereNoneFits) {
  const Troch t{.maxR = 6, .minR = 1.5, .rf = 1.4, .maxStep = 3, .minStep = 0.5, .sf = 1.4};
  const std::vector<Seg2D> chain =
      chainOf({{0, 0}, {130, 0}, {200, 0}});  // a joint where none fits
  // Above the chain: at 4.87 only a loop of radius 6 / 1.4^3 fits; at 2 none does.
  const std::vector<Seg2D> high = {{40, 4.87, 70, 4.87}}, low = {{120, 2, 140, 2}};
  std::vector<Seg2D> obstacles = high;
  obstacles.insert(obstacles.end(), low.begin(), low.end());
  std::vector<Seg2D> withChain = obstacles;
  withChain.insert(withChain.end(), chain.begin(), chain.end());
  const TrochRun r = runTroch(chain, withChain, t);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(obstacleMeets(r.segs, obstacles), 0);
  EXPECT_EQ(r.segs.back().end.x, 200.0);
  EXPECT_EQ(r.segs.back().end.y, 0.0);
  double straightFrom = 1e300, straightTo = -1e300, loopTopNearHigh = 0.0, lastTop = 0.0;
  for (size_t i = 0; i < r.segs.size(); ++i) {
    const Seg3D& s = r.segs[i];
    if (i > 0) {  // a straight move leaves out chain bits shorter than 0.001
      const Point3D& e = r.segs[i - 1].end;
      EXPECT_LE(std::hypot(s.start.x - e.x, s.start.y - e.y), 0.001 + 1e-12);
    }
    if (s.end.z == kTrochStraightZ) {
      EXPECT_EQ(s.start.y, 0.0);
      EXPECT_EQ(s.end.y, 0.0);
      straightFrom = std::min(straightFrom, s.start.x);
      straightTo = std::max(straightTo, s.end.x);
    } else {
      EXPECT_EQ(s.end.z, kTrochLoopZ);
      if (s.end.x > 45 && s.end.x < 65) loopTopNearHigh = std::max(loopTopNearHigh, s.end.y);
      if (s.end.x > 180) lastTop = std::max(lastTop, s.end.y);
    }
  }
  // Straight only round the low obstacle (within a loop's reach of it), and all along it.
  EXPECT_LE(straightFrom, 120.0);
  EXPECT_GE(straightTo, 140.0);
  EXPECT_GT(straightFrom, 120.0 - 2 * t.maxR - t.maxStep);
  EXPECT_LT(straightTo, 140.0 + 2 * t.maxR + t.maxStep);
  EXPECT_GT(loopTopNearHigh, 2 * 6 / (1.4 * 1.4 * 1.4) - t.tol);
  EXPECT_LT(loopTopNearHigh, 4.87);
  EXPECT_GE(lastTop, 2 * t.maxR - t.tol) << "the loops grow back to the largest radius";
}

// Loops round the outside and the inside of a turning chain stay clear of obstacles on both sides.
TEST(Trochoid, CornersKeepClearOfObstacles) {
  const std::vector<Seg2D> chain = chainOf({{0, 0}, {60, 0}, {60, 60}, {20, 90}});
  for (const int side : {1, -1}) {
    SCOPED_TRACE(side);
    // Walls parallel to the chain at 9 on either side, a little beyond the largest loop's reach
    // on a straight stretch, so the corners decide.
    const std::vector<Seg2D> walls = chainOf({{-10, -9}, {69, -9}, {69, 64.5}, {25.4, 97.2}});
    const std::vector<Seg2D> inner = chainOf({{0, 9}, {51, 9}, {51, 55.5}, {14.6, 82.8}});
    std::vector<Seg2D> obstacles = walls;
    obstacles.insert(obstacles.end(), inner.begin(), inner.end());
    const Troch t{.maxR = 8,
                  .minR = 1,
                  .rf = 1.5,
                  .maxStep = 3,
                  .minStep = 0.5,
                  .sf = 1.5,
                  .tol = 0.02,
                  .side = side};
    const TrochRun r = runTroch(chain, obstacles, t);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(obstacleMeets(r.segs, obstacles), 0);
    EXPECT_EQ(r.segs.back().end.x, 20.0);
    EXPECT_EQ(r.segs.back().end.y, 90.0);
  }
}

// Random winding chains among random obstacles clear of the chain: no move meets an obstacle
// (brute force), straight moves lie on the chain, moves join and the path ends at the chain's end.
TEST(Trochoid, RandomObstaclesAreNeverMet) {
  std::mt19937 rng(155);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<Point2D> pts{{0, 0}};
    double heading = 0.0;
    for (int k = 0; k < 8; ++k) {
      heading += (u(rng) - 0.5) * 2.4;
      const double len = 3 + 12 * u(rng);
      pts.push_back(
          {pts.back().x + len * std::cos(heading), pts.back().y + len * std::sin(heading)});
    }
    const std::vector<Seg2D> chain = chainOf(pts);
    std::vector<Seg2D> obstacles;
    while (obstacles.size() < 12) {
      const Point2D a{-20 + 100 * u(rng), -50 + 100 * u(rng)};
      const double ang = 6.3 * u(rng), len = 1 + 6 * u(rng);
      const Point2D b{a.x + len * std::cos(ang), a.y + len * std::sin(ang)};
      bool clear = true;  // obstacles keep at least 0.5 from the chain
      for (const Seg2D& c : chain) {
        const Point2D c1{c.x1, c.y1}, c2{c.x2, c.y2};
        if (segsMeet(a, b, c1, c2) || distToSeg(a, c1, c2) < 0.5 || distToSeg(b, c1, c2) < 0.5 ||
            distToSeg(c1, a, b) < 0.5 || distToSeg(c2, a, b) < 0.5)
          clear = false;
      }
      if (clear) obstacles.push_back({a.x, a.y, b.x, b.y});
    }
    const Troch t{.maxR = 4,
                  .minR = 0.4,
                  .rf = 1.5,
                  .maxStep = 2,
                  .minStep = 0.3,
                  .sf = 1.5,
                  .tol = 0.02,
                  .side = trial % 2 == 0 ? 1 : -1};
    const TrochRun r = runTroch(chain, obstacles, t);
    ASSERT_EQ(r.result, 1);
    ASSERT_FALSE(r.segs.empty());
    EXPECT_EQ(obstacleMeets(r.segs, obstacles), 0);
    EXPECT_EQ(r.segs.back().end.x, pts.back().x);
    EXPECT_EQ(r.segs.back().end.y, pts.back().y);
    for (size_t i = 0; i < r.segs.size(); ++i) {
      const Seg3D& s = r.segs[i];
      if (i > 0) {
        const Point3D& e = r.segs[i - 1].end;
        EXPECT_LE(std::hypot(s.start.x - e.x, s.start.y - e.y), 0.001 + 1e-9);
      }
      if (s.end.z != kTrochStraightZ) continue;
      for (const Point2D p : {xy(s.start), xy(s.end)}) {
        double best = 1e300;
        for (const Seg2D& c : chain)
          best = std::min(best, distToSeg(p, {c.x1, c.y1}, {c.x2, c.y2}));
        EXPECT_LT(best, 1e-9);
      }
    }
  }
}

// A closed chain is walked once round: its moves start and end at its start, and the points where
// the loops touch the chain advance by at most a step all the way round.
TEST(Trochoid, ClosedChainIsWalkedOnceAround) {
  const std::vector<Point2D> corners = {{0, 0}, {40, 0}, {40, 30}, {0, 30}, {0, 0}};
  const std::vector<Seg2D> chain = chainOf(corners);
  const double perimeter = 140.0;
  for (const int side : {1, -1}) {
    SCOPED_TRACE(side);
    const Troch t{.maxR = 3, .minR = 1, .rf = 1.5, .maxStep = 2, .minStep = 0.5, .side = side};
    const TrochRun r = runTroch(chain, {}, t);
    ASSERT_EQ(r.result, 1);
    ASSERT_FALSE(r.segs.empty()) << "a closed chain produced no moves";
    EXPECT_EQ(r.segs.front().start.x, 0.0);
    EXPECT_EQ(r.segs.back().end.x, 0.0);
    EXPECT_EQ(r.segs.back().end.y, 0.0);
    // Arc length round the rectangle of each path point that lies on it.
    auto along = [&](Point2D p) {
      double s = 0.0;
      for (const Seg2D& c : chain) {
        const double len = std::hypot(c.x2 - c.x1, c.y2 - c.y1);
        if (distToSeg(p, {c.x1, c.y1}, {c.x2, c.y2}) < 1e-9)
          return s + std::hypot(p.x - c.x1, p.y - c.y1);
        s += len;
      }
      return -1.0;
    };
    std::vector<double> s = {0.0};
    for (size_t i = 0; i + 1 < r.segs.size(); ++i) {
      const double a = along(xy(r.segs[i].end));
      if (a >= 0) s.push_back(a);
    }
    s.push_back(perimeter);
    for (size_t i = 1; i < s.size(); ++i) {
      EXPECT_GT(s[i], s[i - 1]);
      EXPECT_LE(s[i] - s[i - 1], t.maxStep + 1e-9);
    }
  }
}

// Pieces split at gaps: each starts again with the largest loop, and a piece too short to walk
// leaves the previous piece's end where it was.
TEST(Trochoid, GapsStartNewPieces) {
  const Troch t{.maxR = 5, .minR = 1, .rf = 2, .maxStep = 2, .minStep = 0.25, .sf = 2};
  // The first piece ends beside an obstacle that shrinks its loops; the second starts clear.
  const std::vector<Seg2D> chain = {{0, 0, 20, 0}, {30, 0, 50, 0}, {60, 0, 60.005, 0}};
  const std::vector<Seg2D> obstacles = {{14, 4, 22, 4}};
  const TrochRun r = runTroch(chain, obstacles, t);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(obstacleMeets(r.segs, obstacles), 0);
  double firstTop = 0.0, secondTop = 0.0;
  size_t second = 0;  // the first move of the second piece
  for (size_t i = 0; i < r.segs.size(); ++i) {
    const Seg3D& s = r.segs[i];
    if (second == 0 && s.start.x == 30.0 && s.start.y == 0.0) second = i;
    if (s.start.x >= 18 && s.end.x <= 20 + 1e-9) firstTop = std::max(firstTop, s.end.y);
  }
  ASSERT_GT(second, 0u);
  for (size_t i = second; i < r.segs.size() && r.segs[i].end.y != 0.0; ++i)  // its first loop
    secondTop = std::max(secondTop, r.segs[i].end.y);
  EXPECT_LT(firstTop, 4.0);
  EXPECT_GE(secondTop, 2 * t.maxR - t.tol) << "the second piece starts with the largest loop";
  EXPECT_EQ(r.segs[second - 1].end.x, 20.0);
  EXPECT_EQ(r.segs[second - 1].end.y, 0.0);
  EXPECT_EQ(r.segs.back().end.x, 50.0) << "the piece of length 0.005 moved an earlier end";
  EXPECT_EQ(r.segs.back().end.y, 0.0);
}

// Parameters that would loop for ever, never advance or divide by zero are refused at once.
TEST(Trochoid, BadParametersAreRefused) {
  struct Bad {
    const char* name;
    Troch t;
  };
  const double nan = std::nan("");
  const Bad cases[] = {
      {"radius factor 1", {.rf = 1}},
      {"radius factor below 1", {.rf = 0.5}},
      {"step factor 1", {.sf = 1}},
      {"step factor 0", {.sf = 0}},
      {"minimum radius above maximum", {.maxR = 2, .minR = 3}},
      {"minimum step above maximum", {.maxStep = 1, .minStep = 2}},
      {"minimum step 0", {.minStep = 0}},
      {"steps negative", {.maxStep = -1, .minStep = -2}},
      {"tolerance 0", {.tol = 0}},
      {"tolerance negative", {.tol = -0.1}},
      {"tolerance of the smallest diameter", {.minR = 2.5, .tol = 5}},
      {"tolerance too fine to reach", {.tol = 1e-14}},
      {"tolerance not a number", {.tol = nan}},
      {"infinite radius", {.maxR = INFINITY}},
      {"side 0", {.side = 0}},
      {"side 2", {.side = 2}},
  };
  const std::vector<Seg2D> chain = chainOf({{0, 0}, {50, 0}});
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    geoErrReset();
    const TrochRun r = runTroch(chain, {}, c.t);
    EXPECT_EQ(r.result, kGeoBadArgument);
    EXPECT_EQ(geoErrCode(), kGeoBadArgument);
    EXPECT_TRUE(r.segs.empty());
  }
  Seg3List* out = lstSeg3New(4);
  const Troch t;
  EXPECT_EQ(trochDynamicPath(nullptr, 0, nullptr, 1, 1, t.maxR, t.minR, t.rf, t.maxStep, t.minStep,
                             t.sf, t.tol, out),
            kGeoBadArgument);
  EXPECT_EQ(trochDynamicPath(nullptr, 0, chain.data(), -1, 1, t.maxR, t.minR, t.rf, t.maxStep,
                             t.minStep, t.sf, t.tol, out),
            kGeoBadArgument);
  EXPECT_EQ(trochDynamicPath(nullptr, 0, chain.data(), 1, 1, t.maxR, t.minR, t.rf, t.maxStep,
                             t.minStep, t.sf, t.tol, nullptr),
            kGeoBadArgument);
  const Seg2D nanChain{0, 0, nan, 1};
  EXPECT_EQ(trochDynamicPath(nullptr, 0, &nanChain, 1, 1, t.maxR, t.minR, t.rf, t.maxStep,
                             t.minStep, t.sf, t.tol, out),
            kGeoBadArgument);
  EXPECT_EQ(trochDynamicPath(nullptr, 0, nullptr, 0, 1, t.maxR, t.minR, t.rf, t.maxStep, t.minStep,
                             t.sf, t.tol, out),
            1)
      << "an empty chain is nothing to do";
  EXPECT_EQ(out->count, 0);
  lstBox3Free(out);
}

// Memory running out at any allocation ends the call with -1 and leaks nothing; the interrupt
// check stops it with -2.
TEST(Trochoid, MemoryFailuresAndInterrupt) {
  const std::vector<Seg2D> chain = chainOf({{0, 0}, {30, 0}, {30, 30}});
  const Troch t;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    Seg3List* out = lstSeg3New(4);
    ASSERT_NE(out, nullptr);
    memTestFailAt(n);
    const int r = trochDynamicPath(nullptr, 0, chain.data(), 2, 1, t.maxR, t.minR, t.rf, t.maxStep,
                                   t.minStep, t.sf, t.tol, out);
    memTestFailAt(0);
    lstBox3Free(out);
    if (r == 1) break;
    EXPECT_EQ(r, kGeoFailed);
    ASSERT_LT(n, 100);
  }
  out3dSetBreakCheck([] { return 1; });
  const TrochRun r = runTroch(chain, {}, t);
  out3dSetBreakCheck(nullptr);
  EXPECT_EQ(r.result, -2);
}

// Round a corner that turns away from the loops, the sliding centres are kept a radius off the
// chain, so loops still fit where the chain itself is an obstacle; cutting the corner, they
// crossed the chain and the tool went straight.
TEST(Trochoid, CornerTurningAwayFromTheLoopsKeepsLooping) {
  for (const double turn : {90.0, 135.0}) {
    for (const int side : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "turn " << turn << " side " << side);
      const double a = -side * turn * std::numbers::pi / 180;
      const std::vector<Seg2D> chain =
          chainOf({{0, 0}, {50, 0}, {50 + 50 * std::cos(a), 50 * std::sin(a)}});
      const Troch t{
          .maxR = 5, .minR = 1, .rf = 1.5, .maxStep = 2, .minStep = 0.5, .sf = 1.5, .side = side};
      const TrochRun r = runTroch(chain, chain, t);
      ASSERT_EQ(r.result, 1);
      for (const Seg3D& s : r.segs) ASSERT_EQ(s.end.z, kTrochLoopZ);
    }
  }
}
