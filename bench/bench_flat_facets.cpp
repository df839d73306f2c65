// bench_flat_facets.cpp - a whole roughing run of a part whose surface file also holds facets
// without area, beside the run of the part alone: a block of 12 facets (100 x 60 x 20) written as
// a binary STL with N further facets whose corners lie on one line or repeat (lying on the
// block's top face, as an exporter leaves them), roughed through the host entry with a flat end
// mill of 10 in four levels. Such a file once took 26 s of processor time and 0.6 GB for a block
// that alone took 0.15 s; the loaders now pass the facets without area over as they read them.
//
// Counters: run_cpu_s - processor time of the run; alone_cpu_s - the same job on the block alone,
// in the same process and run; ratio - the first over the second; max_rss_mb - the largest
// resident size of the run's process. Each run has a process of its own, as each run of the host
// program does. Argument: N.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/model/test_stl_writers.h"
#include "qdmill/qdmill.h"

namespace {

// A folder of its own for the run's files, removed at the end.
struct BenchFolder {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path path;
  BenchFolder() {
    char name[] = "/tmp/qdmill-flat-bench-XXXXXX";
    path = mkdtemp(name);
    std::filesystem::current_path(path);
  }
  ~BenchFolder() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(path);
  }
};

// The block's 12 facets, outward.
std::vector<Tri3D> block() {
  const double x = 100, y = 60, z = 20;
  const Point3D p[8] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                        {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Tri3D> tris;
  for (const auto& t : f) tris.push_back(Tri3D{{p[t[0]], p[t[1]], p[t[2]]}});
  return tris;
}

// The block and n facets without area on its top face: corners on one line, and corners
// repeated.
void writePart(const char* name, long n) {
  std::vector<Tri3D> tris = block();
  tris.reserve(tris.size() + static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double x = 1 + 98.0 * static_cast<double>(i % 997) / 997;
    const double y = 1 + 58.0 * static_cast<double>(i % 991) / 991;
    if (i % 2 == 0) {
      tris.push_back(Tri3D{{{x, y, 20}, {x + 0.5, y, 20}, {x + 0.25, y, 20}}});
    } else {
      tris.push_back(Tri3D{{{x, y, 20}, {x, y, 20}, {x + 0.5, y + 0.5, 20}}});
    }
  }
  std::ofstream(name, std::ios::binary) << qdtest::binaryStl(tris, false);
}

void writeJob(const char* part) {
  std::ofstream("qdRpx5.def") << "SystemLanguage := english\n";
  std::ofstream("job.pcf") << "polySource := " << part
                           << "\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
                              "surface := 25\ndepth := 25\ninfeedDepth := 5\ninfeedLength := 6\n"
                              "clearancePlane := 40\nstrategy := contourParallel\n"
                              "pofFilename := bench.pof\n";
}

struct Usage {
  double cpu = -1;
  double rssMb = -1;
};

// The job in a process of its own: its processor time and largest resident size.
Usage runOnce() {
  std::filesystem::remove("bench.pof");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    char a0[] = "-Sjob";
    char* argv[] = {a0};
    qdCSexecCycle(nullptr, 1, argv, nullptr);
    _exit(qdCSgetSignal(nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  rusage used{};
  if (wait4(child, &status, 0, &used) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return {seconds(used.ru_utime) + seconds(used.ru_stime),
          static_cast<double>(used.ru_maxrss) / 1024.0};
}

void BM_RoughPartWithFlatFacets(benchmark::State& state) {
  BenchFolder folder;
  writePart("alone.stl", 0);
  writePart("flat.stl", state.range(0));
  Usage alone, flat;
  for (auto _ : state) {
    writeJob("alone.stl");
    alone = runOnce();
    writeJob("flat.stl");
    flat = runOnce();
  }
  if (alone.cpu < 0 || flat.cpu < 0) state.SkipWithError("a run failed");
  state.counters["run_cpu_s"] = flat.cpu;
  state.counters["alone_cpu_s"] = alone.cpu;
  state.counters["ratio"] = alone.cpu > 0 ? flat.cpu / alone.cpu : 0;
  state.counters["max_rss_mb"] = flat.rssMb;
}

}  // namespace

BENCHMARK(BM_RoughPartWithFlatFacets)
    ->Arg(200000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
