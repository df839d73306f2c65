// connect_segments.cpp - the fixed-axis segmentation: stretches cut into segments of one axis by
// sync lines and azimuth spans, the segments' axes turned clear of the holder, and the connect
// macros placed between them.
#include "fiveaxis/connect_segments.h"

#include <algorithm>
#include <cmath>

#include "fiveaxis/connect_macro.h"
#include "fiveaxis/connect_splice.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/height_grid.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"

namespace {

constexpr double kSegTiny = 0.00001;
constexpr double kSegVerticalXY = 0.0005;  // both plan components below it: no azimuth
constexpr int kRotateMaxSteps = 361;       // a full turn; the span ends it far sooner
constexpr double kPlaceEnd = 0.00001;      // the placement factor gives up below it
constexpr double kPlaceFine = 0.2;         // below it the factor falls by the fine step

// Remembers the segment count of the last "Found %d segments" message, so a run reports only when
// its count differs; -1 makes the first run report.
struct ConnectSegmentsState {
  int lastReported = -1;  // number of segments last reported
};
ConnectSegmentsState segState;

// The unit plan direction of axis; false when the plan length is below kSegTiny, so near-vertical
// axes have no direction.
bool planDirection(const Point3D& axis, Point2D* out) {
  const double l = std::hypot(axis.x, axis.y);
  if (l < kSegTiny) return false;
  *out = Point2D{axis.x / l, axis.y / l};
  return true;
}

bool isGap(const PathList* w, int i) { return pathListClass(w, i) == kPathClassGap; }

// Makes room for one more entry. A full list grows by half and by at least one, so capacity 1
// becomes 2 and 4 becomes 6. On failure the list keeps its old entries and capacity.
bool segGrow(AxisSegmentList* list) {
  if (list->count < list->capacity) return true;
  const int room = std::max(list->capacity + list->capacity / 2, list->capacity + 1);
  void* p = memRealloc(list->entries, static_cast<std::size_t>(room) * sizeof(AxisSegment));
  if (p == nullptr) return false;
  list->entries = static_cast<AxisSegment*>(p);
  list->capacity = room;
  return true;
}

// Number of indices 0 .. n - 1 that lie in some segment, each counted once however many segments
// hold it.
int coveredCount(int n, const AxisSegmentList* list) {
  int c = 0;
  for (int i = 0; i < n; ++i) c += axisSegCovers(list, i);
  return c;
}

// Sync intervals: every interval between two splits becomes one segment whose axis is turned
// clear, or is segmented by the angle limit. -2 when neither works; 1 otherwise.
int segmentSyncIntervals(PathList* w, SyncLineSet* sync, const SurfaceModel* model,
                         MachiningParams* params, int unused, AxisSegmentList* list, double k) {
  // Without sync lines the whole stretch is one interval. With splits {10, 20} and 30 points the
  // intervals are 0..10, 10..20 and 20..29, so neighbours share their split index.
  const int s = sync->lineCount > 0 ? sync->splitCount : 0;
  for (int i = 0; i <= s; ++i) {
    const int d = i == 0 ? 0 : sync->splits[i - 1];
    const int e = i == s ? w->count - 1 : sync->splits[i];
    if (d >= e) continue;
    AzimuthSpan span{};
    // k of -1 lets the span take any azimuth, so the segment stops only at a gap. Points after
    // that gap are left for segmentUncovered.
    const int g = connectGrowSegment(e, -1.0, &span, d, w);
    Point3D axis{};
    // A span that cannot be grown or has no axis ends the sync pass with 1, leaving the rest for
    // the uncovered pass.
    if (g < 0 || connectSpanAxis(&span, &axis) < 0) return 1;
    if (connectRotateSegmentAxis(w, params, d, g, &axis, &span) == 1) {
      if (axisSegAppend(list, d, g, axis) < 0) return -1;
      continue;
    }
    // The turned axis still collides, so the interval is cut into segments within the angle limit
    // instead.
    const int r = connectSegmentStretch(w, model, params, unused, list, d, g, k);
    if (r < 0) return r;
  }
  return 1;
}

// Covers what no segment covers yet; a pass that covers nothing new ends it with -2.
int segmentUncovered(PathList* w, const SurfaceModel* model, MachiningParams* params, int unused,
                     AxisSegmentList* list, double k) {
  int p = 0;
  int q = 0;
  // Coverage must grow with each pass, or the same uncovered run would come back forever. A pass
  // that adds nothing ends with -2.
  int covered = coveredCount(w->count, list);
  while (connectNextUncovered(w->count, list, &p, &q) == 1) {
    const int r = connectSegmentStretch(w, model, params, unused, list, p, q, k);
    if (r < 0) return r;
    const int now = coveredCount(w->count, list);
    if (now <= covered) return -2;
    covered = now;
  }
  return 1;
}

// Places the connect macro in front of segment f. 1 placed; -1 no memory; -2 none found (message
// 6103, the stretch cut where the last attempt stopped) or no room around the junction.
int placeMacro(PathList* w, AxisSegmentList* list, int f, const ConnectSegmentValues& v,
               const SurfaceModel* model, MachiningParams* params) {
  AxisSegment& seg = list->entries[f];
  // The macro may start no earlier than the middle index between the previous segment's last point
  // and this segment's first.
  const int m = (list->entries[f - 1].last + seg.first) / 2;
  // u scales the macro radius: coarse tries from 1 down by 0.1, then steps of 0.01 once below
  // kPlaceFine, until it reaches kPlaceEnd.
  double u = 1.0;
  double step = 0.1;
  int stoppedAt = seg.first;
  for (;;) {
    if (u <= kPlaceEnd) {
      msgSendReal(9, kConnectMsgNoMacro, "* No collision-free connect macro possible", 0);
      w->count = std::clamp(stoppedAt, 0, w->count);
      return -2;
    }
    if (u < kPlaceFine) step = 0.01;
    // Start points are tried backward from the segment start. A point before the start will take
    // the new axis, so the scan stops at the first such point that collides with it.
    for (int at = seg.first; at >= m; --at) {
      stoppedAt = at;
      if (at != seg.first && connectPointFree(params, w->positions[at], seg.axis) == 0) break;
      // The macro needs a point before and after its start.
      if (at < 1 || at > w->count - 2) return -2;
      PathList* macro =
          connectBuildMacro(w->positions[at - 1], w->positions[at], &w->positions[at + 1],
                            w->axes[at - 1], seg.axis, u * v.radius, v.height, model, params, 0);
      if (macro == nullptr) continue;
      // The points from the macro start up to the segment start take the new axis, the same axis
      // they were checked with above.
      for (int i = at; i < seg.first; ++i) w->axes[i] = seg.axis;
      const int r = connectInsertMacro(w, at, macro);
      const int added = macro->count;
      pathListFree(macro);
      if (r < 0) return -1;
      // The macro's points go in before at, so this segment and every later one move up by their
      // count. Earlier segments end before at and stay where they are.
      for (int j = f; j < list->count; ++j) {
        list->entries[j].first += added;
        list->entries[j].last += added;
      }
      return 1;
    }
    u -= step;
  }
}

}  // namespace

// ---- segment lists ----------------------------------------------------------------------------

AxisSegmentList* axisSegListNew(int capacity) {
  if (capacity < 1) return nullptr;
  auto* list = static_cast<AxisSegmentList*>(memAllocZero(sizeof(AxisSegmentList)));
  if (list == nullptr) return nullptr;
  list->entries = static_cast<AxisSegment*>(
      memAllocZero(static_cast<std::size_t>(capacity) * sizeof(AxisSegment)));
  if (list->entries == nullptr) {
    memFree(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

void axisSegListFree(AxisSegmentList* list) {
  if (list == nullptr) return;
  memFree(list->entries);
  memFree(list);
}

// Keeps the list sorted by first and clamps the new segment so it only touches its neighbours at
// shared ends. With [0,10] and [20,30] present, inserting 5..25 gives [10,20].
int axisSegInsert(AxisSegmentList* list, int a, int b, const Point3D& axis) {
  if (!segGrow(list)) return -1;
  int i = 0;
  while (i < list->count && list->entries[i].first <= a) ++i;
  if (i < list->count) b = std::min(b, list->entries[i].first);
  if (i > 0) a = std::max(a, list->entries[i - 1].last);
  for (int j = list->count; j > i; --j) list->entries[j] = list->entries[j - 1];
  list->entries[i] = AxisSegment{a, b, axis};
  ++list->count;
  return 1;
}

// Appends without sorting or clamping; axisSegFixOverlaps settles overlaps afterwards.
int axisSegAppend(AxisSegmentList* list, int a, int b, const Point3D& axis) {
  if (!segGrow(list)) return -1;
  list->entries[list->count++] = AxisSegment{a, b, axis};
  return 1;
}

// Makes one pass over neighbours only. An overlap moves both ends to their middle: prev.last 14
// and cur.first 10 both become 12.
void axisSegFixOverlaps(AxisSegmentList* list) {
  for (int j = 1; j < list->count; ++j) {
    AxisSegment& prev = list->entries[j - 1];
    AxisSegment& cur = list->entries[j];
    if (cur.first < prev.last) {
      const int mid = (cur.first + prev.last) / 2;
      cur.first = mid;
      prev.last = mid;
    }
  }
}

// Both ends count as covered; a linear search over all segments.
int axisSegCovers(const AxisSegmentList* list, int index) {
  for (int j = 0; j < list->count; ++j) {
    if (list->entries[j].first <= index && index <= list->entries[j].last) return 1;
  }
  return 0;
}

// ---- azimuth spans ----------------------------------------------------------------------------

int connectSpanAdd(AzimuthSpan* span, const Point3D& axis, double k) {
  // A near-vertical axis carries no azimuth and changes nothing, not even the height range.
  if (std::fabs(axis.x) < kSegVerticalXY && std::fabs(axis.y) < kSegVerticalXY) return 0;
  Point2D u{};
  if (!planDirection(axis, &u)) return 0;
  AzimuthSpan next = *span;
  next.zMax = std::max(next.zMax, axis.z);
  next.zMin = std::min(next.zMin, axis.z);
  // The two cross products place u against both ends. Positive for from and negative for to means
  // u lies inside, so only the height range is taken.
  const double cf = g2dCross(span->from, u);
  const double ct = g2dCross(span->to, u);
  if (cf > 0 && ct < 0) {
    *span = next;
    return 0;
  }
  if (cf < 0 && ct < 0) {
    next.from = u;
  } else if (cf > 0 && ct > 0) {
    next.to = u;
  } else if (g2dDot(u, span->to) >= g2dDot(u, span->from)) {
    next.to = u;
  } else {
    next.from = u;
  }
  // The widened span is refused once its ends are more than the angle limit apart (dot below k).
  // The span stays unchanged.
  if (g2dDot(next.from, next.to) < k) return -1;
  *span = next;
  return 1;
}

int connectSpanAxis(const AzimuthSpan* span, Point3D* axis) {
  // The height is the span's highest axis z, or the tilt the setting gives. The plan part is the
  // bisector of the ends, scaled to a unit axis: from (1,0), to (0,1) and zMax 0.6 give (0.566,
  // 0.566, 0.6).
  double z = span->zMax;
  double c = 1.0;
  if (connectGetSegmentTilt(&c) != 0) z = c;
  const Point2D b{span->from.x + span->to.x, span->from.y + span->to.y};
  const double l = std::hypot(b.x, b.y);
  // Opposite ends have no bisector.
  if (l < kSegTiny) return -1;
  const double s = vecSqrtClamped(1.0 - z * z);
  *axis = Point3D{s * b.x / l, s * b.y / l, z};
  return 1;
}

// Turns the plan direction by angle, with the sign from s, and keeps z. It returns -1 with axis
// unchanged when the axis is vertical or the turned direction leaves the span.
int connectSpanRotate(double angle, int s, Point3D* axis, const AzimuthSpan* span) {
  Point2D d{};
  if (!planDirection(*axis, &d)) return -1;
  const double t = s > 0 ? angle : -angle;
  const Point2D r{d.x * std::cos(t) - d.y * std::sin(t), d.x * std::sin(t) + d.y * std::cos(t)};
  if (g2dCross(span->from, r) < 0 || g2dCross(span->to, r) > 0) return -1;
  const double h = vecSqrtClamped(1.0 - axis->z * axis->z);
  *axis = Point3D{r.x * h, r.y * h, axis->z};
  return 1;
}

// ---- segmentation -----------------------------------------------------------------------------

int connectPointFree(const MachiningParams* params, const Point3D& p, const Point3D& axis) {
  // Without the 5-axis holder check or a holder grid, every point counts as free.
  if (params == nullptr || params->holderCheck5x == 0 || params->holderGrid == nullptr) return 1;
  const auto* grid = static_cast<const HeightGrid*>(params->holderGrid);
  // Only a copy reaches the check, never the caller's axis.
  Point3D a = axis;
  int r = 0;
  if (grid->rows > 0 && grid->cols > 0 && grid->heights != nullptr) {
    r = holderCheckPointGrid(p, grid, &params->tool, &a, 0, 0);
  } else {
    r = holderQueryAvoidTilt(p, &a, 0, 0);
  }
  return r < 0 ? 0 : 1;
}

// Each axis without a plan direction takes the last earlier axis that has one. It returns -1 when
// the stretch starts vertical or a taken axis collides.
int connectFillVerticalAxes(PathList* w, const MachiningParams* params) {
  if (w == nullptr || w->axes == nullptr) return -1;
  int last = -1;
  for (int i = 0; i < w->count; ++i) {
    if (std::hypot(w->axes[i].x, w->axes[i].y) >= kSegTiny) {
      last = i;
      continue;
    }
    if (last < 0) return -1;
    w->axes[i] = w->axes[last];
    if (connectPointFree(params, w->positions[i], w->axes[i]) == 0) return -1;
  }
  return 1;
}

// The span is seeded from the axis at first even when first is a gap, while the height range
// starts at the first point that is not a gap. Returns the last index that fits, -1 for an empty
// range and -2 for a vertical first axis.
int connectGrowSegment(int lastAllowed, double k, AzimuthSpan* span, int first, const PathList* w) {
  Point2D d{};
  if (!planDirection(w->axes[first], &d)) return -2;
  span->from = d;
  span->to = d;
  if (lastAllowed < first) return -1;
  int a = first;
  while (a <= lastAllowed && isGap(w, a)) ++a;
  if (a > lastAllowed) return lastAllowed;
  span->zMax = w->axes[a].z;
  span->zMin = w->axes[a].z;
  for (int i = a + 1; i <= lastAllowed; ++i) {
    if (isGap(w, i) || connectSpanAdd(span, w->axes[i], k) < 0) return i - 1;
  }
  return lastAllowed;
}

int connectRotateSegmentAxis(const PathList* w, const MachiningParams* params, int first, int last,
                             Point3D* axis, const AzimuthSpan* span) {
  // The first point of first .. last that collides with the current axis, ignoring skip; -1 when
  // none does.
  auto firstColliding = [&](int skip) {
    for (int i = first; i <= last; ++i) {
      if (i != skip && connectPointFree(params, w->positions[i], *axis) == 0) return i;
    }
    return -1;
  };
  int i = firstColliding(-1);
  if (i < 0) return 1;
  // The turning direction is fixed at the first step by the sign of the plan cross product toward
  // the reported collision point. Without such a point it turns positively.
  int dir = 0;
  for (int steps = 0; steps < kRotateMaxSteps; ++steps) {
    if (dir == 0) {
      dir = 1;
      Point3D c{};
      if (holderGetCollisionPoint(&c) != 0 && vecDistance(c, w->positions[i]) >= kSegTiny) {
        const Point3D to = vecSub(c, w->positions[i]);
        const Point3D u = vecScale(1.0 / vecLength(to), to);
        if (u.y * axis->x - axis->y * u.x > 0) dir = -1;
      }
    }
    // Turns one degree per step. Leaving the span ends with -2, and axis keeps its last turned
    // value.
    if (connectSpanRotate(kVecDegToRad, dir, axis, span) < 0) return -2;
    if (connectPointFree(params, w->positions[i], *axis) == 0) continue;
    // The freed point is skipped; any newly colliding point is pursued in the same direction.
    const int j = firstColliding(i);
    if (j < 0) return 1;
    i = j;
  }
  return -2;
}

int connectSegmentStretch(const PathList* w, const SurfaceModel* /*model*/,
                          const MachiningParams* params, int /*unused*/, AxisSegmentList* list,
                          int first, int last, double k) {
  int c = first;
  while (c <= last) {
    AzimuthSpan span{};
    int g = connectGrowSegment(last, k, &span, c, w);
    if (g < 0) return c == first ? -2 : 1;
    // A segment ending one short of last is stretched to last, so no lone point is left over.
    if (g == last - 1) g = last;
    Point3D axis{};
    if (connectSpanAxis(&span, &axis) < 0) return 1;
    // If the span axis collides at the start, the start point's own axis is used instead.
    if (connectPointFree(params, w->positions[c], axis) == 0) axis = w->axes[c];
    for (int f = c; f <= g; ++f) {
      if (connectPointFree(params, w->positions[f], axis) != 0) continue;
      // Not even the start is free, so this stretch cannot be segmented.
      if (f == c) return -2;
      g = f - 1;
      break;
    }
    // The segment ends before its first colliding point, and the next segment starts right after
    // it.
    if (axisSegInsert(list, c, g, axis) < 0) return -1;
    c = g + 1;
  }
  return 1;
}

// Finds the first uncovered run and widens it by one index on each side where possible, so it
// overlaps its covered neighbours. With 10 points and 0..3 and 7..9 covered, first is 3 and last
// is 7. Returns -1 when all are covered.
int connectNextUncovered(int count, const AxisSegmentList* list, int* first, int* last) {
  int a = 0;
  while (a < count && axisSegCovers(list, a) != 0) ++a;
  if (a >= count) return -1;
  int b = a;
  while (b + 1 < count && axisSegCovers(list, b + 1) == 0) ++b;
  *first = a > 0 ? a - 1 : a;
  *last = b + 1 < count ? b + 1 : b;
  return 1;
}

int connectSegmentRun(PathList* w, ConnectSegmentValues* values, SyncLineSet* sync,
                      const SurfaceModel* model, MachiningParams* params, int unused, int sort) {
  if (w == nullptr || values == nullptr || w->axes == nullptr) return -2;
  pathListParamByLength(w);
  if (values->angle > kConnectMaxAngle) values->angle = kConnectMaxAngle;
  // k is the cosine of the limit: 30 degrees gives about 0.866.
  const double k = std::cos(values->angle * kVecDegToRad);
  AxisSegmentList* list = axisSegListNew(kConnectListRoom);
  if (list == nullptr) return -1;
  int result = 1;
  if (sync != nullptr) {
    if (sync->lineCount > 0 && connectSplitAtSyncLines(sync, w, sort) < 0) result = -1;
    if (result > 0) result = segmentSyncIntervals(w, sync, model, params, unused, list, k);
  }
  if (result > 0) {
    axisSegFixOverlaps(list);
    result = segmentUncovered(w, model, params, unused, list, k);
  }
  for (int f = 0; result > 0 && f < list->count; ++f) {
    const AxisSegment& seg = list->entries[f];
    // A segment's axis is written before its macro is placed, because the macro turns from the
    // axis of the point before it. Entries shifted by earlier macros are read afresh.
    for (int i = std::max(seg.first, 0); i <= seg.last && i < w->count; ++i) w->axes[i] = seg.axis;
    if (f >= 1) result = placeMacro(w, list, f, *values, model, params);
  }
  if (list->count != segState.lastReported) {
    msgSendInt(9, kConnectMsgSegments, "* Found %d segments", list->count);
    segState.lastReported = list->count;
  }
  axisSegListFree(list);
  return result;
}

int connectSegmentsPath(PathList* path, ConnectSegmentValues* values, SyncLineSet* sync,
                        const SurfaceModel* model, MachiningParams* params, int unused, int sort) {
  if (path == nullptr || values == nullptr) return -2;
  if (model != nullptr) contactSetDropModel(model, 0);
  PathList* w = pathListNew(path->count + 1, 1);
  if (w == nullptr) return -1;
  // Stays 0 when the path holds no stretch of two or more points.
  int result = 0;
  int c = 0;
  while (c < path->count) {
    if (isGap(path, c)) {
      ++c;
      continue;
    }
    int i = c;
    while (i + 1 < path->count && !isGap(path, i + 1)) ++i;
    // A stretch of one point is marked a gap and left alone.
    if (i == c) {
      pathListSetClass(path, c, kPathClassGap);
      ++c;
      continue;
    }
    w->count = 0;
    if (pathListCopyRange(w, path, c, i) < 0) {
      result = -1;
      break;
    }
    if (connectFillVerticalAxes(w, params) < 0) {
      result = -2;
      break;
    }
    result = connectSegmentRun(w, values, sync, model, params, unused, sort);
    // Failures other than -2 leave path unspliced; a -2 run is spliced first and the path is then
    // cut.
    if (result < 0 && result != -2) break;
    if (connectSpliceRun(path, c, i, w) < 0) {
      result = -1;
      break;
    }
    if (result < 0) {
      path->count = c + w->count;  // the path ends inside the stretch that failed
      break;
    }
    // The spliced stretch now holds w->count points from c, macros included.
    c += w->count;
  }
  pathListFree(w);
  return result;
}

// Sets lastReported back to -1, so the next run reports its count again.
void connectSegmentsResetState() { segState = ConnectSegmentsState{}; }
