// fline_smooth.h - the smoothing optimiser of the corridor fits: it minimises the bending energy
// of a value sequence plus its squared distance from a reference curve inside a box round that
// curve, by a primal-dual interior-point Newton iteration on a pentadiagonal system; and split
// and smooth, the strategy of the simple fit that smooths a shortest path found in a shrunk
// corridor.
#pragma once

#include <cstdint>

// Shrinks the corridor in place: d = fraction x min(narrowest gap, 10) is added to every lower
// and taken from every upper value; *shrink = d. Returns 0; -1 when fraction lies outside
// [0.01, 0.5] (nothing changed).
int flineShrinkCorridor(const double* x, double* lower, double* upper, const double* out, int n,
                        double fraction, double* shrink);
// Smooths y0 inside the box y0[i] - dLow[i] <= y[i] <= y0[i] + dUp[i] (widths >= 0) into out;
// with useReference the distance from y0 counts, else the bending energy alone. Both end values
// stay those of y0, and out always lies in the box. Returns 1 when no value had to be set onto the
// box's bounds at the end, 0 when some had; -1 without memory (out unchanged).
int flineSmoothInCorridor(const double* x, const double* y0, const double* dLow, const double* dUp,
                          double* out, int n, std::int16_t useReference);
// Split and smooth: the shortest path through the corridor shrunk by 20 % of its narrowest gap
// (at most 2), smoothed in a box of that half-width. out[0] and out[n-1] hold the fixed end
// values on entry (out[0] is kept under keep). Returns > 0 success; 0 no feasible curve in the
// shrunk corridor or the smoothing needed correction; -1 without memory (out unchanged).
std::int16_t flineFitSplitSmooth(const double* x, const double* lower, const double* upper,
                                 double* out, int n, int keep);
