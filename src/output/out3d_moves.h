// out3d_moves.h - tool positions through the 3D output layer: the feed chosen per move (normal,
// reduced or plunge), modal move records on layers 31 and 32, held rapid moves, the first
// position of 3-axis and 5-axis output, and the NC point buffer that writes feed runs as spline
// or polynomial blocks in NC modes 1 and 2.
#pragma once

#include "output/out3d_state.h"

// Move kinds of the entry points.
inline constexpr int kOut3dRapid = 0;
inline constexpr int kOut3dFeed = 1;

// One tool position (NC frame, user's units). The 5-axis path carries the tool axis of
// out3dSetToolAxis. Polls the interrupt check before each move record it would write (a held
// rapid, the two halves of a first position), so that a stop set by a listener of one move
// record is the last move written: no move follows it but the rise of out3dRiseAfterStop.
// Returns 0 (also when the position repeats the last one and nothing is written); -2 when the
// interrupt check asks to stop now (the position is not written, a held rapid is dropped, and
// the output is cut off: out3dStoppedOnBreak); -3 when there is no current output cycle.
int out3dMove3Axis(const Point3D& point, int kind);
int out3dMove5Axis(const Point3D& point, int kind);

// While on, the moves go out whatever the interrupt check says: the run's own closing moves
// (its last retract) after a stop that came between paths.
void out3dSetClosing(int on);
// 1 when a stop refused a move since the output began (out3dResetState): the moves end where
// the tool stood at the last one written, not where the caller's path went on.
int out3dStoppedOnBreak();
// The last position written (as its caller gave it: NC frame, user's units) into *at. Returns 1;
// 0 when no complete position has been written.
int out3dStopPosition(Point3D* at);
// After a stop cut the output off: one rapid from the last written position to target (NC
// frame, user's units), with the tool axis of that position, through the path that wrote it.
// Returns 1 written; 0 when the output was not cut off or no position was written; -3 without
// a current output cycle.
int out3dRiseAfterStop(const Point3D& target);

// Write one point without the feed choice (used by the two above). out3dEmitPoint5 returns 1;
// 0 when a stop came between the two halves of a first position (its z alone was written).
void out3dEmitPoint3(const Point3D& point, int kind);
int out3dEmitPoint5(const Point3D& point, int kind);

// NC modes 1 and 2: creates the point buffer (kept when one exists); message 6000 when that fails.
void out3dStartLiteral();
// NC modes 1 and 2: "NCmode" "literal" on layer 0, the buffered run as a block (or as G1 moves
// for one or two points), the buffer freed, "NCmode" "standard".
void out3dFlushLiteral();
// Every buffered point as a G1 record 4007 with x, y and z flagged on layer 32 (nothing while
// move output is off).
void out3dFlushAsMoves();
// Ends a cycle's output: a held rapid inside a "link" context (none after a stop cut the output
// off), the end of the part "ppJobID" when that parameter is a number above 0, "clear all", and
// "tr" "5X0" after 5-axis output. Returns 0.
int out3dEndOutput();

// Fit a spline through the buffered points (chord-length parameters) and write it as a
// "#D_SPLINE" block or a "POLY" block with the feed. Nothing for fewer than two usable points.
// Returns 1 written; 0 not written (too few points, or memory ran out).
int out3dFlushSpline(const NcPointBuffer* buffer, double feed);
int out3dFlushPolyline(const NcPointBuffer* buffer, double feed);
