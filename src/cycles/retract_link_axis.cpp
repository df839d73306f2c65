// retract_link_axis.cpp - the five-axis retract around a rotary axis through the origin: points at
// a distance from the axis and the arc about it, whose tool axes turn with the local radial frame
// so that an axis standing at a fixed angle to the part's radius keeps that angle along the arc.
#include <algorithm>
#include <cmath>

#include "cycles/retract_link.h"

namespace {

constexpr double kEps = 1e-5;
constexpr double kOppositeDot = -0.99999;

Point3D unit(const Point3D& v) {
  const double l = vecLength(v);
  return l < 1e-12 ? v : vecScale(1.0 / l, v);
}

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
  r.u = r.radius < kEps ? unit(retractPerpendicular(w)) : vecScale(1.0 / r.radius, d);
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
  if (std::fabs(a.x) < kEps && std::fabs(a.y) < kEps) return Point3D{-a.z, a.y, a.x};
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
  const Point3D wu = unit(w);
  const Radial r = radialOf(wu, p);
  *u = r.u;
  *t = unit(vecCross(wu, r.u));
  return r.radius < kEps ? 0 : 1;
}

int retractTurnArcAxes(PathList* path, const Point3D& w, int first, int last) {
  if (path == nullptr || path->axes == nullptr || first < 0 || last >= path->count ||
      first > last) {
    return -20;
  }
  const Point3D wu = unit(w);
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
    const Point3D c = vecAdd(vecScale(1.0 - f, c0), vecScale(f, c1));
    const Point3D a = fromLocal(c, u, t, wu);
    path->axes[i] = vecLength(a) < 1e-12 ? u : unit(a);
  }
  return 1;
}

int retractArcAroundAxis(PathList* path, const Point3D& w, const Point3D& p, const Point3D& q,
                         const Point3D& fromAxis, const Point3D& toAxis, double stepAngle) {
  if (path == nullptr || path->axes == nullptr || !(stepAngle > 1e-9) || vecLength(w) < kEps) {
    return -20;
  }
  const Point3D wu = unit(w);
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
    const Point3D foot = vecAdd(vecScale(1.0 - f, rp.foot), vecScale(f, rq.foot));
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
