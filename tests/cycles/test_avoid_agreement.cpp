// test_avoid_agreement.cpp - the tool check's free-axis search against a brute-force search by the
// independent checker: at random poses of five-axis roughing runs (a point of a run the roughing
// cut, an axis asked at random within the tilt limit), the check of that one point must find a
// free axis wherever the checker, given the holder and head as the library built them for the job
// and the job's ranges, finds one on its grid. The poses are taken while the run is under way (the
// collision model is the run's own), the stock left out of both judgements. Each run's POF passes
// the checker, and its refusal, if any, is confirmed on the checker's grid against the part and the
// stock the run's moves left (the flat end mill at 45 degrees is refused on its third level, where
// the axis that clears the part by 0.023, tilt 42.5 and C 135, has its holder in the allowance the
// levels above left on the walls). Scenes: a pocket
// whose walls stand higher than the holder reaches (flat end mill at 45 degrees), a pocket in
// inches for a ball and a boss in a pocket in inches for a torus, the last two written as a new
// user writes a job from docs/fiveaxis.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/emit_region.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/rough_control.h"
#include "cycles/rough_emit.h"
#include "cycles/rough_setup.h"
#include "framework/global_params.h"
#include "geometry/csys.h"
#include "geometry/path_list.h"
#include "model/holder_model.h"
#include "model/holder_solid.h"
#include "model/holder_tool_check.h"
#include "model/surface_model.h"
#include "refusal_judge.h"
#include "rough_job.h"

using qdtest::TempDirTest;

namespace {

namespace gen = qdtest::gen;
constexpr double kPi = 3.14159265358979323846;

struct Scene {
  const char* name;
  void (*writePart)();
  const char* job;   // the job's keys (the part is "part.stl", the POF "<name>.pof")
  tpc::Tool tool;    // the cutter in the job's lengths
  double allowance;  // "*AUFMASS"
  double deepBelow;  // poses are taken on the levels below this height
  int poses;         // how many
  tpc::Band holder;  // the job's holder, without clearance
};

// The pocket of the host's tilted-tool tests: 16 x 16, 8 deep, walls up to 12.
void writePocketPart() {
  gen::Mesh m;
  gen::detail::box(m, {0, 0, 0}, {40, 40, 4});
  gen::detail::box(m, {0, 0, 4}, {12, 40, 12});
  gen::detail::box(m, {28, 0, 4}, {40, 40, 12});
  gen::detail::box(m, {12, 0, 4}, {28, 12, 12});
  gen::detail::box(m, {12, 28, 4}, {28, 40, 12});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// A block 1.2 x 1.0 x 0.5 inches (top at 0) with a pocket 0.5 x 0.36, 0.4 deep.
void writeInchPocket() {
  const gen::Mesh m = gen::boxWithHoles(1, 1, 0.4, 1.2, 1.0, 0.5, 0.5, 0.36);
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

// A block 1.2 x 1.2 x 0.5 inches (top at 0), a pocket 0.7 x 0.7, 0.35 deep, and a boss 0.2 x 0.2
// in its middle up to the top.
void writeInchBoss() {
  gen::Mesh m = gen::boxWithHoles(1, 1, 0.35, 1.2, 1.2, 0.5, 0.7, 0.7);
  gen::detail::box(m, {0.5, 0.5, -0.35}, {0.7, 0.7, 0.0});
  ASSERT_TRUE(gen::writeStl("part.stl", m, gen::Encoding::kBinary));
}

const char kFlat45Job[] =
    "*FRTYP 2\n*FRRADIUS 2\n*TOTAL_TOOL_LENGTH 6\n*DIAMETER2 4\n*LENGTH2 0\n*DIAMETER1 4\n"
    "*LENGTH1 0\n*DIAMETER3 10\n*LENGTH3 0\n*DIAMETER4 10\n*LENGTH4 12\n*HOLDER_CLEARANCE 0.1\n"
    "*HEAD_CLEARANCE 0.2\n*AUFMASS 0.1\n*OBERFL 12\n*TIEF 4\n*VERTZUSTEL 2\n*HORIZUSTEL 3\n"
    "*STEP_MAX 1.5\n*SICHEBENE 40\n*SICHDIST 1\n*BEARBEITRICHT 3\n*COLL_CHECK_5AX 1\n"
    "*AVOID_COLL 1\n*AVOID_STRATEGY 3\n*TILT_MODE 0\n*TILT_MAX 45\n*TOOL_TIP 1\n";

// The new user's keys, the tool's own lines apart.
const char kInchJob[] =
    "*INCH 1\n*LENGTH2 0\n*LENGTH1 0\n*LENGTH3 0\n*LENGTH4 1.0\n*OBERFL 0\n*SICHEBENE 0.3\n"
    "*SICHDIST 0.05\n*BEARBEITRICHT 3\n*STEP_MAX 0.02\n*XCOLL_CHECK 1\n*TILT_MODE 0\n"
    "*AVOID_STRATEGY 3\n*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*TILT_MAX 30\n*TOOL_TIP 1\n";

std::string ballJob() {
  return std::string(kInchJob) +
         "*FRTYP 1\n*FRRADIUS 0.05\n*TOTAL_TOOL_LENGTH 0.4\n*DIAMETER2 0.1\n*DIAMETER1 0.1\n"
         "*DIAMETER3 0.4\n*DIAMETER4 0.4\n*HOLDER_CLEARANCE 0.01\n*HEAD_CLEARANCE 0.02\n"
         "*AUFMASS 0.005\n*TIEF -0.4\n*VERTZUSTEL 0.04\n*HORIZUSTEL 0.04\n";
}

std::string torusJob() {
  return std::string(kInchJob) +
         "*FRTYP 3\n*FRRADIUS 0.04\n*FRBOGEN 0.016\n*TOTAL_TOOL_LENGTH 0.2\n*DIAMETER2 0.08\n"
         "*DIAMETER1 0.08\n*DIAMETER3 0.3\n*DIAMETER4 0.3\n*HOLDER_CLEARANCE 0.005\n"
         "*HEAD_CLEARANCE 0.01\n*AUFMASS 0.004\n*TIEF -0.35\n*VERTZUSTEL 0.03\n*HORIZUSTEL 0.03\n";
}

// One pose judged by the library while the run was under way.
struct Pose {
  Point3D point;  // the upright pose's path point (scaled lengths)
  Point3D asked;  // the axis asked
  bool free;      // the tool check found a free axis
  Point3D axis;   // the axis it took
  double
      tipRise;  // the tip on the level lies this far below the point (0: a ball, turned about it)
  double cRangePos, cRangeNeg, tiltMax;  // degrees
};

struct Harvest {
  const Scene* scene = nullptr;
  std::mt19937_64 rng{20261213};
  std::vector<Pose> poses;
  double scale = 1;
  std::vector<tpc::Band> bands;  // the holder and head as built, heights above the tip
  double pointAboveTip = 0;
};
Harvest harvest;

constexpr int kPosesPerRun = 3;

void judgePoses(const PathList* run, const MachiningParams* params, const SurfaceModel* checking);

// The emission of a run: at a few random points of each deep run the tool check of that one
// point at a random axis, judged later; then the run goes out as it would.
int judgeRun(PathList* run, const MachiningParams* params, const SurfaceModel* checking) {
  Harvest& h = harvest;
  h.scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  if (run->count > 0 && static_cast<int>(h.poses.size()) < h.scene->poses &&
      run->positions[0].z <= h.scene->deepBelow * h.scale) {
    judgePoses(run, params, checking);
  }
  return emitRegionPath(run, params, checking);
}

// At a few random points of the run: the tool check of that one point at a random axis.
void judgePoses(const PathList* run, const MachiningParams* params, const SurfaceModel* checking) {
  Harvest& h = harvest;
  const GlobalParams& g = *parGlobalBlock();
  const double tipRise = checking->cutter->type == kCutterBall ? 0.0 : roughTipLength(g);
  h.pointAboveTip = roughTipLength(g);
  if (h.bands.empty()) h.bands = qdtest::judge5x::builtBands(h.pointAboveTip);
  // The part itself: the checking copy carries the allowance less the model's least step.
  SurfaceModel* part = modelCopy(checking);
  if (part == nullptr) return;
  modelAddAllowance(part, roughRunModel()->minStep);
  MachiningParams rp = *params;
  emitStockSetInUse(0);  // the part alone, as the checker knows it
  std::uniform_int_distribution<int> pick(0, run->count - 1);
  std::uniform_real_distribution<double> tilt(0, params->maxTilt), turn(-kPi, kPi);
  for (int k = 0; k < kPosesPerRun && static_cast<int>(h.poses.size()) < h.scene->poses; ++k) {
    const Point3D p = run->positions[pick(h.rng)];
    const double t = tilt(h.rng), c = turn(h.rng);
    const Point3D a{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
    PathList* one = pathListNew(1, 1);
    if (one == nullptr) break;
    pathListInsert(one, 0.0, p, 0, &a, 1);
    const int r = holderCheckPathTool(part, &rp, one, 1, tipRise);
    h.poses.push_back(Pose{
        p, a, r == kHolderPathFree && one->count == 1, one->count > 0 ? one->axes[0] : a, tipRise,
        params->cRangePos * 180 / kPi, params->cRangeNeg * 180 / kPi, params->maxTilt * 180 / kPi});
    pathListFree(one);
  }
  emitStockSetInUse(1);
  modelFree(part);
}

// The job's "*OBERFL", the stock's top.
double jobSurface(const std::string& job) {
  const std::size_t at = job.find("*OBERFL ");
  return at == std::string::npos ? 0.0 : std::stod(job.substr(at + 8));
}

// The run's POF (a refused run's partial one included) passes the checker: no gouge, the holder
// out of the part, the tilt limit kept; a refusal names a tip where no axis in the job's ranges
// is free, judged on the checker's grid with the holder and head as built.
void judgeOutcome(const Scene& s, int status) {
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, std::string(s.name) + ".pof", s.tool))) << s.name;
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  const double tol = 2 * s.tool.radius / 500;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = s.allowance, .tol = tol})))
      << s.name;
  EXPECT_TRUE(tpc::passes(tpc::checkHolder(path, part, {s.holder}, {tol}))) << s.name;
  EXPECT_TRUE(tpc::passes(tpc::checkTiltLimit(path, s.name == std::string("flat45") ? 45 : 30)));
  const std::vector<std::string> refusals = qdtest::messagesOf(path, 6007);
  if (status == 0) {
    EXPECT_TRUE(refusals.empty()) << s.name;
    return;
  }
  ASSERT_EQ(refusals.size(), 1u) << s.name << " status " << status;
  // "6007,<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>"
  std::vector<std::string> f;
  std::stringstream fields(refusals[0]);
  for (std::string word; std::getline(fields, word, ',');) f.push_back(word);
  ASSERT_EQ(f.size(), 9u) << refusals[0];
  const double k = harvest.scale;
  tpc::ToolBody body;
  body.cutter = s.tool;
  body.allowance = s.allowance;
  body.freeLength = std::max({part.hi.x - part.lo.x, part.hi.y - part.lo.y, part.hi.z - part.lo.z});
  for (const tpc::Band& b : harvest.bands) body.bands.push_back({b.radius / k, b.z0 / k, b.z1 / k});
  tpc::AxisSearch search;
  const double t = std::stod(f[7]) * kPi / 180, c = std::stod(f[8]) * kPi / 180;
  search.axis = {std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
  search.tip = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  if (s.tool.corner == s.tool.radius) search.pivotHeight = s.tool.radius;
  search.tiltMax = s.name == std::string("flat45") ? 45 : 30;
  search.cCentre = std::stod(f[8]);
  search.margin = tol;
  // A refusal is judged against the stock the run's moves left as well, whatever part it names
  // (the checker's own stock model walked along the partial POF; the stock's top is the job's
  // surface over the part's box): axes that clear the part but meet the stock are no way out.
  tpc::StockColumns columns;
  const tpc::Stock stock{jobSurface(s.job), part.lo.x, part.lo.y, part.hi.x, part.hi.y};
  ASSERT_EQ(tpc::stockLeft(path, stock, body.bands, columns), "");
  search.stock = &columns;
  const tpc::AxisSearchResult r = tpc::searchFreeAxis(part, body, search);
  EXPECT_FALSE(r.wide.free) << s.name << ": refused at " << refusals[0] << "\n" << r.message;
}

class AvoidAgreement : public TempDirTest, public testing::WithParamInterface<Scene> {
 protected:
  void TearDown() override {
    roughSetRunEmitFn(nullptr);
    harvest = Harvest{};
  }
};

TEST_P(AvoidAgreement, ToolCheckFindsAFreeAxisWhereverTheCheckerDoes) {
  const Scene& s = GetParam();
  s.writePart();
  const std::string name = s.name;
  qdtest::writeFile(name + ".CFG", "*APPROX part.stl\n*APT " + name + ".pof\n" + s.job);
  harvest = Harvest{};
  harvest.scene = &s;
  roughSetRunEmitFn(judgeRun);
  const int status = qdtest::runRoughJob(name);
  roughSetRunEmitFn(nullptr);
  judgeOutcome(s, status);
  ASSERT_GE(static_cast<int>(harvest.poses.size()), 6);
  tpc::Mesh mesh;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", mesh)));
  const double k = harvest.scale;
  std::vector<tpc::Triangle> scaled;
  for (tpc::Triangle t : mesh.triangles) {
    for (tpc::Vec3& v : t.v) v = {v.x * k, v.y * k, v.z * k};
    scaled.push_back(t);
  }
  const tpc::Mesh part = tpc::makeMesh(scaled);
  const double reach =
      std::max({part.hi.x - part.lo.x, part.hi.y - part.lo.y, part.hi.z - part.lo.z});
  tpc::ToolBody body;
  body.cutter = {s.tool.radius * k, s.tool.corner * k, 0};
  body.allowance = s.allowance * k;
  body.freeLength = reach;
  body.bands = harvest.bands;
  int judged = 0, freeSeen = 0;
  for (const Pose& p : harvest.poses) {
    tpc::AxisSearch search;
    const bool ball = p.tipRise == 0 && s.tool.corner == s.tool.radius;
    const tpc::Vec3 asked{p.asked.x, p.asked.y, p.asked.z};
    if (ball) {
      search.tip = {p.point.x - body.cutter.radius * asked.x,
                    p.point.y - body.cutter.radius * asked.y,
                    p.point.z - body.cutter.radius * asked.z};
      search.pivotHeight = body.cutter.radius;
    } else {
      search.tip = {p.point.x, p.point.y, p.point.z - p.tipRise};
    }
    search.axis = asked;
    search.tiltMax = p.tiltMax;
    search.cCentre = std::atan2(asked.y, asked.x) * 180 / kPi;
    search.cPos = p.cRangePos;
    search.cNeg = p.cRangeNeg;
    search.cWide = 90;  // the combined strategy's last retry
    search.margin = 2 * s.tool.radius * k / 500;
    const tpc::AxisSearchResult r = tpc::searchFreeAxis(part, body, search);
    ++judged;
    if (r.wide.free) ++freeSeen;
    EXPECT_TRUE(!r.wide.free || p.free)
        << s.name << ": the checker finds a free axis at (" << p.point.x / k << ", "
        << p.point.y / k << ", " << p.point.z / k << ") asked (" << p.asked.x << ", " << p.asked.y
        << ", " << p.asked.z << "): " << r.message;
  }
  EXPECT_GT(freeSeen, 0) << s.name;
  std::printf("%s: %d poses judged, %d with a free axis on the checker's grid\n", s.name, judged,
              freeSeen);
}

const Scene kScenes[] = {
    {"flat45", writePocketPart, kFlat45Job, tpc::Tool::flat(2), 0.1, 8.5, 8, {5, 6, 18}},
    {"ball", writeInchPocket, nullptr, tpc::Tool::ball(0.05), 0.005, -0.2, 8, {0.2, 0.4, 1.4}},
    {"torus",
     writeInchBoss,
     nullptr,
     tpc::Tool::torus(0.04, 0.016),
     0.004,
     -0.12,
     8,
     {0.15, 0.2, 1.2}},
};

std::vector<Scene> scenes() {
  static const std::string ball = ballJob(), torus = torusJob();
  std::vector<Scene> out(std::begin(kScenes), std::end(kScenes));
  out[1].job = ball.c_str();
  out[2].job = torus.c_str();
  return out;
}

INSTANTIATE_TEST_SUITE_P(Scenes, AvoidAgreement, testing::ValuesIn(scenes()),
                         [](const testing::TestParamInfo<Scene>& i) { return i.param.name; });

}  // namespace
