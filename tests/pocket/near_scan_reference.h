// near_scan_reference.h - the nearest element of a contour by measuring every element, kept as
// the oracle of the engine's box tree: the smallest contNearestOnElem distance, with the foot and
// the index of the first element reaching it.
#pragma once

#include "pocket/contour_geom.h"

namespace pocktest {

// The distance (0 for n <= 0, outputs untouched), its foot and the first index reaching it.
inline double nearestByScan(const Point2D& p, const ContourElement* elements, int n, Point2D* foot,
                            int* index) {
  if (elements == nullptr || n <= 0) return 0.0;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    Point2D f{};
    const double d = contNearestOnElem(p, elements[i], &f);
    if (i == 0 || d < best) {
      best = d;
      *foot = f;
      *index = i;
    }
  }
  return best;
}

}  // namespace pocktest
