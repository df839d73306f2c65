// The walker's step search passes over triangles out of the tool's reach; with that test switched
// off it examines every triangle whose box holds the centre, as described. Both give the same
// answers, bit for bit: single steps on dense generated parts and on the real meshes, for the ball
// and the torus, with and without allowance tables, and whole levels traced both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "gen_triangles.h"
#include "geometry/lists.h"
#include "geometry/pko_list.h"
#include "geometry/space_geo.h"
#include "geometry/triangle_grid.h"
#include "level_fixture.h"
#include "model/cutter_shape.h"
#include "model/wcoll_contact.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "zlevel/walker.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Restores the reach test however a test ends.
class ReachTestScope {
 public:
  ReachTestScope() : was_(offs3dSetReachTest(1)) {}
  ~ReachTestScope() { offs3dSetReachTest(was_); }
  ReachTestScope(const ReachTestScope&) = delete;
  ReachTestScope& operator=(const ReachTestScope&) = delete;

 private:
  int was_;
};

// The triangles of one level slab with the step search prepared over them.
struct Slab {
  Tri3List* tris = nullptr;
  RecList* allowances = nullptr;
  CollCtx ctx{};
  WalkTool tool{};
  WalkParams params{};

  Slab(const std::vector<Tri3D>& part, double z, double R) {
    tris = lstTri3New(16);
    for (const Tri3D& t : part) {
      const double lo = std::min({t.v[0].z, t.v[1].z, t.v[2].z});
      const double hi = std::max({t.v[0].z, t.v[1].z, t.v[2].z});
      if (hi >= z - R - 1 && lo <= z + R + 1) lstTri3Append(tris, t);
    }
  }
  ~Slab() {
    offs3dRelease(&ctx, &tool, &params);
    wcollResetState();
    lstBox3Free(tris);
    lstRecFree(allowances);
  }
  Slab(const Slab&) = delete;
  Slab& operator=(const Slab&) = delete;

  // Allowances of up to `most` (some negative, a third zero), installed for the searches.
  void addAllowances(double most, std::mt19937_64& rng) {
    allowances = lstPairNew(std::max(tris->count, 1));
    std::uniform_real_distribution<double> u(-0.3 * most, most);
    for (int i = 0; i < tris->count; ++i) {
      lstPairAppend(allowances, PtrValPair{nullptr, static_cast<float>(i % 3 == 0 ? 0 : u(rng))});
    }
  }

  void prepare(int type, double R, double c, double step) {
    tool = WalkTool{R, c, type};
    ctx.triangles = tris;
    params.step = step;
    ASSERT_EQ(offs3dPrepare(&ctx, &tool, &params), 1);
    wcollSetTriAllowances(allowances);
  }

  struct Answer {
    int result = 0;
    Point3D point{}, contact{};
    int id = -1, kind = 0;
  };
  Answer search(const StepCircle& sc, double z) {
    params.z = z;
    Answer a;
    const TriangleGridCell* cell = triGridCell(params.triGrid, sc.centreX, sc.centreY);
    a.result = offs3dNextPoint(&ctx, &tool, &params, cell, nullptr, &sc, &a.point, &a.contact,
                               &a.id, &a.kind);
    return a;
  }
};

void expectIdentical(const Slab::Answer& got, const Slab::Answer& want, const std::string& what) {
  ASSERT_EQ(got.result, want.result) << what;
  if (want.result != 1) return;
  EXPECT_EQ(got.id, want.id) << what;
  EXPECT_EQ(got.kind, want.kind) << what;
  EXPECT_EQ(std::memcmp(&got.point, &want.point, sizeof(Point3D)), 0) << what;
  EXPECT_EQ(std::memcmp(&got.contact, &want.contact, sizeof(Point3D)), 0) << what;
}

// A step circle where the walker would search: the tool centre at height z that touches a
// random point of a random triangle (with its allowance) along its normal in plan, moved out by up
// to r or in by up to 0.3 r (so that it may also gouge) and along by up to r, the previous point in
// a random direction; every fifth one anywhere over the slab.
bool stepNear(const Tri3List& tris, const RecList* allowances, double z, double rc, double c,
              std::mt19937_64& rng, StepCircle* sc) {
  auto u = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const double r = u(0.05, 1.5);
  const double a = u(0, 2 * kPi);
  const int dir = u(0, 1) < 0.5 ? 1 : -1;
  double cx = 0, cy = 0;
  if (u(0, 1) < 0.2) {
    cx = u(tris.xmin, tris.xmax);
    cy = u(tris.ymin, tris.ymax);
  } else {
    const int i = std::min(tris.count - 1, static_cast<int>(u(0, tris.count)));
    const Tri3D& t = tris.items[i];
    if (allowances != nullptr) c += static_cast<const PtrValPair*>(allowances->items)[i].value;
    double s = u(0, 1), w = u(0, 1);
    if (s + w > 1) s = 1 - s, w = 1 - w;
    const Point3D p{t.v[0].x + s * (t.v[1].x - t.v[0].x) + w * (t.v[2].x - t.v[0].x),
                    t.v[0].y + s * (t.v[1].y - t.v[0].y) + w * (t.v[2].y - t.v[0].y),
                    t.v[0].z + s * (t.v[1].z - t.v[0].z) + w * (t.v[2].z - t.v[0].z)};
    double nx = 0, ny = 0, nz = 0, d = 0;
    if (geoTriPlane(t, &nx, &ny, &nz, &d) != 1) return false;
    const double h = std::hypot(nx, ny), dz = z - p.z;
    if (h < 1e-3 || std::fabs(dz) >= c) return false;
    const double out = rc + std::sqrt(c * c - dz * dz) + u(-0.3 * r, r);
    const double along = u(-r, r);
    cx = p.x + (out * nx - along * ny) / h;
    cy = p.y + (out * ny + along * nx) / h;
  }
  *sc = StepCircle{cx + r * std::cos(a), cy + r * std::sin(a), cx, cy, r, dir};
  return true;
}

// Steps over one slab, searched with and without the reach test. Returns the contacts found.
int compareSteps(Slab& slab, double z, int steps, unsigned seed, const std::string& what) {
  std::mt19937_64 rng(seed);
  const double rc = slab.tool.type == kCutterTorus ? slab.tool.radius - slab.tool.cornerRadius : 0;
  const double c = slab.tool.cornerRadius;
  int found = 0;
  for (int done = 0; done < steps;) {
    StepCircle sc{};
    if (!stepNear(*slab.tris, slab.allowances, z, rc, c, rng, &sc)) continue;
    ++done;
    offs3dSetReachTest(0);
    const Slab::Answer want = slab.search(sc, z);
    offs3dSetReachTest(1);
    const Slab::Answer got = slab.search(sc, z);
    expectIdentical(got, want, what + " step " + std::to_string(done));
    if (::testing::Test::HasFailure()) return found;
    found += want.result == 1;
  }
  return found;
}

struct PartCase {
  const char* name;
  int type;
  double corner;
  double allowance;  // largest allowance (0: no table)
};

void runSlabs(const std::vector<Tri3D>& part, const PartCase& pc, int steps) {
  double z0 = 1e300, z1 = -1e300;
  for (const Tri3D& t : part)
    for (const Point3D& v : t.v) z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
  int found = 0, total = 0;
  for (const double f : {0.25, 0.6}) {
    const double z = z0 + f * (z1 - z0) + pc.corner;
    Slab slab(part, z, 10.0);
    std::mt19937_64 rng(31);
    if (pc.allowance > 0) slab.addAllowances(pc.allowance, rng);
    slab.prepare(pc.type, 10.0, pc.corner, 2.0);
    found += compareSteps(slab, z, steps, 17 + static_cast<unsigned>(f * 100),
                          std::string(pc.name) + " z " + std::to_string(z));
    total += steps;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(found, total / 40) << "too few steps reach a contact";
}

constexpr PartCase kTools[] = {{"ball", kCutterBall, 10.0, 0.0},
                               {"ball_allowances", kCutterBall, 10.0, 0.5},
                               {"torus", kCutterTorus, 3.0, 0.0},
                               {"torus_allowances", kCutterTorus, 3.0, 1.5}};

class WalkerReachGenerated : public ::testing::TestWithParam<PartCase> {};

// Dense generated parts, scaled so that the tool radius is 10: the terrain at 45 k triangles and
// a finely faceted sphere on its plate.
TEST_P(WalkerReachGenerated, StepsEqualTheSearchOfEveryBoxedTriangle) {
  const ReachTestScope scope;
  for (const qdtest::gen::Mesh& mesh :
       {qdtest::gen::terrain(145), qdtest::gen::sphereOnPlate(64, 128)}) {
    std::vector<Tri3D> part = qdtest::trianglesOf(mesh);
    qdtest::scaleToTool(part);
    runSlabs(part, GetParam(), 400);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Offs3d, WalkerReachGenerated, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           return std::string(info.param.name);
                         });

class WalkerReachReal : public ::testing::TestWithParam<PartCase> {};

// Real meshes of the shared folder (a rim, a box of letters, a core with steep walls), scaled so
// that the tool radius is 10.
TEST_P(WalkerReachReal, StepsEqualTheSearchOfEveryBoxedTriangle) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  const ReachTestScope scope;
  for (const char* file : {"wheel_in_box.stl", "pycam-textbox.stl", "ktoolcor.stl"}) {
    std::vector<Tri3D> part = qdtest::readTriangles(qdtest::dataPath(file));
    ASSERT_FALSE(part.empty()) << file;
    qdtest::scaleToTool(part);
    SCOPED_TRACE(file);
    runSlabs(part, GetParam(), 300);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Offs3d, WalkerReachReal, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           return std::string(info.param.name);
                         });

// Whole levels sliced with and without the reach test: the same pieces, segment for segment, with
// the same contact vectors, element ids and kinds, for the ball in index mode and in list mode
// (allowance tables) and for the torus in list mode.
TEST(WalkerReach, TracedLevelsEqualThoseOfEveryBoxedTriangle) {
  const ReachTestScope scope;
  std::vector<Tri3D> tris = qdtest::trianglesOf(qdtest::gen::terrain(50));
  qdtest::scaleToTool(tris);
  double z0 = 1e300, z1 = -1e300;
  for (const Tri3D& t : tris)
    for (const Point3D& v : t.v) z0 = std::min(z0, v.z), z1 = std::max(z1, v.z);
  int pieces = 0;
  struct Run {
    int type;
    double corner;
    bool listMode;
  };
  for (const Run run : {Run{kCutterBall, 10.0, false}, Run{kCutterBall, 10.0, true},
                        Run{kCutterTorus, 3.0, true}}) {
    qdtest::LevelPart part(tris, run.type, run.corner, 5.0);
    if (run.listMode) part.useListMode();
    for (const double f : {0.3, 0.7}) {
      const double Z = z0 + f * (z1 - z0) + run.corner;
      SCOPED_TRACE("tool " + std::to_string(run.type) + (run.listMode ? " list mode" : "") + " Z " +
                   std::to_string(Z));
      offs3dSetReachTest(0);
      const int wantRc = part.slice(Z);
      offs3dSetReachTest(1);
      const PkoList* traced = part.traced();
      const std::vector<Seg3D> want(traced->segments, traced->segments + traced->count);
      const std::vector<Point3D> wantVectors(traced->vectors, traced->vectors + traced->count);
      const std::vector<int> wantIds(traced->ids, traced->ids + traced->count);
      const std::vector<int> wantKinds(traced->kinds, traced->kinds + traced->count);
      ASSERT_EQ(part.slice(Z), wantRc);
      ASSERT_EQ(traced->count, static_cast<int>(want.size()));
      for (int i = 0; i < traced->count; ++i) {
        ASSERT_EQ(std::memcmp(&traced->segments[i], &want[i], sizeof(Seg3D)), 0) << i;
        ASSERT_EQ(std::memcmp(&traced->vectors[i], &wantVectors[i], sizeof(Point3D)), 0) << i;
        ASSERT_EQ(traced->ids[i], wantIds[i]) << i;
        ASSERT_EQ(traced->kinds[i], wantKinds[i]) << i;
      }
      pieces += traced->count > 0;
    }
  }
  EXPECT_GT(pieces, 3);
}

}  // namespace
