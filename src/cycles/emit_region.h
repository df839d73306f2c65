// emit_region.h - emission of region paths: run by run, the retract left pending by the previous
// run, an approach macro or a link to the run's start, and the run's points with long steps and
// large axis changes subdivided; the final retract at the end of the roughing. The sending of
// path points, link paths and the thinning live in emit_path.h, included here.
#pragma once

#include "cycles/emit_path.h"
#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

// Once per run: no path point valid (both halves of the point emitter), nothing emitted yet (last
// code -1, both axes at their load values) and no pending retract.
void emitReset();

// 1 when a cut run was started, 0 when the path held none, or the first negative result (-1 no
// memory, -2 the holder check left nothing of a macro, -3 output failure, -4 collision).
int emitRegionPath(PathList* path, const MachiningParams* params, const SurfaceModel* model);
// The pending retract and the move to the clearance plane. 0 or negative.
int emitFinish(const MachiningParams* params, const SurfaceModel* model);
int emitFinalRetract(const MachiningParams* params, const SurfaceModel* model);

void emitRegionResetState();
