// sync_line_set.cpp - the run's set of sync lines and the splitting of a stretch at them.
#include "fiveaxis/sync_line_set.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fiveaxis/sync_line_file.h"
#include "framework/memory.h"
#include "geometry/tool_axis.h"

namespace {

// A plan or 3D move shorter than this counts as no move, so the crossing values stay at its start
// point. It is also how close a path's ends must be for the path to count as closed.
constexpr double kSyncTiny = 0.00001;

Seg2D syncPlanSeg(const Point3D& a, const Point3D& b) { return Seg2D{a.x, a.y, b.x, b.y}; }

// The index of the first line whose plan projection crosses move i-1..i (-1 none), the crossing
// in *at.
int syncFirstCrossing(const SyncLineSet* set, const PathList* w, int i, Point2D* at) {
  // Only the lowest-numbered line that crosses the move counts; any further lines crossing the
  // same move are not reported here.
  const Seg2D move = syncPlanSeg(w->positions[i - 1], w->positions[i]);
  for (int l = 0; l < set->lineCount; ++l) {
    const Seg2D line = syncPlanSeg(set->lines[l].start, set->lines[l].end);
    if (g2dSegIsect(move, line, at) == 1) return l;
  }
  return -1;
}

}  // namespace

// A file that cannot be opened gives an empty set (lineCount 0); only a damaged file gives null.
// Splits get the same room as lines.
SyncLineSet* connectSyncLinesNew(const char* fileName, int maximum) {
  if (fileName == nullptr || fileName[0] == '\0' || maximum < 1) return nullptr;
  auto* set = static_cast<SyncLineSet*>(memAllocZero(sizeof(SyncLineSet)));
  if (set == nullptr) return nullptr;
  const auto room = static_cast<std::size_t>(maximum);
  set->lines = static_cast<SyncLine*>(memAllocZero(room * sizeof(SyncLine)));
  set->splits = static_cast<int*>(memAllocZero(room * sizeof(int)));
  if (set->lines == nullptr || set->splits == nullptr) {
    connectSyncLinesFree(set);
    return nullptr;
  }
  set->capacity = maximum;
  const int n = syncLineRead(fileName, set->lines, maximum);
  if (n == kSyncFileDamaged) {  // refused by its line: no set
    connectSyncLinesFree(set);
    return nullptr;
  }
  set->lineCount = n < 0 ? 0 : n;
  return set;
}

void connectSyncLinesFree(SyncLineSet* set) {
  if (set == nullptr) return;
  memFree(set->lines);
  memFree(set->splits);
  memFree(set);
}

// Insertion sort step that keeps splits ascending, with equal indices allowed. Returns the new
// count, or -1 when the room is full.
int syncAddSplit(SyncLineSet* set, int g) {
  if (set->splitCount >= set->capacity) return -1;
  int at = set->splitCount;
  while (at > 0 && set->splits[at - 1] > g) {
    set->splits[at] = set->splits[at - 1];
    --at;
  }
  set->splits[at] = g;
  return ++set->splitCount;
}

// Interpolates z by the plan fraction of the move. For example, p.z 0, q.z 10, a plan length of 4
// and c at 1 from p give z 2.5.
int syncCrossPoint(int a, const PathList* stretch, Point3D* out, const Point2D& c) {
  const Point3D& p = stretch->positions[a];
  const Point3D& q = stretch->positions[a + 1];
  *out = p;
  const double d2 = std::hypot(q.x - p.x, q.y - p.y);
  if (d2 < kSyncTiny) return 1;
  const double b = std::hypot(c.x - p.x, c.y - p.y);
  *out = Point3D{c.x, c.y, p.z + (b / d2) * (q.z - p.z)};
  return 1;
}

// Turns the start axis toward the end axis by the 3D distance fraction of their angle, capped at
// the whole angle: 20 degrees at a quarter of the move gives 5. A result without azimuth falls
// back to the start axis.
int syncCrossAxis(int a, const PathList* stretch, Point3D* out, const Point3D& v) {
  const Point3D& from = stretch->axes[a];
  const Point3D& to = stretch->axes[a + 1];
  *out = from;
  const double len = vecDistance(stretch->positions[a + 1], stretch->positions[a]);
  if (len < kSyncTiny) return 1;
  const double d = vecDistance(stretch->positions[a], v);
  const double g = vecAcosClamped(vecDot(from, to));
  Point3D turned = from;
  holderRotateToward(from, to, std::min(g, g * d / len), &turned);
  *out = std::hypot(turned.x, turned.y) < kSyncTiny ? from : turned;
  return 1;
}

int syncCrossParam(const PathList* stretch, int a, const Point3D& v, double* out) {
  const double pa = stretch->params[a];
  const double len = vecDistance(stretch->positions[a + 1], stretch->positions[a]);
  *out = len < kSyncTiny
             ? pa
             : pa + vecDistance(stretch->positions[a], v) * (stretch->params[a + 1] - pa) / len;
  return 1;
}

// Reuses an end point closer than kSyncReuseDist instead of inserting. The caller treats a
// negative index as failure.
int syncInsertPoint(int a, const Point3D& axis, double x, PathList* stretch, const Point3D& v) {
  if (vecDistance(v, stretch->positions[a]) < kSyncReuseDist) return a;
  if (vecDistance(v, stretch->positions[a + 1]) < kSyncReuseDist) return a + 1;
  return pathListInsert(stretch, x, v, kPathKindMade, &axis, 1);
}

// Only for closed paths: the start moves to the split nearest the old start. Splits are renumbered
// modulo n-1, since the repeated end point counts once; with n 11 and e 4, split 2 becomes 8. The
// splits are then re-sorted and the parameters rebuilt from length.
int syncRotateClosed(PathList* w, SyncLineSet* set) {
  const int n = w->count;
  if (n < 2 || set->splitCount == 0) return 0;
  const Point3D& s = w->positions[0];
  const Point3D& t = w->positions[n - 1];
  if (std::fabs(s.x - t.x) >= kSyncTiny || std::fabs(s.y - t.y) >= kSyncTiny ||
      std::fabs(s.z - t.z) >= kSyncTiny) {
    return 0;
  }
  int e = set->splits[0];
  double best = vecDistance(w->positions[e], s);
  for (int k = 1; k < set->splitCount; ++k) {
    const double d = vecDistance(w->positions[set->splits[k]], s);
    if (d < best) {
      best = d;
      e = set->splits[k];
    }
  }
  pathListShiftStart(w, e);
  for (int k = 0; k < set->splitCount; ++k) {
    int g = set->splits[k] - e;
    if (g < 0) g += n - 1;
    set->splits[k] = g;
  }
  std::sort(set->splits, set->splits + set->splitCount);
  pathListParamByLength(w);
  return 1;
}

// Moves touching a gap are skipped. A crossing within kSyncEndParam of either end snaps to that
// end without inserting. Returns the split count, or -1 when an insert fails.
int connectSplitAtSyncLines(SyncLineSet* set, PathList* w, int rotate) {
  if (set == nullptr || w == nullptr || set->lineCount <= 0) return 0;
  set->splitCount = 0;
  for (int i = 1; i < w->count; ++i) {
    if (pathListClass(w, i - 1) == kPathClassGap || pathListClass(w, i) == kPathClassGap) continue;
    Point2D c{};
    if (syncFirstCrossing(set, w, i, &c) < 0) continue;
    if (set->splitCount >= set->capacity) return set->splitCount;
    const int a = i - 1;
    Point3D v{};
    Point3D axis{0, 0, 1};
    double x = 0;
    syncCrossPoint(a, w, &v, c);
    if (w->axes != nullptr) syncCrossAxis(a, w, &axis, v);
    syncCrossParam(w, a, v, &x);
    int g = 0;
    bool middle = false;
    if (x < w->params[0] + kSyncEndParam) {
      g = 0;
    } else if (x > w->params[w->count - 1] - kSyncEndParam) {
      g = w->count - 1;
    } else {
      g = syncInsertPoint(a, axis, x, w, v);
      if (g < 0) return -1;
      middle = true;
    }
    if (syncAddSplit(set, g) < 0) break;
    // The next move tested starts at g+1, so the move leaving the split point is not tested. A
    // split at the last index ends the scan.
    i = middle ? g + 1 : std::max(i, g + 1);
  }
  if (rotate != 0) syncRotateClosed(w, set);
  return set->splitCount;
}
