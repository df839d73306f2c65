// A long bar roughed within a square boundary whose corners lie on the bar's centre line: the
// raster rows of such a square lie the same distance from both sides of the bar, and where that
// put a row's free nodes within the contact search's start tolerance of the tool's offset, the
// contacts there were passed over: levels found no part ("its slice found no part where the part
// stands beside free cells") or a start that gouges (-60, "another machiningTolerance", which did
// not help). Each run now cuts, within the square, without a gouge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

using SquareBoundaryTest = qdtest::TempDirTest;
using XY = qdtest::PlanePoint;

// The bar: 200 x 20 x 20, its centre line at y = 10.
constexpr double kBarLength = 200, kBarWidth = 20, kBarHeight = 20, kCentre = 10;
constexpr double kRadius = 2, kAllowance = 0.5;

struct Cutter {
  const char* name;
  const char* keys;
  tpc::Tool tool;
};
const Cutter kCutters[] = {
    {"flat", "*FRTYP 2\n", tpc::Tool::flat(kRadius)},
    {"ball", "*FRTYP 1\n", tpc::Tool::ball(kRadius)},
    {"torus", "*FRTYP 3\n*FRBOGEN 1\n", tpc::Tool::torus(kRadius, 1)},
};

// Writes the bar, "<name>.bnd" with the points and "<name>.CFG" writing "<name>.pof": the
// cutter, levels every 2 from the bar's top down to its foot.
void writeBarJob(const std::string& name, const Cutter& c, const std::vector<XY>& square,
                 double precision) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {kBarLength, kBarWidth, kBarHeight});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  std::ostringstream b;
  b.precision(12);
  b << "**BND 1\n";
  for (const XY& p : square) b << "X" << p.x << " Y" << p.y << " Z0\n";
  b << "**END\n";
  qdtest::writeFile(name + ".bnd", b.str());
  std::ostringstream job;
  job << "*APPROX part.stl\n*APT " << name << ".pof\n"
      << c.keys << "*FRRADIUS " << kRadius << "\n*AUFMASS " << kAllowance
      << "\n*OBERFL 20\n*TIEF 0\n*VERTZUSTEL 2\n*HORIZUSTEL 2\n*SICHEBENE 30\n"
      << "*BEARBEITRICHT 3\n*PRECISION " << precision << "\n*BOUNDARY " << name << ".bnd\n";
  qdtest::writeFile(name + ".CFG", job.str());
}

// Whether p lies inside the convex polygon (either orientation), or within tol of it.
bool insideConvex(const std::vector<XY>& poly, double x, double y, double tol) {
  int sign = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const XY& a = poly[i];
    const XY& b = poly[(i + 1) % poly.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double side = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / len;
    if (std::fabs(side) <= tol) continue;
    const int s = side > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// Runs the job: it ends well, the path passes the checker (no gouge within the allowance, links
// clear of the part) and every feed move's tool centre stays within the square.
// Each run writes a job of its own (a new name, a new output file).
void expectSquareCut(const Cutter& c, const std::vector<XY>& square, double precision) {
  static int runs = 0;
  const std::string name = "sq" + std::to_string(++runs);
  writeBarJob(name, c, square, precision);
  ASSERT_EQ(qdtest::runRoughJob(name), 0);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", c.tool)));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(
      tpc::checkLinks3D(path, part, {.surface = kBarHeight}, {.allowance = kAllowance})));
  int feeds = 0;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed) continue;
    ++feeds;
    EXPECT_TRUE(insideConvex(square, m.to.x, m.to.y, 0.01)) << m.to.x << " " << m.to.y;
  }
  EXPECT_GT(feeds, 0);
  EXPECT_GE(qdtest::cutLevels(path).size(), 5u);
}

// The square 22..49 below the centre line, its upper corners on the line (the square that lost
// its levels), its corners moved off the line by nothing, a micrometre and a thousandth either
// way, for each cutter at the finest and a coarse machining tolerance.
TEST_F(SquareBoundaryTest, SquareWithCornersOnTheCentreLineIsCut) {
  for (const Cutter& c : kCutters) {
    for (double precision : {0.005, 0.02}) {
      for (double off : {0.0, 1e-6, -1e-6, 1e-3, -1e-3}) {
        SCOPED_TRACE(std::string(c.name) + " precision " + std::to_string(precision) + " off " +
                     std::to_string(off));
        const double y = kCentre + off;
        expectSquareCut(c, {{22, y}, {22, y - 27}, {49, y - 27}, {49, y}}, precision);
      }
    }
  }
}

// The square turned 45 degrees whose two opposite corners lie on the centre line (inside the bar
// and beyond its end), and one whose corner lies on the bar's edge.
TEST_F(SquareBoundaryTest, TurnedSquareWithCornersOnTheLineIsCut) {
  struct Case {
    const char* name;
    std::vector<XY> square;
  };
  const Case cases[] = {
      {"corners inside the bar", {{10, 10}, {40, -20}, {70, 10}, {40, 40}}},
      {"a corner beyond the bar's end", {{-30, 10}, {20, -40}, {70, 10}, {20, 60}}},
      {"a corner on the bar's edge", {{80, 0}, {100, -20}, {120, 0}, {100, 20}}},
  };
  for (const Case& k : cases) {
    for (const Cutter& c : kCutters) {
      SCOPED_TRACE(std::string(k.name) + ", " + c.name);
      expectSquareCut(c, k.square, 0.01);
    }
  }
}

}  // namespace
