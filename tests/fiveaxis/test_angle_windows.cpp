// Collision-free angle windows of one point against forbidden rectangles and discs in (C, tilt):
// every window end returned free is free and the angle 0.005 beyond a bisected end collides; the
// searches find what the closed form says at the search step; the overlap checks; the frame-cone
// rules against a brute force over the angle between axis and cone axis.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "angle_region_fixture.h"
#include "fiveaxis/angle_windows.h"
#include "geometry/csys.h"

namespace {

using anglefix::AngleWorld;
using anglefix::kPi;
using anglefix::kTwoPi;
using anglefix::PathPtr;
using anglefix::world;

const Point3D kAt{0, 0, 0};

class AngleWindows : public AngleWorld {};

AngleEntry entryAt(double c, double tilt, double lo, double hi) {
  AngleEntry e{};
  e.c = c;
  e.tilt = tilt;
  e.tiltMin = lo;
  e.tiltMax = hi;
  e.cMin = c;
  e.cMax = c;
  return e;
}

struct TiltCase {
  const char* name;
  std::vector<std::vector<double>> rects;  // tilt ranges forbidden at every C
  double tilt;
  int collides;
  int want;
  double lo, hi;  // expected window within 0.005
};

TEST_F(AngleWindows, TiltWindowMatchesTheClosedForm) {
  const TiltCase cases[] = {
      {"high end collides", {{0.5, 3.0}}, 0.2, 0, 1, 0.0001, 0.5},
      {"low end collides", {{-1.0, 0.2}}, 0.4, 0, 1, 0.2, 0.8},
      {"obstacle above the tilt inside", {{0.3, 0.4}}, 0.2, 0, 1, 0.0001, 0.3},
      {"obstacle below the tilt inside", {{0.3, 0.4}}, 0.6, 0, 1, 0.4, 0.8},
      {"both ends collide", {{-1.0, 0.1}, {0.6, 3.0}}, 0.3, 0, 1, 0.1, 0.6},
      {"tilt collides, flag set", {{-1.0, 0.1}, {0.15, 0.35}, {0.6, 3.0}}, 0.3, 1, 1, 0.35, 0.6},
      {"all free", {}, 0.3, 0, 1, 0.0001, 0.8},
  };
  for (const TiltCase& k : cases) {
    world().regions.clear();
    for (const auto& r : k.rects) rect(-10, 10, r[0], r[1]);
    AngleEntry e = entryAt(1.0, k.tilt, 0.0001, 0.8);
    e.collides = k.collides;
    ASSERT_EQ(avoidTiltWindow(&e, kAt), k.want) << k.name;
    EXPECT_TRUE(isFree(1.0, e.tiltMin)) << k.name;
    EXPECT_TRUE(isFree(1.0, e.tiltMax)) << k.name;
    EXPECT_NEAR(e.tiltMin, k.lo, 0.0051) << k.name;
    EXPECT_NEAR(e.tiltMax, k.hi, 0.0051) << k.name;
    if (e.tiltMin != 0.0001) {
      EXPECT_FALSE(isFree(1.0, e.tiltMin - 0.005)) << k.name;
    }
    if (e.tiltMax != 0.8) {
      EXPECT_FALSE(isFree(1.0, e.tiltMax + 0.005)) << k.name;
    }
  }
  rect(-10, 10, -1, 4);
  AngleEntry e = entryAt(1.0, 0.3, 0.0001, 0.8);
  e.collides = 1;
  EXPECT_EQ(avoidTiltWindow(&e, kAt), 0);
}

// Random unions of rectangles at least 0.05 wide: every end a window search returns is free, and
// an end that was moved by a bisection has a collision within 0.005 beyond it (the region it met
// is wider than that). The entry's own angles are taken as colliding where they collide, as the
// callers mark them.
TEST_F(AngleWindows, WindowEndsAgainstRandomRectangles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int moved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    world().regions.clear();
    const int count = 1 + static_cast<int>(u(rng) * 4);
    for (int i = 0; i < count; ++i) {
      const double c0 = -1.5 + 3.0 * u(rng);
      const double t0 = 1.2 * u(rng);
      rect(c0, c0 + 0.05 + 0.6 * u(rng), t0, t0 + 0.05 + 0.4 * u(rng));
    }
    const double c = -0.5 + u(rng);
    const double tilt = 0.1 + 0.8 * u(rng);
    AngleEntry e = entryAt(c, tilt, 0.0001, 1.0);
    e.collides = isFree(c, tilt) ? 0 : 1;
    if (avoidTiltWindow(&e, kAt) == 1) {
      EXPECT_TRUE(isFree(c, e.tiltMin)) << trial;
      EXPECT_TRUE(isFree(c, e.tiltMax)) << trial;
      if (e.tiltMin != 0.0001) {
        EXPECT_FALSE(isFree(c, e.tiltMin - 0.005)) << trial;
        ++moved;
      }
      if (e.tiltMax != 1.0) {
        EXPECT_FALSE(isFree(c, e.tiltMax + 0.005)) << trial;
        ++moved;
      }
    }
    for (int kind = 0; kind < 3; ++kind) {
      AngleEntry w = entryAt(c, tilt, 0.0001, 1.0);
      const double above = 0.3 + 0.7 * u(rng);
      const double below = kind == 1 ? above : 0.3 + 0.7 * u(rng);
      int r = 0;
      if (kind == 0) r = avoidCWindowAsym(&w, kAt, above, below);
      if (kind == 1) r = avoidCWindowSym(above, kAt, &w);
      if (kind == 2) r = isFree(c, tilt) ? avoidCWindowAround(above, below, kAt, &w) : 0;
      if (r != 1) continue;
      EXPECT_TRUE(isFree(w.cMin, tilt)) << trial << " " << kind;
      EXPECT_TRUE(isFree(w.cMax, tilt)) << trial << " " << kind;
      if (w.cMin != c - below) {
        EXPECT_FALSE(isFree(w.cMin - 0.005, tilt)) << trial << " " << kind;
      }
      if (w.cMax != c + above) {
        EXPECT_FALSE(isFree(w.cMax + 0.005, tilt)) << trial << " " << kind;
      }
    }
  }
  EXPECT_GT(moved, 50);  // the regions did meet the windows
}

TEST_F(AngleWindows, AngleCheckOffGivesTheFullWindows) {
  rect(-10, 10, -1, 4);  // everything collides
  avoidSetAngleCheck(0);
  AngleEntry e = entryAt(0.5, 0.3, 0.1, 0.8);
  EXPECT_EQ(avoidTiltWindow(&e, kAt), 1);
  EXPECT_EQ(e.tiltMin, 0.1);
  EXPECT_EQ(e.tiltMax, 0.8);
  EXPECT_EQ(avoidCWindowAsym(&e, kAt, 0.7, 0.4), 1);
  EXPECT_EQ(e.cMin, 0.5 - 0.4);
  EXPECT_EQ(e.cMax, 0.5 + 0.7);
  EXPECT_TRUE(world().probes.empty());  // no query was asked
}

// A bisection that moves the tilt more than 0.348 also tests the tilt half-way.
TEST_F(AngleWindows, LongTiltBisectionTestsHalfWay) {
  rect(-10, 10, 0.5, 3.0);
  double out = 0;
  ASSERT_EQ(avoidBisectTilt(0.1, 0.6, 0.0, &out, kAt), 1);
  EXPECT_GT(out, 0.495);
  EXPECT_LT(out, 0.5);
  EXPECT_NEAR(world().probes.back().t, 0.3, 0.003);
  // A collision half-way refuses the window, with out written all the same.
  disc(0.0, 0.3, 0.01);
  out = 0;
  EXPECT_EQ(avoidBisectTilt(0.1, 0.6, 0.0, &out, kAt), 0);
  EXPECT_GT(out, 0.495);
  // A short move is not tested half-way.
  world().probes.clear();
  ASSERT_EQ(avoidBisectTilt(0.3, 0.6, 0.0, &out, kAt), 1);
  for (const auto& p : world().probes) EXPECT_GT(p.t, 0.44);
  // The C bisection has no C at a vertical tilt.
  EXPECT_EQ(avoidBisectC(0.0, 1.0, 0.0, &out, kAt), 0);
}

// The free sliver C in (0.04, 0.055) inside (0, 0.9): the halving reaches it at step 0.005 but
// stops at intervals of 0.028 with step 0.03, whose midpoints all miss it.
TEST_F(AngleWindows, FreeCSearchStopsAtTheSearchStep) {
  rect(-1.0, 0.04, 0.0, 3.0);
  rect(0.055, 1.0, 0.0, 3.0);
  double c = -1;
  ASSERT_EQ(avoidFindFreeC(kAt, 0.0, 0.9, 0.5, &c), 1);
  EXPECT_GT(c, 0.04);
  EXPECT_LT(c, 0.055);
  avoidSetSearchStep(kAvoidSearchStepCoarse);
  world().probes.clear();
  EXPECT_EQ(avoidFindFreeC(kAt, 0.0, 0.9, 0.5, &c), -1);
  // Any midpoint the coarse halving tried lies on the grid of 0.9 / 32.
  for (const auto& p : world().probes) {
    const double k = p.c / (0.9 / 32);
    EXPECT_NEAR(k, std::round(k), 1e-6);
  }
  EXPECT_EQ(avoidFindFreeC(kAt, 0.0, 0.9, 0.0, &c), -1);  // vertical tilt
  // The tilt search stops at 0.005: its midpoints in (0, 1) are multiples of 1 / 256, and a free
  // sliver between two of them is not found.
  world().regions.clear();
  rect(-10, 10, 0.0, 0.3009);
  rect(-10, 10, 0.3046, 1.0);
  double t = -1;
  EXPECT_EQ(avoidFindFreeTilt(kAt, 0.0, 1.0, 0.0, &t), -1);
  world().regions.clear();
  rect(-10, 10, 0.0, 0.3);
  rect(-10, 10, 0.32, 1.0);
  ASSERT_EQ(avoidFindFreeTilt(kAt, 0.0, 1.0, 0.0, &t), 1);
  EXPECT_TRUE(isFree(0.0, t));
}

struct CCase {
  const char* name;
  std::vector<std::vector<double>> rects;  // C ranges forbidden at every tilt
  double c;
  int want;
  double lo, hi;
};

TEST_F(AngleWindows, AsymmetricCWindowMatchesTheClosedForm) {
  const CCase cases[] = {
      {"interior obstacle above C", {{0.6, 0.8}}, 0.0, 1, -1.0, 0.6},
      {"interior obstacle below C", {{-0.8, -0.6}}, 0.0, 1, -0.6, 1.0},
      {"high end collides", {{0.9, 1.5}}, 0.0, 1, -1.0, 0.9},
      {"low end collides", {{-1.5, -0.7}}, 0.0, 1, -0.7, 1.0},
      {"both ends collide", {{-1.5, -0.5}, {0.4, 1.5}}, 0.0, 1, -0.5, 0.4},
      {"C itself collides", {{-1.5, -0.5}, {-0.1, 0.1}, {0.3, 1.5}}, 0.0, 1, -0.5, -0.1},
      {"across the turn", {{-2.9, -2.5}}, 3.0, 1, 2.0, -2.9 + kTwoPi},
      {"all free", {}, 0.0, 1, -1.0, 1.0},
  };
  for (const CCase& k : cases) {
    world().regions.clear();
    for (const auto& r : k.rects) rect(r[0], r[1], 0.0, 3.0);
    AngleEntry e = entryAt(k.c, 0.5, 0.0, 1.0);
    e.status = 7;
    ASSERT_EQ(avoidCWindowAsym(&e, kAt, 1.0, 1.0), k.want) << k.name;
    EXPECT_EQ(e.status, 0) << k.name;
    EXPECT_TRUE(isFree(e.cMin, 0.5)) << k.name;
    EXPECT_TRUE(isFree(e.cMax, 0.5)) << k.name;
    EXPECT_NEAR(e.cMin, k.lo, 0.0051) << k.name;
    EXPECT_NEAR(e.cMax, k.hi, 0.0051) << k.name;
    if (std::fabs(e.cMin - (k.c - 1.0)) > 1e-12) {
      EXPECT_FALSE(isFree(e.cMin - 0.005, 0.5)) << k.name;
    }
    if (std::fabs(e.cMax - (k.c + 1.0)) > 1e-12) {
      EXPECT_FALSE(isFree(e.cMax + 0.005, 0.5)) << k.name;
    }
  }
  world().regions.clear();
  rect(-10, 10, 0, 3);
  AngleEntry e = entryAt(0.0, 0.5, 0.0, 1.0);
  EXPECT_EQ(avoidCWindowAsym(&e, kAt, 1.0, 1.0), 0);
  EXPECT_EQ(e.status, -1);
  world().regions.clear();
  e = entryAt(0.0, 0.0, 0.0, 1.0);  // vertical: no C
  EXPECT_EQ(avoidCWindowAsym(&e, kAt, 1.0, 1.0), 0);
  EXPECT_EQ(e.status, -1);
}

TEST_F(AngleWindows, SymmetricAndAroundCWindows) {
  // The symmetric search tests only the middle of the interior: an obstacle beside C is not
  // seen, one on C moves the lower end past it.
  rect(0.3, 0.4, 0.0, 3.0);
  AngleEntry e = entryAt(0.0, 0.5, 0.0, 1.0);
  ASSERT_EQ(avoidCWindowSym(1.0, kAt, &e), 1);
  EXPECT_EQ(e.cMin, -1.0);
  EXPECT_EQ(e.cMax, 1.0);
  world().regions.clear();
  rect(-0.1, 0.1, 0.0, 3.0);
  e = entryAt(0.0, 0.5, 0.0, 1.0);
  ASSERT_EQ(avoidCWindowSym(1.0, kAt, &e), 1);
  EXPECT_NEAR(e.cMin, 0.1, 0.0051);
  EXPECT_TRUE(isFree(e.cMin, 0.5));
  // Around C: ends bisected toward C, the middle free.
  world().regions.clear();
  rect(0.5, 2.0, 0.0, 3.0);
  e = entryAt(0.0, 0.5, 0.0, 1.0);
  ASSERT_EQ(avoidCWindowAround(1.0, 1.0, kAt, &e), 1);
  EXPECT_EQ(e.cMin, -1.0);
  EXPECT_NEAR(e.cMax, 0.5, 0.0051);
  EXPECT_TRUE(isFree(e.cMax, 0.5));
  // A colliding middle: the second try bisects the upper end from the lower one.
  world().regions.clear();
  rect(-0.3, -0.1, 0.0, 3.0);
  rect(0.6, 2.0, 0.0, 3.0);
  e = entryAt(0.0, 0.5, 0.0, 1.0);
  EXPECT_EQ(avoidCWindowSymFromC(1.0, kAt, &e), 0);  // [-1, 0.6]: the middle -0.2 collides
  e = entryAt(0.0, 0.5, 0.0, 1.0);
  ASSERT_EQ(avoidCWindowAround(1.0, 1.0, kAt, &e), 1);
  EXPECT_EQ(e.cMin, -1.0);
  EXPECT_NEAR(e.cMax, -0.3, 0.0051);
  EXPECT_TRUE(isFree((e.cMin + e.cMax) / 2, 0.5));
  e = entryAt(0.0, 0.0, 0.0, 1.0);
  EXPECT_EQ(avoidCWindowAround(1.0, 1.0, kAt, &e), 0);
}

TEST_F(AngleWindows, TiltWindowFromThePreviousOne) {
  AngleEntry prev = entryAt(0.0, 0.3, 0.2, 0.4);
  // Free from 0 to the maximum: the one-point window at the free tilt found first.
  AngleEntry e = entryAt(0.0, 0.3, 0.0, 1.0);
  ASSERT_EQ(avoidTiltWindowFromPrev(&prev, &e, kAt, 1.0), 1);
  EXPECT_NEAR(e.tiltMin, 0.3, 1e-12);
  EXPECT_NEAR(e.tiltMax, 0.3, 1e-12);
  // Collisions below 0.1 and above 0.6: swept out to them.
  rect(-10, 10, -1.0, 0.1);
  rect(-10, 10, 0.6, 3.0);
  e = entryAt(0.0, 0.3, 0.0, 1.0);
  ASSERT_EQ(avoidTiltWindowFromPrev(&prev, &e, kAt, 1.0), 1);
  EXPECT_NEAR(e.tiltMin, 0.1, 0.0051);
  EXPECT_NEAR(e.tiltMax, 0.6, 0.0051);
  EXPECT_TRUE(isFree(0.0, e.tiltMin));
  EXPECT_TRUE(isFree(0.0, e.tiltMax));
  // Nothing free inside the previous window.
  rect(-10, 10, 0.1, 0.6);
  EXPECT_EQ(avoidTiltWindowFromPrev(&prev, &e, kAt, 1.0), 0);
}

TEST_F(AngleWindows, OverlapChecksMarkEntriesThatMissANeighbour) {
  PathPtr run = anglefix::runOf({0, 0, 0, 0, 0}, {0.3, 0.3, 0.3, 0.3, 0.3});
  anglefix::TablePtr t = anglefix::tableFor(run.get(), 0.3, 1.0);
  const double w[5][2] = {{0, 1}, {0.5, 1.5}, {2, 3}, {2.5, 3}, {0, 0.1}};
  for (int i = 0; i < 5; ++i) {
    t->entries[i].tiltMin = w[i][0];
    t->entries[i].tiltMax = w[i][1];
  }
  EXPECT_EQ(avoidCheckTiltOverlap(t.get()), 0);
  const int want[5] = {0, -1, -1, -1, 0};  // the last is only a neighbour
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t->entries[i].status, want[i]) << i;

  // C: the windows overlap once unwrapped (entry 1 is the same window one turn up).
  for (int i = 0; i < 5; ++i) {
    t->entries[i].status = 0;
    t->entries[i].cMin = 0.0 + (i == 1 ? kTwoPi : 0.0);
    t->entries[i].cMax = 1.0 + (i == 1 ? kTwoPi : 0.0);
  }
  EXPECT_EQ(avoidCheckCOverlap(t.get()), 1);
  t->entries[2].cMin = 1.5;
  t->entries[2].cMax = 2.0;
  EXPECT_EQ(avoidCheckCOverlap(t.get()), 0);
  EXPECT_EQ(t->entries[1].status, -1);
  EXPECT_EQ(t->entries[2].status, -1);
  EXPECT_EQ(t->entries[3].status, -1);
  EXPECT_EQ(t->entries[0].status, 0);
}

// The frame-cone rules: the ORIG system's Z axis tilted by beta about x. An axis lies inside the
// cone when its angle to that axis is at most M.
class FrameCone : public AngleWorld {
 protected:
  void tiltOrig(double beta) {
    csysPrepare();
    csysSetOrig(Point3D{0, 0, 0}, Point3D{1, 0, 0}, Point3D{0, std::cos(beta), std::sin(beta)},
                Point3D{0, -std::sin(beta), std::cos(beta)});
    ASSERT_EQ(csysPrepareOrig(), 1);
    o_ = Point3D{0, 0, 1};
    csysOrigDirToTool(&o_);
  }
  void TearDown() override {
    csysResetState();
    AngleWorld::TearDown();
  }
  double angleToCone(double c, double t) const {
    Point3D a{};
    axisFromAngles(&a, c, t);
    return std::acos(std::fmax(-1.0, std::fmin(1.0, vecDot(a, o_) / vecLength(o_))));
  }
  Point3D o_{};
};

TEST_F(FrameCone, TiltLimitsMatchTheBruteForce) {
  for (double beta : {0.3, 0.8}) {
    tiltOrig(beta);
    for (double m : {0.4, 0.9, 2.0}) {
      for (double c = -3.0; c < 3.1; c += 0.37) {
        double lo = 0, hi = 0;
        const int r = avoidConeTiltLimits(c, m, &lo, &hi);
        for (double t = 0.0; t <= kPi; t += 0.013) {
          const double ang = angleToCone(c, t);
          if (std::fabs(ang - m) < 1e-6) continue;
          const bool inside = ang < m;
          const bool inWindow = r == 1 && t >= lo && t <= hi;
          EXPECT_EQ(inWindow, inside) << beta << " " << m << " " << c << " " << t;
        }
      }
    }
  }
}

TEST_F(FrameCone, CLimitsMatchTheBruteForce) {
  for (double beta : {0.3, 0.8}) {
    tiltOrig(beta);
    for (double m : {0.2, 0.5, 1.2}) {
      for (double t = 0.05; t < 3.1; t += 0.11) {
        double lo = 0, hi = 0;
        const int r = avoidConeCLimits(t, 0.7, m, &lo, &hi);
        ASSERT_GE(r, 0);
        for (double c = -kPi; c < kPi; c += 0.017) {
          const double ang = angleToCone(c, t);
          if (std::fabs(ang - m) < 1e-6) continue;
          AngleEntry e{};
          e.cMin = lo;
          e.cMax = hi;
          const bool inWindow = r == 2 || (r == 1 && avoidInCWindow(&e, c) == 1);
          EXPECT_EQ(inWindow, ang < m) << beta << " " << m << " " << t << " " << c;
        }
      }
    }
  }
  // A cone axis along the tool's vertical has no azimuth.
  tiltOrig(0.0);
  double lo = 0, hi = 0;
  EXPECT_EQ(avoidConeCLimits(0.3, 0.0, 0.5, &lo, &hi), -1);
}

}  // namespace
