// bench_stop_delay.cpp - how long a roughing run of a large part goes on after the host asks it to
// stop: the generated terrain of 2 million triangles (a binary STL) roughed through the host
// entry, stopped (signal word 100, as the host program's Ctrl-C sets it) once the run has used a
// given share of the processor time of a whole run. The stop is set from a second thread, as a
// signal handler would set it, at the moment the run's thread has used that much processor time.
// Each run has a process of its own, as each run of the host program does.
//
// Counters: run_cpu_s - processor time of the whole run; delay_cpu_s - processor time the run's
// thread used from the stop request to the return of qdCSexecCycle (the largest over the stop
// moments), delay_at_s - the stop moment that gave it; every stop moment also prints one line
// with its delay. Arguments: the number of stop moments spread over the run (ten more fall in its
// first five seconds), and the cutter: 0 the flat end mill of 8, 1 a torus of 8 with corner radius
// 2 (its wall trace goes through the torus' facet contacts, the slowest of a level's steps).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
  char a0[] = "-Sjob";
  char* argv[] = {a0};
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

void BM_StopDelay(benchmark::State& state) {
  const int moments = static_cast<int>(state.range(0));
  BenchFolder folder;
  writeJob(1000, static_cast<int>(state.range(1)));  // 2,000,000 triangles
  double whole = 0, worst = 0, worstAt = 0;
  for (auto _ : state) {
    double unused = 0;
    whole = runOnce(-1, &unused);
    // Every half second through the first five (reading, sorting and indexing the part, the
    // first region's candidates), then spread over the run.
    std::vector<double> stops;
    for (int i = 1; i <= 10; ++i) stops.push_back(0.5 * i);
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

}  // namespace

BENCHMARK(BM_StopDelay)->Args({6, 0})->Args({6, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
