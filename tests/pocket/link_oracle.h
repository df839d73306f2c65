// link_oracle.h - the ring linkers' distance between an element and a ring as a plain scan: every
// element of the ring is measured (linkElemDistance), and the candidate rule and the link tables'
// choice are applied to all of them. The library's scan passes over elements whose boxes lie too
// far; it must give the same distance, point and position, bit for bit.
#pragma once

#include <vector>

#include "pocket/link_search.h"

namespace linkoracle {

// linkContourDistance by measuring every element; tables: the link tables' choice (the candidate
// whose point on e comes first along e) instead of the last candidate.
inline double contourDistance(const ContourElement& e, const ContourElement* b, int n, bool tables,
                              Point2D* pointOut, LinkRef* refOut) {
  struct Cand {
    Point2D a;
    LinkRef ref;
    double d;
  };
  std::vector<Cand> cands;
  double ref = 0.0;
  Point2D lastA{0.0, 0.0};
  LinkRef lastRef{1, {0.0, 0.0}};
  for (int j = 0; j < n; ++j) {
    Point2D pa{0.0, 0.0}, pb{0.0, 0.0};
    const double d = linkElemDistance(e, b[j], &pa, &pb);
    if (j > 0 && !(d < ref + kLinkMargin)) continue;
    ref = d;
    lastA = pa;
    lastRef = LinkRef{j + 1, pb};
    cands.push_back({pa, lastRef, d});
  }
  if (tables) {
    std::vector<Cand> kept;
    for (const Cand& c : cands) {
      if (c.d < ref + kLinkMargin) kept.push_back(c);
    }
    std::size_t choice = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) {
      if (linkElemOrder(e, kept[choice].a, kept[i].a) == -1) choice = i;
    }
    if (!kept.empty()) {
      lastA = kept[choice].a;
      lastRef = kept[choice].ref;
    }
  }
  *pointOut = lastA;
  *refOut = lastRef;
  return ref;
}

}  // namespace linkoracle
