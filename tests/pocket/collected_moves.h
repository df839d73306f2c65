// collected_moves.h - a pocket level's collected path and pocket as the raster measure of
// pocket_uncut_raster.h takes them: the floor moves as chords, the contours as point lists.
// Shared by the pocket benchmark and the level tests, so both measure the same path.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "pocket/contour_element.h"
#include "pocket_uncut_raster.h"

namespace qdtest {

// Chords of an arc per radian: far finer than the raster's cell at pocket radii.
inline constexpr double kMoveChordsPerRadian = 32.0;

// The floor moves of a collected path in cutting order: every element (arcs as chords), and the
// join from an element's predecessor to its start within one cut (tag 0); a tag not 0 starts a
// new cut, reached from above.
inline std::vector<RasterMove> collectedFloorMoves(const std::vector<ContourElement>& path) {
  std::vector<RasterMove> moves;
  Point2D last{};
  for (const ContourElement& e : path) {
    const Point2D a = contElemStart(e);
    if (e.tag == 0 && !moves.empty()) moves.push_back({{last.x, last.y}, {a.x, a.y}});
    int k = 1;
    if (e.type == kContArc) {
      k = std::max(
          1, static_cast<int>(std::ceil(contElemLength(e) / e.radius * kMoveChordsPerRadian)));
    }
    Point2D prev = a;
    for (int i = 1; i <= k; ++i) {
      Point2D p = contElemEnd(e);
      if (i < k) contArcPointAt(e, static_cast<double>(i) / k, &p);
      moves.push_back({{prev.x, prev.y}, {p.x, p.y}});
      prev = p;
    }
    last = prev;
  }
  return moves;
}

// Point lists as the raster takes them.
inline std::vector<RasterPolygon> rasterPolygons(const std::vector<std::vector<Point2D>>& polys) {
  std::vector<RasterPolygon> out;
  for (const std::vector<Point2D>& p : polys) {
    RasterPolygon q;
    for (const Point2D& a : p) q.push_back({a.x, a.y});
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace qdtest
