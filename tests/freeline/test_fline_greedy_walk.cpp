// The greedy polyline against the plain walk (greedy_oracle.h): the same code and the same values
// bit for bit on random corridors of every shape, on zigzag and pinched corridors long enough for
// the slope indexes to have several levels, with repeated parameters, and from start levels
// outside the corridor.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fline_support.h"
#include "freeline/fline_simple.h"
#include "greedy_oracle.h"

using flinetest::Corridor;
using flinetest::Shape;

namespace {

// Both walks from the same start and end levels on the same prefilled output; true when the codes
// and every value's bits agree.
void expectSameWalk(const Corridor& c, double ys, double ye, const char* what) {
  const int n = c.n();
  std::vector<double> fast(static_cast<std::size_t>(n)), plain(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) fast[i] = plain[i] = 0.25 * i - 7.0;
  const int rf =
      flineGreedyPolyline(c.x.data(), c.lower.data(), c.upper.data(), fast.data(), n, ys, ye);
  const int rp = flineoracle::greedyPolyline(c.x.data(), c.lower.data(), c.upper.data(),
                                             plain.data(), n, ys, ye);
  ASSERT_EQ(rf, rp) << what << " n " << n;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(double)), 0)
        << what << " n " << n << " value " << i << ": " << fast[i] << " vs " << plain[i];
  }
}

void expectSameFit(const Corridor& c, const char* what) {
  const int n = c.n();
  const double ys = flineBestStartLevel(c.x.data(), c.lower.data(), c.upper.data(), n);
  const double ye = flineBestEndLevel(c.x.data(), c.lower.data(), c.upper.data(), n);
  expectSameWalk(c, ys, ye, what);
}

// The benchmark's pinched corridor: a plateau 0.0002 wide, then a zigzag band of width 4.
Corridor pinchedZigZag(int n, double step) {
  Corridor c;
  double x = 0.0;
  for (int i = 0; i < n; ++i) {
    c.x.push_back(x);
    x += step * (1.0 + 0.5 * std::sin(0.37 * i));
    const int ph = (i - 10) % 20;
    const double centre = i < 10 ? 0.0 : 3.0 * (ph < 10 ? ph : 20 - ph);
    const double half = i < 10 ? 1e-4 : 2.0;
    c.lower.push_back(centre - half);
    c.upper.push_back(centre + half);
  }
  return c;
}

}  // namespace

TEST(FlineGreedyWalk, SameValuesAsThePlainWalkOnRandomCorridors) {
  std::mt19937 rng(97);
  const Shape shapes[] = {Shape::Overlapping, Shape::Rising, Shape::ZigZag, Shape::Pinched};
  int greedy = 0;
  for (int round = 0; round < 300; ++round) {
    const Shape shape = shapes[round % 4];
    const int n = 2 + static_cast<int>(rng() % (round < 200 ? 60 : 700));
    const Corridor c = flinetest::randomCorridor(rng, shape, n);
    expectSameFit(c, flinetest::shapeName(shape));
    std::vector<double> out(static_cast<std::size_t>(n));
    greedy += flineGreedyPolyline(c.x.data(), c.lower.data(), c.upper.data(), out.data(), n,
                                  c.lower[0], c.upper[n - 1]) == kFlineFitGreedy;
  }
  // Both outcomes occur.
  EXPECT_GT(greedy, 10);
  EXPECT_LT(greedy, 290);
}

TEST(FlineGreedyWalk, SameValuesOnLongZigZagsAndRepeatedParameters) {
  for (int n : {17, 300, 900}) expectSameFit(pinchedZigZag(n, 1.0), "pinched");
  // Steps far below the slope limit's reach, and parameters that repeat (no slope between them).
  Corridor steep = pinchedZigZag(700, 0.01);
  expectSameFit(steep, "steep");
  Corridor repeated = pinchedZigZag(600, 1.0);
  for (int i = 5; i < 600; i += 7) repeated.x[i] = repeated.x[i - 1];
  expectSameFit(repeated, "repeated");
  std::mt19937 rng(5);
  const Corridor zig = flinetest::randomCorridor(rng, Shape::ZigZag, 900);
  expectSameFit(zig, "zigzag");
  // Start and end levels outside the corridor, and a NaN bound.
  expectSameWalk(zig, zig.upper[0] + 50.0, zig.lower.back() - 50.0, "outside");
  Corridor holed = pinchedZigZag(600, 1.0);
  holed.lower[300] = std::nan("");
  expectSameFit(holed, "nan");
}
