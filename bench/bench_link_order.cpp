// bench_link_order.cpp - the link-order optimiser (strategy 3, as the roughing uses it) on random
// instances (entries uniform in a square, exits up to a fifth of the side away) and terraced ones
// (short paths along a few rows, shuffled), 10 to 3000 paths. Reports the time and the ratio of
// its link length to the reference order of link_order_reference.h (nearest neighbour, then
// 2-opt and Or-opt with exact deltas). The improvement passes are quadratic per sweep: expect
// about n^2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "cycles/link_opt.h"
#include "link_order_reference.h"

namespace {

std::vector<linkref::Path> makePaths(int n, bool terraced) {
  std::mt19937 rng(static_cast<unsigned>(n) * 7919u + (terraced ? 1u : 0u));
  std::vector<linkref::Path> p;
  const double side = 1000.0;
  if (!terraced) {
    std::uniform_real_distribution<double> u(0.0, side), d(-0.2 * side, 0.2 * side);
    for (int i = 0; i < n; ++i) {
      const double x = u(rng), y = u(rng);
      p.push_back({x, y, std::clamp(x + d(rng), 0.0, side), std::clamp(y + d(rng), 0.0, side)});
    }
    return p;
  }
  // terraces: rows of flat regions, each path running along its row
  const int rows = std::max(1, n / 20);
  std::uniform_real_distribution<double> jitter(0.0, 3.0);
  for (int i = 0; i < n; ++i) {
    const double y = side * (i % rows) / rows + jitter(rng);
    const double x = side * (i / rows) / ((n + rows - 1) / rows) + jitter(rng);
    p.push_back({x, y, x + 15.0, y});
  }
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

double strategy3Length(const std::vector<linkref::Path>& p) {
  LinkOptInstance* inst = linkOptInstanceNew(linkOptStandardClass(), "bench");
  for (const linkref::Path& q : p) linkOptInstanceAddPath(inst, q.ex, q.ey, 0, q.nx, q.ny, 0);
  linkOptInstanceSetStart(inst, 0, 0, 0);
  double len = 0.0;
  linkOptSolve(inst, &len);
  linkOptInstanceFree(inst);
  return len;
}

void runBench(benchmark::State& state, bool terraced) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<linkref::Path> p = makePaths(n, terraced);
  for (auto _ : state) {
    double timed = strategy3Length(p);
    benchmark::DoNotOptimize(timed);
  }
  const double len = strategy3Length(p);
  // The reference is costly for large n; measured once outside the timing, reported as the label.
  char label[96];
  if (n <= 1000) {
    const double ref = linkref::length(p, linkref::referenceOrder(p, 0, 0));
    std::snprintf(label, sizeof label, "length %.1f, ratio to reference %.3f", len,
                  ref > 0 ? len / ref : 1.0);
  } else {
    std::snprintf(label, sizeof label, "length %.1f", len);
  }
  state.SetLabel(label);
  state.SetComplexityN(n);
}

void BM_LinkOrderRandom(benchmark::State& state) { runBench(state, false); }
void BM_LinkOrderTerraced(benchmark::State& state) { runBench(state, true); }

// The reference order's own time, for scale.
void BM_LinkOrderReference(benchmark::State& state) {
  const std::vector<linkref::Path> p = makePaths(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    std::vector<int> o = linkref::referenceOrder(p, 0, 0);
    benchmark::DoNotOptimize(o.data());
  }
}

}  // namespace

BENCHMARK(BM_LinkOrderRandom)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_LinkOrderTerraced)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
BENCHMARK(BM_LinkOrderReference)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
