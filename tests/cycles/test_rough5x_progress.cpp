// test_rough5x_progress.cpp - what the live line is told while a toolpath is written: its level
// (3009, the region's level nearest its height), the share of its work done (3010: the points of
// the runs before, the steps of a tilted run in turn, each moved by its loops' shares, the
// emission's points counted through its point callback, which the run's end puts back, a
// refusal's advice to the run's end; whole percents each once, rising, never 100) and the poses
// its writing checked (3011, every thousandth, while the toolpath is in work). They reach the
// host's callbacks and no output file: a five-axis run's POF holds none, while its host is told
// the level of each toolpath written and sees the share and the checks rise within its tilt step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cycles/emit_point.h"
#include "cycles/rough5x_progress.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "framework/work_progress.h"
#include "rough_job.h"
#include "support/mesh_gen.h"

namespace {

int pointsSeen = 0;
int countPoint(Point3D*, int) {
  ++pointsSeen;
  return 0;
}

std::vector<std::string>& written() {
  static std::vector<std::string> texts;
  return texts;
}
std::vector<std::string>& hosted() {
  static std::vector<std::string> texts;
  return texts;
}
int writeMessage(CycleRecord*, OutputRecord* r) {
  written().push_back(r->text.text);
  return 1;
}
int hostMessage(CycleRecord*, OutputRecord* r, void*) {
  hosted().push_back(r->text.text);
  return 1;
}

// While alive: the current cycle, whose layer 0 has a writer (what an output file would get) and
// a listener (what a host gets), every message level passing.
class HostAndOutput {
 public:
  HostAndOutput() {
    msgResetState();
    written().clear();
    hosted().clear();
    cycle_.firstOutputPending = 0;
    cycRegisterLayer(&cycle_, 0, writeMessage, writeMessage, 1);
    cycAddListener(&cycle_, 0, hostMessage, nullptr, hostMessage, nullptr);
    out3dSetCycle(&cycle_);
    out3dSetMsgLevel(nullptr, 9);
  }
  ~HostAndOutput() {
    msgResetState();
    cycFreeLayers(&cycle_);
  }
  HostAndOutput(const HostAndOutput&) = delete;
  HostAndOutput& operator=(const HostAndOutput&) = delete;

 private:
  CycleRecord cycle_;
};

// The texts of one message number among texts, "<number>," cut off.
std::vector<std::string> argumentsOf(const std::vector<std::string>& texts, int number) {
  const std::string prefix = std::to_string(number) + ",";
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    if (t.rfind(prefix, 0) == 0) out.push_back(t.substr(prefix.size()));
  }
  return out;
}

std::vector<int> sharesSent() {
  std::vector<int> out;
  for (const std::string& a : argumentsOf(hosted(), kRough5xMsgProgress))
    out.push_back(std::stoi(a));
  return out;
}

}  // namespace

TEST(Rough5xProgress, SharesOfTheStepsAndTheEmissionsPoints) {
  const HostAndOutput capture;
  rough5xProgressResetState();
  emitSetCallbacks(countPoint, nullptr, nullptr);
  pointsSeen = 0;
  // A toolpath of 1000 points whose second half is one tilted run.
  rough5xProgressToolpath(1000);
  rough5xProgressRun(0, 500);  // an upright run: no step, nothing sent
  rough5xProgressRunEnd();
  EXPECT_TRUE(sharesSent().empty());
  rough5xProgressRun(500, 500);
  rough5xProgressStep(Rough5xStep::kTilt);    // 500 of 1000 done
  rough5xProgressStep(Rough5xStep::kCheck);   // and the tilt step's share of the run
  rough5xProgressStep(Rough5xStep::kSpread);  // and the tool check's
  rough5xProgressStep(Rough5xStep::kEmit);    // and the spreading's
  const std::vector<int> steps = sharesSent();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], 50);
  for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_GT(steps[k], steps[k - 1]);
  // The emission's points come through the counter to the callback it stands before.
  ASSERT_NE(emitState().point, countPoint);
  Point3D p{0, 0, 0};
  for (int k = 0; k < 600; ++k) emitState().point(&p, 1);
  EXPECT_EQ(pointsSeen, 600);
  const std::vector<int> all = sharesSent();
  ASSERT_GT(all.size(), steps.size());
  for (std::size_t k = steps.size(); k < all.size(); ++k) {
    EXPECT_EQ(all[k], all[k - 1] + 1) << "each percent once";
  }
  EXPECT_EQ(all.back(), 99) << "the emission's points past the run's: all but the last percent";
  rough5xProgressRunEnd();
  EXPECT_EQ(emitState().point, countPoint) << "the run's end puts the callback back";
  emitClearCallbacks();
  EXPECT_TRUE(written().empty()) << "no share reaches an output: " << written().front();
}

// The steps before the emission move with the shares of the loops begun within them (a loop's
// share before the step counts for nothing), nested loops dividing their parent's unit, never
// back; a refusal's advice fills the rest of the run; the emission moves by its points alone.
// A toolpath of a hundred points tells its share too: the tilt step of such a run's one run took
// its whole share at once, and a toolpath of fewer than 200 points told none while its checks
// went into the hundred thousands.
TEST(Rough5xProgress, TheLoopsOfAStepAndARefusalsAdviceMoveTheShare) {
  const HostAndOutput capture;
  rough5xProgressResetState();
  const WorkShare before(2);  // a loop in work outside the run's steps
  rough5xProgressToolpath(100);
  rough5xProgressRun(0, 100);
  rough5xProgressStep(Rough5xStep::kTilt);
  {
    WorkShare tilt(10);
    tilt.at(5);  // half the tilt step: 0.35 x 0.5 of the run
    {
      WorkShare avoidance(4);
      avoidance.at(2);  // and half of the sixth tenth
    }
  }
  rough5xProgressStep(Rough5xStep::kCheck);
  {
    WorkShare points(100);
    for (int i = 0; i < 100; ++i) points.at(i);
    points.at(10);  // a point handed its axis back: the share stays
  }
  rough5xProgressStep(Rough5xStep::kAdvice);  // from 0.35 + 0.25 x 0.99 of the run
  {
    WorkShare searches(4);
    searches.at(2);
    searches.at(4);
  }
  rough5xProgressRunEnd();
  std::vector<int> expected = {17, 19};  // floor(35 x 0.5), floor(35 x 0.55)
  for (int p = 35; p <= 59; ++p) expected.push_back(p);
  expected.push_back(79);  // floor(59.75 + 40.25 x 0.5)
  expected.push_back(99);  // the run's end: never 100
  EXPECT_EQ(sharesSent(), expected);

  hosted().clear();
  rough5xProgressToolpath(100);
  rough5xProgressRun(0, 100);
  rough5xProgressStep(Rough5xStep::kEmit);  // no point callback: nothing counted
  {
    WorkShare loop(2);
    loop.at(1);
  }
  rough5xProgressRunEnd();
  EXPECT_EQ(sharesSent(), std::vector<int>{62}) << "the emission's step starts at 0.62";
  EXPECT_TRUE(written().empty()) << "no share reaches an output: " << written().front();
}

// The pose checks of a toolpath in work are counted from its start, every kChecksPerMessage-th
// told, whatever its size and step; none is counted before or after it.
TEST(Rough5xProgress, AToolpathsPoseChecksAreCountedWhileItIsInWork) {
  const HostAndOutput capture;
  rough5xProgressResetState();
  for (int k = 0; k < 5000; ++k) workProgressTick();  // no toolpath in work
  EXPECT_TRUE(hosted().empty());
  {
    const Rough5xToolpathProgress toolpath(10);  // a short one: no share, but its checks
    for (int k = 0; k < 2500; ++k) workProgressTick();
    rough5xProgressRun(0, 10);
    rough5xProgressStep(Rough5xStep::kTilt);
    for (int k = 0; k < 600; ++k) workProgressTick();
    rough5xProgressRunEnd();
  }
  for (int k = 0; k < 5000; ++k) workProgressTick();  // ended
  EXPECT_EQ(argumentsOf(hosted(), kRough5xMsgChecks),
            (std::vector<std::string>{"1000", "2000", "3000"}));
  EXPECT_EQ(workProgressHook(), nullptr) << "the toolpath's end takes its counter off";
  hosted().clear();
  {
    const Rough5xToolpathProgress next(10);  // counted from 0 again
    for (int k = 0; k < 1000; ++k) workProgressTick();
  }
  EXPECT_EQ(argumentsOf(hosted(), kRough5xMsgChecks), std::vector<std::string>{"1000"});
  EXPECT_TRUE(written().empty()) << "no check count reaches an output: " << written().front();
}

// A toolpath names the level nearest its height among the region's levels (a retried slice lies a
// little off its level), numbered from the top; without levels, or without a height, none.
TEST(Rough5xProgress, AToolpathTellsTheLevelNearestItsHeight) {
  const HostAndOutput capture;
  const double levels[] = {-0.1, -0.2, -0.3, -0.4};
  struct Case {
    double z;
    const char* told;
  };
  for (const Case c : {Case{-0.1, "1,4"}, Case{-0.32, "3,4"}, Case{-0.26, "3,4"}, Case{-0.4, "4,4"},
                       Case{-3.0, "4,4"}, Case{5.0, "1,4"}}) {
    hosted().clear();
    rough5xProgressLevel(c.z, levels, 4);
    EXPECT_EQ(argumentsOf(hosted(), kRough5xMsgLevel), std::vector<std::string>{c.told}) << c.z;
  }
  hosted().clear();
  rough5xProgressLevel(std::nan(""), levels, 4);
  rough5xProgressLevel(-0.1, nullptr, 4);
  rough5xProgressLevel(-0.1, levels, 0);
  EXPECT_TRUE(hosted().empty());
  EXPECT_TRUE(written().empty()) << "no level told reaches an output: " << written().front();
}

namespace {

// A block 40 x 40 with a pocket 16 x 16 from its top at 12 down to 4, roughed in four levels by a
// ball of diameter 4 standing 7 out of a holder 10 wide: the holder meets the walls at the deeper
// levels, and the run leans it there, every level cut.
void writePocketPart() {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::squarePocket(),
                                    qdtest::gen::Encoding::kBinary));
}
const char kPocketJob[] =
    "*APT pocket.pof\n*APPROX part.stl\n*FRTYP 1\n*FRRADIUS 2\n*TOTAL_TOOL_LENGTH 7\n"
    "*DIAMETER2 4\n*LENGTH2 0\n*DIAMETER1 4\n*LENGTH1 0\n*DIAMETER3 10\n*LENGTH3 0\n"
    "*DIAMETER4 10\n*LENGTH4 12\n*HOLDER_CLEARANCE 0.1\n*HEAD_CLEARANCE 0.2\n*AUFMASS 0.1\n"
    "*OBERFL 12\n*TIEF 4\n*VERTZUSTEL 2\n*HORIZUSTEL 3\n*STEP_MAX 1.5\n*SICHEBENE 40\n"
    "*SICHDIST 1\n*BEARBEITRICHT 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n"
    "*TILT_MODE 0\n*TILT_MAX 45\n*TOOL_TIP 1\n";

// The messages a host's first callback pair gets, in order; a share (3010) or check count (3011)
// told within a tilted run's tilt step is marked "tilt:" before it.
int takeMessage(CycleRecord*, int layer, OutputRecord* r, void* user) {
  if (layer == 0 && r->type == 101) {
    std::string text = r->text.text;
    Rough5xStep step{};
    if ((text.rfind("3011,", 0) == 0 || text.rfind("3010,", 0) == 0) &&
        rough5xProgressStepInWork(&step) && step == Rough5xStep::kTilt) {
      text = "tilt:" + text;
    }
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }
  return 1;
}

// Runs the cycle on the source `arg` names ("-S<job>") as a host does; the messages its host's
// first pair got (takeMessage) go to messages. Returns the status word.
int runAsHost(const std::string& arg, std::vector<std::string>* messages) {
  HostCallbacks host{};
  host.pair[0] = {takeMessage, messages};
  std::string text = arg;
  char* argv[] = {text.data()};
  qdCSexecCycle(nullptr, 1, argv, &host);
  return qdCSgetSignal(nullptr);
}

// The POF file as the checker reads it with tool, judged sane and clear of part.stl by the
// allowance 0.1 of the jobs here.
void readCheckedPof(const std::string& file, const tpc::Tool& tool, tpc::Path* path) {
  ASSERT_TRUE(tpc::passes(tpc::readPof(*path, file, tool)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(*path)));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(*path, part, {.allowance = 0.1, .tol = 0.01})));
}

// The layer-0 message texts of a POF as the checker read it.
std::vector<std::string> messagesInPof(const tpc::Path& path) {
  std::vector<std::string> texts;
  for (const tpc::Pass& pass : path.passes) {
    for (const tpc::Layer0Record& e : pass.errors) texts.push_back(e.text);
  }
  return texts;
}

}  // namespace

using ProgressRun = qdtest::TempDirTest;

// The most pose checks the run below may tell between two moves of its toolpath's share (it
// tells at most 29,000; each of its toolpaths, of fewer than 200 points, told no share at all,
// 131,000 checks, and a tilt step moved none of its share until it ended).
constexpr long kStandChecksMost = 40000;

// The run as a host runs it: after each toolpath's number (36) its callbacks get the level it
// writes (3009), the levels going down with the toolpaths, each before any share of its toolpath
// (3010), which moves through the tilt step's head avoidance as through the later steps: never
// more than kStandChecksMost checks (3011) without a move; the POF keeps the planning's levels and
// the toolpaths' numbers, and nothing the host alone gets.
TEST_F(ProgressRun, AFiveAxisRunTellsItsHostTheLevelsItWritesAndItsPofNoProgress) {
  writePocketPart();
  qdtest::writeFile("pocket.CFG", kPocketJob);
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  std::vector<std::string> messages;
  ASSERT_EQ(runAsHost("-Spocket.CFG", &messages), 0);

  const std::string pof = qdtest::readFile("pocket.pof");
  EXPECT_EQ(pof.find("error(3010"), std::string::npos);
  tpc::Path path;
  readCheckedPof("pocket.pof", tpc::Tool::ball(2), &path);
  if (HasFatalFailure()) return;
  bool leans = false;
  for (const tpc::Move& mv : path.moves) leans = leans || mv.axisTo.z < 0.99;
  EXPECT_TRUE(leans) << "a five-axis run";
  // The POF's layer-0 messages: the planning's four levels, once each, and the toolpaths'
  // numbers; the host got them too, and the levels written besides.
  const std::vector<std::string> inPof = messagesInPof(path);
  EXPECT_EQ(argumentsOf(inPof, kRough5xMsgLevel),
            (std::vector<std::string>{"1,4", "2,4", "3,4", "4,4"}));
  const std::vector<std::string> toolpaths = argumentsOf(inPof, 36);
  EXPECT_EQ(argumentsOf(messages, 36), toolpaths);

  // What the host got after the writing began: per toolpath its level, before any share of it.
  std::size_t writing = 0;
  while (writing < messages.size() && messages[writing].rfind("36,", 0) != 0) ++writing;
  ASSERT_LT(writing, messages.size());
  std::vector<std::string> told;
  bool levelOfToolpath = false;
  int share = -1;
  long checks = 0;
  int tiltChecks = 0;  // check counts told within a tilt step
  int tiltShares = 0;  // shares told within a tilt step
  long movedAt = 0;    // the checks told when the share last moved (or the toolpath began)
  long stand = 0;      // the most checks told between two moves of a toolpath's share
  for (std::size_t k = writing; k <= messages.size(); ++k) {
    std::string m = k < messages.size() ? messages[k] : "36,end";
    if (m.rfind("tilt:", 0) == 0) {
      m = m.substr(5);
      ++(m.rfind("3010,", 0) == 0 ? tiltShares : tiltChecks);
    }
    if (m.rfind("36,", 0) == 0) {
      stand = std::max(stand, checks - movedAt);
      levelOfToolpath = false;
      share = -1;
      checks = 0;
      movedAt = 0;
    } else if (m.rfind("3011,", 0) == 0) {
      const long now = std::stol(m.substr(5));
      EXPECT_EQ(now, checks + kChecksPerMessage) << "each thousand checks told once";
      checks = now;
    } else if (m.rfind("3009,", 0) == 0) {
      EXPECT_FALSE(levelOfToolpath) << "one level per toolpath: " << m;
      levelOfToolpath = true;
      told.push_back(m.substr(5));
    } else if (m.rfind("3010,", 0) == 0) {
      EXPECT_TRUE(levelOfToolpath) << "the level comes before the share";
      const int now = std::stoi(m.substr(5));
      EXPECT_GT(now, share) << "rising within the toolpath";
      EXPECT_LT(now, 100);
      share = now;
      stand = std::max(stand, checks - movedAt);
      movedAt = checks;
    }
  }
  EXPECT_EQ(told.size(), toolpaths.size());
  EXPECT_GE(tiltChecks, 2) << "the checks are counted within a tilt step";
  EXPECT_GE(tiltShares, 2) << "the share moves within a tilt step";
  EXPECT_LE(stand, kStandChecksMost) << "pose checks told while the share stood";
  EXPECT_GT(stand, 0);
  EXPECT_TRUE(argumentsOf(inPof, kRough5xMsgChecks).empty());
  EXPECT_EQ(told, (std::vector<std::string>{"1,4", "2,4", "3,4", "4,4"}))
      << "the level moves while the run writes";
}

// The flat-plane pass of the optimized levels machines each flat area as a region of its own
// (37): its host is told the region's level (3009, the host alone) before the region's toolpath,
// where the live line said "level 0 of 0"; the POF keeps the region's message alone.
TEST_F(ProgressRun, EachFlatAreaTellsItsHostItsLevel) {
  writePocketPart();
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("flats.pcf",
                    "polySource := part.stl\ntoolDiameter := 6\nallowance := 0.1\nsurface := 14\n"
                    "depth := 11\ninfeedDepth := 3\ninfeedLength := 3\nclearancePlane := 30\n"
                    "autoStepDown := optimized\npofFilename := flats.pof\n");
  std::vector<std::string> messages;
  ASSERT_EQ(runAsHost("-Sflats", &messages), 0);
  tpc::Path path;
  readCheckedPof("flats.pof", tpc::Tool::flat(3), &path);
  if (HasFatalFailure()) return;

  // Every region told is followed by its level, "1,<n>" of n >= 1, before its first toolpath.
  int regions = 0;
  for (std::size_t k = 0; k < messages.size(); ++k) {
    if (messages[k].rfind("37,", 0) != 0) continue;
    ++regions;
    std::size_t next = k + 1;
    while (next < messages.size() && messages[next].rfind("3009,", 0) != 0 &&
           messages[next].rfind("36,", 0) != 0 && messages[next].rfind("37,", 0) != 0) {
      ++next;
    }
    ASSERT_LT(next, messages.size()) << messages[k];
    ASSERT_EQ(messages[next].rfind("3009,1,", 0), 0u) << messages[k] << " then " << messages[next];
    EXPECT_GE(std::stoi(messages[next].substr(7)), 1) << messages[next];
  }
  EXPECT_EQ(regions, 2) << "the block's top and the pocket's floor, below the stock's top";
  // The POF: the regions, and after the first region no level message of the planning.
  const std::vector<std::string> inPof = messagesInPof(path);
  const auto firstRegion = std::find_if(
      inPof.begin(), inPof.end(), [](const std::string& t) { return t.rfind("37,", 0) == 0; });
  ASSERT_NE(firstRegion, inPof.end());
  EXPECT_TRUE(std::none_of(firstRegion, inPof.end(),
                           [](const std::string& t) { return t.rfind("3009,", 0) == 0; }));
}
