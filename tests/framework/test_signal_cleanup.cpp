// The clean-up a second stop signal leaves: the run's own files in its temporary folder go, by the
// names the run made them under, and the folder with them only when nothing else is left in it.
// A file the user put into the run's folder while the run worked stays, and the folder with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "qdmill/qdmill.h"
#include "support/host_process.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

using qdtest::TempDirTest;

namespace {

// Makes a run folder in base and anchors it, as a run does; its path.
std::string anchoredRunFolder(const char* base) {
  char out[512];
  PlatFileId id;
  if (platMakeRunFolder(base, out, sizeof out, &id) != 1) return "";
  if (platAnchorFolder(out, &id) != 1) return "";
  return out;
}

// Writes a file the way the run writes its own (noted as the run's).
bool writeAsTheRun(const std::string& path) {
  std::FILE* f = platOpenNoLink(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs("the run's", f);
  return std::fclose(f) == 0;
}

}  // namespace

// The signal-time removal keeps to the rule of a run's end: the names the run made go, an entry
// of the user's stays and so does the folder; a folder holding only the run's files goes whole.
// Names beyond the fixed room for them stay (never removed by guess), and the folder with them. A
// run that keeps its files (removeTempFiles false) had them removed by the second signal, where its
// own end keeps them: they stay, every one, and the next folder anchored is no longer kept.
TEST_F(TempDirTest, SignalTimeRemovalTakesOnlyTheNamesTheRunMade) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  struct Case {
    const char* what;
    int runFiles;
    bool userFile;
    bool folderGone;
    bool kept = false;
  };
  const Case cases[] = {{"only the run's files", 3, false, true},
                        {"a file of the user's beside them", 3, true, false},
                        {"more names than the room kept for them", 300, false, false},
                        {"a run that keeps its files", 3, false, false, true}};
  for (const Case& c : cases) {
    const std::string folder = anchoredRunFolder("base");
    ASSERT_FALSE(folder.empty()) << c.what;
    if (c.kept) platKeepAnchoredFolder(1);
    std::vector<std::string> runNames;
    for (int i = 0; i < c.runFiles; ++i) {
      const std::string name = i < 3 ? std::vector<std::string>{"tmp.qdx", "tmp.pcf", "tmp.pof"}[i]
                                     : std::to_string(i) + ".qdx";
      ASSERT_TRUE(writeAsTheRun(folder + "/" + name)) << c.what << ": " << name;
      runNames.push_back(name);
    }
    if (c.userFile) qdtest::writeFile(folder + "/notes.txt", "the user's");

    EXPECT_EQ(qdCSremoveRunFiles(), c.kept ? kPlatAnchoredKept : c.folderGone ? 1 : 0) << c.what;
    struct stat st {};
    EXPECT_EQ(lstat(folder.c_str(), &st) == 0, !c.folderGone) << c.what;
    if (c.kept) {
      EXPECT_EQ(qdtest::folderNames(folder.c_str()),
                (std::vector<std::string>{"tmp.pcf", "tmp.pof", "tmp.qdx"}))
          << c.what;
      EXPECT_EQ(qdtest::readFile(folder + "/tmp.pof"), "the run's") << c.what;
    }
    if (c.userFile) {
      EXPECT_EQ(qdtest::folderNames(folder.c_str()), std::vector<std::string>{"notes.txt"})
          << c.what;
      EXPECT_EQ(qdtest::readFile(folder + "/notes.txt"), "the user's") << c.what;
    }
    if (c.runFiles > 256) {
      EXPECT_EQ(qdtest::folderNames(folder.c_str()).size(), std::size_t(c.runFiles - 256))
          << c.what << ": the names noted first are gone, the rest stay";
    }
    platReleaseFolder();
    EXPECT_EQ(qdCSremoveRunFiles(), 0) << c.what << ": nothing anchored, nothing removed";
    if (!c.folderGone) {
      EXPECT_EQ(platRemoveFolderTree(folder.c_str()), 1) << c.what;
    }
  }
  // Names removed at a run's end are forgotten: a file the user later puts under such a name
  // stays. (A folder anchored anew is not kept: the kept run's request ended with its folder.)
  const std::string folder = anchoredRunFolder("base");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(writeAsTheRun(folder + "/tmp.qdx"));
  qdtest::writeFile(folder + "/keep.txt", "the user's");
  EXPECT_EQ(platRemoveAnchoredFolder(), 0);
  qdtest::writeFile(folder + "/tmp.qdx", "the user's now");
  EXPECT_EQ(qdCSremoveRunFiles(), 0);
  EXPECT_EQ(qdtest::readFile(folder + "/tmp.qdx"), "the user's now");
  platReleaseFolder();
  EXPECT_EQ(platRemoveFolderTree(folder.c_str()), 1);
}

// The run's folder moved aside during the run and a folder of the user's put at its path (a
// user's own hand, or one who may rename names in its base): the second signal's removal takes
// the run's files from the folder the run made, wherever it now lies, and leaves the folder at the
// path as it is, an empty one as well as one holding files named like the run's.
TEST_F(TempDirTest, SignalTimeRemovalLeavesTheFolderNowAtTheRunFoldersPath) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  const struct {
    const char* what;
    std::vector<std::string> entries;  // the folder now at the path holds these
  } cases[] = {
      {"an empty folder", {}},
      {"a folder holding files named like the run's", {"notes.txt", "tmp.pof", "tmp.qdx"}}};
  for (const auto& c : cases) {
    const std::string folder = anchoredRunFolder("base");
    ASSERT_FALSE(folder.empty()) << c.what;
    for (const char* name : {"tmp.qdx", "tmp.pof"}) {
      ASSERT_TRUE(writeAsTheRun(folder + "/" + name)) << c.what << ": " << name;
    }
    ASSERT_EQ(rename(folder.c_str(), "base/moved"), 0) << c.what;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << c.what;
    for (const std::string& name : c.entries) qdtest::writeFile(folder + "/" + name, "the user's");

    EXPECT_EQ(qdCSremoveRunFiles(), 0) << c.what << ": no folder of the run's removed";
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.what << ": the folder at the path was removed";
    EXPECT_EQ(qdtest::folderNames(folder.c_str()), c.entries) << c.what;
    for (const std::string& name : c.entries) {
      EXPECT_EQ(qdtest::readFile(folder + "/" + name), "the user's") << c.what << ": " << name;
    }
    EXPECT_TRUE(qdtest::folderNames("base/moved").empty())
        << c.what << ": the run's own files go from the folder it made";
    platReleaseFolder();
    EXPECT_EQ(platRemoveFolderTree(folder.c_str()), 1) << c.what;
    EXPECT_EQ(platRemoveFolderTree("base/moved"), 1) << c.what;
  }
}

namespace {

// The generated sphere on its plate roughed with a small flat end mill in many levels: a run of
// seconds that pockets each level through its temporary files.
const char kLongJob[] =
    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 3\nallowance := 0.2\n"
    "surface := 31\ndepth := 32\ninfeedDepth := 0.5\ninfeedLength := 1.2\n"
    "clearancePlane := 40\nstrategy := contourParallel\ntempDirectory := tmpd\n";

}  // namespace

// The second Ctrl-C removed the run's whole folder, with a file the user had put there while the
// run worked. Now the run's own files go, by their names, and the folder only when that leaves it
// empty: the user's file survives in it. (A folder holding only the run's files goes whole: the
// removal's own test above, and the host's stop tests.)
TEST_F(TempDirTest, HostSecondSignalLeavesTheUsersFileInTheRunFolder) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::sphereOnPlate(),
                                    qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("long.pcf", kLongJob);
  ASSERT_EQ(mkdir("tmpd", 0755), 0);
  qdtest::PipedHost host({"--records", "-Slong"}, "stdout.txt");
  ASSERT_TRUE(host.started());
  // The slicing of the levels: the run's Z-path file is in its folder.
  ASSERT_TRUE(host.readUntil(
      [](const std::string& line) { return line.find(" text 3009,3,") != std::string::npos; }));
  host.awaitBlocked();
  const std::vector<std::string> runFolders = qdtest::folderNames("tmpd");
  ASSERT_EQ(runFolders.size(), 1u);
  const std::string folder = "tmpd/" + runFolders[0];
  EXPECT_FALSE(qdtest::folderNames(folder.c_str()).empty())
      << "the run's files are there when the signals come";
  qdtest::writeFile(folder + "/mine.txt", "the user's");
  // two signals, the second once the first is taken (so that they are not merged into one)
  host.signal(SIGINT);
  host.awaitTaken(SIGINT);
  host.signal(SIGINT);
  const int status = host.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(qdtest::folderNames(folder.c_str()), std::vector<std::string>{"mine.txt"})
      << "the run's own files are gone, the user's stays";
  EXPECT_EQ(qdtest::readFile(folder + "/mine.txt"), "the user's");
}
