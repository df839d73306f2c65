// The level walker's contact search through the level's triangle and wall grids against the scan
// of every element (the same searches with the grids switched off): bit for bit for the ball, the
// torus and the flat end mill, with allowance tables, on generated parts and on every real mesh,
// with duplicated triangles and moves aimed at vertices and wall ends, where the earlier element
// keeps a tie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gen_triangles.h"
#include "geometry/geo_random.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/tri_index.h"
#include "geometry/wall_index.h"
#include "level_fixture.h"
#include "model/cutter_shape.h"
#include "model/wcoll_contact.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"

namespace {

struct TriListFree {
  void operator()(Tri3List* l) const { lstBox3Free(l); }
};
struct KontFree {
  void operator()(Kont2D* k) const { kontFree(k); }
};
struct RecFree {
  void operator()(RecList* l) const { lstRecFree(l); }
};
using TriPtr = std::unique_ptr<Tri3List, TriListFree>;
using KontPtr = std::unique_ptr<Kont2D, KontFree>;
using RecPtr = std::unique_ptr<RecList, RecFree>;

double rnd(double lo, double hi) { return lo + (hi - lo) * geoRandNext(); }
int pick(int n) { return std::min(n - 1, static_cast<int>(geoRandNext() * n)); }

// One level of a part: the triangles reaching down to z (with a copy of every fifth one appended,
// so that equal contacts of two triangles are common), the cuts of the triangles spanning z as
// walls, and a table of allowances for each (a third of them zero).
struct Level {
  double z = 0;
  TriPtr tris;
  KontPtr walls;
  RecPtr triTable, wallTable;
};

RecPtr allowances(int n, double most) {
  RecPtr t(lstPairNew(std::max(n, 1)));
  for (int i = 0; i < n; ++i)
    lstPairAppend(t.get(),
                  PtrValPair{nullptr, static_cast<float>(i % 3 == 0 ? 0.0 : rnd(0, most))});
  return t;
}

Level levelOf(const std::vector<Tri3D>& part, double z, double R) {
  Level l;
  l.z = z;
  l.tris.reset(lstTri3New(16));
  std::vector<Seg2D> cuts;
  for (const Tri3D& t : part) {
    const double lo = std::min({t.v[0].z, t.v[1].z, t.v[2].z});
    const double hi = std::max({t.v[0].z, t.v[1].z, t.v[2].z});
    if (lo > z + R) continue;
    lstTri3Append(l.tris.get(), t);
    if (!(lo < z && hi > z)) continue;
    Point2D p[2];
    int n = 0;
    for (int k = 0; k < 3 && n < 2; ++k) {
      const Point3D& a = t.v[k];
      const Point3D& b = t.v[(k + 1) % 3];
      if ((a.z < z) == (b.z < z)) continue;
      const double s = (z - a.z) / (b.z - a.z);
      p[n++] = Point2D{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
    }
    if (n == 2) cuts.push_back(Seg2D{p[0].x, p[0].y, p[1].x, p[1].y});
  }
  const int n = l.tris->count;
  for (int i = 0; i < n; i += 5) lstTri3Append(l.tris.get(), l.tris->items[i]);
  l.walls.reset(kontNew(nullptr, static_cast<int>(cuts.size()) + 1));
  for (const Seg2D& s : cuts) kontAppendSeg(l.walls.get(), &s);
  l.triTable = allowances(l.tris->count, 0.3 * R);
  l.wallTable = allowances(l.walls->count, 0.3 * R);
  return l;
}

struct Answer {
  int rc = 0;
  WcollContact c{};
  bool operator==(const Answer& o) const {
    return rc == o.rc && std::memcmp(&c, &o.c, sizeof c) == 0;
  }
};

Answer search(const CollCtx& ctx, const WalkTool& tool, double z, const Seg2D& move) {
  Answer a;
  std::memset(&a.c, 0, sizeof a.c);
  a.rc = wcollToolContact(&ctx, &tool, z, move, &a.c);
  return a;
}

// The scan: both grids switched off for the one search.
Answer scanned(const CollCtx& ctx, const WalkTool& tool, double z, const Seg2D& move) {
  const int t = triIndexSetEnabled(0), w = wallIndexSetEnabled(0);
  const Answer a = search(ctx, tool, z, move);
  triIndexSetEnabled(t);
  wallIndexSetEnabled(w);
  return a;
}

std::string describe(const Seg2D& m, const WalkTool& tool, double z) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "tool %d R %.17g c %.17g z %.17g move (%.17g %.17g)-(%.17g %.17g)",
                tool.type, tool.radius, tool.cornerRadius, z, m.x1, m.y1, m.x2, m.y2);
  return buf;
}

// Moves of the three kinds: from random points in random directions (short walker steps and long
// start segments), and moves ending at a triangle corner or a wall end.
Seg2D randomMove(int i, const Level& l, double R) {
  const Tri3List* t = l.tris.get();
  const double a = rnd(0, 6.283185307179586);
  if (i % 4 == 1 && t->count > 0) {
    const Point3D& v = t->items[pick(t->count)].v[pick(3)];
    const double len = rnd(0.5 * R, 3 * R);
    return Seg2D{v.x + len * std::cos(a), v.y + len * std::sin(a), v.x, v.y};
  }
  if (i % 4 == 3 && l.walls->count > 0) {
    const Seg2D& w = l.walls->segments[pick(l.walls->count)];
    const double len = rnd(0.5 * R, 3 * R);
    return Seg2D{w.x1 + len * std::cos(a), w.y1 + len * std::sin(a), w.x1, w.y1};
  }
  const double x = rnd(t->xmin - R, t->xmax + R), y = rnd(t->ymin - R, t->ymax + R);
  const double len = i % 8 == 0 ? rnd(0.2, 1.0) * (t->xmax - t->xmin) : rnd(0.05 * R, 3 * R);
  return Seg2D{x, y, x + len * std::cos(a), y + len * std::sin(a)};
}

class ContactIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    triIndexResetState();
    wallIndexResetState();
    wcollResetState();
    geoRandSeed(7707);
  }
  void TearDown() override {
    triIndexResetState();
    wallIndexResetState();
    wcollResetState();
  }
};

// Compares the searches of every tool on a few levels of the part, with and without the tables
// and the region; returns the number of hits.
int expectIndexedEqualsScan(const std::vector<Tri3D>& part, int movesPerCase) {
  double x0 = 1e300, y0 = 1e300, z0 = 1e300, x1 = -1e300, y1 = -1e300, z1 = -1e300;
  for (const Tri3D& t : part) {
    for (const Point3D& v : t.v) {
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), z0 = std::min(z0, v.z);
      x1 = std::max(x1, v.x), y1 = std::max(y1, v.y), z1 = std::max(z1, v.z);
    }
  }
  const double R = std::max(x1 - x0, y1 - y0) / 30;
  const WalkTool tools[] = {{R, R, kCutterBall}, {R, 0.3 * R, kCutterTorus}, {R, 0, kCutterFlat}};
  KontPtr region(kontNewRect(Point2D{x0 - R, y0 - R}, Point2D{x1 + R, y1 - 0.2 * (y1 - y0)}));
  int hits = 0;
  for (const double f : {0.2, 0.5, 0.8}) {
    const Level l = levelOf(part, z0 + f * (z1 - z0), R);
    if (l.tris->count == 0) continue;
    for (const bool tables : {false, true}) {
      TriIndex tris;
      WallIndex walls;
      EXPECT_EQ(triIndexBuild(&tris, l.tris.get(), 0.5 * R), 1);
      EXPECT_EQ(wallIndexBuild(&walls, l.walls.get(), 0.5 * R), 1);
      if (tables) {
        EXPECT_EQ(triIndexSetAllowances(&tris, l.triTable.get()), 1);
        EXPECT_EQ(wallIndexSetAllowances(&walls, l.wallTable.get()), 1);
        wcollSetTriAllowances(l.triTable.get());
        wcollSetSegAllowances(l.wallTable.get());
      }
      const TriIndexScope triScope(&tris);
      const WallIndexScope wallScope(&walls);
      EXPECT_EQ(triIndexOf(l.tris.get()), &tris);
      for (const WalkTool& tool : tools) {
        const CollCtx ctx{l.tris.get(), l.walls.get(), tables ? region.get() : nullptr,
                          nullptr,      nullptr,       nullptr,
                          nullptr,      nullptr,       nullptr};
        for (int i = 0; i < movesPerCase; ++i) {
          const Seg2D move = randomMove(i, l, R);
          const double z = tool.type == kCutterBall ? l.z + R : l.z + tool.cornerRadius;
          const Answer want = scanned(ctx, tool, z, move);
          const Answer got = search(ctx, tool, z, move);
          if (!(got == want)) {
            ADD_FAILURE() << describe(move, tool, z) << (tables ? " with tables" : "") << ": rc "
                          << got.rc << " / " << want.rc << ", element " << got.c.element << " / "
                          << want.c.element << ", kind " << got.c.kind << " / " << want.c.kind;
            wcollResetState();
            return hits;
          }
          if (want.rc == kWcollHit) ++hits;
        }
      }
      wcollResetState();
    }
  }
  return hits;
}

TEST_F(ContactIndexTest, IndexedContactEqualsTheScanOnGeneratedParts) {
  struct Part {
    const char* name;
    qdtest::gen::Mesh mesh;
  };
  const Part parts[] = {{"sphere on plate", qdtest::gen::sphereOnPlate()},
                        {"wheel in box", qdtest::gen::wheelInBox()},
                        {"box with holes", qdtest::gen::boxWithHoles()},
                        {"terrain", qdtest::gen::terrain(90)}};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    const int hits = expectIndexedEqualsScan(qdtest::trianglesOf(p.mesh), 400);
    EXPECT_GT(hits, 300);
  }
}

TEST_F(ContactIndexTest, IndexedContactEqualsTheScanOnRealMeshes) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qdtest::realMeshFolder())) {
    if (entry.path().extension() != ".stl") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<Tri3D> part = qdtest::readTriangles(entry.path().string());
    ASSERT_FALSE(part.empty());
    EXPECT_GT(expectIndexedEqualsScan(part, 150), 50);
    ++files;
  }
  EXPECT_GT(files, 0);
}

// Two flat triangles share the corner the tool meets first, so both give the same contact. The
// grid's lower row holds only the second triangle, so a visit cell by cell meets it first; the
// first triangle still keeps the contact, as in the scan.
TEST_F(ContactIndexTest, EqualContactsGoToTheLowerIndex) {
  TriPtr tris(lstTri3New(2));
  lstTri3Append(tris.get(), Tri3D{{Point3D{20, 0, 0}, Point3D{30, 0, 0}, Point3D{30, 10, 0}}});
  lstTri3Append(tris.get(), Tri3D{{Point3D{20, 0, 0}, Point3D{30, -10, 0}, Point3D{30, 0, 0}}});
  TriIndex index;
  ASSERT_EQ(triIndexBuild(&index, tris.get(), 0.0), 1);
  ASSERT_EQ(index.grid.rows, 2);
  ASSERT_EQ(gridCellsRow(index.grid, 0.0), 1);
  const TriIndexScope scope(&index);
  const CollCtx ctx{tris.get(), nullptr, nullptr, nullptr, nullptr,
                    nullptr,    nullptr, nullptr, nullptr};
  const WalkTool tools[] = {{3, 3, kCutterBall}, {3, 1, kCutterTorus}};
  for (const WalkTool& tool : tools) {
    const double z = tool.type == kCutterBall ? 1.0 : 0.5;
    const Seg2D move{0, 0, 40, 0};
    const Answer want = scanned(ctx, tool, z, move);
    const Answer got = search(ctx, tool, z, move);
    EXPECT_TRUE(got == want) << describe(move, tool, z);
    EXPECT_EQ(want.rc, kWcollHit) << describe(move, tool, z);
    EXPECT_EQ(want.c.kind, kWcollKindVertex) << describe(move, tool, z);
    EXPECT_EQ(got.c.element, 0) << describe(move, tool, z);
  }
}

// The grid is consulted only while it matches: a changed count, a moved array, switched-off
// lookups or a triangle table other than the registered one give the scan of every triangle.
TEST_F(ContactIndexTest, StaleSwitchedOffOrUnregisteredTableFallsBackToTheScan) {
  const std::vector<Tri3D> part = qdtest::trianglesOf(qdtest::gen::sphereOnPlate());
  TriPtr tris(lstTri3New(static_cast<int>(part.size()) + 1));
  for (const Tri3D& t : part) lstTri3Append(tris.get(), t);
  TriIndex index;
  ASSERT_EQ(triIndexBuild(&index, tris.get(), 2.0), 1);
  const TriIndexScope scope(&index);
  ASSERT_EQ(triIndexOf(tris.get()), &index);
  const CollCtx ctx{tris.get(), nullptr, nullptr, nullptr, nullptr,
                    nullptr,    nullptr, nullptr, nullptr};
  const WalkTool ball{4, 4, kCutterBall};
  const Seg2D move{2, 38, 70, 39};  // toward the sphere, centre (38, 38), top z 30
  const Answer before = search(ctx, ball, 20.0, move);
  ASSERT_EQ(before.rc, kWcollHit);

  // A triangle standing across the move's start is appended: the index is stale, the scan finds it.
  const Tri3D wall{{Point3D{7, 28, 0}, Point3D{7, 48, 0}, Point3D{7, 38, 40}}};
  ASSERT_GT(lstTri3Append(tris.get(), wall), 0);
  EXPECT_EQ(triIndexOf(tris.get()), nullptr);
  const Answer grown = search(ctx, ball, 20.0, move);
  EXPECT_TRUE(grown == scanned(ctx, ball, 20.0, move));
  EXPECT_EQ(grown.c.element, tris->count - 1);
  tris->count -= 1;
  ASSERT_EQ(triIndexOf(tris.get()), &index);

  EXPECT_EQ(triIndexSetEnabled(0), 1);
  EXPECT_EQ(triIndexOf(tris.get()), nullptr);
  EXPECT_EQ(triIndexSetEnabled(1), 0);

  // A table the index does not know widens a far triangle to the move: the scan with the table.
  RecPtr table(lstPairNew(tris->count));
  for (int i = 0; i < tris->count; ++i)
    lstPairAppend(table.get(), PtrValPair{nullptr, i == tris->count / 2 ? 80.0f : 0.0f});
  wcollSetTriAllowances(table.get());
  const Answer widened = search(ctx, ball, 20.0, move);
  EXPECT_TRUE(widened == scanned(ctx, ball, 20.0, move));
  // Registered, the index reaches as far as the table's largest allowance.
  ASSERT_EQ(triIndexSetAllowances(&index, table.get()), 1);
  EXPECT_DOUBLE_EQ(index.allowanceReach, 80.0);
  EXPECT_TRUE(search(ctx, ball, 20.0, move) == widened);
  wcollSetTriAllowances(nullptr);

  // Bad input.
  EXPECT_LT(triIndexBuild(nullptr, tris.get(), 1.0), 0);
  TriIndex empty;
  EXPECT_LT(triIndexBuild(&empty, nullptr, 1.0), 0);
  EXPECT_EQ(triIndexPush(&empty), 0);
  Tri3D bad = wall;
  bad.v[1].x = std::nan("");
  TriPtr broken(lstTri3New(2));
  lstTri3Append(broken.get(), bad);
  EXPECT_LT(triIndexBuild(&empty, broken.get(), 1.0), 0);
  EXPECT_EQ(triIndexPush(&empty), 0);
}

// Whole levels traced with the grids and with them switched off: the same pieces, segment for
// segment, with the same element ids and kinds, for every tool, in index mode and in list mode
// (allowance tables); so the grids are built on the walls as the trace orders them.
TEST_F(ContactIndexTest, TracedLevelsEqualTheScansLevels) {
  struct Part {
    const char* name;
    qdtest::gen::Mesh mesh;
  };
  const Part parts[] = {{"terrain", qdtest::gen::terrain(60)},
                        {"wheel in box", qdtest::gen::wheelInBox()}};
  struct Tool {
    int type;
    double corner;
  };
  const Tool tools[] = {{kCutterBall, 10.0}, {kCutterTorus, 3.0}, {kCutterFlat, 0.0}};
  int pieces = 0;
  for (const Part& p : parts) {
    std::vector<Tri3D> tris = qdtest::trianglesOf(p.mesh);
    qdtest::scaleToTool(tris);
    double z0 = 1e300, z1 = -1e300;
    for (const Tri3D& t : tris)
      for (const Point3D& v : t.v) z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
    for (const Tool& tool : tools) {
      for (const bool listMode : {false, true}) {
        qdtest::LevelPart part(tris, tool.type, tool.corner, 5.0);
        if (listMode) part.useListMode();
        for (const double f : {0.3, 0.7}) {
          const double Z = z0 + f * (z1 - z0) + tool.corner;
          SCOPED_TRACE(std::string(p.name) + " tool " + std::to_string(tool.type) +
                       (listMode ? " list mode" : "") + " Z " + std::to_string(Z));
          const int t = triIndexSetEnabled(0), w = wallIndexSetEnabled(0);
          const int wantRc = part.slice(Z);
          triIndexSetEnabled(t);
          wallIndexSetEnabled(w);
          const PkoList* traced = part.traced();
          const std::vector<Seg3D> want(traced->segments, traced->segments + traced->count);
          const std::vector<int> wantIds(traced->ids, traced->ids + traced->count);
          const std::vector<int> wantKinds(traced->kinds, traced->kinds + traced->count);
          ASSERT_EQ(part.slice(Z), wantRc);
          ASSERT_EQ(traced->count, static_cast<int>(want.size()));
          for (int i = 0; i < traced->count; ++i) {
            ASSERT_EQ(std::memcmp(&traced->segments[i], &want[i], sizeof(Seg3D)), 0) << i;
            ASSERT_EQ(traced->ids[i], wantIds[i]) << i;
            ASSERT_EQ(traced->kinds[i], wantKinds[i]) << i;
          }
          pieces += traced->count > 0;
        }
      }
    }
  }
  EXPECT_GT(pieces, 12);
}

}  // namespace
