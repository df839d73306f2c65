// axis_smooth.cpp - smoothing of the tool axes along a toolpath: equal-axes blending, the C-angle
// fillet, corner rounding and window cubics of the traced curve, and the corridor smoothing of
// the axis angles. The points stay where they are; only the axes turn.
#include "fiveaxis/axis_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "fiveaxis/axis_path_length.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "freeline/fline_corridor.h"
#include "freeline/fline_smooth.h"
#include "geometry/axis_interp.h"
#include "geometry/link_curve.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

namespace {

// Lengths, plan lengths and angle ranges below this count as zero.
constexpr double kTinyTol = 0.00001;
// A path whose every move keeps this dot product with its overall plan direction runs straight.
constexpr double kStraightDot = 0.9961;
// Vertices of the C polyline within this of a chord are dropped before the fillet.
constexpr double kSimplifyTol = 5.0;
// Fillet radii are halved down to this.
constexpr double kSmallestFilletRadius = 0.5;
// A traced-curve corner turns by more than this dot product of its unit directions.
constexpr double kCornerDot = 0.7;
// Tolerance of the link curves that round the traced corners.
constexpr double kLinkTol = 0.01;
// Consecutive fit points closer than this would be dropped: the window fit refuses them.
constexpr double kFitPointTol = 0.0001;
// The 2 x 2 system of a window fit counts as singular below this determinant.
constexpr double kFitDetTol = 0.001;
// Classes the corner rounding reads.
constexpr int kClassCorner = 6;

struct AxisSmoothState {
  double equalTol = kAxisEqualTolDefault;
};
AxisSmoothState axisSmoothState;

bool hasAxes(const PathList* path) { return path != nullptr && path->axes != nullptr; }

bool axesEqual(const Point3D& a, const Point3D& b) {
  const double tol = axisSmoothState.equalTol;
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}

double planLength(const Point3D& a, const Point3D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The angle unwrapped by whole turns to lie within half a turn of prev.
double unwrapNear(double a, double prev, double turn) {
  while (a - prev > turn / 2.0) a -= turn;
  while (prev - a > turn / 2.0) a += turn;
  return a;
}

// ---- C fillet -----------------------------------------------------------------------------------

// A line or a tangent arc of the C polyline over the plan length: from (x1, y1) to (x2, y2); an
// arc has its centre, radius and direction (+1 counter-clockwise, -1 clockwise).
struct CurveElem {
  bool arc;
  double x1, y1, x2, y2;
  double cx, cy, radius;
  int dir;
};

CurveElem lineElem(double x1, double y1, double x2, double y2) {
  return {false, x1, y1, x2, y2, 0.0, 0.0, 0.0, 0};
}

double elemLength(const CurveElem& e) { return std::hypot(e.x2 - e.x1, e.y2 - e.y1); }

double pointChordDistance(double px, double py, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((px - x1) * dx + (py - y1) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

// The polyline with every run of vertices within kSimplifyTol of its chord merged into the chord.
std::vector<CurveElem> simplifyPolyline(const std::vector<CurveElem>& line) {
  std::vector<CurveElem> kept{line.front()};
  std::size_t firstOfKept = 0;
  for (std::size_t j = 1; j < line.size(); ++j) {
    CurveElem& last = kept.back();
    bool near = true;
    for (std::size_t v = firstOfKept; v < j && near; ++v)
      near = pointChordDistance(line[v].x2, line[v].y2, last.x1, last.y1, line[j].x2, line[j].y2) <=
             kSimplifyTol;
    if (near) {
      last.x2 = line[j].x2;
      last.y2 = line[j].y2;
    } else {
      kept.push_back(line[j]);
      firstOfKept = j;
    }
  }
  return kept;
}

// The arc of radius rho tangent to line a (ending at the vertex) and line b (leaving it); false
// when the lines run parallel or either has no length (no arc at all). *dist gets the distance of
// the tangent points from the vertex.
bool tangentArc(const CurveElem& a, const CurveElem& b, double rho, CurveElem* arc, double* dist) {
  const double la = elemLength(a);
  const double lb = elemLength(b);
  if (la < kTinyTol || lb < kTinyTol) return false;
  const double ux = (a.x2 - a.x1) / la, uy = (a.y2 - a.y1) / la;
  const double vx = (b.x2 - b.x1) / lb, vy = (b.y2 - b.y1) / lb;
  const double cross = ux * vy - uy * vx;
  const double dot = ux * vx + uy * vy;
  const double turn = std::atan2(std::fabs(cross), dot);
  if (turn < kTinyTol || turn > kVecPi - kTinyTol) return false;
  const double t = rho * std::tan(turn / 2.0);
  const int dir = cross > 0.0 ? 1 : -1;
  const double px = a.x2 - t * ux, py = a.y2 - t * uy;  // tangent point on a
  const double qx = b.x1 + t * vx, qy = b.y1 + t * vy;  // tangent point on b
  // The centre lies rho to the turning side of a's tangent point.
  const double cx = px - dir * rho * uy, cy = py + dir * rho * ux;
  *arc = {true, px, py, qx, qy, cx, cy, rho, dir};
  *dist = t;
  return true;
}

// Fillets the corners of the simplified polyline in place of their vertices.
std::vector<CurveElem> filletPolyline(std::vector<CurveElem> lines, double radius) {
  std::vector<CurveElem> out;
  out.reserve(2 * lines.size());
  for (std::size_t j = 0; j + 1 < lines.size(); ++j) {
    CurveElem& a = lines[j];
    CurveElem& b = lines[j + 1];
    const double lb = elemLength(b);
    const double first = lb < 2.0 * radius ? lb / 2.0 : radius;
    CurveElem arc{};
    bool found = false;
    for (double rho = first; rho > kSmallestFilletRadius && !found; rho /= 2.0) {
      double t = 0.0;
      if (!tangentArc(a, b, rho, &arc, &t)) break;
      found = t <= 2.0 * first && t <= elemLength(a) && t <= lb;
    }
    if (found) {
      a.x2 = arc.x1;
      a.y2 = arc.y1;
      b.x1 = arc.x2;
      b.y1 = arc.y2;
    }
    out.push_back(a);
    if (found) out.push_back(arc);
  }
  out.push_back(lines.back());
  return out;
}

double elemValueAt(const CurveElem& e, double s) {
  if (e.arc) {
    const double root = vecSqrtClamped(e.radius * e.radius - (s - e.cx) * (s - e.cx));
    return e.dir <= 0 ? e.cy + root : e.cy - root;
  }
  const double dx = e.x2 - e.x1;
  if (std::fabs(dx) < kTinyTol) return e.y2;
  return e.y1 + (s - e.x1) / dx * (e.y2 - e.y1);
}

// The values of the filleted curve at the vertices of the C polyline; a vertex that lies before
// the element that should hold it ends the resampling, the rest keep their own values.
void resampleValues(const std::vector<CurveElem>& curve, const std::vector<double>& s,
                    std::vector<double>* c) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    while (k + 1 < curve.size() && s[i] > curve[k].x2) ++k;
    if (s[i] < curve[k].x1 - kTinyTol) return;
    (*c)[i] = elemValueAt(curve[k], s[i]);
  }
}

bool runsStraight(const PathList* path) {
  const Point3D& f = path->positions[0];
  const Point3D& l = path->positions[path->count - 1];
  const double pl = planLength(f, l);
  if (pl < kTinyTol) return false;
  const Point3D v = vecScale(1.0 / pl, vecSub(l, f));
  for (int i = 1; i < path->count; ++i) {
    const double sl = planLength(path->positions[i - 1], path->positions[i]);
    if (sl < kTinyTol) continue;
    const Point3D u = vecScale(1.0 / sl, vecSub(path->positions[i], path->positions[i - 1]));
    if (vecDot(u, v) < kStraightDot) return false;
  }
  return true;
}

int filletAngles(PathList* path, double radius) {
  const int n = path->count;
  std::vector<double> s(static_cast<std::size_t>(n));
  std::vector<double> c(static_cast<std::size_t>(n));
  const Point3D& a0 = path->axes[0];
  const bool firstDefined = std::fabs(a0.x) >= kTinyTol || std::fabs(a0.y) >= kTinyTol;
  const double c0 = firstDefined ? std::atan2(a0.y, a0.x) : 0.0;
  for (int i = 1; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const Point3D& a = path->axes[i];
    s[u] = s[u - 1] + planLength(path->positions[i - 1], path->positions[i]);
    const bool defined = std::fabs(a.x) >= kTinyTol || std::fabs(a.y) >= kTinyTol;
    c[u] = defined ? unwrapNear(std::atan2(a.y, a.x) - c0, c[u - 1], 2.0 * kVecPi) : c[u - 1];
  }
  const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
  const double k = *hi - *lo >= kTinyTol ? s.back() / (*hi - *lo) : 1.0;
  if (!(k > 0.0)) return 1;  // no plan length: no curve to fillet
  for (double& v : c) v *= k;
  std::vector<CurveElem> line;
  line.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 1; i < s.size(); ++i)
    line.push_back(lineElem(s[i - 1], c[i - 1], s[i], c[i]));
  const std::vector<CurveElem> curve = filletPolyline(simplifyPolyline(line), radius);
  resampleValues(curve, s, &c);
  for (int i = 1; i < n; ++i) {
    Point3D& a = path->axes[i];
    const double C = c0 + c[static_cast<std::size_t>(i)] / k;
    const double r = vecSqrtClamped(1.0 - a.z * a.z);
    a = {r * std::cos(C), r * std::sin(C), a.z};
  }
  return 1;
}

// ---- traced curve -------------------------------------------------------------------------------

std::vector<Point3D> tracedPoints(const PathList* path, double height) {
  std::vector<Point3D> t(static_cast<std::size_t>(path->count));
  for (int i = 0; i < path->count; ++i)
    t[static_cast<std::size_t>(i)] = vecAdd(path->positions[i], vecScale(height, path->axes[i]));
  return t;
}

// Every axis pointed from its path point at its traced point (left where they coincide).
void axesTowardTraced(PathList* path, const std::vector<Point3D>& traced) {
  for (int i = 0; i < path->count; ++i) {
    Point3D unit;
    if (axisNormalize(vecSub(traced[static_cast<std::size_t>(i)], path->positions[i]), &unit) == 1)
      path->axes[i] = unit;
  }
}

// The point of the polyline at parameter x (params rising), and the index of its segment's start.
Point3D pointAtParam(const std::vector<Point3D>& p, const std::vector<double>& params, double x,
                     int* segment) {
  const auto it = std::upper_bound(params.begin(), params.end(), x);
  std::size_t i = it == params.begin() ? 1 : static_cast<std::size_t>(it - params.begin());
  i = std::min(i, params.size() - 1);
  const double len = params[i] - params[i - 1];
  const double f = len > 0.0 ? std::clamp((x - params[i - 1]) / len, 0.0, 1.0) : 0.0;
  *segment = static_cast<int>(i - 1);
  return vecAdd(p[i - 1], vecScale(f, vecSub(p[i], p[i - 1])));
}

// The point at share f of the polyline's length.
Point3D polylineAtShare(const Point3D* p, int count, double f) {
  double total = 0.0;
  for (int i = 1; i < count; ++i) total += vecDistance(p[i - 1], p[i]);
  double want = f * total;
  for (int i = 1; i < count; ++i) {
    const double d = vecDistance(p[i - 1], p[i]);
    if (want <= d && d > 0.0) return vecAdd(p[i - 1], vecScale(want / d, vecSub(p[i], p[i - 1])));
    want -= d;
  }
  return p[count - 1];
}

struct Traced {
  std::vector<Point3D> points;
  std::vector<double> params;
  std::vector<int> classes;
};

// Marks the inner points of class 0 between points of class 0 where the curve turns sharply.
// The classes are read as they were before any mark: two sharp turns side by side are both
// corners.
int markCorners(Traced* tr) {
  int corners = 0;
  const int n = static_cast<int>(tr->points.size());
  const std::vector<int> before = tr->classes;
  for (int i = 1; i + 1 < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (before[u] != 0 || before[u - 1] != 0 || before[u + 1] != 0) continue;
    Point3D in, out;
    if (axisNormalize(vecSub(tr->points[u], tr->points[u - 1]), &in) != 1 ||
        axisNormalize(vecSub(tr->points[u + 1], tr->points[u]), &out) != 1)
      continue;
    if (vecDot(in, out) < kCornerDot) {
      tr->classes[u] = kClassCorner;
      ++corners;
    }
  }
  return corners;
}

// The link curve over corner c, trimmed as far as its ends stay within radius of each other.
void roundCorner(Traced* tr, int c, double radius, double step) {
  const int n = static_cast<int>(tr->points.size());
  const auto stop = [&](int i) {
    return tr->classes[static_cast<std::size_t>(i)] == kClassCorner ||
           tr->classes[static_cast<std::size_t>(i)] == kPathClassGap;
  };
  int a = c - 1;
  while (a > 0 && !stop(a)) --a;
  int b = c + 1;
  while (b < n - 1 && !stop(b)) ++b;
  const std::vector<double>& pr = tr->params;
  const double pc = pr[static_cast<std::size_t>(c)];
  const double half = std::min((pc - pr[static_cast<std::size_t>(a)]) / 2.0,
                               (pr[static_cast<std::size_t>(b)] - pc) / 2.0);
  double trim = 0.0;
  int sa = 0, sb = 0;
  for (double x = step; x < half; x += step) {
    if (vecDistance(pointAtParam(tr->points, pr, pc - x, &sa),
                    pointAtParam(tr->points, pr, pc + x, &sb)) <= radius)
      trim = x;
  }
  if (trim <= 0.0) return;
  const Point3D p = pointAtParam(tr->points, pr, pc - trim, &sa);
  const Point3D q = pointAtParam(tr->points, pr, pc + trim, &sb);
  // Tangent to the curve: arriving from the start of p's segment (the point before it when p is
  // that point), leaving toward the end of q's.
  if (sa > 0 && vecDistance(p, tr->points[static_cast<std::size_t>(sa)]) < kTinyTol) --sa;
  const Point3D& from = tr->points[static_cast<std::size_t>(sa)];
  const Point3D& toward = tr->points[static_cast<std::size_t>(sb) + 1];
  Point3D* link = nullptr;
  int count = 0;
  if (lcurvePolyline(p, from, q, toward, vecDistance(p, q) / 2.0, kLinkTol, &link, &count) != 0 ||
      count < 2) {
    memFree(link);
    return;
  }
  for (int j = sa + 1; j <= sb; ++j) {
    const double f = (pr[static_cast<std::size_t>(j)] - (pc - trim)) / (2.0 * trim);
    if (f > 0.0 && f < 1.0)
      tr->points[static_cast<std::size_t>(j)] = polylineAtShare(link, count, f);
  }
  memFree(link);
}

int roundCorners(PathList* path, double height, double radius, double step) {
  Traced tr;
  tr.points = tracedPoints(path, height);
  const auto n = static_cast<std::size_t>(path->count);
  tr.params.assign(n, 0.0);
  tr.classes.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) tr.params[i] = tr.params[i - 1] + vecDistance(tr.points[i - 1], tr.points[i]);
    const int cls = pathListClass(path, static_cast<int>(i));
    tr.classes[i] = cls == kPathClassMarked || cls == kClassCorner ? 0 : cls;
  }
  if (markCorners(&tr) == 0) return 0;
  for (std::size_t c = 1; c + 1 < n; ++c)
    if (tr.classes[c] == kClassCorner) roundCorner(&tr, static_cast<int>(c), radius, step);
  axesTowardTraced(path, tr.points);
  return 1;
}

// ---- window cubics ------------------------------------------------------------------------------

// Fits the cubic with fixed ends to the window [first, last] of the traced points, parametrised by
// the cumulative distances of base, into fit.
void fitWindow(const std::vector<Point3D>& traced, const std::vector<Point3D>& base, int first,
               int last, std::vector<Point3D>* fit) {
  const auto f = static_cast<std::size_t>(first);
  const auto l = static_cast<std::size_t>(last);
  std::vector<double> u(l - f + 1, 0.0);
  for (std::size_t i = f + 1; i <= l; ++i)
    u[i - f] = u[i - f - 1] + vecDistance(base[i - 1], base[i]);
  const double total = u.back();
  if (!(total > 0.0)) return;
  for (double& v : u) v /= total;
  const Point3D& F = traced[f];
  const Point3D& L = traced[l];
  double m11 = 0.0, m12 = 0.0, m22 = 0.0;
  Point3D r1{0, 0, 0}, r2{0, 0, 0};
  for (std::size_t i = f; i <= l; ++i) {
    const double t = u[i - f];
    const double p1 = t * t - t;  // the shapes that vanish at both ends
    const double p2 = t * t * t - t;
    const Point3D res = vecSub(traced[i], vecLerp(F, L, t));
    m11 += p1 * p1;
    m12 += p1 * p2;
    m22 += p2 * p2;
    r1 = vecAdd(r1, vecScale(p1, res));
    r2 = vecAdd(r2, vecScale(p2, res));
  }
  const double det = m11 * m22 - m12 * m12;
  if (std::fabs(det) < kFitDetTol) {
    for (std::size_t i = f; i <= l; ++i) (*fit)[i] = traced[i];
    return;
  }
  const Point3D c2 = vecScale(1.0 / det, vecSub(vecScale(m22, r1), vecScale(m12, r2)));
  const Point3D c3 = vecScale(1.0 / det, vecSub(vecScale(m11, r2), vecScale(m12, r1)));
  for (std::size_t i = f; i <= l; ++i) {
    const double t = u[i - f];
    (*fit)[i] =
        vecAdd(vecLerp(F, L, t), vecAdd(vecScale(t * t - t, c2), vecScale(t * t * t - t, c3)));
  }
}

void traceFitPoint(int i, const Point3D& q) {
  char line[160];
  std::snprintf(line, sizeof line, "Q %5d: %7.3f %7.3f %7.3f", i, q.x, q.y, q.z);
  for (char& ch : line)
    if (ch == '%') ch = ' ';
  out3dTraceText(3, line, 0);
}

int splineSmooth(PathList* path, int order, double height, int flag) {
  const std::vector<Point3D> traced = tracedPoints(path, height);
  const std::vector<Point3D> pos(path->positions, path->positions + path->count);
  const std::vector<Point3D>& base = flag != 0 ? traced : pos;
  const int n = path->count;
  for (int i = 1; i < n; ++i)
    if (vecDistance(base[static_cast<std::size_t>(i) - 1], base[static_cast<std::size_t>(i)]) <
        kFitPointTol)
      return -5;
  std::vector<Point3D> fit = traced;
  int start = 0;
  for (; start + order - 1 <= n - 1; start += order - 1)
    fitWindow(traced, base, start, start + order - 1, &fit);
  if (start < n - 1) fitWindow(traced, base, std::max(0, n - order), n - 1, &fit);
  std::vector<Point3D> axes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    traceFitPoint(i, fit[u]);
    if (axisNormalize(vecSub(fit[u], pos[u]), &axes[u]) != 1) {
      out3dTraceText(9, "* error: nullvector", 0);
      return -1;
    }
  }
  std::copy(axes.begin(), axes.end(), path->axes);
  return 0;
}

// ---- angle corridor -----------------------------------------------------------------------------

// The angle across coordinate axis k and the elevation toward it, in degrees.
void axisAngles(const Point3D& a, int k, double* across, double* elevation) {
  double u = a.x, v = a.y, w = a.z;  // (u, v) span the plane across k, w runs along it
  if (k == 1) {
    u = a.y;
    v = a.z;
    w = a.x;
  } else if (k == 2) {
    u = a.z;
    v = a.x;
    w = a.y;
  }
  *across = std::hypot(u, v) < kTinyTol ? 0.0 : std::atan2(v, u) * kVecRadToDeg;
  *elevation = std::asin(std::clamp(w, -1.0, 1.0)) * kVecRadToDeg;
}

Point3D axisFromAngles(double acrossDeg, double elevationDeg, int k) {
  const double A = acrossDeg * kVecDegToRad;
  const double B = elevationDeg * kVecDegToRad;
  const double u = std::cos(B) * std::cos(A), v = std::cos(B) * std::sin(A), w = std::sin(B);
  if (k == 1) return {w, u, v};
  if (k == 2) return {v, w, u};
  return {u, v, w};
}

int smoothAngles(PathList* path, double width, int k) {
  const auto n = static_cast<std::size_t>(path->count);
  std::vector<double> across(n), elevation(n), outA(n), outB(n);
  for (std::size_t i = 0; i < n; ++i) {
    axisAngles(path->axes[i], k, &across[i], &elevation[i]);
    if (i > 0) {
      across[i] = unwrapNear(across[i], across[i - 1], 360.0);
      elevation[i] = unwrapNear(elevation[i], elevation[i - 1], 360.0);
    }
  }
  const std::vector<double> half(n, width / 2.0);
  const int count = path->count;
  const int ra = flineSmoothInCorridor(path->params, across.data(), half.data(), half.data(),
                                       outA.data(), count, 1);
  if (ra < 0) return -1;
  if (ra == 0) return -2;
  const int rb = flineSmoothInCorridor(path->params, elevation.data(), half.data(), half.data(),
                                       outB.data(), count, 1);
  if (rb < 0) return -1;
  if (rb == 0) return -2;
  for (std::size_t i = 0; i < n; ++i) path->axes[i] = axisFromAngles(outA[i], outB[i], k);
  return 1;
}

}  // namespace

void axisSetEqualTol(double tol) { axisSmoothState.equalTol = tol; }
double axisEqualTol() { return axisSmoothState.equalTol; }

int axisBlendEqualAxes(PathList* path) {
  if (!hasAxes(path)) return 1;
  const int n = path->count;
  int a = 0;
  while (a < n) {
    if (pathListClass(path, a) == kPathClassGap) {
      ++a;
      continue;
    }
    int i = a + 1;
    while (i < n && !axesEqual(path->axes[i], path->axes[i - 1])) ++i;
    if (i >= n) break;
    const int s = i - 1;
    int e = i;
    while (e + 1 < n && axesEqual(path->axes[e + 1], path->axes[s])) ++e;
    // A stretch that reaches the path's end is found again from every later start: none blends.
    if (e == n - 1) break;
    if (s == 0) {
      ++a;
      continue;
    }
    const double len = axisPathLength(e + 1, s - 1, path);
    if (len >= kTinyTol) axisInterpolateRange(path, s - 1, e + 1, len);
    a = e + 1;
  }
  return 1;
}

int axisFilletAngles(PathList* path, double radius) {
  if (!hasAxes(path)) return -20;
  if (path->count < 3) return 1;
  if (runsStraight(path)) return axisBlendEqualAxes(path);
  try {
    return filletAngles(path, radius);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int axisRoundCorners(PathList* path, double height, double radius, double step) {
  if (!hasAxes(path) || !(step > 0.0)) return -20;
  if (path->count < 3) return 0;
  try {
    return roundCorners(path, height, radius, step);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int axisSplineSmooth(PathList* path, std::int16_t order, double height, int flag) {
  if (order < 4) return -2;
  if (!hasAxes(path)) return -1;
  if (path->count < 2) return 0;
  try {
    return splineSmooth(path, order, height, flag);
  } catch (const std::bad_alloc&) {
    return -4;
  }
}

int axisSmoothAngles(PathList* path, double widthDegrees, int k) {
  if (!hasAxes(path) || k < 1 || k > 3) return -20;
  pathListParamByLength(path);
  if (path->count < 3) return 1;  // both ends stay: nothing between them to move
  int r = -1;
  try {
    r = smoothAngles(path, widthDegrees, k);
  } catch (const std::bad_alloc&) {
    r = -1;
  }
  pathListParamByLength(path);
  return r;
}

int axisRunStartIndex(const PathList* path, int index) {
  if (path == nullptr) return -1;
  for (int i = std::max(index, 0); i < path->count; ++i)
    if (pathListClass(path, i) != kPathClassGap) return i;
  return -1;
}

int axisRunEndIndex(const PathList* path, int index) {
  if (path == nullptr || path->count == 0) return -1;
  for (int i = std::max(index, 0) + 1; i < path->count; ++i)
    if (pathListClass(path, i) == kPathClassGap) return i - 1;
  return path->count - 1;
}

int axisNormalize(const Point3D& in, Point3D* out) {
  const double len = vecLength(in);
  if (len < kTinyTol) {
    *out = {0.0, 0.0, 0.0};
    return -1;
  }
  *out = vecScale(1.0 / len, in);
  return 1;
}

void axisSmoothResetState() { axisSmoothState = AxisSmoothState{}; }
