// angle_windows.cpp - probes, scans, bisections and recursive searches on one angle, the window
// searches of one entry, the overlap checks of neighbouring windows and the frame-cone rules.
#include "fiveaxis/angle_windows.h"

#include <algorithm>
#include <cmath>

#include "framework/memory.h"
#include "geometry/csys.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/holder_query.h"

namespace {

// Halving steps of a bisection: the width halves each time, so 200 steps end any finite start.
constexpr int kBisectMaxSteps = 200;
// A scan of one angle covers at most this many steps; a wider range is no window of a real axis
// (C beyond a few turns repeats, tilt ends at pi).
constexpr long kScanMaxSteps = 100000;
// The recursive searches visit at most about 2 W / stop midpoints for an interval of width W;
// wider intervals than this are cut to it, so a search of any interval ends.
constexpr double kSearchMaxWidth = 4.0 * kVecPi;

bool isVertical(double tilt) { return std::fabs(std::sin(tilt)) < kAvoidAngleTol; }

// Scan of one angle (C at a tilt, or tilt at a C): the first colliding value above low.
int scanAngle(double low, double high, double step, bool scanC, double other,
              const Point3D& position, double* out) {
  if (!std::isfinite(low) || !std::isfinite(high)) return 0;
  const double stop = high - step + kAvoidAngleTol;
  for (long k = 1; k <= kScanMaxSteps; ++k) {
    const double v = low + static_cast<double>(k) * step;
    if (!(v < stop)) break;
    const double c = scanC ? v : other;
    const double t = scanC ? other : v;
    if (isVertical(t) || avoidProbeAngles(c, t, position) != 1) {
      if (out != nullptr) *out = v;
      return 0;
    }
  }
  return 1;
}

// Halving between a free end f and a colliding end a of one angle; the free end comes back.
double bisectAngle(double f, double a, bool onC, double other, const Point3D& position) {
  for (int i = 0; i < kBisectMaxSteps && std::fabs(f - a) > kAvoidBisectStop; ++i) {
    const double m = (f + a) / 2.0;
    const int free =
        onC ? avoidProbeAngles(m, other, position) : avoidProbeAngles(other, m, position);
    if (free == 1) {
      f = m;
    } else {
      a = m;
    }
  }
  return f;
}

// The recursive halving search of a free value strictly inside (low, high); budget counts the
// midpoints still allowed, so no interval can make the search run away.
int findFree(double low, double high, double stop, bool onC, double other, const Point3D& position,
             long* budget, double* out) {
  if (!(high - low >= stop)) return -1;
  if (*budget <= 0) return -1;
  --*budget;
  const double m = (low + high) / 2.0;
  if (onC && isVertical(other)) return -1;
  const int free =
      onC ? avoidProbeAngles(m, other, position) : avoidProbeAngles(other, m, position);
  if (free == 1) {
    *out = m;
    return 1;
  }
  if (findFree(low, m, stop, onC, other, position, budget, out) == 1) return 1;
  return findFree(m, high, stop, onC, other, position, budget, out);
}

int findFreeBounded(double low, double high, double stop, bool onC, double other,
                    const Point3D& position, double* out) {
  if (!std::isfinite(low) || !std::isfinite(high) || !(stop > 0.0)) return -1;
  const double width = std::min(high - low, kSearchMaxWidth);
  long budget = 2 * static_cast<long>(std::ceil(width / stop)) + 4;
  double found = 0.0;
  if (findFree(low, high, stop, onC, other, position, &budget, &found) != 1) return -1;
  if (out != nullptr) *out = found;
  return 1;
}

double angleDiffAbs(double a, double b) {
  double d = std::remainder(a - b, kAvoidTwoPi);
  return std::fabs(d);
}

// The marks of one entry of an overlap check: the first true test of the list.
bool missesNeighbour(double lo, double hi, const double* los, const double* his, int i, int n) {
  if (i > 0 && lo > his[i - 1]) return true;
  if (i + 1 < n && lo > his[i + 1]) return true;
  if (i > 0 && hi < los[i - 1]) return true;
  if (i + 1 < n && hi < los[i + 1]) return true;
  return false;
}

// A window across the turn (C max not above C min) misses a neighbour where the neighbour's
// window lies wholly between them.
bool acrossMissesNeighbour(const double* los, const double* his, int i, int n) {
  if (i > 0 && los[i] < his[i - 1]) return true;
  if (i + 1 < n && los[i] < his[i + 1]) return true;
  if (i > 0 && los[i - 1] < his[i]) return true;
  if (i + 1 < n && his[i] > los[i + 1]) return true;
  return false;
}

int finishMarks(AxisAngleTable* table) {
  int marked = 0;
  for (int i = 0; i < table->count; ++i) {
    if (table->entries[i].status == -2) {
      table->entries[i].status = -1;
      marked = 1;
    }
  }
  return marked != 0 ? 0 : 1;
}

}  // namespace

int avoidProbeAxis(const Point3D& axis, const Point3D& position, int* element) {
  if (avoidAngleCheck() == 0) return 1;
  return holderQueryCollision(position, axis, element);
}

int avoidProbeAngles(double c, double tilt, const Point3D& position) {
  Point3D a{};
  axisFromAngles(&a, c, tilt);
  return avoidProbeAxis(a, position, nullptr) == kHolderFree ? 1 : 0;
}

int avoidScanC(double low, double high, double tilt, const Point3D& position, double* out) {
  return scanAngle(low, high, kAvoidScanStepC, true, tilt, position, out);
}

int avoidScanTilt(double low, double high, double c, const Point3D& position, double* out) {
  return scanAngle(low, high, kAvoidScanStepTilt, false, c, position, out);
}

int avoidBisectC(double freeC, double hitC, double tilt, double* out, const Point3D& position) {
  if (isVertical(tilt)) return 0;
  const double f = bisectAngle(freeC, hitC, true, tilt, position);
  if (out != nullptr) *out = f;
  return 1;
}

int avoidBisectTilt(double freeTilt, double hitTilt, double c, double* out,
                    const Point3D& position) {
  const double f = bisectAngle(freeTilt, hitTilt, false, c, position);
  if (out != nullptr) *out = f;
  if (std::fabs(f - freeTilt) > kAvoidBisectMaxMove &&
      avoidProbeAngles(c, (freeTilt + f) / 2.0, position) != 1) {
    return 0;
  }
  return 1;
}

double avoidFreeCStop(double tilt) {
  const double step = avoidSearchStep();
  const double s = std::fabs(std::sin(tilt));
  if (!(s > kAvoidAngleTol)) return step;
  return std::max(step, step / s);
}

int avoidFindFreeC(const Point3D& position, double low, double high, double tilt, double* out) {
  if (isVertical(tilt)) return -1;
  return findFreeBounded(low, high, avoidFreeCStop(tilt), true, tilt, position, out);
}

int avoidFindFreeTilt(const Point3D& position, double low, double high, double c, double* out) {
  return findFreeBounded(low, high, kAvoidTiltSearchStop, false, c, position, out);
}

int avoidTiltWindow(AngleEntry* entry, const Point3D& position) {
  if (entry == nullptr) return 0;
  AngleEntry& e = *entry;
  const double c = e.c;
  const bool lowFree = avoidProbeAngles(c, e.tiltMin, position) == 1;
  const bool highFree = avoidProbeAngles(c, e.tiltMax, position) == 1;
  if (!lowFree && !highFree) {
    double p = e.tilt;
    if (e.collides != 0 && avoidProbeAngles(c, e.tilt, position) != 1) {
      if (avoidFindFreeTilt(position, e.tiltMin, e.tiltMax, c, &p) != 1) return 0;
    }
    double lo = e.tiltMin;
    double hi = e.tiltMax;
    avoidBisectTilt(p, lo, c, &lo, position);
    avoidBisectTilt(p, hi, c, &hi, position);
    e.tiltMin = lo;
    e.tiltMax = hi;
    return 1;
  }
  if (lowFree && !highFree) return avoidBisectTilt(e.tiltMin, e.tiltMax, c, &e.tiltMax, position);
  if (!lowFree) return avoidBisectTilt(e.tiltMax, e.tiltMin, c, &e.tiltMin, position);
  double p = 0.0;
  if (avoidScanTilt(e.tiltMin, e.tiltMax, c, position, &p) == 1) return 1;
  if (e.tilt < p) return avoidBisectTilt(e.tiltMin, p, c, &e.tiltMax, position);
  return avoidBisectTilt(e.tiltMax, p, c, &e.tiltMin, position);
}

int avoidTiltWindowFromPrev(const AngleEntry* prev, AngleEntry* entry, const Point3D& position,
                            double tiltMax) {
  if (prev == nullptr || entry == nullptr) return 0;
  AngleEntry& e = *entry;
  const double c = e.c;
  double f = 0.0;
  if (avoidFindFreeTilt(position, prev->tiltMin, prev->tiltMax, c, &f) != 1) return 0;
  e.tiltMin = f;
  e.tiltMax = f;
  for (long k = 1; k <= kScanMaxSteps; ++k) {
    const double g = f - static_cast<double>(k) * kAvoidScanStepTilt;
    if (!(g >= 0.0)) break;
    if (avoidProbeAngles(c, g, position) != 1) {
      avoidBisectTilt(f, g, c, &e.tiltMin, position);
      break;
    }
  }
  for (long k = 1; k <= kScanMaxSteps; ++k) {
    const double g = f + static_cast<double>(k) * kAvoidScanStepTilt;
    if (!(g <= tiltMax)) break;
    if (avoidProbeAngles(c, g, position) != 1) {
      avoidBisectTilt(f, g, c, &e.tiltMax, position);
      break;
    }
  }
  return 1;
}

namespace {

// The window around C at the entry's tilt with its ends bisected toward C; secondTry asks for the
// upper end bisected once more from the lower when the middle collides.
int cWindowAround(double above, double below, const Point3D& position, AngleEntry& e,
                  bool secondTry) {
  const double t = e.tilt;
  const double c = e.c;
  if (isVertical(t)) return 0;
  const double lo = c - below;
  const double hi = c + above;
  if (avoidProbeAngles(lo, t, position) != 1) {
    avoidBisectC(c, lo, t, &e.cMin, position);
  } else {
    e.cMin = lo;
  }
  if (avoidProbeAngles(hi, t, position) != 1) {
    avoidBisectC(c, hi, t, &e.cMax, position);
  } else {
    e.cMax = hi;
  }
  if (avoidProbeAngles((e.cMin + e.cMax) / 2.0, t, position) == 1) return 1;
  if (!secondTry) return 0;
  avoidBisectC(e.cMin, e.cMax, t, &e.cMax, position);
  return avoidProbeAngles((e.cMin + e.cMax) / 2.0, t, position) == 1 ? 1 : 0;
}

// The windowed C search; symmetric tests only the middle of the interior.
int cWindowSearch(AngleEntry& e, const Point3D& position, double above, double below,
                  bool symmetric) {
  e.status = 0;
  const double t = e.tilt;
  const double c = e.c;
  const double lo = c - below;
  const double hi = c + above;
  if (isVertical(t)) {
    e.status = -1;
    return 0;
  }
  const bool loFree = avoidProbeAngles(lo, t, position) == 1;
  if (loFree) e.cMin = lo;
  const bool hiFree = avoidProbeAngles(hi, t, position) == 1;
  if (hiFree) e.cMax = hi;
  if (loFree && !hiFree) {
    avoidBisectC(lo, hi, t, &e.cMax, position);
    return 1;
  }
  if (loFree && hiFree) {
    double q = 0.0;
    if (symmetric) {
      q = (lo + hi) / 2.0;
      if (avoidProbeAngles(q, t, position) == 1) return 1;
      avoidBisectC(hi, q, t, &e.cMin, position);
      return 1;
    }
    if (avoidScanC(lo, hi, t, position, &q) == 1) return 1;
    if (q > c) {
      avoidBisectC(lo, q, t, &e.cMax, position);
    } else {
      avoidBisectC(hi, q, t, &e.cMin, position);
    }
    return 1;
  }
  if (hiFree) {
    avoidBisectC(hi, lo, t, &e.cMin, position);
    return 1;
  }
  double q = 0.0;
  if (avoidFindFreeC(position, lo, hi, t, &q) == 1) {
    avoidBisectC(q, lo, t, &e.cMin, position);
    avoidBisectC(q, hi, t, &e.cMax, position);
    return 1;
  }
  e.status = -1;
  return 0;
}

}  // namespace

int avoidCWindowAround(double above, double below, const Point3D& position, AngleEntry* entry) {
  if (entry == nullptr) return 0;
  return cWindowAround(above, below, position, *entry, true);
}

int avoidCWindowSymFromC(double halfWidth, const Point3D& position, AngleEntry* entry) {
  if (entry == nullptr) return 0;
  return cWindowAround(halfWidth, halfWidth, position, *entry, false);
}

int avoidCWindowAsym(AngleEntry* entry, const Point3D& position, double above, double below) {
  if (entry == nullptr) return 0;
  return cWindowSearch(*entry, position, above, below, false);
}

int avoidCWindowSym(double halfWidth, const Point3D& position, AngleEntry* entry) {
  if (entry == nullptr) return 0;
  return cWindowSearch(*entry, position, halfWidth, halfWidth, true);
}

int avoidCheckTiltOverlap(AxisAngleTable* table) {
  if (table == nullptr) return 1;
  const int n = table->count;
  AngleEntry* en = table->entries;
  for (int i = 0; i + 1 < n; ++i) {
    const double lo = en[i].tiltMin;
    const double hi = en[i].tiltMax;
    bool miss = false;
    if (i > 0 && lo > en[i - 1].tiltMax) miss = true;
    if (!miss && lo > en[i + 1].tiltMax) miss = true;
    if (!miss && i > 0 && hi < en[i - 1].tiltMin) miss = true;
    if (!miss && hi < en[i + 1].tiltMin) miss = true;
    if (miss) en[i].status = -2;
  }
  return finishMarks(table);
}

int avoidCheckCOverlap(AxisAngleTable* table) {
  if (table == nullptr) return 1;
  const int n = table->count;
  if (n < 2) return 1;
  double* los = avoidUnwrappedAngles(table, kAvoidUnwrapCMin);
  double* his = avoidUnwrappedAngles(table, kAvoidUnwrapCMax);
  if (los == nullptr || his == nullptr) {
    memFree(los);
    memFree(his);
    return 0;
  }
  for (int i = 0; i + 1 < n; ++i) {
    const bool miss = his[i] > los[i] ? missesNeighbour(los[i], his[i], los, his, i, n)
                                      : acrossMissesNeighbour(los, his, i, n);
    if (miss) table->entries[i].status = -2;
  }
  memFree(los);
  memFree(his);
  return finishMarks(table);
}

int avoidConeTiltLimits(double c, double maxTilt, double* tiltMin, double* tiltMax) {
  double lo = kVecPi;
  double hi = 0.0;
  const auto done = [&](int r) {
    if (tiltMin != nullptr) *tiltMin = lo;
    if (tiltMax != nullptr) *tiltMax = hi;
    return r;
  };
  const Point3D e{std::cos(c), std::sin(c), 0.0};
  const Point3D z{0.0, 0.0, 1.0};
  Point3D n{};
  if (vecCrossUnit(z, e, &n) != 0) return done(-1);
  csysToolDirToOrig(&n);
  const double d = vecAcosClamped(n.z);
  if (std::fabs(d) < kAvoidAngleTol) {
    if (maxTilt < kVecPi / 2.0 - kAvoidAngleTol) return done(-1);
    lo = 0.0;
    hi = kVecPi;
    return done(1);
  }
  // v: the axis of the plane of azimuth c nearest the cone's axis, a its angle to it.
  Point3D v{};
  axisTurnToward(&v, n, z, kVecPi / 2.0);
  const double a = vecAcosClamped(v.z);
  const double m1 = maxTilt > kVecPi / 2.0 ? kVecPi - maxTilt : maxTilt;
  const double g = std::tan(m1) * std::tan(m1) - std::tan(a) * std::tan(a);
  if (g <= -kAvoidAngleTol) return done(-1);
  double k =
      std::fabs(g) < kAvoidAngleTol ? 0.0 : std::fabs(std::atan2(std::sqrt(g) * std::cos(a), 1.0));
  if (maxTilt > kVecPi / 2.0) k = kVecPi - k;
  csysOrigDirToTool(&v);
  const double m = vecAcosClamped(v.z);
  double cz = c;
  axisAzimuth(v, &cz);
  // v on the far side of the vertical (azimuth c + pi) counts as a negative tilt at c; the two
  // azimuths are compared modulo whole turns.
  if (angleDiffAbs(cz, c) > kVecPi / 2.0) {
    lo = -(m + k);
    hi = k - m;
  } else {
    lo = m - k;
    hi = m + k;
  }
  lo = std::max(lo, 0.0);
  hi = std::min(hi, kVecPi);
  return done(1);
}

int avoidConeCLimits(double t, double c, double maxTilt, double* cMin, double* cMax) {
  double lo = c + kVecPi;
  double hi = c - kVecPi;
  const auto done = [&](int r) {
    if (cMin != nullptr) *cMin = lo;
    if (cMax != nullptr) *cMax = hi;
    return r;
  };
  Point3D o{0.0, 0.0, 1.0};
  csysOrigDirToTool(&o);
  if (vecIsUpright(o)) return done(-1);
  const double cz = std::atan2(o.y, o.x);
  const double tz = vecAcosClamped(o.z);
  if (t + maxTilt < tz) return done(0);
  if (maxTilt - tz > t) {
    lo = c - kVecPi;
    hi = c + kVecPi;
    return done(2);
  }
  // The spherical triangle of the vertical, the cone's axis and the tool axis: the azimuth
  // difference a at which the axis meets the cone satisfies
  // cos M = cos t cos tz + sin t sin tz cos a.
  const double st = std::sin(t);
  const double den = st * std::sin(tz);
  if (std::fabs(st) < kAvoidAngleTol || std::fabs(den) < kAvoidAngleTol * kAvoidAngleTol) {
    return done(0);
  }
  const double cosA = (std::cos(maxTilt) - std::cos(t) * std::cos(tz)) / den;
  if (cosA > 1.0) return done(0);
  const double a = vecAcosClamped(cosA);
  lo = cz - a;
  hi = cz + a;
  return done(1);
}
