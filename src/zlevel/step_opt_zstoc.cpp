// step_opt_zstoc.cpp - descending comparators and per-triangle boxes for the older flat-level
// variants, and those variants: the exact finder over flat faces or over given heights with
// per-level copies, radius retries and a file-size test; the driver of the variant over given
// heights, which builds its candidate context, tool and slice lists from a roughing region.
#include "zlevel/step_opt_zstoc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/global_params.h"
#include "framework/memory.h"
#include "geometry/dbl_list_ops.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/lst_sort.h"
#include "geometry/pko_list.h"
#include "geometry/raster.h"
#include "model/coll_candidates.h"
#include "model/surface_model.h"
#include "zlevel/level_slice.h"
#include "zlevel/step_opt.h"
#include "zlevel/step_opt_mark.h"
#include "zlevel/zlevel_list.h"
#include "zlevel/zpath.h"

// Descending comparator for qsort-style sorting of doubles. Equal values also return 1, so no pair
// is ever reported as equal.
int stepOptCompareDesc(const void* a, const void* b) {
  return *static_cast<const double*>(a) > *static_cast<const double*>(b) ? -1 : 1;
}

// Orders triangles highest first, using only vertex 0's height. A triangle whose other vertices
// sit higher still sorts by v[0].z alone.
int stepOptCompareTriZ(const void* a, const void* b) {
  return static_cast<const Tri3D*>(a)->v[0].z > static_cast<const Tri3D*>(b)->v[0].z ? -1 : 1;
}

// Fills ctx->boxMax and ctx->boxMin with one axis-aligned box per triangle, indexed like
// ctx->triangles->items. It returns 1, or -1 through geoFail for a null context or list, or when
// an allocation fails. Example: the vertices (0,0,5), (2,1,3) and (1,4,4) give min (0,0,3) and max
// (2,4,5).
int stepOptTriBoxes(CollCtx* ctx) {
  if (ctx == nullptr || ctx->triangles == nullptr) return geoFail(-1, kStepOptSource);
  const int n = ctx->triangles->count;
  // At least one element is allocated, so an empty triangle list still gets blocks and passes the
  // null check below.
  const std::size_t bytes = static_cast<std::size_t>(std::max(n, 1)) * sizeof(Point3D);
  ctx->boxMax = static_cast<Point3D*>(memAllocZero(bytes));
  // boxMin is only requested once boxMax exists, so a null boxMin stands for either allocation
  // failing.
  ctx->boxMin = ctx->boxMax != nullptr ? static_cast<Point3D*>(memAllocZero(bytes)) : nullptr;
  if (ctx->boxMin == nullptr) {
    stepOptTriBoxesFree(ctx);
    return geoFail(-1, kStepOptSource);
  }
  for (int i = 0; i < n; ++i) {
    const Tri3D& t = ctx->triangles->items[i];
    Point3D lo = t.v[0];
    Point3D hi = t.v[0];
    // Vertex 0 is visited again here. Because lo and hi start from it, this changes nothing.
    for (const Point3D& v : t.v) {
      lo = Point3D{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = Point3D{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    ctx->boxMin[i] = lo;
    ctx->boxMax[i] = hi;
  }
  return 1;
}

// Both pointers are cleared after freeing, so the context no longer refers to the released blocks.
// DriverOwned's destructor calls this again after stepOptTriBoxes may already have run it on
// failure.
void stepOptTriBoxesFree(CollCtx* ctx) {
  if (ctx == nullptr) return;
  memFree(ctx->boxMax);
  memFree(ctx->boxMin);
  ctx->boxMax = nullptr;
  ctx->boxMin = nullptr;
}

// ---- the older finders --------------------------------------------------------------------------

namespace {

// Resources held across the levels of one finder call and released together on every return. paths
// and work are created at construction, and the finders check them for null before use. rect and
// region start null. zstoc4 frees and rebuilds rect for each level.
struct ZstocOwned {
  Kont2D* rect = nullptr;
  Kont2D* region = nullptr;
  ZPathList* paths = zpathListNew(10);
  ZPath* work = zpathNew(100);
  ~ZstocOwned() {
    kontFree(rect);
    kontFree(region);
    zpathListFree(paths);
    zpathFree(work);
  }
};

// A box in x and y only. It starts inverted, so the first add sets every side, and a box that
// never receives an add stays inverted.
struct ZstocBox {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(const Point3D& lo, const Point3D& hi) {
    x0 = std::min(x0, lo.x);
    y0 = std::min(y0, lo.y);
    x1 = std::max(x1, hi.x);
    y1 = std::max(y1, hi.y);
  }
  // Widens every side by d. For example, x 0..10 grown by 3 becomes -3..13.
  ZstocBox grown(double d) const { return ZstocBox{x0 - d, y0 - d, x1 + d, y1 + d}; }
};

// Union of the x/y boxes of the context's current candidate set. Items whose box query does not
// return 1 are skipped. The finders call this after narrowing the window, so the box covers only
// that level's faces.
ZstocBox windowBox(const CollCtx* ctx) {
  ZstocBox b;
  const int n = collSetCount(ctx);
  for (int k = 0; k < n; ++k) {
    Point3D lo{};
    Point3D hi{};
    if (collSetItemBox(ctx, k, &lo, &hi) == 1) b.add(lo, hi);
  }
  return b;
}

// One level of the older finders: fresh copies of tool and walk, a raster over the box, marking,
// slicing and writing with their retries. *keep becomes 0 when the height is to be dropped.
// Returns 1, or the call's failure code.
int zstocLevel(CollCtx* wctx, const WalkTool* tool, const WalkParams* walk, SliceContext* slice,
               double f, const ZstocBox& box, double cell, double walkZ, double z,
               const Kont2D* region, const char* planeFile, ZstocOwned* own, const char* logText,
               int* keep) {
  *keep = 1;
  // The tool for the level is a copy with type 2, no corner radius and radius scaled by f. For
  // example, radius 5 and f 0.8 give radius 4 and a walk tolerance of 0.04.
  WalkTool t = *tool;
  t.type = 2;
  t.radius = tool->radius * f;
  t.cornerRadius = 0.0;
  WalkParams w = *walk;
  w.tolerance = 0.01 * t.radius;
  w.direction = 1;
  w.noAllowance = 1;
  w.z = walkZ;
  // The walk copy carries no grid or box pointers, so the marking below receives none of the
  // caller's search structures.
  w.triGrid = nullptr;
  w.wallGrid = nullptr;
  w.triBoxes = nullptr;
  w.wallBoxes = nullptr;
  // !(cell > 0) also catches NaN, so a zero, negative or NaN cell fails with -20 before the raster
  // is sized.
  if (!(cell > 0)) return geoFail(-20, kStepOptSource);
  FloatDropNet header{};
  header.x0 = box.x0;
  header.y0 = box.y0;
  // The +1 keeps the far edge inside the raster. For example, a 10-wide box with cell 0.5 gives 21
  // columns.
  const int rows = static_cast<int>((box.y1 - box.y0) / cell) + 1;
  const int cols = static_cast<int>((box.x1 - box.x0) / cell) + 1;
  // The unique_ptr hands the raster to gridRasterFree on every return from this level.
  std::unique_ptr<Raster, int (*)(Raster*)> raster(gridRasterNew(&header, rows, cols, cell, cell),
                                                   gridRasterFree);
  if (!raster) return geoFail(-1, kStepOptSource);
  // The slice is copied so the raster assignment does not reach the caller's slice. traced and
  // pathStarts are still the caller's lists.
  SliceContext s = *slice;
  s.raster = raster.get();
  // Both retry kinds share the counter k. A failed outline shrinks the radius by 5%, and a clip
  // retry halves the tolerance. Once k reaches kStepOptMaxRetries, either case returns
  // kStepOptOutlineFailed.
  for (int k = 0;; ++k) {
    // Clearing the raster at the start of each attempt stops marks from a failed attempt from
    // carrying over.
    gridRasterClear(raster.get());
    // Marking falls back from the grid to the trees, and to brute force when both return negative.
    // The brute-force result is not checked.
    if (stepOptMarkByGrid(wctx, &t, &w, &s) < 0 && stepOptMarkByTrees(wctx, &t, &w, &s) < 0) {
      stepOptMarkBrute(wctx, &t, &w, &s);
    }
    // The traced points and path starts are emptied, so each attempt's arczLevelPaths starts from
    // empty lists.
    pkoListReset(s.traced);
    lstIntReset(s.pathStarts);
    const int r = arczLevelPaths(wctx, &t, &w, &s);
    if (r < 0) {
      if (k >= kStepOptMaxRetries) return geoFail(kStepOptOutlineFailed, kStepOptSource);
      geoErrLog(logText);
      // Successive retries give, for example, radius 4 → 3.8 → 3.61.
      t.radius *= 0.95;
      continue;
    }
    // No path start means the level produced nothing. The height is dropped but the call still
    // succeeds.
    if (s.pathStarts == nullptr || s.pathStarts->count == 0) {
      *keep = 0;
      return 1;
    }
    // The file size is taken before writing. If the file has not grown afterwards, nothing was
    // written for this height and it is dropped.
    const std::int64_t before = geoFileSize(planeFile);
    const int wr = stepOptWriteLevelBounds(&s, region, z, planeFile, own->paths, own->work);
    // The plane file is flagged as written even when the write asks for a clip retry.
    stepOptSetPlaneFileWritten(1);
    if (wr == kStepOptClipRetry) {
      if (k >= kStepOptMaxRetries) return geoFail(kStepOptOutlineFailed, kStepOptSource);
      geoErrLog(logText);
      w.tolerance *= 0.5;
      continue;
    }
    if (wr < 0) return geoFail(-1, kStepOptSource);
    if (geoFileSize(planeFile) <= before) *keep = 0;
    return 1;
  }
}

// Inserts each kept height raised by the corner radius c as an exact plane level. It stops at the
// first failed insertion; heights already inserted stay in the list.
int insertRemaining(ZLevelList* levels, const std::vector<double>& heights, double c) {
  for (const double h : heights) {
    if (zlevInsertExact(levels, h + c, 0.0, kZlevPlane) < 0) return geoFail(-1, kStepOptSource);
  }
  return 1;
}

}  // namespace

// Collects flat faces from the candidates and groups their heights, then filters them by the
// wanted list and the level range and snaps them. For each height it narrows a candidate window to
// the faces near it and runs zstocLevel. Surviving heights are inserted with c added. Returns 0
// when no face is flat and -20 for a null argument.
int zstoc3genOptiStepBnds(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                          double factor, ZLevelList* levels, const char* planeFile,
                          const DblList* wanted) {
  if (ctx == nullptr || tool == nullptr || walk == nullptr || slice == nullptr ||
      levels == nullptr || planeFile == nullptr) {
    return geoFail(-20, kStepOptSource);
  }
  const GlobalParams* gp = parGlobalBlock();
  const double p = gp->precision;
  const double f = stepOptAdjustFactor(factor);
  const double c = tool->cornerRadius;
  StepOptSwitchGuard switches;
  stepOptNoteOwnedFile(planeFile);
  ZstocOwned own;
  if (own.paths == nullptr || own.work == nullptr) return geoFail(-1, kStepOptSource);

  // Flat faces in candidate order (their candidate positions), heights grouped as the live finder.
  std::vector<int> faces;
  std::vector<double> faceZ;
  std::vector<double> heights;
  ZstocBox all;
  const int n = collSetCount(ctx);
  for (int i = 0; i < n; ++i) {
    const Tri3D* t = collSetItem(ctx, i);
    if (t == nullptr || stepOptIsPlaneTriangle(*t, kStepOptFlatNz) == 0) continue;
    faces.push_back(i);
    faceZ.push_back(t->v[0].z);
    for (const Point3D& v : t->v) all.add(v, v);
    // A height is recorded only when it differs from the last recorded one by more than p. With p
    // 0.001, faces at 10.0, 10.0005 and 5.0 yield the heights 10.0 and 5.0.
    if (heights.empty() || std::fabs(t->v[0].z - heights.back()) > p) heights.push_back(t->v[0].z);
  }
  if (faces.empty()) return 0;
  if (wanted != nullptr && wanted->count > 0) {
    // Heights not found in the wanted list within 0.0001 are removed. A null or empty list keeps
    // them all.
    std::erase_if(heights, [&](double h) { return lstDblFind(wanted, h, 0.0001) < 0; });
  }
  // The range test uses the tool-tip level h + c. For example, with c 1 and zmin 5, a face at 4.5
  // gives 5.5 and is kept.
  std::erase_if(heights, [&](double h) { return h + c < levels->zmin || h + c > levels->zmax; });
  stepOptSnapLevels(levels, &heights, c, p);

  // In mode 1 the candidates are a pair list, otherwise an index list. The flat faces' entries are
  // copied in the same order as faces, so a window [start, j) lines up with faceZ.
  const bool listMode = walk->mode == 1;
  std::vector<std::int32_t> idx;
  std::vector<PtrValPair> pairs;
  for (const int i : faces) {
    if (listMode) {
      pairs.push_back(static_cast<const PtrValPair*>(ctx->pairs->items)[i]);
    } else {
      idx.push_back(ctx->candidates->items[i]);
    }
  }
  // wctx is a shallow copy whose window lists point into idx or pairs. Those vectors are not
  // resized after this point, so the pointers stay valid through the loop.
  CollCtx wctx = *ctx;
  IntList windowIdx{};
  RecList windowPairs{};
  wctx.candidates = listMode ? nullptr : &windowIdx;
  wctx.pairs = listMode ? &windowPairs : nullptr;
  const double Rp = tool->radius * f;
  // The rectangle spans every flat face's vertices widened by three scaled radii. The region is
  // the context region's copy, or a copy of this rectangle when there is none.
  const ZstocBox rb = all.grown(3 * Rp);
  own.rect = kontNewRect(Point2D{rb.x0, rb.y0}, Point2D{rb.x1, rb.y1});
  if (own.rect == nullptr) return geoFail(-1, kStepOptSource);
  own.region = ctx->region != nullptr ? kontCopyViaText(ctx->region) : kontCopy(own.rect);
  if (own.region == nullptr) return geoFail(-1, kStepOptSource);
  wctx.region = own.rect;
  const double cell = tool->radius * gp->gridFactor * f;

  std::vector<double> kept;
  const int count = static_cast<int>(faces.size());
  int j = 0;
  // j only moves forward. It passes faces above walkZ = h - p, and start then skips those more
  // than 0.5p above h. The window therefore holds the faces from just under h - p up to h + 0.5p,
  // in candidate order. Once every face is used, the remaining heights are kept without a test.
  for (const double h : heights) {
    if (j >= count) {
      kept.push_back(h);
      continue;
    }
    const double walkZ = h - p;
    int start = j;
    while (j < count && faceZ[static_cast<std::size_t>(j)] > walkZ) ++j;
    while (start < j && faceZ[static_cast<std::size_t>(start)] > walkZ + 1.5 * p) ++start;
    if (listMode) {
      windowPairs.items = pairs.data() + start;
      windowPairs.count = windowPairs.capacity = j - start;
    } else {
      windowIdx.items = idx.data() + start;
      windowIdx.count = windowIdx.capacity = j - start;
    }
    int keep = 1;
    const int r =
        zstocLevel(&wctx, tool, walk, slice, f, windowBox(&wctx).grown(3 * Rp), cell, walkZ, h + c,
                   own.region, planeFile, &own, "zstoc3genOptiStepBnds retry", &keep);
    if (r < 0) return r;
    if (keep == 1) kept.push_back(h);
  }
  return insertRemaining(levels, kept, c);
}

// Works from heights supplied by the caller. The list is sorted descending in place, cleared of
// near-duplicates, filtered to [zmin, zmax - 0.001] after adding c, and snapped. For each height,
// the window is the candidates whose vertex 0 lies within 0.5p of it. Empty windows and windows
// whose grown box misses the region's bounds are skipped. Returns 0 when no height is in range.
int zstoc4genOptiStepBnds(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                          double factor, ZLevelList* levels, const char* planeFile,
                          DblList* heights) {
  if (ctx == nullptr || tool == nullptr || walk == nullptr || slice == nullptr ||
      levels == nullptr || planeFile == nullptr || heights == nullptr) {
    return geoFail(-20, kStepOptSource);
  }
  const GlobalParams* gp = parGlobalBlock();
  const double p = gp->precision;
  const double f = stepOptAdjustFactor(factor);
  const double c = tool->cornerRadius;
  StepOptSwitchGuard switches;
  stepOptNoteOwnedFile(planeFile);
  ZstocOwned own;
  if (own.paths == nullptr || own.work == nullptr) return geoFail(-1, kStepOptSource);

  lstSort(heights->items, heights->count, sizeof(double), stepOptCompareDesc);
  // Each entry is compared with its surviving neighbour, so a chain collapses to its first value.
  // With p 0.001, the heights 10.0008, 10.0004 and 10.0 leave only 10.0008. The caller's list is
  // changed.
  for (int k = 1; k < heights->count;) {
    if (std::fabs(heights->items[k - 1] - heights->items[k]) < p) {
      lstDblRemove(heights, k);
    } else {
      ++k;
    }
  }
  std::vector<double> hs;
  for (int k = 0; k < heights->count; ++k) {
    const double h = heights->items[k];
    // The upper bound lies 0.001 below zmax, so a height whose tool-tip level equals zmax is left
    // out here.
    if (h + c >= levels->zmin && h + c <= levels->zmax - 0.001) hs.push_back(h);
  }
  if (hs.empty()) return 0;
  stepOptSnapLevels(levels, &hs, c, p);
  if (ctx->region != nullptr) {
    own.region = kontCopyViaText(ctx->region);
    if (own.region == nullptr) return geoFail(-1, kStepOptSource);
    // The region copy is reversed when its orientation is not 1, so zstocLevel always gets it with
    // orientation 1.
    if (kontOrientation(own.region) != 1) kontReverse(own.region);
  }

  // The candidates in index order: a level's window holds those with vertex-0 height within
  // 0.5 p of it.
  const int n = collSetCount(ctx);
  const bool listMode = walk->mode == 1;
  const double Rp = tool->radius * f;
  const double cell = tool->radius * gp->gridFactor * f;
  std::vector<double> kept;
  for (const double h : hs) {
    std::vector<std::int32_t> idx;
    std::vector<PtrValPair> pairs;
    for (int i = 0; i < n; ++i) {
      const Tri3D* t = collSetItem(ctx, i);
      if (t == nullptr || t->v[0].z < h - 0.5 * p || t->v[0].z > h + 0.5 * p) continue;
      if (listMode) {
        pairs.push_back(static_cast<const PtrValPair*>(ctx->pairs->items)[i]);
      } else {
        idx.push_back(ctx->candidates->items[i]);
      }
    }
    CollCtx wctx = *ctx;
    // These window lists point into this iteration's vectors and are only used within the
    // iteration.
    IntList windowIdx{static_cast<std::int32_t>(idx.size()), static_cast<std::int32_t>(idx.size()),
                      0, 0, idx.data()};
    RecList windowPairs{static_cast<std::int32_t>(pairs.size()),
                        static_cast<std::int32_t>(pairs.size()), pairs.data()};
    wctx.candidates = listMode ? nullptr : &windowIdx;
    wctx.pairs = listMode ? &windowPairs : nullptr;
    if (collSetCount(&wctx) == 0) continue;  // no face at this height: nothing to outline
    const ZstocBox box = windowBox(&wctx).grown(3 * Rp);
    if (ctx->region != nullptr && (box.x1 < ctx->region->xmin || box.x0 > ctx->region->xmax ||
                                   box.y1 < ctx->region->ymin || box.y0 > ctx->region->ymax)) {
      continue;  // the level misses the region: its height is dropped
    }
    // The previous level's rectangle is freed before the new one is made, so one is held at a
    // time. The owner frees the last one.
    kontFree(own.rect);
    own.rect = kontNewRect(Point2D{box.x0, box.y0}, Point2D{box.x1, box.y1});
    if (own.rect == nullptr) return geoFail(-1, kStepOptSource);
    wctx.region = own.rect;
    int keep = 1;
    // The walk runs 0.5p below the height. Without a context region, the level's own rectangle
    // serves as the clipping region.
    const int r = zstocLevel(&wctx, tool, walk, slice, f, box, cell, h - 0.5 * p, h + c,
                             own.region != nullptr ? own.region : own.rect, planeFile, &own,
                             "zstoc4genOptiStepBnds retry", &keep);
    if (r < 0) return r;
    if (keep == 1) kept.push_back(h);
  }
  return insertRemaining(levels, kept, c);
}

namespace {

// The driver's own records, freed on every return.
struct DriverOwned {
  // The context, lists and boxes made by the driver. Copying is deleted so the destructor frees
  // them exactly once. Boxes go before collCtxFree, then the lists.
  CollCtx ctx{};
  PkoList* traced = pkoListNew(1000);
  PkoList* work = pkoListNew(100);
  IntList* starts = lstIntNew(10);
  DriverOwned() = default;
  DriverOwned(const DriverOwned&) = delete;
  DriverOwned& operator=(const DriverOwned&) = delete;
  ~DriverOwned() {
    stepOptTriBoxesFree(&ctx);
    collCtxFree(&ctx);
    pkoListFree(traced);
    pkoListFree(work);
    lstIntFree(starts);
  }
};

}  // namespace

// Sorts the given triangles by vertex-0 height, highest first, and builds a model view whose
// facets are that list. It then fills a collision context and triangle boxes for the view and runs
// zstoc4genOptiStepBnds with the planeFactor parameter. Returns -20 for a missing argument and -1
// when sorting, the context or the boxes fail.
int stepOptZstoc4Driver(const StepOptCycleContext* cycle, Tri3List* triangles, DblList* heights,
                        const char* planeFile) {
  if (cycle == nullptr || cycle->model == nullptr || cycle->model->cutter == nullptr ||
      cycle->levels == nullptr || triangles == nullptr || heights == nullptr ||
      planeFile == nullptr) {
    return geoFail(-20, kStepOptSource);
  }
  const int sorted = lstSort(triangles->items, triangles->count, sizeof(Tri3D), stepOptCompareTriZ);
  if (sorted != 1) return geoFail(-1, kStepOptSource);
  // The candidates index the given list: the model's own facets give way to it for the call.
  SurfaceModel view = *cycle->model;
  view.triangles = triangles;
  WalkParams walk{};
  walk.model = &view;
  DriverOwned own;
  if (own.traced == nullptr || own.work == nullptr || own.starts == nullptr) {
    return geoFail(-1, kStepOptSource);
  }
  own.ctx.triangles = triangles;
  own.ctx.region = cycle->region;
  // A copy of the cutter is passed to collCtxFill, so the model's own cutter record is not handed
  // over.
  CutterShape largest = *view.cutter;
  if (collCtxAlloc(&own.ctx, &walk) < 0 || collCtxFill(&own.ctx, &walk, &largest) < 0) {
    return geoFail(-1, kStepOptSource);
  }
  if (stepOptTriBoxes(&own.ctx) < 0) return -1;  // recorded there
  const CutterShape& cutter = *view.cutter;
  WalkTool tool{cutter.radius, cutter.cornerRadius, cutter.type};
  // The first two slice fields start null. zstocLevel sets the raster on its own copy for each
  // level.
  SliceContext slice{nullptr, nullptr, own.traced, own.work, own.starts};
  return zstoc4genOptiStepBnds(&own.ctx, &tool, &walk, &slice, parGlobalBlock()->planeFactor,
                               cycle->levels, planeFile, heights);
}
