// The platform layer's file-system questions against files the test makes: exclusive creation,
// regular files and streams, the same file under two names, sizes and 64-bit positions; the reset
// of the cached "C" locale; opening only regular files, appending whole lines, and a run's own
// folder made and removed without following links out of it; a POF file appended to whole or
// not at all, however the process ends, and always beginning on a line of its own; a text kept in
// memory moved into a folder.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"
#include "support/file_limit.h"
#include "support/place_write.h"
#include "support/temp_dir.h"

using qdtest::TempDirTest;

TEST_F(TempDirTest, CreateNewFileIsExclusive) {
  EXPECT_EQ(platCreateNewFile("new.txt"), 1);
  EXPECT_TRUE(qdtest::fileExists("new.txt"));
  EXPECT_EQ(platCreateNewFile("new.txt"), 0) << "an existing file is never created again";
  EXPECT_EQ(platCreateNewFile("no/such/folder/x.txt"), -1);
  EXPECT_EQ(platCreateNewFile(nullptr), -1);
}

TEST_F(TempDirTest, RegularFilesSameFilesAndSizes) {
  qdtest::writeFile("a.txt", "hello");
  EXPECT_EQ(platIsRegularFile("a.txt"), 1);
  EXPECT_EQ(platIsRegularFile("."), 0);
  EXPECT_EQ(platIsRegularFile("missing.txt"), 0);
  EXPECT_EQ(platIsRegularFile(nullptr), 0);
  EXPECT_EQ(platSameFile("a.txt", "./a.txt"), 1);
  qdtest::writeFile("b.txt", "hello");
  EXPECT_EQ(platSameFile("a.txt", "b.txt"), 0);
  EXPECT_EQ(platSameFile("a.txt", "missing.txt"), -1);
  std::FILE* f = std::fopen("a.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platIsRegularStream(f), 1);
  std::int64_t size = -1;
  ASSERT_EQ(std::fgetc(f), 'h');
  EXPECT_EQ(platFileSize(f, &size), 1);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(platTell(f), 0) << "the size query puts the stream back at its start";
  EXPECT_EQ(platSeek(f, 4), 1);
  EXPECT_EQ(std::fgetc(f), 'o');
  std::fclose(f);
  EXPECT_EQ(platIsRegularStream(nullptr), 0);
  EXPECT_EQ(platFileSize(nullptr, &size), 0);
}

// The cached "C" locale object is released by the reset and made again on next use.
TEST(Platform, ResetReleasesTheCLocale) {
  ASSERT_NE(platCLocale(), nullptr);
  platResetState();
  EXPECT_NE(platCLocale(), nullptr);
}

namespace {
// Fails the test's process when a call blocks: the calls below must never wait on a FIFO.
struct Watchdog {
  explicit Watchdog(unsigned seconds) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
};
}  // namespace

// Only a regular file is opened for reading; a folder, a FIFO without a writer and a device are
// refused at once and told apart from a missing file.
TEST_F(TempDirTest, OpenRegularReadRefusesWhatIsNoRegularFile) {
  Watchdog dog(20);
  qdtest::writeFile("a.txt", "abc");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(mkdir("dir", 0700), 0);
  const struct {
    const char* path;
    int kind;
  } cases[] = {{"a.txt", kPlatRegularFile},   {"dir", kPlatOtherFile},  {"pipe", kPlatOtherFile},
               {"/dev/null", kPlatOtherFile}, {"missing", kPlatNoFile}, {"", kPlatNoFile}};
  for (const auto& c : cases) {
    int kind = 99;
    std::FILE* f = platOpenRegularRead(c.path, &kind);
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(f != nullptr, c.kind == kPlatRegularFile) << c.path;
    if (f != nullptr) {
      char buf[8] = {};
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
      EXPECT_STREQ(buf, "abc");
      std::fclose(f);
    }
  }
  EXPECT_EQ(platOpenRegularRead(nullptr, nullptr), nullptr);
}

namespace {
// What a read of path gives: the file's text, or "errno <n>" when it does not open.
std::string readResult(const std::string& path, int* kind) {
  errno = 0;
  std::FILE* f = platOpenRegularRead(path.c_str(), kind);
  if (f == nullptr) return "errno " + std::to_string(errno);
  std::string text;
  char buf[64];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The same read by the system's own resolution of the whole name: the oracle for every way the
// walk must agree with it.
std::string systemRead(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "errno " + std::to_string(errno);
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    text = "errno " + std::to_string(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  } else {
    char buf[64];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}
}  // namespace

// A path read is walked one name at a time: ".." from the folder a link led to (not the one its
// text names), links of folders and of the file itself followed up to the system's own bound and
// refused beyond it, a FIFO reached through a link refused without waiting; folders and links of
// other users on the way are passed, as the system passes them (a part is read from a shared
// folder). Every case gives what the system's own open of the whole name gives.
TEST_F(TempDirTest, ReadingWalksThePathAsTheSystemResolvesIt) {
  Watchdog dog(20);
  for (const char* folder : {"x", "y", "y/deep", "open", "theirs"})
    ASSERT_EQ(mkdir(folder, 0755), 0);
  qdtest::writeFile("x/f.txt", "lexical");
  qdtest::writeFile("y/f.txt", "physical");
  qdtest::writeFile("open/f.txt", "shared");
  qdtest::writeFile("theirs/f.txt", "another user's folder");
  ASSERT_EQ(chmod("open", 0777), 0);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(symlink("../y/deep", "x/lnk"), 0);
  ASSERT_EQ(symlink("../y/f.txt", "x/flink"), 0);
  ASSERT_EQ(symlink("../pipe", "x/plink"), 0);
  ASSERT_EQ(symlink("f.txt", "open/alias"), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  // As root the folder and a link in it go to another user; else they stay the user's.
  if (geteuid() == 0) {
    ASSERT_EQ(chown("theirs", 4321, 4321), 0);
    ASSERT_EQ(lchown("open/alias", 4321, 4321), 0);
  }
  // chainK: K links, each to the next, the last to y/f.txt.
  for (int k : {40, 41}) {
    const std::string head = "chain" + std::to_string(k) + "_";
    for (int i = 0; i < k; ++i) {
      const std::string to = i + 1 < k ? head + std::to_string(i + 1) : "y/f.txt";
      ASSERT_EQ(symlink(to.c_str(), (head + std::to_string(i)).c_str()), 0);
    }
  }
  const std::string here = tempPath();
  const struct {
    std::string path;
    std::string text;  // what the read gives
    int kind;
  } cases[] = {
      {"x/lnk/../f.txt", "physical", kPlatRegularFile},
      {here + "/x/lnk/../f.txt", "physical", kPlatRegularFile},
      {"x/lnk/../../x/./f.txt", "lexical", kPlatRegularFile},
      {"x/flink", "physical", kPlatRegularFile},
      {"x/lnk/../../x/flink", "physical", kPlatRegularFile},
      {"open/alias", "shared", kPlatRegularFile},
      {"theirs/f.txt", "another user's folder", kPlatRegularFile},
      {"chain40_0", "physical", kPlatRegularFile},
      {"chain41_0", "errno " + std::to_string(ELOOP), kPlatNoFile},
      {"loop", "errno " + std::to_string(ELOOP), kPlatNoFile},
      {"x/plink", "errno " + std::to_string(EINVAL), kPlatOtherFile},
      {"x/lnk", "errno " + std::to_string(EISDIR), kPlatOtherFile},
      {"x/lnk/..", "errno " + std::to_string(EISDIR), kPlatOtherFile},
      {"x/f.txt/", "errno " + std::to_string(ENOTDIR), kPlatNoFile},
      {"x/missing/f.txt", "errno " + std::to_string(ENOENT), kPlatNoFile},
  };
  for (const auto& c : cases) {
    int kind = 99;
    EXPECT_EQ(readResult(c.path, &kind), c.text) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(systemRead(c.path), c.text) << c.path << " (the system's own open)";
    EXPECT_EQ(platPathKind(c.path.c_str()), c.kind == kPlatOtherFile        ? kPlatOtherFile
                                            : c.text.rfind("errno", 0) == 0 ? kPlatNoFile
                                                                            : kPlatRegularFile)
        << c.path;
  }
}

namespace {
// How the way is turned between the walk and the open of the file.
int gTurn = 0;
void turnTheWay(const char* /*path*/) {
  if (gTurn == 1) {  // the folder walked moved aside, a link to another folder at its name
    ASSERT_EQ(rename("d", "d.old"), 0);
    ASSERT_EQ(symlink("other", "d"), 0);
  } else if (gTurn == 2) {  // the file itself replaced by a link to another file
    ASSERT_EQ(rename("d/f.txt", "d/f.old"), 0);
    ASSERT_EQ(symlink("../other/f.txt", "d/f.txt"), 0);
  }
}
}  // namespace

// The file read is the one in the folder the walk reached: a folder on the way swapped for a link
// after the walk does not send the read elsewhere, and a link put at the file's own name is never
// read through.
TEST_F(TempDirTest, AWayTurnedAfterTheWalkDoesNotLeadTheReadElsewhere) {
  const struct {
    int turn;
    std::string text;
  } cases[] = {{0, "walked"}, {1, "walked"}, {2, "errno " + std::to_string(ELOOP)}};
  for (const auto& c : cases) {
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("other", 0755), 0);
    qdtest::writeFile("d/f.txt", "walked");
    qdtest::writeFile("other/f.txt", "elsewhere");
    gTurn = c.turn;
    platSetReadWalkedHookForTest(turnTheWay);
    int kind = 99;
    const std::string got = readResult("d/f.txt", &kind);
    platSetReadWalkedHookForTest(nullptr);
    EXPECT_EQ(got, c.text) << "turn " << c.turn;
    EXPECT_EQ(qdtest::readFile("other/f.txt"), "elsewhere");
    for (const char* name : {"d", "d.old", "other"}) {
      struct stat st {};
      if (lstat(name, &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        ASSERT_EQ(unlink(name), 0);
      } else {
        ASSERT_EQ(platRemoveFolderTree(name), 1) << name;
      }
    }
  }
}

// Appending: one write per call, the file made when missing; a FIFO, with or without a reader,
// and a folder are refused at once. Lines appended by many writers at once stay whole.
TEST_F(TempDirTest, AppendTextWritesWholeLinesToRegularFilesOnly) {
  Watchdog dog(20);
  EXPECT_EQ(qdtest::appendText("rep.txt", "one\n", 4), 1);
  EXPECT_EQ(qdtest::appendText("rep.txt", "two\n", 4), 1);
  EXPECT_EQ(qdtest::readFile("rep.txt"), "one\ntwo\n");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(mkdir("dir", 0700), 0);
  EXPECT_EQ(qdtest::appendText("pipe", "x\n", 2), 0) << "no reader: refused without waiting";
  EXPECT_EQ(qdtest::appendText("dir", "x\n", 2), 0);
  EXPECT_EQ(qdtest::appendText(nullptr, "x", 1), 0);

  // Eight threads append 200 lines each to one file: every line arrives whole.
  std::remove("rep.txt");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      const std::string line = "writer " + std::to_string(t) + std::string(60, 'a' + t) + "\n";
      for (int i = 0; i < 200; ++i) qdtest::appendText("rep.txt", line.c_str(), line.size());
    });
  }
  for (std::thread& w : writers) w.join();
  const std::string all = qdtest::readFile("rep.txt");
  std::size_t at = 0;
  int lines = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    ASSERT_EQ(line.size(), 68u) << line;
    EXPECT_EQ(line.substr(8), std::string(60, line[8])) << line;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, 1600);
}

// Run folders: private, each call a new name, and a name that exists (a file, a folder, a link)
// is passed over, never reused or followed.
TEST_F(TempDirTest, MakeRunFolderNeverReusesAName) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  const std::string pid = std::to_string(platProcessId());
  // What a killed run of a process with this id might have left, under the next names.
  char first[256];
  ASSERT_EQ(platMakeRunFolder("base", first, sizeof first), 1);
  const std::string stem = std::string(first).substr(0, std::string(first).rfind('-') + 1);
  EXPECT_EQ(stem, "base/qdmill-" + pid + "-");
  const int next = std::stoi(std::string(first).substr(stem.size())) + 1;
  qdtest::writeFile(stem + std::to_string(next), "a file");
  ASSERT_EQ(mkdir((stem + std::to_string(next + 1)).c_str(), 0700), 0);
  ASSERT_EQ(symlink("/tmp", (stem + std::to_string(next + 2)).c_str()), 0);
  char second[256];
  ASSERT_EQ(platMakeRunFolder("base/", second, sizeof second), 1);
  EXPECT_EQ(std::string(second), "base/qdmill-" + pid + "-" + std::to_string(next + 3));
  struct stat st {};
  ASSERT_EQ(lstat(second, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  char out[256] = "x";
  errno = 0;
  EXPECT_EQ(platMakeRunFolder("missing", out, sizeof out), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platMakeRunFolder("base", out, 12), 0) << "a name that does not fit";
  EXPECT_EQ(errno, ENAMETOOLONG);
  char here[256];
  ASSERT_EQ(platMakeRunFolder("", here, sizeof here), 1);
  EXPECT_EQ(std::string(here).rfind("./qdmill-", 0), 0u) << here;
}

// Another user who may rename names in the folder above a run's folder could move the run's
// folder aside while it works and put his own there, whose links named like the run's files
// took the run's writes into the user's files. A base that others may write (group or all)
// without the sticky bit, or with such a folder above it, is refused with the folder named and
// nothing made in it; sticky folders (as /tmp) are fine, and a link is judged by where it leads.
TEST_F(TempDirTest, MakeRunFolderRefusesABaseAnotherUserCouldSwap) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const struct Case {
    const char* base;
    const char* folder;  // its mode set after it is made; null: made above already
    mode_t mode;
    const char* refusedFor;  // the folder named in the reason; null: the base is fine
  } cases[] = {
      {"open", "open", 0777, "open"},
      {"group", "group", 0770, "group"},
      {"open/mine", "open/mine", 0700, "open"},
      {"link", nullptr, 0, "open"},  // a link to "open/mine"
      {"sticky", "sticky", 01777, nullptr},
      {"sticky/mine", "sticky/mine", 0700, nullptr},
      {"closed", "closed", 0755, nullptr},
  };
  for (const Case& c : cases) {
    if (c.folder != nullptr) {
      ASSERT_EQ(mkdir(c.folder, 0700), 0) << c.folder;
      ASSERT_EQ(chmod(c.folder, c.mode), 0) << c.folder;
    } else {
      ASSERT_EQ(symlink("open/mine", c.base), 0);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    char out[256] = "x";
    char why[512] = "x";
    PlatFileId id;
    const int made = platMakeRunFolder(c.base, out, sizeof out, &id, why, sizeof why);
    if (c.refusedFor == nullptr) {
      ASSERT_EQ(made, 1) << why << std::strerror(errno);
      EXPECT_STREQ(why, "");
      EXPECT_EQ(platIsFolder(out, &id), 1);
      EXPECT_EQ(platRemoveFolderTree(out), 1);
      continue;
    }
    EXPECT_EQ(made, kPlatRunFolderRefused);
    EXPECT_STREQ(out, "");
    const std::string named = here + "/" + c.refusedFor;
    EXPECT_EQ(std::string(why), "others may write to the folder " + named +
                                    " and it is not sticky: another user could put a folder of "
                                    "his own in place of the run's");
  }
  for (const char* folder : {"open", "open/mine", "group"}) {
    EXPECT_TRUE(qdtest::folderNames(folder).size() == (std::string(folder) == "open" ? 1u : 0u))
        << folder << ": nothing made";
  }
  if (geteuid() == 0) {
    // A folder of another user: he may rename in it whatever its mode.
    ASSERT_EQ(mkdir("theirs", 0755), 0);
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    char out[256];
    char why[512];
    EXPECT_EQ(platMakeRunFolder("theirs", out, sizeof out, nullptr, why, sizeof why),
              kPlatRunFolderRefused);
    EXPECT_EQ(std::string(why), "the folder " + here +
                                    "/theirs belongs to another user, who could put a folder "
                                    "of his own in place of the run's");
  }
}

// A base named through a link that lies in a folder others may write: the check followed the link
// and examined only where it led, the run's files were opened by the path as written, and another
// user who pointed the link at a folder of his own once the run folder existed got the run's
// writes (and its removals) there. Such a link is refused, naming it and its folder, also where
// a link of the user's leads through it; a link of the user's own serves, and the run's folder is
// then named from where it led, so that turning the link afterwards leaves it in place.
TEST_F(TempDirTest, MakeRunFolderJudgesTheLinksOnTheWayWhereTheyLie) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(mkdir("other", 0755), 0);
  ASSERT_EQ(mkdir("open", 0700), 0);
  ASSERT_EQ(chmod("open", 0777), 0);
  ASSERT_EQ(symlink("../real", "open/tmp"), 0);
  ASSERT_EQ(symlink("open/tmp", "via-open"), 0);
  ASSERT_EQ(symlink("real", "mine"), 0);
  const std::string refused =
      "the link open/tmp lies in the folder open, which others may write and is not sticky: "
      "another user could point it at a folder of his own";
  for (const char* base : {"open/tmp", "open/tmp/", "via-open"}) {
    SCOPED_TRACE(base);
    char out[256] = "x";
    char why[512] = "x";
    errno = 0;
    EXPECT_EQ(platMakeRunFolder(base, out, sizeof out, nullptr, why, sizeof why),
              kPlatRunFolderRefused);
    EXPECT_EQ(errno, EACCES);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(std::string(why), refused);
  }
  EXPECT_TRUE(qdtest::folderNames("real").empty()) << "nothing made";

  char out[256];
  char why[512];
  PlatFileId id;
  ASSERT_EQ(platMakeRunFolder("mine", out, sizeof out, &id, why, sizeof why), 1) << why;
  const std::string made = out;
  EXPECT_EQ(made.rfind(std::string(cwd) + "/real/qdmill-", 0), 0u) << made;
  ASSERT_EQ(unlink("mine"), 0);
  ASSERT_EQ(symlink("other", "mine"), 0);
  EXPECT_EQ(platIsFolder(made.c_str(), &id), 1) << "the run's folder is where it was";
  std::FILE* f = platOpenNoLink((made + "/tmp.zpa").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(qdtest::folderNames(made.c_str()), std::vector<std::string>{"tmp.zpa"});
  EXPECT_TRUE(qdtest::folderNames("other").empty());
  EXPECT_EQ(platRemoveFolderTree(made.c_str()), 1);
}

// The run's files were opened and removed by their paths: a folder on the way moved aside and
// another put at its name (or a link turned) sent the run's writes, reads and removals there.
// Anchored, the folder's files are reached through the folder made, whatever the path names
// now; platIsFolder tells that it names another. Released, the paths go by name again.
TEST_F(TempDirTest, AnAnchoredFolderIsReachedThroughItselfAfterItMoved) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  char out[256];
  PlatFileId id;
  ASSERT_EQ(platMakeRunFolder("base", out, sizeof out, &id), 1);
  const std::string made = out;
  ASSERT_EQ(platAnchorFolder(made.c_str(), &id), 1);
  qdtest::writeFile(made + "/old.txt", "the run's");
  ASSERT_EQ(rename(made.c_str(), "moved"), 0);
  ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
  qdtest::writeFile(made + "/theirs.txt", "not the run's");
  EXPECT_EQ(platIsFolder(made.c_str(), &id), 0);

  std::FILE* f = platOpenNoLink((made + "/new.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("written", f);
  std::fclose(f);
  EXPECT_EQ(platPathKind((made + "/old.txt").c_str()), kPlatRegularFile);
  EXPECT_EQ(platIsRegularFile((made + "/theirs.txt").c_str()), 0);
  f = platOpenRegularRead((made + "/old.txt").c_str(), nullptr);
  ASSERT_NE(f, nullptr);
  char text[32] = "";
  EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(text, "the run's");
  EXPECT_EQ(platRename((made + "/new.txt").c_str(), (made + "/renamed.txt").c_str()), 1);
  EXPECT_EQ(platRemoveFile((made + "/old.txt").c_str()), 1);
  EXPECT_EQ(platCreateNewFile((made + "//made.txt").c_str()), 1);
  EXPECT_EQ(platRemoveFile((made + "/theirs.txt").c_str()), 0) << "not in the run's folder";
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(qdtest::folderNames("moved"), (std::vector<std::string>{"made.txt", "renamed.txt"}));
  EXPECT_EQ(qdtest::readFile("moved/renamed.txt"), "written");
  EXPECT_EQ(qdtest::folderNames(made.c_str()), std::vector<std::string>{"theirs.txt"});
  // A link planted under a file's name is never read through.
  ASSERT_EQ(symlink("../../victim.txt", "moved/link.txt"), 0);
  qdtest::writeFile("victim.txt", "the user's");
  errno = 0;
  EXPECT_EQ(platOpenRegularRead((made + "/link.txt").c_str(), nullptr), nullptr);
  EXPECT_EQ(errno, ELOOP);

  platReleaseFolder();
  EXPECT_EQ(platIsRegularFile((made + "/theirs.txt").c_str()), 1) << "by name again";
  EXPECT_EQ(platAnchorFolder(made.c_str(), &id), 0) << "another folder has the name";
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(platIsRegularFile((made + "/theirs.txt").c_str()), 1) << "nothing anchored";
  EXPECT_EQ(platRemoveFolderTree("moved"), 1);
}

// Removing a run folder removes what is in it, folders included, and nothing outside it: links
// inside are removed as links, and a link in place of the folder is refused.
TEST_F(TempDirTest, RemoveFolderTreeStaysInsideTheFolder) {
  ASSERT_EQ(mkdir("outside", 0755), 0);
  qdtest::writeFile("outside/keep.txt", "the user's");
  ASSERT_EQ(mkdir("run", 0700), 0);
  ASSERT_EQ(mkdir("run/sub", 0700), 0);
  for (int i = 0; i < 300; ++i) qdtest::writeFile("run/f" + std::to_string(i), "x");
  qdtest::writeFile("run/sub/g", "x");
  ASSERT_EQ(symlink("../outside", "run/link-dir"), 0);
  ASSERT_EQ(symlink("../outside/keep.txt", "run/link-file"), 0);
  ASSERT_EQ(symlink("outside", "run-link"), 0);

  errno = 0;
  EXPECT_EQ(platRemoveFolderTree("run-link"), 0);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(qdtest::fileExists("outside/keep.txt"));

  EXPECT_EQ(platRemoveFolderTree("run"), 1);
  struct stat st {};
  EXPECT_NE(lstat("run", &st), 0);
  EXPECT_EQ(qdtest::readFile("outside/keep.txt"), "the user's");
  EXPECT_EQ(platRemoveFolderTree("run"), 0) << "gone already";
  EXPECT_EQ(platRemoveFolderTree(nullptr), 0);
}

namespace {
// The names in the current folder.
std::set<std::string> currentNames() {
  std::set<std::string> names;
  if (DIR* d = opendir(".")) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

extern "C" void endOnSignal(int) { _exit(3); }
}  // namespace

// A second signal while a run appended its text to the named POF file left the old text with
// part of the run's, cut mid-line. The file is now the old text, or the old text and the whole
// run, whenever a signal ends the process (by its handler or by default); no temporary file is
// left. (A kill that cannot be held, SIGKILL, is no longer among the cases: the text is appended
// in place, not copied with the old into a new file.)
TEST_F(TempDirTest, AppendWholeLeavesTheOldFileOrTheWholeRun) {
  std::string text;
  for (int i = 0; text.size() < (2u << 20); ++i) text += "31: move(" + std::to_string(i) + ")\n";
  const std::string old = "0: kept(from before)\n";
  struct Case {
    int sig;
    int delayMicros;
  };
  const Case cases[] = {{SIGTERM, 0},  {SIGTERM, 1000}, {SIGTERM, 4000}, {SIGTERM, 15000},
                        {SIGINT, 500}, {SIGINT, 3000},  {SIGINT, 12000}, {0, 0}};
  bool sawWhole = false;
  for (const Case& c : cases) {
    qdtest::writeFile("out.pof", old);
    ASSERT_EQ(chmod("out.pof", 0640), 0);
    const std::set<std::string> before = currentNames();
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGINT, endOnSignal);
      std::FILE* from = platOpenUnnamedIn(".");
      if (from == nullptr || std::fwrite(text.data(), 1, text.size(), from) != text.size())
        _exit(120);
      close(gate[0]);
      close(gate[1]);  // open: the parent's read returns
      _exit(qdtest::writeWhole("out.pof", from) == 1 ? 0 : 121);
    }
    close(gate[1]);
    char byte;
    while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(gate[0]);
    if (c.sig != 0) {
      usleep(static_cast<useconds_t>(c.delayMicros));
      kill(child, c.sig);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.sig == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string now = qdtest::readFile("out.pof");
    const bool asBefore = now == old;
    const bool whole = now == old + text;
    EXPECT_TRUE(asBefore || whole)
        << "signal " << c.sig << " after " << c.delayMicros << " us: " << now.size() << " bytes";
    sawWhole = sawWhole || whole;
    struct stat st {};
    ASSERT_EQ(lstat("out.pof", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
    EXPECT_EQ(currentNames(), before) << "no temporary file is left";
  }
  EXPECT_TRUE(sawWhole);
  // A link in place of the file is refused; the file it names stays.
  qdtest::writeFile("target.pof", old);
  ASSERT_EQ(symlink("target.pof", "link.pof"), 0);
  std::FILE* from = platOpenUnnamedIn(".");
  ASSERT_NE(from, nullptr);
  std::fputs("31: x\n", from);
  errno = 0;
  EXPECT_EQ(qdtest::writeWhole("link.pof", from), 0);
  EXPECT_EQ(errno, ELOOP);
  std::fclose(from);
  EXPECT_EQ(qdtest::readFile("target.pof"), old);
}

namespace {
// A signal sent to the process itself after the first piece an append has written.
int appendSignal = 0;
void signalAfterFirstPiece() {
  if (appendSignal != 0) kill(getpid(), appendSignal);
  appendSignal = 0;
}
volatile sig_atomic_t handled = 0;
extern "C" void noteSignal(int) { handled = 1; }
extern "C" void noteXfsz(int) {}

// The run's text: pieces enough that an append writes many.
std::string runText() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += "31: move(" + std::to_string(i) + ")\n";
  return text;
}

// Forks; the child writes text into an unnamed file in the current folder, runs prepare, appends,
// and exits with 0 appended, 10 + errno when the append failed, 120 when it could not begin, 121
// when the SIGXFSZ disposition was not put back, 122 when a handled signal did not reach its
// handler. The child's wait status, -1 when it could not run.
int appendInChild(const std::string& path, const std::string& text,
                  const std::function<void()>& prepare) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::FILE* from = platOpenUnnamedIn(".");  // in the current folder
    if (from == nullptr || std::fwrite(text.data(), 1, text.size(), from) != text.size())
      _exit(120);
    struct sigaction xfsz {};
    xfsz.sa_handler = noteXfsz;
    sigemptyset(&xfsz.sa_mask);
    sigaction(SIGXFSZ, &xfsz, nullptr);
    prepare();
    errno = 0;
    const int appended = qdtest::writeWhole(path.c_str(), from);
    const int err = errno;
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    if (now.sa_handler != noteXfsz) _exit(121);
    if (!appended && err == EINTR && handled == 0) _exit(122);
    _exit(appended ? 0 : 10 + err);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}
}  // namespace

// The whole-file append copied the old text and the run's into a new file: it needed room for a
// second copy (a 40 MB file with 23 MB free failed for a run of 220 KB) and cost more as the file
// grew. It now appends in place and cuts the file back on any failure: a file-size limit (the
// write fails with EFBIG, not with the end of the process by SIGXFSZ, whose disposition is put
// back after), a signal in the middle (ending the process by default, or handled: the append then
// fails with EINTR) and a full disk all leave the old file byte for byte; a file the failed
// append made is removed.
TEST_F(TempDirTest, FailedAppendLeavesTheOldFileByteIdentical) {
  const std::string text = runText();
  std::string old;
  for (int i = 0; old.size() < 200000; ++i) old += "0: kept(" + std::to_string(i) + ")\n";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool expectSignalEnd;  // the child ends by SIGTERM
    int expectErrno;
  };
  const rlim_t limit = old.size() + text.size() / 2;
  const Case cases[] = {
      {"file-size limit",
       [limit] {
         const rlimit l{limit, limit};
         setrlimit(RLIMIT_FSIZE, &l);
       },
       false, EFBIG},
      {"a signal that ends the process",
       [] {
         appendSignal = SIGTERM;
         platSetAppendPieceHookForTest(signalAfterFirstPiece);
       },
       true, 0},
      {"a handled signal",
       [] {
         std::signal(SIGINT, noteSignal);
         appendSignal = SIGINT;
         platSetAppendPieceHookForTest(signalAfterFirstPiece);
       },
       false, EINTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::writeFile("out.pof", old);
    const std::set<std::string> before = currentNames();
    const int status = appendInChild("out.pof", text, c.prepare);
    if (c.expectSignalEnd) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 10 + c.expectErrno);
    }
    EXPECT_TRUE(qdtest::readFile("out.pof") == old) << "the old file changed";
    EXPECT_EQ(currentNames(), before);
    // A missing file: the failed append leaves none.
    std::remove("new.pof");
    const int made = appendInChild("new.pof", text, c.prepare);
    EXPECT_TRUE(c.expectSignalEnd ? WIFSIGNALED(made) : WIFEXITED(made)) << made;
    EXPECT_FALSE(qdtest::fileExists("new.pof")) << "the failed append left a file";
  }
  // The limit reached exactly: the whole run fits and is appended.
  qdtest::writeFile("out.pof", old);
  const int fits = appendInChild("out.pof", text, [&] {
    const rlimit l{old.size() + text.size(), old.size() + text.size()};
    setrlimit(RLIMIT_FSIZE, &l);
  });
  EXPECT_TRUE(WIFEXITED(fits) && WEXITSTATUS(fits) == 0) << fits;
  EXPECT_TRUE(qdtest::readFile("out.pof") == old + text);
}

// A full disk under the file (a small file system of its own, where one can be mounted): the
// append fails with ENOSPC and the old file stays byte for byte; the room it took is free again,
// so a run that fits is then appended whole.
TEST_F(TempDirTest, AppendOnAFullDiskLeavesTheOldFile) {
  ASSERT_EQ(mkdir("small", 0755), 0);
  if (mount("tmpfs", "small", "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                 << "): the file-size limit stands in for the full disk";
  }
  struct Unmount {
    ~Unmount() { umount2("small", MNT_DETACH); }
  } unmount;
  std::string old;
  for (int i = 0; old.size() < 300000; ++i) old += "0: kept(" + std::to_string(i) + ")\n";
  qdtest::writeFile("small/job.pof", old);
  const int status = appendInChild("small/job.pof", runText(), [] {});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 10 + ENOSPC);
  EXPECT_TRUE(qdtest::readFile("small/job.pof") == old);
  const std::string small(100000, 'x');
  const int fits = appendInChild("small/job.pof", small, [] {});
  EXPECT_TRUE(WIFEXITED(fits) && WEXITSTATUS(fits) == 0) << fits;
  EXPECT_TRUE(qdtest::readFile("small/job.pof") == old + small);
}

namespace {
// Lines of the same length, so that a piece of 64 KiB ends inside one: "31: m(0000001)\n".
std::string evenLines(int first, int count) {
  std::string text;
  char line[32];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(line, sizeof line, "31: m(%07d)\n", i);
    text += line;
  }
  return text;
}
void killAfterFirstPiece() { kill(getpid(), SIGKILL); }
}  // namespace

// A SIGKILL in the middle of an append left a torn last line, and the next run's first record
// was glued onto it ("x[/60.4490910: tech(milling)"). An append now begins on a line of its own:
// after a child killed while it appended, and after files whose last line has no line end (cut
// by hand, ended by a CR alone), the next append's lines are whole, and nothing of the file is
// lost; a file that ends with its line end, or is empty, gets no empty line.
TEST_F(TempDirTest, AnAppendBeginsOnALineOfItsOwn) {
  const std::string old = evenLines(0, 3);
  qdtest::writeFile("killed.pof", old);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string text = evenLines(100, 20000);  // many pieces
    std::FILE* from = platOpenUnnamedIn(".");
    if (from == nullptr || std::fwrite(text.data(), 1, text.size(), from) != text.size())
      _exit(120);
    platSetAppendPieceHookForTest(killAfterFirstPiece);
    qdtest::writeWhole("killed.pof", from);
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string torn = qdtest::readFile("killed.pof");
  ASSERT_GT(torn.size(), old.size());
  ASSERT_NE(torn.back(), '\n') << "the kill left a whole last line: no torn line to test";

  const std::string next = evenLines(900000, 40);
  struct Case {
    const char* file;
    std::string before;  // what the file holds ("" and missing: none)
    bool missing;
    std::string joint;  // what comes between the old text and the next
  };
  const Case cases[] = {
      {"killed.pof", torn, false, "\n"},
      {"byhand.pof", old + "31: oL[12]( x[/60.44", false, "\n"},
      {"cr.pof", "0: a\r31: b\r", false, "\n"},
      {"whole.pof", old, false, ""},
      {"empty.pof", "", false, ""},
      {"missing.pof", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.missing && std::string(c.file) != "killed.pof") qdtest::writeFile(c.file, c.before);
    std::FILE* from = platOpenUnnamedIn(".");
    ASSERT_NE(from, nullptr);
    ASSERT_EQ(std::fwrite(next.data(), 1, next.size(), from), next.size());
    ASSERT_EQ(qdtest::writeWhole(c.file, from), 1) << std::strerror(errno);
    std::fclose(from);
    const std::string now = qdtest::readFile(c.file);
    EXPECT_TRUE(now == c.before + c.joint + next) << now.size() << " bytes";
    // The next run's records, read line by line as a reader does, are all there and whole.
    std::size_t whole = 0;
    std::size_t at = now.size() - next.size();
    for (std::size_t end; (end = now.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = now.substr(at, end - at);
      whole += line.size() == 14 && line.rfind("31: m(", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(whole, 40u);
  }
}

// A write-only POF (mode 0200) that ended mid-line got the next run's first record glued onto
// it: the append cannot read the last byte and took the file as it was. Now such a file gets a
// line end first unless it is empty. The append runs in a child as a user who may write the
// files but not read them (root reads whatever the mode says).
TEST_F(TempDirTest, AnAppendToAWriteOnlyFileBeginsOnALineOfItsOwn) {
  const std::string next = evenLines(500, 30);
  const struct Case {
    const char* file;
    std::string before;
    std::string joint;
  } cases[] = {
      {"torn.pof", "31: m(0000001)\n31: oL[12]( x[/60.44", "\n"},
      {"whole.pof", "31: m(0000001)\n", "\n"},  // unreadable: an empty line, harmless
      {"empty.pof", "", ""},
  };
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chmod(".", 0711), 0);
  }  // the other user reaches the files by name
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    qdtest::writeFile(c.file, c.before);
    ASSERT_EQ(chmod(c.file, 0200), 0);
    if (root) {
      ASSERT_EQ(chown(c.file, 65534, 65534), 0);
    }
    const int status = qdtest::inChildWithoutRoot([&] {
      std::FILE* from = platOpenMemoryText();
      if (from == nullptr || std::fwrite(next.data(), 1, next.size(), from) != next.size())
        return 120;
      if (std::FILE* f = std::fopen(c.file, "rb")) {
        std::fclose(f);
        return 121;  // the file must be unreadable
      }
      return qdtest::writeWhole(c.file, from) == 1 ? 0 : 10 + errno;
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(chmod(c.file, 0600), 0);
    EXPECT_TRUE(qdtest::readFile(c.file) == c.before + c.joint + next)
        << qdtest::readFile(c.file).substr(0, 80);
  }
}

// The text of a run kept in memory moves into a folder and goes on there: the stream is the same
// object with the same descriptor, writes go on at the end of the moved text, nothing shows in
// the folder, and the whole text appends. A folder that cannot take it leaves the stream as it
// was, still writing.
TEST_F(TempDirTest, TextKeptInMemoryMovesIntoAFolder) {
  std::FILE* f = platOpenMemoryText();
  ASSERT_NE(f, nullptr) << std::strerror(errno);
  const int fd = fileno(f);
  const std::string first = evenLines(0, 10000);  // more than the stream's buffer
  ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), f), first.size());
  ASSERT_EQ(mkdir("aside", 0700), 0);
  errno = 0;
  EXPECT_EQ(platMoveTextInto(f, "no-such-folder"), 0);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(platMoveTextInto(f, "aside"), 1) << std::strerror(errno);
  EXPECT_EQ(fileno(f), fd);
  const std::string second = evenLines(10000, 50);
  ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), f), second.size());
  std::fflush(f);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), first.size() + second.size());
  DIR* d = opendir("aside");
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (const dirent* e = readdir(d)) entries += e->d_name[0] != '.' ? 1 : 0;
  closedir(d);
  EXPECT_EQ(entries, 0) << "the text is in an unnamed file";
  ASSERT_EQ(qdtest::writeWhole("run.pof", f), 1);
  std::fclose(f);
  EXPECT_TRUE(qdtest::readFile("run.pof") == first + second);
  // A new file in a folder: where the folder is missing, no.
  PlatPlace* place = nullptr;
  ASSERT_EQ(platPlaceOpen("aside/x.pof", &place, nullptr, 0), 1);
  EXPECT_EQ(platPlaceCanCreate(place), 1);
  platPlaceClose(place);
  errno = 0;
  EXPECT_EQ(platPlaceOpen("no-such-folder/x.pof", &place, nullptr, 0), 0);
  EXPECT_EQ(errno, ENOENT);
}

// A program started by a relative name ("./test_x") that changed folder before it asked had "the
// folder the library is installed in" taken from the folder it was in at the question: a library
// planted there ran. The name is fixed when the library is loaded. The program starts itself by a
// relative name from its own folder; the child leaves that folder and asks.
TEST(Platform, TheLibrarysOwnFileIsFixedWhenItIsLoaded) {
  static constexpr char kChildVar[] = "QDMILL_TEST_OWN_FILE_EXPECTED";
  if (const char* expected = std::getenv(kChildVar)) {
    ASSERT_EQ(chdir("/"), 0);
    char name[PATH_MAX + 1];
    ASSERT_EQ(platModuleFileName(name, sizeof name), 1);
    EXPECT_EQ(std::string(name), expected) << "asked from /";
    return;
  }
  char self[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  char before[PATH_MAX + 1];
  ASSERT_EQ(platModuleFileName(before, sizeof before), 1);
  ASSERT_EQ(before[0], '/');
  // The program's own file where the library is linked into it; else the shared object's, which
  // the loader named by an absolute path.
  const std::string exe = self;
  const std::string base = exe.substr(exe.rfind('/'));
  const std::string asked = before;
  const bool linkedIn = asked.size() >= base.size() &&
                        asked.compare(asked.size() - base.size(), base.size(), base) == 0;
  const std::string expected = linkedIn ? exe : asked;
  const std::string folder = exe.substr(0, exe.rfind('/'));
  const std::string relative = "./" + exe.substr(exe.rfind('/') + 1);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(90);
    setenv(kChildVar, expected.c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execl(relative.c_str(), relative.c_str(),
          "--gtest_filter=Platform.TheLibrarysOwnFileIsFixedWhenItIsLoaded", nullptr);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's answer differed (90, 91: it did not start)";
}
