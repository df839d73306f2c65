// The default strategy's flank beside a thin wall: where the level's wall trace extends a cut-off
// corner to where its neighbouring lines meet, the extended corner may come no nearer the part
// than the allowance less the machining tolerance. The cut-out of a real part where a pass end in
// a narrow gap beside a thin wall went 0.0125 into the allowance (the corner between the wall and
// a slanting face below the level was extended past the wall), judged by the independent
// checker's 3-D penetration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qdmill/qdmill.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

namespace gen = qdtest::gen;

class RoughFlank : public qdtest::TempDirTest {};

// The job of the fragment's README row: flat end mill D 3.237, stepover 1.2948, step-down
// 0.80925, allowance 0.06474, surface and depth 33.8, no strategy line (standardX).
constexpr double kRadius = 3.237 / 2, kAllowance = 0.06474;

// The job of the fragment on `stl` at `tolerance`, as "<name>.pcf" writing "<name>.pof".
void writeFlankJob(const std::string& name, const std::string& stl, double surface,
                   const std::string& tolerance) {
  std::ostringstream job;
  job << "polySource := " << stl << "\npofFilename := " << name << ".pof\n"
      << "toolName := \"EM\"\ntoolType := endMill\ntoolDiameter := 3.237\n"
      << "allowance := 0.06474\nsurface := " << surface << "\ndepth := " << surface << "\n"
      << "infeedDepth := 0.80925\ninfeedLength := 1.2948\nmachiningTolerance := " << tolerance
      << "\n";
  qdtest::writeFile(name + ".pcf", job.str());
}

// A block 12 x 11 x 20 with a slot 4 wide down to z 5 whose width in y leaves the tool's centre
// `gap` of play, and a chamfer across its corner at x -2, y 0.4: its wall meets the slot's left
// wall so close to the slot's far wall that the traced corner between them is cut off and then
// extended past the left wall. The chamfer's offset crosses the left wall's offset 0.45 gap
// above the near wall's and the near wall's 0.43 gap right of the left wall's.
gen::Mesh slotWithChamfer(double gap) {
  const double ra = kRadius + kAllowance, yb = 0.4, yt = yb + 2 * ra + gap;
  const double xl = -2 + ra, yl = yb + ra;
  const double dx = 0.0111 / 0.0257 * gap, dy = -0.0116 / 0.0257 * gap;  // the offset's direction
  const double len = std::hypot(dx, dy), nx = -dy / len, ny = dx / len;  // its normal into the slot
  const double cx = xl - ra * nx, cy = yl + 0.0116 / 0.0257 * gap - ra * ny;  // on the chamfer
  const gen::Vec a{-2, cy + (-2 - cx) / dx * dy, 0}, b{cx + (yb - cy) / dy * dx, yb, 0};
  const std::vector<gen::Vec> ring{b, {2, yb, 0}, {2, yt, 0}, {-2, yt, 0}, a};
  constexpr double kFloor = 5, kTop = 20;
  gen::Mesh m;
  m.name = "slotWithChamfer";
  const auto at = [](const gen::Vec& p, double z) { return gen::Vec{p.x, p.y, z}; };
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const gen::Vec& p = ring[i];
    const gen::Vec& q = ring[(i + 1) % ring.size()];
    gen::detail::quad(m, at(p, kFloor), at(q, kFloor), at(q, kTop), at(p, kTop));
  }
  for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
    gen::detail::tri(m, at(ring[0], kFloor), at(ring[i], kFloor), at(ring[i + 1], kFloor));
  }
  const double x0 = -6, x1 = 6, y0 = -3, y1 = 8;
  const auto v = [](double x, double y, double z) { return gen::Vec{x, y, z}; };
  gen::detail::quad(m, v(x0, y0, 0), v(x0, y1, 0), v(x1, y1, 0), v(x1, y0, 0));
  gen::detail::quad(m, v(x0, y0, 0), v(x1, y0, 0), v(x1, y0, kTop), v(x0, y0, kTop));
  gen::detail::quad(m, v(x1, y0, 0), v(x1, y1, 0), v(x1, y1, kTop), v(x1, y0, kTop));
  gen::detail::quad(m, v(x1, y1, 0), v(x0, y1, 0), v(x0, y1, kTop), v(x1, y1, kTop));
  gen::detail::quad(m, v(x0, y1, 0), v(x0, y0, 0), v(x0, y0, kTop), v(x0, y1, kTop));
  const auto top = [&](double ax, double ay, double bx, double by) {
    gen::detail::quad(m, v(ax, ay, kTop), v(bx, ay, kTop), v(bx, by, kTop), v(ax, by, kTop));
  };
  top(x0, y0, x1, yb);
  top(x0, yt, x1, y1);
  top(x0, yb, -2, yt);
  top(2, yb, x1, yt);
  gen::detail::tri(m, v(-2, yb, kTop), at(b, kTop), at(a, kTop));
  return m;
}

TEST_F(RoughFlank, RobotWallFragmentKeepsTheFlankWithinTheTolerance) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  // (a path of the folder, not dataPath: GCC 12 reads the joined text as out of bounds)
  const std::string stl =
      (std::filesystem::path(qdtest::realMeshFolder()) / "fragments" / "robot-wall.stl").string();
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl(stl, part)));
  // 0.01 went 0.0125 into the allowance, 0.001 went 0.0158: the corner's probe was a fixed 0.99
  // of the tool whatever the tolerance.
  for (const char* tolerance : {"0.01", "0.001"}) {
    SCOPED_TRACE(tolerance);
    const std::string name = std::string("rw") + (tolerance[3] == '1' ? "a" : "b");
    writeFlankJob(name, stl, 33.8, tolerance);
    ASSERT_EQ(qdtest::runRoughSource(name), 0);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(kRadius))));
    ASSERT_GT(path.moves.size(), 1000u);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    const double tol = std::stod(tolerance);
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = tol})));
  }
}

// The same fault on a generated slot: at a play of 0.035 the extended corner went 0.0146 into
// the allowance; at 0.022 and 0.045 it stays within the tolerance (0.003 and 0.005) and is
// extended as before.
TEST_F(RoughFlank, ChamferedSlotKeepsTheFlankWithinTheTolerance) {
  for (const double gap : {0.022, 0.035, 0.045}) {
    SCOPED_TRACE(gap);
    ASSERT_TRUE(gen::writeStl("part.stl", slotWithChamfer(gap), gen::Encoding::kBinary));
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    writeFlankJob("slot", "part.stl", 20, "0.01");
    std::remove("slot.pof");
    ASSERT_EQ(qdtest::runRoughSource("slot"), 0);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, "slot.pof", tpc::Tool::flat(kRadius))));
    ASSERT_GT(path.moves.size(), 1000u);
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = 0.01})));
  }
}

}  // namespace
