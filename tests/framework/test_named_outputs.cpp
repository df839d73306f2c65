// Files a job names for writing are reached only where the user's own folders lead: the way to
// each is judged where its links lie, the folder is held open from the check to the write, a file
// another user planted is refused, the writability probe is made only in a judged folder, and the
// run's folder is never taken for another folder put at its name, nor emptied of what it did not
// make.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/run_folder.h"
#include "support/folder_scene.h"
#include "support/temp_dir.h"

using NamedOutputTest = qdtest::TempDirTest;

namespace {
using qdtest::asRoot;
using qdtest::kOtherUser;
using qdtest::makeFolder;

// A stream holding text, read from its start.
struct Text {
  std::FILE* f = nullptr;
  explicit Text(const char* text) {
    f = std::tmpfile();
    if (f != nullptr) std::fputs(text, f);
  }
  ~Text() {
    if (f != nullptr) std::fclose(f);
  }
};

// Counts the names made in a folder from the moment it is made (inotify), however briefly they
// lived: the probe is made and removed at once.
struct MadeWatch {
  int fd = -1;
  explicit MadeWatch(const char* folder) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, folder, IN_CREATE) < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~MadeWatch() {
    if (fd >= 0) close(fd);
  }
  int made() const {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_CREATE) != 0) ++n;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }
};

struct PlaceCase {
  const char* path;
  bool rootOnly;    // needs a file or link of another user (chown)
  const char* why;  // null: the place opens; else part of the refusal's reason
};
}  // namespace

// A job's file named through a link in a folder others may write, through a folder others may
// rename, through another user's link in a sticky folder, or a file he planted there, had the
// run's text go where he chose. Each is refused with its reason; the user's own ways open, and so
// does a file in a folder open to others under folders closed to them.
TEST_F(NamedOutputTest, TheWayToANamedFileIsJudgedWhereItsLinksLie) {
  qdtest::makeFolderScene();
  const std::string here = std::filesystem::current_path().string();
  const std::string openWhy =
      "others may write to the folder " + here + "/open and it is not sticky";
  const PlaceCase cases[] = {
      {"open/L/out.pof", false, "the link open/L lies in the folder open, which others may write"},
      {"open/D/out.pof", false, openWhy.c_str()},
      {"sticky/L/out.pof", true, "the link sticky/L belongs to another user"},
      {"sticky/planted.pof", true, kPlatForeignFileWhy},
      {"sticky/new.pof", false, nullptr},
      {"sticky/own.pof", false, nullptr},
      // a file's own folder open to others: no one can put another folder in its place
      {"open/new.pof", false, nullptr},
      {"mine/L/out.pof", false, nullptr},
      {"mine/D/out.pof", false, nullptr},
      {"out.pof", false, nullptr},
  };
  for (const PlaceCase& c : cases) {
    if (c.rootOnly && !asRoot()) continue;
    PlatPlace* place = nullptr;
    char why[512] = "x";
    const int opened = platPlaceOpen(c.path, &place, why, sizeof why);
    if (c.why == nullptr) {
      EXPECT_EQ(opened, 1) << c.path << ": " << why;
      EXPECT_NE(place, nullptr) << c.path;
    } else {
      EXPECT_EQ(opened, kPlatPlaceRefused) << c.path;
      EXPECT_EQ(place, nullptr) << c.path;
      EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.path << ": " << why;
    }
    platPlaceClose(place);
  }
  EXPECT_EQ(qdtest::readFile("private/out.pof"), "the user's\n");
  PlatPlace* place = nullptr;
  char why[64];
  EXPECT_EQ(platPlaceOpen("missing/out.pof", &place, why, sizeof why), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platPlaceOpen("mine/", &place, why, sizeof why), 0) << "no file named";
  EXPECT_EQ(place, nullptr);
}

// The check and the write are apart by a whole run: a folder on the way renamed and replaced by a
// link to the user's private folder, or the user's own link turned there, after the check, sent
// the run's text into the private folder's out.pof. The write goes into the folder checked, the
// append and the replacement alike; the private file keeps its text.
TEST_F(NamedOutputTest, AWayTurnedAfterTheCheckLeadsTheTextNowhereElse) {
  qdtest::makeFolderScene();
  makeFolder("mine/a", 0755);
  ASSERT_EQ(symlink("a", "mine/T"), 0);
  const struct {
    const char* named;
    const char* turn;     // what the turn does: "rename" D aside, or re-point T
    const char* written;  // where the text must arrive
  } cases[] = {{"mine/D/out.pof", "rename", "mine/moved/out.pof"},
               {"mine/T/out.pof", "relink", "mine/a/out.pof"}};
  for (const auto& c : cases) {
    for (const bool replace : {false, true}) {
      PlatPlace* place = nullptr;
      char why[512] = "";
      ASSERT_EQ(platPlaceOpen(c.named, &place, why, sizeof why), 1) << c.named << ": " << why;
      if (std::strcmp(c.turn, "rename") == 0) {
        ASSERT_EQ(rename("mine/D", "mine/moved"), 0);
        ASSERT_EQ(symlink("../private", "mine/D"), 0);
      } else {
        ASSERT_EQ(unlink("mine/T"), 0);
        ASSERT_EQ(symlink("../private", "mine/T"), 0);
      }
      Text run("0: the run's\n");
      ASSERT_NE(run.f, nullptr);
      EXPECT_EQ(replace ? platPlaceReplaceWhole(place, run.f) : platPlaceAppendWhole(place, run.f),
                1)
          << c.named << " " << std::strerror(errno);
      platPlaceClose(place);
      EXPECT_EQ(qdtest::readFile(c.written), "0: the run's\n") << c.named << " replace " << replace;
      EXPECT_EQ(qdtest::readFile("private/out.pof"), "the user's\n") << c.named;
      // back as before for the next round
      std::filesystem::remove(c.written);
      if (std::strcmp(c.turn, "rename") == 0) {
        ASSERT_EQ(unlink("mine/D"), 0);
        ASSERT_EQ(rename("mine/moved", "mine/D"), 0);
      } else {
        ASSERT_EQ(unlink("mine/T"), 0);
        ASSERT_EQ(symlink("a", "mine/T"), 0);
      }
    }
  }
}

// Another user adds a file of his at the name in a sticky folder while the run works (he may add
// names there): the run's text went into his file. Neither the append, the replacement nor the
// report's line writes into it; his file stays as he made it.
TEST_F(NamedOutputTest, AFilePlantedAfterTheCheckIsRefused) {
  if (!asRoot()) GTEST_SKIP() << "needs a file of another user (chown)";
  qdtest::makeFolderScene();
  PlatPlace* place = nullptr;
  char why[512] = "";
  ASSERT_EQ(platPlaceOpen("sticky/late.pof", &place, why, sizeof why), 1) << why;
  EXPECT_EQ(platPlaceKind(place), kPlatNoFile);
  qdtest::writeFile("sticky/late.pof", "his\n");
  ASSERT_EQ(chown("sticky/late.pof", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod("sticky/late.pof", 0666), 0);
  EXPECT_EQ(platPlaceKind(place), kPlatForeignFile);
  Text run("0: the run's\n");
  ASSERT_NE(run.f, nullptr);
  EXPECT_EQ(platPlaceAppendWhole(place, run.f), kPlatPlaceRefused);
  EXPECT_EQ(platPlaceReplaceWhole(place, run.f), kPlatPlaceRefused);
  EXPECT_EQ(platPlaceAppendText(place, "stopcode: 0\n", 12), kPlatPlaceRefused);
  platPlaceClose(place);
  EXPECT_EQ(qdtest::readFile("sticky/late.pof"), "his\n");
  EXPECT_EQ(qdtest::folderNames("sticky"),
            (std::vector<std::string>{"L", "late.pof", "own.pof", "planted.pof"}))
      << "nothing left beside it";
}

// The job check tried whether the temporary folder takes a file before the way to it was judged:
// through a link another user could turn, its probe was made and removed in whatever folder he
// chose. Nothing is made through a refused way; a judged way takes the probe (the watch sees it).
TEST_F(NamedOutputTest, TheProbeIsMadeOnlyWhereTheWayIsJudged) {
  qdtest::makeFolderScene();
  const MadeWatch watch("private");
  ASSERT_GE(watch.fd, 0);
  std::vector<const char*> refused = {"open/L", "open/D"};
  if (asRoot()) refused.push_back("sticky/L");
  for (const char* folder : refused) {
    char why[512] = "";
    EXPECT_EQ(platProbeFolder(folder, why, sizeof why), kPlatPlaceRefused) << folder;
    EXPECT_NE(why[0], '\0') << folder;
  }
  EXPECT_EQ(watch.made(), 0) << "a probe was made through a refused way";
  char why[512] = "";
  EXPECT_EQ(platProbeFolder("mine/L", why, sizeof why), 1) << why;
  EXPECT_EQ(watch.made(), 1) << "the user's own link leads the probe there";
  EXPECT_EQ(qdtest::folderNames("private"), std::vector<std::string>{"out.pof"});
  EXPECT_EQ(platProbeFolder("missing", why, sizeof why), 0);
}

namespace {
// Puts the user's folder "keep" (five files, a subfolder with a file, a link) at the name of the
// run's folder between its making and its opening; the folder made goes to "base/made".
void swapInKeep(const char* path) {
  ASSERT_EQ(rename(path, "base/made"), 0);
  ASSERT_EQ(rename("keep", path), 0);
}

std::vector<std::string> keepEntries() {
  return {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "link", "sub"};
}
}  // namespace

// The user's own folder put at the run folder's name between its making and its opening (the
// same-user swap) was taken for the run's, and the run's end removed every entry in it. It is
// refused and left whole; no folder is open.
TEST_F(NamedOutputTest, AFolderSwappedInBeforeTheRunOpensItIsLeftWhole) {
  makeFolder("base", 0755);
  makeFolder("keep", 0755);
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) {
    qdtest::writeFile(std::string("keep/") + name, name);
  }
  makeFolder("keep/sub", 0755);
  qdtest::writeFile("keep/sub/inner.txt", "inner");
  ASSERT_EQ(symlink("1.txt", "keep/link"), 0);
  platSetRunFolderMkdirHookForTest(swapInKeep);
  int owner = 0;
  errno = 0;
  const char* opened = runFolderOpen(&owner, "base");
  platSetRunFolderMkdirHookForTest(nullptr);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(runFolderPath(), nullptr);
  ASSERT_NE(runFolderProblem(), nullptr);
  EXPECT_NE(std::string(runFolderProblem()).find("was replaced before the run opened it"),
            std::string::npos)
      << runFolderProblem();
  std::vector<std::string> names = qdtest::folderNames("base");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "made");
  const std::string swapped = "base/" + names[1];
  EXPECT_EQ(qdtest::folderNames(swapped.c_str()), keepEntries());
  EXPECT_EQ(qdtest::readFile(swapped + "/sub/inner.txt"), "inner");
  EXPECT_EQ(runFolderClose(&owner, 0), 1) << "none open: nothing to do";
  EXPECT_EQ(qdtest::folderNames(swapped.c_str()), keepEntries());
}

// The run's end removes what the run made there, by name, and nothing else: an entry it did not
// make keeps the folder (ENOTEMPTY), and a folder the run left clean goes.
TEST_F(NamedOutputTest, TheRunsEndRemovesOnlyWhatTheRunMade) {
  makeFolder("base", 0755);
  int owner = 0;
  const char* opened = runFolderOpen(&owner, "base");
  ASSERT_NE(opened, nullptr) << (runFolderProblem() != nullptr ? runFolderProblem() : "");
  const std::string made = opened;
  ASSERT_EQ(platAppendText((made + "/tmp.zpa").c_str(), "z", 1), 1);
  std::FILE* f = platOpenNoLink((made + "/tmp.pof").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(platCreateNewFile((made + "/tmp.pcf").c_str()), 1);
  ASSERT_EQ(platRename((made + "/tmp.pcf").c_str(), (made + "/tmp.qdx").c_str()), 1);
  qdtest::writeFile(made + "/notes.txt", "not the run's");
  errno = 0;
  EXPECT_EQ(runFolderClose(&owner, 0), 0);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(qdtest::folderNames(made.c_str()), std::vector<std::string>{"notes.txt"});

  opened = runFolderOpen(&owner, "base");
  ASSERT_NE(opened, nullptr);
  const std::string clean = opened;
  ASSERT_EQ(platAppendText((clean + "/tmp.zpa").c_str(), "z", 1), 1);
  EXPECT_EQ(runFolderClose(&owner, 0), 1);
  EXPECT_FALSE(qdtest::fileExists(clean));
}
