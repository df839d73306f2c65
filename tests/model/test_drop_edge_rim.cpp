// Edges at the rim of the ball, flat end mill and torus: the quick plan test that passes over edges
// beyond the cutter's reach (on with the reach bounds) must answer every single-triangle drop as
// the plain edge tests do (reach bounds off), to the bit, for edges a hair inside and outside the
// rim (the radius less 1e-7), at any direction and slope, near the origin and far from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "model/drop_cutter.h"
#include "model/point_drop.h"
#include "model_fixture.h"

namespace {

using qdtest::makeCutter;

struct Answer {
  int result = 0;
  double best = 0;
  Point3D contact{};
  int kind = -1;
};

Answer dropOnce(bool bounded, const Tri3D& t, const Point3D& axis, const CutterShape& cut) {
  dropSetReachBounds(bounded ? 1 : 0);
  Answer a;
  a.best = -1e9;
  a.contact = Point3D{-7, -7, -7};
  a.result = dropToolOnTri(t, axis, cut, &a.best, &a.contact, &a.kind);
  dropSetReachBounds(1);
  return a;
}

class DropEdgeRimTest : public ::testing::Test {
 protected:
  void SetUp() override { dropResetState(); }
  void TearDown() override { dropResetState(); }
};

TEST_F(DropEdgeRimTest, QuickRimTestAnswersAsThePlainEdgeTests) {
  const double kPi = 3.14159265358979323846;
  const CutterShape cutters[] = {
      makeCutter(kCutterBall, 10, 10),     makeCutter(kCutterFlat, 10, 0),
      makeCutter(kCutterBall, 0.05, 0.05), makeCutter(kCutterFlat, 2500, 0),
      makeCutter(kCutterTorus, 10, 3),     makeCutter(kCutterTorus, 10, 0.5)};
  const Point3D axes[] = {Point3D{0, 0, 500}, Point3D{12345.678, -9876.5, 500},
                          Point3D{-3.2e5, 7.1e5, 500}};
  // Offsets from the rim (radius - 1e-7), relative to the radius.
  const double offsets[] = {-1e-3, -1e-8, -1e-11, -1e-13, -1e-15, 0.0,
                            1e-15, 1e-13, 1e-11,  1e-8,   1e-3};
  const double angles[] = {0.0, 1e-9, kPi / 6, kPi / 4, kPi / 2, 2.0, 3.0, -1.3};
  // Height change of the edge per plan length: level, nearly level, inclined, steep.
  const double rises[] = {0.0, 1e-7, 0.6, -0.6, 40.0};
  int touched = 0, missed = 0;
  for (const CutterShape& cut : cutters) {
    const double r = cut.radius;
    for (const Point3D& p : axes) {
      for (double off : offsets) {
        const double d = (r - 1e-7) * (1.0 + off);
        for (double angle : angles) {
          const double ux = std::cos(angle), uy = std::sin(angle);
          const double nx = -uy, ny = ux;  // plan normal of the edge, away from the axis
          for (double rise : rises) {
            const double len = 3.0 * r;
            const Point3D a{p.x + d * nx - 0.5 * len * ux, p.y + d * ny - 0.5 * len * uy, 0.0};
            const Point3D b{a.x + len * ux, a.y + len * uy, rise * len};
            // The third corner beyond the edge, so that the facet lies outside the axis.
            const Point3D c{p.x + (d + r) * nx, p.y + (d + r) * ny, 0.3 * r};
            // An exactly vertical facet over the edge, too: its plane is left out.
            const Point3D top{a.x, a.y, a.z + 2.0 * r};
            for (int order = 0; order < 4; ++order) {
              const Tri3D t = order == 0   ? Tri3D{{a, b, c}}
                              : order == 1 ? Tri3D{{b, c, a}}
                              : order == 2 ? Tri3D{{c, b, a}}
                                           : Tri3D{{a, b, top}};
              const Answer q = dropOnce(true, t, p, cut);
              const Answer s = dropOnce(false, t, p, cut);
              char where[160];
              std::snprintf(where, sizeof where,
                            "type %d R %g axis %g %g offset %g angle %g rise %g order %d", cut.type,
                            r, p.x, p.y, off, angle, rise, order);
              ASSERT_EQ(q.result, s.result) << where;
              ASSERT_EQ(q.best, s.best) << where;
              ASSERT_EQ(q.kind, s.kind) << where;
              ASSERT_EQ(q.contact.x, s.contact.x) << where;
              ASSERT_EQ(q.contact.y, s.contact.y) << where;
              ASSERT_EQ(q.contact.z, s.contact.z) << where;
              (s.result != 0 ? touched : missed) += 1;
            }
          }
        }
      }
    }
  }
  // Both sides of the rim occur: the table is not all contacts or all misses.
  EXPECT_GT(touched, 1000);
  EXPECT_GT(missed, 1000);
}

}  // namespace
