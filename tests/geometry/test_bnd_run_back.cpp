// A boundary contour that runs back over itself (a spike of no width: a segment turning back
// along the one before it) passed the readers, whose crossing search sees touching segments as
// no crossing, and failed the run later with a start contact "outside the region" naming neither
// key nor file. The run's boundary reader refuses it by the block's line; its neighbours (a
// repeated point, points going on along one line, a spike of some width) are read as before.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "geometry/kont_files.h"
#include "geometry/seg_cross.h"
#include "msg_capture.h"
#include "support/temp_dir.h"

namespace {

class BndRunBackTest : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    qdtest::TempDirTest::SetUp();
    geoResetState();
    kontResetState();
    kontFilesResetState();
  }
};

struct XY {
  double x, y;
};

// The closed contour through the points (the last runs back to the first).
std::vector<Seg2D> closedSegs(const std::vector<XY>& p) {
  std::vector<Seg2D> s;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const XY& a = p[i];
    const XY& b = p[(i + 1) % p.size()];
    s.push_back(Seg2D{a.x, a.y, b.x, b.y});
  }
  return s;
}

std::string bndOf(const std::vector<XY>& p) {
  std::ostringstream text;
  text << "; a boundary\n**BND 1\n";
  for (const XY& q : p) text << "X" << q.x << " Y" << q.y << " Z0\n";
  text << "**END\n";
  return text.str();
}

struct Case {
  const char* name;
  std::vector<XY> points;
  int turnsBack;  // the segment segContourRunsBack names (-1 none)
};

const Case kCases[] = {
    {"square", {{10, 10}, {60, 10}, {60, 60}, {10, 60}}, -1},
    {"closing segment over the first", {{10, 10}, {60, 10}, {60, 60}, {35, 10}}, 3},
    {"the first segment over the closing one", {{10, 10}, {35, 10}, {60, 60}, {60, 10}}, 3},
    {"a spike out of an edge and back",
     {{10, 10}, {60, 10}, {60, 60}, {35, 60}, {35, 90}, {35, 60}, {10, 60}},
     3},
    {"a spike turning back at a repeated point",
     {{10, 10}, {60, 10}, {60, 60}, {35, 60}, {35, 90}, {35, 90}, {35, 60}, {10, 60}},
     3},
    {"a repeated point", {{10, 10}, {60, 10}, {60, 10}, {60, 60}, {10, 60}}, -1},
    {"points going on along one line", {{10, 10}, {35, 10}, {60, 10}, {60, 60}, {10, 60}}, -1},
    {"a spike 0.01 wide",
     {{10, 10}, {60, 10}, {60, 60}, {35.01, 60}, {35, 90}, {35, 60}, {10, 60}},
     -1},
};

// The search names the segment that turns back, against the cases' known answers.
TEST(BndRunBack, FindsTheSegmentThatTurnsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Seg2D> s = closedSegs(c.points);
    EXPECT_EQ(segContourRunsBack(s.data(), static_cast<int>(s.size())), c.turnsBack);
  }
  EXPECT_EQ(segContourRunsBack(nullptr, 4), -1);
}

// The run's reader refuses a contour that turns back by its block's line, the file and why, and
// reads the others.
TEST_F(BndRunBackTest, ReaderRefusesASpikeOfNoWidthByItsBlock) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    qdtest::writeFile("b.bnd", bndOf(c.points));
    qdtest::MessageCapture capture;
    Kont2D* k = kontReadBndNamed("*BOUNDARY", "b.bnd", 1, 0);
    if (c.turnsBack < 0) {
      EXPECT_NE(k, nullptr);
      EXPECT_EQ(kontReadRefused(), 0);
      EXPECT_TRUE(qdtest::capturedMessages().empty());
    } else {
      EXPECT_EQ(k, nullptr);
      EXPECT_EQ(kontReadRefused(), 1);
      ASSERT_EQ(qdtest::capturedMessages().size(), 1u);
      EXPECT_EQ(qdtest::capturedMessages()[0],
                "1001,*BOUNDARY b.bnd:2: the block's contour runs back over itself: a spike of "
                "no width");
    }
    kontFree(k);
    geoResetState();
  }
}

}  // namespace
