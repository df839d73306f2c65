// avoid_head_stub.h - stand-in for the machine-head avoidance of the five-axis control, which
// changes the tool axes of a path run by run. Until it is built, a path is only checked: nothing
// is avoided, and a colliding path never comes back as free.
#pragma once

#include "model/machining_params.h"

struct PathList;

// Queries every point that is not a gap against the holder collision model: 1 when all are free;
// otherwise the path is cut before the first colliding point (a single point left is emptied)
// and the result is -2. Never 2 (axes changed): no axis is changed. Null arguments: -2.
int fiveaxisStandInAvoidHead(PathList* path, MachiningParams* params);
