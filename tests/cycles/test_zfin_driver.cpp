// The Z-level finishing driver around its empty engine step: a run from a ".CFG" writes message
// 567, its start, technology and end records and no move; the comment options, the unit factor of
// a fine precision on a small tool, the technology record, the boundary settings it stores and
// their reset with the next run, and the "not found" lines kept off the standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "cycle_job.h"
#include "cycles/bnd_settings.h"
#include "cycles/zfin_main.h"
#include "cycles/zfin_record.h"
#include "framework/global_params.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/msg_capture.h"
#include "support/file_opens.h"
#include "support/mesh_gen.h"
#include "zlevel/spiral.h"

namespace {

using qdtest::writeFile;

void setText(char* field, const std::string& text) {
  std::snprintf(field, kParTextSize, "%s", text.c_str());
}

class ZfinDriverJob : public qdtest::CycleJobTest {};

// Every line of the POF text on the given layer ("<layer>: ...").
std::vector<std::string> layerLines(const std::string& pof, int layer) {
  std::vector<std::string> out;
  std::istringstream in(pof);
  std::string line;
  const std::string prefix = std::to_string(layer) + ": ";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace

TEST_F(ZfinDriverJob, RunWritesItsRecordsAndNoMove) {
  writeFile("job.CFG",
            "*APPROX part.stl\n*FRTYP 1\n*FRRADIUS 3\n*XVORSCHUB 1200\n*DREHZAHL 8000\n"
            "*SICHEBENE 50\n*TMP_DIR tmpd\n*REPORT rep\n*REPORT_CLASS 9\n");
  ASSERT_EQ(run(zfinCycleRecord(), "job.CFG"), kRunOk);
  EXPECT_EQ(zfinCycleRecord()->status, 0) << "the finishing run ends well";
  const std::string pof = this->pof();
  EXPECT_NE(pof.find("0: error(567"), std::string::npos) << pof;
  EXPECT_EQ(pof.find("error(1104"), std::string::npos) << "no missing step named";
  EXPECT_FALSE(layerLines(pof, 10).empty()) << "technology records";
  EXPECT_TRUE(layerLines(pof, 31).empty()) << "no move";
  EXPECT_TRUE(layerLines(pof, 32).empty()) << "no NC move";
  EXPECT_FALSE(layerLines(pof, 12).empty()) << "the end of the output\n" << pof;
  // the technology header carries the feed and the spindle speed of the job
  const std::string tech = [&] {
    std::string all;
    for (const std::string& l : layerLines(pof, 10)) all += l + "\n";
    return all;
  }();
  EXPECT_NE(tech.find("1200"), std::string::npos) << tech;
  EXPECT_NE(tech.find("8000"), std::string::npos) << tech;
}

// The settings the driver hands to the boundary module are run state: the next run starts with
// none of them.
TEST_F(ZfinDriverJob, StoredBoundarySettingsDoNotReachTheNextRun) {
  writeFile("one.CFG",
            "*APPROX part.stl\n*FRRADIUS 3\n*TMP_DIR tmpd\n*ALLOW_MACRO_REVERSE 1\n"
            "*MACRO_NORMAL 1\n*SLOPE_MODE 1\n*FRTYP 12\n*TIP_DIAMETER 1.5\n");
  ASSERT_EQ(run(zfinCycleRecord(), "one.CFG"), kRunOk);
  EXPECT_EQ(bndSettings().allowMacroReverse, 1);
  EXPECT_EQ(bndSettings().macroNormal, 1);
  EXPECT_EQ(bndSettings().slopeMode, 1);
  EXPECT_GT(bndSettings().tipDiameter, 0.0);
  writeFile("two.CFG", "*APPROX part.stl\n*FRRADIUS 3\n*TMP_DIR tmpd\n");
  ASSERT_EQ(run(zfinCycleRecord(), "two.CFG"), kRunOk);
  EXPECT_EQ(bndSettings().allowMacroReverse, 0);
  EXPECT_EQ(bndSettings().macroNormal, 0);
  EXPECT_EQ(bndSettings().macroNormalEverOn, 0);
  EXPECT_EQ(bndSettings().slopeMode, 0);
  EXPECT_EQ(bndSettings().tipDiameter, 0.0);
}

namespace {

namespace gen = qdtest::gen;

// A folder of length characters (names of 200 characters), made in the test's folder.
// (appended in steps: "/" + a temporary string warns of a copy beyond any object's size under
// g++ 12 at -O3, a known false alarm of its inlined insert)
std::string folderOfLength(std::size_t length) {
  std::string path;
  while (path.size() + 201 < length) {
    if (!path.empty()) path.append("/");
    path.append(200, 'f');
  }
  const std::size_t rest = length - path.size() - 1;
  path.append("/").append(rest, 'g');
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

// The projected boundary's curve file ("*BOUNDARY" with "*BND_PROJECT 1"), of two curves, is read
// through the run's one open of it, as every file a job names: it was opened up to four times by
// name (counted, read, its lines counted, and copied curve by curve into files of the run's folder
// that were opened by name again), and a copy's name had room for 1,199 characters, so that a
// folder of temporary files of more gave no boundary. A curve file named by 4,000 characters and
// a folder of temporary files of 3,000 work.
TEST_F(ZfinDriverJob, AProjectedBoundaryReadsItsCurvesOnceAndTakesLongNames) {
  gen::Mesh plate;
  gen::detail::box(plate, {-60, -60, -3}, {60, 60, 2});
  ASSERT_TRUE(gen::writeStl("part.stl", plate, gen::Encoding::kBinary));
  const std::string curves =
      "**BND 1\nX-20 Y-10 Z0\nX20 Y-10 Z0\nX20 Y10 Z0\nX-20 Y-10 Z0\n**END\n"
      "**BND 2\nX-40 Y-30 Z0\nX40 Y-30 Z0\nX40 Y30 Z0\nX-40 Y-30 Z0\n**END\n";
  const std::string longBoundary = folderOfLength(4000 - 11) + "/curves.bnd";
  const std::string longTemp = "tmpd/" + folderOfLength(3000 - 5);
  const struct {
    std::string boundary, temp;
  } rows[] = {{"curves.bnd", "tmpd"}, {longBoundary, longTemp}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.boundary.size());
    std::filesystem::create_directories(row.temp);
    writeFile(row.boundary, curves);
    writeFile("job.CFG", "*APPROX part.stl\n*FRTYP 1\n*FRRADIUS 1.5\n*SICHEBENE 50\n*TMP_DIR " +
                             row.temp + "\n*BND_PROJECT 1\n*BOUNDARY " + row.boundary + "\n");
    qdtest::fileOpens().clear();
    platSetReadOpenHookForTest(qdtest::countFileOpen);
    const int code = run(zfinCycleRecord(), "job.CFG");
    platSetReadOpenHookForTest(nullptr);
    const std::string out = pof();
    EXPECT_EQ(code, kRunOk);
    EXPECT_EQ(zfinCycleRecord()->status, 0) << out;
    EXPECT_NE(out.find("0: error(822"), std::string::npos) << "the boundary projected\n" << out;
    for (const std::string& file :
         {std::string("job.CFG"), std::string("part.stl"), row.boundary}) {
      EXPECT_EQ(qdtest::opensOf(file), 1) << file.substr(file.size() - 10);
    }
  }
}

namespace {

class ZfinDriver : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    parRunReset();
    csysResetState();
    spiralResetState();
    zfinResetState();
    bndSettingsResetState();
    unitFactor = 1.0;
    GlobalParams& g = *parGlobalBlock();
    g.frradius = 2.5;
    g.frbogen = 2.5;
    g.frtyp = 1;
    g.xshaftControl = 1;
    setText(g.approx, "part.stl");
    setText(g.tmpDir, tempPath());
  }
  void TearDown() override {
    parRunReset();
    csysResetState();
    spiralResetState();
    zfinResetState();
    bndSettingsResetState();
    unitFactor = 1.0;
  }
  static GlobalParams& g() { return *parGlobalBlock(); }
};

}  // namespace

// The hidden options of the comment: both numbers of one comment; a keyword without '=' behind it.
TEST_F(ZfinDriver, CommentOptionTable) {
  struct Case {
    const char* comment;
    double filletRadius, slopeAngle;
    int corners, slopeMode;
  };
  const Case cases[] = {
      {"FILLET=2 SLOPE=30", 2.0, 30.0, 1, 1},
      {"rough FILLET = 2, then SLOPE = 30 deg", 2.0, 30.0, 1, 1},
      {"SLOPE", 0.0, 45.0, 0, 0},
      {"SLOPE FILLET", 0.0, 45.0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    SetUp();
    setText(g().comment, c.comment);
    ASSERT_EQ(zfinReadConfig(nullptr), 0);
    // the fillet radius is scaled by the unit factor of the configuration step
    EXPECT_NEAR(g().filletRadius, c.filletRadius * unitFactor, 1e-12);
    EXPECT_DOUBLE_EQ(g().slopeAngle, c.slopeAngle);
    EXPECT_EQ(g().filletCorners, c.corners);
    EXPECT_EQ(g().slopeMode, c.slopeMode);
  }
}

// "*PRECISION" 0.005 on a metric tool of radius 2.5: unit factor 10 / 2.5 x 5 = 20, and the scaled
// precision is multiplied by 5 once more.
TEST_F(ZfinDriver, FinePrecisionOnASmallTool) {
  g().precision = 0.005;
  g().frradius = 2.5;
  g().vertzustel = 1.0;
  ASSERT_EQ(zfinReadConfig(nullptr), 0);
  EXPECT_DOUBLE_EQ(unitFactor, 20.0);
  EXPECT_DOUBLE_EQ(zfinPrecisionFactor(), 5.0);
  EXPECT_DOUBLE_EQ(g().frradius, 50.0);
  EXPECT_DOUBLE_EQ(g().vertzustel, 20.0);
  EXPECT_DOUBLE_EQ(g().precision, std::min(0.005 * 20.0, 0.01) * 5.0);
}

TEST_F(ZfinDriver, TechnologyRecordLeavesTheClearanceFeedOut) {
  g().xvorschub = 1500;
  g().zvorschub = 300;
  g().drehzahl = 9000;
  g().clearFeedrate = 2500;
  g().macroSfeed = 700;
  ASSERT_EQ(zfinReadConfig(nullptr), 0);
  ASSERT_EQ(zfinInit(), 1);
  const TechnologyRecord& t = *zfinTechnology();
  EXPECT_DOUBLE_EQ(t.feed, 1500);
  EXPECT_DOUBLE_EQ(t.plungeFeed, 300);
  EXPECT_DOUBLE_EQ(t.spindleSpeed, 9000);
  EXPECT_DOUBLE_EQ(t.approachFeed, 700);
  EXPECT_DOUBLE_EQ(t.toolRadius, g().frradius);
  EXPECT_DOUBLE_EQ(t.clearanceFeed, 0.0);
  EXPECT_DOUBLE_EQ(t.leadingEdgeFeed + t.trailingEdgeFeed + t.finalPathFeed + t.springPathFeed +
                       t.fastRetractFeed + t.finalPathSpindleSpeed + t.springPathSpindleSpeed +
                       t.fullSectionSpindleSpeed,
                   0.0);
  zfinNoop();
}

TEST_F(ZfinDriver, BoundarySettingsOfTheSetUp) {
  struct Case {
    const char* what;
    int type, slope, strategy, normal, reverse;
    double tip;
    // stored
    int slopeStored, normalStored, reverseStored;
    bool tipStored;
  };
  const Case cases[] = {
      {"plain ball", 1, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"tapered ball gives its tip", 12, 0, 0, 0, 0, 1.5, 0, 0, 0, true},
      {"slope mode", 1, 1, 0, 0, 0, 0, 1, 0, 0, false},
      {"macro normal and reversal", 1, 0, 0, 1, 1, 0, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g().frtyp = static_cast<std::int16_t>(c.type);
    g().slopeMode = static_cast<std::int16_t>(c.slope);
    g().boundStrategy = static_cast<std::int16_t>(c.strategy);
    g().macroNormal = static_cast<std::int16_t>(c.normal);
    g().allowMacroReverse = static_cast<std::int16_t>(c.reverse);
    g().tipDiameter = c.tip;
    ASSERT_EQ(zfinReadConfig(nullptr), 0);
    ASSERT_EQ(zfinInit(), 1);
    EXPECT_EQ(bndSettings().slopeMode, c.slopeStored);
    EXPECT_EQ(bndSettings().macroNormal, c.normalStored);
    EXPECT_EQ(bndSettings().allowMacroReverse, c.reverseStored);
    EXPECT_EQ(bndSettings().tipDiameter > 0, c.tipStored);
  }
  // The Z-optimised mode hands its approach block to the boundary module.
  SetUp();
  g().zoptMode = 1;
  g().zcondition = 1;
  g().macroSclearSide = 0.7;
  ASSERT_EQ(zfinReadConfig(nullptr), 0);
  ASSERT_EQ(zfinInit(), 1);
  ASSERT_EQ(bndSettings().approach, zfinApproachBlock());
  EXPECT_EQ(zfinApproachBlock()->approachKind, 1);
}

TEST_F(ZfinDriver, MacroNormalKeepsItsHistory) {
  bndSetMacroNormal(1);
  bndSetMacroNormal(0);
  EXPECT_EQ(bndSettings().macroNormal, 0);
  EXPECT_EQ(bndSettings().macroNormalEverOn, 1);
  EXPECT_EQ(bndSettings().macroNormalSwitchedOff, 1);
}

// The configuration's "not found" lines went to the standard output, which may carry the POF.
TEST_F(ZfinDriver, MissingConfigurationIsReportedOnTheStandardError) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(zfinMain("missing.cfg"), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("CFG File missing.cfg not found"), std::string::npos);
  EXPECT_NE(err.find("* Error: Could not find CFG file missing.cfg"), std::string::npos);
}

// A run with an empty work directory names its files without a leading '/'.
TEST_F(ZfinDriver, EmptyWorkDirectoryJoinsWithoutASlash) {
  setText(g().tmpDir, "");
  char out[kParTextSize];
  qdtest::MessageCapture capture;
  g().extraCount = 1;
  setText(g().extraQdx, "extra.qdx");
  EXPECT_EQ(zfinFacetExtraModel("extra.qdx", out, 0.01), -1);  // no conversion library here
  EXPECT_STREQ(out, "extra.3df");
}
