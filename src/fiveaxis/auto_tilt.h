// auto_tilt.h - the automatic tilt strategy, the tilt driver's default: each cut run leans away
// from the material that stands higher than the tool near each point, measured on a coarse height
// grid of the part, and the azimuths (C) along the run are smoothed inside a C window, blended
// from the end of the previous run where the new run starts close to it.
//
// Run state (tiltAutoResetState, at every run start): the height grid with its threshold and
// reach, the C window (1.57057 rad each side), the near distance (10) and the memory of the
// previous run. One job never measures another job's part.
#pragma once

#include "fiveaxis/cut_run.h"  // tiltLastCutRun: the run the strategy remembers
#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;
struct SurfaceModel;
struct DropNet;

// Message sent when the height grid is built (level 9).
inline constexpr int kTiltMsgAutoActive = 7105;
// C window of each side at load and after a reset (radians).
inline constexpr double kTiltAutoCWindowAtLoad = 1.57057;
// Near distance at load (scaled length).
inline constexpr double kTiltAutoNearDistAtLoad = 10.0;

// Builds the height grid of the model once: a point-like tool dropped at the nodes of a square
// grid over the model box, cells along the longer box side (cells <= 0: extent / cutter radius
// + 1; cell size trunc(extent / cells) + 1). Nodes below the box's lowest z by more than the
// height threshold are invalid. Returns 1 built (message 7105, memory of the previous run
// cleared); 0 the grid already exists; -1 null model or cutter, a non-finite box, more than 1e8
// nodes, no memory or a failed drop (no grid kept); -2 a user break during the drop (no grid
// kept).
int tiltAutoHeightGrid(SurfaceModel* model, int cells);
// The grid in use (null before it is built), its height threshold and its reach; for tests.
const DropNet* tiltAutoGrid();
double tiltAutoThreshold();
double tiltAutoReach();

// Tilts every cut run of path (one-point runs become gaps): each point's axis is the horizontal
// direction away from higher material, points without one are filled from their neighbours, the
// axes are tilted by "*TILT_ANGLE" and the C angles smoothed (tiltSmoothCAxis with cont). Then,
// with "*COLL_CHECK_5AX" on, head avoidance of the whole path. cont 0 compares a run with the
// remembered last point, 1 with the remembered first point. Returns 0, or head avoidance's
// result; -1 when a C smoothing failed (the path is then emptied) or no grid is built; -20 for
// null arguments or a path without axes.
int tiltAutoStrategy(MachiningParams* params, PathList* path, int cont);
// Smooths the C angles of points first..last in place inside the C window, blended from the
// remembered run end (last or first by cont) when the run starts nearer than the near distance;
// remembers the run's first and last point and axis. The angle check of the smoothing is off
// during the fit and restored, and the corridor fit's keep-start flag is set only around a
// blended fit, on every exit. A run whose axes are all vertical stays vertical. Returns 1; -1 the
// smoothing failed, memory ran out or first..last is not a range of the path (path unchanged).
int tiltSmoothCAxis(PathList* path, int first, int last, const MachiningParams* params, int cont);

// Both C window sides = degrees x pi / 180.
void tiltSetAutoCRange(double degrees);
// The C window's negative and positive side (radians).
double tiltAutoCRangeNeg();
double tiltAutoCRangePos();
// Remembered last point and axis := the given ones (the axis before is not used); memory valid.
void tiltAutoSetPrevious(const Point3D& lastPoint, const Point3D& lastAxis,
                         const Point3D& axisBefore);
// The near distance (scaled length) below which a run is blended from the remembered run end.
void tiltAutoSetNearDist(double distance);

// The memory of the previous run, for tests.
struct TiltAutoMemory {
  int valid;
  Point3D lastPoint, lastAxis;
  double lastSegment;  // |parameter difference| of the last two points
  Point3D firstPoint, firstAxis;
  double firstSegment;  // of the first two points
};
TiltAutoMemory tiltAutoMemory();

// The horizontal unit direction away from the valid grid nodes within reach that stand higher
// than point.z - threshold, each weighted by its excess over the squared distance (a node at the
// point itself does not count). Returns 1 with dir (z = 0); -1 when no such node is in reach or
// the sum vanishes, or no grid is built.
int tiltAutoDirection(const Point3D& point, Point3D* dir);
// The node columns cols[0]..cols[1] and rows rows[0]..rows[1] within reach of point, clamped to
// the grid. Returns 1; -1 when the range lies outside the grid or an argument is null.
int tiltAutoCellRange(double reach, const Point3D& point, const DropNet* grid, int cols[2],
                      int rows[2]);
// Gives every point of first..last whose axis-set byte is 0 an axis from its defined neighbours:
// none defined, every axis (1, 0, 0); before the first and after the last defined point, theirs;
// between two defined points, turned from the first toward the second in proportion to path
// length (a gap of no length takes the first one's axis). Returns 1; -1 when the range holds no
// point or the path has no axes.
int tiltAutoFillAxes(PathList* path, int first, int last);

// Run-start reset: grid freed, C window, near distance and memory back to their values at load.
void tiltAutoResetState();
