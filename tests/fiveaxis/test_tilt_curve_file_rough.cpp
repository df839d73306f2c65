// The roughing run reads the tilt-curve file its job names for the modes that aim at curves, and
// the sync lines of "*SEG_SYNC": what the controller finds in the tilt record and the run's set,
// a missing file's message and stop, and a whole forced five-axis run of a generated part in
// mode 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cycles/cycle_job.h"
#include "cycles/rough_fake.h"
#include "cycles/rpx5_record.h"
#include "fiveaxis/sync_line_set.h"
#include "fiveaxis/tilt_curve_file.h"
#include "fiveaxis/tilt_driver.h"
#include "forced_rough_run.h"
#include "geometry/csys.h"

namespace {

using qdtest::writeFile;

// What the controller found when the run reached it.
struct Seen {
  std::vector<std::vector<Point3D>> curves;  // the tilt record's curves in list order
  std::vector<SyncLine> syncLines;
  std::vector<Point3D> raw;     // points given in input coordinates
  std::vector<Point3D> mapped;  // the same in the tool system of the run
  int calls = 0;
};
Seen& seen() {
  static Seen s;
  return s;
}
int recordingControl(MachiningParams*, SurfaceModel*) {
  Seen& s = seen();
  ++s.calls;
  for (Point3D p : s.raw) {
    csysWorldToTool(&p);
    s.mapped.push_back(p);
  }
  if (tiltParamsGet() != nullptr) {
    for (const TiltCurve* c = tiltParamsGet()->curves; c != nullptr; c = c->next) {
      s.curves.emplace_back(c->points, c->points + c->count);
    }
  }
  const SyncLineSet* set = tiltParamsGet() != nullptr ? tiltParamsGet()->syncLines : nullptr;
  if (set != nullptr) s.syncLines.assign(set->lines, set->lines + set->lineCount);
  return 0;
}

class RoughTiltFiles : public qdtest::CycleJobTest {
 protected:
  void SetUp() override {
    CycleJobTest::SetUp();
    seen() = Seen{};
    roughSetControl(recordingControl);
  }
  void TearDown() override {
    roughSetControl(nullptr);
    CycleJobTest::TearDown();
  }
  // Runs qdRpx5 on a ".CFG" job with a tool of radius 5 (lengths scaled by 2) and the lines given.
  void runCfg(const std::string& lines) {
    writeFile("job.CFG", "*FRRADIUS 5\n*APPROX part.qdx\n*TMP_DIR tmpd\n" + lines);
    ASSERT_EQ(run(rpx5CycleRecord(), "job.CFG"), kRunOk) << lines;
  }
};

// Modes 3 and 5 find the file's curves in the tilt record, last curve first and in the run's tool
// system (its frame, lengths scaled by 2); the sync lines are kept for the run and gone after it.
TEST_F(RoughTiltFiles, CurvesAndSyncLinesReachTheController) {
  writeFile("curves.bnd", "**BND\nX1 Y2 Z3\nX4 Y5 Z6\n**END\n**BND\nX-1 Y0 Z0.5\n**END\n");
  writeFile("sync.syn", "*SYNC\nx0 y0 z0 X10 Y0 Z1\nx1 y1 z1 X1 Y9 Z1\n");
  for (const char* mode : {"3", "5"}) {
    SCOPED_TRACE(mode);
    seen() = Seen{};
    seen().raw = {{-1, 0, 0.5}, {1, 2, 3}, {4, 5, 6}, {10, 0, 1}, {1, 9, 1}};
    runCfg(std::string("*TILT_STRATEGY ") + mode +
           "\n*TILT_CURVE curves.bnd\n*SEG_SYNC_OK 1\n*SEG_SYNC sync.syn\n");
    EXPECT_EQ(rpx5CycleRecord()->status, 0);
    const std::string text = pof();
    EXPECT_EQ(text.find("error(6001"), std::string::npos) << text;
    EXPECT_EQ(text.find("error(1104,tiltReadCurves"), std::string::npos) << text;
    EXPECT_EQ(text.find("error(1104,syncLineRead"), std::string::npos) << text;
    ASSERT_EQ(seen().calls, 1);
    const std::vector<Point3D>& m = seen().mapped;
    EXPECT_DOUBLE_EQ(vecDistance(m[1], m[2]), 2 * std::sqrt(27.0)) << "scaled by 2";
    const std::vector<std::vector<Point3D>> want{{m[0]}, {m[1], m[2]}};
    ASSERT_EQ(seen().curves.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) {
      ASSERT_EQ(seen().curves[c].size(), want[c].size());
      for (std::size_t i = 0; i < want[c].size(); ++i) {
        EXPECT_DOUBLE_EQ(seen().curves[c][i].x, want[c][i].x);
        EXPECT_DOUBLE_EQ(seen().curves[c][i].y, want[c][i].y);
        EXPECT_DOUBLE_EQ(seen().curves[c][i].z, want[c][i].z);
      }
    }
    ASSERT_EQ(seen().syncLines.size(), 2u);
    EXPECT_EQ(seen().syncLines[0].end.x, m[3].x);
    EXPECT_EQ(seen().syncLines[0].end.y, m[3].y);
    EXPECT_EQ(seen().syncLines[1].end.x, m[4].x);
    EXPECT_EQ(seen().syncLines[1].end.y, m[4].y);
    EXPECT_EQ(tiltParamsGet(), nullptr) << "the run frees its tilt state and sync lines";
  }
  // Other modes read no curve, and sync lines only when switched on.
  seen() = Seen{};
  runCfg("*TILT_STRATEGY 6\n*TILT_CURVE curves.bnd\n*SEG_SYNC_OK 0\n*SEG_SYNC sync.syn\n");
  EXPECT_TRUE(seen().curves.empty());
  EXPECT_TRUE(seen().syncLines.empty());
}

// A tilt-curve job that finds no curve stops the run before the controller runs, told once by its
// cause with the key and the file: no file named (once told as a full NC point buffer), a file
// that is missing, empty, holds no curve line or is damaged (once told by the reader, then again
// as a file that "cannot be opened").
TEST_F(RoughTiltFiles, NoCurveStopsTheRunToldOnceByItsCause) {
  writeFile("points.tc", "X1 Y2 Z3\n");
  writeFile("empty.tc", "");
  writeFile("bad.tc", "**BND\nX1 Y2 Z3\nX1,5 Y2\n");
  const struct {
    const char* lines;
    const char* message;
  } rows[] = {
      // mode 5 leans away from the curves, not toward them; the words name what to change
      {"",
       "0: error(1001,*TILT_CURVE: no file named: tilt mode 3 leans the tool toward the "
       "nearest point of that file's last curve, mode 5 away from its curves; name the file, "
       "or choose another tilt mode (*TILT_MODE, *TILT_STRATEGY))"},
      {"*TILT_CURVE none.tc\n", "0: error(1001,*TILT_CURVE none.tc: No such file or directory)"},
      {"*TILT_CURVE empty.tc\n", "0: error(1001,*TILT_CURVE empty.tc: no curve (the file is empty"},
      {"*TILT_CURVE points.tc\n", "0: error(1001,*TILT_CURVE points.tc:1: a point before"},
      {"*TILT_CURVE bad.tc\n", "0: error(1001,*TILT_CURVE bad.tc:3: "},
  };
  for (const auto& row : rows) {
    seen() = Seen{};
    runCfg(std::string("*TILT_STRATEGY 5\n") + row.lines);
    EXPECT_EQ(seen().calls, 0) << row.lines;
    EXPECT_EQ(rpx5CycleRecord()->status, 1) << row.lines;
    const std::string text = pof();
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
    std::size_t errors = 0;  // message records other than the note of the lead angle's default
    for (std::size_t at = text.find(": error("); at != std::string::npos;
         at = text.find(": error(", at + 1)) {
      if (text.compare(at, 13, ": error(7102,") != 0) ++errors;
    }
    EXPECT_EQ(errors, 1u) << "one fault, one message\n" << text;
    EXPECT_EQ(text.find("error(6001"), std::string::npos) << text;
    EXPECT_EQ(tiltParamsGet(), nullptr);
  }
}

using qdtest::ForcedRunCase;

class RoughTiltCurveRun : public testing::TestWithParam<ForcedRunCase> {};

// A whole forced five-axis run in mode 3 with a curve along y = 20 above the part: every cutting
// move leans straight toward the curve in plan, or stands vertical right below it, by the tilt
// angle (5 degrees) or, where the tilted cutter would cut into the box (the checker found it 0.4
// deep before it was tested), by less; without "*AVOID_COLL" such a point stops the run. The
// checker judges every move with the tilted cutter.
TEST_P(RoughTiltCurveRun, ModeThreeLeansTowardTheCurve) {
  const ForcedRunCase& c = GetParam();
  qdtest::ScopedTempDir dir;
  writeFile("curve.bnd", "**BND\nX0 Y20 Z30\nX60 Y20 Z30\n**END\n");
  qdtest::checkForcedRun("mode3", c, "*TILT_STRATEGY 3\n*TILT_CURVE curve.bnd\n");
  if (c.status != 0) return;
  const double tilt = 5.0 * std::numbers::pi / 180.0;
  int full = 0, lowered = 0;
  for (const qdtest::AxisMove& m : qdtest::feedAxes("mode3.pof")) {
    if (m.z > 29) continue;                        // above the clearance plane nothing cuts
    const double cx = std::clamp(m.x, 0.0, 60.0);  // the curve's nearest point in plan
    const double dx = cx - m.x, dy = 20.0 - m.y, plan = std::hypot(dx, dy);
    if (std::fabs(m.w - 1.0) < 1e-8) {
      EXPECT_LT(plan, 1e-3) << m.x << " " << m.y << " vertical off the curve";
      continue;
    }
    const double lean = std::acos(m.w);
    EXPECT_LE(lean, tilt + c.leanSlack) << m.x << " " << m.y;
    ++(lean > tilt - 1e-6 ? full : lowered);
    // A point added between two where the cutter cut in between leans along their turned axis.
    const double axisPlan = std::hypot(m.u, m.v);
    EXPECT_NEAR(m.u / axisPlan, dx / plan, 2e-3) << m.x << " " << m.y;
    EXPECT_NEAR(m.v / axisPlan, dy / plan, 2e-3) << m.x << " " << m.y;
  }
  EXPECT_GT(full, 20);
  EXPECT_GT(lowered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cutters, RoughTiltCurveRun,
    testing::Values(ForcedRunCase{"flatAvoid", "", tpc::Tool::flat(5), true, 0, 1e-6},
                    ForcedRunCase{"flatStops", "", tpc::Tool::flat(5), false, 1, 1e-6},
                    // The tilt step leans the torus by 5.2 degrees at one point above the box,
                    // where nothing lowers it.
                    ForcedRunCase{"torusAvoid", "*FRTYP 3\n*FRBOGEN 2\n", tpc::Tool::torus(5, 2),
                                  true, 0, 0.005}),
    qdtest::forcedRunName);

}  // namespace

namespace {

// The nearest point in plan of the closed polyline `ring` (first point repeated at its end).
Point3D nearestOnPolyline(const std::vector<Point3D>& ring, double x, double y) {
  Point3D best{0, 0, 0};
  double bestDist = 1e300;
  for (std::size_t k = 1; k < ring.size(); ++k) {
    const Point3D& a = ring[k - 1];
    const Point3D& b = ring[k];
    const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
    const double s = len2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / len2, 0.0, 1.0) : 0;
    const Point3D p{a.x + s * ex, a.y + s * ey, 0};
    const double d = std::hypot(p.x - x, p.y - y);
    if (d < bestDist) {
      bestDist = d;
      best = p;
    }
  }
  return best;
}

struct AwayCase {
  const char* name;
  std::vector<Point3D> curve;  // at z 30, in plan
  bool smooth;                 // "*SMOOTH_5AX 1"
};

}  // namespace

// Mode 5 leans every point away from its nearest curve point and then blends the run's axes
// (rounds their C with "*SMOOTH_5AX"). A ball end mill of diameter 10 roughs the box on the plate,
// every point forced to lean by 10 degrees. With a ring round the whole region every feed move
// leans away from the ring. With one straight curve across it each ring of the run crosses the
// curve: the blend turns each side's stretch from the lean before it to the lean after it, so
// many moves lean toward the curve, every axis in the plane across the curve, and within a run
// the lean changes side only through (nearly) upright. With "*SMOOTH_5AX" each point keeps its
// tilt and leans away; the lean changes side from one point to the next. The checker judges every
// move with the tilted ball.
TEST(RoughTiltAway, ModeFiveLeansAwayThenBlends) {
  const std::vector<Point3D> line{{-40, 20, 30}, {100, 20, 30}};
  const std::vector<Point3D> ring{
      {-30, -30, 30}, {90, -30, 30}, {90, 70, 30}, {-30, 70, 30}, {-30, -30, 30}};
  const AwayCase cases[] = {{"ring", ring, false},
                            {"straight curve", line, false},
                            {"straight curve, *SMOOTH_5AX 1", line, true}};
  constexpr double kTilt = 10.0;
  for (const AwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    qdtest::ScopedTempDir dir;
    std::string curve = "**BND\n";
    for (const Point3D& p : c.curve) {
      curve += "X" + std::to_string(p.x) + " Y" + std::to_string(p.y) + " Z30\n";
    }
    writeFile("curve.bnd", curve + "**END\n");
    const qdtest::ForcedRunCase run{"away", "*FRTYP 1\n", tpc::Tool::ball(5), false, 0, 1e-6};
    qdtest::checkForcedRun("away", run,
                           std::string("*TILT_MODE 5\n*TILT_ANGLE 10\n*TILT_CURVE curve.bnd\n") +
                               (c.smooth ? "*SMOOTH_5AX 1\n" : ""));
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, "away.pof", tpc::Tool::ball(5))));
    EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, kTilt)));
    int toward = 0, count = 0;
    // Where the lean changes side within a run: the larger tilt of the two points (most), and the
    // smaller (least), over all such changes.
    double most = 0, least = 90;
    int changes = 0;
    double acrossCurve = 0;
    const std::vector<qdtest::AxisMove> moves = qdtest::feedAxes("away.pof");
    const qdtest::AxisMove* last = nullptr;
    for (const qdtest::AxisMove& m : moves) {
      if (m.z > 29) continue;  // above the clearance plane nothing cuts
      ++count;
      const Point3D n = nearestOnPolyline(c.curve, m.x, m.y);
      if (m.u * (n.x - m.x) + m.v * (n.y - m.y) > 1e-9) ++toward;
      acrossCurve = std::max(acrossCurve, std::fabs(m.u));
      // The same run: the same level, a move of at most a stepover and a half.
      if (last != nullptr && std::fabs(last->z - m.z) < 1e-6 &&
          std::hypot(m.x - last->x, m.y - last->y) < 9 && last->v * m.v < 0) {
        ++changes;
        most = std::max(most, std::acos(std::min(last->w, m.w)) * 180 / std::numbers::pi);
        least = std::min(least, std::acos(std::max(last->w, m.w)) * 180 / std::numbers::pi);
      }
      last = &m;
    }
    ASSERT_GT(count, 100);
    if (c.curve.size() > 2) {
      EXPECT_EQ(toward, 0) << "of " << count;
      continue;
    }
    EXPECT_GT(changes, 0);
    if (!c.smooth) {
      EXPECT_GT(toward, count / 5) << "of " << count;
      EXPECT_LT(acrossCurve, 1e-6) << "a lean along the curve";
      EXPECT_LT(most, kTilt / 2) << "the lean changed side at a tilt";
    } else {
      EXPECT_EQ(toward, 0) << "of " << count;
      EXPECT_GT(least, kTilt - 1e-3) << "the lean changes side between two leaning points";
    }
  }
}
