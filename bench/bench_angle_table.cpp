// bench_angle_table.cpp - the axis angle table under load: entries inserted one by one into a long
// table (each insert moves the entries after it, so many inserts are quadratic), the angle
// interpolation of a run whose C swings fast at every point (the run and the table both grow),
// and one C window search over a run against forbidden discs in (C, tilt) answered through the
// holder query's test seam.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fiveaxis/angle_search.h"
#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_table.h"
#include "geometry/path_list.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"

namespace {

// Discs of radius 0.15 in (C, tilt) on a grid of 0.5: the searches have ends to bisect.
int discAnswer(const Point3D&, const Point3D& a, Point3D* contact) {
  const double t = std::acos(std::fmax(-1.0, std::fmin(1.0, a.z)));
  const double c = std::atan2(a.y, a.x);
  const double dc = std::remainder(c, 0.5);
  const double dt = std::remainder(t, 0.5);
  if (std::hypot(dc, dt) > 0.15) return kHolderFree;
  if (contact != nullptr) *contact = Point3D{1, 0, 0};
  return kHolderPartHit;
}

int freeAnswer(const Point3D&, const Point3D&, Point3D*) { return kHolderFree; }

// A run of n points along x; C alternates between 0 and swing at every point, tilt 0.6.
PathList* swingRun(int n, double swing) {
  PathList* p = pathListNew(n + 1, 1);
  for (int i = 0; i < n; ++i) {
    Point3D a{};
    axisFromAngles(&a, (i % 2) * swing, 0.6);
    p->positions[i] = Point3D{static_cast<double>(i), 0, 0};
    p->axes[i] = a;
    p->axisSet[i] = 1;
    p->params[i] = i;
    p->codes[i] = 1;
  }
  p->count = n;
  return p;
}

void BM_TableInsertOneByOne(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    PathList* run = swingRun(n, 0.1);
    AxisAngleTable* t = avoidAngleTableNew(run, 0.6, 1.0);
    state.ResumeTiming();
    // Two inserts per move, as the interpolation of fast swings makes them.
    for (int i = 0; i + 1 < n; ++i) {
      const double base = static_cast<double>(i);
      avoidAngleTableInsert(t, base + 1.0 / 3.0, nullptr);
      avoidAngleTableInsert(t, base + 2.0 / 3.0, nullptr);
    }
    benchmark::DoNotOptimize(t->count);
    state.PauseTiming();
    avoidAngleTableFree(t);
    pathListFree(run);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_TableInsertOneByOne)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

void BM_InterpolateFastSwings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  holderQuerySetTestFn(freeAnswer);
  for (auto _ : state) {
    state.PauseTiming();
    PathList* run = swingRun(n, 0.1);
    AxisAngleTable* t = avoidAngleTableNew(run, 0.6, 1.0);
    for (int i = 0; i < t->count; ++i) {
      AngleEntry& e = t->entries[i];
      e.tilt = 0.6;
      e.cMin = e.c - 0.001;
      e.cMax = e.c + 0.001;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(avoidInterpolateAngles(t, run, 0.035));
    state.PauseTiming();
    avoidAngleTableFree(t);
    pathListFree(run);
    state.ResumeTiming();
  }
  holderQueryResetState();
  state.SetComplexityN(n);
}
BENCHMARK(BM_InterpolateFastSwings)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

void BM_CSearchOverRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  holderQuerySetTestFn(discAnswer);
  PathList* run = swingRun(n, 0.0);
  AxisAngleTable* t = avoidAngleTableNew(run, 0.6, 1.0);
  for (int i = 0; i < t->count; ++i) {
    t->entries[i].tilt = 0.6;
    t->entries[i].c = 0.3 + 0.001 * i;
  }
  for (auto _ : state) benchmark::DoNotOptimize(avoidCWindows(t, run, 0.8, 0.8));
  avoidAngleTableFree(t);
  pathListFree(run);
  holderQueryResetState();
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CSearchOverRun)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace
