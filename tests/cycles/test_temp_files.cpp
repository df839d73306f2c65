// The temporary files of a level's nested pocket run: "tmp.qdx" (the level's contours), "tmp.pcf"
// (the pocket cycle's parameters) and "tmp.pof" (its toolpath, read back). A file that cannot be
// opened is named with its cause in one message, through the host as a user meets it; and the
// lengths of the parameter file reach the pocket cycle as set, an inch job's small ones included.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cycles/level_pocket.h"
#include "framework/global_params.h"
#include "host_open_fault.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

using qdtest::TempDirTest;
using qdtest::writeFile;
namespace gen = qdtest::gen;

const char kJob[] =
    "polySource := plate.stl\ntoolType := endMill\ntoolDiameter := 6\nallowance := 0.5\n"
    "surface := 12\ndepth := 0.5\ninfeedDepth := 2\ninfeedLength := 4\nclearancePlane := 30\n"
    "strategy := contourParallel\n";

// The values of the parameter file's lines by key (the last line of a key wins, as in the cycle).
std::map<std::string, double> pcfValues(const std::string& path) {
  std::map<std::string, double> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(":=");
    if (at == std::string::npos || line[0] == ';') continue;
    const std::size_t b = line.find_first_not_of(' ');
    const std::string key = line.substr(b, line.find(' ', b) - b);
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + at + 2, &end);
    if (end != line.c_str() + at + 2) values[key] = v;
  }
  return values;
}

}  // namespace

// A temporary file that could not be opened failed the run without a word ("tmp.qdx"), or said
// 1001 or 1000 naming neither file nor cause and retried with changed parameters ("tmp.pcf",
// "tmp.pof"), or named the file without its cause (the read-back of "tmp.pof"). Each now gives
// one message naming the job's key of the folder, the file and the cause, and the run fails.
TEST_F(TempDirTest, ATemporaryFileThatCannotBeOpenedIsNamedWithItsCause) {
  if (std::string(QDMILL_HOST_PATH).empty()) GTEST_SKIP() << "host not built";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
  writeFile("qdRpx5.def", "SystemLanguage := english\n");
  ASSERT_TRUE(gen::writeStl("plate.stl", qdtest::faultPlate(), gen::Encoding::kBinary));
  writeFile("job.pcf", kJob);
  struct Case {
    const char* file;  // the file whose open fails
    int nth;           // its nth open: written first, read back after the nested run
    const char* what;  // "written" or "read back"
  };
  const Case cases[] = {{"tmp.qdx", 1, "written"},
                        {"tmp.pcf", 1, "written"},
                        {"tmp.pof", 1, "written"},
                        {"tmp.pof", 2, "read back"}};
  const std::string calls = qdtest::openTrace("-Sjob");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.what);
    const int index = qdtest::openIndex(calls, c.file, c.nth);
    ASSERT_GT(index, 0) << "the run opens " << c.file << " " << c.nth << " times";
    const qdtest::HostRun run = qdtest::runHostWithoutAHandleAt("-Sjob", index);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string expected =
        std::string("^qdmill: error 1108: tempDirectory := \\.: the run's ") +
        "file \\./qdmill-[0-9]+-[0-9]+/" + std::regex_replace(c.file, std::regex("\\."), "\\.") +
        " cannot be " + c.what + ": Too many open files$";
    EXPECT_TRUE(std::regex_search(run.err, std::regex(expected, std::regex::multiline))) << run.err;
    // one message: no second error or warning after it
    const std::regex anyMessage("^qdmill: (error|warning) [0-9]+:", std::regex::multiline);
    EXPECT_EQ(std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), anyMessage),
                            std::sregex_iterator()),
              1)
        << run.err;
  }
  // The reader's own open of the text, after its probe found it: the read-back answered success
  // with nothing read, and the run ended without a move and without a fault. The level is now
  // tried again, as after any failed read-back, with the warning naming the file and the cause.
  const int index = qdtest::openIndex(calls, "tmp.pof", 4);
  ASSERT_GT(index, 0) << "the reader opens tmp.pof after the probes";
  const qdtest::HostRun run = qdtest::runHostWithoutAHandleAt("-Sjob", index);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.err,
      std::regex("^qdmill: warning 1701: POF file cannot be opened: .*tmp\\.pof: Too many open "
                 "files$",
                 std::regex::multiline)))
      << run.err;
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, run.out, tpc::Tool::flat(3), "job")));
  EXPECT_GT(path.moves.size(), 100u);
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
}

// The stepover, the fillet radius and the stock tolerance went into the parameter file with three
// decimals: an inch job's stepover of 0.0004 reached the pocket cycle as 0, one of 0.0125 as 0.013.
// Read back from the file, each is the value set.
TEST_F(TempDirTest, ThePocketParameterFileCarriesSmallLengthsWhole) {
  GlobalParams* g = parGlobalBlock();
  const GlobalParams saved = *g;
  for (const double v : {0.0004, 0.0125, 1.0 / 3.0, 0.00007, 2.5}) {
    SCOPED_TRACE(v);
    g->bearbeitricht = 3;  // contour-parallel: the pocket takes the fillet radius
    g->horizustel = v;
    g->filletRadius = v;
    g->resolution = v;  // the stock tolerance: resolution x unit factor (1 here), capped
    g->bigStepfactorOutin = 1;
    ASSERT_EQ(levelPocketWritePcf("level.pcf", 5, 0, 1), 1);
    std::map<std::string, double> values = pcfValues("level.pcf");
    EXPECT_EQ(values["infeedLength"], v);
    EXPECT_EQ(values["filletRadius"], v);
    EXPECT_EQ(values["stockTolerance"], std::fmin(v, kLevelStockTolMax));
    // the torus's own stepover line, which the cycle takes last
    g->bearbeitricht = 1;
    g->considerTooltype = 1;
    g->frtyp = 3;
    g->frradius = 4;
    g->frbogen = 1;
    ASSERT_EQ(levelPocketWritePcf("level.pcf", 5, 0, 0), 1);
    values = pcfValues("level.pcf");
    // a computed length is carried to the file's last decimal (1e-17)
    EXPECT_NEAR(values["infeedLength"], v * 3 / 4, 1e-17);
    g->considerTooltype = 0;
    g->frtyp = saved.frtyp;
  }
  *g = saved;
}
