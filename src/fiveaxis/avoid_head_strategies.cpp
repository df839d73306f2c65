// avoid_head_strategies.cpp - the four ways head avoidance changes the axes of a run: the tilt or
// the azimuth, over the whole run or over its colliding stretches in rounds. Each ends with a test
// of every point, so a run is never reported free while a point of it still collides.
#include <cmath>

#include "fiveaxis/angle_search.h"
#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_windows.h"
#include "fiveaxis/avoid_head.h"
#include "framework/messages.h"
#include "framework/work_progress.h"
#include "freeline/fline_simple.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/holder_query.h"

namespace {

constexpr int kStrategyBCombined = 3;
constexpr int kStrategyCCombined = 4;
// Entries between the windows computed inside a collision stretch.
constexpr int kStretchProbeGap = 10;
// Rounds of the selective treatment before it gives up, and the round after which the colliding
// points must not grow.
constexpr int kSelectiveMaxRound = 20;
constexpr int kSelectiveGrowRound = 5;
// Share of the run's points that may still collide after the first round.
constexpr int kSelectiveShareDivisor = 6;
// C window of the widened retry of global C, each side.
constexpr double kWideCWindow = kVecPi / 2.0;
// The global treatment's share (a host's live line): the search of the windows point by point
// (most of its pose checks), then the smoothed axes tested.
constexpr int kGlobalShareSearch = 2;
constexpr int kGlobalShareUnits = kGlobalShareSearch + 1;

bool corresponds(const AxisAngleTable* table, const PathList* run) {
  return table != nullptr && run != nullptr && run->axes != nullptr && table->count == run->count &&
         table->count > 0;
}

// The end conditions of one strategy. Bit 1 keeps the first angle in the corridor fits and records
// the fit's start direction; bit 2 centres the last window on its angle. The keep-start flag of
// the fit is set for this strategy alone and cleared when it returns, so no later fit inherits it.
class EndConditions {
 public:
  EndConditions(int ends, bool tilt, const AxisAngleTable& table, const PathList& run) {
    const bool keepFirst = (ends & kAvoidKeepFirst) != 0 && run.count >= 2;
    flineSetKeepStartValue(keepFirst ? 1 : 0);
    const double angle = tilt ? table.entries[0].tilt : table.entries[0].c;
    const Point3D second = run.count >= 2 ? run.axes[1] : run.axes[0];
    const double length = run.count >= 2 ? run.params[1] - run.params[0] : 0.0;
    if (tilt) {
      avoidSetFitStartB(keepFirst ? 1 : 0, second, angle, length);
      if ((ends & kAvoidKeepLast) != 0) avoidSetKeepEndTilt(1);
    } else {
      avoidSetFitStartC(keepFirst ? 1 : 0, second, angle, length);
      if ((ends & kAvoidKeepLast) != 0) avoidSetKeepEndC(1);
    }
  }
  ~EndConditions() { flineSetKeepStartValue(0); }
  EndConditions(const EndConditions&) = delete;
  EndConditions& operator=(const EndConditions&) = delete;
};

// Tests every point after a smoothing: the first that collides gets its collides flag. true when
// none collides. Every other flag is cleared.
bool finalTest(AxisAngleTable* table, const PathList& run) {
  avoidClearCollisions(table);
  WorkShare share(run.count);
  for (int i = 0; i < run.count; ++i) {
    share.at(i);
    if (holderQueryCollision(run.positions[i], run.axes[i], nullptr) != kHolderFree) {
      table->entries[i].collides = 1;
      return false;
    }
  }
  return true;
}

bool stopRequested() { return out3dCheckBreak() == 1; }

// The window of entry k by the angle the strategy changes. true when found.
bool entryWindow(AxisAngleTable* table, const PathList& run, int k, bool tilt,
                 const MachiningParams& p) {
  AngleEntry& e = table->entries[k];
  const int r = tilt ? avoidTiltWindow(&e, run.positions[k])
                     : avoidCWindowAsym(&e, run.positions[k], p.cRangePos, p.cRangeNeg);
  e.status = r == 1 ? 1 : -1;
  return r == 1;
}

// Windows of the stretch s..t: at its middle, then every 10 entries to each side. true when all
// were found.
bool stretchWindows(AxisAngleTable* table, const PathList& run, int s, int t, bool tilt,
                    const MachiningParams& p) {
  const int m = (s + t) / 2;
  bool ok = entryWindow(table, run, m, tilt, p);
  for (int k = m - kStretchProbeGap; k >= s; k -= kStretchProbeGap) {
    ok = entryWindow(table, run, k, tilt, p) && ok;
  }
  for (int k = m + kStretchProbeGap; k <= t; k += kStretchProbeGap) {
    ok = entryWindow(table, run, k, tilt, p) && ok;
  }
  return ok;
}

// The rounds of the selective treatment of B (tilt) or C.
int avoidSelective(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends,
                   bool tilt) {
  if (params == nullptr || !corresponds(table, run)) return kAvoidHeadCut;
  const MachiningParams& p = *params;
  EndConditions conditions(ends, tilt, *table, *run);
  bool failed = false;
  if (tilt) failed = !entryWindow(table, *run, table->count - 1, true, p);
  const bool other = p.avoidStrategy == (tilt ? kStrategyBCombined : kStrategyCCombined);
  bool bChanged = false;
  int prevStretches = run->count;
  int prevPoints = run->count;
  // The rounds end by kSelectiveMaxRound: each is a unit of the share, its stretches in turn.
  WorkShare rounds(kSelectiveMaxRound + 2);
  for (int round = 0;; ++round) {
    rounds.at(round);
    if (stopRequested()) return kAvoidHeadCut;
    int points = 0;
    const int stretches = avoidCountCollisionStretches(table, &points);
    if (stretches > prevStretches || (round > kSelectiveGrowRound && points > prevPoints) ||
        round > kSelectiveMaxRound ||
        (round >= 1 && points > run->count / kSelectiveShareDivisor)) {
      return kAvoidGiveUp;
    }
    prevStretches = stretches;
    prevPoints = points;
    int s = 0;
    int t = 0;
    int from = 0;
    WorkShare stretchesDone(run->count);
    while (avoidNextCollisionStretch(table, from, &s, &t) == 1) {
      stretchesDone.at(s, run->count, t - s + 1);
      if (!stretchWindows(table, *run, s, t, tilt, p)) failed = true;
      if (failed && other) {
        const int r = tilt ? avoidBridgeStretchC(table, run, s, t, p.cRangePos, p.cRangeNeg)
                           : avoidWidenCStretch(table, run, s, t, p.cRangePos, p.cRangeNeg);
        if (r != 1) break;
        failed = false;
        if (!tilt) bChanged = true;
      }
      from = t + 1;
    }
    if (failed) return kAvoidHeadCut;
    int rc = 0;
    if (tilt) {
      if (avoidRepairTiltOverlap(table, run) < 0) return kAvoidHeadCut;
      rc = avoidSmoothTilt(table, run);
    } else {
      rc = avoidInterpolateAngles(table, run, kAvoidInterpolateStep);
    }
    if (rc < 0) return kAvoidHeadCut;
    avoidClearCollisions(table);
    if (avoidMarkCollisions(run, table) == 1) {
      if (bChanged) msgSendReal(9, kAvoidMsgBChanged, "* B axis changed", 0.0);
      return rc;
    }
  }
}

}  // namespace

int avoidGlobalB(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends) {
  if (params == nullptr || !corresponds(table, run)) return kAvoidHeadCut;
  EndConditions conditions(ends, true, *table, *run);
  WorkShare share(kGlobalShareUnits);  // the search of the windows, then the smoothed axes tested
  int rc = avoidSearchB(table, run, params->cRangePos, params->cRangeNeg,
                        params->avoidStrategy == kStrategyBCombined ? 1 : 0);
  if (rc == 0) return kAvoidHeadCut;
  if (rc < 0) return rc;
  share.at(kGlobalShareSearch);
  rc = avoidSmoothTilt(table, run);
  if (rc < 0) return rc;
  // The windows were probed at steps and a kept first tilt may lie outside its window: the
  // smoothed axes are tested again, and a point that still collides is where the run ends.
  return finalTest(table, *run) ? rc : 0;
}

int avoidGlobalC(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends) {
  if (params == nullptr || !corresponds(table, run)) return kAvoidHeadCut;
  EndConditions conditions(ends, false, *table, *run);
  const bool combined = params->avoidStrategy == kStrategyCCombined;
  WorkShare share(kGlobalShareUnits);  // the search of the windows, then the smoothed axes tested
  const int rc = avoidSearchC(table, run, params->cRangePos, params->cRangeNeg, combined ? 1 : 0);
  share.at(kGlobalShareSearch);
  if (rc < 0) return kAvoidHeadCut;
  int r = kAvoidHeadCut;
  if (rc > 0) {
    if (rc == 2) msgSendReal(9, kAvoidMsgBChanged, "* B axis changed", 0.0);
    r = avoidInterpolateAngles(table, run, kAvoidInterpolateStep);
  }
  if (r < 0 && combined) {
    if (avoidSearchC(table, run, kWideCWindow, kWideCWindow, 1) <= 0) return kAvoidHeadCut;
    r = avoidInterpolateAngles(table, run, kAvoidInterpolateStep);
    if (r == 0) return kAvoidHeadCut;
  }
  if (r < 0) return r;
  avoidClearCollisions(table);
  if (r == 0) return 0;
  return finalTest(table, *run) ? r : 0;
}

int avoidSelectiveB(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends) {
  return avoidSelective(params, table, run, ends, true);
}

int avoidSelectiveC(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends) {
  return avoidSelective(params, table, run, ends, false);
}
