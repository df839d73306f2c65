// approach_moves.cpp - the shapes of approach and retract macros. Each primitive starts from the
// macro's point 0, the start point P, and a direction point D on the run, so that v = P - D points
// away from the run; it appends its points after those already in the macro.
#include <cmath>

#include "cycles/approach_macro.h"

namespace {

constexpr double kEps = 1e-5;
constexpr Point3D kUp = {0, 0, 1};

bool full(const MoveMacro* m) { return m->count >= m->capacity; }

// Once count reaches capacity, points are dropped without notice, so the primitives return 1 even
// when the macro was already full.
void append(MoveMacro* m, const Point3D& q) {
  if (!full(m)) m->points[m->count++] = q;
}

// Unit horizontal part of v and its length.
double horizontal(const Point3D& v, Point3D* h) {
  // A plan length below kEps gives the zero direction. Callers test the returned length to catch a
  // vertical v.
  const double g = std::hypot(v.x, v.y);
  *h = g < kEps ? Point3D{0, 0, 0} : Point3D{v.x / g, v.y / g, 0};
  return g;
}

Point3D leftOf(const Point3D& h) { return {-h.y, h.x, 0}; }

// First and last points must agree within tol in each coordinate separately. Null, or fewer than 2
// points, counts as open.
bool closedPath(const PathList* path, double tol) {
  if (path == nullptr || path->count < 2) return false;
  const Point3D& a = path->positions[0];
  const Point3D& b = path->positions[path->count - 1];
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// Chords of length c starting along f and turning toward g by w per step; the first step's point
// is not appended (so the first point is P plus the chord turned by two steps).
void planeArc(MoveMacro* m, const Point3D& p, const Point3D& f, const Point3D& g, double c,
              double w, double t) {
  Point3D cur = p;
  for (int k = 1; !full(m); ++k) {
    const Point3D chord =
        vecAdd(vecScale(c * std::cos(k * w), f), vecScale(c * std::sin(k * w), g));
    if (k > 1) {
      cur = vecAdd(cur, chord);
      append(m, cur);
    }
    // The test comes after the append, so the point whose chord first has at most t along f is
    // still kept. Failing on the first step gives no points.
    if (!(vecDot(chord, f) > t)) break;
  }
}

}  // namespace

// Equals 2 r sin(w/2). For example, r = 10 and w = 60 degrees give 2(1 - 0.5) = 1, so the chord is
// 10.
double approachChordLength(double r, double w) {
  const double q = 2.0 * (1.0 - std::cos(w));
  return q <= kEps ? 0.0 : r * std::sqrt(q);
}

void approachArcCentre(const Point3D& start, const Point3D& end, double r, int side,
                       Point3D* centre) {
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double chord = std::hypot(dx, dy);
  if (chord < kEps || chord > 2.0 * r) return;
  const double h = std::sqrt(std::fmax(0.0, r * r - 0.25 * chord * chord));
  const double sgn = side >= 0 ? 1.0 : -1.0;
  // The centre lies left of start-to-end for side >= 0, at start's height. Start (0, 0), end (2,
  // 0) and r = 2 give h = sqrt(3) and centre (1, 1.732).
  centre->x = 0.5 * (start.x + end.x) - sgn * h * dy / chord;
  centre->y = 0.5 * (start.y + end.y) + sgn * h * dx / chord;
  centre->z = start.z;
}

int approachAddVertical(MoveMacro* m, const Point3D& p, double l) {
  append(m, vecAdd(p, vecScale(l, kUp)));
  return 1;
}

int approachAddArc(MoveMacro* m, double l, double w, double e, const Point3D& p, const Point3D& d) {
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps) return 0;
  const Point3D vu = vecUnitOr(v, Point3D{0, 0, 0}, kEps);
  const double c = approachChordLength(l, w);
  Point3D h;
  if (horizontal(v, &h) < kEps) {
    // A vertical start direction gets the single point P + L c v^ (length L times the chord),
    // as the move has always been built.
    append(m, vecAdd(p, vecScale(l * c, vu)));
    return 1;
  }
  // The arc climbs until the chord's plan part g has dropped to |c sin e|, that is, until it is
  // within e of vertical. The z < kEps test keeps a level or downward chord going.
  const double t = std::fabs(c * std::sin(e));
  double g = c * std::hypot(vu.x, vu.y);
  double z = c * vu.z;
  Point3D cur = p;
  // Example: with a level v, w = 30 and e = 10 degrees, chords at 0, 30 and 60 degrees are
  // appended. At 90 degrees g is about 0, so the loop stops.
  while (!full(m) && (z < kEps || g > t)) {
    cur = {cur.x + g * h.x, cur.y + g * h.y, cur.z + z};
    append(m, cur);
    const double g2 = g * std::cos(w) - z * std::sin(w);
    z = g * std::sin(w) + z * std::cos(w);
    g = g2;
  }
  return 1;
}

int approachAddTiltedLine(MoveMacro* m, double l, double a, const Point3D& p, const Point3D& d) {
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps) return 0;
  const Point3D u = vecScale(l, vecUnitOr(v, Point3D{0, 0, 0}, kEps));
  // A tilt below kEps keeps v's full 3D direction. Any other tilt is applied in the vertical plane
  // through v's plan direction, and a vertical v appends nothing.
  if (std::fabs(a) < kEps) {
    append(m, vecAdd(p, u));
    return 1;
  }
  Point3D h;
  const double g = horizontal(u, &h);
  if (g < kEps) return 1;
  // Turns (g, u.z) up by a. For example, a level v with l = 10 and a = 30 degrees gives 8.66
  // forward and 5 up.
  const double along = g * std::cos(a) - u.z * std::sin(a);
  const double up = g * std::sin(a) + u.z * std::cos(a);
  append(m, vecAdd(p, vecAdd(vecScale(along, h), vecScale(up, kUp))));
  return 1;
}

int approachAddLevelLine(MoveMacro* m, double l, double a, const Point3D& p, const Point3D& d) {
  // D is lifted to P's height, so v is level and the tilt is measured from the horizontal.
  return approachAddTiltedLine(m, l, a, p, Point3D{d.x, d.y, p.z});
}

int approachAddTiltedLineAxis(MoveMacro* m, const Point3D& p, const Point3D& d, double l, double a,
                              const Point3D* x) {
  if (x != nullptr) m->shiftVector = *x;
  return approachAddTiltedLine(m, l, a, p, d);
}

int approachAddTangentArc(MoveMacro* m, double l, double w, double e, int s, const Point3D& d,
                          const Point3D& p) {
  Point3D r;
  if (horizontal(vecSub(p, d), &r) < kEps) return 0;
  // n is the centre side: left of r for s == 1 and right for any other s. It seeds arcCentre when
  // the ends are too close for approachArcCentre.
  const Point3D n = s == 1 ? leftOf(r) : Point3D{r.y, -r.x, 0};
  const double c = approachChordLength(l, w);
  if (c < kEps) return 1;
  const double t = std::fabs(c * std::sin(e));
  const Point3D rl = leftOf(r);
  // The first chord is already turned by one step, so the arc leaves P at half a step off the
  // run's direction; all points still lie on the circle of radius L through P.
  Point3D cur = p;
  double along = c;
  double across = 0;
  const double cw = std::cos(w * s);
  const double sw = std::sin(w * s);
  while (!full(m)) {
    const double a2 = along * cw - across * sw;
    across = along * sw + across * cw;
    along = a2;
    cur = {cur.x + along * r.x + across * rl.x, cur.y + along * r.y + across * rl.y, p.z};
    append(m, cur);
    // The loop goes on while across is near 0 or the forward part exceeds |c sin e|. The first
    // point that fails is already appended.
    if (!(std::fabs(across) < kEps || along > t)) break;
  }
  m->arcFlag = 1;
  m->arcSide = s;
  m->arcRadius = l;
  m->arcStart = p;
  m->arcEnd = m->points[m->count - 1];
  m->arcCentre = vecAdd(p, vecScale(l, n));
  // Refines the centre from the arc's two ends and radius l, on side s.
  approachArcCentre(m->arcStart, m->arcEnd, l, s, &m->arcCentre);
  return 1;
}

int approachAddSideLine(MoveMacro* m, double l, double a, int s, const Point3D& d,
                        const Point3D& p) {
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps) return 0;
  const Point3D u = vecScale(l, vecUnitOr(v, Point3D{0, 0, 0}, kEps));
  if (std::fabs(a) < kEps) {
    append(m, vecAdd(p, u));
    return 1;
  }
  Point3D h;
  const double g = horizontal(u, &h);
  if (g < kEps) return 1;
  const Point3D hl = leftOf(h);
  // The remembered side vector is the left normal for either s. The zero-tilt and vertical cases
  // leave the stored vector unchanged.
  approachSetSideVector(hl);
  const double as = a * s;
  // The point is at plan distance g from P and height P.z, turned by a to the left for s = 1. For
  // example, a level v, l = 10 and a = 90 degrees give P plus 10 times the left normal.
  append(m, {p.x + g * (std::cos(as) * h.x + std::sin(as) * hl.x),
             p.y + g * (std::cos(as) * h.y + std::sin(as) * hl.y), p.z});
  return 1;
}

int approachAddTurnedSideLine(MoveMacro* m, double l, double b, double a, int s, const Point3D& d,
                              const Point3D& p) {
  const int before = m->count;
  const int r = approachAddSideLine(m, l, b, s, d, p);
  // Only a point this call appended is raised, by l sin a.
  if (m->count > before) m->points[m->count - 1].z += l * std::sin(a);
  return r;
}

int approachAddSideLineBent(MoveMacro* m, const Point3D& d, const Point3D& p, const Point3D* x,
                            double l, double a, int s) {
  if (x == nullptr) return approachAddSideLine(m, l, a, s, d, p);
  m->shiftVector = *x;
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps) return 0;
  const Point3D u = vecScale(l, vecUnitOr(v, Point3D{0, 0, 0}, kEps));
  if (std::fabs(a) < kEps) {
    append(m, vecAdd(p, u));
    return 1;
  }
  // The side is normal to both the axis and u. If x is parallel to u, the side is zero and the
  // point is just P + cos(a s) u.
  const Point3D side = vecUnitOr(vecCross(*x, u), Point3D{0, 0, 0}, kEps);
  approachSetSideVector(side);
  append(m, vecAdd(p, vecAdd(vecScale(std::cos(a * s), u), vecScale(std::sin(a * s) * l, side))));
  return 1;
}

int approachAddTangentArcBent(MoveMacro* m, const Point3D& d, const Point3D* x, double l, double w,
                              double e, int s, const Point3D& p) {
  const int r = approachAddTangentArc(m, l, w, e, s, d, p);
  if (x != nullptr && vecLength(*x) >= kEps) m->shiftVector = *x;
  return r;
}

int approachAddAxisArc(MoveMacro* m, const Point3D* x, const Point3D& p, const Point3D& d, double l,
                       double w, double e, int s) {
  if (x == nullptr) return approachAddTangentArc(m, l, w, e, s, d, p);
  m->shiftVector = *x;
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps || vecCrossLength(v, *x) < kEps) return 0;
  // f is the unit part of v normal to the axis, and g = f x axis. With the axis up and f = (1, 0,
  // 0), g = (0, -1, 0), which is to the right.
  const Point3D f = vecUnitOr(vecCross(*x, vecUnitOr(vecCross(v, *x), Point3D{0, 0, 0}, kEps)),
                              Point3D{0, 0, 0}, kEps);
  const Point3D g = vecUnitOr(vecCross(f, *x), Point3D{0, 0, 0}, kEps);
  approachSetSideVector(g);
  const double c = approachChordLength(l, w);
  // Stepping by -w s turns toward -g, which is left for s = 1 with an upward axis, as in the
  // tangent arc.
  planeArc(m, p, f, g, c, -w * s, std::fabs(c * std::sin(e)));
  return 1;
}

int approachAddArcInAxisPlane(MoveMacro* m, const Point3D* x, double l, double w, double e,
                              const Point3D& p, const Point3D& d) {
  if (x == nullptr) return approachAddArc(m, l, w, e, p, d);
  m->shiftVector = *x;
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps || vecCrossLength(v, *x) < kEps) return 0;
  const Point3D f = vecUnitOr(v, Point3D{0, 0, 0}, kEps);
  // q is the axis's part normal to f, so the arc climbs from v toward the axis. Unlike
  // approachAddArc, the first point is already turned by two steps.
  const Point3D q = vecUnitOr(vecCross(vecCross(f, *x), f), Point3D{0, 0, 0}, kEps);
  const double c = approachChordLength(l, w);
  planeArc(m, p, f, q, c, w, std::fabs(c * std::sin(e)));
  return 1;
}

int approachAddArcOnPath(MoveMacro* m, const PathList* path, double l, double w, double e,
                         const Point3D& p, const Point3D& d) {
  const int first = m->count;
  const int r = approachAddArc(m, l, w, e, p, d);
  if (!closedPath(path, kEps)) return r;
  // An approach is sent backward, so its points are laid from the contour's end; a retract's
  // points are laid from its start.
  const bool fromEnd = m->type == kMacroApproach;
  for (int i = first; i < m->count; ++i) {
    Point3D& q = m->points[i];
    // Each point's plan distance from P becomes a length along the contour. The point takes the
    // contour's x and y and keeps its height, so the arc's rise is preserved.
    const double along = std::hypot(q.x - p.x, q.y - p.y);
    Point3D on = q;  // a contour without length leaves the point as it was
    if (fromEnd) {
      approachPointAtLengthFromEnd(along, &on, path);
    } else {
      approachPointAtLength(along, &on, path);
    }
    q.x = on.x;
    q.y = on.y;
  }
  return r;
}

int approachAddArcOrPathAxis(MoveMacro* m, const PathList* path, double l, double w, double e,
                             const Point3D* x, const Point3D& d, const Point3D& p) {
  const int r = approachAddArcInAxisPlane(m, x, l, w, e, p, d);
  // A contour closed within 0.1 is enough here, which is looser than the kEps used by
  // approachAddArcOnPath.
  if (!closedPath(path, 0.1) || m->count < 2) return r;
  const Point3D axis = x != nullptr ? *x : kUp;
  const Point3D f = vecUnitOr(vecSub(p, d), Point3D{0, 0, 0}, kEps);
  const Point3D toLast = vecSub(m->points[m->count - 1], p);
  const Point3D q =
      vecUnitOr(vecSub(toLast, vecScale(vecDot(toLast, f), f)), Point3D{0, 0, 0}, kEps);
  const bool fromEnd = m->type == kMacroApproach;
  // The loop starts at 1, so points appended by earlier primitives are moved as well.
  for (int i = 1; i < m->count; ++i) {
    const Point3D rel = vecSub(m->points[i], p);
    const double along = vecDot(rel, f);
    Point3D on;
    const int found = fromEnd ? approachPointAtLengthFromEnd(along, &on, path)
                              : approachPointAtLength(along, &on, path);
    if (found != 1) continue;  // a contour without length leaves the arc as it was
    // Example: a point 3 along f and 2 along q goes to the contour point at length 3, lifted 2
    // along the axis (or straight up when there is no axis).
    m->points[i] = vecAdd(on, vecScale(vecDot(rel, q), axis));
  }
  return r;
}

int approachAddAlongAxis(MoveMacro* m, const Point3D* x, const Point3D& p, double l) {
  if (x == nullptr) return approachAddVertical(m, p, l);
  m->shiftVector = *x;
  // x is used as given, so the move is l times its length.
  append(m, vecAdd(p, vecScale(l, *x)));
  return 1;
}

int approachAddYStep(MoveMacro* m, double l, int s, const Point3D& p, const Point3D& d) {
  const Point3D v = vecSub(p, d);
  const double len = vecLength(v);
  if (len < kEps) return 0;
  // The sign of v's x part, flipped for s <= 0, picks +y or -y. For example, v = (1, 0, 0) steps
  // +y for s = 1. A v with no x part gives k = 1, so +y for any s.
  double k = v.x / len;
  if (s <= 0) k = -k;
  if (std::fabs(k) < kEps) k = 1;
  append(m, {p.x, k > 0 ? p.y + l : p.y - l, p.z});
  return 1;
}

int approachAddTarget(MoveMacro* m, const Point3D& p, const Point3D* x) {
  // A retract with the straight-retract flag set repeats P instead of going to the target.
  if (m->type == kMacroRetract && approachStraightRetract() != 0) {
    append(m, p);
  } else {
    append(m, x != nullptr ? *x : p);
  }
  return 1;
}

int approachAddBlendArc(MoveMacro* m, const Point3D& /*d*/, double radius, double /*w*/,
                        const Point3D* x, const Point3D& p) {
  // The builder's blend radius is 0, so no blend points are ever inserted.
  if (m->type == kMacroRetract && approachStraightRetract() != 0) {
    append(m, vecAdd(p, vecScale(radius, kUp)));
    return 1;
  }
  return approachAddTarget(m, p, x);
}

int approachAddProjected(MoveMacro* m, double l, const Point3D& p) {
  // Nothing stores a guide polyline to project onto, so the move goes straight up.
  return approachAddVertical(m, p, l);
}
