// fline_ends.cpp - end pieces of the spline mode: direction and gap preparation, the straight
// pieces from the end values, and the first step off an end.
#include "freeline/fline_ends.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "freeline/fline_clip.h"
#include "freeline/fline_curve.h"

namespace {

// A direction's y below this snaps to 0, so endStep treats it as flat.
constexpr double kDirTiny = 1e-6;
// Smallest |x| of an end direction; steeper directions are pushed out to it.
constexpr double kDirMinX = 0.005;
// Directions with |x| above this get their first step from flineMinLenPoint, the steeper ones from
// endStep.
constexpr double kMinLenDirX = 0.05;
constexpr double kStepMin = 0.005;
// A level counts as an end's target only when it lies more than kLevelNear and at most kLevelFar
// from the end value; kLevelFar also caps a step's rise.
constexpr double kLevelNear = 0.35;
constexpr double kLevelFar = 5.0;
constexpr double kRefineTol = 1e-6;
constexpr double kRefineInsertEps = 0.5e-6;
constexpr double kRefineApart = 0.1;
constexpr double kRefineApartX = 0.05;

// Leaves v unchanged and returns 0 when it is too short.
int normalise(double* v) {
  const double l2 = v[0] * v[0] + v[1] * v[1];
  if (l2 < 1e-12) return 0;
  const double l = std::sqrt(l2);
  v[0] /= l;
  v[1] /= l;
  return 1;
}

// The first step off an end, sgn +1 from the first sample forwards, -1 from the last backwards.
void endStep(const double* dir, double v, double level, const double* x, const double* lower,
             const double* upper, int end, double margin, int side, int sgn, double* step,
             double* target) {
  // nb is the neighbouring sample inside the range.
  const int nb = end + sgn;
  double t = v;
  double s = 0.0;
  if (dir[1] > 0.0) {
    // Rising case, for example v 2, level 10, upper 4 and margin 0.5: level is 8 away (over 5), so
    // t is 3.5. That is still 1 or more above v, and the cap of 7 does not bite.
    if (level - v > kLevelNear && level - v <= kLevelFar) {
      t = level;
    } else {
      t = upper[end] - margin;
      // When the margin leaves less than a rise of 1, the bound itself is the target.
      if (t - v < 1.0) t = upper[end];
      t = std::min(t, v + kLevelFar);
    }
    // The run needed to climb |t - v| along dir.
    s = std::fabs(dir[0] / dir[1]) * std::fabs(t - v);
  } else if (dir[1] < 0.0) {
    if (v - level > kLevelNear && v - level <= kLevelFar) {
      t = level;
    } else {
      t = lower[end] + margin;
      if (v - t < 1.0) t = lower[end];
      t = std::max(t, v - kLevelFar);
    }
    s = std::fabs(dir[0] / dir[1]) * std::fabs(t - v);
  } else {
    // Flat direction: the step reaches where the chosen bound's line through end and nb would meet
    // v, less 0.1. A flat bound or a negative result gives the full sample spacing.
    const double* b = side == 1 ? upper : lower;
    const double dx = std::fabs(x[nb] - x[end]);
    const double slope = dx > 0.0 ? (b[nb] - b[end]) / dx : 0.0;
    s = slope != 0.0 ? (v - b[end]) / slope - 0.1 : dx;
    if (s < 0.0) s = dx;
  }
  // The step is at least kStepMin but must stay short of the neighbour: spacing 0.4 with s 1 gives
  // 0.2.
  s = std::max(s, kStepMin);
  const double first = std::fabs(x[nb] - x[end]);
  if (first <= s) s = 0.5 * first;
  *step = sgn * s;
  *target = t;
}

// The offset from the end sample towards the clip index, sgn as in endStep.
int refine(const double* dir, double level, double factor, const double* x, const double* y,
           int endIdx, int clipIdx, double tol, int sgn, int* index, double* dx, double* dy) {
  const double x0 = x[endIdx], y0 = y[endIdx];
  const double xs = x[clipIdx], ys = y[clipIdx];
  const double chord = std::hypot(xs - x0, ys - y0);
  const bool beyond =
      (dir[1] < 0.0 && y0 - level >= kLevelNear) || (dir[1] > 0.0 && level - y0 >= kLevelNear);
  bool along = false;
  if (beyond) {
    *dy = level - y0;
    *dx = *dy * dir[0] / dir[1];
    const double len = std::hypot(*dx, *dy);
    // The offset along dir to the level is kept only if it is 1 or longer, rises by at most half
    // the gap cap, and is no more than 0.1 longer than the chord to the clip sample.
    along = !(len < 1.0 || std::fabs(*dy) > 0.5 * kFlineGapCap || len > chord + 0.1);
  }
  if (!along) {
    // Otherwise a fraction of the chord is used, cut so the rise (or a long chord or run) stays at
    // 5. For example, rise 8 with factor 1 gives f 5/8 and dy 5.
    double f = factor;
    const double rise = std::fabs(ys - y0);
    const double run = std::fabs(xs - x0);
    if (beyond) {
      if (rise * f > 5.0) {
        f = 5.0 / rise;
      } else if (chord > 5.0) {
        f = 5.0 / chord;
      }
    } else if (std::fabs(dir[1]) >= 0.1 || xs == x0) {
      if (rise * f > 5.0) f = 5.0 / rise;
    } else if (run > 10.0) {
      f = 5.0 / run;
    }
    *dx = (xs - x0) * f;
    *dy = (ys - y0) * f;
  }
  // Rises within 10 tol are treated as flat.
  if (std::fabs(*dy) <= 10.0 * tol) *dy = 0.0;
  int i = clipIdx;
  const double reach = std::fabs(*dx);
  // Steps from the clip sample back towards the end while samples lie at or past the offset's
  // reach, measured along x when flat, else by rise along the offset line.
  while (i != endIdx + sgn) {
    const double u = sgn * (x[i] - x0);  // distance from the end sample along the pieces
    const bool back = *dy == 0.0
                          ? !(u < reach - tol)
                          : (reach > 0.0 && std::fabs(u * *dy / *dx) >= std::fabs(*dy) - tol);
    if (!back) break;
    i -= sgn;
  }
  // The result is never the end sample itself.
  if (i == endIdx) i = endIdx + sgn;
  *index = i;
  const double endX = x0 + *dx;
  // An offset end more than tol from sample i keeps i and returns 1.
  if (std::fabs(endX - x[i]) >= tol) return 1;
  const double old = *dx;
  int result = 1;
  // When the end falls at or before x[i], it pulls back: to tol short of i if the previous sample
  // is that close, else to the midpoint with prev. Otherwise it snaps onto x[i] and returns 2,
  // meaning the offset ends on sample i.
  if (sgn * (endX - x[i]) <= 0.0) {
    const int prev = i - sgn;
    if (std::fabs(x[prev] - x[i]) <= tol) {
      *dx = x[i] - sgn * tol - x0;
    } else {
      *dx = 0.5 * (x[prev] + x[i]) - x0;
      *index = prev;
    }
  } else {
    *dx = x[i] - x0;
    result = 2;
  }
  // dy is scaled with dx so the offset keeps its direction.
  if (old != 0.0) *dy *= *dx / old;
  return result;
}

// Inserts (x, y) with the corridor's merge distance eps during the insertion. Returns its index,
// -1 when the corridor cannot grow.
int insertAt(FreeLineCorridor* work, double x, double y, double eps) {
  work->Eps = eps;
  const int r = flineCorridorInsert(work, x, y);
  // The default merge distance is restored before the result is checked, so a failure also
  // restores it.
  work->Eps = kFlineCorridorEps;
  if (r < 0) return -1;
  int pos = 0;
  while (pos + 1 < work->Count && work->Para[pos] < x - 0.00001) ++pos;
  return pos;
}

}  // namespace

int flinePrepareEnds(const double* lower, const double* upper, int first, int last, double ys,
                     double ye, double* g, double* p, double* step, double* q, double* sdir,
                     double* edir) {
  if (sdir != nullptr) {
    // The start direction is turned to point forward; the end direction below is turned to point
    // backward.
    if (sdir[0] < 0.0) {
      sdir[0] = -sdir[0];
      sdir[1] = -sdir[1];
    }
    if (std::fabs(sdir[1]) < kDirTiny) sdir[1] = 0.0;
    if (normalise(sdir) == 0) return 0;
    // Too steep a direction gets its x raised to kDirMinX and is renormalised.
    if (sdir[0] < kDirMinX) {
      sdir[0] = kDirMinX;
      normalise(sdir);
    }
  }
  if (edir != nullptr) {
    if (std::fabs(edir[1]) < kDirTiny) edir[1] = 0.0;
    if (normalise(edir) == 0) return 0;
    if (edir[0] > 0.0) {
      edir[0] = -edir[0];
      edir[1] = -edir[1];
    }
    if (std::fabs(edir[0]) < kDirMinX) {
      edir[0] = -kDirMinX;
      normalise(edir);
    }
  }
  double gap = upper[first] - lower[first];
  for (int i = first; i <= last; ++i) gap = std::min(gap, upper[i] - lower[i]);
  // The clearance ratio is the smallest clearance of an end value from the bound it lies nearer
  // than the gap to, over the gap: an end value on a bound gives 0, whatever the other end does.
  double ratio = *q;
  // A gap of 0 or less leaves the caller's *q as the ratio.
  if (gap > 0.0) {
    const double clear[4] = {upper[first] - ys, ys - lower[first], upper[last] - ye,
                             ye - lower[last]};
    for (double cl : clear) {
      if (cl < gap) ratio = std::min(ratio, cl / gap);
    }
  }
  gap = std::min(gap, kFlineGapCap);
  *g = gap;
  *p = gap;
  // For example, a gap of 0.8 gives *g = *p = 0.8 and step 0.1; a capped gap gives *p 5 and step
  // 0.3.
  if (gap >= kFlineGapCap) {
    *p = 5.0;
    *step = 0.3;
  } else {
    *step = gap > 1.0 ? 0.25 : 0.1;
  }
  *q = std::min(ratio, 1.0);
  return 1;
}

int flineStartStep(const double* dir, double ys, double level, const double* x, const double* lower,
                   const double* upper, int first, double margin, int side, double* step,
                   double* target) {
  endStep(dir, ys, level, x, lower, upper, first, margin, side, 1, step, target);
  return 1;
}

int flineEndStep(const double* dir, double ye, double level, const double* x, const double* lower,
                 const double* upper, int last, double margin, int side, double* step,
                 double* target) {
  endStep(dir, ye, level, x, lower, upper, last, margin, side, -1, step, target);
  return 1;
}

int flineMinLenPoint(const FreeLineCorridor* work, int side, int index, double value,
                     const double* dir, double margin, double* px, double* py) {
  // The neighbour lies on the side dir points to; an end without one fails.
  const int nb = dir[0] > 0.0 ? index + 1 : index - 1;
  if (nb < 0 || nb >= work->Count) return 0;
  const double* b = side == 1 ? work->Pupper : work->Plower;
  const double sgn = side == 1 ? -1.0 : 1.0;
  // The chosen bound is shifted inward by margin (upper down, lower up) at index and neighbour.
  double e = b[index] + sgn * margin;
  double f = b[nb] + sgn * margin;
  if (side == 1) {
    e = std::min(e, value + kLevelFar);
    // The end value must lie strictly inside the shifted bound, which is held within kLevelFar of
    // it.
    if (!(value < e)) return 0;
  } else {
    e = std::max(e, value - kLevelFar);
    if (!(value > e)) return 0;
  }
  const double run = work->Para[nb] - work->Para[index];
  if (run == 0.0) return 0;
  // Solves value + m dir[1] = e + (f - e) m dir[0] / run for m: the point where dir meets the
  // shifted bound line.
  const double l = (f - e) * dir[0] / run - dir[1];
  if (std::fabs(l) < 0.001) return 0;
  const double m = (value - e) / l;
  // A meeting under 0.99 along dir, or past the neighbour in x, is rejected.
  if (m < 0.99 || std::fabs(m * dir[0]) > std::fabs(run)) return 0;
  *px = work->Para[index] + m * dir[0];
  *py = value + m * dir[1];
  return 1;
}

int flineStartRefine(const double* dir, double level, double factor, const double* x,
                     const double* y, int endIdx, int clipIdx, double tol, int* index, double* dx,
                     double* dy) {
  return refine(dir, level, factor, x, y, endIdx, clipIdx, tol, 1, index, dx, dy);
}

int flineEndRefine(const double* dir, double level, double factor, const double* x, const double* y,
                   int endIdx, int clipIdx, double tol, int* index, double* dx, double* dy) {
  return refine(dir, level, factor, x, y, endIdx, clipIdx, tol, -1, index, dx, dy);
}

int flineEndPieces(FreeLineCorridor* work, double ys, double ye, double c, double d,
                   FlineEnds* ends) {
  try {
    FlineEnds& E = *ends;
    int& first = E.first;
    int& last = E.last;
    const int n = last - first + 1;
    if (n < 2) return 0;
    // Bands of a constant level from both ends.
    for (int side = 0; side < 2; ++side) {
      FlineEndBand& b = E.band[side];
      const double v = side == 0 ? ys : ye;
      double* dir = side == 0 ? E.sdir : E.edir;
      int& flag = side == 0 ? E.sflag : E.eflag;
      int idx = 0;
      double level = 0.0;
      // A closed band gives its sample index and level; an open one only its lo and hi.
      const int closed =
          flineClipBySlopes(work->Para + first, work->Plower + first, work->Pupper + first, n, side,
                            d, &b.lo, &b.hi, &level, &idx);
      if (closed != 0) {
        b.index = first + idx;
        b.level = level;
        continue;
      }
      b.index = -1;
      const double xs = side == 0 ? kDirMinX : -kDirMinX;
      // An open band with the end value above hi gets a steep falling direction and the flag set;
      // one below lo gets a steep rising direction. Inside the band, only the midpoint level is
      // set.
      if (v > b.hi) {
        b.level = b.hi;
        flag = 1;
        dir[0] = xs;
        dir[1] = -1.0;
        normalise(dir);
      } else if (v < b.lo) {
        b.level = b.lo;
        flag = 1;
        dir[0] = xs;
        dir[1] = 1.0;
        normalise(dir);
      } else {
        b.level = 0.5 * (b.lo + b.hi);
      }
    }

    // The straight pieces: the start into Pout, the end into a copy.
    std::vector<double> copy(work->Pout, work->Pout + work->Count);
    double factor = 1.0;
    int side[2] = {0, 0};
    bool vertical[2] = {false, false};
    E.clip[0] = first;
    E.clip[1] = last;
    E.clipVal[0] = ys;
    E.clipVal[1] = ye;
    for (int k = 0; k < 2; ++k) {
      const int flag = k == 0 ? E.sflag : E.eflag;
      if (flag == 0) continue;
      const double* dir = k == 0 ? E.sdir : E.edir;
      // A near-vertical direction gets no clip section: its clip stays at the end sample, and side
      // follows dir's sign.
      if (std::fabs(dir[0]) <= kDirMinX) {
        vertical[k] = true;
        E.clip[k] = k == 0 ? first : last;
        side[k] = dir[1] > 0.0 ? 1 : 0;
        continue;
      }
      double* out = k == 0 ? work->Pout : copy.data();
      const int s = k == 0 ? first : last;
      const int e = k == 0 ? last : first;
      double value = 0.0;
      int idx = s;
      const int r = flineClipSection(work->Para, work->Plower, work->Pupper, out, nullptr, c,
                                     k == 0 ? ys : ye, dir, s, e, &value, &idx, &side[k]);
      // A negative result from the clip section fails the whole call.
      if (r < 0) return 0;
      if (r == 0) {
        // The line reaches the far end.
        if (k == 0) {
          work->Pout[last] = ye;
        } else {
          work->Pout[first] = ys;
          copy[first] = ys;
        }
        // Halves the chord fraction refine uses later.
        factor = 0.5;
      }
      E.clip[k] = idx;
      E.clipVal[k] = value;
    }
    // Crossed clips, for example 7 and 5 with last 9, are reset to the middle pair 6 and 7.
    if (E.sflag != 0 && E.eflag != 0 && E.clip[0] >= E.clip[1]) {
      if (E.clip[0] < last) {
        const int k = (E.clip[0] + E.clip[1]) / 2;
        E.clip[0] = k;
        E.clip[1] = k + 1;
      } else {
        E.clip[0] = vertical[0] ? first : last - 2;
        E.clip[1] = vertical[1] ? last : last - 1;
      }
      E.clip[0] = std::max(E.clip[0], first);
      E.clipVal[0] = work->Pout[E.clip[0]];
      E.clipVal[1] = copy[E.clip[1]];
      factor = 1.0;
    }
    // Runs after the crossing fix, so the end piece is copied from its final clip index.
    if (E.eflag != 0) {
      for (int i = E.clip[1]; i <= last; ++i) work->Pout[i] = copy[i];
    }

    // Adjust each end: a first step off a piece that leaves at once, else a refined clip point.
    for (int k = 0; k < 2; ++k) {
      const int sgn = k == 0 ? 1 : -1;
      const int flag = k == 0 ? E.sflag : E.eflag;
      const double v = k == 0 ? ys : ye;
      const double* dir = k == 0 ? E.sdir : E.edir;
      const int endIdx = k == 0 ? first : last;
      // An end without a direction flag is pinned to its value.
      if (flag == 0) {
        E.clip[k] = endIdx;
        E.clipVal[k] = v;
        work->Pout[endIdx] = v;
        continue;
      }
      const FlineEndBand& b = E.band[k];
      // An open band uses hi when falling and lo when rising.
      const double level = b.index < 0 ? (dir[1] < 0.0 ? b.hi : b.lo) : b.level;
      // A piece that leaves the end at once gets a new sample just off the end. With endStep, eps
      // is half the step so the sample does not merge with the end.
      if (E.clip[k] == endIdx) {
        double px = 0.0, py = 0.0, eps = 1e-6;
        if (std::fabs(dir[0]) > kMinLenDirX) {
          if (flineMinLenPoint(work, side[k], endIdx, v, dir, c, &px, &py) == 0) return 0;
        } else {
          double step = 0.0;
          endStep(dir, v, level, work->Para, work->Plower, work->Pupper, endIdx, c, side[k], sgn,
                  &step, &py);
          px = work->Para[endIdx] + step;
          eps = 0.5 * std::fabs(step);
        }
        const int at = insertAt(work, px, py, eps);
        if (at < 0) return 0;
        // The new sample is taken as first + 1 at the start, shifting the end clip, or as last - 1
        // at the end.
        ++last;
        if (k == 0) {
          ++E.clip[1];
          E.clip[0] = first + 1;
        } else {
          E.clip[1] = last - 1;
        }
        E.clipVal[k] = work->Pout[E.clip[k]];
        E.inserted = 1;
      } else {
        int idx = E.clip[k];
        double dx = 0.0, dy = 0.0;
        const int r = refine(dir, level, factor, work->Para, work->Pout, endIdx, E.clip[k],
                             kRefineTol, sgn, &idx, &dx, &dy);
        const double y0 = work->Pout[endIdx];
        // Result 2 means the offset ends on idx, so that sample takes the value.
        if (r == 2) {
          work->Pout[idx] = y0 + dy;
        } else {
          const double px = work->Para[endIdx] + dx;
          const int nxt = idx + sgn;
          // A new sample is inserted only if it lies more than kRefineApart from the neighbour, in
          // value when rising, else in parameter (and kRefineApartX from idx).
          const bool apart = dy != 0.0 ? std::fabs(y0 + dy - work->Pout[nxt]) > kRefineApart
                                       : std::fabs(px - work->Para[nxt]) > kRefineApart &&
                                             std::fabs(px - work->Para[idx]) > kRefineApartX;
          if (apart) {
            if (insertAt(work, px, y0 + dy, kRefineInsertEps) < 0) return 0;
            ++last;
            // The new sample follows idx from the start, and takes idx's place from the end.
            if (k == 0) {
              ++E.clip[1];
              idx += 1;
            }
            E.inserted = 1;
          } else {
            idx = nxt;  // the neighbour near the offset's end serves
          }
        }
        E.clip[k] = idx;
        const double run = work->Para[idx] - work->Para[endIdx];
        // The clip value is recomputed along dir from the end value, not taken from refine's dy.
        E.clipVal[k] = v + run * dir[1] / dir[0];
        work->Pout[idx] = E.clipVal[k];
        FlineEndBand& bb = E.band[k];
        // When the clip value passed the band's bound, the bound moves to just past the end value.
        if (v > bb.hi && dir[1] < 0.0 && bb.hi > E.clipVal[k]) bb.hi = v + 0.1;
        if (v < bb.lo && dir[1] > 0.0 && bb.lo < E.clipVal[k]) bb.lo = v - 0.1;
      }
      const int ci = E.clip[k];
      // A piece shorter than kFlineMinEndPiece fails the whole call.
      if (std::hypot(work->Para[ci] - work->Para[endIdx], E.clipVal[k] - v) < kFlineMinEndPiece) {
        return 0;
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
