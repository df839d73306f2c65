// Jobs written from the docs, run through the host program as a user runs them: a depth that
// leaves no room for a level, a radial allowance that the cutter's corner outweighs, a report file
// that the run does not write, and the infeed radius about the pocket's straight-link limit. Each
// gives one true message, or a toolpath the independent checker passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/temp_dir.h"
#include "toolpath_check_gtest.h"

using JobKeysHost = qdtest::TempDirTest;

namespace {

using qdtest::readFile;
using qdtest::writeFile;

// A ".CFG" job on the sphere of writeSphereJob ("part.stl"): a flat cutter of diameter 10,
// contour-parallel, from 31 down to 28 (two levels); lines are appended (a key given again holds).
constexpr const char* kCfgBase =
    "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*OBERFL 31\n*TIEF 28\n*VERTZUSTEL 2.5\n"
    "*HORIZUSTEL 6\n*SICHEBENE 40\n*BEARBEITRICHT 3\n*TMP_DIR tmp\n";

struct HostResult {
  int code = -1;
  std::string pof, err;
};

// Runs the host on the ".CFG" job "<name>.CFG" of kCfgBase and lines, or on the parameter source
// "<name>.pcf" when lines are no ".CFG" lines (they then follow writeSphereJob's job).
HostResult runCfg(const std::string& name, const std::string& lines) {
  writeFile(name + ".CFG", kCfgBase + lines);
  HostResult r;
  r.code = qdtest::runHost({"-S" + name + ".CFG"}, name);
  r.pof = readFile(name + ".out");
  r.err = readFile(name + ".err");
  return r;
}

// The 1-based line of a job's text that begins with key (its last such line).
int lineOf(const std::string& job, const std::string& key) {
  std::istringstream in(job);
  std::string line;
  int n = 0, found = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind(key + " ", 0) == 0) found = n;
  }
  return found;
}

// The moves of a POF text (its records of layers 30 to 39), in order.
std::string movesOf(const std::string& pof) {
  std::istringstream in(pof);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.size() > 3 && line[0] == '3' && line[2] == ':') out += line + "\n";
  }
  return out;
}

// The POF of a run that cut passes the independent checker: sane moves, no gouge beyond the
// allowance.
void expectSoundToolpath(const HostResult& r, double radius, double allowance,
                         const std::string& what) {
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, r.pof, tpc::Tool::flat(radius), what))) << what;
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path))) << what;
  // (the checker's gouge test takes no negative allowance: such a cutter cuts into the part)
  if (allowance >= 0.0) {
    EXPECT_TRUE(tpc::passes(
        tpc::checkNoGouge3D(path, part, {.allowance = allowance, .tol = 0.02 * radius})))
        << what;
  }
  EXPECT_GT(path.moves.size(), 20u) << what;
}

}  // namespace

// "*TIEF" equal to "*OBERFL" failed as "2001: no free memory": the step was limited to the depth
// of 0. A depth below the smallest step (0.001 tool diameters, 0.01 for this cutter) is refused
// before any work, naming the bottom, the top and the range; so is a parameter source's depth of 0.
TEST_F(JobKeysHost, ADepthBelowTheSmallestStepIsRefusedNamingTheTopAndTheBottom) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  const struct {
    const char* lines;
    const char* message;  // after "qdmill: error 1001: <file>:<line>: "
  } rows[] = {
      {"*TIEF 31\n",
       "*TIEF 31: must be from -9969 to 30.99 (at least 0.01 below *OBERFL 31, the smallest step, "
       "0.001 tool diameters: no level lies within a smaller depth; and at most 10000 below it: "
       "the tool's size)"},
      {"*TIEF 30.995\n", "*TIEF 30.995: must be from -9969 to 30.99 (at least 0.01 below *OBERFL"},
      {"*TIEF 31\n*AUFMASS 0.5\n", "*TIEF 31: must be from -9969 to 30.99"},
      {"*TIEF 31\n*AUFMASS -0.3\n", "*TIEF 31: must be from -9969 to 30.99"},
      {"*OBERFL 12.5\n*TIEF 12.5\n",
       "*TIEF 12.5: must be from -9987.5 to 12.49 (at least 0.01 "
       "below *OBERFL 12.5"},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string name = std::string("d").append(std::to_string(n++));
    const HostResult r = runCfg(name, row.lines);
    const std::string job = std::string(kCfgBase) + row.lines;
    const std::string head = "qdmill: error 1001: " + name +
                             ".CFG:" + std::to_string(lineOf(job, "*TIEF")) + ": " + row.message;
    EXPECT_EQ(r.code, 1) << row.lines << r.err;
    EXPECT_NE(r.err.find(head), std::string::npos) << row.lines << r.err;
    EXPECT_EQ(r.err.find("2001"), std::string::npos) << row.lines << r.err;
    EXPECT_EQ(movesOf(r.pof), "") << row.lines;
  }
  for (const char* depth : {"0", "-0.004", "0.0099"}) {
    writeFile("job.pcf", readFile("job.pcf") + "depth := " + depth + "\n");
    const std::string name = std::string("p") + std::to_string(n++);
    const int code = qdtest::runHost({"-Sjob"}, name);
    const std::string err = readFile(name + ".err");
    EXPECT_EQ(code, 1) << depth << err;
    EXPECT_NE(err.find(std::string("depth := ") + depth +
                       ": must be from 0.01 to 10000 in size (at least the smallest step"),
              std::string::npos)
        << depth << err;
    EXPECT_EQ(err.find("2001"), std::string::npos) << depth << err;
  }
}

// The depths just at the smallest step cut, and so does a negative allowance that lifts the bottom
// above the top (a depth of 0.2, allowance -0.3): its step was limited to -0.1 and the run failed
// as "no free memory".
TEST_F(JobKeysHost, TheSmallestDepthAndANegativeAllowanceAboveItCut) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  const struct {
    const char* lines;
    double allowance;
  } rows[] = {{"*TIEF 30.99\n", 0.0}, {"*TIEF 30.8\n*AUFMASS -0.3\n", -0.3}};
  int n = 0;
  for (const auto& row : rows) {
    const std::string name = std::string("c").append(std::to_string(n++));
    const HostResult r = runCfg(name, row.lines);
    ASSERT_EQ(r.code, 0) << row.lines << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << row.lines << r.err;
    expectSoundToolpath(r, 5, row.allowance, row.lines);
  }
}

// Warning 1126 named neither key nor value ("allowance and tool radius less than 0: corrected"),
// and for a ball whose radius stays positive it was not even true. It names the radial allowance
// as the job gave it and the radii, in the job's unit, in either source.
TEST_F(JobKeysHost, TheRadialAllowanceWarningNamesItsKeyAndTheRadii) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  const HostResult r = runCfg("ball", "*FRTYP 1\n*AUFMASS_HORI -2\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string job = std::string(kCfgBase) + "*FRTYP 1\n*AUFMASS_HORI -2\n";
  EXPECT_NE(r.err.find("qdmill: warning 1126: radial allowance corrected: ball.CFG:" +
                       std::to_string(lineOf(job, "*AUFMASS_HORI")) +
                       ": *AUFMASS_HORI -2: the cutter's radius 5 with it is 3, below its corner "
                       "radius 5: raised to it\n"),
            std::string::npos)
      << r.err;
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, r.pof, tpc::Tool::ball(5), "ball")));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.0, .tol = 0.1})));
}

// "*REPORT <file>" was taken and ignored without a word while the docs called it the run's report
// file. The run's report lines go to rep.txt of the current folder whatever it names, and a job
// that names another file is told so; one that names rep.txt is not.
TEST_F(JobKeysHost, AReportFileTheRunDoesNotWriteIsNamed) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  ASSERT_TRUE(std::filesystem::create_directory("out"));
  const std::string other = "*REPORT out/run.txt\n*TIEF 28.5\n";
  HostResult r = runCfg("other", other);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("qdmill: warning 1100: other.CFG:" +
                       std::to_string(lineOf(std::string(kCfgBase) + other, "*REPORT")) +
                       ": *REPORT out/run.txt: names no file the run writes; its report lines (the "
                       "stop code and the run time) go to rep.txt in the current folder\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists("out/run.txt"));
  EXPECT_NE(readFile("rep.txt").find("stopcode: "), std::string::npos);
  expectSoundToolpath(r, 5, 0.0, "other");
  r = runCfg("own", "*REPORT rep.txt\n*TIEF 28.5\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("*REPORT"), std::string::npos) << r.err;
}

namespace {

// The moves of the sphere's contour-parallel levels for the cutter radius and each infeed radius.
std::vector<std::string> infeedMoves(double cutter, const std::vector<std::string>& radii) {
  std::vector<std::string> moves;
  int n = 0;
  for (const std::string& radius : radii) {
    std::ostringstream lines;
    lines << "*FRRADIUS " << cutter << "\n*HORIZUSTEL " << 1.2 * cutter << "\n*TIEF 28.5\n"
          << "*INFEED_RADIUS " << radius << "\n";
    const std::string name = std::string("i").append(std::to_string(n++));
    const HostResult r = runCfg(name, lines.str());
    EXPECT_EQ(r.code, 0) << radius << r.err;
    expectSoundToolpath(r, cutter, 0.0, radius);
    moves.push_back(movesOf(r.pof));
  }
  return moves;
}

}  // namespace

// The README said a radius at or below 0.01 links straight; 0.005 to 0.01 of a cutter of radius 5
// linked with arcs. The pocket links straight up to a thousandth of the cutter's radius: every
// radius up to it (a negative one too) gives the moves of radius 0, every one above it others.
TEST_F(JobKeysHost, TheInfeedRadiusLinksStraightUpToAThousandthOfTheCuttersRadius) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  const std::vector<std::string> radii = {"0",    "0.0004", "0.004",  "0.005",
                                          "-0.5", "0.006",  "0.0099", "0.02"};
  const std::vector<std::string> moves = infeedMoves(5, radii);
  ASSERT_EQ(moves.size(), radii.size());
  ASSERT_NE(moves[0], "");
  for (std::size_t i = 1; i < radii.size(); ++i) {
    const bool straight = i <= 4;
    EXPECT_EQ(moves[i] == moves[0], straight) << radii[i];
  }
}

// A thousandth of a cutter's radius of 1.05 came out of the unit scaling a last bit above the
// pocket's limit (0.010000000000000002) and linked with arcs; it links straight now, and a radius
// just above it does not.
TEST_F(JobKeysHost, TheInfeedRadiusAtTheLimitLinksStraightWhateverTheScalingsRounding) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  qdtest::writeSphereJob();
  const std::vector<std::string> moves = infeedMoves(1.05, {"0", "0.00105", "0.0011"});
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[1], moves[0]);
  EXPECT_NE(moves[2], moves[0]);
}
