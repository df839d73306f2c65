// Runs whose job names its POF file, its exchange file or its temporary folder where another user
// could turn the way, or plant the file: refused with message 1108 naming the key, nothing of the
// user's written; a way turned after the check leaves the text where the check found the folder;
// a report file another user planted gets none of the run's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/run_folder.h"
#include "qdmill/qdmill.h"
#include "rough_fake.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

using NamedOutputRunTest = qdtest::TempDirTest;

namespace {
constexpr uid_t kOtherUser = 65534;  // "nobody"
bool asRoot() { return geteuid() == 0; }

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

void makeFolder(const char* path, mode_t mode) {
  ASSERT_EQ(mkdir(path, 0700), 0) << path;
  ASSERT_EQ(chmod(path, mode), 0) << path;
}

// "private" holds the user's out.pof; "open" (0777) the user's link L to it; "sticky" (01777)
// another user's link L to it and files he planted (as root); "mine" (0755) a real folder D.
void makeScene() {
  makeFolder("private", 0700);
  qdtest::writeFile("private/out.pof", "the user's\n");
  qdtest::writeFile("private/out.qdx", "the user's\n");
  makeFolder("open", 0777);
  ASSERT_EQ(symlink("../private", "open/L"), 0);
  makeFolder("sticky", 01777);
  ASSERT_EQ(symlink("../private", "sticky/L"), 0);
  makeFolder("mine", 0755);
  makeFolder("mine/D", 0755);
  if (!asRoot()) return;
  ASSERT_EQ(lchown("sticky/L", kOtherUser, kOtherUser), 0);
  for (const char* planted : {"sticky/planted.pof", "sticky/planted.qdx"}) {
    qdtest::writeFile(planted, "his\n");
    ASSERT_EQ(chown(planted, kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(planted, 0666), 0);
  }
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
  makeScene();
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
  makeScene();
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

// With tempDirectory through a link another user could turn the run was refused, but the job
// check had first made and removed its probe through the link, in the folder he chose. The run is
// refused with 1108 naming the key, and nothing is made in that folder.
TEST_F(NamedOutputRunTest, TheProbeIsNeverMadeThroughARefusedLink) {
  qdtest::FakeControlScope fake;
  makeScene();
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

namespace {
bool hostBuilt() { return !std::string(QDMILL_HOST_PATH).empty(); }

// Runs the host program in the test folder with its output in files; its exit code (-1 for a
// signal or a run past the bound, then killed).
int runHost(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<std::string> argv = {QDMILL_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
    execv(ptrs[0], ptrs.data());
    _exit(121);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int status = 0;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

// The report "rep.txt" another user planted in a sticky working folder received the run's
// "stopcode" and "geszeit" lines. It gets none; the run fails with 1108 naming the file, and its
// toolpath (four levels of a sphere on a plate) is whole and passes the checker.
TEST_F(NamedOutputRunTest, AReportAnotherUserPlantedGetsNoLine) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  if (!asRoot()) GTEST_SKIP() << "needs a file of another user (chown)";
  const qdtest::gen::Mesh part = qdtest::gen::sphereOnPlate(8, 16);
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", part, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("job.pcf",
                    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\n"
                    "allowance := 0.5\nsurface := 31\ndepth := 32\ninfeedDepth := 8\n"
                    "infeedLength := 6\nclearancePlane := 40\nstrategy := contourParallel\n"
                    "tempDirectory := tmp\n");
  makeFolder("tmp", 0755);
  makeFolder("logs", 0755);
  ASSERT_EQ(chmod(".", 01777), 0);
  qdtest::writeFile("rep.txt", "his\n");
  ASSERT_EQ(chown("rep.txt", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod("rep.txt", 0666), 0);
  const int code = runHost({"-Sjob"}, "logs/out", "logs/err");
  const std::string err = qdtest::readFile("logs/err");
  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find("error 1108: rep.txt: the file belongs to another user"), std::string::npos)
      << err;
  EXPECT_EQ(qdtest::readFile("rep.txt"), "his\n");
  EXPECT_TRUE(qdtest::folderNames("tmp").empty());
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "logs/out", tpc::Tool::flat(5))));
  tpc::Mesh mesh;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh, {.allowance = 0.5, .tol = 0.02})));
  EXPECT_GT(path.moves.size(), 100u);
}
