// emit_path.h - sending the points of a path: moves subdivided where they are long or turn the
// tool axis, link paths at the infeed feed, thinning of paths before they go out, and the retract
// a run leaves pending for the next. The region emission and the macro sends both stand on it.
#pragma once

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

// The retract of the last emitted run, carried over to the next path and region.
struct PendingRetract {
  int pending = 0;
  Point3D lastPoint = {0, 0, 0};       // tool coordinates
  Point3D directionPoint = {0, 0, 0};  // behind the last point, more than 0.02 away in plan
  ApproachParams approach;
  int sense = 1;
  Point3D axis = {0, 0, 1};
};
const PendingRetract& emitPendingRetract();
// The same record for the region emission, which sets and takes it.
PendingRetract& emitPendingRetractState();
void emitClearPendingRetract();

// out := the point at index, then the first point from index on (direction > 0) or back whose plan
// distance from reference exceeds 0.02. 1 when found, 0 (out = point at index) when not.
int emitFindBreakNeighbour(int index, const PathList* path, Point3D* out, const Point3D& reference,
                           int direction);
// Link angle step (radians, 0 at load) and link check flag of the interpolated moves. The
// surface model's link-move setting passes "*IPOL_ANGLE" and "*IPOL_CHECK" here (installed when
// the library loads).
void emitSetIpolLimits(double angleStep, int check);
// Points between the last path point and target, with axes turned toward targetAxis; with the
// five-axis holder check and the link check flag on, each point is asked of the holder collision
// model. 0 when nothing was needed, 1 done, -4 holder collision, -1 sending failed.
int emitInterpolatedMove(const Point3D& target, const Point3D& targetAxis, double maxStep,
                         const MachiningParams* params);
// Sends points 1 to the end (point 0 is where the tool stands). 0 or the first negative result.
int emitPathWithAxes(const MachiningParams* params, PathList* path);
// Thins and sends a link path at the infeed feed. 1, or -3.
int emitLinkPath(PathList* path, const MachiningParams* params, const SurfaceModel* model);
// Marks removable points with class 3: chords at most chordLimit, deviation at most deviation.
// Departure: where the neighbours of the points between coincide (a corner spur of the pocket,
// out and back), the described filter removed them whatever their length and the spur's stock
// stood; they go only when they lie within the deviation of that place.
void emitFilterPoints(PathList* path, double chordLimit, double deviation);
// The same marks, every chord scanned in full (quadratic on long straight runs): the oracle.
void emitFilterPointsPlain(PathList* path, double chordLimit, double deviation);
// emitFilterPoints, then undoes marks where the tool axis turns by more than cosLimit allows.
void emitThinPath(PathList* path, double chordLimit, double deviation, double cosLimit);

// Run-start reset of the pending retract and the link limits (through emitRegionResetState).
// Whether point i of p is skipped when a path is sent (a gap or a marked point); whether p goes
// out with its axes (five-axis output and axes present); the axis point i goes out with.
bool emitPointSkipped(const PathList* p, int i);
bool emitWithAxes(const PathList* p);
Point3D emitPointAxis(const PathList* p, int i);

void emitPathResetState();
