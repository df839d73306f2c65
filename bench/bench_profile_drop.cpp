// bench_profile_drop.cpp - samples per second of the drop along a profile on a flat model, a
// terrain and a wall-rich model (a field of blocks with vertical walls), with the triangle grid
// built as the cycles build it; the profiles run diagonally across each model. Then the drop onto
// one facet, the library's against the plain tests (arg 1), over the facets a roughing's point
// drop scans on a finely meshed floor and slope, ties and all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../tests/model/drop_cutter_oracle.h"
#include "../tests/model/model_fixture.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/profile_drop.h"

namespace {

void addLevel(std::vector<Tri3D>* t, double x0, double y0, double x1, double y1, double z) {
  t->push_back(Tri3D{{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}}});
  t->push_back(Tri3D{{{x0, y0, z}, {x1, y1, z}, {x0, y1, z}}});
}

std::vector<Tri3D> flatMesh() {
  std::vector<Tri3D> t;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) addLevel(&t, i * 10.0, j * 10.0, i * 10.0 + 10, j * 10.0 + 10, 0);
  }
  return t;
}

// Blocks of alternating heights on a floor: every block side is a vertical wall.
std::vector<Tri3D> wallMesh() {
  std::vector<Tri3D> t;
  addLevel(&t, 0, 0, 200, 200, 0);
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double x0 = i * 20.0 + 4, y0 = j * 20.0 + 4, x1 = x0 + 12, y1 = y0 + 12;
      const double h = 5.0 + ((i + j) % 3) * 5.0;
      addLevel(&t, x0, y0, x1, y1, h);
      const Point3D c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
      for (int k = 0; k < 4; ++k) {
        const Point3D a = c[k], b = c[(k + 1) % 4];
        t.push_back(Tri3D{{a, b, {b.x, b.y, h}}});
        t.push_back(Tri3D{{a, {b.x, b.y, h}, {a.x, a.y, h}}});
      }
    }
  }
  return t;
}

void runDrop(benchmark::State& state, const std::vector<Tri3D>& mesh) {
  qdtest::TriModel tm(mesh, qdtest::makeCutter(kCutterBall, 5, 5));
  modelBuildIndex(&tm.m);
  GuideCurve* curve = guideFromTwoPoints({2, 3, 0}, {197, 190, 0});
  tm.m.profile = curve;
  tm.m.step = 1.0;
  tm.m.tolerance = 0.01;
  tm.m.candidateLength = 5;
  tm.m.floorZ = -1000;
  tm.m.ceilingZ = 1000;
  PathList* out = pathListNew(1000, 1);
  std::int64_t samples = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dropAlongProfile(&tm.m, out));
    samples += out->count;
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["samples/drop"] = static_cast<double>(out->count);
  pathListFree(out);
  guideFree(curve);
}

void BM_ProfileDropFlat(benchmark::State& state) { runDrop(state, flatMesh()); }
void BM_ProfileDropTerrain(benchmark::State& state) {
  runDrop(state, qdtest::terrainMesh(100, 200));
}
void BM_ProfileDropWalls(benchmark::State& state) { runDrop(state, wallMesh()); }

BENCHMARK(BM_ProfileDropFlat);
BENCHMARK(BM_ProfileDropTerrain);
BENCHMARK(BM_ProfileDropWalls);

// The height field z(x, y) over [-6, 6]^2 in squares of 0.15, two triangles each: about the
// facets within reach of a drop of the end mill (radius 5 with an allowance of 0.5) on a part of
// half a million triangles.
template <typename HeightFn>
std::vector<Tri3D> reachPatch(HeightFn z) {
  std::vector<Tri3D> t;
  const double h = 0.15;
  for (int i = 0; i < 80; ++i) {
    for (int j = 0; j < 80; ++j) {
      const double x0 = -6 + i * h, y0 = -6 + j * h, x1 = x0 + h, y1 = y0 + h;
      const Point3D a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)};
      const Point3D c{x1, y1, z(x1, y1)}, d{x0, y1, z(x0, y1)};
      t.push_back(Tri3D{{a, b, c}});
      t.push_back(Tri3D{{a, c, d}});
    }
  }
  return t;
}

// Scans from a running best, at a few axis positions, of the facets whose plan boxes come within
// the cutter's radius (those a point drop hands on); facets per second.
void runFacetDrops(benchmark::State& state, const std::vector<Tri3D>& patch) {
  const bool plain = state.range(0) != 0;
  const CutterShape cut = qdtest::makeCutter(kCutterTorus, 5.5, 0.5);
  const Point3D axes[] = {{0, 0, 100}, {0.37, -0.21, 100}, {-0.5, 0.8, 100}};
  std::vector<std::vector<Tri3D>> scans;
  for (const Point3D& axis : axes) {
    scans.emplace_back();
    for (const Tri3D& t : patch) {
      const double lx = std::min({t.v[0].x, t.v[1].x, t.v[2].x});
      const double hx = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
      const double ly = std::min({t.v[0].y, t.v[1].y, t.v[2].y});
      const double hy = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
      const double dx = std::max({lx - axis.x, axis.x - hx, 0.0});
      const double dy = std::max({ly - axis.y, axis.y - hy, 0.0});
      if (dx * dx + dy * dy <= cut.radius * cut.radius) scans.back().push_back(t);
    }
  }
  std::int64_t facets = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < scans.size(); ++k) {
      double best = -1000;
      Point3D contact{};
      int kind = 0;
      for (const Tri3D& t : scans[k]) {
        if (plain) {
          qdtest::dropref::toolOnTri(t, axes[k], cut, false, &best, &contact, &kind);
        } else {
          dropToolOnTri(t, axes[k], cut, &best, &contact, &kind);
        }
      }
      benchmark::DoNotOptimize(best);
      facets += static_cast<std::int64_t>(scans[k].size());
    }
  }
  state.counters["facets/s"] =
      benchmark::Counter(static_cast<double>(facets), benchmark::Counter::kIsRate);
}

void BM_FacetDropLevelFloor(benchmark::State& state) {
  runFacetDrops(state, reachPatch([](double, double) { return 2.0; }));
}
void BM_FacetDropSlope(benchmark::State& state) {
  runFacetDrops(state, reachPatch([](double x, double y) {
                  return 0.4 * x + 0.1 * y + 0.3 * std::sin(x) * std::cos(y);
                }));
}

BENCHMARK(BM_FacetDropLevelFloor)->Arg(0)->Arg(1);
BENCHMARK(BM_FacetDropSlope)->Arg(0)->Arg(1);

}  // namespace
