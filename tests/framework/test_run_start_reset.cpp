// Each test of a program starts from the state at load, whatever test ran before it in the same
// process: the first test below leaves what a test used to leave behind, the second, declared
// after it (and so run after it when the order is not shuffled), must not see it.
#include <gtest/gtest.h>

#include <string>

#include "cycles/approach_macro.h"
#include "cycles/cyc3d_record.h"
#include "cycles/rpx5_record.h"
#include "cycles/zfin_record.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "support/temp_dir.h"

namespace {

// What a load of a missing source and a run's reading of its parameters leave: a load fault, a
// loaded source, the records' parameter blocks changed from their load values, and the approach
// builder's switches as a Z-optimised finishing run sets them.
void leaveStateBehind() {
  ParamNode* list = parLoadFile(nullptr, "missing.pcf", kParKindSource);
  parListFree(list);
  parSetLoadedSource("missing.pcf");
  cyc3dRecordOf(rpx5CycleRecord())->toolDiameter = 77.0;
  cyc3dRecordOf(zfinCycleRecord())->allowance = 0.75;
  approachSetRampFlag(1);
  approachSetStraightRetract(1);
}

// A suite of its own: its two tests share one process in CTest's groups, in this order.
class RunStartState : public qdtest::TempDirTest {};

}  // namespace

// A test that loaded a source which cannot be opened left its fault in the loader's list, and the
// next test that read a good file in the same process found one fault ("missing.pcf: cannot be
// opened"); a run's parameter block stayed as its run had read it.
TEST_F(RunStartState, AFirstTestLeavesFaultsAndChangedBlocks) {
  leaveStateBehind();
  EXPECT_EQ(parLoadFaultCount(), 1);
}

TEST_F(RunStartState, TheNextTestSeesNeither) {
  EXPECT_EQ(parLoadFaultCount(), 0);
  EXPECT_EQ(parLoadedSource(), nullptr);
  EXPECT_EQ(cyc3dRecordOf(rpx5CycleRecord())->toolDiameter, 10.0);
  EXPECT_EQ(cyc3dRecordOf(zfinCycleRecord())->allowance, 0.0);
  EXPECT_EQ(approachRampFlag(), 0);
  EXPECT_EQ(approachStraightRetract(), 0);
  // the readers' check of a good file: no fault of its own, none of an earlier test
  qdtest::writeFile("plain.pcf", "polySource := part.stl\ntoolDiameter := 10\n");
  ParamNode* list = parLoadFile(nullptr, "plain.pcf", kParKindSource);
  EXPECT_NE(list, nullptr);
  parListFree(list);
  EXPECT_EQ(parLoadFaultCount(), 0);
}
