// Tests of what the holder model keeps in memory, against answers that must not change: box trees
// built at their first test answer as trees built at once (same pairs in the same order, same
// box tests), a check-mesh file named for holder and head is loaded once and answers as two
// loads of two copies do, and a tree that cannot get its memory at its first test reports a
// collision and is built on a later test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coll_walk_fixture.h"
#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "holder_fixture.h"
#include "model/coll_object.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "test_stl_writers.h"

namespace {

// ---- deferred trees against trees built at once ------------------------------------------------

using Body = qdtest::Owned<TriFList, lstTriFFree>;
using Object = qdtest::Owned<CollisionObject, collObjectFree>;
using Pairs = qdtest::Owned<RecList, lstRecFree>;

Matrix4 randomRotation(std::mt19937_64& rng) { return qdtest::randomAxesRotation(rng); }
using Walk = qdtest::CollWalk;

// failAt: the allocation of the walk that fails (0: none).
Walk walk(CollisionObject* a, CollisionObject* b, int all, long failAt = 0) {
  Pairs pairs(lstRec8New(10));
  collObjectResetState();
  memTestFailAt(failAt);
  Walk w{collObjectsIntersect(a, b, all, pairs.p), {}, 0};
  memTestFailAt(0);
  w.boxTests = collObjectGetStats().boxTests;
  const auto* r = static_cast<const Rec8*>(pairs.p->items);
  for (int i = 0; i < pairs.p->count; ++i) w.pairs.emplace_back(r[i].w[0], r[i].w[1]);
  return w;
}

// How the tool-side object is moved before the walk.
enum class Move { kNone, kPlaced, kPlacedAndRefitted, kRefittedThenPlacedAgain };

void move(CollisionObject* o, Move how, const Matrix4& m1, const Matrix4& m2, const float pos[3]) {
  if (how == Move::kPlaced || how == Move::kPlacedAndRefitted) collObjectSetPlacement(o, m1);
  if (how == Move::kPlacedAndRefitted) collObjectUpdate(o);
  if (how == Move::kRefittedThenPlacedAgain) {
    collObjectSetPlacement(o, m1);
    collObjectUpdate(o);
    collObjectSetPlacement(o, m2);
  }
  collObjectSetPosition(o, pos[0], pos[1], pos[2]);
}

// Both sides deferred, the tool side moved in every way a query moves it before its first test:
// the walk finds the same pairs in the same order with the same number of box tests.
TEST(CollDeferred, AnswersAsTheTreeBuiltAtOnce) {
  geoResetState();
  Body obstacle(qdtest::floatTriList(qdtest::terrainMesh(14, 40)));
  Body tool(qdtest::floatTriList(qdtest::sphereMesh(6, 10, 4, 0, 0)));
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<float> at(-10.0f, 50.0f), up(-14.0f, 14.0f);
  const Move moves[] = {Move::kNone, Move::kPlaced, Move::kPlacedAndRefitted,
                        Move::kRefittedThenPlacedAgain};
  int met = 0;
  for (int trial = 0; trial < 48; ++trial) {
    const Move how = moves[trial % 4];
    const Matrix4 m1 = randomRotation(rng), m2 = randomRotation(rng);
    const float pos[3] = {at(rng), at(rng), up(rng)};
    const int all = trial % 3 == 0 ? 0 : 1;
    Object eagerA(collObjectNew(obstacle.p)), eagerB(collObjectNew(tool.p));
    Object lazyA(collObjectNewDeferred(obstacle.p)), lazyB(collObjectNewDeferred(tool.p));
    ASSERT_EQ(collObjectHasTree(lazyA.p), 0);
    ASSERT_EQ(lazyA.p->nodeCount, eagerA.p->nodeCount);
    move(eagerB.p, how, m1, m2, pos);
    move(lazyB.p, how, m1, m2, pos);
    const Walk eager = walk(eagerA.p, eagerB.p, all);
    const Walk lazy = walk(lazyA.p, lazyB.p, all);
    EXPECT_EQ(lazy, eager) << "trial " << trial;
    EXPECT_EQ(collObjectHasTree(lazyA.p), 1);
    if (eager.result == 1) ++met;
    // A second walk on the built trees answers the same again.
    EXPECT_EQ(walk(lazyA.p, lazyB.p, all), eager) << "trial " << trial;
  }
  EXPECT_GT(met, 8);
  EXPECT_LT(met, 44);
}

// No memory for the tree at the first test: a collision without a pair, the error record says
// so, and a later test with memory builds the tree and answers as the eager object.
TEST(CollDeferred, TreeWithoutMemoryReportsACollisionUntilBuilt) {
  geoResetState();
  Body obstacle(qdtest::floatTriList(qdtest::terrainMesh(6, 40)));
  Body tool(qdtest::floatTriList(qdtest::sphereMesh(4, 6, 2, 0, 0)));
  Object eagerA(collObjectNew(obstacle.p)), b(collObjectNew(tool.p));
  collObjectSetPosition(b.p, 100, 100, 100);  // far from the terrain: free
  ASSERT_EQ(walk(eagerA.p, b.p, 1).result, 0);
  Object lazyA(collObjectNewDeferred(obstacle.p));
  const Walk starved = walk(lazyA.p, b.p, 1, 1);
  EXPECT_EQ(starved.result, 1);
  EXPECT_TRUE(starved.pairs.empty());
  EXPECT_EQ(geoErrCode(), -1);
  EXPECT_EQ(collObjectHasTree(lazyA.p), 0);
  EXPECT_EQ(walk(lazyA.p, b.p, 1), walk(eagerA.p, b.p, 1));
  EXPECT_EQ(collObjectHasTree(lazyA.p), 1);
}

// ---- the holder model: lazy and shared against eager and separate --------------------------

using qdtest::holderTestTool;

// Every answer the queries give at the poses of the test (see holderPoseAnswers).
std::vector<qdtest::HolderAnswer> answers(const SurfaceModel& part) {
  return qdtest::holderPoseAnswers(part, 21, 5, 1.2, {-0.5, 0.3, 1.0});
}

// Copies of the triangles that views of a shared body show, kept while objects over them live.
std::vector<std::vector<TriF>> shownCopies;
std::vector<TriFList> shownLists;

// The obstacle objects rebuilt with their trees at once; an object that views a shared body in
// another order gets a copy of the triangles it shows.
void makeObstaclesEager() {
  HolderCollisionModel& m = *holderModel();
  const struct {
    TriFList* body;
    CollisionObject** object;
  } obstacles[] = {{m.partBody, &m.partObject},
                   {m.holderMeshBody, &m.holderMeshObject},
                   {m.headMeshBody, &m.headMeshObject},
                   {m.extensionObstacleBody, &m.extensionObstacleObject}};
  // The model was built since the last call: no object sees the earlier copies.
  shownCopies.clear();
  shownLists.clear();
  shownLists.reserve(8);
  for (const auto& o : obstacles) {
    if (*o.object == nullptr) continue;
    TriFList* body = o.body;
    if ((*o.object)->order != nullptr) {
      std::vector<TriF> copy;
      for (int i = 0; i < body->count; ++i) copy.push_back(collObjectTriangle(*o.object, i));
      shownCopies.push_back(std::move(copy));
      TriFList list{};
      list.count = list.capacity = body->count;
      list.items = shownCopies.back().data();
      list.xmin = body->xmin;
      list.ymin = body->ymin;
      list.zmin = body->zmin;
      list.xmax = body->xmax;
      list.ymax = body->ymax;
      list.zmax = body->zmax;
      ASSERT_LT(shownLists.size(), shownLists.capacity());
      shownLists.push_back(list);
      body = &shownLists.back();
    }
    collObjectFree(*o.object);
    *o.object = collObjectNew(body);
    ASSERT_NE(*o.object, nullptr);
  }
}

bool obstacleTreesBuilt() {
  const HolderCollisionModel& m = *holderModel();
  for (const CollisionObject* o :
       {m.partObject, m.holderMeshObject, m.headMeshObject, m.extensionObstacleObject}) {
    if (collObjectHasTree(o) != 0) return true;
  }
  return false;
}

class HolderMemoryTest : public qdtest::TempDirTest {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderResetState();
    holderQueryResetState();
    toolAssemblyResetState();
    geoResetState();
  }

  // The part's answers under both builds of the full model with the extension (the check meshes
  // and the extension's obstacle: the part itself, as a run names them when no holder mesh is
  // given) and of the simple build: built lazily with one shared mesh, and built at once from two
  // copies of the mesh file. Both kinds of answer occur.
  void compareBuilds(const std::vector<Tri3D>& tris) {
    qdtest::TriModel part(tris, qdtest::makeCutter(kCutterBall, 5, 5));
    part.m.tolerance = 0.02;
    modelBuildIndex(&part.m);
    const std::string stl = qdtest::binaryStl(tris, false);
    qdtest::writeFile("part.stl", stl);
    qdtest::writeFile("copy.stl", stl);
    const ToolAssembly a = holderTestTool();
    holderSetExtension(1, 0.0, 0.01);
    ASSERT_EQ(holderBuildModel(&part.m, &a, 0.0, "part.stl", "part.stl", "", "", 1.0, 1.0), 1);
    const HolderCollisionModel& m = *holderModel();
    EXPECT_EQ(m.headMeshBody, m.holderMeshBody);
    EXPECT_EQ(m.headMeshObject, m.holderMeshObject);
    EXPECT_FALSE(obstacleTreesBuilt());
    const std::vector<qdtest::HolderAnswer> lazy = answers(part.m);
    EXPECT_TRUE(obstacleTreesBuilt());

    ASSERT_EQ(holderBuildModel(&part.m, &a, 0.0, "part.stl", "copy.stl", "", "", 1.0, 1.0), 1);
    EXPECT_NE(m.headMeshBody, m.holderMeshBody);
    makeObstaclesEager();
    const std::vector<qdtest::HolderAnswer> eager = answers(part.m);
    ASSERT_EQ(lazy.size(), eager.size());
    int hits = 0;
    for (std::size_t k = 0; k < lazy.size(); ++k) {
      EXPECT_TRUE(lazy[k] == eager[k]) << "full build, query " << k;
      if (eager[k].code != kHolderFree) ++hits;
    }
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, static_cast<int>(eager.size()));

    holderSetExtension(0, 0.0, 0.01);
    ASSERT_EQ(holderBuildFromTool(&part.m, &a, 1.0, 1.0), 1);
    EXPECT_FALSE(obstacleTreesBuilt());
    const std::vector<qdtest::HolderAnswer> lazySimple = answers(part.m);
    ASSERT_EQ(holderBuildFromTool(&part.m, &a, 1.0, 1.0), 1);
    makeObstaclesEager();
    const std::vector<qdtest::HolderAnswer> eagerSimple = answers(part.m);
    for (std::size_t k = 0; k < eagerSimple.size(); ++k) {
      EXPECT_TRUE(lazySimple[k] == eagerSimple[k]) << "simple build, query " << k;
    }
  }
};

TEST_F(HolderMemoryTest, LazySharedModelAnswersAsEagerSeparateOne) {
  compareBuilds(qdtest::terrainMesh(16, 60));
}

TEST_F(HolderMemoryTest, RealMeshesAnswerAsEagerSeparateModels) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "pycam-textbox.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = nullptr;
    const char* why = nullptr;
    ASSERT_EQ(stlReadFile(qdtest::dataPath(name).c_str(), &list, &why), 1) << name;
    const std::vector<Tri3D> tris(list->items, list->items + list->count);
    lstBox3Free(list);
    compareBuilds(tris);
  }
}

}  // namespace
