// The command-line host qdmill run as a program in a temporary folder: exit codes, records on
// standard error, the user break after a number of moves on a roughing job (a box on a plate);
// and the library's exported symbols.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_limit.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "support/six_decimals.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

using qdtest::TempDirTest;

namespace {
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

Outcome runHost(const std::string& args) {
  // (appended piece by piece: g++ 12 warned -Warray-bounds on a literal joined to the temporary)
  std::string cmd = "'";
  cmd += QDMILL_HOST_PATH;
  cmd += "' ";
  cmd += args;
  cmd += " >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  Outcome o{-1, qdtest::readFile("out.txt"), qdtest::readFile("err.txt")};
  if (status != -1 && WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  return o;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void writeDemo() {
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\nparameters := q.lng\n");
  qdtest::writeFile("demo.pcf",
                    "jobName := \"demo job\"\npolySource := part.stl\ntoolDiameter := 6\n");
  qdtest::writeFile("bad.pcf", "polySource := part.stl\ntoolDiameter := none\n");
  qdtest::writeFile("q.lng", "default english\nstart english\n: text\nend\n");
}
}  // namespace

TEST_F(TempDirTest, HostExitCodes) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  struct Case {
    const char* args;
    int exitCode;
  };
  const Case cases[] = {
      {"", 0},        // version and help only
      {"-Sdemo", 1},  // the part file is missing
      {"-P", 0},
      {"-A", 1},     // no algorithm text in the folder: nothing to list is no answer
      {"-Sbad", 1},  // a tool diameter that is no number: status word 1
      {"--break-after 2 -Sdemo", 1},  // no move to count: the run ends as without the option
      {"--break-after 0 -Sdemo", 3},
      {"--lib ./no-such-lib.so", 2},
      {"--bogus", 2},
      {"--break-after x -Sdemo", 2},
      {"--help", 0},
  };
  for (const Case& c : cases) {
    const Outcome o = runHost(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args << "\n" << o.err;
  }
  const Outcome help = runHost("--help");
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
}

namespace {
// The lines of the box-on-plate job, one changed: the line that begins with
// the key of `line` replaced by it (appended when no line has that key; removed for "-key").
std::string roughJobWith(const std::string& line) {
  const std::vector<std::string> base = {
      "polySource := part.stl", "toolType := endMill",  "toolDiameter := 10",
      "allowance := 0.5",       "surface := 21",        "depth := 16",
      "infeedDepth := 5",       "clearancePlane := 40", "strategy := contourParallel"};
  if (line.empty()) {
    std::string text;
    for (const std::string& b : base) text += b + "\n";
    return text;
  }
  const bool remove = line[0] == '-';
  const std::string key = (remove ? line.substr(1) : line).substr(0, line.find_first_of(" =:"));
  std::string text;
  bool replaced = false;
  for (const std::string& b : base) {
    if (!key.empty() && b.compare(0, key.size() + 1, key + " ") == 0) {
      if (!remove) text += line + "\n";
      replaced = true;
    } else {
      text += b + "\n";
    }
  }
  if (!replaced && !remove) text += line + "\n";
  return text;
}

// A box of 20 x 20 x 15 on a plate of 60 x 50 x 5, roughed with a flat end mill of diameter 10.
void writeRoughJob() {
  qdtest::gen::Mesh m;
  m.name = "box on plate";
  qdtest::gen::detail::box(m, {0, 0, 0}, {60, 50, 5});
  qdtest::gen::detail::box(m, {20, 15, 5}, {40, 35, 20});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\nparameters := q.lng\n");
  qdtest::writeFile("q.lng", "default english\nstart english\n: text\nend\n");
  qdtest::writeFile("rough.pcf", roughJobWith(""));
}
}  // namespace

// A roughing job runs to its end (exit code 0, moves on standard output); a break after n moves
// stops it with status 100 (exit code 3) once n moves were sent, for n = 1 and a later move.
TEST_F(TempDirTest, HostBreaksARoughingJobAfterNMoves) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  const Outcome full = runHost("-Srough");
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const int moves = countOf(full.out, "\n31: oL[");
  ASSERT_GT(moves, 20);
  EXPECT_NE(full.out.find("sigstat(0,0)"), std::string::npos);
  for (const int n : {1, moves / 2}) {
    const Outcome o = runHost("--break-after " + std::to_string(n) + " -Srough");
    EXPECT_EQ(o.exitCode, 3) << n << "\n" << o.err;
    EXPECT_LT(countOf(o.out, "\n31: oL["), moves) << n;
    EXPECT_NE(o.out.find("sigstat(100,"), std::string::npos) << n;
  }
}

namespace {
// A row of the host tables: the exit code and the beginning of the first line on standard output
// (onOutput) or standard error.
struct FirstLineCase {
  std::string args;
  int exitCode;
  bool onOutput;
  std::string first;
};

void expectFirstLines(const std::vector<FirstLineCase>& cases) {
  for (const FirstLineCase& c : cases) {
    const Outcome o = runHost(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args << "\n" << o.err;
    const std::string text = c.onOutput ? o.out : o.err;
    const std::string line = text.substr(0, text.find('\n'));
    EXPECT_EQ(line.rfind(c.first, 0), 0u) << c.args << ": " << line;
    if (c.exitCode == 2) {
      EXPECT_TRUE(o.out.empty()) << c.args << ": nothing ran";
    }
  }
}
}  // namespace

// The information options print their texts; options after the job arguments are the host's.
TEST_F(TempDirTest, HostTalksAndTakesItsOptionsAnywhere) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  const std::string version = "3D 5-Axis Z-Level Roughing Cycle (qdRpx5) release 1135-";
  expectFirstLines({
      {"", 0, true, version},
      {"-V", 0, true, version},
      {"-P", 0, true, " text"},  // the parameters section of q.lng
      {"-A", 1, false, "qdmill: no algorithm text: the cycle's definition file"},
      {"-Sdemo --records", 1, false, "qdmill: record pair"},
      {"-Sdemo --bogus", 2, false, "qdmill: unknown option --bogus (see qdmill --help)"},
      {"-Sdemo -- --records", 1, true, ""},  // after "--" it is the cycle's, which ignores it
  });
}

// A job source that cannot be read is refused before the run, never replaced by defaults.
TEST_F(TempDirTest, HostRefusesAJobSourceItCannotRead) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  ASSERT_EQ(mkdir("folder.pcf", 0755), 0);
  ASSERT_EQ(mkfifo("fifo.pcf", 0644), 0);
  ASSERT_EQ(symlink("loop.pcf", "loop.pcf"), 0);
  qdtest::writeFile("locked.pcf", "jobName := locked\n");
  ASSERT_EQ(chmod("locked.pcf", 0), 0);
  const bool root = geteuid() == 0;  // reads any file whatever its mode
  auto cannot = [](const std::string& file, const std::string& why) {
    return "qdmill: cannot read job source " + file + ": " + why;
  };
  expectFirstLines({
      {"-Smissing", 2, false, cannot("missing.pcf", std::strerror(ENOENT))},
      {"-Sdemo.CFG", 2, false, cannot("demo.CFG", std::strerror(ENOENT))},
      {"-Sfolder", 2, false, cannot("folder.pcf", "is a folder")},
      {"-Sfifo", 2, false, cannot("fifo.pcf", "not a regular file")},  // never opened: no hang
      {"-Sloop", 2, false, cannot("loop.pcf", std::strerror(ELOOP))},
      // root reads it: a job of no model and no tool fails (status 1)
      {"-Slocked", root ? 1 : 2, false,
       root ? "qdmill: error 1: a mandatory parameter is missing: (polySource)"
            : cannot("locked.pcf", std::strerror(EACCES))},
      {"'-S| stdin' <demo.pcf", 1, true, ""},
  });
  chmod("locked.pcf", 0644);
}

// A failed run names the messages the host received, in order, before its summary, with their
// severity and text; a run that succeeds shows them as what they were for it. A number the
// library sends as an error and, in another form, as a warning (316, 1002) prints the warning as
// a warning in the failed run too.
TEST_F(TempDirTest, HostReportsTheErrorsOfAFailedRun) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const std::string lib = std::string("--lib '") + QDMILL_FAKE_CYCLE_PATH + "' ";
  // A number that some senders send with a bare 0 (a pocket cycle's failure relayed by its number,
  // a failure with nothing to add) printed "error 1108: 0": it has a text for that. 6001 without
  // arguments (the NC point buffer) is another message than with a file (the tilt curve).
  const Outcome failed = runHost(
      lib +
      "'error:1107,part.stl,bad facet' error:77 error:1108,0 error:1001,0 error:316,0 "
      "'error:1001,job.pcf:4: allowance := 0,5: not a number' error:1002,0 error:6007,0 "
      "'error:6007,-0.6,1.03,0.07,-0.6,holder,*TILT_MAX,12.5,-90' error:6001 error:6001,curves.txt "
      "\"error:316,outside the machining regions only: part top 25 above the grown tool's tip 20 "
      "at *SICHEBENE 20\" 'error:1002,raised to 0.005: *HORIZUSTEL was 0.004' status:1");
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(
      failed.err,
      "qdmill: error 1107: geometry cannot be read: part.stl,bad facet\n"
      "qdmill: error 77\n"
      "qdmill: error 1108: the cycle's output cannot be written\n"
      "qdmill: error 1001: a mandatory parameter is missing, or the pocket cycle's "
      "parameter file cannot be written\n"
      "qdmill: error 316: clearance plane too low\n"
      "qdmill: error 1001: job.pcf:4: allowance := 0,5: not a number\n"
      "qdmill: error 1002: lateral stepover too small\n"
      "qdmill: error 6007: cancelled: the tool collides\n"
      "qdmill: error 6007: cancelled: the tool collides: -0.6,1.03,0.07,-0.6,holder,*TILT_MAX,"
      "12.5,-90 (the level, the tool tip's x, y and z where it collides, the part of the tool, "
      "the keys that can free it, and the tilt and C in degrees of the axis asked there, in the "
      "tool frame)\n"
      "qdmill: warning 6001: NC point buffer full\n"
      "qdmill: error 6001: tilt curve file cannot be opened: curves.txt\n"
      "qdmill: warning 316: the part rises above the clearance plane outside the machining "
      "regions only: part top 25 above the grown tool's tip 20 at *SICHEBENE 20\n"
      "qdmill: warning 1002: lateral stepover too small: raised to 0.005: *HORIZUSTEL was 0.004\n"
      "qdmill: the cycle reported a failure (status 1)\n");
  const Outcome silent = runHost(lib + "status:1");
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(silent.err,
            "qdmill: the cycle reported a failure (status 1) and sent no error message\n");
  // In a run that succeeded nothing was an error: the run went on past it.
  const Outcome fine = runHost(lib + "error:5,note");
  EXPECT_EQ(fine.exitCode, 0);
  EXPECT_EQ(fine.err, "qdmill: warning 5: note\n");
}

TEST_F(TempDirTest, HostRecordsShowTheEchoOnTheCallbacks) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  const Outcome o = runHost("--records -Sdemo");
  ASSERT_EQ(o.exitCode, 1) << o.err;
  EXPECT_EQ(countOf(o.err, "pair 1 layer 1 type 201 name call"), 3) << o.err;
  EXPECT_EQ(countOf(o.err, "pair 1 layer 1 type 202 name def"), 2) << o.err;
  EXPECT_EQ(countOf(o.err, "layer 0 type 112 name cfgSource text demo"), 2) << "pairs 0 and 1";
  EXPECT_EQ(countOf(o.err, "layer 31 type 31"), 0) << "no move until the controller exists";
  EXPECT_NE(o.err.find("qdmill: the cycle reported a failure (status 1)"), std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find("0: cycle(3D 5-Axis Z-Level Roughing Cycle)\n"), std::string::npos)
      << "standard output holds the POF text";
  EXPECT_EQ(o.out.find("qdmill:"), std::string::npos)
      << "the host's own lines go to standard error";

  const Outcome pcf = runHost("--records -Sdemo -PCF");
  EXPECT_EQ(pcf.exitCode, 1);
  // Exchange mode hands the host only the run's messages (it once handed it none, so that a run
  // whose exchange file could not be written failed without a word).
  const int messages =
      countOf(pcf.err, "layer 0 type 101 name error") + countOf(pcf.err, "layer 0 type 102 ");
  EXPECT_GT(messages, 0) << pcf.err;
  EXPECT_EQ(countOf(pcf.err, "record pair"), messages) << pcf.err;
}

namespace {
// The lines of text that carry a number the run wrote as "inf" or "nan": everything but the echo
// of the sources (layer 1) and the job messages (layer 0 "error(...)"), which repeat the source's
// own text.
std::vector<std::string> nonFiniteLines(const std::string& text) {
  std::vector<std::string> bad;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("1: ", 0) == 0 || line.rfind("0: error(", 0) == 0) continue;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("inf") != std::string::npos || lower.find("nan") != std::string::npos)
      bad.push_back(line);
  }
  return bad;
}
}  // namespace

// Non-finite numbers reached the output with exit 0 ("G1 Xinf Y0", "T(nan)",
// "vplaneFeedrate(inf)"). A value that must be a number but is not finite fails the run with a
// message naming it (a ".CFG" key with its file, line and value, as its source is read: the
// tool description named the key alone), and no line of the POF text or the exchange file
// carries it.
TEST_F(TempDirTest, HostNonFiniteValuesFailTheRun) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  const std::string cfgHead = "*APT out.pof\n*WKZNUMMER 7\n";
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    const char* args;
    const char* message;  // expected on standard error
  };
  const Case cases[] = {
      {"pcf tool diameter 1e400", "side.pcf", "polySource := p.stl\ntoolDiameter := 1e400\n",
       "-Sside", "1001: side.pcf:2: toolDiameter := 1e400: not a number"},
      {"pcf tool diameter 1e400, exchange", "sidex.pcf",
       "polySource := p.stl\ntoolDiameter := 1e400\ngeoOut := out.qdx\n", "-Ssidex -PCF", nullptr},
      {"cfg tool number nan", "a.CFG", cfgHead + "*WKZNUMMER nan\n", "-Sa.CFG",
       "1001: a.CFG:3: *WKZNUMMER nan: not a whole number"},
      {"cfg feed inf", "b.CFG", cfgHead + "*XVORSCHUB inf\n", "-Sb.CFG",
       "1001: b.CFG:3: *XVORSCHUB inf: not a number"},
      {"cfg radius 1e400", "c.CFG", cfgHead + "*FRRADIUS 1e400\n", "-Sc.CFG",
       "1001: c.CFG:3: *FRRADIUS 1e400: not a number"},
      {"cfg speed -nan", "d.CFG", cfgHead + "*DREHZAHL -nan\n", "-Sd.CFG",
       "1001: d.CFG:3: *DREHZAHL -nan: not a number"},
      {"cfg tool origin 1e999", "e.CFG", cfgHead + "*TREF_tip 0 1e999\n", "-Se.CFG",
       "1001: e.CFG:3: *TREF_tip 0 1e999: not a number"},
  };
  for (const Case& c : cases) {
    qdtest::writeFile(c.file, c.text);
    std::remove("out.pof");
    std::remove("out.qdx");
    const Outcome o = runHost(c.args);
    EXPECT_EQ(o.exitCode, 1) << c.what << "\n" << o.err;
    if (c.message != nullptr) {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << "\n" << o.err;
    }
    for (const std::string& text :
         {o.out, qdtest::readFile("out.pof"), qdtest::readFile("out.qdx")}) {
      EXPECT_EQ(nonFiniteLines(text), std::vector<std::string>{}) << c.what;
    }
  }
}

// A size limit cut the POF text mid-line and the host still exited 0; a "*APT" file that could
// not be opened sent the text to standard output instead. Every output failure is exit code 1
// with the path and the reason on standard error, and a named file never falls back.
TEST_F(TempDirTest, HostOutputFailuresExitOne) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeDemo();
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  struct Case {
    const char* what;
    const char* args;
    long limit;           // file-size limit of the run; 0 none
    const char* message;  // on standard error
  };
  qdtest::writeFile("big.pcf", "polySource := p.stl\ntoolDiameter := 6\nlastComment := 400\n");
  qdtest::writeFile("tofolder.CFG", "*APT folder\n");
  qdtest::writeFile("tofifo.CFG", "*APT fifo\n");
  qdtest::writeFile("tomissing.CFG", "*APT none/out.pof\n");
  qdtest::writeFile("tofile.CFG", "*APT limited.pof\n");
  // -PCF with an exchange file that cannot be written once failed with "sent no error message".
  qdtest::writeFile("xfolder.pcf", "geoOut := folder\n");
  qdtest::writeFile("xfifo.pcf", "geoOut := fifo\n");
  qdtest::writeFile("xnull.pcf", "geoOut := /dev/null\n");
  qdtest::writeFile("xmissing.pcf", "geoOut := none/out.qdx\n");
  const Case cases[] = {
      {"standard output over the limit", "-Sdemo", 600, "standard output: File too large"},
      {"named file over the limit", "-Stofile.CFG", 600, "1108: *APT limited.pof: File too large"},
      {"a folder as the POF file", "-Stofolder.CFG", 0, "1108: *APT folder: not a regular file"},
      {"a FIFO as the POF file", "-Stofifo.CFG", 0, "1108: *APT fifo: not a regular file"},
      // every failure names the key (a missing folder gave the path alone)
      {"a missing folder", "-Stomissing.CFG", 0,
       "1108: *APT none/out.pof: No such file or directory"},
      {"a folder as the exchange file", "-Sxfolder -PCF", 0,
       "qdmill: error 1108: geoOut folder: not a regular file, left as it is\n"},
      {"a FIFO as the exchange file", "-Sxfifo -PCF", 0,
       "qdmill: error 1108: geoOut fifo: not a regular file, left as it is\n"},
      {"/dev/null as the exchange file", "-Sxnull -PCF", 0,
       "qdmill: error 1108: geoOut /dev/null: not a regular file, left as it is\n"},
      {"a missing folder of the exchange file", "-Sxmissing -PCF", 0,
       "qdmill: error 1108: geoOut none/out.qdx: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const std::string cmd =
        std::string("'") + QDMILL_HOST_PATH + "' " + c.args + " >out.txt 2>err.txt";
    int exitCode = -1;
    if (c.limit > 0) {
      exitCode = qdtest::inChildWithFileLimit(c.limit, [&cmd] {
        const int status = std::system(cmd.c_str());
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 99;
      });
    } else {
      exitCode = runHost(c.args).exitCode;
    }
    const std::string err = qdtest::readFile("err.txt");
    EXPECT_EQ(exitCode, 1) << c.what << "\n" << err;
    if (c.message != nullptr) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err;
    }
    if (c.limit == 0 && c.message != nullptr) {
      EXPECT_EQ(qdtest::readFile("out.txt"), "") << c.what << ": no fall-back to standard output";
    }
    EXPECT_EQ(err.find("sent no error message"), std::string::npos) << c.what << "\n" << err;
  }
  struct stat st {};
  ASSERT_EQ(stat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(stat("folder", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A FIFO named as the parameter source, the definition file or the bypass file made the run
// hang in its open. A definition file is skipped as a missing file is, with a warning, and the
// run goes on; a bypass file that is no regular file fails the run, naming the key.
TEST_F(TempDirTest, HostSkipsSourcesThatAreNoRegularFiles) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  ASSERT_EQ(mkfifo("job.pcf", 0644), 0);
  ASSERT_EQ(mkfifo("qdRpx5.def", 0644), 0);
  ASSERT_EQ(mkfifo("job.CFG", 0644), 0);
  ASSERT_EQ(mkdir("dir.pcf", 0755), 0);
  qdtest::writeFile("bypass.pcf", "POFbypass := job.pcf\n");
  // The host refuses a job source that is no regular file before the run (exit code 2).
  for (const char* args : {"-Sjob", "-Sjob.CFG", "-Sdir"}) {
    const Outcome o = runHost(args);  // a hang here is the fault
    EXPECT_EQ(o.exitCode, 2) << args << "\n" << o.err;
    EXPECT_NE(o.err.find("qdmill: cannot read job source"), std::string::npos) << args << o.err;
  }
  // The library itself skips the FIFO named as definition file and refuses it as bypass file.
  const Outcome o = runHost("-Sbypass");  // a hang here is the fault
  EXPECT_EQ(o.exitCode, 1) << o.err;
  EXPECT_NE(o.err.find("qdmill: warning 1100: qdRpx5.def: not a regular file, skipped\n"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find("0: error(1100,"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("qdRpx5.def: not a regular file, skipped)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("0: error(1001,POFbypass job.pcf: not a regular file"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("0: cycleEnd("), std::string::npos) << o.out;
}

TEST(LibrarySymbols, ExactlyTheSixExportsAmongTheLibrarysOwn) {
  const std::string cmd =
      std::string("nm -D --defined-only '") + QDMILL_LIBRARY_PATH + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> own;
  char line[1024];
  int lines = 0;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    ++lines;
    std::istringstream in(line);
    std::string address, type, name;
    if (!(in >> address >> type >> name)) continue;
    // names beginning with '_' belong to the tool chain and run-time start-up, not to the library
    if (name[0] == '_') continue;
    own.insert(name);
  }
  const int status = pclose(p);
  if (lines == 0 && status != 0) GTEST_SKIP() << "nm not available";
  const std::set<std::string> expected = {"qdCSexecCycle", "qdCSgetCfgKey",      "qdCSgetCycle",
                                          "qdCSgetSignal", "qdCSremoveRunFiles", "qdCSsetSignal"};
  EXPECT_EQ(own, expected);
}

// ---- a job means what it says: the host's report of faulty jobs
// ----------------------------------

namespace {
// The feed length of a POF text by the independent checker: straight feeds and arcs (with their
// helix rise), from the first position where x, y and z are known; and its levels: the heights at
// which a feed crosses the plan.
// The levels are the heights along `up` (a unit axis of the output frame) of the feeds that run
// across it at one height.
double checkerFeedLength(const std::string& pof, std::size_t* moves, std::size_t* levels,
                         const tpc::Vec3& up = {0, 0, 1}) {
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPofText(path, pof, tpc::Tool::flat(5))));
  double length = 0;
  std::set<long long> heights;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed) continue;
    const double from = m.from.x * up.x + m.from.y * up.y + m.from.z * up.z;
    const double to = m.to.x * up.x + m.to.y * up.y + m.to.z * up.z;
    const double travel = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y, m.to.z - m.from.z);
    if (from == to && travel > 0) heights.insert(std::llround(to * 1e4));
    if (m.turn == 0) {
      length += std::hypot(m.to.x - m.from.x, m.to.y - m.from.y, m.to.z - m.from.z);
      continue;
    }
    const double r = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
    double sweep = m.turn * (std::atan2(m.to.y - m.cy, m.to.x - m.cx) -
                             std::atan2(m.from.y - m.cy, m.from.x - m.cx));
    while (sweep <= 1e-12) sweep += 2 * std::acos(-1.0);
    length += std::hypot(r * sweep, m.to.z - m.from.z);
  }
  *moves = path.moves.size();
  *levels = heights.size();
  return length;
}

// The heights of the levels of a POF text as the checker reads it (constant-z feeds), lowest first.
std::vector<double> levelHeights(const std::string& pof) {
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPofText(path, pof, tpc::Tool::flat(5))));
  std::set<long long> heights;
  for (const tpc::Move& m : path.moves) {
    if (m.kind == tpc::MoveKind::Feed && m.from.z == m.to.z &&
        std::hypot(m.to.x - m.from.x, m.to.y - m.from.y) > 0) {
      heights.insert(std::llround(m.to.z * 1e4));
    }
  }
  std::vector<double> out;
  for (const long long h : heights) out.push_back(static_cast<double>(h) * 1e-4);
  if (out.empty()) out.push_back(0);
  return out;
}

// Standard error without the controller's own report lines ("geszeit", "Stopcode", which belong to
// its report file) and with the run's time as "<t>".
std::string stableErr(const std::string& err) {
  std::istringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("geszeit", 0) == 0 || line.rfind("Stopcode", 0) == 0) continue;
    const std::size_t time = line.rfind("; time ");
    if (line.rfind("qdmill: done:", 0) == 0 && time != std::string::npos) {
      line = line.substr(0, time + 2) + "<t>";
    }
    out += line + "\n";
  }
  return out;
}

// The box job checked by the independent checker: no gouge beyond the allowance, sane.
void expectGoodToolpath(const std::string& pof, const std::string& what, double allowance = 0.5) {
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof, tpc::Tool::flat(5), what)));
  ASSERT_FALSE(path.moves.empty()) << what;
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path))) << what;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = allowance, .tol = 0.02})))
      << what;
}
}  // namespace

namespace {
// A height as the POF writes it: six decimals, trailing zeros dropped.
std::string pofNumber(double v) { return qdtest::sixDecimals(v); }
}  // namespace

// Golden standard error of a successful and of a failing run. The summary's levels, moves and feed
// length are those of the POF text as the independent checker reads it.
TEST_F(TempDirTest, HostStandardErrorOfASuccessfulAndAFailingRun) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  const Outcome ok = runHost("-Srough");
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  expectGoodToolpath(ok.out, "rough");
  std::size_t moves = 0;
  std::size_t levels = 0;
  const double feed = checkerFeedLength(ok.out, &moves, &levels);
  EXPECT_EQ(levels, static_cast<std::size_t>(countOf(ok.out, "0: error(3009,")))
      << "the box job's levels are its first pass's";
  char done[240];
  std::snprintf(done, sizeof done,
                "qdmill: done: %zu levels, %d move records, feed length %.3f mm; levels z %g to "
                "%g, tool: endMill, diameter 10; <t>\n",
                levels, countOf(ok.out, "\n31: o"), feed, levelHeights(ok.out).back(),
                levelHeights(ok.out).front());
  EXPECT_EQ(stableErr(ok.err), std::string(done));
  EXPECT_GT(moves, 20u);
  EXPECT_EQ(ok.err.find("error"), std::string::npos) << "a successful run says no error";

  // The misspelling of a mandatory key is its one fault: "error 1: a mandatory parameter is
  // missing: (toolDiameter)" followed it.
  qdtest::writeFile("misspelled.pcf", roughJobWith("-toolDiameter") + "toolDiamter := 10\n");
  const Outcome bad = runHost("-Smisspelled");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(stableErr(bad.err),
            "qdmill: error 1001: misspelled.pcf:9: toolDiamter: not a parameter; did you mean "
            "toolDiameter?\n"
            "qdmill: the cycle reported a failure (status 1)\n");
  EXPECT_NE(bad.out.find("0: sigstat(0,1)"), std::string::npos) << "status word 1";
}

// A run that fails after it wrote moves says what it wrote and where it ended: its levels and
// their heights, the move records and their feed length, the position of the last move and the
// tool. A holder 40 wide on a cutter 7 long meets the box at the second level (6007); the first
// level's moves stand. A user break says the same; a run that wrote nothing says nothing more.
TEST_F(TempDirTest, HostSummaryOfAFailedOrStoppedRunNamesWhatItWrote) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  qdtest::writeFile("hit.CFG",
                    "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 21\n"
                    "*TIEF 5\n*VERTZUSTEL 5\n*HORIZUSTEL 6\n*SICHEBENE 40\n*BEARBEITRICHT 3\n"
                    "*TOTAL_TOOL_LENGTH 7\n*DIAMETER3 40\n*DIAMETER4 40\n*LENGTH4 50\n"
                    "*XCOLL_CHECK 1\n*XCOLL_STOP 1\n");
  struct Case {
    const char* args;
    int exitCode;
    const char* after;  // the host's line before the summary
  };
  const Case cases[] = {
      {"-Shit.CFG", 1, "qdmill: the cycle reported a failure (status 1)\n"},
      {"--break-after 40 -Srough", 3, "qdmill: stopped by user break\n"},
  };
  for (const Case& c : cases) {
    const Outcome run = runHost(c.args);
    ASSERT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
    if (c.exitCode == 1) {
      EXPECT_NE(run.err.find("error 6007"), std::string::npos) << run.err;
      EXPECT_LT(levelHeights(run.out).front(), 21.0) << "the first level, below the top";
    }
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, tpc::Tool::flat(5))));
    ASSERT_FALSE(path.moves.empty()) << c.args;
    std::size_t moves = 0;
    std::size_t levels = 0;
    const double feed = checkerFeedLength(run.out, &moves, &levels);
    ASSERT_GE(levels, 1u) << c.args;
    const std::vector<double> heights = levelHeights(run.out);
    const std::string range = heights.size() == 1 ? "level z " + pofNumber(heights[0])
                                                  : "levels z " + pofNumber(heights.back()) +
                                                        " to " + pofNumber(heights.front());
    // the last move's end as the POF writes it
    const tpc::Vec3 end = path.moves.back().to;
    const std::string at =
        "x " + pofNumber(end.x) + ", y " + pofNumber(end.y) + ", z " + pofNumber(end.z);
    char line[400];
    std::snprintf(line, sizeof line,
                  "%sqdmill: written before the end: %zu level%s, %d move records, feed length "
                  "%.3f mm; %s; the last move written ends at %s; %s\n",
                  c.after, levels, levels == 1 ? "" : "s", countOf(run.out, "\n31: o"), feed,
                  range.c_str(), at.c_str(),
                  c.exitCode == 1 ? "tool 1: *FRTYP 2, diameter 10" : "tool: endMill, diameter 10");
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  }
  // nothing written: the failure alone
  qdtest::writeFile("nothing.pcf", roughJobWith("-depth"));
  const Outcome nothing = runHost("-Snothing");
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err.find("written before the end"), std::string::npos) << nothing.err;
}

// Each fault of a job source through the host: the exit code, the status word at the end of the
// POF text, and the message that names the fault. A job that still runs (a warning) gives a
// toolpath that the independent checker passes.
TEST_F(TempDirTest, HostReportsEveryFaultOfAJobSource) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  {
    // a model of zero-area triangles only: three corners on a line, three equal corners
    std::FILE* f = std::fopen("flat.stl", "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "solid z\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\n"
        "vertex 20 0 0\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 1 5\n"
        "vertex 1 1 5\nvertex 1 1 5\nendloop\nendfacet\nendsolid z\n",
        f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    std::string text;
    int exitCode;
    std::string message;  // a line of standard error
  };
  const std::string big(1 << 20, '7');
  static constexpr char kPlaneIsTheCentre[] =
      " (clearancePlane is the tool centre's height in rapids: the tip of the tool grown by the "
      "allowance runs a corner radius plus the allowance below it and must clear the stock top "
      "and the part)";
  const Case cases[] = {
      {"an equals sign", roughJobWith("allowance = 0.5"), 1,
       "qdmill: error 1001: job.pcf:4: not a name := value line: allowance = 0.5"},
      {"a misspelled optional key", roughJobWith("-allowance") + "alowance := 0.5\n", 1,
       "qdmill: error 1001: job.pcf:9: alowance: not a parameter; did you mean allowance?"},
      {"a decimal comma", roughJobWith("allowance := 0,5"), 1,
       "qdmill: error 1001: job.pcf:4: allowance := 0,5: not a number"},
      {"a unit", roughJobWith("infeedDepth := 5mm"), 1,
       "qdmill: error 1001: job.pcf:7: infeedDepth := 5mm: not a number"},
      {"nan", roughJobWith("surface := nan"), 1,
       "qdmill: error 1001: job.pcf:5: surface := nan: not a number"},
      {"a flag of 1", roughJobWith("NCOutp := 1"), 1,
       "qdmill: error 1001: job.pcf:10: NCOutp := 1: not true or false"},
      {"an unknown strategy", roughJobWith("strategy := contourParalel"), 1,
       "qdmill: error 1001: job.pcf:9: strategy := contourParalel: not one of standardX, "
       "standardY, contourParallel; did you mean contourParallel?"},
      {"a strategy of the pocket cycle", roughJobWith("strategy := outsideIn"), 1,
       "qdmill: error 1001: job.pcf:9: strategy := outsideIn: not one of standardX, standardY, "
       "contourParallel"},
      {"a word in another letter case", roughJobWith("toolType := endmill"), 0, ""},
      // the defaults would rough 1000 deep from 500 and meet the part after a long time
      {"no surface and no depth",
       "polySource := part.stl\ntoolDiameter := 10\ninfeedDepth := 5\nclearancePlane := 40\n", 1,
       "qdmill: error 1001: surface and depth not given: a roughing needs the stock's top "
       "(surface), how deep below it to go (depth) and the rapids' height (clearancePlane)"},
      // the tip of the tool grown by the allowance runs a corner radius plus the allowance below
      // the plane: the message gives the heights and the least plane (a ball's tip ran below the
      // plane with a bare "316")
      {"an end mill's rapids in the allowance above the stock",
       roughJobWith("clearancePlane := 21.2"), 1,
       "qdmill: error 316: clearance plane too low: stock top 21 above the grown tool's tip 20.7 "
       "at clearancePlane 21.2: at least 21.5 needed" +
           std::string(kPlaneIsTheCentre)},
      {"a ball's rapids through the stock",
       [] {
         std::string ball = roughJobWith("toolType := ballMill");
         return ball.replace(ball.find("clearancePlane := 40"), 20, "clearancePlane := 25");
       }(),
       1,
       "qdmill: error 316: clearance plane too low: stock top 21 above the grown tool's tip 19.5 "
       "at clearancePlane 25: at least 26.5 needed" +
           std::string(kPlaneIsTheCentre)},
      {"an empty source", "", 1,
       "qdmill: error 1001: job.pcf: no name := value line (an empty job source)"},
      {"a source that is not text",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7) +
           big.substr(0, 64),
       1, "qdmill: error 1001: job.pcf: not a text file (byte 0x02)"},
      {"a 1 MB line", roughJobWith("jobName := \"" + big + "\""), 1,
       "qdmill: error 1001: job.pcf:10: jobName := " + big.substr(0, 40) +
           "...: a value longer than 4095 characters"},
      {"the source as its own model", roughJobWith("polySource := job.pcf"), 1,
       "qdmill: error 1001: job.pcf:1: polySource := job.pcf: the job source itself, not a "
       "surface model"},
      {"a model of zero-area facets", roughJobWith("polySource := flat.stl"), 1,
       "qdmill: error 1107: geometry cannot be read: polySource flat.stl: every facet has zero "
       "area, the model is empty"},
      {"a step depth of 0", roughJobWith("infeedDepth := 0"), 1,
       "qdmill: error 1008: job.pcf:7: infeedDepth := 0: the depth of a step must be greater "
       "than 0"},
      {"a folder that does not exist", roughJobWith("tempDirectory := nowhere"), 1,
       "qdmill: error 1108: job.pcf:10: tempDirectory := nowhere: no temporary file can be "
       "written there: "
       "No such file or directory"},
      {"a tolerance the output cannot hold", roughJobWith("machiningTolerance := 1e-9"), 1,
       "qdmill: error 1001: job.pcf:10: machiningTolerance := 1e-09: finer than the output's 8 "
       "decimals can "
       "hold"},
      {"a tolerance that raises the decimals",
       roughJobWith("machiningTolerance := 0.005") + "precision := 2\n", 0,
       "qdmill: warning 1100: job.pcf:10: machiningTolerance := 0.005: finer than the output's 2 "
       "decimals; "
       "the output is written with 3"},
  };
  for (const Case& c : cases) {
    qdtest::writeFile("job.pcf", c.text);
    const Outcome o = runHost("-Sjob");
    EXPECT_EQ(o.exitCode, c.exitCode) << c.what << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message + "\n"), std::string::npos) << c.what << "\n" << o.err;
    const char* status = c.exitCode == 0 ? "0: sigstat(0,0)" : "0: sigstat(0,1)";
    EXPECT_NE(o.out.find(status), std::string::npos) << c.what;
    if (c.exitCode == 0) {
      // a misspelled allowance leaves none: the warning is what tells the user
      const bool noAllowance = std::string(c.what) == "a misspelled optional key";
      expectGoodToolpath(o.out, c.what, noAllowance ? 0.0 : 0.5);
      EXPECT_EQ(o.err.find("error"), std::string::npos) << c.what << "\n" << o.err;
    } else {
      EXPECT_EQ(countOf(o.out, "\n31: o"), 0) << c.what << ": no move of a failed job";
    }
  }
}

// Each fault of a job is told once, naming the key the job wrote (with its file and line) and a
// true reason, and a warning is a warning whether or not the run fails for another reason. Before:
// a misspelled polySource was followed by "error 1: a mandatory parameter is missing"; a start
// point of 1e308 ended with "error 2000: drop net cannot be computed", naming no key; a step depth
// of 100 tool diameters ran in one pass without a word; a stepover given as infeedLength or
// infeedFactor was named "*HORIZUSTEL"; an unused approach or five-axis key came as "error 1104"
// before the real error of a failing run; a frame axis of length 2 shrank the part in silence.
TEST_F(TempDirTest, HostSaysEachFaultOnceNamingTheKeyTheJobWrote) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  struct Case {
    const char* what;
    std::string text;
    int exitCode;
    std::string message;            // a line of standard error
    std::vector<std::string> none;  // texts standard error must not hold
  };
  const std::string lowPlane = "clearancePlane := 21.2";  // fails with 316 after the set-up
  const Case cases[] = {
      {"a misspelled mandatory key",
       roughJobWith("-polySource") + "polySorce := part.stl\n",
       1,
       "qdmill: error 1001: job.pcf:9: polySorce: not a parameter; did you mean polySource?",
       {"error 1:"}},
      {"a start point beyond any machine",
       roughJobWith("startPoint := 1e308,0,0"),
       1,
       "qdmill: error 1001: job.pcf:10: startPoint := 1e308,0,0: each coordinate must be from "
       "-1e+08 to 1e+08 (beyond any machine's travel)",
       {"error 2000"}},
      {"a step depth of 100 tool diameters",
       roughJobWith("infeedDepth := 1000"),
       1,
       "qdmill: error 1001: job.pcf:7: infeedDepth := 1000: must be at most 100, the tool's free "
       "length (totalToolLength, its default): a deeper step puts the holder into the stock on "
       "its level's first cut",
       {}},
      {"a step depth beyond the tool's free length",
       roughJobWith("infeedDepth := 16") + "totalToolLength := 12\n",
       1,
       "qdmill: error 1001: job.pcf:7: infeedDepth := 16: must be at most 12, the tool's free "
       "length (totalToolLength): a deeper step puts the holder into the stock on its level's "
       "first cut",
       {}},
      {"a stepover given as a length",
       roughJobWith("infeedLength := 12"),
       0,
       "qdmill: warning 1100: job.pcf:10: infeedLength := 12: stepover 1.2 x the pocket's cutting "
       "diameter is beyond the pocket cycles; 0.99 x used",
       {"HORIZUSTEL"}},
      {"a stepover given as a factor",
       roughJobWith("infeedFactor := 1.5"),
       0,
       "qdmill: warning 1100: job.pcf:10: infeedFactor := 1.5: stepover 1.5 x the pocket's cutting "
       "diameter is beyond the pocket cycles; 0.99 x used",
       {"HORIZUSTEL"}},
      {"an unused approach in a failing run",
       roughJobWith(lowPlane) + "approachType := circle\n",
       1,
       "qdmill: warning 1100: job.pcf:10: approachType := circle: not used without stockStrategy; "
       "the levels plunge by plungeType",
       {"1104"}},
      {"an unused five-axis key in a failing run",
       roughJobWith(lowPlane) + "tiltStrategy := lead\n",
       1,
       "qdmill: warning 1100: job.pcf:10: tiltStrategy := lead: not used: the tool axis of a .pcf "
       "job is its tool frame's z axis; tilted axes are given by the * keys of a .CFG job",
       {"1104"}},
      {"a frame axis of length 2",
       roughJobWith("frameCs_x := 2,0,0"),
       0,
       "qdmill: note 1195: job.pcf:10: frameCs_x := 2,0,0: taken as 1,0,0, the unit vector of its "
       "direction (its length is 2)",
       {}},
      {"a skew tool frame",
       roughJobWith("toolCs_x := 1,1,0"),
       1,
       "qdmill: error 1001: job.pcf:10: toolCs_x := 1,1,0: 45 degrees from toolCs_y 0,1,0 (its "
       "default); the axes of a frame must be at right angles (within 0.001 degrees)",
       {"note 1195"}},
      {"a scale that flattens the part",
       roughJobWith("ScaleXYZ := 1,1,0"),
       1,
       "qdmill: error 1001: job.pcf:10: ScaleXYZ := 1,1,0: each factor must be from 1e-06 to "
       "1e+06 (0 would flatten the part, a negative factor mirror it)",
       {}},
      {"a holder part given by its diameter alone",
       roughJobWith("toolHolderDiameter1 := 12"),
       1,
       "qdmill: error 1001: job.pcf:10: toolHolderDiameter1 := 12: without toolHolderLength1, "
       "which this part of the tool's holder needs (a job that gives a holder gives each part its "
       "diameter and its length; a part it leaves out whole is none)",
       {}},
  };
  for (const Case& c : cases) {
    qdtest::writeFile("job.pcf", c.text);
    const Outcome o = runHost("-Sjob");
    EXPECT_EQ(o.exitCode, c.exitCode) << c.what << "\n" << o.err;
    EXPECT_EQ(countOf(o.err, c.message + "\n"), 1) << c.what << "\n" << o.err;
    for (const std::string& none : c.none) {
      EXPECT_EQ(o.err.find(none), std::string::npos) << c.what << ": " << none << "\n" << o.err;
    }
    if (c.exitCode == 0) {
      expectGoodToolpath(o.out, c.what);
    } else {
      // the message that fails the run is the one error
      EXPECT_EQ(countOf(o.err, "qdmill: error "), 1) << c.what << "\n" << o.err;
    }
  }
  // A run of one level stopped within it: "written before the end: 1 levels" was its summary.
  std::string oneLevel = roughJobWith("depth := 10");
  qdtest::writeFile("job.pcf",
                    oneLevel.replace(oneLevel.find("infeedDepth := 5"), 16, "infeedDepth := 10"));
  const Outcome one = runHost("--break-after 40 -Sjob");
  EXPECT_EQ(one.exitCode, 3) << one.err;
  EXPECT_NE(one.err.find("qdmill: written before the end: 1 level, "), std::string::npos)
      << one.err;
}

// More messages than the host prints: the errors are kept first, then warnings, then notes, in
// the order they came, and the rest is counted; progress and information come only with
// --verbose, which prints everything.
TEST_F(TempDirTest, HostLineCapKeepsTheErrorsFirst) {
  const std::string lib = std::string("--lib '") + QDMILL_FAKE_CYCLE_PATH + "' ";
  std::string args;
  for (int i = 0; i < 60; ++i) args += " 'error:1100,warning " + std::to_string(i) + "'";
  args += " error:3009,1,2 error:7102,5 'error:1001,the fault' error:1181 status:1";
  const Outcome o = runHost(lib + args);
  EXPECT_EQ(o.exitCode, 1);
  std::vector<std::string> lines;
  std::istringstream in(o.err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u + 2u) << o.err;  // 50 messages, the count, the failure
  EXPECT_EQ(lines[0], "qdmill: warning 1100: warning 0");
  EXPECT_EQ(lines[47], "qdmill: warning 1100: warning 47");
  EXPECT_EQ(lines[48], "qdmill: error 1001: the fault");
  EXPECT_EQ(lines[49], "qdmill: note 1181: small pocket skipped");  // the note after the error
  EXPECT_EQ(lines[50], "qdmill: ... and 12 more messages");         // 12 warnings
  EXPECT_EQ(lines[51], "qdmill: the cycle reported a failure (status 1)");
  EXPECT_EQ(o.err.find("3009"), std::string::npos);
  EXPECT_EQ(o.err.find("7102"), std::string::npos);

  const Outcome all = runHost(lib + "--verbose" + args);
  EXPECT_EQ(countOf(all.err, "\n"), 64 + 1);
  EXPECT_NE(all.err.find("qdmill: note 3009: level 1,2\n"), std::string::npos) << all.err;
  EXPECT_NE(all.err.find("qdmill: note 7102: tilt angle changed to 5\n"), std::string::npos);
  EXPECT_NE(all.err.find("qdmill: note 1181: small pocket skipped\n"), std::string::npos);
}

// A five-axis run that notes its temporary avoidance (7155) at every point and then refuses
// (6007, with the keys that widen the search in its note 6008): the notes filled the 50 lines and
// 6008 was never shown; past the 20,000 messages kept, the refusal itself was dropped. Every error
// and the note right after it are shown, the other notes fill the lines left.
TEST_F(TempDirTest, HostLineCapKeepsEveryErrorAndItsNote) {
  const std::string lib = std::string("--lib '") + QDMILL_FAKE_CYCLE_PATH + "' ";
  const std::string refusal =
      " 'error:6007,6.001,24.6,14.1,6.001,holder,*TILT_MAX,5,71.9' 'error:6008,*TILT_MAX 30' ";
  struct Case {
    int floodBefore;  // notes 7155 before the refusal
    bool lateShown;   // the warning after the refusal was kept (not past the 20,000 kept)
  };
  for (const Case c : {Case{60, true}, Case{20005, false}}) {
    const Outcome o = runHost(lib + "repeat:" + std::to_string(c.floodBefore) + ":7155,0" +
                              refusal + "error:1100,late status:1");
    EXPECT_EQ(o.exitCode, 1);
    std::vector<std::string> lines;
    std::istringstream in(o.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 50u + 2u) << c.floodBefore;
    const int notes = c.lateShown ? 47 : 48;
    EXPECT_EQ(countOf(o.err, "qdmill: note 7155: temporary global avoidance\n"), notes);
    EXPECT_EQ(lines[notes].rfind("qdmill: error 6007: ", 0), 0u) << lines[notes];
    EXPECT_EQ(lines[notes + 1].rfind("qdmill: note 6008: ", 0), 0u) << lines[notes + 1];
    EXPECT_NE(lines[notes + 1].find("*TILT_MAX 30"), std::string::npos);
    if (c.lateShown) {
      EXPECT_EQ(lines[49], "qdmill: warning 1100: late");
    }
    const long more = c.floodBefore - notes + (c.lateShown ? 0 : 1);  // not shown
    EXPECT_EQ(lines[50], "qdmill: ... and " + std::to_string(more) + " more messages");
  }
}

namespace {
// Runs the host with standard error on a terminal (a pseudo-terminal), standard output into
// out.txt; returns what the terminal showed.
std::string runHostOnATerminal(const std::string& args) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "";
  if (pid == 0) {
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    const std::string cmd = std::string("exec '") + QDMILL_HOST_PATH + "' " + args;
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child closed the terminal
    shown.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return shown;
}

// The host on a terminal with the fake cycle, which sends the records `records` names (see
// fake_cycle.cpp) for a computing run of job.pcf.
std::string fakeRunOnATerminal(const std::string& records) {
  qdtest::writeFile("job.pcf", "polySource := part.stl\n");  // a computing run, as the host sees it
  // Appended piece by piece: a literal joined to the temporary string warned (-Warray-bounds, g++
  // 12).
  std::string args = "--lib '";
  args += QDMILL_FAKE_CYCLE_PATH;
  args += "' -Sjob ";
  args += records;
  return runHostOnATerminal(args);
}
}  // namespace

// On a terminal a live line shows the region and the level in work and is cleared before the
// report; off a terminal no such line is written.
TEST_F(TempDirTest, HostShowsItsProgressOnATerminalOnly) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  const std::string shown = runHostOnATerminal("-Srough");
  // one region: the line shows the level alone
  const std::size_t live = shown.find("\rqdmill: level 1 of 4\033[K");
  EXPECT_NE(live, std::string::npos) << shown;
  const std::size_t cleared = shown.find("\r\033[K", live + 1);
  EXPECT_LT(cleared, shown.find("qdmill: warning 1104")) << "cleared before the report";
  EXPECT_NE(shown.find("qdmill: done: "), std::string::npos) << shown;
  const Outcome off = runHost("-Srough");
  EXPECT_EQ(off.err.find("level 1 of"), std::string::npos);
  EXPECT_EQ(off.err.find('\r'), std::string::npos);
}

// While a toolpath's tilted runs are checked, the live line adds the share of its work done
// (3010) after the toolpath's number (36), and the poses its writing checked (3011), which move
// while the share stands (a search at one point); the next toolpath starts without either. A
// five-axis level's checks, most of such a run's time, left the line standing for a minute.
TEST_F(TempDirTest, HostLineShowsTheShareOfTheToolpathInWork) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const std::string shown = fakeRunOnATerminal(
      "error:3009,1,2 error:3009,2,2 error:36,1 sleep:150 error:3010,42 sleep:150 "
      "error:3011,1000 sleep:150 error:3010,57 sleep:150 error:36,2 sleep:150 "
      "error:3011,2000 sleep:150 status:0");
  const std::size_t first = shown.find("\rqdmill: level 1 of 2, toolpath 1: 42 %\033[K");
  EXPECT_NE(first, std::string::npos) << shown;
  const std::size_t checks =
      shown.find("\rqdmill: level 1 of 2, toolpath 1: 42 %, 1000 checks\033[K");
  EXPECT_NE(checks, std::string::npos) << shown;
  const std::size_t second =
      shown.find("\rqdmill: level 1 of 2, toolpath 1: 57 %, 1000 checks\033[K");
  EXPECT_NE(second, std::string::npos) << shown;
  EXPECT_LT(first, checks);
  EXPECT_LT(checks, second);
  EXPECT_NE(shown.find("\rqdmill: level 1 of 2, toolpath 2: 2000 checks\033[K", second),
            std::string::npos)
      << "the checks alone before a share: " << shown;
  const std::size_t next = shown.find("\rqdmill: level 1 of 2\033[K", second);
  EXPECT_NE(next, std::string::npos) << "the next toolpath without a share: " << shown;
}

// A run that plans all its levels before it writes any (a five-axis run) tells the level of each
// toolpath as its writing starts (3009 after 36): the line shows that level, back at the first
// after the planning's last, and follows the toolpaths down; it stood at the planning's last level
// while the run wrote all the others.
TEST_F(TempDirTest, HostLineFollowsTheLevelOfTheToolpathWritten) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const std::string shown = fakeRunOnATerminal(
      "error:3009,1,3 sleep:150 error:3009,2,3 sleep:150 error:3009,3,3 sleep:150 "
      "error:36,1 error:3009,1,3 "
      "sleep:150 error:3010,42 sleep:150 error:36,2 error:3009,2,3 sleep:150 error:36,3 "
      "error:3009,3,3 sleep:150 error:3010,10 sleep:150 status:0");
  const std::size_t planned = shown.find("\rqdmill: level 3 of 3\033[K");
  ASSERT_NE(planned, std::string::npos) << shown;
  const std::size_t first = shown.find("\rqdmill: level 1 of 3, toolpath 1: 42 %\033[K", planned);
  EXPECT_NE(first, std::string::npos) << shown;
  const std::size_t second = shown.find("\rqdmill: level 2 of 3\033[K", planned);
  EXPECT_NE(second, std::string::npos) << shown;
  EXPECT_LT(first, second);
  EXPECT_NE(shown.find("\rqdmill: level 3 of 3, toolpath 3: 10 %\033[K", second), std::string::npos)
      << shown;
}

// A run of regions (the flat areas of the flat-plane pass are each a region of one level) tells
// each region (37), then the region's level (3009): the line shows the region alone until its level
// is told, then the level; it said "level 0 of 0" while each flat area was planned.
TEST_F(TempDirTest, HostLineOfARegionBeforeItsLevelIsTold) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const std::string shown = fakeRunOnATerminal(
      "error:37,1,2 sleep:150 error:3009,1,1 sleep:150 error:36,1 error:3009,1,1 sleep:150 "
      "error:37,2,2 sleep:150 error:3009,1,1 sleep:150 status:0");
  EXPECT_EQ(shown.find("level 0 of 0"), std::string::npos) << shown;
  const std::size_t first = shown.find("\rqdmill: region 1 of 2\033[K");
  EXPECT_NE(first, std::string::npos) << shown;
  const std::size_t level = shown.find("\rqdmill: region 1 of 2, level 1 of 1\033[K", first);
  EXPECT_NE(level, std::string::npos) << shown;
  const std::size_t second = shown.find("\rqdmill: region 2 of 2\033[K", level);
  EXPECT_NE(second, std::string::npos) << shown;
  EXPECT_NE(shown.find("\rqdmill: region 2 of 2, level 1 of 1\033[K", second), std::string::npos)
      << shown;
}

// The installed host finds the definition file and the language files in the data folder of
// its prefix when the current folder has none: -P lists the job parameters anywhere.
TEST_F(TempDirTest, HostInstalledFindsItsParametersText) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const std::string demo = std::string(QDMILL_SOURCE_DIR) + "/examples/demo/";
  ASSERT_EQ(mkdir("prefix", 0755), 0);
  ASSERT_EQ(mkdir("prefix/bin", 0755), 0);
  ASSERT_EQ(mkdir("prefix/share", 0755), 0);
  ASSERT_EQ(mkdir("prefix/share/qdmill", 0755), 0);
  ASSERT_EQ(mkdir("work", 0755), 0);
  qdtest::writeFile("prefix/bin/qdmill", qdtest::readFile(QDMILL_HOST_PATH));
  // The host loads the run-time name: a prefix without the development link still works.
  qdtest::writeFile("prefix/bin/libqdmill.so.1", qdtest::readFile(QDMILL_LIBRARY_PATH));
  ASSERT_EQ(chmod("prefix/bin/qdmill", 0755), 0);
  for (const char* f : {"qdRpx5.def", "qdRpx5.lng", "qdRpx5_parameters.lng", "qdRpx5_layers.lng"})
    qdtest::writeFile(std::string("prefix/share/qdmill/") + f, qdtest::readFile(demo + f));
  const int status = std::system("cd work && ../prefix/bin/qdmill -P >../out.txt 2>../err.txt");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << qdtest::readFile("err.txt");
  const std::string out = qdtest::readFile("out.txt");
  for (const char* entry : {" toolDiameter ", " allowance ", " infeedDepth ", " comment_<n> "}) {
    EXPECT_NE(out.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(qdtest::readFile("err.txt"), "");
}

// The host of the build tree finds the texts in the build tree's data folder as the installed
// one finds those of its prefix: -P lists the parameters in a folder without a definition file.
// A host with no texts anywhere says so and fails: an empty list is no answer.
TEST_F(TempDirTest, HostListsItsParametersAnywhereOrFails) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const Outcome built = runHost("-P");
  EXPECT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(built.out.find(" toolDiameter "), std::string::npos) << built.out;
  ASSERT_EQ(mkdir("bare", 0755), 0);
  ASSERT_EQ(mkdir("bare/bin", 0755), 0);
  ASSERT_EQ(mkdir("work", 0755), 0);
  qdtest::writeFile("bare/bin/qdmill", qdtest::readFile(QDMILL_HOST_PATH));
  qdtest::writeFile("bare/bin/libqdmill.so.1", qdtest::readFile(QDMILL_LIBRARY_PATH));
  ASSERT_EQ(chmod("bare/bin/qdmill", 0755), 0);
  const int status = std::system("cd work && ../bare/bin/qdmill -P >../out.txt 2>../err.txt");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(qdtest::readFile("err.txt").find("qdmill: no parameters text"), std::string::npos)
      << qdtest::readFile("err.txt");
}

// A definition file whose language file is missing, no regular file, or holds no section for the
// run's language was told as one that "names no language file". The library names the entry, the
// file and why (the system's words), the host's line points to it, and the run fails: an empty
// answer is no answer. A definition file that names none says so.
TEST_F(TempDirTest, HostNamesTheLanguageFileThatGivesNoText) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  ASSERT_EQ(mkdir("folder.lng", 0755), 0);
  qdtest::writeFile("notes.lng", "a few notes, no section\n");
  struct LanguageCase {
    const char* option;
    const char* item;
    const char* entry;  // the definition file's entry for the item, or null: none
    const char* why;    // the library's words after "<entry>: ", or null: no error
  };
  const std::string missing =
      std::string("the language file cannot be read: ") + std::strerror(ENOENT);
  const std::string folder = std::string(
      "the language file cannot be read: not a regular file (a "
      "folder, a FIFO or a device)");
  const LanguageCase cases[] = {
      {"-P", "parameters", "parameters := gone.lng", missing.c_str()},
      {"-A", "algorithm", "algorithm := folder.lng", folder.c_str()},
      {"-Y", "layers", "layers := notes.lng",
       "the language file holds no entry for the language german (SystemLanguage)"},
      {"-A", "algorithm", nullptr, nullptr},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.option);
    qdtest::writeFile("qdRpx5.def", std::string("SystemLanguage := german\n") +
                                        (c.entry != nullptr ? std::string(c.entry) + "\n" : ""));
    const Outcome o = runHost(c.option);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    const std::string no = std::string("qdmill: no ") + c.item + " text: ";
    if (c.why != nullptr) {
      EXPECT_EQ(o.err, std::string("qdmill: error 1001: qdRpx5.def:2: ") + c.entry + ": " + c.why +
                           "\n" + no +
                           "the language file the cycle's definition file names for it gives "
                           "none (the error above says why)\n");
    } else {
      EXPECT_EQ(o.err, no + "the cycle's definition file in the current folder (or in the data "
                            "folder beside the program, ../share/qdmill) names no language file "
                            "for it\n");
    }
    EXPECT_EQ(o.out, "") << "no text";
  }
}

// The summary rounded heights to six significant digits: "levels z 60016 to 60011" where the
// POF said 60016.0035. It tells them as the POF writes them, here the heights of the flat feeds the
// checker reads back from the POF, written again with the POF's six decimals; and where the run
// fails, the last move's position likewise.
TEST_F(TempDirTest, HostTellsHeightsAsThePofWritesThem) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 60000}, {60, 50, 60005});
  qdtest::gen::detail::box(m, {20, 15, 60005}, {40, 35, 60020});
  ASSERT_TRUE(qdtest::gen::writeStl("high.stl", m, qdtest::gen::Encoding::kBinary));
  const std::string job =
      "polySource := high.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
      "surface := 60021.001\ndepth := 10\ninfeedDepth := 5\nclearancePlane := 60040\n"
      "strategy := contourParallel\n";
  qdtest::writeFile("high.pcf", job);
  qdtest::writeFile("stopped.pcf", job);
  for (const char* args : {"-Shigh", "--break-after 40 -Sstopped"}) {
    SCOPED_TRACE(args);
    const Outcome run = runHost(args);
    const bool stopped = std::string(args).find("break") != std::string::npos;
    ASSERT_EQ(run.exitCode, stopped ? 3 : 0) << run.err;
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, tpc::Tool::flat(5))));
    std::set<double> heights;
    for (const tpc::Move& mv : path.moves) {
      if (mv.kind == tpc::MoveKind::Feed && mv.from.z == mv.to.z &&
          std::hypot(mv.to.x - mv.from.x, mv.to.y - mv.from.y) > 0) {
        heights.insert(mv.to.z);
      }
    }
    ASSERT_FALSE(heights.empty());
    const std::string range = heights.size() == 1 ? "level z " + pofNumber(*heights.begin())
                                                  : "levels z " + pofNumber(*heights.rbegin()) +
                                                        " to " + pofNumber(*heights.begin());
    EXPECT_NE(run.err.find("; " + range + (stopped ? "; " : ", ")), std::string::npos)
        << range << "\n"
        << run.err;
    EXPECT_NE(range.find('.'), std::string::npos) << range << ": heights of six digits and more";
    if (stopped) {
      const tpc::Vec3 end = path.moves.back().to;
      const std::string at = "the last move written ends at x " + pofNumber(end.x) + ", y " +
                             pofNumber(end.y) + ", z " + pofNumber(end.z) + ";";
      EXPECT_NE(run.err.find(at), std::string::npos) << at << "\n" << run.err;
    }
  }
}

// With -PCF no move record reaches the host (its messages do): its summary says so instead of
// counting nothing. A job whose tool leans in its NC frame (the demo's configuration twin) is
// counted by the heights its cuts keep: one per level the run reports (message 3009).
TEST_F(TempDirTest, HostSummaryOfAnExchangeRunAndOfALeaningTool) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  qdtest::writeFile("x.pcf", roughJobWith("geoOut := x.qdx"));
  const Outcome exchange = runHost("-Sx -PCF");
  ASSERT_EQ(exchange.exitCode, 0) << exchange.err;
  EXPECT_NE(
      exchange.err.find("qdmill: done: the output went into the exchange file (-PCF) and "
                        "no move record reached the host, so no level or move is counted; time "),
      std::string::npos)
      << exchange.err;

  const std::string demo = std::string(QDMILL_SOURCE_DIR) + "/examples/demo/";
  qdtest::writeFile("part.stl", qdtest::readFile(demo + "part.stl"));
  qdtest::writeFile("demo.CFG", qdtest::readFile(demo + "demo.CFG"));
  const Outcome leaning = runHost("-Sdemo.CFG");
  ASSERT_EQ(leaning.exitCode, 0) << leaning.err;
  const std::string pof = qdtest::readFile("demo_out.pof");
  ASSERT_NE(pof.find("11: vtoolAxis(-0.707107,0,0.707107)"), std::string::npos);
  const std::string levels =
      "qdmill: done: " + std::to_string(countOf(pof, "0: error(3009,")) + " levels, ";
  EXPECT_NE(leaning.err.find(levels), std::string::npos) << levels << "\n" << leaning.err;
}

// A ball or torus job of a configuration source without "*TOOL_TIP" writes the tool's centre, and
// its header says so ("toolReference(center)" with the centre's length above the tip, where the
// header once said "tip" with length 0). The summary
// told the centre's heights ("levels z 21.0025 to 9.0025" for the job below, whose first level is
// *VERTZUSTEL 5 below *OBERFL 21); it tells the tip's: those the checker reads back from the
// toolpath, the written centre less its length, the first of them one infeed below the top. A
// parameter source with "toolReference := centre" wrote the centre too, and no reference at all.
TEST_F(TempDirTest, HostTellsTipHeightsWhereTheMovesCarryTheCentre) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  struct Case {
    const char* name;
    const char* tool;
    double centre;  // the centre above the tip
    tpc::Tool checked;
    const char* toolText;  // the summary's tool
  };
  const Case cases[] = {
      {"ball.CFG", "*FRTYP 1\n*FRRADIUS 5\n", 5, tpc::Tool::ball(5), "tool 1: *FRTYP "},
      {"torus.CFG", "*FRTYP 3\n*FRRADIUS 5\n*FRBOGEN 1.5\n", 1.5, tpc::Tool::torus(5, 1.5),
       "tool 1: *FRTYP "},
      {"ball.pcf", "toolType := ballMill\ntoolReference := centre\n", 5, tpc::Tool::ball(5),
       "tool: ballMill"},
      {"torus.pcf", "toolType := radiusmill\ncornerRadius := 1.5\ntoolReference := Center\n", 1.5,
       tpc::Tool::torus(5, 1.5), "tool: radiusmill"}};
  for (const Case& c : cases) {
    if (std::string(c.name).find(".pcf") != std::string::npos) {
      qdtest::writeFile(c.name, std::string("polySource := part.stl\ntoolDiameter := 10\n") +
                                    c.tool +
                                    "allowance := 0.5\nsurface := 21\ndepth := 17\n"
                                    "infeedDepth := 5\ninfeedLength := 6\nclearancePlane := 40\n"
                                    "strategy := contourParallel\n");
    } else {
      qdtest::writeFile(c.name, std::string("*APPROX part.stl\n") + c.tool +
                                    "*AUFMASS 0.5\n*OBERFL 21\n*TIEF 4\n*VERTZUSTEL 5\n"
                                    "*HORIZUSTEL 6\n*SICHEBENE 40\n*BEARBEITRICHT 3\n");
    }
    const Outcome run = runHost(std::string("-S") + c.name);
    ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
    EXPECT_NE(run.out.find("10: toolReference(center)"), std::string::npos) << c.name;
    const std::size_t length = run.out.find("10: toolReferenceLength(");
    ASSERT_NE(length, std::string::npos) << c.name;
    EXPECT_NEAR(std::strtod(run.out.c_str() + length + 24, nullptr), c.centre, 1e-9) << c.name;
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, c.checked))) << c.name;
    std::set<long long> tips;
    for (const tpc::Move& mv : path.moves) {
      if (mv.kind == tpc::MoveKind::Feed && std::fabs(mv.to.z - mv.from.z) < 1e-9 &&
          std::hypot(mv.to.x - mv.from.x, mv.to.y - mv.from.y) > 0) {
        tips.insert(std::llround((mv.to.z - c.centre) * 1e4));
      }
    }
    ASSERT_GE(tips.size(), 2u) << c.name;
    const double top = static_cast<double>(*tips.rbegin()) * 1e-4;
    EXPECT_NEAR(top, 21 - 5, 0.01) << c.name << ": the first level, one infeed below the top";
    char range[120];
    std::snprintf(range, sizeof range, "qdmill: done: %zu levels, %d move records, ", tips.size(),
                  countOf(run.out, "\n31: o"));
    const std::size_t at = run.err.find(range);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << range << "\n" << run.err;
    std::snprintf(range, sizeof range, "; levels z %g to %g, %s", top,
                  static_cast<double>(*tips.begin()) * 1e-4, c.toolText);
    EXPECT_NE(run.err.find(range, at), std::string::npos) << c.name << "\n"
                                                          << range << "\n"
                                                          << run.err;
  }
}

// A five-axis job (every move tilted 20 degrees) whose tool frame turns the part (its axis is the
// file's -y): the summary counted 7 levels for the shared cavity job that cuts 6, and a feed
// length off by a quarter, as it read the tilted moves' modal records as explicit ones and counted
// the constant-z cuts of the output frame. Its levels are the heights across the tool frame's axis.
// The unit is the job's: a configuration source in inches said "mm". A job that turns its NC
// frame the same way and gives no tool frame works in its NC frame: upright moves, its levels the
// heights along the output's z (the run cut along the part's z under a header that named the NC
// frame as the tool frame, and the summary's levels followed the header).
TEST_F(TempDirTest, HostSummaryOfATiltedJobInATurnedToolFrameAndInTheJobsUnit) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writeRoughJob();
  const std::string turned =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*WZKO_X 1 0 0\n*WZKO_Y 0 0 1\n"
      "*WZKO_Z 0 -1 0\n*OBERFL 0\n*TIEF -10\n*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n*SICHEBENE 20\n"
      "*BEARBEITRICHT 3\n*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n";
  const std::string ncTurned =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*NCKO_X 1 0 0\n*NCKO_Y 0 0 1\n"
      "*NCKO_Z 0 -1 0\n*OBERFL 0\n*TIEF -10\n*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n*SICHEBENE 20\n"
      "*BEARBEITRICHT 3\n";
  struct Case {
    const char* name;
    std::string source;
    const char* unit;
  };
  const Case cases[] = {
      {"turned.CFG", turned, "mm"},
      {"inch.CFG", turned + "*INCH 1\n", "inch"},
      {"twice.CFG", turned + "*INCH 1\n*INCH_MODE 0\n", "mm"},  // the last line holds
      {"inch.pcf", roughJobWith("lengthOfUnit := inch"), "inch"},
      {"mm.pcf", roughJobWith("lengthOfUnit := mm"), "mm"},
      {"nc.CFG", ncTurned, "mm"},
  };
  for (const Case& c : cases) {
    qdtest::writeFile(c.name, c.source);
    const std::string name(c.name);
    const std::string job =
        name.substr(name.size() - 4) == ".pcf" ? name.substr(0, name.size() - 4) : name;
    const Outcome run = runHost("-S" + job);
    ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
    const bool tilted = c.source == turned || c.source.rfind(turned, 0) == 0;
    if (tilted) {
      ASSERT_GT(countOf(run.out, " u[/"), 10) << c.name << ": tilted moves";
    } else {
      EXPECT_EQ(countOf(run.out, " u[/"),
                countOf(run.out, " u[/0.00000000] v[/0.00000000] w[/1.00000000]"))
          << c.name << ": upright moves";
    }
    std::size_t moves = 0;
    std::size_t levels = 0;
    const double feed = checkerFeedLength(run.out, &moves, &levels,
                                          tilted ? tpc::Vec3{0, -1, 0} : tpc::Vec3{0, 0, 1});
    EXPECT_EQ(levels, static_cast<std::size_t>(countOf(run.out, "0: error(3009,"))) << c.name;
    // the feed length as a sum over some thousand moves: equal to the checker's within rounding
    const std::string head = "qdmill: done: " + std::to_string(levels) + " levels, " +
                             std::to_string(countOf(run.out, "\n31: o")) +
                             " move records, feed length ";
    const std::size_t at = run.err.find(head);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << head << "\n" << run.err;
    double length = 0;
    char unit[8] = "";
    ASSERT_EQ(std::sscanf(run.err.c_str() + at + head.size(), "%lf %7[a-z];", &length, unit), 2);
    EXPECT_NEAR(length, feed, 1e-6 * feed) << c.name;
    EXPECT_STREQ(unit, c.unit) << c.name;
  }
}

namespace {
// A block 40 x 40 from z 0 to 12 with a pocket 16 x 16 down to z 4, and a job whose holder meets
// its walls: the avoidance tilts the tool wherever the holder would meet them.
const char kPocketJob[] =
    "*APPROX part.stl\n*FRRADIUS 2\n*TOTAL_TOOL_LENGTH 6\n*DIAMETER2 4\n*LENGTH2 0\n"
    "*DIAMETER1 4\n*LENGTH1 0\n*DIAMETER3 10\n*LENGTH3 0\n*DIAMETER4 10\n*LENGTH4 12\n"
    "*HOLDER_CLEARANCE 0.1\n*HEAD_CLEARANCE 0.2\n*AUFMASS 0.1\n*OBERFL 12\n*TIEF 4\n"
    "*VERTZUSTEL 2\n*HORIZUSTEL 3\n*STEP_MAX 1.5\n*SICHEBENE 40\n*SICHDIST 1\n"
    "*BEARBEITRICHT 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n*TILT_MODE 0\n";

void writePocketPart() {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::squarePocket(),
                                    qdtest::gen::Encoding::kBinary));
}
}  // namespace

// A ball, a torus and a flat end mill whose tip is written, tilted by the holder avoidance where a
// pocket's walls stand too high for the holder: the summary counted a level for every tilt the
// feeds of a level took ("done: 114 levels" for 20 cut), since the tip of a tilted ball lies below
// its centre along each move's own axis, a torus, which the avoidance turns about its tip, is
// lifted along the axis where it leans, and a flat end mill is written a few thousandths of its
// diameter off its level where it leans ("written before the end: 10 levels" for 3 cut, "done: 25
// levels" for 4). Within 30 degrees (the ball 45) the pocket is refused on its third level
// (message 6007 names it): the levels cut are the job's levels, every *VERTZUSTEL 2 below *OBERFL
// 12, down to that one (the flat end mill within 45 degrees too, since it turns about its tip on
// the level and the holder keeps out of the stock it has not cut). With the holder a unit higher
// the ball cuts all four levels, and the summary says "done:". The pivots the checker
// reads back (the tip plus the tip length along the written axis) cut at exactly those heights,
// a leaning feed within its reach of them (a torus' corner radius, a flat end mill's 0.02 D). The
// torus writes its tip through a tool reference, whose length raises every written position by
// 0.2.
TEST_F(TempDirTest, HostCountsTheLevelsOfATiltedBallTorusAndFlatEndMill) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writePocketPart();
  struct Case {
    const char* name;
    const char* tool;
    double tipLength;  // the pivot above the written point
    double raised;     // the written positions above the tip
    double reach;      // how far a leaning feed's pivot may lie from its level
    bool refused;      // refused on the third level, else every level cut
  };
  const Case cases[] = {
      {"ball.CFG", "*TILT_MAX 45\n*FRTYP 1\n*TOOL_TIP 1\n", 2, 0, 0, true},
      {"torus.CFG", "*TILT_MAX 30\n*FRTYP 3\n*FRBOGEN 0.5\n*TOOL_REFERENCE T1\n*TREF_T1 0.2\n",
       -0.2, 0.2, 0.5, true},
      {"flat.CFG", "*TILT_MAX 30\n*FRTYP 2\n*TOOL_TIP 1\n", 0, 0, 0.08, true},
      {"flat45.CFG", "*TILT_MAX 45\n*FRTYP 2\n*TOOL_TIP 1\n", 0, 0, 0.08, true},
      // a holder a unit higher clears the walls by tilting at every level: all four are cut
      {"ball_high_holder.CFG", "*TILT_MAX 45\n*FRTYP 1\n*TOOL_TIP 1\n*TOTAL_TOOL_LENGTH 7\n", 2, 0,
       0, false}};
  for (const Case& c : cases) {
    qdtest::writeFile(c.name, std::string(kPocketJob) + c.tool);
    const Outcome run = runHost(std::string("-S") + c.name);
    ASSERT_EQ(run.exitCode, c.refused ? 1 : 0) << c.name << run.err;
    double bottom = 4.001;  // the last level, *TIEF 4 and the allowance, as the run writes it
    if (c.refused) {
      const std::size_t refusal = run.out.find("0: error(6007,");
      ASSERT_NE(refusal, std::string::npos) << c.name;
      bottom = std::strtod(run.out.c_str() + refusal + 14, nullptr) + c.raised;
    }
    std::set<long long> planned;
    for (double z = bottom; z < 12 - 1e-6; z += 2) planned.insert(std::llround(z * 1e4));
    ASSERT_EQ(planned.size(), c.refused ? 3u : 4u) << c.name << ": down to " << bottom;
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, tpc::Tool::flat(2)))) << c.name;
    std::set<long long> tilts;
    std::set<long long> pivots, leaning;
    for (const tpc::Move& mv : path.moves) {
      if (mv.kind != tpc::MoveKind::Feed) continue;
      tilts.insert(std::llround(mv.axisTo.z * 1e4));
      const double from = mv.from.z + c.tipLength * mv.axisFrom.z;
      const double to = mv.to.z + c.tipLength * mv.axisTo.z;
      if (std::fabs(to - from) < 1e-5 && std::hypot(mv.to.x - mv.from.x, mv.to.y - mv.from.y) > 0)
        (c.reach > 0 && mv.axisTo.z < 1 - 1e-9 ? leaning : pivots)
            .insert(std::llround((to - c.tipLength) * 1e4));
    }
    ASSERT_GT(tilts.size(), 5u) << c.name << ": the feeds lean by many angles";
    EXPECT_EQ(pivots, planned) << c.name;
    for (long long h : leaning) {
      bool near = false;
      for (long long p : planned) near = near || std::llabs(h - p) <= std::llround(c.reach * 1e4);
      EXPECT_TRUE(near) << c.name << ": a leaning feed at " << h * 1e-4;
    }
    char written[160];
    std::snprintf(written, sizeof written, "qdmill: %s %zu levels, %d move records, feed length ",
                  c.refused ? "written before the end:" : "done:", planned.size(),
                  countOf(run.out, "\n31: o"));
    const std::size_t at = run.err.find(written);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << written << "\n" << run.err;
    char range[80];
    std::snprintf(range, sizeof range, "; levels z %g to %g%s", bottom + (c.refused ? 4 : 6),
                  bottom, c.refused ? "; " : ", ");
    EXPECT_NE(run.err.find(range, at), std::string::npos) << c.name << range << run.err;
    if (!c.refused) {
      EXPECT_EQ(countOf(run.out, "0: error(3009,"), 4) << c.name << ": the levels planned";
    }
  }
}

namespace {
// The levels of a tilted run's POF as the checker reads it: the heights of the feeds that run
// across at one tip height, the tip lying rise below the written point along each move's axis,
// by their 0.1 micron steps, each with the heights as the POF writes them.
std::map<long long, std::set<std::string>> tipLevels(const std::string& pof, const tpc::Tool& tool,
                                                     double rise) {
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPofText(path, pof, tool)));
  std::map<long long, std::set<std::string>> tips;
  for (const tpc::Move& mv : path.moves) {
    if (mv.kind != tpc::MoveKind::Feed) continue;
    const double from = mv.from.z - rise * mv.axisFrom.z;
    const double to = mv.to.z - rise * mv.axisTo.z;
    const double dx = mv.to.x - rise * mv.axisTo.x - (mv.from.x - rise * mv.axisFrom.x);
    const double dy = mv.to.y - rise * mv.axisTo.y - (mv.from.y - rise * mv.axisFrom.y);
    if (std::fabs(to - from) < 1e-5 && std::hypot(dx, dy) > 1e-9)
      tips[std::llround(to * 1e4)].insert(pofNumber(to));
  }
  return tips;
}

// Whether text tells the level of step: one of its heights as the POF writes them (or a step
// beside it, the same level), or the step itself where a leaning cutter's height is worked out.
bool tellsLevel(const std::map<long long, std::set<std::string>>& tips, long long step,
                const std::string& text) {
  for (long long s = step - 1; s <= step + 1; ++s) {
    const auto at = tips.find(s);
    if (at != tips.end() && at->second.count(text) != 0) return true;
    if (text == pofNumber(static_cast<double>(s) * 1e-4)) return true;
  }
  return false;
}

// Whether err says "done: <n> levels, <m> move records, ...; levels z <top> to <bottom>, " for
// the tips (see tellsLevel).
bool saysLevels(const std::string& err, const std::map<long long, std::set<std::string>>& tips,
                int moves) {
  const std::string done = "qdmill: done: " + std::to_string(tips.size()) + " levels, " +
                           std::to_string(moves) + " move records, ";
  const std::size_t at = err.find(done);
  if (at == std::string::npos || tips.empty()) return false;
  const std::size_t range = err.find("; levels z ", at);
  if (range == std::string::npos) return false;
  const std::size_t to = err.find(" to ", range);
  const std::size_t end = err.find(", ", range);
  if (to == std::string::npos || end == std::string::npos || end < to) return false;
  const std::string top = err.substr(range + 11, to - range - 11);
  const std::string bottom = err.substr(to + 4, end - to - 4);
  return tellsLevel(tips, tips.rbegin()->first, top) &&
         tellsLevel(tips, tips.begin()->first, bottom);
}
}  // namespace

// A torus leaning 20 degrees at every feed (a forced radial tilt) about a boss on a plate, whose
// last level lies half a step below the one above, closer than the corner radius: the summary
// took leaning heights that follow one another within the corner radius for one level, as if the
// run lifted a leaning torus along its axis (it turns it about its tip), and said "done: 3 levels"
// for the 4 the POF holds; where the moves carry the torus' centre it brought the centre down
// along the level axis, not the tool's, and told the top level 0.048 low ("levels z 9.4528").
// Now every level the POF holds is counted once, at its tip's height: the planning's levels
// (3009), and the heights the checker reads back.
TEST_F(TempDirTest, HostCountsEveryLevelOfALeaningTorus) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  qdtest::gen::Mesh boss;
  qdtest::gen::detail::box(boss, {0, 0, 0}, {40, 40, 4});
  qdtest::gen::detail::box(boss, {15, 15, 4}, {25, 25, 12});
  ASSERT_TRUE(qdtest::gen::writeStl("boss.stl", boss, qdtest::gen::Encoding::kBinary));
  const std::string job =
      "*APPROX boss.stl\n*FRTYP 3\n*FRRADIUS 2\n*FRBOGEN 0.8\n*TOTAL_TOOL_LENGTH 12\n*DIAMETER2 4\n"
      "*LENGTH2 0\n*DIAMETER1 4\n*LENGTH1 0\n*DIAMETER3 10\n*LENGTH3 0\n*DIAMETER4 10\n"
      "*LENGTH4 12\n*HOLDER_CLEARANCE 0.1\n*HEAD_CLEARANCE 0.2\n*AUFMASS 0.1\n*OBERFL 12\n"
      "*TIEF 4\n*VERTZUSTEL 2.5\n*HORIZUSTEL 3\n*STEP_MAX 1.5\n*SICHEBENE 40\n*SICHDIST 1\n"
      "*BEARBEITRICHT 3\n*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n*TILT_MAX 30\n"
      "*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n";
  struct Case {
    const char* name;
    const char* reference;
    double rise;  // the written point above the tip along the axis
  };
  for (const Case& c : {Case{"tip.CFG", "*TOOL_TIP 1\n", 0.0}, Case{"centre.CFG", "", 0.8}}) {
    qdtest::writeFile(c.name, job + c.reference);
    const Outcome run = runHost(std::string("-S") + c.name);
    ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
    int leaning = 0;
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, tpc::Tool::torus(2, 0.8))));
    for (const tpc::Move& mv : path.moves) leaning += mv.axisTo.z < 0.99 ? 1 : 0;
    EXPECT_GT(leaning, 1000) << c.name << ": the feeds lean";
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path))) << c.name;
    if (c.rise == 0.0) {
      tpc::Mesh part;
      ASSERT_TRUE(tpc::passes(tpc::readStl("boss.stl", part)));
      EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.1, .tol = 0.01})));
    }
    const auto tips = tipLevels(run.out, tpc::Tool::torus(2, 0.8), c.rise);
    ASSERT_EQ(tips.size(), 4u) << c.name;
    EXPECT_EQ(countOf(run.out, "0: error(3009,"), 4) << c.name << ": the levels planned";
    EXPECT_EQ(tips.begin()->first + 5000, std::next(tips.begin())->first)
        << "the last two half a step apart";
    EXPECT_TRUE(saysLevels(run.err, tips, countOf(run.out, "\n31: o"))) << c.name << "\n"
                                                                        << run.err;
  }
}

// The shared relief with a torus of diameter 3 and corner radius 0.6, leaning by the forced
// radial tilt at every feed: its POF holds feeds at five tip heights, the last two 0.25 apart,
// and the summary said "done: 4 levels". The five, at the heights the checker reads back.
TEST_F(TempDirTest, HostCountsTheFiveLevelsOfTheReliefJob) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  qdtest::writeFile("tardis-relief.stl",
                    qdtest::readFile(qdtest::dataPath("faults/tardis-relief.stl")));
  qdtest::writeFile("job.CFG",
                    qdtest::readFile(qdtest::dataPath("faults/tardis-torus-radial-count.CFG")));
  const Outcome run = runHost("-Sjob.CFG");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string pof = qdtest::readFile("tardis-count.pof");
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof, tpc::Tool::torus(1.5, 0.6))));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  const auto tips = tipLevels(pof, tpc::Tool::torus(1.5, 0.6), 0.0);
  EXPECT_EQ(tips.size(), 5u);
  EXPECT_EQ(countOf(pof, "0: error(3009,"), 5) << "the levels planned";
  EXPECT_TRUE(saysLevels(run.err, tips, countOf(pof, "\n31: o"))) << run.err;
}

// Under a file-size limit the pocket contour file of a level was left short without a word: the
// run ended with status 0 and "done: 0 levels" (the pocket job below, limit 4096 bytes, which its
// POF file of 3 KB stays within). It fails now with 1108 naming the file and the reason.
TEST_F(TempDirTest, HostRunWhosePocketFileIsCutShortFails) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writePocketPart();
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("pocket.pcf",
                    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\n"
                    "allowance := 0.5\nsurface := 12\ndepth := 0.5\ninfeedDepth := 2\n"
                    "infeedLength := 6\nclearancePlane := 40\nstrategy := contourParallel\n"
                    "pofFilename := job.pof\n");
  const Outcome whole = runHost("-Spocket");
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_NE(whole.err.find("qdmill: done: 1 level, "), std::string::npos) << whole.err;
  ASSERT_EQ(std::remove("job.pof"), 0);
  Outcome limited;
  ASSERT_EQ(qdtest::inChildWithFileLimit(4096,
                                         [&limited] {
                                           limited = runHost("-Spocket");
                                           qdtest::writeFile("limited.txt", limited.err);
                                           return limited.exitCode;
                                         }),
            1)
      << qdtest::readFile("limited.txt");
  const std::string err = qdtest::readFile("limited.txt");
  EXPECT_NE(err.find("qdmill: error 1108: "), std::string::npos) << err;
  EXPECT_NE(err.find("tmp.qdx: File too large\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("qdmill: done:"), std::string::npos) << err;
}

// A five-axis run reports all its levels (3009) while it plans them, at once, and writes them
// afterwards: the live line stayed at "level 1 of 4" through the run, and later at the planning's
// last level shown. Once the run writes, it shows the level of the toolpath written, which the
// library tells: back at the first, then down with the toolpaths.
TEST_F(TempDirTest, HostProgressAdvancesWithTheLevelsOfATiltedRun) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  writePocketPart();
  qdtest::writeFile("flat45.CFG",
                    std::string(kPocketJob) + "*TILT_MAX 45\n*FRTYP 2\n*TOOL_TIP 1\n");
  const std::string shown = runHostOnATerminal("-Sflat45.CFG");
  // Refused on its third level (6007), as the counting test above tells.
  ASSERT_NE(shown.find("qdmill: error 6007"), std::string::npos) << shown;
  std::vector<long> levels;
  // The first line drawn while a toolpath is written: only then does the line name the toolpath
  // (", toolpath <k>: ..."), whose tilted runs the writing checks.
  std::size_t firstWritten = std::string::npos;
  const std::string live = "\rqdmill: level ";
  for (std::size_t at = shown.find(live); at != std::string::npos; at = shown.find(live, at + 1)) {
    long level = 0;
    long of = 0;
    int used = 0;
    ASSERT_EQ(std::sscanf(shown.c_str() + at + live.size(), "%ld of %ld%n", &level, &of, &used), 2);
    EXPECT_EQ(of, 4);
    if (firstWritten == std::string::npos &&
        shown.compare(at + live.size() + used, 11, ", toolpath ") == 0) {
      firstWritten = levels.size();
    }
    levels.push_back(level);
  }
  ASSERT_FALSE(levels.empty()) << shown;
  EXPECT_EQ(levels.front(), 1);
  // The planning's levels, then the writing's from the first again (where the planning showed
  // more than the first).
  std::size_t writing = 0;
  for (std::size_t k = 1; k < levels.size(); ++k) {
    if (levels[k] < levels[k - 1]) writing = k;
  }
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.begin() + writing)) << shown;
  EXPECT_TRUE(std::is_sorted(levels.begin() + writing, levels.end())) << shown;
  // Back at the first or a later one up to the refused: the line is redrawn at most every 100 ms,
  // and the levels written within one interval of the planning's last redraw are not shown (on a
  // loaded machine the first two were). The first line that names a toolpath is the writing's,
  // whatever the planning showed last: it shows a level being written, never the planning's 4.
  ASSERT_NE(firstWritten, std::string::npos) << "no line of the writing\n" << shown;
  EXPECT_LE(levels[firstWritten], 3) << shown;
  EXPECT_GE(firstWritten, writing) << "the writing's lines are those after the line went back\n"
                                   << shown;
  EXPECT_EQ(levels.back(), 3) << "the line went on with the levels written, to the one refused";
}

// -P cfg lists the keys the library hands out (docs/cfg-keys.md is that listing, checked by
// Docs.CfgKeysListEveryConfigurationKey): a library that hands out none, or none at all, is no
// listing of an empty table.
TEST_F(TempDirTest, HostListsTheCfgKeysOfTheLibraryItLoads) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const Outcome listed = runHost("-P cfg");
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out.find("*FRRADIUS"), listed.out.find("\n*FRRADIUS ") + 1) << listed.out;
  EXPECT_NE(listed.out.find("\n*TREF_<name> "), std::string::npos);
  const Outcome none = runHost(std::string("--lib '") + QDMILL_FAKE_CYCLE_PATH + "' -P cfg");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "qdmill: the library loaded hands out no keys (qdCSgetCfgKey)\n");
  const Outcome missing = runHost("--lib ./no-such-library.so -P cfg");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("qdmill: cannot load ./no-such-library.so: "), std::string::npos)
      << missing.err;
}
