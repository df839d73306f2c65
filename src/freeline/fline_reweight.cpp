// fline_reweight.cpp - control-point weights of the spline mode: corridor test with crossings,
// marking of governing control points, the weight rule and the section-wise escalation.
#include "freeline/fline_reweight.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/memory.h"

namespace {

// Factor of the probe pass: 256 for the raising strategy and 1/256 for the lowering one.
constexpr double kProbeFactor = 256.0;
// Passes run from -1 to this value; pass p uses factor 2^(p+1) or its inverse unless alternation
// halved it, so at most 512.
constexpr int kLastPass = 8;
// A control point is on the crossing side only when the cosine between its offset from a and the
// side normal exceeds this.
constexpr double kSideTol = 0.01;

// The polyline's value at x, which lies within its x range; seg is a search hint moved forward.
double polyValueAt(const Point3D* p, int n, double x, int* seg) {
  int s = *seg;
  while (s + 2 < n && p[s + 1].x < x) ++s;
  *seg = s;
  const Point3D& a = p[s];
  const Point3D& b = p[std::min(s + 1, n - 1)];
  const double dx = b.x - a.x;
  // A vertical or reversed segment has no slope, so the end value on the matching side of x is
  // taken.
  if (dx <= 0.0) return x <= a.x ? a.y : b.y;
  return a.y + (b.y - a.y) * (x - a.x) / dx;
}

void record(FlineCrossings* c, double x, double y, int side) {
  c->xy.push_back(x);
  c->xy.push_back(y);
  c->sides.push_back(side);
}

// Tessellates the control range (first, last) and tests it against the samples s0 .. s1.
// Returns 1 inside, 0 outside, -1 when the tessellation failed.
int testRange(const FreeLineCorridor* work, const BSplineCurve* curve, double eps, int first,
              int last, int s0, int s1, FlineCrossings* crossings) {
  Point3D* poly = nullptr;
  int count = 0;
  if (bsplTessellateRange(curve, eps, first, last, &poly, &count) < 0) return -1;
  crossings->xy.clear();
  crossings->sides.clear();
  const int r = flineSplineInside(work, poly, count, s0, s1, crossings);
  // The tessellated polyline is released here after the test, whatever its result.
  memFree(poly);
  return r;
}

}  // namespace

int flineSplineInside(const FreeLineCorridor* corridor, Point3D* poly, int n, int first, int last,
                      FlineCrossings* crossings) {
  // A null input or a sample range outside the corridor gives the same 0 as a polyline outside it.
  if (corridor == nullptr || poly == nullptr || n < 1 || first < 0 || first >= corridor->Count ||
      last < first || last >= corridor->Count) {
    return 0;
  }
  const double* X = corridor->Para;
  const double* L = corridor->Plower;
  const double* U = corridor->Pupper;
  try {
    if (crossings != nullptr) {
      crossings->xy.clear();
      crossings->sides.clear();
    }
    // Example: an end 0.00005 past the first sample is snapped onto it, one 0.0002 past fails.
    if (poly[0].x > X[first] + kFlineSnapTol) return 0;
    if (poly[0].x > X[first]) poly[0].x = X[first];
    if (poly[n - 1].x < X[last] - kFlineSnapTol) return 0;
    if (poly[n - 1].x < X[last]) poly[n - 1].x = X[last];
    bool outside = false;
    int seg = 0;
    const double v0 = poly[0].x == X[first] ? poly[0].y : polyValueAt(poly, n, X[first], &seg);
    // Equality with a bound counts as outside, so a touch is never taken for inside.
    if (v0 >= U[first] || v0 <= L[first]) {
      if (crossings == nullptr) return 0;
      outside = true;
      // A value below the upper bound here must lie at or below the lower one.
      record(crossings, X[first], v0, v0 < U[first] ? kFlineSideLower : kFlineSideUpper);
    }
    // Sweep the corridor intervals and the polyline segments together.
    int k = 0;
    for (int i = first; i < last; ++i) {
      const double x0 = X[i];
      const double x1 = X[i + 1];
      const double dx = x1 - x0;
      auto lowerAt = [&](double x) {
        // A zero-width interval has no slope, so the right sample's bound is used.
        return dx > 0.0 ? L[i] + (L[i + 1] - L[i]) * (x - x0) / dx : L[i + 1];
      };
      auto upperAt = [&](double x) {
        return dx > 0.0 ? U[i] + (U[i + 1] - U[i]) * (x - x0) / dx : U[i + 1];
      };
      while (k + 1 < n && poly[k + 1].x <= x0) ++k;
      for (int j = k; j + 1 < n && poly[j].x <= x1; ++j) {
        const Point3D& p = poly[j];
        const Point3D& q = poly[j + 1];
        // The segment is clipped to the interval; a clip with a > b means no overlap.
        const double a = std::max(x0, p.x);
        const double b = std::min(x1, q.x);
        if (a > b) continue;
        const double sx = q.x - p.x;
        const double va = sx > 0.0 ? p.y + (q.y - p.y) * (a - p.x) / sx : p.y;
        const double vb = sx > 0.0 ? p.y + (q.y - p.y) * (b - p.x) / sx : q.y;
        const double la = lowerAt(a), lb = lowerAt(b), ua = upperAt(a), ub = upperAt(b);
        // Bounds and segment are both linear on the clip, so their difference is too: testing the
        // two ends decides the whole piece.
        const bool aUp = va >= ua, bUp = vb >= ub, aLow = va <= la, bLow = vb <= lb;
        if (!(aUp || bUp || aLow || bLow)) continue;
        if (crossings == nullptr) return 0;
        outside = true;
        // A touch is recorded like a crossing, so that it cannot pass for inside.
        if (aUp != bUp || aLow != bLow) {
          record(crossings, 0.5 * (a + b), 0.5 * (va + vb),
                 aUp || bUp ? kFlineSideUpper : kFlineSideLower);
        }
      }
    }
    if (!outside) return 1;
    // An odd count is closed at the last sample with the last side, so the marking can take the
    // crossings in pairs.
    if (crossings->count() % 2 == 1) {
      record(crossings, X[last], poly[n - 1].y, crossings->sides.back());
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int flineMarkCtrlBetween(const Point3D* ctrl, int first, int last, const double* a, const double* b,
                         int side, int* marks, int* newMarks, int* lastOut) {
  // u is the unit direction from a to b; a pair nearer than 1e-7 stays unnormalised.
  double ux = b[0] - a[0];
  double uy = b[1] - a[1];
  const double len = std::hypot(ux, uy);
  if (len > 1e-7) {
    ux /= len;
    uy /= len;
  }
  // v is u turned towards the crossing side: for u = (1, 0) the lower side gives v = (0, -1), the
  // upper v = (0, 1).
  const double vx = side == kFlineSideLower ? uy : -uy;
  const double vy = side == kFlineSideLower ? -ux : ux;
  auto before = [&](const Point3D& p) {
    return ux * (p.x - a[0]) + uy * (p.y - a[1]) < 0.0 &&
           ux * (p.x - b[0]) + uy * (p.y - b[1]) < 0.0;
  };
  auto after = [&](const Point3D& p) {
    return ux * (p.x - a[0]) + uy * (p.y - a[1]) > 0.0 &&
           ux * (p.x - b[0]) + uy * (p.y - b[1]) > 0.0;
  };
  auto onSide = [&](const Point3D& p) {
    const double dx = p.x - a[0];
    const double dy = p.y - a[1];
    const double d = std::hypot(dx, dy);
    // A point exactly at a has no direction and is never on the side.
    return d > 0.0 && (dx * vx + dy * vy) / d > kSideTol;
  };
  int i0 = first;
  // i0 is the last point before the pair on the crossing side, or first when none is.
  for (int i = first; i <= last; ++i) {
    if (before(ctrl[i]) && onSide(ctrl[i])) i0 = i;
  }
  int i1 = last;
  // i1 is the first point after i0 lying past the pair on the side, or last when none does.
  for (int i = i0 + 1; i < last; ++i) {
    if (after(ctrl[i]) && onSide(ctrl[i])) {
      i1 = i;
      break;
    }
  }
  auto mark = [&](int i) {
    // newMarks flags only points that were unmarked before this call.
    if (marks[i] == 0 && newMarks != nullptr) newMarks[i] = 1;
    marks[i] = 1;
  };
  int count = 0;
  // Neighbours leave nothing between them, so both are marked; when i0 is last, nothing is marked
  // and 0 is returned.
  if (i1 == i0 + 1) {
    mark(i0);
    mark(i1);
    count = 2;
  } else {
    for (int i = i0 + 1; i < i1; ++i) {
      mark(i);
      ++count;
    }
  }
  *lastOut = i1;
  return count;
}

void flineMarkCtrlForCrossings(const Point3D* ctrl, int first, int last,
                               const FlineCrossings& crossings, int* marks, int* newMarks) {
  int from = first;
  // Crossings go in pairs (0,1), (2,3), ... with the side of the pair's first; each search starts
  // at the previous pair's i1.
  for (int c = 0; c + 1 < crossings.count(); c += 2) {
    int next = from;
    flineMarkCtrlBetween(ctrl, from, last, &crossings.xy[2 * c], &crossings.xy[2 * c + 2],
                         crossings.sides[c], marks, newMarks, &next);
    from = next;
  }
}

void flineSetSectionWeights(const Point3D* ctrl, int first, int last, double* weights,
                            double factor, int crossingCount, const int* marks, int mode) {
  // Weight first is left alone; it belongs to the section before.
  for (int i = first + 1; i <= last; ++i) weights[i] = 1.0;
  // Cross product of the vectors from point i to its neighbours; it needs i-1 and i+1, so loops
  // stop before last.
  auto turn = [ctrl](int i) {
    const double ax = ctrl[i - 1].x - ctrl[i].x, ay = ctrl[i - 1].y - ctrl[i].y;
    const double bx = ctrl[i + 1].x - ctrl[i].x, by = ctrl[i + 1].y - ctrl[i].y;
    return ax * by - ay * bx;
  };
  if (mode == 0) {
    if (crossingCount > 0 && marks != nullptr) {
      for (int i = first + 1; i <= last; ++i) weights[i] = marks[i] != 0 ? factor : 1.0;
      return;
    }
    // A non-negative turn gets the factor, a negative one its inverse.
    for (int i = first + 1; i < last; ++i) weights[i] = turn(i) >= 0.0 ? factor : 1.0 / factor;
    return;
  }
  // Mode 1: turn values over the squared chord, scaled by the largest.
  std::vector<double> value(static_cast<std::size_t>(last) + 1, 0.0);
  double largest = 0.0;
  for (int i = first + 1; i < last; ++i) {
    const double t = turn(i);
    const double c = std::hypot(ctrl[i + 1].x - ctrl[i - 1].x, ctrl[i + 1].y - ctrl[i - 1].y);
    // c squared over t; a chord under 1e-6 uses t / 1e-6 instead.
    value[i] = c < 1e-6 ? t / 1e-6 : (t != 0.0 ? c * c / t : 0.0);
    largest = std::max(largest, std::fabs(value[i]));
  }
  // When every value is tiny the turns carry no shape, so one uniform weight is used, never above
  // 1.
  if (largest < 0.0001) {
    for (int i = first + 1; i < last; ++i) weights[i] = factor >= 1.0 ? 1.0 : factor;
    return;
  }
  const double firstSign = value[std::min(first + 1, last)];
  for (int i = first + 1; i < last; ++i) {
    double w = factor * std::fabs(value[i]) / largest;
    // Values of the sign opposite to the first are inverted. Example: factor 4, |value| 4, largest
    // 8 gives w = 2, inverted to 0.5.
    if (value[i] * firstSign < 0.0) w = w > 0.0 ? 1.0 / w : 1.0;
    weights[i] = std::max(w, 0.001);
  }
}

int flineSplineReweight(const FreeLineCorridor* work, BSplineCurve* curve,
                        const std::vector<int>& cornerCtrl, const std::vector<int>& cornerSample,
                        double eps, int range[2]) {
  if (work == nullptr || curve == nullptr || curve->weights == nullptr ||
      curve->points == nullptr) {
    return 0;
  }
  try {
    const int n = curve->count;
    // Only even entries of the corner arrays are read; m corners give m + 1 sections.
    const int m = static_cast<int>(std::min(cornerCtrl.size(), cornerSample.size()) / 2);
    double* w = curve->weights;
    for (int i = 0; i < n; ++i) w[i] = 1.0;
    const std::size_t room = static_cast<std::size_t>(n) + 1;
    for (int s = 0; s <= m; ++s) {
      const int f = s == 0 ? 0 : cornerCtrl[2 * (s - 1)];
      const int l = s == m ? n - 1 : cornerCtrl[2 * s];
      const int s0 = s == 0 ? 0 : cornerSample[2 * (s - 1)];
      const int s1 = s == m ? work->Count - 1 : cornerSample[2 * s];
      // The tessellated range starts up to three controls before f, clamped at 0, since a cubic
      // piece depends on four controls.
      const int c = std::min(3, f);
      range[0] = f - c;
      range[1] = l;
      // range is written before the checks so the caller sees the section that failed.
      if (f < 0 || l >= n || l < f || s0 < 0 || s1 >= work->Count || s1 < s0) return 0;
      FlineCrossings start;
      const int r0 = testRange(work, curve, eps, f - c, l, s0, s1, &start);
      if (r0 < 0) return 0;
      // A section already inside keeps weight 1 everywhere.
      if (r0 == 1) continue;
      // Strategy 0 raises the marked weights, strategy 1 lowers them.
      struct Strategy {
        bool active = true;
        double factor = 0.0;
        FlineCrossings crossings;
        std::vector<int> marks, prev, prev2, fresh;
        bool alternating = false;
      };
      Strategy st[2];
      for (Strategy& t : st) {
        t.crossings = start;
        t.marks.assign(room, 0);
        t.prev.assign(room, 0);
        t.prev2.assign(room, 0);
        t.fresh.assign(room, 0);
      }
      st[0].factor = kProbeFactor;
      st[1].factor = 1.0 / kProbeFactor;
      bool done = false;
      for (int pass = -1; pass <= kLastPass && !done; ++pass) {
        const bool both = st[0].active && st[1].active;
        bool inside[2] = {false, false};
        for (int k = 0; k < 2 && !done; ++k) {
          Strategy& t = st[k];
          if (!t.active) continue;
          // Marks are renewed only in the probe pass or while both strategies run; with one left
          // its marks stay fixed and only its factor grows.
          if (both || pass == -1) {
            // Re-mark from the current crossings, keeping the two previous sets.
            if (t.alternating) {
              // After an alternation the marks start from the union of the last two sets.
              flineIntMerge(t.prev.data(), t.prev2.data(), n + 1, t.marks.data());
            } else {
              flineIntZero(t.marks.data(), n + 1);
            }
            flineIntZero(t.fresh.data(), n + 1);
            flineMarkCtrlForCrossings(curve->points, f, l, t.crossings, t.marks.data(),
                                      t.fresh.data());
            // Marks matching those two passes back but not the last ones flip-flop, so the factor
            // steps back by one halving or doubling.
            t.alternating = pass >= 1 && flineIntEqual(t.marks.data(), t.prev2.data(), n + 1) &&
                            !flineIntEqual(t.marks.data(), t.prev.data(), n + 1);
            if (t.alternating) t.factor = k == 0 ? t.factor * 0.5 : t.factor * 2.0;
            flineIntCopy(t.prev.data(), t.prev2.data(), n + 1);
            flineIntCopy(t.marks.data(), t.prev.data(), n + 1);
          }
          // Both strategies write the same weights; a success breaks at once, leaving the winner's
          // weights in the curve.
          flineSetSectionWeights(curve->points, f, l, w, t.factor, t.crossings.count(),
                                 t.marks.data(), 0);
          const int r = testRange(work, curve, eps, f - c, l, s0, s1, &t.crossings);
          if (r < 0) return 0;
          inside[k] = r == 1;
          // Success in the probe pass only selects strategies; it does not end the section.
          if (inside[k] && pass >= 0) done = true;
        }
        if (done) break;
        if (pass == -1) {
          // Only a strategy that succeeded at the probe factor goes on; when both did, only
          // raising goes on, when neither did, both.
          if (inside[0] != inside[1]) st[inside[0] ? 1 : 0].active = false;
          if (inside[0] && inside[1]) st[1].active = false;
          // Mode 0 with marks also sets weight l; it is restored to 1 before the gentle passes.
          w[l] = 1.0;
          for (Strategy& t : st) t.crossings = start;
          st[0].factor = 2.0;
          st[1].factor = 0.5;
        } else {
          st[0].factor *= 2.0;
          st[1].factor *= 0.5;
        }
      }
      // A section that failed leaves the weights last tried.
      if (!done) return 0;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void flineIntZero(int* a, int n) {
  if (a == nullptr) return;
  std::fill(a, a + std::max(n, 0), 0);
}

int flineIntCopy(const int* src, int* dst, int n) {
  if (src != nullptr && dst != nullptr && n > 0) std::copy(src, src + n, dst);
  return 1;
}

int flineIntEqual(const int* a, const int* b, int n) {
  if (a == nullptr || b == nullptr) return 0;
  return std::equal(a, a + std::max(n, 0), b) ? 1 : 0;
}

int flineIntMerge(const int* a, const int* b, int n, int* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return 0;
  for (int i = 0; i < n; ++i) out[i] = a[i] != 0 || b[i] != 0 ? 1 : 0;
  return 1;
}
