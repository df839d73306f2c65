// Tests of the fixed-axis segmentation: segments grown by azimuth span, the path treatment with
// its gaps and messages, and the placement of the connect macros. The paths are tilted, which the
// independent toolpath checker does not model (it models a vertical tool): the checks here are
// brute force and closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "cycles/box_part.h"
#include "fiveaxis/connect_segments.h"
#include "fiveaxis/connect_splice.h"
#include "framework/memory.h"
#include "geometry/msg_capture.h"

namespace {

using connectfix::axisOf;
using connectfix::azimuthGap;
using connectfix::kDeg;
using connectfix::stretchOf;
using tiltfix::PathPtr;

struct ListDeleter {
  void operator()(AxisSegmentList* l) const { axisSegListFree(l); }
};
using ListPtr = std::unique_ptr<AxisSegmentList, ListDeleter>;

MachiningParams macroParams(double stepDeg = 10.0) {
  MachiningParams m;
  m.approach.stepAngle = stepDeg * kDeg;
  return m;
}

bool hasMessage(int code) {
  const std::string head = std::to_string(code) + ",";
  return std::any_of(qdtest::capturedMessages().begin(), qdtest::capturedMessages().end(),
                     [&](const std::string& s) { return s.rfind(head, 0) == 0; });
}

// A random stretch: the azimuth walks by up to 12 degrees a point, the tilt lies in 10..40.
PathPtr randomStretch(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> walk(-12.0, 12.0);
  std::uniform_real_distribution<double> tilt(10.0, 40.0);
  std::vector<double> az;
  std::vector<double> t;
  double a = 0;
  for (int i = 0; i < n; ++i) {
    a += walk(rng);
    az.push_back(a * kDeg);
    t.push_back(tilt(rng) * kDeg);
  }
  return stretchOf(az, t);
}

class ConnectSegments : public ::testing::Test {
 protected:
  void TearDown() override {
    connectSpliceResetState();
    connectSegmentsResetState();
    memResetState();
  }
};

// On random stretches the segments cover every point, and the original azimuths inside one
// segment fit into the opening angle, pairwise (the stretch's last point may join the segment
// before it without a test, and a shared boundary point belongs to the earlier segment's span).
TEST_F(ConnectSegments, RandomStretchesAreCoveredBySegmentsWithinTheAngle) {
  std::mt19937 rng(75);
  for (const double angleDeg : {20.0, 45.0, 90.0}) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(testing::Message() << "angle " << angleDeg << " trial " << trial);
      PathPtr w = randomStretch(rng, 60);
      ListPtr list(axisSegListNew(kConnectListRoom));
      const MachiningParams m = macroParams();
      const double k = std::cos(angleDeg * kDeg);
      ASSERT_EQ(connectSegmentStretch(w.get(), nullptr, &m, 0, list.get(), 0, w->count - 1, k), 1);
      for (int i = 0; i < w->count; ++i) ASSERT_EQ(axisSegCovers(list.get(), i), 1) << i;
      for (int s = 0; s < list->count; ++s) {
        const AxisSegment& seg = list->entries[s];
        const int from =
            s > 0 && seg.first == list->entries[s - 1].last ? seg.first + 1 : seg.first;
        const int to = seg.last == w->count - 1 ? seg.last - 1 : seg.last;
        for (int i = from; i <= to; ++i) {
          for (int j = i + 1; j <= to; ++j) {
            EXPECT_LE(azimuthGap(w->axes[i], w->axes[j]), angleDeg * kDeg + 1e-9)
                << "segment " << s << " points " << i << ", " << j;
          }
        }
      }
    }
  }
}

// A stretch whose azimuths all fit becomes one segment with the bisecting azimuth and the
// smallest tilt; with the segment tilt set, the axis has that tilt instead.
TEST_F(ConnectSegments, FittingStretchIsOneSegmentWithBisectorAndSmallestTilt) {
  const std::vector<double> az{10 * kDeg, 25 * kDeg, -5 * kDeg, 30 * kDeg, 0.0};
  const std::vector<double> tilt{20 * kDeg, 12 * kDeg, 30 * kDeg, 25 * kDeg, 18 * kDeg};
  const MachiningParams m = macroParams();
  for (const bool fixedTilt : {false, true}) {
    SCOPED_TRACE(fixedTilt ? "segment tilt 33" : "smallest tilt");
    if (fixedTilt) connectSetSegmentTilt(33 * kDeg);
    PathPtr w = stretchOf(az, tilt);
    ListPtr list(axisSegListNew(4));
    ASSERT_EQ(connectSegmentStretch(w.get(), nullptr, &m, 0, list.get(), 0, 4, std::cos(45 * kDeg)),
              1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].first, 0);
    EXPECT_EQ(list->entries[0].last, 4);
    const Point3D want = axisOf(12.5 * kDeg, fixedTilt ? 33 * kDeg : 12 * kDeg);
    EXPECT_NEAR(list->entries[0].axis.x, want.x, 1e-12);
    EXPECT_NEAR(list->entries[0].axis.y, want.y, 1e-12);
    EXPECT_NEAR(list->entries[0].axis.z, want.z, 1e-12);
  }
}

// With the segment tilt set, every segment axis of a random stretch has that tilt.
TEST_F(ConnectSegments, SegmentTiltFixesEveryAxis) {
  std::mt19937 rng(7);
  connectSetSegmentTilt(22 * kDeg);
  PathPtr w = randomStretch(rng, 80);
  ListPtr list(axisSegListNew(kConnectListRoom));
  const MachiningParams m = macroParams();
  ASSERT_EQ(connectSegmentStretch(w.get(), nullptr, &m, 0, list.get(), 0, w->count - 1,
                                  std::cos(30 * kDeg)),
            1);
  ASSERT_GT(list->count, 1);
  for (int s = 0; s < list->count; ++s) {
    EXPECT_NEAR(list->entries[s].axis.z, std::cos(22 * kDeg), 1e-12) << s;
  }
}

// The whole treatment: a single point between gaps becomes a gap; each stretch of a random path
// keeps its cutting points in order, and the axis changes only inside the inserted macros.
TEST_F(ConnectSegments, AxisTurnsOnlyInsideMacros) {
  qdtest::MessageCapture capture;
  std::mt19937 rng(3);
  PathPtr p = randomStretch(rng, 50);
  pathListSetClass(p.get(), 20, kPathClassGap);
  pathListSetClass(p.get(), 22, kPathClassGap);
  std::vector<Point3D> original(p->positions, p->positions + p->count);
  MachiningParams m = macroParams();
  ConnectSegmentValues v{30.0, 2.0, 0.0};
  ASSERT_EQ(connectSegmentsPath(p.get(), &v, nullptr, nullptr, &m, 0, 1), 1);
  EXPECT_TRUE(hasMessage(kConnectMsgSegments));

  auto isOriginal = [&](const Point3D& q) {
    return std::any_of(original.begin(), original.end(),
                       [&](const Point3D& o) { return vecDistance(o, q) < 1e-9; });
  };
  std::vector<Point3D> cut;
  for (int i = 0; i < p->count; ++i) {
    if (!isOriginal(p->positions[i])) continue;
    if (!cut.empty() && vecDistance(cut.back(), p->positions[i]) < 1e-9) continue;  // macro start
    cut.push_back(p->positions[i]);
  }
  ASSERT_EQ(cut.size(), original.size());
  for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].x, original[i].x);
  int macros = 0;
  for (int i = 1; i < p->count; ++i) {
    const bool turns = vecDistance(p->axes[i], p->axes[i - 1]) > 1e-9;
    const bool cutting = isOriginal(p->positions[i]) && isOriginal(p->positions[i - 1]) &&
                         vecDistance(p->positions[i], p->positions[i - 1]) > 1e-9;
    // A gap point lies outside every stretch and keeps its own axis.
    const bool gap = pathListClass(p.get(), i) == kPathClassGap ||
                     pathListClass(p.get(), i - 1) == kPathClassGap;
    if (turns && cutting && !gap) {
      ADD_FAILURE() << "the axis turns on the cutting move into point " << i;
    }
    if (!isOriginal(p->positions[i]) && isOriginal(p->positions[i - 1])) ++macros;
  }
  EXPECT_GT(macros, 0);
  int gaps21 = 0;
  for (int i = 0; i < p->count; ++i) {
    if (vecDistance(p->positions[i], original[21]) < 1e-9) {
      EXPECT_EQ(pathListClass(p.get(), i), kPathClassGap);
      ++gaps21;
    }
  }
  EXPECT_EQ(gaps21, 1) << "the single point between the gaps stays, as a gap";
}

// With sync lines, a stretch is segmented at the lines alone: a line it does not cross leaves
// one segment (its azimuths wider than the opening angle), a line across its middle gives two
// segments joined by one macro, the boundary at the crossing.
TEST_F(ConnectSegments, SyncLinesDecideTheSegments) {
  std::vector<double> az;
  for (int i = 0; i < 11; ++i) az.push_back((i * 8.0 - 40.0) * kDeg);
  SyncLineSet set{};
  SyncLine line{};
  int splits[4] = {};
  set.capacity = 4;
  set.lineCount = 1;
  set.lines = &line;
  set.splits = splits;
  for (const double lineX : {50.0, 4.5}) {
    SCOPED_TRACE(lineX);
    line = SyncLine{{lineX, -5, 0}, {lineX, 5, 0}};
    PathPtr w = stretchOf(az, std::vector<double>(11, 0.4));
    MachiningParams m = macroParams();
    ConnectSegmentValues v{30.0, 1.0, 0.0};
    ASSERT_EQ(connectSegmentRun(w.get(), &v, &set, nullptr, &m, 0, 1), 1);
    if (lineX > 20) {
      ASSERT_EQ(w->count, 11);
      for (int i = 1; i < 11; ++i) EXPECT_TRUE(vecDistance(w->axes[i], w->axes[0]) < 1e-12);
      continue;
    }
    ASSERT_EQ(w->count, 12 + 37) << "the crossing point and one macro";
    const int boundary = splits[0];
    EXPECT_EQ(w->positions[boundary].x, 4.5);
    EXPECT_TRUE(vecDistance(w->axes[0], w->axes[boundary - 1]) < 1e-12);
    EXPECT_TRUE(vecDistance(w->axes[w->count - 1], w->axes[boundary + 37]) < 1e-12);
    EXPECT_GT(vecDistance(w->axes[0], w->axes[w->count - 1]), 0.01);
  }
}

// "*SEG_ANGLE" above 179 is used as 179, in the caller's values too.
TEST_F(ConnectSegments, AngleAbove179IsUsedAs179) {
  PathPtr w = stretchOf({0.0, 0.1, 0.2}, {0.3, 0.3, 0.3});
  MachiningParams m = macroParams();
  ConnectSegmentValues v{200.0, 1.0, 0.0};
  EXPECT_EQ(connectSegmentRun(w.get(), &v, nullptr, nullptr, &m, 0, 1), 1);
  EXPECT_EQ(v.angle, kConnectMaxAngle);
}

// "* Found %d segments" repeats only when the number changes; a run-start reset forgets it.
TEST_F(ConnectSegments, FoundMessageOnlyOnChange) {
  qdtest::MessageCapture capture;
  MachiningParams m = macroParams();
  const std::vector<std::vector<double>> runs{{0.0, 0.1}, {0.0, 0.2}, {0.0, 1.5, 3.0}};
  std::vector<int> sent;
  for (const auto& az : runs) {
    qdtest::capturedMessages().clear();
    PathPtr w = stretchOf(az, std::vector<double>(az.size(), 0.3));
    ConnectSegmentValues v{45.0, 1.0, 0.0};
    ASSERT_EQ(connectSegmentRun(w.get(), &v, nullptr, nullptr, &m, 0, 1), 1);
    sent.push_back(hasMessage(kConnectMsgSegments) ? 1 : 0);
  }
  EXPECT_EQ(sent, (std::vector<int>{1, 0, 1}));
  connectSegmentsResetState();
  qdtest::capturedMessages().clear();
  PathPtr w = stretchOf(runs[2], {0.3, 0.3, 0.3});
  ConnectSegmentValues v{45.0, 1.0, 0.0};
  ASSERT_EQ(connectSegmentRun(w.get(), &v, nullptr, nullptr, &m, 0, 1), 1);
  EXPECT_TRUE(hasMessage(kConnectMsgSegments));
}

// A failed growth of the segment list used to empty the stretch and report success: now -1, the
// stretch as it was.
TEST_F(ConnectSegments, ListGrowthFailureReturnsMinus1AndKeepsTheStretch) {
  PathPtr w = stretchOf({0.0, 1.0, 2.0, 3.0, 4.0}, {0.3, 0.3, 0.3, 0.3, 0.3});
  const std::vector<Point3D> before(w->positions, w->positions + w->count);
  ListPtr list(axisSegListNew(1));
  const MachiningParams m = macroParams();
  memTestFailAt(1);
  EXPECT_EQ(connectSegmentStretch(w.get(), nullptr, &m, 0, list.get(), 0, 4, std::cos(20 * kDeg)),
            -1);
  memTestFailAt(0);
  ASSERT_EQ(w->count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w->positions[i].x, before[static_cast<std::size_t>(i)].x);
  EXPECT_EQ(list->count, 1);
}

// A stretch whose uncovered part no segmentation can cover (a gap point with a vertical axis
// behind a covered point) used to loop forever: it ends with -2.
TEST_F(ConnectSegments, UncoverableStretchEndsWithMinus2) {
  PathPtr w = stretchOf({0.0, 0.0, 0.5}, {0.3, 0.0, 0.3});
  pathListSetClass(w.get(), 1, kPathClassGap);
  MachiningParams m = macroParams();
  ConnectSegmentValues v{45.0, 1.0, 0.0};
  EXPECT_EQ(connectSegmentRun(w.get(), &v, nullptr, nullptr, &m, 0, 1), -2);
}

// A step angle of 0 used to divide by zero: no macro can be built, so 6103 and -2, the stretch
// cut where the placement stopped.
TEST_F(ConnectSegments, ZeroStepAngleGivesNoMacroMessage) {
  qdtest::MessageCapture capture;
  for (const double step : {0.0, 1e-9, std::nan("")}) {
    SCOPED_TRACE(step);
    qdtest::capturedMessages().clear();
    PathPtr w = stretchOf({0.0, 0.0, 0.0, 2.0, 2.0, 2.0}, std::vector<double>(6, 0.3));
    MachiningParams m = macroParams();
    m.approach.stepAngle = step;
    ConnectSegmentValues v{45.0, 1.0, 0.0};
    EXPECT_EQ(connectSegmentRun(w.get(), &v, nullptr, nullptr, &m, 0, 1), -2);
    EXPECT_TRUE(hasMessage(kConnectMsgNoMacro));
    EXPECT_LE(w->count, 4);
  }
}

// On a box, a stretch along its top whose every macro would loop down into the part (axes that
// point below the plan) ends with 6103 and -2; the same stretch with upward axes gets its macro,
// every point of which stays above the top by the test's own reckoning.
TEST_F(ConnectSegments, MacrosThatDipIntoTheBoxAreRefused) {
  qdtest::MessageCapture capture;
  auto part = qdtest::boxPart(-100, -100, 100, 100, 0);
  for (const bool down : {false, true}) {
    SCOPED_TRACE(down ? "loops downward" : "loops upward");
    qdtest::capturedMessages().clear();
    const double t = down ? 160 * kDeg : 20 * kDeg;
    std::vector<double> az{90 * kDeg, 90 * kDeg, 90 * kDeg, -90 * kDeg, -90 * kDeg, -90 * kDeg};
    PathPtr w = stretchOf(az, std::vector<double>(6, t), 5.0, 0.0);
    for (int i = 0; i < w->count; ++i) w->positions[i].x -= 12.5;
    MachiningParams m = macroParams();
    m.holderCheck5x = 1;
    ConnectSegmentValues v{45.0, 5.0, 0.0};
    const int r = connectSegmentRun(w.get(), &v, nullptr, &part->m, &m, 0, 1);
    if (down) {
      EXPECT_EQ(r, -2);
      EXPECT_TRUE(hasMessage(kConnectMsgNoMacro));
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(w->count, 6 + 37);
    for (int i = 0; i < w->count; ++i) EXPECT_GE(w->positions[i].z, -1e-9) << i;
  }
}

}  // namespace
