// The run's inputs: within a run each file a job names is opened once, and every reader of it reads
// that one file from its start, whatever is put at its name meanwhile; a file written again in
// place is refused rather than read half old, half new; a first open that failed stays failed;
// the run's own folder is read as it is now; a run inside the run shares the inputs. The opens
// that reach the file system are counted through the platform's open hook.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "framework/platform.h"
#include "support/file_opens.h"
#include "support/folder_scene.h"
#include "support/mid_read.h"
#include "support/temp_dir.h"

using qdtest::countFileOpen;
using qdtest::fileOpens;
using qdtest::opensOf;
using qdtest::TempDirTest;
using qdtest::writeFile;

namespace {

// The rest of the stream's text (closed after); "errno <n>" for a null stream.
std::string rest(std::FILE* f) {
  if (f == nullptr) return "errno " + std::to_string(errno);
  std::string text;
  char buf[4];  // small: many reads, so two streams' reads interleave
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Writes text over the file's start in place (the same file), and moves its modification time,
// so that no clock's grain can hide the write.
void writeInPlace(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class RunInputs : public TempDirTest {
 protected:
  void SetUp() override {
    fileOpens().clear();
    platSetReadOpenHookForTest(countFileOpen);
  }
  void TearDown() override { platInputsResetState(); }
  int run_ = 0;  // its address stands for the run's cycle record
};

}  // namespace

// A new version saved over the file after the run's first open, the same file by another name,
// two readers at once, a run inside the run: all read the first version, from one open. The run's
// end releases it; the name is read anew after, and a stream still open then reads on.
TEST_F(RunInputs, EveryReaderOfARunReadsTheFirstOpen) {
  writeFile("part.txt", "the first version");
  platInputsBegin(&run_);
  platInputsRunning(&run_);
  std::FILE* first = platOpenInput("part.txt", nullptr);
  ASSERT_NE(first, nullptr);
  qdtest::deedRename("part.txt", "the second version, saved while the run went");
  char head[5] = "";
  ASSERT_EQ(std::fread(head, 1, 4, first), 4u);
  std::FILE* second = platOpenInput("part.txt", nullptr);
  EXPECT_EQ(rest(second), "the first version") << "a later reader";
  EXPECT_EQ(head + rest(first), std::string("the first version")) << "its place kept meanwhile";
  EXPECT_EQ(rest(platOpenRegularRead("./part.txt", nullptr)), "the first version")
      << "a reader that names it another way, not as an input";
  int inner = 0;
  platInputsBegin(&inner);  // a cycle the run runs inside itself
  platInputsRunning(&inner);
  EXPECT_EQ(rest(platOpenInput("part.txt", nullptr)), "the first version") << "a run inside";
  platInputsEnd(&inner);
  std::FILE* late = platOpenInput("part.txt", nullptr);
  ASSERT_NE(late, nullptr);
  std::int64_t size = 0;
  EXPECT_EQ(platFileSize(late, &size), 1);
  EXPECT_EQ(size, 17) << "the kept file's size";
  EXPECT_EQ(std::fgetc(late), 't');
  EXPECT_EQ(platSeek(late, 4), 1);
  EXPECT_EQ(platTell(late), 4);
  platInputsEnd(&run_);
  EXPECT_EQ(rest(late), "first version") << "a stream outlives the run's end";
  EXPECT_EQ(fileOpens().size(), 1u) << "one file opened";
  EXPECT_EQ(fileOpens().begin()->second, 1) << "once";
  EXPECT_EQ(rest(platOpenInput("part.txt", nullptr)),
            "the second version, saved while the run went")
      << "after the run";
}

// A file written again in place while the run reads it is refused from then on, with words that
// say so; a file missing at its first open stays missing for the run though it appears, and one
// that is no regular file stays refused as such. Outside a run nothing is kept.
TEST_F(RunInputs, ARunKeepsWhatItsFirstOpenFound) {
  writeFile("bnd.txt", "**BND 1");
  ASSERT_EQ(mkdir("folder", 0700), 0);
  platInputsBegin(&run_);
  EXPECT_EQ(platInputProblem("bnd.txt"), nullptr);
  writeInPlace("bnd.txt", "**END 2");
  errno = 0;
  EXPECT_EQ(platOpenInput("bnd.txt", nullptr), nullptr);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_STREQ(platInputProblem("bnd.txt"), kPlatChangedWhy);
  EXPECT_STREQ(platInputProblem("late.txt"), std::strerror(ENOENT));
  writeFile("late.txt", "made during the run");
  int kind = 99;
  EXPECT_EQ(platOpenInput("late.txt", &kind), nullptr);
  EXPECT_EQ(kind, kPlatNoFile);
  EXPECT_STREQ(platInputProblem("folder"), kPlatNotRegularWhy);
  ASSERT_EQ(rmdir("folder"), 0);
  writeFile("folder", "a file now");
  EXPECT_EQ(platOpenInput("folder", &kind), nullptr);
  EXPECT_EQ(kind, kPlatOtherFile);
  EXPECT_EQ(opensOf("bnd.txt"), 1);
  EXPECT_EQ(opensOf("late.txt"), 0);

  platInputsEnd(&run_);
  EXPECT_EQ(rest(platOpenInput("late.txt", nullptr)), "made during the run");
  EXPECT_EQ(rest(platOpenInput("bnd.txt", nullptr)), "**END 2");
  writeInPlace("bnd.txt", "**BND 3");
  EXPECT_EQ(rest(platOpenInput("bnd.txt", nullptr)), "**BND 3") << "no run: nothing kept";
  EXPECT_EQ(opensOf("bnd.txt"), 3);
}

// The run's own folder holds what the run writes and reads back: never kept, each read gets the
// file as it is now. A new run (another record, none running) releases what a run that never
// ended kept.
TEST_F(RunInputs, TheRunsOwnFilesAndANewRunReadTheFileAsItIsNow) {
  ASSERT_EQ(mkdir("base", 0755), 0);
  char made[256];
  PlatFileId id;
  ASSERT_EQ(platMakeRunFolder("base", made, sizeof made, &id), 1);
  ASSERT_EQ(platAnchorFolder(made, &id), 1);
  const std::string own = std::string(made) + "/tmp.bnd";
  platInputsBegin(&run_);
  platInputsRunning(&run_);
  for (const char* text : {"level 1", "level 2"}) {
    std::FILE* w = platOpenNoLink(own.c_str(), "w");
    ASSERT_NE(w, nullptr);
    std::fputs(text, w);
    std::fclose(w);
    EXPECT_EQ(rest(platOpenInput(own.c_str(), nullptr)), text);
  }
  EXPECT_EQ(platRemoveAnchoredFolder(), 1);
  platReleaseFolder();

  fileOpens().clear();  // the removed files' numbers may come back
  writeFile("job.pcf", "old");
  platInputsBegin(&run_);  // parsed, never run: a host that gave up
  EXPECT_EQ(rest(platOpenInput("job.pcf", nullptr)), "old");
  qdtest::deedRename("job.pcf", "new");
  int next = 0;
  platInputsBegin(&next);
  EXPECT_EQ(rest(platOpenInput("job.pcf", nullptr)), "new");
  platInputsEnd(&run_);  // not the run of these inputs: nothing released
  EXPECT_EQ(rest(platOpenInput("job.pcf", nullptr)), "new");
  EXPECT_EQ(opensOf("job.pcf"), 1);
}

namespace {

const char kOld[] = "the first version, read in pieces of eight bytes, to its end.\n";
const char kNew[] = "THE SECOND VERSION, WRITTEN OVER THE FIRST WHILE IT WAS READ.\n";
static_assert(sizeof kOld == sizeof kNew, "written over with a text of the same length");

// The ways another program puts new content at a file (kNew, the deeds of support/mid_read.h
// besides), or leaves it as it was.
void overwriteInPlace(const std::string& path, const std::string& = kNew) {
  qdtest::deedWriteOver(path, kNew);
}
void overwriteKeepingTimes(const std::string& path, const std::string&) {  // cp -p, rsync --inplace
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  overwriteInPlace(path);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
void cutShort(const std::string& path, const std::string&) {
  ASSERT_EQ(truncate(path.c_str(), 20), 0);
}
void grow(const std::string& path, const std::string&) {
  qdtest::deedGrow(path, "and one line more\n");
}
void addSecondName(const std::string& path, const std::string&) {
  ASSERT_EQ(link(path.c_str(), (path + ".also").c_str()), 0);
}
void removeName(const std::string& path, const std::string&) { ASSERT_EQ(unlink(path.c_str()), 0); }
// chmod and chown: the file's status changes, not its bytes.
void changeMode(const std::string& path, const std::string&) {
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
}
void changeOwner(const std::string& path, const std::string&) {
  ASSERT_EQ(chown(path.c_str(), qdtest::kOtherUser, qdtest::kOtherUser), 0);
}
}  // namespace

// A file written over while a reader of the run reads it, at a byte in its middle: no byte of
// the new content reaches the reader, its read fails (ESTALE) where the file changed, and the run
// refuses the file from then on, in every reader and at its end. A file replaced by another at its
// name, or given a second name or none, is read whole in its first version: no refusal. A part so
// written over once gave a toolpath of neither version. A chmod or a chown of the file (its change
// time moved, its bytes, size and modification time as they were) was refused as "written again
// in place": it is read on, whole.
TEST_F(RunInputs, AFileWrittenOverWhileReadIsRefusedAndOneReplacedIsReadWhole) {
  const struct {
    const char* name;
    void (*write)(const std::string& path, const std::string& bytes);
    bool refused;
    bool rootOnly = false;
  } cases[] = {
      {"written over in place", overwriteInPlace, true},
      {"written over, its times put back", overwriteKeepingTimes, true},
      {"cut short", cutShort, true},
      {"grown", grow, true},
      {"replaced by a rename", qdtest::deedRename, false},
      {"given a second name", addSecondName, false},
      {"its name removed", removeName, false},
      {"its mode changed", changeMode, false},
      {"its owner changed", changeOwner, false, true},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && !qdtest::asRoot()) continue;
    SCOPED_TRACE(c.name);
    platInputsResetState();
    std::remove("part.txt.also");
    std::remove("part.txt");  // a file made read only by the case before
    writeFile("part.txt", kOld);
    qdtest::midRead() = qdtest::MidRead{"part.txt", 24, kNew, c.write};
    platSetInputReadHookForTest(qdtest::doAtByteOfReading);
    platInputsBegin(&run_);
    platInputsRunning(&run_);
    std::FILE* f = platOpenInput("part.txt", nullptr);
    ASSERT_NE(f, nullptr);
    char buffer[8];
    ASSERT_EQ(std::setvbuf(f, buffer, _IOFBF, sizeof buffer), 0);  // reads of eight bytes
    std::string text;
    errno = 0;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    const int err = errno;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    EXPECT_TRUE(qdtest::midRead().done);
    EXPECT_EQ(std::string(kOld).compare(0, text.size(), text), 0)
        << "a byte not of the first version: " << text;
    EXPECT_EQ(failed, c.refused);
    EXPECT_EQ(platInputChanged("part.txt"), c.refused);
    if (c.refused) {
      EXPECT_EQ(err, ESTALE);
      EXPECT_EQ(text.size(), 24u) << "read up to the byte where it changed";
      EXPECT_EQ(platOpenInput("part.txt", nullptr), nullptr) << "a later reader";
      EXPECT_EQ(errno, ESTALE);
      EXPECT_STREQ(platInputsChanged(&run_), "part.txt") << "the run's end";
    } else {
      EXPECT_EQ(text, kOld);
      EXPECT_EQ(rest(platOpenInput("part.txt", nullptr)), kOld) << "a later reader";
      EXPECT_EQ(platInputsChanged(&run_), nullptr);
    }
    platInputsEnd(&run_);
  }
}

// A file written over after its reader read it whole, before the run's end: the run's end finds
// it (the run, not a run inside it, which leaves the check to the run it is in). Outside a run
// nothing is kept and nothing is found.
TEST_F(RunInputs, TheRunsEndFindsAFileWrittenOverAfterItsReading) {
  writeFile("part.txt", kOld);
  writeFile("other.txt", "another input");
  platInputsBegin(&run_);
  platInputsRunning(&run_);
  EXPECT_EQ(rest(platOpenInput("other.txt", nullptr)), "another input");
  EXPECT_EQ(rest(platOpenInput("part.txt", nullptr)), kOld);
  EXPECT_EQ(platInputsChanged(&run_), nullptr);
  overwriteInPlace("part.txt");
  int inner = 0;
  platInputsBegin(&inner);
  platInputsRunning(&inner);
  EXPECT_EQ(platInputsChanged(&inner), nullptr) << "a run inside the run";
  platInputsEnd(&inner);
  EXPECT_STREQ(platInputsChanged(&run_), "part.txt");
  EXPECT_FALSE(platInputChanged("other.txt"));
  EXPECT_FALSE(platInputChanged("missing.txt")) << "no such input";
  platInputsEnd(&run_);
  EXPECT_EQ(platInputsChanged(&run_), nullptr);
  EXPECT_FALSE(platInputChanged("part.txt")) << "no run";
}
