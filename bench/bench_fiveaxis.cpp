// bench_fiveaxis.cpp - head avoidance on a wall scene: one cut run along a wall that the upright
// holder cannot pass, every point colliding as given, for global B, global C and the selective
// treatments. (Where the wall ends beside the run, the holder tilted along the run reaches it
// ahead, and the tilt alone finds no windows that join: B fails there by design.) Once with a probe
// of constant cost (the holder as a capsule against the wall plane, answered through the holder
// query's test seam: the searches alone) and once with the real holder query on box meshes and a
// prism holder. Reported: holder probes per path point and milliseconds per 1,000-point run. The
// cost should grow as points x probes per point.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fiveaxis/angle_table.h"
#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/connect_segments.h"
#include "geometry/height_grid.h"
#include "geometry/path_list.h"
#include "model/coll_object.h"
#include "model/height_raster.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model/model_fixture.h"
#include "model/stl_file.h"
#include "model/surface_model.h"
#include "qdmill/qdmill.h"
#include "support/real_meshes.h"
#include "zlevel/drop_net.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Tool radius 10; holder of radius 15 from 40 to 80 along the axis; positions 10.5 over the floor.
constexpr double kR = 10.0;
constexpr double kRh = 15.0;
constexpr double kH0 = 40.0;
constexpr double kH1 = 80.0;
constexpr double kZ = 10.5;
// The wall's face at x = 12, from y0 to y1 of the run; the run is 0.5 apart along y at x = 0.
constexpr double kWallX = 12.0;
constexpr double kSpacing = 0.5;

struct Wall {
  double y0 = 0, y1 = 0;
};
Wall wall;
long long probes = 0;

// The holder as a capsule against the half-space x >= 12 over y0..y1 (constant cost).
int capsuleAnswer(const Point3D& p, const Point3D& a, Point3D* contact) {
  ++probes;
  const Point3D q0{p.x + kH0 * a.x, p.y + kH0 * a.y, p.z + kH0 * a.z};
  const Point3D q1{p.x + kH1 * a.x, p.y + kH1 * a.y, p.z + kH1 * a.z};
  const double xMax = std::fmax(q0.x, q1.x);
  const double yLo = std::fmin(q0.y, q1.y) - kRh;
  const double yHi = std::fmax(q0.y, q1.y) + kRh;
  if (kWallX - xMax >= kRh || yHi < wall.y0 || yLo > wall.y1) return kHolderFree;
  if (contact != nullptr) *contact = q0;
  return kHolderPartHit;
}

Point3D axisAt(double c, double t) {
  return Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

// n points along y, tilted 0.2 along the path and a little away from the wall.
PathList* wallRun(int n) {
  PathList* p = pathListNew(n + 1, 1);
  const Point3D a = axisAt(kPi / 2 + 0.2, 0.2);
  for (int i = 0; i < n; ++i) {
    const double y = kSpacing * i;
    pathListInsert(p, y, Point3D{0, y, kZ}, 1, &a, 1);
  }
  p->sense = 1;
  return p;
}

std::vector<Tri3D> boxTris(const Point3D& lo, const Point3D& hi) {
  const Point3D c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                        {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Tri3D> t;
  for (const auto& q : f) {
    t.push_back(Tri3D{{c[q[0]], c[q[1]], c[q[2]]}});
    t.push_back(Tri3D{{c[q[0]], c[q[2]], c[q[3]]}});
  }
  return t;
}

std::vector<Tri3D> prismTris(double r, double z0, double z1, int n) {
  std::vector<Tri3D> t;
  for (int k = 0; k < n; ++k) {
    const double a0 = 2 * kPi * k / n, a1 = 2 * kPi * (k + 1) / n;
    const Point3D p0{r * std::cos(a0), r * std::sin(a0), z0};
    const Point3D p1{r * std::cos(a1), r * std::sin(a1), z0};
    const Point3D q0{p0.x, p0.y, z1}, q1{p1.x, p1.y, z1};
    t.push_back(Tri3D{{p0, p1, q1}});
    t.push_back(Tri3D{{p0, q1, q0}});
    t.push_back(Tri3D{{Point3D{0, 0, z0}, p1, p0}});
    t.push_back(Tri3D{{Point3D{0, 0, z1}, q0, q1}});
  }
  return t;
}

void installBody(TriFList** body, CollisionObject** object, const std::vector<Tri3D>& tris) {
  *body = qdtest::floatTriList(tris);
  *object = collObjectNew(*body);
}

// The holder model of the scene: floor, the wall over y0..y1 and the prism holder.
void buildRealScene() {
  holderResetState();
  HolderCollisionModel& m = *holderModel();
  std::vector<Tri3D> part = boxTris(Point3D{-200, -200, -10}, Point3D{200, wall.y1 + 200, 0});
  const std::vector<Tri3D> w =
      boxTris(Point3D{kWallX, wall.y0, 0}, Point3D{kWallX + 20, wall.y1, 150});
  part.insert(part.end(), w.begin(), w.end());
  installBody(&m.partBody, &m.partObject, part);
  installBody(&m.holderBody, &m.holderObject, prismTris(kRh, kH0, kH1, 48));
  m.pairs = lstRec8New(100);
}

void runAvoidance(benchmark::State& state, bool real) {
  const int n = static_cast<int>(state.range(0));
  const int strategy = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  const double length = kSpacing * (n - 1);
  wall = Wall{-100.0, length + 100.0};
  avoidHeadResetState();
  avoidAngleResetState();
  holderQueryResetState();
  if (real) {
    buildRealScene();
  } else {
    holderQuerySetTestFn(capsuleAnswer);
  }
  MachiningParams params{};
  params.tool.radius = kR;
  params.tiltAngle = 0.2;
  params.maxTilt = 1.0;
  params.cRangePos = 30.0 * kPi / 180.0;
  params.cRangeNeg = 30.0 * kPi / 180.0;
  params.avoidStrategy = static_cast<std::int16_t>(strategy);
  params.avoidMode = static_cast<std::int16_t>(mode);
  long long probed = 0;
  long long kept = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    PathList* run = wallRun(n);
    probes = 0;
    const long long before = holderQueryCount();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int r = avoidHeadCollision(run, &params);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    probed += real ? holderQueryCount() - before : probes;
    kept += r >= 1 ? run->count : 0;
    pathListFree(run);
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["probes_per_point"] = static_cast<double>(probed) / iterations / n;
  state.counters["ms_per_1000_points"] = seconds * 1000.0 / iterations / n * 1000.0;
  state.counters["points_kept"] = static_cast<double>(kept) / iterations;
  holderQueryResetState();
  holderResetState();
}

void BM_AvoidWallConstantProbe(benchmark::State& state) { runAvoidance(state, false); }
void BM_AvoidWallRealQuery(benchmark::State& state) { runAvoidance(state, true); }

// Points per run; strategy ("*AVOID_STRATEGY" 1 B, 2 C); mode (0 global, 2 selective).
void avoidArgs(benchmark::internal::Benchmark* b) {
  for (const int n : {100, 1000, 10000}) {
    b->Args({n, 1, 0});
    b->Args({n, 2, 0});
    b->Args({n, 1, 2});
    b->Args({n, 2, 2});
  }
  b->ArgNames({"points", "strategy", "mode"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AvoidWallConstantProbe)->Apply(avoidArgs);
BENCHMARK(BM_AvoidWallRealQuery)->Apply(avoidArgs);

}  // namespace

// ---- automatic tilt strategy --------------------------------------------------------------------
// The automatic strategy in microseconds per path point on the real parts of ../shared/data
// (skipped when absent): the part scaled as a roughing scales it to a tool radius of 10 (a ball of
// 1/8 inch on the mould in inches, of 5 mm on the wheel), the height grid built once before timing,
// then runs of 1000 points on an ellipse round the box centre at mid height tilted 20 degrees, each
// from a fresh copy.

namespace {

void runAutoTilt(benchmark::State& state, const char* file, double scale) {
  std::vector<Tri3D> tris;
  Tri3List* l = stlRead(qdtest::dataPath(file).c_str());
  if (l != nullptr) tris.assign(l->items, l->items + l->count);
  lstBox3Free(l);
  if (tris.empty()) {
    state.SkipWithError("mesh not available (real-mesh folder missing)");
    return;
  }
  for (Tri3D& t : tris) {
    for (Point3D& v : t.v) v = Point3D{scale * v.x, scale * v.y, scale * v.z};
  }
  tiltAutoResetState();
  qdtest::TriModel tm(tris, qdtest::makeCutter(kCutterBall, 10, 10));
  SurfaceModel& m = tm.m;
  m.floorZ = m.boxMin.z - 10.0;
  m.ceilingZ = m.boxMax.z + 100.0;
  m.step = 1.0;
  m.tolerance = 0.005;
  m.candidateLength = 20;
  modelBuildIndex(&m);
  if (tiltAutoHeightGrid(&m, 0) != 1) {
    state.SkipWithError("height grid failed");
    return;
  }
  MachiningParams params{};
  params.tiltAngle = 20.0 * std::numbers::pi / 180.0;
  params.maxTilt = 89.0 * std::numbers::pi / 180.0;
  params.tool.radius = 10.0;
  constexpr int kPoints = 1000;
  const Point3D c{(m.boxMin.x + m.boxMax.x) / 2, (m.boxMin.y + m.boxMax.y) / 2,
                  (m.boxMin.z + m.boxMax.z) / 2};
  const double ax = 0.4 * (m.boxMax.x - m.boxMin.x);
  const double ay = 0.4 * (m.boxMax.y - m.boxMin.y);
  PathList* base = pathListNew(kPoints, 1);
  const Point3D up{0, 0, 1};
  for (int i = 0; i < kPoints; ++i) {
    const double a = 2.0 * std::numbers::pi * i / kPoints;
    pathListInsert(base, i, Point3D{c.x + ax * std::cos(a), c.y + ay * std::sin(a), c.z}, 1, &up,
                   0);
  }
  PathList* run = pathListNew(kPoints, 1);
  std::int64_t points = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    pathListCopy(run, base);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tiltAutoStrategy(&params, run, 0));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    points += kPoints;
  }
  state.counters["us_per_point"] = seconds * 1e6 / static_cast<double>(points);
  const DropNet* g = tiltAutoGrid();
  state.counters["grid_nodes"] = static_cast<double>(g->rows) * g->cols;
  pathListFree(run);
  pathListFree(base);
  tiltAutoResetState();
}

void BM_AutoTiltKtoolcav(benchmark::State& s) { runAutoTilt(s, "ktoolcav.stl", 80.0); }
void BM_AutoTiltWheelInBox(benchmark::State& s) { runAutoTilt(s, "wheel_in_box.stl", 2.0); }
BENCHMARK(BM_AutoTiltKtoolcav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoTiltWheelInBox)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- connect macros of the fixed-axis segments --------------------------------------------------
// A run beside the same wall whose axes lean away from it and swing between two azimuths every 20
// points, so that every swing is a segment boundary with a connect macro. The placement drops
// every loop point onto the floor and wall ("*COLL_CHECK_5AX"), and with the point grid on also
// checks the holder at every loop point. Reported: milliseconds per segment boundary.

namespace {

constexpr int kSwingPoints = 20;

PathList* swingRun(int n) {
  PathList* p = pathListNew(n + 1, 1);
  for (int i = 0; i < n; ++i) {
    const double y = kSpacing * i;
    const double c = (i / kSwingPoints) % 2 == 0 ? kPi - 0.5 : kPi + 0.5;
    const Point3D a = axisAt(c, 0.3);
    pathListInsert(p, y, Point3D{0, y, kZ}, 1, &a, 1);
  }
  return p;
}

void BM_ConnectMacroPlacement(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool grid = state.range(1) != 0;
  const double length = kSpacing * n;
  std::vector<Tri3D> tris = boxTris(Point3D{-100, -50, -10}, Point3D{100, length + 50, 0});
  const std::vector<Tri3D> w =
      boxTris(Point3D{kWallX + kR, -50, 0}, Point3D{kWallX + kR + 20, length + 50, 150});
  tris.insert(tris.end(), w.begin(), w.end());
  qdtest::TriModel part(tris, qdtest::makeCutter(1, 5, 5));
  part.m.step = 0.5;
  part.m.tolerance = 0.01;
  part.m.floorZ = -100;
  part.m.ceilingZ = 200;
  modelBuildIndex(&part.m);
  HeightGrid* heights = nullptr;
  if (grid) {
    heights = heightGridNew(1.0, Point3D{-30, -30, 0}, Point3D{60, length + 30, 0});
    modelFillHeightGrid(heights, &part.m);
  }
  MachiningParams params;
  params.approach.stepAngle = 10 * kPi / 180;
  params.holderCheck5x = 1;
  params.holderGrid = heights;
  double seconds = 0;
  long long boundaries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PathList* run = swingRun(n);
    const int before = run->count;
    ConnectSegmentValues values{45.0, 1.0, 30.0};
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    connectSegmentRun(run, &values, nullptr, &part.m, &params, 0, 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    boundaries += (run->count - before) / 39;  // 37 loop points and two lift points a macro
    pathListFree(run);
    state.ResumeTiming();
  }
  heightGridFree(heights);
  state.counters["boundaries"] =
      static_cast<double>(boundaries) / static_cast<double>(state.iterations());
  state.counters["ms_per_boundary"] =
      boundaries > 0 ? seconds * 1000.0 / static_cast<double>(boundaries) : 0.0;
  connectSegmentsResetState();
}

BENCHMARK(BM_ConnectMacroPlacement)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->ArgNames({"points", "grid"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the five-axis example jobs -----------------------------------------------------------------
// examples/fiveaxis/job.CFG (pocketing by rings) and axis.CFG (axis-parallel pocketing) through
// the host entry, on the shared part ktoolcav.stl (skipped without it): seconds per run (wall
// clock and the process's CPU time, one thread), the holder collision queries of the run and per
// written position (layer-31 record), and the moves. Before the free-C search stopped at the
// search step along the axis's path (see avoidFindFreeC), job.CFG made 651,479 queries (213 per
// position, 7.3 s of CPU) and axis.CFG 1,101,640 (364, 9.5 s) in one run.

namespace {

void BM_FiveAxisExample(benchmark::State& state) {
  const std::string source = state.range(0) == 0 ? "job.CFG" : "axis.CFG";
  const std::filesystem::path example =
      std::filesystem::path(QDMILL_SOURCE_DIR) / "examples" / "fiveaxis";
  const std::string part = qdtest::dataPath("ktoolcav.stl");
  if (!qdtest::realMeshFolderPresent() || !std::filesystem::exists(part)) {
    state.SkipWithError("ktoolcav.stl not available (real-mesh folder missing)");
    return;
  }
  char tmpl[] = "/tmp/bench_fiveaxis_XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::filesystem::path dir = made;
  std::error_code ec;
  for (const char* f : {"qdRpx5.def", "cavity.bnd"}) {
    std::filesystem::copy_file(example / f, dir / f, ec);
  }
  std::ifstream in(example / source);
  std::stringstream text;
  text << in.rdbuf();
  std::string cfg =
      std::regex_replace(text.str(), std::regex(R"((^|\n)\*APPROX[^\n]*)"), "$1*APPROX " + part);
  cfg = std::regex_replace(cfg, std::regex(R"((^|\n)\*APT[^\n]*)"), "$1*APT bench.pof");
  std::ofstream(dir / source) << cfg;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  std::filesystem::current_path(dir, ec);
  double seconds = 0;
  double cpuSeconds = 0;
  long long queries = 0;
  int runs = 0, status = 0;
  for (auto _ : state) {
    std::remove("bench.pof");
    std::string arg = "-S" + source;
    char* argv[] = {arg.data()};
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    status = qdCSexecCycle(nullptr, 1, argv, nullptr);
    cpuSeconds += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    queries += holderQueryCount();
    ++runs;
  }
  long long positions = 0;
  std::ifstream pof("bench.pof");
  for (std::string line; std::getline(pof, line);) {
    if (line.rfind("31: o", 0) == 0) ++positions;
  }
  std::filesystem::current_path(back, ec);
  std::filesystem::remove_all(dir, ec);
  state.counters["status"] = status;
  state.counters["s_per_run"] = runs > 0 ? seconds / runs : 0;
  state.counters["cpu_s_per_run"] = runs > 0 ? cpuSeconds / runs : 0;
  state.counters["holder_queries"] = runs > 0 ? static_cast<double>(queries) / runs : 0;
  state.counters["positions"] = static_cast<double>(positions);
  state.counters["queries_per_position"] =
      positions > 0 && runs > 0 ? static_cast<double>(queries) / runs / positions : 0;
}
BENCHMARK(BM_FiveAxisExample)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("axis_cfg")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
