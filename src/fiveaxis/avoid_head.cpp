// avoid_head.cpp - the head avoidance driver: cut runs, their angle tables, the collision marks,
// the vertical try, the choice of strategy with its messages, the retry with the other combined
// strategy and the cut before the first point that still collides.
#include "fiveaxis/avoid_head.h"

#include <cmath>

#include "fiveaxis/angle_search.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/cut_run.h"
#include "framework/messages.h"
#include "framework/work_progress.h"
#include "freeline/fline_simple.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/holder_query.h"

namespace {

struct AvoidHeadState {
  int keepEnds = 0;
  double bRange = 0.0;
  int tryVertical = 0;
  int modeReported = 0;
};
AvoidHeadState avoid;

constexpr int kStrategyBCombined = 3;
constexpr int kStrategyCCombined = 4;
constexpr int kModeGlobal = 0;
constexpr int kModeSelective = 2;
constexpr Point3D kVertical{0.0, 0.0, 1.0};

void avoidMessage(int code, const char* text) { msgSendReal(9, code, text, 0.0); }

bool pointFree(const PathList& run, int i) {
  const Point3D& a = run.axes != nullptr ? run.axes[i] : kVertical;
  return holderQueryCollision(run.positions[i], a, nullptr) == kHolderFree;
}

// Index of the first colliding point of run, or its count when none collides.
int firstCollision(const PathList& run) {
  for (int i = 0; i < run.count; ++i) {
    if (!pointFree(run, i)) return i;
  }
  return run.count;
}

bool corresponds(const AxisAngleTable* table, const PathList* run) {
  return table != nullptr && run != nullptr && run->axes != nullptr && table->count == run->count;
}

// The table's angles from the run's axes, C windows from the C half-widths, the tilt band and the
// tilt windows, C unwrapped along the run.
void avoidPrepareTable(AxisAngleTable* table, const PathList& run, const MachiningParams& p) {
  for (int i = 0; i < table->count; ++i) {
    AngleEntry& e = table->entries[i];
    axisTilt(run.axes[i], &e.tilt);
    axisAzimuth(run.axes[i], &e.c);  // a vertical axis keeps the C the table gave it
    e.cMin = e.c - p.cRangePos;
    e.cMax = e.c + p.cRangeNeg;
  }
  if (std::fabs(avoid.bRange) >= kAvoidAngleTol) avoidApplyBRange(table, avoid.bRange);
  avoidResetTiltWindows(table, p.maxTilt);
  avoidUnwrapTable(table);
}

// Tests the whole path from its first point and cuts it before the first collision. 1 when none
// collides, else kAvoidHeadCut.
int avoidCutWholePath(PathList* path) {
  const int k = firstCollision(*path);
  if (k == path->count) return kAvoidHeadDone;
  path->count = k;
  return kAvoidHeadCut;
}

// The result of a run after a strategy that succeeded: axes from the table's angles up to the
// first entry that still collides; there the run and the path end. Returns kAvoidHeadCut when the
// path was cut there, else 1.
int avoidKeepUntilCollision(PathList* path, int first, int last, PathList* run,
                            const AxisAngleTable& table) {
  int k = 0;
  while (k < table.count && table.entries[k].collides == 0) {
    axisFromAngles(&run->axes[k], table.entries[k].c, table.entries[k].tilt);
    ++k;
  }
  if (k == table.count) {
    if (connectSpliceRun(path, first, last, run) == 1) return 1;
    path->count = first;  // no room for the treated run: it must not go out untreated
    return kAvoidHeadCut;
  }
  run->count = k;
  path->count = first + k;
  if (k > 0) connectSpliceRun(path, first, first + k - 1, run);
  return kAvoidHeadCut;
}

// After a failed strategy: the run as it came, cut before its first colliding point; the points
// behind the run stay.
void avoidCutFailedRun(PathList* path, int first, int last, PathList* run) {
  if (pathListCopyRange(run, path, first, last) != 1) {
    path->count = first;
    return;
  }
  run->count = firstCollision(*run);
  if (connectSpliceRun(path, first, last, run) != 1) path->count = first;
}

// Clears the end conditions on every return of avoidHeadCollision, and owns the run copy.
struct AvoidCallScope {
  PathList* run = nullptr;
  ~AvoidCallScope() {
    avoid.keepEnds = 0;
    pathListFree(run);
  }
};

struct TableScope {
  AxisAngleTable* table = nullptr;
  ~TableScope() { avoidAngleTableFree(table); }
};

}  // namespace

void avoidSetKeepEnds(int ends) { avoid.keepEnds = ends; }
int avoidKeepEnds() { return avoid.keepEnds; }
void avoidSetBRange(double range) { avoid.bRange = range; }
double avoidBRange() { return avoid.bRange; }
void avoidSetTryVertical(int flag) { avoid.tryVertical = flag; }
int avoidTryVerticalFlag() { return avoid.tryVertical; }

int avoidMarkCollisions(const PathList* run, AxisAngleTable* table) {
  if (!corresponds(table, run)) return 0;
  int none = 1;
  for (int i = 0; i < run->count; ++i) {
    if (!pointFree(*run, i)) {
      table->entries[i].collides = 1;
      none = 0;
    }
  }
  return none;
}

void avoidClearCollisions(AxisAngleTable* table) {
  if (table == nullptr) return;
  for (int i = 0; i < table->count; ++i) table->entries[i].collides = 0;
}

int avoidNextCollisionStretch(const AxisAngleTable* table, int from, int* first, int* last) {
  if (table == nullptr || first == nullptr || last == nullptr) return 0;
  int i = from < 0 ? 0 : from;
  while (i < table->count && table->entries[i].collides == 0) ++i;
  if (i >= table->count) return 0;
  *first = i;
  while (i + 1 < table->count && table->entries[i + 1].collides != 0) ++i;
  *last = i;
  return 1;
}

int avoidCountCollisionStretches(const AxisAngleTable* table, int* points) {
  int stretches = 0;
  int colliding = 0;
  if (table != nullptr) {
    for (int i = 0; i < table->count; ++i) {
      if (table->entries[i].collides == 0) continue;
      ++colliding;
      if (i == 0 || table->entries[i - 1].collides == 0) ++stretches;
    }
  }
  if (points != nullptr) *points = colliding;
  return stretches;
}

int avoidTryVertical(const MachiningParams* params, PathList* run) {
  if (run == nullptr || run->count < 1) return 1;
  if (params == nullptr || run->axes == nullptr) return 0;
  const Point3D a0 = run->axes[0];
  double t0 = 0.0;
  axisTilt(a0, &t0);
  for (int i = 0; i < run->count; ++i) run->axes[i] = kVertical;
  if (avoid.keepEnds != 0 && std::fabs(t0) >= kAvoidAngleTol) {
    const double length = kAvoidBlendRadii * params->tool.radius;
    int end = -1;
    double sum = 0.0;
    for (int j = 1; j < run->count; ++j) {
      sum += vecDistance(run->positions[j - 1], run->positions[j]);
      if (sum >= length) {
        end = j;
        break;
      }
    }
    if (end < 0) {
      for (int i = 0; i < run->count; ++i) run->axes[i] = a0;
    } else {
      run->axes[0] = a0;
      double l = 0.0;
      for (int j = 1; j <= end; ++j) {
        l += vecDistance(run->positions[j - 1], run->positions[j]);
        axisTurnToward(&run->axes[j], kVertical, a0, t0 * (1.0 - avoidSmoothStep(l / sum)));
      }
    }
  }
  return firstCollision(*run) == run->count ? 1 : 0;
}

int avoidSelectStrategy(MachiningParams* params, AxisAngleTable* table, PathList* run, int ends) {
  if (run == nullptr || run->count < 1) return 1;
  if (params == nullptr || !corresponds(table, run)) return kAvoidHeadCut;
  const bool first = avoid.modeReported == 0;
  if (first) avoidMessage(kAvoidMsgTryAvoid, "*Warning: Try to avoid tool head collision");
  flineSetKeepStartValue(0);
  const int s = params->avoidStrategy;
  const int m = params->avoidMode;
  int rc = 1;
  if ((s == 1 || s == 3) && m == kModeGlobal) {
    if (first) avoidMessage(kAvoidMsgGlobalB, "*Global B-axis avoidance activated");
    rc = avoidGlobalB(params, table, run, ends);
  } else if ((s == 1 || s == 3) && m == kModeSelective) {
    if (first) avoidMessage(kAvoidMsgSelectiveB, "*Global selective B-axis avoidance activated");
    WorkShare share(2);  // the selective rounds, then where they give up the global treatment
    rc = avoidSelectiveB(params, table, run, ends);
    if (rc == kAvoidGiveUp) {
      share.at(1);
      avoidMessage(kAvoidMsgTemporaryGlobal, "*temporary global avoidance");
      for (int i = 0; i < table->count; ++i) table->entries[i].status = 1;
      rc = avoidGlobalB(params, table, run, ends);
    }
  } else if ((s == 2 || s == 4) && m == kModeGlobal) {
    if (first) avoidMessage(kAvoidMsgGlobalC, "*Global C-axis avoidance activated");
    rc = avoidGlobalC(params, table, run, ends);
  } else if ((s == 2 || s == 4) && m == kModeSelective) {
    if (first) avoidMessage(kAvoidMsgSelectiveC, "*Global selective C-axis avoidance activated");
    WorkShare share(2);  // the selective rounds, then where they fail the global treatment
    rc = avoidSelectiveC(params, table, run, ends);
    if (rc < 0) {
      share.at(1);
      avoidMessage(kAvoidMsgTemporaryGlobal, "*Termporary global avoidance");
      rc = avoidGlobalC(params, table, run, ends);
    }
  } else if (s >= 1 && s <= 4) {
    avoidMessage(kAvoidMsgModeMissing, "* B/C mode not yet implemented");
    flineSetKeepStartValue(0);
    return kAvoidHeadCut;
  }
  flineSetKeepStartValue(0);
  avoid.modeReported = 1;
  return rc;
}

int avoidHeadCollision(PathList* path, MachiningParams* params) {
  AvoidCallScope call;
  if (path == nullptr || params == nullptr) return -20;
  if (path->count < 1) return kAvoidHeadDone;
  MachiningParams copy = *params;  // a failed combined strategy is swapped here for the call
  call.run = pathListNew(path->count, 1);
  if (call.run == nullptr) return avoidCutWholePath(path);
  PathList* q = call.run;
  int result = kAvoidHeadDone;
  bool retried = false;
  int from = 0;
  int first = 0;
  int last = 0;
  WorkShare share(path->count);  // the path's points treated, for a host's live line
  while (tiltNextCutRun(from, path, &first, &last) == 1) {
    share.at(first, path->count, last - first + 1);
    if (out3dCheckBreak() == 1) {
      path->count = first;  // the runs not treated must never be emitted
      return kAvoidHeadCut;
    }
    if (pathListCopyRange(q, path, first, last) != 1) return avoidCutWholePath(path);
    if (avoid.tryVertical != 0) {
      if (avoidTryVertical(&copy, q) == 1) {
        if (connectSpliceRun(path, first, last, q) != 1) return avoidCutWholePath(path);
        from = first + q->count;
        continue;
      }
      if (pathListCopyRange(q, path, first, last) != 1) return avoidCutWholePath(path);
    }
    TableScope t{avoidAngleTableNew(q, copy.tiltAngle, copy.maxTilt)};
    if (t.table == nullptr) {
      const int r = avoidCutWholePath(path);
      return r < 0 ? r : result;
    }
    avoidPrepareTable(t.table, *q, copy);
    int ends = avoid.keepEnds;
    if (avoidMarkCollisions(q, t.table) == 1) {
      from = last + 1;
      continue;
    }
    if (ends != 0 && t.table->entries[0].collides != 0) {
      ends = 0;
      result = kAvoidHeadEndsDropped;
    }
    const int rc = avoidSelectStrategy(&copy, t.table, q, ends);
    if (rc < 0 && !retried &&
        (copy.avoidStrategy == kStrategyBCombined || copy.avoidStrategy == kStrategyCCombined)) {
      // The other combined strategy, for this run and every later one of the call.
      copy.avoidStrategy = static_cast<std::int16_t>(
          copy.avoidStrategy == kStrategyCCombined ? kStrategyBCombined : kStrategyCCombined);
      retried = true;
      from = first;
      continue;
    }
    retried = false;
    if (rc < 0) {
      avoidCutFailedRun(path, first, last, q);
      return kAvoidHeadCut;
    }
    if (avoidKeepUntilCollision(path, first, last, q, *t.table) < 0) return kAvoidHeadCut;
    from = first + q->count;
  }
  return result;
}

void avoidHeadResetState() { avoid = AvoidHeadState{}; }
