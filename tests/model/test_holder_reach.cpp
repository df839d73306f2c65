// Tests of the holder model's untouched obstacles: a solid that misses an obstacle's whole box
// answers from the box noted at the build, without building the obstacle's tree, and every answer
// stays the one the walk gives with the tree built at its first test (the oracle: the same model
// with the noted boxes forgotten).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "holder_fixture.h"
#include "model/coll_object.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/holder_solid.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "test_stl_writers.h"

namespace {

using Body = qdtest::Owned<TriFList, lstTriFFree>;
using Object = qdtest::Owned<CollisionObject, collObjectFree>;
using Solid = qdtest::Owned<HolderSolid, holderSolidFree>;

// A holder of three bands: a cone, a cylinder and a flat ring on top.
HolderSolid* threeBands(double z0) {
  HolderSolid* s = holderSolidNew(3);
  holderSolidSetBand(s, 0, HolderBand{2.0, z0, 6.0, z0 + 4.0, std::cos(3.14159265358979 / 24), 24});
  holderSolidSetBand(
      s, 1, HolderBand{6.0, z0 + 4.0, 6.0, z0 + 20.0, std::cos(3.14159265358979 / 40), 40});
  holderSolidSetBand(
      s, 2, HolderBand{6.0, z0 + 20.0, 0.0, z0 + 20.0, std::cos(3.14159265358979 / 40), 40});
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

// The noted box is the tree's root box, bit for bit, for lists of one, two and odd counts, with
// signed zeros, and for a dense generated terrain.
TEST(HolderSolidNote, NotedBoxIsTheRootBox) {
  geoResetState();
  std::vector<std::vector<Tri3D>> sets;
  sets.push_back({Tri3D{{{0.0, -0.0, 1.0}, {2.0, 0.5, -0.0}, {-0.0, 3.0, 0.25}}}});
  sets.push_back(qdtest::sphereMesh(3, 5, 2.0, 1.0, -1.0));
  sets.push_back(qdtest::terrainMesh(41, 60.0));
  sets.back().pop_back();  // an odd count
  for (const auto& tris : sets) {
    Body body(qdtest::floatTriList(tris));
    Object o(collObjectNewDeferred(body.p));
    ASSERT_EQ(holderSolidNoteObstacle(o.p), 1);
    EXPECT_EQ(holderSolidNoteObstacle(o.p), 0);  // once
    float noted[6];
    ASSERT_EQ(holderSolidNotedBox(o.p, noted), 1);
    ASSERT_EQ(collObjectEnsureTree(o.p), 1);
    for (int a = 0; a < 6; ++a) EXPECT_EQ(noted[a], o.p->root->box[a]) << tris.size() << " " << a;
    holderSolidForgetObstacles();
    EXPECT_EQ(holderSolidNotedBox(o.p, noted), 0);
  }
  // A corner that is not a number gets no box: the walk builds the tree as before.
  Body bad(qdtest::floatTriList(qdtest::sphereMesh(3, 5, 2.0, 0.0, 0.0)));
  bad.p->items[3].v[4] = std::nanf("");
  Object o(collObjectNewDeferred(bad.p));
  EXPECT_EQ(holderSolidNoteObstacle(o.p), 0);
  EXPECT_EQ(holderSolidNoteObstacle(nullptr), 0);
}

// Poses around and across the obstacle's box, many just inside or outside its faces: the walk over
// a noted obstacle answers as the walk over one without a note (same answer, same triangle), and
// its tree is built only when the solid reaches into the box.
TEST(HolderSolidNote, WalkAnswersAsWithoutTheNote) {
  geoResetState();
  holderSolidResetState();
  Body body(qdtest::floatTriList(qdtest::terrainMesh(30, 60.0)));
  Solid solid(threeBands(25.0));
  Object plain(collObjectNewDeferred(body.p));
  float box[6];
  {
    Object o(collObjectNewDeferred(body.p));
    ASSERT_EQ(holderSolidNoteObstacle(o.p), 1);
    ASSERT_EQ(holderSolidNotedBox(o.p, box), 1);
    holderSolidForgetObstacles();
  }
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0), near(-0.05, 0.05);
  const HolderSolid& s = *solid.p;
  int fromBox = 0, walked = 0, hits = 0;
  for (int k = 0; k < 400; ++k) {
    Point3D tip{box[0] + (box[3] - box[0]) * (1.4 * u(rng) - 0.2),
                box[1] + (box[4] - box[1]) * (1.4 * u(rng) - 0.2), 0.0};
    const int kind = k % 4;
    const double tilt = kind == 0 ? 0.0 : 0.6 * u(rng);
    // Heights where the solid's lowest band passes the box's top, or its side passes a side.
    tip.z = kind == 3 ? box[5] - s.zmin - 20.0 * u(rng) : box[5] - s.zmin + near(rng);
    if (kind == 2) tip.x = (u(rng) < 0.5 ? box[0] - s.rmax : box[3] + s.rmax) + near(rng);
    const HolderPose p = pose(tip, tilt, 6.283 * u(rng));
    int ti = -7, tj = -7;
    holderSolidResetState();
    const int want = holderSolidMeetsObject(solid.p, p, plain.p, &ti);
    holderSolidResetState();
    Object noted(collObjectNewDeferred(body.p));
    ASSERT_EQ(holderSolidNoteObstacle(noted.p), 1);
    const int got = holderSolidMeetsObject(solid.p, p, noted.p, &tj);
    ASSERT_EQ(got, want) << "pose " << k;
    ASSERT_EQ(tj, ti) << "pose " << k;
    if (want == 1) ++hits;
    if (collObjectHasTree(noted.p) == 0) {
      ++fromBox;
      EXPECT_EQ(got, 0);
    } else {
      ++walked;
    }
    holderSolidForgetObstacles();
  }
  EXPECT_GT(fromBox, 40);
  EXPECT_GT(walked, 40);
  EXPECT_GT(hits, 20);
  EXPECT_LT(hits, 380);
}

class HolderReachTest : public qdtest::TempDirTest {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderResetState();
    holderQueryResetState();
    holderSolidResetState();
    toolAssemblyResetState();
    geoResetState();
  }

  // The full build with the extension, the part named as both check meshes (as a run names it):
  // the answers of a table of poses, tilted and vertical, with the noted boxes and with them
  // forgotten (every walk then builds its tree first), identical; poses that keep the holder and
  // head above the part leave the check mesh's tree unbuilt.
  void compare(const std::vector<Tri3D>& tris) {
    qdtest::TriModel part(tris, qdtest::makeCutter(kCutterBall, 5, 5));
    part.m.tolerance = 0.02;
    modelBuildIndex(&part.m);
    qdtest::writeFile("part.stl", qdtest::binaryStl(tris, false));
    const ToolAssembly a = qdtest::holderTestTool();
    holderSetExtension(1, 0.0, 0.01);
    const HolderCollisionModel& m = *holderModel();
    const auto build = [&] {
      return holderBuildModel(&part.m, &a, 0.0, "part.stl", "part.stl", "", "", 1.0, 1.0);
    };
    // Vertical poses on the part's top: the extension reaches the part, the holder does not.
    ASSERT_EQ(build(), 1);
    const Point3D lo = part.m.boxMin, hi = part.m.boxMax;
    std::vector<int> low;
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const Point3D p{lo.x + (hi.x - lo.x) * i / 8, lo.y + (hi.y - lo.y) * j / 8, hi.z - 0.5};
        low.push_back(holderQueryCollision(p, Point3D{0, 0, 1}, nullptr));
        low.push_back(holderQueryVertical(p));
      }
    }
    EXPECT_EQ(collObjectHasTree(m.holderMeshObject), 0);
    EXPECT_EQ(collObjectHasTree(m.extensionObstacleObject), 1);
    ASSERT_EQ(build(), 1);
    holderSolidForgetObstacles();
    std::vector<int> lowOld;
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const Point3D p{lo.x + (hi.x - lo.x) * i / 8, lo.y + (hi.y - lo.y) * j / 8, hi.z - 0.5};
        lowOld.push_back(holderQueryCollision(p, Point3D{0, 0, 1}, nullptr));
        lowOld.push_back(holderQueryVertical(p));
      }
    }
    EXPECT_EQ(low, lowOld);
    EXPECT_EQ(collObjectHasTree(m.holderMeshObject), 1);

    // Tilted poses at heights from inside the part to far above it.
    const std::initializer_list<double> heights = {-0.5, 0.3, 1.0, 2.5};
    ASSERT_EQ(build(), 1);
    const std::vector<qdtest::HolderAnswer> got =
        qdtest::holderPoseAnswers(part.m, 9, 6, 1.2, heights);
    ASSERT_EQ(build(), 1);
    holderSolidForgetObstacles();
    const std::vector<qdtest::HolderAnswer> want =
        qdtest::holderPoseAnswers(part.m, 9, 6, 1.2, heights);
    ASSERT_EQ(got.size(), want.size());
    int hits = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_TRUE(got[k] == want[k]) << "query " << k;
      if (want[k].code != kHolderFree) ++hits;
    }
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, static_cast<int>(want.size()));
  }
};

TEST_F(HolderReachTest, DenseMeshAnswersAsWithTreesBuiltAtFirstTest) {
  compare(qdtest::terrainMesh(60, 60.0));
}

TEST_F(HolderReachTest, RealMeshesAnswerAsWithTreesBuiltAtFirstTest) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcor.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = nullptr;
    const char* why = nullptr;
    ASSERT_EQ(stlReadFile(qdtest::dataPath(name).c_str(), &list, &why), 1) << name;
    const std::vector<Tri3D> tris(list->items, list->items + list->count);
    lstBox3Free(list);
    compare(tris);
  }
}

}  // namespace
