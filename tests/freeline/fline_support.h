// fline_support.h - shared pieces of the corridor-fit tests: random degree-scale corridors of
// several shapes, dense Gaussian elimination as the solvers' oracle, and a taut-string oracle
// (Dijkstra over the visibility graph of the bound vertices) for the shortest path.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace flinetest {

struct Corridor {
  std::vector<double> x, lower, upper;
  int n() const { return static_cast<int>(x.size()); }
};

enum class Shape { Overlapping, Rising, ZigZag, Pinched };

inline const char* shapeName(Shape s) {
  switch (s) {
    case Shape::Overlapping: return "overlapping";
    case Shape::Rising: return "rising";
    case Shape::ZigZag: return "zigzag";
    case Shape::Pinched: return "pinched";
  }
  return "?";
}

// A random corridor of n samples at rising parameters (steps 0.05 to 5), width 0.5 to 40 degrees
// round a centre line of the given shape; a pinched corridor narrows to gap 0 at a few samples.
inline Corridor randomCorridor(std::mt19937& rng, Shape shape, int n) {
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  Corridor c;
  c.x.resize(n);
  c.lower.resize(n);
  c.upper.resize(n);
  const double width = 0.5 + 39.5 * uni(rng);
  const double base = -60.0 + 120.0 * uni(rng);
  double x = 100.0 * uni(rng);
  const double stepMean = 0.05 + 4.95 * uni(rng);
  const double slope = (uni(rng) < 0.5 ? -1.0 : 1.0) * (0.05 + 2.0 * uni(rng));
  const double amp = width * (0.5 + 2.0 * uni(rng));
  const int period = 2 + static_cast<int>(uni(rng) * 30);
  for (int i = 0; i < n; ++i) {
    c.x[i] = x;
    x += stepMean * (0.2 + 1.6 * uni(rng));
    double centre = base;
    double w = width * (0.6 + 0.4 * uni(rng));
    switch (shape) {
      case Shape::Overlapping: centre += 0.1 * width * (uni(rng) - 0.5); break;
      case Shape::Rising: centre += slope * (c.x[i] - c.x[0]); break;
      case Shape::ZigZag: {
        const double ph = static_cast<double>(i % (2 * period)) / period;
        centre += amp * (ph < 1.0 ? ph : 2.0 - ph);
        break;
      }
      case Shape::Pinched:
        centre += 0.3 * amp * std::sin(0.7 * i / period);
        if (uni(rng) < 0.05) w = 0.0;
        break;
    }
    c.lower[i] = centre - w / 2.0;
    c.upper[i] = w == 0.0 ? c.lower[i] : centre + w / 2.0;
  }
  return c;
}

// Solves the dense row-major system a x = b by Gaussian elimination with partial pivoting.
inline std::vector<double> gaussSolve(std::vector<double> a, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int col = 0; col < n; ++col) {
    int p = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::fabs(a[r * n + col]) > std::fabs(a[p * n + col])) p = r;
    }
    if (p != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[p * n + k]);
      std::swap(b[col], b[p]);
    }
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      for (int k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
    x[r] = s / a[r * n + r];
  }
  return x;
}

// The taut string through the corridor in the metric where a parameter step dx counts as
// sqrt(scale) dx: the shortest polyline from the start (fixed at startY, or anywhere in
// [lower[0], upper[0]] when startY is NaN) to (x[n-1], endY) that stays in the corridor at every
// sample. Bends can only lie on bound vertices, and the bounds are linear between samples, so
// Dijkstra over the vertices that see each other (tested at the samples between them) finds it.
// Returns the string evaluated at every sample.
inline std::vector<double> tautString(const Corridor& c, double startY, double endY, double scale) {
  const int n = c.n();
  struct Node {
    int i;
    double y;
  };
  std::vector<Node> nodes;
  for (int i = 1; i + 1 < n; ++i) {
    nodes.push_back({i, c.lower[i]});
    if (c.upper[i] != c.lower[i]) nodes.push_back({i, c.upper[i]});
  }
  const int end = static_cast<int>(nodes.size());
  nodes.push_back({n - 1, endY});
  const bool freeStart = std::isnan(startY);
  auto sees = [&](const Node& a, const Node& b) {
    if (a.i >= b.i) return false;
    for (int k = a.i; k <= b.i; ++k) {
      const double t = (c.x[k] - c.x[a.i]) / (c.x[b.i] - c.x[a.i]);
      const double y = a.y + t * (b.y - a.y);
      const double tol = 1e-12 * (1.0 + std::fabs(y));
      if (y < c.lower[k] - tol || y > c.upper[k] + tol) return false;
    }
    return true;
  };
  auto length = [&](const Node& a, const Node& b) {
    const double dx = c.x[b.i] - c.x[a.i];
    const double dy = b.y - a.y;
    return std::sqrt(scale * dx * dx + dy * dy);
  };
  // Start candidates: the fixed start, or for every node the point of the start's range level
  // with it (the nearest one in the metric).
  const int m = static_cast<int>(nodes.size());
  std::vector<double> dist(m, std::numeric_limits<double>::infinity());
  std::vector<int> from(m, -1);
  std::vector<double> startOf(m, 0.0);
  for (int v = 0; v < m; ++v) {
    const double sy = freeStart ? std::clamp(nodes[v].y, c.lower[0], c.upper[0]) : startY;
    const Node s{0, sy};
    if (sees(s, nodes[v])) {
      dist[v] = length(s, nodes[v]);
      startOf[v] = sy;
    }
  }
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int v = 0; v < m; ++v) {
    if (std::isfinite(dist[v])) queue.push({dist[v], v});
  }
  std::vector<bool> done(m, false);
  while (!queue.empty()) {
    const auto [d, v] = queue.top();
    queue.pop();
    if (done[v]) continue;
    done[v] = true;
    for (int w = 0; w < m; ++w) {
      if (done[w] || !sees(nodes[v], nodes[w])) continue;
      const double nd = d + length(nodes[v], nodes[w]);
      if (nd < dist[w]) {
        dist[w] = nd;
        from[w] = v;
        startOf[w] = startOf[v];
        queue.push({nd, w});
      }
    }
  }
  std::vector<Node> path;
  for (int v = end; v >= 0; v = from[v]) path.push_back(nodes[v]);
  path.push_back({0, startOf[end]});
  std::reverse(path.begin(), path.end());
  std::vector<double> y(n);
  for (std::size_t p = 0; p + 1 < path.size(); ++p) {
    const Node& a = path[p];
    const Node& b = path[p + 1];
    for (int k = a.i; k <= b.i; ++k) {
      y[k] = a.y + (b.y - a.y) * (c.x[k] - c.x[a.i]) / (c.x[b.i] - c.x[a.i]);
    }
  }
  return y;
}

// The path metric's scale: the smallest parameter step counts as 10 value units.
inline double pathScale(const Corridor& c) {
  double dxmin = c.x[1] - c.x[0];
  for (int i = 1; i + 1 < c.n(); ++i) dxmin = std::min(dxmin, c.x[i + 1] - c.x[i]);
  return dxmin <= 1e-9 ? 1e6 : (10.0 / dxmin) * (10.0 / dxmin);
}

inline double narrowestGap(const Corridor& c) {
  double g = c.upper[0] - c.lower[0];
  for (int i = 1; i < c.n(); ++i) g = std::min(g, c.upper[i] - c.lower[i]);
  return g;
}

}  // namespace flinetest
