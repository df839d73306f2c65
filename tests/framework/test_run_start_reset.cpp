// Each test of a program starts from the state at load, whatever test ran before it in the same
// process: the library's reset of everything as at load puts back each switch, seam and record
// below, and the test programs run it before every test. Each of the two tests of the pair checks
// the state at load first and then leaves what a test used to leave behind, so that whichever of
// them runs second, in any order, must not see what the other left.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "cycles/approach_macro.h"
#include "cycles/cyc3d_record.h"
#include "cycles/rpx5_record.h"
#include "cycles/run_reset.h"
#include "cycles/stock_column.h"
#include "cycles/zfin_record.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "framework/xchg_lexer.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_relate.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/offset_rings.h"
#include "support/temp_dir.h"

namespace {

// One piece of process state: how a test leaves it changed, and whether it is at its load value
// (a check may set it back to that value, never to another).
struct LeftState {
  const char* what;
  void (*leave)();
  bool (*atLoad)();
};

const LeftState kLeft[] = {
    // A test that loaded a source which cannot be opened left its fault in the loader's list, and
    // the next test that read a good file in the same process found one fault ("missing.pcf:
    // cannot be opened").
    {"the loader's faults",
     [] { parListFree(parLoadFile(nullptr, "missing.pcf", kParKindSource)); },
     [] { return parLoadFaultCount() == 0; }},
    {"the loaded source", [] { parSetLoadedSource("missing.pcf"); },
     [] { return parLoadedSource() == nullptr; }},
    // A run's parameter block stayed as its run had read it.
    {"a record's block", [] { cyc3dRecordOf(rpx5CycleRecord())->toolDiameter = 77.0; },
     [] { return cyc3dRecordOf(rpx5CycleRecord())->toolDiameter == 10.0; }},
    {"a record not run", [] { cyc3dRecordOf(zfinCycleRecord())->allowance = 0.75; },
     [] { return cyc3dRecordOf(zfinCycleRecord())->allowance == 0.0; }},
    {"a record's failed run", [] { cycFailRun(rpx5CycleRecord()); },
     [] { return cycRunFailed(rpx5CycleRecord()) == 0 && rpx5CycleRecord()->status == 0; }},
    {"a record's stop request", [] { rpx5CycleRecord()->signal = kCycSignalStopNow; },
     [] { return rpx5CycleRecord()->signal == 0; }},
    // The approach builder's switches as a Z-optimised finishing run sets them.
    {"the contour ramps' flag", [] { approachSetRampFlag(1); },
     [] { return approachRampFlag() == 0; }},
    {"the straight retract", [] { approachSetStraightRetract(1); },
     [] { return approachStraightRetract() == 0; }},
    // The exchange lexer's method trace, turned off by a test, stayed off for every later test.
    {"the exchange lexer's trace", [] { xchgLexSetTrace(0); },
     [] { return xchgLexSetTrace(1) == 1; }},
    // Limits and oracle switches that tests lower or turn around a whole run.
    {"the offset's crossing limit", [] { contOffsetSetDenseLimit(5000); },
     [] { return contOffsetSetDenseLimit(0) == kOffsetIsectMax; }},
    {"the crossing trace's oracle", [] { isectSetPlainTrace(1); },
     [] { return isectSetPlainTrace(0) == 0; }},
    {"the rings' work limit", [] { ringSetMaxIterations(3); },
     [] { return ringMaxIterations() == kRingMaxIterations; }},
    {"the self-merge's limit", [] { ringCutSetMaxMergeRounds(1); },
     [] { return ringCutMaxMergeRounds() == kCutMaxMergeRounds; }},
    {"the stock bound's plane", [] { stockLowBoundSetPlane(false); },
     [] { return stockLowBoundSetPlane(true); }},
    // A fixed time of the parameter dump's header, set by a test, stayed for every later test.
    {"the parameter dump's fixed time",
     [] {
       const std::time_t t = 86400;
       parTestSetTime(&t);
     },
     [] { return !parTestSetTime(nullptr); }},
    // A planted allocation failure, spent: the count of failures stays.
    {"the count of allocation failures",
     [] {
       memTestFailAt(1);
       memFree(memAllocZero(8));
     },
     [] { return memFailures() == 0; }},
};

// The library's reset puts every piece back at once.
TEST(ResetAtLoad, PutsBackEverySwitchSeamAndRecord) {
  qdtest::ScopedTempDir dir;
  for (const LeftState& s : kLeft) s.leave();
  for (const LeftState& s : kLeft) EXPECT_FALSE(s.atLoad()) << s.what << " was not left changed";
  for (const LeftState& s : kLeft) s.leave();
  cyc3dResetAtLoad();
  for (const LeftState& s : kLeft) EXPECT_TRUE(s.atLoad()) << s.what;
  // the readers' check of a good file: no fault of its own, none of the missing one
  qdtest::writeFile("plain.pcf", "polySource := part.stl\ntoolDiameter := 10\n");
  ParamNode* list = parLoadFile(nullptr, "plain.pcf", kParKindSource);
  EXPECT_NE(list, nullptr);
  parListFree(list);
  EXPECT_EQ(parLoadFaultCount(), 0);
}

// The reset took the runs' marks (the count of failed allocations from which a run's memory
// messages are its own) before it put that count back to 0: in a test after one whose allocations
// failed, the run's own failed allocation stood below the marks, and the pocket engine told it as
// a step failed for no cause (3044), the messages as the computation failing (3003).
std::vector<std::string>& captured() {
  static std::vector<std::string> texts;
  return texts;
}
int captureText(CycleRecord*, OutputRecord* r) {
  captured().emplace_back(r->text.text);
  return 1;
}
TEST(ResetAtLoad, ARunAfterFailedAllocationsTellsItsOwnAsMemory) {
  const auto failAnAllocation = [] {
    memTestFailAt(1);
    ASSERT_EQ(memAllocZero(8), nullptr);
  };
  for (int i = 0; i < 3; ++i) failAnAllocation();  // the test before
  cyc3dResetAtLoad();                              // between the two tests
  EXPECT_EQ(memFailures(), 0);
  // the next test's run: its step runs out of memory
  CycleRecord cycle;
  cycle.firstOutputPending = 0;
  ASSERT_EQ(cycRegisterLayer(&cycle, 0, captureText, captureText, 1), 1);
  out3dSetCycle(&cycle);
  captured().clear();
  failAnAllocation();
  pockMessage(kPockCodeNoMemory);
  EXPECT_EQ(pockLastCode(), kPockCodeNoMemory);
  msgSendInt(1, kMsgNotEnoughMemory, "", 0);
  EXPECT_EQ(captured(), std::vector<std::string>{std::to_string(kMsgNotEnoughMemory) + ",0"});
  out3dSetCycle(nullptr);
  cycFreeLayers(&cycle);
}

// The pair: a suite of its own, whose two tests share one process in CTest's groups and in the
// whole-program runs. Each finds the state at load and leaves it changed.
class RunStartState : public qdtest::TempDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(RunStartState, FindsTheStateAtLoadAndLeavesItChanged) {
  for (const LeftState& s : kLeft) EXPECT_TRUE(s.atLoad()) << s.what << " left by the other test";
  for (const LeftState& s : kLeft) s.leave();
}

INSTANTIATE_TEST_SUITE_P(EitherRunsSecond, RunStartState, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("One") : std::string("Other");
                         });

}  // namespace
