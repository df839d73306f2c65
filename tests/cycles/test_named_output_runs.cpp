// Runs whose job names its POF file, its exchange file or its temporary folder where another user
// could turn the way, or plant the file: refused with message 1108 naming the key, nothing of the
// user's written; a way turned after the check leaves the text where the check found the folder;
// a report file another user planted gets none of the run's lines.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/run_folder.h"
#include "qdmill/qdmill.h"
#include "rough_fake.h"
#include "support/folder_scene.h"
#include "support/host_run.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

using NamedOutputRunTest = qdtest::TempDirTest;

namespace {
using qdtest::asRoot;
using qdtest::kOtherUser;
using qdtest::makeFolder;

std::vector<std::string> errors;  // the run's error records, "error(<code>,<text>)"
int collect(CycleRecord*, int layer, OutputRecord* r, void*) {
  if (layer == 0 && r->type == 101) {
    errors.push_back(std::string(r->text.name) + "(" + r->text.text + ")");
  }
  return 1;
}
// Runs the job in the test process as a host does; the status word.
int runJob(std::vector<std::string> args) {
  errors.clear();
  HostCallbacks h{};
  h.pair[0] = {collect, nullptr};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  qdCSexecCycle(nullptr, static_cast<int>(argv.size()), argv.data(), &h);
  return qdCSgetSignal(nullptr);
}
bool saidOnce(const std::string& start) {
  return std::count_if(errors.begin(), errors.end(),
                       [&](const std::string& e) { return e.rfind(start, 0) == 0; }) == 1;
}
std::string allErrors() {
  std::string s;
  for (const std::string& e : errors) s += e + "\n";
  return s;
}

// A job the fake controller runs: a square at z 0 with a ball mill of diameter 6.
void writeJob(const std::string& extra) {
  qdtest::fakeControl().moves = {{0, 0, 0}, {25, 0, 0}, {25, 25, 0}, {0, 25, 0}, {0, 0, 0}};
  qdtest::writeFile("qdRpx5.def", "d := 1\n");
  qdtest::writeFile("job.pcf",
                    "polySource := part.stl\ntoolDiameter := 6\nsurface := 10\ndepth := 10\n"
                    "toolType := ballMill\n" +
                        extra);
}

void expectSceneUntouched() {
  EXPECT_EQ(qdtest::readFile("private/out.pof"), "the user's\n");
  EXPECT_EQ(qdtest::readFile("private/out.qdx"), "the user's\n");
  EXPECT_EQ(qdtest::folderNames("private"), (std::vector<std::string>{"out.pof", "out.qdx"}));
  if (asRoot()) {
    EXPECT_EQ(qdtest::readFile("sticky/planted.pof"), "his\n");
    EXPECT_EQ(qdtest::readFile("sticky/planted.qdx"), "his\n");
  }
}
}  // namespace

// pofFilename or geoOut through the user's link in a folder others may write (another user
// re-points it at the user's private folder and the run appended its toolpath to the out.pof
// there, or replaced out.qdx whole), through another user's link in a sticky folder, or at a file
// he planted there, ran with exit 0. Each run is refused with one 1108 naming the key; no file of
// the user's and none of his is written.
TEST_F(NamedOutputRunTest, ANamedOutputAnotherUserCouldTurnIsRefused) {
  qdtest::FakeControlScope fake;
  qdtest::makeFolderScene({".pof", ".qdx"});
  const struct {
    const char* line;  // the job's line naming the output
    bool exchange;     // a -PCF run
    bool rootOnly;
    const char* said;
  } cases[] = {
      {"pofFilename := open/L/out.pof", false, false,
       "error(1108,pofFilename := open/L/out.pof: the link open/L lies in the folder open"},
      {"pofFilename := sticky/L/out.pof", false, true,
       "error(1108,pofFilename := sticky/L/out.pof: the link sticky/L belongs to another user"},
      {"pofFilename := sticky/planted.pof", false, true,
       "error(1108,pofFilename := sticky/planted.pof: the file belongs to another user"},
      {"geoOut := open/L/out.qdx", true, false,
       "error(1108,geoOut open/L/out.qdx: the link open/L lies in the folder open"},
      {"geoOut := sticky/planted.qdx", true, true,
       "error(1108,geoOut sticky/planted.qdx: the file belongs to another user"},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && !asRoot()) continue;
    writeJob(std::string(c.line) + "\n");
    std::vector<std::string> args{"-Sjob"};
    if (c.exchange) args.push_back("-PCF");
    EXPECT_EQ(runJob(args), 1) << c.line;
    EXPECT_TRUE(saidOnce(c.said)) << c.line << "\n" << allErrors();
    expectSceneUntouched();
  }
}

namespace {
// Turns the way to mine/D once the run is under way: the real folder renamed aside and a link to
// the user's private folder put at its name.
void turnD(const char*) {
  ASSERT_EQ(rename("mine/D", "mine/moved"), 0);
  ASSERT_EQ(symlink("../private", "mine/D"), 0);
}
}  // namespace

// A real folder on the way renamed aside mid-run and replaced by a link to the user's private
// folder took the run's whole toolpath into the out.pof there. The run's text goes into the folder
// the check found (now "mine/moved"), whole, and passes the checker; the private file is as it was.
TEST_F(NamedOutputRunTest, AFolderTurnedMidRunLeavesTheTextInTheFolderChecked) {
  qdtest::FakeControlScope fake;
  qdtest::makeFolderScene({".pof", ".qdx"});
  writeJob("pofFilename := mine/D/out.pof\n");
  runFolderSetMadeHookForTest(turnD);
  const int status = runJob({"-Sjob"});
  runFolderSetMadeHookForTest(nullptr);
  EXPECT_EQ(status, 0) << allErrors();
  ASSERT_TRUE(qdtest::fileExists("mine/D")) << "the hook turned the way";
  expectSceneUntouched();
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "mine/moved/out.pof", tpc::Tool::ball(3))));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, {-3})));
}

// The same turn under an exchange file replaced whole (geoOut, a -PCF run): the new text goes into
// the folder checked, and the user's private out.qdx keeps its text.
TEST_F(NamedOutputRunTest, AFolderTurnedMidRunLeavesTheExchangeFileInTheFolderChecked) {
  qdtest::FakeControlScope fake;
  qdtest::makeFolderScene({".pof", ".qdx"});
  writeJob("geoOut := mine/D/out.qdx\n");
  runFolderSetMadeHookForTest(turnD);
  const int status = runJob({"-Sjob", "-PCF"});
  runFolderSetMadeHookForTest(nullptr);
  EXPECT_EQ(status, 0) << allErrors();
  ASSERT_TRUE(qdtest::fileExists("mine/D")) << "the hook turned the way";
  expectSceneUntouched();
  EXPECT_FALSE(qdtest::readFile("mine/moved/out.qdx").empty());
}

// With tempDirectory through a link another user could turn the run was refused, but the job
// check had first made and removed its probe through the link, in the folder he chose. The run is
// refused with 1108 naming the key, and nothing is made in that folder.
TEST_F(NamedOutputRunTest, TheProbeIsNeverMadeThroughARefusedLink) {
  qdtest::FakeControlScope fake;
  qdtest::makeFolderScene({".pof", ".qdx"});
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "private", IN_CREATE), 0);
  writeJob("tempDirectory := open/L\n");
  EXPECT_EQ(runJob({"-Sjob"}), 1);
  EXPECT_TRUE(
      saidOnce("error(1108,tempDirectory := open/L: the run's temporary folder cannot be "
               "made there: the link open/L lies in the folder open"))
      << allErrors();
  alignas(inotify_event) char buf[4096];
  EXPECT_LE(read(watch, buf, sizeof buf), 0) << "a name was made in the private folder";
  close(watch);
  expectSceneUntouched();
}

// The report "rep.txt" another user planted in a sticky working folder received the run's
// "stopcode" and "geszeit" lines. It gets none; the run fails with 1108 naming the file before it
// computes (judged at the end, the refusal came after the work was done).
TEST_F(NamedOutputRunTest, AReportAnotherUserPlantedGetsNoLine) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  if (!asRoot()) GTEST_SKIP() << "needs a file of another user (chown)";
  qdtest::writeSphereJob("infeedDepth := 8\n");
  makeFolder("logs", 0755);
  ASSERT_EQ(chmod(".", 01777), 0);
  qdtest::writeFile("rep.txt", "his\n");
  ASSERT_EQ(chown("rep.txt", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod("rep.txt", 0666), 0);
  const int code = qdtest::runHost({"-Sjob"}, "logs/run");
  const std::string err = qdtest::readFile("logs/run.err");
  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find("error 1108: rep.txt: the file belongs to another user"), std::string::npos)
      << err;
  EXPECT_EQ(qdtest::readFile("rep.txt"), "his\n");
  EXPECT_TRUE(qdtest::folderNames("tmp").empty());
  EXPECT_EQ(qdtest::readFile("logs/run.out").find("\n31: "), std::string::npos)
      << "no move: the report is judged before the run computes";
}
