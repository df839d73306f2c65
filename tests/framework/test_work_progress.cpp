// test_work_progress.cpp - the shares of nested loops make one fraction of a piece of work: each
// share divides the units its parent has in work, a hook hears every move, the fraction is read
// from any depth, and a nest deeper than its limit or cut by a reset stays sound.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/work_progress.h"

namespace {

std::vector<double>& heard() {
  static std::vector<double> fractions;
  return fractions;
}
void hear() { heard().push_back(workShareFraction(0)); }

}  // namespace

// A loop of 4 units whose second and third units are a loop of 10, whose fourth unit is a loop
// of 5: the fraction of each step is the units done, each worth its share of the units above.
TEST(WorkShare, NestedLoopsMakeOneFraction) {
  workProgressResetState();
  heard().clear();
  workShareSetHook(hear);
  {
    WorkShare outer(4);
    outer.at(1, 4, 2);  // a quarter done, the next half in work
    EXPECT_DOUBLE_EQ(workShareFraction(0), 0.25);
    {
      WorkShare middle(10);
      middle.at(3);  // 3 of 10 of that half
      EXPECT_DOUBLE_EQ(workShareFraction(0), 0.25 + 0.5 * 0.3);
      {
        WorkShare inner(5);
        inner.at(2);  // 2 of 5 of the fourth tenth
        EXPECT_DOUBLE_EQ(workShareFraction(0), 0.25 + 0.5 * (0.3 + 0.1 * 0.4));
        EXPECT_DOUBLE_EQ(workShareFraction(1), 0.3 + 0.1 * 0.4) << "the fraction of the middle";
        EXPECT_DOUBLE_EQ(workShareFraction(2), 0.4) << "and of the inner loop alone";
      }
      // The inner loop ended: its unit is the middle's own until the middle moves on.
      EXPECT_DOUBLE_EQ(workShareFraction(0), 0.25 + 0.5 * 0.3);
      middle.at(12);  // beyond the count: all of it
      EXPECT_DOUBLE_EQ(workShareFraction(0), 0.75);
    }
    // A list that grew: 3 of 6 units is half, whatever the count was.
    outer.at(3, 6);
    EXPECT_DOUBLE_EQ(workShareFraction(0), 0.5);
  }
  EXPECT_EQ(workShareDepth(), 0);
  EXPECT_DOUBLE_EQ(workShareFraction(0), 0.0) << "no share in work";
  // Every move was heard (each share's start too), each fraction within 0 to 1.
  ASSERT_EQ(heard().size(), 8u);
  for (double f : heard()) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  EXPECT_DOUBLE_EQ(heard()[5], 0.25 + 0.5 * (0.3 + 0.1 * 0.4));
}

// Shares nested past the limit tell nothing and leave the nest as it was when they end; a loop
// that moves on ends the shares begun inside its last unit; a reset cuts the nest, and the shares
// alive then end without harm.
TEST(WorkShare, ADeepNestAMissedEndAndAResetStaySound) {
  workProgressResetState();
  {
    std::vector<std::unique_ptr<WorkShare>> nest;
    for (int k = 0; k < kWorkShareDepth + 3; ++k) nest.push_back(std::make_unique<WorkShare>(2));
    const double before = workShareFraction(0);
    nest.back()->at(1);  // beyond the limit: nothing moves
    EXPECT_DOUBLE_EQ(workShareFraction(0), before);
    nest[kWorkShareDepth - 1]->at(1);  // the deepest that counts: half of its parent's unit
    EXPECT_DOUBLE_EQ(workShareFraction(kWorkShareDepth - 1), 0.5);
    while (!nest.empty()) nest.pop_back();  // the deepest end first
    EXPECT_EQ(workShareDepth(), 0);
  }
  {
    WorkShare outer(2);
    auto inner = std::make_unique<WorkShare>(4);
    inner->at(2);
    outer.at(1);  // moved on while the inner share lives: it ended with its unit
    EXPECT_EQ(workShareDepth(), 1);
    EXPECT_DOUBLE_EQ(workShareFraction(0), 0.5);
    inner->at(3);  // no longer told
    EXPECT_DOUBLE_EQ(workShareFraction(0), 0.5);
    inner.reset();
    EXPECT_EQ(workShareDepth(), 1);
    workProgressResetState();  // a run starts while the loop is in work
    EXPECT_EQ(workShareDepth(), 0);
    outer.at(1);  // the cut share tells nothing
    EXPECT_DOUBLE_EQ(workShareFraction(0), 0.0);
  }
  EXPECT_EQ(workShareDepth(), 0);
  EXPECT_EQ(workShareHook(), nullptr);
}
