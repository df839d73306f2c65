// The host program against jobs that name hostile files: a library folder of the job's ("*DLL_DIR"
// with a library planted there, or a bare name through an empty search-path element), and a
// boundary that is a FIFO, a folder or a device. Each run ends promptly with a message that names
// what was refused. Hostile keys of both sources are told once, naming the file and line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

using qdtest::TempDirTest;

namespace {

// A run of the host: its exit code (-1 when it did not end by itself within the limit and was
// killed) and its standard error.
struct HostRun {
  int exitCode = -1;
  std::string err;
};

HostRun runHost(const std::vector<std::string>& args, double limitSeconds,
                const char* ldLibraryPath = nullptr) {
  HostRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    if (ldLibraryPath != nullptr) {
      // Ahead of what the environment holds, so that whatever the host needs is still found.
      const char* before = std::getenv("LD_LIBRARY_PATH");
      std::string path = ldLibraryPath;
      if (before != nullptr && before[0] != '\0') path += std::string(":") + before;
      setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    }
    if (std::freopen("stdout.txt", "w", stdout) == nullptr) _exit(120);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(120);
    std::vector<char*> argv{const_cast<char*>(QDMILL_HOST_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QDMILL_HOST_PATH, argv.data());
    _exit(121);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        limitSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.err = qdtest::readFile("stderr.txt");
  return run;
}

// The top of the generated sphere on its plate roughed in a few levels with a large tool: a
// short run.
std::string job(const std::string& extra) {
  return "*APT job.pof\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 31\n"
         "*TIEF 16\n*VERTZUSTEL 5\n*HORIZUSTEL 6\n*SICHEBENE 40\n*BEARBEITRICHT 3\n"
         "*SICHDIST 2\n*TMP_DIR tmpd\n" +
         extra;
}

void writePart() {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::sphereOnPlate(),
                                    qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  ASSERT_EQ(mkdir("tmpd", 0755), 0);
}

bool hostBuilt() { return std::string(QDMILL_HOST_PATH).size() > 0; }

}  // namespace

// "*DLL_DIR ." with an extra model made the host load "./qdx3dfdll.so" from the folder the run
// started in and run its code; once "." was refused, "/proc/self/cwd" or the job's absolute
// folder still did (the model tests try every such folder in the library itself), and so did a
// bare name through an empty element of LD_LIBRARY_PATH ("/opt/x:", as "export
// LD_LIBRARY_PATH=/opt/x:$LD_LIBRARY_PATH" gives). A job's library folder is now never used:
// warning 1100 names the host's option, the extra model is read by the library's own loaders, and
// the planted library's code never runs. A library in the folder of --ext-lib-dir is loaded.
TEST_F(TempDirTest, HostRefusesALibraryPlantedBesideTheJob) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  const std::string planted = std::string(QDMILL_FAKE_EXT_DIR) + "/planted/qdx3dfdll.so";
  std::filesystem::copy_file(planted, "qdx3dfdll.so");
  ASSERT_EQ(mkdir("libs", 0755), 0);
  std::filesystem::copy_file(planted, "libs/qdx3dfdll.so");
  qdtest::writeFile("extra.qdx", "0\n");
  const std::string extra = "*EXTRA_COUNT 1\n*EXTRA_QDX extra.qdx\n*EXTRA_TOL 0.01\n";
  struct Case {
    const char* what;
    std::string dllDir;  // empty: no "*DLL_DIR" line
    const char* ldLibraryPath;
  };
  const Case cases[] = {
      {"the current folder through /proc", "/proc/self/cwd", nullptr},
      {"an empty element of the loader's path", "", "/nonexistent-lib-folder:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("library-ran.marker");
    qdtest::writeFile("job.CFG",
                      job(extra + (c.dllDir.empty() ? "" : "*DLL_DIR " + c.dllDir + "\n")));
    const HostRun run = runHost({"-Sjob.CFG"}, 120, c.ldLibraryPath);
    // Without the conversion library the library's own loaders read the extra model; this one
    // is no model, so the run fails naming it (never runs without it).
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("error 1107: geometry cannot be read: *EXTRA_QDX extra.qdx"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(qdtest::fileExists("library-ran.marker")) << "the planted library ran";
    if (!c.dllDir.empty()) {
      EXPECT_NE(run.err.find("warning 1100: *DLL_DIR " + c.dllDir +
                             ": not used: the optional libraries are loaded only from the folder "
                             "the host names (qdmill --ext-lib-dir DIR"),
                std::string::npos)
          << run.err;
    }
  }
  // The folder the user names to the host is used.
  std::filesystem::remove("library-ran.marker");
  qdtest::writeFile("job.CFG", job(extra));
  const HostRun run = runHost({"--ext-lib-dir", "libs", "-Sjob.CFG"}, 120);
  EXPECT_TRUE(qdtest::fileExists("library-ran.marker")) << run.err;
  EXPECT_EQ(run.err.find("1100"), std::string::npos) << run.err;
}

// The numbered messages of a run as the host prints them ("qdmill: <severity> <number>: ..."),
// one a line.
std::vector<std::string> hostMessages(const std::string& err) {
  static const std::regex numbered("^qdmill: (error|warning|note) [0-9]+: .*$");
  std::vector<std::string> found;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, numbered)) found.push_back(line);
  }
  return found;
}

// A "*BOUNDARY" naming a FIFO blocked the run for ever in its open, and /dev/zero spun for ever;
// neither stopped on SIGTERM. A folder ("." as a user might write it) and /dev/null were warned
// of as "skipped" and then refused as a corrupt boundary. Each is refused at once, in one message
// that names the job's line, the file and why: the run fails.
TEST_F(TempDirTest, HostRefusesABoundaryThatIsNoRegularFile) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  ASSERT_EQ(mkfifo("fifo.bnd", 0644), 0);
  std::vector<std::string> paths = {"fifo.bnd", "."};
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    if (access(device, R_OK) == 0) paths.emplace_back(device);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    qdtest::writeFile("job.CFG", job("*BOUNDARY " + path + "\n"));
    const HostRun run = runHost({"-Sjob.CFG"}, 60);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(hostMessages(run.err),
              std::vector<std::string>{"qdmill: error 1001: job.CFG:14: *BOUNDARY " + path +
                                       ": not a regular file (a folder, a FIFO or a device)"})
        << run.err;
  }
}

namespace {
// The sphere job as a parameter source: the same tool, stock and steps.
std::string pcfJob(const std::string& extra) {
  return "pofFilename := job.pof\npolySource := part.stl\ntoolDiameter := 10\nallowance := 0.5\n"
         "surface := 31\ndepth := 15\ninfeedDepth := 5\ninfeedLength := 6\n"
         "clearancePlane := 40\nstrategy := contourParallel\ntempDirectory := tmpd\n" +
         extra;
}

// The toolpath of job.pof, judged against the sphere on its plate: no gouge into the allowance,
// sane moves, clear links.
void expectSphereRoughed(const std::string& name) {
  tpc::Path path;
  ASSERT_TRUE(
      tpc::passes(tpc::readPofText(path, qdtest::readFile("job.pof"), tpc::Tool::flat(5), name)));
  ASSERT_FALSE(path.moves.empty()) << name;
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path))) << name;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})))
      << name;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 31}, {.allowance = 0.5})))
      << name;
}
}  // namespace

// Hostile keys of both sources, each told once, as the true cause, naming the file and line that
// set the key as the job wrote it. A ".CFG" job's messages named no file or line, nor did the
// range checks of a parameter source; a top that is no number was refused twice (the second time
// as a depth range "from nan to nan"); a key in lower case was named in capitals; a start point
// outside the machining region was moved without a word. A misspelt key is a warning, and the
// run goes on with the keys it knows (exit 0).
TEST_F(TempDirTest, HostTellsEachHostileKeyOnceWithItsLine) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  struct Case {
    const char* what;
    bool cfg;
    std::string lines;
    int exitCode;
    std::string message;  // a regular expression for the one message
  };
  const Case cases[] = {
      {"a misspelt key", true, "*FRRADIUSS 2\n", 0,
       R"(qdmill: warning 1100: job\.CFG:14: \*FRRADIUSS: not a parameter; did you mean )"
       R"(\*FRRADIUS\?)"},
      {"a key in lower case", true, "*vertzustel 0\n", 1,
       R"(qdmill: error 1008: job\.CFG:14: \*vertzustel 0: the depth of a step must be )"
       R"(greater than 0)"},
      {"a tool in lower case", true, "*frradius 0.0001\n", 1,
       R"(qdmill: error 1001: job\.CFG:14: \*frradius 1e-04: must be from 0\.0005 to 5000 )"
       R"(\(a tool diameter from 0\.001 to 10000\))"},
      {"a top that is no number", true, "*OBERFL nan\n", 1,
       R"(qdmill: error 1001: job\.CFG:14: \*OBERFL nan: not a number)"},
      {"a repeated key", true, "*SICHDIST -4\n*SICHDIST -3\n", 1,
       R"(qdmill: error 1001: job\.CFG:15: \*SICHDIST -3: must be from 0 to 10000 \(the safety )"
       R"(distance above the material; the tool's size\))"},
      {"a start point outside the region", true, "*ZUSTELL_OK 1\n*ZUSTELL_PT_TCS 500 500 20\n", 0,
       R"(qdmill: note 1197: job\.CFG:15: \*ZUSTELL_PT_TCS 500 500 20: outside the machining )"
       R"(region: the tool plunges at ([-0-9.]+) ([-0-9.]+) in it instead)"},
      {"a stepover out of range", false, "infeedLength := 1e308\n", 1,
       R"(qdmill: error 1001: job\.pcf:12: infeedLength := 1e\+308: must be at most 10000 )"
       R"(\(1000 tool diameters, at least 1000\): a stepover beyond any part the tool can cut)"},
      {"a tool diameter out of range", false, "toolDiameter := -6\n", 1,
       R"(qdmill: error 1001: job\.pcf:12: toolDiameter := -6: must be from 0\.001 to 10000)"},
      {"a start point outside the region", false, "startPoint := 500,500,20\n", 0,
       R"(qdmill: note 1197: job\.pcf:12: startPoint := 500,500,20: outside the machining )"
       R"(region: the tool plunges at ([-0-9.]+) ([-0-9.]+) in it instead)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.cfg ? " (.CFG)" : " (.pcf)"));
    std::filesystem::remove("job.pof");
    qdtest::writeFile(c.cfg ? "job.CFG" : "job.pcf", c.cfg ? job(c.lines) : pcfJob(c.lines));
    const HostRun run = runHost({c.cfg ? "-Sjob.CFG" : "-Sjob"}, 120);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<std::string> messages = hostMessages(run.err);
    ASSERT_EQ(messages.size(), 1u) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(messages[0], m, std::regex(c.message))) << messages[0];
    if (c.exitCode != 0) continue;
    expectSphereRoughed(c.what);
    if (m.size() < 3) continue;
    // The note says where the tool plunges: the first move goes there, before any cut.
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(
        tpc::readPofText(path, qdtest::readFile("job.pof"), tpc::Tool::flat(5), c.what)));
    const double x = std::stod(m[1].str());
    const double y = std::stod(m[2].str());
    ASSERT_FALSE(path.moves.empty());
    const tpc::Move* first = nullptr;
    for (const tpc::Move& move : path.moves) {
      if (std::fabs(move.to.x - x) < 1e-3 && std::fabs(move.to.y - y) < 1e-3) {
        first = &move;
        break;
      }
      // only the rapids before the first cut may lie elsewhere
      ASSERT_NE(move.kind, tpc::MoveKind::Feed) << "a cut before the plunge point";
    }
    EXPECT_NE(first, nullptr) << "no move to the plunge point " << x << " " << y;
    EXPECT_LT(x, 500);
    EXPECT_LT(y, 500);
  }
}

// A text STL cut after a complete facet (no "endsolid", as a broken-off copy leaves it) ran with
// exit 0 and no message, and its toolpath cut into the missing part. The run now fails, naming
// the file and why.
TEST_F(TempDirTest, HostRefusesATextStlCutShort) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  ASSERT_TRUE(qdtest::gen::writeStl("whole.stl", qdtest::gen::sphereOnPlate(),
                                    qdtest::gen::Encoding::kText));
  const std::string whole = qdtest::readFile("whole.stl");
  const std::size_t lastFacet = whole.rfind("facet normal");
  ASSERT_NE(lastFacet, std::string::npos);
  qdtest::writeFile("part.stl", whole.substr(0, whole.rfind('\n', lastFacet) + 1));
  qdtest::writeFile("job.CFG", job(""));
  const HostRun run = runHost({"-Sjob.CFG"}, 120);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("*APPROX part.stl: text STL cut short: the file ends without the "
                         "\"endsolid\" line of its solid"),
            std::string::npos)
      << run.err;
}

// A "*HORIZUSTEL" of 1e-9 was lifted by the set-up to a two-hundredth of the tool's diameter,
// with a warning, and the run went on for hours; both stepover keys now fail at once with the
// reading's finding in the host's line (1002 was printed without it, as a warning of a failed run).
// (An "infeedLength" of 1e-9 is no stepover: it is taken as not given, half the tool's diameter.)
TEST_F(TempDirTest, HostRefusesAStepoverOfAHairAtOnce) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  qdtest::writeFile("job.CFG", job("*HORIZUSTEL 1e-9\n"));
  qdtest::writeFile("job.pcf",
                    "polySource := part.stl\ntoolDiameter := 10\nsurface := 31\ndepth := 15\n"
                    "infeedDepth := 5\nclearancePlane := 40\ninfeedLength := 0.001\n");
  const struct {
    const char* source;
    const char* line;
  } cases[] = {
      {"-Sjob.CFG",
       "qdmill: error 1002: lateral stepover too small: job.CFG:14: *HORIZUSTEL 1e-09: the "
       "stepover "
       "must be at least 0.1 (0.01 tool diameters)\n"},
      {"-Sjob",
       "qdmill: error 1002: lateral stepover too small: job.pcf:7: infeedLength := 0.001: the "
       "stepover must be at least 0.1 (0.01 tool diameters)\n"},
  };
  for (const auto& c : cases) {
    const HostRun run = runHost({c.source}, 60);
    EXPECT_EQ(run.exitCode, 1) << c.source << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << c.source << run.err;
  }
}

// "POFbypass" copied any file into the toolpath output (a secret beside the job, /etc/passwd,
// binary data), and a missing one was skipped without a word. Only POF text is copied now; a file
// that is not, and a missing one, fail the run with a message naming the key and the file, and
// nothing of it reaches the output. Its lines may end in LF, CR LF or a CR alone, and are copied
// with LF; the run's own text begins on a line of its own. The job cuts a single level.
TEST_F(TempDirTest, HostCopiesOnlyPofTextAsTheBypassFile) {
  if (!hostBuilt()) GTEST_SKIP() << "host not built";
  writePart();
  const std::string job =
      "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
      "surface := 31\ndepth := 16\ninfeedDepth := 16\ninfeedLength := 6\n"
      "clearancePlane := 40\nstrategy := contourParallel\ntempDirectory := tmpd\n"
      "POFbypass := ";
  qdtest::writeFile("secret.txt", "user:password\n");
  qdtest::writeFile("binary.pof", std::string("0: a\n\x01\x02\x00\xff", 9));
  qdtest::writeFile("good.pof", "0: cycle(an earlier run)\n31: move\r\n12:\n");
  // Saved with a UTF-8 byte-order mark and CR LF line ends: once refused as no POF text; with CR
  // alone, refused as well; without a last line end, its last line was joined to the run's first.
  qdtest::writeFile("marked.pof",
                    "\xef\xbb\xbf"
                    "0: cycle(an earlier run)\r\n31: move\r\n12:\r\n");
  qdtest::writeFile("cr.pof", "0: cycle(an earlier run)\r31: move\r12:\r");
  qdtest::writeFile("unended.pof", "0: cycle(an earlier run)\n31: move\n12:");
  struct Case {
    const char* file;
    const char* message;  // what the run fails with; null: copied
    const char* copy;     // the start of the output when copied (without the mark)
  };
  const Case cases[] = {
      {"secret.txt", "POFbypass secret.txt: not POF text (line 1 is no \"<layer>: <text>\" line)",
       nullptr},
      {"binary.pof", "POFbypass binary.pof: not POF text (line 2 is no \"<layer>: <text>\" line)",
       nullptr},
      {"missing.pof", "POFbypass missing.pof: No such file or directory", nullptr},
      // Copied with the POF text's own line end, whatever the file's.
      {"good.pof", nullptr, "0: cycle(an earlier run)\n31: move\n12:\n10: "},
      {"marked.pof", nullptr, "0: cycle(an earlier run)\n31: move\n12:\n10: "},
      {"cr.pof", nullptr, "0: cycle(an earlier run)\n31: move\n12:\n10: "},
      {"unended.pof", nullptr, "0: cycle(an earlier run)\n31: move\n12:\n10: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    qdtest::writeFile("job.pcf", job + c.file + "\n");
    const HostRun run = runHost({"-Sjob"}, 120);
    const std::string out = qdtest::readFile("stdout.txt");
    if (c.message != nullptr) {
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_NE(run.err.find(std::string("error 1001: ") + c.message), std::string::npos)
          << run.err;
      EXPECT_EQ(out.find("password"), std::string::npos);
      EXPECT_EQ(out.find('\x01'), std::string::npos);
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(out.rfind(c.copy, 0), 0u) << out.substr(0, 80);
    }
  }
}
