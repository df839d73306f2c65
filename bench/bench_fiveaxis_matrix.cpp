// bench_fiveaxis_matrix.cpp - the five-axis roughing jobs of the example matrix (every mesh of
// ../shared/data with a flat, a ball and a torus cutter, automatic and forced radial, the recipe of
// examples/fiveaxis/run-matrix.py; skipped where the folder is absent) and of generated parts
// whose paths run round them past their box (a block, a gear, a rotor, a fan with a thin wall, a
// plate with holes; a 15,000-triangle screw with automatic tilt), each run by this build's host
// and, where one is given, by a base build's host (QDMILL_BASE_HOST, a CMake cache path or an
// environment variable, e.g. the host of 45cf7e8 built the same way; QDMILL_BENCH_HOST runs another
// host in place of this build's). Each run is a process of its
// own: its CPU seconds (user and system) are counted from its exit, side by side, with the ratio,
// the exit codes and whether the outcome is the same (the exit code and the refusal's text).
// Reported per job: cpu_s, base_cpu_s (means over its runs: a short job runs again, the hosts in
// turn, until 5 s of its CPU or 9 runs), ratio (ours / base), status, base_status, same_outcome.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_fiveaxis_jobs.h"
#include "bench_host_runs.h"
#include "support/mesh_gen.h"
#include "support/reach_parts.h"
#include "support/real_meshes.h"

#ifndef QDMILL_BASE_HOST
#define QDMILL_BASE_HOST ""
#endif

namespace {

namespace fs = std::filesystem;
using benchjobs::addPartJobs;
using benchjobs::jobName;
using benchjobs::jobText;
using benchjobs::MatrixJob;
using benchjobs::number;
using benchjobs::registerJobs;
using benchjobs::stlBox;

// One run of a host: its exit code and CPU seconds.
struct HostRun {
  int status = -1;
  double cpu = 0;
  std::string refusal;  // the argument of message 6007, empty without one
};

// Runs host -S<cfg> in dir as a process of its own: its exit code, CPU seconds and refusal.
HostRun runHost(const std::string& host, const fs::path& dir, const std::string& name) {
  HostRun r;
  const std::string pof = (dir / (name + ".pof")).string();
  const benchhost::HostExit run = benchhost::runHostJob(host, dir, name);
  r.status = run.status;
  r.cpu = run.cpu;
  std::ifstream in(pof);
  const std::regex refusal(R"(error\(6007,([^)]*)\))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, refusal)) r.refusal = m[1];
  }
  return r;
}

// The hosts: this build's (QDMILL_BENCH_HOST overrides it, e.g. a copy of the build kept apart
// while the tree is rebuilt) and the base's.
using benchhost::baseHost;
using benchhost::ourHost;

// The work folder of the runs, made once and removed at the end: the cycle's message file, the
// generated parts, the jobs and their POFs.
const fs::path& workFolder() {
  static const benchhost::WorkFolder folder("bench_fiveaxis_matrix");
  return folder.dir;
}

// A job is run again (both hosts) until its runs have taken this much CPU, at most this often.
constexpr double kRepeatBelowSeconds = 5.0;
constexpr int kRepeatsMax = 9;

// The job's part: the STL's path.
void runJob(benchmark::State& state, const MatrixJob& job) {
  const fs::path& dir = workFolder();
  qdtest::gen::Vec lo{}, hi{};
  if (dir.empty() || !stlBox(job.part, &lo, &hi)) {
    state.SkipWithError("part or work folder not available");
    return;
  }
  std::ofstream(dir / "qdRpx5.def") << "SystemLanguage := english\n";
  const std::string name = jobName(job, "-");
  std::ofstream(dir / (name + ".CFG")) << jobText(job.part, lo, hi, job.cutter, job.forced, name);
  const std::string base = baseHost();
  HostRun ours, theirs;
  double cpu = 0, baseCpu = 0;
  int runs = 0;
  for (auto _ : state) {
    // Short runs are repeated, the hosts in turn, and their CPU averaged: on a shared machine a
    // single run of half a second varies by a fifth.
    do {
      ours = runHost(ourHost(), dir, name);
      cpu += ours.cpu;
      if (!base.empty()) {
        theirs = runHost(base, dir, name);
        baseCpu += theirs.cpu;
      }
      ++runs;
    } while (cpu < kRepeatBelowSeconds && runs < kRepeatsMax);
  }
  cpu /= runs;
  baseCpu /= runs;
  state.counters["runs"] = runs;
  state.counters["cpu_s"] = cpu;
  state.counters["status"] = ours.status;
  if (!base.empty()) {
    state.counters["base_cpu_s"] = baseCpu;
    state.counters["base_status"] = theirs.status;
    state.counters["ratio"] = baseCpu > 0 ? cpu / baseCpu : 0;
    state.counters["same_outcome"] =
        ours.status == theirs.status && ours.refusal == theirs.refusal ? 1 : 0;
  }
  state.SetLabel(ours.refusal.empty() ? "done" : "6007," + ours.refusal);
}

// The generated parts, written into the work folder.
std::vector<std::string> generatedParts() {
  namespace gen = qdtest::gen;
  const fs::path& dir = workFolder();
  if (dir.empty()) return {};
  const struct {
    const char* name;
    gen::Mesh mesh;
  } parts[] = {{"block", gen::block({0, 0, 0}, {40, 30, 20})},
               {"gear", gen::gear()},
               {"rotor", gen::rotor()},
               {"fan", gen::fanWithWall()},
               {"holes", gen::boxWithHoles(3, 2, 8, 60, 36, 10, 10, 10)},
               {"screw", gen::screw()}};
  std::vector<std::string> out;
  for (const auto& p : parts) {
    const std::string path = (dir / (std::string(p.name) + ".stl")).string();
    if (gen::writeStl(path, p.mesh, gen::Encoding::kBinary)) out.push_back(path);
  }
  return out;
}

// Registers every job: the shared meshes' matrix, the generated parts' (the screw with automatic
// tilt for a flat end mill and a torus only).
const bool registered = [] {
  std::vector<MatrixJob> jobs;
  std::vector<std::string> shared;
  if (qdtest::realMeshFolderPresent()) {
    for (const auto& e : fs::directory_iterator(qdtest::realMeshFolder())) {
      if (e.path().extension() == ".stl") shared.push_back(e.path().string());
    }
    std::sort(shared.begin(), shared.end());
  }
  for (const std::string& part : shared) addPartJobs(part, &jobs);
  for (const std::string& part : generatedParts()) addPartJobs(part, &jobs);
  registerJobs("BM_FiveAxisMatrix", jobs, runJob);
  return true;
}();

}  // namespace
