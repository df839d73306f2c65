// fline_shape.cpp - corridor shaping of the spline mode: contact propagation, the two interval
// fits in the narrowed and shaped corridor, and the end-piece check.
#include "freeline/fline_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "freeline/fline_clip.h"
#include "freeline/fline_intervals.h"
#include "freeline/fline_plane.h"

namespace {

// A stretch spanning exactly 1.0 in x still counts as short and is moved only at its middle
// sample.
constexpr double kChosenStretch = 1.0;  // longer stretches start at their first sample
// Compared with meanSlope's mean |sine|: one unit of rise per unit of x gives 1/sqrt(2) ≈ 0.707,
// just above this, so a 45 degree stretch is steep.
constexpr double kSteep = 0.7;
// Serves twice: meanSlope stops after a sample this far away, and steep moves in a stretch are
// spaced more than this apart in x.
constexpr double kSteepReach = 5.0;
// A bound counts as moved only when it differs from its original value by more than this.
constexpr double kMovedTol = 0.001;
constexpr double kLineShift = 0.05;
// A crossing of the refit with Pout within this is taken onto the refit.
constexpr double kCrossSet = 0.0001;

// Mean |sine| (sine) or |slope| (slope) of b from j towards the next 1 to 5 samples, stopping
// after the first one kSteepReach or more away.
double meanSlope(const double* x, const double* b, int n, int j, bool sine) {
  double sum = 0.0;
  int cnt = 0;
  // At most five samples are averaged, so at j = n-1 cnt stays 0 and the result is 0.
  for (int q = j + 1; q < n && q <= j + 5; ++q) {
    const double dx = x[q] - x[j];
    const double dy = b[q] - b[j];
    if (sine) {
      const double len = std::hypot(dx, dy);
      // A zero-length step still counts in cnt, so it pulls the mean towards 0.
      sum += len > 0.0 ? std::fabs(dy) / len : 0.0;
    } else {
      sum += dx > 0.0 ? std::fabs(dy / dx) : 0.0;
    }
    ++cnt;
    if (dx >= kSteepReach) break;
  }
  return cnt > 0 ? sum / cnt : 0.0;
}

}  // namespace

int flinePropagateContacts(const double* x, double* d, double* e, const double* curve,
                           const double* nlow, const double* nup, double* proposal, int* contact,
                           int n, const FlineEndBand& band, double margin, double factor,
                           double mindist) {
  *contact = 0;
  // Under two samples nothing is touched and contact stays 0.
  if (n < 2) return 1;
  try {
    // Moves are undone to these copies, and meanSlope reads them so earlier moves never change
    // later slopes; all vectors are obtained before d, e or proposal are written, so running out
    // of memory leaves them untouched.
    const std::vector<double> d0(d, d + n), e0(e, e + n);
    const double* bl = nlow != nullptr ? nlow : d;
    const double* bu = nup != nullptr ? nup : e;
    double gmin = e[0] - d[0];
    for (int i = 1; i < n; ++i) gmin = std::min(gmin, e[i] - d[i]);
    // Example: narrowest gap 0.2 and margin 0.05 give min(0.09, 0.05) = 0.05.
    const double tol = std::min(0.45 * gmin, margin);
    std::vector<int> idx(2 * static_cast<std::size_t>(n) + 2), type(idx.size());
    std::vector<double> clear(idx.size());
    int count = 0;
    double s1 = 0, s2 = 0, s3 = 0;
    flineContactRuns(1, bl, bu, curve, n, tol, 0.0, &s1, &s2, &s3, idx.data(), type.data(), &count,
                     clear.data());
    struct Stretch {
      int a, b, kind;
      double gap;
    };
    std::vector<Stretch> st;
    // Entries come in pairs: start index, kind and clearance at r, end index at r+1; an unpaired
    // last start runs to n-1.
    for (int r = 0; r < count; r += 2) {
      st.push_back({idx[r], r + 1 < count ? idx[r + 1] : n - 1, type[r], clear[r]});
    }
    std::vector<char> moved(n, 0);
    auto propose = [&](int j, int kind) {
      // The proposal sits away from the touched bound: with d = 0 and e = 1 it is 0.9 for a lower
      // contact and 0.1 for an upper one.
      proposal[j] = d[j] + (kind == kFlineRunLower ? 0.9 : 0.1) * (e[j] - d[j]);
    };
    for (std::size_t k = 0; k < st.size(); ++k) {
      const Stretch& s = st[k];
      *contact = 1;
      const bool lower = s.kind == kFlineRunLower;
      double* own = lower ? d : e;
      const double* own0 = lower ? d0.data() : e0.data();
      // Each stretch proposes from the midpoint to the previous stretch to the midpoint to the
      // next; the first and last reach the array ends.
      const int from = k == 0 ? 0 : (st[k - 1].b + s.a) / 2;
      const int to = k + 1 == st.size() ? n - 1 : (s.b + st[k + 1].a) / 2;
      for (int j = from; j <= to; ++j) propose(j, s.kind);
      const bool longStretch = x[s.b] - x[s.a] > kChosenStretch;
      int chosen = longStretch ? s.a : (s.a + s.b) / 2;
      // Minus infinity lets the first steep sample always move.
      double lastSteep = -std::numeric_limits<double>::infinity();
      int prevMoved = -1;
      const double G = s.gap;
      for (int j = s.a; j <= s.b; ++j) {
        const double sl = meanSlope(x, own0, n, j, true);
        const bool steep = sl > kSteep;
        // Offset of the moved bound from curve, at least 0.01 unless 0.8 G is smaller: G = 0.02
        // and factor 0.5 give max(0.01, min(0.01, 0.016)) = 0.01.
        const double m = G <= kFlineGapCap
                             ? std::max(factor * G, std::min(0.01, 0.8 * G))
                             : std::max(kFlineGapCap * factor, std::min(0.01, 0.8 * G));
        const double sgn = lower ? 1.0 : -1.0;
        // Narrow stretches also move at steep samples more than kSteepReach past the last steep
        // move.
        const bool move =
            j == chosen || (G <= kFlineGapCap && steep && x[j] - lastSteep > kSteepReach);
        if (move) {
          own[j] = curve[j] + sgn * m;
          if (steep) lastSteep = x[j];
        }
        if (j == chosen && e[j] - d[j] < margin) {
          // Too near the other bound: at a flat sample half the gap, else the move stays, and a
          // move that still pinches the corridor is dropped.
          own[j] = curve[j] + sgn * ((!steep && G <= kFlineGapCap) ? 0.5 * G : m);
          if (e[j] - d[j] < margin) own[j] = own0[j];
        }
        // The proposal is recomputed from the bounds as they now stand.
        propose(j, s.kind);
        if (std::fabs(own[j] - own0[j]) > kMovedTol) {
          moved[j] = 1;
          if (prevMoved >= 0) {
            const int p = prevMoved;
            // Half the smaller clearance at the two moved samples, the least room the straight
            // join must leave.
            const double half = 0.5 * std::min(e[p] - d[p], e[j] - d[j]);
            for (int i = p + 1; i < j; ++i) {
              const double t = (x[i] - x[p]) / (x[j] - x[p]);
              const double lv = own[p] + t * (own[j] - own[p]);
              const double room = lower ? e[i] - lv : lv - d[i];
              if (room < half) {
                // Only the earlier move is undone; j stays moved and becomes the next reference.
                own[p] = own0[p];
                moved[p] = 0;
                propose(p, s.kind);
                break;
              }
            }
          }
          prevMoved = j;
        }
        if (j == chosen) {
          chosen = -1;
          // A long stretch moves again at its first sample at least mindist further on; a short
          // one moves only once.
          if (longStretch) {
            for (int q = j + 1; q <= s.b; ++q) {
              if (x[q] - x[j] >= mindist) {
                chosen = q;
                break;
              }
            }
          }
        }
      }
    }
    // Of each run of consecutive moved samples only the last move stays.
    for (int i = 0; i + 1 < n; ++i) {
      // Scanning left to right resets every moved sample followed by another: moves at 3, 4, 5
      // leave only 5, and both bounds of the reset samples go back.
      if (moved[i] != 0 && moved[i + 1] != 0) {
        d[i] = d0[i];
        e[i] = e0[i];
        moved[i] = 0;
      }
    }
    // Only the first use, with no stretch found, narrows every sample.
    if (st.empty() && nlow == nullptr) {
      *contact = 2;
      const int reach = band.index < 0 ? n - 1 : std::min(band.index, n - 1);
      // Both end values of curve must lie strictly inside the band.
      const bool inBand = curve[0] > band.lo && curve[0] < band.hi && curve[n - 1] > band.lo &&
                          curve[n - 1] < band.hi && band.index < 0;
      const double cap = std::min(gmin, kFlineGapCap);
      for (int i = 0; i < n; ++i) {
        if (inBand && i <= reach) {
          double lo = band.lo, hi = band.hi;
          // A band narrower than margin is widened by margin on each side.
          if (hi - lo < margin) {
            lo -= margin;
            hi += margin;
          }
          d[i] = std::max(lo, d0[i]);
          e[i] = std::min(hi, e0[i]);
        } else {
          // Narrowing grows with the local slope: slope 0.5, cap 0.1 and factor 0.5 give (1 + 1) ×
          // 0.05 = 0.1.
          d[i] = d0[i] + (1.0 + 2.0 * meanSlope(x, d0.data(), n, i, false)) * cap * factor;
          e[i] = e0[i] - (1.0 + 2.0 * meanSlope(x, e0.data(), n, i, false)) * cap * factor;
        }
        if (e[i] - d[i] < margin) {
          // Narrowing would shut the corridor here: the sample keeps its bounds.
          d[i] = d0[i];
          e[i] = e0[i];
        }
        proposal[i] = 0.5 * (d[i] + e[i]);
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineShapeCorridor(FreeLineCorridor* work, int first, double g, double mindist,
                       const FlineEndBand& band, double factor, double* lowerCopy,
                       double* upperCopy, double* curve, double* d, double* e, double* proposal,
                       double* start) {
  const int n = work->Count - first;
  if (n < 2) return 0;
  const double* x = work->Para + first;
  // Example: g = 0.3 narrows each copy by 0.03 when kFlineGapCap is larger; the caller sees the
  // narrowed copies.
  const double shrink = 0.1 * std::min(g, kFlineGapCap);
  for (int i = 0; i < n; ++i) {
    lowerCopy[i] += shrink;
    upperCopy[i] -= shrink;
  }
  const int fit1 = flineFitByIntervals(x, lowerCopy, upperCopy, curve, n, 1);
  // The bounds to be pushed start as the narrowed copies and the proposal as the first fit.
  std::copy(lowerCopy, lowerCopy + n, d);
  std::copy(upperCopy, upperCopy + n, e);
  std::copy(curve, curve + n, proposal);
  int contact = 0;
  if (flinePropagateContacts(x, d, e, curve, nullptr, nullptr, proposal, &contact, n, band, 0.05,
                             factor, mindist) == 0) {
    return 0;
  }
  double* out = work->Pout + first;
  // The start values are handed to the fit only when contacts were found.
  const int fit2 = flineFitByIntervals(x, d, e, out, n, 1, contact != 0 ? start : nullptr);
  if (fit2 <= 0 || (fit1 > 0 && fit2 <= 0)) return 0;
  int again = 0;
  // The second pass detects contacts of Pout against the narrowed copies and keeps pushing d and
  // e, with the smaller margin 0.1 × factor.
  if (flinePropagateContacts(x, d, e, out, lowerCopy, upperCopy, proposal, &again, n, band,
                             0.1 * factor, factor, mindist) == 0) {
    return 0;
  }
  if (again == 0) return 1;
  // A refit follows only when the second pass found stretches.
  return flineFitByIntervals(x, d, e, out, n, 1) > 0 ? 1 : 0;
}

int flineCheckEndPieces(FreeLineCorridor* work, FlineEnds* ends, double ys, double ye,
                        const double* /*nlow*/, const double* /*nup*/, double* d, double* e,
                        const double* curve, double* second) {
  FlineEnds& E = *ends;
  const double* x = work->Para;
  double* out = work->Pout;
  const int f = E.first;
  const int l = E.last;
  const int c0 = E.clip[0];
  const int c1 = E.clip[1];
  // With no samples between the clip indices both ends are left as they are.
  if (c1 <= c0) return 1;
  for (int k = 0; k < 2; ++k) {
    if ((k == 0 ? E.sflag : E.eflag) == 0) continue;
    const double* dir = k == 0 ? E.sdir : E.edir;
    const int a = k == 0 ? f : l;
    const int b = k == 0 ? f + 1 : l - 1;
    // curve is indexed from first, so b - f and a - f address it; both signs compare the end
    // direction with the first step inwards, within 0.01.
    const int t1 = flineTurnSign(dir[0], dir[1], x[b] - x[a], curve[b - f] - curve[a - f], 0.01);
    const int t2 = flineTurnSign(dir[0], dir[1], x[b] - x[a], out[b] - out[a], 0.01);
    const int len = c1 - c0 + 1;
    // Same turn, or either undecided, keeps the piece's side: the refit between the clip points is
    // copied in.
    if (t1 == t2 || t1 == 0 || t2 == 0) {
      // The refit between the clip points replaces Pout from the clip point on until they meet.
      if (len >= 2 &&
          flineFitByIntervals(x + c0, d + c0 - f, e + c0 - f, second + c0 - f, len, 1) <= 0) {
        return 0;
      }
      const int step = k == 0 ? 1 : -1;
      const int from = k == 0 ? c0 : c1;
      const int until = k == 0 ? c1 : c0;
      // The side of the refit against Pout is taken one step inside, so the walk stops where that
      // side changes.
      const double sign0 = second[from + step - f] - out[from + step];
      for (int i = from; i != until + step; i += step) {
        const double diff = second[i - f] - out[i];
        if (i != from && diff * sign0 <= 0.0) {
          if (std::fabs(diff) <= kCrossSet) out[i] = second[i - f];
          break;
        }
        out[i] = second[i - f];
      }
      // The end's clip value is what Pout holds at its clip point after the copy.
      E.clipVal[k] = out[k == 0 ? c0 : c1];
      continue;
    }
    // Pout turns off the piece to the other side than the narrowed fit: the bound on the side
    // Pout turned to follows the piece's line, shifted by kLineShift, up to the clip point (never
    // closer than kLineShift to the other bound), and Pout is fitted anew from the end sample to
    // the far clip point, so that it leaves along the piece.
    const double v = k == 0 ? ys : ye;
    const int lo = k == 0 ? f : c1;
    const int hi = k == 0 ? c0 : l;
    // The turned-to side depends on the turn sign and on whether the piece runs towards larger x.
    const bool below = (t2 < 0) == (dir[0] > 0.0);
    for (int i = lo; i <= hi; ++i) {
      // The piece's line through (x[a], v) with slope dir[1] / dir[0].
      const double line = v + (x[i] - x[a]) * dir[1] / dir[0];
      if (below) {
        d[i - f] = std::min(line - kLineShift, e[i - f] - kLineShift);
      } else {
        e[i - f] = std::max(line + kLineShift, d[i - f] + kLineShift);
      }
    }
    // The start end refits from f to c1, the other end from c0 to l.
    const int r0 = k == 0 ? f : c0;
    const int r1 = k == 0 ? c1 : l;
    std::vector<double> keep;
    try {
      keep.assign(out + r0, out + r1 + 1);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    if (flineFitByIntervals(x + r0, d + r0 - f, e + r0 - f, out + r0, r1 - r0 + 1, 1) <= 0) {
      // A failed refit restores Pout over the refit range.
      std::copy(keep.begin(), keep.end(), out + r0);
      return 0;
    }
  }
  return 1;
}
