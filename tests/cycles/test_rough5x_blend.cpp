// The three- or five-axis decision of a run and the blending of its tilt: posts beside a straight
// run make a vertical holder collide over short stretches; the stretch that keeps its tilt must
// hold every colliding point (found here by plan distance), and the tilt must fade with the
// cosine over the fan distance on both sides and be exactly vertical beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "box_part.h"
#include "cycles/rough5x_blend.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_setup.h"
#include "cycles/run_reset.h"
#include "fiveaxis/tilt_driver.h"
#include "framework/global_params.h"
#include "geometry/msg_capture.h"
#include "geometry/tool_axis.h"
#include "model/holder_path_check.h"
#include "model/model_fixture.h"
#include "output/out3d_state.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {

// Ball of radius 5 whose holder drop band reaches radius 8 (shank diameter 16).
constexpr double kBand = 8.0;
constexpr double kTilt = 0.3;
constexpr double kRunLength = 200.0;
constexpr double kPostY0 = 6.0;  // posts stand from y = 6 (beside the cutter, under the band)

struct Post {
  double x0, x1;
};

CutterShape ballOnShank() {
  CutterShape c = qdtest::makeCutter(1, 5, 5);
  c.taperLength = 2;
  c.bandLength = 3;
  c.shankDiameter = 16;
  return c;
}

struct PostScene {
  std::unique_ptr<qdtest::TriModel> model;
  MachiningParams params{};
  explicit PostScene(const std::vector<Post>& posts) {
    std::vector<Tri3D> tris;
    for (const Post& p : posts) {
      const auto box = qdtest::boxMesh(p.x0, kPostY0, p.x1, kPostY0 + 14, 30);
      tris.insert(tris.end(), box.begin(), box.end());
    }
    model = std::make_unique<qdtest::TriModel>(tris, ballOnShank());
    params.tool = machiningToolAtLoad();
    params.tool.radius = 5;
    params.tool.shankDiameter = 16;
    params.maxStep = 10;
    params.minStep = 0.005;
  }
};

// The run along x at y = 0, z = 1, a point every unit, every axis tilted by kTilt toward -y.
PathList* tiltedRun() {
  const int n = static_cast<int>(kRunLength) + 1;
  PathList* run = pathListNew(n, 1);
  const Point3D axis = holderAxisFromTilt({0, -1, 0}, kTilt);
  for (int i = 0; i < n; ++i) pathListInsert(run, i, {double(i), 0, 1}, 1, &axis, 1);
  return run;
}

// Plan distance from (x, 0) to a post.
double postDistance(double x, const Post& p) {
  const double dx = std::max({p.x0 - x, 0.0, x - p.x1});
  return std::hypot(dx, kPostY0);
}

double tiltOf(const Point3D& a) { return std::acos(std::clamp(a.z, -1.0, 1.0)); }

class Rough5xBlend : public ::testing::Test {
 protected:
  void SetUp() override { cyc3dResetRunState(nullptr); }
  void TearDown() override { cyc3dResetRunState(nullptr); }
};

struct BlendCase {
  const char* name;
  std::vector<Post> posts;
  double fan;
  int stretches;  // tilted stretches left
  bool fromStart, toEnd;
};

// Posts near the middle, two close posts (their stretches joined), two far apart (vertical
// between), a post near each end (the tilt reaches the end), no post (all vertical).
TEST_F(Rough5xBlend, TiltKeptWhereTheHolderCollidesAndFadedOverTheFanDistance) {
  const BlendCase cases[] = {
      {"one post", {{98, 102}}, 30, 1, false, false},
      {"two posts closer than 2a", {{60, 64}, {110, 114}}, 30, 1, false, false},
      {"two posts farther than 2a", {{60, 64}, {150, 154}}, 30, 2, false, false},
      {"post near the start", {{20, 24}}, 30, 1, true, false},
      {"post near the end", {{176, 180}}, 30, 1, false, true},
      {"no post", {}, 30, 0, false, false},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostScene s(c.posts);
    PathList* run = tiltedRun();
    qdtest::MessageCapture capture;
    ASSERT_EQ(rough5xBlendTilt(&s.model->m, &s.params, run, c.fan), 1);
    EXPECT_TRUE(qdtest::capturedMessages().empty());  // the checks run quietly
    const int n = run->count;
    ASSERT_EQ(n, static_cast<int>(kRunLength) + 1);
    std::vector<char> full(n);
    for (int i = 0; i < n; ++i) {
      full[i] = std::fabs(tiltOf(run->axes[i]) - kTilt) < 1e-12 ? 1 : 0;
      EXPECT_EQ(pathListClass(run, i), 0) << i;
      EXPECT_DOUBLE_EQ(run->params[i], i);
    }
    // Every point where the vertical holder's band reaches a post keeps its tilt.
    for (int i = 0; i < n; ++i) {
      for (const Post& p : c.posts) {
        if (postDistance(i, p) < kBand - 0.01) {
          EXPECT_TRUE(full[i]) << "colliding x " << i;
        }
      }
    }
    // The tilted stretches, and the fade around them.
    std::vector<std::pair<int, int>> stretches;
    for (int i = 0; i < n; ++i) {
      if (full[i] != 0 && (i == 0 || full[i - 1] == 0)) stretches.push_back({i, i});
      if (full[i] != 0) stretches.back().second = i;
    }
    ASSERT_EQ(static_cast<int>(stretches.size()), c.stretches);
    if (c.stretches > 0) {
      EXPECT_EQ(stretches.front().first == 0, c.fromStart);
      EXPECT_EQ(stretches.back().second == n - 1, c.toEnd);
    }
    // An end inside the run lies no farther out than the colliding points widened by the holder
    // check's trim (cutter radius 5, and the point that passes it).
    auto nearPost = [&](double x) {
      bool near = false;
      for (const Post& p : c.posts) near = near || postDistance(x, p) < kBand;
      return near;
    };
    for (const auto& [a, b] : stretches) {
      if (a > 0) {
        EXPECT_TRUE(nearPost(a + 7.0)) << a;
      }
      if (b < n - 1) {
        EXPECT_TRUE(nearPost(b - 7.0)) << b;
      }
    }
    for (int i = 0; i < n; ++i) {
      if (full[i] != 0) continue;
      double d = 1e300;
      for (const auto& [a, b] : stretches) d = std::min({d, std::fabs(i - a), std::fabs(i - b)});
      const Point3D& axis = run->axes[i];
      if (d < c.fan) {
        const double f = (std::cos(std::numbers::pi * d / c.fan) + 1) / 2;
        EXPECT_NEAR(tiltOf(axis), f * kTilt, 1e-9) << "x " << i;
        if (tiltOf(axis) > 1e-6) {
          EXPECT_NEAR(std::atan2(axis.y, axis.x), -std::numbers::pi / 2, 1e-9);
        }
      } else {
        EXPECT_EQ(axis.x, 0.0) << "x " << i;
        EXPECT_EQ(axis.y, 0.0) << "x " << i;
        EXPECT_EQ(axis.z, 1.0) << "x " << i;
      }
    }
    pathListFree(run);
  }
}

// The decision: a free run stays vertical; a run whose vertical holder collides is not free. Both
// leave the class bytes cleared (the drop collides already in the first check).
TEST_F(Rough5xBlend, HolderFreeAsksBothChecks) {
  {
    PostScene s({});
    PathList* run = tiltedRun();
    pathListSetClass(run, 5, kPathClassHolder);
    EXPECT_EQ(rough5xHolderFree(&s.model->m, &s.params, run), 1);
    for (int i = 0; i < run->count; ++i) EXPECT_EQ(pathListClass(run, i), 0) << i;
    pathListFree(run);
  }
  {
    PostScene s({{98, 102}});
    PathList* run = tiltedRun();
    qdtest::MessageCapture capture;
    EXPECT_EQ(rough5xHolderFree(&s.model->m, &s.params, run), 0);
    for (int i = 0; i < run->count; ++i) EXPECT_EQ(pathListClass(run, i), 0) << i;
    EXPECT_TRUE(qdtest::capturedMessages().empty());
    pathListFree(run);
  }
}

// The ramp turns the vertical axis toward the given one by f of its tilt, in its plane.
TEST(Rough5xRampAxis, FractionOfTheTilt) {
  const Point3D a = holderAxisFromTilt({std::cos(1.0), std::sin(1.0), 0}, 0.8);
  for (double f : {0.0, 0.25, 0.5, 1.0}) {
    Point3D r = a;
    rough5xRampAxis(f, &r);
    const Point3D expected = holderAxisFromTilt({std::cos(1.0), std::sin(1.0), 0}, f * 0.8);
    EXPECT_NEAR(r.x, expected.x, 1e-12) << f;
    EXPECT_NEAR(r.y, expected.y, 1e-12) << f;
    EXPECT_NEAR(r.z, expected.z, 1e-12) << f;
  }
  Point3D up{0, 0, 1};
  rough5xRampAxis(0.5, &up);
  EXPECT_EQ(up.z, 1.0);
}

// "ok.qdx" and "mask.qdx" are debug files: written only under the switch, into the run's folder
// (not "*TMP_DIR" as named, nor the current folder), the moves split between them by the vertical
// holder's marks.
TEST_F(Rough5xBlend, MaskFilesOnlyUnderTheDebugSwitch) {
  qdtest::ScopedTempDir dir;
  std::snprintf(parGlobalBlock()->tmpDir, sizeof parGlobalBlock()->tmpDir, "%s", "work");
  ASSERT_EQ(std::system("mkdir work"), 0);
  qdtest::RunFolder folder;
  PostScene s({{98, 102}});
  PathList* run = tiltedRun();
  ASSERT_EQ(rough5xBlendTilt(&s.model->m, &s.params, run, 30), 1);
  EXPECT_FALSE(qdtest::fileExists(folder.file("ok.qdx")));
  EXPECT_FALSE(qdtest::fileExists(folder.file("mask.qdx")));
  rough5xSetDebugFiles(1);
  ASSERT_EQ(rough5xBlendTilt(&s.model->m, &s.params, run, 30), 1);
  EXPECT_FALSE(qdtest::fileExists("ok.qdx") || qdtest::fileExists("work/ok.qdx"));
  const std::string ok = qdtest::readFile(folder.file("ok.qdx"));
  const std::string mask = qdtest::readFile(folder.file("mask.qdx"));
  auto count = [](const std::string& text, const std::string& what) {
    int k = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++k;
    return k;
  };
  EXPECT_EQ(count(ok, "  oL(") + count(mask, "  oL("), run->count - 1);
  EXPECT_EQ(count(ok, "oContour[1]()"), 2);  // before and after the post
  EXPECT_EQ(count(mask, "oContour[1]()"), 1);
  EXPECT_EQ(count(ok, "{\n"), count(ok, "}\n"));
  EXPECT_NE(mask.find("rsdrilhc\n\nvprecision(4) ; Nachkommastellen\n\n"), std::string::npos);
  EXPECT_NE(mask.find("x[100.000000/101.000000]"), std::string::npos);
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(rough5xDebugFiles(), 0);  // the switch is off again at a run's start
  pathListFree(run);
}

// ---- through the region emitter ---------------------------------------------------------------

struct EmittedPoint {
  Point3D p, axis;
};
std::vector<EmittedPoint>& emitted() {
  static std::vector<EmittedPoint> e;
  return e;
}
int recordRun(PathList* run, const MachiningParams*, const SurfaceModel*) {
  for (int i = 0; i < run->count; ++i) {
    if (pathListClass(run, i) != 3) emitted().push_back({run->positions[i], run->axes[i]});
  }
  return 1;
}
// The tilt strategy of these runs: every axis kTilt toward -y.
int constantTilt(int, PathList* run, SurfaceModel*, MachiningParams*) {
  for (int i = 0; i < run->count; ++i) run->axes[i] = holderAxisFromTilt({0, -1, 0}, kTilt);
  return 1;
}

// A run beside a post in five-axis mode: the region emitter keeps the tilt only around the post
// and is exactly vertical beyond the fan distance (the larger of "*FAN_DIST" and 4 x "*FRRADIUS",
// here 40); with "*FORCE5X" or in tilt mode 6 the tilt is kept everywhere; without the post the
// run stays vertical and the strategy is not asked.
TEST_F(Rough5xBlend, RegionEmitterBlendsTiltedRuns) {
  struct Case {
    const char* name;
    bool post;
    int force5x, mode;
    int tiltedEverywhere;  // 1 all tilted, 0 blended around the post, -1 all vertical
  };
  const Case cases[] = {{"blended", true, 0, 10, 0},
                        {"forced", true, 1, 10, 1},
                        {"fixed axis", true, 0, 6, 1},
                        {"free", false, 0, 10, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cyc3dResetRunState(nullptr);
    qdtest::MessageCapture capture;
    roughSetRunEmitFn(recordRun);
    tiltSetModeHandler(constantTilt);
    TiltParams* tilt = tiltParamsNew();
    tiltParamsSet(tilt);
    GlobalParams& g = *parGlobalBlock();
    g.xcollCheck = 0;
    g.zustellOk = 0;
    g.skipSmallPockets = 0;
    g.fanDist = 5;
    g.frradius = 10;
    g.force5x = static_cast<std::int16_t>(c.force5x);
    PostScene s(c.post ? std::vector<Post>{{98, 102}} : std::vector<Post>{});
    s.params.maxStep = 2;
    s.params.tiltMode = static_cast<std::int16_t>(c.mode);
    PathList* apt = pathListNew(4, 1);
    const Point3D up{0, 0, 1};
    pathListInsert(apt, 0, {0, 0, 1}, (101 << 8) | 1, &up, 0);
    pathListInsert(apt, 1, {kRunLength, 0, 1}, (101 << 8) | 1, &up, 0);
    pathListInsert(apt, 2, {kRunLength, 10, 1}, kPathClassGap << 8, &up, 0);
    emitted().clear();
    EXPECT_EQ(roughEmitRegion(apt, &s.params, &s.model->m), 0);
    ASSERT_GT(emitted().size(), 50u);
    bool between = false;
    for (const EmittedPoint& e : emitted()) {
      const double t = tiltOf(e.axis);
      const double x = e.p.x;
      if (c.tiltedEverywhere == 1 || (c.tiltedEverywhere == 0 && x > 92 && x < 108)) {
        EXPECT_NEAR(t, kTilt, 1e-12) << "x " << x;
      } else if (c.tiltedEverywhere == -1 || x < 40 || x > 160) {
        EXPECT_EQ(e.axis.z, 1.0) << "x " << x;
      } else {
        between = between || (t > 0.01 && t < kTilt - 0.01);
      }
    }
    EXPECT_EQ(between, c.tiltedEverywhere == 0);
    for (const std::string& m : qdtest::capturedMessages()) EXPECT_NE(m.rfind("1104", 0), 0u) << m;
    pathListFree(apt);
    tiltParamsSet(nullptr);
    tiltParamsFree(tilt);
    roughSetRunEmitFn(nullptr);
  }
}

// A job that asks for no tilt (no five-axis key: the set-up has put the default tilt angle in
// place of none) is written upright only: a machine with three axes drops the axis and would run a
// tilted move upright into the part. The holder beside the post sent such a run to the tilt step,
// whose axes went out tilted; now the run is refused as a holder collision (6007, the axis asked
// upright) and nothing of it is written. A free run stays upright, and the same job with a tilt
// angle of its own keeps the tilt around the post.
TEST_F(Rough5xBlend, JobWithoutTiltIsWrittenUprightOrRefused) {
  struct Case {
    const char* name;
    bool post;
    double tiltAngle;
    int result;  // of roughEmitRegion: 0 emitted, -1 refused
  };
  const Case cases[] = {{"three-axis beside the post", true, kRoughDefaultTiltAngle, -1},
                        {"three-axis, free", false, kRoughDefaultTiltAngle, 0},
                        {"tilt angle of its own", true, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cyc3dResetRunState(nullptr);
    qdtest::MessageCapture capture;
    roughSetRunEmitFn(recordRun);
    tiltSetModeHandler(constantTilt);
    TiltParams* tilt = tiltParamsNew();
    tiltParamsSet(tilt);
    GlobalParams& g = *parGlobalBlock();
    g.xcollCheck = 0;
    g.zustellOk = 0;
    g.skipSmallPockets = 0;
    g.fanDist = 5;
    g.frradius = 10;
    g.tiltAngle = c.tiltAngle;
    PostScene s(c.post ? std::vector<Post>{{98, 102}} : std::vector<Post>{});
    s.params.maxStep = 2;
    s.params.tiltMode = 1;
    PathList* apt = pathListNew(4, 1);
    const Point3D up{0, 0, 1};
    pathListInsert(apt, 0, {0, 0, 1}, (101 << 8) | 1, &up, 0);
    pathListInsert(apt, 1, {kRunLength, 0, 1}, (101 << 8) | 1, &up, 0);
    pathListInsert(apt, 2, {kRunLength, 10, 1}, kPathClassGap << 8, &up, 0);
    emitted().clear();
    const int r = roughEmitRegion(apt, &s.params, &s.model->m);
    double most = 0;
    for (const EmittedPoint& e : emitted()) most = std::max(most, tiltOf(e.axis));
    std::vector<std::string> refusals;
    for (const std::string& m : qdtest::capturedMessages()) {
      if (m.rfind("6007", 0) == 0) refusals.push_back(m);
    }
    if (c.result < 0) {
      EXPECT_LT(r, 0);
      EXPECT_TRUE(emitted().empty());
      ASSERT_EQ(refusals.size(), 1u);
      // The place lies beside the post, and the axis asked there is upright.
      EXPECT_NE(refusals[0].find(",holder,"), std::string::npos) << refusals[0];
      EXPECT_EQ(refusals[0].substr(refusals[0].size() - 4), ",0,0") << refusals[0];
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(refusals.empty());
      ASSERT_GT(emitted().size(), 50u);
      if (c.tiltAngle == kRoughDefaultTiltAngle) {
        EXPECT_EQ(most, 0.0);
      } else {
        EXPECT_NEAR(most, kTilt, 1e-12);
      }
    }
    pathListFree(apt);
    tiltParamsSet(nullptr);
    tiltParamsFree(tilt);
    roughSetRunEmitFn(nullptr);
  }
}

}  // namespace
