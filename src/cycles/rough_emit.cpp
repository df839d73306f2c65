// rough_emit.cpp - the region emitter: runs of the APT point list with their approach, the
// small-pocket skip, collision checks, the three- or five-axis decision, thinning and emission.
#include "cycles/rough_emit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <source_location>
#include <utility>
#include <vector>

#include "cycles/emit_point.h"
#include "cycles/emit_region.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/level_out.h"
#include "cycles/resample_path.h"
#include "cycles/rough5x_blend.h"
#include "cycles/rough5x_progress.h"
#include "cycles/rough5x_refusal.h"
#include "cycles/rough5x_spread.h"
#include "cycles/rough_control.h"
#include "cycles/rough_grid.h"
#include "cycles/rough_setup.h"
#include "cycles/stock_holder.h"
#include "cycles/stock_model.h"
#include "fiveaxis/connect_segments.h"
#include "fiveaxis/tilt_driver.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/work_progress.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/height_grid.h"
#include "model/height_raster.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_tool_check.h"
#include "model/path_collision.h"
#include "output/out3d_moves.h"
#include "output/out3d_state.h"

namespace {

// The axes a forced tilt asks at the run's points, by their parameters (which the tool check keeps
// for the points it does not add), taken before the tool check changes any.
using AskedAxes = std::vector<std::pair<double, Point3D>>;
bool askedAxesOf(const PathList* run, AskedAxes* out) {
  if (run->axes == nullptr) return true;
  try {
    out->reserve(static_cast<std::size_t>(run->count));
    for (int k = 0; k < run->count; ++k) out->emplace_back(run->params[k], run->axes[k]);
  } catch (...) {
    return false;
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  return true;
}

// 1 for each point of the checked run whose axis is the one asked there (a point the check added
// has none asked); false without memory.
bool jobAxesAfterCheck(const PathList* run, const AskedAxes& asked, std::vector<char>* out) {
  if (run->axes == nullptr) return true;
  try {
    out->assign(static_cast<std::size_t>(run->count), 0);
  } catch (...) {
    return false;
  }
  for (int k = 0; k < run->count; ++k) {
    const auto at = std::lower_bound(asked.begin(), asked.end(), run->params[k],
                                     [](const auto& e, double x) { return e.first < x; });
    if (at == asked.end() || at->first != run->params[k]) continue;
    const Point3D& a = at->second;
    const Point3D& b = run->axes[k];
    (*out)[static_cast<std::size_t>(k)] = a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0;
  }
  return true;
}

struct EmitRunState {
  Point3D skippedStart = {0, 0, 0};
  int skipped = 0;
  // The holder's grid of model heights that this module built and handed to the run's
  // MachiningParams; it serves every later region of the run and is freed at the next run start.
  HeightGrid* holderGrid = nullptr;
  double runLevel = 0;  // the height of the points of the run being treated
};
EmitRunState es;
RoughRunEmitFn runEmitFn = nullptr;

int emitFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "rough_emit", static_cast<int>(at.line()));
  return code;
}

// The point callbacks of the caller, installed again on every way out.
class CallbackGuard {
 public:
  CallbackGuard()
      : point_(emitState().point), start_(emitState().literalStart), end_(emitState().end) {}
  ~CallbackGuard() { restore(); }
  void restore() const { emitSetCallbacks(point_, start_, end_); }
  CallbackGuard(const CallbackGuard&) = delete;
  CallbackGuard& operator=(const CallbackGuard&) = delete;

 private:
  EmitPointFn point_;
  EmitVoidFn start_;
  EmitVoidFn end_;
};

// Owns the run path and the model copy of one call.
struct EmitScratch {
  PathList* run = nullptr;
  SurfaceModel* model = nullptr;   // the cutter's checks and the emission
  SurfaceModel* holder = nullptr;  // the holder's checks: the model itself where model is moved
  bool moved = false;              // model is a copy with moved facets (modelCopyMoved)
  ~EmitScratch() {
    pathListFree(run);
    if (moved) {
      modelFreeMoved(model);
      modelFree(holder);
    } else {
      modelFree(model);
    }
  }
};

// run = points first..last of apt in their order (the pocket cycle may repeat a parameter, so
// the run numbers its points afresh), with their axes. The class byte of an APT point holds the
// pocket cycle's move kind, which the run keeps as a whole; a run point gets class 0, so that the
// collision and holder checks, which pass over points of any other class, test every point.
int collectRun(PathList* run, const PathList* apt, int first, int last) {
  run->count = 0;
  run->sense = apt->sense;
  const Point3D up{0, 0, 1};
  for (int k = first; k <= last; ++k) {
    const bool has = apt->axes != nullptr;
    if (pathListInsert(run, static_cast<double>(run->count), apt->positions[k],
                       apt->codes[k] & 0xFF, has ? &apt->axes[k] : &up,
                       has ? apt->axisSet[k] : 0) < 0) {
      return -1;
    }
  }
  return 1;
}

// The same-Z collector as the point callback.
int collectorPoint(Point3D* position, int code) { return levelOutSameZPoint(*position, code); }

int plungeKind(int macroTmode) {
  if (macroTmode == 2) return kRoughApproachHelix;
  if (macroTmode == 3) return kRoughApproachRamp;
  return kRoughApproachStraight;
}

void clearHolderMarks(PathList* run) {
  for (int k = 0; k < run->count; ++k) {
    if (pathListClass(run, k) == kPathClassHolder) pathListSetClass(run, k, 0);
  }
}

// A copy of the run, array by array (a run holds axes); null without memory.
PathList* copyOfRun(const PathList* run) {
  if (run->count < 1 || run->axes == nullptr) return nullptr;
  PathList* copy = pathListNew(run->count, 1);
  if (copy == nullptr || pathListReserve(copy, run->count) != 1) {
    pathListFree(copy);
    return nullptr;
  }
  const auto n = static_cast<std::size_t>(run->count);
  std::memcpy(copy->positions, run->positions, n * sizeof *run->positions);
  std::memcpy(copy->axes, run->axes, n * sizeof *run->axes);
  std::memcpy(copy->axisSet, run->axisSet, n * sizeof *run->axisSet);
  std::memcpy(copy->params, run->params, n * sizeof *run->params);
  std::memcpy(copy->codes, run->codes, n * sizeof *run->codes);
  copy->count = run->count;
  copy->sense = run->sense;
  return copy;
}

// The points of the run as the tool check was given them (given) within kAdviceStretchReach and
// kAdviceStretchPoints of the place the check cut the run before (cut: the run it kept): the
// stretch over which a refusal's advice must pass. The refused point of the given run is the one
// after the given point nearest the kept run's last point (the check may have added points before
// it), point 0 when it kept none; *refusedAt its index in the stretch. Null without memory.
constexpr double kAdviceStretchReach = 10.0;  // a tool radius of path either side
constexpr int kAdviceStretchPoints = 3;       // and at most so many points either side
PathList* refusedStretch(const PathList* given, const PathList* cut, int* refusedAt) {
  if (given->count < 1) return nullptr;
  int refused = 0;
  if (cut->count > 0) {
    const Point3D& last = cut->positions[cut->count - 1];
    int nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < given->count; ++i) {
      const double d = vecDistance(given->positions[i], last);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    refused = std::min(nearest + 1, given->count - 1);
  }
  int from = refused;
  for (double way = 0;
       from > 0 && refused - from < kAdviceStretchPoints && way <= kAdviceStretchReach; --from) {
    way += vecDistance(given->positions[from], given->positions[from - 1]);
  }
  int to = refused;
  for (double way = 0;
       to + 1 < given->count && to - refused < kAdviceStretchPoints && way <= kAdviceStretchReach;
       ++to) {
    way += vecDistance(given->positions[to], given->positions[to + 1]);
  }
  PathList* stretch = pathListNew(to - from + 1, 1);
  if (stretch != nullptr && pathListCopyRange(stretch, given, from, to) != 1) {
    pathListFree(stretch);
    stretch = nullptr;
  }
  *refusedAt = refused - from;
  return stretch;
}

// A run that collides: the collision point marked when one is stored, message 6007 naming the
// level, the place and the part of the tool, the run emptied. kRoughStopCollision; 1 (the run
// emptied, no refusal) when the user has asked to stop: a check cut short by the break is no
// collision, and the run ends as stopped at the region's break check. The refusal's advice is
// checked against scene.
int stopOnCollision(PathList* run, const Rough5xAdviceScene& scene) {
  if (out3dCheckBreak() == 1) {
    run->count = 0;
    return 1;
  }
  // The refusal names the tip in the job's lengths; the block holds the run's scaled ones.
  rough5xSendRefusal(es.runLevel, roughTipLength(*parGlobalBlock()) / unitFactor, &scene);
  run->count = 0;
  return kRoughStopCollision;
}

// The holder check without avoidance cut the run before the point where the holder meets the
// part (a run cut to one point is emptied): that point of the run as it was asked, with its axis,
// is the place the refusal names (the check's own collision point lies on the part).
void noteHolderRefusal(const PathList* run, const PathList* asked, const MachiningParams& rp) {
  int i = run->count;
  if (i == 0 && asked->count > 1) {
    // Cut before point 0, or before point 1 and emptied: point 0 alone tells which.
    PathList* first = pathListNew(1, 1);
    if (first == nullptr) return;
    if (pathListInsert(first, 0.0, asked->positions[0], 0, &asked->axes[0], 1) >= 0 &&
        holderCheckPathPoints(first, static_cast<const HeightGrid*>(rp.holderGrid), &rp.tool, 0) !=
            kHolderPathCollision) {
      i = 1;
    }
    pathListFree(first);
  }
  if (i < asked->count && asked->axes != nullptr) {
    rough5xNoteRefusedPose(asked->positions[i], asked->axes[i], kRough5xPartHolder, true);
  }
}

// Whether a run without avoidance writes the upright axis where the axis its tilt step asked
// meets the part: a run that chooses its own axes (no forced tilt) and blends them back to upright
// (not the fixed axis of mode 6). Its tilted axes are judged as the blend leaves them, by the tool
// check, which takes the upright axis where the one asked collides and the upright tool is free,
// and names the upright axis where it is not (kHolderToolUprightInstead).
// Departure: described, the tilt step's holder check tests the lean asked, before the blend, and
// ends the run at the first point where it collides, also where the run writes the upright axis
// and the upright holder is free.
bool uprightInsteadOfAsked(const GlobalParams& g, const MachiningParams& rp) {
  return rp.avoidCollisions == 0 && g.force5x == 0 && rp.tiltMode != 6;
}

// The units of the tilt step's share (a host's live line), in its order: the tilt driver, the
// holder check with its head avoidance, the segmentation, the blend back to upright. The holder
// check's searches are the step's pose checks in every run measured (a gear, the shared meshes,
// flat, ball and torus, automatic and forced tilt): the tilt driver and the blend check none.
constexpr int kTiltShareTilt = 0;
constexpr int kTiltShareHolder = 1;
constexpr int kTiltShareHolderUnits = 8;
constexpr int kTiltShareSegments = kTiltShareHolder + kTiltShareHolderUnits;
constexpr int kTiltShareBlend = kTiltShareSegments + 1;
constexpr int kTiltShareUnits = kTiltShareBlend + 1;

// The five-axis step of a run: the tilt driver with the holder check and the segmentation left to
// the steps after it, then those steps, each told in its units of the step's share. 1 to go on;
// kRoughStopCollision when the run collides or cannot be segmented (the collision point marked,
// message 6007, the run emptied).
int tiltEmitRun(PathList* run, MachiningParams& rp, SurfaceModel* mc, const GlobalParams& g,
                const Rough5xAdviceScene& scene, WorkShare& share) {
  share.at(kTiltShareTilt, kTiltShareUnits);
  holderSetFixedAxis(0);
  const std::int16_t holderCheck = rp.holderCheck5x;
  const std::int16_t segments = rp.segmentOpt;
  rp.holderCheck5x = 0;
  rp.segmentOpt = 0;
  TiltParams* tilt = tiltParamsGet();
  if (tilt != nullptr) {
    tilt->side = g.seite;
    if (rp.tiltMode == 4) tilt->regionPath = run;
  }
  tiltPath(mc, &rp, run);  // a failed run has cut the path short
  if (tilt != nullptr) tilt->regionPath = nullptr;
  rp.holderCheck5x = holderCheck;
  rp.segmentOpt = segments;
  // The axes as tilted: where the head avoidance finds no free axes for the holder alone, the
  // tool check after the blend searches them point by point, cutter and holder together; so too
  // without avoidance where the blend may set the axis asked back to upright
  // (uprightInsteadOfAsked). Otherwise the copy tells the refusal where the tool stood.
  PathList* tilted = pathListNew(run->count, 1);
  if (tilted != nullptr && pathListCopy(tilted, run) != 1) {
    pathListFree(tilted);
    tilted = nullptr;
  }
  share.at(kTiltShareHolder, kTiltShareUnits, kTiltShareHolderUnits);
  int r = holderCheckPath(&rp, run, rp.avoidCollisions);
  if (r == kHolderPathCollision && out3dCheckBreak() == 1) {
    // Stopped by the user: nothing of the run goes out; the region's loop ends at its break
    // check and the run ends as stopped, not as a collision.
    pathListFree(tilted);
    run->count = 0;
    return 1;
  }
  if (r == kHolderPathCollision && tilted != nullptr) {
    if (rp.avoidCollisions != 0 || uprightInsteadOfAsked(g, rp)) {
      if (pathListCopy(run, tilted) == 1) r = 1;
    } else {
      noteHolderRefusal(run, tilted, rp);
    }
  }
  pathListFree(tilted);
  share.at(kTiltShareSegments, kTiltShareUnits);
  if (r >= 0 && rp.segmentOpt != 0) {
    ConnectSegmentValues values{rp.segmentAngle, rp.segmentRadius, rp.segmentHeight};
    r = connectSegmentsPath(run, &values, tilt != nullptr ? tilt->syncLines : nullptr, mc, &rp, 0,
                            1);
    rp.segmentAngle = values.angle;
    if (r < 0) {
      // No segment or connect macro free: the refusal names the run's point where the holder is
      // in the part, or the one nearest the collision the segmentation met.
      rough5xNoteCollidingPose(run, true);
      r = kHolderPathCollision;
    }
  }
  // A check that could not be made (-1: no hook, a bad argument) does not clear the run.
  return r >= 0 ? 1 : stopOnCollision(run, scene);
}

// Full cuts of a run: sampled every unit of length and classified against the stepover; strategy
// 1 marks the full-cut moves for the reduced feed, a higher one rebuilds them as trochoidal loops.
// 1; kResampleBreak when a user break stopped the rebuilding; -1 when the samples or the
// rebuilding fail.
int fullCutRun(PathList* run, const GlobalParams& g, double radius) {
  ResampleRecord* samples = resamplePath(run, 1.0, resampleStockRegion());
  if (samples == nullptr) return run->count < 1 ? 1 : emitFail(-1);
  resampleClassify(samples, radius, 1.414 * g.horizustel / (2 * g.frradius) * g.frradius / radius);
  int r = 1;
  if (g.fullcutStrategy == 1) {
    resampleMarkGaps(run, samples);
  } else {
    const RoughRunModel* m = roughRunModel();
    r = pathListDensify(run, m->maxStep) < 0 ? -1 : 1;
    int count = 0;
    Seg2D* obstacles = nullptr;
    if (r == 1) r = resampleObstacles(&obstacles, &count);
    if (r == 1) {
      r = resampleRebuildRuns(run, samples, m->minStep, g.dytMaxrad, g.dytMinrad, g.dytRadfac,
                              g.dytMaxstep, g.dytMinstep, g.dytStepfac, obstacles, count);
    }
    memFree(obstacles);
  }
  resampleFree(samples);
  if (r == kResampleBreak) return kResampleBreak;
  return r < 0 ? -1 : 1;
}

// The holder collision model, once per run ("*WCOLL" is cleared). 1 built now; 0 nothing to
// build; -1 when it cannot be built.
int buildHolderModel(GlobalParams& g, const SurfaceModel* model, const MachiningParams* params) {
  if (g.wcoll == 0) return 0;
  int r = 0;
  if (g.holder3df[0] == '\0' && g.head3df[0] == '\0') {
    r = holderBuildFromTool(model, &params->tool, 1.0, params->maxTilt);
  } else {
    holderSetMaxTilt(params->maxTilt);
    msgSendInt(9, kRoughMsgCollisionModel, "* Creating collision model", 0);
    // A negative allowance narrows the cutter, never the holder: the assembly's bands already
    // stand on the tool's own tip (setupHolderAndTool).
    r = holderBuildModel(model, &params->tool, std::fmax(g.aufmass, 0.0), g.holder3df, g.head3df,
                         g.holderQdx, g.headQdx, g.holderClearance, g.headClearance);
  }
  g.wcoll = 0;
  return r < 0 ? -1 : 1;
}

// The grid of model heights that the five-axis holder checks of the run read (the run's path,
// its approach and retract macros, its guide paths, its fixed-axis segments and their connect
// macros): built once, when the check is on and no grid exists yet. A collision model built in
// this call gets an empty grid (no cells), which sends every check to the model's queries;
// otherwise the grid holds, at each point, the highest part within the cell's reach (a probe as
// wide as the cell's half diagonal), so that no part between the points goes unseen.
// 1; -1 when memory runs out (the grid is not kept).
int buildHolderGrid(MachiningParams* params, const SurfaceModel* model, bool modelBuiltNow) {
  if (params->holderCheck5x == 0 || params->holderGrid != nullptr) return 1;
  heightGridFree(es.holderGrid);
  es.holderGrid = nullptr;
  const double cell = modelBuiltNow ? 0.0 : roughHolderGridCell(model);
  HeightGrid* grid = heightGridNew(cell, model->boxMin, model->boxMax);
  if (grid == nullptr) return -1;
  if (cell > 0 && modelFillHeightGridCovering(grid, model) == -1) {
    heightGridFree(grid);
    return -1;
  }
  es.holderGrid = grid;
  params->holderGrid = grid;
  return 1;
}

// Whether the job asks for a tool that tilts: a forced five-axis run (also set by "*SEG_OPT"),
// the five-axis holder check or collision avoidance, a tilt strategy or tilt mode other than the
// default, or a tilt angle of its own (one below the least is replaced by the default angle).
bool jobTilts(const GlobalParams& g) {
  return g.force5x != 0 || g.collCheck5ax != 0 || g.avoidColl != 0 || g.tiltStrategy != 1 ||
         g.tiltMode != 1 || g.tiltAngle != kRoughDefaultTiltAngle;
}

// Whether the upright holder meets the stock at a point of the run (a run that chooses its own
// axes: the skin tilted levels left above, or stock beyond the boundary): the tilt step then frees
// it or the run is refused. Always false where upright axes are not tested against the stock.
bool uprightMeetsStock(const PathList* run) {
  for (int k = 0; k < run->count; ++k) {
    if (stockHolderMeets(run->positions[k], Point3D{0, 0, 1}, nullptr) != 0) return true;
  }
  return false;
}

// The stock map of the run, at its first region: the job's stock, from its top "*OBERFL" down over
// the part's box and over the box of the stock outline the job gives (the stock model's contours),
// air everywhere else. A map that cannot be made leaves the rapids as they are and the holder
// clear of stock.
// Departure: the map covered the part's box grown by four cutter radii and took the stock at its
// top beyond it; paths reach past the part's box, and the holder about them met stock that was
// never there (a false refusal naming the stock, or a tilt where none was needed).
void startStockMap(const GlobalParams& g, const SurfaceModel* model,
                   const MachiningParams* params) {
  // The holder checks of every region meet the stock with the region's tool; the upright holder
  // too where the run chooses its own axes (a forced tilt keeps the job's, and the map, high
  // under its leaning cuts, would take the relief an upright pose gives).
  stockHolderSetTool(&params->tool, g.holderClearance, jobTilts(g) && g.force5x == 0);
  if (emitStockActive() != 0) return;
  EmitStockBox boxes[2] = {{model->boxMin.x, model->boxMin.y, model->boxMax.x, model->boxMax.y}};
  int count = 1;
  double outline[4];
  if (stockOutlineBox(outline) == 1) {
    boxes[count++] = EmitStockBox{outline[0], outline[1], outline[2], outline[3]};
  }
  // The tool itself, not the model's cutter (which may carry the allowance).
  const double corner = roughTipLength(g);
  emitStockStartBoxes(g.oberfl, boxes, count, g.frradius, corner, corner);
  // A leaning cutter removes stock up to its free length above the path point.
  emitStockSetCutLength(params->tool.freeLength + corner);
}

// The bands of the tool above its cutter as the job gives them (the computation's lengths): the
// neck ("*LENGTH2", "*DIAMETER2") from the free length up, the shank band ("*LENGTH1",
// "*DIAMETER1"), the holder's cone ("*LENGTH3", the wider of "*DIAMETER3" and "*DIAMETER4") and
// its cylinder ("*LENGTH4", "*DIAMETER4"); a band of no length is none. The count.
int jobToolBands(const GlobalParams& g, Rough5xBand out[4]) {
  constexpr double kNoLength = 1e-9;
  const double r = g.frradius;
  const struct {
    double length, radius;
  } bands[] = {{g.length2, std::max(0.5 * g.diameter2, r)},
               {g.length1, std::max(0.5 * g.diameter1, r)},
               {g.length3, 0.5 * std::max(g.diameter3, g.diameter4)},
               {g.length4, 0.5 * g.diameter4}};
  double bottom = g.totalToolLength;
  int n = 0;
  for (const auto& b : bands) {
    if (b.length > kNoLength && b.radius > 0.0) out[n++] = Rough5xBand{b.radius, bottom};
    if (b.length > kNoLength) bottom += b.length;
  }
  return n;
}

// A job that asks for no tilt is written with the upright axis only: the machine may be a
// three-axis one, which drops the axis and would run a tilted move upright into the part. A run
// whose holder meets the part standing upright (at points the three-axis holder checks mark) is
// refused as a holder collision at the upright pose of a marked point: the first (of at most
// kUprightPosesTried) whose upright tool clears the part by less than the checks keep
// (rough5xUprightNeed, from the bodies they test), else the one that clears it least. The refusal
// names the level's tip there, tilt 0, the clearance needed and had, and what the job can change
// (rough5xSendUprightRefusal). The run is emptied. Departure: described, the tilt step may lean
// such a run whatever the job asked. kRoughStopCollision; 1 when the user has asked to stop; -1
// without memory.
constexpr int kUprightPosesTried = 200;

int refuseUprightRun(PathList* run, MachiningParams& rp, const GlobalParams& g,
                     const SurfaceModel* mc, const SurfaceModel* part) {
  std::vector<char> marked;
  if (rough5xVerticalMarks(mc, &rp, run, &marked) < 0) return -1;
  Rough5xBand bands[4];
  const int count = jobToolBands(g, bands);
  const double tipLength = roughTipLength(g);
  const double need = rough5xUprightNeed(bands, count, &rp.tool, tipLength);
  const double cap = std::max(std::isnan(need) ? 0.0 : 10.0 * need, g.frradius);
  bool any = false;
  Point3D named{};
  double least = std::numeric_limits<double>::infinity();
  int tried = 0;
  for (int k = 0; k < run->count && tried < kUprightPosesTried; ++k) {
    if (marked[static_cast<std::size_t>(k)] == 0) continue;
    const Point3D tip = vecSub(run->positions[k], Point3D{0, 0, tipLength});
    if (!any) named = tip;
    any = true;
    if (out3dCheckBreak() == 1) break;
    const double gap = rough5xUprightGap(part, tip, bands, count, cap);
    ++tried;
    if (std::isnan(gap)) break;  // not measured: the first marked point's pose is named
    if (gap < least) {
      least = gap;
      named = tip;
    }
    if (gap < need) break;
  }
  if (!any && run->count > 0) named = vecSub(run->positions[0], Point3D{0, 0, tipLength});
  run->count = 0;
  if (out3dCheckBreak() == 1) return 1;
  rough5xForgetRefusedPose();
  const CycleRecord* cycle = out3dCycle();
  const bool cfgJob = cycle == nullptr || cycle->cfgEntries != nullptr;
  // The free length that frees the place named (none where its gap was not measured; least is
  // the gap there).
  const double growth =
      std::isinf(least) ? std::numeric_limits<double>::quiet_NaN()
                        : rough5xUprightLengthGrowth(part, named, bands, count, need, cap, least);
  rough5xSendUprightRefusal(es.runLevel, tipLength / unitFactor, named, need,
                            std::isinf(least) ? std::numeric_limits<double>::quiet_NaN() : least,
                            growth, cfgJob);
  return kRoughStopCollision;
}

// The stock map in use for the region's emission, out of use again on every way out.
struct StockInUse {
  StockInUse() { emitStockSetInUse(1); }
  ~StockInUse() { emitStockSetInUse(0); }
  StockInUse(const StockInUse&) = delete;
  StockInUse& operator=(const StockInUse&) = delete;
};

// How a step of one run ends: the run goes on to the next step, or it is done (emitted, dropped
// or emptied: the region goes on with the next run).
constexpr int kRunGoesOn = 1;
constexpr int kRunDone = 0;

// The run's approach by its move kind; a small pocket is dropped (and remembered: the run after it
// plunges where it would have). kRunGoesOn, or kRunDone when the run is dropped.
int approachRun(PathList* run, int moveKind, MachiningParams& rp, double stepDepth,
                const GlobalParams& g, double radius) {
  int sense = run->sense;
  roughRunApproach(moveKind, g.macroTmode, stepDepth, &rp.approach, &sense);
  run->sense = sense;
  const int ak = rp.approach.approachKind;
  if (g.skipSmallPockets != 0 && (ak == kRoughApproachHelix || ak == kRoughApproachRamp) &&
      !(g.stockMode != 0 && (moveKind == kRoughRunLeft || moveKind == kRoughRunRight)) &&
      roughSkipSmallPocket(run, radius, g.skipFactor) == 1) {
    msgSendInt(9, kRoughMsgSkipSmall, "* Skip small pocket", 0);
    es.skippedStart = run->positions[0];
    es.skipped = 1;
    return kRunDone;
  }
  if (es.skipped != 0) {
    // The run after a skipped pocket starts where that pocket's plunge was: it plunges there.
    if (std::fabs(run->positions[0].x - es.skippedStart.x) <= 0.00001 &&
        std::fabs(run->positions[0].y - es.skippedStart.y) <= 0.00001 &&
        rp.approach.approachKind == kRoughApproachStraight) {
      rp.approach.approachLength = std::max(rp.approach.approachLength, stepDepth);
      rp.approach.approachKind = static_cast<std::int16_t>(plungeKind(g.macroTmode));
    }
    es.skipped = 0;
  }
  return kRunGoesOn;
}

// The run densified, its start and path checked for collisions ("*ZUSTELL_OK", "*XCOLL_CHECK")
// and its full cuts marked or rebuilt ("*FULLCUT_STRATEGY"). kRunGoesOn; kRunDone when a user
// break stopped the rebuilding (the run emptied); else the call's failure.
int prepareRun(PathList* run, const MachiningParams& rp, const GlobalParams& g, SurfaceModel* mc) {
  if (pathListDensify(run, rp.maxStep) < 0) return emitFail(-1);
  if (g.zustellOk != 0) {
    const int start = roughCheckStartCollision(mc, g.collTolerance, run);
    if (start == -1) return emitFail(-1);  // memory ran out: no collision is known
    if (start < 0) return emitFail(kRoughStartCollides);
  }
  if (g.xcollCheck != 0) {
    const int free = roughCheckPathCollision(mc, g.collTolerance, run);
    if (free == -1) return emitFail(-1);  // memory ran out: no collision is known
    if (free == kRoughStartCollides) return emitFail(kRoughStartCollides);
  }
  if (g.fullcutStrategy > 0) {
    const int full = fullCutRun(run, g, mc->cutter->radius);
    if (full == kResampleBreak) {
      // Stopped while rebuilding: nothing of the run goes out; the region's loop ends at its
      // break check and the run ends as stopped.
      run->count = 0;
      return kRunDone;
    }
    if (full < 0) return emitFail(-1);
  }
  return kRunGoesOn;
}

// The tool check of a tilted run's final axes, then the spreading of its fast turns. The tool
// tilts about its tip on the level (a ball about its centre): the cutter's flank, and a flat
// bottom's rim, must clear the part at the final axes by the whole allowance. The run's points
// are the upright pose's corner centres, the tool's own corner radius above its tip
// (scene.tipRise); the part's cutter is the tool grown by the allowance about the same corner
// circle. kRunGoesOn; kRunDone when the run was refused or emptied (or the user asked to stop);
// else the call's failure.
int checkTiltedTool(PathList* run, MachiningParams& rp, const GlobalParams& g,
                    const SurfaceModel* part, const Rough5xAdviceScene& scene) {
  AskedAxes asked;
  if (g.force5x != 0 && !askedAxesOf(run, &asked)) return emitFail(-1);
  rough5xProgressStep(Rough5xStep::kCheck);
  // The run as the check is given it: a refusal's advice is checked over its stretch about the
  // refused place, as the run would take it (without memory for it, at the place alone).
  PathList* given = copyOfRun(run);
  const int avoid = uprightInsteadOfAsked(g, rp) ? kHolderToolUprightInstead : rp.avoidCollisions;
  const int r = holderCheckPathTool(part, &rp, run, avoid, scene.tipRise);
  if (r == kHolderPathCollision && out3dCheckBreak() == 1) {
    pathListFree(given);
    run->count = 0;  // stopped by the user while the tool was checked
    return kRunDone;
  }
  if (r == kHolderPathCollision) {
    int refusedAt = 0;
    PathList* stretch = given != nullptr ? refusedStretch(given, run, &refusedAt) : nullptr;
    Rough5xAdviceScene withStretch = scene;
    withStretch.stretch = stretch;
    withStretch.stretchRefused = refusedAt;
    const int stop = stopOnCollision(run, withStretch);
    pathListFree(stretch);
    if (stop < 0) {
      pathListFree(given);
      return emitFail(stop);
    }
  }
  pathListFree(given);
  if (r < 0 && r != kHolderPathCollision) return emitFail(-1);
  if (run->count < 1) return kRunDone;
  // A turn of the axis over a short move is spread along the tip's way where the tool is free;
  // in a forced run only where the tool check changed the lean it asked (its own turns are the
  // job's, point by point), and a tilt curve's axes are the job's throughout.
  rough5xProgressStep(Rough5xStep::kSpread);
  std::vector<char> jobAxes;
  if (g.force5x != 0 && !jobAxesAfterCheck(run, asked, &jobAxes)) return emitFail(-1);
  if (rp.tiltMode != 6 &&
      rough5xSpreadTurns(part, &rp, run, scene.tipRise, g.force5x != 0 ? &jobAxes : nullptr) < 0) {
    return emitFail(-1);
  }
  rough5xProgressStep(Rough5xStep::kEmit);
  return kRunGoesOn;
}

// Three or five axes: a job that asks for no tilt keeps the run upright (or refuses it where its
// upright holder meets the part); a job that tilts keeps it upright where both three-axis holder
// checks find it free and its upright holder meets no stock (unless forced), and otherwise tilts
// it, blends it back to upright and checks the whole tool at its final axes. A refusal checks
// what frees its place in scene. kRunGoesOn; kRunDone when the run was refused or emptied; else
// the call's result.
int chooseAxes(PathList* run, MachiningParams& rp, const GlobalParams& g, SurfaceModel* mc,
               const SurfaceModel* part, const Rough5xAdviceScene& scene) {
  if (!jobTilts(g)) {
    if (rough5xHolderFree(mc, &rp, run) == 1) return kRunGoesOn;
    const int stop = refuseUprightRun(run, rp, g, mc, part);
    return stop < 0 ? emitFail(stop) : kRunDone;
  }
  if (g.force5x == 0 && rough5xHolderFree(mc, &rp, run) == 1 && !uprightMeetsStock(run)) {
    return kRunGoesOn;
  }
  clearHolderMarks(run);
  rough5xProgressStep(Rough5xStep::kTilt);
  {
    WorkShare share(kTiltShareUnits);  // the tilt step's, ended before the tool check's
    if (tiltEmitRun(run, rp, mc, g, scene, share) < 0) return emitFail(kRoughStopCollision);
    if (run->count < 1) return kRunDone;
    share.at(kTiltShareBlend, kTiltShareUnits);
    if (g.force5x == 0 && rp.tiltMode != 6 &&
        rough5xBlendTilt(mc, &rp, run, std::max(g.fanDist, 4 * g.frradius)) < 0) {
      return emitFail(-1);
    }
  }
  return checkTiltedTool(run, rp, g, part, scene);
}

// The run thinned and sent through the region path emission (or the test seam). 1 emitted;
// kRoughStopCollision when the emission met a collision it could not remove (the run refused,
// what frees its place checked in scene); else the call's failure.
int sendRun(PathList* run, MachiningParams& rp, const GlobalParams& g, SurfaceModel* mc,
            const Rough5xAdviceScene& scene) {
  clearHolderMarks(run);
  emitThinPath(run, rp.maxStep, rp.minStep, rp.axisChangeCos);
  const int kind = rp.approach.approachKind;
  if ((kind == kRoughApproachHelix || kind == kRoughApproachRamp) &&
      !(g.stepMode == 2 && g.planesOnly != 0)) {
    rp.approach.plungeHeight = 1.1 * g.vertzustel;
  }
  const int r = runEmitFn != nullptr ? runEmitFn(run, &rp, mc) : emitRegionPath(run, &rp, mc);
  if (r == -4) {
    const int stop = stopOnCollision(run, scene);
    return stop < 0 ? emitFail(stop) : stop;
  }
  if (r < 0) return emitFail(-1);
  return 1;
}

// Steps of one run after its points are collected; mc is the checking copy of the part model
// for the cutter, hc for the holder (the same copy unless the cutter's is moved: roughLevelRise),
// part the model itself. 1 emitted (or dropped), else the call's result.
int emitRun(PathList* run, int moveKind, MachiningParams& rp, double stepDepth, SurfaceModel* mc,
            SurfaceModel* hc, const SurfaceModel* part) {
  const GlobalParams& g = *parGlobalBlock();
  int step = approachRun(run, moveKind, rp, stepDepth, g, mc->cutter->radius);
  if (step == kRunGoesOn) step = prepareRun(run, rp, g, mc);
  if (step != kRunGoesOn) return step == kRunDone ? 1 : step;
  if (run->axes != nullptr) {
    for (int k = 0; k < run->count; ++k) run->axes[k] = Point3D{0, 0, 1};
  }
  es.runLevel = run->count > 0 ? run->positions[0].z : 0.0;  // named by a refusal of the run
  rough5xForgetRefusedPose();
  // The tool tilts about its tip on the level (a ball about its centre): the run's points are the
  // upright pose's corner centres, the tool's own corner radius above its tip.
  const double tipRise = mc->cutter->type == kCutterBall ? 0.0 : roughTipLength(g);
  const Rough5xAdviceScene scene{part, &rp, tipRise};
  step = chooseAxes(run, rp, g, hc, part, scene);
  if (step != kRunGoesOn) return step == kRunDone ? 1 : step;
  return sendRun(run, rp, g, mc, scene);
}

}  // namespace

void roughRunApproach(int moveKind, int macroTmode, double stepDepth, ApproachParams* a,
                      int* sense) {
  if (moveKind == kRoughRunPlunge) {
    a->retractKind = 0;
    a->approachKind = kRoughApproachStraight;
  } else if (moveKind == kRoughRunLeft) {
    *sense = 1;
  } else if (moveKind == kRoughRunRight) {
    *sense = -1;
  } else {
    a->retractKind = 0;
    a->retractLength = 0;
    a->approachLength = std::max(a->approachLength, stepDepth);
    a->approachKind = static_cast<std::int16_t>(plungeKind(macroTmode));
  }
}

int roughSkipSmallPocket(const PathList* path, double a, double b) {
  const double lim = a * b;
  if (path == nullptr || path->count < 1 || !(lim >= 0.00001)) return 0;
  const Point3D* p = path->positions;
  for (int i = 0; i < path->count; ++i) {
    if (vecDistance(p[0], p[i]) > lim) return 0;
  }
  for (int i = 1; i < path->count; ++i) {
    for (int j = i + 1; j < path->count; ++j) {
      if (vecDistance(p[i], p[j]) > lim) return 0;
    }
  }
  return 1;
}

int roughEmitRegion(PathList* apt, MachiningParams* params, SurfaceModel* model) {
  if (apt == nullptr || params == nullptr || model == nullptr || model->cutter == nullptr) {
    return emitFail(-1);
  }
  GlobalParams& g = *parGlobalBlock();
  const CallbackGuard callbacks;
  const int built = buildHolderModel(g, model, params);
  if (built < 0) return emitFail(-1);
  if (buildHolderGrid(params, model, built == 1) < 0) return emitFail(-1);

  startStockMap(g, model, params);
  const StockInUse stockInUse;
  EmitScratch s;
  // A level sliced above its own height cuts its flat area that far into the face: the cutter is
  // checked against the part moved down by that much (as the slice saw it), the holder and the
  // rest of the tool against the part where it is.
  const double rise = roughLevelRise();
  s.moved = rise > 0;
  s.model = s.moved ? modelCopyMoved(model, -rise) : modelCopy(model);
  s.holder = s.moved ? modelCopy(model) : s.model;
  if (s.model == nullptr || s.holder == nullptr) return emitFail(-1);
  modelAddAllowance(s.model, -roughRunModel()->minStep);
  if (s.moved) modelAddAllowance(s.holder, -roughRunModel()->minStep);
  double stepDepth = roughStepDepth();
  if (roughControlPlanePass() != 0) stepDepth = g.sichdist + (g.planesOnly != 0 ? 0 : g.vertzustel);
  s.run = pathListNew(1000, 1);
  if (s.run == nullptr) return emitFail(-1);

  const Rough5xToolpathProgress progress(apt->count);
  int first = -1;  // first point of the run being collected
  for (int i = 0; i <= apt->count; ++i) {
    if (i < apt->count && pathListClass(apt, i) != kPathClassGap) {
      if (first < 0) first = i;
      continue;
    }
    if (first < 0) continue;
    const int last = i - 1;
    const int moveKind = pathListClass(apt, last);
    if (collectRun(s.run, apt, first, last) < 0) return emitFail(-1);
    rough5xProgressRun(first, last - first + 1);
    first = -1;
    MachiningParams rp = *params;
    const double room = g.sichebene + model->cutter->zOffset - apt->positions[0].z;
    rp.approach.plungeHeight = std::max(0.0, std::min(stepDepth, room));
    if (g.generateArcs != 0) {
      if (levelOutBegin() < 0) return emitFail(-1);
      emitSetCallbacks(collectorPoint, out3dStartLiteral, out3dFlushLiteral);
    }
    int r = emitRun(s.run, moveKind, rp, stepDepth, s.model, s.holder, model);
    rough5xProgressRunEnd();
    if (g.generateArcs != 0) {
      // The collected run is written here: a failure to write it fails the region.
      if (levelOutEnd() < 0 && r >= 0) r = emitFail(-1);
      callbacks.restore();
    }
    if (r < 0) return r;
    if (out3dCheckBreak() == 1) break;
  }
  return 0;
}

double roughHolderGridCell(const SurfaceModel* model) {
  const double dx = std::max(0.0, model->boxMax.x - model->boxMin.x);
  const double dy = std::max(0.0, model->boxMax.y - model->boxMin.y);
  double cell = kHolderGridCell;
  while ((std::floor(dx / cell) + 1) * (std::floor(dy / cell) + 1) > kHolderGridMaxCells) {
    cell *= 1.25;
  }
  return cell;
}

void roughSetRunEmitFn(RoughRunEmitFn fn) { runEmitFn = fn; }

void roughEmitResetState() {
  emitStockResetState();
  stockHolderResetState();
  heightGridFree(es.holderGrid);
  es = EmitRunState{};
}
