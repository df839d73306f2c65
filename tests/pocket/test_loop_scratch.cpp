// The offset buffer sets kept for the run: nested borrowers get sets of their own with the room
// asked for and zero tables, a set given back is lent again without a new allocation, borrowers
// beyond the pool get sets of their own, and the run reset frees the pool. An offset into a set
// an earlier borrower filled with garbage returns the same loops, byte for byte, as one into a
// zeroed buffer of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cycles/rough_job.h"
#include "cycles/run_reset.h"
#include "offset_oracles.h"
#include "pocket/contour_offset.h"
#include "pocket/engine_state.h"
#include "pocket/loop_scratch.h"

namespace {
using pocktest::polygon;

class LoopScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loopScratchResetState();
    pockRunReset();
    contOffsetResetState();
    pockEngine().pockToolRadius = 5;
  }
  void TearDown() override {
    loopScratchResetState();
    contOffsetResetState();
    pockRunReset();
  }
};

// The bytes of an element's fields (all but the padding at its end).
constexpr std::size_t kFields = offsetof(ContourElement, dir) + sizeof(std::int32_t);

// Fills a borrowed set with a byte pattern over its whole room and table.
void dirty(const LoopScratch& s, int tableSize) {
  std::memset(static_cast<void*>(s.out()), 0xA5, sizeof(ContourElement) * s.capacity());
  std::memset(static_cast<void*>(s.loops()), 0xA5, sizeof(ContourElement*) * tableSize);
  std::memset(static_cast<void*>(s.counts()), 0xA5, sizeof(int) * tableSize);
}

bool tableZero(const LoopScratch& s, int tableSize) {
  for (int i = 0; i < tableSize; ++i) {
    if (s.loops()[i] != nullptr || s.counts()[i] != 0) return false;
  }
  return true;
}

TEST_F(LoopScratchTest, NestedBorrowersReuseAndReset) {
  EXPECT_EQ(loopScratchKeptBytes(), 0u);
  const ContourElement* first = nullptr;
  {
    LoopScratch a;
    ASSERT_TRUE(a.borrow(1000, kOffsetMaxLoops + 1));
    EXPECT_EQ(a.capacity(), 1000);
    EXPECT_TRUE(tableZero(a, kOffsetMaxLoops + 1));
    dirty(a, kOffsetMaxLoops + 1);
    first = a.out();
    // Ten at once, more than the pool keeps: each its own, the whole room writable.
    std::vector<LoopScratch> inner(10);
    for (LoopScratch& s : inner) {
      ASSERT_TRUE(s.borrow(500, 7));
      EXPECT_EQ(s.capacity(), 500);
      EXPECT_TRUE(tableZero(s, 7));
      EXPECT_NE(s.out(), a.out());
      dirty(s, 7);
    }
    for (std::size_t i = 1; i < inner.size(); ++i) EXPECT_NE(inner[i].out(), inner[i - 1].out());
  }
  const std::size_t kept = loopScratchKeptBytes();
  EXPECT_GE(kept, 1000 * sizeof(ContourElement));
  EXPECT_LT(kept, 10 * 1000 * sizeof(ContourElement));
  {
    // Given back: the same buffer again, the room as asked, the table zero again.
    LoopScratch b;
    ASSERT_TRUE(b.borrow(800, kOffsetMaxLoops + 1));
    EXPECT_EQ(b.out(), first);
    EXPECT_EQ(b.capacity(), 800);
    EXPECT_TRUE(tableZero(b, kOffsetMaxLoops + 1));
    EXPECT_EQ(loopScratchKeptBytes(), kept);
  }
  LoopScratch bad;
  EXPECT_FALSE(bad.borrow(-1, kOffsetMaxLoops + 1));
  loopScratchResetState();
  {
    // A release frees the sets given back and keeps the one borrowed, whole.
    LoopScratch held;
    ASSERT_TRUE(held.borrow(300, 3));
    {
      LoopScratch back;
      ASSERT_TRUE(back.borrow(500, 3));
    }
    EXPECT_EQ(loopScratchKeptBytes(), 800 * sizeof(ContourElement));
    loopScratchRelease();
    EXPECT_EQ(loopScratchKeptBytes(), 300 * sizeof(ContourElement));
    dirty(held, 3);
  }
  loopScratchResetState();
  EXPECT_EQ(loopScratchKeptBytes(), 0u);
}

// A roughing run's pocketing gives the pool's sets back level by level: nothing is kept after the
// run. Kept for the run, they held their largest pages to its end (a roughing run of 248,000
// triangles peaked 9 MB higher, 11 %).
TEST_F(LoopScratchTest, NothingIsKeptAfterARoughingRun) {
  qdtest::ScopedTempDir dir;
  qdtest::writeBoxOnPlate("part.stl");
  qdtest::writeRoughJob("pool", 10, 4, 15);
  const tpc::Path path = qdtest::checkedRoughRun("pool", 10);
  EXPECT_FALSE(path.moves.empty());
  EXPECT_EQ(loopScratchKeptBytes(), 0u);
  cyc3dResetRunState(nullptr);  // the run's state goes back for the suites after this one
}

// A dumbbell whose neck closes at distance 3: two loops inward at 4.
TEST_F(LoopScratchTest, DirtySetGivesTheSameLoops) {
  const std::vector<ContourElement> src = polygon({{0, 0},
                                                   {30, 0},
                                                   {30, 12},
                                                   {40, 12},
                                                   {40, 0},
                                                   {70, 0},
                                                   {70, 30},
                                                   {40, 30},
                                                   {40, 18},
                                                   {30, 18},
                                                   {30, 30},
                                                   {0, 30}});
  const int n = static_cast<int>(src.size());
  constexpr int kRoom = 2 * kContMaxElements + 2;
  std::vector<ContourElement> out(kRoom);
  std::vector<ContourElement*> loops(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  ContourElement* end = nullptr;
  const int k =
      contOffset(src.data(), n, 1, 4.0, out.data(), kRoom, &end, loops.data(), counts.data());
  ASSERT_EQ(k, 2);
  {
    LoopScratch d;
    ASSERT_TRUE(d.borrow(kRoom, kOffsetMaxLoops + 1));
    dirty(d, kOffsetMaxLoops + 1);
  }
  LoopScratch s;
  ASSERT_TRUE(s.borrow(kRoom, kOffsetMaxLoops + 1));
  ContourElement* sEnd = nullptr;
  ASSERT_EQ(contOffset(src.data(), n, 1, 4.0, s.out(), s.capacity(), &sEnd, s.loops(), s.counts()),
            k);
  EXPECT_EQ(sEnd - s.out(), end - out.data());
  for (int j = 0; j < k; ++j) {
    ASSERT_EQ(s.counts()[j], counts[static_cast<std::size_t>(j)]) << j;
    EXPECT_EQ(s.loops()[j] - s.out(), loops[static_cast<std::size_t>(j)] - out.data()) << j;
    for (int e = 0; e < s.counts()[j]; ++e) {
      EXPECT_EQ(std::memcmp(&s.loops()[j][e], &loops[static_cast<std::size_t>(j)][e], kFields), 0)
          << j << " " << e;
    }
  }
}
}  // namespace
