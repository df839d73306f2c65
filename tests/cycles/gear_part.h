// gear_part.h - a small spur gear standing on a plate, for the five-axis refusal scenes: the teeth
// are narrow walls the holder meets at the deeper levels, so that a tool whose holder is wider than
// a tooth gap must lean out of the gaps. Made with the test mesh generator's pieces.
#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/mesh_gen.h"

namespace qdtest {

struct GearShape {
  int teeth = 14;
  double tipRadius = 0.45;   // the teeth's outer radius
  double rootRadius = 0.35;  // the gaps' floor radius
  double top = 0;            // the gear's top face
  double height = 0.6;       // the gear's height above the plate
  double plateSide = 1.6;    // a square plate under it, centred on the gear (0: none)
  double plateThickness = 0.1;
};

// The gear's outline about the origin, counter-clockwise: per tooth the root, the flank up to the
// tip, the tip and the flank down; each tooth takes 40 % of its pitch at the tip and 60 % at the
// root. Star-shaped about the origin, so a fan from the centre closes its faces.
inline std::vector<gen::Vec> gearOutline(const GearShape& s) {
  std::vector<gen::Vec> ring;
  const double pitch = 2.0 * std::numbers::pi / s.teeth;
  const auto at = [](double r, double a) { return gen::Vec{r * std::cos(a), r * std::sin(a), 0}; };
  for (int k = 0; k < s.teeth; ++k) {
    const double a = k * pitch;
    ring.push_back(at(s.rootRadius, a));
    ring.push_back(at(s.tipRadius, a + 0.1 * pitch));
    ring.push_back(at(s.tipRadius, a + 0.5 * pitch));
    ring.push_back(at(s.rootRadius, a + 0.6 * pitch));
  }
  return ring;
}

// The gear on its plate: two closed shells that touch on the plate's top (the gear alone
// without a plate).
inline gen::Mesh gearOnPlate(const GearShape& s) {
  gen::Mesh m;
  m.name = "gear_on_plate";
  const double plateTop = s.top - s.height;
  gen::detail::prism(m, gearOutline(s), gen::Vec{0, 0, 0}, plateTop, s.top);
  const double h = s.plateSide / 2;
  if (h > 0) gen::detail::box(m, {-h, -h, plateTop - s.plateThickness}, {h, h, plateTop});
  return m;
}

inline bool writeGearOnPlate(const std::string& path, const GearShape& s = {}) {
  return gen::writeStl(path, gearOnPlate(s), gen::Encoding::kBinary);
}

}  // namespace qdtest
