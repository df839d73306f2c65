// vec.cpp - 3D vector measures, 2D segment measures, intersections, winding and orientation of
// segment chains, torus functions of the drop-cutter code and a line-oriented text helper.
#include "geometry/vec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {
constexpr double kEps = 1e-5;        // equal points, degenerate segments, products, determinants
constexpr double kNear = 0.0001;     // g2dNearlyEqual and touching collinear ends
constexpr double kDirMin = 1e-7;     // shortest segment that has a direction
constexpr double kStraight = 0.005;  // turn direction: cross product counted as straight on
constexpr double kFullTurn = 0.01;   // winding: angle sum that counts as a turn
constexpr double kAngleEps = 1e-13;  // zero coordinate and wrap-around slack of angles

// Tests each axis separately rather than the length, so a segment running 0.9e-5 in x and 0.9e-5
// in y counts as a point although it is about 1.27e-5 long.
bool g2dSegDegenerate(const Seg2D& s) {
  return std::fabs(s.x1 - s.x2) < kEps && std::fabs(s.y1 - s.y2) < kEps;
}

// Reads a double as the C library would after the letter (leading blanks skipped, optional
// sign), independent of the host's locale; 0 when no number follows.
double g2dParseNumber(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
  // std::from_chars skips no blanks (hence the loop above) and accepts no plus sign, so the sign
  // is taken off here and applied to the magnitude afterwards.
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = (*s == '-');
    ++s;
    // from_chars would accept the minus of "--5" itself and yield -(-5) = 5; a second sign gives 0
    // instead, as the C library does.
    if (*s == '+' || *s == '-') return 0.0;
  }
  double v = 0.0;
  // from_chars needs an end pointer; it stops at the first character that cannot continue the
  // number, so trailing text is ignored.
  const char* end = s + std::strlen(s);
  const auto res = std::from_chars(s, end, v, std::chars_format::general);
  // Any error gives 0: no digits after the optional sign, and also a value out of range.
  if (res.ec != std::errc()) return 0.0;
  return negative ? -v : v;
}
}  // namespace

// ---- 3D vectors -------------------------------------------------------------------------------

double vecLength(const Point3D& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double vecDistance(const Point3D& a, const Point3D& b) {
  return vecLength(Point3D{a.x - b.x, a.y - b.y, a.z - b.z});
}

// A zero vector makes 1 / 0 infinite and the components 0 × inf, so they come out NaN; vecUnitOr
// takes a fallback for that case.
Point3D vecUnit(const Point3D& v) { return vecScale(1.0 / vecLength(v), v); }

// A length exactly equal to minLength is still normalised; only shorter ones give the fallback.
Point3D vecUnitOr(const Point3D& v, const Point3D& fallback, double minLength) {
  const double l = vecLength(v);
  return l < minLength ? fallback : vecScale(1.0 / l, v);
}

double vecPlanDistance(const Point3D& a, const Point3D& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Inclusive tolerance (<=), unlike the strict < of g2dSamePoint below.
int vecSamePoint(const Point3D& a, const Point3D& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol
             ? 1
             : 0;
}

double vecCrossLength(const Point3D& a, const Point3D& b) { return vecLength(vecCross(a, b)); }

// Returns 0 on success and -1 when a and b are parallel within kEps; out then still holds the
// short unnormalised cross product.
int vecCrossUnit(const Point3D& a, const Point3D& b, Point3D* out) {
  const Point3D c = vecCross(a, b);
  *out = c;
  const double len = vecLength(c);
  if (len < kEps) return -1;
  *out = Point3D{c.x / len, c.y / len, c.z / len};
  return 0;
}

// Dot products of unit vectors can come out a rounding error beyond ±1, where acos would give NaN;
// clamping turns 1.0000000001 into an angle of 0.
double vecAcosClamped(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::acos(x);
}

double vecSqrtClamped(double x) { return x < 0.0 ? 0.0 : std::sqrt(x); }

// ---- 2D basics --------------------------------------------------------------------------------

double g2dDistance(const Point2D& a, const Point2D& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

double g2dLength(const Point2D& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

double g2dDot(const Point2D& a, const Point2D& b) { return a.x * b.x + a.y * b.y; }

void g2dScaleVector(double f, const Point2D& v, Point2D* out) { *out = g2dScale(f, v); }

// A sign other than +1 or -1 returns 0 and leaves out unchanged.
int g2dAddVector(const Point2D& p, const Point2D& v, Point2D* out, int sign) {
  if (sign == 1) {
    *out = Point2D{p.x + v.x, p.y + v.y};
    return 1;
  }
  if (sign == -1) {
    *out = Point2D{p.x - v.x, p.y - v.y};
    return 1;
  }
  return 0;
}

int g2dNearlyEqual(double a, double b) { return std::fabs(a - b) < kNear ? 1 : 0; }

int g2dSamePoint(const Point2D& a, const Point2D& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol ? 1 : 0;
}

double g2dHypotDistance(double x1, double y1, double x2, double y2) {
  return std::hypot(x2 - x1, y2 - y1);
}

// Result lies in [0, 2π): (y -1, x 1) gives atan(-1) + 2π = 7π/4 and (y 1, x -1) gives -π/4 + π =
// 3π/4; x within kAngleEps of 0 gives π/2 or 3π/2, and both near 0 give 0.
double g2dAngle(double y, double x) {
  if (std::fabs(x) < kAngleEps) {
    if (std::fabs(y) < kAngleEps) return 0.0;
    return y >= kAngleEps ? kVecPi / 2.0 : 3.0 * kVecPi / 2.0;
  }
  const double a = std::atan(y / x);
  if (x < 0.0) return a + kVecPi;
  if (y < 0.0) return a + kVecTwoPi;
  return a;
}

// Signed turn from direction (x0,y0)->(x1,y1) to (x1,y1)->(x2,y2), its sign taken from the cross
// product c: left positive, right negative. From (1,0) to (0,-1): c = -1, the raw difference 3π/2
// becomes -π/2. Exactly collinear directions give 0, a full reversal included.
double g2dTurnAngle(double x0, double y0, double x1, double y1, double x2, double y2) {
  const double ux = x1 - x0, uy = y1 - y0;
  const double wx = x2 - x1, wy = y2 - y1;
  const double c = ux * wy - uy * wx;
  if (c == 0.0) return 0.0;
  double r = g2dAngle(wy, wx) - g2dAngle(uy, ux);
  if (c > 0.0 && r < -kAngleEps) r += kVecTwoPi;
  if (c < 0.0 && r > kAngleEps) r -= kVecTwoPi;
  return r;
}

// Returns 0 with out untouched for segments shorter than kDirMin.
int g2dSegDirection(const Seg2D& seg, Point2D* out) {
  const double dx = seg.x2 - seg.x1, dy = seg.y2 - seg.y1;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < kDirMin) return 0;
  *out = Point2D{dx / len, dy / len};
  return 1;
}

// side 1 gives the left normal (direction turned +90°); any other side gives the right one.
int g2dSegNormal(const Seg2D& seg, Point2D* out, int side) {
  Point2D d;
  if (g2dSegDirection(seg, &d) == 0) return 0;
  *out = side == 1 ? Point2D{-d.y, d.x} : Point2D{d.y, -d.x};
  return 1;
}

// which 1 sets the start; any other value sets the end.
void g2dSetSegEnd(Seg2D* seg, const Point2D& p, int which) {
  if (which == 1) {
    seg->x1 = p.x;
    seg->y1 = p.y;
  } else {
    seg->x2 = p.x;
    seg->y2 = p.y;
  }
}

int g2dSegPoint(const Seg2D& seg, Point2D* out, int sel) {
  switch (sel) {
    case 1: *out = g2dSegStart(seg); return 1;
    case 2: *out = g2dSegEnd(seg); return 1;
    case 3: *out = Point2D{(seg.x1 + seg.x2) / 2.0, (seg.y1 + seg.y2) / 2.0}; return 1;
    default: return 0;
  }
}

// ---- 2D point against segment -----------------------------------------------------------------

int g2dSegFoot(const Seg2D& seg, double px, double py, double* outX, double* outY) {
  // The difference runs from end to start and t is measured from the end; t is not clamped, so the
  // foot may lie on the line beyond either end. len2 is the squared length, so segments shorter
  // than sqrt(1e-5), about 0.0032, have no foot (0, outputs untouched).
  const double dx = seg.x1 - seg.x2, dy = seg.y1 - seg.y2;
  const double len2 = dx * dx + dy * dy;
  if (len2 < kEps) return 0;
  const double t = ((px - seg.x2) * dx + (py - seg.y2) * dy) / len2;
  *outX = seg.x2 + t * dx;
  *outY = seg.y2 + t * dy;
  return 1;
}

// A box test, not an on-line test: callers pass points already on the segment's line.
int g2dPointInSegBox(const Point2D& p, const Seg2D& seg) {
  if (g2dSegDegenerate(seg)) {
    return (std::fabs(seg.x1 - p.x) < kEps && std::fabs(seg.y1 - p.y) < kEps) ? 1 : 0;
  }
  if (std::fabs(seg.x1 - p.x) < kEps && std::fabs(seg.y1 - p.y) < kEps) return 1;
  if (std::fabs(seg.x2 - p.x) < kEps && std::fabs(seg.y2 - p.y) < kEps) return 1;
  // The tolerance bounds the products, not the coordinates.
  if ((seg.x1 - p.x) * (seg.x2 - p.x) < kEps && (seg.y1 - p.y) * (seg.y2 - p.y) < kEps) return 1;
  return 0;
}

double g2dPointSegNearest(const Point2D& p, const Seg2D& seg, Point2D* out) {
  Point2D nearest = g2dSegStart(seg);
  if (!g2dSegDegenerate(seg)) {
    Point2D foot = nearest;
    if (g2dSegFoot(seg, p.x, p.y, &foot.x, &foot.y) == 0) foot = g2dSegStart(seg);
    // The foot lies on the line, so being inside the box means being on the segment; otherwise the
    // nearer end is the answer.
    if (g2dPointInSegBox(foot, seg) == 1) {
      nearest = foot;
    } else {
      const Point2D s = g2dSegStart(seg), e = g2dSegEnd(seg);
      nearest = g2dDistance(p, s) < g2dDistance(p, e) ? s : e;  // a tie goes to the end
    }
  }
  if (out != nullptr) *out = nearest;
  return g2dDistance(p, nearest);
}

double g2dPointSegDist(const Point2D& p, const Seg2D& seg) {
  return g2dPointSegNearest(p, seg, nullptr);
}

// A segment too short for a foot leaves the foot at its start, giving the distance to that point.
double g2dPointLineDist(double px, double py, const Seg2D& seg) {
  double fx = seg.x1, fy = seg.y1;
  g2dSegFoot(seg, px, py, &fx, &fy);
  return g2dDistance(Point2D{px, py}, Point2D{fx, fy});
}

// Null segs or n <= 0 return 1e10 and index 0 with outPoint untouched. The first segment is always
// taken, and equal distances keep the earlier index.
double g2dNearestSegPoint(const Point2D& p, const Seg2D* segs, int n, int* outIndex,
                          Point2D* outPoint) {
  double best = 1e10;
  int bestIndex = 0;
  if (segs != nullptr) {
    for (int i = 0; i < n; ++i) {
      Point2D q;
      const double d = g2dPointSegNearest(p, segs[i], &q);
      if (i == 0 || d < best) {
        best = d;
        bestIndex = i;
        if (outPoint != nullptr) *outPoint = q;
      }
    }
  }
  if (outIndex != nullptr) *outIndex = bestIndex;
  return best;
}

double g2dNearestSeg(const Point2D& p, const Seg2D* segs, int n, int* outIndex) {
  return g2dNearestSegPoint(p, segs, n, outIndex, nullptr);
}

// ---- 2D intersections -------------------------------------------------------------------------

int g2dSegIsectDegenerate(const Seg2D& a, const Seg2D& b, Point2D* out) {
  // Handles only the cases where at least one segment is a point; two proper segments give 0.
  const bool aPoint = g2dSegDegenerate(a), bPoint = g2dSegDegenerate(b);
  if (aPoint && bPoint) {
    if (std::fabs(a.x1 - b.x1) < kEps && std::fabs(a.y1 - b.y1) < kEps) {
      *out = g2dSegStart(a);
      return 1;
    }
    return 0;
  }
  if (aPoint) {
    if (g2dPointSegDist(g2dSegStart(a), b) < kEps) {
      *out = g2dSegStart(a);
      return 1;
    }
    return 0;
  }
  if (bPoint) {
    if (g2dPointSegDist(g2dSegStart(b), a) < kEps) {
      *out = g2dSegStart(b);
      return 1;
    }
    return 0;
  }
  return 0;
}

// Both lines go into normal form n·p = c and are solved by Cramer's rule; det is the sine of the
// angle between the unit normals, so lines within about 1e-5 rad of parallel count as parallel.
// Returns 1 with a point, 0 for distinct parallel lines, -1 when both numerators vanish, which
// happens when the parallel lines coincide (same c, or opposite c with opposite normals).
int g2dLineIsect(const Seg2D& a, const Seg2D& b, Point2D* out) {
  if (g2dSegDegenerate(a) || g2dSegDegenerate(b)) return g2dSegIsectDegenerate(a, b, out);
  const double dxa = a.x2 - a.x1, dya = a.y2 - a.y1;
  const double dxb = b.x2 - b.x1, dyb = b.y2 - b.y1;
  const double la = std::sqrt(dxa * dxa + dya * dya);
  const double lb = std::sqrt(dxb * dxb + dyb * dyb);
  if (la < kEps || lb < kEps) return 0;
  const double nax = dya / la, nay = -dxa / la;
  const double nbx = dyb / lb, nby = -dxb / lb;
  const double ca = nax * a.x1 + nay * a.y1;
  const double cb = nbx * b.x1 + nby * b.y1;
  const double det = nax * nby - nbx * nay;
  const double numX = ca * nby - cb * nay;
  const double numY = nax * cb - ca * nbx;
  if (std::fabs(det) >= kEps) {
    *out = Point2D{numX / det, numY / det};
    return 1;
  }
  if (std::fabs(numX) < kEps && std::fabs(numY) < kEps) return -1;
  return 0;
}

// out is zeroed first, so it reads (0, 0) whenever no single point results, overlap (-1) included.
int g2dSegIsect(const Seg2D& a, const Seg2D& b, Point2D* out) {
  *out = Point2D{0.0, 0.0};
  Point2D p{0.0, 0.0};
  const int line = g2dLineIsect(a, b, &p);
  if (line == 0) return 0;
  if (line == 1) {
    if (g2dPointInSegBox(p, a) == 1 && g2dPointInSegBox(p, b) == 1) {
      *out = p;
      return 1;
    }
    return 0;
  }
  // The same line: compare along the axis of a's larger extent.
  const bool alongX = std::fabs(a.y2 - a.y1) <= std::fabs(a.x2 - a.x1);
  auto key = [alongX](const Point2D& q) { return alongX ? q.x : q.y; };
  Point2D aLow = g2dSegStart(a), aHigh = g2dSegEnd(a);
  if (key(aHigh) < key(aLow)) std::swap(aLow, aHigh);
  Point2D bLow = g2dSegStart(b), bHigh = g2dSegEnd(b);
  if (key(bHigh) < key(bLow)) std::swap(bLow, bHigh);
  // Collinear ends that meet within kNear count as one touching point: a from x 0 to 5 and b from
  // 5 to 9 give bLow (5) and 1; only a real overlap gives -1.
  if (std::fabs(key(aLow) - key(bHigh)) < kNear) {
    *out = aLow;
    return 1;
  }
  if (g2dNearlyEqual(key(bLow), key(aHigh)) == 1) {
    *out = bLow;
    return 1;
  }
  if (key(aLow) <= key(bHigh) && key(bLow) <= key(aHigh)) return -1;
  return 0;
}

// Works on the infinite line through seg: 0 when it misses, the foot of the centre when its
// distance equals the radius within kEps (1), else two points (2).
int g2dLineCircleIsect(const Seg2D& seg, const Circle2D& circle, Point2D* p1, Point2D* p2) {
  if (g2dSegDegenerate(seg)) return 0;
  const double cx = circle.centre.x, cy = circle.centre.y, r = circle.radius;
  const double delta = g2dPointLineDist(cx, cy, seg);
  if (delta > r + kEps) return 0;
  if (std::fabs(delta - r) < kEps) {
    double fx = 0.0, fy = 0.0;
    if (g2dSegFoot(seg, cx, cy, &fx, &fy) == 0) return 0;
    *p1 = Point2D{fx, fy};
    return 1;
  }
  if (std::fabs(seg.x1 - seg.x2) < kEps) {  // near-vertical line x = x1
    const double rad = r * r - (seg.x1 - cx) * (seg.x1 - cx);
    if (rad < 0.0) return 0;
    const double s = std::sqrt(rad);
    *p1 = Point2D{seg.x1, cy - s};
    if (s < kEps) return 1;
    *p2 = Point2D{seg.x2, cy + s};
    return 2;
  }
  // The line as y = m·x + b; b is the intercept y1 - m·x1 rewritten over x1 - x2.
  const double m = (seg.y2 - seg.y1) / (seg.x2 - seg.x1);
  const double b = (seg.x1 * seg.y2 - seg.x2 * seg.y1) / (seg.x1 - seg.x2);
  // Substituting y into the circle gives (1 + m²)x² - 2t·x + ... = 0, whose roots are (t ± s) / (1
  // + m²); xA is always the smaller x.
  const double t = (cy - b) * m + cx;
  const double radX = r * r * (m * m + 1.0) - (m * cx - cy + b) * (m * cx - cy + b);
  if (radX < 0.0) return 0;
  const double s = std::sqrt(radX);
  const double xA = (t - s) / (m * m + 1.0);
  const double xB = (t + s) / (m * m + 1.0);
  if (std::fabs(m) < kEps) {
    *p1 = Point2D{xA, b};
    if (s < kEps) return 1;
    *p2 = Point2D{xB, b};
    return 2;
  }
  // The y values are solved on their own, relative to the intercept b.
  const double w = 1.0 / m;
  const double h = w * cx + (cy - b);
  const double radY = (w * w + 1.0) * r * r - (w * (cy - b) - cx) * (w * (cy - b) - cx);
  if (radY < 0.0) return 0;
  const double s2 = std::sqrt(radY);
  const double yMinus = (h - s2) / (w * w + 1.0);
  const double yPlus = (h + s2) / (w * w + 1.0);
  // For a rising line the smaller x pairs with the smaller y. Unit circle at the origin, y = x: xA
  // = -0.707, yMinus = -0.707, so p1 = (-0.707, -0.707).
  if (m > 0.0) {
    *p1 = Point2D{xA, b + yMinus};
    *p2 = Point2D{xB, b + yPlus};
  } else {
    *p1 = Point2D{xA, b + yPlus};
    *p2 = Point2D{xB, b + yMinus};
  }
  return 2;
}

// A tangent point on the segment returns -1 with out2 untouched; otherwise the count of line
// points that fall in the segment's box, stored from out2[0].
int g2dSegCircleIsect(const Seg2D& seg, const Circle2D& circle, Point2D out2[2]) {
  Point2D p1{0.0, 0.0}, p2{0.0, 0.0};
  const int n = g2dLineCircleIsect(seg, circle, &p1, &p2);
  if (n == 0) return 0;
  if (n == 1) return g2dPointInSegBox(p1, seg) == 1 ? -1 : 0;
  const bool in1 = g2dPointInSegBox(p1, seg) == 1;
  const bool in2 = g2dPointInSegBox(p2, seg) == 1;
  if (in1 && in2) {
    out2[0] = p1;
    out2[1] = p2;
    return 2;
  }
  if (in2) {
    out2[0] = p2;
    return 1;
  }
  if (in1) {
    out2[0] = p1;
    return 1;
  }
  return 0;
}

// ---- closed segment chains --------------------------------------------------------------------

int g2dSegChainOrientation(const Seg2D* segs, int n) {
  // Sum of x_i·(y_{i+1} - y_{i-1}) over the start points is twice the signed area, counted
  // cyclically. Unit square (0,0),(1,0),(1,1),(0,1): 0 + 1 + 1 + 0 = 2, so counter-clockwise gives
  // 1.
  if (segs == nullptr || n <= 1) return 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const Seg2D& prev = segs[(i + n - 1) % n];
    const Seg2D& next = segs[(i + 1) % n];
    sum += segs[i].x1 * (next.y1 - prev.y1);
  }
  if (std::fabs(sum) < kEps) return 0;
  return sum < 0.0 ? -1 : 1;
}

// Only the sign of the total angle counts: a point inside a loop collects about ±2π, one outside
// about 0, so even a double wind gives just ±1. A segment through p has collinear ends and adds 0.
int g2dWinding(const Seg2D* segs, int n, const Point2D& p) {
  if (segs == nullptr || n <= 0) return 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    // The angle the segment subtends at p: the turn from (start - p) to (end - p).
    const double sx = segs[i].x1 - p.x, sy = segs[i].y1 - p.y;
    const double ex = segs[i].x2 - p.x, ey = segs[i].y2 - p.y;
    // The third point sx + ex makes the second direction e, so the turn runs from direction s to
    // direction e.
    sum += g2dTurnAngle(0.0, 0.0, sx, sy, sx + ex, sy + ey);
  }
  if (sum < -kFullTurn) return -1;
  if (sum > kFullTurn) return 1;
  return 0;
}

// Compares the first start with the last end per axis within kEps.
int g2dChainClosed(const Seg2D* segs, int n) {
  if (segs == nullptr || n <= 0) return 0;
  return (std::fabs(segs[0].x1 - segs[n - 1].x2) < kEps &&
          std::fabs(segs[0].y1 - segs[n - 1].y2) < kEps)
             ? 1
             : 0;
}

// c is the sine of the angle between unit directions; below 0.005 (about 0.29°) the pair counts as
// straight on (0) or, when they point against each other, as a reversal (-2). Returns 0 with
// outTurn untouched when either segment has no direction.
int g2dTurnDirection(const Seg2D& a, const Seg2D& b, int* outTurn) {
  Point2D da, db;
  if (g2dSegDirection(a, &da) == 0 || g2dSegDirection(b, &db) == 0) return 0;
  const double c = da.x * db.y - da.y * db.x;
  if (std::fabs(c) < kStraight) {
    *outTurn = g2dDot(da, db) < 0.0 ? -2 : 0;
  } else {
    *outTurn = c > 0.0 ? 1 : -1;
  }
  return 1;
}

// ---- text functions ---------------------------------------------------------------------------

int g2dReadLetterValue(char letter, const char* line, double* out) {
  if (line == nullptr || out == nullptr || letter == '\0') return 0;
  // Only the first occurrence of the letter is looked at; if a digit, minus or space does not
  // follow it, 0 is returned even when a later occurrence would fit. "X.5" and "X+5" are refused,
  // "X -3" gives -3.
  const char* at = std::strchr(line, letter);
  if (at == nullptr) return 0;
  const char next = at[1];
  if (!((next >= '0' && next <= '9') || next == '-' || next == ' ')) return 0;
  *out = g2dParseNumber(at + 1);
  return 1;
}

// ---- torus ------------------------------------------------------------------------------------

double vecTorusHeight(double a, double r, double R, double d) {
  // rho is the plan distance hypot(a, d); the result is the negative root, and 0 where (R - rho)²
  // exceeds r².
  const double rho = std::sqrt(a * a + d * d);
  const double rad = r * r - (R - rho) * (R - rho);
  if (rad < 0.0) return 0.0;
  return -std::sqrt(rad);
}

namespace {
// Slope of the torus surface along the line at lateral distance h, minus the wanted slope s.
double vecTorusSlope(double x, double r, double R, double h, double s) {
  // Derivative with respect to x of the height vecTorusHeight gives at plan distance hypot(h, x),
  // by the chain rule with drho/dx = x / rho.
  const double rho = std::sqrt(h * h + x * x);
  return -x * (R - rho) / (rho * std::sqrt(r * r - (R - rho) * (R - rho))) - s;
}
}  // namespace

int vecTorusContact(double* out, double r, double R, double h, double s) {
  constexpr double kTol = 0.001;
  constexpr double kInset = 1e-6;
  // A line that misses the tube (or a tube without radius) has no bracket; without this the
  // bisection below would run on NaN values and never end.
  const double outer = (R + r) * (R + r) - h * h;
  if (!(r > 0.0) || !(outer > 0.0)) return -1;
  // The bracket spans the x where rho runs from R (or from x = 0 when h > R) to R + r; kInset
  // keeps the root in the slope above zero, since at rho = R + r it vanishes and the slope becomes
  // infinite.
  double lo = (h > R ? 0.0 : std::sqrt(R * R - h * h)) + kInset;
  double hi = std::sqrt(outer) - kInset;
  double fLo = vecTorusSlope(lo, r, R, h, s);
  const double fHi = vecTorusSlope(hi, r, R, h, s);
  if (!std::isfinite(fLo) || !std::isfinite(fHi)) return -1;
  if (std::fabs(fLo) < kTol) {
    *out = lo;
    return 0;
  }
  if (std::fabs(fHi) < kTol) {
    *out = hi;
    return 0;
  }
  // Equal signs at both ends give -1; a slope reached twice inside the bracket is not found.
  if (fLo * fHi > 0.0) return -1;
  // A bounded number of halvings: the interval shrinks below 0.001 long before.
  for (int step = 0; step < 200 && hi - lo > kTol; ++step) {
    const double mid = (lo + hi) / 2.0;
    const double fMid = vecTorusSlope(mid, r, R, h, s);
    if (std::fabs(fMid) < kTol) {
      *out = mid;
      return 0;
    }
    // Keeps the half whose ends differ in sign; fLo follows lo so the comparison stays valid.
    if ((fMid < 0.0) == (fLo < 0.0)) {
      lo = mid;
      fLo = fMid;
    } else {
      hi = mid;
    }
  }
  *out = lo;
  // Reaching here means the interval shrank to kTol or less, so lo is within 0.001 of the
  // crossing.
  return 0;
}
