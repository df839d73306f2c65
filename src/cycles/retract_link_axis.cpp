// retract_link_axis.cpp - the five-axis retract around a rotary axis through the origin: points at
// a distance from the axis and the arc about it, whose tool axes turn with the local radial frame
// so that an axis standing at a fixed angle to the part's radius keeps that angle along the arc.
#include <algorithm>
#include <cmath>

#include "cycles/emit_point.h"
#include "cycles/retract_link.h"
#include "geometry/csys.h"
#include "output/out3d_state.h"

namespace {

constexpr double kEps = 1e-5;
constexpr double kOppositeDot = -0.99999;
// A vector shorter than this is not made unit: it is kept as it is.
constexpr double kShortVector = 1e-12;

// Foot of p on the axis w, its radius and radial unit (retractPerpendicular on the axis).
struct Radial {
  Point3D foot;
  double radius;
  Point3D u;
};

Radial radialOf(const Point3D& w, const Point3D& p) {
  Radial r;
  r.foot = vecScale(vecDot(p, w), w);
  const Point3D d = vecSub(p, r.foot);
  r.radius = vecLength(d);
  if (r.radius < kEps) {
    const Point3D perpendicular = retractPerpendicular(w);
    r.u = vecUnitOr(perpendicular, perpendicular, kShortVector);
  } else {
    r.u = vecScale(1.0 / r.radius, d);
  }
  return r;
}

// The axis in the local frame (u, t, w) as three coordinates, and back.
Point3D toLocal(const Point3D& a, const Point3D& u, const Point3D& t, const Point3D& w) {
  return Point3D{vecDot(a, u), vecDot(a, t), vecDot(a, w)};
}
Point3D fromLocal(const Point3D& c, const Point3D& u, const Point3D& t, const Point3D& w) {
  return vecAdd(vecAdd(vecScale(c.x, u), vecScale(c.y, t)), vecScale(c.z, w));
}

}  // namespace

Point3D retractPerpendicular(const Point3D& a) {
  if (vecIsUpright(a)) return Point3D{-a.z, a.y, a.x};
  return Point3D{-a.y, -a.x, a.z};
}

int retractPointAtAxisDistance(const Point3D& a, double r, const Point3D& q, Point3D* out,
                               Point3D* foot) {
  *foot = vecScale(vecDot(q, a), a);
  const Point3D d = vecSub(q, *foot);
  const double len = vecLength(d);
  if (len < kEps) {
    *out = vecAdd(*foot, vecScale(r, retractPerpendicular(a)));
    return 1;
  }
  *out = vecAdd(*foot, vecScale(r / len, d));
  return 0;
}

double retractDistanceGain(const Point3D& p, const Point3D& q, const Point3D& o) {
  return vecDistance(q, o) - vecDistance(p, o);
}

int retractAxisFrame(const Point3D& w, const Point3D& p, Point3D* u, Point3D* t) {
  const Point3D wu = vecUnitOr(w, w, kShortVector);
  const Radial r = radialOf(wu, p);
  *u = r.u;
  const Point3D cross = vecCross(wu, r.u);
  *t = vecUnitOr(cross, cross, kShortVector);
  return r.radius < kEps ? 0 : 1;
}

int retractTurnArcAxes(PathList* path, const Point3D& w, int first, int last) {
  if (path == nullptr || path->axes == nullptr || first < 0 || last >= path->count ||
      first > last) {
    return -20;
  }
  const Point3D wu = vecUnitOr(w, w, kShortVector);
  Point3D u;
  Point3D t;
  retractAxisFrame(wu, path->positions[first], &u, &t);
  const Point3D c0 = toLocal(path->axes[first], u, t, wu);
  retractAxisFrame(wu, path->positions[last], &u, &t);
  const Point3D c1 = toLocal(path->axes[last], u, t, wu);
  double total = 0;
  for (int i = first + 1; i <= last; ++i) {
    total += vecDistance(path->positions[i - 1], path->positions[i]);
  }
  double run = 0;
  for (int i = first + 1; i < last; ++i) {
    run += vecDistance(path->positions[i - 1], path->positions[i]);
    const double f = total < 1e-12 ? static_cast<double>(i - first) / (last - first) : run / total;
    retractAxisFrame(wu, path->positions[i], &u, &t);
    const Point3D c = vecMix(c0, c1, f);
    const Point3D a = fromLocal(c, u, t, wu);
    path->axes[i] = vecLength(a) < 1e-12 ? u : vecUnitOr(a, a, kShortVector);
  }
  return 1;
}

int retractArcAroundAxis(PathList* path, const Point3D& w, const Point3D& p, const Point3D& q,
                         const Point3D& fromAxis, const Point3D& toAxis, double stepAngle) {
  if (path == nullptr || path->axes == nullptr || !(stepAngle > 1e-9) || vecLength(w) < kEps) {
    return -20;
  }
  const Point3D wu = vecUnitOr(w, w, kShortVector);
  const Radial rp = radialOf(wu, p);
  const Radial rq = radialOf(wu, q);
  const double angle = vecAcosClamped(vecDot(rp.u, rq.u));
  const Point3D v = vecCross(wu, rp.u);
  const double sign = vecDot(v, rq.u) < 0 ? -1.0 : 1.0;
  int n = static_cast<int>(std::min(std::trunc(angle / stepAngle), 1e6));
  // q itself is not part of the arc.
  if (n > 0 && n * stepAngle >= angle - 1e-9) --n;
  const int first = path->count;
  double length = path->count > 0 ? path->params[path->count - 1] : 0.0;
  Point3D prev = p;
  for (int i = 1; i <= n; ++i) {
    const double f = i * stepAngle / angle;
    const double phi = sign * i * stepAngle;
    const Point3D foot = vecMix(rp.foot, rq.foot, f);
    const double radius = (1.0 - f) * rp.radius + f * rq.radius;
    const Point3D dir = vecAdd(vecScale(std::cos(phi), rp.u), vecScale(std::sin(phi), v));
    const Point3D point = vecAdd(foot, vecScale(radius, dir));
    length += vecDistance(prev, point);
    prev = point;
    if (pathListInsert(path, length, point, 0, &fromAxis, 1) < 0) return -1;
  }
  if (n == 0) return 0;
  const int last = path->count - 1;
  path->axes[last] = toAxis;
  if (vecDot(fromAxis, toAxis) < kOppositeDot && n > 2) {
    const int mid = first + n / 2;
    Point3D u;
    Point3D t;
    retractAxisFrame(wu, path->positions[mid], &u, &t);
    path->axes[mid] = u;
    retractTurnArcAxes(path, wu, first, mid);
    retractTurnArcAxes(path, wu, mid, last);
  } else {
    retractTurnArcAxes(path, wu, first, last);
  }
  return n;
}

// ---- the five-axis retract ----------------------------------------------------------------------

Retract5xSettings retract5xSettings(const MachiningParams& params) {
  Retract5xSettings r;
  r.mode = params.linkMode5x;
  r.distance = params.linkValue1;
  r.aboutX = params.linkFlag2;
  r.arc = params.linkFlag3;
  r.arcHeight = params.linkValue4;
  r.toSecondHeight = params.linkFlag5;
  r.secondHeight = params.linkValue6;
  return r;
}

namespace {

// The rotary axis of the retract: z, or x under its switch.
Point3D rotaryAxis(const Retract5xSettings& s) {
  return s.aboutX != 0 ? Point3D{1, 0, 0} : Point3D{0, 0, 1};
}

Point3D atRadius(const Point3D& w, double r, const Point3D& q) {
  Point3D out;
  Point3D foot;
  retractPointAtAxisDistance(w, r, q, &out, &foot);
  return out;
}

// The rotary axis passes through the tool system's origin, which a computation centred on the
// part finds off its own 0 (csysToolOrigin): the retract works in points about that origin, taken
// there from the emitter's (fromEmitter) and sent back (send5x).
Point3D fromEmitter(const Point3D& p) { return vecSub(p, csysToolOrigin()); }

int send5x(const Point3D& p, const Point3D& axis, int code) {
  return emitPointWithAxis(vecAdd(p, csysToolOrigin()), axis, code) < 0 ? -3 : 0;
}

// Out from l: fed to the retract distance r (at most limit) when that gains on l's radius, then
// rapid to radius limit when it lies beyond r. *reached is the point the tool stands at.
int retractOut(const Retract5xSettings& s, const Point3D& l, const Point3D& axis, double limit,
               Point3D* reached) {
  const Point3D w = rotaryAxis(s);
  const double r = std::min(s.distance, limit);
  *reached = l;
  Point3D foot;
  Point3D out;
  retractPointAtAxisDistance(w, r, l, &out, &foot);
  if (r > kEps && retractDistanceGain(l, out, foot) > kEps) {
    if (send5x(out, axis, 1) < 0) return -3;
    *reached = out;
  }
  if (limit - kEps > r) {
    const Point3D high = atRadius(w, limit, l);
    if (send5x(high, axis, 0) < 0) return -3;
    *reached = high;
  }
  return 0;
}

// The arc about the axis from p (axis fromAxis) to q (axis toAxis), q itself included, with the
// clearance feed in mode 1. -1 no memory, -3 sending failed, else 0.
int sendArc(const Retract5xSettings& s, const MachiningParams& params, const Point3D& p,
            const Point3D& q, const Point3D& fromAxis, const Point3D& toAxis) {
  PathList* arc = pathListNew(64, 1);
  if (arc == nullptr) return -1;
  const int n =
      retractArcAroundAxis(arc, rotaryAxis(s), p, q, fromAxis, toAxis, params.approach.stepAngle);
  if (n == -1) {
    pathListFree(arc);
    return -1;
  }
  const bool fed = s.mode == 1 && std::fabs(params.clearFeed) > 0;
  if (fed) {
    out3dSetFeedMode(2);
    out3dPushFeed(params.clearFeed, kRetractClearFeedAlias);
  }
  int r = 0;
  // A step angle too small for an arc (n = -20) leaves the straight move to q.
  for (int i = 0; i < arc->count && r == 0; ++i) {
    r = send5x(arc->positions[i], arc->axes[i], fed ? 1 : 0);
  }
  if (r == 0) r = send5x(q, toAxis, fed ? 1 : 0);
  if (fed) {
    out3dPopFeed();
    out3dSetFeedMode(0);
  }
  pathListFree(arc);
  return r;
}

}  // namespace

int emitRetractToPlane5x(const MachiningParams* params) {
  if (params == nullptr) return -20;
  const EmitterState& st = emitState();
  if (st.path.pathPointValid == 0) return 0;
  const Retract5xSettings s = retract5xSettings(*params);
  // Copies: the first point sent changes the emitter's last point.
  const Point3D l = fromEmitter(st.path.lastPathPoint);
  const Point3D axis = st.path.outputAxis;
  Point3D reached;
  if (retractOut(s, l, axis, params->clearancePlane, &reached) < 0) return -3;
  if (s.toSecondHeight != 0 && send5x(Point3D{l.x, l.y, s.secondHeight}, axis, 0) < 0) return -3;
  return 0;
}

int emitRetract5x(const MachiningParams* params, const Point3D& target, double height,
                  double /*zOffset*/) {
  if (params == nullptr) return -20;
  const EmitterState& st = emitState();
  const Retract5xSettings s = retract5xSettings(*params);
  const Point3D w = rotaryAxis(s);
  const Point3D fromAxis = st.path.outputAxis;
  const Point3D toAxis = st.macroAxis;
  const double travel = s.arc != 0 ? s.arcHeight : height;
  const Point3D t = fromEmitter(target);
  const Point3D overT = atRadius(w, travel, t);
  if (st.path.pathPointValid != 0) {
    const Point3D l = fromEmitter(st.path.lastPathPoint);
    Point3D reached;
    if (retractOut(s, l, fromAxis, height, &reached) < 0) return -3;
    Point3D overL = reached;
    if (s.arc != 0) {
      overL = atRadius(w, travel, l);
      if (send5x(overL, fromAxis, 0) < 0) return -3;
    }
    const int r = sendArc(s, *params, overL, overT, fromAxis, toAxis);
    if (r < 0) return r;
  } else if (send5x(overT, toAxis, 0) < 0) {
    return -3;
  }
  Point3D foot;
  Point3D radial;
  retractPointAtAxisDistance(w, 0.0, t, &radial, &foot);
  const double radiusT = vecDistance(t, foot);
  const Point3D near = atRadius(w, radiusT + params->clearanceDistance, t);
  if (send5x(near, toAxis, 0) < 0 || send5x(t, toAxis, 1) < 0) return -3;
  return 1;
}
