// The covered-face test of the optimised step levels against a scan of every candidate: a face
// is covered when each of its four sample points (the centroid and the points a third of the way
// to each corner) lies in plan inside some candidate that rises more than kStepOptFlatDz above
// the face's top there. The test's buckets only choose which candidates to look at, so the
// answers must be the scan's for every face, on dense generated parts with overhangs and on the
// real meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "level_fixture.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "zlevel/step_opt_mark.h"

namespace {

std::vector<Tri3D> toTris(const qdtest::gen::Mesh& mesh, double dx = 0, double dy = 0,
                          double dz = 0) {
  std::vector<Tri3D> out;
  for (const auto& t : mesh.tris) {
    Tri3D q;
    for (int k = 0; k < 3; ++k) q.v[k] = Point3D{t.v[k].x + dx, t.v[k].y + dy, t.v[k].z + dz};
    out.push_back(q);
  }
  return out;
}

// The plain rule: the point lies in the triangle's plan (edges included) and its plane there
// is higher than z.
bool coversAt(const Tri3D& t, double x, double y, double z) {
  const Point3D* v = t.v;
  const double e = (v[0].x - v[2].x) * (v[1].y - v[2].y) - (v[0].y - v[2].y) * (v[1].x - v[2].x);
  if (std::fabs(e) < 1e-12) return false;
  const double u = ((x - v[2].x) * (v[1].y - v[2].y) - (y - v[2].y) * (v[1].x - v[2].x)) / e;
  const double w = ((v[0].x - v[2].x) * (y - v[2].y) - (v[0].y - v[2].y) * (x - v[2].x)) / e;
  const double s = 1.0 - u - w;
  if (u < 0 || w < 0 || s < 0) return false;
  return u * v[0].z + w * v[1].z + s * v[2].z > z;
}

std::int8_t scanCovered(const CollCtx* ctx, int face) {
  const Tri3D* t = collSetItem(ctx, face);
  if (t == nullptr) return 0;
  const Point3D* v = t->v;
  const double cx = (v[0].x + v[1].x + v[2].x) / 3;
  const double cy = (v[0].y + v[1].y + v[2].y) / 3;
  const double top = std::max({v[0].z, v[1].z, v[2].z}) + kStepOptFlatDz;
  const int n = collSetCount(ctx);
  auto any = [&](double x, double y) {
    for (int i = 0; i < n; ++i) {
      const Tri3D* c = collSetItem(ctx, i);
      if (c != nullptr && coversAt(*c, x, y, top)) return true;
    }
    return false;
  };
  if (!any(cx, cy)) return 0;
  for (int j = 0; j < 3; ++j) {
    if (!any(cx + (v[j].x - cx) / 3, cy + (v[j].y - cy) / 3)) return 0;
  }
  return 1;
}

// Every face of a sample spread over the candidate list (every face for a small part); returns
// how many of them the scan finds covered.
int expectAsTheScan(std::vector<Tri3D> tris, int samples) {
  qdtest::scaleToTool(tris);
  qdtest::LevelPart part(std::move(tris), 1, 10.0, 5.0);
  const CollCtx* ctx = &part.ctx();
  const int n = collSetCount(ctx);
  std::vector<int> faces;
  const int stride = std::max(1, n / samples);
  for (int i = 0; i < n; i += stride) faces.push_back(i);
  std::vector<std::int8_t> covered(faces.size(), 7);
  EXPECT_EQ(stepOptCoveredFaces(ctx, faces.data(), static_cast<int>(faces.size()), covered.data()),
            1);
  int found = 0;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const std::int8_t want = scanCovered(ctx, faces[k]);
    EXPECT_EQ(covered[k], want) << "face " << faces[k];
    found += want;
  }
  return found;
}

// Two terrains, one shifted over the other, and the wheel in its box: the bottoms, the lower
// terrain under the upper one and the box floor under the spokes are covered, the tops are not.
TEST(StepOptCover, DenseGeneratedPartsAnswerAsTheScan) {
  std::vector<Tri3D> two = toTris(qdtest::gen::terrain(90));
  const std::vector<Tri3D> upper = toTris(qdtest::gen::terrain(70), 17, -11, 9);
  two.insert(two.end(), upper.begin(), upper.end());
  EXPECT_GT(expectAsTheScan(two, 600), 20);
  EXPECT_GT(expectAsTheScan(toTris(qdtest::gen::wheelInBox(120)), 600), 5);
}

TEST(StepOptCover, RealPartsAnswerAsTheScan) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  for (const char* name : {"wheel_in_box.stl", "ktoolcav.stl", "sphere_on_plate.stl"}) {
    SCOPED_TRACE(name);
    std::vector<Tri3D> tris = qdtest::readTriangles(qdtest::dataPath(name));
    ASSERT_FALSE(tris.empty());
    expectAsTheScan(std::move(tris), 400);
  }
}

}  // namespace
