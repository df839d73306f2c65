// bench_holder_query.cpp - the holder collision queries per point against the size of the part
// (ktoolcav 4k and sphere_on_plate 7.6k triangles when the real-mesh folder is present, generated
// terrains of 10^5 and 10^6 triangles), with a vertical and a tilted axis; the queries one full
// tilt search makes; and the tool-axis check of the cutter along its axis, with the holder grid
// and without it (as the tilted-cutter test of a roughing path makes it). The holder grid has at
// most 30 x 30 cells, so the tool-axis check grows with the facets per cell: linearly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/model/model_fixture.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/stl_file.h"
#include "model/tool_assembly.h"
#include "support/real_meshes.h"

namespace {

enum PartKind { kKtoolcav = 0, kSphereOnPlate = 1, kTerrain100k = 2, kTerrain1M = 3 };
constexpr double kRadius = 10;  // the library's scale: tool radius 10
constexpr double kReach = 60;
constexpr double kMaxTilt = 0.8;

// The part scaled to about 200 wide; empty when a real mesh is missing.
std::vector<Tri3D> partTris(int kind) {
  if (kind == kTerrain100k || kind == kTerrain1M) {
    const int cells = kind == kTerrain100k ? 224 : 707;
    return qdtest::terrainMesh(cells, 1000.0);
  }
  const char* name = kind == kKtoolcav ? "ktoolcav.stl" : "sphere_on_plate.stl";
  const double scale = kind == kKtoolcav ? 50.0 : 2.6;
  std::vector<Tri3D> tris;
  if (!qdtest::realMeshFolderPresent()) return tris;
  Tri3List* l = stlRead(qdtest::dataPath(name).c_str());
  if (l == nullptr) return tris;
  for (int i = 0; i < l->count; ++i) {
    Tri3D t = l->items[i];
    for (Point3D& v : t.v) v = vecScale(scale, v);
    tris.push_back(t);
  }
  lstBox3Free(l);
  return tris;
}

ToolAssembly benchTool(const CutterShape& cutter) {
  ToolAssembly a;
  toolAssemblyInit(&a, &cutter, 0.0, 60, 20, 90, 40, 24);
  toolAssemblySetHolder(&a, 0.0, 60, 20, 80, 60);
  return a;
}

// One part per kind with its grid and query points on its surface, kept for the process.
struct BenchPart {
  std::unique_ptr<qdtest::TriModel> model;
  TriangleGrid* holderGrid = nullptr;
  std::vector<Point3D> points;  // tool tips resting on the part
};

BenchPart* partFor(int kind) {
  static std::map<int, BenchPart> cache;
  BenchPart& p = cache[kind];
  if (p.model) return &p;
  std::vector<Tri3D> tris = partTris(kind);
  if (tris.empty()) return nullptr;
  p.model =
      std::make_unique<qdtest::TriModel>(tris, qdtest::makeCutter(kCutterBall, kRadius, kRadius));
  SurfaceModel& m = p.model->m;
  modelBuildIndex(&m);
  p.holderGrid = modelBuildHolderGrid(&m, kReach, kMaxTilt);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> ux(m.boxMin.x, m.boxMax.x), uy(m.boxMin.y, m.boxMax.y);
  for (int i = 0; i < 1024; ++i) {
    Point3D out;
    int flag = 0;
    const Point3D q{ux(rng), uy(rng), 0};
    contactDropAtPoint(&m, q, &out, &flag);
    p.points.push_back(Point3D{out.x, out.y, out.z - kRadius});
  }
  return &p;
}

Point3D axisOf(bool tilted, int i) {
  if (!tilted) return Point3D{0, 0, 1};
  const double t = 0.3 + 0.3 * ((i * 37) % 100) / 100.0, a = 0.61 * i;
  return Point3D{std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)};
}

// The holder starts about 78 above the tip: tips lowered by these depths below the part's
// surface give free and colliding queries alike.
constexpr double kDepths[4] = {0, 40, 70, 100};
Point3D lowered(const Point3D& p, double depth) { return Point3D{p.x, p.y, p.z - depth}; }

// The simple build: holder and head against the part's box tree. Built once per part: the
// benchmark runs its function several times while it settles the iteration count.
bool buildSimple(BenchPart* p) {
  static BenchPart* built = nullptr;
  if (built == p) return true;
  built = nullptr;
  const ToolAssembly a = benchTool(*p->model->m.cutter);
  if (holderBuildFromTool(&p->model->m, &a, 1.0, kMaxTilt) != 1) return false;
  built = p;
  return true;
}

void BM_HolderQuery(benchmark::State& state) {
  BenchPart* p = partFor(static_cast<int>(state.range(0)));
  if (p == nullptr) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  const bool tilted = state.range(1) != 0;
  if (!buildSimple(p)) {
    state.SkipWithError("holder model not built");
    return;
  }
  std::size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const int k = static_cast<int>(i++ & 1023);
    const int r =
        holderQueryCollision(lowered(p->points[k], kDepths[k & 3]), axisOf(tilted, k), nullptr);
    hits += r != kHolderFree;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["triangles"] = p->model->m.triangles->count;
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(i);
}

// Queries a tilt search makes from a colliding tilted axis, and searches per second.
void BM_TiltSearch(benchmark::State& state) {
  BenchPart* p = partFor(static_cast<int>(state.range(0)));
  if (p == nullptr) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  if (!buildSimple(p)) {
    state.SkipWithError("holder model not built");
    return;
  }
  holderModel()->clearanceAngle = 0.1;
  std::vector<std::pair<Point3D, Point3D>> colliding;
  for (int k = 0; k < 1024 && colliding.size() < 128; ++k) {
    const Point3D a = axisOf(true, k);
    // Deep enough that the tilted holder reaches the part, shallow enough that a smaller tilt
    // frees it.
    const Point3D q = lowered(p->points[k], kDepths[2]);
    if (holderQueryCollision(q, a, nullptr) != kHolderFree) colliding.emplace_back(q, a);
  }
  if (colliding.empty()) {
    state.SkipWithError("no colliding position");
    return;
  }
  holderQueryResetState();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& c = colliding[i++ % colliding.size()];
    Point3D a = c.second;
    benchmark::DoNotOptimize(holderQueryAvoidTilt(c.first, &a, 1, 0));
  }
  state.counters["queries_per_search"] =
      static_cast<double>(holderQueryCount()) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The cutter along its axis over the reach, candidates from the holder grid; with "grid" 0 every
// facet is a candidate, as the tilted-cutter test of a roughing path sweeps it
// (src/model/holder_tool_check.cpp).
void BM_CheckToolAxis(benchmark::State& state) {
  BenchPart* p = partFor(static_cast<int>(state.range(0)));
  if (p == nullptr) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  const bool tilted = state.range(1) != 0;
  const TriangleGrid* grid = state.range(2) != 0 ? p->holderGrid : nullptr;
  std::size_t i = 0;
  for (auto _ : state) {
    const int k = static_cast<int>(i++ & 1023);
    benchmark::DoNotOptimize(contactCheckToolAxis(&p->model->m, p->points[k], axisOf(tilted, k),
                                                  kReach, grid, kMaxTilt));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["triangles"] = p->model->m.triangles->count;
}

constexpr int kPartKinds[] = {kKtoolcav, kSphereOnPlate, kTerrain100k, kTerrain1M};

void partArgs(benchmark::internal::Benchmark* b) {
  for (int kind : kPartKinds) {
    for (int tilted : {0, 1}) b->Args({kind, tilted});
  }
  b->ArgNames({"part", "tilted"});
}

// Upright and tilted with the holder grid, tilted without it.
void checkArgs(benchmark::internal::Benchmark* b) {
  for (int kind : kPartKinds) {
    b->Args({kind, 0, 1});
    b->Args({kind, 1, 1});
    b->Args({kind, 1, 0});
  }
  b->ArgNames({"part", "tilted", "grid"});
}

void kindArgs(benchmark::internal::Benchmark* b) {
  for (int kind : kPartKinds) b->Arg(kind);
  b->ArgName("part");
}

BENCHMARK(BM_HolderQuery)->Apply(partArgs)->MinTime(0.3);
BENCHMARK(BM_CheckToolAxis)->Apply(checkArgs)->MinTime(0.3);
BENCHMARK(BM_TiltSearch)->Apply(kindArgs)->MinTime(0.3);

}  // namespace
