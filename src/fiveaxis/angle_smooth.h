// angle_smooth.h - the smoothing of an axis angle table: the simple corridor fit chooses each
// point's tilt or C inside its window (in degrees around the fit) and the run's axes are written
// back from the angles; fast C changes are checked half-way and dense axis changes get points
// in between.
//
// The table and the run correspond entry by entry (same count, same order). A run with falling
// parameters is fitted on the negated parameters, so the fit sees them rising.
#pragma once

#include "fiveaxis/angle_table.h"

struct PathList;

// Fastest change of C between two points (radians per unit of path parameter) that is accepted
// without testing the axis half-way.
inline constexpr double kAvoidCJumpRate = 0.0651;

// Fits the tilts into the tilt windows and writes every entry's tilt and every axis of the run
// (from C and the fitted tilt). With keep-end tilt set, the last window is first centred on the
// last tilt (when the tilt lies inside it); the flag is cleared. The axes are written from the
// fit's output even on failure: the caller restores or discards the run after a negative result.
// Returns 1; -1 the fit failed, n < 2, or table and run do not correspond; -3 an empty window.
int avoidSmoothTilt(AxisAngleTable* table, PathList* run);
// The same for C inside the unwrapped C windows, then avoidCheckCJumps. Returns 1 (also for an
// empty table); -1 a C window wider than 2 pi (nothing changed), the fit failed, or a fast C change
// collides half-way (axes written); -3 an empty window (axes written).
int avoidSmoothCAngles(AxisAngleTable* table, PathList* run);
// avoidSmoothCAngles, then between two cut points whose axes differ by an angle g of at least
// step, floor(g / step) points at equal shares of the move with axes interpolated by C and tilt
// (each may be tilted away from a collision by the holder's tilt search); the table gets an entry
// for each with the point's final axis, C windows interpolated and C on the turn of its
// neighbours. Returns the smoothing result; -1 when an inserted point cannot be made free, the
// table cannot grow or table and run do not correspond; -20 for a step below 0.001 rad or not
// finite (nothing done).
int avoidInterpolateAngles(AxisAngleTable* table, PathList* run, double step);
// Makes sure the run has a point at parameter x whose axis is the run's axis there (written to
// axis, which may be null). Returns 1; 0 when the run has no axes or x lies outside it; -1 when a
// point cannot be inserted.
int avoidSplitRunAt(double x, Point3D* axis, PathList* run);
// 1 when at every change of C faster than kAvoidCJumpRate the axis at the middle of the move
// (mean C, mean tilt) is free (always while the angle check is off), else 0.
int avoidCheckCJumps(const AxisAngleTable* table, const PathList* run);
