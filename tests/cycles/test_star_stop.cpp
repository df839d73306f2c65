// A roughing run with the axis-parallel strategy (a ".CFG" job's default) within a star boundary of
// many points round a box, stopped at several moments. The meander of such a level scored every
// candidate against every boundary segment without a stop poll: a 1,000-point star ran 43 s of
// processor time and a Ctrl-C ended it 7 to 17 s later. Here the stop comes through the signal
// word the host sets, at a chosen poll of the run's interrupt check, spread over the whole run:
// the run ends as stopped (status 100) at that poll, with no more than a few further polls (the
// loops on the way out), its POF text closed by the stop, the moves it wrote sound, and its
// temporary folder empty. Through the host, a SIGINT while the levels are cleared ends the run with
// exit code 3, its line and nothing left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/rpx5_record.h"
#include "framework/messages.h"
#include "qdmill/qdmill.h"
#include "rough_job.h"
#include "support/host_process.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

namespace {

using StarStopTest = qdtest::TempDirTest;

// The star's points: the same loops run for 200 points as for 1,000 (the issue's), at a fraction
// of the cost under the sanitizers.
constexpr int kStarPoints = 200;

// A box 30 x 30 x 10 about (50, 50) within a star of n points (radii 45 and 30) about it; a flat
// end mill of radius 5 from 10 down to 5 in two levels, stepover `stepover`, the strategy left at
// its default (axis-parallel); temporary files in "tmpd".
void writeStarJob(int n, double stepover) {
  qdtest::writeBoxJob({.stepover = stepover, .strategy = 0, .tmp = "tmpd"}, qdtest::starPoints(n));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  mkdir("tmpd", 0755);
}

// The names in a folder.
std::vector<std::string> listing(const char* folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder)) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// The interrupt check of the runs below: the library's own, counted. When the stop's moment comes
// it first sets the signal word to 100, as the host's signal handler does: at poll stopAt of the
// run, or with stopLevel > 0 at poll stopAt after the run said it pockets that level (message
// "36,<level>", which comes just before the level's meander). The host callback puts the check in
// place of the run's own at the set-up's tilt message (7102), sent once the run's check is
// installed and before the part and the boundary are read.
int pollsSeen = 0;
int stopAt = 0;     // 0: never
int stopLevel = 0;  // 0: stopAt counts from the run's start
int levelStart = -1;
int stoppedAt = 0;  // the poll that set the stop; 0: none
bool counting = false;
int countedCheck() {
  ++pollsSeen;
  const int from = stopLevel == 0 ? 0 : levelStart;
  if (stoppedAt == 0 && stopAt > 0 && from >= 0 && pollsSeen == from + stopAt) {
    qdCSsetSignal(nullptr, 100);
    stoppedAt = pollsSeen;
  }
  return rpx5BreakCheck();
}
int countFromTheSetUp(CycleRecord*, int layer, OutputRecord* r, void*) {
  if (layer != 0) return 0;
  const std::string text = r->text.text;
  if (!counting && text.rfind("7102,", 0) == 0) {
    out3dSetBreakCheck(countedCheck);
    counting = true;
  }
  if (stopLevel > 0 && text == "36," + std::to_string(stopLevel)) levelStart = pollsSeen;
  return 0;
}

// Runs "star.CFG" in this process with the counted check, to be stopped at poll at (0: never) of
// the run or after the pocketing of level; the status word.
int runCounted(int at, int level = 0) {
  pollsSeen = 0;
  stopAt = at;
  stopLevel = level;
  levelStart = -1;
  stoppedAt = 0;
  counting = false;
  std::remove("star.pof");
  std::string arg = "-Sstar.CFG";
  char* argv[] = {arg.data()};
  HostCallbacks host{};
  host.pair[0] = {countFromTheSetUp, nullptr};
  qdCSexecCycle(nullptr, 1, argv, &host);
  const int status = qdCSgetSignal(nullptr);
  out3dSetBreakCheck(nullptr);
  qdCSsetSignal(nullptr, 0);
  EXPECT_TRUE(counting) << "no set-up message";
  return status;
}

// The moves of a run, sound: no gouge within the allowance, rapids clear of the stock from 10 and
// of the part, no message of a failed step.
void expectSound(const tpc::Path& path, const std::string& what) {
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003}))) << what;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})))
      << what;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})))
      << what;
}

// The whole run polls throughout (a stepover of half the tool and one of its diameter); a stop
// at its first poll, half way, and at polls spread over the meanders of its levels (counted from
// the level's pocketing message: the meander's own polls lie some 30 to 240 on), ends the run
// there: a meander that polled and went on failed this.
TEST_F(StarStopTest, AStopAtAnyPollEndsTheRunThere) {
  struct Moment {
    int level;  // 0: the run's start
    int at;     // 0: a share of the run's polls, given by share
    double share;
  };
  const std::vector<Moment> half = {{0, 0, 0},   {0, 0, 0.5}, {1, 40, 0}, {1, 100, 0},
                                    {1, 160, 0}, {1, 220, 0}, {2, 60, 0}, {2, 180, 0}};
  const std::vector<Moment> diameter = {{1, 30, 0}, {1, 90, 0}, {1, 150, 0}};
  for (const double stepover : {5.0, 10.0}) {
    SCOPED_TRACE("stepover " + std::to_string(stepover));
    writeStarJob(kStarPoints, stepover);
    ASSERT_EQ(runCounted(0), 0);
    const int polls = pollsSeen;
    {
      const tpc::Path whole = qdtest::readRoughPof("star");
      expectSound(whole, "whole");
      EXPECT_EQ(qdtest::cutLevels(whole).size(), 2u);
    }
    ASSERT_GE(polls, 50) << "the run hardly polls";
    EXPECT_TRUE(listing("tmpd").empty());
    for (const Moment& m : stepover == 5.0 ? half : diameter) {
      const int at = m.at > 0 ? m.at : std::max(1, static_cast<int>(polls * m.share));
      SCOPED_TRACE("stop at poll " + std::to_string(at) + (m.level > 0 ? " of level " : " of ") +
                   (m.level > 0 ? std::to_string(m.level) : std::to_string(polls)));
      EXPECT_EQ(runCounted(at, m.level), 100);
      ASSERT_GT(stoppedAt, 0) << "the run ended before";
      // The loops on the way out may ask again; none goes on computing.
      EXPECT_LE(pollsSeen - stoppedAt, 8);
      const std::string pof = qdtest::readFile("star.pof");
      EXPECT_NE(pof.find("\n0: sigstat(100,100)\n"), std::string::npos);
      EXPECT_GE(pof.size(), 50u);
      EXPECT_NE(pof.substr(pof.size() - std::min<std::size_t>(pof.size(), 60))
                    .find("0: cycleEnd(3D 5-Axis Z-Level Roughing Cycle)\n"),
                std::string::npos);
      tpc::Path stopped;
      ASSERT_TRUE(tpc::passes(tpc::readPofText(stopped, pof, tpc::Tool::flat(5), "stopped")));
      expectSound(stopped, "stopped");
      for (const int code : {1103, 1511, 2001, 3003}) {
        EXPECT_TRUE(qdtest::messagesOf(stopped, code).empty()) << code;
      }
      EXPECT_TRUE(listing("tmpd").empty()) << "the run's folder was left";
    }
  }
}

// Through the host: SIGINT while the first level's moves go out ends the run with exit code 3, the
// lines of the signal and of the stop, no error, the POF text closed and the run's folder gone. A
// host that took no notice of the signal ran on to exit 0, and the test let that pass as a run
// that ended before the signal came. Now the run cannot end before it: the test stops reading the
// host's record listing at the first move, and the host stands still writing into the full pipe
// (shrunk to a page, so that it fills within a few records) until the signal has been sent.
TEST_F(StarStopTest, HostStoppedWhileClearingSaysSoAndLeavesNothing) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeStarJob(kStarPoints, 5);
  qdtest::PipedHost host({"--records", "-Sstar.CFG"}, "host.out",
                         [] { fcntl(STDERR_FILENO, F_SETPIPE_SZ, 4096); });
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil([](const std::string& line) {
    return line.find(" layer 31 type 31") != std::string::npos;
  })) << "the run ended before its first move";
  host.awaitBlocked();
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(host.pid()), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  ASSERT_EQ(ended.si_pid, 0) << "the host ended before the signal";
  host.signal(SIGINT);
  const int status = host.finish();
  const std::string& err = host.err();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3)
      << err.substr(err.size() - std::min<std::size_t>(err.size(), 2000));
  EXPECT_NE(err.find("qdmill: SIGINT received: the run was asked to stop"), std::string::npos);
  EXPECT_NE(err.find("qdmill: stopped by user break"), std::string::npos);
  EXPECT_EQ(err.find("qdmill: error "), std::string::npos);
  const std::string pof = qdtest::readFile("star.pof");
  EXPECT_NE(pof.find("\n0: sigstat(100,100)\n"), std::string::npos);
  tpc::Path stopped;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(stopped, pof, tpc::Tool::flat(5), "stopped")));
  expectSound(stopped, "stopped");
  EXPECT_TRUE(listing("tmpd").empty()) << "the run's folder was left";
}

}  // namespace
