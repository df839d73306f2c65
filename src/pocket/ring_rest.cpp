// ring_rest.cpp - passes through the stock a contour-parallel level's rings leave standing: the
// pocket's tool-centre region rastered band by band, the cells holding a point that no ring
// reaches found by exact distances to the rings' lines and arcs, and row passes through them sent
// through the pocket output.
#include "pocket/ring_rest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>

#include "framework/messages.h"
#include "geometry/vec.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/pock_output.h"

namespace {

// Largest distance of an arc's chords from the arc, against the tool radius (the pocket's outline
// only: the rings are measured as arcs).
constexpr double kChordSagFactor = 0.01;
// Most chords one arc of the outline becomes.
constexpr int kArcMaxChords = 4096;
// A point within the reach plus kReachSlack x R of a ring or pass is reached: the slack takes the
// rounding of the rings' own offsets, not stock.
constexpr double kReachSlack = 0.0025;
// Halvings of a cell in doubt (each side a sixteenth of the cell at the last).
constexpr int kDoubtLevels = 3;
// The longest piece a ring's element is measured in, against R: a long line or a wide arc is cut
// into pieces so that the cells stamped around each stay near it.
constexpr double kPieceFactor = 2.0;
// Rows above a band whose safe cells are kept for the joins from the band before.
constexpr int kJoinRows = 6;
// The fewest rows a band holds besides them.
constexpr int kMinBandRows = 8;
// The longest join of two passes of one spot of stock by a feed, against R, and of the last pass
// of a spot to the first of the next: passes farther apart start anew.
constexpr double kJoinFactor = 4.0;
constexpr double kSpotJoinFactor = 1.0;

struct RestState {
  std::size_t cellBudget = kRingRestMaxCells;
};
RestState restState;

double angleFrom(double a0, double a, int dir) {
  double t = dir > 0 ? a - a0 : a0 - a;
  t = std::fmod(t, 2 * std::numbers::pi);
  return t < 0 ? t + 2 * std::numbers::pi : t;
}

// A line or an arc the tool centre runs along, with what measuring it needs.
struct Piece {
  ContourElement e{};
  double a0 = 0, span = 0;                // an arc's start angle and its sweep in its direction
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box

  bool inSweep(double x, double y) const {
    return angleFrom(a0, std::atan2(y - e.p1, x - e.p0), e.dir) <= span;
  }
  double distance(const Point2D& p) const {
    if (e.type != kContArc) return g2dPointSegDist(p, Seg2D{e.p0, e.p1, e.p2, e.p3});
    const double dx = p.x - e.p0, dy = p.y - e.p1;
    const double dc = std::hypot(dx, dy);
    const double r = std::fabs(e.radius);
    if (dc < 1e-12) return r;
    if (inSweep(p.x, p.y)) return std::fabs(dc - r);
    return std::min(std::hypot(p.x - e.p2, p.y - e.p3), std::hypot(p.x - e.p4, p.y - e.p5));
  }
};

Piece linePiece(double ax, double ay, double bx, double by) {
  Piece p;
  p.e = contMakeLine(ax, ay, bx, by, 0);
  p.x0 = std::min(ax, bx);
  p.x1 = std::max(ax, bx);
  p.y0 = std::min(ay, by);
  p.y1 = std::max(ay, by);
  return p;
}

Piece arcPiece(const ContourElement& arc, double a0, double span) {
  Piece p;
  const double r = std::fabs(arc.radius);
  const double a1 = a0 + arc.dir * span;
  p.e = contMakeArc(arc.p0, arc.p1, arc.p0 + r * std::cos(a0), arc.p1 + r * std::sin(a0),
                    arc.p0 + r * std::cos(a1), arc.p1 + r * std::sin(a1), r, arc.dir, 0);
  p.a0 = a0;
  p.span = span;
  p.x0 = std::min(p.e.p2, p.e.p4);
  p.x1 = std::max(p.e.p2, p.e.p4);
  p.y0 = std::min(p.e.p3, p.e.p5);
  p.y1 = std::max(p.e.p3, p.e.p5);
  for (int k = 0; k < 4; ++k) {  // the circle's extremes the sweep passes
    const double a = k * std::numbers::pi / 2;
    if (angleFrom(a0, a, arc.dir) > span) continue;
    p.x0 = std::min(p.x0, arc.p0 + r * std::cos(a));
    p.x1 = std::max(p.x1, arc.p0 + r * std::cos(a));
    p.y0 = std::min(p.y0, arc.p1 + r * std::sin(a));
    p.y1 = std::max(p.y1, arc.p1 + r * std::sin(a));
  }
  return p;
}

// The element as pieces no longer than kPieceFactor x R (an arc ending at its start is a full
// circle).
void appendPieces(const ContourElement& e, double R, std::vector<Piece>* out) {
  const double most = kPieceFactor * R;
  if (e.type != kContArc) {
    const double len = std::hypot(e.p2 - e.p0, e.p3 - e.p1);
    const int n = std::max(1, static_cast<int>(std::ceil(len / most)));
    for (int k = 0; k < n; ++k) {
      const double f = static_cast<double>(k) / n, g = static_cast<double>(k + 1) / n;
      out->push_back(linePiece(e.p0 + f * (e.p2 - e.p0), e.p1 + f * (e.p3 - e.p1),
                               e.p0 + g * (e.p2 - e.p0), e.p1 + g * (e.p3 - e.p1)));
    }
    return;
  }
  const double r = std::fabs(e.radius);
  const double a0 = std::atan2(e.p3 - e.p1, e.p2 - e.p0);
  double span = angleFrom(a0, std::atan2(e.p5 - e.p1, e.p4 - e.p0), e.dir);
  if (std::hypot(e.p4 - e.p2, e.p5 - e.p3) < 1e-9) span = 2 * std::numbers::pi;
  const double step = std::min(std::numbers::pi / 4, r > 0 ? most / r : std::numbers::pi / 4);
  const int n = std::clamp(static_cast<int>(std::ceil(span / step)), 1, kArcMaxChords);
  for (int k = 0; k < n; ++k) {
    out->push_back(arcPiece(e, a0 + e.dir * span * k / n, span / n));
  }
}

// The element as points from its start to its end (an arc as chords of sag <= tol).
void elementPoints(const ContourElement& e, double tol, std::vector<Point2D>* out) {
  if (e.type != kContArc) {
    out->push_back(Point2D{e.p0, e.p1});
    out->push_back(Point2D{e.p2, e.p3});
    return;
  }
  const double a0 = std::atan2(e.p3 - e.p1, e.p2 - e.p0);
  double sweep = angleFrom(a0, std::atan2(e.p5 - e.p1, e.p4 - e.p0), e.dir);
  if (std::hypot(e.p4 - e.p2, e.p5 - e.p3) < 1e-9) sweep = 2 * std::numbers::pi;
  const double rad = std::fabs(e.radius);
  const double step = rad > tol ? 2.0 * std::acos(1.0 - tol / rad) : std::numbers::pi / 2;
  const int n = std::clamp(static_cast<int>(std::ceil(sweep / step)), 1, kArcMaxChords);
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + e.dir * sweep * k / n;
    out->push_back(Point2D{e.p0 + rad * std::cos(a), e.p1 + rad * std::sin(a)});
  }
  out->back() = Point2D{e.p4, e.p5};
}

// The raster over the pocket: cells of kRingRestCellFactor x R, one cell and R beyond its box.
struct Grid {
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  double cx(int i) const { return x0 + (i + 0.5) * cell; }
  double cy(int j) const { return y0 + (j + 0.5) * cell; }
  int col(double x) const { return static_cast<int>(std::floor((x - x0) / cell)); }
  int row(double y) const { return static_cast<int>(std::floor((y - y0) / cell)); }
};

Grid gridOf(const RingRestPocket& p) {
  double bx0 = HUGE_VAL, by0 = HUGE_VAL, bx1 = -HUGE_VAL, by1 = -HUGE_VAL;
  for (const auto& poly : p.polylines) {
    for (const Point2D& q : poly) {
      bx0 = std::min(bx0, q.x);
      by0 = std::min(by0, q.y);
      bx1 = std::max(bx1, q.x);
      by1 = std::max(by1, q.y);
    }
  }
  const double R = p.toolRadius;
  Grid g;
  g.cell = kRingRestCellFactor * R;
  g.x0 = bx0 - R;
  g.y0 = by0 - R;
  const double nx = std::ceil((bx1 - bx0 + 2 * R) / g.cell) + 1;
  const double ny = std::ceil((by1 - by0 + 2 * R) / g.cell) + 1;
  // A pocket wider than any band (or not finite) has no grid.
  const double most = static_cast<double>(std::numeric_limits<int>::max() / 2);
  if (!(nx >= 1 && ny >= 1 && nx < most && ny < most)) return g;
  g.nx = static_cast<int>(nx);
  g.ny = static_cast<int>(ny);
  return g;
}

// The rows [first, end) of the grid (first may lie below 0: rows kept for joins only), with the
// cells where the tool centre may stand, each cell's distance from the nearest piece (once a
// cell is reached whole, it may stay at the first distance that reached it), and the
// pieces listed by square buckets of kPieceFactor x R for the cells in doubt.
struct Band {
  Grid g;
  int first = 0, end = 0;
  double reach = 0;  // the reach of a ring or pass, with kReachSlack x R
  double halfDiag = 0;
  std::vector<std::uint8_t> safe;
  std::vector<float> dist;
  double bucket = 1;
  int bx = 0, by = 0;
  std::vector<std::vector<int>> buckets;

  int rows() const { return end - first; }
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(j - first) * static_cast<std::size_t>(g.nx) +
           static_cast<std::size_t>(i);
  }
  bool holds(int i, int j) const { return i >= 0 && i < g.nx && j >= first && j < end; }
  bool isSafe(double x, double y) const {
    const int i = g.col(x), j = g.row(y);
    return holds(i, j) && safe[at(i, j)] != 0;
  }
};

Band bandOf(const Grid& g, int first, int end, double R, double reach) {
  Band b;
  b.g = g;
  b.first = first;
  b.end = end;
  b.reach = reach + R * kReachSlack;
  b.halfDiag = 0.5 * std::sqrt(2.0) * g.cell;
  const std::size_t cells = static_cast<std::size_t>(b.rows()) * static_cast<std::size_t>(g.nx);
  b.safe.assign(cells, 0);
  b.dist.assign(cells, std::numeric_limits<float>::infinity());
  b.bucket = kPieceFactor * R;
  b.bx = static_cast<int>(std::ceil(g.nx * g.cell / b.bucket)) + 1;
  b.by = static_cast<int>(std::ceil(b.rows() * g.cell / b.bucket)) + 1;
  b.buckets.resize(static_cast<std::size_t>(b.bx) * static_cast<std::size_t>(b.by));
  return b;
}

// Sets flags[cell] = value for every cell of the band whose centre lies within d of the segment.
void stampSafe(Band& b, const Point2D& p, const Point2D& q, double d) {
  const Grid& g = b.g;
  const int i0 = std::max(0, g.col(std::min(p.x, q.x) - d));
  const int i1 = std::min(g.nx - 1, g.col(std::max(p.x, q.x) + d));
  const int j0 = std::max(b.first, g.row(std::min(p.y, q.y) - d));
  const int j1 = std::min(b.end - 1, g.row(std::max(p.y, q.y) + d));
  const Seg2D s{p.x, p.y, q.x, q.y};
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (g2dPointSegDist(Point2D{g.cx(i), g.cy(j)}, s) <= d) b.safe[b.at(i, j)] = 0;
    }
  }
}

// The safe cells: inside the outer contour, outside the islands (even-odd over all contours) and
// more than each contour's clearance plus one cell from it.
void buildSafe(const RingRestPocket& p, Band& b) {
  const Grid& g = b.g;
  std::vector<double> xs;
  for (int j = b.first; j < b.end; ++j) {
    const double y = g.cy(j);
    xs.clear();
    for (const auto& poly : p.polylines) {
      for (std::size_t k = 0; k < poly.size(); ++k) {
        const Point2D& a = poly[k];
        const Point2D& c = poly[(k + 1) % poly.size()];
        if ((a.y > y) == (c.y > y)) continue;
        xs.push_back(a.x + (y - a.y) * (c.x - a.x) / (c.y - a.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      for (int i = std::max(0, g.col(xs[k])); i < g.nx && g.cx(i) < xs[k + 1]; ++i) {
        if (g.cx(i) > xs[k]) b.safe[b.at(i, j)] = 1;
      }
    }
  }
  for (std::size_t c = 0; c < p.polylines.size(); ++c) {
    const auto& poly = p.polylines[c];
    const double d = p.clearance[c] + g.cell;
    for (std::size_t k = 0; k < poly.size(); ++k) {
      stampSafe(b, poly[k], poly[(k + 1) % poly.size()], d);
    }
  }
}

// Lowers the distances of the band's cells near piece k and lists it in the buckets it may
// matter to.
void stampPiece(Band& b, const std::vector<Piece>& pieces, int k) {
  const Piece& pc = pieces[static_cast<std::size_t>(k)];
  const Grid& g = b.g;
  const double m = b.reach + b.halfDiag;
  const int j0 = std::max(b.first, g.row(pc.y0 - m));
  const int j1 = std::min(b.end - 1, g.row(pc.y1 + m));
  if (j0 > j1) return;
  const int i0 = std::max(0, g.col(pc.x0 - m));
  const int i1 = std::min(g.nx - 1, g.col(pc.x1 + m));
  // A cell reached whole stays so whatever else comes nearer: it is not measured again.
  const auto whole = static_cast<float>(b.reach - b.halfDiag);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      float& d = b.dist[b.at(i, j)];
      if (d <= whole) continue;
      const double e = pc.distance(Point2D{g.cx(i), g.cy(j)});
      if (e < d) d = static_cast<float>(e);
    }
  }
  const double by0 = g.y0 + b.first * g.cell;
  const int u0 = std::max(0, static_cast<int>(std::floor((pc.x0 - m - g.x0) / b.bucket)));
  const int u1 = std::min(b.bx - 1, static_cast<int>(std::floor((pc.x1 + m - g.x0) / b.bucket)));
  const int v0 = std::max(0, static_cast<int>(std::floor((pc.y0 - m - by0) / b.bucket)));
  const int v1 = std::min(b.by - 1, static_cast<int>(std::floor((pc.y1 + m - by0) / b.bucket)));
  for (int v = v0; v <= v1; ++v) {
    for (int u = u0; u <= u1; ++u) {
      b.buckets[static_cast<std::size_t>(v) * static_cast<std::size_t>(b.bx) +
                static_cast<std::size_t>(u)]
          .push_back(k);
    }
  }
}

// 1 when some point of the square about c of half side h lies beyond the reach of every piece of
// the candidates (halving while in doubt).
bool squareHoldsStock(const std::vector<Piece>& pieces, const std::vector<int>& cand,
                      const Point2D& c, double h, double reach, int level) {
  double d = HUGE_VAL;
  for (int k : cand) d = std::min(d, pieces[static_cast<std::size_t>(k)].distance(c));
  if (d > reach) return true;
  if (d + std::sqrt(2.0) * h <= reach || level >= kDoubtLevels) return false;
  const double q = 0.5 * h;
  for (const auto& [sx, sy] :
       {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
    const Point2D s{c.x + sx * q, c.y + sy * q};
    if (squareHoldsStock(pieces, cand, s, q, reach, level + 1)) return true;
  }
  return false;
}

// 1 when cell (i, j) holds a point no piece reaches.
bool cellHoldsStock(const Band& b, const std::vector<Piece>& pieces, int i, int j,
                    std::vector<int>& cand) {
  const double d = b.dist[b.at(i, j)];
  if (d > b.reach) return true;
  if (d + b.halfDiag <= b.reach) return false;
  const Point2D c{b.g.cx(i), b.g.cy(j)};
  const double by0 = b.g.y0 + b.first * b.g.cell;
  const int u = std::clamp(static_cast<int>(std::floor((c.x - b.g.x0) / b.bucket)), 0, b.bx - 1);
  const int v = std::clamp(static_cast<int>(std::floor((c.y - by0) / b.bucket)), 0, b.by - 1);
  cand.clear();
  for (int k : b.buckets[static_cast<std::size_t>(v) * static_cast<std::size_t>(b.bx) +
                         static_cast<std::size_t>(u)]) {
    if (pieces[static_cast<std::size_t>(k)].distance(c) <= b.reach + b.halfDiag) cand.push_back(k);
  }
  return squareHoldsStock(pieces, cand, c, 0.5 * b.g.cell, b.reach, 0);
}

// 1 when every point of the segment (sampled every half cell) lies on a safe cell of the band.
bool segmentSafe(const Band& b, const Point2D& p, const Point2D& q) {
  const double len = std::hypot(q.x - p.x, q.y - p.y);
  const int n = std::max(1, static_cast<int>(std::ceil(len / (0.5 * b.g.cell))));
  for (int s = 0; s <= n; ++s) {
    const double f = static_cast<double>(s) / n;
    if (!b.isSafe(p.x + f * (q.x - p.x), p.y + f * (q.y - p.y))) return false;
  }
  return true;
}

// The rings of the nesting tree as pieces. Returns 1; -1 when a node cannot be read.
int ringPieces(double R, std::vector<Piece>* out) {
  std::vector<ContourElement> e;
  for (int node = 0; node < ctreeNodeCount(); ++node) {
    const ContourTreeNode* t = ctreeNodeAt(node);
    if (t == nullptr || t->count <= 0) continue;
    e.resize(static_cast<std::size_t>(t->count));
    if (ctreeGetElems(e.data(), t->count, t->block) != 1) return -1;
    for (const ContourElement& x : e) appendPieces(x, R, out);
  }
  return 1;
}

// Sends the lines as cuts: joined to the last pass by a feed where the join stays safe, else from
// a new start; every line sent becomes pieces that reach the cells after it.
struct PassWriter {
  std::vector<Piece>& pieces;
  double R;
  Band* band = nullptr;
  bool have = false;
  Point2D last{0, 0};
  int passes = 0;

  void cut(const Point2D& a, const Point2D& c) {
    pockEmitElement(contMakeLine(a.x, a.y, c.x, c.y, 0));
    const std::size_t from = pieces.size();
    appendPieces(contMakeLine(a.x, a.y, c.x, c.y, 0), R, &pieces);
    for (std::size_t k = from; k < pieces.size(); ++k) {
      stampPiece(*band, pieces, static_cast<int>(k));
    }
  }
  void line(const Point2D& a, const Point2D& c, double joinFactor) {
    if (have && std::hypot(a.x - last.x, a.y - last.y) <= joinFactor * R &&
        segmentSafe(*band, last, a)) {
      if (std::hypot(a.x - last.x, a.y - last.y) > 1e-9) cut(last, a);
    } else {
      pockOutput().pockNewStart = 1;
    }
    cut(a, c);
    last = c;
    have = true;
    ++passes;
  }
};

// The cells of one spot of stock (8-connected), row by row, each row's cells left to right.
using Spot = std::vector<std::pair<int, int>>;  // (row, column)

// The spots of the band's rows [first, band end): the safe cells holding stock as the band
// begins, joined where they touch.
std::vector<Spot> spotsOf(const Band& b, const std::vector<Piece>& pieces, int first,
                          std::vector<int>& cand) {
  const int nx = b.g.nx;
  const int rows = b.end - first;
  std::vector<std::int32_t> label(static_cast<std::size_t>(rows) * static_cast<std::size_t>(nx),
                                  -2);  // -2 no stock, -1 stock not yet in a spot
  auto at = [&](int i, int j) {
    return static_cast<std::size_t>(j - first) * static_cast<std::size_t>(nx) +
           static_cast<std::size_t>(i);
  };
  for (int j = first; j < b.end; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (b.safe[b.at(i, j)] != 0 && cellHoldsStock(b, pieces, i, j, cand)) label[at(i, j)] = -1;
    }
  }
  std::vector<Spot> spots;
  std::vector<std::pair<int, int>> todo;
  for (int j = first; j < b.end; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (label[at(i, j)] != -1) continue;
      const auto id = static_cast<std::int32_t>(spots.size());
      Spot spot;
      label[at(i, j)] = id;
      todo.assign(1, {j, i});
      while (!todo.empty()) {
        const auto [cj, ci] = todo.back();
        todo.pop_back();
        spot.emplace_back(cj, ci);
        for (int dj = -1; dj <= 1; ++dj) {
          for (int di = -1; di <= 1; ++di) {
            const int nj = cj + dj, ni = ci + di;
            if (ni < 0 || ni >= nx || nj < first || nj >= b.end || label[at(ni, nj)] != -1) {
              continue;
            }
            label[at(ni, nj)] = id;
            todo.emplace_back(nj, ni);
          }
        }
      }
      std::sort(spot.begin(), spot.end());
      spots.push_back(std::move(spot));
    }
  }
  return spots;
}

// A spot's cells as lines of cells along the passes' direction: rows (lines of constant j, cells
// along i) or, for a spot taller than wide, columns. line is the row or column, pos the cell
// along it.
struct SpotLines {
  bool columns = false;
  std::vector<std::pair<int, int>> cells;  // (line, pos), by line then pos
  int col(int line, int pos) const { return columns ? line : pos; }
  int row(int line, int pos) const { return columns ? pos : line; }
};

SpotLines spotLines(const Spot& spot) {
  SpotLines s;
  int i0 = spot[0].second, i1 = i0, j0 = spot[0].first, j1 = j0;
  for (const auto& [j, i] : spot) {
    i0 = std::min(i0, i);
    i1 = std::max(i1, i);
    j0 = std::min(j0, j);
    j1 = std::max(j1, j);
  }
  s.columns = j1 - j0 > i1 - i0;
  for (const auto& [j, i] : spot) {
    s.cells.emplace_back(s.columns ? i : j, s.columns ? j : i);
  }
  std::sort(s.cells.begin(), s.cells.end());
  return s;
}

// The passes through one spot. Its cells are taken line by line in runs (cells next to each
// other along a line); a chain of runs, each touching the one before on the line before, is cut
// one line after the other, every other line backwards, so that each pass starts near the end of
// the one before; where a chain ends, the next begins at the first run left. A run is cut over its
// cells that still hold stock, each piece widened by a safe cell on either side.
void passSpot(PassWriter& w, const std::vector<Piece>& pieces, const Spot& spot,
              std::vector<int>& cand) {
  const Band& b = *w.band;
  const SpotLines s = spotLines(spot);
  struct Run {
    int line, from, to;
    bool used = false;
  };
  std::vector<Run> runs;
  for (const auto& [line, pos] : s.cells) {
    if (!runs.empty() && runs.back().line == line && runs.back().to == pos - 1) {
      runs.back().to = pos;
    } else {
      runs.push_back({line, pos, pos});
    }
  }
  const int along = s.columns ? b.g.ny : b.g.nx;
  auto holds = [&](int line, int pos) {
    const int i = s.col(line, pos), j = s.row(line, pos);
    return b.holds(i, j) && b.safe[b.at(i, j)] != 0;
  };
  auto centre = [&](int line, int pos) {
    return Point2D{b.g.cx(s.col(line, pos)), b.g.cy(s.row(line, pos))};
  };
  bool started = false;
  for (std::size_t first = 0; first < runs.size(); ++first) {
    if (runs[first].used) continue;
    bool reverse = false;
    for (std::size_t k = first; k < runs.size();) {
      Run& r = runs[k];
      r.used = true;
      // The pieces of the run that still hold stock.
      std::vector<std::pair<int, int>> cut;
      for (int pos = r.from; pos <= r.to; ++pos) {
        const int i = s.col(r.line, pos), j = s.row(r.line, pos);
        if (!cellHoldsStock(b, pieces, i, j, cand)) continue;
        if (!cut.empty() && cut.back().second == pos - 1) {
          cut.back().second = pos;
        } else {
          cut.emplace_back(pos, pos);
        }
      }
      if (reverse) std::reverse(cut.begin(), cut.end());
      bool any = false;
      for (const auto& [p0, p1] : cut) {
        const int a = p0 > 0 && holds(r.line, p0 - 1) ? p0 - 1 : p0;
        const int c = p1 + 1 < along && holds(r.line, p1 + 1) ? p1 + 1 : p1;
        if (a == c) continue;  // a single cell between two walls: the wall rings reach it
        const double join = started ? kJoinFactor : kSpotJoinFactor;
        if (reverse) {
          w.line(centre(r.line, c), centre(r.line, a), join);
        } else {
          w.line(centre(r.line, a), centre(r.line, c), join);
        }
        any = started = true;
      }
      if (any) reverse = !reverse;
      // The chain goes on at the first unused run of the next line that touches this one.
      std::size_t next = runs.size();
      for (std::size_t m = k + 1; m < runs.size() && runs[m].line <= r.line + 1; ++m) {
        if (runs[m].used || runs[m].line != r.line + 1) continue;
        if (runs[m].from <= r.to + 1 && runs[m].to >= r.from - 1) {
          next = m;
          break;
        }
      }
      k = next;
    }
  }
}

// The band's passes, spot after spot, each next spot the one whose first cell lies nearest to
// where the tool stands. Returns 1; -1 when the run was stopped.
int passBand(PassWriter& w, const std::vector<Piece>& pieces, int first, std::vector<int>& cand) {
  const Band& b = *w.band;
  std::vector<Spot> spots = spotsOf(b, pieces, first, cand);
  std::vector<char> done(spots.size(), 0);
  for (std::size_t n = 0; n < spots.size(); ++n) {
    if (out3dCheckBreak() == 1) return -1;
    std::size_t next = spots.size();
    double best = HUGE_VAL;
    for (std::size_t k = 0; k < spots.size(); ++k) {
      if (done[k] != 0) continue;
      const Point2D p{b.g.cx(spots[k][0].second), b.g.cy(spots[k][0].first)};
      const double d = w.have ? std::hypot(p.x - w.last.x, p.y - w.last.y) : 0.0;
      if (d < best) {
        best = d;
        next = k;
      }
    }
    done[next] = 1;
    passSpot(w, pieces, spots[next], cand);
  }
  return 1;
}

}  // namespace

int ringRestNeeded(double stepFactor) { return stepFactor > 0.5 ? 1 : 0; }

double ringRestReach(const RingRestPocket& pocket) {
  const double R = pocket.toolRadius;
  const double c = std::clamp(pocket.cornerRadius, 0.0, R);
  if (!(c > 0)) return R;
  return std::min(R, std::max({kRingRestMinReach * R, pocket.stepFactor * R, R - c}));
}

void ringRestSetCellBudget(std::size_t cells) {
  restState.cellBudget = cells > 0 ? cells : kRingRestMaxCells;
}

int ringRestSnapshot(const char* name, double r, const double* allowances, int room,
                     RingRestPocket* out) {
  try {
    *out = RingRestPocket{};
    out->toolRadius = r;
    const int n = layerCount(name);
    std::vector<ContourElement> e;
    std::vector<Point2D> pts;
    for (int i = 0; i < n; ++i) {
      ContourHeader h{};
      if (layerGetHeader(name, &h, i) != i) return -1;
      e.resize(static_cast<std::size_t>(h.count > 0 ? h.count : 1));
      if (h.count <= 0 || layerGetContour(name, e.data(), h.count, &h, i) != i) return -1;
      std::vector<Point2D> poly;
      for (int k = 0; k < h.count; ++k) {
        pts.clear();
        elementPoints(e[static_cast<std::size_t>(k)], kChordSagFactor * r, &pts);
        poly.insert(poly.end(), pts.begin(), pts.end() - 1);
      }
      out->polylines.push_back(std::move(poly));
      const double a = allowances != nullptr && i < room ? allowances[i] : 0.0;
      out->clearance.push_back(std::max(0.0, r + a));
    }
    return n;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int ringRestPasses(const RingRestPocket& pocket) {
  try {
    const double R = pocket.toolRadius;
    if (!(R > 0) || pocket.polylines.empty()) return 0;
    const Grid g = gridOf(pocket);
    const std::size_t nx = static_cast<std::size_t>(g.nx);
    if (g.nx <= 0 || nx * (kJoinRows + kMinBandRows) > restState.cellBudget) {
      pockMessage(kRingRestCodeTooWide);  // no band of the budget holds a row of this pocket
      return -1;
    }
    std::vector<Piece> pieces;
    if (ringPieces(R, &pieces) < 0) return -1;
    const int rows = static_cast<int>(restState.cellBudget / nx) - kJoinRows;
    const double reach = ringRestReach(pocket);
    PassWriter w{pieces, R};
    std::vector<int> cand;
    for (int first = 0; first < g.ny; first += rows) {
      Band band = bandOf(g, first - kJoinRows, std::min(g.ny, first + rows), R, reach);
      buildSafe(pocket, band);
      for (std::size_t k = 0; k < pieces.size(); ++k) stampPiece(band, pieces, static_cast<int>(k));
      w.band = &band;
      if (passBand(w, pieces, first, cand) < 0) return -1;
    }
    return w.passes;
  } catch (const std::bad_alloc&) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
}
