// tilt_modes_points.cpp - tilt mode 1: axes from the second points of the path, undefined across
// the bends of the height profile and filled in from both sides, resampled, leaned forward.
#include "fiveaxis/tilt_modes_points.h"

#include <algorithm>
#include <cmath>
#include <source_location>

#include "fiveaxis/axis_smooth.h"
#include "framework/memory.h"
#include "geometry/axis_interp.h"
#include "geometry/geo_error.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/machining_params.h"

namespace {

// Class 2 marks a gap point: it never supplies an axis, never counts as defined, and breaks
// stretches and travel directions.
constexpr int kClassGap = 2;
// Only in this tilt mode does tiltLeanAlongTravel turn the axes; in any other mode it only clamps
// them.
constexpr int kModeLean = 1;
// Two points closer than this are one; shorter directions are none.
constexpr double kTinyTol = 0.00001;
// A bend is a sign change of the second slope beyond these bounds.
constexpr double kBendSlope = 1.0;
// Order and height (in tool radii) of the spline smoothing of the axes.
constexpr std::int16_t kSmoothOrder = 5;
constexpr int kSmoothByTracedPoints = 1;
constexpr Point3D kVertical{0, 0, 1};

// The default argument is evaluated at the call site, so the error records the line of the failing
// call, not this one.
int sampleFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "tilt_modes_points", static_cast<int>(at.line()));
  return code;
}

// A point counts as defined only when it is not a gap and its axis-set byte is 1; a filled gap
// point stays undefined.
bool defined(const PathList* run, int i) {
  return pathListClass(run, i) != kClassGap && run->axisSet[i] == 1;
}

// Room for at least n samples: the arrays grow by half, all or nothing.
bool sampleListReserve(SampleList* list, int n) {
  if (n <= list->capacity) return true;
  // The arrays grow to at least half as much again, so appends are amortised: capacity 4, n 5
  // gives room max(5, 4 + 2 + 1) = 7.
  const int room = std::max(n, list->capacity + list->capacity / 2 + 1);
  auto* xs = static_cast<double*>(memRealloc(list->xs, sizeof(double) * room));
  if (xs == nullptr) return false;
  list->xs = xs;
  auto* ys = static_cast<double*>(memRealloc(list->ys, sizeof(double) * room));
  // capacity is left unchanged on this path, so the next call reallocates both arrays again.
  if (ys == nullptr) return false;  // xs is larger now, which is harmless
  list->ys = ys;
  list->capacity = room;
  return true;
}

// The travel direction of mode 1's lean at point i; t keeps its value where none can be formed.
void leanDirection(const PathList* run, int i, Point3D* t) {
  Point3D d{};
  // The direction runs to the next point unless that is a gap, from the previous point at a run
  // end, or straight up when the point stands alone.
  if (i + 1 < run->count && pathListClass(run, i + 1) != kClassGap) {
    d = vecSub(run->positions[i + 1], run->positions[i]);
  } else if (i == 0 || pathListClass(run, i - 1) == kClassGap) {
    d = kVertical;
  } else {
    d = vecSub(run->positions[i], run->positions[i - 1]);
  }
  const double len = vecLength(d);
  // A repeated point forms no direction and leans like the point before it.
  if (len >= kTinyTol) *t = vecScale(1.0 / len, d);
}

void tiltLeanAlongTravel(PathList* run, const MachiningParams& params) {
  Point3D t{0, 0, 0};
  for (int i = 0; i < run->count; ++i) {
    leanDirection(run, i, &t);
    if (params.tiltMode == kModeLean) {
      Point3D out{};
      holderRotateToward(run->axes[i], t, params.tiltAngle, &out);
      run->axes[i] = out;
    }
    // The tilt limit is applied in every mode, after any lean.
    axisClampTilt(&run->axes[i], params.maxTilt);
  }
}

}  // namespace

SampleList* sampleListNew(int capacity) {
  // The arrays always get at least one slot, even when capacity is 0 or negative.
  const int room = std::max(capacity, 1);
  auto* list = static_cast<SampleList*>(memAllocZero(sizeof(SampleList)));
  if (list == nullptr) return nullptr;
  list->xs = static_cast<double*>(memAllocZero(sizeof(double) * room));
  list->ys = static_cast<double*>(memAllocZero(sizeof(double) * room));
  // The record is zero-filled, so an array that failed to allocate is null when the list is
  // released.
  if (list->xs == nullptr || list->ys == nullptr) {
    sampleListFree(list);
    return nullptr;
  }
  list->capacity = room;
  return list;
}

void sampleListFree(SampleList* list) {
  if (list == nullptr) return;
  memFree(list->xs);
  memFree(list->ys);
  memFree(list);
}

int sampleListInsert(SampleList* list, double x, double y) {
  if (list == nullptr) return sampleFail(-1);
  const double* xs = list->xs;
  // The list is sorted, so only the samples at and just before the insertion place can lie within
  // kSampleSameX: with xs {0, 1}, inserting 1.000005 lands at 2 and is rejected against xs[1].
  const int at = static_cast<int>(std::lower_bound(xs, xs + list->count, x) - xs);
  if (at < list->count && list->xs[at] - x < kSampleSameX) return 0;
  if (at > 0 && x - list->xs[at - 1] < kSampleSameX) return 0;
  if (!sampleListReserve(list, list->count + 1)) return sampleFail(-1);
  std::copy_backward(list->xs + at, list->xs + list->count, list->xs + list->count + 1);
  std::copy_backward(list->ys + at, list->ys + list->count, list->ys + list->count + 1);
  list->xs[at] = x;
  list->ys[at] = y;
  ++list->count;
  // minX and maxX are refreshed on every insert.
  list->minX = list->xs[0];
  list->maxX = list->xs[list->count - 1];
  return 1;
}

int sampleListSlope(const SampleList* list, SampleList* out) {
  if (list == nullptr || out == nullptr || list->count < 2) return -1;
  if (!sampleListReserve(out, list->count)) return sampleFail(-1);
  const int n = list->count;
  // Neighbouring xs differ by at least kSampleSameX after insertion, so this division never
  // divides by zero.
  const auto slope = [list](int i) {
    return (list->ys[i + 1] - list->ys[i]) / (list->xs[i + 1] - list->xs[i]);
  };
  for (int i = 0; i < n; ++i) {
    out->xs[i] = list->xs[i];
    // For xs {0, 1, 3} and ys {0, 2, 2}, the slopes 2 and 0 give out ys {2, 1, 0}.
    if (i == 0)
      out->ys[i] = slope(0);
    else if (i == n - 1)
      out->ys[i] = slope(n - 2);
    else
      out->ys[i] = 0.5 * (slope(i - 1) + slope(i));
  }
  out->count = n;
  out->minX = list->minX;
  out->maxX = list->maxX;
  return 1;
}

int sampleListNextBend(const SampleList* list, double from, double* at) {
  if (list == nullptr || at == nullptr) return -1;
  for (int i = 0; i + 1 < list->count; ++i) {
    // A bend found inside (x_i, x_i+1) and passed back as from skips sample i, so repeated calls
    // move forward.
    if (list->xs[i] < from + kSampleSameX) continue;
    const double y1 = list->ys[i];
    const double y2 = list->ys[i + 1];
    // Only a swing from above 1 to below -1, or the reverse, counts; small wobbles of the second
    // slope are ignored.
    if ((y1 > kBendSlope && y2 < -kBendSlope) || (y1 < -kBendSlope && y2 > kBendSlope)) {
      *at = list->xs[i] + std::fabs(y1 * (list->xs[i + 1] - list->xs[i]) / (y2 - y1));
      return 1;
    }
  }
  return -1;
}

int tiltAxesFromSecondPoints(PathList* run) {
  // Every point is checked before any is written, so a failure leaves the run unchanged.
  for (int i = 0; i < run->count; ++i) {
    if (pathListClass(run, i) != kClassGap && run->axisSet[i] == 1 &&
        vecDistance(run->positions[i], run->axes[i]) < kTinyTol)
      return 0;
  }
  for (int i = 0; i < run->count; ++i) {
    if (pathListClass(run, i) != kClassGap && run->axisSet[i] == 1) {
      const Point3D d = vecSub(run->positions[i], run->axes[i]);
      run->axes[i] = vecScale(1.0 / vecLength(d), d);
    } else {
      run->axes[i] = kVertical;
    }
  }
  return 1;
}

void tiltParamByPlanLength(PathList* run) {
  double sum = 0.0;
  for (int i = 0; i < run->count; ++i) {
    if (i > 0) {
      // Only x and y are summed, so the height profile is z over plan length.
      sum += std::hypot(run->positions[i].x - run->positions[i - 1].x,
                        run->positions[i].y - run->positions[i - 1].y);
    }
    run->params[i] = sum;
  }
}

void tiltUndefineAround(PathList* run, double at, double reach) {
  for (int i = 0; i < run->count; ++i) {
    if (std::fabs(run->params[i] - at) < reach) run->axisSet[i] = 0;
  }
}

int tiltUndefineAtBends(PathList* run, double reach) {
  SampleList* z = sampleListNew(run->count);
  SampleList* s1 = sampleListNew(run->count);
  SampleList* s2 = sampleListNew(run->count);
  int bends = 0;
  if (z == nullptr || s1 == nullptr || s2 == nullptr) bends = -1;
  for (int i = 0; bends >= 0 && i < run->count; ++i) {
    // A point at the same plan parameter as an earlier one, such as a vertical move, is dropped:
    // only the first z is kept.
    if (sampleListInsert(z, run->params[i], run->positions[i].z) < 0) bends = -1;
  }
  // With fewer than two samples there is no slope and no bend, and 0 bends is returned.
  if (bends >= 0 && z->count >= 2) {
    if (sampleListSlope(z, s1) != 1 || sampleListSlope(s1, s2) != 1) bends = -1;
    // The search starts just below minX, so the first sample can start a bend.
    double x = z->minX - 1.0;
    double place = 0.0;
    while (bends >= 0 && sampleListNextBend(s2, x, &place) == 1) {
      tiltUndefineAround(run, place, reach);
      ++bends;
      x = place;
    }
  }
  sampleListFree(z);
  sampleListFree(s1);
  sampleListFree(s2);
  return bends;
}

int tiltPrevDefinedAxis(const PathList* run, int index, double* walked) {
  double sum = 0.0;
  for (int j = index - 1; j >= 0; --j) {
    // The distance is 3D and is summed through undefined and gap points alike.
    sum += vecDistance(run->positions[j + 1], run->positions[j]);
    if (defined(run, j)) {
      *walked = sum;
      return j;
    }
  }
  return -1;
}

int tiltNextDefinedAxis(const PathList* run, int index, double* walked) {
  double sum = 0.0;
  for (int j = index + 1; j < run->count; ++j) {
    sum += vecDistance(run->positions[j - 1], run->positions[j]);
    if (defined(run, j)) {
      *walked = sum;
      return j;
    }
  }
  return -1;
}

Point3D tiltTurnByShare(const Point3D& a, const Point3D& b, double share) {
  const double s = std::clamp(share, 0.0, 1.0);
  const double angle = vecAcosClamped(vecDot(a, b) / (vecLength(a) * vecLength(b)));
  Point3D out = a;
  axisTurnToward(&out, a, b, angle * s);
  return out;
}

void tiltFillUndefinedAxes(PathList* run) {
  for (int i = 0; i < run->count; ++i) {
    if (defined(run, i)) continue;
    double dp = 0.0;
    double dn = 0.0;
    const int p = tiltPrevDefinedAxis(run, i, &dp);
    const int n = tiltNextDefinedAxis(run, i, &dn);
    // With no defined point on either side, the point keeps its axis and its byte.
    if (p < 0 && n < 0) continue;
    if (p < 0 || n < 0) {
      run->axes[i] = run->axes[p < 0 ? n : p];
    } else if (dp + dn < kTinyTol) {
      run->axes[i] = run->axes[n];
    } else {
      // The share is the distance back over the whole gap: dp 1 and dn 3 turn a quarter of the
      // angle from the previous axis. A filled non-gap point becomes the previous neighbour of the
      // next undefined one.
      run->axes[i] = tiltTurnByShare(run->axes[p], run->axes[n], dp / (dp + dn));
    }
    run->axisSet[i] = 1;
  }
}

int tiltNextDefinedStretch(const PathList* run, int start, int* first, int* last) {
  // A negative start is treated as 0.
  int i = std::max(start, 0);
  while (i < run->count && !defined(run, i)) ++i;
  if (i >= run->count) return 0;
  *first = i;
  while (i + 1 < run->count && defined(run, i + 1)) ++i;
  *last = i;
  return 1;
}

void tiltResampleAxes(PathList* run, double spacing) {
  int first = 0;
  int last = 0;
  int start = 0;
  while (tiltNextDefinedStretch(run, start, &first, &last) == 1) {
    int kept = first;
    double sum = 0.0;
    for (int j = first + 1; j <= last; ++j) {
      sum += vecDistance(run->positions[j - 1], run->positions[j]);
      // With spacing 4 and moves of 1.5, the sum passes 4 at the third move (4.5), so the axes
      // from kept up to that point are interpolated afresh; each stretch always closes at last.
      if (sum > spacing || j == last) {
        axisInterpolateRange(run, kept, j, sum);
        kept = j;
        sum = 0.0;
      }
    }
    start = last + 1;
  }
}

int tiltModeAxisFromPoints(PathList* run, MachiningParams* params) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -20;
  // The comparison tolerance is set before any axis operation of this run.
  axisSetEqualTol(params->axisCompareTol);
  const double r = params->tool.radius;
  if (tiltAxesFromSecondPoints(run) != 1) {
    run->count = 0;  // the slots still hold second points: none may go out as a tool axis
    return -1;
  }
  tiltParamByPlanLength(run);
  // The reach is three tool radii: with radius 2, points within 6 of a bend are undefined.
  if (tiltUndefineAtBends(run, kTiltBendReachRadii * r) < 0) {
    run->count = 0;
    return -1;
  }
  tiltFillUndefinedAxes(run);
  const bool smooth = params->axisSmoothing != 0;
  // The spacing is four tool radii, or eight with smoothing: radius 2 gives 8 or 16.
  tiltResampleAxes(run, (smooth ? 2.0 : 1.0) * kTiltResampleRadii * r);
  if (smooth) axisSplineSmooth(run, kSmoothOrder, r, kSmoothByTracedPoints);
  // The lean and the tilt limit come last, so resampling and smoothing cannot alter them.
  tiltLeanAlongTravel(run, *params);
  return 1;
}
