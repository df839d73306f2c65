// angle_table.cpp - the axis angle table: construction, bands, unwrapping of C, window membership,
// insertion, the axis angle helpers and the module values of the angle code.
#include "fiveaxis/angle_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "framework/memory.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

namespace {

// Tilt window floor of a new entry: a vertical axis has no C.
constexpr double kNewTiltMin = 0.0001;

// Module values of the angle code, held once for the whole program rather than per table; the
// defaults here are the load values that avoidAngleResetState restores.
struct AngleState {
  double searchStep = kAvoidSearchStepAtLoad;
  int angleCheck = 1;
  int fitStart = 0;
  Point2D fitStartDir{1.0, 0.0};
  int keepEndTilt = 0;
  int keepEndC = 0;
};
AngleState angleState;

// v moved by whole turns into [ref - bound, ref + bound] when it lies outside; the number of
// turns is computed at once, so a value far away costs no more than a near one.
double unwrapNear(double v, double ref) {
  // A non-finite value or reference is returned unchanged, since the turn count could not be
  // computed.
  if (!std::isfinite(v) || !std::isfinite(ref)) return v;
  if (v > ref + kAvoidUnwrapBound) {
    // For example, with ref 0 and a bound just under pi, v = 7.0 gives ceil((7.0 - 3.14159) /
    // 6.28319) = 1, so v becomes 0.717.
    v -= kAvoidTwoPi * std::ceil((v - (ref + kAvoidUnwrapBound)) / kAvoidTwoPi);
    while (v > ref + kAvoidUnwrapBound) v -= kAvoidTwoPi;  // rounding of the division
  } else if (v < ref - kAvoidUnwrapBound) {
    v += kAvoidTwoPi * std::ceil(((ref - kAvoidUnwrapBound) - v) / kAvoidTwoPi);
    while (v < ref - kAvoidUnwrapBound) v += kAvoidTwoPi;
  }
  return v;
}

// a moved by whole turns into (top - 2 pi, top].
double turnBelow(double a, double top) {
  // For example, with a = -6.0 and top = 1.0, k = floor(7.0 / 6.28319) = 1 and v = 0.283. The two
  // corrections below move v back by one turn when floor rounding leaves it outside (top - 2 pi,
  // top].
  const double k = std::floor((top - a) / kAvoidTwoPi);
  double v = a + k * kAvoidTwoPi;
  if (v > top) v -= kAvoidTwoPi;
  if (v <= top - kAvoidTwoPi) v += kAvoidTwoPi;
  return v;
}

double entryValue(const AngleEntry& e, int kind) {
  // Any kind other than the two C window kinds reads the entry's C.
  return kind == kAvoidUnwrapCMin ? e.cMin : kind == kAvoidUnwrapCMax ? e.cMax : e.c;
}

// Always returns true. The reference is the output of the last entry whose status is not -1, so
// the first such entry keeps its raw value.
bool unwrapInto(const AxisAngleTable& t, int kind, double* out) {
  bool haveRef = false;
  double ref = 0.0;
  for (int i = 0; i < t.count; ++i) {
    const AngleEntry& e = t.entries[i];
    const double v = entryValue(e, kind);
    // Entries without a window are copied raw and do not become the reference, so one bad entry
    // cannot shift the chain after it.
    if (e.status == -1) {
      out[i] = v;
      continue;
    }
    out[i] = haveRef ? unwrapNear(v, ref) : v;
    // The unwrapped value becomes the next reference, which keeps the run continuous: C values 3.0
    // then -3.0 give 3.0 then 3.283.
    ref = out[i];
    haveRef = true;
  }
  return true;
}

// d in degrees for the fit start direction.
void setFitStart(int flag, double change, bool zeroAxis, double length) {
  if (flag == 0) {
    angleState.fitStart = 0;
    return;
  }
  angleState.fitStart = 1;
  // The flag stays 1 here; only the direction is zeroed.
  if (zeroAxis || std::fabs(length) < kAvoidAngleTol) {
    angleState.fitStartDir = Point2D{0.0, 0.0};
    return;
  }
  // The change is converted from radians to degrees before it is mixed with the length, so length
  // 3 and a change of 4 degrees give the direction (0.6, 0.8).
  const double d = change * kVecRadToDeg;
  const double r = std::sqrt(length * length + d * d);
  angleState.fitStartDir = Point2D{length / r, d / r};
}

bool zeroAxis(const Point3D& a) {
  return std::fabs(a.x) < kAvoidAngleTol && std::fabs(a.y) < kAvoidAngleTol &&
         std::fabs(a.z) < kAvoidAngleTol;
}

// C for the points without one: each stretch takes the C of the point before it, a stretch at the
// start the C of the first point after it. false when no point has a C.
bool fillMissingC(AxisAngleTable& t, PathList& run) {
  int firstWithC = -1;
  for (int j = 0; j < t.count && firstWithC < 0; ++j) {
    if (run.axisSet[j] != 0) firstWithC = j;
  }
  // With no axis-set point there is no C to copy, and the caller discards the table.
  if (firstWithC < 0) return false;
  double last = t.entries[firstWithC].c;
  for (int j = 0; j < t.count; ++j) {
    if (run.axisSet[j] != 0) {
      last = t.entries[j].c;
    } else {
      t.entries[j].c = last;  // before firstWithC, last is that point's C
      // Marking the filled points lets every later reader of the run treat each point as having an
      // azimuth.
      run.axisSet[j] = 1;
    }
  }
  return true;
}

}  // namespace

AxisAngleTable* avoidAngleTableNew(PathList* run, double tilt, double tiltMax) {
  if (run == nullptr || run->count < 1 || run->axes == nullptr || run->axisSet == nullptr) {
    return nullptr;
  }
  const int n = run->count;
  auto* t = static_cast<AxisAngleTable*>(memAllocZero(sizeof(AxisAngleTable)));
  if (t == nullptr) return nullptr;
  // Twice the point count plus two gives insertions room before avoidAngleTableInsert has to
  // reallocate; n = 3 gives 8 entries.
  t->entries = static_cast<AngleEntry*>(
      memAllocZero(static_cast<std::size_t>(2 * n + 2) * sizeof(AngleEntry)));
  if (t->entries == nullptr) {
    memFree(t);
    return nullptr;
  }
  t->capacity = 2 * n + 2;
  t->count = n;
  t->runTilt = tilt;
  t->runTiltMax = tiltMax;
  t->bandSet = 0;
  for (int j = 0; j < n; ++j) {
    AngleEntry& e = t->entries[j];
    e = AngleEntry{};
    e.param = run->params[j];
    e.tiltMin = kNewTiltMin;
    e.tilt = tilt;
    e.tiltMax = tiltMax;
    // For a vertical axis axisAzimuth leaves C at the zero from AngleEntry{} and yields 0, and
    // fillMissingC replaces that C afterwards.
    run->axisSet[j] = static_cast<std::uint8_t>(axisAzimuth(run->axes[j], &e.c));
  }
  if (!fillMissingC(*t, *run)) {
    avoidAngleTableFree(t);
    return nullptr;
  }
  return t;
}

void avoidAngleTableFree(AxisAngleTable* table) {
  if (table == nullptr) return;
  memFree(table->entries);
  memFree(table);
}

void avoidApplyBRange(AxisAngleTable* table, double b) {
  if (table == nullptr) return;
  table->bandSet = 1;
  for (int i = 0; i < table->count; ++i) {
    AngleEntry& e = table->entries[i];
    // The band is centred on each entry's current tilt, and the window becomes its intersection
    // with that band.
    e.bandLow = e.tilt - b;
    e.bandHigh = e.tilt + b;
    e.tiltMin = std::fmax(e.tiltMin, e.bandLow);
    e.tiltMax = std::fmin(e.tiltMax, e.bandHigh);
  }
}

void avoidResetTiltWindows(AxisAngleTable* table, double tiltMax) {
  if (table == nullptr) return;
  for (int i = 0; i < table->count; ++i) {
    AngleEntry& e = table->entries[i];
    // A reset floor is 0, not the 0.0001 used at creation.
    e.tiltMin = 0.0;
    e.tiltMax = tiltMax;
    if (table->bandSet != 0) {
      e.tiltMin = std::fmax(e.tiltMin, e.bandLow);
      e.tiltMax = std::fmin(e.tiltMax, e.bandHigh);
    }
  }
}

double* avoidUnwrappedAngles(const AxisAngleTable* table, int kind) {
  if (table == nullptr || table->count < 1) return nullptr;
  // An unknown kind is rejected before any memory is taken.
  if (kind != kAvoidUnwrapCMin && kind != kAvoidUnwrapCMax && kind != kAvoidUnwrapC) return nullptr;
  auto* out =
      static_cast<double*>(memAllocZero(static_cast<std::size_t>(table->count) * sizeof(double)));
  if (out == nullptr) return nullptr;
  unwrapInto(*table, kind, out);
  return out;
}

int avoidUnwrapTable(AxisAngleTable* table) {
  if (table == nullptr) return -1;
  if (table->count < 1) return 1;
  // The vectors may throw on allocation. All three arrays are filled before any entry is written,
  // so a failure leaves the table as it was.
  try {
    const auto n = static_cast<std::size_t>(table->count);
    std::vector<double> lo(n), hi(n), c(n);
    // Each kind follows its own reference chain, so the unwrapped C min of an entry need not lie
    // near its unwrapped C.
    unwrapInto(*table, kAvoidUnwrapCMin, lo.data());
    unwrapInto(*table, kAvoidUnwrapCMax, hi.data());
    unwrapInto(*table, kAvoidUnwrapC, c.data());
    for (std::size_t i = 0; i < n; ++i) {
      table->entries[i].cMin = lo[i];
      table->entries[i].cMax = hi[i];
      table->entries[i].c = c[i];
    }
  } catch (...) {
    return -1;
  }
  return 1;
}

int avoidInCWindow(const AngleEntry* entry, double angle) {
  if (entry == nullptr || !std::isfinite(angle)) return 0;
  const double lo = entry->cMin;
  const double hi = entry->cMax;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
  // For a degenerate window, turnBelow places the angle within half a turn of C min, so 2 pi + C
  // min matches as well.
  if (std::fabs(hi - lo) < kAvoidAngleTol) {
    const double d = turnBelow(angle, lo + kVecPi) - lo;  // in (-pi, pi]
    return std::fabs(d) < kAvoidAngleTol ? 1 : 0;
  }
  // A window of one turn or more holds every angle.
  if (hi - lo >= kAvoidTwoPi) return 1;
  // Both the lower end and the angle into the one turn ending at C max: the angle is raised as
  // well as lowered, so [0, 1] holds -6.0.
  return turnBelow(angle, hi) >= turnBelow(lo, hi) ? 1 : 0;
}

int avoidCWindowsValid(const double* cMax, const double* cMin, int n) {
  // Missing arrays count as valid only when there is nothing to check.
  if (cMax == nullptr || cMin == nullptr) return n > 0 ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    // A width of exactly 2 pi is still accepted.
    if (cMax[i] - cMin[i] > kAvoidTwoPi) return 0;
  }
  return 1;
}

int avoidAngleTableInsert(AxisAngleTable* table, double x, const Point3D* axis) {
  if (table == nullptr || table->count < 2 || !std::isfinite(x)) return -1;
  const int n = table->count;
  AngleEntry* en = table->entries;
  // Equal first and last parameters count as rising.
  const bool rising = !(en[n - 1].param < en[0].param);
  int e = -1;
  for (int i = 0; i < n; ++i) {
    // e ends as the last entry before x. With rising params 0, 1, 2 and x = 1.5, e = 1 and the new
    // entry lands at index 2.
    if (rising ? en[i].param < x - kAvoidAngleTol : en[i].param > x - kAvoidAngleTol) e = i;
  }
  if (e < 0 || e > n - 2) return -1;  // x is not strictly inside the range
  if (n >= table->capacity) {
    // A capacity of 8 grows to 12; a capacity of 1 grows to 2, because of the plus-one floor.
    const long long grown = std::max<long long>(static_cast<long long>(table->capacity) * 3 / 2,
                                                static_cast<long long>(table->capacity) + 1);
    // The cap keeps the grown count well inside int32 and the byte size from overflowing.
    if (grown > std::numeric_limits<std::int32_t>::max() / 2) return -1;
    void* p = memRealloc(table->entries, static_cast<std::size_t>(grown) * sizeof(AngleEntry));
    if (p == nullptr) return -1;
    table->entries = static_cast<AngleEntry*>(p);
    table->capacity = static_cast<std::int32_t>(grown);
    en = table->entries;
  }
  // The neighbours are copied before the shift below overwrites their slots.
  const AngleEntry a = en[e];
  const AngleEntry b = en[e + 1];
  const double span = b.param - a.param;
  // w is the share of the way from a to b: params 1 and 2 with x = 1.5 give w = 0.5. A zero span
  // takes a's values.
  const double w = span != 0.0 ? (x - a.param) / span : 0.0;
  const auto mix = [w](double u, double v) { return (1.0 - w) * u + w * v; };
  AngleEntry ne{};
  ne.collides = b.collides;
  ne.status = 0;
  ne.param = x;
  ne.bandLow = b.bandLow;
  ne.bandHigh = b.bandHigh;
  ne.tiltMin = mix(a.tiltMin, b.tiltMin);
  ne.tilt = mix(a.tilt, b.tilt);
  ne.tiltMax = mix(a.tiltMax, b.tiltMax);
  ne.cMin = mix(a.cMin, b.cMin);
  ne.c = mix(a.c, b.c);
  ne.cMax = mix(a.cMax, b.cMax);
  if (axis != nullptr) {
    // An axis overrides the interpolated tilt and C; a vertical axis leaves the interpolated C in
    // place.
    axisTilt(*axis, &ne.tilt);
    axisAzimuth(*axis, &ne.c);
  }
  // Entries from e + 1 up move one slot toward the end; the growth above guarantees slot n exists.
  for (int i = n; i > e + 1; --i) en[i] = en[i - 1];
  en[e + 1] = ne;
  table->count = n + 1;
  return e + 1;
}

int avoidStartCFromPrevious(AxisAngleTable* table, const Point2D& d) {
  if (table == nullptr || table->count < 1) return 0;
  double a = 0.0;
  // A direction shorter than the tolerance on both components counts as azimuth 0.
  if (std::fabs(d.x) >= kAvoidAngleTol || std::fabs(d.y) >= kAvoidAngleTol)
    a = std::atan2(d.y, d.x);
  if (avoidInCWindow(&table->entries[0], a) == 0) return 0;
  // The stored C is the raw atan2 value in (-pi, pi], not moved by turns toward the window.
  table->entries[0].c = a;
  return 1;
}

int axisAzimuth(const Point3D& axis, double* c) {
  // c is left untouched for a vertical axis.
  if (vecIsUpright(axis)) return 0;
  if (c != nullptr) *c = std::atan2(axis.y, axis.x);
  return 1;
}

int axisFromAngles(Point3D* axis, double c, double t) {
  const double s = std::sin(t);
  // Tilt near pi also has sin t near 0, and it too yields the upward axis (0, 0, 1).
  if (std::fabs(s) < kAvoidAngleTol) {
    if (axis != nullptr) *axis = Point3D{0.0, 0.0, 1.0};
    return 0;
  }
  if (axis != nullptr) *axis = Point3D{s * std::cos(c), s * std::sin(c), std::cos(t)};
  return 1;
}

int axisTilt(const Point3D& axis, double* t) {
  // The tilt is always produced, so this returns 1 for every axis.
  if (t != nullptr) *t = vecAcosClamped(axis.z);
  return 1;
}

void avoidSetFitStartB(int flag, const Point3D& axis, double angle, double length) {
  double t = 0.0;
  axisTilt(axis, &t);
  // The B change is the plain difference of angle and the axis tilt, with no unwrapping.
  setFitStart(flag, angle - t, zeroAxis(axis), length);
}

void avoidSetFitStartC(int flag, const Point3D& axis, double angle, double length) {
  double z = 0.0;
  axisAzimuth(axis, &z);
  // The C change is moved to within half a turn of 0: angle 3.0 against an azimuth of -3.0 gives
  // 6.0, which becomes -0.283.
  const double d = unwrapNear(angle - z, 0.0);
  setFitStart(flag, d, zeroAxis(axis), length);
}

int avoidFitStart(Point2D* dir) {
  // dir receives the stored direction even when the flag is 0, so it may hold a direction set
  // before the flag was cleared.
  if (dir != nullptr) *dir = angleState.fitStartDir;
  return angleState.fitStart;
}

// Any nonzero flag is stored as 1.
void avoidSetKeepEndTilt(int flag) { angleState.keepEndTilt = flag != 0 ? 1 : 0; }
void avoidSetKeepEndC(int flag) { angleState.keepEndC = flag != 0 ? 1 : 0; }
int avoidKeepEndTilt() { return angleState.keepEndTilt; }
int avoidKeepEndC() { return angleState.keepEndC; }

void avoidSetSearchStep(double angle) {
  // A step that is not positive would let the recursive search split for ever: kept out.
  if (std::isfinite(angle) && angle > 0.0) angleState.searchStep = angle;
}
double avoidSearchStep() { return angleState.searchStep; }
void avoidSetAngleCheck(int flag) { angleState.angleCheck = flag != 0 ? 1 : 0; }
int avoidAngleCheck() { return angleState.angleCheck; }

// Assigning a default-constructed state resets every module value at once.
void avoidAngleResetState() { angleState = AngleState{}; }
