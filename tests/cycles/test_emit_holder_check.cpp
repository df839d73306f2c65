// The link moves of the region emitter ask the holder collision query: the link-move setting
// ("*IPOL_ANGLE", "*IPOL_CHECK") reaches the emitter through the surface model's setting, a
// colliding interpolated point ends the move with -4, and the run-start reset removes the test
// answer of the queries and the strict modes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cycles/emit_region.h"
#include "cycles/run_reset.h"
#include "emit_recorder.h"
#include "model/axis_contact.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"

using namespace emitrec;

namespace {

class EmitHolderCheck : public EmitTest {
 protected:
  void TearDown() override {
    holderQueryResetState();
    contactResetState();
    EmitTest::TearDown();
  }
};

// Collides where the axis is tilted by more than 0.6 rad.
int queriesAsked = 0;
int collidesBeyondHalf(const Point3D&, const Point3D& a, Point3D* contact) {
  ++queriesAsked;
  if (std::acos(std::fmin(1.0, a.z)) <= 0.6) return kHolderFree;
  *contact = Point3D{0, 0, 0};
  return kHolderPartHit;
}

MachiningParams checkedParams() {
  MachiningParams m;
  m.maxStep = 4;
  m.holderCheck5x = 1;
  return m;
}

// A move that turns the axis by 1 rad with an angle step of 0.3 rad gets points at the tilts 0.25,
// 0.5 and 0.75: the first two are free, the third collides.
TEST_F(EmitHolderCheck, InterpolatedMoveAsksTheQuery) {
  const MachiningParams m = checkedParams();
  // The step in degrees, as the job gives it, through the surface model's setting.
  contactSetIpolAngle(3, 0.3 * 180 / std::numbers::pi, 1);
  holderQuerySetTestFn(collidesBeyondHalf);
  emitState().path.outputAxis = {0, 0, 1};
  ASSERT_EQ(emitPathPoint({0, 0, 0}, 1), 0);
  calls().clear();
  queriesAsked = 0;
  const Point3D target{std::sin(1.0), 0, std::cos(1.0)};
  EXPECT_EQ(emitInterpolatedMove({0.1, 0, 0}, target, 4, &m), -4);
  EXPECT_EQ(queriesAsked, 3);
  EXPECT_EQ(points().size(), 2u);

  // A quad model's setting with the check flag off: the same points, nothing asked.
  contactSetIpolAngle(4, 0.3 * 180 / std::numbers::pi, 0);
  emitReset();
  emitState().path.outputAxis = {0, 0, 1};
  ASSERT_EQ(emitPathPoint({0, 0, 0}, 1), 0);
  calls().clear();
  queriesAsked = 0;
  EXPECT_EQ(emitInterpolatedMove({0.1, 0, 0}, target, 4, &m), 1);
  EXPECT_EQ(queriesAsked, 0);
  EXPECT_EQ(points().size(), 3u);
}

// Each run starts without the test answer of the queries.
TEST_F(EmitHolderCheck, RunResetRemovesTheTestAnswer) {
  holderQuerySetTestFn(collidesBeyondHalf);
  queriesAsked = 0;
  const Point3D tilted{std::sin(1.0), 0, std::cos(1.0)};
  EXPECT_EQ(holderQueryCollision({0, 0, 0}, tilted, nullptr), kHolderPartHit);
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(holderQueryCollision({0, 0, 0}, tilted, nullptr), kHolderFree);
  EXPECT_EQ(queriesAsked, 1);
}

}  // namespace
