// tilt_driver.cpp - the tilt driver: cut runs, mode dispatch, continuity from the previous run and
// the splice back into the path. Every mode without a handler of its own runs the automatic
// strategy.
#include "fiveaxis/tilt_driver.h"

#include <cmath>

#include "fiveaxis/auto_tilt.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/avoid_head_blend.h"
#include "fiveaxis/connect_segments.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/cut_run.h"
#include "fiveaxis/tilt_contour.h"
#include "fiveaxis/tilt_contour_rules.h"
#include "fiveaxis/tilt_curves.h"
#include "fiveaxis/tilt_modes_crange.h"
#include "fiveaxis/tilt_modes_direct.h"
#include "fiveaxis/tilt_modes_points.h"
#include "fiveaxis/tilt_sideways.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/fixed_axis_tilt.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "output/out3d_state.h"

namespace {

// Point class that tiltPath writes over a cut run of a single point instead of tilting it.
constexpr int kClassGap = 2;
// Two axes differ when a component differs by this much.
constexpr double kAxisEqualTol = 0.00001;
// Values of copy.tiltMode ("*TILT_MODE") that tiltDispatch sends to a handler of their own; 2, 12
// and any other value go to the automatic strategy.
constexpr int kModeAxisFromPoints = 1;
constexpr int kModeTowardCurve = 3;
constexpr int kModeOffsetContour = 4;
constexpr int kModeAwayFromCurves = 5;
constexpr int kModeFixedAxis = 6;
constexpr int kModeKeepAxes = 7;
constexpr int kModeGuideCurves = 8;
constexpr int kModeRunChord = 9;
constexpr int kModeRadial = 10;
constexpr int kModeCRange = 11;
constexpr int kModeClampTilt = 13;
// Result of a handler that used a fallback; tiltRun passes it on, and tiltPath keeps it against
// later results of 1.
constexpr int kFallback = 2;

// State shared by every call: the record installed by tiltParamsSet, the distance tiltContinue
// compares against and an optional scripted handler that replaces the whole dispatch.
// tiltDriverResetState restores these defaults.
struct TiltDriverState {
  TiltParams* current = nullptr;
  double continuityDist = kTiltContinuityDistAtLoad;
  TiltModeHandler handler = nullptr;  // a test's scripted handlers
};
TiltDriverState driver;

// The automatic strategy on one run, told where the previous tilted run ended; with the sideways
// variant the run is tilted toward the machining side and only its C angles are smoothed.
int tiltAutomatic(PathList* run, SurfaceModel* model, MachiningParams* copy,
                  const TiltParams& tilt) {
  // Only once tiltRemember has stored a run; before that the automatic strategy is given no
  // previous end.
  if (tilt.prevValid != 0) tiltAutoSetPrevious(tilt.lastPoint, tilt.lastAxis, tilt.axisBefore);
  if (tilt.sidewaysAuto == 1) {
    // The sideways variant needs the model's cutter radius; without a cutter the run fails with -1
    // before any axis changes.
    if (model == nullptr || model->cutter == nullptr) return -1;
    const double radius = model->cutter->radius;
    tiltAutoSetNearDist(radius);
    const int rc = tiltSidewaysAlongPath(run, radius, tilt.side, copy->tiltAngle);
    if (rc < 0) return rc;
    // Indices 0 to count - 1: the C angles of the whole run are smoothed.
    return tiltSmoothCAxis(run, 0, run->count - 1, copy, 0);
  }
  // The height grid is built with autoCells before the strategy runs; if it fails, the result is
  // -1.
  if (tiltAutoHeightGrid(model, tilt.autoCells) < 0) return -1;
  return tiltAutoStrategy(copy, run, 0);
}

// Mode 4 by the record's offset rule: 0 the region path's offset contour, 1 the run's inner
// offset, 2 the region path's inner offset, 3 the contour list.
int tiltDispatchOffset(PathList* run, SurfaceModel* model, MachiningParams* copy,
                       const TiltParams& tilt) {
  // Any value other than 1, 2 and 3 uses the offset contour, not only 0.
  switch (tilt.offsetRule) {
    case 1: return tiltModeInnerOffset(run, copy, tilt.offsetDist);
    case 2:
      return tiltModeInnerOffsetPath(run, copy, tilt.regionPath, tilt.innerStep, tilt.offsetDist);
    case 3:
      return tiltModeOffsetList(run, tilt.offsetContours, copy, tilt.offsetDist,
                                tilt.offsetListParam);
    default:
      return tiltModeOffsetContour(model, run, copy, tilt.regionPath, tilt.side, tilt.offsetDist);
  }
}

// The mode handlers; every mode without one of its own is the automatic strategy.
int tiltDispatch(int mode, PathList* run, SurfaceModel* model, MachiningParams* copy,
                 TiltParams& tilt) {
  // A scripted handler takes over every mode, 7 and 13 included, and never sees the TiltParams
  // record.
  if (driver.handler != nullptr) return driver.handler(mode, run, model, copy);
  switch (mode) {
    case kModeAxisFromPoints: return tiltModeAxisFromPoints(run, copy);
    case kModeTowardCurve:
      // Any nonzero curveRule selects the arc-length rule, with curveReverse choosing the curve
      // end the run starts from.
      if (tilt.curveRule != 0)
        return tiltModeTowardByLength(run, tilt.curves, copy, tilt.curveReverse);
      return tiltModeTowardCurve(run, tilt.curves, copy, tilt.tiltThrough, tilt.shortest3D);
    case kModeOffsetContour: return tiltDispatchOffset(run, model, copy, tilt);
    case kModeAwayFromCurves:
      if (tilt.curveRule != 0)
        return tiltModeAwayByLength(run, tilt.curves, copy, tilt.curveReverse);
      return tiltModeAwayFromTiltCurves(run, tilt.curves, copy, tilt.tiltThrough, tilt.shortest3D);
    case kModeFixedAxis: return tiltModeFixedAxis(copy, run, tilt.fixAzimuth, tilt.fixTilt);
    // Mode 7 leaves the axes as they came and reports success.
    case kModeKeepAxes: return 1;
    case kModeClampTilt:
      // Mode 13 only limits the existing axes to copy->maxTilt; a run without axes comes back
      // untouched with 1.
      if (run->axes != nullptr) {
        for (int i = 0; i < run->count; ++i) axisClampTilt(&run->axes[i], copy->maxTilt);
      }
      return 1;
    case kModeGuideCurves: {
      // guideIndex goes in as the handler's starting value and is written back, so it keeps the
      // node of an earlier run when this run found no guide.
      auto* used = static_cast<TiltGuideNode*>(tilt.guideIndex);
      const int r =
          tiltModeGuideCurves(run, static_cast<TiltGuideNode*>(tilt.guidePaths), copy, &used);
      tilt.guideIndex = used;
      return r;
    }
    case kModeRunChord: return tiltModeRunChord(run, copy, tilt.curveReverse, tilt.chordCheck);
    case kModeRadial: return tiltModeRadial(copy, run, tilt.planeAngle, tilt.sideOffset);
    case kModeCRange:
      // cRange is stored in degrees and converted to the radians of the handler's half-width; the
      // sideways tilt is always asked for here.
      return tiltModeCRange(model, run, copy, tilt.side, tilt.cRange * kVecDegToRad,
                            tilt.collContinue, tilt.aTest, 1);
    default: return tiltAutomatic(run, model, copy, tilt);
  }
}

// A run that starts close to the end of the previous tilted run carries its axis over, and head
// avoidance keeps the run's first axis.
void tiltContinue(PathList* run, const MachiningParams& params, const TiltParams& tilt) {
  // Continuity needs a remembered run, a positive avoid strategy and at least one point.
  if (tilt.prevValid == 0 || params.avoidStrategy <= 0 || run->count < 1) return;
  // Written as a negated comparison, so a NaN distance also leaves the run alone.
  if (!(vecDistance(run->positions[0], tilt.lastPoint) < driver.continuityDist)) return;
  if (run->axes != nullptr) {
    const Point3D& a = run->axes[0];
    const Point3D& b = tilt.lastAxis;
    // The axis is carried over when any component differs by kAxisEqualTol or more: a first axis
    // (0, 0, 1) against a last axis (0.1, 0, 0.995) differs by 0.1 in x, so
    // tiltContinueFromPrevious runs.
    if (std::fabs(a.x - b.x) >= kAxisEqualTol || std::fabs(a.y - b.y) >= kAxisEqualTol ||
        std::fabs(a.z - b.z) >= kAxisEqualTol) {
      tiltContinueFromPrevious(run, tilt.lastAxis, &params);
    }
  }
  // Set even when the axes already match or the run has no axes, whenever the run starts close
  // enough.
  avoidSetKeepEnds(kAvoidKeepFirst);
}

// Stores the end of the run for the next one; a run without axes is remembered with vertical axes,
// and a one-point run with a zero axisBefore.
void tiltRemember(const PathList* run, TiltParams& tilt) {
  if (run->count < 1) return;
  const int n = run->count - 1;
  const Point3D up{0, 0, 1};
  tilt.prevValid = 1;
  tilt.lastPoint = run->positions[n];
  tilt.lastAxis = run->axes != nullptr ? run->axes[n] : up;
  tilt.axisBefore = n == 0 ? Point3D{0, 0, 0} : run->axes != nullptr ? run->axes[n - 1] : up;
}

// Steps after the handler: the fixed-axis segmentation or the holder check. 0 to go on, else -2.
int tiltCheckRun(PathList* run, SurfaceModel* model, MachiningParams& copy, int holderCheck,
                 SyncLineSet* sync) {
  // With segmentation on, the holder check below is skipped; the angle connectSegmentsPath hands
  // back is written into the run's copy of the parameters.
  if (copy.segmentOpt != 0) {
    ConnectSegmentValues values{copy.segmentAngle, copy.segmentRadius, copy.segmentHeight};
    const int r = connectSegmentsPath(run, &values, sync, model, &copy, 0, 1);
    copy.segmentAngle = values.angle;
    if (r < 0) {
      msgSendInt(9, kTiltMsgCollision, "* Cancel because of Tool Collision", 0);
      // The emptied run is still spliced back, so tiltPath cuts the path off at the run's first
      // index.
      run->count = 0;
      return -2;
    }
    return 0;
  }
  // Mode 11 ran its own holder check inside the C search, the only mode for which tiltRun left the
  // flag on, so it is not checked again here.
  if (holderCheck != 0 && copy.tiltMode != kModeCRange &&
      holderCheckPath(&copy, run, copy.avoidCollisions) == kHolderPathCollision) {
    Point3D mark{};
    // The collision is marked in the 3D output only when the holder check can give its point.
    if (holderGetCollisionPoint(&mark) != 0) out3dCollisionMark(mark);
    msgSendInt(9, kTiltMsgCollision, "* Kollision mit Kegel festgestelt", 0);
    return -2;
  }
  return 0;
}

}  // namespace

TiltParams* tiltParamsNew() {
  // Zeroed memory: every field not set below starts at 0 or null, prevValid included.
  auto* t = static_cast<TiltParams*>(memAllocZero(sizeof(TiltParams)));
  if (t == nullptr) return nullptr;
  t->lastAxis = Point3D{0, 0, 1};
  t->innerStep = 5.0;
  t->cRange = 30.0;
  return t;
}

void tiltParamsFree(TiltParams* tilt) {
  if (tilt == nullptr) return;
  // The current record is cleared first, so tiltRun cannot reach the freed record.
  if (driver.current == tilt) driver.current = nullptr;
  memFree(tilt);
}

void tiltParamsSet(TiltParams* tilt) { driver.current = tilt; }
TiltParams* tiltParamsGet() { return driver.current; }
void tiltSetContinuityDist(double distance) { driver.continuityDist = distance; }
double tiltContinuityDist() { return driver.continuityDist; }

int tiltRun(PathList* run, SurfaceModel* model, MachiningParams* params) {
  TiltParams* tilt = driver.current;
  if (tilt == nullptr || run == nullptr || params == nullptr) return -1;
  // The handler works on a copy; changes it makes to the parameters do not reach the caller's
  // params.
  MachiningParams copy = *params;
  const int holderCheck = copy.holderCheck5x;
  // The holder check is off for every handler except mode 11, so tiltCheckRun does it once, after
  // the continuity step.
  if (copy.tiltMode != kModeCRange) copy.holderCheck5x = 0;
  const int b = tiltDispatch(copy.tiltMode, run, model, &copy, *tilt);
  // Restored before tiltContinue and tiltCheckRun read the copy.
  copy.holderCheck5x = static_cast<std::int16_t>(holderCheck);
  if (b < 0) {
    msgSendInt(9, kTiltMsgProblems, "* Problems during tilt angle calculation", 0);
    return -1;
  }
  const bool fallback = b == kFallback;
  tiltContinue(run, copy, *tilt);
  // Continuity runs before the check, so the final axes are the ones checked; a failed check skips
  // tiltRemember and leaves the previous end stored.
  if (tiltCheckRun(run, model, copy, holderCheck, tilt->syncLines) < 0) return -2;
  tiltRemember(run, *tilt);
  return fallback ? kFallback : 1;
}

int tiltPath(SurfaceModel* model, MachiningParams* params, PathList* path) {
  if (params == nullptr || path == nullptr) return -20;
  if (path->count < 1) return 0;
  // One work list sized for the whole path, reused for every cut run.
  PathList* work = pathListNew(path->count, 1);
  if (work == nullptr) return -1;
  int result = 0;
  int start = 0;
  int first = 0;
  int last = 0;
  // first and last are the indices in path of the next cut run found from start.
  while (tiltNextCutRun(start, path, &first, &last) == 1) {
    if (pathListCopyRange(work, path, first, last) != 1) {
      result = -1;
      break;
    }
    if (work->count == 1) {
      pathListSetClass(path, first, kClassGap);  // a lone point becomes a gap
      start = first;
      continue;
    }
    const int b = tiltRun(work, model, params);
    // Once a run reported 2, a later 1 does not replace it, but anything else does: results 1, 2,
    // 1 give 2; results 2, -2 give -2.
    if (!(result == kFallback && b == 1)) result = b;
    // The run is spliced back even after a failure, so the path holds it as it came back.
    if (connectSpliceRun(path, first, last, work) != 1) {
      result = -1;
      break;
    }
    if (b < 0) {
      // The path ends with the failed run: with first 10 and a run emptied to 0 points, 10 points
      // remain.
      if (first + work->count < path->count) path->count = first + work->count;
      break;
    }
    // The splice may change the run's length, so the next search starts after the spliced points.
    start = first + work->count;
  }
  pathListFree(work);
  return result;
}

void tiltSetModeHandler(TiltModeHandler handler) { driver.handler = handler; }

// Also drops the current record without freeing it.
void tiltDriverResetState() { driver = TiltDriverState{}; }
