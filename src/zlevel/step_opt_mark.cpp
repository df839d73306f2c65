// step_opt_mark.cpp - flat faces, the marking of a flat level's raster and the writing of the
// level's outlines for the optimised step levels. The three markings give the same cells; they
// differ in cost only, so the cheap bucket grid runs first and the plain scan is the last resort.
#include "zlevel/step_opt_mark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <source_location>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/kont_boolean.h"
#include "geometry/kont_files.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/lst_sort.h"
#include "geometry/plane_geo.h"
#include "geometry/space_geo.h"
#include "model/coll_candidates.h"
#include "model/wcoll_boxtree.h"
#include "zlevel/walker_step.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_file.h"
#include "zlevel/zpath_grouping.h"
#include "zlevel/zpath_order.h"
#include "zlevel/zpath_pko.h"

namespace {

// Records the code with this module's source name and the call site's position, which the default
// argument takes, then hands the code back so a caller can fail in one return statement.
int stepOptFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, kStepOptSource, static_cast<int>(at.line()));
  return code;
}

// One raster cell of the tree strategy.
struct StepOptCell {
  // Row and column map a pair found by the tree back to its raster cell; x, y and radius only feed
  // the cell's box.
  std::int32_t row;
  std::int32_t col;
  float x;
  float y;
  float radius;
};
// Two 32-bit integers and three floats with no padding, so the tree can walk an array of these
// records by element index.
static_assert(sizeof(StepOptCell) == 20);

// The candidate context the tree strategy's triangle boxes are read from, for one call.
struct StepOptMarkState {
  const CollCtx* ctx = nullptr;
  const Raster* raster = nullptr;  // the cell centres, exact, for the pair handler
};
// The box trees' callbacks get no context of their own. The tree marking stores its candidate set
// and raster here before building the trees, and clears it on every exit after that.
StepOptMarkState gMark;

// Column j moves along x and row i along y from the raster origin: x0 = 10, colStep = 0.5 and j =
// 4 give x = 12.
Point2D cellCentre(const Raster* r, int i, int j) {
  return Point2D{r->x0 + j * r->colStep, r->y0 + i * r->rowStep};
}

// Each marking strategy returns without touching anything unless the slice, its raster and the
// raster's cell rows all exist.
bool rasterUsable(const SliceContext* slice) {
  return slice != nullptr && slice->raster != nullptr && slice->raster->cells != nullptr;
}

// Sorts by ascending nesting depth, so the outermost paths come first.
int compareDepth(const void* a, const void* b) {
  return static_cast<const ZPath*>(a)->nestingDepth - static_cast<const ZPath*>(b)->nestingDepth;
}

}  // namespace

int stepOptIsPlaneTriangle(const Tri3D& tri, double minNz) {
  double a = 0;
  double b = 0;
  double c = 0;
  double d = 0;
  if (geoTriPlane(tri, &a, &b, &c, &d) != 1) return 0;
  // Written as a negated comparison so that a NaN coefficient also fails the test.
  if (!(std::fabs(c) >= minNz)) return 0;
  const double z0 = tri.v[0].z;
  const double z1 = tri.v[1].z;
  const double z2 = tri.v[2].z;
  // Every pair of vertex heights is compared, so a triangle that passes the normal threshold but
  // spans more than kStepOptFlatDz in height is still rejected.
  if (std::fabs(z0 - z1) > kStepOptFlatDz || std::fabs(z0 - z2) > kStepOptFlatDz ||
      std::fabs(z1 - z2) > kStepOptFlatDz) {
    return 0;
  }
  return 1;
}

namespace {

// The candidates in plan buckets, each triangle in every bucket its plan box meets (the box
// grown by a hair, so that a point the plane test takes on a triangle's rim finds it in its
// bucket). The answer of a bucket is whether any of its triangles covers the point, so the bucket
// size changes only the cost: about two triangles' spans a side, in one block of indices.
class CoverBuckets {
 public:
  static constexpr int kMaxSide = 2048;
  // The plan extent is taken over every non-null candidate first. It bounds the buckets and lets
  // coveredAt reject outside points without a lookup.
  explicit CoverBuckets(const CollCtx* ctx) : ctx_(ctx) {
    const int n = collSetCount(ctx);
    for (int i = 0; i < n; ++i) {
      const Tri3D* t = collSetItem(ctx, i);
      if (t == nullptr) continue;
      for (const Point3D& v : t->v) {
        x0_ = std::min(x0_, v.x);
        y0_ = std::min(y0_, v.y);
        x1_ = std::max(x1_, v.x);
        y1_ = std::max(y1_, v.y);
      }
    }
    // With no usable triangle the extent stays inverted and start_ stays empty, so every coveredAt
    // query answers false.
    if (!(x1_ >= x0_) || !(y1_ >= y0_)) return;
    // The side grows with the square root of the candidate count. For 400 triangles, sqrt gives
    // 20, halved to a 10 x 10 grid. The clamp keeps at least one bucket and at most 2048 a side.
    const int side =
        std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n)) / 2), 1, kMaxSide);
    cols_ = rows_ = side;
    // The 1e-9 floor keeps the division in col and row finite when all candidates share one x or
    // one y.
    cw_ = std::max((x1_ - x0_) / cols_, 1e-9);
    ch_ = std::max((y1_ - y0_) / rows_, 1e-9);
    // The growth scales with the largest coordinate magnitude so it stays above rounding at that
    // scale: coordinates up to 1000 grow each box by about 1e-6.
    grow_ =
        1e-9 * (1.0 + std::max({std::fabs(x0_), std::fabs(x1_), std::fabs(y0_), std::fabs(y1_)}));
    const std::size_t cells = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_);
    // Two passes over the triangles: count per bucket, then place.
    start_.assign(cells + 1, 0);
    forEachBucket(n, [this](std::size_t b, int) { ++start_[b + 1]; });
    // The counts sit one slot ahead, so a running sum turns them into start offsets: counts 2, 0,
    // 1 over three buckets give start_ 0, 2, 2, 3.
    for (std::size_t b = 0; b < cells; ++b) start_[b + 1] += start_[b];
    items_.resize(start_[cells]);
    // next holds each bucket's write position, starting at its offset. The second pass fills
    // exactly the counted slots because it visits the same buckets in the same order.
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    forEachBucket(n, [this, &next](std::size_t b, int i) { items_[next[b]++] = i; });
  }

  // 1 when a candidate triangle lies over (x, y) higher than z.
  bool coveredAt(double x, double y, double z) const {
    if (start_.empty() || x < x0_ || x > x1_ || y < y0_ || y > y1_) return false;
    const std::size_t b = cell(row(y), col(x));
    // A triangle whose plane is exactly at z does not count; only a strictly higher plane covers.
    for (std::size_t k = start_[b]; k < start_[b + 1]; ++k) {
      const Tri3D* t = collSetItem(ctx_, items_[k]);
      double h = 0;
      if (t != nullptr && heightOver(*t, x, y, &h) && h > z) return true;
    }
    return false;
  }

 private:
  // Calls f(bucket, i) for every bucket the grown plan box of candidate i meets.
  template <class F>
  void forEachBucket(int n, F f) const {
    for (int i = 0; i < n; ++i) {
      const Tri3D* t = collSetItem(ctx_, i);
      if (t == nullptr) continue;
      double lx = t->v[0].x, hx = lx, ly = t->v[0].y, hy = ly;
      for (const Point3D& v : t->v) {
        lx = std::min(lx, v.x);
        hx = std::max(hx, v.x);
        ly = std::min(ly, v.y);
        hy = std::max(hy, v.y);
      }
      // Row and column are clamped, so a grown box edge past the extent still lands in the edge
      // buckets.
      const int r1 = row(hy + grow_), c0 = col(lx - grow_), c1 = col(hx + grow_);
      for (int r = row(ly - grow_); r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) f(cell(r, c), i);
      }
    }
  }
  // The height of the triangle's plane over (x, y) when the point lies in its plan (edges
  // included); false for a triangle standing on edge.
  static bool heightOver(const Tri3D& t, double x, double y, double* h) {
    const Point3D* v = t.v;
    // e is twice the signed plan area. Dividing by it makes u, w and s the barycentric weights,
    // which sum to one whichever way the corners turn.
    const double e = (v[0].x - v[2].x) * (v[1].y - v[2].y) - (v[0].y - v[2].y) * (v[1].x - v[2].x);
    if (std::fabs(e) < 1e-12) return false;
    const double u = ((x - v[2].x) * (v[1].y - v[2].y) - (y - v[2].y) * (v[1].x - v[2].x)) / e;
    const double w = ((v[0].x - v[2].x) * (y - v[2].y) - (v[0].y - v[2].y) * (x - v[2].x)) / e;
    const double s = 1.0 - u - w;
    // All three weights non-negative means inside or on the rim. At vertex 0, u = 1 and w = s = 0,
    // so the height is that vertex's z.
    if (u < 0 || w < 0 || s < 0) return false;
    *h = u * v[0].z + w * v[1].z + s * v[2].z;
    return true;
  }
  // Truncation plus the clamp puts a point on the upper extent into the last column rather than
  // past it.
  int col(double x) const { return std::clamp(static_cast<int>((x - x0_) / cw_), 0, cols_ - 1); }
  int row(double y) const { return std::clamp(static_cast<int>((y - y0_) / ch_), 0, rows_ - 1); }
  std::size_t cell(int r, int c) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(c);
  }

  const CollCtx* ctx_;
  double x0_ = 1e300, y0_ = 1e300, x1_ = -1e300, y1_ = -1e300;
  double cw_ = 1, ch_ = 1, grow_ = 0;
  int rows_ = 0, cols_ = 0;
  std::vector<std::size_t> start_;  // bucket b holds items_[start_[b] .. start_[b + 1])
  std::vector<int> items_;
};

}  // namespace

int stepOptCoveredFaces(const CollCtx* ctx, const int* faces, int count, std::int8_t* covered) {
  // A zero count is accepted with null arrays and returns 1 after an empty pass.
  if (ctx == nullptr || count < 0 || (count > 0 && (faces == nullptr || covered == nullptr))) {
    return stepOptFail(-20);
  }
  try {
    // The buckets are built once per call and shared by every queried face.
    const CoverBuckets buckets(ctx);
    for (int k = 0; k < count; ++k) {
      covered[k] = 0;
      const Tri3D* t = collSetItem(ctx, faces[k]);
      // A face whose candidate is null stays uncovered.
      if (t == nullptr) continue;
      const Point3D* v = t->v;
      const double cx = (v[0].x + v[1].x + v[2].x) / 3;
      const double cy = (v[0].y + v[1].y + v[2].y) / 3;
      // The threshold sits kStepOptFlatDz above the face's highest corner. The face itself and
      // coplanar neighbours are at most that corner there, so they never count as covering it.
      const double top = std::max({v[0].z, v[1].z, v[2].z}) + kStepOptFlatDz;
      bool all = buckets.coveredAt(cx, cy, top);
      // Checking stops at the first uncovered sample, since one open sample already leaves the
      // face uncovered.
      for (int j = 0; j < 3 && all; ++j) {
        // The sample lies a third of the way from the centroid toward corner j, still inside the
        // face. Cover is thus required toward every corner, not only over the middle.
        all = buckets.coveredAt(cx + (v[j].x - cx) / 3, cy + (v[j].y - cy) / 3, top);
      }
      covered[k] = all ? 1 : 0;
    }
  } catch (const std::bad_alloc&) {
    return stepOptFail(-1);
  }
  return 1;
}

int stepOptDiskTouchesTriangle(const Tri3D& tri, Point2D p, double r) {
  const Point3D* v = tri.v;
  // First test: the disk contains vertex 0.
  if (geoDist2D(p, Point2D{v[0].x, v[0].y}) < r) return 1;
  const double e = (v[0].x - v[2].x) * (v[1].y - v[2].y) - (v[0].y - v[2].y) * (v[1].x - v[2].x);
  // Second test: p lies inside by barycentric weights. For a sliver with |e| at most 0.001 this
  // test is skipped, and the edge test below decides.
  if (std::fabs(e) > 0.001) {
    const double u = ((p.x - v[2].x) * (v[1].y - v[2].y) - (p.y - v[2].y) * (v[1].x - v[2].x)) / e;
    const double w = ((v[0].x - v[2].x) * (p.y - v[2].y) - (v[0].y - v[2].y) * (p.x - v[2].x)) / e;
    const double t = 1.0 - u - w;
    if (u >= 0 && u <= 1 && w >= 0 && w <= 1 && t >= 0 && t <= 1) return 1;
  }
  for (int k = 0; k < 3; ++k) {
    const Point3D& A = v[k];
    const Point3D& B = v[(k + 1) % 3];
    const double dx = B.x - A.x;
    const double dy = B.y - A.y;
    const double ax = A.x - p.x;
    const double ay = A.y - p.y;
    double t1 = 0;
    double t2 = 0;
    // Solves |A + t (B - A) - p|^2 = r^2 for t; a root between 0 and 1 means the circle crosses
    // edge AB at that fraction. A = (0,0), B = (2,0), p = (1,1), r = 1 give 4t^2 - 4t + 1 = 0, so
    // t = 0.5.
    const int n = geoSolveQuadratic(dx * dx + dy * dy, 2.0 * (dx * ax + dy * ay),
                                    ax * ax + ay * ay - r * r, &t1, &t2);
    if (n >= 1 && t1 >= 0 && t1 <= 1) return 1;
    if (n >= 2 && t2 >= 0 && t2 <= 1) return 1;
  }
  return 0;
}

int stepOptDiskHitsCell(const CollCtx* ctx, const WalkTool* tool, const WalkParams* /*walk*/,
                        Point2D p, const TriangleGridCell* bucket) {
  // A null bucket holds no candidates, so nothing is touched there.
  if (bucket == nullptr) return 0;
  for (int k = 0; k < bucket->count; ++k) {
    const Tri3D* t = collSetItem(ctx, bucket->indices[k]);
    // Only this bucket's triangles are tested; the fill entered them from boxes grown by the tool
    // radius.
    if (t != nullptr && stepOptDiskTouchesTriangle(*t, p, tool->radius) != 0) return 1;
  }
  return 0;
}

int stepOptDiskHitsAny(const CollCtx* ctx, const WalkTool* tool, const WalkParams* /*walk*/,
                       Point2D p) {
  const int n = collSetCount(ctx);
  // Tests every candidate against one point, so the cost for each cell grows with the candidate
  // count.
  for (int k = 0; k < n; ++k) {
    const Tri3D* t = collSetItem(ctx, k);
    if (t != nullptr && stepOptDiskTouchesTriangle(*t, p, tool->radius) != 0) return 1;
  }
  return 0;
}

int stepOptFillTriGrid(CollCtx* ctx, WalkTool* tool, WalkParams* walk, const Point3D& boxMin,
                       const Point3D& boxMax) {
  TriangleGrid* g = walk->triGrid;
  g->x0 = boxMin.x;
  g->y0 = boxMin.y;
  g->x1 = boxMax.x;
  g->y1 = boxMax.y;
  // Cell sizes divide the candidates' plan extent by the rows and columns the grid was created
  // with.
  g->cellHeight = (boxMax.y - boxMin.y) / g->rows;
  g->cellWidth = (boxMax.x - boxMin.x) / g->columns;
  // Boxes grow by the tool radius, so a cell centre whose disk reaches a triangle finds the
  // triangle in its own cell.
  const double r = tool->radius;
  const int n = collSetCount(ctx);
  for (int i = 0; i < n; ++i) {
    Point3D lo{};
    Point3D hi{};
    if (collSetItemBox(ctx, i, &lo, &hi) != 1) continue;
    const int c0 = triGridIndex(lo.x - r, g->x0, g->cellWidth, g->columns, true);
    const int c1 = triGridIndex(hi.x + r, g->x0, g->cellWidth, g->columns, false);
    const int r0 = triGridIndex(lo.y - r, g->y0, g->cellHeight, g->rows, true);
    const int r1 = triGridIndex(hi.y + r, g->y0, g->cellHeight, g->rows, false);
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        // On a failed add the grid stays partly filled; the caller frees it and tries a smaller
        // size.
        if (triGridAdd(g, row, col, i) != 1) return -1;
      }
    }
  }
  triGridShrinkCells(g);
  return 1;
}

int stepOptBuildTriGrid(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* /*slice*/) {
  const int n = collSetCount(ctx);
  if (n <= 0) return 0;
  Point3D lo{1e300, 1e300, 1e300};
  Point3D hi{-1e300, -1e300, -1e300};
  for (int i = 0; i < n; ++i) {
    Point3D a{};
    Point3D b{};
    if (collSetItemBox(ctx, i, &a, &b) != 1) continue;
    lo.x = std::min(lo.x, a.x);
    lo.y = std::min(lo.y, a.y);
    hi.x = std::max(hi.x, b.x);
    hi.y = std::max(hi.y, b.y);
  }
  // If no box could be read, the extent stays inverted and there is nothing to enter.
  if (lo.x > hi.x) return 0;
  // Tries 32, 16, 8, 4, 2 and 1 cells a side. A failed creation or fill frees that grid before the
  // next, halved size is tried.
  for (int size = 32; size >= 1; size /= 2) {
    walk->triGrid = triGridNew(size, size, 100);
    if (walk->triGrid == nullptr) continue;
    if (stepOptFillTriGrid(ctx, tool, walk, lo, hi) == 1) return 1;
    triGridFree(walk->triGrid);
    walk->triGrid = nullptr;
  }
  return stepOptFail(-1);
}

int stepOptMarkByGrid(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice) {
  if (!rasterUsable(slice)) return 0;
  const int built = stepOptBuildTriGrid(ctx, tool, walk, slice);
  // A failed build is reported with its own code after the walk's resources are released.
  if (built < 0) {
    offs3dRelease(ctx, tool, walk);
    return stepOptFail(built);
  }
  if (built == 0) {
    offs3dRelease(ctx, tool, walk);
    return 0;
  }
  Raster* r = slice->raster;
  // The free count restarts from zero because every cell is rewritten below.
  r->freeCount = 0;
  for (int i = 0; i < r->rows; ++i) {
    for (int j = 0; j < r->cols; ++j) {
      const Point2D p = cellCentre(r, i, j);
      // The bucket is looked up at the cell centre, so the disk test sees only that bucket's
      // candidates.
      const TriangleGridCell* bucket = triGridCell(walk->triGrid, p.x, p.y);
      if (stepOptDiskHitsCell(ctx, tool, walk, p, bucket) != 0) {
        r->cells[i][j] = kRasterBlocked;
      } else {
        r->cells[i][j] = kRasterFree;
        ++r->freeCount;
      }
    }
  }
  offs3dRelease(ctx, tool, walk);
  return 1;
}

void stepOptCellBox(double box[4], const BoxTree2D* tree, int element) {
  const auto* c = static_cast<const StepOptCell*>(tree->elements) + element;
  // The box bounds the cell's disk: centre minus and plus the tool radius on each axis.
  box[0] = static_cast<double>(c->x) - c->radius;
  box[1] = static_cast<double>(c->y) - c->radius;
  box[2] = static_cast<double>(c->x) + c->radius;
  box[3] = static_cast<double>(c->y) + c->radius;
}

void stepOptTriBox(double box[4], const BoxTree2D* /*tree*/, int element) {
  Point3D lo{};
  Point3D hi{};
  // The plan box comes from the shared context, since the tree hands over only the element index.
  if (collSetItemBox(gMark.ctx, element, &lo, &hi) != 1) {
    box[0] = box[1] = 1e300;  // an empty box meets nothing
    box[2] = box[3] = -1e300;
    return;
  }
  box[0] = lo.x;
  box[1] = lo.y;
  box[2] = hi.x;
  box[3] = hi.y;
}

int stepOptDiskTouchesTri(const BoxTree2D* cells, int a, const BoxTree2D* /*tris*/, int b,
                          void* /*user*/) {
  const auto* c = static_cast<const StepOptCell*>(cells->elements) + a;
  const Tri3D* t = collSetItem(gMark.ctx, b);
  if (t == nullptr) return 0;
  // The double-precision centre from the raster keeps the result equal to the grid and brute-force
  // strategies; the float copy is only a fallback.
  const Point2D p =
      gMark.raster != nullptr ? cellCentre(gMark.raster, c->row, c->col) : Point2D{c->x, c->y};
  return stepOptDiskTouchesTriangle(*t, p, c->radius);
}

int stepOptMarkByTrees(CollCtx* ctx, WalkTool* tool, WalkParams* /*walk*/, SliceContext* slice) {
  if (!rasterUsable(slice)) return 0;
  Raster* r = slice->raster;
  const int n = collSetCount(ctx);
  // The cell count is formed in 64 bits before the array is sized.
  const long long cellCount = static_cast<long long>(r->rows) * r->cols;
  if (n <= 0 || cellCount <= 0) return 0;
  std::unique_ptr<StepOptCell[]> cells(new (std::nothrow) StepOptCell[cellCount]);
  if (!cells) return stepOptFail(-1);
  // The cell records hold their centres in single precision for the boxes; the handler tests
  // the exact centre from the raster, so all strategies mark the same cells.
  for (int i = 0; i < r->rows; ++i) {
    for (int j = 0; j < r->cols; ++j) {
      const Point2D p = cellCentre(r, i, j);
      // Records are laid out row by row at index i * cols + j, the same index the pairs carry
      // back.
      cells[static_cast<std::size_t>(i) * r->cols + j] = StepOptCell{
          i, j, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(tool->radius)};
    }
  }
  // The shared state is set before the trees are built, because stepOptTriBox reads candidate
  // boxes through it.
  gMark.ctx = ctx;
  gMark.raster = r;
  struct TreeDel {
    void operator()(BoxTree2D* t) const { wcoll2dTreeFree(t); }
  };
  struct ListDel {
    void operator()(RecList* l) const { lstRecFree(l); }
  };
  std::unique_ptr<BoxTree2D, TreeDel> cellTree(
      wcoll2dTreeNew(cells.get(), static_cast<int>(cellCount), 0.0, stepOptCellBox));
  std::unique_ptr<BoxTree2D, TreeDel> triTree(
      cellTree ? wcoll2dTreeNew(cells.get(), n, 0.0, stepOptTriBox) : nullptr);
  std::unique_ptr<RecList, ListDel> pairs(lstRec8New(1000));
  if (!cellTree || !triTree || !pairs) {
    // Clearing the shared state on this exit keeps a stale context from reaching a later call.
    gMark = StepOptMarkState{};
    return stepOptFail(-1);
  }
  const int found =
      wcoll2dTreesOverlap(cellTree.get(), triTree.get(), 1, stepOptDiskTouchesTri, pairs.get());
  int marked = 0;
  if (found > 0) {
    const auto* recs = static_cast<const Rec8*>(pairs->items);
    for (int k = 0; k < pairs->count; ++k) {
      // The first word of a pair record is the cell's index into the records.
      const StepOptCell& c = cells[static_cast<std::size_t>(recs[k].w[0])];
      // A cell can pair with several triangles. Only its first pair blocks it and lowers the free
      // count, so duplicates change nothing.
      if (r->cells[c.row][c.col] != kRasterFree) continue;
      r->cells[c.row][c.col] = kRasterBlocked;
      --r->freeCount;
      ++marked;
    }
  }
  // Cleared before the result is examined, so the state is empty on both failure and success
  // exits.
  gMark = StepOptMarkState{};
  if (found < 0) return stepOptFail(found);
  // 0 also when every touched cell was already blocked.
  return marked > 0 ? 1 : 0;
}

void stepOptMarkBrute(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice) {
  if (!rasterUsable(slice)) return;
  Raster* r = slice->raster;
  // The cost is rows times columns times candidates; the free count is rebuilt as each cell is
  // rewritten.
  r->freeCount = 0;
  for (int i = 0; i < r->rows; ++i) {
    for (int j = 0; j < r->cols; ++j) {
      if (stepOptDiskHitsAny(ctx, tool, walk, cellCentre(r, i, j)) != 0) {
        r->cells[i][j] = kRasterBlocked;
      } else {
        r->cells[i][j] = kRasterFree;
        ++r->freeCount;
      }
    }
  }
}

int stepOptClipToRegion(const char* tempFile, const Kont2D* region, const char* planeFile) {
  if (tempFile == nullptr || region == nullptr || planeFile == nullptr) return 0;
  // The error record is cleared first so a null read can be told apart: code 0 gives 0 for no
  // contour, otherwise the recorded code is returned.
  geoErrReset();
  Kont2D* read = kontReadBnd(tempFile, 1, 1);
  if (read == nullptr) {
    const int code = geoErrCode();
    if (code == 0) return 0;
    return stepOptFail(code);
  }
  Kont2D* cut = nullptr;
  // A negative b is an error. Zero is an empty intersection, which still returns 1 with nothing
  // appended.
  const int b = kontBooleanSafe(read, region, 1, &cut);
  int result = 1;
  if (b < 0) {
    result = stepOptFail(b);
  } else if (b > 0 && cut != nullptr) {
    // Every resulting contour, linked through next, takes the height of the first contour read.
    for (Kont2D* k = cut; k != nullptr; k = k->next) kontSetZ(k, read->z);
    const int w = kontAppendBndWz(cut, planeFile);
    if (w < 0) result = stepOptFail(w);
  }
  kontFree(cut);
  kontFree(read);
  return result;
}

int stepOptWriteLevelBounds(SliceContext* slice, const Kont2D* region, double z,
                            const char* planeFile, ZPathList* list, ZPath* work) {
  // Having no pieces is not an error: the result is 0 and nothing is written.
  if (slice == nullptr || slice->pathStarts == nullptr || slice->pathStarts->count <= 0 ||
      planeFile == nullptr) {
    return 0;
  }
  if (list == nullptr || work == nullptr || slice->traced == nullptr) return stepOptFail(-1);
  char temp[4096];
  if (geoTempFileName(temp, sizeof temp, ".bnd") != 1) return stepOptFail(-1);
  zpathListClear(list);
  const IntList* starts = slice->pathStarts;
  const int segCount = slice->traced->count;
  for (int k = 0; k < starts->count; ++k) {
    const int first = starts->items[k];
    // Piece k runs from its start to the next start, or to the end of the traced segments for the
    // last piece: starts 0, 5, 9 over 12 segments give 0..5, 5..9 and 9..12.
    const int end = k + 1 < starts->count ? starts->items[k + 1] : segCount;
    zpathReset(work);
    work->z = z;
    if (zpathFromPko(work, slice->traced, first, end) < 0 || zpathListAdd(list, work) < 0) {
      platRemoveFile(temp);
      return stepOptFail(-1);
    }
    // The height is also written on the list's last entry, the one just added.
    list->items[list->count - 1].z = z;
  }
  // Depths must be known before the sort that orders by them.
  zpathListNestingDepths(list);
  lstSort(list->items, list->count, sizeof(ZPath), compareDepth);
  int result = 1;
  while (list->count > 0) {
    // The appends below add to the temp file, so it is deleted at the start of each group and
    // every group is clipped alone.
    platRemoveFile(temp);
    // The group: the first remaining path and every path it directly contains.
    const ZPath head = list->items[0];
    // Walking from the back keeps unvisited indices valid while entries are removed. Index 0 is
    // never removed here, so items[0] is still the head afterwards.
    for (int k = list->count - 1; k >= 1; --k) {
      if (!zpathIsDirectParent(list->items[k], head)) continue;
      if (zpathAppendBnd(&list->items[k], temp) < 0) {
        platRemoveFile(temp);
        return stepOptFail(-1);
      }
      zpathListRemove(list, k);
    }
    if (zpathAppendBnd(&list->items[0], temp) < 0) {
      platRemoveFile(temp);
      return stepOptFail(-1);
    }
    zpathListRemove(list, 0);
    // A clip result of 0 (no contour read) is not an error, and the loop goes on with the next
    // group.
    const int c = stepOptClipToRegion(temp, region, planeFile);
    if (c < 0) {
      result = stepOptFail(c);
      break;
    }
  }
  platRemoveFile(temp);
  return result;
}

int stepOptDumpPairs(const RecList* pairs) {
  char name[kGeoDumpPathMax];
  // Without a dump path nothing is written, and the call still returns 1.
  if (geoDumpPath(name, sizeof name, kStepOptPairsDumpFile) != 1) return 1;
  std::FILE* f = platOpenNoLink(name, "w");
  if (f == nullptr) return stepOptFail(-1);
  const int n = pairs != nullptr ? pairs->count : 0;
  for (int k = 0; k < n; ++k) {
    // Each pair's pointer is taken as a triangle; null pointers are skipped.
    const auto* t = static_cast<const Tri3D*>(static_cast<const PtrValPair*>(pairs->items)[k].ptr);
    if (t == nullptr) continue;
    std::fprintf(f, "%lf %lf %lf %lf %lf %lf %lf %lf %lf\n", t->v[0].x, t->v[0].y, t->v[0].z,
                 t->v[1].x, t->v[1].y, t->v[1].z, t->v[2].x, t->v[2].y, t->v[2].z);
  }
  std::fclose(f);
  return 1;
}

int stepOptDumpIndexed(const IntList* indices, const Tri3List* triangles) {
  char name[kGeoDumpPathMax];
  if (geoDumpPath(name, sizeof name, kStepOptPairsDumpFile) != 1) return 1;
  std::FILE* f = platOpenNoLink(name, "w");
  if (f == nullptr) return stepOptFail(-1);
  const int n = indices != nullptr && triangles != nullptr ? indices->count : 0;
  for (int k = 0; k < n; ++k) {
    const int i = indices->items[k];
    // Indices outside the triangle list are skipped rather than read.
    if (i < 0 || i >= triangles->count) continue;
    const Tri3D* t = &triangles->items[i];
    std::fprintf(f, "%lf %lf %lf %lf %lf %lf %lf %lf %lf\n", t->v[0].x, t->v[0].y, t->v[0].z,
                 t->v[1].x, t->v[1].y, t->v[1].z, t->v[2].x, t->v[2].y, t->v[2].z);
  }
  std::fclose(f);
  return 1;
}
