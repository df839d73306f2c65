// Tests of what slicing a level keeps in memory, against answers that must not change: in list
// mode the candidates that reach the level are read where the candidate list holds them instead
// of from a copy, and the level's allowance pairs are given back when the level is done. The
// oracle of the first: the same level sliced with a removed candidate among the reaching ones,
// which makes the slice copy them as before; the traced pieces must be the same to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/global_params.h"
#include "gen_triangles.h"
#include "geometry/geo_error.h"
#include "level_fixture.h"
#include "support/mesh_gen.h"
#include "zlevel/level_slice.h"

namespace {

// What one slice traced: its result, every traced segment with its id and kind, and the starts.
struct Traced {
  int result = 0;
  std::vector<Seg3D> segments;
  std::vector<int> ids, kinds, starts;
  bool operator==(const Traced& o) const {
    return result == o.result && segments.size() == o.segments.size() &&
           (segments.empty() || std::memcmp(segments.data(), o.segments.data(),
                                            segments.size() * sizeof(Seg3D)) == 0) &&
           ids == o.ids && kinds == o.kinds && starts == o.starts;
  }
};

Traced sliceAt(qdtest::LevelPart& part, double z) {
  Traced t;
  t.result = part.slice(z);
  const PkoList* l = part.traced();
  t.segments.assign(l->segments, l->segments + l->count);
  t.ids.assign(l->ids, l->ids + l->count);
  t.kinds.assign(l->kinds, l->kinds + l->count);
  const IntList* s = part.pieceStarts();
  t.starts.assign(s->items, s->items + s->count);
  return t;
}

// Puts a removed candidate (no triangle) first in the candidate list.
void removedFirst(CollCtx& ctx) {
  ASSERT_EQ(lstPairAppend(ctx.pairs, PtrValPair{nullptr, 0.0f}), 1);
  auto* p = static_cast<PtrValPair*>(ctx.pairs->items);
  std::memmove(p + 1, p, sizeof(PtrValPair) * static_cast<std::size_t>(ctx.pairs->count - 1));
  p[0] = PtrValPair{nullptr, 0.0f};
}

// A part and levels to slice it at (tip heights, as fractions of the part's height from its
// lowest point), with the raster's node step.
struct SlicedPart {
  const char* name;
  std::vector<Tri3D> (*make)();
  std::vector<double> tips;
  double nodeStep;
};

std::vector<double> tipHeights(const std::vector<Tri3D>& tris, const std::vector<double>& at) {
  double lo = 1e300, hi = -1e300;
  for (const Tri3D& t : tris)
    for (const Point3D& v : t.v) lo = std::min(lo, v.z), hi = std::max(hi, v.z);
  std::vector<double> z;
  for (double f : at) z.push_back(lo + f * (hi - lo));
  return z;
}

std::vector<Tri3D> terrainPart() {
  std::vector<Tri3D> tris = qdtest::trianglesOf(qdtest::gen::terrain(40));
  qdtest::scaleToTool(tris);
  return tris;
}

// Blind holes 37 wide (scaled) between nodes 45 apart: pockets that no node of the raster sees.
std::vector<Tri3D> wheelPart() {
  std::vector<Tri3D> tris = qdtest::trianglesOf(qdtest::gen::wheelInBox());
  qdtest::scaleToTool(tris);
  return tris;
}

std::vector<Tri3D> holesPart() {
  std::vector<Tri3D> tris = qdtest::trianglesOf(qdtest::gen::boxWithHoles(5, 2, 5));
  qdtest::scaleToTool(tris);
  return tris;
}

const SlicedPart kParts[] = {
    {"terrain", terrainPart, {0.8, 0.5, 0.2, 0.05}, 8.0},
    {"holes", holesPart, {0.8, 0.3}, 45.0},
    {"holes, coarse", holesPart, {0.9, 0.6, 0.2}, 75.0},
    {"wheel, coarse", wheelPart, {0.9, 0.7, 0.5, 0.3, 0.1}, 40.0},
};

class LevelSliceMemory : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    geoResetState();
    parResetState();
  }
  void TearDown() override { parResetState(); }
};

// Ball, torus and flat end mill (walls) on a terrain with a plateau and a valley and on a box with
// blind holes that the raster's nodes miss (found by the search for hidden pockets, which reads
// the reaching candidates): the pieces traced with the reaching candidates read in place are those
// traced from their copy; the allowance lists are empty afterwards, their storage back at the room
// of a small level.
TEST_P(LevelSliceMemory, ReachingCandidatesInPlaceAnswerAsTheirCopy) {
  const int type = GetParam();
  const double corner = type == 1 ? 10.0 : type == 3 ? 2.0 : 0.0;
  int traced = 0, levels = 0;
  for (const SlicedPart& sp : kParts) {
    SCOPED_TRACE(sp.name);
    const std::vector<Tri3D> tris = sp.make();
    const std::vector<double> tips = tipHeights(tris, sp.tips);
    std::vector<Traced> inPlace;
    {
      qdtest::LevelPart part(tris, type, corner, sp.nodeStep);
      part.useListMode();
      for (double tip : tips) {
        inPlace.push_back(sliceAt(part, tip + corner));
        ASSERT_GE(inPlace.back().result, 0) << tip;
        for (const RecList* l : {part.ctx().triAllowances, part.ctx().wallAllowances}) {
          ASSERT_NE(l, nullptr);
          EXPECT_EQ(l->count, 0);
          EXPECT_LE(l->capacity, 1000);
        }
      }
    }
    qdtest::LevelPart part(tris, type, corner, sp.nodeStep);
    part.useListMode();
    removedFirst(part.ctx());
    for (std::size_t k = 0; k < tips.size(); ++k) {
      const Traced copy = sliceAt(part, tips[k] + corner);
      EXPECT_TRUE(copy == inPlace[k]) << "tip " << tips[k];
      traced += copy.result > 0 ? 1 : 0;
      ++levels;
    }
  }
  EXPECT_GE(traced, levels / 2);
}

INSTANTIATE_TEST_SUITE_P(Cutters, LevelSliceMemory, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1   ? "Ball"
                                              : info.param == 2 ? "FlatEndMill"
                                                                : "Torus");
                         });

}  // namespace
