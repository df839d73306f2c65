// The facet sort of the surface model (typed, comparison inlined) leaves the facets exactly where
// the common sort with the same comparison leaves them, ties included: the facet order decides
// which of two equally high contacts a drop keeps. Meshes with terraces have many equal tops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "framework/messages.h"
#include "geometry/lst_sort.h"
#include "model/surface_model.h"
#include "model_fixture.h"

namespace {

// Highest corner first, as the model keeps its facets.
int byTopDescending(const void* a, const void* b) {
  auto top = [](const Tri3D& t) { return std::max({t.v[0].z, t.v[1].z, t.v[2].z}); };
  const double za = top(*static_cast<const Tri3D*>(a)), zb = top(*static_cast<const Tri3D*>(b));
  return za > zb ? -1 : (za < zb ? 1 : 0);
}

TEST(ModelSort, FacetOrderIsThatOfTheCommonSort) {
  // 2 x 40^2 = 3200 facets (shell sort) and 2 x 90^2 = 16200 (heap sort).
  for (int cells : {40, 90}) {
    SCOPED_TRACE(cells);
    const std::vector<Tri3D> tris = qdtest::terrainMesh(cells, 200);
    std::vector<Tri3D> oracle = tris;
    ASSERT_EQ(
        lstSort(oracle.data(), static_cast<int>(oracle.size()), sizeof(Tri3D), byTopDescending), 1);
    Tri3List* list = lstTri3New(static_cast<int>(tris.size()));
    ASSERT_NE(list, nullptr);
    for (const Tri3D& t : tris) ASSERT_GE(lstTri3Append(list, t), 0);
    EXPECT_EQ(modelSortTris(list), 1);
    EXPECT_EQ(std::memcmp(list->items, oracle.data(), oracle.size() * sizeof(Tri3D)), 0);
    lstBox3Free(list);
  }
}

int breakPolls = 0;
int breakAtPoll = 0;
int breakAfterSomePolls() { return ++breakPolls >= breakAtPoll ? 1 : 0; }

// A stop request took a second or more to end the sort of a large part. The sort now polls it:
// a stop ends it with -2, at any of its polls, and leaves the facets whole (the same facets, in
// some order).
TEST(ModelSort, StopEndsTheSortWithTheFacetsWhole) {
  const std::vector<Tri3D> tris = qdtest::terrainMesh(100, 200);  // 20000 facets: heap sort
  auto asKey = [](const Tri3D& t) {
    return std::array<double, 9>{t.v[0].x, t.v[0].y, t.v[0].z, t.v[1].x, t.v[1].y,
                                 t.v[1].z, t.v[2].x, t.v[2].y, t.v[2].z};
  };
  std::vector<std::array<double, 9>> want;
  for (const Tri3D& t : tris) want.push_back(asKey(t));
  std::sort(want.begin(), want.end());
  // The polls of a whole sort, counted with a check that never asks to stop.
  const auto sortWith = [&](int stopAt, std::vector<std::array<double, 9>>* got) {
    Tri3List* list = lstTri3New(static_cast<int>(tris.size()));
    for (const Tri3D& t : tris) lstTri3Append(list, t);
    breakPolls = 0;
    breakAtPoll = stopAt;
    out3dSetBreakCheck(breakAfterSomePolls);
    const int r = modelSortTris(list);
    out3dSetBreakCheck(nullptr);
    got->clear();
    for (int i = 0; i < list->count; ++i) got->push_back(asKey(list->items[i]));
    std::sort(got->begin(), got->end());
    lstBox3Free(list);
    return r;
  };
  std::vector<std::array<double, 9>> got;
  ASSERT_EQ(sortWith(1 << 30, &got), 1);
  const int polls = breakPolls;
  ASSERT_GT(polls, 10) << "the keys, the sort and the moves each poll";
  for (int at = 1; at <= polls; ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(sortWith(at, &got), -2);
    EXPECT_TRUE(got == want) << "a facet was lost or doubled";
  }
}

}  // namespace
