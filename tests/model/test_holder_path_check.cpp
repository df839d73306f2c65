// Tests of the holder checks of whole paths and of the point-grid check: the band test against
// the test's own dense sampling of the column below a grid point, the tilt the grid check finds,
// the cut and the marks of the path checks, the trim worked out by hand, and the drop test
// against a wall whose distance decides the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fiveaxis/axis_path_length.h"
#include "fiveaxis/fiveaxis_hooks.h"
#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/height_grid.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/axis_contact.h"
#include "model/fixed_axis_tilt.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model_fixture.h"
#include "path_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::TriModel;

class HolderPathCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderPathCheckResetState();
    holderAvoidResetState();
    holderResetState();
    holderQueryResetState();
    contactResetState();
    fiveaxisInstallHooks();
  }
};

// R 5, neck 12 at 20 widening to 16 at 30, shank band 16 up to 50, holder 30 at 50 widening to 40
// at 60, up to 100.
ToolAssembly testTool() {
  ToolAssembly t{};
  t.type = 1;
  t.radius = 5;
  t.freeLength = 20;
  t.shankDiameter = 10;
  t.coneTop = 30;
  t.neckDiameter = 12;
  t.shankBandDiameter = 16;
  t.holderStart = 50;
  t.holderDiameter1 = 30;
  t.holderConeTop = 60;
  t.holderDiameter2 = 40;
  t.holderTop = 100;
  t.clearanceAngle = 0.05;
  return t;
}

// ---- the test's own bands ----------------------------------------------------------------------

// The radius of the assembly at height h above the tip (0: nothing there), scaled by f.
double oracleRadius(const ToolAssembly& t, double h, double top, double f) {
  double r = 0;
  if (h > 0.02) r = t.radius;
  if (h > t.freeLength && h <= t.coneTop)
    r = std::max(r, t.neckDiameter / 2 + (t.shankBandDiameter - t.neckDiameter) / 2 *
                                             (h - t.freeLength) / (t.coneTop - t.freeLength));
  if (h > t.coneTop && h <= t.holderStart) r = std::max(r, t.shankBandDiameter / 2);
  if (h > t.holderStart && h <= t.holderConeTop)
    r = std::max(r, t.holderDiameter1 / 2 + (t.holderDiameter2 - t.holderDiameter1) / 2 *
                                                (h - t.holderStart) /
                                                (t.holderConeTop - t.holderStart));
  if (h > t.holderConeTop && h <= top) r = std::max(r, t.holderDiameter2 / 2);
  return r * f;
}

// Dense sampling of the column below q: 1 when a sample lies inside the assembly.
int oracleColumn(const ToolAssembly& t, const Point3D& tip, const Point3D& a, const Point3D& q,
                 double f) {
  const double depth = q.z - tip.z + t.holderTop + 50;
  for (double s = 0; s <= depth; s += 0.002) {
    const Point3D x{q.x, q.y, q.z - s};
    const Point3D v = vecSub(x, tip);
    const double h = vecDot(v, a);
    const double o = vecDot(v, v) - h * h;
    const double r = oracleRadius(t, h, t.holderTop, f);
    if (r > 0 && o < r * r) return 1;
  }
  return 0;
}

TEST_F(HolderPathCheckTest, ColumnTestAgreesWithDenseSampling) {
  const ToolAssembly t = testTool();
  std::mt19937_64 rng(62);
  std::uniform_real_distribution<double> u(-1, 1);
  const Point3D tip{0, 0, 0};
  int compared = 0;
  int hits = 0;
  for (int k = 0; k < 300; ++k) {
    const double tilt = 0.05 + 0.6 * (u(rng) + 1) / 2;
    const double az = std::numbers::pi * u(rng);
    const Point3D a = holderAxisFromTilt({std::cos(az), std::sin(az), 0}, tilt);
    const Point3D q{25 * u(rng), 25 * u(rng), 0.01 + 60 * (u(rng) + 1) / 2};
    const int wide = oracleColumn(t, tip, a, q, 1.002);
    const int narrow = oracleColumn(t, tip, a, q, 0.998);
    if (wide != narrow) continue;  // too close to a band's surface to tell by sampling
    ++compared;
    hits += wide;
    EXPECT_EQ(holderPointHitsBands(tip, a, &t, q), wide)
        << "q " << q.x << " " << q.y << " " << q.z << " tilt " << tilt << " az " << az;
  }
  EXPECT_GT(compared, 250);
  EXPECT_GT(hits, 20);
  EXPECT_LT(hits, compared - 20);
}

// The point test: a vertical axis, and a height level with the tip, are tested where they are.
TEST_F(HolderPathCheckTest, PointTestCases) {
  const ToolAssembly t = testTool();
  struct Case {
    const char* name;
    Point3D a, q;
    int inside;
  };
  const Point3D up{0, 0, 1};
  const Case cases[] = {
      {"cutter body above its height", up, {4.9, 0, 1}, 1},
      {"cutter body below its height", up, {4.9, 0, 0.01}, 0},
      {"beside the cutter", up, {5.5, 0, 10}, 0},
      {"neck cone halfway", up, {6.9, 0, 25}, 1},
      {"outside the neck cone", up, {7.1, 0, 25}, 0},
      {"holder cone", up, {17.4, 0, 55}, 1},
      {"top cylinder far above the holder top on a vertical axis", up, {19.9, 0, 500}, 1},
      {"outside every band", up, {20.1, 0, 80}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(holderPointHitsBands({0, 0, 0}, c.a, &t, c.q), c.inside) << c.name;
}

TEST_F(HolderPathCheckTest, QuadIntervals) {
  double iv[4];
  ASSERT_EQ(holderQuadIntervals(1, 0, -4, iv), 1);  // t^2 <= 4
  EXPECT_DOUBLE_EQ(iv[0], -2);
  EXPECT_DOUBLE_EQ(iv[1], 2);
  ASSERT_EQ(holderQuadIntervals(-1, 0, 4, iv), 2);  // -t^2 + 4 <= 0
  EXPECT_DOUBLE_EQ(iv[0], -kHolderOpenEnd);
  EXPECT_DOUBLE_EQ(iv[1], -2);
  EXPECT_DOUBLE_EQ(iv[2], 2);
  EXPECT_DOUBLE_EQ(iv[3], kHolderOpenEnd);
  EXPECT_EQ(holderQuadIntervals(1, 0, 1, iv), 0);
  ASSERT_EQ(holderQuadIntervals(0, 2, -4, iv), 1);  // 2t - 4 <= 0
  EXPECT_DOUBLE_EQ(iv[0], -kHolderOpenEnd);
  EXPECT_DOUBLE_EQ(iv[1], 2);
  double lo = -5, hi = 5;
  EXPECT_EQ(holderClipInterval(&lo, &hi, 0, 3), 1);
  EXPECT_DOUBLE_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(hi, 3);
  EXPECT_EQ(holderClipInterval(&lo, &hi, 4, 6), 0);
}

// ---- the grid check
// ------------------------------------------------------------------------------

struct GridScene {
  HeightGrid* grid;
  GridScene() : grid(heightGridNew(1.0, {-40, -40, 0}, {40, 40, 0})) {}
  ~GridScene() { heightGridFree(grid); }
  GridScene(const GridScene&) = delete;
  GridScene& operator=(const GridScene&) = delete;
  // Raises the cells with x0 <= x <= x1 and y0 <= y <= y1 to height h.
  void column(double x0, double x1, double y0, double y1, double h) {
    for (int r = 0; r < grid->rows; ++r)
      for (int c = 0; c < grid->cols; ++c) {
        const double x = grid->x0 + c * grid->cell;
        const double y = grid->y0 + r * grid->cell;
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) grid->heights[r][c] = h;
      }
  }
  // The test's own verdict: does any raised grid point's column meet the assembly?
  int collides(const ToolAssembly& t, const Point3D& tip, const Point3D& a) const {
    for (int r = 0; r < grid->rows; ++r)
      for (int c = 0; c < grid->cols; ++c) {
        const double h = grid->heights[r][c];
        if (h <= kHeightGridFloor) continue;
        const Point3D q{grid->x0 + c * grid->cell, grid->y0 + r * grid->cell, h};
        if (oracleColumn(t, tip, a, q, 1.0) != 0) return 1;
      }
    return 0;
  }
};

TEST_F(HolderPathCheckTest, TallColumnBesideTheTipCollidesAtVertical) {
  const ToolAssembly t = testTool();
  GridScene s;
  s.column(10, 12, -2, 2, 45);  // beyond the shank band (radius 8), below the holder: free
  s.column(6, 7, -1, 1, 40);    // 6..7 from the axis, up to 40: inside the shank band
  Point3D a{0, 0, 1};
  EXPECT_EQ(s.collides(t, {0, 0, 0}, a), 1);
  EXPECT_EQ(holderCheckPointGrid({0, 0, 0}, s.grid, &t, &a, 0, 0), kHolderPathCollision);
  Point3D hit{};
  EXPECT_EQ(holderGetCollisionPoint(&hit), 1);
  EXPECT_GE(hit.x, 6);
  EXPECT_LE(hit.x, 7);
}

// A column in front of a tilted tool: less tilt clears it (first pass); a column behind it: only
// more tilt does (second pass). The axis found is free by the test's own sampling, and 0.001
// further back toward the starting tilt it collides again.
TEST_F(HolderPathCheckTest, GridCheckFindsTheTiltNearestTheStart) {
  struct Case {
    const char* name;
    double x0, x1, height, start;
    bool less;
  };
  const Case cases[] = {
      {"column in front: less tilt", 14, 16, 40, 0.3, true},
      {"column behind: more tilt", -9, -8, 58, 0.1, false},
  };
  const ToolAssembly t = testTool();
  const Point3D d{1, 0, 0};
  for (const Case& c : cases) {
    const double start = c.start;
    reset();
    GridScene s;
    s.column(c.x0, c.x1, -2, 2, c.height);
    ASSERT_EQ(s.collides(t, {0, 0, 0}, holderAxisFromTilt(d, start)), 1) << c.name;
    MachiningParams params{};
    params.tool = t;
    params.maxTilt = 0.6;
    params.holderGrid = s.grid;
    PathGuard path{pathWithAxes({{0, 0, 0}}, holderAxisFromTilt(d, start))};
    qdtest::MessageCapture capture;
    EXPECT_EQ(holderCheckPath(&params, path.p, 1), kHolderPathFree) << c.name;
    ASSERT_EQ(path.p->count, 1);
    const Point3D a = path.p->axes[0];
    const double found = std::acos(a.z);
    EXPECT_EQ(found < start, c.less) << c.name;
    EXPECT_NEAR(a.y, 0, 1e-9) << c.name;  // the azimuth is kept
    EXPECT_EQ(s.collides(t, {0, 0, 0}, a), 0) << c.name;
    const double back = c.less ? found + 0.0011 : found - 0.0011;
    EXPECT_EQ(s.collides(t, {0, 0, 0}, holderAxisFromTilt(d, back)), 1) << c.name;
    ASSERT_EQ(qdtest::capturedMessages().size(), 1u) << c.name;
    EXPECT_EQ(qdtest::capturedMessages()[0].rfind("6011", 0), 0u) << c.name;
  }
}

// ---- path checks
// ---------------------------------------------------------------------------------

TEST_F(HolderPathCheckTest, WithoutGridThePathPassesUntested) {
  MachiningParams params{};
  params.tool = testTool();
  PathGuard path{pathWithAxes({{0, 0, 0}, {1, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPath(&params, path.p, 1), kHolderPathFree);
  EXPECT_EQ(path.p->count, 2);
}

// Five-axis use (fixed-vertical flag clear) cuts before the first colliding point even after a
// three-axis check left mark mode set; a single point left is emptied.
TEST_F(HolderPathCheckTest, FiveAxisUseCutsEvenInMarkMode) {
  const ToolAssembly t = testTool();
  GridScene s;
  s.column(6, 7, -1, 1, 40);
  MachiningParams params{};
  params.tool = t;
  params.holderGrid = s.grid;
  TriModel wall({}, makeCutter(1, 5, 5));
  PathGuard warm{pathWithAxes({{-30, -30, 0}}, {0, 0, 1})};
  holderCheckPath3Axis(&wall.m, &params, warm.p, kHolderModeMark, 0);
  holderSetFixedAxis(0);
  PathGuard path{pathWithAxes({{-20, 0, 0}, {-10, 0, 0}, {0, 0, 0}, {10, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPath(&params, path.p, 0), kHolderPathCollision);
  EXPECT_EQ(path.p->count, 2);  // cut before (0, 0, 0), whose shank meets the column
  PathGuard two{pathWithAxes({{-20, 0, 0}, {0, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPath(&params, two.p, 0), kHolderPathCollision);
  EXPECT_EQ(two.p->count, 0);
}

// A path as a string of classes: '.' kept, 'R' removed by the holder check, 'B' break; points one
// unit apart along x.
PathList* classPath(const std::string& s) {
  PathList* p = pathListNew(static_cast<int>(s.size()) + 1, 0);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int cls = s[i] == 'R' ? kPathClassHolder : s[i] == 'B' ? kPathClassGap : 0;
    const int k = pathListInsert(p, static_cast<double>(i), {static_cast<double>(i), 0, 0},
                                 kPathKindMade, nullptr, 0);
    pathListSetClass(p, k, cls);
  }
  return p;
}

std::string classString(const PathList* p) {
  std::string s;
  for (int i = 0; i < p->count; ++i) {
    const int c = pathListClass(p, i);
    s += c == kPathClassHolder ? 'R' : c == kPathClassGap ? 'B' : '.';
  }
  return s;
}

TEST_F(HolderPathCheckTest, PathLengthOfAStretch) {
  PathGuard p{pathWithAxes({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {3, 4, 13}}, {0, 0, 1})};
  struct Case {
    int last, first;
    double length;
  };
  const Case cases[] = {{3, 0, 18}, {2, 1, 12}, {1, 1, 0}, {0, 2, 0}, {99, 2, 1}, {1, -5, 5}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(axisPathLength(c.last, c.first, p.p), c.length) << c.last << " " << c.first;
  EXPECT_DOUBLE_EQ(axisPathLength(3, 0, nullptr), 0);
}

TEST_F(HolderPathCheckTest, TrimAndShortRunsByHand) {
  struct Case {
    const char* in;
    double trim, minRun;
    const char* out;
  };
  const Case cases[] = {
      // a kept point between removed ones goes
      {"..R.R..", 0, 0, "..RRR.."},
      // widened by 2 units each way; the run after it (1 unit) is shorter than the trim
      {"....R....", 1.5, 0, "..RRRRRRR"},
      // widening stops at the break; the break then stands alone and goes
      {".....B.R...", 100, 0, ".....RRRRRR"},
      // nothing removed: the last point is, and the widening trims the end (the point that
      // makes the added length exceed the trim goes too)
      {".......", 2.5, 0, "...RRRR"},
      // kept runs shorter than the cutter radius go, longer ones stay
      {"...R.R.....", 0, 1.5, "...RRR....."},
      {"..R......", 0, 3, "RRR......"},
  };
  for (const Case& c : cases) {
    PathGuard p{classPath(c.in)};
    holderTrimRemoved(p.p, c.trim);
    if (c.minRun > 0) holderDropShortRuns(p.p, c.minRun);
    EXPECT_EQ(classString(p.p), c.out) << c.in << " trim " << c.trim << " run " << c.minRun;
  }
}

// ---- three-axis checks ------------------------------------------------------------------------

// A wall from x = 14 up to z = 30; the band of the holder drop reaches radius 8, so a point
// collides when it stands closer than 8 to the wall: x > 6.
struct WallScene {
  TriModel model;
  MachiningParams params{};
  WallScene() : model(wallTris(), cutter()) {
    params.tool = machiningToolAtLoad();
    params.tool.radius = 5;
    params.tool.shankDiameter = 16;
    params.maxStep = 10;
    params.minStep = 0.005;
  }
  static CutterShape cutter() {
    CutterShape c = makeCutter(1, 5, 5);
    c.taperLength = 2;
    c.bandLength = 3;
    c.shankDiameter = 16;
    return c;
  }
  static std::vector<Tri3D> wallTris() {
    std::vector<Tri3D> t;
    const Point3D a{14, -50, 0}, b{14, 50, 0}, c{14, 50, 30}, d{14, -50, 30};
    const Point3D e{30, -50, 30}, f{30, 50, 30};
    t.push_back(Tri3D{{a, b, c}});
    t.push_back(Tri3D{{a, c, d}});
    t.push_back(Tri3D{{d, c, f}});
    t.push_back(Tri3D{{d, f, e}});
    return t;
  }
};

PathList* lineAlongX(double x0, int n) {
  PathList* p = pathListNew(n + 1, 0);
  for (int i = 0; i < n; ++i) pathListInsert(p, i, {x0 + i, 0, 0}, kPathKindMade, nullptr, 0);
  return p;
}

TEST_F(HolderPathCheckTest, DropCheckMarksExactlyThePointsNearTheWall) {
  WallScene s;
  PathGuard path{lineAlongX(0.5, 11)};  // 0.5 .. 10.5
  qdtest::MessageCapture capture;
  EXPECT_EQ(holderCheckPathByDrop(&s.model.m, &s.params, path.p, kHolderModeMark, 0),
            kHolderPathMarked);
  for (int i = 0; i < path.p->count; ++i) {
    const bool near = path.p->positions[i].x > 6;
    EXPECT_EQ(pathListClass(path.p, i) == kPathClassHolder, near) << "x " << path.p->positions[i].x;
  }
  ASSERT_EQ(qdtest::capturedMessages().size(), 1u);
  EXPECT_EQ(qdtest::capturedMessages()[0].rfind("6007", 0), 0u);
  // The flag is shared and lasts the run: a second marked path says nothing.
  PathGuard again{lineAlongX(0.5, 11)};
  holderCheckPathByDrop(&s.model.m, &s.params, again.p, kHolderModeMark, 0);
  EXPECT_EQ(qdtest::capturedMessages().size(), 1u);
}

TEST_F(HolderPathCheckTest, DropCheckCutsInCutMode) {
  WallScene s;
  PathGuard path{lineAlongX(0.5, 11)};
  EXPECT_EQ(holderCheckPathByDrop(&s.model.m, &s.params, path.p, 1, 0), kHolderPathCollision);
  EXPECT_EQ(path.p->count, 6);  // 0.5 .. 5.5 stay
  Point3D hit{};
  EXPECT_EQ(holderGetCollisionPoint(&hit), 1);
}

TEST_F(HolderPathCheckTest, ShankNoWiderThanTheCutterPassesUntested) {
  WallScene s;
  s.params.tool.shankDiameter = 10;
  PathGuard path{lineAlongX(0.5, 11)};
  EXPECT_EQ(holderCheckPathByDrop(&s.model.m, &s.params, path.p, kHolderModeMark, 0),
            kHolderPathFree);
  for (int i = 0; i < path.p->count; ++i) EXPECT_EQ(pathListClass(path.p, i), 0);
}

// 6011 of the grid check and 6007 of the three-axis checks share one once-per-run flag.
TEST_F(HolderPathCheckTest, TiltMessageSilencesTheCollisionMessage) {
  const ToolAssembly t = testTool();
  GridScene g;
  g.column(14, 16, -2, 2, 40);
  MachiningParams params{};
  params.tool = t;
  params.maxTilt = 0.6;
  params.holderGrid = g.grid;
  PathGuard tilted{pathWithAxes({{0, 0, 0}}, holderAxisFromTilt({1, 0, 0}, 0.3))};
  qdtest::MessageCapture capture;
  EXPECT_EQ(holderCheckPath(&params, tilted.p, 1), kHolderPathFree);
  WallScene s;
  PathGuard path{lineAlongX(0.5, 11)};
  EXPECT_EQ(holderCheckPathByDrop(&s.model.m, &s.params, path.p, kHolderModeMark, 0),
            kHolderPathMarked);
  ASSERT_EQ(qdtest::capturedMessages().size(), 1u);
  EXPECT_EQ(qdtest::capturedMessages()[0].rfind("6011", 0), 0u);
}

// ---- the query-based check ----------------------------------------------------------------------

int wallAtFive(const Point3D& p, const Point3D&, Point3D* contact) {
  if (p.x < 5) return kHolderFree;
  *contact = p;
  return kHolderPartHit;
}

TEST_F(HolderPathCheckTest, ByModelCutsBeforeTheFirstCollidingPoint) {
  holderQuerySetTestFn(wallAtFive);
  const ToolAssembly t = testTool();
  PathGuard path{pathWithAxes({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}}, {0, 0, 1})};
  pathListSetClass(path.p, 0, kPathClassGap);
  EXPECT_EQ(holderCheckPathByModel(path.p, &t), kHolderPartHit);
  EXPECT_EQ(path.p->count, 3);
  PathGuard free{pathWithAxes({{0, 0, 0}, {2, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPathByModel(free.p, &t), kHolderPathFree);
  EXPECT_EQ(free.p->count, 2);
}

// The head avoidance never reports a colliding path of vertical axes (nothing to turn) as free.
TEST_F(HolderPathCheckTest, HeadAvoidanceCutsACollidingVerticalPath) {
  holderQuerySetTestFn(wallAtFive);
  MachiningParams params{};
  params.tool = testTool();
  params.avoidStrategy = 1;
  PathGuard path{pathWithAxes({{0, 0, 0}, {2, 0, 0}, {6, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPath(&params, path.p, 1), kHolderPathCollision);
  EXPECT_EQ(path.p->count, 2);
  PathGuard free{pathWithAxes({{0, 0, 0}, {2, 0, 0}}, {0, 0, 1})};
  EXPECT_EQ(holderCheckPath(&params, free.p, 1), kHolderPathFree);
}

// Memory that runs out inside a path check (a search's lists, a query's scratch, grown through
// std) left the model by exception into the five-axis and roughing code, which read result codes.
// The checks now answer -1 at their face, or, where a query ran out, take the point as not free;
// either way the run fails as a whole, so that no path goes out as checked that was not.
// An operator new that found no memory: counted as a run's guard counts it, then thrown.
int noMemoryAnswer(const Point3D&, const Point3D&, Point3D*) {
  memNoteFailure();
  throw std::bad_alloc();
}
int noMemoryAvoidance(PathList*, MachiningParams*) {
  memNoteFailure();
  throw std::bad_alloc();
}

// A message capture whose run starts unfailed and is left so (the failure mark is kept by the
// record's address, which the next capture may share).
struct FreshRun {
  qdtest::MessageCapture capture;
  FreshRun() { cycRunFailClear(out3dCycle()); }
  ~FreshRun() { cycRunFailClear(out3dCycle()); }
  static bool failed() { return cycRunFailed(out3dCycle()) == 1; }
};

TEST_F(HolderPathCheckTest, NoMemoryInACheckFailsTheRunAndPassesNothingAsChecked) {
  MachiningParams params{};
  params.tool = testTool();
  params.avoidStrategy = 1;
  {
    FreshRun run;
    holderSetAvoidHeadFn(noMemoryAvoidance);
    PathGuard path{pathWithAxes({{0, 0, 0}, {2, 0, 0}}, {0, 0, 1})};
    EXPECT_EQ(holderCheckPath(&params, path.p, 1), -1);
    EXPECT_TRUE(FreshRun::failed());
    EXPECT_TRUE(qdtest::MessageCapture::sent(kHolderMsgNoMemory));
  }
  fiveaxisInstallHooks();
  holderQuerySetTestFn(noMemoryAnswer);
  {
    FreshRun run;
    const ToolAssembly t = testTool();
    PathGuard path{pathWithAxes({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {0, 0, 1})};
    EXPECT_EQ(holderCheckPathByModel(path.p, &t), kGeoFailed);
    EXPECT_EQ(path.p->count, 0);  // cut before its first point: nothing of it checked
    EXPECT_TRUE(FreshRun::failed());
  }
  {
    FreshRun run;
    PathGuard path{pathWithAxes({{0, 0, 0}, {2, 0, 0}, {6, 0, 0}}, {0, 0, 1})};
    EXPECT_LT(holderCheckPath(&params, path.p, 1), 0);  // the head avoidance's queries ran out
    EXPECT_TRUE(FreshRun::failed());
  }
}

TEST_F(HolderPathCheckTest, ExtraLiftIsStoredAndTheRunResetClearsSettings) {
  holderSetExtraLift(2.5);
  EXPECT_DOUBLE_EQ(holderGetExtraLift(), 2.5);
  holderSetFixedAxis(1);
  holderPathCheckResetState();
  EXPECT_DOUBLE_EQ(holderGetExtraLift(), 0);
  EXPECT_EQ(holderFixedAxis(), 0);
}

// ---- the fixed-axis tilt mode ------------------------------------------------------------------

TEST_F(HolderPathCheckTest, FixedAxisGivesEveryPointOneAxis) {
  struct Case {
    double azimuth, tilt;
    Point3D axis;
  };
  const Case cases[] = {
      {0, 90, {1, 0, 0}},
      {37, 0, {0, 0, 1}},
      {90, 30, {0, 0.5, std::sqrt(3.0) / 2}},
  };
  MachiningParams params{};
  for (const Case& c : cases) {
    PathGuard path{pathWithAxes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 1})};
    EXPECT_EQ(tiltModeFixedAxis(&params, path.p, c.azimuth, c.tilt), 0);
    for (int i = 0; i < path.p->count; ++i) {
      EXPECT_NEAR(path.p->axes[i].x, c.axis.x, 1e-12) << c.azimuth << " " << c.tilt;
      EXPECT_NEAR(path.p->axes[i].y, c.axis.y, 1e-12) << c.azimuth << " " << c.tilt;
      EXPECT_NEAR(path.p->axes[i].z, c.axis.z, 1e-12) << c.azimuth << " " << c.tilt;
    }
  }
  PathGuard bare{lineAlongX(0, 2)};
  EXPECT_EQ(tiltModeFixedAxis(&params, bare.p, 0, 10), -1);  // no axes to set
}

TEST_F(HolderPathCheckTest, FixedAxisIntoAColumnStopsWithItsMessages) {
  GridScene s;
  s.column(6, 7, -1, 1, 40);
  MachiningParams params{};
  params.tool = testTool();
  params.holderGrid = s.grid;
  PathGuard path{pathWithAxes({{-30, 0, 0}, {-20, 0, 0}, {0, 0, 0}, {10, 0, 0}}, {0, 0, 1})};
  qdtest::MessageCapture capture;
  EXPECT_EQ(tiltModeFixedAxis(&params, path.p, 0, 0), 0);  // the check is off
  EXPECT_EQ(path.p->count, 4);
  params.holderCheck5x = 1;
  EXPECT_EQ(tiltModeFixedAxis(&params, path.p, 0, 0), -2);
  EXPECT_EQ(path.p->count, 2);
  std::vector<std::string> codes;
  for (const std::string& m : qdtest::capturedMessages()) codes.push_back(m.substr(0, 4));
  EXPECT_EQ(codes, (std::vector<std::string>{"6007", "6012"}));
}

}  // namespace
