// rough_emit.h - the region emitter: the pocket cycle's tool points of one level (the APT point
// list, cut runs separated by gap points, the move kind in each point's class byte) cut into runs,
// each given its approach, dropped when it is a small pocket, checked for collisions, its full
// cuts marked or rebuilt, kept vertical or tilted (and blended back to vertical), thinned and sent
// through the region path emission.
//
// Lengths are scaled (tool radius 10). Run state (roughEmitResetState): the skipped-pocket memory
// and the holder grid of the five-axis holder checks.
#pragma once

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// Move kinds of the pocket cycle that decide a run's approach.
inline constexpr int kRoughRunPlunge = 101;
inline constexpr int kRoughRunLeft = 103;
inline constexpr int kRoughRunRight = 104;
// Approach kinds the emitter chooses: straight, helical, ramp.
inline constexpr int kRoughApproachStraight = 7;
inline constexpr int kRoughApproachHelix = 6;
inline constexpr int kRoughApproachRamp = 8;
// Messages (level 9; the skipped small pocket, 1181, is rough_control.h's).
inline constexpr int kRoughMsgCollisionModel = 6005;
inline constexpr int kRoughMsgToolCollision = 6007;

// The holder grid of "*COLL_CHECK_5AX" without a collision model: one point every
// kHolderGridCell (a tenth of the tool radius, whatever the part's size), the cell grown by a
// quarter at a time where the part's plan box would need more than kHolderGridMaxCells points
// (32 MB of heights, and a profile drop per column to fill them).
inline constexpr double kHolderGridCell = 1.0;
inline constexpr double kHolderGridMaxCells = 4.0e6;

// Emits the runs of apt. With "*WCOLL" the holder collision model is built first; with the
// five-axis holder check on ("*COLL_CHECK_5AX") and no grid in params yet, the holder grid is
// built and kept in params for the run's later calls: empty (no cells) when this call built the
// collision model, whose queries then answer the checks, else filled with the part's heights
// (see kHolderGridCell). Returns 0 all runs emitted; -1 memory, holder model or grid, full-cut
// step or emission failure; kRoughStopCollision (message 6007 or 2003, the stored collision point
// marked) when a collision, a fixed-axis segmentation or a holder check that could not be made
// stopped the output; -3 a start collision ("*ZUSTELL_OK" and a colliding first move) or a path
// collision with "*XCOLL_STOP". The point callbacks installed before the call are installed again
// when it returns.
// Departure: a collision returns kRoughStopCollision (-44), not -2, which the controller reads as
// a user break.
// Departure: the holder model built from the tool alone (no check mesh named) is revolved with a
// chord tolerance of 1.0, not the run's radial clearance (see holderBuildFromTool).
// Departure: the holder grid lives for one run (freed at the run-start reset), not for the
// process in MachiningParams; each point holds the highest part within its cell's half diagonal,
// and the cell grows past kHolderGridMaxCells points: one job's part never answers the next job's
// checks, and no part between the points goes unseen.
// Departure: a rapid down to a run stops the clearance distance above the stock still standing
// under the cutter (emitStockRapidFloor), and the rest is fed; described, it comes down to the
// clearance above the run's start, into material a wide stepover left standing. The stock is the
// job's (the part's box and the stock outline's box from "*OBERFL" down); beside the part, past
// its box, there is air, where the rapid comes down as described and the holder meets no stock.
// Departure: a job that asks for no tilt is written with upright axes only, where the tilt step
// may lean any run whose holder meets the part (a machine without tilt axes would run the leaning
// move upright into the part): a run whose upright holder the three-axis checks mark is refused
// at its upright pose with message 6007 and notes 6008 (refuseUprightRun).
int roughEmitRegion(PathList* apt, MachiningParams* params, SurfaceModel* model);

// The approach of a run by its move kind: 101 a straight plunge without retract; 103 and 104 the
// run's sense +1 and -1; any other kind a plunge by "*MACRO_TMODE" (2 helix, 3 ramp, other
// straight) with no retract and an approach length of at least the step depth.
void roughRunApproach(int moveKind, int macroTmode, double stepDepth, ApproachParams* a,
                      int* sense);

// 1 when a x b is at least 0.00001 and no two points of path lie farther apart than a x b (3D
// distance); else 0 (also for a null or empty path).
int roughSkipSmallPocket(const PathList* path, double a, double b);

// The cell of the holder grid over the model's plan box: kHolderGridCell, grown by a quarter at a
// time while the grid would hold more than kHolderGridMaxCells points.
double roughHolderGridCell(const SurfaceModel* model);

// Test seam, not reset by a run: the emission of one finished run (null: emitRegionPath).
using RoughRunEmitFn = int (*)(PathList* run, const MachiningParams* params,
                               const SurfaceModel* model);
void roughSetRunEmitFn(RoughRunEmitFn fn);

void roughEmitResetState();
