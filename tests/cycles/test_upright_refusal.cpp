// Tests of the refusal of a job that asks for no tilt, whose holder meets the part standing
// upright: the pose named is upright on the refused level, the independent checker finds the
// upright holder (grown by the clearance) in the part there, and the advice names only keys the
// job's kind can set.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"

namespace {

// The fields of a refusal's argument "<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>".
std::vector<std::string> fieldsOf(const std::string& text) {
  std::vector<std::string> f;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s, ',');) f.push_back(s);
  return f;
}

struct UprightCase {
  const char* name;
  bool pcf;  // a parameter source, else a configuration source
};

// A flat end mill of diameter 10, 6 out of a holder 30 wide and 40 long, roughing the box on the
// plate (box top 9.2) from 10 in steps of 2.5: at the level 5 beside the box the holder's lower end
// stands 1.8 above the box's top, within the 2.5 the checks keep. The job asks for no tilt, so the
// run is refused there: it used to name "the first leaning point" of the tilt step, where the
// upright holder was clear, with a tilted axis and the advice to raise "*CRANGE_POS/*CRANGE_NEG"
// and "*TILT_MAX", which a job that does not tilt cannot use (a parameter source cannot set them).
TEST(UprightRefusal, NamesTheUprightPoseWhereTheHolderMeetsThePart) {
  const UprightCase cases[] = {{"configuration source", false}, {"parameter source", true}};
  for (const UprightCase& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::ScopedTempDir dir;
    qdtest::writeBoxOnPlate("part.stl");
    const std::string name = c.pcf ? "upright" : "uprightcfg";
    if (c.pcf) {
      qdtest::writeFile(
          name + ".pcf",
          "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
          "surface := 10\ndepth := 6.5\ninfeedDepth := 2.5\ninfeedLength := 6\n"
          "clearancePlane := 60\nstrategy := contourParallel\npofFilename := " +
              name +
              ".pof\ntotalToolLength := 6\ntoolHolderLength1 := 0\ntoolHolderDiameter1 := 10\n"
              "toolHeadLength2 := 0\ntoolHeadDiameter2 := 30\ntoolHeadLength1 := 40\n"
              "toolHeadDiameter1 := 30\n");
      qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
      std::string arg = "-S" + name;
      char* argv[] = {arg.data()};
      qdCSexecCycle(nullptr, 1, argv, nullptr);
      EXPECT_EQ(qdCSgetSignal(nullptr), 1);
    } else {
      qdtest::writeRoughJob(name, 10, 3.5, 60,
                            "*TOTAL_TOOL_LENGTH 6\n*LENGTH2 0\n*DIAMETER2 10\n*LENGTH1 0\n"
                            "*DIAMETER1 10\n*DIAMETER3 30\n*LENGTH3 0\n*DIAMETER4 30\n"
                            "*LENGTH4 40\n");
      EXPECT_EQ(qdtest::runRoughJob(name), 1);
    }
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(5))));
    const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
    ASSERT_EQ(refusals.size(), 1u);
    const std::vector<std::string> f = fieldsOf(refusals[0]);
    ASSERT_EQ(f.size(), 9u) << refusals[0];
    // Upright, on the refused level.
    EXPECT_EQ(f[5], "holder");
    EXPECT_EQ(f[7], "0");
    EXPECT_EQ(f[8], "0");
    EXPECT_NEAR(std::stod(f[4]), std::stod(f[1]), 1e-6) << "the tip on the level";
    // The checker's own measure: the upright holder, grown by the clearance the note says the
    // checks need ("*HOLDER_CLEARANCE" 0.5 and "*HEAD_CLEARANCE" 2, the defaults either kind of
    // job takes), meets the part there; the note's "had" is its clearance there.
    const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
    ASSERT_EQ(notes.size(), 2u);
    const std::size_t needAt = notes[0].find("needs up to ");
    const std::size_t hadAt = notes[0].find(", had ");
    ASSERT_NE(needAt, std::string::npos) << notes[0];
    ASSERT_NE(hadAt, std::string::npos) << notes[0];
    const double need = std::stod(notes[0].substr(needAt + 12));
    const double had = std::stod(notes[0].substr(hadAt + 6));
    EXPECT_NEAR(need, 2.5, 1e-9);
    EXPECT_LT(had, need);
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    tpc::ToolBody body;
    body.cutter = tpc::Tool::flat(5);
    body.freeLength = 6;
    body.allowance = 0.5;
    body.bands = {{15, 6, 46}};
    body.clearance = need;
    std::string piece;
    const tpc::Vec3 tip{std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    const double depth = tpc::bodyPenetration(part, body, tip, {0, 0, 1}, &piece);
    EXPECT_GT(depth, 0.0);
    EXPECT_NEAR(need - depth, had, 0.2) << "the clearance had, by the checker's measure";
    EXPECT_EQ(piece, "holder");
    // The advice names no key the job cannot set: no C range or tilt for a job that does not
    // tilt; a parameter source names its own keys and says it cannot set the clearances.
    std::string advice = f[6];
    for (const std::string& n : qdtest::messagesOf(path, 6008)) advice += " | " + n;
    EXPECT_EQ(advice.find("CRANGE"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("TILT_MAX"), std::string::npos) << advice;
    EXPECT_NE(advice.find("*HOLDER_CLEARANCE 0.5, *HEAD_CLEARANCE 2"), std::string::npos) << advice;
    if (c.pcf) {
      EXPECT_EQ(f[6].find('*'), std::string::npos) << f[6];
      EXPECT_NE(advice.find("not set by a .pcf"), std::string::npos) << advice;
      EXPECT_NE(advice.find("totalToolLength"), std::string::npos) << advice;
      EXPECT_EQ(advice.find("*AVOID_COLL"), std::string::npos) << advice;
      EXPECT_EQ(advice.find("*TOTAL_TOOL_LENGTH"), std::string::npos) << advice;
    } else {
      EXPECT_NE(advice.find("*TOTAL_TOOL_LENGTH"), std::string::npos) << advice;
      EXPECT_NE(advice.find("*AVOID_COLL"), std::string::npos) << advice;
    }
  }
}

}  // namespace
