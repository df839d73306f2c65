// Five-axis roughing scenes where the tilt that frees the holder from the part would swing it
// into stock the run has not cut: beside a side opening (the stock beyond the boundary stands at
// its top), for a flat, a ball and a torus mill; every run ends with axes that clear part and
// stock, or refuses naming what the tool meets at the axis asked, and its POF
// (a partial one included) passes the independent checker against the part and, with its own
// stock model, the stock the moves leave: no holder band and no rapid's cutter below it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycles/rough_emit.h"
#include "refusal_judge.h"
#include "rough_job.h"
#include "tilted_scene_job.h"

using CycleJobTest = qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;
using namespace qdtest::scene5x;

// The stock: top 20 over the part's box.
const tpc::Stock kStock{20, 0, 0, 40, 40};

// The base plate every scene stands on: 40 x 40, its top at 0.
void addBase(gen::Mesh& m) { gen::detail::box(m, {0, 0, -2}, {40, 40, 0}); }

// A base plate with a wall 2 thick up to 20 at 18 <= x <= 20.
void writeSideScene() {
  gen::Mesh m;
  addBase(m);
  gen::detail::box(m, {18, 0, 0}, {20, 40, 20});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// A plate 0.5 thick at 17 <= z <= 17.5 over 6 <= x <= 20 on a post at 6 <= x <= 14 that holds it
// up: under the plate's 6 of overhang no level can reach.
void writePlateScene() {
  gen::Mesh m;
  addBase(m);
  gen::detail::box(m, {6, 0, 0}, {14, 40, 17});
  gen::detail::box(m, {6, 0, 17}, {20, 40, 17.5});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// A wall up to the stock's top 20 at 18 <= x <= 20 and, 3.5 beyond it, a block whose top 19
// lies under the stock's top: a level below 19 leaves the skin over the block.
void writeSkinScene() {
  gen::Mesh m;
  addBase(m);
  gen::detail::box(m, {18, 0, 0}, {20, 40, 20});
  gen::detail::box(m, {23.5, 0, 0}, {40, 40, 19});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// The levels of a job: from the stock's top 20 down to `bottom` in steps of `step`.
struct Levels {
  double bottom, step;
};

// The job: the tool centre on the boundary 20.5 <= x <= xMax, 5 <= y <= 12, the levels given;
// `more` adds keys.
void writeJob(const std::string& name, const Cutter& c, double xMax, Levels levels = {12, 2},
              const std::string& more = "") {
  writeSceneJob(name, c, {20.5, 5, xMax, 12, 20, levels.bottom, levels.step}, more);
}

// What a judged run showed beyond its checks.
struct Run {
  int status = 0;
  int tiltedFeeds = 0;  // feed moves with a leaning axis at either end
};

bool leans(const tpc::Vec3& a) { return std::hypot(a.x, a.y) > 1e-6; }

// Runs the job and judges it: ends well, or refuses naming the stock only where the checker finds
// the holder at the axis asked clear of the part and in the stock the run's moves left (the
// holder as the library built it); the POF clean against part and stock.
Run runAndJudge(const std::string& name, const Cutter& c) {
  Run run;
  qdtest::judge5x::jobBands().clear();
  roughSetRunEmitFn(qdtest::judge5x::captureBuilt);
  run.status = qdtest::runRoughJob(name);
  roughSetRunEmitFn(nullptr);
  const std::string text = qdtest::readFile(name + ".pof");
  tpc::Path path;
  EXPECT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", c.tool)));
  tpc::Mesh part;
  EXPECT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.2, .tol = 0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, kHolder, {0.01})));
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, kStock, {0.2, 0.01, 0})));
  EXPECT_TRUE(tpc::passes(tpc::checkStockTool(path, kStock, kHolder, {0.01, 0})));
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, 30)));
  if (run.status != 0) {
    const std::size_t at = text.find("0: error(6007,");
    EXPECT_NE(at, std::string::npos) << "status " << run.status;
    if (at == std::string::npos) return run;
    const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
    EXPECT_EQ(refusals.size(), 1u);
    if (refusals.empty()) return run;
    qdtest::judge5x::buildBandsOf(name);
    qdtest::judge5x::expectStockNamedRightly(
        {&part, c.tool, 0.2, kStock.surface, text, 30, false, 0.01}, refusals[0]);
  }
  for (const tpc::Move& m : path.moves) {
    const bool tilted = leans(m.axisFrom) || leans(m.axisTo);
    if (m.kind == tpc::MoveKind::Feed && tilted) ++run.tiltedFeeds;
  }
  return run;
}

// The scene needs the tilt: a run either leans its tool somewhere or refuses.
void expectTiltOrRefusal(const Run& run) {
  EXPECT_TRUE(run.status != 0 || run.tiltedFeeds > 0)
      << "status " << run.status << ", " << run.tiltedFeeds << " tilted feed moves";
}

// Runs the scene's job with each cutter (POFs named prefix_<cutter>) and judges each run.
void judgeEveryCutter(const std::string& prefix, double xMax, Levels levels = {12, 2}) {
  for (const Cutter& c : kCutters) {
    const std::string name = prefix + "_" + c.name;
    SCOPED_TRACE(name);
    writeJob(name, c, xMax, levels);
    expectTiltOrRefusal(runAndJudge(name, c));
  }
}

}  // namespace

// Beside a side opening: the boundary ends 3 beyond the wall, and the stock past it stands at the
// top. Tilted away from the wall the holder once ran 5 deep into that stock (a rapid's cutter 1.4)
// with exit 0.
TEST_F(CycleJobTest, FiveAxisHolderKeepsOutOfTheStockBesideASideOpening) {
  writeSideScene();
  judgeEveryCutter("side", 23);
}

// Under a thin plate: on the level 12 the holder (from 16 up) meets the plate's edge at 17 and
// tilts away from it; a tilt that just clears the plate keeps the holder's lower end under the
// plate, in the stock no level can reach there (the allowance over the plate's edge included).
// Upright, on the levels below 16, the holder came down 2.0 into the stock beyond the boundary
// over the plate, with exit 0 (an upright axis was taken as the three-axis run's own); a run that
// may tilt now tests its upright holder against the stock too.
TEST_F(CycleJobTest, FiveAxisHolderKeepsOutOfTheStockUnderAThinPlate) {
  writePlateScene();
  judgeEveryCutter("plate", 26);
}

// The first level under the untouched stock top: one level at 16.2, where the holder's lower end
// (20.2) comes within its clearances of the wall's top. Tilted away from the wall, its far side
// dips into the skin the level leaves over the block's top (19 to 20).
TEST_F(CycleJobTest, FiveAxisHolderKeepsOutOfTheSkinOverThePartsTopOnTheFirstLevel) {
  writeSkinScene();
  judgeEveryCutter("skin", 23, {16.2, 3.8});
}
