// ring_rest.cpp - passes through the stock a contour-parallel level's rings leave standing: the
// pocket's tool-centre region rastered, the cells no ring reaches found, and row passes through
// them sent through the pocket output.
#include "pocket/ring_rest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>

#include "framework/messages.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/pock_output.h"

namespace {

// Largest distance of an arc's chords from the arc, against the tool radius.
constexpr double kChordSagFactor = 0.01;
// Most chords one arc becomes.
constexpr int kArcMaxChords = 4096;

// The cells of the raster over the pocket's box.
struct Raster {
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  std::vector<std::uint8_t> safe;     // the tool centre may stand here (one cell inside)
  std::vector<std::uint8_t> covered;  // a ring or pass reaches the material here
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i);
  }
  double cx(int i) const { return x0 + (i + 0.5) * cell; }
  double cy(int j) const { return y0 + (j + 0.5) * cell; }
  int col(double x) const { return static_cast<int>(std::floor((x - x0) / cell)); }
  int row(double y) const { return static_cast<int>(std::floor((y - y0) / cell)); }
  bool isSafe(double x, double y) const {
    const int i = col(x), j = row(y);
    return i >= 0 && j >= 0 && i < nx && j < ny && safe[at(i, j)] != 0;
  }
};

double segDistance(double px, double py, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Sets flags[cell] = value for every cell whose centre lies within d of the segment.
void stampSegment(Raster& r, std::vector<std::uint8_t>& flags, const Point2D& a, const Point2D& b,
                  double d, std::uint8_t value) {
  const int i0 = std::max(0, r.col(std::min(a.x, b.x) - d));
  const int i1 = std::min(r.nx - 1, r.col(std::max(a.x, b.x) + d));
  const int j0 = std::max(0, r.row(std::min(a.y, b.y) - d));
  const int j1 = std::min(r.ny - 1, r.row(std::max(a.y, b.y) + d));
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (segDistance(r.cx(i), r.cy(j), a, b) <= d) flags[r.at(i, j)] = value;
    }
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
  double a1 = std::atan2(e.p5 - e.p1, e.p4 - e.p0);
  const bool full = std::hypot(e.p4 - e.p2, e.p5 - e.p3) < 1e-9;
  if (e.dir > 0) {
    while (a1 <= a0 + (full ? 1e-12 : 0.0)) a1 += 2 * std::numbers::pi;
  } else {
    while (a1 >= a0 - (full ? 1e-12 : 0.0)) a1 -= 2 * std::numbers::pi;
  }
  const double rad = std::fabs(e.radius);
  const double step = rad > tol ? 2.0 * std::acos(1.0 - tol / rad) : std::numbers::pi / 2;
  const int n =
      std::clamp(static_cast<int>(std::ceil(std::fabs(a1 - a0) / step)), 1, kArcMaxChords);
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    out->push_back(Point2D{e.p0 + rad * std::cos(a), e.p1 + rad * std::sin(a)});
  }
  out->back() = Point2D{e.p4, e.p5};
}

// The raster over the pocket: safe cells inside the outer contour, outside the islands (even-odd
// over all contours) and more than each contour's clearance plus one cell from it.
void buildSafe(const RingRestPocket& p, Raster& r) {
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
  double cell = kRingRestCellFactor * R;
  const double area = (bx1 - bx0 + 2 * R) * (by1 - by0 + 2 * R);
  if (area / (cell * cell) > kRingRestMaxCells) cell = std::sqrt(area / kRingRestMaxCells);
  r.cell = cell;
  r.x0 = bx0 - R;
  r.y0 = by0 - R;
  r.nx = static_cast<int>(std::ceil((bx1 - bx0 + 2 * R) / cell)) + 1;
  r.ny = static_cast<int>(std::ceil((by1 - by0 + 2 * R) / cell)) + 1;
  const std::size_t cells = static_cast<std::size_t>(r.nx) * static_cast<std::size_t>(r.ny);
  r.safe.assign(cells, 0);
  r.covered.assign(cells, 0);
  std::vector<double> xs;
  for (int j = 0; j < r.ny; ++j) {
    const double y = r.cy(j);
    xs.clear();
    for (const auto& poly : p.polylines) {
      for (std::size_t k = 0; k < poly.size(); ++k) {
        const Point2D& a = poly[k];
        const Point2D& b = poly[(k + 1) % poly.size()];
        if ((a.y > y) == (b.y > y)) continue;
        xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      for (int i = std::max(0, r.col(xs[k])); i < r.nx && r.cx(i) < xs[k + 1]; ++i) {
        if (r.cx(i) > xs[k]) r.safe[r.at(i, j)] = 1;
      }
    }
  }
  for (std::size_t c = 0; c < p.polylines.size(); ++c) {
    const auto& poly = p.polylines[c];
    const double d = p.clearance[c] + cell;
    for (std::size_t k = 0; k < poly.size(); ++k) {
      stampSegment(r, r.safe, poly[k], poly[(k + 1) % poly.size()], d, 0);
    }
  }
}

// Marks the cells every ring of the nesting tree reaches (within R less half a cell).
int stampRings(Raster& r, double R) {
  const double reach = R - 0.5 * r.cell;
  std::vector<ContourElement> e;
  std::vector<Point2D> pts;
  for (int node = 0; node < ctreeNodeCount(); ++node) {
    const ContourTreeNode* t = ctreeNodeAt(node);
    if (t == nullptr || t->count <= 0) continue;
    e.resize(static_cast<std::size_t>(t->count));
    if (ctreeGetElems(e.data(), t->count, t->block) != 1) return -1;
    for (const ContourElement& x : e) {
      pts.clear();
      elementPoints(x, kChordSagFactor * R, &pts);
      for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        stampSegment(r, r.covered, pts[k], pts[k + 1], reach, 1);
      }
    }
  }
  return 1;
}

// 1 when every point of the segment (sampled every half cell) lies on a safe cell.
bool segmentSafe(const Raster& r, const Point2D& a, const Point2D& b) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const int n = std::max(1, static_cast<int>(std::ceil(len / (0.5 * r.cell))));
  for (int s = 0; s <= n; ++s) {
    const double f = static_cast<double>(s) / n;
    if (!r.isSafe(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y))) return false;
  }
  return true;
}

// Sends the line as a cut: joined to the last pass by a feed where the join stays safe, else a
// new start.
struct PassWriter {
  Raster& r;
  double reach;
  bool have = false;
  Point2D last{0, 0};
  int passes = 0;
  void line(const Point2D& a, const Point2D& b) {
    if (have && segmentSafe(r, last, a)) {
      if (std::hypot(a.x - last.x, a.y - last.y) > 1e-9) {
        pockEmitElement(contMakeLine(last.x, last.y, a.x, a.y, 0));
        stampSegment(r, r.covered, last, a, reach, 1);
      }
    } else {
      pockOutput().pockNewStart = 1;
    }
    pockEmitElement(contMakeLine(a.x, a.y, b.x, b.y, 0));
    stampSegment(r, r.covered, a, b, reach, 1);
    last = b;
    have = true;
    ++passes;
  }
};

}  // namespace

int ringRestNeeded(double stepFactor) { return stepFactor > 0.5 ? 1 : 0; }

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
    Raster r;
    buildSafe(pocket, r);
    if (stampRings(r, R) < 0) return -1;
    PassWriter w{r, R - 0.5 * r.cell};
    bool reverse = false;
    for (int j = 0; j < r.ny; ++j) {
      if (out3dCheckBreak() == 1) return -1;
      // The runs of this row's cells that nothing reaches yet, each widened by a safe cell on
      // either side, cut one after the other (every other row backwards).
      std::vector<std::pair<int, int>> runs;
      for (int i = 0; i < r.nx; ++i) {
        const std::size_t c = r.at(i, j);
        if (r.safe[c] == 0 || r.covered[c] != 0) continue;
        int e = i;
        while (e + 1 < r.nx && r.safe[r.at(e + 1, j)] != 0 && r.covered[r.at(e + 1, j)] == 0) ++e;
        int a = i > 0 && r.safe[r.at(i - 1, j)] != 0 ? i - 1 : i;
        int b = e + 1 < r.nx && r.safe[r.at(e + 1, j)] != 0 ? e + 1 : e;
        if (a == b) continue;  // a single cell between two walls: the wall rings reach it
        runs.emplace_back(a, b);
        i = e;
      }
      if (runs.empty()) continue;
      if (reverse) std::reverse(runs.begin(), runs.end());
      for (const auto& [a, b] : runs) {
        const Point2D pa{r.cx(a), r.cy(j)}, pb{r.cx(b), r.cy(j)};
        if (reverse) {
          w.line(pb, pa);
        } else {
          w.line(pa, pb);
        }
      }
      reverse = !reverse;
    }
    return w.passes;
  } catch (const std::bad_alloc&) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
}
