// Tests of the lift of a path along its tool axes: with a vertical axis every point lands where
// the point drop of a flat end mill rests, the lifted path clears the model at every point and is
// not refined again, the limit turns a point into a break, a clear path stays as it is, the marks
// of four-corner models go, and the chord pull of the last point stays inside the path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/path_list.h"
#include "model/axis_contact.h"
#include "model/path_lift.h"
#include "model_fixture.h"
#include "path_fixture.h"

namespace {

using qdtest::makeCutter;
using qdtest::QuadModel;
using qdtest::TriModel;

class PathLiftTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    contactLiftResetState();
    contactResetState();
  }
};

// A ridge along y: a roof rising from z = 0 at x = 0 and x = 20 to z = 6 at x = 10.
std::vector<Tri3D> ridgeTris() {
  const Point3D a{0, -20, 0}, b{0, 20, 0}, c{10, 20, 6}, d{10, -20, 6};
  const Point3D e{20, -20, 0}, f{20, 20, 0};
  return {Tri3D{{a, b, c}}, Tri3D{{a, c, d}}, Tri3D{{d, c, f}}, Tri3D{{d, f, e}}};
}

// Points along x at z = -5 below the ridge, vertical axes, parameters by length.
PathList* lineBelow(double x0, double x1, int n) {
  PathList* p = pathListNew(n + 1, 1);
  const Point3D up{0, 0, 1};
  for (int i = 0; i < n; ++i) {
    const double x = x0 + (x1 - x0) * i / (n - 1);
    pathListInsert(p, x - x0, {x, 0, -5}, kPathKindMade, &up, 1);
  }
  return p;
}

void setUpModel(SurfaceModel* m) {
  m->tolerance = 0.01;
  m->step = 1.0;
}

TEST_F(PathLiftTest, VerticalLiftLandsOnThePointDrop) {
  TriModel m(ridgeTris(), makeCutter(2, 2, 0));
  setUpModel(&m.m);
  PathGuard path{lineBelow(2, 18, 9)};
  EXPECT_EQ(contactLiftPath(&m.m, path.p, 50, nullptr, 0, nullptr), 1);
  ASSERT_GT(path.p->count, 9);  // the bends at the crest were refined
  for (int i = 0; i < path.p->count; ++i) {
    const Point3D p = path.p->positions[i];
    Point3D landed{};
    int flag = 0;
    ASSERT_GT(contactDropAtPoint(&m.m, {p.x, p.y, -5}, &landed, &flag), 0);
    EXPECT_NEAR(p.z, landed.z, 1e-6) << "x " << p.x;
    // The sweep at the lifted point finds nothing left to clear.
    double lift = 0;
    Point3D contact{};
    contactDropAlongAxis(&m.m, nullptr, 0, p, {0, 0, -1}, 50, &lift, &contact);
    EXPECT_LT(lift, m.m.tolerance) << "x " << p.x;
  }
  // The flat end mill of radius 2 rests on the ridge's crest between x = 8 and 12: the bend there
  // was refined, and a second lift finds nothing to move or to insert.
  const int count = path.p->count;
  std::vector<Point3D> before(path.p->positions, path.p->positions + count);
  contactLiftPath(&m.m, path.p, 50, nullptr, 0, nullptr);
  ASSERT_EQ(path.p->count, count);
  for (int i = 0; i < count; ++i) EXPECT_NEAR(path.p->positions[i].z, before[i].z, 1e-9);
}

TEST_F(PathLiftTest, TiltedAxisLiftsAlongTheAxis) {
  TriModel m(ridgeTris(), makeCutter(1, 1, 1));
  setUpModel(&m.m);
  const Point3D axis{-std::sqrt(0.5), 0, std::sqrt(0.5)};
  PathGuard path{pathListNew(4, 1)};
  pathListInsert(path.p, 0, {5, 0, 0}, kPathKindMade, &axis, 1);
  PathLiftOptions o{};
  contactLiftOptionsInit(&o);
  o.noRefine = 1;
  EXPECT_EQ(contactLiftPath(&m.m, path.p, 50, nullptr, 0, &o), 1);
  const Point3D p = path.p->positions[0];
  // Moved along the axis only, and clear of the model afterwards.
  EXPECT_NEAR(p.y, 0, 1e-12);
  EXPECT_NEAR((p.x - 5) / -std::sqrt(0.5), p.z / std::sqrt(0.5), 1e-9);
  EXPECT_GT(p.z, 0);
  double lift = 0;
  Point3D contact{};
  contactDropAlongAxis(&m.m, nullptr, 0, p, vecScale(-1.0, axis), 50, &lift, &contact);
  EXPECT_LT(lift, m.m.tolerance);
}

TEST_F(PathLiftTest, LimitTurnsAPointIntoABreak) {
  TriModel m(ridgeTris(), makeCutter(2, 2, 0));
  setUpModel(&m.m);
  PathGuard path{lineBelow(2, 18, 3)};  // x = 2, 10, 18; the middle needs a lift of 11
  PathLiftOptions o{};
  contactLiftOptionsInit(&o);
  o.limitLift = 1;
  o.maxLift = 8;
  o.noRefine = 1;
  EXPECT_EQ(contactLiftPath(&m.m, path.p, 50, nullptr, 0, &o), 1);
  EXPECT_EQ(pathListClass(path.p, 1), kPathClassGap);
  EXPECT_DOUBLE_EQ(path.p->positions[1].z, -5);
  EXPECT_NEAR(path.p->positions[0].z, 1.2 * 4 / 2, 1e-9);  // flat R 2 at x 2 rests at z(4)
  EXPECT_NE(pathListClass(path.p, 0), kPathClassGap);
}

TEST_F(PathLiftTest, ClearPathIsUnchangedAndNoMarkSurvives) {
  const std::vector<Tri3D> tris = ridgeTris();
  std::vector<QuadFacet> quads;
  for (const Tri3D& t : tris) quads.push_back(qdtest::quadOf(t.v[0], t.v[1], t.v[2], t.v[2]));
  TriModel tm(tris, makeCutter(1, 1, 1));
  QuadModel qm(quads, makeCutter(1, 1, 1));
  setUpModel(&tm.m);
  setUpModel(&qm.m);
  struct Case {
    SurfaceModel* m;
    int clear;
  };
  for (const Case& c : {Case{&tm.m, 0}, Case{&qm.m, 1}}) {
    PathGuard above{pathListNew(4, 1)};
    const Point3D up{0, 0, 1};
    for (int i = 0; i < 3; ++i) pathListInsert(above.p, i, {5.0 * i, 0, 20}, kPathKindMade, &up, 1);
    EXPECT_EQ(contactLiftPath(c.m, above.p, 5, nullptr, 0, nullptr), c.clear) << c.m->facetType;
    ASSERT_EQ(above.p->count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(above.p->positions[i].z, 20);
    PathGuard below{lineBelow(2, 18, 5)};
    EXPECT_EQ(contactLiftPath(c.m, below.p, 50, nullptr, 0, nullptr), 1);
    for (int i = 0; i < below.p->count; ++i) {
      EXPECT_NE(pathListClass(below.p, i), kPathClassFilterMark) << c.m->facetType << " " << i;
      EXPECT_GT(below.p->positions[i].z, -5) << c.m->facetType << " " << i;
    }
  }
}

// The chord pull of the last point reads only real neighbours (checked under the sanitizers).
TEST_F(PathLiftTest, ChordPullOfTheLastPoint) {
  const Point3D up{0, 0, 1};
  PathGuard path{pathListNew(3, 1)};
  pathListInsert(path.p, 0, {0, 0, 0}, kPathKindMade, &up, 1);
  pathListInsert(path.p, 1, {1, 0, 3}, kPathKindMade, &up, 1);
  contactPullToChord(path.p, 1);
  EXPECT_DOUBLE_EQ(path.p->positions[1].z, 0);  // pulled down to its one neighbour
  contactPullToChord(path.p, 0);
  EXPECT_DOUBLE_EQ(path.p->positions[0].z, 0);  // nothing below it
}

}  // namespace
