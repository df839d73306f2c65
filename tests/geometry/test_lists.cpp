// Typed growable lists: capacity rules, incremental boxes against recomputed ones, all-or-nothing
// growth under failing allocation, byte-record access, segment measures and the triangle dump.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "framework/memory.h"
#include "geometry/lists.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {
// Builds a kind-2 line/arc element whose radius is taken as the distance from start to centre, so
// the end point is expected to lie on the same circle; for s = (1, 0) about (0, 0) the radius is
// 1.
LineArcElem arcElem(Point2D s, Point2D e, Point2D c, int dir) {
  LineArcElem el{};
  el.kind = 2;
  el.arc.sx = s.x;
  el.arc.sy = s.y;
  el.arc.ex = e.x;
  el.arc.ey = e.y;
  el.arc.cx = c.x;
  el.arc.cy = c.y;
  el.arc.radius = std::hypot(s.x - c.x, s.y - c.y);
  el.arc.dir = dir;
  return el;
}

// Checks all four box corners of a line/arc list to within 1e-12.
void expectBox(const LineArcList* l, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(l->xmin, x0, 1e-12);
  EXPECT_NEAR(l->ymin, y0, 1e-12);
  EXPECT_NEAR(l->xmax, x1, 1e-12);
  EXPECT_NEAR(l->ymax, y1, 1e-12);
}
}  // namespace

// Each list type has its own growth sequence and its own append result. Pt2 returns 1, Tri3
// returns the new count, and Int and Elem return the index of the new item.
TEST(Lists, CapacityRulesAndGrowthSequences) {
  Pt2List* p2 = lstPt2New(2);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->capacity, 2) << "only 0 or 1 are raised";
  // Three appends into capacity 2 force one growth, to 4.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(lstPt2Append(p2, {double(k), 0}), 1);
  EXPECT_EQ(p2->capacity, 4);
  lstBox2Free(p2);
  Seg2List* s2 = lstSeg2New(2);
  // Unlike the point list, the 2D segment list raises a requested 2 to 3.
  EXPECT_EQ(s2->capacity, 3);
  lstBox2Free(s2);
  Tri3List* t3 = lstTri3New(0);
  std::vector<int> caps = {t3->capacity};
  // Starting from 0, the triangle list grows 2, 3, 4, 6, 9 over nine appends. Only the changes of
  // capacity are recorded.
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(lstTri3Append(t3, Tri3D{}), k) << "the new count";
    if (t3->capacity != caps.back()) caps.push_back(t3->capacity);
  }
  EXPECT_EQ(caps, (std::vector<int>{2, 3, 4, 6, 9}));
  lstBox3Free(t3);
  // A negative request is raised to 3, the same as a small one.
  IntList* il = lstIntNew(-5);
  EXPECT_EQ(il->capacity, 3);
  caps = {il->capacity};
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(lstIntAppend(il, 100 - k), k) << "the index";
    if (il->capacity != caps.back()) caps.push_back(il->capacity);
  }
  EXPECT_EQ(caps, (std::vector<int>{3, 5, 8, 13}));
  // The appended values run 100 down to 88, so the running minimum is the last value and the
  // maximum the first.
  EXPECT_EQ(il->min, 88);
  EXPECT_EQ(il->max, 100);
  // Reset puts the inverted sentinels back, so the next append sets both ends.
  EXPECT_EQ(lstIntReset(il), 1);
  EXPECT_EQ(il->min, INT_MAX);
  EXPECT_EQ(il->max, INT_MIN);
  EXPECT_EQ(lstIntFree(il), 1);
  // Freeing a list reports 1, and freeing null reports 0.
  EXPECT_EQ(lstIntFree(nullptr), 0);
  LineArcList* la = lstElemNew(3);
  caps = {la->capacity};
  for (int k = 0; k < 7; ++k) {
    LineArcElem line{};
    line.kind = 1;
    EXPECT_EQ(lstElemAppend(la, line), k);
    if (la->capacity != caps.back()) caps.push_back(la->capacity);
  }
  EXPECT_EQ(caps, (std::vector<int>{3, 4, 6, 9}));
  lstBox2Free(la);
}

// The empty-box sentinels differ by type. Point lists use DBL_MAX, triangle and line/arc lists use
// 1e10, and the float triangle list uses 1e10f.
TEST(Lists, EmptyBoxes) {
  Pt2List* p2 = lstPt2New(0);
  EXPECT_EQ(p2->xmin, DBL_MAX);
  EXPECT_EQ(p2->ymax, -DBL_MAX);
  Tri3List* t3 = lstTri3New(0);
  EXPECT_EQ(t3->zmin, 1e10);
  EXPECT_EQ(t3->zmax, -1e10);
  LineArcList* la = lstElemNew(0);
  EXPECT_EQ(la->xmin, 1e10);
  TriFList* tf = lstTriFNew(0);
  EXPECT_EQ(tf->xmax, -1e10f);
  DblList* dl = lstDblNew(0);
  EXPECT_EQ(dl->min, DBL_MAX);
  lstPt2Append(p2, {1, 2});
  EXPECT_EQ(p2->xmin, 1);
  // Because the sentinels are inverted (min huge, max negative), one point moves both min and max
  // onto itself.
  EXPECT_EQ(p2->xmax, 1) << "the first append sets both ends";
  lstPt2Reset(p2);
  EXPECT_EQ(p2->count, 0);
  EXPECT_EQ(p2->xmin, DBL_MAX);
  lstBox2Free(p2);
  lstBox3Free(t3);
  lstBox2Free(la);
  lstTriFFree(tf);
  lstDblFree(dl);
}

// Five lists are filled from the same random segments, and their running boxes are compared with a
// recomputation over the stored items. Exact equality holds because a box only copies stored
// values.
TEST(Lists, IncrementalBoxesEqualRecomputedBoxes) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-1000, 1000);
  Seg3List* s3 = lstSeg3New(0);
  Pt3List* p3 = lstPt3New(0);
  Seg2List* s2 = lstSeg2New(0);
  TriFList* tf = lstTriFNew(0);
  DblList* dl = lstDblNew(0);
  for (int k = 0; k < 500; ++k) {
    const Seg3D s{{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
    ASSERT_EQ(lstSeg3Append(s3, s), 1);
    ASSERT_EQ(lstPt3Append(p3, s.start), 1);
    // The 2D segment uses the x and y of both ends of the 3D segment, so its box must match the 3D
    // segment box on x and y.
    ASSERT_EQ(lstSeg2Append(s2, {s.start.x, s.start.y, s.end.x, s.end.y}), 1);
    TriF t{};
    for (float& f : t.v) f = static_cast<float>(u(rng));
    ASSERT_EQ(lstTriFAppend(tf, t), k + 1);
    ASSERT_EQ(lstDblPush(dl, s.end.z), 1);
  }
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  double plo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, phi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  float flo[3] = {1e10f, 1e10f, 1e10f}, fhi[3] = {-1e10f, -1e10f, -1e10f};
  double zmin = DBL_MAX, zmax = -DBL_MAX;
  for (int k = 0; k < s3->count; ++k) {
    for (const Point3D& p : {s3->items[k].start, s3->items[k].end}) {
      const double c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    const Point3D& q = p3->items[k];
    const double c[3] = {q.x, q.y, q.z};
    for (int a = 0; a < 3; ++a) plo[a] = std::min(plo[a], c[a]), phi[a] = std::max(phi[a], c[a]);
    // The nine floats of a triangle are three vertices of x, y, z, so v % 3 picks the axis.
    for (int v = 0; v < 9; ++v)
      flo[v % 3] = std::min(flo[v % 3], tf->items[k].v[v]),
              fhi[v % 3] = std::max(fhi[v % 3], tf->items[k].v[v]);
    zmin = std::min(zmin, dl->items[k]);
    zmax = std::max(zmax, dl->items[k]);
  }
  EXPECT_EQ(s3->xmin, lo[0]);
  EXPECT_EQ(s3->ymin, lo[1]);
  EXPECT_EQ(s3->zmax, hi[2]);
  EXPECT_EQ(s2->xmin, lo[0]);
  EXPECT_EQ(s2->ymax, hi[1]);
  EXPECT_EQ(p3->xmin, plo[0]);
  EXPECT_EQ(p3->zmax, phi[2]);
  EXPECT_EQ(tf->ymin, flo[1]);
  EXPECT_EQ(tf->zmax, fhi[2]);
  EXPECT_EQ(dl->min, zmin);
  EXPECT_EQ(dl->max, zmax);
  lstBox3Free(s3);
  lstBox3Free(p3);
  lstBox2Free(s2);
  lstTriFFree(tf);
  lstDblFree(dl);
}

// Each arc lies on the unit circle about the origin. Its box is the two end points plus each axis
// extreme the sweep passes. Counter-clockwise from (1, 0) to (0, 1) passes none. Clockwise passes
// (0, -1) and (-1, 0). From (0, 1) to (0, -1) counter-clockwise passes only (-1, 0).
TEST(Lists, ArcBoxesTakeTheCircleExtremesWithinTheSweep) {
  struct Case {
    Point2D s, e;
    int dir;
    double box[4];
  } cases[] = {
      {{1, 0}, {0, 1}, 1, {0, 0, 1, 1}},
      {{1, 0}, {0, 1}, -1, {-1, -1, 1, 1}},
      {{1, 0}, {1, 0}, 1, {1, 0, 1, 0}},  // zero sweep adds no extreme
      {{0, 1}, {0, -1}, 1, {-1, -1, 0, 1}},
  };
  for (const Case& c : cases) {
    LineArcList* l = lstElemNew(0);
    EXPECT_EQ(lstElemAppend(l, arcElem(c.s, c.e, {0, 0}, c.dir)), 0);
    expectBox(l, c.box[0], c.box[1], c.box[2], c.box[3]);
    lstBox2Free(l);
  }
}

// The list is full at 3, so the fourth append must grow it. With that allocation made to fail, the
// append returns -1 and count, capacity, box and items stay untouched.
TEST(Lists, FailedGrowthLeavesTheListAsItWas) {
  Pt2List* l = lstPt2New(3);
  for (int k = 0; k < 3; ++k) lstPt2Append(l, {double(k), double(k)});
  memTestFailAt(1);
  EXPECT_EQ(lstPt2Append(l, {50, 50}), -1);
  memTestFailAt(0);
  EXPECT_EQ(l->count, 3);
  EXPECT_EQ(l->capacity, 3);
  EXPECT_EQ(l->xmax, 2) << "the box did not take the lost point";
  EXPECT_EQ(l->items[2].x, 2);
  EXPECT_EQ(lstPt2Append(l, {50, 50}), 1) << "usable after the failure";
  // A retry after the failure grows 3 to 5.
  EXPECT_EQ(l->capacity, 5);
  lstBox2Free(l);
}

// Failing either of the first two allocations must make creation return null.
TEST(Lists, CreationFailsCleanlyAtEveryAllocation) {
  for (int n = 1; n <= 2; ++n) {
    memTestFailAt(n);
    EXPECT_EQ(lstSeg2New(10), nullptr) << n;
    memTestFailAt(n);
    EXPECT_EQ(lstBytesNew(10, 12), nullptr) << n;
    memTestFailAt(0);
  }
  // A record size of 0 is refused.
  EXPECT_EQ(lstBytesNew(10, 0), nullptr);
}

// Null lists are handled without crashing. Appends report -1, resets and clears report 1, pair
// clear returns null, frees do nothing, and the area is 0.
TEST(Lists, NullListsAreHandled) {
  EXPECT_EQ(lstPt2Append(nullptr, {0, 0}), -1);
  EXPECT_EQ(lstIntAppend(nullptr, 1), -1);
  EXPECT_EQ(lstRec8Append(nullptr, Rec8{}), -1);
  EXPECT_EQ(lstTri3Append(nullptr, Tri3D{}), -1);
  EXPECT_EQ(lstPt3Reset(nullptr), 1);
  EXPECT_EQ(lstRecClear(nullptr), 1);
  EXPECT_EQ(lstPairClear(nullptr), nullptr);
  lstBox2Free(static_cast<Pt2List*>(nullptr));
  lstBox3Free(static_cast<Tri3List*>(nullptr));
  lstRecFree(nullptr);
  lstBytesFree(nullptr);
  EXPECT_EQ(lstSeg2Area(nullptr, 0, 4), 0.0);
}

TEST(Lists, RecordListsKeepTheirRecords) {
  RecList* r40 = lstRec40New(0);
  // Index 2 lies past the count, yet reads zero because creation zero-fills the items.
  EXPECT_EQ(static_cast<Rec40*>(r40->items)[2].w[9], 0) << "zero-filled at creation";
  Rec40 rec{};
  for (int k = 0; k < 10; ++k) {
    rec.w[0] = k;
    EXPECT_EQ(lstRec40Append(r40, rec), 1);
  }
  EXPECT_EQ(static_cast<Rec40*>(r40->items)[7].w[0], 7);
  lstRecFree(r40);
  RecList* r12 = lstRec12New(1);
  // Requests of 1 and 2 become 3 for the 12- and 16-byte lists, while the 32-byte list keeps 2.
  // The Rec12, Rec16, Rec32 and Rec8 appends return the index.
  EXPECT_EQ(r12->capacity, 3);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(lstRec12Append(r12, Rec12{{k, k, k}}), k);
  EXPECT_EQ(lstRecClear(r12), 1);
  EXPECT_EQ(r12->count, 0);
  lstRecFree(r12);
  RecList* r16 = lstRec16New(2);
  EXPECT_EQ(r16->capacity, 3);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(lstRec16Append(r16, Rec16{{k, k, k, k}}), k);
  EXPECT_EQ(static_cast<Rec16*>(r16->items)[4].w[3], 4);
  lstRecFree(r16);
  RecList* r32 = lstRec32New(2);
  EXPECT_EQ(r32->capacity, 2);
  EXPECT_EQ(lstRec32Append(r32, Rec32{}), 0);
  lstRecFree(r32);
  int target = 5;
  RecList* pairs = lstPairNew(0);
  EXPECT_EQ(lstPairAppend(pairs, PtrValPair{&target, 2.5f}), 1);
  EXPECT_EQ(static_cast<PtrValPair*>(pairs->items)[0].ptr, &target);
  // Clearing the pair list hands back the same list.
  EXPECT_EQ(lstPairClear(pairs), pairs);
  lstRecFree(pairs);
  RecList* r8 = lstRec8New(0);
  // Appending a record of the list itself while it grows.
  lstRec8Append(r8, Rec8{{1, 2}});
  lstRec8Append(r8, Rec8{{3, 4}});
  lstRec8Append(r8, Rec8{{5, 6}});
  // The record appended is the list's own first item, given while the count is 3. The copy at
  // index 3 must still hold {1, 2}.
  EXPECT_EQ(lstRec8Append(r8, static_cast<Rec8*>(r8->items)[0]), 3);
  EXPECT_EQ(static_cast<Rec8*>(r8->items)[3].w[1], 2);
  lstRecFree(r8);
}

TEST(Lists, ByteRecordAccessRemovalAndPop) {
  // A list of 8-byte records. Five appends from capacity 0 end at capacity 6.
  ByteRecList* l = lstBytesNew(0, 8);
  ASSERT_NE(l, nullptr);
  for (int k = 0; k < 5; ++k) {
    const long long v = 10 * k;
    EXPECT_EQ(lstBytesAppend(l, &v), 1);
  }
  EXPECT_EQ(l->capacity, 6);
  EXPECT_EQ(*static_cast<long long*>(lstBytesAt(l, 4)), 40);
  // Indexes outside 0..count-1 give null.
  EXPECT_EQ(lstBytesAt(l, 5), nullptr);
  EXPECT_EQ(lstBytesAt(l, -1), nullptr);
  // Appending 8 bytes taken from the list's own record 0 copies its value 0 to index 5. A length
  // of 9 exceeds the record size and is refused with -20.
  EXPECT_EQ(lstBytesAppendN(l, lstBytesAt(l, 0), 8), 1) << "a record of the list itself";
  EXPECT_EQ(*static_cast<long long*>(lstBytesAt(l, 5)), 0);
  EXPECT_EQ(lstBytesAppendN(l, lstBytesAt(l, 0), 9), -20) << "more than a record";
  EXPECT_EQ(lstBytesAppendOk(l, nullptr, 8), 0);
  // Removing index 1 (value 10) shifts the later records down, so index 1 then holds 20. An index
  // beyond the count is refused with 0.
  EXPECT_EQ(lstBytesRemove(l, 1), 1);
  EXPECT_EQ(lstBytesRemove(l, 9), 0);
  EXPECT_EQ(l->count, 5);
  EXPECT_EQ(*static_cast<long long*>(lstBytesAt(l, 1)), 20);
  long long out = -1;
  // The pop reports 1, writes 0 into out and lowers the count.
  EXPECT_EQ(lstBytesPop(l, &out, 8), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(l->count, 4);
  while (l->count > 0) lstBytesPop(l, &out, 8);
  out = -7;
  // Popping an empty list reports 0 and leaves out unchanged.
  EXPECT_EQ(lstBytesPop(l, &out, 8), 0);
  EXPECT_EQ(out, -7);
  EXPECT_EQ(lstBytesRemove(l, 0), 0);
  // With the first allocation set to fail, lstBytesAppendOk reports 0.
  memTestFailAt(1);
  EXPECT_EQ(lstBytesAppendOk(l, &out, 8), 0);
  memTestFailAt(0);
  lstBytesFree(l);
}

// The first four segments trace the unit square counter-clockwise. The next four trace it reversed
// and in reverse order, so its signed area is -1.
TEST(Lists, SegmentAreaAndLength) {
  Seg2List* l = lstSeg2New(0);
  const Seg2D ccw[4] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}};
  for (const Seg2D& s : ccw) lstSeg2Append(l, s);
  for (int k = 3; k >= 0; --k) lstSeg2Append(l, {ccw[k].x2, ccw[k].y2, ccw[k].x1, ccw[k].y1});
  EXPECT_DOUBLE_EQ(lstSeg2Area(l, 0, 4), 1.0);
  EXPECT_DOUBLE_EQ(lstSeg2Area(l, 4, 8), -1.0);
  // One segment on the x axis encloses nothing, and a range past the count yields 0.
  EXPECT_EQ(lstSeg2Area(l, 0, 1), 0.0);
  EXPECT_EQ(lstSeg2Area(l, 6, 12), 0.0) << "a range beyond the list";
  // Eight unit segments total 8. Empty and negative ranges yield 0.
  EXPECT_DOUBLE_EQ(lstSeg2Length(l, 0, 8), 8.0);
  EXPECT_EQ(lstSeg2Length(l, 3, 3), 0.0);
  EXPECT_EQ(lstSeg2Length(l, -1, 3), 0.0);
  lstBox2Free(l);
}

// State is reset before and after each test so the dump numbering starts again at 00000000.
class TriDump : public qdtest::TempDirTest {
 protected:
  void SetUp() override { lstResetState(); }
  void TearDown() override { lstResetState(); }
};

// The dumps are numbered in the run's folder; outside a run none is written.
TEST_F(TriDump, NumberedFilesInTheRunFolder) {
  // The coordinates are printed with six decimals, so 0.0000004 prints as 0.000000 and 9.1234567
  // rounds to 9.123457.
  Tri3List* l = lstTri3New(0);
  lstTri3Append(l, Tri3D{{{1, 2, 3}, {-0.5, 0.0000004, 6}, {7, 8, 9.1234567}}});
  // Outside a run the dump still reports 1, but no file appears.
  EXPECT_EQ(lstTri3Dump(l), 1);
  EXPECT_TRUE(qdtest::folderNames().empty()) << "no run: no dump";
  qdtest::RunFolder run;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(lstTri3Dump(l), 1);
  EXPECT_EQ(qdtest::readFile(run.file("00000000.3dt")),
            "1.000000 2.000000 3.000000 -0.500000 0.000000 6.000000 7.000000 8.000000 9.123457\n");
  EXPECT_TRUE(qdtest::fileExists(run.file("00000001.3dt")));
  EXPECT_TRUE(qdtest::fileExists(run.file("00000002.3dt")));
  // A null list fails with -1 without using a number, so the next dump is 00000003.
  EXPECT_EQ(lstTri3Dump(nullptr), -1);
  EXPECT_EQ(lstTri3Dump(l), 1);
  EXPECT_TRUE(qdtest::fileExists(run.file("00000003.3dt"))) << "a failed dump keeps the counter";
  EXPECT_FALSE(qdtest::fileExists("00000000.3dt")) << "none in the current folder";
  // Writing to a path whose directory does not exist reports -1.
  EXPECT_EQ(lstTri3Write(l, "no/such/dir/x.3dt"), -1);
  lstBox3Free(l);
}
