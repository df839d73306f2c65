// emit_standins.h - the stand-ins that the region emission and its links call in place of the
// steps the library does not hold yet: the five-axis link move and the connect macro at an axis
// change of the fixed-axis segments.
// Each carries a name of its own (emitStandIn...), so that a caller shows what it calls, and is
// safe by construction: a link goes up to the clearance plane, across and down; no connect macro
// is built. Where a job asks for something that is missing the run says so once (message 1104
// through roughMissingFeature). The real step replaces its stand-in, and the stand-in goes, when
// its module is built.
#pragma once

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

// Up from last (none: nothing) to the clearance plane, then across and down to next when given.
// 0 or -3.
int emitStandInLinkMove(const SurfaceModel* model, const MachiningParams* params,
                        const Point3D* last, const Point3D* next, const Point3D& outputAxis,
                        const Point3D& macroAxis);
// The connect macro from the tool's axis to the macro axis at a near start: none (named once per
// run, "connectBuildMacro"), so that the caller reports that no collision-free macro exists.
PathList* emitStandInConnectBuild(const Point3D& beforeLast, const Point3D& last,
                                  const Point3D& fromAxis, const Point3D& toAxis,
                                  const MachiningParams* params, const SurfaceModel* model);
