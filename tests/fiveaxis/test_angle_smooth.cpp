// Tilt and C smoothing of an angle table: every fitted angle inside its window and every axis of
// unit length built from the table's angles; the failure paths that still write the axes; the
// half-way test of fast C changes against a forbidden disc; the points put between dense axes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "angle_region_fixture.h"
#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_table.h"
#include "framework/memory.h"

namespace {

using anglefix::AngleWorld;
using anglefix::kPi;
using anglefix::kTwoPi;
using anglefix::PathPtr;
using anglefix::runOf;
using anglefix::TablePtr;

class AngleSmooth : public AngleWorld {};

// Every axis of the run is the unit axis of its entry's angles.
void expectAxesFromTable(const AxisAngleTable& t, const PathList& run) {
  ASSERT_EQ(t.count, run.count);
  for (int i = 0; i < t.count; ++i) {
    Point3D a{};
    axisFromAngles(&a, t.entries[i].c, t.entries[i].tilt);
    EXPECT_NEAR(vecLength(run.axes[i]), 1.0, 1e-12) << i;
    EXPECT_NEAR(vecDistance(run.axes[i], a), 0.0, 1e-12) << i;
  }
}

// A run of n points whose tilt windows wander: [0.2 + 0.15 sin(i/3), that + width].
struct Wavy {
  PathPtr run;
  TablePtr table;
};
Wavy wavy(int n, bool falling) {
  std::vector<double> cs, ts;
  for (int i = 0; i < n; ++i) {
    cs.push_back(3.0 + 0.05 * i);  // crosses pi: the unwrapped C runs on past it
    ts.push_back(0.3);
  }
  Wavy w;
  w.run = runOf(cs, ts, falling);
  w.table = anglefix::tableFor(w.run.get(), 0.3, 0.8);
  for (int i = 0; i < n; ++i) {
    AngleEntry& e = w.table->entries[i];
    e.tiltMin = 0.2 + 0.15 * std::sin(i / 3.0);
    e.tiltMax = e.tiltMin + 0.05 + 0.02 * (i % 3);
    e.tilt = e.tiltMax + 0.1;  // outside: the fit must move it in
    e.cMin = e.c - 0.04 - 0.03 * std::cos(i / 2.0);
    e.cMax = e.c + 0.02;
  }
  avoidUnwrapTable(w.table.get());
  return w;
}

TEST_F(AngleSmooth, FittedAnglesLieInTheirWindowsAndAxesAreUnit) {
  for (bool falling : {false, true}) {
    Wavy w = wavy(40, falling);
    ASSERT_EQ(avoidSmoothTilt(w.table.get(), w.run.get()), 1);
    for (int i = 0; i < 40; ++i) {
      const AngleEntry& e = w.table->entries[i];
      EXPECT_GE(e.tilt, e.tiltMin - 1e-9) << i;
      EXPECT_LE(e.tilt, e.tiltMax + 1e-9) << i;
    }
    expectAxesFromTable(*w.table, *w.run);
    ASSERT_EQ(avoidSmoothCAngles(w.table.get(), w.run.get()), 1);
    double* lo = avoidUnwrappedAngles(w.table.get(), kAvoidUnwrapCMin);
    double* hi = avoidUnwrappedAngles(w.table.get(), kAvoidUnwrapCMax);
    for (int i = 0; i < 40; ++i) {
      const double c = w.table->entries[i].c;
      EXPECT_GE(c, lo[i] - 1e-9) << i;
      EXPECT_LE(c, hi[i] + 1e-9) << i;
      if (i > 0) {
        EXPECT_LT(std::fabs(c - w.table->entries[i - 1].c), 0.2) << i;
      }
    }
    memFree(lo);
    memFree(hi);
    expectAxesFromTable(*w.table, *w.run);
  }
}

// Falling parameters are fitted on their negation: the same as the rising run with the negated
// parameters, value for value.
TEST_F(AngleSmooth, FallingParametersFitAsTheirNegation) {
  Wavy down = wavy(25, true);
  Wavy up = wavy(25, false);
  ASSERT_EQ(avoidSmoothTilt(down.table.get(), down.run.get()), 1);
  ASSERT_EQ(avoidSmoothTilt(up.table.get(), up.run.get()), 1);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(down.table->entries[i].tilt, up.table->entries[i].tilt);
}

// The axes are written from the fit's output after a failure too (the tilts as they came): the
// callers restore the run after a negative result.
TEST_F(AngleSmooth, FailuresStillWriteTheAxes) {
  Wavy w = wavy(10, false);
  std::vector<double> before;
  for (int i = 0; i < 10; ++i) before.push_back(w.table->entries[i].tilt);
  w.table->entries[4].tiltMax = w.table->entries[4].tiltMin - 0.01;  // empty window
  for (int i = 0; i < 10; ++i) w.run->axes[i] = Point3D{0, 0, 1};
  EXPECT_EQ(avoidSmoothTilt(w.table.get(), w.run.get()), -3);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(w.table->entries[i].tilt, before[i], 1e-12);
  expectAxesFromTable(*w.table, *w.run);

  Wavy c = wavy(10, false);
  c.table->entries[6].cMax = c.table->entries[6].cMin - 0.01;
  for (int i = 0; i < 10; ++i) c.run->axes[i] = Point3D{0, 0, 1};
  EXPECT_EQ(avoidSmoothCAngles(c.table.get(), c.run.get()), -3);
  expectAxesFromTable(*c.table, *c.run);

  // A C window wider than a turn stops before anything is written. (The window ends are unwrapped
  // one by one along the run, so only the first entry keeps such a width.)
  Wavy wide = wavy(10, false);
  wide.table->entries[0].cMax = wide.table->entries[0].cMin + kTwoPi + 0.01;
  const Point3D up{0, 0, 1};
  for (int i = 0; i < 10; ++i) wide.run->axes[i] = up;
  EXPECT_EQ(avoidSmoothCAngles(wide.table.get(), wide.run.get()), -1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(wide.run->axes[i].z, 1.0);

  // One entry: the fit cannot run.
  Wavy one = wavy(1, false);
  EXPECT_EQ(avoidSmoothTilt(one.table.get(), one.run.get()), -1);
  // Table and run that do not correspond.
  Wavy a = wavy(5, false);
  Wavy b = wavy(6, false);
  EXPECT_EQ(avoidSmoothTilt(a.table.get(), b.run.get()), -1);
  EXPECT_EQ(avoidSmoothCAngles(a.table.get(), b.run.get()), -1);
}

TEST_F(AngleSmooth, KeepEndCentresTheLastWindowOnlyWhenItsTiltIsInside) {
  for (double last : {0.33, 0.9}) {
    PathPtr run = runOf(std::vector<double>(8, 1.0), std::vector<double>(8, 0.3));
    TablePtr t = anglefix::tableFor(run.get(), 0.3, 0.8);
    for (int i = 0; i < 8; ++i) {
      t->entries[i].tiltMin = 0.1;
      t->entries[i].tiltMax = 0.5;
      t->entries[i].tilt = 0.45;
    }
    t->entries[7].tilt = last;
    avoidSetKeepEndTilt(1);
    ASSERT_EQ(avoidSmoothTilt(t.get(), run.get()), 1);
    EXPECT_EQ(avoidKeepEndTilt(), 0);
    const double got = t->entries[7].tilt;
    if (last < 0.5) {
      // Inside: the window [0.33 - 0.17, 0.33 + 0.17] is centred on it.
      EXPECT_GE(got, 0.16 - 1e-9);
      EXPECT_LE(got, 0.5 + 1e-9);
    } else {
      EXPECT_GE(got, 0.1 - 1e-9);  // outside: the window stays
      EXPECT_LE(got, 0.5 + 1e-9);
    }
  }
}

TEST_F(AngleSmooth, FastCChangesAreTestedHalfWay) {
  // Two points one unit apart with C 0 and 1 at tilt 0.4: the change of 1 rad per unit is fast;
  // the half-way axis (C 0.5, tilt 0.4) lies in a forbidden disc.
  PathPtr run = runOf({0.0, 1.0}, {0.4, 0.4});
  TablePtr t = anglefix::tableFor(run.get(), 0.4, 0.8);
  disc(0.5, 0.4, 0.05);
  EXPECT_EQ(avoidCheckCJumps(t.get(), run.get()), 0);
  const anglefix::Probe& p = anglefix::world().probes.back();
  EXPECT_NEAR(p.c, 0.5, 1e-12);
  EXPECT_NEAR(p.p.x, 0.5, 1e-12);
  avoidSetAngleCheck(0);
  EXPECT_EQ(avoidCheckCJumps(t.get(), run.get()), 1);
  avoidSetAngleCheck(1);
  // A slow change is not tested.
  t->entries[1].c = 0.06;
  anglefix::world().probes.clear();
  EXPECT_EQ(avoidCheckCJumps(t.get(), run.get()), 1);
  EXPECT_TRUE(anglefix::world().probes.empty());
  // In the smoothing: the windows hold C at 0 and 1, so the colliding jump gives -1.
  t->entries[1].c = 1.0;
  for (int i = 0; i < 2; ++i) {
    t->entries[i].cMin = t->entries[i].c;
    t->entries[i].cMax = t->entries[i].c;
  }
  EXPECT_EQ(avoidSmoothCAngles(t.get(), run.get()), -1);
  expectAxesFromTable(*t, *run);
}

TEST_F(AngleSmooth, DenseAxisChangesGetPointsInBetween) {
  // Two axes 0.1 rad apart in C (tilt pi/2) with step 0.035: points at 1/3 and 2/3.
  PathPtr run = runOf({0.0, 0.1, 0.1}, {kPi / 2, kPi / 2, kPi / 2});
  TablePtr t = anglefix::tableFor(run.get(), kPi / 2, 2.0);
  for (int i = 0; i < 3; ++i) {
    t->entries[i].cMin = t->entries[i].c;
    t->entries[i].cMax = t->entries[i].c;
    t->entries[i].tiltMin = t->entries[i].tiltMax = kPi / 2;
  }
  ASSERT_EQ(avoidInterpolateAngles(t.get(), run.get(), 0.035), 1);
  ASSERT_EQ(run->count, 5);
  ASSERT_EQ(t->count, 5);
  const double params[] = {0.0, 1.0 / 3, 2.0 / 3, 1.0, 2.0};
  const double cs[] = {0.0, 0.1 / 3, 0.2 / 3, 0.1, 0.1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(run->params[i], params[i], 1e-12) << i;
    EXPECT_NEAR(t->entries[i].param, params[i], 1e-12) << i;
    EXPECT_NEAR(t->entries[i].c, cs[i], 1e-9) << i;
    EXPECT_NEAR(t->entries[i].cMin, cs[i], 1e-9) << i;
    EXPECT_NEAR(std::atan2(run->axes[i].y, run->axes[i].x), cs[i], 1e-9) << i;
    EXPECT_NEAR(vecLength(run->axes[i]), 1.0, 1e-12);
  }
  EXPECT_EQ(avoidInterpolateAngles(t.get(), run.get(), 0.0), -20);
}

// Across the turn the points are put the short way round (C 3.1 to -3.1 is 0.083 rad).
TEST_F(AngleSmooth, InterpolationGoesTheShortWayRound) {
  PathPtr run = runOf({3.1, -3.1}, {1.0, 1.0});
  TablePtr t = anglefix::tableFor(run.get(), 1.0, 2.0);
  for (int i = 0; i < 2; ++i) {
    t->entries[i].tiltMin = t->entries[i].tiltMax = 1.0;
    t->entries[i].cMin = t->entries[i].c - 0.001;
    t->entries[i].cMax = t->entries[i].c + 0.001;
  }
  avoidUnwrapTable(t.get());
  ASSERT_EQ(avoidInterpolateAngles(t.get(), run.get(), 0.02), 1);
  ASSERT_GE(run->count, 5);
  for (int i = 1; i < run->count; ++i) {
    const double g = std::acos(std::fmin(1.0, vecDot(run->axes[i], run->axes[i - 1])));
    EXPECT_LT(g, 0.03) << i;
    EXPECT_NEAR(std::fabs(t->entries[i].c - t->entries[i - 1].c), g / std::sin(1.0), 1e-6) << i;
  }
}

TEST_F(AngleSmooth, SplitRunAtGivesAPointWithTheRunsAxis) {
  PathPtr run = runOf({0.0, 1.0}, {0.2, 0.2});
  Point3D a{};
  ASSERT_EQ(avoidSplitRunAt(0.5, &a, run.get()), 1);
  ASSERT_EQ(run->count, 3);
  EXPECT_NEAR(run->params[1], 0.5, 1e-12);
  EXPECT_NEAR(vecDistance(run->axes[1], a), 0.0, 1e-12);
  double c = 0;
  axisAzimuth(a, &c);
  EXPECT_NEAR(c, 0.5, 1e-6);
  EXPECT_EQ(avoidSplitRunAt(0.5, nullptr, run.get()), 1);  // the point is there already
  EXPECT_EQ(run->count, 3);
  EXPECT_EQ(avoidSplitRunAt(5.0, nullptr, run.get()), 0);
  PathPtr noAxes(pathListNew(2, 0));
  EXPECT_EQ(avoidSplitRunAt(0.5, nullptr, noAxes.get()), 0);
}

}  // namespace
