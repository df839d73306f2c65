// Tests of the sideways tilt along a path: straight paths against the closed-form axis, a circle
// whose axes must lean toward its centre, the window at the ends of an open path, and failures
// that leave every axis as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fiveaxis/tilt_sideways.h"
#include "geometry/path_list.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

// A path through the points with vertical axes and parameters 10 x the index (not the length).
PathPtr pathThrough(const std::vector<Point3D>& pts) {
  PathPtr p(pathListNew(static_cast<int>(pts.size()) + 1, 1));
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p.get(), 10.0 * static_cast<double>(i), pts[i], 1, &up, 1);
  return p;
}

std::vector<Point3D> line(int n, double step) {
  std::vector<Point3D> pts;
  for (int i = 0; i < n; ++i) pts.push_back({step * i, 0, 0});
  return pts;
}

// On a straight path every axis leans by the angle straight to the chosen side, and the
// parameters become the 3D length.
TEST(TiltSideways, StraightPathGetsEqualAxesTowardTheSide) {
  for (double angle : {10.0, 30.0, 90.0}) {
    for (int side : {1, -1}) {
      SCOPED_TRACE(testing::Message() << angle << " deg, side " << side);
      PathPtr p = pathThrough(line(41, 0.5));
      ASSERT_EQ(tiltSidewaysAlongPath(p.get(), 10.0, side, angle * kDeg), 1);
      for (int i = 0; i < p->count; ++i) {
        EXPECT_NEAR(p->axes[i].x, 0.0, 1e-9);
        EXPECT_NEAR(p->axes[i].y, side * std::sin(angle * kDeg), 1e-9);
        EXPECT_NEAR(p->axes[i].z, std::cos(angle * kDeg), 1e-9);
        EXPECT_NEAR(p->params[i], 0.5 * i, 1e-12);
      }
    }
  }
}

// A closed counter-clockwise circle: the left side is its inside, so every axis leans toward
// the centre, by the angle.
TEST(TiltSideways, CircleLeansTowardItsCentre) {
  std::vector<Point3D> pts;
  const int n = 180;
  for (int i = 0; i <= n; ++i) {
    const double t = 2 * std::numbers::pi * (i % n) / n;
    pts.push_back({30 * std::cos(t), 30 * std::sin(t), 5});
  }
  PathPtr p = pathThrough(pts);
  ASSERT_EQ(tiltSidewaysAlongPath(p.get(), 10.0, 1, 20 * kDeg), 1);
  for (int i = 0; i < p->count; ++i) {
    const Point3D& a = p->axes[i];
    const double plan = std::hypot(a.x, a.y);
    const double towardCentre = -(a.x * pts[i].x + a.y * pts[i].y) / (plan * 30);
    EXPECT_GT(towardCentre, std::cos(0.5 * kDeg)) << i;
    EXPECT_NEAR(std::acos(a.z), 20 * kDeg, 0.5 * kDeg) << i;
  }
}

// The window holds the samples on both sides of a point inside the path, only those inside it at
// the ends of an open path, and wraps round on a closed one.
TEST(TiltSideways, WindowAtTheEnds) {
  PathPtr open = pathThrough(line(41, 0.5));
  pathListParamByLength(open.get());
  std::vector<double> normals(2 * 64);
  const double window = 4.0, step = 1.0;  // 5 samples each way, the point itself in both
  EXPECT_EQ(tiltSampleNormals(normals.data(), window, step, 1, 64, 20, open.get()), 10);
  EXPECT_EQ(tiltSampleNormals(normals.data(), window, step, 1, 64, 0, open.get()), 6);
  EXPECT_EQ(tiltSampleNormals(normals.data(), window, step, 1, 64, 40, open.get()), 6);
  EXPECT_EQ(tiltSampleNormals(normals.data(), window, step, 1, 4, 20, open.get()), 4) << "room";
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(normals[2 * i], 0.0, 1e-12);
    EXPECT_NEAR(normals[2 * i + 1], 1.0, 1e-12);
  }
  std::vector<Point3D> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  PathPtr closed = pathThrough(square);
  pathListParamByLength(closed.get());
  EXPECT_EQ(tiltSampleNormals(normals.data(), window, step, 1, 64, 0, closed.get()), 10);
}

// A tilt of 0 fails, and so does a path that runs straight down for longer than the window (no
// plan normal there): no axis is touched, not even those of the points that got one before.
TEST(TiltSideways, FailureLeavesEveryAxis) {
  std::vector<Point3D> down = line(21, 0.5);
  for (int i = 1; i <= 20; ++i) down.push_back({10, 0, -0.5 * i});
  struct Case {
    const char* name;
    std::vector<Point3D> pts;
    double angle;
    double radius;
  };
  const Case cases[] = {{"tilt 0", line(21, 0.5), 0.0, 10.0},
                        {"running down", down, 20 * kDeg, 2.0},
                        {"radius 0", line(21, 0.5), 20 * kDeg, 0.0}};
  for (const Case& c : cases) {
    PathPtr p = pathThrough(c.pts);
    p->axes[3] = {0.6, 0, 0.8};
    EXPECT_EQ(tiltSidewaysAlongPath(p.get(), c.radius, 1, c.angle), -1) << c.name;
    for (int i = 0; i < p->count; ++i) {
      const Point3D want = i == 3 ? Point3D{0.6, 0, 0.8} : Point3D{0, 0, 1};
      EXPECT_EQ(p->axes[i].x, want.x) << c.name << " " << i;
      EXPECT_EQ(p->axes[i].z, want.z) << c.name << " " << i;
      EXPECT_EQ(p->params[i], 10.0 * i) << c.name;
    }
  }
  PathPtr noAxes(pathListNew(4, 0));
  EXPECT_EQ(tiltSidewaysAlongPath(noAxes.get(), 10, 1, 0.3), -1);
  EXPECT_EQ(tiltSidewaysAlongPath(nullptr, 10, 1, 0.3), -1);
}

}  // namespace
