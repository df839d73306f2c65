// The Boolean operations' output pinned to the bit: for the families of the Boolean bench (wobbly
// circles, spiky stars, stars with islands) and for random cell regions drawn under a rotation
// with their vertices moved within the snap distances (shared edges, nearly meeting corners), a
// hash of every result code and of every result region's records must equal the hash recorded
// from a reviewed build. A change of the operation's code that should leave its answers alone (a
// faster search, fewer passes, another memory layout) shows here as soon as any bit moves; the
// other Boolean tests judge whether the answers are right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cell_shapes.h"
#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "geometry/kont_boolean.h"
#include "geometry/kont_region.h"
#include "kont_shapes.h"
#include "offset_regions.h"
#include "offset_shapes.h"
#include "support/fnv_hash.h"

namespace {
using offtest::Poly;
using offtest::Pt;

using qdtest::Fnv;

// The result code, then per region its contour count and per contour its count, depth, closed
// flag, z, box and segments.
void addResult(Fnv& f, int rc, const Kont2D* list) {
  f.add(rc);
  for (const Kont2D* r = list; r != nullptr; r = r->next) {
    int contours = 0;
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) ++contours;
    f.add(contours);
    for (const Kont2D* k = r; k != nullptr; k = kontWalkNext(r, k)) {
      f.add(k->count);
      f.add(k->depth);
      f.add(k->closed);
      f.add(k->z);
      const double box[4] = {k->xmin, k->ymin, k->xmax, k->ymax};
      f.add(box);
      if (k->count > 0) f.add(k->segments, sizeof(Seg2D) * static_cast<std::size_t>(k->count));
    }
  }
}

std::vector<Poly> moved(std::vector<Poly> polys, double dx, double dy, double turn) {
  for (Poly& p : polys)
    for (Pt& q : p)
      q = {dx + q.x * std::cos(turn) - q.y * std::sin(turn),
           dy + q.x * std::sin(turn) + q.y * std::cos(turn)};
  return polys;
}

// Union, intersection, A minus B and B minus A of fresh copies of the operands, one attempt each,
// then the same through the safe form (rounded copies, scaled retries), into one hash.
std::uint64_t hashOfModes(const std::vector<Poly>& a, const std::vector<Poly>& b) {
  Fnv f;
  for (int safe = 0; safe < 2; ++safe) {
    for (int mode = 0; mode < 4; ++mode) {
      const bool swap = mode == 3;
      Kont2D* ka = offtest::regionOf(swap ? b : a);
      Kont2D* kb = offtest::regionOf(swap ? a : b);
      Kont2D* out = nullptr;
      const int m = swap ? kKontDifference : mode;
      const int rc = safe != 0 ? kontBooleanSafe(ka, kb, m, &out) : kontBoolean(ka, kb, m, &out);
      addResult(f, rc, out);
      kontFree(out);
      kontFree(ka);
      kontFree(kb);
    }
  }
  return f.h;
}

std::string hex(std::uint64_t h) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
  return text;
}

struct Pin {
  const char* name;
  std::uint64_t hash;
};

// The operands of a family case by name.
std::pair<std::vector<Poly>, std::vector<Poly>> familyCase(const std::string& name) {
  using namespace offtest;
  if (name == "wobbly 500") return {wobblyCircle(500), moved(wobblyCircle(500), 4.0, 2.0, 0.4)};
  if (name == "wobbly 3000") return {wobblyCircle(3000), moved(wobblyCircle(3000), 4.0, 2.0, 0.4)};
  if (name == "wobbly 2000 near") {
    // Nearly the same circle: long runs of the two boundaries within the snap distances.
    return {wobblyCircle(2000), moved(wobblyCircle(2000), 3e-7, -2e-7, 1e-8)};
  }
  if (name == "spiky 300") return spikyStarPair(300);
  if (name == "spiky 2000") return spikyStarPair(2000);
  if (name == "star islands 400")
    return {starWithIslands(400), moved(starWithIslands(400), 1.5, 0.8, 0.3)};
  if (name == "star islands 1600")
    return {starWithIslands(1600), moved(starWithIslands(1600), 1.5, 0.8, 0.3)};
  return {};
}

class KontBooleanPinned : public ::testing::Test {
 protected:
  void SetUp() override {
    kontBooleanResetState();
    geoErrReset();
  }
  void TearDown() override { kontBooleanResetState(); }
};

TEST_F(KontBooleanPinned, FamiliesEqualTheRecordedResultsToTheBit) {
  const Pin pins[] = {
      {"wobbly 500", 0x19306ddb0733a338ull},        {"wobbly 3000", 0x06966e8f7c577213ull},
      {"wobbly 2000 near", 0xc5b107f1ae8a14b7ull},  {"spiky 300", 0xdb981cf1020c4632ull},
      {"spiky 2000", 0x99136762f727ecf1ull},        {"star islands 400", 0x2f6084fd1f8c3814ull},
      {"star islands 1600", 0xb43313b062cad5bcull},
  };
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.name);
    const auto [a, b] = familyCase(pin.name);
    ASSERT_FALSE(a.empty());
    const std::uint64_t h = hashOfModes(a, b);
    EXPECT_EQ(h, pin.hash) << "hash " << hex(h);
  }
}

// Random pairs of cell regions, each drawn under a random rotation and shift (every tenth
// unmoved), with every vertex moved by up to jitter in x and in y. The motion and the moves are
// made of integer draws by plain arithmetic, so that every build draws the same coordinates.
std::uint64_t hashOfCellPairs(unsigned seed, int pairs, int side, int maxCells, double jitter) {
  std::mt19937 rng(seed);
  auto unit = [&rng] { return static_cast<double>(rng() % 2001u) / 1000.0 - 1.0; };  // [-1, 1]
  auto motion = [&] {
    // The rotation of tan(angle / 2) = t: cos = (1 - t^2) / (1 + t^2), sin = 2t / (1 + t^2).
    const double t = 3.0 * unit();
    return qdtest::Motion{(1.0 - t * t) / (1.0 + t * t), 2.0 * t / (1.0 + t * t), 3.0 * unit(),
                          3.0 * unit()};
  };
  auto draw = [&](const qdtest::CellSet& cells, const qdtest::Motion& m, bool merge) {
    std::vector<Poly> polys;
    for (const auto& loop : qdtest::cellLoops(cells, merge)) {
      Poly p;
      for (const Point2D& q : loop) {
        const Point2D r = m.apply(q);
        const double dx = jitter * unit();
        p.push_back({r.x + dx, r.y + jitter * unit()});
      }
      // The outer loop first, then the holes.
      if (qdtest::loopArea(loop) > 0)
        polys.insert(polys.begin(), p);
      else
        polys.push_back(p);
    }
    return polys;
  };
  Fnv f;
  for (int trial = 0; trial < pairs; ++trial) {
    const qdtest::CellSet a = qdtest::randomCellSet(rng, side, maxCells);
    const qdtest::CellSet b = qdtest::randomCellSet(rng, side, maxCells);
    const qdtest::Motion m = trial % 10 == 0 ? qdtest::Motion{} : motion();
    const bool merge = trial % 3 != 0;
    const std::vector<Poly> pa = draw(a, m, merge);
    const std::vector<Poly> pb = draw(b, m, merge);
    f.add(hashOfModes(pa, pb));
  }
  return f.h;
}

TEST_F(KontBooleanPinned, CellRegionsEqualTheRecordedResultsToTheBit) {
  struct CellPin {
    const char* name;
    unsigned seed;
    int pairs, side, maxCells;
    double jitter;
    std::uint64_t hash;
  };
  const CellPin pins[] = {
      {"rotated", 31u, 80, 6, 14, 0.0, 0xab9cb8e1e0ad678aull},
      {"moved within the join distance", 32u, 60, 8, 30, 6e-9, 0x4ccf009d364ac88full},
      {"moved within the snap distance", 33u, 60, 8, 30, 4e-7, 0xb9bc0035847e0dbfull},
      {"moved about the vertex snap", 34u, 60, 8, 30, 1.5e-6, 0x8896d735331171f7ull},
  };
  for (const CellPin& pin : pins) {
    SCOPED_TRACE(pin.name);
    const std::uint64_t h =
        hashOfCellPairs(pin.seed, pin.pairs, pin.side, pin.maxCells, pin.jitter);
    EXPECT_EQ(h, pin.hash) << "hash " << hex(h);
  }
}

}  // namespace
