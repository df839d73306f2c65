// reach_parts.h - small closed parts for the five-axis stock tests and benchmarks, each standing
// alone on the table so that a roughing's paths run round it, past its box: a block, a gear with
// teeth, a rotor (a hub with thin blades), a fan-shaped sector with a thin wall, and a screw (a
// core with a helical thread, about 15,000 triangles at its default size). Built on mesh_gen.h's
// pieces; corners rounded to single precision as there.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "support/mesh_gen.h"

namespace qdtest::gen {

// A block of lo..hi: 12 triangles.
inline Mesh block(const Vec& lo, const Vec& hi) {
  Mesh m;
  m.name = "block";
  detail::box(m, lo, hi);
  m.triangles = 12;
  m.lo = lo;
  m.hi = hi;
  m.volume = (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
  return m;
}

// A gear of `teeth` teeth about (0, 0) from z0 to z1: root radius r0, tip radius r1, each tooth a
// trapezoid (its tip half as wide as its root), star-shaped about the centre so that the prism's
// fans close it. 4 x 4 teeth triangles.
inline Mesh gear(int teeth = 12, double r0 = 8, double r1 = 10, double z0 = 0, double z1 = 6) {
  Mesh m;
  m.name = "gear";
  std::vector<Vec> ring;
  const double pitch = 2 * std::numbers::pi / teeth;
  for (int k = 0; k < teeth; ++k) {
    const double a = k * pitch;
    for (const auto& [f, r] :
         {std::pair{0.0, r0}, std::pair{0.125, r1}, std::pair{0.375, r1}, std::pair{0.5, r0}}) {
      ring.push_back(Vec{r * std::cos(a + f * pitch), r * std::sin(a + f * pitch), 0});
    }
  }
  detail::prism(m, ring, Vec{0, 0, 0}, z0, z1);
  m.triangles = 4 * ring.size();
  m.lo = Vec{-r1, -r1, z0};
  m.hi = Vec{r1, r1, z1};
  return m;
}

// A rotor: a hub of radius `hub` up to `height` and `blades` blades, each a thin box `thick` wide
// running radially from the hub to `reach`, up to `height` less a step per blade so that the
// levels meet them one by one; all standing on z 0. The blades overlap the hub (two shells meet).
inline Mesh rotor(int blades = 6, double hub = 4, double reach = 14, double thick = 0.8,
                  double height = 10) {
  Mesh m;
  m.name = "rotor";
  detail::prism(m, detail::ngon(24, hub, 0, 0, 0), Vec{0, 0, 0}, 0, height);
  for (int k = 0; k < blades; ++k) {
    const double a = 2 * std::numbers::pi * k / blades;
    const double c = std::cos(a), s = std::sin(a);
    const double h = height * (1.0 - 0.05 * k);
    // The blade's corners: from 0.5 inside the hub out to reach, thick wide about its ray.
    const double inner = hub - 0.5, t = thick / 2;
    const std::vector<Vec> ring = {{inner * c + t * s, inner * s - t * c, 0},
                                   {reach * c + t * s, reach * s - t * c, 0},
                                   {reach * c - t * s, reach * s + t * c, 0},
                                   {inner * c - t * s, inner * s + t * c, 0}};
    const double mx = (inner + reach) / 2;
    detail::prism(m, ring, Vec{mx * c, mx * s, 0}, 0, h);
  }
  m.triangles = m.tris.size();
  m.lo = Vec{-reach, -reach, 0};
  m.hi = Vec{reach, reach, height};
  return m;
}

// A fan-shaped part: a sector of radius `radius` and opening `openDeg` degrees about (0, 0), up
// to `height`, and a thin wall `thick` wide along its middle ray up to `wallHeight` above it.
inline Mesh fanWithWall(double radius = 16, double openDeg = 70, double height = 4,
                        double thick = 0.6, double wallHeight = 10) {
  Mesh m;
  m.name = "fan";
  std::vector<Vec> ring = {{0, 0, 0}};
  const int arcs = 16;
  const double open = openDeg * std::numbers::pi / 180;
  for (int k = 0; k <= arcs; ++k) {
    const double a = -open / 2 + open * k / arcs;
    ring.push_back(Vec{radius * std::cos(a), radius * std::sin(a), 0});
  }
  detail::prism(m, ring, Vec{radius / 2, 0, 0}, 0, height);
  detail::box(m, Vec{1, -thick / 2, height}, Vec{radius - 1, thick / 2, height + wallHeight});
  m.triangles = m.tris.size();
  m.lo = Vec{0, -radius * std::sin(open / 2), 0};
  m.hi = Vec{radius, radius * std::sin(open / 2), height + wallHeight};
  return m;
}

// A screw standing on z 0: a core of radius `core` with a thread `depth` deep of pitch `pitch`
// (a triangle wave along z) up to `height`, `around` facets round and `along` rings up; capped by
// fans. 2 around (along + 1) triangles (15,000 at the defaults).
inline Mesh screw(double core = 6, double depth = 2, double pitch = 3, double height = 24,
                  int around = 150, int along = 49) {
  Mesh m;
  m.name = "screw";
  const auto radius = [&](double a, double z) {
    double u = z / pitch - a / (2 * std::numbers::pi);
    u -= std::floor(u);
    return core + depth * (1.0 - std::fabs(2.0 * u - 1.0));
  };
  const auto at = [&](int i, int j) {
    const double a = 2 * std::numbers::pi * i / around;
    const double z = height * j / along;
    const double r = radius(a, z);
    return Vec{r * std::cos(a), r * std::sin(a), z};
  };
  for (int j = 0; j < along; ++j) {
    for (int i = 0; i < around; ++i) {
      detail::quad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  for (int i = 0; i < around; ++i) {
    detail::tri(m, Vec{0, 0, height}, at(i, along), at(i + 1, along));
    detail::tri(m, Vec{0, 0, 0}, at(i + 1, 0), at(i, 0));
  }
  m.triangles = m.tris.size();
  m.lo = Vec{-(core + depth), -(core + depth), 0};
  m.hi = Vec{core + depth, core + depth, height};
  return m;
}

}  // namespace qdtest::gen
