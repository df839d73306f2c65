// Whole roughing runs whose level pockets stop at the pocket engine's work limit for its rings
// (lowered through its test seam): the run fails with message 1511 naming what failed, what to
// change and the boundary where the job has one, and says neither "not enough memory" (1103) nor
// a bare "the computation failed" (3003).
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../framework/test_record.h"
#include "../geometry/msg_capture.h"
#include "cycles/level_pocket.h"
#include "cycles/rough_cause.h"
#include "framework/memory.h"
#include "framework/phase_runner.h"
#include "framework/pof_writer.h"
#include "level_pocket_support.h"
#include "pocket/engine_state.h"
#include "pocket/offset_rings.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

// The work limit a test lowers is put back by the reset before each test.
class PocketLimitMessageTest : public qdtest::TempDirTest {};

struct Case {
  const char* name;
  const char* boundary;  // empty: none
  std::string text;      // the message's text after "1511,"
};

// The text of a failed level's pocket whose engine reported code, with its row's sentence and
// change and the boundary where the job has one.
std::string causeOf(int code, const char* boundary) {
  const RoughCodeSentence* row = roughPocketCodeRow(code);
  std::string text = "clearing a level (engine code " + std::to_string(code) +
                     "): " + row->sentence + ": " + row->change;
  if (boundary[0] != '\0') text += std::string(" in *BOUNDARY ") + boundary;
  return text;
}

// The first level's rings stop at the limit at every attempt: the run said "1103 not enough memory"
// (or "3003" alone) with memory to spare.
TEST_F(PocketLimitMessageTest, RingLimitIsNamedNotMemory) {
  const Case cases[] = {
      {"with a boundary", "sq.bnd", causeOf(kPockCodeRingLimit, "sq.bnd")},
      {"without a boundary", "", causeOf(kPockCodeRingLimit, "")},
  };
  for (const Case& c : cases) {
    const std::string job = c.boundary[0] != '\0' ? "bounded" : "open";
    // Within the square 5..95 where the case has a boundary file.
    const std::vector<qdtest::PlanePoint> square = {{5, 5}, {95, 5}, {95, 95}, {5, 95}};
    qdtest::writeBoxJob({.name = job, .bnd = c.boundary, .radius = 4},
                        c.boundary[0] != '\0' ? square : std::vector<qdtest::PlanePoint>{});
    ringSetMaxIterations(1);
    EXPECT_NE(qdtest::runRoughJob(job), 0) << c.name;
    ringSetMaxIterations(0);
    tpc::Path path;
    tpc::readPof(path, job + ".pof", tpc::Tool::flat(4));
    const std::vector<std::string> named = qdtest::messagesOf(path, kLevelMsgEngine);
    ASSERT_EQ(named.size(), 1u) << c.name;
    EXPECT_EQ(named[0], "1511," + c.text) << c.name;
    EXPECT_TRUE(qdtest::messagesOf(path, 1103).empty()) << c.name;
    EXPECT_TRUE(qdtest::messagesOf(path, kLevelMsgNestedRun).empty()) << c.name;
    EXPECT_TRUE(qdtest::cutLevels(path).empty()) << c.name;  // nothing cut
  }
}

// A pocket cycle whose run fails after its engine reported the code given (0: none), or whose
// compute phase runs out of memory (kFakeThrows: std::bad_alloc; kFakeAllocFails: an allocation
// of the framework fails and the engine sends 3020; kFakeNewFails: an operator new fails, the
// engine catches it and sends 3020).
constexpr int kFakeThrows = -1;
constexpr int kFakeAllocFails = -2;
constexpr int kFakeNewFails = -3;  // a container's operator new fails, the engine catches it
int& fakeEngineCode() {
  static int code = 0;
  return code;
}
int fakeInit(CycleRecord* cycle) {
  for (std::uint16_t layer : {0, 1, 31}) {
    cycRegisterLayer(cycle, layer, pofTextWriterFor(layer), nullptr, 1);
  }
  pockLastCodeReset();
  return 1;
}
int fakeCompute(CycleRecord*) {
  if (fakeEngineCode() == kFakeThrows) std::get_new_handler()();  // a failed operator new throws
  if (fakeEngineCode() == kFakeAllocFails) {
    memTestFailAt(1);
    memFree(memAllocZero(16));
    pockMessage(kPockCodeNoMemory);
  } else if (fakeEngineCode() == kFakeNewFails) {
    try {
      std::get_new_handler()();  // what a failed operator new calls
    } catch (const std::bad_alloc&) {
    }
    pockMessage(kPockCodeNoMemory);
  } else if (fakeEngineCode() != 0) {
    pockMessage(fakeEngineCode());
  }
  return 0;
}

class LevelFailureTextTest : public lptest::LevelPocketTest {
 protected:
  void SetUp() override {
    lptest::LevelPocketTest::SetUp();
    record_ = qdtest::testRecord();
    record_.messageFn = nullptr;
    record_.slots.phaseInit = fakeInit;
    record_.slots.phaseCompute = fakeCompute;
    levelPocketSetCycleRecord(&record_);
    path_ = pathListNew(10, 1);
  }
  void TearDown() override {
    levelPocketSetCycleRecord(nullptr);
    cycFreeLayers(&record_);
    pathListFree(path_);
    fakeEngineCode() = 0;
    lptest::LevelPocketTest::TearDown();
  }
  CycleRecord record_;
  PathList* path_ = nullptr;
};

// What the level says when every attempt's nested run failed after its engine reported a code: a
// work limit is named with what to change (and the boundary where there is one), memory that ran
// out says memory, any other failure 3003 with the engine's code and its sentence, or the run code
// where the engine reported none; the engine's 3020 where no allocation failed is its 3044 (a step
// failed without naming its cause, 1511).
TEST_F(LevelFailureTextTest, EngineCodeToLevelMessage) {
  struct Case {
    const char* name;
    int code;
    const char* boundary;
    std::string message;  // the one message sent
  };
  const Case cases[] = {
      {"rings, boundary", kPockCodeRingLimit, "sq.bnd",
       "1511," + causeOf(kPockCodeRingLimit, "sq.bnd")},
      {"rings", kPockCodeRingLimit, "", "1511," + causeOf(kPockCodeRingLimit, "")},
      {"cut regions, boundary", kPockCodeCutLimit, "sq.bnd",
       "1511," + causeOf(kPockCodeCutLimit, "sq.bnd")},
      {"cut regions", kPockCodeCutLimit, "", "1511," + causeOf(kPockCodeCutLimit, "")},
      {"an allocation fails", kFakeAllocFails, "sq.bnd", "1103"},
      {"std::bad_alloc in the run", kFakeThrows, "", "1103"},
      // under a memory limit of the process: said as memory, not as a bare 3003
      {"a container's operator new fails", kFakeNewFails, "", "1103"},
      {"element limit, boundary", kPockCodeTooManyElements, "sq.bnd",
       "3003," + causeOf(kPockCodeTooManyElements, "sq.bnd")},
      {"3020 without memory running out", kPockCodeNoMemory, "sq.bnd",
       "1511,clearing a level (engine code 3044): "},
      {"nothing said", 0, "", "3003,clearing a level: the pocket cycle failed (run code "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::MessageCapture capture;
    fakeEngineCode() = c.code;
    std::snprintf(parGlobalBlock()->boundary, sizeof parGlobalBlock()->boundary, "%s", c.boundary);
    EXPECT_LT(levelPocketContour(10, -1, path_, 0), 0);
    const std::vector<std::string>& sent = qdtest::capturedMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, c.message.size()), c.message);
  }
}

}  // namespace
