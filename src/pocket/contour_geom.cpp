// contour_geom.cpp - points against elements and contours, corners and whole-contour operations
// of the pocketing engine.
#include "pocket/contour_geom.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "geometry/geo_error.h"
#include "geometry/vec.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"

namespace {
// Turns and sums within this of 0 count as none.
constexpr double kTurnTol = 0.0001;
// Lines shorter than this answer their start as the foot.
constexpr double kShortLine = 0.01;
// Base tolerance of the corner classes, times contCornerFactor.
constexpr double kCornerTol = 0.005;
// Cross product below which an "openPocket" reversal stays a reversal.
constexpr double kOpenReversalCross = 1e-7;

// The candidate foot starts at the start point. Only a line at least kShortLine long projects p
// onto it, so a shorter line keeps f at its start and the segment test below then rules on that.
double lineNearest(const Point2D& p, const ContourElement& e, Point2D* foot) {
  const Point2D s = contElemStart(e), en = contElemEnd(e);
  const double ds = contDistance(p, s), de = contDistance(p, en);
  const Seg2D seg = contElemSeg(e);
  Point2D f = s;
  if (contDistance(s, en) >= kShortLine) isectFootOnLine(seg, p.x, p.y, &f.x, &f.y);
  // The segment test, not a parameter range, decides whether the perpendicular foot counts. When
  // it rejects f, the nearer end is answered, and ds <= de gives the start on a tie.
  if (isectPointOnSegment(f, seg) == 1) {
    *foot = f;
    return contDistance(f, p);
  }
  if (ds <= de) {
    *foot = s;
    return ds;
  }
  *foot = en;
  return de;
}

double arcNearest(const Point2D& p, const ContourElement& e, const IsectArcWindow* given,
                  Point2D* foot) {
  const Point2D s = contElemStart(e), en = contElemEnd(e);
  const double ds = contDistance(p, s), de = contDistance(p, en);
  // At the centre every circle point is equally far and the line through p and the centre has no
  // direction, so the start is answered.
  if (contSamePoint(p, contArcCentre(e)) == 1) {
    *foot = s;
    return ds;
  }
  Point2D cut[2] = {};
  // The line from p through the centre (p0, p1) meets the circle in up to two points, and the
  // nearest circle point to p is one of them.
  const int n = isectLineCircle(Seg2D{p.x, p.y, e.p0, e.p1}, e, cut);
  // Each cut point is tested once against the arc's window, taken once.
  IsectArcWindow window{0.0, 0.0, 0};
  // The window is worked out only when there is a cut point to test; a window passed in is used as
  // it is.
  if (n >= 1) window = given != nullptr ? *given : isectArcWindowOf(e);
  auto distOf = [&](const Point2D& q) {
    // A cut point outside the window gets de + 100. That can never pass the d <= test against the
    // starting value de, so such a point is dropped.
    return isectPointInArcWindow(q, e, window) == 1 ? contDistance(p, q) : de + 100.0;
  };
  // Candidates are tried in the order end, cut[1], cut[0], start, each replacing the best on <=. A
  // later one wins a tie, so equal distances answer the start.
  Point2D best = en;
  double d = de;
  if (n >= 2) {
    const double d1 = distOf(cut[1]);
    if (d1 <= d) {
      d = d1;
      best = cut[1];
    }
  }
  if (n >= 1) {
    const double d0 = distOf(cut[0]);
    if (d0 <= d) {
      d = d0;
      best = cut[0];
    }
  }
  if (ds <= d) {
    d = ds;
    best = s;
  }
  *foot = best;
  return d;
}

// Turning of an arc from its start tangent to the direction q: the signed turn, a negative one of
// a counter-clockwise arc raised by 2 pi and a positive one of a clockwise arc lowered by 2 pi;
// dir x pi when there is no turn.
double arcOwnTurn(const ContourElement& arc, const Point2D& ts, const Point2D& q) {
  double t = contTurnBetween(ts, q);
  if (std::fabs(t) < kTurnTol) return arc.dir * kVecPi;
  // For example, a counter-clockwise arc whose end tangent reads -pi/2 from its start tangent has
  // swept 3pi/2, so t becomes -pi/2 + 2pi.
  if (arc.dir > 0 && t < 0.0) t += kVecTwoPi;
  if (arc.dir < 0 && t > 0.0) t -= kVecTwoPi;
  return t;
}
}  // namespace

int contElemBox(const ContourElement& e, Point2D* min, Point2D* max) {
  if (e.type != kContLine && e.type != kContArc) return 0;
  const Point2D s = contElemStart(e), en = contElemEnd(e);
  *min = Point2D{std::fmin(s.x, en.x), std::fmin(s.y, en.y)};
  *max = Point2D{std::fmax(s.x, en.x), std::fmax(s.y, en.y)};
  if (e.type == kContArc) {
    const Point2D extremes[4] = {{e.p0 + e.radius, e.p1},
                                 {e.p0 - e.radius, e.p1},
                                 {e.p0, e.p1 + e.radius},
                                 {e.p0, e.p1 - e.radius}};
    // About a centre at (0, 0), a counter-clockwise half circle from (r, 0) to (-r, 0) adds (0, r)
    // to the box of its ends.
    for (const Point2D& q : extremes) {
      if (isectPointOnArc(q, e) == 1) contBoxAddPoint(q, min, max);
    }
  }
  return 1;
}

int contPointOnElem(const Point2D& p, const ContourElement& e) {
  if (e.type == kContLine) return isectPointOnSegment(p, contElemSeg(e));
  if (e.type == kContArc) return isectPointOnArc(p, e);
  return 0;
}

double contNearestOnElem(const Point2D& p, const ContourElement& e, Point2D* foot) {
  return contNearestOnElemIn(p, e, nullptr, foot);
}

double contNearestOnElemIn(const Point2D& p, const ContourElement& e, const IsectArcWindow* window,
                           Point2D* foot) {
  if (e.type != kContLine && e.type != kContArc) return 0.0;
  // A closed element answers its start directly, before the line and arc cases are reached.
  if (contElemClosed(e) == 1) {
    *foot = contElemStart(e);
    return contDistance(p, *foot);
  }
  return e.type == kContLine ? lineNearest(p, e, foot) : arcNearest(p, e, window, foot);
}

double contMinDistance(const Point2D& p, const ContourElement* elements, int n) {
  // The foot and index are locals only, so that contNearestElem can be reused; they are thrown
  // away.
  Point2D foot{};
  int index = 0;
  return contNearestElem(p, elements, n, &foot, &index);
}

double contNearestElem(const Point2D& p, const ContourElement* elements, int n, Point2D* foot,
                       int* index) {
  if (elements == nullptr || n <= 0) return 0.0;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    Point2D f{};
    const double d = contNearestOnElem(p, elements[i], &f);
    // i == 0 seeds best, and the strict < keeps the first element that reaches the minimum.
    if (i == 0 || d < best) {
      best = d;
      *foot = f;
      *index = i;
    }
  }
  return best;
}

int contWinding(const ContourElement* elements, int n, const Point2D& p) {
  if (elements == nullptr || n <= 1) return 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const ContourElement& e = elements[i];
    Point2D s{}, en{};
    // An element whose start or end cannot be taken is skipped and adds nothing to the sum.
    if (contElemPoint(e, &s, 1) == 0 || contElemPoint(e, &en, 2) == 0) continue;
    // a is the signed turn from the direction p to s into the direction p to en.
    const double a =
        contTurnBetween(Point2D{s.x - p.x, s.y - p.y}, Point2D{en.x - p.x, en.y - p.y});
    // A line, a very short arc (length under 1% of its radius, or ends within 0.005), or p on or
    // outside the circle adds a unchanged.
    if (e.type == kContLine || contElemLength(e) < 0.01 * e.radius || contDistance(s, en) < 0.005 ||
        e.radius <= contDistance(p, contArcCentre(e))) {
      sum += a;
      continue;
    }
    // p strictly inside the circle of an open arc: the arc goes the long way round p or not.
    if (std::fabs(a) < kTurnTol) {
      sum += e.dir * kVecPi;
    } else if (e.dir > 0) {
      // A counter-clockwise arc lifts a negative a by 2 pi, so a = -pi/2 becomes 3pi/2. A
      // clockwise arc lowers a positive a in the same way.
      sum += a > 0.0 ? a : a + kVecTwoPi;
    } else {
      sum += a > 0.0 ? a - kVecTwoPi : a;
    }
  }
  // A point inside sums near +-2 pi and one outside near 0, so the cut at +-1 separates them with
  // wide margins.
  if (sum < -1.0) return -1;
  if (sum > 1.0) return 1;
  return 0;
}

int contCornerType(const ContourElement& prev, const ContourElement& next, int* cls) {
  Point2D ta{}, tb{};
  // The tangents used are prev's at its end and next's at its start.
  if (contElemDirection(prev, &ta, 2) == 0 || contElemDirection(next, &tb, 1) == 0) return 0;
  const PockEngine& eng = pockEngine();
  double k = eng.contCornerFactor;
  // The wider tolerances class nearly aligned line and arc joins as tangent. With k = 9 the
  // tolerance is 0.045, so a cross product of 0.03 gives kCornerTangent instead of kCornerLeft.
  if (prev.type == kContLine && next.type == kContArc && eng.offsetStrict == 0) k = 9.0;
  if (prev.type == kContArc && next.type == kContLine &&
      contDistance(contElemStart(next), contElemEnd(next)) > 100.0) {
    k = 10.0;
  }
  const double tol = kCornerTol * k;
  const double c = contCross2d(ta, tb);
  if (std::fabs(c) >= tol) {
    *cls = c > 0.0 ? kCornerLeft : kCornerRight;
    return 1;
  }
  // A cross product within tol with dot >= 0 is a smooth join. A negative dot means the direction
  // turns back by close to 180 degrees.
  if (ta.x * tb.x + ta.y * tb.y >= 0.0) {
    *cls = kCornerTangent;
    return 1;
  }
  *cls = kCornerReversal;
  // The test c < 1e-7 also takes every negative cross product, so under openPocket these reversals
  // skip the arc check below.
  if (eng.pockStrategyOpenPocket != 0 && c < kOpenReversalCross) return 1;
  if (next.type == kContArc) {
    // The path reverses into an arc: judge by the tangent one tenth into it.
    Point2D inner{};
    contArcInnerPoint(next, contElemStart(next), contElemEnd(next), &inner);
    // A copy of next is cut to end at the inner point. Its end tangent then stands for the
    // direction shortly after the reversal.
    ContourElement part = next;
    contElemSetEndpoint(&part, inner, 2);
    Point2D tInner{};
    if (contElemDirection(part, &tInner, 2) == 1) {
      const double ci = contCross2d(ta, tInner);
      // Only a cross product beyond tol overrides the reversal; otherwise the class stays
      // kCornerReversal.
      if (std::fabs(ci) > tol) *cls = ci > 0.0 ? kCornerLeft : kCornerRight;
    }
  }
  return 1;
}

int contCornerAgrees(const ContourElement& a, const ContourElement& b, int cls) {
  int found = 0;
  if (contCornerType(a, b, &found) == 0 || found != cls) return 1;
  const Point2D as = contElemStart(a), ae = contElemEnd(a), bs = contElemStart(b),
                be = contElemEnd(b);
  const double dot = (ae.x - as.x) * (be.x - bs.x) + (ae.y - as.y) * (be.y - bs.y);
  // With a matching class, 0 is answered only when the chords are at right angles or closer (dot
  // >= 0).
  return dot < 0.0 ? 1 : 0;
}

double contHalfTurn(const ContourElement& prev, const ContourElement& next) {
  const bool prevArc = prev.type == kContArc, nextArc = next.type == kContArc;
  if (prev.type == kContLine && next.type == kContLine) return kVecPi;
  // The line test keeps an arc meeting an element of another type out of this case, so that pair
  // falls through to the final +pi.
  if (prevArc != nextArc && (prev.type == kContLine || next.type == kContLine)) {
    const ContourElement& arc = prevArc ? prev : next;
    return arc.dir > 0 ? -kVecPi : kVecPi;
  }
  if (prevArc && nextArc) {
    if (prev.dir > 0 && next.dir > 0) return -kVecPi;
    if (prev.dir < 0 && next.dir < 0) return kVecPi;
    const ContourElement& ccw = prev.dir > 0 ? prev : next;
    const ContourElement& cw = prev.dir > 0 ? next : prev;
    // For example, a counter-clockwise arc of radius 2 with a clockwise one of radius 5 gives -pi,
    // while radii of 5 and 5 give +pi.
    return ccw.radius < cw.radius - 0.0001 ? -kVecPi : kVecPi;
  }
  return kVecPi;
}

double contLength(const ContourElement* elements, int n) {
  double sum = 0.0;
  // A null array or an n of 0 or less gives 0.
  for (int i = 0; elements != nullptr && i < n; ++i) sum += contElemLength(elements[i]);
  return sum;
}

int contBox(const ContourElement* elements, int n, Point2D* min, Point2D* max) {
  if (elements == nullptr || n <= 0) return 0;
  bool any = false;
  Point2D lo{}, hi{};
  for (int i = 0; i < n; ++i) {
    Point2D a{}, b{};
    // Elements of other types are skipped, and the first accepted box seeds lo and hi, so no zero
    // corner enters the union.
    if (contElemBox(elements[i], &a, &b) == 0) continue;
    if (!any) {
      lo = a;
      hi = b;
      any = true;
    } else {
      contBoxAddPoint(a, &lo, &hi);
      contBoxAddPoint(b, &lo, &hi);
    }
  }
  // When every element was skipped, the outputs stay untouched.
  if (!any) return 0;
  *min = lo;
  *max = hi;
  return 1;
}

int contShoelaceSign(const ContourElement* elements, int n) {
  if (elements == nullptr || n <= 1) return 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const Point2D p = contElemStart(elements[i]);
    const Point2D next = contElemStart(elements[(i + 1) % n]);
    const Point2D prev = contElemStart(elements[(i + n - 1) % n]);
    // Summed over all vertices, x_i (y_{i+1} - y_{i-1}) is twice the signed area of the polygon of
    // start points, positive when counter-clockwise. An arc counts only through its start.
    sum += p.x * (next.y - prev.y);
  }
  if (std::fabs(sum) < kTurnTol) return 0;
  return sum > 0.0 ? 1 : -1;
}

int contTriangleThin(int n, const ContourElement* elements) {
  if (n != 3 || elements == nullptr) return 0;
  for (int i = 0; i < 3; ++i) {
    const ContourElement& e = elements[i];
    // Any arc longer than radius / 50 rules out the thin test. Shorter arcs are treated as chords
    // between start points.
    if (e.type == kContArc && contElemLength(e) > e.radius / 50.0) return 0;
  }
  const double tol = pockEngine().contTol;
  for (int i = 0; i < 3; ++i) {
    const Point2D p = contElemStart(elements[i]);
    const Point2D q = contElemStart(elements[(i + 1) % 3]);
    const Point2D r = contElemStart(elements[(i + 2) % 3]);
    Point2D foot{};
    // Each start point is measured against the segment through the other two starts.
    if (contNearestOnElem(p, contMakeLine(q.x, q.y, r.x, r.y, 0), &foot) < tol) return 1;
  }
  return 0;
}

int contOrientation(const ContourElement* elements, int n) {
  if (elements == nullptr || n <= 0) return 0;
  if (n == 1) return elements[0].type == kContArc ? (elements[0].dir > 0 ? 1 : -1) : 0;
  if (n == 3 && contTriangleThin(n, elements) == 1) return 0;
  if (n == 2) {
    Point2D m0{}, m1{};
    contElemPoint(elements[0], &m0, 3);
    contElemPoint(elements[1], &m1, 3);
    // Two elements whose middles almost coincide, such as a line and its return, enclose almost
    // nothing and answer 0.
    if (contDistance(m0, m1) < pockEngine().pockToolRadius * 0.02) return 0;
  }
  double sum = 0.0;
  bool reversal = false;
  Point2D q{};
  for (int i = 0; i < n; ++i) {
    const ContourElement& e = elements[i];
    const ContourElement& next = elements[(i + 1) % n];
    Point2D tEnd{};
    if (contElemDirection(e, &tEnd, 2) == 0) return 0;
    // After a reversal, q keeps the direction from before it, and the sweep of the arc entered is
    // not added. The next corner is then measured from that older direction.
    if (!reversal) {
      q = tEnd;
      if (e.type == kContArc) {
        Point2D ts{};
        if (contElemDirection(e, &ts, 1) == 0) return 0;
        sum += arcOwnTurn(e, ts, q);
      }
    }
    Point2D tNext{};
    if (contElemDirection(next, &tNext, 1) == 0) return 0;
    // A reversal means the next start tangent equals -q within 0.0001 in each coordinate.
    reversal = std::fabs(-tNext.x - q.x) < kTurnTol && std::fabs(-tNext.y - q.y) < kTurnTol;
    double corner = contTurnBetween(q, tNext);
    // Where an arc is involved, a reversal or a corner within 0.025 of +-pi takes its sign from
    // contHalfTurn, because the sign of a half turn cannot be read from the two tangents alone.
    if ((e.type == kContArc || next.type == kContArc) &&
        (reversal || std::fabs(std::fabs(corner) - kVecPi) < 0.025)) {
      corner = contHalfTurn(e, next);
    }
    sum += corner;
  }
  // A simple closed contour turns by about +-2 pi. A total near 0 or beyond 2 pi + 1 is put aside,
  // and the shoelace sign of the start points is used instead.
  if (std::fabs(sum) < 0.03 || std::fabs(sum) > kVecTwoPi + 1.0) {
    return contShoelaceSign(elements, n);
  }
  // Between the two thresholds, a magnitude from 0.03 up to 1 answers 0.
  if (sum < -1.0) return -1;
  if (sum > 1.0) return 1;
  return 0;
}

namespace {
// Exchanges the start and end of a line or arc; an arc also changes its direction.
void contFlip(ContourElement* e) {
  if (e->type == kContLine) {
    std::swap(e->p0, e->p2);
    std::swap(e->p1, e->p3);
  } else if (e->type == kContArc) {
    // An arc keeps its centre in p0 and p1 and exchanges its ends p2, p3 and p4, p5. Negating dir
    // keeps the same points of the circle.
    std::swap(e->p2, e->p4);
    std::swap(e->p3, e->p5);
    e->dir = -e->dir;
  }
}
}  // namespace

void contReverse(ContourElement* elements, int n) {
  if (elements == nullptr) return;
  for (int i = 0; i < n / 2; ++i) {
    // Each mirrored pair is exchanged whole and then both are flipped. For n = 5 the pairs (0, 4)
    // and (1, 3) swap, and element 2 is flipped alone below.
    geoSwapBytes(&elements[i], &elements[n - 1 - i], sizeof(ContourElement));
    contFlip(&elements[i]);
    contFlip(&elements[n - 1 - i]);
  }
  if (n % 2 == 1) contFlip(&elements[n / 2]);
}

void contRotateFirstToEnd(int n, ContourElement* elements) {
  if (elements == nullptr || n <= 1) return;
  // The element at elements + 1 becomes the first, as with std::rotate, so A B C D becomes B C D
  // A.
  geoRotateArray(elements, elements + 1, elements + n, sizeof(ContourElement));
}

void contSetTags(ContourElement* elements, int n, int value) {
  for (int i = 0; elements != nullptr && i < n; ++i) {
    // A null array or an n of 0 or less changes nothing.
    if (elements[i].tag >= 0) elements[i].tag = value;
  }
}
