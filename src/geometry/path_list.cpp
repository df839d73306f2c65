// path_list.cpp - the toolpath point list: creation, ordered inserts, parameter lookups, splits,
// densification, thinning and the z filters every cycle applies to its path pieces.
// All arrays come from the framework's heap functions so that a failed growth can be tested.
#include "geometry/path_list.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/geo_random.h"
#include "geometry/tool_axis.h"

namespace {
constexpr double kParamTol = 1e-5;  // two parameters within this are the same place
constexpr double kClosedTol = 0.1;  // a list whose ends lie closer is closed (start shifting)
// Shortest length treated as a move: steps below it are refused, a move must exceed the step by it
// to be split, chords below it count as one place, and a climb must rise by more than it.
constexpr double kShortMove = 1e-5;
constexpr unsigned kRandModulus = 259200;  // state range of the library's generator

// Call state shared by every list rather than kept per list; pathListResetState returns it to
// these defaults.
struct PathListState {
  int lastHit = -1;    // index of the last hit of pathListFindParam
  int lastSplit = -1;  // index of the last pathListSplitAt
  int randomKeep = 0;  // random keep of the collinear marking
};
// With one state for all lists, the lastHit left by one list is only a first guess for the next
// lookup, and that lookup checks it against its own list's parameters.
PathListState pathState;

// Packs the class into the high byte and the kind into the low byte, so class 3 with kind 2 gives
// 0x0302; pathListInsert reads the class back as the code shifted right by 8.
std::uint16_t pathCode(int cls, int kind) {
  return static_cast<std::uint16_t>(((cls & 0xFF) << 8) | (kind & 0xFF));
}

// The arrays of one list, allocated together so that a list is never left half-built.
struct PathArrays {
  // axes and axisSet stay null for a list without tool axes, and the per-point helpers test axes
  // before touching either.
  Point3D* positions = nullptr;
  Point3D* axes = nullptr;
  std::uint8_t* axisSet = nullptr;
  double* params = nullptr;
  std::uint16_t* codes = nullptr;

  // Every pointer is reset to null afterwards, so the same object can be allocated again.
  void release() {
    memFree(positions);
    memFree(axes);
    memFree(axisSet);
    memFree(params);
    memFree(codes);
    *this = PathArrays{};
  }
  // Allocates room for n points (n >= 1). Returns false with nothing held when memory runs out.
  bool allocate(int n, bool withAxes) {
    const std::size_t m = static_cast<std::size_t>(n);
    // The blocks are zero-filled, so every fresh slot starts with code 0 (class 0, kind 0) and
    // axisSet 0.
    positions = static_cast<Point3D*>(memAllocZero(m * sizeof(Point3D)));
    params = static_cast<double*>(memAllocZero(m * sizeof(double)));
    codes = static_cast<std::uint16_t*>(memAllocZero(m * sizeof(std::uint16_t)));
    bool ok = positions != nullptr && params != nullptr && codes != nullptr;
    if (ok && withAxes) {
      axes = static_cast<Point3D*>(memAllocZero(m * sizeof(Point3D)));
      axisSet = static_cast<std::uint8_t*>(memAllocZero(m));
      ok = axes != nullptr && axisSet != nullptr;
    }
    // A partial success is undone here, so the caller never has to free a half-built set.
    if (!ok) release();
    return ok;
  }
};

// Only the pointers are copied. Releasing the result frees the list's arrays while the list still
// points at them, so pathPut must follow before the list is used again.
PathArrays pathTake(PathList* l) {
  PathArrays a;
  a.positions = l->positions;
  a.axes = l->axes;
  a.axisSet = l->axisSet;
  a.params = l->params;
  a.codes = l->codes;
  return a;
}

// The old pointers are overwritten without being freed, and count and capacity are left for the
// caller to set.
void pathPut(PathList* l, const PathArrays& a) {
  l->positions = a.positions;
  l->axes = a.axes;
  l->axisSet = a.axisSet;
  l->params = a.params;
  l->codes = a.codes;
}

// Copies point src of list s into slot dst of arrays a.
void pathCopyPoint(PathArrays& a, int dst, const PathList* s, int src) {
  // Slot dst must be within the destination's room. When either side lacks axes, the destination's
  // axis slot keeps what it held, which is zero in freshly allocated arrays.
  a.positions[dst] = s->positions[src];
  a.params[dst] = s->params[src];
  a.codes[dst] = s->codes[src];
  if (a.axes != nullptr && s->axes != nullptr) {
    a.axes[dst] = s->axes[src];
    a.axisSet[dst] = s->axisSet[src];
  }
}

// Enlarges one array to n elements; on failure the old block stays valid and unchanged.
template <typename T>
bool pathGrowArray(T** p, int n) {
  // A null array is one the list never had (axes and axisSet of a list without axes), so there is
  // nothing to grow.
  if (*p == nullptr) return true;
  void* q = memRealloc(*p, static_cast<std::size_t>(n) * sizeof(T));
  if (q == nullptr) return false;
  *p = static_cast<T*>(q);
  return true;
}

// Room for n points. A failure leaves count, capacity and contents as they were: an array already
// enlarged only has spare room.
bool pathReserve(PathList* l, int n) {
  if (n <= l->capacity) return true;
  // The arrays grow one after another and the first failure stops the chain; capacity is raised
  // only once all of them have grown.
  if (!pathGrowArray(&l->positions, n) || !pathGrowArray(&l->params, n) ||
      !pathGrowArray(&l->codes, n) || !pathGrowArray(&l->axes, n) ||
      !pathGrowArray(&l->axisSet, n)) {
    return false;
  }
  l->capacity = n;
  return true;
}

// Grows the list by half (at least one point), as pathReserve.
bool pathGrow(PathList* l) {
  // Below INT_MAX / 2, the capacity times 1.5 still fits in an int.
  if (l->capacity >= INT_MAX / 2) return false;
  int n = static_cast<int>(l->capacity * 1.5);
  // Capacity 1 gives 1.5, truncated to 1, so one more slot is forced and the result is 2; capacity
  // 0 gives 1.
  if (n < l->capacity + 1) n = l->capacity + 1;
  return pathReserve(l, n);
}

// Moves the n points at index from to index to (the ranges may overlap).
void pathShift(PathList* l, int from, int to, int n) {
  if (n <= 0) return;
  const std::size_t m = static_cast<std::size_t>(n);
  // memmove rather than memcpy, because inserts and cuts shift a range onto itself by a few
  // places.
  std::memmove(l->positions + to, l->positions + from, m * sizeof(Point3D));
  std::memmove(l->params + to, l->params + from, m * sizeof(double));
  std::memmove(l->codes + to, l->codes + from, m * sizeof(std::uint16_t));
  if (l->axes != nullptr) {
    std::memmove(l->axes + to, l->axes + from, m * sizeof(Point3D));
    std::memmove(l->axisSet + to, l->axisSet + from, m);
  }
}

// The direction is judged from the end points only: the parameters fall when the last is below the
// first, and a list of fewer than two points counts as rising.
bool pathFalling(const PathList* l) {
  return l->count >= 2 && l->params[l->count - 1] - l->params[0] < 0.0;
}

// Shared search of the forward lookups; range true adds the tests of pathListInterpAt.
int pathForward(const PathList* l, double x, Point3D* out, bool range) {
  if (l == nullptr || l->count <= 0) return -1;
  if (l->count == 1) {
    if (std::fabs(x - l->params[0]) > kParamTol) return -1;
    if (out != nullptr) *out = l->positions[0];
    return 0;
  }
  // Only pathListInterpAt refuses an x beyond either end. Without this test, an x below the first
  // parameter is extrapolated backwards along the first segment (params 0 and 10 with x = -5 give
  // t = -0.5), while an x past the last parameter still fails in the scan.
  if (range && (x < l->params[0] - kParamTol || x > l->params[l->count - 1] + kParamTol)) {
    return -1;
  }
  // Finds the first point whose parameter exceeds x - kParamTol. The index returned is that of the
  // segment's first point, and the position is exact within the segment: for params 0, 1, 2 and x
  // = 1 the scan stops at 1, t = 1 gives positions[1], and 0 is returned.
  int i = 1;
  while (i < l->count && !(l->params[i] > x - kParamTol)) ++i;
  if (i >= l->count) return -1;
  Point3D p;
  if (std::fabs(x - l->params[i - 1]) <= kParamTol) {
    p = l->positions[i - 1];
  } else {
    // A repeated first parameter leaves no direction to extrapolate along.
    if (l->params[i] == l->params[i - 1]) return -1;
    const double t = (x - l->params[i - 1]) / (l->params[i] - l->params[i - 1]);
    p = vecMix(l->positions[i - 1], l->positions[i], t);
  }
  if (out != nullptr) *out = p;
  return i - 1;
}

bool pathIndexIn(const PathList* l, int i) { return l != nullptr && i >= 0 && i < l->count; }

// One random draw of the library's generator: true for a state that is a multiple of 10.
bool pathRandomKeepsPoint() {
  const double r = geoRandNext();
  // The draw is scaled to the generator's state range and rounded to the integer state tested
  // below.
  const long state = std::lround(r * kRandModulus);
  return state % 10 == 0;
}

// Shared densification; the axes of new points are turned between the move's end axes.
int pathDensifyImpl(PathList* l, double step) {
  if (l == nullptr) return geoFail(kGeoBadArgument, "path_list");
  // The sign of step is ignored, and a step below kShortMove returns 0 with the list untouched.
  step = std::fabs(step);
  if (step < kShortMove) return 0;
  // Parameters are reset to arc length first, even when no point is added, so new points get
  // parameters measured along the length.
  pathListParamByLength(l);
  // First pass: how many points the densified list holds.
  long long total = l->count;
  // Counting pass: a move touching a gap point is never split, and a move longer than step +
  // kShortMove gains floor(len / step) points.
  for (int i = 1; i < l->count; ++i) {
    if (pathListClass(l, i - 1) == kPathClassGap || pathListClass(l, i) == kPathClassGap) continue;
    const double len = vecDistance(l->positions[i - 1], l->positions[i]);
    if (len >= step + kShortMove) total += static_cast<long long>(std::floor(len / step));
  }
  // Nothing to add: the existing arrays are kept and success is returned.
  if (total == l->count) return 1;
  if (total > INT_MAX / 2) return geoFail(kGeoFailed, "path_list");
  PathArrays a;
  const int cap = static_cast<int>(total);
  // The new arrays are built beside the old ones, so any failure leaves the list as it was.
  if (!a.allocate(cap, l->axes != nullptr)) return geoFail(kGeoFailed, "path_list");
  int k = 0;
  for (int i = 0; i < l->count; ++i) {
    if (i > 0 && pathListClass(l, i - 1) != kPathClassGap && pathListClass(l, i) != kPathClassGap) {
      const Point3D& p0 = l->positions[i - 1];
      const Point3D& p1 = l->positions[i];
      const double len = vecDistance(p0, p1);
      if (len >= step + kShortMove) {
        // The move is cut into n equal pieces, each no longer than step. A move of 2.5 at step 1
        // gives n = 3, adding points at t = 1/3 and 2/3, which are the floor(2.5) = 2 points
        // counted in the first pass.
        const int n = static_cast<int>(std::floor(len / step)) + 1;
        // A made point takes the holder class when either end of its move is a holder, and class 0
        // otherwise.
        const bool holder =
            pathListClass(l, i - 1) == kPathClassHolder || pathListClass(l, i) == kPathClassHolder;
        double angle = 0.0;
        if (l->axes != nullptr) {
          const Point3D& u = l->axes[i - 1];
          const Point3D& v = l->axes[i];
          // The angle between the end axes is taken from their dot product, clamped for acos; each
          // new axis is turned t of that angle from the first axis toward the second.
          angle = vecAcosClamped(u.x * v.x + u.y * v.y + u.z * v.z);
        }
        for (int j = 1; j < n; ++j) {
          const double t = static_cast<double>(j) / n;
          a.positions[k] = vecMix(p0, p1, t);
          a.params[k] = (1.0 - t) * l->params[i - 1] + t * l->params[i];
          a.codes[k] = pathCode(holder ? kPathClassHolder : 0, kPathKindMade);
          if (a.axes != nullptr) {
            axisTurnToward(&a.axes[k], l->axes[i - 1], l->axes[i], t * angle);
            a.axisSet[k] = 1;
          }
          ++k;
        }
      }
    }
    // Each original point follows the points made on the move that ends at it, so order and rising
    // parameters are kept.
    pathCopyPoint(a, k, l, i);
    ++k;
  }
  // The old arrays are freed only after the new ones are full, and capacity becomes exactly the
  // counted total.
  PathArrays old = pathTake(l);
  old.release();
  pathPut(l, a);
  l->count = k;
  l->capacity = cap;
  return 1;
}

// Removes the points for which drop(i) holds, keeping the order of the rest.
template <typename Pred>
void pathCompact(PathList* l, Pred drop) {
  // k never passes i, so the forward copy works in place; the capacity is kept.
  int k = 0;
  for (int i = 0; i < l->count; ++i) {
    if (drop(i)) continue;
    if (k != i) {
      l->positions[k] = l->positions[i];
      l->params[k] = l->params[i];
      l->codes[k] = l->codes[i];
      if (l->axes != nullptr) {
        l->axes[k] = l->axes[i];
        l->axisSet[k] = l->axisSet[i];
      }
    }
    ++k;
  }
  l->count = k;
}

// Turns one temporary class into another between passes, as pathListThin and the z filters do.
void pathRecolour(PathList* l, int from, int to) {
  for (int i = 0; i < l->count; ++i) {
    if (pathListClass(l, i) == from) pathListSetClass(l, i, to);
  }
}
}  // namespace

// Returns 1 when the room is already there or was made, and 0 for a null list or a failed growth.
int pathListReserve(PathList* list, int n) {
  return list != nullptr && pathReserve(list, n) ? 1 : 0;
}

void pathListMovePoints(PathList* list, int from, int to, int n) {
  if (list != nullptr) pathShift(list, from, to, n);
}

// Clears the cached lookup and split indices and switches the random keep off.
void pathListResetState() { pathState = PathListState{}; }

void pathListSetRandomKeep(int on) { pathState.randomKeep = on; }
int pathListRandomKeep() { return pathState.randomKeep; }

// ---- creating and copying ---------------------------------------------------------------------

PathList* pathListNew(int n, int withAxes) {
  // A new list always gets room for at least one point, so its arrays are never null.
  if (n < 1) {
    geoFail(kGeoBadArgument, "path_list");
    return nullptr;
  }
  // Larger requests are cut to kPathListMaxInitial, and the list grows later through inserts.
  if (n > kPathListMaxInitial) n = kPathListMaxInitial;
  // The zeroed header starts count and sense at 0.
  auto* l = static_cast<PathList*>(memAllocZero(sizeof(PathList)));
  if (l == nullptr) {
    geoFail(kGeoFailed, "path_list");
    return nullptr;
  }
  PathArrays a;
  if (!a.allocate(n, withAxes != 0)) {
    // The second try asks for a tenth of the room, and never less than one point: a refused 500 is
    // retried with 50.
    n = n / 10 < 1 ? 1 : n / 10;
    if (!a.allocate(n, withAxes != 0)) {
      memFree(l);
      geoFail(kGeoFailed, "path_list");
      return nullptr;
    }
  }
  pathPut(l, a);
  l->capacity = n;
  return l;
}

void pathListFree(PathList* list) {
  if (list == nullptr) return;
  PathArrays a = pathTake(list);
  a.release();
  memFree(list);
}

int pathListCopy(PathList* dst, const PathList* src) {
  if (dst == nullptr || src == nullptr || dst == src) return geoFail(kGeoBadArgument, "path_list");
  // dst keeps its own arrays and axes mode; its points are replaced by passing src's points one by
  // one through pathListInsert.
  dst->count = 0;
  dst->sense = src->sense;
  const Point3D up{0.0, 0.0, 1.0};
  for (int i = 0; i < src->count; ++i) {
    const bool has = src->axes != nullptr;
    // When src has no axes, the up axis (0, 0, 1) is passed with axisSet 0, and a dst without axes
    // ignores the axis. A failed insert leaves dst holding the points copied so far.
    if (pathListInsert(dst, src->params[i], src->positions[i], src->codes[i],
                       has ? &src->axes[i] : &up, has ? src->axisSet[i] : 0) < 0) {
      return -1;
    }
  }
  return 1;
}

int pathListCopyRange(PathList* dst, const PathList* src, int from, int to) {
  if (dst == nullptr || src == nullptr || dst == src) return geoFail(kGeoBadArgument, "path_list");
  // An empty range empties dst and counts as success.
  if (from > to) {
    dst->count = 0;
    dst->sense = src->sense;
    return 1;
  }
  if (from < 0 || to >= src->count) return geoFail(kGeoBadArgument, "path_list");
  dst->count = 0;
  dst->sense = src->sense;
  // Inserting falling parameters one by one would put each new point before the previous one
  // (params 5 then 3 end as 3, 5) and so reverse the piece. Negated to -5, -3 they rise, each
  // insert appends, and the signs are restored afterwards.
  const bool negate = src->params[from] > src->params[to];
  const Point3D up{0.0, 0.0, 1.0};
  const bool has = src->axes != nullptr;
  for (int i = from; i <= to; ++i) {
    const double x = negate ? -src->params[i] : src->params[i];
    if (pathListInsert(dst, x, src->positions[i], src->codes[i], has ? &src->axes[i] : &up,
                       has ? src->axisSet[i] : 0) < 0) {
      return -1;
    }
  }
  if (negate) {
    for (int i = 0; i < dst->count; ++i) dst->params[i] = -dst->params[i];
  }
  return 1;
}

int pathListCopyUnmarked(const PathList* src, PathList* dst) {
  if (src == nullptr || dst == nullptr || src == dst) return geoFail(kGeoFailed, "path_list");
  PathArrays a;
  const int cap = src->count < 1 ? 1 : src->count;
  // dst gets fresh arrays with room for all of src (at least one point). Its old arrays are
  // dropped only on success, and its axes mode follows src.
  if (!a.allocate(cap, src->axes != nullptr)) return geoFail(kGeoFailed, "path_list");
  int k = 0;
  for (int i = 0; i < src->count; ++i) {
    if (pathListClass(src, i) == kPathClassMarked) continue;
    pathCopyPoint(a, k++, src, i);
  }
  PathArrays old = pathTake(dst);
  old.release();
  pathPut(dst, a);
  dst->count = k;
  dst->capacity = cap;
  dst->sense = src->sense;
  return 1;
}

void pathListReverse(PathList* list) {
  if (list == nullptr) return;
  for (int i = 0, j = list->count - 1; i < j; ++i, --j) {
    std::swap(list->positions[i], list->positions[j]);
    std::swap(list->params[i], list->params[j]);
    std::swap(list->codes[i], list->codes[j]);
    if (list->axes != nullptr) {
      std::swap(list->axes[i], list->axes[j]);
      std::swap(list->axisSet[i], list->axisSet[j]);
    }
  }
  // The parameters now run the other way, which pathFalling reads from the ends, and sense records
  // the flip.
  list->sense = -list->sense;
}

// ---- inserting --------------------------------------------------------------------------------

int pathListInsert(PathList* list, double x, const Point3D& pos, int code, const Point3D* axis,
                   int axisSetByte) {
  if (list == nullptr) return geoFail(kGeoFailed, "path_list");
  // A list with axes must be given an axis, because every point has an axis slot.
  if (list->axes != nullptr && axis == nullptr) return geoFail(kGeoBadArgument, "path_list");
  const bool falling = pathFalling(list);
  // Room is made before the search; after a failed growth the list is unchanged.
  if (list->count >= list->capacity && !pathGrow(list)) return geoFail(kGeoFailed, "path_list");
  int i = list->count - 1;
  const double limit = x - kParamTol;
  while (i >= 0 && (falling ? !(list->params[i] > limit) : !(list->params[i] < limit))) --i;
  const int at = i + 1;
  pathShift(list, at, at + 1, list->count - at);
  list->positions[at] = pos;
  list->params[at] = x;
  std::uint16_t c = static_cast<std::uint16_t>(code & 0xFFFF);
  // A gap point keeps only its class; its kind byte is cleared.
  if ((c >> 8) == kPathClassGap) c = pathCode(kPathClassGap, 0);
  list->codes[at] = c;
  if (list->axes != nullptr) {
    list->axes[at] = *axis;
    list->axisSet[at] = static_cast<std::uint8_t>(axisSetByte);
  }
  ++list->count;
  return at;
}

// ---- looking up -------------------------------------------------------------------------------

int pathListFindParam(const PathList* list, double x, Point3D* outPos, Point3D* outAxis,
                      int* outHasAxis) {
  if (outHasAxis != nullptr) *outHasAxis = 0;
  if (list == nullptr || list->count <= 0) return -1;
  int hit = -1;
  // The point after the last hit is tried first, which serves lookups that step through the list
  // in order. A lastHit of -1 gives index 0, and the modulo keeps an index left by a longer list
  // in range.
  const int cand = (pathState.lastHit + 1) % list->count;
  if (cand >= 0 && std::fabs(list->params[cand] - x) <= kParamTol) {
    hit = cand;
  } else {
    // Otherwise the search runs from the end backwards and stops once parameters drop below x -
    // kParamTol; on rising parameters this finds the last point within the tolerance.
    for (int i = list->count - 1; i >= 0; --i) {
      if (list->params[i] < x - kParamTol) break;
      if (std::fabs(list->params[i] - x) <= kParamTol) {
        hit = i;
        break;
      }
    }
  }
  // A miss also sets the cache to -1, so the next lookup tries index 0 first.
  pathState.lastHit = hit;
  if (hit < 0) return -1;
  if (outPos != nullptr) *outPos = list->positions[hit];
  // The axis is reported only for a list that has axes.
  if (list->axes != nullptr && list->axisSet != nullptr) {
    if (outAxis != nullptr) *outAxis = list->axes[hit];
    if (outHasAxis != nullptr) *outHasAxis = 1;
  }
  return hit;
}

int pathListInterpAt(const PathList* list, double x, Point3D* outPos) {
  return pathForward(list, x, outPos, true);
}

int pathListPosFwd(double x, const PathList* list, Point3D* outPos) {
  return pathForward(list, x, outPos, false);
}

// Mirror of the forward search. It extrapolates past the last point (params 0 and 10 with x = 15
// give t = 1.5 on the last segment) and fails for an x below the first parameter by more than
// kParamTol.
int pathListPosBack(double x, const PathList* list, Point3D* outPos) {
  if (list == nullptr || list->count <= 0) return -1;
  if (list->count == 1) return pathForward(list, x, outPos, false);
  // The search starts at the second-to-last point, so the index returned always begins a segment.
  int r = list->count - 2;
  while (r >= 0 && !(list->params[r] < x + kParamTol)) --r;
  if (r < 0) return -1;
  Point3D p;
  if (std::fabs(x - list->params[r]) <= kParamTol) {
    p = list->positions[r];
  } else {
    const double den = list->params[r + 1] - list->params[r];
    if (den == 0.0) return -1;  // a repeated parameter leaves no direction to extrapolate along
    p = vecMix(list->positions[r], list->positions[r + 1], (x - list->params[r]) / den);
  }
  if (outPos != nullptr) *outPos = p;
  return r;
}

int pathListPosAt(const PathList* list, double x, Point3D* outPos) {
  if (list == nullptr || list->count <= 0) return -1;
  const double first = list->params[0], last = list->params[list->count - 1];
  // The end nearer to x decides. With parameters 0 to 10, x = 12 goes backwards and extrapolates
  // past the end, and x = -3 goes forwards and extrapolates before the start.
  if (last - x < x - first) return pathListPosBack(x, list, outPos);
  return pathListPosFwd(x, list, outPos);
}

// Returns 1 on success, not the index.
int pathListAxisAt(const PathList* list, double x, Point3D* outPos, Point3D* outAxis) {
  if (list == nullptr || list->axes == nullptr) return -1;
  Point3D pos;
  // Uses the range-checked search, so no position is extrapolated; i is the start of the segment
  // that holds x.
  const int i = pathListInterpAt(list, x, &pos);
  if (i < 0) return -1;
  Point3D axis = list->axes[i];
  if (i + 1 < list->count && std::fabs(x - list->params[i]) > kParamTol) {
    const double pa = list->params[i], pb = list->params[i + 1];
    const Point3D& a = list->axes[i];
    const Point3D& b = list->axes[i + 1];
    const double angle = vecAcosClamped(a.x * b.x + a.y * b.y + a.z * b.z);
    // Between two points, the axis at i is turned toward the next axis by the fraction of the
    // segment covered times the angle between the two axes.
    axisTurnToward(&axis, a, b, (x - pa) / (pb - pa) * angle);
  }
  if (outPos != nullptr) *outPos = pos;
  if (outAxis != nullptr) *outAxis = axis;
  return 1;
}

// tol decides when x is close enough to an existing point to use that point instead of inserting
// one; kParamTol only locates the segment.
int pathListSplitAt(PathList* list, double x, double tol) {
  // Cleared first, so that every failure leaves pathListLastSplit at -1.
  pathState.lastSplit = -1;
  if (list == nullptr || list->count < 2) return -1;
  const bool falling = pathFalling(list);
  const double limit = x - kParamTol;
  int i = 1;
  while (i < list->count && !(falling ? list->params[i] < limit : list->params[i] > limit)) ++i;
  if (i >= list->count) return -1;
  const double p0 = list->params[i - 1], p1 = list->params[i];
  // A segment whose two parameters are equal within kParamTol is not split.
  if (std::fabs(p1 - p0) < kParamTol) return -1;
  // Near an end, the existing point is reported through pathListLastSplit and 0 is returned, with
  // nothing inserted.
  if (std::fabs(x - p0) < tol) {
    pathState.lastSplit = i - 1;
    return 0;
  }
  if (std::fabs(p1 - x) < tol) {
    pathState.lastSplit = i;
    return 0;
  }
  // With params 0 and 10, x = 4 and tol 0.5, the new point lies at 0.4 of the segment and is
  // inserted between the two points.
  const Point3D pos = vecMix(list->positions[i - 1], list->positions[i], (x - p0) / (p1 - p0));
  // The made point takes the class of the list's first point, and its axis copies the segment's
  // start axis rather than turning it.
  const int code = (pathListClass(list, 0) << 8) + kPathKindMade;
  const Point3D axis = list->axes != nullptr ? list->axes[i - 1] : Point3D{0.0, 0.0, 1.0};
  const int at = pathListInsert(list, x, pos, code, &axis, 1);
  if (at < 0) return -1;
  pathState.lastSplit = at;
  return 1;
}

int pathListLastSplit() { return pathState.lastSplit; }

// Marked and thin-marked points are passed over, so a run already marked for removal is bridged.
// Returns 0 when both neighbours are found and -1 when either side has none, in which case outPrev
// may already be written.
int pathListNeighbours(const PathList* list, int i, int* outPrev, int* outNext) {
  if (!pathIndexIn(list, i) || outPrev == nullptr || outNext == nullptr)
    return geoFail(kGeoBadArgument, "path_list");
  auto usable = [list](int k) {
    const int c = pathListClass(list, k);
    return c != kPathClassMarked && c != kPathClassThinMark;
  };
  int p = i - 1;
  while (p >= 0 && !usable(p)) --p;
  if (p < 0) return -1;
  *outPrev = p;
  int q = i + 1;
  while (q < list->count && !usable(q)) ++q;
  if (q >= list->count) return -1;
  *outNext = q;
  return 0;
}

// Only gap and outside status count: two points of other, different classes still give 0, as do
// indices outside the list.
int pathListClassDiffers(const PathList* list, int i, int j) {
  if (!pathIndexIn(list, i) || !pathIndexIn(list, j)) return 0;
  const int ci = pathListClass(list, i), cj = pathListClass(list, j);
  if ((ci == kPathClassGap) != (cj == kPathClassGap)) return 1;
  if ((ci == kPathClassOutside) != (cj == kPathClassOutside)) return 1;
  return 0;
}

// Returns 1 for a null list or an index outside the list; otherwise 1 only for the last point or a
// point followed by a gap point.
int pathListIsRunEnd(const PathList* list, int i) {
  if (list == nullptr) return 1;
  if (i >= 0 && i < list->count - 1 && pathListClass(list, i + 1) != kPathClassGap) return 0;
  return 1;
}

// Moves into or out of a gap point are not counted, unlike in pathListParamByLength.
double pathListLength(const PathList* list) {
  if (list == nullptr) return 0.0;
  double sum = 0.0;
  for (int i = 1; i < list->count; ++i) {
    if (pathListClass(list, i - 1) == kPathClassGap || pathListClass(list, i) == kPathClassGap) {
      continue;
    }
    sum += vecDistance(list->positions[i - 1], list->positions[i]);
  }
  return sum;
}

// ---- editing ----------------------------------------------------------------------------------

void pathListParamByLength(PathList* list) {
  // Parameters become the cumulative 3D distance over every move, gaps included: (0,0,0), (3,4,0),
  // (3,4,2) get 0, 5, 7.
  if (list == nullptr || list->count <= 0) return;
  list->params[0] = 0.0;
  for (int i = 1; i < list->count; ++i) {
    list->params[i] = list->params[i - 1] + vecDistance(list->positions[i - 1], list->positions[i]);
  }
}

int pathListDensify(PathList* list, double step) { return pathDensifyImpl(list, step); }

// Identical to pathListDensify, because the shared densification turns axes whenever the list has
// them.
int pathListDensifyAxes(PathList* list, double step) { return pathDensifyImpl(list, step); }

// n must lie in 1 .. count - 1, otherwise nothing changes.
void pathListShiftStart(PathList* list, int n) {
  if (list == nullptr || n <= 0 || n >= list->count) return;
  const int m = list->count;
  // Open list: the first n points are dropped and the count shrinks by n.
  if (vecDistance(list->positions[0], list->positions[m - 1]) >= kClosedTol) {
    pathShift(list, n, 0, m - n);
    list->count = m - n;
    return;
  }
  // n single rotations of a closed list give p[n] .. p[m-1], p[1] .. p[n]: rotate p[1..m-1]
  // left by n - 1 places, then repeat the new first point at the end.
  const int len = m - 1;  // p[0] repeats p[m-1] and is dropped
  // Example with m = 5 (p4 repeating p0) and n = 2: p[1..4] rotated by 1 give p2, p3, p4, p1;
  // these are shifted down and closed with p2, so the list reads p2, p3, p4, p1, p2 and the count
  // stays 5.
  const int k = n - 1;
  // The same rotation is applied to every parallel array, so each point's data moves together.
  auto rotate = [&](auto* arr) {
    using T = std::remove_pointer_t<decltype(arr)>;
    geoRotateArray(arr + 1, arr + 1 + k, arr + 1 + len, sizeof(T));  // p[1..len]: p[n..], p[1..n-1]
    std::memmove(arr, arr + 1, static_cast<std::size_t>(len) * sizeof(T));
    arr[len] = arr[0];
  };
  rotate(list->positions);
  rotate(list->params);
  rotate(list->codes);
  if (list->axes != nullptr) {
    rotate(list->axes);
    rotate(list->axisSet);
  }
}

void pathListDeleteMarked(PathList* list) {
  if (list == nullptr) return;
  // Marked points are removed in place; order and capacity are kept.
  pathCompact(list, [list](int i) { return pathListClass(list, i) == kPathClassMarked; });
}

// Returns 0 for an empty range and a failure for indices outside the list. Cutting 2 .. 4 from 10
// points moves the 5 points from index 5 down to index 2, leaving 7.
int pathListCutRange(PathList* list, int from, int to) {
  if (list == nullptr) return geoFail(kGeoBadArgument, "path_list");
  if (to < from) return 0;
  if (from < 0 || to >= list->count) return geoFail(kGeoBadArgument, "path_list");
  pathShift(list, to + 1, from, list->count - to - 1);
  list->count -= to - from + 1;
  return 1;
}

// The ends are clamped to the list before cutting, so out-of-range ends never fail.
void pathListDeleteRange(PathList* list, int a, int b) {
  if (list == nullptr) return;
  if (a < 0) a = 0;
  if (b > list->count - 1) b = list->count - 1;
  if (b < a) return;
  pathListCutRange(list, a, b);
}

void pathListClearMarks(PathList* list) {
  if (list == nullptr) return;
  pathRecolour(list, kPathClassMarked, 0);
}

// pathListNeighbours passes over marked points, so within one pass the chord of a later point
// spans the run already marked before it. Every point between the chord's ends is then tested
// again, which keeps each dropped point within maxDev of the chord that replaces it.
void pathListMarkCollinear(PathList* list, double maxChord, double maxDev) {
  if (list == nullptr) return;
  auto cls = [list](int k) { return pathListClass(list, k); };
  auto reduced = [list](int k) { return pathListKind(list, k) == kPathKindReducedFeed; };
  for (int i = 1; i <= list->count - 2; ++i) {
    // Gap and holder points are never marked, and neither is a point whose neighbour is one.
    if (cls(i) == kPathClassGap || cls(i) == kPathClassHolder) continue;
    int p = 0, q = 0;
    // A missing usable neighbour on either side ends the whole scan, not just this point.
    if (pathListNeighbours(list, i, &p, &q) != 0) return;
    if (cls(p) == kPathClassGap || cls(p) == kPathClassHolder || cls(q) == kPathClassGap ||
        cls(q) == kPathClassHolder) {
      continue;
    }
    // A point is dropped only between neighbours of the same feed kind: all three reduced, or none
    // of them.
    if (!((reduced(p) && reduced(i) && reduced(q)) ||
          (!reduced(p) && !reduced(i) && !reduced(q)))) {
      continue;
    }
    const Point3D& pp = list->positions[p];
    const Point3D chord{list->positions[q].x - pp.x, list->positions[q].y - pp.y,
                        list->positions[q].z - pp.z};
    const double chordLen = vecLength(chord);
    if (chordLen > maxChord) continue;
    // A point stays when its chord would bridge a thin-marked point directly beside it.
    if (p < i - 1 && cls(i - 1) == kPathClassThinMark) continue;
    if (q > i + 1 && cls(i + 1) == kPathClassThinMark) continue;
    // When p and q lie at one place there is no direction to test, so i is marked at once.
    if (chordLen < kShortMove) {
      pathListSetClass(list, i, kPathClassMarked);
      continue;
    }
    const Point3D c{chord.x / chordLen, chord.y / chordLen, chord.z / chordLen};
    bool straight = true;
    for (int k = p + 1; k < q && straight; ++k) {
      const Point3D w{list->positions[k].x - pp.x, list->positions[k].y - pp.y,
                      list->positions[k].z - pp.z};
      // c has unit length, so the cross length is the point's distance from the chord line.
      if (vecCrossLength(w, c) > maxDev) straight = false;
      const double wl = vecLength(w);
      // The point must also lie within 60 degrees of the chord line as seen from p (|cos| at least
      // 0.5), so a point doubling back beside the chord does not pass.
      if (wl >= kShortMove && std::fabs((w.x * c.x + w.y * c.y + w.z * c.z) / wl) < 0.5) {
        straight = false;
      }
    }
    if (!straight) continue;
    // With random keep on, a draw can spare a point that passed every test.
    if (pathState.randomKeep != 0 && pathRandomKeepsPoint()) continue;
    pathListSetClass(list, i, kPathClassMarked);
    // A dropped point no longer carries a set axis.
    if (list->axisSet != nullptr) list->axisSet[i] = 0;
  }
}

// The first pass marks points straight within 1e-6 and turns them into thin marks. The second pass
// applies maxDev; pathListNeighbours passes over the thin marks, and the points directly beside
// them are kept. Both sets end as marked points, left for pathListDeleteMarked to remove.
void pathListThin(PathList* list, double maxChord, double maxDev) {
  if (list == nullptr || list->count < 2) return;
  pathListClearMarks(list);
  pathListMarkCollinear(list, maxChord, 1e-6);
  pathRecolour(list, kPathClassMarked, kPathClassThinMark);
  pathListMarkCollinear(list, maxChord, maxDev);
  pathRecolour(list, kPathClassThinMark, kPathClassMarked);
}

namespace {
bool pathIsGap(const PathList* l, int i) { return pathListClass(l, i) == kPathClassGap; }

// Within each run of non-gap points, z is raised to the running maximum so it never falls: 5, 3,
// 7, 6 becomes 5, 5, 7, 7.
void pathFilterRising(PathList* l) {
  double top = 0.0;
  bool inRun = false;
  for (int i = 0; i < l->count; ++i) {
    if (pathIsGap(l, i)) {
      inRun = false;
      continue;
    }
    if (!inRun || l->positions[i].z > top) top = l->positions[i].z;
    inRun = true;
    l->positions[i].z = top;
  }
  // Only the first run survives: every point after the first gap that follows the first point that
  // is neither gap nor marked becomes a gap.
  int f = 0;
  while (f < l->count && (pathIsGap(l, f) || pathListClass(l, f) == kPathClassMarked)) ++f;
  int g = f + 1;
  while (g < l->count && !pathIsGap(l, g)) ++g;
  for (int i = g + 1; i < l->count; ++i) pathListSetClass(l, i, kPathClassGap);
}

// Marks each point from which the next one climbs by more than kShortMove, keeps gentle climbs,
// marks short plain runs, and then turns all marks into gaps.
void pathFilterClimbs(PathList* l) {
  const int n = l->count;
  int c = 0;
  // c counts the points since the run's start or since the last mark; when only one such point
  // ends a run, it becomes a gap.
  for (int i = 0; i < n; ++i) {
    if (pathIsGap(l, i)) continue;
    ++c;
    if ((i == n - 1 || pathIsGap(l, i + 1)) && c == 1) {
      pathListSetClass(l, i, kPathClassGap);
      c = 0;
    } else if (i + 1 < n && l->positions[i + 1].z > l->positions[i].z + kShortMove) {
      pathListSetClass(l, i, kPathClassFilterMark);
      c = 0;
    }
  }
  // Runs of climbing marks that rise less than 1 in total are kept as cuts. A run that starts at
  // the first point is never kept: the climb out of the start stays a gap.
  int i = 0;
  while (i < n && pathListClass(l, i) == kPathClassFilterMark) ++i;
  // Leading marks were skipped, so each run found here starts at index 1 or later and k - 1 below
  // stays inside the list.
  while (i < n - 1) {
    if (pathListClass(l, i) != kPathClassFilterMark) {
      ++i;
      continue;
    }
    int e = i;
    while (e < n && pathListClass(l, e) == kPathClassFilterMark) ++e;
    // The rise sums the absolute z steps from the point before the run to the point after it, or
    // only up to n - 2 when the run reaches the end. With z 0, 0, 0.3, 0.6, 0.6 and points 1 and 2
    // marked, the rise is 0 + 0.3 + 0.3 = 0.6, so they are kept as cuts.
    const int stop = e < n ? e : n - 2;
    double rise = 0.0;
    for (int k = i; k <= stop; ++k) rise += std::fabs(l->positions[k].z - l->positions[k - 1].z);
    if (rise < 1.0) {
      for (int k = i; k < e; ++k) pathListSetClass(l, k, 0);
    }
    i = e;
  }
  // Runs of plain points shorter than 1 become marks too.
  for (int i = 0; i < n;) {
    const int ci = pathListClass(l, i);
    if (ci == kPathClassGap || ci == kPathClassFilterMark) {
      ++i;
      continue;
    }
    // The length runs over the moves inside the run, so a single plain point has length 0 and
    // always becomes a mark.
    int e = i + 1;
    double len = 0.0;
    while (e < n && pathListClass(l, e) != kPathClassGap &&
           pathListClass(l, e) != kPathClassFilterMark) {
      len += vecDistance(l->positions[e - 1], l->positions[e]);
      ++e;
    }
    if (len < 1.0) {
      for (int k = i; k < e; ++k) pathListSetClass(l, k, kPathClassFilterMark);
    }
    i = e;
  }
  // Every mark left by either step ends as a gap.
  pathRecolour(l, kPathClassFilterMark, kPathClassGap);
}
}  // namespace

// Mode 2 flattens descents and keeps only the first run, and mode 3 filters climbs; any other mode
// leaves the list unchanged.
void pathListFilterZ(PathList* list, int mode) {
  if (list == nullptr) return;
  if (mode == 2) pathFilterRising(list);
  if (mode == 3) pathFilterClimbs(list);
}
