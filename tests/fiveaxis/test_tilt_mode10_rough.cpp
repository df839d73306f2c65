// Whole forced five-axis roughing runs in radial tilt mode on a generated part: the tool leans by
// the job's tilt angle away from the vertical axis of the tool system, except where its cutter
// would cut into the part; there the tilt is lowered, or without "*AVOID_COLL" the run stops.
// The independent toolpath checker judges every move with the tilted cutter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "forced_rough_run.h"

namespace {

using qdtest::ForcedRunCase;

class RoughRadialTilt : public testing::TestWithParam<ForcedRunCase> {};

// The tilted flat and torus cutters lean toward the box beside the run (the checker found them
// 0.8 deep in its wall before they were tested): with "*AVOID_COLL" their tilt is lowered there
// and the run passes the tilted-cutter check; without it the run stops at the first such point.
// A ball leaning about its tip stays clear at the full tilt.
TEST_P(RoughRadialTilt, TiltedCutterStaysOffThePart) {
  const ForcedRunCase& c = GetParam();
  qdtest::ScopedTempDir dir;
  qdtest::checkForcedRun("radial", c, "*TILT_STRATEGY 10\n*TILT_ANGLE 10\n*TILT_MAX 30\n");
  if (c.status != 0) return;
  // Every axis leans along the tip's direction from the origin in plan (a point added between two
  // where the cutter cut in between leans along their turned axis, a little off), by the tilt
  // angle or, where the full tilt cut into the part, by less. The tool system is the input's.
  const double tilt = 10.0 * std::numbers::pi / 180.0;
  int full = 0, lowered = 0, between = 0;
  for (const qdtest::AxisMove& a : qdtest::feedAxes("radial.pof")) {
    if (a.u == 0 && a.v == 0) continue;  // the upright axis before the first tilt
    const double lean = std::asin(std::hypot(a.u, a.v));
    EXPECT_LE(lean, tilt + c.leanSlack) << a.x << " " << a.y;
    const double dc =
        std::remainder(std::atan2(a.v, a.u) - std::atan2(a.y, a.x), 2 * std::numbers::pi);
    // A point added between two written ones leans along their turned axis: a few such points
    // lie off the radial direction by up to about a degree, every other one within 2e-3.
    EXPECT_NEAR(dc, 0.0, 0.02) << a.x << " " << a.y;
    if (std::fabs(dc) > 2e-3) ++between;
    ++(lean > tilt - 1e-6 ? full : lowered);
  }
  EXPECT_LE(between, 5);
  EXPECT_GT(full, 500);
  EXPECT_EQ(lowered > 0, c.tool.corner < c.tool.radius) << lowered;
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, RoughRadialTilt,
    testing::Values(ForcedRunCase{"flatAvoid", "", tpc::Tool::flat(5), true, 0, 1e-6},
                    ForcedRunCase{"flatStops", "", tpc::Tool::flat(5), false, 1, 1e-6},
                    ForcedRunCase{"torusAvoid", "*FRTYP 3\n*FRBOGEN 2\n", tpc::Tool::torus(5, 2),
                                  true, 0, 1e-6},
                    ForcedRunCase{"ball", "*FRTYP 1\n", tpc::Tool::ball(5), false, 0, 1e-6}),
    qdtest::forcedRunName);

}  // namespace
