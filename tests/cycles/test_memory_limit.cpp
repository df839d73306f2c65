// The host program under an address-space limit ("ulimit -v"): a run at 18 to 28 MB ended with a
// bare "3003: the computation failed", one at 18 to 34 MB with "1103 not enough memory" and then
// "2001 no free memory" for its one failed allocation, and one at 35 to 38 MB wrote the whole
// toolpath before its 2001 (memory had run out in the first levels, which went on as though it had
// not). Swept over limits from where the host can hardly start to where the run has all it needs,
// every run either gives a whole toolpath that passes the checker or fails with exit code 1 and
// one message, that memory ran out (1103 "not enough memory" or 2001 "no free memory"): never a
// bare 3003, never a crash, nothing left in the temporary folder, and a POF that stops where the
// run did: the moves up to there, the message, no feed move after it. (Under the sanitizers the
// address space is the sanitizer's own, far beyond any such limit: the test skips there; the
// allocation test seam shows the same in every build, an allocation failed at a time.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cycles/level_pocket.h"
#include "cycles/level_pocket_xchg.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_main.h"
#include "cycles/rough_region.h"
#include "framework/memory.h"
#include "qdmill/qdmill_messages.h"
#include "rough_job.h"
#include "support/host_run.h"
#include "support/mesh_gen.h"
#include "support/pof_stamps.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QDTEST_MEMORY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QDTEST_MEMORY_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using MemoryLimitTest = qdtest::TempDirTest;

struct LimitedRun {
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
  std::string err;
};

// The host on args in this folder with its address space limited to mb megabytes (0: no limit).
LimitedRun runLimited(const std::vector<std::string>& args, int mb) {
  LimitedRun r;
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("out.txt", "w", stdout) == nullptr ||
        std::freopen("err.txt", "w", stderr) == nullptr) {
      _exit(120);
    }
    const rlim_t bytes = static_cast<rlim_t>(mb) << 20;
    const rlimit as{bytes, bytes};
    if (mb > 0 && setrlimit(RLIMIT_AS, &as) != 0) _exit(122);
    std::vector<char*> argv{const_cast<char*>(QDMILL_HOST_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QDMILL_HOST_PATH, argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.err = qdtest::readFile("err.txt");
  return r;
}

// The jobs: the sphere on its plate, contour-parallel, and a box within a star boundary of 200
// points, axis-parallel (a ".CFG" job's default strategy).
void writeStarJob() {
  qdtest::writeBoxJob({.stl = "box.stl", .strategy = 0, .tmp = "tmp"}, qdtest::starPoints(200));
}

// The lines of a POF text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The move lines of layer 31 among lines [from, to).
std::vector<std::string> movesOf(const std::vector<std::string>& lines, std::size_t from,
                                 std::size_t to) {
  std::vector<std::string> moves;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    if (lines[i].rfind("31: ", 0) == 0) moves.push_back(lines[i]);
  }
  return moves;
}

// The first line where two POF texts differ, with its number ("" when they agree, run stamps
// aside).
std::string firstDifference(const std::string& pof, const std::string& whole) {
  const std::vector<std::string> a = linesOf(qdtest::withoutRunStamps(pof));
  const std::vector<std::string> b = linesOf(qdtest::withoutRunStamps(whole));
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(end)", y = i < b.size() ? b[i] : "(end)";
    if (x != y) return "line " + std::to_string(i + 1) + ": " + x + " where the whole run has " + y;
  }
  return "";
}

// A failed run's POF text against the whole run's: its one error is memory's (1103 or 2001), and
// it stops where the run did. Every step before the one that failed (each begins with its progress
// record 36, "generating toolpath") wrote the whole run's moves; the step that failed may have
// written part of its own; then comes the message, then no move but rapids and straight up or down
// (the retract from where the tool stood) and the end records. A memory message in other words
// counts as memory's, but never a surface file refused (1107): a part the run had no memory for was
// refused as though the file were at fault ("1107 ... no memory for the facets").
void expectStopsWithOneMemoryMessage(const std::string& failed, const std::string& whole) {
  const std::vector<std::string> lines = linesOf(failed);
  const std::regex record(R"(^0: error\((\d+)(?:,(.*))?\)$)");
  std::vector<std::pair<std::size_t, std::string>> errors;  // line, arguments
  std::vector<std::size_t> steps;                           // lines of the progress records 36
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, record)) continue;
    const int number = std::stoi(m[1]);
    if (number == 36) steps.push_back(i);
    const QdmillMessageText* row = qdmillMessageTextFor(number, m[2].str().c_str());
    if (row == nullptr || row->severity == QDMILL_MSG_ERROR) errors.emplace_back(i, m[2].str());
  }
  std::string said;
  for (const auto& e : errors) said += lines[e.first] + "\n";
  ASSERT_EQ(errors.size(), 1u) << said;
  const auto& [at, arguments] = errors[0];
  const int number = std::stoi(lines[at].substr(9));
  const QdmillMessageText* row = qdmillMessageTextFor(number, arguments.c_str());
  const bool memory =
      number == 1103 || number == 2001 ||
      (number != 1107 && (arguments.find("memory") != std::string::npos ||
                          (row != nullptr && row->text != nullptr &&
                           std::string(row->text).find("memory") != std::string::npos)));
  EXPECT_TRUE(memory) << lines[at];
  std::size_t stepStart = 0;
  for (const std::size_t s : steps) stepStart = s < at ? s : stepStart;
  const std::vector<std::string> before = movesOf(lines, 0, stepStart);
  const std::vector<std::string> all = movesOf(linesOf(whole), 0, std::string::npos);
  ASSERT_LT(movesOf(lines, 0, at).size(), all.size()) << "a failed run's moves are all the whole's";
  const auto differ = std::mismatch(before.begin(), before.end(), all.begin());
  EXPECT_TRUE(differ.first == before.end())
      << "the steps before the one that failed wrote other moves than the whole run's: "
      << *differ.first << " where the whole run has " << *differ.second;
  for (const std::string& move : movesOf(lines, at, lines.size())) {
    const bool across =
        move.find(" x[") != std::string::npos || move.find(" y[") != std::string::npos;
    EXPECT_TRUE(move.find(": oM") == 2u || !across) << "a cut after the run stopped: " << move;
  }
}

TEST_F(MemoryLimitTest, EveryLimitCutsOrSaysMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' address space is beyond any such limit";
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob("pofFilename := job.pof\n");
  writeStarJob();
  struct Job {
    const char* arg;
    const char* pof;
    const char* part;
    double top;
  };
  const Job jobs[] = {{"-Sjob", "job.pof", "part.stl", 31},
                      {"-Sstar.CFG", "star.pof", "box.stl", 10}};
  const std::regex anyError("^qdmill: error ([0-9]+)", std::regex::multiline);
  int memory = 0;  // runs that failed for want of memory
  for (const Job& job : jobs) {
    std::filesystem::remove(job.pof);
    ASSERT_EQ(runLimited({job.arg}, 0).exitCode, 0) << job.arg;
    const std::string whole = qdtest::withoutRunStamps(qdtest::readFile(job.pof));
    int cut = 0;
    // From where the library can hardly be mapped to where the runs have all they need, finer
    // where the failures of 18 to 38 MB lay; then, while no run has cut, on by half again up to
    // 1 GB: what a run needs depends on the build (a debug build's code and frames are larger),
    // and the sweep must reach a limit at which the run cuts.
    std::vector<int> limits{13, 14, 16, 18, 20, 22, 24, 26, 28, 32, 34, 35, 36, 37, 38, 40};
    for (std::size_t i = 0; i < limits.size(); ++i) {
      const int mb = limits[i];
      if (i + 1 == limits.size() && cut == 0 && mb < 1024) limits.push_back(mb + mb / 2);
      SCOPED_TRACE(std::string(job.arg) + " under ulimit -v " + std::to_string(mb) + " MB");
      std::filesystem::remove(job.pof);
      const LimitedRun r = runLimited({job.arg}, mb);
      ASSERT_EQ(r.signal, 0) << "crashed\n" << r.err.substr(0, 2000);
      // Below what the loader needs the host never starts its run (it cannot map the library,
      // exit code 2 and a line saying so): nothing of the library's to judge.
      if (r.exitCode == 2 && r.err.rfind("qdmill: cannot load ", 0) == 0) continue;
      std::vector<int> codes;
      for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), anyError);
           it != std::sregex_iterator(); ++it) {
        codes.push_back(std::stoi((*it)[1]));
      }
      if (r.exitCode == 0) {
        ++cut;
        EXPECT_TRUE(codes.empty()) << r.err.substr(0, 2000);
        // What went out is the whole run's toolpath, not part of it.
        EXPECT_EQ(qdtest::withoutRunStamps(qdtest::readFile(job.pof)), whole);
        tpc::Path path;
        ASSERT_TRUE(tpc::passes(tpc::readPof(path, job.pof, tpc::Tool::flat(5))));
        tpc::Mesh part;
        ASSERT_TRUE(tpc::passes(tpc::readStl(job.part, part)));
        EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
        EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
        EXPECT_TRUE(
            tpc::passes(tpc::checkLinks3D(path, part, {.surface = job.top}, {.allowance = 0.5})));
      } else {
        ++memory;
        EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
        ASSERT_EQ(codes.size(), 1u) << "one fault, one message\n" << r.err.substr(0, 2000);
        EXPECT_TRUE(codes[0] == 1103 || codes[0] == 2001) << r.err.substr(0, 2000);
        if (std::filesystem::exists(job.pof)) {
          expectStopsWithOneMemoryMessage(qdtest::readFile(job.pof), whole);
        }
      }
      EXPECT_TRUE(std::filesystem::is_empty("tmp")) << "the run's folder was left";
    }
    EXPECT_GT(cut, 0) << job.arg << ": the highest limit lets the run cut";
  }
  EXPECT_GT(memory, 0) << "the lowest limits starve the runs";
}

// The allocation to fail at, counted from where a run arms the seam (once a run): the roughing's
// computation's start (the job read), the controller's start (its set-up), the first level's
// pocket (its nested run and read-back) or the first level's emission.
long failAtAllocation = 0;
bool armedThisRun = false;
void armFailure() {
  if (armedThisRun) return;
  armedThisRun = true;
  memTestFailAt(failAtAllocation);
}
int armedControl(MachiningParams* params, SurfaceModel* model) {
  armFailure();
  return roughControl(params, model);
}
int writePocket(const char* file, Kont2D* region, ZPath* paths, int count) {
  return zcontWritePocket(file, region, paths, count, 0);
}
int writeAxisPocket(const char* file, Kont2D* region, ZPath* paths, int count) {
  return zcontWriteAxisPocket(file, region, paths, count, 0);
}
int armedPocketAxis(double radius, double z, PathList* apt) {
  armFailure();
  return levelPocketAxis(radius, z, apt);
}
int armedPocketContour(double radius, double z, PathList* apt, int stockMode) {
  armFailure();
  return levelPocketContour(radius, z, apt, stockMode);
}
int armedEmit(PathList* apt, MachiningParams* params, SurfaceModel* model) {
  armFailure();
  return roughEmitRegion(apt, params, model);
}

// A level's emission during which an allocation found no memory and that answered as though its
// work were done (a retract without its macro, say): the run went on to the levels below it and
// failed after the last with "no free memory", a whole toolpath before the message. It ends after
// the level that ran out, with the one message.
int emitRanOut(PathList* apt, MachiningParams* params, SurfaceModel* model) {
  memTestFailAt(1);
  EXPECT_EQ(memAllocZero(8), nullptr);
  return roughEmitRegion(apt, params, model);
}

TEST_F(MemoryLimitTest, StepThatRanOutEndsTheRunThere) {
  struct SeamGuard {
    ~SeamGuard() { roughSetPocketOps(nullptr); }
  } guard;
  qdtest::writeBoxJob({.strategy = 0}, qdtest::starPoints(16));
  ASSERT_EQ(qdtest::runRoughJob("star"), 0);
  const std::string whole = qdtest::readFile("star.pof");
  ASSERT_EQ(qdtest::cutLevels(qdtest::readRoughPof("star")).size(), 2u);
  std::filesystem::remove("star.pof");
  const RoughPocketOps ops{writePocket, writeAxisPocket, levelPocketContour, levelPocketAxis,
                           emitRanOut};
  roughSetPocketOps(&ops);
  EXPECT_EQ(qdtest::runRoughJob("star"), 1);
  const std::string pof = qdtest::readFile("star.pof");
  expectStopsWithOneMemoryMessage(pof, whole);
  EXPECT_EQ(qdtest::cutLevels(qdtest::readRoughPof("star")).size(), 1u);
}

// The allocation test seam makes the n-th allocation fail, at points spread over a small run (a box
// within a star of 16 points) from the first to the last, counted from the computation's start,
// the first level's pocket (axis-parallel and contour-parallel) or its emission, and at each of the
// set-up's first allocations. Each run that fails says memory once and its POF stops where the
// run did, and a run that ends well with a failed allocation behind it gives the toolpath of the
// run without one. An allocation that failed in a nested pocket run let the level go on with what
// its readers had read (a level with part of its pockets) or said "1103" and then "2001" for it;
// one in a read-back said "1702" (a bad line) and then "1103"; one for the region's box said
// "705" (the boundary corrupt).
TEST_F(MemoryLimitTest, EachFailedAllocationSaysMemoryOnce) {
  struct SeamGuard {
    ~SeamGuard() {
      roughSetEntryProbe(nullptr);
      roughSetControl(nullptr);
      roughSetPocketOps(nullptr);
    }
  } guard;
  enum class From { kStart, kSetUp, kPocket, kEmission };
  struct Case {
    const char* name;
    int strategy;  // "*BEARBEITRICHT"
    From from;
    long every;  // the first allocations each failed in turn; 0: 1, 3, 10, 30, ... to the last
  };
  const Case cases[] = {
      {"axis-parallel, from the computation's start", 0, From::kStart, 0},
      {"axis-parallel, the set-up's first allocations", 0, From::kSetUp, 40},
      {"axis-parallel, from the first pocket", 0, From::kPocket, 0},
      {"axis-parallel, from the first emission", 0, From::kEmission, 0},
      // the strategies share every step but the pocket's
      {"contour-parallel, from the first pocket", 3, From::kPocket, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    roughSetEntryProbe(c.from == From::kStart ? armFailure : nullptr);
    roughSetControl(c.from == From::kSetUp ? armedControl : nullptr);
    RoughPocketOps ops{writePocket, writeAxisPocket, levelPocketContour, levelPocketAxis,
                       roughEmitRegion};
    if (c.from == From::kPocket) {
      ops.pocketAxis = armedPocketAxis;
      ops.pocketContour = armedPocketContour;
    }
    if (c.from == From::kEmission) ops.emit = armedEmit;
    roughSetPocketOps(&ops);
    qdtest::writeBoxJob({.strategy = c.strategy}, qdtest::starPoints(16));
    failAtAllocation = 0;
    armedThisRun = false;
    std::filesystem::remove("star.pof");  // a run's text is added to the named file
    ASSERT_EQ(qdtest::runRoughJob("star"), 0);
    const std::string whole = qdtest::readFile("star.pof");
    int failed = 0;
    // Each power of ten and its triple (1, 3, 10, 30, ...), or each of the first, until a run
    // makes fewer allocations than the one asked to fail.
    for (long power = 1, n = 1; c.every == 0 || n <= c.every; n = c.every > 0  ? n + 1
                                                                  : n == power ? 3 * power
                                                                               : (power *= 10)) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      std::filesystem::remove("star.pof");
      const long before = memFailures();
      failAtAllocation = n;
      armedThisRun = false;
      const int status = qdtest::runRoughJob("star");
      memTestFailAt(0);
      const std::string pof = qdtest::readFile("star.pof");
      if (memFailures() == before) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(firstDifference(pof, whole), "");
        break;
      }
      if (status == 0) {
        EXPECT_EQ(firstDifference(pof, whole), "") << "a run that ended well";
        continue;
      }
      ++failed;
      expectStopsWithOneMemoryMessage(pof, whole);
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
