// tilt_sideways.h - the sideways tilt along a path: every tool axis leans by a given angle to one
// side of the path's direction of travel, the side found from the plan normals of the path over a
// window round each point, so that short wiggles do not swing the axis.
#pragma once

struct PathList;
struct Point3D;

// Tilts every axis of the path by angle (radians) toward side (+1 left of the direction of
// travel, -1 right), from the plan normals sampled every toolRadius / 5 over a window of at most
// toolRadius before and after the point (a closed path wraps round), then smooths the axes with
// axisSmoothAngles (10 degrees about Z). The axes are written only when every point got one.
// Every parameter of the path is re-set to its cumulative 3D length on success (the smoothing
// does it): a caller that keeps other parameters must set them again. Returns 1; -1 when a
// point's normals cancel or none could be sampled, the angle is too small to tilt (sin below
// 0.00001), the path is null, has no axes or fewer than two points, the radius is not positive,
// or memory runs out (the path is then unchanged).
int tiltSidewaysAlongPath(PathList* path, double toolRadius, int side, double angle);

// The unit plan normals to side of the path segments at the parameters from the parameter of point
// index back and forth by step, up to window, into normals (room for room pairs of x and y). A
// parameter beyond an end wraps round on a closed path (ends closer than 0.2 in plan) and ends the
// walk otherwise; segments shorter than 0.00001 in plan give none. Returns the number written.
int tiltSampleNormals(double* normals, double window, double step, int side, int room, int index,
                      const PathList* path);

// The axis tilted by angle toward the sum of the count normals. Returns 1; -1 without normals,
// when their sum is shorter than 0.00001 in plan or sin angle is below 0.00001 (axis unchanged).
int tiltAxisFromNormals(double angle, int count, Point3D* axis, const double* normals);
