// connect_macro.cpp - the connect macro between two fixed-axis segments: its loop geometry, its
// drop and holder checks, and its insertion into a stretch.
#include "fiveaxis/connect_macro.h"

#include <cmath>

#include "fiveaxis/connect_splice.h"
#include "geometry/axis_interp.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/holder_path_check.h"
#include "model/surface_model.h"

namespace {

constexpr double kMacroTiny = 0.00001;

bool macroUnit(const Point3D& v, Point3D* out) {
  const double l = vecLength(v);
  if (l < kMacroTiny) return false;
  *out = vecScale(1.0 / l, v);
  return true;
}

// The inserted point of a lift: at the mean parameter of points i and j, with the position and
// axis of point from. Returns its index, -1 on failure.
int macroInsertCopy(PathList* m, int i, int j, int from) {
  const Point3D pos = m->positions[from];
  const Point3D axis = m->axes[from];
  return pathListInsert(m, 0.5 * (m->params[i] + m->params[j]), pos, kPathKindMade, &axis, 1);
}

void macroAxes(PathList* m, int from, const Point3D& axis) {
  for (int i = from; i < m->count; ++i) m->axes[i] = axis;
}

// The holder along the macro's moves, not only at its points: the lift and the drop are single
// moves as long as the lift, and the holder sweeps through whatever stands between their ends.
// The checked macro is tested again on a copy with points at most half the cutter radius apart,
// the axes turned evenly in between. False when a position collides or the copy cannot be made.
bool macroMovesFree(const PathList* m, const SurfaceModel* model, MachiningParams* params) {
  const double step =
      model != nullptr && model->cutter != nullptr ? 0.5 * model->cutter->radius : 0.0;
  if (!(step > kMacroTiny)) return true;  // no cutter: the check at the points stands alone
  PathList* dense = pathListNew(m->count, 1);
  bool free =
      dense != nullptr && pathListCopy(dense, m) == 1 && pathListDensifyAxes(dense, step) == 1;
  if (free) {
    const int before = dense->count;
    free = holderCheckPath(params, dense, 0) >= 0 && dense->count == before;
  }
  pathListFree(dense);
  return free;
}

}  // namespace

PathList* connectMacroGeometry(const Point3D& p0, const Point3D& p1, const Point3D* p2,
                               const Point3D& a, const Point3D& b, double r, double h, double c) {
  if (!std::isfinite(c) || c < kConnectMinStep) return nullptr;
  const double turns = std::trunc(-kVecTwoPi / c);
  const int n = static_cast<int>(1.0 - turns);
  if (n < 4) return nullptr;
  const double delta = kVecTwoPi / n;

  Point3D t1{};
  if (!macroUnit(vecSub(p1, p0), &t1)) return nullptr;
  Point3D bis = t1;
  Point3D t2{};
  if (p2 != nullptr && macroUnit(vecSub(*p2, p1), &t2) && !macroUnit(vecAdd(t1, t2), &bis)) {
    return nullptr;
  }
  Point3D w{};
  Point3D v{};
  if (!macroUnit(vecAdd(a, b), &w)) return nullptr;
  if (!macroUnit(vecSub(w, vecScale(vecDot(w, bis), bis)), &v)) return nullptr;
  const Point3D q = vecAdd(p1, vecScale(r, v));

  PathList* m = pathListNew(2 * n, 1);
  if (m == nullptr) return nullptr;
  double ca = -r;
  double ce = 0.0;
  const double cd = std::cos(delta);
  const double sd = std::sin(delta);
  double param = vecDistance(p1, p0);
  for (int i = 0; i < n; ++i) {
    const Point3D pos = i == 0 ? p1 : vecAdd(q, vecAdd(vecScale(ca, v), vecScale(ce, bis)));
    if (i > 0) param += vecDistance(pos, m->positions[i - 1]);
    m->positions[i] = pos;
    m->params[i] = param;
    m->codes[i] = kPathKindMade;
    m->axes[i] = a;
    m->axisSet[i] = 1;
    const double na = ca * cd + ce * sd;
    ce = ce * cd - ca * sd;
    ca = na;
  }
  m->count = n;
  const int quarter = n / 4;
  m->axes[n - 1] = b;

  int lo = quarter - 1;
  int hi = 3 * quarter;
  if (std::fabs(h) < kMacroTiny) {
    macroAxes(m, 3 * quarter, b);
  } else {
    if (macroInsertCopy(m, quarter - 1, quarter, quarter - 1) < 0) {
      pathListFree(m);
      return nullptr;
    }
    macroAxes(m, 3 * quarter + 1, b);
    if (macroInsertCopy(m, 3 * quarter, 3 * quarter + 1, 3 * quarter + 1) < 0) {
      pathListFree(m);
      return nullptr;
    }
    for (int i = quarter; i <= 3 * quarter + 2; ++i) {
      m->positions[i] = vecAdd(m->positions[i], vecScale(h, w));
    }
    lo = quarter;
    hi = 3 * quarter + 2;
  }
  const double length = m->params[hi] - m->params[lo];
  if (connectGetSegmentTilt(nullptr) != 0) {
    axisInterpolateAzTilt(m, lo, hi, length);
  } else {
    axisInterpolateRange(m, lo, hi, length);
  }
  return m;
}

PathList* connectBuildMacro(const Point3D& p0, const Point3D& p1, const Point3D* p2,
                            const Point3D& a, const Point3D& b, double r, double h,
                            const SurfaceModel* model, MachiningParams* params, int avoid) {
  if (params == nullptr) return nullptr;
  PathList* m = connectMacroGeometry(p0, p1, p2, a, b, r, h, params->approach.stepAngle);
  if (m == nullptr) return nullptr;
  if (params->holderCheck5x != 0 && model != nullptr && model->cutter != nullptr) {
    SurfaceModel* copy = modelCopy(model);
    if (copy == nullptr) {
      pathListFree(m);
      return nullptr;
    }
    const double margin = 3.0 * model->tolerance;
    if (copy->cutter->radius > margin) copy->cutter->radius -= margin;
    bool dips = false;
    for (int k = 2; k <= m->count - 3 && !dips; ++k) {
      Point3D rest{};
      int kind = 0;
      if (contactDropAtPoint(copy, m->positions[k], &rest, &kind) <= 0) continue;
      const double rise = rest.z - m->positions[k].z;
      if (rise > margin) {
        dips = true;
      } else if (rise > 0) {
        m->positions[k].z = rest.z;
      }
    }
    modelFree(copy);
    if (dips) {
      pathListFree(m);
      return nullptr;
    }
  }
  if (params->holderGrid != nullptr) {
    const int before = m->count;
    // A check that could not be made (a negative result with the macro whole) counts as a
    // collision as well: the macro is never sent unchecked.
    if (holderCheckPath(params, m, avoid) < 0 || m->count < before ||
        !macroMovesFree(m, model, params)) {
      pathListFree(m);
      return nullptr;
    }
  }
  return m;
}

int connectInsertMacro(PathList* path, int w, const PathList* macro) {
  if (path == nullptr || macro == nullptr || path->axes == nullptr || w < 1 || w > path->count ||
      macro->count < 1) {
    return -20;
  }
  const double base = path->params[w - 1];
  const double length = macro->params[macro->count - 1];
  for (int i = w; i < path->count; ++i) path->params[i] += length;
  const Point3D up{0, 0, 1};
  for (int i = 0; i < macro->count; ++i) {
    const Point3D& axis = macro->axes != nullptr ? macro->axes[i] : up;
    if (pathListInsert(path, base + macro->params[i], macro->positions[i], macro->codes[i], &axis,
                       1) < 0) {
      return -1;
    }
  }
  return 1;
}
