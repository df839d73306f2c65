// Hostile values of a job's tool, holder, tilt and step keys: each fails the reading at once,
// naming the key as the source wrote it and the range it must lie in, before any work is done;
// the values a real job gives pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../model/test_stl_writers.h"
#include "cycle_job.h"
#include "cycles/job_check.h"
#include "cycles/rpx5_record.h"
#include "cycles/rupp_record.h"
#include "framework/numtext.h"
#include "rough_job.h"

namespace {

using qdtest::writeFile;

class JobValuesRun : public qdtest::RoofPartJobTest {
 protected:
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Row {
  const char* lines;    // the hostile lines of the job
  const char* message;  // the message that names the key; null: the values pass
};

// A ".CFG" job of the five-axis kind (a flat cutter of diameter 0.25, 2 out of a holder of 0.55)
// with lines in place of its defaults; the reading's result and the POF text.
std::string cfgJob(const std::string& lines) {
  return "*APPROX part.qdx\n*FRTYP 2\n*FRRADIUS 0.125\n*OBERFL 10\n*TIEF 0\n*VERTZUSTEL 2\n"
         "*HORIZUSTEL 0.15\n*TOTAL_TOOL_LENGTH 2\n*DIAMETER1 0.25\n*LENGTH1 0\n"
         "*DIAMETER2 0.25\n*LENGTH2 0\n*DIAMETER3 0.55\n*LENGTH3 0\n*DIAMETER4 0.55\n"
         "*LENGTH4 1.5\n*HOLDER_CLEARANCE 0.01\n*HEAD_CLEARANCE 0.02\n*TILT_MODE 0\n"
         "*TILT_MAX 30\n" +
         lines;
}

}  // namespace

// Per key, the values no real job gives: a negative holder diameter once ran as "no holder" with
// the real holder in the part, a holder of length 0, a negative clearance, a tilt of 120 degrees
// and an unknown tilt mode ran without a word, a negative tilt limit and a tool length of 0 failed
// late as a collision. Each fails the reading with the key and its range.
TEST_F(JobValuesRun, HostileToolHolderAndTiltValuesFailNamingTheKeyAndRange) {
  const Row rows[] = {
      {"*DIAMETER3 -0.55\n", "1001,*DIAMETER3 -0.55: must be from 0 to 1000 (the tool's size)"},
      {"*HEAD_DIAMETER2 -0.55\n",
       "1001,*HEAD_DIAMETER2 -0.55: must be from 0 to 1000 (the tool's size)"},
      {"*DIAMETER4 -1\n", "1001,*DIAMETER4 -1: must be from 0 to 1000 (the tool's size)"},
      {"*DIAMETER1 -0.25\n", "1001,*DIAMETER1 -0.25: must be from 0 to 1000 (the tool's size)"},
      {"*LENGTH4 0\n",
       "1001,*LENGTH4 0: a holder of diameter 0.55 needs a length above 0 (*LENGTH3 plus "
       "*LENGTH4); a job without a holder gives its diameters as 0"},
      {"*LENGTH4 -1.5\n", "1001,*LENGTH4 -1.5: must be from 0 to 1000 (the tool's size)"},
      {"*LENGTH4 1000000\n", "1001,*LENGTH4 1e+06: must be from 0 to 1000 (the tool's size)"},
      {"*HOLDER_CLEARANCE -0.01\n", "1001,*HOLDER_CLEARANCE -0.01: must be from 0 to 1000"},
      {"*HEAD_CLEARANCE -2\n", "1001,*HEAD_CLEARANCE -2: must be from 0 to 1000"},
      {"*TILT_MAX 120\n", "1001,*TILT_MAX 120: must be from 0 to 90 degrees"},
      {"*SHAFT_DIAMETER -3\n", "1001,*SHAFT_DIAMETER -3: must be from 0 to 1000 (the tool's size)"},
      {"*FRLAENGE -4\n", "1001,*FRLAENGE -4: must be from 0 to 1000 (the tool's size)"},
      {"*CUTTING_LENGTH -3\n", "1001,*CUTTING_LENGTH -3: must be from 0 to 1000 (the tool's size)"},
      {"*TILT_MAX -5\n", "1001,*TILT_MAX -5: must be from 0 to 90 degrees"},
      {"*TILT_MODE 99\n", "1001,*TILT_MODE 99: must be a tilt mode from 0 to 13"},
      // a lead angle of 500 degrees ran without a word
      {"*TILT_ANGLE 500\n", "1001,*TILT_ANGLE 500: must be at most 90 degrees"},
      {"*tilt_angle 90.5\n", "1001,*tilt_angle 90.5: must be at most 90 degrees"},
      {"*TILT_STRATEGY -1\n", "1001,*TILT_STRATEGY -1: must be a tilt mode from 0 to 13"},
      // the set-up takes no longer free length than 1000 tool diameters (250 here)
      {"*TOTAL_TOOL_LENGTH 300\n",
       "1001,*TOTAL_TOOL_LENGTH 300: must be above 0 and at most 250 (above the cutter's tip "
       "height)"},
      {"*TOTAL_TOOL_LENGTH 0\n",
       "1001,*TOTAL_TOOL_LENGTH 0: must be above 0 and at most 250 (above the cutter's tip "
       "height)"},
      // a ball of radius 0.125 has its side from 0.125 up: a shorter tool is all tip
      {"*FRTYP 1\n*TOTAL_TOOL_LENGTH 0.1\n",
       "1001,*TOTAL_TOOL_LENGTH 0.1: must be above 0.125 and at most 250 (above the cutter's "
       "tip height)"},
      {"*VERTZUSTEL 0.0002\n",
       "1008,*VERTZUSTEL 2e-04: the depth of a step must be at least 0.00025 (0.001 tool "
       "diameters)"},
      // the set-up lifted it to a two-hundredth of the tool's diameter and ran for hours
      {"*HORIZUSTEL 1e-9\n",
       "1002,*HORIZUSTEL 1e-09: the stepover must be at least 0.0025 (0.01 tool diameters)"},
      {"*HORIZUSTEL 0.002\n",
       "1002,*HORIZUSTEL 0.002: the stepover must be at least 0.0025 (0.01 tool diameters)"},
      {"*SICHEBENE 1e6\n",
       "1001,*SICHEBENE 1e+06: more than 1000 above the stock's top 10 (1000 tool diameters, at "
       "least 1000)"},
      // a stepover past any part emptied the toolpath with exit 0
      {"*HORIZUSTEL 1e308\n",
       "1001,*HORIZUSTEL 1e+308: must be at most 1000 (1000 tool diameters, at least 1000): a "
       "stepover beyond any part the tool can cut"},
      // a switch of 0 and 1 given -1, 2, 3 ... 99 computed the levels and cut none, with exit 0
      {"*STEP_STRATEGY -1\n", "1001,*STEP_STRATEGY -1: must be 0 or 1 (0 z-level, 1 pocket)"},
      {"*STEP_STRATEGY 2\n", "1001,*STEP_STRATEGY 2: must be 0 or 1 (0 z-level, 1 pocket)"},
      {"*step_strategy 99\n", "1001,*step_strategy 99: must be 0 or 1 (0 z-level, 1 pocket)"},
      {"*BEARBEITRICHT 4\n",
       "1001,*BEARBEITRICHT 4: must be 1, 2 or 3 (axis-parallel along x, along y, "
       "contour-parallel)"},
      {"*STEP_MODE 5\n", "1001,*STEP_MODE 5: must be 0, 2 or 3 (off, auto, optimized)"},
      // a step deeper than the tool's free length ran without a word, the holder in the stock
      {"*VERTZUSTEL 2.5\n",
       "1001,*VERTZUSTEL 2.5: must be at most 2, the tool's free length (*TOTAL_TOOL_LENGTH): a "
       "deeper step puts the holder into the stock on its level's first cut"},
      {"*TOTAL_TOOL_LENGTH 1.5\n*vertzustel 1.6\n",
       "1001,*vertzustel 1.6: must be at most 1.5, the tool's free length (*TOTAL_TOOL_LENGTH): a "
       "deeper step puts the holder into the stock on its level's first cut"},
      {"*STEP_STRATEGY 1\n*BEARBEITRICHT 2\n*STEP_MODE 2\n", nullptr},
      // what the job says it has: no holder at all, a holder of one cylinder, no tilt
      {"*DIAMETER3 0\n*DIAMETER4 0\n*LENGTH4 0\n", nullptr},
      {"*LENGTH4 0\n*LENGTH3 1.5\n", nullptr},
      {"*TILT_MAX 0\n*TILT_MODE 13\n", nullptr},
      // a lead angle below 0.1 is the set-up's to correct (it takes 5 and says so)
      {"*TILT_ANGLE 90\n*TILT_MAX 90\n", nullptr},
      {"*TILT_ANGLE -5\n", nullptr},
      // a user macro file or a sync-line file that cannot be read was left out without a word
      {"*MACRO_START 100\n*MACRO_SNAME missing.mac\n",
       "1100,*MACRO_SNAME missing.mac: cannot be read: No such file or directory; the run goes on "
       "without it"},
      {"*MACRO_END 100\n*macro_ename .\n",
       "1100,*macro_ename .: cannot be read: not a regular file (a folder, a FIFO or a device); "
       "the "
       "run goes on without it"},
      {"*SEG_SYNC_OK 1\n*SEG_SYNC /dev/zero\n",
       "1100,*SEG_SYNC /dev/zero: cannot be read: not a regular file (a folder, a FIFO or a "
       "device); the run goes on without it"},
      // the moves are thinned to half the tolerance whatever "*STEP_MIN" says: the job is told
      {"*STEP_MIN 0.05\n",
       "1100,*STEP_MIN 0.05: has no effect; the moves are thinned to half the machining "
       "tolerance (*PRECISION)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = std::string("t").append(std::to_string(n++));
    const std::string job = cfgJob(row.lines);
    writeFile(name + ".CFG", job);
    const int code = run(rpx5CycleRecord(), name + ".CFG");
    const std::string out = pof();
    const bool warning = row.message != nullptr && std::string(row.message).rfind("1100", 0) == 0;
    // the message names the file and line that set the key
    const std::string message =
        row.message != nullptr ? qdtest::placed(name + ".CFG", job, row.message) : "";
    if (row.message == nullptr || warning) {
      if (warning) {
        EXPECT_NE(out.find("0: error(" + message + ")\n"), std::string::npos) << row.lines << out;
      }
      EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << row.lines << out;
      EXPECT_EQ(out.find("0: error(1002,"), std::string::npos) << row.lines << out;
      continue;
    }
    EXPECT_EQ(code, kRunReadParamsFailed) << row.lines;
    EXPECT_NE(out.find("0: error(" + message + ")\n"), std::string::npos) << row.lines << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
  }
}

// The tilt keys of a three-axis job are checked as a five-axis job's are: a lead angle of 500 and a
// tilt limit of 120 degrees in a job of the three-axis roughing passed without a word.
TEST_F(JobValuesRun, TiltValuesOfAThreeAxisJobFailAsAFiveAxisJobs) {
  const Row rows[] = {
      {"*TILT_ANGLE 500\n", "1001,*TILT_ANGLE 500: must be at most 90 degrees"},
      {"*TILT_MAX 120\n", "1001,*TILT_MAX 120: must be from 0 to 90 degrees"},
      {"*TILT_MODE 14\n", "1001,*TILT_MODE 14: must be a tilt mode from 0 to 13"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "three" + std::to_string(n++);
    const std::string job = cfgJob(row.lines);
    writeFile(name + ".CFG", job);
    EXPECT_EQ(run(ruppCycleRecord(), name + ".CFG"), kRunReadParamsFailed) << row.lines;
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + qdtest::placed(name + ".CFG", job, row.message) + ")\n"),
              std::string::npos)
        << row.lines << out;
  }
}

// The tool, holder and tilt keys of a parameter source against the ranges of a ".CFG" source's:
// a holder diameter of -0.55 and a shank of -3 ran with exit 0 (the values reach the tool record
// of the output), and so did a tilt of 500 degrees. A geometry source that gives nothing (missing,
// a device, not of kind Geometry) roughed the whole part in place of its boundaries. Each fails
// naming the key and the range; what a real job gives passes. A message of "-" is 1001.
TEST_F(JobValuesRun, HostileToolValuesOfAParameterSourceFailAsInAConfigurationSource) {
  writeFile("notgeo.qdx", "just some text\n");
  struct PcfRow {
    const char* lines;
    const char* message;  // null: the values pass
  };
  const PcfRow rows[] = {
      {"toolHolderDiameter1 := -0.55\n",
       "1001,toolHolderDiameter1 := -0.55: must be from 0 to 10000 (the tool's size)"},
      {"toolShaftDiameter := -3\n",
       "1001,toolShaftDiameter := -3: must be from 0 to 10000 (the tool's size)"},
      {"toolHeadDiameter2 := -1\n",
       "1001,toolHeadDiameter2 := -1: must be from 0 to 10000 (the tool's size)"},
      {"toolHeadLength1 := 1e6\n",
       "1001,toolHeadLength1 := 1e+06: must be from 0 to 10000 (the tool's size)"},
      // without totalToolLength the tool's length is its free length
      {"toolLength := -4\n",
       "1001,toolLength := -4: must be above 0 and at most 10000 (above the cutter's tip height)"},
      {"totalToolLength := 40\ntoolLength := -4\n",
       "1001,toolLength := -4: must be from 0 to 10000 (the tool's size)"},
      {"cuttingLength := -3\n",
       "1001,cuttingLength := -3: must be from 0 to 10000 (the tool's size)"},
      {"totalToolLength := 0\n",
       "1001,totalToolLength := 0: must be above 0 and at most 10000 (above the cutter's tip "
       "height)"},
      // a ball of diameter 10 is all tip up to 5
      {"toolType := ballMill\ntotalToolLength := 4\n",
       "1001,totalToolLength := 4: must be above 5 and at most 10000 (above the cutter's tip "
       "height)"},
      {"toolHeadDiameter1 := 20\ntoolHeadLength1 := 0\ntoolHeadLength2 := 0\n",
       "1001,toolHeadLength1 := 0: a holder of diameter 20 needs a length above 0 "
       "(toolHeadLength2 plus toolHeadLength1); a job without a holder gives its diameters as 0"},
      {"toolHolderLength1 := 3mm\n", "-toolHolderLength1 := 3mm: not a number"},
      // a holder given by its diameter alone ran as no holder, the real one 4.2 into the part
      {"toolHolderDiameter1 := 12\n",
       "-toolHolderDiameter1 := 12: without toolHolderLength1, which this part of the tool's "
       "holder needs (a job that gives a holder gives each part its diameter and its length; a "
       "part it leaves out whole is none)"},
      {"toolHolderDiameter1 := 12\ntoolHolderLength1 := 30\ntoolHolderLength2 := 20\n",
       "-toolHolderLength2 := 20: without toolHolderDiameter2, which this part of the tool's "
       "holder needs (a job that gives a holder gives each part its diameter and its length; a "
       "part it leaves out whole is none)"},
      {"toolHeadDiameter1 := 40\n",
       "-toolHeadDiameter1 := 40: without toolHeadLength1, which this part of the tool's holder "
       "needs (a job that gives a holder gives each part its diameter and its length; a part it "
       "leaves out whole is none)"},
      // a step deeper than the tool's free length: the holder would enter the stock
      {"infeedDepth := 1000\n",
       "-infeedDepth := 1000: must be at most 100, the tool's free length (totalToolLength, its "
       "default): a deeper step puts the holder into the stock on its level's first cut"},
      {"toolLength := 8\ninfeedDepth := 9\n",
       "-infeedDepth := 9: must be at most 8, the tool's free length (toolLength): a deeper step "
       "puts the holder into the stock on its level's first cut"},
      {"maxTiltAngle := 120\n", "1001,maxTiltAngle := 120: must be from 0 to 90 degrees"},
      {"maxTiltAngle := -5\n", "1001,maxTiltAngle := -5: must be from 0 to 90 degrees"},
      {"tiltAngle := 500\n", "1001,tiltAngle := 500: must be at most 90 degrees"},
      {"geoSource := /dev/zero\n",
       "-geoSource := /dev/zero: not a regular file (a folder, a FIFO or a device)"},
      {"geoSource := missing.qdx\n", "-geoSource := missing.qdx: No such file or directory"},
      {"geoSource := .\n", "-geoSource := .: not a regular file (a folder, a FIFO or a device)"},
      // what a real job gives: a holder and head with their lengths, no head at all, the tilt's
      // limits
      {"toolHolderDiameter1 := 12\ntoolHolderLength1 := 30\ntoolHeadDiameter1 := 40\n"
       "toolHeadLength1 := 50\ntotalToolLength := 40\ntoolShaftDiameter := 10\n",
       nullptr},
      {"toolHeadDiameter1 := 0\ntoolHeadLength1 := 0\ntiltAngle := 90\nmaxTiltAngle := 90\n",
       nullptr},
      // a holder of one part: the part it leaves out is none; a step as deep as the free length
      {"toolHolderDiameter1 := 12\ntoolHolderLength1 := 30\ntotalToolLength := 15\n"
       "infeedDepth := 15\n",
       nullptr},
  };
  int n = 0;
  for (const PcfRow& row : rows) {
    const std::string name = "tool" + std::to_string(n++);
    const std::string job =
        std::string("polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\ndepth := 32\n") +
        row.lines;
    writeFile(name + ".pcf", job);
    const int code = run(rpx5CycleRecord(), name);
    const std::string out = pof();
    if (row.message == nullptr) {
      EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << row.lines << out;
      EXPECT_NE(out.find("\n31: o"), std::string::npos) << row.lines << ": the part is roughed";
      continue;
    }
    EXPECT_EQ(code, kRunReadParamsFailed) << row.lines;
    std::string message = row.message;
    if (message[0] == '-') message = "1001," + message.substr(1);
    // the file and line of the key's entry come first
    message = qdtest::placed(name + ".pcf", job, message);
    EXPECT_NE(out.find("0: error(" + message + ")\n"), std::string::npos) << row.lines << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
  }
  // A geometry source that is a file but no exchange file fails the run, which writes no move,
  // naming its key, its line and what is wrong there.
  writeFile("wrongkind.pcf",
            "polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\n"
            "depth := 32\ngeoSource := notgeo.qdx\n");
  run(rpx5CycleRecord(), "wrongkind");
  const std::string out = pof();
  EXPECT_NE(out.find("0: error(1001,geoSource notgeo.qdx:1: the first line is not \"qdmill "
                     "exchange file\" but \"just some text\")\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\n31: o"), std::string::npos) << "no move";
  EXPECT_NE(out.find("0: sigstat(0,1)"), std::string::npos) << out;
}

// A box of 0.002 roughed with a cutter of diameter 0.001 by a parameter source, which leaves the
// roughing's tool length at its default of 100: 100,000 tool diameters, along which the holder
// checks rounded their bodies by more than the cutter's contact with the wall, so the run failed
// as a tool collision (6007) at most tolerances. It is roughed now, within its tolerance, down to
// the finest tolerance the reading lets through (5e-7; 1e-7 cut 1.9e-7 into the box). A tolerance
// finer than 6 decimals raised the output's decimals with a warning that the moves were "written
// with 7", while the moves were still written with 6: they now carry the 7.
TEST_F(JobValuesRun, AMicroPartOfAParameterSourceIsRoughedWithinItsTolerance) {
  qdtest::gen::Mesh box;
  qdtest::gen::detail::box(box, {0, 0, 0}, {0.002, 0.002, 0.002});
  ASSERT_TRUE(qdtest::gen::writeStl("micro.stl", box, qdtest::gen::Encoding::kBinary));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("micro.stl", part)));
  for (const char* tolerance : {"1e-6", "5e-7"}) {
    const std::string name = std::string("micro") + tolerance;
    writeFile(name + ".pcf", std::string("polySource := micro.stl\ntoolDiameter := 0.001\n"
                                         "surface := 0.0024\ndepth := 0.0026\n"
                                         "infeedDepth := 0.0002\ninfeedLength := 0.0004\n"
                                         "clearancePlane := 0.01\nmachiningTolerance := ") +
                                 tolerance + "\n");
    run(rpx5CycleRecord(), name);
    const std::string out = pof();
    EXPECT_EQ(out.find("0: error(6007,"), std::string::npos) << tolerance;
    ASSERT_NE(out.find("0: sigstat(0,0)"), std::string::npos) << tolerance << out.substr(0, 3000);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(0.0005), name)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    const double tol = std::stod(tolerance);
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0, .tol = tol})))
        << tolerance;
    EXPECT_TRUE(tpc::passes(
        tpc::checkLinks3D(path, part, {.surface = 0.0024}, {.allowance = 0, .tol = tol})))
        << tolerance;
    // The decimals of the positions x, y and z of the move lines (the axis has its own eight):
    // 7 at the finer tolerance, none more, as the warning says.
    const bool finer = tol < 1e-6;
    EXPECT_EQ(out.find("machiningTolerance := 5e-07: finer than the output's 6 decimals; the "
                       "output is written with 7") != std::string::npos,
              finer);
    std::istringstream in(out);
    const std::regex position(R"([xyz]\[/-?[0-9]+\.([0-9]+)\])");
    std::size_t most = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("31: o", 0) != 0) continue;
      for (std::sregex_iterator m(line.begin(), line.end(), position), end; m != end; ++m) {
        most = std::max(most, static_cast<std::size_t>((*m)[1].length()));
      }
    }
    EXPECT_EQ(most, finer ? 7u : 6u) << tolerance;
    // the heights of the planar feed moves: a level every 0.0002 from 0.0024 down to the plate
    std::set<long> levels;
    for (const tpc::Move& m : path.moves) {
      if (m.kind == tpc::MoveKind::Feed && m.from.z == m.to.z && m.from.x != m.to.x) {
        levels.insert(std::lround(m.to.z / 1e-5));
      }
    }
    EXPECT_GE(levels.size(), 10u) << tolerance << ": a level every 0.0002";
  }
}

// The step keys of a parameter source: a step depth too fine for the tool (it once failed as "no
// free memory" after 97,000 levels were planned) and a stepover of a hair fail the reading.
TEST_F(JobValuesRun, HostileStepsOfAParameterSourceFailNamingTheKey) {
  const Row rows[] = {
      {"infeedDepth := 0.00033\n",
       "1008,infeedDepth := 0.00033: the depth of a step must be at least 0.01 (0.001 tool "
       "diameters)"},
      {"infeedLength := 0.001\n",
       "1002,infeedLength := 0.001: the stepover must be at least 0.1 (0.01 tool diameters)"},
      // 1e308 gave 0 moves with exit 0; the factor's fault names the factor
      {"infeedLength := 1e308\n",
       "1001,infeedLength := 1e+308: must be at most 10000 (1000 tool diameters, at least 1000): "
       "a stepover beyond any part the tool can cut"},
      {"infeedFactor := 1e308\n",
       "1001,infeedFactor := 1e+308: must be at most 1000 tool diameters: a stepover beyond any "
       "part the tool can cut"},
      {"infeedFactor := 0.005\ninfeedLength := 0.001\n",
       "1002,infeedLength := 0.001: the stepover must be at least 0.1 (0.01 tool diameters)"},
      // the roughing has no helical step: the levels were computed and none was cut
      {"stepStrategy := helical\n",
       "1001,stepStrategy := helical: must be zlevel or pocket (the roughing has no helical step "
       "between levels)"},
      // every retract was tested along its whole height: 27 s at 10^5, more than 90 s at 10^6
      {"clearancePlane := 100000\n",
       "1001,clearancePlane := 1e+05: more than 10000 above the stock's top 32 (1000 tool "
       "diameters, at least 1000)"},
      // -1e308 failed later as a clearance plane of "-inf" naming clearancePlane; beyond any
      // machine's travel it is refused as every height is
      {"retractPlane := -1e6\n",
       "1001,retractPlane := -1e+06: must be at least -9968 (at most 10000 below the stock's top "
       "surface 32: the tool's size)"},
      {"retractPlane := -1e308\n",
       "1001,retractPlane := -1e+308: must be from -1e+08 to 1e+08 (beyond any machine's "
       "travel)"},
      // the output's decimals took nan, inf, -1, 0 and 1e9 with a warning about the tolerance
      {"precision := nan\n",
       "1001,precision := nan: must be a whole number of decimals from 1 to 8 (the output's)"},
      {"precision := -1\n",
       "1001,precision := -1: must be a whole number of decimals from 1 to 8 (the output's)"},
      {"precision := 1e9\n",
       "1001,precision := 1e9: must be a whole number of decimals from 1 to 8 (the output's)"},
      {"precision := 5mm\n",
       "1001,precision := 5mm: must be a whole number of decimals from 1 to 8 (the output's)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "p" + std::to_string(n++);
    const std::string job =
        std::string("polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\ndepth := 32\n") +
        row.lines;
    writeFile(name + ".pcf", job);
    EXPECT_EQ(run(rpx5CycleRecord(), name), kRunReadParamsFailed) << row.lines;
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + qdtest::placed(name + ".pcf", job, row.message) + ")\n"),
              std::string::npos)
        << row.lines << out;
  }
}

// Feeds, the spindle speed, the clearance distance and the values that once failed blaming
// something else, in both sources: each fails the reading naming the key and its range. A
// clearance distance of -1 ended every approach rapid 1 below the material it was about to cut;
// feeds of -1 and 0 and a spindle speed of 1e308 were written out as "FX(-1)", "FX(0)" and
// "S(1e+308)"; a tool diameter of 1e-300 failed as "every facet has zero area", one of 1e5 as a
// step depth, a bottom above the stock's top as "no free memory", a largest step of 0 as "the
// computation failed", a radius of 1e308 as a stepover of "at least inf"; a depth of 1e5 ran 20 s
// before a collision; a torus with a corner wider than itself ran after a warning; planes only
// without the optimised step mode changed nothing.
TEST_F(JobValuesRun, HostileTechnologyValuesFailNamingTheKeyAndRange) {
  const Row cfgRows[] = {
      {"*SICHDIST -1\n",
       "1001,*SICHDIST -1: must be from 0 to 1000 (the safety distance above the material; the "
       "tool's size)"},
      {"*XVORSCHUB -1\n", "1001,*XVORSCHUB -1: must be above 0 and at most 1e+06 per minute"},
      {"*xvorschub 0\n", "1001,*xvorschub 0: must be above 0 and at most 1e+06 per minute"},
      {"*ZVORSCHUB -500\n", "1001,*ZVORSCHUB -500: must be above 0 and at most 1e+06 per minute"},
      {"*RVORSCHUB 1e7\n", "1001,*RVORSCHUB 1e+07: must be above 0 and at most 1e+06 per minute"},
      {"*VVORSCHUB 0\n", "1001,*VVORSCHUB 0: must be above 0 and at most 1e+06 per minute"},
      {"*MACRO_SFEED -5\n",
       "1001,*MACRO_SFEED -5: must be from 0 (the feed of the move) to 1e+06 per minute"},
      {"*DREHZAHL -1\n",
       "1001,*DREHZAHL -1: must be above 0 and at most 1e+06 revolutions per minute"},
      {"*DREHZAHL 1e308\n",
       "1001,*DREHZAHL 1e+308: must be above 0 and at most 1e+06 revolutions per minute"},
      {"*FRRADIUS 1e308\n",
       "1001,*FRRADIUS 1e+308: must be from 0.0005 to 5000 (a tool diameter from 0.001 to 10000)"},
      {"*FRRADIUS 1e-300\n",
       "1001,*FRRADIUS 1e-300: must be from 0.0005 to 5000 (a tool diameter from 0.001 to 10000)"},
      {"*TIEF 1e5\n",
       "1001,*TIEF 1e+05: must be from -990 to 9.99975 (at least 0.00025 below *OBERFL 10, the "
       "smallest step, 0.001 tool diameters: no level lies within a smaller depth; and at most "
       "1000 below it: the tool's size)"},
      {"*STEP_MAX 0\n", "1001,*STEP_MAX 0: must be at least 0.00025 (0.001 tool diameters)"},
      {"*FRTYP 3\n*FRBOGEN 0.2\n",
       "1001,*FRBOGEN 0.2: must be from 0 to 0.125 (a torus' corner radius is at most its radius, "
       "*FRRADIUS)"},
      {"*PRECISION 0.000001\n",
       "1001,*PRECISION 1e-06: finer than 7.5e-06, which the roughing does not hold (3e-05 tool "
       "diameters, at least 5e-07)"},
      {"*PLANES_ONLY 1\n*STEP_MODE 2\n",
       "1001,*PLANES_ONLY 1: only with *STEP_MODE 3, whose first pass finds the flat areas; with "
       "*STEP_MODE 2 it would change nothing"},
  };
  int n = 0;
  for (const Row& row : cfgRows) {
    const std::string name = "c" + std::to_string(n++);
    const std::string job = cfgJob(row.lines);
    writeFile(name + ".CFG", job);
    EXPECT_EQ(run(rpx5CycleRecord(), name + ".CFG"), kRunReadParamsFailed) << row.lines;
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + qdtest::placed(name + ".CFG", job, row.message) + ")\n"),
              std::string::npos)
        << row.lines << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
  }
  const Row pcfRows[] = {
      {"clearanceDistance := 1e6\n",
       "1001,clearanceDistance := 1e+06: must be from 0 to 10000 (the safety distance above the "
       "material; the tool's size)"},
      {"planeFeedrate := 0\n",
       "1001,planeFeedrate := 0: must be above 0 and at most 1e+06 per "
       "minute"},
      {"zFeedrate := -500\n",
       "1001,zFeedrate := -500: must be above 0 and at most 1e+06 per "
       "minute"},
      {"reducedFeedrate := -1\n",
       "1001,reducedFeedrate := -1: must be above 0 and at most 1e+06 per minute"},
      {"spindleSpeed := -1\n",
       "1001,spindleSpeed := -1: must be above 0 and at most 1e+06 revolutions per minute"},
      {"spindleSpeed := 1e308\n",
       "1001,spindleSpeed := 1e+308: must be above 0 and at most 1e+06 revolutions per minute"},
      {"toolDiameter := 1e-300\n", "1001,toolDiameter := 1e-300: must be from 0.001 to 10000"},
      {"toolDiameter := 1e5\n", "1001,toolDiameter := 1e+05: must be from 0.001 to 10000"},
      {"depth := 1e5\n",
       "1001,depth := 1e+05: must be from 0.01 to 10000 in size (at least the smallest step, 0.001 "
       "tool diameters: no level lies within a smaller depth; at most the tool's size)"},
      {"maxOutputLine := 0\n",
       "1001,maxOutputLine := 0: must be at least 0.01 (0.001 tool diameters)"},
      {"toolType := radiusMill\ncornerRadius := 6\n",
       "1001,cornerRadius := 6: must be from 0 to 5 (a torus' corner radius is at most its "
       "radius, half the toolDiameter)"},
      {"machiningTolerance := 0.0002\n",
       "1001,machiningTolerance := 2e-04: finer than 0.0003, which the roughing does not hold "
       "(3e-05 tool diameters, at least 5e-07)"},
  };
  for (const Row& row : pcfRows) {
    const std::string name = "p" + std::to_string(n++);
    const std::string job =
        std::string("polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\ndepth := 32\n") +
        row.lines;
    writeFile(name + ".pcf", job);
    EXPECT_EQ(run(rpx5CycleRecord(), name), kRunReadParamsFailed) << row.lines;
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + qdtest::placed(name + ".pcf", job, row.message) + ")\n"),
              std::string::npos)
        << row.lines << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
    EXPECT_EQ(out.find("error(2001"), std::string::npos) << row.lines;
    EXPECT_EQ(out.find("error(3003"), std::string::npos) << row.lines;
  }
}

// A lead angle above the job's tilt limit wrote the tool tilted 40 degrees under a limit of 5 to
// 30: it fails the reading naming both keys, in either source; one within the limit passes.
TEST_F(JobValuesRun, ATiltAngleAboveTheTiltLimitIsRefused) {
  for (const int limit : {5, 10, 20, 30}) {
    const std::string name = "tilt" + std::to_string(limit);
    writeFile(name + ".CFG", cfgJob("*TILT_ANGLE 40\n*TILT_MAX " + std::to_string(limit) + "\n"));
    EXPECT_EQ(run(rpx5CycleRecord(), name + ".CFG"), kRunReadParamsFailed) << limit;
    EXPECT_NE(
        pof().find("0: error(1001," + name + ".CFG:21: *TILT_ANGLE 40: must be at most *TILT_MAX " +
                   std::to_string(limit) + " degrees (no axis may tilt past *TILT_MAX))\n"),
        std::string::npos)
        << limit << pof();
  }
  writeFile("within.CFG", cfgJob("*TILT_ANGLE 20\n*TILT_MAX 30\n"));
  run(rpx5CycleRecord(), "within.CFG");
  EXPECT_EQ(pof().find("0: error(1001,"), std::string::npos) << pof();
  writeFile("pcftilt.pcf",
            "polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\n"
            "depth := 32\ntiltAngle := 40\nmaxTiltAngle := 5\n");
  EXPECT_EQ(run(rpx5CycleRecord(), "pcftilt"), kRunReadParamsFailed);
  EXPECT_NE(
      pof().find(
          "0: error(1001,pcftilt.pcf:5: tiltAngle := 40: must be at most maxTiltAngle 5 degrees "
          "(no axis may tilt past maxTiltAngle))\n"),
      std::string::npos)
      << pof();
}

// A parameter source's holder: a holder of diameter 0.5 and length 1.5 above a tool length of 0.4
// ran with exit 0 on a small part, the holder 0.177 into it: the holder keys never reached the
// roughing, whose free length stayed 100. They reach the holder checks now, as a ".CFG" job's
// do. The scene ten times larger (the clearances of the holder checks, which a parameter source
// cannot set, are made for millimetres): the run that would put the holder into the block is
// refused, and what it wrote keeps the holder out of the part; with a tool long enough for the
// block the holder clears it and the block is roughed to its foot. Both judged by the checker
// with the job's holder.
TEST_F(JobValuesRun, TheHolderOfAParameterSourceIsChecked) {
  qdtest::gen::Mesh block;
  qdtest::gen::detail::box(block, {0, 0, 0}, {10, 10, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("block.stl", block, qdtest::gen::Encoding::kBinary));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("block.stl", part)));
  for (const char* length : {"4", "16"}) {
    SCOPED_TRACE(length);
    const std::string name = std::string("holder") + length;
    writeFile(name + ".pcf",
              std::string("polySource := block.stl\ntoolDiameter := 2\ntoolType := endMill\n"
                          "surface := 10\ndepth := 12\ninfeedDepth := 3\ninfeedLength := 1\n"
                          "clearancePlane := 30\ntoolLength := ") +
                  length +
                  "\ntoolHolderDiameter1 := 5\ntoolHolderLength1 := 15\ncheckToolHolder := true\n");
    run(rpx5CycleRecord(), name);
    const std::string out = pof();
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(1), name)));
    const double free = std::stod(length);
    const tpc::Result holder = tpc::checkHolder(path, part, {{2.5, free, free + 15}});
    EXPECT_TRUE(tpc::passes(holder)) << holder.message;
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0, .tol = 0.01})));
    if (free < 12) {
      EXPECT_NE(out.find("0: sigstat(0,1)"), std::string::npos) << "the holder would reach in";
      EXPECT_NE(out.find("0: error(6007,"), std::string::npos) << out.substr(0, 3000);
    } else {
      EXPECT_NE(out.find("0: sigstat(0,0)"), std::string::npos) << out.substr(0, 3000);
      // the levels reach the block's foot
      double lowest = 1e9;
      for (const tpc::Move& m : path.moves) {
        if (m.kind == tpc::MoveKind::Feed) lowest = std::min(lowest, m.to.z);
      }
      EXPECT_LT(lowest, 0.01);
    }
  }
}

// An inch job takes the length defaults as the numbers the keys define: a clearance distance of 2
// and a clearance plane of 900 are inches then, and the job was not told. A note (1193) now lists
// every length default the run took with its value, and no key the job gave; a clearance plane
// more than ten times the part's height above the stock's top gets a warning (1194) naming the
// rapid travel of each retract.
TEST_F(JobValuesRun, AnInchJobIsToldTheLengthDefaultsItTook) {
  writeFile("inch.pcf",
            "polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\ndepth := 32\n"
            "infeedDepth := 8\nlengthOfUnit := inch\n");
  ASSERT_EQ(run(rpx5CycleRecord(), "inch"), kRunOk) << pof().substr(0, 3000);
  std::string out = pof();
  ASSERT_NE(
      out.find("0: error(1193,inch.pcf:6: lengthOfUnit := inch: length defaults taken as inches: "
               "clearanceDistance 2, clearancePlane 900, "),
      std::string::npos)
      << out.substr(0, 3000);
  // the notes, each at most 300 characters
  std::string text;
  for (std::size_t at = out.find("0: error(1193,"); at != std::string::npos;
       at = out.find("0: error(1193,", at + 1)) {
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_LE(line.size(), std::strlen("0: error(1193,)") + 300) << line;
    text += line + "\n";
  }
  for (const char* taken : {"approachLength ", "machiningTolerance 0.01", "totalToolLength 100",
                            "toolHolderDiameter1 30"}) {
    EXPECT_NE(text.find(taken), std::string::npos) << taken << ": " << text;
  }
  for (const char* given : {"infeedDepth", "surface", "depth", "toolDiameter"}) {
    EXPECT_EQ(text.find(std::string(" ") + given + " "), std::string::npos) << given << text;
  }
  EXPECT_NE(out.find("0: error(1194,clearancePlane (*SICHEBENE) 900: 868 above the stock's top "
                     "32, more than 10 times the part's height "),
            std::string::npos)
      << out.substr(0, 3000);
  EXPECT_NE(out.find("every retract to it and back travels 1736 at rapid)\n"), std::string::npos);

  // A ".CFG" job names its keys; a millimetre job, or one whose plane is near, is told nothing.
  writeFile("inch.CFG", cfgJob("*INCH 1\n*SICHEBENE 12\n"));
  ASSERT_EQ(run(rpx5CycleRecord(), "inch.CFG"), kRunOk) << pof().substr(0, 3000);
  out = pof();
  EXPECT_NE(
      out.find(
          "0: error(1193,inch.CFG:21: *INCH 1: length defaults taken as inches: *SICHDIST 5, "),
      std::string::npos)
      << out.substr(0, 3000);
  EXPECT_NE(out.find("0: error(1193,inch.CFG:21: *INCH 1: length defaults taken as inches, more: "),
            std::string::npos)
      << "the list goes on in a second note";
  EXPECT_EQ(out.find("*SICHEBENE 100"), std::string::npos) << "a key the job gives";
  EXPECT_EQ(out.find("*AUFLMAX"), std::string::npos) << "a value the set-up derives";
  // "not set" marks are no lengths: they were listed as inches taken
  for (const char* mark : {"*MAX_CLEAR_DIST", "*POCK_TOL_INTERN", "*STARTPT"}) {
    EXPECT_EQ(out.find(mark), std::string::npos) << mark;
  }
  EXPECT_EQ(out.find("error(1194,"), std::string::npos);
  writeFile("mm.CFG", cfgJob("*SICHEBENE 12\n"));
  run(rpx5CycleRecord(), "mm.CFG");
  EXPECT_EQ(pof().find("error(1193,"), std::string::npos);
}

// "5mm" and "2,5" were refused as no number and then again as a step of 0: one fault, one message.
TEST_F(JobValuesRun, AValueThatIsNoNumberIsRefusedOnce) {
  for (const char* value : {"5mm", "2,5"}) {
    writeFile("once.pcf", std::string("polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\n"
                                      "depth := 32\ninfeedDepth := ") +
                              value + "\n");
    EXPECT_EQ(run(rpx5CycleRecord(), "once"), kRunReadParamsFailed) << value;
    const std::string out = pof();
    EXPECT_NE(out.find(std::string("infeedDepth := ") + value + ": not a number)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("infeedDepth := 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("0: error(1008,"), std::string::npos) << out;
  }
}

// The rapids run at a retract plane below the clearance plane: message 316 named clearancePlane
// for the height the job gave as retractPlane.
TEST_F(JobValuesRun, AClearanceMessageNamesTheRetractPlaneTheJobGave) {
  writeFile("retract.pcf",
            "polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\n"
            "depth := 32\nclearancePlane := 40\nretractPlane := -50\n");
  run(rpx5CycleRecord(), "retract");
  const std::string out = pof();
  EXPECT_NE(out.find("0: error(316,"), std::string::npos) << out.substr(0, 3000);
  EXPECT_NE(out.find(" at retractPlane -50: "), std::string::npos) << out.substr(0, 3000);
  EXPECT_EQ(out.find(" at clearancePlane "), std::string::npos);
}

// Where a job puts the part and the tool, in both sources. A frame axis of length 2 cut the part
// shrunk to half along it under a header that said 1,0,0; a skew tool frame gouged by 1.33; a
// scale factor of 0 flattened the part; a start point of 1e308 failed as "drop net cannot be
// computed". An axis whose length is not 1 is taken as its unit vector with note 1195 naming the
// key, and the run goes on; an axis of length 0, axes off a right angle, a left-handed frame, a
// scale factor outside its range and a start point beyond any machine are refused naming the key,
// and nothing is cut. "@" stands for the parameter source's file; a ".CFG" source's file and line
// are put before the key.
TEST_F(JobValuesRun, FrameScaleAndStartKeysAreTakenAsMeantOrRefused) {
  struct PlaceRow {
    bool cfg;
    const char* lines;
    const char* message;  // null: the job runs and is told nothing
  };
  static constexpr char kRightAngles[] =
      "; the axes of a frame must be at right angles (within 0.001 degrees)";
  const PlaceRow rows[] = {
      {false, "frameCs_x := 2,0,0\n",
       "1195,@:5: frameCs_x := 2,0,0: taken as 1,0,0, the unit vector of its direction (its "
       "length is 2)"},
      {false, "frameCs_z := 0,0,2\n",
       "1195,@:5: frameCs_z := 0,0,2: taken as 0,0,1, the unit vector of its direction (its "
       "length is 2)"},
      {false, "frameCs_x := 1,1,0\nframeCs_y := -1,1,0\n",
       "1195,@:6: frameCs_y := -1,1,0: taken as -0.707107,0.707107,0, the unit vector of its "
       "direction (its length is 1.41421)"},
      {false, "frameCs_x := 0,0,0\n",
       "1001,@:5: frameCs_x := 0,0,0: a direction of length 0, which gives no axis"},
      {false, "toolCs_x := 1,1,0\n",
       "1001,@:5: toolCs_x := 1,1,0: 45 degrees from toolCs_y 0,1,0 (its default)"},
      {false, "frameCs_y := 0,1,0.0001\n",
       "1001,@:5: frameCs_y := 0,1,0.0001: 89.9943 degrees from frameCs_z 0,0,1 (its default)"},
      {false, "frameCs_z := 0,0,-1\n",
       "1001,@:5: frameCs_z := 0,0,-1: with frameCs_x 1,0,0 (its default), frameCs_y 0,1,0 (its "
       "default) and frameCs_z 0,0,-1 a left-handed frame, which would mirror the part; the z axis "
       "of these x and y axes is 0,0,1"},
      {false, "frameCs_x := 0,1,0\nframeCs_y := -1,0,0\n", nullptr},
      // The model frame places the exchange-file part: a zero or parallel axis was a bare
      // "333,polyCs" naming no file, line, key or cause.
      {false, "polyCs_x := 0,0,0\n",
       "1001,@:5: polyCs_x := 0,0,0: a direction of length 0, which gives no axis"},
      {false, "polyCs_y := 2,0,0\n",
       "1001,@:5: polyCs_y := 2,0,0: 0 degrees from polyCs_x 1,0,0 (its default)"},
      {false, "polyCs_z := 0,0,-1\n",
       "1001,@:5: polyCs_z := 0,0,-1: with polyCs_x 1,0,0 (its default), polyCs_y 0,1,0 (its "
       "default) and polyCs_z 0,0,-1 a left-handed frame, which would mirror the part; the z axis "
       "of these x and y axes is 0,0,1"},
      {false, "polyCs_x := 0,3,0\npolyCs_y := -1,0,0\n",
       "1195,@:5: polyCs_x := 0,3,0: taken as 0,1,0, the unit vector of its direction (its length "
       "is 3)"},
      {false, "frameCs_x := 0.70710678,0.70710678,0\nframeCs_y := -0.70710678,0.70710678,0\n",
       nullptr},
      {false, "ScaleXYZ := 1,1,0\n",
       "1001,@:5: ScaleXYZ := 1,1,0: each factor must be from 1e-06 to 1e+06 (0 would flatten the "
       "part, a negative factor mirror it)"},
      {false, "ScaleXYZ := 2,2,-1\n",
       "1001,@:5: ScaleXYZ := 2,2,-1: each factor must be from 1e-06 to 1e+06 (0 would flatten "
       "the part, a negative factor mirror it)"},
      {false, "ScaleXYZ := 2,2,1\n", nullptr},
      {false, "startPoint := 1e308,0,0\n",
       "1001,@:5: startPoint := 1e308,0,0: each coordinate must be from -1e+08 to 1e+08 (beyond "
       "any machine's travel)"},
      {false, "startPoint := 4,3,40\n", nullptr},
      {true, "*NCKO_X 2 0 0\n",
       "1195,*NCKO_X 2 0 0: taken as 1 0 0, the unit vector of its direction (its length is 2)"},
      {true, "*ncko_z 0 0 0\n", "1001,*ncko_z 0 0 0: a direction of length 0, which gives no axis"},
      {true, "*WZKO_X 1 1 0\n", "1001,*WZKO_X 1 1 0: 45 degrees from *WZKO_Y 0 1 0 (its default)"},
      // the tool axis tilted alone leaves the tool frame's y axis where it was
      {true, "*WZKO_Z 0 -1 1\n",
       "1001,*WZKO_Z 0 -1 1: 135 degrees from *WZKO_Y 0 1 0 (its default)"},
      {true, "*WZKO_Y 0 2 0\n",
       "1195,*WZKO_Y 0 2 0: taken as 0 1 0, the unit vector of its direction (its length is 2)"},
      {true, "*ZUSTELL_OK 1\n*ZUSTELL_PT_TCS 1e308 0 0\n",
       "1001,*ZUSTELL_PT_TCS 1e308 0 0: each coordinate must be from -1e+08 to 1e+08 (beyond any "
       "machine's travel)"},
      {true, "*NCKO_X 0 1 0\n*NCKO_Y -1 0 0\n", nullptr},
      // An origin moves the whole part: 1e9 gave no move and no word, 1e8 a fault naming a
      // temporary file, 1e7 a collision at a start point the job never gave, and "*NCKO_O" 1e9
      // "not enough memory". Beyond any machine's travel it is refused; within, the part is cut.
      {false, "frameCs_o := 1e9,0,0\n",
       "1001,@:5: frameCs_o := 1e9,0,0: each coordinate must be from -1e+08 to 1e+08 (beyond any "
       "machine's travel)"},
      {false, "toolCs_o := 0,1e12,0\n",
       "1001,@:5: toolCs_o := 0,1e12,0: each coordinate must be from -1e+08 to 1e+08 (beyond any "
       "machine's travel)"},
      {false, "frameCs_o := 1e7,-1e8,0\n", nullptr},
      {true, "*NCKO_O 1000000000 0 0\n",
       "1001,*NCKO_O 1000000000 0 0: each coordinate must be from -1e+08 to 1e+08 (beyond any "
       "machine's travel)"},
      {true, "*WZKO_O 0 0 -1e9\n",
       "1001,*WZKO_O 0 0 -1e9: each coordinate must be from -1e+08 to 1e+08 (beyond any machine's "
       "travel)"},
      {true, "*NCKO_O 1e7 -1e8 0\n", nullptr},
      // an axis whose squared length overflows was refused as a left-handed frame of 0,0,0
      {false, "frameCs_x := 1e200,0,0\n",
       "1195,@:5: frameCs_x := 1e200,0,0: taken as 1,0,0, the unit vector of its direction (its "
       "length is 1e+200)"},
      {true, "*NCKO_X -1e300 0 0\n*NCKO_Y 0 -1 0\n",
       "1195,*NCKO_X -1e300 0 0: taken as -1 0 0, the unit vector of its direction (its length "
       "is 1e+300)"},
      // the tool key that took the NC frame's text is not refused under its own name
      {false, "frameCs_x := nan,0,0\n",
       "1001,@:5: frameCs_x := nan,0,0: not three numbers separated by commas"},
      {false, "frameCs_o := 1,x,3\n",
       "1001,@:5: frameCs_o := 1,x,3: not three numbers separated by commas"},
  };
  int n = 0;
  for (const PlaceRow& row : rows) {
    const std::string name = "place" + std::to_string(n++);
    const std::string cfgText =
        "*APPROX part.qdx\n*FRTYP 2\n*FRRADIUS 2\n*OBERFL 6\n*TIEF 0\n*VERTZUSTEL 3\n"
        "*HORIZUSTEL 2\n*SICHEBENE 20\n" +
        std::string(row.lines);
    if (row.cfg) {
      writeFile(name + ".CFG", cfgText);
    } else {
      writeFile(name + ".pcf", std::string("polySource := part.qdx\ntoolDiameter := 4\n"
                                           "surface := 6\ndepth := 6\n") +
                                   row.lines);
    }
    const int code = run(rpx5CycleRecord(), row.cfg ? name + ".CFG" : name);
    const std::string out = pof();
    std::string message = row.message != nullptr ? row.message : "";
    if (const std::size_t at = message.find('@'); at != std::string::npos) {
      message.replace(at, 1, name + ".pcf");
    }
    if (row.cfg && !message.empty()) message = qdtest::placed(name + ".CFG", cfgText, message);
    const bool refused = message.rfind("1001,", 0) == 0;
    if (refused && message.find(" degrees from ") != std::string::npos) message += kRightAngles;
    if (!message.empty()) {
      EXPECT_EQ(countOf(out, "0: error(" + message + ")\n"), 1) << row.lines << out.substr(0, 4000);
    }
    if (refused) {
      EXPECT_EQ(code, kRunReadParamsFailed) << row.lines;
      EXPECT_EQ(countOf(out, "0: error(1001,"), 1) << row.lines << ": one fault, one message";
      EXPECT_EQ(out.find("0: error(1195,"), std::string::npos) << row.lines << ": no note";
      EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
      continue;
    }
    EXPECT_EQ(code, kRunOk) << row.lines << out.substr(0, 4000);
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << row.lines;
    if (row.message == nullptr) {
      EXPECT_EQ(out.find("0: error(1195,"), std::string::npos) << row.lines;
    }
    EXPECT_NE(out.find("\n31: o"), std::string::npos) << row.lines << ": the part is roughed";
  }
}

namespace {

// The part of "part.stl" as the NC frame of unit axes x, y and z and origin o sees it: each point
// p at (x.(p-o), y.(p-o), z.(p-o)).
tpc::Mesh partInFrame(const tpc::Vec3& x, const tpc::Vec3& y, const tpc::Vec3& z,
                      const tpc::Vec3& o = {0, 0, 0}) {
  tpc::Mesh world;
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", world)));
  std::vector<tpc::Triangle> turned;
  for (tpc::Triangle t : world.triangles) {
    for (tpc::Vec3& v : t.v) {
      const tpc::Vec3 p{v.x - o.x, v.y - o.y, v.z - o.z};
      v = {p.x * x.x + p.y * x.y + p.z * x.z, p.x * y.x + p.y * y.y + p.z * y.z,
           p.x * z.x + p.y * z.y + p.z * z.z};
    }
    turned.push_back(t);
  }
  return tpc::makeMesh(std::move(turned));
}

}  // namespace

// A frame turned 45 degrees written as directions (1,1,0 and -1,1,0) gave 1,636 moves where the
// same frame in unit vectors gave 1,961, under the same header: the part was shrunk along both
// axes and gouged. Now both runs write the same moves, in either source, and the checker, which
// turns the part into the header's frame itself, finds no gouge.
TEST_F(JobValuesRun, AFrameOfDirectionsRunsAsItsUnitVectors) {
  qdtest::writeBoxOnPlate("part.stl");
  const double h = std::sqrt(0.5);
  const tpc::Mesh part = partInFrame({h, h, 0}, {-h, h, 0}, {0, 0, 1});
  const std::string unit = "0.7071067811865475";
  const std::string pcf =
      "polySource := part.stl\ntoolDiameter := 10\nallowance := 0.5\nsurface := 12\n"
      "depth := 9\ninfeedDepth := 3\ninfeedLength := 6\nclearancePlane := 30\n";
  const std::string cfg =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 12\n*TIEF 3\n"
      "*VERTZUSTEL 3\n*HORIZUSTEL 6\n*SICHEBENE 30\n*BEARBEITRICHT 3\n";
  struct Twin {
    const char* name;
    std::string directions;
    std::string units;
  };
  const Twin twins[] = {
      {"pcf", pcf + "frameCs_x := 1,1,0\nframeCs_y := -1,1,0\n",
       pcf + "frameCs_x := " + unit + "," + unit + ",0\nframeCs_y := -" + unit + "," + unit +
           ",0\n"},
      {"cfg", cfg + "*NCKO_X 1 1 0\n*NCKO_Y -1 1 0\n",
       cfg + "*NCKO_X " + unit + " " + unit + " 0\n*NCKO_Y -" + unit + " " + unit + " 0\n"},
  };
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.name);
    const bool isCfg = std::string(t.name) == "cfg";
    const std::string ext = isCfg ? ".CFG" : ".pcf";
    writeFile(std::string("dir") + ext, t.directions);
    writeFile(std::string("unit") + ext, t.units);
    ASSERT_EQ(run(rpx5CycleRecord(), isCfg ? "dir.CFG" : "dir"), kRunOk);
    const std::string directions = pof();
    ASSERT_EQ(run(rpx5CycleRecord(), isCfg ? "unit.CFG" : "unit"), kRunOk);
    const std::string units = pof();
    EXPECT_NE(directions.find("0: error(1195,"), std::string::npos) << "the job is told";
    EXPECT_EQ(units.find("0: error(1195,"), std::string::npos);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, directions, tpc::Tool::flat(5), t.name)));
    tpc::Path unitPath;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(unitPath, units, tpc::Tool::flat(5), t.name)));
    ASSERT_GT(unitPath.moves.size(), 50u);
    qdtest::expectSameMoves(path, unitPath, 2e-6);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 12.0}, {.allowance = 0.5})));
  }
}

namespace {

// The lines of a POF's header that say where the points are: the NC frame, the tool frame and the
// tool axis.
std::string frameLines(const std::string& pofText) {
  std::istringstream in(pofText);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0: frameCs_", 0) == 0 || line.rfind("0: toolCs_", 0) == 0 ||
        line.rfind("11: vtoolAxis(", 0) == 0) {
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace

// A ".CFG" job with an NC frame turned 25 degrees about x and no "*WZKO_*" key wrote the NC frame
// as its tool frame (tool axis 0,0,1) but cut along the part's own z axis: every move leaned 25
// degrees from the axis its header named, and its levels were not the header's. A lower-case
// "*ncko_z" was taken by the run and left out of the header. Now the job without tool keys, the
// job whose tool keys repeat the NC frame and the job in lower-case keys write the same header and
// moves, upright in the header's frame, and the checker finds no gouge there.
TEST_F(JobValuesRun, ACfgJobWithoutToolKeysRunsInItsNcFrame) {
  qdtest::writeBoxOnPlate("part.stl");
  const double c = std::cos(25.0 * M_PI / 180.0);
  const double s = std::sin(25.0 * M_PI / 180.0);
  const tpc::Vec3 x{1, 0, 0}, y{0, c, s}, z{0, -s, c}, o{30, 20, 0};
  const tpc::Mesh part = partInFrame(x, y, z, o);
  // three levels from just above the part's top in the NC frame
  const double top = std::ceil(part.hi.z) + 1.0;
  const auto num = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  const std::string job = "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL " +
                          num(top) + "\n*TIEF " + num(top - 7.5) +
                          "\n*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n*SICHEBENE 40\n*BEARBEITRICHT 3\n";
  const auto vec = [&num](const tpc::Vec3& v) {
    return num(v.x) + " " + num(v.y) + " " + num(v.z);
  };
  const std::string axes[4] = {vec(x), vec(y), vec(z), vec(o)};
  const char* const letters[4] = {"X", "Y", "Z", "O"};
  std::string nc, ncLower, tool;
  for (int k = 0; k < 4; ++k) {
    nc += std::string("*NCKO_") + letters[k] + " " + axes[k] + "\n";
    ncLower += std::string("*ncko_") + static_cast<char>(std::tolower(letters[k][0])) + " " +
               axes[k] + "\n";
    tool += std::string("*WZKO_") + letters[k] + " " + axes[k] + "\n";
  }
  struct Form {
    const char* name;
    std::string lines;
  };
  const Form forms[] = {{"none", nc}, {"same", nc + tool}, {"lower", ncLower}};
  std::string header;
  tpc::Path first;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    writeFile(std::string(f.name) + ".CFG", job + f.lines);
    ASSERT_EQ(run(rpx5CycleRecord(), std::string(f.name) + ".CFG"), kRunOk);
    const std::string out = pof();
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(out.find("0: error(1195,"), std::string::npos) << out.substr(0, 4000);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), f.name)));
    ASSERT_GT(path.moves.size(), 50u);
    for (const tpc::Move& m : path.moves) {
      ASSERT_NEAR(m.axisTo.z, 1.0, 1e-12) << m.line << ": upright in the header's frame";
    }
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = top}, {.allowance = 0.5})));
    if (first.moves.empty()) {
      header = frameLines(out);
      first = path;
      // the tool frame is the NC frame, and the tool stands on its z axis
      EXPECT_NE(header.find("0: frameCs_z(0.00000000,-0.42261826,0.90630779)"), std::string::npos)
          << header;
      EXPECT_NE(header.find("0: toolCs_z(0.00000000,-0.42261826,0.90630779)"), std::string::npos)
          << header;
      EXPECT_NE(header.find("0: toolCs_o(30.00000000,20.00000000,0.00000000)"), std::string::npos)
          << header;
      EXPECT_NE(header.find("11: vtoolAxis(0,0,1)"), std::string::npos) << header;
      continue;
    }
    EXPECT_EQ(frameLines(out), header);
    qdtest::expectSameMoves(path, first, 1e-9);
  }
}

// A frame origin far from the part put every point of the roughing that far from 0, where the
// points of a level path are single precision: at 1e6 the moves cut 0.03 into the allowance, at
// 3e6 0.13. Now the part is roughed where it lies: an origin across the tool axis gives the moves
// of origin 0, shifted (within the output's decimals), and the checker finds no gouge.
TEST_F(JobValuesRun, AFarFrameOriginGivesTheMovesOfOriginZeroShifted) {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::sphereOnPlate(8, 16),
                                    qdtest::gen::Encoding::kBinary));
  const std::string job =
      "polySource := part.stl\ntoolDiameter := 10\nallowance := 0.5\nsurface := 31\n"
      "depth := 25\ninfeedDepth := 5\ninfeedLength := 6\nclearancePlane := 40\n";
  const tpc::Vec3 origins[] = {{0, 0, 0}, {1e5, -1e5, 0}, {3e6, 2e6, 0}};
  tpc::Path first;
  for (const tpc::Vec3& o : origins) {
    char line[120];
    std::snprintf(line, sizeof line, "frameCs_o := %.17g,%.17g,%.17g\n", o.x, o.y, o.z);
    SCOPED_TRACE(line);
    writeFile("far.pcf", job + line);
    ASSERT_EQ(run(rpx5CycleRecord(), "far"), kRunOk);
    const std::string out = pof();
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << out.substr(0, 4000);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), "far")));
    ASSERT_GT(path.moves.size(), 50u);
    const tpc::Mesh part = partInFrame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, o);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 31.0}, {.allowance = 0.5})));
    for (tpc::Move& m : path.moves) {
      m.to = {m.to.x + o.x, m.to.y + o.y, m.to.z + o.z};
    }
    if (first.moves.empty()) {
      first = path;
      continue;
    }
    // the output's decimals: a half unit of the last each way, and the rounding of the sum
    qdtest::expectSameMoves(path, first, 2.0 * std::pow(10.0, -numPrecision()));
  }
}
