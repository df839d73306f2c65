// Tests of tilt mode 4: the lean toward the offset contour on a straight run, the zero distance,
// the box-centre fallback, the interpolated targets of a short run and of a corner, the remembered
// target where samples share a plan position or the sampling stops on the contour, the file read
// back with the exchange reader, and the inner-offset and contour-list rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/run_reset.h"
#include "fiveaxis/tilt_contour.h"
#include "fiveaxis/tilt_contour_rules.h"
#include "geometry/cont_file.h"
#include "geometry/geo_error.h"
#include "geometry/guide_curve.h"
#include "geometry/kont2d.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

PathPtr pathThrough(const std::vector<Point3D>& pts) {
  PathPtr p(pathListNew(static_cast<int>(pts.size()) + 1, 1));
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p.get(), static_cast<double>(i), pts[i], 1, &up, 0);
  return p;
}

std::vector<Point3D> lineX(double x0, double x1, int n, double y = 0, double z = 0) {
  std::vector<Point3D> pts;
  for (int i = 0; i < n; ++i) pts.push_back({x0 + (x1 - x0) * i / (n - 1), y, z});
  return pts;
}

// The closed counter-clockwise square [x0, x0 + a]^2 with points every step.
std::vector<Point3D> square(double x0, double a, double step) {
  const Point3D c[] = {{x0, x0, 0}, {x0 + a, x0, 0}, {x0 + a, x0 + a, 0}, {x0, x0 + a, 0}};
  std::vector<Point3D> pts;
  const int n = static_cast<int>(std::lround(a / step));
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < n; ++k) {
      const double f = static_cast<double>(k) / n;
      const Point3D& s = c[e];
      const Point3D& t = c[(e + 1) % 4];
      pts.push_back({s.x + f * (t.x - s.x), s.y + f * (t.y - s.y), 0});
    }
  }
  pts.push_back(c[0]);
  return pts;
}

void expectPlanDir(const Point3D& axis, double dx, double dy, double tol, int i) {
  const double len = std::hypot(dx, dy);
  const double plan = std::hypot(axis.x, axis.y);
  ASSERT_GT(plan, 1e-9) << i;
  EXPECT_NEAR(axis.x / plan, dx / len, tol) << i;
  EXPECT_NEAR(axis.y / plan, dy / len, tol) << i;
}

// The offset contour as the exchange reader gives it back from the run's folder.
std::vector<Point2D> readOffsetFile(const std::string& dir) {
  std::vector<Point2D> pts;
  GuideCurve* curves = contFileRead((dir + "/" + kTiltOffsetFile).c_str(), 0.001);
  if (curves == nullptr) return pts;
  pts.assign(curves->points, curves->points + curves->count);
  EXPECT_EQ(curves->next, nullptr) << "one contour";
  guideFree(curves);
  return pts;
}

class TiltContour : public ::testing::Test {
 protected:
  void SetUp() override {
    tiltContourResetState();
    tiltContourRulesResetState();
    ASSERT_EQ(::mkdir("work", 0755), 0);
    geoSetWorkDir("work/");
    run_ = std::make_unique<qdtest::RunFolder>();
    params_.tiltAngle = 25 * kDeg;
    params_.maxTilt = 60 * kDeg;
  }
  void TearDown() override {
    run_.reset();
    geoSetWorkDir("./");
    tiltContourResetState();
    tiltContourRulesResetState();
  }
  qdtest::ScopedTempDir dir_;
  std::unique_ptr<qdtest::RunFolder> run_;  // where the offset contour's file goes
  MachiningParams params_;
};

// A straight run leans by the tilt angle to the side of the offset: left of its direction for
// side 1, right for -1; the file in the run's folder holds the offset line, none lands in the
// current directory or the work directory.
TEST_F(TiltContour, StraightRunLeansToTheSide) {
  for (int side : {1, -1}) {
    SCOPED_TRACE(side);
    PathPtr run = pathThrough(lineX(0, 50, 51));
    ASSERT_EQ(tiltModeOffsetContour(nullptr, run.get(), &params_, nullptr, side, 20.0), 1);
    ASSERT_EQ(run->count, 51);
    for (int i = 0; i < run->count; ++i) {
      EXPECT_NEAR(run->axes[i].x, 0.0, 1e-12) << i;
      EXPECT_NEAR(run->axes[i].y, side * std::sin(25 * kDeg), 1e-12) << i;
      EXPECT_NEAR(run->axes[i].z, std::cos(25 * kDeg), 1e-12) << i;
      EXPECT_EQ(pathListClass(run.get(), i), 0) << "no thinning mark left";
    }
    const std::vector<Point2D> file = readOffsetFile(run_->path());
    ASSERT_GE(file.size(), 2u);
    for (const Point2D& p : file) EXPECT_NEAR(p.y, 20.0 * side, 1e-4);
    EXPECT_NEAR(file.front().x, 0.0, 1e-4);
    EXPECT_NEAR(file.back().x, 50.0, 1e-4);
    struct stat st {};
    EXPECT_NE(::stat(kTiltOffsetFile, &st), 0) << "nothing in the current directory";
    EXPECT_TRUE(qdtest::folderNames("work").empty()) << "nothing in the work directory";
  }
}

// A distance of 0 offsets by 0.1; one the closed square cannot take aims at its box centre
// (result 2), or, with the fallback off, fails the run with 6014.
TEST_F(TiltContour, ZeroDistanceAndImpossibleOffset) {
  PathPtr run = pathThrough(lineX(0, 50, 51));
  ASSERT_EQ(tiltModeOffsetContour(nullptr, run.get(), &params_, nullptr, 1, 0.0), 1);
  for (const Point2D& p : readOffsetFile(run_->path())) EXPECT_NEAR(p.y, 0.1, 1e-4);

  const std::vector<Point3D> sq = square(0, 10, 1);
  PathPtr box = pathThrough(sq);
  ASSERT_EQ(tiltModeOffsetContour(nullptr, box.get(), &params_, nullptr, 1, 20.0), 2);
  for (int i = 0; i < box->count; ++i) {
    EXPECT_NEAR(std::acos(box->axes[i].z), 25 * kDeg, 1e-9) << i;
    expectPlanDir(box->axes[i], 5 - sq[i].x, 5 - sq[i].y, 1e-9, i);
  }
  tiltSetOffsetFallback(0);
  qdtest::MessageCapture capture;
  PathPtr again = pathThrough(sq);
  EXPECT_EQ(tiltModeOffsetContour(nullptr, again.get(), &params_, nullptr, 1, 20.0), -2);
  EXPECT_EQ(again->count, 0);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgOffsetProblem));
}

// A run of 2.5 or less samples only its ends: near the inner corner of an L the middle point aims
// at the midpoint of the end targets, on neither leg.
TEST_F(TiltContour, ShortRunInterpolatesItsEndTargets) {
  PathPtr contour = pathThrough({{-50, 0, 0}, {0, 0, 0}, {0, 50, 0}});
  PathPtr run = pathThrough({{-12, 11, 0}, {-11.5, 11.5, 0}, {-11, 12, 0}});
  ASSERT_EQ(tiltTowardOffsetContour(run.get(), 0, 2, 1, 10.0, contour.get()), 1);
  expectPlanDir(run->axes[0], 0, -1, 1e-9, 0);      // to (-12, 10)
  expectPlanDir(run->axes[1], 0.5, -0.5, 1e-9, 1);  // to (-11, 11)
  expectPlanDir(run->axes[2], 1, 0, 1e-9, 2);       // to (-10, 12)
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run->axisSet[i], 1);
}

// Samples at one plan position give no length to interpolate over: the remembered target, never
// a NaN. A sample on the contour stops the sampling: the points after it take its target, and the
// point itself, without a direction, keeps the one before it.
TEST_F(TiltContour, RememberedTargets) {
  PathPtr contour = pathThrough({{-20, -10, 0}, {5, -10, 0}, {30, -10, 0}});  // offset left: y = 0
  PathPtr column = pathThrough({{4, -3, 0}, {4, -3, 1}, {4, -3, 2}});
  ASSERT_EQ(tiltTowardOffsetContour(column.get(), 0, 2, 1, 10.0, contour.get()), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(column->axes[i].x) && std::isfinite(column->axes[i].y)) << i;
    expectPlanDir(column->axes[i], 0, 1, 1e-12, i);
  }
  PathPtr cross = pathThrough({{0, -2, 0}, {2.5, -1, 0}, {5, 0, 0}, {7.5, 1, 0}, {10, 2, 0}});
  ASSERT_EQ(tiltTowardOffsetContour(cross.get(), 0, 4, 1, 10.0, contour.get()), 1);
  expectPlanDir(cross->axes[0], 0, 1, 1e-12, 0);
  expectPlanDir(cross->axes[1], 0, 1, 1e-12, 1);
  expectPlanDir(cross->axes[2], 0, 1, 1e-12, 2);
  expectPlanDir(cross->axes[3], -2.5, -1, 1e-12, 3);
  expectPlanDir(cross->axes[4], -5, -2, 1e-12, 4);
  // A first point on the contour has no axis before it: vertical; the rest aim back at it.
  PathPtr onLine = pathThrough(lineX(0, 10, 5));
  ASSERT_EQ(tiltTowardOffsetContour(onLine.get(), 0, 4, 1, 10.0, contour.get()), 1);
  EXPECT_EQ(onLine->axes[0].z, 1.0);
  for (int i = 1; i < onLine->count; ++i) expectPlanDir(onLine->axes[i], -1, 0, 1e-12, i);
}

// The region path's contour wins over the run's own, and keeps the classes it came with.
TEST_F(TiltContour, RegionPathContour) {
  PathPtr region = pathThrough(lineX(-50, 100, 151, -30));
  pathListSetClass(region.get(), 7, 3);
  std::vector<std::uint16_t> before(region->codes, region->codes + region->count);
  PathPtr run = pathThrough(lineX(0, 20, 21, 5));
  ASSERT_EQ(tiltModeOffsetContour(nullptr, run.get(), &params_, region.get(), -1, 10.0), 1);
  for (int i = 0; i < run->count; ++i) {
    EXPECT_NEAR(run->axes[i].y, -std::sin(25 * kDeg), 1e-12) << "toward y = -40";
  }
  EXPECT_EQ(std::vector<std::uint16_t>(region->codes, region->codes + region->count), before);
}

// Loop splitting: an hourglass offset toward its inside falls apart into one loop per lobe. With
// the switch on both loops are targets, so the edges of either lobe aim straight across at its own
// lobe's loop (between samples whose targets lie on that edge of the loop); without it the
// offset fails and the points aim at the box centre.
TEST_F(TiltContour, LoopSplittingAimsEachLobeAtItsOwnLoop) {
  const Point3D corners[] = {{-30, -10, 0}, {0, -3, 0}, {30, -10, 0},
                             {30, 10, 0},   {0, 3, 0},  {-30, 10, 0}};
  std::vector<Point3D> pts;
  for (int e = 0; e < 6; ++e) {
    const Point3D& a = corners[e];
    const Point3D& b = corners[(e + 1) % 6];
    const int n = static_cast<int>(std::lround(std::hypot(b.x - a.x, b.y - a.y)));
    for (int k = 0; k < n; ++k)
      pts.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n, 0});
  }
  pts.push_back(corners[0]);
  PathPtr plain = pathThrough(pts);
  EXPECT_EQ(tiltTowardOffsetContour(plain.get(), 0, plain->count - 1, 1, 5.0, nullptr), 2);
  tiltSetOffsetLoopSplit(1);
  PathPtr run = pathThrough(pts);
  ASSERT_EQ(tiltTowardOffsetContour(run.get(), 0, run->count - 1, 1, 5.0, nullptr), 1);
  int checked = 0;
  for (int i = 0; i < run->count; ++i) {
    EXPECT_TRUE(std::isfinite(run->axes[i].x) && std::isfinite(run->axes[i].y)) << i;
    const double x = pts[i].x, y = pts[i].y;
    if (std::fabs(y) <= 1 && std::fabs(std::fabs(x) - 30) < 1e-9) {
      expectPlanDir(run->axes[i], x > 0 ? -1 : 1, 0, 1e-9, i);  // far edges: straight inward
      ++checked;
    } else if (y < 0 && std::fabs(x) >= 12 && std::fabs(x) <= 20) {
      expectPlanDir(run->axes[i], x > 0 ? 7 : -7, 30, 1e-9, i);  // lower slants: across them
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6 + 2 * 8);
}

// Rule 1 leans toward the run's own inner offset; once an offset has failed every later run of
// the run stands vertical (6013 once) until the run-start reset.
TEST_F(TiltContour, InnerOffsetAndTheVerticalFlag) {
  const std::vector<Point3D> big = square(0, 40, 1);
  PathPtr run = pathThrough(big);
  ASSERT_EQ(tiltModeInnerOffset(run.get(), &params_, 5.0), 1);
  for (int i = 0; i < run->count; ++i) {
    EXPECT_NEAR(std::acos(run->axes[i].z), 25 * kDeg, 1e-9) << i;
    EXPECT_GT(run->axes[i].x * (20 - big[i].x) + run->axes[i].y * (20 - big[i].y), 0.0) << i;
  }
  tiltSetOffsetFallback(0);
  qdtest::MessageCapture capture;
  PathPtr small = pathThrough(square(0, 4, 1));
  EXPECT_EQ(tiltModeInnerOffset(small.get(), &params_, 5.0), 2);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgInnerVertical));
  tiltSetOffsetFallback(1);
  qdtest::capturedMessages().clear();
  PathPtr later = pathThrough(big);
  EXPECT_EQ(tiltModeInnerOffset(later.get(), &params_, 5.0), 2);
  for (int i = 0; i < later->count; ++i) EXPECT_EQ(later->axes[i].z, 1.0) << i;
  EXPECT_FALSE(qdtest::MessageCapture::sent(kTiltMsgInnerVertical)) << "said once";
  cyc3dResetRunState(nullptr);
  PathPtr next = pathThrough(big);
  EXPECT_EQ(tiltModeInnerOffset(next.get(), &params_, 5.0), 1) << "a new run leans again";
}

// Rule 2 with the vertical flag set gives every point the fixed inner axis: the vertical turned by
// the angle toward the centre of the region path's box, from the run's first point, made once in
// the run and kept for every later run.
TEST_F(TiltContour, InnerOffsetPathFixedAxis) {
  tiltSetOffsetFallback(0);
  const double rdiag = std::sqrt(0.5);
  PathPtr tiny = pathThrough(square(0, 4, 1));  // its own contour: centre (2, 2) seen from (0, 0)
  PathPtr region = pathThrough(square(-40, 40, 2));
  PathPtr run = pathThrough(lineX(0, 10, 11, 0));
  for (PathList* p : {tiny.get(), run.get()}) {
    EXPECT_EQ(tiltModeInnerOffsetPath(p, &params_, p == run.get() ? region.get() : nullptr,
                                      p == run.get() ? 30.0 : 8.0, 5.0),
              2);
    for (int i = 0; i < p->count; ++i) {
      EXPECT_NEAR(p->axes[i].x, std::sin(8 * kDeg) * rdiag, 1e-12) << i;
      EXPECT_NEAR(p->axes[i].y, std::sin(8 * kDeg) * rdiag, 1e-12) << i;
      EXPECT_NEAR(p->axes[i].z, std::cos(8 * kDeg), 1e-12) << i;
    }
  }
}

// Rule 3: the axis x value picks the contour of the list; the axis leans toward its nearest point
// at its height by at most the tilt angle; beyond the reach a point stays vertical.
TEST_F(TiltContour, ContourList) {
  Seg2D first[] = {{0, 20, 100, 20}};
  Seg2D second[] = {{30, -100, 30, 100}};
  Kont2D b{};
  b.count = 1;
  b.segments = second;
  b.z = 0;
  Kont2D a{};
  a.count = 1;
  a.segments = first;
  a.z = 20;
  a.next = &b;
  PathPtr run = pathThrough({{10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}});
  for (int i = 0; i < 2; ++i) run->axes[i] = {1, 0, 0};  // the second contour
  ASSERT_EQ(tiltModeOffsetList(run.get(), &a, &params_, 0.0, 0.0), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(run->axes[i].x, std::sin(25 * kDeg), 1e-12) << i;  // flat toward x = 30
    EXPECT_NEAR(run->axes[i].z, std::cos(25 * kDeg), 1e-12) << i;
  }
  for (int i = 2; i < 4; ++i) {
    EXPECT_NEAR(run->axes[i].y, std::sin(25 * kDeg), 1e-12) << i;  // 45 degrees up toward y = 20
    EXPECT_NEAR(run->axes[i].z, std::cos(25 * kDeg), 1e-12) << i;
  }
  PathPtr far = pathThrough({{10, 0, 0}, {11, 0, 0}});
  ASSERT_EQ(tiltModeOffsetList(far.get(), &a, &params_, 0.0, 5.0), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(far->axes[i].z, 1.0) << i;
}

}  // namespace
