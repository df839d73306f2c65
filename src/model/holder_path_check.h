// holder_path_check.h - the holder checks of whole toolpaths: point by point, does the
// non-cutting part of the tool (shank, neck, holder) hit the part? Where allowed the tool axis
// tilts away; otherwise the path is cut before the first unavoidable collision or the colliding
// stretches get class 10 for the caller (the roughing keeps the free stretches three-axis).
// Beside it the check of one tool position against a grid of model heights, each height standing
// for the column of material below it. The check of a tilted path's whole tool at its written
// axes is model/holder_tool_check.h.
//
// Run state (holderPathCheckResetState, at the start of every run): the settings below, the
// once-per-run message flag and the cutter-body switch.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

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
//
// Each path check below answers -1 also when memory ran out inside it: the run then fails as a
// whole (holderQueryNoMemory), and the path, which may be checked in part, is none to write.
int holderCheckPath(MachiningParams* params, PathList* path, int avoid) noexcept;
// The per-point check: 1 free (or all avoided), -2 collision. Without the fixed-vertical flag the
// path is cut before the first unavoidable point and takes the tilted axes back; with it the
// point gets class 10 and the check mode decides (0 cut, 3 mark and go on). A path cut to one
// point is emptied. No grid: 1 untested.
int holderCheckPathPoints(PathList* path, const HeightGrid* grid, const ToolAssembly* assembly,
                          int avoid) noexcept;
// The three-axis checks (fixed vertical axis, check mode from mode, 1 taken as 0): 1 free, 0
// stretches marked (mode 3), -2 path cut (mode 0). Colliding stretches are widened by trim and
// kept runs shorter than the cutter radius removed. holderCheckPathByDrop tests the model with the
// holder dropped as a fat cutter; holderCheckPath3Axis first runs the per-point check (and turns
// the cutter-body check off for the run). -1 for null arguments.
int holderCheckPathByDrop(const SurfaceModel* model, MachiningParams* params, PathList* path,
                          int mode, double trim) noexcept;
int holderCheckPath3Axis(const SurfaceModel* model, MachiningParams* params, PathList* path,
                         int mode, double trim) noexcept;
// Every non-gap point queried against the holder collision model: 1 free; else the negative
// answer of the first colliding point, the path ending just before it (a single point left is
// emptied). The last collision point is cleared first.
int holderCheckPathByModel(PathList* path, const ToolAssembly* assembly) noexcept;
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
// holderCheckPointGrid without avoidance in mode 1, the cutter-body check off for the call: shank,
// holder and head alone.
int holderCheckPointGridHolder(const Point3D& tip, const HeightGrid* grid,
                               const ToolAssembly* assembly, Point3D* axis);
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
// kHolderOpenEnd: returns 0, 1 or 2 (written to out as lo, hi pairs). Inline: the stock map's
// column tests call it for every cell under a tool.
inline int holderQuadIntervals(double a, double b, double c, double out[4]) {
  const double lo = -kHolderOpenEnd;
  const double hi = kHolderOpenEnd;
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) < 1e-12) {
      if (c > 0) return 0;
      out[0] = lo;
      out[1] = hi;
      return 1;
    }
    const double t = -c / b;
    out[0] = b > 0 ? lo : t;
    out[1] = b > 0 ? t : hi;
    return 1;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) {
    if (a > 0) return 0;
    out[0] = lo;
    out[1] = hi;
    return 1;
  }
  const double s = std::sqrt(disc);
  double t1 = (-b - s) / (2 * a);
  double t2 = (-b + s) / (2 * a);
  if (t1 > t2) std::swap(t1, t2);
  if (a > 0) {
    out[0] = t1;
    out[1] = t2;
    return 1;
  }
  out[0] = lo;
  out[1] = t1;
  out[2] = t2;
  out[3] = hi;
  return 2;
}
// Clips [*lo, *hi] to [lo, hi]. Returns 1 when something is left, else 0.
inline int holderClipInterval(double* lo, double* hi, double limitLo, double limitHi) {
  *lo = std::max(*lo, limitLo);
  *hi = std::min(*hi, limitHi);
  return *lo <= *hi ? 1 : 0;
}

// Run-start reset and test seam.
void holderPathCheckResetState();
// The path ends before point i (count i); a path cut down to one point from more is emptied.
void holderCutPathBefore(PathList* path, int i);
// For the exact avoidance: the cutter-body check and the fixed-vertical flag as set.
int holderFixedAxis();
// The once-per-run message flag shared by 6007 and 6011; returns its value before setting it.
int holderTakeMessageFlag();
