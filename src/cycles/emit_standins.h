// emit_standins.h - the stand-in that the region emission's links call in place of a step the
// library does not hold yet: the connect macro at an axis change of the fixed-axis segments.
// It carries a name of its own (emitStandIn...), so that a caller shows what it calls, and is safe
// by construction: no connect macro is built, and the run says so once (message 1104 through
// roughMissingFeature). The real step replaces it, and the stand-in goes, when its module is
// built.
#pragma once

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

// The connect macro from the tool's axis to the macro axis at a near start: none (named once per
// run, "connectBuildMacro"), so that the caller reports that no collision-free macro exists.
PathList* emitStandInConnectBuild(const Point3D& beforeLast, const Point3D& last,
                                  const Point3D& fromAxis, const Point3D& toAxis,
                                  const MachiningParams* params, const SurfaceModel* model);
