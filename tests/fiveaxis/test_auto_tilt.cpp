// Tests of the automatic tilt strategy on box scenes whose node heights the test knows in closed
// form: the grid's size and heights, the direction against a brute-force sum, a single wall, an
// open plane, two pillars that cancel, the filling of points without a direction, the C window,
// the blend from the previous run and the switches a failed smoothing must put back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "fiveaxis/angle_table.h"
#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/tilt_driver.h"
#include "framework/memory.h"
#include "freeline/fline_simple.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "model/model_fixture.h"
#include "model/point_drop.h"
#include "model/profile_drop.h"
#include "zlevel/drop_net.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kTilt = 20.0 * kDeg;

struct PathFree {
  void operator()(PathList* p) const { pathListFree(p); }
};
using PathPtr = std::unique_ptr<PathList, PathFree>;

// An axis-parallel block as twelve triangles.
void addBox(std::vector<Tri3D>& t, Point3D lo, Point3D hi) {
  const Point3D c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& q : f) {
    t.push_back(Tri3D{{c[q[0]], c[q[1]], c[q[2]]}});
    t.push_back(Tri3D{{c[q[0]], c[q[2]], c[q[3]]}});
  }
}

// A block standing on the plate: footprint and top.
struct Block {
  double x0, x1, y0, y1, top;
};

// The plate [0, 100] x [0, ysize] with its top at 0, and blocks on it. Grid nodes lie at
// multiples of the cell size from (0, 0); the blocks below keep clear of nodes by more than the
// point tool's radius, so a node's height is a block's top or 0.
struct Scene {
  double ysize = 100.0;
  std::vector<Block> blocks;

  std::vector<Tri3D> tris() const {
    std::vector<Tri3D> t;
    addBox(t, {0, 0, -1}, {100, ysize, 0});
    for (const Block& b : blocks) addBox(t, {b.x0, b.y0, 0}, {b.x1, b.y1, b.top});
    return t;
  }
  double height(double x, double y) const {
    double h = 0.0;
    for (const Block& b : blocks) {
      if (x > b.x0 - 0.2 && x < b.x1 + 0.2 && y > b.y0 - 0.2 && y < b.y1 + 0.2) h = b.top;
    }
    return h;
  }
};

// Cell size 6 with 20 cells over 100: nodes at 0, 6, ..., 96.
constexpr int kCells = 20;
constexpr double kCell = 6.0;
const Scene kWall{100.0, {{62.5, 74.5, 0.0, 100.0, 30.0}}};  // nodes x = 66, 72
// Pillars on the nodes (30, 48) and (66, 48), symmetric about x = 48.
const Scene kPillars{100.0, {{28.5, 31.5, 46.5, 49.5, 20.0}, {64.5, 67.5, 46.5, 49.5, 20.0}}};
const Scene kPlane{100.0, {}};

class AutoTilt : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    tiltAutoResetState();
    avoidAngleResetState();
    flineResetState();
    dropNetResetState();
    dropResetState();
    dropPointResetState();
    dropProfileResetState();
  }

  // The scene's model with the drop values the roughing hands over, and its grid.
  void build(const Scene& s, const CutterShape& cutter, int cells = kCells) {
    model_ = std::make_unique<qdtest::TriModel>(s.tris(), cutter);
    SurfaceModel& m = model_->m;
    m.floorZ = -100.0;
    m.ceilingZ = 1000.0;
    m.step = 1.0;
    m.tolerance = 0.005;
    m.candidateLength = 20;
    ASSERT_EQ(modelBuildIndex(&m), 1);
    ASSERT_EQ(tiltAutoHeightGrid(&m, cells), 1);
    params_.tiltAngle = kTilt;
    params_.maxTilt = 89.0 * kDeg;
    params_.tool.radius = 10.0;
  }

  // A cut run through the points at height z, parameters along its length.
  static PathList* run(const std::vector<Point2D>& pts, double z = 0.0) {
    PathList* p = pathListNew(static_cast<int>(pts.size()) + 2, 1);
    const Point3D up{0, 0, 1};
    double s = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) s += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
      pathListInsert(p, s, Point3D{pts[i].x, pts[i].y, z}, 1, &up, 0);
    }
    return p;
  }
  static std::vector<Point2D> line(Point2D a, Point2D b, int n) {
    std::vector<Point2D> v;
    for (int i = 0; i < n; ++i) {
      const double f = static_cast<double>(i) / (n - 1);
      v.push_back({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
    }
    return v;
  }
  static double tiltOf(const Point3D& a) { return std::acos(std::fmin(1.0, a.z)); }

  std::unique_ptr<qdtest::TriModel> model_;
  MachiningParams params_{};
};

const CutterShape kFlat = qdtest::makeCutter(2, 10, 0);
const CutterShape kBall = qdtest::makeCutter(1, 10, 10);

// The grid has trunc(size / c) + 1 nodes per side with c = trunc(extent / cells) + 1, and each
// node holds the scene's height there.
TEST_F(AutoTilt, GridSizeAndHeights) {
  struct Case {
    double ysize;
    int cells;
    double c;  // expected cell size
  };
  for (const Case k : {Case{100, 20, 6}, Case{100, 0, 10}, Case{37, 20, 6}, Case{37, 7, 15}}) {
    reset();
    Scene s = kWall;
    s.ysize = k.ysize;
    s.blocks[0].y1 = k.ysize;
    qdtest::MessageCapture capture;
    build(s, kFlat, k.cells);
    EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgAutoActive));
    const DropNet* g = tiltAutoGrid();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->colStep, k.c);
    EXPECT_EQ(g->rowStep, k.c);
    EXPECT_EQ(g->cols, static_cast<int>(100 / k.c) + 1) << k.cells;
    EXPECT_EQ(g->rows, static_cast<int>(k.ysize / k.c) + 1) << k.cells;
    EXPECT_EQ(tiltAutoReach(), 100.0);
    EXPECT_EQ(tiltAutoThreshold(), 0.0);
    for (int j = 0; j < g->rows; ++j) {
      for (int i = 0; i < g->cols; ++i) {
        ASSERT_EQ(g->valid[j][i], 1) << i << "," << j;
        EXPECT_NEAR(g->height[j][i], s.height(i * k.c, j * k.c), 1e-6) << i << "," << j;
      }
    }
    // Built once: a second call keeps the grid.
    EXPECT_EQ(tiltAutoHeightGrid(&model_->m, 3), 0);
    EXPECT_EQ(tiltAutoGrid(), g);
  }
}

// tiltAutoDirection equals a brute-force sum over every node of the test's own heights, for a
// flat end mill (threshold 0) and a ball (threshold 9, where the plate counts too), at points
// inside, beside and outside the grid and at several heights.
TEST_F(AutoTilt, DirectionMatchesBruteForce) {
  for (const CutterShape& cutter : {kFlat, kBall}) {
    reset();
    build(kPillars, cutter);
    const double threshold = cutter.type == 1 ? 9.0 : 0.0;
    EXPECT_EQ(tiltAutoThreshold(), threshold);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(-60.0, 160.0);
    const double zs[] = {0.0, 5.0, 15.0, 25.0};
    int found = 0;
    for (int k = 0; k < 400; ++k) {
      const Point3D p{xy(rng), xy(rng), zs[k % 4]};
      double sx = 0.0;
      double sy = 0.0;
      for (int j = 0; j <= 16; ++j) {
        for (int i = 0; i <= 16; ++i) {
          const double qx = i * kCell;
          const double qy = j * kCell;
          const double e = kPillars.height(qx, qy) - (p.z - threshold);
          const double d = std::hypot(p.x - qx, p.y - qy);
          if (e < 0.00001 || d > 100.0 || d * d < 0.00001) continue;
          sx += (p.x - qx) / d * e / (d * d);
          sy += (p.y - qy) / d * e / (d * d);
        }
      }
      Point3D dir{};
      const int rc = tiltAutoDirection(p, &dir);
      const double len = std::hypot(sx, sy);
      if (len < 0.00001) {
        EXPECT_EQ(rc, -1) << p.x << "," << p.y << "," << p.z;
        continue;
      }
      ++found;
      ASSERT_EQ(rc, 1) << p.x << "," << p.y << "," << p.z;
      EXPECT_NEAR(dir.x, sx / len, 1e-9);
      EXPECT_NEAR(dir.y, sy / len, 1e-9);
      EXPECT_EQ(dir.z, 0.0);
    }
    EXPECT_GT(found, 100);
  }
}

// A node exactly at the point does not count (no division by zero): on one pillar's node the
// other pillar alone gives the direction. Between the pillars both cancel.
TEST_F(AutoTilt, NodeAtThePointAndCancellation) {
  build(kPillars, kFlat);
  Point3D dir{};
  ASSERT_EQ(tiltAutoDirection(Point3D{30, 48, 0}, &dir), 1);
  EXPECT_EQ(dir.x, -1.0);
  EXPECT_EQ(dir.y, 0.0);
  EXPECT_EQ(tiltAutoDirection(Point3D{48, 48, 0}, &dir), -1);
  // Far outside the grid nothing is in reach.
  EXPECT_EQ(tiltAutoDirection(Point3D{400, 48, 0}, &dir), -1);
  int cols[2];
  int rows[2];
  EXPECT_EQ(tiltAutoCellRange(100, Point3D{400, 48, 0}, tiltAutoGrid(), cols, rows), -1);
  ASSERT_EQ(tiltAutoCellRange(10, Point3D{3, 95, 0}, tiltAutoGrid(), cols, rows), 1);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(cols[1], 3);
  EXPECT_EQ(rows[0], 14);
  EXPECT_EQ(rows[1], 16);  // clamped to the last row
}

// Beside a single wall every axis has the run's tilt and leans away from the wall.
TEST_F(AutoTilt, SingleWallTiltsAway) {
  build(kWall, kFlat);
  for (double x : {40.0, 55.0}) {
    PathPtr p(run(line({x, 10}, {x, 90}, 17)));
    ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
    ASSERT_EQ(p->count, 17);
    for (int i = 0; i < p->count; ++i) {
      const Point3D& a = p->axes[i];
      EXPECT_NEAR(std::hypot(a.x, a.y, a.z), 1.0, 1e-12);
      EXPECT_NEAR(tiltOf(a), kTilt, 1e-9) << i;
      EXPECT_GT(vecDot(a, Point3D{-1, 0, 0}), 0.0) << "toward the wall at " << i;
    }
  }
}

// On an open plane no node stands higher: every axis is tilted toward +X (exactly with a C window
// of 0; the smoothing may move C inside a wider window). A tilt of 0 leaves the run vertical and
// is no failure.
TEST_F(AutoTilt, OpenPlaneAndZeroTilt) {
  build(kPlane, kBall);  // the ball's threshold makes the plate count at height 0 ...
  PathPtr wide(run(line({20, 20}, {80, 60}, 9), 12.0));  // ... but not 12 above it
  ASSERT_EQ(tiltAutoStrategy(&params_, wide.get(), 0), 0);
  for (int i = 0; i < wide->count; ++i) {
    EXPECT_LE(std::fabs(std::atan2(wide->axes[i].y, wide->axes[i].x)), kTiltAutoCWindowAtLoad);
    EXPECT_NEAR(tiltOf(wide->axes[i]), kTilt, 1e-9);
  }
  tiltSetAutoCRange(0.0);
  PathPtr p(run(line({20, 20}, {80, 60}, 9), 12.0));
  ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
  for (int i = 0; i < p->count; ++i) {
    EXPECT_NEAR(p->axes[i].x, std::sin(kTilt), 1e-12) << i;
    EXPECT_NEAR(p->axes[i].y, 0.0, 1e-12) << i;
    EXPECT_NEAR(p->axes[i].z, std::cos(kTilt), 1e-12) << i;
  }
  params_.tiltAngle = 0.0;
  PathPtr q(run(line({20, 20}, {80, 60}, 9), 12.0));
  EXPECT_EQ(tiltAutoStrategy(&params_, q.get(), 0), 0);
  ASSERT_EQ(q->count, 9);
  for (int i = 0; i < q->count; ++i) EXPECT_EQ(q->axes[i].z, 1.0) << i;
}

// Between two equal pillars the directions cancel; that point is filled from its neighbours: the
// run comes along x (axes +x, away from the nearer pillar) and leaves along y (axes +y), so the
// corner point gets the half turn, 45 degrees. A C window of 1 degree keeps the smoothing close.
TEST_F(AutoTilt, CancellingPointFilledFromNeighbours) {
  build(kPillars, kFlat);
  tiltSetAutoCRange(1.0);
  PathPtr p(run({{36, 48}, {40, 48}, {44, 48}, {48, 48}, {48, 52}, {48, 56}, {48, 60}}));
  ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
  const double want[] = {0, 0, 0, 45, 90, 90, 90};
  for (int i = 0; i < 7; ++i) {
    const Point3D& a = p->axes[i];
    EXPECT_NEAR(tiltOf(a), kTilt, 1e-9) << i;
    EXPECT_NEAR(std::atan2(a.y, a.x) / kDeg, want[i], 1.0 + 1e-9) << i;
  }
}

// The filling on its own: before the first and after the last defined point their axes; in a gap
// the turn grows with path length; nothing defined gives +X.
// A gap of no length stopped the filling and left the points behind it vertical beside tilted
// ones; it now takes its first axis and the filling goes on.
TEST_F(AutoTilt, FillAxes) {
  const Point3D up{0, 0, 1};
  const Point3D ax{1, 0, 0};
  const Point3D ay{0, 1, 0};
  const Point3D mx{-1, 0, 0};
  struct Pt {
    double x;
    Point3D axis;
    int set;
  };
  // x, axis, defined
  const std::vector<Pt> pts = {{0, up, 0}, {0, ax, 1}, {0, up, 0}, {0, ay, 1},
                               {1, up, 0}, {3, up, 0}, {4, mx, 1}, {5, up, 0}};
  PathPtr p(pathListNew(10, 1));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    pathListInsert(p.get(), static_cast<double>(i), Point3D{pts[i].x, 0, 0}, 1, &pts[i].axis,
                   pts[i].set);
  }
  ASSERT_EQ(tiltAutoFillAxes(p.get(), 0, 7), 1);
  auto near = [](const Point3D& a, const Point3D& b) {
    return std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12 &&
           std::fabs(a.z - b.z) < 1e-12;
  };
  EXPECT_TRUE(near(p->axes[0], ax));  // before the first defined point
  EXPECT_TRUE(near(p->axes[2], ax));  // the zero-length gap keeps its first axis
  // From +y to -x over length 4: a quarter of it at x = 1 (22.5 degrees), three quarters at 3.
  EXPECT_TRUE(near(p->axes[4],
                   (Point3D{-std::sin(std::numbers::pi / 8), std::cos(std::numbers::pi / 8), 0})));
  EXPECT_TRUE(near(p->axes[5], (Point3D{-std::sin(3 * std::numbers::pi / 8),
                                        std::cos(3 * std::numbers::pi / 8), 0})));
  EXPECT_TRUE(near(p->axes[7], mx));  // after the last
  // Nothing defined: +X everywhere.
  for (int i = 0; i < p->count; ++i) p->axisSet[i] = 0;
  ASSERT_EQ(tiltAutoFillAxes(p.get(), 2, 5), 1);
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(near(p->axes[i], ax)) << i;
  EXPECT_EQ(tiltAutoFillAxes(p.get(), 5, 2), -1);
  EXPECT_EQ(tiltAutoFillAxes(p.get(), 0, 8), -1);
}

// The C window: every C stays within the window of its unsmoothed value (the direction away
// from the pillar, tilted). A ring round a pillar turns C through a whole turn.
TEST_F(AutoTilt, CWindowBoundsTheSmoothing) {
  build(kPillars, kFlat);
  std::vector<Point2D> ring;
  for (int k = 0; k <= 48; ++k) {
    const double a = k * 2.0 * std::numbers::pi / 48;
    ring.push_back({30 + 9 * std::cos(a), 48 + 9 * std::sin(a)});
  }
  for (double window : {30.0, 5.0, 90.0}) {
    tiltSetAutoCRange(window);
    EXPECT_NEAR(tiltAutoCRangeNeg(), window * kDeg, 1e-15);
    EXPECT_NEAR(tiltAutoCRangePos(), window * kDeg, 1e-15);
    PathPtr p(run(ring));
    std::vector<double> own;
    for (int i = 0; i < p->count; ++i) {
      Point3D d{};
      ASSERT_EQ(tiltAutoDirection(p->positions[i], &d), 1);
      own.push_back(std::atan2(d.y, d.x));
    }
    ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0) << window;
    for (int i = 0; i < p->count; ++i) {
      const double c = std::atan2(p->axes[i].y, p->axes[i].x);
      const double diff =
          std::remainder(c - own[static_cast<std::size_t>(i)], 2 * std::numbers::pi);
      EXPECT_LE(std::fabs(diff), window * kDeg + 1e-9) << window << " at " << i;
      EXPECT_NEAR(tiltOf(p->axes[i]), kTilt, 1e-9);
    }
  }
}

// A run that starts near the remembered end is blended from it: its first axis is the remembered
// one and the fit's keep-start flag is off again afterwards. A run that starts far away keeps its
// own first axis. The keep-start flag stayed on after the first blended run.
TEST_F(AutoTilt, BlendFromThePreviousRun) {
  build(kWall, kFlat);
  Point3D prev{};
  axisFromAngles(&prev, 150 * kDeg, kTilt);
  struct Case {
    double startY;  // the remembered point is (40, 0, 0)
    bool blended;
  };
  for (const Case k : {Case{5, true}, Case{30, false}, Case{9.9, true}}) {
    tiltAutoSetPrevious(Point3D{40, 0, 0}, prev, Point3D{0, 0, 0});
    PathPtr p(run(line({40, k.startY}, {40, k.startY + 80}, 17)));
    ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
    const double c0 = std::atan2(p->axes[0].y, p->axes[0].x) / kDeg;
    if (k.blended) {
      EXPECT_NEAR(c0, 150.0, 1e-9) << k.startY;
      EXPECT_NEAR(tiltOf(p->axes[0]), kTilt, 1e-9);
    } else {
      EXPECT_GT(std::fabs(c0 - 150.0), 5.0) << k.startY;
    }
    EXPECT_EQ(flineKeepStartValue(), 0) << k.startY;
    // The run's ends are remembered for the next one.
    const TiltAutoMemory m = tiltAutoMemory();
    EXPECT_EQ(m.valid, 1);
    EXPECT_EQ(m.lastPoint.y, k.startY + 80);
    EXPECT_EQ(m.lastAxis.x, p->axes[16].x);
    EXPECT_EQ(m.firstPoint.y, k.startY);
    EXPECT_NEAR(m.lastSegment, 5.0, 1e-12);
    EXPECT_NEAR(m.firstSegment, 5.0, 1e-12);
  }
  // The near distance decides: 2 leaves a start 5 away unblended.
  tiltAutoSetNearDist(2.0);
  tiltAutoSetPrevious(Point3D{40, 0, 0}, prev, Point3D{0, 0, 0});
  PathPtr p(run(line({40, 5}, {40, 85}, 17)));
  ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
  EXPECT_GT(std::fabs(std::atan2(p->axes[0].y, p->axes[0].x) / kDeg - 150.0), 5.0);
}

// A C smoothing that fails (a window wider than a turn) empties the path and returns -1; it left
// the angle check off for the process, so later probes all counted as free, and leaked the table
// (LeakSanitizer watches the sanitizer build).
TEST_F(AutoTilt, FailedSmoothingPutsTheSwitchesBack) {
  build(kWall, kFlat);
  tiltSetAutoCRange(200.0);
  tiltAutoSetPrevious(Point3D{40, 10, 0}, Point3D{0, 0, 1}, Point3D{0, 0, 0});
  PathPtr p(run(line({40, 10}, {40, 90}, 9)));
  EXPECT_EQ(tiltAutoStrategy(&params_, p.get(), 0), -1);
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(avoidAngleCheck(), 1);
  EXPECT_EQ(flineKeepStartValue(), 0);
  // The smoothing alone leaves the path as it was.
  PathPtr q(run(line({40, 10}, {40, 90}, 9)));
  for (int i = 0; i < q->count; ++i) q->axes[i] = Point3D{0.5, 0, std::sqrt(0.75)};
  EXPECT_EQ(tiltSmoothCAxis(q.get(), 0, 8, &params_, 0), -1);
  EXPECT_EQ(q->count, 9);
  EXPECT_EQ(q->axes[4].x, 0.5);
  EXPECT_EQ(avoidAngleCheck(), 1);
}

// Without a grid, model or arguments the strategy fails cleanly; lone points become gaps.
TEST_F(AutoTilt, BadInputAndLonePoints) {
  PathPtr p(run(line({40, 10}, {40, 90}, 3)));
  EXPECT_EQ(tiltAutoStrategy(&params_, p.get(), 0), -1);  // no grid
  EXPECT_EQ(tiltAutoStrategy(nullptr, p.get(), 0), -20);
  EXPECT_EQ(tiltAutoHeightGrid(nullptr, 5), -1);
  EXPECT_EQ(tiltSmoothCAxis(p.get(), 2, 1, &params_, 0), -1);
  build(kWall, kFlat);
  pathListSetClass(p.get(), 1, 2);  // two lone points around a gap
  ASSERT_EQ(tiltAutoStrategy(&params_, p.get(), 0), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pathListClass(p.get(), i), 2) << i;
    EXPECT_EQ(p->axes[i].z, 1.0) << i;
  }
}

// tiltLastCutRun against a brute-force scan of the classes.
TEST_F(AutoTilt, LastCutRun) {
  const std::vector<std::vector<int>> cases = {
      {}, {2}, {0}, {0, 0, 2}, {2, 0, 0, 10, 0, 0, 0, 2, 2}, {0, 10, 0}, {0, 0, 0}};
  for (const auto& classes : cases) {
    PathPtr p(pathListNew(12, 1));
    for (std::size_t i = 0; i < classes.size(); ++i) {
      const Point3D up{0, 0, 1};
      pathListInsert(p.get(), static_cast<double>(i), Point3D{0, 0, 0}, (classes[i] << 8) | 1, &up,
                     0);
    }
    int wantLast = -1;
    for (int i = 0; i < static_cast<int>(classes.size()); ++i) {
      if (classes[static_cast<std::size_t>(i)] != 2 && classes[static_cast<std::size_t>(i)] != 10)
        wantLast = i;
    }
    int wantFirst = wantLast;
    while (wantFirst > 0 && classes[static_cast<std::size_t>(wantFirst - 1)] != 2 &&
           classes[static_cast<std::size_t>(wantFirst - 1)] != 10) {
      --wantFirst;
    }
    int first = -1;
    int last = -1;
    const int rc = tiltLastCutRun(&first, p.get(), &last);
    EXPECT_EQ(rc, wantLast < 0 ? 0 : 1);
    if (rc == 1) {
      EXPECT_EQ(first, wantFirst);
      EXPECT_EQ(last, wantLast);
    }
  }
}

// The driver runs the automatic strategy for every mode without a handler of its own, with the
// grid built once, and hands it the end of the previous tilted run.
TEST_F(AutoTilt, DriverDispatch) {
  build(kWall, kFlat);
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  for (int mode : {0, 2, 12, 14}) {
    params_.tiltMode = static_cast<std::int16_t>(mode);
    PathPtr p(run(line({40, 10}, {40, 90}, 9)));
    EXPECT_EQ(tiltPath(&model_->m, &params_, p.get()), 1) << mode;
    for (int i = 0; i < p->count; ++i) EXPECT_NEAR(tiltOf(p->axes[i]), kTilt, 1e-9);
    EXPECT_EQ(tilt->prevValid, 1);
  }
  EXPECT_EQ(tiltAutoMemory().lastPoint.y, 90.0);
  tiltParamsFree(tilt);
  tiltDriverResetState();
}

}  // namespace
