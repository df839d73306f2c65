// Free angle windows about a tool axis next to bodies of revolution: the interval list rules, a
// cylinder over a horizontal facet in closed form, and occupancy against a brute force of the
// test's own (points of the facet against the body's meridian section) on random facets.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cone_body.h"
#include "fiveaxis/cone_intervals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Frame {
  double P[3], A[3], e1[3], e2[3];
};

Frame makeFrame(const double P[3], const double A[3]) {
  Frame f{};
  const double len = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
  for (int i = 0; i < 3; ++i) {
    f.P[i] = P[i];
    f.A[i] = A[i] / len;
  }
  const double h = std::hypot(f.A[0], f.A[1]);
  f.e1[0] = -f.A[1] / h;
  f.e1[1] = f.A[0] / h;
  f.e1[2] = 0.0;
  f.e2[0] = f.e1[1] * f.A[2] - f.e1[2] * f.A[1];
  f.e2[1] = f.e1[2] * f.A[0] - f.e1[0] * f.A[2];
  f.e2[2] = f.e1[0] * f.A[1] - f.e1[1] * f.A[0];
  return f;
}

class ConeIntervals : public ::testing::Test {
 protected:
  void SetUp() override { avoidConeResetState(); }
  void TearDown() override { avoidConeResetState(); }
};

TEST_F(ConeIntervals, NoBodyGivesTheAllowedWindowAndBadAxesGiveNone) {
  const double P[3] = {1, 2, 3};
  const double A[3] = {0.3, 0.1, 0.9};
  double o0 = 9, o1 = 9;
  ASSERT_EQ(avoidConeFreeIntervals(P, A, -0.7, 0.4, &o0, &o1), 1);
  EXPECT_EQ(o0, -0.7);
  EXPECT_EQ(o1, 0.4);
  // A vertical axis has no horizontal perpendicular.
  const double up[3] = {0.0, 1e-10, 1.0};
  o0 = o1 = 9;
  EXPECT_EQ(avoidConeFreeIntervals(P, up, -0.7, 0.4, &o0, &o1), 0);
  EXPECT_EQ(o0, 9);
}

TEST(ConeIntervalList, MergeJoinsTouchingAndAppendSplitsAtPi) {
  double s[8] = {0.5, -1.0, 0.2, 2.0};
  double e[8] = {0.9, -0.5, 0.5 + 1e-11, 2.5};
  int n = 4;
  avoidIntervalMerge(&n, s, e);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(s[0], -1.0);
  EXPECT_EQ(e[0], -0.5);
  EXPECT_EQ(s[1], 0.2);
  EXPECT_EQ(e[1], 0.9);
  EXPECT_EQ(s[2], 2.0);
  // An interval past pi comes back as two pieces.
  n = 0;
  ASSERT_EQ(avoidIntervalAppend(3.0, 3.5, &n, e, s, 8), 1);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(s[0], 3.0);
  EXPECT_EQ(e[0], kPi);
  EXPECT_EQ(s[1], -kPi);
  EXPECT_NEAR(e[1], 3.5 - 2 * kPi, 1e-15);
  // The end is taken within a turn above the start.
  ASSERT_EQ(avoidIntervalAppend(-3.0, 3.5, &n, e, s, 8), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(s[2], -3.0);
  EXPECT_NEAR(e[2], 3.5 - 2 * kPi, 1e-15);
  EXPECT_EQ(avoidIntervalAppend(3.0, 3.5, &n, e, s, 4), 0);  // no room for two more
  EXPECT_NEAR(avoidAngleNear(7.0, 0.0), 7.0 - 2 * kPi, 1e-15);
  double ang[4] = {0.3, 0.1, 0.3, -0.2};
  int fl[4] = {1, 0, 0, 1};
  avoidEventSort(4, ang, fl);
  EXPECT_EQ(ang[0], -0.2);
  EXPECT_EQ(ang[2], 0.3);
  EXPECT_EQ(fl[2], 0);
  EXPECT_EQ(fl[3], 1);
}

// A cylinder of radius 1 from height 2 to 5 on an axis tilted by tau in x, over the plane z = 4:
// the body's highest point sqrt(26) cos(psi - atan(1/5)) reaches the plane for |psi| up to
// atan(1/5) + acos(4 / sqrt(26)), psi = tau + theta the axis angle from z.
struct CylinderScene {
  conetest::OwnedBody owned;
  Frame f;
  double tau = 0.3;
  double psiC = std::atan2(1.0, 5.0) + std::acos(4.0 / std::sqrt(26.0));
  double lo() const { return -psiC - tau; }
  double hi() const { return psiC - tau; }
  CylinderScene() {
    const double P[3] = {0, 0, 0};
    const double A[3] = {std::sin(tau), 0.0, std::cos(tau)};
    f = makeFrame(P, A);
    const std::vector<conetest::Tri> tris = {{-100, -100, 4, 100, -100, 4, 0, 150, 4}};
    conetest::buildBody(owned, {2.0, 5.0}, {1.0, 1.0}, tris, 0.0);
  }
};

TEST_F(ConeIntervals, CylinderOverAHorizontalFacetInClosedForm) {
  CylinderScene sc;
  ConeIntervalList list;
  ASSERT_EQ(
      avoidConeFacetIntervals(0, sc.f.P, sc.f.A, sc.f.e1, sc.f.e2, &sc.owned.body, 1.5, &list), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_NEAR(list.starts[0], sc.lo(), 1e-9);
  EXPECT_NEAR(list.ends[0], sc.hi(), 1e-9);
  // Installed, the first free window of (-1.5, 1.5) ends where the contact begins.
  ASSERT_EQ(avoidConeInstallBodyForTest(1, &sc.owned.body), 1);
  EXPECT_EQ(avoidConeInstallBodyForTest(3, &sc.owned.body), 0);
  for (const int tree : {1, 0}) {
    avoidConeSetTreeWalkForTest(tree);
    double o0 = 0, o1 = 0;
    ASSERT_EQ(avoidConeFreeIntervals(sc.f.P, sc.f.A, -1.5, 1.5, &o0, &o1), 1);
    EXPECT_EQ(o0, -1.5);
    EXPECT_NEAR(o1, sc.lo(), 1e-9);
  }
}

TEST_F(ConeIntervals, NarrowGapsJoinAndWiderOnesStay) {
  CylinderScene sc;
  avoidConeInstallBodyForTest(0, &sc.owned.body);
  struct Case {
    double a0, a1, out0, out1;
  };
  const Case cases[] = {
      // 0.015 before the contact: joined, the window is the one after it.
      {sc.lo() - 0.015, 1.5, sc.hi(), 1.5},
      // 0.025 before: a window of its own.
      {sc.lo() - 0.025, 1.5, sc.lo() - 0.025, sc.lo()},
      // 0.015 after the contact's end: joined with the end of the allowed window.
      {-1.5, sc.hi() + 0.015, -1.5, sc.lo()},
  };
  for (const Case& c : cases) {
    double o0 = 0, o1 = 0;
    ASSERT_EQ(avoidConeFreeIntervals(sc.f.P, sc.f.A, c.a0, c.a1, &o0, &o1), 1);
    EXPECT_NEAR(o0, c.out0, 1e-9) << c.a0 << " " << c.a1;
    EXPECT_NEAR(o1, c.out1, 1e-9) << c.a0 << " " << c.a1;
  }
  // Both sides closed: no window at all.
  double o0 = 7, o1 = 7;
  EXPECT_EQ(avoidConeFreeIntervals(sc.f.P, sc.f.A, sc.lo() - 0.015, sc.hi() + 0.015, &o0, &o1), 0);
  EXPECT_EQ(o0, 7);
}

TEST_F(ConeIntervals, EverythingOccupiedGivesNoWindow) {
  // A cylinder from the tip (height 0, radius 1) with P in a large facet: its bottom circle
  // crosses the facet at every angle.
  conetest::OwnedBody owned;
  conetest::buildBody(owned, {0.0, 3.0}, {1.0, 1.0}, {{-50, -50, 0, 50, -50, 0, 0, 80, 0}}, 0.0);
  avoidConeInstallBodyForTest(2, &owned.body);
  const double P[3] = {0, 0, 0};
  const double A[3] = {0.2, 0.1, 1.0};
  double o0 = 7, o1 = 7;
  EXPECT_EQ(avoidConeFreeIntervals(P, A, -0.5, 0.5, &o0, &o1), 0);
  EXPECT_EQ(o0, 7);
  EXPECT_EQ(o1, 7);
}

// ---- brute force ----

struct V {
  double x, y, z;
};
V sub(const double* a, const double* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot3(V a, const double* b) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }

// Distance in the meridian plane from (h, rho) to the band's section {z0 <= h <= z1,
// 0 <= rho <= k h + c}: 0 inside.
double meridianDistance(double h, double rho, double z0, double z1, double r0, double r1) {
  const double k = (r1 - r0) / (z1 - z0);
  if (h >= z0 && h <= z1 && rho <= r0 + k * (h - z0)) return 0.0;
  auto seg = [&](double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((h - ax) * dx + (rho - ay) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(h - ax - t * dx, rho - ay - t * dy);
  };
  return std::min({seg(z0, 0, z1, 0), seg(z1, 0, z1, r1), seg(z1, r1, z0, r0), seg(z0, r0, z0, 0)});
}

// Occupancy at theta: 1 surely met, 0 surely free, -1 too close to tell with this sampling.
int bruteOccupancy(const Frame& f, const std::vector<double>& z, const std::vector<double>& r,
                   const conetest::Tri& t, double theta, int ns) {
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = std::cos(theta) * f.A[i] + std::sin(theta) * f.e2[i];
  double edge = 0.0;
  for (int e = 0; e < 3; ++e) {
    const V w = sub(&t[3 * ((e + 1) % 3)], &t[3 * e]);
    edge = std::max(edge, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z));
  }
  double best = 1e300;
  for (int i = 0; i <= ns; ++i) {
    for (int j = 0; i + j <= ns; ++j) {
      const double u = static_cast<double>(i) / ns, v = static_cast<double>(j) / ns;
      double X[3];
      for (int c = 0; c < 3; ++c) X[c] = t[c] + u * (t[3 + c] - t[c]) + v * (t[6 + c] - t[c]);
      const V D = sub(X, f.P);
      const double h = dot3(D, d);
      const double rho = std::sqrt(std::max(0.0, D.x * D.x + D.y * D.y + D.z * D.z - h * h));
      for (std::size_t b = 0; b + 1 < z.size(); ++b) {
        best = std::min(best, meridianDistance(h, rho, z[b], z[b + 1], r[b], r[b + 1]));
      }
    }
  }
  if (best <= 0.0) return 1;
  if (best > edge / ns) return 0;
  return -1;
}

struct BodyCase {
  const char* name;
  std::vector<double> z, r;
};

TEST(ConeIntervalsBrute, OccupiedIntervalsAgreeWithSampledOccupancy) {
  const BodyCase bodies[] = {{"cylinder", {1.0, 6.0}, {1.5, 1.5}},
                             {"cone", {0.5, 2.0, 6.0}, {0.3, 1.2, 3.0}}};
  std::mt19937 rng(8140);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int kTheta = 600;
  const int kGrid = 22;
  int met = 0, free = 0, unsure = 0;
  for (const BodyCase& bc : bodies) {
    for (int trial = 0; trial < 24; ++trial) {
      const double P[3] = {uni(rng), uni(rng), uni(rng)};
      const double A[3] = {0.6 * uni(rng), 0.6 * uni(rng), 1.0};
      const Frame f = makeFrame(P, A);
      // A facet somewhere about the body's reach.
      conetest::Tri t;
      const double cx = P[0] + 5.0 * uni(rng), cy = P[1] + 5.0 * uni(rng),
                   cz = P[2] + 3.5 + 3.5 * uni(rng);
      const double size = trial % 3 == 0 ? 8.0 : 3.0;
      for (int v = 0; v < 3; ++v) {
        t[3 * v] = cx + size * uni(rng);
        t[3 * v + 1] = cy + size * uni(rng);
        t[3 * v + 2] = cz + 0.5 * size * uni(rng);
      }
      conetest::OwnedBody owned;
      conetest::buildBody(owned, bc.z, bc.r, {t}, 10.0);
      ConeIntervalList list;
      ASSERT_EQ(avoidConeFacetIntervals(0, f.P, f.A, f.e1, f.e2, &owned.body, kPi / 2, &list), 1);
      auto inList = [&](double th, double* nearest) {
        bool in = false;
        *nearest = 1e300;
        for (int i = 0; i < list.count; ++i) {
          if (th >= list.starts[i] && th <= list.ends[i]) in = true;
          *nearest =
              std::min({*nearest, std::fabs(th - list.starts[i]), std::fabs(th - list.ends[i])});
        }
        return in;
      };
      const double step = kPi / kTheta;
      for (int s = 0; s <= kTheta; ++s) {
        const double th = -kPi / 2 + s * step;
        const int want = bruteOccupancy(f, bc.z, bc.r, t, th, kGrid);
        if (want < 0) {
          ++unsure;
          continue;
        }
        (want == 1 ? met : free)++;
        double nearest = 0.0;
        const bool got = inList(th, &nearest);
        if (nearest <= step) continue;
        EXPECT_EQ(got, want == 1) << bc.name << " trial " << trial << " theta " << th;
      }
    }
  }
  // The facets both meet the bodies and miss them.
  EXPECT_GT(met, 2000);
  EXPECT_GT(free, 2000);
  EXPECT_LT(unsure, (met + free) / 4);
}

TEST(ConeIntervalsBrute, TreeWalkAndPlainWalkAgree) {
  std::mt19937 rng(52);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  std::vector<conetest::Tri> tris;
  for (int i = 0; i < 40; ++i) {
    conetest::Tri t;
    const double cx = 8.0 * uni(rng), cy = 8.0 * uni(rng), cz = 4.0 + 3.0 * uni(rng);
    for (int v = 0; v < 3; ++v) {
      t[3 * v] = cx + 2.0 * uni(rng);
      t[3 * v + 1] = cy + 2.0 * uni(rng);
      t[3 * v + 2] = cz + 1.0 * uni(rng);
    }
    tris.push_back(t);
  }
  conetest::OwnedBody owned;
  conetest::buildBody(owned, {0.5, 2.0, 6.0}, {0.3, 1.2, 2.0}, tris, 10.0);
  avoidConeResetState();
  avoidConeInstallBodyForTest(0, &owned.body);
  int windows = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const double P[3] = {2.0 * uni(rng), 2.0 * uni(rng), 0.0};
    const double A[3] = {0.5 * uni(rng), 0.5 * uni(rng), 1.0};
    double t0 = 0, t1 = 0, p0 = 0, p1 = 0;
    avoidConeSetTreeWalkForTest(1);
    const int rt = avoidConeFreeIntervals(P, A, -1.2, 1.2, &t0, &t1);
    avoidConeSetTreeWalkForTest(0);
    const int rp = avoidConeFreeIntervals(P, A, -1.2, 1.2, &p0, &p1);
    ASSERT_EQ(rt, rp) << trial;
    if (rt == 1) {
      ++windows;
      EXPECT_EQ(t0, p0) << trial;
      EXPECT_EQ(t1, p1) << trial;
      EXPECT_LT(t0, t1);
    }
  }
  EXPECT_GT(windows, 5);
  avoidConeResetState();
}

}  // namespace
