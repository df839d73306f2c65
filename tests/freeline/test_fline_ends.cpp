// End pieces of the spline fit: the gap measures, the normalised end directions, pieces that
// overlap, a vertical start, and pieces too short to keep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "freeline/fline_corridor.h"
#include "freeline/fline_ends.h"

namespace {

struct CorridorOwner {
  FreeLineCorridor* c = nullptr;
  CorridorOwner(const std::vector<double>& x, const std::vector<double>& lo,
                const std::vector<double>& up) {
    c = flineCorridorNew(static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
      c->Para[i] = x[i];
      c->Plower[i] = lo[i];
      c->Pupper[i] = up[i];
    }
  }
  ~CorridorOwner() { flineCorridorFree(c); }
};

TEST(FlineEnds, GapMeasuresAndClearance) {
  struct Case {
    double gap, ys, p, step, q;
  };
  // End values in the middle have half the gap on either side; one 0.1 above the lower bound of
  // a gap-2 corridor gives 0.1 / 2, one on the bound 0 (while the end value stays in the middle).
  for (const Case& k : {Case{12.0, 0.0, 5.0, 0.3, 0.5}, Case{0.5, 0.0, 0.5, 0.1, 0.5},
                        Case{3.0, 0.0, 3.0, 0.25, 0.5}, Case{2.0, -0.9, 2.0, 0.25, 0.05},
                        Case{2.0, -1.0, 2.0, 0.25, 0.0}}) {
    std::vector<double> lo(5, -0.5 * k.gap), up(5, 0.5 * k.gap);
    up[2] += 1.0;  // the narrowest gap is the one at the other samples
    double g = 0, p = 0, step = 0, q = 1.0;
    ASSERT_EQ(flinePrepareEnds(lo.data(), up.data(), 0, 4, k.ys, 0.0, &g, &p, &step, &q, nullptr,
                               nullptr),
              1);
    EXPECT_DOUBLE_EQ(g, std::min(k.gap, 10.0)) << k.gap;
    EXPECT_DOUBLE_EQ(p, k.p) << k.gap;
    EXPECT_DOUBLE_EQ(step, k.step) << k.gap;
    EXPECT_NEAR(q, k.q, 1e-12) << k.gap;
  }
}

TEST(FlineEnds, DirectionsAreNormalisedAndKeptOffVertical) {
  std::vector<double> lo(3, -1.0), up(3, 1.0);
  double g, p, step, q = 1.0;
  double s[2] = {0.0, 1.0}, e[2] = {0.0, 1.0};
  ASSERT_EQ(flinePrepareEnds(lo.data(), up.data(), 0, 2, 0, 0, &g, &p, &step, &q, s, e), 1);
  const double l = std::hypot(0.005, 1.0);
  EXPECT_DOUBLE_EQ(s[0], 0.005 / l);
  EXPECT_DOUBLE_EQ(s[1], 1.0 / l);
  EXPECT_LT(s[0], 0.005);  // so the start counts as vertical
  EXPECT_DOUBLE_EQ(e[0], -0.005 / l);
  EXPECT_DOUBLE_EQ(e[1], 1.0 / l);
  // Backward start and forward end directions are turned round; a tiny y is dropped.
  double s2[2] = {-3.0, -4.0}, e2[2] = {2.0, 1e-7};
  ASSERT_EQ(flinePrepareEnds(lo.data(), up.data(), 0, 2, 0, 0, &g, &p, &step, &q, s2, e2), 1);
  EXPECT_DOUBLE_EQ(s2[0], 0.6);
  EXPECT_DOUBLE_EQ(s2[1], 0.8);
  EXPECT_DOUBLE_EQ(e2[0], -1.0);
  EXPECT_DOUBLE_EQ(e2[1], 0.0);
  double zero[2] = {0.0, 0.0};
  EXPECT_EQ(flinePrepareEnds(lo.data(), up.data(), 0, 2, 0, 0, &g, &p, &step, &q, zero, nullptr),
            0);
}

// Pieces rising from both ends overlap in the middle: the start keeps the samples up to the
// middle on its line, the end those after it on its own.
TEST(FlineEnds, OverlappingPiecesAreCutAtTheMiddle) {
  std::vector<double> x, lo, up;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(i);
    lo.push_back(-1.0);
    up.push_back(1.0);
  }
  CorridorOwner co(x, lo, up);
  FlineEnds ends;
  ends.sflag = ends.eflag = 1;
  ends.sdir[0] = 1.0;
  ends.sdir[1] = 0.15;
  ends.edir[0] = -1.0;
  ends.edir[1] = 0.15;
  double g, p, step, q = 1.0;
  ASSERT_EQ(flinePrepareEnds(co.c->Plower, co.c->Pupper, 0, 10, 0, 0, &g, &p, &step, &q, ends.sdir,
                             ends.edir),
            1);
  ends.first = 0;
  ends.last = 10;
  const double d = q * p * step * 0.5;
  ASSERT_EQ(flineEndPieces(co.c, 0.0, 0.0, std::min(step, d), d, &ends), 1);
  EXPECT_LE(co.c->Para[ends.clip[0]], 5.0);
  EXPECT_GE(co.c->Para[ends.clip[1]], 6.0);
  const double ks = ends.sdir[1] / ends.sdir[0];
  const double ke = ends.edir[1] / ends.edir[0];
  for (int i = 0; i < co.c->Count; ++i) {
    const double xi = co.c->Para[i];
    if (xi <= co.c->Para[ends.clip[0]]) {
      EXPECT_NEAR(co.c->Pout[i], ks * xi, 1e-9) << xi;
    }
    if (xi >= 6.0) {
      EXPECT_NEAR(co.c->Pout[i], ke * (xi - 10.0), 1e-9) << xi;
    }
  }
  EXPECT_EQ(ends.last, co.c->Count - 1);
}

// A vertical start steps off the first sample with a new sample; a start line that leaves the
// corridor before 0.35 fails.
TEST(FlineEnds, VerticalStartAndShortPiece) {
  std::vector<double> x, lo, up;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(i);
    lo.push_back(-2.0);
    up.push_back(2.0);
  }
  {
    CorridorOwner co(x, lo, up);
    FlineEnds ends;
    ends.sflag = 1;
    ends.sdir[0] = 0.0;
    ends.sdir[1] = 1.0;
    double g, p, step, q = 1.0;
    ASSERT_EQ(flinePrepareEnds(co.c->Plower, co.c->Pupper, 0, 10, -1.5, 0, &g, &p, &step, &q,
                               ends.sdir, nullptr),
              1);
    ends.first = 0;
    ends.last = 10;
    const double d = q * p * step * 0.5;
    ASSERT_EQ(flineEndPieces(co.c, -1.5, 0.0, std::min(step, d), d, &ends), 1);
    EXPECT_EQ(ends.inserted, 1);
    EXPECT_EQ(co.c->Count, 12);
    EXPECT_EQ(ends.clip[0], 1);
    EXPECT_EQ(ends.last, 11);
    EXPECT_GT(co.c->Pout[1], -1.5 + 0.35);  // a rise of at least the shortest piece
    EXPECT_GT(co.c->Para[1], 0.0);
    EXPECT_LT(co.c->Para[1], 1.0);
  }
  {
    // Steps of 0.1 and a ceiling 0.25 above the start: the rising line leaves at once.
    std::vector<double> xs, los, ups;
    for (int i = 0; i <= 30; ++i) {
      xs.push_back(0.1 * i);
      los.push_back(-1.0);
      ups.push_back(0.25);
    }
    CorridorOwner co(xs, los, ups);
    FlineEnds ends;
    ends.sflag = 1;
    ends.sdir[0] = 1.0;
    ends.sdir[1] = 1.0;
    double g, p, step, q = 1.0;
    ASSERT_EQ(flinePrepareEnds(co.c->Plower, co.c->Pupper, 0, 30, 0.0, 0, &g, &p, &step, &q,
                               ends.sdir, nullptr),
              1);
    ends.first = 0;
    ends.last = 30;
    const double d = q * p * step * 0.5;
    EXPECT_EQ(flineEndPieces(co.c, 0.0, 0.0, std::min(step, d), d, &ends), 0);
  }
}

}  // namespace
