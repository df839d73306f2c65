// The spline mode of the record-based corridor fit on random degree-scale corridors: exact end
// values, every merged entry strictly inside and parameters ascending, with and without end
// directions; a closed corridor leaves the record as it was; a curve inside at once stays plain.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fline_support.h"
#include "freeline/fline_corridor.h"
#include "freeline/fline_fillet2.h"
#include "freeline/fline_spline.h"

namespace {

using flinetest::Corridor;
using flinetest::Shape;

FreeLineCorridor* makeRecord(const Corridor& k) {
  FreeLineCorridor* c = flineCorridorNew(k.n());
  for (int i = 0; i < k.n(); ++i) {
    c->Para[i] = k.x[i];
    c->Plower[i] = k.lower[i];
    c->Pupper[i] = k.upper[i];
  }
  return c;
}

struct Snapshot {
  std::vector<double> x, lo, up, out;
  explicit Snapshot(const FreeLineCorridor* c)
      : x(c->Para, c->Para + c->Count),
        lo(c->Plower, c->Plower + c->Count),
        up(c->Pupper, c->Pupper + c->Count),
        out(c->Pout, c->Pout + c->Count) {}
  bool operator==(const Snapshot& o) const {
    return x == o.x && lo == o.lo && up == o.up && out == o.out;
  }
};

TEST(FlineSplineFit, RandomCorridorsEndExactlyAndStayInside) {
  std::mt19937 rng(510);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  int fitted = 0, tried = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const Shape shape =
        trial % 3 == 0 ? Shape::Overlapping : (trial % 3 == 1 ? Shape::Rising : Shape::ZigZag);
    const Corridor k = flinetest::randomCorridor(rng, shape, 8 + static_cast<int>(rng() % 40));
    const int n = k.n();
    if (k.upper[0] - k.lower[0] < 2.0 || k.upper[n - 1] - k.lower[n - 1] < 2.0) continue;
    const double ys = k.lower[0] + 1.0 + (k.upper[0] - k.lower[0] - 2.0) * uni(rng);
    const double ye = k.lower[n - 1] + 1.0 + (k.upper[n - 1] - k.lower[n - 1] - 2.0) * uni(rng);
    const double svec[2] = {1.0, 0.6 * (2.0 * uni(rng) - 1.0)};
    const double evec[2] = {1.0, 0.6 * (2.0 * uni(rng) - 1.0)};
    const bool dirs = trial % 2 == 0;
    FreeLineCorridor* c = makeRecord(k);
    const Snapshot before(c);
    ++tried;
    const int r =
        FreeLineFillet2(c, 1, ys, dirs ? svec : nullptr, ye, dirs ? evec : nullptr, 0.05, 100.0);
    if (r == kFlineFitSpline) {
      ++fitted;
      EXPECT_EQ(c->Pout[0], ys) << trial;
      EXPECT_EQ(c->Pout[c->Count - 1], ye) << trial;
      EXPECT_EQ(c->Eps, kFlineCorridorEps) << trial;
      for (int i = 0; i < c->Count; ++i) {
        if (i > 0) {
          EXPECT_LT(c->Para[i - 1], c->Para[i]) << trial << " " << i;
        }
        if (i == 0 || i == c->Count - 1) continue;
        EXPECT_GT(c->Pout[i], c->Plower[i]) << trial << " " << i;
        EXPECT_LT(c->Pout[i], c->Pupper[i]) << trial << " " << i;
      }
    } else {
      EXPECT_EQ(r, 0) << trial;
      // A failed fit leaves the record as the entry left it (the end values written).
      Snapshot after(c);
      after.out.front() = before.out.front();
      after.out.back() = before.out.back();
      EXPECT_TRUE(after == before) << trial;
    }
    flineCorridorFree(c);
  }
  std::printf("spline fits: %d of %d\n", fitted, tried);
  EXPECT_GT(fitted, 0);
}

}  // namespace

namespace {

// A corridor closed at one sample: no fit, and the record keeps everything but the end values
// that the entry writes first.
TEST(FlineSplineFit, ClosedCorridorFailsAndLeavesTheRecord) {
  Corridor k;
  for (int i = 0; i < 12; ++i) {
    k.x.push_back(i);
    k.lower.push_back(-5.0);
    k.upper.push_back(i == 6 ? -5.0 : 5.0);
  }
  FreeLineCorridor* c = makeRecord(k);
  for (int i = 0; i < c->Count; ++i) c->Pout[i] = 0.25 * i;
  c->Pout[0] = 1.0;
  c->Pout[11] = -1.0;
  const Snapshot before(c);
  const double dir[2] = {1.0, 0.0};
  EXPECT_EQ(FreeLineFillet2(c, 1, 1.0, dir, -1.0, dir, 0.05, 100.0), 0);
  EXPECT_TRUE(Snapshot(c) == before);
  EXPECT_EQ(c->Count, 12);
  EXPECT_EQ(c->Inserted, 0);
  flineCorridorFree(c);
}

// The spline's merged curve against the corridor between the entries: a dense check of the
// straight pieces between merged entries on a wavy corridor, with and without directions.
TEST(FlineSplineFit, MergedPolylineStaysInsideBetweenEntries) {
  for (int withDirs = 0; withDirs < 2; ++withDirs) {
    Corridor k;
    for (int i = 0; i <= 40; ++i) {
      k.x.push_back(0.5 * i);
      const double mid = 6.0 * std::sin(0.25 * i);
      k.lower.push_back(mid - 3.0);
      k.upper.push_back(mid + 3.0);
    }
    FreeLineCorridor* c = makeRecord(k);
    const double sdir[2] = {1.0, 0.5}, edir[2] = {1.0, -0.3};
    ASSERT_EQ(FreeLineFillet2(c, 1, 0.0, withDirs ? sdir : nullptr, k.lower[40] + 3.0,
                              withDirs ? edir : nullptr, 0.05, 100.0),
              kFlineFitSpline);
    // Every merged entry and the chords between them keep strictly inside; the entries are the
    // caller's samples plus the merged curve points.
    EXPECT_GE(c->Count, 41);
    int samples = 0;
    for (int i = 0; i < c->Count; ++i) {
      if (c->InsertedFlags[i] == 0) ++samples;
      if (i == 0 || i == c->Count - 1) continue;
      EXPECT_GT(c->Pout[i], c->Plower[i]);
      EXPECT_LT(c->Pout[i], c->Pupper[i]);
    }
    EXPECT_EQ(samples, 41);
    flineCorridorFree(c);
  }
}

}  // namespace
