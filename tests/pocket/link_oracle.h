// link_oracle.h - the ring linkers' distance between an element and a ring as a plain scan: every
// element of the ring is measured (linkElemDistance), and the candidate rule and the link tables'
// choice are applied to all of them. The library's scan passes over elements whose boxes lie too
// far; it must give the same distance, point and position, bit for bit.
#pragma once

#include <vector>

#include "pocket/contour_geom.h"
#include "pocket/link_search.h"
#include "pocket/link_stack.h"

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

// linkContoursNearest by measuring every element of a (contourDistance each).
inline double contoursNearest(const ContourElement* a, int na, const ContourElement* b, int nb,
                              bool tables, Point2D* pointA, Point2D* pointB) {
  double best = 0.0;
  for (int i = 0; i < na; ++i) {
    Point2D p{0.0, 0.0};
    LinkRef r{};
    const double d = contourDistance(a[i], b, nb, tables, &p, &r);
    if (i == 0 || d < best) {
      best = d;
      *pointA = p;
      *pointB = r.point;
    }
  }
  return best;
}

// linkSearchForward (entry at element 0) measuring every element of a on its way.
inline int searchForward(const ContourElement* a, int na, const ContourElement* b, int nb,
                         const LinkRef& from, double x, bool tables, LinkRef* exitOut,
                         LinkRef* entryOut) {
  LinkRef r{};
  linkResolveEndpoint(from, a, na, &r);
  int c = r.element - 1;
  if (c < 0) c = 0;
  if (c >= na) c = na - 1;
  const Point2D p = r.point;
  if (contSamePoint(p, contElemEnd(a[c])) != 0) c = (c + 1 == na) ? 0 : c + 1;
  auto part = [&](int which) {
    ContourElement e = a[c];
    contElemSetEndpoint(&e, p, which);
    return e;
  };
  Point2D pt{0.0, 0.0};
  LinkRef ref{};
  double d = contourDistance(part(1), b, nb, tables, &pt, &ref);
  if (linkWithinReach(d, x) != 0) {
    *exitOut = LinkRef{c + 1, pt};
    *entryOut = ref;
    return 1;
  }
  bool hit = false;
  double bestD = 0.0;
  int examined = 0;
  auto scan = [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
      if (hit && ++examined > 20) return;
      d = contourDistance(a[i], b, nb, tables, &pt, &ref);
      if (linkWithinReach(d, x) == 0) continue;
      if (!hit || d < 0.9 * bestD) {
        hit = true;
        bestD = d;
        *exitOut = LinkRef{i + 1, pt};
        *entryOut = ref;
      }
    }
  };
  scan(c + 1, na);
  if (!hit) scan(0, c);
  if (hit) return 1;
  if (contSamePoint(p, contElemStart(a[c])) != 0) return 0;
  d = contourDistance(part(2), b, nb, tables, &pt, &ref);
  if (linkWithinReach(d, x) == 0) return 0;
  *exitOut = LinkRef{c + 1, pt};
  *entryOut = ref;
  return 1;
}

// linkSearchBounded (entry at element 0) measuring every element of b for every element of a.
inline int searchBounded(const ContourElement* a, int na, const ContourElement* b, int nb,
                         const LinkRef& from, double x, bool tables, double* best, LinkRef* exitOut,
                         LinkRef* entryOut) {
  LinkRef r{};
  linkResolveEndpoint(from, a, na, &r);
  int c = r.element - 1;
  if (c < 0) c = 0;
  if (c >= na) c = na - 1;
  const Point2D p = r.point;
  if (contSamePoint(p, contElemEnd(a[c])) != 0) c = (c + 1 == na) ? 0 : c + 1;
  auto part = [&](int which) {
    ContourElement e = a[c];
    contElemSetEndpoint(&e, p, which);
    return e;
  };
  Point2D pt{0.0, 0.0};
  LinkRef ref{};
  const ContourElement first = part(1);
  const double d0 = contourDistance(first, b, nb, tables, &pt, &ref);
  bool hit = false;
  double walked = 0.0, walkedAtHit = 0.0, rest = 0.0;
  if (linkWithinReach(d0, x) != 0) {
    hit = true;
    *exitOut = LinkRef{c + 1, pt};
    *entryOut = ref;
  }
  double m = d0;
  walked = contElemLengthTo(first, pt, &rest);
  if (walked > *best) return -1;
  walkedAtHit = walked;
  std::vector<int> order;
  for (int i = c + 1; i < na; ++i) order.push_back(i);
  for (int i = 0; i < c; ++i) order.push_back(i);
  for (const int i : order) {
    const double d = contourDistance(a[i], b, nb, tables, &pt, &ref);
    if (hit && d - m > -kLinkMargin) break;
    double restHere = 0.0;
    walked += rest + contElemLengthTo(a[i], pt, &restHere);
    rest = restHere;
    if (d < m) m = d;
    if (walked > *best) return -1;
    if (linkWithinReach(d, x) != 0) {
      hit = true;
      walkedAtHit = walked;
      *exitOut = LinkRef{i + 1, pt};
      *entryOut = ref;
    }
  }
  if (!hit && contSamePoint(p, contElemStart(a[c])) == 0) {
    const ContourElement before = part(2);
    const double d = contourDistance(before, b, nb, tables, &pt, &ref);
    walked += rest + contElemLengthTo(before, pt, nullptr);
    if (walked > *best) return -1;
    if (linkWithinReach(d, x) != 0) {
      hit = true;
      walkedAtHit = walked;
      *exitOut = LinkRef{c + 1, pt};
      *entryOut = ref;
    }
  }
  if (!hit) return 0;
  *best = walkedAtHit;
  return 1;
}

}  // namespace linkoracle
