// bench_ocl_peer.cpp - the drop cutter on a 316 x 316 grid and one Z level, ours and OpenCAMLib's
// on the same job in the same run, one thread, process CPU time.
//
// Meshes: the real parts of ../shared/data when present (sphere_on_plate, ktoolcav, ktoolcor,
// pycam-textbox, wheel_in_box, cone_on_side) and a generated sphere on a plate; each scaled so
// that a tool of diameter max(box x, box y) / 20 has the radius 10 (the library's internal unit),
// and both sides get the same scaled triangles. Cutters: ball (corner 10), flat end mill and torus
// (corner 3, OpenCAMLib's BullCutter), radius 10. Every case times each side from the triangles in
// memory to its answer, set-up included:
//
// Drop cutter (BM_Drop):
//   ours   - the model of the triangles (sorted by highest z, facet boxes), its grid
//            (modelBuildIndex), a FloatDropNet of 316 x 316 nodes over the model box (origin at
//            the box's corner, steps box / 315), fDropNetFill with the cutter (one profile drop
//            per column, nodes picked out by parameter).
//   theirs - an STLSurf of the triangles, BatchDropCutter (kd-tree built in setSTL, one thread)
//            with the same cutter, the same 316 x 316 points appended at a start height below
//            the part, run().
//   check  - nodes_differ: the nodes where one side touched the part and the other did not, or
//            where the tip heights differ by more than 0.001; max_dz: the largest difference at
//            the other nodes. A node that lies exactly one radius from the top edge of a vertical
//            wall differs: our drop takes a contact only nearer than the radius less 1e-7 and
//            lands on the foot of the wall, OpenCAMLib's grazes the edge (ktoolcor: the row at
//            y = 10 of the scaled part, 10 from the wall at y = 0).
//
// One Z level (BM_Level), at a tip height that lies on no flat face of the part:
//   ours   - the model and its grid, a rectangular region (the box grown by 25) with its mesh,
//            the candidate context of the roughing (list mode, collCtxFill), a FloatDropNet with
//            nodes R/2 apart over the region filled by fDropNetFill as the roughing fills its
//            region's net, the raster classified at the level, arczLevelPaths with the
//            tolerance 0.01 (tracing and closing the paths).
//   theirs - an STLSurf, Waterline (kd-trees of both fiber directions, push cutter on every
//            fiber, weave, loops) at the same tip height with a fiber step of 0.894: the chord
//            whose sagitta on a circle of the tool radius is our tolerance 0.01, so that both
//            sides' paths lie within about 0.01 of the true tool-centre contour where it bends
//            by the tool radius.
//   check  - the loops and the sum of their absolute areas on each side (our sum less the
//            region's own outline where a path runs along it).
//
// Counters: ours_ms and theirs_ms (the least of QDMILL_OCL_REPS runs, default 3), ratio =
// theirs / ours, and the checks; for the level also our fill_ms (the net's fill) and slice_ms
// (raster, tracing, closing) of that run; QDMILL_OCL_OURS_ONLY=1 leaves the peer out (for
// profiling). Built without QDMILL_OCL_DIR, only our side is timed. The benchmark's own time is
// ours (manual time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "../tests/model/model_fixture.h"
#include "geometry/kont_region.h"
#include "geometry/raster.h"
#include "geometry/tri_mesh.h"
#include "model/coll_candidates.h"
#include "model/stl_file.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "zlevel/drop_net.h"
#include "zlevel/level_slice.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_pko.h"

#ifdef QDMILL_HAVE_OCL
#include <ballcutter.hpp>
#include <batchdropcutter.hpp>
#include <bullcutter.hpp>
#include <clpoint.hpp>
#include <cylcutter.hpp>
#include <point.hpp>
#include <stlsurf.hpp>
#include <triangle.hpp>
#include <waterline.hpp>
#endif

namespace {

constexpr int kNodes = 316;
constexpr double kRadius = 10.0;
constexpr double kTolerance = 0.01;
constexpr double kLevelNodeStep = 5.0;  // R / 2
constexpr double kRegionMargin = 25.0;

struct Mesh {
  const char* name;
  const char* file;  // null: the generated sphere on a plate
  double tipZ;       // level tip height in the file's units; NaN: the part's mid-height
};

const Mesh kMeshes[] = {
    {"sphere_on_plate", "sphere_on_plate.stl", 22.9},
    {"ktoolcav", "ktoolcav.stl", std::numeric_limits<double>::quiet_NaN()},
    {"ktoolcor", "ktoolcor.stl", std::numeric_limits<double>::quiet_NaN()},
    {"pycam-textbox", "pycam-textbox.stl", -3.5},
    {"wheel_in_box", "wheel_in_box.stl", 20.0},
    {"cone_on_side", "cone_on_side.stl", std::numeric_limits<double>::quiet_NaN()},
    {"generated_sphere_on_plate", nullptr, std::numeric_limits<double>::quiet_NaN()},
};
constexpr int kMeshCount = static_cast<int>(sizeof kMeshes / sizeof kMeshes[0]);

struct Part {
  std::vector<Tri3D> tris;  // scaled
  double tipZ = 0;          // scaled
};

// The mesh scaled to the tool; empty when its file does not read.
Part loadPart(const Mesh& mesh) {
  Part p;
  if (mesh.file != nullptr) {
    Tri3List* l = stlRead(qdtest::dataPath(mesh.file).c_str());
    if (l != nullptr) p.tris.assign(l->items, l->items + l->count);
    lstBox3Free(l);
  } else {
    for (const qdtest::gen::Tri& t : qdtest::gen::sphereOnPlate().tris) {
      Tri3D d{};
      for (int k = 0; k < 3; ++k) d.v[k] = Point3D{t.v[k].x, t.v[k].y, t.v[k].z};
      p.tris.push_back(d);
    }
  }
  if (p.tris.empty()) return p;
  double x0 = 1e300, y0 = 1e300, z0 = 1e300, x1 = -1e300, y1 = -1e300, z1 = -1e300;
  for (const Tri3D& t : p.tris)
    for (const Point3D& v : t.v) {
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), z0 = std::min(z0, v.z);
      x1 = std::max(x1, v.x), y1 = std::max(y1, v.y), z1 = std::max(z1, v.z);
    }
  const double s = kRadius / (std::max(x1 - x0, y1 - y0) / 40.0);
  for (Tri3D& t : p.tris)
    for (Point3D& v : t.v) v = Point3D{v.x * s, v.y * s, v.z * s};
  p.tipZ = (std::isnan(mesh.tipZ) ? 0.5 * (z0 + z1) : mesh.tipZ) * s;
  return p;
}

double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int reps() {
  const char* e = std::getenv("QDMILL_OCL_REPS");
  const int n = e != nullptr ? std::atoi(e) : 3;
  return std::max(1, n);
}

constexpr double kTorusCorner = 3.0;

double cornerOf(int type) {
  return type == kCutterBall ? kRadius : (type == kCutterTorus ? kTorusCorner : 0.0);
}

const char* cutterLabel(int type) {
  return type == kCutterBall ? " ball" : (type == kCutterTorus ? " torus" : " flat");
}

// ---- drop cutter --------------------------------------------------------------------------------

struct DropGrid {
  double x0, y0, colStep, rowStep;
};

DropGrid dropGridOf(const SurfaceModel& m) {
  return DropGrid{m.boxMin.x, m.boxMin.y, (m.boxMax.x - m.boxMin.x) / (kNodes - 1),
                  (m.boxMax.y - m.boxMin.y) / (kNodes - 1)};
}

// Our drop: tip heights by node (row-major), NaN where no facet was touched.
std::vector<double> ourDrop(const std::vector<Tri3D>& tris, int type) {
  qdtest::TriModel tm(tris,
                      qdtest::makeCutter(static_cast<std::int16_t>(type), kRadius, cornerOf(type)));
  SurfaceModel& m = tm.m;
  m.floorZ = m.boxMin.z - 10.0;
  m.ceilingZ = m.boxMax.z + 100.0;
  m.restrictToBoundary = 1;
  modelBuildIndex(&m);
  const DropGrid g = dropGridOf(m);
  FloatDropNet* net = fDropNetNew(g.x0, g.y0, kNodes, kNodes, g.rowStep, g.colStep);
  std::vector<double> out(static_cast<std::size_t>(kNodes) * kNodes,
                          std::numeric_limits<double>::quiet_NaN());
  if (net == nullptr) return out;
  if (fDropNetFill(net, &m, nullptr, kRadius, cornerOf(type)) == 0) {
    const double floor = m.boxMin.z - 1.0;
    for (int r = 0; r < kNodes; ++r)
      for (int c = 0; c < kNodes; ++c) {
        if (net->valid[r][c] != 0 && net->height[r][c] > floor)
          out[static_cast<std::size_t>(r) * kNodes + c] = net->height[r][c];
      }
  }
  fDropNetFree(net);
  return out;
}

#ifdef QDMILL_HAVE_OCL
constexpr double kSameHeight = 1e-3;  // nodes whose tip heights differ more count as differing

// QDMILL_OCL_OURS_ONLY=1 skips the peer (for profiling our side).
bool peerOn() {
  const char* e = std::getenv("QDMILL_OCL_OURS_ONLY");
  return e == nullptr || std::atoi(e) == 0;
}

ocl::MillingCutter* oclCutter(int type, ocl::BallCutter* ball, ocl::CylCutter* flat,
                              ocl::BullCutter* torus) {
  if (type == kCutterBall) return ball;
  return type == kCutterTorus ? static_cast<ocl::MillingCutter*>(torus) : flat;
}

void oclSurface(const std::vector<Tri3D>& tris, ocl::STLSurf* s) {
  for (const Tri3D& t : tris) {
    s->addTriangle(ocl::Triangle(ocl::Point(t.v[0].x, t.v[0].y, t.v[0].z),
                                 ocl::Point(t.v[1].x, t.v[1].y, t.v[1].z),
                                 ocl::Point(t.v[2].x, t.v[2].y, t.v[2].z)));
  }
}

double boxMinZ(const std::vector<Tri3D>& tris) {
  double z = 1e300;
  for (const Tri3D& t : tris)
    for (const Point3D& v : t.v) z = std::min(z, v.z);
  return z;
}

// Their drop on the same nodes; NaN where the cutter stayed at its start height.
std::vector<double> theirDrop(const std::vector<Tri3D>& tris, int type, const DropGrid& g) {
  ocl::STLSurf surf;
  oclSurface(tris, &surf);
  ocl::BallCutter ball(2 * kRadius, 10 * kRadius);
  ocl::CylCutter flat(2 * kRadius, 10 * kRadius);
  ocl::BullCutter torus(2 * kRadius, kTorusCorner, 10 * kRadius);
  ocl::BatchDropCutter bdc;
  bdc.setThreads(1);
  bdc.setSTL(surf);
  bdc.setCutter(oclCutter(type, &ball, &flat, &torus));
  const double start = boxMinZ(tris) - 10.0;
  for (int r = 0; r < kNodes; ++r)
    for (int c = 0; c < kNodes; ++c) {
      ocl::CLPoint p(g.x0 + c * g.colStep, g.y0 + r * g.rowStep, start);
      bdc.appendPoint(p);
    }
  bdc.run();
  const std::vector<ocl::CLPoint> cl = bdc.getCLPoints();
  std::vector<double> out(cl.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < cl.size(); ++i)
    if (cl[i].z > start + 1e-9) out[i] = cl[i].z;
  return out;
}
#endif

// The case's mesh and cutter type from the benchmark's arguments, its label set; false (the case
// skipped with the reason) when the mesh is not there or does not load.
bool caseFromArgs(benchmark::State& state, Part* part, int* type) {
  const Mesh& mesh = kMeshes[state.range(0)];
  *type = static_cast<int>(state.range(1));
  state.SetLabel(std::string(mesh.name) + cutterLabel(*type));
  if (mesh.file != nullptr && !qdtest::realMeshFolderPresent()) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return false;
  }
  *part = loadPart(mesh);
  if (part->tris.empty()) {
    state.SkipWithError("the part does not load");
    return false;
  }
  return true;
}

void BM_Drop(benchmark::State& state) {
  Part part;
  int type = 0;
  if (!caseFromArgs(state, &part, &type)) return;
  double ours = 1e300;
  std::vector<double> a;
  for (auto _ : state) {
    for (int k = 0; k < reps(); ++k) {
      const double t0 = cpuMs();
      a = ourDrop(part.tris, type);
      ours = std::min(ours, cpuMs() - t0);
    }
#ifdef QDMILL_HAVE_OCL
    if (!peerOn()) {
      state.SetIterationTime(ours / 1000.0);
      continue;
    }
    qdtest::TriModel tm(
        part.tris, qdtest::makeCutter(static_cast<std::int16_t>(type), kRadius, cornerOf(type)));
    const DropGrid g = dropGridOf(tm.m);
    double theirs = 1e300, worst = 0;
    std::vector<double> b;
    for (int k = 0; k < reps(); ++k) {
      const double t0 = cpuMs();
      b = theirDrop(part.tris, type, g);
      theirs = std::min(theirs, cpuMs() - t0);
    }
    int differ = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const bool both = !std::isnan(a[i]) && !std::isnan(b[i]);
      const double dz = both ? std::fabs(a[i] - b[i]) : 0.0;
      if (std::isnan(a[i]) != std::isnan(b[i]) || dz > kSameHeight) {
        ++differ;
      } else {
        worst = std::max(worst, dz);
      }
    }
    state.counters["theirs_ms"] = theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["max_dz"] = worst;
    state.counters["nodes_differ"] = differ;
#endif
    state.SetIterationTime(ours / 1000.0);
  }
  state.counters["ours_ms"] = ours;
  state.counters["triangles"] = static_cast<double>(part.tris.size());
}

// ---- one Z level --------------------------------------------------------------------------------

struct LevelAnswer {
  int result = 0;
  int loops = 0;
  double area = 0;     // sum of the loops' absolute areas
  double fillMs = 0;   // ours: the level net's fill
  double sliceMs = 0;  // ours: classifying, tracing and closing
};

// Our level: everything from the triangles to the closed paths.
LevelAnswer ourLevel(const std::vector<Tri3D>& tris, int type, double tipZ) {
  LevelAnswer out;
  const double corner = cornerOf(type);
  qdtest::TriModel tm(tris, qdtest::makeCutter(static_cast<std::int16_t>(type), kRadius, corner));
  SurfaceModel& m = tm.m;
  modelBuildIndex(&m);
  const double x0 = m.boxMin.x - kRegionMargin, y0 = m.boxMin.y - kRegionMargin;
  const double x1 = m.boxMax.x + kRegionMargin, y1 = m.boxMax.y + kRegionMargin;
  Kont2D* region = kontNewRect(Point2D{x0, y0}, Point2D{x1, y1});
  region->closed = 1;
  region->mesh = triPolyTriangulate(region);
  CollCtx ctx{};
  WalkParams wp{};
  wp.mode = 1;
  wp.model = &m;
  CutterShape largest = *m.cutter;
  ctx.triangles = m.triangles;
  ctx.region = region;
  collCtxAlloc(&ctx, &wp);
  collCtxFill(&ctx, &wp, &largest);
  // The level net over the region, nodes half a step inside it, filled by the library's fill.
  m.floorZ = m.boxMin.z - 10.0;
  m.ceilingZ = m.boxMax.z + 100.0;
  const int cols = static_cast<int>(std::floor((x1 - x0) / kLevelNodeStep));
  const int rows = static_cast<int>(std::floor((y1 - y0) / kLevelNodeStep));
  FloatDropNet* netp = fDropNetNew(x0 + 0.5 * kLevelNodeStep, y0 + 0.5 * kLevelNodeStep, rows, cols,
                                   kLevelNodeStep, kLevelNodeStep);
  const double fill0 = cpuMs();
  fDropNetFill(netp, &m, nullptr, kRadius, corner);
  out.fillMs = cpuMs() - fill0;
  FloatDropNet& net = *netp;
  Raster* raster = gridRasterNew(&net, rows, cols, kLevelNodeStep, kLevelNodeStep);
  PkoList* traced = pkoListNew(1000);
  PkoList* work = pkoListNew(1000);
  IntList* starts = lstIntNew(16);
  const double Z = tipZ + corner;
  gridRasterClassify(&net, nullptr, tipZ, raster);
  WalkTool tool{kRadius, corner, type};
  WalkParams params{};
  params.tolerance = kTolerance;
  params.z = Z;
  params.direction = 1;
  params.model = &m;
  params.mode = 1;
  SliceContext slice{raster, nullptr, traced, work, starts};
  out.result = arczLevelPaths(&ctx, &tool, &params, &slice);
  out.sliceMs = cpuMs() - fill0 - out.fillMs;
  const double regionArea = (x1 - x0) * (y1 - y0);
  for (int k = 0; k < starts->count; ++k) {
    const int from = starts->items[k];
    const int to = k + 1 < starts->count ? starts->items[k + 1] : traced->count;
    ZPath* p = zpathNew(to - from + 3);
    p->z = Z;
    if (zpathFromPko(p, traced, from, to) == 1) {
      // A path along the region's outline is the region, not a loop of the part.
      if (std::fabs(std::fabs(p->area) - regionArea) > 1e-3 * regionArea) {
        ++out.loops;
        out.area += std::fabs(p->area);
      }
    }
    zpathFree(p);
  }
  lstIntFree(starts);
  pkoListFree(work);
  pkoListFree(traced);
  gridRasterFree(raster);
  fDropNetFree(netp);
  collCtxFree(&ctx);
  triMeshFree(region->mesh);
  kontFree(region);
  return out;
}

#ifdef QDMILL_HAVE_OCL
// The fiber step: the chord whose sagitta on a circle of the tool radius is the tolerance.
double fiberStep() { return 2.0 * std::sqrt(2.0 * kRadius * kTolerance - kTolerance * kTolerance); }

LevelAnswer theirLevel(const std::vector<Tri3D>& tris, int type, double tipZ) {
  LevelAnswer out;
  ocl::STLSurf surf;
  oclSurface(tris, &surf);
  ocl::BallCutter ball(2 * kRadius, 10 * kRadius);
  ocl::CylCutter flat(2 * kRadius, 10 * kRadius);
  ocl::BullCutter torus(2 * kRadius, kTorusCorner, 10 * kRadius);
  ocl::Waterline wl;
  wl.setThreads(1);
  wl.setSTL(surf);
  wl.setCutter(oclCutter(type, &ball, &flat, &torus));
  wl.setZ(tipZ);
  wl.setSampling(fiberStep());
  wl.run();
  const std::vector<std::vector<ocl::Point>> loops = wl.getLoops();
  out.result = 1;
  out.loops = static_cast<int>(loops.size());
  for (const std::vector<ocl::Point>& l : loops) {
    double a = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      const ocl::Point& p = l[i];
      const ocl::Point& q = l[(i + 1) % l.size()];
      a += p.x * q.y - q.x * p.y;
    }
    out.area += std::fabs(0.5 * a);
  }
  return out;
}
#endif

void BM_Level(benchmark::State& state) {
  Part part;
  int type = 0;
  if (!caseFromArgs(state, &part, &type)) return;
  double ours = 1e300;
  LevelAnswer a;
  for (auto _ : state) {
    for (int k = 0; k < reps(); ++k) {
      const double t0 = cpuMs();
      const LevelAnswer run = ourLevel(part.tris, type, part.tipZ);
      const double ms = cpuMs() - t0;
      if (ms < ours) a = run;
      ours = std::min(ours, ms);
    }
#ifdef QDMILL_HAVE_OCL
    if (!peerOn()) {
      state.SetIterationTime(ours / 1000.0);
      continue;
    }
    double theirs = 1e300;
    LevelAnswer b;
    for (int k = 0; k < reps(); ++k) {
      const double t0 = cpuMs();
      b = theirLevel(part.tris, type, part.tipZ);
      theirs = std::min(theirs, cpuMs() - t0);
    }
    state.counters["theirs_ms"] = theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["their_loops"] = b.loops;
    state.counters["their_area"] = b.area;
#endif
    state.SetIterationTime(ours / 1000.0);
  }
  state.counters["ours_ms"] = ours;
  state.counters["result"] = a.result;
  state.counters["loops"] = a.loops;
  state.counters["fill_ms"] = a.fillMs;
  state.counters["slice_ms"] = a.sliceMs;
  state.counters["area"] = a.area;
  state.counters["triangles"] = static_cast<double>(part.tris.size());
}

void caseArgs(benchmark::internal::Benchmark* b) {
  for (int mesh = 0; mesh < kMeshCount; ++mesh)
    for (int type : {kCutterBall, kCutterFlat, kCutterTorus}) b->Args({mesh, type});
  b->ArgNames({"mesh", "cutter"});
}

BENCHMARK(BM_Drop)->Apply(caseArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Level)->Apply(caseArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
