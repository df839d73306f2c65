// approach_ramp.cpp - helix, contour ramps and the arc-length operations on point lists they share.
#include <cmath>
#include <cstdio>

#include "cycles/approach_macro.h"
#include "framework/memory.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"

namespace {

constexpr double kEps = 1e-5;
constexpr int kRunEndClass = 10;
// Most points a ramp list may reach: a ramp over a tiny run, or many laps of a long contour, is
// refused rather than built with millions of points.
constexpr double kRampMaxPoints = 1e6;

double stepLength(const Point3D& a, const Point3D& b, int in3d) {
  return in3d != 0 ? vecDistance(a, b) : vecPlanDistance(a, b);
}

// Appends at the end of a list whose parameters rise; a point whose parameter repeats the last one
// (a zero-length step) is left out, since it adds nothing to the ramp's shape.
int appendPoint(PathList* list, double x, const Point3D& pos, int code, const Point3D* axis) {
  if (list->count > 0 && x <= list->params[list->count - 1] + kEps) return 1;
  const Point3D up{0, 0, 1};
  if (list->axes != nullptr && axis == nullptr) axis = &up;
  return pathListInsert(list, x, pos, code & 0xFF, axis, 1) < 0 ? -1 : 1;
}

// Takes the module's shift distance as the macro's shift factor and resets it.
void takeShift(MoveMacro* m) { m->shiftFactor = approachTakeShiftDistance(); }

struct ListGuard {
  PathList* list;
  ~ListGuard() { pathListFree(list); }
};

// The walk of the contour ramps: from i forward while the walked length is below half; returns
// the walked list (parameter = walked length) or null. zmin takes the lowest z walked.
PathList* walkRun(const PathList* path, int i, int end, double half, int in3d, double* zmin) {
  PathList* list = pathListNew(64, path->axes != nullptr ? 1 : 0);
  if (list == nullptr) return nullptr;
  const Point3D* axis0 = path->axes != nullptr ? &path->axes[i] : nullptr;
  if (appendPoint(list, 0.0, path->positions[i], 0, axis0) < 0) {
    pathListFree(list);
    return nullptr;
  }
  *zmin = path->positions[i].z;
  double len = 0;
  Point3D last = path->positions[i];
  for (int j = i + 1; j < end && len < half - kEps; ++j) {
    const int cls = pathListClass(path, j);
    if (cls == kPathClassGap) break;
    if (cls == kPathClassMarked) continue;
    len += stepLength(last, path->positions[j], in3d);
    last = path->positions[j];
    const Point3D* ax = path->axes != nullptr ? &path->axes[j] : nullptr;
    if (appendPoint(list, len, path->positions[j], 0, ax) < 0) {
      pathListFree(list);
      return nullptr;
    }
    *zmin = std::fmin(*zmin, path->positions[j].z);
  }
  // A run without length would never cover the ramp (and the ramp would divide by it).
  if (len < kEps) {
    pathListFree(list);
    return nullptr;
  }
  // Back and forth along the run until the half length is covered.
  while (len < half - kEps) {
    if (2.0 * list->count > kRampMaxPoints || approachAppendReversed(list, &len, in3d) < 0) {
      pathListFree(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace

int approachAppendReversed(PathList* list, double* len, int in3d) {
  const int n = list->count;
  for (int k = n - 2; k >= 0; --k) {
    *len += stepLength(list->positions[k], list->positions[k + 1], in3d);
    // Copies: the insert may move the arrays they come from.
    const Point3D pos = list->positions[k];
    const Point3D axis = list->axes != nullptr ? list->axes[k] : Point3D{0, 0, 1};
    if (appendPoint(list, *len, pos, list->codes[k], &axis) < 0) return -1;
  }
  return 1;
}

void approachTrimAtLength(double x, PathList* list) {
  double len = 0;
  for (int k = 1; k < list->count; ++k) {
    const double seg = vecPlanDistance(list->positions[k - 1], list->positions[k]);
    if (len + seg > x) {
      const double t = seg < kEps ? 0.0 : (x - len) / seg;
      list->positions[k] = vecLerp(list->positions[k - 1], list->positions[k], t);
      if (list->axes != nullptr) {
        list->axes[k] =
            vecUnitOr(vecLerp(list->axes[k - 1], list->axes[k], t), list->axes[k], kEps);
      }
      list->params[k] = x;
      list->count = k + 1;
      return;
    }
    len += seg;
  }
}

int approachPointAtLengthBack(double x, Point3D* out, const PathList* list) {
  double len = 0;
  for (int k = list->count - 1; k > 0; --k) {
    const double seg = vecPlanDistance(list->positions[k - 1], list->positions[k]);
    if (seg < kEps) continue;
    if (len + seg >= x) {
      *out = vecLerp(list->positions[k], list->positions[k - 1], (x - len) / seg);
      return k - 1;
    }
    len += seg;
  }
  return -1;
}

double approachPathLength(const PathList* list) {
  double len = 0;
  for (int k = 1; k < list->count; ++k) {
    if (pathListClass(list, k - 1) == kPathClassGap || pathListClass(list, k) == kPathClassGap) {
      continue;
    }
    len += vecPlanDistance(list->positions[k - 1], list->positions[k]);
  }
  return len;
}

int approachCopyRange(int from, const PathList* src, PathList* dst, int to) {
  for (int k = from; k <= to && k < src->count; ++k) {
    double x = 0;
    if (dst->count > 0) {
      const Point3D& last = dst->positions[dst->count - 1];
      if (vecDistance(last, src->positions[k]) < kEps) continue;
      x = dst->params[dst->count - 1] + vecPlanDistance(last, src->positions[k]);
    }
    const Point3D* ax = src->axes != nullptr ? &src->axes[k] : nullptr;
    if (appendPoint(dst, x, src->positions[k], src->codes[k], ax) < 0) return -1;
  }
  return 1;
}

MoveMacro* approachBuildHelix(const Point3D& p, double r, double w, double a, int direction,
                              double h) {
  if (std::fabs(a) < kEps || std::fabs(h) < kEps) return nullptr;
  MoveMacro* m = approachNewMacro(kMacroApproach, 6, kHelixMaxPoints, p, p);
  if (m == nullptr) return nullptr;
  const double s = direction == 1 ? w : -w;
  const double dz = 2.0 * r * std::sin(w / 2.0) * std::tan(a);
  const double top = p.z + h;
  for (int k = 0;; ++k) {
    if (m->count >= kHelixMaxPoints) {
      std::fputs("Zu viele Punkte \n", stderr);
      approachFreeMove(m);
      return nullptr;
    }
    const double z = std::fmin(p.z + k * dz, top);
    m->points[m->count++] = {p.x + r * std::cos(k * s), p.y + r * std::sin(k * s), z};
    if (z >= top - kEps) break;
  }
  if (m->count >= kHelixMaxPoints) {
    approachFreeMove(m);
    return nullptr;
  }
  const Point3D highest = m->points[m->count - 1];
  m->points[m->count++] = {p.x, p.y, highest.z};
  m->arcFlag = 2;
  m->arcSide = direction > 0 ? -1 : (direction < 0 ? 1 : 0);
  m->arcSweep = a;
  m->arcRadius = r;
  m->arcStart = highest;
  m->arcEnd = m->points[1];
  m->arcCentre = p;
  takeShift(m);
  return m;
}

MoveMacro* approachBuildHelixPath(const Point3D& p, const ApproachParams& a) {
  const double r = a.helixRadius;
  const double w = a.stepAngle;
  if (std::fabs(r) < kEps || std::fabs(w) < kEps) return nullptr;
  const double steps = std::trunc(kVecTwoPi / w);
  if (!(steps >= 0) || steps + 1 > kHelixMaxPoints) return nullptr;
  const int n = static_cast<int>(steps);
  const Point3D first{p.x + r, p.y, p.z};
  MoveMacro* m = approachNewMacro(kMacroApproach, 6, n + 1, first, first);
  if (m == nullptr) return nullptr;
  for (int k = 1; k <= n; ++k) {
    m->points[m->count++] = {p.x + r * std::cos(k * w), p.y + r * std::sin(k * w), p.z};
  }
  m->arcFlag = 1;
  m->arcSide = 1;
  m->arcRadius = r;
  m->arcStart = first;
  m->arcEnd = first;
  m->arcCentre = p;
  return m;
}

namespace {

// Macro of kind 8 from the walked list in reverse order, z falling linearly in the parameter.
MoveMacro* rampMacro(const PathList* list, const PathList* path, int axisIndex, double a, double h,
                     double zmin) {
  const int n = list->count;
  const Point3D& start = list->positions[n - 1];
  MoveMacro* m = approachNewMacro(kMacroApproach, 8, n + 10, start, start);
  if (m == nullptr) return nullptr;
  if (path->axes != nullptr) m->shiftVector = path->axes[axisIndex];
  const double t = std::tan(a);
  const int own = approachRampFlag();
  m->count = 0;
  for (int k = n - 1; k >= 0; --k) {
    Point3D q = list->positions[k];
    const double base = own != 0 ? q.z : zmin;
    q.z = m->count == 0 ? base : std::fmax(base + h - t * list->params[k], base);
    m->points[m->count++] = q;
  }
  takeShift(m);
  return m;
}

// End of the run that starts at i: the first point after i of the run-end class, else the count.
int runEnd(const PathList* path, int i) {
  for (int j = i + 1; j < path->count; ++j) {
    if (pathListClass(path, j) == kRunEndClass) return j;
  }
  return path->count;
}

bool rampArgsOk(const PathList* path, int i, double a, double h) {
  return std::fabs(a) >= kEps && std::fabs(h) >= kEps && path != nullptr && i >= 0 &&
         i < path->count && std::fabs(std::tan(a)) >= kEps;
}

}  // namespace

MoveMacro* approachBuildContourRamp(const PathList* path, int i, double a, double h) {
  if (!rampArgsOk(path, i, a, h)) return nullptr;
  const int end = runEnd(path, i);
  if (end == i + 1 || pathListClass(path, i) == kRunEndClass) return nullptr;
  const double half = h / std::tan(a) / 2.0;
  double zmin = 0;
  ListGuard g{walkRun(path, i, end, half, 0, &zmin)};
  if (g.list == nullptr) return nullptr;
  approachTrimAtLength(half, g.list);
  double len = half;
  if (approachAppendReversed(g.list, &len, 0) < 0) return nullptr;
  return rampMacro(g.list, path, i, a, h, zmin);
}

MoveMacro* approachBuildContourRamp2(const PathList* path, int i, double a, double h) {
  if (!rampArgsOk(path, i, a, h) || path->axes == nullptr || i + 1 >= path->count) return nullptr;
  const double half = h / std::tan(a) / 2.0;
  double zmin = 0;
  ListGuard g{walkRun(path, i, path->count, half, 1, &zmin)};
  if (g.list == nullptr) return nullptr;
  PathList* list = g.list;
  double len = list->params[list->count - 1];
  if (approachAppendReversed(list, &len, 1) < 0) return nullptr;
  const int n = list->count;
  MoveMacro* m =
      approachNewMacro(kMacroApproach, 28, n + 10, list->positions[n - 1], list->positions[n - 1]);
  if (m == nullptr) return nullptr;
  m->axes = static_cast<Point3D*>(memAllocZero(sizeof(Point3D) * (n + 10)));
  if (m->axes == nullptr) {
    approachFreeMove(m);
    return nullptr;
  }
  m->shiftVector = path->axes[i];
  const double t = std::tan(a);
  m->count = 0;
  for (int k = n - 1; k >= 0; --k) {
    const double lift = m->count == 0 ? 0.0 : std::fmax(h - t * list->params[k], 0.0);
    m->axes[m->count] = list->axes[k];
    m->points[m->count++] = vecAdd(list->positions[k], vecScale(lift, list->axes[k]));
  }
  takeShift(m);
  return m;
}

MoveMacro* approachBuildRampFromEnd(const PathList* path, double a, double h) {
  if (std::fabs(a) < kEps || std::fabs(h) < kEps || path == nullptr || path->count <= 1) {
    return nullptr;
  }
  const int n = path->count;
  if (vecDistance(path->positions[0], path->positions[n - 1]) > 0.1) {
    return approachBuildContourRamp(path, 0, a, h);
  }
  const double t = std::tan(a);
  const double e = approachPathLength(path);
  // A contour without length (or an angle without slope) would need endless laps.
  if (std::fabs(t) < kEps || e < kEps) return nullptr;
  const double total = h / t;
  if (!(total > 0) || (total / e + 2.0) * n > kRampMaxPoints) return nullptr;
  const int laps = static_cast<int>(std::trunc(total / e));
  const double rest = total - laps * e;
  ListGuard g{pathListNew(n * (laps + 1) + 2, path->axes != nullptr ? 1 : 0)};
  if (g.list == nullptr) return nullptr;
  PathList* list = g.list;
  Point3D q = path->positions[n - 1];
  int k = n - 1;
  if (rest >= kEps) {
    k = approachPointAtLengthBack(rest, &q, path);
    if (k < 0) return nullptr;
  }
  const Point3D* ax = path->axes != nullptr ? &path->axes[0] : nullptr;
  if (appendPoint(list, 0.0, q, 0, ax) < 0) return nullptr;
  if (approachCopyRange(k + 1, path, list, n - 1) < 0) return nullptr;
  for (int lap = 0; lap < laps; ++lap) {
    if (approachCopyRange(0, path, list, n - 1) < 0) return nullptr;
  }
  const double length = list->params[list->count - 1];
  double zmin = list->positions[0].z;
  for (int j = 0; j < list->count; ++j) zmin = std::fmin(zmin, list->positions[j].z);
  if (approachRampFlag() == 0) {
    for (int j = 0; j < list->count; ++j) {
      list->positions[j].z += length > kEps ? h * (1.0 - list->params[j] / length) : 0.0;
    }
    MoveMacro* m =
        approachNewMacro(kMacroApproach, 8, list->count + 10, list->positions[list->count - 1], q);
    if (m == nullptr) return nullptr;
    if (path->axes != nullptr) m->shiftVector = path->axes[0];
    m->count = 0;
    for (int j = list->count - 1; j >= 0; --j) m->points[m->count++] = list->positions[j];
    takeShift(m);
    return m;
  }
  return rampMacro(list, path, 0, a, h, zmin);
}

namespace {

// Plan length of all the list's segments, gaps included: the length a wrapped walk goes round.
double planLengthAll(const PathList* list) {
  double len = 0;
  for (int k = 1; k < list->count; ++k) {
    len += vecPlanDistance(list->positions[k - 1], list->positions[k]);
  }
  return len;
}

// The point at plan length x mod T walking forward (or backward from the end).
int pointAtPlanLength(double x, Point3D* out, const PathList* list, bool fromEnd) {
  if (list == nullptr || out == nullptr || list->count < 2) return 0;
  const double total = planLengthAll(list);
  if (!(total >= kEps) || !std::isfinite(x)) return 0;
  double y = std::fmod(x, total);
  if (y < 0) y += total;
  const int n = list->count;
  double walked = 0;
  for (int k = 1; k < n; ++k) {
    const Point3D& a = list->positions[fromEnd ? n - k : k - 1];
    const Point3D& b = list->positions[fromEnd ? n - k - 1 : k];
    const double seg = vecPlanDistance(a, b);
    if (seg > 0 && walked + seg >= y) {
      *out = vecLerp(a, b, (y - walked) / seg);
      return 1;
    }
    walked += seg;
  }
  return 0;
}

}  // namespace

int approachPointAtLength(double x, Point3D* out, const PathList* list) {
  return pointAtPlanLength(x, out, list, false);
}

int approachPointAtLengthFromEnd(double x, Point3D* out, const PathList* list) {
  return pointAtPlanLength(x, out, list, true);
}

int approachPointAlong(double distance, Point3D* out, const Point3D& target, const Point3D& start) {
  const double len = vecDistance(start, target);
  if (out == nullptr || len < kEps || distance < 0) return 0;
  *out = vecLerp(start, target, distance / len);
  return 1;
}

int approachAxisAlong(double distance, Point3D* out, const Point3D& a, const Point3D& b,
                      const Point3D& from, const Point3D& to) {
  const double len = vecDistance(a, b);
  if (out == nullptr || len < kEps || distance < 0) return 0;
  const double share = std::fmin(distance / len, 1.0);
  const double angle = vecAcosClamped(vecDot(vecUnitOr(from, from, kEps), vecUnitOr(to, to, kEps)));
  if (share >= 1.0) {
    *out = to;
    return 1;
  }
  axisTurnToward(out, from, to, share * angle);
  return 1;
}

namespace {

// The walk of the ramp over a stretch: from index toward last while the walked plan length is
// below total - 1e-5, ending after the first point beyond stretch. Null when memory runs out or
// the walk has no length.
PathList* walkStretch(const PathList* path, int index, int last, double total, double stretch,
                      int withAxes) {
  PathList* list = pathListNew(64, withAxes);
  if (list == nullptr) return nullptr;
  const Point3D* axis0 = withAxes != 0 ? &path->axes[index] : nullptr;
  if (appendPoint(list, 0.0, path->positions[index], 0, axis0) < 0) {
    pathListFree(list);
    return nullptr;
  }
  double len = 0;
  Point3D prev = path->positions[index];
  for (int j = index + 1; j <= last && len < total - kEps; ++j) {
    const int cls = pathListClass(path, j);
    if (cls == kPathClassGap) break;
    if (cls == kPathClassMarked) continue;
    len += vecPlanDistance(prev, path->positions[j]);
    prev = path->positions[j];
    const Point3D* ax = withAxes != 0 ? &path->axes[j] : nullptr;
    if (appendPoint(list, len, path->positions[j], 0, ax) < 0) {
      pathListFree(list);
      return nullptr;
    }
    if (len > stretch) break;
  }
  if (len < kEps) {  // a stretch without length would never cover the descent
    pathListFree(list);
    return nullptr;
  }
  while (len < total - kEps) {
    if (2.0 * list->count > kRampMaxPoints || approachAppendReversed(list, &len, 0) < 0) {
      pathListFree(list);
      return nullptr;
    }
  }
  approachTrimAtLength(total, list);
  return list;
}

}  // namespace

MoveMacro* approachBuildPathRamp(const PathList* path, int index, int lastIndex, double a, double h,
                                 double rampLength, int withAxes) {
  if (path == nullptr || std::fabs(a) < kEps || index < 0 || index >= path->count ||
      lastIndex < 0 || lastIndex >= path->count || index == lastIndex) {
    return nullptr;
  }
  if (std::fabs(h) < kEps && std::fabs(rampLength) < kEps) return nullptr;
  if (withAxes != 0 && path->axes == nullptr) return nullptr;
  const double t = std::tan(a);
  if (std::fabs(t) < kEps || pathListClass(path, index) == kRunEndClass) return nullptr;
  const double total = h / t;
  if (!(total > 0)) return nullptr;
  ListGuard g{walkStretch(path, index, lastIndex, total, rampLength, withAxes)};
  if (g.list == nullptr) return nullptr;
  const PathList* list = g.list;
  const int n = list->count;
  MoveMacro* m = approachNewMacro(kMacroApproach, withAxes != 0 ? 28 : 8, n + 10,
                                  list->positions[0], list->positions[0]);
  if (m == nullptr) return nullptr;
  if (withAxes != 0) {
    m->axes = static_cast<Point3D*>(memAllocZero(sizeof(Point3D) * (n + 10)));
    if (m->axes == nullptr) {
      approachFreeMove(m);
      return nullptr;
    }
  }
  if (path->axes != nullptr) m->shiftVector = path->axes[index];
  const double z0 = path->positions[index].z;
  const int own = approachRampFlag();
  m->count = 0;
  for (int k = 0; k < n; ++k) {
    const double rise = t * list->params[k];
    Point3D q = list->positions[k];
    if (withAxes != 0) {
      q = vecAdd(q, vecScale(rise, list->axes[k]));
      m->axes[m->count] = list->axes[k];
    } else {
      q.z = (own != 0 ? q.z : z0) + rise;
    }
    m->points[m->count++] = q;
  }
  takeShift(m);
  return m;
}

namespace {

// Where the descent of the shifted ramp ends on the contour: segment (from, to) of the path and
// the share along it; at == to with share 1 when it ends on a path point.
struct RampEnd {
  int from = 0;
  int to = 0;
  double share = 1.0;
};

// The walk of the shifted ramp: from the contour's first point lap after lap until the plan
// length reaches total, trimmed at total. Null when memory runs out, the contour has no length or
// it would need too many points.
PathList* walkLaps(const PathList* path, double total, double* zmin, RampEnd* end) {
  const int n = path->count;
  PathList* list = pathListNew(64, path->axes != nullptr ? 1 : 0);
  if (list == nullptr) return nullptr;
  const Point3D* ax0 = path->axes != nullptr ? &path->axes[0] : nullptr;
  if (appendPoint(list, 0.0, path->positions[0], 0, ax0) < 0) {
    pathListFree(list);
    return nullptr;
  }
  *zmin = path->positions[0].z;
  double len = 0;
  int prevIndex = 0;
  for (int j = 1; len < total - kEps; j = j + 1 < n ? j + 1 : 1) {
    if (list->count > kRampMaxPoints) {
      pathListFree(list);
      return nullptr;
    }
    const double seg = vecPlanDistance(path->positions[prevIndex], path->positions[j]);
    const double before = len;
    len += seg;
    const Point3D* ax = path->axes != nullptr ? &path->axes[j] : nullptr;
    if (appendPoint(list, len, path->positions[j], 0, ax) < 0) {
      pathListFree(list);
      return nullptr;
    }
    *zmin = std::fmin(*zmin, path->positions[j].z);
    // The step from the last point to the second is the contour's first segment once more.
    end->from = prevIndex == n - 1 ? 0 : prevIndex;
    end->to = j;
    end->share = seg > 0 && len > total ? (total - before) / seg : 1.0;
    prevIndex = j;
    if (j == n - 1 && len < kEps) {  // a full lap without length: the contour is a point
      pathListFree(list);
      return nullptr;
    }
  }
  approachTrimAtLength(total, list);
  return list;
}

// Inserts the end of the descent into the path and rotates the closed path to start there.
// False (path unchanged) when the parameters do not rise across the segment or memory runs out.
bool startPathAt(PathList* path, const RampEnd& end, const Point3D& at) {
  int start = end.to;
  if (end.share < 1.0 - 1e-9 && vecDistance(at, path->positions[end.to]) >= kEps) {
    if (vecDistance(at, path->positions[end.from]) < kEps) {
      start = end.from;
    } else {
      const double x0 = path->params[end.from];
      const double x1 = path->params[end.to];
      if (end.to != end.from + 1 || !(x1 - x0 > 2 * kEps)) return false;
      const int cls = pathListClass(path, end.from);
      Point3D axis{0, 0, 1};
      if (path->axes != nullptr) {
        axis = vecUnitOr(vecLerp(path->axes[end.from], path->axes[end.to], end.share),
                         path->axes[end.from], kEps);
      }
      const int k = pathListInsert(path, x0 + end.share * (x1 - x0), at, cls * 256 + kPathKindMade,
                                   path->axes != nullptr ? &axis : nullptr, 1);
      if (k < 0) return false;
      start = k;
    }
  }
  if (start >= path->count - 1) start = 0;  // the last point repeats the first
  pathListShiftStart(path, start);
  return true;
}

}  // namespace

MoveMacro* approachBuildRampShifted(PathList* path, double a, double h) {
  if (std::fabs(a) < kEps || std::fabs(h) < kEps || path == nullptr || path->count < 2) {
    return nullptr;
  }
  const int n = path->count;
  if (n < 3 || vecDistance(path->positions[0], path->positions[n - 1]) > 0.1) {
    return approachBuildContourRamp(path, 0, a, h);
  }
  const double t = std::tan(a);
  if (std::fabs(t) < kEps) return nullptr;
  const double total = h / t;
  if (!(total > 0)) return nullptr;
  double zmin = 0;
  RampEnd end;
  ListGuard g{walkLaps(path, total, &zmin, &end)};
  if (g.list == nullptr) return nullptr;
  const PathList* list = g.list;
  const int count = list->count;
  const Point3D& last = list->positions[count - 1];
  MoveMacro* m = approachNewMacro(kMacroApproach, 8, count + 10, last, last);
  if (m == nullptr) return nullptr;
  if (path->axes != nullptr) m->shiftVector = path->axes[0];
  const int own = approachRampFlag();
  m->count = 0;
  for (int k = count - 1; k >= 0; --k) {
    Point3D q = list->positions[k];
    const double base = own != 0 ? q.z : zmin;
    q.z = m->count == 0 ? base : std::fmax(base + h - t * list->params[k], base);
    m->points[m->count++] = q;
  }
  // The path changes last, once the macro stands: a failure leaves it as it was.
  if (!startPathAt(path, end, last)) {
    approachFreeMove(m);
    return nullptr;
  }
  takeShift(m);
  return m;
}
