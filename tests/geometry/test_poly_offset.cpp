// Tests of the point-polygon offset: the square's offsets against their known areas, the dumbbell
// whose neck closes into two simple loops (checked by brute force), the open polyline's end
// normals, merged near points, orientation -1 giving the input back, the bucketed crossing search
// against the all-pairs one on random polygons, and the polygon stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/poly_offset.h"

namespace {

using Poly = std::vector<Point2D>;

double area(const Poly& p) {  // plain shoelace over a closed point list
  double s = 0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) s += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
  return 0.5 * s;
}

// Brute force: do the closed segments ab and cd share a point?
double orient(const Point2D& a, const Point2D& b, const Point2D& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
bool onSeg(const Point2D& a, const Point2D& b, const Point2D& p) {
  return std::min(a.x, b.x) - 1e-9 <= p.x && p.x <= std::max(a.x, b.x) + 1e-9 &&
         std::min(a.y, b.y) - 1e-9 <= p.y && p.y <= std::max(a.y, b.y) + 1e-9;
}
bool segsMeet(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a),
               o4 = orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
    return true;
  return (o1 == 0 && onSeg(a, b, c)) || (o2 == 0 && onSeg(a, b, d)) ||
         (o3 == 0 && onSeg(c, d, a)) || (o4 == 0 && onSeg(c, d, b));
}
// A closed point list (last = first) is simple when no two non-neighbouring edges meet.
bool simple(const Poly& p) {
  const std::size_t m = p.size() - 1;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      if (j == i + 1 || (i == 0 && j == m - 1)) continue;
      if (segsMeet(p[i], p[i + 1], p[j], p[j + 1])) return false;
    }
  }
  return true;
}

Poly reversed(Poly p) {
  std::reverse(p.begin(), p.end());
  return p;
}

const Poly kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

struct Result {
  int code;
  Poly out;
  std::vector<Poly> stacked;  // newest first
};
Result offsetSplit(Poly in, double d, int orient, Poly* inputAfter = nullptr) {
  Result r{};
  std::vector<Point2D> out(3 * in.size() + 10);
  PolygonStack* stack = polyStackNew();
  r.code = polyOffsetSplit(in.data(), static_cast<int>(in.size()), out.data(),
                           static_cast<int>(out.size()), d, orient, stack);
  if (r.code > 0) r.out.assign(out.begin(), out.begin() + r.code);
  std::vector<Point2D> buf(out.size() * 2);
  int n = 0;
  while (polyStackPop(stack, buf.data(), &n) == 1)
    r.stacked.emplace_back(buf.begin(), buf.begin() + n);
  polyStackFree(stack);
  if (inputAfter != nullptr) *inputAfter = in;
  return r;
}

TEST(PolyOffset, SquareOffsetsInward) {
  struct Case {
    double d;
    int code;
    double area;
  };
  // 14.14 (the diagonal from the first point) < 15 refuses 7.5; by 6 the offset turns inside out.
  const Case cases[] = {{1.0, 5, 64.0}, {2.5, 5, 25.0}, {7.5, -2, 0.0}, {6.0, 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("d " + std::to_string(c.d));
    const Result r = offsetSplit(kSquare, c.d, 1);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.stacked.empty());
    if (c.code <= 0) continue;
    EXPECT_NEAR(area(r.out), c.area, 1e-9);
    for (const Point2D& p : r.out) {
      EXPECT_NEAR(std::min(p.x, 10 - p.x), c.d, 1e-9);
      EXPECT_NEAR(std::min(p.y, 10 - p.y), c.d, 1e-9);
    }
  }
  // Only the inward side keeps a loop: offset to the other side (orientation -1 on a
  // counter-clockwise square) the work polygon runs clockwise, and nothing is kept.
  Poly after;
  const Result out = offsetSplit(kSquare, 1.0, -1, &after);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(std::memcmp(after.data(), kSquare.data(), sizeof(Point2D) * kSquare.size()), 0);
}

// Two 10 x 10 squares joined by a neck 2 wide and 4 long, counter-clockwise.
const Poly kDumbbell{{0, 0},   {10, 0}, {10, 4}, {14, 4},  {14, 0}, {24, 0}, {24, 10},
                     {14, 10}, {14, 6}, {10, 6}, {10, 10}, {0, 10}, {0, 0}};

TEST(PolyOffset, DumbbellNeckClosesIntoTwoSimpleLoops) {
  const Result r = offsetSplit(kDumbbell, 2.0, 1);
  ASSERT_GT(r.code, 0);
  ASSERT_EQ(r.stacked.size(), 1u);
  const Poly* loops[] = {&r.out, &r.stacked[0]};
  for (const Poly* l : loops) {
    ASSERT_GE(l->size(), 4u);
    EXPECT_EQ(l->front().x, l->back().x);
    EXPECT_EQ(l->front().y, l->back().y);
    EXPECT_TRUE(simple(*l));
    // Each is the inner 6 x 6 square of its end with a point toward the neck.
    EXPECT_GT(area(*l), 36.0);
    EXPECT_LT(area(*l), 40.0);
  }
  // One loop in each end.
  auto meanX = [](const Poly& p) {
    double s = 0;
    for (const Point2D& q : p) s += q.x;
    return s / p.size();
  };
  EXPECT_LT(std::min(meanX(r.out), meanX(r.stacked[0])), 10.0);
  EXPECT_GT(std::max(meanX(r.out), meanX(r.stacked[0])), 14.0);

  // A wider neck stays open: one loop round both ends.
  const Result open = offsetSplit(kDumbbell, 0.5, 1);
  ASSERT_GT(open.code, 0);
  EXPECT_TRUE(open.stacked.empty());
  EXPECT_TRUE(simple(open.out));
}

// A 10 x 10 end and a 4 x 4 end joined by a neck, offset inward by 2.5: the small end, narrower
// than twice the distance, leaves no loop; the large end's 5 x 5 square stays, with a point
// toward the neck.
TEST(PolyOffset, EndNarrowerThanTheOffsetLeavesNoLoop) {
  const Poly lopsided{{0, 0},  {10, 0}, {10, 4}, {14, 4},  {14, 2}, {18, 2}, {18, 6},
                      {14, 6}, {14, 5}, {10, 5}, {10, 10}, {0, 10}, {0, 0}};
  const Result r = offsetSplit(lopsided, 2.5, 1);
  ASSERT_GT(r.code, 0);
  EXPECT_TRUE(r.stacked.empty());
  EXPECT_TRUE(simple(r.out));
  for (const Point2D& p : r.out) EXPECT_LT(p.x, 10.0);
  EXPECT_GT(area(r.out), 25.0);
  EXPECT_LT(area(r.out), 27.0);
}

TEST(PolyOffset, OrientationMinusOneMirrorsTheWorkAndGivesTheInputBack) {
  const Poly cw = reversed(kDumbbell);
  Poly after;
  const Result ccwResult = offsetSplit(kDumbbell, 2.0, 1);
  const Result cwResult = offsetSplit(cw, 2.0, -1, &after);
  EXPECT_EQ(std::memcmp(after.data(), cw.data(), sizeof(Point2D) * cw.size()), 0);
  ASSERT_EQ(cwResult.code, ccwResult.code);
  ASSERT_EQ(cwResult.stacked.size(), 1u);
  const Poly a = reversed(ccwResult.out), b = reversed(ccwResult.stacked[0]);
  EXPECT_EQ(std::memcmp(cwResult.out.data(), a.data(), sizeof(Point2D) * a.size()), 0);
  EXPECT_EQ(std::memcmp(cwResult.stacked[0].data(), b.data(), sizeof(Point2D) * b.size()), 0);
  EXPECT_LT(area(cwResult.out), 0.0);
  EXPECT_LT(area(cwResult.stacked[0]), 0.0);
  // The refusal gives the input back too.
  const Poly small = reversed(kSquare);
  const Result refused = offsetSplit(small, 7.5, -1, &after);
  EXPECT_EQ(refused.code, -2);
  EXPECT_EQ(std::memcmp(after.data(), small.data(), sizeof(Point2D) * small.size()), 0);
}

TEST(PolyOffset, OpenPolylineUsesItsEndNormals) {
  const Poly open{{0, 0}, {10, 0}, {10, 10}};
  Point2D out[8];
  ASSERT_EQ(polyOffsetPoints(open.data(), 3, out, 8, 1.0), 3);
  const Point2D want[] = {{0, 1}, {9, 1}, {9, 10}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(out[i].y, want[i].y, 1e-12) << i;
  }
  // A full output array is -1; a single point has nothing to offset.
  EXPECT_EQ(polyOffsetPoints(open.data(), 3, out, 2, 1.0), -1);
  EXPECT_EQ(polyOffsetPoints(open.data(), 1, out, 8, 1.0), 0);
}

TEST(PolyOffset, PointsCloserThanAHundredthCountAsOne) {
  // A point 0.005 after the corner (10, 0), and one 0.005 before the closing point.
  const Poly noisy{{0, 0}, {10, 0}, {10.005, 0}, {10, 10}, {0, 10}, {0, 0.005}, {0, 0}};
  const Result a = offsetSplit(noisy, 1.0, 1);
  ASSERT_GT(a.code, 0);
  EXPECT_NEAR(area(a.out), 64.0, 0.1);
  Poly drop{{0, 0}, {0.005, 0}, {1, 0}, {1.009, 0}, {2, 0}};
  EXPECT_EQ(polyDropNearPoints(drop.data(), 5, 0.01), 3);
  EXPECT_EQ(drop[0].x, 0.005);  // the earlier of two near points goes
  EXPECT_EQ(drop[1].x, 1.009);
  EXPECT_EQ(drop[2].x, 2.0);
}

TEST(PolyOffset, SmallHelpers) {
  EXPECT_EQ(polyOrientation(kSquare.data(), 5), 1);
  const Poly cw = reversed(kSquare);
  EXPECT_EQ(polyOrientation(cw.data(), 5), -1);
  const Poly sliver{{0, 0}, {1, 0}, {1, 0.1}, {0, 0}};
  EXPECT_EQ(polyOrientation(sliver.data(), 4), 0);  // area 0.05
  EXPECT_DOUBLE_EQ(polyArea(kSquare.data(), 5), 100.0);
  EXPECT_DOUBLE_EQ(polyMaxRadius(5, kSquare.data()), std::sqrt(200.0));
}

// A closed star polygon {n/k}: n vertices on a circle, each joined to the k-th next.
Poly star(int n, int k, double r) {
  Poly p;
  for (int i = 0; i <= n; ++i) {
    const double t = 2 * 3.14159265358979323846 * ((i * k) % n) / n;
    p.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return p;
}

TEST(PolyOffset, CrossingCountAndRoomLimits) {
  Poly heptagram = star(7, 3, 10);  // 14 crossings, 8 points
  std::vector<PolyCrossing> list;
  EXPECT_EQ(polyCrossingsAllPairs(heptagram.data(), 8, &list), -1);
  EXPECT_EQ(polyCrossingsBucketed(heptagram.data(), 8, &list), -1);
  heptagram.resize(3 * 8 + 10);
  EXPECT_EQ(
      polySplitAtCrossings(heptagram.data(), 8, static_cast<int>(heptagram.size()), nullptr, 1),
      -1);
  // The pentagram (5 crossings, 6 points) splits into simple loops whose areas add up to its own
  // (the centre, wound twice, is covered twice).
  Poly pentagram = star(5, 2, 10);
  const double whole = area(pentagram);
  pentagram.resize(40);
  PolygonStack* stack = polyStackNew();
  const int r = polySplitAtCrossings(pentagram.data(), 6, 40, stack, 1);
  ASSERT_GT(r, 0);
  std::vector<Poly> loops{Poly(pentagram.begin(), pentagram.begin() + r)};
  Point2D buf[40];
  int n = 0;
  while (polyStackPop(stack, buf, &n) == 1) loops.emplace_back(buf, buf + n);
  polyStackFree(stack);
  EXPECT_GE(loops.size(), 2u);
  double sum = 0;
  for (const Poly& l : loops) {
    EXPECT_TRUE(simple(l));
    EXPECT_GT(area(l), 0.0);
    sum += area(l);
  }
  EXPECT_NEAR(sum, whole, 1e-6);

  // A first loop can hold more points than the polygon (its crossings among them): an array with
  // room for the polygon alone is refused rather than overrun. Random polygons until one shows it.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 20);
  bool shown = false;
  for (int trial = 0; trial < 2000 && !shown; ++trial) {
    Poly p;
    const int n = 6 + trial % 6;
    for (int i = 0; i < n; ++i) p.push_back({coord(rng), coord(rng)});
    p.push_back(p.front());
    const int count = n + 1;
    Poly roomy = p;
    roomy.resize(3 * p.size() + 10);
    const int full =
        polySplitAtCrossings(roomy.data(), count, static_cast<int>(roomy.size()), nullptr, 1);
    if (full <= count) continue;
    shown = true;
    Poly tight = p;  // exactly count points of room
    EXPECT_EQ(polySplitAtCrossings(tight.data(), count, count, nullptr, 1), -1);
  }
  EXPECT_TRUE(shown);
}

bool sameCrossings(const std::vector<PolyCrossing>& a, const std::vector<PolyCrossing>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(PolyCrossing)) != 0) return false;
  }
  return true;
}

TEST(PolyOffset, BucketedCrossingsEqualAllPairs) {
  std::mt19937 rng(2136);
  int withCrossings = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int kind = trial % 4;
    // Few points for the random kinds, whose crossings grow with the square of the count.
    const int n = 4 + static_cast<int>(rng() % (kind < 2 ? 12 : 300));
    Poly p;
    if (kind == 0) {  // random points in a square
      std::uniform_real_distribution<double> d(0, 50);
      for (int i = 0; i < n; ++i) p.push_back({d(rng), d(rng)});
    } else if (kind == 1) {  // on an integer grid: shared vertices and collinear overlaps
      for (int i = 0; i < n; ++i) p.push_back({double(rng() % 8), double(rng() % 8)});
    } else {  // a wobbly star offset inward: the loops an offset makes
      Poly s;
      std::uniform_real_distribution<double> wob(0.6, 1.0);
      for (int i = 0; i < n; ++i) {
        const double t = 2 * 3.14159265358979323846 * i / n;
        const double r = 20 * wob(rng);
        s.push_back({r * std::cos(t), r * std::sin(t)});
      }
      s.push_back(s.front());
      p.resize(3 * s.size() + 10);
      const int m = polyOffsetPoints(s.data(), static_cast<int>(s.size()), p.data(),
                                     static_cast<int>(p.size()), kind == 2 ? 1.5 : 4.0);
      if (m <= 0) continue;
      p.resize(static_cast<std::size_t>(m));
    }
    if (kind < 2) p.push_back(p.front());
    std::vector<PolyCrossing> all, bucketed;
    const int a = polyCrossingsAllPairs(p.data(), static_cast<int>(p.size()), &all);
    const int b = polyCrossingsBucketed(p.data(), static_cast<int>(p.size()), &bucketed);
    ASSERT_EQ(a, b) << "trial " << trial;
    if (a > 0) {
      ++withCrossings;
      ASSERT_TRUE(sameCrossings(all, bucketed)) << "trial " << trial;
    }
  }
  EXPECT_GT(withCrossings, 100);
}

TEST(PolyOffset, StackKeepsCopiesNewestFirst) {
  PolygonStack* s = polyStackNew();
  PolygonStack* t = polyStackNew();
  ASSERT_NE(s, nullptr);
  Poly a{{1, 1}, {2, 2}}, b{{3, 3}, {4, 4}, {5, 5}};
  EXPECT_EQ(polyStackPush(s, a.data(), 2), 1);
  EXPECT_EQ(polyStackPush(s, b.data(), 3), 1);
  EXPECT_EQ(polyStackPush(s, b.data(), 0), 0);
  EXPECT_EQ(polyStackPush(nullptr, b.data(), 3), 0);
  a[0].x = 99;  // the stack holds its own copy
  EXPECT_EQ(polyStackPush(t, b.data(), 1), 1);
  EXPECT_EQ(polyStackCopy(t, s), 1);  // replaces t's polygon, oldest of s on top
  Point2D buf[4];
  int n = 0;
  EXPECT_EQ(polyStackPop(t, buf, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(buf[0].x, 1.0);
  EXPECT_EQ(polyStackPop(t, buf, &n), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(polyStackPop(t, buf, &n), -1);
  EXPECT_EQ(polyStackPop(s, buf, &n), 1);
  EXPECT_EQ(n, 3);  // newest first
  EXPECT_EQ(polyStackPop(nullptr, buf, &n), 0);
  EXPECT_EQ(polyStackCopy(nullptr, s), 0);
  polyStackClear(s);
  EXPECT_EQ(polyStackCount(s), 0);
  polyStackFree(s);
  polyStackFree(t);
  polyStackFree(nullptr);
}

}  // namespace
