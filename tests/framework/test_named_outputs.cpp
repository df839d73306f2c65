// Files a job names for writing are reached only where the user's own folders lead: the way to
// each is judged where its links lie, the folder is held open from the check to the write, a file
// another user planted is refused, the writability probe is made only in a judged folder, and the
// run's folder is never taken for another folder put at its name, nor emptied of what it did not
// make.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"
#include "framework/run_folder.h"
#include "support/folder_scene.h"
#include "support/place_write.h"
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
  ASSERT_EQ(qdtest::appendRunFile((made + "/tmp.zpa").c_str(), "z"), 1);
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
  ASSERT_EQ(qdtest::appendRunFile((clean + "/tmp.zpa").c_str(), "z"), 1);
  EXPECT_EQ(runFolderClose(&owner, 0), 1);
  EXPECT_FALSE(qdtest::fileExists(clean));
}

namespace {
// The writers a run reaches a named file with: the POF's whole append, the exchange file's
// replacement, and the line of the report, the by-pass POF and the methods trace.
enum class Writer { kAppendWhole, kReplaceWhole, kAppendText };
constexpr Writer kWriters[] = {Writer::kAppendWhole, Writer::kReplaceWhole, Writer::kAppendText};
const char* writerName(Writer w) {
  return w == Writer::kAppendWhole    ? "append whole"
         : w == Writer::kReplaceWhole ? "replace"
                                      : "line";
}

// Writes "0: the run's\n" at the place with the writer: 1, 0 or kPlatPlaceRefused.
int writeAt(PlatPlace* place, Writer w) {
  Text run("0: the run's\n");
  if (run.f == nullptr) return 0;
  if (w == Writer::kAppendText) return platPlaceAppendText(place, "0: the run's\n", 13);
  return w == Writer::kAppendWhole ? platPlaceAppendWhole(place, run.f)
                                   : platPlaceReplaceWhole(place, run.f);
}

// platPlaceOpen and writeAt of path: 1, 0 or kPlatPlaceRefused.
int writeNamed(const char* path, Writer w) {
  PlatPlace* place = nullptr;
  char why[512] = "";
  const int opened = platPlaceOpen(path, &place, why, sizeof why);
  if (opened != 1) return opened;
  const int written = writeAt(place, w);
  platPlaceClose(place);
  return written;
}

// Gives path (a file, folder or link) to the other user.
void giveAway(const char* path) {
  ASSERT_EQ(fchownat(AT_FDCWD, path, kOtherUser, kOtherUser, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Exchanges the names a and b in one step.
int exchange(const char* a, const char* b) {
  return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}
}  // namespace

// Every writer of a named file against the scenes another user sets: his own folder holding his
// file (mode 0666: it was written), his file planted in a sticky folder, a hard link to the
// user's file in a folder others may write (the user's file got the toolpath), a FIFO, and a way
// through ".." out of a folder others may rename. Each is refused and every file stays as it was;
// ".." is taken from the folder reached (through the user's link), not from the path's text.
TEST_F(NamedOutputTest, EveryWriterRefusesWhatAnotherUserControls) {
  qdtest::makeFolderScene();
  ASSERT_EQ(link("private/out.pof", "sticky/linked.pof"), 0);
  ASSERT_EQ(mkfifo("fifo.pof", 0666), 0);
  if (asRoot()) {
    makeFolder("his", 0755);
    qdtest::writeFile("his/out.pof", "his\n");
    ASSERT_EQ(chmod("his/out.pof", 0666), 0);
    giveAway("his/out.pof");
    giveAway("his");
  }
  const struct {
    const char* scene;
    const char* path;
    bool rootOnly;
    const char* kept;  // a file whose text must stay; null: none
    const char* text;  // its text
    const char* why;   // part of the refusal's reason from platPlaceOpen; null: a write error
  } cases[] = {
      {"his own folder", "his/out.pof", true, "his/out.pof", "his\n", kPlatForeignFileWhy},
      {"his planted file", "sticky/planted.pof", true, "sticky/planted.pof", "his\n",
       kPlatForeignFileWhy},
      {"a hard link", "sticky/linked.pof", false, "private/out.pof", "the user's\n",
       kPlatLinkedFileWhy},
      {"'..' out of an open folder", "open/D/../L/out.pof", false, "private/out.pof",
       "the user's\n", "others may write to the folder"},
      {"a FIFO", "fifo.pof", false, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && !asRoot()) continue;
    PlatPlace* place = nullptr;
    char why[512] = "";
    const int opened = platPlaceOpen(c.path, &place, why, sizeof why);
    if (c.why != nullptr) {
      EXPECT_EQ(opened, kPlatPlaceRefused) << c.scene;
      EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.scene << ": " << why;
    }
    platPlaceClose(place);
    for (const Writer w : kWriters) {
      // A FIFO is refused by the writers that open it; the replacement's caller refuses it by its
      // kind (platPlaceKind) before any text is made.
      if (c.kept == nullptr && w == Writer::kReplaceWhole) continue;
      EXPECT_NE(writeNamed(c.path, w), 1) << c.scene << ", " << writerName(w);
      if (c.kept != nullptr) {
        EXPECT_EQ(qdtest::readFile(c.kept), c.text) << c.scene;
      }
    }
  }
  EXPECT_EQ(qdtest::folderNames("private"), std::vector<std::string>{"out.pof"});
  // ".." of the folder the user's link leads to is the test's folder, not "mine".
  for (const Writer w : kWriters) {
    EXPECT_EQ(writeNamed("mine/L/../landed.pof", w), 1) << writerName(w);
    EXPECT_FALSE(qdtest::fileExists("mine/landed.pof"));
    EXPECT_TRUE(qdtest::fileExists("landed.pof"));
    std::remove("landed.pof");
  }
}

// Another user's link turned mid-run: the run's folder was judged at its start and held; he then
// exchanges his folder "d" in a sticky folder with his link "e" to the user's private folder.
// Every writer writes into the folder judged (now named "e"); the private file keeps its text.
TEST_F(NamedOutputTest, ALinkOfAnotherUserTurnedMidRunLeadsNoWriterAway) {
  if (!asRoot()) GTEST_SKIP() << "needs a link and a folder of another user (chown)";
  qdtest::makeFolderScene();
  makeFolder("sticky/d", 0755);
  giveAway("sticky/d");
  ASSERT_EQ(symlink("../private", "sticky/e"), 0);
  giveAway("sticky/e");
  for (const Writer w : kWriters) {
    PlatPlace* place = nullptr;
    char why[512] = "";
    ASSERT_EQ(platPlaceOpen("sticky/d/out.pof", &place, why, sizeof why), 1) << why;
    ASSERT_EQ(exchange("sticky/d", "sticky/e"), 0) << std::strerror(errno);
    EXPECT_EQ(writeAt(place, w), 1) << writerName(w);
    platPlaceClose(place);
    EXPECT_EQ(qdtest::readFile("sticky/e/out.pof"), "0: the run's\n") << writerName(w);
    EXPECT_EQ(qdtest::readFile("private/out.pof"), "the user's\n") << writerName(w);
    ASSERT_EQ(exchange("sticky/d", "sticky/e"), 0);
    std::remove("sticky/d/out.pof");
  }
  // Once turned, the way is refused: his link is met.
  ASSERT_EQ(exchange("sticky/d", "sticky/e"), 0);
  PlatPlace* place = nullptr;
  char why[512] = "";
  EXPECT_EQ(platPlaceOpen("sticky/d/out.pof", &place, why, sizeof why), kPlatPlaceRefused);
  EXPECT_NE(std::string(why).find("the link sticky/d belongs to another user"), std::string::npos)
      << why;
}

// The way was judged in two passes by name (the links as written, then the folders of the
// resolved path): a name that was a real folder at the first and a link at the second was judged
// by neither, and runs appended to, replaced and made run folders in the user's private folder.
// Another user exchanges his folder and his link to that folder in a loop, in a sticky folder
// (where his folder is a way a run may take) and in a folder open to all (where it is not), while
// runs go: nothing is ever written or made in the private folder.
TEST_F(NamedOutputTest, AFolderAndALinkExchangedInALoopNeverLeadARunAway) {
  if (!asRoot()) GTEST_SKIP() << "needs a link and a folder of another user (chown)";
  qdtest::makeFolderScene();
  for (const char* at : {"sticky", "open"}) {
    const std::string d = std::string(at) + "/d";
    const std::string e = std::string(at) + "/e";
    makeFolder(d.c_str(), 0755);
    giveAway(d.c_str());
    ASSERT_EQ(symlink("../private", e.c_str()), 0);
    giveAway(e.c_str());
  }
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread turner([&] {
    while (!stop.load()) {
      exchange("sticky/d", "sticky/e");
      exchange("open/d", "open/e");
      swaps.fetch_add(1);
    }
  });
  const MadeWatch watch("private");
  int written = 0;
  constexpr int kRuns = 240;
  for (int run = 0; run < kRuns; ++run) {
    const char* at = run % 2 == 0 ? "sticky" : "open";
    const std::string path = std::string(at) + "/d/out.pof";
    if (run % 8 == 7) {
      char out[512];
      char why[512];
      const std::string base = std::string(at) + "/d";
      EXPECT_NE(platMakeRunFolder(base.c_str(), out, sizeof out, nullptr, why, sizeof why), 1)
          << "a base in another user's folder";
      continue;
    }
    written += writeNamed(path.c_str(), kWriters[run % 3]) == 1 ? 1 : 0;
  }
  stop.store(true);
  turner.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(watch.made(), 0) << "a name was made in the private folder";
  EXPECT_EQ(qdtest::folderNames("private"), std::vector<std::string>{"out.pof"});
  EXPECT_EQ(qdtest::readFile("private/out.pof"), "the user's\n");
  std::printf("[ info ] %d of %d writes went into the judged folder, %ld exchanges\n", written,
              kRuns - kRuns / 8, swaps.load());
}

namespace {
// A judge that refuses the file "part.stl" had when the test noted it, as the run's inputs do.
PlatFileId judgedPart;
constexpr char kPartWhy[] = "one of the run's inputs, the part";
int refusePart(const PlatFileId* id, char* why, std::size_t whySize) {
  if (id->dev != judgedPart.dev || id->ino != judgedPart.ino) return 0;
  std::snprintf(why, whySize, "%s", kPartWhy);
  return 1;
}
}  // namespace

// The place of an output was judged once, when it was opened: the part linked at its name
// afterwards (ln -f part.stl out.pof, while the run computed) got the toolpath appended, and a
// bypass file so linked was removed with the part's other name. Each writer and the removal ask
// the place's judge again of the file they open or find: a hard link is refused (the judge's
// words), a symbolic link is refused by the appends (ELOOP) and judged through by the replacement
// and the removal; the part keeps its bytes. A file the judge does not refuse is written.
TEST_F(NamedOutputTest, AFileLinkedAtTheNameAfterTheOpenIsJudgedWhereItIsWritten) {
  qdtest::writeFile("part.stl", "the part\n");
  ASSERT_EQ(platFileIdOf("part.stl", &judgedPart), 1);
  enum Op { kAppendWhole, kReplaceWhole, kAppendText, kRemove };
  for (const bool hard : {true, false}) {
    for (const Op op : {kAppendWhole, kReplaceWhole, kAppendText, kRemove}) {
      SCOPED_TRACE(std::string(hard ? "hard link, " : "symbolic link, ") +
                   (op == kRemove ? "remove" : writerName(static_cast<Writer>(op))));
      PlatPlace* place = nullptr;
      ASSERT_EQ(platPlaceOpen("out.pof", &place, nullptr, 0), 1);
      platPlaceSetJudge(place, refusePart);
      ASSERT_EQ(hard ? link("part.stl", "out.pof") : symlink("part.stl", "out.pof"), 0);
      errno = 0;
      const int done =
          op == kRemove ? platPlaceRemove(place) : writeAt(place, static_cast<Writer>(op));
      const int err = errno;
      const bool throughLink = op == kReplaceWhole || op == kRemove;
      if (op == kRemove) {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(err, EACCES);
      } else if (hard || throughLink) {
        EXPECT_EQ(done, kPlatPlaceRefused);
      } else {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(err, ELOOP);
      }
      if (hard || throughLink) EXPECT_STREQ(platPlaceForeignWhy(place), kPartWhy);
      platPlaceClose(place);
      EXPECT_EQ(qdtest::readFile("part.stl"), "the part\n");
      struct stat st {};
      ASSERT_EQ(lstat("out.pof", &st), 0) << "the name left as it was";
      EXPECT_EQ(S_ISLNK(st.st_mode), !hard);
      ASSERT_EQ(unlink("out.pof"), 0);
    }
  }
  // Another file at the name: written, and removed.
  for (const Writer w : kWriters) {
    qdtest::writeFile("out.pof", "");
    PlatPlace* place = nullptr;
    ASSERT_EQ(platPlaceOpen("out.pof", &place, nullptr, 0), 1);
    platPlaceSetJudge(place, refusePart);
    EXPECT_EQ(writeAt(place, w), 1) << writerName(w);
    EXPECT_EQ(qdtest::readFile("out.pof"), "0: the run's\n") << writerName(w);
    EXPECT_STREQ(platPlaceForeignWhy(place), kPlatForeignFileWhy) << "no judge's words";
    EXPECT_EQ(platPlaceRemove(place), 1);
    platPlaceClose(place);
    EXPECT_FALSE(qdtest::fileExists("out.pof"));
  }
}
