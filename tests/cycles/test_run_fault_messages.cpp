// What a run says when the job leaves it nothing to do or a file it needs cannot be had: one true
// message naming the job's key, through the host as a user meets it. A boundary offset that left
// no region ended with a bare "885" and a 1198 that said no level lay between the stock's top and
// the bottom, though every level did; a part file that could not be read was named without its
// key; a file the run could not open for want of file handles ended in a bare 3003.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "host_open_fault.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

using qdtest::TempDirTest;
using qdtest::writeFile;
namespace gen = qdtest::gen;

// The host on args in the test's folder; a positive fileLimit runs it under "ulimit -n".
qdtest::HostRun runHost(const std::string& args, int fileLimit = 0) {
  std::string cmd;
  if (fileLimit > 0) cmd = "ulimit -n " + std::to_string(fileLimit) + " && exec ";
  cmd += std::string("'") + QDMILL_HOST_PATH + "' " + args + " >out.txt 2>err.txt";
  const int status = std::system(("sh -c \"" + cmd + "\"").c_str());
  qdtest::HostRun r;
  r.out = qdtest::readFile("out.txt");
  r.err = qdtest::readFile("err.txt");
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// A circle of n points round (30, 20), radius 25, as a boundary file of one block.
std::string circleBoundary(int n) {
  std::string text = "**BND 1\n";
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * M_PI * (i % n) / n;
    char line[80];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z12\n", 30 + 25 * std::cos(a),
                  20 + 25 * std::sin(a));
    text += line;
  }
  return text + "**END\n";
}

// The same plan as a geometry exchange file: a square of side 40 round the block.
const char kSquareGeometry[] =
    "qdmill exchange file\nqDX-Version: 1.0\nGeometry\ntester\n\n"
    "{\nv3Dtype(boundary)\n"
    "oL( x[10/50] y[0/0] z[12/12] )\noL( x[/50] y[/40] )\noL( x[/10] y[/40] )\n"
    "oL( x[/10] y[/0] )\n}\n";

const char kPcfJob[] =
    "polySource := plate.stl\ntoolType := endMill\ntoolDiameter := 6\nallowance := 0.5\n"
    "surface := 12\ndepth := 0.5\ninfeedDepth := 2\ninfeedLength := 4\nclearancePlane := 30\n";
const char kCfgJob[] =
    "*APPROX plate.stl\n*FRTYP 2\n*FRRADIUS 3\n*AUFMASS 0.5\n*OBERFL 12\n*TIEF 0\n"
    "*VERTZUSTEL 2\n*HORIZUSTEL 4\n*SICHEBENE 30\n*BEARBEITRICHT 3\n";

struct MessageCase {
  const char* what;
  const char* job;       // file name of the job
  std::string text;      // its text
  const char* args;      // the host's arguments
  int fileLimit;         // "ulimit -n" of the run, 0 none
  int exitCode;          // the host's exit code
  const char* expected;  // the one message (a regular expression on a line of standard error)
  const char* absent;    // what must not be said (a regular expression), or null
};

class RunFaultMessages : public TempDirTest {
 protected:
  void SetUp() override {
    writeFile("qdRpx5.def", "SystemLanguage := english\n");
    ASSERT_TRUE(gen::writeStl("plate.stl", qdtest::faultPlate(), gen::Encoding::kBinary));
    writeFile("square.qdx", kSquareGeometry);
    writeFile("circle.bnd", circleBoundary(2000));
  }
};

}  // namespace

TEST_F(RunFaultMessages, OneTrueMessageNamingTheKey) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  const MessageCase cases[] = {
      {"a boundary offset inward past the middle of a .pcf boundary", "in.pcf",
       std::string(kPcfJob) + "geoSource := square.qdx\nboundaryOffset := -30\n", "-Sin", 0, 0,
       "^qdmill: warning 885: boundary cannot be offset: in\\.pcf:11: boundaryOffset := -30: the "
       "offset boundary leaves no region to machine$",
       "1198|3003"},
      {"a boundary offset inward past the middle of a 2000-point .CFG circle", "in.CFG",
       std::string(kCfgJob) + "*BOUNDARY circle.bnd\n*BOUND_OFFSET -1000\n", "-Sin.CFG", 0, 0,
       "^qdmill: warning 885: boundary cannot be offset: in\\.CFG:12: \\*BOUND_OFFSET -1000: the "
       "offset boundary leaves no region to machine$",
       "1198|3003"},
  };
  for (const MessageCase& c : cases) {
    writeFile(c.job, c.text);
    const qdtest::HostRun run = runHost(c.args, c.fileLimit);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.expected, std::regex::multiline)))
        << c.what << "\n"
        << run.err;
    if (c.absent != nullptr) {
      EXPECT_FALSE(std::regex_search(run.err, std::regex(c.absent))) << c.what << "\n" << run.err;
    }
    EXPECT_EQ(run.out.find("\n31: o"), std::string::npos) << c.what << ": no move";
  }
}

// A file that cannot be opened for want of a file handle: the part named by polySource (1107,
// which named neither key nor cause), and the run's own Z-path file read back after its levels (a
// bare 3003).
TEST_F(RunFaultMessages, AFileWithoutAHandleNamesItsKeyAndTheCause) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
  struct Case {
    const char* what;
    const char* file;  // the file whose open fails
    int nth;           // its nth open
    const char* expected;
  };
  const Case cases[] = {
      {"the part", "plate.stl", 1,
       "^qdmill: error 1107: geometry cannot be read: polySource plate\\.stl: cannot open the "
       "file: Too many open files$"},
      {"the Z paths read back", "tmp.zpa", 2,
       "^qdmill: error 1108: tempDirectory := \\.: the run's file "
       "\\./qdmill-[0-9]+-[0-9]+/tmp\\.zpa "
       "cannot be read back: Too many open files$"},
  };
  writeFile("job.pcf", std::string(kPcfJob) + "strategy := contourParallel\n");
  // The run opens the same files in the same order each time: one listing serves every case.
  const std::string trace = qdtest::openTrace("-Sjob");
  for (const Case& c : cases) {
    const int index = qdtest::openIndex(trace, c.file, c.nth);
    ASSERT_GT(index, 0) << c.what << ": the run opens " << c.file << " " << c.nth << " times";
    const qdtest::HostRun run = qdtest::runHostWithoutAHandleAt("-Sjob", index);
    EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.expected, std::regex::multiline)))
        << c.what << "\n"
        << run.err;
    EXPECT_EQ(run.err.find("3003"), std::string::npos) << c.what << "\n" << run.err;
  }
}
