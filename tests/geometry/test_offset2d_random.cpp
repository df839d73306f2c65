// The walker-traced region offset against the brute-force distance field over seeded random dense
// outlines (offset_random_shapes.h): jittered stars, bent bands of bulbs and necks, stars with
// islands, each grown or shrunk by a distance drawn against its scale. The loops must be the level
// set of the region's field in membership, area and number of loops, within the walker's chord
// tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/offset2d.h"
#include "offset_field.h"
#include "offset_random_shapes.h"
#include "offset_regions.h"
#include "zlevel/zlevel_hooks.h"

namespace {
using offtest::Poly;

using offtest::loopsOf;

class Offset2dRandom : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    zlevelInstallHooks();
    kontResetState();
    geoErrReset();
  }
  void TearDown() override { kontResetState(); }
};

TEST_P(Offset2dRandom, LoopsAreTheLevelSet) {
  for (const offtest::RandomCase& c : offtest::randomCases(GetParam(), 6, 300, 1500)) {
    SCOPED_TRACE(c.what + ", d " + std::to_string(c.d));
    Kont2D* region = offtest::regionOf(c.region);
    Kont2D* out = nullptr;
    const int r = off2dOffset(region, c.d, &out);
    ASSERT_GE(r, 0);
    const std::vector<Poly> loops = loopsOf(out);
    // A grown region loses its islands: the offset grows the outer contour alone.
    const std::vector<Poly> field = c.d > 0 ? std::vector<Poly>{c.region[0]} : c.region;
    const offtest::FieldCheck check =
        offtest::checkOffset(field, c.d, loops, 0.012 * std::fabs(c.d), 300);
    EXPECT_TRUE(offtest::fieldAgrees(check))
        << "area " << check.area << ", loops " << loops.size() << " (field " << check.loopsLow
        << ".." << check.loopsHigh << ")";
    kontFree(out);
    kontFree(region);
  }
}

// Seed 2 holds a band of 471 vertices whose bulbs (width 1.02 to 2.36) were shrunk by 0.94: the
// free core of each bulb is thinner than the seed grid's spacing, no node lay in it, and the
// offset vanished where the field has a loop in every bulb.
INSTANTIATE_TEST_SUITE_P(Seeds, Offset2dRandom, ::testing::Range(1u, 4u));

}  // namespace
