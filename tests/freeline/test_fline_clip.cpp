// Corridor clipping and the corner test of the spline mode: small corridors whose crossings and
// exits can be read off by hand.
#include <gtest/gtest.h>

#include <vector>

#include "freeline/fline_clip.h"

TEST(FlineClipBySlopes, CrossingIndexAndLevelByWhichBoundMovedLast) {
  struct Case {
    const char* name;
    std::vector<double> lo, up;
    int fromEnd;
    double margin;
    int result, index;
    double level, levelLow, levelHigh;
  } cases[] = {
      {"meets without crossing", {0, 1, 2, 3, 4}, {10, 9, 8, 7, 6}, 0, 1.0, 0, -1, 0, 5, 5},
      {"both move at the crossing", {0, 1, 2, 3, 4}, {10, 9, 8, 7, 6}, 0, 1.5, 1, 4, 4.5, 5.5, 4.5},
      {"lower moved last", {0, 0, 5}, {4, 4, 4}, 0, 0.0, 1, 2, 4, 5, 4},
      {"upper moved last", {1, 1, 1}, {5, 5, 0}, 0, 0.0, 1, 2, 1, 1, 0},
      {"from the end", {5, 1, 1}, {4, 4, 4}, 1, 0.0, 1, 0, 4, 5, 4},
  };
  // lo, hi, level and index all start at -1, so the checks show which outputs the call writes.
  for (const Case& c : cases) {
    double lo = -1, hi = -1, level = -1;
    int index = -1;
    EXPECT_EQ(flineClipBySlopes(nullptr, c.lo.data(), c.up.data(), static_cast<int>(c.lo.size()),
                                c.fromEnd, c.margin, &lo, &hi, &level, &index),
              c.result)
        << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(lo, c.levelLow) << c.name;
    EXPECT_EQ(hi, c.levelHigh) << c.name;
    // level is compared with the table only when the call returns 1; otherwise it must still hold
    // -1.
    EXPECT_EQ(level, c.result == 1 ? c.level : -1.0) << c.name;
  }
}

TEST(FlineClipSection, FollowsTheLineUntilItLeaves) {
  const std::vector<double> x = {0, 1, 2, 3, 4}, lo(5, 0.0), up(5, 10.0);
  struct Case {
    const char* name;
    double c, dx, dy, margin;
    int s, e;
    int result, index, side;
    double value;
    std::vector<double> out;  // expected out afterwards (start all 0)
  } cases[] = {
      {"leaves above, clear at once", 5, 1, 2, 0.5, 0, 4, 1, 2, 1, 9, {5, 7, 9, 0, 0}},
      {"leaves above, clear one back", 5, 1, 2, 2.0, 0, 4, 1, 1, 1, 7, {5, 7, 0, 0, 0}},
      {"never leaves", 5, 1, 0, 0.5, 0, 4, 0, 4, -1, 5, {5, 5, 5, 5, 5}},
      {"walks backwards", 5, -1, 1, 0.5, 4, 0, 0, 0, -1, 9, {9, 8, 7, 6, 5}},
      {"vertical moves margin inside the lower bound",
       5,
       0,
       1,
       1.0,
       2,
       4,
       1,
       2,
       0,
       1,
       {0, 0, 1, 0, 0}},
  };
  // Each case starts from out all 0, so the expected out shows exactly which entries the line
  // wrote.
  for (const Case& c : cases) {
    std::vector<double> out(5, 0.0);
    const double dir[2] = {c.dx, c.dy};
    double value = -1;
    int index = -1, side = -1;
    // Side 1 stands for an exit through the upper bound, 0 for the lower bound and -1 for none.
    // With margin 2, the value 9 at index 2 lies within the margin of the upper bound 10, so the
    // clip steps back to index 1 and value 7.
    EXPECT_EQ(flineClipSection(x.data(), lo.data(), up.data(), out.data(), nullptr, c.margin, c.c,
                               dir, c.s, c.e, &value, &index, &side),
              c.result)
        << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(side, c.side) << c.name;
    EXPECT_DOUBLE_EQ(value, c.value) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
  // The last two calls must return -1: one starts at level 11, above the upper bound 10, and one
  // has a horizontal step of only 1e-6.
  std::vector<double> out(5, 0.0);
  const double dir[2] = {1, 0}, tiny[2] = {1e-6, 0};
  double value = 0;
  int index = 0, side = 0;
  EXPECT_EQ(flineClipSection(x.data(), lo.data(), up.data(), out.data(), nullptr, 0, 11, dir, 0, 4,
                             &value, &index, &side),
            -1);
  EXPECT_EQ(flineClipSection(x.data(), lo.data(), up.data(), out.data(), nullptr, 0, 5, tiny, 0, 4,
                             &value, &index, &side),
            -1);
}

TEST(FlineCornerWithin, FlatnessTurnBackAndStraight) {
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0.1, 0}, p2[3] = {2, 0, 0}, back[3] = {0, 0.2, 0},
               on[3] = {1, 0, 0};
  double dev = -1;
  // p1 lies 0.1 from the chord p0-p2, so a tolerance of 0.1 passes (the bound counts as inside)
  // and 0.05 fails.
  EXPECT_EQ(flineCornerWithin(p0, p1, p2, 0.1, &dev), 1);
  EXPECT_DOUBLE_EQ(dev, 0.1);  // the distance of p1 from the chord
  EXPECT_EQ(flineCornerWithin(p0, p1, p2, 0.05, &dev), 0);
  // back has x 0, behind p1, so the turn back fails even at tolerance 10. A point on the chord
  // passes at tolerance 0.
  EXPECT_EQ(flineCornerWithin(p0, p1, back, 10.0, &dev), 0);
  EXPECT_EQ(flineCornerWithin(p0, on, p2, 0.0, &dev), 1);
}
