// bench_mean_path.cpp - the meander of the axis-parallel pocket on many-point boundaries: a star of
// n points (radii 45 and 30 about (50, 50)) round the square contour of a box (half width 15),
// at a pass width of 4 and of 10 (one diameter of a tool of radius 5). Each row makes the same
// meander three times in one run: with the start candidates scored by the scan over every point
// and edge of the boundary and the chains joined by the scans over the whole path and every chain,
// with the indexed scoring and the scanning joins, and with both indexed (the same path).
// Arguments: n, width. Counters: scan_s, scan_linking_s and indexed_s - processor time of one
// meander each way (the median of the timed runs); scan_over_indexed and
// scan_linking_over_indexed - their ratios to indexed_s; entries - the path's entries.
// BM_MeanPathStarRun: the whole roughing run of such a job as a ".CFG" source, as the host runs it
// (the strategy left at its default, axis-parallel): the box 30 x 30 x 10 within the star of n
// points, a flat end mill of radius 5, two levels, stepover 5 (the job) and 10 (one
// diameter); once with both scans and once with both indexes. Arguments: n, stepover. Counters:
// scan_run_s, indexed_run_s - processor time of the run (the stars of more than 2,000 points run
// indexed alone: the scans take minutes there, scan_run_s 0); run_scan_over_indexed; poll_gap_ms -
// the most processor time between two polls of the interrupt check in the indexed run (what a stop
// may wait for); polls - its polls; status - the indexed run's status word (0: cut).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/rpx5_record.h"
#include "framework/messages.h"
#include "geometry/lists.h"
#include "pocket/mean_path.h"
#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"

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

// The interrupt check of the whole runs: the library's own, with the largest processor time
// between two of its polls.
double lastPoll = 0, pollGap = 0;
int pollCount = 0;
int gapCheck() {
  const double now = cpuSeconds();
  pollGap = std::max(pollGap, now - lastPoll);
  lastPoll = now;
  ++pollCount;
  return rpx5BreakCheck();
}
// Puts gapCheck in place of the run's own check, and the scans (the user word not null) or the
// indexes in place, at the set-up's tilt message (7102): sent once the run's check is installed and
// its state reset, before the part and the boundary are read.
int gapFromTheSetUp(CycleRecord*, int layer, OutputRecord* r, void* scan) {
  if (pollCount == 0 && layer == 0 && std::string(r->text.text).rfind("7102,", 0) == 0) {
    meanPathSetPlainScoring(scan != nullptr ? 1 : 0);
    meanPathSetPlainLinking(scan != nullptr ? 1 : 0);
    lastPoll = cpuSeconds();
    out3dSetBreakCheck(gapCheck);
  }
  return 0;
}

// Writes the job of BM_MeanPathStarRun into the current folder.
void writeStarRunJob(int n, double stepover) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {35, 35, 0}, {65, 65, 10});
  qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary);
  std::ofstream b("star.bnd");
  b.precision(10);
  b << "**BND 1\n";
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, r = i % 2 == 0 ? 45.0 : 30.0;
    b << "X" << 50 + r * std::cos(a) << " Y" << 50 + r * std::sin(a) << " Z0\n";
  }
  b << "**END\n";
  std::ofstream job("star.CFG");
  job << "*APPROX part.stl\n*APT star.pof\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 10\n"
      << "*TIEF 5\n*VERTZUSTEL 3\n*HORIZUSTEL " << stepover << "\n*SICHEBENE 20\n"
      << "*BOUNDARY star.bnd\n";
  std::ofstream("qdRpx5.def") << "SystemLanguage := english\n";
}

// Processor time of one whole run of "star.CFG"; its status word in *status.
double timeRun(bool scan, int* status) {
  std::filesystem::remove("star.pof");
  pollGap = 0;
  pollCount = 0;
  std::string arg = "-Sstar.CFG";
  char* argv[] = {arg.data()};
  HostCallbacks host{};
  static int scanWord = 1;
  host.pair[0] = {gapFromTheSetUp, scan ? &scanWord : nullptr};
  const double t0 = cpuSeconds();
  qdCSexecCycle(nullptr, 1, argv, &host);
  const double t = cpuSeconds() - t0;
  out3dSetBreakCheck(nullptr);
  meanPathSetPlainScoring(0);
  meanPathSetPlainLinking(0);
  *status = qdCSgetSignal(nullptr);
  return t;
}

void BM_MeanPathStarRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double stepover = static_cast<double>(state.range(1));
  const std::filesystem::path before = std::filesystem::current_path();
  char name[] = "/tmp/qdmill-mean-run-XXXXXX";
  const std::filesystem::path dir = mkdtemp(name);
  std::filesystem::current_path(dir);
  writeStarRunJob(n, stepover);
  double scan = 0, indexed = 0, gap = 0;
  int scanStatus = 0, status = 0, polls = 0;
  // The scans take minutes beyond a few thousand points: the larger stars run indexed alone.
  const bool withScan = n <= 2000;
  for (auto _ : state) {
    if (withScan) scan = timeRun(true, &scanStatus);
    indexed = timeRun(false, &status);
    if (!withScan) scanStatus = status;
    gap = pollGap;
    polls = pollCount;
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
  if (status != scanStatus) state.SkipWithError("the runs ended differently");
  state.counters["scan_run_s"] = scan;
  state.counters["indexed_run_s"] = indexed;
  state.counters["run_scan_over_indexed"] = indexed > 0 ? scan / indexed : 0.0;
  state.counters["poll_gap_ms"] = 1e3 * gap;
  state.counters["polls"] = polls;
  state.counters["status"] = status;
}

BENCHMARK(BM_MeanPathStarRun)
    ->Args({1000, 5})
    ->Args({1000, 10})
    ->Args({3000, 5})
    ->Args({10000, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
