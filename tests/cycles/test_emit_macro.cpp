// Macros laid onto the part and links dropped along it, on a plate and on a wall standing on the
// plate, with ball and flat cutters: every emitted point against the resting height of the
// independent checker's drop, every emitted path through its gouge check; the kinds that go out
// as built; the helix collision test against walls at known distances; the holder check of macros
// and links through a fake query; the gouge tests and the lift gap against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "box_part.h"
#include "cycles/approach_macro.h"
#include "cycles/emit_macro_drop.h"
#include "cycles/emit_macro_send.h"
#include "cycles/emit_region.h"
#include "cycles/link_queries.h"
#include "cycles/run_reset.h"
#include "emit_recorder.h"
#include "fiveaxis/avoid_head.h"
#include "framework/memory.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/holder_path_check.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

using namespace emitrec;
using qdtest::TriModel;

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kR = 10.0;  // cutter radius (the scaled lengths of a run)
constexpr double kPlane = 60.0;

// ---- parts --------------------------------------------------------------------------------------

struct Block {
  double x0, y0, x1, y1, top;
};

std::vector<Tri3D> plateMesh() {
  const Point3D a{-120, -120, 0}, b{120, -120, 0}, c{120, 120, 0}, d{-120, 120, 0};
  return {Tri3D{{a, b, c}}, Tri3D{{a, c, d}}};
}

std::vector<Tri3D> partMesh(const std::vector<Block>& blocks) {
  std::vector<Tri3D> tris = plateMesh();
  for (const Block& k : blocks) {
    for (const Tri3D& t : qdtest::boxMesh(k.x0, k.y0, k.x1, k.y1, k.top)) tris.push_back(t);
  }
  return tris;
}

// The part as the library sees it and as the checker sees it, with one cutter. The checker's
// tool may be smaller by a reduction all round: the horizontal arc macros are dropped with the
// allowance reduced by 0.05, so that an arc grazing a wall stays down.
struct Part {
  Part(const std::vector<Block>& blocks, bool ball, double reduction = 0)
      : tris(partMesh(blocks)),
        model(std::make_unique<TriModel>(tris,
                                         qdtest::makeCutter(ball ? 1 : 2, kR, ball ? kR : 0.0))),
        tool(ball ? tpc::Tool::ball(kR - reduction) : tpc::Tool::flat(kR - reduction)),
        refAboveTip(ball ? kR - reduction : 0.0) {
    SurfaceModel& m = model->m;
    m.step = 0.5;
    m.tolerance = 0.01;
    m.floorZ = -100;
    m.ceilingZ = 100;
    modelBuildIndex(&m);
    std::vector<tpc::Triangle> t;
    for (const Tri3D& x : tris) {
      t.push_back(tpc::Triangle{{{x.v[0].x, x.v[0].y, x.v[0].z},
                                 {x.v[1].x, x.v[1].y, x.v[1].z},
                                 {x.v[2].x, x.v[2].y, x.v[2].z}}});
    }
    mesh = tpc::makeMesh(t);
  }
  // The checker's resting height of the tool's reference point (a ball's centre, a flat tip).
  double rest(double x, double y) const {
    return tpc::dropPlain(mesh, tool, 0, x, y) + refAboveTip;
  }
  const SurfaceModel* m() const { return &model->m; }

  std::vector<Tri3D> tris;
  std::unique_ptr<TriModel> model;
  tpc::Tool tool;
  double refAboveTip;
  tpc::Mesh mesh;
};

// ---- emitted paths ------------------------------------------------------------------------------

// The recorded points as the checker's path (tips), one move between consecutive points.
tpc::Path checkerPath(const std::vector<Call>& pts, const Part& part) {
  tpc::Path path;
  path.passes.push_back(tpc::Pass{"emit", part.tool, {}, true, {}, {}});
  for (std::size_t i = 1; i < pts.size(); ++i) {
    tpc::Move mv;
    mv.kind = pts[i].code == 0 ? tpc::MoveKind::Rapid : tpc::MoveKind::Feed;
    const Point3D& a = pts[i - 1].v;
    const Point3D& b = pts[i].v;
    mv.from = {a.x, a.y, a.z - part.refAboveTip};
    mv.to = {b.x, b.y, b.z - part.refAboveTip};
    mv.line = static_cast<long>(i);
    path.moves.push_back(mv);
  }
  return path;
}

// No emitted point below the resting height; the path through the checker's gouge test.
void expectClearOfPart(const std::vector<Call>& pts, const Part& part) {
  ASSERT_GE(pts.size(), 2u);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Point3D& p = pts[i].v;
    EXPECT_GE(p.z, part.rest(p.x, p.y) - 1e-6) << "point " << i << " at " << p.x << ", " << p.y;
  }
  const tpc::Path path = checkerPath(pts, part);
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part.mesh, {.allowance = 0, .tol = 0.02})));
}

double highest(const std::vector<Call>& pts) {
  double z = -1e300;
  for (const Call& c : pts) z = std::fmax(z, c.v.z);
  return z;
}

PathList* runPath(const std::vector<Point3D>& pts, const std::vector<int>& classes = {}) {
  PathList* l = pathListNew(static_cast<int>(pts.size()), 0);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    l->positions[i] = pts[i];
    const int cls = i < classes.size() ? classes[i] : 0;
    l->codes[i] = static_cast<std::uint16_t>(cls << 8 | 1);
    l->params[i] = static_cast<double>(i);
  }
  l->count = static_cast<int>(pts.size());
  l->sense = 1;
  return l;
}

MachiningParams arcParams(int kind) {
  MachiningParams m;
  m.approach.approachKind = static_cast<std::int16_t>(kind);
  m.approach.retractKind = static_cast<std::int16_t>(kind);
  m.approach.stepAngle = 7 * kDeg;
  m.approach.approachLength = 15;
  m.approach.retractLength = 15;
  m.approach.plungeHeight = 5;
  m.approach.approachIncline = 10 * kDeg;
  m.stayDown = 0;
  m.clearancePlane = kPlane;
  m.maxStep = 1000;
  return m;
}

class EmitMacro : public EmitTest {
 protected:
  void TearDown() override {
    linkSetQueries(nullptr);
    avoidHeadResetState();
    memResetState();
    emitMacroSendResetState();
    EmitTest::TearDown();
  }
};

// ---- macros laid onto the part ----------------------------------------------------------------

// A cut along y = 0 between walls 12 beside it: a horizontal arc (kind 3) or a rising side line
// (kind 4) of length 15 swings into a wall as built. Laid onto the part, the approach and the
// retract rise over the wall instead, for both turning senses, with a ball and a flat cutter: no
// point below the resting height (of the tool less 0.05 for the arcs), no gouge along the feeds.
TEST_F(EmitMacro, MacrosBesideAWallRiseOverIt) {
  for (const int kind : {3, 4}) {
    for (const bool ball : {true, false}) {
      for (const int sense : {1, -1}) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << (ball ? " ball" : " flat") << " sense " << sense);
        const Part part({{-40, 12, 40, 40, 15}, {-40, -40, 40, -12, 15}}, ball,
                        kind == 3 ? kMacroReducedAllowance : 0.0);
        const double z = part.model->m.cutter->type == 1 ? kR : 0.0;
        PathList* path = runPath({{0, 0, z}, {10, 0, z}, {20, 0, z}});
        path->sense = sense;
        const MachiningParams m = arcParams(kind);
        // As built, the approach at the run start swings toward one wall or the other.
        ApproachParams a = m.approach;
        MoveMacro* built = approachBuildMove(kMacroApproach, {0, 0, z}, {10, 0, z}, &a, sense,
                                             nullptr, 0, nullptr);
        ASSERT_NE(built, nullptr);
        bool into = false;
        for (int i = 0; i < built->count; ++i) {
          into = into || built->points[i].z < part.rest(built->points[i].x, built->points[i].y) - 1;
        }
        approachFreeMove(built);
        ASSERT_TRUE(into) << "the fixture's wall must stand in the macro's way";

        calls().clear();
        emitReset();
        ASSERT_EQ(emitRegionPath(path, &m, part.m()), 1);
        ASSERT_EQ(emitFinish(&m, part.m()), 0);
        pathListFree(path);
        const std::vector<Call> pts = points();
        expectClearOfPart(pts, part);
        // The run itself went out at its height (the built macro passing through the wall, a clear
        // path shows that it was laid onto the part).
        EXPECT_NE(std::find_if(pts.begin(), pts.end(),
                               [&](const Call& c) {
                                 return vecDistance(c.v, {10, 0, z}) < 1e-9;
                               }),
                  pts.end());
      }
    }
  }
}

// Macros that are never laid onto the part go out point for point as built: straight up (kind 0),
// the contour ramps (8 and 28), a kind-20 macro vertical in plan, and any macro over a model of
// four-corner facets without sub-models. The ramp's collinear points would be thinned away, and
// the arc would rise over the wall, had they been dropped.
TEST_F(EmitMacro, UntestedKindsGoOutExactlyAsBuilt) {
  const Part part({{-40, 12, 40, 40, 15}}, false);
  const double z = part.rest(0, 0);
  qdtest::QuadModel quads(
      {qdtest::quadOf({-40, 12, 15}, {40, 12, 15}, {40, 40, 15}, {-40, 40, 15})},
      qdtest::makeCutter(2, kR, 0));
  quads.m.step = 0.5;
  quads.m.tolerance = 0.01;
  struct Case {
    const char* name;
    int kind;
    bool withAxes;
    const SurfaceModel* model;
  };
  const Case cases[] = {{"straight up", 0, false, part.m()},
                        {"contour ramp", 8, false, part.m()},
                        {"3D contour ramp", 28, true, part.m()},
                        {"along the axis", 20, true, part.m()},
                        {"arc over four-corner facets", 3, false, &quads.m}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathList* run = pathListNew(4, c.withAxes ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
      const Point3D axis{0, 0, 1};
      pathListInsert(run, i, {10.0 * i, 0, z}, 1, c.withAxes ? &axis : nullptr, 1);
    }
    run->sense = 1;
    MachiningParams m = arcParams(c.kind);
    m.approach.approachLength = 20;
    const Point3D up{0, 0, 1};
    MoveMacro* macro = retractBuildMacro(c.model, kMacroApproach, run->positions[0],
                                         run->positions[1], &m.approach, 1, run, 0, &up);
    ASSERT_NE(macro, nullptr);
    macro->shiftFactor = 0;
    std::vector<Point3D> built(macro->points, macro->points + macro->count);
    calls().clear();
    emitReset();
    ASSERT_EQ(emitMacroTested(macro, &m, c.model, -1), 0);
    approachFreeMove(macro);
    pathListFree(run);
    const std::vector<Call> pts = points();
    // The approach goes out from its top down to the run start: the built points in reverse.
    ASSERT_EQ(pts.size(), built.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      EXPECT_EQ(vecDistance(pts[i].v, built[built.size() - 1 - i]), 0.0) << i;
      EXPECT_EQ(pts[i].code, 1);
    }
  }
}

// A tested macro whose top the tool already stands on (within 0.01, same axis) goes out without
// a link and without the move down from the shifted top.
TEST_F(EmitMacro, MacroWhoseTopIsReachedIsEnteredWithoutALink) {
  const Part part({}, true);
  const double z = part.rest(0, 0);
  MachiningParams m = arcParams(3);
  ApproachParams a = m.approach;
  MoveMacro* macro =
      approachBuildMove(kMacroApproach, {0, 0, z}, {10, 0, z}, &a, 1, nullptr, 0, nullptr);
  ASSERT_NE(macro, nullptr);
  macro->shiftFactor = 5;
  const Point3D top = macro->points[macro->count - 1];
  ASSERT_EQ(emitPathPoint(vecAdd(top, {0.004, 0, 0}), 1), 0);
  calls().clear();
  ASSERT_EQ(emitMacroTested(macro, &m, part.m(), 0), 0);
  approachFreeMove(macro);
  const std::vector<Call> pts = points();
  ASSERT_FALSE(pts.empty());
  EXPECT_LT(highest(pts), z + 1e-9);  // nothing went up to the shifted top or the plane
  EXPECT_LT(vecDistance(pts.back().v, {0, 0, z}), 1e-4);
}

// ---- the helix collision test -------------------------------------------------------------------

// A helix of radius 5 about the start: a wall whose face the tool's edge would reach on the
// circle (gap below 5) collides, a wall farther away does not; a wall lower than 0.1 above the
// start and a plate alone never do; only kind 6 is tested. Ball and flat cutter alike.
TEST_F(EmitMacro, HelixCollidesWithAWallWithinItsRadius) {
  struct Case {
    double gap;  // from the tool's edge at the start to the wall face
    double wallTop;
    int kind;
    int expect;
  };
  const Case cases[] = {{3, 20, 6, 1},   {4.9, 20, 6, 1}, {5.2, 20, 6, 0}, {8, 20, 6, 0},
                        {3, 0.05, 6, 0}, {3, 20, 8, 0},   {-1, 0, 6, 0}};
  for (const bool ball : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (ball ? "ball" : "flat") << " gap " << c.gap << " top "
                                      << c.wallTop << " kind " << c.kind);
      std::vector<Block> blocks;
      if (c.gap >= 0) blocks.push_back({kR + c.gap, -40, 60, 40, c.wallTop});
      const Part part(blocks, ball);
      const Point3D start{0, 0, part.rest(0, 0)};
      ApproachParams a;
      a.approachKind = static_cast<std::int16_t>(c.kind);
      a.helixRadius = 5;
      a.stepAngle = 5 * kDeg;
      const MachiningParams m = arcParams(6);
      EXPECT_EQ(emitHelixCollides(&m, part.m(), start, a), c.expect);
    }
  }
}

// ---- near links dropped along the part ----------------------------------------------------------

// Two runs whose starts are near: the tool stays down and goes over a low ridge by the link
// dropped along the part, never below it; over a wall taller than the drop step it falls back to
// the link over the clearance plane.
TEST_F(EmitMacro, NearLinkIsDroppedOverALowRidgeAndGoesUpOverAWall) {
  struct Case {
    double ridge;
    bool stays;
  };
  for (const bool ball : {true, false}) {
    for (const Case c : {Case{0.3, true}, Case{12, false}}) {
      SCOPED_TRACE(testing::Message() << (ball ? "ball" : "flat") << " ridge " << c.ridge);
      const Part part({{-40, 18, 40, 22, c.ridge}}, ball);
      const double z = part.rest(0, 0);
      const double z40 = part.rest(0, 40);
      ASSERT_EQ(z40, z);
      PathList* path =
          runPath({{-20, 0, z}, {0, 0, z}, {0, 40, z}, {0, 40, z}, {-20, 40, z}}, {0, 0, 2, 0, 0});
      MachiningParams m = arcParams(0);
      m.stayDown = 1;
      m.stayDownDistance = 100;
      m.approach.approachLength = 3;
      m.approach.retractLength = 3;
      calls().clear();
      emitReset();
      ASSERT_EQ(emitRegionPath(path, &m, part.m()), 1);
      pathListFree(path);
      // The points between the first run's end and the second run's start.
      const std::vector<Call> all = points();
      std::vector<Call> link;
      bool in = false;
      for (const Call& p : all) {
        if (vecDistance(p.v, {0, 0, z}) < 1e-9) in = true;
        if (in) link.push_back(p);
        if (in && vecDistance(p.v, {0, 40, z}) < 1e-9) break;
      }
      ASSERT_GE(link.size(), 2u);
      expectClearOfPart(all, part);
      if (c.stays) {
        EXPECT_LT(highest(link), z + 1.0);
        EXPECT_GT(highest(link), z + 0.2);  // it did rise over the ridge
        for (const Call& p : link) EXPECT_EQ(p.code, 1);
      } else {
        EXPECT_EQ(highest(link), kPlane);
      }
    }
  }
}

// ---- the holder check through the query seam ----------------------------------------------------

int checksAsked = 0;
int checkFree(MachiningParams*, PathList*, int) {
  ++checksAsked;
  return 1;
}
int checkCollides(MachiningParams*, PathList* path, int) {
  ++checksAsked;
  if (path->count > 1) path->count = 1;  // cut before the first colliding point
  return -2;
}
int checkRemovesAll(MachiningParams*, PathList* path, int) {
  ++checksAsked;
  path->count = 0;
  return -2;
}

// With a holder check set up, a near link whose holder check fails goes over the clearance plane;
// a free one stays down. The keep-ends mode the check ran with is back afterwards.
TEST_F(EmitMacro, NearLinkFallsBackWhenTheHolderCheckFails) {
  const Part part({}, false);
  const double z = part.rest(0, 0);
  int grid = 0;  // any grid: the holder check is set up
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free ? "free" : "collides");
    const LinkQueries q{nullptr, free ? checkFree : checkCollides};
    linkSetQueries(&q);
    avoidSetKeepEnds(7);
    checksAsked = 0;
    MachiningParams m = arcParams(0);
    m.holderGrid = &grid;
    m.stayDown = 1;
    emitReset();
    ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
    calls().clear();
    ASSERT_EQ(emitConnectMacro({0, 20, z}, {0, 30, z}, 1, &m, part.m()), 0);
    EXPECT_EQ(checksAsked, 1);
    EXPECT_EQ(avoidKeepEnds(), 7);
    const std::vector<Call> pts = points();
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(highest(pts), free ? z : kPlane);
    EXPECT_LT(vecDistance(pts.back().v, {0, 20, z}), 1e-4);
  }
}

// A tested macro whose points the holder check removes all gives -2 and sends nothing; a check
// that keeps some sends what is left.
TEST_F(EmitMacro, MacroLeftWithoutPointsByTheHolderCheckGivesMinus2) {
  const Part part({}, true);
  const double z = part.rest(0, 0);
  int grid = 0;
  MachiningParams m = arcParams(3);
  m.holderGrid = &grid;
  const LinkQueries q{nullptr, checkRemovesAll};
  linkSetQueries(&q);
  ApproachParams a = m.approach;
  MoveMacro* macro =
      approachBuildMove(kMacroRetract, {0, 0, z}, {-10, 0, z}, &a, 1, nullptr, 0, nullptr);
  ASSERT_NE(macro, nullptr);
  ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
  calls().clear();
  checksAsked = 0;
  EXPECT_EQ(emitMacroTested(macro, &m, part.m(), -1), -2);
  EXPECT_EQ(checksAsked, 1);
  EXPECT_TRUE(points().empty());
  approachFreeMove(macro);
}

// ---- the far links by the rapid-link switch ----------------------------------------------------

// Whatever "*ZUST_EILGANG" and "*CHECK_ZLIFT" say, a far start is reached clear of the part and
// the tool ends at the target: over the clearance plane, or below it by the direct link; a start
// the tool stands on needs no move.
TEST_F(EmitMacro, FarLinksReachTheTargetClearOfThePart) {
  const Part part({{-10, 10, 10, 30, 20}}, true);
  const double z = part.rest(0, 0);
  for (const int zust : {0, 1, 2}) {
    for (const int zlift : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "zust " << zust << " zlift " << zlift);
      MachiningParams m = arcParams(0);
      m.rapidInfeed = static_cast<std::int16_t>(zust);
      m.checkZLift = static_cast<std::int16_t>(zlift);
      emitReset();
      calls().clear();
      ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
      ASSERT_EQ(emitConnectMacro({0, 40, z}, {0, 50, z}, 0, &m, part.m()), 0);
      const std::vector<Call> pts = points();
      EXPECT_LT(vecDistance(pts.back().v, {0, 40, z}), 1e-9);
      // The direct link ("*ZUST_EILGANG" 1) bridges the wall below the plane; the others go over
      // the plane.
      if (zust == 1) {
        EXPECT_LT(highest(pts), kPlane);
        EXPECT_GT(highest(pts), 20.0);
      } else {
        EXPECT_EQ(highest(pts), kPlane);
      }
      expectClearOfPart(pts, part);
      calls().clear();
      ASSERT_EQ(emitConnectMacro({0, 40, z}, {0, 50, z}, 0, &m, part.m()), 0);
      EXPECT_TRUE(points().empty());
    }
  }
}

// At an axis change of a near start with "*SEG_OPT" set, the connect macro turns the axis: sent
// after a move, it loops up from the last point; with a step angle of 0 no macro can be built: -1
// and nothing sent. emitMacroTested switches "*SEG_OPT" off for its own link.
TEST_F(EmitMacro, AxisChangeWithSegmentsSendsTheConnectMacro) {
  const Part part({}, true);
  const double z = part.rest(0, 0);
  MachiningParams m = arcParams(0);
  m.segmentOpt = 1;
  m.stayDown = 1;
  m.segmentRadius = 2.0;
  m.segmentHeight = 3.0;
  const Point3D turned{0, std::sin(0.2), std::cos(0.2)};
  ASSERT_EQ(emitPathPoint({-5, 0, z}, 1), 0);
  ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
  emitState().macroAxis = turned;
  calls().clear();
  EXPECT_EQ(emitConnectMacro({0, 20, z}, {0, 30, z}, 1, &m, part.m()), 0);
  const std::vector<Call> sent = points();
  // 52 loop points at 7 degrees and two lift points, less the loop's start at the last point and
  // the lift point that repeats its neighbour.
  ASSERT_EQ(sent.size(), 52u);
  EXPECT_GT(highest(sent), z + 3.0);
  EXPECT_LT(highest(sent), z + 3.0 + 2 * 2.0 + 1e-9);
  expectClearOfPart(sent, part);
  emitReset();
  ASSERT_EQ(emitPathPoint({-5, 0, z}, 1), 0);
  ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
  emitState().path.outputAxis = Point3D{0, 0, 1};
  emitState().macroAxis = turned;
  calls().clear();
  m.approach.stepAngle = 0;
  EXPECT_EQ(emitConnectMacro({0, 20, z}, {0, 30, z}, 1, &m, part.m()), -1);
  EXPECT_TRUE(points().empty());
  m.approach.stepAngle = 7 * kDeg;
  ApproachParams a = m.approach;
  MoveMacro* macro =
      approachBuildMove(kMacroApproach, {0, 20, z}, {0, 30, z}, &a, 1, nullptr, 0, nullptr);
  ASSERT_NE(macro, nullptr);
  EXPECT_EQ(emitMacroTested(macro, &m, part.m(), 1), 0);
  approachFreeMove(macro);
  EXPECT_FALSE(points().empty());
}

// ---- gouge tests and the lift gap ---------------------------------------------------------------

// The gouge tests measure the distance to the nearest triangle against R - 2 tol: a path is cut
// before its first point that close; a move is sampled every R up to a, and two coinciding points
// test a alone.
TEST_F(EmitMacro, GougeTestsAgainstTheDistanceToThePlate) {
  const Part part({}, true);
  const SurfaceModel* model = part.m();
  const double t = kR - 2 * model->tolerance;
  struct Case {
    Point3D a, b;
    int expect;
  };
  const Case cases[] = {{{0, 0, t + 0.01}, {0, 0, t + 0.01}, 1},
                        {{0, 0, t - 0.01}, {0, 0, t - 0.01}, 0},
                        {{0, 0, t - 0.01}, {0, 0, 50}, 0},
                        {{0, 0, 50}, {0, 0, t - 0.01}, 1},  // b itself is not a sample
                        {{40, 0, t + 1}, {0, 0, t + 1}, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(emitMoveGouges(c.a, c.b, model), c.expect) << c.a.z << " " << c.b.z;
  }
  PathList* p = runPath({{0, 0, 30}, {0, 0, 20}, {0, 0, t + 0.001}, {0, 0, t - 0.001}, {0, 0, 30}});
  EXPECT_EQ(emitMacroGouges(p, model), 0);
  EXPECT_EQ(p->count, 3);
  EXPECT_EQ(emitMacroGouges(p, model), 1);
  pathListFree(p);
}

// The gap a link keeps above the clearance height: a tool of the shank's radius dropped over a
// wall between the two points rises above plane - distance by the wall's excess (flat) or by the
// excess and the ball's radius (ball, whose reference is its centre), by the checker's drop.
TEST_F(EmitMacro, ProfileLiftGapOverAWall) {
  for (const bool ball : {true, false}) {
    for (const double top : {10.0, 18.0}) {
      SCOPED_TRACE(testing::Message() << (ball ? "ball" : "flat") << " top " << top);
      const Part part({{-40, 18, 40, 22, top}}, ball);
      part.model->m.cutter->shankDiameter = 30;  // radius 15 for the gap's drop
      MachiningParams m = arcParams(0);
      m.clearancePlane = 20;
      m.clearanceDistance = 5;
      double gap = -1;
      const int r = emitProfileLiftGap({0, 40, 0}, &m, {0, 0, 0}, part.m(), &gap);
      const tpc::Tool wide = ball ? tpc::Tool::ball(15) : tpc::Tool::flat(15);
      const double rise = tpc::dropPlain(part.mesh, wide, 0, 0, 20) + (ball ? 15 : 0) - 15;
      const double expect = std::fmax(0.0, rise);
      EXPECT_NEAR(gap, expect, 0.02);
      EXPECT_EQ(r, expect > 1e-5 ? 1 : 0);
    }
  }
}

}  // namespace

namespace {

// The highest point of the tool dropped along a line 9.97 from a wall's face at the line's own
// height: a full-size ball rises over the wall's edge, one whose allowance is still reduced by
// 0.05 passes beside it.
double grazingDropTop(const Part& part, const MachiningParams& m) {
  GuideCurve* guide = guideFromTwoPoints({-20, 2.03, kR}, {20, 2.03, kR});
  PathList* p = emitDropGuidePath(part.m(), guide, &m);
  guideFree(guide);
  double top = -1;
  for (int i = 0; p != nullptr && i < p->count; ++i) top = std::fmax(top, p->positions[i].z);
  pathListFree(p);
  return top;
}

// Memory fails at the first, second, ... allocation of a tested arc retract: each run ends with
// 0 or a negative result, sends the macro laid onto the part or as built, and leaves the
// allowance reduction and the keep-ends mode as they were.
TEST_F(EmitMacro, FlagsAreRestoredWhenMemoryFailsAnywhere) {
  const Part part({{-40, 12, 40, 40, 15}}, true);
  int grid = 0;
  MachiningParams m = arcParams(3);
  m.holderGrid = &grid;
  const LinkQueries q{nullptr, checkFree};
  linkSetQueries(&q);
  ASSERT_GT(grazingDropTop(part, m), 15.0);
  int untested = 0;
  for (long n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    ApproachParams a = m.approach;
    MoveMacro* macro =
        approachBuildMove(kMacroRetract, {0, 0, kR}, {-10, 0, kR}, &a, 1, nullptr, 0, nullptr);
    ASSERT_NE(macro, nullptr);
    avoidSetKeepEnds(7);
    emitReset();
    ASSERT_EQ(emitPathPoint({0, 0, kR}, 1), 0);
    checksAsked = 0;
    memTestFailAt(n);
    const int r = emitMacroTested(macro, &m, part.m(), -1);
    memTestFailAt(0);
    approachFreeMove(macro);
    EXPECT_LE(r, 0);
    untested += checksAsked == 0 ? 1 : 0;
    EXPECT_EQ(avoidKeepEnds(), 7);
    EXPECT_GT(grazingDropTop(part, m), 15.0);
  }
  EXPECT_GT(untested, 0);  // some failures hit the drop, whose macro then went out as built
}

}  // namespace

namespace {

// ---- the direct link's fallback -----------------------------------------------------------------

bool blockAfterFirst = false;  // every link after the first finds no way
int linkCallCount = 0;
// The link move as the emitter sees it: -2 when blocked, else up to the clearance plane, across
// and down, 1 (done).
int fakeLink(const SurfaceModel* /*model*/, const MachiningParams* params, const Point3D* last,
             const Point3D* next, const Point3D& /*fromAxis*/, const Point3D& /*toAxis*/) {
  ++linkCallCount;
  if (blockAfterFirst && linkCallCount > 1) return -2;
  double zc = params->clearancePlane;
  if (last != nullptr) {
    zc = std::fmax(zc, last->z);
    if (emitPathPoint(Point3D{last->x, last->y, zc}, 0) < 0) return -3;
  }
  if (next == nullptr) return 1;
  zc = std::fmax(zc, next->z);
  if (emitPathPoint(Point3D{next->x, next->y, zc}, 0) < 0) return -3;
  if (emitPathPoint(*next, 1) < 0) return -3;
  return 1;
}

// A link move that finds no way (the direct link and its fallback over the clearance plane both
// blocked) stops the emission with -4 before the next run instead of feeding straight to its
// start through the material; a link that is done counts as success.
TEST_F(EmitMacro, BlockedLinkStopsTheEmission) {
  const Part part({{-10, 10, 10, 30, 20}}, false);
  const double z = part.rest(0, 0);
  for (const bool blocked : {false, true}) {
    for (const int zlift : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "blocked " << blocked << " zlift " << zlift);
      emitSetLinkMoveFn(fakeLink);
      blockAfterFirst = blocked;
      linkCallCount = 0;
      MachiningParams m = arcParams(0);
      m.approach.approachLength = 3;
      m.approach.retractLength = 3;
      m.rapidInfeed = 1;
      m.checkZLift = static_cast<std::int16_t>(zlift);
      PathList* path =
          runPath({{0, 0, z}, {0, -10, z}, {0, 40, z}, {0, 40, z}, {0, 50, z}}, {0, 0, 2, 0, 0});
      calls().clear();
      emitReset();
      ASSERT_EQ(emitPathPoint({0, 5, z + 3}, 0), 0);  // the tool stands above the first start
      const int r = emitRegionPath(path, &m, part.m());
      pathListFree(path);
      EXPECT_EQ(r, blocked ? -4 : 1);
      EXPECT_GE(linkCallCount, 2);
      const std::vector<Call> pts = points();
      const bool secondRunCut = std::any_of(pts.begin(), pts.end(), [&](const Call& p) {
        return vecDistance(p.v, {0, 50, z}) < 1e-9;
      });
      EXPECT_EQ(secondRunCut, !blocked);
      if (!blocked) expectClearOfPart(pts, part);
    }
  }
}

}  // namespace

namespace {

// The run-start reset puts the real holder queries and the real link move back.
TEST_F(EmitMacro, RunResetRemovesTheFakeQueriesAndLink) {
  const LinkQueries q{nullptr, checkFree};
  linkSetQueries(&q);
  emitSetLinkMoveFn(fakeLink);
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(linkQueries().checkPath, &holderCheckPath);
  emitSetCallbacks(recordPoint, nullptr, recordEnd);
  linkCallCount = 0;
  MachiningParams m = arcParams(0);
  EXPECT_GE(emitLinkMove(nullptr, kPlane, 0, 0, &m, {0, 40, 0}), 0);
  EXPECT_EQ(linkCallCount, 0);
}

}  // namespace

namespace {

// A retract of an approach-only kind holds only the run's end: laid onto the part it is that
// point, and the retract is the move along the tool axis alone.
TEST_F(EmitMacro, OnePointRetractIsTheMoveAlongTheAxis) {
  for (const bool ball : {true, false}) {
    const Part part({}, ball);
    const double z = part.rest(0, 0);
    MachiningParams m = arcParams(6);
    m.approach.helixRadius = 5;
    ApproachParams a = m.approach;
    const Point3D up{0, 0, 1};
    MoveMacro* macro =
        retractBuildMacro(part.m(), kMacroRetract, {0, 0, z}, {-10, 0, z}, &a, 1, nullptr, 0, &up);
    ASSERT_NE(macro, nullptr);
    ASSERT_EQ(macro->count, 1);
    macro->shiftFactor = 4;
    emitReset();
    ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
    calls().clear();
    EXPECT_EQ(emitMacroTested(macro, &m, part.m(), -1), 0);
    approachFreeMove(macro);
    const std::vector<Call> pts = points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_LT(vecDistance(pts[0].v, {0, 0, z + 4}), 1e-9);
  }
}

}  // namespace

namespace {

// Five-axis output: every point of a dropped approach goes out with the macro axis, every point
// of a dropped retract with the axis the tool had at the run's end.
TEST_F(EmitMacro, DroppedMacrosCarryOneAxis) {
  const Part part({}, true);
  const double z = part.rest(0, 0);
  emitSetAxisCallback(recordAxis);
  const Point3D tilted{std::sin(0.3), 0, std::cos(0.3)};
  const Point3D up{0, 0, 1};
  for (const int type : {kMacroApproach, kMacroRetract}) {
    SCOPED_TRACE(type == kMacroApproach ? "approach" : "retract");
    MachiningParams m = arcParams(3);
    m.approach.approachLength = 8;
    m.approach.retractLength = 8;
    ApproachParams a = m.approach;
    emitReset();
    emitState().path.outputAxis = up;
    ASSERT_EQ(emitPathPoint({0, 0, z}, 1), 0);
    emitState().macroAxis = tilted;
    MoveMacro* macro =
        retractBuildMacro(part.m(), type, {0, 0, z}, {-10, 0, z}, &a, 1, nullptr, 0, &up);
    ASSERT_NE(macro, nullptr);
    macro->shiftFactor = 0;
    calls().clear();
    ASSERT_EQ(emitMacroTested(macro, &m, part.m(), type == kMacroApproach ? 0 : -1), 0);
    approachFreeMove(macro);
    // The axis sent before each feed point of the macro.
    const Point3D want = type == kMacroApproach ? tilted : up;
    Point3D axis{0, 0, 0};
    int feeds = 0;
    for (const Call& c : calls()) {
      if (c.what == 'A') axis = c.v;
      if (c.what == 'P' && c.code == 1) {
        ++feeds;
        EXPECT_LT(vecDistance(axis, want), 1e-12) << c.v.x << " " << c.v.y;
      }
    }
    EXPECT_GT(feeds, 3);
  }
}

}  // namespace
