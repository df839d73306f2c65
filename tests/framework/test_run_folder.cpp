// The run's own temporary folder: made in the named folder by the first run that asks, shared by
// a run nested in it through the host entry, removed (or kept) by its maker only, and replaced
// when a run left it open.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "framework/platform.h"
#include "framework/run_folder.h"
#include "qdmill/qdmill.h"
#include "support/place_write.h"
#include "support/temp_dir.h"
#include "test_record.h"

using qdtest::TempDirTest;

namespace {
bool isFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Two records: the outer's compute opens the folder, runs the inner through the host entry (a
// nested run, as a host callback would), and records what each saw.
struct Nesting {
  CycleRecord outer = qdtest::testRecord();
  CycleRecord inner = qdtest::testRecord();
  std::string outerPath, innerPath;
  bool aliveAfterInner = false;
};
Nesting* nesting = nullptr;

int innerCompute(CycleRecord* c) {
  const char* p = runFolderOpen(c, "elsewhere");  // a nested run's own base does not count
  nesting->innerPath = p != nullptr ? p : "";
  runFolderClose(c, 0);
  return 1;
}

int outerCompute(CycleRecord* c) {
  const char* p = runFolderOpen(c, "base");
  nesting->outerPath = p != nullptr ? p : "";
  qdtest::TestArgs args({"-Sinner"});
  qdCSexecCycle(&nesting->inner, args.argc(), args.argv(), nullptr);
  nesting->aliveAfterInner = isFolder(nesting->outerPath) && runFolderPath() != nullptr;
  return 1;
}

int outerEnd(CycleRecord* c) {
  runFolderClose(c, 0);
  return 1;
}
}  // namespace

TEST_F(TempDirTest, NestedRunSharesItsParentsFolderWhichGoesWithTheParent) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  Nesting n;
  nesting = &n;
  n.outer.slots.phaseCompute = outerCompute;
  n.outer.slots.phaseEnd = outerEnd;
  n.inner.slots.phaseCompute = innerCompute;
  qdtest::TestArgs args({"-Souter"});
  ASSERT_EQ(qdCSexecCycle(&n.outer, args.argc(), args.argv(), nullptr), 1);
  nesting = nullptr;
  EXPECT_EQ(n.outerPath.rfind("base/qdmill-", 0), 0u) << n.outerPath;
  EXPECT_EQ(n.innerPath, n.outerPath);
  EXPECT_TRUE(n.aliveAfterInner) << "the nested run's end leaves its parent's folder";
  EXPECT_FALSE(isFolder(n.outerPath)) << "the maker's end removes it";
  EXPECT_EQ(runFolderPath(), nullptr);
  EXPECT_TRUE(qdtest::fileExists("base")) << "the named folder stays";
}

// Outside the host entry (the runs of the tests): one maker at a time. A folder left open by a
// run that is over is removed when the next run opens one; a kept folder stays on disk.
TEST_F(TempDirTest, RunFolderOwnersAndLeftovers) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  int a = 0, b = 0;
  const std::string first = runFolderOpen(&a, "base");
  EXPECT_EQ(runFolderOwner(), &a);
  EXPECT_TRUE(isFolder(first));
  // a run file, made as the run makes its files (the end removes what the run made)
  ASSERT_EQ(qdtest::appendRunFile((first + "/tmp.pof").c_str(), "x"), 1);
  const std::string again = runFolderOpen(&a, "base");  // a's run again: the old one is over
  EXPECT_NE(again, first);
  EXPECT_FALSE(isFolder(first));
  const std::string other = runFolderOpen(&b, "base");  // another run at the same depth
  EXPECT_NE(other, again);
  EXPECT_FALSE(isFolder(again));
  EXPECT_EQ(runFolderClose(&a, 0), 1) << "not a's: nothing happens";
  EXPECT_TRUE(isFolder(other));
  EXPECT_EQ(runFolderClose(&b, 1), 1);
  EXPECT_TRUE(isFolder(other)) << "kept on request";
  EXPECT_EQ(runFolderPath(), nullptr);
  EXPECT_EQ(runFolderOpen(&a, "no-such-folder"), nullptr);
  EXPECT_EQ(runFolderOpen(nullptr, "base"), nullptr);
  EXPECT_EQ(runFolderPath(), nullptr);
}

// A path that starts with the run folder's but climbs out of it through ".." is no run file: it
// is judged as any other path (an open folder on its way refuses it) and never noted as made, so
// the run's end removes nothing outside its folder (it had removed the user's file beside it).
TEST_F(TempDirTest, APathLeavingTheRunFolderThroughDotDotIsNoRunFile) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  ASSERT_EQ(mkdir("base/open", 0755), 0);
  ASSERT_EQ(chmod("base/open", 0777), 0);
  ASSERT_EQ(mkdir("base/open/D", 0755), 0);
  qdtest::writeFile("base/mine.txt", "the user's\n");
  int run = 0;
  const char* opened = runFolderOpen(&run, "base");
  ASSERT_NE(opened, nullptr);
  const std::string folder = opened;
  ASSERT_EQ(qdtest::appendRunFile((folder + "/tmp.pof").c_str(), "x"), 1);
  ASSERT_EQ(qdtest::appendRunFile((folder + "/../mine.txt").c_str(), "y\n"), 1);
  PlatPlace* place = nullptr;
  char why[512] = "";
  EXPECT_EQ(platPlaceOpen((folder + "/../open/D/out.pof").c_str(), &place, why, sizeof why),
            kPlatPlaceRefused)
      << why;
  platPlaceClose(place);
  EXPECT_EQ(runFolderClose(&run, 0), 1);
  EXPECT_FALSE(isFolder(folder)) << "the run's own file went, and its folder with it";
  EXPECT_EQ(qdtest::readFile("base/mine.txt"), "the user's\ny\n");
}

// Another user who may rename names beside a run's folder moved it aside mid-run and put his own
// folder there with a link named like a run file, and the run wrote through it into the user's
// file. A base open to others is refused before anything is made, telling why. A folder swapped
// all the same (by someone the folder's modes cannot stop) is noticed: the run's end leaves what
// now has the name alone, and the file behind the planted link is untouched.
TEST_F(TempDirTest, ARunFolderAnotherUserCouldSwapIsRefusedAndASwappedOneLeftAlone) {
  ASSERT_EQ(mkdir("open", 0700), 0);
  ASSERT_EQ(chmod("open", 0777), 0);
  int a = 0;
  errno = 0;
  EXPECT_EQ(runFolderOpen(&a, "open"), nullptr);
  EXPECT_EQ(errno, EACCES);
  ASSERT_NE(runFolderProblem(), nullptr);
  EXPECT_NE(std::string(runFolderProblem()).find("/open and it is not sticky"), std::string::npos)
      << runFolderProblem();
  EXPECT_TRUE(qdtest::folderNames("open").empty());
  EXPECT_EQ(runFolderPath(), nullptr);

  ASSERT_EQ(mkdir("base", 0755), 0);
  qdtest::writeFile("victim.txt", "the user's");
  const std::string made = runFolderOpen(&a, "base");
  EXPECT_EQ(runFolderProblem(), nullptr);
  qdtest::writeFile(made + "/tmp.zpa", "the run's");
  EXPECT_EQ(runFolderIntact(), 1);
  ASSERT_EQ(rename(made.c_str(), "base/moved"), 0);
  ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
  ASSERT_EQ(symlink("../../victim.txt", (made + "/tmp.pof").c_str()), 0);
  EXPECT_EQ(runFolderIntact(), 0);
  errno = 0;
  EXPECT_EQ(runFolderClose(&a, 0), 0);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(runFolderPath(), nullptr);
  EXPECT_EQ(qdtest::folderNames(made.c_str()), std::vector<std::string>{"tmp.pof"})
      << "not the run's to remove";
  EXPECT_EQ(qdtest::readFile("victim.txt"), "the user's");
}

namespace {
// Moves the base of the run's folder aside once the folder is made in it, and puts an empty folder
// of the same name in its place.
void moveBaseAside(const char*) {
  ASSERT_EQ(rename("base", "moved"), 0);
  ASSERT_EQ(mkdir("base", 0755), 0);
}
}  // namespace

// The base moved aside while the run's folder was made in it: the folder's path no longer leads
// to the folder made, so the run's files would go by a name another folder now has. The run is
// refused saying so, the folder it made is removed again, and nothing is made in the new base.
TEST_F(TempDirTest, ARunFolderWhoseBaseIsMovedWhileItIsMadeIsRefused) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  platSetRunFolderMkdirHookForTest(moveBaseAside);
  int owner = 0;
  const char* opened = runFolderOpen(&owner, "base");
  platSetRunFolderMkdirHookForTest(nullptr);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(runFolderPath(), nullptr);
  ASSERT_NE(runFolderProblem(), nullptr);
  EXPECT_NE(std::string(runFolderProblem())
                .find("the folder was moved or replaced while the run's folder was made in it"),
            std::string::npos)
      << runFolderProblem();
  EXPECT_TRUE(qdtest::folderNames("moved").empty()) << "the folder made is removed again";
  EXPECT_TRUE(qdtest::folderNames("base").empty());
}
