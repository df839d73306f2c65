// rough_control_internal.h - the working records of the roughing controller shared by its stages:
// the state and the failure helpers every stage shares (rough_control_state.cpp), the run and its
// end (rough_control_run.cpp), the set-up of the run and of each region
// (rough_control_setup.cpp), the levels of a region with the retry rule (rough_control_levels.cpp)
// and the model around the regions: its loading filter, the drop tool of the gouge check, the
// outside box and the boundary dump (rough_control_model.cpp). Only the controller's own files
// include it.
#pragma once

#include <cfloat>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "cycles/rough_cause.h"
#include "cycles/rough_control.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "geometry/lists.h"
#include "geometry/pko_list.h"
#include "model/coll_candidates.h"
#include "zlevel/drop_net.h"
#include "zlevel/step_opt.h"
#include "zlevel/zlevel_list.h"
#include "zlevel/zpath.h"

namespace rctl {

constexpr int kNameCount = 8;
inline constexpr const char* kTempLeaves[kNameCount] = {
    "tmp.zpa",        "sopttmp.bnd",     "zrestmp.zpa",   "zrestmp2.zpa",
    "zrestmpbnd.bnd", "zrestmpbnd2.bnd", "stocktmp2.zpa", "stocktmpbnd2.bnd"};
// The boundary dump among them, and its name while the names are not built.
constexpr int kBoundaryDumpName = 4;
static_assert(std::string_view(kTempLeaves[kBoundaryDumpName]) == "zrestmpbnd.bnd");
inline constexpr char kBoundaryDumpDefault[] = ".bnd";
// The flat-plane outline file among them.
constexpr int kFlatPlaneName = 1;
static_assert(std::string_view(kTempLeaves[kFlatPlaneName]) == kStepOptPlaneFileName);
// Heights of the clearance checks within this of each other count as equal (the drop grid holds
// floats).
constexpr double kClearanceTol = 0.001;

// The seams of the tests and the dormant boundary-dump switch: they outlive runs (the reset keeps
// them).
struct ControlSeams {
  RoughRegionFn regionFn = nullptr;
  RoughSliceFn sliceFn = nullptr;
  RoughFinishFn finishFn = nullptr;
  int boundaryDump = 0;
  int passOverLevel = 0;  // roughPassOverLevelForTest
};

struct ControlState {
  char names[kNameCount][kParTextSize] = {};
  char aptStem[kParTextSize] = {};
  double lastLevel = DBL_MAX;
  double top = 0, bottom = 0;
  double stepDepth = 0;
  // How far above its levels the current region is sliced and classified: the lift of a negative
  // allowance (roughAllowanceLift) for a region at its own height ("*USEBNDZVAL", the flat-plane
  // pass), less what the job's lowest level holds back of it, else 0. The region emitter checks
  // the cutter against the part moved down by it.
  double sliceRise = 0;
  int retries = 0;
  // Resources of the current run, freed by roughFreeAll.
  Kont2D* box = nullptr;
  ZLevelList* levels = nullptr;
  CellList* cells = nullptr;
  FloatDropNet* grid = nullptr;
  Raster* raster = nullptr;
  SurfaceModel* dropModel = nullptr;
  // Facet filter.
  const Kont2D* filterRegions = nullptr;
  double filterMargin = -1;
  // The plane-pass marker of the roughing main: set from its first flat-plane pass on.
  int planePass = 0;
  // The job's "*TIEF" in the flat-plane pass, whose own bottom lies far below every flat
  // (roughControlSetPlaneDepth); no flat is cut below its lowest level.
  double planeDepth = -DBL_MAX;
  // The last controller run found no model (it did not load).
  int modelMissing = 0;
  // The part reaches above the rapids' height somewhere (outside the regions: a warning).
  int partAbovePlane = 0;
  // Pockets too small for the tool that the run's levels left uncut, and the lowest tool tip
  // height among them, until roughReportSmallPockets names them.
  int smallCount = 0;
  double smallLowest = DBL_MAX;
  std::vector<double> smallOfRegion;  // the levels of the current region's small pockets
  // The note that a level plunges away from the start point (kRoughMsgStartInPart) was sent.
  int startInPartNoted = 0;
  // The levels of the controller run's regions, and those the tool reached (a free cell inside
  // the region): none reached ends the run with warning kRoughMsgNothingCut.
  int levelsPlanned = 0;
  int levelsReached = 0;
  // The planned levels the run left out for a reason, by the tool tip's height (the part fills
  // the region where the tool would stand; the part in the region ends above them), for the one
  // note at the run's end, and the planned levels cut or so left out: the end compares their
  // count with levelsPlanned, so that no level goes missing without a word.
  std::vector<double> levelsFilled;
  std::vector<double> levelsBelowPart;
  int levelsAccounted = 0;
  // A region whose levels were left to the flat-plane pass ("*PLANES_ONLY"): the first pass cuts
  // nothing by design.
  int levelsLeftToPlanes = 0;
  // Regions that the boundary's offset left empty (skipped with kRoughMsgCantOffset, which names
  // the offset's key and value): a run whose regions all went so is told by that message alone.
  int regionsOffsetAway = 0;
  // The run's warnings that the flat-plane pass, a second controller run, would send again: the
  // far clearance plane (kRoughMsgHighPlane) and the part above the rapids outside the regions.
  int highPlaneWarned = 0;
  int partAboveWarned = 0;
  ControlSeams seams;
};
// The controller's state: one run's names, heights, resources and findings (the seams outlive
// runs).
extern ControlState controlState;

// Sets the error record (source "rough_control", the caller's line) and returns code.
int ctlFail(int code, std::source_location at = std::source_location::current());
// Sends a failure's message (level 9) and records the code at the caller's line.
int ctlFailMsg(int code, int message, const char* text,
               std::source_location at = std::source_location::current());
// Message 2001 (no memory) and the code at the caller's line.
int ctlNoMemory(int code = kRoughStopFailed,
                std::source_location at = std::source_location::current());
// Whether memory ran out (an allocation found none, memFailures) since the watch was made: a step
// that fails then fails for want of memory, whatever its own result says.
struct CtlMemWatch {
  long at = memFailures();
  bool ranOut() const { return memFailures() > at; }
};
// A step's failure: ctlFailMsg, or ctlNoMemory with the same code when memory ran out during the
// step the watch covers (memory exhaustion says memory, not the step's own words).
int ctlStepFail(const CtlMemWatch& step, int code, int message, const char* text,
                std::source_location at = std::source_location::current());
// A step's failure told as the computation's with its cause (message 3003, roughSendCause), or
// ctlNoMemory with the same code when memory ran out during the step the watch covers.
int ctlCauseFail(const CtlMemWatch& step, int code, const RoughCause& cause,
                 std::source_location at = std::source_location::current());
// A file of the run's temporary folder that could not be written (errno tells why): message 325
// for a full disk or quota, else message 1108 naming the file and the cause (a link refused
// in its place, a folder lost); returns kRoughStopFailed recorded at the caller's line.
int ctlRunFileFail(const char* file, std::source_location at = std::source_location::current());
// Message 316 naming what reaches above the rapids and the least plane that clears it; returns
// kRoughStopFailed recorded at the caller's line.
int ctlClearanceFail(const char* what, double rapidTip, double plane, double corner, double top,
                     std::source_location at = std::source_location::current());
// The key the job gave the rapids' height by, for message 316: "*SICHEBENE" in a ".CFG" job; in a
// parameter source "retractPlane" where the job gave one below its clearancePlane (the rapids run
// there), else "clearancePlane".
const char* ctlPlaneKey();
// The key the job gave a value by, for the messages: cfgKey in a ".CFG" job, sourceKey in a
// parameter source (and without a cycle).
const char* ctlJobKey(const char* cfgKey, const char* sourceKey);
// Frees the current region's raster, grid, cell list and level list.
void freeRegionResources();
// The box of a chain of regions, false when it has no segment.
bool chainBox(const Kont2D* regions, double box[4]);

struct WorkLists {
  PkoList* traced = pkoListNew(1000);
  PkoList* work = pkoListNew(100);
  IntList* starts = lstIntNew(10);
  ZPath* path = zpathNew(100);
  std::vector<double> levelsDone;
  std::vector<std::int8_t> allFree;
  bool ok() const { return traced != nullptr && work != nullptr && starts != nullptr && path; }
  WorkLists() = default;
  WorkLists(const WorkLists&) = delete;
  WorkLists& operator=(const WorkLists&) = delete;
  ~WorkLists() {
    pkoListFree(traced);
    pkoListFree(work);
    lstIntFree(starts);
    zpathFree(path);
  }
};

// What one controller run carries from step to step; the regions, the outside box, the candidate
// context and the APT list are released on every exit.
struct ControlRun {
  GlobalParams& g;
  MachiningParams* params;
  SurfaceModel* model;
  double gridFactor;  // "*GRID_FACTOR" as the run found it
  WorkLists w;
  CollCtx ctx{};
  Kont2D* regions = nullptr;
  Kont2D* outsideBox = nullptr;
  PathList* apt = nullptr;
  int sense = 1;
  int regionCount = 0;
  int regionsReported = 0;

  ControlRun(GlobalParams& gp, MachiningParams* p, SurfaceModel* m)
      : g(gp), params(p), model(m), gridFactor(gp.gridFactor) {}
  ControlRun(const ControlRun&) = delete;
  ControlRun& operator=(const ControlRun&) = delete;
  ~ControlRun() { release(); }
  void release();
};

// One region of the run: its grid geometry, the slicing tool and what its levels found.
struct RegionRun {
  ControlRun& run;
  Kont2D* region;
  int index;
  int rows = 0, cols = 0;
  double colStep = 0, rowStep = 0;
  WalkTool tool{};
  bool materialSeen = false;
  double emptyDepth = DBL_MAX;
  int breakValue = 0;       // the break check's answer that ended the level loop (0: none)
  bool levelEmpty = false;  // the last level's slice ran and found no piece inside the region
};

// The set-up of the run: names, parameter fixes, work lists, regions and model, the clearance plane
// against the stock, the model's index, the candidate context and the APT list. 0 or a negative
// stop.
int controlSetUp(ControlRun& run);
// Offset, rounding and triangulation of one region. 0 go on, 1 skip the region, negative stop.
int prepareRegion(const GlobalParams& g, Kont2D* region);
// The levels of one region (offset, rounding and triangulation done): candidates, grid
// and levels, the clearance check, flat areas, plunge cells and the level loop. 0 go on to the
// pocketing; 1 the region ends before it; negative stop.
int regionLevels(RegionRun& rr);

}  // namespace rctl
