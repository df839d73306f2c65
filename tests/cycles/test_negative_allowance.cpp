// test_negative_allowance.cpp - a negative allowance cuts every level the job plans, or the job is
// refused before any work naming the allowance: small generated parts (a pocket with an island, a
// box, a stepped block), an end mill, a ball and a torus, both strategies, the allowance swept
// from 0 down to the least the job check takes. Every POF is judged by the independent checker
// with the real cutter. And the holder of a tilting job keeps its own size under a negative
// allowance: the stock beside a side opening stays out of it as with the allowance 0.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"
#include "support/temp_dir.h"
#include "tilted_scene_job.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

namespace gen = qdtest::gen;

// The levels of every job: from the surface 4 down in steps of 1 to 2.
constexpr double kSurface = 4, kDepth = 2, kStep = 1;
constexpr double kRadius = 1;

// A block 14 x 10 up to the surface with a pocket 10 x 6 down to 1 and a round island of radius
// 1 in it up to the surface.
gen::Mesh islandsPart() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {14, 10, 1});
  gen::detail::box(m, {0, 0, 1}, {2, 10, kSurface});
  gen::detail::box(m, {12, 0, 1}, {14, 10, kSurface});
  gen::detail::box(m, {2, 0, 1}, {12, 2, kSurface});
  gen::detail::box(m, {2, 8, 1}, {12, 10, kSurface});
  gen::detail::prism(m, gen::detail::ngon(16, 1, 7, 5, 0), {7, 5, 0}, 1, kSurface);
  return m;
}

// A box 6 x 4 up to 3.5 on nothing: the levels run round it.
gen::Mesh boxPart() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {6, 4, 3.5});
  return m;
}

// A block 10 x 6 in two steps: up to 1.5 over its first half, up to 3.5 over the other.
gen::Mesh stepPart() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {5, 6, 1.5});
  gen::detail::box(m, {5, 0, 0}, {10, 6, 3.5});
  return m;
}

struct Part {
  const char* name;
  gen::Mesh (*make)();
};
const Part kParts[] = {{"islands", islandsPart}, {"box", boxPart}, {"step", stepPart}};

struct Cutter {
  const char* name;
  const char* keys;  // the job's tool type and corner radius
  tpc::Tool tool;
};
const Cutter kCutters[] = {
    {"flat", "toolType := endMill\n", tpc::Tool::flat(kRadius)},
    {"ball", "toolType := ballMill\n", tpc::Tool::ball(kRadius)},
    {"torus", "toolType := radiusMill\ncornerRadius := 0.4\n", tpc::Tool::torus(kRadius, 0.4)},
};

const char* const kStrategies[] = {"contourParallel", ""};

std::string number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

// Writes "<name>.pcf" on "part.stl": the cutter, the allowance and the strategy ("" the default).
void writeJob(const std::string& name, const Cutter& c, double allowance, const char* strategy) {
  std::string job = "polySource := part.stl\n" + std::string(c.keys) +
                    "toolDiameter := " + number(2 * kRadius) +
                    "\nallowance := " + number(allowance) + "\nsurface := " + number(kSurface) +
                    "\ndepth := " + number(kDepth) + "\ninfeedDepth := " + number(kStep) +
                    "\ninfeedFactor := 0.8\nclearancePlane := 8\npofFilename := " + name + ".pof\n";
  if (strategy[0] != '\0') job += "strategy := " + std::string(strategy) + "\n";
  qdtest::writeFile(name + ".pcf", job);
}

// The z of the feed moves that run in the plane at z (within 0.02): whether the path cuts there.
bool cutsAt(const tpc::Path& path, double z) {
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || std::fabs(m.from.z - m.to.z) > 1e-9) continue;
    if (std::hypot(m.from.x - m.to.x, m.from.y - m.to.y) < 1e-9) continue;
    if (std::fabs(m.to.z - z) < 0.02) return true;
  }
  return false;
}

// The allowances of the sweep: 0 and fractions of the radius taken from it, down to the least the
// job check takes (the cutter keeps 0.0108 of its radius) and past it. Every part takes the ends
// (0, the least, just past it); the fractions between are shared out among the parts, the islands
// (where the narrowed cutter lost its levels) taking half the radius and 0.9 of it.
constexpr double kLeast = -0.9892 * kRadius;
// The machining tolerance the gouge check grants (the job's 0.01 and the rounding of the POF).
constexpr double kTol = 0.011;
std::vector<double> sweptAllowances(int part) {
  const std::vector<double> between[] = {{0.5, 0.9}, {0.25, 0.75}, {0.95}};
  std::vector<double> a{0.0};
  for (double f : between[part]) a.push_back(-f * kRadius);
  for (double f : {0.9892, 0.99}) a.push_back(-f * kRadius);
  return a;
}

class NegativeAllowanceSweep : public qdtest::TempDirTest,
                               public ::testing::WithParamInterface<int> {};

// Every row cuts every level the allowance 0 cuts, no deeper into the part than the allowance's
// size as the real cutter measures it, or is refused at once with 1001 naming the allowance and
// the least it takes, with no move; no run ends with a collision or a computation failure. A
// cutter narrowed to 0.05 of its radius once culled the walls its own paths ran along and cut
// one level of three with exit 0 and no word.
TEST_P(NegativeAllowanceSweep, EveryLevelIsCutOrTheJobIsRefusedAtOnce) {
  const Part& part = kParts[GetParam() / 3];
  const Cutter& cutter = kCutters[GetParam() % 3];
  ASSERT_TRUE(gen::writeStl("part.stl", part.make(), gen::Encoding::kBinary));
  tpc::Mesh mesh;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  const tpc::MeshIndex index(mesh);
  for (const char* strategy : kStrategies) {
    std::vector<double> levels;
    for (double allowance : sweptAllowances(GetParam() / 3)) {
      const std::string name = std::string(cutter.name) + "_" +
                               (strategy[0] != '\0' ? strategy : "axis") + "_" + number(-allowance);
      SCOPED_TRACE(name);
      writeJob(name, cutter, allowance, strategy);
      const int status = qdtest::runRoughSource(name);
      tpc::Path path;
      EXPECT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", cutter.tool)));
      for (int code : {2003, 3506, 3003}) EXPECT_TRUE(qdtest::messagesOf(path, code).empty());
      const std::vector<std::string> refusals = qdtest::messagesOf(path, 1001);
      if (allowance < kLeast) {
        EXPECT_NE(status, 0);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find("allowance := " + number(allowance) + ": must be from " +
                                   number(kLeast) + " "),
                  std::string::npos)
            << refusals[0];
        EXPECT_TRUE(path.moves.empty());
        continue;
      }
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(refusals.empty());
      EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
      // The real cutter reaches into the part by the allowance's size and the machining
      // tolerance at most: the checker judges it with the job's allowance.
      EXPECT_TRUE(
          tpc::passes(tpc::checkNoGouge3D(path, index, {.allowance = allowance, .tol = kTol})));
      if (allowance == 0.0) {
        levels = qdtest::cutLevels(path);
        EXPECT_FALSE(levels.empty());
        continue;
      }
      for (double z : levels) EXPECT_TRUE(cutsAt(path, z)) << "level " << z << " missing";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PartsAndCutters, NegativeAllowanceSweep, ::testing::Range(0, 9),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kParts[p.param / 3].name) + "_" +
                                  kCutters[p.param % 3].name;
                         });

}  // namespace

namespace {

namespace scene = qdtest::scene5x;

// The stock over the side scene: top 20 over the part's box.
const tpc::Stock kSideStock{20, 0, 0, 40, 40};

// A base plate 40 x 40 with a wall 2 thick up to the stock's top at 18 <= x <= 20: the holder
// that leans away from the wall meets the stock beyond the boundary's end (x 23).
void writeSideScene() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -2}, {40, 40, 0});
  gen::detail::box(m, {18, 0, 0}, {20, 40, 20});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

using NegativeAllowanceHolder = qdtest::TempDirTest;

// The tilting job beside a side opening with a negative allowance: each run ends with its
// holder, at its own size, clear of the part and of the stock its moves left, or is refused
// naming what the tool meets (6007), as the allowance 0 is at level 14. The cutter running in the
// part on purpose meets it with the collision model's stand-in for the cutter at every axis, and
// that hit once hid the stock from the holder's check: exit 0 with the holder up to 3.5 deep in
// the stock beyond the opening. One row per cutter, each at an allowance it once ran through.
TEST_F(NegativeAllowanceHolder, TheHolderKeepsItsSizeBesideASideOpening) {
  writeSideScene();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  const struct {
    int cutter;
    const char* allowance;
  } rows[] = {{0, "-0.5"}, {1, "-0.25"}, {2, "-0.5"}};
  for (const auto& row : rows) {
    const scene::Cutter& c = scene::kCutters[row.cutter];
    const std::string name = std::string("side_") + c.name + "_" + (row.allowance + 1);
    SCOPED_TRACE(name);
    scene::writeSceneJob(name, c, {20.5, 5, 23, 12, 20, 14, 3});
    std::string job = qdtest::readFile(name + ".CFG");
    const std::size_t at = job.find("*AUFMASS 0.2\n");
    ASSERT_NE(at, std::string::npos);
    job.replace(at, 13, std::string("*AUFMASS ") + row.allowance + "\n");
    qdtest::writeFile(name + ".CFG", job);
    const int status = qdtest::runRoughJob(name);
    tpc::Path path;
    EXPECT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", c.tool)));
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, scene::kHolder, {0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkStockTool(path, kSideStock, scene::kHolder, {0.01, 0})));
    EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, 30)));
    EXPECT_TRUE(tpc::passes(
        tpc::checkNoGouge3D(path, part, {.allowance = std::stod(row.allowance), .tol = kTol})));
    for (int code : {2003, 3506, 3003}) EXPECT_TRUE(qdtest::messagesOf(path, code).empty());
    if (status != 0) {
      EXPECT_EQ(qdtest::messagesOf(path, 6007).size(), 1u) << status;
    }
  }
}

}  // namespace

namespace {

// A vice bar 12 x 6 in three steps along x, each a flat face open from above: a shelf up to 3.2
// over x 0..4, a step up to 3.95 over x 4..8 and the jaw up to the bar's top at 5 over x 8..12.
struct Flat {
  double x0, x1, z;
};
constexpr Flat kBarFlats[] = {{0, 4, 3.2}, {4, 8, 3.95}, {8, 12, 5}};
constexpr double kBarWidth = 6, kBarTop = 5, kBarBottom = 2;

gen::Mesh viceBar() {
  gen::Mesh m;
  double below = 0;
  for (const Flat& f : kBarFlats) {
    gen::detail::box(m, {f.x0, 0, below}, {12, kBarWidth, f.z});
    below = f.z;
  }
  return m;
}

// A job on the bar with the optimised step-down: the allowance, the step-down from the bar's top
// to 2, and the finder of the flat areas: the exact one of a parameter source
// ("autoStepDown := optimized"), or the one on the drop net of a ".CFG" job ("*PLANES_EXACT 0").
struct FlatsJob {
  double allowance;
  double infeed;
  bool dropNet;
};
const FlatsJob kFlatsJobs[] = {
    {0.3, 1, false},
    {0.0, 1, false},
    {-0.5, 1, false},
    {kLeast, 1, false},
    {-0.5, 0.5, false},  // a step-down level at every face's height less the
                         // allowance
    {-0.5, 1, true},
};

// The cutters' keys in a ".CFG" job, in the order of kCutters.
const char* const kCfgCutterKeys[] = {"*FRTYP 2\n", "*FRTYP 1\n", "*FRTYP 3\n*FRBOGEN 0.4\n"};

// Writes the job (stepover half the diameter: the torus' flat bottom overlaps itself) writing
// "<name>.pof"; returns the name to run.
std::string writeFlatsJob(const std::string& name, int cutter, const FlatsJob& j) {
  if (j.dropNet) {
    qdtest::writeFile(name + ".CFG", "*APPROX part.stl\n*APT " + name + ".pof\n" +
                                         kCfgCutterKeys[cutter] + "*FRRADIUS " + number(kRadius) +
                                         "\n*AUFMASS " + number(j.allowance) + "\n*OBERFL " +
                                         number(kBarTop) + "\n*TIEF " + number(kBarBottom) +
                                         "\n*VERTZUSTEL " + number(j.infeed) +
                                         "\n*HORIZUSTEL 1\n*SICHEBENE 8\n*STEP_MODE 3\n"
                                         "*PLANES_EXACT 0\n");
    return name + ".CFG";
  }
  qdtest::writeFile(name + ".pcf", "polySource := part.stl\n" + std::string(kCutters[cutter].keys) +
                                       "toolDiameter := " + number(2 * kRadius) +
                                       "\nallowance := " + number(j.allowance) +
                                       "\nsurface := " + number(kBarTop) +
                                       "\ndepth := " + number(kBarTop - kBarBottom) +
                                       "\ninfeedDepth := " + number(j.infeed) +
                                       "\ninfeedFactor := 0.5\nclearancePlane := 8\n"
                                       "autoStepDown := optimized\npofFilename := " +
                                       name + ".pof\n");
  return name + ".pcf";
}

// Whether a planar feed run of the path lies within tol of z.
bool cutsWithin(const tpc::Path& path, double z, double tol) {
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || std::fabs(m.from.z - m.to.z) > 1e-9) continue;
    if (std::hypot(m.from.x - m.to.x, m.from.y - m.to.y) < 1e-9) continue;
    if (std::fabs(m.to.z - z) <= tol) return true;
  }
  return false;
}

// The highest material the path leaves over the flat's cells at least a tool radius inside its
// edges (the checker's stock model, the stock's top at the bar's top), and where.
double standingOnFlat(const tpc::StockColumns& cols, const Flat& f, double* x, double* y) {
  double top = -1e300;
  for (int j = 0; j < cols.ny; ++j) {
    for (int i = 0; i < cols.nx; ++i) {
      const double cx = cols.x0 + (i + 0.5) * cols.cell, cy = cols.y0 + (j + 0.5) * cols.cell;
      if (cx < f.x0 + kRadius || cx > f.x1 - kRadius) continue;
      if (cy < kRadius || cy > kBarWidth - kRadius) continue;
      const auto* col = cols.at(i, j);
      if (col == nullptr || col->empty() || col->back()[1] <= top) continue;
      top = col->back()[1];
      *x = cx;
      *y = cy;
    }
  }
  return top;
}

class NegativeAllowanceFlats : public qdtest::TempDirTest,
                               public ::testing::WithParamInterface<int> {};

// Every flat face of the bar, its top included, gets the allowance the job asks, whatever its
// sign and with either finder: a pass at the face's height plus the allowance (the part's own
// heights are the oracle), no material left on the face above that height (the checker's stock
// model, for the cutters with a flat bottom; a ball leaves its scallops between passes), and no
// point of the part deeper in the cutter than the allowance. A negative allowance took the walls
// but not the flats: a flat end mill cut the flats at their heights plus 0 at every allowance
// from 0 down to the least, and the bar's top kept 0.99 more than asked.
TEST_P(NegativeAllowanceFlats, EveryFlatGetsItsAllowance) {
  const Cutter& cutter = kCutters[GetParam()];
  ASSERT_TRUE(gen::writeStl("part.stl", viceBar(), gen::Encoding::kBinary));
  tpc::Mesh mesh;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  const tpc::MeshIndex index(mesh);
  for (const FlatsJob& job : kFlatsJobs) {
    const std::string name = std::string(cutter.name) + "_" + number(job.allowance) + "_" +
                             number(job.infeed) + (job.dropNet ? "_net" : "");
    SCOPED_TRACE(name);
    const std::string source = writeFlatsJob(name, GetParam(), job);
    ASSERT_EQ(qdtest::runRoughSource(source), 0);
    tpc::Tool tool;
    ASSERT_TRUE(tpc::passes(tpc::readPofReference(name + ".pof", cutter.tool, tool)));
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tool)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {2003, 3506, 3003})));
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, index, {.allowance = job.allowance, .tol = kTol})));
    tpc::StockColumns cols;
    ASSERT_EQ(tpc::stockLeft(path, tpc::Stock{kBarTop, 0, 0, 12, kBarWidth}, {}, cols), "");
    for (const Flat& f : kBarFlats) {
      const double asked = f.z + job.allowance;
      if (asked >= kBarTop - kTol) continue;  // at or above the stock's top: nothing to cut
      EXPECT_TRUE(cutsWithin(path, asked, 0.002)) << "no pass at " << asked;
      if (cutter.tool.corner == cutter.tool.radius) continue;
      double x = 0, y = 0;
      const double left = standingOnFlat(cols, f, &x, &y);
      EXPECT_LE(left, asked + kTol) << "the flat at " << f.z << " keeps material up to " << left
                                    << " at (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cutters, NegativeAllowanceFlats, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kCutters[p.param].name);
                         });

}  // namespace
