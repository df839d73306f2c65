// run_start_reset.cpp - every test of the library's test programs starts from the run-start
// state. CTest runs several suites' tests in one process (cmake/TestGroups.cmake), so a global a
// test changed (the unit factor, a loaded model, a switch) would otherwise reach the next test,
// and a test's verdict would hang on the order it ran in. Linked into each test program of the
// library (not into the support library, where nothing would pull it in).
#include <gtest/gtest.h>

#include "cycles/approach_macro.h"
#include "cycles/cyc3d_record.h"
#include "cycles/rpx5_record.h"
#include "cycles/run_reset.h"
#include "cycles/rupp_record.h"
#include "cycles/zfin_record.h"
#include "framework/cycle.h"
#include "framework/param_file.h"
#include "geometry/cycle_state.h"

namespace {

// Before each test: the one reset hub a run starts with (every module's run state, the global
// parameter block, the unit factor among them), and the 3D chain's records as a host finds them
// on load: their parameter blocks at their load values, no run of theirs failed (an option parse
// forgets that when a run starts, but a test that reads a record without one saw the last test's
// run) and no stop asked (the host's word, 0 on load). What a run keeps from the loading of its
// sources goes too: the parameter loader's faults, where each entry was set and the loaded
// source (a run's option parse clears them before it loads; a test that loads a file itself
// would see the last test's faults), and the approach builder's two switches, which a run's
// settings set and only their setters clear (a Z-optimised finishing run left the contour ramps
// following the path's own heights for every later test). After it: the unit factor put back as
// well, for a suite's shared tear-down that runs after its last test.
class RunStartReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    cyc3dResetRecords();
    cyc3dResetRunState(nullptr);
    parFileResetState();
    approachSetRampFlag(0);
    approachSetStraightRetract(0);
    for (CycleRecord* r :
         {cyc3dCycleRecord(), zfinCycleRecord(), ruppCycleRecord(), rpx5CycleRecord()}) {
      cycRunFailClear(r);
      r->signal = 0;
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override { cycleStateResetState(); }
};

// Appended while the program starts, before main runs the tests; GoogleTest owns it from here.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunStartReset);
  return true;
}();

}  // namespace
