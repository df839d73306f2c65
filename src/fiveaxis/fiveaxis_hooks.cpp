// fiveaxis_hooks.cpp - the five-axis control's hooks, installed when the library loads: every
// program linked with the library's objects (the shared library, the tests) runs this before main.
#include "fiveaxis/fiveaxis_hooks.h"

#include <numbers>

#include "fiveaxis/avoid_head.h"
#include "fiveaxis/axis_path_length.h"
#include "fiveaxis/tilt_offset.h"
#include "fiveaxis/tilt_sideways.h"
#include "geometry/boundary.h"
#include "geometry/vec.h"
#include "model/holder_path_check.h"
#include "zlevel/spiral.h"

namespace {
// The spiral transitions give their sideways angle in degrees; the sideways tilt takes radians.
int spiralSidewaysDegrees(PathList* path, double toolRadius, int side, double angleDegrees) {
  return tiltSidewaysAlongPath(path, toolRadius, side, angleDegrees * kVecDegToRad);
}
}  // namespace

void fiveaxisInstallHooks() {
  bndSetTiltOffset(tiltOffsetPolyline);
  spiralSetTiltHook(spiralSidewaysDegrees);
  holderSetAvoidHeadFn(avoidHeadCollision);
  holderSetPathLengthFn(axisPathLength);
}

namespace {
struct FiveaxisHooksAtLoad {
  FiveaxisHooksAtLoad() { fiveaxisInstallHooks(); }
};
const FiveaxisHooksAtLoad fiveaxisHooksAtLoad;
}  // namespace
