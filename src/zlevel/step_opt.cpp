// step_opt.cpp - the exact flat-face finder of the optimised step levels and the run state of the
// plane-boundary file. Flat faces stay in the candidates' order of descending height and each
// level's candidate set is a window into that list, so every face is visited once.
#include "zlevel/step_opt.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <source_location>
#include <vector>

#include "framework/global_params.h"
#include "framework/platform.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/kont_region.h"
#include "geometry/pko_list.h"
#include "geometry/raster.h"
#include "model/coll_candidates.h"
#include "zlevel/gouge_check.h"
#include "zlevel/level_slice.h"
#include "zlevel/step_opt_mark.h"
#include "zlevel/zpath.h"

namespace {

struct StepOptState {
  int firstCall = 1;      // the exact finder's first call of the run clears the file
  int flatFirstCall = 1;  // the same for the drop-net finder
  int planeFileWritten = 0;
  int addLevels = 0;   // 1: outlined heights are also inserted into the level list
  int blockCount = 0;  // blocks written by the drop-net finder
  char planeFile[kStepOptPathCap] = {};
  char ownedFile[kStepOptPathCap] = {};  // the plane-boundary file a finder of this process wrote
  StepOptSliceFn slice = nullptr;        // test seams; null: the real operations
  StepOptWriteFn write = nullptr;
};
StepOptState gStepOpt;

// Copies a path into one of the state's fixed buffers: no allocation, so nothing can throw out of
// the run-state setters. Returns 0 copied; -1 the path does not fit (the buffer is left as it was).
int stepOptCopyPath(char (&dst)[kStepOptPathCap], const char* src) noexcept {
  const std::size_t n = std::strlen(src);
  if (n >= kStepOptPathCap) return -1;
  std::memcpy(dst, src, n + 1);
  return 0;
}

int stepOptFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, kStepOptSource, static_cast<int>(at.line()));
  return code;
}

struct KontDel {
  void operator()(Kont2D* k) const { kontFree(k); }
};
struct RasterDel {
  void operator()(Raster* r) const { gridRasterFree(r); }
};
struct ZPathListDel {
  void operator()(ZPathList* l) const { zpathListFree(l); }
};
struct ZPathDel {
  void operator()(ZPath* p) const { zpathFree(p); }
};

// One flat face: its candidate position in the caller's set and its height.
struct FlatFace {
  int candidate;
  double height;
};

}  // namespace

StepOptSwitchGuard::StepOptSwitchGuard()
    : gouge_(roughGetGougeCheck()), noRound_(kontGetNoRound()) {
  roughSetGougeCheck(0);
  kontSetNoRound(1);
}

StepOptSwitchGuard::~StepOptSwitchGuard() {
  roughSetGougeCheck(gouge_);
  kontSetNoRound(noRound_);
}

double stepOptAdjustFactor(double factor) {
  if (factor < 0.1) return 0.1;
  if (factor > 0.95 && factor < 1.05) return 0.95;
  return factor;
}

void stepOptSnapLevels(ZLevelList* levels, std::vector<double>* heights, double c, double p) {
  std::erase_if(*heights, [&](double h) {
    for (int k = 0; k < levels->count; ++k) {
      if (std::fabs(h + c - levels->z[k]) < p) {
        levels->z[k] = h + c;
        return true;
      }
    }
    return false;
  });
}

int stepOptPlaneFileWritten() { return gStepOpt.planeFileWritten; }
void stepOptSetPlaneFileWritten(int flag) { gStepOpt.planeFileWritten = flag != 0 ? 1 : 0; }
int stepOptSetPlaneFile(const char* path) noexcept {
  return stepOptCopyPath(gStepOpt.planeFile, path != nullptr ? path : "");
}
const char* stepOptPlaneFile() noexcept {
  if (gStepOpt.planeFile[0] == '\0') {
    // The default: the work directory joined with the file's name; a directory too long for the
    // buffer leaves the name empty, and the finder's open then fails with its own message.
    const int n = std::snprintf(gStepOpt.planeFile, sizeof gStepOpt.planeFile, "%s/%s",
                                geoWorkDir(), kStepOptPlaneFileName);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof gStepOpt.planeFile)
      gStepOpt.planeFile[0] = '\0';
  }
  return gStepOpt.planeFile;
}
int stepOptTakeFirstCall() {
  const int first = gStepOpt.firstCall;
  gStepOpt.firstCall = 0;
  return first;
}
int stepOptTakeFlatFirstCall() {
  const int first = gStepOpt.flatFirstCall;
  gStepOpt.flatFirstCall = 0;
  return first;
}
int stepOptNextFlatBlock() { return ++gStepOpt.blockCount; }

void stepOptNoteOwnedFile(const char* path) noexcept {
  if (path != nullptr && stepOptCopyPath(gStepOpt.ownedFile, path) != 0)
    gStepOpt.ownedFile[0] = '\0';  // a name we cannot hold is not removed at the next start
}

void stepOptRunReset() {
  // A file left by an earlier run would otherwise start a second pass on stale outlines. Only a
  // file a finder of this process wrote is removed: a file of that name that the user keeps in
  // the folder is not ours.
  if (gStepOpt.ownedFile[0] != '\0') platRemoveFile(gStepOpt.ownedFile);
  const StepOptSliceFn slice = gStepOpt.slice;
  const StepOptWriteFn write = gStepOpt.write;
  gStepOpt = StepOptState{};  // the path follows the work directory of the new run
  gStepOpt.slice = slice;
  gStepOpt.write = write;
}

void stepOptResetState() { gStepOpt = StepOptState{}; }

void stepOptSetSliceFn(StepOptSliceFn fn) { gStepOpt.slice = fn; }
void stepOptSetWriteFn(StepOptWriteFn fn) { gStepOpt.write = fn; }

namespace {

// The flat faces of the candidate set that the part does not cover from above, in candidate
// order, with their box and their heights (a new one where a face differs from the last height
// taken by more than the precision).
struct FlatFaceSet {
  std::vector<FlatFace> faces;
  std::vector<double> heights;
  double bx0 = 1e300;
  double by0 = 1e300;
  double bx1 = -1e300;
  double by1 = -1e300;
};

// Fills set. 1; 0 when there is no flat face; a failure code (recorded).
int stepOptCollectFaces(CollCtx* ctx, bool listMode, double p, FlatFaceSet* set) {
  std::vector<FlatFace>& faces = set->faces;
  try {
    const int n = collSetCount(ctx);
    for (int i = 0; i < n; ++i) {
      const Tri3D* t = collSetItem(ctx, i);
      if (t == nullptr || stepOptIsPlaneTriangle(*t, kStepOptFlatNz) == 0) continue;
      double h = t->v[0].z;
      if (listMode && ctx->pairs != nullptr) {
        h += static_cast<const PtrValPair*>(ctx->pairs->items)[i].value;
      }
      faces.push_back(FlatFace{i, h});
    }
    // A face that the part covers from above (its bottom, an overhang's underside) is no flat
    // area: outlined, it would give a level that cuts through the part standing over it.
    std::vector<int> positions;
    for (const FlatFace& face : faces) positions.push_back(face.candidate);
    std::vector<std::int8_t> covered(faces.size(), 0);
    const int cover =
        stepOptCoveredFaces(ctx, positions.data(), static_cast<int>(faces.size()), covered.data());
    if (cover < 0) return stepOptFail(cover);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < faces.size(); ++k) {
      if (covered[k] == 0) faces[kept++] = faces[k];
    }
    faces.resize(kept);
    for (const FlatFace& face : faces) {
      for (const Point3D& v : collSetItem(ctx, face.candidate)->v) {
        set->bx0 = std::min(set->bx0, v.x);
        set->by0 = std::min(set->by0, v.y);
        set->bx1 = std::max(set->bx1, v.x);
        set->by1 = std::max(set->by1, v.y);
      }
    }
    if (faces.empty()) return 0;
    for (const FlatFace& face : faces) {
      if (set->heights.empty() || std::fabs(face.height - set->heights.back()) > p) {
        set->heights.push_back(face.height);
      }
    }
  } catch (const std::bad_alloc&) {
    return stepOptFail(-1);
  }
  return 1;
}

// Drops the heights whose level (h + c) lies outside the level range; unless only planes are
// wanted, a height within the precision of a level moves that level onto it and is dropped too.
void stepOptKeepHeights(std::vector<double>* heights, ZLevelList* levels, double c, double p,
                        int planesOnly) {
  std::erase_if(*heights, [&](double h) { return h + c < levels->zmin || h + c > levels->zmax; });
  if (planesOnly != 0) return;
  stepOptSnapLevels(levels, heights, c, p);
}

// The working copies of the outlining: a context whose candidates are a window onto the flat
// faces of one height, a flat end mill of radius R f, the walk and the slice. The window lists
// point into this record, which therefore stays where it was set up.
struct FlatWindow {
  CollCtx wctx{};
  IntList windowIdx{};
  RecList windowPairs{};
  std::vector<std::int32_t> flatIdx;
  std::vector<PtrValPair> flatPairs;
  WalkTool wtool{};
  WalkParams wwalk{};
  SliceContext wslice{};
  bool listMode = false;
};

// Sets window up over the faces. 1, or -1 without memory (recorded).
int stepOptSetUpWindow(CollCtx* ctx, const WalkTool* tool, const WalkParams* walk,
                       const SliceContext* slice, double f, const std::vector<FlatFace>& faces,
                       FlatWindow* w) {
  w->listMode = walk->mode == 1;
  w->wctx = *ctx;
  try {
    for (const FlatFace& face : faces) {
      if (w->listMode) {
        w->flatPairs.push_back(static_cast<const PtrValPair*>(ctx->pairs->items)[face.candidate]);
      } else {
        w->flatIdx.push_back(ctx->candidates->items[face.candidate]);
      }
    }
  } catch (const std::bad_alloc&) {
    return stepOptFail(-1);
  }
  if (w->listMode) {
    w->wctx.candidates = nullptr;
    w->wctx.pairs = &w->windowPairs;
  } else {
    w->wctx.candidates = &w->windowIdx;
    w->wctx.pairs = nullptr;
  }
  w->wtool = *tool;
  w->wtool.type = 2;
  w->wtool.radius = tool->radius * f;
  w->wtool.cornerRadius = 0.0;
  WalkParams& ww = w->wwalk;
  ww = *walk;
  ww.tolerance = 0.01 * w->wtool.radius;
  ww.direction = 1;
  ww.noAllowance = 1;
  ww.triGrid = nullptr;
  ww.wallGrid = nullptr;
  ww.triBoxes = nullptr;
  ww.wallBoxes = nullptr;
  ww.triBoxCount = 0;
  ww.wallBoxCount = 0;
  w->wslice = *slice;
  return 1;
}

// Points the window at faces start..j-1.
void stepOptShowFaces(FlatWindow* w, int start, int j) {
  if (w->listMode) {
    w->windowPairs.items = w->flatPairs.data() + start;
    w->windowPairs.count = w->windowPairs.capacity = j - start;
  } else {
    w->windowIdx.items = w->flatIdx.data() + start;
    w->windowIdx.count = w->windowIdx.capacity = j - start;
  }
}

// What the outlining of one height needs besides the window.
struct HeightOutline {
  const FloatDropNet* net;
  double f;        // the grid factor
  double c;        // the cutter's corner radius: the level of height h is h + c
  Kont2D* region;  // the outlines are clipped to it
  const char* planeFile;
  ZPathList* paths;
  ZPath* work;
};

// The raster over the window's faces (grown by three tool radii) at f times the net's steps. A
// failure code (recorded) or 1 with *out set.
int stepOptWindowRaster(FlatWindow* w, int count, const HeightOutline& o,
                        std::unique_ptr<Raster, RasterDel>* out) {
  const double Rp = w->wtool.radius;
  Point3D lo{1e300, 1e300, 0};
  Point3D hi{-1e300, -1e300, 0};
  for (int k = 0; k < count; ++k) {
    Point3D a{};
    Point3D b{};
    if (collSetItemBox(&w->wctx, k, &a, &b) != 1) continue;
    lo.x = std::min(lo.x, a.x);
    lo.y = std::min(lo.y, a.y);
    hi.x = std::max(hi.x, b.x);
    hi.y = std::max(hi.y, b.y);
  }
  lo.x -= 3 * Rp;
  lo.y -= 3 * Rp;
  hi.x += 3 * Rp;
  hi.y += 3 * Rp;
  const double rowStep = o.f * o.net->rowStep;
  const double colStep = o.f * o.net->colStep;
  if (!(rowStep > 0) || !(colStep > 0)) return stepOptFail(-20);
  const int rows = static_cast<int>((hi.y - lo.y) / rowStep) + 1;
  const int cols = static_cast<int>((hi.x - lo.x) / colStep) + 1;
  out->reset(gridRasterNew(o.net, rows, cols, rowStep, colStep));
  if (!*out) return stepOptFail(-1);
  (*out)->x0 = lo.x;
  (*out)->y0 = lo.y;
  return 1;
}

// Outlines the flat faces of height h shown in the window and writes them to the plane file,
// retrying with a halved walk tolerance (which stays halved for the heights after it). 1 written;
// 0 the slice found no piece (the height is dropped); a failure code (recorded).
int stepOptOutlineHeight(FlatWindow* w, int count, double h, const HeightOutline& o) {
  std::unique_ptr<Raster, RasterDel> raster;
  const int made = stepOptWindowRaster(w, count, o, &raster);
  if (made != 1) return made;
  w->wslice.raster = raster.get();
  int result = 1;
  for (int k = 0;;) {
    gridRasterClear(raster.get());
    if (stepOptMarkByGrid(&w->wctx, &w->wtool, &w->wwalk, &w->wslice) < 0 &&
        stepOptMarkByTrees(&w->wctx, &w->wtool, &w->wwalk, &w->wslice) < 0) {
      stepOptMarkBrute(&w->wctx, &w->wtool, &w->wwalk, &w->wslice);
    }
    pkoListReset(w->wslice.traced);
    lstIntReset(w->wslice.pathStarts);
    const StepOptSliceFn sliceFn = gStepOpt.slice != nullptr ? gStepOpt.slice : arczLevelPaths;
    const int r = sliceFn(&w->wctx, &w->wtool, &w->wwalk, &w->wslice);
    if (r < 0) {
      // Memory and a break end the call. Every other slicing failure is retried with a halved
      // walk tolerance, as pieces that meet are: a walk that traced contacts without a segment
      // succeeds on a finer walk, and a level given up at once left its flat face uncut.
      if (r == -1 || r == -2 || k > kStepOptMaxRetries) return stepOptFail(r);
      geoErrLog("zrupp2genOptiStepBnds retry");
      w->wwalk.tolerance *= 0.5;
      ++k;
      continue;
    }
    if (w->wslice.pathStarts == nullptr || w->wslice.pathStarts->count == 0) {
      result = 0;
      break;
    }
    const StepOptWriteFn writeFn =
        gStepOpt.write != nullptr ? gStepOpt.write : stepOptWriteLevelBounds;
    const int wr = writeFn(&w->wslice, o.region, h + o.c, o.planeFile, o.paths, o.work);
    gStepOpt.planeFileWritten = 1;
    if (wr == kStepOptClipRetry) {
      geoErrLog("zrupp2genOptiStepBnds retry");
      w->wwalk.tolerance *= 0.5;
      ++k;
      if (k > kStepOptMaxRetries) return stepOptFail(kStepOptOutlineFailed);
      continue;
    }
    if (wr < 0) return stepOptFail(-1);
    break;
  }
  w->wslice.raster = nullptr;
  return result;
}

}  // namespace

int zrupp2genOptiStepBnds(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                          double factor, const FloatDropNet* net, ZLevelList* levels,
                          const char* planeFile) {
  if (ctx == nullptr || tool == nullptr || walk == nullptr || slice == nullptr || net == nullptr ||
      levels == nullptr || planeFile == nullptr) {
    return stepOptFail(-20);
  }
  const GlobalParams* gp = parGlobalBlock();
  const double p = gp->precision;
  StepOptSwitchGuard switches;  // gouge check off, no rounding, undone on every return
  if (stepOptTakeFirstCall() != 0) {
    platRemoveFile(planeFile);
    gStepOpt.planeFileWritten = 0;
  }
  stepOptNoteOwnedFile(planeFile);
  const double f = stepOptAdjustFactor(factor);
  const double c = tool->cornerRadius;

  // Everything the call allocates lives in these owners; the end step runs on every return.
  struct Finish {
    const char* file;
    ~Finish() {
      if (geoFileExists(file) == 0) gStepOpt.planeFileWritten = 0;
    }
  } finish{planeFile};

  std::unique_ptr<ZPathList, ZPathListDel> paths(zpathListNew(10));
  std::unique_ptr<ZPath, ZPathDel> work(zpathNew(100));
  if (!paths || !work) return stepOptFail(-1);

  FlatFaceSet set;
  const int found = stepOptCollectFaces(ctx, walk->mode == 1, p, &set);
  if (found != 1) return found;
  const std::vector<FlatFace>& faces = set.faces;
  std::vector<double>& heights = set.heights;
  stepOptKeepHeights(&heights, levels, c, p, gp->planesOnly);

  FlatWindow w;
  if (stepOptSetUpWindow(ctx, tool, walk, slice, f, faces, &w) != 1) return -1;
  const double Rp = w.wtool.radius;
  std::unique_ptr<Kont2D, KontDel> rect(kontNewRect(Point2D{set.bx0 - 3 * Rp, set.by0 - 3 * Rp},
                                                    Point2D{set.bx1 + 3 * Rp, set.by1 + 3 * Rp}));
  if (!rect) return stepOptFail(-1);
  std::unique_ptr<Kont2D, KontDel> region(ctx->region != nullptr ? kontCopy(ctx->region)
                                                                 : kontCopy(rect.get()));
  if (!region) return stepOptFail(-1);
  if (kontOrientation(region.get()) != kontOrientation(rect.get())) kontReverse(region.get());
  w.wctx.region = rect.get();
  const HeightOutline outline{net, f, c, region.get(), planeFile, paths.get(), work.get()};

  const int faceCount = static_cast<int>(faces.size());
  int j = 0;
  std::size_t i = 0;
  while (i < heights.size() && j < faceCount) {
    const double h = heights[i];
    w.wwalk.z = h - p;
    int start = j;
    while (j < faceCount && faces[static_cast<std::size_t>(j)].height > w.wwalk.z) ++j;
    // The faces of a height that has no outline of its own (above the level range, or on a level
    // moved onto it) are passed over, not outlined here: an outline at h must hold the flat areas
    // at h only, or a lower level would claim a higher face as flat and the second pass would
    // machine that face's whole area at this lower height.
    while (start < j && faces[static_cast<std::size_t>(start)].height > h + kStepOptFaceAbove * p) {
      ++start;
    }
    if (start == j) {
      heights.erase(heights.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    stepOptShowFaces(&w, start, j);
    const int r = stepOptOutlineHeight(&w, j - start, h, outline);
    if (r < 0) return r;
    if (r == 0) {
      heights.erase(heights.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  if (gStepOpt.addLevels == 1) {
    for (const double h : heights) {
      if (zlevInsert(levels, h + c, 0.0, kZlevPlane) < 0) return stepOptFail(-1);
    }
  }
  return 1;
}

int stepOptGenBnds(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                   double factor, const FloatDropNet* net, ZLevelList* levels,
                   const char* planeFile) {
  return zrupp2genOptiStepBnds(ctx, tool, walk, slice, factor, net, levels, planeFile);
}

int stepOptGenBndsAddLevels(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                            double factor, const FloatDropNet* net, ZLevelList* levels,
                            const char* planeFile) {
  gStepOpt.addLevels = 1;
  const int r = zrupp2genOptiStepBnds(ctx, tool, walk, slice, factor, net, levels, planeFile);
  gStepOpt.addLevels = 0;
  return r;
}

int stepOptGenBndsAddLevels2(CollCtx* ctx, WalkTool* tool, WalkParams* walk, SliceContext* slice,
                             double factor, const FloatDropNet* net, ZLevelList* levels,
                             const char* planeFile) {
  return stepOptGenBndsAddLevels(ctx, tool, walk, slice, factor, net, levels, planeFile);
}
