// lists.cpp - creation, growth, boxes and free functions of the typed growable lists, the
// measures of segment lists and the text dump of triangle lists.
#include "geometry/lists.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/memory.h"
#include "framework/platform.h"
#include "geometry/geo_error.h"

namespace {
// Implements typed growable lists on one set of templates. lstCreate raises the requested capacity
// and allocates zero-filled storage. lstPush copies the element, grows the storage through
// lstMakeRoom and lstGrowRaw, and stores it. The per-type wrappers then widen the list's box or
// min/max, which create or reset sets to an inverted empty range. ByteRecList has its own create
// and append code because its record size is known only at run time. The file also measures
// segment lists and writes triangle lists as text, numbering dump files with
// lstState.triDumpCounter.
struct LstState {
  int triDumpCounter = 0;  // names the next ".3dt" dump
};
// Process-wide; lstResetState sets it back to zero.
LstState lstState;

// For capacity 3, kHalfPlusOne gives 5 and kHalf gives 4.
enum class Growth { kHalfPlusOne, kHalf };

// How a create function raises a small capacity request.
enum class MinRule { kZeroOrOne, kBelow };

int lstRaise(int capacity, MinRule rule, int minimum) {
  // A request of 2 stays 2 under kZeroOrOne but becomes 3 under kBelow. Zero and negative requests
  // become the minimum under either rule.
  if (rule == MinRule::kZeroOrOne) return capacity <= 1 ? minimum : capacity;
  return capacity < minimum ? minimum : capacity;
}

// Allocates zero-filled storage for capacity elements; null when the size overflows or memory
// runs out.
void* lstAllocItems(int capacity, std::size_t elem) {
  // Refuses a count whose byte size capacity * elem would not fit in size_t.
  if (capacity <= 0 || static_cast<std::size_t>(capacity) > SIZE_MAX / elem) return nullptr;
  return memAllocZero(static_cast<std::size_t>(capacity) * elem);
}

// Grows the storage by the list's rule. On failure the storage and capacity are unchanged.
bool lstGrowRaw(void** items, std::int32_t* capacity, std::size_t elem, Growth g) {
  // Computed in double so the product cannot overflow int before the range check.
  double next = std::floor(static_cast<double>(*capacity) * 1.5);
  if (g == Growth::kHalfPlusOne) next += 1.0;
  // Guarantees progress: kHalf from capacity 1 gives floor(1.5) = 1, which is raised to 2.
  if (next <= *capacity) next = *capacity + 1.0;
  if (next > INT_MAX || next > static_cast<double>(SIZE_MAX / elem)) return false;
  const int cap = static_cast<int>(next);
  // Results are assigned only on success, which is what makes growth all or nothing.
  void* p = memRealloc(*items, static_cast<std::size_t>(cap) * elem);
  if (p == nullptr) return false;
  *items = p;
  *capacity = cap;
  return true;
}

// Creates a list header of type L with storage for the raised capacity of elements T.
template <class L, class T>
L* lstCreate(int capacity, MinRule rule, int minimum) {
  // The box and min/max are not set here; each create wrapper sets them afterwards.
  const int cap = lstRaise(capacity, rule, minimum);
  L* list = static_cast<L*>(memAllocZero(sizeof(L)));
  if (list == nullptr) return nullptr;
  // On failure the header is freed too, so a null result leaves nothing allocated.
  void* items = lstAllocItems(cap, sizeof(T));
  if (items == nullptr) {
    memFree(list);
    return nullptr;
  }
  list->items = static_cast<decltype(list->items)>(items);
  list->count = 0;
  list->capacity = cap;
  return list;
}

// Makes room for one more element; false (list unchanged) when growth fails.
template <class L>
bool lstMakeRoom(L* list, std::size_t elem, Growth g) {
  // Grows only when full. One growth step always adds at least one slot, which is enough for one
  // element.
  if (list->count < list->capacity) return true;
  void* items = list->items;
  if (!lstGrowRaw(&items, &list->capacity, elem, g)) return false;
  list->items = static_cast<decltype(list->items)>(items);
  return true;
}

// Appends a copy of item to a list whose items are T; the element's index, or -1.
template <class T, class L>
int lstPush(L* list, const T& item, Growth g) {
  if (list == nullptr || list->items == nullptr) return geoFail(kGeoFailed, "lists");
  const T copy = item;  // item may live in the storage about to move
  if (!lstMakeRoom(list, sizeof(T), g)) return geoFail(kGeoFailed, "lists");
  // Goes through void* because RecList stores its items as void* while the other lists have typed
  // pointers.
  static_cast<T*>(static_cast<void*>(list->items))[list->count] = copy;
  // Post-increment returns the index of the slot just filled.
  return list->count++;
}

template <class L>
void lstFreeList(L* list) {
  if (list == nullptr) return;
  memFree(list->items);
  memFree(list);
}

template <class V>
void lstWiden(V v, V* lo, V* hi) {
  // Two independent tests, not else-if. The first value into an inverted empty range sets both min
  // and max.
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

template <class L>
void lstWiden2(L* list, double x, double y) {
  lstWiden(x, &list->xmin, &list->xmax);
  lstWiden(y, &list->ymin, &list->ymax);
}

template <class L, class V>
void lstWiden3(L* list, V x, V y, V z) {
  lstWiden(x, &list->xmin, &list->xmax);
  lstWiden(y, &list->ymin, &list->ymax);
  lstWiden(z, &list->zmin, &list->zmax);
}

template <class L, class V>
void lstEmptyBox2(L* list, V big) {
  // An inverted box, so the first widen sets both ends.
  list->xmin = list->ymin = big;
  list->xmax = list->ymax = -big;
}

template <class L, class V>
void lstEmptyBox3(L* list, V big) {
  list->xmin = list->ymin = list->zmin = big;
  list->xmax = list->ymax = list->zmax = -big;
}
}  // namespace

void lstResetState() { lstState = LstState{}; }

// ---- IntList ----------------------------------------------------------------------------------

IntList* lstIntNew(int capacity) {
  IntList* list = lstCreate<IntList, std::int32_t>(capacity, MinRule::kZeroOrOne, 3);
  // lstIntReset accepts null, so a failed create still returns null here without a separate check.
  lstIntReset(list);
  return list;
}

int lstIntReset(IntList* list) {
  if (list == nullptr) return 1;
  list->count = 0;
  list->min = INT_MAX;
  list->max = INT_MIN;
  return 1;
}

int lstIntAppend(IntList* list, int value) {
  const int index = lstPush<std::int32_t>(list, value, Growth::kHalfPlusOne);
  if (index < 0) return index;
  // min and max widen only after the push succeeded.
  lstWiden<std::int32_t>(value, &list->min, &list->max);
  return index;
}

int lstIntFree(IntList* list) {
  // 0 for null, unlike the reset functions, which return 1.
  if (list == nullptr) return 0;
  lstFreeList(list);
  return 1;
}

// ---- RecList ----------------------------------------------------------------------------------

namespace {
template <class T>
RecList* lstRecNew(int capacity, MinRule rule) {
  // Every record kind uses a minimum of 3; only the raising rule differs between kinds.
  return lstCreate<RecList, T>(capacity, rule, 3);
}
}  // namespace

RecList* lstRec8New(int capacity) { return lstRecNew<Rec8>(capacity, MinRule::kZeroOrOne); }
int lstRec8Append(RecList* list, const Rec8& rec) {
  return lstPush<Rec8>(list, rec, Growth::kHalfPlusOne);
}
RecList* lstRec12New(int capacity) { return lstRecNew<Rec12>(capacity, MinRule::kZeroOrOne); }
int lstRec12Append(RecList* list, const Rec12& rec) {
  return lstPush<Rec12>(list, rec, Growth::kHalfPlusOne);
}
RecList* lstRec16New(int capacity) { return lstRecNew<Rec16>(capacity, MinRule::kBelow); }
int lstRec16Append(RecList* list, const Rec16& rec) {
  return lstPush<Rec16>(list, rec, Growth::kHalfPlusOne);
}
RecList* lstRec32New(int capacity) { return lstRecNew<Rec32>(capacity, MinRule::kZeroOrOne); }
int lstRec32Append(RecList* list, const Rec32& rec) {
  return lstPush<Rec32>(list, rec, Growth::kHalfPlusOne);
}
RecList* lstRec40New(int capacity) { return lstRecNew<Rec40>(capacity, MinRule::kBelow); }
int lstRec40Append(RecList* list, const Rec40& rec) {
  // Reduces the index to 1, or -1 on failure.
  return lstPush<Rec40>(list, rec, Growth::kHalfPlusOne) < 0 ? -1 : 1;
}
RecList* lstPairNew(int capacity) { return lstRecNew<PtrValPair>(capacity, MinRule::kBelow); }
int lstPairAppend(RecList* list, const PtrValPair& pair) {
  return lstPush<PtrValPair>(list, pair, Growth::kHalfPlusOne) < 0 ? -1 : 1;
}

int lstRecClear(RecList* list) {
  // Only the count changes; the storage and capacity stay for reuse.
  if (list != nullptr) list->count = 0;
  return 1;
}

RecList* lstPairClear(RecList* list) {
  if (list != nullptr) list->count = 0;
  return list;
}

void lstRecFree(RecList* list) { lstFreeList(list); }

// ---- 2D lists ---------------------------------------------------------------------------------

Pt2List* lstPt2New(int capacity) {
  Pt2List* list = lstCreate<Pt2List, Point2D>(capacity, MinRule::kZeroOrOne, 3);
  lstPt2Reset(list);
  return list;
}

int lstPt2Reset(Pt2List* list) {
  if (list == nullptr) return 1;
  list->count = 0;
  lstEmptyBox2(list, DBL_MAX);
  return 1;
}

int lstPt2Append(Pt2List* list, const Point2D& p) {
  // The box is widened from the copy, which stays valid even if p was inside the storage that
  // grew.
  const Point2D copy = p;
  if (lstPush<Point2D>(list, copy, Growth::kHalfPlusOne) < 0) return -1;
  lstWiden2(list, copy.x, copy.y);
  return 1;
}

Seg2List* lstSeg2New(int capacity) {
  Seg2List* list = lstCreate<Seg2List, Seg2D>(capacity, MinRule::kBelow, 3);
  lstSeg2Reset(list);
  return list;
}

int lstSeg2Reset(Seg2List* list) {
  if (list == nullptr) return 1;
  list->count = 0;
  lstEmptyBox2(list, DBL_MAX);
  return 1;
}

int lstSeg2Append(Seg2List* list, const Seg2D& seg) {
  const Seg2D copy = seg;
  if (lstPush<Seg2D>(list, copy, Growth::kHalfPlusOne) < 0) return -1;
  lstWiden2(list, copy.x1, copy.y1);
  lstWiden2(list, copy.x2, copy.y2);
  return 1;
}

double lstSeg2Area(const Seg2List* list, int from, int to) {
  if (list == nullptr || list->items == nullptr) return 0.0;
  if (from < 0 || to > list->count || to - from < 2) return 0.0;
  const Seg2D* s = list->items;
  double sum = 0.0;
  for (int i = from; i < to; ++i) {
    // Indices wrap at both ends, so from .. to-1 is treated as a closed polygon.
    const int next = i + 1 < to ? i + 1 : from;
    const int prev = i > from ? i - 1 : to - 1;
    // Sum of x_i (y_next - y_prev). For start points (0,0), (1,0), (1,1), (0,1), the terms are 0,
    // 1, 1, 0, so the area is 2 * 0.5 = 1.
    sum += s[i].x1 * (s[next].y1 - s[prev].y1);
  }
  return sum * 0.5;
}

double lstSeg2Length(const Seg2List* list, int from, int to) {
  if (list == nullptr || list->items == nullptr) return 0.0;
  if (from < 0 || to > list->count || from >= to) return 0.0;
  double sum = 0.0;
  for (int i = from; i < to; ++i)
    sum += geoDist2D(g2dSegStart(list->items[i]), g2dSegEnd(list->items[i]));
  return sum;
}

LineArcList* lstElemNew(int capacity) {
  LineArcList* list = lstCreate<LineArcList, LineArcElem>(capacity, MinRule::kBelow, 3);
  // No reset function exists for this list; its box is set only here.
  if (list != nullptr) lstEmptyBox2(list, 1e10);
  return list;
}

int lstElemAppend(LineArcList* list, const LineArcElem& elem) {
  const LineArcElem copy = elem;
  // Uses x1.5 growth, unlike most lists here.
  const int index = lstPush<LineArcElem>(list, copy, Growth::kHalf);
  if (index < 0) return -1;
  const Arc2D& a = copy.arc;
  lstWiden2(list, a.sx, a.sy);
  lstWiden2(list, a.ex, a.ey);
  // For lines only the two ends widen the box.
  if (copy.kind == 2) {
    // The circle's axis extremes that the sweep passes.
    const Point2D extremes[4] = {{a.cx - a.radius, a.cy},
                                 {a.cx + a.radius, a.cy},
                                 {a.cx, a.cy - a.radius},
                                 {a.cx, a.cy + a.radius}};
    // An arc about the origin sweeping over the top from (1,0) to (-1,0) has ends with y = 0. Its
    // extreme (0,1) lies on the sweep and raises ymax to 1.
    for (const Point2D& p : extremes)
      if (geoArcSweepHas(p, a) == 1) lstWiden2(list, p.x, p.y);
  }
  return index;
}

void lstBox2Free(Pt2List* list) { lstFreeList(list); }
void lstBox2Free(Seg2List* list) { lstFreeList(list); }
void lstBox2Free(LineArcList* list) { lstFreeList(list); }

// ---- DblList ----------------------------------------------------------------------------------

DblList* lstDblNew(int capacity) {
  DblList* list = lstCreate<DblList, double>(capacity, MinRule::kBelow, 3);
  lstDblReset(list);
  return list;
}

int lstDblReset(DblList* list) {
  if (list == nullptr) return 1;
  list->count = 0;
  // Doubles use the full DBL_MAX range, unlike the 1e10 boxes.
  list->min = DBL_MAX;
  list->max = -DBL_MAX;
  return 1;
}

int lstDblPush(DblList* list, double value) {
  if (lstPush<double>(list, value, Growth::kHalfPlusOne) < 0) return -1;
  lstWiden(value, &list->min, &list->max);
  return 1;
}

void lstDblFree(DblList* list) { lstFreeList(list); }

// ---- 3D lists ---------------------------------------------------------------------------------

Pt3List* lstPt3New(int capacity) {
  Pt3List* list = lstCreate<Pt3List, Point3D>(capacity, MinRule::kZeroOrOne, 3);
  lstPt3Reset(list);
  return list;
}

int lstPt3Reset(Pt3List* list) {
  if (list == nullptr) return 1;
  list->count = 0;
  lstEmptyBox3(list, DBL_MAX);
  return 1;
}

int lstPt3Append(Pt3List* list, const Point3D& p) {
  const Point3D copy = p;
  if (lstPush<Point3D>(list, copy, Growth::kHalfPlusOne) < 0) return -1;
  lstWiden3(list, copy.x, copy.y, copy.z);
  return 1;
}

Seg3List* lstSeg3New(int capacity) {
  Seg3List* list = lstCreate<Seg3List, Seg3D>(capacity, MinRule::kBelow, 3);
  if (list != nullptr) lstEmptyBox3(list, DBL_MAX);
  return list;
}

int lstSeg3Append(Seg3List* list, const Seg3D& seg) {
  const Seg3D copy = seg;
  if (lstPush<Seg3D>(list, copy, Growth::kHalfPlusOne) < 0) return -1;
  lstWiden3(list, copy.start.x, copy.start.y, copy.start.z);
  lstWiden3(list, copy.end.x, copy.end.y, copy.end.z);
  return 1;
}

Tri3List* lstTri3New(int capacity) {
  // The only list here with a minimum of 2.
  Tri3List* list = lstCreate<Tri3List, Tri3D>(capacity, MinRule::kBelow, 2);
  if (list != nullptr) lstEmptyBox3(list, 1e10);
  return list;
}

int lstTri3Append(Tri3List* list, const Tri3D& tri) {
  const Tri3D copy = tri;
  if (lstPush<Tri3D>(list, copy, Growth::kHalf) < 0) return -1;
  for (const Point3D& v : copy.v) lstWiden3(list, v.x, v.y, v.z);
  // Returns the new count, not the index.
  return list->count;
}

int lstTri3Write(const Tri3List* list, const char* fileName) {
  if (list == nullptr || list->items == nullptr || fileName == nullptr) return -1;
  std::FILE* f = platOpenNoLink(fileName, "w");
  if (f == nullptr) return -1;
  // Numbers as "%.6lf" in the "C" locale, whatever locale the host set.
  std::string line;
  for (int i = 0; i < list->count; ++i) {
    line.clear();
    for (int k = 0; k < 3; ++k) {
      const Point3D& v = list->items[i].v[k];
      for (double value : {v.x, v.y, v.z}) {
        char buf[400];
        // to_chars ignores the host locale. DBL_MAX in fixed form with 6 decimals needs about 317
        // characters, so 400 always fits.
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
        // Values on a line are separated by single spaces, with none at the start.
        if (!line.empty()) line += ' ';
        line.append(buf, res.ptr);
      }
    }
    line += '\n';
    std::fputs(line.c_str(), f);
  }
  std::fclose(f);
  return 1;
}

int lstTri3Dump(const Tri3List* list) {
  char name[kGeoDumpPathMax];
  // When no path is produced, nothing is written and the result is still 1.
  if (geoDumpNumberedPath(name, sizeof name, lstState.triDumpCounter, ".3dt") != 1) return 1;
  const int result = lstTri3Write(list, name);
  if (result < 0) return result;
  // The counter advances only after a successful write, so the number of a failed write is used
  // again.
  ++lstState.triDumpCounter;
  return 1;
}

void lstBox3Free(Pt3List* list) { lstFreeList(list); }
void lstBox3Free(Seg3List* list) { lstFreeList(list); }
void lstBox3Free(Tri3List* list) { lstFreeList(list); }

// ---- TriFList ---------------------------------------------------------------------------------

TriFList* lstTriFNew(int capacity) {
  TriFList* list = lstCreate<TriFList, TriF>(capacity, MinRule::kBelow, 3);
  if (list != nullptr) lstEmptyBox3(list, 1e10f);
  return list;
}

int lstTriFAppend(TriFList* list, const TriF& tri) {
  const TriF copy = tri;
  if (lstPush<TriF>(list, copy, Growth::kHalf) < 0) return -1;
  // v holds 9 floats, one corner at each of offsets 0, 3 and 6.
  for (int k = 0; k < 3; ++k) lstWiden3(list, copy.v[3 * k], copy.v[3 * k + 1], copy.v[3 * k + 2]);
  return list->count;
}

void lstTriFFree(TriFList* list) { lstFreeList(list); }

// ---- ByteRecList ------------------------------------------------------------------------------

ByteRecList* lstBytesNew(int capacity, int recSize) {
  // Rejected before anything is allocated.
  if (recSize < 1) return nullptr;
  const int cap = lstRaise(capacity, MinRule::kBelow, 3);
  ByteRecList* list = static_cast<ByteRecList*>(memAllocZero(sizeof(ByteRecList)));
  if (list == nullptr) return nullptr;
  void* items = lstAllocItems(cap, static_cast<std::size_t>(recSize));
  if (items == nullptr) {
    memFree(list);
    return nullptr;
  }
  // count starts at 0 because the header itself was zero-filled.
  list->items = static_cast<unsigned char*>(items);
  list->capacity = cap;
  list->recSize = recSize;
  return list;
}

int lstBytesAppendN(ByteRecList* list, const void* record, int n) {
  if (list == nullptr || list->items == nullptr) return geoFail(kGeoFailed, "lists");
  if (record == nullptr || n < 1 || n > list->recSize) return geoFail(kGeoBadArgument, "lists");
  const std::size_t size = static_cast<std::size_t>(list->recSize);
  // The record may be one of this list's own: copy it aside before the storage can move.
  unsigned char* scratch = static_cast<unsigned char*>(memAllocZero(size));
  if (scratch == nullptr) return geoFail(kGeoFailed, "lists");
  // Only n bytes are copied. The rest of the zero-filled scratch makes the slot's tail zero.
  std::memcpy(scratch, record, static_cast<std::size_t>(n));
  void* items = list->items;
  if (list->count >= list->capacity && !lstGrowRaw(&items, &list->capacity, size, Growth::kHalf)) {
    memFree(scratch);
    return geoFail(kGeoFailed, "lists");
  }
  list->items = static_cast<unsigned char*>(items);
  // The whole record size is copied, including the zero tail.
  std::memcpy(list->items + static_cast<std::size_t>(list->count) * size, scratch, size);
  memFree(scratch);
  ++list->count;
  return 1;
}

int lstBytesAppend(ByteRecList* list, const void* record) {
  if (list == nullptr) return geoFail(kGeoFailed, "lists");
  return lstBytesAppendN(list, record, list->recSize);
}

int lstBytesAppendOk(ByteRecList* list, const void* record, int n) {
  return lstBytesAppendN(list, record, n) == 1 ? 1 : 0;
}

void* lstBytesAt(ByteRecList* list, int i) {
  if (list == nullptr || list->items == nullptr || i < 0 || i >= list->count) return nullptr;
  // The address holds only until the next append that grows and moves the storage.
  return list->items + static_cast<std::size_t>(i) * static_cast<std::size_t>(list->recSize);
}

int lstBytesRemove(ByteRecList* list, int i) {
  if (list == nullptr || list->items == nullptr || i < 0 || i >= list->count) return 0;
  const std::size_t size = static_cast<std::size_t>(list->recSize);
  unsigned char* at = list->items + static_cast<std::size_t>(i) * size;
  // memmove is needed because the ranges overlap. For count 5 and i 1, the last three records each
  // move down one slot.
  std::memmove(at, at + size, static_cast<std::size_t>(list->count - i - 1) * size);
  --list->count;
  return 1;
}

int lstBytesPop(ByteRecList* list, void* out, int n) {
  if (list == nullptr || list->items == nullptr || list->count <= 0) return 0;
  if (out == nullptr || n < 1 || n > list->recSize) return -20;
  --list->count;
  // Reads the slot at the decremented count, which is the last record; the bytes stay in the
  // storage for the next append to overwrite.
  std::memcpy(out, list->items + static_cast<std::size_t>(list->count) * list->recSize,
              static_cast<std::size_t>(n));
  return 1;
}

void lstBytesFree(ByteRecList* list) { lstFreeList(list); }
