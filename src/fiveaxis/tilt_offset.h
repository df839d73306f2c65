// tilt_offset.h - offset of an open or closed plan polyline by a distance to one side that holds
// where a single offset fails: the distance is split into halved steps, a closed polygon offset
// toward its inside loses the loops it would make, and a result that lost its closure or most of
// its segments is made again a little closer. The tilt strategies and the boundary offset use it.
//
// Run state (tiltOffsetResetState): the call counter of the problem dump and the loop stack.
#pragma once

#include "geometry/vec.h"

struct PolygonStack;

// Name of the file the 29th offset of a run writes its input to, in the run's folder (geoDumpPath;
// outside a run nothing is written).
inline constexpr const char* kTiltProblemFile = "problem.bnd";
// The offset call of a run whose input goes to kTiltProblemFile.
inline constexpr int kTiltProblemCall = 29;

// Offsets the chain segs (count segments, each starting where the one before ended) by distance
// to side (+1 left of the direction of travel, -1 right, as segOffsetContour) into out, which
// has room for outCap segments. The chain counts as closed when its first start and last end
// agree within 0.001 in x and y. A step whose loop leaves a closed polygon, and a result whose
// segment ends come nearer to the input than nine tenths of the distance, are no offset. Returns
// the number of output segments; a value below 1 when no offset was found: -1 also for fewer than
// two segments, a null array, a distance that is not a positive finite number, a side other than
// +1 and -1, memory exhausted, or a result longer than outCap; out is then unchanged. The 29th call
// of a run writes its input to kTiltProblemFile in the run's folder (geoDumpPath).
int tiltOffsetPolyline(const Seg2D* segs, int count, double distance, Seg2D* out, int outCap,
                       int side);

// 1 when the polygons on the stack are together longer than 0.4 times the kept loop (count
// points), else 0. Empties the stack. A null stack or loop gives 0.
int tiltLoopsTooLong(int count, const Point2D* kept, PolygonStack* stack);

// The number of leading segments whose cumulative plan length, each included, stays below
// 0.3 x step.
int tiltSkipLeadingPieces(int count, const Seg2D* segs, double step);

// Writes the chain as a boundary text file: "**BND <side> <distance>", the first start and every
// segment's end as "X.. Y.. Z0", then "**END" (six decimals, "C" locale). Returns 1; 0 when the
// file cannot be created or written (nothing else happens); -20 for a null name or chain.
int tiltDumpProblemBnd(int count, double distance, int side, const char* fileName,
                       const Seg2D* segs);

// Sets the loop stack (null: none, as at load). While one is set, the loops that the offset of a
// closed polygon toward its inside splits off in the step that reaches the whole distance replace
// its polygons, instead of failing the step when they are long. The caller owns the stack.
void tiltOffsetSetLoopStack(PolygonStack* stack);

// Run-start reset: the call counter back to 1, no loop stack.
void tiltOffsetResetState();
