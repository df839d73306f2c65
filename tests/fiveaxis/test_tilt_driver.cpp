// Tests of the tilt driver: cut runs against a brute-force splitter, the merge of run results, the
// modes built so far on multi-run paths, the continuity rule and the handler's copy of the
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "fiveaxis/avoid_head.h"
#include "fiveaxis/tilt_driver.h"
#include "fiveaxis/tilt_modes_direct.h"
#include "geometry/msg_capture.h"
#include "geometry/path_list.h"
#include "tilt_path_fixture.h"

namespace {

using tiltfix::pathOfClasses;
using tiltfix::PathPtr;

constexpr double kDeg = std::numbers::pi / 180.0;

// What the scripted handlers saw and what they answer.
struct Script {
  std::vector<std::vector<double>> runs;  // x of every point of each run given
  std::vector<int> answers;               // result per call; 1 once they run out
  std::vector<int> holderCheckSeen;       // the copy's holder-check switch per call
  Point3D failAxis{1, 0, 0};              // a failing handler leaves this axis on its run
};
Script& script() {
  static Script s;
  return s;
}

int scriptedHandler(int, PathList* run, SurfaceModel*, MachiningParams* copy) {
  Script& s = script();
  std::vector<double> xs;
  for (int i = 0; i < run->count; ++i) xs.push_back(run->positions[i].x);
  const std::size_t call = s.runs.size();
  s.runs.push_back(xs);
  s.holderCheckSeen.push_back(copy->holderCheck5x);
  const int answer = call < s.answers.size() ? s.answers[call] : 1;
  if (answer < 0) {
    for (int i = 0; i < run->count; ++i) run->axes[i] = s.failAxis;
  }
  return answer;
}

class TiltDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    tiltDriverResetState();
    avoidHeadResetState();
    script() = Script{};
    tilt_ = tiltParamsNew();
    ASSERT_NE(tilt_, nullptr);
    tiltParamsSet(tilt_);
    params_.tiltMode = 7;
  }
  void TearDown() override {
    tiltParamsFree(tilt_);
    tiltDriverResetState();
  }
  TiltParams* tilt_ = nullptr;
  MachiningParams params_{};
};

bool breaks(int cls) { return cls == 2 || cls == 10; }

// The runs of a class string by brute force: maximal stretches of classes other than 2 and 10.
std::vector<std::pair<int, int>> bruteRuns(const std::vector<int>& classes) {
  std::vector<std::pair<int, int>> runs;
  const int n = static_cast<int>(classes.size());
  for (int i = 0; i < n;) {
    if (breaks(classes[i])) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && !breaks(classes[j + 1])) ++j;
    runs.emplace_back(i, j);
    i = j + 1;
  }
  return runs;
}

TEST_F(TiltDriver, CutRunsMatchBruteForceOnRandomClasses) {
  tiltSetModeHandler(scriptedHandler);
  std::mt19937 rng(69);
  const int classSet[] = {0, 1, 2, 10, 5};
  for (int trial = 0; trial < 300; ++trial) {
    const int n = static_cast<int>(rng() % 24);
    std::vector<int> classes(static_cast<std::size_t>(n));
    for (int& c : classes) c = classSet[rng() % 5];
    PathPtr path(pathOfClasses(classes));
    ASSERT_NE(path, nullptr);
    const auto runs = bruteRuns(classes);

    // The next run from every start index.
    for (int start = 0; start <= n; ++start) {
      int first = -1;
      int last = -1;
      int expectFirst = -1;
      int expectLast = -1;
      for (const auto& r : runs) {
        if (r.second >= start) {
          expectFirst = std::max(r.first, start);
          expectLast = r.second;
          break;
        }
      }
      const int got = tiltNextCutRun(start, path.get(), &first, &last);
      ASSERT_EQ(got, expectFirst >= 0 ? 1 : 0) << "trial " << trial << " start " << start;
      if (got == 1) {
        EXPECT_EQ(first, expectFirst);
        EXPECT_EQ(last, expectLast);
      }
    }

    // The whole path: the handler gets every run of two or more points, a lone point becomes a gap.
    script().runs.clear();
    std::vector<std::vector<double>> expectRuns;
    std::vector<int> expectClasses = classes;
    for (const auto& r : runs) {
      if (r.first == r.second) {
        expectClasses[static_cast<std::size_t>(r.first)] = 2;
        continue;
      }
      std::vector<double> xs;
      for (int i = r.first; i <= r.second; ++i) xs.push_back(i);
      expectRuns.push_back(xs);
    }
    const int result = tiltPath(nullptr, &params_, path.get());
    EXPECT_EQ(result, n == 0 || expectRuns.empty() ? 0 : 1) << "trial " << trial;
    EXPECT_EQ(script().runs, expectRuns) << "trial " << trial;
    ASSERT_EQ(path->count, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(pathListClass(path.get(), i), expectClasses[static_cast<std::size_t>(i)]);
      EXPECT_EQ(path->positions[i].x, i);
      EXPECT_EQ(path->params[i], i);
    }
  }
}

// The one cut-run search every five-axis step shares: a start before the path counts as 0, null
// arguments find nothing, mode 8's name gives the same runs and the backward search ends on the
// last of them.
TEST_F(TiltDriver, CutRunSearchGuardsAndNames) {
  const std::vector<int> classes = {2, 0, 0, 10, 5, 2, 2, 1, 0, 0, 10};
  PathPtr path(pathOfClasses(classes));
  ASSERT_NE(path, nullptr);
  const auto runs = bruteRuns(classes);
  int first = -1;
  int last = -1;
  ASSERT_EQ(tiltNextCutRun(-3, path.get(), &first, &last), 1);
  EXPECT_EQ(first, runs.front().first);
  EXPECT_EQ(last, runs.front().second);
  EXPECT_EQ(tiltNextCutRun(0, nullptr, &first, &last), 0);
  EXPECT_EQ(tiltNextCutRun(0, path.get(), nullptr, &last), 0);
  EXPECT_EQ(tiltNextCutRun(0, path.get(), &first, nullptr), 0);
  for (int start = -1; start <= path->count; ++start) {
    int f1 = -1, l1 = -1, f2 = -1, l2 = -1;
    EXPECT_EQ(tiltNextRunByClass(path.get(), start, &f2, &l2),
              tiltNextCutRun(start, path.get(), &f1, &l1))
        << start;
    EXPECT_EQ(f1, f2) << start;
    EXPECT_EQ(l1, l2) << start;
  }
  ASSERT_EQ(tiltLastCutRun(&first, path.get(), &last), 1);
  EXPECT_EQ(first, runs.back().first);
  EXPECT_EQ(last, runs.back().second);
}

// Three runs of three points with gaps between them: 0-2, 4-6, 8-10.
std::vector<int> threeRuns() { return {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}; }

struct MergeCase {
  const char* name;
  std::vector<int> answers;
  int result;
  int count;  // points left in the path
};

class TiltMerge : public TiltDriver, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(TiltMerge, PathResultAndLength) {
  const MergeCase& c = GetParam();
  tiltSetModeHandler(scriptedHandler);
  script().answers = c.answers;
  qdtest::MessageCapture capture;
  PathPtr path(pathOfClasses(threeRuns()));
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), c.result);
  EXPECT_EQ(path->count, c.count);
  const bool failed = c.result < 0;
  EXPECT_EQ(qdtest::MessageCapture::sent(kTiltMsgProblems), failed);
  if (failed) {
    // The failing run comes back as the handler left it, and ends the path.
    for (int i = c.count - 3; i < c.count; ++i) {
      EXPECT_EQ(path->axes[i].x, script().failAxis.x) << i;
    }
    EXPECT_EQ(script().runs.size(), static_cast<std::size_t>(c.count + 1) / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Results, TiltMerge,
                         ::testing::Values(MergeCase{"TwoThenOne", {2, 1, 1}, 2, 11},
                                           MergeCase{"OneTwoOne", {1, 2, 1}, 2, 11},
                                           MergeCase{"TwoThenFail", {2, -1}, -1, 7},
                                           MergeCase{"FirstFails", {-2}, -1, 3},
                                           MergeCase{"ZeroIsSuccess", {0, 0, 0}, 1, 11}),
                         [](const ::testing::TestParamInfo<MergeCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(TiltDriver, PathOfGapsAndRunEndsIsUnchanged) {
  tiltSetModeHandler(scriptedHandler);
  const std::vector<int> classes{2, 10, 2, 2, 10};
  PathPtr path(pathOfClasses(classes));
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), 0);
  EXPECT_TRUE(script().runs.empty());
  ASSERT_EQ(path->count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pathListClass(path.get(), i), classes[i]);
  PathPtr empty(pathOfClasses({}));
  EXPECT_EQ(tiltPath(nullptr, &params_, empty.get()), 0);
}

// Without a current record the first run fails without a message and everything behind it goes.
TEST_F(TiltDriver, NoCurrentRecord) {
  tiltParamsSet(nullptr);
  qdtest::MessageCapture capture;
  PathPtr path(pathOfClasses(threeRuns()));
  EXPECT_EQ(tiltRun(path.get(), nullptr, &params_), -1);
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), -1);
  EXPECT_EQ(path->count, 3);
  EXPECT_TRUE(qdtest::capturedMessages().empty());
}

// A path of three runs with random axes tilted up to 80 degrees; gaps keep the vertical.
PathPtr randomAxesPath(std::mt19937& rng) {
  PathPtr path(pathOfClasses(threeRuns()));
  std::uniform_real_distribution<double> tilt(0.0, 80.0 * kDeg);
  std::uniform_real_distribution<double> az(-std::numbers::pi, std::numbers::pi);
  for (int i = 0; i < path->count; ++i) {
    if (pathListClass(path.get(), i) == 2) continue;
    const double t = tilt(rng);
    const double c = az(rng);
    path->axes[i] = Point3D{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
    path->axisSet[i] = 1;
  }
  return path;
}

TEST_F(TiltDriver, ModeSevenKeepsEveryAxisBitForBit) {
  std::mt19937 rng(7);
  PathPtr path = randomAxesPath(rng);
  std::vector<Point3D> before(path->axes, path->axes + path->count);
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), 1);
  ASSERT_EQ(path->count, 11);
  EXPECT_EQ(std::memcmp(before.data(), path->axes, before.size() * sizeof(Point3D)), 0);
}

TEST_F(TiltDriver, ModeThirteenLowersOnlyTiltsAboveTheMaximum) {
  std::mt19937 rng(13);
  params_.tiltMode = 13;
  params_.maxTilt = 35.0 * kDeg;
  for (int trial = 0; trial < 20; ++trial) {
    PathPtr path = randomAxesPath(rng);
    std::vector<Point3D> before(path->axes, path->axes + path->count);
    EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), 1);
    ASSERT_EQ(path->count, 11);
    for (int i = 0; i < path->count; ++i) {
      const Point3D& a = before[static_cast<std::size_t>(i)];
      const Point3D& b = path->axes[i];
      if (std::acos(a.z) <= params_.maxTilt) {
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
        continue;
      }
      // The same azimuth at the maximum tilt.
      const double c = std::atan2(a.y, a.x);
      const double m = params_.maxTilt;
      EXPECT_NEAR(b.x, std::sin(m) * std::cos(c), 1e-9) << i;
      EXPECT_NEAR(b.y, std::sin(m) * std::sin(c), 1e-9) << i;
      EXPECT_NEAR(b.z, std::cos(m), 1e-9) << i;
    }
  }
}

// Mode 6 on a multi-run path: every run point gets the closed-form axis, gaps and parameters stay.
TEST_F(TiltDriver, ModeSixGivesTheFixedAxis) {
  params_.tiltMode = 6;
  tilt_->fixAzimuth = 30.0;
  tilt_->fixTilt = 20.0;
  PathPtr path(pathOfClasses(threeRuns()));
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), 1);
  ASSERT_EQ(path->count, 11);
  const Point3D want{std::sin(20 * kDeg) * std::cos(30 * kDeg),
                     std::sin(20 * kDeg) * std::sin(30 * kDeg), std::cos(20 * kDeg)};
  for (int i = 0; i < path->count; ++i) {
    EXPECT_EQ(path->params[i], i);
    EXPECT_EQ(path->positions[i].x, i);
    const bool gap = pathListClass(path.get(), i) == 2;
    const Point3D want_i = gap ? Point3D{0, 0, 1} : want;
    EXPECT_NEAR(path->axes[i].x, want_i.x, 1e-12) << i;
    EXPECT_NEAR(path->axes[i].y, want_i.y, 1e-12) << i;
    EXPECT_NEAR(path->axes[i].z, want_i.z, 1e-12) << i;
  }
  // The end of the last run is remembered for the next one.
  EXPECT_EQ(tilt_->prevValid, 1);
  EXPECT_EQ(tilt_->lastPoint.x, 10);
  EXPECT_NEAR(tilt_->lastAxis.z, want.z, 1e-12);
  EXPECT_NEAR(tilt_->axisBefore.x, want.x, 1e-12);
}

struct ContinuityCase {
  const char* name;
  int avoidStrategy;
  double distance;  // of the run's start from the previous end
  bool sameAxis;
  int keepEnds;
};

class TiltContinuity : public TiltDriver, public ::testing::WithParamInterface<ContinuityCase> {};

TEST_P(TiltContinuity, KeepEndsOnlyForACloseRunWithAvoidance) {
  const ContinuityCase& c = GetParam();
  params_.avoidStrategy = static_cast<std::int16_t>(c.avoidStrategy);
  tilt_->prevValid = 1;
  tilt_->lastPoint = Point3D{-c.distance, 0, 0};
  tilt_->lastAxis = c.sameAxis ? Point3D{0, 0, 1} : Point3D{0.6, 0, 0.8};
  PathPtr path(pathOfClasses({0, 0, 0}));
  EXPECT_EQ(tiltRun(path.get(), nullptr, &params_), 1);
  EXPECT_EQ(avoidKeepEnds(), c.keepEnds);
  // A run of vertical axes has no angles to blend: its axes stay.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(path->axes[i].z, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiltContinuity,
                         ::testing::Values(ContinuityCase{"CloseSameAxis", 2, 0.1, true, 1},
                                           ContinuityCase{"CloseOtherAxis", 1, 0.1, false, 1},
                                           ContinuityCase{"NoAvoidance", 0, 0.1, false, 0},
                                           ContinuityCase{"JustTooFar", 3, 1.5, false, 0}),
                         [](const ::testing::TestParamInfo<ContinuityCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(TiltDriver, ContinuityDistanceIsRunState) {
  EXPECT_EQ(tiltContinuityDist(), kTiltContinuityDistAtLoad);
  tiltSetContinuityDist(4.0);
  params_.avoidStrategy = 2;
  tilt_->prevValid = 1;
  tilt_->lastPoint = Point3D{-3.0, 0, 0};
  PathPtr path(pathOfClasses({0, 0}));
  tiltRun(path.get(), nullptr, &params_);
  EXPECT_EQ(avoidKeepEnds(), 1);
  tiltDriverResetState();
  EXPECT_EQ(tiltContinuityDist(), kTiltContinuityDistAtLoad);
  EXPECT_EQ(tiltParamsGet(), nullptr);
  tiltParamsSet(tilt_);
}

// The handler works with the holder check off, except in mode 11; the caller's value stays.
TEST_F(TiltDriver, HolderCheckClearedInTheHandlersCopy) {
  tiltSetModeHandler(scriptedHandler);
  params_.holderCheck5x = 1;
  for (int mode : {7, 11, 6}) {
    script() = Script{};
    script().answers = {-1};
    params_.tiltMode = static_cast<std::int16_t>(mode);
    PathPtr path(pathOfClasses({0, 0, 0}));
    EXPECT_EQ(tiltRun(path.get(), nullptr, &params_), -1);
    ASSERT_EQ(script().holderCheckSeen.size(), 1u);
    EXPECT_EQ(script().holderCheckSeen[0], mode == 11 ? 1 : 0) << mode;
    EXPECT_EQ(params_.holderCheck5x, 1);
  }
}

// With the fixed-axis segments switched on, a run whose axes stand vertical has no azimuth to
// segment by: the run is emptied with 6007 and the path ends where the run began.
TEST_F(TiltDriver, SegmentationFailureEmptiesTheRun) {
  params_.segmentOpt = 1;
  qdtest::MessageCapture capture;
  PathPtr path(pathOfClasses(threeRuns()));
  EXPECT_EQ(tiltPath(nullptr, &params_, path.get()), -2);
  EXPECT_EQ(path->count, 0);
  EXPECT_TRUE(qdtest::MessageCapture::sent(kTiltMsgCollision));
  EXPECT_EQ(tilt_->prevValid, 0);
}

TEST_F(TiltDriver, RecordDefaults) {
  EXPECT_EQ(tilt_->prevValid, 0);
  EXPECT_EQ(tilt_->lastAxis.z, 1.0);
  EXPECT_EQ(tilt_->axisBefore.z, 0.0);
  EXPECT_EQ(tilt_->innerStep, 5.0);
  EXPECT_EQ(tilt_->cRange, 30.0);
  EXPECT_EQ(tilt_->curves, nullptr);
  TiltParams* other = tiltParamsNew();
  tiltParamsSet(other);
  tiltParamsFree(other);
  EXPECT_EQ(tiltParamsGet(), nullptr);  // freeing the current record clears it
}

}  // namespace
