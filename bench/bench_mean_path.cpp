// bench_mean_path.cpp - the meander of the axis-parallel pocket on many-point boundaries: a star of
// n points (radii 45 and 30 about (50, 50)) round the square contour of a box (half width 15),
// at a pass width of 4 and of 10 (one diameter of a tool of radius 5). Each row makes the same
// meander three times in one run: with the start candidates scored by the scan over every point
// and edge of the boundary and the chains joined by the scans over the whole path and every chain,
// with the indexed scoring and the scanning joins, and with both indexed (the same path).
// Arguments: n, width. Counters: scan_s, scan_linking_s and indexed_s - processor time of one
// meander each way (the median of the timed runs); scan_over_indexed and
// scan_linking_over_indexed - their ratios to indexed_s; entries - the path's entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "geometry/lists.h"
#include "pocket/mean_path.h"

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The star and the box's square as the meander's lists (each loop closed by its first index).
void starRoundBox(int n, IntList* idx, Pt2List* pts) {
  lstIntReset(idx);
  lstPt2Reset(pts);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, r = i % 2 == 0 ? 45.0 : 30.0;
    lstPt2Append(pts, Point2D{50 + r * std::cos(a), 50 + r * std::sin(a)});
    lstIntAppend(idx, i);
  }
  lstIntAppend(idx, 0);
  for (const Point2D p : {Point2D{35, 35}, Point2D{35, 65}, Point2D{65, 65}, Point2D{65, 35}}) {
    lstPt2Append(pts, p);
    lstIntAppend(idx, pts->count - 1);
  }
  lstIntAppend(idx, n);
}

// Processor time of one meander; the path's entries in *entries.
double timeOne(int n, double width, bool scan, bool scanLinking, int* entries) {
  IntList* idx = lstIntNew(2 * n + 16);
  Pt2List* pts = lstPt2New(2 * n + 16);
  starRoundBox(n, idx, pts);
  meanPathSetPlainScoring(scan ? 1 : 0);
  meanPathSetPlainLinking(scanLinking ? 1 : 0);
  const double t0 = cpuSeconds();
  const int r = meanPath(idx, pts, nullptr, width);
  const double t = cpuSeconds() - t0;
  meanPathSetPlainScoring(0);
  meanPathSetPlainLinking(0);
  *entries = r == 1 ? idx->count : -1;
  lstIntFree(idx);
  lstBox2Free(pts);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_MeanPathStar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double width = static_cast<double>(state.range(1));
  std::vector<double> scan, scanLinking, indexed;
  int entries = 0, scanEntries = 0, scanLinkingEntries = 0;
  for (auto _ : state) {
    scan.push_back(timeOne(n, width, true, true, &scanEntries));
    scanLinking.push_back(timeOne(n, width, false, true, &scanLinkingEntries));
    indexed.push_back(timeOne(n, width, false, false, &entries));
  }
  if (entries != scanEntries || entries != scanLinkingEntries) {
    state.SkipWithError("the indexes gave another path");
  }
  const double s = median(scan), l = median(scanLinking), x = median(indexed);
  state.counters["scan_s"] = s;
  state.counters["scan_linking_s"] = l;
  state.counters["indexed_s"] = x;
  state.counters["scan_over_indexed"] = x > 0 ? s / x : 0.0;
  state.counters["scan_linking_over_indexed"] = x > 0 ? l / x : 0.0;
  state.counters["entries"] = entries;
}

BENCHMARK(BM_MeanPathStar)
    ->Args({1000, 4})
    ->Args({1000, 10})
    ->Args({2000, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
