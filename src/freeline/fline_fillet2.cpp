// fline_fillet2.cpp - the record-based entry of the corridor fit: dispatch by mode to the simple
// fit or the spline mode.
#include "freeline/fline_fillet2.h"

#include "freeline/fline_curve.h"
#include "freeline/fline_simple.h"
#include "freeline/fline_spline.h"

// A null record or a Count below 2 returns 0 here, not the dispatcher's failure code, so the int16
// result never carries -1 for these cases.
std::int16_t FreeLineFillet2(FreeLineCorridor* corridor, std::int16_t Mode, double Ys,
                             const double* Svec, double Ye, const double* Evec, double Eps,
                             double Mindist) {
  if (corridor == nullptr || corridor->Count < 2) return 0;
  return static_cast<std::int16_t>(
      flineFitDispatch(corridor, Mode, Ys, Svec, Ye, Evec, Eps, Mindist));
}

int flineFitDispatch(FreeLineCorridor* corridor, std::int16_t Mode, double Ys, const double* Svec,
                     double Ye, const double* Evec, double Eps, double Mindist) {
  if (corridor == nullptr || corridor->Count < 2) return kFlineFitFailed;
  FreeLineCorridor& c = *corridor;
  if (c.Para == nullptr || c.Plower == nullptr || c.Pupper == nullptr || c.Pout == nullptr) {
    return kFlineFitFailed;
  }
  const int n = c.Count;
  if (Mode == 0) return flineFitSimpleCore(c.Para, c.Plower, c.Pupper, c.Pout, n);
  double gap = 0.0;
  // The narrowest gap is measured before the mode is looked at. An empty corridor therefore gives
  // kFlineFitEmpty for every mode but 0, and Pout is left untouched.
  flineNarrowestGap(c.Plower, c.Pupper, n, &gap);
  if (gap < 0.0) return kFlineFitEmpty;
  if (Mode != 1) return kFlineFitNone;
  // Both end values are written before any check, so in mode 1 Pout holds Ys and Ye even when the
  // result is kFlineFitNone.
  c.Pout[0] = Ys;
  c.Pout[n - 1] = Ye;
  if (n == 2) {
    const bool inside =
        c.Plower[0] <= Ys && Ys <= c.Pupper[0] && c.Plower[1] <= Ye && Ye <= c.Pupper[1];
    return inside ? kFlineFitSpline : kFlineFitNone;
  }
  // Only a positive spline result counts as success; the fit spans the full index range 0 .. n-1.
  const int r = flineFitSplineCore(corridor, Ys, Svec, Ye, Evec, 0, n - 1, Eps, Mindist);
  return r > 0 ? kFlineFitSpline : kFlineFitNone;
}
