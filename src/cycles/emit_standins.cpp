// emit_standins.cpp - the link and connect-macro stand-ins of the region emission.
#include "cycles/emit_standins.h"

#include <cmath>

#include "cycles/emit_point.h"
#include "cycles/rough_standins.h"
#include "output/out3d_state.h"

int emitStandInLinkMove(const SurfaceModel* /*model*/, const MachiningParams* params,
                        const Point3D* last, const Point3D* next, const Point3D& /*outputAxis*/,
                        const Point3D& macroAxis) {
  const double plane = params != nullptr ? params->clearancePlane : 0.0;
  EmitterState& st = emitState();
  double zc = plane;
  if (last != nullptr) {
    zc = std::fmax(plane, last->z);
    if (emitPathPoint(Point3D{last->x, last->y, zc}, 0) < 0) return -3;
  }
  if (next == nullptr) return 0;
  zc = std::fmax(zc, next->z);
  if (emitPathPoint(Point3D{next->x, next->y, zc}, 0) < 0) return -3;
  // The axis changes up at the clearance plane, before the tool goes down.
  st.path.outputAxis = macroAxis;
  if (emitPathPoint(Point3D{next->x, next->y, zc}, 0) < 0) return -3;
  if (emitPathPoint(*next, 1) < 0) return -3;
  return 0;
}

PathList* emitStandInConnectBuild(const Point3D& /*beforeLast*/, const Point3D& /*last*/,
                                  const Point3D& /*fromAxis*/, const Point3D& /*toAxis*/,
                                  const MachiningParams* /*params*/,
                                  const SurfaceModel* /*model*/) {
  roughMissingFeature("connectBuildMacro");
  return nullptr;
}
