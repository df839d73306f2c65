// emit_region.cpp - region path emission and the final retract.
#include "cycles/emit_region.h"

#include <cmath>

#include "cycles/approach_macro.h"
#include "cycles/emit_macro_drop.h"
#include "cycles/emit_macro_send.h"
#include "cycles/emit_point.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/retract_link.h"
#include "fiveaxis/connect_splice.h"
#include "geometry/boundary.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "output/out3d_state.h"

namespace {

constexpr double kEps = 1e-5;

}  // namespace

void emitReset() {
  const EmitterState atLoad;
  emitState().path.pathPointValid = 0;
  retractPathState().pathPointValid = 0;
  // A later run starts as a fresh process would: its first move must not be taken for a repeat
  // of the previous run's last one.
  emitState().lastEmitted = atLoad.lastEmitted;
  emitState().lastEmittedAxis = atLoad.lastEmittedAxis;
  emitState().lastEmittedCode = -1;
  emitState().currentAxis = atLoad.currentAxis;
  emitClearPendingRetract();
}

void emitRegionResetState() { emitPathResetState(); }

namespace {

// The retract of the last run, still pending, before the run that starts near sf: sent unless the
// tool stays down (near the last point without the return flag). 0, or a negative result.
int emitPendingRetract(const MachiningParams* params, const SurfaceModel* model, int nearFlag) {
  PendingRetract& pr = emitPendingRetractState();
  if (pr.pending == 0 || !(pr.approach.retractLength > kEps) ||
      (pr.approach.returnFlag == 0 && nearFlag != 0)) {
    return 0;
  }
  MoveMacro* m = retractBuildMacro(model, kMacroRetract, pr.lastPoint, pr.directionPoint,
                                   &pr.approach, pr.sense, nullptr, 0, &pr.axis);
  if (m == nullptr) return 0;
  if (nearFlag != 0) m->shiftFactor = 0;
  const int r = emitMacroTested(m, params, model, -1);
  approachFreeMove(m);
  return r < 0 ? r : 0;
}

// The approach to the run that starts at point i: its macro (a ramp when the boundary's check or
// the helix test asks for one), or the connection to the start when no macro results. 0, or a
// negative result.
int emitRunApproach(PathList* path, int i, const MachiningParams* params, const SurfaceModel* model,
                    int nearFlag) {
  EmitterState& st = emitState();
  const ApproachParams& ap = params->approach;
  const Point3D s = path->positions[i];
  const Point3D* axisAtI = emitWithAxes(path) ? &path->axes[i] : nullptr;
  Point3D dir;
  MoveMacro* macro = nullptr;
  if ((i + 1 < path->count && ap.approachLength > kEps && ap.returnFlag != 0) || nearFlag == 0) {
    ApproachParams copy = ap;
    const ApproachCheckHook hook = bndApproachCheck();
    if ((hook != nullptr && hook(&s, &path->positions[i + 1], params, model, &copy) > 0) ||
        emitHelixCollides(params, model, s, copy) == 1) {
      copy.approachKind = kApproachRamp;
    }
    if (axisAtI != nullptr) st.macroAxis = *axisAtI;
    emitFindBreakNeighbour(i + 1, path, &dir, s, 1);
    macro = retractBuildMacro(model, kMacroApproach, s, dir, &copy, path->sense, path, i, axisAtI);
  }
  if (axisAtI != nullptr) st.macroAxis = *axisAtI;
  if (macro != nullptr) {
    if (nearFlag != 0) macro->shiftFactor = 0;
    const int r = emitMacroTested(macro, params, model, nearFlag);
    approachFreeMove(macro);
    return r < 0 ? r : 0;
  }
  emitFindBreakNeighbour(i + 1, path, &dir, s, 1);
  const int r = emitConnectMacro(s, dir, nearFlag, params, model);
  return r < 0 ? r : 0;
}

// The cut moves of the run after its start i up to the next gap (marked points passed over); a
// move into a point of kind 100 (a full cut) goes at the reduced feed, and the caller's
// reduced-feed setting is back afterwards. *lastSent is the last point sent, *end where the run
// ended. 0, or a negative result.
int emitRunMoves(PathList* path, int i, const MachiningParams* params, int* lastSent, int* end) {
  EmitterState& st = emitState();
  const bool axes = emitWithAxes(path);
  const int reducedBefore = out3dReducedFeedOn();
  int k = i + 1;
  for (; k < path->count; ++k) {
    const int cls = pathListClass(path, k);
    if (cls == kPathClassGap) break;
    if (cls == kPathClassMarked) continue;
    out3dSetReducedFeed(pathListKind(path, k) == kPathKindReducedFeed ? 1 : reducedBefore);
    int r =
        emitInterpolatedMove(path->positions[k], emitPointAxis(path, k), params->maxStep, params);
    if (r >= 0) {
      if (axes) st.path.outputAxis = path->axes[k];
      r = emitPathPoint(path->positions[k], 1);
    }
    if (r < 0) {
      out3dSetReducedFeed(reducedBefore);
      return r;
    }
    *lastSent = k;
  }
  out3dSetReducedFeed(reducedBefore);
  *end = k;
  return 0;
}

// Keeps the retract of the run that ended at lastSent pending (none before point 1).
void emitKeepRetract(const PathList* path, int lastSent, const ApproachParams& ap) {
  PendingRetract& pr = emitPendingRetractState();
  if (lastSent >= 1) {
    pr.lastPoint = path->positions[lastSent];
    pr.axis = path->axes != nullptr ? path->axes[lastSent] : emitState().path.outputAxis;
    emitFindBreakNeighbour(lastSent - 1, path, &pr.directionPoint, pr.lastPoint, -1);
    pr.approach = ap;
    pr.pending = 1;
  } else {
    pr.pending = 0;
  }
  pr.sense = path->sense;
}

}  // namespace

int emitRegionPath(PathList* path, const MachiningParams* params, const SurfaceModel* model) {
  if (path == nullptr || params == nullptr) return -20;
  const int n = path->count;
  int result = 0;
  int lastSent = -1;  // kept from run to run: a run that sends nothing keeps the last one's end
  int i = 0;
  while (i < n) {
    if (emitPointSkipped(path, i) || pathListIsRunEnd(path, i) != 0) {
      ++i;
      continue;
    }
    result = 1;
    Point3D sf = path->positions[i];
    if (csysCurrent()->prepared != 0) csysToolToFrame(&sf);
    const int nearFlag =
        emitNearLastPoint(sf, params->stayDownDistance / unitFactor, params->stayDown);
    int r = emitPendingRetract(params, model, nearFlag);
    if (r < 0) return r;
    out3dStepBlockMark(2);
    r = emitRunApproach(path, i, params, model, nearFlag);
    if (r < 0) return r;
    out3dMoveKindPath();
    int end = i + 1;
    r = emitRunMoves(path, i, params, &lastSent, &end);
    if (r < 0) return r;
    emitKeepRetract(path, lastSent, params->approach);
    i = end;
  }
  emitCallEnd();
  return result;
}

int emitFinalRetract(const MachiningParams* params, const SurfaceModel* model) {
  EmitterState& st = emitState();
  PendingRetract& pr = emitPendingRetractState();
  if (pr.pending != 0 && pr.approach.retractLength > kEps) {
    ApproachParams copy = pr.approach;
    MoveMacro* m = approachBuildMove(kMacroRetract, pr.lastPoint, pr.directionPoint, &copy,
                                     pr.sense, nullptr, 0, &pr.axis);
    const int r = m != nullptr ? emitMacroTested(m, params, model, -1) : 0;
    approachFreeMove(m);
    if (r < 0) {
      copy = pr.approach;
      copy.retractKind = 20;
      MoveMacro* straight = approachBuildMove(kMacroRetract, pr.lastPoint, pr.directionPoint, &copy,
                                              pr.sense, nullptr, 0, &pr.axis);
      if (straight != nullptr) emitMacroPoints(straight, 1);
      approachFreeMove(straight);
    }
  }
  // The five-axis link mode retracts radially from the rotary axis instead.
  if (params != nullptr && params->linkMode5x != 0) {
    const int r = emitRetractToPlane5x(params);
    return r < 0 ? r : 0;
  }
  const Point3D* last = st.path.pathPointValid != 0 ? &st.path.lastPathPoint : nullptr;
  const Point3D lastCopy = last != nullptr ? *last : Point3D{};
  const int r = retractLinkMove(model, params, last != nullptr ? &lastCopy : nullptr, nullptr,
                                st.path.outputAxis, st.macroAxis);
  if (r == -2) {
    emitNoteBlockedLink();
    return -4;
  }
  return r < 0 ? r : 0;
}

int emitFinish(const MachiningParams* params, const SurfaceModel* model) {
  // A leaning cutter leaves the stock up its axis on the closing retract too.
  emitStockSetRiseOnly(1);
  const int r = emitFinalRetract(params, model);
  emitStockSetRiseOnly(0);
  if (r < 0) return r;
  if (emitPendingRetractState().pending != 0) emitCallEnd();
  emitPendingRetractState().pending = 0;
  return 0;
}
