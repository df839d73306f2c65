// The platform layer's file-system questions against files the test makes: exclusive creation,
// regular files and streams, the same file under two names, sizes and 64-bit positions; the reset
// of the cached "C" locale; opening only regular files, appending whole lines, and a run's own
// folder made and removed without following links out of it.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"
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

// Appending: one write per call, the file made when missing; a FIFO, with or without a reader,
// and a folder are refused at once. Lines appended by many writers at once stay whole.
TEST_F(TempDirTest, AppendTextWritesWholeLinesToRegularFilesOnly) {
  Watchdog dog(20);
  EXPECT_EQ(platAppendText("rep.txt", "one\n", 4), 1);
  EXPECT_EQ(platAppendText("rep.txt", "two\n", 4), 1);
  EXPECT_EQ(qdtest::readFile("rep.txt"), "one\ntwo\n");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(mkdir("dir", 0700), 0);
  EXPECT_EQ(platAppendText("pipe", "x\n", 2), 0) << "no reader: refused without waiting";
  EXPECT_EQ(platAppendText("dir", "x\n", 2), 0);
  EXPECT_EQ(platAppendText(nullptr, "x", 1), 0);

  // Eight threads append 200 lines each to one file: every line arrives whole.
  std::remove("rep.txt");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      const std::string line = "writer " + std::to_string(t) + std::string(60, 'a' + t) + "\n";
      for (int i = 0; i < 200; ++i) platAppendText("rep.txt", line.c_str(), line.size());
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
