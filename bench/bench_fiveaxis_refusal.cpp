// bench_fiveaxis_refusal.cpp - refused five-axis roughing runs and what their refusal's advice
// costs: generated parts where the holder cannot be kept out of the part everywhere (a
// turbine-like impeller, blades leaning and swept back on a disc, and a turbine-like wheel of
// twice as many blades, whose channels are narrower than the cutter, each with a torus; a
// support-like channel, two tall walls on a plate, with a flat end mill, automatic and forced
// radial; an anchor-like part with a flat end mill, automatic; a pinion with a ball, forced
// radial; an anchor of another build, with a crown and curved arms, flat end mill, automatic; a
// pinion of sixteen teeth on its shaft, ball, forced radial; the same anchor and pinion with about
// a thousand facets, as meshes of such parts have, each refused after a few levels with a tool a
// tenth of the part), with the example matrix's tool
// recipe. Each job is run by this build's host and, where
// one is given, by a base build's host (QDMILL_BASE_HOST, a CMake cache path or an environment
// variable, e.g. the host of 45cf7e8 built the same way; QDMILL_BENCH_HOST runs another host in
// place of this build's), each run a process of its own whose CPU seconds (user and system) are
// counted from its exit; then once in this process, the advice's CPU counted apart. Reported per
// job: cpu_s and base_cpu_s (means over the runs: a short job runs again, the hosts in turn, until
// 5 s of either host's CPU or 9 runs), ratio (ours / base), ratio_median (the median of each run's
// ratio to the base's run right after it: on a shared machine the load drifts, and a pair's two
// runs meet the same), cpu_min_s and base_cpu_min_s, status and base_status, same_outcome (the exit
// code, and the level and part the refusal names), advice_s (the advice's CPU in the run in this
// process) and advice_share (advice_s over that run's CPU); the label is the refusal and its first
// note; here_s, the run in this process, and no_shortcuts_s, that run with the tool check's
// plan index turned off (holderToolSetShortcuts) and the stock bound without the plane of the
// body's lowest cross-section (stockLowBoundSetPlane), with no_shortcuts_same_pof 1 where its POF
// is the same apart from the lines that tell when it was written. With QDMILL_BENCH_ORACLE set:
// oracle_s, the CPU of the exhaustive search at the same places (the advice before it was made
// coarse to fine), and oracle_same_kind. On a machine others share, run it pinned to one core
// (taskset -c <core>) and more than once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench_fiveaxis_jobs.h"
#include "bench_host_runs.h"
#include "cycles/rough5x_advice.h"
#include "cycles/stock_column.h"
#include "model/holder_tool_check.h"
#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"
#include "support/reach_parts.h"

#ifndef QDMILL_BASE_HOST
#define QDMILL_BASE_HOST ""
#endif

namespace {

namespace fs = std::filesystem;
using benchjobs::hexahedron;
using benchjobs::impeller;
using benchjobs::jobText;
using benchjobs::number;
using benchjobs::stlBox;
namespace gen = qdtest::gen;

// ---- the parts --------------------------------------------------------------------------------

// A support-like channel: a plate 90 x 60 x 5 and two walls 2.5 thick and 40 high along x, 14
// apart, with a rib across them at one end: a slot narrower than the holder between walls
// taller than the free length.
gen::Mesh channel() {
  gen::Mesh m;
  m.name = "channel";
  gen::detail::box(m, {0, 0, 0}, {90, 60, 5});
  gen::detail::box(m, {5, 21.5, 5}, {85, 24, 45});
  gen::detail::box(m, {5, 38, 5}, {85, 40.5, 45});
  gen::detail::box(m, {80, 24, 5}, {85, 38, 30});
  m.triangles = m.tris.size();
  return m;
}

// An anchor-like part on a plate 80 x 50 x 4: a shank 6 x 6 up to z 50 with a stock bar across
// its top, two arms slanting up from its foot to either side and a fluke at the end of each: tall
// narrow bodies whose slanting faces the holder meets wherever the cutter goes beside them.
gen::Mesh anchor() {
  gen::Mesh m;
  m.name = "anchor";
  gen::detail::box(m, {0, 0, 0}, {80, 50, 4});
  gen::detail::box(m, {37, 22, 4}, {43, 28, 50});
  gen::detail::box(m, {20, 23, 44}, {60, 27, 48});
  for (const double side : {-1.0, 1.0}) {
    const double x0 = 40 + side * 25 - 3;
    const gen::Vec arm[8] = {{37, 21, 4},  {43, 21, 4},      {43, 29, 4},      {37, 29, 4},
                             {x0, 21, 26}, {x0 + 6, 21, 26}, {x0 + 6, 29, 26}, {x0, 29, 26}};
    hexahedron(m, arm);
    gen::detail::box(m, {40 + side * 26 - 6, 19, 22}, {40 + side * 26 + 6, 31, 32});
  }
  m.triangles = m.tris.size();
  return m;
}

// An anchor of another build on a plate 80 x 50 x 4: a round shank up to z 50 with a crown (a
// ring about its top), two arms curving up from its foot to either side along an arc, and a fluke
// at each arm's end, a wedge turned back toward the shank: the arms' curved undersides and the
// flukes' slanting faces leave a flat end mill leaning in from outside no room beside them. The
// shank and crown are `sides`-gons and each arm has `pieces` pieces: 16 and 12 give 252 facets,
// 40 and 24 (the fine anchor) 1,092, as a mesh of a real anchor of this build has about a thousand.
gen::Mesh crownAnchor(int sides = 16, int pieces = 12) {
  gen::Mesh m;
  m.name = "crown_anchor";
  constexpr double kPi = std::numbers::pi;
  gen::detail::box(m, {0, 0, 0}, {80, 50, 4});
  gen::detail::prism(m, gen::detail::ngon(sides, 3, 40, 25, 0.5), gen::Vec{40, 25, 0}, 4, 50);
  gen::detail::annulus(m, gen::detail::ngon(sides, 8, 40, 25, 0.5),
                       gen::detail::ngon(sides, 2.5, 40, 25, 0.5), 46, 51);
  // The arms: pieces along an arc of radius 30 about (40, z 34) in the plane y 25, from its
  // lowest point at the shank's foot to 70 degrees either side, 6 deep in y and 5 thick.
  const int kPieces = pieces;
  constexpr double kArc = 30, kCentreZ = 34, kThick = 5, kDeep = 3, kEnd = 70 * kPi / 180;
  for (const double side : {-1.0, 1.0}) {
    const auto at = [&](int i, double r, double y) {
      const double a = kEnd * i / kPieces;
      return gen::Vec{40 + side * r * std::sin(a), y, kCentreZ - r * std::cos(a)};
    };
    for (int i = 0; i < kPieces; ++i) {
      // Corners ordered so that the bottom face (outer radius) and the top face (inner radius)
      // run counter-clockwise seen from outside whichever side the arm goes to.
      const double y0 = side > 0 ? 25 - kDeep : 25 + kDeep, y1 = side > 0 ? 25 + kDeep : 25 - kDeep;
      const gen::Vec c[8] = {at(i, kArc, y0),
                             at(i + 1, kArc, y0),
                             at(i + 1, kArc, y1),
                             at(i, kArc, y1),
                             at(i, kArc - kThick, y0),
                             at(i + 1, kArc - kThick, y0),
                             at(i + 1, kArc - kThick, y1),
                             at(i, kArc - kThick, y1)};
      benchjobs::hexahedron(m, c);
    }
    // The fluke: a wedge from the arm's end back toward the shank and down, 14 wide in y.
    const gen::Vec tip = at(kPieces, kArc - 0.5 * kThick, 25);
    const double back = -side;
    const double ya = side > 0 ? 18 : 32, yb = side > 0 ? 32 : 18;
    const gen::Vec f[8] = {{tip.x - side * 3, ya, tip.z + 2}, {tip.x + back * 9, ya, tip.z - 8},
                           {tip.x + back * 9, yb, tip.z - 8}, {tip.x - side * 3, yb, tip.z + 2},
                           {tip.x + side * 2, ya, tip.z + 4}, {tip.x + back * 7, ya, tip.z - 4},
                           {tip.x + back * 7, yb, tip.z - 4}, {tip.x + side * 2, yb, tip.z + 4}};
    benchjobs::hexahedron(m, f);
  }
  m.triangles = m.tris.size();
  return m;
}

// A pinion of sixteen teeth on its shaft: the teeth (root radius 6, tip 8) from z 4 to 16 on a
// collar, the shaft of radius 3 up to z 36, standing on a plate 24 x 24 x 4: gaps narrower than
// the ball and a shaft the holder meets when it leans in toward it. `teeth` teeth and a shaft of
// `sides` sides: 16 and 24 give 364 facets, 40 and 160 (the fine pinion, teeth of a finer pitch
// on a round shaft) 1,292, as a mesh of a real small pinion has about thirteen hundred.
gen::Mesh shaftPinion(int teeth = 16, int sides = 24) {
  gen::Mesh m = gen::gear(teeth, 6, 8, 4, 16);
  m.name = "shaft_pinion";
  gen::detail::box(m, {-12, -12, 0}, {12, 12, 4});
  gen::detail::prism(m, gen::detail::ngon(sides, 3, 0, 0, 0.5), gen::Vec{0, 0, 0}, 16, 36);
  m.triangles = m.tris.size();
  return m;
}

// ---- the jobs ---------------------------------------------------------------------------------

// ---- the runs ---------------------------------------------------------------------------------

struct HostRun {
  int status = -1;
  double cpu = 0;
  std::string refusal;  // the argument of message 6007, empty without one
  std::string note;     // that of the first note 6008
};

// The refusal and its first note in a POF.
void readRefusal(const fs::path& pof, HostRun* r) {
  std::ifstream in(pof);
  const std::regex refusal(R"(error\(6007,([^)]*)\))");
  const std::regex note(R"(error\(6008,(.*)\)\s*$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, refusal)) r->refusal = m[1];
    if (r->note.empty() && std::regex_search(line, m, note)) r->note = m[1];
  }
}

// Runs host -S<name>.CFG in dir as a process of its own.
HostRun runHost(const std::string& host, const fs::path& dir, const std::string& name) {
  HostRun r;
  const fs::path pof = dir / (name + ".pof");
  const benchhost::HostExit run = benchhost::runHostJob(host, dir, name);
  r.status = run.status;
  r.cpu = run.cpu;
  readRefusal(pof, &r);
  return r;
}

// The level and the part a refusal names ("<level>,<x>,<y>,<z>,<part>,..."): the outcome a base
// build whose refusal names other keys shares.
std::string levelAndPart(const std::string& refusal) {
  std::vector<std::string> f;
  std::stringstream in(refusal);
  for (std::string word; std::getline(in, word, ',');) f.push_back(word);
  return f.size() > 4 ? f[0] + "," + f[4] : refusal;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double ownCpu() {
  struct rusage use {};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// With QDMILL_BENCH_ORACLE set, the exhaustive search the advice stands for is timed at each
// refused place too (its CPU is not the run's), and whether it finds the same way out.
double oracleSeconds = 0;
int oracleSameKind = 1;
void timeOracle(const Rough5xAdviceScene& scene, const Point3D& place, const Point3D& asked,
                const Rough5xAdvice& advice) {
  const double start = ownCpu();
  const Rough5xAdvice oracle = rough5xAdviseRefusalExhaustive(scene, place, asked);
  oracleSeconds += ownCpu() - start;
  if (oracle.kind != advice.kind) oracleSameKind = 0;
}

// The job run in this process (the host's entry, in dir): its CPU seconds, and the advice's
// (*oracle: the exhaustive search's, -1 when not asked).
void runHere(const fs::path& dir, const std::string& name, double* cpu, double* advice,
             double* oracle, int* sameKind) {
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  std::string arg = "-S" + name + ".CFG";
  char* argv[] = {arg.data()};
  rough5xAdviceResetCpu();
  const bool withOracle = std::getenv("QDMILL_BENCH_ORACLE") != nullptr;
  oracleSeconds = 0;
  oracleSameKind = 1;
  rough5xSetAdviceObserver(withOracle ? timeOracle : nullptr);
  const double start = ownCpu();
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  rough5xSetAdviceObserver(nullptr);
  *oracle = withOracle ? oracleSeconds : -1;
  *sameKind = oracleSameKind;
  *cpu = ownCpu() - start - (withOracle ? oracleSeconds : 0);
  *advice = rough5xAdviceCpuSeconds();
  fs::current_path(back);
}

using benchhost::baseHost;
using benchhost::ourHost;
using qdtest::withoutRunStamps;

// The work folder of the runs, removed at the end.
const fs::path& workFolder() {
  static const benchhost::WorkFolder folder("bench_fiveaxis_refusal");
  return folder.dir;
}

constexpr double kRepeatBelowSeconds = 5.0;
constexpr int kRepeatsMax = 9;

struct Job {
  std::string part;  // generated part's name
  std::string cutter;
  bool forced;
};

// The generated parts by name: the impeller of nine blades; a turbine-like wheel of eighteen,
// whose channels are narrower than the cutter; the channel; the anchor; a pinion of sixteen teeth;
// the crowned anchor; the pinion on its shaft; the two of these with about a thousand facets.
gen::Mesh partOf(const std::string& name) {
  if (name == "impeller") return impeller();
  if (name == "turbine") return impeller(18);
  if (name == "anchor") return anchor();
  if (name == "pinion") return gen::gear(16);
  if (name == "crown_anchor") return crownAnchor();
  if (name == "shaft_pinion") return shaftPinion();
  if (name == "fine_anchor") return crownAnchor(40, 24);
  if (name == "fine_pinion") return shaftPinion(40, 160);
  return channel();
}

void runJob(benchmark::State& state, const Job& job) {
  const fs::path& dir = workFolder();
  if (dir.empty()) {
    state.SkipWithError("no work folder");
    return;
  }
  const gen::Mesh mesh = partOf(job.part);
  const std::string stl = (dir / (job.part + ".stl")).string();
  if (!gen::writeStl(stl, mesh, gen::Encoding::kBinary)) {
    state.SkipWithError("part not written");
    return;
  }
  gen::Vec lo{}, hi{};
  gen::boxOf(mesh.tris, &lo, &hi);
  std::ofstream(dir / "qdRpx5.def") << "SystemLanguage := english\n";
  const std::string name = job.part + "-" + job.cutter + "-" + (job.forced ? "forced" : "auto");
  std::ofstream(dir / (name + ".CFG")) << jobText(stl, lo, hi, job.cutter, job.forced, name);
  const std::string base = baseHost();
  HostRun ours, theirs;
  double cpu = 0, baseCpu = 0, hereCpu = 0, advice = 0, oracle = -1, withoutShortcuts = 0;
  bool samePof = false;
  double cpuMin = INFINITY, baseCpuMin = INFINITY;
  std::vector<double> ratios;
  int sameKind = 1;
  int runs = 0;
  for (auto _ : state) {
    do {
      ours = runHost(ourHost(), dir, name);
      cpu += ours.cpu;
      cpuMin = std::min(cpuMin, ours.cpu);
      if (!base.empty()) {
        theirs = runHost(base, dir, name);
        baseCpu += theirs.cpu;
        baseCpuMin = std::min(baseCpuMin, theirs.cpu);
        if (theirs.cpu > 0) ratios.push_back(ours.cpu / theirs.cpu);
      }
      ++runs;
    } while (cpu < kRepeatBelowSeconds && (base.empty() || baseCpu < kRepeatBelowSeconds) &&
             runs < kRepeatsMax);
    // The host writes on after a POF it finds: each run here starts without one.
    const fs::path pof = dir / (name + ".pof");
    std::error_code ec;
    fs::remove(pof, ec);
    runHere(dir, name, &hereCpu, &advice, &oracle, &sameKind);
    // Once more with the shortcuts off (the tool check's, the stock bound's plane): what they save,
    // with the same POF.
    const std::string shortcutPof = readFile(pof);
    fs::remove(pof, ec);
    holderToolSetShortcuts(0);
    const bool plane = stockLowBoundSetPlane(false);
    double unused = 0;
    int unusedKind = 1;
    runHere(dir, name, &withoutShortcuts, &unused, &unused, &unusedKind);
    stockLowBoundSetPlane(plane);
    holderToolSetShortcuts(1);
    samePof = withoutRunStamps(shortcutPof) == withoutRunStamps(readFile(dir / (name + ".pof")));
  }
  cpu /= runs;
  baseCpu /= runs;
  state.counters["runs"] = runs;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_min_s"] = cpuMin;
  state.counters["status"] = ours.status;
  state.counters["advice_s"] = advice;
  state.counters["advice_share"] = hereCpu > 0 ? advice / hereCpu : 0;
  state.counters["here_s"] = hereCpu;
  state.counters["no_shortcuts_s"] = withoutShortcuts;
  state.counters["no_shortcuts_same_pof"] = samePof ? 1 : 0;
  if (oracle >= 0) {
    state.counters["oracle_s"] = oracle;
    state.counters["oracle_same_kind"] = sameKind;
  }
  if (!base.empty()) {
    state.counters["base_cpu_s"] = baseCpu;
    state.counters["base_status"] = theirs.status;
    state.counters["base_cpu_min_s"] = baseCpuMin;
    state.counters["ratio"] = baseCpu > 0 ? cpu / baseCpu : 0;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    state.counters["ratio_median"] =
        n == 0 ? 0 : (n % 2 == 1 ? ratios[n / 2] : 0.5 * (ratios[n / 2 - 1] + ratios[n / 2]));
    state.counters["same_outcome"] =
        ours.status == theirs.status && levelAndPart(ours.refusal) == levelAndPart(theirs.refusal)
            ? 1
            : 0;
  }
  state.SetLabel(ours.refusal.empty() ? "done" : "6007," + ours.refusal + " | 6008," + ours.note);
}

const bool registered = [] {
  const Job jobs[] = {{"impeller", "torus", false},    {"impeller", "torus", true},
                      {"turbine", "torus", false},     {"turbine", "torus", true},
                      {"channel", "flat", false},      {"channel", "flat", true},
                      {"anchor", "flat", false},       {"pinion", "ball", true},
                      {"crown_anchor", "flat", false}, {"shaft_pinion", "ball", true},
                      {"fine_anchor", "flat", false},  {"fine_pinion", "ball", true}};
  for (const Job& job : jobs) {
    const std::string name = "BM_FiveAxisRefusal/" + job.part + "/" + job.cutter + "/" +
                             (job.forced ? "forced" : "auto");
    benchmark::RegisterBenchmark(name.c_str(), [job](benchmark::State& s) { runJob(s, job); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
