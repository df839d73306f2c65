// contour_offset_polys.h - polygons and contour elements of the contour-offset tests: an outline
// as lines, and a loop of lines and arcs back as a fine polygon for the distance-field oracle.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "../geometry/offset_field.h"
#include "pocket/contour_element.h"

namespace offtest {

inline std::vector<ContourElement> elementsOf(const Poly& p) {
  std::vector<ContourElement> v;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Pt a = p[i], b = p[(i + 1) % p.size()];
    v.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
  }
  return v;
}

// A loop of lines and arcs as a polygon: every arc by chords whose sagitta stays below kSagitta.
inline constexpr double kSagitta = 1e-5;
inline Poly polygonOf(const ContourElement* e, int n) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    if (e[i].type != kContArc) {
      p.push_back({e[i].p0, e[i].p1});
      continue;
    }
    const double a0 = std::atan2(e[i].p3 - e[i].p1, e[i].p2 - e[i].p0);
    const double a1 = std::atan2(e[i].p5 - e[i].p1, e[i].p4 - e[i].p0);
    double sweep = a1 - a0;
    if (e[i].dir > 0) {
      while (sweep < 0) sweep += 2 * kPi;
    } else {
      while (sweep > 0) sweep -= 2 * kPi;
    }
    const double r = std::hypot(e[i].p2 - e[i].p0, e[i].p3 - e[i].p1);
    const double step = r > kSagitta ? 2 * std::acos(1 - kSagitta / r) : kPi;
    const int k = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    for (int j = 0; j < k; ++j) {
      const double t = a0 + sweep * j / k;
      p.push_back({e[i].p0 + r * std::cos(t), e[i].p1 + r * std::sin(t)});
    }
  }
  return p;
}

}  // namespace offtest
