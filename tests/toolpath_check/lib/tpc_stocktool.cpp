// tpc_stocktool.cpp - S5, the tool against the stock a five-axis path leaves: a heightmap that
// every feed position lowers under its cutter, leaning or not, and against which the shank and
// holder bands of every position and the cutter of every rapid are tested.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tpc_internal.h"
#include "tpc_vec.h"

namespace tpc {
namespace {

using vec::add;
using vec::dot;
using vec::len;
using vec::mul;
using vec::sub;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMaxCells = 4e6;

using Piece = StockPiece;

// Signed distance from a point at height h above the tip and e from the axis to the piece.
double pieceDistance(const Piece& p, double h, double e) {
  if (p.cutter) {
    // The core: radius R - r, from r above the tip upward; the cutter lies within r of it.
    const double w = p.radius - p.corner, zc = p.corner;
    const double de = e - w, dh = h - zc;
    const double dp = std::max(de, 0.0);
    const double core = dh >= 0 ? std::max(de, -dh) : std::sqrt(dp * dp + dh * dh);
    return std::max(core - p.corner, h - p.z1);
  }
  const double de = e - p.radius, dh = std::max(p.z0 - h, h - p.z1);
  if (de > 0 || dh > 0) {
    const double a = std::max(de, 0.0), b = std::max(dh, 0.0);
    return std::sqrt(a * a + b * b) - p.grow;
  }
  return std::max(de, dh) - p.grow;
}

// Whether the vertical line through (x, y) passes farther than the piece's radius from the
// plan of its axis segment: the piece lies within its radius of that segment, so the line
// misses it.
bool planMisses(const Piece& p, const Vec3& tip, const Vec3& axis, double x, double y) {
  const double h0 = p.cutter ? 0.0 : p.z0;
  const double ax = tip.x + h0 * axis.x, ay = tip.y + h0 * axis.y;
  const double dx = (p.z1 - h0) * axis.x, dy = (p.z1 - h0) * axis.y;
  const double qx = x - ax, qy = y - ay;
  const double dd = dx * dx + dy * dy;
  const double t = dd > 0 ? std::clamp((qx * dx + qy * dy) / dd, 0.0, 1.0) : 0.0;
  const double ex = qx - t * dx, ey = qy - t * dy;
  const double r = (p.radius + p.grow) * (1 + 1e-12) + 1e-12;
  return ex * ex + ey * ey > r * r;
}

// The vertical line through (x, y) as a span search walks it: the distance to the piece at height
// z, the stretch searched (every point of the piece lies more than 1 inside it) and the precision
// of the ends found on it (1e-10 of that stretch).
struct Line {
  Line(const Piece& piece, const Vec3& tipAt, const Vec3& along, double px, double py)
      : p(piece), tip(tipAt), axis(along), x(px), y(py) {
    zLo = tip.z + std::min(p.z0 * axis.z, p.z1 * axis.z) - p.radius - p.grow - 1.0;
    zHi = tip.z + std::max(p.z0 * axis.z, p.z1 * axis.z) + p.radius + p.grow + 1.0;
    eps = 1e-10 * std::max(1.0, zHi - zLo);
  }
  double operator()(double z) const {
    const Vec3 v{x - tip.x, y - tip.y, z - tip.z};
    const double h = dot(v, axis);
    const double e = std::sqrt(std::max(0.0, dot(v, v) - h * h));
    return pieceDistance(p, h, e);
  }
  const Piece& p;
  const Vec3& tip;
  const Vec3& axis;
  double x, y;
  double zLo = 0, zHi = 0, eps = 0;
};

// The inside end of a bracket of the piece's boundary no wider than eps, by bisection from a point
// inside and one outside.
double bisectBoundary(const Line& line, double in, double out) {
  while (std::fabs(in - out) > line.eps) {
    const double mid = 0.5 * (in + out);
    (line(mid) <= 0 ? in : out) = mid;
  }
  return in;
}

// A point of the line inside the piece (false: none; the distance is convex along the line): a
// golden section towards its least value until a point inside turns up. `in` and `fIn`: the
// point and its distance. With `bounded` it stops as soon as the distance at both points exceeds
// the bracket's width: a distance changes no faster than the point moves, so nothing in the
// bracket, which holds the least value, reaches zero.
template <class Dist>
bool goldenInside(const Dist& dist, double a, double b, bool bounded, double& in, double& fIn) {
  constexpr double g = 0.6180339887498949;
  double m1 = b - g * (b - a), m2 = a + g * (b - a);
  double f1 = dist(m1), f2 = dist(m2);
  for (int i = 0; i < 90 && f1 > 0 && f2 > 0 && b - a > 1e-12; ++i) {
    if (bounded && std::min(f1, f2) > b - a) break;
    if (f1 > f2) {
      a = m1;
      m1 = m2;
      f1 = f2;
      m2 = a + g * (b - a);
      f2 = dist(m2);
    } else {
      b = m2;
      m2 = m1;
      f2 = f1;
      m1 = b - g * (b - a);
      f1 = dist(m1);
    }
  }
  in = f1 <= f2 ? m1 : m2;
  fIn = std::min(f1, f2);
  return fIn <= 0;
}

// The piece's boundary on the line between a point inside (dist <= 0) and one outside: the
// inside end of a bracket of it no wider than eps. Regula falsi with the Illinois halving of the
// end that stays twice (the distance is convex along the line and smooth or straight where it
// meets zero, so the secant closes in within a few steps); each step lands at least eps / 2 from
// both ends, so that a secant that meets the boundary closes the bracket with its next step; a
// step that leaves more than half the bracket is followed by a bisection, so the search takes at
// most twice the bisection's steps.
template <class Dist>
double boundary(const Dist& dist, double in, double fIn, double out, double eps) {
  double fOut = dist(out);
  int kept = 0;  // the end the last step replaced: 1 inside, -1 outside
  bool halve = false;
  while (std::fabs(in - out) > eps) {
    const double width = std::fabs(in - out), toward = out > in ? 1.0 : -1.0;
    const double share = !halve && fOut > 0 && fIn <= 0 ? fIn / (fIn - fOut) : 0.5;
    const double z = in + toward * std::clamp(share * width, 0.5 * eps, width - 0.5 * eps);
    const double f = dist(z);
    if (f <= 0) {
      in = z;
      fIn = f;
      if (kept == 1) fOut *= 0.5;
      kept = 1;
    } else {
      out = z;
      fOut = f;
      if (kept == -1) fIn *= 0.5;
      kept = -1;
    }
    halve = !halve && std::fabs(in - out) > 0.5 * width;
  }
  return in;
}

// The lowest point of the piece anywhere: no column sees it lower.
double pieceBottom(const Piece& p, const Vec3& tip, const Vec3& axis) {
  const double s = std::sqrt(std::max(0.0, 1 - axis.z * axis.z));
  if (p.cutter) return tip.z - (p.radius - p.corner) * s - p.corner * (1 - axis.z) - 1e-9;
  return tip.z + std::min(p.z0 * axis.z, p.z1 * axis.z) - p.radius * s - p.grow - 1e-9;
}

// The stock as columns of solid intervals over the cell centres (a dexel per cell): material
// that a leaning cutter leaves above its own body stays, as it does in the stock.
using Column = std::vector<std::array<double, 2>>;
using Map = StockColumns;

// The top of a column's material (-infinity: none).
double columnTop(const Column& c) { return c.empty() ? -kInf : c.back()[1]; }

// Removes [lo, hi] from a column. A column it does not meet stays as it is; the others are built
// anew in a scratch column and copied back, so that a cut seldom allocates memory.
void removeSpan(Column& c, double lo, double hi) {
  if (std::all_of(c.begin(), c.end(),
                  [&](const std::array<double, 2>& s) { return s[1] <= lo || s[0] >= hi; }))
    return;
  thread_local Column out;
  out.clear();
  for (const auto& s : c) {
    if (s[1] <= lo || s[0] >= hi) {
      out.push_back(s);
      continue;
    }
    if (s[0] < lo) out.push_back({s[0], lo});
    if (s[1] > hi) out.push_back({hi, s[1]});
  }
  c.assign(out.begin(), out.end());
}

// How far [lo, hi] reaches into the column's material (the longest overlap; -infinity: none).
double overlap(const Column& c, double lo, double hi) {
  double most = -kInf;
  for (const auto& s : c) most = std::max(most, std::min(hi, s[1]) - std::max(lo, s[0]));
  return most;
}

// The cells under the piece's plan reach: [i0, i1] x [j0, j1] (beyond the map included).
void reachCells(const Map& map, const Piece& p, const Vec3& tip, const Vec3& axis, int& i0, int& i1,
                int& j0, int& j1) {
  const double hTop = p.z1;
  const Vec3 a = add(tip, mul(axis, p.cutter ? 0.0 : p.z0)), b = add(tip, mul(axis, hTop));
  const double r = p.radius + p.grow;
  i0 = static_cast<int>(std::floor((std::min(a.x, b.x) - r - map.x0) / map.cell));
  i1 = static_cast<int>(std::floor((std::max(a.x, b.x) + r - map.x0) / map.cell));
  j0 = static_cast<int>(std::floor((std::min(a.y, b.y) - r - map.y0) / map.cell));
  j1 = static_cast<int>(std::floor((std::max(a.y, b.y) + r - map.y0) / map.cell));
}

}  // namespace

bool stockSpan(const StockPiece& p, const Vec3& tip, const Vec3& axis, double x, double y,
               double top, double& lo, double& hi) {
  if (planMisses(p, tip, axis, x, y)) return false;
  const Line line(p, tip, axis, x, y);
  // The line's point nearest the piece's axis segment (the cutter's from its corner up, where its
  // core lies), at the height of the segment's point whose plan lies nearest (x, y) (the middle
  // for an upright axis, whose plan is a point): inside wherever the line passes the piece's
  // middle, the golden section is left for the lines by its ends.
  const double h0 = p.cutter ? std::min(p.corner, p.z1) : p.z0;
  const double ax = axis.x, ay = axis.y, aa = ax * ax + ay * ay;
  const double h = aa > 1e-24 ? std::clamp(((x - tip.x) * ax + (y - tip.y) * ay) / aa, h0, p.z1)
                              : 0.5 * (h0 + p.z1);
  double inside = tip.z + h * axis.z, fInside = line(inside);
  if (fInside > 0 && !goldenInside(line, line.zLo, line.zHi, true, inside, fInside)) return false;
  lo = boundary(line, inside, fInside, line.zLo, line.eps);
  hi = top <= inside ? kInf : boundary(line, inside, fInside, line.zHi, line.eps);
  return true;
}

bool stockSpanPlain(const StockPiece& p, const Vec3& tip, const Vec3& axis, double x, double y,
                    double top, double& lo, double& hi) {
  if (planMisses(p, tip, axis, x, y)) return false;
  const Line line(p, tip, axis, x, y);
  double inside, fInside;
  if (!goldenInside(line, line.zLo, line.zHi, false, inside, fInside)) return false;
  lo = bisectBoundary(line, inside, line.zLo);
  hi = top <= inside ? kInf : bisectBoundary(line, inside, line.zHi);
  return true;
}

// The feed position removes the cutter's span from every column under it.
void lowerUnder(Map& map, const Piece& cutter, const Vec3& tip, const Vec3& axis) {
  int i0, i1, j0, j1;
  reachCells(map, cutter, tip, axis, i0, i1, j0, j1);
  i0 = std::max(i0, 0);
  j0 = std::max(j0, 0);
  i1 = std::min(i1, map.nx - 1);
  j1 = std::min(j1, map.ny - 1);
  const double bottom = pieceBottom(cutter, tip, axis);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      Column& c = map.cols[static_cast<std::size_t>(j) * map.nx + i];
      if (columnTop(c) <= bottom) continue;
      const double x = map.x0 + (i + 0.5) * map.cell, y = map.y0 + (j + 0.5) * map.cell;
      double lo, hi;
      if (stockSpan(cutter, tip, axis, x, y, columnTop(c), lo, hi)) removeSpan(c, lo, hi);
    }
  }
}

// An upright feed removes everything above its cutter's lowest point along its whole sweep.
void sweepUpright(Map& map, const Move& m, const Tool& tool) {
  const Curve curve = moveCurve(m);
  double a0, b0, a1, b1;
  curveBox(curve, a0, b0, a1, b1);
  const double R = tool.radius;
  const int i0 = std::max(0, static_cast<int>(std::floor((a0 - R - map.x0) / map.cell)));
  const int i1 = std::min(map.nx - 1, static_cast<int>(std::floor((a1 + R - map.x0) / map.cell)));
  const int j0 = std::max(0, static_cast<int>(std::floor((b0 - R - map.y0) / map.cell)));
  const int j1 = std::min(map.ny - 1, static_cast<int>(std::floor((b1 + R - map.y0) / map.cell)));
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const double x = map.x0 + (i + 0.5) * map.cell, y = map.y0 + (j + 0.5) * map.cell;
      const double low = lowestOnMove(m, curve, R, tool.corner, x, y);
      if (low < kInf) removeSpan(map.cols[static_cast<std::size_t>(j) * map.nx + i], low, kInf);
    }
  }
}

// How far the piece reaches into the stock over a cell centre (-infinity: not at all), and where.
double depthIn(const Map& map, const Piece& p, const Vec3& tip, const Vec3& axis, Vec3& where) {
  int i0, i1, j0, j1;
  reachCells(map, p, tip, axis, i0, i1, j0, j1);
  const double bottom = pieceBottom(p, tip, axis);
  double worst = -kInf;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const Column* c = map.at(i, j);
      if (c == nullptr || columnTop(*c) <= bottom) continue;
      const double x = map.x0 + (i + 0.5) * map.cell, y = map.y0 + (j + 0.5) * map.cell;
      double lo, hi;
      if (!stockSpan(p, tip, axis, x, y, columnTop(*c), lo, hi)) continue;
      const double d = overlap(*c, lo, hi);
      if (d > worst) {
        worst = d;
        where = Vec3{x, y, std::max(lo, std::min(hi, columnTop(*c)))};
      }
    }
  }
  return worst;
}

std::string stockMapInit(const Stock& stock, double cell, double rmin, StockColumns& map) {
  map.cell = cell > 0
                 ? cell
                 : std::max(rmin / 8, std::max(stock.x1 - stock.x0, stock.y1 - stock.y0) / 2048);
  const double nxd = std::ceil((stock.x1 - stock.x0) / map.cell);
  const double nyd = std::ceil((stock.y1 - stock.y0) / map.cell);
  if (nxd * nyd > kMaxCells) return "heightmap of " + num(nxd * nyd) + " cells is too large";
  map.x0 = stock.x0;
  map.y0 = stock.y0;
  map.nx = static_cast<int>(nxd);
  map.ny = static_cast<int>(nyd);
  map.cols.assign(static_cast<std::size_t>(map.nx) * map.ny, Column{{-kInf, stock.surface}});
  map.feeds = 0;
  return "";
}

StockStride stockStride(const StockColumns& map, const Move& m, const Tool& tool,
                        const BandSpan& span) {
  const double cutTop = span.cutTop, bandTop = span.bandTop, narrow = span.narrow;
  StockStride st;
  // The cutter cuts up to the lowest band (without bands: its diameter up).
  const double length = cutTop < kInf ? cutTop : std::max(2 * tool.radius, tool.corner);
  st.cutter = Piece{true, tool.radius, tool.corner, 0, length};
  // Positions: every quarter of the narrowest radius that a tool point travels (the tip, or
  // the bands' top turning with the axis), and a cell.
  const double turn = std::acos(std::clamp(dot(m.axisFrom, m.axisTo), -1.0, 1.0));
  const double travel = len(sub(m.to, m.from)) + turn * std::max(bandTop, length);
  const double step = std::min({map.cell, 0.25 * tool.radius, 0.25 * narrow});
  st.n = std::clamp(static_cast<int>(std::ceil(travel / step)), 1, 100000);
  return st;
}

BandSpan bandSpan(const std::vector<Band>& bands) {
  BandSpan s;
  for (const Band& b : bands) {
    s.cutTop = std::min(s.cutTop, b.z0);
    s.bandTop = std::max(s.bandTop, b.z1);
    s.narrow = std::min(s.narrow, b.radius);
  }
  return s;
}

Result checkStockTool(const Path& path, const Stock& stock, const std::vector<Band>& bands,
                      const StockToolOptions& options) {
  if (!(options.tol >= 0) || !std::isfinite(stock.surface) || !(stock.x0 < stock.x1) ||
      !(stock.y0 < stock.y1)) {
    return notRun("S5", "tol must be >= 0, the stock surface finite and its box not empty");
  }
  Result res;
  res.worst = -kInf;
  if (path.moves.empty()) {
    res.message = "S5 ok: no moves";
    return res;
  }
  double rmin = kInf;
  for (const Move& m : path.moves)
    rmin = std::min(rmin, path.passes[static_cast<std::size_t>(m.pass)].tool.radius);
  Map map;
  const std::string why = stockMapInit(stock, options.cell, rmin, map);
  if (!why.empty()) return notRun("S5", why);
  std::vector<Piece> pieces;
  for (const Band& b : bands) pieces.push_back(Piece{false, b.radius, 0, b.z0, b.z1});
  const BandSpan span = bandSpan(bands);
  long positions = 0, hits = 0;
  double rapidWorst = -kInf, bandWorst = -kInf;
  for (const Move& m : path.moves) {
    const Tool& tool = path.passes[static_cast<std::size_t>(m.pass)].tool;
    const StockStride stride = stockStride(map, m, tool, span);
    const Piece& cutter = stride.cutter;
    const int n = stride.n;
    const bool tilted = moveTilted(m);
    if (m.kind == MoveKind::Feed && !tilted) sweepUpright(map, m, tool);
    for (int k = 0; k <= n; ++k) {
      const double u = static_cast<double>(k) / n;
      const Vec3 tip = movePoint(m, u), axis = moveAxis(m, u);
      ++positions;
      Vec3 where;
      bool hit = false;
      if (m.kind == MoveKind::Feed && tilted) {
        lowerUnder(map, cutter, tip, axis);
      } else if (m.kind == MoveKind::Rapid && k > 0) {
        const double d = depthIn(map, cutter, tip, axis, where);
        if (d > rapidWorst) rapidWorst = d;
        if (d > res.worst) setWorst(res, d, where, &m);
        hit = d > options.tol;
      }
      for (const Piece& p : pieces) {
        const double d = depthIn(map, p, tip, axis, where);
        if (d > bandWorst) bandWorst = d;
        if (d > res.worst) setWorst(res, d, where, &m);
        hit = hit || d > options.tol;
      }
      if (hit) ++hits;
    }
  }
  res.ok = !(res.worst > options.tol);
  std::string s = std::string("S5 ") + (res.ok ? "ok: " : "FAIL: ") + "stock depth " +
                  num(res.worst == -kInf ? 0.0 : res.worst);
  if (!res.ok) s += " > tol " + num(options.tol) + placeText(path, res);
  s += "; holder " + num(bandWorst == -kInf ? 0.0 : bandWorst) + ", rapid cutter " +
       num(rapidWorst == -kInf ? 0.0 : rapidWorst) + "; " + std::to_string(hits) + " of " +
       std::to_string(positions) + " positions in stock";
  res.message = s;
  return res;
}

}  // namespace tpc
