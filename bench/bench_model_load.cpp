// bench_model_load.cpp - load speed of surface files (triangles per second) for binary and text
// STL of a generated terrain (outside a run and as a run's readers read it), of a clean part of 2.1
// million triangles with and without the search for repeated facets (and that search alone on its
// triangles), and for the real parts, and point drops per second on the real parts and on the
// generated shapes of the test mesh generator: a ball of diameter 1/20 of the part's width dropped
// over a 316 x 316 grid covering the part's box. The real parts are skipped when the data folder is
// absent. Parts of copies (a pile of a million copies of one facet, a part written twice) load with
// and without the pass as well.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/model/model_fixture.h"
#include "../tests/model/test_stl_writers.h"
#include "framework/platform.h"
#include "geometry/csys.h"
#include "model/facet_repeat.h"
#include "model/model_load.h"
#include "model/point_drop.h"
#include "model/stl_file.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"

namespace {

const char* const kRealParts[] = {"cone_on_side.stl",  "ktoolcav.stl",        "ktoolcor.stl",
                                  "pycam-textbox.stl", "sphere_on_plate.stl", "wheel_in_box.stl"};

std::string realPath(int i) { return qdtest::dataPath(kRealParts[i]); }

// Temporary files of the run, removed at exit.
std::vector<std::string>& scratchFiles() {
  static std::vector<std::string> files;
  return files;
}

// A fresh temporary file name ending in ".stl".
std::string scratchStl() {
  const char* dir = std::getenv("TMPDIR");
  std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/bench_load_XXXXXX.stl";
  const int fd = ::mkstemps(p.data(), 4);
  if (fd < 0) std::abort();
  ::close(fd);
  if (scratchFiles().empty()) {
    std::atexit([] {
      for (const std::string& q : scratchFiles()) ::unlink(q.c_str());
    });
  }
  scratchFiles().push_back(p);
  return p;
}

// A generated terrain of about 200,000 triangles written once per encoding to a temporary file.
const std::string& terrainFile(bool binary) {
  static std::string paths[2];
  std::string& p = paths[binary ? 1 : 0];
  if (p.empty()) {
    p = scratchStl();
    const std::vector<Tri3D> mesh = qdtest::terrainMesh(316, 1000);
    std::ofstream(p, std::ios::binary)
        << (binary ? qdtest::binaryStl(mesh, false) : qdtest::asciiStl(mesh));
  }
  return p;
}

// The generator's shapes (sphere on plate, wheel in box, box with holes, terrain), each written
// once as binary STL.
constexpr int kGeneratedShapes = 4;
const std::string& generatedFile(int shape) {
  static std::string paths[kGeneratedShapes];
  std::string& p = paths[shape];
  if (p.empty()) {
    p = scratchStl();
    if (!qdtest::gen::writeStl(p, qdtest::gen::allShapes()[shape], qdtest::gen::Encoding::kBinary))
      std::abort();
  }
  return p;
}

void loadBench(benchmark::State& state, const std::string& path) {
  csysPrepare();
  long long triangles = 0;
  for (auto _ : state) {
    SurfaceModel m;
    modelInit(&m, 3);
    if (modelLoadFile(&m, path.c_str()) != 0) state.SkipWithError("load failed");
    triangles = m.triangles != nullptr ? m.triangles->count : 0;
    modelFreeContents(&m);
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.counters["triangles"] = static_cast<double>(triangles);
}

// inRun:1 loads as a run's readers do, each load after the first reading the file the run's
// first open kept, through a stream of its own (platOpenInput); the ratio to inRun:0 is the cost
// of that stream (at most 1.05 is the aim).
void BM_LoadTerrainStl(benchmark::State& state) {
  const int run = 0;  // its address stands for the run
  if (state.range(1) == 1) {
    platInputsBegin(&run);
    platInputsRunning(&run);
  }
  loadBench(state, terrainFile(state.range(0) == 1));
  platInputsEnd(&run);
}
BENCHMARK(BM_LoadTerrainStl)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"binary", "inRun"})
    ->Unit(benchmark::kMillisecond);

// A clean part of 2.1 million triangles (a terrain of 1025 x 1025 squares, binary STL), loaded
// with the search for repeated and near-coincident facets (pass:1) and without it (pass:0): the
// pass's cost is the ratio of the two (at most 1.05 is the aim). Run with repetitions, e.g.
// --benchmark_filter=RepeatPass --benchmark_repetitions=5.
const std::string& cleanPartFile() {
  static std::string path;
  if (path.empty()) {
    path = scratchStl();
    std::ofstream(path, std::ios::binary)
        << qdtest::binaryStl(qdtest::terrainMesh(1025, 1000), false);
  }
  return path;
}

void BM_LoadRepeatPass(benchmark::State& state) {
  modelLoadSetRepeatPass(static_cast<int>(state.range(0)));
  loadBench(state, cleanPartFile());
  modelLoadSetRepeatPass(1);
}
BENCHMARK(BM_LoadRepeatPass)->Arg(0)->Arg(1)->ArgName("pass")->Unit(benchmark::kMillisecond);

// Parts of copies (binary STL), loaded with the pass and without it: "pile", a terrain of 20,000
// triangles with a million copies of one of its facets (a broken export's pile); "twice", every
// facet of a terrain of a million triangles written twice, the second time turned (a part saved
// over itself). The pass must not cost more on them than the exact-copies search alone once did.
const std::string& copiesPartFile(int kind) {
  static std::string paths[2];
  std::string& p = paths[kind];
  if (p.empty()) {
    p = scratchStl();
    std::vector<Tri3D> mesh = qdtest::terrainMesh(kind == 0 ? 100 : 708, 1000);
    const std::size_t n = mesh.size();
    if (kind == 0) {
      mesh.insert(mesh.end(), 1000000, mesh[n / 4]);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const Tri3D t = mesh[i];
        mesh.push_back(Tri3D{{t.v[1], t.v[2], t.v[0]}});
      }
    }
    std::ofstream(p, std::ios::binary) << qdtest::binaryStl(mesh, false);
  }
  return p;
}

void BM_LoadCopiesPart(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "pile" : "twice");
  modelLoadSetRepeatPass(static_cast<int>(state.range(1)));
  loadBench(state, copiesPartFile(static_cast<int>(state.range(0))));
  modelLoadSetRepeatPass(1);
}
BENCHMARK(BM_LoadCopiesPart)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"kind", "pass"})
    ->Unit(benchmark::kMillisecond);

// The pass alone on the same part's triangles as read: its time beside the load's.
void BM_RepeatPassAlone(benchmark::State& state) {
  Tri3List* list = stlRead(cleanPartFile().c_str());
  if (list == nullptr) {
    state.SkipWithError("read failed");
    return;
  }
  long long near = 0;
  for (auto _ : state) {
    if (facetDropRepeatedTris(list, nullptr, nullptr, &near) != 0 || near != 0) {
      state.SkipWithError("the clean part has repeated or near-coincident facets");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * list->count);
  lstBox3Free(list);
}
BENCHMARK(BM_RepeatPassAlone)->Unit(benchmark::kMillisecond);

void BM_LoadRealPart(benchmark::State& state) {
  state.SetLabel(kRealParts[state.range(0)]);
  if (!qdtest::realMeshFolderPresent()) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  loadBench(state, realPath(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadRealPart)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Drops of a ball of diameter width / 20 over a 316 x 316 grid across the part's box.
void dropBench(benchmark::State& state, const std::string& path) {
  csysPrepare();
  SurfaceModel m;
  modelInit(&m, 3);
  CutterShape cutter{};
  m.cutter = &cutter;
  if (modelLoadFile(&m, path.c_str()) != 0) {
    state.SkipWithError("load failed");
    return;
  }
  const double width = std::max(m.boxMax.x - m.boxMin.x, m.boxMax.y - m.boxMin.y);
  cutter = qdtest::makeCutter(kCutterBall, width / 40, width / 40);
  modelBuildIndex(&m);
  dropSetTriModel(m.triangles, m.facetMin, m.facetMax, m.boxMin.z, m.boxMax.z, 0);
  constexpr int kSide = 316;
  const double ref = m.boxMax.z + cutter.radius, start = m.boxMin.z - 2 * cutter.radius;
  const double dx = (m.boxMax.x - m.boxMin.x) / (kSide - 1),
               dy = (m.boxMax.y - m.boxMin.y) / (kSide - 1);
  double sum = 0;
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        Point3D p{m.boxMin.x + c * dx, m.boxMin.y + r * dy, start};
        const TriangleGridCell* cell = triGridCell(m.grid, p.x, p.y);
        Point3D contact{};
        int kind = 0;
        dropPointTris(&p, ref, &cutter, cell->indices, cell->count, &contact, &kind);
        sum += p.z;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["triangles"] = m.triangles->count;
  modelFreeContents(&m);
}

void BM_PointDropRealPart(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  state.SetLabel(kRealParts[part]);
  if (!qdtest::realMeshFolderPresent()) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  dropBench(state, realPath(part));
}
BENCHMARK(BM_PointDropRealPart)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_PointDropGeneratedShape(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  state.SetLabel(qdtest::gen::allShapes()[shape].name);
  dropBench(state, generatedFile(shape));
}
BENCHMARK(BM_PointDropGeneratedShape)
    ->DenseRange(0, kGeneratedShapes - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
