// bench_offset2d.cpp - time of the walker-traced region offset and of the Z-path fillet, with
// Clipper2's round offset of the same region measured in the same run where it is available.
// Two regions of n vertices: the spiky star r(t) = R (1 + 0.25 sin 7t + 0.08 sin 53t) (R = 10)
// with 4 star islands of n/8 vertices, and the same star at R = 100 with 4 round islands of n/8
// vertices of radius 8 about (+-40, +-40) (the region of bench_cont_offset); both offset inwards by
// R/40 (the outer contour shrinks, the islands grow). The fillet rounds a star pocket path of n
// points with the radius R/40.
// Clipper2 (the peer, built outside the project: bench/CMakeLists.txt, QDMILL_CLIPPER2_DIR) offsets
// the same polygons with round joins, its coordinates to 1e-4 of R (precision 5 - log10 R
// decimals) and its default arc tolerance; "ratio_to_clipper2" is our time over its time, both
// the process's CPU time on one thread in this process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "geometry/kont2d.h"
#include "geometry/offset2d.h"
#include "zlevel/zlevel_hooks.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_fillet.h"
#ifdef QDMILL_HAVE_CLIPPER2
#include "clipper2/clipper.h"
#endif

namespace {
constexpr double kPi = 3.14159265358979323846;

// The process's CPU time in seconds.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
constexpr double kR = 10.0;

using Polys = std::vector<std::vector<Point2D>>;

std::vector<Point2D> spikyStar(int n, double cx, double cy, double big, bool cw) {
  std::vector<Point2D> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n * (cw ? -1.0 : 1.0);
    const double r = big * (1 + 0.25 * std::sin(7 * t) + 0.08 * std::sin(53 * t));
    p[i] = {cx + r * std::cos(t), cy + r * std::sin(t)};
  }
  return p;
}

// The outer star (R = 10) and its 4 islands (R = 1 at 4.5 from the centre).
Polys starRegion(int n) {
  Polys r{spikyStar(n, 0, 0, kR, false)};
  for (int i = 0; i < 4; ++i) {
    const double a = kPi / 4 + i * kPi / 2;
    r.push_back(spikyStar(std::max(3, n / 8), 4.5 * std::cos(a), 4.5 * std::sin(a), 1, true));
  }
  return r;
}

// The outer star at R = 100 and 4 round islands of n / 8 vertices, radius 8, about (+-40, +-40).
Polys roundIslandRegion(int n) {
  Polys r{spikyStar(n, 0, 0, 100.0, false)};
  const int m = n / 8;
  for (int q = 0; q < 4; ++q) {
    const Point2D c{q & 1 ? 40.0 : -40.0, q & 2 ? 40.0 : -40.0};
    std::vector<Point2D> island;
    for (int i = 0; i < m; ++i) {
      const double t = -2 * kPi * i / m;
      island.push_back({c.x + 8 * std::cos(t), c.y + 8 * std::sin(t)});
    }
    r.push_back(island);
  }
  return r;
}

Kont2D* contourOf(const std::vector<Point2D>& p) {
  Kont2D* k = kontNew(nullptr, static_cast<int>(p.size()));
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point2D& a = p[i];
    const Point2D& b = p[(i + 1) % p.size()];
    const Seg2D s{a.x, a.y, b.x, b.y};
    kontAppendSeg(k, &s);
  }
  k->closed = 1;
  k->z = 0.0;
  return k;
}

// The first polygon the outer contour, the others its islands.
Kont2D* regionOf(const Polys& polys) {
  Kont2D* outer = contourOf(polys[0]);
  Kont2D* last = outer;
  for (std::size_t i = 1; i < polys.size(); ++i) {
    Kont2D* isl = contourOf(polys[i]);
    isl->prev = last;
    if (last == outer)
      outer->child = isl;
    else
      last->next = isl;
    last = isl;
  }
  return outer;
}

// Clipper2's round offset of the polygons by d, in ms per call (mean over at least 0.2 s of CPU
// time and 3 calls); 0 when the peer is not built in.
double clipperMs([[maybe_unused]] const Polys& polys, [[maybe_unused]] double d,
                 [[maybe_unused]] double scale) {
#ifdef QDMILL_HAVE_CLIPPER2
  Clipper2Lib::PathsD paths;
  for (const auto& p : polys) {
    Clipper2Lib::PathD path;
    for (const Point2D& q : p) path.push_back(Clipper2Lib::PointD(q.x, q.y));
    paths.push_back(path);
  }
  const int precision = std::clamp(5 - static_cast<int>(std::lround(std::log10(scale))), 0, 8);
  int calls = 0;
  double seconds = 0.0;
  std::size_t kept = 0;
  while (calls < 3 || seconds < 0.2) {
    const double t0 = cpuSeconds();
    const Clipper2Lib::PathsD out = Clipper2Lib::InflatePaths(
        paths, d, Clipper2Lib::JoinType::Round, Clipper2Lib::EndType::Polygon, 2.0, precision);
    seconds += cpuSeconds() - t0;
    kept += out.size();
    ++calls;
  }
  benchmark::DoNotOptimize(kept);
  return 1000.0 * seconds / calls;
#else
  return 0.0;
#endif
}

// Offsets the region by -R/40 (R its outer radius); "segments" counts the result's segments
// (after collinear ones are merged): the walker steps at most a twentieth of the distance, so it
// takes about as many steps whatever n is, and those steps bound the time at small n.
void offsetRegion(benchmark::State& state, const Polys& polys, double big) {
  zlevelInstallHooks();
  Kont2D* region = regionOf(polys);
  const double d = -big / 40.0;
  int result = 0;
  int contours = 0;
  int segments = 0;
  const double t0 = cpuSeconds();
  for (auto _ : state) {
    Kont2D* out = nullptr;
    result = off2dOffset(region, d, &out);
    contours = segments = 0;
    for (const Kont2D* r = out; r != nullptr; r = r->next) {
      for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
        ++contours;
        segments += k->count;
      }
    }
    kontFree(out);
  }
  const double ms = 1000.0 * (cpuSeconds() - t0) /
                    static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["result"] = result;
  state.counters["contours"] = contours;
  state.counters["segments"] = segments;
  const double peer = clipperMs(polys, d, big);
  if (peer > 0.0) {
    state.counters["clipper2_ms"] = peer;
    state.counters["ratio_to_clipper2"] = ms / peer;
  }
  kontFree(region);
}

void BM_Off2dStarRegion(benchmark::State& state) {
  offsetRegion(state, starRegion(static_cast<int>(state.range(0))), kR);
}
BENCHMARK(BM_Off2dStarRegion)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_Off2dRoundIslands(benchmark::State& state) {
  offsetRegion(state, roundIslandRegion(static_cast<int>(state.range(0))), 100.0);
}
BENCHMARK(BM_Off2dRoundIslands)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ZpathFilletStar(benchmark::State& state) {
  zlevelInstallHooks();
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D> pts = spikyStar(n, 0, 0, kR, false);
  ZPath* path = zpathNew(n);
  const double saved = zpathGetMergeLength();
  zpathSetMergeLength(0.0);
  for (const Point2D& p : pts) {
    const float xy[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
    zpathAppendPoint(path, xy, nullptr, -2, -1);
  }
  zpathSetMergeLength(saved);
  path->z = 0.0;
  path->closed = 1;
  path->materialInside = 0;
  path->orientation = zpathOrientation(path);
  path->area = zpathArea(path);
  int result = 0;
  int points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ZPathList* list = zpathListNew(1);
    zpathListAdd(list, path);
    state.ResumeTiming();
    result = zpathListFillet(list, nullptr, kR / 40.0);
    points = list->count > 0 ? list->items[0].count : 0;
    state.PauseTiming();
    zpathListFree(list);
    state.ResumeTiming();
  }
  state.counters["result"] = result;
  state.counters["points"] = points;
  zpathFree(path);
}
BENCHMARK(BM_ZpathFilletStar)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
