// Tests of the sweeps along the tool axis: for random directions the sweep must land where the
// vertical point drop lands on the mesh turned so that the direction points down (ball, flat end
// mill and torus; triangle and four-corner twins; the real sphere on its plate, random triangles
// and a terrain), the ball against brute-force distances, cones against the closed form on a
// plane, the acceptance rules of the sweep and of the tool-axis check, and the link-move setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "model/axis_contact.h"
#include "model/point_drop.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"

namespace {

using qdtest::makeCutter;
using qdtest::QuadModel;
using qdtest::TriModel;

// The sweep and the turned point drop agree to this. Calibrated once on the tables below (the
// largest difference seen was 3e-12, a torus on random triangles, on meshes 100 wide): the turn
// costs a few roundings.
constexpr double kOracleTol = 1e-10;

class AxisContactTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    contactResetState();
    dropPointResetState();
    dropResetState();
  }
};

// ---- the test's own rotation and vertical drop ------------------------------------------------

// The rotation that takes the unit direction d to (0, 0, -1), by Rodrigues' formula.
struct Turn {
  double m[3][3];
  Point3D apply(const Point3D& p) const {
    return Point3D{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
                   m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
                   m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
  }
};

Turn turnDown(const Point3D& d) {
  Turn t{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Point3D down{0, 0, -1};
  const Point3D k = vecCross(d, down);
  const double s = vecLength(k), c = vecDot(d, down);
  if (s < 1e-12) {
    if (c < 0) t.m[1][1] = t.m[2][2] = -1;  // d = +z: half a turn about x
    return t;
  }
  const Point3D u = vecScale(1.0 / s, k);
  const double kx[3][3] = {{0, -u.z, u.y}, {u.z, 0, -u.x}, {-u.y, u.x, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double k2 = 0;
      for (int l = 0; l < 3; ++l) k2 += kx[i][l] * kx[l][j];
      t.m[i][j] = (i == j ? 1.0 : 0.0) + s * kx[i][j] + (1 - c) * k2;
    }
  }
  return t;
}

double tipOffsetOf(const CutterShape& c) {
  if (c.type == kCutterBall) return c.radius;
  if (c.type == kCutterTorus) return c.cornerRadius;
  return 0.0;
}

// How far the cutter standing at p must move back along -d to clear the triangles, by the
// vertical point drop on the turned triangles (may be negative: the cutter is clear by that much).
// Nothing under the cutter: -inf. The drop passes over every triangle whose plan box lies beyond
// the cutter's reach before it looks at the triangle's height, so the model holds only those in
// reach (sorted as a loader sorts them; with a margin): the same drop as on the whole turned mesh,
// from below the whole mesh's box to above it, without sorting a mesh for every query.
double turnedDropLift(const std::vector<Tri3D>& tris, const CutterShape& cutter, const Point3D& p,
                      const Point3D& d) {
  const Turn t = turnDown(d);
  const Point3D q = t.apply(p);
  const double reach = dropPlanReach(cutter) + 1.0;
  std::vector<Tri3D> near;
  double zlo = INFINITY, zhi = -INFINITY;
  for (const Tri3D& tri : tris) {
    const Tri3D u{{t.apply(tri.v[0]), t.apply(tri.v[1]), t.apply(tri.v[2])}};
    Point3D lo, hi;
    qdtest::boxOfPoints(u.v, 3, &lo, &hi);
    zlo = std::min(zlo, lo.z);
    zhi = std::max(zhi, hi.z);
    if (hi.x >= q.x - reach && lo.x <= q.x + reach && hi.y >= q.y - reach && lo.y <= q.y + reach)
      near.push_back(u);
  }
  if (near.empty()) return -INFINITY;
  TriModel m(near, cutter);
  dropSetTriModel(m.m.triangles, m.m.facetMin, m.m.facetMax, -1e9, 1e9, 0);
  Point3D pos{q.x, q.y, zlo - cutter.radius - 1.0};
  Point3D contact;
  int kind = 0;
  const int r = dropPointTris(&pos, zhi + cutter.radius, &cutter, nullptr, 0, &contact, &kind);
  if (r == 0) return -INFINITY;
  return pos.z - tipOffsetOf(cutter) - q.z;
}

Point3D randomDirection(std::mt19937_64& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  for (;;) {
    const Point3D v{n(rng), n(rng), n(rng)};
    const double l = vecLength(v);
    if (l > 1e-3) return vecScale(1.0 / l, v);
  }
}

// ---- meshes -----------------------------------------------------------------------------------

enum class MeshKind { SphereOnPlate, RandomTriangles, Terrain };
enum class Form { Triangles, Quads };

struct OracleCase {
  const char* name;
  MeshKind mesh;
  Form form;
  CutterShape cutter;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

// The mesh as four-corner facets: the terrain's cells as they are (two triangles each, in the
// split the twins use), every other triangle as a facet that repeats its third corner.
std::vector<QuadFacet> quadsOf(const std::vector<Tri3D>& tris, bool pairs) {
  std::vector<QuadFacet> q;
  if (pairs) {
    for (std::size_t i = 0; i + 1 < tris.size(); i += 2) {
      q.push_back(qdtest::quadOf(tris[i].v[0], tris[i].v[1], tris[i].v[2], tris[i + 1].v[2]));
    }
    return q;
  }
  for (const Tri3D& t : tris) q.push_back(qdtest::quadOf(t.v[0], t.v[1], t.v[2], t.v[2]));
  return q;
}

std::vector<Tri3D> meshOf(MeshKind kind) {
  switch (kind) {
    case MeshKind::SphereOnPlate: {
      Tri3List* l = stlRead(qdtest::dataPath("sphere_on_plate.stl").c_str());
      std::vector<Tri3D> tris;
      if (l != nullptr) tris.assign(l->items, l->items + l->count);
      lstBox3Free(l);
      return tris;
    }
    case MeshKind::RandomTriangles: return qdtest::randomSoup(400, 100.0, 7);
    case MeshKind::Terrain: return qdtest::terrainMesh(24, 100.0);
  }
  return {};
}

class SweepOracle : public AxisContactTest, public ::testing::WithParamInterface<OracleCase> {};

// For random directions the sweep lands where the vertical drop lands on the turned mesh; straight
// down it is that drop. Quads are their two triangles (c0, c1, c2) and (c0, c2, c3).
TEST_P(SweepOracle, LandsWhereTheTurnedDropLands) {
  const OracleCase& c = GetParam();
  if (c.mesh == MeshKind::SphereOnPlate) QDTEST_SKIP_WITHOUT_REAL_MESHES();
  const std::vector<Tri3D> tris = meshOf(c.mesh);
  ASSERT_FALSE(tris.empty());
  const bool pairs = c.mesh == MeshKind::Terrain;
  const std::vector<QuadFacet> quads = quadsOf(tris, pairs);
  // What the quad twin must see: each facet's two triangles.
  std::vector<Tri3D> seen;
  if (c.form == Form::Quads) {
    for (const QuadFacet& q : quads) {
      const Point3D a = modelQuadCorner(q, 0), b = modelQuadCorner(q, 1);
      const Point3D e = modelQuadCorner(q, 2), f = modelQuadCorner(q, 3);
      seen.push_back(Tri3D{{a, b, e}});
      seen.push_back(Tri3D{{a, e, f}});
    }
  } else {
    seen = tris;
  }
  TriModel tm(tris, c.cutter);
  QuadModel qm(quads, c.cutter);
  const SurfaceModel& model = c.form == Form::Quads ? qm.m : tm.m;

  std::mt19937_64 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, seen.size() - 1);
  std::uniform_real_distribution<double> jitter(-10.0, 10.0);
  constexpr double kLength = 1000.0;  // the start lies beyond the mesh: no contact behind it
  int hits = 0, misses = 0;
  double worst = 0;
  for (int i = 0; i < 160; ++i) {
    const Point3D d = i % 8 == 0 ? Point3D{0, 0, -1} : randomDirection(rng);
    const Tri3D& near = seen[pick(rng)];
    const Point3D p{near.v[0].x + jitter(rng), near.v[0].y + jitter(rng),
                    near.v[0].z + jitter(rng)};
    double lift = -1;
    Point3D k;
    const int r = contactDropAlongAxis(&model, nullptr, 0, p, d, kLength, &lift, &k);
    const double want = turnedDropLift(seen, c.cutter, p, d);
    if (std::fabs(want - kContactMinLift) < 1e-6) continue;  // on the acceptance edge
    if (want >= kContactMinLift) {
      ++hits;
      ASSERT_EQ(r, 1) << i;
      const double tol = d.z == -1 ? 1e-9 : kOracleTol;
      EXPECT_NEAR(lift, want, tol) << i;
      worst = std::max(worst, std::fabs(lift - want));
    } else {
      ++misses;
      ASSERT_EQ(r, 0) << i << " want " << want << " got " << lift;
      EXPECT_EQ(lift, 0.0);
      EXPECT_EQ(k.x, p.x);
    }
  }
  EXPECT_GT(hits, 30);
  EXPECT_GT(misses, 10);
  RecordProperty("worst", std::to_string(worst));
}

const CutterShape kBall = makeCutter(kCutterBall, 5, 5);
const CutterShape kFlat = makeCutter(kCutterFlat, 5, 0);
const CutterShape kTorus = makeCutter(kCutterTorus, 5, 1.5);

INSTANTIATE_TEST_SUITE_P(
    AxisContact, SweepOracle,
    ::testing::Values(
        OracleCase{"SphereBallTris", MeshKind::SphereOnPlate, Form::Triangles, kBall},
        OracleCase{"SphereFlatTris", MeshKind::SphereOnPlate, Form::Triangles, kFlat},
        OracleCase{"SphereTorusTris", MeshKind::SphereOnPlate, Form::Triangles, kTorus},
        OracleCase{"SphereBallQuads", MeshKind::SphereOnPlate, Form::Quads, kBall},
        OracleCase{"SphereTorusQuads", MeshKind::SphereOnPlate, Form::Quads, kTorus},
        OracleCase{"RandomBallTris", MeshKind::RandomTriangles, Form::Triangles, kBall},
        OracleCase{"RandomFlatTris", MeshKind::RandomTriangles, Form::Triangles, kFlat},
        OracleCase{"RandomTorusTris", MeshKind::RandomTriangles, Form::Triangles, kTorus},
        OracleCase{"RandomFlatQuads", MeshKind::RandomTriangles, Form::Quads, kFlat},
        OracleCase{"TerrainBallQuads", MeshKind::Terrain, Form::Quads, kBall},
        OracleCase{"TerrainFlatQuads", MeshKind::Terrain, Form::Quads, kFlat},
        OracleCase{"TerrainTorusQuads", MeshKind::Terrain, Form::Quads, kTorus},
        OracleCase{"TerrainTorusTris", MeshKind::Terrain, Form::Triangles, kTorus}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// ---- the ball against brute-force distances ---------------------------------------------------

Point3D nearestOnTriangle(const Point3D& p, const Tri3D& t) {
  // Ericson's region test on the triangle's plane.
  const Point3D a = t.v[0], b = t.v[1], c = t.v[2];
  const Point3D ab = vecSub(b, a), ac = vecSub(c, a), ap = vecSub(p, a);
  const double d1 = vecDot(ab, ap), d2 = vecDot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Point3D bp = vecSub(p, b);
  const double d3 = vecDot(ab, bp), d4 = vecDot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return vecAdd(a, vecScale(d1 / (d1 - d3), ab));
  const Point3D cp = vecSub(p, c);
  const double d5 = vecDot(ab, cp), d6 = vecDot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return vecAdd(a, vecScale(d2 / (d2 - d6), ac));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    return vecAdd(b, vecScale((d4 - d3) / ((d4 - d3) + (d5 - d6)), vecSub(c, b)));
  }
  const double den = 1.0 / (va + vb + vc);
  return vecAdd(a, vecAdd(vecScale(vb * den, ab), vecScale(vc * den, ac)));
}

double distanceToMesh(const Point3D& p, const std::vector<Tri3D>& tris) {
  double best = INFINITY;
  for (const Tri3D& t : tris) best = std::min(best, vecDistance(p, nearestOnTriangle(p, t)));
  return best;
}

// Where the sweep says the ball first touches, its centre lies exactly R from the nearest
// triangle; a little further back it is clear, a little further on it cuts in.
TEST_F(AxisContactTest, BallTouchesAtDistanceRadius) {
  const std::vector<Tri3D> tris = qdtest::randomSoup(150, 60.0, 3);
  TriModel m(tris, kBall);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 60.0), uz(-12.0, 12.0);
  int touched = 0;
  for (int i = 0; i < 200; ++i) {
    const Point3D d = randomDirection(rng);
    const Point3D p{u(rng), u(rng), uz(rng)};
    double lift = 0;
    Point3D k;
    if (contactDropAlongAxis(&m.m, nullptr, 0, p, d, 500.0, &lift, &k) != 1) {
      // The ball standing at P is clear of everything.
      EXPECT_GT(distanceToMesh(vecSub(p, vecScale(kBall.radius, d)), tris), kBall.radius - 1e-4);
      continue;
    }
    ++touched;
    const Point3D centre = vecSub(p, vecScale(lift + kBall.radius, d));
    EXPECT_NEAR(distanceToMesh(centre, tris), kBall.radius, 1e-7) << i;
    EXPECT_NEAR(vecDistance(centre, k), kBall.radius, 1e-7) << i;
    EXPECT_GT(distanceToMesh(vecSub(centre, vecScale(1e-3, d)), tris), kBall.radius) << i;
    EXPECT_LT(distanceToMesh(vecAdd(centre, vecScale(1e-3, d)), tris), kBall.radius) << i;
  }
  EXPECT_GT(touched, 40);
}

// Sub-model facets are swept with their own cutter: the lift is the larger of the two sweeps.
TEST_F(AxisContactTest, SubModelsSweptWithTheirOwnCutter) {
  const std::vector<Tri3D> own = qdtest::terrainMesh(10, 50.0);
  std::vector<Tri3D> extra;
  for (const Tri3D& t : qdtest::sphereMesh(8, 12, 6.0, 25.0, 25.0)) {
    Tri3D s = t;
    for (Point3D& v : s.v) v.z += 4.0;
    extra.push_back(s);
  }
  TriModel m(own, kBall);
  const CutterShape big = makeCutter(kCutterBall, 7, 7);
  TriModel alone(extra, big);
  SubModel* sub = modelNewSubModel(&m.m, 2.0, 1, 3, 1, static_cast<int>(extra.size()));
  ASSERT_NE(sub, nullptr);
  for (const Tri3D& t : extra) lstTri3Append(sub->triangles, t);
  modelSortTris(sub->triangles);
  for (int i = 0; i < sub->triangles->count; ++i) {
    qdtest::boxOfPoints(sub->triangles->items[i].v, 3, &sub->facetMin[i], &sub->facetMax[i]);
  }
  sub->quadCount = 0;
  m.m.subModels = sub;
  ASSERT_EQ(sub->cutter.radius, 7.0);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(10.0, 40.0);
  int fromSub = 0;
  for (int i = 0; i < 60; ++i) {
    const Point3D p{u(rng), u(rng), 3.0};
    Point3D d = randomDirection(rng);
    if (d.z > 0) d.z = -d.z;
    double both = 0, a = 0, b = 0;
    Point3D k;
    const int r = contactDropAlongAxis(&m.m, nullptr, 0, p, d, 300.0, &both, &k);
    SubModel* keep = m.m.subModels;
    m.m.subModels = nullptr;
    const int ra = contactDropAlongAxis(&m.m, nullptr, 0, p, d, 300.0, &a, &k);
    m.m.subModels = keep;
    const int rb = contactDropAlongAxis(&alone.m, nullptr, 0, p, d, 300.0, &b, &k);
    EXPECT_EQ(r, (ra == 1 || rb == 1) ? 1 : 0) << i;
    EXPECT_DOUBLE_EQ(both, std::max(a, b)) << i;
    if (b > a) ++fromSub;
  }
  EXPECT_GT(fromSub, 5);
}

// ---- the acceptance rules ---------------------------------------------------------------------

// Two triangles of the plane z = h over [-50, 50]^2.
std::vector<Tri3D> floorAt(double h) {
  const Point3D a{-50, -50, h}, b{50, -50, h}, c{50, 50, h}, e{-50, 50, h};
  return {Tri3D{{a, b, c}}, Tri3D{{a, c, e}}};
}

TEST_F(AxisContactTest, SweepAndCheckTable) {
  const Point3D up{0, 0, 1}, down{0, 0, -1};
  struct Row {
    const char* what;
    CutterShape cutter;
    double floor;      // the floor's height under the tip at the origin
    double tolerance;  // the model's
    int found;         // of the sweep straight down
    double lift;
    int check;  // contactCheckToolAxis, strict mode off and on
  };
  const Row rows[] = {
      {"clear above the floor", kBall, -1.0, 0.0, 0, 0.0, 1},
      {"tip exactly on the floor", kFlat, 0.0, 0.0, 0, 0.0, 1},
      {"contact just beyond the acceptance", kTorus, 0.000005, 0.0, 0, 0.0, 1},
      {"cut in by 0.5", kFlat, 0.5, 0.0, 1, 0.5, -2},
      {"cut in by less than the tolerance", kBall, 0.004, 0.01, 1, 0.004, 1},
      {"cut in by more than the tolerance", kTorus, 0.02, 0.01, 1, 0.02, -2},
  };
  for (const Row& row : rows) {
    TriModel m(floorAt(row.floor), row.cutter);
    m.m.tolerance = row.tolerance;
    double lift = -1;
    Point3D k;
    EXPECT_EQ(contactDropAlongAxis(&m.m, nullptr, 0, Point3D{0, 0, 0}, down, 40.0, &lift, &k),
              row.found)
        << row.what;
    EXPECT_NEAR(lift, row.lift, 1e-12) << row.what;
    for (int strict : {0, 1}) {
      contactSetStrictTriangles(strict);
      EXPECT_EQ(contactCheckToolAxis(&m.m, Point3D{0, 0, 0}, up, 40.0, nullptr, 0.3), row.check)
          << row.what << " strict " << strict;
    }
    contactSetStrictTriangles(0);
  }
}

// Moving straight down a flat end mill stops scanning at the first facet whose top lies below
// its tip; a ball scans on to R below it. The fixture's second facet claims a top below the first
// facet's although it stands above the tip, so only a scan that goes on finds it.
TEST_F(AxisContactTest, FlatEndMillStraightDownStopsAtTipHeight) {
  std::vector<Tri3D> tris = floorAt(-0.3);
  tris.push_back(Tri3D{{{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}}});
  for (const CutterShape& cutter : {kFlat, kBall}) {
    TriModel m(tris, cutter);
    ASSERT_EQ(m.m.facetMax[0].z, 1.0);  // sorted: the raised triangle first
    // Move the raised triangle behind the floor in the scan by its box alone.
    std::swap(m.m.triangles->items[0], m.m.triangles->items[2]);
    std::swap(m.m.facetMin[0], m.m.facetMin[2]);
    std::swap(m.m.facetMax[0], m.m.facetMax[2]);
    m.m.facetMax[2].z = -0.4;
    double lift = 0;
    Point3D k;
    const int r = contactDropAlongAxis(&m.m, nullptr, 0, Point3D{0, 0, 0}, Point3D{0, 0, -1}, 40.0,
                                       &lift, &k);
    EXPECT_EQ(r, cutter.type == kCutterFlat ? 0 : 1) << cutter.type;
  }
}

// The first-contact search reports a facet exactly when the sweep's lift reaches the tolerance.
TEST_F(AxisContactTest, FirstContactAgreesWithTheSweep) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(16, 80.0);
  for (Form form : {Form::Triangles, Form::Quads}) {
    TriModel tm(tris, kTorus);
    QuadModel qm(quadsOf(tris, true), kTorus);
    SurfaceModel& m = form == Form::Quads ? qm.m : tm.m;
    m.tolerance = 0.05;
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> u(5.0, 75.0), uz(-6.0, 8.0);
    for (int i = 0; i < 100; ++i) {
      const Point3D p{u(rng), u(rng), uz(rng)};
      const Point3D d = randomDirection(rng);
      double lift = 0;
      Point3D k, first;
      contactDropAlongAxis(&m, nullptr, 0, p, d, 200.0, &lift, &k);
      const int r = contactFirstAlongAxis(&m, nullptr, 0, p, d, 200.0, &first);
      if (std::fabs(lift - m.tolerance) < 1e-9) continue;
      EXPECT_EQ(r, lift >= m.tolerance ? 1 : 0) << i;
    }
  }
}

// The candidates of the holder grid's cell give the answers of all facets, for axes within the
// grid's tilt.
TEST_F(AxisContactTest, CheckWithHolderGridEqualsAllFacets) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(40, 100.0);
  TriModel m(tris, kBall);
  const double length = 30.0, tilt = 0.6;
  TriangleGrid* grid = modelBuildHolderGrid(&m.m, length, tilt);
  ASSERT_NE(grid, nullptr);
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(0.0, 100.0), uz(-8.0, 10.0), ut(0.0, tilt),
      ua(0.0, 2 * std::numbers::pi);
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    const Point3D p{u(rng), u(rng), uz(rng)};
    const double t = ut(rng), a = ua(rng);
    const Point3D axis{std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)};
    const int all = contactCheckToolAxis(&m.m, p, axis, length, nullptr, tilt);
    EXPECT_EQ(contactCheckToolAxis(&m.m, p, axis, length, grid, tilt), all) << i;
    if (all == -2) ++hits;
  }
  EXPECT_GT(hits, 50);
  triGridFree(grid);
}

TEST_F(AxisContactTest, UnusableInput) {
  TriModel m(floorAt(0.5), kBall);
  double lift = 7;
  Point3D k;
  const Point3D p{0, 0, 0};
  EXPECT_EQ(contactDropAlongAxis(nullptr, nullptr, 0, p, Point3D{0, 0, -1}, 10, &lift, &k), -1);
  EXPECT_EQ(lift, 0.0);
  EXPECT_EQ(contactDropAlongAxis(&m.m, nullptr, 0, p, Point3D{0, 0, 0}, 10, &lift, &k), -1);
  EXPECT_EQ(contactDropAlongAxis(&m.m, nullptr, 0, p, Point3D{0, 0, NAN}, 10, &lift, &k), -1);
  EXPECT_EQ(contactCheckToolAxis(nullptr, p, Point3D{0, 0, 1}, 10, nullptr, 0), -1);
  EXPECT_EQ(contactCheckToolAxis(&m.m, p, Point3D{0, 0, 0}, 10, nullptr, 0), -1);
  // A cutter of another type never touches.
  m.m.cutter->type = kCutterConeBand;
  EXPECT_EQ(contactDropAlongAxis(&m.m, nullptr, 0, p, Point3D{0, 0, -1}, 10, &lift, &k), 0);
  // Indices outside the facets are skipped.
  m.m.cutter->type = kCutterBall;
  const std::int32_t bad[] = {-1, 7, 1};
  EXPECT_EQ(contactDropAlongAxis(&m.m, bad, 3, p, Point3D{0, 0, -1}, 10, &lift, &k), 1);
}

// ---- cones ------------------------------------------------------------------------------------

// The scan once stopped at facets below P.z + min(h - r sin) as if the cone stood upright, so a
// tilted cone high on the shank went through the plane unseen ("cone high on the shank, tilted").
// A cone standing on a horizontal plane at tilt theta: its lowest point is the lower rim of the
// bottom or the top disc, at P.z + min(h0 cos - r0 sin, h1 cos - r1 sin); it must move back by
// (plane - lowest) / cos along its axis to clear the plane, and hits when that reaches the
// tolerance (scaled by the cone's slope, not for a cylinder).
TEST_F(AxisContactTest, ConeOnPlaneAgainstClosedForm) {
  struct Row {
    const char* what;
    double r0, r1, h0, h1, theta;
  };
  const Row rows[] = {
      {"upright cone", 5, 9, 2, 14, 0.0},
      {"tilted cone, bottom rim lowest", 5, 9, 2, 14, 0.3},
      {"steeply tilted cone, top rim lowest", 5, 9, 2, 14, 1.1},
      {"cone high on the shank, tilted", 5, 7, 30, 40, 1.0},
      {"cylinder", 6, 6, 3, 20, 0.5},
      {"cylinder upright", 6, 6, 3, 20, 0.0},
  };
  const double tol = 0.05;
  std::vector<Tri3D> plane = floorAt(0.0);
  for (Tri3D& t : plane) {
    for (Point3D& v : t.v) {
      v.x *= 4;
      v.y *= 4;
    }
  }
  TriModel m(plane, kBall);
  m.m.tolerance = tol;
  for (const Row& r : rows) {
    const double c = std::cos(r.theta), s = std::sin(r.theta);
    const Point3D axis{s, 0, c};
    const double slope = r.r1 - r.r0 >= 1e-5 ? (r.h1 - r.h0) / (r.r1 - r.r0) : 1.0;
    const double threshold = tol * slope;
    const double lowest = std::min(r.h0 * c - r.r0 * s, r.h1 * c - r.r1 * s);
    for (double margin : {-0.01, 0.01}) {
      // Move back = threshold + margin: P.z + lowest = -(threshold + margin) cos.
      const double pz = -(threshold + margin) * c - lowest;
      const Point3D p{0, 0, pz};
      const int want = margin > 0 ? 1 : 0;
      EXPECT_EQ(contactConeHitsFacets(&m.m, p, vecScale(-1, axis), 50.0, r.r0, r.r1, r.h0, r.h1),
                want)
          << r.what << " margin " << margin;
      EXPECT_EQ(contactConeHitsModel(&m.m, p, vecScale(-1, axis), 50.0, 0.5, nullptr,
                                     kContactCapTop | kContactCapBottom, r.r0, r.r1, r.h0, r.h1),
                want)
          << r.what << " margin " << margin;
    }
  }
}

// Corners and edges are met by the slanted part: a small triangle under the cone's side.
TEST_F(AxisContactTest, ConeSideMeetsCornerAndEdge) {
  // Cone r0 2 at h0 0 to r1 6 at h1 8 (slope 2), upright at the origin.
  const double r0 = 2, r1 = 6, h0 = 0, h1 = 8;
  // A corner at radius 4 is under the side at height 4; an edge passing at radius 4 likewise.
  const std::vector<Tri3D> corner = {Tri3D{{{4, 0, 4.5}, {20, 5, -10}, {20, -5, -10}}}};
  const std::vector<Tri3D> edge = {Tri3D{{{4, -10, 4.5}, {4, 10, 4.5}, {20, 0, -10}}}};
  for (const auto& tris : {corner, edge}) {
    TriModel m(tris, kBall);
    const Point3D down{0, 0, -1};
    // Without caps only the slanted part sees the triangle: 0.5 into it.
    EXPECT_EQ(contactConeHitsModel(&m.m, Point3D{0, 0, 0}, down, 50, 0, nullptr, 0, r0, r1, h0, h1),
              1);
    EXPECT_EQ(
        contactConeHitsModel(&m.m, Point3D{0, 0, 0.6}, down, 50, 0, nullptr, 0, r0, r1, h0, h1), 0);
  }
}

// ---- settings ---------------------------------------------------------------------------------

struct IpolSeen {
  int calls = 0;
  double angle = 0;
  int check = 0;
};
IpolSeen ipolSeen;
void ipolReceiver(double angle, int check) {
  ++ipolSeen.calls;
  ipolSeen.angle = angle;
  ipolSeen.check = check;
}

// The link-move setting reaches its receiver in radians for either facet type.
TEST_F(AxisContactTest, IpolAngleReachesTheReceiverForEveryFacetType) {
  contactSetIpolLimitsFn(ipolReceiver);
  for (int type : {3, 4}) {
    ipolSeen = IpolSeen{};
    contactSetIpolAngle(type, 45.0, type == 4 ? 1 : 0);
    EXPECT_EQ(ipolSeen.calls, 1);
    EXPECT_DOUBLE_EQ(ipolSeen.angle, std::numbers::pi / 4);
    EXPECT_EQ(ipolSeen.check, type == 4 ? 1 : 0);
  }
  int check = -1;
  EXPECT_DOUBLE_EQ(contactGetIpolAngle(&check), std::numbers::pi / 4);
  EXPECT_EQ(check, 1);
  contactResetState();
  EXPECT_EQ(contactGetIpolAngle(&check), 0.0);
  EXPECT_EQ(check, 0);
  contactSetIpolLimitsFn(nullptr);
}

// The point drop through this module: the model's cutter over P, as the point drop gives it.
TEST_F(AxisContactTest, DropAtPointIsThePointDrop) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(12, 60.0);
  TriModel m(tris, kTorus);
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(0.0, 60.0);
  for (int i = 0; i < 30; ++i) {
    const Point3D p{u(rng), u(rng), 0};
    Point3D out;
    int flag = -1;
    const int r = contactDropAtPoint(&m.m, p, &out, &flag);
    const double lift = turnedDropLift(tris, kTorus, Point3D{p.x, p.y, 0}, Point3D{0, 0, -1});
    ASSERT_GT(r, 0);
    EXPECT_NE(flag, 0);
    EXPECT_NEAR(out.z - kTorus.cornerRadius, lift, 1e-9);
  }
}

// The check over a plan index answers as the check that sweeps every facet, pose by pose (the
// index leaves out only facets beyond the cutter's reach of the sweep): a terrain, random
// triangles, the terrain crossed by long slivers and the terrain under floating facets a few cells
// wide, as triangles and as four-corner facets, with a ball, a flat end mill and a torus, strict
// and not; axes upright and up to 50 degrees off it round the whole turn, sweeps from short to far
// above the part, points above, in and beside it. An index of other facets leaves the check to the
// sweep of every facet.
TEST_F(AxisContactTest, IndexedCheckAnswersAsEveryFacet) {
  // The terrain with long slivers across it: facets wider than the index's cells, whose boxes
  // reach into a sweep's box far from where the cutter touches them.
  std::vector<Tri3D> slivers = qdtest::terrainMesh(24, 100.0);
  for (int k = 0; k < 20; ++k) {
    const double y = 5.0 * k, z = -8.0 + k;
    slivers.push_back(Tri3D{{{-10, y, z}, {110, y + 0.5, z + 6}, {110, y + 1.5, z + 1}}});
    slivers.push_back(Tri3D{{{y, -10, z + 3}, {y + 3, 110, z - 2}, {y + 0.2, 110, z + 4}}});
  }
  // The terrain under facets one to four of its index's cells wide, floating up to 40 above it:
  // a leaning cutter's body past S, far from its tip and outside the sweep's box, meets them.
  std::vector<Tri3D> floating = qdtest::terrainMesh(12, 100.0);
  {
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> at(0.0, 100.0), wide(7.0, 26.0), up(8.0, 40.0);
    std::uniform_real_distribution<double> turn(0.0, 2 * std::numbers::pi);
    for (int k = 0; k < 160; ++k) {
      const Point3D a{at(g), at(g), up(g)};
      const double w = wide(g), c = turn(g);
      const Point3D b{a.x + w * std::cos(c), a.y + w * std::sin(c), a.z + up(g) / 4 - 5};
      const Point3D d{a.x + 0.5 * w * std::cos(c + 1.3), a.y + 0.5 * w * std::sin(c + 1.3),
                      a.z + (k % 3 == 0 ? 0.0 : up(g) / 2 - 10)};
      floating.push_back(Tri3D{{a, b, d}});
    }
  }
  const std::vector<Tri3D> meshes[] = {qdtest::terrainMesh(24, 100.0),
                                       qdtest::randomSoup(400, 100.0, 7), slivers, floating};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uxy(-15.0, 115.0), unit(0.0, 1.0);
  const double lengths[] = {3.0, 30.0, 400.0};
  int hits = 0, frees = 0;
  for (const std::vector<Tri3D>& tris : meshes) {
    SCOPED_TRACE(testing::Message() << "mesh " << &tris - meshes);
    for (const CutterShape& cutter : {kBall, kFlat, kTorus}) {
      const TriModel tm(tris, cutter);
      const QuadModel qm(quadsOf(tris, true), cutter);
      for (const SurfaceModel* m : {&tm.m, &qm.m}) {
        ContactPlanIndex* index = contactPlanIndexNew(m);
        ASSERT_NE(index, nullptr);
        ContactPlanIndex* other = contactPlanIndexNew(m == &tm.m ? &qm.m : &tm.m);
        for (const int strict : {0, 1}) {
          contactSetStrictTriangles(strict);
          contactSetStrictQuads(strict);
          for (int n = 0; n < 90; ++n) {
            const double tilt = n % 10 == 0 ? 0.0 : unit(rng) * 50.0 * std::numbers::pi / 180;
            const double c = unit(rng) * 2 * std::numbers::pi;
            const Point3D a{std::sin(tilt) * std::cos(c), std::sin(tilt) * std::sin(c),
                            std::cos(tilt)};
            const Point3D p{uxy(rng), uxy(rng),
                            m->boxMin.z - 5 + unit(rng) * (m->boxMax.z - m->boxMin.z + 10)};
            const double length = lengths[n % 3];
            const int all = contactCheckToolAxis(m, p, a, length, nullptr, 0.0);
            SCOPED_TRACE(testing::Message() << "pose " << n << " strict " << strict);
            ASSERT_EQ(contactCheckToolAxisIndexed(index, m, p, a, length), all);
            ASSERT_EQ(contactCheckToolAxisIndexed(other, m, p, a, length), all);
            (all == kContactHit ? hits : frees) += 1;
          }
        }
        contactPlanIndexFree(other);
        contactPlanIndexFree(index);
      }
    }
  }
  EXPECT_GT(hits, 300);
  EXPECT_GT(frees, 300);
}

}  // namespace
