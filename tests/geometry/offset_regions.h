// offset_regions.h - the outline families of offset_shapes.h as regions of the contour module:
// the first polygon the outer contour, the others its islands; and regions back as polygons.
#pragma once

#include <vector>

#include "geometry/kont2d.h"
#include "kont_shapes.h"
#include "offset_shapes.h"

namespace offtest {

inline Kont2D* regionOf(const std::vector<Poly>& polys) {
  std::vector<Kont2D*> contours;
  for (const Poly& p : polys) {
    std::vector<Point2D> pts;
    for (const Pt& q : p) pts.push_back({q.x, q.y});
    contours.push_back(qdtest::kontFromPoints(pts));
  }
  Kont2D* outer = contours.front();
  qdtest::kontHangIslands(outer, std::vector<Kont2D*>(contours.begin() + 1, contours.end()));
  return outer;
}

// Every contour of a list of regions (outer contours and their islands) as a polygon of its
// segments' start points.
inline std::vector<Poly> loopsOf(const Kont2D* list) {
  std::vector<Poly> loops;
  for (const Kont2D* r = list; r != nullptr; r = r->next) {
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
      Poly p;
      for (int i = 0; i < k->count; ++i) p.push_back({k->segments[i].x1, k->segments[i].y1});
      loops.push_back(p);
    }
  }
  return loops;
}

}  // namespace offtest
