// test_negative_allowance.cpp - a negative allowance cuts every level the job plans, or the job is
// refused before any work naming the allowance: small generated parts (a pocket with an island, a
// box, a stepped block), an end mill, a ball and a torus, both strategies, the allowance swept
// from 0 down to the least the job check takes. Every POF is judged by the independent checker
// with the real cutter. And the holder of a tilting job keeps its own size under a negative
// allowance: the stock beside a side opening stays out of it as with the allowance 0.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A slab 14 x 10 with a wall 4 wide up to the stock's top over x 10..14: the open floor over
// x 0..10 is the slab's top. The floor's height comes from the part's own triangles (floorOf).
constexpr double kSlabTop = 3, kSlabX = 14, kSlabY = 10, kWallX = 10;
constexpr double kSlabRadius = 2;  // the cutters of the slab jobs, diameter 4

gen::Mesh slabPart(double floor) {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {kSlabX, kSlabY, floor});
  gen::detail::box(m, {kWallX, 0, floor}, {kSlabX, kSlabY, kSlabTop});
  return m;
}

// The height of the highest upward horizontal triangle of the part over (x, y).
double floorOf(const tpc::Mesh& mesh, double x, double y) {
  double top = -1e300;
  for (const tpc::Triangle& t : mesh.triangles) {
    const tpc::Vec3 &a = t.v[0], &b = t.v[1], &c = t.v[2];
    if (std::fabs(a.z - b.z) > 1e-9 || std::fabs(a.z - c.z) > 1e-9) continue;
    const double d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(d > 0)) continue;  // downward or degenerate
    const double u = ((b.x - x) * (c.y - y) - (c.x - x) * (b.y - y)) / d;
    const double v = ((c.x - x) * (a.y - y) - (a.x - x) * (c.y - y)) / d;
    if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9) continue;
    top = std::max(top, a.z);
  }
  return top;
}

// The part of the move inside the open floor at least a radius inside its edges: the
// fractions [t0, t1] of the move, t0 >= t1 where it runs outside.
void clipToFloor(const tpc::Move& m, double* t0, double* t1) {
  const double lo[2] = {kSlabRadius, kSlabRadius};
  const double hi[2] = {kWallX - kSlabRadius, kSlabY - kSlabRadius};
  const double p0[2] = {m.from.x, m.from.y}, d[2] = {m.to.x - m.from.x, m.to.y - m.from.y};
  *t0 = 0;
  *t1 = 1;
  for (int k = 0; k < 2 && *t0 <= *t1; ++k) {
    if (std::fabs(d[k]) < 1e-12) {
      if (p0[k] < lo[k] || p0[k] > hi[k]) *t1 = -1;
      continue;
    }
    const double a = (lo[k] - p0[k]) / d[k], b = (hi[k] - p0[k]) / d[k];
    *t0 = std::max(*t0, std::min(a, b));
    *t1 = std::min(*t1, std::max(a, b));
  }
}

// Over the open floor: the length of the feed moves with the tip at or below z, and the lowest
// tip of a feed move.
double feedOverFloorBelow(const tpc::Path& path, double z, double* lowest) {
  double length = 0;
  *lowest = 1e300;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed) continue;
    double t0 = 0, t1 = 0;
    clipToFloor(m, &t0, &t1);
    if (t1 < t0) continue;
    const double z0 = m.from.z + t0 * (m.to.z - m.from.z), z1 = m.from.z + t1 * (m.to.z - m.from.z);
    *lowest = std::min({*lowest, z0, z1});
    if (z0 > z || z1 > z) continue;
    length += (t1 - t0) * std::hypot(m.to.x - m.from.x, m.to.y - m.from.y);
  }
  return length;
}

// The highest material the path leaves over the open floor at least a radius inside its edges,
// the wall's side included, and where; with lowest, the top of the lowest piece of each column
// (flat planes only leave the stock over the floors' passes, which the columns keep).
double standingOnSlab(const tpc::StockColumns& cols, bool lowest, double* x, double* y) {
  double top = -1e300;
  for (int j = 0; j < cols.ny; ++j) {
    for (int i = 0; i < cols.nx; ++i) {
      const double cx = cols.x0 + (i + 0.5) * cols.cell, cy = cols.y0 + (j + 0.5) * cols.cell;
      if (cx < kSlabRadius || cx > kWallX - kSlabRadius) continue;
      if (cy < kSlabRadius || cy > kSlabY - kSlabRadius) continue;
      const auto* col = cols.at(i, j);
      if (col == nullptr || col->empty()) continue;
      const double z = lowest ? col->front()[1] : col->back()[1];
      if (z <= top) continue;
      top = z;
      *x = cx;
      *y = cy;
    }
  }
  return top;
}

// One slab job: the cutter (index into kCutters, radius 2 here), the slab's thickness, the
// allowance, the roughing's lowest z ("*TIEF"), the form (a ".CFG" job on the drop-net finder,
// or a parameter source on the exact one) and flat planes only.
struct FloorJob {
  int cutter;
  double floor, allowance, depth;
  bool cfg, planesOnly;
};

const char* const kSlabCutters[] = {"toolType := endMill\n", "toolType := ballMill\n",
                                    "toolType := radiusMill\ncornerRadius := 0.8\n"};
const char* const kSlabCfgCutters[] = {"*FRTYP 2\n", "*FRTYP 1\n", "*FRTYP 3\n*FRBOGEN 0.8\n"};
const tpc::Tool kSlabTools[] = {tpc::Tool::flat(kSlabRadius), tpc::Tool::ball(kSlabRadius),
                                tpc::Tool::torus(kSlabRadius, 0.8)};

std::string writeFloorJob(const std::string& name, const FloorJob& j) {
  if (j.cfg) {
    qdtest::writeFile(name + ".CFG",
                      "*APPROX part.stl\n*APT " + name + ".pof\n" + kSlabCfgCutters[j.cutter] +
                          "*FRRADIUS " + number(kSlabRadius) + "\n*AUFMASS " + number(j.allowance) +
                          "\n*OBERFL " + number(kSlabTop) + "\n*TIEF " + number(j.depth) +
                          "\n*VERTZUSTEL 1\n*HORIZUSTEL 2\n*SICHEBENE 8\n"
                          "*STEP_MODE 3\n*PLANES_EXACT 0\n*PLANES_ONLY " +
                          (j.planesOnly ? "1" : "0") + "\n");
    return name + ".CFG";
  }
  qdtest::writeFile(
      name + ".pcf",
      "polySource := part.stl\n" + std::string(kSlabCutters[j.cutter]) +
          "toolDiameter := " + number(2 * kSlabRadius) + "\nallowance := " + number(j.allowance) +
          "\nsurface := " + number(kSlabTop) + "\ndepth := " + number(kSlabTop - j.depth) +
          "\ninfeedDepth := 1\ninfeedFactor := 0.5\nclearancePlane := 8\n"
          "autoStepDown := optimized\n" +
          (j.planesOnly ? "planesOnly := true\n" : "") + "pofFilename := " + name + ".pof\n");
  return name + ".pcf";
}

using NegativeAllowanceFloors = qdtest::TempDirTest;

// Every open floor gets its pass, down to its height plus the allowance but no lower than the
// roughing's lowest z ("*TIEF"): the floor's height from the part's triangles, a feed run over
// the floor at or below that height and none below max(depth, floor + allowance), the checker's
// stock model left no higher than that over it (for the cutters with a flat bottom), and no gouge
// at the allowance. A floor whose height plus a negative allowance lay below the depth got no
// pass: the slab 0.3 thick at -0.5 and -1.0 kept the stock of the level above it (1.001), where
// the allowance 0 cut it at its height; given its outline, the flat-plane pass (whose own bottom
// lies far below) cut it at its lowered height, under the depth.
TEST_F(NegativeAllowanceFloors, EveryFloorIsCutDownToTheDepth) {
  const FloorJob rows[] = {
      // the flat end mill, the exact finder and the drop-net finder
      {0, 0.3, -0.5, 0, false, false},
      {0, 0.3, -1.0, 0, false, false},
      {0, 0.3, -0.5, 0, true, false},
      {0, 0.3, -1.0, 0, true, false},
      {0, 0.8, -1.8, 0, false, false},
      {0, 0.5, -0.5, 0, false, false},   // lowered exactly to the depth
      {0, 0.55, -0.5, 0, false, false},  // lowered to just above the depth
      {0, 0.55, -0.5, 0, true, false},
      {0, 0.8, -0.5, 0.5, false, false},  // the depth above the ground
      {0, 0.8, -0.5, 0.5, true, false},
      {0, 0.3, 0.0, 0, false, false},  // the allowance 0: at its own height
      {0, 0.0, 0.0, 0, false, false},  // at the depth
      {0, 0.0, -0.5, 0, false, false},
      {0, 0.3, 0.0, 0.5, false, false},  // below the depth: the lowest level cuts over it
      {0, 0.3, 0.0, 0.5, true, false},
      {0, 0.3, 0.1, 0.5, false, false},
      {0, 0.3, 0.3, 0.5, true, false},
      // flat planes only
      {0, 0.3, -0.5, 0, false, true},
      {0, 0.3, -1.0, 0, true, true},
      {0, 0.55, -0.5, 0, true, true},
      {0, 0.8, -0.5, 0.5, false, true},
      // the ball and the torus
      {1, 0.3, -0.5, 0, false, false},
      {1, 0.3, -1.0, 0, true, false},
      {2, 0.3, -0.5, 0, false, false},
      {2, 0.3, -1.0, 0, false, false},
      {2, 0.3, -1.0, 0, true, false},
      {2, 0.3, -0.5, 0, true, true},
      {2, 0.8, -1.0, 0.5, false, false},
      {1, 0.8, -0.5, 0.5, false, true},
  };
  for (const FloorJob& row : rows) {
    const std::string name = std::string(kCutters[row.cutter].name) + "_" + number(row.floor) +
                             "_" + number(row.allowance) + "_" + number(row.depth) +
                             (row.cfg ? "_cfg" : "_pcf") + (row.planesOnly ? "_planes" : "");
    SCOPED_TRACE(name);
    ASSERT_TRUE(gen::writeStl("part.stl", slabPart(row.floor), gen::Encoding::kBinary));
    tpc::Mesh mesh;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
    const tpc::MeshIndex index(mesh);
    const double floor = floorOf(mesh, kWallX / 2, kSlabY / 2);
    ASSERT_NEAR(floor, row.floor, 1e-6);
    const std::string source = writeFloorJob(name, row);
    ASSERT_EQ(qdtest::runRoughSource(source), 0);
    tpc::Tool tool;
    ASSERT_TRUE(tpc::passes(tpc::readPofReference(name + ".pof", kSlabTools[row.cutter], tool)));
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tool)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {2003, 3506, 3003})));
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, index, {.allowance = row.allowance, .tol = kTol})));
    const double asked = std::max(row.depth, floor + row.allowance);
    double lowest = 0;
    EXPECT_GT(feedOverFloorBelow(path, std::max(floor, asked) + kTol, &lowest), 0.0)
        << "no pass over the floor at or below " << std::max(floor, asked);
    EXPECT_GE(lowest, asked - kTol) << "a pass over the floor below " << asked;
    if (kSlabTools[row.cutter].corner == kSlabTools[row.cutter].radius) continue;
    tpc::StockColumns cols;
    ASSERT_EQ(tpc::stockLeft(path, tpc::Stock{kSlabTop, 0, 0, kSlabX, kSlabY}, {}, cols), "");
    double x = 0, y = 0;
    const double left = standingOnSlab(cols, row.planesOnly, &x, &y);
    EXPECT_LE(left, asked + kTol) << "the floor at " << floor << " keeps material up to " << left
                                  << " at (" << x << ", " << y << ")";
  }
}

}  // namespace
