// holder_path_check.h - the holder checks of whole toolpaths: point by point, does the
// non-cutting part of the tool (shank, neck, holder) hit the part? Where allowed the tool axis
// tilts away; otherwise the path is cut before the first unavoidable collision or the colliding
// stretches get class 10 for the caller (the roughing keeps the free stretches three-axis).
// Beside it the check of one tool position against a grid of model heights, each height standing
// for the column of material below it, and the check of a tilted path's cutter itself, which
// leans about its tip and can cut into the part beside it.
//
// Run state (holderPathCheckResetState, at the start of every run): the settings below, the
// once-per-run message flag and the cutter-body switch.
#pragma once

#include "geometry/height_grid.h"
#include "geometry/vec.h"
#include "model/machining_params.h"
#include "model/surface_model.h"
#include "model/tool_assembly.h"

struct PathList;

// Results of the path checks.
inline constexpr int kHolderPathFree = 1;
inline constexpr int kHolderPathMarked = 0;  // three-axis checks: colliding stretches marked
inline constexpr int kHolderPathCollision = -2;
// Messages of the path checks (level 9); 6007 and 6011 share one once-per-run flag.
inline constexpr int kHolderMsgCollision = 6007;
inline constexpr int kHolderMsgStop = 6012;
// Check modes: 0 cut the path at the first collision, 3 mark and go on.
inline constexpr int kHolderModeCut = 0;
inline constexpr int kHolderModeMark = 3;
// An open end of holderQuadIntervals.
inline constexpr double kHolderOpenEnd = 100001.0;

// ---- hooks installed by the higher subsystems ---------------------------------------------------

// The machine-head avoidance of the five-axis control: 1 done; 2 done, but a kept first axis
// collided and the end conditions were dropped; -2 a collision could not be avoided (the path cut
// before it). Without one installed,
// holderCheckPath asks for it in vain and returns -1 with the path unchanged.
using HolderAvoidHeadFn = int (*)(PathList* path, MachiningParams* params);
void holderSetAvoidHeadFn(HolderAvoidHeadFn fn);
// The path length from the first index to the last (0 when last <= first). Without one
// installed, a kept run is taken as shorter than any trim length, so the trim removes more,
// never less.
using HolderPathLengthFn = double (*)(int last, int first, const PathList* path);
void holderSetPathLengthFn(HolderPathLengthFn fn);
// Tells the retract code to use straight retracts after a path had to be cut. Without one the
// request is dropped.
using HolderStraightRetractFn = void (*)(int flag);
void holderSetStraightRetractFn(HolderStraightRetractFn fn);

// ---- settings -----------------------------------------------------------------------------------

// Fixed-vertical flag: the tool axis is taken as (0, 0, 1) and the vertical query is used.
void holderSetFixedAxis(int on);
// Quiet flag: no message 6007 from the three-axis checks.
void holderSetQuiet(int on);
// Always-check flag (and the quiet flag with it): the drop test runs even for a shank no wider
// than the cutter.
void holderSetAlwaysCheck(int on);
// Height above the tip from which a model point within the cutter radius counts as a collision
// of the cutter itself (0.02 at a run's start).
void holderSetCutterCheckHeight(double height);
// Tip diameter of the drop test (0: the cutter radius).
void holderSetDropTipDiameter(double diameter);
// Registers the model of the exact five-axis avoidance with its option word (null: none).
void holderSetAvoidModel(const SurfaceModel* model, int option);
// A stored length, nothing computes with it.
void holderSetExtraLift(double lift);
double holderGetExtraLift();
// Accepted; no effect.
void holderSetModelQuery(int on);
void holderSetSide(int side);

// ---- path checks --------------------------------------------------------------------------------

// The holder check of a path of the five-axis code: with avoid set and "*AVOID_STRATEGY" on, the
// head avoidance's result; with an exact-avoidance model, holderAvoidPath5x's; else the per-point
// check against the parameters' point grid. The last collision point is cleared first. A search
// ended by a stop-now request (the interrupt check answers 1) is no collision: it answers free
// (nothing of the path is written after the stop). -1 for null arguments.
int holderCheckPath(MachiningParams* params, PathList* path, int avoid);
// The per-point check: 1 free (or all avoided), -2 collision. Without the fixed-vertical flag the
// path is cut before the first unavoidable point and takes the tilted axes back; with it the
// point gets class 10 and the check mode decides (0 cut, 3 mark and go on). A path cut to one
// point is emptied. No grid: 1 untested.
int holderCheckPathPoints(PathList* path, const HeightGrid* grid, const ToolAssembly* assembly,
                          int avoid);
// The three-axis checks (fixed vertical axis, check mode from mode, 1 taken as 0): 1 free, 0
// stretches marked (mode 3), -2 path cut (mode 0). Colliding stretches are widened by trim and
// kept runs shorter than the cutter radius removed. holderCheckPathByDrop tests the model with the
// holder dropped as a fat cutter; holderCheckPath3Axis first runs the per-point check (and turns
// the cutter-body check off for the run). -1 for null arguments.
int holderCheckPathByDrop(const SurfaceModel* model, MachiningParams* params, PathList* path,
                          int mode, double trim);
int holderCheckPath3Axis(const SurfaceModel* model, MachiningParams* params, PathList* path,
                         int mode, double trim);
// Every non-gap point queried against the holder collision model: 1 free; else the negative
// answer of the first colliding point, the path ending just before it (a single point left is
// emptied). The last collision point is cleared first.
int holderCheckPathByModel(PathList* path, const ToolAssembly* assembly);
// The tool at the axes a path will be written with, against the part. At every non-gap point the
// model's cutter (the tool grown by the allowance about the same corner circle) stands with its
// corner centre at the point (where the assembly's lengths start: its lowest point lies the
// ball's radius, or the torus's corner radius, below the point along the axis) and is swept
// down its axis from the top of the assembly's free length, every contact counting, the
// tip's plane included (a tilted flat bottom dips below its tip); a ball's body is the same at
// every axis, so a leaning ball is judged by its flank alone (the cylinder above its centre's
// plane across the axis, narrower by three times the larger of the model's tolerance and the
// smallest step, the chord error its three-axis points are allowed). Shank, holder and head are
// tested with their clearances (collision model or point grid, as the path check uses them),
// without the stand-ins those checks keep for the cutter below the free length. An upright axis
// is the position's own three-axis one: its cutter counts as clear. Where the tool collides and
// avoid is set, a free axis near the one asked takes its place: at the same C first, the tilt
// stepped down to the upright axis, then up to the maximum tilt, and bisected toward the asked
// tilt (within 0.001 rad); then the axis of the point before, when the tool is free there at it
// (the move then keeps its axis still); then tilt and C together within
// "*CRANGE_POS" below and "*CRANGE_NEG" above the asked C (an upright point turns round the C of
// the last leaning point before it, or the whole turn when there is none), and for the combined
// strategies ("*AVOID_STRATEGY" 3 and 4) within a quarter turn of it, the C range of their last
// retry. An axis found next to the colliding one is turned on away from it by up to 2 degrees
// where that is free too, so that the axis keeps off the edge of the free ones. Where those steps
// find none for a point (not a group of points sharing one axis), a finer grid over the widest of
// those ranges (half a degree of tilt, the tilt limit included, and a degree of C), the axes
// nearest the one the tool arrives with first: a window a few degrees wide, most often just under
// the tilt limit, is found there and the axis centred in it (by quarter degrees, up to 3 degrees
// either way, along the tilt and then along C). The moves between points are sampled too, the axis
// turning evenly along them (the holder wherever the axis has turned by half a degree); where the
// tool collides in between, a point is added there and settled in its turn (where no point can be
// added, the point keeps the axis of the one before it when that is free there, or else the point
// before takes its axis when that is free there). Without avoid, or where no axis in those ranges
// is free (or no point can be added), the path is cut before the point and the point where the tool
// collides at the axis asked is stored as the collision point (holderToolLastRefusal tells which
// part). Returns 1 free or every point settled (after a user break: the path cut before the first
// point not checked); -2 collision (path cut; a single point left is emptied); -1 for null
// arguments or a model without a cutter.
int holderCheckPathTool(const SurfaceModel* model, const MachiningParams* params, PathList* path,
                        int avoid);
// Which part of the tool the last refusal of holderCheckPathTool found in the part.
inline constexpr int kHolderToolCutter = 1;
inline constexpr int kHolderToolHolder = 2;
struct HolderToolRefusal {
  Point3D position;  // the tool position (the path point, or a point of the move into it)
  Point3D axis;      // the axis asked there
  int part;          // 0 none, kHolderToolCutter, kHolderToolHolder
};
// The last refusal of holderCheckPathTool in this run (part 0: none since its last call).
HolderToolRefusal holderToolLastRefusal();
// The drop test over the path (points of class 2 and 10 skipped): 1 free, -2 collision (path
// cut in mode 0), or the remembered -2 of mode 3. -1 for null arguments.
int holderDropCheckPath(PathList* path, const SurfaceModel* model);
// Drops copy's cutter at P's x and y: 1 free, -1 when it rests 0.01 or more above P.z (*contact
// the resting point).
int holderDropPoint(const SurfaceModel* copy, const Point3D& p, Point3D* contact);

// The trim of removed stretches (class 10) by trim length x, then the removal of kept runs
// shorter than minRun (the cutter radius; 0 skips it).
void holderTrimRemoved(PathList* path, double x);
void holderDropShortRuns(PathList* path, double minRun);

// ---- the point-grid check -------------------------------------------------------------------

// One tool position against the grid: 0 free, 1 or 2 a tilt was applied (*axis replaced), -2
// collision (the grid point stored as the last collision point), -1 no usable axis. Shank and
// holder are grown by the grid's reach, so that a grid filled to cover its cells never answers
// free where they stand in the part it was filled from.
int holderCheckPointGrid(const Point3D& tip, const HeightGrid* grid, const ToolAssembly* assembly,
                         Point3D* axis, int avoid, int mode);
// The tilt search for one model point: 0 when it misses the bands at *tilt, mode (or 1, 2 in mode
// 0) when a free tilt was found (*tilt replaced), -2 when it collides.
int holderTiltSearchPoint(const Point3D& q, const Point3D& d, const ToolAssembly* assembly,
                          const Point3D& tip, double* tilt, int avoid, int mode);
// 1 when the point q lies inside a band of the assembly standing at tip along axis, else 0.
int holderPointInside(const Point3D& tip, const Point3D& axis, const ToolAssembly* assembly,
                      const Point3D& q);
// 1 when q or the column of material below it meets a band, else 0.
int holderPointHitsBands(const Point3D& tip, const Point3D& axis, const ToolAssembly* assembly,
                         const Point3D& q);
// The intervals of t where a t^2 + b t + c <= 0, an open end at -kHolderOpenEnd or
// kHolderOpenEnd: returns 0, 1 or 2 (written to out as lo, hi pairs).
int holderQuadIntervals(double a, double b, double c, double out[4]);
// Clips [*lo, *hi] to [lo, hi]. Returns 1 when something is left, else 0.
int holderClipInterval(double* lo, double* hi, double limitLo, double limitHi);

// Run-start reset and test seam.
void holderPathCheckResetState();
// For the exact avoidance: the cutter-body check and the fixed-vertical flag as set.
int holderFixedAxis();
// The once-per-run message flag shared by 6007 and 6011; returns its value before setting it.
int holderTakeMessageFlag();
