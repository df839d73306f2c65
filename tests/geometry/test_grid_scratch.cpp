// Tests of the scratch block kept between computations: a computation that says how much it
// expects to need works in the block from its first run on, and a block that was too small grows
// once to what the computation took.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory_resource>

#include "geometry/bucket_grid.h"

namespace {

// The address of a list of bytes taken from a scope's memory, released with the scope.
void* takeBytes(GridScratchScope& scope, std::size_t bytes) {
  return scope.memory()->allocate(bytes, alignof(std::max_align_t));
}

// The first computation took its lists from the heap and the block was made afterwards, so that
// the second computation wrote to fresh memory again: with the expected size given, the first
// computation already works in the block that the next ones reuse.
TEST(GridScratch, ExpectedSizeServesTheFirstComputationFromTheKeptBlock) {
  GridScratch scratch(std::size_t{8} << 20);
  constexpr std::size_t kNeed = std::size_t{3} << 20;
  void* first = nullptr;
  void* second = nullptr;
  {
    GridScratchScope scope(scratch, 2 * kNeed);
    first = takeBytes(scope, kNeed);
  }
  {
    GridScratchScope scope(scratch, 2 * kNeed);
    second = takeBytes(scope, kNeed);
  }
  EXPECT_EQ(first, second);
}

// Without a guess, the block grows after the computation to what it took, and the next
// computation of the same size works in it; one inside another takes the heap.
TEST(GridScratch, BlockGrowsToWhatTheComputationTookAndIsNotLentTwice) {
  GridScratch scratch(std::size_t{8} << 20);
  constexpr std::size_t kNeed = std::size_t{1} << 20;
  {
    GridScratchScope scope(scratch);
    EXPECT_NE(takeBytes(scope, kNeed), nullptr);
  }
  void* second = nullptr;
  void* third = nullptr;
  {
    GridScratchScope scope(scratch);
    second = takeBytes(scope, kNeed);
    GridScratchScope inner(scratch, kNeed);
    EXPECT_EQ(inner.memory(), std::pmr::new_delete_resource());
  }
  {
    GridScratchScope scope(scratch);
    third = takeBytes(scope, kNeed);
  }
  EXPECT_EQ(second, third);
}

}  // namespace
