// bench_param_source.cpp - a job whose parameter source is long, run by the host from its reading
// to its refusal: n lines (10,000, 40,000 and 200,000) of the shapes a user could write (distinct
// keys that no reader knows, each refused with the search for the key it was meant to be; one
// valid key repeated; comment and blank lines; distinct comment keys, and as many that the job's
// "lastComment" sends; a ".CFG" source of distinct unknown keys and of one key repeated), after a
// job whose part does not exist: the run reads and checks the whole job, then fails before it
// computes (a job of unknown ".pcf" keys is refused for them). Each job is run by this build's host
// and, where one is given, by a base build's (QDMILL_BASE_HOST, a CMake cache path or an
// environment variable; QDMILL_BENCH_HOST runs another host in place of this build's), each run a
// process of its own whose CPU seconds (user and system) are counted from its exit. Reported per
// job: cpu_s, us_per_line, and with a base base_cpu_s and ratio (ours / base). A base whose reading
// is quadratic takes minutes at 200,000 lines: it runs the jobs of at most QDMILL_BENCH_BASE_LINES
// lines (40,000 unless set).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_host_runs.h"

#ifndef QDMILL_BASE_HOST
#define QDMILL_BASE_HOST ""
#endif

namespace {

// The shapes of a long source, each by the line of its number i in a job of that many lines.
struct SourceShape {
  const char* name;
  bool cfg;
  std::string (*line)(long i, long lines);
};
const SourceShape kShapes[] = {
    {"unknown_keys", false, [](long i, long) { return "myKey" + std::to_string(i) + " := 1\n"; }},
    {"valid_key_repeated", false, [](long, long) { return std::string("allowance := 0.5\n"); }},
    {"comment_lines", false,
     [](long i, long) {
       return i % 2 == 0 ? std::string("\n") : "; note " + std::to_string(i) + "\n";
     }},
    {"comment_keys", false,
     [](long i, long) {
       return "comment_" + std::to_string(i) + " := c" + std::to_string(i) + "\n";
     }},
    {"comments_sent", false,
     [](long i, long lines) {
       return (i == 0 ? "lastComment := " + std::to_string(lines) + "\n" : std::string()) +
              "comment_" + std::to_string(i + 1) + " := c\n";
     }},
    {"cfg_unknown_keys", true,
     [](long i, long) { return "*UNKNOWN" + std::to_string(i) + " 1\n"; }},
    {"cfg_key_repeated", true, [](long, long) { return std::string("*VERTZUSTEL 1.5\n"); }},
};

// Writes the job of shape with lines lines into dir as "job.pcf" or "job.CFG" (with the cycle's
// definition file); returns the host's argument for it.
std::string writeJob(const std::filesystem::path& dir, const SourceShape& shape, long lines) {
  std::ofstream def(dir / "qdRpx5.def", std::ios::binary);
  def << "SystemLanguage := english\n";
  std::ofstream out(dir / (shape.cfg ? "job.CFG" : "job.pcf"), std::ios::binary);
  out << (shape.cfg ? "*APPROX missing.stl\n*FRRADIUS 5\n*APT job.pof\n"
                    : "polySource := missing.stl\ntoolDiameter := 10\nsurface := 30\n"
                      "depth := 30\nclearancePlane := 40\npofFilename := job.pof\n");
  for (long i = 0; i < lines; ++i) out << shape.line(i, lines);
  return shape.cfg ? "-Sjob.CFG" : "-Sjob";
}

long baseLinesMost() {
  const char* env = std::getenv("QDMILL_BENCH_BASE_LINES");
  return env != nullptr && env[0] != '\0' ? std::atol(env) : 40000;
}

void BM_ParamSource(benchmark::State& state) {
  const SourceShape& shape = kShapes[state.range(0)];
  const long lines = state.range(1);
  const benchhost::WorkFolder work("bench_param_source");
  if (work.dir.empty()) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::string arg = writeJob(work.dir, shape, lines);
  const std::string base = benchhost::baseHost();
  double cpu = 0.0;
  double baseCpu = 0.0;
  for (auto _ : state) {
    const benchhost::HostExit ours =
        benchhost::runHostArg(benchhost::ourHost(), work.dir, arg, "job.pof");
    if (ours.status < 0) {
      state.SkipWithError("the host did not run");
      return;
    }
    state.SetIterationTime(ours.cpu);
    cpu += ours.cpu;
    if (!base.empty() && lines <= baseLinesMost()) {
      baseCpu += benchhost::runHostArg(base, work.dir, arg, "job.pof").cpu;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.SetLabel(shape.name);
  state.counters["cpu_s"] = cpu / runs;
  state.counters["us_per_line"] = 1e6 * cpu / runs / static_cast<double>(lines);
  if (baseCpu > 0.0) {
    state.counters["base_cpu_s"] = baseCpu / runs;
    state.counters["ratio"] = cpu / baseCpu;
  }
}

void sourceArgs(benchmark::internal::Benchmark* b) {
  for (long shape = 0; shape < static_cast<long>(std::size(kShapes)); ++shape) {
    for (const long lines : {10000L, 40000L, 200000L}) b->Args({shape, lines});
  }
}
BENCHMARK(BM_ParamSource)
    ->Apply(sourceArgs)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
