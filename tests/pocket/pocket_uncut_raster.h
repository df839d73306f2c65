// pocket_uncut_raster.h - the stock a flat tool leaves on one pocket level, measured on a raster
// of the pocket alone (no library code): for pockets the checker's cover raster refuses as too
// large (a star of 250 x 250 at a twentieth of the tool radius), and as its second opinion.
// The pocket is filled by scanlines; the tool-centre region is every inside cell at least R from
// every outside cell, the clearable region every cell within R of a centre cell (both by an exact
// Euclidean distance transform of the raster); a clearable cell is uncut when no move of the path
// passes within R plus the cell's half diagonal of its centre. The cell's own size is the
// uncertainty: an area of about a cell row along the clearable region's edge may be counted
// either way, so a path that clears the pocket gives an uncut area near 0, not exactly 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qdtest {

struct RasterPoint {
  double x = 0, y = 0;
};
// A polygon: the outer contour first, then the islands (orientation is not read).
using RasterPolygon = std::vector<RasterPoint>;
// One straight move of the tool centre at the floor (arcs are given as chords).
struct RasterMove {
  RasterPoint a, b;
};

struct UncutResult {
  double uncutArea = 0;      // area of clearable cells no move reaches
  double clearableArea = 0;  // area of the clearable region
  long cells = 0;            // raster cells used
};

namespace uncut_detail {
constexpr double kFar = 1e30;

// Squared Euclidean distance transform of one line (Felzenszwalb and Huttenlocher).
inline void edt1(const double* f, double* d, int n, std::vector<int>& v, std::vector<double>& z) {
  v.assign(static_cast<std::size_t>(n), 0);
  z.assign(static_cast<std::size_t>(n) + 1, 0);
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int q = 1; q < n; ++q) {
    double s = 0;
    for (;;) {
      const int p = v[static_cast<std::size_t>(k)];
      s = ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * q - 2.0 * p);
      if (s > z[static_cast<std::size_t>(k)] || k == 0) break;
      --k;
    }
    if (s <= z[static_cast<std::size_t>(k)]) {
      v[0] = q;
      z[0] = -kFar;
      z[1] = kFar;
      k = 0;
      continue;
    }
    ++k;
    v[static_cast<std::size_t>(k)] = q;
    z[static_cast<std::size_t>(k)] = s;
    z[static_cast<std::size_t>(k) + 1] = kFar;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[static_cast<std::size_t>(k) + 1] < q) ++k;
    const int p = v[static_cast<std::size_t>(k)];
    d[q] = (q - p) * double(q - p) + f[p];
  }
}

// In place: g holds 0 at source cells and kFar elsewhere; afterwards the squared distance (in
// cells) of every cell from the nearest source cell.
inline void edt2(std::vector<double>& g, int nx, int ny) {
  std::vector<double> f(static_cast<std::size_t>(std::max(nx, ny))), d(f.size());
  std::vector<int> v;
  std::vector<double> z;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j)
      f[static_cast<std::size_t>(j)] = g[static_cast<std::size_t>(j) * nx + i];
    edt1(f.data(), d.data(), ny, v, z);
    for (int j = 0; j < ny; ++j)
      g[static_cast<std::size_t>(j) * nx + i] = d[static_cast<std::size_t>(j)];
  }
  for (int j = 0; j < ny; ++j) {
    double* row = &g[static_cast<std::size_t>(j) * nx];
    std::copy(row, row + nx, f.begin());
    edt1(f.data(), d.data(), nx, v, z);
    std::copy(d.begin(), d.begin() + nx, row);
  }
}
}  // namespace uncut_detail

// The uncut area of the pocket (outer contour and islands, even-odd) after the moves, for a flat
// tool of radius r on a raster of cell size cell. Returns uncutArea -1 for no polygon, r or
// cell not above 0, or a raster of more than maxCells cells.
inline UncutResult rasterUncutArea(const std::vector<RasterPolygon>& pocket,
                                   const std::vector<RasterMove>& moves, double r, double cell,
                                   double maxCells = 2e7) {
  using namespace uncut_detail;
  UncutResult res;
  res.uncutArea = -1;
  if (pocket.empty() || pocket[0].size() < 3 || !(r > 0) || !(cell > 0)) return res;
  double x0 = pocket[0][0].x, y0 = pocket[0][0].y, x1 = x0, y1 = y0;
  for (const RasterPoint& p : pocket[0]) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const double margin = 2 * cell;
  x0 -= margin;
  y0 -= margin;
  const double nxd = std::ceil((x1 - x0 + margin) / cell),
               nyd = std::ceil((y1 - y0 + margin) / cell);
  if (nxd * nyd > maxCells) return res;
  const int nx = static_cast<int>(nxd), ny = static_cast<int>(nyd);
  const std::size_t cells = static_cast<std::size_t>(nx) * ny;
  res.cells = static_cast<long>(cells);
  auto cx = [&](int i) { return x0 + (i + 0.5) * cell; };
  auto cy = [&](int j) { return y0 + (j + 0.5) * cell; };

  // Inside by scanlines through the cell centres (even-odd over all polygons).
  std::vector<std::uint8_t> inside(cells, 0);
  std::vector<double> xs;
  for (int j = 0; j < ny; ++j) {
    const double y = cy(j);
    xs.clear();
    for (const RasterPolygon& poly : pocket) {
      for (std::size_t k = 0; k < poly.size(); ++k) {
        const RasterPoint& a = poly[k];
        const RasterPoint& b = poly[(k + 1) % poly.size()];
        if ((a.y > y) != (b.y > y)) xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const int i0 = std::max(0, static_cast<int>(std::ceil((xs[k] - x0) / cell - 0.5)));
      const int i1 = std::min(nx - 1, static_cast<int>(std::floor((xs[k + 1] - x0) / cell - 0.5)));
      for (int i = i0; i <= i1; ++i) inside[static_cast<std::size_t>(j) * nx + i] = 1;
    }
  }
  // Tool-centre cells: at least r from every outside cell; clearable: within r of one of them.
  const double rc = r / cell;
  std::vector<double> g(cells);
  for (std::size_t k = 0; k < cells; ++k) g[k] = inside[k] != 0 ? kFar : 0;
  edt2(g, nx, ny);
  for (std::size_t k = 0; k < cells; ++k) g[k] = inside[k] != 0 && g[k] >= rc * rc ? 0 : kFar;
  edt2(g, nx, ny);
  std::vector<std::uint8_t> clearable(cells, 0);
  for (std::size_t k = 0; k < cells; ++k) {
    clearable[k] = g[k] <= rc * rc ? 1 : 0;
    res.clearableArea += clearable[k] * cell * cell;
  }
  // The swept tool: every cell centre within r + half a cell diagonal of a move.
  const double reach = r + 0.5 * std::sqrt(2.0) * cell;
  std::vector<std::uint8_t> cut(cells, 0);
  for (const RasterMove& m : moves) {
    const int i0 =
        std::max(0, static_cast<int>(std::floor((std::min(m.a.x, m.b.x) - reach - x0) / cell)));
    const int i1 =
        std::min(nx - 1, static_cast<int>(std::ceil((std::max(m.a.x, m.b.x) + reach - x0) / cell)));
    const int j0 =
        std::max(0, static_cast<int>(std::floor((std::min(m.a.y, m.b.y) - reach - y0) / cell)));
    const int j1 =
        std::min(ny - 1, static_cast<int>(std::ceil((std::max(m.a.y, m.b.y) + reach - y0) / cell)));
    const double dx = m.b.x - m.a.x, dy = m.b.y - m.a.y, len2 = dx * dx + dy * dy;
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) {
        const std::size_t k = static_cast<std::size_t>(j) * nx + i;
        if (cut[k] != 0 || clearable[k] == 0) continue;
        const double px = cx(i) - m.a.x, py = cy(j) - m.a.y;
        const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey <= reach * reach) cut[k] = 1;
      }
    }
  }
  double uncut = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    if (clearable[k] != 0 && cut[k] == 0) uncut += cell * cell;
  }
  res.uncutArea = uncut;
  return res;
}

}  // namespace qdtest
