// The ring distance of the linkers against the plain scan (link_oracle.h): on wavy rings of lines
// and arcs, near, far and crossing, the distance, the point on the element and the position on the
// ring agree bit for bit, with and without the link tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "contour_fixtures.h"
#include "link_oracle.h"
#include "pocket/engine_state.h"
#include "pocket/link_search.h"

namespace {

class LinkDistanceOracle : public ::testing::Test {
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

// A closed ring of n elements about (cx, cy): radius r with a wave, every third element an arc.
std::vector<ContourElement> wavyRing(int n, double cx, double cy, double r, double wave,
                                     std::mt19937& rng) {
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    const double rr = r * (1.0 + wave * std::sin(7.0 * t)) + jitter(rng) * wave;
    p.push_back({cx + rr * std::cos(t), cy + rr * std::sin(t)});
  }
  std::vector<ContourElement> ring;
  for (int i = 0; i < n; ++i) {
    const Point2D a = p[i], b = p[(i + 1) % n];
    if (i % 3 == 1) {
      ring.push_back(pocktest::arcBySweep(a, b, (i % 2 == 0 ? 0.4 : -0.3)));
    } else {
      ring.push_back(contMakeLine(a.x, a.y, b.x, b.y, 0));
    }
  }
  return ring;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSame(const ContourElement& e, const std::vector<ContourElement>& b, bool tables,
                const char* what, int index) {
  Point2D pf{}, po{};
  LinkRef rf{}, ro{};
  const double df = linkContourDistance(e, b.data(), static_cast<int>(b.size()), &pf, &rf);
  const double dO =
      linkoracle::contourDistance(e, b.data(), static_cast<int>(b.size()), tables, &po, &ro);
  ASSERT_TRUE(sameBits(df, dO)) << what << " element " << index << ": " << df << " vs " << dO;
  ASSERT_TRUE(sameBits(pf.x, po.x) && sameBits(pf.y, po.y)) << what << " element " << index;
  ASSERT_EQ(rf.element, ro.element) << what << " element " << index;
  ASSERT_TRUE(sameBits(rf.point.x, ro.point.x) && sameBits(rf.point.y, ro.point.y))
      << what << " element " << index;
}

}  // namespace

TEST_F(LinkDistanceOracle, SameAsThePlainScanOnNearFarAndCrossingRings) {
  std::mt19937 rng(97);
  const std::vector<ContourElement> a = wavyRing(300, 0.0, 0.0, 50.0, 0.05, rng);
  struct Case {
    const char* what;
    std::vector<ContourElement> b;
  };
  std::vector<Case> cases;
  cases.push_back({"one step in", wavyRing(280, 0.0, 0.0, 47.5, 0.05, rng)});
  cases.push_back({"within the margin", wavyRing(300, 0.0, 0.0, 49.98, 0.05, rng)});
  cases.push_back({"far island", wavyRing(40, 20.0, -10.0, 4.0, 0.1, rng)});
  cases.push_back({"crossing", wavyRing(250, 8.0, 3.0, 50.0, 0.2, rng)});
  // A ring with a full circle among its elements (measured from its start).
  std::vector<ContourElement> circle = wavyRing(60, -5.0, 5.0, 30.0, 0.1, rng);
  circle[10] = contMakeArc(-5.0, 35.0, -3.0, 35.0, -3.0, 35.0, 2.0, 1, 0);
  cases.push_back({"full circle", circle});
  for (const bool tables : {false, true}) {
    if (tables) {
      ASSERT_EQ(linkTablesCreate(), 1);
    }
    for (const Case& c : cases) {
      for (int i = 0; i < static_cast<int>(a.size()); i += 3)
        expectSame(a[i], c.b, tables, c.what, i);
      // The other way round, and the full circle as the element.
      for (int i = 0; i < static_cast<int>(c.b.size()); i += 7)
        expectSame(c.b[i], a, tables, c.what, i);
      expectSame(circle[10], c.b, tables, c.what, -1);
    }
    linkTablesFree();
  }
}
