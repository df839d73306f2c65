// Whole forced five-axis roughing runs in radial tilt mode on generated parts: the tool leans by
// the job's tilt angle away from the vertical axis through the tool frame's origin, except where
// its cutter would cut into the part; there the tilt is lowered, or without "*AVOID_COLL" the run
// stops. A frame whose origin lies off the part's zero keeps that axis, and the part moved far
// with its frame cuts the same levels in the same places. The independent toolpath checker judges
// every move with the tilted cutter (and the holder as the library builds it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fiveaxis/built_envelope.h"
#include "forced_rough_run.h"
#include "support/reach_parts.h"

namespace {

using qdtest::ForcedRunCase;

class RoughRadialTilt : public testing::TestWithParam<ForcedRunCase> {};

// The tilted flat and torus cutters lean toward the box beside the run (the checker found them
// 0.8 deep in its wall before they were tested): with "*AVOID_COLL" their tilt is lowered there
// and the run passes the tilted-cutter check; without it the run stops at the first such point.
// A ball leaning about its tip stays clear at the full tilt.
TEST_P(RoughRadialTilt, TiltedCutterStaysOffThePart) {
  const ForcedRunCase& c = GetParam();
  qdtest::ScopedTempDir dir;
  qdtest::checkForcedRun("radial", c, "*TILT_STRATEGY 10\n*TILT_ANGLE 10\n*TILT_MAX 30\n");
  if (c.status != 0) return;
  // Every axis leans along the tip's direction from the origin in plan (a point added between two
  // where the cutter cut in between leans along their turned axis, a little off), by the tilt
  // angle or, where the full tilt cut into the part, by less. The tool system is the input's.
  const double tilt = 10.0 * std::numbers::pi / 180.0;
  int full = 0, lowered = 0, between = 0;
  for (const qdtest::AxisMove& a : qdtest::feedAxes("radial.pof")) {
    if (a.u == 0 && a.v == 0) continue;  // the upright axis before the first tilt
    const double lean = std::asin(std::hypot(a.u, a.v));
    EXPECT_LE(lean, tilt + c.leanSlack) << a.x << " " << a.y;
    const double dc =
        std::remainder(std::atan2(a.v, a.u) - std::atan2(a.y, a.x), 2 * std::numbers::pi);
    // A point added between two written ones leans along their turned axis: a few such points
    // lie off the radial direction by up to about a degree, every other one within 2e-3.
    EXPECT_NEAR(dc, 0.0, 0.02) << a.x << " " << a.y;
    if (std::fabs(dc) > 2e-3) ++between;
    ++(lean > tilt - 1e-6 ? full : lowered);
  }
  EXPECT_LE(between, 5);
  EXPECT_GT(full, 500);
  EXPECT_EQ(lowered > 0, c.tool.corner < c.tool.radius) << lowered;
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, RoughRadialTilt,
    testing::Values(ForcedRunCase{"flatAvoid", "", tpc::Tool::flat(5), true, 0, 1e-6},
                    ForcedRunCase{"flatStops", "", tpc::Tool::flat(5), false, 1, 1e-6},
                    ForcedRunCase{"torusAvoid", "*FRTYP 3\n*FRBOGEN 2\n", tpc::Tool::torus(5, 2),
                                  true, 0, 1e-6},
                    ForcedRunCase{"ball", "*FRTYP 1\n", tpc::Tool::ball(5), false, 0, 1e-6}),
    qdtest::forcedRunName);

// ---- a tool frame whose origin lies off the part's zero --------------------------------------

// A rotor of four blades (hub 4, reach 12, 8 high) standing on the world's zero, moved dx along x,
// roughed by a flat end mill of diameter 3 with a holder 10 above its tip, leaning 12 degrees
// radially, under an unturned tool frame whose origin lies at (dx + 3, 2, 0): off the rotor's
// axis, so that the lean from the frame's origin differs from the lean from the rotor's axis (the
// world's origin at dx 0) by up to 35 degrees. The NC frame is the world's: so are the POF's
// points and axes.
constexpr double kRotorOffX = 3, kRotorOffY = 2, kRotorRadius = 1.5, kRotorAllowance = 0.1;
constexpr double kRotorTiltDeg = 12;

std::string radialRotorJob(const std::string& pof, double dx) {
  std::ostringstream job;
  job << "*APT " << pof << "\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS " << kRotorRadius
      << "\n*TOTAL_TOOL_LENGTH 10\n*DIAMETER1 3\n*LENGTH1 0\n*DIAMETER2 3\n*LENGTH2 0\n"
         "*DIAMETER3 8\n*LENGTH3 0\n*DIAMETER4 8\n*LENGTH4 10\n*HOLDER_CLEARANCE 0.1\n"
         "*HEAD_CLEARANCE 0.2\n*AUFMASS "
      << kRotorAllowance
      << "\n*OBERFL 8\n*TIEF 0\n*VERTZUSTEL 2.5\n*HORIZUSTEL 1.5\n*SICHEBENE 12\n"
         "*SICHDIST 0.5\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
         "*TILT_MAX 30\n*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE "
      << kRotorTiltDeg << "\n*WZKO_O " << dx + kRotorOffX << " " << kRotorOffY << " 0\n";
  return job.str();
}

void writeRotorAt(const std::string& file, double dx) {
  qdtest::gen::Mesh m = qdtest::gen::rotor(4, 4, 12, 1.0, 8);
  // corners on a grid of 2^-10, which single precision holds at 1000 as at 0: the rotor moved is
  // the rotor at its own zero, shifted, to the last bit
  const auto grid = [](double v) { return std::round(v * 1024.0) / 1024.0; };
  for (qdtest::gen::Tri& t : m.tris) {
    for (qdtest::gen::Vec& v : t.v) v = {grid(v.x) + dx, grid(v.y), grid(v.z)};
  }
  ASSERT_TRUE(qdtest::gen::writeStl(file, m, qdtest::gen::Encoding::kBinary));
}

// The holder and head as the library builds them for the job, as cylinders of their larger
// radius over their heights above the tip.
std::vector<tpc::Band> rotorBands(double dx) {
  qdtest::writeFile("envelope.CFG", radialRotorJob("envelope.pof", dx));
  const qdtest::BuiltEnvelope env = qdtest::builtEnvelopeOf("envelope.CFG");
  EXPECT_TRUE(env.built);
  std::vector<tpc::Band> bands = qdtest::cylinderBands<tpc::Band>(env);
  EXPECT_FALSE(bands.empty());
  return bands;
}

// Runs the rotor moved dx: it ends well, nothing refused, and the checker finds no gouge of the
// leaning cutter, clear links and the holder, as built, clear of the part.
tpc::Path radialRotorRun(const std::string& name, double dx) {
  writeRotorAt("part.stl", dx);
  qdtest::writeFile(name + ".CFG", radialRotorJob(name + ".pof", dx));
  EXPECT_EQ(qdtest::runRoughJob(name), 0) << name;
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(kRotorRadius))));
  EXPECT_TRUE(qdtest::messagesOf(path, 6007).empty())
      << testing::PrintToString(qdtest::messagesOf(path, 6007));
  EXPECT_TRUE(qdtest::messagesOf(path, kTiltMsgProblems).empty());
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003, 6007})));
  tpc::Mesh part;
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  const double tol = 2 * kRotorRadius / 500;
  EXPECT_TRUE(
      tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kRotorAllowance, .tol = tol})));
  EXPECT_TRUE(
      tpc::passes(tpc::checkLinks3D(path, part, {.surface = 8}, {.allowance = kRotorAllowance})));
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, rotorBands(dx), {.tol = tol})));
  return path;
}

// Each written axis lies in the vertical plane through its point and (ox, oy), leaning away from
// it: its plan part along the unit r from (ox, oy) to the point, none across r, by the tilt angle
// or, where that cut into the part, by less. An axis lowered there, and a point added between two
// written ones, turns between its neighbours' axes, which near (ox, oy) lean a few degrees apart:
// such an axis lies within 10 degrees of the plane, a full one within a degree. Returns how many
// leaning axes the lean from the world's origin would have turned by more than 3 degrees.
int expectRadialAbout(const tpc::Path& path, double ox, double oy) {
  const double tilt = kRotorTiltDeg * std::numbers::pi / 180.0;
  int full = 0, across = 0, offWorld = 0, wrong = 0;
  std::string first;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || !m.axisGiven) continue;
    const tpc::Vec3& a = m.axisTo;
    const double plan = std::hypot(a.x, a.y);
    if (plan < 1e-9) continue;  // the upright axis before the first lean
    const double rx = m.to.x - ox, ry = m.to.y - oy;
    const double r = std::hypot(rx, ry);
    const double side = std::fabs(a.x * ry - a.y * rx) / r;  // the plan part across r
    const bool fullTilt = plan > std::sin(tilt) - 1e-6;
    const double sideMax = fullTilt ? 0.02 : std::sin(10 * std::numbers::pi / 180);
    if (!(r > 1.0) || !(a.x * rx + a.y * ry > 0.0) || !(side / plan < sideMax) ||
        !(std::asin(std::min(1.0, plan)) <= tilt + 1e-6)) {
      if (wrong++ == 0) {
        std::ostringstream what;
        what << "line " << m.line << ": point " << m.to.x << " " << m.to.y << ", axis " << a.x
             << " " << a.y << " " << a.z;
        first = what.str();
      }
      continue;
    }
    if (side / plan > 2e-3) ++across;
    if (fullTilt) ++full;
    const double turn =
        std::remainder(std::atan2(m.to.y, m.to.x) - std::atan2(ry, rx), 2 * std::numbers::pi);
    if (std::fabs(turn) > 3 * std::numbers::pi / 180) ++offWorld;
  }
  EXPECT_EQ(wrong, 0) << "axes not leaning away from (" << ox << ", " << oy << "), the first at "
                      << first;
  EXPECT_LE(across, 10);
  EXPECT_GT(full, 500);
  return offWorld;
}

// The farthest a feed point of `path` at one of its levels lies from the feed moves of `other` at
// that level (moves in one plane only; ramps and plunges are left out).
double farthestFrom(const tpc::Path& path, const tpc::Path& other) {
  const auto level = [](const tpc::Move& m) {
    return m.kind == tpc::MoveKind::Feed && std::fabs(m.from.z - m.to.z) < 1e-9;
  };
  double worst = 0;
  for (const tpc::Move& m : path.moves) {
    if (!level(m)) continue;
    double best = HUGE_VAL;
    for (const tpc::Move& o : other.moves) {
      if (!level(o) || std::fabs(o.to.z - m.to.z) > 1e-3) continue;
      const double dx = o.to.x - o.from.x, dy = o.to.y - o.from.y;
      const double len2 = dx * dx + dy * dy;
      const double t =
          len2 > 0
              ? std::clamp(((m.to.x - o.from.x) * dx + (m.to.y - o.from.y) * dy) / len2, 0.0, 1.0)
              : 0.0;
      best = std::min(best, std::hypot(o.from.x + t * dx - m.to.x, o.from.y + t * dy - m.to.y));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// The roughing computes with the tool frame's origin taken out across the tool axis (for
// precision), and the radial axes leant from the computation's zero, the world's origin, instead
// of the frame's: a frame origin 0.14 off a rotor's axis was left out of every axis, and the rotor
// moved 1000 along x with its frame's origin there ("*WZKO_O 1000 0 0") had every axis lean from
// a point 1000 away, toward +x, and was refused. Now every written axis leans away from the
// vertical through the frame's origin (read from the POF's points and axes in its own frame),
// and the rotor moved with its frame is not refused, leans from the moved origin and cuts the
// levels and places of the rotor at its zero. (The computation stands at the world's origin
// across the tool axis, 1000 from the moved rotor, where its single-precision level points place
// some moves up to 0.035 off the unmoved rotor's, as a three-axis job's: the two are compared
// within the allowance, not the output's decimals.)
TEST(RoughRadialTiltOrigin, AxesLeanFromTheToolFramesOriginWhereverThePartLies) {
  qdtest::ScopedTempDir dir;
  const tpc::Path home = radialRotorRun("home", 0);
  EXPECT_GT(expectRadialAbout(home, kRotorOffX, kRotorOffY), 500)
      << "the frame's origin lies too near the rotor's axis to tell them apart";

  tpc::Path moved = radialRotorRun("moved", 1000);
  expectRadialAbout(moved, 1000 + kRotorOffX, kRotorOffY);
  for (tpc::Move& m : moved.moves) {
    m.from.x -= 1000;
    m.to.x -= 1000;
  }
  EXPECT_EQ(qdtest::cutLevels(moved), qdtest::cutLevels(home));
  EXPECT_LT(farthestFrom(moved, home), kRotorAllowance);
  EXPECT_LT(farthestFrom(home, moved), kRotorAllowance);
}

}  // namespace
