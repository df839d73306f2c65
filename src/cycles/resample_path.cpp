// resample_path.cpp - sampling of a roughing run, the full-cut classification of its samples
// (through a cell grid over the samples), the reduced-feed marks and the trochoidal rebuilding of
// full-cut stretches.
#include "cycles/resample_path.h"

#include <algorithm>
#include <cmath>
#include <source_location>
#include <vector>

#include "cycles/rough5x_blend.h"
#include "cycles/rough_cause.h"
#include "cycles/rough_control.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/path_join.h"
#include "geometry/bucket_grid.h"
#include "geometry/geo_error.h"
#include "geometry/lists.h"
#include "geometry/trochoid.h"

namespace {

constexpr double kParamTol = 0.00001;
// Room of the builder's move list at first; it grows.
constexpr int kResampleLoopRoom = 1000;

// Installed when the library loads; kept for the process.
struct ResampleSources {
  ResampleStockRegionFn stockRegion = nullptr;
  ResampleContoursFn contours = nullptr;
};
ResampleSources sources;

int resampleFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "resample_path", static_cast<int>(at.line()));
  return code;
}

// Samples of path at p0, p0 + h, ... below its last parameter into the arrays (at most room).
int samplePath(const PathList* path, double h, int room, Point3D* pos, double* par) {
  const double p0 = path->params[0], last = path->params[path->count - 1];
  int n = 0;
  for (int k = 0; n < room; ++k) {
    const double t = p0 + k * h;
    if (!(t < last)) break;
    Point3D p{};
    if (pathListInterpAt(path, t, &p) < 0) continue;
    pos[n] = p;
    if (par != nullptr) par[n] = t;
    ++n;
  }
  return n;
}

int roomFor(double length, double h) {
  const double r = std::trunc(length / h) + 1.0;
  if (!(r >= 1.0) || r > 1e8) return -1;
  return static_cast<int>(r);
}

// The outline samples of the stock region at the height z, into the record.
int sampleOutline(ResampleRecord* r, const Kont2D* region, double h, double z) {
  if (region == nullptr || region->count < 1 || region->segments == nullptr) return 1;
  PathList* outline = pathListNew(region->count + 1, 0);
  if (outline == nullptr) return -1;
  int result = roughRegionToPath(region, outline);
  if (result == 1 && outline->count > 0) {
    const int room = roomFor(outline->params[outline->count - 1] - outline->params[0], h);
    r->outline = room > 0 ? static_cast<Point3D*>(memAllocZero(sizeof(Point3D) * room)) : nullptr;
    if (r->outline == nullptr) {
      result = -1;
    } else {
      r->outlineCount = samplePath(outline, h, room, r->outline, nullptr);
      // The outline is a plan contour: its samples stand at the run's level.
      for (int k = 0; k < r->outlineCount; ++k) r->outline[k].z = z;
    }
  }
  pathListFree(outline);
  return result;
}

// The scan over every earlier sample: the classification by its definition.
int classifyScan(ResampleRecord* r, double limit) {
  const int no = r->outlineCount - 1;
  int flagged = 0;
  for (int i = 1; i < r->count; ++i) {
    const Point3D& p = r->samples[i];
    const bool near = resampleTurnOk(p, no, r->outline, limit) == 1 ||
                      resampleTurnOk(p, i - 2, r->samples, limit) == 1;
    r->flags[i] = near ? 0 : 1;
    flagged += r->flags[i];
  }
  return flagged;
}

// The "ahead" test of one candidate sample q for point p with the unit direction dir (the same
// arithmetic as resampleTurnOk).
bool qualifies(const Point3D& p, const Point3D& q, const Point3D& dir, double limit) {
  const Point3D v = vecSub(q, p);
  const double d = vecLength(v);
  if (!(d < limit)) return false;
  const double c = d > 0.0 ? vecDot(v, dir) / d : 0.0;
  return c > -kResampleAheadTol;
}

Point3D unitFrom(const Point3D& from, const Point3D& to) {
  const Point3D v = vecSub(to, from);
  const double d = vecLength(v);
  if (!(d > 0.0)) return Point3D{0, 0, 0};
  return Point3D{v.x / d, v.y / d, v.z / d};
}

// The boxes of n points widened by nothing (the grid's margin widens them).
bool buildPointGrid(CellGrid* grid, const Point3D* pts, int n, double limit) {
  std::vector<double> boxes(4 * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    boxes[4 * k] = boxes[4 * k + 2] = pts[k].x;
    boxes[4 * k + 1] = boxes[4 * k + 3] = pts[k].y;
  }
  // Each point enters every cell within the limit of it, so that the cell of a point lists every
  // sample closer than the limit.
  return gridCellsBuild(grid, boxes.data(), n, limit, limit) == 1;
}

// Any of pts[0 .. n-1] qualifying for p, looked up in p's cell of grid (built over at least those
// points, cells in ascending index order).
bool gridNear(const CellGrid& grid, const Point3D* pts, int n, const Point3D& p, double limit) {
  if (n < 1) return false;
  const Point3D dir = unitFrom(pts[n - 1], p);
  const std::size_t cell =
      static_cast<std::size_t>(gridCellsRow(grid, p.y)) * grid.cols + gridCellsCol(grid, p.x);
  for (int k = grid.start[cell]; k < grid.start[cell + 1]; ++k) {
    const int j = grid.items[k];
    if (j >= n) break;
    if (qualifies(p, pts[j], dir, limit)) return true;
  }
  return false;
}

int classifyGrid(ResampleRecord* r, double limit) {
  CellGrid samples, outline;
  if (!buildPointGrid(&samples, r->samples, r->count, limit)) return -1;
  const int no = r->outlineCount - 1;
  if (no > 0 && !buildPointGrid(&outline, r->outline, no, limit)) return -1;
  int flagged = 0;
  for (int i = 1; i < r->count; ++i) {
    const Point3D& p = r->samples[i];
    const bool near = (no > 0 && gridNear(outline, r->outline, no, p, limit)) ||
                      gridNear(samples, r->samples, i - 2, p, limit);
    r->flags[i] = near ? 0 : 1;
    flagged += r->flags[i];
  }
  return flagged;
}

void dumpSamples(const ResampleRecord* r) {
  char normal[kPathTextSize], full[kPathTextSize];
  if (rough5xDebugPath(normal, sizeof normal, "pnorm.qdx") == 1 &&
      rough5xDebugPath(full, sizeof full, "pfull.qdx") == 1) {
    resampleDump(normal, r, full);
  }
}

// The stretches of full-cut moves (kind 100 on the move's end point) as first .. last index
// pairs, the first index the start of the stretch's first move.
std::vector<std::pair<int, int>> fullCutStretches(const PathList* path) {
  std::vector<std::pair<int, int>> out;
  int k = 1;
  while (k < path->count) {
    if (pathListKind(path, k) != kPathKindReducedFeed) {
      ++k;
      continue;
    }
    int last = k;
    while (last + 1 < path->count && pathListKind(path, last + 1) == kPathKindReducedFeed) ++last;
    out.emplace_back(k - 1, last);
    k = last + 1;
  }
  return out;
}

int appendByLength(PathList* out, const Point3D& p, int code) {
  double t = 0.0;
  if (out->count > 0) {
    t = out->params[out->count - 1] + vecDistance(out->positions[out->count - 1], p);
  }
  const Point3D up{0, 0, 1};
  return pathListInsert(out, t, p, code, out->axes != nullptr ? &up : nullptr, 0) < 0 ? -1 : 1;
}

// The stretch first .. last rebuilt from the builder's moves, at the height of the path's first
// point: the stretch's first point as it was, the end of every move (a straight move, z not
// kTrochLoopZ, cuts with the full width: kind 100; a loop move is a made point), and the stretch's
// last point, should the moves stop short of it.
int appendRebuilt(const PathList* path, int first, int last, const Seg3List& loops, PathList* out) {
  const double z = path->positions[0].z;
  const Point3D& s = path->positions[first];
  if (appendByLength(out, Point3D{s.x, s.y, z}, path->codes[first]) < 0) return resampleFail(-1);
  for (int k = 0; k < loops.count; ++k) {
    const Seg3D& seg = loops.items[k];
    const int kind = seg.end.z != kTrochLoopZ ? kPathKindReducedFeed : kPathKindMade;
    if (appendByLength(out, Point3D{seg.end.x, seg.end.y, z}, kind) < 0) return resampleFail(-1);
  }
  const Point3D& e = path->positions[last];
  const Point3D end{e.x, e.y, z};
  if (vecDistance(out->positions[out->count - 1], end) > 0.0 &&
      appendByLength(out, end, loops.count > 0 ? kPathKindMade : kPathKindReducedFeed) < 0)
    return resampleFail(-1);
  return 1;
}

}  // namespace

ResampleRecord* resamplePath(PathList* path, double step, const Kont2D* stockRegion) {
  if (path == nullptr || path->count < 1 || !(step > 0.0) || !std::isfinite(step)) return nullptr;
  pathListParamByLength(path);
  const int room = roomFor(path->params[path->count - 1] - path->params[0], step);
  if (room < 1) return nullptr;
  auto* r = static_cast<ResampleRecord*>(memAllocZero(sizeof(ResampleRecord)));
  if (r == nullptr) return nullptr;
  r->capacity = room;
  r->step = step;
  r->samples = static_cast<Point3D*>(memAllocZero(sizeof(Point3D) * room));
  r->flags = static_cast<std::int16_t*>(memAllocZero(sizeof(std::int16_t) * room));
  r->parameters = static_cast<double*>(memAllocZero(sizeof(double) * room));
  if (r->samples == nullptr || r->flags == nullptr || r->parameters == nullptr) {
    resampleFree(r);
    return nullptr;
  }
  r->count = samplePath(path, step, room, r->samples, r->parameters);
  if (sampleOutline(r, stockRegion, step, path->positions[0].z) < 0) {
    resampleFree(r);
    return nullptr;
  }
  return r;
}

int resampleTurnOk(const Point3D& point, int n, const Point3D* samples, double limit) {
  if (n < 1 || samples == nullptr) return 0;
  const Point3D dir = unitFrom(samples[n - 1], point);
  for (int j = 0; j < n; ++j) {
    if (qualifies(point, samples[j], dir, limit)) return 1;
  }
  return 0;
}

int resampleClassify(ResampleRecord* record, double a, double b) {
  if (record == nullptr) return 0;
  const double limit = 2.0 * a * b;
  for (int i = 0; i < record->count; ++i) record->flags[i] = 0;
  int flagged = -1;
  try {
    flagged = classifyGrid(record, limit);
  } catch (...) {
    flagged = -1;
  }
  if (flagged < 0) flagged = classifyScan(record, limit);  // no grid: the same flags by the scan
  if (rough5xDebugFiles() != 0) dumpSamples(record);
  return flagged;
}

int resamplePointAt(double s0, double s1, Point3D* direction, double* parameter,
                    const ResampleRecord* record, Point3D* point) {
  if (record == nullptr || record->count < 1) return -1;
  const double* t = record->parameters;
  const int n = record->count;
  // Parameters rise: the first sample beyond s0 + tol by bisection.
  const int from = static_cast<int>(std::upper_bound(t, t + n, s0 + kParamTol) - t);
  for (int k = from; k < n; ++k) {
    if (t[k] > s1 + kParamTol) return -1;
    if (record->flags[k] == 0) continue;
    if (parameter != nullptr) *parameter = t[k];
    if (point != nullptr) *point = record->samples[k];
    if (direction != nullptr) {
      if (k + 1 < n)
        *direction = unitFrom(record->samples[k], record->samples[k + 1]);
      else if (k > 0)
        *direction = unitFrom(record->samples[k - 1], record->samples[k]);
      else
        *direction = Point3D{0, 0, 0};
    }
    return k;
  }
  return -1;  // the samples ran out
}

int resampleMarkGaps(PathList* path, const ResampleRecord* record) {
  if (path == nullptr || record == nullptr) return -20;
  for (int i = 1; i < path->count; ++i) {
    const int hit =
        resamplePointAt(path->params[i - 1], path->params[i], nullptr, nullptr, record, nullptr);
    const int kind = hit >= 0 ? kPathKindReducedFeed : kPathKindMade;
    path->codes[i] = static_cast<std::uint16_t>((path->codes[i] & 0xFF00) | kind);
  }
  return 1;
}

int resampleRebuildRun(int first, const PathList* path, PathList* out, const ResampleTrochoid* t,
                       const Seg2D* obstacles, int obstacleCount, int last) {
  if (path == nullptr || out == nullptr || t == nullptr || first < 0 || last >= path->count ||
      last <= first || (obstacleCount > 0 && obstacles == nullptr))
    return resampleFail(-1);
  std::vector<Seg2D> chain, all;
  try {
    for (int k = first; k < last; ++k) {
      const Point3D& p = path->positions[k];
      const Point3D& q = path->positions[k + 1];
      chain.push_back(Seg2D{p.x, p.y, q.x, q.y});
    }
    // The loops keep clear of the pocket's walls and of the stretch itself, which they touch
    // only where each loop leaves and rejoins it.
    all.assign(obstacles, obstacles + std::max(0, obstacleCount));
    all.insert(all.end(), chain.begin(), chain.end());
  } catch (...) {
    return resampleFail(-1);
  }
  Seg3List* loops = lstSeg3New(kResampleLoopRoom);
  if (loops == nullptr) return resampleFail(-1);
  const int side = path->sense == -1 ? -1 : 1;
  int result =
      trochDynamicPath(all.data(), static_cast<int>(all.size()), chain.data(),
                       static_cast<int>(chain.size()), side, t->maxRadius, t->minRadius,
                       t->radiusFactor, t->maxStep, t->minStep, t->stepFactor, t->tolerance, loops);
  if (result < 0) {
    // The builder's error record says why; the stretch is not cut at full width in its place.
    // A stop asked for by the host is no error.
    lstBox3Free(loops);
    if (result == kResampleBreak) return kResampleBreak;
    if (result == -1) {
      msgSendInt(9, kRoughMsgNoMemory, "* Kein Speicher frei", 0);
    } else {
      RoughCause cause;
      cause.stage = RoughStage::kResample;
      cause.engineCode = result;
      roughSendCause(kCauseMsgComputation, cause);
    }
    return -1;
  }
  result = appendRebuilt(path, first, last, *loops, out);
  lstBox3Free(loops);
  return result;
}

int resampleRebuildRuns(PathList* path, const ResampleRecord* record, double minStep,
                        double maxRadius, double minRadius, double radiusFactor, double maxStep,
                        double minLoopStep, double stepFactor, const Seg2D* obstacles,
                        int obstacleCount) {
  if (path == nullptr || record == nullptr) return -20;
  resampleMarkGaps(path, record);
  std::vector<std::pair<int, int>> stretches;
  try {
    stretches = fullCutStretches(path);
  } catch (...) {
    return resampleFail(-1);
  }
  // Loops are bounded by the pocket's walls alone: where none are known they could cross a wall,
  // so the full cuts stay as marked and run at the reduced feed.
  if (stretches.empty() || obstacles == nullptr || obstacleCount <= 0) return 1;
  PathList* out = pathListNew(std::max(1, path->count), path->axes != nullptr ? 1 : 0);
  if (out == nullptr) return resampleFail(-1);
  out->sense = path->sense;
  const ResampleTrochoid t{maxRadius,   minRadius,  radiusFactor, maxStep,
                           minLoopStep, stepFactor, minStep};
  int result = 1;
  int k = 0;
  for (const auto& [first, last] : stretches) {
    for (; result == 1 && k < first; ++k) {
      if (appendByLength(out, path->positions[k], path->codes[k]) < 0) result = resampleFail(-1);
    }
    if (result == 1)
      result = resampleRebuildRun(first, path, out, &t, obstacles, obstacleCount, last);
    k = last + 1;
  }
  for (; result == 1 && k < path->count; ++k) {
    if (appendByLength(out, path->positions[k], path->codes[k]) < 0) result = resampleFail(-1);
  }
  if (result == 1) std::swap(*path, *out);
  pathListFree(out);
  if (result == kResampleBreak) return kResampleBreak;
  return result == 1 ? 1 : -1;
}

int resampleDump(const char* fileA, const ResampleRecord* record, const char* fileB) {
  if (record == nullptr) return -1;
  std::vector<unsigned char> toB;
  try {
    toB.assign(record->flags, record->flags + record->count);
  } catch (...) {
    return -1;
  }
  return rough5xDumpSplit(fileA, fileB, record->samples, toB.data(), record->count);
}

void resampleSetSourceFns(ResampleStockRegionFn stockRegion, ResampleContoursFn contours) {
  sources = ResampleSources{stockRegion, contours};
}

const Kont2D* resampleStockRegion() {
  return sources.stockRegion != nullptr ? sources.stockRegion() : nullptr;
}

int resampleObstacles(Seg2D** out, int* count) {
  *out = nullptr;
  *count = 0;
  if (sources.contours == nullptr) return -1;
  *out = sources.contours(count);
  if (*out == nullptr) *count = 0;
  return 1;
}

void resampleFree(ResampleRecord* record) {
  if (record == nullptr) return;
  memFree(record->samples);
  memFree(record->flags);
  memFree(record->parameters);
  memFree(record->outline);
  memFree(record);
}

int roughRegionToPath(const Kont2D* region, PathList* path) {
  if (region == nullptr || path == nullptr || (region->count > 0 && region->segments == nullptr))
    return -1;
  path->count = 0;
  if (region->count < 1) return 1;
  const Point3D up{0, 0, 1};
  const Point3D* axis = path->axes != nullptr ? &up : nullptr;
  double t = 0.0;
  for (int k = 0; k <= region->count; ++k) {
    const Seg2D& s = region->segments[std::min(k, region->count - 1)];
    const Point2D p = k < region->count ? Point2D{s.x1, s.y1} : Point2D{s.x2, s.y2};
    if (k > 0) {
      const Seg2D& prev = region->segments[k - 1];
      t += std::hypot(p.x - prev.x1, p.y - prev.y1);
    }
    if (pathListInsert(path, t, Point3D{p.x, p.y, 0.0}, kPathKindMade, axis, 0) < 0) return -1;
  }
  return 1;
}
