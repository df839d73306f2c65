// run_start_reset.cpp - every test of the library's test programs starts from the state at load.
// CTest runs several suites' tests in one process (cmake/TestGroups.cmake), and a whole program
// runs shuffled and repeated in one (the program-order entries), so a global a test changed (the
// unit factor, a loaded model, a switch, a lowered limit) would otherwise reach the next test,
// and a test's verdict would hang on the order it ran in. Linked into each test program of the
// library (not into the support library, where nothing would pull it in).
#include <gtest/gtest.h>

#include "cycles/run_reset.h"
#include "geometry/cycle_state.h"

namespace {

// Before each test: the library's one reset of everything as at load (run_reset.cpp's lists: the
// records, every module's run state, the test seams and the settings no run puts back), so that a
// test puts back nothing by hand. After it: the unit factor put back as well, for a suite's
// shared tear-down that runs after its last test.
class RunStartReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { cyc3dResetAtLoad(); }
  void OnTestEnd(const ::testing::TestInfo&) override { cycleStateResetState(); }
};

// Appended while the program starts, before main runs the tests; GoogleTest owns it from here.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RunStartReset);
  return true;
}();

}  // namespace
