// trochoid.h - trochoidal loops along a guide chain: circles whose centre advances by a step per
// loop, shrinking where they would cross an obstacle and growing back once they fit again, so the
// cutter engages the material on only part of its circumference.
#pragma once

#include "geometry/lists.h"
#include "geometry/vec.h"

// Z value of an output segment: a move on a loop, or a straight move along the guide chain where
// even the smallest loop does not fit (the caller cuts those at the reduced feed).
inline constexpr double kTrochLoopZ = 0.0;
inline constexpr double kTrochStraightZ = 1.0;
// Consecutive chain segments closer than this join into one piece; a piece whose next segment
// starts this close to its own first start is closed and ends there.
inline constexpr double kTrochJoinTol = 0.01;
// Most chords of one loop. Only a tolerance far finer than anything a machine follows needs more;
// such a tolerance is refused instead of filling the memory.
inline constexpr double kTrochMaxLoopSegs = 1.0e6;

// Appends the trochoidal path along the guide chain to out. The chain splits into pieces wherever
// a segment starts more than kTrochJoinTol from its predecessor's end; every piece starts with the
// largest radius and step and is walked from its start to its end, a closed piece once around.
// Loop centres lie left of the chain for side +1 (loops counter-clockwise), right for -1
// (clockwise). A loop that meets an obstacle segment is retried with radius / radiusFactor and
// step / stepFactor; where that would fall below minRadius or minStep the tool goes straight
// along the chain to the next point. After a loop that fits, radius and step grow by their
// factors while neither exceeds its maximum. No chord of a loop strays more than tolerance from
// its circle. Loop segments have z kTrochLoopZ at both ends, straight ones kTrochStraightZ; the
// last segment of each piece that produced output ends exactly at the piece's end.
// Returns 1 (also for an empty chain); -20 for a null list or chain, a count below 0, a side other
// than +1 or -1, a value that is not finite, a factor not above 1, a minimum above its maximum, a
// minimum step not above 0, a tolerance outside (0, 2 x minRadius) or one so fine that a loop
// would need more than kTrochMaxLoopSegs chords (out untouched); -1 when memory runs out; -2 when
// the interrupt check asks to stop. Every failure sets the error record; segments already
// appended stay in out.
int trochDynamicPath(const Seg2D* obstacles, int obstacleCount, const Seg2D* chain, int chainCount,
                     int side, double maxRadius, double minRadius, double radiusFactor,
                     double maxStep, double minStep, double stepFactor, double tolerance,
                     Seg3List* out);
