// fline_spline.h - the spline mode of the corridor fit: a smooth cubic B-spline from the start
// value to the end value, along the given end directions, strictly inside the corridor, built on
// a work copy of the corridor and merged into the caller's record only when it fits.
#pragma once

#include "freeline/fline_corridor.h"

// Most control-polygon refinements, and the leg factors between them.
inline constexpr int kFlineSplinePasses = 8;
// Merge distance of the corridor while the final curve is merged in, as a share of its own.
inline constexpr double kFlineSplineMergeShare = 0.75;

// Fits the spline over the samples first .. last (the whole record) with svec and evec the end
// directions (null for none), eps the tessellation tolerance and mindist the least parameter
// distance between bound moves of one contact stretch. Returns 1 when the curve's tessellation
// was merged into the corridor; 0 otherwise, the corridor then unchanged (except after a failed
// final merge).
int flineFitSplineCore(FreeLineCorridor* corridor, double ys, const double* svec, double ye,
                       const double* evec, int first, int last, double eps, double mindist);

// The fit's debug switch is off and writes or removes no files; this only answers 1.
int flineDebugClean();
