// The grid's holder check is never optimistic: for random tool poses beside a thin rib and a sharp
// ridge that stand between the grid points, whenever the part itself (sampled densely over its
// top, each column tested by the exact column test that the path check's dense sampling backs)
// meets shank or holder, the check of the covering grid that the emitter fills from the part says
// "collides". The same grid read without its reach lets some of those poses pass: the reach is
// what closes the gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/height_grid.h"
#include "geometry/tool_axis.h"
#include "model/height_raster.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::TriModel;

class HolderGridReachTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderPathCheckResetState();
    holderResetState();
  }
};

// R 5, neck 12 at 20 widening to 16 at 30, shank 16 up to 50, holder 30 at 50 widening to 40 at
// 60, up to 100.
ToolAssembly holderTool() {
  ToolAssembly t{};
  t.type = 1;
  t.radius = 5;
  t.freeLength = 20;
  t.shankDiameter = 10;
  t.coneTop = 30;
  t.neckDiameter = 12;
  t.shankBandDiameter = 16;
  t.holderStart = 50;
  t.holderDiameter1 = 30;
  t.holderConeTop = 60;
  t.holderDiameter2 = 40;
  t.holderTop = 100;
  return t;
}

// A prism along y (y0..y1) over a convex cross-section in x and z (counter-clockwise points).
std::vector<Tri3D> prism(const std::vector<Point2D>& section, double y0, double y1) {
  std::vector<Tri3D> t;
  const std::size_t n = section.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& a = section[i];
    const Point2D& b = section[(i + 1) % n];
    const Point3D a0{a.x, y0, a.y}, b0{b.x, y0, b.y}, a1{a.x, y1, a.y}, b1{b.x, y1, b.y};
    t.push_back(Tri3D{{a0, b0, b1}});
    t.push_back(Tri3D{{a0, b1, a1}});
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Point2D& a = section[0];
    const Point2D& b = section[i];
    const Point2D& c = section[i + 1];
    t.push_back(Tri3D{{{a.x, y0, a.y}, {c.x, y0, c.y}, {b.x, y0, b.y}}});
    t.push_back(Tri3D{{{a.x, y1, a.y}, {b.x, y1, b.y}, {c.x, y1, c.y}}});
  }
  return t;
}

struct Part {
  const char* name;
  std::vector<Point2D> section;       // x, z
  std::function<double(double)> top;  // the part's top height over x (NaN: no part there)
  double x0, x1;                      // the part's extent in x
};

constexpr double kY0 = -6;
constexpr double kY1 = 6;
constexpr double kBottom = -20;

std::vector<Part> parts() {
  std::vector<Part> p;
  // 0.18 wide and 30 high, 0.1 beside a grid line: only that line's points hold it (the next
  // line's lie 0.72 away, beyond a cell's half diagonal), and seen from the far side its face
  // stands 0.28 nearer than they.
  p.push_back({"thin rib",
               {{0.1, kBottom}, {0.28, kBottom}, {0.28, 30}, {0.1, 30}},
               [](double x) { return x >= 0.1 && x <= 0.28 ? 30.0 : std::nan(""); },
               0.1,
               0.28});
  // A sharp roof whose crest stands 0.15 beside a grid line.
  p.push_back({"sharp ridge",
               {{-1.35, kBottom}, {1.65, kBottom}, {0.15, 30}},
               [](double x) {
                 if (x < -1.35 || x > 1.65) return std::nan("");
                 return 30.0 - 50.0 * std::fabs(x - 0.15) / 1.5;
               },
               -1.35,
               1.65});
  return p;
}

// The part's own verdict: a dense lattice over its top (edges included), each point's column
// tested against the bands exactly; 1 when some column meets shank or holder.
int partMeetsHolder(const Part& part, const ToolAssembly& t, const Point3D& tip, const Point3D& a) {
  constexpr double kStep = 0.025;
  const int nx = static_cast<int>(std::ceil((part.x1 - part.x0) / kStep));
  const int ny = static_cast<int>(std::ceil((kY1 - kY0) / kStep));
  for (int i = 0; i <= nx; ++i) {
    const double x = std::min(part.x1, part.x0 + i * kStep);
    const double z = part.top(x);
    if (std::isnan(z)) continue;
    for (int j = 0; j <= ny; ++j) {
      const double y = std::min(kY1, kY0 + j * kStep);
      if (holderPointHitsBands(tip, a, &t, {x, y, z}) != 0) return 1;
    }
  }
  return 0;
}

TEST_F(HolderGridReachTest, GridNeverPassesAHolderInThePart) {
  const ToolAssembly t = holderTool();
  // The cutter's body is not part of the holder: its band is put out of reach (the check keeps
  // it for the tool's own collisions, which this test does not judge).
  std::uniform_real_distribution<double> u(0, 1);
  for (const Part& part : parts()) {
    SCOPED_TRACE(part.name);
    std::mt19937_64 rng(8401);
    reset();
    holderSetCutterCheckHeight(1e9);
    // A floor plate far below gives the grid its box, with grid lines on whole x and y.
    std::vector<Tri3D> tris = prism(part.section, kY0, kY1);
    const std::vector<Tri3D> plate =
        prism({{-40, kBottom - 1}, {40, kBottom - 1}, {40, kBottom}, {-40, kBottom}}, -40, 40);
    tris.insert(tris.end(), plate.begin(), plate.end());
    // The model as the loader leaves it: its drop range closed (ceiling 0), which the fill
    // opens, else the part above it would be missing from the grid.
    const TriModel model(tris, makeCutter(1, 5, 5));
    HeightGrid* grid = heightGridNew(1.0, model.m.boxMin, model.m.boxMax);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(modelFillHeightGridCovering(grid, &model.m), 1);
    EXPECT_NEAR(grid->reach, std::sqrt(0.5), 1e-5);
    const double reach = grid->reach;
    // The check of a tip beside the crest (side -1 or +1, distance dist) along axis a, with the
    // grid read with the given reach.
    auto gridCollides = [&](const Point3D& tip, const Point3D& a, double spread) {
      grid->reach = spread;
      Point3D asked = a;
      const int r = holderCheckPointGrid(tip, grid, &t, &asked, 0, 0);
      grid->reach = reach;
      return r == kHolderPathCollision;
    };
    int hits = 0;
    int gap = 0;
    for (int k = 0; k < 200; ++k) {
      // The axis up to 35 degrees off vertical, any way round; the tip from the floor up to 5:
      // shank and holder stand at the rib's height.
      const double tilt = k % 10 == 0 ? 0.0 : 35 * std::numbers::pi / 180 * u(rng);
      const double az = 2 * std::numbers::pi * u(rng);
      const Point3D a = holderAxisFromTilt({std::cos(az), std::sin(az), 0}, tilt);
      const double side = u(rng) < 0.5 ? -1.0 : 1.0;
      const double y = -4 + 8 * u(rng);
      const double z = -20 + 25 * u(rng);
      auto tipAt = [&](double dist) { return Point3D{0.5 + side * dist, y, z}; };
      // Half the poses anywhere 3 to 15 from the crest; the other half just beyond where the
      // grid read at its points stops seeing the part (found by bisection), where the part
      // between the grid points may still reach the holder.
      double dist = 3 + 12 * u(rng);
      if (k % 2 == 1 && gridCollides(tipAt(3), a, 0) && !gridCollides(tipAt(25), a, 0)) {
        double lo = 3, hi = 25;
        while (hi - lo > 1e-3) {
          const double mid = (lo + hi) / 2;
          (gridCollides(tipAt(mid), a, 0) ? lo : hi) = mid;
        }
        dist = hi + 0.3 * u(rng);
      }
      const Point3D tip = tipAt(dist);
      if (partMeetsHolder(part, t, tip, a) == 0) continue;
      ++hits;
      EXPECT_TRUE(gridCollides(tip, a, reach))
          << "tip " << tip.x << " " << tip.y << " " << tip.z << " tilt " << tilt << " az " << az;
      if (!gridCollides(tip, a, 0)) ++gap;
    }
    heightGridFree(grid);
    EXPECT_GT(hits, 30) << "the poses reach the part";
    EXPECT_GT(gap, 0) << "read at its points alone, the grid passes some of them";
  }
}

}  // namespace
