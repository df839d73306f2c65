// test_rough5x_reach.cpp - five-axis roughing of small parts standing alone, whose paths run round
// them past their box, with a holder two and a half cutters wide: the holder checks read the
// job's stock (the part's box from the stock's top down), and beyond it there is air. Every run
// ends well, or refuses where the independent checker, given the holder and head as the library
// built them and the stock the run's own moves left, finds no axis of the job's ranges clear of
// part and stock; a refusal names the stock only where the checker finds the holder at the axis
// asked in it. At random poses of the runs (tips beyond the part's box, beside a thin wall, among
// gear teeth), wherever the checker finds an axis clear of part and stock, the tool check finds
// one too. The jobs' tool radius is 10, so that the computation's lengths are the job's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/emit_region.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_setup.h"
#include "framework/global_params.h"
#include "framework/pof_writer.h"
#include "geometry/path_list.h"
#include "model/holder_tool_check.h"
#include "model/surface_model.h"
#include "refusal_judge.h"
#include "rough_job.h"
#include "support/reach_parts.h"

using qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// The tool: radius 10, free length 40, a holder 50 wide from 40 to 100 above the tip;
// clearances 0.8 and 1.6, allowance 0.4; the checker's margin a five-hundredth of the diameter.
constexpr double kR = 10, kAllowance = 0.4, kMargin = 2 * kR / 500;
const tpc::Band kJobHolder{25, 40, 100};

struct Cutter {
  const char* name;
  int type;  // "*FRTYP"
  tpc::Tool tool;
};
const Cutter kCutters[] = {{"flat", 2, tpc::Tool::flat(kR)},
                           {"ball", 1, tpc::Tool::ball(kR)},
                           {"torus", 3, tpc::Tool::torus(kR, 4)}};

// The parts, each standing on z 0 (their tops: the stock's).
struct Part {
  const char* name;
  gen::Mesh (*make)();
  double top;
  double bottom, step;  // the levels: "*TIEF", "*VERTZUSTEL"
};
gen::Mesh fanPart() { return gen::fanWithWall(160, 70, 40, 6, 100); }
gen::Mesh gearPart() { return gen::gear(12, 80, 100, 0, 60); }
gen::Mesh blockPart() { return gen::block({0, 0, 0}, {200, 160, 100}); }
const Part kFan{"fan", fanPart, 140, 65, 25}, kGear{"gear", gearPart, 60, 0, 25},
    kBlock{"block", blockPart, 100, 40, 30};

// A job on part.stl: levels from the top down by 25 to the part's floor (the fan's to 65, the
// block's by 30 to 40), stepover 10, steps of 5, automatic tilt or a forced radial lean of 20
// degrees, at most 30 degrees, the combined avoidance.
std::string jobText(const std::string& name, const Part& part, const Cutter& c, bool forced) {
  std::ostringstream t;
  t << "*APT " << name << ".pof\n*APPROX part.stl\n*FRTYP " << c.type << "\n*FRRADIUS 10\n"
    << (c.type == 3 ? "*FRBOGEN 4\n" : "")
    << "*TOTAL_TOOL_LENGTH 40\n*DIAMETER2 20\n*LENGTH2 0\n*DIAMETER1 20\n*LENGTH1 0\n"
       "*DIAMETER3 50\n*LENGTH3 0\n*DIAMETER4 50\n*LENGTH4 60\n*HOLDER_CLEARANCE 0.8\n"
       "*HEAD_CLEARANCE 1.6\n*AUFMASS 0.4\n*OBERFL "
    << part.top << "\n*TIEF " << part.bottom << "\n*VERTZUSTEL " << part.step
    << "\n*HORIZUSTEL 10\n*STEP_MAX 5\n*SICHEBENE " << part.top + 20
    << "\n*SICHDIST 4\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n"
       "*AVOID_STRATEGY 3\n*TILT_MAX 30\n"
    << (forced ? "*FORCE5X 1\n*TILT_MODE 10\n*TILT_ANGLE 20\n" : "*TILT_MODE 0\n");
  return t.str();
}

// One pose judged by the library while the run was under way.
struct Pose {
  Point3D point;  // the upright pose's path point
  Point3D asked;  // the axis asked
  bool free;      // the tool check found a free axis
  double tipRise;
  long pofBytes;  // how much of the POF was written then (the moves the stock had met)
};

// What the emission seam gathers during a run.
struct Harvest {
  const Cutter* cutter = nullptr;
  int posesWanted = 0;
  double deepBelow = 0;  // poses are taken on the levels below this tip height
  std::mt19937_64 rng{113};
  std::vector<Pose> poses;
};
Harvest harvest;

// At a few random points of a deep run, the tool check of that one point at a random axis, with
// the stock the run has left so far (the map is in use while the region is emitted).
void harvestPoses(const PathList* run, const MachiningParams* params,
                  const SurfaceModel* checking) {
  Harvest& h = harvest;
  const GlobalParams& g = *parGlobalBlock();
  const double tipRise = checking->cutter->type == kCutterBall ? 0.0 : roughTipLength(g);
  SurfaceModel* part = modelCopy(checking);  // the part itself: the allowance back in full
  if (part == nullptr) return;
  modelAddAllowance(part, roughRunModel()->minStep);
  MachiningParams rp = *params;
  std::FILE* pof = pofGetOutput();
  std::fflush(pof);
  const long bytes = std::ftell(pof);
  std::uniform_int_distribution<int> pick(0, run->count - 1);
  std::uniform_real_distribution<double> tilt(0, params->maxTilt), turn(-kPi, kPi);
  for (int k = 0; k < 3 && static_cast<int>(h.poses.size()) < h.posesWanted; ++k) {
    const Point3D p = run->positions[pick(h.rng)];
    const double t = tilt(h.rng), c = turn(h.rng);
    const Point3D a{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
    PathList* one = pathListNew(1, 1);
    if (one == nullptr) break;
    pathListInsert(one, 0.0, p, 0, &a, 1);
    const int r = holderCheckPathTool(part, &rp, one, 1, tipRise);
    h.poses.push_back(Pose{p, a, r == kHolderPathFree && one->count == 1, tipRise, bytes});
    pathListFree(one);
  }
  modelFree(part);
}

// The emission of a run: a few poses of the deep runs, then the built bands taken once and the run
// sent out as it would go.
int seamRun(PathList* run, const MachiningParams* params, const SurfaceModel* checking) {
  Harvest& h = harvest;
  if (run->count > 0 && static_cast<int>(h.poses.size()) < h.posesWanted &&
      run->positions[0].z <= h.deepBelow) {
    harvestPoses(run, params, checking);
  }
  return qdtest::judge5x::captureBuilt(run, params, checking);
}

class FiveAxisReach : public TempDirTest {
 protected:
  void TearDown() override {
    roughSetRunEmitFn(nullptr);
    harvest = Harvest{};
  }
  // Writes the part and runs the job through the seam; the status word.
  static int runJob(const std::string& name, const Part& part, const Cutter& c, bool forced) {
    EXPECT_TRUE(gen::writeStl("part.stl", part.make(), gen::Encoding::kBinary));
    qdtest::writeFile(name + ".CFG", jobText(name, part, c, forced));
    harvest.cutter = &c;
    qdtest::judge5x::jobBands().clear();
    roughSetRunEmitFn(seamRun);
    const int status = qdtest::runRoughJob(name);
    roughSetRunEmitFn(nullptr);
    qdtest::judge5x::buildBandsOf(name);  // a job refused before its first run went out
    return status;
  }
};

// The tool as the checker judges it: the cutter grown by the allowance up as far as the part
// reaches, the holder and head as built.
tpc::ToolBody judgedBody(const Cutter& c, const tpc::Mesh& part) {
  tpc::ToolBody body;
  body.cutter = c.tool;
  body.allowance = kAllowance;
  body.freeLength = std::max({part.hi.x - part.lo.x, part.hi.y - part.lo.y, part.hi.z - part.lo.z});
  body.bands = qdtest::judge5x::jobBands();
  return body;
}

// The stock the moves of POF text left (the part's box from its top down).
void stockFrom(const std::string& text, const Cutter& c, const tpc::Mesh& part, double top,
               tpc::StockColumns* columns) {
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, text, c.tool)));
  const tpc::Stock stock{top, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  ASSERT_EQ(tpc::stockLeft(path, stock, qdtest::judge5x::jobBands(), *columns), "");
}

}  // namespace

// The block and the gear, their paths round them past their box: every run, automatic and
// forced (on the gear a few), its POF clean against part and stock; a refusal only where no axis
// of the job's ranges clears part and stock, and naming the stock only where the holder at the
// axis asked is clear of the part and in the stock. The holder once met the stock taken at its
// top beyond the part's box: the block's flat and torus runs refused naming the stock with the tip
// in the air beside the block (x -1.8 to -6.1), the gear's with the tip past its box, where the
// holder met no stock at the axis asked.
TEST_F(FiveAxisReach, EveryRunEndsOrRefusesWhereNoAxisClearsPartAndStock) {
  struct Scene {
    const Part* part;
    const Cutter* cutter;
    bool forced;
  };
  std::vector<Scene> scenes;
  for (const Cutter& c : kCutters) {
    for (const bool forced : {false, true}) scenes.push_back({&kBlock, &c, forced});
  }
  scenes.push_back({&kGear, &kCutters[1], false});
  scenes.push_back({&kGear, &kCutters[0], true});
  scenes.push_back({&kGear, &kCutters[2], false});
  for (const Scene& k : scenes) {
    const Cutter& c = *k.cutter;
    const std::string name =
        std::string(k.part->name) + "_" + c.name + (k.forced ? "_forced" : "_auto");
    SCOPED_TRACE(name);
    harvest = Harvest{};
    const int status = runJob(name, *k.part, c, k.forced);
    const std::string text = qdtest::readFile(name + ".pof");
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, text, c.tool)));
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    const tpc::Stock stock{k.part->top, part.lo.x, part.lo.y, part.hi.x, part.hi.y};
    EXPECT_TRUE(
        tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = kAllowance, .tol = kMargin})));
    EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, {kJobHolder}, {kMargin})));
    EXPECT_TRUE(tpc::passes(tpc::checkStockTool(path, stock, {kJobHolder}, {kMargin})));
    EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, 30)));
    const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
    if (status == 0) {
      EXPECT_TRUE(refusals.empty());
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u) << "status " << status;
    qdtest::judge5x::expectConfirmed(
        {&part, c.tool, kAllowance, k.part->top, text, 30, k.forced, kMargin}, refusals[0]);
  }
}

// Random poses of automatic runs on the fan (beside its thin wall, and round its box), the gear
// (among its teeth) and the block (tips beyond its box): wherever the checker, given the stock
// the moves before left, finds an axis of the job's ranges clear of part and stock, the tool
// check of that pose finds one too.
TEST_F(FiveAxisReach, TheToolCheckFindsAnAxisWhereverTheCheckerDoes) {
  struct Case {
    const Part* part;
    const Cutter* cutter;
    double deepBelow;
  };
  const Case cases[] = {
      {&kFan, &kCutters[0], 120}, {&kGear, &kCutters[2], 40}, {&kBlock, &kCutters[1], 85}};
  int judged = 0, freeSeen = 0;
  for (const Case& k : cases) {
    const std::string name = std::string(k.part->name) + "_" + k.cutter->name + "_poses";
    SCOPED_TRACE(name);
    harvest = Harvest{};
    harvest.posesWanted = 6;
    harvest.deepBelow = k.deepBelow;
    runJob(name, *k.part, *k.cutter, false);
    ASSERT_GE(harvest.poses.size(), 3u);
    const std::string text = qdtest::readFile(name + ".pof");
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
    const tpc::ToolBody body = judgedBody(*k.cutter, part);
    for (const Pose& p : harvest.poses) {
      tpc::StockColumns columns;
      stockFrom(text.substr(0, static_cast<std::size_t>(p.pofBytes)), *k.cutter, part, k.part->top,
                &columns);
      tpc::AxisSearch search;
      const tpc::Vec3 asked{p.asked.x, p.asked.y, p.asked.z};
      if (k.cutter->type == 1) {
        search.tip = {p.point.x - kR * asked.x, p.point.y - kR * asked.y, p.point.z - kR * asked.z};
        search.pivotHeight = kR;
      } else {
        search.tip = {p.point.x, p.point.y, p.point.z - p.tipRise};
      }
      search.axis = asked;
      search.tiltMax = 30;
      search.cCentre = std::atan2(asked.y, asked.x) / kDeg;
      search.margin = kMargin;
      search.stock = &columns;
      const tpc::AxisSearchResult r = tpc::searchFreeAxis(part, body, search);
      ++judged;
      if (r.wide.free) ++freeSeen;
      EXPECT_TRUE(!r.wide.free || p.free)
          << "the checker finds an axis clear of part and stock at (" << p.point.x << ", "
          << p.point.y << ", " << p.point.z << ") asked (" << p.asked.x << ", " << p.asked.y << ", "
          << p.asked.z << "): " << r.message;
    }
  }
  EXPECT_GT(freeSeen, 0);
  std::printf("%d poses judged, %d with an axis clear of part and stock\n", judged, freeSeen);
}
