// bench_stop_delay.cpp - how long a roughing run goes on after the host asks it to stop: the
// run is stopped (signal word 100, as the host program's Ctrl-C sets it) once it has used a given
// share of the processor time of a whole run. The stop is set from a second thread, as a signal
// handler would set it, at the moment the run's thread has used that much processor time. Each
// run has a process of its own, as each run of the host program does. Three inputs:
// - BM_StopDelay: the generated terrain of 2 million triangles (a binary STL). Arguments: the
//   number of stop moments spread over the run (ten more fall in its first five seconds), and the
//   cutter: 0 the flat end mill of 8, 1 a torus of 8 with corner radius 2 (its wall trace goes
//   through the torus' facet contacts, the slowest of a level's steps).
// - BM_StopDelayFacetPile: a small terrain and a pile of copies of one triangle over it, each
//   copy one float step from the last in one of its corners' coordinates (all distinct, all
//   within 2 um): every drop of the drop net near the pile meets every copy. Arguments: the
//   number of stop moments, the number of copies.
// - BM_StopDelayStarBoundary: the terrain within a boundary star of long narrow spikes (its
//   crossing check compares the spikes that lie over one another, tens of millions of pairs;
//   the pockets then fail on the engine's element limit). Arguments: the number of stop
//   moments, the star's points.
//
// Counters: run_cpu_s - processor time of the whole run; delay_cpu_s - processor time the run's
// thread used from the stop request to the return of qdCSexecCycle (the largest over the stop
// moments), delay_at_s - the stop moment that gave it; every stop moment also prints one line
// with its delay.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"

namespace {

// Processor time of the thread clock, in seconds.
double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A folder of its own for the run's files, removed at the end.
struct BenchFolder {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path path;
  BenchFolder() {
    char name[] = "/tmp/qdmill-stop-bench-XXXXXX";
    path = mkdtemp(name);
    std::filesystem::current_path(path);
  }
  ~BenchFolder() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(path);
  }
};

// The terrain of cells x cells squares (two triangles each) and its job with the cutter torus
// (0 an end mill, 1 a torus).
void writeJob(int cells, int torus) {
  const qdtest::gen::Mesh part = qdtest::gen::terrain(cells);
  qdtest::gen::writeStl("part.stl", part, qdtest::gen::Encoding::kBinary);
  std::ofstream("qdRpx5.def") << "SystemLanguage := english\n";
  std::ofstream("job.pcf") << "polySource := part.stl\n"
                           << (torus != 0 ? "toolType := radiusMill\ncornerRadius := 2\n"
                                          : "toolType := endMill\n")
                           << "toolDiameter := 8\n"
                              "allowance := 0.4\nsurface := 7\ndepth := 18\ninfeedDepth := 3\n"
                              "infeedLength := 5\nclearancePlane := 20\n"
                              "strategy := contourParallel\npofFilename := bench.pof\n";
}

// The terrain of 8 x 8 cells and copies of one triangle over its plateau, each copy one float
// step beyond the last in one corner coordinate (copy k steps coordinate k % 9 by k / 9 + 1).
void writePileJob(int copies) {
  qdtest::gen::Mesh part = qdtest::gen::terrain(8);
  const float corner[9] = {40, 40, 9, 60, 40, 9, 50, 60, 10};
  for (int k = 0; k < copies; ++k) {
    float c[9];
    std::copy(corner, corner + 9, c);
    for (int step = k / 9 + 1; step > 0; --step) c[k % 9] = std::nextafter(c[k % 9], 1e9f);
    part.tris.push_back(
        qdtest::gen::Tri{{{c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}}});
  }
  qdtest::gen::writeStl("part.stl", part, qdtest::gen::Encoding::kBinary);
  std::ofstream("qdRpx5.def") << "SystemLanguage := english\n";
  std::ofstream("job.pcf") << "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 8\n"
                              "allowance := 0.4\nsurface := 12\ndepth := 18\ninfeedDepth := 3\n"
                              "infeedLength := 5\nclearancePlane := 20\n"
                              "strategy := contourParallel\npofFilename := bench.pof\n";
}

// The terrain of 8 x 8 cells roughed within a star of points around (50, 50): the points
// alternate between radii 45 and 30.
void writeStarJob(int points) {
  qdtest::gen::writeStl("part.stl", qdtest::gen::terrain(8), qdtest::gen::Encoding::kBinary);
  std::ofstream bnd("star.bnd");
  bnd << "**BND 1\n";
  for (int i = 0; i < points; ++i) {
    const double a = 6.283185307179586 * i / points, r = i % 2 == 0 ? 45.0 : 30.0;
    bnd << "X" << 50 + r * std::cos(a) << " Y" << 50 + r * std::sin(a) << " Z0\n";
  }
  bnd << "**END\n";
  bnd.close();
  std::ofstream("qdRpx5.def") << "SystemLanguage := english\n";
  std::ofstream("job.CFG") << "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 4\n*AUFMASS 0.4\n*OBERFL 7\n"
                              "*TIEF -11\n*VERTZUSTEL 3\n*HORIZUSTEL 5\n*SICHEBENE 20\n"
                              "*BEARBEITRICHT 3\n*BOUNDARY star.bnd\n*APT bench.pof\n";
}

// The job source of the run: job.CFG where the job was written as one, else job.pcf.
const char* jobOption() { return std::filesystem::exists("job.CFG") ? "-Sjob.CFG" : "-Sjob"; }

// One run; with stopAt >= 0 the stop is asked for once the run's thread has used stopAt seconds
// of processor time. Returns the run's processor time and, through delay, the processor time
// from the request to the end (-1 when the run ended before the request).
double runHere(double stopAt, double* delay) {
  std::filesystem::remove("bench.pof");
  CycleRecord* cycle = qdCSgetCycle();
  qdCSsetSignal(cycle, 0);
  clockid_t clock{};
  pthread_getcpuclockid(pthread_self(), &clock);
  std::atomic<bool> done{false};
  std::atomic<double> askedAt{-1.0};
  std::thread stopper;
  if (stopAt >= 0) {
    stopper = std::thread([&] {
      while (!done.load() && cpuSeconds(clock) < stopAt) usleep(200);
      if (done.load()) return;
      askedAt.store(cpuSeconds(clock));
      qdCSsetSignal(cycle, 100);
    });
  }
  std::string option = jobOption();
  char* argv[] = {option.data()};
  const double start = cpuSeconds(clock);
  qdCSexecCycle(cycle, 1, argv, nullptr);
  const double end = cpuSeconds(clock);
  done.store(true);
  if (stopper.joinable()) stopper.join();
  qdCSsetSignal(cycle, 0);
  *delay = askedAt.load() >= 0 ? end - askedAt.load() : -1.0;
  return end - start;
}

// runHere in a process of its own: the library keeps a part it loaded (and its open-edge warning)
// for the next run of the process, so a second run in one process would never be stopped while
// it reads, counts the open edges of, sorts and indexes the part. -1 (and delay -1) when the
// child failed.
double runOnce(double stopAt, double* delay) {
  *delay = -1.0;
  int answer[2];
  if (pipe(answer) != 0) return -1.0;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1.0;
  if (child == 0) {
    close(answer[0]);
    double got[2] = {0.0, -1.0};
    got[0] = runHere(stopAt, &got[1]);
    const bool sent = write(answer[1], got, sizeof got) == static_cast<ssize_t>(sizeof got);
    _exit(sent ? 0 : 1);
  }
  close(answer[1]);
  double got[2] = {-1.0, -1.0};
  const bool read = ::read(answer[0], got, sizeof got) == static_cast<ssize_t>(sizeof got);
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read) return -1.0;
  *delay = got[1];
  return got[0];
}

// The stop moments of a run of whole seconds: every half second through the first five (reading,
// sorting and indexing the part, the first region's candidates and drop net), then moments more
// spread over the run. Runs them and sets the counters.
void stopAtMoments(benchmark::State& state, int moments) {
  double whole = 0, worst = 0, worstAt = 0;
  for (auto _ : state) {
    double unused = 0;
    whole = runOnce(-1, &unused);
    std::vector<double> stops;
    for (int i = 1; i <= 10 && 0.5 * i < whole; ++i) stops.push_back(0.5 * i);
    for (int i = 1; i <= moments; ++i) stops.push_back(whole * i / (moments + 1));
    for (const double at : stops) {
      double delay = 0;
      runOnce(at, &delay);
      std::printf("stop at %.2f s of %.2f s: %.3f s of processor time to stop\n", at, whole, delay);
      if (delay > worst) {
        worst = delay;
        worstAt = at;
      }
    }
  }
  state.counters["run_cpu_s"] = whole;
  state.counters["delay_cpu_s"] = worst;
  state.counters["delay_at_s"] = worstAt;
}

void BM_StopDelay(benchmark::State& state) {
  BenchFolder folder;
  writeJob(1000, static_cast<int>(state.range(1)));  // 2,000,000 triangles
  stopAtMoments(state, static_cast<int>(state.range(0)));
}

void BM_StopDelayFacetPile(benchmark::State& state) {
  BenchFolder folder;
  writePileJob(static_cast<int>(state.range(1)));
  stopAtMoments(state, static_cast<int>(state.range(0)));
}

void BM_StopDelayStarBoundary(benchmark::State& state) {
  BenchFolder folder;
  writeStarJob(static_cast<int>(state.range(1)));
  stopAtMoments(state, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_StopDelay)->Args({6, 0})->Args({6, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StopDelayFacetPile)->Args({4, 65536})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StopDelayStarBoundary)->Args({4, 40000})->Unit(benchmark::kMillisecond)->Iterations(1);
