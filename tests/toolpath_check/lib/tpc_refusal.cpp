// tpc_refusal.cpp - the judgement of a refusal: whether any tool axis about the refused place
// keeps both the cutter (grown by the allowance) and the holder (grown by its clearance) out of
// the part. The tool is a few solid cylinders along its axis, each grown by a radius; the part's
// distance from each is exact (the triangle cut at the cylinder's top, each side against a
// half-infinite cylinder), and the axes are tried on a grid of tilt and C. The penetration moves
// no faster than the farthest core point from the pivot times the axis's turn, which lets the
// grid pass over axes that a neighbour's depth already shows colliding.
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

// A solid cylinder along the axis from z0 to z1 above the tip, of radius w, grown by `grow`.
struct Piece {
  double z0 = 0, z1 = 0, w = 0, grow = 0;
  bool cutter = false;
};

std::vector<Piece> piecesOf(const ToolBody& body) {
  std::vector<Piece> out;
  const double r = body.cutter.corner, big = body.cutter.radius;
  out.push_back(Piece{r, std::max(r, body.freeLength - r), big - r, r + body.allowance, true});
  for (const Band& b : body.bands)
    out.push_back(Piece{b.z0, b.z1, b.radius, body.clearance, false});
  return out;
}

// A convex polygon of at most 4 vertices: the part of a triangle on one side of a level plane.
struct Poly {
  Vec3 v[4];
  int n = 0;
};

// The part of t with side * (z - level) >= 0.
Poly clipSide(const Triangle& t, double level, double side) {
  Poly out;
  for (int i = 0; i < 3; ++i) {
    const Vec3& a = t.v[i];
    const Vec3& b = t.v[(i + 1) % 3];
    const double da = side * (a.z - level), db = side * (b.z - level);
    if (da >= 0) out.v[out.n++] = a;
    if ((da >= 0) != (db >= 0)) {
      Vec3 p = add(a, mul(sub(b, a), da / (da - db)));
      p.z = level;
      out.v[out.n++] = p;
    }
  }
  return out;
}

// Signed distance from a triangle in the tool's frame to the piece's cylinder: exact outside; a
// triangle in it reads the depth of its deepest point below the side or the bottom (the top is
// not counted, so near the top it may read deeper than it is). The part at or below the top is
// as near the cylinder as the cylinder running up from its bottom without end; the part at or
// above the top as near as the one running down from its top (mirrored).
double pieceDistance(const Piece& p, const Triangle& local) {
  double best = kInf;
  const Poly lower = clipSide(local, p.z1, -1.0);
  const Core up{0, 0, p.z0, p.w, p.grow};
  for (int i = 1; i + 1 < lower.n; ++i)
    best =
        std::min(best, triangleCore(up, Triangle{{lower.v[0], lower.v[i], lower.v[i + 1]}}).dist);
  if (lower.n > 0 && lower.n < 3) {
    const Vec3& a = lower.v[0];
    const Vec3& b = lower.v[lower.n - 1];
    best = std::min(best, triangleCore(up, Triangle{{a, b, b}}).dist);
  }
  const Poly upper = clipSide(local, p.z1, 1.0);
  const Core down{0, 0, -p.z1, p.w, p.grow};
  auto mirror = [](Vec3 v) { return Vec3{v.x, v.y, -v.z}; };
  for (int i = 1; i + 1 < upper.n; ++i)
    best = std::min(best, triangleCore(down, Triangle{{mirror(upper.v[0]), mirror(upper.v[i]),
                                                       mirror(upper.v[i + 1])}})
                              .dist);
  if (upper.n > 0 && upper.n < 3) {
    const Vec3 a = mirror(upper.v[0]), b = mirror(upper.v[upper.n - 1]);
    best = std::min(best, triangleCore(down, Triangle{{a, b, b}}).dist);
  }
  return best;
}

// The body against the triangles that can reach it from any axis about one pivot. The triangles
// are kept in clusters (a grid of cells over the reach), each with a sphere about its members'
// spheres, so that most of them are passed over a cluster at a time; the triangle and piece that
// were deepest at the last position are tried first, so that a position that collides about as
// deeply as its neighbour stops at once.
class BodyProbe {
 public:
  BodyProbe(const Mesh& part, const ToolBody& body, const Vec3& centre, double reach)
      : part_(part), pieces_(piecesOf(body)) {
    const double cell = std::max(reach / 8, 1e-9);
    struct Item {
      long long key;
      int tri;
      Vec3 c;
      double r;
    };
    std::vector<Item> items;
    for (std::size_t k = 0; k < part.triangles.size(); ++k) {
      const Triangle& t = part.triangles[k];
      Vec3 c = mul(add(add(t.v[0], t.v[1]), t.v[2]), 1.0 / 3.0);
      double r = 0;
      for (const Vec3& v : t.v) r = std::max(r, len(sub(v, c)));
      if (!(len(sub(c, centre)) - r <= reach)) continue;
      auto idx = [&](double v, double o) {
        return static_cast<long long>(std::floor((v - o) / cell)) + 64;
      };
      const long long key =
          (idx(c.x, centre.x) * 256 + idx(c.y, centre.y)) * 256 + idx(c.z, centre.z);
      items.push_back(Item{key, static_cast<int>(k), c, r});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return a.key < b.key || (a.key == b.key && a.tri < b.tri);
    });
    for (std::size_t i = 0; i < items.size();) {
      std::size_t j = i;
      Vec3 mid{0, 0, 0};
      while (j < items.size() && items[j].key == items[i].key) mid = add(mid, items[j++].c);
      mid = mul(mid, 1.0 / static_cast<double>(j - i));
      double r = 0;
      for (std::size_t k = i; k < j; ++k) r = std::max(r, len(sub(items[k].c, mid)) + items[k].r);
      clusters_.push_back(Cluster{mid, r, static_cast<int>(i), static_cast<int>(j)});
      for (std::size_t k = i; k < j; ++k) {
        tris_.push_back(items[k].tri);
        centres_.push_back(items[k].c);
        radii_.push_back(items[k].r);
      }
      i = j;
    }
  }

  // The penetration at (tip, axis), starting from `floor`; stops as soon as it exceeds `stop`
  // (the value returned is then a lower bound). `reach` gets the same with every distance taken
  // as at least 0 (each piece's penetration at most its growth): unlike the depth inside, it
  // changes no faster than the pieces' points move.
  double at(const Vec3& tip, const Vec3& axis, double floor, double stop, bool* cutter,
            double* reach) const {
    Vec3 e1 = cross(std::fabs(axis.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}, axis);
    e1 = mul(e1, 1 / len(e1));
    const Vec3 e2 = cross(axis, e1);
    double worst = floor, clamped = floor;
    bool worstCutter = false;
    int worstPiece = -1, worstTri = -1;
    auto done = [&]() {
      if (cutter != nullptr) *cutter = worstCutter;
      if (reach != nullptr) *reach = clamped;
      if (worstPiece >= 0) hintPiece_ = worstPiece, hintTri_ = worstTri;
      return worst;
    };
    // One triangle against one piece; true when the value passed `stop`.
    auto visit = [&](int pi, std::size_t i) {
      const Piece& p = pieces_[static_cast<std::size_t>(pi)];
      const Triangle& t = part_.triangles[static_cast<std::size_t>(tris_[i])];
      Triangle local;
      for (int v = 0; v < 3; ++v) {
        const Vec3 d = sub(t.v[v], tip);
        local.v[v] = {dot(d, e1), dot(d, e2), dot(d, axis)};
      }
      const double dist = pieceDistance(p, local);
      clamped = std::max(clamped, p.grow - std::max(dist, 0.0));
      if (p.grow - dist > worst) {
        worst = p.grow - dist;
        worstCutter = p.cutter;
        worstPiece = pi;
        worstTri = static_cast<int>(i);
        return worst > stop;
      }
      return false;
    };
    if (hintPiece_ >= 0 && static_cast<std::size_t>(hintTri_) < tris_.size() &&
        visit(hintPiece_, static_cast<std::size_t>(hintTri_)))
      return done();
    for (std::size_t pi = 0; pi < pieces_.size(); ++pi) {
      const Piece& p = pieces_[pi];
      const Vec3 a = add(tip, mul(axis, p.z0)), b = add(tip, mul(axis, p.z1));
      for (const Cluster& cl : clusters_) {
        const double cb = pointSegment(cl.c, a, b) - cl.r - p.w;
        if (cb > 0 && p.grow - cb <= worst) continue;
        for (int k = cl.first; k < cl.last; ++k) {
          const std::size_t i = static_cast<std::size_t>(k);
          const double bound = pointSegment(centres_[i], a, b) - radii_[i] - p.w;
          // A triangle that may reach the core may read any depth.
          if (bound > 0 && p.grow - bound <= worst) continue;
          if (visit(static_cast<int>(pi), i)) return done();
        }
      }
    }
    return done();
  }

 private:
  struct Cluster {
    Vec3 c;
    double r = 0;
    int first = 0, last = 0;
  };
  const Mesh& part_;
  std::vector<Piece> pieces_;
  std::vector<Cluster> clusters_;
  std::vector<int> tris_;
  std::vector<Vec3> centres_;
  std::vector<double> radii_;
  mutable int hintPiece_ = -1, hintTri_ = -1;
};

// The farthest point of the pieces' cores from the point `height` above the tip on the axis,
// and the farthest point of the grown pieces from it.
void bodyReach(const std::vector<Piece>& pieces, double height, double& core, double& grown) {
  core = 0;
  grown = 0;
  for (const Piece& p : pieces) {
    const double c = std::hypot(std::max(std::fabs(p.z0 - height), std::fabs(p.z1 - height)), p.w);
    core = std::max(core, c);
    grown = std::max(grown, c + p.grow);
  }
}

Vec3 axisOf(double tiltDeg, double cDeg) {
  const double t = tiltDeg * kDeg, c = cDeg * kDeg;
  if (tiltDeg <= 0) return {0, 0, 1};
  return {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

// C - centre in (-180, 180].
double cOffset(double c, double centre) {
  double d = std::fmod(c - centre, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

struct Tally {
  AxisVerdict v;
  bool done = false;  // a free axis was found on an earlier row
  double nearest = kInf;
  double least = kInf;
  bool clearsPart = false;  // with a stock: an axis cleared the part and met the stock
};

// The verdict against part and stock: which axis is free and how, or what blocks the least.
std::string stockVerdictText(const AxisVerdict& v) {
  if (v.free) {
    return "free axis clears part and stock at tilt " + num(v.tilt) + ", C " + num(v.c) +
           " (clearance " + num(v.value) + "; stock depth " +
           (v.stockDepth == -kInf ? std::string("none") : num(v.stockDepth)) + ")";
  }
  const bool inStock = v.part == "stock";
  return "no axis clears part and stock (least depth " + num(v.value) + " of the " +
         (inStock ? "holder in the stock" : v.part + " in the part") + " at tilt " + num(v.tilt) +
         ", C " + num(v.c) + ")";
}

std::string verdictText(const char* what, const AxisVerdict& v) {
  std::string s = std::string("A ") + what + ": ";
  if (!v.searched) return s + "not searched (no C range given)";
  if (v.stockJudged) {
    return s + stockVerdictText(v) + "; " + std::to_string(v.axes) + " axes, " +
           std::to_string(v.inStock) + " clear of the part in the stock";
  }
  if (v.free) {
    s += "free axis exists at tilt " + num(v.tilt) + ", C " + num(v.c) + " (clearance " +
         num(v.value) + ")";
  } else {
    s += "no free axis in the ranges (least depth " + num(v.value) + " of the " + v.part +
         " at tilt " + num(v.tilt) + ", C " + num(v.c) + ")";
  }
  return s + "; " + std::to_string(v.axes) + " axes";
}

}  // namespace

double bodyPenetration(const Mesh& part, const ToolBody& body, const Vec3& tip, const Vec3& axis,
                       std::string* piece, double floor) {
  double core = 0, grown = 0;
  bodyReach(piecesOf(body), 0, core, grown);
  const BodyProbe probe(part, body, tip, grown);
  bool cutter = false;
  const double l = len(axis);
  const double v =
      probe.at(tip, l > 0 ? mul(axis, 1 / l) : Vec3{0, 0, 1}, floor, kInf, &cutter, nullptr);
  if (piece != nullptr) *piece = cutter ? "cutter" : "holder";
  return v;
}

AxisSearchResult searchFreeAxis(const Mesh& part, const ToolBody& body, const AxisSearch& s) {
  AxisSearchResult res;
  const double al = len(s.axis);
  const Vec3 asked = al > 0 ? mul(s.axis, 1 / al) : Vec3{0, 0, 1};
  const Vec3 pivot = add(s.tip, mul(asked, s.pivotHeight));
  double lip = 0, grown = 0;
  const std::vector<Piece> pieces = piecesOf(body);
  bodyReach(pieces, s.pivotHeight, lip, grown);
  const BodyProbe probe(part, body, pivot, grown);
  // Clearances beyond a cutter radius are not told apart.
  const double floor = -std::max({body.cutter.radius, 2 * s.margin, 1e-9});
  const double dt = std::max(s.tiltStep, 1e-3), tmax = std::max(s.tiltMax, 0.0);
  const bool centred = std::isfinite(s.cCentre);
  const double margin = std::max(s.margin, 0.0);
  Tally tally[3];
  tally[0].v.searched = centred;
  tally[1].v.searched = centred;
  tally[2].v.searched = true;
  for (Tally& t : tally) t.v.stockJudged = s.stock != nullptr;
  auto member = [&](int k, double tilt, double c) {
    if (k == 2) return true;
    if (!centred) return false;
    if (tilt <= 0) return true;
    const double d = cOffset(c, s.cCentre);
    return k == 0 ? (d >= -s.cPos - 1e-9 && d <= s.cNeg + 1e-9) : std::fabs(d) <= s.cWide + 1e-9;
  };
  const int rows = static_cast<int>(std::ceil(tmax / dt - 1e-9));
  std::vector<double> below, here;  // lower bounds of the penetration on the last row and this one
  int belowCount = 1;
  for (int i = 0; i <= rows; ++i) {
    const double tilt = std::min(i * dt, tmax);
    int count = 1;
    if (tilt > 0) {
      const double byStep = 360.0 / std::max(s.cStep, 1e-3);
      const double byTurn = 360.0 * std::sin(tilt * kDeg) / dt;
      count = static_cast<int>(std::ceil(std::max({byStep, byTurn, 1.0}) - 1e-9));
    }
    const double dc = 360.0 / count;
    here.assign(static_cast<std::size_t>(count), -kInf);
    for (int j = 0; j < count; ++j) {
      const double c = j * dc;
      // The axis counts for a set while that set has no free axis of less tilt; it can change the
      // set's verdict only when its penetration lies at or below the set's least so far (0 once
      // the set has a free axis on this row).
      bool open = false;
      double thr = -kInf;
      for (int k = 0; k < 3; ++k) {
        if (!member(k, tilt, c)) continue;
        ++tally[k].v.axes;
        if (tally[k].done) continue;
        open = true;
        thr = std::max(thr, tally[k].v.free || tally[k].clearsPart ? -margin : tally[k].least);
      }
      if (!open) continue;
      const double stop = std::max(thr, -margin);
      const Vec3 a = axisOf(tilt, c);
      // Lower bounds from the neighbour on this row and the nearest axis of the row below.
      double lb = -kInf;
      auto from = [&](double value, const Vec3& other) {
        const double turn = std::acos(std::clamp(dot(a, other), -1.0, 1.0));
        lb = std::max(lb, value - lip * turn * (1 + 1e-9) - 1e-12);
      };
      if (j > 0 && here[static_cast<std::size_t>(j - 1)] > -kInf)
        from(here[static_cast<std::size_t>(j - 1)], axisOf(tilt, c - dc));
      if (i > 0) {
        const int jb = static_cast<int>(std::lround(c / (360.0 / belowCount))) % belowCount;
        if (below[static_cast<std::size_t>(jb)] > -kInf)
          from(below[static_cast<std::size_t>(jb)],
               axisOf(std::min((i - 1) * dt, tmax), jb * (360.0 / belowCount)));
      }
      double value = 0, reach = 0;
      bool cutter = false;
      bool exact = false;
      if (lb > stop) {
        reach = lb;
      } else {
        const Vec3 tipHere = sub(pivot, mul(a, s.pivotHeight));
        value = probe.at(tipHere, a, floor, stop, &cutter, &reach);
        exact = value <= stop;
      }
      // A value at the floor says only that the penetration lies at or below it.
      here[static_cast<std::size_t>(j)] = reach > floor ? reach : -kInf;
      const double near = centred ? std::fabs(cOffset(c, s.cCentre)) : c;
      // An axis that clears the part is tested against the stock where a set may still take it.
      double inStock = -kInf;
      if (s.stock != nullptr && value < -margin && exact) {
        bool wanted = false;
        for (int k = 0; k < 3; ++k) {
          const Tally& t = tally[k];
          wanted = wanted || (member(k, tilt, c) && !t.done && (!t.v.free || near < t.nearest));
        }
        if (wanted) inStock = bandsInStock(*s.stock, body, sub(pivot, mul(a, s.pivotHeight)), a);
      }
      const bool stockBlocks = inStock > margin;
      for (int k = 0; k < 3; ++k) {
        if (!member(k, tilt, c) || tally[k].done) continue;
        Tally& t = tally[k];
        if (value < -margin && exact && stockBlocks) {
          ++t.v.inStock;
          if (!t.v.free && (!t.clearsPart || inStock < t.least)) {
            t.clearsPart = true;
            t.least = inStock;
            t.v.tilt = tilt;
            t.v.c = tilt > 0 ? c : 0;
            t.v.value = inStock;
            t.v.part = "stock";
          }
        } else if (value < -margin && exact) {
          if (!t.v.free || near < t.nearest) {
            t.v.free = true;
            t.v.tilt = tilt;
            t.v.c = tilt > 0 ? c : 0;
            t.v.value = -value;
            t.v.stockDepth = inStock;
            t.v.part.clear();
            t.nearest = near;
          }
        } else if (!t.v.free && !t.clearsPart && exact && value < t.least) {
          t.least = value;
          t.v.tilt = tilt;
          t.v.c = tilt > 0 ? c : 0;
          t.v.value = value;
          t.v.part = cutter ? "cutter" : "holder";
        }
      }
    }
    for (Tally& t : tally) {
      if (t.v.free) t.done = true;
    }
    below.swap(here);
    belowCount = count;
  }
  res.range = tally[0].v;
  res.wide = tally[1].v;
  res.all = tally[2].v;
  const std::string rangeName =
      centred ? "C " + num(s.cCentre - s.cPos) + ".." + num(s.cCentre + s.cNeg)
              : "the job's C range";
  const std::string wideName =
      centred ? "C " + num(s.cCentre - s.cWide) + ".." + num(s.cCentre + s.cWide)
              : "the wide C range";
  res.message = verdictText(rangeName.c_str(), res.range) + "\n" +
                verdictText(wideName.c_str(), res.wide) + "\n" + verdictText("every C", res.all);
  return res;
}

}  // namespace tpc
