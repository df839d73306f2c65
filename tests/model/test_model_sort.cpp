// The facet sort of the surface model (typed, comparison inlined) leaves the facets exactly where
// the common sort with the same comparison leaves them, ties included: the facet order decides
// which of two equally high contacts a drop keeps. Meshes with terraces have many equal tops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

}  // namespace
