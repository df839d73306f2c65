// coll_object.h - whether two triangle sets meet: each set is wrapped once in a binary tree of
// single-precision boxes over its float triangles, and moved rigidly by a rotation (placement)
// and a translation (position) without rebuilding the tree. The holder collision model keeps one
// object per body and moves the tool-side objects to every tool position it is asked about.
//
// Failures are recorded in the geometry error record under the source name "wcolldetect".
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/lists.h"
#include "geometry/matrix4.h"
#include "geometry/vec.h"

// One tree node. A node without children is a leaf and holds one triangle; an inner node has a
// first child and, unless it parents the last node of an odd level, a second child. The box
// (min x, min y, min z, max x, max y, max z) is narrowed to f32 outward, so it always holds what
// it bounds.
struct CollisionNode {
  CollisionNode* second;  // second child or null
  CollisionNode* first;   // first child or null
  float box[6];
  std::int32_t triangle;  // triangle index of a leaf; -1 in an inner node
};
static_assert(sizeof(CollisionNode) == 48);
static_assert(offsetof(CollisionNode, second) == 0 && offsetof(CollisionNode, first) == 8);
static_assert(offsetof(CollisionNode, box) == 16 && offsetof(CollisionNode, triangle) == 40);

// What the node boxes were last fitted under (the object's refit flag).
constexpr std::int32_t kCollFitBody = 0;     // the identity: boxes in the body's own frame
constexpr std::int32_t kCollFitCurrent = 1;  // the current placement
constexpr std::int32_t kCollFitStale = 2;    // an earlier placement other than the identity

// A box tree over a float triangle list, placed by row-vector transform (placement) and then
// shifted by position.
struct CollisionObject {
  TriFList* triangles;  // borrowed unless ownsTriangles is set
  CollisionNode* nodes;
  CollisionNode* root;
  std::int32_t nodeCount;
  Matrix4 placement;  // the identity at creation
  float position[3];
  std::int32_t ownsTriangles;  // set: collObjectFree also frees the list (never set here)
  std::int32_t refit;          // kCollFitCurrent, kCollFitBody or kCollFitStale
  // A large deferred object's tree is built from the top down to nodes over kCollLeafRun
  // triangles, each of which gets the levels below it when a walk first enters it (see
  // collNodePending); null for a tree built whole.
  struct CollLazyTree* lazy;
  // A view of a list shared with another object (collObjectNewDeferredView), owned: triangle i is
  // the list's triangle order[i], its corner k the list's corner (k + turns[i]) % 3 (no turns: k).
  // Null for an object over the list as it is.
  std::int32_t* order;
  std::uint8_t* turns;
  // Triangles read from a double list in place of the float list's items
  // (collObjectNewDeferredSource): triangle i is source triangle order[i], its corners started
  // turns[i] after their byte-wise least turn, narrowed to f32 as they are read. Null otherwise.
  const Tri3List* source;
};
static_assert(offsetof(CollisionObject, triangles) == 0 && offsetof(CollisionObject, nodes) == 8);
static_assert(offsetof(CollisionObject, root) == 16 && offsetof(CollisionObject, nodeCount) == 24);
static_assert(offsetof(CollisionObject, placement) == 32);
static_assert(offsetof(CollisionObject, position) == 160);
static_assert(offsetof(CollisionObject, ownsTriangles) == 172);
static_assert(offsetof(CollisionObject, refit) == 176 && offsetof(CollisionObject, lazy) == 184);
static_assert(offsetof(CollisionObject, order) == 192 && offsetof(CollisionObject, turns) == 200);
static_assert(offsetof(CollisionObject, source) == 208);
static_assert(sizeof(CollisionObject) == 216);

// Triangles under one node of a large deferred tree whose lower levels wait for their first walk
// (a power of two: the node sits kCollLeafLevels above the leaves).
inline constexpr int kCollLeafLevels = 5;
inline constexpr int kCollLeafRun = 1 << kCollLeafLevels;
// Deferred objects with at least this many triangles get their lower levels on first need.
inline constexpr int kCollLazyMinTriangles = 4096;

// 1 when the node's children are not built yet: an inner node (triangle -1) without a first
// child, which only a deferred object's tree has until a walk first enters it. Its box is final.
inline bool collNodePending(const CollisionNode* n) {
  return n != nullptr && n->first == nullptr && n->triangle < 0;
}

// Two points of a triangle coincide when all three coordinates differ by less than this.
inline constexpr double kCollSamePoint = 0.00001;

// Builds the tree over the list in list order, in linear time: leaf i holds triangle i; each
// level's nodes are paired two by two in order under a new parent until one node, the root,
// remains (a lone triangle is its own root). The node array has n + ceil(n/2) + ... + 1 entries
// (two for one triangle). Clears the error record first. Returns the object (placement identity,
// position 0, boxes fitted); null for a null list or one without triangles, and when memory runs
// out or the node count does not fit in 32 bits (error record -1, "wcolldetect"; nothing leaked).
// The list must outlive the object and keep its triangles while the object is used.
CollisionObject* collObjectNew(TriFList* triangles);
// The same object without its tree: the node array is allocated and filled when a walk or a
// refit first needs it (nodes and root stay null until then), so a body that is never tested
// costs no nodes. The tree then built is the one collObjectNew builds, its boxes fitted in the
// body frame and refitted under a rotated placement set before, so every answer equals the
// eager object's. Returns null as collObjectNew does, except that the node array is not
// allocated here; when it cannot be allocated later, the walk reports a collision (see
// collObjectsIntersect) and the error record says -1, "wcolldetect".
// Departure, the same answers: an object of kCollLazyMinTriangles triangles or more (see
// collSetLazyMinTriangles) builds only the levels from the nodes over kCollLeafRun triangles up,
// their boxes as the whole tree has them; the levels below such a node are built when a walk
// enters it (collObjectOpenNode), so a walk that only reaches part of a large obstacle costs the
// nodes of that part. Every walk visits the same nodes in the same order as on the whole tree.
// A refit (collObjectUpdate, or a walk under a rotated placement whose boxes are stale) builds
// the whole tree first.
CollisionObject* collObjectNewDeferred(TriFList* triangles);
// A deferred object over the list seen through order and turns (see CollisionObject): the
// object a deferred object over a list holding triangle order[i], turned by turns[i], as its
// triangle i would be, answering as that one in every walk, without a second copy of the
// triangles. order holds one index per triangle of the list, each below its count (a permutation
// in the holder model's use); turns (may be null) one value of 0, 1 or 2 per triangle. The object
// takes order and turns (framework heap), and frees them with itself or at once when it returns
// null: as collObjectNewDeferred, and for an order index out of range or a turn above 2 (error
// record -20).
CollisionObject* collObjectNewDeferredView(TriFList* triangles, std::int32_t* order,
                                           std::uint8_t* turns);
// A deferred object over the triangles of a double list, without a float copy of them: its
// triangle i is source triangle order[i] with its corners taken from turns[i] (0, 1 or 2; null:
// 0) after their byte-wise least turn (modelTriLeastTurn), each coordinate narrowed to f32 as
// collObjectTriangle reads it, so the object answers as a deferred object over the float list of
// those triangles would, also after the source's corners were turned in place. header is a list
// without items whose count is the object's triangle count (its box may be set); the object
// borrows it and the source, which must outlive it unchanged but for such turns. The object
// takes order and turns (framework heap) and frees them with itself or at once when it returns
// null: for a null source or order, a header with items or without triangles, an order index
// outside the source or a turn above 2 (error record -20), or when memory runs out (-1).
CollisionObject* collObjectNewDeferredSource(TriFList* header, const Tri3List* source,
                                             std::int32_t* order, std::uint8_t* turns);
// Triangle i of the object as its tree holds it, in the body frame (through the object's view
// when it has one). i must lie below the list's count.
TriF collObjectTriangle(const CollisionObject* object, int i);
// Builds the levels below a pending node (collNodePending) of the object's tree, as the whole tree
// has them. 1 when the node has its children (also when it had them, or is a leaf); 0 for null
// arguments or when memory runs out (error record -1, "wcolldetect"; the node stays pending).
int collObjectOpenNode(CollisionObject* object, CollisionNode* node);
// Nodes held by the object's tree now (0 without a tree): the whole tree's count once built
// whole, fewer while a deferred tree waits for walks to enter its lower levels.
std::int64_t collObjectNodesHeld(const CollisionObject* object);
// Test seam: the least triangle count of a deferred object whose lower levels wait for a walk
// (kCollLazyMinTriangles at reset; a value below 2 * kCollLeafRun means 2 * kCollLeafRun).
void collSetLazyMinTriangles(int count);
// 1 when the object's tree has been built (always for collObjectNew), else 0 (also for null).
int collObjectHasTree(const CollisionObject* object);
// Builds the tree of a deferred object that has none yet, as a walk or a refit would. 1 when the
// object has its tree; 0 for null or when memory runs out (error record -1, "wcolldetect").
int collObjectEnsureTree(CollisionObject* object);
// Frees the node array, the list when owned, and the object. Null is ignored.
void collObjectFree(CollisionObject* object);

// Copies the placement; the boxes now belong to an earlier placement until collObjectUpdate.
// Null is ignored.
void collObjectSetPlacement(CollisionObject* object, const Matrix4& placement);
// Refits every node box under the current placement and marks the boxes current (a deferred
// object gets its tree first; without memory for it nothing changes). Null is ignored.
void collObjectUpdate(CollisionObject* object);
// Sets the translation added after the placement; never needs a refit. Null is ignored.
void collObjectSetPosition(CollisionObject* object, float x, float y, float z);

// 1 when a triangle of a meets a triangle of b (touching counts), else 0 (also when either is
// null). With all = 0 the walk stops at the first meeting pair; with all non-zero and a pair list
// every meeting pair is appended (first object's triangle, second object's triangle). A pair list
// given with all = 0 receives the first pair. A pair that cannot be appended (no list, or the
// list cannot grow) ends the walk as a found collision. Stored boxes are used as they are when
// they were fitted under the current placement, or in the body frame under a placement whose
// rotation and translation are the identity; body-frame boxes under another placement are
// widened through their transformed corners; an object whose boxes belong to an earlier
// non-identity placement is refitted first. A deferred object gets its tree first; when memory
// for it runs out the answer is 1 (a collision, the side that never lets a tool through) with
// no pair appended.
int collObjectsIntersect(CollisionObject* a, CollisionObject* b, int all, RecList* pairs);

// Triangle i of the object as the tests see it: every corner transformed by the placement, then
// shifted by the position, in double. Writes nothing for a null object or i out of range.
void collObjectPlacedTriangle(const CollisionObject* object, int i, Tri3D* out);

// The exact triangle test on placed triangles: 1 when p and q meet (touching counts), else 0.
// A triangle whose three corners coincide (kCollSamePoint) meets nothing, and two triangles that
// each have a coinciding pair of corners do not meet. Otherwise the triangles are apart exactly
// when one of the 17 axes n, m, ei x fj, ei x n, fi x m (n, m the normals, ei, fi the edges)
// separates their projections strictly.
int collTriTriIntersect(const Tri3D& p, const Tri3D& q);

// Work counters of the walks since the last reset, for benchmarks: box pairs compared and
// triangle pairs tested.
struct CollStats {
  std::uint64_t boxTests;
  std::uint64_t triTests;
};
CollStats collObjectGetStats();
// Test seam and run-start reset: the counters back to 0.
void collObjectResetState();
