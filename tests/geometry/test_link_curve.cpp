// Tests of the link curves: the polyline of a link against the Bezier evaluated independently (de
// Casteljau on control points the test builds itself), its ends and end directions, the rejection
// rules, the U-turn and straight-through examples, the V-shaped sag and memory exhaustion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "geometry/link_curve.h"
#include "geometry/msg_capture.h"

namespace {

using qdtest::MessageCapture;

Point3D sub(const Point3D& a, const Point3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3D add(const Point3D& a, const Point3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3D mul(double f, const Point3D& a) { return {f * a.x, f * a.y, f * a.z}; }
double dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(const Point3D& a) { return std::sqrt(dot(a, a)); }
Point3D unit(const Point3D& a) { return mul(1.0 / len(a), a); }
Point3D lerp(const Point3D& a, const Point3D& b, double t) { return add(a, mul(t, sub(b, a))); }

// The control points of the link as the construction describes them.
struct Control {
  Point3D p[4];
  Point3D u, v;  // leaving direction at P; v as used (arrival is along -v)
};
Control controlOf(const Point3D& P, const Point3D& A, const Point3D& Q, const Point3D& B,
                  double r) {
  Control c{};
  c.u = unit(sub(P, A));
  c.v = unit(sub(Q, B));
  if (len(add(c.u, c.v)) < 1e-5) c.v = mul(-1.0, c.v);
  const double h = 8.0 * r / (3.0 * len(add(c.u, c.v)));
  c.p[0] = P;
  c.p[1] = add(P, mul(h, c.u));
  c.p[2] = add(Q, mul(h, c.v));
  c.p[3] = Q;
  return c;
}

// de Casteljau on the four control points.
Point3D casteljau(const Point3D p[4], double t) {
  const Point3D a = lerp(p[0], p[1], t), b = lerp(p[1], p[2], t), c = lerp(p[2], p[3], t);
  const Point3D d = lerp(a, b, t), e = lerp(b, c, t);
  return lerp(d, e, t);
}

double pointSegDist(const Point3D& q, const Point3D& a, const Point3D& b) {
  const Point3D ab = sub(b, a);
  const double l2 = dot(ab, ab);
  const double t = l2 > 0 ? std::clamp(dot(sub(q, a), ab) / l2, 0.0, 1.0) : 0.0;
  return len(sub(q, add(a, mul(t, ab))));
}

double polyLength(const Point3D* p, int n) {
  double s = 0;
  for (int i = 1; i < n; ++i) s += len(sub(p[i], p[i - 1]));
  return s;
}

double bezierLength(const Point3D p[4]) {
  double s = 0;
  Point3D prev = p[0];
  for (int i = 1; i <= 20000; ++i) {
    const Point3D q = casteljau(p, i / 20000.0);
    s += len(sub(q, prev));
    prev = q;
  }
  return s;
}

class LinkCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    lcurveResetState();
    memResetState();
  }
  void TearDown() override {
    lcurveResetState();
    memResetState();
  }
};

Point3D randomPoint(std::mt19937& rng, double span) {
  std::uniform_real_distribution<double> d(-span, span);
  return {d(rng), d(rng), d(rng)};
}

TEST_F(LinkCurve, RandomLinksFollowTheBezierWithinTolerance) {
  std::mt19937 rng(64);
  std::uniform_real_distribution<double> radius(0.5, 6.0);
  int accepted = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Point3D P = randomPoint(rng, 20), Q = randomPoint(rng, 20);
    const Point3D A = add(P, randomPoint(rng, 3)), B = add(Q, randomPoint(rng, 3));
    const double r = radius(rng), tol = trial % 2 == 0 ? 0.01 : 0.1;
    if (len(sub(P, A)) < 1e-3 || len(sub(Q, B)) < 1e-3) continue;
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Control c = controlOf(P, A, Q, B, r);
    Point3D* pts = nullptr;
    int n = 0;
    const int res = lcurvePolyline(P, A, Q, B, r, tol, &pts, &n);
    const double limit = len(sub(Q, P)) + 2 * r;
    const double truth = bezierLength(c.p);
    if (res != 0) {
      // Rejected only when the curve itself is longer than the limit (the polyline is at most
      // as long as the curve).
      EXPECT_GT(truth, limit);
      EXPECT_EQ(pts, nullptr);
      EXPECT_EQ(n, 0);
      continue;
    }
    ++accepted;
    ASSERT_GE(n, 2);
    EXPECT_LE(polyLength(pts, n), limit);
    EXPECT_EQ(pts[0].x, P.x);
    EXPECT_NEAR(len(sub(pts[n - 1], Q)), 0.0, 1e-9);
    // Every vertex lies on the curve, at a parameter of the halving (a multiple of 2^-12 here).
    std::vector<double> at(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      double best = 1e9;
      for (int j = 0; j <= 4096; ++j) {
        const double d = len(sub(pts[i], casteljau(c.p, j / 4096.0)));
        if (d < best) {
          best = d;
          at[static_cast<std::size_t>(i)] = j / 4096.0;
        }
      }
      ASSERT_LT(best, 1e-9) << "vertex " << i;
    }
    // The middle of every piece lies within the tolerance of its chord. Only the middle is
    // tested: a link that arrives backwards runs past Q and back, and a piece whose middle lies on
    // its chord keeps that chord across the hook. A short piece whose legs barely turn (cross
    // product below sqrt(1e-5)) counts as straight whatever its height: there the bound is
    // sqrt(1e-5) / chord.
    for (int i = 1; i < n; ++i) {
      const double chord = len(sub(pts[i], pts[i - 1]));
      const Point3D mid = casteljau(c.p, 0.5 * (at[i - 1] + at[i]));
      EXPECT_LE(pointSegDist(mid, pts[i - 1], pts[i]),
                std::max(tol, std::sqrt(1e-5) / chord) * 1.0001)
          << "chord " << i;
    }
    // It leaves P along u and reaches Q moving along -v.
    CubicSpline* s = lcurveNewCubic(P, A, Q, B, r);
    ASSERT_NE(s, nullptr);
    Point3D early{}, late{};
    lcurveSegEval(1e-6, &early, &s->segments[0]);
    lcurveSegEval(1.0 - 1e-6, &late, &s->segments[0]);
    EXPECT_GT(dot(unit(sub(early, P)), c.u), 1.0 - 1e-6);
    EXPECT_GT(dot(unit(sub(Q, late)), mul(-1.0, c.v)), 1.0 - 1e-6);
    splFree(s);
    memFree(pts);
  }
  EXPECT_GT(accepted, 100);
}

// Arches (no hook, no turn of direction) whose pieces stay longer than the shortcut's reach:
// every sampled point of the curve lies within the tolerance of the polyline.
TEST_F(LinkCurve, ArchesStayWithinTheTolerance) {
  for (const double r : {0.5, 2.0, 8.0}) {
    // (A finer tolerance meets the absolute flatness shortcut first: see above.)
    for (const double tol : {0.01, 0.1}) {
      SCOPED_TRACE("r " + std::to_string(r) + " tol " + std::to_string(tol));
      const Point3D P{0, 0, 0}, A{0, -1, 0}, Q{3 * r, 0, 1}, B{3 * r, -1, 1};
      const Control c = controlOf(P, A, Q, B, r);
      Point3D* pts = nullptr;
      int n = 0;
      ASSERT_EQ(lcurvePolyline(P, A, Q, B, r, tol, &pts, &n), 0);
      double worst = 0;
      for (int k = 0; k <= 4000; ++k) {
        const Point3D q = casteljau(c.p, k / 4000.0);
        double best = 1e9;
        for (int i = 1; i < n; ++i) best = std::min(best, pointSegDist(q, pts[i - 1], pts[i]));
        worst = std::max(worst, best);
      }
      EXPECT_LE(worst, tol * 1.0001);
      EXPECT_GT(worst, tol / 8);  // and no finer than it needs to be
      memFree(pts);
    }
  }
}

TEST_F(LinkCurve, ExamplesGiveTheirControlPoints) {
  struct Case {
    const char* name;
    Point3D P, A, Q, B;
    Point3D p1, p2;  // for r = 3: h = 8r/6 = 4
    bool backwards;  // arrives at Q moving away from B
  };
  const Case cases[] = {
      // u + v = 0: v is negated, the link overshoots Q and comes back to it
      {"straight through",
       {0, 0, 0},
       {-1, 0, 0},
       {10, 0, 0},
       {11, 0, 0},
       {4, 0, 0},
       {14, 0, 0},
       true},
      {"u-turn", {0, 0, 0}, {-1, 0, 0}, {0, 10, 0}, {-1, 10, 0}, {4, 0, 0}, {4, 10, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CubicSpline* s = lcurveNewCubic(c.P, c.A, c.Q, c.B, 3.0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1);
    EXPECT_EQ(s->knots[0], 0.0);
    EXPECT_EQ(s->knots[1], 1.0);
    const Point3D ctl[4] = {c.P, c.p1, c.p2, c.Q};
    for (int k = 0; k <= 10; ++k) {
      Point3D got{};
      lcurveSegEval(k / 10.0, &got, &s->segments[0]);
      EXPECT_NEAR(len(sub(got, casteljau(ctl, k / 10.0))), 0.0, 1e-12) << "t " << k / 10.0;
    }
    Point3D late{};
    lcurveSegEval(1.0 - 1e-6, &late, &s->segments[0]);
    const double towardB = dot(sub(c.Q, late), sub(c.B, c.Q));
    EXPECT_EQ(towardB < 0, c.backwards);
    splFree(s);
  }
}

TEST_F(LinkCurve, DegenerateDirectionsGiveNoCurve) {
  const Point3D P{0, 0, 0}, Q{5, 0, 0};
  EXPECT_EQ(lcurveNewCubic(P, P, Q, {6, 0, 0}, 1.0), nullptr);
  EXPECT_EQ(lcurveNewCubic(P, {-1, 0, 0}, Q, {5, 0, 5e-6}, 1.0), nullptr);
  Point3D* pts = nullptr;
  int n = 7;
  EXPECT_EQ(lcurvePolyline(P, P, Q, {6, 0, 0}, 1.0, 0.01, &pts, &n), -1);
  EXPECT_EQ(pts, nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(LinkCurve, StraightSplineIsItsTwoEnds) {
  const Point3D ctl[4] = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
  CubicSpline* s = lcurveBezierSpline(ctl, 1.0);
  ASSERT_NE(s, nullptr);
  Point3D* pts = nullptr;
  int n = 0;
  ASSERT_EQ(curve3DApprox(s, 0.001, &pts, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(pts[0].x, 0.0);
  EXPECT_NEAR(len(sub(pts[1], ctl[3])), 0.0, 1e-12);
  memFree(pts);
  splFree(s);
  // A spline without segments gives no points.
  CubicSpline empty{0, nullptr, nullptr};
  EXPECT_EQ(curve3DApprox(&empty, 0.01, &pts, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(pts, nullptr);
}

TEST_F(LinkCurve, StackLimitStopsTheHalvingWithOneWarning) {
  MessageCapture messages;
  out3dSetMsgLevel(nullptr, 9 | kMsgTraceBit);
  // Large enough that even the pieces ten deep turn visibly (no leg product below 1e-5).
  const Point3D ctl[4] = {{0, 0, 0}, {0, 1e4, 0}, {1e4, 1e4, 0}, {1e4, 0, 0}};
  CubicSpline* s = lcurveBezierSpline(ctl, 1.0);
  ASSERT_NE(s, nullptr);
  Point3D* pts = nullptr;
  int n = 0;
  ASSERT_EQ(curve3DApprox(s, 0.0, &pts, &n), 0);
  EXPECT_NEAR(len(sub(pts[n - 1], ctl[3])), 0.0, 1e-9);
  const auto& texts = qdtest::capturedMessages();
  EXPECT_EQ(std::count_if(
                texts.begin(), texts.end(),
                [](const std::string& t) { return t.find("Stack Overflow") != std::string::npos; }),
            1);
  memFree(pts);
  splFree(s);
}

TEST_F(LinkCurve, RejectionRules) {
  // Leaving upward toward a point 1 to the right, entered from the right: with r = 5 the link
  // swings out far beyond |PQ| + 2r = 11; a U-turn arch of r = 0.5 stays within 2.
  const Point3D P{0, 0, 0}, A{0, -1, 0}, Q{1, 0, 0}, B{0, 0, 0};
  ASSERT_GT(bezierLength(controlOf(P, A, Q, B, 5.0).p), 1.05 * (1 + 10));
  Point3D* pts = nullptr;
  int n = 0;
  EXPECT_EQ(lcurvePolyline(P, A, Q, B, 5.0, 0.01, &pts, &n), -1);
  EXPECT_EQ(pts, nullptr);
  EXPECT_EQ(n, 0);
  const Point3D archB{1, -1, 0};
  ASSERT_LT(bezierLength(controlOf(P, A, Q, archB, 0.5).p), 0.95 * (1 + 1));
  ASSERT_EQ(lcurvePolyline(P, A, Q, archB, 0.5, 0.01, &pts, &n), 0);
  memFree(pts);

  // With the limit 10, a link shorter than 0.1 is refused.
  lcurveSetMaxLength(10.0);
  const Point3D from{-1, 0, 0};
  EXPECT_EQ(lcurveGuide({0, 0, 0}, &from, {0, 0.05, 0}, {-1, 0.05, 0}, 0), nullptr);
  GuideCurve* ok = lcurveGuide({0, 0, 0}, &from, {0, 0.2, 0}, {-1, 0.2, 0}, 0);
  EXPECT_NE(ok, nullptr);
  guideFree(ok);

  // An arch of width 40 (radius 20) is about 75 long: within |PQ| + 2r = 80, but longer than six
  // times the limit 10.
  const Point3D P2{0, 0, 0}, A2{0, -1, 0}, Q2{40, 0, 0}, B2{40, -1, 0};
  const double arch = bezierLength(controlOf(P2, A2, Q2, B2, 20.0).p);
  ASSERT_GT(arch, 62.0);
  ASSERT_LT(arch, 78.0);
  EXPECT_EQ(lcurveGuide(P2, &A2, Q2, B2, 0), nullptr);
  lcurveSetMaxLength(20.0);
  GuideCurve* g20 = lcurveGuide(P2, &A2, Q2, B2, 0);
  ASSERT_NE(g20, nullptr);
  EXPECT_NEAR(guideLength(g20), arch, 0.1);
  EXPECT_EQ(lcurveLengthOk(g20), 1);
  lcurveSetMaxLength(10.0);
  EXPECT_EQ(lcurveLengthOk(g20), 0);
  lcurveResetState();  // the run reset lifts the limit
  EXPECT_EQ(lcurveMaxLength(), 0.0);
  EXPECT_EQ(lcurveLengthOk(g20), 1);
  guideFree(g20);
}

TEST_F(LinkCurve, GuideSagsInAVOfDepthR) {
  const Point3D P{0, 0, 5}, A{0, -1, 5}, Q{10, 0, 5}, B{10, -1, 5};
  GuideCurve* flat = lcurveGuide(P, &A, Q, B, 0);
  GuideCurve* sag = lcurveGuide(P, &A, Q, B, 1);
  ASSERT_NE(flat, nullptr);
  ASSERT_NE(sag, nullptr);
  ASSERT_EQ(flat->count, sag->count);
  ASSERT_NE(flat->z, nullptr);
  const int n = flat->count, m = (n - 1) / 2;
  ASSERT_GT(m, 0);
  EXPECT_EQ(flat->kind, 'p');
  const double r = 5.0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(sag->points[i].x, flat->points[i].x);
    EXPECT_DOUBLE_EQ(flat->z[i], 5.0);  // the link lies in its plane
    const double depth = r * std::min(i, n - 1 - i) / m;
    EXPECT_NEAR(flat->z[i] - sag->z[i], std::min(depth, r), 1e-12) << i;
  }
  EXPECT_NEAR(flat->z[m] - sag->z[m], r, 1e-12);
  guideFree(flat);
  guideFree(sag);
}

TEST_F(LinkCurve, MemoryExhaustionSendsMessageTwoAndLeaksNothing) {
  const Point3D P{0, 0, 0}, A{0, -1, 0}, Q{40, 0, 0}, B{40, -1, 0};
  int failures = 0;
  for (long k = 1; k < 40; ++k) {
    MessageCapture messages;
    memTestFailAt(k);
    Point3D* pts = nullptr;
    int n = 0;
    const int res = lcurvePolyline(P, A, Q, B, 20.0, 0.001, &pts, &n);
    memTestFailAt(0);
    if (res == 0) {
      memFree(pts);
      continue;
    }
    ++failures;
    EXPECT_EQ(pts, nullptr) << k;
    EXPECT_EQ(n, 0) << k;
    EXPECT_TRUE(MessageCapture::sent(kLcurveMsgNoMemory)) << k;
  }
  EXPECT_GE(failures, 8);  // the spline's six blocks, the array and a growth at least
}

}  // namespace
