// surface_model.cpp - lifetime, copies, cutter allowances, sorting and bucket grids of the
// surface model. The model owns its cutter and sub-model records; the facet arrays, box arrays
// and grids belong to the model that loaded them and are shared by its copies.
#include "model/surface_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/lst_sort.h"

namespace {

struct ModelState {
  ModelMessageFn message = nullptr;
};
ModelState modelState;

constexpr double kLengthEps = 0.00001;
constexpr int kModelGridCells = 400;
constexpr int kHolderGridMax = 30;
// A grid side beyond this many cells means a box too elongated (or too large) to index.
constexpr double kGridSideLimit = 1e7;
constexpr double kGridCellLimit = 16777216.0;
// modelGridOverFacets builds at most this many times the cells it was asked for.
constexpr double kGridElongationLimit = 64.0;

// Sends a computation message through the framework's message sending, or to the receiver a
// test installed in its place.
void modelMessage(int number, int level, const char* text, double value) {
  if (modelState.message != nullptr) {
    modelState.message(number, level, value);
    return;
  }
  msgSendReal(level, number, text, value);
}

int modelTriCount(const Tri3List* list) { return list != nullptr ? list->count : 0; }

int modelFacetCount(int facetType, const Tri3List* triangles, const QuadFacet* quads,
                    int quadCount) {
  if (facetType == 3) return modelTriCount(triangles);
  return quads != nullptr && quadCount > 0 ? quadCount : 0;
}

int modelOwnFacets(const SurfaceModel& m) {
  return modelFacetCount(m.facetType, m.triangles, m.quads, m.quadCount);
}

int modelSubFacets(const SubModel& s) {
  return modelFacetCount(s.facetType, s.triangles, s.quads, s.quadCount);
}

// Applies fn to the model's cutter (when it has one) and to every sub-model's cutter.
template <typename Fn>
void modelForEachCutter(SurfaceModel* model, Fn fn) {
  if (model == nullptr) return;
  if (model->cutter != nullptr) fn(*model->cutter);
  for (SubModel* s = model->subModels; s != nullptr; s = s->next) fn(s->cutter);
}

// Grid margin of a cutter: its radius, plus the reach of a tapered cutter's ring, and at least
// half the shank diameter.
double modelGridMargin(const CutterShape& cutter) {
  double margin = cutter.radius;
  if (cutter.tapered != 0) margin += cutterTaperRing(cutter).reach;
  return std::max(margin, cutter.shankDiameter / 2.0);
}

// Rows and columns of the model grid over a box: about kModelGridCells cells of the box's
// aspect ratio, q = (x extent + 1) / (y extent + 1), rows = trunc(sqrt(cells / q)) + 1,
// columns = trunc(q rows) + 1. False for a box that is not finite or too elongated.
bool modelGridDims(const Point3D& boxMin, const Point3D& boxMax, int cells, int* rows,
                   int* columns) {
  const double q = (boxMax.x + 1.0 - boxMin.x) / (boxMax.y + 1.0 - boxMin.y);
  if (!std::isfinite(q) || !(q > 0.0)) return false;
  const double r = std::trunc(std::sqrt(cells / q)) + 1.0;
  if (!(r < kGridSideLimit)) return false;
  const double c = std::trunc(q * r) + 1.0;
  if (!(c < kGridSideLimit) || r * c > kGridCellLimit) return false;
  *rows = static_cast<int>(r);
  *columns = static_cast<int>(c);
  return true;
}

// Gives every cell of the grid room for exactly the indices the fill will enter (at least one,
// so that no cell's array is null: a null candidate list would mean every facet to the point
// drop). The ranges are those of triGridFill, from the same cell sizes. A grid over a million
// facets then holds no doubling slack. Returns false when memory runs out.
bool modelSizeGridCells(TriangleGrid* grid, int count, const Point3D& boxMin, const Point3D& boxMax,
                        const Point3D* facetMin, const Point3D* facetMax, double margin) {
  if (count <= 0 || facetMin == nullptr || facetMax == nullptr) return true;
  const double cellHeight = (boxMax.y - boxMin.y) / grid->rows;
  const double cellWidth = (boxMax.x - boxMin.x) / grid->columns;
  unsigned poll = 0;
  for (int i = 0; i < count; ++i) {
    if (msgReadPoll(&poll)) return false;  // a stop request: no grid (msgReadStopped tells why)
    const int row0 = triGridIndex(facetMin[i].y - margin, boxMin.y, cellHeight, grid->rows, true);
    const int row1 = triGridIndex(facetMax[i].y + margin, boxMin.y, cellHeight, grid->rows, false);
    const int col0 = triGridIndex(facetMin[i].x - margin, boxMin.x, cellWidth, grid->columns, true);
    const int col1 =
        triGridIndex(facetMax[i].x + margin, boxMin.x, cellWidth, grid->columns, false);
    for (int row = row0; row <= row1; ++row) {
      TriangleGridCell* cells = grid->cells + static_cast<std::size_t>(row) * grid->columns;
      for (int col = col0; col <= col1; ++col) ++cells[col].count;
    }
  }
  const std::size_t cellCount = static_cast<std::size_t>(grid->rows) * grid->columns;
  for (std::size_t k = 0; k < cellCount; ++k) {
    TriangleGridCell& cell = grid->cells[k];
    const int room = std::max(cell.count, 1);
    cell.count = 0;
    if (room <= cell.capacity) continue;
    auto* sized = static_cast<std::int32_t*>(
        memRealloc(cell.indices, static_cast<std::size_t>(room) * sizeof(std::int32_t)));
    if (sized == nullptr) return false;
    cell.indices = sized;
    cell.capacity = room;
  }
  return true;
}

// A new grid over count facets with their box arrays; null when it cannot be built.
TriangleGrid* modelMakeGrid(int rows, int columns, int count, const Point3D& boxMin,
                            const Point3D& boxMax, const Point3D* facetMin, const Point3D* facetMax,
                            double margin) {
  TriangleGrid* grid = triGridNew(rows, columns, 1);
  if (grid == nullptr) return nullptr;
  if (!modelSizeGridCells(grid, count, boxMin, boxMax, facetMin, facetMax, margin) ||
      msgReadStopped() ||
      triGridFill(grid, count, boxMin, boxMax, facetMin, facetMax, margin) != 1) {
    triGridFree(grid);
    return nullptr;
  }
  return grid;
}

// Replaces *slot by a grid over the facets; false when the grid could not be built (slot null).
bool modelIndexFacets(TriangleGrid** slot, int count, const Point3D& boxMin, const Point3D& boxMax,
                      const Point3D* facetMin, const Point3D* facetMax, const CutterShape& cutter) {
  triGridFree(*slot);
  *slot = nullptr;
  if (facetMin == nullptr || facetMax == nullptr)
    return geoFail(kGeoBadArgument, "surface_model"), false;
  int rows = 0, columns = 0;
  if (!modelGridDims(boxMin, boxMax, kModelGridCells, &rows, &columns)) {
    return geoFail(kGeoBadArgument, "surface_model"), false;
  }
  *slot = modelMakeGrid(rows, columns, count, boxMin, boxMax, facetMin, facetMax,
                        modelGridMargin(cutter));
  return *slot != nullptr;
}

void modelFreeFacets(Tri3List** triangles, QuadFacet** quads, std::int32_t* quadCount,
                     Point3D** facetMin, Point3D** facetMax, TriangleGrid** grid) {
  lstBox3Free(*triangles);
  *triangles = nullptr;
  memFree(*quads);
  *quads = nullptr;
  *quadCount = 0;
  memFree(*facetMin);
  *facetMin = nullptr;
  memFree(*facetMax);
  *facetMax = nullptr;
  triGridFree(*grid);
  *grid = nullptr;
}

double modelTriTop(const Tri3D& t) { return std::max({t.v[0].z, t.v[1].z, t.v[2].z}); }

double modelQuadTop(const QuadFacet& q) {
  return std::max({modelQuadCorner(q, 0).z, modelQuadCorner(q, 1).z, modelQuadCorner(q, 2).z,
                   modelQuadCorner(q, 3).z});
}

int modelCompareTris(const void* a, const void* b) {
  const double za = modelTriTop(*static_cast<const Tri3D*>(a));
  const double zb = modelTriTop(*static_cast<const Tri3D*>(b));
  return za > zb ? -1 : (za < zb ? 1 : 0);
}

int modelCompareQuads(const void* a, const void* b) {
  const double za = modelQuadTop(*static_cast<const QuadFacet*>(a));
  const double zb = modelQuadTop(*static_cast<const QuadFacet*>(b));
  return za > zb ? -1 : (za < zb ? 1 : 0);
}

// Sorts the facets as lstSort with modelCompareTris would, to the record: the same sort runs on
// small (top z, index) keys, whose comparisons are those of the facets, and the facets are then
// moved once into the order the keys took. A heap sort over a million 72-byte facets spends its
// time in cache misses; over 16-byte keys far less. Without memory for the keys and a copy, the
// facets are sorted in place by the same sort. The key sort polls the stop request every 4096
// records it lifts: a stop leaves the facets as they were and returns false.
bool modelSortTrisByKey(Tri3D* items, int count) {
  struct TopKey {
    double top;
    std::int32_t index;
  };
  auto byTop = [](const TopKey& a, const TopKey& b) {
    return a.top > b.top ? -1 : (a.top < b.top ? 1 : 0);
  };
  try {
    // Reserved, not cleared: the keys' fresh pages come in as the polled loop fills them.
    std::vector<TopKey> keys;
    keys.reserve(static_cast<std::size_t>(count));
    unsigned poll = 0;
    for (int i = 0; i < count; ++i) {
      if (msgReadPoll(&poll)) return false;
      keys.push_back(TopKey{modelTriTop(items[i]), i});
    }
    if (lstSortPolled(keys.data(), count, byTop, [] { return msgReadStopped(); }) != 1)
      return false;
    // items[i] becomes the facet keys[i].index was, cycle by cycle in place: no copy of the
    // facets. A stop within a cycle closes it with the facet that opened it, so the facets stay
    // whole (in no useful order).
    for (int i = 0; i < count; ++i) {
      if (keys[i].index < 0 || keys[i].index == i) continue;
      const Tri3D opening = items[i];
      int at = i;
      for (;;) {
        const int from = keys[at].index;
        keys[at].index = -1;
        if (from == i || msgReadPoll(&poll)) {
          items[at] = opening;
          if (from != i) return false;
          break;
        }
        items[at] = items[from];
        at = from;
      }
    }
  } catch (const std::bad_alloc&) {
    lstSortTyped(items, count,
                 [](const Tri3D& a, const Tri3D& b) { return modelCompareTris(&a, &b); });
  }
  return true;
}

}  // namespace

void modelSetMessageFn(ModelMessageFn fn) { modelState.message = fn; }

void modelResetState() { modelState = ModelState{}; }

// ---- creation, copy and release ---------------------------------------------------------------

void modelInit(SurfaceModel* model, int facetType) {
  if (model == nullptr) return;
  std::memset(static_cast<void*>(model), 0, sizeof(SurfaceModel));
  model->facetType = facetType;
}

SurfaceModel* modelCopy(const SurfaceModel* model) {
  if (model == nullptr) {
    geoFail(kGeoBadArgument, "surface_model");
    return nullptr;
  }
  auto* copy = static_cast<SurfaceModel*>(memAllocZero(sizeof(SurfaceModel)));
  if (copy == nullptr) {
    geoFail(kGeoFailed, "surface_model");
    return nullptr;
  }
  *copy = *model;
  copy->cutter = nullptr;
  copy->subModels = nullptr;
  if (model->cutter != nullptr) {
    copy->cutter = static_cast<CutterShape*>(memAllocZero(sizeof(CutterShape)));
    if (copy->cutter == nullptr) {
      modelFree(copy);
      geoFail(kGeoFailed, "surface_model");
      return nullptr;
    }
    *copy->cutter = *model->cutter;
  }
  SubModel** tail = &copy->subModels;
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    auto* dup = static_cast<SubModel*>(memAllocZero(sizeof(SubModel)));
    if (dup == nullptr) {
      modelFree(copy);
      geoFail(kGeoFailed, "surface_model");
      return nullptr;
    }
    *dup = *s;
    dup->next = nullptr;
    *tail = dup;
    tail = &dup->next;
  }
  return copy;
}

void modelFree(SurfaceModel* model) {
  if (model == nullptr) return;
  modelFreeSubModels(model);
  memFree(model->cutter);
  memFree(model);
}

namespace {

// The facet arrays of one set (the model's own or a sub-model's).
struct MovedFacetArrays {
  std::int32_t facetType;
  Tri3List** triangles;
  QuadFacet** quads;
  std::int32_t quadCount;
  Point3D** facetMin;
  Point3D** facetMax;
  Point3D* boxMin;
  Point3D* boxMax;
};

// Fills the set's arrays (null on entry) with the facets of the source set moved by dz, and moves
// its box. False without memory (what was made stays in the set, for modelFreeMoved).
bool modelMoveFacets(const MovedFacetArrays& out, const Tri3List* tris, const QuadFacet* quads,
                     const Point3D* low, const Point3D* high, double dz) {
  const int n = modelFacetCount(out.facetType, tris, quads, out.quadCount);
  out.boxMin->z += dz;
  out.boxMax->z += dz;
  if (tris != nullptr) {
    *out.triangles = lstTri3New(std::max(tris->count, 1));
    if (*out.triangles == nullptr) return false;
    for (int i = 0; i < tris->count; ++i) {
      Tri3D t = tris->items[i];
      for (Point3D& v : t.v) v.z += dz;
      if (lstTri3Append(*out.triangles, t) < 0) return false;
    }
  }
  if (quads != nullptr && out.quadCount > 0) {
    const auto bytes = static_cast<std::size_t>(out.quadCount) * sizeof(QuadFacet);
    *out.quads = static_cast<QuadFacet*>(memAllocZero(bytes));
    if (*out.quads == nullptr) return false;
    std::memcpy(*out.quads, quads, bytes);
    for (int i = 0; i < out.quadCount; ++i) {
      for (int k = 0; k < 4; ++k) {
        Point3D c = modelQuadCorner((*out.quads)[i], k);
        c.z += dz;
        modelSetQuadCorner(&(*out.quads)[i], k, c);
      }
    }
  }
  const auto boxes = static_cast<std::size_t>(std::max(n, 0)) * sizeof(Point3D);
  for (auto [in, to] : {std::pair{low, out.facetMin}, std::pair{high, out.facetMax}}) {
    if (in == nullptr || n <= 0) continue;
    *to = static_cast<Point3D*>(memAllocZero(boxes));
    if (*to == nullptr) return false;
    for (int i = 0; i < n; ++i) (*to)[i] = Point3D{in[i].x, in[i].y, in[i].z + dz};
  }
  return true;
}

MovedFacetArrays modelFacetSet(SurfaceModel* m) {
  return {m->facetType, &m->triangles, &m->quads,  m->quadCount,
          &m->facetMin, &m->facetMax,  &m->boxMin, &m->boxMax};
}
MovedFacetArrays modelFacetSet(SubModel* s) {
  return {s->facetType, &s->triangles, &s->quads,  s->quadCount,
          &s->facetMin, &s->facetMax,  &s->boxMin, &s->boxMax};
}

// Drops the set's pointers to the arrays it shares with the original.
void modelDetachFacets(const MovedFacetArrays& set) {
  *set.triangles = nullptr;
  *set.quads = nullptr;
  *set.facetMin = nullptr;
  *set.facetMax = nullptr;
}

}  // namespace

SurfaceModel* modelCopyMoved(const SurfaceModel* model, double dz) {
  SurfaceModel* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  // Nothing of the original's is reachable from the copy's arrays before any is made, so that a
  // failure on the way frees only what the copy made.
  modelDetachFacets(modelFacetSet(copy));
  for (SubModel* s = copy->subModels; s != nullptr; s = s->next)
    modelDetachFacets(modelFacetSet(s));
  bool made = modelMoveFacets(modelFacetSet(copy), model->triangles, model->quads, model->facetMin,
                              model->facetMax, dz);
  const SubModel* from = model->subModels;
  for (SubModel* s = copy->subModels; made && s != nullptr; s = s->next, from = from->next) {
    made = modelMoveFacets(modelFacetSet(s), from->triangles, from->quads, from->facetMin,
                           from->facetMax, dz);
  }
  if (!made) {
    modelFreeMoved(copy);
    geoFail(kGeoFailed, "surface_model");
    return nullptr;
  }
  return copy;
}

void modelFreeMoved(SurfaceModel* copy) {
  if (copy == nullptr) return;
  // The grids are the original's: each set's own arrays go, its grid pointer is only dropped.
  copy->grid = nullptr;
  modelFreeFacets(&copy->triangles, &copy->quads, &copy->quadCount, &copy->facetMin,
                  &copy->facetMax, &copy->grid);
  for (SubModel* s = copy->subModels; s != nullptr; s = s->next) {
    s->grid = nullptr;
    modelFreeFacets(&s->triangles, &s->quads, &s->quadCount, &s->facetMin, &s->facetMax, &s->grid);
  }
  modelFree(copy);
}

void modelFreeContents(SurfaceModel* model) {
  if (model == nullptr) return;
  modelFreeFacets(&model->triangles, &model->quads, &model->quadCount, &model->facetMin,
                  &model->facetMax, &model->grid);
  for (SubModel* s = model->subModels; s != nullptr; s = s->next) {
    modelFreeFacets(&s->triangles, &s->quads, &s->quadCount, &s->facetMin, &s->facetMax, &s->grid);
  }
  // The records go too: once the chain is emptied nothing else could reach them.
  modelFreeSubModels(model);
}

void modelFreeSubModels(SurfaceModel* model) {
  if (model == nullptr) return;
  SubModel* s = model->subModels;
  while (s != nullptr) {
    SubModel* next = s->next;
    memFree(s);
    s = next;
  }
  model->subModels = nullptr;
}

int modelIsEmpty(const SurfaceModel* model) {
  if (model == nullptr) return 1;
  if (modelOwnFacets(*model) > 0) return 0;
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    if (modelSubFacets(*s) > 0) return 0;
  }
  return 1;
}

// ---- allowance and cutter changes -------------------------------------------------------------

void cutterApplyAllowance(CutterShape* cutter, double allowance, int mode) {
  if (cutter == nullptr) return;
  const double a = allowance;
  const double r = cutter->radius, c = cutter->cornerRadius;
  switch (cutter->type) {
    case kCutterBall:
      cutter->radius = r + a;
      cutter->cornerRadius = r + a;
      cutter->zOffset = mode == 1 ? r : 0.0;
      break;
    case kCutterFlat:
      cutter->radius = r + a;
      if (a > kLengthEps) {
        cutter->type = kCutterTorus;
        cutter->cornerRadius = a;
        cutter->zOffset = 0.0;
      } else {
        cutter->cornerRadius = 0.0;
        cutter->zOffset = -a;
      }
      break;
    case kCutterTorus:
      cutter->radius = r + a;
      if (c + a > kLengthEps) {
        cutter->cornerRadius = c + a;
        cutter->zOffset = mode == 1 ? c : 0.0;
      } else {
        cutter->type = kCutterFlat;
        cutter->cornerRadius = 0.0;
        cutter->zOffset = -(c + a);
      }
      break;
    default: break;
  }
  cutter->shankDiameter += 2.0 * a;
  if (cutter->taperLength < 0.0) cutter->taperLength = 0.0;
  if (cutter->type == kCutterTorus && cutter->radius < cutter->cornerRadius - kLengthEps) {
    cutter->radius = cutter->cornerRadius;
  }
  if (cutter->radius < -kLengthEps) {
    modelMessage(330, 9, "* WARNING: ALlowance wrong", 0.0);
    cutter->radius = 0.0;
  }
}

void modelAddAllowance(SurfaceModel* model, double a) {
  modelForEachCutter(model, [a](CutterShape& c) {
    if (c.radius + a > kLengthEps) c.radius += a;
    if (a < 0.0) c.shankDiameter += 2.0 * a;
  });
}

void modelAddCornerRadius(SurfaceModel* model, double a) {
  modelForEachCutter(model, [a](CutterShape& c) {
    c.cornerRadius = std::max(0.0, c.cornerRadius + a);
    if (std::fabs(c.radius) >= kLengthEps && std::fabs(c.cornerRadius - c.radius) < kLengthEps) {
      c.type = kCutterBall;
    } else if (std::fabs(c.cornerRadius) < kLengthEps) {
      c.type = kCutterFlat;
    } else {
      c.type = kCutterTorus;
    }
  });
}

void modelSetToolZOffset(SurfaceModel* model, double z) {
  modelForEachCutter(model, [z](CutterShape& c) { c.zOffset = z; });
}

void modelClearTaper(SurfaceModel* model) {
  modelForEachCutter(model, [](CutterShape& c) {
    c.taperLength = 0.0;
    c.shankDiameter = 0.0;
    c.bandLength = 0.0;
    c.taperAngle = 0.0;
    c.tapered = 0;
  });
}

SubModel* modelNewSubModel(const SurfaceModel* model, double allowance, int mode, int facetType,
                           int additional, int capacity) {
  if (model == nullptr || (facetType != 3 && facetType != 4)) {
    geoFail(kGeoBadArgument, "surface_model");
    return nullptr;
  }
  const int room = std::max(capacity, 1);
  auto* sub = static_cast<SubModel*>(memAllocZero(sizeof(SubModel)));
  if (sub == nullptr) {
    geoFail(kGeoFailed, "surface_model");
    return nullptr;
  }
  sub->facetType = facetType;
  sub->additional = additional;
  sub->boxMin = Point3D{1e10, 1e10, 1e10};
  sub->boxMax = Point3D{-1e10, -1e10, -1e10};
  if (model->cutter != nullptr) sub->cutter = *model->cutter;
  cutterApplyAllowance(&sub->cutter, allowance, mode);
  const auto boxBytes = static_cast<std::size_t>(room) * sizeof(Point3D);
  bool ok = true;
  if (facetType == 3) {
    sub->triangles = lstTri3New(room);
    ok = sub->triangles != nullptr;
  } else {
    sub->quads =
        static_cast<QuadFacet*>(memAllocZero(static_cast<std::size_t>(room) * sizeof(QuadFacet)));
    ok = sub->quads != nullptr;
  }
  if (ok) {
    sub->facetMin = static_cast<Point3D*>(memAllocZero(boxBytes));
    sub->facetMax = static_cast<Point3D*>(memAllocZero(boxBytes));
    ok = sub->facetMin != nullptr && sub->facetMax != nullptr;
  }
  if (!ok) {
    modelFreeFacets(&sub->triangles, &sub->quads, &sub->quadCount, &sub->facetMin, &sub->facetMax,
                    &sub->grid);
    memFree(sub);
    geoFail(kGeoFailed, "surface_model");
    return nullptr;
  }
  return sub;
}

// ---- indexes ----------------------------------------------------------------------------------

TriangleGrid* modelGridOverFacets(int cells, int count, const Point3D& boxMin,
                                  const Point3D& boxMax, const Point3D* facetMin,
                                  const Point3D* facetMax, double margin) {
  int rows = 0, columns = 0;
  // A box so elongated that the one column (row) must be cut into far more cells than asked
  // for gets no grid: its cells, each with room for 100 indices, could exhaust memory.
  if (!modelGridDims(boxMin, boxMax, cells, &rows, &columns) ||
      static_cast<double>(rows) * columns > kGridElongationLimit * cells) {
    geoFail(kGeoBadArgument, "surface_model");
    return nullptr;
  }
  return modelMakeGrid(rows, columns, count, boxMin, boxMax, facetMin, facetMax, margin);
}

int modelBuildIndex(SurfaceModel* model) {
  if (model == nullptr) {
    geoFail(kGeoBadArgument, "surface_model");
    return -1;
  }
  bool allBuilt = true;
  const int count = modelOwnFacets(*model);
  if (count > 0) {
    if (model->cutter == nullptr) {
      triGridFree(model->grid);
      model->grid = nullptr;
      geoFail(kGeoBadArgument, "surface_model");
      allBuilt = false;
    } else if (!modelIndexFacets(&model->grid, count, model->boxMin, model->boxMax, model->facetMin,
                                 model->facetMax, *model->cutter)) {
      allBuilt = false;
    }
  }
  for (SubModel* s = model->subModels; s != nullptr; s = s->next) {
    const int subCount = modelSubFacets(*s);
    if (subCount <= 0) continue;
    if (!modelIndexFacets(&s->grid, subCount, s->boxMin, s->boxMax, s->facetMin, s->facetMax,
                          s->cutter)) {
      allBuilt = false;
    }
  }
  return allBuilt ? 1 : -1;
}

TriangleGrid* modelBuildHolderGrid(const SurfaceModel* model, double length, double tilt) {
  if (model == nullptr || model->cutter == nullptr) return nullptr;
  const int count = modelOwnFacets(*model);
  if (count <= 0 || model->facetMin == nullptr || model->facetMax == nullptr) return nullptr;
  const CutterShape& cutter = *model->cutter;
  double angle = std::fabs(tilt) < kLengthEps ? 0.001 : tilt;
  if (cutter.tapered != 0) angle += cutter.taperAngle * kVecDegToRad;
  angle = std::min(angle, std::numbers::pi / 2.0);
  const double d = cutter.radius + length * std::sin(angle);
  Point3D lo = model->boxMin, hi = model->boxMax;
  if (model->facetType == 3) {
    lo = Point3D{model->triangles->xmin, model->triangles->ymin, model->triangles->zmin};
    hi = Point3D{model->triangles->xmax, model->triangles->ymax, model->triangles->zmax};
  }
  // min(30, trunc(|extent| / 2d) + 1), clamped before the conversion: a cell width of zero or a
  // non-finite extent gives the largest count.
  auto side = [d](double extent) {
    const double v = std::fabs(extent) / (2.0 * d);
    if (std::isnan(v)) return kHolderGridMax;
    return v >= kHolderGridMax - 1 ? kHolderGridMax : static_cast<int>(v) + 1;
  };
  return modelMakeGrid(side(hi.y - lo.y), side(hi.x - lo.x), count, lo, hi, model->facetMin,
                       model->facetMax, d);
}

// ---- small operations -------------------------------------------------------------------------

void modelGrowBox(const Point3D& p, Point3D* boxMin, Point3D* boxMax) {
  if (boxMin == nullptr || boxMax == nullptr) return;
  // An empty box (minimum above maximum, such as the +-1e10 box of a new model) becomes the
  // point: widening the sentinel would clamp a part that lies beyond it.
  if (boxMin->x > boxMax->x || boxMin->y > boxMax->y || boxMin->z > boxMax->z) {
    *boxMin = p;
    *boxMax = p;
    return;
  }
  boxMin->x = std::min(boxMin->x, p.x);
  boxMin->y = std::min(boxMin->y, p.y);
  boxMin->z = std::min(boxMin->z, p.z);
  boxMax->x = std::max(boxMax->x, p.x);
  boxMax->y = std::max(boxMax->y, p.y);
  boxMax->z = std::max(boxMax->z, p.z);
}

void modelGrowBoxBySubModels(SurfaceModel* model) {
  if (model == nullptr) return;
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    if (modelSubFacets(*s) <= 0) continue;
    modelGrowBox(s->boxMin, &model->boxMin, &model->boxMax);
    modelGrowBox(s->boxMax, &model->boxMin, &model->boxMax);
  }
}

int modelSortTris(Tri3List* list) {
  if (list == nullptr || (list->items == nullptr && list->count > 0))
    return geoFail(kGeoBadArgument, "surface_model");
  if (list->count > 1 && !modelSortTrisByKey(list->items, list->count)) return -2;
  return 1;
}

int modelSortQuads(int count, QuadFacet* quads) {
  if (quads == nullptr && count > 0) return geoFail(kGeoBadArgument, "surface_model");
  const int r = lstSort(quads, count, sizeof(QuadFacet), modelCompareQuads);
  return r == 1 ? 1 : geoFail(r, "surface_model");
}

int modelTriLeastTurn(const Tri3D& tri) {
  auto turned = [&tri](int k) {
    return Tri3D{{tri.v[k % 3], tri.v[(k + 1) % 3], tri.v[(k + 2) % 3]}};
  };
  int best = 0;
  Tri3D least = tri;
  for (int k = 1; k < 3; ++k) {
    const Tri3D c = turned(k);
    if (std::memcmp(&c, &least, sizeof(Tri3D)) < 0) {
      least = c;
      best = k;
    }
  }
  return best;
}

void modelTriHighestFirst(Tri3D* tri) {
  if (tri == nullptr) return;
  const Tri3D t = *tri;
  if (t.v[1].z > t.v[0].z && t.v[1].z >= t.v[2].z) {
    *tri = Tri3D{{t.v[1], t.v[2], t.v[0]}};
  } else if (t.v[2].z > std::max(t.v[0].z, t.v[1].z)) {
    *tri = Tri3D{{t.v[2], t.v[0], t.v[1]}};
  }
}

void modelSnapTriHeights(Tri3D* tri, double tolerance) {
  if (tri == nullptr) return;
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs) {
    double& a = tri->v[pair[0]].z;
    double& b = tri->v[pair[1]].z;
    if (std::fabs(a - b) < tolerance) a = b = std::max(a, b);
  }
}

void modelOrientQuadUp(QuadFacet* quad) {
  if (quad == nullptr) return;
  Point3D c[4];
  std::memcpy(c, quad->corners, sizeof(c));
  auto planCross = [](const Point3D& p0, const Point3D& p1, const Point3D& p2) {
    return (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
  };
  const double turns[3] = {planCross(c[0], c[1], c[2]), planCross(c[1], c[2], c[3]),
                           planCross(c[2], c[3], c[0])};
  for (double turn : turns) {
    if (std::fabs(turn) < kLengthEps) continue;
    if (turn < 0.0) {
      std::swap(c[1], c[3]);
      std::memcpy(quad->corners, c, sizeof(c));
    }
    return;
  }
}

namespace {
// The corners of a mesh numbered in the order they first come, corners equal when their bytes
// are (as the files hold them: -0 and 0 differ): an open-addressing table of at most `most`
// corners, half full at worst, whose two flat arrays go at once (a map of millions of nodes took
// a tenth of a second to free, without a poll).
class ModelCornerIndex {
 public:
  // The table is cleared a slice at a time, the stop request asked before each (tens of
  // megabytes of fresh pages take a tenth of a second or more): false when it asked to stop.
  bool setUp(std::size_t most) {
    std::size_t size = 16;
    while (size < 2 * most) size *= 2;
    slots_.reserve(size);
    while (slots_.size() < size) {
      if (msgReadStopped()) return false;
      slots_.resize(std::min(size, slots_.size() + kClearSlice), kEmpty);
    }
    return true;
  }
  std::uint32_t index(const Point3D& p) {
    std::uint64_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    std::uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ bits[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ bits[2]) * 0x94D049BB133111EBull;
    h ^= h >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      const std::uint32_t i = slots_[at];
      if (i == kEmpty) {
        slots_[at] = static_cast<std::uint32_t>(points_.size());
        points_.push_back(p);
        return slots_[at];
      }
      if (std::memcmp(&points_[i], &p, sizeof p) == 0) return i;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kClearSlice = std::size_t{1} << 20;  // slots cleared between polls
  std::vector<std::uint32_t> slots_;
  std::vector<Point3D> points_;
};

// Sorts keys ascending, least significant byte first (a pass whose byte is the same in every key
// is skipped); scratch is the second buffer. Polls the stop request as the reads do: false when
// it asks to stop (keys are then in no order).
bool modelRadixSortKeys(std::vector<std::uint64_t>* keys, std::vector<std::uint64_t>* scratch,
                        unsigned* polls) {
  static constexpr int kDigitBits = 8;
  static constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  static constexpr std::size_t kClearSlice = std::size_t{1} << 20;  // keys cleared between polls
  // The scratch's fresh pages come in a slice at a time, the stop request asked before each.
  scratch->reserve(keys->size());
  while (scratch->size() < keys->size()) {
    if (msgReadStopped()) return false;
    scratch->resize(std::min(keys->size(), scratch->size() + kClearSlice));
  }
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::size_t start[kBuckets] = {};
    for (const std::uint64_t k : *keys) {
      if (msgReadPoll(polls)) return false;
      ++start[(k >> shift) & (kBuckets - 1)];
    }
    if (keys->empty() || start[((*keys)[0] >> shift) & (kBuckets - 1)] == keys->size()) continue;
    std::size_t at = 0;
    for (std::size_t& bucket : start) {
      const std::size_t n = bucket;
      bucket = at;
      at += n;
    }
    for (const std::uint64_t k : *keys) {
      if (msgReadPoll(polls)) return false;
      (*scratch)[start[(k >> shift) & (kBuckets - 1)]++] = k;
    }
    keys->swap(*scratch);
  }
  return true;
}
}  // namespace

long long modelOpenEdgeCount(const Tri3List* triangles) {
  if (triangles == nullptr || triangles->items == nullptr || triangles->count <= 0) return 0;
  try {
    // Each corner as the index of its exact coordinates, each edge as its two indices, lower
    // first; an edge used by one triangle only is open. A part of millions of facets takes a
    // second or more: the stop request is polled as the reads poll it.
    unsigned polls = 0;
    const auto n = static_cast<std::size_t>(triangles->count);
    ModelCornerIndex corners;
    if (!corners.setUp(3 * n)) return kModelOpenEdgesStopped;
    std::vector<std::uint64_t> edges;
    edges.reserve(n * 3);
    for (std::size_t t = 0; t < n; ++t) {
      if (msgReadPoll(&polls)) return kModelOpenEdgesStopped;
      const Tri3D& tri = triangles->items[t];
      const std::uint32_t k[3] = {corners.index(tri.v[0]), corners.index(tri.v[1]),
                                  corners.index(tri.v[2])};
      if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t a = k[e], b = k[(e + 1) % 3];
        edges.push_back(a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a);
      }
    }
    std::vector<std::uint64_t> scratch;
    if (!modelRadixSortKeys(&edges, &scratch, &polls)) return kModelOpenEdgesStopped;
    long long open = 0;
    for (std::size_t i = 0; i < edges.size();) {
      std::size_t j = i + 1;
      while (j < edges.size() && edges[j] == edges[i]) ++j;
      if (j - i == 1) ++open;
      i = j;
    }
    return open;
  } catch (...) {
    return -1;
  }
}
