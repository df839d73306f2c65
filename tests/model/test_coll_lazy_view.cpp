// Tests of the ways a large obstacle's collision object saves memory without changing an
// answer: a deferred tree whose lower levels wait for the first walk that enters them, an object
// that sees a list shared with another object through an order and corner turns, and an object
// that reads a double list (the part's own triangles) with no float copy at all. The
// oracles: the whole tree built at once over the same list, and an object over an explicit copy
// of the triangles the view shows; both must give the same pairs in the same order with the same
// box tests, and the solid walk the same answer and triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "coll_walk_fixture.h"
#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "model/coll_object.h"
#include "model/holder_solid.h"
#include "model_fixture.h"

namespace {

using Body = qdtest::Owned<TriFList, lstTriFFree>;
using Object = qdtest::Owned<CollisionObject, collObjectFree>;
using Pairs = qdtest::Owned<RecList, lstRecFree>;
using Solid = qdtest::Owned<HolderSolid, holderSolidFree>;

Matrix4 randomRotation(std::mt19937_64& rng) { return qdtest::randomAxesRotation(rng); }
using Walk = qdtest::CollWalk;

// (The counters are read before and after: a reset would also reset the lazy threshold.)
Walk walk(CollisionObject* a, CollisionObject* b, int all, long failAt = 0) {
  Pairs pairs(lstRec8New(10));
  const std::uint64_t before = collObjectGetStats().boxTests;
  memTestFailAt(failAt);
  Walk w{collObjectsIntersect(a, b, all, pairs.p), {}, 0};
  memTestFailAt(0);
  w.boxTests = collObjectGetStats().boxTests - before;
  const auto* r = static_cast<const Rec8*>(pairs.p->items);
  for (int i = 0; i < pairs.p->count; ++i) w.pairs.emplace_back(r[i].w[0], r[i].w[1]);
  return w;
}

// A holder of two bands: a cone from the tip and a cylinder above it.
HolderSolid* twoBands() {
  HolderSolid* s = holderSolidNew(2);
  holderSolidSetBand(s, 0, HolderBand{0.5, 0.0, 3.0, 3.0, std::cos(3.14159265358979 / 24), 24});
  holderSolidSetBand(s, 1, HolderBand{3.0, 3.0, 3.0, 30.0, std::cos(3.14159265358979 / 24), 24});
  holderSolidFinish(s);
  return s;
}

HolderPose pose(const Point3D& tip, double tilt, double turn) {
  const Point3D z{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)};
  Point3D y, x;
  if (vecCrossUnit(z, Point3D{0, 0, 1}, &y) != 0) vecCrossUnit(z, Point3D{0, 1, 0}, &y);
  vecCrossUnit(y, z, &x);
  const Point3D t{static_cast<float>(tip.x), static_cast<float>(tip.y), static_cast<float>(tip.z)};
  return HolderPose{t, x, y, z};
}

// The solid's answer and triangle at a pose.
std::pair<int, int> solidAnswer(const HolderSolid* s, const HolderPose& p, CollisionObject* o) {
  int triangle = -7;
  const int r = holderSolidMeetsObject(s, p, o, &triangle);
  return {r, triangle};
}

class CollLazyView : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    collObjectResetState();
    holderSolidResetState();
    geoResetState();
    memTestFailAt(0);
  }
};

// A dense terrain of 7 200 triangles (lower levels waiting from 64 triangles on): tools walked
// against it at random places, placed and refitted in every way, find the pairs of the whole tree
// in its order with the same box tests; a local walk builds only part of the tree; the solid walk
// answers with the same triangle; a refit builds the whole tree, after which it still answers so.
TEST_F(CollLazyView, LazyLowerLevelsAnswerAsTheWholeTree) {
  collSetLazyMinTriangles(0);
  Body obstacle(qdtest::floatTriList(qdtest::terrainMesh(60, 60)));
  Body tool(qdtest::floatTriList(qdtest::sphereMesh(6, 10, 3, 0, 0)));
  Object eager(collObjectNew(obstacle.p));
  Object eagerTool(collObjectNew(tool.p));
  ASSERT_NE(eager.p, nullptr);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<float> at(-5.0f, 65.0f), up(-12.0f, 12.0f);
  int met = 0, partial = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Object lazy(collObjectNewDeferred(obstacle.p));
    ASSERT_EQ(collObjectEnsureTree(lazy.p), 1);
    EXPECT_LT(collObjectNodesHeld(lazy.p), lazy.p->nodeCount / 10);
    for (int a = 0; a < 6; ++a) ASSERT_EQ(lazy.p->root->box[a], eager.p->root->box[a]);
    const Matrix4 m = randomRotation(rng);
    if (trial % 2 == 1) {
      collObjectSetPlacement(eagerTool.p, m);
      if (trial % 4 == 1) collObjectUpdate(eagerTool.p);
    }
    collObjectSetPosition(eagerTool.p, at(rng), at(rng), up(rng));
    const int all = trial % 3 == 0 ? 0 : 1;
    const Walk want = walk(eager.p, eagerTool.p, all);
    EXPECT_EQ(walk(lazy.p, eagerTool.p, all), want) << "trial " << trial;
    EXPECT_EQ(walk(lazy.p, eagerTool.p, all), want) << "trial " << trial << ", again";
    // The obstacle on the other side of the walk.
    const Walk swapped = walk(eagerTool.p, eager.p, all);
    EXPECT_EQ(walk(eagerTool.p, lazy.p, all), swapped) << "trial " << trial;
    if (want.result == 1) ++met;
    if (collObjectNodesHeld(lazy.p) < lazy.p->nodeCount) ++partial;
  }
  EXPECT_GT(met, 4);
  EXPECT_LT(met, 55);
  EXPECT_GT(partial, 45);

  Solid solid(twoBands());
  Object lazy(collObjectNewDeferred(obstacle.p));
  int hits = 0;
  for (int k = 0; k < 300; ++k) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const Point3D tip{70.0 * u(rng) - 5.0, 70.0 * u(rng) - 5.0, 24.0 * u(rng) - 12.0};
    const HolderPose p = pose(tip, k % 3 == 0 ? 0.0 : 0.8 * u(rng), 6.283 * u(rng));
    const std::pair<int, int> want = solidAnswer(solid.p, p, eager.p);
    ASSERT_EQ(solidAnswer(solid.p, p, lazy.p), want) << "pose " << k;
    if (want.first == 1) ++hits;
  }
  EXPECT_GT(hits, 30);
  EXPECT_LT(hits, 270);

  // A refit of the lazy object builds the whole tree, whose boxes are the eager object's.
  const Matrix4 m = randomRotation(rng);
  collObjectSetPlacement(lazy.p, m);
  collObjectSetPlacement(eager.p, m);
  collObjectUpdate(lazy.p);
  collObjectUpdate(eager.p);
  EXPECT_EQ(collObjectNodesHeld(lazy.p), lazy.p->nodeCount);
  collObjectSetPosition(eagerTool.p, 30, 30, 0);
  EXPECT_EQ(walk(lazy.p, eagerTool.p, 1), walk(eager.p, eagerTool.p, 1));
}

// Below the least count the deferred tree is built whole at its first need, as before.
TEST_F(CollLazyView, SmallDeferredTreesAreBuiltWhole) {
  Body obstacle(qdtest::floatTriList(qdtest::terrainMesh(20, 60)));  // 800 triangles
  Object lazy(collObjectNewDeferred(obstacle.p));
  ASSERT_EQ(collObjectEnsureTree(lazy.p), 1);
  EXPECT_EQ(collObjectNodesHeld(lazy.p), lazy.p->nodeCount);
}

// No memory for a lower level when a walk enters it: the walk reports a collision without a pair
// and the error record says so; a later walk with memory answers as the whole tree. The same for
// the solid walk (-1, which its callers count as a collision).
TEST_F(CollLazyView, LowerLevelWithoutMemoryReportsACollision) {
  collSetLazyMinTriangles(0);
  Body obstacle(qdtest::floatTriList(qdtest::terrainMesh(30, 60)));
  Body tool(qdtest::floatTriList(qdtest::sphereMesh(4, 6, 1, 0, 0)));
  Object eager(collObjectNew(obstacle.p));
  Object b(collObjectNew(tool.p));
  Solid solid(twoBands());
  int tried = 0, walks = 0, solids = 0;
  for (double x = 2; x < 60 && (walks < 3 || solids < 3); x += 7) {
    for (double y = 2; y < 60 && (walks < 3 || solids < 3); y += 7) {
      for (double z = -10; z < 12; z += 2.5) {
        ++tried;
        collObjectSetPosition(b.p, static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(z));
        const Walk want = walk(eager.p, b.p, 1);
        // A free place whose walk enters a lower level of the lazy tree.
        Object probe(collObjectNewDeferred(obstacle.p));
        ASSERT_EQ(collObjectEnsureTree(probe.p), 1);
        const std::int64_t top = collObjectNodesHeld(probe.p);
        ASSERT_EQ(walk(probe.p, b.p, 1), want);
        if (want.result == 0 && collObjectNodesHeld(probe.p) > top && walks < 3) {
          ++walks;
          Object lazy(collObjectNewDeferred(obstacle.p));
          ASSERT_EQ(collObjectEnsureTree(lazy.p), 1);
          geoErrReset();
          const Walk starved = walk(lazy.p, b.p, 1, 1);
          EXPECT_EQ(starved.result, 1);
          EXPECT_TRUE(starved.pairs.empty());
          EXPECT_EQ(geoErrCode(), -1);
          EXPECT_EQ(walk(lazy.p, b.p, 1), want);
        }
        const HolderPose p = pose(Point3D{x, y, z}, 0.3, 1.0);
        Object probe2(collObjectNewDeferred(obstacle.p));
        ASSERT_EQ(collObjectEnsureTree(probe2.p), 1);
        const std::pair<int, int> whole = solidAnswer(solid.p, p, eager.p);
        ASSERT_EQ(solidAnswer(solid.p, p, probe2.p), whole);
        if (whole.first == 0 && collObjectNodesHeld(probe2.p) > top && solids < 3) {
          ++solids;
          Object lazy(collObjectNewDeferred(obstacle.p));
          ASSERT_EQ(collObjectEnsureTree(lazy.p), 1);
          memTestFailAt(1);
          const int r = holderSolidMeetsObject(solid.p, p, lazy.p, nullptr);
          memTestFailAt(0);
          EXPECT_EQ(r, -1);
          EXPECT_EQ(solidAnswer(solid.p, p, lazy.p), whole);
        }
      }
    }
  }
  EXPECT_EQ(walks, 3) << tried;
  EXPECT_EQ(solids, 3) << tried;
}

// The triangles a view shows: triangle order[i] of the list, corners turned by turns[i].
std::vector<Tri3D> shown(const std::vector<Tri3D>& list, const std::vector<std::int32_t>& order,
                         const std::vector<std::uint8_t>& turns) {
  std::vector<Tri3D> out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Tri3D& t = list[static_cast<std::size_t>(order[i])];
    const int k = turns[i];
    out.push_back(Tri3D{{t.v[k], t.v[(k + 1) % 3], t.v[(k + 2) % 3]}});
  }
  return out;
}

template <typename T>
T* heapCopy(const std::vector<T>& v) {
  auto* p = static_cast<T*>(memAllocZero(v.size() * sizeof(T)));
  std::copy(v.begin(), v.end(), p);
  return p;
}

// The order and corner turns of a view of n triangles: the list shuffled in runs of 64, as two
// grids order one part (neighbours stay mostly together), each triangle turned at random.
struct ViewOrder {
  std::vector<std::int32_t> order;
  std::vector<std::uint8_t> turns;
};
ViewOrder shuffledInRuns(int n, std::mt19937_64& rng) {
  ViewOrder v{std::vector<std::int32_t>(static_cast<std::size_t>(n)),
              std::vector<std::uint8_t>(static_cast<std::size_t>(n))};
  std::iota(v.order.begin(), v.order.end(), 0);
  for (int i = 0; i + 64 <= n; i += 64) {
    std::shuffle(v.order.begin() + i, v.order.begin() + i + 64, rng);
  }
  for (auto& t : v.turns) t = static_cast<std::uint8_t>(rng() % 3);
  return v;
}

// An object that shows triangles through an order and turns answers as the object over a float
// copy of them: its triangles are the copy's bit for bit, and a turned tool walked at `walks`
// random places and a two-band holder at `poses` random poses meet the same pairs and triangles.
void expectAnswersAsCopy(CollisionObject* view, CollisionObject* plain, const TriFList* copy,
                         std::mt19937_64& rng, int walks, int poses) {
  for (int i = 0; i < copy->count; ++i) {
    const TriF t = collObjectTriangle(view, i);
    ASSERT_EQ(std::memcmp(&t, &copy->items[i], sizeof(TriF)), 0) << i;
  }
  Body tool(qdtest::floatTriList(qdtest::sphereMesh(6, 10, 3, 0, 0)));
  Object b(collObjectNew(tool.p));
  std::uniform_real_distribution<float> at(-5.0f, 65.0f), up(-12.0f, 12.0f);
  for (int trial = 0; trial < walks; ++trial) {
    collObjectSetPlacement(b.p, randomRotation(rng));
    collObjectSetPosition(b.p, at(rng), at(rng), up(rng));
    EXPECT_EQ(walk(view, b.p, trial % 2), walk(plain, b.p, trial % 2)) << trial;
  }
  Solid solid(twoBands());
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < poses; ++k) {
    const Point3D tip{70.0 * u(rng) - 5.0, 70.0 * u(rng) - 5.0, 24.0 * u(rng) - 12.0};
    const HolderPose p = pose(tip, 0.8 * u(rng), 6.283 * u(rng));
    ASSERT_EQ(solidAnswer(solid.p, p, view), solidAnswer(solid.p, p, plain)) << k;
  }
}

// The root box noted for the view is the one noted for the object over the copy. A note is kept by
// the object's address (and its list's): notes of objects freed before are forgotten first, as
// the collision model forgets its notes when it frees its objects, or a new object at a freed
// one's address would be taken as noted already.
void expectSameNotedBox(CollisionObject* view, CollisionObject* plain) {
  holderSolidForgetObstacles();
  float a[6], c[6];
  ASSERT_EQ(holderSolidNoteObstacle(view), 1);
  ASSERT_EQ(holderSolidNoteObstacle(plain), 1);
  ASSERT_EQ(holderSolidNotedBox(view, a), 1);
  ASSERT_EQ(holderSolidNotedBox(plain, c), 1);
  EXPECT_EQ(std::memcmp(a, c, sizeof a), 0);
}

// A view of a shuffled list with turned corners, lazy or not: its triangles are the copy's bit for
// bit, and every walk and solid answer is the copy's object's.
TEST_F(CollLazyView, ViewAnswersAsAnObjectOverTheTrianglesItShows) {
  collSetLazyMinTriangles(0);
  const std::vector<Tri3D> list = qdtest::terrainMesh(40, 60);
  std::mt19937_64 rng(23);
  const ViewOrder v = shuffledInRuns(static_cast<int>(list.size()), rng);
  Body shared(qdtest::floatTriList(list));
  Body copy(qdtest::floatTriList(shown(list, v.order, v.turns)));
  Object view(collObjectNewDeferredView(shared.p, heapCopy(v.order), heapCopy(v.turns)));
  Object plain(collObjectNew(copy.p));
  ASSERT_NE(view.p, nullptr);
  expectAnswersAsCopy(view.p, plain.p, copy.p, rng, 20, 100);
  if (HasFatalFailure()) return;
  // The noted root box of the view is the copy's.
  expectSameNotedBox(view.p, plain.p);
}

// Each triangle with its corners started at their byte-wise least turn (found by trying all three).
std::vector<Tri3D> leastTurned(std::vector<Tri3D> list) {
  for (Tri3D& t : list) {
    Tri3D best = t;
    for (int k = 1; k < 3; ++k) {
      const Tri3D c{{t.v[k], t.v[(k + 1) % 3], t.v[(k + 2) % 3]}};
      if (std::memcmp(&c, &best, sizeof(Tri3D)) < 0) best = c;
    }
    t = best;
  }
  return list;
}

// Every triangle's corners turned in place by a random turn, as the collision candidates turn a
// part's triangles while a run goes on.
void turnInPlace(Tri3List* list, std::mt19937_64& rng) {
  for (int i = 0; i < list->count; ++i) {
    Tri3D& t = list->items[i];
    const int k = static_cast<int>(rng() % 3);
    t = Tri3D{{t.v[k], t.v[(k + 1) % 3], t.v[(k + 2) % 3]}};
  }
}

// A list without items that stands for count triangles (the body of an object over a source).
TriFList* header(int count) {
  TriFList* h = lstTriFNew(0);
  memFree(h->items);
  h->items = nullptr;
  h->capacity = 0;
  h->count = count;
  return h;
}

// An object over a double list through an order and turns from each triangle's least turn, lazy
// or not: its triangles are those of a float copy bit for bit, also after the list's corners were
// turned in place, and every walk and solid answer is the copy's object's.
TEST_F(CollLazyView, SourceAnswersAsAnObjectOverTheTrianglesItShows) {
  for (const int lazyMin : {0, 1 << 20}) {
    SCOPED_TRACE(lazyMin);
    collSetLazyMinTriangles(lazyMin);
    const std::vector<Tri3D> least = leastTurned(qdtest::terrainMesh(40, 60));
    const int n = static_cast<int>(least.size());
    std::mt19937_64 rng(29);
    const ViewOrder v = shuffledInRuns(n, rng);
    qdtest::Owned<Tri3List, lstBox3Free> source(lstTri3New(n));
    for (const Tri3D& t : least) lstTri3Append(source.p, t);
    turnInPlace(source.p, rng);
    Body head(header(n));
    Body copy(qdtest::floatTriList(shown(least, v.order, v.turns)));
    Object view(
        collObjectNewDeferredSource(head.p, source.p, heapCopy(v.order), heapCopy(v.turns)));
    Object plain(collObjectNew(copy.p));
    ASSERT_NE(view.p, nullptr);
    for (int round = 0; round < 2; ++round) {
      expectAnswersAsCopy(view.p, plain.p, copy.p, rng, 10, 50);
      if (HasFatalFailure()) return;
      turnInPlace(source.p, rng);  // the second round reads the list turned again
    }
    expectSameNotedBox(view.p, plain.p);
  }
}

// An object over a source whose order or turns leave it, or whose body holds items of its own, is
// refused (bad argument), its arrays freed.
TEST_F(CollLazyView, SourceOutsideTheListIsRefused) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(3, 10);
  const int n = static_cast<int>(tris.size());
  qdtest::Owned<Tri3List, lstBox3Free> source(lstTri3New(n));
  for (const Tri3D& t : tris) lstTri3Append(source.p, t);
  Body head(header(n));
  Body items(qdtest::floatTriList(tris));
  std::vector<std::int32_t> order(static_cast<std::size_t>(n), 0);
  std::vector<std::uint8_t> turns(static_cast<std::size_t>(n), 0);
  struct Case {
    const char* what;
    TriFList* body;
    int at;  // order index set out of range (-2: none)
    int value;
    std::uint8_t turn;
  } cases[] = {{"order past the end", head.p, 5, n, 0},
               {"order below zero", head.p, 5, -1, 0},
               {"a turn of 3", head.p, -2, 0, 3},
               {"a body with items", items.p, -2, 0, 0}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> o = order;
    std::vector<std::uint8_t> t = turns;
    if (c.at >= 0) o[static_cast<std::size_t>(c.at)] = c.value;
    t[2] = c.turn;
    EXPECT_EQ(collObjectNewDeferredSource(c.body, source.p, heapCopy(o), heapCopy(t)), nullptr)
        << c.what;
    EXPECT_EQ(geoErrCode(), kGeoBadArgument) << c.what;
  }
  EXPECT_EQ(collObjectNewDeferredSource(head.p, source.p, nullptr, heapCopy(turns)), nullptr);
  EXPECT_EQ(collObjectNewDeferredSource(head.p, nullptr, heapCopy(order), nullptr), nullptr);
  Object ok(collObjectNewDeferredSource(head.p, source.p, heapCopy(order), heapCopy(turns)));
  EXPECT_NE(ok.p, nullptr);
}

// A view whose order or turns leave the list is refused (bad argument), its arrays freed.
TEST_F(CollLazyView, ViewOutsideTheListIsRefused) {
  Body list(qdtest::floatTriList(qdtest::terrainMesh(3, 10)));
  const int n = list.p->count;
  std::vector<std::int32_t> order(static_cast<std::size_t>(n), 0);
  std::vector<std::uint8_t> turns(static_cast<std::size_t>(n), 0);
  order[5] = n;
  EXPECT_EQ(collObjectNewDeferredView(list.p, heapCopy(order), nullptr), nullptr);
  EXPECT_EQ(geoErrCode(), kGeoBadArgument);
  order[5] = -1;
  EXPECT_EQ(collObjectNewDeferredView(list.p, heapCopy(order), heapCopy(turns)), nullptr);
  order[5] = 1;
  turns[2] = 3;
  EXPECT_EQ(collObjectNewDeferredView(list.p, heapCopy(order), heapCopy(turns)), nullptr);
  EXPECT_EQ(collObjectNewDeferredView(list.p, nullptr, heapCopy(turns)), nullptr);
  turns[2] = 2;
  Object ok(collObjectNewDeferredView(list.p, heapCopy(order), heapCopy(turns)));
  EXPECT_NE(ok.p, nullptr);
}

}  // namespace
