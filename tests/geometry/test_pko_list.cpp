// Tests of the traced segment list: growth and boxes, all-or-nothing growth under failing
// allocation, the collinear merge, the text dump behind the debug switch and the nearest-segment
// questions.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "geometry/geo_error.h"
#include "geometry/pko_list.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {

// Builds a segment that lies flat at height z (0 by default), so most tests can give only the x
// and y values.
Seg3D seg(double x1, double y1, double x2, double y2, double z = 0.0) {
  return Seg3D{{x1, y1, z}, {x2, y2, z}};
}

class PkoListTest : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    pkoListResetState();
    geoResetState();  // the debug switch is decided afresh in each test's folder
  }
  // memTestFailAt(0) turns off the injected allocation failure, so a test that stops early does
  // not leave later allocations failing.
  void TearDown() override { memTestFailAt(0); }
};

TEST_F(PkoListTest, AppendGrowsAndKeepsTheBoxes) {
  // A requested capacity of 0 still gives room for 2. The box starts inverted (xmin DBL_MAX, zmax
  // -DBL_MAX) so the first append sets every bound.
  PkoList* list = pkoListNew(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 2);
  EXPECT_EQ(list->xmin, DBL_MAX);
  EXPECT_EQ(list->zmax, -DBL_MAX);
  std::vector<int> capacities;
  for (int i = 0; i < 5; ++i) {
    // Append returns the new index. For i = 3 the segment is (3,6,1.5)-(2,-3,1.5), so box 3 has
    // min.x 2 and max.y 6. Over all five segments the extents are xmin -1 (i=0 end), ymin -4 and
    // ymax 8 (i=4), and zmax 2 (0.5*4).
    EXPECT_EQ(pkoListAppend(list, seg(i, 2 * i, i - 1, -i, 0.5 * i), {1.0 * i, 0, 0}, i, -i), i);
    capacities.push_back(list->capacity);
  }
  // The capacities grow 2→3→4→6, each step adding half the old capacity rounded down.
  EXPECT_EQ(capacities, (std::vector<int>{2, 2, 3, 4, 6}));
  EXPECT_EQ(list->xmin, -1.0);
  EXPECT_EQ(list->ymin, -4.0);
  EXPECT_EQ(list->ymax, 8.0);
  EXPECT_EQ(list->zmax, 2.0);
  EXPECT_EQ(list->boxes[3].min.x, 2.0);
  EXPECT_EQ(list->boxes[3].max.y, 6.0);
  EXPECT_EQ(list->ids[4], 4);
  EXPECT_EQ(list->kinds[4], -4);
  EXPECT_EQ(list->vectors[2].x, 2.0);
  // pkoListAdd gives 1 for success and -1 for a null list, not an index.
  EXPECT_EQ(pkoListAdd(list, seg(0, 0, 1, 1), {}, 1, 1), 1);
  EXPECT_EQ(pkoListAdd(nullptr, seg(0, 0, 1, 1), {}, 1, 1), -1);
  // Appending one of the list's own segments while it grows.
  for (int i = 0; i < 10; ++i) pkoListAppend(list, list->segments[0], list->vectors[0], 0, 0);
  // Indices 6 to 15 hold the ten copies of segment 0, (0,0)-(-1,0). Their values show that a
  // segment read from the list survives the list growing while it is being appended.
  EXPECT_EQ(list->segments[15].end.y, 0.0);
  EXPECT_EQ(list->segments[15].start.x, 0.0);
  // A reset keeps the arrays and empties the box; the boxes can be recomputed.
  Seg3D* segments = list->segments;
  // Reset keeps the arrays, so the pointer check passes.
  EXPECT_EQ(pkoListReset(list), 1);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->segments, segments);
  EXPECT_EQ(list->xmin, DBL_MAX);
  // Recomputing boxes on an empty list reports 0.
  EXPECT_EQ(pkoListUpdateBoxes(list), 0);
  pkoListAppend(list, seg(3, 3, 5, 1), {}, 0, 0);
  // Editing a segment in place leaves its box stale until pkoListUpdateBoxes runs. Afterwards xmin
  // is 5, the new end x, which shows the extents are rebuilt from scratch and not widened from the
  // old ones.
  list->segments[0].start.x = 9;
  EXPECT_EQ(pkoListUpdateBoxes(list), 1);
  EXPECT_EQ(list->boxes[0].max.x, 9.0);
  EXPECT_EQ(list->xmax, 9.0);
  EXPECT_EQ(list->xmin, 5.0);
  EXPECT_EQ(pkoListReset(nullptr), 0);
  EXPECT_EQ(pkoListFree(nullptr), 0);
  EXPECT_EQ(pkoListFree(list), 1);
}

// Fails allocation number 1, 2, … until pkoListNew succeeds, so every allocation inside creation
// is hit once.
TEST_F(PkoListTest, FailedGrowthLeavesTheList) {
  for (long n = 1;; ++n) {
    memTestFailAt(n);
    PkoList* list = pkoListNew(2);
    memTestFailAt(0);
    if (list != nullptr) {
      pkoListFree(list);
      break;
    }
  }
  PkoList* list = pkoListNew(2);
  pkoListAppend(list, seg(0, 0, 1, 1), {}, 1, 1);
  pkoListAppend(list, seg(1, 1, 2, 0), {}, 2, 1);
  // The third append has to grow a full list of capacity 2. At each failing allocation it must
  // return a negative value and leave count, capacity, extents and earlier ids untouched. The loop
  // stops once n is past every allocation the growth needs.
  for (long n = 1;; ++n) {
    memTestFailAt(n);
    const int r = pkoListAppend(list, seg(2, 0, 7, 7), {}, 3, 1);
    memTestFailAt(0);
    if (r >= 0) break;
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->capacity, 2);
    EXPECT_EQ(list->xmax, 2.0);
    EXPECT_EQ(list->ids[1], 2);
  }
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->ids[2], 3);
  pkoListFree(list);
}

// Describes one merge case: the segments, their ids (empty means all get id 4), the range [from,
// to) passed to pkoListMergeRange, and the expected segments afterwards.
struct MergeCase {
  const char* name;
  std::vector<Seg3D> segs;
  std::vector<int> ids;
  int from, to;
  std::vector<Seg3D> expected;
};
// Test names and failure lines show the case by its name.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

// Each segment runs one unit in x along slope 0.5 and starts where the previous one ends, so all n
// lie on one line.
std::vector<Seg3D> collinear(int n) {
  std::vector<Seg3D> out;
  for (int i = 0; i < n; ++i) out.push_back(seg(i, 0.5 * i, i + 1, 0.5 * (i + 1)));
  return out;
}

class PkoMerge : public PkoListTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(PkoMerge, MergesCollinearRuns) {
  const MergeCase& c = GetParam();
  PkoList* list = pkoListNew(2);
  for (std::size_t i = 0; i < c.segs.size(); ++i) {
    const int id = c.ids.empty() ? 4 : c.ids[i];
    pkoListAppend(list, c.segs[i], {static_cast<double>(i), 0, 0}, id, 1);
  }
  const double xmax = list->xmax;
  pkoListMergeRange(list, c.from, c.to);
  ASSERT_EQ(list->count, static_cast<int>(c.expected.size()));
  for (int i = 0; i < list->count; ++i) {
    EXPECT_EQ(list->segments[i].start.x, c.expected[i].start.x) << i;
    EXPECT_EQ(list->segments[i].end.x, c.expected[i].end.x) << i;
    EXPECT_EQ(list->boxes[i].max.x, c.expected[i].end.x) << i;  // boxes recomputed
  }
  // Merging joins segments end to end without changing the list's overall extent.
  EXPECT_EQ(list->xmax, xmax);
  pkoListFree(list);
}

std::vector<Seg3D> concat(std::vector<Seg3D> a, const std::vector<Seg3D>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Five collinear segments stay as they are, while six leave one segment from x 0 to 5 plus the
// last one. In the range case, segment 0 lies outside the range and segment 8 has another slope,
// so both stay.
INSTANTIATE_TEST_SUITE_P(
    Table, PkoMerge,
    ::testing::Values(
        MergeCase{"FiveSegmentsStay", collinear(5), {}, 0, 5, collinear(5)},
        MergeCase{
            "SixCollinearLeaveTwo", collinear(6), {}, 0, 6, {seg(0, 0, 5, 2.5), seg(5, 2.5, 6, 3)}},
        MergeCase{"OtherIdsNeverMerge", collinear(6), {4, 5, 4, 5, 4, 5}, 0, 6, collinear(6)},
        MergeCase{"BendSplitsTheRun",
                  concat(collinear(3),
                         {seg(3, 1.5, 3, 5), seg(3, 5, 3, 6), seg(3, 6, 3, 7), seg(3, 7, 3, 8)}),
                  {},
                  0,
                  7,
                  {seg(0, 0, 3, 1.5), seg(3, 1.5, 3, 7), seg(3, 7, 3, 8)}},
        MergeCase{"RangeInsideTheList",
                  concat(collinear(8), {seg(20, 0, 21, 0)}),
                  {},
                  1,
                  8,
                  {seg(0, 0, 1, 0.5), seg(1, 0.5, 7, 3.5), seg(7, 3.5, 8, 4), seg(20, 0, 21, 0)}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Each line holds start, end and vector with three decimals, then id and kind. For example,
// -12.3456 is written as -12.346. A null list or a path that cannot be opened gives -1.
TEST_F(PkoListTest, WriteAndDumpBehindTheDebugSwitch) {
  PkoList* list = pkoListNew(2);
  pkoListAppend(list, Seg3D{{0, 0, 0}, {1, 2, 3}}, {0.5, 0, -1}, 7, -2);
  pkoListAppend(list, Seg3D{{1, 2, 3}, {-12.3456, 0, 3}}, {0, 0, 0}, -1, 0);
  ASSERT_EQ(pkoListWrite(list, "a.txt"), 1);
  EXPECT_EQ(qdtest::readFile("a.txt"),
            "0.000 0.000 0.000 1.000 2.000 3.000 0.500 0.000 -1.000 7  -2\n"
            "1.000 2.000 3.000 -12.346 0.000 3.000 0.000 0.000 0.000 -1  0\n");
  EXPECT_EQ(pkoListWrite(nullptr, "a.txt"), -1);
  EXPECT_EQ(pkoListWrite(list, "no_such_folder/a.txt"), -1);
  // Debug off: nothing written, success.
  EXPECT_EQ(pkoListDump(list), 1);
  EXPECT_FALSE(qdtest::fileExists("00000000.pko"));
  pkoListFree(list);
}

// The dumps are numbered in the run's folder; outside a run none is written and the counter stays.
TEST_F(PkoListTest, DumpNumbersItsFilesInTheRunFolder) {
  qdtest::DebugSwitch debug;
  ASSERT_EQ(geoDebugOn(), 1);
  PkoList* list = pkoListNew(2);
  pkoListAppend(list, seg(0, 0, 1, 1), {}, 1, 1);
  EXPECT_EQ(pkoListDump(list), 1);
  // With debug on but no run folder, the dump still reports 1 and writes nothing.
  EXPECT_EQ(qdtest::folderNames(), (std::vector<std::string>{"home"})) << "no run: no dump";
  {
    qdtest::RunFolder run;
    EXPECT_EQ(pkoListDump(list), 1);
    EXPECT_EQ(pkoListDump(list), 1);
    EXPECT_TRUE(qdtest::fileExists(run.file("00000000.pko")));
    EXPECT_TRUE(qdtest::fileExists(run.file("00000001.pko")));
    EXPECT_EQ(pkoListDump(nullptr), -1);  // the counter stays
    EXPECT_EQ(pkoListDump(list), 1);
    EXPECT_TRUE(qdtest::fileExists(run.file("00000002.pko")));
    // Resetting the module state restarts the numbering. The dump after it rewrites 00000000.pko,
    // which must match 00000002.pko because both come from the same list.
    pkoListResetState();
    EXPECT_EQ(pkoListDump(list), 1);
    EXPECT_EQ(qdtest::readFile(run.file("00000000.pko")),
              qdtest::readFile(run.file("00000002.pko")));
    EXPECT_FALSE(qdtest::fileExists("00000000.pko")) << "none in the current folder";
  }
  pkoListFree(list);
}

// With zero segments the result is 0 and the index is left alone. Distances are taken in x and y
// only. The point (5,2.5) is 2.5 from both segment 0 and segment 2, and the lower index wins.
TEST_F(PkoListTest, NearestSegmentAndFacingStep) {
  const std::vector<Seg3D> segs = {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(0, 5, 10, 5, 7)};
  int index = -9;
  EXPECT_EQ(geoNearestSeg3D(segs.data(), 0, {1, 1, 0}, &index), 0.0);
  EXPECT_EQ(index, -9);
  EXPECT_DOUBLE_EQ(geoNearestSeg3D(segs.data(), 3, {5, 4, -50}, &index), 1.0);  // z ignored
  EXPECT_EQ(index, 2);
  EXPECT_DOUBLE_EQ(geoNearestSeg3D(segs.data(), 3, {5, 2.5, 0}, &index), 2.5);
  EXPECT_EQ(index, 0);  // the first of equal distances
  PkoList* list = pkoListNew(3);
  for (const Seg3D& s : segs) pkoListAppend(list, s, {}, 0, 1);
  // A step ending next to the bottom segment, along it: facing; across it: not.
  EXPECT_EQ(geoNearSegFacing(list, 0, 3, seg(3, 0.005, 4, 0.005), 0.01), 1);
  EXPECT_EQ(geoNearSegFacing(list, 0, 3, seg(4, 1, 4, 0.005), 0.01), 0);
  EXPECT_EQ(geoNearSegFacing(list, 0, 3, seg(3, 0.5, 4, 0.5), 0.01), 0);  // too far
  EXPECT_EQ(geoNearSegFacing(list, 1, 3, seg(3, 0.005, 4, 0.005), 0.01), 0);
  EXPECT_EQ(geoNearSegFacing(list, 2, 2, seg(3, 5, 4, 5), 0.01), 0);
  EXPECT_EQ(geoNearSegFacing(list, -5, 99, seg(3, 5, 4, 5), 0.01), 1);  // range clamped
  EXPECT_EQ(geoNearSegFacing(nullptr, 0, 3, seg(3, 5, 4, 5), 0.01), 0);
  pkoListFree(list);
}

}  // namespace
