// Tests of the sync-line set and the splitting of a stretch at the sync lines, against plan
// crossings found by brute force. The stretches carry tilted axes, which the independent toolpath
// checker does not model (it models a vertical tool).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "connect_fixture.h"
#include "cycles/run_reset.h"
#include "fiveaxis/sync_line_set.h"
#include "framework/memory.h"
#include "support/temp_dir.h"

namespace {

using connectfix::axisOf;
using tiltfix::PathPtr;

struct SetDeleter {
  void operator()(SyncLineSet* s) const { connectSyncLinesFree(s); }
};
using SetPtr = std::unique_ptr<SyncLineSet, SetDeleter>;

// A set with the given lines, room for capacity.
SetPtr setOf(const std::vector<SyncLine>& lines, int capacity = 100) {
  SetPtr s(static_cast<SyncLineSet*>(memAllocZero(sizeof(SyncLineSet))));
  s->capacity = capacity;
  s->lines =
      static_cast<SyncLine*>(memAllocZero(sizeof(SyncLine) * static_cast<std::size_t>(capacity)));
  s->splits = static_cast<int*>(memAllocZero(sizeof(int) * static_cast<std::size_t>(capacity)));
  for (std::size_t i = 0; i < lines.size(); ++i) s->lines[i] = lines[i];
  s->lineCount = static_cast<int>(lines.size());
  return s;
}

// The stretch through the given points, axes turning from azimuth 0 to 1 along it.
PathPtr stretchThrough(const std::vector<Point3D>& pts) {
  const int n = static_cast<int>(pts.size());
  PathPtr p(pathListNew(n + 1, 1));
  for (int i = 0; i < n; ++i) {
    p->positions[i] = pts[static_cast<std::size_t>(i)];
    p->axes[i] = axisOf(static_cast<double>(i) / n, 0.4);
    p->axisSet[i] = 1;
    p->codes[i] = kPathKindMade;
  }
  p->count = n;
  pathListParamByLength(p.get());
  return p;
}

// Plan crossing of segments p..q and a..b by parametric solution: true with the point.
bool crossing(const Point3D& p, const Point3D& q, const Point3D& a, const Point3D& b, Point3D* at) {
  const double dx = q.x - p.x, dy = q.y - p.y, ex = b.x - a.x, ey = b.y - a.y;
  const double den = dx * ey - dy * ex;
  if (std::fabs(den) < 1e-12) return false;
  const double s = ((a.x - p.x) * ey - (a.y - p.y) * ex) / den;
  const double t = ((a.x - p.x) * dy - (a.y - p.y) * dx) / den;
  if (s < 0 || s > 1 || t < 0 || t > 1) return false;
  *at = Point3D{p.x + s * dx, p.y + s * dy, p.z + s * (q.z - p.z)};
  return true;
}

// On random zigzag stretches with random lines (crossings kept clear of the points and of the
// ends), the split points are exactly the plan crossings of each move with its first crossing
// line, with the move's height there, in order.
TEST(SyncSplit, SplitsAreThePlanCrossings) {
  std::mt19937 rng(123);
  std::uniform_real_distribution<double> u(-20, 20);
  int checked = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Point3D> pts;
    for (int i = 0; i < 12; ++i) pts.push_back(Point3D{u(rng), u(rng), 0.1 * u(rng)});
    std::vector<SyncLine> lines;
    for (int l = 0; l < 3; ++l) lines.push_back(SyncLine{{u(rng), u(rng), 0}, {u(rng), u(rng), 0}});
    PathPtr w = stretchThrough(pts);
    const double total = w->params[w->count - 1];
    std::vector<Point3D> want;
    bool clear = true;
    for (std::size_t i = 1; i < pts.size() && clear; ++i) {
      for (const SyncLine& l : lines) {
        Point3D at{};
        if (!crossing(pts[i - 1], pts[i], l.start, l.end, &at)) continue;
        const double x = w->params[i - 1] + vecDistance(pts[i - 1], at);
        clear = vecDistance(at, pts[i - 1]) > 0.05 && vecDistance(at, pts[i]) > 0.05 && x > 1.5 &&
                x < total - 1.5;
        want.push_back(at);
        break;
      }
    }
    if (!clear) continue;
    ++checked;
    SetPtr s = setOf(lines);
    const int n = connectSplitAtSyncLines(s.get(), w.get(), 0);
    ASSERT_EQ(n, static_cast<int>(want.size())) << "trial " << trial;
    EXPECT_EQ(w->count, static_cast<int>(pts.size() + want.size()));
    for (int k = 0; k < n; ++k) {
      const Point3D& got = w->positions[s->splits[k]];
      EXPECT_LT(vecDistance(got, want[static_cast<std::size_t>(k)]), 1e-9) << trial << " " << k;
      if (k > 0) {
        EXPECT_GT(s->splits[k], s->splits[k - 1]);
      }
    }
    for (int i = 1; i < w->count; ++i) EXPECT_GT(w->params[i], w->params[i - 1]);
  }
  EXPECT_GT(checked, 50);
}

struct SplitCase {
  const char* name;
  std::vector<Point3D> pts;
  SyncLine line;
  int wantCount;      // points after the split
  int wantSplit;      // the split index
  Point3D wantPoint;  // the point at the split
};

// One line, one crossing: reuse of a near point, the ends within one unit of parameter, and the
// height of a horizontal move.
TEST(SyncSplit, SingleCrossingCases) {
  const std::vector<Point3D> line3{{0, 0, 2}, {10, 0, 2}, {20, 0, 2}};
  const SplitCase cases[] = {
      {"inserted at the crossing, height kept", line3, {{13, -5, 0}, {13, 5, 0}}, 4, 2, {13, 0, 2}},
      {"within 0.01 of a point reuses it",
       line3,
       {{10.005, -5, 0}, {10.005, 5, 0}},
       3,
       1,
       {10, 0, 2}},
      {"within 1 of the start gives index 0", line3, {{0.6, -5, 0}, {0.6, 5, 0}}, 3, 0, {0, 0, 2}},
      {"within 1 of the end gives the last index",
       line3,
       {{19.3, -5, 0}, {19.3, 5, 0}},
       3,
       2,
       {20, 0, 2}},
      {"rising move interpolates its height",
       {{0, 0, 0}, {10, 0, 5}, {20, 0, 5}},
       {{4, -5, 0}, {4, 5, 0}},
       4,
       1,
       {4, 0, 2}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathPtr w = stretchThrough(c.pts);
    SetPtr s = setOf({c.line});
    ASSERT_EQ(connectSplitAtSyncLines(s.get(), w.get(), 0), 1);
    EXPECT_EQ(w->count, c.wantCount);
    EXPECT_EQ(s->splits[0], c.wantSplit);
    EXPECT_LT(vecDistance(w->positions[s->splits[0]], c.wantPoint), 1e-9);
  }
}

// No crossing, or no lines: no split, the stretch unchanged; a gap move is not split.
TEST(SyncSplit, NothingToSplit) {
  const std::vector<Point3D> pts{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
  const SyncLine far{{0, 5, 0}, {20, 5, 0}};
  const SyncLine across{{15, -5, 0}, {15, 5, 0}};
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    PathPtr w = stretchThrough(pts);
    SetPtr s = variant == 0 ? setOf({far}) : variant == 1 ? setOf({}) : setOf({across});
    if (variant == 2) pathListSetClass(w.get(), 2, kPathClassGap);
    EXPECT_EQ(connectSplitAtSyncLines(s.get(), w.get(), 1), 0);
    EXPECT_EQ(w->count, 3);
  }
}

// More crossings than the set has room for: the splitting stops at the capacity.
TEST(SyncSplit, StopsAtCapacity) {
  std::vector<Point3D> pts;
  for (int i = 0; i <= 10; ++i) pts.push_back(Point3D{10.0 * i, i % 2 == 0 ? -5.0 : 5.0, 0});
  PathPtr w = stretchThrough(pts);
  SetPtr s = setOf({SyncLine{{-1, 0, 0}, {101, 0, 0}}}, 3);
  EXPECT_EQ(connectSplitAtSyncLines(s.get(), w.get(), 0), 3);
  EXPECT_EQ(w->count, 11 + 3);
}

// A closed square crossed by two lines starts, after splitting, at the split point nearest its
// old start; its splits are renumbered from there, ascending, and it is still closed.
TEST(SyncSplit, ClosedStretchStartsAtNearestSplit) {
  const std::vector<Point3D> pts{{0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 1}, {0, 0, 1}};
  const std::vector<SyncLine> lines{{{-5, 5, 0}, {25, 5, 0}}, {{14, -5, 0}, {14, 25, 0}}};
  PathPtr w = stretchThrough(pts);
  SetPtr s = setOf(lines);
  ASSERT_EQ(connectSplitAtSyncLines(s.get(), w.get(), 1), 4);
  // Crossings: (14, 0), (20, 5), (14, 20), (0, 5); nearest to (0, 0) is (0, 5).
  ASSERT_EQ(w->count, 9);
  EXPECT_LT(vecDistance(w->positions[0], {0, 5, 1}), 1e-9);
  EXPECT_LT(vecDistance(w->positions[8], {0, 5, 1}), 1e-9);
  const std::vector<Point3D> want{{0, 5, 1}, {14, 0, 1}, {20, 5, 1}, {14, 20, 1}};
  std::vector<Point3D> got;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      EXPECT_GT(s->splits[k], s->splits[k - 1]);
    }
    got.push_back(w->positions[s->splits[k]]);
  }
  for (std::size_t k = 0; k < 4; ++k) EXPECT_LT(vecDistance(got[k], want[k]), 1e-9) << k;
  EXPECT_EQ(w->params[0], 0.0);
  EXPECT_NEAR(w->params[8], 80.0, 1e-9);
}

// The set from a file: lines read, a file that cannot be read gives a set without lines, and no
// name gives no set.
class SyncLineSetFile : public qdtest::TempDirTest {
 protected:
  void SetUp() override { cyc3dResetRunState(nullptr); }
};

TEST_F(SyncLineSetFile, NewReadsTheFile) {
  qdtest::writeFile("s.syn", "*SYN\nx0 y0 z0 X10 Y0 Z0\nx5 y-5 z0 X5 Y5 Z0\n");
  SetPtr s(connectSyncLinesNew("s.syn", kSyncLineRoom));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, kSyncLineRoom);
  EXPECT_EQ(s->lineCount, 2);
  EXPECT_EQ(s->splitCount, 0);
  SetPtr missing(connectSyncLinesNew("missing.syn", kSyncLineRoom));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->lineCount, 0);
  EXPECT_EQ(connectSyncLinesNew(nullptr, kSyncLineRoom), nullptr);
  EXPECT_EQ(connectSyncLinesNew("", kSyncLineRoom), nullptr);
  connectSyncLinesFree(nullptr);
}

}  // namespace
