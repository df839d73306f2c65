// One job, one toolpath: a parameter-source job (.pcf) and its configuration twin (.CFG), the same
// tool, stock, levels and stepover given by each form's own keys, rough a small screw and a gear
// with the same moves. The toolpath is judged by the independent checker: no gouge, no rapid
// through stock its moves have not removed, and its stock model (the columns the feed moves leave)
// holds no column where the tool fits standing more than the step-down and the stepover's own
// scallop above the lowest height the tool grown by the allowance reaches there. A stepover above
// half the tool takes less feed than half the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cycles/rough_job.h"
#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"
#include "support/reach_parts.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {
namespace gen = qdtest::gen;
constexpr double kPi = std::numbers::pi;

// ---- the part ----------------------------------------------------------------------------------

// A plate 36 x 26 (top at 0) with a screw on it: a head of radius 6 up to 1 and a thin threaded
// shank (radius between 1.5 and 2.3 in teeth of pitch 1.5) up to 7.5, thinner than the tool, and
// a pin beside it up to 4.5. The levels 5 and 2.5 cut round the shank and the pin, 0 round the
// head: the rings of the boundary, the shank and the pin meet in gaps a wide stepover leaves
// stock in, level after level.
constexpr double kPlateX = 36, kPlateY = 26, kTop = 7.5;
constexpr double kScrewX = 14.4, kScrewY = 13, kHeadR = 6, kHeadTop = 1;
constexpr int kSlices = 24;

double threadRadius(double z) {
  const double t = std::fmod(z - kHeadTop, 1.5) / 1.5;
  return 1.5 + 0.8 * (t < 0.5 ? 2 * t : 2 - 2 * t);
}

gen::Mesh screw() {
  using gen::detail::quad;
  using gen::detail::tri;
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -2}, {kPlateX, kPlateY, 0});
  gen::detail::prism(m, gen::detail::ngon(kSlices, kHeadR, kScrewX, kScrewY, 0),
                     {kScrewX, kScrewY, 0}, 0, kHeadTop);
  std::vector<double> zs;
  for (double z = kHeadTop; z < kTop - 1e-9; z += 0.375) zs.push_back(z);
  zs.push_back(kTop);
  auto at = [](double z, int j) {
    const double a = 2 * kPi * j / kSlices, r = threadRadius(z);
    return gen::Vec{kScrewX + r * std::cos(a), kScrewY + r * std::sin(a), z};
  };
  for (int j = 0; j < kSlices; ++j) {
    const int k = (j + 1) % kSlices;
    for (std::size_t i = 0; i + 1 < zs.size(); ++i) {
      quad(m, at(zs[i], j), at(zs[i], k), at(zs[i + 1], k), at(zs[i + 1], j));
    }
    tri(m, {kScrewX, kScrewY, kTop}, at(kTop, j), at(kTop, k));
  }
  gen::detail::prism(m, gen::detail::ngon(12, 1.6, 29.5, 7.8, 0), {29.5, 7.8, 0}, 0, 4.5);
  return m;
}

// A gear of 12 teeth (root radius 8, tip 10) up to 6 on a plate 32 x 32 (top at 0): the levels 4,
// 2 and 0 run their rings round the teeth, whose gaps a wide stepover leaves stock in.
constexpr double kGearPlate = 32, kGearTop = 6;

gen::Mesh gearOnPlate() {
  gen::Mesh m = gen::gear(12, 8, 10, 0, kGearTop);
  for (gen::Tri& t : m.tris) {
    for (gen::Vec& v : t.v) {
      v.x += kGearPlate / 2;
      v.y += kGearPlate / 2;
    }
  }
  gen::detail::box(m, {0, 0, -2}, {kGearPlate, kGearPlate, 0});
  return m;
}

// A part on its plate: the stock is the plate's box from the top down to the plate's top (0).
struct Part {
  const char* name;
  gen::Mesh (*mesh)();
  double sizeX, sizeY, top, step;
  std::vector<double> stepovers;  // times D
};
const Part kParts[] = {
    {"screw", screw, kPlateX, kPlateY, kTop, 2.5, {0.5, 0.6, 0.8, 0.9, 1.0}},
    {"gear", gearOnPlate, kGearPlate, kGearPlate, kGearTop, 2, {0.5, 0.6, 0.9}},
};

// ---- the jobs ----------------------------------------------------------------------------------

struct Cutter {
  const char* name;
  const char* toolType;  // the .pcf word
  int frtyp;             // "*FRTYP"
  double corner;         // against R
};
constexpr double kR = 2, kAllowance = 0.1;
constexpr Cutter kCutters[] = {
    {"flat", "endMill", 2, 0}, {"ball", "ballMill", 1, 1}, {"torus", "radiusMill", 3, 0.4}};

// The twin jobs at the stepover (times D); complete says "completePocket" ("*COMPLETE_POCKET").
void writeTwins(const Part& part, const Cutter& c, double stepover, const char* complete) {
  std::ostringstream pcf, cfg;
  pcf << "polySource := part.stl\npofFilename := twin.pof\ntoolType := " << c.toolType
      << "\ntoolDiameter := " << 2 * kR << "\n";
  if (c.frtyp == 3) pcf << "cornerRadius := " << c.corner * kR << "\n";
  pcf << "allowance := " << kAllowance << "\nclearanceDistance := 1\nsurface := " << part.top
      << "\ndepth := " << part.top << "\ninfeedDepth := " << part.step
      << "\ninfeedLength := " << stepover * 2 * kR << "\nclearancePlane := " << part.top + 5
      << "\nmachiningTolerance := 0.05\nstrategy := contourParallel\n";
  cfg << "*APPROX part.stl\n*APT twin.pof\n*FRTYP " << c.frtyp << "\n*FRRADIUS " << kR << "\n";
  if (c.frtyp == 3) cfg << "*FRBOGEN " << c.corner * kR << "\n";
  cfg << "*AUFMASS " << kAllowance << "\n*TOOL_TIP 1\n*SICHDIST 1\n*OBERFL " << part.top
      << "\n*TIEF 0\n*VERTZUSTEL " << part.step << "\n*HORIZUSTEL " << stepover * 2 * kR
      << "\n*SICHEBENE " << part.top + 5 << "\n*PRECISION 0.05\n*BEARBEITRICHT 3\n";
  if (complete != nullptr) {
    pcf << "completePocket := " << complete << "\n";
    cfg << "*COMPLETE_POCKET " << (std::string(complete) == "true" ? 1 : 0) << "\n";
  }
  qdtest::writeFile("twin.pcf", pcf.str());
  qdtest::writeFile("twin.CFG", cfg.str());
}

// Runs "-S<source>" as the host does and returns the POF's move lines (layer 31).
std::vector<std::string> runTwin(const std::string& source, int* status) {
  std::remove("twin.pof");
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  std::string arg = "-S" + source;
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  *status = qdCSgetSignal(nullptr);
  std::vector<std::string> moves;
  std::ifstream in("twin.pof");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("31:", 0) == 0) moves.push_back(line);
  }
  return moves;
}

// ---- the judgement -----------------------------------------------------------------------------

// Height of the cutter's lower surface above its tip at distance d from its axis.
double cutterLift(const tpc::Tool& t, double d) {
  const double flat = t.radius - t.corner;
  if (d <= flat) return 0;
  const double u = std::min(d, t.radius) - flat;
  return t.corner - std::sqrt(std::max(0.0, t.corner * t.corner - u * u));
}

struct Standing {
  int cells = 0;
  double worst = -1e9;
  double x = 0, y = 0, stock = 0, floor = 0;
};

// The columns of the checker's stock model (cells of R/8) at least R inside the plate where the
// tool fits (the grown tool's drop below the stock's top): how far each stands above the lowest
// tip the tool grown by the allowance reaches there (at least the bottom, 0), beyond the bound.
Standing standingStock(const Part& part, const tpc::Path& path, const tpc::Mesh& mesh,
                       const tpc::Tool& tool, double bound) {
  tpc::StockColumns cols;
  const tpc::Stock stock{part.top, 0, 0, part.sizeX, part.sizeY};
  EXPECT_EQ(tpc::stockLeft(path, stock, {}, cols), "");
  const tpc::MeshIndex index(mesh);
  Standing s;
  for (int j = 0; j < cols.ny; ++j) {
    for (int i = 0; i < cols.nx; ++i) {
      const double x = cols.x0 + (i + 0.5) * cols.cell, y = cols.y0 + (j + 0.5) * cols.cell;
      if (x < kR || x > part.sizeX - kR || y < kR || y > part.sizeY - kR) continue;
      const auto* col = cols.at(i, j);
      if (col == nullptr || col->empty() || col->back()[1] <= bound) continue;
      const double floor = std::max(index.drop(tool, kAllowance, x, y), 0.0);
      if (floor >= part.top) continue;
      const double excess = col->back()[1] - floor;
      if (excess > bound) ++s.cells;
      if (excess > s.worst) s = {s.cells, excess, x, y, col->back()[1], floor};
    }
  }
  return s;
}

double feedLength(const tpc::Path& path) {
  double len = 0;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed) continue;
    double plan = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y);
    if (m.turn != 0) {
      const double r = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
      double a =
          std::atan2(m.to.y - m.cy, m.to.x - m.cx) - std::atan2(m.from.y - m.cy, m.from.x - m.cx);
      if (m.turn > 0 && a <= 1e-12) a += 2 * kPi;
      if (m.turn < 0 && a >= -1e-12) a -= 2 * kPi;
      plan = std::fabs(a) * r;
    }
    len += std::hypot(plan, m.to.z - m.from.z);
  }
  return len;
}

// Runs the twins, compares their moves and judges the toolpath. Returns its feed length (-1 when
// it could not be read).
double judgedTwins(const Part& part, const Cutter& c, double stepover, const char* complete) {
  SCOPED_TRACE(std::string(part.name) + ", " + c.name + " at " + std::to_string(stepover) + " D" +
               (complete != nullptr ? std::string(", completePocket ") + complete : ""));
  writeTwins(part, c, stepover, complete);
  int pcfStatus = -1, cfgStatus = -1;
  const std::vector<std::string> cfgMoves = runTwin("twin.CFG", &cfgStatus);
  const std::vector<std::string> pcfMoves = runTwin("twin", &pcfStatus);
  EXPECT_EQ(cfgStatus, 0);
  EXPECT_EQ(pcfStatus, 0);
  EXPECT_FALSE(pcfMoves.empty());
  EXPECT_EQ(pcfMoves, cfgMoves) << "the .pcf job and its .CFG twin part ways";

  const tpc::Tool tool{kR, c.corner * kR, 0};
  tpc::Path path;
  if (!tpc::passes(tpc::readPof(path, "twin.pof", tool))) return -1;
  tpc::Mesh mesh;
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh, {.allowance = kAllowance, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, mesh, {.surface = part.top},
                                            {.allowance = kAllowance, .tol = 0.01})));
  // The step-down, and the scallop the stepover leaves between rings (at least the one 0.9 R
  // from a pass leaves), and 0.02 for the model's cells.
  const double half = 0.5 * std::min(stepover, 0.99) * 2 * kR;
  const double bound = part.step + cutterLift(tool, std::max(half, 0.9 * kR)) + 0.02;
  const Standing s = standingStock(part, path, mesh, tool, bound);
  EXPECT_EQ(s.cells, 0) << "worst " << s.worst << " at " << s.x << ", " << s.y << ": stock "
                        << s.stock << " over " << s.floor << " (bound " << bound << ")";
  return feedLength(path);
}

class LevelPocketTwins : public testing::TestWithParam<std::tuple<int, int>> {};

std::string caseName(const testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(kParts[std::get<0>(info.param)].name) + "_" +
         kCutters[std::get<1>(info.param)].name;
}

// A .pcf job left columns of stock as tall as the part at stepovers of 0.6 to 0.9 D where its
// .CFG twin left none: "completePocket" started false, "*COMPLETE_POCKET" 1, so the .pcf form's
// levels went without cut regions, and the corner spurs it cut instead were thinned away on
// emission. Both forms now part nowhere, at every stepover. The rest passes that complete the
// rings made 1.0 D cost more feed than 0.5 D (they counted the overlap of rings 0.99 D apart as
// stock); every wider stepover now takes less. The gear's .pcf job left columns in the gaps
// between its teeth from 0.6 D on.
TEST_P(LevelPocketTwins, SameMovesNoStandingStockLessFeed) {
  const qdtest::ScopedTempDir dir;
  const Part& part = kParts[std::get<0>(GetParam())];
  ASSERT_TRUE(gen::writeStl("part.stl", part.mesh(), gen::Encoding::kBinary));
  const Cutter& c = kCutters[std::get<1>(GetParam())];
  std::map<double, double> feed;
  for (double stepover : part.stepovers) {
    feed[stepover] = judgedTwins(part, c, stepover, nullptr);
  }
  for (const auto& [stepover, length] : feed) {
    if (stepover > 0.5) {
      EXPECT_LT(length, feed[0.5]) << stepover << " D";
    }
  }
  // Without cut regions the corner spurs and the rest passes clear the levels as well.
  if (std::get<0>(GetParam()) == 0) judgedTwins(part, c, 0.8, "false");
}

INSTANTIATE_TEST_SUITE_P(LevelPocket, LevelPocketTwins,
                         testing::Combine(testing::Values(0, 1), testing::Values(0, 1, 2)),
                         caseName);

}  // namespace
