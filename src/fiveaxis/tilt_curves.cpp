// tilt_curves.cpp - tilt modes 3 and 5: axes toward the nearest point of a tilt curve, away from
// all tilt curves, or toward the curve point at the same share of the length.
#include "fiveaxis/tilt_curves.h"

#include <cmath>
#include <new>
#include <vector>

#include "fiveaxis/axis_smooth.h"
#include "fiveaxis/tilt_curve_file.h"
#include "framework/messages.h"
#include "geometry/nearest.h"
#include "geometry/path_list.h"
#include "geometry/spline.h"
#include "geometry/tool_axis.h"
#include "model/holder_path_check.h"

namespace {

constexpr Point3D kUp{0.0, 0.0, 1.0};
// Two curves pulling equally from opposite sides leave a sum shorter than this: the vertical.
constexpr double kAwaySumTol = 0.00001;
// The spline's tangent or the vertical's part across it shorter than this gives no up vector.
constexpr double kSplineUpTol = 0.00001;

struct TiltCurvesState {
  int spline = 0;  // the curve-spline switch of mode 3
};
TiltCurvesState curvesState;

void tiltCurveDistZero(PathList* run, int i) {
  msgSendInt(9, kTiltMsgCurveDistZero, "* Warning: Distance to Tilt Curve = 0.0", 0);
  run->axes[i] = kUp;
  run->axisSet[i] = 0;
}

// The finished axis: limited to the tilt angle unless through is 1 (limit set), then to the
// largest tilt.
void tiltCurveSetAxis(PathList* run, int i, Point3D a, bool limitToAngle,
                      const MachiningParams& params) {
  if (limitToAngle) axisLimitTilt(&a, params.tiltAngle);
  axisClampTilt(&a, params.maxTilt);
  run->axes[i] = a;
  run->axisSet[i] = 1;
}

// Nearest point c of the curve to p, by the mode's measure; returns the spatial distance |c - p|
// (0 for a curve that finds nothing) and the index of the winning segment's end.
double tiltCurveNearest(const TiltCurve* curve, const Point3D& p, int shortest3D, Point3D* c,
                        int* index) {
  *index = 0;
  *c = p;
  if (curve == nullptr || curve->count < 1 || curve->points == nullptr) return 0.0;
  if (shortest3D != 0) return plineNearest3(curve->points, curve->count, p, c, index);
  plineNearestXY(curve->points, curve->count, p, c, index);
  return vecDistance(*c, p);
}

// The spline of mode 3's spline variant through the curve, with the curve's polyline length.
struct CurveSpline {
  CubicSpline* spline = nullptr;
  double length = 0.0;
  CurveSpline(const TiltCurve* curve) {
    if (curvesState.spline == 0 || curve == nullptr || curve->count <= 2) return;
    for (int i = 1; i < curve->count; ++i)
      length += vecDistance(curve->points[i - 1], curve->points[i]);
    if (length > 0.0) spline = splFitPoints(curve->points, curve->count, kSplChordLength);
  }
  ~CurveSpline() { splFree(spline); }
  CurveSpline(const CurveSpline&) = delete;
  CurveSpline& operator=(const CurveSpline&) = delete;

  // The up vector at the curve point c on the segment ending at index: the vertical made
  // perpendicular to the spline's tangent there.
  Point3D up(const TiltCurve* curve, int index, const Point3D& c) const {
    double s = 0.0;
    for (int i = 1; i < index && i < curve->count; ++i)
      s += vecDistance(curve->points[i - 1], curve->points[i]);
    if (index >= 1 && index <= curve->count) s += vecDistance(curve->points[index - 1], c);
    Point3D point{};
    Point3D d{};
    if (splEvalAt(spline, s * (spline->knots[spline->count] / length), &point, &d) != 1) return kUp;
    const double dl = vecLength(d);
    if (dl < kSplineUpTol) return kUp;
    const Point3D t = vecScale(1.0 / dl, d);
    const Point3D across = vecSub(kUp, vecScale(vecDot(kUp, t), t));
    const double al = vecLength(across);
    return al < kSplineUpTol ? kUp : vecScale(1.0 / al, across);
  }
};

// The handler's steps after the rule: smoothing and the holder check.
int tiltCurveFinish(PathList* run, MachiningParams* params, bool blendWithoutSmoothing) {
  if (params->axisSmoothing != 0) {
    axisFilletAngles(run, params->smoothInterval);
  } else if (blendWithoutSmoothing) {
    axisBlendEqualAxes(run);
  }
  if (params->holderCheck5x != 0 &&
      holderCheckPath(params, run, params->avoidCollisions) == kHolderPathCollision) {
    msgSendInt(9, kHolderMsgCollision, "* Kollision mit Kegel festgestelt", 0);
    msgSendInt(9, kHolderMsgStop, "* Abbruch der Bewegung", 0);
    return -2;
  }
  return 1;
}

bool tiltRunUsable(const PathList* run, const MachiningParams* params) {
  return run != nullptr && params != nullptr && run->axes != nullptr && run->axisSet != nullptr;
}

// Nearest point of one curve to p for mode 5, with the vertical-segment rule in plan; false when
// the curve has no points.
bool tiltCurveAwayPoint(const TiltCurve* curve, const Point3D& p, int shortest3D, Point3D* c,
                        double* d) {
  if (curve->count < 1 || curve->points == nullptr) return false;
  int index = 0;
  if (shortest3D != 0) {
    *d = plineNearest3(curve->points, curve->count, p, c, &index);
    return true;
  }
  plineNearestXY(curve->points, curve->count, p, c, &index);
  tiltCurveNearestVertical(index, curve, c, p);
  *d = vecDistance(*c, p);
  return true;
}

}  // namespace

int tiltAxisTowardPoint(double angle, int sign, int capped, Point3D* out, const Point3D& target,
                        const Point3D& point) {
  const Point3D v = vecSub(target, point);
  const double len = vecLength(v);
  if (len < kTiltCurveMinDist || out == nullptr) return 0;
  const Point3D d = vecScale(sign / len, v);
  if (capped != 0) {
    holderRotateToward(kUp, d, angle, out);
  } else {
    axisTurnToward(out, kUp, d, angle);
  }
  return 1;
}

int tiltCurveNearestVertical(int index, const TiltCurve* curve, Point3D* inOut,
                             const Point3D& point) {
  if (curve == nullptr || inOut == nullptr || index < 1 || index >= curve->count) return 0;
  const Point3D& a = curve->points[index - 1];
  const Point3D& b = curve->points[index];
  if (std::hypot(b.x - a.x, b.y - a.y) >= kTiltCurveMinDist) return 0;
  plineNearestOnSeg3(a, b, point, inOut);
  return 1;
}

int tiltCurveNearestAxes(PathList* run, const MachiningParams* params, const TiltCurve* curve,
                         int through, int shortest3D) {
  if (!tiltRunUsable(run, params)) return -1;
  const CurveSpline spline(curve);
  for (int i = 0; i < run->count; ++i) {
    const Point3D p = run->positions[i];
    Point3D c{};
    int index = 0;
    const double e = tiltCurveNearest(curve, p, shortest3D, &c, &index);
    if (e < kTiltCurveMinDist) {
      tiltCurveDistZero(run, i);
      continue;
    }
    Point3D a{};
    if (shortest3D != 0 || through == 1) {
      a = vecScale(1.0 / e, vecSub(c, p));
    } else {
      tiltAxisTowardPoint(params->tiltAngle, 1, through == 2 ? 1 : 0, &a, c, p);
    }
    if (spline.spline != nullptr) {
      Point3D turned{};
      holderRotateToward(spline.up(curve, index, c), a, params->tiltAngle, &turned);
      tiltCurveSetAxis(run, i, turned, false, *params);
      continue;
    }
    tiltCurveSetAxis(run, i, a, through != 1, *params);
  }
  return 1;
}

int tiltCurveAwayAxes(PathList* run, const MachiningParams* params, const TiltCurve* curves,
                      int through, int shortest3D) {
  if (!tiltRunUsable(run, params)) return -1;
  struct Pull {
    Point3D c;
    double d;
  };
  // One pull per curve at most: the room is taken once, and the points allocate nothing.
  std::vector<Pull> pulls;
  try {
    std::size_t n = 0;
    for (const TiltCurve* k = curves; k != nullptr; k = k->next) ++n;
    pulls.resize(n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int capped = through == 2 ? 1 : 0;
  for (int i = 0; i < run->count; ++i) {
    const Point3D p = run->positions[i];
    std::size_t count = 0;
    for (const TiltCurve* k = curves; k != nullptr; k = k->next) {
      Pull pull{};
      if (!tiltCurveAwayPoint(k, p, shortest3D, &pull.c, &pull.d)) continue;
      if (pull.d < kTiltCurveMinDist) {
        msgSendInt(9, kTiltMsgCurveDistZero, "* Warning: Distance to Tilt Curve = 0.0", 0);
        continue;
      }
      pulls[count++] = pull;
    }
    if (count == 0) {
      run->axisSet[i] = 0;
      continue;
    }
    Point3D a{};
    if (count == 1) {
      const Pull& only = pulls.front();
      if (through == 1) {
        a = vecScale(1.0 / only.d, vecSub(p, only.c));
      } else {
        tiltAxisTowardPoint(params->tiltAngle, -1, capped, &a, only.c, p);
      }
    } else {
      Point3D sum{0, 0, 0};
      for (std::size_t j = 0; j < count; ++j) {
        const Pull& pull = pulls[j];
        Point3D v{};
        if (shortest3D != 0) {
          v = vecScale(1.0 / pull.d, vecSub(p, pull.c));
        } else {
          tiltAxisTowardPoint(params->tiltAngle, -1, capped, &v, pull.c, p);
        }
        sum = vecAdd(sum, vecScale(1.0 / (pull.d * pull.d * pull.d), v));
      }
      const double len = vecLength(sum);
      a = len < kAwaySumTol ? kUp : vecScale(1.0 / len, sum);
    }
    tiltCurveSetAxis(run, i, a, through != 1, *params);
  }
  return 1;
}

int tiltCurveToPathList(PathList* path, const TiltCurve* curve) {
  if (path == nullptr || curve == nullptr || (curve->count > 0 && curve->points == nullptr))
    return -1;
  path->count = 0;
  double s = 0.0;
  for (int i = 0; i < curve->count; ++i) {
    if (i > 0) s += vecDistance(curve->points[i - 1], curve->points[i]);
    if (pathListInsert(path, s, curve->points[i], kPathKindMade, &kUp, 0) < 0) return -1;
  }
  return 1;
}

int tiltCurveByLengthAxes(const TiltCurve* curve, PathList* run, const MachiningParams* params,
                          int sign, int reverse) {
  if (!tiltRunUsable(run, params)) return -1;
  if (run->count < 1) return 1;
  PathList* along = nullptr;
  if (curve != nullptr && curve->count > 0) {
    along = pathListNew(curve->count, 1);
    if (along == nullptr || tiltCurveToPathList(along, curve) != 1) {
      pathListFree(along);
      return -1;
    }
    if (reverse != 0) {
      pathListReverse(along);
      pathListParamByLength(along);
    }
  }
  const double first = run->params[0];
  const double span = run->params[run->count - 1] - first;
  // A run of no length, or no curve, has no position to pair: every point counts as on it.
  const bool paired = along != nullptr && std::fabs(span) >= kTiltCurveMinDist;
  const double scale = paired ? along->params[along->count - 1] / span : 0.0;
  const double direction = sign == kTiltCurveAway ? -1.0 : 1.0;
  for (int i = 0; i < run->count; ++i) {
    const Point3D p = run->positions[i];
    Point3D c = p;
    if (paired && pathListInterpAt(along, (run->params[i] - first) * scale, &c) < 0) c = p;
    const double dist = vecDistance(c, p);
    if (dist < kTiltCurveMinDist) {
      tiltCurveDistZero(run, i);
      continue;
    }
    tiltCurveSetAxis(run, i, vecScale(direction / dist, vecSub(c, p)), true, *params);
  }
  pathListFree(along);
  return 1;
}

int tiltModeTowardCurve(PathList* run, const TiltCurve* curves, MachiningParams* params,
                        int through, int shortest3D) {
  if (!tiltRunUsable(run, params)) return -1;
  axisSetEqualTol(params->axisCompareTol);
  tiltCurveNearestAxes(run, params, curves, through, shortest3D);
  return tiltCurveFinish(run, params, false);
}

int tiltModeAwayFromTiltCurves(PathList* run, const TiltCurve* curves, MachiningParams* params,
                               int through, int shortest3D) {
  if (!tiltRunUsable(run, params)) return -1;
  axisSetEqualTol(params->axisCompareTol);
  if (tiltCurveAwayAxes(run, params, curves, through, shortest3D) < 0) return -1;
  return tiltCurveFinish(run, params, true);
}

int tiltModeTowardByLength(PathList* run, const TiltCurve* curves, MachiningParams* params,
                           int reverse) {
  if (!tiltRunUsable(run, params)) return -1;
  axisSetEqualTol(params->axisCompareTol);
  if (tiltCurveByLengthAxes(curves, run, params, kTiltCurveToward, reverse) < 0) return -1;
  return tiltCurveFinish(run, params, false);
}

int tiltModeAwayByLength(PathList* run, const TiltCurve* curves, MachiningParams* params,
                         int reverse) {
  if (!tiltRunUsable(run, params)) return -1;
  axisSetEqualTol(params->axisCompareTol);
  if (tiltCurveByLengthAxes(curves, run, params, kTiltCurveAway, reverse) < 0) return -1;
  return tiltCurveFinish(run, params, true);
}

void tiltSetCurveSpline(int on) { curvesState.spline = on; }

void tiltCurvesResetState() { curvesState = TiltCurvesState{}; }
