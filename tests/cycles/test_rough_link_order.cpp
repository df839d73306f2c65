// The flat-plane pass of the roughing controller orders the regions of each level through the
// link-order optimiser: a hand-made boundary of several flat regions on two levels is handed to
// the per-region step level by level in a shorter link order (and in file order without
// "*ZSORT"), and a whole run on pillars of two heights cuts them, its toolpath passing the
// independent checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cycles/rough_control.h"
#include "cycles/rough_setup.h"
#include "cycles/run_reset.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "geometry/kont_files.h"
#include "model/model_fixture.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

namespace gen = qdtest::gen;

struct Seen {
  double z;
  Seg2D first;  // the region's first segment: the optimiser's entry and exit
  double cx, cy;
};
std::vector<Seen> seen;

int recordRegion(const RoughRegionInput* in, MachiningParams*, SurfaceModel*) {
  const Kont2D* k = in->region;
  seen.push_back({k->z, k->segments[0], 0.5 * (k->xmin + k->xmax), 0.5 * (k->ymin + k->ymax)});
  return 1;
}
int noFinish(const MachiningParams*, const SurfaceModel*) { return 1; }

double linkLength(const std::vector<Seen>& s) {
  double sum = 0.0;
  for (std::size_t k = 1; k < s.size(); ++k) {
    sum += std::hypot(s[k].first.x1 - s[k - 1].first.x2, s[k].first.y1 - s[k - 1].first.y2);
  }
  return sum;
}

// A square of side 6 centred at (x, y) at height z, as a boundary block.
std::string square(double x, double y, double z) {
  char b[256];
  std::snprintf(b, sizeof b,
                "**BND 1\nX%g Y%g Z%g\nX%g Y%g Z%g\nX%g Y%g Z%g\nX%g Y%g Z%g\nX%g Y%g Z%g\n**END\n",
                x - 3, y - 3, z, x + 3, y - 3, z, x + 3, y + 3, z, x - 3, y + 3, z, x - 3, y - 3,
                z);
  return b;
}

class RoughPlanePassOrder : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    modelInit(&model_, 3);
    model_.cutter = static_cast<CutterShape*>(memAllocZero(sizeof(CutterShape)));
    *model_.cutter = qdtest::makeCutter(1, 2.0, 2.0);
    model_.cutter->zOffset = 0;
    prepare();
  }
  // A fresh run: the run state reset, the part, the boundary and the keys of the plane pass.
  void prepare() {
    cyc3dResetRunState(nullptr);
    seen.clear();
    roughSetRegionFn(recordRegion);
    roughSetFinishFn(noFinish);
    gen::Mesh m;
    gen::detail::box(m, {0, 0, 0}, {100, 100, 5});
    ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
    // Two levels, four regions each within 0.3 in height: read in the order of their heights,
    // which zig-zags across the plate.
    std::string bnd;
    for (double z : {8.0, 6.0}) {
      bnd += square(80, 80, z) + square(20, 20, z + 0.1) + square(80, 20, z + 0.2) +
             square(20, 80, z + 0.3);
    }
    qdtest::writeFile("flats.bnd", bnd);
    GlobalParams& g = *parGlobalBlock();
    g.frradius = 2.0;
    std::snprintf(g.apt, sizeof g.apt, "%s", "out.pof");
    std::snprintf(g.tmpDir, sizeof g.tmpDir, "%s", ".");
    std::snprintf(g.approx, sizeof g.approx, "%s", "part.stl");
    std::snprintf(g.boundary, sizeof g.boundary, "%s", "flats.bnd");
    g.oberfl = 20;
    g.tief = -10000;
    g.gridFactor = 0.5;
    g.aufmass = 0;
    g.aufmassHori = 0;
    g.precision = 0.01;
    g.vertzustel = 5;
    g.stepMode = 2;
    g.stepStrategy = 0;
    g.usebndzval = 1;
    g.sichebene = 1000;
    roughControlSetPlanePass(1);
  }
  void TearDown() override {
    roughSetRegionFn(nullptr);
    roughSetFinishFn(nullptr);
    cyc3dResetRunState(nullptr);
    modelFreeContents(&model_);
    memFree(model_.cutter);
  }
  SurfaceModel model_{};
};

// The regions as the controller reads them (kontReadBnd): the optimiser sees their first
// segments; the per-region step sees them prepared. Regions are matched by their box centres.
TEST_F(RoughPlanePassOrder, RegionsOfEachLevelInAShortLinkOrder) {
  Kont2D* read = kontReadBnd("flats.bnd", 1, 1);
  ASSERT_NE(read, nullptr);
  std::vector<Seen> asRead;
  for (const Kont2D* k = read; k != nullptr; k = k->next) {
    asRead.push_back({k->z, k->segments[0], 0.5 * (k->xmin + k->xmax), 0.5 * (k->ymin + k->ymax)});
  }
  kontFree(read);
  ASSERT_EQ(asRead.size(), 8u);
  // the handed-on regions with the first segments they had when read
  auto asSeen = [&asRead]() {
    std::vector<Seen> out;
    for (const Seen& s : seen) {
      for (const Seen& r : asRead) {
        if (std::fabs(r.cx - s.cx) < 1 && std::fabs(r.cy - s.cy) < 1 &&
            std::fabs(r.z - s.z) < 0.05) {
          out.push_back(r);
        }
      }
    }
    return out;
  };
  for (const int zsort : {0, 1}) {
    prepare();
    parGlobalBlock()->zsort = static_cast<std::int16_t>(zsort);
    ASSERT_GE(roughControl(roughMachiningParams(), &model_), 0);
    const std::vector<Seen> order = asSeen();
    ASSERT_EQ(order.size(), 8u) << zsort;
    // level by level, each level's four regions together as read
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_LE(std::fabs(order[k].z - asRead[k - k % 4].z), 0.3 + 1e-9) << k;
    }
    for (int level = 0; level < 2; ++level) {
      const std::vector<Seen> one(order.begin() + 4 * level, order.begin() + 4 * level + 4);
      const std::vector<Seen> readOne(asRead.begin() + 4 * level, asRead.begin() + 4 * level + 4);
      if (zsort == 0) {
        EXPECT_DOUBLE_EQ(linkLength(one), linkLength(readOne)) << "the order as read";
      } else {
        // the order as read crosses the plate; the optimised order goes round it
        EXPECT_LT(linkLength(one), linkLength(readOne) - 10.0) << level;
      }
    }
  }
}

// Pillars of two heights on a plate: the flat-plane pass cuts every pillar top at its height plus
// the allowance, the regions of each level ordered through the optimiser (messages 1450 and 1451
// per level), and the toolpath passes the checker.
TEST(RoughPlanePassRun, PillarsOfTwoHeights) {
  qdtest::ScopedTempDir dir;
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {90, 90, qdtest::kPlateTop});
  const double high = 9.2, low = 6.1;
  const double pillars[][3] = {{70, 70, high}, {10, 10, high}, {70, 10, low},
                               {10, 70, low},  {40, 70, high}, {40, 10, low}};
  for (const auto& p : pillars) {
    gen::detail::box(m, {p[0], p[1], qdtest::kPlateTop}, {p[0] + 10, p[1] + 10, p[2]});
  }
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
  qdtest::writeRoughJob("pillars", 12, 0, 30, "*STEP_MODE 3\n*REPORT rep\n*REPORT_CLASS 9\n");
  const tpc::Path path = qdtest::checkedRoughRun("pillars", 12);
  const std::vector<double> levels = qdtest::cutLevels(path);
  for (double face : {high, low}) {
    bool cut = false;
    for (double z : levels) cut = cut || std::fabs(z - (face + 0.5)) < 0.01;
    EXPECT_TRUE(cut) << face;
  }
  EXPECT_FALSE(qdtest::messagesOf(path, 1450).empty());
  EXPECT_EQ(qdtest::messagesOf(path, 1450).size(), qdtest::messagesOf(path, 1451).size());
}

}  // namespace
