// Coordinate systems: world -> tool -> world round trips, scaling, the quarter turn and the clear
// angle, and failed preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>

#include "geometry/csys.h"

namespace {
const Point3D kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

class Csys : public ::testing::Test {
 protected:
  void SetUp() override { csysResetState(); }
  void TearDown() override { csysResetState(); }
};

// An axis as the POF's frame records write it ("%.8f") and a reader takes it back.
Point3D recordAxis(const Point3D& a) {
  const auto digits = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", v);
    return std::strtod(text, nullptr);
  };
  return {digits(a.x), digits(a.y), digits(a.z)};
}

void expectPoint(const Point3D& p, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}
}  // namespace

TEST_F(Csys, AtLoadEverythingIsIdentity) {
  EXPECT_EQ(csysCurrent()->prepared, 0);
  EXPECT_EQ(csysCurrent()->scale, 1.0);
  Point3D p{1, 2, 3};
  csysWorldToTool(&p);
  csysToolToFrame(&p);
  expectPoint(p, 1, 2, 3, 0);
  EXPECT_EQ(csysToolIsFrame(), 1);
}

TEST_F(Csys, ShiftedToolAndScale) {
  csysSetTool({10, 0, 0}, kX, kY, kZ);
  ASSERT_EQ(csysPrepare(), 1);
  EXPECT_EQ(csysCurrent()->prepared, 1);
  Point3D p{10, 0, 0};
  csysWorldToTool(&p);
  expectPoint(p, 0, 0, 0);
  ASSERT_EQ(csysMulScale(2), 1);
  p = {11, 0, 0};
  csysWorldToTool(&p);
  expectPoint(p, 2, 0, 0);
  csysToolToWorld(&p);
  expectPoint(p, 11, 0, 0);
  // Frame at the world origin: tool (2, 0, 0) scaled is world (11, 0, 0).
  p = {2, 0, 0};
  csysToolToFrame(&p);
  expectPoint(p, 11, 0, 0);
  csysFrameToTool(&p);
  expectPoint(p, 2, 0, 0);
  EXPECT_EQ(csysToolIsFrame(), 0);
  EXPECT_EQ(csysAxisDiffers(), 0);
  EXPECT_EQ(csysMulScale(0.0), -20);
  EXPECT_EQ(csysMulScale(NAN), -20);
  EXPECT_EQ(csysCurrent()->scale, 2.0);
  ASSERT_EQ(csysPrepare(), 1);
  EXPECT_EQ(csysCurrent()->scale, 1.0) << "a later prepare resets the scale";
}

TEST_F(Csys, SameToolAndFrameOnlyDivideByScale) {
  csysSetTool({1, 2, 3}, kY, {-1, 0, 0}, kZ);
  csysSetFrame({1, 2, 3}, kY, {-1, 0, 0}, kZ);
  ASSERT_EQ(csysPrepare(), 1);
  csysMulScale(4);
  EXPECT_EQ(csysToolIsFrame(), 1);
  Point3D p{4, 8, -12};
  csysToolToFrame(&p);
  expectPoint(p, 1, 2, -3);
}

TEST_F(Csys, QuarterTurnMovesPointsAndToolDirections) {
  csysRotateTool90();
  ASSERT_EQ(csysPrepare(), 1);
  Point3D p{0, 1, 0};  // on the former y axis
  csysWorldToTool(&p);
  expectPoint(p, 1, 0, 0);
  Point3D d{1, 0, 0};  // the tool x axis now lies along the frame's y axis
  csysToolDirToFrame(&d);
  expectPoint(d, 0, 1, 0);
  EXPECT_EQ(csysAxisDiffers(), 0);
}

namespace {
// A random right- or left-handed orthonormal system (Gram-Schmidt on random vectors).
void randomAxes(std::mt19937& rng, Point3D* x, Point3D* y, Point3D* z) {
  std::uniform_real_distribution<double> u(-1, 1);
  auto unit = [](Point3D v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Point3D{v.x / l, v.y / l, v.z / l};
  };
  auto dot = [](const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  *x = unit({u(rng), u(rng), u(rng)});
  Point3D v{u(rng), u(rng), u(rng)};
  const double k = dot(v, *x);
  *y = unit({v.x - k * x->x, v.y - k * x->y, v.z - k * x->z});
  const double hand = u(rng) < 0 ? -1.0 : 1.0;
  *z = {hand * (x->y * y->z - x->z * y->y), hand * (x->z * y->x - x->x * y->z),
        hand * (x->x * y->y - x->y * y->x)};
}

struct TurnCase {
  const char* name;
  bool quarter;
  double clearAngle;  // degrees, 0 for none
};
}  // namespace

// A tool axis must leave in the direction in which the moves along it leave: for random tool and
// frame systems, turned or not, the frame image of a step P -> P + eps d points along the frame
// image of the direction d.
TEST_F(Csys, DirectionsFollowPointsUnderEveryTurn) {
  const TurnCase cases[] = {{"none", false, 0.0},
                            {"quarter", true, 0.0},
                            {"clear angle", false, 37.5},
                            {"quarter and clear angle", true, -121.0}};
  std::mt19937 rng(76);
  std::uniform_real_distribution<double> u(-1, 1), big(-100, 100), sc(0.1, 10);
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 100; ++k) {
      csysResetState();
      Point3D tx, ty, tz, fx, fy, fz;
      randomAxes(rng, &tx, &ty, &tz);
      randomAxes(rng, &fx, &fy, &fz);
      csysSetTool({big(rng), big(rng), big(rng)}, tx, ty, tz);
      csysSetFrame({big(rng), big(rng), big(rng)}, fx, fy, fz);
      if (c.quarter) csysRotateTool90();
      if (c.clearAngle != 0.0) csysRotateTool(c.clearAngle);
      ASSERT_EQ(csysPrepare(), 1);
      ASSERT_EQ(csysMulScale(sc(rng)), 1);
      const Point3D p{big(rng), big(rng), big(rng)};
      Point3D d{u(rng), u(rng), u(rng)};
      const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      d = {d.x / dl, d.y / dl, d.z / dl};
      const double eps = 1e-2;
      Point3D a = p, b{p.x + eps * d.x, p.y + eps * d.y, p.z + eps * d.z}, fd = d;
      csysToolToFrame(&a);
      csysToolToFrame(&b);
      csysToolDirToFrame(&fd);
      Point3D step{b.x - a.x, b.y - a.y, b.z - a.z};
      const double sl = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
      const double fl = std::sqrt(fd.x * fd.x + fd.y * fd.y + fd.z * fd.z);
      ASSERT_GT(sl, 0.0);
      // the axes are taken to eight decimals: a unit direction leaves within 1e-7 of unit length
      EXPECT_NEAR(fl, 1.0, 1e-7);
      expectPoint({step.x / sl, step.y / sl, step.z / sl}, fd.x / fl, fd.y / fl, fd.z / fl, 1e-9);
    }
  }
}

TEST_F(Csys, ClearAngleTurnsPointsAndDirections) {
  csysRotateTool(90);
  ASSERT_EQ(csysPrepare(), 1);
  Point3D p{0, 1, 0};
  csysWorldToTool(&p);
  expectPoint(p, 1, 0, 0);
  Point3D d{1, 0, 0};
  csysToolDirToFrame(&d);
  expectPoint(d, 0, 1, 0);
  EXPECT_EQ(csysAxisDiffers(), 0);
}

TEST_F(Csys, RandomSystemsRoundTrip) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1), big(-100, 100), sc(0.1, 10);
  for (int k = 0; k < 200; ++k) {
    const Point3D to{big(rng), big(rng), big(rng)}, fo{big(rng), big(rng), big(rng)};
    const Point3D tx{u(rng), u(rng), u(rng)}, ty{u(rng), u(rng), u(rng)},
        tz{u(rng), u(rng), u(rng)};
    csysSetTool(to, tx, ty, tz);
    csysSetFrame(fo, kY, kZ, kX);
    if (csysPrepare() != 1) continue;
    const double scale = sc(rng);
    csysMulScale(scale);
    const Point3D w{big(rng), big(rng), big(rng)};
    Point3D p = w;
    csysWorldToTool(&p);
    // Independent check: the tool point, unscaled, rebuilt from the axes as the records carry
    // them is the world point.
    const Point3D t{p.x / scale, p.y / scale, p.z / scale};
    const Point3D rx = recordAxis(tx), ry = recordAxis(ty), rz = recordAxis(tz);
    EXPECT_NEAR(t.x * rx.x + t.y * ry.x + t.z * rz.x + to.x, w.x, 1e-6);
    EXPECT_NEAR(t.x * rx.y + t.y * ry.y + t.z * rz.y + to.y, w.y, 1e-6);
    Point3D back = p;
    csysToolToWorld(&back);
    expectPoint(back, w.x, w.y, w.z, 1e-6);
    Point3D f = p;
    csysToolToFrame(&f);  // frame axes permuted: frame (a, b, c) is world (c, a, b) + fo
    EXPECT_NEAR(f.x, w.y - fo.y, 1e-6);
    EXPECT_NEAR(f.y, w.z - fo.z, 1e-6);
    EXPECT_NEAR(f.z, w.x - fo.x, 1e-6);
    Point3D fw{w.y - fo.y, w.z - fo.z, w.x - fo.x};
    csysFrameToWorld(&fw);
    expectPoint(fw, w.x, w.y, w.z, 1e-6);
    csysFrameToTool(&f);
    expectPoint(f, p.x, p.y, p.z, 1e-6);
  }
}

TEST_F(Csys, DependentAxesFailToPrepare) {
  csysSetTool(kO, kX, {2, 0, 0}, kZ);
  EXPECT_EQ(csysPrepare(), -1);
  EXPECT_EQ(csysCurrent()->prepared, 0);
}

TEST_F(Csys, ReferenceSystemDirections) {
  csysSetOrig({5, 5, 5}, kY, {-1, 0, 0}, kZ);
  ASSERT_EQ(csysPrepare(), 1);
  ASSERT_EQ(csysPrepareOrig(), 1);
  Point3D d{1, 0, 0};
  csysToolDirToOrig(&d);
  expectPoint(d, 0, -1, 0);
  csysOrigDirToTool(&d);
  expectPoint(d, 1, 0, 0);
  csysSetOrig(kO, kX, kX, kZ);
  EXPECT_EQ(csysPrepareOrig(), -1);
}

// A frame turned 30 degrees about z, 4.7e7 from the world's origin: the run turned with the job's
// own axes while the POF's records gave them to eight decimals, and a path placed back with the
// records moved by up to 0.13. The frame maps with the axes the records carry: a point placed by
// the written axes and origin is where the frame puts it.
TEST_F(Csys, AFarTurnedFrameMapsAsItsRecordsSay) {
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  const Point3D x{c, s, 0}, y{-s, c, 0}, o{25000000, -40000000, 0};
  csysSetFrame(o, x, y, kZ);
  csysSetTool(o, x, y, kZ);
  ASSERT_EQ(csysPrepare(), 1);
  csysCentreOnPart(1);
  ASSERT_EQ(csysPrepare(), 1);
  const Point3D rx = recordAxis(x), ry = recordAxis(y);
  for (const Point3D& w : {Point3D{0, 0, 0}, Point3D{140, 90, 30}, Point3D{-70, 45, -5}}) {
    Point3D p = w;
    csysWorldToTool(&p);
    csysToolToFrame(&p);  // the POF's coordinates of the world point
    EXPECT_GT(std::hypot(p.x, p.y), 4.7e7);
    expectPoint({o.x + p.x * rx.x + p.y * ry.x, o.y + p.x * rx.y + p.y * ry.y, p.z}, w.x, w.y, w.z,
                1e-6);
  }
}
