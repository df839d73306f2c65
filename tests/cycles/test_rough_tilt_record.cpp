// The roughing fills the tilt record from the configuration before the controller runs, and a
// later job starts with the driver's run state anew.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "cycle_job.h"
#include "cycles/rpx5_record.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/tilt_driver.h"
#include "rough_fake.h"

namespace {

class RoughTiltRecord : public qdtest::CycleJobTest {
 protected:
  // Runs qdRpx5 on a ".CFG" job with a tool of radius 5 (unit factor 2) and the lines given.
  const qdtest::FakeCall& runCfg(const std::string& lines, const char* name) {
    qdtest::writeFile(std::string(name) + ".CFG",
                      "*FRRADIUS 5\n*APPROX part.qdx\n*TMP_DIR tmpd\n" + lines);
    EXPECT_EQ(run(rpx5CycleRecord(), std::string(name) + ".CFG"), kRunOk) << lines;
    EXPECT_EQ(qdtest::fakeControl().calls.size(), 1u);
    return qdtest::fakeControl().calls.back();
  }
};

TEST_F(RoughTiltRecord, FilledFromTheConfiguration) {
  qdtest::FakeControlScope fake;
  const qdtest::FakeCall& call = runCfg(
      "*TILT_STRATEGY 6\n*TILTFIX_XY 30\n*TILTFIX_Z 12\n*SEITE -1\n*TILT_OFFSET 3\n"
      "*CRANGE 40\n*COLL_CONTINUE 1\n*ATEST 0\n*TILT_THROUGH 1\n*TILT_SHORTEST_3D 1\n"
      "*PLANE_ANGLE 45\n*CTEST 1\n",
      "fixed");
  ASSERT_EQ(call.hasTilt, 1);
  const TiltParams& t = call.tilt;
  EXPECT_EQ(t.fixAzimuth, 30.0);
  EXPECT_EQ(t.fixTilt, 12.0);
  EXPECT_EQ(t.side, -1);
  EXPECT_DOUBLE_EQ(t.offsetDist, 6.0);  // a length, scaled by 10 / 5
  EXPECT_EQ(t.cRange, 40.0);
  EXPECT_EQ(t.collContinue, 1);
  EXPECT_EQ(t.aTest, 0);
  EXPECT_EQ(t.tiltThrough, 1);
  EXPECT_EQ(t.shortest3D, 1);
  EXPECT_DOUBLE_EQ(t.planeAngle, std::numbers::pi / 4);
  EXPECT_EQ(t.prevValid, 0);
  EXPECT_EQ(t.innerStep, 5.0);
  // Mode 6 switches the C test off, so the mode stays 6.
  EXPECT_EQ(call.params.tiltMode, 6);
  // The record is released when the run ends.
  EXPECT_EQ(tiltParamsGet(), nullptr);
}

// The automatic strategy widens the continuity distance to 2 x "*VERTZUSTEL"; the next job starts
// from 1.5 again, and the segment tilt of a job with fixed-axis segments does not carry over.
TEST_F(RoughTiltRecord, ContinuityDistanceAndSegmentTiltAreRunState) {
  qdtest::FakeControlScope fake;
  const qdtest::FakeCall first =
      runCfg("*TILT_STRATEGY 12\n*VERTZUSTEL 1.5\n*TILT_AUTO_SEG 7\n*SEG_OPT 1\n", "auto");
  EXPECT_DOUBLE_EQ(first.continuityDist, 2 * 1.5 * 2);
  EXPECT_EQ(first.tilt.autoCells, 7);
  EXPECT_EQ(connectGetSegmentTilt(nullptr), 1);
  qdtest::fakeControl().calls.clear();
  const qdtest::FakeCall second = runCfg("*TILT_STRATEGY 7\n*SEG_OPT 0\n", "kept");
  EXPECT_EQ(second.continuityDist, kTiltContinuityDistAtLoad);
  EXPECT_EQ(second.tilt.autoCells, 0);
  EXPECT_EQ(connectGetSegmentTilt(nullptr), 0);
}

}  // namespace
