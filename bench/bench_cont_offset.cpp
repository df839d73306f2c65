// The contour offset on a star-shaped pocket with four round islands: the outer contour
// r(t) = R (1 + 0.25 sin 7t + 0.08 sin 53t) as N lines (R = 100), four circles of N / 8 lines of
// radius 8 about (+-40, +-40), offset by R / 40 = 2.5 (the outer contour inward, the islands
// outward), as one ring of a pocket. Reported per region: time, offset attempts per call, loops
// and elements, and, where the benchmarks are built with Clipper2 (QDMILL_CLIPPER2_DIR, see
// bench/CMakeLists.txt), Clipper2's round offset of the same region measured in the same run
// (InflatePaths of the outer polygon and the islands as holes by -2.5, round joins, closed
// polygons, 3 decimals, its default arc tolerance) and our ratio to it: both by the process's
// CPU time of their best call (one thread; the wall clock of a shared machine strays). Without
// Clipper2 no ratio is reported. The self-crossing search on the outer raw offset is timed
// by its box sweep and by the search over all pairs. At N = 100,000 the outer contour exceeds the
// element limit: the refusal (code 3029) is recorded instead of a time.
// The dense spiky star (a random radius in [8, 10] at each of n vertices, the spiky family of
// bench_kont_boolean) offset inward by 0.25, the distance of the walker-traced offset's bench
// (R / 40 with R = 10), by both offsets: the region is one loop of area about 201, 193 and 191 for
// n = 1,000, 3,000 and 10,000. Reported: time, result, attempts and area.
// The star boundary of a roughing (n points about (50, 50) alternating between radii 45 and 30:
// spikes narrower than the tool) offset inward by 4.4, the first ring of a tool of radius 4 with
// allowance 0.4: time per call, loops, the fault told (3297 where the offset is refused as too
// dense: the 10,000-point row shows how soon), and the longest processor time between two polls
// of the interrupt check (the stop delay within the offset; before the offset polled, the whole
// call).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "framework/messages.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/offset2d.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_relate.h"
#include "pocket/engine_state.h"
#include "pocket/offset_raw.h"
#include "pocket/self_isect.h"
#include "zlevel/zlevel_hooks.h"

#if defined(QDMILL_HAVE_CLIPPER2)
#include <clipper2/clipper.h>
#endif

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kRadius = 100.0;
constexpr double kDistance = kRadius / 40.0;

std::vector<ContourElement> closedPolygon(const std::vector<Point2D>& p) {
  std::vector<ContourElement> v;
  v.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point2D a = p[i], b = p[(i + 1) % p.size()];
    v.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
  }
  return v;
}

// The region's polygons: the outer contour counter-clockwise first, then the islands clockwise.
std::vector<std::vector<Point2D>> regionPolygons(int n) {
  std::vector<std::vector<Point2D>> r;
  std::vector<Point2D> outer;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    const double rr = kRadius * (1 + 0.25 * std::sin(7 * t) + 0.08 * std::sin(53 * t));
    outer.push_back({rr * std::cos(t), rr * std::sin(t)});
  }
  r.push_back(outer);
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

// The region as contours of lines.
std::vector<std::vector<ContourElement>> region(int n) {
  std::vector<std::vector<ContourElement>> r;
  for (const auto& p : regionPolygons(n)) r.push_back(closedPolygon(p));
  return r;
}

#if defined(QDMILL_HAVE_CLIPPER2)
// Clipper2's round offset of the region of n vertices by -2.5 (outer inward, islands outward):
// the CPU time of the best of up to 20 calls within about half a second, in ms; *pieces gets
// the result's polygon count.
double clipperRegionMs(int n, int* pieces) {
  Clipper2Lib::PathsD paths;
  for (const auto& poly : regionPolygons(n)) {
    Clipper2Lib::PathD path;
    path.reserve(poly.size());
    for (const Point2D& q : poly) path.emplace_back(q.x, q.y);
    paths.push_back(std::move(path));
  }
  double best = 1e300;
  double total = 0.0;
  for (int k = 0; k < 20 && total < 0.5; ++k) {
    const std::clock_t c0 = std::clock();
    const Clipper2Lib::PathsD out = Clipper2Lib::InflatePaths(
        paths, -kDistance, Clipper2Lib::JoinType::Round, Clipper2Lib::EndType::Polygon, 2.0, 3);
    const double s = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    best = std::min(best, s);
    total += s;
    *pieces = static_cast<int>(out.size());
  }
  return 1000.0 * best;
}
#endif

int gAttempts = 0;
void countAttempt(const ContourElement*, int, double, int) { ++gAttempts; }

void BM_RegionOffset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto contours = region(n);
  std::vector<ContourElement> out(2 * kContMaxElements);
  std::vector<ContourElement*> starts(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  pockRunReset();
  contOffsetResetState();
  contOffsetSetObserver(countAttempt);
  gAttempts = 0;
  long calls = 0, loops = 0, elements = 0;
  double seconds = 0;
  double best = 1e300;
  bool failed = false;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (const auto& c : contours) {
      const int r = contOffset(c.data(), static_cast<int>(c.size()), 1, kDistance, out.data(),
                               static_cast<int>(out.size()), nullptr, starts.data(), counts.data());
      ++calls;
      failed = failed || r <= 0;
      for (int k = 0; k < r; ++k) elements += counts[static_cast<std::size_t>(k)];
      loops += r > 0 ? r : 0;
    }
    best = std::min(best, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  contOffsetResetState();
  if (failed) state.SkipWithError("an offset failed");
  const double iterations = static_cast<double>(state.iterations());
  const double ms = 1000.0 * seconds / iterations;
  state.counters["ms_per_region"] = ms;
  state.counters["cpu_ms_best"] = 1000.0 * best;
#if defined(QDMILL_HAVE_CLIPPER2)
  // Both sides by the CPU time of their best call, measured here one after the other.
  int pieces = 0;
  const double peer = clipperRegionMs(n, &pieces);
  state.counters["clipper2_cpu_ms_best"] = peer;
  state.counters["clipper2_loops"] = pieces;
  state.counters["ratio_to_clipper2"] = 1000.0 * best / peer;
#endif
  state.counters["attempts_per_call"] = static_cast<double>(gAttempts) / static_cast<double>(calls);
  state.counters["loops_per_region"] = static_cast<double>(loops) / iterations;
  state.counters["elements_per_region"] = static_cast<double>(elements) / iterations;
}

// The self-crossing search on the outer contour's raw offset: sweep (0) or all pairs (1).
void selfIsects(benchmark::State& state, int allPairs) {
  const int n = static_cast<int>(state.range(0));
  const auto contours = region(n);
  pockRunReset();
  std::vector<ContourElement> raw(kOffsetRawCapacity);
  int m = 0;
  const int status =
      contOffsetRaw(kDistance, contours[0].data(), n, raw.data(), kContMaxElements, &m, 1);
  std::vector<IntersectionRecord> records(kIsectRecordMax);
  int h = 0;
  for (auto _ : state) {
    h = allPairs != 0 ? contFindSelfIsectsAllPairs(raw.data(), m, records.data(), status)
                      : contFindSelfIsects(raw.data(), m, records.data(), status);
    benchmark::DoNotOptimize(records.data());
  }
  state.counters["raw_elements"] = m;
  state.counters["records"] = h;
}
void BM_SelfIsectSweep(benchmark::State& state) { selfIsects(state, 0); }
void BM_SelfIsectAllPairs(benchmark::State& state) { selfIsects(state, 1); }

// Beyond the element limit: the outer contour's offset is refused with code 3029.
void BM_RegionBeyondLimit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto contours = region(n);
  std::vector<ContourElement> out(2 * kContMaxElements);
  std::vector<ContourElement*> starts(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  int r = 0, code = 0;
  for (auto _ : state) {
    pockRunReset();
    r = contOffset(contours[0].data(), n, 1, kDistance, out.data(), static_cast<int>(out.size()),
                   nullptr, starts.data(), counts.data());
    code = pockLastCode();
  }
  state.counters["result"] = r;
  state.counters["code"] = code;
  if (!(r == -1 && code == kPockCodeTooManyElements)) state.SkipWithError("not refused with 3029");
}
// The spiky star of n vertices about the origin, counter-clockwise: the first operand of the
// spiky family of bench_kont_boolean (seed 42).
std::vector<Point2D> spikyStar(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> radius(8.0, 10.0);
  std::vector<Point2D> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * kPi * i / n;
    const double r = radius(rng);
    p[static_cast<std::size_t>(i)] = {r * std::cos(t), r * std::sin(t)};
  }
  return p;
}
constexpr double kSpikyDistance = 0.25;

// Signed area of a loop of lines and arcs (an arc adds its circular segment).
double loopArea(const ContourElement* e, int n) {
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    const Point2D s = contElemStart(e[i]), t = contElemEnd(e[i]);
    a += 0.5 * (s.x * t.y - t.x * s.y);
    if (e[i].type == kContArc) {
      const double sweep = contArcSweep(e[i]);
      const double r = e[i].radius;
      a += 0.5 * r * r * (sweep - std::sin(sweep));
    }
  }
  return a;
}

void BM_SpikyStarContOffset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D> pts = spikyStar(n);
  const auto c = closedPolygon(pts);
  std::vector<ContourElement> out(2 * kContMaxElements);
  std::vector<ContourElement*> starts(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  pockRunReset();
  contOffsetResetState();
  contOffsetSetObserver(countAttempt);
  gAttempts = 0;
  int r = 0;
  double area = 0.0;
  for (auto _ : state) {
    r = contOffset(c.data(), n, 1, kSpikyDistance, out.data(), static_cast<int>(out.size()),
                   nullptr, starts.data(), counts.data());
    area = 0.0;
    for (int k = 0; k < r; ++k) area += loopArea(starts[k], counts[k]);
  }
  contOffsetResetState();
  state.counters["result"] = r;
  state.counters["area"] = area;
  state.counters["attempts_per_call"] =
      static_cast<double>(gAttempts) / static_cast<double>(state.iterations());
}

// The raw inward offset of the spiky star of n vertices (the engine reset first), with its
// status.
std::vector<ContourElement> spikyRaw(int n, int* status) {
  const auto c = closedPolygon(spikyStar(n));
  pockRunReset();
  std::vector<ContourElement> raw(kOffsetRawCapacity);
  int m = 0;
  *status = contOffsetRaw(kSpikyDistance, c.data(), n, raw.data(), kContMaxElements, &m, 1);
  raw.resize(static_cast<std::size_t>(m));
  return raw;
}

// The self-crossing search on the raw inward offset of the spiky star: its box pairs and records
// (with the pinch search, as the offset runs it).
void BM_SpikyStarSelfIsects(benchmark::State& state) {
  int status = 0;
  const std::vector<ContourElement> raw = spikyRaw(static_cast<int>(state.range(0)), &status);
  const int m = static_cast<int>(raw.size());
  std::vector<IntersectionRecord> records(kOffsetIsectMax + 1);
  std::vector<std::uint64_t> pairs;
  int h = 0;
  for (auto _ : state) {
    h = contFindSelfIsectsInto(raw.data(), m, records.data(), kOffsetIsectMax, status, 1);
    benchmark::DoNotOptimize(records.data());
  }
  isectBoxPairs(raw.data(), m, nullptr, 0, std::size_t{1} << 40, &pairs);
  state.counters["raw_elements"] = m;
  state.counters["box_pairs"] = static_cast<double>(pairs.size());
  state.counters["records"] = h;
}

// The box sweep alone on the same raw offset.
void BM_SpikyStarBoxPairs(benchmark::State& state) {
  int status = 0;
  const std::vector<ContourElement> raw = spikyRaw(static_cast<int>(state.range(0)), &status);
  std::vector<std::uint64_t> pairs;
  for (auto _ : state) {
    isectBoxPairs(raw.data(), static_cast<int>(raw.size()), nullptr, 0, std::size_t{1} << 40,
                  &pairs);
    benchmark::DoNotOptimize(pairs.data());
  }
  state.counters["box_pairs"] = static_cast<double>(pairs.size());
}

void BM_SpikyStarOff2d(benchmark::State& state) {
  zlevelInstallHooks();
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D> pts = spikyStar(n);
  Kont2D* star = kontNew(nullptr, n);
  for (int i = 0; i < n; ++i) {
    const Point2D a = pts[static_cast<std::size_t>(i)];
    const Point2D b = pts[static_cast<std::size_t>((i + 1) % n)];
    const Seg2D s{a.x, a.y, b.x, b.y};
    kontAppendSeg(star, &s);
  }
  star->closed = 1;
  star->z = 0.0;
  int r = 0, regions = 0;
  double area = 0.0;
  for (auto _ : state) {
    Kont2D* res = nullptr;
    r = off2dOffset(star, -kSpikyDistance, &res);
    area = 0.0;
    regions = 0;
    for (const Kont2D* q = res; q != nullptr; q = q->next, ++regions) area += kontArea(q);
    kontFree(res);
  }
  kontFree(star);
  state.counters["result"] = r;
  state.counters["regions"] = regions;
  state.counters["area"] = area;
}

// Processor time of the process, in seconds.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The longest stretch between two polls of the interrupt check (never asking to stop).
struct PollGaps {
  double last = 0.0, longest = 0.0;
  int polls = 0;
};
PollGaps pollGaps;
int notePoll() {
  const double now = processSeconds();
  pollGaps.longest = std::max(pollGaps.longest, now - pollGaps.last);
  pollGaps.last = now;
  ++pollGaps.polls;
  return 0;
}

void BM_StarBoundaryOffset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Argument 2: 1 traces the loops by scanning every crossing at each step (the index's oracle).
  const int before = isectSetPlainTrace(static_cast<int>(state.range(1)));
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, r = i % 2 == 0 ? 45.0 : 30.0;
    p.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
  }
  const std::vector<ContourElement> star = closedPolygon(p);
  std::vector<ContourElement> out(4 * kContMaxElements);
  std::vector<ContourElement*> contours(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  int loops = 0, code = 0;
  out3dSetBreakCheck(notePoll);
  pollGaps = PollGaps{};
  for (auto _ : state) {
    pockRunReset();
    pockResetSettings();
    pollGaps.last = processSeconds();
    loops = contOffset(star.data(), n, 1, 4.4, out.data(), static_cast<int>(out.size()), nullptr,
                       contours.data(), counts.data());
    notePoll();  // the return: the end of the last stretch
    code = pockFirstFault();
  }
  out3dSetBreakCheck(nullptr);
  isectSetPlainTrace(before);
  state.counters["loops"] = loops;
  state.counters["code"] = code;  // the fault told: 3297 (1511) refused as too dense
  state.counters["polls"] = pollGaps.polls / static_cast<double>(state.iterations());
  state.counters["poll_gap_ms"] = 1000.0 * pollGaps.longest;
}
}  // namespace

BENCHMARK(BM_StarBoundaryOffset)
    ->ArgsProduct({{1000, 1600, 2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpikyStarContOffset)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpikyStarSelfIsects)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpikyStarBoxPairs)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpikyStarOff2d)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionOffset)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfIsectSweep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfIsectAllPairs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionBeyondLimit)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
