// The one-Z wall contact through a current wall index against the scan of every wall (kept here as
// it stood before the index, as the oracle): bit for bit on random wall sets, polygons whose
// shared corners make ties, moves aimed at corners; a stale or switched-off index and a wall
// allowance table fall back to the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "geometry/geo_random.h"
#include "geometry/kont2d.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/plane_geo.h"
#include "geometry/vec.h"
#include "geometry/wall_index.h"
#include "model/wcoll_contact.h"

namespace {

// ---- the oracle: the scan of every wall ---------------------------------------------------------

// Contacts of a later wall at exactly the distance of the one taken (the earlier wall keeps it).
int oracleTies = 0;

struct Oracle {
  Point2D s{}, e{};
  double la = 0, lb = 0, lc = 0, best = 0;
  bool taken = false;
  Point2D centre{}, touch{};
  int element = 0, kind = 0;
};

int oracleWallContact(const Kont2D* walls, const Kont2D* region, double r0, const Seg2D& move,
                      const RecList* table, Seg2D* outSegment, Point2D* outTouch, int* outElement,
                      int* outKind) {
  *outSegment = move;
  Oracle f;
  f.s = Point2D{move.x1, move.y1};
  f.e = Point2D{move.x2, move.y2};
  f.best = geoDist2DSq(f.s, f.e);
  if (geoLineEq(move, &f.la, &f.lb, &f.lc) != 1) return 0;
  auto side = [&](double x, double y) { return f.la * x + f.lb * y + f.lc; };
  auto nearer = [&](const Point2D& p) {
    const double d = geoDist2DSq(f.s, p);
    if (f.taken && d == f.best) ++oracleTies;
    return d < f.best;
  };
  auto take = [&](const Point2D& p, const Point2D& t, int elem, int k) {
    f.best = geoDist2DSq(f.s, p);
    f.taken = true;
    f.centre = p;
    f.touch = t;
    f.element = elem;
    f.kind = k;
  };
  const int count = walls != nullptr && walls->segments != nullptr ? walls->count : 0;
  for (int k = 0; k < count; ++k) {
    const Seg2D& w = walls->segments[k];
    double allowance = 0.0;
    if (table != nullptr && k < table->count)
      allowance = static_cast<const PtrValPair*>(table->items)[k].value;
    const double r = r0 + allowance;
    const double dA = side(w.x1, w.y1), dB = side(w.x2, w.y2);
    if ((dA > r && dB > r) || (dA < -r0 && dB < -r0)) continue;
    double wa = 0.0, wb = 0.0, wc = 0.0;
    if (geoLineEq(w, &wa, &wb, &wc) == 1) {
      const double ds = wa * f.s.x + wb * f.s.y + wc;
      if (ds != 0.0) {
        const double shift = ds > 0.0 ? r : -r;
        const Seg2D moved{w.x1 + shift * wa, w.y1 + shift * wb, w.x2 + shift * wa,
                          w.y2 + shift * wb};
        Point2D p{};
        if (geoLineLineCut(move, moved, &p) == 1) {
          const double dp = wa * p.x + wb * p.y + wc;
          const Point2D foot{p.x - dp * wa, p.y - dp * wb};
          const double movedC = wc - shift;
          const double sideEnd = wa * f.e.x + wb * f.e.y + movedC;
          const double sideFoot = wa * foot.x + wb * foot.y + movedC;
          const bool endBeyondStart = sideEnd * sideFoot < 0.0;
          if (!endBeyondStart && geoOnSegFine(p, move) == 1 && geoOnSegFine(foot, w) == 1 &&
              nearer(p))
            take(p, foot, k, kWcollKindEdge);
        }
      }
    }
    for (const Point2D b : {Point2D{w.x1, w.y1}, Point2D{w.x2, w.y2}}) {
      if (std::fabs(side(b.x, b.y)) > r) continue;
      Arc2D circle{};
      circle.cx = b.x;
      circle.cy = b.y;
      circle.radius = r;
      Point2D cuts[2] = {};
      if (geoSegCircleCut(move, circle, &cuts[0], &cuts[1]) != 2) continue;
      const double mx = f.e.x - f.s.x, my = f.e.y - f.s.y;
      for (const Point2D& p : cuts) {
        const bool ahead = (b.x - p.x) * mx + (b.y - p.y) * my > 0.0;
        if (nearer(p) && geoProjInSeg(move, p) == 1 && ahead) take(p, b, k, kWcollKindFace);
      }
    }
  }
  // The region is the frame of the tests: one rectangle.
  if (region != nullptr) {
    for (int j = 0; j < region->count; ++j) {
      const Seg2D& seg = region->segments[j];
      Point2D p{};
      if (geoLineLineCut(move, seg, &p) != 1) continue;
      const double d = geoDist2DSq(f.s, p);
      if (!(d < f.best) || d <= kWcollStartTolSq) continue;
      if (geoOnSegFine(p, move) != 1 || geoOnSegFine(p, seg) != 1) continue;
      take(p, p, j, kWcollKindCrossing);
    }
  }
  if (!f.taken) return kWcollNone;
  outSegment->x2 = f.centre.x;
  outSegment->y2 = f.centre.y;
  *outTouch = f.touch;
  *outElement = f.element;
  *outKind = f.kind;
  if (f.kind == kWcollKindCrossing) return kWcollRegion;
  if (region != nullptr && kontClassifyPoint(region, f.centre) != 2) return kWcollRegion;
  return kWcollHit;
}

// ---- fixtures ---------------------------------------------------------------------------------

double rnd(double lo, double hi) { return lo + (hi - lo) * geoRandNext(); }

struct KontFree {
  void operator()(Kont2D* k) const { kontFree(k); }
};
using KontPtr = std::unique_ptr<Kont2D, KontFree>;

KontPtr wallsOf(const std::vector<Seg2D>& segs, int room = 0) {
  KontPtr k(kontNew(nullptr, static_cast<int>(segs.size()) + room));
  for (const Seg2D& s : segs) kontAppendSeg(k.get(), &s);
  return k;
}

// A closed star of n corners with random radii in [rmin, rmax] about c: neighbouring walls share
// their corners exactly.
void addStar(std::vector<Seg2D>* out, Point2D c, int n, double rmin, double rmax) {
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * 3.14159265358979323846 * i / n;
    const double r = rnd(rmin, rmax);
    p.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  for (int i = 0; i < n; ++i) {
    const Point2D& a = p[i];
    const Point2D& b = p[(i + 1) % n];
    out->push_back({a.x, a.y, b.x, b.y});
  }
}

// Random segments of length up to maxLen in the square [0, side]^2.
void addSoup(std::vector<Seg2D>* out, int n, double side, double maxLen) {
  for (int i = 0; i < n; ++i) {
    const double x = rnd(0, side), y = rnd(0, side), a = rnd(0, 6.283185307179586);
    const double l = rnd(0, maxLen);
    out->push_back({x, y, x + l * std::cos(a), y + l * std::sin(a)});
  }
}

// Axis-parallel unit walls on a lattice: many contacts at equal distances.
void addLattice(std::vector<Seg2D>* out, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      out->push_back({double(i), double(j), double(i + 1), double(j)});
      out->push_back({double(i), double(j), double(i), double(j + 1)});
    }
}

struct Answer {
  int rc = 0;
  Seg2D seg{};
  Point2D touch{};
  int element = -1, kind = -1;
  bool operator==(const Answer& o) const {
    return rc == o.rc && std::memcmp(&seg, &o.seg, sizeof seg) == 0 &&
           (rc <= 0 || (std::memcmp(&touch, &o.touch, sizeof touch) == 0 && element == o.element &&
                        kind == o.kind));
  }
};

Answer indexed(const Kont2D* walls, const Kont2D* frame, double r, const Seg2D& m) {
  Answer a;
  a.rc = wcollWallContact(walls, frame, r, m, &a.seg, &a.touch, &a.element, &a.kind);
  return a;
}
Answer scanned(const Kont2D* walls, const Kont2D* frame, double r, const Seg2D& m,
               const RecList* table = nullptr) {
  Answer a;
  a.rc = oracleWallContact(walls, frame, r, m, table, &a.seg, &a.touch, &a.element, &a.kind);
  return a;
}

std::string describe(const Seg2D& m, double r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "move (%.17g %.17g)-(%.17g %.17g) r %.17g", m.x1, m.y1, m.x2, m.y2,
                r);
  return buf;
}

class WallIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wallIndexResetState();
    wcollResetState();
    geoRandSeed(20261);
  }
  void TearDown() override {
    wallIndexResetState();
    wcollResetState();
  }
};

struct WallSet {
  const char* name;
  void (*make)(std::vector<Seg2D>*);
  double cell;
};

// Moves from random points near the walls in random directions and lengths, and moves aimed at
// wall ends (where neighbouring walls meet the disc at the same point): with the walls' index
// current the answer equals the scan's to the bit, including which of two tied walls wins.
TEST_F(WallIndexTest, IndexedContactEqualsTheScanOfEveryWall) {
  const WallSet sets[] = {
      {"stars",
       [](std::vector<Seg2D>* w) {
         addStar(w, {0, 0}, 400, 60, 100);
         addStar(w, {20, 10}, 60, 5, 12);
         addStar(w, {-30, -20}, 30, 3, 8);
       },
       5.0},
      {"dense star",
       [](std::vector<Seg2D>* w) {
         addStar(w, {0, 0}, 3000, 40, 100);
       },
       5.0},
      {"soup", [](std::vector<Seg2D>* w) { addSoup(w, 1500, 200, 8); }, 2.0},
      {"long soup", [](std::vector<Seg2D>* w) { addSoup(w, 300, 200, 120); }, 5.0},
      {"lattice", [](std::vector<Seg2D>* w) { addLattice(w, 30); }, 0.5},
  };
  int hits = 0;
  oracleTies = 0;
  for (const WallSet& set : sets) {
    SCOPED_TRACE(set.name);
    std::vector<Seg2D> segs;
    set.make(&segs);
    KontPtr walls = wallsOf(segs);
    const double m = 60.0;
    KontPtr frame(kontNewRect(Point2D{walls->xmin - m, walls->ymin - m},
                              Point2D{walls->xmax + m, walls->ymax + m}));
    WallIndex index;
    ASSERT_EQ(wallIndexBuild(&index, walls.get(), set.cell), 1);
    const WallIndexScope scope(&index);
    ASSERT_EQ(wallIndexOf(walls.get()), &index);
    for (int i = 0; i < 4000; ++i) {
      const double r = i % 3 == 0 ? 10.0 : rnd(0.2, 12.0);
      Seg2D move{};
      if (i % 2 == 0) {
        const double x = rnd(walls->xmin - 15, walls->xmax + 15);
        const double y = rnd(walls->ymin - 15, walls->ymax + 15);
        const double a = rnd(0, 6.283185307179586), l = i % 4 == 0 ? rnd(0.05, 1.5) : rnd(1, 40);
        move = Seg2D{x, y, x + l * std::cos(a), y + l * std::sin(a)};
      } else {
        const Seg2D& w = segs[static_cast<std::size_t>(rnd(0, 1) * segs.size())];
        const double a = rnd(0, 6.283185307179586), l = r + rnd(0.5, 20);
        const double tx = i % 4 == 1 ? w.x1 : w.x2, ty = i % 4 == 1 ? w.y1 : w.y2;
        move = Seg2D{tx + l * std::cos(a), ty + l * std::sin(a), tx, ty};
      }
      const Answer want = scanned(walls.get(), frame.get(), r, move);
      const Answer got = indexed(walls.get(), frame.get(), r, move);
      ASSERT_TRUE(got == want) << describe(move, r) << ": rc " << got.rc << " / " << want.rc
                               << ", wall " << got.element << " / " << want.element;
      if (want.rc == kWcollHit) ++hits;
    }
  }
  EXPECT_GT(hits, 5000);
  // The fixtures do meet ties, where the order of the walls decides.
  EXPECT_GT(oracleTies, 100);
}

// Two walls on one line meet the disc at the same centre; the grid visits the wall of higher index
// first (its row lies lower), yet the lower index wins, as in the scan.
TEST_F(WallIndexTest, TiedWallsGoToTheLowerIndex) {
  KontPtr walls = wallsOf({{20, 0, 20, 5}, {20, -5, 20, 0}});
  KontPtr frame(kontNewRect(Point2D{-50, -50}, Point2D{50, 50}));
  WallIndex index;
  ASSERT_EQ(wallIndexBuild(&index, walls.get(), 0.0), 1);
  ASSERT_GE(index.grid.rows, 2);
  const WallIndexScope scope(&index);
  for (const Seg2D& move : {Seg2D{0, 0, 30, 0}, Seg2D{0, -2, 30, 2}, Seg2D{0, 2, 30, -2}}) {
    const Answer want = scanned(walls.get(), frame.get(), 10.0, move);
    const Answer got = indexed(walls.get(), frame.get(), 10.0, move);
    EXPECT_TRUE(got == want) << describe(move, 10.0) << ": wall " << got.element << " / "
                             << want.element;
    EXPECT_EQ(want.rc, kWcollHit);
  }
  const Answer head = indexed(walls.get(), frame.get(), 10.0, Seg2D{0, 0, 30, 0});
  EXPECT_EQ(head.element, 0);
}

// The index is consulted only while it matches the walls: moved segments, a changed count, a
// switched-off lookup or a wall allowance table all give the scan's answer.
TEST_F(WallIndexTest, StaleSwitchedOffOrWidenedFallsBackToTheScan) {
  std::vector<Seg2D> segs;
  addStar(&segs, {0, 0}, 200, 40, 60);
  KontPtr walls = wallsOf(segs, 1);
  KontPtr frame(kontNewRect(Point2D{-100, -100}, Point2D{100, 100}));
  WallIndex index;
  ASSERT_EQ(wallIndexBuild(&index, walls.get(), 5.0), 1);
  const WallIndexScope scope(&index);
  // A far wall the index does not see near the move: the move runs along x at y = 0 from the
  // centre, so only the walls at about 50 on the right are near it.
  const Seg2D move{0, 0, 70, 0};
  const Answer before = indexed(walls.get(), frame.get(), 3.0, move);
  ASSERT_EQ(before.rc, kWcollHit);

  // One more wall across the move's start (the array has room for it): the count changes, the
  // index is stale.
  const Seg2D across{5, -1, 5, 1};
  ASSERT_EQ(kontAppendSeg(walls.get(), &across), 1);
  EXPECT_EQ(wallIndexOf(walls.get()), nullptr);
  const Answer grown = indexed(walls.get(), frame.get(), 3.0, move);
  EXPECT_TRUE(grown == scanned(walls.get(), frame.get(), 3.0, move));
  EXPECT_EQ(grown.element, walls->count - 1);
  walls->count -= 1;
  ASSERT_EQ(wallIndexOf(walls.get()), &index);
  // Moved to another array of the same walls: stale too.
  Seg2D* own = walls->segments;
  std::vector<Seg2D> copy(own, own + walls->count);
  walls->segments = copy.data();
  EXPECT_EQ(wallIndexOf(walls.get()), nullptr);
  walls->segments = own;

  // Switched off: the scan.
  EXPECT_EQ(wallIndexSetEnabled(0), 1);
  EXPECT_EQ(wallIndexOf(walls.get()), nullptr);
  EXPECT_EQ(wallIndexSetEnabled(1), 0);

  // A wall table widens some walls by more than the index reaches: the scan with the table.
  RecList* table = lstPairNew(walls->count);
  for (int k = 0; k < walls->count; ++k)
    lstPairAppend(table, PtrValPair{nullptr, k % 7 == 0 ? 25.0f : 0.0f});
  wcollSetSegAllowances(table);
  for (const Seg2D& m : {move, Seg2D{0, 0, -70, 10}, Seg2D{-5, -5, 3, 60}}) {
    const Answer want = scanned(walls.get(), frame.get(), 3.0, m, table);
    EXPECT_TRUE(indexed(walls.get(), frame.get(), 3.0, m) == want) << describe(m, 3.0);
  }
  wcollSetSegAllowances(nullptr);
  lstRecFree(table);
}

// At most kWallIndexMaxCurrent indexes are current; popping one in the middle keeps the others.
TEST_F(WallIndexTest, CurrentIndexesStack) {
  std::vector<KontPtr> walls;
  std::vector<WallIndex> index(kWallIndexMaxCurrent + 1);
  for (int i = 0; i <= kWallIndexMaxCurrent; ++i) {
    walls.push_back(wallsOf({{double(i), 0, double(i) + 1, 1}}));
    ASSERT_EQ(wallIndexBuild(&index[i], walls.back().get(), 1.0), 1);
  }
  for (int i = 0; i < kWallIndexMaxCurrent; ++i) EXPECT_EQ(wallIndexPush(&index[i]), 1);
  EXPECT_EQ(wallIndexPush(&index[kWallIndexMaxCurrent]), 0);
  EXPECT_EQ(wallIndexOf(walls[kWallIndexMaxCurrent].get()), nullptr);
  wallIndexPop(&index[3]);
  EXPECT_EQ(wallIndexOf(walls[3].get()), nullptr);
  EXPECT_EQ(wallIndexOf(walls[4].get()), &index[4]);
  EXPECT_EQ(wallIndexPush(&index[kWallIndexMaxCurrent]), 1);
  EXPECT_EQ(wallIndexOf(walls[kWallIndexMaxCurrent].get()), &index[kWallIndexMaxCurrent]);
  WallIndex empty;
  EXPECT_EQ(wallIndexPush(&empty), 0);
  EXPECT_EQ(wallIndexPush(nullptr), 0);
  EXPECT_EQ(wallIndexBuild(nullptr, walls[0].get(), 1.0), kGeoBadArgument);
  EXPECT_EQ(wallIndexBuild(&empty, nullptr, 1.0), kGeoBadArgument);
}

}  // namespace
