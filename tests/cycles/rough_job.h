// rough_job.h - whole roughing runs of a generated part for the controller's tests: a job written
// as a configuration source, run in the test process as the host runs it, and its POF read and
// checked by the independent toolpath checker.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "qdmill/qdmill.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace qdtest {

// A plate 60 x 40 with its top at 3.3 and a box 20 x 10 on it up to 9.2: two flat faces whose
// heights lie between the step-down levels of the jobs below.
inline constexpr double kPlateTop = 3.3, kBoxTop = 9.2;
inline void writeBoxOnPlate(const std::string& file) {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {60, 40, kPlateTop});
  gen::detail::box(m, {20, 15, kPlateTop}, {40, 25, kBoxTop});
  ASSERT_TRUE(gen::writeStl(file, m, gen::Encoding::kBinary));
}

// A job on "part.stl" as a configuration source "<name>.CFG" writing "<name>.pof": a flat end
// mill of diameter 10, allowance 0.5, from the surface `top` down to `bottom` in steps of 2.5,
// stepover 6, clearance plane `plane`, contour-parallel pocketing; `more` adds lines.
inline void writeRoughJob(const std::string& name, double top, double bottom, double plane,
                          const std::string& more = "") {
  std::ostringstream job;
  job << "*APPROX part.stl\n*APT " << name << ".pof\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n"
      << "*OBERFL " << top << "\n*TIEF " << bottom << "\n*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n"
      << "*SICHEBENE " << plane << "\n*BEARBEITRICHT 3\n"
      << more;
  writeFile(name + ".CFG", job.str());
}

// A point of a boundary file, in the part's plane.
struct PlanePoint {
  double x, y;
};

// A star of n points about (50, 50) alternating between the radii outer and inner.
inline std::vector<PlanePoint> starPoints(int n, double outer = 45, double inner = 30) {
  std::vector<PlanePoint> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, r = i % 2 == 0 ? outer : inner;
    p.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
  }
  return p;
}

// A job on a box 30 x 30 x 10 about (50, 50): "<name>.CFG" writing "<name>.pof", a flat end mill
// from z 10 down to z 5 (two levels at an infeed of 3), allowance 0.5, clearance plane 20.
struct BoxJob {
  std::string name = "star";
  std::string stl = "part.stl";  // the box, written here
  std::string bnd = "star.bnd";  // the boundary file of the points given, where there are any
  double radius = 5, infeed = 3, stepover = 5;
  int strategy = 3;   // "*BEARBEITRICHT"; 0 leaves the key out (axis-parallel, the default)
  std::string tmp{};  // "*TMP_DIR" where not empty
};
inline void writeBoxJob(const BoxJob& j, const std::vector<PlanePoint>& boundary) {
  gen::Mesh m;
  gen::detail::box(m, {35, 35, 0}, {65, 65, 10});
  ASSERT_TRUE(gen::writeStl(j.stl, m, gen::Encoding::kBinary));
  std::ostringstream job;
  job << "*APPROX " << j.stl << "\n*APT " << j.name << ".pof\n*FRTYP 2\n*FRRADIUS " << j.radius
      << "\n*AUFMASS 0.5\n*OBERFL 10\n*TIEF 5\n*VERTZUSTEL " << j.infeed << "\n*HORIZUSTEL "
      << j.stepover << "\n*SICHEBENE 20\n";
  if (j.strategy != 0) job << "*BEARBEITRICHT " << j.strategy << "\n";
  if (!j.tmp.empty()) job << "*TMP_DIR " << j.tmp << "\n";
  if (!boundary.empty()) {
    std::ostringstream b;
    b.precision(10);
    b << "**BND 1\n";
    for (const PlanePoint& p : boundary) b << "X" << p.x << " Y" << p.y << " Z0\n";
    b << "**END\n";
    writeFile(j.bnd, b.str());
    job << "*BOUNDARY " << j.bnd << "\n";
  }
  writeFile(j.name + ".CFG", job.str());
}

// Runs "<name>.CFG" as the host does; returns the status word.
inline int runRoughJob(const std::string& name) {
  writeFile("qdRpx5.def", "SystemLanguage := english\n");
  std::string arg = "-S" + name + ".CFG";
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  return qdCSgetSignal(nullptr);
}

// Runs the parameter source "<name>.pcf" as the host does; returns the status word.
inline int runRoughSource(const std::string& name) {
  writeFile("qdRpx5.def", "SystemLanguage := english\n");
  std::string arg = "-S" + name;
  char* argv[] = {arg.data()};
  qdCSexecCycle(nullptr, 1, argv, nullptr);
  return qdCSgetSignal(nullptr);
}

// The POF of "<name>.pof" read with the job's tool.
inline tpc::Path readRoughPof(const std::string& name) {
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(5))));
  return path;
}

// The texts of the layer-0 "error" records whose message number is `code`.
inline std::vector<std::string> messagesOf(const tpc::Path& path, int code) {
  const std::string prefix = std::to_string(code) + ",";
  std::vector<std::string> out;
  for (const tpc::Pass& p : path.passes) {
    for (const tpc::Layer0Record& e : p.errors) {
      if (e.text == std::to_string(code) || e.text.rfind(prefix, 0) == 0) out.push_back(e.text);
    }
  }
  return out;
}

// A successful run of the job against the part "part.stl": it ends well, no message 3003, no
// gouge within the allowance, rapids clear of the stock (top `top`) and the part, and no
// missing-step message but the holder check's. Returns the path.
inline tpc::Path checkedRoughRun(const std::string& name, double top) {
  EXPECT_EQ(runRoughJob(name), 0) << name;
  tpc::Path path = readRoughPof(name);
  tpc::Mesh part;
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003}))) << name;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})))
      << name;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = top}, {.allowance = 0.5})))
      << name;
  for (const std::string& m : messagesOf(path, 1104)) {
    EXPECT_EQ(m, "1104,rough5xHolderFree") << name;
  }
  return path;
}

// The heights of the planar feed runs (feed moves in x or y at one z), ascending, each once
// (within 0.001).
inline std::vector<double> cutLevels(const tpc::Path& path) {
  std::vector<double> levels;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || std::fabs(m.from.z - m.to.z) > 1e-9) continue;
    if (std::fabs(m.from.x - m.to.x) + std::fabs(m.from.y - m.to.y) < 1e-9) continue;
    bool known = false;
    for (double z : levels) known = known || std::fabs(z - m.to.z) < 1e-3;
    if (!known) levels.push_back(m.to.z);
  }
  std::sort(levels.begin(), levels.end());
  return levels;
}

// The same moves, kind for kind, each ending within tol of the other's.
inline void expectSameMoves(const tpc::Path& path, const tpc::Path& other, double tol) {
  ASSERT_EQ(path.moves.size(), other.moves.size());
  for (std::size_t i = 0; i < path.moves.size(); ++i) {
    const tpc::Move& a = path.moves[i];
    const tpc::Move& b = other.moves[i];
    ASSERT_EQ(a.kind, b.kind) << i;
    ASSERT_NEAR(std::hypot(a.to.x - b.to.x, a.to.y - b.to.y, a.to.z - b.to.z), 0.0, tol) << i;
  }
}

}  // namespace qdtest
