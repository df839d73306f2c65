// tilt_modes_crange.cpp - tilt mode 11: the sideways tilt, the search of a collision-free C
// inside a widening window and the continuity of C from the previous run.
#include "fiveaxis/tilt_modes_crange.h"

#include <algorithm>
#include <cmath>

#include "fiveaxis/angle_search.h"
#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_table.h"
#include "fiveaxis/tilt_sideways.h"
#include "framework/messages.h"
#include "freeline/fline_simple.h"
#include "geometry/path_list.h"
#include "model/machining_params.h"
#include "model/surface_model.h"

namespace {

constexpr double kParamSameTol = 0.00001;
constexpr double kTiltSameTol = 0.00001;
// An attempt that could not build its angle table (no memory, or no axis with an azimuth).
constexpr int kAttemptNoTable = -1000;

struct TiltCRangeState {
  int valid = 0;
  Point3D lastPoint{0, 0, 0};
  Point3D lastAxis{0, 0, 1};
};
TiltCRangeState crange;

// The start C comes as an azimuth in (-pi, pi] while the window may lie a whole turn away (a run
// heading across the turn at +-pi): the fit keeps the first value as it is, so it must lie in the
// window, not only on its angle modulo whole turns.
void tiltCRangeStartOnWindowTurn(AngleEntry* e) {
  const double mid = 0.5 * (e->cMin + e->cMax);
  e->c = mid + std::remainder(e->c - mid, kAvoidTwoPi);
}

// One search of C within halfWidth: 1 or 2 (the C fit could not start from the previous run's
// axis) on success; 0 when no collision-free C was found; kAttemptNoTable; else the
// interpolation's negative result.
int tiltCRangeAttempt(PathList* run, const MachiningParams& params, double halfWidth, int widen) {
  AxisAngleTable* table = avoidAngleTableNew(run, params.tiltAngle, params.maxTilt);
  if (table == nullptr) return kAttemptNoTable;
  const int t = avoidSearchAngles(table, run, halfWidth, widen);
  if (t <= 0) {
    avoidAngleTableFree(table);
    return 0;
  }
  if (t == 2) tiltReportTiltRange(table);
  flineSetKeepStartValue(0);
  bool startFailed = false;
  const Point3D& p0 = run->positions[0];
  if (crange.valid != 0 &&
      std::hypot(p0.x - crange.lastPoint.x, p0.y - crange.lastPoint.y) < kTiltCRangeJoinDist) {
    if (avoidStartCFromPrevious(table, Point2D{crange.lastAxis.x, crange.lastAxis.y}) == 1) {
      tiltCRangeStartOnWindowTurn(&table->entries[0]);
      flineSetKeepStartValue(1);
    } else {
      startFailed = true;
    }
  }
  const int r = avoidInterpolateAngles(table, run, kTiltCRangeStep);
  flineSetKeepStartValue(0);
  avoidAngleTableFree(table);
  if (r < 0) return r;
  return startFailed ? 2 : 1;
}

}  // namespace

void tiltReportTiltRange(const AxisAngleTable* table) {
  if (table == nullptr || table->count < 1) return;
  double lo = table->entries[0].tilt;
  double hi = lo;
  for (int i = 1; i < table->count; ++i) {
    lo = std::min(lo, table->entries[i].tilt);
    hi = std::max(hi, table->entries[i].tilt);
  }
  lo *= kVecRadToDeg;
  hi *= kVecRadToDeg;
  if (hi - lo < kTiltSameTol)
    msgSendReal(9, kTiltMsgTiltChanged, "* Tilt angle changed to %f", hi);
  else
    msgSendReal2(9, kTiltMsgTiltVaries, "* Tilt angle varies between %f and %f", lo, hi);
}

int tiltModeCRange(SurfaceModel* model, PathList* run, MachiningParams* params, int side,
                   double halfWidth, int collContinue, int widen, int sideways) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -20;
  const int n = run->count;
  if (n >= 2 && std::fabs(run->params[n - 1] - run->params[n - 2]) < kParamSameTol) --run->count;
  pathListClearMarks(run);
  const double radius =
      model != nullptr && model->cutter != nullptr ? model->cutter->radius : params->tool.radius;
  double w = halfWidth;
  int result = 0;
  for (int attempt = 0; attempt < kTiltCRangeAttempts; ++attempt) {
    w = std::min(w, kTiltCRangeMax);
    if (sideways != 0 && tiltSidewaysAlongPath(run, radius, side, params->tiltAngle) != 1)
      return -1;
    if (params->holderCheck5x == 0) return 1;
    result = tiltCRangeAttempt(run, *params, w, widen);
    if (result > 0 || result == kAttemptNoTable) break;
    if (attempt + 1 < kTiltCRangeAttempts) {
      w *= 2.0;
      msgSendInt(9, kTiltMsgCRangeWidened, "*crange increased to avoid collision", 0);
    }
  }
  if (result == kAttemptNoTable) return -1;
  if (result <= 0) {
    msgSendInt(9, kTiltMsgCRangeSkip, "*cannot avoid collision: skip path", 0);
    run->count = 0;
    if (collContinue != 0) return 1;
    return result == 0 ? -2 : result;
  }
  if (run->count > 0) {
    const Point3D& a = run->axes[0];
    if (crange.valid != 0 && vecAcosClamped(vecDot(a, crange.lastAxis)) > kTiltCRangeAxisChange)
      result = 2;
    crange.valid = 1;
    crange.lastPoint = run->positions[run->count - 1];
    crange.lastAxis = run->axes[run->count - 1];
  }
  return result;
}

void tiltModeCRangeResetState() { crange = TiltCRangeState{}; }
