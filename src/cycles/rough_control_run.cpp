// rough_control_run.cpp - the roughing controller's run: each region prepared, its levels sliced,
// its Z paths read back and handed to the per-region step; the end of the run with its retract,
// its report and its warnings, and the reset of the controller's state. The set-up, the levels and
// the model around the regions are stages of their own; the state and the helpers they share are
// in rough_control_state.cpp (rough_control_internal.h).

#include <errno.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <source_location>
#include <string>
#include <vector>

#include "cycles/cyc3d_record.h"
#include "cycles/emit_macro_send.h"
#include "cycles/emit_region.h"
#include "cycles/rough5x_refusal.h"
#include "cycles/rough_control.h"
#include "cycles/rough_control_internal.h"
#include "cycles/rough_grid.h"
#include "cycles/rough_setup.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/output.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "framework/run_inputs.h"
#include "geometry/csys.h"
#include "geometry/kont_region.h"
#include "geometry/tri_mesh.h"
#include "model/holder_model.h"
#include "output/out3d_moves.h"
#include "output/out3d_state.h"
#include "zlevel/gouge_check.h"
#include "zlevel/zpath_file.h"
#include "zlevel/zpath_grouping.h"

namespace rctl {

namespace {
// The report kRoughReportFile of the current folder, reached as every named output is
// (platPlaceOpen), judged before the run computes: a way another user could turn, a report file
// he planted, or one of the run's own inputs by that name (runInputsWrittenOver), fails the run
// with message 1108 "rep.txt: <reason>" before any work (judged at the end, it failed a run
// whose work was done, and the flat-plane pass of an optimised run never ran). 1 with the judged
// folder in *place (null where the report cannot be reached for another cause, a folder missing: it
// is left out, as before); 0 refused, the message sent.
int roughJudgeReport(PlatPlace** place) {
  char why[512] = "";
  // (one of the run's inputs is refused: its two lines would be appended to it)
  if (runInputsPlaceOpen(kRoughReportFile, place, why, sizeof why) != kPlatPlaceRefused) return 1;
  char text[600];
  std::snprintf(text, sizeof text, "%s: %s", kRoughReportFile, why);
  cycFailWithMessage(out3dCycle(), kCycMsgWriteFailed, text);
  return 0;
}

// The report's two lines "stopcode: <stop>" and "geszeit: <seconds>", one write each (runs in one
// folder at the same time append whole lines), through the folder judged at the start
// (roughJudgeReport; none: left out): a report file another user planted meanwhile gets none of
// them and fails the run with message 1108. A report that cannot be written for another cause (a
// folder the user may not write) is left out, as before. Returns false when the report was
// refused.
bool roughWriteReport(PlatPlace* place, int stop, long seconds) {
  char why[512] = "";
  int written = place != nullptr ? 1 : 0;
  if (written == 1) {
    char line[48];
    std::snprintf(line, sizeof line, "stopcode: %d\n", stop);
    written = platPlaceAppendText(place, line, std::strlen(line));
    if (written == 1) {
      std::snprintf(line, sizeof line, "geszeit: %ld\n", seconds);
      written = platPlaceAppendText(place, line, std::strlen(line));
    }
    if (written == kPlatPlaceRefused)
      std::snprintf(why, sizeof why, "%s", platPlaceForeignWhy(place));
  }
  if (written != kPlatPlaceRefused) return true;
  char text[600];
  std::snprintf(text, sizeof text, "%s: %s", kRoughReportFile, why);
  cycFailWithMessage(out3dCycle(), kCycMsgWriteFailed, text);
  return false;
}
}  // namespace

void ControlRun::release() {
  freeRegionResources();
  for (Kont2D* r = regions; r != nullptr; r = r->next) {
    triMeshFree(r->mesh);
    r->mesh = nullptr;
  }
  kontFree(regions);
  regions = nullptr;
  kontFree(outsideBox);
  outsideBox = nullptr;
  collCtxFree(&ctx);
  pathListFree(apt);
  apt = nullptr;
  g.gridFactor = gridFactor;
}

namespace {

// A tool standing this close below the clearance plane after a stop does not rise to it.
constexpr double kRiseTol = 1e-5;

// The end of the run: close the output, free everything, report. The stop code is returned. A stop
// that cut the output off inside a path ends with the tool risen from where it stopped: the
// emitter's path went on past the last move written, so its own retract would start where the tool
// never was. A stop between paths closes with the run's own retract.
int finishRun(int stop, MachiningParams* params, SurfaceModel* model, const CutterShape& cutter,
              std::int64_t startMs, PlatPlace* report) {
  const bool cutOff = out3dStoppedOnBreak() != 0;
  const CtlMemWatch closing;
  int finished = 0;
  if (cutOff) {
    emitClearPendingRetract();
    finished = roughRiseAfterStop(params);
  } else {
    SurfaceModel* copy = model != nullptr ? modelCopy(model) : nullptr;
    if (copy != nullptr && copy->cutter != nullptr) {
      *copy->cutter = cutter;
      copy->cutter->radius = std::max(0.0, cutter.radius - roughRunModel()->minStep);
    }
    out3dSetClosing(1);
    finished = controlState.seams.finishFn != nullptr
                   ? controlState.seams.finishFn(params, copy != nullptr ? copy : model)
                   : emitFinish(params, copy != nullptr ? copy : model);
    out3dSetClosing(0);
    modelFree(copy);
  }
  // A stop that came while the closing retract searched its way out ends that search: the tool
  // rises from where it stands, as after a stop inside a path, and the run ends as stopped.
  bool stoppedInFinish = false;
  if (!cutOff && finished < 0 && !roughRunFailed() && out3dCheckBreak() != 0) {
    stoppedInFinish = true;
    finished = roughRiseAfterStop(params);
  }
  // The run's memory is released whether or not the output could be closed.
  roughFreeAll(model);
  if (cutOff || stoppedInFinish)
    stop = kRoughStopBreak;  // what failed after the stop, failed by it
  // A run whose output failed polls as if stopped; it is a failure, not a user break.
  if (stop == kRoughStopBreak && roughRunFailed()) stop = kRoughStopFailed;
  if (finished == kEmitCollision && !roughRunFailed()) {
    // The closing retract found no way out without a collision.
    msgSendText(9, kEmitMsgRetractGouge, "* Error: Unsolvable colliiso during retract", nullptr);
    return ctlFail(kRoughStopFailed);
  }
  if (finished < 0 && !roughRunFailed()) {
    return ctlStepFail(closing, kRoughStopFailed, kRoughMsgDiskFull,
                       "* Fehler: Kein Plattenplatz mehr verfuegbar");
  }
  if (stop == kRoughStopQuiet) stop = 0;
  const long seconds = static_cast<long>((platSteadyMillis() - startMs) / 1000);
  return roughWriteReport(report, stop, seconds) ? stop : ctlFail(kRoughStopFailed);
}

// The region's Z paths read back, ordered and handed to the per-region step.
// 0 or a negative stop.
int regionPocketing(RegionRun& rr) {
  GlobalParams& g = rr.run.g;
  WorkLists& w = rr.run.w;
  gridRasterFree(controlState.raster);
  controlState.raster = nullptr;
  fDropNetFree(controlState.grid);
  controlState.grid = nullptr;
  // What is read back must be what the levels wrote: a run folder moved meanwhile fails the run.
  if (cyc3dCheckRunFolder(out3dCycle()) != 1) return ctlFail(kRoughStopFailed);
  const CtlMemWatch readBack;
  errno = 0;
  ZPathList* list = zpathListRead(controlState.names[0]);
  if (list == nullptr) {
    // A file the levels wrote that cannot be opened again (no file handle left) is told with its
    // cause and the key of the folder; a bare 3003 left the user without a clue.
    if (const int err = errno; err != 0 && !readBack.ranOut()) {
      cyc3dRunFileReadFault(out3dCycle(), controlState.names[0], err);
      return ctlFail(kRoughStopFailed);
    }
    RoughCause cause;
    cause.stage = RoughStage::kReadBack;
    cause.sentence = "the run's file of the levels' paths does not hold what the levels wrote";
    cause.change = "a temporary folder no other program writes into";
    return ctlCauseFail(readBack, kRoughStopFailed, cause);
  }
  if (zpathListOrder(list, g.stepStrategy == 1 ? 2 : 0x11) < 0) {
    // Unordered paths are pocketed as they are; without memory the pockets are not.
    if (readBack.ranOut()) {
      zpathListFree(list);
      return ctlNoMemory();
    }
    msgSendInt(9, kRoughMsgOrder, "* Problem: Taschen koennen nicht generiert werden", 0);
  }
  int stop = 0;
  if ((g.stepStrategy == 0 || g.stepStrategy == 1) && g.suppressNc == 0) {
    const RoughRegionInput input{rr.region,
                                 list,
                                 w.levelsDone.data(),
                                 w.allFree.data(),
                                 static_cast<int>(w.levelsDone.size()),
                                 rr.emptyDepth,
                                 rr.run.apt};
    const CtlMemWatch step;
    roughCollisionToldReset();
    int done = controlState.seams.regionFn != nullptr
                   ? controlState.seams.regionFn(&input, rr.run.params, rr.run.model)
                   : roughRegionToolpaths(&input, rr.run.params, rr.run.model);
    // A start or path collision of the region step stops the run as a collision.
    // One message for one fault: a collision the step told (2003 with "*XCOLL_STOP") is not told
    // again as a start collision.
    if (done == kRoughStartCollides) {
      if (!roughCollisionTold()) roughSendCollision(kRoughMsgStartCollides, g.aufmass);
      done = kRoughStopCollision;
    }
    // Memory running out in the step fails the run, whatever the step answered: its nested
    // pocket runs read their parameter and contour files through readers that take a failed
    // allocation for the file's end, and would go on with a part of the level. A step that failed
    // for another reason has sent its own message.
    if (step.ranOut()) {
      stop = ctlNoMemory(done < 0 ? done : kRoughStopFailed);
    } else if (done < 0) {
      stop = ctlFail(done);
    }
  }
  zpathListFree(list);
  if (stop >= 0 && (rr.breakValue != 0 || out3dCheckBreak() != 0)) stop = ctlFail(kRoughStopBreak);
  return stop;
}

// The small pockets of a region that ended with `stop`, for roughReportSmallPockets: those the
// run reached. A refusal leaves the levels below its own uncut, small pockets or not.
void takeSmallPockets(const GlobalParams& g, int stop) {
  constexpr double kSameLevel = 0.001;  // levels closer than this are one
  double refused = 0;
  const bool cutShort = stop < 0 && rough5xRefusedLevel(&refused);
  for (const double z : controlState.smallOfRegion) {
    if (cutShort && z < refused - kSameLevel) continue;
    ++controlState.smallCount;
    controlState.smallLowest = std::min(controlState.smallLowest, z - roughTipLength(g));
  }
  controlState.smallOfRegion.clear();
}

// One region: offset, rounding, triangulation, the lowered grid factor, the levels
// and the pocketing; the region's resources are freed on every exit. 0 or a negative stop.
int controlRegion(ControlRun& run, Kont2D* region, int index) {
  GlobalParams& g = run.g;
  const int prepared = prepareRegion(g, region);
  if (prepared != 0) return prepared < 0 ? prepared : 0;
  errno = 0;  // what the write leaves tells why it failed
  if (controlState.seams.boundaryDump != 0 && roughWriteBoundary(region) < 0) {
    return ctlRunFileFail(roughBoundaryDumpFile());
  }
  if (region->count > 4 || region->child != nullptr) {
    if (g.gridFactor > 0.3) {
      g.gridFactor = 0.3;
    } else if (g.gridFactor > 0.1) {
      g.gridFactor = 0.1;
    }
  }
  run.w.levelsDone.clear();
  run.w.allFree.clear();
  RegionRun rr{run, region, index};
  int stop = 0;
  if ((g.grdraw & 0x100) == 0 && zpathFileTruncate(controlState.names[0]) != 1) {
    // A level file that cannot be made anew would leave the last region's levels to be read
    // back as this one's: the run fails naming it.
    stop = ctlRunFileFail(controlState.names[0]);
  } else {
    stop = regionLevels(rr);
  }
  if (stop == kRoughStopBreak && rr.breakValue == 1) {
    stop = ctlFail(kRoughStopBreak);
  } else if (stop < 0 && stop != kRoughStopBreak) {
    // the step's own stop
  } else if (stop == 1) {
    stop = 0;  // the region ends before its pocketing (planes only, or above the top)
  } else {
    stop = regionPocketing(rr);
  }
  takeSmallPockets(g, stop);
  freeRegionResources();
  triMeshFree(region->mesh);
  region->mesh = nullptr;
  g.gridFactor = run.gridFactor;
  return stop;
}

// A run whose levels the tool never reached cut nothing: a warning says why, rather than a bare
// "0 levels" (the flat-plane pass, which has levels only where flat areas were found, is left
// out). Departure: the described controller ends such a run in silence.
// A first pass that left its levels to the flat-plane pass ("*PLANES_ONLY") cuts nothing by
// design: it is told only when it found no flat area, so that no pass follows. The flat-plane
// pass that follows it is then the run's only cut: when it gives no move either, that is told
// too (the flat areas found gave no cut), so a planes-only run never ends exit 0 with no level
// and no word.
// Levels the tool reached that gave no move and no small pocket were a run of exit 0 with no word
// (a part 1e9 from its frame's origin): they are told as well. A job without NC output
// ("*SUPPRESS_NC") writes no move by design. True when the warning was sent.
bool reportNothingCut(const GlobalParams& g, bool moved) {
  if (g.suppressNc != 0) return false;
  const bool reachedEmpty =
      controlState.levelsReached > 0 && !moved && controlState.smallCount == 0;
  const bool planesEmpty =
      controlState.planePass != 0 && g.planesOnly != 0 && !moved && controlState.smallCount == 0;
  if (controlState.planePass != 0 && !planesEmpty) return false;
  if (!planesEmpty && controlState.levelsReached > 0 && !reachedEmpty) return false;
  if (!planesEmpty && controlState.levelsLeftToPlanes != 0 && stepOptPlaneFileWritten() != 0)
    return false;
  // No level planned because the offset boundary left no region: message 885 said so, naming
  // the key; "no level lies between the top and the bottom" would be false.
  if (controlState.levelsPlanned == 0 && controlState.regionsOffsetAway > 0) return false;
  char top[kNumTextSize];
  char bottom[kNumTextSize];
  numFormat(top, (controlState.top - g.aufmass) / unitFactor);
  numFormat(bottom, g.tief / unitFactor);
  const char* surface = ctlJobKey("*OBERFL", "surface");
  const char* depth = ctlJobKey("*TIEF", "depth");
  const char* allowance = ctlJobKey("*AUFMASS", "allowance");
  char text[400];
  if (planesEmpty) {
    std::snprintf(text, sizeof text,
                  "no level was cut: %s cuts the flat areas only, and the flat areas found gave "
                  "no cut at %d level%s: check %s, %s, the boundary and %s",
                  ctlJobKey("*PLANES_ONLY", "planesOnly"), controlState.levelsPlanned,
                  controlState.levelsPlanned == 1 ? "" : "s", surface, depth, allowance);
  } else if (reachedEmpty) {
    std::snprintf(text, sizeof text,
                  "no move was cut: the tool reached %d of the %d levels from %s down to %s and "
                  "found no path to cut there: check %s, %s, the boundary and %s",
                  controlState.levelsReached, controlState.levelsPlanned, top, bottom, surface,
                  depth, allowance);
  } else if (controlState.levelsLeftToPlanes != 0) {
    std::snprintf(text, sizeof text,
                  "no level was cut: %s cuts the flat areas only, and none was found from %s down "
                  "to %s: check %s and %s, or rough without %s",
                  ctlJobKey("*PLANES_ONLY", "planesOnly"), top, bottom, surface, depth,
                  ctlJobKey("*PLANES_ONLY", "planesOnly"));
  } else if (controlState.levelsPlanned == 0) {
    std::snprintf(text, sizeof text,
                  "no level was cut: no level lies between the stock's top less the allowance "
                  "(%s) and the bottom (%s): check %s, %s and %s",
                  top, bottom, surface, depth, allowance);
  } else {
    std::snprintf(text, sizeof text,
                  "no level was cut: at each of the %d levels from %s down to %s the part fills "
                  "the region where the tool would stand: check %s, %s, the boundary and %s",
                  controlState.levelsPlanned, top, bottom, surface, depth, allowance);
  }
  msgSendJobMessage(out3dCycle(), kRoughMsgNothingCut, text);
  return true;
}

// The tool tip heights of one reason's levels for the note: highest first, each once, the first
// kNoteLevelsShown of them and how many more.
constexpr std::size_t kNoteLevelsShown = 8;
std::string levelsText(std::vector<double> tips) {
  std::sort(tips.begin(), tips.end(), [](double a, double b) { return a > b; });
  std::vector<std::string> names;
  for (const double t : tips) {
    char tip[kNumTextSize];
    numFormat(tip, t);
    if (names.empty() || names.back() != tip) names.emplace_back(tip);
  }
  std::string text = names.size() == 1 ? "level " : "levels ";
  for (std::size_t k = 0; k < names.size() && k < kNoteLevelsShown; ++k) {
    text += (k == 0 ? "" : ", ") + names[k];
  }
  if (names.size() > kNoteLevelsShown) {
    text += " and " + std::to_string(names.size() - kNoteLevelsShown) + " more";
  }
  return text + " (the tool tip's height)";
}

// The planned levels that the run left out for a reason, told once per run in one note (message
// kRoughMsgLevelsLeftOut), each reason with its levels by the tool tip's height: levels the part
// fills where the tool would stand, and levels below the part, which ends above them in the
// region. The flat-plane pass, whose levels the first pass told, tells none.
void noteLevelsLeftOut() {
  const std::vector<double>& filled = controlState.levelsFilled;
  const std::vector<double>& below = controlState.levelsBelowPart;
  if (controlState.planePass != 0 || (filled.empty() && below.empty())) return;
  try {
    std::string text;
    if (!filled.empty()) {
      text = levelsText(filled) +
             " left out: nothing to cut, the part fills the region where the tool would stand";
    }
    if (!below.empty()) {
      text += (text.empty() ? "" : "; ") + levelsText(below) +
              " left out: below the part, which ends above them in the region";
    }
    msgSendJobMessage(out3dCycle(), kRoughMsgLevelsLeftOut, text.c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgLevelsLeftOut, "", 0);  // no memory for the text: the number alone
  }
}

// Every planned level is cut or left out for a reason that the note tells: a level that went
// neither way fails the run (message 3003 with the cause), so that no run ends exit 0 short of
// its levels without a word. 0 or that stop.
int checkLevelsAccounted() {
  if (controlState.levelsAccounted == controlState.levelsPlanned) return 0;
  char text[200];
  std::snprintf(
      text, sizeof text, "%d of the %d planned levels were neither cut nor left out for a reason",
      controlState.levelsPlanned - controlState.levelsAccounted, controlState.levelsPlanned);
  RoughCause cause;
  cause.stage = RoughStage::kSlice;
  cause.sentence = text;
  return ctlCauseFail(CtlMemWatch{}, kRoughStopLevelGivenUp, cause);
}

// Warning 316 of a part that rises above the clearance plane outside the machining regions only
// (within them it fails the run): the part's top, the grown tool's tip in rapids and the key of
// the plane. Its arguments begin with the words by which the host's table tells this warning from
// the failure of the same number (include/qdmill/qdmill_messages.h).
void warnPartAbovePlane(const ControlRun& run) {
  const double u = unitFactor;
  const double rapidTip = run.g.sichebene - run.model->cutter->cornerRadius;
  char text[200];
  std::snprintf(text, sizeof text,
                "outside the machining regions only: part top %.4g above the grown tool's tip "
                "%.4g at %s %.4g",
                run.model->boxMax.z / u, rapidTip / u, ctlPlaneKey(), run.g.sichebene / u);
  // sent whole: a level's message would be cut to 127 characters
  msgSendJobMessage(out3dCycle(), kRoughMsgClearancePlane, text);
}

int controlRun(ControlRun& run) {
  controlState.levelsPlanned = 0;
  controlState.levelsReached = 0;
  controlState.regionsOffsetAway = 0;
  controlState.levelsLeftToPlanes = 0;
  controlState.levelsFilled.clear();
  controlState.levelsBelowPart.clear();
  controlState.levelsAccounted = 0;
  const long movesBefore = out3dState().moveCount;
  int stop = controlSetUp(run);
  int index = 0;
  for (Kont2D* region = run.regions; stop >= 0 && region != nullptr;
       region = region->next, ++index) {
    stop = controlRegion(run, region, index);
  }
  if (stop >= 0) stop = checkLevelsAccounted();
  if (stop >= 0 && !reportNothingCut(run.g, out3dState().moveCount != movesBefore))
    noteLevelsLeftOut();
  if (stop >= 0 && controlState.partAbovePlane != 0 && controlState.partAboveWarned == 0) {
    // The part rises above the clearance plane outside the machining regions only: allowed (once
    // per run: the flat-plane pass has the same plane).
    warnPartAbovePlane(run);
    controlState.partAboveWarned = 1;
  }
  return stop;
}

}  // namespace

}  // namespace rctl

using namespace rctl;

int roughControl(MachiningParams* params, SurfaceModel* model) {
  const std::int64_t startMs = platSteadyMillis();
  controlState.modelMissing = 0;
  if (params == nullptr) {
    RoughCause cause;
    cause.stage = RoughStage::kSetUp;
    cause.sentence = "the roughing was given no machining parameters";
    return ctlCauseFail(CtlMemWatch{}, kRoughStopFailed, cause);
  }
  if (model == nullptr || model->cutter == nullptr) {
    controlState.modelMissing = 1;
    return ctlFail(kRoughStopFailed);
  }
  const CutterShape cutter = *model->cutter;
  // A refused report fails the run before it computes; the output is closed as after any stop.
  PlatPlace* report = nullptr;
  const bool reportJudged = roughJudgeReport(&report) == 1;
  int stop = reportJudged ? kRoughStopFailed : ctlFail(kRoughStopFailed);
  if (reportJudged) {
    try {
      ControlRun run(*parGlobalBlock(), params, model);
      stop = controlRun(run);
    } catch (...) {
      // Texts and level records that found no memory: the run's lists are freed on the way out.
      stop = ctlNoMemory();
    }
  }
  const int result = finishRun(stop, params, model, cutter, startMs, report);
  platPlaceClose(report);  // whichever way the end went
  return result;
}

int roughControlModelMissing() { return controlState.modelMissing; }

bool roughRunFailed() { return cycRunFailed(out3dCycle()) == 1; }

int roughRiseAfterStop(const MachiningParams* params) {
  Point3D at{};
  if (params == nullptr || out3dStopPosition(&at) != 1) return 0;
  // The clearance plane lies in the tool system, in scaled lengths, as the emitter's points do
  // before they are mapped to the NC frame.
  const bool mapped = csysCurrent()->prepared != 0;
  Point3D p = at;
  if (mapped) csysFrameToTool(&p);
  if (!(p.z < params->clearancePlane - kRiseTol)) return 0;
  p.z = params->clearancePlane;
  if (mapped) csysToolToFrame(&p);
  return out3dRiseAfterStop(p) < 0 ? -3 : 0;
}

double roughTipLength(const GlobalParams& g) {
  // The controller's points lie where the cutter's corner centres are: the ball centre, the
  // torus corner circle, the flat end mill's own tip. Shifting a flat end mill by its radius
  // would put every cut one radius too low, into the part.
  if (g.frtyp == 2) return 0.0;
  if (g.frtyp == 3) return g.frbogen;
  return g.frradius;
}

void roughReportSmallPockets() {
  if (controlState.smallCount <= 0) return;
  char level[kNumTextSize];
  numFormat(level, controlState.smallLowest / unitFactor);
  char text[160];
  std::snprintf(text, sizeof text, "%d small pocket%s left uncut, the lowest at level %s",
                controlState.smallCount, controlState.smallCount == 1 ? "" : "s", level);
  msgSendText(9, kRoughMsgSkipSmall, "* Skip small pocket", text);
  controlState.smallCount = 0;
  controlState.smallLowest = DBL_MAX;
}

int roughJoinDirFile(char* out, std::size_t size, const char* directory, const char* name) {
  return pathJoinDirName(out, size, directory, name);
}

void roughFreeAll(SurfaceModel* model) {
  roughSetDropTool(nullptr);
  // The holder model first: its check mesh may read the part's triangles.
  holderFreeCollisionModel();
  if (model != nullptr) modelFreeContents(model);
  kontFree(controlState.box);
  controlState.box = nullptr;
  freeRegionResources();
}

void roughControlSetPlanePass(int flag) { controlState.planePass = flag != 0 ? 1 : 0; }
int roughControlPlanePass() { return controlState.planePass; }
void roughControlSetPlaneDepth(double depth) { controlState.planeDepth = depth; }
void roughSetRegionFn(RoughRegionFn fn) { controlState.seams.regionFn = fn; }
void roughSetSliceFn(RoughSliceFn fn) { controlState.seams.sliceFn = fn; }
void roughSetFinishFn(RoughFinishFn fn) { controlState.seams.finishFn = fn; }
void roughPassOverLevelForTest(int level) { controlState.seams.passOverLevel = level; }
double roughStepDepth() { return controlState.stepDepth; }
double roughLevelRise() { return controlState.sliceRise; }
const char* roughAptStem() { return controlState.aptStem; }
const char* roughZpathFile() { return controlState.names[0]; }
const char* roughFlatPlaneFile() { return controlState.names[1]; }

void roughControlResetState() {
  roughGougeSetModel(nullptr);
  modelFree(controlState.dropModel);
  kontFree(controlState.box);
  controlState.box = nullptr;
  freeRegionResources();
  const ControlSeams seams = controlState.seams;
  controlState = ControlState{};
  controlState.seams = seams;
}
