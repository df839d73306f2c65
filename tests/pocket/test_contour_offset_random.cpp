// The contour offset against the brute-force distance field over seeded random dense outlines
// (tests/geometry/offset_random_shapes.h): jittered stars, bent bands of bulbs and necks and the
// round islands of stars, each polygon offset alone by a distance drawn against its scale. The
// loops must be the level set of the polygon's field in membership, area and number of loops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../geometry/offset_field.h"
#include "../geometry/offset_random_shapes.h"
#include "contour_offset_polys.h"
#include "pocket/contour_offset.h"
#include "pocket/engine_state.h"

namespace {
using offtest::Poly;
using offtest::Pt;

using offtest::elementsOf;
using offtest::polygonOf;

// Every loop is reduced: an element of up to 0.1 between turns of opposite sense goes, its
// neighbours meeting at its middle; repeated while the count falls, such merges move a loop by up
// to about the reduction's length.
constexpr double kReduceShift = 0.1;

class ContourOffsetRandom : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    pockRunReset();
    contOffsetResetState();
    pockEngine().pockToolRadius = 5;
  }
  void TearDown() override {
    contOffsetResetState();
    pockRunReset();
  }
};

TEST_P(ContourOffsetRandom, LoopsAreTheLevelSet) {
  std::vector<ContourElement> out(2 * kContMaxElements);
  std::vector<ContourElement*> starts(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  for (const offtest::RandomCase& c : offtest::randomCases(GetParam(), 6, 300, 1500)) {
    for (std::size_t k = 0; k < c.region.size(); ++k) {
      const Poly& p = c.region[k];
      // Side +1 is the left: into a counter-clockwise polygon, out of a clockwise island; either
      // way the polygon's own inside grows by the case's growth.
      double area2 = 0.0;
      for (std::size_t i = 0; i < p.size(); ++i)
        area2 += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
      const double d = area2 > 0 ? -c.d : c.d;
      SCOPED_TRACE(c.what + ", polygon " + std::to_string(k) + ", d " + std::to_string(d));
      const auto src = elementsOf(p);
      const int r = contOffset(src.data(), static_cast<int>(src.size()), 1, d, out.data(),
                               static_cast<int>(out.size()), nullptr, starts.data(), counts.data());
      ASSERT_GE(r, 0);
      std::vector<Poly> loops;
      for (int i = 0; i < r; ++i) loops.push_back(polygonOf(starts[i], counts[i]));
      const offtest::FieldCheck check = offtest::checkOffset({p}, c.d, loops, kReduceShift, 300);
      EXPECT_TRUE(offtest::fieldAgrees(check))
          << "area " << check.area << ", loops " << r << " (field " << check.loopsLow << ".."
          << check.loopsHigh << ")";
    }
  }
}

// Seeds whose outlines the offset got wrong: 11, a star of 516 vertices grown by 0.59, and 25, a
// star of 1,345 shrunk by 1.31, gave one loop that ran back and forth across the zone nearer than
// the distance (ends 0.008 and 0.03 from the contour); 23 and 33, bands of 1,150 and 1,349 grown
// by 1.22 and 0.27, gave only a speck of 2 or 3 elements, their one true loop dropped as running
// over a piece twice.
INSTANTIATE_TEST_SUITE_P(Seeds, ContourOffsetRandom, ::testing::Values(11u, 23u, 25u, 33u));

}  // namespace
