// The ring searches that pass over elements of the searching ring certainly out of reach (or
// farther than the nearest so far), against the same searches measuring every element
// (link_oracle.h): on a large ring against rings one step in, far off, crossing it and small
// islands, with and without the link tables, the same answers to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "contour_fixtures.h"
#include "link_oracle.h"
#include "pocket/contour_geom.h"
#include "pocket/engine_state.h"
#include "pocket/link_search.h"

namespace {

class LinkSearchBound : public ::testing::Test {
 protected:
  void SetUp() override {
    pockRunReset();
    linkSearchResetState();
  }
  void TearDown() override {
    linkSearchResetState();
    pockRunReset();
  }
};

using Ring = std::vector<ContourElement>;

// A closed ring of n elements about (cx, cy): radius r with a wave, every fourth element an arc.
Ring wavyRing(int n, double cx, double cy, double r, double wave) {
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    const double rr = r * (1.0 + wave * std::sin(7.0 * t) + 0.3 * wave * std::sin(31.0 * t));
    p.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t)});
  }
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const Point2D a = p[i], b = p[(i + 1) % n];
    if (i % 4 == 1) {
      ring.push_back(pocktest::arcBySweep(a, b, i % 8 == 1 ? 0.3 : -0.2));
    } else {
      ring.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
    }
  }
  return ring;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool samePoint(const Point2D& a, const Point2D& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y);
}
bool sameRef(const LinkRef& a, const LinkRef& b) {
  return a.element == b.element && samePoint(a.point, b.point);
}

struct Case {
  const char* what;
  Ring b;
};

// Rings of about n elements in several places about the searching ring of radius 50.
std::vector<Case> cases(int n) {
  std::vector<Case> c;
  c.push_back({"one step in", wavyRing(n, 0.0, 0.0, 45.0, 0.05)});
  c.push_back({"island far off", wavyRing(n / 3, 25.0, -10.0, 4.0, 0.1)});
  c.push_back({"island near the wall", wavyRing(n / 3, 0.0, 42.0, 3.0, 0.1)});
  c.push_back({"crossing", wavyRing(n, 8.0, 3.0, 50.0, 0.2)});
  c.push_back({"outside", wavyRing(n, 0.0, 0.0, 70.0, 0.02)});
  return c;
}

}  // namespace

TEST_F(LinkSearchBound, NearestOfTwoRingsAsMeasuringEveryElement) {
  const Ring a = wavyRing(240, 0.0, 0.0, 50.0, 0.05);
  for (const bool tables : {false, true}) {
    if (tables) {
      ASSERT_EQ(linkTablesCreate(), 1);
    }
    for (const Case& c : cases(150)) {
      SCOPED_TRACE(c.what);
      const int na = static_cast<int>(a.size()), nb = static_cast<int>(c.b.size());
      Point2D fa{}, fb{}, oa{}, ob{};
      const double d = linkContoursNearest(a.data(), na, c.b.data(), nb, &fa, &fb);
      const double o = linkoracle::contoursNearest(a.data(), na, c.b.data(), nb, tables, &oa, &ob);
      EXPECT_TRUE(sameBits(d, o)) << d << " vs " << o;
      EXPECT_TRUE(samePoint(fa, oa) && samePoint(fb, ob));
      EXPECT_TRUE(sameBits(linkContoursMinDistance(a.data(), na, c.b.data(), nb), o));
      // And from the small ring to the large one.
      const double back = linkContoursNearest(c.b.data(), nb, a.data(), na, &fa, &fb);
      const double backO =
          linkoracle::contoursNearest(c.b.data(), nb, a.data(), na, tables, &oa, &ob);
      EXPECT_TRUE(sameBits(back, backO) && samePoint(fa, oa) && samePoint(fb, ob));
    }
    linkTablesFree();
  }
}

// From many starting places and with reaches that find nothing, find a place at once or after a
// long walk: the same exit and entry, or the same failure.
TEST_F(LinkSearchBound, ForwardSearchAsMeasuringEveryElement) {
  const Ring a = wavyRing(160, 0.0, 0.0, 50.0, 0.05);
  const int na = static_cast<int>(a.size());
  for (const bool tables : {false, true}) {
    if (tables) {
      ASSERT_EQ(linkTablesCreate(), 1);
    }
    for (const Case& c : cases(100)) {
      SCOPED_TRACE(c.what);
      const int nb = static_cast<int>(c.b.size());
      const double nearest = linkContoursMinDistance(a.data(), na, c.b.data(), nb);
      for (const double x : {0.5, nearest, nearest + 0.01, nearest + 3.0}) {
        for (int k = 0; k < na; k += 41) {
          Point2D middle{0.0, 0.0};
          contElemPoint(a[static_cast<std::size_t>(k)], &middle, 3);
          const LinkRef from{k + 1, middle};
          LinkRef e0{}, n0{}, e1{}, n1{};
          const int r =
              linkSearchForward(a.data(), na, c.b.data(), nb, from, LinkRef{0, {}}, x, &e0, &n0);
          const int o =
              linkoracle::searchForward(a.data(), na, c.b.data(), nb, from, x, tables, &e1, &n1);
          ASSERT_EQ(r, o) << "reach " << x << " from element " << k;
          if (r == 1) {
            EXPECT_TRUE(sameRef(e0, e1) && sameRef(n0, n1))
                << "reach " << x << " from element " << k;
          }
        }
      }
    }
    linkTablesFree();
  }
}

// The walk-bounded search reads the distance and the point on every element it passes (the length
// walked sums them), so every measure of a ring element against the next ring must be the
// described one: dense rings, whose elements are shorter than the margin, make long runs of
// candidates before and after the nearest element; the same result, exit, entry and length.
TEST_F(LinkSearchBound, BoundedSearchAsMeasuringEveryElement) {
  std::vector<Case> rings = cases(100);
  rings.push_back({"dense ring one step in", wavyRing(800, 0.0, 0.0, 46.0, 0.04)});
  rings.push_back({"dense island", wavyRing(600, 20.0, 5.0, 9.0, 0.05)});
  const Ring a = wavyRing(90, 0.0, 0.0, 50.0, 0.05);
  const int na = static_cast<int>(a.size());
  for (const bool tables : {false, true}) {
    if (tables) {
      ASSERT_EQ(linkTablesCreate(), 1);
    }
    for (const Case& c : rings) {
      SCOPED_TRACE(c.what);
      const int nb = static_cast<int>(c.b.size());
      for (const double x : {0.5, 30.0}) {
        for (const double limit : {1e9, 40.0}) {
          for (int k = 0; k < na; k += 45) {
            Point2D middle{0.0, 0.0};
            contElemPoint(a[static_cast<std::size_t>(k)], &middle, 3);
            const LinkRef from{k + 1, middle};
            LinkRef e0{}, n0{}, e1{}, n1{};
            double b0 = limit, b1 = limit;
            const int r = linkSearchBounded(a.data(), na, c.b.data(), nb, from, LinkRef{0, {}}, x,
                                            &b0, &e0, &n0);
            const int o = linkoracle::searchBounded(a.data(), na, c.b.data(), nb, from, x, tables,
                                                    &b1, &e1, &n1);
            ASSERT_EQ(r, o) << "reach " << x << " from element " << k;
            EXPECT_TRUE(sameBits(b0, b1)) << "reach " << x << " from element " << k;
            if (r == 1) {
              EXPECT_TRUE(sameRef(e0, e1) && sameRef(n0, n1))
                  << "reach " << x << " from element " << k;
            }
          }
        }
      }
    }
    linkTablesFree();
  }
}

// Before the nearest element the reference fell to 1.001, below the result (the candidates after
// the nearest one drift up to 1.4): the element at 1.2 that comes first along e is then no
// candidate, although it lies below the result + 0.05, and must not be chosen.
TEST_F(LinkSearchBound, ReferenceBelowTheResultBeforeTheNearestElement) {
  Ring b;
  auto at = [&](double x, double d) { b.push_back(contMakeLine(x, d, x + 0.01, d, 0)); };
  at(0.0, 10.0);
  at(1.0, 1.001);
  at(-4.0, 1.2);  // first along e, between 1.001 + 0.05 and the result + 0.05
  at(2.0, 1.0);   // the nearest
  for (int k = 1; k <= 10; ++k) at(2.0 + 0.2 * k, 1.0 + 0.04 * k);
  Ring a;
  for (int k = 0; k < 12; ++k) a.push_back(contMakeLine(-5.0, -50.0 - k, 5.0, -50.0 - k, 0));
  a.push_back(contMakeLine(-5.0, 0.0, 5.0, 0.0, 0));
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  ASSERT_EQ(linkTablesCreate(), 1);
  Point2D fa{}, fb{}, oa{}, ob{};
  const double d = linkContoursNearest(a.data(), na, b.data(), nb, &fa, &fb);
  const double o = linkoracle::contoursNearest(a.data(), na, b.data(), nb, true, &oa, &ob);
  EXPECT_TRUE(sameBits(d, o)) << d << " vs " << o;
  EXPECT_TRUE(samePoint(fa, oa) && samePoint(fb, ob))
      << "(" << fa.x << ", " << fa.y << ") vs (" << oa.x << ", " << oa.y << ")";
  EXPECT_NEAR(o, 1.4, 1e-9);
  linkTablesFree();
}
