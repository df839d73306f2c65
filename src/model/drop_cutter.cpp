// drop_cutter.cpp - ball, flat end mill, torus and cone band dropped onto one triangle.
// Every test works on a local best height and keeps the contact of the test that set it; the
// record's best height is replaced only at the end, by the tie rule of the shape.
#include "model/drop_cutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

struct DropState {
  int flatOnly = 0;
  int reachBounds = 1;
  TaperRing ring{};
};
DropState dropState;

constexpr double kNoHeight = kDropNoHeight;
// Tolerances of the tests, fixed because the tie rules depend on them. A contact this close to the
// rim of a radius is out of reach, a facet normal this close to horizontal makes a vertical facet,
// and a barycentric coordinate may lie this far outside [0, 1] (0.9999999 and 1.0000001 below).
constexpr double kDropRimTol = 1e-7;
// An edge whose ends differ less than this in height counts as level for the ball and flat end
// mill.
constexpr double kDropLevelTol = 1e-6;
// Torus and cone band: level edges, degenerate lengths and denominators, and the band's rims.
constexpr double kDropSmall = 1e-5;
constexpr Point3D kDown{0.0, 0.0, -1.0};  // the tool axis, pointing down
constexpr Point3D kUp{0.0, 0.0, 1.0};

inline double rootClamped(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

// The local best of one facet routine: height, contact and kind of the test that set it.
struct LocalBest {
  double height = kNoHeight;
  Point3D contact{};
  int kind = 0;
  bool found = false;

  // Takes a candidate only when strictly higher.
  void offer(double h, const Point3D& c, int k) {
    if (h > height) {
      height = h;
      contact = c;
      kind = k;
      found = true;
    }
  }
};

// The triangle's plane: unit normal n pointing down, offset d (n.X + d = 0 on the plane), the
// cosine of n with the tool axis and the facet class (0 vertical or degenerate, 1 inclined,
// 2 horizontal).
struct FacetPlane {
  Point3D n{};
  double cosine = 0.0;
  double d = 0.0;
  int cls = 0;
};

FacetPlane dropFacetPlane(const TriangleDropRecord& rec) {
  FacetPlane f;
  const Point3D e1 = vecSub(rec.v[1], rec.v[0]);
  const Point3D e2 = vecSub(rec.v[2], rec.v[0]);
  // A normal without height (the cross product's third component exactly zero) makes a vertical
  // facet, whose tests read nothing of the plane but its class: its square root and divisions are
  // left out (not in the plain tests of the test seam, the oracle).
  if (dropState.reachBounds != 0 && e1.x * e2.y - e1.y * e2.x == 0.0) return f;
  if (vecCrossUnit(e1, e2, &f.n) != 0) return f;  // degenerate: treated as vertical
  double c = vecDot(f.n, kDown);
  if (c < 0.0) {
    f.n = vecScale(-1.0, f.n);
    c = -c;
  }
  f.cosine = c;
  f.d = -vecDot(f.n, rec.v[0]);
  f.cls = c < kDropRimTol ? 0 : (c > 0.9999999 ? 2 : 1);
  return f;
}

// Barycentric coefficients (u along V1 - V0, v along V2 - V0) of a point of the plane.
void dropBarycentric(const TriangleDropRecord& rec, const Point3D& x, double* u, double* v) {
  const Point3D e1 = vecSub(rec.v[1], rec.v[0]);
  const Point3D e2 = vecSub(rec.v[2], rec.v[0]);
  const Point3D w = vecSub(x, rec.v[0]);
  const double g11 = vecDot(e1, e1), g12 = vecDot(e1, e2), g22 = vecDot(e2, e2);
  const double det = g11 * g22 - g12 * g12;
  const double p1 = vecDot(e1, w), p2 = vecDot(e2, w);
  *u = (g22 * p1 - g12 * p2) / det;
  *v = (g11 * p2 - g12 * p1) / det;
}

bool dropInsideExact(const TriangleDropRecord& rec, const Point3D& x) {
  double u = 0.0, v = 0.0;
  dropBarycentric(rec, x, &u, &v);
  return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 && u + v <= 1.0;
}

// True when the three corners have exactly the same height: only then is a horizontal facet
// flat to the bit, and its height the same everywhere under the tool.
bool dropExactlyLevel(const TriangleDropRecord& rec) {
  return rec.v[0].z == rec.v[1].z && rec.v[0].z == rec.v[2].z;
}

// Writes the local best into the record when it wins under the shape's tie rule (equal heights
// replace when orEqual). Returns the code for the caller: code when replaced, else 0.
int dropCommit(TriangleDropRecord* rec, const LocalBest& best, int code, bool orEqual) {
  if (!best.found) return 0;
  const bool wins = orEqual ? best.height >= rec->bestHeight : best.height > rec->bestHeight;
  if (!wins) return 0;
  rec->bestHeight = best.height;
  rec->contact = best.contact;
  rec->contactKind = best.kind;
  return code;
}

// vecCrossUnit(kDown, e) and vecCrossUnit(np, kDown) of the edge tests, written out for a
// horizontal unit vector: the cross products' zero terms and the division of their zero third
// component left out, the length summed in the same order. The values are those of vecCrossUnit
// (a zero component may differ in sign, which no use of them sees: they enter only products whose
// sums are taken absolutely or added to non-zero terms). False where vecCrossUnit fails (a plan
// length below its 1e-5). The plain tests (reach bounds off) keep vecCrossUnit as the oracle.
constexpr double kCrossUnitShort = 1e-5;
bool dropPlanNormal(const Point3D& e, Point3D* np) {
  const double len = std::sqrt(e.y * e.y + e.x * e.x);
  if (len < kCrossUnitShort) return false;
  *np = Point3D{e.y / len, -e.x / len, 0.0};
  return true;
}
bool dropPlanAlong(const Point3D& np, Point3D* m) {
  const double len = std::sqrt(np.y * np.y + np.x * np.x);
  if (len < kCrossUnitShort) return false;
  *m = Point3D{-np.y / len, np.x / len, 0.0};
  return true;
}

// ---- ball end mill ----------------------------------------------------------------------------

// True when the line of the edge from a along e lies in plan certainly farther than r - 1e-7 from
// the axis through p, where the edge tests of the ball, flat end mill and torus find nothing. The
// distance is taken as a cross product against the edge's plan length, without the square root
// and divisions of the unit normal, and with a margin (1e-9 relative) a million times above the
// rounding of either form: every edge it passes over is one the exact test turns away as well.
// Off with the reach bounds (the test seam), so that the plain tests stay the oracle.
bool dropEdgeBeyondRim(const Point3D& p, const Point3D& a, const Point3D& e, double r) {
  if (dropState.reachBounds == 0) return false;
  const double dx = p.x - a.x, dy = p.y - a.y;
  const double limit = r - kDropRimTol + 1e-9 * (std::fabs(dx) + std::fabs(dy) + std::fabs(r));
  if (!(limit > 0.0)) return false;
  const double cross = e.y * dx - e.x * dy;  // plan distance times the plan length
  const double len2 = e.x * e.x + e.y * e.y;
  return cross * cross > len2 * (limit * limit) * (1.0 + 1e-9);
}

void dropBallEdge(const TriangleDropRecord& rec, const Point3D& a, const Point3D& b, double r,
                  LocalBest* best) {
  const Point3D e = vecSub(b, a);
  if (dropEdgeBeyondRim(rec.axis, a, e, r)) return;
  const double l = vecLength(e);
  const bool quick = dropState.reachBounds != 0;
  Point3D np{};
  if (quick ? !dropPlanNormal(e, &np) : vecCrossUnit(kDown, e, &np) != 0) return;  // vertical
  const Point3D pa = vecSub(rec.axis, a);
  const double delta = std::fabs(vecDot(np, pa));
  if (delta > r - kDropRimTol) return;
  const double w = std::sqrt(r * r - delta * delta);  // radius of the ball's section
  Point3D m{};
  if (quick ? !dropPlanAlong(np, &m) : vecCrossUnit(np, kDown, &m) != 0) return;
  // Cosine and sine of the edge with the axis; the sine is taken from the edge's plan length,
  // not from 1 - cos^2, which loses all its digits on a nearly vertical edge and moves the
  // contact far along it.
  const double ce = vecDot(kDown, e) / l;
  const double se = std::hypot(e.x, e.y) / l;
  const double lambdaC = vecDot(m, pa) / vecDot(m, e);
  const double lambda = lambdaC - (ce / se) * (w / l);
  if (lambda < 0.0 || lambda > 1.0) return;
  const Point3D c = vecAdd(a, vecScale(lambda, e));
  best->offer(a.z + lambda * e.z + w * se, c, 1);
}

void dropBallVertex(const TriangleDropRecord& rec, const Point3D& v, double r, LocalBest* best) {
  const double rho = vecPlanDistanceSqrt(v, rec.axis);
  if (rho > r - kDropRimTol) return;
  best->offer(v.z + std::sqrt(r * r - rho * rho), v, 1);
}

int dropBallByClass(const TriangleDropRecord& rec, const FacetPlane& f, LocalBest* best) {
  const double r = rec.radius;
  const Point3D& p = rec.axis;
  if (f.cls != 0) {
    const double t = -(vecDot(f.n, p) + f.d + r) / f.cosine;
    const Point3D x{p.x + r * f.n.x, p.y + r * f.n.y, p.z + r * f.n.z - t};
    if (dropInsideExact(rec, x)) {
      best->offer(p.z - t, x, 1);
      return 2;
    }
  }
  dropBallEdge(rec, rec.v[0], rec.v[1], r, best);
  dropBallEdge(rec, rec.v[0], rec.v[2], r, best);
  dropBallEdge(rec, rec.v[1], rec.v[2], r, best);
  for (const Point3D& v : rec.v) dropBallVertex(rec, v, r, best);
  return best->found ? 1 : 0;
}

// ---- flat end mill ----------------------------------------------------------------------------

void dropFlatEdge(const TriangleDropRecord& rec, const Point3D& a, const Point3D& b, double r,
                  LocalBest* best) {
  const Point3D e = vecSub(b, a);
  if (dropEdgeBeyondRim(rec.axis, a, e, r)) return;
  const bool quick = dropState.reachBounds != 0;
  Point3D np{};
  if (quick ? !dropPlanNormal(e, &np) : vecCrossUnit(kDown, e, &np) != 0) return;
  const Point3D& p = rec.axis;
  const double h = vecDot(np, vecSub(p, a));
  if (std::fabs(h) > r - kDropRimTol) return;
  const double ea = vecDot(kDown, e);  // positive when the edge descends from a to b
  Point3D m{};
  if (quick ? !dropPlanAlong(np, &m) : vecCrossUnit(np, kDown, &m) != 0) return;
  // Plan foot of the axis on the edge's line, in edge parameters.
  const double lambdaC = ((p.x - a.x) * e.x + (p.y - a.y) * e.y) / (e.x * e.x + e.y * e.y);
  const double q = std::sqrt(r * r - h * h) / std::fabs(vecDot(m, e));
  if (ea != 0.0) {
    // The crossing of the disc's rim on the high side of the edge. An edge within 1e-6 of level
    // counts as level (kind 2) but still rests the tool on its high side: taking its first
    // end's height would leave the tool up to 1e-6 low.
    const int kind = std::fabs(ea) >= kDropLevelTol ? 1 : 2;
    const double lambda = ea > 0.0 ? lambdaC - q : lambdaC + q;
    if (lambda >= 0.0 && lambda <= 1.0) {
      const Point3D c = vecAdd(a, vecScale(lambda, e));
      best->offer(c.z, c, kind);
    } else if (ea > 0.0 && lambda < 0.0) {
      if (vecPlanDistanceSqrt(a, p) < r) best->offer(a.z, a, kind);
    } else if (ea < 0.0 && lambda > 1.0) {
      if (vecPlanDistanceSqrt(b, p) < r) best->offer(b.z, b, kind);
    }
    return;
  }
  if (lambdaC - q > 1.0 || lambdaC + q < 0.0) return;  // the chord misses the segment
  Point2D nearest{};
  g2dPointSegNearest(Point2D{p.x, p.y}, Seg2D{a.x, a.y, b.x, b.y}, &nearest);
  best->offer(a.z, Point3D{nearest.x, nearest.y, a.z}, 2);
}

// The rim point of the flat bottom on the uphill side of an inclined plane, at the plane's
// height: X = P + (R / s) n + t a, s the horizontal length of the unit normal.
Point3D dropFlatRimPoint(const Point3D& p, const FacetPlane& f, double r, double sine) {
  const double t = -(vecDot(f.n, p) + f.d) / f.cosine - r / (sine * f.cosine);
  const double g = r / sine;
  return Point3D{p.x + g * f.n.x, p.y + g * f.n.y, p.z + g * f.n.z - t};
}

// The point of the plane at plan distance reach from the axis on the uphill side, for a plane
// within the horizontal tolerance. Taken in plan and then lifted onto the plane, because the
// form above cancels two terms of size reach / s when s is tiny.
Point3D dropUphillPoint(const Point3D& p, const FacetPlane& f, double reach) {
  const double sine = std::hypot(f.n.x, f.n.y);
  const double g = sine > 0.0 ? reach / sine : 0.0;
  const double x = p.x + g * f.n.x, y = p.y + g * f.n.y;
  return Point3D{x, y, (f.n.x * x + f.n.y * y + f.d) / f.cosine};
}

int dropFlatByClass(const TriangleDropRecord& rec, const FacetPlane& f, LocalBest* best) {
  const double r = rec.radius;
  const Point3D& p = rec.axis;
  if (f.cls != 0) {
    Point3D x{};
    if (f.cls == 2 && dropExactlyLevel(rec)) {
      // The mean of three equal heights is that height; summing them can round it an ulp low.
      x = Point3D{p.x, p.y, rec.v[0].z};
    } else if (f.cls == 2) {
      // A facet within the horizontal tolerance but not level: its rim point still lies uphill.
      x = dropUphillPoint(p, f, r);
    } else {
      x = dropFlatRimPoint(p, f, r, std::sqrt(1.0 - f.cosine * f.cosine));
    }
    double u = 0.0, v = 0.0;
    dropBarycentric(rec, x, &u, &v);
    if (u >= 0.0 && u <= 1.0 && v >= -kDropRimTol && v <= 1.0000001 && u + v <= 1.0000001) {
      best->offer(x.z, x, 1);
      return 2;
    }
  }
  dropFlatEdge(rec, rec.v[0], rec.v[1], r, best);
  dropFlatEdge(rec, rec.v[1], rec.v[2], r, best);
  dropFlatEdge(rec, rec.v[2], rec.v[0], r, best);
  return best->found ? 1 : 0;
}

// ---- torus ------------------------------------------------------------------------------------

// Offset x along an inclined edge's plan, from the foot of the common perpendicular of the edge
// and the axis, at which the torus (tube radius c, tube centres at radius rf) standing at
// lateral distance delta has the edge's slope k: the maximum of k x - depth(x) over the outer
// half of the tube, where that function is concave. Solved to full precision by Newton steps
// kept inside a shrinking bracket, so the resting height is exact rather than a bisection step
// low; the bracket always exists for a tube the line passes through.
// The starting bracket: offsets of the tube bottom circle (or 0) and of the outer rim. The answer
// of dropTorusEdgeOffset lies within [lo, max(lo, hi)].
void dropTorusEdgeBracket(double c, double rf, double delta, double* lo, double* hi) {
  const double d2 = delta * delta;
  *lo = std::sqrt(std::max(0.0, rf * rf - d2));
  *hi = std::sqrt(std::max(0.0, (rf + c) * (rf + c) - d2));
}

double dropTorusEdgeOffset(double c, double rf, double delta, double k) {
  const double d2 = delta * delta;
  double lo = 0.0, hi = 0.0;
  dropTorusEdgeBracket(c, rf, delta, &lo, &hi);
  if (!(hi > lo)) return lo;
  // Start from the exact answer of a line through the axis.
  const double sinPhi = k / std::sqrt(1.0 + k * k);
  const double rhoStart = rf + c * sinPhi;
  double x = std::sqrt(std::max(0.0, rhoStart * rhoStart - d2));
  if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
  for (int iter = 0; iter < 200; ++iter) {
    const double rho = std::sqrt(d2 + x * x);
    const double u = rho - rf;
    const double w2 = c * c - u * u;
    if (!(w2 > 0.0)) {  // at or beyond the outer rim: the slope there is unbounded
      hi = x;
      x = 0.5 * (lo + hi);
    } else {
      const double w = std::sqrt(w2);
      const double f = (u / w) * (x / rho) - k;
      if (f == 0.0) return x;
      if (f < 0.0) {
        lo = x;
      } else {
        hi = x;
      }
      const double fPrime =
          c * c / (w2 * w) * (x / rho) * (x / rho) + (u / w) * d2 / (rho * rho * rho);
      double next = fPrime > 0.0 ? x - f / fPrime : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      const double step = std::fabs(next - x);
      x = next;
      if (step <= 4e-16 * std::max(1.0, x)) return x;
    }
    if (hi - lo <= 4e-16 * std::max(1.0, hi)) return x;
  }
  return x;
}

// True when the contact of an inclined edge lies off the edge for certain, so that its offset
// need not be solved: the edge parameter lambdaC -/+ x / span of the contact (minus when down is
// true) moves monotonically with the offset x, its rounding included, and x lies within the
// solve's starting bracket; a parameter below 0 at both ends of the bracket, or above 1 at both,
// is one the edge test rejects whatever x the solve finds.
bool dropTorusContactOffEdge(double c, double rf, double delta, double lambdaC, double span,
                             bool down) {
  if (!(span > 0.0) || !std::isfinite(span) || !std::isfinite(lambdaC) || !std::isfinite(delta)) {
    return false;
  }
  double lo = 0.0, hi = 0.0;
  dropTorusEdgeBracket(c, rf, delta, &lo, &hi);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  const double s0 = lo / span, s1 = (hi > lo ? hi : lo) / span;
  const double l0 = down ? lambdaC - s0 : lambdaC + s0;
  const double l1 = down ? lambdaC - s1 : lambdaC + s1;
  return (l0 < 0.0 && l1 < 0.0) || (l0 > 1.0 && l1 > 1.0);
}

void dropTorusVertex(const TriangleDropRecord& rec, const Point3D& v, LocalBest* best) {
  const double rf = rec.flatRadius, c = rec.cornerRadius;
  const double rho = vecPlanDistanceSqrt(v, rec.axis);
  if (rho > rf + c - kDropRimTol) return;
  if (rho <= rf) {
    best->offer(v.z + c, v, 2);
  } else {
    const double u = rho - rf;
    best->offer(v.z + rootClamped(c * c - u * u), v, 1);
  }
}

void dropTorusEdge(const TriangleDropRecord& rec, const Point3D& a, const Point3D& b,
                   LocalBest* best) {
  const double rf = rec.flatRadius, c = rec.cornerRadius;
  const Point3D e = vecSub(b, a);
  const Point3D& p = rec.axis;
  if (dropEdgeBeyondRim(p, a, e, rf + c)) return;
  Point3D np{};
  if (dropState.reachBounds != 0 ? !dropPlanNormal(e, &np) : vecCrossUnit(kDown, e, &np) != 0)
    return;
  const double delta = std::fabs(vecDot(np, vecSub(p, a)));
  if (delta > rf + c - kDropRimTol) return;
  const double ea = vecDot(kDown, e);
  const double lengthE = vecLength(e);
  const double lambdaC = ((p.x - a.x) * e.x + (p.y - a.y) * e.y) / (e.x * e.x + e.y * e.y);
  if (ea == 0.0) {
    // Level edge: under the corner when delta >= R', else under the flat bottom.
    if (delta >= rf) {
      if (lambdaC > 1.0 || lambdaC < 0.0) return;
      const double u = delta - rf;
      best->offer(a.z + rootClamped(c * c - u * u), vecAdd(a, vecScale(lambdaC, e)), 2);
    } else {
      const double q = std::sqrt(rf * rf - delta * delta) / lengthE;
      if (lambdaC - q > 1.0 || lambdaC + q < 0.0) return;
      best->offer(a.z + c, Point3D{p.x, p.y, a.z}, 2);
    }
    return;
  }
  // An edge within 1e-5 of level counts as level (kind 2) but rests the tool where it is high:
  // taking its first end's height would leave the tool up to 1e-5 low.
  const int kind = std::fabs(ea) < kDropSmall ? 2 : 1;
  const double cPhi = ea / lengthE;
  const double sPhi = std::hypot(e.x, e.y) / lengthE;  // from the plan length, as for the ball
  const double k = std::fabs(cPhi) / sPhi;
  double lambda = 0.0;
  double height = 0.0;
  if (delta >= kDropSmall) {
    if (dropTorusContactOffEdge(c, rf, delta, lambdaC, lengthE * sPhi, cPhi > 0.0)) return;
    const double x = dropTorusEdgeOffset(c, rf, delta, k);
    const double depth = vecTorusHeight(x, c, rf, delta);
    const double shift = x / (lengthE * sPhi);
    lambda = cPhi > 0.0 ? lambdaC - shift : lambdaC + shift;
    if (lambda < 0.0 || lambda > 1.0) return;
    height = a.z + lambda * e.z - depth;
  } else {
    const double shift = (rf / sPhi + k * c) / lengthE;
    lambda = cPhi > 0.0 ? lambdaC - shift : lambdaC + shift;
    if (lambda < 0.0 || lambda > 1.0) return;
    height = a.z + lambda * e.z + c * sPhi;
  }
  best->offer(height, vecAdd(a, vecScale(lambda, e)), kind);
}

// dropTorusEdge, skipped when the edge cannot give a height that counts: one at or below the local
// best (a test replaces it only when strictly higher) or below the record's best (then it cannot
// win the facet's commit either). The bound is the edge's higher end plus the torus' lift at the
// edge box's plan gap from the axis, with the same slack as the point drop's facet bound; the
// edge's Newton solve is the dearest test of the torus.
void dropTorusEdgeInReach(const TriangleDropRecord& rec, const Point3D& a, const Point3D& b,
                          LocalBest* best) {
  const double rf = rec.flatRadius, c = rec.cornerRadius;
  // No bound for a corner wider than the radius.
  if (dropState.reachBounds == 0 || !(rf >= 0.0) || !(c >= 0.0)) {
    dropTorusEdge(rec, a, b, best);
    return;
  }
  const Point3D& p = rec.axis;
  const double dx = std::max({std::min(a.x, b.x) - p.x, p.x - std::max(a.x, b.x), 0.0});
  const double dy = std::max({std::min(a.y, b.y) - p.y, p.y - std::max(a.y, b.y), 0.0});
  const double slack = kDropLiftSlack * (1.0 + std::fabs(p.x) + std::fabs(p.y) + rf + c);
  const double rho = std::max(0.0, std::sqrt(dx * dx + dy * dy) - slack);
  if (rho > rf + c) return;
  const double u = rho - rf;
  const double lift = rho <= rf ? c : rootClamped(c * c - u * u);
  const double top = std::max(a.z, b.z) + lift;
  const double bound = top + kDropLiftSlack * (1.0 + std::fabs(top));
  if (bound < rec.bestHeight || bound <= best->height) return;
  dropTorusEdge(rec, a, b, best);
}

// The touching point of the torus on an inclined plane and the height of its tube centres.
// sine is the horizontal length of the unit normal.
void dropTorusOnPlane(const Point3D& p, const FacetPlane& f, double rf, double c, double sine,
                      Point3D* x, double* height) {
  const double t = -(vecDot(f.n, p) + f.d) / f.cosine - c / f.cosine - rf / (sine * f.cosine);
  const double g = rf / sine;
  const Point3D centre{p.x + g * f.n.x, p.y + g * f.n.y, p.z + g * f.n.z - t};
  *x = vecAdd(centre, vecScale(c, f.n));
  *height = centre.z;
}

int dropTorusByClass(const TriangleDropRecord& rec, const FacetPlane& f, LocalBest* best) {
  const double rf = rec.flatRadius, c = rec.cornerRadius;
  const Point3D& p = rec.axis;
  if (f.cls != 0) {
    Point3D x{};
    double height = 0.0;
    if (f.cls == 2 && dropExactlyLevel(rec)) {
      // The plane's height on the axis is the corners' height; going through the axis point's
      // reference height would round it by that height's ulp, possibly low.
      height = rec.v[0].z + c;
      x = Point3D{p.x, p.y, rec.v[0].z};
    } else if (f.cls == 2) {
      // Within the horizontal tolerance but not level: the corner touches uphill, c n beyond
      // its tube centre, which stands R' from the axis.
      x = dropUphillPoint(p, f, rf + c * std::hypot(f.n.x, f.n.y));
      height = x.z + c * f.cosine;
    } else {
      dropTorusOnPlane(p, f, rf, c, std::sqrt(1.0 - f.cosine * f.cosine), &x, &height);
    }
    if (dropInsideExact(rec, x)) {
      best->offer(height, x, 1);
      return 2;
    }
  }
  dropTorusEdgeInReach(rec, rec.v[0], rec.v[1], best);
  dropTorusEdgeInReach(rec, rec.v[0], rec.v[2], best);
  dropTorusEdgeInReach(rec, rec.v[1], rec.v[2], best);
  for (const Point3D& v : rec.v) dropTorusVertex(rec, v, best);
  return best->found ? 1 : 0;
}

// The general routines of the flat end mill and the torus: plane, edge and vertex tests, then the
// commit.
int dropFlatGeneral(TriangleDropRecord* rec) {
  const FacetPlane f = dropFacetPlane(*rec);
  LocalBest best;
  const int code = dropFlatByClass(*rec, f, &best);
  return dropCommit(rec, best, code, true);
}

int dropTorusGeneral(TriangleDropRecord* rec) {
  const FacetPlane f = dropFacetPlane(*rec);
  LocalBest best;
  const int code = dropTorusByClass(*rec, f, &best);
  return dropCommit(rec, best, code, true);
}

// ---- exactly level facets ---------------------------------------------------------------------
// Most drops of a roughing land on flat ground: facets whose three corners have one height z,
// under the flat bottom of the tool, each tied with its neighbours. On such a facet no test of the
// torus gives more than z + c, nor any test of the flat end mill more than z, and a local best
// is replaced only by a strictly higher height. The routines below take the same tests in the same
// order as the general ones, but stop at the first test that reaches that height, and they decide
// the plane test and an edge with an end under the flat bottom without the normalising divisions
// and roots whenever a margin far beyond the rounding makes the answer certain; near the margin
// they take the general tests. The answers are the general routines' to the bit.

// The shortest cross product vecCrossUnit normalises.
constexpr double kDropCrossMin = 1e-5;
// Margins of the certain answers, relative to the values compared: a thousand times the rounding
// of the few operations between those values and the general tests' own.
constexpr double kDropCertain = 1e-12;

// True when the facet is exactly level and every number the shortcuts use is finite and of a size
// at which their margins hold.
bool dropLevelShortcutApplies(const TriangleDropRecord& rec) {
  if (!dropExactlyLevel(rec)) return false;
  const double lim = 1e50;
  for (const Point3D& v : rec.v) {
    if (!(std::fabs(v.x) < lim && std::fabs(v.y) < lim && std::fabs(v.z) < lim)) return false;
  }
  return std::fabs(rec.axis.x) < lim && std::fabs(rec.axis.y) < lim &&
         std::fabs(rec.axis.z) < lim && rec.radius >= 0.0 && rec.radius < lim &&
         rec.flatRadius >= 0.0 && rec.flatRadius < lim && rec.cornerRadius >= 0.0 &&
         rec.cornerRadius < lim;
}

// The facet class dropFacetPlane gives an exactly level facet. The x and y of the corners' cross
// product are zero, so its length is that of its z, k, and a normal of length above the minimum
// is vertical (class 2); only k near the minimum takes the full computation.
int dropLevelClass(const TriangleDropRecord& rec) {
  const Point3D e1 = vecSub(rec.v[1], rec.v[0]);
  const Point3D e2 = vecSub(rec.v[2], rec.v[0]);
  const double k = std::fabs(e1.x * e2.y - e1.y * e2.x);
  if (k >= 2.0 * kDropCrossMin) return 2;
  if (k < 0.5 * kDropCrossMin) return 0;
  return dropFacetPlane(rec).cls;
}

// Bounds of a plane test on the barycentric coefficients u, v of dropBarycentric: u within
// [0, 1], v within [vLow, vHigh], u + v at most sumHigh.
struct InsideBounds {
  double vLow, vHigh, sumHigh;
};
constexpr InsideBounds kInsideExact{0.0, 1.0, 1.0};                      // dropInsideExact
constexpr InsideBounds kInsideFlat{-kDropRimTol, 1.0000001, 1.0000001};  // the flat end mill's

// True when x fails the plane test for certain: dropBarycentric's numerators, computed as it
// computes them, lie beyond a bound times its denominator by a margin that the two divisions and
// the sum cannot make up. False decides nothing.
bool dropCertainlyOutside(const TriangleDropRecord& rec, const Point3D& x, const InsideBounds& b) {
  const Point3D e1 = vecSub(rec.v[1], rec.v[0]);
  const Point3D e2 = vecSub(rec.v[2], rec.v[0]);
  const Point3D w = vecSub(x, rec.v[0]);
  const double g11 = vecDot(e1, e1), g12 = vecDot(e1, e2), g22 = vecDot(e2, e2);
  const double det = g11 * g22 - g12 * g12;
  if (!(det >= 1e-200 && det <= 1e200)) return false;
  const double p1 = vecDot(e1, w), p2 = vecDot(e2, w);
  const double nu = g22 * p1 - g12 * p2;
  const double nv = g11 * p2 - g12 * p1;
  // Below zero by far more than the smallest quotient that does not round to zero.
  const double floor = det * 1e-100;
  if (nu < -floor || nu > det * (1.0 + kDropCertain)) return true;
  const double low = det * b.vLow;
  if (nv < low - floor - std::fabs(low) * kDropCertain) return true;
  if (nv > det * b.vHigh * (1.0 + kDropCertain)) return true;
  const double sum = det * b.sumHigh;
  return nu + nv > sum + kDropCertain * (std::fabs(nu) + std::fabs(nv) + sum);
}

// The corners of an exactly level facet against the flat bottom of radius rf. An edge with an end
// nearer the axis than rf by the reach bounds' slack, which is neither too short to have a
// direction nor so short that its chord under the tool spans more than 1e8 of its lengths, rests
// the flat bottom on it for certain: the edge tests find the axis' distance from the edge's line
// below rf, and the chord of the disc along that line covering that end by at least the slack,
// where their roundings come to below a hundredth of it.
struct LevelReach {
  double d2[3];   // squared plan distances of the corners from the axis
  double reach2;  // squared radius within which a corner counts as under the flat bottom
  double rf2;

  LevelReach(const TriangleDropRecord& rec, double rf) {
    const Point3D& p = rec.axis;
    for (int i = 0; i < 3; ++i) {
      const double dx = rec.v[i].x - p.x, dy = rec.v[i].y - p.y;
      d2[i] = dx * dx + dy * dy;
    }
    const double slack =
        kDropLiftSlack * (1.0 + std::fabs(p.x) + std::fabs(p.y) + rf + rec.cornerRadius);
    const double reach = rf - slack;
    reach2 = reach > 0.0 ? reach * reach : -1.0;
    rf2 = rf * rf;
  }

  bool under(const TriangleDropRecord& rec, int i, int j) const {
    if (!(d2[i] < reach2 || d2[j] < reach2)) return false;
    const double ex = rec.v[j].x - rec.v[i].x, ey = rec.v[j].y - rec.v[i].y;
    const double l2 = ex * ex + ey * ey;
    return l2 >= 4.0 * kDropCrossMin * kDropCrossMin && l2 * 1e16 >= rf2;
  }
};

// The commit of a test that reached the facet's top, as dropCommit would make it of the local best
// that test set (the caller has made sure that it wins): the record takes the height, contact and
// kind. Returns code.
int dropTake(TriangleDropRecord* rec, double height, const Point3D& contact, int kind, int code) {
  rec->bestHeight = height;
  rec->contact = contact;
  rec->contactKind = kind;
  return code;
}

// dropTorusTriangle on an exactly level facet (dropLevelShortcutApplies).
int dropTorusLevelTriangle(TriangleDropRecord* rec) {
  const TriangleDropRecord& r = *rec;
  const double c = r.cornerRadius;
  const Point3D& p = r.axis;
  const double top = r.v[0].z + c;   // no test on this facet gives more
  if (top < r.bestHeight) return 0;  // so it cannot win the commit
  if (!(top > kNoHeight)) return dropTorusGeneral(rec);
  LocalBest best;
  if (dropLevelClass(r) != 0) {
    const Point3D x{p.x, p.y, r.v[0].z};
    if (!dropCertainlyOutside(r, x, kInsideExact) && dropInsideExact(r, x)) {
      return dropTake(rec, top, x, 1, 2);
    }
  }
  const LevelReach reach(r, r.flatRadius);
  constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& ed : kEdges) {
    const Point3D& a = r.v[ed[0]];
    if (reach.under(r, ed[0], ed[1])) {
      // The local best lies below the top until now, and the top wins the commit.
      return dropTake(rec, a.z + c, Point3D{p.x, p.y, a.z}, 2, 1);
    }
    dropTorusEdgeInReach(r, a, r.v[ed[1]], &best);
    if (best.found && best.height >= top) return dropCommit(rec, best, 1, true);
  }
  for (const Point3D& v : r.v) {
    dropTorusVertex(r, v, &best);
    if (best.found && best.height >= top) break;
  }
  return dropCommit(rec, best, 1, true);
}

// dropFlatTriangle on an exactly level facet (dropLevelShortcutApplies): every test gives the
// facet's height, so the first that finds a contact decides.
int dropFlatLevelTriangle(TriangleDropRecord* rec) {
  const TriangleDropRecord& r = *rec;
  const Point3D& p = r.axis;
  if (r.v[0].z < r.bestHeight) return 0;
  if (!(r.v[0].z > kNoHeight)) return dropFlatGeneral(rec);
  LocalBest best;
  if (dropLevelClass(r) != 0) {
    const Point3D x{p.x, p.y, r.v[0].z};
    if (!dropCertainlyOutside(r, x, kInsideFlat)) {
      double u = 0.0, v = 0.0;
      dropBarycentric(r, x, &u, &v);
      if (u >= 0.0 && u <= 1.0 && v >= -kDropRimTol && v <= 1.0000001 && u + v <= 1.0000001) {
        return dropTake(rec, x.z, x, 1, 2);
      }
    }
  }
  const LevelReach reach(r, r.radius);
  constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& ed : kEdges) {
    const Point3D& a = r.v[ed[0]];
    const Point3D& b = r.v[ed[1]];
    if (reach.under(r, ed[0], ed[1])) {
      // The first contact found, and the facet's height wins the commit.
      Point2D nearest{};
      g2dPointSegNearest(Point2D{p.x, p.y}, Seg2D{a.x, a.y, b.x, b.y}, &nearest);
      return dropTake(rec, a.z, Point3D{nearest.x, nearest.y, a.z}, 2, 1);
    }
    dropFlatEdge(r, a, b, r.radius, &best);
    if (best.found) break;
  }
  return dropCommit(rec, best, 1, true);
}

// ---- cone band --------------------------------------------------------------------------------

struct ConeBand {
  double r1, r2, h1, h2, k;
  double lift(double rho) const { return h1 + k * (rho - r1); }  // band height above the tip
};

// Tip height at which the band's cone touches the edge's line, when the tangent point lies on
// the segment and within the band. Returns false when there is no such contact.
bool dropConeEdge(const TriangleDropRecord& rec, const ConeBand& band, const Point3D& a,
                  const Point3D& b, double* tip, Point3D* contact) {
  const Point3D e = vecSub(b, a);
  const double lengthE = vecLength(e);
  if (lengthE < kDropSmall) return false;
  const Point3D pb{rec.axis.x, rec.axis.y, band.h1};
  Point3D n{};
  if (vecCrossUnit(kUp, vecScale(1.0 / lengthE, e), &n) != 0) return false;
  double hd = vecDot(n, vecSub(a, pb));
  if (hd < 0.0) {
    hd = -hd;
    n = vecScale(-1.0, n);
  }
  // A line farther than r2 misses the band. A line nearer than r1 may still touch it: the
  // tangent point lies farther out than the line's distance, so the band's bounds are applied
  // to the tangent point below.
  if (hd > band.r2 - kDropSmall) return false;
  Point3D m{};
  if (vecCrossUnit(kUp, n, &m) != 0) return false;
  const double em = vecDot(m, e), ez = e.z, sA = vecDot(m, vecSub(a, pb));
  const double q = band.k * hd;
  const double disc = em * em * q * q - ez * ez * hd * hd;
  if (disc < 0.0) return false;  // the edge is steeper than the cone
  const double root = std::sqrt(disc);
  const double t = std::max((sA * ez + root) / em, (sA * ez - root) / em);
  const double den = em * t - sA * ez;
  if (std::fabs(den) < kDropSmall) return false;
  const double s = ez * hd * hd / den;  // plan offset of the tangent point along m
  const Point3D c =
      vecAdd(vecAdd(pb, vecScale(hd, n)),
             vecAdd(vecScale(s, m), vecScale(em * q * q / den + (a.z - band.h1) - t, kUp)));
  if (vecDistance(c, a) > lengthE || vecDistance(c, b) > lengthE) return false;
  // Only the band between r1 and r2 is part of the tool: beyond r2 the top disc takes over,
  // inside r1 the cutter itself.
  const double rho = std::sqrt(hd * hd + s * s);
  if (rho < band.r1 + kDropSmall || rho > band.r2) return false;
  *tip = band.k * band.r1 + (a.z - band.h1) - t;
  *contact = c;
  return true;
}

}  // namespace

int dropBallTriangle(TriangleDropRecord* rec) {
  const FacetPlane f = dropFacetPlane(*rec);
  LocalBest best;
  const int code = dropBallByClass(*rec, f, &best);
  return dropCommit(rec, best, code, false);
}

int dropFlatTriangle(TriangleDropRecord* rec) {
  return dropLevelShortcutApplies(*rec) ? dropFlatLevelTriangle(rec) : dropFlatGeneral(rec);
}

int dropTorusTriangle(TriangleDropRecord* rec) {
  return dropLevelShortcutApplies(*rec) ? dropTorusLevelTriangle(rec) : dropTorusGeneral(rec);
}

int dropConeTriangle(TriangleDropRecord* rec, double r1, double r2, double h1, double h2) {
  rec->contactKind = 0;
  if (r2 - kDropSmall < r1 || h2 + kDropSmall < h1) return 0;
  const ConeBand band{r1, r2, h1, h2, (h2 - h1) / (r2 - r1)};
  const double entryBest = rec->bestHeight;
  int result = 0;
  auto offer = [&](double tip, const Point3D& c) {
    if (tip > rec->bestHeight) {
      rec->bestHeight = tip;
      rec->contact = c;
      rec->contactKind = 1;
      result = 1;
    }
  };
  for (const Point3D& v : rec->v) {
    const double rho = vecPlanDistanceSqrt(v, rec->axis);
    if (rho >= r1 + kDropSmall && rho <= r2 - kDropSmall) offer(v.z - band.lift(rho), v);
  }
  const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& ed : edges) {
    double tip = 0.0;
    Point3D c{};
    if (dropConeEdge(*rec, band, rec->v[ed[0]], rec->v[ed[1]], &tip, &c)) offer(tip, c);
  }
  const double top = std::max({rec->v[0].z, rec->v[1].z, rec->v[2].z});
  if (top - rec->bestHeight >= h2) {
    TriangleDropRecord disc = *rec;
    disc.bestHeight = entryBest;
    disc.radius = r2;
    disc.flatRadius = r2;
    disc.cornerRadius = 0.0;
    if (dropFlatTriangle(&disc) != 0) offer(disc.bestHeight - h2, disc.contact);
  }
  return result;
}

int dropToolOnTri(const Tri3D& tri, const Point3D& axis, const CutterShape& cutter,
                  double* bestHeight, Point3D* contact, int* contactKind) {
  if (dropState.flatOnly != 0 && (std::fabs(tri.v[1].z - tri.v[0].z) >= 0.001 ||
                                  std::fabs(tri.v[2].z - tri.v[0].z) >= 0.001)) {
    return 0;
  }
  TriangleDropRecord rec;
  rec.v[0] = tri.v[0];
  rec.v[1] = tri.v[1];
  rec.v[2] = tri.v[2];
  rec.axis = axis;
  rec.bestHeight = *bestHeight;
  rec.contact = Point3D{};
  rec.contactKind = 0;
  rec.cornerRadius = cutter.type == kCutterTorus  ? cutter.cornerRadius
                     : cutter.type == kCutterBall ? cutter.radius
                                                  : 0.0;
  rec.radius = cutter.type == kCutterTorus ? cutter.radius - cutter.cornerRadius : cutter.radius;
  rec.flatRadius = rec.radius;
  int result = 0;
  switch (cutter.type) {
    case kCutterBall:
      result = dropBallTriangle(&rec);
      rec.contactKind = 1;
      break;
    case kCutterFlat: result = dropFlatTriangle(&rec); break;
    case kCutterTorus: result = dropTorusTriangle(&rec); break;
    case kCutterConeBand:
      result = dropConeTriangle(&rec, cutter.radius, cutter.shankDiameter / 2.0, cutter.taperLength,
                                cutter.taperLength + cutter.bandLength);
      break;
    default: return 0;
  }
  if (result != 0) {
    *bestHeight = rec.bestHeight;
    *contact = rec.contact;
    *contactKind = rec.contactKind;
  }
  return result;
}

int dropToolOnQuad(const QuadFacet& quad, const Point3D& axis, const CutterShape& cutter,
                   double* bestHeight, Point3D* contact, int* contactKind) {
  const int saved = dropState.flatOnly;
  dropState.flatOnly = 0;
  const Point3D c0 = modelQuadCorner(quad, 0), c2 = modelQuadCorner(quad, 2);
  const Tri3D halves[2] = {Tri3D{{c0, modelQuadCorner(quad, 1), c2}},
                           Tri3D{{c0, c2, modelQuadCorner(quad, 3)}}};
  int result = 0;
  for (const Tri3D& tri : halves) {
    const int r = dropToolOnTri(tri, axis, cutter, bestHeight, contact, contactKind);
    if (r == 0) continue;
    if (cutter.type == kCutterTorus &&
        std::fabs(*bestHeight - contact->z - cutter.cornerRadius) < kDropSmall) {
      contact->x = axis.x;  // resting flat: the contact is reported under the axis
      contact->y = axis.y;
    }
    result = (r == 2 || result == 2) ? 2 : 1;
  }
  dropState.flatOnly = saved;
  return result;
}

double dropLiftBound(const CutterShape& cutter, double rho) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double r = cutter.radius;
  const bool bounded =
      cutter.type == kCutterBall || cutter.type == kCutterFlat || cutter.type == kCutterTorus;
  if (!bounded || !(r > 0.0) || !std::isfinite(r) || !(rho >= 0.0)) return kNone;
  if (rho > r) return -kNone;
  switch (cutter.type) {
    case kCutterBall: return rootClamped(r * r - rho * rho);
    case kCutterFlat: return 0.0;
    case kCutterTorus: {
      const double c = cutter.cornerRadius, rf = r - c;
      if (!(c >= 0.0) || !(rf >= 0.0)) return kNone;
      if (rho <= rf) return c;
      const double u = rho - rf;
      return rootClamped(c * c - u * u);
    }
    default: return kNone;
  }
}

void dropDeriveTaperRing(const CutterShape& cutter) { dropState.ring = cutterTaperRing(cutter); }

const TaperRing* dropGetTaperRing() { return &dropState.ring; }

void dropSetFlatOnly(int on) { dropState.flatOnly = on; }

void dropSetReachBounds(int on) { dropState.reachBounds = on; }

int dropReachBounds() { return dropState.reachBounds; }

void dropResetState() { dropState = DropState{}; }
