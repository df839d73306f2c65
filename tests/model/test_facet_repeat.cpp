// Tests of the removal of repeated facets: against a brute-force search over every pair, with the
// box arrays following their facets, and the four-corner rule (the same cycle from any corner and
// either way round repeats; the same corners in another cycle do not).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/lists.h"
#include "model/facet_repeat.h"

namespace {

// Corners as the loaders match them: coordinate by coordinate, so -0 is 0 (no NaN here).
bool sameCorner(const Point3D& a, const Point3D& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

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

// What the search over every earlier triangle finds: the triangles kept (the first of each kind,
// in their order) and how many of them are near-coincident with an earlier triangle (their corner
// cells, kFacetNearFraction of the largest extent of the corners' box wide, sorted, are those of
// an earlier triangle, kept or not).
struct EveryPair {
  std::vector<std::size_t> kept;
  long long near = 0;
};

EveryPair everyPair(const std::vector<Tri3D>& all) {
  Point3D lo = all.front().v[0], hi = lo;
  for (const Tri3D& t : all) {
    for (const Point3D& p : t.v) {
      lo = Point3D{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Point3D{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  const double inverse =
      1.0 / (std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) * kFacetNearFraction);
  using Cells = std::array<std::array<double, 3>, 3>;
  std::vector<Cells> cells;
  for (const Tri3D& t : all) {
    Cells c{};
    for (int k = 0; k < 3; ++k) {
      c[k] = {std::floor(t.v[k].x * inverse) + 0.0, std::floor(t.v[k].y * inverse) + 0.0,
              std::floor(t.v[k].z * inverse) + 0.0};
    }
    std::sort(c.begin(), c.end());
    cells.push_back(c);
  }
  EveryPair found;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A copy of a triangle removed is a copy of the one kept of its kind.
    if (std::any_of(found.kept.begin(), found.kept.end(),
                    [&](std::size_t j) { return sameTriangle(all[j], all[i]); })) {
      continue;
    }
    bool near = false;
    for (std::size_t j = 0; j < i && !near; ++j) near = cells[j] == cells[i];
    found.kept.push_back(i);
    found.near += near ? 1 : 0;
  }
  return found;
}

// Runs the search on the triangles, with a box row per triangle naming its index, and checks it
// against the search over every pair: the triangles kept and their rows, the count removed and the
// near count; a second search then finds nothing to remove. The floors: a case built to hold
// many copies and many near copies must hold them, or the comparison proves little.
struct Floors {
  long long removed = 0, near = 0;  // the least counts the case holds by the search over every pair
};
void expectEveryPair(const std::vector<Tri3D>& all, const std::string& what, Floors floors = {}) {
  SCOPED_TRACE(what);
  const EveryPair expected = everyPair(all);
  ASSERT_GE(static_cast<long long>(all.size() - expected.kept.size()), floors.removed);
  ASSERT_GE(expected.near, floors.near);
  Tri3List* list = lstTri3New(8);
  ASSERT_NE(list, nullptr);
  for (const Tri3D& t : all) ASSERT_GE(lstTri3Append(list, t), 0);
  std::vector<Point3D> lo(all.size()), hi(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) lo[i] = hi[i] = Point3D{double(i), 0, 0};
  long long near = -1;
  const long long removed = facetDropRepeatedTris(list, lo.data(), hi.data(), &near);
  EXPECT_EQ(removed, static_cast<long long>(all.size() - expected.kept.size()));
  EXPECT_EQ(near, expected.near);
  ASSERT_EQ(list->count, static_cast<int>(expected.kept.size()));
  for (std::size_t i = 0; i < expected.kept.size(); ++i) {
    const std::size_t from = expected.kept[i];
    EXPECT_EQ(std::memcmp(&list->items[i], &all[from], sizeof(Tri3D)), 0) << i;
    EXPECT_EQ(lo[i].x, double(from)) << i;
    EXPECT_EQ(hi[i].x, double(from)) << i;
  }
  EXPECT_EQ(facetDropRepeatedTris(list, nullptr, nullptr), 0);
  lstBox3Free(list);
}

// Triangles drawn from a few corners (so that many repeat, in every order), -0 beside 0 (one
// corner), and some shifted so that they are seen once only.
std::vector<Tri3D> fewCornerTriangles() {
  const Point3D pool[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.0, 0, -0.0}, {1, 1, 1}};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 5);
  std::vector<Tri3D> all;
  for (int i = 0; i < 3000; ++i) {
    Tri3D t{{pool[pick(rng)], pool[pick(rng)], pool[pick(rng)]}};
    t.v[0].x += 2.0 * (i % 3 == 0 ? 0 : pick(rng) % 2);
    all.push_back(t);
  }
  return all;
}

// Triangles drawn from a few corners each moved by a few float steps or by a cell or more, with
// -0 beside 0 and exact copies (some turned) among them.
std::vector<Tri3D> nearTriangles() {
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
      Tri3D copy = all[static_cast<std::size_t>(rng()) % all.size()];
      if (far(rng) < 5) std::rotate(copy.v, copy.v + 1, copy.v + 3);
      all.push_back(copy);
      continue;
    }
    all.push_back(Tri3D{{moved(base[pick(rng)]), moved(base[pick(rng)]), moved(base[pick(rng)])}});
  }
  return all;
}

// Corners a float step apart on both sides of a cell's border (near in space, yet in two cells:
// apart), copies of them, and corners a step apart within one cell (near-coincident). The part is
// 1 wide, so the search's cells are those of inverse below.
std::vector<Tri3D> borderTriangles() {
  const double inverse = 1.0 / (1.0 * kFacetNearFraction);
  const auto cell = [inverse](double v) { return std::floor(v * inverse); };
  std::vector<Tri3D> all{Tri3D{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
  for (int k = 1; k < 40; ++k) {
    // The last value of cell m - 1: the next one up lies in cell m.
    const double m = 2500.0 * k + 7;
    double below = m / inverse;
    while (cell(below) >= m) below = std::nextafter(below, 0.0);
    while (cell(std::nextafter(below, 2.0)) < m) below = std::nextafter(below, 2.0);
    const double above = std::nextafter(below, 2.0), within = std::nextafter(above, 2.0);
    const Tri3D a{{{below, 0.5, 0.25}, {0.5, below, 0.25}, {0.5, 0.5, 0.75}}};
    all.push_back(a);
    all.push_back(Tri3D{{{above, 0.5, 0.25}, {0.5, below, 0.25}, {0.5, 0.5, 0.75}}});
    all.push_back(Tri3D{{a.v[2], a.v[0], a.v[1]}});  // a copy of a, turned
    all.push_back(Tri3D{{{within, 0.5, 0.25}, {0.5, below, 0.25}, {0.5, 0.5, 0.75}}});
    all.push_back(Tri3D{{{below, 0.5, 0.25}, {0.5, above, 0.25}, {0.5, 0.5, 0.75}}});
  }
  return all;
}

// A pile: one triangle written thousands of times, the copies in the same order, turned, turned
// over, and with -0 for 0, among near copies a float step away and the triangles of a small part.
std::vector<Tri3D> pileTriangles() {
  const Tri3D one{{{0, 0, 0}, {2, 0, 0.5}, {0, 2, 1}}};
  std::vector<Tri3D> all;
  std::mt19937 rng(5);
  for (int i = 0; i < 4000; ++i) {
    Tri3D t = one;
    switch (rng() % 6) {
      case 0: std::rotate(t.v, t.v + 1, t.v + 3); break;
      case 1: std::swap(t.v[1], t.v[2]); break;
      case 2: t.v[0] = Point3D{-0.0, -0.0, 0}; break;
      case 3: t.v[2].x = std::nextafter(0.0, 1.0) * double(1 + rng() % 3); break;
      case 4: t = Tri3D{{{double(i % 50), 1, 3}, {double(i % 50) + 1, 1, 3}, {0, 3, 3}}}; break;
      default: break;
    }
    all.push_back(t);
  }
  return all;
}

// The triangles kept are the first of each kind in their order, their box rows follow them, and
// the near count is that of every pair: copies in any order and with -0 for 0, near copies across
// and within cell borders, a pile of copies among near copies.
TEST(FacetRepeat, TrianglesAgainstEveryPair) {
  expectEveryPair(fewCornerTriangles(), "few corners");
  expectEveryPair(nearTriangles(), "near copies", {100, 100});
  expectEveryPair(borderTriangles(), "cell borders");
  expectEveryPair(pileTriangles(), "pile");
  EXPECT_EQ(facetDropRepeatedTris(nullptr, nullptr, nullptr), 0);
}

// The tables see copies and near copies in their runs' order, not the facets': the first of each
// kind is kept and counted however the part is ordered. The pile reversed, and shuffled.
TEST(FacetRepeat, FirstOfEachKindInAnyOrder) {
  std::vector<Tri3D> all = pileTriangles();
  std::reverse(all.begin(), all.end());
  expectEveryPair(all, "reversed");
  std::shuffle(all.begin(), all.end(), std::mt19937(3));
  expectEveryPair(all, "shuffled");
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
  const Point3D a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 1}, z{-0.0, 0, -0.0};
  struct Case {
    QuadFacet q;
    bool repeats;
  };
  const Case cases[] = {
      {quadOf(a, b, c, d), false},  // the first
      {quadOf(c, d, a, b), true},   // another start
      {quadOf(d, c, b, a), true},   // the other way round
      {quadOf(b, a, d, c), true},   // both
      {quadOf(z, b, c, d), true},   // -0 for 0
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

}  // namespace
