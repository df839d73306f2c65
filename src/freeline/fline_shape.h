// fline_shape.h - corridor shaping of the spline mode of the corridor fit: a feasible curve in a
// narrowed corridor, bounds pushed off the stretches where that curve runs along them so that
// the final curve keeps clear of them, and the check that the end pieces and the curve agree.
#pragma once

#include "freeline/fline_corridor.h"
#include "freeline/fline_ends.h"

// Moves the bounds d and e (n samples at x) round the stretches where curve runs along them and
// writes a proposal curve. The stretches are found against d and e, or against the narrowed
// bounds nlow and nup when given (the second use). *contact gets 1 when stretches were found,
// 2 when the first use found none and treated every sample, else 0. Returns 1; 0 without memory.
//
// The rule between successive moved samples: in a stretch along the lower bound, the bound's
// moves at samples p and then j are joined by a straight line; when that line comes nearer to
// the upper bound at a sample between them than half of the smaller clearance left at p and j
// (upper minus the moved lower bound there), the move at p is undone. A stretch along the upper
// bound is the mirror image. So a bound moves only on its own contact side and never pinches
// the corridor shut between two moves.
int flinePropagateContacts(const double* x, double* d, double* e, const double* curve,
                           const double* nlow, const double* nup, double* proposal, int* contact,
                           int n, const FlineEndBand& band, double margin, double factor,
                           double mindist);

// Fits curve (values at both ends set) inside the corridor narrowed by 0.1 x min(g, 10) of the
// copies lowerCopy and upperCopy (narrowed in place), pushes the bounds off its contacts into
// d and e and fits the work corridor's Pout inside them. All arrays hold the work corridor's
// samples from first on. Returns 1; 0 when a fit fails or without memory.
int flineShapeCorridor(FreeLineCorridor* work, int first, double g, double mindist,
                       const FlineEndBand& band, double factor, double* lowerCopy,
                       double* upperCopy, double* curve, double* d, double* e, double* proposal,
                       double* start);

// Checks each end piece of Pout against the narrowed fit curve and corrects Pout between the
// clip indices inside d and e (second is the second end-piece copy). Returns 1; 0 when a refit
// fails or without memory.
int flineCheckEndPieces(FreeLineCorridor* work, FlineEnds* ends, double ys, double ye,
                        const double* nlow, const double* nup, double* d, double* e,
                        const double* curve, double* second);
