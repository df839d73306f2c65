// avoid_head_blend.cpp - the start of a run blended from a given axis, and the continuation of a
// run from the previous run's last axis.
#include "fiveaxis/avoid_head_blend.h"

#include <cmath>

#include "fiveaxis/avoid_head.h"
#include "geometry/path_list.h"

namespace {

// Index of the first point whose summed distance from the first exceeds length; the last index
// when none does.
int blendEnd(const PathList& run, double length) {
  double sum = 0.0;
  for (int j = 1; j < run.count; ++j) {
    sum += vecDistance(run.positions[j - 1], run.positions[j]);
    if (sum > length) return j;
  }
  return run.count - 1;
}

}  // namespace

int avoidBlendStartAxis(PathList* run, AxisAngleTable* table, const Point3D& start, double length) {
  if (run == nullptr || table == nullptr || run->count < 1 || table->count != run->count) return 0;
  AngleEntry* en = table->entries;
  const int i = blendEnd(*run, length);
  double ts = 0.0;
  axisTilt(start, &ts);
  const bool vertical = vecIsUpright(start);
  double cs = en[0].c;
  if (!vertical) {
    cs = std::atan2(start.y, start.x);
    while (cs > en[0].c + kAvoidUnwrapBound) cs -= kAvoidTwoPi;
    while (cs < en[0].c - kAvoidUnwrapBound) cs += kAvoidTwoPi;
  }
  const bool blendTilt = !(std::fabs(en[0].tilt - ts) < kAvoidAngleTol);
  const bool blendC = !vertical && !(std::fabs(en[0].c - cs) < kAvoidAngleTol);
  const double span = en[i].param - en[0].param;
  if (!(std::fabs(span) >= kAvoidBlendMinSpan)) {
    // No parameter length to blend over (one point, or equal parameters): the start alone.
    if (blendTilt) en[0].tilt = ts;
    if (blendC) en[0].c = cs;
    return 0;
  }
  for (int j = 0; j <= i; ++j) {
    const double w = (en[j].param - en[0].param) / span;
    if (blendTilt) en[j].tilt = w * en[j].tilt + (1.0 - w) * ts;
    if (blendC) en[j].c = w * en[j].c + (1.0 - w) * cs;
  }
  return 0;
}

int tiltContinueFromPrevious(PathList* run, const Point3D& previousAxis,
                             const MachiningParams* params) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return 0;
  AxisAngleTable* table = avoidAngleTableNew(run, params->tiltAngle, params->maxTilt);
  if (table == nullptr) return 0;
  for (int k = 0; k < table->count; ++k) {
    AngleEntry& e = table->entries[k];
    axisTilt(run->axes[k], &e.tilt);
    axisAzimuth(run->axes[k], &e.c);  // a vertical axis keeps the C the table gave it
    e.cMin = e.c - params->cRangePos;
    e.cMax = e.c + params->cRangeNeg;
  }
  if (avoidUnwrapTable(table) == 1) {
    const int r =
        avoidBlendStartAxis(run, table, previousAxis, kAvoidBlendRadii * params->tool.radius);
    if (r >= 0) {
      for (int k = 0; k < table->count; ++k) {
        axisFromAngles(&run->axes[k], table->entries[k].c, table->entries[k].tilt);
      }
    }
  }
  avoidAngleTableFree(table);
  return 0;
}
