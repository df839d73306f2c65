// fixed_axis_tilt.h - tilt mode 6 of the five-axis code: every point of a path gets one and the
// same tool axis, set by an azimuth and a tilt, and the path holder check judges the path.
#pragma once

#include "model/machining_params.h"

struct PathList;

// Gives every point the vertical turned toward (cos azimuth, sin azimuth, 0) by tilt (both in
// degrees; axis-set bytes unchanged). With the five-axis holder check on in params and a
// collision found by holderCheckPath (avoid: the avoid-collisions field), messages 6007 and 6012
// go out and the result is -2. Returns 0; -1 for null arguments, a list without axes or an axis
// that cannot be formed.
int tiltModeFixedAxis(MachiningParams* params, PathList* list, double azimuth, double tilt);
