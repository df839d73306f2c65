// Contact propagation of the spline fit's corridor shaping: a bound moves only on the side the
// curve runs along, stays clear of the other bound, and a move whose chord to the next would
// pinch the corridor is undone.
#include <gtest/gtest.h>

#include <vector>

#include "freeline/fline_ends.h"
#include "freeline/fline_shape.h"

namespace {

struct Fixture {
  std::vector<double> x, d, e, curve, proposal;
  explicit Fixture(int n) : x(n), d(n, 0.0), e(n, 10.0), curve(n, 5.0), proposal(n, 0.0) {
    for (int i = 0; i < n; ++i) x[i] = i;
  }
};

TEST(FlinePropagateContacts, MovesOnlyTheContactSideAndKeepsClear) {
  // The curve runs along the lower bound on samples 5..15, along the upper one on 25..28.
  Fixture f(36);
  for (int i = 5; i <= 15; ++i) f.curve[i] = 0.01;
  for (int i = 25; i <= 28; ++i) f.curve[i] = 9.99;
  const std::vector<double> d0 = f.d, e0 = f.e;
  int contact = 0;
  const FlineEndBand band;
  ASSERT_EQ(flinePropagateContacts(f.x.data(), f.d.data(), f.e.data(), f.curve.data(), nullptr,
                                   nullptr, f.proposal.data(), &contact, 36, band, 0.05, 0.25, 4.0),
            1);
  EXPECT_EQ(contact, 1);
  int movedLow = 0, movedUp = 0;
  for (int i = 0; i < 36; ++i) {
    if (f.d[i] != d0[i]) {
      ++movedLow;
      EXPECT_TRUE(i >= 5 && i <= 15) << i;
      EXPECT_GT(f.d[i], f.curve[i]) << i;  // pushed off the curve's contact
    }
    if (f.e[i] != e0[i]) {
      ++movedUp;
      EXPECT_TRUE(i >= 25 && i <= 28) << i;
      EXPECT_LT(f.e[i], f.curve[i]) << i;
    }
    EXPECT_LT(f.d[i], f.e[i]) << i;
  }
  EXPECT_GT(movedLow, 1);  // the stretch is long: moves every 4 in parameter
  EXPECT_EQ(movedUp, 1);   // a short stretch moves at its middle only
}

TEST(FlinePropagateContacts, MoveIsUndoneWhenItsChordWouldPinch) {
  // Along the lower bound on 2..20 with moves every 6; the upper bound dips to 1.5 at sample 11,
  // between the moves at 8 and 14, so the chord of those moves would come within half their
  // clearance of it.
  const std::vector<int> dips{11, -1};
  for (int dip : dips) {
    Fixture f(24);
    for (int i = 2; i <= 20; ++i) f.curve[i] = 0.01;
    if (dip >= 0) f.e[dip] = 1.5;
    const std::vector<double> d0 = f.d;
    int contact = 0;
    const FlineEndBand band;
    ASSERT_EQ(
        flinePropagateContacts(f.x.data(), f.d.data(), f.e.data(), f.curve.data(), nullptr, nullptr,
                               f.proposal.data(), &contact, 24, band, 0.05, 0.5, 6.0),
        1);
    // Moves at 2, 8, 14 and 20 (the chosen samples of a long stretch).
    EXPECT_NE(f.d[2], d0[2]);
    EXPECT_NE(f.d[14], d0[14]);
    if (dip >= 0) {
      EXPECT_EQ(f.d[8], d0[8]);  // undone: its chord to 14 would pass over the dip
    } else {
      EXPECT_NE(f.d[8], d0[8]);
    }
    for (int i = 0; i < 24; ++i) EXPECT_LT(f.d[i], f.e[i]) << i;
  }
}

}  // namespace
