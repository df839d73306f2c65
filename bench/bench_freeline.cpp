// bench_freeline.cpp - growth of the simple corridor fit with the number of values for each of
// its strategies (each forced by the corridor's shape), of its two walks that may grow faster
// than linearly (the bound hulls and the greedy line), of the band solvers per unknown and of the
// smoothing optimiser per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "freeline/fline_band.h"
#include "freeline/fline_simple.h"
#include "freeline/fline_smooth.h"

namespace {

struct BenchCorridor {
  std::vector<double> x, lower, upper;
};

enum BenchShape { kOverlapping, kStraight, kWavy, kPinched };

// Degree-scale corridors at parameter steps of 0.5 to 1.5:
// - overlapping: every range shares the level 10 (constant level);
// - straight: a band of width 1 rising by a power of 2 per unit step (at most 2 degrees over the
//   run) at whole parameters, so its bounds are exactly collinear: the worst case of the hull
//   walks, where every point is a vertex (line between the hulls);
// - wavy: a band of width 6 round a sine of amplitude 30 (split and smooth);
// - pinched: a plateau only 0.0002 wide, too narrow for split and smooth, then a zigzag band of
//   width 4 and amplitude 30 (greedy line).
BenchCorridor benchCorridor(BenchShape shape, int n) {
  BenchCorridor c;
  double rise = 1.0;  // a power of 2 with rise x n <= 2
  while (rise * n > 2.0) rise /= 2.0;
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    c.x.push_back(shape == kStraight ? i : x);
    x += 1.0 + 0.5 * std::sin(0.37 * i);
    double centre = 10.0;
    double half = 5.0;
    switch (shape) {
      case kOverlapping: centre = 10.0 + 2.0 * std::sin(0.1 * i); break;
      case kStraight:
        centre = 10.0 + rise * i;
        half = 0.5;
        break;
      case kWavy:
        centre = 30.0 * std::sin(0.05 * i);
        half = 3.0;
        break;
      case kPinched: {
        const int ph = (i - 10) % 20;
        centre = i < 10 ? 0.0 : 3.0 * (ph < 10 ? ph : 20 - ph);
        half = i < 10 ? 1e-4 : 2.0;
        break;
      }
    }
    c.lower.push_back(centre - half);
    c.upper.push_back(centre + half);
  }
  return c;
}

void BM_FitSimple(benchmark::State& state) {
  const auto shape = static_cast<BenchShape>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const BenchCorridor c = benchCorridor(shape, n);
  std::vector<double> out(n, 0.0);
  int code = 0;
  for (auto _ : state) {
    code = flineFitSimpleCore(c.x.data(), c.lower.data(), c.upper.data(), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["code"] = code;
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void fitArgs(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 4; ++shape) {
    for (int n : {100, 1000, 10000, 100000}) b->Args({shape, n});
  }
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FitSimple)->Apply(fitArgs);

void BM_LowerHull(benchmark::State& state) {
  const auto shape = static_cast<BenchShape>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const BenchCorridor c = benchCorridor(shape, n);
  std::vector<double> pts(2 * n), verts(2 * n);
  for (int i = 0; i < n; ++i) {
    pts[2 * i] = c.x[i];
    pts[2 * i + 1] = c.lower[i];
  }
  int count = 0;
  for (auto _ : state) {
    flineLowerBoundHull(pts.data(), n, verts.data(), &count);
    benchmark::DoNotOptimize(verts.data());
  }
  state.counters["vertices"] = count;
}
BENCHMARK(BM_LowerHull)
    ->ArgsProduct({{kStraight, kWavy}, {100, 1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_GreedyLine(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const BenchCorridor c = benchCorridor(kPinched, n);
  std::vector<double> out(n);
  int code = 0;
  for (auto _ : state) {
    code = flineFitGreedyLine(c.x.data(), c.lower.data(), c.upper.data(), out.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["code"] = code;
}
BENCHMARK(BM_GreedyLine)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// Reports the time per unknown of a solve of order n.
void perUnknown(benchmark::State& state, int n) {
  state.counters["ns_per_unknown"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A random-looking diagonally dominant band matrix of order n.
std::vector<double> benchBands(int n) {
  std::vector<double> b(3 * n);
  for (int i = 0; i < n; ++i) {
    b[n + i] = std::sin(1.1 * i);
    b[2 * n + i] = 0.5 * std::cos(0.7 * i);
    b[i] = 4.0 + std::fabs(std::sin(0.3 * i));
  }
  return b;
}

void BM_PentaSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> base = benchBands(n);
  std::vector<double> b(3 * n), z(n);
  for (auto _ : state) {
    b = base;
    for (int i = 0; i < n; ++i) z[i] = 1.0;
    flinePentaSolve(0, n, b.data(), b.data() + n, b.data() + 2 * n, z.data());
    benchmark::DoNotOptimize(z.data());
  }
  perUnknown(state, n);
}
BENCHMARK(BM_PentaSolve)->RangeMultiplier(10)->Range(1000, 100000);

void BM_TridiagSolveSym(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> b = benchBands(n);
  std::vector<double> rhs(n, 1.0), out(n), work(2 * n);
  for (auto _ : state) {
    flineTridiagSolveSym(n, b.data(), rhs.data(), out.data(), work.data());
    benchmark::DoNotOptimize(out.data());
  }
  perUnknown(state, n);
}
BENCHMARK(BM_TridiagSolveSym)->RangeMultiplier(10)->Range(1000, 100000);

void BM_SmoothInCorridor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> x(n), y0(n), d(n, 1.0), out(n);
  for (int i = 0; i < n; ++i) {
    x[i] = i + 0.3 * std::sin(0.37 * i);
    y0[i] = 20.0 * std::sin(0.05 * i) + ((i * 7919) % 13) * 0.3;
  }
  for (auto _ : state) {
    flineSmoothInCorridor(x.data(), y0.data(), d.data(), d.data(), out.data(), n, 1);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SmoothInCorridor)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
