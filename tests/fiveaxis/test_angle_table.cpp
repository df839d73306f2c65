// The axis angle table: construction and C fill, unwrapping, window membership, insertion against
// a linear-interpolation oracle, the axis angle helpers and the module values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "angle_region_fixture.h"
#include "cycles/run_reset.h"
#include "fiveaxis/angle_table.h"
#include "framework/memory.h"

namespace {

using anglefix::kPi;
using anglefix::kTwoPi;
using anglefix::PathPtr;
using anglefix::runOf;
using anglefix::TablePtr;

TablePtr tableOfC(const std::vector<double>& cs) {
  PathPtr run = runOf(cs, std::vector<double>(cs.size(), 0.3));
  return TablePtr(avoidAngleTableNew(run.get(), 0.2, 0.7));
}

// The expected C values show how vertical points are filled: the leading three take the first
// non-vertical C forward (1.0), and the two after 1.5 keep 1.5 rather than the 2.0 that follows.
// Param equals the point's index, and 8 points get a capacity of 18.
TEST(AngleTable, ConstructionFillsVerticalStretches) {
  // Three vertical points, then C = 1.0; a vertical stretch between C = 1.0 and C = 2.0.
  PathPtr run = runOf({0, 0, 0, 1.0, 1.5, 0, 0, 2.0}, {0, 0, 0, 0.3, 0.3, 0, 0, 0.3});
  TablePtr t(avoidAngleTableNew(run.get(), 0.2, 0.7));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 8);
  EXPECT_EQ(t->capacity, 18);
  EXPECT_EQ(t->bandSet, 0);
  const double want[] = {1.0, 1.0, 1.0, 1.0, 1.5, 1.5, 1.5, 2.0};
  for (int i = 0; i < 8; ++i) {
    const AngleEntry& e = t->entries[i];
    EXPECT_NEAR(e.c, want[i], 1e-12) << i;
    EXPECT_EQ(e.param, i);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.tiltMin, 0.0001);
    EXPECT_EQ(e.tilt, 0.2);
    EXPECT_EQ(e.tiltMax, 0.7);
    // Construction marks every point of the run as having its axis set, the vertical ones
    // included.
    EXPECT_EQ(run->axisSet[i], 1) << i;
  }
}

// No table is built when every axis is vertical, when the run was made without axis storage
// (second argument 0), or when the run is null.
TEST(AngleTable, NoTableWithoutAnyHorizontalAxisOrAxes) {
  PathPtr vertical = runOf({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(avoidAngleTableNew(vertical.get(), 0.2, 0.7), nullptr);
  PathPtr noAxes(pathListNew(3, 0));
  pathListInsert(noAxes.get(), 0, Point3D{0, 0, 0}, 1, nullptr, 0);
  EXPECT_EQ(avoidAngleTableNew(noAxes.get(), 0.2, 0.7), nullptr);
  EXPECT_EQ(avoidAngleTableNew(nullptr, 0.2, 0.7), nullptr);
}

// Each allocation of the construction, the growth and the unwrapped arrays failing in turn: a
// clean failure with nothing leaked (LeakSanitizer) and the table as it was.
TEST(AngleTable, AllocationFailuresLeaveNothingBehind) {
  PathPtr run = runOf({0.1, 0.2, 0.3}, {0.3, 0.3, 0.3});
  for (long n = 1; n <= 2; ++n) {
    // memTestFailAt(n) makes the nth allocation fail, so the first and then the second allocation
    // of the construction fail in turn.
    memTestFailAt(n);
    EXPECT_EQ(avoidAngleTableNew(run.get(), 0.2, 0.7), nullptr) << n;
  }
  // A value of 0 turns the injected failure off again.
  memTestFailAt(0);
  TablePtr t(avoidAngleTableNew(run.get(), 0.2, 0.7));
  ASSERT_NE(t, nullptr);
  while (t->count < t->capacity) ASSERT_GE(avoidAngleTableInsert(t.get(), 1.5, nullptr), 0);
  const int count = t->count;
  memTestFailAt(1);
  // A failed growth returns -1 and leaves count as it was, so the caller's table is unchanged.
  EXPECT_EQ(avoidAngleTableInsert(t.get(), 0.5, nullptr), -1);
  EXPECT_EQ(t->count, count);
  memTestFailAt(1);
  EXPECT_EQ(avoidUnwrappedAngles(t.get(), kAvoidUnwrapC), nullptr);
  memTestFailAt(0);
  EXPECT_EQ(avoidAngleTableInsert(t.get(), 0.5, nullptr), 1);
  // This clears the injection state so that later tests allocate normally.
  memResetState();
}

TEST(AngleTable, BandClampsAndResetsTiltWindows) {
  TablePtr t = tableOfC({0.1, 0.2, 0.3});
  avoidApplyBRange(t.get(), 0.15);  // tilt 0.2: band [0.05, 0.35]
  EXPECT_EQ(t->bandSet, 1);
  EXPECT_NEAR(t->entries[1].tiltMin, 0.05, 1e-15);
  EXPECT_NEAR(t->entries[1].tiltMax, 0.35, 1e-15);
  // With the band set, the reset keeps the band's lower end 0.05 and takes 0.3 as the new upper
  // end.
  avoidResetTiltWindows(t.get(), 0.3);
  EXPECT_NEAR(t->entries[2].tiltMin, 0.05, 1e-15);
  EXPECT_NEAR(t->entries[2].tiltMax, 0.3, 1e-15);
  // Once the band flag is cleared, the reset window starts at 0.0 and ends at the given maximum.
  t->bandSet = 0;
  avoidResetTiltWindows(t.get(), 0.9);
  EXPECT_EQ(t->entries[0].tiltMin, 0.0);
  EXPECT_EQ(t->entries[0].tiltMax, 0.9);
}

// Each case holds a label, the raw C values, their statuses and the unwrapped C that is expected.
struct UnwrapCase {
  const char* name;
  std::vector<double> in;
  std::vector<int> status;
  std::vector<double> want;
};

TEST(AngleTable, UnwrapsAgainstTheLastValidEntry) {
  // Worked case: from 3.0 to -3.0 the step is -6.0, below -pi, so one turn is added, giving 3.283.
  // A step of exactly +pi is moved to -pi. Status -1 entries are copied as they are and never
  // serve as the reference, so -3.0 is unwrapped against 3.0, not against 100.0.
  const UnwrapCase cases[] = {
      {"short way across pi", {3.0, -3.0}, {0, 0}, {3.0, -3.0 + kTwoPi}},
      {"pi itself is beyond the bound", {0.0, kPi}, {0, 0}, {0.0, -kPi}},
      {"several turns at once",
       {0.5, 0.5 + 7 * kTwoPi, 0.6 - 3 * kTwoPi},
       {0, 0, 0},
       {0.5, 0.5, 0.6}},
      {"status -1 is copied and no reference",
       {3.0, 100.0, -3.0},
       {0, -1, 0},
       {3.0, 100.0, -3.0 + kTwoPi}},
      {"leading status -1", {9.0, 1.0, 1.0 + kTwoPi}, {-1, 0, 0}, {9.0, 1.0, 1.0}},
  };
  for (const UnwrapCase& k : cases) {
    // The table is built with C 0 everywhere and then overwritten, so each case sets its own C,
    // windows and statuses.
    TablePtr t = tableOfC(std::vector<double>(k.in.size(), 0.0));
    for (std::size_t i = 0; i < k.in.size(); ++i) {
      t->entries[i].c = k.in[i];
      t->entries[i].cMin = k.in[i] - 0.1;
      // The uneven window ends (-0.1, +0.2) let the later check see that cMax moved by the same
      // number of turns as C.
      t->entries[i].cMax = k.in[i] + 0.2;
      t->entries[i].status = k.status[i];
    }
    // The selector picks which field is unwrapped, and the caller frees the returned array with
    // memFree.
    double* c = avoidUnwrappedAngles(t.get(), kAvoidUnwrapC);
    ASSERT_NE(c, nullptr);
    for (std::size_t i = 0; i < k.in.size(); ++i) EXPECT_NEAR(c[i], k.want[i], 1e-9) << k.name << i;
    memFree(c);
    ASSERT_EQ(avoidUnwrapTable(t.get()), 1);
    for (std::size_t i = 0; i < k.in.size(); ++i) {
      EXPECT_NEAR(t->entries[i].c, k.want[i], 1e-9) << k.name << i;
      // The window ends are unwrapped on their own, which here keeps them beside C.
      EXPECT_NEAR(t->entries[i].cMax - t->entries[i].c, 0.2, 1e-9) << k.name << i;
    }
  }
  // A null table and an unknown selector (7) both give null.
  EXPECT_EQ(avoidUnwrappedAngles(nullptr, kAvoidUnwrapC), nullptr);
  TablePtr t = tableOfC({0.1});
  EXPECT_EQ(avoidUnwrappedAngles(t.get(), 7), nullptr);
}

TEST(AngleTable, CWindowMembershipModuloWholeTurns) {
  struct Case {
    double lo, hi, a;
    int want;
  };
  // [0, 1] accepts -6.0: it lies in the window one turn up. Lowering the angle only, as a
  // one-sided test would, refused it.
  const Case cases[] = {
      {5.5, 0.5, 6.0, 1},  {5.5, 0.5, 0.2, 1},          {5.5, 0.5, 3.0, 0},
      {0.0, 1.0, -6.0, 1}, {0.0, 1.0, 0.5 + kTwoPi, 1}, {0.0, 1.0, 1.5, 0},
      {0.0, 1.0, -0.1, 0}, {1.0, 1.0, 1.0 + kTwoPi, 1}, {1.0, 1.0, 1.1, 0},
      {-1.0, 7.0, 3.0, 1}, {2.0, 3.0, 2.0, 1},          {2.0, 3.0, 3.0 - 5 * kTwoPi, 1},
  };
  for (const Case& k : cases) {
    AngleEntry e{};
    e.cMin = k.lo;
    e.cMax = k.hi;
    EXPECT_EQ(avoidInCWindow(&e, k.a), k.want) << k.lo << " " << k.hi << " " << k.a;
  }
  // Brute force over a grid: in the window iff some whole turn of a lies in [lo, hi].
  for (double lo = -7.0; lo < 7.0; lo += 0.61) {
    for (double w = 0.05; w < 6.2; w += 0.57) {
      AngleEntry e{};
      e.cMin = lo;
      e.cMax = lo + w;
      for (double a = -9.0; a < 9.0; a += 0.173) {
        bool in = false;
        // Shifts of k in -4..4 turns cover every a in [-9, 9] against windows inside [-7, 13].
        for (int k = -4; k <= 4; ++k) in = in || (a + k * kTwoPi >= lo && a + k * kTwoPi <= lo + w);
        EXPECT_EQ(avoidInCWindow(&e, a), in ? 1 : 0) << lo << " " << w << " " << a;
      }
    }
  }
  const double ok[] = {1.0, 2.0};
  const double lo[] = {0.0, 2.0 - kTwoPi - 0.01};
  EXPECT_EQ(avoidCWindowsValid(ok, lo, 1), 1);
  // The second pair is 2pi + 0.01 apart, more than a turn, so checking two entries fails while the
  // first pair alone passes.
  EXPECT_EQ(avoidCWindowsValid(ok, lo, 2), 0);
}

TEST(AngleTable, InsertionMatchesLinearInterpolationAndGrows) {
  for (bool falling : {false, true}) {
    PathPtr run = runOf({0.1, 0.2, 0.4, 0.8}, {0.3, 0.3, 0.3, 0.3}, falling);
    TablePtr t(avoidAngleTableNew(run.get(), 0.2, 0.7));
    for (int i = 0; i < 4; ++i) {
      AngleEntry& e = t->entries[i];
      e.tilt = 0.1 * i;
      e.tiltMin = -0.1 * i;
      e.tiltMax = 1.0 + i;
      e.cMin = e.c - 0.5;
      e.cMax = e.c + 0.25 * i;
      e.bandLow = 10 + i;
      // Each field gets its own ramp so that interpolation shows. bandLow and collides differ per
      // entry to show they are copied from the later neighbour, not interpolated.
      e.collides = i % 2;
    }
    // Many inserts at random places: each new entry equals the interpolation of the two entries
    // around it at the time of its insertion; the table grows past its room.
    double s = 0.37;
    for (int k = 0; k < 60; ++k) {
      // A fixed recurrence gives repeatable positions in [0, 1).
      s = std::fmod(s * 7.13 + 0.291, 1.0);
      // x lies in (0.01, 2.99), strictly inside the params 0..3, and is negated for a falling run.
      const double x = (falling ? -1.0 : 1.0) * (0.01 + 2.98 * s);
      std::vector<AngleEntry> before(t->entries, t->entries + t->count);
      const int at = avoidAngleTableInsert(t.get(), x, nullptr);
      // An index of at least 1 means no insert lands before the first entry.
      ASSERT_GE(at, 1);
      const AngleEntry& a = before[static_cast<std::size_t>(at - 1)];
      const AngleEntry& b = before[static_cast<std::size_t>(at)];
      const double w = (x - a.param) / (b.param - a.param);
      EXPECT_GT(w, 0.0);
      EXPECT_LT(w, 1.0);
      const AngleEntry& n = t->entries[at];
      EXPECT_EQ(n.param, x);
      EXPECT_NEAR(n.tilt, a.tilt + w * (b.tilt - a.tilt), 1e-12);
      EXPECT_NEAR(n.cMax, a.cMax + w * (b.cMax - a.cMax), 1e-12);
      EXPECT_NEAR(n.tiltMin, a.tiltMin + w * (b.tiltMin - a.tiltMin), 1e-12);
      EXPECT_EQ(n.bandLow, b.bandLow);
      EXPECT_EQ(n.collides, b.collides);
      EXPECT_EQ(n.status, 0);
    }
    // 4 starting entries plus 60 inserts give 64.
    EXPECT_EQ(t->count, 64);
    EXPECT_GE(t->capacity, 64);
    for (int i = 1; i < t->count; ++i) {
      // The inserts keep the params strictly ordered: increasing for a rising run, decreasing for
      // a falling one.
      EXPECT_EQ(t->entries[i].param > t->entries[i - 1].param, !falling) << i;
    }
  }
}

TEST(AngleTable, InsertionWithAnAxisAndOutsideTheRange) {
  TablePtr t = tableOfC({0.1, 0.2, 0.3});
  Point3D a{};
  axisFromAngles(&a, -2.0, 0.4);
  // Param 0.5 lands at index 1, and the given axis replaces the interpolated angles with its own C
  // (-2.0) and tilt (0.4).
  ASSERT_EQ(avoidAngleTableInsert(t.get(), 0.5, &a), 1);
  EXPECT_NEAR(t->entries[1].tilt, 0.4, 1e-12);
  EXPECT_NEAR(t->entries[1].c, -2.0, 1e-12);
  const Point3D up{0, 0, 1};
  ASSERT_EQ(avoidAngleTableInsert(t.get(), 1.5, &up), 3);
  // After the first insert the params are 0, 0.5, 1, 2, so 1.5 sits halfway between C 0.2 and C
  // 0.3, which gives 0.25.
  EXPECT_NEAR(t->entries[3].c, 0.25, 1e-12);  // a vertical axis keeps the interpolated C
  EXPECT_NEAR(t->entries[3].tilt, 0.0, 1e-12);
  // Params before the first entry, equal to it, past the last, or NaN are all refused with -1.
  EXPECT_EQ(avoidAngleTableInsert(t.get(), -0.5, nullptr), -1);
  EXPECT_EQ(avoidAngleTableInsert(t.get(), 0.0, nullptr), -1);
  EXPECT_EQ(avoidAngleTableInsert(t.get(), 2.5, nullptr), -1);
  EXPECT_EQ(avoidAngleTableInsert(t.get(), NAN, nullptr), -1);
  EXPECT_EQ(t->count, 5);
}

TEST(AngleTable, StartCFromThePreviousRun) {
  TablePtr t = tableOfC({0.1, 0.2});
  t->entries[0].cMin = 0.0;
  t->entries[0].cMax = 1.0;
  // The direction (1, 1) has angle pi/4, about 0.785, which lies in the window [0, 1], so it is
  // taken.
  EXPECT_EQ(avoidStartCFromPrevious(t.get(), Point2D{1.0, 1.0}), 1);
  EXPECT_NEAR(t->entries[0].c, kPi / 4, 1e-12);
  // Angle pi lies outside [0, 1], so the call returns 0 and C stays unchanged.
  EXPECT_EQ(avoidStartCFromPrevious(t.get(), Point2D{-1.0, 0.0}), 0);
  EXPECT_NEAR(t->entries[0].c, kPi / 4, 1e-12);
  EXPECT_EQ(avoidStartCFromPrevious(t.get(), Point2D{0.0, 0.0}), 1);  // no direction: C 0
  EXPECT_EQ(t->entries[0].c, 0.0);
  // An empty table has no start entry, so the call returns 0.
  t->count = 0;
  EXPECT_EQ(avoidStartCFromPrevious(t.get(), Point2D{1.0, 1.0}), 0);
}

TEST(AngleTable, AxisAnglesRoundTrip) {
  // C stays within (-pi, pi) and tilt within (0, pi), where the angles read back equal the ones
  // put in.
  for (double c = -3.0; c < 3.1; c += 0.7) {
    for (double t = 0.05; t < 3.1; t += 0.4) {
      Point3D a{};
      ASSERT_EQ(axisFromAngles(&a, c, t), 1);
      EXPECT_NEAR(vecLength(a), 1.0, 1e-14);
      double c2 = 99, t2 = 99;
      ASSERT_EQ(axisAzimuth(a, &c2), 1);
      axisTilt(a, &t2);
      EXPECT_NEAR(c2, c, 1e-12);
      EXPECT_NEAR(t2, t, 1e-12);
    }
  }
  Point3D a{5, 5, 5};
  // Tilt pi is refused, and the axis is left with z at 1.
  EXPECT_EQ(axisFromAngles(&a, 1.0, kPi), 0);
  EXPECT_EQ(a.z, 1.0);
  double c = 7.0, t = 0;
  // A horizontal part of about 1.3e-5 is too small for an azimuth, so the call refuses and c keeps
  // 7.0.
  EXPECT_EQ(axisAzimuth(Point3D{0.000009, -0.000009, 1}, &c), 0);
  EXPECT_EQ(c, 7.0);
  axisTilt(Point3D{0, 0, 1.5}, &t);  // clamped
  EXPECT_EQ(t, 0.0);
}

TEST(AngleTable, FitStartDirectionAndModuleValues) {
  Point2D d{};
  // With nothing set, the start direction defaults to (1, 0) and the call returns 0.
  EXPECT_EQ(avoidFitStart(&d), 0);
  EXPECT_EQ(d.x, 1.0);
  Point3D a{};
  axisFromAngles(&a, 0.5, 0.2);
  // B: change 0.3 rad = 17.19 degrees over a length of 10.
  avoidSetFitStartB(1, a, 0.5, 10.0);
  // The B change is measured in degrees, so the direction is (length, degrees) scaled to unit
  // length.
  const double deg = 0.3 * 57.29577951308232;
  EXPECT_EQ(avoidFitStart(&d), 1);
  EXPECT_NEAR(d.x, 10.0 / std::hypot(10.0, deg), 1e-12);
  EXPECT_NEAR(d.y, deg / std::hypot(10.0, deg), 1e-12);
  // C: 0.5 to 0.5 + 2 pi - 0.1 is a change of -0.1 by the short way.
  avoidSetFitStartC(1, a, 0.4 + kTwoPi, 1.0);
  avoidFitStart(&d);
  EXPECT_NEAR(d.y / d.x, -0.1 * 57.29577951308232, 1e-9);
  // A zero axis gives a zero direction.
  avoidSetFitStartC(1, Point3D{0, 0, 0}, 1.0, 1.0);
  avoidFitStart(&d);
  EXPECT_EQ(d.x, 0.0);
  EXPECT_EQ(d.y, 0.0);
  avoidSetFitStartB(0, a, 0.0, 1.0);
  // A null output is refused.
  EXPECT_EQ(avoidFitStart(nullptr), 0);

  EXPECT_EQ(avoidSearchStep(), 0.005);
  // The coarse step is 0.03, and the values 0 and NaN that follow leave it in place.
  avoidSetSearchStep(kAvoidSearchStepCoarse);
  avoidSetSearchStep(0.0);  // refused: the recursive search would never stop splitting
  avoidSetSearchStep(NAN);
  EXPECT_EQ(avoidSearchStep(), 0.03);
  // The flags are moved away from their defaults so that the reset below is seen to restore them.
  avoidSetAngleCheck(0);
  avoidSetKeepEndTilt(1);
  avoidSetKeepEndC(1);
  // A job with "*ATEST" must not leave its coarse step to the next: the run start resets all.
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(avoidSearchStep(), 0.005);
  EXPECT_EQ(avoidAngleCheck(), 1);
  EXPECT_EQ(avoidKeepEndTilt(), 0);
  EXPECT_EQ(avoidKeepEndC(), 0);
}

}  // namespace
