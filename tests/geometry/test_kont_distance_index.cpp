// The signed distance through the region's grids against the scan over every start point and
// edge (the oracle), to the bit: random star regions with islands, a regular polygon about its
// centre (every start point at one distance), an axis-parallel comb (rays through rows of start
// points), a region far from the origin, an open island and an empty last island (the 0 that only
// an earlier contour's edge decides), at random points and at points on and beside every start
// point and edge.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/kont2d.h"
#include "geometry/kont_distance_index.h"
#include "geometry/kont_region.h"
#include "kont_shapes.h"

namespace {

using qdtest::kontFromPoints;
using qdtest::kontHangIslands;

struct RegionCase {
  std::string name;
  Kont2D* region;
};

std::vector<Point2D> regularPolygon(Point2D c, int n, double r, bool cw) {
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n * (cw ? -1 : 1);
    p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return p;
}

// A comb along y = 0: teeth 1 wide and 1 apart, 10 high, all start points on three rows.
std::vector<Point2D> comb(int teeth) {
  std::vector<Point2D> p;
  for (int i = 0; i < teeth; ++i) {
    p.push_back({2.0 * i, 0});
    p.push_back({2.0 * i + 1, 0});
    p.push_back({2.0 * i + 1, 10});
    p.push_back({2.0 * i + 2, 10});
  }
  p.push_back({2.0 * teeth, -5});
  p.push_back({0, -5});
  return p;
}

std::vector<RegionCase> regions() {
  std::mt19937 rng(61);
  std::vector<RegionCase> out;
  for (int k = 0; k < 3; ++k) {
    Kont2D* r = kontFromPoints(qdtest::star(rng, {0, 0}, 200 + 150 * k, 30, 45, false));
    std::vector<Kont2D*> islands;
    for (int i = 0; i < 2 + k; ++i) {
      const double a = 2 * M_PI * i / (2 + k);
      islands.push_back(kontFromPoints(
          qdtest::star(rng, {15 * std::cos(a), 15 * std::sin(a)}, 40 + 20 * i, 2, 6, true)));
    }
    kontHangIslands(r, islands);
    out.push_back({"random star " + std::to_string(k), r});
  }
  Kont2D* ring = kontFromPoints(regularPolygon({0, 0}, 500, 40, false));
  kontHangIslands(ring, {kontFromPoints(regularPolygon({0, 0}, 100, 10, true))});
  out.push_back({"regular polygons", ring});
  out.push_back({"comb", kontFromPoints(comb(60))});
  std::vector<Point2D> far = qdtest::star(rng, {0, 0}, 300, 20, 30, false);
  for (Point2D& p : far) p = {p.x + 123456.75, p.y - 98765.25};
  out.push_back({"far from the origin", kontFromPoints(far)});
  // An open island (its last edge not measured) and an empty island after it: the edges of the
  // open island then decide a 0 as well.
  Kont2D* open = kontFromPoints(regularPolygon({0, 0}, 120, 40, false));
  Kont2D* openIsland = kontFromPoints(regularPolygon({5, 0}, 60, 8, true), 0.0, 0);
  kontHangIslands(open, {openIsland});
  out.push_back({"open last island", open});
  Kont2D* emptyLast = kontFromPoints(regularPolygon({0, 0}, 120, 40, false));
  kontHangIslands(emptyLast,
                  {kontFromPoints(regularPolygon({5, 0}, 60, 8, true)), kontNew(nullptr, 0)});
  out.push_back({"empty last island", emptyLast});
  return out;
}

// Points on and beside every start point and edge of the region, and random ones about it.
std::vector<Point2D> probes(const Kont2D* region, std::mt19937& rng) {
  std::vector<Point2D> p;
  const double w = region->xmax - region->xmin, h = region->ymax - region->ymin;
  std::uniform_real_distribution<double> ux(region->xmin - 0.2 * w, region->xmax + 0.2 * w);
  std::uniform_real_distribution<double> uy(region->ymin - 0.2 * h, region->ymax + 0.2 * h);
  for (int i = 0; i < 2000; ++i) p.push_back({ux(rng), uy(rng)});
  p.push_back({(region->xmin + region->xmax) / 2, (region->ymin + region->ymax) / 2});
  p.push_back({region->xmax + 1e6, region->ymin - 1e6});
  for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
    for (int i = 0; i < k->count; ++i) {
      const Seg2D& s = k->segments[i];
      const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
      p.push_back({s.x1, s.y1});
      for (const double off : {5e-7, 9.99e-7, 1e-6, 2e-6}) {
        p.push_back({s.x1 + off, s.y1});
        p.push_back({s.x1, s.y1 - off});
      }
      for (const double t : {0.5, 0.25, 1.0 / 3.0}) {
        const Point2D on{s.x1 + t * dx, s.y1 + t * dy};
        p.push_back(on);
        if (len > 0) {
          for (const double off : {-5e-7, 5e-7, 3e-6, -0.01}) {
            p.push_back({on.x - off * dy / len, on.y + off * dx / len});
          }
        }
      }
      // On the row of the start point: the rays through start points.
      p.push_back({s.x1 - 0.5, s.y1});
      p.push_back({s.x1 + 0.5, s.y1});
    }
  }
  return p;
}

TEST(KontDistIndex, SignedDistanceEqualsTheScanToTheBit) {
  std::mt19937 rng(67);
  for (RegionCase& c : regions()) {
    SCOPED_TRACE(c.name);
    KontDistIndex index;
    ASSERT_EQ(kontDistIndexBuild(&index, c.region), 1);
    int inside = 0, zero = 0, total = 0;
    for (const Point2D& p : probes(c.region, rng)) {
      const double want = kontSignedDistance(p, c.region);
      const double got = kontDistIndexSigned(index, p);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << p.x << " " << p.y << ": " << got << " against " << want;
      inside += want > 0;
      zero += want == 0;
      ++total;
    }
    // Both signs and the zeros near the start points are among the cases.
    EXPECT_GT(inside, total / 20);
    EXPECT_LT(inside, total - total / 20);
    EXPECT_GT(zero, 0);
    kontFree(c.region);
  }
}

// The 0 within kKontAtVertex of an edge is decided by an earlier contour's edge only: the scan
// stops after the next contour's start points. On the walk's last contour the edge gives the
// signed distance.
TEST(KontDistIndex, ZeroNearAnEdgeOnlyBeforeTheLastContour) {
  Kont2D* region = kontFromPoints(regularPolygon({0, 0}, 80, 40, false));
  kontHangIslands(region, {kontFromPoints(regularPolygon({0, 0}, 80, 10, true))});
  KontDistIndex index;
  ASSERT_EQ(kontDistIndexBuild(&index, region), 1);
  auto beside = [](const Kont2D* k, double off) {
    const Seg2D& s = k->segments[3];
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
    return Point2D{(s.x1 + s.x2) / 2 - off * dy / len, (s.y1 + s.y2) / 2 + off * dx / len};
  };
  const Point2D nearOuter = beside(region, 5e-7), nearIsland = beside(region->child, 5e-7);
  EXPECT_EQ(kontSignedDistance(nearOuter, region), 0.0);
  EXPECT_NE(kontSignedDistance(nearIsland, region), 0.0);
  EXPECT_EQ(kontDistIndexSigned(index, nearOuter), kontSignedDistance(nearOuter, region));
  EXPECT_EQ(kontDistIndexSigned(index, nearIsland), kontSignedDistance(nearIsland, region));
  kontFree(region);
}

// A small region, a null one and one with a coordinate that is not finite are scanned.
TEST(KontDistIndex, SmallOrNotFiniteRegionsAreScanned) {
  KontDistIndex index;
  EXPECT_EQ(kontDistIndexBuild(&index, nullptr), 0);
  Kont2D* small = kontFromPoints(qdtest::square(0, 0, 5));
  EXPECT_EQ(kontDistIndexBuild(&index, small), 0);
  EXPECT_TRUE(index.scan);
  for (const Point2D p : {Point2D{1, 2}, Point2D{7, 0}, Point2D{5, 5}}) {
    EXPECT_EQ(kontDistIndexSigned(index, p), kontSignedDistance(p, small));
  }
  kontFree(small);
  std::vector<Point2D> pts = regularPolygon({0, 0}, 100, 10, false);
  pts[7].x = std::nan("");
  Kont2D* bad = kontFromPoints(pts);
  EXPECT_EQ(kontDistIndexBuild(&index, bad), 0);
  EXPECT_TRUE(index.scan);
  kontFree(bad);
}

}  // namespace
