// offset2d.cpp - region offsets traced by the contour walker along the region's segments as walls,
// and the corner rounding of regions through the Z-path fillet. The offset's stages live beside
// this file (offset2d_internal.h names them): the walls and their grids, the start candidates and
// the tracing sweeps, the dropping of passed candidates, and the seeds of the second sweep. Here:
// the offset's frame (scale, walls, tries) and its result, the rounding, and the test seams.
#include "geometry/offset2d.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/kont_nest.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/offset2d_internal.h"
#include "geometry/pko_list.h"
#include "geometry/stel_list.h"
#include "geometry/walker_hooks.h"
#include "geometry/zlevel_records.h"

namespace off2d {

Off2dState off2dState;

namespace {
// Most traced segments whose list is kept from one offset to the next (about 36 MB).
constexpr int kKeepTracedRoom = 1 << 18;
}  // namespace

PkoList* takeTracedList(int room) {
  PkoList* spare = off2dState.spareTraced;
  if (spare != nullptr && spare->capacity >= room) {
    off2dState.spareTraced = nullptr;
    pkoListReset(spare);
    spare->joinState = spare->prevJoinState = 0;
    return spare;
  }
  return pkoListNew(room);
}

void keepTracedList(PkoList* list) {
  if (list == nullptr) return;
  if (list->capacity <= kKeepTracedRoom) std::swap(list, off2dState.spareTraced);
  pkoListFree(list);
}

}  // namespace off2d

using namespace off2d;

namespace {

// Restores the contour module's two switches when the offset returns.
class SwitchGuard {
 public:
  SwitchGuard() : noRound_(kontGetNoRound()), skipCheck_(kontGetSkipCheck()) {}
  ~SwitchGuard() {
    kontSetNoRound(noRound_);
    kontSetSkipCheck(skipCheck_);
  }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

 private:
  int noRound_;
  int skipCheck_;
};

// Owns a region list for the length of a scope.
struct KontOwner {
  Kont2D* k = nullptr;
  ~KontOwner() { kontFree(k); }
  Kont2D* release() {
    Kont2D* r = k;
    k = nullptr;
    return r;
  }
};

// A contour is open when its ends or two consecutive segments are more than kGapTol apart.
bool contourOpen(const Kont2D* k) {
  if (k->count <= 0 || k->segments == nullptr) return false;
  const Seg2D* s = k->segments;
  const Seg2D& last = s[k->count - 1];
  if (std::hypot(last.x2 - s[0].x1, last.y2 - s[0].y1) > kGapTol) return true;
  for (int i = 1; i < k->count; ++i) {
    if (std::hypot(s[i].x1 - s[i - 1].x2, s[i].y1 - s[i - 1].y2) > kGapTol) return true;
  }
  return false;
}

// Reverses one contour of a region (not its islands).
void reverseContour(Kont2D* k) {
  Kont2D* child = k->child;
  k->child = nullptr;
  kontReverse(k);
  k->child = child;
}

// The traced segments [a, b) as a closed contour at the region's scale, z the region's, with its
// collinear segments merged; null when memory runs out.
Kont2D* contourOfPath(const Offset& w, int a, int b) {
  KontOwner k{kontNew(nullptr, b - a)};
  if (k.k == nullptr) return nullptr;
  for (int i = a; i < b; ++i) {
    const Seg3D& s = w.traced->segments[i];
    const Seg2D s2{s.start.x, s.start.y, s.end.x, s.end.y};
    if (kontAppendSeg(k.k, &s2) != 1) return nullptr;
  }
  kontScale(k.k, 1.0 / w.scale);
  k.k->z = w.region->z;
  k.k->closed = 1;
  kontMergeCollinear(k.k);
  return k.release();
}

// Frees contours that are not yet, or no longer, linked as a list.
void freeContours(std::vector<Kont2D*>& cont) {
  for (Kont2D* k : cont) {
    k->next = k->child = k->prev = nullptr;
    kontFree(k);
  }
}

// Orients the nested contours: like the region's outer contour at even depth, opposite at odd.
void orientByDepth(const std::vector<Kont2D*>& cont, const Kont2D* region) {
  const int o = kontOrientation(region) > 0 ? 1 : -1;
  for (Kont2D* k : cont) {
    const int want = k->depth % 2 == 0 ? o : -o;
    if (kontOrientation(k) != want) reverseContour(k);
  }
}

// The traced paths become contours at the region's scale, nested and oriented; every result
// region must pass validation.
int buildResult(Offset& w, Kont2D** out) {
  const PkoList* t = w.traced;
  if (t->count == 0) return 0;
  const int paths = w.starts->count;
  std::vector<Kont2D*> cont;
  try {
    cont.reserve(static_cast<std::size_t>(paths));
  } catch (const std::bad_alloc&) {
    return off2dFail(-1);
  }
  for (int p = 0; p < paths; ++p) {
    const int a = w.starts->items[p];
    const int b = p + 1 < paths ? w.starts->items[p + 1] : t->count;
    if (b <= a) continue;
    Kont2D* k = contourOfPath(w, a, b);
    if (k == nullptr) {
      freeContours(cont);
      return off2dFail(-1);
    }
    cont.push_back(k);
  }
  if (cont.empty()) return 0;
  if (kontNestArray(cont.data(), static_cast<int>(cont.size())) != 1) {
    freeContours(cont);
    return off2dFail(-1);
  }
  orientByDepth(cont, w.region);
  Kont2D* head = cont[0];
  for (Kont2D* r = head; r != nullptr; r = r->next) {
    const int v = kontValidate(r, kKontCheckIslands | kKontCheckCrossing);
    if (v < 0) {
      kontFree(head);
      return off2dFail(v);
    }
  }
  *out = head;
  return 1;
}

// Room for the traced segments: the walker steps at most the step length (1 at the working scale)
// and the paths run about as long as the walls, so the list rarely grows while tracing.
int tracedRoom(double wallLength) {
  return static_cast<int>(std::clamp(1.5 * wallLength, 1000.0, 4.0e6));
}

int offsetCore(const Kont2D* region, double d, Kont2D** out) {
  Offset w;
  w.region = region;
  w.scale = std::fabs(kWorkDistance / d);
  w.copy = kontCopy(region);
  if (w.copy == nullptr) return off2dFail(-1);
  kontScale(w.copy, w.scale);
  if (buildWalls(w) != 1) return -1;
  const double m = kFrameGrowth * kWorkDistance;
  w.frame = kontNewRect(Point2D{w.walls->xmin - m, w.walls->ymin - m},
                        Point2D{w.walls->xmax + m, w.walls->ymax + m});
  w.cands = stelListNew(w.walls->count + 2);
  w.traced = takeTracedList(tracedRoom(w.wallLength));
  w.starts = lstIntNew(10);
  if (w.frame == nullptr || w.cands == nullptr || w.traced == nullptr || w.starts == nullptr)
    return off2dFail(-1);
  w.side = d > 0.0 ? 1 : 2;
  w.open = region->closed == 0;
  if (w.outerParity.build(w.copy) != 1 || w.regionParity.buildRegion(w.copy) != 1)
    return off2dFail(-1);
  if (buildWallGrid(w) != 1) return -1;

  double delta = kWorkDistance;
  int result = -1;
  for (int k = 0; k < kTries; ++k) {
    if (k > 0) {
      delta += (k % 2 == 0 ? 1.0 : -1.0) * k * kTryStep;
      pkoListReset(w.traced);
      lstIntReset(w.starts);
    }
    result = buildCandidates(w, delta, k);
    if (result < 0) return result;
    if (w.open && w.cands->count == 0) {
      result = off2dFail(kOff2dNoCandidate);
      continue;
    }
    result = traceAll(w, delta, k);
    if (result >= 0) break;
    if (result == -2) return result;  // interrupted: no further try
  }
  if (result < 0) {
    char dump[kGeoDumpPathMax];
    if (geoDumpPath(dump, sizeof dump, kOff2dProblemFile) == 1) kontAppendBndWz(region, dump);
    return result;
  }
  return buildResult(w, out);
}

// A one-path list of the contour, as the Z-path fillet takes it: the segment starts as boundary
// points, closed, with the given material side. The arrays come from the memory module, where the
// Z-path code frees them.
ZPathList* pathListOfContour(const Kont2D* c, int materialInside, bool outer) {
  auto* list = static_cast<ZPathList*>(memAllocZero(sizeof(ZPathList)));
  if (list == nullptr) return nullptr;
  list->items = static_cast<ZPath*>(memAllocZero(sizeof(ZPath)));
  if (list->items == nullptr) {
    memFree(list);
    return nullptr;
  }
  list->capacity = 1;
  ZPath& p = list->items[0];
  const auto n = static_cast<std::size_t>(c->count);
  p.points = static_cast<float*>(memAllocZero(sizeof(float) * 2 * n));
  p.contacts = static_cast<float*>(memAllocZero(sizeof(float) * 3 * n));
  p.elementIds = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * n));
  p.contactKinds = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * n));
  list->count = 1;
  if (p.points == nullptr || p.contacts == nullptr || p.elementIds == nullptr ||
      p.contactKinds == nullptr)
    return list;  // the caller sees the missing arrays and frees the list
  p.capacity = c->count;
  p.count = c->count;
  p.xmin = p.ymin = DBL_MAX;
  p.xmax = p.ymax = -DBL_MAX;
  double area = 0.0;
  for (int i = 0; i < c->count; ++i) {
    const Seg2D& s = c->segments[i];
    p.points[2 * i] = static_cast<float>(s.x1);
    p.points[2 * i + 1] = static_cast<float>(s.y1);
    p.elementIds[i] = -2;
    p.contactKinds[i] = outer ? -1 : 0;
    p.xmin = std::min(p.xmin, s.x1);
    p.ymin = std::min(p.ymin, s.y1);
    p.xmax = std::max(p.xmax, s.x1);
    p.ymax = std::max(p.ymax, s.y1);
    area += s.x1 * s.y2 - s.x2 * s.y1;
  }
  p.groupStartX = p.groupStartY = p.subGroupStartX = p.subGroupStartY = DBL_MAX;
  p.z = c->z;
  p.area = area / 2.0;
  p.closed = 1;
  p.orientation = kontOrientation(c);
  p.materialInside = materialInside;
  p.nestingDepth = outer ? 0 : 1;
  p.groupId = p.subGroupId = INT_MAX;
  p.flags = ZP_FROM_CONTOUR;
  return list;
}

void freePathList(ZPathList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) {
    ZPath& p = list->items[i];
    memFree(p.points);
    memFree(p.contacts);
    memFree(p.elementIds);
    memFree(p.contactKinds);
  }
  memFree(list->items);
  memFree(list);
}

// Replaces the contour's segments by the closed polygon of the path's points.
int contourFromPath(Kont2D* c, const ZPath* path) {
  KontOwner rebuilt{kontFromZPath(path)};
  if (rebuilt.k == nullptr) return off2dFail(-1);
  c->count = 0;
  c->xmin = path->xmin;
  c->ymin = path->ymin;
  c->xmax = path->xmax;
  c->ymax = path->ymax;
  for (int i = 0; i < rebuilt.k->count; ++i) {
    if (kontAppendSeg(c, &rebuilt.k->segments[i]) != 1) return off2dFail(-1);
  }
  return 1;
}

}  // namespace

int off2dOffset(Kont2D* region, double d, Kont2D** out) {
  if (out == nullptr) return off2dFail(kGeoBadArgument);
  *out = nullptr;
  SwitchGuard guard;
  if (!(std::fabs(d) >= kOff2dMinDistance) || region == nullptr || region->count <= 0 ||
      region->segments == nullptr)
    return 0;
  bool open = false;
  for (const Kont2D* k = region; k != nullptr && !open; k = kontWalkNext(region, k))
    open = contourOpen(k);
  if (open) {
    if (region->child != nullptr || region->next != nullptr)
      return off2dFail(kOff2dOpenWithIslands);
    kontSetNoRound(1);
    kontSetSkipCheck(1);
    region->closed = 0;
  } else {
    region->closed = 1;
  }
  if (kontValidate(region, kKontCheckIslands | kKontCheckCrossing) < 0)
    return off2dFail(kOff2dInvalid);
  try {
    return offsetCore(region, d, out);
  } catch (const std::bad_alloc&) {
    kontFree(*out);
    *out = nullptr;
    return off2dFail(-1);
  }
}

int kontOffsetInPlace(Kont2D* region, double d) {
  if (region == nullptr || region->count <= 0 || region->segments == nullptr ||
      !(std::fabs(d) >= kOff2dMinDistance))
    return 0;
  Kont2D* const prev = region->prev;
  Kont2D* const next = region->next;
  Kont2D* result = nullptr;
  const int r = off2dOffset(region, d, &result);
  if (r < 0) {
    kontFree(result);
    return geoFail(r, "kont2d");
  }
  if (r == 0 || result == nullptr) return 0;
  // The record takes over the first result region; its old segments and islands go.
  Kont2D* oldIslands = region->child;
  if (oldIslands != nullptr) {
    oldIslands->prev = nullptr;
    kontFree(oldIslands);
  }
  if (region->ownsSegments) memFree(region->segments);
  region->segments = result->segments;
  region->count = result->count;
  region->capacity = result->capacity;
  region->ownsSegments = result->ownsSegments;
  region->xmin = result->xmin;
  region->ymin = result->ymin;
  region->xmax = result->xmax;
  region->ymax = result->ymax;
  region->z = result->z;
  region->child = result->child;
  region->next = result->next;
  if (region->child != nullptr) region->child->prev = region;
  if (region->next != nullptr) region->next->prev = region;
  result->segments = nullptr;
  result->ownsSegments = 0;
  result->child = result->next = nullptr;
  kontFree(result);
  region->prev = prev;
  Kont2D* last = region;
  while (last->next != nullptr) last = last->next;
  last->next = next;
  if (next != nullptr) next->prev = last;
  return 1;
}

int kontFillet(Kont2D* region, double r) {
  if (region == nullptr || region->count <= 0 || region->segments == nullptr ||
      !(r >= kMinFilletRadius))
    return 0;
  bool all = true;
  for (Kont2D* c = region; c != nullptr; c = kontWalkNext(region, c)) {
    const bool outer = c == region;
    ZPathList* list = pathListOfContour(c, outer ? 0 : 1, outer);
    if (list == nullptr || list->items[0].points == nullptr || list->items[0].contacts == nullptr ||
        list->items[0].elementIds == nullptr || list->items[0].contactKinds == nullptr) {
      freePathList(list);
      return off2dFail(-1);
    }
    const int f = walkFillet(list, nullptr, r);
    if (f < 0) {
      freePathList(list);
      return f;
    }
    if (f == 0 || list->count == 0) all = false;
    if (list->count == 1) {
      const int rc = contourFromPath(c, &list->items[0]);
      if (rc < 0) {
        freePathList(list);
        return rc;
      }
    } else {
      all = false;
    }
    freePathList(list);
  }
  const int v = kontValidate(region, kKontCheckIslands | kKontCheckCrossing);
  if (v < 0) return off2dFail(v);
  return all ? 1 : 0;
}

int off2dSetNearCheck(int on) {
  const int was = off2dState.nearCheck ? 1 : 0;
  off2dState.nearCheck = on != 0;
  off2dState.compared = off2dState.differed = 0;
  return was;
}

int off2dSetSeedMode(int mode) {
  const int was = off2dState.seedWay == SeedWay::kPlain     ? kOff2dSeedsPlain
                  : off2dState.seedWay == SeedWay::kQueries ? kOff2dSeedsQueries
                                                            : kOff2dSeedsField;
  if (mode == kOff2dSeedsField) off2dState.seedWay = SeedWay::kField;
  if (mode == kOff2dSeedsQueries) off2dState.seedWay = SeedWay::kQueries;
  if (mode == kOff2dSeedsPlain) off2dState.seedWay = SeedWay::kPlain;
  return was;
}

void off2dNearCheckCounts(long long* compared, long long* differed) {
  if (compared != nullptr) *compared = off2dState.compared;
  if (differed != nullptr) *differed = off2dState.differed;
}

void off2dResetState() {
  pkoListFree(off2dState.spareTraced);
  off2dState = Off2dState{};
}
