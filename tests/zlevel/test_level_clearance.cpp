// Tests of the clearance of the walked tool against a level's walls and triangles over the fine
// grid: every answer (bound and direction, to the bit) must equal the bucket scan's
// (clearance_oracle.h), for queries in one sequence (the element that settled the last query is
// tried first, so the sequence matters), with and without the early stop, for ball, torus and
// flat end mill, with allowance tables and without, on a dense generated part and the real ones.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "clearance_oracle.h"
#include "framework/messages.h"
#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "model/cutter_shape.h"
#include "model/stl_file.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "zlevel/level_clearance.h"

namespace {

using Tri = std::array<Point3D, 3>;

// One level's records as the slicing hands them to the search: the triangles that reach the
// level (lowest corner at most 0.1 above it, highest at least the corner radius below), the
// plan edges of those that cross it as walls, and in list mode one allowance per triangle and
// wall (0.3 on stripes of the plan, else 0).
struct Level {
  Tri3List* tris = nullptr;
  Kont2D* walls = nullptr;
  RecList* triAllow = nullptr;
  RecList* wallAllow = nullptr;
  CollCtx ctx{};
  Level(const std::vector<Tri>& mesh, double z, double corner) {
    tris = lstTri3New(1000);
    walls = kontNew(nullptr, 1000);
    triAllow = lstPairNew(1000);
    wallAllow = lstPairNew(1000);
    for (const Tri& t : mesh) {
      const double lo = std::min({t[0].z, t[1].z, t[2].z});
      const double hi = std::max({t[0].z, t[1].z, t[2].z});
      const float a = std::fmod(std::fabs(t[0].x), 8.0) < 2.0 ? 0.3f : 0.0f;
      if (lo <= z + 0.1 && hi >= z - corner) {
        Tri3D tri{};
        for (int k = 0; k < 3; ++k) tri.v[k] = t[static_cast<std::size_t>(k)];
        lstTri3Append(tris, tri);
        lstPairAppend(triAllow, PtrValPair{nullptr, a});
      }
      if (lo <= z && hi > z) {
        for (int k = 0; k < 3; ++k) {
          const Point3D& p = t[static_cast<std::size_t>(k)];
          const Point3D& q = t[static_cast<std::size_t>((k + 1) % 3)];
          const Seg2D s{p.x, p.y, q.x, q.y};
          kontAppendSeg(walls, &s);
          lstPairAppend(wallAllow, PtrValPair{nullptr, a});
        }
      }
    }
    ctx.triangles = tris;
    ctx.walls = walls;
    ctx.triAllowances = triAllow;
    ctx.wallAllowances = wallAllow;
  }
  ~Level() {
    lstBox3Free(tris);
    kontFree(walls);
    lstRecFree(triAllow);
    lstRecFree(wallAllow);
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Queries both in one sequence and compares every answer; returns the number of answers that
// measured an element (bound below the reach), to show the queries reached the elements.
int compareSequence(const Level& level, const WalkTool& tool, const WalkParams& params,
                    double reach, const std::vector<Point2D>& points) {
  const LevelClearance fast(&level.ctx, &tool, &params, reach);
  const qdtest::oracle::ClearanceOracle oracle(&level.ctx, &tool, &params, reach);
  int measured = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point2D& p = points[i];
    // Alternately with the search's early stop and without, as the search asks.
    const bool stop = i % 3 != 2;
    const LevelClearanceAt a = stop ? fast.at(p, -reach) : fast.at(p);
    const qdtest::oracle::Clearance b = stop ? oracle.at(p, -reach) : oracle.at(p);
    const bool same =
        sameBits(a.hi, b.hi) && sameBits(a.dir.x, b.dir.x) && sameBits(a.dir.y, b.dir.y);
    EXPECT_TRUE(same) << "query " << i << " at (" << p.x << ", " << p.y << "): " << a.hi << " ("
                      << a.dir.x << ", " << a.dir.y << ") against " << b.hi << " (" << b.dir.x
                      << ", " << b.dir.y << ")";
    if (!same) return measured;
    if (a.hi < reach) ++measured;
  }
  return measured;
}

// Points over the part's box: a raster row by row (as the search visits nodes), then random
// points, then walks of small steps (as the pushes and the pattern search move).
std::vector<Point2D> queryPoints(const std::vector<Tri>& mesh, int side, int random,
                                 std::uint64_t seed) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Tri& t : mesh)
    for (const Point3D& v : t)
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x),
      y1 = std::max(y1, v.y);
  std::vector<Point2D> pts;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c)
      pts.push_back(Point2D{x0 + (x1 - x0) * c / (side - 1), y0 + (y1 - y0) * r / (side - 1)});
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> ux(x0 - 0.1 * (x1 - x0), x1 + 0.1 * (x1 - x0));
  std::uniform_real_distribution<double> uy(y0 - 0.1 * (y1 - y0), y1 + 0.1 * (y1 - y0));
  std::uniform_real_distribution<double> step(-0.02 * (x1 - x0), 0.02 * (x1 - x0));
  for (int i = 0; i < random; ++i) {
    Point2D p{ux(rng), uy(rng)};
    pts.push_back(p);
    for (int k = 0; k < 3; ++k) {
      p = Point2D{p.x + step(rng), p.y + step(rng)};
      pts.push_back(p);
    }
  }
  return pts;
}

// Every cutter, with the allowance tables and without, at the given heights of the part (shares
// of its height).
void compareOnPart(const std::vector<Tri>& mesh, int side, int random,
                   std::initializer_list<double> heights = {0.3, 0.7}) {
  double z0 = 1e300, z1 = -1e300, x0 = 1e300, x1 = -1e300;
  for (const Tri& t : mesh)
    for (const Point3D& v : t)
      z0 = std::min(z0, v.z), z1 = std::max(z1, v.z), x0 = std::min(x0, v.x),
      x1 = std::max(x1, v.x);
  const double R = (x1 - x0) / 16;
  const WalkTool tools[] = {{R, R, kCutterBall}, {R, R / 3, kCutterTorus}, {R, 0.0, kCutterFlat}};
  int measured = 0;
  for (const WalkTool& tool : tools) {
    for (double f : heights) {
      const double z = z0 + f * (z1 - z0) + (tool.type == kCutterFlat ? 0.0 : tool.cornerRadius);
      const Level level(mesh, z, tool.cornerRadius);
      for (int mode : {1, 0}) {
        SCOPED_TRACE(std::string("cutter ") + std::to_string(tool.type) + ", height share " +
                     std::to_string(f) + ", mode " + std::to_string(mode));
        WalkParams params{};
        params.z = z;
        params.mode = mode;
        const double reach = 0.3 * R;
        measured +=
            compareSequence(level, tool, params, reach, queryPoints(mesh, side, random, 7 + mode));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(measured, 0);
}

std::vector<Tri> fromGen(const qdtest::gen::Mesh& m) {
  std::vector<Tri> out;
  for (const qdtest::gen::Tri& t : m.tris) {
    out.push_back({Point3D{t.v[0].x, t.v[0].y, t.v[0].z}, Point3D{t.v[1].x, t.v[1].y, t.v[1].z},
                   Point3D{t.v[2].x, t.v[2].y, t.v[2].z}});
  }
  return out;
}

TEST(LevelClearance, AnswersAsTheBucketScanOnADenseGeneratedPart) {
  // About 20 000 triangles on 100 x 100: each bucket of the scan holds thousands of elements.
  compareOnPart(fromGen(qdtest::gen::terrain(96)), 24, 60);
}

TEST(LevelClearance, AnswersAsTheBucketScanOnGeneratedShapes) {
  for (const qdtest::gen::Mesh& m : {qdtest::gen::sphereOnPlate(), qdtest::gen::wheelInBox()}) {
    SCOPED_TRACE(m.name);
    compareOnPart(fromGen(m), 20, 40);
  }
}

TEST(LevelClearance, AnswersAsTheBucketScanOnRealParts) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl",
                           "ktoolcor.stl", "pycam-textbox.stl", "cone_on_side.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = stlRead(qdtest::dataPath(name).c_str());
    ASSERT_NE(list, nullptr);
    std::vector<Tri> mesh;
    for (int i = 0; i < list->count; ++i)
      mesh.push_back({list->items[i].v[0], list->items[i].v[1], list->items[i].v[2]});
    lstBox3Free(list);
    compareOnPart(mesh, 12, 15, {0.45});
    if (::testing::Test::HasFailure()) return;
  }
}

// A level without elements, and one whose only element is a single wall: the reach for every
// point, and the wall's own bound near it.
TEST(LevelClearance, EmptyAndSingleWallLevels) {
  WalkTool tool{2.0, 0.0, kCutterFlat};
  WalkParams params{};
  params.z = 1.0;
  CollCtx empty{};
  const LevelClearance none(&empty, &tool, &params, 0.5);
  EXPECT_EQ(none.at(Point2D{0.0, 0.0}).hi, 0.5);
  Kont2D* walls = kontNew(nullptr, 4);
  const Seg2D s{0.0, 0.0, 10.0, 0.0};
  kontAppendSeg(walls, &s);
  CollCtx one{};
  one.walls = walls;
  const LevelClearance clr(&one, &tool, &params, 0.5);
  const qdtest::oracle::ClearanceOracle oracle(&one, &tool, &params, 0.5);
  for (const Point2D& p : {Point2D{5.0, 2.2}, Point2D{5.0, 1.9}, Point2D{-3.0, 0.0},
                           Point2D{5.0, 0.0}, Point2D{50.0, 50.0}}) {
    const LevelClearanceAt a = clr.at(p);
    const qdtest::oracle::Clearance b = oracle.at(p);
    EXPECT_TRUE(sameBits(a.hi, b.hi) && sameBits(a.dir.x, b.dir.x) && sameBits(a.dir.y, b.dir.y))
        << p.x << ", " << p.y;
  }
  EXPECT_NEAR(clr.at(Point2D{5.0, 2.2}).hi, 0.2, 1e-12);
  EXPECT_NEAR(clr.at(Point2D{5.0, 1.9}).hi, -0.1, 1e-12);
  kontFree(walls);
}

// A small terrain under a pile of copies of one slanted face, each a float step beside the last:
// every copy met thousands of fine cells and the lists grew to gigabytes. The cells widen within
// a bound, and the answers stay those of the bucket scan.
std::vector<Tri> terrainUnderAPile(int copies) {
  std::vector<Tri> mesh = fromGen(qdtest::gen::terrain(8));
  double x0 = 1e300, y0 = 1e300, z0 = 1e300, x1 = -1e300, y1 = -1e300, z1 = -1e300;
  for (const Tri& t : mesh)
    for (const Point3D& v : t)
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), z0 = std::min(z0, v.z),
      x1 = std::max(x1, v.x), y1 = std::max(y1, v.y), z1 = std::max(z1, v.z);
  double x = x0 + 0.1 * (x1 - x0);
  for (int i = 0; i < copies; ++i) {
    mesh.push_back({Point3D{x, y0 + 0.1 * (y1 - y0), z0}, Point3D{x1 - 0.1 * (x1 - x0), y0, z1},
                    Point3D{x0 + 0.5 * (x1 - x0), y1, 0.5 * (z0 + z1)}});
    x = std::nextafter(x, 1e300);
  }
  return mesh;
}

TEST(LevelClearance, AnswersAsTheBucketScanOverAPileOfCopies) {
  const std::vector<Tri> mesh = terrainUnderAPile(2000);
  const Point3D& top = mesh.back()[2];  // the pile's middle height
  for (const WalkTool& tool : {WalkTool{6.0, 6.0, kCutterBall}, WalkTool{6.0, 2.0, kCutterTorus}}) {
    const Level level(mesh, top.z, tool.cornerRadius);
    WalkParams params{};
    params.z = top.z;
    params.mode = 1;
    EXPECT_GT(compareSequence(level, tool, params, 2.0, queryPoints(mesh, 8, 8, 11)), 0);
  }
}

int stopPoll = 0;  // the poll that answers "stop now"; 0: none does
int pollsSeen = 0;
int stopAtPoll() { return ++pollsSeen == stopPoll ? 1 : 0; }

// The build over a pile took tens of seconds without a poll: it polls as it visits the elements
// and the rows of cells each covers; a stop at any poll ends it there, and every query then
// answers the reach (no element near) for its caller to end as stopped.
TEST(LevelClearance, StopsAtThePollThatAsks) {
  const std::vector<Tri> mesh = terrainUnderAPile(3000);
  const WalkTool tool{2.0, 2.0, kCutterBall};
  const Point3D& top = mesh.back()[2];  // the pile's middle height
  const Level level(mesh, top.z, tool.cornerRadius);
  WalkParams params{};
  params.z = top.z;
  params.mode = 1;
  out3dSetBreakCheck(stopAtPoll);
  stopPoll = 0;
  pollsSeen = 0;
  {
    const LevelClearance whole(&level.ctx, &tool, &params, 0.5);
    EXPECT_FALSE(whole.stopped());
    EXPECT_LT(whole.at(Point2D{top.x, top.y}).hi, 0.5);  // the pile is near
  }
  const int polls = pollsSeen;
  EXPECT_GE(polls, 4);
  for (const int at : {1, 2, polls / 2, polls}) {
    stopPoll = at;
    pollsSeen = 0;
    const LevelClearance clr(&level.ctx, &tool, &params, 0.5);
    EXPECT_TRUE(clr.stopped()) << at;
    EXPECT_EQ(pollsSeen, at);
    EXPECT_EQ(clr.at(Point2D{top.x, top.y}).hi, 0.5) << at;
  }
  out3dSetBreakCheck(nullptr);
}

}  // namespace
