// test_rough5x_advice.cpp - the advice after a five-axis refusal leads to a run. A new user's job
// in inches on a small gear (a ball of diameter 0.1, 0.4 out of a holder 0.4 wide, "*TILT_MAX" 30)
// is refused where the holder comes down beside the teeth. The independent checker confirms the
// refusal (every axis of the job's ranges, the holder and head as the library built them, the
// stock the refused run's POF left), finds the place free within the range the note advises, and
// the job with that change runs to its end, its toolpath clean, or is refused at a place the
// checker confirms. In a slot narrower than the holder no tilt helps: the checker finds no axis up
// to 89 degrees, and the longer free length the note names runs. The advice used to name every key
// of the search whatever it could do there: a user who raised "*TILT_MAX" as told met a refusal
// the checker did not confirm. In a channel a wider range that frees the refused place alone is
// named only where the run's own check with it passes the run's points about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/rough5x_advice.h"
#include "fiveaxis/built_envelope.h"
#include "gear_part.h"
#include "geometry/path_list.h"
#include "model/holder_path_check.h"
#include "model/holder_tool_check.h"
#include "model/machining_params.h"
#include "rough_job.h"
#include "support/reach_parts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 0.05;  // the ball's
constexpr double kAllowance = 0.005;
constexpr double kHolderRadius = 0.2;  // the job's holder, without clearance

// A gear of 10 teeth 0.5 high (root 0.38, tip 0.5) on a plate 1.4 wide, its top at 0.
const qdtest::GearShape kGear{10, 0.5, 0.38, 0, 0.5, 1.4, 0.1};

std::string gearJob(const std::string& pof, double tiltMax) {
  std::ostringstream job;
  job << "*APT " << pof
      << "\n*APPROX part.stl\n*INCH 1\n*FRTYP 1\n*FRRADIUS 0.05\n*TOTAL_TOOL_LENGTH 0.4\n"
         "*LENGTH2 0\n*DIAMETER2 0.1\n*LENGTH1 0\n*DIAMETER1 0.1\n*LENGTH3 0\n*DIAMETER3 0.4\n"
         "*LENGTH4 1.0\n*DIAMETER4 0.4\n*HOLDER_CLEARANCE 0.01\n*HEAD_CLEARANCE 0.02\n"
         "*AUFMASS 0.005\n*OBERFL 0\n*TIEF -0.5\n*VERTZUSTEL 0.1\n*HORIZUSTEL 0.05\n"
         "*SICHEBENE 0.3\n*SICHDIST 0.05\n*BEARBEITRICHT 3\n*STEP_MAX 0.03\n*XCOLL_CHECK 1\n"
         "*TILT_MODE 0\n*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*TOOL_TIP 1\n"
         "*TILT_MAX "
      << tiltMax << "\n";
  return job.str();
}

// "6007,<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>" split at its commas.
std::vector<std::string> fieldsOf(const std::string& message) {
  std::vector<std::string> f;
  std::stringstream in(message);
  for (std::string word; std::getline(in, word, ',');) f.push_back(word);
  return f;
}

// The judge of a refused place: the tool as the library built it for the job, the part, and the
// stock the refused run's moves left.
struct Judge {
  tpc::Mesh part;
  tpc::ToolBody body;
  tpc::StockColumns stock;
};

// The holder and head bands as built (cylinders of their larger radius) for a job, whose
// configuration source `job` names the POF "envelope.pof" (the envelope's run writes its own).
std::vector<tpc::Band> builtBands(const std::string& job) {
  qdtest::writeFile("envelope.CFG", job);
  const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf("envelope.CFG");
  EXPECT_TRUE(env.built);
  return qdtest::cylinderBands<tpc::Band>(env);
}

// The checker's search about the refused place for an axis clear of part and stock within the
// job's C ranges (the combined strategy's quarter turn) up to tiltMax degrees: free where it clears
// them by more than margin (a negative one: the cutter taken that much narrower, the margin 0).
tpc::AxisSearchResult searchAt(Judge j, const std::vector<std::string>& f, double tiltMax,
                               double margin, double pivotHeight = kRadius) {
  tpc::AxisSearch search;
  const double t = std::stod(f[7]) * kPi / 180, c = std::stod(f[8]) * kPi / 180;
  search.axis = {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  search.tip = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  search.pivotHeight = pivotHeight;  // a ball turns about its centre, a flat end mill its tip
  search.tiltMax = tiltMax;
  search.cCentre = std::stod(f[8]);
  search.cWide = 90;
  search.margin = std::max(margin, 0.0);
  j.body.allowance += std::min(margin, 0.0);
  search.stock = &j.stock;
  return tpc::searchFreeAxis(j.part, j.body, search);
}

// The job "<name>" with the tilt limit, run; its POF read and checked: no gouge, the holder clear
// of the part, the tilt within the limit, no rapid into stock or part. The judge takes the part
// and the tool (judgeStock: the stock the moves left, for a refusal). Returns the status.
int runChecked(const std::string& name, double tiltMax, const std::vector<tpc::Band>& bands,
               Judge* judge, tpc::Path* path) {
  qdtest::writeFile(name + ".CFG", gearJob(name + ".pof", tiltMax));
  const int status = qdtest::runRoughJob(name);
  EXPECT_TRUE(tpc::passes(tpc::readPof(*path, name + ".pof", tpc::Tool::ball(kRadius))));
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", judge->part)));
  const tpc::Mesh& part = judge->part;
  const double tol = 2 * kRadius / 500;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(*path, part, {.allowance = kAllowance, .tol = tol})))
      << name;
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(*path, part, {{kHolderRadius, 0.4, 1.4}}, {.tol = tol})))
      << name;
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(*path, tiltMax))) << name;
  const tpc::Stock stock{0, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(*path, part, stock, {.allowance = kAllowance})))
      << name;
  judge->body.cutter = tpc::Tool::ball(kRadius);
  judge->body.allowance = kAllowance;
  judge->body.freeLength =
      std::max({part.hi.x - part.lo.x, part.hi.y - part.lo.y, part.hi.z - part.lo.z});
  judge->body.bands = bands;
  return status;
}

// The stock the moves of path left, for the judge of its refusal.
void judgeStock(const tpc::Path& path, Judge* judge) {
  const tpc::Mesh& part = judge->part;
  const tpc::Stock stock{0, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  EXPECT_EQ(tpc::stockLeft(path, stock, judge->body.bands, judge->stock), "");
}

// The advice of a run beside the exhaustive search's at the same refused place, made while the
// run's holder model and stock are those the advice was checked against.
struct AdvicePair {
  Rough5xAdvice fast;
  Rough5xAdvice oracle;
};
std::vector<AdvicePair>& advicePairs() {
  static std::vector<AdvicePair> pairs;
  return pairs;
}
void besideOracle(const Rough5xAdviceScene& scene, const Point3D& place, const Point3D& asked,
                  const Rough5xAdvice& advice) {
  advicePairs().push_back({advice, rough5xAdviseRefusalExhaustive(scene, place, asked)});
}
struct OracleBeside {
  OracleBeside() {
    advicePairs().clear();
    rough5xSetAdviceObserver(besideOracle);
  }
  ~OracleBeside() { rough5xSetAdviceObserver(nullptr); }
  OracleBeside(const OracleBeside&) = delete;
  OracleBeside& operator=(const OracleBeside&) = delete;
};

// The fast search and the exhaustive one find the same: the same way out; a tilt at most the
// 5 degrees of a step more (the fast one refines the least tilt from its 4-degree grid to a
// degree, the oracle scans the degree grid whole); a free length no shorter (the fast one's grid
// of axes is coarser) and at most a cutter diameter longer than the oracle's.
void expectSameFindings(const AdvicePair& p, double cutterDiameter) {
  const Rough5xAdvice& f = p.fast;
  const Rough5xAdvice& o = p.oracle;
  ASSERT_NE(f.kind, Rough5xAdviceKind::kUnknown);
  EXPECT_EQ(static_cast<int>(f.kind), static_cast<int>(o.kind));
  if (f.kind != o.kind) return;
  EXPECT_GE(f.tiltMax, o.tiltMax);
  EXPECT_LE(f.tiltMax, o.tiltMax + 5);
  EXPECT_GE(f.cRange, o.cRange);
  EXPECT_LE(f.cRange, o.cRange + 15);
  if (f.kind == Rough5xAdviceKind::kFreeLength) {
    EXPECT_GE(f.lengthGrowth, o.lengthGrowth - 1e-9);
    EXPECT_LE(f.lengthGrowth, o.lengthGrowth + cutterDiameter);
  }
}

using AdviceScene = qdtest::TempDirTest;

TEST_F(AdviceScene, TheAdvisedTiltLeadsToARunOrToARefusalTheCheckerConfirms) {
  ASSERT_TRUE(qdtest::writeGearOnPlate("part.stl", kGear));
  const std::vector<tpc::Band> bands = builtBands(gearJob("envelope.pof", 30));
  ASSERT_FALSE(bands.empty());

  Judge judge;
  tpc::Path path;
  {
    const OracleBeside oracle;
    ASSERT_EQ(runChecked("gear30", 30, bands, &judge, &path), 1);
  }
  ASSERT_EQ(advicePairs().size(), 1u);
  expectSameFindings(advicePairs()[0], 2 * kRadius);
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  ASSERT_EQ(refusals.size(), 1u);
  const std::vector<std::string> f = fieldsOf(refusals[0]);
  ASSERT_EQ(f.size(), 9u) << refusals[0];
  judgeStock(path, &judge);
  // A refusal is confirmed where no axis clears part and stock by more than D/500.
  const double margin = 2 * kRadius / 500;
  const tpc::AxisSearchResult refused = searchAt(judge, f, 30, margin);
  EXPECT_FALSE(refused.wide.free) << refusals[0] << "\n" << refused.message;

  // "*TILT_MAX <t> frees it (tilt <a>, C <c> is free there; the job's 30)"
  const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
  ASSERT_FALSE(notes.empty());
  double advised = 0, freeTilt = 0, freeC = 0;
  ASSERT_EQ(std::sscanf(notes[0].c_str(), "6008,*TILT_MAX %lf frees it (tilt %lf, C %lf", &advised,
                        &freeTilt, &freeC),
            3)
      << notes[0];
  EXPECT_EQ(f[6], "*TILT_MAX");
  EXPECT_GT(freeTilt, 30);
  EXPECT_LE(freeTilt, advised);
  // The checker finds the place free within the advised range, the avoidance may take it there:
  // some axis clears part and stock, but for a graze within D/500 (the ball's flank above its
  // centre touches the wall it cut at every lean toward it; the checker takes the flank as wide as
  // the ball with the allowance, the library narrower by the ball's chord error).
  const tpc::AxisSearchResult widened = searchAt(judge, f, advised, -margin);
  EXPECT_TRUE(widened.wide.free) << notes[0] << "\n" << widened.message;

  // The job as advised.
  Judge again;
  tpc::Path advisedPath;
  const int status = runChecked("gearAdvised", advised, bands, &again, &advisedPath);
  // The share of a toolpath's work done (3010) goes to the host alone: no POF carries it.
  EXPECT_TRUE(qdtest::messagesOf(advisedPath, 3010).empty());
  if (status == 0) {
    EXPECT_TRUE(qdtest::messagesOf(advisedPath, 6007).empty());
    return;
  }
  ASSERT_EQ(status, 1);
  const std::vector<std::string> later = qdtest::messagesOf(advisedPath, 6007);
  ASSERT_EQ(later.size(), 1u);
  // The run as advised goes at least as far: refused at the same level or a deeper one.
  EXPECT_LE(std::stod(fieldsOf(later[0])[1]), std::stod(f[1])) << later[0] << "\n" << refusals[0];
  judgeStock(advisedPath, &again);
  const tpc::AxisSearchResult next = searchAt(again, fieldsOf(later[0]), advised, margin);
  EXPECT_FALSE(next.wide.free) << later[0] << "\n" << next.message;
}

}  // namespace

namespace {

// A block 60 x 80 x 30 (top at 0) with a slot 8 wide, 40 long and 20 deep, roughed to -15 (its
// first level at -12: a step goes no deeper than the free length) by a flat end mill of diameter 6
// standing 12 out of a holder 20 wide: at no tilt and no C does the holder fit the slot. The note
// names a longer free length, and the job with it runs.
std::string slotJob(const std::string& pof, double freeLength) {
  std::ostringstream job;
  job << "*APT " << pof
      << "\n*APPROX part.stl\n*BOUNDARY slot.bnd\n*BOUND_MODE 0\n*FRTYP 2\n*FRRADIUS 3\n"
         "*TOTAL_TOOL_LENGTH "
      << freeLength
      << "\n*LENGTH2 0\n*DIAMETER2 6\n*LENGTH1 0\n*DIAMETER1 6\n*DIAMETER3 20\n*LENGTH3 0\n"
         "*DIAMETER4 20\n*LENGTH4 40\n*HOLDER_CLEARANCE 0.5\n*HEAD_CLEARANCE 1\n*AUFMASS 0.3\n"
         "*OBERFL 0\n*TIEF -15\n*VERTZUSTEL 12\n*HORIZUSTEL 3\n*SICHEBENE 20\n*SICHDIST 2\n"
         "*BEARBEITRICHT 3\n*STEP_MAX 1\n*TILT_MODE 0\n*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n"
         "*AVOID_COLL 1\n*TILT_MAX 30\n";
  return job.str();
}

}  // namespace

TEST_F(AdviceScene, WhereNoTiltFreesTheHolderTheAdvisedFreeLengthDoes) {
  const qdtest::gen::Mesh slot = qdtest::gen::boxWithHoles(1, 1, 20, 60, 80, 30, 8, 40);
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", slot, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("slot.bnd",
                    "**BND\nX25 Y19 Z0\nX35 Y19 Z0\nX35 Y61 Z0\nX25 Y61 Z0\n"
                    "X25 Y19 Z0\n**END\n");
  qdtest::writeFile("slot.CFG", slotJob("slot.pof", 12));
  {
    const OracleBeside oracle;
    ASSERT_EQ(qdtest::runRoughJob("slot"), 1);
  }
  ASSERT_EQ(advicePairs().size(), 1u);
  expectSameFindings(advicePairs()[0], 6);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "slot.pof", tpc::Tool::flat(3))));
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  ASSERT_EQ(refusals.size(), 1u);
  const std::vector<std::string> f = fieldsOf(refusals[0]);
  ASSERT_EQ(f.size(), 9u) << refusals[0];
  EXPECT_EQ(f[6], "*TOTAL_TOOL_LENGTH");
  const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
  ASSERT_FALSE(notes.empty());
  double advised = 0, freeTilt = 0, freeC = 0;
  ASSERT_EQ(std::sscanf(notes[0].c_str(),
                        "6008,no tilt up to 89 nor C frees it; *TOTAL_TOOL_LENGTH %lf does (tilt "
                        "%lf, C %lf",
                        &advised, &freeTilt, &freeC),
            3)
      << notes[0];
  EXPECT_GT(advised, 12);
  // The checker: no axis up to 89 degrees, at any C, frees the holder of the job's tool there;
  // within the job's ranges one does with the advised free length.
  Judge judge;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", judge.part)));
  judge.body.cutter = tpc::Tool::flat(3);
  judge.body.allowance = 0.3;
  judge.body.freeLength = 80;  // as far as the part extends
  const tpc::Stock stock{0, judge.part.lo.x, judge.part.lo.y, judge.part.hi.x, judge.part.hi.y};
  judge.body.bands = builtBands(slotJob("envelope.pof", 12));
  ASSERT_EQ(tpc::stockLeft(path, stock, judge.body.bands, judge.stock), "");
  const double margin = 6.0 / 500;
  tpc::AxisSearch any;
  any.tip = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  any.tiltMax = 89;
  any.tiltStep = 1;
  any.cStep = 2;
  any.margin = margin;
  any.stock = &judge.stock;
  const tpc::AxisSearchResult none = tpc::searchFreeAxis(judge.part, judge.body, any);
  EXPECT_FALSE(none.all.free) << none.message;
  Judge longer = judge;
  longer.body.bands = builtBands(slotJob("envelope.pof", advised));
  ASSERT_FALSE(longer.body.bands.empty());
  EXPECT_TRUE(searchAt(longer, f, 30, margin, 0).wide.free);
  // The job with that free length runs, clean.
  qdtest::writeFile("slotAdvised.CFG", slotJob("slotAdvised.pof", advised));
  ASSERT_EQ(qdtest::runRoughJob("slotAdvised"), 0);
  tpc::Path ran;
  ASSERT_TRUE(tpc::passes(tpc::readPof(ran, "slotAdvised.pof", tpc::Tool::flat(3))));
  const tpc::Mesh& part = judge.part;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(ran, part, {.allowance = 0.3, .tol = margin})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkHolder(ran, part, {{10, advised, advised + 40}}, {.tol = margin})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(ran, part, stock, {.allowance = 0.3})));
}

namespace {

// A channel: a plate 30 x 60 x 5 and two walls 2.5 thick and 40 high along x, 14 apart, closed by
// a rib at one end: a slot narrower than the holder, its walls taller than the free length. A flat
// end mill of diameter 9, 18 out of a holder 22.5 wide, forced to lean 20 degrees along the slot:
// at its open end the holder leans out of it, a little further in no tilt frees it.
std::string channelJob(const std::string& pof) {
  return "*APT " + pof +
         "\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 4.5\n*TOTAL_TOOL_LENGTH 18\n*DIAMETER2 9\n"
         "*LENGTH2 0\n*DIAMETER1 9\n*LENGTH1 0\n*DIAMETER3 22.5\n*LENGTH3 0\n*DIAMETER4 22.5\n"
         "*LENGTH4 27\n*HOLDER_CLEARANCE 0.36\n*HEAD_CLEARANCE 0.72\n*AUFMASS 0.18\n*OBERFL 45\n"
         "*TIEF 0\n*VERTZUSTEL 4.5\n*HORIZUSTEL 4.5\n*STEP_MAX 2.25\n*SICHEBENE 54\n*SICHDIST 1.8\n"
         "*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n"
         "*TILT_MAX 30\n*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n";
}

bool widensRange(const Rough5xAdvice& a) {
  return a.kind == Rough5xAdviceKind::kTilt || a.kind == Rough5xAdviceKind::kCRange ||
         a.kind == Rough5xAdviceKind::kTiltAndC;
}

// Whether the run's own tool check with the advice's wider range (its search, avoidance on)
// passes the scene's stretch.
bool runsCheckPasses(const Rough5xAdviceScene& scene, const Rough5xAdvice& a) {
  MachiningParams p = *scene.params;
  const double deg = kPi / 180;
  p.avoidCollisions = 1;
  if (a.kind != Rough5xAdviceKind::kCRange) p.maxTilt = std::max(p.maxTilt, a.tiltMax * deg);
  if (a.kind != Rough5xAdviceKind::kTilt) {
    p.cRangePos = std::max(p.cRangePos, a.cRange * deg);
    p.cRangeNeg = std::max(p.cRangeNeg, a.cRange * deg);
  }
  PathList* path = pathListNew(scene.stretch->count, 1);
  const bool copied = path != nullptr && pathListCopy(path, scene.stretch) == 1;
  const int count = copied ? path->count : -1;
  const bool passes =
      copied && holderCheckPathTool(scene.part, &p, path, 1, scene.tipRise) == kHolderPathFree &&
      path->count == count;
  pathListFree(path);
  return passes;
}

// At each refusal: the advice over the run's stretch, the advice at the place alone, and whether
// the run's check with either's wider range passes the stretch.
struct StretchFinding {
  Rough5xAdvice withStretch;
  Rough5xAdvice alone;
  bool withStretchPasses = false;
  bool alonePasses = false;
};
std::vector<StretchFinding>& stretchFindings() {
  static std::vector<StretchFinding> findings;
  return findings;
}
void checkStretch(const Rough5xAdviceScene& scene, const Point3D& place, const Point3D& asked,
                  const Rough5xAdvice& advice) {
  static bool inside = false;
  if (inside || scene.stretch == nullptr || scene.stretch->count < 2) return;
  inside = true;
  StretchFinding f;
  f.withStretch = advice;
  Rough5xAdviceScene alone = scene;
  alone.stretch = nullptr;
  f.alone = rough5xAdviseRefusal(alone, place, asked);
  if (widensRange(f.withStretch)) f.withStretchPasses = runsCheckPasses(scene, f.withStretch);
  if (widensRange(f.alone)) f.alonePasses = runsCheckPasses(scene, f.alone);
  inside = false;
  stretchFindings().push_back(f);
}

}  // namespace

// The advice is checked over the run's points about the refused place, not the place alone: at
// the channel's open end more tilt frees the place, but the next points, further in, stay refused
// with it. The run's own check is the judge: a wider range named passes the stretch, and one
// the place alone would name but the stretch's advice passes over does not.
TEST_F(AdviceScene, AWiderRangeIsNamedOnlyWhereTheRunsCheckPassesTheStretch) {
  qdtest::gen::Mesh channel;
  qdtest::gen::detail::box(channel, {0, 0, 0}, {30, 60, 5});
  qdtest::gen::detail::box(channel, {5, 21.5, 5}, {25, 24, 45});
  qdtest::gen::detail::box(channel, {5, 38, 5}, {25, 40.5, 45});
  qdtest::gen::detail::box(channel, {20, 24, 5}, {25, 38, 30});
  channel.triangles = channel.tris.size();
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", channel, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("channel.CFG", channelJob("channel.pof"));
  stretchFindings().clear();
  rough5xSetAdviceObserver(checkStretch);
  const int status = qdtest::runRoughJob("channel");
  rough5xSetAdviceObserver(nullptr);
  ASSERT_EQ(status, 1);
  ASSERT_EQ(stretchFindings().size(), 1u);
  const StretchFinding& f = stretchFindings()[0];
  ASSERT_NE(f.withStretch.kind, Rough5xAdviceKind::kUnknown);
  if (widensRange(f.withStretch)) {
    EXPECT_TRUE(f.withStretchPasses);
  }
  // The scene's point: the place alone is freed by a wider range the run cannot take.
  ASSERT_TRUE(widensRange(f.alone)) << static_cast<int>(f.alone.kind);
  EXPECT_NE(static_cast<int>(f.withStretch.kind), static_cast<int>(f.alone.kind));
  EXPECT_FALSE(f.alonePasses);
  EXPECT_EQ(static_cast<int>(f.withStretch.kind), static_cast<int>(Rough5xAdviceKind::kFreeLength));

  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "channel.pof", tpc::Tool::flat(4.5))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.18, .tol = 9.0 / 500})));
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, {{11.25, 18, 45}}, {.tol = 9.0 / 500})));
  const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("*TOTAL_TOOL_LENGTH"), std::string::npos) << notes[0];
}

namespace {

// A rotor of nine blades 0.6 thick (hub 4, reach 14, 10 high) roughed by a flat end mill of
// diameter 2.77 standing 5.54 out of a holder 6.92 wide, the axis forced to lean 20 degrees. The
// holder refuses it among the blades. The run does not test the upright axis against the stock (it
// keeps the axis a three-axis run would), and the advice's own test of the upright axis did not
// either: the note said "nothing to widen: tilt 0, C 0 is free there", where the upright holder
// stands 0.4 deep in the stock the blades leave.
std::string rotorJob(const std::string& pof, double freeLength) {
  std::ostringstream job;
  job << "*APT " << pof << "\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 1.38394\n*TOTAL_TOOL_LENGTH "
      << freeLength
      << "\n*DIAMETER2 2.767881\n*LENGTH2 0\n*DIAMETER1 2.767881\n*LENGTH1 0\n"
         "*DIAMETER3 6.919702\n*LENGTH3 0\n*DIAMETER4 6.919702\n*LENGTH4 8.303642\n"
         "*HOLDER_CLEARANCE 0.110715\n*HEAD_CLEARANCE 0.22143\n*AUFMASS 0.055358\n*OBERFL 10\n"
         "*TIEF 0\n*VERTZUSTEL 1.38394\n*HORIZUSTEL 1.38394\n*STEP_MAX 0.69197\n"
         "*SICHEBENE 12.767881\n*SICHDIST 0.553576\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n"
         "*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n*TILT_MAX 30\n*FORCE5X 1\n"
         "*TILT_MODE 10\n*TILT_ANGLE 20\n";
  return job.str();
}

// The rotor's tool: its cutter's radius, free length and allowance as rotorJob writes them.
constexpr double kRotorRadius = 1.38394, kRotorFreeLength = 5.535761, kRotorAllow = 0.055358;

// The judge of a rotor run: the part of "part.stl", the job's cutter and the holder and head as
// built for it (bands empty where the envelope could not be built).
void judgeRotor(Judge& judge) {
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", judge.part)));
  judge.body.cutter = tpc::Tool::flat(kRotorRadius);
  judge.body.allowance = kRotorAllow;
  judge.body.freeLength = 40;  // as far as the part extends
  judge.body.bands = builtBands(rotorJob("envelope.pof", kRotorFreeLength));
}

// The level of a run's refusal, or the job's depth for a run that ended.
double refusedLevel(const tpc::Path& path) {
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  return refusals.empty() ? -1e9 : std::stod(fieldsOf(refusals[0])[1]);
}

}  // namespace

TEST_F(AdviceScene, AForcedRunsNoteNamesNoUprightAxisTheStockBlocks) {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::rotor(9, 4, 14, 0.6),
                                    qdtest::gen::Encoding::kBinary));
  constexpr double kFlatRadius = kRotorRadius, kFreeLength = kRotorFreeLength, kAllow = kRotorAllow;
  qdtest::writeFile("rotor.CFG", rotorJob("rotor.pof", kFreeLength));
  ASSERT_EQ(qdtest::runRoughJob("rotor"), 1);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "rotor.pof", tpc::Tool::flat(kFlatRadius))));
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  ASSERT_EQ(refusals.size(), 1u);
  const std::vector<std::string> f = fieldsOf(refusals[0]);
  ASSERT_EQ(f.size(), 9u) << refusals[0];

  // The judge: the upright holder meets the stock the run left there.
  Judge judge;
  judgeRotor(judge);
  ASSERT_FALSE(judge.body.bands.empty());
  // The stock: the part's box from its top (the job's surface, 10) down, less what the moves cut.
  const tpc::Stock stock{10, judge.part.lo.x, judge.part.lo.y, judge.part.hi.x, judge.part.hi.y};
  ASSERT_EQ(tpc::stockLeft(path, stock, judge.body.bands, judge.stock), "");
  tpc::AxisSearch upright;
  upright.tip = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  upright.tiltMax = 0;
  upright.margin = 2 * kFlatRadius / 500;
  upright.stock = &judge.stock;
  const tpc::AxisSearchResult up = tpc::searchFreeAxis(judge.part, judge.body, upright);
  EXPECT_FALSE(up.all.free) << up.message;

  // No note names the upright axis free in the job's ranges; the one that names a longer free
  // length leads to a run that goes further.
  const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
  ASSERT_FALSE(notes.empty());
  double advised = 0;
  for (const std::string& note : notes) {
    EXPECT_EQ(note.find("nothing to widen: tilt 0, C 0"), std::string::npos) << note;
    const std::size_t at = note.find("; *TOTAL_TOOL_LENGTH ");
    if (at != std::string::npos) {
      advised = std::atof(note.c_str() + at + 21);
      break;
    }
  }
  ASSERT_GT(advised, kFreeLength) << notes[0];
  qdtest::writeFile("rotorAdvised.CFG", rotorJob("rotorAdvised.pof", advised));
  const int status = qdtest::runRoughJob("rotorAdvised");
  tpc::Path ran;
  ASSERT_TRUE(tpc::passes(tpc::readPof(ran, "rotorAdvised.pof", tpc::Tool::flat(kFlatRadius))));
  const double tol = 2 * kFlatRadius / 500;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(ran, judge.part, {.allowance = kAllow, .tol = tol})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(ran, judge.part, stock, {.allowance = kAllow})));
  if (status == 1) {
    EXPECT_LT(refusedLevel(ran), std::stod(f[1])) << qdtest::messagesOf(ran, 6007)[0];
  } else {
    EXPECT_EQ(status, 0);
  }
}

// The rotor's forced radial lean about a tool frame origin beside it and one 1000 away (every
// point's C about 0 there). The note said "no tilt up to 89 nor C frees it" where an axis with
// more tilt is free at the refused place, one the run's check could not take. The words are true:
// they name the axis free beyond the job's ranges, which the checker, given the holder as built,
// finds clear of the part there (to within the facets' sag).
TEST_F(AdviceScene, TheFreeLengthNoteNamesAnAxisFreeBeyondTheJobsRanges) {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::rotor(9, 4, 14, 0.6),
                                    qdtest::gen::Encoding::kBinary));
  constexpr double kFlatRadius = kRotorRadius, kFreeLength = kRotorFreeLength, kAllow = kRotorAllow;
  Judge judge;
  judgeRotor(judge);
  ASSERT_FALSE(judge.body.bands.empty());
  // The checker's bands are the facets' outer cylinders: a free axis clears the facets, which lie
  // up to a chord's sag inside.
  double sag = 0;
  const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf("envelope.CFG");
  for (const auto* list : {&env.holder, &env.head}) {
    for (const qdtest::BuiltBand& b : *list) {
      sag = std::max(sag, std::max(b.r1, b.r2) * (1 - std::cos(std::numbers::pi / b.sectors)));
    }
  }
  const tpc::Mesh& part = judge.part;
  const double margin = 2 * kFlatRadius / 500;
  struct Origin {
    const char* name;
    const char* job;
    double x;  // the tool frame's origin (x, 0, 0) in the part's file
  } origins[] = {{"beside the rotor", "near", 0}, {"1000 away", "far", -1000}};
  for (const Origin& o : origins) {
    SCOPED_TRACE(o.name);
    std::ostringstream frame;
    frame << "*WZKO_O " << o.x << " 0 0\n";
    const std::string name = o.job;
    qdtest::writeFile(name + ".CFG", rotorJob(name + ".pof", kFreeLength) + frame.str());
    ASSERT_EQ(qdtest::runRoughJob(name), 1);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(kFlatRadius))));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllow, .tol = margin})));
    const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
    ASSERT_EQ(refusals.size(), 1u);
    const std::vector<std::string> f = fieldsOf(refusals[0]);
    ASSERT_EQ(f.size(), 9u) << refusals[0];
    const std::vector<std::string> notes = qdtest::messagesOf(path, 6008);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].find("nor C frees it"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("no tilt up to 89 nor C the run can take frees it; *TOTAL_TOOL_LENGTH"),
              std::string::npos)
        << notes[0];
    double t = 0, c = 0;
    ASSERT_EQ(std::sscanf(notes[1].c_str(), "6008,tilt %lf, C %lf is free there beyond the job's",
                          &t, &c),
              2)
        << notes[1];
    EXPECT_NE(notes[1].find("the run could not take it"), std::string::npos) << notes[1];
    // The axis named, about the tip named (in the tool frame, moved back to the file's).
    constexpr double kDeg = 3.14159265358979323846 / 180;
    const tpc::Vec3 axis{std::sin(t * kDeg) * std::cos(c * kDeg),
                         std::sin(t * kDeg) * std::sin(c * kDeg), std::cos(t * kDeg)};
    const tpc::Vec3 tip{std::stod(f[2]) + o.x, std::stod(f[3]), std::stod(f[4])};
    EXPECT_LT(tpc::bodyPenetration(part, judge.body, tip, axis), sag) << notes[1];
  }
}
