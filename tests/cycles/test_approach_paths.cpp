// Arc-length operations on point lists and the ramps that walk a set length of the cut: the point
// at a plan length (wrapping round a closed contour) against a walk by hand, the point and axis
// along a move, the ramp over the first stretch of a run measured by walking the macro, the
// closed-contour ramp that moves the contour's start, and the z shift of a macro.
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

// The closed square of side 10 from (0, 0) counter-clockwise, at height z.
std::vector<Point3D> square(double z) {
  return {{0, 0, z}, {10, 0, z}, {10, 10, z}, {0, 10, z}, {0, 0, z}};
}

void expectNear(const Point3D& a, const Point3D& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-9) << what;
  EXPECT_NEAR(a.y, b.y, 1e-9) << what;
  EXPECT_NEAR(a.z, b.z, 1e-9) << what;
}

struct AtLengthCase {
  const char* name;
  std::vector<Point3D> pts;
  double x;
  bool fromEnd;
  int result;
  Point3D expected;
};

// The plan length counts, not the 3D one: on a rising segment the point lies where its plan
// share is; a length beyond the contour's wraps round it (x mod T).
TEST(ApproachPointAtLength, PlanLengthModuloTheContour) {
  const std::vector<Point3D> rising{{0, 0, 0}, {3, 0, 4}, {3, 3, 4}};
  const std::vector<AtLengthCase> cases = {
      {"flat square from start", square(2), 5, false, 1, {5, 0, 2}},
      {"flat square, a corner", square(2), 20, false, 1, {10, 10, 2}},
      {"flat square beyond one lap", square(2), 45, false, 1, {5, 0, 2}},
      {"flat square beyond two laps", square(2), 95, false, 1, {10, 5, 2}},
      {"flat square, negative wraps back", square(2), -5, false, 1, {0, 5, 2}},
      {"flat square from the end", square(2), 5, true, 1, {0, 5, 2}},
      {"flat square from the end beyond a lap", square(2), 53, true, 1, {3, 10, 2}},
      {"rising segment by plan share", rising, 1.5, false, 1, {1.5, 0, 2}},
      {"rising path from the end", rising, 4.5, true, 1, {1.5, 0, 2}},
      {"vertical path has no plan length", {{1, 1, 0}, {1, 1, 5}}, 1, false, 0, {9, 9, 9}},
  };
  for (const AtLengthCase& c : cases) {
    List p{makePath(c.pts)};
    Point3D out{9, 9, 9};
    const int r = c.fromEnd ? approachPointAtLengthFromEnd(c.x, &out, p.l)
                            : approachPointAtLength(c.x, &out, p.l);
    EXPECT_EQ(r, c.result) << c.name;
    expectNear(out, c.expected, c.name);
  }
  Point3D out{};
  EXPECT_EQ(approachPointAtLength(1.0, &out, nullptr), 0);
}

// The point and the axis a share of the way along a move; nothing for a move without length or a
// negative distance.
TEST(ApproachAlong, PointAndAxisByTheirShare) {
  const Point3D a{0, 0, 0}, b{0, 0, 10};
  const Point3D from{0, 0, 1}, to{1, 0, 0};
  struct Case {
    double distance;
    int result;
    Point3D point, axis;
  };
  const double h = std::sqrt(0.5);
  for (const Case c : {Case{0, 1, {0, 0, 0}, {0, 0, 1}}, Case{5, 1, {0, 0, 5}, {h, 0, h}},
                       Case{10, 1, {0, 0, 10}, {1, 0, 0}}, Case{20, 1, {0, 0, 20}, {1, 0, 0}},
                       Case{-1, 0, {7, 7, 7}, {7, 7, 7}}}) {
    const std::string name = "distance " + std::to_string(c.distance);
    Point3D p{7, 7, 7}, axis{7, 7, 7};
    EXPECT_EQ(approachPointAlong(c.distance, &p, b, a), c.result) << name;
    EXPECT_EQ(approachAxisAlong(c.distance, &axis, a, b, from, to), c.result) << name;
    expectNear(p, c.point, name);
    expectNear(axis, c.axis, name);
  }
  Point3D p{7, 7, 7};
  EXPECT_EQ(approachPointAlong(1.0, &p, a, Point3D{0, 0, 5e-6}), 0);
  EXPECT_EQ(approachAxisAlong(1.0, &p, a, Point3D{5e-6, 0, 0}, from, to), 0);
  // parallel axes stay as they are
  EXPECT_EQ(approachAxisAlong(3.0, &p, a, b, from, from), 1);
  expectNear(p, from, "parallel");
}

// Plan length walked from point 0 to each point of the macro.
std::vector<double> walkedFromStart(const MoveMacro* m) {
  std::vector<double> s(m->count, 0.0);
  for (int k = 1; k < m->count; ++k) s[k] = s[k - 1] + plan(m->points[k - 1], m->points[k]);
  return s;
}

// A straight run along x, points every 1 from 0 to 50, at z = 3.
std::vector<Point3D> straightRun() {
  std::vector<Point3D> pts;
  for (int i = 0; i <= 50; ++i) pts.push_back({static_cast<double>(i), 0, 3});
  return pts;
}

// The ramp walks just over the ramp length and goes back and forth there until the descent
// (h / tan a of plan length) is covered; each point rises by tan a times the plan length walked
// to it (measured along the macro), so the last is h above the start.
TEST(ApproachPathRamp, BackAndForthOverTheFirstStretch) {
  const double a = 5 * kDeg, h = 2.0;
  const double total = h / std::tan(a);
  struct Case {
    const char* name;
    double rampLength;
    std::vector<int> classes;
    double reach;  // furthest x the ramp goes
  };
  std::vector<int> gapAt3(51, 0);
  gapAt3[3] = 2;
  std::vector<int> skipAt1(51, 0);
  skipAt1[1] = 3;
  const std::vector<Case> cases = {
      {"stretch of 3 (walk ends at x = 4)", 3.0, {}, 4.0},
      {"stretch beyond the descent", 100.0, {}, total},
      {"a gap ends the walk", 30.0, gapAt3, 2.0},
      {"skipped points are passed over", 3.0, skipAt1, 4.0},
  };
  for (const Case& c : cases) {
    List p{makePath(straightRun(), c.classes)};
    Macro r{approachBuildPathRamp(p.l, 0, 50, a, h, c.rampLength, 0)};
    ASSERT_NE(r.m, nullptr) << c.name;
    const MoveMacro* m = r.m;
    EXPECT_EQ(m->kind, 8);
    EXPECT_EQ(m->type, kMacroApproach);
    expectNear(m->points[0], Point3D{0, 0, 3}, c.name);
    const std::vector<double> s = walkedFromStart(m);
    EXPECT_NEAR(s.back(), total, 1e-9) << c.name;
    double furthest = 0;
    for (int k = 0; k < m->count; ++k) {
      EXPECT_NEAR(m->points[k].z, 3.0 + std::tan(a) * s[k], 1e-9) << c.name << " point " << k;
      furthest = std::fmax(furthest, m->points[k].x);
    }
    EXPECT_NEAR(furthest, c.reach, 1e-9) << c.name;
    EXPECT_NEAR(m->points[m->count - 1].z, 3.0 + h, 1e-9) << c.name;
  }
}

// With axes (kind 28) each point rises along its own tool axis and keeps it as axis record.
TEST(ApproachPathRamp, AlongTheToolAxes) {
  const double a = 10 * kDeg, h = 1.0;
  List p{makePath(straightRun(), {}, 1)};
  const Point3D tilt{0, std::sqrt(0.5), std::sqrt(0.5)};
  for (int i = 0; i < p.l->count; ++i) p.l->axes[i] = tilt;
  Macro r{approachBuildPathRamp(p.l, 0, 50, a, h, 2.5, 1)};
  ASSERT_NE(r.m, nullptr);
  const MoveMacro* m = r.m;
  EXPECT_EQ(m->kind, 28);
  ASSERT_NE(m->axes, nullptr);
  expectNear(m->shiftVector, tilt, "shift vector");
  // The plan x walked (the rise is across x) gives each point's lift along the axis.
  double walked = 0;
  for (int k = 0; k < m->count; ++k) {
    if (k > 0) walked += std::fabs(m->points[k].x - m->points[k - 1].x);
    const double lift = std::tan(a) * walked;
    expectNear(m->points[k], Point3D{m->points[k].x, lift * tilt.y, 3 + lift * tilt.z},
               "point " + std::to_string(k));
    expectNear(m->axes[k], tilt, "axis");
  }
  EXPECT_NEAR(m->points[m->count - 1].z, 3 + h * tilt.z, 1e-9);
  // a path without axes gives no kind-28 ramp
  List flat{makePath(straightRun())};
  EXPECT_EQ(approachBuildPathRamp(flat.l, 0, 50, a, h, 2.5, 1), nullptr);
}

TEST(ApproachPathRamp, InputsThatGiveNone) {
  std::vector<int> runEnd(51, 0);
  runEnd[5] = 10;
  List p{makePath(straightRun(), runEnd)};
  List still{makePath({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}})};
  struct Case {
    const char* name;
    const PathList* path;
    int index, last;
    double a, h, length;
  };
  for (const Case c :
       {Case{"no angle", p.l, 0, 50, 0, 2, 3}, Case{"no height, no length", p.l, 0, 50, 0.1, 0, 0},
        Case{"index is the last", p.l, 7, 7, 0.1, 2, 3},
        Case{"index ends a run", p.l, 5, 50, 0.1, 2, 3},
        Case{"index outside", p.l, 60, 50, 0.1, 2, 3}, Case{"no path", nullptr, 0, 1, 0.1, 2, 3},
        Case{"a run without length", still.l, 0, 2, 0.1, 2, 3}}) {
    EXPECT_EQ(approachBuildPathRamp(c.path, c.index, c.last, c.a, c.h, c.length, 0), nullptr)
        << c.name;
  }
}

// A set ramp length makes the dispatcher's kind-8 approach the ramp over the first stretch; the
// run-start reset clears it.
TEST(ApproachPathRamp, RampLengthSelectsIt) {
  approachResetState();
  List p{makePath(straightRun())};
  ApproachParams params{};
  params.approachKind = 8;
  params.approachIncline = 5 * kDeg;
  params.plungeHeight = 2.0;
  params.approachLength = 3.0;
  const Point3D p0{0, 0, 3}, d{1, 0, 3};
  approachSetRampLength(3.0);
  Macro stretch{approachBuildMove(kMacroApproach, p0, d, &params, 1, p.l, 0, nullptr)};
  ASSERT_NE(stretch.m, nullptr);
  double furthest = 0;
  for (int k = 0; k < stretch.m->count; ++k) furthest = std::fmax(furthest, stretch.m->points[k].x);
  EXPECT_NEAR(furthest, 4.0, 1e-9);
  approachResetState();
  EXPECT_EQ(approachRampLength(), 0.0);
  Macro half{approachBuildMove(kMacroApproach, p0, d, &params, 1, p.l, 0, nullptr)};
  ASSERT_NE(half.m, nullptr);
  furthest = 0;
  for (int k = 0; k < half.m->count; ++k) furthest = std::fmax(furthest, half.m->points[k].x);
  EXPECT_NEAR(furthest, 2.0 / std::tan(5 * kDeg) / 2.0, 1e-9);
}

// The closed-contour ramp descends from the contour's first point over as many laps as it needs
// and the contour then starts where the descent ends, keeping its shape and length.
TEST(ApproachRampShifted, ContourStartsWhereTheDescentEnds) {
  struct Case {
    const char* name;
    double total;  // h / tan a
    Point3D end;
    int count;  // points of the contour afterwards
  };
  const double h = 1.0;
  for (const Case c : {Case{"mid side of the first lap", 25.0, {5, 10, 2}, 6},
                       Case{"two laps and a half side", 95.0, {10, 5, 2}, 6},
                       Case{"on a corner", 20.0, {10, 10, 2}, 5}}) {
    List p{makePath(square(2))};
    const double lengthBefore = approachPathLength(p.l);
    const double a = std::atan(h / c.total);
    Macro r{approachBuildRampShifted(p.l, a, h)};
    ASSERT_NE(r.m, nullptr) << c.name;
    const MoveMacro* m = r.m;
    EXPECT_EQ(m->kind, 8);
    expectNear(m->points[0], c.end, c.name);
    expectNear(m->points[m->count - 1], Point3D{0, 0, 2 + h}, c.name);
    // the descent: plan length walked from the top, z falling by tan a per unit
    double walked = 0;
    for (int k = m->count - 2; k >= 0; --k) {
      walked += plan(m->points[k], m->points[k + 1]);
      EXPECT_NEAR(m->points[k].z, std::fmax(2 + h - walked * h / c.total, 2.0), 1e-9) << c.name;
    }
    EXPECT_NEAR(walked, c.total, 1e-9) << c.name;
    // the contour: starts and ends at the descent's end, same length, same square
    ASSERT_EQ(p.l->count, c.count) << c.name;
    expectNear(p.l->positions[0], c.end, c.name);
    expectNear(p.l->positions[p.l->count - 1], c.end, c.name);
    EXPECT_NEAR(approachPathLength(p.l), lengthBefore, 1e-9) << c.name;
    for (int k = 0; k < p.l->count; ++k) {
      const Point3D& q = p.l->positions[k];
      const bool onSquare = q.x == 0 || q.x == 10 || q.y == 0 || q.y == 10;
      EXPECT_TRUE(onSquare) << c.name << " point " << k;
    }
  }
}

TEST(ApproachRampShifted, OpenPathsAndInputsThatGiveNone) {
  const double a = 5 * kDeg, h = 1.0;
  // an open path: the kind-8 ramp from its first point, the path unchanged
  List open{makePath(straightRun())};
  Macro shifted{approachBuildRampShifted(open.l, a, h)};
  Macro plain{approachBuildContourRamp(open.l, 0, a, h)};
  ASSERT_NE(shifted.m, nullptr);
  ASSERT_NE(plain.m, nullptr);
  ASSERT_EQ(shifted.m->count, plain.m->count);
  for (int k = 0; k < plain.m->count; ++k) {
    expectNear(shifted.m->points[k], plain.m->points[k], "open " + std::to_string(k));
  }
  EXPECT_EQ(open.l->count, 51);
  // none, with the contour left as it was
  List sq{makePath(square(0))};
  List point{makePath({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}})};
  List one{makePath({{1, 1, 0}})};
  struct Case {
    const char* name;
    PathList* path;
    double a, h;
  };
  for (const Case c :
       {Case{"no angle", sq.l, 0, 1}, Case{"no height", sq.l, a, 0}, Case{"no path", nullptr, a, 1},
        Case{"one point", one.l, a, 1}, Case{"a contour without length", point.l, a, 1}}) {
    const int before = c.path != nullptr ? c.path->count : 0;
    EXPECT_EQ(approachBuildRampShifted(c.path, c.a, c.h), nullptr) << c.name;
    if (c.path != nullptr) {
      EXPECT_EQ(c.path->count, before) << c.name;
    }
  }
  expectNear(sq.l->positions[0], Point3D{0, 0, 0}, "square untouched");
}

// The z shift appends point 0 moved sideways by the remembered side vector and then along the
// shift vector as far as the last point lies along it.
TEST(ApproachShiftMacroZ, SideThenAlongTheShiftVector) {
  struct Case {
    const char* name;
    Point3D shiftVector;
    Point3D expected;
  };
  for (const Case c : {Case{"vertical shift vector", {0, 0, 1}, {0, 2, 5}},
                       Case{"no shift vector", {0, 0, 0}, {0, 2, 0}},
                       Case{"shift vector along x", {2, 0, 0}, {3, 2, 0}}}) {
    Macro r{approachNewMacro(kMacroApproach, 0, 3, Point3D{0, 0, 0}, Point3D{-1, 0, 0})};
    ASSERT_NE(r.m, nullptr);
    r.m->points[r.m->count++] = Point3D{3, 0, 5};
    r.m->shiftVector = c.shiftVector;
    approachSetSideVector(Point3D{0, 1, 0});
    EXPECT_EQ(approachShiftMacroZ(2.0, r.m), 1) << c.name;
    ASSERT_EQ(r.m->count, 3);
    expectNear(r.m->points[2], c.expected, c.name);
    EXPECT_EQ(approachShiftMacroZ(2.0, r.m), 0) << "full";
    EXPECT_EQ(r.m->count, 3);
  }
  EXPECT_EQ(approachShiftMacroZ(1.0, nullptr), 0);
  // the side step remembers its side: left of the way back for side 1
  approachResetState();
  ApproachParams params{};
  params.retractKind = 5;
  params.retractLength = 3.0;
  params.stepAngle = 10 * kDeg;
  Macro side{approachBuildMove(kMacroRetract, Point3D{0, 0, 0}, Point3D{-1, 0, 0}, &params, 1,
                               nullptr, 0, nullptr)};
  ASSERT_NE(side.m, nullptr);
  expectNear(approachSideVector(), Point3D{0, 1, 0}, "side vector");
  expectNear(side.m->points[1], Point3D{0, 3, 0}, "side step");
  // an arc remembers none: the next build clears it
  params.retractKind = 1;
  Macro arc{approachBuildMove(kMacroRetract, Point3D{0, 0, 0}, Point3D{-1, 0, 0}, &params, 1,
                              nullptr, 0, nullptr)};
  expectNear(approachSideVector(), Point3D{0, 0, 0}, "cleared by the next build");
}

}  // namespace
