// Whole roughing runs at wide stepovers judged by a stock model of the test's own: a height field
// lowered by every feed move of the POF, compared with the lowest tip height the tool (grown by
// the allowance) can reach over each cell. No level may leave stock standing more than the
// step-down above that height wherever the tool fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/rough_job.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {
namespace gen = qdtest::gen;

using qdtest::runRoughJob;
using qdtest::writeFile;

constexpr double kPi = std::numbers::pi;

// ---- the part: a screw on a plate
// -----------------------------------------------------------------

// A plate 60 x 40 (top at 0) with a screw standing in it at (30, 20): a solid of revolution whose
// radius runs between the thread's core 6 and crest 8 in teeth of pitch 3 up to z 18, closed by a
// flat top. Each level cuts a round island of changing size; the walls between the teeth are
// steep slopes the drop reaches only in part.
constexpr double kScrewX = 30, kScrewY = 25, kScrewTop = 18, kPlateX = 80, kPlateY = 50;
constexpr double kPinX = 62, kPinY = 15, kPinR = 4, kPinTop = 12;
double screwRadius(double z) {
  const double pitch = 3, t = std::fmod(z, pitch) / pitch;
  return 6 + 2 * (t < 0.5 ? 2 * t : 2 - 2 * t);
}
gen::Mesh screwOnPlate() {
  using gen::detail::tri;
  gen::Mesh m;
  gen::detail::box(m, {0, 0, -2}, {kPlateX, kPlateY, 0});
  constexpr int kSlices = 48;
  std::vector<double> zs;
  for (double z = 0; z < kScrewTop - 1e-9; z += 0.75) zs.push_back(z);
  zs.push_back(kScrewTop);
  auto at = [&](double z, int j) {
    const double a = 2 * kPi * j / kSlices, r = screwRadius(z);
    return gen::Vec{kScrewX + r * std::cos(a), kScrewY + r * std::sin(a), z};
  };
  const gen::Vec top{kScrewX, kScrewY, kScrewTop}, bottom{kScrewX, kScrewY, 0};
  for (int j = 0; j < kSlices; ++j) {
    const int k = (j + 1) % kSlices;
    for (std::size_t i = 0; i + 1 < zs.size(); ++i) {
      tri(m, at(zs[i], j), at(zs[i], k), at(zs[i + 1], k));
      tri(m, at(zs[i], j), at(zs[i + 1], k), at(zs[i + 1], j));
    }
    tri(m, top, at(kScrewTop, j), at(kScrewTop, k));
    tri(m, bottom, at(0, k), at(0, j));
  }
  std::vector<gen::Vec> pin;
  for (int j = 0; j < kSlices; ++j) {
    const double a = 2 * kPi * j / kSlices;
    pin.push_back({kPinX + kPinR * std::cos(a), kPinY + kPinR * std::sin(a), 0});
  }
  gen::detail::prism(m, pin, {kPinX, kPinY, 0}, 0, kPinTop);
  return m;
}

// ---- the stock model
// ------------------------------------------------------------------------------

// Height of the cutter's lower surface above its tip at distance d from its axis; +inf outside.
double cutterLift(const tpc::Tool& t, double d) {
  if (d > t.radius) return std::numeric_limits<double>::infinity();
  const double flat = t.radius - t.corner;
  if (d <= flat) return 0;
  const double u = d - flat;
  return t.corner - std::sqrt(std::max(0.0, t.corner * t.corner - u * u));
}

// A height field over [x0, x1] x [y0, y1] starting at `top`, lowered by the swept cutter of every
// feed move (arcs as chords of the same length): a level chord sweeps its cutter exactly (each
// cell at the lift of its distance from the chord), a sloping one is sampled every cell / 4.
struct HeightField {
  double x0, y0, cell;
  int nx, ny;
  std::vector<double> z;
  HeightField(double ax, double ay, double bx, double by, double c, double top)
      : x0(ax),
        y0(ay),
        cell(c),
        nx(static_cast<int>(std::ceil((bx - ax) / c))),
        ny(static_cast<int>(std::ceil((by - ay) / c))),
        z(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), top) {}
  double cx(int i) const { return x0 + (i + 0.5) * cell; }
  double cy(int j) const { return y0 + (j + 0.5) * cell; }
  double& at(int i, int j) { return z[static_cast<std::size_t>(j) * nx + i]; }
  void stamp(const tpc::Tool& t, double px, double py, double pz) {
    const int i0 = std::max(0, static_cast<int>(std::floor((px - t.radius - x0) / cell)));
    const int i1 = std::min(nx - 1, static_cast<int>(std::floor((px + t.radius - x0) / cell)));
    const int j0 = std::max(0, static_cast<int>(std::floor((py - t.radius - y0) / cell)));
    const int j1 = std::min(ny - 1, static_cast<int>(std::floor((py + t.radius - y0) / cell)));
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) {
        const double dx = cx(i) - px, dy = cy(j) - py;
        const double lift = cutterLift(t, std::sqrt(dx * dx + dy * dy));
        if (pz + lift < at(i, j)) at(i, j) = pz + lift;
      }
    }
  }
  // The cutter's tip swept level at height pz from (px, py) to (qx, qy).
  void sweep(const tpc::Tool& t, double px, double py, double qx, double qy, double pz) {
    const int i0 =
        std::max(0, static_cast<int>(std::floor((std::min(px, qx) - t.radius - x0) / cell)));
    const int i1 =
        std::min(nx - 1, static_cast<int>(std::floor((std::max(px, qx) + t.radius - x0) / cell)));
    const int j0 =
        std::max(0, static_cast<int>(std::floor((std::min(py, qy) - t.radius - y0) / cell)));
    const int j1 =
        std::min(ny - 1, static_cast<int>(std::floor((std::max(py, qy) + t.radius - y0) / cell)));
    const double ux = qx - px, uy = qy - py, uu = ux * ux + uy * uy;
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) {
        const double wx = cx(i) - px, wy = cy(j) - py;
        const double f = uu > 0 ? std::clamp((wx * ux + wy * uy) / uu, 0.0, 1.0) : 0.0;
        const double dx = wx - f * ux, dy = wy - f * uy;
        const double lift = cutterLift(t, std::sqrt(dx * dx + dy * dy));
        if (pz + lift < at(i, j)) at(i, j) = pz + lift;
      }
    }
  }
  void cut(const tpc::Path& path) {
    for (const tpc::Move& m : path.moves) {
      if (m.kind != tpc::MoveKind::Feed) continue;
      const tpc::Tool& t = path.passes[static_cast<std::size_t>(m.pass)].tool;
      const double above = path.passes[static_cast<std::size_t>(m.pass)].tool.refAboveTip;
      std::vector<tpc::Vec3> pts;
      if (m.turn == 0) {
        pts = {m.from, m.to};
      } else {
        const double r = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
        const double a0 = std::atan2(m.from.y - m.cy, m.from.x - m.cx);
        double a1 = std::atan2(m.to.y - m.cy, m.to.x - m.cx);
        if (m.turn > 0 && a1 <= a0 + 1e-12) a1 += 2 * kPi;
        if (m.turn < 0 && a1 >= a0 - 1e-12) a1 -= 2 * kPi;
        const int n = std::max(8, static_cast<int>(std::fabs(a1 - a0) * r / cell) + 1);
        for (int k = 0; k <= n; ++k) {
          const double a = a0 + (a1 - a0) * k / n;
          pts.push_back({m.cx + r * std::cos(a), m.cy + r * std::sin(a),
                         m.from.z + (m.to.z - m.from.z) * k / n});
        }
      }
      for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const tpc::Vec3& p = pts[k];
        const tpc::Vec3& q = pts[k + 1];
        if (q.z == p.z) {
          sweep(t, p.x, p.y, q.x, q.y, p.z - above);
          continue;
        }
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        const int n = std::max(1, static_cast<int>(std::ceil(len / (cell / 4))));
        for (int s = 0; s <= n; ++s) {
          const double f = static_cast<double>(s) / n;
          stamp(t, p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), p.z + f * (q.z - p.z) - above);
        }
      }
    }
  }
};

// The worst stock left: over every cell whose centre lies at least `margin` inside the region and
// where the tool fits (the drop of the grown tool lies below the stock's top), the stock's height
// above max(drop, floor). Returns the largest excess and its place. A cell whose stock stands no
// more than the bound above the floor cannot exceed it: its drop is not sought.
struct Leftover {
  double worst = -1e9;
  double x = 0, y = 0, stock = 0, drop = 0;
  int cells = 0;  // cells above the bound
};
Leftover leftover(HeightField& f, const tpc::MeshIndex& part, const tpc::Tool& tool,
                  double allowance, double floor, double top, double bound, double margin,
                  double x0, double y0, double x1, double y1) {
  Leftover worst;
  for (int j = 0; j < f.ny; ++j) {
    for (int i = 0; i < f.nx; ++i) {
      const double x = f.cx(i), y = f.cy(j);
      if (x < x0 + margin || x > x1 - margin || y < y0 + margin || y > y1 - margin) continue;
      if (f.at(i, j) - floor <= bound) continue;
      const double drop = std::max(part.drop(tool, allowance, x, y), floor);
      if (drop >= top) continue;
      const double excess = f.at(i, j) - drop;
      if (excess > bound) ++worst.cells;
      if (excess > worst.worst) worst = {excess, x, y, f.at(i, j), drop, worst.cells};
    }
  }
  return worst;
}

// ---- the jobs
// -------------------------------------------------------------------------------------

struct Cutter {
  const char* name;
  int type;  // "*FRTYP": 2 flat, 1 ball, 3 torus of corner radius 0.4 R
};
constexpr Cutter kCutters[] = {{"flat", 2}, {"ball", 1}, {"torus", 3}};

// A part of a job: the screw, or a file of the shared folder with its box and heights.
struct Part {
  const char* name;
  const char* file;  // null: the screw
  double x0, y0, x1, y1;
  double top, bottom, step, radius;
};
constexpr Part kScrew{"screw", nullptr, 0, 0, kPlateX, kPlateY, 20, -1, 2.5, 5};

// The scallop a cutter's corner leaves on a flat floor beside a pass it reaches from d away:
// nothing for a flat end mill. Passes reach every cell within 0.9 R (the pocket's rest passes
// judge coverage on cells of 0.2 R), or half the stepover where that is more.
double scallop(const tpc::Tool& t, double stepover) {
  return cutterLift(t, std::min(t.radius, std::max(0.5 * stepover, 0.9 * t.radius)));
}

// Runs the job on the part with the cutter at the stepover (times D) and judges its stock: no cell
// where the tool fits stands more than the step-down plus the cutter's own scallop (and 0.02 for
// the raster) above the lowest tip height the tool grown by the allowance reaches there.
void checkWideJob(const Part& part, const Cutter& cut, double stepover, int strategy) {
  const double R = part.radius, allow = 0.05 * R;
  const double corner = cut.type == 2 ? 0 : (cut.type == 1 ? R : 0.4 * R);
  std::ostringstream job;
  job << "*APPROX part.stl\n*APT job.pof\n*FRTYP " << cut.type << "\n*FRRADIUS " << R
      << (cut.type == 3 ? "\n*FRBOGEN " + std::to_string(corner) : std::string())
      << "\n*TOOL_TIP 1\n*AUFMASS " << allow << "\n*OBERFL " << part.top << "\n*TIEF "
      << part.bottom << "\n*VERTZUSTEL " << part.step << "\n*HORIZUSTEL " << stepover * 2 * R
      << "\n*SICHEBENE " << part.top + 2 * R << "\n*BEARBEITRICHT " << strategy << "\n";
  writeFile("job.CFG", job.str());
  ASSERT_EQ(runRoughJob("job"), 0) << qdtest::readFile("job.pof").substr(0, 3000);
  const tpc::Tool tool{R, corner, 0};
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "job.pof", tool)));
  tpc::Mesh mesh;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh, {.allowance = allow, .tol = 0.01})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkLinks3D(path, mesh, {.surface = part.top}, {.allowance = allow})));
  const double cell = std::max(0.04 * R, std::max(part.x1 - part.x0, part.y1 - part.y0) / 500);
  HeightField f(part.x0, part.y0, part.x1, part.y1, cell, part.top);
  f.cut(path);
  const tpc::MeshIndex index(mesh);
  const double bound = part.step + scallop(tool, std::min(stepover, 0.99) * 2 * R) + 0.02;
  const Leftover w = leftover(f, index, tool, allow, part.bottom, part.top, bound, R, part.x0,
                              part.y0, part.x1, part.y1);
  EXPECT_LE(w.worst, bound) << w.cells << " cells above; worst at " << w.x << ", " << w.y
                            << ": stock " << w.stock << " over " << w.drop;
}

struct WideCase {
  const Part* part;
  double stepover;   // times the diameter
  int cutter;        // index into kCutters
  int strategy = 3;  // "*BEARBEITRICHT": 3 contour-parallel, 1 and 2 axis-parallel along x and y
};

std::string caseName(const testing::TestParamInfo<WideCase>& info) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_%s_%03d%s", info.param.part->name,
                kCutters[info.param.cutter].name,
                static_cast<int>(std::lround(info.param.stepover * 100)),
                info.param.strategy == 3 ? "" : (info.param.strategy == 1 ? "_axisX" : "_axisY"));
  return text;
}

class WideStepover : public testing::TestWithParam<WideCase> {};

// A level's rings left columns of stock standing between them at stepovers above 0.5 D: the tool
// centre's region held a middle wider than the tool that no ring reached.
TEST_P(WideStepover, LeavesNoNeedles) {
  const WideCase& c = GetParam();
  const qdtest::ScopedTempDir dir;
  if (c.part->file == nullptr) {
    ASSERT_TRUE(gen::writeStl("part.stl", screwOnPlate(), gen::Encoding::kBinary));
  } else {
    if (!qdtest::realMeshFolderPresent()) GTEST_SKIP() << qdtest::realMeshFolderMissing();
    std::filesystem::copy_file(qdtest::dataPath(c.part->file), "part.stl");
  }
  checkWideJob(*c.part, kCutters[c.cutter], c.stepover, c.strategy);
}

constexpr Part kShared[] = {
    {"wheel", "wheel_in_box.stl", -100, -100, 100, 100, 52, 27, 6, 6},
    {"sphere", "sphere_on_plate.stl", 0, 0, 76.4923, 76.4923, 32, 16, 4, 4},
    {"textbox", "pycam-textbox.stl", 0, 0, 130, 50, 1, -10, 2.5, 2},
};

std::vector<WideCase> wideCases() {
  std::vector<WideCase> out;
  for (int cutter = 0; cutter < 3; ++cutter) {
    for (double s : {0.4, 0.8, 1.5}) out.push_back({&kScrew, s, cutter});
  }
  // Each shared part with one of the three cutters, its upper levels (the wheel's 5 of 9, the
  // sphere's 4 of 8): these runs are the suite's longest.
  for (int k = 0; k < 3; ++k) out.push_back({&kShared[k], 0.8, (k + 2) % 3});
  // The axis-parallel levels at wide stepovers, along x and y.
  for (int strategy : {1, 2}) {
    for (double s : {0.8, 1.5}) out.push_back({&kScrew, s, 0, strategy});
  }
  out.push_back({&kShared[0], 0.8, 2, 1});
  return out;
}
INSTANTIATE_TEST_SUITE_P(LevelPocketStock, WideStepover, testing::ValuesIn(wideCases()), caseName);

// A stepover of 1.5 D ran as 0.99 D, byte for byte the toolpath of 1.0 D, and said nothing. It is
// still capped, and the run says so once (warning 1100 naming the key); 0.8 D says nothing.
TEST(LevelPocketStepover, CappedStepoverIsNoted) {
  struct Case {
    double stepover;
    std::size_t notes;
  };
  for (const Case c : {Case{1.5, 1}, Case{0.8, 0}}) {
    const qdtest::ScopedTempDir dir;
    qdtest::writeBoxOnPlate("part.stl");
    std::ostringstream job;
    job << "*APPROX part.stl\n*APT job.pof\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 10\n"
        << "*TIEF 0\n*VERTZUSTEL 2.5\n*HORIZUSTEL " << c.stepover * 10
        << "\n*SICHEBENE 20\n*BEARBEITRICHT 3\n";
    writeFile("job.CFG", job.str());
    ASSERT_EQ(runRoughJob("job"), 0);
    const tpc::Path path = qdtest::readRoughPof("job");
    const std::vector<std::string> notes = qdtest::messagesOf(path, 1100);
    ASSERT_EQ(notes.size(), c.notes) << c.stepover;
    if (c.notes > 0) {
      EXPECT_EQ(notes[0],
                "1100,job.CFG:9: *HORIZUSTEL 15: stepover 1.5 x the pocket's cutting diameter is "
                "beyond the "
                "pocket cycles; 0.99 x used");
    }
  }
}

// ---- a small part in stock mode
// -------------------------------------------------------------

// A turbine blade 1 unit tall standing free: an airfoil section of chord 0.5 to 0.4, twisted by
// 40 degrees from z 0.1 to its flat top at 1, on a root block 0.1 high; its bottom at 0.
gen::Mesh smallBlade() {
  using gen::detail::tri;
  constexpr int kAround = 48, kUp = 10;
  constexpr double kCx = 0.6, kCy = 0.4, kRoot = 0.1, kTop = 1.0;
  auto at = [&](int i, int j) {
    const double t = static_cast<double>(i) / kUp, z = kRoot + (kTop - kRoot) * t;
    const double turn = (-20 + 40 * t) * kPi / 180, chord = 0.5 - 0.1 * t;
    const double a = 2 * kPi * (j % kAround) / kAround, u = 0.5 * chord * std::cos(a);
    const double w = std::max(0.0, 1 - (2 * u / chord) * (2 * u / chord));
    const double v = 0.06 * w + (0.06 * (1 - 0.3 * t) * std::sqrt(w) + 0.0005) * std::sin(a);
    return gen::Vec{kCx + u * std::cos(turn) - v * std::sin(turn),
                    kCy + u * std::sin(turn) + v * std::cos(turn), z};
  };
  gen::Mesh m;
  for (int i = 0; i < kUp; ++i) {
    for (int j = 0; j < kAround; ++j) {
      tri(m, at(i, j), at(i, j + 1), at(i + 1, j + 1));
      tri(m, at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  }
  const gen::Vec top{kCx, kCy + 0.06, kTop}, bottom{kCx, kCy + 0.06, kRoot};
  for (int j = 0; j < kAround; ++j) {
    tri(m, top, at(kUp, j), at(kUp, j + 1));
    tri(m, bottom, at(0, j + 1), at(0, j));
  }
  gen::detail::box(m, {0.3, 0.2, 0}, {0.9, 0.6, kRoot});
  return m;
}

// A ball of diameter 0.1 (a scale of 200) roughing the small blade in stock mode at allowances
// 0.002 to 0.004 failed with a bare 3003 at its first toolpath: the pocket cycle's stock tolerance
// was the default resolution 0.5 brought to scaled length, ten tool radii, and the stock shrunk by
// it vanished. The run ends well and the checker finds its toolpath clean.
TEST(LevelPocketStockSmallPart, BallOfDiameterATenthRoughsABlade) {
  for (const double allow : {0.002}) {
    SCOPED_TRACE(allow);
    const qdtest::ScopedTempDir dir;
    ASSERT_TRUE(gen::writeStl("part.stl", smallBlade(), gen::Encoding::kBinary));
    std::ostringstream job;
    job << "*APPROX part.stl\n*APT job.pof\n*FRTYP 1\n*FRRADIUS 0.05\n*TOOL_TIP 1\n*AUFMASS "
        << allow
        << "\n*OBERFL 1\n*TIEF 0.1\n*VERTZUSTEL 0.3\n*HORIZUSTEL 0.08\n*SICHEBENE 1.3\n"
           "*SICHDIST 0.02\n*BEARBEITRICHT 3\n*STOCK_MODE 1\n";
    writeFile("job.CFG", job.str());
    ASSERT_EQ(runRoughJob("job"), 0) << qdtest::readFile("job.pof").substr(0, 3000);
    const tpc::Tool tool{0.05, 0.05, 0};
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, "job.pof", tool)));
    tpc::Mesh mesh;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003, 1001})));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, mesh, {.allowance = allow, .tol = 0.0002})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, mesh, {.surface = 1}, {.allowance = allow})));
    EXPECT_GE(qdtest::cutLevels(path).size(), 3u) << "every level is cut";
  }
}

}  // namespace
