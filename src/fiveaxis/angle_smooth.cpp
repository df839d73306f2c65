// angle_smooth.cpp - tilt and C smoothing of an axis angle table through the simple corridor fit,
// the half-way test of fast C changes, and the points put between dense axis changes.
#include "fiveaxis/angle_smooth.h"

#include <cmath>
#include <vector>

#include "fiveaxis/angle_windows.h"
#include "framework/memory.h"
#include "freeline/fline_corridor.h"
#include "freeline/fline_simple.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/holder_query.h"

namespace {

// Smallest step of the angle interpolation: a smaller one would put thousands of points into
// every move.
constexpr double kInterpolateMinStep = 0.001;
// Tolerance of an existing point at a split parameter.
constexpr double kSplitTol = 0.00001;

bool corresponds(const AxisAngleTable* table, const PathList* run) {
  return table != nullptr && run != nullptr && run->axes != nullptr && run->count == table->count;
}

// The fit's parameters: rising as they are, falling ones negated.
std::vector<double> fitParams(const AxisAngleTable& t) {
  const auto n = static_cast<std::size_t>(t.count);
  std::vector<double> x(n);
  const bool falling = n > 1 && t.entries[n - 1].param < t.entries[0].param;
  for (std::size_t i = 0; i < n; ++i) x[i] = falling ? -t.entries[i].param : t.entries[i].param;
  return x;
}

// The keep-end rule: the last window centred on the last value, when that lies inside it.
void centreLast(std::vector<double>& lo, std::vector<double>& hi, double v) {
  if (lo.empty()) return;
  const double o = std::fmin(hi.back() - v, v - lo.back());
  if (o >= 0.0) {
    lo.back() = v - o;
    hi.back() = v + o;
  }
}

// The simple fit in degrees: out keeps its values where the fit writes none. Returns 1 for any
// strategy that fitted, -1 when none did or the fit failed, -3 for an empty window.
int fitInDegrees(const std::vector<double>& x, const std::vector<double>& lo,
                 const std::vector<double>& hi, std::vector<double>& out) {
  const int n = static_cast<int>(x.size());
  FreeLineCorridor* cor = flineCorridorNew(n);
  if (cor == nullptr) return -1;
  for (int i = 0; i < n; ++i) {
    cor->Para[i] = x[static_cast<std::size_t>(i)];
    cor->Plower[i] = lo[static_cast<std::size_t>(i)];
    cor->Pupper[i] = hi[static_cast<std::size_t>(i)];
    cor->Pout[i] = out[static_cast<std::size_t>(i)];
  }
  cor->Count = n;
  flineCorridorScale(cor, kVecRadToDeg);
  const int code = flineFitSimple(cor->Para, cor->Plower, cor->Pupper, cor->Pout, n);
  flineCorridorScale(cor, kVecDegToRad);
  // The simple fit never inserts entries: Count stays n.
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = cor->Pout[i];
  flineCorridorFree(cor);
  if (code == 0) return -1;
  return code > 0 ? 1 : code;
}

void writeAxes(const AxisAngleTable& t, PathList& run) {
  for (int i = 0; i < t.count; ++i) {
    axisFromAngles(&run.axes[i], t.entries[i].c, t.entries[i].tilt);
  }
}

int smoothTilt(AxisAngleTable& t, PathList& run) {
  const auto n = static_cast<std::size_t>(t.count);
  const std::vector<double> x = fitParams(t);
  std::vector<double> lo(n), hi(n), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    lo[i] = t.entries[i].tiltMin;
    hi[i] = t.entries[i].tiltMax;
    out[i] = t.entries[i].tilt;
  }
  if (avoidKeepEndTilt() != 0) {
    if (n > 0) centreLast(lo, hi, out.back());
    avoidSetKeepEndTilt(0);
  }
  const int r = fitInDegrees(x, lo, hi, out);
  for (std::size_t i = 0; i < n; ++i) t.entries[i].tilt = out[i];
  writeAxes(t, run);
  return r;
}

// Unwrapped values of one kind into v; false when memory runs out.
bool unwrapped(const AxisAngleTable& t, int kind, std::vector<double>& v) {
  double* p = avoidUnwrappedAngles(&t, kind);
  if (p == nullptr) return false;
  v.assign(p, p + t.count);
  memFree(p);
  return true;
}

int smoothC(AxisAngleTable& t, PathList& run) {
  std::vector<double> lo, hi, out;
  if (!unwrapped(t, kAvoidUnwrapCMin, lo) || !unwrapped(t, kAvoidUnwrapCMax, hi) ||
      !unwrapped(t, kAvoidUnwrapC, out)) {
    return -1;
  }
  if (avoidCWindowsValid(hi.data(), lo.data(), t.count) == 0) return -1;
  if (avoidKeepEndC() != 0) {
    centreLast(lo, hi, out.back());
    avoidSetKeepEndC(0);
  }
  const std::vector<double> x = fitParams(t);
  int r = fitInDegrees(x, lo, hi, out);
  for (int i = 0; i < t.count; ++i) t.entries[i].c = out[static_cast<std::size_t>(i)];
  writeAxes(t, run);
  if (r > 0 && avoidCheckCJumps(&t, &run) == 0) r = -1;
  return r;
}

// Points between a - 1 and a at shares k / (d + 1); returns the number inserted, or -1.
int interpolateMove(AxisAngleTable& t, PathList& run, int a, int d) {
  const AngleEntry e0 = t.entries[a - 1];
  const AngleEntry e1 = t.entries[a];
  // C of the later point by whole turns next to the earlier one: the short way round.
  double c1 = e1.c;
  c1 -= kAvoidTwoPi * std::ceil((c1 - e0.c - kVecPi) / kAvoidTwoPi);
  const int m = d + 1;
  int inserted = 0;
  for (int k = 1; k <= d; ++k) {
    const double f = static_cast<double>(k) / m;
    const double p = (1.0 - f) * e0.param + f * e1.param;
    const double c = (1.0 - f) * e0.c + f * c1;
    Point3D axis{};
    axisFromAngles(&axis, c, (1.0 - f) * e0.tilt + f * e1.tilt);
    const int split = pathListSplitAt(&run, p, kSplitTol);
    if (split < 0) return -1;
    if (split == 0) continue;
    const int at = pathListLastSplit();
    if (holderQueryAvoidTilt(run.positions[at], &axis, 1, 0) < 0) return -1;
    run.axes[at] = axis;
    const int te = avoidAngleTableInsert(&t, p, &axis);
    if (te != at) return -1;  // the table must stay point by point with the run
    AngleEntry& ne = t.entries[te];
    ne.cMin = (1.0 - f) * e0.cMin + f * e1.cMin;
    ne.cMax = (1.0 - f) * e0.cMax + f * e1.cMax;
    // The entry's C continues its neighbours' turn, as the table keeps C along the run.
    if (axisAzimuth(axis, nullptr) != 0) ne.c = c + std::remainder(ne.c - c, kAvoidTwoPi);
    ++inserted;
  }
  return inserted;
}

}  // namespace

int avoidSmoothTilt(AxisAngleTable* table, PathList* run) {
  if (!corresponds(table, run)) return -1;
  try {
    return smoothTilt(*table, *run);
  } catch (...) {
    return -1;
  }
}

int avoidSmoothCAngles(AxisAngleTable* table, PathList* run) {
  if (table != nullptr && table->count == 0) return 1;
  if (!corresponds(table, run)) return -1;
  try {
    return smoothC(*table, *run);
  } catch (...) {
    return -1;
  }
}

int avoidInterpolateAngles(AxisAngleTable* table, PathList* run, double step) {
  if (!std::isfinite(step) || step < kInterpolateMinStep) return -20;
  if (!corresponds(table, run)) return -1;
  const int r = avoidSmoothCAngles(table, run);
  if (r < 0) return r;
  const double cosStep = std::cos(step);
  for (int a = 1; a < run->count; ++a) {
    if (pathListClass(run, a) != 0 || pathListClass(run, a - 1) != 0) continue;
    const double dot = vecDot(run->axes[a], run->axes[a - 1]);
    if (!(dot <= cosStep)) continue;
    const double g = vecAcosClamped(dot);
    const int d = static_cast<int>(g / step);
    if (d < 1) continue;
    int inserted = 0;
    try {
      inserted = interpolateMove(*table, *run, a, d);
    } catch (...) {
      return -1;
    }
    if (inserted < 0) return -1;
    a += inserted;
  }
  return r;
}

int avoidSplitRunAt(double x, Point3D* axis, PathList* run) {
  if (run == nullptr || run->axes == nullptr) return 0;
  Point3D pos{};
  Point3D a{};
  if (pathListAxisAt(run, x, &pos, &a) < 0) return 0;
  const int split = pathListSplitAt(run, x, kSplitTol);
  if (split < 0) return -1;
  if (split == 1) run->axes[pathListLastSplit()] = a;
  if (axis != nullptr) *axis = a;
  return 1;
}

int avoidCheckCJumps(const AxisAngleTable* table, const PathList* run) {
  if (!corresponds(table, run)) return 0;
  for (int i = 1; i < table->count; ++i) {
    const AngleEntry& e0 = table->entries[i - 1];
    const AngleEntry& e1 = table->entries[i];
    const double dc = std::fabs(e1.c - e0.c);
    const double dp = std::fabs(e1.param - e0.param);
    if (!(dc > kAvoidCJumpRate * dp)) continue;
    Point3D axis{};
    axisFromAngles(&axis, (e0.c + e1.c) / 2.0, (e0.tilt + e1.tilt) / 2.0);
    const Point3D mid = vecScale(0.5, vecAdd(run->positions[i - 1], run->positions[i]));
    if (avoidProbeAxis(axis, mid, nullptr) != kHolderFree) return 0;
  }
  return 1;
}
