// cone_intervals.cpp - occupied angle intervals of bodies of revolution about a tool axis against
// the part's facets, and the first free window of an allowed range.
//
// Per facet and band the angles at which the contact can begin or end are gathered from every
// kind of first touch between the band (a solid truncated cone) and the facet: a vertex on the
// cone surface or through an end cap, an edge tangent to the cone surface or crossing an end
// circle, an end circle tangent to the facet plane, and the band's axis through the facet. Between
// two such angles the contact does not change, so one exact test in the middle of each arc
// decides it; the angles where it changes become the events (0 starts, 1 ends) that are turned
// into intervals.
#include "fiveaxis/cone_intervals.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "geometry/dense_solve.h"
#include "geometry/vec.h"

namespace {

// An axis with |A.x| and |A.y| both below this has no horizontal perpendicular.
constexpr double kVerticalAxis = 1e-9;
// Intervals that start at most this far beyond the end of the one before are joined.
constexpr double kMergeGap = 1e-10;
// A closed narrow gap ends this far past the next start.
constexpr double kGapOverlap = 0.001;
// Bands whose heights differ by less than this are skipped.
constexpr double kThinBand = 0.001;
// Samples along an edge for its extreme contact angles.
constexpr int kEdgeSamples = 33;
// Golden-section steps refining an extreme of an edge.
constexpr int kExtremeSteps = 60;
// Candidate angles closer than this are one.
constexpr double kSameAngle = 1e-12;
// Inside tests of the contact allow this much, relative to the body's size.
constexpr double kContactSlack = 1e-12;

// The bodies' frames are written as vector algebra; each operator is vec.h's.
Point3D v3(const double a[3]) { return Point3D{a[0], a[1], a[2]}; }
Point3D operator+(const Point3D& a, const Point3D& b) { return vecAdd(a, b); }
Point3D operator-(const Point3D& a, const Point3D& b) { return vecSub(a, b); }
Point3D operator*(double f, const Point3D& a) { return vecScale(f, a); }

struct State {
  const ConeBody* bodies[3] = {nullptr, nullptr, nullptr};
  bool treeWalk = true;
};
State g;

// The frame of one facet and band: P, A, e1, e2 and the band's profile.
struct BandFrame {
  Point3D P, A, e1, e2;
  double z0, z1;  // heights of the band's end circles
  double r0, r1;  // their radii
  double k, c;    // radius k h + c
  double slack;   // tolerance of the inside tests
};

Point3D axisAt(const BandFrame& f, double th) { return std::cos(th) * f.A + std::sin(th) * f.e2; }
Point3D normalAt(const BandFrame& f, double th) { return std::cos(th) * f.e2 - std::sin(th) * f.A; }

// Does the segment X0-X1 meet the solid band turned to th? Height is linear along the segment;
// the squared distance from the axis minus the squared radius is quadratic, and its smallest
// value over the part of the segment within the band's heights decides.
bool segmentMeetsBand(const BandFrame& f, double th, Point3D X0, Point3D X1) {
  const Point3D d = axisAt(f, th);
  const Point3D W = X0 - f.P;
  const Point3D E = X1 - X0;
  const double h0 = vecDot(W, d);
  const double hd = vecDot(E, d);
  double ta = 0.0;
  double tb = 1.0;
  if (std::fabs(hd) < 1e-300) {
    if (h0 < f.z0 - f.slack || h0 > f.z1 + f.slack) return false;
  } else {
    double t0 = (f.z0 - f.slack - h0) / hd;
    double t1 = (f.z1 + f.slack - h0) / hd;
    if (t0 > t1) std::swap(t0, t1);
    ta = std::max(ta, t0);
    tb = std::min(tb, t1);
    if (ta > tb) return false;
  }
  const double r0 = f.k * h0 + f.c;
  const double rd = f.k * hd;
  const double qa = vecDot(E, E) - hd * hd - rd * rd;
  const double qb = 2.0 * (vecDot(W, E) - h0 * hd - r0 * rd);
  const double qc = vecDot(W, W) - h0 * h0 - r0 * r0;
  auto q = [&](double t) { return (qa * t + qb) * t + qc; };
  double best = std::min(q(ta), q(tb));
  if (qa > 0.0) {
    const double tv = -qb / (2.0 * qa);
    if (tv > ta && tv < tb) best = std::min(best, q(tv));
  }
  return best <= f.slack;
}

// Barycentric coordinates of X (in the facet plane) in the facet V0 V1 V2.
bool insideFacet(const Point3D V[3], Point3D X, double slack) {
  const Point3D e0 = V[1] - V[0];
  const Point3D e1 = V[2] - V[0];
  const Point3D w = X - V[0];
  const double a = vecDot(e0, e0);
  const double b = vecDot(e0, e1);
  const double c = vecDot(e1, e1);
  const double p = vecDot(w, e0);
  const double q = vecDot(w, e1);
  const double det = a * c - b * b;
  if (det <= 0.0) return false;
  const double u = (c * p - b * q) / det;
  const double v = (a * q - b * p) / det;
  return u >= -slack && v >= -slack && u + v <= 1.0 + slack;
}

// Does the end circle at height z, radius r, turned to th, cross the facet?
bool circleMeetsFacet(const BandFrame& f, double th, double z, double r, const Point3D V[3],
                      Point3D N) {
  const Point3D d = axisAt(f, th);
  const Point3D n = normalAt(f, th);
  const Point3D C = f.P + z * d;
  const double s0 = vecDot(N, C - V[0]);
  const double a = r * vecDot(N, n);
  const double b = r * vecDot(N, f.e1);
  const double m = std::hypot(a, b);
  if (m < 1e-300 || std::fabs(s0) > m) return false;
  const double phi0 = std::atan2(b, a);
  const double dphi = std::acos(std::clamp(-s0 / m, -1.0, 1.0));
  for (const double phi : {phi0 + dphi, phi0 - dphi}) {
    const Point3D X = C + r * (std::cos(phi) * n + std::sin(phi) * f.e1);
    if (insideFacet(V, X, 1e-12)) return true;
  }
  return false;
}

// Does the band's axis segment turned to th cross the facet?
bool axisMeetsFacet(const BandFrame& f, double th, const Point3D V[3], Point3D N) {
  const Point3D d = axisAt(f, th);
  const double dn = vecDot(N, d);
  if (std::fabs(dn) < 1e-300) return false;
  const double h = vecDot(N, V[0] - f.P) / dn;
  if (h < f.z0 || h > f.z1) return false;
  return insideFacet(V, f.P + h * d, 1e-12);
}

bool bandMeetsFacet(const BandFrame& f, double th, const Point3D V[3], Point3D N) {
  for (int e = 0; e < 3; ++e) {
    if (segmentMeetsBand(f, th, V[e], V[(e + 1) % 3])) return true;
  }
  return circleMeetsFacet(f, th, f.z0, f.r0, V, N) || circleMeetsFacet(f, th, f.z1, f.r1, V, N) ||
         axisMeetsFacet(f, th, V, N);
}

// Angle of the direction of Q - P within the plane of A and e2.
double gammaOf(const BandFrame& f, Point3D Q) {
  return std::atan2(vecDot(Q - f.P, f.e2), vecDot(Q - f.P, f.A));
}

// The angles at which the axis height of Q equals z.
void heightAngles(const BandFrame& f, Point3D Q, double z, std::vector<double>* out) {
  const Point3D D = Q - f.P;
  const double a = vecDot(D, f.A);
  const double b = vecDot(D, f.e2);
  const double R = std::hypot(a, b);
  if (R < 1e-300 || std::fabs(z) > R) return;
  const double g0 = std::atan2(b, a);
  const double l = std::acos(std::clamp(z / R, -1.0, 1.0));
  out->push_back(g0 - l);
  out->push_back(g0 + l);
}

// Lateral angles of Q on the band (cone surface through Q), as avoidConePointAngles.
bool lateralAngles(const BandFrame& f, Point3D Q, double out[2]) {
  const Point3D D = Q - f.P;
  const double h1 = vecDot(D, f.e1);
  const double rho2 = vecDot(D, D);
  const double w1 = 1.0 + f.k * f.k;
  const double w2 = f.k * f.c;
  const double arg = w2 * w2 - (f.c * f.c - rho2) * w1;
  if (arg < 0.0) return false;
  const double H = (std::sqrt(arg) - w2) / w1;
  const double rH = f.k * H + f.c;
  if (rH <= 0.0 || std::fabs(h1) > rH) return false;
  const double alpha = std::asin(h1 / rH);
  const double g0 = gammaOf(f, Q);
  const double l = std::atan2(rH * std::cos(alpha), H);
  out[0] = g0 - l;
  out[1] = g0 + l;
  return true;
}

// Roots in [0, 1] of a t^2 + b t + c = 0.
void unitRoots(double a, double b, double c, std::vector<double>* out) {
  if (std::fabs(a) < 1e-300) {
    if (std::fabs(b) > 1e-300) {
      const double t = -c / b;
      if (t >= 0.0 && t <= 1.0) out->push_back(t);
    }
    return;
  }
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) return;
  const double s = std::sqrt(disc);
  for (const double t : {(-b - s) / (2.0 * a), (-b + s) / (2.0 * a)}) {
    if (t >= 0.0 && t <= 1.0) out->push_back(t);
  }
}

// Extreme angles of one lateral-angle branch along the edge X0-X1: local extremes of the sampled
// angle refined by golden section, and the ends of the stretches where the branch exists.
void avoidConeEdgeExtreme(const BandFrame& f, Point3D X0, Point3D X1, int branch,
                          std::vector<double>* out) {
  const Point3D E = X1 - X0;
  auto angleAt = [&](double t, double* a) {
    double two[2];
    if (!lateralAngles(f, X0 + t * E, two)) return false;
    *a = two[branch];
    return true;
  };
  double ts[kEdgeSamples];
  double as[kEdgeSamples];
  bool ok[kEdgeSamples];
  for (int i = 0; i < kEdgeSamples; ++i) {
    ts[i] = static_cast<double>(i) / (kEdgeSamples - 1);
    ok[i] = angleAt(ts[i], &as[i]);
    if (ok[i] && i > 0 && ok[i - 1]) as[i] = avoidAngleNear(as[i], as[i - 1]);
  }
  for (int i = 1; i < kEdgeSamples; ++i) {
    if (ok[i] == ok[i - 1]) continue;
    // The branch begins or ends between two samples: bisect for its end.
    double lo = ts[i - 1];
    double hi = ts[i];
    const bool okLo = ok[i - 1];
    for (int it = 0; it < kExtremeSteps; ++it) {
      const double m = 0.5 * (lo + hi);
      double a;
      (angleAt(m, &a) == okLo ? lo : hi) = m;
    }
    double a;
    if (angleAt(okLo ? lo : hi, &a)) out->push_back(a);
  }
  for (int i = 1; i + 1 < kEdgeSamples; ++i) {
    if (!ok[i - 1] || !ok[i] || !ok[i + 1]) continue;
    const double sign = (as[i] >= as[i - 1] && as[i] >= as[i + 1])   ? 1.0
                        : (as[i] <= as[i - 1] && as[i] <= as[i + 1]) ? -1.0
                                                                     : 0.0;
    if (sign == 0.0) continue;
    double lo = ts[i - 1];
    double hi = ts[i + 1];
    constexpr double kG = 0.6180339887498949;
    auto value = [&](double t) {
      double a = 0.0;
      if (!angleAt(t, &a)) return -1e300;
      return sign * avoidAngleNear(a, as[i]);
    };
    for (int it = 0; it < kExtremeSteps; ++it) {
      const double m1 = hi - kG * (hi - lo);
      const double m2 = lo + kG * (hi - lo);
      (value(m1) > value(m2) ? hi : lo) = value(m1) > value(m2) ? m2 : m1;
    }
    double a;
    if (angleAt(0.5 * (lo + hi), &a)) out->push_back(a);
  }
}

// The candidate angles of one facet edge X0-X1: its first vertex on the cone surface and through
// either end cap, the edge tangent to the cone surface with the ends of its stretch on the cone,
// the edge crossing an end circle or reaching an end circle's axis height, and the edge crossing
// the plane of A and e2 (the band's axis through the facet).
void edgeCandidates(const BandFrame& f, Point3D X0, Point3D X1, std::vector<double>* out) {
  // A vertex on the cone surface and through either end cap.
  double two[2];
  if (lateralAngles(f, X0, two)) out->insert(out->end(), two, two + 2);
  heightAngles(f, X0, f.z0, out);
  heightAngles(f, X0, f.z1, out);
  // The edge tangent to the cone surface, and the ends of its stretch on the cone.
  avoidConeEdgeExtreme(f, X0, X1, 0, out);
  avoidConeEdgeExtreme(f, X0, X1, 1, out);
  // The edge crossing an end circle (its points at that circle's distance from P), and its
  // points whose axis height can just reach an end circle's height.
  const Point3D W = X0 - f.P;
  const Point3D E = X1 - X0;
  std::vector<double> ts;
  for (const auto& zr : {std::pair{f.z0, f.r0}, std::pair{f.z1, f.r1}}) {
    const double q = zr.first * zr.first + zr.second * zr.second;
    unitRoots(vecDot(E, E), 2.0 * vecDot(W, E), vecDot(W, W) - q, &ts);
    const double ea = vecDot(E, f.A), eb = vecDot(E, f.e2), wa = vecDot(W, f.A),
                 wb = vecDot(W, f.e2);
    unitRoots(ea * ea + eb * eb, 2.0 * (wa * ea + wb * eb), wa * wa + wb * wb - zr.first * zr.first,
              &ts);
  }
  for (const double te : ts) {
    const Point3D X = X0 + te * E;
    out->push_back(gammaOf(f, X));
    out->push_back(gammaOf(f, X) + kVecPi);
    heightAngles(f, X, f.z0, out);
    heightAngles(f, X, f.z1, out);
  }
  // The band's axis through the facet: where the edge crosses the plane of A and e2.
  const double s0 = vecDot(W, f.e1);
  const double s1 = vecDot(X1 - f.P, f.e1);
  if ((s0 <= 0.0 && s1 >= 0.0) || (s0 >= 0.0 && s1 <= 0.0)) {
    if (s0 != s1) {
      const Point3D X = X0 + (s0 / (s0 - s1)) * E;
      out->push_back(gammaOf(f, X));
      out->push_back(gammaOf(f, X) + kVecPi);
    }
  }
}

// The section of the facet by the plane of A and e2: the points of it at the end circles'
// heights.
void sectionCandidates(const BandFrame& f, const Point3D V[3], std::vector<double>* out) {
  std::vector<Point3D> sec;
  for (int e = 0; e < 3; ++e) {
    const Point3D X0 = V[e];
    const Point3D X1 = V[(e + 1) % 3];
    const double s0 = vecDot(X0 - f.P, f.e1);
    const double s1 = vecDot(X1 - f.P, f.e1);
    if (s0 != s1 && ((s0 <= 0.0 && s1 >= 0.0) || (s0 >= 0.0 && s1 <= 0.0))) {
      sec.push_back(X0 + (s0 / (s0 - s1)) * (X1 - X0));
    }
  }
  if (sec.size() < 2) return;
  const Point3D W = sec[0] - f.P;
  const Point3D E = sec[1] - sec[0];
  std::vector<double> ts;
  for (const double z : {f.z0, f.z1})
    unitRoots(vecDot(E, E), 2.0 * vecDot(W, E), vecDot(W, W) - z * z, &ts);
  for (const double te : ts) {
    const Point3D X = sec[0] + te * E;
    out->push_back(gammaOf(f, X));
    out->push_back(gammaOf(f, X) + kVecPi);
  }
}

// Every angle at which the contact of the band and the facet can begin or end: the end circles
// tangent to the facet plane, then the candidates of each edge and of the facet's section.
void bandCandidates(const BandFrame& f, const Point3D V[3], Point3D N, std::vector<double>* out) {
  const double t = vecDot(N, f.P - V[0]);
  const double A3[3] = {f.A.x, f.A.y, f.A.z};
  const double E23[3] = {f.e2.x, f.e2.y, f.e2.z};
  const double N3[3] = {N.x, N.y, N.z};
  double four[4];
  for (const auto& zr : {std::pair{f.z0, f.r0}, std::pair{f.z1, f.r1}}) {
    const int m = avoidConeCircleFacet(N3, t, zr.first, zr.second, A3, E23, four);
    out->insert(out->end(), four, four + m);
  }
  for (int e = 0; e < 3; ++e) edgeCandidates(f, V[e], V[(e + 1) % 3], out);
  sectionCandidates(f, V, out);
}

// The events of one band: candidate angles where the contact changes, flag 0 where it begins
// and 1 where it ends. Sets *always when the band meets the facet at every angle.
void bandEvents(const BandFrame& f, const Point3D V[3], Point3D N, std::vector<double>* angles,
                std::vector<int>* flags, bool* always) {
  std::vector<double> cand;
  bandCandidates(f, V, N, &cand);
  for (double& a : cand) a = avoidAngleNear(a, 0.0);
  std::sort(cand.begin(), cand.end());
  std::vector<double> uniq;
  for (const double a : cand) {
    if (uniq.empty() || a - uniq.back() > kSameAngle) uniq.push_back(a);
  }
  *always = false;
  if (uniq.empty()) {
    *always = bandMeetsFacet(f, 0.0, V, N);
    return;
  }
  const std::size_t m = uniq.size();
  // occ[j]: the contact on the arc after candidate j (the last arc wraps to the first).
  std::vector<char> occ(m);
  for (std::size_t j = 0; j < m; ++j) {
    const double next = j + 1 < m ? uniq[j + 1] : uniq[0] + kVecTwoPi;
    occ[j] = bandMeetsFacet(f, 0.5 * (uniq[j] + next), V, N) ? 1 : 0;
  }
  bool any = false;
  bool all = true;
  for (std::size_t j = 0; j < m; ++j) {
    const bool before = occ[(j + m - 1) % m] != 0;
    const bool after = occ[j] != 0;
    any = any || after;
    all = all && after;
    if (before == after) continue;
    angles->push_back(uniq[j]);
    flags->push_back(after ? 0 : 1);
  }
  *always = any && all;
}

// Turns one band's events into intervals appended to out.
void eventsToIntervals(std::vector<double>& angles, std::vector<int>& flags,
                       ConeIntervalList* out) {
  const int n = static_cast<int>(angles.size());
  if (n == 0) return;
  for (double& a : angles) a = avoidAngleNear(a, 0.0);
  avoidEventSort(n, angles.data(), flags.data());
  int last1 = -1;
  for (int i = 0; i < n; ++i) {
    if (flags[i] == 1) last1 = i;
  }
  for (int i = last1 + 1; i < n; ++i) angles[i] -= kVecTwoPi;
  avoidEventSort(n, angles.data(), flags.data());
  int first0 = n;
  for (int i = 0; i < n; ++i) {
    if (flags[i] == 0) {
      first0 = i;
      break;
    }
  }
  for (int i = 0; i < first0; ++i) angles[i] += kVecTwoPi;
  avoidEventSort(n, angles.data(), flags.data());
  bool open = false;
  double start = 0.0;
  double end = 0.0;
  auto append = [&](double a, double b) {
    if (avoidIntervalAppend(a, b, &out->count, out->ends, out->starts, kAvoidIntervalRoom) != 1) {
      out->overflow = true;
    }
  };
  for (int i = 0; i < n; ++i) {
    if (flags[i] == 0) {
      if (open) append(start, end);
      open = true;
      start = end = angles[i];
    } else if (open) {
      end = angles[i];
    }
    if (i == n - 1 && open) append(start, angles[i]);
  }
}

// The quick rejections of a facet (before any band is looked at).
bool facetCanReach(const BandFrame& base, const ConeBody* body, const Point3D V[3], Point3D N,
                   double ref, double* t) {
  const int M = body->M;
  Point3D D[3];
  for (int i = 0; i < 3; ++i) D[i] = V[i] - base.P;
  double g = 1e35;
  for (int i = 0; i < M; ++i)
    g = std::min(g, std::cos(ref) * body->z[i] - std::sin(ref) * body->r[i]);
  if (g > vecDot(D[0], base.A) && g > vecDot(D[1], base.A) && g > vecDot(D[2], base.A))
    return false;
  double m2 = 0.0;
  for (const Point3D& d : D) m2 = std::max(m2, vecDot(d, d));
  if (m2 < body->s[0]) return false;
  const double R = body->r[M - 1];
  const double s0 = vecDot(D[0], base.e1), s1 = vecDot(D[1], base.e1), s2 = vecDot(D[2], base.e1);
  if ((s0 > R && s1 > R && s2 > R) || (s0 < -R && s1 < -R && s2 < -R)) return false;
  const Point3D a = V[1] - V[0];
  const Point3D b = V[2] - V[0];
  const Point3D w = base.P - V[0];
  double u = 0.0, v = 0.0, tt = 0.0;
  if (geoSolve3x3(a.x, b.x, N.x, w.x, a.y, b.y, N.y, w.y, a.z, b.z, N.z, w.z, &u, &v, &tt) != 1) {
    return false;
  }
  *t = tt;
  if (tt * tt > body->q[M - 1]) return false;
  const Point3D foot = base.P - tt * N;
  if (u >= 0.0 && v >= 0.0 && u + v <= 1.0 && vecDot(foot - base.P, base.A) >= 0.0) return true;
  const double X = ref + body->angleOffset;
  auto angleWithA = [&](Point3D d) {
    const double len = std::sqrt(vecDot(d, d));
    return len > 0.0 ? std::acos(std::clamp(vecDot(d, base.A) / len, -1.0, 1.0)) : 0.0;
  };
  for (const Point3D& d : D) {
    if (angleWithA(d) < X) return true;
  }
  for (int e = 0; e < 3; ++e) {
    const Point3D p = D[e];
    const Point3D q = D[(e + 1) % 3];
    if (angleWithA(p + 0.001 * (q - p)) < angleWithA(p) &&
        angleWithA(p + 0.999 * (q - p)) < angleWithA(q)) {
      return true;
    }
  }
  return false;
}

void appendList(const ConeIntervalList& from, ConeIntervalList* to) {
  for (int i = 0; i < from.count; ++i) {
    if (to->count >= kAvoidIntervalRoom) {
      to->overflow = true;
      return;
    }
    to->starts[to->count] = from.starts[i];
    to->ends[to->count] = from.ends[i];
    ++to->count;
  }
  to->overflow = to->overflow || from.overflow;
}

// The facet intervals of every position first .. last appended to list, merged after each.
void facetPositions(const double P[3], const double A[3], const double e1[3], const double e2[3],
                    const ConeBody* body, int first, int last, ConeIntervalList* list) {
  auto owned = std::make_unique<ConeIntervalList>();
  ConeIntervalList& facetList = *owned;
  for (int pos = first; pos <= last; ++pos) {
    const double ref = list->count > 0 ? list->starts[list->count - 1] : kVecPi;
    avoidConeFacetIntervals(body->facetIndex[pos], P, A, e1, e2, body, ref, &facetList);
    if (facetList.count == 0 && !facetList.overflow) continue;
    appendList(facetList, list);
    avoidIntervalMerge(&list->count, list->starts, list->ends);
  }
}

}  // namespace

double avoidAngleNear(double a, double b) {
  while (a - b > kVecPi) a -= kVecTwoPi;
  while (a - b < -kVecPi) a += kVecTwoPi;
  return a;
}

void avoidEventSort(int n, double* angles, int* flags) {
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0; --j) {
      const bool later =
          angles[j - 1] > angles[j] || (angles[j - 1] == angles[j] && flags[j - 1] > flags[j]);
      if (!later) break;
      std::swap(angles[j - 1], angles[j]);
      std::swap(flags[j - 1], flags[j]);
    }
  }
}

void avoidIntervalMerge(int* count, double* starts, double* ends) {
  const int n = *count;
  if (n <= 0) return;
  for (int i = 1; i < n; ++i) {  // stable by start
    for (int j = i; j > 0 && starts[j - 1] > starts[j]; --j) {
      std::swap(starts[j - 1], starts[j]);
      std::swap(ends[j - 1], ends[j]);
    }
  }
  int m = 0;
  for (int i = 1; i < n; ++i) {
    if (starts[i] <= ends[m] + kMergeGap) {
      ends[m] = std::max(ends[m], ends[i]);
    } else {
      ++m;
      starts[m] = starts[i];
      ends[m] = ends[i];
    }
  }
  *count = m + 1;
}

int avoidIntervalAppend(double a, double b, int* count, double* ends, double* starts, int room) {
  const double s = avoidAngleNear(a, 0.0);
  const double e = avoidAngleNear(b, s + kVecPi);
  const int pieces = e > kVecPi ? 2 : 1;
  if (*count + pieces > room) return 0;
  if (pieces == 1) {
    starts[*count] = s;
    ends[*count] = e;
    ++*count;
    return 1;
  }
  starts[*count] = s;
  ends[*count] = kVecPi;
  starts[*count + 1] = -kVecPi;
  ends[*count + 1] = e - kVecTwoPi;
  *count += 2;
  return 1;
}

int avoidConePointAngles(const ConeBody* body, const double Q[3], const double P[3],
                         const double A[3], const double e1[3], const double e2[3], int band,
                         double angles[2], double alpha[2], double* H) {
  const Point3D D = v3(Q) - v3(P);
  const double h1 = vecDot(D, v3(e1));
  const double k = body->k[band];
  const double c = body->c[band];
  if (k == 0.0 && std::fabs(h1) > c) return 0;
  const double arg = body->w3[band] - (body->w4[band] - vecDot(D, D)) * body->w1[band];
  if (arg < 0.0) return 0;
  const double h = (std::sqrt(arg) - body->w2[band]) / body->w1[band];
  const double rH = k * h + c;
  if (rH <= 0.0 || std::fabs(h1 / rH) > 1.0) return 0;
  const double al = std::asin(h1 / rH);
  const double g0 = std::atan2(vecDot(D, v3(e2)), vecDot(D, v3(A)));
  const double l = std::atan2(rH * std::cos(al), h);
  angles[0] = avoidAngleNear(g0 - l, 0.0);
  angles[1] = avoidAngleNear(g0 + l, angles[0]);
  if (angles[1] < angles[0]) angles[1] += kVecTwoPi;
  alpha[0] = al;
  alpha[1] = kVecPi - al;
  *H = h;
  return 1;
}

int avoidConeCircleFacet(const double N[3], double t, double z, double r, const double A[3],
                         const double e2[3], double out[4]) {
  const double q = z * z + r * r;
  if (t * t > q || q <= 0.0) return 0;
  const double na = N[0] * A[0] + N[1] * A[1] + N[2] * A[2];
  const double ne = N[0] * e2[0] + N[1] * e2[1] + N[2] * e2[2];
  const double S = std::hypot(na, ne);
  if (S < 1e-300) return 0;
  const double phi = std::atan2(na, ne);
  const double disc = t * t * z * z - q * (t * t - r * r);
  if (disc < 0.0) return 0;
  int m = 0;
  for (const double w : {(-t * z - std::sqrt(disc)) / q, (-t * z + std::sqrt(disc)) / q}) {
    const double s = w / S;
    if (std::fabs(s) > 1.0) continue;
    const double as = std::asin(s);
    out[m++] = as - phi;
    out[m++] = avoidAngleNear(kVecPi - as - phi, as - phi + kVecPi);
  }
  return m;
}

void avoidConePoint(const double P[3], const double e1[3], const ConeBody* body, double h,
                    double alpha, double beta, const double e2[3], int band, const double A[3],
                    double out[3]) {
  const Point3D d = std::cos(beta) * v3(A) + std::sin(beta) * v3(e2);
  const Point3D n = std::cos(beta) * v3(e2) - std::sin(beta) * v3(A);
  const double r = body->k[band] * h + body->c[band];
  const Point3D X = v3(P) + h * d + r * (std::cos(alpha) * n + std::sin(alpha) * v3(e1));
  out[0] = X.x;
  out[1] = X.y;
  out[2] = X.z;
}

namespace {
void facetIntervals(int facet, const double P[3], const double A[3], const double e1[3],
                    const double e2[3], const ConeBody* body, double ref, ConeIntervalList* out) {
  const double* vx = body->vertices + 9 * static_cast<std::ptrdiff_t>(facet);
  const Point3D V[3] = {v3(vx), v3(vx + 3), v3(vx + 6)};
  const Point3D N = v3(body->facets[facet].normal);
  BandFrame f{v3(P), v3(A), v3(e1), v3(e2), 0, 0, 0, 0, 0, 0, 0};
  double t = 0.0;
  if (!facetCanReach(f, body, V, N, ref, &t)) return;
  double m2 = 0.0;
  for (const Point3D& v : V) m2 = std::max(m2, vecDot(v - f.P, v - f.P));
  const double s0 = vecDot(V[0] - f.P, f.e1), s1 = vecDot(V[1] - f.P, f.e1),
               s2 = vecDot(V[2] - f.P, f.e1);
  std::vector<double> angles;
  std::vector<int> flags;
  for (int i = 0; i + 1 < body->M; ++i) {
    if (std::fabs(body->z[i + 1] - body->z[i]) < kThinBand) continue;
    const double R = body->r[i + 1];
    if (t * t > body->q[i + 1] || m2 < body->s[i]) continue;
    if ((s0 > R && s1 > R && s2 > R) || (s0 < -R && s1 < -R && s2 < -R)) continue;
    f.z0 = body->z[i];
    f.z1 = body->z[i + 1];
    f.r0 = body->r[i];
    f.r1 = body->r[i + 1];
    f.k = body->k[i];
    f.c = body->c[i];
    f.slack = kContactSlack * (1.0 + body->q[body->M - 1]);
    angles.clear();
    flags.clear();
    bool always = false;
    bandEvents(f, V, N, &angles, &flags, &always);
    if (always) {
      if (avoidIntervalAppend(-kVecPi, kVecPi, &out->count, out->ends, out->starts,
                              kAvoidIntervalRoom) != 1) {
        out->overflow = true;
      }
      continue;
    }
    eventsToIntervals(angles, flags, out);
  }
  if (out->count > 0) avoidIntervalMerge(&out->count, out->starts, out->ends);
}
}  // namespace

int avoidConeFacetIntervals(int facet, const double P[3], const double A[3], const double e1[3],
                            const double e2[3], const ConeBody* body, double ref,
                            ConeIntervalList* out) {
  out->count = 0;
  out->overflow = false;
  if (body == nullptr || body->M < 2) return 1;  // a body needs a band
  try {
    facetIntervals(facet, P, A, e1, e2, body, ref, out);
  } catch (const std::bad_alloc&) {
    out->overflow = true;
    return 0;
  }
  return 1;
}

void avoidConeTreeIntervals(const double P[3], const double A[3], const double e1[3],
                            const double e2[3], const ConeBody* body, const ConeBoxNode* node,
                            ConeIntervalList* list) {
  if (body == nullptr || body->M < 2) return;
  const double R = body->r[body->M - 1];
  while (node != nullptr) {
    int below = 0;
    int above = 0;
    bool near = false;
    for (int c = 0; c < 8; ++c) {
      const Point3D corner{(c & 1) != 0 ? node->xmax : node->xmin,
                           (c & 2) != 0 ? node->ymax : node->ymin,
                           (c & 4) != 0 ? node->zmax : node->zmin};
      const double s = vecDot(corner - v3(P), v3(e1));
      if (std::fabs(s) <= R) near = true;
      (s < 0.0 ? below : above)++;
    }
    if (!near && (below == 0 || above == 0)) return;
    if (node->left == nullptr) {
      try {
        facetPositions(P, A, e1, e2, body, node->first, node->last, list);
      } catch (const std::bad_alloc&) {
        list->overflow = true;
      }
      return;
    }
    avoidConeTreeIntervals(P, A, e1, e2, body, node->left, list);
    node = node->right;
  }
}

int avoidConeFreeIntervals(const double P[3], const double A[3], double a0, double a1, double* out0,
                           double* out1) {
  if (P == nullptr || A == nullptr || out0 == nullptr || out1 == nullptr) return 0;
  const double h = std::hypot(A[0], A[1]);
  if (std::fabs(A[0]) < kVerticalAxis && std::fabs(A[1]) < kVerticalAxis) return 0;
  const double e1[3] = {-A[1] / h, A[0] / h, 0.0};
  const Point3D e2v = vecCross(v3(e1), v3(A));
  const double e2[3] = {e2v.x, e2v.y, e2v.z};
  std::unique_ptr<ConeIntervalList> owned;
  try {
    owned = std::make_unique<ConeIntervalList>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ConeIntervalList& list = *owned;
  list.starts[0] = -kVecPi;
  list.ends[0] = a0;
  list.starts[1] = a1;
  list.ends[1] = kVecPi;
  list.count = 2;
  try {
    for (const ConeBody* body : g.bodies) {
      if (body == nullptr) continue;
      if (g.treeWalk) {
        avoidConeTreeIntervals(P, A, e1, e2, body, body->root, &list);
      } else {
        facetPositions(P, A, e1, e2, body, 0, body->lastIndex, &list);
      }
      avoidIntervalMerge(&list.count, list.starts, list.ends);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (list.overflow) return 0;
  if (list.count > 2) {
    for (int i = 0; i + 1 < list.count; ++i) {
      if (list.starts[i + 1] - list.ends[i] < kAvoidNarrowGap) {
        list.ends[i] = list.starts[i + 1] + kGapOverlap;
      }
    }
    avoidIntervalMerge(&list.count, list.starts, list.ends);
  }
  if (list.count < 2) return 0;  // everything occupied: no free window
  *out0 = list.ends[0];
  *out1 = list.starts[1];
  return 1;
}

int avoidConeInstallBodyForTest(int slot, const ConeBody* body) {
  if (slot < 0 || slot > 2) return 0;
  g.bodies[slot] = body;
  return 1;
}

void avoidConeSetTreeWalkForTest(int on) { g.treeWalk = on != 0; }

void avoidConeResetState() { g = State{}; }
