// Tool-circle tests against the grid of a dense outline: on a spiky star a probe circle meets
// runs of a hundred neighbouring elements, and about the star's start it meets both ends of the
// element order. The grid's answer must be the plain test's, with the skip of far elements on and
// off, for circles that nearly touch the outline (the offset's probes) and for larger ones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "offset_oracles.h"
#include "pocket/contour_relate.h"
#include "pocket/engine_state.h"

namespace {

TEST(CircleIndexDense, SpikyStarProbesMatchThePlainTest) {
  pockRunReset();
  std::mt19937 rng(19);
  const int n = 2000;
  std::uniform_real_distribution<double> radius(8.0, 10.0), unit(0.0, 1.0);
  std::vector<Point2D> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n, r = radius(rng);
    p[static_cast<std::size_t>(i)] = {r * std::cos(t), r * std::sin(t)};
  }
  const std::vector<ContourElement> star = pocktest::polygon(p);
  CircleIndex* index = isectCircleIndexNew(star.data(), n);
  ASSERT_NE(index, nullptr);
  int hits = 0, free = 0;
  for (int q = 0; q < 3000; ++q) {
    // A centre near the outline: by the start of a random element (the first ones at times, where
    // the neighbours wrap around the order); a radius a little below or above its distance from
    // the outline, or nearly that distance.
    const int e = q % 10 == 0 ? q % 3 : static_cast<int>(unit(rng) * n) % n;
    const double a = 2.0 * std::numbers::pi * unit(rng);
    const double off = 0.3 * unit(rng);
    const Point2D c{star[static_cast<std::size_t>(e)].p0 + off * std::cos(a),
                    star[static_cast<std::size_t>(e)].p1 + off * std::sin(a)};
    const double dmin = pocktest::contourDist(c, star.data(), n);
    const double factors[] = {0.9, 1.1, 1.0 - 1e-7, 1.0 + 1e-7};
    const double d = dmin * factors[q % 4];
    if (!(d > 1e-3)) continue;
    const ContourElement circle = contMakeArc(c.x, c.y, c.x + d, c.y, c.x + d, c.y, d, 1, 0);
    const int want = isectCircleHitsContour(circle, star.data(), n);
    ASSERT_EQ(isectCircleHitsIndexed(circle, index), want) << q;
    isectCircleSetFilter(0);
    ASSERT_EQ(isectCircleHitsContour(circle, star.data(), n), want) << q;
    isectCircleSetFilter(1);
    (want > 0 ? hits : free)++;
  }
  isectCircleIndexFree(index);
  pockRunReset();
  EXPECT_GT(hits, 300);
  EXPECT_GT(free, 300);
}

}  // namespace
