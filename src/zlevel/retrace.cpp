// retrace.cpp - offset contours of existing Z paths traced by the walker.
#include "zlevel/retrace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <source_location>

#include "framework/global_params.h"
#include "geometry/geo_error.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/pko_list.h"
#include "geometry/pko_pieces.h"
#include "geometry/stel_zpath.h"
#include "geometry/tri_mesh.h"
#include "model/cutter_shape.h"
#include "zlevel/closed_paths.h"
#include "zlevel/level_trace.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_grouping.h"
#include "zlevel/zpath_pko.h"

namespace {

// Failures of this file are recorded under this module name.
constexpr const char* kModule = "Arczpath";
// The paths are scaled by kRetraceScale / offset, so the offset becomes 10 in working units;
// offset 0.5 gives factor 20.
constexpr double kRetraceScale = 10.0;
constexpr double kRetraceTolerance = 0.1;
constexpr double kRetraceStep = 1.0;
// Without a given region, the bounding rectangle of the paths is widened by this many offsets on
// every side.
constexpr double kRetraceFrame = 3.0;
constexpr int kRetraceRoom = 1000;

// The caller's source location is passed on, so each record points at the line that failed.
int retraceFail(int code, std::source_location at = std::source_location::current()) {
  return geoFail(code, kModule, at);
}

// The lists of one re-tracing and the region copy; everything freed on destruction.
struct RetraceLists {
  // The four lists are made in the member initialisers and checked through made(); region is left
  // out because it is only set later in retraceAll.
  PkoList* traced = pkoListNew(kRetraceRoom);
  PkoList* work = pkoListNew(kRetraceRoom);
  IntList* starts = lstIntNew(16);
  Kont2D* walls = kontNew(nullptr, kRetraceRoom);
  Kont2D* region = nullptr;
  RetraceLists() = default;
  RetraceLists(const RetraceLists&) = delete;
  RetraceLists& operator=(const RetraceLists&) = delete;
  ~RetraceLists() {
    pkoListFree(traced);
    pkoListFree(work);
    lstIntFree(starts);
    kontFree(walls);
    // The region's triangle mesh is its own allocation, so it is freed before the region that
    // holds it.
    if (region != nullptr) triMeshFree(region->mesh);
    kontFree(region);
  }
  bool made() const {
    return traced != nullptr && work != nullptr && starts != nullptr && walls != nullptr;
  }
};

// Puts back the global parameter block on every way out. The copy lives on the heap (the block is
// a third of a megabyte, too large for a host thread's stack); ok() is false when no memory held
// it.
class GlobalsSaved {
 public:
  // The nothrow allocation turns a lack of memory into ok() == false instead of an exception.
  GlobalsSaved() : saved_(new (std::nothrow) GlobalParams(*parGlobalBlock())) {}
  ~GlobalsSaved() {
    if (saved_ != nullptr) *parGlobalBlock() = *saved_;
  }
  GlobalsSaved(const GlobalsSaved&) = delete;
  GlobalsSaved& operator=(const GlobalsSaved&) = delete;
  bool ok() const { return saved_ != nullptr; }

 private:
  std::unique_ptr<GlobalParams> saved_;
};

// from lets only the items appended after a given count be scaled, which keeps entries that were
// already in out untouched.
void scaleAll(ZPathList* list, double factor, int from = 0) {
  for (int i = from; i < list->count; ++i) zpathScale(&list->items[i], factor);
}

// The edges of the paths as the level's walls.
int wallsOf(const ZPath* group, int n, Kont2D* walls) {
  kontReset(walls);
  for (int k = 0; k < n; ++k) {
    const ZPath& p = group[k];
    for (int i = 0; i < p.count && p.points != nullptr; ++i) {
      const int j = (i + 1) % p.count;
      const Seg2D s{p.points[2 * i], p.points[2 * i + 1], p.points[2 * j], p.points[2 * j + 1]};
      if (kontAppendSeg(walls, &s) < 0) return -1;
    }
  }
  return 1;
}

// Traces one level from the given starts and appends its pieces to out.
int retraceTrace(const ZPath* group, int n, double offset, RetraceWork* w, StelList* starts,
                 ZPathList* out) {
  // The globals are saved before acceptUndercut is set, so the previous value comes back on every
  // return, including a failed trace.
  GlobalsSaved saved;
  if (!saved.ok()) return retraceFail(-1);
  parGlobalBlock()->acceptUndercut = 1;
  if (wallsOf(group, n, w->ctx.walls) < 0) return retraceFail(-1);
  w->tool = WalkTool{offset, 0.0, kCutterFlat};
  // The starts are only borrowed: they are unhooked right after the trace, so the slice never
  // keeps them, and the caller frees them.
  w->slice.starts = starts;
  // The traced list, the work list and the piece starts are shared by all levels of a run, so they
  // are emptied before each trace.
  pkoListReset(w->slice.traced);
  pkoListReset(w->slice.work);
  lstIntReset(w->slice.pathStarts);
  int r = arczTraceLevel(&w->ctx, &w->tool, &w->params, &w->slice);
  w->slice.starts = nullptr;
  if (r < 0) return r;
  // Merging changes the segment indices, so the piece starts are rebuilt from the merged list
  // before the closed paths are made.
  if (pkoListMergeCollinear(w->slice.traced) < 0) return retraceFail(-1);
  if (pkoListPieceStarts(w->slice.traced, w->slice.pathStarts) < 0) return retraceFail(-1);
  r = gen_closedpaths(&w->ctx, &w->tool, &w->params, &w->slice);
  if (r < 0) return r;
  const PkoList* traced = w->slice.traced;
  const IntList* ps = w->slice.pathStarts;
  // Piece k covers the traced entries from its own start up to the next piece start, or up to the
  // end of the list; starts {0, 7} over 12 entries give 0..7 and 7..12.
  for (int k = 0; k < ps->count; ++k) {
    const int from = ps->items[k];
    const int to = k + 1 < ps->count ? ps->items[k + 1] : traced->count;
    ZPath* path = zpathNew(to - from + 3);
    if (path == nullptr) return retraceFail(-1);
    // Every piece takes the z of the group's first path, and later its flags as well.
    path->z = group[0].z;
    const int made = zpathFromPko(path, traced, from, to);
    path->flags = group[0].flags;
    // A result of 0 from zpathFromPko skips the add; a negative result is carried into added and
    // reported as -1.
    const int added = made == 1 ? zpathListAdd(out, path) : made;
    zpathFree(path);
    if (added < 0) return retraceFail(-1);
  }
  return 1;
}

// Sets up the work records around the (scaled) list and runs each level or path through `level`.
template <typename Level>
int retraceAll(ZPathList* list, double offset, const Kont2D* region, ZPathList* out, Level level) {
  // A null out gives -1, an empty list gives 0, and a negative, infinite or NaN offset gives the
  // argument error, all before any state is touched.
  if (out == nullptr) return -1;
  if (list == nullptr || list->count <= 0 || list->items == nullptr) return 0;
  if (!std::isfinite(offset) || offset < 0.0) return kGeoBadArgument;
  // An offset below the level tolerance traces nothing: the paths are copied into out unchanged.
  if (offset < kRetraceLevelTol) {
    for (int i = 0; i < list->count; ++i)
      if (zpathListAdd(out, &list->items[i]) < 0) return retraceFail(-1);
    return 1;
  }
  // The count on entry marks which pieces are new, so only those are scaled back at the end.
  const int outAtEntry = out->count;
  RetraceLists lists;
  if (!lists.made()) return retraceFail(-1);
  if (region != nullptr) {
    lists.region = kontCopy(region);
  } else {
    // The rectangle comes from the stored extents of the non-empty paths; if all paths are empty,
    // x0 stays above x1 and the result is 0.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int i = 0; i < list->count; ++i) {
      const ZPath& p = list->items[i];
      if (p.count <= 0) continue;
      x0 = std::min(x0, p.xmin), y0 = std::min(y0, p.ymin);
      x1 = std::max(x1, p.xmax), y1 = std::max(y1, p.ymax);
    }
    if (x0 > x1) return 0;
    // With offset 0.5 and paths spanning 0..10, the region runs from -1.5 to 11.5 before it is
    // scaled.
    const double g = kRetraceFrame * offset;
    lists.region = kontNewRect(Point2D{x0 - g, y0 - g}, Point2D{x1 + g, y1 + g});
  }
  if (lists.region == nullptr) return retraceFail(-1);
  lists.region->closed = 1;
  const double factor = kRetraceScale / offset;
  kontScale(lists.region, factor);
  // The caller's list is scaled in place and scaled back below, also when the trace fails.
  scaleAll(list, factor);

  // The walking sense from the first path: 1 for a clockwise path with material inside or a
  // counter-clockwise one without.
  const ZPath& first = list->items[0];
  const int sense = (first.materialInside == 1 && first.orientation == -1) ||
                            (first.materialInside != 1 && first.orientation == 1)
                        ? 1
                        : 2;
  // For sense 1 a region of orientation 1 is reversed, and for sense 2 one of orientation -1, so
  // the region never keeps the orientation named for that sense. An orientation of 0 is left as it
  // is.
  const int own = kontOrientation(lists.region);
  if ((sense == 1 && own == 1) || (sense == 2 && own == -1)) kontReverse(lists.region);
  lists.region->mesh = triPolyTriangulate(lists.region);
  int result = 1;
  if (lists.region->mesh == nullptr) {
    result = retraceFail(-1);
  } else {
    RetraceWork w{};
    w.ctx.walls = lists.walls;
    w.ctx.region = lists.region;
    w.params.tolerance = kRetraceTolerance;
    w.params.z = 0.0;
    w.params.direction = sense == 1 ? 1 : -1;
    w.params.step = kRetraceStep;
    w.slice.traced = lists.traced;
    w.slice.work = lists.work;
    w.slice.pathStarts = lists.starts;
    result = level(list, &w);
  }
  // Scaling back by 1 / factor restores the input only up to rounding.
  scaleAll(list, 1.0 / factor);
  scaleAll(out, 1.0 / factor, outAtEntry);
  if (result < 0) return result;
  // The order sets the nesting depths and sorts by falling z.
  zpathListOrder(out, 1);
  return 1;
}

}  // namespace

int arczRetracePathsLevel(const ZPath* group, int n, double offset, RetraceWork* work,
                          ZPathList* out) {
  if (group == nullptr || n < 1 || work == nullptr || out == nullptr) return kGeoBadArgument;
  // Starts that cannot be made give kRetraceNoStarts; otherwise they are freed after the trace,
  // whatever its result.
  StelList* starts = stelFromZpaths(group, n, offset, work->ctx.region);
  if (starts == nullptr) return retraceFail(kRetraceNoStarts);
  const int r = retraceTrace(group, n, offset, work, starts, out);
  stelListFree(starts);
  return r;
}

int arczRetraceContactsLevel(const ZPath* path, double offset, RetraceWork* work, ZPathList* out) {
  if (path == nullptr || work == nullptr || out == nullptr) return kGeoBadArgument;
  StelList* starts = stelFromZpathContacts(path, offset, work->ctx.region);
  if (starts == nullptr) return retraceFail(kRetraceNoStarts);
  const int r = retraceTrace(path, 1, offset, work, starts, out);
  stelListFree(starts);
  return r;
}

int arczRetracePaths(ZPathList* list, double offset, const Kont2D* region, ZPathList* out) {
  // The list has already been scaled, so each level traces with kRetraceScale rather than offset.
  // A level is a run of consecutive paths whose z lies within tolerance of the run's first path: z
  // values 5, 5.00001, 3 give a group of two and a group of one. Equal z values that are not
  // adjacent form separate groups.
  return retraceAll(list, offset, region, out, [out](ZPathList* l, RetraceWork* w) {
    for (int i = 0; i < l->count;) {
      int j = i + 1;
      while (j < l->count && std::fabs(l->items[j].z - l->items[i].z) < kRetraceLevelTol) ++j;
      const int r = arczRetracePathsLevel(&l->items[i], j - i, kRetraceScale, w, out);
      if (r < 0) return r;
      i = j;
    }
    return 1;
  });
}

int arczRetraceContacts(ZPathList* list, double offset, const Kont2D* region, ZPathList* out) {
  // Offsets below kRetraceContactMin give 0 before any work; a null out or an infinite or NaN
  // offset still goes to retraceAll, which reports its own error.
  if (out != nullptr && std::isfinite(offset) && offset < kRetraceContactMin) return 0;
  return retraceAll(list, offset, region, out, [out](ZPathList* l, RetraceWork* w) {
    for (int i = 0; i < l->count; ++i) {
      // Each path is traced alone, as its own level, from its contact starts.
      const int r = arczRetraceContactsLevel(&l->items[i], kRetraceScale, w, out);
      if (r < 0) return r;
    }
    return 1;
  });
}
