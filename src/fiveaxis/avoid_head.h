// avoid_head.h - head avoidance: where the holder or the machine head would hit the part, the
// tool axes of a path are changed cut run by cut run, by the tilt (B) or the azimuth (C), over the
// whole run (global) or only over its colliding stretches (selective), inside collision-free
// windows and smoothed along the run. What cannot be avoided is cut off before the first point
// that still collides.
//
// The holder path check calls avoidHeadCollision through its hook when its caller asks for
// avoidance and "*AVOID_STRATEGY" is on. Every collision verdict is holderQueryCollision's.
//
// Run state (avoidHeadResetState, at the start of every run): the end conditions, the tilt band,
// the vertical try and the flag that the warning and the mode message were sent.
#pragma once

#include "fiveaxis/angle_table.h"
#include "model/machining_params.h"

struct PathList;

// Results of avoidHeadCollision.
inline constexpr int kAvoidHeadDone = 1;
inline constexpr int kAvoidHeadEndsDropped = 2;  // a kept first axis collided: ends dropped
inline constexpr int kAvoidHeadCut = -2;         // a collision was not avoided: the path was cut
// Result of the selective strategies that gives up and lets global treatment try.
inline constexpr int kAvoidGiveUp = -3;

// Bits of the end conditions.
inline constexpr int kAvoidKeepFirst = 1;
inline constexpr int kAvoidKeepLast = 2;

// Messages (level 9, argument 0).
inline constexpr int kAvoidMsgTryAvoid = 6011;
inline constexpr int kAvoidMsgGlobalB = 7150;
inline constexpr int kAvoidMsgSelectiveB = 7151;
inline constexpr int kAvoidMsgGlobalC = 7152;
inline constexpr int kAvoidMsgSelectiveC = 7153;
inline constexpr int kAvoidMsgModeMissing = 7154;
inline constexpr int kAvoidMsgTemporaryGlobal = 7155;
inline constexpr int kAvoidMsgBChanged = 7104;

// Step of the C interpolation between dense axis changes (radians).
inline constexpr double kAvoidInterpolateStep = 0.035;
// The start of a run is blended or turned to the vertical over this many tool radii.
inline constexpr double kAvoidBlendRadii = 5.0;

// ---- settings
// ------------------------------------------------------------------------------------

// End conditions of the next avoidHeadCollision call (bit 1 keep the first axis of every run, bit
// 2 its last axis); that call clears them when it returns.
void avoidSetKeepEnds(int ends);
int avoidKeepEnds();
// Half width (radians) of the tilt band around each point's tilt; 0 for none.
void avoidSetBRange(double range);
double avoidBRange();
// 1: every run first tries vertical axes.
void avoidSetTryVertical(int flag);
int avoidTryVerticalFlag();

// ---- the driver
// ----------------------------------------------------------------------------------

// Treats every cut run of path (classes 2 and 10 end a run) with the strategy of params
// ("*AVOID_STRATEGY" 1, 3 B; 2, 4 C; "*AVOID_MODE" 0 global, 2 selective). Returns
// kAvoidHeadDone; kAvoidHeadEndsDropped when a kept first axis collided and that run was treated
// without end conditions; kAvoidHeadCut when a collision could not be avoided: the path then ends
// before the first point that collides, or after the failed run cut before its first colliding
// point with the points behind that run left in place. After kAvoidHeadCut a caller must never
// emit the path: it drops it or cuts it further. A run whose angle table cannot be built (all
// axes vertical, or no memory) ends the call: the whole path is tested from its first point and
// cut at the first collision. A user break stops the call with the path cut before the run in
// hand and kAvoidHeadCut. -20 for null arguments (path unchanged). The end conditions are cleared
// on every return.
int avoidHeadCollision(PathList* path, MachiningParams* params);
// Sets every axis of run vertical; with end conditions and a tilted first axis A0, the first
// 5 tool radii of path length turn from A0 to the vertical (a run shorter than that keeps A0 on
// every point). Returns 1 when every point is then free, else 0 (the axes stay changed).
int avoidTryVertical(const MachiningParams* params, PathList* run);
// Runs the strategy of params on the run whose collides flags mark its colliding points, sending
// the warning 6011 and the mode message once per run. Returns the strategy's result; 1 for an
// empty run or a strategy outside 1..4; -2 for an unknown mode (message 7154). The keep-start flag
// of the corridor fit is off when it returns.
int avoidSelectStrategy(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends);

// ---- strategies (table and run correspond entry by entry)
// ------------------------------------------

// The whole run: tilt windows (with strategy 3 widened by C changes), the tilts smoothed, then
// every point tested; the first that still collides gets its collides flag. Returns the smoothing
// result (>= 1); 0 when a point still collides; -2 no window; other negatives from the search or
// the smoothing.
// Departure: described, every collides flag is cleared after the smoothing and its result
// returned. The windows are probed at steps and a kept first tilt may lie outside its window, so
// the smoothed axes are tested again, and the run ends at the first point that still collides
// instead of going out with the holder in the part.
int avoidGlobalB(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends);
// The whole run by C windows (with strategy 4 widened by tilt changes, and retried with a window
// of 90 degrees each side). Returns >= 1; 0 when a point still collides (its collides flag set);
// -2 no way; other negatives from the interpolation.
int avoidGlobalC(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends);
// Only the colliding stretches, in rounds until no point collides. Returns >= 1; -2 a stretch
// without a window; kAvoidGiveUp when the rounds do not converge.
int avoidSelectiveB(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends);
int avoidSelectiveC(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends);

// ---- collision marks
// -------------------------------------------------------------------------------

// Tests every point of run; sets the collides flag of each colliding entry (others untouched).
// Returns 1 when none collides, else 0 (also for a table that does not correspond).
int avoidMarkCollisions(const PathList* run, AxisAngleTable* table);
// Clears every collides flag.
void avoidClearCollisions(AxisAngleTable* table);
// The next maximal stretch of entries with the collides flag at or after from: 1 with first and
// last; 0 when there is none.
int avoidNextCollisionStretch(const AxisAngleTable* table, int from, int* first, int* last);
// The number of such stretches; points (may be null) gets the number of colliding entries.
int avoidCountCollisionStretches(const AxisAngleTable* table, int* points);

// Run-start reset: no end conditions, no band, no vertical try, nothing reported.
void avoidHeadResetState();
