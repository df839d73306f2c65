// The box tree over a contour's elements against the scan of every element: on stars with round
// islands, on soups of random line-and-arc contours and on degenerate elements, for points spread
// over the box, on and beside the elements, at arc centres and far away, under the engine's
// tolerance settings, the same distance, foot and first index, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "contour_fixtures.h"
#include "near_scan_reference.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_near_index.h"
#include "pocket/engine_state.h"

namespace {
constexpr double kPi = std::numbers::pi;

using Elements = std::vector<ContourElement>;

// The engine settings the tolerances of the tree are taken from.
struct Settings {
  const char* name;
  double contTol;
  double scaleFactor;
};
constexpr Settings kSettings[] = {
    {"defaults", 0.0001, 1.0},
    {"coarse epsilon", 0.01, 1.0},
    {"scaled tool", 0.0001, 25.0},
};

class ContourNearIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pockRunReset();
    pockEngine().pockToolRadius = 2.5;
  }
  void TearDown() override { pockRunReset(); }

  static void apply(const Settings& s) {
    pockEngine().contTol = s.contTol;
    pockEngine().scaleFactor = s.scaleFactor;
  }
};

// A star of n corners about radius 100, every fifth edge an arc bulging either way, with four
// round islands of eight clockwise arcs each.
Elements starWithIslands(int n) {
  Elements e;
  std::vector<Point2D> corners;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    const double r = 100 * (1 + 0.25 * std::sin(7 * t) + 0.08 * std::sin(53 * t));
    corners.push_back({r * std::cos(t), r * std::sin(t)});
  }
  for (int i = 0; i < n; ++i) {
    const Point2D a = corners[i], b = corners[(i + 1) % n];
    if (i % 5 == 0) {
      e.push_back(pocktest::arcBySweep(a, b, i % 10 == 0 ? 0.3 : -0.3, i));
    } else {
      e.push_back(contMakeLine(a.x, a.y, b.x, b.y, i));
    }
  }
  for (int q = 0; q < 4; ++q) {
    const Point2D c{q & 1 ? 40.0 : -40.0, q & 2 ? 40.0 : -40.0};
    for (int k = 0; k < 8; ++k) {
      const double t0 = -2 * kPi * k / 8, t1 = -2 * kPi * (k + 1) / 8;
      e.push_back(contMakeArc(c.x, c.y, c.x + 8 * std::cos(t0), c.y + 8 * std::sin(t0),
                              c.x + 8 * std::cos(t1), c.y + 8 * std::sin(t1), 8, -1, 1000 + q));
    }
  }
  return e;
}

// Twenty random line-and-arc contours one after the other.
Elements randomSoup(std::mt19937& rng) {
  Elements e;
  for (int k = 0; k < 20; ++k) {
    const pocktest::SampledContour c = pocktest::randomContour(rng, k % 2 == 0);
    e.insert(e.end(), c.elements.begin(), c.elements.end());
  }
  return e;
}

// Elements the scan answers in unusual ways: null lines and a closed arc (their start), arcs
// below the smallest radius, with a negative radius or a radius that disagrees with their ends,
// a half and a nearly full circle, long lines, nearly horizontal and vertical ones, short ones.
Elements degenerate() {
  Elements e;
  e.push_back(contMakeLine(5, 5, 5, 5, 0));
  e.push_back(contMakeLine(7, 7, 7.00005, 7.00003, 0));
  e.push_back(contMakeLine(-3, 2, -3.004, 2.003, 0));
  e.push_back(contMakeArc(0, 0, 10, 0, 10, 0, 10, 1, 0));
  e.push_back(contMakeArc(30, 0, 30.0005, 0, 30, 0.0005, 0.0005, 1, 0));
  e.push_back(contMakeArc(0, 30, 5, 30, 0, 35, -5, 1, 0));
  e.push_back(contMakeArc(-30, 0, -25, 0, -30, 5, 10, 1, 0));
  e.push_back(contMakeArc(-30, -30, -20, -30, -40, -30, 10, 1, 0));
  e.push_back(contMakeArc(60, 60, 70, 60, 70, 59.99, 10, -1, 0));
  e.push_back(contMakeArc(60, -60, 61, -60, 60.99999, -59.9999, 1, 1, 0));
  e.push_back(contMakeArc(-60, 60, -55, 60, -60, 65, 5000, 1, 0));
  e.push_back(contMakeLine(-500, 1, 500, 1.00003, 0));
  e.push_back(contMakeLine(2, -500, 2.00002, 500, 0));
  e.push_back(contMakeLine(-80, -80, 80, 80, 0));
  e.push_back(contMakeLine(10, -10, 10.5, -10, 0));
  e.push_back(contMakeLine(11, -11, 11.5, -11.0000001, 0));
  return e;
}

// Points over the contour's box widened by half, points on the ends, middles and arc centres of
// elements and beside them at several distances, and far points.
std::vector<Point2D> queryPoints(const Elements& e, std::mt19937& rng, int spread, int near) {
  Point2D lo{0, 0}, hi{0, 0};
  contBox(e.data(), static_cast<int>(e.size()), &lo, &hi);
  const double wx = hi.x - lo.x, wy = hi.y - lo.y;
  std::uniform_real_distribution<double> ux(lo.x - wx / 2, hi.x + wx / 2);
  std::uniform_real_distribution<double> uy(lo.y - wy / 2, hi.y + wy / 2);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(e.size()) - 1);
  std::uniform_real_distribution<double> angle(0, 2 * kPi);
  std::vector<Point2D> pts;
  for (int k = 0; k < spread; ++k) pts.push_back({ux(rng), uy(rng)});
  constexpr double kBeside[] = {0.0, 1e-5, 2e-4, 0.003, 0.05, 1.0, 7.0};
  for (int k = 0; k < near; ++k) {
    const ContourElement& el = e[static_cast<std::size_t>(pick(rng))];
    Point2D on[3];
    for (int w = 0; w < 3; ++w) contElemPoint(el, &on[w], w + 1);
    if (el.type == kContArc) pts.push_back(contArcCentre(el));
    const Point2D base = on[k % 3];
    const double a = angle(rng), d = kBeside[k % std::size(kBeside)];
    pts.push_back(base);
    pts.push_back({base.x + d * std::cos(a), base.y + d * std::sin(a)});
  }
  for (const Point2D& far : {Point2D{1e4, -1e4}, Point2D{-3e6, 2e5}, Point2D{0, 0}}) {
    pts.push_back(far);
  }
  return pts;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every point: the tree's answers equal the scan's, to the bit. Reports the first differences.
void expectSameAsScan(const Elements& e, const std::vector<Point2D>& pts) {
  const int n = static_cast<int>(e.size());
  ContourNearIndex index;
  ASSERT_EQ(contNearIndexBuild(&index, e.data(), n), 1) << "the tree was not built";
  int differences = 0;
  for (const Point2D& p : pts) {
    Point2D f0{-1, -1}, f1{-1, -1};
    int i0 = -7, i1 = -7;
    const double d0 = pocktest::nearestByScan(p, e.data(), n, &f0, &i0);
    const double d1 = contNearIndexNearestElem(index, p, &f1, &i1);
    const double d2 = contNearIndexMinDistance(index, p);
    if (sameBits(d0, d1) && sameBits(d0, d2) && sameBits(f0.x, f1.x) && sameBits(f0.y, f1.y) &&
        i0 == i1) {
      continue;
    }
    if (++differences <= 5) {
      ADD_FAILURE() << "at (" << p.x << ", " << p.y << "): scan " << d0 << " element " << i0
                    << ", tree " << d1 << " element " << i1 << ", min " << d2;
    }
  }
  EXPECT_EQ(differences, 0) << "of " << pts.size() << " points";
}

TEST_F(ContourNearIndexTest, StarWithIslandsAnswersAsTheScan) {
  const Elements e = starWithIslands(600);
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.name);
    apply(s);
    std::mt19937 rng(11);
    expectSameAsScan(e, queryPoints(e, rng, 250, 250));
  }
}

TEST_F(ContourNearIndexTest, RandomLineAndArcContoursAnswerAsTheScan) {
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.name);
    apply(s);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      const Elements e = randomSoup(rng);
      expectSameAsScan(e, queryPoints(e, rng, 150, 150));
    }
  }
}

// Degenerate elements amid a star: the tolerances through which they answer a point beside
// them are inside their boxes.
TEST_F(ContourNearIndexTest, DegenerateElementsAnswerAsTheScan) {
  Elements e = degenerate();
  const Elements star = starWithIslands(64);
  e.insert(e.end(), star.begin(), star.end());
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.name);
    apply(s);
    std::mt19937 rng(5);
    std::vector<Point2D> pts = queryPoints(e, rng, 200, 400);
    // On the lines through the arc centres and beside the long thin lines.
    for (double t = -600; t <= 600; t += 7.3) {
      pts.push_back({t, 1.00001 + t * 1e-5});
      pts.push_back({2.0 + t * 1e-6, t});
      pts.push_back({-60.0 + t, 60.0 + t * 1e-5});
    }
    expectSameAsScan(e, pts);
  }
}

// Every element twice: each minimum is reached twice, and the first index must win.
TEST_F(ContourNearIndexTest, TiesGoToTheFirstElement) {
  Elements e = starWithIslands(200);
  const Elements copy = e;
  e.insert(e.end(), copy.begin(), copy.end());
  // A regular polygon about the origin: its corners lie at one distance from the centre.
  for (int k = 0; k < 64; ++k) {
    const double t0 = 2 * kPi * k / 64, t1 = 2 * kPi * (k + 1) / 64;
    e.push_back(contMakeLine(300 + 4 * std::cos(t0), 4 * std::sin(t0), 300 + 4 * std::cos(t1),
                             4 * std::sin(t1), 0));
  }
  std::mt19937 rng(3);
  std::vector<Point2D> pts = queryPoints(e, rng, 200, 200);
  pts.push_back({300, 0});
  expectSameAsScan(e, pts);
  ContourNearIndex index;
  ASSERT_EQ(contNearIndexBuild(&index, e.data(), static_cast<int>(e.size())), 1);
  Point2D foot{};
  int at = -1;
  for (int k = 0; k < 40; ++k) {
    contNearIndexNearestElem(index, contElemStart(copy[static_cast<std::size_t>(k)]), &foot, &at);
    EXPECT_LT(at, static_cast<int>(copy.size()));  // never the second copy
  }
}

// Short contours, other element types, points and coordinates beyond the tree's reach: the
// answers come from the scan itself.
TEST_F(ContourNearIndexTest, ScanAnswersWhatTheTreeCannotBound) {
  ContourNearIndex index;
  Point2D foot{4, 4};
  int at = 9;
  EXPECT_EQ(contNearIndexBuild(&index, nullptr, 0), 0);
  EXPECT_EQ(contNearIndexNearestElem(index, {1, 1}, &foot, &at), 0.0);
  EXPECT_EQ(foot.x, 4.0);
  EXPECT_EQ(at, 9);
  EXPECT_EQ(contNearIndexMinDistance(index, {1, 1}), 0.0);

  Elements star = starWithIslands(100);
  EXPECT_EQ(contNearIndexBuild(&index, star.data(), kContNearIndexMinElems - 1), 0);
  Elements odd = star;
  odd[40].type = 7;  // another type answers 0 in the scan
  EXPECT_EQ(contNearIndexBuild(&index, odd.data(), static_cast<int>(odd.size())), 0);
  EXPECT_EQ(contNearIndexMinDistance(index, {500, 500}), 0.0);
  Elements huge = star;
  huge[3].p2 = 1e200;
  EXPECT_EQ(contNearIndexBuild(&index, huge.data(), static_cast<int>(huge.size())), 0);
  Elements nan = star;
  nan[5].p3 = std::nan("");
  EXPECT_EQ(contNearIndexBuild(&index, nan.data(), static_cast<int>(nan.size())), 0);
  for (const Elements* e : {&odd, &huge, &nan}) {
    contNearIndexBuild(&index, e->data(), static_cast<int>(e->size()));
    std::mt19937 rng(8);
    for (const Point2D& p : queryPoints(star, rng, 30, 30)) {
      Point2D f0{}, f1{};
      int i0 = -1, i1 = -1;
      const double d0 =
          pocktest::nearestByScan(p, e->data(), static_cast<int>(e->size()), &f0, &i0);
      const double d1 = contNearIndexNearestElem(index, p, &f1, &i1);
      EXPECT_TRUE(sameBits(d0, d1) && i0 == i1) << p.x << ", " << p.y;
    }
  }
  // A point the tree cannot bound on a contour it can: the scan answers.
  ASSERT_EQ(contNearIndexBuild(&index, star.data(), static_cast<int>(star.size())), 1);
  for (const Point2D& p : {Point2D{std::nan(""), 0}, Point2D{1e300, 0}}) {
    Point2D f0{}, f1{};
    int i0 = -1, i1 = -1;
    const double d0 =
        pocktest::nearestByScan(p, star.data(), static_cast<int>(star.size()), &f0, &i0);
    const double d1 = contNearIndexNearestElem(index, p, &f1, &i1);
    EXPECT_TRUE(sameBits(d0, d1) && i0 == i1);
  }
}

}  // namespace
