// Tests of the typed sort of the level's walls, boxes and facets: it must leave records exactly
// where the common sort (lstSortPaired with the same comparison) leaves them, equal keys included,
// since the order of equal walls decides which allowance a deduplicated wall keeps. Inputs are
// full of ties (a few distinct coordinates, signed zeros) and of every size on both sides of the
// switch from shell to heap sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "geometry/lst_sort.h"
#include "model/stl_file.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "zlevel/level_slice.h"

namespace {

// Walls over a handful of coordinates (0.0 and -0.0 among them), each with a pair whose value
// tags its input position and whose value repeats, so moved pairs show the permutation.
void tiedWalls(int count, std::uint64_t seed, std::vector<Seg2D>* walls,
               std::vector<PtrValPair>* pairs) {
  std::mt19937_64 rng(seed);
  const double coords[] = {0.0, -0.0, 1.0, 2.5, 1.0005, 3.0};
  std::uniform_int_distribution<int> pick(0, 5);
  walls->clear();
  pairs->clear();
  for (int i = 0; i < count; ++i) {
    walls->push_back(
        Seg2D{coords[pick(rng)], coords[pick(rng)], coords[pick(rng)], coords[pick(rng)]});
    pairs->push_back(PtrValPair{reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)),
                                static_cast<float>(i % 3) * 0.01f});
  }
}

bool sameBytes(const void* a, const void* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;  // empty vectors may hold null data
}

// Pairs compared by their fields (the record has padding).
bool samePairs(const PtrValPair* a, const PtrValPair* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].ptr != b[i].ptr || !sameBytes(&a[i].value, &b[i].value, sizeof(float))) return false;
  }
  return true;
}

const int kCounts[] = {0, 1, 2, 17, 18, 19, 500, 9999, 10000, 10001, 40000};

TEST(WallSort, TypedSortMovesRecordsAsTheCommonSort) {
  for (int count : kCounts) {
    SCOPED_TRACE(count);
    std::vector<Seg2D> walls;
    std::vector<PtrValPair> pairs;
    tiedWalls(count, 17 + count, &walls, &pairs);
    std::vector<Seg2D> w1 = walls, w2 = walls;
    std::vector<PtrValPair> p1 = pairs, p2 = pairs;
    ASSERT_EQ(lstSortPaired(w1.data(), count, sizeof(Seg2D), arczCompareWall, p1.data(),
                            sizeof(PtrValPair)),
              1);
    ASSERT_EQ(
        lstSortTyped(
            w2.data(), count,
            [](const Seg2D& a, const Seg2D& b) { return arczCompareWall(&a, &b); }, p2.data()),
        1);
    ASSERT_TRUE(sameBytes(w1.data(), w2.data(), w1.size() * sizeof(Seg2D)));
    ASSERT_TRUE(samePairs(p1.data(), p2.data(), p1.size()));
    // Without a second array as well.
    std::vector<Seg2D> w3 = walls;
    lstSortTyped(w3.data(), count,
                 [](const Seg2D& a, const Seg2D& b) { return arczCompareWall(&a, &b); });
    ASSERT_TRUE(sameBytes(w1.data(), w3.data(), w1.size() * sizeof(Seg2D)));
  }
}

// The deduplication of the level's walls as it was written on the common sort: the oracle.
void dedupPairedOracle(std::vector<Seg2D>* walls, std::vector<PtrValPair>* pairs) {
  for (Seg2D& s : *walls) {
    if (s.x1 > s.x2 || (s.x1 == s.x2 && s.y1 > s.y2)) s = Seg2D{s.x2, s.y2, s.x1, s.y1};
  }
  const int n = static_cast<int>(walls->size());
  lstSortPaired(walls->data(), n, sizeof(Seg2D), arczCompareWall, pairs->data(),
                sizeof(PtrValPair));
  auto same = [](const Seg2D& a, const Seg2D& b) {
    return std::fabs(a.x1 - b.x1) <= kSliceWallSame && std::fabs(a.y1 - b.y1) <= kSliceWallSame &&
           std::fabs(a.x2 - b.x2) <= kSliceWallSame && std::fabs(a.y2 - b.y2) <= kSliceWallSame;
  };
  int kept = n > 0 ? 1 : 0;
  for (int i = 1; i < n; ++i) {
    if (!same((*walls)[i], (*walls)[kept - 1]) ||
        std::fabs(static_cast<double>((*pairs)[i].value) - (*pairs)[kept - 1].value) >
            kSliceWallSame) {
      (*walls)[kept] = (*walls)[i];
      (*pairs)[kept] = (*pairs)[i];
      ++kept;
    }
  }
  walls->resize(kept);
  pairs->resize(kept);
}

TEST(WallSort, DedupPairedKeepsTheWallsAndAllowancesOfTheCommonSort) {
  for (int count : kCounts) {
    if (count < 2) continue;
    SCOPED_TRACE(count);
    std::vector<Seg2D> walls;
    std::vector<PtrValPair> pairs;
    tiedWalls(count, 5 + count, &walls, &pairs);
    Kont2D* k = kontNew(nullptr, count);
    ASSERT_NE(k, nullptr);
    RecList* list = lstPairNew(count);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < count; ++i) {
      ASSERT_GE(kontAppendSeg(k, &walls[i]), 0);
      ASSERT_GE(lstPairAppend(list, pairs[i]), 0);
    }
    arczWallsDedupPaired(k, list);
    dedupPairedOracle(&walls, &pairs);
    ASSERT_EQ(k->count, static_cast<int>(walls.size()));
    ASSERT_EQ(list->count, static_cast<int>(pairs.size()));
    EXPECT_TRUE(sameBytes(k->segments, walls.data(), walls.size() * sizeof(Seg2D)));
    EXPECT_TRUE(samePairs(static_cast<const PtrValPair*>(list->items), pairs.data(), pairs.size()));
    if (count >= 500) {
      EXPECT_LT(k->count, count);  // the ties were real: walls went
    }
    kontFree(k);
    lstRecFree(list);
  }
}

}  // namespace

namespace {

// Walls whose x1 repeat (a few values, signed zeros and a NaN among them) while their other
// ends spread, each pair tagged by its input position: the deduplication keeps most of them, so
// the kept walls and pairs show where the sort put every record, ties on x1 included. Sizes on
// both sides of the switch to the heap sort (which the walls then sort by small keys).
TEST(WallSort, DedupKeepsTheOrderOfTheCommonSortWhenX1Ties) {
  for (int count : {9999, 10000, 30011}) {
    SCOPED_TRACE(count);
    std::mt19937_64 rng(31 + count);
    const double x1s[] = {0.0, -0.0, 1.0, 2.5, std::nan(""), 3.0};
    std::uniform_int_distribution<int> pick(0, 5), spread(0, 400);
    std::vector<Seg2D> walls;
    std::vector<PtrValPair> pairs;
    for (int i = 0; i < count; ++i) {
      walls.push_back(
          Seg2D{x1s[pick(rng)], 0.01 * spread(rng), 0.01 * spread(rng) + 4.0, 0.01 * spread(rng)});
      pairs.push_back(PtrValPair{reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)),
                                 static_cast<float>(i % 2) * 0.01f});
    }
    Kont2D* k = kontNew(nullptr, count);
    RecList* list = lstPairNew(count);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < count; ++i) {
      ASSERT_GE(kontAppendSeg(k, &walls[i]), 0);
      ASSERT_GE(lstPairAppend(list, pairs[i]), 0);
    }
    // The unpaired deduplication sorts the same way.
    Kont2D* plain = kontNew(nullptr, count);
    ASSERT_NE(plain, nullptr);
    for (int i = 0; i < count; ++i) ASSERT_GE(kontAppendSeg(plain, &walls[i]), 0);
    arczWallsDedupPaired(k, list);
    arczWallsDedup(plain);
    std::vector<PtrValPair> noPairs(walls.size(), PtrValPair{nullptr, 0.0f});
    std::vector<Seg2D> plainWalls = walls;
    dedupPairedOracle(&walls, &pairs);
    dedupPairedOracle(&plainWalls, &noPairs);
    ASSERT_EQ(k->count, static_cast<int>(walls.size()));
    EXPECT_GT(k->count, count / 4);
    EXPECT_TRUE(sameBytes(k->segments, walls.data(), walls.size() * sizeof(Seg2D)));
    EXPECT_TRUE(samePairs(static_cast<const PtrValPair*>(list->items), pairs.data(), pairs.size()));
    ASSERT_EQ(plain->count, static_cast<int>(plainWalls.size()));
    EXPECT_TRUE(sameBytes(plain->segments, plainWalls.data(), plainWalls.size() * sizeof(Seg2D)));
    kontFree(k);
    kontFree(plain);
    lstRecFree(list);
  }
}

}  // namespace

namespace {

// The three edges of every triangle as walls, as a level of the part would list them: every
// inner edge twice (once from each of its triangles, the ends swapped), each pair naming its
// triangle, with the allowance of one of two sub-models (by a stripe of the plan) or of one.
void edgeWalls(const std::vector<std::array<Point3D, 3>>& tris, bool twoAllowances,
               std::vector<Seg2D>* walls, std::vector<PtrValPair>* pairs) {
  walls->clear();
  pairs->clear();
  for (std::size_t t = 0; t < tris.size(); ++t) {
    const auto& v = tris[t];
    const float allowance =
        twoAllowances && std::fmod(std::fabs(v[0].x), 20.0) < 10.0 ? 0.3f : 0.0f;
    for (int k = 0; k < 3; ++k) {
      const Point3D& a = v[static_cast<std::size_t>(k)];
      const Point3D& b = v[static_cast<std::size_t>((k + 1) % 3)];
      walls->push_back(Seg2D{a.x, a.y, b.x, b.y});
      pairs->push_back(
          PtrValPair{reinterpret_cast<void*>(static_cast<std::uintptr_t>(t + 1)), allowance});
    }
  }
}

// Both deduplications of the walls against the oracle, to the byte.
void expectDedupAsOracle(const std::vector<Seg2D>& walls, const std::vector<PtrValPair>& pairs) {
  const int count = static_cast<int>(walls.size());
  Kont2D* k = kontNew(nullptr, count);
  Kont2D* plain = kontNew(nullptr, count);
  RecList* list = lstPairNew(count);
  ASSERT_NE(k, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < count; ++i) {
    ASSERT_GE(kontAppendSeg(k, &walls[static_cast<std::size_t>(i)]), 0);
    ASSERT_GE(kontAppendSeg(plain, &walls[static_cast<std::size_t>(i)]), 0);
    ASSERT_GE(lstPairAppend(list, pairs[static_cast<std::size_t>(i)]), 0);
  }
  arczWallsDedupPaired(k, list);
  arczWallsDedup(plain);
  std::vector<Seg2D> w = walls, plainWalls = walls;
  std::vector<PtrValPair> p = pairs, noPairs(walls.size(), PtrValPair{nullptr, 0.0f});
  dedupPairedOracle(&w, &p);
  dedupPairedOracle(&plainWalls, &noPairs);
  ASSERT_EQ(k->count, static_cast<int>(w.size()));
  EXPECT_LT(k->count, count);  // the shared edges went
  EXPECT_TRUE(sameBytes(k->segments, w.data(), w.size() * sizeof(Seg2D)));
  EXPECT_TRUE(samePairs(static_cast<const PtrValPair*>(list->items), p.data(), p.size()));
  ASSERT_EQ(plain->count, static_cast<int>(plainWalls.size()));
  EXPECT_TRUE(sameBytes(plain->segments, plainWalls.data(), plainWalls.size() * sizeof(Seg2D)));
  kontFree(k);
  kontFree(plain);
  lstRecFree(list);
}

// Real parts and a dense generated one: the walls of meshes, where equal walls are the rule
// (every inner edge comes twice, with the pairs of two triangles), leave the deduplication
// exactly as the common sort leaves them.
TEST(WallSort, DedupOfMeshEdgesKeepsTheCommonSortsWallsAndPairs) {
  std::vector<std::array<Point3D, 3>> tris;
  const qdtest::gen::Mesh terrain = qdtest::gen::terrain(60);
  for (const qdtest::gen::Tri& t : terrain.tris) {
    tris.push_back({Point3D{t.v[0].x, t.v[0].y, t.v[0].z}, Point3D{t.v[1].x, t.v[1].y, t.v[1].z},
                    Point3D{t.v[2].x, t.v[2].y, t.v[2].z}});
  }
  std::vector<Seg2D> walls;
  std::vector<PtrValPair> pairs;
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "terrain, two allowances" : "terrain");
    edgeWalls(tris, two, &walls, &pairs);
    ASSERT_GE(walls.size(), static_cast<std::size_t>(kLstHeapFrom));
    expectDedupAsOracle(walls, pairs);
  }
  if (!qdtest::realMeshFolderPresent()) return;  // the generated part alone
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl",
                           "ktoolcor.stl", "pycam-textbox.stl", "cone_on_side.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = stlRead(qdtest::dataPath(name).c_str());
    ASSERT_NE(list, nullptr);
    tris.clear();
    // The first 6000 triangles: enough for the heap sort's counts, and quick under sanitizers.
    for (int i = 0; i < std::min(list->count, 6000); ++i)
      tris.push_back({list->items[i].v[0], list->items[i].v[1], list->items[i].v[2]});
    lstBox3Free(list);
    edgeWalls(tris, true, &walls, &pairs);
    expectDedupAsOracle(walls, pairs);
  }
}

}  // namespace
