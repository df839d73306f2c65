// angle_search.h - angle searches over a cut run: the per-point window searches of
// angle_windows.h run over an AxisAngleTable, and where a stretch of points has no window in the
// searched angle it is widened by changing the other angle: a tilt (B) search that fails moves C
// across the stretch, a C search that fails bumps or shifts the tilt of the stretch smoothly.
// Also the stretch operations and the ramp that shapes the bumps.
//
// A stretch is a maximal run of consecutive entries with status -1. Its margins reach 10 entries
// beyond it on each side (within the run); margin flag bit 1 means a left margin exists, bit 2 a
// right one. Every search reports failure by its result; entries already changed keep their
// changes, and the callers restore the run when they give up. Table and run correspond entry by
// entry.
#pragma once

#include "fiveaxis/angle_table.h"

struct PathList;

// A ramp of one parameter: outer outside [x0, x3], inner on [x1, x2], smooth flanks between; the
// abscissas (path parameters) in the run's direction.
struct AvoidRamp {
  double outer;
  double inner;
  double x0;
  double x1;
  double x2;
  double x3;
};
static_assert(sizeof(AvoidRamp) == 6 * sizeof(double));

// Entries of margin beside a stretch, and the gap below twice which two stretches merge.
inline constexpr int kAvoidStretchMargin = 10;
inline constexpr int kAvoidMergeGap = 10;
// Step of the C search at a point, and the extra C margin past the first free C.
inline constexpr double kAvoidPointCStep = 0.087;
inline constexpr double kAvoidPointCMargin = 0.0436;
// Tilt step of the bump and shift searches.
inline constexpr double kAvoidBumpStep = 0.05;
// The C windows of a run give up when more than this many and more than half the points
// visited failed.
inline constexpr int kAvoidCFailureLimit = 200;

// ---- ramp --------------------------------------------------------------------------------------

// A new ramp; null when memory runs out. axisFreeRecord releases it (null accepted).
AvoidRamp* avoidRampNew(double outer, double inner, double x0, double x1, double x2, double x3);
void axisFreeRecord(AvoidRamp* ramp);
// The ramp's value at x. A flank shorter than 0.00001 is empty: the inner value reaches the end.
double avoidRampValue(const AvoidRamp* ramp, double x);
// The seventh-order smoothstep 35 f^4 - 84 f^5 + 70 f^6 - 20 f^7 (0 at 0, 1 at 1).
double avoidSmoothStep(double f);

// ---- stretches ---------------------------------------------------------------------------------

// The next stretch at or after *first: 1 with *first and *last; 0 when there is none.
int avoidNextBadStretch(const AxisAngleTable* table, int* first, int* last);
// Marks -1: the gap - 1 entries before the first stretch, the entries between two stretches less
// than 2 gap apart, and the entries after the last stretch when fewer than gap remain.
void avoidMergeBadStretches(int gap, AxisAngleTable* table);
// C offsets at the entries first - gap (before) and last + gap (after): 0 where that entry's C
// lies in its C window or the entry does not exist, else the move of C to the window's middle
// (less 2 pi above pi).
void avoidStretchCOffsets(int first, double* after, int gap, double* before, AxisAngleTable* table,
                          int last);
// Shifts C of the entries first..last by the offsets blended along the parameter, kept inside each
// entry's C window (its middle otherwise); their tilt windows go back to 0..the table's maximum.
void avoidShiftStretchC(int last, int first, AxisAngleTable* table, double before, double after);

// ---- tilt windows, widened by C ----------------------------------------------------------------

// Tilt windows of every point; with combined set, stretches without one are widened by moving C.
// Returns 1 all found, 2 found after changing C, 0 none, negative from the C search.
int avoidSearchB(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int combined);
// avoidTiltWindow at every point (from the previous window where the two would not overlap); the
// points without a window get status -1. 1 when every point got one, else 0.
int avoidTiltWindows(AxisAngleTable* table, PathList* run);
// Remakes from its predecessor every tilt window that misses the one before. 1; -1 when one
// cannot be made.
int avoidRepairTiltOverlap(AxisAngleTable* table, PathList* run);
// Merges the stretches and widens each by C. 1 when all were widened, else 0.
int avoidWidenBByC(AxisAngleTable* table, PathList* run, double cAbove, double cBelow);
// One stretch with its margins: C interpolated between anchors at the margin ends (searched at a
// run end), then the tilt windows again. 1 or 0.
int avoidWidenBStretch(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int last,
                       int flags, int first);
// C and tilt searched at every point, C windows around them, C smoothed, tilt windows again.
// Returns avoidTiltWindows's result, 0 on failure.
int avoidSearchBC(PathList* run, double cAbove, double cBelow, AxisAngleTable* table);
// A C at which some tilt of the entry's window is free, searched from the entry's C in steps of
// 0.087 first to the side of the contact (then the other way), and 0.0436 past the first found.
// 1 with outC and outTilt; -1 none.
int avoidFindCAtPoint(double cAbove, double cBelow, double* outC, double* outTilt,
                      const AngleEntry* entry, const Point3D& position);
// C of the entries between two anchors around first..last interpolated by parameter. 1; 0 when a
// run end needs a C and none is found.
int avoidBridgeStretchC(AxisAngleTable* table, PathList* run, int first, int last, double cAbove,
                        double cBelow);

// ---- C windows, widened by tilt bumps ----------------------------------------------------------

// C windows of every point; with combined set, stretches without one are widened by tilt bumps.
// Returns 1, 2 after changing the tilt, 0, -1 too many failures.
int avoidSearchC(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int combined);
// avoidCWindowAsym at every point, then the C overlap check. 1 all found and overlapping; 0
// otherwise; -2 at once when the failures exceed 200 and half the points visited.
int avoidCWindows(AxisAngleTable* table, PathList* run, double cAbove, double cBelow);
// Merges the stretches; each: C offsets, shift, tilt bump. 1 or 0.
int avoidWidenCByTilt(AxisAngleTable* table, PathList* run, double cAbove, double cBelow);
// The same for the one stretch first..last, without merging. 1 or 0.
int avoidWidenCStretch(AxisAngleTable* table, PathList* run, int first, int last, double cAbove,
                       double cBelow);
// A smooth tilt bump over the stretch and its margins whose amplitude gives every entry a C
// window. 1 or 0 (also when the amplitude search keeps restarting beyond its bound).
int avoidTiltBumpStretch(PathList* run, double cAbove, double cBelow, int first, int last,
                         int flags, AxisAngleTable* table);
// The amplitude of the bump at one entry: from 0 toward the contact side, then the other way; from
// a non-zero amplitude on in its own direction only; the entry's C becomes the free C found. 1 with
// amplitude; -1 none within the rooms.
int avoidFindTiltBump(const Point3D& position, AngleEntry* entry, const AvoidRamp* ramp,
                      double roomDown, double roomUp, double cAbove, double cBelow,
                      double* amplitude);
// The side of the contact point seen along the axis: +1, -1, or 0 when it coincides with position.
int avoidContactSide(const Point3D& axis, const Point3D& contact, const Point3D& position);

// ---- symmetric C windows, widened by tilt shifts -----------------------------------------------

// Symmetric C windows of every point; with widen set, stretches are widened by tilt shifts.
// Returns 1, 2 after changing the tilt, 0.
int avoidSearchAngles(AxisAngleTable* table, PathList* run, double halfWidth, int widen);
// avoidCWindowSym at every point, then the C overlap check. 1 or 0.
int avoidCWindowsSymAll(AxisAngleTable* table, PathList* run, double halfWidth);
// Merges the stretches; each: C offsets, shift, tilt shift. 1 or 0.
int avoidWidenCSymByTilt(AxisAngleTable* table, PathList* run, double halfWidth);
// Shifts the tilt of the stretch from its middle outward until every entry has a symmetric C
// window, blending into the margins. 1 or 0.
int avoidTiltShiftStretch(int flags, AxisAngleTable* table, PathList* run, double halfWidth,
                          int first, int last);
// The nearest tilt to t in [lo, hi], trying t - k before t + k for k = 0.05, 0.10, ..., at which a
// C within halfWidth of c is free. 1 with t and c; -1 none.
int avoidFindTiltAlternating(const Point3D& position, double halfWidth, double lo, double hi,
                             double* t, double* c);
// The same in one direction (d < 0 down to lo, else up to hi). 1 or -1.
int avoidFindTiltStep(double halfWidth, double lo, double hi, int d, double* t, double* c,
                      const Point3D& position);
