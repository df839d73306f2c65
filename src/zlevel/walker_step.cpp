// walker_step.cpp - the walker's step search over the triangles and wall segments near the step
// circle, and the sorted box arrays and cell grids it runs on.
// A step asks only the cell that holds the circle's centre; the cell lists box positions in the
// sorted order, so the triangle and wall scans stop at the first box that begins beyond the
// centre.
#include "zlevel/walker_step.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <source_location>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/lst_sort.h"
#include "geometry/plane_geo.h"
#include "geometry/space_geo.h"
#include "geometry/walker_hooks.h"
#include "model/cutter_shape.h"
#include "model/wcoll_boxtree.h"
#include "model/wcoll_contact.h"
#include "zlevel/tri_contact.h"

namespace {

constexpr const char* kModule = "Offs3d";

// Pseudo-angles lie in [0, 8): no candidate yet.
constexpr double kNoCandidate = 10.0;

// The stop request as the preparation's sorts poll it.
const auto prepareStopped = [] { return msgReadStopped(); };

int offs3dFail(int code, std::source_location at = std::source_location::current()) {
  return geoFail(code, kModule, at);
}

double allowanceOf(const RecList* table, int i) {
  if (table == nullptr || table->items == nullptr || i < 0 || i >= table->count) return 0.0;
  return static_cast<const PtrValPair*>(table->items)[i].value;
}

// triconCompareDouble on typed records (the first field, xmin or x1, ascending), inlined into the
// sorts of the level's boxes and walls; the typed sort moves records as lstSort would.
double firstKey(const TriBox& b) { return b.xmin; }
double firstKey(const Seg2D& s) { return s.x1; }
template <typename T>
int byFirstDouble(const T& a, const T& b) {
  const double x = firstKey(a), y = firstKey(b);
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}

// A finer index over one grid of the step search. Each cell of the grid is split into kx by ky
// sub-cells; a sub-cell lists, in the cell's order, the cell's entries whose box (not grown by the
// grid's margin) reaches it, the sub-cells on the cell's sides stretched to infinity outwards, plus
// every entry flagged as reaching all (a wall reduced to a point, which acts by its distance, not
// by its box); a triangle only while its box holds the height the sub-cells were made for. An
// element acts on a search only when its box holds the centre, at its height for a triangle (or,
// flagged, anyway), so the sub-cell of the centre holds every entry of the cell that can act, in
// the same order: the search over it finds what the search over the whole cell finds. Set up only
// over boxes sorted by xmin with finite bounds, where the scan's stop at the first box beyond the
// centre cuts any sub-list where it cuts the cell. A cell's sub-cells are made when a search first
// asks for it: a level's walks visit few of the cells.
struct FineIndex {
  const TriangleGrid* grid = nullptr;
  const TriBox* triBoxes = nullptr;    // the boxes of the entries: triangles ...
  const WallBox* wallBoxes = nullptr;  // ... or walls, with their segments for the point test
  const Seg2D* segs = nullptr;
  int rows = 0, cols = 0, kx = 1, ky = 1;
  double x0 = 0, y0 = 0, cw = 0, ch = 0, sw = 0, sh = 0, epsX = 0, epsY = 0;
  // Per cell, made when a search first asks for it: per sub-cell its start in items, one more at
  // the end. A cell whose making failed for lack of memory stays unmade (the search then scans
  // the whole cell).
  struct Cell {
    bool made = false;
    bool refused = false;  // over the budget: the search scans the whole cell
    std::vector<std::int32_t> start;
    std::vector<std::int32_t> items;
  };
  std::vector<Cell> cells;
  // Entries the sub-cells of one level may still take: two per box and 256 k more, so that a level
  // whose boxes are wide against the cells (every entry in most sub-cells) stays bounded.
  std::size_t budget = 0;
  std::size_t fullBudget = 0;
  // Triangles: the height the sub-cells were made for. A triangle acts only when its box holds the
  // centre's height too, so the sub-cells list only the boxes that hold this height (the level's
  // triangles reach far above it); a search at another height makes them anew.
  double zFor = std::numeric_limits<double>::quiet_NaN();

  // Sub-cells along one direction: cells wider than half a radius are split, at most 8 ways.
  static int splits(double cell, double R) {
    if (!(cell > 0.0) || !std::isfinite(cell) || !(R > 0.0)) return 1;
    const double q = cell / (0.5 * R);
    return q >= 8.0 ? 8 : std::max(1, static_cast<int>(q));
  }
  static int subIndex(double v, double origin, double size, int n) {
    const double q = (v - origin) / size;
    if (!(q >= 1.0)) return 0;
    if (q >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<int>(q);
  }
  // The sub-cells [first, last] of a cell starting at c0 that the interval lo..hi reaches, the
  // first and last sub-cell stretched to infinity outwards, the others grown by eps.
  static void range(double lo, double hi, double c0, double size, int n, double eps, int* first,
                    int* last) {
    *first = n;
    *last = -1;
    for (int t = 0; t < n; ++t) {
      const double a = t == 0 ? -std::numeric_limits<double>::infinity() : c0 + t * size - eps;
      const double b =
          t == n - 1 ? std::numeric_limits<double>::infinity() : c0 + (t + 1) * size + eps;
      if (lo <= b && hi >= a) {
        *first = std::min(*first, t);
        *last = t;
      }
    }
  }

  // Sets the index up over the grid (no cell made yet); false when no cell would be split.
  bool setUp(const TriangleGrid* g, double R, int boxCount) {
    grid = g;
    rows = g->rows;
    cols = g->columns;
    x0 = g->x0;
    y0 = g->y0;
    cw = g->cellWidth;
    ch = g->cellHeight;
    kx = splits(cw, R);
    ky = splits(ch, R);
    if (kx * ky <= 1) return false;
    sw = cw / kx;
    sh = ch / ky;
    epsX = 1e-9 * (std::fabs(g->x0) + std::fabs(g->x1) + cw) + 1e-12;
    epsY = 1e-9 * (std::fabs(g->y0) + std::fabs(g->y1) + ch) + 1e-12;
    cells.resize(static_cast<std::size_t>(rows) * cols);
    budget = 2 * static_cast<std::size_t>(std::max(boxCount, 0)) + (std::size_t{1} << 18);
    fullBudget = budget;
    return true;
  }

  void boxOf(int j, double* bx0, double* by0, double* bx1, double* by1) const {
    if (triBoxes != nullptr) {
      *bx0 = triBoxes[j].xmin;
      *by0 = triBoxes[j].ymin;
      *bx1 = triBoxes[j].xmax;
      *by1 = triBoxes[j].ymax;
    } else {
      *bx0 = wallBoxes[j].xmin;
      *by0 = wallBoxes[j].ymin;
      *bx1 = wallBoxes[j].xmax;
      *by1 = wallBoxes[j].ymax;
    }
  }
  // A wall reduced to a point acts by its distance, not by its box: it goes everywhere.
  bool everywhere(int j) const {
    return segs != nullptr && std::fabs(segs[j].x2 - segs[j].x1) < kOffs3dPointWall &&
           std::fabs(segs[j].y2 - segs[j].y1) < kOffs3dPointWall;
  }

  // Makes the sub-cells of cell (row, col): two passes over its entries, count then fill.
  bool make(int row, int col, Cell* out) {
    const TriangleGridCell& cell = grid->cells[static_cast<std::size_t>(row) * cols + col];
    const double cx0 = x0 + col * cw, cy0 = y0 + row * ch;
    const std::size_t subs = static_cast<std::size_t>(kx) * ky;
    try {
      out->start.assign(subs + 1, 0);
      std::vector<std::int32_t> span(static_cast<std::size_t>(cell.count) * 4);
      for (int k = 0; k < cell.count; ++k) {
        const int j = cell.indices[k];
        int tx0 = 0, tx1 = kx - 1, ty0 = 0, ty1 = ky - 1;
        if (triBoxes != nullptr && !(triBoxes[j].zmin <= zFor && zFor <= triBoxes[j].zmax)) {
          tx0 = ty0 = 1;  // an empty range: the box misses the height
          tx1 = ty1 = 0;
        } else if (!everywhere(j)) {
          double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
          boxOf(j, &bx0, &by0, &bx1, &by1);
          range(bx0, bx1, cx0, sw, kx, epsX, &tx0, &tx1);
          range(by0, by1, cy0, sh, ky, epsY, &ty0, &ty1);
        }
        std::int32_t* s = &span[static_cast<std::size_t>(k) * 4];
        s[0] = tx0;
        s[1] = tx1;
        s[2] = ty0;
        s[3] = ty1;
        for (int ty = ty0; ty <= ty1; ++ty) {
          for (int tx = tx0; tx <= tx1; ++tx)
            ++out->start[static_cast<std::size_t>(ty) * kx + tx + 1];
        }
      }
      for (std::size_t i = 0; i < subs; ++i) out->start[i + 1] += out->start[i];
      const auto total = static_cast<std::size_t>(out->start[subs]);
      if (total > budget) {
        out->start.clear();
        out->refused = true;
        return false;
      }
      budget -= total;
      out->items.resize(total);
      std::vector<std::int32_t> fill(out->start.begin(), out->start.end() - 1);
      for (int k = 0; k < cell.count; ++k) {
        const std::int32_t* s = &span[static_cast<std::size_t>(k) * 4];
        for (int ty = s[2]; ty <= s[3]; ++ty) {
          for (int tx = s[0]; tx <= s[1]; ++tx) {
            out->items[static_cast<std::size_t>(fill[static_cast<std::size_t>(ty) * kx + tx]++)] =
                cell.indices[k];
          }
        }
      }
    } catch (const std::bad_alloc&) {
      out->start.clear();
      out->items.clear();
      return false;
    }
    out->made = true;
    return true;
  }

  // The sub-cell list of the centre when `cell` is the grid's cell of the centre (made on first
  // use); false otherwise, and when the cell cannot be made (the caller then scans the cell it
  // was given).
  bool lookup(const TriangleGridCell* cell, double x, double y, double z, TriangleGridCell* out) {
    const int row = triGridIndex(y, y0, ch, rows, true);
    const int col = triGridIndex(x, x0, cw, cols, true);
    const std::size_t c = static_cast<std::size_t>(row) * cols + col;
    if (cell != &grid->cells[c]) return false;
    if (triBoxes != nullptr && !(z == zFor)) {
      if (std::isnan(z)) return false;
      for (Cell& made : cells) made = Cell{};
      budget = fullBudget;
      zFor = z;
    }
    Cell& fine = cells[c];
    if (fine.refused || (!fine.made && !make(row, col, &fine))) return false;
    const int tx = subIndex(x, x0 + col * cw, sw, kx);
    const int ty = subIndex(y, y0 + row * ch, sh, ky);
    const std::size_t sc = static_cast<std::size_t>(ty) * kx + tx;
    out->count = fine.start[sc + 1] - fine.start[sc];
    out->indices = out->count > 0 ? fine.items.data() + fine.start[sc] : nullptr;
    out->capacity = out->count;
    return true;
  }
};

// The unit line of a wall segment as geoLineEq gives it, worked out when a search first needs it
// (state 0 not yet, 1 its result was 1, 2 it was not).
struct LineEq {
  double a = 0, b = 0, c = 0;
  std::int8_t state = 0;
};

// What a level's preparation adds to its box arrays: the finer indices and the lines of the walls,
// kept in one record that a tag right after the last box of the array names. The search uses it
// only while the tag and the arrays, grids and element lists it was made for agree.
struct StepIndex {
  const void* boxes = nullptr;
  int count = 0;
  const void* elements = nullptr;  // the wall segments or the triangles
  int elementCount = 0;
  const TriangleGrid* grid = nullptr;
  bool fine = false;
  FineIndex index;
  std::vector<LineEq> lines;  // walls, by sorted wall index
  // Triangles: the margin m by which every box was widened, and the largest allowance of the
  // triangle table last asked about (worked out once per table).
  double margin = std::numeric_limits<double>::quiet_NaN();
  const RecList* allowTable = nullptr;
  const void* allowItems = nullptr;
  int allowCount = -1;
  double allowMax = 0.0;

  // The largest allowance a triangle can get from the table: 0 without one, never below 0 (a
  // triangle beyond the table's count gets none); NaN when some allowance is not a number.
  double largestAllowance(const RecList* table) {
    if (table == nullptr || table->items == nullptr || table->count <= 0) return 0.0;
    if (table != allowTable || table->items != allowItems || table->count != allowCount) {
      const auto* pairs = static_cast<const PtrValPair*>(table->items);
      double most = 0.0;
      for (int i = 0; i < table->count; ++i) {
        const double v = pairs[i].value;
        if (std::isnan(v)) {
          most = v;
          break;
        }
        most = std::max(most, v);
      }
      allowTable = table;
      allowItems = table->items;
      allowCount = table->count;
      allowMax = most;
    }
    return allowMax;
  }
};

// Whether the search passes over triangles out of the tool's reach and ball edges that cannot win
// (on unless a test turned it off).
struct StepState {
  bool reachTest = true;
};
StepState gStep;

constexpr std::uint64_t kStepIndexTag = 0x7064695073334f66ULL;  // "fO3sPidp"

struct IndexTag {
  std::uint64_t tag;
  StepIndex* index;
};

template <typename Box>
void putTag(Box* boxes, int n, StepIndex* index) {
  static_assert(sizeof(Box) >= sizeof(IndexTag));
  const IndexTag t{kStepIndexTag, index};
  std::memcpy(static_cast<void*>(&boxes[n]), &t, sizeof t);
}

template <typename Box>
StepIndex* tagOf(const Box* boxes, int n) {
  if (boxes == nullptr || n < 0) return nullptr;
  IndexTag t{};
  std::memcpy(&t, static_cast<const void*>(&boxes[n]), sizeof t);
  return t.tag == kStepIndexTag ? t.index : nullptr;
}

template <typename Box>
void freeBoxes(Box* boxes, int n) {
  if (boxes == nullptr) return;
  delete tagOf(boxes, n);
  memFree(boxes);
}

// Sorted by xmin with finite bounds: the condition of the finer index.
template <typename Box>
bool sortedFinite(const Box* boxes, int n) {
  for (int i = 0; i < n; ++i) {
    const Box& b = boxes[i];
    if (!std::isfinite(b.xmin) || !std::isfinite(b.ymin) || !std::isfinite(b.xmax) ||
        !std::isfinite(b.ymax)) {
      return false;
    }
    if (i > 0 && !(boxes[i - 1].xmin <= b.xmin)) return false;
  }
  return true;
}

void releaseInto(WalkParams* params) {
  triGridFree(params->triGrid);
  triGridFree(params->wallGrid);
  freeBoxes(params->triBoxes, params->triBoxCount);
  freeBoxes(params->wallBoxes, params->wallBoxCount);
  params->triGrid = nullptr;
  params->wallGrid = nullptr;
  params->triBoxes = nullptr;
  params->wallBoxes = nullptr;
  params->triBoxCount = 0;
  params->wallBoxCount = 0;
}

// The index of a level's triangles or walls: the tag after the last box names it; its finer cells
// and the walls' lines are made as the searches ask for them. Runs after the boxes and the grid
// stand. Returns 1, or -1 when memory runs out.
int indexBoxes(const void* boxes, int n, const void* elements, int elementCount,
               const TriangleGrid* grid, double R, bool sorted, StepIndex** out) {
  auto* x = new (std::nothrow) StepIndex;
  if (x == nullptr) return offs3dFail(-1);
  x->boxes = boxes;
  x->count = n;
  x->elements = elements;
  x->elementCount = elementCount;
  x->grid = grid;
  try {
    x->fine = sorted && x->index.setUp(grid, R, n);
  } catch (const std::bad_alloc&) {
    delete x;
    return offs3dFail(-1);
  }
  *out = x;
  return 1;
}

int indexTriangles(const Tri3List* tris, double R, double margin, WalkParams* params) {
  StepIndex* x = nullptr;
  const int n = params->triBoxCount;
  if (indexBoxes(params->triBoxes, n, tris->items, tris->count, params->triGrid, R,
                 sortedFinite(params->triBoxes, n), &x) != 1) {
    return -1;
  }
  putTag(params->triBoxes, n, x);
  x->index.triBoxes = params->triBoxes;
  x->margin = margin;
  return 1;
}

int indexWalls(const Kont2D* walls, double R, WalkParams* params) {
  StepIndex* x = nullptr;
  const int n = params->wallBoxCount;
  if (indexBoxes(params->wallBoxes, n, walls->segments, walls->count, params->wallGrid, R,
                 sortedFinite(params->wallBoxes, n), &x) != 1) {
    return -1;
  }
  putTag(params->wallBoxes, n, x);
  x->index.wallBoxes = params->wallBoxes;
  x->index.segs = walls->segments;
  try {
    x->lines.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return offs3dFail(-1);
  }
  return 1;
}

int prepareTriangles(const Tri3List* tris, double R, double m, WalkParams* params) {
  const int n = tris->count;
  // One box more: the tag of the search's index (the last slot).
  auto* boxes =
      static_cast<TriBox*>(memAllocZero(static_cast<std::size_t>(n + 1) * sizeof(TriBox)));
  if (boxes == nullptr) return offs3dFail(-1);
  params->triBoxes = boxes;
  params->triBoxCount = n;
  unsigned polls = 0;
  for (int i = 0; i < n; ++i) {
    if (msgReadPoll(&polls)) return kWalkStopped;
    const Tri3D& t = tris->items[i];
    TriBox& b = boxes[i];
    b.xmin = std::min({t.v[0].x, t.v[1].x, t.v[2].x}) - m;
    b.ymin = std::min({t.v[0].y, t.v[1].y, t.v[2].y}) - m;
    b.zmin = std::min({t.v[0].z, t.v[1].z, t.v[2].z}) - m;
    b.xmax = std::max({t.v[0].x, t.v[1].x, t.v[2].x}) + m;
    b.ymax = std::max({t.v[0].y, t.v[1].y, t.v[2].y}) + m;
    b.zmax = std::max({t.v[0].z, t.v[1].z, t.v[2].z}) + m;
    b.index = i;
  }
  if (lstSortPolled(boxes, n, byFirstDouble<TriBox>, prepareStopped) != 1) return kWalkStopped;
  params->triGrid = triGridNew(offs3dGridSize(tris->ymax - tris->ymin, R),
                               offs3dGridSize(tris->xmax - tris->xmin, R), kOffs3dGridCellRoom);
  if (params->triGrid == nullptr) return offs3dFail(-1);
  const int gridded = offs3dGridTriangles(params->triGrid, tris, boxes, R);
  if (gridded == kWalkStopped) return kWalkStopped;
  if (gridded != 1) return offs3dFail(-1);
  return indexTriangles(tris, R, m, params);
}

int prepareWalls(Kont2D* walls, RecList* allowances, double R, double m, WalkParams* params) {
  const int n = walls->count;
  for (int i = 0; i < n; ++i) {
    Seg2D& s = walls->segments[i];
    if (s.x1 > s.x2) s = Seg2D{s.x2, s.y2, s.x1, s.y1};
  }
  auto* pairs = allowances != nullptr ? static_cast<PtrValPair*>(allowances->items) : nullptr;
  if (lstSortPolled(walls->segments, n, byFirstDouble<Seg2D>, prepareStopped, pairs) != 1)
    return kWalkStopped;
  auto* boxes =
      static_cast<WallBox*>(memAllocZero(static_cast<std::size_t>(n + 1) * sizeof(WallBox)));
  if (boxes == nullptr) return offs3dFail(-1);
  params->wallBoxes = boxes;
  params->wallBoxCount = n;
  unsigned polls = 0;
  for (int i = 0; i < n; ++i) {
    if (msgReadPoll(&polls)) return kWalkStopped;
    const Seg2D& s = walls->segments[i];
    boxes[i] = WallBox{s.x1 - m, std::min(s.y1, s.y2) - m, s.x2 + m, std::max(s.y1, s.y2) + m};
  }
  params->wallGrid = triGridNew(offs3dGridSize(walls->ymax - walls->ymin, R),
                                offs3dGridSize(walls->xmax - walls->xmin, R), kOffs3dGridCellRoom);
  if (params->wallGrid == nullptr) return offs3dFail(-1);
  const int gridded = wcoll2dGridSegments(params->wallGrid, walls, boxes, R);
  if (gridded == kWcollGridStopped) return kWalkStopped;
  if (gridded != 1) return offs3dFail(-1);
  return indexWalls(walls, R, params);
}

}  // namespace

int offs3dGridSize(double extent, double R) {
  const double q = std::fabs(extent) / (2.0 * R);
  if (!(q >= 0.0)) return 1;
  if (q >= kOffs3dGridMaxCells - 1) return kOffs3dGridMaxCells;
  return static_cast<int>(std::floor(q)) + 1;
}

int offs3dPrepare(CollCtx* ctx, WalkTool* tool, WalkParams* params) {
  if (ctx == nullptr || tool == nullptr || params == nullptr) return offs3dFail(kGeoBadArgument);
  releaseInto(params);
  const double R = tool->radius;
  if (!(R > 0.0) || !std::isfinite(R) || !(params->step >= 0.0) || !std::isfinite(params->step)) {
    return offs3dFail(kGeoBadArgument);
  }
  Kont2D* walls = ctx->walls;
  const bool hasWalls = walls != nullptr && walls->segments != nullptr && walls->count > 0;
  RecList* wallPairs =
      params->mode != 0 && ctx->wallAllowances != nullptr && ctx->wallAllowances->items != nullptr
          ? ctx->wallAllowances
          : nullptr;
  // The pairs move with the segments, so the list must hold one for every segment.
  if (hasWalls && wallPairs != nullptr && wallPairs->count < walls->count) {
    return offs3dFail(kGeoBadArgument);
  }
  const double m = params->step + R;
  const Tri3List* tris = ctx->triangles;
  int r = 1;
  if (tris != nullptr && tris->items != nullptr && tris->count > 0) {
    r = prepareTriangles(tris, R, m, params);
  }
  if (r == 1 && hasWalls) r = prepareWalls(walls, wallPairs, R, m, params);
  if (r != 1) {
    releaseInto(params);
    return r;
  }
  return 1;
}

int offs3dRelease(CollCtx*, WalkTool*, WalkParams* params) {
  if (params != nullptr) releaseInto(params);
  return 1;
}

int offs3dGridTriangles(TriangleGrid* grid, const Tri3List* triangles, const TriBox* boxes,
                        double R) {
  if (grid == nullptr || grid->cells == nullptr || triangles == nullptr || boxes == nullptr) {
    return offs3dFail(kGeoBadArgument);
  }
  grid->x0 = triangles->xmin;
  grid->y0 = triangles->ymin;
  grid->x1 = triangles->xmax;
  grid->y1 = triangles->ymax;
  grid->cellHeight = (grid->y1 - grid->y0) / grid->rows;
  grid->cellWidth = (grid->x1 - grid->x0) / grid->columns;
  unsigned polls = 0;
  for (int j = 0; j < triangles->count; ++j) {
    if (msgReadPoll(&polls)) return kWalkStopped;
    const TriBox& b = boxes[j];
    const int row0 = triGridIndex(b.ymin - R, grid->y0, grid->cellHeight, grid->rows, true);
    const int row1 = triGridIndex(b.ymax + R, grid->y0, grid->cellHeight, grid->rows, false);
    const int col0 = triGridIndex(b.xmin - R, grid->x0, grid->cellWidth, grid->columns, true);
    const int col1 = triGridIndex(b.xmax + R, grid->x0, grid->cellWidth, grid->columns, false);
    for (int row = row0; row <= row1; ++row) {
      for (int col = col0; col <= col1; ++col) {
        if (triGridAdd(grid, row, col, j) != 1) return offs3dFail(-1);
      }
    }
  }
  triGridShrinkCells(grid);
  return 1;
}

int offs3dSetReachTest(int on) {
  const int was = gStep.reachTest ? 1 : 0;
  gStep.reachTest = on != 0;
  return was;
}

void offs3dStepResetState() { gStep = StepState{}; }

int offs3dNearWall(double d, const Seg2D& seg, const Point2D& p) {
  return geoPointNearSeg(p, seg, d);
}

namespace {

// The best candidate of one kind of element (triangles or walls).
struct Candidate {
  double angle = kNoCandidate;
  Point3D point{};
  Point3D contact{};
  int id = -1;
  int kind = 0;
};

// The search of one step: the circle, the reference direction and the two best candidates.
// The direction (not of unit length) whose pseudo-angle, counted counter-clockwise from +x as
// geoPseudoAngle counts it, is g in [0, 8).
Point2D pseudoDirection(double g) {
  if (g < 1.0) return Point2D{1.0, g};
  if (g < 3.0) return Point2D{2.0 - g, 1.0};
  if (g < 5.0) return Point2D{-1.0, 4.0 - g};
  if (g < 7.0) return Point2D{g - 6.0, -1.0};
  return Point2D{1.0, g - 8.0};
}

// Angle by which the arc that can still win is widened at both ends (radians): far above the
// rounding of the pseudo-angles and of the positions on the circle.
constexpr double kArcSlack = 0.005;

struct StepSearch {
  double cx = 0, cy = 0, r = 0, z = 0;
  int dir = 1;
  double reference = 0;
  double prevX = 0, prevY = 0;
  Arc2D circle{};
  Candidate tri, wall;
  // Discs in the plane z that together hold every position of the circle whose pseudo-angle lies
  // below the best triangle candidate's: the arc from the previous point to it, widened by
  // kArcSlack at both ends, cut into kArcPieces equal pieces, each in the disc on its chord
  // (centres arcX, arcY, common radius arcRadius). Made for the best angle arcFor; none
  // (arcRadius < 0) while no triangle candidate stands.
  static constexpr int kArcPieces = 8;
  double arcFor = -1.0;
  double arcX[kArcPieces] = {}, arcY[kArcPieces] = {};
  double arcRadius = -1.0;

  void updateArc() {
    if (arcFor == tri.angle) return;
    arcFor = tri.angle;
    arcRadius = -1.0;
    if (!(tri.angle < kNoCandidate)) return;
    // The end of the arc: pseudo-angle reference + best in the walking sense.
    double g = reference + tri.angle;
    if (dir == -1) g = 8.0 - g;
    g = std::fmod(g, 8.0);
    if (g < 0.0) g += 8.0;
    const Point2D e = pseudoDirection(g);
    const double start = std::atan2(prevY - cy, prevX - cx);
    double span = dir * (std::atan2(e.y, e.x) - start);
    span = std::fmod(span, 2.0 * std::numbers::pi);
    if (span < 0.0) span += 2.0 * std::numbers::pi;
    span += 2.0 * kArcSlack;
    if (!std::isfinite(span)) return;
    const double piece = span / kArcPieces;
    const double near = r * std::cos(0.5 * piece);
    for (int k = 0; k < kArcPieces; ++k) {
      const double mid = start + dir * ((k + 0.5) * piece - kArcSlack);
      arcX[k] = cx + near * std::cos(mid);
      arcY[k] = cy + near * std::sin(mid);
    }
    arcRadius = r * std::sin(0.5 * piece);
  }

  // Takes pos as the new best of `best` when it lies within 2 r of the centre, its pseudo-angle
  // is below the best so far and `sideOk` holds for the contact.
  template <class SideOk>
  bool consider(Candidate& best, const Point3D& pos, const Point3D& contact, int id, int kind,
                SideOk sideOk) {
    const double dx = pos.x - cx, dy = pos.y - cy;
    if (!(dx * dx + dy * dy <= 4.0 * r * r)) return false;
    const double angle = geoPseudoAngle(dx, dy, reference, dir);
    if (!(angle < best.angle) || !sideOk(dx, dy)) return false;
    best = Candidate{angle, pos, contact, id, kind};
    return true;
  }

  // Whether a triangle's position could still win, before its contact is checked: within 2 r of
  // the centre and below the best pseudo-angle so far. The contact check of a position that
  // cannot win is skipped; `triangle` decides the same for the positions that pass.
  bool mayWin(const Point3D& pos) const {
    const double dx = pos.x - cx, dy = pos.y - cy;
    if (!(dx * dx + dy * dy <= 4.0 * r * r)) return false;
    return geoPseudoAngle(dx, dy, reference, dir) < tri.angle;
  }

  // A triangle's contact lies on the material side: against the vertical plane through the centre
  // and the position (normal to the left of that direction) its side is the walking direction.
  bool triangle(const Point3D& pos, const Point3D& contact, int id, int kind) {
    return consider(tri, pos, contact, id, kind, [&](double dx, double dy) {
      return geoPlaneSide(contact, -dy, dx, 0.0, dy * cx - dx * cy) == dir;
    });
  }
  // A wall's contact: its side of the line from the centre to the position (positive to the
  // right) is the negated walking direction.
  bool wallAt(const Point3D& pos, const Point2D& contact, int id) {
    return consider(wall, pos, Point3D{contact.x, contact.y, z}, id, kKindWall,
                    [&](double, double) {
                      double a = 0, b = 0, c = 0;
                      if (geoLineEq(Seg2D{cx, cy, pos.x, pos.y}, &a, &b, &c) != 1) return false;
                      return geoLineSide(contact, a, b, c) == -dir;
                    });
  }

  static constexpr int kKindFace = 1, kKindEdge = 2, kKindVertex = 3, kKindWall = 4;
};

constexpr int kEdgeEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};

// Slack of the reach test: the solvers' rounding, the ball edge solver's error of about 1.6e-4 r
// and the torus edge solver's osculating circles stay far below it.
constexpr double kReachSlack = 0.1;

// The squared distance from the centre beyond which a triangle cannot act on the search, or -1
// when the test cannot be made. Every contact that a candidate carries lies on the triangle
// within the grown radius R + a of its position (all of a torus lies within R of its centre),
// and a position counts only within 2 r of the centre; a gouge lies nearer still (within R + a
// - r). So a triangle whose own box lies farther than R + a + 2 r from the centre gives neither
// a candidate nor a gouge, and the search passes over it with the same answer.
double reachLimitSq(StepIndex* index, const WalkTool* tool, const RecList* table,
                    const StepSearch& s) {
  if (!gStep.reachTest || index == nullptr || !std::isfinite(index->margin)) return -1.0;
  const double grown = tool->radius + index->largestAllowance(table);
  if (!(grown > 0.0)) return -1.0;
  const double slack =
      kReachSlack + 1e-9 * (std::fabs(s.cx) + std::fabs(s.cy) + std::fabs(s.z) + index->margin);
  const double limit = grown + 2.0 * s.r + slack;
  if (!std::isfinite(limit)) return -1.0;
  return limit * limit;
}

// Whether the triangle's own box (its search box narrowed by the margin m again) lies farther
// than the limit from the centre.
bool outOfReach(const TriBox& b, double m, const StepSearch& s, double limitSq) {
  const double gx = std::max({b.xmin + m - s.cx, s.cx - (b.xmax - m), 0.0});
  const double gy = std::max({b.ymin + m - s.cy, s.cy - (b.ymax - m), 0.0});
  const double gz = std::max({b.zmin + m - s.z, s.z - (b.zmax - m), 0.0});
  return gx * gx + gy * gy + gz * gz > limitSq;
}

// The search's result for a solver's negative result: the ball already gouges the element (-60)
// gives 0, any other code is returned.
int endingResult(int n) { return n == kTriconGouge ? 0 : n; }

// Slack of the ball edges' test: the solver's error (under 1.6e-4 r) and the rounding.
constexpr double kEdgeSlack = 0.001;
constexpr double kEdgeSlackPerRadius = 2e-4;

// The distance from p to the segment in space.
double segmentDistance(const Point3D& p, const Seg3D& seg) {
  const double dx = seg.end.x - seg.start.x, dy = seg.end.y - seg.start.y,
               dz = seg.end.z - seg.start.z;
  const double wx = p.x - seg.start.x, wy = p.y - seg.start.y, wz = p.z - seg.start.z;
  const double dd = dx * dx + dy * dy + dz * dz;
  double t = dd > 0.0 ? (wx * dx + wy * dy + wz * dz) / dd : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = wx - t * dx, ey = wy - t * dy, ez = wz - t * dz;
  return std::sqrt(ex * ex + ey * ey + ez * ez);
}

// Whether the ball edge solver can be passed over for this edge with the same answer: it cannot
// find the ball gouging the edge, and no position it finds can beat the best triangle candidate.
// - A gouge needs every sample of the circle nearer than R to the edge's line; their mean square
//   distance exceeds the centre's by at least r^2 / 2, so a centre R or more from the line has a
//   sample beyond R.
// - A position counts only when its pseudo-angle lies below the best, so on the arc that the
//   search keeps in discs; its contact is its foot on the edge, within R (and the solver's error
//   of under 1.6e-4 r) of it. An edge farther than R and a slack from every disc has none.
bool ballEdgeCannotWin(StepSearch& s, const Seg3D& edge, double R, double lineDist) {
  if (!gStep.reachTest || !(lineDist >= R)) return false;
  s.updateArc();
  if (!(s.arcRadius >= 0.0)) return false;
  const double limit = R + s.arcRadius + kEdgeSlack + kEdgeSlackPerRadius * s.r +
                       1e-9 * (std::fabs(s.cx) + std::fabs(s.cy) + std::fabs(s.z));
  for (int k = 0; k < StepSearch::kArcPieces; ++k) {
    if (!(segmentDistance(Point3D{s.arcX[k], s.arcY[k], s.z}, edge) > limit)) return false;
  }
  return true;
}

// One triangle: face, then edges unless the face gave a candidate, then vertices unless a face or
// an edge did. Returns 1 to go on, else the search's result.
int searchTriangle(StepSearch& s, const TriconSet& set, const Tri3D& t, int id, double R, double c,
                   bool torus) {
  const TriconTool tool = torus ? TriconTool{R - c, c} : TriconTool{R, R};
  const double reach = s.r + R;
  const Point3D centre{s.cx, s.cy, s.z};
  double nx = 0, ny = 0, nz = 0, d = 0;
  const bool hasPlane = geoTriPlane(t, &nx, &ny, &nz, &d) == 1;
  if (hasPlane && std::fabs(nx * s.cx + ny * s.cy + nz * s.z + d) > reach) return 1;
  Point3D out[4] = {};
  Point3D contact{};
  if (hasPlane) {
    const int n = set.faceSolver(t, tool, s.circle, s.z, out);
    if (n < 0) return endingResult(n);
    bool taken = false;
    for (int k = 0; n >= 2 && k < 2; ++k) {
      if (s.mayWin(out[k]) && set.faceCheck(out[k], tool, t, &contact) == 1) {
        taken |= s.triangle(out[k], contact, id, StepSearch::kKindFace);
      }
    }
    if (taken) return 1;
  }
  bool edgeTaken = false;
  for (const auto& ends : kEdgeEnds) {
    const Seg3D edge{t.v[ends[0]], t.v[ends[1]]};
    const double lineDist = geoDistPointLine3D(centre, edge);
    if (!(lineDist <= reach)) continue;
    if (!torus && ballEdgeCannotWin(s, edge, R, lineDist)) continue;
    const int n = set.edgeSolver(edge, tool, s.circle, s.z, out);
    if (n < 0) return endingResult(n);
    for (int k = 0; n >= 2 && k < std::min(n, 4); ++k) {
      if (s.mayWin(out[k]) && set.edgeCheck(out[k], tool, edge, &contact) == 1) {
        edgeTaken |= s.triangle(out[k], contact, id, StepSearch::kKindEdge);
      }
    }
  }
  if (edgeTaken) return 1;
  for (const Point3D& v : t.v) {
    if (!(geoDist3D(centre, v) <= reach)) continue;
    const int n = set.vertexSolver(v, tool, s.circle, s.z, out);
    if (n < 0) return endingResult(n);
    for (int k = 0; n >= 2 && k < 2; ++k) s.triangle(out[k], v, id, StepSearch::kKindVertex);
  }
  return 1;
}

// geoFootOnSeg for a segment whose unit line geoLineEq gave as (a, b, c) with result 1: the same
// foot and answer without working the line out again.
bool footOnSegOnLine(const Point2D& p, const Seg2D& seg, double a, double b, double c,
                     Point2D* foot) {
  const double d = a * p.x + b * p.y + c;
  *foot = Point2D{p.x - d * a, p.y - d * b};
  const bool alongX = std::fabs(a) < std::fabs(b);
  const double u = alongX ? foot->x : foot->y;
  const double u1 = alongX ? seg.x1 : seg.y1, u2 = alongX ? seg.x2 : seg.y2;
  const double lo = u1 < u2 ? u1 : u2, hi = u1 < u2 ? u2 : u1;
  return u >= lo && u <= hi;
}

// offs3dNearWall (geoPointNearSeg) for such a segment, with the centre's distance from its line.
bool nearWallOnLine(double d, const Seg2D& seg, const Point2D& p, double a, double b, double c,
                    double lineDist) {
  if (lineDist >= d) return false;
  if (geoDist2D(p, Point2D{seg.x1, seg.y1}) < d || geoDist2D(p, Point2D{seg.x2, seg.y2}) < d) {
    return true;
  }
  Point2D foot{0.0, 0.0};
  return footOnSegOnLine(p, seg, a, b, c, &foot) && geoDist2D(p, foot) < d;
}

// One wall segment of radius Rw. Returns 1 to go on, 0 when the centre already lies deeper than
// the step into it.
int searchWall(StepSearch& s, const Seg2D& seg, const WallBox& box, int id, double Rw,
               LineEq* line) {
  const Point2D centre{s.cx, s.cy};
  const bool point = std::fabs(seg.x2 - seg.x1) < kOffs3dPointWall &&
                     std::fabs(seg.y2 - seg.y1) < kOffs3dPointWall;
  const double reach = s.r + Rw;
  if (point) {
    if (!(geoDist2D(centre, Point2D{seg.x1, seg.y1}) <= reach)) return 1;
    if (offs3dNearWall(Rw - s.r - kOffs3dWallMargin, seg, centre) == 1) return 0;
  } else {
    if (!(box.xmin <= s.cx && s.cx <= box.xmax && box.ymin <= s.cy && s.cy <= box.ymax)) return 1;
    double a = 0, b = 0, c = 0;
    if (line != nullptr) {
      if (line->state == 0) line->state = geoLineEq(seg, &line->a, &line->b, &line->c) == 1 ? 1 : 2;
      if (line->state != 1) return 1;
      a = line->a;
      b = line->b;
      c = line->c;
    } else if (geoLineEq(seg, &a, &b, &c) != 1) {
      return 1;
    }
    const double lineDist = std::fabs(a * s.cx + b * s.cy + c);
    if (!(lineDist <= reach + kOffs3dWallMargin)) return 1;
    if (nearWallOnLine(Rw - s.r - kOffs3dWallMargin, seg, centre, a, b, c, lineDist)) return 0;
    // The centres Rw from the line on the centre's side, cut with the step circle.
    const int side = geoLineSide(centre, a, b, c);
    Point3D p[2] = {};
    if (side != 0 && triconLineCut(a, b, c - side * Rw, s.circle, s.z, &p[0], &p[1]) == 2) {
      for (const Point3D& q : p) {
        Point2D foot{};
        if (footOnSegOnLine(Point2D{q.x, q.y}, seg, a, b, c, &foot)) s.wallAt(q, foot, id);
      }
    }
  }
  // The end points: circles of radius Rw about them.
  for (const Point2D e : {Point2D{seg.x1, seg.y1}, Point2D{seg.x2, seg.y2}}) {
    const double d2 = geoDist2DSq(e, centre);
    if (!(s.r * s.r <= d2 && d2 < reach * reach)) continue;
    Point3D p[2] = {};
    if (triconCircleCut(e.x, e.y, Rw, s.circle, s.z, &p[0], &p[1]) != 2) continue;
    for (const Point3D& q : p) s.wallAt(q, e, id);
  }
  return 1;
}

}  // namespace

int offs3dNextPoint(const CollCtx* ctx, const WalkTool* tool, const WalkParams* params,
                    const TriangleGridCell* triCell, const TriangleGridCell* wallCell,
                    const StepCircle* circle, Point3D* outPoint, Point3D* outContact, int* outId,
                    int* outKind) {
  if (ctx == nullptr || tool == nullptr || params == nullptr || circle == nullptr ||
      outPoint == nullptr || outContact == nullptr || outId == nullptr || outKind == nullptr) {
    return offs3dFail(kGeoBadArgument);
  }
  const TriconSet* set = triconSetFor(tool->type);
  if (set == nullptr && tool->type != kCutterFlat) return offs3dFail(kGeoBadArgument);
  if (!(circle->radius > 0.0)) return offs3dFail(kGeoBadArgument);
  const RecList* triTable = wcollGetTriAllowances();
  const RecList* segTable = wcollGetSegAllowances();

  StepSearch s;
  s.cx = circle->centreX;
  s.cy = circle->centreY;
  s.r = circle->radius;
  s.z = params->z;
  s.dir = circle->direction;
  s.circle.cx = s.cx;
  s.circle.cy = s.cy;
  s.circle.radius = s.r;
  s.reference = geoPseudoAngle(circle->prevX - s.cx, circle->prevY - s.cy, 0.0, s.dir);
  s.prevX = circle->prevX;
  s.prevY = circle->prevY;

  const Tri3List* tris = ctx->triangles;
  // The level's index, when it was made for these very arrays: the finer cells.
  StepIndex* triIndex = tagOf(params->triBoxes, params->triBoxCount);
  if (triIndex != nullptr &&
      (triIndex->boxes != params->triBoxes || tris == nullptr ||
       triIndex->elements != tris->items || triIndex->elementCount != tris->count ||
       triIndex->grid != params->triGrid)) {
    triIndex = nullptr;
  }
  TriangleGridCell fineTri{};
  // A flat end mill meets no triangle: its searches make no finer cells.
  if (set != nullptr && triIndex != nullptr && triIndex->fine && triCell != nullptr &&
      triIndex->index.lookup(triCell, s.cx, s.cy, s.z, &fineTri)) {
    triCell = &fineTri;
  }
  if (set != nullptr && triCell != nullptr && triCell->indices != nullptr && tris != nullptr &&
      tris->items != nullptr && params->triBoxes != nullptr) {
    const bool torus = tool->type == kCutterTorus;
    const double limitSq = reachLimitSq(triIndex, tool, triTable, s);
    const double m = triIndex != nullptr ? triIndex->margin : 0.0;
    for (int k = 0; k < triCell->count; ++k) {
      const int j = triCell->indices[k];
      if (j < 0 || j >= params->triBoxCount) continue;
      const TriBox& b = params->triBoxes[j];
      if (b.xmin > s.cx) break;  // boxes are sorted by xmin: no later one holds the centre
      if (!(b.xmin <= s.cx && s.cx <= b.xmax && b.ymin <= s.cy && s.cy <= b.ymax && b.zmin <= s.z &&
            s.z <= b.zmax)) {
        continue;
      }
      if (b.index < 0 || b.index >= tris->count) continue;
      if (limitSq >= 0.0 && outOfReach(b, m, s, limitSq)) continue;
      const double a = allowanceOf(triTable, b.index);
      const int r = searchTriangle(s, *set, tris->items[b.index], b.index, tool->radius + a,
                                   tool->cornerRadius + a, torus);
      if (r != 1) return r;
    }
  }

  const Kont2D* walls = ctx->walls;
  StepIndex* wallIndex = tagOf(params->wallBoxes, params->wallBoxCount);
  if (wallIndex != nullptr &&
      (wallIndex->boxes != params->wallBoxes || walls == nullptr ||
       wallIndex->elements != walls->segments || wallIndex->elementCount != walls->count ||
       wallIndex->grid != params->wallGrid)) {
    wallIndex = nullptr;
  }
  TriangleGridCell fineWall{};
  if (wallIndex != nullptr && wallIndex->fine && wallCell != nullptr &&
      wallIndex->index.lookup(wallCell, s.cx, s.cy, s.z, &fineWall)) {
    wallCell = &fineWall;
  }
  if (wallCell != nullptr && wallCell->indices != nullptr && walls != nullptr &&
      walls->segments != nullptr && params->wallBoxes != nullptr) {
    const int count = std::min(walls->count, params->wallBoxCount);
    for (int k = 0; k < wallCell->count; ++k) {
      const int j = wallCell->indices[k];
      if (j < 0 || j >= count) continue;
      if (params->wallBoxes[j].xmin > s.cx) break;  // boxes are sorted by xmin
      LineEq* line =
          wallIndex != nullptr ? &wallIndex->lines[static_cast<std::size_t>(j)] : nullptr;
      if (searchWall(s, walls->segments[j], params->wallBoxes[j], j,
                     tool->radius + allowanceOf(segTable, j), line) != 1) {
        return 0;
      }
    }
  }

  const bool useTri = s.tri.angle < kNoCandidate && s.tri.angle <= s.wall.angle;
  const Candidate* best = useTri ? &s.tri : (s.wall.angle < kNoCandidate ? &s.wall : nullptr);
  if (best == nullptr) return 0;
  *outPoint = best->point;
  *outContact = best->contact;
  *outId = best->id;
  *outKind = best->kind;
  return 1;
}
