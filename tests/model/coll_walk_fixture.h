// coll_walk_fixture.h - what the collision-object tests compare between two ways of building an
// obstacle: a random placement, and one walk's answer with its pairs and box tests.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "geometry/matrix4.h"
#include "geometry/vec.h"

namespace qdtest {

// A random rotation from a random unit axis z, completed to a right-handed frame.
inline Matrix4 randomAxesRotation(std::mt19937_64& rng) {
  std::normal_distribution<double> g(0, 1);
  Point3D z{g(rng), g(rng), g(rng)};
  z = vecScale(1.0 / vecLength(z), z);
  Point3D y, x;
  if (vecCrossUnit(z, Point3D{0, 0, 1}, &y) != 0) vecCrossUnit(z, Point3D{0, 1, 0}, &y);
  vecCrossUnit(y, z, &x);
  Matrix4 m;
  matFromAxes(x, y, z, &m);
  return m;
}

// What one walk says: its answer, the pairs in the order found, and the box tests it made.
struct CollWalk {
  int result;
  std::vector<std::pair<int, int>> pairs;
  std::uint64_t boxTests;
  bool operator==(const CollWalk&) const = default;
};

}  // namespace qdtest
