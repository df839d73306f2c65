// tpc_fiveaxis.cpp - the tilted tool: its axis along a move, the gouge of a tilted cutter, the
// holder bands against the part and the tilt limit.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tpc_internal.h"
#include "tpc_vec.h"

namespace tpc {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = kPi / 180.0;

using vec::add;
using vec::cross;
using vec::dot;
using vec::len;
using vec::mul;
using vec::pointSegment;
using vec::sub;

// Closest point of triangle t to p (by the regions of its vertices, edges and face).
Vec3 closestOnTriangle(const Vec3& p, const Triangle& t) {
  const Vec3 &a = t.v[0], &b = t.v[1], &c = t.v[2];
  const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec3 bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return add(a, mul(ab, d1 / (d1 - d3)));
  const Vec3 cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return add(a, mul(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return add(b, mul(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double den = va + vb + vc;
  if (!(std::fabs(den) > 0)) {
    // A degenerate triangle: the nearest of its edges.
    Vec3 best = a;
    double bd = kInf;
    for (int e = 0; e < 3; ++e) {
      const Vec3 &q0 = t.v[e], &q1 = t.v[(e + 1) % 3];
      const Vec3 d = sub(q1, q0);
      const double dd = dot(d, d);
      const double s = dd > 0 ? std::clamp(dot(sub(p, q0), d) / dd, 0.0, 1.0) : 0.0;
      const Vec3 q = add(q0, mul(d, s));
      const double dist = len(sub(p, q));
      if (dist < bd) {
        bd = dist;
        best = q;
      }
    }
    return best;
  }
  const double v = vb / den, w = vc / den;
  return add(a, add(mul(ab, v), mul(ac, w)));
}

// Distance between the segments p0-p1 and q0-q1.
double segmentSegment(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1) {
  const Vec3 d1 = sub(p1, p0), d2 = sub(q1, q0), r = sub(p0, q0);
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) return len(r);
  if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2), den = a * e - b * b;
      s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return len(sub(add(p0, mul(d1, s)), add(q0, mul(d2, t))));
}

// True when the segment p-q meets the triangle (its plane crossing lies inside or on it).
bool segmentHitsTriangle(const Vec3& p, const Vec3& q, const Triangle& t) {
  const Vec3 n = cross(sub(t.v[1], t.v[0]), sub(t.v[2], t.v[0]));
  const double sp = dot(n, sub(p, t.v[0])), sq = dot(n, sub(q, t.v[0]));
  if ((sp > 0 && sq > 0) || (sp < 0 && sq < 0) || sp == sq) return false;
  const Vec3 x = add(p, mul(sub(q, p), sp / (sp - sq)));
  for (int e = 0; e < 3; ++e) {
    const Vec3 edge = sub(t.v[(e + 1) % 3], t.v[e]);
    if (dot(cross(edge, sub(x, t.v[e])), n) < 0) return false;
  }
  return true;
}

// Two unit vectors that make a right-handed frame with the unit axis a.
void frameOf(const Vec3& a, Vec3& e1, Vec3& e2) {
  const Vec3 h = std::fabs(a.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  e1 = cross(h, a);
  e1 = mul(e1, 1 / len(e1));
  e2 = cross(a, e1);
}

double turnOf(const Move& m) { return std::acos(std::clamp(dot(m.axisFrom, m.axisTo), -1.0, 1.0)); }

// Pieces a move is cut into so that each is at most `step` long and turns the axis at most
// `angle` (radians).
int piecesOf(const Move& m, double step, double angle) {
  const double plan = curveLength(moveCurve(m));
  const double dz = m.to.z - m.from.z;
  const double length = std::sqrt(plan * plan + dz * dz);
  const double n = std::max({1.0, std::ceil(length / step), std::ceil(turnOf(m) / angle)});
  return static_cast<int>(std::min(n, 1e6));
}

double moveLength(const Move& m) {
  const double plan = curveLength(moveCurve(m));
  const double dz = m.to.z - m.from.z;
  return std::sqrt(plan * plan + dz * dz);
}

// The boxes of the triangles: low and high corner.
struct Box {
  Vec3 lo, hi;
};
std::vector<Box> boxesOf(const Mesh& mesh) {
  std::vector<Box> out(mesh.triangles.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    const Triangle& t = mesh.triangles[k];
    Box& b = out[k];
    b.lo = b.hi = t.v[0];
    for (const Vec3& v : t.v) {
      b.lo = Vec3{std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z)};
      b.hi = Vec3{std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z)};
    }
  }
  return out;
}

// The candidates of a move: triangles whose box comes within `reach` of the box of the move's
// tip positions.
void candidates(const std::vector<Box>& boxes, const Move& m, double reach, std::vector<int>& out) {
  double x0, y0, x1, y1;
  curveBox(moveCurve(m), x0, y0, x1, y1);
  const double z0 = std::min(m.from.z, m.to.z) - reach, z1 = std::max(m.from.z, m.to.z) + reach;
  out.clear();
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const Box& b = boxes[k];
    if (b.hi.x < x0 - reach || b.lo.x > x1 + reach || b.hi.y < y0 - reach || b.lo.y > y1 + reach ||
        b.hi.z < z0 || b.lo.z > z1)
      continue;
    out.push_back(static_cast<int>(k));
  }
}

// Bounding spheres of the triangles, for a cheap first test.
struct Sphere {
  Vec3 c;
  double r = 0;
};
std::vector<Sphere> spheresOf(const Mesh& mesh) {
  std::vector<Sphere> s(mesh.triangles.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    const Triangle& t = mesh.triangles[k];
    s[k].c = mul(add(add(t.v[0], t.v[1]), t.v[2]), 1.0 / 3.0);
    for (const Vec3& v : t.v) s[k].r = std::max(s[k].r, len(sub(v, s[k].c)));
  }
  return s;
}

// The holder walk: clearance of the bands at a tool position, the least over every candidate.
struct BandProbe {
  const Mesh& mesh;
  const std::vector<Sphere>& spheres;
  const std::vector<Band>& bands;
  // The least (distance - radius) over the bands.
  double clearance(const Vec3& tip, const Vec3& axis, const std::vector<int>& cands) const {
    double best = kInf;
    for (const Band& b : bands) {
      const Vec3 p = add(tip, mul(axis, b.z0)), q = add(tip, mul(axis, b.z1));
      for (const int k : cands) {
        const Sphere& s = spheres[static_cast<std::size_t>(k)];
        if (pointSegment(s.c, p, q) - s.r - b.radius >= best) continue;
        const double d =
            slabDistance(tip, axis, b.z0, b.z1, mesh.triangles[static_cast<std::size_t>(k)]) -
            b.radius;
        best = std::min(best, d);
      }
    }
    return best;
  }
};

// The triangle in the frame (e1, e2, axis) of a tool standing on `tip` (see frameOf).
Triangle toolLocal(const Triangle& t, const Vec3& tip, const Vec3& e1, const Vec3& e2,
                   const Vec3& axis) {
  Triangle local;
  for (int i = 0; i < 3; ++i) {
    const Vec3 d = sub(t.v[i], tip);
    local.v[i] = {dot(d, e1), dot(d, e2), dot(d, axis)};
  }
  return local;
}

// The triangle in the frame of a tool standing on `tip` along the unit `axis` (its z axis).
Triangle toolLocal(const Triangle& t, const Vec3& tip, const Vec3& axis) {
  Vec3 e1, e2;
  frameOf(axis, e1, e2);
  return toolLocal(t, tip, e1, e2, axis);
}

// The triangle's part between the planes z = z0 and z = z1 (a convex polygon, maybe empty).
int clipSlab(const Triangle& t, double z0, double z1, Vec3 out[5]) {
  Vec3 a[5], b[5];
  int n = 3;
  for (int i = 0; i < 3; ++i) a[i] = t.v[i];
  auto clip = [](const Vec3* in, int count, double z, double side, Vec3* res) {
    int m = 0;
    for (int i = 0; i < count; ++i) {
      const Vec3 &p = in[i], &q = in[(i + 1) % count];
      const double dp = side * (p.z - z), dq = side * (q.z - z);
      if (dp >= 0) res[m++] = p;
      if ((dp >= 0) != (dq >= 0)) res[m++] = add(p, mul(sub(q, p), dp / (dp - dq)));
    }
    return m;
  };
  n = clip(a, n, z0, 1.0, b);
  n = clip(b, n, z1, -1.0, out);
  return n;
}

}  // namespace

double slabDistance(const Vec3& tip, const Vec3& axis, double z0, double z1, const Triangle& t) {
  const Triangle local = toolLocal(t, tip, axis);
  Vec3 poly[5];
  const int n = clipSlab(local, z0, z1, poly);
  if (n == 0) return kInf;
  // Every point of the clipped part lies between the planes, so its distance from the axis
  // segment is its distance from the axis.
  const Vec3 p{0, 0, z0}, q{0, 0, z1};
  double best = kInf;
  if (n < 3) {
    for (int i = 0; i < n; ++i) best = std::min(best, std::hypot(poly[i].x, poly[i].y));
    if (n == 2) best = std::min(best, segmentSegment(p, q, poly[0], poly[1]));
    return best;
  }
  for (int i = 1; i + 1 < n; ++i)
    best = std::min(best, segmentTriangleDistance(p, q, Triangle{{poly[0], poly[i], poly[i + 1]}}));
  return best;
}

Vec3 moveAxis(const Move& m, double u) {
  const double th = turnOf(m);
  if (th < 1e-12) return m.axisFrom;
  const double s = std::sin(th);
  Vec3 a;
  if (s > 1e-9) {
    a = add(mul(m.axisFrom, std::sin((1 - u) * th) / s), mul(m.axisTo, std::sin(u * th) / s));
  } else {
    a = add(mul(m.axisFrom, 1 - u), mul(m.axisTo, u));  // opposite ends: no even turn exists
  }
  const double n = len(a);
  return n > 1e-12 ? mul(a, 1 / n) : m.axisFrom;
}

bool moveTilted(const Move& m) {
  auto upright = [](const Vec3& a) {
    return std::fabs(a.x) <= 1e-12 && std::fabs(a.y) <= 1e-12 && a.z > 0;
  };
  return !upright(m.axisFrom) || !upright(m.axisTo);
}

double segmentTriangleDistance(const Vec3& p, const Vec3& q, const Triangle& t) {
  if (segmentHitsTriangle(p, q, t)) return 0;
  double d = std::min(len(sub(p, closestOnTriangle(p, t))), len(sub(q, closestOnTriangle(q, t))));
  for (int e = 0; e < 3; ++e) d = std::min(d, segmentSegment(p, q, t.v[e], t.v[(e + 1) % 3]));
  return d;
}

double penetrationTilted(const Triangle& t, const Tool& tool, double allowance, const Vec3& tip,
                         const Vec3& axis) {
  const Triangle local = toolLocal(t, tip, axis);
  return penetrationTriangle(local, tool, allowance, Vec3{0, 0, 0});
}

namespace {

// Drops from the candidates of a move every triangle that the walk's bound would pass over at
// each of the move's samples (`tips`, `axes`), before the walk: a bound that cannot pass `worst`,
// the deepest so far, at the move's start cannot pass it later. The bound is the distance of the
// triangle's sphere from the core's axis, a half-line from the corner's height; at any sample it
// is at least the distance from the middle sample's half-line less how far the samples' half-lines
// stray from that one near the sphere: the bases by at most `shift`, the axes by at most `turn`
// per unit of length along them. A margin far above the rounding of the walk's own bound keeps
// every triangle the walk could visit, so the walk visits the same triangles in the same order.
void keepReachable(const std::vector<Sphere>& spheres, const std::vector<Vec3>& tips,
                   const std::vector<Vec3>& axes, const Tool& tool, double rho, double worst,
                   std::vector<int>& cands) {
  if (!(worst > -kInf) || tips.empty()) return;
  const std::size_t mid = tips.size() / 2;
  const Vec3 axis = axes[mid], base = add(tips[mid], mul(axis, tool.corner));
  double shift = 0, turn = 0;
  for (std::size_t i = 0; i < tips.size(); ++i) {
    shift = std::max(shift, len(sub(add(tips[i], mul(axes[i], tool.corner)), base)));
    turn = std::max(turn, len(sub(axes[i], axis)));
  }
  const double core = tool.radius - tool.corner;
  std::size_t kept = 0;
  for (const int k : cands) {
    const Sphere& sp = spheres[static_cast<std::size_t>(k)];
    const Vec3 d = sub(sp.c, base);
    const double along = std::max(0.0, dot(d, axis));
    const double far = len(d);
    const double margin = 1e-9 * (1 + far + len(base) + shift);
    const double least =
        len(sub(d, mul(axis, along))) - shift - turn * (far + shift) - sp.r - core - margin;
    if (!(rho - least <= worst)) cands[kept++] = k;
  }
  cands.resize(kept);
}

}  // namespace

double tiltedGouge(const Path& path, const Mesh& part, const Gouge3DOptions& options, Follow follow,
                   Result& res, long& moves) {
  double worst = -kInf;
  moves = 0;
  std::vector<int> cands;
  std::vector<Sphere> spheres;
  std::vector<Box> boxes;
  std::vector<Vec3> tips, axes;
  for (const Move& m : path.moves) {
    if (!walked(follow, m) || !moveTilted(m)) continue;
    if (spheres.empty()) spheres = spheresOf(part), boxes = boxesOf(part);
    ++moves;
    const Tool& tool = path.passes[static_cast<std::size_t>(m.pass)].tool;
    // A tilted shank reaches as far as the part is tall; every triangle near the move counts.
    const double reach =
        tool.radius + options.allowance +
        std::max(part.hi.z - part.lo.z, std::max(part.hi.x - part.lo.x, part.hi.y - part.lo.y));
    candidates(boxes, m, reach, cands);
    // Moves followed are sampled all along, the others at their ends.
    const int n = followed(follow, m) ? piecesOf(m, sampleStep(tool), 0.5 * kDeg) : 1;
    // A negative allowance shrinks the core inside the tool's own (cutterCore): the bounds taken
    // about the tool's own core stay bounds.
    const Core grown = cutterCore(tool, options.allowance, Vec3{0, 0, 0});
    const double rho = grown.rho;
    const double core = tool.radius - tool.corner;
    tips.clear();
    axes.clear();
    for (int i = 0; i <= n; ++i) {
      const double u = static_cast<double>(i) / n;
      tips.push_back(movePoint(m, u));
      axes.push_back(moveAxis(m, u));
    }
    if (!options.plainScan) keepReachable(spheres, tips, axes, tool, rho, worst, cands);
    int hint = -1;
    for (int i = 0; i <= n; ++i) {
      const Vec3 &tip = tips[static_cast<std::size_t>(i)],
                 &axis = axes[static_cast<std::size_t>(i)];
      // The core runs up the axis from the corner's height: no point of a triangle lies nearer
      // it than the triangle's sphere allows, so a triangle whose bound cannot pass the deepest
      // so far of the whole walk is passed over (the deepest, where and on which move, stays
      // exact: a sample that cannot raise it needs no exact figure).
      // The triangle deepest at the last sample goes first: the bound then passes over most.
      const Vec3 base = add(tip, mul(axis, tool.corner));
      double here = -kInf;
      int deepest = -1;
      // The tool's frame, once for every triangle of the sample (penetrationTilted's).
      Vec3 e1, e2;
      frameOf(axis, e1, e2);
      // A triangle changes nothing unless it reaches deeper than the deepest of the sample so far
      // (which is never deeper than the walk's deepest): its distance is searched only below that
      // one's, with a margin far above the rounding of rho - distance (penetrationTriangle's
      // figure), so every triangle that does reach deeper gets its exact figure.
      auto visit = [&](int k) {
        const Triangle local =
            toolLocal(part.triangles[static_cast<std::size_t>(k)], tip, e1, e2, axis);
        const double cutoff = here > -kInf && !options.plainScan
                                  ? rho - here + 1e-9 * (1 + std::fabs(rho) + std::fabs(here))
                                  : kInf;
        const double pen = rho - triangleCore(grown, local, cutoff).dist;
        if (pen > here) here = pen, deepest = k;
        if (pen > worst) {
          worst = pen;
          if (pen > res.worst) setWorst(res, pen, tip, &m);
        }
      };
      if (hint >= 0 && !options.plainScan) visit(hint);
      for (const int k : cands) {
        const Sphere& sp = spheres[static_cast<std::size_t>(k)];
        const Vec3 d = sub(sp.c, base);
        const double along = std::max(0.0, dot(d, axis));
        const double bound = len(sub(d, mul(axis, along))) - sp.r - core;
        if (!options.plainScan && (k == hint || rho - bound <= std::max(here, worst))) continue;
        visit(k);
      }
      if (deepest >= 0) hint = deepest;
    }
  }
  return worst;
}

Result checkHolder(const Path& path, const Mesh& part, const std::vector<Band>& bands,
                   const HolderOptions& options) {
  if (part.triangles.empty()) return notRun("H", "the part has no triangles");
  if (!(options.tol > 0)) return notRun("H", "tol must be > 0");
  double top = 0, widest = 0;
  for (const Band& b : bands) {
    if (!(b.radius > 0) || !(b.z1 > b.z0) || !(b.z0 >= 0) || !std::isfinite(b.z1))
      return notRun("H", "a band needs radius > 0 and 0 <= z0 < z1");
    top = std::max(top, b.z1);
    widest = std::max(widest, b.radius);
  }
  if (bands.empty()) return notRun("H", "no band");
  double narrowest = kInf;
  for (const Band& b : bands) narrowest = std::min(narrowest, b.radius);
  const double spacing = std::max(0.25 * narrowest, options.tol);
  Result res;
  res.worst = -kInf;
  const std::vector<Sphere> spheres = spheresOf(part);
  const std::vector<Box> boxes = boxesOf(part);
  const BandProbe probe{part, spheres, bands};
  std::vector<int> cands;
  long hits = 0, points = 0;
  std::vector<int> boxed;
  for (const Move& m : path.moves) {
    const double turn = turnOf(m), length = moveLength(m);
    // Every band point along the move lies within `sway` of its place at the move's middle.
    const double sway = 0.5 * (length + top * turn) * (1 + 1e-9) + options.tol;
    candidates(boxes, m, top + widest, boxed);
    cands.clear();
    const Vec3 tip = movePoint(m, 0.5), axis = moveAxis(m, 0.5);
    for (const int k : boxed) {
      const Sphere& sp = spheres[static_cast<std::size_t>(k)];
      for (const Band& b : bands) {
        const double d = pointSegment(sp.c, add(tip, mul(axis, b.z0)), add(tip, mul(axis, b.z1)));
        if (d - sp.r - b.radius <= sway) {
          cands.push_back(k);
          break;
        }
      }
    }
    // Between two positions no point of a band moves farther than this per unit of u, and a
    // band's clearance changes no faster than its points move.
    const double speed = length + top * turn;
    struct Pt {
      double u, c;
    };
    auto probeAt = [&](double u) {
      return Pt{u, probe.clearance(movePoint(m, u), moveAxis(m, u), cands)};
    };
    auto note = [&](const Pt& p) {
      if (-p.c > res.worst) setWorst(res, -p.c, movePoint(m, p.u), &m);
    };
    const double n =
        std::min(1e6, std::max({1.0, std::ceil(turn / (0.5 * kDeg)), std::ceil(speed / spacing)}));
    Pt a = probeAt(0);
    note(a);
    for (int i = 1; i <= n; ++i) {
      const Pt b = probeAt(i / n);
      note(b);
      if (m.kind == MoveKind::Feed) {
        ++points;
        if (-b.c > options.tol) ++hits;
      }
      // Halve where the clearance between the two may dip below -tol.
      std::vector<std::pair<Pt, Pt>> stack{{a, b}};
      while (!stack.empty()) {
        const auto [l, r] = stack.back();
        stack.pop_back();
        const double span = (r.u - l.u) * speed;
        if (0.5 * (l.c + r.c - span) >= -options.tol || span <= options.tol) continue;
        const Pt mid = probeAt(0.5 * (l.u + r.u));
        note(mid);
        stack.push_back({l, mid});
        stack.push_back({mid, r});
      }
      a = b;
    }
  }
  res.ok = !(res.worst > options.tol);
  std::string s =
      std::string("H ") + (res.ok ? "ok: " : "FAIL: ") + "holder penetration " + num(res.worst);
  if (!res.ok) s += " > tol " + num(options.tol);
  s += "; " + std::to_string(hits) + " of " + std::to_string(points) + " feed positions collide";
  if (res.line > 0) s += placeText(path, res);
  res.message = s;
  res.uncutArea = points > 0 ? static_cast<double>(hits) / points : 0;
  return res;
}

Result checkTiltLimit(const Path& path, double maxDegrees) {
  Result res;
  if (!(maxDegrees >= 0)) return notRun("T", "the tilt limit must be >= 0");
  res.worst = 0;
  for (const Move& m : path.moves) {
    for (const Vec3* a : {&m.axisFrom, &m.axisTo}) {
      const double deg = std::acos(std::clamp(a->z, -1.0, 1.0)) / kDeg;
      if (deg > res.worst) setWorst(res, deg, a == &m.axisFrom ? m.from : m.to, &m);
    }
  }
  res.ok = res.worst <= maxDegrees + 1e-6;
  res.message = std::string("T ") + (res.ok ? "ok: " : "FAIL: ") + "largest tilt " +
                num(res.worst) + " degrees" + (res.ok ? " <= " : " > ") + num(maxDegrees);
  if (res.line > 0) res.message += placeText(path, res);
  return res;
}

}  // namespace tpc
