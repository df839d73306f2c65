// rough_main.cpp - the Z-level roughing run: configuration, radial allowance, set-up, output
// callbacks and technology header, tilt settings, stock model, one controller pass over the
// boundary and one over the flat planes, then the output closed and everything released on every
// path that got past the configuration.
#include "cycles/rough_main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cycles/emit_point.h"
#include "cycles/emit_region.h"
#include "cycles/rough_config.h"
#include "cycles/rough_control.h"
#include "cycles/rough_setup.h"
#include "cycles/rupp_calls.h"
#include "cycles/stock_model.h"
#include "cycles/zfin_main.h"
#include "fiveaxis/angle_table.h"
#include "fiveaxis/sync_line_set.h"
#include "fiveaxis/tilt_curve_file.h"
#include "fiveaxis/tilt_driver.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/boundary.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "output/cyc3d_files.h"
#include "output/out3d_moves.h"
#include "output/out3d_state.h"
#include "zlevel/drop_net.h"
#include "zlevel/step_opt.h"

namespace {

struct RoughMainState {
  int secondPass = 0;
  int planePass = 0;
};
RoughMainState roughState;

// Seams of the tests; they outlive runs.
RoughControlFn roughControlFn = nullptr;
RoughProbeFn roughEntryProbe = nullptr;

int roughRunControl(MachiningParams* params, SurfaceModel* model) {
  return roughControlFn != nullptr ? roughControlFn(params, model) : roughControl(params, model);
}

// The keys that the flat-plane pass changes, kept to be put back after it.
struct RoughPassKeys {
  char boundary[kParTextSize];
  std::int16_t stepMode, stepStrategy, usebndzval, wcoll;
  double tief, gridFactor;

  void keep(const GlobalParams& g) {
    std::memcpy(boundary, g.boundary, sizeof boundary);
    stepMode = g.stepMode;
    stepStrategy = g.stepStrategy;
    usebndzval = g.usebndzval;
    wcoll = g.wcoll;
    tief = g.tief;
    gridFactor = g.gridFactor;
  }
  void restore(GlobalParams& g) const {
    std::memcpy(g.boundary, boundary, sizeof boundary);
    g.stepMode = stepMode;
    g.stepStrategy = stepStrategy;
    g.usebndzval = usebndzval;
    g.wcoll = wcoll;
    g.tief = tief;
    g.gridFactor = gridFactor;
  }
};

// The tool axis of the tool system (its z axis) as a unit vector of the NC frame. The output
// writes each five-axis point's tip along that point's own axis; this direction stands in only
// for a point given without a usable axis.
Point3D roughToolAxisInFrame() {
  Point3D d{0, 0, 1};
  csysToolDirToFrame(&d);
  const double len = vecLength(d);
  if (!(len > 1e-12) || !std::isfinite(len)) return {0, 0, 1};
  return {d.x / len, d.y / len, d.z / len};
}

// The tilt record filled from the configuration, with the tilt curves of the modes that aim at
// them. Returns 0, or the stop code when no tilt curve can be read.
int roughTiltSettings(GlobalParams& g, TiltParams* tilt) {
  tilt->sidewaysAuto = 0;
  tilt->tiltThrough = g.tiltThrough;
  tilt->shortest3D = g.tiltShortest3d;
  tilt->planeAngle = g.planeAngle * kVecDegToRad;
  if (g.tiltStrategy == 12) {
    // The set-up has handed the C range to the automatic strategy.
    tilt->autoCells = g.tiltAutoSeg;
    tiltSetContinuityDist(2.0 * g.vertzustel);
  }
  if (g.tiltStrategy == 6) {
    tilt->fixAzimuth = g.tiltfixXy;
    tilt->fixTilt = g.tiltfixZ;
    g.ctest = 0;
  }
  tilt->side = g.seite;
  tilt->offsetDist = g.tiltOffset;
  tilt->cRange = g.crange;
  tilt->collContinue = g.collContinue;
  tilt->aTest = g.atest;
  if (g.ctest != 0) {
    if (std::fabs(g.crange) < 0.00001) {
      g.crange = g.crangePos;
    } else {
      g.crangePos = g.crangeNeg = g.crange;
    }
    g.tiltStrategy = 11;
    holderSetSide(g.seite);
    if (g.atest != 0) avoidSetSearchStep(kAvoidSearchStepCoarse);
  }
  if (g.tiltStrategy == 3 || g.tiltStrategy == 5) {
    bool told = false;
    tilt->curves = tiltCurveRead(g.tiltCurve, &told);
    if (tilt->curves == nullptr) {
      // The reader told why, once; 6001 stands for a cause it did not tell.
      if (!told) {
        msgSendText(9, kRoughMsgNoTiltCurve, "* Error: cannot open Tilt curve %s", g.tiltCurve);
      }
      return kRoughStopNoTiltCurve;
    }
  }
  return 0;
}

// The bottom of the flat-plane pass over a part that lies above it, scaled (tool radius 10).
constexpr double kRoughPlanePassBottom = -10000.0;

// The flat-plane pass over the outlines that the first pass's level planning wrote. A path of the
// outline file that does not fit fails the run with message 7 naming the folder, as the
// controller's own temporary names do; the pass was skipped without a word and the run ended as
// a success without its flat planes. (The controller built the same name in the same room before
// the first pass, so this stays a guard.)
int roughFlatPlanePass(GlobalParams& g) {
  char outlines[kParTextSize];
  if (cyc3dJoinPath(outlines, sizeof outlines, g.tmpDir, kRoughFlatPlaneFile) != 1) {
    msgSendText(9, kRoughMsgBadOutputName, "*", g.tmpDir);
    return kRoughStopFailed;
  }
  RoughRunModel* run = roughRunModel();
  RoughPassKeys kept;
  kept.keep(g);
  dropNetSetSlopeTol(g.auflmin);
  std::memcpy(g.boundary, outlines, sizeof outlines);
  g.stepMode = 2;
  g.stepStrategy = 0;
  g.usebndzval = 1;
  run->boundaryGiven = 1;
  // The pass's bottom lies below every flat area of the first pass: -10000 (1,000 tool radii below
  // the tool system's origin), or lower under a part that lies lower, whose flat areas a bottom
  // of -10000 cut away.
  g.tief = std::min(kRoughPlanePassBottom, kept.tief - std::fabs(g.aufmass) - g.frradius);
  g.gridFactor *= 0.25;
  roughState.planePass = 1;
  roughControlSetPlanePass(1);
  roughControlSetPlaneDepth(kept.tief);
  run->boundaryMode = 0;
  roughSetSecondPass(1);
  g.wcoll = 1;
  const int result = roughRunControl(roughMachiningParams(), &run->model);
  roughSetSecondPass(0);
  kept.restore(g);
  return result;
}

// The end of a run: close the output and release what the run set up.
void roughCloseRun(GlobalParams& g, TiltParams* tilt) {
  if (out3dStoppedOnBreak() != 0) {
    // A stop cut the output off: the controller has taken the tool up from where it stopped;
    // the emitter's retract would start where the tool never was.
    emitClearPendingRetract();
    roughRiseAfterStop(roughMachiningParams());
  } else {
    out3dSetClosing(1);
    emitFinish(roughMachiningParams(), &roughRunModel()->model);
    out3dSetClosing(0);
  }
  out3dEndOutput();
  emitClearCallbacks();
  char when[64];
  if (platLocalTimeText(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", platNowSeconds()) != 1) {
    std::strcpy(when, "?\n");
  }
  char line[kParTextSize + 96];
  std::snprintf(line, sizeof line, "%s %s %s\n", "\nEnde rsrupp", when, g.approx);
  geoSetWorkDir(g.tmpDir);
  geoErrLog(line);
  connectSyncLinesFree(tilt->syncLines);
  tilt->syncLines = nullptr;
  tiltCurveListFree(tilt->curves);
  tilt->curves = nullptr;
  stockModelFree();
  bndSetApproachCheck(nullptr);
  holderFreeCollisionModel();
  tiltParamsSet(nullptr);
  tiltParamsFree(tilt);
}

}  // namespace

void roughSetSecondPass(int flag) { roughState.secondPass = flag; }
int roughSecondPass() { return roughState.secondPass; }
int roughPlanePass() { return roughState.planePass; }
void roughMainResetState() { roughState = RoughMainState{}; }
void roughSetControl(RoughControlFn control) { roughControlFn = control; }
void roughSetEntryProbe(RoughProbeFn probe) { roughEntryProbe = probe; }

int roughMain(const char* cfgPath) {
  if (roughEntryProbe != nullptr) roughEntryProbe();
  if (roughReadConfig(cfgPath) < 0) return -1;
  GlobalParams& g = *parGlobalBlock();
  TiltParams* tilt = tiltParamsNew();
  if (tilt == nullptr) {
    msgSendInt(9, kMsgNoFreeMemory, "* Kein Speicher frei", 0);  // the run failed without a word
    return -1;
  }
  tiltParamsSet(tilt);

  if (g.avoidStrategy == 4) g.avoidStrategy = 3;
  if (g.avoidStrategy == 1) {
    g.smooth5ax = 0;
  } else if (g.avoidStrategy != 0) {
    g.smooth5ax = 1;
  }
  g.considerTooltype = 0;
  if (std::fabs(g.aufmassHori) >= kZfinAllowanceEps) zfinApplyRadialAllowance();
  roughOptStep();
  roughSetupParams();
  ruppSetErrorsOnly(1);

  emitSetCallbacks(emitOut3dMove5Axis, out3dStartLiteral, out3dFlushLiteral);
  emitSetAxisCallback(emitOut3dSetToolAxis);
  csysMulScale(unitFactor);
  out3dResetState();
  out3dWriteTechnology(roughTechnology());
  out3dSetPlungeAngle(g.fredAngle);
  out3dSetTipOffset(g.toolTip, roughTipLength(g), roughToolAxisInFrame());

  int result = roughTiltSettings(g, tilt);
  if (result == 0) {
    if (g.gridFactor > 0.25) g.gridFactor = 0.25;
    const int stockMode = g.skipNocut != 0 ? 2 : g.useDwp;
    stockModelInit(stockMode, g.frtyp, g.frradius, g.frbogen, g.boundary, g.tmpDir, g.oberfl,
                   g.tief, g.considerTooltype);
    if (g.stockMode == 1 && g.macroTmode != 1) bndSetApproachCheck(stockPlungeMacroHook);
    if (g.backdraft != 0) roughMachiningParams()->backDraft = 1;
    roughOptOutsideIn();
    if (g.segSyncOk != 0 && (g.segSync[0] == '\0' || g.segSync[0] == ' ')) g.segSyncOk = 0;
    if (g.segSyncOk != 0) tilt->syncLines = connectSyncLinesNew(g.segSync, kSyncLineRoom);
    // A damaged sync-line file was refused by its line: the run does not go on without it.
    if (g.segSyncOk != 0 && tilt->syncLines == nullptr) {
      roughCloseRun(g, tilt);
      return kRoughStopFailed;
    }
    emitReset();

    RoughRunModel* run = roughRunModel();
    result = roughRunControl(roughMachiningParams(), &run->model);
    // A failed step has sent its own message; a model that did not load sends this one.
    if (result == -1 && roughControlModelMissing() != 0) {
      msgSendInt(9, kRoughMsgNoModelFile, "* No Model File", 0);
    }
    if (result >= 0 && g.stepMode == 3 && stepOptPlaneFileWritten() != 0) {
      result = roughFlatPlanePass(g);
    }
    roughReportSmallPockets();
  }
  roughCloseRun(g, tilt);
  return result;
}
