// bench_fiveaxis_jobs.h - the example matrix's five-axis job for a generated or shared part
// (examples/fiveaxis/run-matrix.py's job_text and stl_box), shared by the five-axis benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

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

}  // namespace benchjobs
