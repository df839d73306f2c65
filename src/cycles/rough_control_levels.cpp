// rough_control_levels.cpp - the levels of one region: the slicing candidates, the drop grid and
// its levels, the clearance check over the region, the flat areas, the plunge cells, and the level
// loop with its retry rule that slices each level into Z paths and appends them to the Z-path file.

#include <errno.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cycles/level_out.h"
#include "cycles/rough_control.h"
#include "cycles/rough_control_internal.h"
#include "cycles/rough_grid.h"
#include "cycles/rough_region.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "geometry/bnd_text.h"
#include "geometry/csys.h"
#include "geometry/kont_region.h"
#include "model/path_collision.h"
#include "output/out3d_moves.h"
#include "zlevel/coll_cull.h"
#include "zlevel/level_slice.h"
#include "zlevel/level_trace.h"
#include "zlevel/model_reduce.h"
#include "zlevel/step_opt_flat.h"
#include "zlevel/zpath_file.h"
#include "zlevel/zpath_pko.h"

namespace rctl {
namespace {

// A grid node on or outside the region's outer contour (kontClassifyPoint).
constexpr int kClassOutside = 1;
// The roughing model's drop range and profile-drop values, for a model that reaches the
// flat-area finder without them (a closed range drops nothing).
constexpr double kDropRangeOpen = 1e300;
constexpr double kDropStep = 1.0;
constexpr double kDropTolerance = 0.005;
constexpr double kDropCandidateLength = 20.0;

// The candidates of the region's slicing (the model's triangles near it).
int regionCandidates(RegionRun& rr) {
  CollCtx* ctx = &rr.run.ctx;
  SurfaceModel* model = rr.run.model;
  ctx->triangles = model->triangles;
  ctx->region = rr.region;
  WalkParams wp{};
  wp.mode = 1;
  wp.model = model;
  CutterShape largest = *model->cutter;
  const int filled = collCtxFill(ctx, &wp, &largest);
  if (filled == kCollFillStopped) {
    rr.breakValue = 1;  // a stop now: the region ends before its pocketing
    return ctlFail(kRoughStopBreak);
  }
  if (filled < 0) return ctlNoMemory();
  return 0;
}

// The drop grid over the region and its levels. 0 go on; 1 the region is skipped
// (its own height lies above the top); negative stop.
int regionGridAndLevels(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  const CutterShape& cutter = *rr.run.model->cutter;
  double x0 = 0, y0 = 0;
  const int net =
      roughNetParams(g, rr.region, &x0, &y0, &rr.rows, &rr.cols, &rr.colStep, &rr.rowStep);
  if (net < 0) return net;
  const CtlMemWatch grid;
  controlState.grid = fDropNetNew(x0, y0, rr.rows, rr.cols, rr.rowStep, rr.colStep);
  if (controlState.grid == nullptr) {
    return ctlStepFail(grid, kRoughStopGrid, kRoughMsgNoDropNet,
                       "* Fehler: DropNet kann nicht generiert werden");
  }
  const int filled =
      fDropNetFill(controlState.grid, rr.run.model, nullptr, cutter.radius, cutter.cornerRadius);
  if (filled == kRoughStopBreak) {
    rr.breakValue = 1;  // stopped while the grid was filled
    return kRoughStopBreak;
  }
  if (filled < 0) {
    return ctlStepFail(grid, kRoughStopGrid, kRoughMsgDrillPoints,
                       "* Fehler bei Berechnen der Bohrpunkte");
  }
  const double lift = roughAllowanceLift(g, cutter);
  const double levelTop = controlState.top - g.aufmass + cutter.cornerRadius - lift;
  controlState.levels = zlevNew(100, levelTop, controlState.bottom + cutter.cornerRadius - lift);
  if (controlState.levels == nullptr) return ctlNoMemory();
  int lv = 1;
  controlState.sliceRise = 0;
  if (g.usebndzval == 1) {
    // The outline's height is a level as the finders give it (a face's height plus the corner
    // radius). Lowered by the lift as the step-down levels are, the cutter there would stand in
    // the face it is to cut: the level is sliced and classified at the outline's own height and
    // cut the lift lower, so that the flat area gets its negative allowance as its walls do.
    // The flat-plane pass cuts no flat below the job's lowest level ("*TIEF"): a face that the
    // allowance would take below it is cut there, as low as the job allows (the step-down
    // levels' lowest lies in such a face and passes over it). A boundary at its own heights is
    // lowered by the lift down to that level at most, and one that lies below it is cut where it
    // lies, as before.
    const double lowest = (controlState.planePass != 0 ? controlState.planeDepth : g.tief) -
                          g.aufmass + cutter.cornerRadius - lift;
    const double floor = controlState.planePass != 0 ? lowest : std::min(rr.region->z, lowest);
    const double z = std::max(rr.region->z - lift, floor);
    controlState.sliceRise = std::max(0.0, rr.region->z - z);
    if (g.outsideIn >= 2 && z > levelTop) return 1;
    controlState.levels->zmax = DBL_MAX;
    controlState.levels->zmin = -DBL_MAX;
    lv = zlevInsert(controlState.levels, z, 1.0, kZlevPlane);
  } else {
    if (g.stepMode == 2) {
      lv = g.outsideIn == 1
               ? roughLevelsFromNetInside(controlState.levels, controlState.grid, rr.region,
                                          cutter.radius, cutter.cornerRadius)
               : roughLevelsFromNet2(controlState.levels, controlState.grid, cutter.cornerRadius);
    }
    if (lv >= 0) lv = zlevFillStepdown(controlState.levels, g.vertzustel);
  }
  if (lv < 0) return ctlNoMemory(kRoughStopLevelMemory);
  return 0;
}

// Nodes classified per poll of the stop request: placing a node in the mesh of a region of tens
// of thousands of points walks many triangles, so the poll comes far more often than the reads'.
constexpr unsigned kHighestTipPollStride = 64;

// The highest tool tip over the grid nodes inside the region (or on its contour) into *top;
// -DBL_MAX when no node there holds a height. False when the stop request, polled as the nodes
// are classified, asked to stop.
bool regionHighestTip(const RegionRun& rr, double* top) {
  const FloatDropNet* net = controlState.grid;
  *top = -DBL_MAX;
  unsigned nodes = 0;
  for (int r = 0; r < net->rows; ++r) {
    for (int c = 0; c < net->cols; ++c) {
      if (net->valid[r][c] == 0) continue;
      if (++nodes % kHighestTipPollStride == 0 && msgReadStopped()) return false;
      const Point2D p{net->x0 + c * net->colStep, net->y0 + r * net->rowStep};
      if (kontClassifyPoint(rr.region, p) == kClassOutside) continue;
      *top = std::max(*top, static_cast<double>(net->height[r][c]));
    }
  }
  return true;
}

// The rapids of the region travel at the clearance plane with the tool tip a corner radius below
// it: where the part inside the region reaches above that, they would run through the part, so
// the run stops with message 316 before the region writes anything.
int regionClearanceCheck(RegionRun& rr) {
  const double corner = rr.run.model->cutter->cornerRadius;
  const double rapidTip = rr.run.g.sichebene - corner;
  double top = -DBL_MAX;
  if (!regionHighestTip(rr, &top)) {
    rr.breakValue = 1;  // a stop now, polled over the region's nodes
    return ctlFail(kRoughStopBreak);
  }
  if (rapidTip + kClearanceTol >= top) return 0;
  return ctlClearanceFail("part in the region", rapidTip, rr.run.g.sichebene, corner, top);
}

// The drop range and profile-drop values that the flat-area finder's drop nets read from the
// model, where the model has none.
void roughDropDefaults(SurfaceModel* m) {
  if (m->ceilingZ > m->floorZ && m->step > 0 && m->tolerance > 0 && m->candidateLength > 0) return;
  m->floorZ = -kDropRangeOpen;
  m->ceilingZ = kDropRangeOpen;
  m->step = kDropStep;
  m->tolerance = kDropTolerance;
  m->candidateLength = kDropCandidateLength;
}

// The flat-area finders take the level of a face of height h as h plus the cutter's corner
// radius, keep the faces whose level lies within the region's range and move a level near a face
// onto it. The levels of a negative allowance that the cutter cannot carry in its corner lie
// roughAllowanceLift below the finders' heights, and a level moved onto a face would be sliced
// at the face's height less the lift, where the face stands over it: the face would stay uncut.
// For the finder's call the range's top is raised by the lift and no level is moved (the
// finders' own switch, "*PLANES_ONLY"): every face in range gets its outline, and the flat-plane
// pass cuts each the lift lower, at the lowest level where that lies below it
// (regionGridAndLevels). The range's bottom stays the lowest level: a face between it and the
// lift above it is cut at that level (raised with the top, such a face got no pass, the lowest
// step-down level lying in it). The faces below the lowest level, down to the depth ("*TIEF"),
// are left to that level, which passes over them; with flat planes only no level is cut, and
// under a negative allowance the range reaches down to the depth: those faces too are cut at the
// lowest level. All is given back when the call ends.
class FinderView {
 public:
  FinderView(GlobalParams& g, ZLevelList* levels, double lift, double corner)
      : g_(g),
        levels_(levels),
        raised_(lift > 0.0),
        zmax_(levels->zmax),
        zmin_(levels->zmin),
        planesOnly_(g.planesOnly) {
    if (g.planesOnly != 0 && g.aufmass < 0.0) {
      levels_->zmin = std::min(levels_->zmin, g.tief + corner);
    }
    if (!raised_) return;
    levels_->zmax += lift;
    g_.planesOnly = 1;
  }
  ~FinderView() {
    levels_->zmin = zmin_;
    if (!raised_) return;
    levels_->zmax = zmax_;
    g_.planesOnly = planesOnly_;
  }
  FinderView(const FinderView&) = delete;
  FinderView& operator=(const FinderView&) = delete;

 private:
  GlobalParams& g_;
  ZLevelList* levels_;
  bool raised_;
  double zmax_, zmin_;
  std::int16_t planesOnly_;
};

// The finder of the flat areas that "*PLANES_EXACT" chooses, on the region: the exact finder
// over the flat faces (which also moves levels onto face heights), else the finder on the drop
// net. Its result.
int regionRunFlatFinder(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  SurfaceModel* model = rr.run.model;
  const FinderView view(g, controlState.levels, roughAllowanceLift(g, *model->cutter),
                        model->cutter->cornerRadius);
  if (g.planesExact == 0) {
    roughDropDefaults(model);
    return stepOptFlatAreaBounds(model, rr.region, controlState.levels);
  }
  WalkTool tool{model->cutter->radius, model->cutter->cornerRadius, model->cutter->type};
  WalkParams wp{};
  wp.tolerance = g.precision;
  wp.direction = 1;
  wp.mode = 1;
  wp.model = model;
  WorkLists& w = rr.run.w;
  SliceContext slice{nullptr, nullptr, w.traced, w.work, w.starts};
  const int r =
      zrupp2genOptiStepBnds(&rr.run.ctx, &tool, &wp, &slice, g.planeFactor, controlState.grid,
                            controlState.levels, controlState.names[kFlatPlaneName]);
  rr.run.ctx.region = rr.region;
  return r;
}

// The flat areas of step mode 3, written to the flat-plane outline file for the second pass
// (regionRunFlatFinder). 0 go on; 1 the region ends here ("*PLANES_ONLY"); negative stop.
int regionFlatAreas(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  if (g.stepMode != 3) return 0;
  const CtlMemWatch finder;
  const int r = regionRunFlatFinder(rr);
  if (r == kRoughStopBreak) {
    rr.breakValue = 1;  // a break polled by the finder's slicing stops at once
    return kRoughStopBreak;
  }
  if (r < 0) {
    RoughCause cause;
    cause.stage = RoughStage::kFlatAreas;
    cause.engineCode = r;
    const std::string where = roughBoundaryWhere();
    cause.where = where.c_str();
    return ctlCauseFail(finder, r, cause);
  }
  if (g.planesOnly == 0) return 0;
  controlState.levelsLeftToPlanes = 1;
  return 1;
}

// The raster of the levels, the plunge cells and the model reduced to the
// region. 0 or a negative stop.
int regionPlungeCells(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  controlState.raster = gridRasterNew(controlState.grid, rr.rows, rr.cols, rr.rowStep, rr.colStep);
  controlState.cells = gridCellListNew(100);
  roughPlungeClearLevels();
  if (controlState.raster == nullptr || controlState.cells == nullptr) return ctlNoMemory();
  const CtlMemWatch plunge;
  if (g.zustellOk != 0) {
    RasterCell cell{};
    Point2D p{};
    const Point3D start{g.zustellPtTcs[0], g.zustellPtTcs[1], g.zustellPtTcs[2]};
    const int found = roughPlungePoints(controlState.grid, &cell, &p, start, rr.region);
    if (found < 0) {
      return ctlStepFail(plunge, found == kRoughNoNodeInside ? -24 : found, kRoughMsgDrillPoints,
                         "* Fehler bei Berechnen der Bohrpunkte");
    }
    if (gridCellListAdd(controlState.cells, controlState.raster, cell.row, cell.col, cell.value) <
        0) {
      return ctlNoMemory();
    }
  } else if (g.outsideIn == 1 && controlState.levels->count > 0) {
    if (roughStartPointsFromBox(0.1, rr.region, rr.run.model,
                                controlState.levels->z[controlState.levels->count - 1]) < 0) {
      if (plunge.ranOut()) return ctlNoMemory();
      roughSendCollision(kRoughMsgStartCollides, g.aufmass);
      return ctlFail(kRoughStopFailed);
    }
  }
  const Point3D toolOrigin = csysToolOrigin();
  roughSortCellsByDistance(controlState.cells, Point2D{toolOrigin.x, toolOrigin.y});
  WalkParams wp{};
  wp.mode = 1;
  wp.model = rr.run.model;
  const double radius = rr.run.model->cutter->radius;
  arczReduceElements(&rr.run.ctx, &radius, &wp);
  return 0;
}

// Recording a level: each piece of the slice becomes a Z path at height z, flagged
// (too small to pocket, plane level, outside-in pass) and appended to the Z-path file; unless the
// region's own height is the level, the level's paths cull the candidates. The traced contours are
// drawn. 0, or a negative stop when the file cannot be written.
int levelRecord(RegionRun& rr, double z, int plane) {
  GlobalParams& g = rr.run.g;
  WorkLists& w = rr.run.w;
  const SurfaceModel* model = rr.run.model;
  ZPathList* level = g.usebndzval == 0 ? zpathListNew(8) : nullptr;
  bool keep = level != nullptr;
  for (int k = 0; k < w.starts->count; ++k) {
    const int from = w.starts->items[k];
    const int to = k + 1 < w.starts->count ? w.starts->items[k + 1] : w.traced->count;
    zpathReset(w.path);
    w.path->z = z;
    const CtlMemWatch piece;
    if (zpathFromPko(w.path, w.traced, from, to) != 1) {
      if (!piece.ranOut()) continue;  // a piece that makes no path
      zpathListFree(level);
      return ctlNoMemory();  // a piece of the level would be lost
    }
    if (g.skipSmallPockets == 1 && w.path->materialInside == 0 &&
        zpathExceedsSize(w.path, g.skipFactor * model->cutter->radius) == 0) {
      zpathSetFlags(w.path, ZP_TOO_SMALL);
      controlState.smallOfRegion.push_back(z);
    }
    if (plane != 0) zpathSetFlags(w.path, ZP_PLANE_LEVEL);
    if (g.outinOpt == 1) {
      zpathFileAppendContours(controlState.names[0], rr.region, z, plane);
      zpathSetFlags(w.path, ZP_OUTIN_PASS | ZP_HAS_BOUNDARY_COPY);
    }
    errno = 0;  // what the append leaves tells why it failed
    if (zpathFileAppend(controlState.names[0], w.path) != 1) {
      const int err = errno;
      zpathListFree(level);
      if (piece.ranOut()) return ctlNoMemory();
      errno = err;
      return ctlRunFileFail(controlState.names[0]);
    }
    if (keep && (zpathListAdd(level, w.path) != 1 || std::fabs(w.path->area) < 1.0)) keep = false;
  }
  // The level's paths lie up to the walk's tolerance beyond the cutter's offset (a flat end
  // mill's or a torus' centre is walked one tolerance further out): the culling's reach is taken
  // about the cutter grown by it. With the cutter's radius alone (its reach 1.01 R) a cutter of
  // less than a hundred tolerances, as a negative allowance narrows one, culled the walls its own
  // paths ran along, and every level below found no part and was left out.
  WalkTool reach = rr.tool;
  reach.radius += std::fabs(g.precision);
  if (keep && level->count > 0) zpathListCullCollisionSet(level, &rr.run.ctx, &reach);
  zpathListFree(level);
  if (levelOutDrawContours(w.traced, nullptr) < 0) return ctlNoMemory();
  return 0;
}

// A level given up after its retries, told with the last attempt's slice code (its sentence, what
// to change, and the boundary where the code blames it: within a boundary whose spikes or slits
// are narrower than the tool, or whose points reach into the part, the contours run into them
// from both sides and meet). Departure: the give-up was a bare 3003 with the value 0.
int retryGiveUp(const CtlMemWatch& level, int code, int slice) {
  RoughCause cause;
  cause.stage = RoughStage::kSlice;
  cause.engineCode = slice < 0 ? slice : 0;
  const std::string where = roughBoundaryWhere();
  cause.where = where.c_str();
  if (cause.engineCode == 0) cause.sentence = "the level's slicing failed at every attempt";
  return ctlCauseFail(level, code, cause);
}

// The give-up messages of the retry rule; `level` watches the level's attempts and `slice` is the
// last attempt's slice result. A slice's -1 is its want of memory, and so
// is any give-up while memory ran out.
int retryStop(int rule, const CtlMemWatch& level, int slice) {
  switch (rule) {
    case -1: return ctlNoMemory(kRoughStopFailed);
    case -2:
      if (!roughRunFailed()) msgSendInt(9, kRoughMsgUserBreak, "* User-Break", 0);
      return kRoughStopBreak;
    case -5:
      return ctlStepFail(level, kRoughStopFinishPath, kRoughMsgFinishPath,
                         "* Cannot calculate finishpath ");
    case -43:
      return ctlStepFail(level, kRoughStopRoughPath, kRoughMsgRoughPath,
                         "* Cannot calculate roughingpath completely");
    case -1000: return retryGiveUp(level, kRoughStopLevelGivenUp, slice);
    default: return retryGiveUp(level, kRoughStopFailed, slice);
  }
}

// One slice of the level at the attempt's height and tolerance into the work lists;
// the result becomes the attempt's slice result (0 without slicing under bit 8 of "*GRDRAW").
void levelSlice(RegionRun& rr, RegionTry* attempt) {
  GlobalParams& g = rr.run.g;
  WorkLists& w = rr.run.w;
  const CutterShape& cutter = *rr.run.model->cutter;
  controlState.stepDepth =
      std::max(g.vertzustel, std::min(controlState.lastLevel - attempt->z,
                                      controlState.top + cutter.zOffset - attempt->z));
  if (controlState.stepDepth < 0) controlState.stepDepth = 0.1;
  pkoListReset(w.traced);
  pkoListReset(w.work);
  lstIntReset(w.starts);
  if ((g.grdraw & 0x100) != 0) {
    attempt->sliceResult = 0;
    return;
  }
  WalkParams wp{};
  wp.tolerance = attempt->tolerance;
  wp.z = attempt->z + controlState.sliceRise;
  wp.direction = g.seite == 1 ? -1 : 1;
  wp.model = rr.run.model;
  wp.mode = 1;
  wp.shuffleSeed = attempt->retries;
  CollCtx* ctx = &rr.run.ctx;
  if (g.outinOpt == 1 && rr.run.outsideBox != nullptr) {
    rr.run.outsideBox->z = wp.z;
    ctx->region = rr.run.outsideBox;
  }
  SliceContext slice{controlState.raster, nullptr, w.traced, w.work, w.starts};
  attempt->sliceResult = controlState.seams.sliceFn != nullptr
                             ? controlState.seams.sliceFn(ctx, &rr.tool, &wp, &slice)
                             : arczLevelPaths(ctx, &rr.tool, &wp, &slice);
  ctx->region = rr.region;
}

// One level: slice, record, and slice again while the retry rule asks for another attempt. 0 the
// next level; 1 the region's levels end here (material was seen above and this level has none);
// negative stop.
int levelAttempts(RegionRun& rr, double z, int plane) {
  GlobalParams& g = rr.run.g;
  RegionTry attempt = roughRegionTry(z, g.precision, g.stepStrategy);
  roughRetryReset();
  const CtlMemWatch attempts;
  bool endRegion = false;
  for (;;) {
    levelSlice(rr, &attempt);
    const int brk = out3dCheckBreak();
    if (brk != 0) {
      rr.breakValue = brk;
      return kRoughStopBreak;
    }
    rr.levelEmpty = false;
    if (attempt.sliceResult >= 0) {
      const bool pieces = attempt.sliceResult > 0 && rr.run.w.starts->count > 0;
      rr.levelEmpty = !pieces;
      if (pieces) {
        rr.materialSeen = true;
      } else if (rr.materialSeen) {
        endRegion = true;
      } else {
        rr.emptyDepth = std::min(rr.emptyDepth, z - rr.run.model->cutter->zOffset - 0.01);
      }
    }
    if (attempt.sliceResult > 0) {
      const int made = levelRecord(rr, attempt.z, plane);
      if (made < 0) return made;
    }
    const int slice = attempt.sliceResult;
    const int rule = roughRetryRule(&attempt);
    if (rule == 1) {
      controlState.lastLevel = attempt.z;
      return endRegion ? 1 : 0;
    }
    if (rule == kRoughRetry) continue;
    // A cancelled slice is a break that stops at once.
    if (rule == -2) rr.breakValue = 1;
    return retryStop(rule, attempts, slice);
  }
}

// The height at which the drop grid's nodes are classified for the level whose tool tip lies at
// tipZ. Departure (docs/departures.md): the level itself was the height. The grid keeps its
// heights in single precision: a node on a flat face at exactly the level's height is stored
// rounded to the nearest float, up to half a float step above it (0.016 from 2^18 on, where a
// cutter of 0.6875 puts a part 9,000 above the tool frame's origin), past the classification's
// tolerance, and every node of that flat level was blocked: the flat-plane pass cut nothing
// there. The level taken as the grid would store it blocks no node whose height lies at or below
// the level (the rounding keeps the order), and a node blocked lies above it.
double levelGridHeight(double tipZ) {
  return std::max(tipZ, static_cast<double>(static_cast<float>(tipZ)));
}

// Whether the start point can be the plunge point of the level whose tool tip lies at tipZ: its
// cell is free there and every free cell of the level lies in the area around it (the raster
// classified with the cell as seed keeps every free cell). Leaves the raster classified seeded.
bool levelStartUsable(double tipZ) {
  if (controlState.cells == nullptr || controlState.cells->count < 1) return false;
  const double gridZ = levelGridHeight(tipZ);
  if (gridRasterClassify(controlState.grid, nullptr, gridZ, controlState.raster) != 0) return false;
  const int whole = controlState.raster->freeCount;
  if (gridRasterClassify(controlState.grid, controlState.cells, gridZ, controlState.raster) != 0)
    return false;
  return controlState.raster->freeCount == whole;
}

// The start point's x and y as the job gave them: "*ZUSTELL_PT_TCS" of a ".CFG" job as it stands,
// a parameter source's startPoint in the NC frame it was given in (the set-up mapped it from
// there).
Point2D levelJobStartPoint(const GlobalParams& g) {
  Point3D p{g.zustellPtTcs[0], g.zustellPtTcs[1], g.zustellPtTcs[2]};
  const CycleRecord* cycle = out3dCycle();
  if (cycle != nullptr && cycle->sourceIsCfg != 1 && csysCurrent()->prepared != 0) {
    csysWorldToTool(&p);
    csysToolToFrame(&p);
  }
  return Point2D{p.x, p.y};
}

// A level at height z that plunges as without the start point: a note, once per run, naming the
// start point as the job gave it and the level by the tool tip's height (as the small pockets'
// warning names it).
void levelNoteStartAside(const GlobalParams& g, double z) {
  if (controlState.startInPartNoted != 0 || controlState.cells == nullptr ||
      controlState.cells->count < 1)
    return;
  controlState.startInPartNoted = 1;
  const RasterCell& cell = controlState.cells->items[0];
  const Point2D start = levelJobStartPoint(g);
  char x[kNumTextSize];
  char y[kNumTextSize];
  char tip[kNumTextSize];
  numFormat(x, start.x);
  numFormat(y, start.y);
  numFormat(tip, (z - roughTipLength(g)) / unitFactor);
  // the raster is classified whole here: the cell's own class says which of the two it is
  const bool free = cell.row >= 0 && cell.row < controlState.raster->rows && cell.col >= 0 &&
                    cell.col < controlState.raster->cols &&
                    controlState.raster->cells[cell.row][cell.col] == kRasterFree;
  try {
    const std::string point =
        std::string(ctlJobKey("*ZUSTELL_PT_TCS", "startPoint")) + " " + x + " " + y;
    const std::string level = std::string("level ") + tip + " (the tool tip's height)";
    const std::string text = (free ? point + ": free areas of " + level + " lie apart from it"
                                   : point + " lies in the part at " + level) +
                             ": such levels plunge as without a start point";
    msgSendJobMessage(out3dCycle(), kRoughMsgStartInPart, text.c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgStartInPart, "", 0);  // no memory for the text: the number alone
  }
}

// The tool tip's height, in the job's unit, of the level whose corner centre lies at z: the
// height by which the messages name a level.
double levelTipHeight(const GlobalParams& g, double z) {
  return (z - roughTipLength(g)) / unitFactor;
}

// A planned level left out for a reason, kept for the run's one note (levelsLeftOutNote) under
// its reason's list. 0, or the stop when memory for the list runs out.
int levelLeftOut(std::vector<double>& reason, const GlobalParams& g, double z) {
  try {
    reason.push_back(levelTipHeight(g, z));
  } catch (...) {
    return ctlNoMemory();
  }
  ++controlState.levelsAccounted;
  return 0;
}

// A planned level lost for a reason the run cannot give: the run fails naming it by the tool
// tip's height and what went wrong there (message 3003 with the cause).
int levelLost(const GlobalParams& g, double z, const char* what) {
  char tip[kNumTextSize];
  numFormat(tip, levelTipHeight(g, z));
  char text[300];
  std::snprintf(text, sizeof text, "level %s (the tool tip's height)%s; it was not cut", tip, what);
  RoughCause cause;
  cause.stage = RoughStage::kSlice;
  cause.sentence = text;
  const std::string where = roughBoundaryWhere();
  cause.where = where.c_str();
  return ctlCauseFail(CtlMemWatch{}, kRoughStopLevelGivenUp, cause);
}

// The levels below level `from` that the region's end leaves out (the slice of the level above
// found no part in the region): they are left out only where the part has ended, each of them all
// free (the part in the region ends above it) or all part (the part fills the region there) in
// the region's cells, and kept for the run's note. A level where the part still stands beside
// free cells would be lost without a word: the run fails naming the first of them by the tool
// tip's height (message 3003 with the cause). 0 or that stop.
int regionLevelsLeftOut(RegionRun& rr, int from, double corner) {
  const GlobalParams& g = rr.run.g;
  for (int k = from; k < controlState.levels->count; ++k) {
    const double z = controlState.levels->z[k];
    // the same height as the level loop classifies at
    const double seen = z - corner + controlState.sliceRise;
    const bool classified = gridRasterClassify(controlState.grid, nullptr, levelGridHeight(seen),
                                               controlState.raster) == 0;
    int r = 0;
    if (!classified || roughLevelNoFreeCell(controlState.raster, rr.region) != 0) {
      r = levelLeftOut(controlState.levelsFilled, g, z);
    } else if (roughLevelAllCellsFree(controlState.raster, rr.region) != 0) {
      r = levelLeftOut(controlState.levelsBelowPart, g, z);
    } else {
      return levelLost(g, z,
                       " and the levels below it: the level above found no part where the part "
                       "stands");
    }
    if (r < 0) return r;
  }
  return 0;
}

// The levels that the region's tool reached (levelsDone), judged once the region's levels are
// sliced: a level that recorded paths is cut by them, and one whose slice found no part where
// every cell is free is cut whole when it lies above the region's highest paths (the region step's
// whole-region levels, roughWholeRegionLevel); below them the part in the region has ended above
// it: left out with that reason. A level whose slice found no part while the part stands beside
// free cells there would give no move and no word: the run fails naming it. `empty` says for each
// level whether its slice found no part. 0 or that stop.
int regionReachedLevels(RegionRun& rr, const std::vector<std::int8_t>& empty) {
  const GlobalParams& g = rr.run.g;
  const WorkLists& w = rr.run.w;
  // without slicing (bit 8 of "*GRDRAW") or in the flat-plane pass no level is judged
  const bool judged = (g.grdraw & 0x100) == 0 && controlState.planePass == 0;
  double pathTop = -DBL_MAX;
  for (std::size_t k = 0; k < w.levelsDone.size(); ++k) {
    if (empty[k] == 0) pathTop = std::max(pathTop, w.levelsDone[k]);
  }
  for (std::size_t k = 0; k < w.levelsDone.size(); ++k) {
    const double z = w.levelsDone[k];
    if (!judged || empty[k] == 0 || roughWholeRegionLevel(z, pathTop, w.allFree[k]) != 0) {
      ++controlState.levelsAccounted;
      continue;
    }
    const int r =
        w.allFree[k] != 0
            ? levelLeftOut(controlState.levelsBelowPart, g, z)
            : levelLost(g, z, ": its slice found no part where the part stands beside free cells");
    if (r < 0) return r;
  }
  return 0;
}

// The levels of the region from the top down. 0 or a negative stop.
int regionLevelLoop(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  WorkLists& w = rr.run.w;
  const double corner = rr.run.model->cutter->cornerRadius;
  controlState.levelsPlanned += controlState.levels->count;
  std::vector<std::int8_t> empty;  // for each level of levelsDone: its slice found no part
  for (int i = 0; i < controlState.levels->count; ++i) {
    if (i + 1 == controlState.seams.passOverLevel) continue;  // the test seam's lost level
    const double z = controlState.levels->z[i];
    // Departure: the level is classified whole, without the start point's cell as a seed. Seeded,
    // only the free area around that cell stayed free: a level where the cell lies in the part
    // was skipped and pockets apart from it were never cut, with no word. The start point only
    // says where the run plunges first (the pocketing's explicit start), at the levels whose
    // free area is the one around its cell (levelStartUsable).
    const double seen = z - corner + controlState.sliceRise;  // the tip as the level is sliced
    const bool startUsable = g.zustellOk != 0 && levelStartUsable(seen);
    gridRasterClassify(controlState.grid, nullptr, levelGridHeight(seen), controlState.raster);
    controlState.lastLevel = std::min(controlState.lastLevel, controlState.top);
    if (g.usebndzval != 0) {
      for (; rr.run.regionsReported <= rr.index; ++rr.run.regionsReported) {
        msgSendInt2(9, kRoughMsgRegion, "* Region %d / %d", rr.run.regionsReported + 1,
                    rr.run.regionCount);
      }
      // The region's level for the host's live line alone (a flat area of the flat-plane pass
      // is a region of one level): the output keeps the region's message only.
      msgSendHostInt2(9, kRoughMsgLevel, "* Level %d / %d", i + 1, controlState.levels->count);
    } else {
      msgSendInt2(9, kRoughMsgLevel, "* Level %d / %d", i + 1, controlState.levels->count);
    }
    // a level the part fills: nothing to cut there (told once, at the run's end)
    if (roughLevelNoFreeCell(controlState.raster, rr.region) != 0) {
      if (const int r = levelLeftOut(controlState.levelsFilled, g, z); r < 0) return r;
      continue;
    }
    ++controlState.levelsReached;
    if (g.zustellOk != 0) {
      roughPlungeMarkLevel(z, startUsable ? 1 : 0);
      if (!startUsable) levelNoteStartAside(g, z);
    }
    try {
      w.levelsDone.push_back(z);
      w.allFree.push_back(
          static_cast<std::int8_t>(roughLevelAllCellsFree(controlState.raster, rr.region)));
      empty.push_back(0);
    } catch (...) {
      return ctlNoMemory();
    }
    const int done = levelAttempts(rr, z, controlState.levels->flag[i]);
    if (done < 0) return done;
    // a retried slice records its paths at its shifted height: that height is the level's too
    if (g.zustellOk != 0 && !startUsable && controlState.lastLevel != z)
      roughPlungeMarkLevel(controlState.lastLevel, 0);
    // A level is cleared whole only where its own slice found the region free: grid nodes that
    // are all free do not prove it (the slice sees the part between them), and neither does a
    // region step that finds no Z path at or above the level.
    if (!rr.levelEmpty) w.allFree.back() = 0;
    empty.back() = rr.levelEmpty ? 1 : 0;
    if (done == 1) {
      const int r = regionReachedLevels(rr, empty);
      return r < 0 ? r : regionLevelsLeftOut(rr, i + 1, corner);
    }
  }
  return regionReachedLevels(rr, empty);
}

}  // namespace

// The levels of one region (offset, rounding and triangulation done): candidates, grid
// and levels, the clearance check, flat areas, plunge cells and the level loop. 0 go on to the
// pocketing; 1 the region ends before it; negative stop.
int regionLevels(RegionRun& rr) {
  const CutterShape& cutter = *rr.run.model->cutter;
  rr.tool = WalkTool{cutter.radius, cutter.cornerRadius, cutter.type};
  int r = regionCandidates(rr);
  if (r == 0) r = regionGridAndLevels(rr);
  if (r == 0) r = regionClearanceCheck(rr);
  if (r == 0) r = regionFlatAreas(rr);
  if (r == 0) r = regionPlungeCells(rr);
  if (r == 0) r = regionLevelLoop(rr);
  return r;
}

}  // namespace rctl

using namespace rctl;

RegionTry roughRegionTry(double z, double tolerance, int stepStrategy) {
  RegionTry r{};
  r.sliceResult = 1;
  for (std::int32_t& u : r.unused) u = 1;
  r.secondResult = 1;
  r.z = z;
  r.tolerance = tolerance;
  r.stepStrategy = stepStrategy;
  r.one = 1;
  r.zero = 0;
  r.retries = 0;
  return r;
}

void roughRetryReset() { controlState.retries = 0; }

int roughRetryRule(RegionTry* r) {
  if (r == nullptr) return -1;
  if (r->sliceResult == -1 || r->secondResult == -1) return -1;
  if (r->sliceResult == -2 || r->secondResult == -2) return -2;
  if (r->sliceResult >= 0) {
    controlState.retries = 0;
    return r->secondResult >= 0 ? 1 : -1000;
  }
  const int before = controlState.retries++;
  if (before >= kRoughMaxRetries) {
    if (r->sliceResult == -5) return -5;
    if (r->sliceResult == -43) return -43;
    return -1000;
  }
  const int n = controlState.retries;
  r->tolerance *= 0.5;
  r->z += (n % 2 == 1 ? -1.0 : 1.0) * n * kRoughRetryShift;
  r->sliceResult = 1;
  r->secondResult = 1;
  ++r->retries;
  return kRoughRetry;
}

double roughAllowanceLift(const GlobalParams& g, const CutterShape& cutter) {
  if (!(g.aufmass < 0.0) || cutter.cornerRadius > 0.0) return 0.0;
  const double corner = g.frtyp == 3 ? std::fabs(g.frbogen) : 0.0;
  return std::fmax(0.0, -g.aufmass - corner);
}

int roughLevelNoFreeCell(const Raster* raster, const Kont2D* region) {
  if (raster == nullptr || region == nullptr) return 1;
  for (int r = 0; r < raster->rows; ++r) {
    for (int c = 0; c < raster->cols; ++c) {
      if (raster->cells[r][c] != kRasterFree) continue;
      const Point2D p{raster->x0 + c * raster->colStep, raster->y0 + r * raster->rowStep};
      if (kontClassifyPoint(region, p) == 2) return 0;
    }
  }
  return 1;
}

int roughLevelAllCellsFree(const Raster* raster, const Kont2D* region) {
  if (raster == nullptr || region == nullptr) return 0;
  for (int r = 0; r < raster->rows; ++r) {
    for (int c = 0; c < raster->cols; ++c) {
      if (raster->cells[r][c] == kRasterFree) continue;
      const Point2D p{raster->x0 + c * raster->colStep, raster->y0 + r * raster->rowStep};
      if (kontClassifyPoint(region, p) == 2) return 0;
    }
  }
  return 1;
}

void roughStartCandidates(const Kont2D* region, double c, double h, Point3D cand[4][2]) {
  const double mx = 0.5 * (region->xmin + region->xmax), my = 0.5 * (region->ymin + region->ymax);
  const Point3D sides[4][2] = {
      {{mx, region->ymin - c, h}, {mx, region->ymin, h}},
      {{mx, region->ymax + c, h}, {mx, region->ymax, h}},
      {{region->xmin - c, my, h}, {region->xmin, my, h}},
      {{region->xmax + c, my, h}, {region->xmax, my, h}},
  };
  for (int k = 0; k < 4; ++k) {
    cand[k][0] = sides[k][0];
    cand[k][1] = sides[k][1];
  }
}

int roughStartPointsFromBox(double a, const Kont2D* region, const SurfaceModel* model,
                            double lowestLevel) {
  GlobalParams& g = *parGlobalBlock();
  if (g.outsideIn != 1 || region == nullptr || model == nullptr || model->cutter == nullptr) {
    return 0;
  }
  if (g.zustellOk != 0) return 1;
  Point3D sides[4][2];
  roughStartCandidates(region, model->cutter->radius + g.macroSrad, g.aufmass + lowestLevel + a,
                       sides);
  for (const auto& s : sides) {
    if (collCheckMove(s[0], s[1], model, a) == 1) {
      g.zustellOk = 1;
      roughSetPlungePoint(Point2D{s[0].x, s[0].y});
      return 1;
    }
  }
  return -1;
}
