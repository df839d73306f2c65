// bench_emit_macro.cpp - one approach macro laid onto the part and sent (emitMacroTested, no link,
// a counting point callback) per iteration: a horizontal tangent arc (kind 23) and a vertical arc
// (kind 1) of radius 15 at starts spread over a generated terrain of 2 x 10^4 and 2 x 10^5
// triangles, ball cutter of radius 10. The counters give the points sent per macro.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "../tests/model/model_fixture.h"
#include "cycles/approach_macro.h"
#include "cycles/emit_macro_send.h"
#include "cycles/emit_point.h"
#include "cycles/emit_region.h"

namespace {

constexpr double kSize = 400.0;

long macroSent = 0;
int macroCount(Point3D*, int) {
  ++macroSent;
  return 0;
}

qdtest::TriModel* terrainOf(int cells) {
  static std::map<int, std::unique_ptr<qdtest::TriModel>> cache;
  std::unique_ptr<qdtest::TriModel>& slot = cache[cells];
  if (!slot) {
    slot = std::make_unique<qdtest::TriModel>(qdtest::terrainMesh(cells, kSize),
                                              qdtest::makeCutter(1, 10, 10));
    SurfaceModel& m = slot->m;
    m.step = 0.5;
    m.tolerance = 0.01;
    m.floorZ = -100;
    m.ceilingZ = 100;
    modelBuildIndex(&m);
  }
  return slot.get();
}

void BM_EmitMacroTested(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int cells = static_cast<int>(state.range(1));
  const SurfaceModel* model = &terrainOf(cells)->m;
  MachiningParams m;
  m.approach.approachKind = static_cast<std::int16_t>(kind);
  m.approach.stepAngle = 0.1;
  m.approach.approachLength = 15;
  m.maxStep = 1000;
  emitSetCallbacks(macroCount, nullptr, nullptr);
  macroSent = 0;
  long macros = 0;
  int k = 0;
  for (auto _ : state) {
    // Starts on a spiral over the terrain, 5 above its highest plateau.
    const double a = 0.7 * k, r = 20.0 + (k % 100) * 1.5;
    const Point3D p{kSize / 2 + r * std::cos(a), kSize / 2 + r * std::sin(a), 11};
    const Point3D d{p.x - std::cos(a + 1), p.y - std::sin(a + 1), 11};
    ++k;
    ApproachParams ap = m.approach;
    MoveMacro* macro = approachBuildMove(kMacroApproach, p, d, &ap, 1, nullptr, 0, nullptr);
    emitReset();
    benchmark::DoNotOptimize(emitMacroTested(macro, &m, model, -1));
    approachFreeMove(macro);
    ++macros;
  }
  emitClearCallbacks();
  state.counters["triangles"] = 2.0 * cells * cells;
  state.counters["points/macro"] =
      macros > 0 ? static_cast<double>(macroSent) / static_cast<double>(macros) : 0.0;
}
BENCHMARK(BM_EmitMacroTested)
    ->ArgNames({"kind", "cells"})
    ->Args({23, 100})
    ->Args({23, 317})
    ->Args({1, 100})
    ->Args({1, 317})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
