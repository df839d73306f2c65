// The region emitter on hand-made APT lists: runs split at gap points, the approach chosen by the
// move kind, a skipped small pocket handing its plunge to the next run, the collision stops and
// their codes, and the point callbacks coming back after the same-Z collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "box_part.h"
#include "cycles/emit_point.h"
#include "cycles/resample_path.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_region.h"
#include "cycles/run_reset.h"
#include "fiveaxis/fiveaxis_hooks.h"
#include "fiveaxis/tilt_driver.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/output.h"
#include "model/holder_path_check.h"
#include "model/model_fixture.h"
#include "output/out3d_state.h"

namespace {

struct RunSeen {
  int count;
  Point3D first;
  int sense;
  ApproachParams a;
  Point3D axis;  // of the first point
};
std::vector<RunSeen>& runs() {
  static std::vector<RunSeen> r;
  return r;
}
int emitAnswer = 1;
int recordRun(PathList* run, const MachiningParams* p, const SurfaceModel*) {
  runs().push_back({run->count, run->positions[0], run->sense, p->approach, run->axes[0]});
  return emitAnswer;
}
std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
int keepMessage(CycleRecord*, OutputRecord* r) {
  messages().push_back(r->text.text);
  return 1;
}
int otherPoint(Point3D*, int) { return 0; }

struct AptPoint {
  Point3D p;
  int cls;  // the move kind, or 2 for a gap
};

class RoughEmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cyc3dResetRunState(nullptr);
    runs().clear();
    messages().clear();
    emitAnswer = 1;
    roughSetRunEmitFn(recordRun);
    out3dSetMsgLevel("", 9);
    cycle_.firstOutputPending = 0;
    ASSERT_EQ(cycRegisterLayer(&cycle_, 0, keepMessage, keepMessage, 1), 1);
    out3dSetCycle(&cycle_);
    GlobalParams& g = *parGlobalBlock();
    g.xcollCheck = 0;
    g.zustellOk = 0;
    g.macroTmode = 2;
    g.skipSmallPockets = 1;
    g.skipFactor = 1.0;
    g.vertzustel = 4;
    params_.maxStep = 1000;
    params_.approach.approachLength = 0.5;
    useBox(-200, -200, 200, 200, -40);
  }
  void TearDown() override {
    roughSetRunEmitFn(nullptr);
    out3dSetCycle(nullptr);
    cycFreeLayers(&cycle_);
    pathListFree(apt_);
    cyc3dResetRunState(nullptr);
  }
  void useBox(double x0, double y0, double x1, double y1, double top) {
    part_ = qdtest::boxPart(x0, y0, x1, y1, top);
  }
  void makeApt(const std::vector<AptPoint>& pts) {
    pathListFree(apt_);
    apt_ = pathListNew(static_cast<int>(pts.size()) + 1, 1);
    const Point3D up{0, 0, 1};
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // The pocket cycle repeats a parameter where an arc ends on its last point.
      const double param = static_cast<double>(i / 2);
      apt_->positions[i] = pts[i].p;
      apt_->params[i] = param;
      apt_->codes[i] = static_cast<std::uint16_t>((pts[i].cls << 8) | 1);
      apt_->axes[i] = up;
      apt_->axisSet[i] = 0;
    }
    apt_->count = static_cast<int>(pts.size());
    apt_->sense = 1;
  }
  int emit() { return roughEmitRegion(apt_, &params_, &part_->m); }

  CycleRecord cycle_{};
  PathList* apt_ = nullptr;
  MachiningParams params_;
  std::unique_ptr<qdtest::TriModel> part_;
};

// A triangle of three points from p, each side at least side long (kind cls).
std::vector<AptPoint> run(const Point3D& p, double side, int cls) {
  return {{p, cls}, {{p.x + side, p.y, p.z}, cls}, {{p.x, p.y + side, p.z}, cls}};
}
void append(std::vector<AptPoint>& to, const std::vector<AptPoint>& pts) {
  to.insert(to.end(), pts.begin(), pts.end());
}

}  // namespace

// The approach table of the move kinds, for each "*MACRO_TMODE".
TEST(RoughRunApproach, Table) {
  struct Case {
    int kind, tmode;
    int approach, retract, sense;
    double approachLength, retractLength;
  };
  const Case cases[] = {
      {101, 2, 7, 0, 5, 0.5, 3}, {103, 2, 23, 23, 1, 0.5, 3}, {104, 3, 23, 23, -1, 0.5, 3},
      {0, 1, 7, 0, 5, 6, 0},     {0, 2, 6, 0, 5, 6, 0},       {120, 3, 8, 0, 5, 6, 0},
      {102, 9, 7, 0, 5, 6, 0},
  };
  for (const Case& c : cases) {
    ApproachParams a;
    a.approachLength = 0.5;
    a.retractLength = 3;
    int sense = 5;
    roughRunApproach(c.kind, c.tmode, 6.0, &a, &sense);
    EXPECT_EQ(a.approachKind, c.approach) << c.kind << "/" << c.tmode;
    EXPECT_EQ(a.retractKind, c.retract) << c.kind << "/" << c.tmode;
    EXPECT_EQ(sense, c.sense) << c.kind << "/" << c.tmode;
    EXPECT_EQ(a.approachLength, c.approachLength) << c.kind << "/" << c.tmode;
    EXPECT_EQ(a.retractLength, c.retractLength) << c.kind << "/" << c.tmode;
  }
}

// Small means no two points farther apart than a x b: the pair farthest apart need not include
// the first point. One point is small for any positive limit; a limit below 0.00001 never is.
TEST(RoughSkipSmallPocket, PairsNotOnlyTheFirstPoint) {
  struct Case {
    std::vector<Point3D> pts;
    double a, b;
    int expected;
  };
  const std::vector<Point3D> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const std::vector<Point3D> centred = {{0, 0, 0}, {1.5, 0, 0}, {-1.5, 0, 0}};
  const Case cases[] = {
      {square, 2.8, 1, 0},          {square, 2.9, 1, 1},
      {square, 1, 2.9, 1},          {centred, 2, 1, 0},
      {centred, 3.01, 1, 1},        {{{5, 5, 5}}, 1e-3, 1e-2, 1},
      {{{5, 5, 5}}, 1e-3, 1e-3, 0}, {{{0, 0, 0}, {0, 0, 3}}, 2.9, 1, 0},
  };
  for (const Case& c : cases) {
    PathList* l = pathListNew(static_cast<int>(c.pts.size()), 0);
    for (std::size_t i = 0; i < c.pts.size(); ++i) {
      pathListInsert(l, static_cast<double>(i), c.pts[i], 1, nullptr, 0);
    }
    EXPECT_EQ(roughSkipSmallPocket(l, c.a, c.b), c.expected) << c.pts.size() << " @ " << c.a;
    pathListFree(l);
  }
  EXPECT_EQ(roughSkipSmallPocket(nullptr, 1, 1), 0);
}

// Runs split at the gaps keep their points in list order (parameters repeat), take their
// approach from the last point's move kind, and a small helical pocket is skipped (message 1181)
// while the next run that starts at its first point plunges there with the helix.
TEST_F(RoughEmitTest, RunsApproachesAndSkippedPocket) {
  std::vector<AptPoint> pts;
  append(pts, run({0, 0, -2}, 30, 101));
  pts.push_back({{0, 30, -2}, 2});
  append(pts, run({50, 0, -2}, 30, 103));
  pts.push_back({{50, 30, -2}, 2});
  append(pts, run({100, 0, -2}, 30, 104));
  pts.push_back({{100, 30, -2}, 2});
  append(pts, run({150, 0, -2}, 1, 0));  // small: helical plunge, skipped
  pts.push_back({{150, 1, -2}, 2});
  append(pts, run({150, 0, -2}, 30, 101));  // starts where the skipped pocket did
  pts.push_back({{150, 30, -2}, 2});
  append(pts, run({0, 100, -2}, 30, 0));  // large: helical plunge, emitted
  makeApt(pts);
  ASSERT_EQ(emit(), 0);
  ASSERT_EQ(runs().size(), 5u);
  const double xs[] = {0, 50, 100, 150, 0};
  const int kinds[] = {7, 23, 23, 6, 6};
  const int senses[] = {1, 1, -1, 1, 1};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(runs()[k].first.x, xs[k]) << k;
    EXPECT_EQ(runs()[k].count, 3) << k;
    EXPECT_EQ(runs()[k].a.approachKind, kinds[k]) << k;
    EXPECT_EQ(runs()[k].sense, senses[k]) << k;
  }
  EXPECT_EQ(runs()[0].a.retractKind, 0);
  EXPECT_EQ(runs()[1].a.retractKind, 23);
  // The helical plunges start 1.1 step downs above the run.
  EXPECT_DOUBLE_EQ(runs()[3].a.plungeHeight, 4.4);
  EXPECT_DOUBLE_EQ(runs()[4].a.plungeHeight, 4.4);
  EXPECT_EQ(messages(), (std::vector<std::string>{"1181,0"}));
}

// An emission that reports a tool collision (-4) stops the region with the controller's
// collision code and message 6007; other emission failures give -1.
TEST_F(RoughEmitTest, EmissionFailures) {
  makeApt(run({0, 0, -2}, 30, 101));
  emitAnswer = -4;
  EXPECT_EQ(emit(), kRoughStopCollision);
  // The refusal names the run's level (tip height: the points at -2 less the tip length 4), no
  // place and no axis (none is stored) and the keys that widen the search. (A three-axis run's
  // refusal used to name the height 0 less the tip length.) Without a place nothing is checked:
  // the note says so, with the job's values.
  EXPECT_EQ(messages(),
            (std::vector<std::string>{
                "6007,-6,,,,tool,*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE,,",
                "6008,not checked; the job's *CRANGE_POS/*CRANGE_NEG 30/30, *TILT_MAX 89"}));
  emitAnswer = -3;
  EXPECT_EQ(emit(), -1);
}

// A path through the part: with "*XCOLL_STOP" the region stops (-3, message 2003); without it
// the collision is reported (2002) and the run is emitted.
TEST_F(RoughEmitTest, PathCollisionStopOrReport) {
  useBox(20, -10, 40, 10, 5);
  makeApt({{{0, 0, 2}, 101}, {{60, 0, 2}, 101}, {{60, 20, 2}, 101}});
  GlobalParams& g = *parGlobalBlock();
  g.xcollCheck = 1;
  g.xcollStop = 1;
  EXPECT_EQ(emit(), -3);
  EXPECT_EQ(runs().size(), 0u);
  g.xcollStop = 0;
  EXPECT_EQ(emit(), 0);
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"2003,0", "2002,0"}));
}

// With "*GENERATE_ARCS" the same-Z collector takes the points during each run; afterwards the
// callbacks installed before the call are back (not the three-axis mover).
TEST_F(RoughEmitTest, CallbacksComeBackAfterTheCollector) {
  emitSetCallbacks(otherPoint, nullptr, nullptr);
  parGlobalBlock()->generateArcs = 1;
  makeApt(run({0, 0, -2}, 30, 101));
  EXPECT_EQ(emit(), 0);
  EXPECT_EQ(emitState().point, otherPoint);
  emitAnswer = -4;
  EXPECT_EQ(emit(), kRoughStopCollision);
  EXPECT_EQ(emitState().point, otherPoint);
  emitClearCallbacks();
}

// The points and move kinds of the runs the emitter hands on.
struct RunPoints {
  std::vector<Point3D> at;
  std::vector<int> kind;
};
std::vector<RunPoints>& runPoints() {
  static std::vector<RunPoints> r;
  return r;
}
int keepRunPoints(PathList* run, const MachiningParams*, const SurfaceModel*) {
  RunPoints seen;
  for (int k = 0; k < run->count; ++k) {
    seen.at.push_back(run->positions[k]);
    seen.kind.push_back(pathListKind(run, k));
  }
  runPoints().push_back(seen);
  return 1;
}
// The walls of the pocket group: the triangle of run() from the origin, side 30.
Seg2D* triangleWalls(int* count) {
  const Seg2D walls[] = {{0, 0, 30, 0}, {30, 0, 0, 30}, {0, 30, 0, 0}};
  auto* out = static_cast<Seg2D*>(memAllocZero(sizeof walls));
  if (out != nullptr) std::memcpy(out, walls, sizeof walls);
  *count = out != nullptr ? 3 : 0;
  return out;
}

// Full cuts: strategy 1 marks the run's moves for the reduced feed; a rebuilding strategy lays
// trochoidal loops along them between the pocket's walls: the run starts and ends where it did,
// loops inside the triangle, with more points and the reduced feed only on straight moves along
// the old run. Bad loop settings fail the region with 3003 instead of emitting the run at full
// width; without walls the run keeps its marks.
TEST_F(RoughEmitTest, FullCutMarksOrRebuildsAsLoops) {
  roughSetRunEmitFn(keepRunPoints);
  runPoints().clear();
  makeApt(run({0, 0, -2}, 30, 101));
  GlobalParams& g = *parGlobalBlock();
  g.fullcutStrategy = 1;
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runPoints().size(), 1u);
  const RunPoints marked = runPoints()[0];
  EXPECT_EQ(std::count(marked.kind.begin(), marked.kind.end(), kPathKindReducedFeed),
            static_cast<long>(marked.at.size()) - 1);
  EXPECT_TRUE(messages().empty());

  g.fullcutStrategy = 2;
  struct SourcesBack {
    ~SourcesBack() { resampleSetSourceFns(roughStockRegion, roughFullcutContours); }
  } sourcesBack;
  resampleSetSourceFns(nullptr, triangleWalls);
  runPoints().clear();
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runPoints().size(), 1u);
  const RunPoints& loops = runPoints()[0];
  ASSERT_GT(loops.at.size(), 10 * marked.at.size());
  EXPECT_EQ(vecDistance(loops.at.front(), marked.at.front()), 0.0);
  EXPECT_EQ(vecDistance(loops.at.back(), marked.at.back()), 0.0);
  int straight = 0;
  for (std::size_t k = 0; k < loops.at.size(); ++k) {
    const Point3D& p = loops.at[k];
    EXPECT_EQ(p.z, -2.0);
    EXPECT_TRUE(p.x >= -1e-9 && p.y >= -1e-9 && p.x + p.y <= 30 + 1e-9) << k;  // inside
    if (k == 0 || loops.kind[k] != kPathKindReducedFeed) continue;
    ++straight;
    for (const Point3D& q : {loops.at[k - 1], p}) {  // on the old run's two sides
      EXPECT_TRUE(std::fabs(q.y) < 1e-9 || std::fabs(q.x + q.y - 30) < 1e-9) << k;
    }
  }
  EXPECT_LT(straight, static_cast<int>(loops.at.size()) / 4);
  EXPECT_TRUE(messages().empty());

  // A break while the loops are built: nothing of the run goes out and the region stops quietly
  // (the run then ends as stopped, not as failed).
  runPoints().clear();
  out3dSetBreakCheck([] { return 1; });
  EXPECT_EQ(emit(), 0);
  out3dSetBreakCheck(nullptr);
  EXPECT_TRUE(runPoints().empty());
  EXPECT_TRUE(messages().empty());

  runPoints().clear();
  g.dytRadfac = 1.0;  // a factor that never shrinks a loop
  EXPECT_EQ(emit(), -1);
  EXPECT_TRUE(runPoints().empty());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("3003,the trochoidal loops (engine code -20): ", 0), 0u)
      << messages()[0];
  g.dytRadfac = 1.25;

  resampleSetSourceFns(roughStockRegion, roughFullcutContours);  // no group stored: no walls
  runPoints().clear();
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runPoints().size(), 1u);
  const RunPoints& kept = runPoints()[0];
  EXPECT_GT(std::count(kept.kind.begin(), kept.kind.end(), kPathKindReducedFeed), 0);
  for (const Point3D& q : kept.at) {  // the old run, cut into shorter moves
    EXPECT_TRUE(std::fabs(q.y) < 1e-9 || std::fabs(q.x + q.y - 30) < 1e-9);
  }
  EXPECT_EQ(vecDistance(kept.at.back(), marked.at.back()), 0.0);
}

// "*FORCE5X" sends every run through the tilt driver: tilt mode 6 gives the fixed axis; a mode
// whose handler is missing keeps the run vertical with 6014.
TEST_F(RoughEmitTest, ForcedFiveAxisRunsThroughTheTiltDriver) {
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  tilt->fixAzimuth = 90.0;
  tilt->fixTilt = 15.0;
  GlobalParams& g = *parGlobalBlock();
  g.force5x = 1;
  makeApt(run({0, 0, 5}, 30, 101));  // above the box (its top face at 0), clear of the tilted tool
  params_.tiltMode = 6;
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runs().size(), 1u);
  const double t = 15.0 * std::numbers::pi / 180.0;
  EXPECT_NEAR(runs()[0].axis.x, 0.0, 1e-12);
  EXPECT_NEAR(runs()[0].axis.y, std::sin(t), 1e-12);
  EXPECT_NEAR(runs()[0].axis.z, std::cos(t), 1e-12);
  EXPECT_TRUE(messages().empty());

  // Radial tilt: the run starts above the origin of the tool system, where no radial direction
  // exists; that point keeps the vertical axis and the mode warns.
  runs().clear();
  params_.tiltMode = 10;
  params_.tiltAngle = t;
  params_.maxTilt = 2 * t;
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].axis.z, 1.0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"6010,0"}));

  // With the fixed-axis segments, a run of one fixed axis is one segment; a vertical axis has
  // no azimuth to segment by and stops the output with 6007.
  runs().clear();
  messages().clear();
  params_.tiltMode = 6;
  params_.segmentOpt = 1;
  EXPECT_EQ(emit(), 0);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_NEAR(runs()[0].axis.y, std::sin(t), 1e-12);
  EXPECT_EQ(messages(), (std::vector<std::string>{"6100,1"}));
  runs().clear();
  messages().clear();
  tilt->fixTilt = 0.0;
  EXPECT_EQ(emit(), kRoughStopCollision);
  EXPECT_TRUE(runs().empty());
  ASSERT_EQ(messages().size(), 2u);  // the refusal and the note on the keys (6008)
  EXPECT_EQ(messages()[1].rfind("6008,", 0), 0u);
  const std::string keys = ",,,,tool,*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE,,";
  EXPECT_EQ(messages()[0].rfind("6007,", 0), 0u);
  EXPECT_EQ(messages()[0].substr(messages()[0].size() - keys.size()), keys)
      << "the level and the keys, no place and no axis: " << messages()[0];
  tiltParamsSet(nullptr);
  tiltParamsFree(tilt);
}

namespace {
int avoidCalls = 0;
// A head avoidance that gives up (the path cut to nothing), optionally after the user's stop.
bool stopInAvoidance = false;
int givingUpAvoidance(PathList* path, MachiningParams*) {
  ++avoidCalls;
  if (stopInAvoidance) out3dSetBreakCheck([] { return 1; });
  path->count = 0;
  return kHolderPathCollision;
}
}  // namespace

// A user break during the head avoidance ended the run as a tool collision (6007, status 1): it
// now ends it as stopped, with no move of the run and no collision message. A head avoidance
// that gives up without a break hands the run, with its axes as tilted, to the check of the tool
// at the written axes, which finds the fixed tilt above the box free.
TEST_F(RoughEmitTest, HeadAvoidanceGivingUpOrStoppedByTheUser) {
  TiltParams* tilt = tiltParamsNew();
  ASSERT_NE(tilt, nullptr);
  tiltParamsSet(tilt);
  tilt->fixAzimuth = 90.0;
  tilt->fixTilt = 15.0;
  GlobalParams& g = *parGlobalBlock();
  g.force5x = 1;
  makeApt(run({0, 0, 5}, 30, 101));
  params_.tiltMode = 6;
  params_.avoidCollisions = 1;
  params_.avoidStrategy = 3;
  params_.maxTilt = 0.5;
  holderSetAvoidHeadFn(givingUpAvoidance);
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "given up");
    runs().clear();
    messages().clear();
    avoidCalls = 0;
    stopInAvoidance = stop;
    const int r = emit();
    out3dSetBreakCheck(nullptr);
    EXPECT_EQ(avoidCalls, 1);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(messages().empty());
    if (stop) {
      EXPECT_TRUE(runs().empty()) << "nothing of the run goes out";
    } else {
      ASSERT_EQ(runs().size(), 1u);
      EXPECT_NEAR(runs()[0].axis.y, std::sin(15.0 * std::numbers::pi / 180.0), 1e-12);
    }
  }
  fiveaxisInstallHooks();  // the library's own head avoidance again for the tests after this one
  tiltParamsSet(nullptr);
  tiltParamsFree(tilt);
}
