// link_curve.cpp - the cubic link curve between two passes, its polyline by adaptive halving of
// the parameter and the length checks that reject a link which would wander too far.
#include "geometry/link_curve.h"

#include <cmath>
#include <cstddef>

#include "framework/memory.h"
#include "framework/messages.h"

namespace {

// Builds a cubic Bezier link between two passes, turns any cubic spline into a polyline by halving
// the parameter until each piece is flat, and refuses links by length. lcurvePolyline chains
// lcurveNewCubic, lcurveBezierSpline, curve3DApprox and lcurveLengthWithin. lcurveGuide wraps that
// polyline into a guide curve, can sag it, and checks it against the link-length limit in lcurve.
// lcurveSetMaxLength sets that limit and lcurveResetState clears it, so the limit should be set
// before links are made. Polyline points pass through lcurveAppend, which doubles the array when
// it is full.
struct LcurveState {
  double maxLength = 0.0;  // link-length limit; 0: none
};
// The one module-wide copy of the state, read by lcurveGuide and lcurveLengthOk.
LcurveState lcurve;

constexpr double kDirEps = 1e-5;      // shortest usable direction, smallest |u + v|
constexpr double kFlatEps = 1e-5;     // squared lengths below this count as zero
constexpr double kLimitEps = 1e-5;    // a limit below this is no limit
// With a limit of 50, endpoints closer than 0.5 are refused; with a limit of 0 no distance is
// below 0, so nothing is refused here.
constexpr double kNearFactor = 0.01;  // links shorter than this share of the limit are refused
constexpr double kGuideTol = 0.01;    // tolerance of the guide's polyline
// With a limit of 50, a guide longer than 300 is refused.
constexpr double kLongFactor = 6.0;   // a guide longer than this many limits is refused
// Doubling from here gives rooms of 51, 102, 204 and so on.
constexpr int kFirstRoom = 51;        // first room of the polyline array

void lcurveNoMemory() { msgSendText(9, kLcurveMsgNoMemory, "* Error: no memory", nullptr); }

// Appends p to the growing polyline array; doubles its room when full. False when memory runs out
// (the array is left as it was).
bool lcurveAppend(Point3D** pts, int* count, int* room, const Point3D& p) {
  if (*count == *room) {
    out3dTraceText(3, "*  curveApprox: realloc", 0);
    const int grown = *room * 2;
    // *pts and *room change only after a non-null result, so on failure the caller still holds the
    // old array and frees it.
    void* bigger = memRealloc(*pts, static_cast<std::size_t>(grown) * sizeof(Point3D));
    if (bigger == nullptr) return false;
    *pts = static_cast<Point3D*>(bigger);
    *room = grown;
  }
  (*pts)[(*count)++] = p;
  return true;
}

// An interval keeps its end points, so each step evaluates the curve only at the midpoint.
struct LcurveInterval {
  double t0, t1;
  Point3D a, b;
};

// The points of one segment after its start: interval ends until flat or ten deep. False when
// memory runs out.
bool lcurveApproxSegment(const SplineSegment* seg, double tolerance, Point3D** pts, int* count,
                         int* room, bool* warned) {
  // Depth never passes kLcurveStackDepth + 1. A push happens only while depth - 1 < 10, so the
  // deepest slot used is index 10.
  LcurveInterval stack[kLcurveStackDepth + 1];
  int depth = 0;
  Point3D a{}, b{};
  lcurveSegEval(0.0, &a, seg);
  lcurveSegEval(1.0, &b, seg);
  stack[depth++] = LcurveInterval{0.0, 1.0, a, b};
  while (depth > 0) {
    // Copied by value because the slot depth - 1 is overwritten below.
    const LcurveInterval top = stack[depth - 1];
    const double tm = 0.5 * (top.t0 + top.t1);
    Point3D m{};
    lcurveSegEval(tm, &m, seg);
    double height = 0.0;
    const bool flat = lcurveFlatEnough(top.a, m, top.b, tolerance, &height) == 1;
    // The top interval at depth d is 2^-(d-1) wide, so the forced stop happens at width 1/1024.
    if (flat || depth - 1 >= kLcurveStackDepth) {
      if (!flat && !*warned) {
        // One warning per curve: a tolerance too fine for the stack would name it 1024 times.
        out3dTraceText(9, "* Warning: converting spline to polyline: Stack Overflow", 0);
        *warned = true;
      }
      // Only the end is appended. The start is the previous interval's end, or the spline start
      // that curve3DApprox adds, so no point appears twice.
      if (!lcurveAppend(pts, count, room, top.b)) return false;
      --depth;
      continue;
    }
    // The right half takes the top's slot and the left half goes above it, so the left half is
    // finished first and points come out in rising t. For example, [0,1] not flat, then [0,0.5]
    // flat appends p(0.5), then [0.5,1] flat appends p(1).
    stack[depth - 1] = LcurveInterval{tm, top.t1, m, top.b};
    stack[depth++] = LcurveInterval{top.t0, tm, top.a, m};
  }
  return true;
}

}  // namespace

// Expands B(t) = a(1-t)^3 + 3bt(1-t)^2 + 3ct^2(1-t) + dt^3 into k0 + k1 t + k2 t^2 + k3 t^3. For
// example, a=0, b=0, c=1, d=1 gives 0, 0, 3, -2, which is 3t^2 - 2t^3 and equals 1 at t=1.
double* lcurveBezierCoeffs(double a, double b, double c, double d) {
  auto* k = static_cast<double*>(memAllocZero(4 * sizeof(double)));
  if (k == nullptr) return nullptr;
  k[0] = a;
  k[1] = 3.0 * (b - a);
  k[2] = 3.0 * (a - 2.0 * b + c);
  k[3] = 3.0 * (b - c) - a + d;
  return k;
}

CubicSpline* lcurveBezierSpline(const Point3D p[4], double length) {
  auto* s = static_cast<CubicSpline*>(memAllocZero(sizeof(CubicSpline)));
  double* knots = static_cast<double*>(memAllocZero(2 * sizeof(double)));
  auto* seg = static_cast<SplineSegment*>(memAllocZero(sizeof(SplineSegment)));
  double* kx = lcurveBezierCoeffs(p[0].x, p[1].x, p[2].x, p[3].x);
  double* ky = lcurveBezierCoeffs(p[0].y, p[1].y, p[2].y, p[3].y);
  double* kz = lcurveBezierCoeffs(p[0].z, p[1].z, p[2].z, p[3].z);
  // All six blocks are requested before any check, so one cleanup path handles any mix of
  // successes.
  if (s == nullptr || knots == nullptr || seg == nullptr || kx == nullptr || ky == nullptr ||
      kz == nullptr) {
    memFree(s);
    memFree(knots);
    memFree(seg);
    memFree(kx);
    memFree(ky);
    memFree(kz);
    lcurveNoMemory();
    return nullptr;
  }
  seg->degree = 4;
  for (int i = 0; i < 4; ++i) {
    seg->cx[i] = kx[i];
    seg->cy[i] = ky[i];
    seg->cz[i] = kz[i];
  }
  // The coefficients now live in seg. The spline owns s, knots and seg.
  memFree(kx);
  memFree(ky);
  memFree(kz);
  knots[0] = 0.0;
  // lcurveSegEval takes local t in 0..1 whatever length is.
  knots[1] = length;
  s->count = 1;
  s->knots = knots;
  s->segments = seg;
  return s;
}

CubicSpline* lcurveNewCubic(const Point3D& P, const Point3D& A, const Point3D& Q, const Point3D& B,
                            double r) {
  // du points along the arrival at P. dv points from B to Q, so the end handle Q + h v makes the
  // curve reach Q heading toward B.
  const Point3D du = vecSub(P, A);
  const Point3D dv = vecSub(Q, B);
  const double lu = vecLength(du), lv = vecLength(dv);
  if (lu < kDirEps || lv < kDirEps) return nullptr;
  const Point3D u = vecScale(1.0 / lu, du);
  Point3D v = vecScale(1.0 / lv, dv);
  double sum = vecLength(vecAdd(u, v));
  // When u = -v the handle length below would divide by nearly zero. Flipping v makes |u + v|
  // equal 2.
  if (sum < kDirEps) {
    v = vecScale(-1.0, v);
    sum = vecLength(vecAdd(u, v));
  }
  // For perpendicular u and v, sum = sqrt(2), and r = 1 gives h = 8 / (3 * 1.414), about 1.886.
  // For u = v, h = 4r/3.
  const double h = 8.0 * r / (3.0 * sum);
  const Point3D ctl[4] = {P, vecAdd(P, vecScale(h, u)), vecAdd(Q, vecScale(h, v)), Q};
  return lcurveBezierSpline(ctl, 1.0);
}

void lcurveSegEval(double t, Point3D* out, const SplineSegment* seg) {
  // Horner form of k0 + k1 t + k2 t^2 + k3 t^3.
  out->x = ((seg->cx[3] * t + seg->cx[2]) * t + seg->cx[1]) * t + seg->cx[0];
  out->y = ((seg->cy[3] * t + seg->cy[2]) * t + seg->cy[1]) * t + seg->cy[0];
  out->z = ((seg->cz[3] * t + seg->cz[2]) * t + seg->cz[1]) * t + seg->cz[0];
}

int lcurveFlatEnough(const Point3D& A, const Point3D& M, const Point3D& B, double tolerance,
                     double* height) {
  const Point3D d1 = vecSub(M, A);
  const Point3D d2 = vecSub(B, M);
  // The legs point more than 90 degrees apart, so M doubles back and this interval must be split.
  if (vecDot(d1, d2) < 0.0) return 0;
  const Point3D c = vecCross(d1, d2);
  // g = |d1 x d2|^2 is the square of twice the triangle's area, and e below is the squared chord
  // |B - A|^2. g/e is therefore the squared distance of M from the line AB.
  const double g = vecDot(c, c);
  if (g < kFlatEps) return 1;
  const Point3D s = vecAdd(d1, d2);
  const double e = vecDot(s, s);
  if (e < kFlatEps) return 1;
  if (height != nullptr) *height = std::sqrt(g) / std::sqrt(e);
  // For example, A(0,0,0), M(1,0.005,0), B(2,0,0) gives g = 1e-4 and e = 4, so the height is
  // 0.005, which passes a tolerance of 0.01.
  return g <= tolerance * tolerance * e ? 1 : 0;
}

int curve3DApprox(const CubicSpline* spline, double tolerance, Point3D** out, int* count) {
  *out = nullptr;
  *count = 0;
  out3dTraceText(3, "* curve3DApprox: start", 0);
  if (spline == nullptr || spline->count < 1 || spline->segments == nullptr) return 0;
  int room = kFirstRoom;
  auto* pts = static_cast<Point3D*>(memAllocZero(static_cast<std::size_t>(room) * sizeof(Point3D)));
  if (pts == nullptr) {
    lcurveNoMemory();
    return -1;
  }
  out3dTraceText(3, "* curve3DApprox: %10d", room);
  int n = 0;
  Point3D first{};
  lcurveSegEval(0.0, &first, &spline->segments[0]);
  // The spline's first start point goes in directly. Each segment then adds only the points after
  // its own start.
  pts[n++] = first;
  bool warned = false;
  for (int s = 0; s < spline->count; ++s) {
    if (!lcurveApproxSegment(&spline->segments[s], tolerance, &pts, &n, &room, &warned)) {
      memFree(pts);
      lcurveNoMemory();
      return -1;
    }
  }
  out3dTraceText(3, "* curve3DApprox: %10d", n);
  *out = pts;
  *count = n;
  return 0;
}

int lcurveLengthWithin(const Point3D* points, int count, double limit, double* length) {
  double sum = 0.0;
  for (int i = 1; i < count; ++i) {
    sum += vecDistance(points[i - 1], points[i]);
    // Stops at the first crossing. For points (0,0,0), (3,4,0), (6,8,0) and limit 7, the sum goes
    // 5 then 10, so the result is -1 with *length 10. A count of 0 or 1 gives 0 with length 0.
    if (sum > limit) {
      *length = sum;
      return -1;
    }
  }
  *length = sum;
  return 0;
}

int lcurvePolyline(const Point3D& P, const Point3D& A, const Point3D& Q, const Point3D& B, double r,
                   double tolerance, Point3D** out, int* count) {
  *out = nullptr;
  *count = 0;
  CubicSpline* curve = lcurveNewCubic(P, A, Q, B, r);
  if (curve == nullptr) return -1;
  Point3D* pts = nullptr;
  int n = 0;
  const int res = curve3DApprox(curve, tolerance, &pts, &n);
  // The spline is freed right after approximation; only the point array is kept.
  splFree(curve);
  if (res != 0) return -1;
  double length = 0.0;
  // For |PQ| = 10 and r = 5, a polyline longer than 20 is refused.
  if (n < 1 || lcurveLengthWithin(pts, n, vecDistance(P, Q) + 2.0 * r, &length) != 0) {
    memFree(pts);
    return -1;
  }
  *out = pts;
  *count = n;
  return 0;
}

GuideCurve* lcurveGuide(const Point3D& P, const Point3D* startRecord, const Point3D& Q,
                        const Point3D& B, int sag) {
  // The first point of startRecord serves as the arrival point A.
  if (startRecord == nullptr) return nullptr;
  const double dist = vecDistance(P, Q);
  if (dist < kNearFactor * lcurve.maxLength) return nullptr;
  // With r = |PQ|/2, lcurvePolyline's length limit becomes 2|PQ|.
  const double r = 0.5 * dist;
  Point3D* pts = nullptr;
  int n = 0;
  if (lcurvePolyline(P, *startRecord, Q, B, r, kGuideTol, &pts, &n) != 0) return nullptr;
  const GuideMove move{2, n, pts};
  GuideCurve* c = guideFromMove(&move);
  // pts is freed after guideFromMove, whatever its result.
  memFree(pts);
  if (c == nullptr) {
    lcurveNoMemory();
    return nullptr;
  }
  // m is the middle index; the drop rises linearly to r there. For n = 5, the points drop by 0,
  // r/2, r, r/2, 0. For n = 4, m = 1 and both inner points drop by r. Fewer than 3 points means no
  // sag.
  const int m = (n - 1) / 2;
  if (sag != 0 && m > 0) {
    for (int i = 0; i < n; ++i) c->z[i] -= r * (i <= m ? i : n - 1 - i) / m;
  }
  // Checked after the sag, so the lowered curve's length is what counts.
  if (lcurveLengthOk(c) == 0) {
    guideFree(c);
    return nullptr;
  }
  return c;
}

void lcurveSetMaxLength(double length) { lcurve.maxLength = length; }
double lcurveMaxLength() { return lcurve.maxLength; }

int lcurveLengthOk(const GuideCurve* curve) {
  if (lcurve.maxLength < kLimitEps) return 1;
  return guideLength(curve) <= kLongFactor * lcurve.maxLength ? 1 : 0;
}

// Back to the default: no limit.
void lcurveResetState() { lcurve = LcurveState{}; }
