// bench_retract_link.cpp - the five-axis link moves per link: holder queries asked and time, for
// direct links (low bridge between close starts) and full links (over the clearance plane with the
// plane check's height search), first against a fake obstacle of constant cost (a wall between the
// ends) and then against the real holder model of a generated relief of 20k triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../tests/model/model_fixture.h"
#include "cycles/emit_point.h"
#include "cycles/link_queries.h"
#include "cycles/retract_link.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/tool_assembly.h"

namespace {

constexpr double kRadius = 10;  // the library's scale: tool radius 10

int discardPoint(Point3D*, int) { return 0; }

// ---- the fake obstacle: a wall across x = 50, its height by the bench ---------------------------

long long fakeQueries = 0;
double wallTop = 30;

int wallQuery(const Point3D& p, const Point3D& /*a*/, int*) {
  ++fakeQueries;
  return p.x > 45 && p.x < 55 && p.z < wallTop ? kHolderPartHit : kHolderFree;
}

MachiningParams linkParams(int direct) {
  MachiningParams m;
  m.clearanceDistance = 5;
  m.clearancePlane = 100;
  m.tool.radius = kRadius;
  m.rapidInfeed = static_cast<std::int16_t>(direct);
  m.checkPlane = static_cast<std::int16_t>(direct == 0 ? 1 : 0);
  m.axisChangeCos = std::cos(5 * std::numbers::pi / 180);
  return m;
}

Point3D tilted(double tilt, double azimuth) {
  return Point3D{std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth),
                 std::cos(tilt)};
}

void BM_LinkFakeObstacle(benchmark::State& state) {
  const int direct = static_cast<int>(state.range(0));
  const MachiningParams m = linkParams(direct);
  const LinkQueries q = {wallQuery, nullptr};
  linkSetQueries(&q);
  emitSetCallbacks(discardPoint, nullptr, nullptr);
  fakeQueries = 0;
  long long links = 0;
  int failed = 0;
  for (auto _ : state) {
    const double h = 10.0 + static_cast<double>(links % 40);
    wallTop = h;
    const Point3D from = {30, 0, 0};
    const Point3D to = {70, 0, 0};
    const Point3D a = direct != 0 ? Point3D{0, 0, 1} : tilted(0.4, 0.0);
    const Point3D b = direct != 0 ? Point3D{0, 0, 1} : tilted(0.5, 2.0);
    failed += retractLinkMove(nullptr, &m, &from, &to, a, b) != 1;
    ++links;
  }
  linkSetQueries(nullptr);
  emitClearCallbacks();
  state.counters["queries_per_link"] = static_cast<double>(fakeQueries) / links;
  state.counters["failed"] = failed;
  state.SetItemsProcessed(links);
}

// ---- the real holder model over a relief ------------------------------------------------------

struct Relief {
  std::unique_ptr<qdtest::TriModel> model;
  std::vector<Point3D> tips;  // tool tips resting on the relief
  bool built = false;
};

Relief* relief() {
  static Relief r;
  if (r.model) return r.built ? &r : nullptr;
  std::vector<Tri3D> tris = qdtest::terrainMesh(100, 400.0);
  for (Tri3D& t : tris) {
    for (Point3D& v : t.v) v.z *= 5.0;  // hills of about 40 between the plateaus
  }
  r.model =
      std::make_unique<qdtest::TriModel>(tris, qdtest::makeCutter(kCutterBall, kRadius, kRadius));
  SurfaceModel& m = r.model->m;
  modelBuildIndex(&m);
  ToolAssembly a;
  toolAssemblyInit(&a, m.cutter, 0.0, 60, 20, 90, 40, 24);
  toolAssemblySetHolder(&a, 0.0, 60, 20, 80, 60);
  if (holderBuildFromTool(&m, &a, 1.0, 0.8) != 1) return nullptr;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(40, 360);
  for (int i = 0; i < 256; ++i) {
    Point3D out;
    int flag = 0;
    contactDropAtPoint(&m, Point3D{u(rng), u(rng), 0}, &out, &flag);
    r.tips.push_back(Point3D{out.x, out.y, out.z - kRadius});
  }
  r.built = true;
  return &r;
}

void BM_LinkRealHolder(benchmark::State& state) {
  const int direct = static_cast<int>(state.range(0));
  Relief* r = relief();
  if (r == nullptr) {
    state.SkipWithError("holder model not built");
    return;
  }
  MachiningParams m = linkParams(direct);
  m.clearancePlane = r->model->m.boxMax.z + 20;
  m.maxClearDist = 1e9;
  m.maxDistAngle = 30;
  linkSetQueries(nullptr);
  emitSetCallbacks(discardPoint, nullptr, nullptr);
  holderQueryResetState();
  long long links = 0;
  int failed = 0;
  for (auto _ : state) {
    const std::size_t k = static_cast<std::size_t>(links) % r->tips.size();
    const Point3D& from = r->tips[k];
    const Point3D& to = r->tips[(k + 1) % r->tips.size()];
    const Point3D a = direct != 0 ? Point3D{0, 0, 1} : tilted(0.3, 0.1 * static_cast<double>(k));
    const Point3D b = direct != 0 ? Point3D{0, 0, 1} : tilted(0.5, 2.0);
    failed += retractLinkMove(&r->model->m, &m, &from, &to, a, b) != 1;
    ++links;
  }
  emitClearCallbacks();
  state.counters["queries_per_link"] = static_cast<double>(holderQueryCount()) / links;
  state.counters["failed"] = failed;
  state.counters["triangles"] = r->model->m.triangles->count;
  state.SetItemsProcessed(links);
}

}  // namespace

BENCHMARK(BM_LinkFakeObstacle)->Arg(1)->Arg(0)->ArgName("direct")->MinTime(0.2);
BENCHMARK(BM_LinkRealHolder)->Arg(1)->Arg(0)->ArgName("direct")->MinTime(0.3);
