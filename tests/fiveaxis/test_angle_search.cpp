// Angle searches over a run against forbidden regions in (C, tilt): the ramp, the stretch
// operations, the tilt search widened by C, the C searches widened by tilt bumps and shifts (the
// widened run must then pass the plain window search), and termination on adversarial regions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "angle_region_fixture.h"
#include "fiveaxis/angle_search.h"
#include "fiveaxis/angle_windows.h"

namespace {

using anglefix::AngleWorld;
using anglefix::kPi;
using anglefix::kTwoPi;
using anglefix::PathPtr;
using anglefix::runOf;
using anglefix::TablePtr;
using anglefix::world;

class AngleSearch : public AngleWorld {};

struct RunTable {
  PathPtr run;
  TablePtr table;
};

// n points along x, C and tilt per point, tilt windows [0.0001, tiltMax].
RunTable makeRun(const std::vector<double>& cs, double tilt, double tiltMax = 0.8) {
  RunTable r;
  r.run = runOf(cs, std::vector<double>(cs.size(), tilt));
  r.table = anglefix::tableFor(r.run.get(), tilt, tiltMax);
  return r;
}

std::vector<std::pair<int, int>> stretches(const AxisAngleTable* t) {
  std::vector<std::pair<int, int>> out;
  int first = 0, last = 0;
  while (avoidNextBadStretch(t, &first, &last) == 1) {
    out.emplace_back(first, last);
    first = last + 1;
  }
  return out;
}

TEST(AngleRamp, ValuesOfTheRampAndTheSmoothstep) {
  AvoidRamp* r = avoidRampNew(0, 1, 0, 10, 20, 30);
  ASSERT_NE(r, nullptr);
  const double xs[] = {0, 5, 15, 25, 30, -3, 40};
  const double want[] = {0, 0.5, 1, 0.5, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(avoidRampValue(r, xs[i]), want[i], 1e-12) << xs[i];
  axisFreeRecord(r);
  // In a falling run the abscissas fall: the same shape seen from the other end.
  r = avoidRampNew(0, 1, 30, 20, 10, 0);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(avoidRampValue(r, 30 - xs[i]), want[i], 1e-12) << xs[i];
  axisFreeRecord(r);
  // A stretch at the run's start has no left flank: the inner value reaches the start.
  r = avoidRampNew(0, 1, 0, 0, 20, 30);
  EXPECT_EQ(avoidRampValue(r, 0), 1.0);
  EXPECT_EQ(avoidRampValue(r, 10), 1.0);
  axisFreeRecord(r);
  axisFreeRecord(nullptr);
  EXPECT_EQ(avoidSmoothStep(0.0), 0.0);
  EXPECT_NEAR(avoidSmoothStep(0.5), 0.5, 1e-15);
  EXPECT_NEAR(avoidSmoothStep(1.0), 1.0, 1e-15);
  // Flat at both ends to third order: s(e) ~ 35 e^4.
  EXPECT_NEAR(avoidSmoothStep(1e-3), 35e-12, 1e-13);
}

TEST_F(AngleSearch, StretchesMergeBelowTwiceTheGap) {
  struct Case {
    int gapBetween;  // entries from the end of the first stretch to the start of the second
    std::vector<std::pair<int, int>> want;
  };
  // First stretch 20..21: the 9 entries before it join it; a second two entries long.
  const Case cases[] = {{15, {{11, 37}}}, {25, {{11, 21}, {46, 47}}}};
  for (const Case& k : cases) {
    RunTable r = makeRun(std::vector<double>(60, 0.5), 0.3);
    for (int i : {20, 21, 21 + k.gapBetween, 22 + k.gapBetween}) r.table->entries[i].status = -1;
    avoidMergeBadStretches(10, r.table.get());
    EXPECT_EQ(stretches(r.table.get()), k.want) << k.gapBetween;
  }
  // A stretch at the start has nothing before it; one close to the end reaches the end.
  RunTable r = makeRun(std::vector<double>(30, 0.5), 0.3);
  r.table->entries[0].status = -1;
  r.table->entries[25].status = -1;
  avoidMergeBadStretches(10, r.table.get());
  const std::vector<std::pair<int, int>> want = {{0, 0}, {25, 29}};
  EXPECT_EQ(stretches(r.table.get()), want);
}

TEST_F(AngleSearch, StretchOffsetsAndShift) {
  RunTable r = makeRun(std::vector<double>(30, 1.0), 0.3);
  AngleEntry* en = r.table->entries;
  for (int i = 0; i < 30; ++i) {
    en[i].cMin = 0.5;
    en[i].cMax = 1.5;
  }
  en[2].cMin = 2.0;  // entry first - 10: C 1.0 outside [2, 3], middle 2.5: offset 1.5
  en[2].cMax = 3.0;
  en[25].cMin = 1.0 + kTwoPi;  // entry last + 10: the window one turn up holds C: offset 0
  en[25].cMax = 1.2 + kTwoPi;
  double before = 9, after = 9;
  avoidStretchCOffsets(12, &after, 10, &before, r.table.get(), 15);
  EXPECT_NEAR(before, 1.5, 1e-12);
  EXPECT_EQ(after, 0.0);
  avoidStretchCOffsets(5, &after, 10, &before, r.table.get(), 25);
  EXPECT_EQ(before, 0.0);  // no entry -5
  EXPECT_EQ(after, 0.0);   // no entry 35
  // The shift blends 0.4 to 0 over entries 10..14: C + 0.4 (1 - f), inside [0.5, 1.5]; an entry
  // whose window does not hold it goes to the window's middle; its tilt window resets.
  en[11].cMax = 1.1;
  avoidShiftStretchC(14, 10, r.table.get(), 0.4, 0.0);
  EXPECT_NEAR(en[10].c, 1.4, 1e-12);
  EXPECT_NEAR(en[11].c, 0.8, 1e-12);  // 1.3 is outside [0.5, 1.1]
  EXPECT_NEAR(en[12].c, 1.2, 1e-12);
  EXPECT_NEAR(en[14].c, 1.0, 1e-12);
  EXPECT_EQ(en[12].tiltMin, 0.0);
  EXPECT_EQ(en[12].tiltMax, 0.8);
  EXPECT_EQ(en[15].c, 1.0);
}

// Entries 20..22 collide at C 2.0 at every tilt; the others have C = 0.02 k and are free. The
// tilt search fails there; widening by C interpolates C over the stretch and its margins from
// the margin ends, which frees the stretch.
TEST_F(AngleSearch, TiltSearchWidenedByC) {
  std::vector<double> cs;
  for (int k = 0; k < 41; ++k) cs.push_back(0.02 * k);
  for (int k = 20; k <= 22; ++k) cs[k] = 2.0;
  RunTable r = makeRun(cs, 0.3);
  for (int k = 20; k <= 22; ++k) r.table->entries[k].collides = 1;
  rect(1.5, 2.5, -1.0, 4.0, 19.5, 22.5);
  EXPECT_EQ(avoidSearchB(r.table.get(), r.run.get(), 1.0, 1.0, 0), 0);
  for (int k = 20; k <= 22; ++k) EXPECT_EQ(r.table->entries[k].status, -1);
  ASSERT_EQ(avoidSearchB(r.table.get(), r.run.get(), 1.0, 1.0, 1), 2);
  for (int k = 1; k <= 32; ++k) {
    const AngleEntry& e = r.table->entries[k];
    EXPECT_NEAR(e.c, 0.02 * k, 1e-12) << k;
    EXPECT_EQ(e.status, 0) << k;
    EXPECT_TRUE(isFree(e.c, e.tiltMin, r.run->positions[k]));
    EXPECT_TRUE(isFree(e.c, e.tiltMax, r.run->positions[k]));
  }
  EXPECT_EQ(avoidTiltWindows(r.table.get(), r.run.get()), 1);
}

// The same stretch at the very start of the run: no left margin, the left anchor is searched at
// the first point.
TEST_F(AngleSearch, TiltSearchWidenedByCAtTheRunStart) {
  std::vector<double> cs(30, 0.0);
  for (int k = 0; k <= 2; ++k) cs[k] = 0.3;
  RunTable r = makeRun(cs, 0.3);
  for (int k = 0; k <= 2; ++k) r.table->entries[k].collides = 1;
  rect(0.2, 0.4, -1.0, 4.0, -0.5, 2.5);
  // The first entry fails, so the combined search gives up at once.
  EXPECT_EQ(avoidSearchB(r.table.get(), r.run.get(), 1.0, 1.0, 1), 0);
  ASSERT_EQ(avoidWidenBStretch(r.table.get(), r.run.get(), 1.0, 1.0, 2, 2, 0), 1);
  const double c0 = r.table->entries[0].c;
  EXPECT_TRUE(isFree(c0, 0.3, r.run->positions[0]));
  // The first free C above the obstacle (0.3 + 2 x 0.087) and the margin: the contact lies on
  // the side of rising C.
  EXPECT_NEAR(c0, 0.3 + 2 * 0.087 + 0.0436, 1e-12);
  for (int k = 0; k <= 12; ++k) EXPECT_NEAR(r.table->entries[k].c, c0 * (12 - k) / 12.0, 1e-12);
}

TEST_F(AngleSearch, FindCAtPointTurnsToTheContactSide) {
  struct Case {
    Point3D offset;
    double want;  // the free C, with the margin of 0.0436 beyond the first free step
  };
  // C in [-0.2, 0.3] collides at every tilt. Steps of 0.087 from C 0: up 0.348 then 0.3916; down
  // -0.261 then -0.3046.
  const Case cases[] = {{{1, 0, 0}, 0.348 + 0.0436},
                        {{0, 0, 0}, 0.348 + 0.0436},
                        {{0, -1, 0}, 0.348 + 0.0436},
                        {{0, 1, 0}, -0.261 - 0.0436}};
  for (const Case& k : cases) {
    world().regions.clear();
    rect(-0.2, 0.3, -1.0, 4.0);
    world().contactOffset = k.offset;
    AngleEntry e{};
    e.c = 0.0;
    e.tilt = 0.3;
    e.tiltMin = 0.1;
    e.tiltMax = 0.6;
    double c = 9, t = 9;
    ASSERT_EQ(avoidFindCAtPoint(1.0, 1.0, &c, &t, &e, Point3D{0, 0, 0}), 1);
    EXPECT_NEAR(c, k.want, 1e-12) << k.offset.y;
    EXPECT_EQ(t, 0.1);
  }
  // Limited to 0.2 below and above: nothing.
  AngleEntry e{};
  e.tilt = 0.3;
  e.tiltMin = 0.1;
  e.tiltMax = 0.6;
  double c = 0, t = 0;
  EXPECT_EQ(avoidFindCAtPoint(0.2, 0.2, &c, &t, &e, Point3D{0, 0, 0}), -1);
}

TEST_F(AngleSearch, ContactSide) {
  Point3D a{};
  axisFromAngles(&a, 0.0, 0.3);
  const Point3D q{5, 5, 5};
  EXPECT_EQ(avoidContactSide(a, vecAdd(q, Point3D{0, 0, 1}), q), 1);
  EXPECT_EQ(avoidContactSide(a, vecAdd(q, Point3D{1, 0, 0}), q), -1);
  EXPECT_EQ(avoidContactSide(a, q, q), 0);
}

// From amplitude 0 with the contact above (the upward side): +0.05, +0.10, ... below the room
// up, then -0.05, ... below the room down. From a non-zero amplitude: its own direction only.
TEST_F(AngleSearch, TiltBumpAmplitudeOrder) {
  rect(-10, 10, -1.0, 4.0);
  world().contactOffset = Point3D{0, 0, 1};
  AvoidRamp* r = avoidRampNew(0, 1, -10, -5, 5, 10);
  AngleEntry e{};
  e.tilt = 0.3;
  double a = 0.0;
  ASSERT_EQ(avoidFindTiltBump(Point3D{0, 0, 0}, &e, r, 0.28, 0.22, 1.0, 1.0, &a), -1);
  std::vector<double> tilts;
  for (const auto& p : world().probes) {
    if (tilts.empty() || std::fabs(tilts.back() - p.t) > 1e-9) tilts.push_back(p.t);
  }
  const std::vector<double> want = {0.3, 0.35, 0.4, 0.45, 0.5, 0.25, 0.2, 0.15, 0.1, 0.05};
  ASSERT_EQ(tilts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(tilts[i], want[i], 1e-9) << i;
  world().probes.clear();
  a = 0.1;
  EXPECT_EQ(avoidFindTiltBump(Point3D{0, 0, 0}, &e, r, 0.28, 0.22, 1.0, 1.0, &a), -1);
  for (const auto& p : world().probes) EXPECT_GT(p.t, 0.42);
  // A tilt band free at 0.45 and above is found going up: amplitude 0.15, C free there.
  world().regions.clear();
  rect(-10, 10, -1.0, 0.44);
  e.c = 0.7;
  a = 0.0;
  ASSERT_EQ(avoidFindTiltBump(Point3D{0, 0, 0}, &e, r, 0.28, 0.22, 1.0, 1.0, &a), 1);
  EXPECT_NEAR(a, 0.15, 1e-12);
  EXPECT_TRUE(isFree(e.c, 0.45));
  axisFreeRecord(r);
}

// Entries 15..17 have no C at tilt 0.3 (every C collides for tilts 0.24..0.36 there): the C search
// fails, the tilt bump lowers the stretch (the contact is on the downward side) and afterwards
// the plain C search finds every window.
TEST_F(AngleSearch, CSearchWidenedByATiltBump) {
  RunTable r = makeRun(std::vector<double>(40, 0.5), 0.3);
  rect(-10, 10, 0.24, 0.36, 14.5, 17.5);
  EXPECT_EQ(avoidSearchC(r.table.get(), r.run.get(), 0.5, 0.5, 0), 0);
  ASSERT_EQ(avoidSearchC(r.table.get(), r.run.get(), 0.5, 0.5, 1), 2);
  for (int k = 15; k <= 17; ++k) EXPECT_NEAR(r.table->entries[k].tilt, 0.2, 1e-9) << k;
  for (int k = 0; k < 40; ++k) {
    const AngleEntry& e = r.table->entries[k];
    EXPECT_GE(e.tilt, e.tiltMin);
    EXPECT_LE(e.tilt, e.tiltMax);
    EXPECT_LE(e.tilt, 0.3 + 1e-12);
  }
  EXPECT_EQ(avoidCWindows(r.table.get(), r.run.get(), 0.5, 0.5), 1);
}

TEST_F(AngleSearch, SymmetricSearchWidenedByATiltShift) {
  RunTable r = makeRun(std::vector<double>(40, 0.5), 0.3);
  rect(-10, 10, 0.24, 0.36, 14.5, 17.5);
  EXPECT_EQ(avoidSearchAngles(r.table.get(), r.run.get(), 0.5, 0), 0);
  ASSERT_EQ(avoidSearchAngles(r.table.get(), r.run.get(), 0.5, 1), 2);
  for (int k = 15; k <= 17; ++k) EXPECT_NEAR(r.table->entries[k].tilt, 0.2, 1e-9) << k;
  EXPECT_EQ(avoidCWindowsSymAll(r.table.get(), r.run.get(), 0.5), 1);
  double t = 0.3, c = 0.5;
  EXPECT_EQ(avoidFindTiltAlternating(r.run->positions[16], 0.5, 0.0, 0.8, &t, &c), 1);
  EXPECT_NEAR(t, 0.2, 1e-12);  // t - k before t + k
  t = 0.3;
  EXPECT_EQ(avoidFindTiltStep(0.5, 0.0, 0.8, 1, &t, &c, r.run->positions[16]), 1);
  EXPECT_NEAR(t, 0.4, 1e-12);
  t = 0.3;
  EXPECT_EQ(avoidFindTiltStep(0.5, 0.26, 0.8, -1, &t, &c, r.run->positions[16]), -1);
}

TEST_F(AngleSearch, BridgeInterpolatesCBetweenTheFoundWindows) {
  RunTable r = makeRun(std::vector<double>(10, 0.0), 0.3);
  const int status[10] = {0, 0, 1, 1, 0, -1, -1, 0, 1, 0};
  for (int i = 0; i < 10; ++i) {
    r.table->entries[i].status = status[i];
    r.table->entries[i].c = 0.1 * i * i;
  }
  ASSERT_EQ(avoidBridgeStretchC(r.table.get(), r.run.get(), 0, 9, 1.0, 1.0), 1);
  // Anchors 3 (C 0.9) and 8 (C 6.4).
  for (int k = 3; k <= 8; ++k) EXPECT_NEAR(r.table->entries[k].c, 0.9 + 5.5 * (k - 3) / 5.0, 1e-12);
  EXPECT_NEAR(r.table->entries[9].c, 8.1, 1e-12);
  EXPECT_EQ(r.table->entries[5].status, -1);  // left for the next round
}

TEST_F(AngleSearch, RepairRemakesWindowsThatMissTheirPredecessor) {
  RunTable r = makeRun(std::vector<double>(3, 0.0), 0.3);
  r.table->entries[0].tiltMin = 0.1;
  r.table->entries[0].tiltMax = 0.2;
  r.table->entries[1].tiltMin = 0.5;
  r.table->entries[1].tiltMax = 0.6;
  rect(-10, 10, 0.4, 4.0);
  ASSERT_EQ(avoidRepairTiltOverlap(r.table.get(), r.run.get()), 1);
  EXPECT_LE(r.table->entries[1].tiltMin, 0.2);
  EXPECT_GE(r.table->entries[1].tiltMax, 0.1);
  EXPECT_NEAR(r.table->entries[1].tiltMax, 0.4, 0.0051);
  rect(-10, 10, 0.0, 4.0);
  r.table->entries[2].tiltMin = 0.7;
  EXPECT_EQ(avoidRepairTiltOverlap(r.table.get(), r.run.get()), -1);
}

TEST_F(AngleSearch, TooManyCFailuresStopEarly) {
  RunTable r = makeRun(std::vector<double>(450, 0.5), 0.3);
  rect(-10, 10, -1.0, 4.0);
  EXPECT_EQ(avoidCWindows(r.table.get(), r.run.get(), 0.5, 0.5), -2);
  EXPECT_EQ(r.table->entries[200].status, -1);  // the 201st failure
  EXPECT_EQ(r.table->entries[201].status, 0);   // not visited
  EXPECT_EQ(avoidSearchC(r.table.get(), r.run.get(), 0.5, 0.5, 1), -1);
}

// Each entry is free only within 0.005 of its own C, which the coarse halving never reaches: the
// bump finds amplitude 0 free at every entry and the window search fails at the next, for ever
// without the restart bound.
TEST_F(AngleSearch, TiltBumpRestartsEndAtTheirBound) {
  avoidSetSearchStep(kAvoidSearchStepCoarse);
  RunTable r = makeRun(std::vector<double>(30, 0.0), 0.3);
  rect(0.005, kTwoPi - 0.005, -1.0, 4.0);
  EXPECT_EQ(avoidTiltBumpStretch(r.run.get(), 1.0, 0.5, 12, 14, 3, r.table.get()), 0);
  // It ends at its bound, 2 x 23 entries x 10 tilt steps = 460 restarts, each of which asks the
  // anchor's window and the failing search (some 36 queries: the free-C search halves 1.5 of C at
  // tilt 0.3 down to 0.03 / sin 0.3, 15 midpoints).
  EXPECT_GT(world().probes.size(), 460u * 30u);
}

// Adversarial regions: a checkerboard finer than the search step and free slivers narrower than
// it. Every public search over the run must end (the suite's timeout would catch a hang).
TEST_F(AngleSearch, SearchesEndOnAdversarialRegions) {
  for (int variant = 0; variant < 3; ++variant) {
    world().regions.clear();
    world().checker = 0.0;
    if (variant == 0) world().checker = 0.02;
    if (variant == 1) rect(0.005, kTwoPi - 0.005, -1.0, 4.0);
    if (variant == 2) {
      for (double t0 = 0.0; t0 < 1.0; t0 += 0.03) rect(-10, 10, t0, t0 + 0.028);
    }
    avoidSetSearchStep(kAvoidSearchStepCoarse);
    for (int search = 0; search < 4; ++search) {
      RunTable r = makeRun(std::vector<double>(30, 0.2), 0.3);
      for (int k = 0; k < 30; ++k) r.table->entries[k].collides = 1;
      int res = 0;
      if (search == 0) res = avoidSearchB(r.table.get(), r.run.get(), 1.0, 0.5, 1);
      if (search == 1) res = avoidSearchC(r.table.get(), r.run.get(), 1.0, 0.5, 1);
      if (search == 2) res = avoidSearchAngles(r.table.get(), r.run.get(), 0.7, 1);
      if (search == 3) res = avoidSearchBC(r.run.get(), 1.0, 0.5, r.table.get());
      EXPECT_GE(res, -2) << variant << " " << search;
      EXPECT_LE(res, 2) << variant << " " << search;
    }
  }
}

}  // namespace
