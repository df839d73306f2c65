// test_rough5x_progress.cpp - the share of a toolpath's work done (message 3010): the points of the
// runs before, the steps of a tilted run in turn, the emission's points counted through its point
// callback, which the run's end puts back; whole percents each once, rising, never 100; nothing
// for a toolpath of a few points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/emit_point.h"
#include "cycles/rough5x_progress.h"
#include "geometry/msg_capture.h"

namespace {

int pointsSeen = 0;
int countPoint(Point3D*, int) {
  ++pointsSeen;
  return 0;
}

// The percents of the 3010 messages captured.
std::vector<int> sharesSent() {
  std::vector<int> out;
  for (const std::string& m : qdtest::capturedMessages()) {
    if (m.rfind("3010,", 0) == 0) out.push_back(std::stoi(m.substr(5)));
  }
  return out;
}

}  // namespace

TEST(Rough5xProgress, SharesOfTheStepsAndTheEmissionsPoints) {
  const qdtest::MessageCapture capture;
  rough5xProgressResetState();
  emitSetCallbacks(countPoint, nullptr, nullptr);
  pointsSeen = 0;
  // A toolpath of 1000 points whose second half is one tilted run.
  rough5xProgressToolpath(1000);
  rough5xProgressRun(0, 500);  // an upright run: no step, nothing sent
  rough5xProgressRunEnd();
  EXPECT_TRUE(sharesSent().empty());
  rough5xProgressRun(500, 500);
  rough5xProgressStep(Rough5xStep::kTilt);    // 500 of 1000 done
  rough5xProgressStep(Rough5xStep::kCheck);   // and the tilt step's share of the run
  rough5xProgressStep(Rough5xStep::kSpread);  // and the tool check's
  rough5xProgressStep(Rough5xStep::kEmit);    // and the spreading's
  const std::vector<int> steps = sharesSent();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], 50);
  for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_GT(steps[k], steps[k - 1]);
  // The emission's points come through the counter to the callback it stands before.
  ASSERT_NE(emitState().point, countPoint);
  Point3D p{0, 0, 0};
  for (int k = 0; k < 600; ++k) emitState().point(&p, 1);
  EXPECT_EQ(pointsSeen, 600);
  const std::vector<int> all = sharesSent();
  ASSERT_GT(all.size(), steps.size());
  for (std::size_t k = steps.size(); k < all.size(); ++k) {
    EXPECT_EQ(all[k], all[k - 1] + 1) << "each percent once";
  }
  EXPECT_EQ(all.back(), 99) << "the emission's points past the run's: all but the last percent";
  rough5xProgressRunEnd();
  EXPECT_EQ(emitState().point, countPoint) << "the run's end puts the callback back";
  emitClearCallbacks();
}

TEST(Rough5xProgress, AToolpathOfAFewPointsSendsNothing) {
  const qdtest::MessageCapture capture;
  rough5xProgressResetState();
  rough5xProgressToolpath(199);
  rough5xProgressRun(0, 199);
  for (const Rough5xStep s :
       {Rough5xStep::kTilt, Rough5xStep::kCheck, Rough5xStep::kSpread, Rough5xStep::kEmit}) {
    rough5xProgressStep(s);
  }
  rough5xProgressRunEnd();
  EXPECT_TRUE(sharesSent().empty());
}
