// A stop asked while a dense outline is offset: the self-crossing search, the classification of
// the crossings and the tracing of the loops poll the interrupt check, so the offset of a star of
// a thousand narrow spikes (seventeen thousand crossings) ends at the poll that asks, fails without
// a message, and gives the same loops as before when no poll asks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "framework/messages.h"
#include "offset_oracles.h"
#include "pocket/contour_offset.h"
#include "pocket/engine_state.h"

namespace {

int stopPoll = 0;  // the poll that answers "stop now"; 0: none does
int pollsSeen = 0;
int stopAtPoll() { return ++pollsSeen == stopPoll ? 1 : 0; }

// A star of n points about (50, 50) alternating between the radii outer and inner.
std::vector<ContourElement> star(int n, double outer, double inner) {
  std::vector<Point2D> p;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, r = i % 2 == 0 ? outer : inner;
    p.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
  }
  return pocktest::polygon(p);
}

struct Offset {
  int result = 0;
  std::vector<std::vector<ContourElement>> loops;
};

// The counter-clockwise star offset inward by d, its loops copied out.
Offset offsetInward(const std::vector<ContourElement>& src, double d) {
  std::vector<ContourElement> out(4 * kContMaxElements);
  std::vector<ContourElement*> contours(kOffsetMaxLoops + 1);
  std::vector<int> counts(kOffsetMaxLoops + 1);
  Offset o;
  o.result = contOffset(src.data(), static_cast<int>(src.size()), 1, d, out.data(),
                        static_cast<int>(out.size()), nullptr, contours.data(), counts.data());
  for (int k = 0; k < o.result; ++k) o.loops.emplace_back(contours[k], contours[k] + counts[k]);
  return o;
}

class OffsetStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pockRunReset();
    pockResetSettings();
  }
  void TearDown() override {
    out3dSetBreakCheck(nullptr);
    pockRunReset();
  }
};

TEST_F(OffsetStopTest, DenseStarStopsAtThePollThatAsks) {
  const std::vector<ContourElement> src = star(1000, 45, 30);
  const Offset plain = offsetInward(src, 4.4);
  ASSERT_GE(plain.result, 1);

  out3dSetBreakCheck(stopAtPoll);
  stopPoll = 0;
  pollsSeen = 0;
  const Offset polled = offsetInward(src, 4.4);
  const int polls = pollsSeen;
  // Polling changes nothing: the same loops, element for element.
  ASSERT_EQ(polled.result, plain.result);
  for (std::size_t k = 0; k < plain.loops.size(); ++k) {
    ASSERT_EQ(polled.loops[k].size(), plain.loops[k].size()) << k;
    for (std::size_t i = 0; i < plain.loops[k].size(); ++i) {
      EXPECT_TRUE(contElemsEqual(polled.loops[k][i], plain.loops[k][i])) << k << ' ' << i;
    }
  }
  // Search, classification and tracing each poll many times over this star.
  EXPECT_GE(polls, 100);

  for (const int at : {1, 2, polls / 3, polls}) {
    pockRunReset();
    pockResetSettings();
    stopPoll = at;
    pollsSeen = 0;
    const Offset stopped = offsetInward(src, 4.4);
    EXPECT_EQ(stopped.result, -1) << "stop at poll " << at << " of " << polls;
    EXPECT_EQ(pollsSeen, at) << "no poll after the one that asked";
    EXPECT_EQ(pockFirstCode(), 0) << "a stop is no fault: no message, at poll " << at;
  }
}

}  // namespace
