// bench_fiveaxis_jobs.h - the example matrix's five-axis job for a generated or shared part
// (examples/fiveaxis/run-matrix.py's job_text and stl_box) and the generated impeller, shared by
// the five-axis benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/mesh_gen.h"

namespace benchjobs {

namespace gen = qdtest::gen;

inline std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The example matrix's job for a part of box lo..hi (examples/fiveaxis/run-matrix.py's job_text).
inline std::string jobText(const std::string& stl, const gen::Vec& lo, const gen::Vec& hi,
                           const std::string& cutter, bool forced, const std::string& name) {
  const double d = std::max(hi.x - lo.x, hi.y - lo.y) / 10.0;
  const int type = cutter == "ball" ? 1 : cutter == "flat" ? 2 : 3;
  std::ostringstream t;
  t << "*APT " << name << ".pof\n*JOBNAME " << name << "\n*APPROX " << stl << "\n*FRTYP " << type
    << "\n*FRRADIUS " << number(d / 2) << "\n*TOTAL_TOOL_LENGTH " << number(2 * d)
    << "\n*DIAMETER2 " << number(d) << "\n*LENGTH2 0\n*DIAMETER1 " << number(d)
    << "\n*LENGTH1 0\n*DIAMETER3 " << number(2.5 * d) << "\n*LENGTH3 0\n*DIAMETER4 "
    << number(2.5 * d) << "\n*LENGTH4 " << number(3 * d) << "\n*HOLDER_CLEARANCE "
    << number(0.04 * d) << "\n*HEAD_CLEARANCE " << number(0.08 * d) << "\n*AUFMASS "
    << number(d / 50) << "\n*OBERFL " << number(hi.z) << "\n*TIEF " << number(lo.z)
    << "\n*VERTZUSTEL " << number(d / 2) << "\n*HORIZUSTEL " << number(d / 2) << "\n*STEP_MAX "
    << number(d / 4) << "\n*SICHEBENE " << number(hi.z + d) << "\n*SICHDIST " << number(d / 5)
    << "\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n"
       "*TILT_MAX 30\n*XVORSCHUB 2000\n*ZVORSCHUB 500\n*RVORSCHUB 1000\n";
  if (cutter == "torus") t << "*FRBOGEN " << number(d / 5) << "\n";
  t << (forced ? "*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n" : "*TILT_MODE 0\n");
  return t.str();
}

// The box of an STL, binary or text.
inline bool stlBox(const std::string& path, gen::Vec* lo, gen::Vec* hi) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *lo = {1e300, 1e300, 1e300};
  *hi = {-1e300, -1e300, -1e300};
  const auto add = [&](double x, double y, double z) {
    *lo = {std::min(lo->x, x), std::min(lo->y, y), std::min(lo->z, z)};
    *hi = {std::max(hi->x, x), std::max(hi->y, y), std::max(hi->z, z)};
  };
  std::uint32_t n = 0;
  if (data.size() >= 84) std::memcpy(&n, data.data() + 80, 4);
  if (n > 0 && data.size() == 84 + 50 * static_cast<std::size_t>(n)) {
    for (std::uint32_t i = 0; i < n; ++i) {
      for (int v = 0; v < 3; ++v) {
        float p[3];
        std::memcpy(p, data.data() + 84 + 50 * i + 12 + 12 * v, 12);
        add(p[0], p[1], p[2]);
      }
    }
    return true;
  }
  std::istringstream text(data);
  for (std::string word; text >> word;) {
    double x = 0, y = 0, z = 0;
    if (word == "vertex" && (text >> x >> y >> z)) add(x, y, z);
  }
  return hi->x >= lo->x;
}

// A closed hexahedron of eight corners: the bottom face c0..c3 and the top face c4..c7 above
// them, both counter-clockwise seen from above.
inline void hexahedron(gen::Mesh& m, const gen::Vec (&c)[8]) {
  gen::detail::quad(m, c[3], c[2], c[1], c[0]);
  gen::detail::quad(m, c[4], c[5], c[6], c[7]);
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    gen::detail::quad(m, c[k], c[n], c[n + 4], c[k + 4]);
  }
}

// A turbine-like impeller about (0, 0): a disc of radius 30 from z 0 to 4 and `blades` blades
// 1.2 thick from radius 8 to 28 standing on it up to z 22, each swept back by 40 degrees from its
// root to its tip and leaning 15 degrees round with its height: passages narrower than the tool's
// holder between tall twisted walls (nine blades), or than the cutter itself (eighteen).
inline gen::Mesh impeller(int blades = 9) {
  gen::Mesh m;
  m.name = "impeller";
  constexpr double kPi = std::numbers::pi;
  const std::vector<gen::Vec> disc = gen::detail::ngon(72, 30, 0, 0, 0);
  gen::detail::prism(m, disc, gen::Vec{0, 0, 0}, 0, 4);
  const int kBlades = blades;
  constexpr int kAlong = 16, kUp = 8;
  constexpr double kInner = 8, kOuter = 28, kBottom = 4, kTop = 22, kThick = 1.2;
  constexpr double kSweep = 40 * kPi / 180, kLean = 15 * kPi / 180;
  for (int b = 0; b < kBlades; ++b) {
    const double phase = 2 * kPi * b / kBlades;
    // The blade's point at radius index i, height index j, on side s (-1, 1).
    const auto at = [&](int i, int j, int s) {
      const double r = kInner + (kOuter - kInner) * i / kAlong;
      const double z = kBottom - 0.5 + (kTop - kBottom + 0.5) * j / kUp;
      const double a = phase + kSweep * (r - kInner) / (kOuter - kInner) +
                       kLean * (z - kBottom) / (kTop - kBottom) + s * 0.5 * kThick / r;
      return gen::Vec{r * std::cos(a), r * std::sin(a), z};
    };
    for (int i = 0; i < kAlong; ++i) {
      for (int j = 0; j < kUp; ++j) {
        const gen::Vec c[8] = {at(i, j, -1),        at(i + 1, j, -1), at(i + 1, j, 1),
                               at(i, j, 1),         at(i, j + 1, -1), at(i + 1, j + 1, -1),
                               at(i + 1, j + 1, 1), at(i, j + 1, 1)};
        hexahedron(m, c);
      }
    }
  }
  m.triangles = m.tris.size();
  return m;
}

// One job of the matrix: a part (a path or a generated part's name), a cutter ("flat", "ball" or
// "torus"), automatic or forced tilt.
struct MatrixJob {
  std::string part;
  std::string cutter;
  bool forced;
};

// The part's jobs: every cutter, automatic and forced; the screw's runs take minutes each, so for
// it only a flat end mill and a torus, automatic.
inline void addPartJobs(const std::string& part, std::vector<MatrixJob>* jobs) {
  const bool screw = std::filesystem::path(part).stem() == "screw";
  for (const char* cutter : {"flat", "ball", "torus"}) {
    for (const bool forced : {false, true}) {
      if (screw && (forced || std::string(cutter) == "ball")) continue;
      jobs->push_back({part, cutter, forced});
    }
  }
}

// "<part's stem><sep><cutter><sep>auto" (or "forced").
inline std::string jobName(const MatrixJob& job, const std::string& sep) {
  return std::filesystem::path(job.part).stem().string() + sep + job.cutter + sep +
         (job.forced ? "forced" : "auto");
}

// Registers each job as "<family>/<part's stem>/<cutter>/<auto or forced>", run once by run.
template <typename Run>
void registerJobs(const std::string& family, const std::vector<MatrixJob>& jobs, Run run) {
  for (const MatrixJob& job : jobs) {
    benchmark::RegisterBenchmark((family + "/" + jobName(job, "/")).c_str(),
                                 [job, run](benchmark::State& s) { run(s, job); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
}

}  // namespace benchjobs
