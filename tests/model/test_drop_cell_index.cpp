// The finer candidate lists of the point drop (DropCellIndex) against the grid cell's whole list:
// the same result, height and contact for every cutter, at random positions over and beyond the
// model, on cell and part edges, on dense generated meshes and on the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/drop_cutter.h"
#include "model/point_drop.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"

namespace {

using qdtest::makeConeBand;
using qdtest::makeCutter;
using qdtest::TriModel;

class DropCellIndexTest : public ::testing::Test {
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

struct Drop {
  int result = 0;
  Point3D position{};
  Point3D contact{};
  int kind = -1;
};

Drop drop(double x, double y, double start, double ref, const CutterShape& cut,
          const std::int32_t* cand, int count) {
  Drop d;
  d.position = Point3D{x, y, start};
  d.contact = Point3D{-1, -1, -1};
  d.result = dropPointTris(&d.position, ref, &cut, cand, count, &d.contact, &d.kind);
  return d;
}

// Drops with the cell's list and with the index's list at random positions and on the edges of
// the grid's cells and of their parts; returns how many drops raised the height and, in *shorter,
// how many took a list shorter than the cell's.
int compareOnModel(const std::vector<Tri3D>& tris, const CutterShape& cut, int queries,
                   std::uint64_t seed, int* shorter) {
  CutterShape gridCutter = cut;
  if (cut.type == kCutterConeBand) gridCutter.type = kCutterFlat;  // margin: half the shank
  TriModel tm(tris, gridCutter);
  EXPECT_EQ(modelBuildIndex(&tm.m), 1);
  dropSetTriModel(tm.m.triangles, tm.m.facetMin, tm.m.facetMax, tm.m.boxMin.z, tm.m.boxMax.z, 0);
  const TriangleGrid* grid = tm.m.grid;
  DropCellIndex* index = dropCellIndexNew(grid, tm.m.facetMin, tm.m.facetMax, tm.m.triangles->count,
                                          dropPlanReach(cut));
  EXPECT_NE(index, nullptr);
  if (index == nullptr) return 0;
  const Point3D lo = tm.m.boxMin, hi = tm.m.boxMax;
  const double reach = dropPlanReach(cut);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> px(lo.x - 2 * reach, hi.x + 2 * reach);
  std::uniform_real_distribution<double> py(lo.y - 2 * reach, hi.y + 2 * reach);
  std::uniform_real_distribution<double> pz(lo.z, hi.z);
  std::uniform_int_distribution<int> row(0, grid->rows), col(0, grid->columns);
  const double ref = hi.z + 2 * reach;
  int raised = 0;
  // The positions row by row, as a path goes over the part: the index then lets the cells of
  // earlier rows go and makes them again for the few positions that come back to them.
  std::vector<Point3D> at(static_cast<std::size_t>(queries));
  for (int i = 0; i < queries; ++i) {
    double x = px(rng), y = py(rng);
    if (i % 4 == 1) {
      // On a cell edge (a grid line), or on a part edge inside a cell.
      x = grid->x0 + col(rng) * grid->cellWidth;
      y = grid->y0 + (row(rng) + (i % 8 == 1 ? 0.0 : 0.25)) * grid->cellHeight;
    }
    at[static_cast<std::size_t>(i)] = Point3D{x, y, pz(rng)};
  }
  std::sort(at.begin() + queries / 8, at.end(),
            [](const Point3D& a, const Point3D& b) { return a.y < b.y; });
  for (int i = 0; i < queries; ++i) {
    const double x = at[static_cast<std::size_t>(i)].x, y = at[static_cast<std::size_t>(i)].y;
    for (const double start : {lo.z - 3 * reach, at[static_cast<std::size_t>(i)].z}) {
      int coarseCount = 0, fineCount = 0;
      const TriangleGridCell* cell = triGridCell(grid, x, y);
      // A cell without a list has no candidates (a null list would mean every facet).
      static const std::int32_t kNone = 0;
      const std::int32_t* coarse = cell->indices != nullptr ? cell->indices : &kNone;
      coarseCount = cell->indices != nullptr ? cell->count : 0;
      const std::int32_t* fine = dropCellIndexCandidates(index, x, y, &fineCount);
      EXPECT_LE(fineCount, coarseCount) << i;
      *shorter += fineCount < coarseCount;
      const Drop a = drop(x, y, start, ref, cut, coarse, coarseCount);
      const Drop b = drop(x, y, start, ref, cut, fine, fineCount);
      EXPECT_EQ(a.result, b.result) << i;
      EXPECT_EQ(a.kind, b.kind) << i;
      EXPECT_EQ(a.position.z, b.position.z) << i << " at " << x << " " << y;
      EXPECT_EQ(a.contact.x, b.contact.x) << i;
      EXPECT_EQ(a.contact.y, b.contact.y) << i;
      EXPECT_EQ(a.contact.z, b.contact.z) << i;
      if (::testing::Test::HasFailure()) {
        dropCellIndexFree(index);
        return raised;
      }
      raised += a.result != 0;
    }
  }
  dropCellIndexFree(index);
  return raised;
}

std::vector<CutterShape> cuttersOf(double r) {
  return {makeCutter(kCutterBall, r, r), makeCutter(kCutterFlat, r, 0),
          makeCutter(kCutterTorus, r, r / 4), makeConeBand(0.6 * r, 1.4 * r, 0.4 * r, 1.2 * r)};
}

}  // namespace

TEST_F(DropCellIndexTest, SameDropsAsTheCellListOnDenseGeneratedMeshes) {
  // A fine terrain (the grid's cells hold thousands of facets), a sphere and a random soup.
  std::vector<Tri3D> tris = qdtest::terrainMesh(120, 1000);
  const std::vector<Tri3D> sphere = qdtest::sphereMesh(30, 60, 200, 500, 500);
  tris.insert(tris.end(), sphere.begin(), sphere.end());
  const std::vector<Tri3D> soup = qdtest::randomSoup(2000, 1000, 3);
  tris.insert(tris.end(), soup.begin(), soup.end());
  int shorter = 0, raised = 0;
  for (const CutterShape& cut : cuttersOf(6)) {
    raised += compareOnModel(tris, cut, 500, 11, &shorter);
    if (HasFailure()) return;
  }
  EXPECT_GT(raised, 2500);
  EXPECT_GT(shorter, 3000);  // the index does shorten the lists
}

TEST_F(DropCellIndexTest, SameDropsAsTheCellListOnRealMeshes) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl",
                           "ktoolcor.stl", "pycam-textbox.stl", "cone_on_side.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = stlRead(qdtest::dataPath(name).c_str());
    ASSERT_NE(list, nullptr);
    const std::vector<Tri3D> tris(list->items, list->items + list->count);
    const double size = std::max(list->xmax - list->xmin, list->ymax - list->ymin);
    lstBox3Free(list);
    int shorter = 0;
    // Small cutters, where the grid's cells are many reaches wide.
    for (const CutterShape& cut : cuttersOf(size / 150)) {
      compareOnModel(tris, cut, 150, 5, &shorter);
      if (HasFailure()) return;
    }
  }
}
