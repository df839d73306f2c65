// The host program under an address-space limit ("ulimit -v"): a run at 18 to 28 MB ended with a
// bare "3003: the computation failed". Swept over limits from where the host can hardly start to
// where the run has all it needs, every run either gives a whole toolpath that passes the checker
// or fails with exit code 1 and a message that says memory ran out (1103 "not enough memory",
// 2001 "no free memory"): never a bare 3003, never a crash, and nothing left in the temporary
// folder. (Under the sanitizers the address space is the sanitizer's own, far beyond any such
// limit: the test skips there.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
    // where the failures of 18 to 28 MB lay.
    for (const int mb : {13, 14, 16, 18, 20, 22, 24, 26, 28, 32, 40}) {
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
        ASSERT_FALSE(codes.empty()) << "failed without a word\n" << r.err.substr(0, 2000);
        for (const int code : codes) {
          EXPECT_TRUE(code == 1103 || code == 2001) << code << "\n" << r.err.substr(0, 2000);
        }
      }
      EXPECT_TRUE(std::filesystem::is_empty("tmp")) << "the run's folder was left";
    }
    EXPECT_GT(cut, 0) << job.arg << ": the highest limit lets the run cut";
  }
  EXPECT_GT(memory, 0) << "the lowest limits starve the runs";
}

}  // namespace
