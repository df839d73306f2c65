// greedy_oracle.h - the greedy polyline of the simple corridor fit as a plain walk: every step
// writes its closing line whole, rounds corners over their whole section and tests the whole
// polyline, and the extreme slopes come from full scans (flineSteepestFrom, flineFlattestFrom).
// The library's walk must give the same values, bit for bit, and the same code.
#pragma once

#include <cmath>
#include <vector>

#include "freeline/fline_curve.h"
#include "freeline/fline_simple.h"

namespace flineoracle {

constexpr double kGreedyMinRest = 0.00001;

// One greedy walk over the corridor: the state of the polyline being built.
struct GreedyWalk {
  const double* x;
  const double* lower;
  const double* upper;
  double* out;
  int n;
  double* scratch;
  double endLevel;
  int s = 0;      // start of the current segment
  double y0 = 0;  // its value
  int prev = 0;   // start of the previous segment
  double m = 0;   // closing line: slope and intercept
  double c = 0;

  bool inside(int from, int to) const {
    return flineInCorridor(lower + from, upper + from, out + from, to - from + 1) != 0;
  }

  // The closing line from (x[s], y0) to the end level, its corner at s rounded. True when the
  // whole polyline then lies in the corridor.
  bool closes() {
    m = (endLevel - y0) / (x[n - 1] - x[s]);
    c = y0 - m * x[s];
    for (int i = s; i < n; ++i) out[i] = y0 + m * (x[i] - x[s]);
    flineRoundCorner(x, lower, upper, out, n, prev, s, n - 1, scratch);
    return inside(0, n - 1);
  }

  // The target value v at e1 and the reach e2 of the next segment.
  void target(int* e1, int* e2, double* v) const {
    double sL = 0.0;
    double sU = 0.0;
    const int iL = flineSteepestFrom(x, lower, n, s, y0, &sL);
    const int iU = flineFlattestFrom(x, upper, n, s, y0, &sU);
    const int k = iL < iU ? iL : iU;
    const double dx = x[k] - x[s];
    const double onLine = m * x[k] + c;
    *e1 = *e2 = k;
    if (iL < iU) {
      // A lower-bound point limits first.
      double sU2 = 0.0;
      const int iU2 = flineFlattestFrom(x, upper, k + 1, s, y0, &sU2);
      if (sU2 > sL) {
        const double cand = y0 + (0.66 * sL + 0.34 * sU2) * dx;
        *v = (k > s && lower[k] < onLine && onLine < cand) ? onLine : cand;
        while (*e2 + 2 < n && lower[*e2 + 1] > lower[*e2]) ++*e2;
      } else {
        *v = 0.9 * upper[iU2] + 0.1 * lower[iU2];
        *e1 = *e2 = iU2;
      }
    } else if (iL > iU) {
      // An upper-bound point limits first.
      double sL2 = 0.0;
      const int iL2 = flineSteepestFrom(x, lower, k + 1, s, y0, &sL2);
      if (sU > sL2) {
        const double cand = y0 + (0.66 * sU + 0.34 * sL2) * dx;
        *v = (k > s && upper[k] > onLine && onLine > cand) ? onLine : cand;
        while (*e2 + 2 < n && upper[*e2 + 1] < upper[*e2]) ++*e2;
      } else {
        *v = 0.8 * lower[iL2] + 0.2 * upper[iL2];
        *e1 = *e2 = iL2;
      }
    } else {
      *v = (lower[k] + upper[k]) / 2.0;
    }
  }

  // Builds the polyline. Returns 400 inside the corridor, else 0.
  int run() {
    while (s < n - 1) {
      if (std::fabs(x[n - 1] - x[s]) < kGreedyMinRest) return 0;
      if (closes()) return kFlineFitGreedy;
      int e1 = s;
      int e2 = s;
      double v = 0.0;
      target(&e1, &e2, &v);
      const double m2 = e1 > s ? (v - y0) / (x[e1] - x[s]) : 0.0;
      for (int i = s; i <= e2; ++i) out[i] = y0 + m2 * (x[i] - x[s]);
      bool passed = inside(e1, e2);
      if (!passed) {
        e2 = (e1 + e2) / 2;
        if (e2 > e1) passed = inside(e1, e2);
      }
      if (passed) {
        e1 = e2;
        v = out[e1];
      }
      if (e1 <= s) break;
      if (prev < s) flineRoundCorner(x, lower, upper, out, n, prev, s, e1, scratch);
      int first = 0;
      int last = 0;
      flineStrictRun(lower, upper, out, n, s, &first, &last);
      if (last < s) return 0;  // out[s] itself is not strictly inside
      if (last < e1) {
        e1 = last;
        v = out[e1];
      }
      prev = s;
      if (e1 <= s) return 0;
      s = e1;
      y0 = v;
    }
    return inside(0, n - 1) ? kFlineFitGreedy : 0;
  }
};

// The greedy polyline from startLevel at x[0] towards endLevel at x[n-1] (flineGreedyPolyline).
inline int greedyPolyline(const double* x, const double* lower, const double* upper, double* out,
                          int n, double startLevel, double endLevel) {
  if (n < 2) return 0;
  std::vector<double> scratch(static_cast<std::size_t>(n));
  GreedyWalk walk{x, lower, upper, out, n, scratch.data(), endLevel};
  walk.y0 = startLevel;
  return walk.run();
}

}  // namespace flineoracle
