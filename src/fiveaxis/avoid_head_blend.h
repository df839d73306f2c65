// avoid_head_blend.h - the start of a run blended from a given axis: the tilt and C of the run's
// angle table move from that axis to the run's own angles over a length of path. The tilt driver
// continues a run from the end of the previous one this way, so the machine does not jump.
#pragma once

#include "fiveaxis/angle_table.h"
#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;

// Below this parameter span the blend has no length: entry 0 takes the start axis's angles and the
// other entries keep theirs.
inline constexpr double kAvoidBlendMinSpan = 1e-12;

// Blends tilt and C of the table from the start axis over the first length of path (summed 3D
// distances): i is the first index whose distance from the first point exceeds length (the last
// index when none does); entry j <= i takes w own + (1 - w) start with w the share of path
// parameter from entry 0 to entry i. The start C is moved by whole turns next to entry 0's C; the
// tilt is left where it equals the start's within 0.00001, C where it does or the start axis is
// vertical. The table's angles change, the run's axes do not. Returns 0 (also for null arguments
// or a table that does not match the run, which are left as they are).
int avoidBlendStartAxis(PathList* run, AxisAngleTable* table, const Point3D& start, double length);

// Continues the run from the previous run's last axis: the run's angle table ("*TILT_ANGLE",
// "*TILT_MAX", C windows from "*CRANGE_POS" and "*CRANGE_NEG"), the start blended from the previous
// axis over 5 tool radii, and every axis of the run rewritten from its blended angles. Returns 0;
// 0 with the run unchanged when no table can be built (all axes vertical, no memory) or an
// argument is null.
int tiltContinueFromPrevious(PathList* run, const Point3D& previousAxis,
                             const MachiningParams* params);
