// Tests of the connect macro's loop geometry, in closed form, and of its insertion into a
// stretch. The macros carry turning axes, which the independent toolpath checker does not model
// (it models a vertical tool).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "connect_fixture.h"
#include "fiveaxis/connect_macro.h"
#include "fiveaxis/connect_splice.h"

namespace {

using connectfix::axisOf;
using connectfix::kDeg;
using connectfix::stretchOf;
using tiltfix::PathPtr;

struct MacroCase {
  const char* name;
  Point3D p0, p1, p2;
  Point3D a, b;
};

Point3D unit(const Point3D& v) { return vecScale(1.0 / vecLength(v), v); }

bool same(const Point3D& a, const Point3D& b, double tol = 1e-9) { return vecDistance(a, b) < tol; }

const MacroCase kMacroCases[] = {
    {"straight along x",
     {-1, 0, 0},
     {0, 0, 0},
     {1, 0, 0},
     axisOf(90 * kDeg, 0.3),
     axisOf(-90 * kDeg, 0.3)},
    {"corner, tilted axes",
     {0, -2, 1},
     {0, 0, 1},
     {2, 1, 1},
     axisOf(10 * kDeg, 0.5),
     axisOf(80 * kDeg, 0.2)},
    {"rising path",
     {-3, 0, -1},
     {0, 0, 0},
     {3, 1, 1},
     axisOf(170 * kDeg, 0.4),
     axisOf(200 * kDeg, 0.6)},
};

class MacroGeometry : public ::testing::TestWithParam<MacroCase> {
 protected:
  void TearDown() override { connectSpliceResetState(); }
};

// Without lift: 37 points on the circle of radius r about Q = P1 + r v, in the plane of v and the
// path bisector; the first nine keep the old axis, points from index 27 on have the new one, the
// axes between turn in the plane of the two axes.
TEST_P(MacroGeometry, LoopWithoutLift) {
  const MacroCase& c = GetParam();
  const double r = 2.5;
  PathPtr m(connectMacroGeometry(c.p0, c.p1, &c.p2, c.a, c.b, r, 0.0, 10 * kDeg));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count, 37);
  const Point3D bis = unit(vecAdd(unit(vecSub(c.p1, c.p0)), unit(vecSub(c.p2, c.p1))));
  const Point3D w = unit(vecAdd(c.a, c.b));
  const Point3D v = unit(vecSub(w, vecScale(vecDot(w, bis), bis)));
  const Point3D q = vecAdd(c.p1, vecScale(r, v));
  const Point3D normal = vecCross(v, bis);
  EXPECT_TRUE(same(m->positions[0], c.p1));
  for (int i = 0; i < 37; ++i) {
    EXPECT_NEAR(vecDistance(m->positions[i], q), r, 1e-9) << i;
    EXPECT_NEAR(vecDot(vecSub(m->positions[i], q), normal), 0.0, 1e-9) << i;
    // The point at turn i: angle i * 2 pi / 37 from P1 about Q.
    const double phi = i * 2 * std::numbers::pi / 37;
    const Point3D want =
        vecAdd(q, vecAdd(vecScale(-r * std::cos(phi), v), vecScale(r * std::sin(phi), bis)));
    EXPECT_TRUE(same(m->positions[i], want, 1e-9)) << i;
    if (i < 9) {
      EXPECT_TRUE(same(m->axes[i], c.a)) << i;
    }
    if (i >= 27) {
      EXPECT_TRUE(same(m->axes[i], c.b)) << i;
    }
    if (i > 8 && i < 27) {
      EXPECT_NEAR(vecLength(m->axes[i]), 1.0, 1e-9);
      EXPECT_NEAR(vecDot(m->axes[i], vecCross(c.a, c.b)), 0.0, 1e-9) << "in the axes' plane";
    }
    if (i > 0) {
      EXPECT_GT(m->params[i], m->params[i - 1]);
    }
  }
  EXPECT_NEAR(m->params[0], vecDistance(c.p1, c.p0), 1e-12);
}

// With lift h: two points more; points q..3q+2 (q = 9) are the unlifted loop's shifted by h w,
// and the two inserted points sit at the mean parameters of their neighbours.
TEST_P(MacroGeometry, LoopWithLift) {
  const MacroCase& c = GetParam();
  const double r = 2.5;
  const double h = 4.0;
  PathPtr flat(connectMacroGeometry(c.p0, c.p1, &c.p2, c.a, c.b, r, 0.0, 10 * kDeg));
  PathPtr m(connectMacroGeometry(c.p0, c.p1, &c.p2, c.a, c.b, r, h, 10 * kDeg));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count, 39);
  const Point3D lift = vecScale(h, unit(vecAdd(c.a, c.b)));
  const int q = 9;
  // Index of the unlifted point each lifted point copies.
  auto source = [&](int i) {
    if (i < q) return i;
    if (i == q) return q - 1;
    if (i <= 3 * q) return i - 1;
    if (i == 3 * q + 1) return 3 * q;
    if (i == 3 * q + 2) return 3 * q;
    return i - 2;
  };
  for (int i = 0; i < 39; ++i) {
    const Point3D base = flat->positions[source(i)];
    const Point3D want = i >= q && i <= 3 * q + 2 ? vecAdd(base, lift) : base;
    EXPECT_TRUE(same(m->positions[i], want)) << i;
  }
  EXPECT_NEAR(m->params[q], 0.5 * (m->params[q - 1] + m->params[q + 1]), 1e-12);
  EXPECT_NEAR(m->params[3 * q + 1], 0.5 * (m->params[3 * q] + m->params[3 * q + 2]), 1e-12);
  for (int i = 0; i < q; ++i) EXPECT_TRUE(same(m->axes[i], c.a)) << i;
  for (int i = 3 * q + 2; i < 39; ++i) EXPECT_TRUE(same(m->axes[i], c.b)) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MacroGeometry, ::testing::ValuesIn(kMacroCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// Degenerate input and step angles that would divide by zero or never end build no macro.
TEST(MacroGeometryInput, DegenerateInputBuildsNone) {
  const Point3D a = axisOf(0, 0.3);
  const Point3D b = axisOf(1, 0.3);
  const Point3D p0{-1, 0, 0};
  const Point3D p1{0, 0, 0};
  struct Bad {
    const char* why;
    Point3D p0;
    Point3D a;
    Point3D b;
    double step;
  };
  const Bad cases[] = {
      {"step 0", p0, a, b, 0.0},
      {"step below 1e-6", p0, a, b, 1e-7},
      {"step not finite", p0, a, b, std::nan("")},
      {"no previous move", p1, a, b, 0.17},
      {"opposite axes", p0, a, vecScale(-1, a), 0.17},
      {"axes bisector along the path", p0, Point3D{1, 0, 0}, Point3D{1, 0, 0}, 0.17},
  };
  for (const Bad& c : cases) {
    EXPECT_EQ(connectMacroGeometry(c.p0, p1, nullptr, c.a, c.b, 1.0, 0.0, c.step), nullptr)
        << c.why;
  }
}

// The macro goes in between points w - 1 and w; the points behind it keep their order, and their
// parameters grow by the macro's length.
TEST(ConnectInsertMacro, MacroLiesBetweenTheNeighbours) {
  PathPtr w = stretchOf({0, 0, 0, 0, 0}, {0.3, 0.3, 0.3, 0.3, 0.3}, 2.0);
  const std::vector<double> before(w->params, w->params + w->count);
  PathPtr m(connectMacroGeometry(w->positions[1], w->positions[2], &w->positions[3], w->axes[1],
                                 axisOf(2.0, 0.3), 1.0, 0.5, 10 * kDeg));
  ASSERT_NE(m, nullptr);
  const int n = m->count;
  const double length = m->params[n - 1];
  ASSERT_EQ(connectInsertMacro(w.get(), 2, m.get()), 1);
  ASSERT_EQ(w->count, 5 + n);
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(same(w->positions[2 + i], m->positions[i])) << i;
    EXPECT_NEAR(w->params[2 + i], before[1] + m->params[i], 1e-12) << i;
  }
  for (int i = 2; i < 5; ++i) {
    EXPECT_NEAR(w->params[n + i], before[static_cast<std::size_t>(i)] + length, 1e-12) << i;
    EXPECT_EQ(w->positions[n + i].x, 2.0 * i);
  }
  for (int i = 1; i < w->count; ++i) EXPECT_GT(w->params[i], w->params[i - 1]) << i;
}

}  // namespace
