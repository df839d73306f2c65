// The region offset's output pinned to the bit: for a table of regions (stars with islands, dense
// stars, spiky stars, combs, needles, seeded random outlines and an open polyline), grown and
// shrunk, a hash of the result code and of every result region's records must equal the hash
// recorded from a reviewed build. A change of the offset's code that should leave its answers
// alone (a reshaping or a faster search) shows here as soon as any bit moves; the other offset
// tests judge whether the answers are right.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/offset2d.h"
#include "geometry/wall_index.h"
#include "kont_shapes.h"
#include "offset_random_shapes.h"
#include "offset_regions.h"
#include "offset_shapes.h"
#include "support/fnv_hash.h"
#include "zlevel/zlevel_hooks.h"

namespace {
using offtest::Poly;

using qdtest::Fnv;

// The result code, then per region its contour count and per contour its count, closed flag, z
// and segments.
std::uint64_t hashOf(int rc, const Kont2D* list) {
  Fnv f;
  f.add(rc);
  for (const Kont2D* r = list; r != nullptr; r = r->next) {
    int contours = 0;
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) ++contours;
    f.add(contours);
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
      f.add(k->count);
      f.add(k->closed);
      f.add(k->z);
      if (k->count > 0) f.add(k->segments, sizeof(Seg2D) * static_cast<std::size_t>(k->count));
    }
  }
  return f.h;
}

struct Pin {
  std::string name;
  double d;
  int seedMode;
  std::uint64_t hash;
};

// The regions of the table by name.
Kont2D* makeRegion(const std::string& name) {
  if (name == "star with islands 400") return offtest::regionOf(offtest::starWithIslands(400));
  if (name == "star with islands 1000") return offtest::regionOf(offtest::starWithIslands(1000));
  if (name == "spiky star 600") return offtest::regionOf(offtest::spikyStar(600));
  if (name == "wobbly circle 500") return offtest::regionOf(offtest::wobblyCircle(500));
  if (name == "comb 12") return offtest::regionOf(offtest::comb(12));
  if (name == "needle square 9") return offtest::regionOf(offtest::needleSquare(9));
  if (name.rfind("random ", 0) == 0) {
    const int k = std::stoi(name.substr(7));
    const std::vector<offtest::RandomCase> cases = offtest::randomCases(5u, 3, 300, 900);
    return offtest::regionOf(cases[static_cast<std::size_t>(k)].region);
  }
  if (name == "open zigzag") {
    std::vector<Point2D> pts;
    for (int i = 0; i < 80; ++i) pts.push_back({0.3 * i, (i % 2 == 0 ? 0.0 : 1.0) + 0.01 * i});
    Kont2D* k = qdtest::kontFromPoints(pts, 0.0, 0);
    k->count -= 1;  // drop the closing segment
    return k;
  }
  return nullptr;
}

// The distance of a seeded random case.
double randomDistance(const std::string& name) {
  const int k = std::stoi(name.substr(7));
  return offtest::randomCases(5u, 3, 300, 900)[static_cast<std::size_t>(k)].d;
}

class Offset2dPinnedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zlevelInstallHooks();
    kontResetState();
    geoErrReset();
    wallIndexResetState();
    off2dResetState();
  }
  void TearDown() override {
    off2dSetSeedMode(kOff2dSeedsField);
    kontResetState();
    wallIndexResetState();
    off2dResetState();
  }
};

TEST_F(Offset2dPinnedTest, OffsetsEqualTheRecordedOnesToTheBit) {
  constexpr int F = kOff2dSeedsField, P = kOff2dSeedsPlain, Q = kOff2dSeedsQueries;
  // d = 0 marks a random case, whose distance comes with it. The random outlines with islands
  // (case 2 of the seed) are left out: the generator builds them differently in the sanitizer and
  // the optimised builds, so that one hash cannot pin them.
  const std::vector<Pin> pins = {
      {"star with islands 400", -0.25, F, 0x0fffc8ef60169783ull},
      {"star with islands 400", 0.25, F, 0x7cc75a425a380eeeull},
      {"star with islands 400", -1.2, P, 0xd66c10231246d776ull},
      {"star with islands 1000", -0.25, F, 0x2ee2438dde3fb1faull},
      {"star with islands 1000", -0.25, P, 0x2ee2438dde3fb1faull},
      {"spiky star 600", -0.15, F, 0x6746c9c5e18af707ull},
      {"spiky star 600", 0.4, Q, 0xbce2b8e9635ee773ull},
      {"wobbly circle 500", -3.0, F, 0x8b16891e55b852cfull},
      {"comb 12", -0.3, F, 0x2f3f82889a38468cull},
      {"comb 12", 1.5, P, 0x074796503ee9df80ull},
      {"needle square 9", -0.5, F, 0x48eeb4dd8e6a7304ull},
      {"needle square 9", 0.5, F, 0xdc520509fec8377aull},
      {"random 0", 0.0, F, 0xc27aca2d6f0d5c88ull},
      {"random 1", 0.0, F, 0x0e8ec8183fb01993ull},
      {"random 1", 0.0, P, 0x0e8ec8183fb01993ull},
      {"open zigzag", 0.4, F, 0x695af13b6b3a1379ull},
      {"open zigzag", -2.5, F, 0x9ed8fb0181e97578ull},
  };
  int traced = 0;
  for (const Pin& pin : pins) {
    const double d = pin.d != 0.0 ? pin.d : randomDistance(pin.name);
    SCOPED_TRACE(pin.name + " by " + std::to_string(d) + " mode " + std::to_string(pin.seedMode));
    off2dSetSeedMode(pin.seedMode);
    Kont2D* region = makeRegion(pin.name);
    ASSERT_NE(region, nullptr);
    Kont2D* out = nullptr;
    const int rc = off2dOffset(region, d, &out);
    const std::uint64_t h = hashOf(rc, out);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, pin.hash) << "hash " << hex;
    if (rc == 1) ++traced;
    kontFree(out);
    kontFree(region);
  }
  off2dSetSeedMode(kOff2dSeedsField);
  EXPECT_GE(traced, 14);  // the pins are over traced offsets, not over empty answers
}

}  // namespace
