// The region offset with its walls indexed against the same offset with every contact testing
// every wall (the index switched off): the same result code and the same regions to the bit, on
// stars with islands, dense outlines, combs, needles, random polygons of the library's random
// generator and an open polyline, grown and shrunk. The offset's own fine wall grid against its
// coarse one on the same regions, and the seeds' ways of finding their side and nearest walls
// against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "geometry/geo_random.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/offset2d.h"
#include "geometry/wall_index.h"
#include "kont_shapes.h"
#include "offset_random_shapes.h"
#include "offset_regions.h"
#include "offset_shapes.h"
#include "zlevel/zlevel_hooks.h"

namespace {
using offtest::Poly;
using offtest::regionOf;

// A star of n corners about (cx, cy) with radii drawn from the library's generator in
// [rmin, rmax], counter-clockwise (clockwise when cw).
Poly randomStar(int n, double cx, double cy, double rmin, double rmax, bool cw) {
  return offtest::curve(n, cx, cy, cw,
                        [&](double) { return rmin + (rmax - rmin) * geoRandNext(); });
}

// A random star with up to three random star islands in the quadrants of its inner disc.
std::vector<Poly> randomRegion(unsigned seed, int n, int islands) {
  geoRandSeed(seed);
  std::vector<Poly> r{randomStar(n, 0, 0, 6, 10, false)};
  const double at[3][2] = {{2.5, 2.5}, {-2.5, 2.5}, {0, -3}};
  for (int i = 0; i < islands; ++i)
    r.push_back(randomStar(std::max(3, n / 10), at[i][0], at[i][1], 0.5, 1.5, true));
  return r;
}

struct Case {
  std::string name;
  std::vector<Poly> polys;
  std::vector<double> distances;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"star with islands 400", offtest::starWithIslands(400), {-0.25, 0.25, -1.2, 2.0}});
  c.push_back({"dense star with islands 3000", offtest::starWithIslands(3000), {-0.25, 0.6}});
  c.push_back({"spiky star 600", offtest::spikyStar(600), {-0.15, 0.4, -1.0}});
  c.push_back({"wobbly circle 500", offtest::wobblyCircle(500), {-3.0, 1.0}});
  c.push_back({"comb 12", offtest::comb(12), {-0.3, 0.45, 1.5}});
  c.push_back({"needle square 9", offtest::needleSquare(9), {-0.5, 0.5}});
  for (unsigned seed : {7u, 1234u, 99991u})
    c.push_back({"random polygon " + std::to_string(seed),
                 randomRegion(seed, 150, seed % 4),
                 {-0.2, 0.3, -0.9}});
  return c;
}

// The regions of a result list, contour by contour, as their raw records.
struct Flat {
  std::vector<int> shape;  // per region: its contour count; per contour: its segment count
  std::vector<Seg2D> segs;
  std::vector<double> zs;
};

Flat flatten(const Kont2D* list) {
  Flat f;
  for (const Kont2D* r = list; r != nullptr; r = r->next) {
    int contours = 0;
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) ++contours;
    f.shape.push_back(contours);
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
      f.shape.push_back(k->count);
      f.shape.push_back(k->closed);
      f.zs.push_back(k->z);
      f.segs.insert(f.segs.end(), k->segments, k->segments + k->count);
    }
  }
  return f;
}

// Empty results (an offset that vanished) compare equal without touching their null arrays.
bool sameBits(const Flat& a, const Flat& b) {
  return a.shape == b.shape && a.segs.size() == b.segs.size() &&
         (a.segs.empty() ||
          std::memcmp(a.segs.data(), b.segs.data(), a.segs.size() * sizeof(Seg2D)) == 0) &&
         a.zs.size() == b.zs.size() &&
         (a.zs.empty() || std::memcmp(a.zs.data(), b.zs.data(), a.zs.size() * sizeof(double)) == 0);
}

struct Outcome {
  int rc = 0;
  Flat flat;
};

// The offset of a region made afresh (and freed), with or without the wall index.
template <typename Make>
Outcome offsetOf(Make make, double d, bool indexed) {
  wallIndexSetEnabled(indexed ? 1 : 0);
  Kont2D* region = make();
  Kont2D* out = nullptr;
  Outcome run;
  run.rc = off2dOffset(region, d, &out);
  run.flat = flatten(out);
  kontFree(out);
  kontFree(region);
  wallIndexSetEnabled(1);
  return run;
}

class Offset2dWallIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zlevelInstallHooks();
    kontResetState();
    geoErrReset();
    wallIndexResetState();
    off2dResetState();
  }
  void TearDown() override {
    kontResetState();
    wallIndexResetState();
    off2dResetState();
  }
};

TEST_F(Offset2dWallIndexTest, IndexedOffsetEqualsTheScanOfEveryWall) {
  int traced = 0;
  for (const Case& c : cases()) {
    for (const double d : c.distances) {
      SCOPED_TRACE(c.name + " by " + std::to_string(d));
      auto make = [&] { return regionOf(c.polys); };
      const Outcome scan = offsetOf(make, d, false);
      const Outcome fast = offsetOf(make, d, true);
      EXPECT_EQ(fast.rc, scan.rc);
      EXPECT_TRUE(sameBits(fast.flat, scan.flat))
          << "regions/contours " << fast.flat.shape.size() << " / " << scan.flat.shape.size()
          << ", segments " << fast.flat.segs.size() << " / " << scan.flat.segs.size();
      if (scan.rc == 1) ++traced;
    }
  }
  EXPECT_GT(traced, 20);  // the comparison is over traced offsets, not over empty answers
}

// The start candidates' filter and the seeds ask the offset's fine wall grid, from the point's cell
// outwards, whether a wall comes near; the coarse grid's window, scanned whole, gives the same
// answer every time.
TEST_F(Offset2dWallIndexTest, FineWallGridAnswersAsTheCoarseScan) {
  long long compared = 0, differed = 0;
  for (const Case& c : cases()) {
    off2dSetNearCheck(1);
    for (const double d : c.distances) {
      Kont2D* region = regionOf(c.polys);
      Kont2D* out = nullptr;
      EXPECT_GE(off2dOffset(region, d, &out), 0) << c.name << " by " << d;
      kontFree(out);
      kontFree(region);
    }
    long long n = 0, bad = 0;
    off2dNearCheckCounts(&n, &bad);
    EXPECT_EQ(bad, 0) << c.name;
    compared += n;
    differed += bad;
  }
  off2dSetNearCheck(0);
  EXPECT_GT(compared, 10000);
  EXPECT_EQ(differed, 0);
}

// The seeds of the second sweep find each grid node's side from its row's crossings and its
// nearest wall from a field the walls fill (or one query per node); asked point by point and
// question by question instead, they give the same offsets to the bit: over the shapes above and
// seeded random dense outlines grown and shrunk.
TEST_F(Offset2dWallIndexTest, SeedModesGiveTheSameOffset) {
  std::vector<Case> all = cases();
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const offtest::RandomCase& c : offtest::randomCases(seed, 6, 300, 1500))
      all.push_back({c.what, c.region, {c.d}});
  }
  int traced = 0;
  for (const Case& c : all) {
    for (const double d : c.distances) {
      SCOPED_TRACE(c.name + " by " + std::to_string(d));
      auto make = [&] { return regionOf(c.polys); };
      Outcome plain, by[2];
      off2dSetSeedMode(kOff2dSeedsPlain);
      plain = offsetOf(make, d, true);
      const int modes[2] = {kOff2dSeedsQueries, kOff2dSeedsField};
      for (int m = 0; m < 2; ++m) {
        off2dSetSeedMode(modes[m]);
        by[m] = offsetOf(make, d, true);
        EXPECT_EQ(by[m].rc, plain.rc) << "mode " << modes[m];
        EXPECT_TRUE(sameBits(by[m].flat, plain.flat))
            << "mode " << modes[m] << ": regions/contours " << by[m].flat.shape.size() << " / "
            << plain.flat.shape.size() << ", segments " << by[m].flat.segs.size() << " / "
            << plain.flat.segs.size();
      }
      off2dSetSeedMode(kOff2dSeedsField);
      if (plain.rc == 1) ++traced;
    }
  }
  EXPECT_GT(traced, 30);
}

// A lone open polyline: offset on one side, its candidates beyond both ends as well.
TEST_F(Offset2dWallIndexTest, OpenPolylineEqualsTheScan) {
  geoRandSeed(4242);
  Poly zigzag;
  for (int i = 0; i < 120; ++i)
    zigzag.push_back({0.3 * i, (i % 2 == 0 ? 0.0 : 1.0) + geoRandNext()});
  for (const double d : {0.4, -0.4, 2.5}) {
    SCOPED_TRACE(d);
    // An open contour: the last point does not return to the first.
    std::vector<Point2D> pts;
    for (const auto& p : zigzag) pts.push_back({p.x, p.y});
    auto make = [&] {
      Kont2D* k = qdtest::kontFromPoints(pts, 0.0, 0);
      k->count -= 1;  // drop the closing segment
      return k;
    };
    const Outcome scan = offsetOf(make, d, false);
    const Outcome fast = offsetOf(make, d, true);
    EXPECT_EQ(scan.rc, 1);
    EXPECT_EQ(fast.rc, scan.rc);
    EXPECT_TRUE(sameBits(fast.flat, scan.flat));
  }
}

}  // namespace
