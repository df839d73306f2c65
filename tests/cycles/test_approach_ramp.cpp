// Plunge approaches: the helix against its closed form, the contour ramps against the plan length
// and slope they must have (measured by walking the macro, not from the builder's parameters), the
// multi-lap ramp on a closed square, and the inputs that give no macro.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "approach_test_paths.h"
#include "cycles/approach_macro.h"
#include "geometry/path_list.h"

namespace {

using approachtest::kDeg;
using approachtest::List;
using approachtest::Macro;
using approachtest::makePath;
using approachtest::plan;

// Plan length walked from the macro's last point (where the descent starts) to each point.
std::vector<double> walkedFromTop(const MoveMacro* m) {
  std::vector<double> s(m->count, 0.0);
  for (int k = m->count - 2; k >= 0; --k) s[k] = s[k + 1] + plan(m->points[k], m->points[k + 1]);
  return s;
}

TEST(ApproachRamp, HelixFollowsItsClosedForm) {
  const Point3D p{1, 2, 3};
  for (const int dir : {1, -1}) {
    Macro h{approachBuildHelix(p, 3.0, 10 * kDeg, 5 * kDeg, dir, 3.0)};
    ASSERT_NE(h.m, nullptr);
    const MoveMacro* m = h.m;
    EXPECT_EQ(m->kind, 6);
    EXPECT_EQ(vecDistance(m->points[0], p), 0.0);
    const double dz = 2 * 3 * std::sin(5 * kDeg) * std::tan(5 * kDeg);
    const int helixPoints = m->count - 2;
    // 3 / dz = 65.6: 66 steps climb to the top.
    EXPECT_EQ(helixPoints - 1, static_cast<int>(std::ceil(3.0 / dz)));
    for (int k = 1; k <= helixPoints; ++k) {
      const Point3D& q = m->points[k];
      EXPECT_NEAR(std::hypot(q.x - p.x, q.y - p.y), 3.0, 1e-9) << k;
      EXPECT_NEAR(q.z, std::fmin(p.z + (k - 1) * dz, p.z + 3.0), 1e-9) << k;
    }
    // Left for direction 1, right otherwise.
    EXPECT_GT(dir * (m->points[2].y - p.y), 0.0);
    const Point3D top = m->points[m->count - 1];
    EXPECT_NEAR(top.x, p.x, 1e-12);
    EXPECT_NEAR(top.y, p.y, 1e-12);
    EXPECT_NEAR(top.z, p.z + 3.0, 1e-9);
    EXPECT_EQ(m->arcFlag, 2);
    EXPECT_EQ(m->arcSide, -dir);
    EXPECT_EQ(vecDistance(m->arcStart, m->points[helixPoints]), 0.0);
    EXPECT_EQ(vecDistance(m->arcEnd, m->points[1]), 0.0);
  }
}

TEST(ApproachRamp, HelixRefusesFlatOrEndlessShapes) {
  const Point3D p{0, 0, 0};
  EXPECT_EQ(approachBuildHelix(p, 3, 10 * kDeg, 0, 1, 3), nullptr);
  EXPECT_EQ(approachBuildHelix(p, 3, 10 * kDeg, 5 * kDeg, 1, 0), nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Without a step angle the helix never rises: it stops at the point limit.
  EXPECT_EQ(approachBuildHelix(p, 3, 0, 5 * kDeg, 1, 3), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Zu viele Punkte \n");
}

TEST(ApproachRamp, HelixTestCircleIsOneFlatTurn) {
  ApproachParams a;
  a.helixRadius = 4;
  a.stepAngle = 10 * kDeg;
  const Point3D p{1, 1, 5};
  Macro c{approachBuildHelixPath(p, a)};
  ASSERT_NE(c.m, nullptr);
  EXPECT_EQ(c.m->count, 1 + 36);
  for (int k = 0; k < c.m->count; ++k) {
    EXPECT_NEAR(plan(c.m->points[k], p), 4.0, 1e-9);
    EXPECT_EQ(c.m->points[k].z, 5.0);
  }
  a.stepAngle = 0;
  EXPECT_EQ(approachBuildHelixPath(p, a), nullptr);
  a.stepAngle = 1e-4;  // 62831 points
  EXPECT_EQ(approachBuildHelixPath(p, a), nullptr);
}

// Kind 8 on a straight run: long (one way out and back) and short (back and forth several times).
TEST(ApproachRamp, ContourRampHasItsPlanLengthAndSlope) {
  const double a = 5 * kDeg;
  const double h = 2.0;
  for (const int runLength : {40, 3}) {
    std::vector<Point3D> pts;
    for (int i = 0; i <= runLength; ++i) pts.push_back({1.0 * i, 0.5 * i, -1.0 + 0.01 * i});
    List path{makePath(pts)};
    Macro r{approachBuildContourRamp(path.l, 0, a, h)};
    ASSERT_NE(r.m, nullptr) << runLength;
    const MoveMacro* m = r.m;
    EXPECT_EQ(m->kind, 8);
    const std::vector<double> s = walkedFromTop(m);
    EXPECT_NEAR(s[0], h / std::tan(a), 1e-9) << runLength;
    // The walked run's lowest point is the start (z rises along the run).
    const double zmin = -1.0;
    for (int k = 0; k < m->count; ++k) {
      EXPECT_NEAR(m->points[k].z, zmin + h - std::tan(a) * s[k], 1e-9) << runLength << " " << k;
      // Every point lies on the run.
      EXPECT_GE(m->points[k].x, -1e-9);
      EXPECT_LE(m->points[k].x, runLength + 1e-9);
      EXPECT_NEAR(m->points[k].y, 0.5 * m->points[k].x, 1e-9);
    }
    EXPECT_NEAR(plan(m->points[0], pts[0]), 0.0, 1e-9);
    EXPECT_NEAR(plan(m->points[m->count - 1], pts[0]), 0.0, 1e-9);
  }
}

TEST(ApproachRamp, ContourRampStopsAtRunEndAndGap) {
  const double a = 5 * kDeg;
  // A run end (class 10) at x = 2, a gap (class 2) at x = 3: the ramp stays on 0..1 and 0..2.
  const std::vector<Point3D> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  struct Case {
    std::vector<int> cls;
    double reach;
  };
  for (const Case& c : {Case{{0, 0, 10, 0, 0}, 1.0}, Case{{0, 0, 0, 2, 0}, 2.0}}) {
    List path{makePath(pts, c.cls)};
    Macro r{approachBuildContourRamp(path.l, 0, a, 1.0)};
    ASSERT_NE(r.m, nullptr);
    double far = 0;
    for (int k = 0; k < r.m->count; ++k) far = std::fmax(far, r.m->points[k].x);
    EXPECT_NEAR(far, c.reach, 1e-9);
  }
}

TEST(ApproachRamp, RampsRefuseDegenerateInput) {
  const double a = 5 * kDeg;
  List line{makePath({{0, 0, 0}, {5, 0, 0}})};
  // Every point at one place: the walk has no length (it looped for ever).
  List still{makePath({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}})};
  List runEnd{makePath({{0, 0, 0}, {5, 0, 0}}, {0, 10})};
  EXPECT_EQ(approachBuildContourRamp(line.l, 0, 0, 2), nullptr);
  EXPECT_EQ(approachBuildContourRamp(line.l, 0, a, 0), nullptr);
  EXPECT_EQ(approachBuildContourRamp(nullptr, 0, a, 2), nullptr);
  EXPECT_EQ(approachBuildContourRamp(line.l, 1, a, 2), nullptr);
  EXPECT_EQ(approachBuildContourRamp(still.l, 0, a, 2), nullptr);
  EXPECT_EQ(approachBuildContourRamp(runEnd.l, 0, a, 2), nullptr);
  EXPECT_EQ(approachBuildContourRamp2(line.l, 0, a, 2), nullptr);  // no axes
  // A ramp kilometres long over a run of a thousandth would need billions of points.
  List tiny{makePath({{0, 0, 0}, {0.001, 0, 0}, {0, 0, 0.001}})};
  EXPECT_EQ(approachBuildContourRamp(tiny.l, 0, 1e-4, 1000), nullptr);
  EXPECT_EQ(approachBuildRampFromEnd(tiny.l, 1e-4, 1000), nullptr);
  // A closed contour without length gives none instead of dividing by its length.
  EXPECT_EQ(approachBuildRampFromEnd(still.l, a, 2), nullptr);
  EXPECT_EQ(approachBuildRampFromEnd(line.l, a, 0), nullptr);
}

TEST(ApproachRamp, ContourRamp2LiftsAlongTheAxes) {
  const double a = 5 * kDeg;
  const double h = 1.0;
  std::vector<Point3D> pts;
  for (int i = 0; i <= 30; ++i) pts.push_back({0.5 * i, 0, 0.5 * i});  // 45 degrees in 3D
  List path{makePath(pts, {}, 1)};
  Macro r{approachBuildContourRamp2(path.l, 0, a, h)};
  ASSERT_NE(r.m, nullptr);
  const MoveMacro* m = r.m;
  EXPECT_EQ(m->kind, 28);
  ASSERT_NE(m->axes, nullptr);
  EXPECT_EQ(vecDistance(m->points[0], pts[0]), 0.0);
  EXPECT_NEAR(vecDistance(m->points[m->count - 1], vecAdd(pts[0], Point3D{0, 0, h})), 0.0, 1e-12);
  // Each point sits above the run (x = z) by max(h - tan a * s, 0), s its 3D walked length.
  double s = 0;
  for (int k = m->count - 1; k >= 0; --k) {
    const Point3D& q = m->points[k];
    if (k < m->count - 1) {
      const Point3D base{q.x, 0, q.x};
      const Point3D prev{m->points[k + 1].x, 0, m->points[k + 1].x};
      s += vecDistance(base, prev);
    }
    const double lift = k == 0 ? 0.0 : std::fmax(h - std::tan(a) * s, 0.0);
    EXPECT_NEAR(q.z - q.x, lift, 1e-9) << k;
    EXPECT_EQ(m->axes[k].z, 1.0);
  }
  EXPECT_GE(s, h / std::tan(a) - 1e-9);
}

TEST(ApproachRamp, ClosedContourRampRunsWholeLapsAndARest) {
  const double a = 5 * kDeg;
  const double h = 2.0;
  // A square of plan length 10 at z = 1; h / tan a = 22.86: two laps and 2.86 before them.
  const std::vector<Point3D> sq{{0, 0, 1}, {2.5, 0, 1}, {2.5, 2.5, 1}, {0, 2.5, 1}, {0, 0, 1}};
  List path{makePath(sq)};
  Macro r{approachBuildRampFromEnd(path.l, a, h)};
  ASSERT_NE(r.m, nullptr);
  const MoveMacro* m = r.m;
  const double total = h / std::tan(a);
  const double rest = total - 20.0;
  EXPECT_NEAR(rest, 2.86, 0.01);
  const std::vector<double> s = walkedFromTop(m);
  EXPECT_NEAR(s[0], total, 1e-9);
  EXPECT_EQ(vecDistance(m->points[0], sq[4]), 0.0);
  // The descent starts rest before the path's end: on the side from (0, 2.5) back to (2.5, 2.5).
  const Point3D top = m->points[m->count - 1];
  EXPECT_NEAR(top.x, rest - 2.5, 1e-9);
  EXPECT_NEAR(top.y, 2.5, 1e-9);
  EXPECT_NEAR(top.z, 1.0 + h, 1e-9);
  int atOrigin = 0;
  for (int k = 0; k < m->count; ++k) {
    EXPECT_NEAR(m->points[k].z, 1.0 + h * (1.0 - s[k] / total), 1e-9) << k;
    if (plan(m->points[k], sq[0]) < 1e-9) ++atOrigin;
  }
  EXPECT_EQ(atOrigin, 3);  // the end of the rest and of the two laps

  // An open contour gets the forward-and-back ramp from its first point.
  List open{makePath({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}})};
  Macro o{approachBuildRampFromEnd(open.l, a, h)};
  ASSERT_NE(o.m, nullptr);
  EXPECT_NEAR(walkedFromTop(o.m)[0], total, 1e-9);
  EXPECT_EQ(vecDistance(o.m->points[0], Point3D{0, 0, 0}), 0.0);
}

TEST(ApproachRamp, BuilderDispatchesThePlungeKinds) {
  std::vector<Point3D> pts;
  for (int i = 0; i <= 40; ++i) pts.push_back({1.0 * i, 0, 0});
  List path{makePath(pts)};
  ApproachParams a;
  a.approachLength = 3;
  a.approachIncline = 5 * kDeg;
  a.plungeHeight = 2;
  a.helixRadius = 3;
  a.stepAngle = 10 * kDeg;
  a.helixDirection = 1;
  a.approachShift = 1.5;
  const Point3D p{0, 0, 0};
  struct Case {
    int kind;
    int built;
    double shift;
  };
  for (const Case c : {Case{6, 6, 1.5}, Case{8, 8, 0.0}, Case{13, 8, 0.0}}) {
    a.approachKind = static_cast<std::int16_t>(c.kind);
    ApproachParams copy = a;
    Macro m{approachBuildMove(kMacroApproach, p, Point3D{-1, 0, 0}, &copy, 1, path.l, 0, nullptr)};
    ASSERT_NE(m.m, nullptr) << c.kind;
    EXPECT_EQ(m.m->kind, c.built);
    EXPECT_EQ(m.m->shiftFactor, c.shift) << c.kind;
    EXPECT_EQ(approachShiftDistance(), 0.0);
    EXPECT_NEAR(m.m->points[m.m->count - 1].z, 2.0, 1e-9);
  }
}

}  // namespace
