// axis_smooth.h - smoothing of the tool axes along a toolpath without moving its points: stretches
// of equal axes blended into gradual turns, the polyline of C angles filleted with a radius, the
// curve the axes trace above the path fitted by cubics or rounded at its corners, and the two
// angles of every axis smoothed inside a corridor. The tilt modes choose among them.
//
// Run state (axisSmoothResetState): the equal-axes tolerance.
#pragma once

#include <cstdint>

#include "geometry/vec.h"

struct PathList;

// The equal-axes tolerance at the start of a run: two axes are equal when each of their three
// components differs by less than it. The tilt handlers set their run's value.
inline constexpr double kAxisEqualTolDefault = 0.1;
void axisSetEqualTol(double tol);
double axisEqualTol();

// Blends every stretch of two or more equal axes that has a different axis on both sides into a
// gradual turn from the axis before it to the axis after it, in proportion to the 3D length along
// the path (a stretch at the path's start or end is left). Returns 1 (also for a null path or one
// without axes, which is left as it is).
int axisBlendEqualAxes(PathList* path);

// Fillets the polyline of C angles over the plan length with the radius and re-sets every axis's
// C from it, keeping its tilt. A path that runs straight in plan goes to axisBlendEqualAxes
// instead. Returns 1; -1 when memory runs out (axes unchanged); -20 for a null path or one
// without axes.
int axisFilletAngles(PathList* path, double radius);

// Rounds the corners (turns sharper than a dot product of 0.7) of the curve that the axes trace at
// height above the path with link curves that keep the traced points within radius of each
// other, trimmed in steps of step; then points every axis from its path point to its traced
// point. Returns 1; 0 when the traced curve has no corner (axes unchanged); -1 when the traced
// curve cannot be built (axes unchanged); -20 for a null path, one without axes, or a step that is
// not positive.
int axisRoundCorners(PathList* path, double height, double radius, double step);

// Fits the curve traced at height above the path by least-squares cubics over windows of order
// points and points every axis at its fitted point. With flag set the windows are parametrised by
// the traced points, else by the path positions. Returns 0 on success; -2 order below 4; -4 no
// memory; -5 two consecutive points (of the set the flag chooses) closer than 0.0001; -1 a zero
// axis (message "* error: nullvector" traced) or a null path or one without axes. Only 0 changes
// the axes.
int axisSplineSmooth(PathList* path, std::int16_t order, double height, int flag);

// Smooths the two angles of every axis about coordinate axis k (1 x, 2 y, 3 z) with the corridor
// optimiser: the angle across k and the elevation toward k may each move by at most w/2 degrees;
// the first and last axes stay. Re-sets every parameter of the path to its cumulative 3D length,
// also when the smoothing fails. Returns 1; -1 when memory runs out; -2 when the optimiser failed
// or had to clamp a value to the corridor (axes unchanged); -20 for a null path, one without axes
// or k outside 1..3.
int axisSmoothAngles(PathList* path, double widthDegrees, int k);

// The first index at or after index whose class is not 2 (gap); -1 when there is none.
int axisRunStartIndex(const PathList* path, int index);
// The last index before the next point of class 2 after index, or the path's last index.
int axisRunEndIndex(const PathList* path, int index);
// The unit vector of in into *out. Returns 1; -1 with (0, 0, 0) when in is shorter than 0.00001.
int axisNormalize(const Point3D& in, Point3D* out);

// Run-start reset: the equal-axes tolerance back to kAxisEqualTolDefault.
void axisSmoothResetState();
