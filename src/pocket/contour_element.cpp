// contour_element.cpp - operations on one line or arc element of the pocketing engine.
// Arc angles come from contVectorAngle (arc tangent of y / x with the engine's guard), so that the
// window wraps below decide exactly as the rest of the engine expects.
#include "pocket/contour_element.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "geometry/vec.h"
#include "pocket/engine_state.h"

namespace {
// Points whose x and y differ by less than this are one point.
constexpr double kSamePointTol = 0.0001;
// Closure tolerance of a whole contour.
constexpr double kContourClosedTol = 0.01;
// Chords shorter than this are the element's length.
constexpr double kShortChord = 0.01;
// Cross products within this of 0 give no turn.
constexpr double kTurnTol = 0.0001;
// Shortest tangent that can be normalised (the segment functions of lines use the same).
constexpr double kMinTangent = 1e-7;

// Only lines and arcs count; other types fail the point and closure tests.
bool contValidType(const ContourElement& e) { return e.type == kContLine || e.type == kContArc; }

// Angle of p about the arc's centre.
double arcAngleOf(const ContourElement& a, const Point2D& p) {
  // Angle in the range 0 to 2 pi, with y passed first.
  return contVectorAngle(p.y - a.p1, p.x - a.p0);
}

// Start and end angle of an arc's window: for a counter-clockwise arc the end is raised by 2 pi
// when below the start, for a clockwise one the start when below the end.
void arcWindow(const ContourElement& a, double* s, double* e) {
  *s = arcAngleOf(a, contArcStart(a));
  *e = arcAngleOf(a, contArcEnd(a));
  // A counter-clockwise arc from 6.11 to 0.17 gets the end 6.45, so the window always runs from
  // start to end in the arc's direction.
  if (a.dir < 0) {
    if (*s < *e) *s += kVecTwoPi;
  } else if (*e < *s) {
    *e += kVecTwoPi;
  }
}

Point2D arcPointAtAngle(const ContourElement& a, double angle) {
  return Point2D{a.p0 + a.radius * std::cos(angle), a.p1 + a.radius * std::sin(angle)};
}
}  // namespace

ContourElement contMakeLine(double x0, double y0, double x1, double y1, int tag) {
  ContourElement e;
  // Zeroing first leaves the arc fields of a line at 0; p0, p1 are the line's start and p2, p3 its
  // end.
  std::memset(&e, 0, sizeof e);
  e.type = kContLine;
  e.tag = tag;
  e.p0 = x0;
  e.p1 = y0;
  e.p2 = x1;
  e.p3 = y1;
  return e;
}

ContourElement contMakeArc(double cx, double cy, double sx, double sy, double ex, double ey,
                           double radius, int dir, int tag) {
  ContourElement e;
  std::memset(&e, 0, sizeof e);
  e.type = kContArc;
  e.tag = tag;
  // An arc keeps its centre in p0, p1, its start in p2, p3 and its end in p4, p5.
  e.p0 = cx;
  e.p1 = cy;
  e.p2 = sx;
  e.p3 = sy;
  e.p4 = ex;
  e.p5 = ey;
  e.radius = radius;
  e.dir = dir;
  return e;
}

void contPutElem(ContourElement* elements, int i, const ContourElement& element) {
  std::memcpy(&elements[i], &element, sizeof element);
}

// which 1 is the start, 2 the end and 3 the middle; any other value gives 0 for arcs.
int contElemPoint(const ContourElement& e, Point2D* out, int which) {
  if (e.type == kContLine) return g2dSegPoint(contElemSeg(e), out, which);
  if (e.type == kContArc) {
    switch (which) {
      case 1: *out = contArcStart(e); return 1;
      case 2: *out = contArcEnd(e); return 1;
      case 3: {
        double s = 0.0, en = 0.0;
        arcWindow(e, &s, &en);
        *out = arcPointAtAngle(e, (s + en) / 2.0);
        return 1;
      }
      default: return 0;
    }
  }
  return 0;
}

// which 1 moves the start; any other value moves the end. An arc's radius is then taken from the
// centre to the new point.
int contElemSetEndpoint(ContourElement* e, const Point2D& p, int which) {
  if (e->type == kContLine) {
    if (which == 1) {
      e->p0 = p.x;
      e->p1 = p.y;
    } else {
      e->p2 = p.x;
      e->p3 = p.y;
    }
    return 1;
  }
  if (e->type == kContArc) {
    if (which == 1) {
      e->p2 = p.x;
      e->p3 = p.y;
    } else {
      e->p4 = p.x;
      e->p5 = p.y;
    }
    e->radius = contDistance(contArcCentre(*e), p);
    return 1;
  }
  return 0;
}

int contElemDirection(const ContourElement& e, Point2D* out, int which) {
  if (e.type == kContLine) return g2dSegDirection(contElemSeg(e), out);
  if (e.type != kContArc) return 0;
  const Point2D p = which == 1 ? contArcStart(e) : contArcEnd(e);
  // The radius vector turned a quarter counter-clockwise: centre (0, 0), point (1, 0) gives (0,
  // 1); clockwise arcs flip it.
  Point2D v{-(p.y - e.p1), p.x - e.p0};
  if (e.dir < 0) v = Point2D{-v.x, -v.y};
  const double len = g2dLength(v);
  if (len < kMinTangent) return 0;
  *out = Point2D{v.x / len, v.y / len};
  return 1;
}

int contElemNormal(const ContourElement& e, Point2D* out, int which, int side) {
  if (e.type == kContLine) return g2dSegNormal(contElemSeg(e), out, side);
  if (e.type == kContArc) {
    const Point2D p = which == 1 ? contArcStart(e) : contArcEnd(e);
    // Points from the point towards the centre; it is flipped when side and direction differ in
    // sign.
    Point2D v{e.p0 - p.x, e.p1 - p.y};
    const double len = g2dLength(v);
    if (len < kMinTangent) return 0;
    v = Point2D{v.x / len, v.y / len};
    if (side * e.dir < 0) v = Point2D{-v.x, -v.y};
    *out = v;
    return 1;
  }
  return 0;
}

double contCross2d(const Point2D& a, const Point2D& b) { return g2dCross(a, b); }

double contDistance(const Point2D& a, const Point2D& b) { return g2dDistance(a, b); }

void contBoxAddPoint(const Point2D& p, Point2D* min, Point2D* max) {
  if (p.x < min->x) min->x = p.x;
  if (p.y < min->y) min->y = p.y;
  if (p.x > max->x) max->x = p.x;
  if (p.y > max->y) max->y = p.y;
}

double contVectorAngle(double y, double x) {
  const double guard = pockEngine().contAngleGuard;
  // Near the axes the guard decides: both parts below it give 0, a small x gives pi / 2 or 3 pi /
  // 2.
  if (std::fabs(x) < guard) {
    if (std::fabs(y) < guard) return 0.0;
    return y >= guard ? std::numbers::pi / 2.0 : 3.0 * std::numbers::pi / 2.0;
  }
  // atan covers only half the circle; the quadrant fix maps the result into 0 to 2 pi: y -1, x 1
  // gives 7 pi / 4.
  double a = std::atan(y / x);
  if (x < 0.0) {
    a += std::numbers::pi;
  } else if (y < 0.0) {
    a += kVecTwoPi;
  }
  return a;
}

double contTurnBetween(const Point2D& a, const Point2D& b) {
  const double c = contCross2d(a, b);
  // Nearly parallel vectors, reversed ones included, give no turn. Otherwise the cross product
  // sets the sign: a (1, 0), b (0, -1) gives 3 pi / 2, lowered to -pi / 2.
  if (std::fabs(c) < kTurnTol) return 0.0;
  double d = contVectorAngle(b.y, b.x) - contVectorAngle(a.y, a.x);
  if (c > 0.0 && d < 0.0) d += kVecTwoPi;
  if (c < 0.0 && d > 0.0) d -= kVecTwoPi;
  return d;
}

double contTurnAngle(double x0, double y0, double x1, double y1, double x2, double y2) {
  return contTurnBetween(Point2D{x1 - x0, y1 - y0}, Point2D{x2 - x1, y2 - y1});
}

int contArcPointAt(const ContourElement& arc, double t, Point2D* out) {
  if (arc.type != kContArc) return 0;
  double s = 0.0, e = 0.0;
  arcWindow(arc, &s, &e);
  *out = arcPointAtAngle(arc, (1.0 - t) * s + t * e);
  return 1;
}

int contArcInnerPoint(const ContourElement& arc, const Point2D& p, const Point2D& q, Point2D* out) {
  if (arc.type != kContArc) return 0;
  double ap = arcAngleOf(arc, p);
  double aq = arcAngleOf(arc, q);
  if (arc.dir < 0) {
    if (ap < aq) ap += kVecTwoPi;
  } else if (aq < ap) {
    aq += kVecTwoPi;
  }
  *out = arcPointAtAngle(arc, 0.9 * ap + 0.1 * aq);
  return 1;
}

double contArcSweep(const ContourElement& e) {
  if (e.type != kContArc) return 0.0;
  Point2D ts{}, te{};
  if (contElemDirection(e, &ts, 1) == 0 || contElemDirection(e, &te, 2) == 0) return 0.0;
  double turn = contTurnBetween(ts, te);
  // The tangent turn is forced to the arc's direction, so a counter-clockwise arc of three
  // quarters gives 3 pi / 2 rather than -pi / 2.
  if (std::fabs(turn) >= kTurnTol) {
    if (e.dir > 0 && turn < 0.0) turn += kVecTwoPi;
    if (e.dir < 0 && turn > 0.0) turn -= kVecTwoPi;
    return turn;
  }
  // Tangents pointing the same way give 0; opposite ones are a half circle, signed by the
  // direction.
  if (ts.x * te.x + ts.y * te.y > 0.0) return 0.0;
  return e.dir * std::numbers::pi;
}

double contElemLength(const ContourElement& e) {
  Point2D s{}, en{};
  if (contElemPoint(e, &s, 1) == 0 || contElemPoint(e, &en, 2) == 0) return 0.0;
  // Coincident endpoints give 0, so a full circle has no length here.
  if (contSamePoint(s, en) == 1) return 0.0;
  const double chord = contDistance(s, en);
  if (chord < kShortChord || e.type == kContLine) return chord;
  // A quarter arc of radius 2 has the length pi.
  return std::fabs(contArcSweep(e) * e.radius);
}

double contElemLengthTo(const ContourElement& e, const Point2D& p, double* rest) {
  ContourElement part = e;
  // The copy is cut at p, and for an arc its radius is taken from p; rest is the whole length
  // minus that part.
  contElemSetEndpoint(&part, p, 2);
  const double length = contElemLength(part);
  if (rest != nullptr) *rest = contElemLength(e) - length;
  return length;
}

int contElemPointOrder(const ContourElement& e, const Point2D& p, const Point2D& q) {
  if (e.type == kContLine) {
    // Compares the share of the way along x, or along y when the line is nearly vertical; 1 means
    // p lies after q: from (0, 0) to (10, 0), p at x 7 and q at x 3 gives 1.
    double from = e.p0, to = e.p2, pv = p.x, qv = q.x;
    if (std::fabs(e.p0 - e.p2) < kSamePointTol) {
      from = e.p1;
      to = e.p3;
      pv = p.y;
      qv = q.y;
    }
    const double delta = to - from;
    if (delta == 0.0) return 2;  // a null line orders nothing
    return (pv - from) / delta > (qv - from) / delta ? 1 : 2;
  }
  if (e.type == kContArc) {
    const double ref = arcAngleOf(e, e.dir > 0 ? contArcStart(e) : contArcEnd(e));
    double ap = arcAngleOf(e, p);
    double aq = arcAngleOf(e, q);
    // Angles count from the arc's first point in counter-clockwise order; q alone gets a small
    // slack, so a q at that point is not pushed a full turn away.
    if (ap < ref) ap += kVecTwoPi;
    if (aq < ref - 0.00001) aq += kVecTwoPi;
    return ((e.dir > 0 && ap > aq) || (e.dir < 0 && ap < aq)) ? 1 : 2;
  }
  return 0;
}

// True when a ends where b starts and b ends where c starts.
int contElemsChained(const ContourElement& a, const ContourElement& b, const ContourElement& c) {
  Point2D ae{}, bs{}, be{}, cs{};
  if (contElemPoint(a, &ae, 2) == 0 || contElemPoint(b, &bs, 1) == 0 ||
      contElemPoint(b, &be, 2) == 0 || contElemPoint(c, &cs, 1) == 0) {
    return 0;
  }
  return (contSamePoint(ae, bs) == 1 && contSamePoint(be, cs) == 1) ? 1 : 0;
}

int contPointsClose(const Point2D& p, const Point2D& q) {
  // Twice the same point tolerance on each axis, so points 0.00015 apart count as close.
  return (std::fabs(p.x - q.x) < 2.0 * kSamePointTol && std::fabs(p.y - q.y) < 2.0 * kSamePointTol)
             ? 1
             : 0;
}

int contElemClosed(const ContourElement& e) {
  if (!contValidType(e)) return 0;
  Point2D s{}, en{};
  contElemPoint(e, &s, 1);
  contElemPoint(e, &en, 2);
  return contSamePoint(s, en);
}

int contIsClosed(const ContourElement* elements, int n) {
  if (elements == nullptr || n <= 0) return 0;
  Point2D s{}, e{};
  if (contElemPoint(elements[0], &s, 1) == 0 || contElemPoint(elements[n - 1], &e, 2) == 0) {
    return 0;
  }
  // The whole contour is closed when its first start and last end lie within 0.01 on each axis, a
  // looser test than the element's.
  return (std::fabs(s.x - e.x) < kContourClosedTol && std::fabs(s.y - e.y) < kContourClosedTol) ? 1
                                                                                                : 0;
}
