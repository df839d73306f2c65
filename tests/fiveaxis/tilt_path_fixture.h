// tilt_path_fixture.h - small path lists for the tilt driver's tests: points along x with one
// class per point, rising parameters and vertical axes unless a test sets others.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geometry/path_list.h"

namespace tiltfix {

// Point i at (i, 0, 0) with parameter i, move kind 1 and the class of classes[i].
inline PathList* pathOfClasses(const std::vector<int>& classes) {
  PathList* p = pathListNew(static_cast<int>(classes.size()) + 1, 1);
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const double x = static_cast<double>(i);
    pathListInsert(p, x, Point3D{x, 0, 0}, (classes[i] << 8) | 1, &up, 0);
    p->codes[i] = static_cast<std::uint16_t>((classes[i] << 8) | 1);  // gaps keep their kind too
  }
  return p;
}

struct PathDeleter {
  void operator()(PathList* p) const { pathListFree(p); }
};
using PathPtr = std::unique_ptr<PathList, PathDeleter>;

}  // namespace tiltfix
