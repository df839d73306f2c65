// Runs of the host program qdmill that stay apart: several processes on one job folder and one
// temporary folder at once each give the toolpath of the job run alone; a run leaves nothing in
// the temporary folder after a success, a failure or a break; a model path that names a FIFO, a
// folder or a device fails the run at once, naming the file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_run.h"
#include "support/pof_stamps.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

using CycleJobTest = qdtest::TempDirTest;

namespace {

using qdtest::hostBuilt;
using qdtest::HostProcess;
using qdtest::startHost;
using qdtest::waitHost;

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

}  // namespace

// Two runs at once in one folder overwrote each other's temporary files, and none gave the lone
// run's toolpath. Two and then four processes start together, a few times over: every POF is the
// lone run's, line for line apart from times and job ids, and "tmp" is left empty. Four levels
// (a thousand moves) keep the runs side by side through every temporary file each level writes
// and reads, at half the eight levels' time for the fifteen runs.
TEST_F(CycleJobTest, ConcurrentRunsEachGiveTheLoneRunsToolpath) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob("infeedDepth := 8\n");
  const HostProcess lone = startHost({"-Sjob"}, "lone");
  ASSERT_EQ(waitHost(lone), 0) << qdtest::readFile(lone.err);
  const std::string expected = qdtest::withoutRunStamps(qdtest::readFile(lone.out));
  {
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, expected, tpc::Tool::flat(5), "lone run")));
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.02})));
    ASSERT_GT(path.moves.size(), 100u);
  }
  EXPECT_TRUE(entriesOf("tmp").empty()) << "the lone run's folder is removed";

  const struct { int processes, rounds; } plans[] = {{2, 3}, {4, 2}};
  for (const auto& plan : plans) {
    for (int round = 0; round < plan.rounds; ++round) {
      int gate[2];
      ASSERT_EQ(pipe(gate), 0);
      std::vector<HostProcess> runs;
      for (int i = 0; i < plan.processes; ++i) {
        runs.push_back(startHost({"-Sjob"}, "run" + std::to_string(i), gate));
      }
      close(gate[0]);
      close(gate[1]);  // every child's read returns: they start together
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string what = std::to_string(plan.processes) + " at once, round " +
                                 std::to_string(round) + ", run " + std::to_string(i);
        EXPECT_EQ(waitHost(runs[i]), 0) << what << "\n" << qdtest::readFile(runs[i].err);
        EXPECT_TRUE(qdtest::withoutRunStamps(qdtest::readFile(runs[i].out)) == expected)
            << what << ": the POF differs from the lone run's";
      }
      EXPECT_TRUE(entriesOf("tmp").empty()) << "the runs' folders are removed";
    }
  }
  // "rep.txt" got two whole lines per run.
  std::istringstream rep(qdtest::readFile("rep.txt"));
  std::string line;
  int lines = 0;
  while (std::getline(rep, line)) {
    EXPECT_TRUE(line.rfind("stopcode: 0", 0) == 0 || line.rfind("geszeit: ", 0) == 0) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 2 * (1 + 2 * 3 + 4 * 2));
}

// A run leaves "tmp" as it found it whatever its end: a success, a failure of the model (a missing
// file), a failed job check, and a user break after one move; a ".CFG" job likewise. Nothing new
// is left in the working folder but the outputs and "rep.txt". A run asked to keep its temporary
// files keeps them in its own folder, which shows where the run wrote them. The jobs cut four
// levels: what a run leaves does not hang on their number.
TEST_F(CycleJobTest, TheRunsFolderIsGoneAfterSuccessFailureAndBreak) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob("infeedDepth := 8\n");
  qdtest::writeFile("missing.pcf", qdtest::readFile("job.pcf") + "polySource := none.stl\n");
  qdtest::writeFile("bad.pcf", qdtest::readFile("job.pcf") + "infeedDepth := 0\n");
  qdtest::writeFile("job.CFG",
                    "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 31\n*TIEF -1\n"
                    "*VERTZUSTEL 8\n*HORIZUSTEL 3\n*SICHEBENE 40\n*BEARBEITRICHT 3\n*TMP_DIR tmp\n"
                    "*APT cfg.pof\n*SINGLEPOF_MODE 1\n");
  ASSERT_EQ(mkdir("outs", 0755), 0);
  const auto before = entriesOf(".");
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"-Sjob"}, 0},     {{"-Smissing"}, 1}, {{"-Sbad"}, 1}, {{"--break-after", "1", "-Sjob"}, 3},
      {{"-Sjob.CFG"}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const HostProcess p = startHost(c.args, "outs/" + std::to_string(n++));
    EXPECT_EQ(waitHost(p), c.exitCode) << c.args.back() << "\n" << qdtest::readFile(p.err);
    EXPECT_TRUE(entriesOf("tmp").empty()) << c.args.back();
  }
  for (const std::string& name : entriesOf(".")) {
    if (name == "rep.txt" || name == "cfg.pof") continue;
    EXPECT_NE(std::find(before.begin(), before.end(), name), before.end()) << name << " is new";
  }

  qdtest::writeFile("keep.pcf", qdtest::readFile("job.pcf") + "removeTempFiles := false\n");
  const HostProcess keep = startHost({"-Skeep"}, "outs/keep");
  ASSERT_EQ(waitHost(keep), 0) << qdtest::readFile(keep.err);
  const auto kept = entriesOf("tmp");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("qdmill-", 0), 0u) << kept[0];
  const auto files = entriesOf("tmp/" + kept[0]);
  for (const char* file : {"tmp.zpa", "tmp.pcf", "tmp.qdx", "tmp.pof"}) {
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
  }
}

// A folder for the runs' temporary files that cannot take one fails the run before it computes,
// with message 1108 naming the folder: a file in place of the folder, a folder whose name
// leaves no room for the run's own files within the longest path the system takes (4095
// characters; the folder shown by its start and end), and a folder others
// may write without the sticky bit (another user could move the run's folder aside mid-run and
// put his own there, whose links named like the run's files took its writes into the user's
// files: one grew from 19 bytes to 153 KB). The same folder made sticky serves (a job of four
// levels).
TEST_F(CycleJobTest, AFolderThatTakesNoRunFolderFailsTheRun) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob("infeedDepth := 8\n");
  std::string deep = "d";
  for (int i = 0; i < 20; ++i) deep.append("/").append(200, static_cast<char>('a' + i));
  deep.append("/").append(30, 'z');  // 4052 characters, within the system's paths
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  ASSERT_GT(deep.size(), 4031u);
  const std::string deepShown = deep.substr(0, 39) + "..." + deep.substr(deep.size() - 78);
  ASSERT_EQ(mkdir("open", 0700), 0);
  ASSERT_EQ(chmod("open", 0777), 0);
  qdtest::writeFile("victim.txt", "the user's");
  const struct {
    std::string folder, shown, why;
  } cases[] = {{"job.pcf", "job.pcf", "a file, not a folder"},
               {deep, deepShown,
                "a folder of " + std::to_string(deep.size()) +
                    " characters: the run's files in it would have paths longer than the system "
                    "takes (4095 characters); a folder of at most 4031"},
               {"open", "open",
                "the run's temporary folder cannot be made there: others may write to "
                "the folder " +
                    std::filesystem::current_path().string() + "/open and it is not sticky"}};
  for (const auto& c : cases) {
    const std::string base = qdtest::readFile("job.pcf");
    qdtest::writeFile("odd.pcf", base + "tempDirectory := " + c.folder + "\n");
    // the key's line: the one after the job's own
    const std::string line = std::to_string(std::count(base.begin(), base.end(), '\n') + 1);
    const HostProcess p = startHost({"-Sodd"}, "odd");
    EXPECT_EQ(waitHost(p), 1);
    const std::string err = qdtest::readFile(p.err);
    // the job's reading names the line; the run folder's own making names the key
    const std::string place = c.folder != "open" ? "odd.pcf:" + line + ": " : "";
    EXPECT_NE(err.find("qdmill: error 1108: " + place + "tempDirectory := " + c.shown + ": "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_EQ(qdtest::readFile(p.out).find("\n31: "), std::string::npos) << "nothing computed";
  }
  EXPECT_TRUE(entriesOf(deep).empty());
  EXPECT_TRUE(entriesOf("open").empty());

  ASSERT_EQ(chmod("open", 01777), 0);
  qdtest::writeFile("sticky.pcf", qdtest::readFile("job.pcf") + "tempDirectory := open\n");
  const HostProcess p = startHost({"-Ssticky"}, "sticky");
  EXPECT_EQ(waitHost(p), 0) << qdtest::readFile(p.err);
  EXPECT_NE(qdtest::readFile(p.out).find("\n31: "), std::string::npos);
  EXPECT_TRUE(entriesOf("open").empty());
}

// A run's folder moved aside mid-run and replaced by a folder whose links, named like the run's
// files, point at a file of the user's: the run wrote through them into that file (in a folder
// another user may write; here the test itself swaps it, which the folder's modes cannot stop).
// The run's files are reached through the folder it made, never through the links planted in
// the new one: the user's file is untouched and the planted folder keeps every link. The run
// fails with message 1108 naming the folder's key and the folder moved, never with "325: no disk
// space left" and never as done.
TEST_F(CycleJobTest, ARunFolderSwappedMidRunIsNeverWrittenThrough) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob("infeedDepth := 1\n");
  qdtest::writeFile("victim.txt", "the user's\n");
  const HostProcess p = startHost({"-Sjob"}, "swap");
  std::string made;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (made.empty() && std::chrono::steady_clock::now() < end) {
    for (const std::string& name : entriesOf("tmp")) {
      if (name.rfind("qdmill-", 0) == 0) made = "tmp/" + name;
    }
    if (made.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_FALSE(made.empty()) << "the run made no folder";
  // Swapped once the run writes in it: the run has reached its folder through a handle by then.
  // (Swapped between its making and its opening, the name's new folder is the one the run opens
  // and takes as its own, links and all, and removes at its end.)
  for (std::error_code ec; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::microseconds(200))) {
    if (!std::filesystem::is_empty(made, ec) || ec) break;
  }
  bool swapped = false;
  if (rename(made.c_str(), "moved") == 0 && mkdir(made.c_str(), 0700) == 0) {
    swapped = true;
    for (const char* name : {"tmp.zpa", "tmp.pof", "tmp.pcf", "tmp.qdx", "tmp_red.qdx"}) {
      EXPECT_EQ(symlink("../../victim.txt", (made + "/" + name).c_str()), 0) << name;
    }
  }
  const int code = waitHost(p);
  const std::string err = qdtest::readFile(p.err);
  EXPECT_EQ(code, swapped ? 1 : 0) << err;
  EXPECT_EQ(qdtest::readFile("victim.txt"), "the user's\n") << err;
  if (swapped) {
    EXPECT_NE(err.find("qdmill: error 1108: tempDirectory := tmp: the run's "), std::string::npos)
        << err;
    EXPECT_EQ(err.find("error 325"), std::string::npos) << err;
    // The run reaches its files through the folder it made: nothing of the planted folder is
    // written or removed.
    auto planted = entriesOf(made);
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(planted, (std::vector<std::string>{"tmp.pcf", "tmp.pof", "tmp.qdx", "tmp.zpa",
                                                 "tmp_red.qdx"}));
  }
}

// A full temporary folder was reported as "1108: out.pof: No space left on device", sending the
// user to the POF's disk, which had room. The message names the key of the temporary folder and
// the real failure, once; the POF stays as it was. Needs a small file system of its own, where
// one can be mounted.
TEST_F(CycleJobTest, AFullTemporaryFolderIsNamedByItsKey) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  ASSERT_EQ(mkdir("small", 0755), 0);
  if (mount("tmpfs", "small", "tmpfs", 0, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    ~Unmount() { umount2("small", MNT_DETACH); }
  } unmount;
  qdtest::writeFile("out.pof", "0: kept\n");
  qdtest::writeFile(
      "full.pcf", qdtest::readFile("job.pcf") + "tempDirectory := small\npofFilename := out.pof\n");
  const HostProcess p = startHost({"-Sfull"}, "full");
  EXPECT_EQ(waitHost(p), 1);
  const std::string err = qdtest::readFile(p.err);
  EXPECT_NE(err.find("error 1108: tempDirectory := small: "), std::string::npos) << err;
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  EXPECT_EQ(err.find("error 1108: out.pof:"), std::string::npos) << err;
  EXPECT_EQ(qdtest::readFile("out.pof"), "0: kept\n");
  EXPECT_TRUE(entriesOf("small").empty());
}

// A model path that names a FIFO blocked the run for ever in the loader. A FIFO, a folder and
// /dev/null as polySource fail the run at once (well within the bound, which is far below a
// hang), with a message naming the file.
TEST_F(CycleJobTest, APolySourceThatIsNoRegularFileFailsAtOnce) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  ASSERT_EQ(mkfifo("fifo.stl", 0600), 0);
  ASSERT_EQ(mkdir("folder.stl", 0700), 0);
  for (const char* model : {"fifo.stl", "folder.stl", "/dev/null"}) {
    qdtest::writeFile("odd.pcf",
                      qdtest::readFile("job.pcf") + "polySource := " + std::string(model) + "\n");
    const auto start = std::chrono::steady_clock::now();
    const HostProcess p = startHost({"-Sodd"}, "odd");
    EXPECT_EQ(waitHost(p, 30), 1) << model << ": ended, with the status of a failure";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << model;
    const std::string err = qdtest::readFile(p.err);
    EXPECT_NE(err.find(std::string("polySource ") + model +
                       ": not a regular file (a folder, a FIFO or a device)"),
              std::string::npos)
        << model << "\n"
        << err;
    EXPECT_TRUE(entriesOf("tmp").empty()) << model;
  }
}
