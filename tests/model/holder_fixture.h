// holder_fixture.h - the tool assembly of the holder model tests, with known dimensions.
#pragma once

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

#include "model/holder_query.h"
#include "model/tool_assembly.h"
#include "model_fixture.h"

namespace qdtest {

// A ball of R 5 on a shank: free length 40, neck 12, shank band 20 from 50 to 80, holder 30 to
// 90 and 40 wide up to 120.
inline ToolAssembly holderTestTool() {
  const CutterShape ball = makeCutter(kCutterBall, 5, 5);
  ToolAssembly a;
  toolAssemblySetNoClearance(1);
  toolAssemblyInit(&a, &ball, 0.0, 30, 10, 45, 20, 12);
  toolAssemblySetHolder(&a, 0.0, 30, 10, 40, 30);
  toolAssemblyResetState();
  return a;
}

// Every answer the holder queries give at one pose: the collision code and obstacle triangle, the
// contact code and point, and the vertical code.
struct HolderAnswer {
  int code, index, contactCode, vertical;
  Point3D contact;
  bool operator==(const HolderAnswer& o) const {
    return code == o.code && index == o.index && contactCode == o.contactCode &&
           vertical == o.vertical && contact.x == o.contact.x && contact.y == o.contact.y &&
           contact.z == o.contact.z;
  }
};

// The answers at tips on a (steps + 1) x (steps + 1) raster over the part's box, at the heights
// given (hi.z + h times the box's height), each along an axis of its own: tilt below tiltMax and
// a turn, drawn from a generator seeded with seed.
inline std::vector<HolderAnswer> holderPoseAnswers(const SurfaceModel& part, unsigned seed,
                                                   int steps, double tiltMax,
                                                   std::initializer_list<double> heights) {
  std::vector<HolderAnswer> out;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> tilt(0.0, tiltMax), turn(0.0, 2 * std::numbers::pi);
  const Point3D lo = part.boxMin, hi = part.boxMax;
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= steps; ++j) {
      for (double h : heights) {
        const Point3D p{lo.x + (hi.x - lo.x) * i / steps, lo.y + (hi.y - lo.y) * j / steps,
                        hi.z + h * (hi.z - lo.z)};
        const double t = tilt(rng), az = turn(rng);
        const Point3D a{std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
        HolderAnswer ans{};
        ans.code = holderQueryCollision(p, a, &ans.index);
        ans.contactCode = holderQueryContact(p, a, &ans.contact);
        ans.vertical = holderQueryVertical(p);
        out.push_back(ans);
      }
    }
  }
  return out;
}

}  // namespace qdtest
