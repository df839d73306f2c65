// emit_standins.cpp - the link and connect-macro stand-ins of the region emission.
#include "cycles/emit_standins.h"

#include "cycles/rough_standins.h"
#include "output/out3d_state.h"

PathList* emitStandInConnectBuild(const Point3D& /*beforeLast*/, const Point3D& /*last*/,
                                  const Point3D& /*fromAxis*/, const Point3D& /*toAxis*/,
                                  const MachiningParams* /*params*/,
                                  const SurfaceModel* /*model*/) {
  roughMissingFeature("connectBuildMacro");
  return nullptr;
}
