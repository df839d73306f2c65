// The holder checks' settings last one run: a three-axis check turned the cutter-body check off
// and left the fixed vertical axis and its mode set for every later job, and the once-per-run
// messages of the checks stayed silent after the first job that sent them.
#include <gtest/gtest.h>

#include "cycles/run_reset.h"
#include "geometry/path_list.h"
#include "model/holder_avoid5x.h"
#include "model/holder_path_check.h"
#include "model/path_lift.h"

namespace {

TEST(HolderRunReset, ThreeAxisCheckSettingsLastOneRun) {
  cyc3dResetRunState(nullptr);
  ToolAssembly tool{};
  tool.radius = 5;
  tool.freeLength = 20;
  tool.coneTop = 30;
  tool.holderStart = 50;
  tool.holderConeTop = 60;
  tool.holderDiameter1 = 40;
  tool.holderDiameter2 = 40;
  tool.holderTop = 100;
  const Point3D tip{0, 0, 0};
  const Point3D up{0, 0, 1};
  const Point3D inCutter{4, 0, 10};  // inside the cutter's body, below every band
  ASSERT_EQ(holderPointInside(tip, up, &tool, inCutter), 1);

  SurfaceModel model{};
  model.facetType = 3;
  MachiningParams params{};
  params.tool = tool;
  PathList* path = pathListNew(2, 0);
  pathListInsert(path, 0, tip, kPathKindMade, nullptr, 0);
  holderCheckPath3Axis(&model, &params, path, kHolderModeMark, 0);
  pathListFree(path);
  holderSetExtraLift(3);
  EXPECT_EQ(holderPointInside(tip, up, &tool, inCutter), 0);  // the cutter-body check is off
  EXPECT_EQ(holderFixedAxis(), 1);
  EXPECT_EQ(holderTakeMessageFlag(), 0);

  cyc3dResetRunState(nullptr);
  EXPECT_EQ(holderPointInside(tip, up, &tool, inCutter), 1);
  EXPECT_EQ(holderFixedAxis(), 0);
  EXPECT_EQ(holderGetExtraLift(), 0);
  EXPECT_EQ(holderTakeMessageFlag(), 0);  // the message flag is clear again
  cyc3dResetRunState(nullptr);
}

}  // namespace
