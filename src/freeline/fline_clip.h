// fline_clip.h - corridor clipping and corner tests that the spline mode of the record-based fit
// builds its control polygon with: the running intersection of a narrowed corridor, a straight
// section followed until it leaves the corridor, and the flatness test of a corner.
#pragma once

// The running intersection of the corridor narrowed by margin from index 0 on (or from count-1
// backwards with fromEnd): *levelLow and *levelHigh are the largest lower + margin and the
// smallest upper - margin so far, until the first falls above the second. Returns 1 then, with
// *index the index where it happened and *level the level-low when the level-high changed last,
// else the level-high; 0 when the narrowed corridor stays open to the end (*index and *level not
// written).
int flineClipBySlopes(const double* x, const double* lower, const double* upper, int count,
                      int fromEnd, double margin, double* levelLow, double* levelHigh,
                      double* level, int* index);
// Follows the line from (x[s], c) in the direction dir (2 doubles) from s towards e (stopping
// before e) until it leaves the corridor below (*side 0) or above (*side 1); then back towards s
// to the first index where it keeps more than margin from that bound, which becomes *index with
// *value the line there; out[s..*index] gets the line. A vertical direction instead moves out[s]
// margin inside a bound c is farther than margin from. Returns 1 found; 0 none (a line that never
// leaves ends at *index = e with *value its value there); -1 when c lies outside the corridor at
// s or dir is shorter than 0.00001.
int flineClipSection(const double* x, const double* lower, const double* upper, double* out,
                     const double* unused, double margin, double c, const double* dir, int s, int e,
                     double* value, int* index, int* side);
// On three points (triples; x and y read): 0 when the direction turns back at p1; 1 when the
// corner is straight or the chord p0-p2 is too short to tell (a trace names its length); else
// *deviation = the distance of p1 from the chord and the result is 1 when it is at most ratio x
// the chord's length, 0 otherwise.
int flineCornerWithin(const double* p0, const double* p1, const double* p2, double ratio,
                      double* deviation);
