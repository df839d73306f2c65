// path_fixture.h - small helpers of the path tests: a path of points that all carry one axis, and
// a guard that frees a path list at the end of a scope.
#pragma once

#include <vector>

#include "geometry/path_list.h"

// A path of pts, parameters 0, 1, 2, ..., every point made with the axis given.
inline PathList* pathWithAxes(const std::vector<Point3D>& pts, const Point3D& axis) {
  PathList* p = pathListNew(static_cast<int>(pts.size()) + 4, 1);
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p, static_cast<double>(i), pts[i], kPathKindMade, &axis, 1);
  return p;
}

// Frees its path list when it goes out of scope.
struct PathGuard {
  PathList* p;
  ~PathGuard() { pathListFree(p); }
};
