// Tests of the removal of repeated facets: against a brute-force search over every pair, with the
// box arrays following their facets, and the four-corner rule (the same cycle from any corner and
// either way round repeats; the same corners in another cycle do not).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/lists.h"
#include "model/facet_repeat.h"

namespace {

bool sameCorner(const Point3D& a, const Point3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the triangles have the same corners as a set of three (brute force: every match).
bool sameTriangle(const Tri3D& a, const Tri3D& b) {
  std::array<int, 3> perm{0, 1, 2};
  do {
    if (sameCorner(a.v[0], b.v[perm[0]]) && sameCorner(a.v[1], b.v[perm[1]]) &&
        sameCorner(a.v[2], b.v[perm[2]])) {
      return true;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  return false;
}

// Triangles drawn from a few corners (so that many repeat, in every order), -0 beside 0 (bits
// differ: not the same corner), checked against the first-of-each-kind list a search over every
// earlier triangle gives; the box arrays keep their rows with their triangles.
TEST(FacetRepeat, TrianglesAgainstEveryPair) {
  const Point3D pool[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.0, 0, 0}, {1, 1, 1}};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 5);
  Tri3List* list = lstTri3New(8);
  ASSERT_NE(list, nullptr);
  std::vector<Tri3D> all;
  for (int i = 0; i < 3000; ++i) {
    Tri3D t{{pool[pick(rng)], pool[pick(rng)], pool[pick(rng)]}};
    t.v[0].x += 2.0 * (i % 3 == 0 ? 0 : pick(rng) % 2);  // some triangles seen once only
    all.push_back(t);
    ASSERT_GE(lstTri3Append(list, t), 0);
  }
  std::vector<Tri3D> expected;
  for (const Tri3D& t : all) {
    if (std::none_of(expected.begin(), expected.end(),
                     [&t](const Tri3D& e) { return sameTriangle(e, t); })) {
      expected.push_back(t);
    }
  }
  // A box row per triangle naming its index, to see the rows follow.
  std::vector<Point3D> lo(all.size()), hi(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) lo[i] = hi[i] = Point3D{double(i), 0, 0};
  const long long removed = facetDropRepeatedTris(list, lo.data(), hi.data());
  EXPECT_EQ(removed, static_cast<long long>(all.size() - expected.size()));
  ASSERT_EQ(list->count, static_cast<int>(expected.size()));
  for (int i = 0; i < list->count; ++i) {
    EXPECT_EQ(std::memcmp(&list->items[i], &expected[static_cast<std::size_t>(i)], sizeof(Tri3D)),
              0)
        << i;
    const auto from = static_cast<std::size_t>(lo[static_cast<std::size_t>(i)].x);
    EXPECT_EQ(std::memcmp(&all[from], &list->items[i], sizeof(Tri3D)), 0) << i;
    EXPECT_EQ(hi[static_cast<std::size_t>(i)].x, lo[static_cast<std::size_t>(i)].x);
  }
  // Nothing repeats any more.
  EXPECT_EQ(facetDropRepeatedTris(list, nullptr, nullptr), 0);
  lstBox3Free(list);
  EXPECT_EQ(facetDropRepeatedTris(nullptr, nullptr, nullptr), 0);
}

QuadFacet quadOf(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  QuadFacet q{};
  modelSetQuadCorner(&q, 0, a);
  modelSetQuadCorner(&q, 1, b);
  modelSetQuadCorner(&q, 2, c);
  modelSetQuadCorner(&q, 3, d);
  return q;
}

// A four-corner facet is its cycle of corners: read from another corner or the other way round it
// repeats; the same corners in another cycle (a bow tie) bound another surface and are kept. A
// record holding a triangle (its last corner repeats the third) is that triangle in any order.
TEST(FacetRepeat, FourCornerFacetsByTheirCycle) {
  const Point3D a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 1};
  struct Case {
    QuadFacet q;
    bool repeats;
  };
  const Case cases[] = {
      {quadOf(a, b, c, d), false},  // the first
      {quadOf(c, d, a, b), true},   // another start
      {quadOf(d, c, b, a), true},   // the other way round
      {quadOf(b, a, d, c), true},   // both
      {quadOf(a, c, b, d), false},  // the same corners, another cycle
      {quadOf(a, b, c, c), false},  // a triangle
      {quadOf(c, a, b, b), true},   // the same triangle, turned
      {quadOf(b, a, c, c), true},   // the same triangle, the other side
      {quadOf(a, b, d, d), false},  // another triangle
  };
  std::vector<QuadFacet> quads;
  std::vector<Point3D> lo, hi;
  for (const Case& k : cases) {
    quads.push_back(k.q);
    lo.push_back(Point3D{double(lo.size()), 0, 0});
    hi.push_back(lo.back());
  }
  std::int32_t count = static_cast<std::int32_t>(quads.size());
  const long long removed = facetDropRepeatedQuads(quads.data(), &count, lo.data(), hi.data());
  std::vector<int> keptRows;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].repeats) keptRows.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(removed, static_cast<long long>(std::size(cases) - keptRows.size()));
  ASSERT_EQ(count, static_cast<std::int32_t>(keptRows.size()));
  for (std::int32_t i = 0; i < count; ++i) {
    const int row = keptRows[static_cast<std::size_t>(i)];
    EXPECT_EQ(static_cast<int>(lo[static_cast<std::size_t>(i)].x), row);
    EXPECT_EQ(std::memcmp(&quads[static_cast<std::size_t>(i)], &cases[row].q, sizeof(QuadFacet)), 0)
        << row;
  }
}

// Near-coincident facets against every pair: a triangle kept is near-coincident when the cells
// of its corners (of kFacetNearFraction of the largest extent, as the module defines them),
// sorted, are those of an earlier triangle. Triangles drawn from a few corners each moved by a few
// float steps or by a cell or more, with -0 beside 0 and exact copies among them: the count equals
// the search over every earlier triangle, and the removals are those of the exact search alone.
TEST(FacetRepeat, NearCoincidentCountAgainstEveryPair) {
  const Point3D base[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {3, 2, 1}};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 5), steps(0, 3), far(0, 9);
  const auto moved = [&](Point3D p) {
    if (far(rng) == 0) p.x += 1e-4;  // a few cells away (the extent is 3: cells of 3e-5)
    for (int k = steps(rng); k > 0; --k) p.y = std::nextafter(p.y, 10.0);
    if (p.z == 0.0 && far(rng) == 1) p.z = -0.0;
    return p;
  };
  std::vector<Tri3D> all;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0 && far(rng) < 2) {
      all.push_back(all[static_cast<std::size_t>(rng()) % all.size()]);  // an exact copy
      continue;
    }
    all.push_back(Tri3D{{moved(base[pick(rng)]), moved(base[pick(rng)]), moved(base[pick(rng)])}});
  }
  // Every corner lies at 0 or above: the largest extent is the largest coordinate.
  double top = 0.0;
  for (const Tri3D& t : all) {
    for (const Point3D& p : t.v) top = std::max({top, p.x, p.y, p.z});
  }
  const double inverse = 1.0 / (top * kFacetNearFraction);
  const auto cells = [inverse](const Tri3D& t) {
    std::array<std::array<double, 3>, 3> c{};
    for (int k = 0; k < 3; ++k) {
      c[k] = {std::floor(t.v[k].x * inverse), std::floor(t.v[k].y * inverse),
              std::floor(t.v[k].z * inverse)};
    }
    std::sort(c.begin(), c.end());
    return c;
  };
  std::vector<std::array<std::array<double, 3>, 3>> cellsOf;
  for (const Tri3D& t : all) cellsOf.push_back(cells(t));
  long long nearExpected = 0, repeatedExpected = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool copy = false, near = false;
    for (std::size_t j = 0; j < i; ++j) {
      if (cellsOf[j] != cellsOf[i]) continue;  // a copy has its original's cells
      near = true;
      copy = copy || sameTriangle(all[j], all[i]);
    }
    repeatedExpected += copy ? 1 : 0;
    nearExpected += !copy && near ? 1 : 0;
  }
  ASSERT_GT(nearExpected, 100);
  ASSERT_GT(repeatedExpected, 100);
  Tri3List* list = lstTri3New(8);
  ASSERT_NE(list, nullptr);
  for (const Tri3D& t : all) ASSERT_GE(lstTri3Append(list, t), 0);
  long long near = -1;
  EXPECT_EQ(facetDropRepeatedTris(list, nullptr, nullptr, &near), repeatedExpected);
  EXPECT_EQ(near, nearExpected);
  EXPECT_EQ(list->count, static_cast<int>(all.size() - repeatedExpected));
  lstBox3Free(list);
}

}  // namespace
