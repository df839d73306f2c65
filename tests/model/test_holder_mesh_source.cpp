// Tests of where the holder model's check mesh comes from: a mesh file that the part model was
// loaded from, as it is, is taken from the loaded model instead of being read and sorted again.
// The file read stays the oracle: the body is the same triangle for triangle and every query
// answers the same (code, obstacle triangle, contact point) over a table of poses. Where the
// mesh's order is also the part body's, the extension's obstacle is that one body and object;
// otherwise it is an object of its own that sees the mesh's body in the part body's order and
// corner order, triangle for triangle the part body. A large part is not copied: the objects
// read its own triangles and show the same ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "holder_fixture.h"
#include "model/coll_object.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/model_load.h"
#include "model/polyhedron.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "test_stl_writers.h"

namespace {

using Body = qdtest::Owned<TriFList, lstTriFFree>;
using qdtest::holderTestTool;

// An owned model with a cutter of its own, loaded from a file and indexed as a run indexes it.
struct LoadedPart {
  explicit LoadedPart(const CutterShape& cutter) {
    modelInit(&m, 3);
    m.cutter = static_cast<CutterShape*>(memAllocZero(sizeof(CutterShape)));
    *m.cutter = cutter;
  }
  ~LoadedPart() {
    modelFreeContents(&m);
    memFree(m.cutter);
  }
  LoadedPart(const LoadedPart&) = delete;
  LoadedPart& operator=(const LoadedPart&) = delete;
  int load(const char* file) {
    const int r = modelLoadFile(&m, file);
    if (r == 0) modelBuildIndex(&m);
    return r;
  }
  SurfaceModel m{};
};

bool sameBody(const TriFList* a, const TriFList* b) {
  if (a == nullptr || b == nullptr || a->count != b->count) return false;
  return std::memcmp(a->items, b->items, sizeof(TriF) * static_cast<std::size_t>(a->count)) == 0;
}

// The triangles the object's tree holds are the body's, in its order, bit for bit.
bool objectShows(const CollisionObject* o, const TriFList* body) {
  if (o == nullptr || body == nullptr || o->triangles->count != body->count) return false;
  for (int i = 0; i < body->count; ++i) {
    const TriF t = collObjectTriangle(o, i);
    if (std::memcmp(&t, &body->items[i], sizeof(TriF)) != 0) return false;
  }
  return true;
}

// Every answer the queries give at the poses of the test (see holderPoseAnswers).
std::vector<qdtest::HolderAnswer> answers(const SurfaceModel& part) {
  return qdtest::holderPoseAnswers(part, 5, 6, 1.3, {-0.6, -0.2, 0.3, 1.0});
}

class HolderMeshSource : public qdtest::TempDirTest {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderResetState();
    holderQueryResetState();
    toolAssemblyResetState();
    modelLoadResetState();
    polyhedronClearFaceFilter();
    geoResetState();
  }

  // The part loaded from part.stl with the given cutter; the full build with the extension named
  // part.stl for both check meshes (as a run names the part when no holder mesh is given) against
  // the same build from copy.stl, a file with the same bytes under another name, which is read.
  // Sets *shared to whether the extension's obstacle is the check mesh itself, which it must be
  // exactly when the part's own order is the mesh's.
  // turn: every third triangle gets its corners turned by one in place after the load, as the
  // collision candidates turn a tied highest corner first.
  // view: the check mesh is a view of the part (no copy; the part counts as large from one
  // triangle), whose triangles stay the file's when corners are turned again after the build.
  void compare(const std::vector<Tri3D>& tris, const CutterShape& cutter, bool turn, bool view,
               bool* shared) {
    const std::string stl = qdtest::binaryStl(tris, false);
    qdtest::writeFile("part.stl", stl);
    qdtest::writeFile("copy.stl", stl);
    LoadedPart part(cutter);
    ASSERT_EQ(part.load("part.stl"), 0);
    if (turn) {
      for (int i = 0; i < part.m.triangles->count; i += 3) {
        Tri3D& t = part.m.triangles->items[i];
        t = Tri3D{{t.v[1], t.v[2], t.v[0]}};
      }
    }
    ASSERT_EQ(modelHoldsFileAsLoaded(&part.m, "part.stl"), 1);
    const double r = 5.0;

    // The body from the model is the file's, triangle for triangle.
    Body fromFile(holderMeshBody("copy.stl", 0.0, r));
    int same = -1;
    Body fromModel(holderMeshBodyFromModel(&part.m, "part.stl", r, &same));
    ASSERT_NE(fromFile.p, nullptr);
    ASSERT_NE(fromModel.p, nullptr);
    EXPECT_TRUE(sameBody(fromFile.p, fromModel.p));
    Body partBody(holderModelBody(&part.m));
    EXPECT_EQ(same == 1, sameBody(partBody.p, fromModel.p));
    *shared = same == 1;

    const ToolAssembly a = holderTestTool();
    holderSetExtension(1, 0.0, 0.01);
    holderSetPartViewMinTriangles(view ? 1 : std::numeric_limits<int>::max());
    // The file is gone: a build that still has the mesh took it from the model.
    ASSERT_EQ(std::remove("part.stl"), 0);
    const HolderMeshSources before = holderMeshSources();
    ASSERT_EQ(holderBuildModel(&part.m, &a, 0.0, "part.stl", "part.stl", "", "", 1.0, 1.0), 1);
    EXPECT_EQ(holderMeshSources().filesRead, before.filesRead);
    EXPECT_EQ(holderMeshSources().takenFromPart, before.takenFromPart + 1);
    const HolderCollisionModel& m = *holderModel();
    ASSERT_NE(m.holderMeshBody, nullptr);
    if (view) {
      // No copy: a body without items, with the copy's count and box.
      EXPECT_EQ(m.holderMeshBody->items, nullptr);
      EXPECT_EQ(m.holderMeshObject->source, part.m.triangles);
      EXPECT_EQ(m.holderMeshBody->count, fromFile.p->count);
      EXPECT_EQ(std::memcmp(&m.holderMeshBody->xmin, &fromFile.p->xmin, 6 * sizeof(float)), 0);
    } else {
      EXPECT_TRUE(sameBody(m.holderMeshBody, fromFile.p));
    }
    EXPECT_TRUE(objectShows(m.holderMeshObject, fromFile.p));
    EXPECT_EQ(m.headMeshBody, m.holderMeshBody);
    // One body either way; a second object, a view in the part body's order, when the orders
    // or corners differ.
    EXPECT_EQ(m.extensionObstacleBody, m.holderMeshBody);
    EXPECT_EQ(m.extensionObstacleObject == m.holderMeshObject, *shared);
    EXPECT_EQ(m.extensionObstacleObject->order != nullptr, view || !*shared);
    EXPECT_TRUE(objectShows(m.extensionObstacleObject, partBody.p));
    if (view) {
      // Corners turned in place after the build change no triangle the objects show. (They are
      // turned back before the answers: the tool check data built with the model keeps its own.)
      const auto turnEverySecond = [&part](bool back) {
        for (int i = 0; i < part.m.triangles->count; i += 2) {
          Tri3D& t = part.m.triangles->items[i];
          t = back ? Tri3D{{t.v[1], t.v[2], t.v[0]}} : Tri3D{{t.v[2], t.v[0], t.v[1]}};
        }
      };
      turnEverySecond(false);
      EXPECT_TRUE(objectShows(m.holderMeshObject, fromFile.p));
      EXPECT_TRUE(objectShows(m.extensionObstacleObject, partBody.p));
      turnEverySecond(true);
    }
    const std::vector<qdtest::HolderAnswer> taken = answers(part.m);

    ASSERT_EQ(holderBuildModel(&part.m, &a, 0.0, "copy.stl", "copy.stl", "", "", 1.0, 1.0), 1);
    EXPECT_NE(m.extensionObstacleBody, m.holderMeshBody);
    const std::vector<qdtest::HolderAnswer> read = answers(part.m);
    ASSERT_EQ(taken.size(), read.size());
    int hits = 0, extensionHits = 0;
    for (std::size_t k = 0; k < read.size(); ++k) {
      EXPECT_TRUE(taken[k] == read[k]) << "pose " << k;
      if (read[k].code != kHolderFree) ++hits;
      if (read[k].code == kHolderExtensionHit) ++extensionHits;
    }
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, static_cast<int>(read.size()));
    EXPECT_GT(extensionHits, 0);
    holderFreeCollisionModel();
  }
};

// A ball of the mesh's radius indexes the part as the mesh is indexed: one body for both; a much
// narrower flat cutter orders the part otherwise: two bodies, the same answers.
TEST_F(HolderMeshSource, MeshFromTheLoadedPartAnswersAsTheFileRead) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(30, 200);
  bool shared = false;
  for (const bool view : {false, true}) {
    SCOPED_TRACE(view ? "a view of the part" : "a copy of the part");
    {
      SCOPED_TRACE("ball of the mesh radius");
      compare(tris, qdtest::makeCutter(kCutterBall, 5, 5), false, view, &shared);
      EXPECT_TRUE(shared);
    }
    {
      SCOPED_TRACE("ball of the mesh radius, corners turned since the load");
      compare(tris, qdtest::makeCutter(kCutterBall, 5, 5), true, view, &shared);
      EXPECT_FALSE(shared);
    }
    {
      SCOPED_TRACE("narrow flat cutter");
      compare(tris, qdtest::makeCutter(kCutterFlat, 0.5, 0), false, view, &shared);
      EXPECT_FALSE(shared);
    }
  }
}

TEST_F(HolderMeshSource, RealMeshesFromTheLoadedPartAnswerAsTheFileRead) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = nullptr;
    const char* why = nullptr;
    ASSERT_EQ(stlReadFile(qdtest::dataPath(name).c_str(), &list, &why), 1) << name;
    const std::vector<Tri3D> tris(list->items, list->items + list->count);
    lstBox3Free(list);
    bool shared = false;
    for (const bool view : {false, true}) {
      compare(tris, qdtest::makeCutter(kCutterFlat, 5.25, 0), true, view, &shared);
    }
  }
}

int dropRightHalf(int, const double* x, const double*, const double*) {
  return x[0] > 20 || x[1] > 20 || x[2] > 20 ? 0 : 1;
}

// The model is taken for the file only while it holds what a plain load of that file gives.
TEST_F(HolderMeshSource, ModelIsTakenForTheFileOnlyAsLoaded) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(8, 40);
  const std::string stl = qdtest::binaryStl(tris, false);
  qdtest::writeFile("part.stl", stl);
  qdtest::writeFile("other.stl", stl);
  const CutterShape ball = qdtest::makeCutter(kCutterBall, 5, 5);
  struct Case {
    const char* what;
    void (*change)(LoadedPart* part);  // after the load
    const char* asked;
    int holds;
  } cases[] = {
      {"as loaded", [](LoadedPart*) {}, "part.stl", 1},
      {"another name", [](LoadedPart*) {}, "other.stl", 0},
      {"a corner moved", [](LoadedPart* p) { p->m.triangles->items[3].v[1].x += 1e-9; }, "part.stl",
       0},
      {"corners turned in place",
       [](LoadedPart* p) {
         Tri3D& t = p->m.triangles->items[5];
         t = Tri3D{{t.v[2], t.v[0], t.v[1]}};
       },
       "part.stl", 1},
      {"corners swapped",
       [](LoadedPart* p) {
         std::swap(p->m.triangles->items[5].v[1], p->m.triangles->items[5].v[2]);
       },
       "part.stl", 0},
      {"a facet box changed", [](LoadedPart* p) { p->m.facetMax[0].z += 1.0; }, "part.stl", 0},
      {"the box grown", [](LoadedPart* p) { p->m.boxMax.x += 1.0; }, "part.stl", 0},
      {"a facet fewer", [](LoadedPart* p) { --p->m.triangles->count; }, "part.stl", 0},
      {"another model loaded since",
       [](LoadedPart*) {
         LoadedPart other(qdtest::makeCutter(kCutterBall, 5, 5));
         ASSERT_EQ(other.load("other.stl"), 0);
       },
       "part.stl", 1},
      {"loaded again", [](LoadedPart* p) { ASSERT_EQ(p->load("part.stl"), 0); }, "part.stl", 1},
      {"another file loaded into it", [](LoadedPart* p) { ASSERT_EQ(p->load("other.stl"), 0); },
       "part.stl", 0},
      {"the other file loaded into it", [](LoadedPart* p) { ASSERT_EQ(p->load("other.stl"), 0); },
       "other.stl", 1},
  };
  for (const Case& c : cases) {
    LoadedPart part(ball);
    ASSERT_EQ(part.load("part.stl"), 0);
    c.change(&part);
    EXPECT_EQ(modelHoldsFileAsLoaded(&part.m, c.asked), c.holds) << c.what;
  }
  // A face filter that dropped facets: the model is not the file.
  LoadedPart filtered(ball);
  polyhedronSetFaceFilter(dropRightHalf);
  ASSERT_EQ(filtered.load("part.stl"), 0);
  polyhedronClearFaceFilter();
  ASSERT_LT(filtered.m.triangles->count, static_cast<int>(tris.size()));
  EXPECT_EQ(modelHoldsFileAsLoaded(&filtered.m, "part.stl"), 0);
  // Then the build reads the file: the mesh has every facet.
  const ToolAssembly a = holderTestTool();
  ASSERT_EQ(holderBuildModel(&filtered.m, &a, 0.0, "part.stl", "", "", "", 1.0, 1.0), 1);
  ASSERT_NE(holderModel()->holderMeshBody, nullptr);
  EXPECT_EQ(holderModel()->holderMeshBody->count, static_cast<int>(tris.size()));
}

// Memory runs out at each allocation of the build from the model in turn: the build fails with
// nothing kept, or succeeds whole; the model it took the mesh from is left as it was.
TEST_F(HolderMeshSource, BuildFromTheModelWithoutMemoryKeepsNothing) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(6, 40);
  qdtest::writeFile("part.stl", qdtest::binaryStl(tris, false));
  LoadedPart part(qdtest::makeCutter(kCutterBall, 5, 5));
  ASSERT_EQ(part.load("part.stl"), 0);
  const ToolAssembly a = holderTestTool();
  holderSetExtension(1, 0.0, 0.01);
  for (const int viewFrom : {std::numeric_limits<int>::max(), 1}) {
    SCOPED_TRACE(viewFrom == 1 ? "a view of the part" : "a copy of the part");
    holderSetPartViewMinTriangles(viewFrom);
    bool built = false;
    for (long n = 1; n < 400 && !built; ++n) {
      memTestFailAt(n);
      const int r = holderBuildModel(&part.m, &a, 0.0, "part.stl", "part.stl", "", "", 1.0, 1.0);
      memTestFailAt(0);
      const HolderCollisionModel& m = *holderModel();
      if (r == 1) {
        built = true;  // an index that could not be built only costs the order
      } else {
        EXPECT_EQ(r, -1) << "allocation " << n;
        EXPECT_EQ(m.holderMeshBody, nullptr) << "allocation " << n;
        EXPECT_EQ(m.extensionObstacleBody, nullptr) << "allocation " << n;
      }
      EXPECT_EQ(modelHoldsFileAsLoaded(&part.m, "part.stl"), 1) << "allocation " << n;
    }
    EXPECT_TRUE(built);
    ASSERT_EQ(holderBuildModel(&part.m, &a, 0.0, "part.stl", "part.stl", "", "", 1.0, 1.0), 1);
    EXPECT_EQ(holderModel()->extensionObstacleBody, holderModel()->holderMeshBody);
  }
}

}  // namespace
