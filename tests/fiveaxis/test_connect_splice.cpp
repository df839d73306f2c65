// Tests of the splice that puts a processed run back into its path, and of the segment-tilt
// switch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fiveaxis/connect_splice.h"
#include "framework/memory.h"
#include "geometry/path_list.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

// A path of n points at (100 + i, 0, 0) whose parameters are given; codes, axes and bytes tell
// the points apart.
PathPtr pathWithParams(const std::vector<double>& params, bool axes = true) {
  const int n = static_cast<int>(params.size());
  PathPtr p(pathListNew(n > 0 ? n : 1, axes ? 1 : 0));
  for (int i = 0; i < n; ++i) {
    p->positions[i] = Point3D{100.0 + i, 0, 0};
    p->params[i] = params[static_cast<std::size_t>(i)];
    p->codes[i] = static_cast<std::uint16_t>(0x0100 + i);
    if (axes) {
      p->axes[i] = Point3D{0, 0, 1};
      p->axisSet[i] = 0;
    }
  }
  p->count = n;
  return p;
}

// A run of points at (i, 1, 2) with the given parameters, axes (0.6, 0, 0.8) and byte 1.
PathPtr runWithParams(const std::vector<double>& params, bool axes = true) {
  PathPtr q = pathWithParams(params, axes);
  for (int i = 0; i < q->count; ++i) {
    q->positions[i] = Point3D{static_cast<double>(i), 1, 2};
    q->codes[i] = static_cast<std::uint16_t>(0x0500 + i);
    if (axes) {
      q->axes[i] = Point3D{0.6, 0, 0.8};
      q->axisSet[i] = 1;
    }
  }
  return q;
}

struct SpliceCase {
  const char* name;
  std::vector<double> path;
  int first;
  int last;
  std::vector<double> run;
  std::vector<double> want;  // the whole path's parameters after the splice
};

class Splice : public ::testing::TestWithParam<SpliceCase> {};

// The run's parameters land linearly on P(first)..P(last); the points behind keep their place.
TEST_P(Splice, ParametersAndPointsAfter) {
  const SpliceCase& c = GetParam();
  PathPtr p = pathWithParams(c.path);
  PathPtr q = runWithParams(c.run);
  ASSERT_EQ(connectSpliceRun(p.get(), c.first, c.last, q.get()), 1);
  const int tail = static_cast<int>(c.path.size()) - c.last - 1;
  ASSERT_EQ(p->count, c.first + q->count + tail);
  for (int i = 0; i < p->count; ++i) EXPECT_DOUBLE_EQ(p->params[i], c.want[i]) << i;
  for (int i = 0; i < c.first; ++i) EXPECT_EQ(p->positions[i].x, 100.0 + i);
  for (int i = 0; i < q->count; ++i) {
    const int at = c.first + i;
    EXPECT_EQ(p->positions[at].x, i);
    EXPECT_EQ(p->codes[at], 0x0500 + i);
    EXPECT_EQ(p->axes[at].x, 0.6);
    EXPECT_EQ(p->axisSet[at], 1);
  }
  for (int k = 0; k < tail; ++k) {
    const int at = c.first + q->count + k;
    const int was = c.last + 1 + k;
    EXPECT_EQ(p->positions[at].x, 100.0 + was);
    EXPECT_EQ(p->codes[at], 0x0100 + was);
    EXPECT_EQ(p->axes[at].z, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Splice,
    ::testing::Values(
        SpliceCase{"Rising",
                   {0, 1, 2, 3, 4, 5, 6, 7},
                   2,
                   6,
                   {10, 11, 12, 14, 18},
                   {0, 1, 2, 2.5, 3, 4, 6, 7}},
        SpliceCase{
            "Falling", {9, 8, 7, 6, 5, 4, 3, 2}, 2, 6, {0, 1, 2, 4, 8}, {9, 8, 7, 6.5, 6, 5, 3, 2}},
        SpliceCase{"RunFallsPathRises", {0, 1, 2, 3, 4}, 1, 3, {4, 3, 2}, {0, 1, 2, 3, 4}},
        SpliceCase{"Grows", {0, 2, 4, 6}, 1, 2, {0, 1, 2, 3, 4}, {0, 2, 2.5, 3, 3.5, 4, 6}},
        SpliceCase{"Shrinks", {0, 1, 2, 3, 4, 5}, 0, 4, {7, 9}, {0, 4, 5}},
        SpliceCase{"EqualEndsTakeFirst", {0, 1, 2, 3}, 1, 2, {5, 6, 5}, {0, 1, 1, 1, 3}},
        SpliceCase{"Empty", {0, 1, 2, 3}, 1, 2, {}, {0, 3}}),
    [](const ::testing::TestParamInfo<SpliceCase>& i) { return std::string(i.param.name); });

// A run without axes stands vertical in the path (a position is no tool axis).
TEST(SpliceAxes, RunWithoutAxesGivesVertical) {
  PathPtr p = pathWithParams({0, 1, 2, 3});
  for (int i = 0; i < 4; ++i) p->axes[i] = Point3D{0.6, 0, 0.8};
  PathPtr q = runWithParams({0, 1}, false);
  ASSERT_EQ(connectSpliceRun(p.get(), 1, 2, q.get()), 1);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(p->axes[i].x, 0.0);
    EXPECT_EQ(p->axes[i].z, 1.0);
    EXPECT_EQ(p->axisSet[i], 0);
  }
  EXPECT_EQ(p->axes[3].x, 0.6);
  // A path without axes takes positions and parameters only.
  PathPtr bare = pathWithParams({0, 1, 2}, false);
  PathPtr r = runWithParams({0, 1, 2, 3});
  ASSERT_EQ(connectSpliceRun(bare.get(), 0, 1, r.get()), 1);
  EXPECT_EQ(bare->count, 5);
  EXPECT_EQ(bare->positions[4].x, 102.0);
}

TEST(SpliceErrors, BadArgumentsAndNoMemory) {
  PathPtr p = pathWithParams({0, 1, 2, 3});
  PathPtr q = runWithParams({0, 1, 2});
  EXPECT_EQ(connectSpliceRun(nullptr, 0, 1, q.get()), -20);
  EXPECT_EQ(connectSpliceRun(p.get(), 0, 1, nullptr), -20);
  EXPECT_EQ(connectSpliceRun(p.get(), 0, 1, p.get()), -20);
  EXPECT_EQ(connectSpliceRun(p.get(), -1, 1, q.get()), -20);
  EXPECT_EQ(connectSpliceRun(p.get(), 2, 1, q.get()), -20);
  EXPECT_EQ(connectSpliceRun(p.get(), 1, 4, q.get()), -20);
  EXPECT_EQ(p->count, 4);
  // The path must grow for a longer run: each failing allocation leaves it as it was.
  PathPtr longer = runWithParams({0, 1, 2, 3, 4, 5, 6, 7});
  for (long n = 1; n <= 10; ++n) {
    memTestFailAt(n);
    const int r = connectSpliceRun(p.get(), 1, 2, longer.get());
    memTestFailAt(0);
    if (r == 1) break;
    EXPECT_EQ(r, -1);
    ASSERT_EQ(p->count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->params[i], i);
  }
  EXPECT_EQ(p->count, 10);
}

TEST(SegmentTilt, SwitchAndReset) {
  connectSpliceResetState();
  double c = -5;
  EXPECT_EQ(connectGetSegmentTilt(&c), 0);
  connectSetSegmentTilt(std::acos(0.25));
  EXPECT_EQ(connectGetSegmentTilt(&c), 1);
  EXPECT_NEAR(c, 0.25, 1e-15);
  EXPECT_EQ(connectGetSegmentTilt(nullptr), 1);
  connectSpliceResetState();
  EXPECT_EQ(connectGetSegmentTilt(nullptr), 0);
}

}  // namespace
