// bench_resample_classify.cpp - the full-cut classification of a run's samples on long pocket
// paths: a rectangle cleared from the outside in with stepover 6, a sample every unit of length,
// 10^3 to 10^5 samples. The library's cell-grid search against the scan over every earlier sample
// that defines the flags (tests/cycles/resample_scan.h); both must flag the same samples.
//
// Counters: samples, flagged samples, and for the grid the ratio of the scan's time per run
// measured beside it at the same size (scan_ratio; the scan is run once per size).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "cycles/resample_path.h"
#include "cycles/resample_scan.h"
#include "geometry/path_list.h"

namespace {

constexpr double kStepover = 6.0;
constexpr double kLimit = 1.414 * kStepover;

// The outside-in rings of a rectangle w x 0.6 w, joined at their lower-left corners.
PathList* pocketPath(double w) {
  const double h = 0.6 * w;
  PathList* p = pathListNew(4000, 0);
  int n = 0;
  for (int k = 0; 2 * k * kStepover < h - 2 * kStepover; ++k) {
    const double x0 = k * kStepover, y0 = x0, x1 = w - x0, y1 = h - y0;
    const Point3D c[] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
    for (const Point3D& q : c) pathListInsert(p, n++, q, 1, nullptr, 0);
  }
  return p;
}

// A path of about n samples of unit step.
ResampleRecord* samplesFor(int n) {
  PathList* path = pocketPath(std::sqrt(10.0 * n));
  ResampleRecord* r = resamplePath(path, 1.0, nullptr);
  pathListFree(path);
  return r;
}

void BM_ClassifyGrid(benchmark::State& state) {
  ResampleRecord* r = samplesFor(static_cast<int>(state.range(0)));
  int flagged = 0;
  for (auto _ : state) {
    flagged = resampleClassify(r, 10, kLimit / 20);
    benchmark::DoNotOptimize(flagged);
  }
  // The scan once beside it: the same flags, and its time.
  const std::vector<Point3D> samples(r->samples, r->samples + r->count);
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<int> scan = qdtest::fullCutByScan(samples, {}, kLimit);
  const double scanSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (int i = 0; i < r->count; ++i) {
    if (scan[i] != r->flags[i]) {
      state.SkipWithError("grid and scan flag different samples");
      break;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  resampleClassify(r, 10, kLimit / 20);
  const double gridSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["samples"] = r->count;
  state.counters["flagged"] = flagged;
  state.counters["scan_ratio"] = gridSeconds > 0 ? scanSeconds / gridSeconds : 0;
  resampleFree(r);
}
BENCHMARK(BM_ClassifyGrid)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ClassifyScan(benchmark::State& state) {
  ResampleRecord* r = samplesFor(static_cast<int>(state.range(0)));
  const std::vector<Point3D> samples(r->samples, r->samples + r->count);
  for (auto _ : state) benchmark::DoNotOptimize(qdtest::fullCutByScan(samples, {}, kLimit));
  state.counters["samples"] = r->count;
  resampleFree(r);
}
BENCHMARK(BM_ClassifyScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
