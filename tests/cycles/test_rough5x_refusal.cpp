// test_rough5x_refusal.cpp - the argument of a five-axis refusal (6007): the place, the part of
// the tool, the keys and the axis asked, as tilt and C in degrees; a text that the message would
// cut is written with fewer decimals, so that every field arrives. A run that asks no avoidance
// and writes the upright axis where its holder is free is refused only at the axis it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/rough5x_refusal.h"
#include "cycles/rough_emit.h"
#include "framework/global_params.h"
#include "geometry/csys.h"
#include "geometry/msg_capture.h"
#include "refusal_judge.h"
#include "rough_job.h"

namespace {

const std::string kKeys = "*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE";

std::string refusalText(double level, const Point3D* tip, const Point3D* axis, int part) {
  char out[kRough5xRefusalTextSize];
  rough5xRefusalText(out, level, tip, axis, part);
  return out;
}

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    out.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

TEST(Rough5xRefusal, TextNamesTheAxisAskedAfterTheKeys) {
  const double t = 25 * std::acos(-1.0) / 180;
  const Point3D tip{1, 2.5, -3};
  const Point3D leaning{0, -std::sin(t), std::cos(t)};  // C -90
  const Point3D back{-std::sin(t), 0, std::cos(t)};     // C 180
  const Point3D upright{0, 0, 1};
  const Point3D unnormed{0, 0, 4};
  struct Case {
    const Point3D* tip;
    const Point3D* axis;
    int part;
    std::string expected;
  } cases[] = {
      {&tip, &leaning, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",25,-90"},
      {&tip, &back, kRough5xPartCutter, "-2,1,2.5,-3,cutter," + kKeys + ",25,180"},
      {&tip, &upright, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",0,0"},
      {&tip, &unnormed, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",0,0"},
      {&tip, nullptr, kRough5xPartHolder, "-2,1,2.5,-3,holder," + kKeys + ",,"},
      {nullptr, nullptr, kRough5xPartUnknown, "-2,,,,tool," + kKeys + ",,"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalText(-2, c.tip, c.axis, c.part), c.expected);
  }
}

// Large coordinates: at six decimals the text would pass the length the message keeps whole (the
// axis would be cut off); fewer decimals keep all eight fields, the axis within their rounding.
TEST(Rough5xRefusal, LongPlaceKeepsEveryField) {
  const double t = 17.123456 * std::acos(-1.0) / 180;
  const double c = -123.456789 * std::acos(-1.0) / 180;
  const Point3D tip{-12345.123456, -23456.654321, -3456.987654};
  const Point3D axis{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  const std::string text = refusalText(-3456.987654, &tip, &axis, kRough5xPartHolder);
  EXPECT_LE(static_cast<int>(text.size()), kRough5xRefusalArgumentMax) << text;
  EXPECT_LE(text.size() + std::strlen("6007,"), 128u);
  const std::vector<std::string> f = fields(text);
  ASSERT_EQ(f.size(), 8u) << text;
  EXPECT_NEAR(std::atof(f[1].c_str()), tip.x, 0.05);
  EXPECT_NEAR(std::atof(f[2].c_str()), tip.y, 0.05);
  EXPECT_NEAR(std::atof(f[3].c_str()), tip.z, 0.05);
  EXPECT_EQ(f[4], "holder");
  EXPECT_EQ(f[5], kKeys);
  EXPECT_NEAR(std::atof(f[6].c_str()), 17.123456, 0.0006);
  EXPECT_NEAR(std::atof(f[7].c_str()), -123.456789, 0.0006);
  // A short place keeps the number module's six decimals.
  const Point3D near{1.1234567, 0, 0};
  EXPECT_EQ(fields(refusalText(0, &near, &axis, kRough5xPartCutter))[1], "1.123457");
}

// The note after a refusal names the change checked to free the place, the free axis found there
// and the job's own value; a job that asks no avoidance must ask for it too; the keys of the
// refusal name the same change. The largest values keep within the length the message keeps
// whole.
TEST(Rough5xRefusal, AdviceNoteNamesTheChangeCheckedAndTheJobsValue) {
  const double t = 41.5 * std::acos(-1.0) / 180, c = 133 * std::acos(-1.0) / 180;
  const Point3D free{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  const Rough5xJobKeys job{30, 30, 45.5, 0.4, true};
  Rough5xJobKeys noAvoid = job;
  noAvoid.avoid = false;
  using K = Rough5xAdviceKind;
  const auto advice = [&](K kind, double tilt, double range, double growth) {
    Rough5xAdvice a;
    a.kind = kind;
    a.tiltMax = tilt;
    a.cRange = range;
    a.lengthGrowth = growth;
    a.axis = free;
    return a;
  };
  struct Case {
    Rough5xAdvice advice;
    const Rough5xJobKeys* job;
    std::string keys, note;
  } cases[] = {
      {advice(K::kTilt, 45, 0, 0), &job, "*TILT_MAX",
       "*TILT_MAX 45 frees it (tilt 41.5, C 133 is free there; the job's 30)"},
      {advice(K::kCRange, 0, 120, 0), &job, "*CRANGE_POS/*CRANGE_NEG",
       "*CRANGE_POS/*CRANGE_NEG 120/120 frees it (tilt 41.5, C 133 is free there; the job's "
       "30/45.5)"},
      {advice(K::kTiltAndC, 50, 105, 0), &job, "*TILT_MAX *CRANGE_POS/*CRANGE_NEG",
       "*TILT_MAX 50 with *CRANGE_POS/*CRANGE_NEG 105/105 frees it (tilt 41.5, C 133 is free "
       "there)"},
      // A growth of 0.1234 in the job's lengths (the unit below is 2): 0.5234 is set as 0.53.
      {advice(K::kFreeLength, 0, 0, 0.2468), &job, "*TOTAL_TOOL_LENGTH",
       "no tilt up to 89 nor C frees it; *TOTAL_TOOL_LENGTH 0.53 does (tilt 41.5, C 133 free "
       "there; the job's 0.4)"},
      {advice(K::kInRange, 0, 0, 0), &job, "none",
       "nothing to widen: tilt 41.5, C 133 is free there in the job's ranges; the run could not "
       "take it on its moves"},
      {advice(K::kInRange, 0, 0, 0), &noAvoid, "*AVOID_COLL",
       "*AVOID_COLL 1 frees it (tilt 41.5, C 133 is free there)"},
      {advice(K::kTilt, 45, 0, 0), &noAvoid, "*AVOID_COLL *TILT_MAX",
       "*AVOID_COLL 1 with *TILT_MAX 45 frees it (tilt 41.5, C 133 is free there; the job's 30)"},
      {advice(K::kUnknown, 0, 0, 0), &job, kRough5xSearchKeys,
       "not checked; the job's *CRANGE_POS/*CRANGE_NEG 30/45.5, *TILT_MAX 30"},
  };
  for (const Case& k : cases) {
    char out[kRough5xRefusalTextSize];
    rough5xAdviceText(out, k.advice, *k.job, 2.0);
    EXPECT_EQ(out, k.note);
    EXPECT_EQ(rough5xAdviceKeys(k.advice, k.job->avoid), k.keys);
  }
  // A larger tilt and a wider C range each free it: both are named, the C range in a second note.
  Rough5xAdvice both = advice(K::kTilt, 45, 0, 0);
  both.orCRange = 60;
  both.orAxis = free;
  char out[kRough5xRefusalTextSize];
  EXPECT_STREQ(rough5xAdviceKeys(both, true), "*TILT_MAX or *CRANGE_POS/*CRANGE_NEG");
  ASSERT_TRUE(rough5xAdviceOtherText(out, both, job, 2.0));
  EXPECT_STREQ(out,
               "or *CRANGE_POS/*CRANGE_NEG 60/60 frees it (tilt 41.5, C 133 is free there; the "
               "job's 30/45.5)");
  EXPECT_FALSE(rough5xAdviceOtherText(out, advice(K::kTilt, 45, 0, 0), job, 2.0));
  // The job's ranges free the place, the run could not take it: a longer free length that frees
  // the axis asked there is named in a second note.
  const Rough5xAdvice inRange = advice(K::kInRange, 0, 0, 0.2468);
  EXPECT_STREQ(rough5xAdviceKeys(inRange, true), "*TOTAL_TOOL_LENGTH");
  ASSERT_TRUE(rough5xAdviceOtherText(out, inRange, job, 2.0));
  EXPECT_STREQ(out, "*TOTAL_TOOL_LENGTH 0.53 frees the axis asked there (the job's 0.4)");
  EXPECT_FALSE(rough5xAdviceOtherText(out, inRange, noAvoid, 2.0));
  // The largest values keep within the length the message keeps whole.
  const Rough5xJobKeys large{89.123456, 180.123456, 180.123456, -12345678.123456, false};
  for (const K kind : {K::kTilt, K::kCRange, K::kTiltAndC, K::kFreeLength, K::kInRange, K::kNothing,
                       K::kUnknown}) {
    rough5xAdviceText(out, advice(kind, 89, 180, 1e12), large, 1e-6);
    EXPECT_LE(std::strlen(out), static_cast<std::size_t>(kRough5xRefusalArgumentMax)) << out;
  }
}

// Where a longer free length (or nothing) frees the place, the note said "no tilt up to 89 nor C
// frees it" also where the search had found an axis free beyond the job's ranges that the run's
// check could not take. The words say what was found: "nor C" only where nothing was; "in the
// job's C range" where only an axis beyond that range is free; "nor C the run can take" where one
// with more tilt is; and a second note names that axis and the job's key it lies beyond.
TEST(Rough5xRefusal, NoTiltNorCIsSaidOnlyWhereNoneIsFree) {
  const double t = 41.5 * std::acos(-1.0) / 180, c = 133 * std::acos(-1.0) / 180;
  const Point3D beyond{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  const Rough5xJobKeys job{30, 30, 45.5, 0.4, true};
  using K = Rough5xAdviceKind;
  struct Case {
    const char* name;
    K kind;
    bool tilt, c;  // untakenTilt, untakenC
    const char* note;
    const char* other;  // "" where there is no second note
  } cases[] = {
      {"length, none found", K::kFreeLength, false, false,
       "no tilt up to 89 nor C frees it; *TOTAL_TOOL_LENGTH 0.53 does (tilt 0, C 0 free there; "
       "the job's 0.4)",
       ""},
      {"length, beyond the C range", K::kFreeLength, false, true,
       "no tilt up to 89 in the job's C range frees it; *TOTAL_TOOL_LENGTH 0.53 does (tilt 0, C "
       "0 free there; the job's 0.4)",
       "tilt 41.5, C 133 is free there beyond the job's C range (*CRANGE_POS/*CRANGE_NEG 30/45.5); "
       "the run could not take it"},
      {"length, more tilt", K::kFreeLength, true, false,
       "no tilt up to 89 nor C the run can take frees it; *TOTAL_TOOL_LENGTH 0.53 does (tilt 0, "
       "C 0 free there; the job's 0.4)",
       "tilt 41.5, C 133 is free there beyond the job's *TILT_MAX 30; the run could not take it"},
      {"nothing, beyond both", K::kNothing, true, true,
       "nothing checked frees it: no tilt up to 89 nor C the run can take, no longer free length "
       "(the holder's model or grid)",
       "tilt 41.5, C 133 is free there beyond the job's *TILT_MAX 30 and *CRANGE_POS/*CRANGE_NEG "
       "30/45.5; the run could not take it"},
      {"nothing, none found", K::kNothing, false, false,
       "nothing checked frees it: no tilt up to 89, no C, no longer free length (the holder's "
       "model or grid)",
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rough5xAdvice a;
    a.kind = k.kind;
    a.lengthGrowth = 0.2468;
    a.untakenTilt = k.tilt;
    a.untakenC = k.c;
    a.untakenAxis = beyond;
    char out[kRough5xRefusalTextSize];
    rough5xAdviceText(out, a, job, 2.0);
    EXPECT_STREQ(out, k.note);
    const bool other = rough5xAdviceOtherText(out, a, job, 2.0);
    EXPECT_EQ(other, std::strlen(k.other) > 0);
    if (other) EXPECT_STREQ(out, k.other);
  }
}

// A tilt step may ask more tilt than "*TILT_MAX"; the search keeps within the limit, and the
// refusal named the axis asked (tilt 5 against a limit of 3, in tilt3.CFG). It names that axis
// held to the limit, its C kept; the tip is the one of the pose asked.
TEST(Rough5xRefusal, TheAxisNamedKeepsToTheTiltLimit) {
  const qdtest::MessageCapture capture;
  rough5xRefusalResetState();
  csysResetState();  // the place in the computation's lengths, as the toolpath's
  GlobalParams& g = *parGlobalBlock();
  const double kept = g.tiltMax;
  g.tiltMax = 3;
  const double t = 5 * std::acos(-1.0) / 180, c = 24 * std::acos(-1.0) / 180;
  const Point3D axis{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  rough5xNoteRefusedPose({1, 2, 3}, axis);
  rough5xSendRefusal(3, 0);
  g.tiltMax = kept;
  ASSERT_FALSE(qdtest::capturedMessages().empty());
  const std::vector<std::string> f = fields(qdtest::capturedMessages()[0]);
  ASSERT_EQ(f.size(), 9u) << qdtest::capturedMessages()[0];
  EXPECT_EQ(f[2], "1");
  EXPECT_EQ(f[4], "3");
  EXPECT_EQ(f[7], "3") << "the tilt held to the limit";
  EXPECT_EQ(f[8], "24") << "its C kept";
}

// A refusal names the tool's tip. A flat or torus mill turns about its tip on the level, so a pose
// of the upright run (its path point the corner centre above that tip) names that tip whatever
// the axis asked; a point of the tool as it leans (the tool check's, the emission's) stands the
// corner's height up the axis from it. A ball turns about its centre, the point: its tip lies the
// radius down the axis. A torus job without avoidance named the tip turned about the corner
// centre, off its level by the corner radius times (1 - cos tilt).
TEST(Rough5xRefusal, NamesTheTipTheToolTurnsAbout) {
  const qdtest::MessageCapture capture;
  csysResetState();  // the place in the computation's lengths, as the toolpath's
  GlobalParams& g = *parGlobalBlock();
  const std::int16_t keptType = g.frtyp;
  const double t = 25 * std::acos(-1.0) / 180;
  const Point3D axis{std::sin(t), 0, std::cos(t)};
  const Point3D up{0, 0, 1};
  const Point3D tip{4, 5, -2};
  const double r = 0.75;  // the corner radius of the torus, the radius of the ball
  const auto along = [](const Point3D& p, double d, const Point3D& a) {
    return Point3D{p.x + d * a.x, p.y + d * a.y, p.z + d * a.z};
  };
  struct Case {
    const char* name;
    int cutterType;
    Point3D point;
    bool uprightPoint;
    Point3D named;
  } cases[] = {
      {"torus, upright run", 3, along(tip, r, up), true, tip},
      {"torus, leaning tool", 3, along(tip, r, axis), false, tip},
      {"ball, upright run", 1, along(tip, r, axis), true, tip},
      {"ball, leaning tool", 1, along(tip, r, axis), false, tip},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qdtest::capturedMessages().clear();
    rough5xRefusalResetState();
    g.frtyp = static_cast<std::int16_t>(k.cutterType);
    rough5xNoteRefusedPose(k.point, axis, kRough5xPartHolder, k.uprightPoint);
    rough5xSendRefusal(k.point.z, r);
    ASSERT_FALSE(qdtest::capturedMessages().empty());
    const std::vector<std::string> f = fields(qdtest::capturedMessages()[0]);
    ASSERT_EQ(f.size(), 9u) << qdtest::capturedMessages()[0];
    EXPECT_NEAR(std::atof(f[2].c_str()), k.named.x, 1e-6);
    EXPECT_NEAR(std::atof(f[3].c_str()), k.named.y, 1e-6);
    EXPECT_NEAR(std::atof(f[4].c_str()), k.named.z, 1e-6);
  }
  g.frtyp = keptType;
}

namespace {

namespace gen = qdtest::gen;

// A boss of radius 3 standing on z 0, its half toward -y up to 16 and its half toward +y up to 8,
// and a post 1 x 1 up to 12.8, 6 from the boss's axis at 40 degrees.
gen::Mesh stepBoss() {
  gen::Mesh m;
  for (const bool tall : {true, false}) {
    std::vector<gen::Vec> ring;
    const double from = tall ? std::numbers::pi : 0.0;
    for (int k = 0; k <= 24; ++k) {
      const double a = from + std::numbers::pi * k / 24;
      ring.push_back({3 * std::cos(a), 3 * std::sin(a), 0});
    }
    gen::detail::prism(m, ring, {0, tall ? -1.0 : 1.0, 0}, 0, tall ? 16 : 8);
  }
  const double a = 40 * std::numbers::pi / 180, cx = 6 * std::cos(a), cy = 6 * std::sin(a);
  gen::detail::box(m, {cx - 0.5, cy - 0.5, 0}, {cx + 0.5, cy + 0.5, 12.8});
  m.triangles = m.tris.size();
  return m;
}

// A flat end mill of diameter 2, 12 out of a holder 3 wide, roughs the boss from the stock's top
// 5 down to 2 with the automatic tilt ("*TILT_MODE" 0) of tiltAngle, the holder neither checked
// nor avoided ("*COLL_CHECK_5AX" 0, "*AVOID_COLL" 0). Upright, the holder meets the tall half from
// level 4 down; leaning 15 degrees away from it, it is free. The runs lean there and blend back
// to upright along the path; the post stands beside them where they lean on, lower than the
// upright holder's lower end, in the way of the leaning holder.
constexpr double kBossAllowance = 0.04, kBossMargin = 2.0 / 500, kBossStockTop = 5;
const tpc::Band kBossHolder{1.5, 12, 20};

std::string bossJob(const std::string& name, double tiltAngle) {
  std::ostringstream job;
  job << "*APT " << name << ".pof\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 1\n"
      << "*TOTAL_TOOL_LENGTH 12\n*DIAMETER2 2\n*LENGTH2 0\n*DIAMETER1 2\n*LENGTH1 0\n"
      << "*DIAMETER3 3\n*LENGTH3 0\n*DIAMETER4 3\n*LENGTH4 8\n*HOLDER_CLEARANCE 0.08\n"
      << "*HEAD_CLEARANCE 0.16\n*AUFMASS " << kBossAllowance << "\n*OBERFL " << kBossStockTop
      << "\n*TIEF 2\n*VERTZUSTEL 1\n*HORIZUSTEL 1\n*STEP_MAX 2\n*SICHEBENE 30\n*SICHDIST 0.4\n"
      << "*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 0\n*AVOID_COLL 0\n*AVOID_STRATEGY 3\n"
      << "*TILT_MAX 30\n*TILT_MODE 0\n*TILT_ANGLE " << tiltAngle << "\n";
  return job.str();
}

class VerticalRun : public qdtest::TempDirTest {
 protected:
  void TearDown() override {
    roughSetRunEmitFn(nullptr);
    qdtest::judge5x::jobBands().clear();
  }
  // Writes the part and runs the job, the holder as built taken on the way; the status word, the
  // POF's text and the part as the checker reads them.
  static int run(const std::string& name, double tiltAngle, std::string* text, tpc::Path* path,
                 tpc::Mesh* part) {
    EXPECT_TRUE(gen::writeStl("part.stl", stepBoss(), gen::Encoding::kBinary));
    qdtest::writeFile(name + ".CFG", bossJob(name, tiltAngle));
    qdtest::judge5x::jobBands().clear();
    roughSetRunEmitFn(qdtest::judge5x::captureBuilt);
    const int status = qdtest::runRoughJob(name);
    roughSetRunEmitFn(nullptr);
    qdtest::judge5x::buildBandsOf(name);  // a job refused before its first run went out
    *text = qdtest::readFile(name + ".pof");
    EXPECT_TRUE(tpc::passes(tpc::readPofText(*path, *text, tpc::Tool::flat(1))));
    EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", *part)));
    EXPECT_TRUE(tpc::passes(
        tpc::checkNoGouge3D(*path, *part, {.allowance = kBossAllowance, .tol = kBossMargin})));
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(*path, *part, {kBossHolder}, {kBossMargin})));
    return status;
  }
};

}  // namespace

// Where the runs lean as the tilt step asks (tilt 15), the post meets the leaning tool while the
// upright one clears it. The run, which writes the upright axis wherever its holder is free, was
// refused there at the lean asked, its note saying the upright axis was free: the tilt step's
// holder check judged the axes it asked before they were blended back to upright, and the tool
// check the lean, not the upright axis the run writes. It runs to its end, its POF clean of
// gouges, of the holder in part or stock and of tilts beyond the limit.
TEST_F(VerticalRun, RunsToItsEndWhereTheUprightAxisIsFreeAndTheLeanAskedIsNot) {
  std::string text;
  tpc::Path path;
  tpc::Mesh part;
  const int status = run("lean", 15, &text, &path, &part);
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  ASSERT_EQ(status, 0) << (refusals.empty() ? "" : refusals[0]);
  EXPECT_TRUE(refusals.empty());
  const tpc::Stock stock{kBossStockTop, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  EXPECT_TRUE(tpc::passes(tpc::checkStockTool(path, stock, {kBossHolder}, {kBossMargin})));
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, 30)));
}

// "*TILT_ANGLE" 0 asks a lean of 5 degrees, too little to free the holder beside the tall half;
// the upright axis is not free there either. The run was refused there at the lean asked (tilt
// 5); it is refused at the upright axis (tilt 0, C 0), the one it tested and would write, naming
// the holder, which the checker, given the holder as built and the stock the run's moves left,
// finds in the part at the upright axis.
TEST_F(VerticalRun, IsRefusedAtTheUprightAxisWhereThatIsNotFree) {
  std::string text;
  tpc::Path path;
  tpc::Mesh part;
  ASSERT_EQ(run("upright", 0, &text, &path, &part), 1);
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  ASSERT_EQ(refusals.size(), 1u);
  const std::vector<std::string> f = fields(refusals[0]);
  ASSERT_EQ(f.size(), 9u) << refusals[0];
  EXPECT_EQ(f[5], "holder");
  EXPECT_EQ(f[7], "0");
  EXPECT_EQ(f[8], "0");
  // The upright cutter stands at its allowance on the wall: the margin is the holder's alone.
  constexpr double kMargin = 0.0005;
  const qdtest::judge5x::Job job{
      &part, tpc::Tool::flat(1), kBossAllowance, kBossStockTop, text, 0, false, kMargin};
  qdtest::judge5x::expectConfirmed(job, refusals[0]);
  qdtest::judge5x::Judged j;
  qdtest::judge5x::prepare(job, refusals[0], &j);
  std::string piece;
  EXPECT_GT(tpc::bodyPenetration(part, j.body, j.search.tip, {0, 0, 1}, &piece), kMargin);
  EXPECT_EQ(piece, "holder");
}

// ---- the free length an upright refusal names ---------------------------------------------------

namespace {

// A cone of radius 12 standing 60 high on a plate 50 x 50 (its top at 2): its flank rises 5 for
// every unit in, so a band of the tool that grows wider beside it meets the flank higher up.
gen::Mesh steepCone() {
  gen::Mesh m;
  gen::detail::box(m, {-25, -25, 0}, {25, 25, 2});
  constexpr int kSides = 48;
  for (int k = 0; k < kSides; ++k) {
    const double a = 2 * std::numbers::pi * k / kSides, b = 2 * std::numbers::pi * (k + 1) / kSides;
    gen::detail::tri(m, {12 * std::cos(a), 12 * std::sin(a), 2},
                     {12 * std::cos(b), 12 * std::sin(b), 2}, {0, 0, 62});
  }
  m.triangles = m.tris.size();
  return m;
}

// The hexagon of radius 22 about the cone's axis that bounds the roughing.
std::vector<qdtest::PlanePoint> hexagon() {
  std::vector<qdtest::PlanePoint> p;
  for (int k = 0; k < 6; ++k) {
    p.push_back({22 * std::cos(std::numbers::pi * k / 3), 22 * std::sin(std::numbers::pi * k / 3)});
  }
  return p;
}

// The job on the cone within the hexagon, as a parameter source or a configuration source: a flat
// end mill of diameter 3, `length` out of a shank band 5 wide and 6 long under a head 14 wide and
// 30 long, allowance 0.06, from 62 down to 2 in steps of 3; no key asks for tilt.
void writeConeJob(const std::string& name, double length, bool pcf) {
  std::ostringstream job;
  job.precision(12);
  const std::vector<qdtest::PlanePoint> hex = hexagon();
  std::ostringstream bnd;
  bnd.precision(12);
  if (pcf) {
    bnd << "qdmill exchange file\nqDX-Version: 1.0\nGeometry\nhexagon\n\n{\nv3Dtype(boundary)\n"
        << "oL( x[" << hex[0].x << "/" << hex[1].x << "] y[" << hex[0].y << "/" << hex[1].y
        << "] z[0/0] )\n";
    for (std::size_t k = 2; k <= hex.size(); ++k) {
      const qdtest::PlanePoint& p = hex[k % hex.size()];
      bnd << "oL( x[/" << p.x << "] y[/" << p.y << "] )\n";
    }
    bnd << "}\n";
    qdtest::writeFile("hex.qdx", bnd.str());
    job << "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 3\nallowance := 0.06\n"
        << "surface := 62\ndepth := 60\ninfeedDepth := 3\ninfeedLength := 1.2\n"
        << "clearancePlane := 100\nstrategy := contourParallel\ngeoSource := hex.qdx\n"
        << "pofFilename := " << name << ".pof\ntotalToolLength := " << length
        << "\ntoolHolderLength1 := 6\ntoolHolderDiameter1 := 5\ntoolHeadLength1 := 30\n"
        << "toolHeadDiameter1 := 14\n";
    qdtest::writeFile(name + ".pcf", job.str());
    return;
  }
  bnd << "**BND 1\n";
  for (const qdtest::PlanePoint& p : hex) bnd << "X" << p.x << " Y" << p.y << " Z0\n";
  bnd << "**END\n";
  qdtest::writeFile("hex.bnd", bnd.str());
  job << "*APPROX part.stl\n*APT " << name << ".pof\n*FRTYP 2\n*FRRADIUS 1.5\n*AUFMASS 0.06\n"
      << "*OBERFL 62\n*TIEF 2\n*VERTZUSTEL 3\n*HORIZUSTEL 1.2\n*SICHEBENE 100\n*BEARBEITRICHT 3\n"
      << "*BOUNDARY hex.bnd\n*TOTAL_TOOL_LENGTH " << length
      << "\n*LENGTH2 0\n*DIAMETER2 3\n*LENGTH1 6\n*DIAMETER1 5\n*LENGTH3 0\n*DIAMETER3 14\n"
      << "*LENGTH4 30\n*DIAMETER4 14\n";
  qdtest::writeFile(name + ".CFG", job.str());
}

struct ConeRun {
  int status = -1;
  std::string refusal;             // the argument of the refusal 6007 ("" where none)
  std::vector<std::string> notes;  // the notes 6008
  tpc::Path path;
};
ConeRun runConeJob(const std::string& name, double length, bool pcf) {
  writeConeJob(name, length, pcf);
  ConeRun r;
  r.status = pcf ? qdtest::runRoughSource(name) : qdtest::runRoughJob(name);
  EXPECT_TRUE(tpc::passes(tpc::readPof(r.path, name + ".pof", tpc::Tool::flat(1.5)))) << name;
  const std::vector<std::string> refusals = qdtest::messagesOf(r.path, 6007);
  EXPECT_LE(refusals.size(), 1u);
  if (!refusals.empty()) r.refusal = refusals[0];
  r.notes = qdtest::messagesOf(r.path, 6008);
  return r;
}

// The free length "frees it: <key> <length> (the job's ...)" names (NaN: none).
double freeingLength(const std::vector<std::string>& notes, const std::string& key) {
  for (const std::string& n : notes) {
    const std::string lead = "frees it: " + key + " ";
    const std::size_t at = n.find(lead);
    if (at != std::string::npos) return std::atof(n.c_str() + at + lead.size());
  }
  return std::nan("");
}

}  // namespace

// Beside the steep flank the upright holder's clearance grows by a sixth of each raise of the
// tool only, and the note named "a longer totalToolLength" with no number: at a free length of 31
// the eight raises it tried fell short. It names the length that frees the place, in either job
// form. The checker, given the holder and head as the library builds them, finds them in the part
// at the job's length there and clear of it at the named length; a run with that length is not
// refused at that place (it may be at another: the length frees the place, not the job), and its
// toolpath is clean of gouges and of the holder in the part.
TEST(Rough5xUprightLength, NamesTheLengthThatFreesThePlaceBesideASteepFlank) {
  constexpr double kLength = 31;
  for (const bool pcf : {true, false}) {
    SCOPED_TRACE(pcf ? "parameter source" : "configuration source");
    qdtest::ScopedTempDir dir;
    ASSERT_TRUE(gen::writeStl("part.stl", steepCone(), gen::Encoding::kBinary));
    const std::string key = pcf ? "totalToolLength" : "*TOTAL_TOOL_LENGTH";
    const ConeRun first = runConeJob("short", kLength, pcf);
    ASSERT_EQ(first.status, 1);
    const std::vector<std::string> f = fields(first.refusal);
    ASSERT_EQ(f.size(), 9u) << first.refusal;
    EXPECT_EQ(f[5], "holder");
    const double named = freeingLength(first.notes, key);
    ASSERT_FALSE(std::isnan(named)) << first.notes.back();
    EXPECT_GT(named, kLength) << first.notes.back();
    // The judge: the holder and head as built, standing upright on the tip named.
    writeConeJob("envelope", kLength, pcf);
    const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf(pcf ? "envelope" : "envelope.CFG");
    ASSERT_TRUE(env.built);
    tpc::ToolBody body;
    body.cutter = tpc::Tool::flat(1.5);
    body.allowance = 0.06;
    body.freeLength = kLength;
    body.bands = qdtest::cylinderBands<tpc::Band>(env);
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    const tpc::Vec3 tip{std::atof(f[2].c_str()), std::atof(f[3].c_str()), std::atof(f[4].c_str())};
    std::string piece;
    EXPECT_GT(tpc::bodyPenetration(part, body, tip, {0, 0, 1}, &piece), 0.0) << first.refusal;
    EXPECT_EQ(piece, "holder");
    tpc::ToolBody longer = body;
    longer.freeLength = named;
    for (tpc::Band& b : longer.bands) {
      b.z0 += named - kLength;
      b.z1 += named - kLength;
    }
    EXPECT_LT(tpc::bodyPenetration(part, longer, tip, {0, 0, 1}), 0.0) << first.notes.back();
    // The run with the named length: not refused at that place.
    const ConeRun again = runConeJob("named", named, pcf);
    if (again.status != 0) {
      const std::vector<std::string> g = fields(again.refusal);
      ASSERT_EQ(g.size(), 9u) << again.refusal;
      const double moved =
          std::hypot(std::atof(g[2].c_str()) - tip.x, std::atof(g[3].c_str()) - tip.y,
                     std::atof(g[4].c_str()) - tip.z);
      EXPECT_GT(moved, 1e-3) << "refused again at the place freed: " << again.refusal;
    }
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(again.path)));
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(again.path, part, {.allowance = 0.06, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(again.path, part, longer.bands)));
  }
}

// Where no free length is measured the note named "a longer" one and left the machinist to guess
// why; a third note says why none is named, by the job's own key, and none follows a named length.
TEST(Rough5xUprightLength, SaysWhyNoLengthIsNamed) {
  const qdtest::MessageCapture capture;
  csysResetState();
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double need, had, growth;
    bool cfgJob;
    const char* why;  // the third note ("" where there is none)
  } cases[] = {
      {"a length named", 3, 1, 2, true, ""},
      {"need not measured", nan, 1, nan, true,
       "6008,no *TOTAL_TOOL_LENGTH named: the clearance the checks need is not measured"},
      {"had not measured", 3, nan, nan, false,
       "6008,no totalToolLength named: the clearance had is not measured (four-corner facets or "
       "sub-models)"},
      {"clear by the need", 3, 3.5, nan, false,
       "6008,no totalToolLength named: the upright bands clear the part by the need at the places "
       "tried"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::capturedMessages().clear();
    rough5xRefusalResetState();
    rough5xSendUprightRefusal(5, 0, {1, 2, 5}, c.need, c.had, c.growth, c.cfgJob);
    const std::vector<std::string>& sent = qdtest::capturedMessages();
    ASSERT_EQ(sent.size(), std::strlen(c.why) == 0 ? 3u : 4u);
    EXPECT_EQ(sent[2].find("a longer") == std::string::npos, std::strlen(c.why) == 0) << sent[2];
    if (std::strlen(c.why) != 0) EXPECT_EQ(sent[3], c.why);
  }
}
