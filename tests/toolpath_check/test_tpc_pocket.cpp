// test_tpc_pocket.cpp - the gouge check with the tool down inside an open pocket and beside a
// single wall, where much of the part stands above the tool's bottom but away from it in plan:
// upright (through the buckets and the plain scan, with the vertical measure) and tilted (also in
// the real mould cavity turned on its side, and along tilted rapids in both the gouge and the
// link check), at random positions near and far from the walls, against plain scans of the
// per-triangle measures in a scene turned back upright; the two scenes of the report read from
// POF text with the cutter that stands in them and with a radius-3 ball, the driver's default;
// and the driver refusing a cutter given after its files and turning a part it moved.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/real_meshes.h"
#include "toolpath_check_gtest.h"
#include "tpc_internal.h"

namespace {

namespace fs = std::filesystem;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = tpc::kPi / 180;

tpc::Vec3 add(const tpc::Vec3& a, const tpc::Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tpc::Vec3 mul(const tpc::Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// An open-top square pocket: floor z -1 over [-0.5, 0.5]^2, four walls up to z 0 and a rim at
// z 0 out to [-1, 1]^2, each rim side two triangles whose plan boxes reach across the opening.
tpc::Mesh pocketMesh() {
  const double h = 0.5, o = 1;
  const tpc::Vec3 f[4] = {{-h, -h, -1}, {h, -h, -1}, {h, h, -1}, {-h, h, -1}};
  const tpc::Vec3 t[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  const tpc::Vec3 r[4] = {{-o, -o, 0}, {o, -o, 0}, {o, o, 0}, {-o, o, 0}};
  std::vector<tpc::Triangle> tris{{{f[0], f[1], f[2]}}, {{f[0], f[2], f[3]}}};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    tris.push_back({{f[i], t[i], t[j]}});
    tris.push_back({{f[i], t[j], f[j]}});
    tris.push_back({{r[i], r[j], t[j]}});
    tris.push_back({{r[i], t[j], t[i]}});
  }
  return tpc::makeMesh(std::move(tris));
}

// One wall: x in [-0.5, 0.5] at y -0.5, z in [-1, 0].
tpc::Mesh wallMesh() {
  const tpc::Vec3 a{-0.5, -0.5, -1}, b{-0.5, -0.5, 0}, c{0.5, -0.5, 0}, d{0.5, -0.5, -1};
  return tpc::makeMesh({tpc::Triangle{{a, b, c}}, tpc::Triangle{{a, c, d}}});
}

tpc::Path pathOf(const tpc::Tool& tool, std::vector<tpc::Move> moves) {
  tpc::Path path;
  tpc::Pass pass;
  pass.source = "moves";
  pass.tool = tool;
  pass.endsWithCycleEnd = true;
  path.passes.push_back(pass);
  long line = 0;
  for (tpc::Move& m : moves) m.line = ++line;
  path.moves = std::move(moves);
  return path;
}

tpc::Move feed(const tpc::Vec3& from, const tpc::Vec3& to, const tpc::Vec3& axis) {
  tpc::Move m;
  m.from = from;
  m.to = to;
  m.axisFrom = m.axisTo = axis;
  m.axisGiven = true;
  return m;
}

// The turn that brings the unit axis a upright: about a x z by the angle between them.
struct Upright {
  tpc::Vec3 k{1, 0, 0};
  double angle = 0;
  explicit Upright(const tpc::Vec3& a) {
    const tpc::Vec3 c{a.y, -a.x, 0};
    const double s = std::hypot(c.x, c.y);
    angle = std::atan2(s, a.z);
    if (s > 0) k = mul(c, 1 / s);
  }
  tpc::Vec3 operator()(const tpc::Vec3& v) const {
    const double co = std::cos(angle), si = std::sin(angle);
    const double d = k.x * v.x + k.y * v.y + k.z * v.z;
    const tpc::Vec3 cr{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return add(add(mul(v, co), mul(cr, si)), mul(k, d * (1 - co)));
  }
};

// The penetration of the tool standing on `tip` along `axis`: every triangle of the scene turned
// so that the axis stands upright, scanned with the upright tool.
double tiltedPlain(const tpc::Mesh& part, const tpc::Tool& tool, double allowance,
                   const tpc::Vec3& tip, const tpc::Vec3& axis) {
  const Upright turn(axis);
  std::vector<tpc::Triangle> tris = part.triangles;
  for (tpc::Triangle& t : tris) {
    for (tpc::Vec3& v : t.v) v = turn(v);
  }
  return tpc::penetrationPlain(tpc::makeMesh(std::move(tris)), tool, allowance, turn(tip));
}

// A random tip position: a third anywhere in the box, the rest within `band` of the plan
// distance `near` from a wall of the pocket (x or y = +-0.5), inside or outside it.
tpc::Vec3 randomTip(std::mt19937& rng, double near, double band, double z0, double z1) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_real_distribution<double> along(-0.6, 0.6);
  const double z = z0 + (z1 - z0) * u(rng);
  if (u(rng) < 1.0 / 3) return {along(rng), along(rng), z};
  const double off = near + band * (2 * u(rng) - 1);
  const double side = u(rng) < 0.5 ? -1 : 1;
  const double across = side * (0.5 - off);
  return u(rng) < 0.5 ? tpc::Vec3{across, along(rng), z} : tpc::Vec3{along(rng), across, z};
}

struct Scene {
  const char* name;
  tpc::Mesh part;
};

// Short upright feeds at random places in the pocket and beside the wall: G3 through the buckets
// and through the plain scan equals the largest penetration of dense points along each move
// within its slack where that lies above -R/2 and never exceeds it, the verdict follows it, and
// the vertical measure is the plain drop at the move's ends (the moves are shorter than its step).
TEST(TpcPocket, UprightVerdictsEqualThePlainScans) {
  const Scene scenes[] = {{"pocket", pocketMesh()}, {"wall", wallMesh()}};
  const tpc::Tool tools[] = {tpc::Tool::flat(0.125), tpc::Tool::ball(0.125),
                             tpc::Tool::torus(0.3, 0.1), tpc::Tool::flat(0.3)};
  const double allowance = 0.01, tol = 1e-3, slack = tol / 2, len = 0.01;
  constexpr int kDense = 100;
  std::mt19937 rng(76);
  std::uniform_real_distribution<double> angle(0, tpc::kTwoPi);
  int gouges = 0, clear = 0, measured = 0;
  for (const Scene& scene : scenes) {
    const tpc::MeshIndex index(scene.part);
    for (const tpc::Tool& tool : tools) {
      const double R = tool.radius;
      for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(::testing::Message()
                     << scene.name << " R " << R << " r " << tool.corner << " trial " << trial);
        const tpc::Vec3 from = randomTip(rng, R + allowance, 0.1, -1.1, 0.3);
        const double a = angle(rng);
        const tpc::Vec3 to{from.x + len * std::cos(a), from.y + len * std::sin(a),
                           from.z + len * (angle(rng) / tpc::kPi - 1)};
        double dense = -kInf;
        for (int i = 0; i <= kDense; ++i) {
          const tpc::Vec3 p = add(mul(from, 1 - double(i) / kDense), mul(to, double(i) / kDense));
          dense = std::max(dense, tpc::penetrationPlain(scene.part, tool, allowance, p));
        }
        // No penetration changes faster than the tool moves: the true largest lies within
        // half a dense step above the dense one.
        const double most = dense + 0.5 * std::hypot(to.x - from.x, to.y - from.y, to.z - from.z) /
                                        kDense * (1 + 1e-9);
        const double drop =
            std::max(tpc::dropPlain(scene.part, tool, allowance, from.x, from.y) - from.z,
                     tpc::dropPlain(scene.part, tool, allowance, to.x, to.y) - to.z);
        tpc::Move m = feed(from, to, {0, 0, 1});
        m.axisGiven = false;
        const tpc::Path path = pathOf(tool, {m});
        for (const bool plain : {false, true}) {
          const tpc::Gouge3DOptions options{.allowance = allowance, .tol = tol, .plainScan = plain};
          const tpc::Result r = tpc::checkNoGouge3D(path, index, options);
          ASSERT_LE(r.worst, most + 1e-12) << r.message;
          if (dense > -R / 2) {
            ++measured;
            ASSERT_GE(r.worst, dense - slack) << r.message;
          }
          if (dense > tol) {
            ASSERT_FALSE(r.ok) << r.message;
          }
          if (most < tol - slack) {
            ASSERT_TRUE(r.ok) << r.message;
          }
          ASSERT_EQ(r.vertical, drop) << r.message;
        }
        (dense > tol ? gouges : clear) += 1;
      }
    }
  }
  // The draws reach both verdicts and the measured range often.
  EXPECT_GT(gouges, 100);
  EXPECT_GT(clear, 100);
  EXPECT_GT(measured, 200);
}

// Short feeds of a tilted cutter (up to 30 degrees, any direction) in the pocket and beside the
// wall: the worst is exactly the larger penetration at the two ends (the move's only samples),
// computed in the scene turned so that the axis stands upright.
TEST(TpcPocket, TiltedVerdictsEqualTheTurnedPlainScan) {
  const Scene scenes[] = {{"pocket", pocketMesh()}, {"wall", wallMesh()}};
  const tpc::Tool tools[] = {tpc::Tool::flat(0.125), tpc::Tool::ball(0.125),
                             tpc::Tool::torus(0.3, 0.1)};
  const double allowance = 0.01, tol = 1e-3;
  std::mt19937 rng(761);
  std::uniform_real_distribution<double> u(0, 1);
  int gouges = 0, clear = 0;
  for (const Scene& scene : scenes) {
    for (const tpc::Tool& tool : tools) {
      for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(::testing::Message() << scene.name << " R " << tool.radius << " r "
                                          << tool.corner << " trial " << trial);
        const double tilt = 30 * kDeg * u(rng), turn = tpc::kTwoPi * u(rng);
        const tpc::Vec3 axis{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn),
                             std::cos(tilt)};
        const tpc::Vec3 from = randomTip(rng, tool.radius + allowance, 0.15, -1.1, 0.2);
        const tpc::Vec3 to{from.x + 0.01 * (2 * u(rng) - 1), from.y + 0.01 * (2 * u(rng) - 1),
                           from.z};
        const double want = std::max(tiltedPlain(scene.part, tool, allowance, from, axis),
                                     tiltedPlain(scene.part, tool, allowance, to, axis));
        const tpc::Path path = pathOf(tool, {feed(from, to, axis)});
        const tpc::Result r =
            tpc::checkNoGouge3D(path, scene.part, {.allowance = allowance, .tol = tol});
        ASSERT_NEAR(r.worst, want, 1e-9) << r.message;
        ASSERT_EQ(r.ok, want <= tol) << r.message;
        (want > tol ? gouges : clear) += 1;
      }
    }
  }
  EXPECT_GT(gouges, 50);
  EXPECT_GT(clear, 50);
}

// A flat cutter leaning away from the wall by t keeps its low rim R cos t from its axis across
// the wall's plane: the wall lies the gap beyond the rim and reaches into the grown cutter by the
// allowance less the gap, whatever the lean.
TEST(TpcPocket, TiltedFlatCutterLeaningFromAWallKeepsItsGap) {
  const tpc::Mesh wall = wallMesh();
  const tpc::Tool tool = tpc::Tool::flat(0.125);
  const double allowance = 0.01;
  for (const double deg : {0.0, 10.0, 30.0}) {
    for (const double gap : {0.0, 0.005, 0.02, 0.05}) {
      SCOPED_TRACE(::testing::Message() << deg << " degrees, gap " << gap);
      const double t = deg * kDeg;
      // Leaning towards +y: the rim point nearest the wall lies R sin t above the tip.
      const tpc::Vec3 away{0, std::sin(t), std::cos(t)};
      const tpc::Vec3 tip{0, -0.5 + tool.radius * std::cos(t) + gap, -0.6};
      const tpc::Path path = pathOf(tool, {feed(tip, add(tip, {0.01, 0, 0}), away)});
      const tpc::Result r = tpc::checkNoGouge3D(path, wall, {.allowance = allowance});
      EXPECT_NEAR(r.worst, allowance - gap, 1e-9) << r.message;
      EXPECT_EQ(r.ok, allowance - gap <= 1e-3) << r.message;
    }
  }
}

// A flat cutter leaning 30 degrees away from the wall, its rim the gap from it, cuts a short feed
// and leaves along the wall by a rapid at the same lean. Its tool stands tilted at the rapid's
// ends and all along it: judged upright there, its rim would come R (1 - cos 30) = 0.0167 nearer
// the wall. Both checks judge the tool as it stands, the gap giving the penetration.
TEST(TpcPocket, TiltedRapidsAreJudgedAlongTheirAxis) {
  const tpc::Mesh wall = wallMesh();
  const tpc::Tool tool = tpc::Tool::flat(0.125);
  const double allowance = 0.01, t = 30 * kDeg;
  const tpc::Vec3 lean{0, std::sin(t), std::cos(t)};
  for (const double gap : {0.015, 0.005}) {
    SCOPED_TRACE(::testing::Message() << "gap " << gap);
    const double want = allowance - gap;
    const tpc::Vec3 tip{0, -0.5 + tool.radius * std::cos(t) + gap, -0.6};
    const tpc::Vec3 end = add(tip, {0.01, 0, 0}), away = add(tip, {-0.3, 0, 0});
    tpc::Move rapid = feed(end, away, lean);
    rapid.kind = tpc::MoveKind::Rapid;
    const tpc::Path path = pathOf(tool, {feed(tip, end, lean), rapid});
    const tpc::Result g = tpc::checkNoGouge3D(path, wall, {.allowance = allowance});
    EXPECT_NEAR(g.worst, want, 1e-9) << g.message;
    EXPECT_EQ(g.ok, want <= 1e-3) << g.message;
    const tpc::Result l =
        tpc::checkLinks3D(path, wall, {.surface = -5, .x0 = -2, .y0 = -2, .x1 = 2, .y1 = 2},
                          {.allowance = allowance});
    EXPECT_NEAR(l.worst, want, 1e-9) << l.message;
    EXPECT_EQ(l.ok, want <= 1e-3) << l.message;
    EXPECT_EQ(l.line, 2) << l.message;
  }
}

// The two scenes of the report as POF text: a flat cutter of radius 0.125 0.1 above the pocket's
// floor at its centre, and one 1.5 from the wall. With that cutter both pass, the floor 0.09
// clear in both measures, the wall beyond the reach of the measure; with a radius-3 ball, the
// cutter the driver takes when no --tool precedes the file, the gouges it reports are true.
TEST(TpcPocket, ReportedScenesReadFromPofText) {
  const std::string centre =
      "31: oM[1]( x[/0] y[/0] z[/-0.9] )\n10: tr(FX)\n31: oL[2]( x[/0.01] )\n"
      "31: oM[3]( z[/5] )\n0: cycleEnd(t)\n";
  const std::string far =
      "31: oM[1]( x[/2] y[/0] z[/-0.7] )\n10: tr(FX)\n31: oL[4]( x[/2.01] )\n"
      "31: oM[5]( z[/5] )\n0: cycleEnd(t)\n";
  const tpc::Gouge3DOptions options{.allowance = 0.01, .tol = 1e-3};
  const tpc::Mesh pocket = pocketMesh(), wall = wallMesh();
  {
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, centre, tpc::Tool::flat(0.125))));
    const tpc::Result r = tpc::checkNoGouge3D(path, pocket, options);
    EXPECT_TRUE(tpc::passes(r));
    EXPECT_NEAR(r.worst, -0.09, 1e-12);
    EXPECT_NEAR(r.vertical, -0.09, 1e-12);
  }
  {
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, far, tpc::Tool::flat(0.125))));
    const tpc::Result r = tpc::checkNoGouge3D(path, wall, options);
    EXPECT_TRUE(tpc::passes(r));
    EXPECT_LT(r.worst, -0.125 / 2);
    EXPECT_EQ(r.vertical, -kInf);  // nothing under the cutter anywhere along it
  }
  const tpc::Tool ball = tpc::Tool::ball(3);
  for (const auto& [text, part, at] : {std::tuple{centre, &pocket, tpc::Vec3{0.01, 0, -0.9}},
                                       std::tuple{far, &wall, tpc::Vec3{2, 0, -0.7}}}) {
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, text, ball)));
    const tpc::Result r = tpc::checkNoGouge3D(path, *part, options);
    EXPECT_FALSE(r.ok) << r.message;
    EXPECT_NEAR(r.worst, tpc::penetrationPlain(*part, ball, 0.01, at), 1e-9) << r.message;
    EXPECT_NEAR(r.vertical, tpc::dropPlain(*part, ball, 0.01, at.x, at.y) - at.z, 1e-12);
  }
}

// The real mould cavity turned by the five-axis job's tool frame (its opening up): a tilted flat
// cutter at random places over it, its tip on the upright cutter's drop or up to 0.05 below or
// 0.3 above it, is judged exactly as the turned plain scan judges it.
TEST(TpcPocket, TiltedCutterInTheTurnedCavity) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  tpc::Mesh file;
  ASSERT_TRUE(tpc::passes(tpc::readStl(qdtest::dataPath("ktoolcav.stl"), file)));
  std::vector<tpc::Triangle> tris = file.triangles;
  for (tpc::Triangle& t : tris) {
    for (tpc::Vec3& v : t.v) v = {v.x, v.z, -v.y};  // rows (1,0,0), (0,0,1), (0,-1,0)
  }
  const tpc::Mesh part = tpc::makeMesh(std::move(tris));
  const tpc::Tool tool = tpc::Tool::flat(0.125);
  const double allowance = 0.01, tol = 1e-3;
  std::mt19937 rng(7676);
  std::uniform_real_distribution<double> u(0, 1);
  int gouges = 0, clear = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const double x = part.lo.x + (part.hi.x - part.lo.x) * u(rng);
    const double y = part.lo.y + (part.hi.y - part.lo.y) * u(rng);
    const double drop = tpc::dropPlain(part, tool, allowance, x, y);
    if (drop == -kInf) continue;
    const tpc::Vec3 tip{x, y, drop - 0.05 + 0.35 * u(rng)};
    const double tilt = 30 * kDeg * u(rng), turn = tpc::kTwoPi * u(rng);
    const tpc::Vec3 axis{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn),
                         std::cos(tilt)};
    const tpc::Vec3 to = add(tip, {0.001, 0, 0});
    const double want = std::max(tiltedPlain(part, tool, allowance, tip, axis),
                                 tiltedPlain(part, tool, allowance, to, axis));
    const tpc::Path path = pathOf(tool, {feed(tip, to, axis)});
    const tpc::Result r = tpc::checkNoGouge3D(path, part, {.allowance = allowance, .tol = tol});
    ASSERT_NEAR(r.worst, want, 1e-9) << r.message;
    ASSERT_EQ(r.ok, want <= tol) << r.message;
    (want > tol ? gouges : clear) += 1;
  }
  EXPECT_GT(gouges, 5);
  EXPECT_GT(clear, 5);
}

// The driver, found beside this test's own executable (skipped where it is not).
class TpcPocketDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    driver_ = fs::read_symlink("/proc/self/exe", ec).parent_path() / "pofcheck";
    if (ec || !fs::exists(driver_)) GTEST_SKIP() << "pofcheck not found beside the test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("tpc_") + info->name() + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  // Runs the driver with the arguments; its exit code, and its output in `out`.
  int run(const std::string& args, std::string& out) {
    const fs::path log = dir_ / "out.txt";
    const std::string cmd = driver_.string() + " " + args + " >" + log.string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The mesh as text STL, each vertex moved by `by`.
  std::string stl(const tpc::Mesh& mesh, const tpc::Vec3& by) {
    std::string s = "solid t\n";
    char b[160];
    for (const tpc::Triangle& t : mesh.triangles) {
      s += "facet normal 0 0 0\nouter loop\n";
      for (const tpc::Vec3& v : t.v) {
        std::snprintf(b, sizeof b, "vertex %.17g %.17g %.17g\n", v.x + by.x, v.y + by.y,
                      v.z + by.z);
        s += b;
      }
      s += "endloop\nendfacet\n";
    }
    return s + "endsolid t\n";
  }

  fs::path driver_, dir_;
};

// A cutter given after the last file would leave it checked with the default ball: refused as a
// bad argument. Given before, the same run passes with the floor 0.09 clear.
TEST_F(TpcPocketDriver, CutterAfterTheLastFileIsRefused) {
  const std::string pof = write("four.pof",
                                "31: oM[1]( x[/0] y[/0] z[/-0.9] )\n31: oL[2]( x[/0.01] )\n"
                                "31: oM[3]( z[/5] )\n0: cycleEnd(t)\n");
  const std::string part = write("box.stl", stl(pocketMesh(), {0, 0, 0}));
  const std::string common = " --stl " + part + " --allowance 0.01 --tol 0.001";
  std::string out;
  for (const char* late : {" --tool flat:0.125", " --ref 0"}) {
    EXPECT_EQ(run(pof + late + common, out), 2) << out;
    EXPECT_NE(out.find("follows the last POF file"), std::string::npos) << out;
  }
  ASSERT_EQ(run("--tool flat:0.125 " + pof + common, out), 0) << out;
  EXPECT_NE(out.find("G3 ok: penetration -0.09 "), std::string::npos) << out;
  // A cutter between two files cuts the second.
  EXPECT_EQ(run("--tool flat:0.125 " + pof + " --tool ball:3 " + pof + common, out), 1) << out;
}

// A part file whose POF zero lies at (10, 20, 0), checked in a tool frame that turns the POF's
// -y up: the part is moved to the POF's zero and then turned, like the path. The cutter stands
// 0.1 above the pocket's floor in the tool frame: the vertical measure reads that (the 3-D one
// measures no farther than R/2 along so short a path).
TEST_F(TpcPocketDriver, PartMovedByTheOriginIsTurnedWithThePath) {
  // The pocket as the POF sees it turned back from the tool frame: a tool-frame point (x, y, z)
  // lies at (x, -z, y) in the POF and at that plus the origin in the part file.
  tpc::Mesh pocket = pocketMesh();
  for (tpc::Triangle& t : pocket.triangles) {
    for (tpc::Vec3& v : t.v) v = {v.x, -v.z, v.y};
  }
  const std::string part = write("box.stl", stl(pocket, {10, 20, 0}));
  // Tool-frame tip (0, 0, -0.9) at (0, 0.9, 0) in the POF; its axis is the frame's z.
  const std::string pof = write("turned.pof",
                                "31: oM[1]( x[/0] y[/0.9] z[/0] )\n31: oL[2]( x[/0.01] )\n"
                                "0: cycleEnd(t)\n");
  std::string out;
  ASSERT_EQ(run("--tool flat:0.125 --tool-frame 1,0,0,0,0,1,0,-1,0 --origin 10,20,0 --stl " + part +
                    " --allowance 0.01 " + pof,
                out),
            0)
      << out;
  EXPECT_NE(out.find("G3 ok: "), std::string::npos) << out;
  EXPECT_NE(out.find("vertical -0.09 at (0, 0, -0.9)"), std::string::npos) << out;
}

}  // namespace
