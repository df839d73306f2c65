// approach_test_paths.h - scaffolding of the approach builders' tests: owners of a macro and a
// path, plan distance, and a path made through given points.
#pragma once

#include <cmath>
#include <vector>

#include "cycles/approach_macro.h"
#include "geometry/path_list.h"

namespace approachtest {

inline constexpr double kDeg = 0.017453292519943295;

struct Macro {
  MoveMacro* m = nullptr;
  ~Macro() { approachFreeMove(m); }
};

struct List {
  PathList* l = nullptr;
  ~List() { pathListFree(l); }
};

inline double plan(const Point3D& a, const Point3D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A path through pts with parameters 0, 1, 2, ...; cls gives the class of each point (or 0).
inline PathList* makePath(const std::vector<Point3D>& pts, const std::vector<int>& cls = {},
                          int axes = 0) {
  PathList* l = pathListNew(static_cast<int>(pts.size()) + 1, axes);
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const int c = i < cls.size() ? cls[i] : 0;
    pathListInsert(l, static_cast<double>(i), pts[i], (c << 8) | 1, axes != 0 ? &up : nullptr, 1);
  }
  return l;
}

}  // namespace approachtest
