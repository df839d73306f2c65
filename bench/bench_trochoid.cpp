// bench_trochoid.cpp - time of the trochoidal path per metre of guide chain (1000 units: a tool
// radius of 10 mm scaled to 10), free, and between walls of 4 to 4096 segments that make the
// loops shrink, with the chain itself among the obstacles as the full-cut rebuild passes it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/lists.h"
#include "geometry/trochoid.h"

namespace {
constexpr double kMetre = 1000.0;

// A gently winding chain of 1000 units from 200 segments.
std::vector<Seg2D> benchChain() {
  std::vector<Seg2D> c;
  const int n = 200;
  double x = 0.0, y = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = 0.4 * std::sin(i * 0.05);
    const double nx = x + kMetre / n * std::cos(a), ny = y + kMetre / n * std::sin(a);
    c.push_back({x, y, nx, ny});
    x = nx;
    y = ny;
  }
  return c;
}

// Walls on both sides of the chain at the given distance, in wallSegs segments each.
std::vector<Seg2D> benchWalls(const std::vector<Seg2D>& chain, double dist, int wallSegs) {
  std::vector<Seg2D> walls;
  for (const double side : {1.0, -1.0}) {
    std::vector<Point2D> pts;
    for (int k = 0; k <= wallSegs; ++k) {  // points at equal lengths along the chain
      const double at = kMetre * k / wallSegs / (kMetre / chain.size());
      const int i = std::min(static_cast<int>(chain.size()) - 1, static_cast<int>(at));
      const double f = at - i;
      const Seg2D& s = chain[i];
      const double len = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
      const double px = s.x1 + f * (s.x2 - s.x1), py = s.y1 + f * (s.y2 - s.y1);
      pts.push_back(
          {px - side * dist * (s.y2 - s.y1) / len, py + side * dist * (s.x2 - s.x1) / len});
    }
    for (size_t k = 1; k < pts.size(); ++k)
      walls.push_back({pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y});
  }
  return walls;
}

void runTroch(benchmark::State& state, const std::vector<Seg2D>& chain,
              const std::vector<Seg2D>& obstacles) {
  long segs = 0;
  for (auto _ : state) {
    Seg3List* out = lstSeg3New(1000);
    const int r = trochDynamicPath(obstacles.data(), static_cast<int>(obstacles.size()),
                                   chain.data(), static_cast<int>(chain.size()), 1, 4.0, 1.0, 1.5,
                                   2.0, 0.5, 1.5, 0.01, out);
    if (r != 1) state.SkipWithError("trochoid failed");
    segs = out->count;
    lstBox3Free(out);
  }
  state.counters["segments"] = static_cast<double>(segs);
}

void BM_TrochoidFree(benchmark::State& state) { runTroch(state, benchChain(), {}); }

// Walls 6 off the chain: loops of radius 4 reach 8 and must shrink to 2.67.
void BM_TrochoidBetweenWalls(benchmark::State& state) {
  const std::vector<Seg2D> chain = benchChain();
  std::vector<Seg2D> obstacles = benchWalls(chain, 6.0, static_cast<int>(state.range(0)));
  obstacles.insert(obstacles.end(), chain.begin(), chain.end());
  runTroch(state, chain, obstacles);
}
}  // namespace

BENCHMARK(BM_TrochoidFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrochoidBetweenWalls)
    ->RangeMultiplier(8)
    ->Range(4, 4096)
    ->Unit(benchmark::kMillisecond);
