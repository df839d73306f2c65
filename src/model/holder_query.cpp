// holder_query.cpp - collision queries on the holder and head collision model and the tilt search
// built on them. A query walks each obstacle's fixed box tree with the tool-side body as the solid
// of revolution it is; a body that has no solid (or every body, with the facet test forced) is
// turned into the tool's frame as a box tree of facets and refitted, never rebuilt.
#include "model/holder_query.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "framework/messages.h"
#include "framework/work_progress.h"
#include "geometry/geo_error.h"
#include "geometry/matrix4.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query_test_seam.h"
#include "model/holder_solid.h"

namespace {

constexpr double kEps = 0.00001;
constexpr const char* kQuerySource = "holder_query";
// The tilt search: bisection ends when the free and the colliding tilt are this close; the
// stepping tries advance by kTiltStep.
constexpr double kTiltBisect = 0.001;
constexpr double kTiltStep = 0.01;

struct QueryState {
  HolderQueryTestFn testFn = nullptr;
  HolderStockFn stockFn = nullptr;  // installed once by the cycles, kept over resets
  long long count = 0;
  int exactFacets = 0;  // test seam: every body tested facet against facet
};
QueryState queryState;

bool finitePoint(const Point3D& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The placement of the tool's frame at A: rows x, y, z = A. False when a cross product fails.
bool toolFrame(const Point3D& a, Matrix4* m) {
  const double n = vecLength(a);
  if (!(n > 1e-12) || !finitePoint(a)) return false;
  const Point3D z = vecScale(1.0 / n, a);
  Point3D y;
  if (vecCrossUnit(z, Point3D{0, 0, 1}, &y) != 0 && vecCrossUnit(z, Point3D{0, 1, 0}, &y) != 0) {
    return false;
  }
  Point3D x;
  if (vecCrossUnit(y, z, &x) != 0) return false;
  matFromAxes(x, y, z, m);
  return true;
}

void placeObject(CollisionObject* o, const Matrix4* placement, const Point3D& p) {
  if (o == nullptr) return;
  if (placement != nullptr) {
    collObjectSetPlacement(o, *placement);
    collObjectUpdate(o);
  }
  collObjectSetPosition(o, static_cast<float>(p.x), static_cast<float>(p.y),
                        static_cast<float>(p.z));
}

// What a query found out about an obstacle hit.
struct Hit {
  int index = -1;    // obstacle triangle
  Point3D vertex{};  // its first vertex
  bool known = false;
};

void noteHit(const CollisionObject* obstacle, int index, Hit* hit) {
  hit->index = index;
  Tri3D t;
  t.v[0] = Point3D{0, 0, 0};
  collObjectPlacedTriangle(obstacle, index, &t);
  hit->vertex = t.v[0];
  hit->known = true;
}

// Facet against facet: whether the obstacle object meets the placed tool-side object; with a pair
// list, the obstacle triangle of the first pair is noted and the list emptied.
bool meetsFacets(CollisionObject* obstacle, CollisionObject* tool, bool wantPair, Hit* hit) {
  RecList* pairs = wantPair ? holderModel()->pairs : nullptr;
  if (pairs != nullptr) lstRecClear(pairs);
  if (collObjectsIntersect(obstacle, tool, 0, pairs) == 0) return false;
  if (pairs != nullptr && pairs->count > 0) {
    noteHit(obstacle, static_cast<const Rec8*>(pairs->items)[0].w[0], hit);
    lstRecClear(pairs);
  }
  return true;
}

// The tool's pose of one query: its frame, and whether the tool-side objects have been moved to it
// (only the facet test needs them there).
struct ToolPlacement {
  HolderPose pose{};
  Matrix4 frame{};
  Point3D tip{};
  bool vertical = false;  // the identity frame of the vertical query
  bool placed = false;
};

// Moves the tool-side objects to the pose (the vertical query's objects keep the identity
// placement it restored).
void placeToolObjects(ToolPlacement* tp) {
  if (tp->placed) return;
  HolderCollisionModel& m = *holderModel();
  const Matrix4* frame = tp->vertical ? nullptr : &tp->frame;
  placeObject(m.holderObject, frame, tp->tip);
  placeObject(m.headObject, frame, tp->tip);
  if (!tp->vertical) placeObject(m.extensionObject, frame, tp->tip);
  tp->placed = true;
}

// Whether the obstacle meets the tool-side body: its solid of revolution walked against the
// obstacle's fixed tree, or, for a body without a solid (or with the facet test forced), facet
// against facet with the tool-side object placed.
bool meets(CollisionObject* obstacle, CollisionObject* tool, const HolderSolid* solid,
           ToolPlacement* tp, bool wantPair, Hit* hit) {
  if (obstacle == nullptr || tool == nullptr) return false;
  if (solid != nullptr && queryState.exactFacets == 0) {
    int index = -1;
    const int r = holderSolidMeetsObject(solid, tp->pose, obstacle, wantPair ? &index : nullptr);
    if (r == 0) return false;
    if (r == 1) {
      // The triangle named is the one the facet walk meets first, so that the point hit does not
      // depend on how the answer was found; only when the facets see no hit (within the margin)
      // is it the solid's.
      if (wantPair) {
        placeToolObjects(tp);
        if (!meetsFacets(obstacle, tool, true, hit) || !hit->known) noteHit(obstacle, index, hit);
      }
      return true;
    }
    if (r == -1) return true;  // no memory for the obstacle's tree: never let the tool through
  }
  placeToolObjects(tp);
  return meetsFacets(obstacle, tool, wantPair, hit);
}

// The cutter and shank along the axis, and a tapered cutter's cone: true when they meet the
// model.
bool toolMeetsModel(const HolderCollisionModel& m, const Point3D& p, const Point3D& a) {
  if (contactCheckToolAxis(m.modelCopy, p, a, m.reach, m.holderGrid, m.maxTilt) < 0) return true;
  const CutterShape* c = m.modelCopy->cutter;
  if (c == nullptr || c->tapered == 0) return false;
  return contactConeHitsModel(m.modelCopy, p, vecScale(-1.0, a), m.reach, m.maxTilt, m.holderGrid,
                              kContactCapTop, m.taperR0, m.taperR1, m.taperH0, m.taperH1) != 0;
}

// The pose at tip P (rounded to f32 as the tool-side objects are placed) with the frame's rows.
ToolPlacement toolPlacement(const Point3D& p, const Matrix4& frame, bool vertical) {
  ToolPlacement tp;
  tp.frame = frame;
  tp.tip = p;
  tp.vertical = vertical;
  tp.pose.tip = Point3D{static_cast<double>(static_cast<float>(p.x)),
                        static_cast<double>(static_cast<float>(p.y)),
                        static_cast<double>(static_cast<float>(p.z))};
  tp.pose.x = Point3D{frame.m[0][0], frame.m[0][1], frame.m[0][2]};
  tp.pose.y = Point3D{frame.m[1][0], frame.m[1][1], frame.m[1][2]};
  tp.pose.z = Point3D{frame.m[2][0], frame.m[2][1], frame.m[2][2]};
  return tp;
}

// The obstacles against the tool-side bodies: the first hit (-2 to -5), or kHolderFree.
int obstacleAnswer(HolderCollisionModel& m, ToolPlacement* tp, bool wantPair, Hit* hit) {
  if (m.partObject != nullptr) {
    if (meets(m.partObject, m.headObject, m.headSolid, tp, wantPair, hit) ||
        meets(m.partObject, m.holderObject, m.holderSolid, tp, wantPair, hit)) {
      return kHolderPartHit;
    }
    return kHolderFree;
  }
  if (meets(m.headMeshObject, m.headObject, m.headSolid, tp, wantPair, hit)) {
    return kHolderHeadMeshHit;
  }
  if (meets(m.holderMeshObject, m.holderObject, m.holderSolid, tp, wantPair, hit)) {
    return kHolderMeshHit;
  }
  if (m.toolCheck != 0 &&
      meets(m.extensionObstacleObject, m.extensionObject, m.extensionSolid, tp, wantPair, hit)) {
    return kHolderExtensionHit;
  }
  return kHolderFree;
}

// ---- answers already given ----------------------------------------------------------------------
// The searches come back to axes they have decided: the tool check asks again at the axes the
// avoidance settled, windows and bisections meet their ends again. A pose asked again (its bits
// the same) takes the obstacles' answer from here as the bodies gave it. The stock and the cutter
// along the axis are asked every time (the stock's own test keeps its answers while the stock map
// stands; the cutter's hangs on the contact module's settings). Everything the obstacles' answer
// hangs on is the memo's signature: the model's bodies (their stamp, which a freed body or a reset
// changes, and the objects themselves), the extension switch, and the facet test seam; a query
// that finds it changed forgets every answer. Answers with a contact or an index are not kept.

struct MemoSignature {
  unsigned long long bodies = 0;
  const void* objects[10] = {};
  std::int32_t toolCheck = 0;
  int exactFacets = 0;
  bool operator==(const MemoSignature&) const = default;
};

MemoSignature memoSignature(const HolderCollisionModel& m) {
  MemoSignature s;
  s.bodies = holderModelStamp();
  const void* objects[] = {m.partObject,
                           m.holderObject,
                           m.headObject,
                           m.extensionObject,
                           m.holderMeshObject,
                           m.headMeshObject,
                           m.extensionObstacleObject,
                           m.holderSolid,
                           m.headSolid,
                           m.extensionSolid};
  std::copy(std::begin(objects), std::end(objects), s.objects);
  s.toolCheck = m.toolCheck;
  s.exactFacets = queryState.exactFacets;
  return s;
}

// The obstacles' answer of an entry not yet asked (no answer of theirs).
constexpr int kObstacleUnknown = kHolderNoFrame;

struct MemoEntry {
  std::uint64_t bits[6] = {};  // the pose's p and a
  int obstacle = kObstacleUnknown;
  unsigned long long epoch = 0;  // 0: empty
};
constexpr std::size_t kMemoSlots = 1024;

struct QueryMemo {
  MemoSignature signature;
  unsigned long long epoch = 1;  // bumped to forget every answer; kept over resets
  std::array<MemoEntry, kMemoSlots> entries{};
};
QueryMemo memo;

void forgetAnswers() { ++memo.epoch; }

// The slot of the pose, its answers kept when they are this pose's and still hold, else emptied
// and given to it.
MemoEntry& memoSlot(const HolderCollisionModel& m, const Point3D& p, const Point3D& a) {
  const MemoSignature s = memoSignature(m);
  if (!(s == memo.signature)) {
    memo.signature = s;
    forgetAnswers();
  }
  std::uint64_t bits[6];
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  int k = 0;
  for (const double v : {p.x, p.y, p.z, a.x, a.y, a.z}) {
    bits[k++] = std::bit_cast<std::uint64_t>(v);
    h = (h ^ bits[k - 1]) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  MemoEntry& e = memo.entries[static_cast<std::size_t>(h % kMemoSlots)];
  if (e.epoch != memo.epoch || !std::equal(std::begin(bits), std::end(bits), e.bits)) {
    e = MemoEntry{};
    std::copy(std::begin(bits), std::end(bits), e.bits);
    e.epoch = memo.epoch;
  }
  return e;
}

int queryModel(const Point3D& p, const Point3D& a, bool wantPair, Hit* hit) {
  HolderCollisionModel& m = *holderModel();
  Matrix4 frame;
  if (!finitePoint(p) || !toolFrame(a, &frame)) return kHolderNoFrame;
  // The tool-side objects are moved only when a body is tested facet against facet.
  ToolPlacement tp = toolPlacement(p, frame, false);
  m.frameTilted = 1;
  MemoEntry* kept = wantPair ? nullptr : &memoSlot(m, p, a);
  int obstacle = kept != nullptr ? kept->obstacle : kObstacleUnknown;
  if (obstacle == kObstacleUnknown) {
    obstacle = obstacleAnswer(m, &tp, wantPair, hit);
    if (kept != nullptr) kept->obstacle = obstacle;
  }
  // The extension stands for the cutter (its own check judges it), so it hides no stock: a
  // cutter that runs in the part on purpose (a negative allowance) meets the part with its
  // extension at every axis, and its holder was never tested against the stock.
  if (obstacle != kHolderFree && obstacle != kHolderExtensionHit) return obstacle;
  if (queryState.stockFn != nullptr &&
      queryState.stockFn(p, a, wantPair ? &hit->vertex : nullptr) != 0) {
    hit->known = wantPair;
    return kHolderStockHit;
  }
  if (obstacle != kHolderFree) return obstacle;
  if (m.toolCheck == 0 || m.modelCopy == nullptr) return kHolderFree;
  return toolMeetsModel(m, p, a) ? kHolderToolHit : kHolderFree;
}

bool obstacleHit(int r) { return r <= kHolderPartHit && r >= kHolderStockHit; }

// The query with its contact: the test answer when one is installed, else the model's.
int queryWithContact(const Point3D& p, const Point3D& a, int* index, Point3D* contact,
                     bool* known) {
  *known = false;
  if (index != nullptr) *index = -1;
  ++queryState.count;
  workProgressTick();  // a pose checked, for the host's live line
  if (queryState.testFn != nullptr) {
    Point3D c = p;
    const int r = queryState.testFn(p, a, &c);
    if (r < 0 && contact != nullptr) {
      *contact = c;
      *known = true;
    }
    return r;
  }
  Hit hit;
  const int r = queryModel(p, a, index != nullptr || contact != nullptr, &hit);
  if (hit.known && obstacleHit(r)) {
    if (index != nullptr) *index = hit.index;
    if (contact != nullptr) {
      *contact = hit.vertex;
      *known = true;
    }
  }
  return r;
}

bool freeAt(const Point3D& p, const Point3D& a) { return holderQueryCollision(p, a, nullptr) == 1; }

Point3D tiltAxis(const Point3D& d, double t) {
  return Point3D{std::sin(t) * d.x, std::sin(t) * d.y, std::cos(t)};
}

// The first free tilt of the list, or -1.
template <std::size_t N>
double firstFree(const Point3D& p, const Point3D& d, const double (&tilts)[N]) {
  for (double t : tilts) {
    if (freeAt(p, tiltAxis(d, t))) return t;
  }
  return -1.0;
}

// Steps 0.01 at a time from t0 toward the limit (up while below it, down while above it).
double firstFreeStepping(const Point3D& p, const Point3D& d, double t0, double limit) {
  const double dir = limit > t0 ? 1.0 : -1.0;
  for (int k = 1;; ++k) {
    const double t = t0 + dir * kTiltStep * k;
    if (dir > 0 ? !(t < limit) : !(t > limit)) return -1.0;
    if (freeAt(p, tiltAxis(d, t))) return t;
  }
}

}  // namespace

int holderQueryNoMemory(const char* source) noexcept {
  geoFail(kGeoFailed, source);
  CycleRecord* cycle = out3dCycle();
  if (cycRunFailed(cycle) != 1) {
    msgSendInt(9, kHolderMsgNoMemory, "* Kein Speicher frei", 0);
    cycFailRun(cycle);
  }
  return kGeoFailed;
}

int holderQueryCollision(const Point3D& p, const Point3D& a, int* index) noexcept {
  try {
    Point3D contact;
    bool known = false;
    return queryWithContact(p, a, index, index != nullptr ? &contact : nullptr, &known);
  } catch (...) {  // the clipping scratch of a body found no memory
    return holderQueryNoMemory(kQuerySource);
  }
}

int holderQueryVertical(const Point3D& p) {
  HolderCollisionModel& m = *holderModel();
  if (!finitePoint(p)) return kHolderPartHit;
  if (m.frameTilted != 0) {
    Matrix4 identity;
    matIdentity(&identity);
    for (CollisionObject* o : {m.holderObject, m.headObject, m.extensionObject}) {
      if (o == nullptr) continue;
      collObjectSetPlacement(o, identity);
      collObjectUpdate(o);
    }
    m.frameTilted = 0;
  }
  Matrix4 identity;
  matIdentity(&identity);
  ToolPlacement tp = toolPlacement(p, identity, true);
  Hit hit;
  if (m.partObject != nullptr) {
    if (meets(m.partObject, m.headObject, m.headSolid, &tp, false, &hit) ||
        meets(m.partObject, m.holderObject, m.holderSolid, &tp, false, &hit)) {
      return kHolderPartHit;
    }
    return kHolderFree;
  }
  if (meets(m.headMeshObject, m.headObject, m.headSolid, &tp, false, &hit) ||
      meets(m.holderMeshObject, m.holderObject, m.holderSolid, &tp, false, &hit)) {
    return kHolderPartHit;
  }
  return kHolderFree;
}

int holderQueryContact(const Point3D& p, const Point3D& a, Point3D* out) noexcept {
  // The point is defined whatever the answer: the callers read it after any collision.
  if (out != nullptr) *out = p;
  try {
    Point3D contact;
    bool known = false;
    const int r = queryWithContact(p, a, nullptr, &contact, &known);
    if (known && obstacleHit(r)) {
      if (out != nullptr) *out = contact;
      holderSetCollisionPoint(contact);
    }
    return r;
  } catch (...) {  // the clipping scratch of a body found no memory
    return holderQueryNoMemory(kQuerySource);
  }
}

namespace {
int avoidTilt(const Point3D& p, Point3D* a, int avoid, int mode) {
  Point3D contact;
  bool known = false;
  const int first = queryWithContact(p, *a, nullptr, &contact, &known);
  if (first == kHolderFree) return kHolderAxisFree;
  const auto giveUp = [&]() {
    if (known && obstacleHit(first)) holderSetCollisionPoint(contact);
    return kHolderUnavoidable;
  };
  if (avoid == 0) return giveUp();
  HolderCollisionModel& m = *holderModel();
  if (m.avoidMessageSent == 0) {
    m.avoidMessageSent = 1;
    msgSendReal(9, kHolderMsgTryAvoid, "* Try to avoid", 0.0);
  }
  const double t0 = vecAcosClamped(a->z);
  Point3D n, d;
  if (!(std::fabs(t0) >= kEps) || vecCrossUnit(Point3D{0, 0, 1}, *a, &n) != 0 ||
      vecCrossUnit(n, Point3D{0, 0, 1}, &d) != 0) {
    return giveUp();
  }
  const double c = m.clearanceAngle, tmax = m.maxTilt;
  double r = -1.0;
  if (mode != 2) {
    const double tries[] = {c, (c + t0) / 2, 0.0, t0 / 2, 3 * t0 / 4, 5 * t0 / 8, t0 / 4};
    r = firstFree(p, d, tries);
  }
  const int result = mode != 0 ? mode : (r >= 0.0 ? 1 : 2);
  if (r < 0.0 && tmax > t0) {
    const double wider[] = {tmax, (tmax + t0) / 2, tmax / 4 + 3 * t0 / 4};
    r = firstFree(p, d, wider);
    if (r < 0.0) r = firstFreeStepping(p, d, t0, tmax);
  }
  if (r < 0.0) r = firstFreeStepping(p, d, t0, 0.0);
  if (r < 0.0) return giveUp();
  double freeEnd = r, hitEnd = t0;
  while (std::fabs(freeEnd - hitEnd) > kTiltBisect) {
    const double mid = (freeEnd + hitEnd) / 2;
    if (freeAt(p, tiltAxis(d, mid))) {
      freeEnd = mid;
    } else {
      hitEnd = mid;
    }
  }
  *a = tiltAxis(d, freeEnd);
  return result;
}
}  // namespace

int holderQueryAvoidTilt(const Point3D& p, Point3D* a, int avoid, int mode) noexcept {
  if (a == nullptr) return kHolderUnavoidable;
  try {
    return avoidTilt(p, a, avoid, mode);
  } catch (...) {  // no memory for a query of the search: no free axis is known, *a unchanged
    holderQueryNoMemory(kQuerySource);
    return kHolderUnavoidable;
  }
}

long long holderQueryCount() { return queryState.count; }

void holderQuerySetTestFn(HolderQueryTestFn fn) { queryState.testFn = fn; }

void holderQuerySetExactFacets(int on) { queryState.exactFacets = on; }

void holderSetStockFn(HolderStockFn fn) { queryState.stockFn = fn; }

HolderStockFn holderGetStockFn() { return queryState.stockFn; }

void holderQueryResetState() {
  const HolderStockFn stock = queryState.stockFn;
  queryState = QueryState{};
  queryState.stockFn = stock;
  forgetAnswers();
}
