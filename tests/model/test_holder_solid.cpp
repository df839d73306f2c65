// Tests of the holder query on solids of revolution against its oracle, the facet-against-facet
// test of the revolved bodies: on random poses over several parts and profiles (cylinders, steps,
// cones, flat rings, an open tube) the solid query never finds free what the facets hit, and
// whatever it finds that the facets do not lies within the rounding margin of a facet (checked by
// exact triangle distances). A few cases pin the band geometry: the sag between a chord and its
// arc, a triangle wholly inside an open tube, a near miss outside, an edge grazing a cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/holder_query_test_seam.h"
#include "model/holder_solid.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"

namespace {

// ---- exact distances between triangles (the oracle of "within the chord tolerance") ------------

Point3D sub(const Point3D& a, const Point3D& b) { return Point3D{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3D axpy(double t, const Point3D& d, const Point3D& a) {
  return Point3D{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
}
double dist(const Point3D& a, const Point3D& b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }

// Closest point of triangle abc to p (by its Voronoi regions).
Point3D closestOnTriangle(const Point3D& p, const Point3D& a, const Point3D& b, const Point3D& c) {
  const Point3D ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Point3D bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return axpy(d1 / (d1 - d3), ab, a);
  const Point3D cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return axpy(d2 / (d2 - d6), ac, a);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    return axpy((d4 - d3) / ((d4 - d3) + (d5 - d6)), sub(c, b), b);
  }
  const double den = 1.0 / (va + vb + vc);
  return axpy(vc * den, ac, axpy(vb * den, ab, a));
}

// Distance between the segments p0p1 and q0q1.
double segmentDistance(const Point3D& p0, const Point3D& p1, const Point3D& q0, const Point3D& q1) {
  const Point3D d1 = sub(p1, p0), d2 = sub(q1, q0), r = sub(p0, q0);
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s = 0, t = 0;
  if (a <= 1e-300 && e <= 1e-300) return dist(p0, q0);
  if (a <= 1e-300) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 1e-300) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2), den = a * e - b * b;
      s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return dist(axpy(s, d1, p0), axpy(t, d2, q0));
}

// Distance between two triangles that do not cross (a crossing gives 0 through the facet test,
// which the callers ask first).
double triangleDistance(const Tri3D& p, const Tri3D& q) {
  double best = HUGE_VAL;
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, dist(p.v[i], closestOnTriangle(p.v[i], q.v[0], q.v[1], q.v[2])));
    best = std::min(best, dist(q.v[i], closestOnTriangle(q.v[i], p.v[0], p.v[1], p.v[2])));
    for (int j = 0; j < 3; ++j) {
      best = std::min(best, segmentDistance(p.v[i], p.v[(i + 1) % 3], q.v[j], q.v[(j + 1) % 3]));
    }
  }
  return best;
}

// ---- scenes -------------------------------------------------------------------------------------

struct Profile {
  const char* name;
  std::vector<ProfileSegment> segments;
  double tol;
};

ToolProfile* makeProfile(const Profile& p) {
  ToolProfile* t = profileNew(static_cast<int>(p.segments.size()));
  for (const ProfileSegment& s : p.segments) profileAppendSegment(t, s, kProfileHolder);
  return t;
}

// Profiles at the scale of a tool of radius 10: the shapes the builds make and a few harder ones.
std::vector<Profile> profiles() {
  return {
      {"capped cylinder", {{0, 30, 15, 30}, {15, 30, 15, 80}, {15, 80, 0, 80}}, 0.5},
      {"stepped holder", {{0, 20, 6, 20}, {6, 20, 6, 40}, {6, 40, 18, 45}, {18, 45, 18, 90}}, 0.05},
      {"cone", {{0, 15, 4, 15}, {4, 15, 20, 60}, {20, 60, 20, 70}}, 0.2},
      {"near-flat cone", {{5, 30, 25, 30.004}, {25, 30.004, 25, 60}}, 0.5},
      {"open tube", {{14, 35, 14, 75}}, 1.0},
      {"fine cylinder", {{12, 25, 12, 70}}, 0.001},
  };
}

struct Part {
  std::string name;
  std::vector<Tri3D> tris;
};

std::vector<Part> parts() {
  std::vector<Part> out;
  out.push_back({"terrain", qdtest::terrainMesh(40, 120.0)});
  out.push_back({"sphere", qdtest::sphereMesh(12, 24, 30.0, 60.0, 60.0)});
  out.push_back({"soup", qdtest::randomSoup(600, 120.0, 11)});
  if (qdtest::realMeshFolderPresent()) {
    Tri3List* l = stlRead(qdtest::dataPath("ktoolcav.stl").c_str());
    if (l != nullptr) {
      Part p{"ktoolcav", {}};
      for (int i = 0; i < l->count; ++i) {
        Tri3D t = l->items[i];
        for (Point3D& v : t.v) v = Point3D{40.0 * v.x + 60.0, 40.0 * v.z + 60.0, -40.0 * v.y};
        p.tris.push_back(t);
      }
      lstBox3Free(l);
      out.push_back(p);
    }
  }
  return out;
}

class HolderSolidTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    holderResetState();
    holderQueryResetState();
    holderQuerySetExactFacets(0);
  }
};

// The simple-build slots: the part as the obstacle, the profile as the head body and its solid.
void installScene(const std::vector<Tri3D>& part, const Profile& profile) {
  holderResetState();
  HolderCollisionModel& m = *holderModel();
  m.partBody = qdtest::floatTriList(part);
  m.partObject = collObjectNewDeferred(m.partBody);
  ToolProfile* t = makeProfile(profile);
  m.headBody = holderRevolveProfile(t, profile.tol);
  m.headObject = collObjectNew(m.headBody);
  m.headSolid = holderRevolveSolid(t, profile.tol);
  profileFree(t);
  m.pairs = lstRec8New(100);
}

Point3D randomAxis(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double tilt = u(rng) < 0.1 ? std::numbers::pi / 2 : 1.2 * u(rng);
  const double c = 2 * std::numbers::pi * u(rng);
  return Point3D{std::sin(tilt) * std::cos(c), std::sin(tilt) * std::sin(c), std::cos(tilt)};
}

// The placed facets of the head body at the pose (as the facet test places them).
std::vector<Tri3D> placedHead(const Point3D& p, const Point3D& a) {
  holderQuerySetExactFacets(1);
  holderQueryCollision(p, a, nullptr);
  holderQuerySetExactFacets(0);
  const HolderCollisionModel& m = *holderModel();
  std::vector<Tri3D> out(static_cast<std::size_t>(m.headBody->count));
  for (int i = 0; i < m.headBody->count; ++i) collObjectPlacedTriangle(m.headObject, i, &out[i]);
  return out;
}

// The largest distance from the facets of a point that the solid's bands hold: the height of a
// band taken as flat and the rounding margin (grown by the world size and, as the solid grows it,
// by the band's slope).
double sagOf(const HolderSolid& s, double worldSize) {
  const double margin = s.margin + 4.0 * 5.9604644775390625e-8 * worldSize;
  double sag = 0;
  for (int i = 0; i < s.count; ++i) {
    const HolderBand& b = s.bands[i];
    const double dz = std::fabs(b.z2 - b.z1), dr = std::fabs(b.r2 - b.r1);
    const bool flat = dz <= margin || dr > 1000.0 * dz;
    const double slope = flat ? 0.0 : dr / dz;
    sag = std::max(sag, (flat ? dz : 0.0) + 2.0 * margin * (1.0 + slope));
  }
  return sag;
}

// ---- the oracle comparison ----------------------------------------------------------------------

TEST_F(HolderSolidTest, NeverFreeWhereFacetsHitAndOtherwiseWithinTheMargin) {
  std::mt19937_64 rng(7);
  int hits = 0, frees = 0, beyondFacets = 0;
  for (const Part& part : parts()) {
    Point3D lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const Tri3D& t : part.tris) {
      for (const Point3D& v : t.v) {
        lo = Point3D{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = Point3D{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
      }
    }
    std::uniform_real_distribution<double> ux(lo.x, hi.x), uy(lo.y, hi.y),
        uz(lo.z - 40.0, hi.z + 10.0);
    for (const Profile& profile : profiles()) {
      SCOPED_TRACE(part.name + " / " + profile.name);
      installScene(part.tris, profile);
      const HolderCollisionModel& m = *holderModel();
      const double sag =
          sagOf(*m.headSolid, std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z),
                                        std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)}));
      for (int i = 0; i < 300; ++i) {
        const Point3D p{ux(rng), uy(rng), uz(rng)};
        const Point3D a = randomAxis(rng);
        int fastIndex = -1, facetIndex = -1;
        const int fast = holderQueryCollision(p, a, &fastIndex);
        holderQuerySetExactFacets(1);
        const int facets = holderQueryCollision(p, a, &facetIndex);
        holderQuerySetExactFacets(0);
        if (facets != kHolderFree) {
          ASSERT_EQ(fast, kHolderPartHit) << "free where the facets hit, pose " << i;
          ++hits;
          continue;
        }
        if (fast == kHolderFree) {
          ++frees;
          continue;
        }
        // Found by the solid only: the triangle it names lies within the margin of a facet.
        ++beyondFacets;
        ASSERT_GE(fastIndex, 0);
        Tri3D t;
        collObjectPlacedTriangle(m.partObject, fastIndex, &t);
        double nearest = HUGE_VAL;
        for (const Tri3D& f : placedHead(p, a)) nearest = std::min(nearest, triangleDistance(t, f));
        EXPECT_LE(nearest, sag) << "pose " << i;
      }
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(frees, 1000);
  // The solid differs from its facets only within the rounding margin.
  EXPECT_LT(beyondFacets, (hits + frees) / 200);
}

// The vertical query never finds free what the facets hit either.
TEST_F(HolderSolidTest, VerticalQueryNeverFreeWhereFacetsHit) {
  const std::vector<Tri3D> part = qdtest::terrainMesh(40, 120.0);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> ux(0, 120), uz(-50, 10);
  int hits = 0, frees = 0;
  for (const Profile& profile : profiles()) {
    installScene(part, profile);
    for (int i = 0; i < 300; ++i) {
      const Point3D p{ux(rng), ux(rng), uz(rng)};
      const int fast = holderQueryVertical(p);
      holderQuerySetExactFacets(1);
      const int facets = holderQueryVertical(p);
      holderQuerySetExactFacets(0);
      if (facets != kHolderFree) {
        EXPECT_EQ(fast, kHolderPartHit) << profile.name << " " << i;
      }
      (fast == kHolderFree ? frees : hits) += 1;
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(frees, 100);
}

// The walk of the obstacle's tree against its brute-force oracle, every triangle tested, on the
// poses a search asks in turn (one place, the tilt stepped a degree at a time at one C), so that
// the triangle met last is asked again. The answer is the same with and without the triangle
// named, and the triangle named is one that meets.
// The walk's answers, with and without the triangle named, against every triangle tested, on the
// poses a search asks in turn (places tilts a degree apart, every stride-th of 60), with the part
// moved by shift; hits and frees counted.
void walkAgainstEveryTriangle(const Point3D& shift, int places, int stride, int* hits, int* frees) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const Part& unmoved : parts()) {
    std::vector<Tri3D> tris = unmoved.tris;
    for (Tri3D& t : tris) {
      for (Point3D& v : t.v) v = Point3D{v.x + shift.x, v.y + shift.y, v.z + shift.z};
    }
    for (const Profile& profile : profiles()) {
      SCOPED_TRACE(unmoved.name + " / " + profile.name);
      installScene(tris, profile);
      HolderCollisionModel& m = *holderModel();
      for (int place = 0; place < places; ++place) {
        const Tri3D& near = tris[static_cast<std::size_t>(u(rng) * tris.size())];
        const Point3D p{near.v[0].x + 10 * (u(rng) - 0.5), near.v[0].y + 10 * (u(rng) - 0.5),
                        near.v[0].z - 30 * u(rng)};
        const double c = 2 * std::numbers::pi * u(rng);
        for (int step = 0; step < 60; step += stride) {
          const double tilt = step * std::numbers::pi / 180;
          const Point3D z{std::sin(tilt) * std::cos(c), std::sin(tilt) * std::sin(c),
                          std::cos(tilt)};
          Point3D x, y;
          if (vecCrossUnit(z, Point3D{0, 0, 1}, &y) != 0) vecCrossUnit(z, Point3D{0, 1, 0}, &y);
          vecCrossUnit(y, z, &x);
          const Point3D tip{static_cast<float>(p.x), static_cast<float>(p.y),
                            static_cast<float>(p.z)};
          const HolderPose pose{tip, x, y, z};
          HolderSolid grown = *m.headSolid;
          grown.margin += 4.0 * 5.9604644775390625e-8 *
                          std::max({std::fabs(tip.x), std::fabs(tip.y), std::fabs(tip.z), 1.0});
          int brute = 0;
          for (int i = 0; i < m.partBody->count && brute == 0; ++i) {
            const TriF t = collObjectTriangle(m.partObject, i);
            Point3D v[3];
            for (int k = 0; k < 3; ++k) {
              const Point3D w{t.v[3 * k] - tip.x, t.v[3 * k + 1] - tip.y, t.v[3 * k + 2] - tip.z};
              v[k] = Point3D{vecDot(w, x), vecDot(w, y), vecDot(w, z)};
            }
            brute = holderSolidMeetsTriangle(&grown, v);
          }
          // Unnamed first: it starts from the triangle met at the pose before.
          const int quick = holderSolidMeetsObject(m.headSolid, pose, m.partObject, nullptr);
          int index = -1;
          const int named = holderSolidMeetsObject(m.headSolid, pose, m.partObject, &index);
          ASSERT_EQ(named, brute) << "place " << place << " tilt " << step;
          ASSERT_EQ(quick, brute) << "place " << place << " tilt " << step;
          if (named == 1) {
            ASSERT_GE(index, 0);
            const TriF t = collObjectTriangle(m.partObject, index);
            Point3D v[3];
            for (int k = 0; k < 3; ++k) {
              const Point3D w{t.v[3 * k] - tip.x, t.v[3 * k + 1] - tip.y, t.v[3 * k + 2] - tip.z};
              v[k] = Point3D{vecDot(w, x), vecDot(w, y), vecDot(w, z)};
            }
            EXPECT_EQ(holderSolidMeetsTriangle(&grown, v), 1);
          }
          (brute == 1 ? *hits : *frees) += 1;
        }
      }
    }
  }
}

TEST_F(HolderSolidTest, WalkAnswersAsEveryTriangleOnTheSearchesPoses) {
  int hits = 0, frees = 0;
  walkAgainstEveryTriangle(Point3D{0, 0, 0}, 12, 1, &hits, &frees);
  EXPECT_GT(hits, 500);
  EXPECT_GT(frees, 500);
}

// Far from the origin the rounding margin is large (here about 0.5): the walk's box tests grow by
// the margin as the steepest band takes it, and still answer as every triangle does.
TEST_F(HolderSolidTest, WalkAnswersAsEveryTriangleFarFromTheOrigin) {
  int hits = 0, frees = 0;
  walkAgainstEveryTriangle(Point3D{1.5e6, -1e6, 2e6}, 4, 4, &hits, &frees);
  EXPECT_GT(hits, 20);
  EXPECT_GT(frees, 20);
}

// ---- the band geometry --------------------------------------------------------------------------

HolderSolid* cylinderSolid(double r, double z0, double z1, int sectors) {
  HolderSolid* s = holderSolidNew(1);
  holderSolidSetBand(s, 0, HolderBand{r, z0, r, z1, std::cos(std::numbers::pi / sectors), sectors});
  holderSolidFinish(s);
  return s;
}

struct BandCase {
  const char* what;
  Tri3D tri;
  int meets;
};

// An open tube of radius 10 from z 0 to 10 in 8 sectors: its chords sag by 10 (1 - cos 22.5 deg)
// = 0.76 at the middle of a sector (angle 22.5 deg; the corners lie at 0, 45, ... deg).
TEST(HolderSolidBands, TubeCases) {
  HolderSolid* s = cylinderSolid(10, 0, 10, 8);
  const double sag = 10 * (1 - std::cos(std::numbers::pi / 8));
  const double mid = std::numbers::pi / 8;
  const Point3D dir{std::cos(mid), std::sin(mid), 0};
  auto at = [&](double rho, double z, double along) {
    return Point3D{rho * dir.x - along * dir.y, rho * dir.y + along * dir.x, z};
  };
  const BandCase cases[] = {
      {"wholly inside the chords", Tri3D{{at(2, 3, -1), at(2, 3, 1), at(3, 6, 0)}}, 0},
      {"across the wall", Tri3D{{at(5, 5, 0), at(12, 5, -1), at(12, 5, 1)}}, 1},
      {"in the sag between chord and arc",
       Tri3D{{at(10 - sag / 2, 4, -0.2), at(10 - sag / 2, 4, 0.2), at(10 - sag / 2, 6, 0)}}, 0},
      {"across the chord in the sag",
       Tri3D{{at(10 - sag / 2, 4, -0.2), at(10 - sag / 2, 4, 0.2), at(10 - 2 * sag, 6, 0)}}, 1},
      {"just outside the arc", Tri3D{{at(10.001, 2, -1), at(10.001, 2, 1), at(11, 8, 0)}}, 0},
      {"above the tube", Tri3D{{at(0, 10.01, -20), at(0, 10.01, 20), at(20, 10.01, 0)}}, 0},
      {"touching its top rim", Tri3D{{at(0, 10, -20), at(0, 10, 20), at(20, 10, 0)}}, 1},
      {"across the axis inside", Tri3D{{at(-3, 5, -3), at(3, 5, -3), at(0, 5, 3)}}, 0},
      {"a level sheet across the tube", Tri3D{{at(-30, 5, -30), at(30, 5, -30), at(0, 5, 30)}}, 1},
  };
  for (const BandCase& c : cases) {
    EXPECT_EQ(holderSolidMeetsTriangle(s, c.tri.v), c.meets) << c.what;
  }
  holderSolidFree(s);
}

// A cone from radius 0 at z 0 to 10 at z 10, 64 sectors: its surface is rho = z.
TEST(HolderSolidBands, ConeCases) {
  HolderSolid* s = holderSolidNew(1);
  holderSolidSetBand(s, 0, HolderBand{0, 0, 10, 10, std::cos(std::numbers::pi / 64), 64});
  holderSolidFinish(s);
  const BandCase cases[] = {
      // A vertical sheet at x = 5 cuts the cone's surface (rho = z) where z >= 5.
      {"a sheet through the cone", Tri3D{{{5, -20, 8}, {5, 20, 8}, {5, 0, 9}}}, 1},
      {"a sheet below the surface", Tri3D{{{5, -1, 2}, {5, 1, 2}, {5, 0, 4}}}, 0},
      // A slanted edge passing the surface between its ends: the minimum is inside the edge.
      {"an edge grazing inside", Tri3D{{{6, -8, 7}, {6, 8, 7}, {40, 0, 7}}}, 1},
      {"an edge passing outside", Tri3D{{{7.1, -8, 7}, {7.1, 8, 7}, {40, 0, 7}}}, 0},
      {"through the axis inside", Tri3D{{{-1, -1, 6}, {1, -1, 6}, {0, 1, 6}}}, 0},
      {"across the top", Tri3D{{{-20, -20, 9}, {20, -20, 9}, {0, 20, 9}}}, 1},
  };
  for (const BandCase& c : cases) {
    EXPECT_EQ(holderSolidMeetsTriangle(s, c.tri.v), c.meets) << c.what;
  }
  holderSolidFree(s);
}

// The model's builds give every revolved body its solid, with the bands of its profile.
TEST_F(HolderSolidTest, BuildsGiveEveryRevolvedBodyItsSolid) {
  qdtest::TriModel part(qdtest::terrainMesh(10, 100.0), qdtest::makeCutter(kCutterBall, 10, 10));
  modelBuildIndex(&part.m);
  ToolAssembly a;
  const CutterShape cutter = qdtest::makeCutter(kCutterBall, 10, 10);
  toolAssemblyInit(&a, &cutter, 0.0, 60, 20, 90, 40, 24);
  toolAssemblySetHolder(&a, 0.0, 60, 20, 80, 60);
  ASSERT_EQ(holderBuildFromTool(&part.m, &a, 1.0, 0.8), 1);
  const HolderCollisionModel& m = *holderModel();
  ASSERT_NE(m.holderSolid, nullptr);
  ASSERT_NE(m.headSolid, nullptr);
  EXPECT_GT(m.headSolid->count, 0);
  EXPECT_NEAR(m.headSolid->rmax, m.headBody->xmax, 1e-4);
  EXPECT_NEAR(m.headSolid->zmax, m.headBody->zmax, 1e-4);
  holderFreeCollisionModel();
  EXPECT_EQ(m.headSolid, nullptr);
  EXPECT_EQ(m.holderSolid, nullptr);
}

}  // namespace
