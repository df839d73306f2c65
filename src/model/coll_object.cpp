// coll_object.cpp - box trees over float triangle lists and the tree-against-tree walk that finds
// meeting triangle pairs. The tree is built by pairing neighbours in list order, so its quality
// rests on the caller appending triangles in spatial order (grid cells, sectors of a revolution).
#include "model/coll_object.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "model/surface_model.h"

namespace {

constexpr const char* kCollSource = "wcolldetect";

struct CollState {
  CollStats stats{};
  int lazyMin = kCollLazyMinTriangles;
};
CollState collState;

bool collOpen(CollisionObject* o, CollisionNode* node);
CollisionObject* collNewDeferred(TriFList* triangles);

// A double narrowed to f32 without moving inward: down never rounds up, up never rounds down.
float collFloatDown(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}
float collFloatUp(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// 1 when the placement maps every point to itself exactly (rotation and translation).
bool collIsIdentity(const Matrix4& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (m.m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

// Stored body-frame boxes stand for the placed boxes when the rotation's diagonal is exactly 1
// (a rotation then is the identity) and nothing is translated.
bool collIdentityShortcut(const Matrix4& m) {
  return m.m[0][0] == 1.0 && m.m[1][1] == 1.0 && m.m[2][2] == 1.0 && m.m[3][0] == 0.0 &&
         m.m[3][1] == 0.0 && m.m[3][2] == 0.0;
}

Point3D collCorner(const TriF& t, int k) {
  return Point3D{static_cast<double>(t.v[3 * k]), static_cast<double>(t.v[3 * k + 1]),
                 static_cast<double>(t.v[3 * k + 2])};
}

// Corner k of triangle t under the object's placement, without the position.
Point3D collPlaceCorner(const CollisionObject* o, const TriF& t, int k, bool identity) {
  Point3D p = collCorner(t, k);
  if (!identity) matTransformPoint(p, o->placement, &p);
  return p;
}

// Triangle i of an object over a double list: its corners from the least turn on, in f32.
TriF collSourceTri(const CollisionObject* o, int i) {
  const Tri3D& t = o->source->items[o->order[i]];
  const int start = modelTriLeastTurn(t) + (o->turns != nullptr ? o->turns[i] : 0);
  TriF out;
  for (int k = 0; k < 3; ++k) {
    const Point3D& p = t.v[(start + k) % 3];
    out.v[3 * k] = static_cast<float>(p.x);
    out.v[3 * k + 1] = static_cast<float>(p.y);
    out.v[3 * k + 2] = static_cast<float>(p.z);
  }
  return out;
}

TriF collTri(const CollisionObject* o, int i) {
  if (o->source != nullptr) return collSourceTri(o, i);
  if (o->order == nullptr) return o->triangles->items[i];
  const TriF& t = o->triangles->items[o->order[i]];
  const int turn = o->turns != nullptr ? o->turns[i] : 0;
  if (turn == 0) return t;
  TriF out;
  for (int k = 0; k < 3; ++k) {
    const int from = (k + turn) % 3;
    for (int a = 0; a < 3; ++a) out.v[3 * k + a] = t.v[3 * from + a];
  }
  return out;
}

int collUsedNodes(const CollisionObject* o) {
  return o->triangles != nullptr && o->triangles->count == 1 ? 1 : o->nodeCount;
}

// Children precede their parents in the node array, so one sweep in array order refits every
// box from the leaves up.
void collRefit(CollisionObject* o) {
  const bool identity = collIsIdentity(o->placement);
  const int used = collUsedNodes(o);
  for (int i = 0; i < used; ++i) {
    CollisionNode* n = &o->nodes[i];
    if (n->first == nullptr && n->second == nullptr) {
      const TriF t = collTri(o, n->triangle);
      double lo[3], hi[3];
      for (int k = 0; k < 3; ++k) {
        const Point3D p = collPlaceCorner(o, t, k, identity);
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
          if (k == 0 || c[a] < lo[a]) lo[a] = c[a];
          if (k == 0 || c[a] > hi[a]) hi[a] = c[a];
        }
      }
      for (int a = 0; a < 3; ++a) {
        n->box[a] = collFloatDown(lo[a]);
        n->box[a + 3] = collFloatUp(hi[a]);
      }
    } else if (n->first != nullptr && n->second != nullptr) {
      for (int a = 0; a < 3; ++a) {
        n->box[a] = std::min(n->first->box[a], n->second->box[a]);
        n->box[a + 3] = std::max(n->first->box[a + 3], n->second->box[a + 3]);
      }
    } else {
      const CollisionNode* only = n->first != nullptr ? n->first : n->second;
      std::copy(only->box, only->box + 6, n->box);
    }
  }
}

// How one object's boxes are read during a walk.
struct CollSide {
  CollisionObject* object;
  bool transformCorners;  // body-frame boxes under a rotated placement
  double position[3];
};

CollSide collSideOf(CollisionObject* o) {
  CollSide s{o, false, {o->position[0], o->position[1], o->position[2]}};
  s.transformCorners = o->refit != kCollFitCurrent && !collIdentityShortcut(o->placement);
  return s;
}

// The node's box as placed, in double. Transformed corners are widened by a bound of the
// rounding of the transform, so a box never misses a triangle placed by the same transform.
void collPlacedBox(const CollSide& s, const CollisionNode* n, double out[6]) {
  if (!s.transformCorners) {
    for (int a = 0; a < 6; ++a) out[a] = static_cast<double>(n->box[a]) + s.position[a % 3];
    return;
  }
  const Matrix4& m = s.object->placement;
  double lo[3], hi[3];
  for (int k = 0; k < 8; ++k) {
    const Point3D c{n->box[(k & 1) != 0 ? 3 : 0], n->box[(k & 2) != 0 ? 4 : 1],
                    n->box[(k & 4) != 0 ? 5 : 2]};
    Point3D p;
    matTransformPoint(c, m, &p);
    const double v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      if (k == 0 || v[a] < lo[a]) lo[a] = v[a];
      if (k == 0 || v[a] > hi[a]) hi[a] = v[a];
    }
  }
  for (int a = 0; a < 3; ++a) {
    double size = std::fabs(m.m[3][a]);
    for (int r = 0; r < 3; ++r) {
      const double c = std::max(std::fabs(static_cast<double>(n->box[r])),
                                std::fabs(static_cast<double>(n->box[r + 3])));
      size += c * std::fabs(m.m[r][a]);
    }
    const double widen = 8.0 * DBL_EPSILON * size;
    out[a] = lo[a] - widen + s.position[a];
    out[a + 3] = hi[a] + widen + s.position[a];
  }
}

// Boxes are apart when on some axis the maximum of one lies strictly below the minimum of the
// other; touching boxes are not apart.
bool collBoxesApart(const CollSide& sa, const CollisionNode* a, const CollSide& sb,
                    const CollisionNode* b) {
  ++collState.stats.boxTests;
  double ba[6], bb[6];
  collPlacedBox(sa, a, ba);
  collPlacedBox(sb, b, bb);
  for (int k = 0; k < 3; ++k) {
    if (ba[k + 3] < bb[k] || bb[k + 3] < ba[k]) return true;
  }
  return false;
}

struct CollWalk {
  CollSide a;
  CollSide b;
  int all;
  RecList* pairs;
  bool stop;
};

void collTreePairWalk(CollWalk* w, CollisionNode* a, CollisionNode* b) {
  if (w->stop || a == nullptr || b == nullptr) return;
  if (collBoxesApart(w->a, a, w->b, b)) return;
  // A node whose lower levels wait gets them now; without memory the walk ends as a collision.
  if (!collOpen(w->a.object, a) || !collOpen(w->b.object, b)) {
    w->stop = true;
    return;
  }
  const bool leafA = a->first == nullptr && a->second == nullptr;
  const bool leafB = b->first == nullptr && b->second == nullptr;
  if (leafA && leafB) {
    Tri3D p, q;
    collObjectPlacedTriangle(w->a.object, a->triangle, &p);
    collObjectPlacedTriangle(w->b.object, b->triangle, &q);
    ++collState.stats.triTests;
    if (collTriTriIntersect(p, q) == 1) {
      const int appended = lstRec8Append(w->pairs, Rec8{{a->triangle, b->triangle}});
      if (appended < 0 || w->all == 0) w->stop = true;
    }
    return;
  }
  if (leafA) {
    collTreePairWalk(w, a, b->first);
    collTreePairWalk(w, a, b->second);
  } else if (leafB) {
    collTreePairWalk(w, a->first, b);
    collTreePairWalk(w, a->second, b);
  } else {
    collTreePairWalk(w, a->first, b->first);
    collTreePairWalk(w, a->first, b->second);
    collTreePairWalk(w, a->second, b->first);
    collTreePairWalk(w, a->second, b->second);
  }
}

// The interval of the three points projected on axis.
void collProject(const Point3D pts[3], const Point3D& axis, double* lo, double* hi) {
  const double d0 = vecDot(pts[0], axis), d1 = vecDot(pts[1], axis), d2 = vecDot(pts[2], axis);
  *lo = std::min({d0, d1, d2});
  *hi = std::max({d0, d1, d2});
}

bool collSame(const Point3D& a, const Point3D& b) {
  return std::fabs(a.x - b.x) < kCollSamePoint && std::fabs(a.y - b.y) < kCollSamePoint &&
         std::fabs(a.z - b.z) < kCollSamePoint;
}

// Allocates the node array, pairs neighbours level by level in list order and fits the boxes in
// the body frame, whatever placement the object already has: the boxes are then exactly those
// of an object built at creation and carried through the same placements since. The refit flag
// is left as the placements set it. False when memory runs out (error record -1; nothing kept).
bool collBuildTree(CollisionObject* o) {
  auto* nodes = static_cast<CollisionNode*>(
      memAllocZero(static_cast<std::size_t>(o->nodeCount) * sizeof(CollisionNode)));
  if (nodes == nullptr) {
    geoFail(kGeoFailed, kCollSource);
    return false;
  }
  o->nodes = nodes;
  const int n = o->triangles->count;
  for (int i = 0; i < n; ++i) nodes[i].triangle = i;
  int levelStart = 0, levelCount = n, next = n;
  while (levelCount > 1) {
    int parents = 0;
    for (int i = 0; i < levelCount; i += 2, ++parents) {
      CollisionNode* p = &nodes[next++];
      p->first = &nodes[levelStart + i];
      p->second = i + 1 < levelCount ? &nodes[levelStart + i + 1] : nullptr;
      p->triangle = -1;
    }
    levelStart += levelCount;
    levelCount = parents;
  }
  o->root = &nodes[levelStart];
  const Matrix4 placement = o->placement;
  matIdentity(&o->placement);
  collRefit(o);
  o->placement = placement;
  return true;
}

// ---- trees whose lower levels wait for their first walk ----------------------------------------

// The pending nodes are the first `pending` entries of the node array (the level kCollLeafLevels
// above the leaves, in order): pending node k stands over triangles k * kCollLeafRun on. Each gets
// a block of its own with the levels below it when a walk first enters it.
}  // namespace

struct CollLazyTree {
  int pending = 0;
  std::vector<CollisionNode*> blocks;  // per pending node, null until built
};

namespace {

// Nodes of the levels below pending node k: the leaves of its triangles and their pairings up to
// the level under it.
int collRunNodes(int leaves) {
  int total = 0;
  for (int level = 0, c = leaves; level < kCollLeafLevels; ++level, c = (c + 1) / 2) total += c;
  return total;
}

int collRunLeaves(const CollisionObject* o, int k) {
  return std::min(kCollLeafRun, o->triangles->count - k * kCollLeafRun);
}

// Fills block with the levels below pending node `top` (index k) as the whole tree has them:
// leaves of its triangles in list order, paired level by level, boxes fitted in the body frame;
// then top gets its children and its box from them, as a refit of the whole tree gives it.
void collFillRun(const CollisionObject* o, int k, CollisionNode* block, CollisionNode* top) {
  const int leaves = collRunLeaves(o, k);
  const int first = k * kCollLeafRun;
  for (int i = 0; i < leaves; ++i) {
    block[i] = CollisionNode{};
    block[i].triangle = first + i;
  }
  int levelStart = 0, levelCount = leaves, next = leaves;
  for (int level = 1; level < kCollLeafLevels; ++level) {
    int parents = 0;
    for (int i = 0; i < levelCount; i += 2, ++parents) {
      CollisionNode* p = &block[next++];
      *p = CollisionNode{};
      p->first = &block[levelStart + i];
      p->second = i + 1 < levelCount ? &block[levelStart + i + 1] : nullptr;
      p->triangle = -1;
    }
    levelStart += levelCount;
    levelCount = parents;
  }
  top->first = &block[levelStart];
  top->second = levelCount > 1 ? &block[levelStart + 1] : nullptr;
  top->triangle = -1;
  // The block's nodes precede top: one refit sweep over them, then top itself.
  CollisionObject view = *o;
  view.nodes = block;
  view.nodeCount = next;
  view.lazy = nullptr;
  matIdentity(&view.placement);
  collRefit(&view);
  CollisionObject one = view;
  one.nodes = top;
  one.nodeCount = 1;
  collRefit(&one);
}

void collFreeLazy(CollisionObject* o) {
  if (o->lazy == nullptr) return;
  for (CollisionNode* b : o->lazy->blocks) memFree(b);
  delete o->lazy;
  o->lazy = nullptr;
}

// Builds the levels from the pending nodes up (their boxes from a scratch build of the levels
// below each) when the object is large enough; false when it is not, or when memory runs out
// (error record -1 then; nothing kept).
bool collBuildLazyTop(CollisionObject* o, bool* failed) {
  *failed = false;
  const int n = o->triangles->count;
  if (n < std::max(collState.lazyMin, 2 * kCollLeafRun)) return false;
  const int pending = (n + kCollLeafRun - 1) / kCollLeafRun;
  std::int64_t top = 0;
  for (std::int64_t c = pending;; c = (c + 1) / 2) {
    top += c;
    if (c == 1) break;
  }
  CollLazyTree* lazy = nullptr;
  std::vector<CollisionNode> scratch;
  try {
    lazy = new CollLazyTree;
    lazy->pending = pending;
    lazy->blocks.assign(static_cast<std::size_t>(pending), nullptr);
    scratch.resize(static_cast<std::size_t>(collRunNodes(kCollLeafRun)));
  } catch (const std::bad_alloc&) {
    delete lazy;
    *failed = true;
    geoFail(kGeoFailed, kCollSource);
    return false;
  }
  auto* nodes = static_cast<CollisionNode*>(
      memAllocZero(static_cast<std::size_t>(top) * sizeof(CollisionNode)));
  if (nodes == nullptr) {
    delete lazy;
    *failed = true;
    geoFail(kGeoFailed, kCollSource);
    return false;
  }
  for (int k = 0; k < pending; ++k) {
    collFillRun(o, k, scratch.data(), &nodes[k]);
    nodes[k].first = nullptr;
    nodes[k].second = nullptr;
  }
  int levelStart = 0, levelCount = pending, next = pending;
  while (levelCount > 1) {
    int parents = 0;
    for (int i = 0; i < levelCount; i += 2, ++parents) {
      CollisionNode* p = &nodes[next++];
      p->first = &nodes[levelStart + i];
      p->second = i + 1 < levelCount ? &nodes[levelStart + i + 1] : nullptr;
      p->triangle = -1;
      for (int a = 0; a < 3; ++a) {
        if (p->second != nullptr) {
          p->box[a] = std::min(p->first->box[a], p->second->box[a]);
          p->box[a + 3] = std::max(p->first->box[a + 3], p->second->box[a + 3]);
        } else {
          p->box[a] = p->first->box[a];
          p->box[a + 3] = p->first->box[a + 3];
        }
      }
    }
    levelStart += levelCount;
    levelCount = parents;
  }
  o->nodes = nodes;
  o->root = &nodes[levelStart];
  o->lazy = lazy;
  return true;
}

// The whole tree in place of one whose lower levels wait (a refit needs every box). False when
// memory runs out (the object is then without a tree, as a deferred object before its build).
bool collBuildWhole(CollisionObject* o) {
  if (o->lazy == nullptr) return true;
  collFreeLazy(o);
  memFree(o->nodes);
  o->nodes = nullptr;
  o->root = nullptr;
  return collBuildTree(o);
}

// The tree of a deferred object, built on first need (its top only when it is large). False when
// it cannot be built.
bool collEnsureTree(CollisionObject* o) {
  if (o->nodes != nullptr) return true;
  bool failed = false;
  if (collBuildLazyTop(o, &failed)) return true;
  return !failed && collBuildTree(o);
}

bool collOpen(CollisionObject* o, CollisionNode* node) {
  if (!collNodePending(node)) return true;
  CollLazyTree* lazy = o->lazy;
  const std::ptrdiff_t k = node - o->nodes;
  if (lazy == nullptr || k < 0 || k >= lazy->pending) return true;
  auto* block = static_cast<CollisionNode*>(
      memAllocZero(static_cast<std::size_t>(collRunNodes(collRunLeaves(o, static_cast<int>(k)))) *
                   sizeof(CollisionNode)));
  if (block == nullptr) {
    geoFail(kGeoFailed, kCollSource);
    return false;
  }
  lazy->blocks[static_cast<std::size_t>(k)] = block;
  collFillRun(o, static_cast<int>(k), block, node);
  return true;
}

}  // namespace

CollisionObject* collObjectNew(TriFList* triangles) {
  CollisionObject* o = collObjectNewDeferred(triangles);
  if (o == nullptr) return nullptr;
  if (!collBuildTree(o)) {
    memFree(o);
    return nullptr;
  }
  return o;
}

CollisionObject* collObjectNewDeferred(TriFList* triangles) {
  geoErrReset();
  if (triangles == nullptr || triangles->count < 1 || triangles->items == nullptr) return nullptr;
  return collNewDeferred(triangles);
}

CollisionObject* collObjectNewDeferredSource(TriFList* header, const Tri3List* source,
                                             std::int32_t* order, std::uint8_t* turns) {
  geoErrReset();
  auto drop = [&](int code) {
    memFree(order);
    memFree(turns);
    geoFail(code, kCollSource);
    return static_cast<CollisionObject*>(nullptr);
  };
  if (header == nullptr || header->items != nullptr || header->count < 1 || source == nullptr ||
      order == nullptr || (source->count > 0 && source->items == nullptr)) {
    return drop(kGeoBadArgument);
  }
  const int n = header->count;
  for (int i = 0; i < n; ++i) {
    if (order[i] < 0 || order[i] >= source->count || (turns != nullptr && turns[i] > 2)) {
      return drop(kGeoBadArgument);
    }
  }
  CollisionObject* o = collNewDeferred(header);
  if (o == nullptr) return drop(kGeoFailed);
  o->order = order;
  o->turns = turns;
  o->source = source;
  return o;
}

namespace {

// The deferred object over a list of at least one triangle (items or a source).
CollisionObject* collNewDeferred(TriFList* triangles) {
  std::int64_t nodes = triangles->count;
  for (std::int64_t k = triangles->count;;) {
    k = (k + 1) / 2;
    nodes += k;
    if (k == 1) break;
  }
  if (nodes > std::numeric_limits<std::int32_t>::max()) {
    geoFail(kGeoFailed, kCollSource);
    return nullptr;
  }
  auto* o = static_cast<CollisionObject*>(memAllocZero(sizeof(CollisionObject)));
  if (o == nullptr) {
    geoFail(kGeoFailed, kCollSource);
    return nullptr;
  }
  o->triangles = triangles;
  o->nodeCount = static_cast<std::int32_t>(nodes);
  matIdentity(&o->placement);
  o->refit = kCollFitCurrent;
  return o;
}

}  // namespace

CollisionObject* collObjectNewDeferredView(TriFList* triangles, std::int32_t* order,
                                           std::uint8_t* turns) {
  auto drop = [&]() {
    memFree(order);
    memFree(turns);
    return static_cast<CollisionObject*>(nullptr);
  };
  if (order == nullptr) {
    geoFail(kGeoBadArgument, kCollSource);
    return drop();
  }
  CollisionObject* o = collObjectNewDeferred(triangles);
  if (o == nullptr) return drop();
  const int n = triangles->count;
  for (int i = 0; i < n; ++i) {
    if (order[i] < 0 || order[i] >= n || (turns != nullptr && turns[i] > 2)) {
      memFree(o);
      geoFail(kGeoBadArgument, kCollSource);
      return drop();
    }
  }
  o->order = order;
  o->turns = turns;
  return o;
}

TriF collObjectTriangle(const CollisionObject* object, int i) { return collTri(object, i); }

int collObjectHasTree(const CollisionObject* object) {
  return object != nullptr && object->nodes != nullptr ? 1 : 0;
}

int collObjectEnsureTree(CollisionObject* object) {
  return object != nullptr && collEnsureTree(object) ? 1 : 0;
}

void collObjectFree(CollisionObject* object) {
  if (object == nullptr) return;
  collFreeLazy(object);
  memFree(object->order);
  memFree(object->turns);
  memFree(object->nodes);
  if (object->ownsTriangles != 0) lstTriFFree(object->triangles);
  memFree(object);
}

void collObjectSetPlacement(CollisionObject* object, const Matrix4& placement) {
  if (object == nullptr) return;
  if (object->refit == kCollFitCurrent) {
    object->refit = collIsIdentity(object->placement) ? kCollFitBody : kCollFitStale;
  }
  matCopy(&object->placement, placement);
}

void collObjectUpdate(CollisionObject* object) {
  if (object == nullptr || !collEnsureTree(object) || !collBuildWhole(object)) return;
  collRefit(object);
  object->refit = kCollFitCurrent;
}

void collObjectSetPosition(CollisionObject* object, float x, float y, float z) {
  if (object == nullptr) return;
  object->position[0] = x;
  object->position[1] = y;
  object->position[2] = z;
}

int collObjectsIntersect(CollisionObject* a, CollisionObject* b, int all, RecList* pairs) {
  if (a == nullptr || b == nullptr) return 0;
  if (!collEnsureTree(a) || !collEnsureTree(b)) return 1;
  // Boxes of an earlier rotated placement say nothing about the current one.
  if (a->refit == kCollFitStale) collObjectUpdate(a);
  if (b->refit == kCollFitStale) collObjectUpdate(b);
  const int before = all != 0 && pairs != nullptr ? pairs->count : 0;
  CollWalk w{collSideOf(a), collSideOf(b), all, pairs, false};
  collTreePairWalk(&w, a->root, b->root);
  if (w.stop) return 1;
  return all != 0 && pairs != nullptr && pairs->count > before ? 1 : 0;
}

void collObjectPlacedTriangle(const CollisionObject* object, int i, Tri3D* out) {
  if (object == nullptr || out == nullptr || object->triangles == nullptr || i < 0 ||
      i >= object->triangles->count) {
    return;
  }
  const bool identity = collIsIdentity(object->placement);
  const TriF t = collTri(object, i);
  for (int k = 0; k < 3; ++k) {
    const Point3D p = collPlaceCorner(object, t, k, identity);
    out->v[k] =
        Point3D{p.x + object->position[0], p.y + object->position[1], p.z + object->position[2]};
  }
}

int collTriTriIntersect(const Tri3D& p, const Tri3D& q) {
  const bool p12 = collSame(p.v[0], p.v[1]), p23 = collSame(p.v[1], p.v[2]);
  const bool p13 = collSame(p.v[0], p.v[2]);
  const bool q12 = collSame(q.v[0], q.v[1]), q23 = collSame(q.v[1], q.v[2]);
  const bool q13 = collSame(q.v[0], q.v[2]);
  if ((p12 && p23 && p13) || (q12 && q23 && q13)) return 0;
  if ((p12 || p23 || p13) && (q12 || q23 || q13)) return 0;

  const Point3D origin = p.v[0];
  const Point3D P[3] = {Point3D{0, 0, 0}, vecSub(p.v[1], origin), vecSub(p.v[2], origin)};
  const Point3D Q[3] = {vecSub(q.v[0], origin), vecSub(q.v[1], origin), vecSub(q.v[2], origin)};
  const Point3D e[3] = {vecSub(P[1], P[0]), vecSub(P[2], P[1]), vecSub(P[0], P[2])};
  const Point3D f[3] = {vecSub(Q[1], Q[0]), vecSub(Q[2], Q[1]), vecSub(Q[0], Q[2])};
  const Point3D n = vecCross(e[0], e[1]);
  const Point3D m = vecCross(f[0], f[1]);

  Point3D axes[17];
  int count = 0;
  axes[count++] = n;
  axes[count++] = m;
  for (const Point3D& ei : e) {
    for (const Point3D& fj : f) axes[count++] = vecCross(ei, fj);
  }
  for (const Point3D& ei : e) axes[count++] = vecCross(ei, n);
  for (const Point3D& fi : f) axes[count++] = vecCross(fi, m);

  for (const Point3D& axis : axes) {
    double pLo, pHi, qLo, qHi;
    collProject(P, axis, &pLo, &pHi);
    collProject(Q, axis, &qLo, &qHi);
    if (pLo > qHi || qLo > pHi) return 0;
  }
  return 1;
}

int collObjectOpenNode(CollisionObject* object, CollisionNode* node) {
  if (object == nullptr || node == nullptr) return 0;
  return collOpen(object, node) ? 1 : 0;
}

std::int64_t collObjectNodesHeld(const CollisionObject* object) {
  if (object == nullptr || object->nodes == nullptr) return 0;
  if (object->lazy == nullptr) return object->nodeCount;
  std::int64_t held = 0;
  for (std::int64_t c = object->lazy->pending;; c = (c + 1) / 2) {
    held += c;
    if (c == 1) break;
  }
  for (std::size_t k = 0; k < object->lazy->blocks.size(); ++k) {
    if (object->lazy->blocks[k] != nullptr) {
      held += collRunNodes(collRunLeaves(object, static_cast<int>(k)));
    }
  }
  return held;
}

void collSetLazyMinTriangles(int count) { collState.lazyMin = count; }

CollStats collObjectGetStats() { return collState.stats; }

void collObjectResetState() { collState = CollState{}; }
