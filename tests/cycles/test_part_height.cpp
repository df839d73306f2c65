// Where the roughing sees a part along the tool axis, and where the POF's frame records put its
// path: a part below the heights the drops see is refused naming the key that puts it there, a
// part above that limit is roughed as at z 0, and a far, turned NC frame's records place the path
// back where the run computed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "cycle_job.h"
#include "cycles/rpx5_record.h"
#include "framework/numtext.h"
#include "rough_job.h"
#include "support/six_decimals.h"

namespace {

using qdtest::writeFile;

class PartHeightRun : public qdtest::CycleJobTest {
 protected:
  void TearDown() override {
    numResetState();
    CycleJobTest::TearDown();
  }
};

std::string num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The generated sphere on a plate (a plate 40 x 40 with its top at 0, the sphere up to 16), moved
// by dz, as "file".
void writeSphereOnPlate(const std::string& file, double dz) {
  qdtest::gen::Mesh m = qdtest::gen::sphereOnPlate(8, 16, 8, 40);
  for (auto& t : m.tris) {
    for (auto& v : t.v) v.z += dz;
  }
  ASSERT_TRUE(qdtest::gen::writeStl(file, m, qdtest::gen::Encoding::kBinary));
}

// The four columns of the NC frame as the POF's header records give them ("0: frameCs_x(a,b,c)"
// ... "frameCs_o"), read by this test: axes X, Y, Z and origin O.
bool headerFrame(const std::string& pofText, tpc::Vec3 (&col)[4]) {
  const char* const names[4] = {"frameCs_x", "frameCs_y", "frameCs_z", "frameCs_o"};
  for (int c = 0; c < 4; ++c) {
    const std::regex re(std::string("0: ") + names[c] + "\\(([^,]+),([^,]+),([^)]+)\\)");
    std::smatch m;
    if (!std::regex_search(pofText, m, re)) return false;
    col[c] = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
  }
  return true;
}

// A point of the POF (NC frame coordinates) placed in the world by the header's frame.
tpc::Vec3 placedBack(const tpc::Vec3 (&f)[4], const tpc::Vec3& p) {
  return {f[3].x + p.x * f[0].x + p.y * f[1].x + p.z * f[2].x,
          f[3].y + p.x * f[0].y + p.y * f[1].y + p.z * f[2].y,
          f[3].z + p.x * f[0].z + p.y * f[1].z + p.z * f[2].z};
}

}  // namespace

// A part 100,000 (20,000 tool radii) below the tool frame's origin, by the frame's origin or by
// its own coordinates, ended exit 0 with every level clearing the region as though no part were
// there, the tool running through it; a part 600,000 (120,000 tool radii) above it is past the
// heights whose single-precision levels the slicing holds, and a job there failed with a bare
// 3003 or lost its levels. Now the run is refused before any move, naming the key that puts the
// part there with its value and line, how far below or above the part lies and the limit.
TEST_F(PartHeightRun, APartBeyondTheHeightsTheRoughingSeesIsRefusedNamingTheKey) {
  writeSphereOnPlate("part.stl", 0.0);
  writeSphereOnPlate("low.stl", -100000.0);
  writeSphereOnPlate("high.stl", 600000.0);
  const std::string pcf =
      "toolDiameter := 10\nallowance := 0.5\nsurface := -99983\ndepth := 17\n"
      "infeedDepth := 5\ninfeedLength := 6\nclearancePlane := -99975\n";
  const std::string cfg =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL -99983\n*TIEF -100000\n"
      "*VERTZUSTEL 5\n*HORIZUSTEL 6\n*SICHEBENE -99975\n*BEARBEITRICHT 3\n";
  const std::string highPcf =
      "toolDiameter := 10\nallowance := 0.5\nsurface := 600017\ndepth := 17\n"
      "infeedDepth := 5\ninfeedLength := 6\nclearancePlane := 600025\n"
      "autoStepDown := optimized\n";
  const std::string highCfg =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 600017\n*TIEF 600000\n"
      "*VERTZUSTEL 5\n*HORIZUSTEL 6\n*SICHEBENE 600025\n*BEARBEITRICHT 3\n*STEP_MODE 3\n"
      "*PLANES_ONLY 1\n";
  const char* const below =
      "below the tool frame's origin along the tool axis (20000 tool radii); the roughing sees a "
      "part within 9994.8 tool radii";
  const char* const above =
      "above the tool frame's origin along the tool axis (120003 tool radii); the roughing sees a "
      "part within 13107.2 tool radii (65536) above it, where single-precision heights hold ";
  struct Case {
    const char* name;
    std::string job;
    const char* key;    // the key the refusal names, as the job wrote it
    const char* limit;  // how far the part lies and the limit
  };
  const Case cases[] = {
      {"frame.pcf", "polySource := part.stl\n" + pcf + "frameCs_o := 0,0,100000\n",
       "frame.pcf:9: frameCs_o := 0,0,100000: the part lies 100001 below", below},
      {"tool.pcf", "polySource := part.stl\n" + pcf + "toolCs_o := 0,0,100000\n",
       "tool.pcf:9: toolCs_o := 0,0,100000: the part lies 100001 below", below},
      {"own.pcf", "polySource := low.stl\n" + pcf,
       "own.pcf:1: polySource := low.stl: the part lies 100001 below", below},
      {"frame.CFG", cfg + "*NCKO_O 0 0 100000\n",
       "frame.CFG:11: *NCKO_O 0 0 100000: the part lies 100001 below", below},
      {"high.pcf", "polySource := part.stl\n" + highPcf + "frameCs_o := 0,0,-600000\n",
       "high.pcf:10: frameCs_o := 0,0,-600000: the part lies 600016 above", above},
      {"highTool.pcf", "polySource := part.stl\n" + highPcf + "toolCs_o := 0,0,-600000\n",
       "highTool.pcf:10: toolCs_o := 0,0,-600000: the part lies 600016 above", above},
      {"highOwn.pcf", "polySource := high.stl\n" + highPcf + "autoStepDown := planesOnly\n",
       "highOwn.pcf:1: polySource := high.stl: the part lies 600016 above", above},
      {"high.CFG", highCfg + "*NCKO_O 0 0 -600000\n",
       "high.CFG:13: *NCKO_O 0 0 -600000: the part lies 600016 above", above},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.name, c.job);
    run(rpx5CycleRecord(), c.name);
    EXPECT_EQ(rpx5CycleRecord()->status, 1) << "the cycle fails";
    const std::string out = pof();
    const std::size_t at = out.find(std::string("0: error(1001,") + c.key);
    ASSERT_NE(at, std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find(c.limit, at), std::string::npos) << out.substr(at, 400);
    EXPECT_EQ(out.find("0: error(", at + 1), std::string::npos) << "one message: " << out;
    EXPECT_EQ(out.find("31: oL"), std::string::npos) << "no move of a part unseen";
  }
}

// Within the limit the part is seen where it lies: 2,400 tool radii below the tool frame's origin
// it gets the moves of the same part at z 0, shifted, and the checker finds no gouge. The
// flat-plane pass of the optimized levels ran down to 1,000 radii below the origin only, and gave
// such a part other passes on its plate than at z 0.
TEST_F(PartHeightRun, APartWithinTheDropsReachGetsTheMovesOfThePartAtZeroShifted) {
  writeSphereOnPlate("part.stl", 0.0);
  const std::string job =
      "polySource := part.stl\ntoolDiameter := 10\nallowance := 0.5\ndepth := 17\n"
      "infeedDepth := 10\ninfeedLength := 8\nautoStepDown := optimized\n";
  const tpc::Mesh part = [] {
    tpc::Mesh m;
    EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", m)));
    return m;
  }();
  tpc::Path first;
  for (const double o : {0.0, 12000.0}) {
    const std::string lines = "surface := " + num(17 - o) + "\nclearancePlane := " + num(25 - o) +
                              "\nframeCs_o := 0,0," + num(o) + "\n";
    SCOPED_TRACE(lines);
    writeFile("near.pcf", job + lines);
    ASSERT_EQ(run(rpx5CycleRecord(), "near"), kRunOk);
    const std::string out = pof();
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << out.substr(0, 4000);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), "near")));
    ASSERT_GT(path.moves.size(), 50u);
    for (tpc::Move& m : path.moves) {
      m.from.z += o;
      m.to.z += o;
    }
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    if (first.moves.empty()) {
      first = path;
      continue;
    }
    qdtest::expectSameMoves(path, first, 2.0 * std::pow(10.0, -numPrecision()));
  }
}

// A plate 3 x 3 with its top at 0 and a sphere of radius 0.8 on it, moved by dz, as "file": the
// plate's top is the part's one flat area.
void writeSmallSphereOnPlate(const std::string& file, double dz) {
  qdtest::gen::Mesh m = qdtest::gen::sphereOnPlate(6, 12, 0.8, 3);
  for (auto& t : m.tris) {
    for (auto& v : t.v) v.z += dz;
  }
  ASSERT_TRUE(qdtest::gen::writeStl(file, m, qdtest::gen::Encoding::kBinary));
}

// The path of the last run read from the POF text, moved down by o (the part's height above
// the tool frame's origin) and judged by the checker: sane, clear of the part by the allowance.
tpc::Path checkedShiftedPath(const std::string& out, double radius, double o, const tpc::Mesh& part,
                             double allowance) {
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(radius), "high")));
  for (tpc::Move& m : path.moves) {
    m.from.z -= o;
    m.to.z -= o;
  }
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = allowance, .tol = 0.01})));
  return path;
}

// The flat level of a part far above the tool frame's origin: the drop grid keeps its heights in
// single precision, and every node of the plate's top was rounded above the level and blocked.
// With a cutter of 0.6875 and the part 20,000 above the origin, or 34,000 (its top 98,914 tool
// radii up, just within the heights the roughing takes), planesOnly ended exit 0 with no level and
// no message, and optimized lost the plate's level. Now each job gets the moves of the part at
// origin 0, shifted, in both job forms, and every path passes the checker.
TEST_F(PartHeightRun, AFlatLevelFarAboveTheOriginIsCutAsAtZero) {
  writeSmallSphereOnPlate("part.stl", 0.0);
  const tpc::Mesh part = [] {
    tpc::Mesh m;
    EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", m)));
    return m;
  }();
  const double allowance = 0.02;
  struct Case {
    const char* name;
    double diameter;
    const char* steps;  // the job's level keys
    bool cfg;
    std::vector<double> origins;  // the part's height above the tool frame's origin
    bool feedOnly;  // only the feed moves compared (the retracts' lift differs, see below)
  };
  const Case cases[] = {
      {"optimized", 0.6875, "autoStepDown := optimized\n", false, {2e4}, false},
      // Just within the limit. Far up the retract after each pass can rise higher than at 0 (2.2
      // above the plate at 1e5 where it rose 2.0): a lift of the emitter's, higher and clear of
      // the part; the cuts are the same.
      {"planesOnly", 0.6875, "autoStepDown := planesOnly\n", false, {34000}, true},
      {"planes only .CFG", 0.6875, "*STEP_MODE 3\n*PLANES_ONLY 1\n", true, {2e4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpc::Path first;
    std::vector<double> origins{0.0};
    origins.insert(origins.end(), c.origins.begin(), c.origins.end());
    for (const double o : origins) {
      const std::string file = c.cfg ? "high.CFG" : "high.pcf";
      std::string job;
      if (c.cfg) {
        job = "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS " + num(c.diameter / 2) + "\n*AUFMASS " +
              num(allowance) + "\n*OBERFL " + num(3 + o) + "\n*TIEF " + num(o) +
              "\n*VERTZUSTEL 3\n*HORIZUSTEL " + num(0.9 * c.diameter) + "\n*SICHEBENE " +
              num(5 + o) + "\n*BEARBEITRICHT 3\n*NCKO_O 0 0 " + num(-o) + "\n" + c.steps;
      } else {
        job = "polySource := part.stl\ntoolDiameter := " + num(c.diameter) +
              "\nallowance := " + num(allowance) + "\nsurface := " + num(3 + o) +
              "\ndepth := 3\ninfeedDepth := 3\ninfeedLength := " + num(0.9 * c.diameter) +
              "\nclearancePlane := " + num(5 + o) +
              "\nstrategy := contourParallel\nframeCs_o := 0,0," + num(-o) + "\n" + c.steps;
      }
      SCOPED_TRACE(job);
      writeFile(file, job);
      ASSERT_EQ(run(rpx5CycleRecord(), file), kRunOk);
      const std::string out = pof();
      tpc::Path path = checkedShiftedPath(out, c.diameter / 2, o, part, allowance);
      // the plate's top is cut, at its height plus the allowance
      const std::vector<double> levels = qdtest::cutLevels(path);
      EXPECT_TRUE(std::any_of(levels.begin(), levels.end(),
                              [&](double z) { return std::fabs(z - allowance) < 1e-3; }))
          << levels.size() << " levels, the lowest " << (levels.empty() ? 0.0 : levels.front());
      if (c.feedOnly) {
        std::erase_if(path.moves, [](const tpc::Move& m) { return m.kind != tpc::MoveKind::Feed; });
      }
      if (first.moves.empty()) {
        first = path;
        continue;
      }
      qdtest::expectSameMoves(path, first, 2.0 * std::pow(10.0, -numPrecision()));
    }
  }
}

// The highest the roughing takes a part's top for a cutter of diameter d and a machining
// tolerance tol, by its own search: heights are scaled so that the tool radius is 10, and from
// the first power of two whose float step exceeds three quarters of the scaled tolerance single
// precision no longer holds it; never above 100,000 tool radii.
double reachOf(double d, double tol) {
  const double scale = 10.0 / (d / 2);
  double h = 1.0;
  for (;;) {
    const float f = static_cast<float>(h);
    if (std::nextafter(f, 2 * f) - f > 0.75 * tol * scale) break;
    h *= 2;
  }
  return std::min(h, 1e6) / scale;
}

// A flat end mill of 4 with the part 110,000 above the tool frame's origin (55,000 tool radii,
// within the limit of 100,000 radii) failed with a bare 3003 after 11 of its 13 levels: a float
// step there is 0.0125 in the job's lengths, beyond its tolerance 0.01. The reach now holds the
// tolerance for the job's own cutter: just within it each cutter roughs the part as at 0 (the
// checker passes, the same levels are cut); just beyond it the run is refused at once, naming
// the key that puts the part there, the reach as it is and the tolerance's key.
TEST_F(PartHeightRun, TheReachHoldsTheMachiningToleranceForTheJobsCutter) {
  struct Case {
    double diameter;
    double tolerance;
  };
  const Case cases[] = {{4, 0.01}, {10, 0.01}, {1, 0.002}, {0.6875, 0.01}};
  for (const Case& c : cases) {
    const double reach = reachOf(c.diameter, c.tolerance);
    const double k = c.diameter / 0.6875;  // the part grows with the cutter
    {
      qdtest::gen::Mesh m = qdtest::gen::sphereOnPlate(6, 12, 0.8 * k, 4 * k);
      ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
    }
    const tpc::Mesh part = [] {
      tpc::Mesh m;
      EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", m)));
      return m;
    }();
    const double top = 1.6 * k;  // the sphere's top
    std::vector<double> atZero;  // the levels cut with the part at the origin
    for (const double share : {0.0, 0.97, 1.03}) {
      // the part's top at that share of the reach
      const double o = share > 0 ? std::floor(share * reach - top) : 0.0;
      const std::string job = "polySource := part.stl\ntoolDiameter := " + num(c.diameter) +
                              "\nallowance := 0.02\nmachiningTolerance := " + num(c.tolerance) +
                              "\nsurface := " + num(top + o) + "\ndepth := " + num(top) +
                              "\ninfeedDepth := " + num(top) +
                              "\ninfeedLength := " + num(0.9 * c.diameter) +
                              "\nclearancePlane := " + num(top + 2 + o) +
                              "\nautoStepDown := optimized\nframeCs_o := 0,0," + num(-o) + "\n";
      SCOPED_TRACE(job);
      writeFile("reach.pcf", job);
      const int code = run(rpx5CycleRecord(), "reach.pcf");
      const std::string out = pof();
      if (share < 1) {
        EXPECT_EQ(code, kRunOk);
        for (const char* failure : {"0: error(1001,", "0: error(3003,"}) {
          EXPECT_EQ(out.find(failure), std::string::npos) << out.substr(0, 3000);
        }
        tpc::Path path = checkedShiftedPath(out, c.diameter / 2, o, part, 0.02);
        const std::vector<double> levels = qdtest::cutLevels(path);
        if (share == 0.0) {
          atZero = levels;
          EXPECT_FALSE(atZero.empty());
          continue;
        }
        ASSERT_EQ(levels.size(), atZero.size()) << "the levels of the part at the origin";
        for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], atZero[i], 1e-3);
        continue;
      }
      EXPECT_EQ(rpx5CycleRecord()->status, 1);
      EXPECT_EQ(out.find("31: oL"), std::string::npos) << "refused before any move";
      const std::string limit = "(" + qdtest::sixDecimals(reach) + ") above it";
      const std::size_t at = out.find("0: error(1001,reach.pcf:");
      ASSERT_NE(at, std::string::npos) << out.substr(0, 3000);
      const std::string refusal = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(refusal.find("frameCs_o := 0,0," + num(-o)), std::string::npos) << refusal;
      if (reach < 1e5 * c.diameter / 2) {
        EXPECT_NE(refusal.find(limit), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("machiningTolerance := " + num(c.tolerance)), std::string::npos)
            << refusal;
      }
      EXPECT_EQ(out.find("0: error(3003"), std::string::npos) << out.substr(0, 3000);
    }
  }
}

// A planes-only job whose one flat area in the stock is the floor of a slot narrower than the
// cutter: the first pass leaves its levels to the flat-plane pass, which finds no place for the
// tool on that floor. The run ended exit 0 with no level and no word; now a warning says the
// flat areas found gave no cut.
TEST_F(PartHeightRun, APlanesOnlyRunWhoseFlatAreasGiveNoCutIsTold) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, -1}, {4, 8, 4});
  qdtest::gen::detail::box(m, {4.6, 0, -1}, {8.6, 8, 4});
  qdtest::gen::detail::box(m, {4, 0, -1}, {4.6, 8, 1});  // the slot's floor, 0.6 wide, at 1
  ASSERT_TRUE(qdtest::gen::writeStl("slot.stl", m, qdtest::gen::Encoding::kBinary));
  writeFile("slot.pcf",
            "polySource := slot.stl\ntoolDiameter := 2\nallowance := 0\nsurface := 3.5\n"
            "depth := 3.5\ninfeedDepth := 1\ninfeedLength := 1.5\nclearancePlane := 8\n"
            "autoStepDown := planesOnly\n");
  ASSERT_EQ(run(rpx5CycleRecord(), "slot"), kRunOk);
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, pof(), tpc::Tool::flat(1), "slot")));
  EXPECT_TRUE(qdtest::cutLevels(path).empty());
  const std::vector<std::string> warned = qdtest::messagesOf(path, 1198);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("planesOnly cuts the flat areas only, and the flat areas found gave no "
                           "cut at 1 level: check surface, depth, the boundary and allowance"),
            std::string::npos)
      << warned[0];
}

// A three-axis job with its NC frame turned 30 degrees about z and its origin at 2.5e7, -4e7 was
// roughed right in that frame, but its header gave the axes to eight decimals while the run had
// turned the part with the job's own: placed back with the header's frame the path moved by up
// to 0.13 from where it was computed. Now the run turns with the axes the header carries: the
// path placed back by the header lies where the path of the same frame at origin 0 lies, and
// clear of the part.
TEST_F(PartHeightRun, AFarTurnedFramesRecordsPlaceThePathBack) {
  writeSphereOnPlate("part.stl", 0.0);
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  const std::string job =
      "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 17\n*TIEF 2\n"
      "*VERTZUSTEL 5\n*HORIZUSTEL 6\n*SICHEBENE 25\n*BEARBEITRICHT 3\n*NCKO_X " +
      num(c) + " " + num(s) + " 0\n*NCKO_Y " + num(-s) + " " + num(c) + " 0\n*NCKO_Z 0 0 1\n";
  tpc::Path first;
  for (const char* origin : {"0 0 0", "25000000 -40000000 0"}) {
    SCOPED_TRACE(origin);
    writeFile("turned.CFG", job + "*NCKO_O " + origin + "\n");
    ASSERT_EQ(run(rpx5CycleRecord(), "turned.CFG"), kRunOk);
    const std::string out = pof();
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << out.substr(0, 4000);
    tpc::Vec3 frame[4];
    ASSERT_TRUE(headerFrame(out, frame)) << out.substr(0, 3000);
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), "turned")));
    ASSERT_GT(path.moves.size(), 50u);
    for (tpc::Move& m : path.moves) {
      m.from = placedBack(frame, m.from);
      m.to = placedBack(frame, m.to);
      const tpc::Vec3 centre = placedBack(frame, tpc::Vec3{m.cx, m.cy, 0});
      m.cx = centre.x;  // the frame turns about z: an arc stays an arc about its placed centre
      m.cy = centre.y;
    }
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    if (first.moves.empty()) {
      first = path;
      continue;
    }
    // the output's decimals at 4.7e7 from the frame's origin, and the machining tolerance's tenth
    qdtest::expectSameMoves(path, first, 1e-3);
  }
}

// A box 40 x 30 x 20 at x 1e6 or 4e6 (in its file, no frame) under an end mill of 10 was cut
// 0.027 and 0.105 into its allowance with exit 0 and no word, and at 1e7 stopped as a collision
// of the holder: the level paths keep their points' x and y in single precision, as the drop grid
// keeps its heights. Across the tool axis the part now reaches as far from its zero as it may lie
// above the tool frame's origin (65536 for this cutter and tolerance), in any direction and
// whatever the frames (a turned NC frame, a model frame, a tool frame turned about x with the tool
// tilted): just within it the checker passes the moves, just beyond it the run is
// refused at once naming the key that puts the part there (or the boundary that sends the tool
// there) and the limit.
TEST_F(PartHeightRun, APartOrBoundaryFarAcrossTheToolAxisIsCutCleanWithinTheReachAndRefusedBeyond) {
  const double reach = reachOf(10, 0.01);
  ASSERT_EQ(reach, 65536.0);
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  const std::string turned = "*NCKO_X " + num(c) + " " + num(s) + " 0\n*NCKO_Y " + num(-s) + " " +
                             num(c) + " 0\n*NCKO_Z 0 0 1\n*NCKO_O 5000000 -3000000 0\n";
  // a five-axis run: the tool frame's y and z turned 30 degrees about x, the tool tilted 15
  const std::string tilted = "*WZKO_X 1 0 0\n*WZKO_Y 0 " + num(c) + " " + num(s) + "\n*WZKO_Z 0 " +
                             num(-s) + " " + num(c) + "\n*TILT_ANGLE 15\n";
  // a point of the tool frame in the world (toWorld) or of the world in the tool frame
  const auto turnedX = [&](double x, double y, double z, bool toWorld) {
    return toWorld ? tpc::Vec3{x, c * y - s * z, s * y + c * z}
                   : tpc::Vec3{x, c * y + s * z, -s * y + c * z};
  };
  const std::string pcf =
      "toolDiameter := 10\nallowance := 0.5\nsurface := 10\ndepth := 10\ninfeedDepth := 5\n"
      "infeedLength := 6\nclearancePlane := 20\n";
  const std::string cfg =
      "*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 10\n*TIEF 0\n*VERTZUSTEL 5\n*HORIZUSTEL 6\n"
      "*SICHEBENE 20\n*BEARBEITRICHT 3\n";
  struct Case {
    const char* name;
    double ux, uy;         // the direction from the part's zero to its farthest corner
    const char* job;       // "pcf", "cfg": the job's own lines follow
    std::string more;      // further lines
    double frameShift;     // the part lies that far less in its file, an exchange file (polyCs_o
                           // moves it out)
    const char* boundary;  // "": none; else the boundary's file
    const char* key;       // the key the refusal names, as the job wrote it
    bool tilted = false;   // the tool frame turned 30 degrees about x (tilted): the part's file
                           // holds it turned so, the moves are checked in that frame
  };
  const Case cases[] = {
      {"along x", 1, 0, "pcf", "", 0, "", "far.pcf:1: polySource := part.stl"},
      {"along -y", 0, -1, "pcf", "", 0, "", "far.pcf:1: polySource := part.stl"},
      {"diagonal", -std::sqrt(0.5), std::sqrt(0.5), "pcf", "", 0, "",
       "far.pcf:1: polySource := part.stl"},
      // a far NC frame turned about the tool axis moves the part along that axis only
      {"turned frame", std::sqrt(0.5), std::sqrt(0.5), "cfg", turned, 0, "",
       "far.CFG:1: *APPROX part.stl"},
      {"model frame", 0, 1, "pcf", "polyCs_o := 0,-60000,0\n", 60000, "",
       "far.pcf:9: polyCs_o := 0,-60000,0"},
      // the boundary named by the line of its corner beyond the reach (it was named without one)
      {"boundary", 1, 0, "cfg", "", 0, "bnd.bnd", "*BOUNDARY bnd.bnd:4"},
      {"tilted five-axis", std::sqrt(0.5), -std::sqrt(0.5), "cfg", tilted, 0, "",
       "far.CFG:1: *APPROX part.stl", true},
  };
  for (const Case& k : cases) {
    for (const double share : {0.97, 1.03}) {
      SCOPED_TRACE(std::string(k.name) + (share < 1 ? ", within" : ", beyond"));
      // the part's box, its corner farthest along u at that share of the reach (a boundary case:
      // the boundary's far side there, the part within the reach inside it)
      const bool bounded = k.boundary[0] != '\0';
      const double far = bounded ? std::min(share, 0.999) * reach - 40 : share * reach;
      const double fx = k.ux * far, fy = k.uy * far;
      const tpc::Vec3 lo{k.ux > 0 ? fx - 20 : fx, k.uy > 0 ? fy - 15 : fy, 0};
      qdtest::gen::Mesh m;
      qdtest::gen::detail::box(m, {lo.x, lo.y - k.frameShift, 0},
                               {lo.x + 20, lo.y + 15 - k.frameShift, 10});
      const std::string partFile = k.frameShift != 0 ? "part.qdx" : "part.stl";
      for (auto& t : m.tris) {
        for (auto& v : t.v) {
          if (!k.tilted) break;
          const tpc::Vec3 w = turnedX(v.x, v.y, v.z, true);
          v = {w.x, w.y, w.z};
        }
      }
      if (k.frameShift != 0) {
        std::vector<Tri3D> tris;
        for (const auto& t : m.tris) {
          tris.push_back(
              Tri3D{{Point3D{t.v[0].x, t.v[0].y, t.v[0].z}, Point3D{t.v[1].x, t.v[1].y, t.v[1].z},
                     Point3D{t.v[2].x, t.v[2].y, t.v[2].z}}});
        }
        writeFile(partFile, qdtest::exchangePolyhedron(tris));
      } else {
        ASSERT_TRUE(qdtest::gen::writeStl(partFile, m, qdtest::gen::Encoding::kText));
      }
      tpc::Mesh part;  // where the run places it
      qdtest::gen::Mesh placed;
      qdtest::gen::detail::box(placed, {lo.x, lo.y, 0}, {lo.x + 20, lo.y + 15, 10});
      ASSERT_TRUE(qdtest::gen::writeStl("placed.stl", placed, qdtest::gen::Encoding::kText));
      ASSERT_TRUE(tpc::passes(tpc::readStl("placed.stl", part)));
      const bool isCfg = std::string(k.job) == "cfg";
      std::string job =
          isCfg ? "*APPROX " + partFile + "\n" + cfg : "polySource := " + partFile + "\n" + pcf;
      job += k.more;
      if (bounded) {
        const double b = share * reach;  // the boundary's far side
        writeFile(k.boundary, "**BND 1\nX" + num(lo.x - 30) + " Y" + num(lo.y - 30) + " Z0\nX" +
                                  num(b) + " Y" + num(lo.y - 30) + " Z0\nX" + num(b) + " Y" +
                                  num(lo.y + 45) + " Z0\nX" + num(lo.x - 30) + " Y" +
                                  num(lo.y + 45) + " Z0\n**END\n");
        job += std::string("*BOUNDARY ") + k.boundary + "\n";
      }
      const std::string file = isCfg ? "far.CFG" : "far.pcf";
      writeFile(file, job);
      const int code = run(rpx5CycleRecord(), file);
      const std::string out = pof();
      if (share < 1) {
        EXPECT_EQ(code, kRunOk);
        for (const char* failure : {"0: error(1001,", "0: error(3003,"}) {
          EXPECT_EQ(out.find(failure), std::string::npos) << out.substr(0, 3000);
        }
        tpc::Path path;
        ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), "far")));
        for (tpc::Move& mv : path.moves) {  // a tilted run's moves in its tool frame
          if (!k.tilted) break;
          ASSERT_EQ(mv.turn, 0) << "no arc in a turned frame";
          mv.from = turnedX(mv.from.x, mv.from.y, mv.from.z, false);
          mv.to = turnedX(mv.to.x, mv.to.y, mv.to.z, false);
          ASSERT_TRUE(mv.axisGiven) << "the tilted axis given from the first move";
          mv.axisFrom = turnedX(mv.axisFrom.x, mv.axisFrom.y, mv.axisFrom.z, false);
          mv.axisTo = turnedX(mv.axisTo.x, mv.axisTo.y, mv.axisTo.z, false);
        }
        if (isCfg && !k.more.empty() && !k.tilted) {  // the NC frame's coordinates in the world
          tpc::Vec3 frame[4];
          ASSERT_TRUE(headerFrame(out, frame)) << out.substr(0, 3000);
          for (tpc::Move& mv : path.moves) {
            mv.from = placedBack(frame, mv.from);
            mv.to = placedBack(frame, mv.to);
            const tpc::Vec3 centre = placedBack(frame, tpc::Vec3{mv.cx, mv.cy, 0});
            mv.cx = centre.x;
            mv.cy = centre.y;
          }
        }
        ASSERT_GT(path.moves.size(), 20u);
        EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
        EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
        EXPECT_EQ(qdtest::cutLevels(path).size(), 2u);
        // the moves run round the part where the run placed it (the boundary's end 40 beyond it)
        const auto outside = [&](double v, double from, double to) {
          return std::max(from - v, v - to);
        };
        double farthest = 0;
        for (const tpc::Move& mv : path.moves) {
          farthest = std::max(
              {farthest, outside(mv.to.x, lo.x, lo.x + 20), outside(mv.to.y, lo.y, lo.y + 15)});
        }
        EXPECT_LT(farthest, 50.0);
        continue;
      }
      EXPECT_EQ(rpx5CycleRecord()->status, 1);
      EXPECT_EQ(out.find("31: oL"), std::string::npos) << "refused before any move";
      const std::size_t at = out.find(std::string("0: error(1001,") + k.key + ": the ");
      ASSERT_NE(at, std::string::npos) << out.substr(0, 3000);
      const std::string refusal = out.substr(at, out.find('\n', at) - at);
      const char* what = bounded ? "boundary" : "part";
      EXPECT_NE(refusal.find(std::string("the ") + what + " reaches "), std::string::npos)
          << refusal;
      EXPECT_NE(refusal.find(std::string(" from the part's zero across the tool axis (13500 tool "
                                         "radii); the roughing sees a ") +
                             what +
                             " within 13107.2 tool radii (65536) of it, where "
                             "single-precision points hold "),
                std::string::npos)
          << refusal;
      EXPECT_EQ(out.find("0: error(", at + 1), std::string::npos) << "one message: " << out;
    }
  }
}
