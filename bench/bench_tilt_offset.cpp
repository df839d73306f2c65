// bench_tilt_offset.cpp - time per call of the five-axis polyline offset with step halving, in
// ms, N = 10^2 to 10^4 segments: a regular N-gon of radius 1000 shrunk by 10 (the vertex offset
// with loop removal) and grown by 10 (the segment offset), and an open zig-zag of N teeth 2 wide
// and 3 high offset by 0.4 to either side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fiveaxis/tilt_offset.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

std::vector<Seg2D> regularPolygon(int n, double r) {
  std::vector<Seg2D> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
    s[static_cast<std::size_t>(i)] = {r * std::cos(a), r * std::sin(a), r * std::cos(b),
                                      r * std::sin(b)};
  }
  return s;
}

std::vector<Seg2D> zigZag(int n) {
  std::vector<Seg2D> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    s[static_cast<std::size_t>(i)] = {2.0 * i, i % 2 == 0 ? 0.0 : 3.0, 2.0 * (i + 1),
                                      i % 2 == 0 ? 3.0 : 0.0};
  return s;
}

void run(benchmark::State& state, const std::vector<Seg2D>& in, double d, int side) {
  std::vector<Seg2D> out(4 * in.size() + 16);
  int result = 0;
  for (auto _ : state) {
    tiltOffsetResetState();  // no problem dump on the 29th call
    result = tiltOffsetPolyline(in.data(), static_cast<int>(in.size()), d, out.data(),
                                static_cast<int>(out.size()), side);
    benchmark::DoNotOptimize(result);
  }
  state.counters["segments"] = result;
  if (result < 1) state.SkipWithError("no offset");
}

void BM_TiltOffsetNgonInward(benchmark::State& state) {
  run(state, regularPolygon(static_cast<int>(state.range(0)), 1000.0), 10.0, 1);
}
void BM_TiltOffsetNgonOutward(benchmark::State& state) {
  run(state, regularPolygon(static_cast<int>(state.range(0)), 1000.0), 10.0, -1);
}
void BM_TiltOffsetZigZagLeft(benchmark::State& state) {
  run(state, zigZag(static_cast<int>(state.range(0))), 0.4, 1);
}
void BM_TiltOffsetZigZagRight(benchmark::State& state) {
  run(state, zigZag(static_cast<int>(state.range(0))), 0.4, -1);
}

BENCHMARK(BM_TiltOffsetNgonInward)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiltOffsetNgonOutward)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiltOffsetZigZagLeft)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiltOffsetZigZagRight)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
