// The record-based entry of the corridor fit by mode, the interval fit, the contact runs against
// a run finder of the test's own, the averaged knots and the plane helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fline_support.h"
#include "framework/memory.h"
#include "freeline/fline_corridor.h"
#include "freeline/fline_fillet2.h"
#include "freeline/fline_path.h"
#include "freeline/fline_plane.h"

namespace {

// A record of the given bounds at parameters 0, 1, 2, ..., outputs 7.
FreeLineCorridor* makeRecord(const std::vector<double>& lower, const std::vector<double>& upper) {
  const int n = static_cast<int>(lower.size());
  FreeLineCorridor* c = flineCorridorNew(n);
  for (int i = 0; i < n; ++i) {
    c->Para[i] = i;
    c->Plower[i] = lower[i];
    c->Pupper[i] = upper[i];
    c->Pout[i] = 7.0;
  }
  return c;
}

struct DispatchCase {
  const char* name;
  int mode;
  std::vector<double> lower, upper;
  double ys, ye;
  int expected;
  bool endsWritten;  // Pout[0] = ys and Pout[n-1] = ye afterwards; else Pout stays 7
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Fillet2Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Fillet2Dispatch, ResultAndOutputs) {
  const DispatchCase& t = GetParam();
  FreeLineCorridor* c = makeRecord(t.lower, t.upper);
  const int n = c->Count;
  const int r = FreeLineFillet2(c, static_cast<std::int16_t>(t.mode), t.ys, nullptr, t.ye, nullptr,
                                0.05, 100.0);
  EXPECT_EQ(r, t.expected);
  if (t.endsWritten) {
    EXPECT_EQ(c->Pout[0], t.ys);
    EXPECT_EQ(c->Pout[n - 1], t.ye);
  } else if (t.mode != 0) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(c->Pout[i], 7.0) << i;
  }
  flineCorridorFree(c);
}

const DispatchCase kDispatch[] = {
    {"OneEntryRefused", 1, {0.0}, {1.0}, 0.5, 0.5, 0, false},
    {"EmptyCorridorMode1", 1, {0.0, 0.0, 2.0}, {1.0, 1.0, 1.0}, 0.5, 0.5, -3, false},
    {"EmptyCorridorMode0", 0, {0.0, 2.0, 0.0}, {1.0, 1.0, 1.0}, 0.5, 0.5, -3, false},
    {"Mode2Nothing", 2, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 0.5, 0.5, 0, false},
    {"TwoEntriesOnTheBounds", 1, {0.0, -1.0}, {1.0, 3.0}, 0.0, 3.0, 510, true},
    {"TwoEntriesOnTheOtherBounds", 1, {0.0, -1.0}, {1.0, 3.0}, 1.0, -1.0, 510, true},
    {"TwoEntriesStartOutside", 1, {0.0, -1.0}, {1.0, 3.0}, 1.0 + 1e-12, 0.0, 0, true},
    {"TwoEntriesEndOutside", 1, {0.0, -1.0}, {1.0, 3.0}, 0.5, -1.5, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Table, Fillet2Dispatch, ::testing::ValuesIn(kDispatch),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fillet2Dispatch, Mode0RunsTheSimpleFitInsideTheCorridor) {
  FreeLineCorridor* c = makeRecord({0, 1, 2, 3, 2, 1}, {5, 6, 7, 8, 7, 6});
  const int r = FreeLineFillet2(c, 0, 0.0, nullptr, 0.0, nullptr, 0.05, 100.0);
  EXPECT_GT(r, 0);
  for (int i = 0; i < c->Count; ++i) {
    EXPECT_GE(c->Pout[i], c->Plower[i]);
    EXPECT_LE(c->Pout[i], c->Pupper[i]);
  }
  flineCorridorFree(c);
  EXPECT_EQ(FreeLineFillet2(nullptr, 0, 0.0, nullptr, 0.0, nullptr, 0.05, 100.0), 0);
}

// Contact runs of the test's own: per index the start class (upper first) and the stay test of
// each type, runs as maximal stretches, no end at the last index, then same-type neighbours
// joined when merging (the joined run's clearance leaves out the value at its later start).
struct ContactRun {
  int start, end, type;  // end -1: no end entry
  double clear;
};

std::vector<ContactRun> bruteRuns(const std::vector<double>& lo, const std::vector<double>& up,
                                  const std::vector<double>& y, double eps, bool merge) {
  const int n = static_cast<int>(y.size());
  auto startType = [&](int i) {
    if (std::fabs(up[i] - y[i]) < eps && y[i] <= up[i]) return 2;
    if (std::fabs(y[i] - lo[i]) < eps && lo[i] <= y[i]) return 1;
    return 0;
  };
  auto stays = [&](int i, int t) {
    return t == 1 ? std::fabs(y[i] - lo[i]) <= eps : std::fabs(up[i] - y[i]) <= eps;
  };
  auto clearance = [&](int i, int t) { return t == 1 ? up[i] - y[i] : y[i] - lo[i]; };
  struct Raw {
    int start, end, type;
    double startClear, restClear;
  };
  std::vector<Raw> raw;
  int i = 1;
  while (i < n) {
    const int t = startType(i);
    if (t == 0) {
      ++i;
      continue;
    }
    Raw r{i, -1, t, clearance(i, t), 1e300};
    int j = i + 1;
    for (; j < n; ++j) {
      r.restClear = std::min(r.restClear, clearance(j, t));
      if (!stays(j, t) || j == n - 1) break;
    }
    if (j < n) r.end = j - 1;
    raw.push_back(r);
    i = j < n ? j : n;  // the index that ended the run is looked at again
  }
  std::vector<ContactRun> runs;
  for (const Raw& r : raw) {
    if (merge && !runs.empty() && runs.back().type == r.type) {
      runs.back().end = r.end;
      runs.back().clear = std::min(runs.back().clear, r.restClear);
      continue;
    }
    runs.push_back({r.start, r.end, r.type, std::min(r.startClear, r.restClear)});
  }
  return runs;
}

TEST(Fillet2ContactRuns, EqualTheRunFinderOnCurvesThatTouchTheBounds) {
  std::mt19937 rng(67);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const double eps = 0.05;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(uni(rng) * 40);
    std::vector<double> lo(n), up(n), y(n);
    for (int i = 0; i < n; ++i) {
      lo[i] = 10.0 * std::sin(0.3 * i) + uni(rng);
      up[i] = lo[i] + 0.2 + 3.0 * uni(rng);
      const double pick = uni(rng);
      // On, just inside or just outside a bound, or free.
      const double off = (uni(rng) - 0.3) * 0.12;
      y[i] = pick < 0.35 ? lo[i] + off : (pick < 0.7 ? up[i] - off : 0.5 * (lo[i] + up[i]));
    }
    for (const bool merge : {false, true}) {
      std::vector<int> idx(2 * n), type(2 * n);
      std::vector<double> clear(2 * n);
      int count = 0;
      double smallest = 0.0, largest = 0.0, mean = 0.0;
      flineContactRuns(merge ? 1 : 0, lo.data(), up.data(), y.data(), n, eps, 99.0, &smallest,
                       &largest, &mean, idx.data(), type.data(), &count, clear.data());
      const std::vector<ContactRun> want = bruteRuns(lo, up, y, eps, merge);
      std::vector<ContactRun> got;
      for (int e = 0; e < count; e += 2) {
        got.push_back({idx[e], e + 1 < count ? idx[e + 1] : -1, type[e], clear[e]});
        if (e + 1 < count) {
          EXPECT_EQ(type[e + 1], type[e]);
          EXPECT_EQ(clear[e + 1], clear[e]);
        }
      }
      ASSERT_EQ(got.size(), want.size()) << "trial " << trial << " merge " << merge;
      for (std::size_t r = 0; r < got.size(); ++r) {
        EXPECT_EQ(got[r].start, want[r].start) << trial << "/" << r;
        EXPECT_EQ(got[r].end, want[r].end) << trial << "/" << r;
        EXPECT_EQ(got[r].type, want[r].type) << trial << "/" << r;
        if (got[r].end >= 0) {
          EXPECT_DOUBLE_EQ(got[r].clear, want[r].clear) << trial << "/" << r;
        }
        EXPECT_NE(got[r].end, n - 1);
      }
      // The gap figures: the mean sums the gaps from index 1 on and divides by n.
      double lo2 = 1e300, hi2 = -1e300, sum = 0.0;
      for (int i = 0; i < n; ++i) {
        lo2 = std::min(lo2, up[i] - lo[i]);
        hi2 = std::max(hi2, up[i] - lo[i]);
        if (i > 0) sum += up[i] - lo[i];
      }
      EXPECT_EQ(smallest, lo2);
      EXPECT_EQ(largest, hi2);
      EXPECT_DOUBLE_EQ(mean, sum / n);
    }
  }
}

TEST(Fillet2ContactRuns, RunReachingTheLastIndexEndsBeforeIt) {
  // On the lower bound from index 2 to the end: the run ends at n-2, and index n-1 starts a new
  // run without an end (or, merging, continues the run without an end).
  const std::vector<double> lo(6, 0.0), up(6, 1.0);
  const std::vector<double> y = {0.5, 0.5, 0.0, 0.0, 0.0, 0.0};
  for (const int merge : {0, 1}) {
    std::vector<int> idx(12), type(12);
    std::vector<double> clear(12);
    int count = 0;
    double a, b, c;
    flineContactRuns(merge, lo.data(), up.data(), y.data(), 6, 0.05, 0.0, &a, &b, &c, idx.data(),
                     type.data(), &count, clear.data());
    if (merge == 0) {
      ASSERT_EQ(count, 3);
      EXPECT_EQ(idx[0], 2);
      EXPECT_EQ(idx[1], 4);
      EXPECT_EQ(idx[2], 5);
    } else {
      ASSERT_EQ(count, 1);
      EXPECT_EQ(idx[0], 2);
    }
  }
}

TEST(Fillet2IntervalFit, EndsInsideAndPushesOnlyStrictSubIntervals) {
  std::mt19937 rng(4104);
  const flinetest::Shape shapes[] = {flinetest::Shape::Overlapping, flinetest::Shape::Rising,
                                     flinetest::Shape::ZigZag};
  int fitted = 0;
  for (int trial = 0; trial < 60; ++trial) {
    flinetest::Corridor c = flinetest::randomCorridor(rng, shapes[trial % 3], 10 + trial % 50);
    const int n = c.n();
    std::vector<double> y(n);
    y[0] = 0.5 * (c.lower[0] + c.upper[0]);
    y[n - 1] = 0.5 * (c.lower[n - 1] + c.upper[n - 1]);
    const int r = flineFitByIntervals(c.x.data(), c.lower.data(), c.upper.data(), y.data(), n, 1);
    if (r <= 0) continue;
    ++fitted;
    EXPECT_EQ(y[0], 0.5 * (c.lower[0] + c.upper[0]));
    EXPECT_EQ(y[n - 1], 0.5 * (c.lower[n - 1] + c.upper[n - 1]));
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(y[i], c.lower[i] - 1e-9) << trial << " " << i;
      EXPECT_LE(y[i], c.upper[i] + 1e-9) << trial << " " << i;
    }
    // The gaps of the fitted curve: strict sub-intervals of the whole, at least 4 indices long.
    std::vector<int> idx(2 * n), type(2 * n);
    std::vector<double> clear(2 * n);
    int count = 0;
    double a, b, m;
    flineContactRuns(1, c.lower.data(), c.upper.data(), y.data(), n, kFlineContactEps, 0.0, &a, &b,
                     &m, idx.data(), type.data(), &count, clear.data());
    IvGrowStack stack{};
    ASSERT_EQ(flineIvGrowInit(&stack), 1);
    ASSERT_EQ(flinePushFreeGaps(&stack, 0, n - 1, c.x.data(), y.data(), idx.data(), count), 1);
    IvGrowPair p{};
    while (flineIvGrowPop(&stack, &p) == 1) {
      EXPECT_GE(p.first, 0);
      EXPECT_LE(p.last, n - 1);
      EXPECT_TRUE(p.first > 0 || p.last < n - 1);
      EXPECT_LT(p.first, p.last - 2);
    }
    flineIvGrowFree(&stack);
  }
  EXPECT_GT(fitted, 30);
}

TEST(Fillet2IntervalFit, GapsBetweenRunsAreChosenByLengthAndStraightness) {
  // Runs 2..5 and 9..10 in 0..20 on a bent curve: gaps (0, 2), (5, 9), (10, 20); the first holds
  // only 3 indices, the others are pushed; on a straight curve nothing is pushed.
  std::vector<double> x(21), bent(21), straight(21);
  for (int i = 0; i <= 20; ++i) {
    x[i] = i;
    bent[i] = 0.1 * i * i;
    straight[i] = 2.0 * i;
  }
  const int runs[] = {2, 5, 9, 10};
  IvGrowStack stack{};
  ASSERT_EQ(flineIvGrowInit(&stack), 1);
  ASSERT_EQ(flinePushFreeGaps(&stack, 0, 20, x.data(), bent.data(), runs, 4), 1);
  ASSERT_EQ(stack.top, 2);
  EXPECT_EQ(stack.entries[0].first, 5);
  EXPECT_EQ(stack.entries[0].last, 9);
  EXPECT_EQ(stack.entries[1].first, 10);
  EXPECT_EQ(stack.entries[1].last, 20);
  stack.top = 0;
  ASSERT_EQ(flinePushFreeGaps(&stack, 0, 20, x.data(), straight.data(), runs, 4), 1);
  EXPECT_EQ(stack.top, 0);
  // No runs: the only gap is the interval itself.
  ASSERT_EQ(flinePushFreeGaps(&stack, 0, 20, x.data(), bent.data(), runs, 0), 1);
  EXPECT_EQ(stack.top, 0);
  // A run starting at the last index without an end: gaps (0, 2) and (5, 20).
  const int open[] = {2, 5, 20};
  ASSERT_EQ(flinePushFreeGaps(&stack, 0, 20, x.data(), bent.data(), open, 3), 1);
  ASSERT_EQ(stack.top, 1);
  EXPECT_EQ(stack.entries[0].first, 5);
  EXPECT_EQ(stack.entries[0].last, 20);
  flineIvGrowFree(&stack);
}

TEST(Fillet2IntervalFit, WorkMemoryFailureLeavesTheCurveUnchanged) {
  std::mt19937 rng(7);
  flinetest::Corridor c = flinetest::randomCorridor(rng, flinetest::Shape::ZigZag, 30);
  for (long k = 1; k <= 4; ++k) {
    std::vector<double> y(30, 123.0);
    memTestFailAt(k);
    const int r = flineFitByIntervals(c.x.data(), c.lower.data(), c.upper.data(), y.data(), 30, 0);
    memTestFailAt(0);
    EXPECT_EQ(r, -1) << k;
    for (double v : y) EXPECT_EQ(v, 123.0) << k;
  }
}

TEST(Fillet2IvGrowStack, GrowsPastItsRoomAndPopsInReverse) {
  IvGrowStack s{};
  ASSERT_EQ(flineIvGrowInit(&s), 1);
  EXPECT_EQ(s.capacity, 100);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(flineIvGrowPush(&s, i, 2 * i), 1);
  EXPECT_EQ(s.capacity, 300);
  IvGrowPair p{};
  for (int i = 249; i >= 0; --i) {
    ASSERT_EQ(flineIvGrowPop(&s, &p), 1);
    EXPECT_EQ(p.first, i);
    EXPECT_EQ(p.last, 2 * i);
  }
  EXPECT_EQ(flineIvGrowPop(&s, &p), 0);
  // A failed growth keeps the stack as it was.
  for (int i = 0; i < 300; ++i) flineIvGrowPush(&s, i, i);
  memTestFailAt(1);
  EXPECT_EQ(flineIvGrowPush(&s, 1, 1), -1);
  memTestFailAt(0);
  EXPECT_EQ(s.top, 300);
  EXPECT_EQ(s.capacity, 300);
  EXPECT_EQ(flineIvGrowFree(&s), 1);
  EXPECT_EQ(flineSameInterval(1, 2, 1, 2), 1);
  EXPECT_EQ(flineSameInterval(1, 2, 2, 1), 0);
}

TEST(Fillet2AveragedKnots, EachInteriorKnotAddsTheThreeChordsBeforeIt) {
  // Chords in x and y: 3-4-5 (5), 6 in x (6), 0-8 (8), 1 in x (1), 2 in x (2).
  const double pts[] = {0, 0, 0, 3, 4, 0, 9, 4, 0, 9, 12, 0, 10, 12, 0, 12, 12, 0};
  std::vector<double> knots(10, -1.0);
  int count = 0;
  ASSERT_EQ(flineAveragedKnots(pts, 6, knots.data(), &count, 0), 1);
  ASSERT_EQ(count, 10);
  const double want[] = {0, 0, 0, 0, 19, 19 + 15, 19 + 15 + 11, 45, 45, 45};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(knots[i], want[i]) << i;
  // The x differences alone: 3, 6, 0, 1, 2.
  ASSERT_EQ(flineAveragedKnots(pts, 6, knots.data(), &count, 1), 1);
  const double wantX[] = {0, 0, 0, 0, 9, 16, 19, 19, 19, 19};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(knots[i], wantX[i]) << i;
}

TEST(Fillet2PlaneHelpers, Table) {
  // Point-line distances.
  EXPECT_DOUBLE_EQ(flinePointLineDistance(0, 5, -3, 1, 7, 1), 4.0);
  EXPECT_DOUBLE_EQ(flinePointLineDistance(3, 4, 0, 0, 0, 1e-7), std::hypot(3.0, 4.0 - 1e-7));
  EXPECT_NEAR(flinePointLineDistance(1, 0, 0, 0, 1, 1), std::sqrt(0.5), 1e-15);
  // Straightness: inclusive tolerance, short chords and empty runs refused.
  const double xs[] = {0, 1, 2, 3};
  const double ys[] = {0, 0.1, -0.1, 0};
  EXPECT_EQ(flineIsStraight(xs, ys, 4, 0.1), 1);
  EXPECT_EQ(flineIsStraight(xs, ys, 4, 0.099), 0);
  EXPECT_EQ(flineIsStraight(xs, ys, 4, 3.5), 0);  // chord 3 shorter than the tolerance
  EXPECT_EQ(flineIsStraight(xs, ys, 0, 0.1), 0);
  EXPECT_EQ(flineIsStraight(nullptr, ys, 4, 0.1), 0);
  // Segment in corridor: margin on both sides, samples outside [x1, x2] ignored.
  const double lo[] = {0, 0, 0, -100};
  const double up[] = {2, 2, 2, -99};
  EXPECT_EQ(flineSegmentInCorridor(0, 1, 2, 1, xs, lo, up, 4, 0.5), 1);
  EXPECT_EQ(flineSegmentInCorridor(0, 1, 2, 1.8, xs, lo, up, 4, 0.5), 0);
  EXPECT_EQ(flineSegmentInCorridor(0, 0.2, 2, 1, xs, lo, up, 4, 0.5), 0);
  // Signs.
  EXPECT_EQ(flineCrossSign(1, 0, 0, 1), 1);
  EXPECT_EQ(flineCrossSign(0, 1, 1, 0), -1);
  EXPECT_EQ(flineCrossSign(2, 2, 1, 1), 0);
  EXPECT_EQ(flineTurnSign(1, 0, 1, 0.01, 0.02), 0);
  EXPECT_EQ(flineTurnSign(1, 0, 1, 0.03, 0.02), 1);
  EXPECT_EQ(flineTurnSign(1, 0, 1, -0.03, 0.02), -1);
  EXPECT_EQ(flineTurnSign(1e-7, 0, 0, 1, 0.02), 0);
  // Line intersection.
  double x = 42, y = 42;
  ASSERT_EQ(flineLineIntersect(0, 0, 2, 2, 0, 2, 2, 0, 1e-9, &x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
  ASSERT_EQ(flineLineIntersect(0, 0, 1, 0, 5, 3, 5, 4, 1e-9, &x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 5.0);
  EXPECT_DOUBLE_EQ(y, 0.0);
  x = y = 42;
  EXPECT_EQ(flineLineIntersect(0, 0, 1, 1, 0, 1, 1, 2, 1e-9, &x, &y), 0);
  EXPECT_EQ(x, 42);
}

}  // namespace
