// connect_macro.h - the connect macro between two fixed-axis segments: a loop away from the part
// in the plane of the path and the axes' bisector, during which the tool axis turns from the old
// segment axis to the new one. The segmentation and the emitter build it alike.
#pragma once

#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/machining_params.h"

struct SurfaceModel;

// Smallest step angle of the loop; a smaller or non-finite step builds no macro.
inline constexpr double kConnectMinStep = 1e-6;

// The loop of radius r at junction p1 from axis a to axis b (prev p0, next p2 or null), lifted
// by h along the axes' bisector in its middle half, points every step angle c. Null for
// degenerate input, a step below kConnectMinStep or not finite, or no memory.
PathList* connectMacroGeometry(const Point3D& p0, const Point3D& p1, const Point3D* p2,
                               const Point3D& a, const Point3D& b, double r, double h, double c);
// The checked macro: the geometry with the run's step angle, then (with "*COLL_CHECK_5AX") the
// drop test of its inner points with the cutter narrowed by 3 tolerances, and with a holder grid
// the holder check at its points and along its moves (sampled every half cutter radius). Null when
// it cannot be built, a point would rise by more than 3 tolerances, the holder check shortened it,
// found the holder in the part between two points or could not be made.
PathList* connectBuildMacro(const Point3D& p0, const Point3D& p1, const Point3D* p2,
                            const Point3D& a, const Point3D& b, double r, double h,
                            const SurfaceModel* model, MachiningParams* params, int avoid);
// Inserts macro between points w - 1 and w of path; the parameters from w on grow by the macro's
// length. Returns 1; -1 when an insertion fails; -20 for bad arguments.
int connectInsertMacro(PathList* path, int w, const PathList* macro);
