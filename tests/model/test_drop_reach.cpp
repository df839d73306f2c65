// Tests of the reach bound of the drops: a facet or torus edge that cannot raise the running best
// height is skipped, and the plain scan without the bound (switched off by the test seam) is the
// oracle of the bounded one, to the bit, for every cutter, on generated meshes with terraces
// (exactly level facets and ties) and on the real meshes when their folder is present. The bound
// itself is checked against the contacts the single-facet drops find.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/point_drop.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"

namespace {

using qdtest::makeConeBand;
using qdtest::makeCutter;
using qdtest::TriModel;

struct Drop {
  int result = 0;
  Point3D position{};
  Point3D contact{};
  int kind = -1;
};

class DropReachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dropPointResetState();
    dropResetState();
  }
  void TearDown() override {
    dropPointResetState();
    dropResetState();
  }
};

// Bounded and plain answers of query i agree to the bit (the detail says which drop it was).
void expectSameDrop(const Drop& bounded, const Drop& plain, int i, const char* detail = "") {
  ASSERT_EQ(bounded.result, plain.result) << i << detail;
  ASSERT_EQ(bounded.position.z, plain.position.z) << i << detail;
  ASSERT_EQ(bounded.kind, plain.kind) << i << detail;
  ASSERT_EQ(bounded.contact.x, plain.contact.x) << i << detail;
  ASSERT_EQ(bounded.contact.y, plain.contact.y) << i << detail;
  ASSERT_EQ(bounded.contact.z, plain.contact.z) << i << detail;
}

// One point drop with the reach bound on or off.
Drop pointDrop(bool bounded, double x, double y, double start, double ref, const CutterShape& cut,
               const TriangleGridCell* cell) {
  dropSetReachBounds(bounded ? 1 : 0);
  Drop d;
  d.position = Point3D{x, y, start};
  d.contact = Point3D{-1, -1, -1};
  d.result = dropPointTris(&d.position, ref, &cut, cell != nullptr ? cell->indices : nullptr,
                           cell != nullptr ? cell->count : 0, &d.contact, &d.kind);
  dropSetReachBounds(1);
  return d;
}

std::vector<CutterShape> everyCutter() {
  return {makeCutter(kCutterBall, 10, 10),  makeCutter(kCutterFlat, 10, 0),
          makeCutter(kCutterTorus, 10, 3),  makeCutter(kCutterTorus, 10, 0.5),
          makeCutter(kCutterTorus, 10, 10), makeConeBand(6, 14, 4, 12)};
}

std::string cutterName(const CutterShape& c) {
  char text[96];
  std::snprintf(text, sizeof text, "type %d R %g c %g", c.type, c.radius, c.cornerRadius);
  return text;
}

// Drops at random plan positions over the model (and a little beyond), each from a start height
// below the model and from one inside its height range (the bound then works from the first
// candidate on), with the model's grid cell and with every facet as candidates; the bounded and
// the plain scan must agree to the bit. Returns how many drops raised the height.
int compareOnModel(const std::vector<Tri3D>& tris, const CutterShape& cut, int queries,
                   std::uint64_t seed) {
  CutterShape gridCutter = cut;
  if (cut.type == kCutterConeBand) gridCutter.type = kCutterFlat;  // margin: half the shank
  TriModel tm(tris, gridCutter);
  EXPECT_EQ(modelBuildIndex(&tm.m), 1);
  dropSetTriModel(tm.m.triangles, tm.m.facetMin, tm.m.facetMax, tm.m.boxMin.z, tm.m.boxMax.z, 0);
  const Point3D lo = tm.m.boxMin, hi = tm.m.boxMax;
  const double reach = cut.type == kCutterConeBand ? cut.shankDiameter / 2 : cut.radius;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> px(lo.x - reach, hi.x + reach);
  std::uniform_real_distribution<double> py(lo.y - reach, hi.y + reach);
  std::uniform_real_distribution<double> pz(lo.z, hi.z);
  const double ref = hi.z + 2 * reach;
  int raised = 0;
  for (int i = 0; i < queries; ++i) {
    const double x = px(rng), y = py(rng);
    const double starts[2] = {lo.z - 3 * reach, pz(rng)};
    for (double start : starts) {
      for (const TriangleGridCell* cell :
           {triGridCell(tm.m.grid, x, y), static_cast<const TriangleGridCell*>(nullptr)}) {
        const Drop b = pointDrop(true, x, y, start, ref, cut, cell);
        const Drop p = pointDrop(false, x, y, start, ref, cut, cell);
        expectSameDrop(b, p, i, cell != nullptr ? " (grid cell)" : " (every facet)");
        if (::testing::Test::HasFatalFailure()) return raised;
        raised += p.result != 0;
      }
    }
  }
  return raised;
}

TEST_F(DropReachTest, BoundedPointDropEqualsPlainScanOnGeneratedMeshes) {
  std::vector<Tri3D> tris = qdtest::terrainMesh(40, 200);
  const std::vector<Tri3D> soup = qdtest::randomSoup(400, 200, 7);
  tris.insert(tris.end(), soup.begin(), soup.end());
  const std::vector<Tri3D> sphere = qdtest::sphereMesh(12, 24, 30, 100, 100);
  tris.insert(tris.end(), sphere.begin(), sphere.end());
  // Walls a hair off vertical: their plane tests divide by cosines down to about 1e-7, which
  // magnifies the rounding of the heights they compute.
  for (int k = 0; k < 60; ++k) {
    const double x = 10 + 3 * k, y = 20 + (k % 7) * 25, lean = 1e-5 * std::pow(1.3, k % 30);
    tris.push_back(
        Tri3D{{Point3D{x, y, -3}, Point3D{x, y + 12, -3}, Point3D{x + lean, y + 6, 14}}});
  }
  for (const CutterShape& cut : everyCutter()) {
    SCOPED_TRACE(cutterName(cut));
    const int raised = compareOnModel(tris, cut, 1500, 31);
    if (HasFatalFailure()) return;
    EXPECT_GT(raised, 1500);  // most drops land on the part
  }
}

TEST_F(DropReachTest, BoundedPointDropEqualsPlainScanOnRealMeshes) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl",
                           "ktoolcor.stl", "pycam-textbox.stl", "cone_on_side.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = stlRead(qdtest::dataPath(name).c_str());
    ASSERT_NE(list, nullptr);
    const std::vector<Tri3D> tris(list->items, list->items + list->count);
    const double size = std::max(list->xmax - list->xmin, list->ymax - list->ymin);
    lstBox3Free(list);
    // Cutters in proportion to the part, as a roughing job would choose them.
    const double r = size / 16;
    for (const CutterShape& cut :
         {makeCutter(kCutterBall, r, r), makeCutter(kCutterFlat, r, 0),
          makeCutter(kCutterTorus, r, r / 20), makeCutter(kCutterTorus, r, r / 3),
          makeConeBand(r, 1.5 * r, r / 2, 2 * r)}) {
      SCOPED_TRACE(cutterName(cut));
      compareOnModel(tris, cut, 300, 5);
      if (HasFatalFailure()) return;
    }
  }
}

// Four-corner facets: terrain squares as true quads, the soup as quads that repeat a corner.
TEST_F(DropReachTest, BoundedQuadDropEqualsPlainScan) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(30, 200);
  std::vector<QuadFacet> quads;
  for (std::size_t i = 0; i + 1 < tris.size(); i += 2) {
    quads.push_back(qdtest::quadOf(tris[i].v[0], tris[i].v[1], tris[i].v[2], tris[i + 1].v[2]));
  }
  for (const Tri3D& t : qdtest::randomSoup(300, 200, 21)) {
    quads.push_back(qdtest::quadOf(t.v[0], t.v[1], t.v[2], t.v[2]));
  }
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> pos(-15, 215);
  std::uniform_real_distribution<double> height(-12, 12);
  int raised = 0;
  for (const CutterShape& cut : everyCutter()) {
    SCOPED_TRACE(cutterName(cut));
    CutterShape gridCutter = cut;
    if (cut.type == kCutterConeBand) gridCutter.type = kCutterFlat;
    qdtest::QuadModel qm(quads, gridCutter);
    ASSERT_EQ(modelBuildIndex(&qm.m), 1);
    dropSetQuadModel(qm.m.quads, qm.m.quadCount, qm.m.facetMin, qm.m.facetMax, qm.m.boxMin.z,
                     qm.m.boxMax.z, 0);
    for (int i = 0; i < 2000; ++i) {
      const double x = pos(rng), y = pos(rng);
      const double start = i % 2 == 0 ? -100.0 : height(rng);
      const TriangleGridCell* cell = triGridCell(qm.m.grid, x, y);
      Drop d[2];
      for (int b = 0; b < 2; ++b) {
        dropSetReachBounds(b);
        d[b].position = Point3D{x, y, start};
        d[b].result = dropPointQuads(&d[b].position, 100, &cut, cell->indices, cell->count,
                                     &d[b].contact, &d[b].kind);
      }
      dropSetReachBounds(1);
      expectSameDrop(d[1], d[0], i);
      if (HasFatalFailure()) return;
      raised += d[0].result != 0;
    }
  }
  EXPECT_GT(raised, 5000);
}

// The single-facet drop with the edge bound equals the one without it for every best height a
// scan may carry: below, at and above the facet's reach, on level, inclined and steep triangles.
TEST_F(DropReachTest, TorusEdgeBoundKeepsEverySingleFacetAnswer) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-12, 12);
  std::uniform_int_distribution<int> level(0, 3);
  int raised = 0;
  for (const CutterShape& cut : {makeCutter(kCutterTorus, 10, 3), makeCutter(kCutterTorus, 10, 0.5),
                                 makeCutter(kCutterTorus, 10, 0)}) {
    SCOPED_TRACE(cutterName(cut));
    for (int i = 0; i < 20000; ++i) {
      Tri3D t{};
      for (Point3D& v : t.v) v = Point3D{u(rng), u(rng), u(rng) / 3};
      if (level(rng) == 0) t.v[1].z = t.v[2].z = t.v[0].z;  // exactly level: ties
      const Point3D axis{u(rng) / 2, u(rng) / 2, 50};
      const double best = level(rng) == 0 ? -1000.0 : u(rng) / 2;
      Drop d[2];
      for (int b = 0; b < 2; ++b) {
        dropSetReachBounds(b);
        d[b].position.z = best;
        d[b].result = dropToolOnTri(t, axis, cut, &d[b].position.z, &d[b].contact, &d[b].kind);
      }
      dropSetReachBounds(1);
      expectSameDrop(d[1], d[0], i);
      if (HasFatalFailure()) return;
      raised += d[0].result != 0;
    }
  }
  EXPECT_GT(raised, 10000);
}

TEST_F(DropReachTest, LiftBoundValues) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    CutterShape cut;
    double rho, lift;
  } cases[] = {
      {makeCutter(kCutterBall, 10, 10), 0, 10},
      {makeCutter(kCutterBall, 10, 10), 6, 8},
      {makeCutter(kCutterBall, 10, 10), 10, 0},
      {makeCutter(kCutterBall, 10, 10), 10.5, -kInf},
      {makeCutter(kCutterFlat, 10, 0), 9.9, 0},
      {makeCutter(kCutterFlat, 10, 0), 10.1, -kInf},
      {makeCutter(kCutterTorus, 10, 2), 5, 2},
      {makeCutter(kCutterTorus, 10, 2), 8, 2},
      {makeCutter(kCutterTorus, 10, 2), 9, std::sqrt(3.0)},
      {makeCutter(kCutterTorus, 10, 2), 11, -kInf},
      {makeCutter(kCutterTorus, 2, 3), 1, kInf},
      {makeConeBand(6, 14, 4, 12), 13, kInf},
      {makeCutter(kCutterBall, 0, 0), 1, kInf},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dropLiftBound(c.cut, c.rho), c.lift) << cutterName(c.cut) << " rho " << c.rho;
  }
}

// Every contact of a single-facet drop lies below the resting height by at most the bound at the
// contact's plan distance from the axis: the bound holds for what the tests compute.
TEST_F(DropReachTest, ContactsObeyTheLiftBound) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-12, 12);
  int checked = 0;
  for (const CutterShape& cut : {makeCutter(kCutterBall, 10, 10), makeCutter(kCutterFlat, 10, 0),
                                 makeCutter(kCutterTorus, 10, 3)}) {
    for (int i = 0; i < 20000; ++i) {
      Tri3D t{};
      for (Point3D& v : t.v) v = Point3D{u(rng), u(rng), u(rng) / 3};
      const Point3D axis{u(rng) / 2, u(rng) / 2, 50};
      double h = -1000;
      Point3D c{};
      int kind = 0;
      if (dropToolOnTri(t, axis, cut, &h, &c, &kind) == 0) continue;
      const double rho = std::hypot(c.x - axis.x, c.y - axis.y);
      const double lift = dropLiftBound(cut, std::max(0.0, rho - 1e-9));
      ASSERT_GT(lift, -std::numeric_limits<double>::infinity()) << cutterName(cut) << " " << i;
      ASSERT_LE(h - c.z, lift + 1e-9) << cutterName(cut) << " " << i;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20000);
}

}  // namespace
