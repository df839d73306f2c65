// Runs whose job names its POF file, its exchange file or its temporary folder where another user
// could turn the way, or plant the file: refused with message 1108 naming the key, nothing of the
// user's written; a way turned after the check leaves the text where the check found the folder;
// a report file another user planted gets none of the run's lines. An output that is one of the
// run's own inputs, by any name, is refused so too, naming both keys.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cycles/emit_region.h"
#include "cycles/rough_control.h"
#include "framework/run_folder.h"
#include "qdmill/qdmill.h"
#include "rough_fake.h"
#include "rough_job.h"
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

namespace {
// The files of a job that names each kind of input the run reads, and the job itself.
struct NamedInput {
  const char* file;
  const char* key;  // the key naming it; "" for the job source, "def" for the definition file
};
// A parameter source naming a part, an extra model, a geometry source, a bypass file and a tool
// contour (all read by name), and a configuration source naming a part, a boundary, tilt curves
// and sync lines; each job ends with its output's line.
const NamedInput kPcfInputs[] = {{"job.pcf", ""},
                                 {"qdRpx5.def", "def"},
                                 {"part.stl", "polySource"},
                                 {"extra.stl", "extraPolySource"},
                                 {"geo.qdx", "geoSource"},
                                 {"bypass.pof", "POFbypass"},
                                 {"contour.qdx", "toolContour"}};
const NamedInput kCfgInputs[] = {{"job.CFG", ""},
                                 {"part.stl", "*APPROX"},
                                 {"b.bnd", "*BOUNDARY"},
                                 {"tilt.crv", "*TILT_CURVE"},
                                 {"sync.txt", "*SEG_SYNC"}};
const char kPcfJob[] =
    "polySource := part.stl\ntoolDiameter := 6\nsurface := 10\ndepth := 10\ntoolType := ballMill\n"
    "extraPolySource := extra.stl\ngeoSource := geo.qdx\nPOFbypass := bypass.pof\n"
    "toolContour := contour.qdx\n";
const char kCfgJob[] =
    "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 3\n*OBERFL 10\n*TIEF 0\n*BOUNDARY b.bnd\n"
    "*TILT_CURVE tilt.crv\n*SEG_SYNC sync.txt\n";

// The text each input file holds (the bypass file is empty: POF text copied to standard output).
std::string inputText(const std::string& file) {
  return file == "bypass.pof" ? "" : "the user's " + file + "\n";
}
}  // namespace

// An output that is one of the run's own inputs was written over without a word: geoOut naming
// the part replaced it whole with the exchange file, pofFilename or *APT naming the part or the
// job file appended the toolpath to it (a job so grown no longer read), exit 0. Each output key
// naming each kind of input, by its name, by another path to it, by a hard link and by a symbolic
// link, is refused before the run computes, with one 1108 naming both keys, and the input is left
// byte for byte. A file named by a key that names no input (jobName) is written as ever.
TEST_F(NamedOutputRunTest, AnOutputThatIsOneOfTheRunsInputsIsRefused) {
  qdtest::FakeControlScope fake;
  qdtest::fakeControl().moves = {{0, 0, 0}, {25, 0, 0}, {25, 25, 0}, {0, 25, 0}, {0, 0, 0}};
  const std::string here = std::filesystem::current_path().filename().string();
  struct Output {
    const char* key;  // the job's key; its line is "<key> := <path>" or "*APT <path>"
    bool cfg;
    bool exchange;  // a -PCF run
  } outputs[] = {{"pofFilename", false, false}, {"geoOut", false, true}, {"*APT", true, false}};
  enum Form { kSameName, kOtherPath, kHardLink, kSymbolicLink };
  for (const Output& out : outputs) {
    const std::span<const NamedInput> inputs =
        out.cfg ? std::span<const NamedInput>(kCfgInputs) : std::span<const NamedInput>(kPcfInputs);
    for (const NamedInput& in : inputs) {
      for (const Form form : {kSameName, kOtherPath, kHardLink, kSymbolicLink}) {
        const std::string file = in.file;
        const std::string ending = file.substr(file.rfind('.'));
        const std::string named = form == kSameName    ? file
                                  : form == kOtherPath ? "../" + here + "/" + file
                                  : form == kHardLink  ? "alias" + ending
                                                       : "sym" + ending;
        const std::string job = std::string(out.cfg ? kCfgJob : kPcfJob) +
                                (out.cfg ? std::string("*APT ") : std::string(out.key) + " := ") +
                                named + "\n";
        const std::string source = out.cfg ? "job.CFG" : "job.pcf";
        qdtest::writeFile(source, job);
        qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
        for (const NamedInput& other : inputs) {
          if (other.key[0] != '\0' && std::strcmp(other.key, "def") != 0) {
            qdtest::writeFile(other.file, inputText(other.file));
          }
        }
        if (form == kHardLink) {
          ASSERT_EQ(link(in.file, named.c_str()), 0) << named;
        } else if (form == kSymbolicLink) {
          ASSERT_EQ(symlink(in.file, named.c_str()), 0) << named;
        }
        const std::string before = qdtest::readFile(in.file);
        const std::string trace = std::string(out.key) + " " + named + " for " +
                                  (in.key[0] != '\0' ? in.key : "the job source");
        std::vector<std::string> args{"-S" + source};
        if (out.exchange) args.push_back("-PCF");
        qdtest::fakeControl().calls.clear();
        EXPECT_EQ(runJob(args), 1) << trace;
        const std::string said =
            std::string("error(1108,") + out.key + (out.cfg || out.exchange ? " " : " := ") +
            named + ": one of the run's inputs, " +
            (in.key[0] == '\0' ? "the job source " + source
             : std::strcmp(in.key, "def") == 0
                 ? std::string("the cycle's definition file ") + in.file
                 : std::string("the file ") + in.key + " names (" + source + ":" +
                       std::to_string(qdtest::jobLineOf(job, in.key)) + ": " + in.key +
                       (out.cfg ? " " : " := ") + in.file + ")") +
            "; name another output file)";
        EXPECT_TRUE(saidOnce(said)) << trace << "\nwanted " << said << "\n" << allErrors();
        EXPECT_TRUE(qdtest::fakeControl().calls.empty()) << trace << ": refused before computing";
        EXPECT_EQ(qdtest::readFile(in.file), before) << trace;
        if (form == kHardLink || form == kSymbolicLink) {
          ASSERT_EQ(unlink(named.c_str()), 0);
        }
      }
    }
  }
  // A key that names no input: the file it names is the user's to write to.
  writeJob("jobName := mine.pof\npofFilename := mine.pof\n");
  qdtest::writeFile("mine.pof", "0: the user's\n");
  EXPECT_EQ(runJob({"-Sjob"}), 0) << allErrors();
  const std::string written = qdtest::readFile("mine.pof");
  ASSERT_EQ(written.rfind("0: the user's\n10: ", 0), 0u) << written.substr(0, 200);
  tpc::Path path;
  ASSERT_TRUE(
      tpc::passes(tpc::readPofText(path, written.substr(14), tpc::Tool::ball(3), "mine.pof")));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
}

// The report rep.txt, which the roughing appends its stop code and run time to, was the job's
// boundary: its two lines went into the boundary. The run is refused before it computes, with
// one 1108 naming the boundary's key, and the boundary is left as it was.
TEST_F(NamedOutputRunTest, AReportThatIsOneOfTheRunsInputsIsRefused) {
  qdtest::writeBoxJob({.bnd = "rep.txt"}, qdtest::starPoints(12));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  const std::string boundary = qdtest::readFile("rep.txt");
  EXPECT_EQ(runJob({"-Sstar.CFG"}), 1);
  EXPECT_TRUE(
      saidOnce("error(1108,rep.txt: one of the run's inputs, the file *BOUNDARY names "
               "(star.CFG:"))
      << allErrors();
  EXPECT_EQ(qdtest::readFile("rep.txt"), boundary);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "star.pof", tpc::Tool::flat(5))));
  EXPECT_TRUE(path.moves.empty()) << "refused before the run computes";
}

namespace {
// What another program does at the output's name while the run computes: the part linked there,
// a hard link (ln -f part.stl <name>) or a symbolic one (ln -sf), done once, where the roughing
// closes its output (the finish seam), after every output was judged and before any is written.
struct LinkDeed {
  const char* name = nullptr;
  bool hard = true;
  bool done = false;
};
LinkDeed& linkDeed() {
  static LinkDeed d;
  return d;
}
int linkThenFinish(const MachiningParams* params, const SurfaceModel* model) {
  LinkDeed& d = linkDeed();
  if (!d.done) {
    d.done = true;
    std::remove(d.name);
    EXPECT_EQ(d.hard ? link("part.stl", d.name) : symlink("part.stl", d.name), 0) << d.name;
  }
  return emitFinish(params, model);
}
// The finish seam set for a test, and taken away however the test ends.
struct FinishSeam {
  explicit FinishSeam(RoughFinishFn fn) { roughSetFinishFn(fn); }
  ~FinishSeam() { roughSetFinishFn(nullptr); }
  FinishSeam(const FinishSeam&) = delete;
  FinishSeam& operator=(const FinishSeam&) = delete;
};
}  // namespace

// An output was judged against the run's inputs when the run began, not where it was written:
// the part linked at the POF file's name while the run computed (ln -f part.stl star.pof) got
// the toolpath appended to it, exit 0; at the report's name it got the report's two lines, and
// the run then blamed the part ("the file changed while the run read it"); a symbolic link there
// was refused with a bare "Too many levels of symbolic links". Each output is judged again where
// it is opened: the run fails with one 1108 naming both keys (a symbolic link in the words of one
// found at the start), the part keeps its bytes, and the outputs not refused are written whole.
TEST_F(NamedOutputRunTest, AnInputLinkedAtAnOutputsNameWhileTheRunComputesIsRefused) {
  const FinishSeam seam(linkThenFinish);
  const std::string inputWords =
      ": one of the run's inputs, the file *APPROX names (star.CFG:1: *APPROX part.stl); name "
      "another output file)";
  // The same box as a parameter source writing an exchange file (-PCF).
  const char kExchangeJob[] =
      "polySource := part.stl\ntoolDiameter := 10\ntoolType := endMill\nsurface := 10\n"
      "depth := 5\ninfeedDepth := 3\nclearancePlane := 20\nallowance := 0.5\ngeoOut := out.qdx\n";
  const struct {
    const char* name;  // the output's name the part is linked at
    bool hard;
    std::string said;
  } rows[] = {
      {"star.pof", true, "error(1108,*APT star.pof" + inputWords},
      {"star.pof", false,
       "error(1108,*APT star.pof: a symbolic link (an output file is never written through a "
       "link))"},
      {"rep.txt", true, "error(1108,rep.txt" + inputWords},
      {"out.qdx", true,
       "error(1108,geoOut out.qdx: one of the run's inputs, the file polySource names (job.pcf:1: "
       "polySource := part.stl); name another output file)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.hard ? ", hard link" : ", symbolic link"));
    qdtest::writeBoxJob({}, {});
    qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
    qdtest::writeFile("job.pcf", kExchangeJob);
    for (const char* output : {"star.pof", "rep.txt", "out.qdx"}) std::remove(output);
    const std::string part = qdtest::readFile("part.stl");
    linkDeed() = LinkDeed{row.name, row.hard, false};
    const bool exchange = std::strcmp(row.name, "out.qdx") == 0;
    EXPECT_EQ(runJob(exchange ? std::vector<std::string>{"-Sjob", "-PCF"}
                              : std::vector<std::string>{"-Sstar.CFG"}),
              1);
    EXPECT_TRUE(linkDeed().done);
    EXPECT_TRUE(saidOnce(row.said)) << "wanted " << row.said << "\n" << allErrors();
    EXPECT_EQ(allErrors().find("changed while the run read it"), std::string::npos) << allErrors();
    EXPECT_TRUE(qdtest::readFile("part.stl") == part) << "the part written to";
    if (std::strcmp(row.name, "rep.txt") == 0) {
      // the toolpath, refused nothing, is written whole
      tpc::Path path = qdtest::readRoughPof("star");
      EXPECT_FALSE(path.moves.empty());
      EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
      tpc::Mesh mesh;
      const bool read = tpc::passes(tpc::readStl("part.stl", mesh));
      EXPECT_TRUE(read);
      if (read) {
        EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh, {.allowance = 0.5, .tol = 0.01})));
      }
    }
  }
}

// A fatal exchange-mode run removes the bypass file qdByPass.pof and writes it anew, and every
// exchange file read appends its method names (one ended by a blank: "mnote (") to the trace
// qdx_methods.trc: a job that named either as one of its inputs had it rewritten. Such a file is
// now left as it is; named nowhere, both are written as before.
TEST_F(NamedOutputRunTest, TheBypassFileAndTheTraceLeaveTheRunsInputsAlone) {
  qdtest::FakeControlScope fake;
  qdtest::fakeControl().moves = {{0, 0, 0}, {25, 0, 0}, {25, 25, 0}, {0, 25, 0}, {0, 0, 0}};
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("part.stl", "the user's part\n");
  qdtest::writeFile("geo.qdx",
                    "qdmill exchange file\nqDX-Version: 1.0\nGeometry\ntester\n\nmnote (x)\n{\n"
                    "v3Dtype(boundary)\noL( x[0/30] y[0/0] z[0/0] )\noL( x[/30] y[/30] )\n"
                    "oL( x[/0] y[/30] )\noL( x[/0] y[/0] )\n}\n");
  const std::string job = "polySource := part.stl\nsurface := 10\ndepth := 10\n";
  for (const bool named : {false, true}) {
    qdtest::writeFile("qdByPass.pof", "0: the user's\n");
    qdtest::writeFile("qdx_methods.trc", "the user's\n");
    const std::string inputs = named ? "POFbypass := qdByPass.pof\n" : "";
    // No toolDiameter: the exchange-mode run ends fatally.
    qdtest::writeFile("job.pcf", job + "geoOut := out.qdx\n" + inputs);
    EXPECT_EQ(runJob({"-Sjob", "-PCF"}), 1) << named;
    // A whole run reads its geometry source.
    qdtest::writeFile("job.pcf", job +
                                     "toolDiameter := 6\ntoolType := ballMill\n"
                                     "geoSource := geo.qdx\n" +
                                     (named ? "extraPolySource := qdx_methods.trc\n" : ""));
    runJob({"-Sjob"});
    if (named) {
      EXPECT_EQ(qdtest::readFile("qdByPass.pof"), "0: the user's\n");
      EXPECT_EQ(qdtest::readFile("qdx_methods.trc"), "the user's\n");
    } else {
      EXPECT_NE(qdtest::readFile("qdByPass.pof"), "0: the user's\n") << "written anew";
      EXPECT_NE(qdtest::readFile("qdx_methods.trc"), "the user's\n") << "appended to";
    }
  }
}
