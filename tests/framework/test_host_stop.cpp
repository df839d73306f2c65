// The host program stopped from outside and writing to a full disk: SIGINT or SIGTERM at several
// moments of a long run (before the computation, while slicing, while pocketing, while the moves
// go out) ends it within a second with exit code 3 and a POF text that closes with its end
// records, and so do SIGHUP, SIGQUIT and SIGXCPU; a second signal ends it at once, also with exit
// code 3, and leaves a named POF file as it was; a named POF file another process keeps locked
// is waited for a bounded time, and a stop ends the wait; a full disk
// stops the run at the first failed write with one message naming the file, and the file stays
// as it was. A second signal removes only the run's own temporary folder; a stopped exchange-file
// run leaves the user's exchange file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

using qdtest::PipedHost;
using qdtest::TempDirTest;

namespace {

// A stop must end the run this soon after the signal; a sanitizer build runs many times slower.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's word for it
#define QDTEST_STOP_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QDTEST_STOP_UNDER_ASAN)
constexpr double kStopWithinSeconds = 8.0;
#else
constexpr double kStopWithinSeconds = 1.0;
#endif

// The generated sphere on its plate roughed with a small flat end mill in many levels: a run of
// seconds, long enough to be stopped in each of its steps.
const char kLongJob[] =
    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 3\nallowance := 0.2\n"
    "surface := 31\ndepth := 32\ninfeedDepth := 0.5\ninfeedLength := 1.2\n"
    "clearancePlane := 40\nstrategy := contourParallel\ntempDirectory := tmpd\n";
// The same part in five levels with a large tool: a run of a fraction of a second, its POF text
// some 90 KB.
const char kShortJob[] =
    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
    "surface := 31\ndepth := 32\ninfeedDepth := 6.5\ninfeedLength := 6\n"
    "clearancePlane := 40\nstrategy := contourParallel\ntempDirectory := tmpd\n";

void writePart() {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::sphereOnPlate(),
                                    qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  ASSERT_EQ(mkdir("tmpd", 0755), 0);
}

// The names in a folder.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// The POF text ends whole: every line is "<layer>: ..." and ends with its line feed, the last is
// the end record, and the run's status word is 100.
void expectClosedByAStop(const std::string& pof, const std::string& what) {
  ASSERT_FALSE(pof.empty()) << what;
  EXPECT_EQ(pof.back(), '\n') << what << ": the last line is cut";
  std::istringstream in(pof);
  const std::regex lineForm(R"(^[0-9]+: .*)");
  std::string last;
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_match(line, lineForm)) << what << ": " << line;
    last = line;
  }
  EXPECT_EQ(last, "0: cycleEnd(3D 5-Axis Z-Level Roughing Cycle)") << what;
  EXPECT_NE(pof.find("\n0: sigstat(100,100)\n"), std::string::npos) << what;
}

// The moves the stopped run wrote are a sound toolpath: no rapid through stock or part (the rise
// from where the cut stopped included), no gouge, no message of a failed step.
void expectSoundToolpath(const std::string& pof, const std::string& what) {
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof, tpc::Tool::flat(1.5), what)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {325, 509, 3003}))) << what;
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.2, .tol = 0.02})))
      << what;
  tpc::Stock stock;
  stock.surface = 31;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, stock, {.allowance = 0.19, .tol = 0.02})))
      << what;
}

bool hostBuilt() { return std::string(QDMILL_HOST_PATH).size() > 0; }

// Lines of standard error that contain what.
std::vector<std::string> linesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(what) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace

// Ctrl-C killed the host at once: the POF text stopped mid-line without its end records, and the
// temporary files stayed. The first signal now asks the run to stop; it stops within a second at
// any step, closes its output with the end records (status 100), leaves no more temporary files
// than a complete run, and the host exits with 3.
TEST_F(TempDirTest, HostStopsOnASignalAtEveryStepOfARun) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("short.pcf", kShortJob);
  qdtest::writeFile("long.pcf", kLongJob);
  {
    PipedHost complete({"-Sshort"}, "complete.pof");
    ASSERT_TRUE(complete.started());
    ASSERT_EQ(WEXITSTATUS(complete.finish()), 0) << complete.err();
  }
  const std::set<std::string> leftByACompleteRun = listing("tmpd");

  struct Moment {
    const char* what;
    int sig;
    std::function<bool(const std::string&)> at;  // a line of the host's record listing
  };
  int moves = 0;
  const Moment moments[] = {
      {"before the computation", SIGINT,
       [](const std::string& l) { return l.find(" name cfgSource ") != std::string::npos; }},
      {"slicing", SIGINT,
       [](const std::string& l) { return l.find(" text 3009,3,") != std::string::npos; }},
      {"pocketing", SIGTERM,
       [](const std::string& l) { return l.find(" text 36,1") != std::string::npos; }},
      {"output", SIGINT,
       [&moves](const std::string& l) {
         return l.find(" layer 31 type 31") != std::string::npos && ++moves == 40;
       }},
  };
  for (const Moment& m : moments) {
    // The stop's time is taken as the best of up to three runs: a machine busy with other work
    // can hold up one run by itself, a slow stop shows in all three.
    double fastest = 1e9;
    for (int attempt = 0; attempt < 3 && fastest >= kStopWithinSeconds; ++attempt) {
      for (const std::string& name : listing("tmpd")) std::remove(("tmpd/" + name).c_str());
      PipedHost host({"--records", "-Slong"}, "stopped.pof");
      ASSERT_TRUE(host.started());
      moves = 0;  // each attempt counts its own moves
      ASSERT_TRUE(host.readUntil(m.at)) << m.what << ": the run ended before\n" << host.err();
      host.signal(m.sig);
      const int status = host.finish();
      ASSERT_TRUE(WIFEXITED(status)) << m.what;
      EXPECT_EQ(WEXITSTATUS(status), 3) << m.what << "\n" << host.err().substr(0, 2000);
      fastest = std::min(fastest, host.secondsAfterSignal());
      EXPECT_NE(host.err().find(m.sig == SIGTERM ? "qdmill: SIGTERM received" : "SIGINT received"),
                std::string::npos)
          << m.what;
      // A stop is no failure of the run's own: what it said before is not reported as an error.
      EXPECT_EQ(host.err().find("qdmill: error "), std::string::npos) << m.what << "\n"
                                                                      << host.err().substr(0, 2000);
      const std::string pof = qdtest::readFile("stopped.pof");
      expectClosedByAStop(pof, m.what);
      expectSoundToolpath(pof, m.what);
      for (const std::string& name : listing("tmpd")) {
        EXPECT_EQ(leftByACompleteRun.count(name), 1u) << m.what << ": " << name << " was left";
      }
    }
    EXPECT_LT(fastest, kStopWithinSeconds) << m.what;
  }
}

// A named POF file got its run's lines as they were written, so a killed run left it torn and
// the next run appended to the torn text. The run's text now reaches the file in one piece when
// the run ends: a stopped run appends its text with the end records; a second signal ends the
// host at once (exit 3, a line saying so), and the file and the folder stay as they were. The run's
// temporary folder, which a second signal once left behind, is removed, in the folder the job names
// and in the current folder, its default. A job that keeps its temporary files (removeTempFiles
// false, "*DEL_PRFBDY" 0) had them removed by the second signal, where its own end keeps them:
// the folder stays with the run's files, and the line says so.
TEST_F(TempDirTest, HostSignalledTwiceLeavesTheNamedFileAsItWas) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  const auto slicing = [](const std::string& l) {
    return l.find(" text 3009,3,") != std::string::npos;
  };
  struct Source {
    const char* what;
    std::string job;
    const char* folder;  // where the run makes its folder
    const char* file = "long.pcf";
    bool keeps = false;  // the job keeps its temporary files
  };
  const std::string named = std::string(kLongJob) + "pofFilename := job.pof\n";
  std::string inCurrent = named;
  inCurrent.erase(inCurrent.find("tempDirectory := tmpd\n"), 22);
  // The same job as a configuration source.
  const std::string cfg =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 1.5\n*AUFMASS 0.2\n*OBERFL 31\n*TIEF -1\n"
      "*VERTZUSTEL 0.5\n*HORIZUSTEL 1.2\n*SICHEBENE 40\n*BEARBEITRICHT 3\n*tmp_dir tmpd\n"
      "*APT job.pof\n";
  const Source sources[] = {
      {"tempDirectory tmpd", named, "tmpd"},
      {"the current folder", inCurrent, "."},
      {"*TMP_DIR tmpd", cfg, "tmpd", "long.CFG"},
      {"removeTempFiles := false", named + "removeTempFiles := false\n", "tmpd", "long.pcf", true},
      {"*DEL_PRFBDY 0", cfg + "*DEL_PRFBDY 0\n", "tmpd", "long.CFG", true}};
  const auto runFolders = [](const char* folder) {
    int n = 0;
    for (const std::string& name : listing(folder)) n += name.rfind("qdmill-", 0) == 0 ? 1 : 0;
    return n;
  };
  for (const Source& source : sources) {
    qdtest::writeFile(source.file, source.job);
    qdtest::writeFile("job.pof", "kept\n");
    std::set<std::string> before = listing(".");
    before.erase("stdout.txt");
    before.erase("rep.txt");
    PipedHost host({"--records", std::string("-S") + source.file}, "stdout.txt");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.readUntil(slicing)) << source.what << host.err().substr(0, 3000);
    ASSERT_EQ(runFolders(source.folder), 1) << source.what << ": the run works in its folder";
    EXPECT_EQ(qdtest::readFile("job.pof"), "kept\n") << "nothing reaches the file while it runs";
    host.awaitBlocked();  // so that the run cannot end before the second signal
    host.signal(SIGINT);
    host.awaitTaken(SIGINT);
    host.signal(SIGINT);
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status)) << source.what << host.err();
    EXPECT_EQ(WEXITSTATUS(status), 3) << source.what;
    EXPECT_NE(
        host.err().find(source.keeps ? "qdmill: SIGINT received again: the run was ended at once, "
                                       "its temporary files kept as the job asks"
                                     : "qdmill: SIGINT received again: the run was ended at once, "
                                       "its own temporary files removed"),
        std::string::npos)
        << source.what << host.err();
    EXPECT_EQ(qdtest::readFile("job.pof"), "kept\n");
    if (source.keeps) {
      std::string kept;
      for (const std::string& name : listing(source.folder)) {
        if (name.rfind("qdmill-", 0) == 0) kept = std::string(source.folder) + "/" + name;
      }
      ASSERT_FALSE(kept.empty()) << source.what << ": the run's folder was removed";
      EXPECT_FALSE(listing(kept.c_str()).empty()) << source.what << ": its files were removed";
      std::filesystem::remove_all(kept);
    }
    std::set<std::string> after = listing(".");
    after.erase("stdout.txt");
    after.erase("rep.txt");
    EXPECT_EQ(after, before) << source.what
                             << ": no temporary file of the POF text or of the run is left";
    EXPECT_EQ(runFolders(source.folder), 0) << source.what << ": the run's folder was left";
  }

  PipedHost host({"--records", "-Slong"}, "stdout.txt");
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil(slicing));
  host.signal(SIGINT);
  EXPECT_EQ(WEXITSTATUS(host.finish()), 3);
  const std::string file = qdtest::readFile("job.pof");
  ASSERT_EQ(file.rfind("kept\n10: tech(milling)\n", 0), 0u) << file.substr(0, 200);
  expectClosedByAStop(file.substr(5), "the appended run");
  EXPECT_EQ(qdtest::readFile("stdout.txt"), "");
}

// The second signal removed every entry named "qdmill-<pid>-..." in the job's temporary folder
// and in the current folder: a user's folder "qdmill-<pid>-2024-photos" was emptied, one named
// like a run folder of an earlier process of the same id went too. Now only the folder the run
// made goes; the user's folders, a link so named and what it points to stay whole.
TEST_F(TempDirTest, HostSecondSignalRemovesOnlyTheRunsOwnFolder) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  qdtest::writeFile("elsewhere/keep.txt", "the user's");
  qdtest::writeFile("long.pcf", std::string(kLongJob) + "pofFilename := job.pof\n");
  // Made by the host's own process before it starts: the names carry its id.
  const auto plant = [] {
    const std::string pid = std::to_string(getpid());
    for (const std::string base : {"tmpd/", ""}) {
      const std::string photos = base + "qdmill-" + pid + "-2024-photos";
      if (mkdir(photos.c_str(), 0700) != 0 || mkdir((photos + "/deep").c_str(), 0700) != 0)
        _exit(122);
      qdtest::writeFile(photos + "/deep/img.jpg", "photo");
      if (mkdir((base + "qdmill-" + pid + "-notes").c_str(), 0700) != 0) _exit(122);
      qdtest::writeFile(base + "qdmill-" + pid + "-notes/a.txt", "note");
      // A folder left under this id by an earlier process: the run makes the next name.
      if (mkdir((base + "qdmill-" + pid + "-0").c_str(), 0700) != 0) _exit(122);
      qdtest::writeFile(base + "qdmill-" + pid + "-0/old.txt", "old");
      const std::string target = base.empty() ? "elsewhere" : "../elsewhere";
      if (symlink(target.c_str(), (base + "qdmill-" + pid + "-7").c_str()) != 0) _exit(122);
    }
  };
  PipedHost host({"--records", "-Slong"}, "stdout.txt", plant);
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil([](const std::string& l) {
    return l.find(" text 3009,3,") != std::string::npos;
  })) << host.err().substr(0, 3000);
  std::set<std::string> planted;
  for (const std::string& name : listing("tmpd")) planted.insert(name);
  host.awaitBlocked();
  host.signal(SIGINT);
  host.awaitTaken(SIGINT);
  host.signal(SIGINT);
  const int status = host.finish();
  ASSERT_TRUE(WIFEXITED(status)) << host.err();
  EXPECT_EQ(WEXITSTATUS(status), 3);
  ASSERT_EQ(planted.size(), 5u) << "four planted names and the run's own folder";
  std::set<std::string> left = listing("tmpd");
  EXPECT_EQ(left.size(), 4u) << "only the run's own folder goes";
  for (const std::string base : {"tmpd/", ""}) {
    for (const std::string& name : listing(base.empty() ? "." : "tmpd")) {
      if (name.rfind("qdmill-", 0) != 0) continue;
      const std::string path = base + name;
      if (name.find("-2024-photos") != std::string::npos) {
        EXPECT_EQ(qdtest::readFile(path + "/deep/img.jpg"), "photo") << path;
      } else if (name.find("-notes") != std::string::npos) {
        EXPECT_EQ(qdtest::readFile(path + "/a.txt"), "note") << path;
      } else if (name.size() > 2 && name.substr(name.size() - 2) == "-0") {
        EXPECT_EQ(qdtest::readFile(path + "/old.txt"), "old") << path;
      } else {
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << path << ": the run's folder was left";
      }
    }
  }
  EXPECT_EQ(qdtest::readFile("elsewhere/keep.txt"), "the user's");
  std::set<std::string> current = listing(".");
  current.erase("rep.txt");
  const std::string own = "qdmill-" + std::to_string(host.pid());
  EXPECT_EQ(current, (std::set<std::string>{"elsewhere", "long.pcf", "part.stl", "qdRpx5.def",
                                            "stdout.txt", "tmpd", own + "-2024-photos",
                                            own + "-notes", own + "-0", own + "-7"}))
      << "nothing else is left in the current folder";
}

namespace {
// Whether the process pid holds the file path open (a link of /proc/<pid>/fd names it).
bool holdsOpen(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* d = opendir(fds.c_str())) {
    while (const dirent* e = readdir(d)) {
      char target[4096];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = true;
    }
    closedir(d);
  }
  return found;
}

// Waits until the process has held path open for a tenth of a second on end (a passing look at
// the file, as the checks before the run make, is no wait); false when it never does.
bool awaitHeldOpen(pid_t pid, const std::string& path) {
  int held = 0;
  for (int i = 0; i < 20000 && held < 10; ++i) {
    held = holdsOpen(pid, path) ? held + 1 : 0;
    if (held == 0 && kill(pid, 0) != 0) return false;
    usleep(10000);
  }
  return held >= 10;
}
}  // namespace

// Anyone who may read a POF file may lock it ("flock"): the run then waited at its end for as long
// as he held it, a Ctrl-C was taken and the wait went on, and a second Ctrl-C ended the host with
// 130 and no word. The run now waits for the lock a bounded time (3 s): held through it, the run
// fails with one message naming the file by its key and the cause, the file as it was and no run
// folder left; a stop signal in the wait ends the run at once with exit 3, the file as it was.
TEST_F(TempDirTest, HostWaitsForALockedPofFileABoundedTime) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("short.pcf", std::string(kShortJob) + "pofFilename := job.pof\n");
  const std::string pofPath = tempPath() + "/job.pof";
  struct Case {
    const char* what;
    int sig;  // sent once the run waits; 0 none
    int exitCode;
  };
  const Case cases[] = {{"held through the wait", 0, 1}, {"a Ctrl-C in the wait", SIGINT, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qdtest::writeFile("job.pof", "kept\n");
    // Another open of the file, locked: to the run, as another process's lock.
    const int other = open("job.pof", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    PipedHost host({"-Sshort"}, "stdout.txt");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(awaitHeldOpen(host.pid(), pofPath)) << "the run never waited for the lock";
    const auto waiting = std::chrono::steady_clock::now();
    if (c.sig != 0) host.signal(c.sig);
    const int status = host.finish();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - waiting).count();
    close(other);
    ASSERT_TRUE(WIFEXITED(status)) << host.err();
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << host.err();
    if (c.sig == 0) {
      EXPECT_EQ(linesWith(host.err(), "error 1108"),
                std::vector<std::string>{"qdmill: error 1108: pofFilename := job.pof: another "
                                         "process holds a lock on the file (waited 3 s)"})
          << host.err();
      EXPECT_LT(waited, 3.0 + kStopWithinSeconds) << "the bound";
    } else {
      EXPECT_LT(host.secondsAfterSignal(), kStopWithinSeconds);
      EXPECT_TRUE(linesWith(host.err(), "error 1108").empty()) << host.err();
      EXPECT_NE(host.err().find("qdmill: stopped by user break"), std::string::npos) << host.err();
    }
    EXPECT_EQ(linesWith(host.err(), "qdmill: nothing reached job.pof").size(), 1u) << host.err();
    EXPECT_EQ(qdtest::readFile("job.pof"), "kept\n");
    EXPECT_TRUE(listing("tmpd").empty()) << "no run folder is left";
  }
}

// SIGHUP (a closed terminal), SIGQUIT (Ctrl-\) and SIGXCPU (a processor-time limit) ended the
// host by their own action and left the run's temporary folder; a second SIGINT ended it with
// 130 and no word. Each now stops the run as SIGINT does (exit 3, a line naming the signal, the
// POF text closed, nothing left); a second one of any of them ends the host at once, also with
// exit 3 and a line, the run's folder removed. A real processor-time limit stops it so too.
TEST_F(TempDirTest, HostStopsOnEveryStopSignalAndLeavesNoRunFolder) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("long.pcf", kLongJob);
  struct Case {
    int first;
    int second;  // 0: none
    const char* line;
  };
  const Case cases[] = {
      {SIGHUP, 0, "qdmill: SIGHUP received: the run was asked to stop"},
      {SIGQUIT, 0, "qdmill: SIGQUIT received: the run was asked to stop"},
      {SIGXCPU, 0, "qdmill: SIGXCPU received: the run was asked to stop"},
      {SIGHUP, SIGQUIT, "qdmill: SIGQUIT received again: the run was ended at once"},
      {SIGTERM, SIGHUP, "qdmill: SIGHUP received again: the run was ended at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + (c.second != 0 ? " twice" : ""));
    // SIGHUP as a terminal's: a host started with it ignored (nohup) keeps it ignored.
    PipedHost host({"--records", "-Slong"}, "stopped.pof", [] { signal(SIGHUP, SIG_DFL); });
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.readUntil([](const std::string& l) {
      return l.find(" text 3009,3,") != std::string::npos;
    })) << host.err().substr(0, 3000);
    ASSERT_EQ(listing("tmpd").size(), 1u) << "the run works in its folder";
    if (c.second != 0) host.awaitBlocked();  // so that the run cannot end before the second
    host.signal(c.first);
    if (c.second != 0) {
      host.awaitTaken(c.first);
      host.signal(c.second);
    }
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << host.err().substr(0, 2000);
    EXPECT_EQ(linesWith(host.err(), c.line).size(), 1u) << host.err().substr(0, 2000);
    EXPECT_EQ(linesWith(host.err(), "qdmill: stopped by user break").size(), 1u);
    if (c.second == 0) expectClosedByAStop(qdtest::readFile("stopped.pof"), "stopped");
    EXPECT_TRUE(listing("tmpd").empty()) << "the run's folder was left";
  }
  // A real processor-time limit: one second soft, no hard one (which would send SIGKILL).
  PipedHost limited({"-Slong"}, "stopped.pof", [] {
    const rlimit cpu{1, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(122);
  });
  ASSERT_TRUE(limited.started());
  const int status = limited.finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0) {  // else the run took less than a second of processor time
    EXPECT_EQ(WEXITSTATUS(status), 3) << limited.err().substr(0, 2000);
    EXPECT_EQ(linesWith(limited.err(), "qdmill: SIGXCPU received").size(), 1u) << limited.err();
    expectClosedByAStop(qdtest::readFile("stopped.pof"), "limited");
  }
  EXPECT_TRUE(listing("tmpd").empty()) << "the run's folder was left";
}

// A -PCF run stopped by a signal replaced the user's exchange file with the part written up to
// the stop, with no mark of it, and a second signal left "<geoOut>.<pid>.0.tmp" beside it. The
// exchange file is now put in place only by a run that ends neither failed nor stopped: a stop
// (one signal or two) leaves the user's file as it was and nothing beside it.
TEST_F(TempDirTest, HostStoppedInAnExchangeRunLeavesTheUsersFile) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("long.pcf", std::string(kLongJob) + "geoOut := out.qdx\n");
  for (const int signals : {1, 2}) {
    qdtest::writeFile("out.qdx", "the user's exchange file\n");
    const std::set<std::string> before = listing(".");
    PipedHost host({"-Slong", "-PCF"}, "stdout.txt");
    ASSERT_TRUE(host.started());
    // No record reaches the host in exchange mode: the run computes once its folder is there.
    // One look decides: a second look could find the folder gone with a run that had ended.
    bool made = false;
    for (int i = 0; i < 20000 && !(made = !listing("tmpd").empty()); ++i) usleep(1000);
    ASSERT_TRUE(made) << "the run never made its folder";
    usleep(200000);
    host.signal(SIGINT);
    if (signals == 2) {
      host.awaitTaken(SIGINT);
      host.signal(SIGINT);
    }
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status)) << host.err();
    EXPECT_EQ(WEXITSTATUS(status), 3) << host.err();
    EXPECT_EQ(qdtest::readFile("out.qdx"), "the user's exchange file\n") << signals;
    std::set<std::string> after = listing(".");
    std::set<std::string> expected = before;
    for (const char* made : {"stdout.txt", "rep.txt", "qdx_methods.trc"}) {
      after.erase(made);
      expected.erase(made);
    }
    EXPECT_EQ(after, expected) << signals << " signals: nothing is left beside the file";
  }
}

// A full disk under the POF file: the run went on computing to its end, wrote later moves after
// the failure (lines joined mid-line) and named "standard output" instead of the file, once per
// level. Now the first failed write stops the run with status 1 and one message naming the file
// and the reason, nothing more is computed, and the file keeps what it held.
TEST_F(TempDirTest, HostOnAFullDiskStopsAtTheFirstFailedWrite) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  ASSERT_EQ(mkdir("small", 0755), 0);
  if (mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "): the full disk is not tried";
  }
  struct Unmount {
    ~Unmount() { umount2("small", MNT_DETACH); }
  } unmount;
  const std::string target = tempPath() + "/small/job.pof";
  qdtest::writeFile(target, "kept\n");
  qdtest::writeFile("short.pcf", std::string(kShortJob) + "pofFilename := " + target + "\n");
  PipedHost host({"--verbose", "-Sshort"}, "stdout.txt");
  ASSERT_TRUE(host.started());
  const int status = host.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << host.err();
  const std::vector<std::string> failed = linesWith(host.err(), "error 1108");
  EXPECT_EQ(failed, std::vector<std::string>{"qdmill: error 1108: pofFilename := " + target +
                                             ": No space left on device"})
      << host.err();
  // Nothing is computed after the failure: no toolpath is begun after it.
  const std::size_t at = host.err().find("error 1108");
  EXPECT_EQ(host.err().find("note 36:", at), std::string::npos) << host.err();
  EXPECT_EQ(host.err().find("note 3009:", at), std::string::npos);
  EXPECT_EQ(qdtest::readFile(target), "kept\n");
  EXPECT_EQ(listing("small"), std::set<std::string>{"job.pof"});
}

// A file-size limit ("ulimit -f") that a run's POF file meets, in the run's own text (a fresh
// file, the limit half the run's text) or in the append at its end (an old file twice the run's
// text, the limit as much): the host died of SIGXFSZ without a word and left its run folder; and
// where the append failed it said "written before the end: 13 levels, 5667 move records" though
// nothing reached the file. The host now ignores SIGXFSZ: the write fails with a message naming
// the file, the old file stays as it was, the run folder goes, and the host says that nothing
// reached the file. The limit is set in the host's own process, with SIGXFSZ's default action.
TEST_F(TempDirTest, HostUnderAFileSizeLimitSaysNothingReachedTheFile) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("short.pcf", kShortJob);
  {
    PipedHost complete({"-Sshort"}, "complete.pof");
    ASSERT_TRUE(complete.started());
    ASSERT_EQ(WEXITSTATUS(complete.finish()), 0) << complete.err();
  }
  const long text = static_cast<long>(qdtest::readFile("complete.pof").size());
  ASSERT_GT(text, 20000) << "the run's text";
  const std::set<std::string> tmpBefore = listing("tmpd");
  struct Case {
    const char* what;
    std::string old;  // the POF file before the run
    long limit;
  };
  const Case cases[] = {
      {"the run's own text", "kept\n", text / 2},
      {"the append", std::string(static_cast<std::size_t>(2 * text), 'o'), 2 * text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mkdir("out", 0755), 0);
    qdtest::writeFile("out/job.pof", c.old);
    qdtest::writeFile("limited.pcf", std::string(kShortJob) + "pofFilename := out/job.pof\n");
    PipedHost host({"-Slimited"}, "stdout.txt", [&c] {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    });
    ASSERT_TRUE(host.started());
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << host.err();
    EXPECT_EQ(
        linesWith(host.err(), "error 1108"),
        std::vector<std::string>{"qdmill: error 1108: pofFilename := out/job.pof: File too large"})
        << host.err();
    const std::vector<std::string> nothing = linesWith(host.err(), "qdmill: nothing reached");
    ASSERT_EQ(nothing.size(), 1u) << host.err();
    EXPECT_EQ(nothing[0].rfind("qdmill: nothing reached out/job.pof (a run's text is added to its "
                               "POF file whole or not at all); computed before the end: ",
                               0),
              0u)
        << nothing[0];
    EXPECT_EQ(host.err().find("written before the end"), std::string::npos) << host.err();
    EXPECT_EQ(qdtest::readFile("out/job.pof"), c.old) << "the old file as it was";
    EXPECT_EQ(listing("out"), std::set<std::string>{"job.pof"});
    EXPECT_EQ(listing("tmpd"), tmpBefore) << "the run folder removed";
    ASSERT_EQ(std::system("rm -rf out"), 0);
  }
}

// POF text on standard output that cannot be written (/dev/full): one message naming standard
// output and the reason, status 1, exit code 1; the host adds no second report of its own.
TEST_F(TempDirTest, HostWithAFullStandardOutputFailsOnce) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  writePart();
  qdtest::writeFile("short.pcf", kShortJob);
  PipedHost host({"-Sshort"}, "/dev/full");
  ASSERT_TRUE(host.started());
  const int status = host.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(
      linesWith(host.err(), "1108"),
      std::vector<std::string>{"qdmill: error 1108: standard output: No space left on device"})
      << host.err();
  EXPECT_EQ(host.err().find("cannot write the POF text"), std::string::npos) << host.err();
}

// After Ctrl-C in a five-axis run the host said "the tool collides" (6007): the holder searches
// that the stop ended were taken as "no way found". A stop at any moment of such a run now ends it
// with exit 3 and no collision message.
TEST_F(TempDirTest, HostStoppedInTheHolderSearchReportsNoCollision) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  const std::string example = std::string(QDMILL_SOURCE_DIR) + "/examples/fiveaxis/";
  std::string job = qdtest::readFile(example + "job.CFG");
  const std::string approx = "../../../shared/data/ktoolcav.stl";
  const std::size_t at = job.find(approx);
  ASSERT_NE(at, std::string::npos);
  job.replace(at, approx.size(), qdtest::dataPath("ktoolcav.stl"));
  qdtest::writeFile("job.CFG", job);
  qdtest::writeFile("cavity.bnd", qdtest::readFile(example + "cavity.bnd"));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  // Stopped as the tool first tilts (6011): the holder searches are under way.
  PipedHost host({"--records", "-Sjob.CFG"}, "stdout.txt");
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil([](const std::string& l) {
    return l.find(" text 6011") != std::string::npos;
  })) << "the run ended before it tilted the tool";
  host.signal(SIGINT);
  const int status = host.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3)
      << host.err().substr(host.err().size() > 3000 ? host.err().size() - 3000 : 0);
  EXPECT_TRUE(linesWith(host.err(), "6007").empty()) << "a stop is no collision";
  EXPECT_TRUE(linesWith(host.err(), "qdmill: error").empty());
}

namespace {
// A five-axis roughing of the generated sphere on its plate: a flat end mill of diameter 7.6
// leaning 20 degrees away from the part's middle (forced radial tilt) with its holder checked and
// avoided on every point, down to the sphere's equator: a run of a fraction of a second, most of
// it in the holder checks.
const char kFiveAxisJob[] =
    "*APT fiveaxis.pof\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 3.8\n*TOTAL_TOOL_LENGTH 15.3\n"
    "*DIAMETER2 7.6\n*LENGTH2 0\n*DIAMETER1 7.6\n*LENGTH1 0\n*DIAMETER3 19.1\n*LENGTH3 0\n"
    "*DIAMETER4 19.1\n*LENGTH4 22.9\n*HOLDER_CLEARANCE 0.3\n*HEAD_CLEARANCE 0.6\n*AUFMASS 0.15\n"
    "*OBERFL 31\n*TIEF 15\n*VERTZUSTEL 3.8\n*HORIZUSTEL 3.8\n*STEP_MAX 1.9\n*SICHEBENE 38.5\n"
    "*SICHDIST 1.5\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
    "*AVOID_STRATEGY 3\n*TILT_MAX 30\n*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n";
}  // namespace

// A user break while the five-axis checks ran ended their search as if no axis were free: the
// stopped run wrote the tool collision refusal (6007), with the place of the last collision or
// none, and with the status word 1 where the refusal came before the region's break check. A
// stop is now a stop wherever it comes: exit code 3, status 100, no refusal.
TEST_F(TempDirTest, HostStoppedInAFiveAxisRunWritesNoRefusal) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("fiveaxis.CFG", kFiveAxisJob);
  double whole = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    PipedHost complete({"-Sfiveaxis.CFG"}, "stdout.txt");
    ASSERT_TRUE(complete.started());
    ASSERT_EQ(WEXITSTATUS(complete.finish()), 0) << complete.err();
    whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string pof = qdtest::readFile("fiveaxis.pof");
    EXPECT_EQ(pof.find("error(6007"), std::string::npos) << "the whole run refuses nothing";
    EXPECT_NE(pof.find("w["), std::string::npos) << "the run writes tilted moves";
  }
  // Signals at several moments of the run (fractions of a whole run's time: the checks of the
  // tilted runs take most of it).
  for (const double at : {0.3, 0.45, 0.6, 0.75, 0.9}) {
    std::remove("fiveaxis.pof");  // a stopped run appends its text to the named file
    PipedHost host({"-Sfiveaxis.CFG"}, "stdout.txt");
    ASSERT_TRUE(host.started());
    usleep(static_cast<useconds_t>(at * whole * 1e6));
    host.signal(SIGINT);
    const int status = host.finish();
    ASSERT_TRUE(WIFEXITED(status)) << at;
    const std::string pof = qdtest::readFile("fiveaxis.pof");
    if (pof.find("\n0: sigstat(0,0)\n") != std::string::npos) continue;  // ended before the signal
    EXPECT_EQ(WEXITSTATUS(status), 3) << at << "\n" << host.err().substr(0, 2000);
    EXPECT_NE(pof.find("\n0: sigstat(100,100)\n"), std::string::npos) << at;
    const std::size_t refusal = pof.find("error(6007");
    EXPECT_EQ(refusal, std::string::npos)
        << at << ": " << pof.substr(refusal == std::string::npos ? 0 : refusal, 160);
    EXPECT_EQ(host.err().find("6007"), std::string::npos) << at << "\n" << host.err();
  }
}
