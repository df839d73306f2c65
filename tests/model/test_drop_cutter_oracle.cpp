// The drop onto one facet against the plain tests (drop_cutter_oracle.h), to the bit: height,
// contact, kind and result code of every call of scans over dense meshes (terraces refined by
// midpoint subdivision, as the roughing of a refined part drops onto them, with ties all along),
// over the first example's part refined, over tables of border cases of the level facet
// shortcuts, and over the real meshes where their folder is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drop_cutter_oracle.h"
#include "model/drop_cutter.h"
#include "model/stl_file.h"
#include "model_fixture.h"
#include "support/real_meshes.h"

namespace {

using qdtest::makeConeBand;
using qdtest::makeCutter;

struct Answer {
  int code = 0;
  double height = 0;
  Point3D contact{};
  int kind = -1;
};

std::string cutterName(const CutterShape& c) {
  char text[96];
  std::snprintf(text, sizeof text, "type %d R %g c %g", c.type, c.radius, c.cornerRadius);
  return text;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One call of each from the same running best; the library's and the oracle's answers must agree
// to the bit (a negative zero included).
void expectSameCall(const Tri3D& tri, const Point3D& axis, const CutterShape& cut, bool flatOnly,
                    double start, Answer* out) {
  Answer lib, ref;
  lib.height = ref.height = start;
  lib.contact = ref.contact = Point3D{-7, -7, -7};
  lib.code = dropToolOnTri(tri, axis, cut, &lib.height, &lib.contact, &lib.kind);
  ref.code =
      qdtest::dropref::toolOnTri(tri, axis, cut, flatOnly, &ref.height, &ref.contact, &ref.kind);
  const bool same = lib.code == ref.code && lib.kind == ref.kind &&
                    sameBits(lib.height, ref.height) && sameBits(lib.contact.x, ref.contact.x) &&
                    sameBits(lib.contact.y, ref.contact.y) &&
                    sameBits(lib.contact.z, ref.contact.z);
  ASSERT_TRUE(same) << cutterName(cut) << " flat-only " << flatOnly << " start " << start
                    << "\n triangle " << tri.v[0].x << " " << tri.v[0].y << " " << tri.v[0].z
                    << " / " << tri.v[1].x << " " << tri.v[1].y << " " << tri.v[1].z << " / "
                    << tri.v[2].x << " " << tri.v[2].y << " " << tri.v[2].z << "\n axis " << axis.x
                    << " " << axis.y << "\n library " << lib.code << " " << lib.height << " ("
                    << lib.contact.x << ", " << lib.contact.y << ", " << lib.contact.z << ") kind "
                    << lib.kind << "\n oracle  " << ref.code << " " << ref.height << " ("
                    << ref.contact.x << ", " << ref.contact.y << ", " << ref.contact.z << ") kind "
                    << ref.kind;
  *out = lib;
}

// Each triangle split into four at its edges' midpoints, times times.
std::vector<Tri3D> refined(std::vector<Tri3D> tris, int times) {
  auto mid = [](const Point3D& a, const Point3D& b) {
    return Point3D{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  };
  for (int k = 0; k < times; ++k) {
    std::vector<Tri3D> out;
    out.reserve(tris.size() * 4);
    for (const Tri3D& t : tris) {
      const Point3D ab = mid(t.v[0], t.v[1]), bc = mid(t.v[1], t.v[2]), ca = mid(t.v[2], t.v[0]);
      out.push_back(Tri3D{{t.v[0], ab, ca}});
      out.push_back(Tri3D{{ab, t.v[1], bc}});
      out.push_back(Tri3D{{ca, bc, t.v[2]}});
      out.push_back(Tri3D{{ab, bc, ca}});
    }
    tris.swap(out);
  }
  return tris;
}

// Terraces: a height field clamped to a few exactly level floors, with slopes between them.
std::vector<Tri3D> terraces(int cells, double size) {
  return qdtest::heightFieldMesh(cells, size, [size](double x, double y) {
    const double u = x / size, v = y / size;
    const double z = 9.0 * std::sin(4.0 * u) * std::cos(3.0 * v);
    return z > 5.0 ? 5.0 : (z < -3.0 ? -3.0 : (std::fabs(z) < 1.0 ? 0.0 : z));
  });
}

std::vector<Tri3D> shifted(std::vector<Tri3D> tris, double dx, double dy, double dz) {
  for (Tri3D& t : tris) {
    for (Point3D& v : t.v) v = Point3D{v.x + dx, v.y + dy, v.z + dz};
  }
  return tris;
}

// A mesh with the plan box of each triangle.
struct Mesh {
  std::vector<Tri3D> tris;
  std::vector<Point2D> lo, hi;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, z0 = 1e300;

  explicit Mesh(std::vector<Tri3D> t) : tris(std::move(t)) {
    for (const Tri3D& tri : tris) {
      Point2D a{1e300, 1e300}, b{-1e300, -1e300};
      for (const Point3D& v : tri.v) {
        a = Point2D{std::min(a.x, v.x), std::min(a.y, v.y)};
        b = Point2D{std::max(b.x, v.x), std::max(b.y, v.y)};
        z0 = std::min(z0, v.z);
      }
      lo.push_back(a);
      hi.push_back(b);
      x0 = std::min(x0, a.x), y0 = std::min(y0, a.y), x1 = std::max(x1, b.x);
      y1 = std::max(y1, b.y);
    }
  }
};

// Scans like a point drop: at each pose the triangles whose plan boxes come within the cutter's
// reach, in the mesh's order, each from the running best the previous ones left (so ties with
// level facets of the same height come one after another). Every call is compared. The poses
// are random, on corners and at the flat bottom's radius from a corner, where the shortcuts'
// margins decide. Returns how many calls raised the height.
int compareScans(const Mesh& mesh, const CutterShape& cut, int poses, std::uint64_t seed) {
  const double reach = cut.type == kCutterConeBand ? cut.shankDiameter / 2 : cut.radius;
  const double flat = cut.type == kCutterTorus ? cut.radius - cut.cornerRadius : cut.radius;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> ux(mesh.x0, mesh.x1), uy(mesh.y0, mesh.y1);
  std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
  std::uniform_int_distribution<std::size_t> pick(0, mesh.tris.size() - 1);
  int raised = 0;
  for (int i = 0; i < poses; ++i) {
    Point3D axis{ux(rng), uy(rng), 1e4};
    const Tri3D& at = mesh.tris[pick(rng)];
    if (i % 3 == 1) axis = Point3D{at.v[i % 2].x, at.v[i % 2].y, 1e4};
    if (i % 3 == 2) {
      // A corner at the flat bottom's radius, or a hair inside or outside it.
      const double a = turn(rng), d = flat * (1.0 + (i % 5 - 2) * 1e-9);
      axis = Point3D{at.v[0].x + d * std::cos(a), at.v[0].y + d * std::sin(a), 1e4};
    }
    for (bool flatOnly : {false, true}) {
      dropSetFlatOnly(flatOnly ? 1 : 0);
      double best = mesh.z0 - 3 * reach;
      for (std::size_t k = 0; k < mesh.tris.size(); ++k) {
        if (mesh.hi[k].x < axis.x - reach || mesh.lo[k].x > axis.x + reach ||
            mesh.hi[k].y < axis.y - reach || mesh.lo[k].y > axis.y + reach) {
          continue;
        }
        Answer a;
        expectSameCall(mesh.tris[k], axis, cut, flatOnly, best, &a);
        if (::testing::Test::HasFatalFailure()) {
          dropSetFlatOnly(0);
          return raised;
        }
        if (a.code != 0) {
          best = a.height;
          ++raised;
        }
      }
    }
    dropSetFlatOnly(0);
  }
  return raised;
}

// The cutters of a roughing: the end mill with an allowance turns into a torus of small corner.
std::vector<CutterShape> everyCutter(double r) {
  return {makeCutter(kCutterTorus, r + 0.5, 0.5), makeCutter(kCutterFlat, r, 0),
          makeCutter(kCutterTorus, r, r / 3),     makeCutter(kCutterTorus, r, 0),
          makeCutter(kCutterTorus, r, r),         makeCutter(kCutterBall, r, r),
          makeConeBand(r, 1.6 * r, r / 2, 2 * r)};
}

class DropOracleTest : public ::testing::Test {
 protected:
  void SetUp() override { dropResetState(); }
  void TearDown() override { dropResetState(); }
};

// Terraces refined twice, once near the origin and once far from it (where the rounding of the
// plan coordinates is a thousand times coarser), with the reach bound on and off.
TEST_F(DropOracleTest, ScansOverRefinedTerracesEqualThePlainTests) {
  const Mesh near(refined(terraces(12, 60), 2));
  const Mesh far(shifted(near.tris, 25000.125, -17000.5, 300.25));
  for (const Mesh* mesh : {&near, &far}) {
    for (const CutterShape& cut : everyCutter(5)) {
      for (int bounds : {1, 0}) {
        SCOPED_TRACE(cutterName(cut) + (bounds != 0 ? "" : " without reach bounds"));
        dropSetReachBounds(bounds);
        const int raised = compareScans(*mesh, cut, 24, 3);
        if (HasFatalFailure()) return;
        EXPECT_GT(raised, 100);
      }
    }
  }
}

// The generated meshes of the other drop tests: terrain with plateaus, a random soup (level,
// vertical and slanted triangles of every size) and a sphere.
TEST_F(DropOracleTest, ScansOverGeneratedMeshesEqualThePlainTests) {
  std::vector<Tri3D> tris = qdtest::terrainMesh(30, 120);
  const std::vector<Tri3D> soup = qdtest::randomSoup(300, 120, 5);
  tris.insert(tris.end(), soup.begin(), soup.end());
  const std::vector<Tri3D> sphere = qdtest::sphereMesh(10, 20, 25, 60, 60);
  tris.insert(tris.end(), sphere.begin(), sphere.end());
  const Mesh mesh(tris);
  for (const CutterShape& cut : everyCutter(8)) {
    SCOPED_TRACE(cutterName(cut));
    compareScans(mesh, cut, 60, 9);
    if (HasFatalFailure()) return;
  }
}

// The first example's part, refined once: pocket floors, an island top and walls.
TEST_F(DropOracleTest, ScansOverTheFirstExamplesPartEqualThePlainTests) {
  Tri3List* list = stlRead(QDMILL_SOURCE_DIR "/examples/first-part/part.stl");
  ASSERT_NE(list, nullptr);
  const Mesh mesh(refined({list->items, list->items + list->count}, 1));
  lstBox3Free(list);
  for (const CutterShape& cut : everyCutter(5)) {
    SCOPED_TRACE(cutterName(cut));
    compareScans(mesh, cut, 16, 17);
    if (HasFatalFailure()) return;
  }
}

TEST_F(DropOracleTest, ScansOverRealMeshesEqualThePlainTests) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"sphere_on_plate.stl", "wheel_in_box.stl", "ktoolcav.stl",
                           "ktoolcor.stl", "pycam-textbox.stl", "cone_on_side.stl"}) {
    SCOPED_TRACE(name);
    Tri3List* list = stlRead(qdtest::dataPath(name).c_str());
    ASSERT_NE(list, nullptr);
    const Mesh mesh(std::vector<Tri3D>(list->items, list->items + list->count));
    const double size = std::max(list->xmax - list->xmin, list->ymax - list->ymin);
    lstBox3Free(list);
    for (const CutterShape& cut : everyCutter(size / 16)) {
      SCOPED_TRACE(cutterName(cut));
      compareScans(mesh, cut, 6, 23);
      if (HasFatalFailure()) return;
    }
  }
}

// Border cases of the level shortcuts, each from a running best below, at and above the facet:
// facets whose corners' cross product lies about the shortest one normalised (1e-5), edges about
// the shortest with a direction, corners on the flat bottom's rim and a hair either side of it,
// the axis on a corner and on an edge, a facet at height -0 with corners at +0, slivers, facets
// so far out that the shortcuts step aside, and heights beneath the local best's start.
TEST_F(DropOracleTest, LevelFacetBorderCases) {
  const double rim = 5.0;  // the flat radius of the torus below and the flat end mill's radius
  std::vector<Tri3D> tris;
  for (double k : {0.49e-5, 0.5e-5, 0.99999e-5, 1e-5, 1.00001e-5, 1.99e-5, 2e-5, 4e-5}) {
    tris.push_back(Tri3D{{{0, 0, 1}, {1, 0, 1}, {0.3, 2 * k, 1}}});  // cross product's z = 2k
    tris.push_back(Tri3D{{{0, 0, 1}, {k, 0, 1}, {0, k, 1}}});        // edges of length k
  }
  for (double d : {rim - 1e-5, rim - 1e-6, rim - 1e-7, rim, rim + 1e-7, rim + 1e-6}) {
    tris.push_back(Tri3D{{{d, 0, 2}, {d, 0.5, 2}, {d - 0.5, 0.25, 2}}});
    tris.push_back(Tri3D{{{d, 0, 2}, {0, d, 2}, {-d, 0, 2}}});
    tris.push_back(Tri3D{{{d, -0.1, 2}, {d, 0.1, 2}, {d + 0.1, 0, 2}}});
  }
  // An edge running outward from a corner just inside the rim: the chord under the flat bottom
  // ends the corner's distance from the rim past it, about the slack of the shortcut's margin
  // (1e-6 (1 + R' + c) with the axis at the origin).
  for (double slack : {6e-6, 6.5e-6, 9e-6}) {
    for (double f : {0.5, 0.999, 1.0, 1.001, 2.0}) {
      const double d = rim - f * slack;
      tris.push_back(Tri3D{{{d, 0, 2}, {d + 0.3, 0.01, 2}, {d + 0.3, -0.2, 2}}});
      tris.push_back(Tri3D{{{d + 0.3, 0.01, 2}, {d, 0, 2}, {d + 0.3, -0.2, 2}}});
    }
  }
  tris.push_back(Tri3D{{{0, 0, -0.0}, {1, 0, 0.0}, {0, 1, 0.0}}});
  tris.push_back(Tri3D{{{1, 0, 0.0}, {0, 0, -0.0}, {0, 1, -0.0}}});
  tris.push_back(Tri3D{{{-3, 0, 4}, {3, 0, 4}, {0, 1e-9, 4}}});  // sliver through the axis
  tris.push_back(Tri3D{{{-3, 1, 4}, {3, 1, 4}, {3, 1 + 1e-12, 4}}});
  tris.push_back(Tri3D{{{0, 0, -99999.5}, {1, 0, -99999.5}, {0, 1, -99999.5}}});
  tris.push_back(Tri3D{{{0, 0, -200000}, {1, 0, -200000}, {0, 1, -200000}}});
  tris.push_back(Tri3D{{{1e51, 0, 3}, {1e51, 1, 3}, {1e51 - 1, 0, 3}}});
  tris.push_back(Tri3D{{{0, 0, 1e60}, {1, 0, 1e60}, {0, 1, 1e60}}});
  tris.push_back(Tri3D{{{-1, -1, 3}, {1, -1, 3}, {0, 1, 3}}});  // the axis over the facet
  const Point3D axes[] = {{0, 0, 1e4}, {0.25, 0.25, 1e4}, {0, 0.5, 1e4}, {1e-6, 0, 1e4}};
  for (const CutterShape& cut :
       {makeCutter(kCutterTorus, rim + 0.5, 0.5), makeCutter(kCutterFlat, rim, 0),
        makeCutter(kCutterTorus, rim + 2, 2), makeConeBand(rim, 8, 2, 9)}) {
    for (const Tri3D& t : tris) {
      for (const Point3D& axis : axes) {
        const double top = t.v[0].z + (cut.type == kCutterTorus ? cut.cornerRadius : 0.0);
        for (double start : {-1e9, top - 1, std::nextafter(top, -1e300), top,
                             std::nextafter(top, 1e300), top + 1}) {
          for (int bounds : {1, 0}) {
            dropSetReachBounds(bounds);
            Answer a;
            expectSameCall(t, axis, cut, false, start, &a);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

}  // namespace
