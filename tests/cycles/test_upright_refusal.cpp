// Tests of the refusal of a job that asks for no tilt, whose holder meets the part standing
// upright: the pose named is upright on the refused level, the independent checker finds the
// upright holder (grown by the clearance) in the part there, the clearance the note says the
// checks need is the one the run lacks (a tool longer by need less had runs), the place is in the
// frame the level is in, and the advice names only keys the job's kind can set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"

namespace {

namespace gen = qdtest::gen;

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

// The free length the note "frees it: <key> <length> (the job's <job>), ..." names under key
// (NaN when it names none).
double namedLength(const std::string& note, const std::string& key) {
  const std::string lead = "frees it: " + key + " ";
  const std::size_t at = note.find(lead);
  if (at == std::string::npos) return std::nan("");
  return std::stod(note.substr(at + lead.size()));
}

// The job's parameter source of the first test, with its free length.
std::string uprightPcf(const std::string& name, const std::string& freeLength) {
  return "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
         "surface := 10\ndepth := 6.5\ninfeedDepth := 2.5\ninfeedLength := 6\n"
         "clearancePlane := 60\nstrategy := contourParallel\npofFilename := " +
         name + ".pof\ntotalToolLength := " + freeLength +
         "\ntoolHolderLength1 := 0\ntoolHolderDiameter1 := 10\n"
         "toolHeadLength2 := 0\ntoolHeadDiameter2 := 30\ntoolHeadLength1 := 40\n"
         "toolHeadDiameter1 := 30\n";
}

// A flat end mill of diameter 10, 6 out of a holder 30 wide and 40 long, roughing the box on the
// plate (box top 9.2) from 10 in steps of 2.5: at the level 5 beside the box the holder's lower end
// stands 1.8 above the box's top, within the 3.7 the checks keep. The job asks for no tilt, so the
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
      qdtest::writeFile(name + ".pcf", uprightPcf(name, "6"));
      EXPECT_EQ(qdtest::runRoughSource(name), 1);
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
    // The head as the checks build it: the holder grown by "*HEAD_CLEARANCE", the allowance and
    // 1.2 chords of half the head clearance (2 + 0.5 + 1.2).
    EXPECT_NEAR(need, 3.7, 1e-6);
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
    // The note names the free length that frees the place, by the job's own key (a parameter
    // source's was named no length at all): at least the 6 less had plus need, and the job's own
    // value beside it. A run with it goes past the refused level.
    const double named = namedLength(notes[1], c.pcf ? "totalToolLength" : "*TOTAL_TOOL_LENGTH");
    ASSERT_FALSE(std::isnan(named)) << notes[1];
    EXPECT_GE(named, 6 + need - had) << notes[1];
    EXPECT_LT(named, 6 + need - had + 0.2) << notes[1];
    EXPECT_NE(notes[1].find("(the job's 6)"), std::string::npos) << notes[1];
    if (c.pcf) {
      std::ostringstream length;
      length << named;
      qdtest::writeFile("longer.pcf", uprightPcf("longer", length.str()));
      const int status = qdtest::runRoughSource("longer");
      tpc::Path longer;
      ASSERT_TRUE(tpc::passes(tpc::readPof(longer, "longer.pof", tpc::Tool::flat(5))));
      const std::vector<std::string> again = qdtest::messagesOf(longer, 6007);
      if (status != 0) {
        ASSERT_EQ(again.size(), 1u) << status;
        EXPECT_LT(std::stod(fieldsOf(again[0])[1]), std::stod(f[1]) - 1e-6)
            << "refused again at the same level: " << again[0];
      }
      tpc::Mesh box;
      ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", box)));
      EXPECT_TRUE(tpc::passes(tpc::checkSanity(longer)));
      EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(longer, box, {.allowance = 0.5, .tol = 0.01})));
    }
  }
}

// ---- the clearance needed, against the tool length the run needs ----------------------------

// An inch part: a plate 0.7 x 0.55 with its top at 0.1 and a block 0.3 x 0.25 on it up to 0.44, as
// seen from the tool frame; written through `frame` (the tool frame's origin and axes in the
// file: a point p of the tool frame lies at o + p.x x + p.y y + p.z z), each box's corners
// mapped (the frames below keep boxes boxes).
struct ToolFrame {
  gen::Vec o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  gen::Vec toFile(const gen::Vec& p) const {
    return {o.x + p.x * x.x + p.y * y.x + p.z * z.x, o.y + p.x * x.y + p.y * y.y + p.z * z.y,
            o.z + p.x * x.z + p.y * y.z + p.z * z.z};
  }
  std::string keys() const {
    std::ostringstream out;
    const auto line = [&out](const char* key, const gen::Vec& v) {
      out << key << ' ' << v.x << ' ' << v.y << ' ' << v.z << '\n';
    };
    line("*WZKO_O", o);
    line("*WZKO_X", x);
    line("*WZKO_Y", y);
    line("*WZKO_Z", z);
    return out.str();
  }
};

constexpr gen::Vec kPlate{0.7, 0.55, 0.1}, kBlockLo{0.2, 0.15, 0.1}, kBlockHi{0.5, 0.4, 0.44};
void writeInchBlock(const ToolFrame& frame) {
  gen::Mesh m;
  const auto box = [&](const gen::Vec& lo, const gen::Vec& hi) {
    const gen::Vec a = frame.toFile(lo), b = frame.toFile(hi);
    gen::detail::box(m, {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                     {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)});
  };
  box({0, 0, 0}, {kPlate.x, kPlate.y, 0.1});
  box({kBlockLo.x, kBlockLo.y, 0.1}, {kBlockHi.x, kBlockHi.y, 0.44});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

struct InchCutter {
  const char* name;
  int type;  // "*FRTYP"
  double corner;
  tpc::Tool tool;
};

// The job that asks for no tilt on the block: a cutter of diameter 0.1 standing `freeLength` out
// of a holder 0.5 wide, allowance 0.005, "*HOLDER_CLEARANCE" 0.02, "*HEAD_CLEARANCE" 0.04; one
// level, at 0.2, where the holder's lower end stands 0.06 above the block's top for a free length
// of 0.3.
void writeInchJob(const std::string& name, const InchCutter& c, double freeLength,
                  const std::string& more = "") {
  std::ostringstream job;
  job.precision(12);
  job << "*APT " << name << ".pof\n*APPROX part.stl\n*INCH 1\n*FRTYP " << c.type
      << "\n*FRRADIUS 0.05\n*FRBOGEN " << c.corner << "\n*TOTAL_TOOL_LENGTH " << freeLength
      << "\n*LENGTH2 0\n*DIAMETER2 0.1\n*LENGTH1 0\n*DIAMETER1 0.1\n*LENGTH3 0\n*DIAMETER3 0.5\n"
         "*LENGTH4 1.0\n*DIAMETER4 0.5\n*HOLDER_CLEARANCE 0.02\n*HEAD_CLEARANCE 0.04\n"
         "*AUFMASS 0.005\n*OBERFL 0.5\n*TIEF 0.2\n*VERTZUSTEL 0.3\n*HORIZUSTEL 0.08\n"
         "*SICHEBENE 0.8\n*SICHDIST 0.05\n*BEARBEITRICHT 3\n"
      << more;
  qdtest::writeFile(name + ".CFG", job.str());
}

// The run's status, and its refusal's argument and first note (empty when there is none).
struct InchRun {
  int status = -1;
  std::string refusal, note, frees;  // frees: the second note, what frees the place
  tpc::Path path;
};
InchRun runInchJob(const std::string& name, const InchCutter& c, double freeLength,
                   const std::string& more = "") {
  writeInchJob(name, c, freeLength, more);
  InchRun r;
  r.status = qdtest::runRoughJob(name);
  EXPECT_TRUE(tpc::passes(tpc::readPof(r.path, name + ".pof", c.tool))) << name;
  const std::vector<std::string> refusals = qdtest::messagesOf(r.path, 6007);
  const std::vector<std::string> notes = qdtest::messagesOf(r.path, 6008);
  if (!refusals.empty()) r.refusal = refusals[0];
  if (!notes.empty()) r.note = notes[0];
  if (notes.size() > 1) r.frees = notes[1];
  return r;
}

// The figures of the note "upright holder: needs up to <need> (...), had <had>".
bool needAndHad(const std::string& note, double* need, double* had) {
  const std::size_t needAt = note.find("needs up to ");
  const std::size_t hadAt = note.find(", had ");
  if (needAt == std::string::npos || hadAt == std::string::npos) return false;
  *need = std::stod(note.substr(needAt + 12));
  *had = std::stod(note.substr(hadAt + 6));
  return true;
}

// The inch job refused with a flat cutter 0.3 out of its holder, the holder 0.06 above the block:
// the note said the checks need 0.06 (the two clearances), while the run needed 0.069 (the head
// grown by "*HEAD_CLEARANCE", the allowance and the chords); a tool longer by need - had was
// refused again. The note's need, less its had, is the tool length the run lacks: found by
// bisecting the free length over whole runs (flat), and bracketed by two runs for each cutter: a
// hair short of need - had longer it is refused, a hair past it the run goes to its end and its
// holder, grown by need, clears the part.
TEST(UprightRefusal, NeedLessHadIsTheLengthTheRunLacks) {
  const InchCutter cutters[] = {{"flat", 2, 0, tpc::Tool::flat(0.05)},
                                {"ball", 1, 0, tpc::Tool::ball(0.05)},
                                {"torus", 3, 0.01, tpc::Tool::torus(0.05, 0.01)}};
  constexpr double kFree = 0.3;
  constexpr double kHair = 0.0005;
  for (const InchCutter& c : cutters) {
    SCOPED_TRACE(c.name);
    qdtest::ScopedTempDir dir;
    writeInchBlock(ToolFrame{});
    const InchRun first = runInchJob("inch", c, kFree);
    ASSERT_EQ(first.status, 1);
    double need = 0, had = 0;
    ASSERT_TRUE(needAndHad(first.note, &need, &had)) << first.note;
    EXPECT_NEAR(had, 0.06, 0.001) << first.note;
    ASSERT_GT(need, had) << first.note;
    const double lacks = need - had;
    if (c.type == 2) {
      // The least free length that runs: refused below lo, runs at hi.
      double lo = kFree, hi = kFree + 0.016;
      ASSERT_EQ(runInchJob("bisect", c, hi).status, 0);
      while (hi - lo > 0.001) {
        const double mid = (lo + hi) / 2;
        (runInchJob("bisect", c, mid).status == 0 ? hi : lo) = mid;
      }
      EXPECT_NEAR(lacks, (lo + hi) / 2 - kFree, 0.001) << first.note;
    } else {
      EXPECT_EQ(runInchJob("short", c, kFree + lacks - 0.002).status, 1) << first.note;
    }
    const InchRun longer = runInchJob("longer", c, kFree + lacks + kHair);
    EXPECT_EQ(longer.status, 0) << first.note << " | " << longer.refusal << " | " << longer.note;
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(longer.path)));
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(longer.path, part, {.allowance = 0.005, .tol = 0.001})));
    EXPECT_TRUE(
        tpc::passes(tpc::checkLinks3D(longer.path, part, {.surface = 0.5}, {.allowance = 0.005})));
    const double bottom = kFree + lacks + kHair;
    EXPECT_TRUE(tpc::passes(
        tpc::checkHolder(longer.path, part, {{0.25 + need, bottom - need, bottom + 1.0}})));
    // The free length the second note names frees the place: no shorter than need less had
    // longer, rounded up to two digits past the first, and a run with it goes to its end.
    const double named = namedLength(first.frees, "*TOTAL_TOOL_LENGTH");
    ASSERT_FALSE(std::isnan(named)) << first.frees;
    EXPECT_GE(named, kFree + lacks) << first.frees;
    EXPECT_LE(named, kFree + lacks + 0.011) << first.frees;
    EXPECT_NE(first.frees.find("(the job's 0.3)"), std::string::npos) << first.frees;
    EXPECT_EQ(runInchJob("named", c, named).status, 0) << first.frees;
  }
}

// ---- the place in the frame of the level --------------------------------------------------------

// "<level>,<x>,<y>,<z>,..." after "6007,": the level and the tip.
std::vector<double> levelAndTip(const std::string& refusal) {
  const std::vector<std::string> f = fieldsOf(refusal);
  std::vector<double> out;
  for (std::size_t i = 1; i < 5 && i < f.size(); ++i) out.push_back(std::stod(f[i]));
  return out;
}

// A refusal gave its level in the tool frame and its tip in the part file's: with the tool frame
// turning the file's -y up, the tip's z was not the level. The same block seen from the same tool
// frame, written once as it stands in the tool frame and once turned (and moved) in the file, is
// refused with the same level, tip and axis; the flat mill's tip has the level for its z. A run
// that turns its own tool system about z ("*CLEAR_ANGLE" 90) still names the tip in the job's
// frame: beside the block, over the plate (turned, it lay off the plate).
TEST(UprightRefusal, NamesLevelAndTipInTheToolFrame) {
  const InchCutter flat{"flat", 2, 0, tpc::Tool::flat(0.05)};
  const ToolFrame turned{{0.3, 0.8, -0.1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  struct FrameCase {
    ToolFrame frame;
    const char* more;
  };
  const FrameCase cases[] = {
      {ToolFrame{}, ""},
      {turned, ""},
      {turned, "*CLEAR_ANGLE 90\n"},
      {turned,
       "*CLEAR_ANGLE 90\n*TILT_MODE 0\n*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
       "*TILT_MAX 3\n"}};
  std::vector<std::string> refusals;
  for (const FrameCase& c : cases) {
    qdtest::ScopedTempDir dir;
    writeInchBlock(c.frame);
    const InchRun run = runInchJob("framed", flat, 0.3, c.frame.keys() + c.more);
    EXPECT_EQ(run.status, 1);
    refusals.push_back(run.refusal);
  }
  ASSERT_EQ(refusals.size(), 4u);
  // The run turned about z, upright and leaning (a tilt of 3 degrees does not free the holder).
  for (std::size_t k = 2; k < 4; ++k) {
    const std::vector<double> clear = levelAndTip(refusals[k]);
    ASSERT_EQ(clear.size(), 4u) << refusals[k];
    EXPECT_NEAR(clear[3], clear[0], 1e-6) << refusals[k];
    const double outX = std::max({kBlockLo.x - clear[1], clear[1] - kBlockHi.x, 0.0});
    const double outY = std::max({kBlockLo.y - clear[2], clear[2] - kBlockHi.y, 0.0});
    EXPECT_GT(std::hypot(outX, outY), 0.05) << "beside the block: " << refusals[k];
    EXPECT_LT(std::hypot(outX, outY), 0.25) << "under the holder: " << refusals[k];
  }
  const std::vector<double> upright = levelAndTip(refusals[0]);
  const std::vector<double> seen = levelAndTip(refusals[1]);
  ASSERT_EQ(upright.size(), 4u) << refusals[0];
  ASSERT_EQ(seen.size(), 4u) << refusals[1];
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(seen[i], upright[i], 1e-5) << refusals[1];
  EXPECT_NEAR(seen[3], seen[0], 1e-6) << "the tip on the level: " << refusals[1];
  EXPECT_NEAR(seen[0], 0.2, 0.001) << refusals[1];
  // The tip beside the block, over the plate, in the tool frame.
  EXPECT_TRUE(seen[1] > 0 && seen[1] < kPlate.x && seen[2] > 0 && seen[2] < kPlate.y)
      << refusals[1];
  EXPECT_EQ(fieldsOf(refusals[1]).back(), fieldsOf(refusals[0]).back());
}

}  // namespace
