// fline_fillet2.h - the record-based entry of the corridor fit: mode 0 the simple fit, mode 1 the
// spline mode with fixed end values. The interval fit it builds on is declared with it.
#pragma once

#include <cstdint>

#include "freeline/fline_corridor.h"
#include "freeline/fline_intervals.h"

// Result of the spline mode.
inline constexpr int kFlineFitSpline = 510;
// 0 when the record is null or holds fewer than 2 entries (nothing written); otherwise
// flineFitDispatch with the same arguments. No cycle reaches it, nor the spline mode and interval
// fit behind it: the five-axis angle smoothing calls the simple fit directly in every run and has
// no switch that would select them.
std::int16_t FreeLineFillet2(FreeLineCorridor* corridor, std::int16_t Mode, double Ys,
                             const double* Svec, double Ye, const double* Evec, double Eps,
                             double Mindist);
// Mode 0: the simple fit on the record's arrays (its codes 1, 400, 500, 0, -1, -3). Mode 1:
// Pout[0] = Ys and Pout[Count-1] = Ye, then with 2 entries 510 when both lie in their bounds
// (inclusive), else 0; with more entries the spline fit, 510 when it succeeds, else 0. Another
// mode: 0 (Pout unchanged). -1 for a null record or array or Count < 2; -3 for an empty corridor
// in modes other than 0 (Pout unchanged).
int flineFitDispatch(FreeLineCorridor* corridor, std::int16_t Mode, double Ys, const double* Svec,
                     double Ye, const double* Evec, double Eps, double Mindist);
