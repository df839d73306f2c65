// angle_region_fixture.h - forbidden regions in the (C, tilt) plane answered through the holder
// query's test seam, so that every window and search over the angles has a closed-form answer.
// Regions are rectangles and discs (C compared modulo whole turns), optionally only at positions
// whose x lies in a range, and a checkerboard; every probe is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fiveaxis/angle_table.h"
#include "geometry/path_list.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"

namespace anglefix {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

struct Region {
  enum Kind { kRect, kDisc } kind = kRect;
  double c0 = 0, c1 = 0, t0 = 0, t1 = 0;  // rectangle [c0, c1] x [t0, t1]
  double c = 0, t = 0, r = 0;             // disc
  double x0 = -1e300, x1 = 1e300;         // positions (x) where the region applies
};

struct Probe {
  double c, t;
  Point3D p;
};

struct World {
  std::vector<Region> regions;
  double checker = 0.0;  // > 0: cells of this size in C and tilt, odd cells forbidden
  Point3D contactOffset{1.0, 0.0, 0.0};  // contact point = position + offset
  std::vector<Probe> probes;
};

inline World& world() {
  static World w;
  return w;
}

// C of the axis (0 for a vertical one) and its tilt.
inline void anglesOf(const Point3D& a, double* c, double* t) {
  *t = std::acos(std::fmax(-1.0, std::fmin(1.0, a.z)));
  *c = (std::fabs(a.x) < 1e-12 && std::fabs(a.y) < 1e-12) ? 0.0 : std::atan2(a.y, a.x);
}

// d = c - c0 brought into [0, 2 pi).
inline double turnOffset(double c, double c0) {
  double d = std::fmod(c - c0, kTwoPi);
  if (d < 0) d += kTwoPi;
  return d;
}

// The closed-form rule: true when (c, t) at position p is forbidden.
inline bool forbidden(double c, double t, const Point3D& p) {
  const World& w = world();
  for (const Region& r : w.regions) {
    if (p.x < r.x0 || p.x > r.x1) continue;
    if (r.kind == Region::kRect) {
      if (t >= r.t0 && t <= r.t1 && turnOffset(c, r.c0) <= r.c1 - r.c0) return true;
    } else {
      double dc = std::remainder(c - r.c, kTwoPi);
      if (std::hypot(dc, t - r.t) <= r.r) return true;
    }
  }
  if (w.checker > 0) {
    const long i = static_cast<long>(std::floor(turnOffset(c, 0.0) / w.checker));
    const long j = static_cast<long>(std::floor(t / w.checker));
    if (((i + j) & 1) != 0) return true;
  }
  return false;
}

inline int answer(const Point3D& p, const Point3D& a, Point3D* contact) {
  double c = 0, t = 0;
  anglesOf(a, &c, &t);
  world().probes.push_back(Probe{c, t, p});
  if (!forbidden(c, t, p)) return kHolderFree;
  if (contact != nullptr) *contact = vecAdd(p, world().contactOffset);
  return kHolderPartHit;
}

// Every test starts with no regions, the module values at load and the answer installed.
class AngleWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    world() = World{};
    avoidAngleResetState();
    holderQuerySetTestFn(answer);
  }
  void TearDown() override { holderQueryResetState(); }
  static void rect(double c0, double c1, double t0, double t1, double x0 = -1e300,
                   double x1 = 1e300) {
    Region r;
    r.kind = Region::kRect;
    r.c0 = c0;
    r.c1 = c1;
    r.t0 = t0;
    r.t1 = t1;
    r.x0 = x0;
    r.x1 = x1;
    world().regions.push_back(r);
  }
  static void disc(double c, double t, double radius) {
    Region r;
    r.kind = Region::kDisc;
    r.c = c;
    r.t = t;
    r.r = radius;
    world().regions.push_back(r);
  }
  static bool isFree(double c, double t, const Point3D& p = Point3D{0, 0, 0}) {
    return !forbidden(c, t, p);
  }
};

struct PathDeleter {
  void operator()(PathList* p) const { pathListFree(p); }
};
using PathPtr = std::unique_ptr<PathList, PathDeleter>;
struct TableDeleter {
  void operator()(AxisAngleTable* t) const { avoidAngleTableFree(t); }
};
using TablePtr = std::unique_ptr<AxisAngleTable, TableDeleter>;

// A run of points (i, 0, 0) with parameter i (or -i when falling), axes from (c, tilt) pairs.
inline PathPtr runOf(const std::vector<double>& cs, const std::vector<double>& ts,
                     bool falling = false) {
  PathList* p = pathListNew(static_cast<int>(cs.size()) + 1, 1);
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const double x = static_cast<double>(i);
    Point3D a{};
    axisFromAngles(&a, cs[i], ts[i]);
    p->positions[i] = Point3D{x, 0, 0};
    p->axes[i] = a;
    p->axisSet[i] = 1;
    p->params[i] = falling ? -x : x;
    p->codes[i] = 1;
  }
  p->count = static_cast<int>(cs.size());
  p->sense = 1;
  return PathPtr(p);
}

// The table of the run with tilt and C of every entry from its axis (as the creators set them).
inline TablePtr tableFor(PathList* run, double tilt, double tiltMax) {
  TablePtr t(avoidAngleTableNew(run, tilt, tiltMax));
  if (t != nullptr) {
    for (int i = 0; i < t->count; ++i) axisTilt(run->axes[i], &t->entries[i].tilt);
  }
  return t;
}

}  // namespace anglefix
