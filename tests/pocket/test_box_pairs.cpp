// The element pairs whose search boxes meet, against the first box sweep kept as their oracle
// (the same pairs in the same order): raw offsets of dense spiky stars, random polygons alone and
// against each other, and combs of many near-parallel edges; the refusal beyond the cap; and the
// crossings of a spiky star's raw offset against the search over all pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "box_pairs_reference.h"
#include "offset_oracles.h"
#include "pocket/contour_offset.h"
#include "pocket/engine_state.h"
#include "pocket/offset_raw.h"
#include "pocket/self_isect.h"

namespace {
constexpr double kPi = std::numbers::pi;

class BoxPairsTest : public ::testing::Test {
 protected:
  void SetUp() override { pockRunReset(); }
  void TearDown() override { pockRunReset(); }

  // Both sweeps on the contour alone (b null) or on a against b: the same answer and pairs.
  static void expectSamePairs(const std::vector<ContourElement>& a,
                              const std::vector<ContourElement>* b, const char* what, int k) {
    const int na = static_cast<int>(a.size());
    const int nb = b != nullptr ? static_cast<int>(b->size()) : 0;
    const ContourElement* bp = b != nullptr ? b->data() : nullptr;
    std::vector<std::uint64_t> got, want;
    const std::size_t cap = std::size_t{1} << 40;
    ASSERT_EQ(isectBoxPairs(a.data(), na, bp, nb, cap, &got), 1) << what << ' ' << k;
    ASSERT_EQ(pocktest::boxPairsReference(a.data(), na, bp, nb, cap, &want), 1) << what << ' ' << k;
    ASSERT_EQ(got.size(), want.size()) << what << ' ' << k;
    EXPECT_TRUE(got == want) << what << ' ' << k;
  }
};

// A star of n vertices with a random radius in [8, 10] at each, counter-clockwise.
std::vector<Point2D> spikyStar(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(8.0, 10.0);
  std::vector<Point2D> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * kPi * i / n, r = radius(rng);
    p[static_cast<std::size_t>(i)] = {r * std::cos(t), r * std::sin(t)};
  }
  return p;
}

// The raw offset of the contour (lines and the arcs of its corners).
std::vector<ContourElement> rawOffset(const std::vector<ContourElement>& c, double d, int side,
                                      int* status) {
  std::vector<ContourElement> raw(kOffsetRawCapacity);
  int m = 0;
  *status = contOffsetRaw(d, c.data(), static_cast<int>(c.size()), raw.data(), kContMaxElements, &m,
                          side);
  raw.resize(static_cast<std::size_t>(m));
  return raw;
}

// A polygon of n random vertices in a square of side 10 (crossing itself at random).
std::vector<Point2D> randomPolygon(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> coord(-5.0, 5.0);
  std::vector<Point2D> p(static_cast<std::size_t>(n));
  for (Point2D& q : p) q = {coord(rng), coord(rng)};
  return p;
}

// A comb of teeth whose sides lean by a tiny random angle: hundreds of nearly parallel edges a
// little apart, turned by angle (0 gives vertical teeth, whose boxes are all as tall as the comb).
std::vector<Point2D> comb(int teeth, double angle, std::mt19937& rng) {
  std::uniform_real_distribution<double> lean(-1e-4, 1e-4);
  std::vector<Point2D> p = {{0.0, -1.0}, {teeth * 0.02 + 0.01, -1.0}};
  for (int i = teeth; i >= 1; --i) {
    const double x = i * 0.02;
    p.push_back({x + lean(rng), 10.0});
    p.push_back({x - 0.01 + lean(rng), 10.0});
    p.push_back({x - 0.01, 0.0});
  }
  p.push_back({0.0, 0.0});
  const double c = std::cos(angle), s = std::sin(angle);
  for (Point2D& q : p) q = {c * q.x - s * q.y, s * q.x + c * q.y};
  return p;
}

TEST_F(BoxPairsTest, RawOffsetsOfSpikyStars) {
  std::mt19937 rng(3);
  int k = 0;
  for (int n : {300, 1000, 3000}) {
    const std::vector<ContourElement> star = pocktest::polygon(spikyStar(n, rng));
    for (double d : {0.05, 0.25, 1.0}) {
      for (int side : {1, -1}) {
        int status = 0;
        const std::vector<ContourElement> raw = rawOffset(star, d, side, &status);
        ASSERT_NE(status, kRawOffsetFailed) << n << ' ' << d;
        expectSamePairs(raw, nullptr, "spiky star", k++);
      }
    }
  }
}

TEST_F(BoxPairsTest, RandomPolygonsAloneAndAgainstEachOther) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> size(3, 200);
  for (int k = 0; k < 200; ++k) {
    const std::vector<ContourElement> a = pocktest::polygon(randomPolygon(size(rng), rng));
    const std::vector<ContourElement> b = pocktest::polygon(randomPolygon(size(rng), rng));
    expectSamePairs(a, nullptr, "alone", k);
    expectSamePairs(a, &b, "against", k);
    if (k % 10 == 0) {
      int status = 0;
      expectSamePairs(rawOffset(a, 0.3, 1, &status), nullptr, "raw offset", k);
    }
  }
}

TEST_F(BoxPairsTest, CombsOfNearlyParallelEdges) {
  std::mt19937 rng(21);
  const double angles[] = {0.0, kPi / 2, kPi / 4, 1e-9, 0.3};
  for (int k = 0; k < 5; ++k) {
    const std::vector<ContourElement> c = pocktest::polygon(comb(300, angles[k], rng));
    expectSamePairs(c, nullptr, "comb", k);
    const std::vector<ContourElement> other = pocktest::polygon(comb(200, angles[k] + 1e-6, rng));
    expectSamePairs(c, &other, "two combs", k);
    int status = 0;
    expectSamePairs(rawOffset(c, 0.004, 1, &status), nullptr, "comb offset", k);
  }
}

TEST_F(BoxPairsTest, MoreThanTheCapIsRefused) {
  std::mt19937 rng(5);
  const std::vector<ContourElement> a = pocktest::polygon(randomPolygon(100, rng));
  std::vector<std::uint64_t> all;
  ASSERT_EQ(isectBoxPairs(a.data(), 100, nullptr, 0, std::size_t{1} << 40, &all), 1);
  ASSERT_GT(all.size(), 100u);
  std::vector<std::uint64_t> pairs = {1, 2, 3};
  EXPECT_EQ(isectBoxPairs(a.data(), 100, nullptr, 0, all.size() - 1, &pairs), 0);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(isectBoxPairs(a.data(), 100, nullptr, 0, all.size(), &pairs), 1);
  EXPECT_TRUE(pairs == all);
}

// The crossings of a dense raw offset through the box pairs are those of the search over all
// element pairs, record for record.
TEST_F(BoxPairsTest, SpikyStarCrossingsEqualAllPairs) {
  std::mt19937 rng(13);
  const std::vector<ContourElement> star = pocktest::polygon(spikyStar(400, rng));
  std::vector<IntersectionRecord> got(kIsectRecordMax), want(kIsectRecordMax);
  for (double d : {0.1, 0.25}) {
    int status = 0;
    const std::vector<ContourElement> raw = rawOffset(star, d, 1, &status);
    const int m = static_cast<int>(raw.size());
    const int h = contFindSelfIsects(raw.data(), m, got.data(), status);
    ASSERT_GT(h, 20) << d;
    ASSERT_EQ(h, contFindSelfIsectsAllPairs(raw.data(), m, want.data(), status)) << d;
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(IntersectionRecord) * std::size_t(h)), 0)
        << d;
  }
}

}  // namespace
