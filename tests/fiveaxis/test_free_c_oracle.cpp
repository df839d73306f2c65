// The free-C search against the plain halving it shortens. The oracle below halves C itself down
// to the search step (left half first, then the right, the first free midpoint wins);
// avoidFindFreeC halves the same way but stops at the search step measured on the axis's path
// (avoidFreeCStop). On tables of forbidden C ranges (rectangles in (C, tilt) answered through the
// holder query's test seam) and on random ones:
// - it never says free where the oracle finds nothing, and any C it returns is free;
// - where every free piece of the range is at least the stop wide, it returns the oracle's very C
//   (so every window bisected from it is the oracle's), with at most as many probes;
// - a free piece at least the stop wide is always found;
// - only a free piece narrower than the stop may be missed, and then only that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "angle_region_fixture.h"
#include "fiveaxis/angle_windows.h"

namespace {

using anglefix::AngleWorld;
using anglefix::kPi;
using anglefix::world;

const Point3D kAt{0, 0, 0};

// The plain halving: a free C strictly inside (low, high), down to the search step in C.
int oracleFind(double low, double high, double stop, double tilt, long* budget, double* out) {
  if (!(high - low >= stop)) return -1;
  if (*budget <= 0) return -1;
  --*budget;
  const double m = (low + high) / 2.0;
  if (std::fabs(std::sin(tilt)) < kAvoidAngleTol) return -1;
  if (avoidProbeAngles(m, tilt, kAt) == 1) {
    *out = m;
    return 1;
  }
  if (oracleFind(low, m, stop, tilt, budget, out) == 1) return 1;
  return oracleFind(m, high, stop, tilt, budget, out);
}

int oracleFindFreeC(double low, double high, double tilt, double* out) {
  if (std::fabs(std::sin(tilt)) < kAvoidAngleTol) return -1;
  const double stop = avoidSearchStep();
  long budget = 2 * static_cast<long>(std::ceil(std::min(high - low, 4.0 * kPi) / stop)) + 4;
  double found = 0.0;
  if (oracleFind(low, high, stop, tilt, &budget, &found) != 1) return -1;
  *out = found;
  return 1;
}

// Forbidden C ranges [c0, c1] at every tilt.
using Ranges = std::vector<std::pair<double, double>>;

// The free pieces of (low, high) outside the ranges.
Ranges freePieces(Ranges forbidden, double low, double high) {
  std::sort(forbidden.begin(), forbidden.end());
  Ranges out;
  double at = low;
  for (const auto& [a, b] : forbidden) {
    if (a > at) out.emplace_back(at, std::min(a, high));
    at = std::max(at, b);
    if (at >= high) break;
  }
  if (at < high) out.emplace_back(at, high);
  Ranges kept;
  for (const auto& p : out) {
    if (p.second > p.first) kept.push_back(p);
  }
  return kept;
}

class FreeCOracle : public AngleWorld {
 protected:
  void forbid(const Ranges& ranges) {
    world().regions.clear();
    for (const auto& [a, b] : ranges) rect(a, b, -1.0, 4.0);
  }

  struct Outcome {
    int fast, oracle;
    double fastC, oracleC;
    std::size_t fastProbes, oracleProbes;
  };

  Outcome both(double low, double high, double tilt) {
    Outcome o{};
    o.fastC = o.oracleC = -100.0;
    world().probes.clear();
    o.fast = avoidFindFreeC(kAt, low, high, tilt, &o.fastC);
    o.fastProbes = world().probes.size();
    world().probes.clear();
    o.oracle = oracleFindFreeC(low, high, tilt, &o.oracleC);
    o.oracleProbes = world().probes.size();
    return o;
  }

  // The rules every search must keep, whatever the pieces.
  void expectSound(const Outcome& o, const Ranges& pieces, double stop, const char* name) {
    if (o.oracle != 1) {
      EXPECT_EQ(o.fast, -1) << name;
    }
    if (o.fast == 1) {
      EXPECT_TRUE(isFree(o.fastC, 0.5)) << name << " C " << o.fastC;
      EXPECT_EQ(o.oracle, 1) << name;
    }
    bool allWide = true;
    bool anyWide = false;
    for (const auto& [a, b] : pieces) {
      if (b - a < 1.001 * stop) allWide = false;
      if (b - a >= 1.001 * stop) anyWide = true;
    }
    if (anyWide) {
      EXPECT_EQ(o.fast, 1) << name;
    }
    if (allWide) {
      EXPECT_EQ(o.fast, o.oracle) << name;
      EXPECT_LE(o.fastProbes, o.oracleProbes) << name;
      if (o.fast == 1 && o.oracle == 1) {
        EXPECT_EQ(o.fastC, o.oracleC) << name;
      }
    }
  }
};

TEST_F(FreeCOracle, StopIsTheSearchStepAlongTheAxisPath) {
  EXPECT_DOUBLE_EQ(avoidFreeCStop(kPi / 2), kAvoidSearchStepAtLoad);
  EXPECT_NEAR(avoidFreeCStop(0.5), kAvoidSearchStepAtLoad / std::sin(0.5), 1e-15);
  EXPECT_NEAR(avoidFreeCStop(kPi - 0.5), kAvoidSearchStepAtLoad / std::sin(0.5), 1e-12);
  EXPECT_DOUBLE_EQ(avoidFreeCStop(0.0), kAvoidSearchStepAtLoad);  // no C to search: the step
  avoidSetSearchStep(kAvoidSearchStepCoarse);
  EXPECT_NEAR(avoidFreeCStop(0.1), kAvoidSearchStepCoarse / std::sin(0.1), 1e-12);
}

struct OracleCase {
  const char* name;
  Ranges forbidden;
  double low, high, tilt;
};

// Poses of a real run: the combined avoidance's 90 degrees either side at 5 degrees of tilt and
// the job's 30 degrees either side higher up, with wide and narrow free windows.
TEST_F(FreeCOracle, TableOfPosesAndWindows) {
  const double h = kPi / 2;
  const double s = kPi / 6;
  const OracleCase cases[] = {
      {"all free", {}, -h, h, 0.087},
      {"all forbidden, 5 degrees", {{-4, 4}}, -h, h, 0.087},
      {"all forbidden, 30 degrees", {{-4, 4}}, -s, s, 0.5},
      {"all forbidden, lying", {{-4, 4}}, -s, s, kPi / 2},
      {"middle free", {{-4, -0.3}, {0.3, 4}}, -h, h, 0.087},
      {"free only far right", {{-4, 1.2}}, -h, h, 0.087},
      {"free only far left", {{-1.2, 4}}, -h, h, 0.3},
      {"two wide windows", {{-4, -1.0}, {-0.6, 0.5}, {1.0, 4}}, -h, h, 0.2},
      {"wide window at 3 degrees", {{-4, 0.2}, {0.5, 4}}, -s, s, 0.05},
      {"free beyond the low end", {{-0.4, 4}}, -s, s, 0.5},
      {"sliver at 5 degrees", {{-4, 0.100}, {0.130, 4}}, -h, h, 0.087},
      {"sliver then a window", {{-4, -0.470}, {-0.455, 1.0}, {1.3, 4}}, -h, h, 0.087},
      {"sliver lying", {{-4, 0.100}, {0.104, 4}}, -s, s, kPi / 2},
      {"upside down", {{-4, 0.2}, {0.6, 4}}, -h, h, kPi - 0.3},
  };
  for (const double step : {kAvoidSearchStepAtLoad, kAvoidSearchStepCoarse}) {
    avoidSetSearchStep(step);
    for (const OracleCase& k : cases) {
      forbid(k.forbidden);
      const Outcome o = both(k.low, k.high, k.tilt);
      expectSound(o, freePieces(k.forbidden, k.low, k.high), avoidFreeCStop(k.tilt), k.name);
    }
  }
  // The named outcomes at the load step: a narrow window in C is wide along the axis when the
  // axis lies flat, and narrow when it stands nearly upright.
  avoidSetSearchStep(kAvoidSearchStepAtLoad);
  forbid({{-4, 0.100}, {0.130, 4}});
  Outcome o = both(-kPi / 2, kPi / 2, kPi / 2);
  EXPECT_EQ(o.fast, 1);
  EXPECT_EQ(o.fastC, o.oracleC);
  o = both(-kPi / 2, kPi / 2, 0.087);
  EXPECT_EQ(o.oracle, 1);  // 0.03 of C is 0.0026 of axis at 5 degrees
  EXPECT_EQ(o.fast, -1);
  // A window past a sliver that lies between the midpoints (multiples of pi / 64) is found, and
  // its bisected ends are the closed form's.
  forbid({{-4, -0.470}, {-0.455, 1.0}, {1.3, 4}});
  o = both(-kPi / 2, kPi / 2, 0.087);
  ASSERT_EQ(o.fast, 1);
  EXPECT_GT(o.fastC, 1.0);
  EXPECT_LT(o.fastC, 1.3);
  double lo = 0.0;
  double hi = 0.0;
  ASSERT_EQ(avoidBisectC(o.fastC, -kPi / 2, 0.087, &lo, kAt), 1);
  ASSERT_EQ(avoidBisectC(o.fastC, kPi / 2, 0.087, &hi, kAt), 1);
  EXPECT_NEAR(lo, 1.0, 0.0051);
  EXPECT_NEAR(hi, 1.3, 0.0051);
  // The gain where nothing is free: 90 degrees either side at 5 degrees of tilt.
  forbid({{-4, 4}});
  o = both(-kPi / 2, kPi / 2, 0.087);
  EXPECT_EQ(o.fast, -1);
  EXPECT_EQ(o.oracle, -1);
  EXPECT_LT(o.fastProbes * 10, o.oracleProbes);
}

// Random forbidden ranges (one to five, between 0.005 and 1 wide) at random tilts and ranges.
TEST_F(FreeCOracle, RandomRangesKeepTheRules) {
  std::mt19937_64 rng(98);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    avoidSetSearchStep(trial % 4 == 3 ? kAvoidSearchStepCoarse : kAvoidSearchStepAtLoad);
    const double half = trial % 2 == 0 ? kPi / 6 : kPi / 2;
    const double mid = unit(rng) - 0.5;  // no range meets its copy a turn away
    const double low = mid - half;
    const double high = mid + half;
    const double tilt = 0.02 + 1.5 * unit(rng) * unit(rng);
    Ranges f;
    const int n = 1 + static_cast<int>(5 * unit(rng));
    for (int i = 0; i < n; ++i) {
      const double a = low - 0.2 + (high - low + 0.4) * unit(rng);
      const double w = 0.005 + std::pow(unit(rng), 2.0);
      f.emplace_back(a, a + w);
    }
    // Every third trial covers the low half as well: often nothing but slivers is left.
    if (trial % 3 == 0) f.emplace_back(low - 1.0, mid - 0.01 * unit(rng));
    forbid(f);
    const Outcome o = both(low, high, tilt);
    expectSound(o, freePieces(f, low, high), avoidFreeCStop(tilt), "random");
    if (HasFailure()) {
      ADD_FAILURE() << "trial " << trial << " tilt " << tilt;
      break;
    }
  }
}

}  // namespace
