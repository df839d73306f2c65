// bench_fiveaxis_liveline.cpp - how long a five-axis run's live line stands still. Each job runs
// in this process through the host's entry with a callback that takes every message the host's
// live line follows (37 the region, 3009 the level, 36 a toolpath's writing, 3010 its share done,
// 3011 the poses it checked) and reads the process's CPU clock there. The line changes where the
// region, level, toolpath, share or checks it would show change; the run's start and end bound the
// first and last stretch. The goal: no stretch of more than 2 s of CPU.
// Reported per job: cpu_s (the run); still_s, the longest CPU stretch between two changes of the
// line, and still_at_s, the run's CPU where it began; changes; share_still_checks, the most pose
// checks a toolpath told (3011, a thousand apart) between two moves of its share (3010), the start
// and end of its writing included, the longest the share stands; poll_gap_s, the longest CPU
// stretch between two polls of the interrupt check (timed from the first message on, where the
// check the run installed is wrapped), the longest a user's stop waits; status (the cycle's
// signal). The label names the messages either side of the longest stretch ("3009,4,8 -> 3010,31":
// between a toolpath's level and its first share, the tilt step of its first tilted run). Jobs: the
// shared meshes (a mould cavity, a sphere on a plate, a wheel in a box, a cone on its side; skipped
// where the folder is absent) and generated parts (a turbine-like impeller, a gear, a screw), with
// the example matrix's recipe (examples/fiveaxis/run-matrix.py: D a tenth of the larger plan side),
// flat, ball and torus, automatic ("*TILT_MODE" 0) and forced radial tilt. The screw's runs take
// minutes: choose jobs with --benchmark_filter. With QDMILL_BENCH_KEEP_POF set to a folder, each
// job's POF is copied there (to compare the moves of two builds). Release build, before the pose
// checks were told (3011): up to 5.0 s (the wheel, flat, automatic: a tool check's window search at
// one point) and 5.1 s (the screw, flat: a tilt step's head avoidance); after: at most 0.41 s, the
// interrupt polled at least every 0.21 s. The share of a toolpath (without the screw, a Release
// build of 105cf87e on a loaded machine): before the loops' shares (WorkShare) it stood for up to
// 397,000 checks (the impeller, torus, forced: a tilt step's head avoidance, which took its whole
// share at its end; a toolpath of fewer than 200 points told none), after for at most 135,000 (the
// impeller, torus, automatic: one percent of a small toolpath in its tool check, a few points'
// window searches), the line at most 0.31 s.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The work folder of bench_host_runs.h; no host runs as a process of its own here.
#define QDMILL_HOST_PATH ""
#define QDMILL_BASE_HOST ""
#include "bench_fiveaxis_jobs.h"
#include "bench_host_runs.h"
#include "cycles/rupp_record.h"
#include "framework/messages.h"
#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"
#include "support/reach_parts.h"
#include "support/real_meshes.h"

namespace {

namespace fs = std::filesystem;
using benchjobs::addPartJobs;
using benchjobs::hexahedron;
using benchjobs::impeller;
using benchjobs::jobName;
using benchjobs::jobText;
using benchjobs::MatrixJob;
using benchjobs::number;
using benchjobs::registerJobs;
using benchjobs::stlBox;
namespace gen = qdtest::gen;

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ---- the live line as the host keeps it ---------------------------------------------------------

struct LiveLine {
  // What the line shows.
  long region = 0, level = 0, levels = 0, toolpath = -1, share = -1, checks = -1;
  // The checks told when the toolpath's share last moved (or its writing began), and the most
  // told between two such moves.
  long shareMovedAt = 0, shareStill = 0;
  void shareMoves() {
    shareStill = std::max(shareStill, std::max(checks, 0L) - shareMovedAt);
    shareMovedAt = std::max(checks, 0L);
  }
  std::string shown;  // the state last drawn
  // The stretches between changes.
  double last = 0;  // CPU where the line last changed (the run's start at first)
  std::string lastMessage = "start";
  double longest = 0, longestAt = 0;
  std::string longestWhere;
  int changes = 0;

  void change(double now, const std::string& message) {
    if (now - last > longest) {
      longest = now - last;
      longestAt = last;
      longestWhere = lastMessage + " -> " + message;
    }
    last = now;
    lastMessage = message;
    ++changes;
  }
  void take(double now, int number, const std::string& args) {
    char* end = nullptr;
    const long v = std::strtol(args.c_str(), &end, 10);
    long n = 0;
    if (end != nullptr && *end == ',') n = std::strtol(end + 1, nullptr, 10);
    if (number == 36) {
      shareMoves();
      toolpath = v;
      share = -1;
      checks = -1;
      shareMovedAt = 0;
    } else if (number == 3010) {
      shareMoves();
      share = v;
    } else if (number == 3011) {
      checks = v;
    } else if (number == 37) {
      region = v;
      level = 0;
      levels = 0;
    } else {
      level = v;
      levels = n;
    }
    std::ostringstream s;
    s << region << "," << level << "/" << levels << "," << toolpath << ":" << share << ","
      << checks;
    if (s.str() == shown) return;
    shown = s.str();
    std::string message = std::to_string(number) + "," + args;
    change(now, message);
  }
};

// The interrupt check's polls: the longest CPU stretch between two.
struct Polls {
  bool wrapped = false;
  double last = 0, longest = 0;
};
Polls polls;
int timedBreakCheck() {
  const double now = cpuNow();
  polls.longest = std::max(polls.longest, now - polls.last);
  polls.last = now;
  return ruppBreakCheck();
}

int takeMessage(CycleRecord*, int layer, OutputRecord* r, void* user) {
  if (layer != 0 || r->type != 101) return 1;
  const double now = cpuNow();
  if (!polls.wrapped) {
    // The run has installed its check by its first message: the polls are timed from here.
    polls = Polls{true, now, 0};
    out3dSetBreakCheck(timedBreakCheck);
  }
  const std::string text = r->text.text;
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return 1;
  const int number = std::atoi(text.substr(0, comma).c_str());
  if (number == 36 || number == 37 || number == 3009 || number == 3010 || number == 3011) {
    static_cast<LiveLine*>(user)->take(now, number, text.substr(comma + 1));
  }
  return 1;
}

// ---- the parts and jobs -------------------------------------------------------------------------

const fs::path& workFolder() {
  static const benchhost::WorkFolder folder("bench_fiveaxis_liveline");
  return folder.dir;
}

// The part's STL path: a shared mesh by its file name, a generated part written once.
std::string partPath(const std::string& part) {
  if (part.ends_with(".stl")) return qdtest::dataPath(part);
  const fs::path path = workFolder() / (part + ".stl");
  if (fs::exists(path)) return path.string();
  const gen::Mesh mesh = part == "impeller" ? impeller()
                         : part == "gear"   ? gen::gear()
                                            : gen::screw();
  return gen::writeStl(path.string(), mesh, gen::Encoding::kBinary) ? path.string() : "";
}

// The job's part: a shared mesh's file name, or a generated part's name.
void runJob(benchmark::State& state, const MatrixJob& job) {
  const fs::path& dir = workFolder();
  if (job.part.ends_with(".stl") && !qdtest::realMeshFolderPresent()) {
    state.SkipWithError(qdtest::realMeshFolderMissing().c_str());
    return;
  }
  const std::string stl = dir.empty() ? "" : partPath(job.part);
  gen::Vec lo{}, hi{};
  if (stl.empty() || !stlBox(stl, &lo, &hi)) {
    state.SkipWithError("part or work folder not available");
    return;
  }
  std::ofstream(dir / "qdRpx5.def") << "SystemLanguage := english\n";
  const std::string name = jobName(job, "-");
  std::ofstream(dir / (name + ".CFG")) << jobText(stl, lo, hi, job.cutter, job.forced, name);
  LiveLine line;
  double cpu = 0;
  int status = 0;
  for (auto _ : state) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    std::string arg = "-S" + name + ".CFG";
    char* argv[] = {arg.data()};
    HostCallbacks host{};
    host.pair[0] = {takeMessage, &line};
    line = LiveLine{};
    polls = Polls{};
    const double start = cpuNow();
    line.last = start;
    qdCSexecCycle(nullptr, 1, argv, &host);
    const double end = cpuNow();
    line.change(end, "end");
    line.shareMoves();
    status = qdCSgetSignal(nullptr);
    cpu = end - start;
    line.longestAt -= start;
    const char* keep = std::getenv("QDMILL_BENCH_KEEP_POF");
    if (keep != nullptr && keep[0] != '\0') {
      std::error_code ec;
      fs::copy_file(name + ".pof", fs::path(keep) / (name + ".pof"),
                    fs::copy_options::overwrite_existing, ec);
    }
    fs::current_path(back);
  }
  state.counters["cpu_s"] = cpu;
  state.counters["still_s"] = line.longest;
  state.counters["still_at_s"] = line.longestAt;
  state.counters["changes"] = line.changes;
  state.counters["share_still_checks"] = static_cast<double>(line.shareStill);
  state.counters["poll_gap_s"] = polls.longest;
  state.counters["status"] = status;
  state.SetLabel(line.longestWhere);
}

const bool registered = [] {
  std::vector<MatrixJob> jobs;
  for (const char* part : {"ktoolcav.stl", "sphere_on_plate.stl", "wheel_in_box.stl",
                           "cone_on_side.stl", "impeller", "gear", "screw"}) {
    addPartJobs(part, &jobs);
  }
  registerJobs("BM_FiveAxisLiveLine", jobs, runJob);
  return true;
}();

}  // namespace
