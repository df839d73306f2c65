// The holder grid of the region emitter: built once by the first region with the five-axis holder
// check, empty when that call built the holder collision model, filled so that no part between
// its points goes unseen, kept for the later regions and freed at the run start; and a holder
// check that cannot be made, or an emission that ends in a collision, stops the region with the
// collision mark. The emission's checks read it: guide paths, fixed-axis points and connect macros
// (along their moves, not only at their points).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "box_part.h"
#include "cycles/emit_macro_drop.h"
#include "cycles/emit_point.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/run_reset.h"
#include "fiveaxis/connect_macro.h"
#include "fiveaxis/connect_segments.h"
#include "fiveaxis/fiveaxis_hooks.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "geometry/guide_curve.h"
#include "geometry/height_grid.h"
#include "model/height_raster.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/tool_assembly.h"
#include "output/out3d_state.h"

namespace {

std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
// The tool-collision messages (6007) among the messages sent, whatever they name.
long cancels() {
  return std::count_if(messages().begin(), messages().end(),
                       [](const std::string& m) { return m.rfind("6007,", 0) == 0; });
}
int marks = 0;
int keepMessage(CycleRecord*, OutputRecord* r) {
  messages().push_back(r->text.text);
  return 1;
}
int keepMark(CycleRecord*, OutputRecord*) {
  ++marks;
  return 1;
}
int emitAnswer = 1;
const Point3D kUpright{0, 0, 1};
// The emission of a run: a collision (-4) stores its point as the link moves do.
int answerRun(PathList*, const MachiningParams*, const SurfaceModel*) {
  if (emitAnswer == -4) holderSetCollisionPoint({12, 10, 5});
  return emitAnswer;
}

// A flat end mill of radius 5 standing 15 out of a holder of diameter 24 that is 60 long.
ToolAssembly holderTool() {
  const CutterShape c = qdtest::makeCutter(2, 5, 0);
  ToolAssembly t{};
  toolAssemblyInit(&t, &c, 0, 0, 0, 15, 10, 10);
  toolAssemblySetHolder(&t, 0, 24, 0, 24, 60);
  return t;
}

class RoughHolderGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    cyc3dResetRunState(nullptr);
    messages().clear();
    marks = 0;
    emitAnswer = 1;
    roughSetRunEmitFn(answerRun);
    out3dSetMsgLevel("", 9);
    cycle_.firstOutputPending = 0;
    ASSERT_EQ(cycRegisterLayer(&cycle_, 0, keepMessage, keepMessage, 1), 1);
    ASSERT_EQ(cycRegisterLayer(&cycle_, 42, keepMark, keepMark, 1), 1);
    out3dSetCycle(&cycle_);
    GlobalParams& g = *parGlobalBlock();
    g.xcollCheck = 0;
    g.zustellOk = 0;
    g.skipSmallPockets = 0;
    g.wcoll = 0;
    g.oberfl = 5;  // the stock's top at the box's: the upright holder stands clear of it
    params_.maxStep = 1000;
    params_.tool = holderTool();
    params_.holderCheck5x = 1;
    part_ = qdtest::boxPart(0, 0, 40, 20, 5);
    // One run of three points on the box.
    apt_ = pathListNew(4, 1);
    const Point3D pts[] = {{10, 10, 5}, {20, 10, 5}, {20, 15, 5}};
    for (int i = 0; i < 3; ++i) {
      apt_->positions[i] = pts[i];
      apt_->params[i] = i;
      apt_->codes[i] = static_cast<std::uint16_t>(103 << 8 | 1);
      apt_->axes[i] = Point3D{0, 0, 1};
      apt_->axisSet[i] = 0;
    }
    apt_->count = 3;
    apt_->sense = 1;
  }
  void TearDown() override {
    roughSetRunEmitFn(nullptr);
    out3dSetCycle(nullptr);
    cycFreeLayers(&cycle_);
    pathListFree(apt_);
    cyc3dResetRunState(nullptr);  // frees the grid the emitter built
  }
  int emit() { return roughEmitRegion(apt_, &params_, &part_->m); }
  const HeightGrid* grid() const { return static_cast<const HeightGrid*>(params_.holderGrid); }

  CycleRecord cycle_{};
  PathList* apt_ = nullptr;
  MachiningParams params_;
  std::unique_ptr<qdtest::TriModel> part_;
};

}  // namespace

// Without a collision model the grid covers the part's plan box at the cell of a tenth of the tool
// radius and holds the part's top; the next region reads the same grid.
TEST_F(RoughHolderGrid, FilledGridBuiltOnceAndKept) {
  ASSERT_EQ(emit(), 0);
  ASSERT_NE(grid(), nullptr);
  EXPECT_DOUBLE_EQ(grid()->cell, kHolderGridCell);
  EXPECT_EQ(grid()->rows, 21);
  EXPECT_EQ(grid()->cols, 41);
  EXPECT_NEAR(grid()->heights[10][20], 5.0, 1e-9);
  const void* first = params_.holderGrid;
  ASSERT_EQ(emit(), 0);
  EXPECT_EQ(params_.holderGrid, first);
}

// A region that builds the holder collision model gets an empty grid: the checks ask the model.
TEST_F(RoughHolderGrid, EmptyGridBesideTheCollisionModel) {
  parGlobalBlock()->wcoll = 1;
  ASSERT_EQ(emit(), 0);
  ASSERT_NE(grid(), nullptr);
  EXPECT_EQ(grid()->rows, 0);
  EXPECT_EQ(grid()->cols, 0);
  EXPECT_EQ(grid()->heights, nullptr);
  EXPECT_EQ(holderUseCollisionModel(), 1);
}

// No five-axis holder check, no grid; a grid the caller gave is kept as it is.
TEST_F(RoughHolderGrid, NoGridWithoutTheCheckAndCallersGridKept) {
  params_.holderCheck5x = 0;
  ASSERT_EQ(emit(), 0);
  EXPECT_EQ(params_.holderGrid, nullptr);
  HeightGrid* own = heightGridNew(0, {0, 0, 0}, {1, 1, 0});
  params_.holderCheck5x = 1;
  params_.holderGrid = own;
  ASSERT_EQ(emit(), 0);
  EXPECT_EQ(params_.holderGrid, own);
  heightGridFree(own);
}

// A part far larger than the tool gets a coarser cell, not a grid beyond the budget; a part of a
// few units keeps the cell.
TEST(HolderGridCell, CoarserOnlyBeyondTheBudget) {
  struct Case {
    double x, y;
  };
  for (const Case c : {Case{3, 2}, Case{40, 20}, Case{1999, 1999}, Case{4000, 3000}, Case{1e5, 10},
                       Case{1e6, 1e6}}) {
    auto part = qdtest::boxPart(0, 0, c.x, c.y, 5);
    const double cell = roughHolderGridCell(&part->m);
    const double points = (std::floor(c.x / cell) + 1) * (std::floor(c.y / cell) + 1);
    EXPECT_LE(points, kHolderGridMaxCells) << c.x << " x " << c.y;
    const double finer = cell / 1.25;
    if (cell > kHolderGridCell) {
      EXPECT_GT((std::floor(c.x / finer) + 1) * (std::floor(c.y / finer) + 1), kHolderGridMaxCells)
          << c.x << " x " << c.y;
    } else {
      EXPECT_DOUBLE_EQ(cell, kHolderGridCell) << c.x << " x " << c.y;
    }
  }
}

// A holder check that cannot be made (avoidance asked, no avoidance installed) does not clear the
// run: the region stops as at a collision, with message 6007.
TEST_F(RoughHolderGrid, HolderCheckThatCannotBeMadeStopsTheRegion) {
  GlobalParams& g = *parGlobalBlock();
  g.force5x = 1;
  params_.avoidStrategy = 1;
  params_.avoidCollisions = 1;
  holderSetAvoidHeadFn(nullptr);
  EXPECT_EQ(emit(), kRoughStopCollision);
  EXPECT_EQ(cancels(), 1);
  fiveaxisInstallHooks();  // the library's own head avoidance again for the tests after this one
}

// An emission that ends in a collision (-4) marks the stored collision point and stops the region.
TEST_F(RoughHolderGrid, EmissionCollisionMarksThePoint) {
  params_.holderCheck5x = 0;
  emitAnswer = -4;
  EXPECT_EQ(emit(), kRoughStopCollision);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(cancels(), 1);
}

// A rib 0.3 wide standing between two grid columns: the point probe's grid misses it and so the
// holder standing over it passes; the covering fill holds its top at the neighbouring points and
// the holder check finds the collision.
TEST(HolderGridFill, CoveringFillSeesARibBetweenTheGridPoints) {
  std::vector<Tri3D> tris = qdtest::boxMesh(0, 0, 40, 20, 2);
  for (const Tri3D& t : qdtest::boxMesh(20.35, 0, 20.65, 20, 30)) tris.push_back(t);
  qdtest::TriModel part(tris, qdtest::makeCutter(2, 5, 0));
  part.m.step = 0.5;
  part.m.tolerance = 0.01;
  part.m.floorZ = -100;
  part.m.ceilingZ = 100;
  modelBuildIndex(&part.m);
  HeightGrid* point = heightGridNew(1.0, part.m.boxMin, part.m.boxMax);
  HeightGrid* cover = heightGridNew(1.0, part.m.boxMin, part.m.boxMax);
  ASSERT_EQ(modelFillHeightGrid(point, &part.m), 1);
  ASSERT_EQ(modelFillHeightGridCovering(cover, &part.m), 1);
  double pointTop = -1e9, coverTop = -1e9;
  for (int r = 0; r < point->rows; ++r) {
    for (int c = 0; c < point->cols; ++c) {
      pointTop = std::max(pointTop, point->heights[r][c]);
      coverTop = std::max(coverTop, cover->heights[r][c]);
    }
  }
  EXPECT_NEAR(pointTop, 2.0, 1e-9);
  EXPECT_NEAR(coverTop, 30.0, 1e-9);
  EXPECT_NEAR(cover->heights[10][20], 30.0, 1e-9);
  EXPECT_NEAR(cover->heights[10][21], 30.0, 1e-9);
  EXPECT_NEAR(cover->heights[10][19], 2.0, 1e-9);

  // The tip on the floor 8 beside the rib, upright: the holder (radius 12, from 15 up) reaches
  // over the rib's top.
  const ToolAssembly tool = holderTool();
  holderPathCheckResetState();
  Point3D a{0, 0, 1};
  EXPECT_EQ(holderCheckPointGrid({12.5, 10, 2}, point, &tool, &a, 0, 0), 0);
  a = {0, 0, 1};
  EXPECT_EQ(holderCheckPointGrid({12.5, 10, 2}, cover, &tool, &a, 0, 0), kHolderPathCollision);
  heightGridFree(point);
  heightGridFree(cover);
}

namespace {

// What the checks of the emission answer for a run beside a block that stands 28 above the floor:
// a guide path on the floor ending 7 from the block, and two positions with a slight tilt toward
// the block, one beside it and one far from it.
struct ChecksSeen {
  int guide = 99;
  int connectNear = 99;
  int connectFar = 99;
};
ChecksSeen seen;
int askChecks(PathList*, const MachiningParams* params, const SurfaceModel* model) {
  const Point3D a{10, 10, 2}, b{18, 10, 2};
  GuideCurve* guide = guideFromTwoPoints(a, b);
  PathList* path = pathListNew(10, 1);
  for (int i = 0; i <= 8; ++i) {
    const Point3D p{10.0 + i, 10, 2};
    pathListInsert(path, i, p, 1, &kUpright, 0);
  }
  seen.guide = emitCheckGuidePath(path, guide, params, model);
  pathListFree(path);
  guideFree(guide);
  const double t = 10.0 * std::numbers::pi / 180.0;
  const Point3D lean{std::sin(t), 0, std::cos(t)};
  seen.connectNear = connectPointFree(params, {18, 10, 2}, lean);
  seen.connectFar = connectPointFree(params, {2, 10, 2}, lean);
  return 1;
}

}  // namespace

// The emission's guide-path and fixed-axis checks read the holder grid the emitter built: with
// "*COLL_CHECK_5AX" they find the holder in the block, through the filled grid and through the
// collision model's queries alike; without it every position passes.
TEST_F(RoughHolderGrid, EmissionChecksFindTheHolderInThePart) {
  std::vector<Tri3D> tris = qdtest::boxMesh(0, 0, 40, 20, 2);
  for (const Tri3D& t : qdtest::boxMesh(25, 0, 40, 20, 30)) tris.push_back(t);
  part_ = std::make_unique<qdtest::TriModel>(tris, qdtest::makeCutter(2, 5, 0));
  part_->m.step = 0.5;
  part_->m.tolerance = 0.01;
  part_->m.floorZ = -100;
  part_->m.ceilingZ = 100;
  modelBuildIndex(&part_->m);
  roughSetRunEmitFn(askChecks);
  // The run itself stays clear of the block.
  apt_->positions[0] = {2, 5, 2};
  apt_->positions[1] = {8, 5, 2};
  apt_->positions[2] = {8, 12, 2};
  struct Case {
    const char* name;
    int check, wcoll;
    int guide, near;
  };
  for (const Case c :
       {Case{"grid", 1, 0, kHolderPathCollision, 0},
        Case{"collision model", 1, 1, kHolderPathCollision, 0}, Case{"no check", 0, 0, 1, 1}}) {
    cyc3dResetRunState(nullptr);
    out3dSetCycle(&cycle_);
    parGlobalBlock()->wcoll = static_cast<std::int16_t>(c.wcoll);
    // The stock's top at the plate's: the holder is judged against the part alone (the default
    // top of 10000 would stand every leaning holder in uncut stock).
    parGlobalBlock()->oberfl = 2;
    params_.holderCheck5x = static_cast<std::int16_t>(c.check);
    params_.holderGrid = nullptr;
    seen = ChecksSeen{};
    ASSERT_EQ(emit(), 0) << c.name;
    EXPECT_EQ(seen.guide, c.guide) << c.name;
    EXPECT_EQ(seen.connectNear, c.near) << c.name;
    EXPECT_EQ(seen.connectFar, 1) << c.name;
  }
}

namespace {

// The connect macro of a fixed-axis junction at (10, 10, 2), the axis tilted 15 degrees toward +x
// and turned by 30 degrees of azimuth, lifted 200 along the axes' bisector, beside a wall that
// stands 34 beyond the junction up to 100. At the junction the holder leans toward the wall and
// stays 3 short of it; at the top of the lift the tool is far above it; on the way up and down the
// holder goes through it.
struct MacroSeen {
  int pointsFree = 99;  // the holder check of the macro's points alone
  bool built = false;   // connectBuildMacro gave a macro
};
MacroSeen macroSeen;
int askMacro(PathList*, const MachiningParams* params, const SurfaceModel* model) {
  // The run is emitted as a five-axis run is: the checks take the tool along the path's axes.
  holderSetFixedAxis(0);
  const double t = 15.0 * std::numbers::pi / 180.0;
  const double c = 30.0 * std::numbers::pi / 180.0;
  const Point3D a{std::sin(t), 0, std::cos(t)};
  const Point3D b{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  const Point3D p0{10, 0, 2}, p1{10, 10, 2}, p2{10, 20, 2};
  MachiningParams checked = *params;
  checked.approach.stepAngle = 10.0 * std::numbers::pi / 180.0;
  PathList* geometry =
      connectMacroGeometry(p0, p1, &p2, a, b, 1.0, 200.0, checked.approach.stepAngle);
  if (geometry != nullptr && checked.holderGrid != nullptr) {
    macroSeen.pointsFree = holderCheckPath(&checked, geometry, 0);
  }
  pathListFree(geometry);
  PathList* m = connectBuildMacro(p0, p1, &p2, a, b, 1.0, 200.0, model, &checked, 0);
  macroSeen.built = m != nullptr;
  pathListFree(m);
  return 1;
}

}  // namespace

// The holder of a connect macro is checked along its moves: the lift and the drop are single
// moves, free at both ends and through the wall in between. Checked at its points alone the macro
// passes; connectBuildMacro refuses it, through the filled grid and through the collision model's
// queries alike; without the check it is built.
TEST_F(RoughHolderGrid, ConnectMacroCheckedAlongItsLift) {
  std::vector<Tri3D> tris = qdtest::boxMesh(0, 0, 80, 20, 2);
  for (const Tri3D& t : qdtest::boxMesh(44, 0, 46, 20, 100)) tris.push_back(t);
  part_ = std::make_unique<qdtest::TriModel>(tris, qdtest::makeCutter(2, 5, 0));
  part_->m.step = 0.5;
  part_->m.tolerance = 0.01;
  part_->m.floorZ = -100;
  part_->m.ceilingZ = 400;
  modelBuildIndex(&part_->m);
  roughSetRunEmitFn(askMacro);
  apt_->positions[0] = {2, 5, 2};
  apt_->positions[1] = {8, 5, 2};
  apt_->positions[2] = {8, 12, 2};
  struct Case {
    const char* name;
    int check, wcoll;
    bool built;
  };
  for (const Case c : {Case{"grid", 1, 0, false}, Case{"collision model", 1, 1, false},
                       Case{"no check", 0, 0, true}}) {
    cyc3dResetRunState(nullptr);
    out3dSetCycle(&cycle_);
    parGlobalBlock()->wcoll = static_cast<std::int16_t>(c.wcoll);
    // The stock's top at the plate's: the holder is judged against the part alone (the default
    // top of 10000 would stand every leaning holder in uncut stock).
    parGlobalBlock()->oberfl = 2;
    params_.holderCheck5x = static_cast<std::int16_t>(c.check);
    params_.holderGrid = nullptr;
    macroSeen = MacroSeen{};
    ASSERT_EQ(emit(), 0) << c.name;
    if (c.check != 0) {
      EXPECT_EQ(macroSeen.pointsFree, kHolderPathFree) << c.name;
    }
    EXPECT_EQ(macroSeen.built, c.built) << c.name;
  }
}
