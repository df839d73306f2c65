// tilt_contour_rules.cpp - mode 4's inner-offset rules and its contour-list rule.
#include "fiveaxis/tilt_contour_rules.h"

#include <cmath>

#include "fiveaxis/axis_smooth.h"
#include "fiveaxis/tilt_contour.h"
#include "framework/messages.h"
#include "geometry/kont2d.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "output/out3d_state.h"

namespace {

constexpr Point3D kUp{0.0, 0.0, 1.0};
// Rule 2 takes this much off the distance after a holder collision.
constexpr double kInnerRetryShrink = 0.1;
constexpr int kInnerAttempts = 2;
// A target or a centre closer than this gives no direction.
constexpr double kRuleMinDist = 0.00001;
// A contour's height at or above this was never set.
constexpr double kUnsetHeight = 1e300;

// Kept across calls until tiltContourRulesResetState, so after one failed inner offset every later
// inner-offset call of the run skips the offset, and rule 2's fixed axis is made only once.
struct TiltContourRulesState {
  int vertical = 0;  // an inner offset failed: the runs lean no more
  int innerAxisMade = 0;
  Point3D innerAxis = kUp;
};
TiltContourRulesState rules;

bool ruleRunUsable(const PathList* run, const MachiningParams* params) {
  return run != nullptr && params != nullptr && run->axes != nullptr && run->axisSet != nullptr;
}

// Expects each axis to hold a direction; it turns the vertical toward it by the tilt angle and
// limits the tilt to maxTilt.
void ruleTurnAxes(PathList* run, const MachiningParams& params) {
  for (int i = 0; i < run->count; ++i) {
    Point3D a{};
    holderRotateToward(kUp, run->axes[i], params.tiltAngle, &a);
    axisClampTilt(&a, params.maxTilt);
    run->axes[i] = a;
  }
}

void ruleAllAxes(PathList* run, const Point3D& axis) {
  for (int i = 0; i < run->count; ++i) run->axes[i] = axis;
}

// 0 when the run is free (or not checked); -2 after a collision, with its messages and mark.
int ruleHolderCheck(PathList* run, MachiningParams* params) {
  // With the holder check off the run counts as free; a collision leaves the run's axes as they
  // were made.
  if (params->holderCheck5x == 0 ||
      holderCheckPath(params, run, params->avoidCollisions) != kHolderPathCollision)
    return 0;
  msgSendInt(9, kHolderMsgCollision, "* Collision with tool head detected", 0);
  msgSendInt(9, kHolderMsgStop, "* Cancel movement", 0);
  Point3D mark{};
  if (holderGetCollisionPoint(&mark) != 0) out3dCollisionMark(mark);
  return -2;
}

void ruleGoVertical() {
  // The flag outlives the call, so the message goes out once per run however many runs fall back.
  if (rules.vertical == 0)
    msgSendInt(9, kTiltMsgInnerVertical, "* Senkrechte Anstellung Innenoffset", 0);
  rules.vertical = 1;
}

// Rule 2's fixed inner axis, made once in the run from the first point off the box centre.
const Point3D& ruleInnerAxis(const PathList* run, const PathList* region, double angleDegrees) {
  // The first call that needs it fixes the axis from its own run and region; later calls reuse it
  // even when their region differs.
  if (rules.innerAxisMade != 0) return rules.innerAxis;
  rules.innerAxisMade = 1;
  rules.innerAxis = kUp;
  if (region == nullptr || region->count < 1) return rules.innerAxis;
  double x0 = region->positions[0].x, x1 = x0, y0 = region->positions[0].y, y1 = y0;
  for (int i = 1; i < region->count; ++i) {
    x0 = std::fmin(x0, region->positions[i].x);
    x1 = std::fmax(x1, region->positions[i].x);
    y0 = std::fmin(y0, region->positions[i].y);
    y1 = std::fmax(y1, region->positions[i].y);
  }
  const double cx = 0.5 * (x0 + x1);
  const double cy = 0.5 * (y0 + y1);
  // Takes the first run point not on the box centre; if every point lies within kRuleMinDist of
  // it, the axis stays vertical.
  for (int i = 0; i < run->count; ++i) {
    const double dx = cx - run->positions[i].x;
    const double dy = cy - run->positions[i].y;
    const double len = std::hypot(dx, dy);
    if (len < kRuleMinDist) continue;
    holderRotateToward(kUp, {dx / len, dy / len, 0.0}, angleDegrees * kVecDegToRad,
                       &rules.innerAxis);
    break;
  }
  return rules.innerAxis;
}

// The contour of the chain at place index, or null.
const Kont2D* ruleContourAt(const Kont2D* contours, double place) {
  // The negated test also turns NaN away. A fractional place is truncated (2.7 gives the third
  // contour), and a place past the chain's end gives null.
  if (!(place >= 0.0) || place > 1e9) return nullptr;
  const auto index = static_cast<long>(place);
  const Kont2D* k = contours;
  for (long i = 0; k != nullptr && i < index; ++i) k = k->next;
  return k;
}

}  // namespace

int tiltModeInnerOffset(PathList* run, MachiningParams* params, double distance) {
  if (!ruleRunUsable(run, params)) return -1;
  pathListClearMarks(run);
  int result = 1;
  // Offsets to side 1, to the left of travel; a result of 2, the box-centre fallback, also counts
  // as an offset here.
  const int r = rules.vertical == 0 ? tiltOffsetOwnContour(run, 1, distance) : 0;
  if (r > 0) {
    axisBlendEqualAxes(run);
    ruleTurnAxes(run, *params);
  } else {
    ruleGoVertical();
    ruleAllAxes(run, kUp);
    result = 2;
  }
  return ruleHolderCheck(run, params) < 0 ? -2 : result;
}

int tiltModeInnerOffsetPath(PathList* run, MachiningParams* params, PathList* regionPath,
                            double angleDegrees, double distance) {
  if (!ruleRunUsable(run, params)) return -1;
  pathListClearMarks(run);
  // The copy lets the second attempt start from the run's positions and axes as they came in, not
  // from those the first attempt left.
  PathList* kept = pathListNew(run->count > 0 ? run->count : 1, 1);
  if (kept == nullptr || pathListCopy(kept, run) != 1) {
    pathListFree(kept);
    return -1;
  }
  PathList* contourPath = regionPath != nullptr && regionPath->count > 0 ? regionPath : run;
  int result = -2;
  for (int attempt = 0; attempt < kInnerAttempts; ++attempt) {
    if (attempt > 0) {
      if (pathListCopy(run, kept) != 1) break;
      distance -= kInnerRetryShrink;
    }
    int r = 0;
    if (rules.vertical == 0) {
      r = contourPath == run ? tiltOffsetOwnContour(run, 1, distance)
                             : tiltOffsetPathContour(run, 1, distance, contourPath);
    }
    if (r > 0) {
      axisBlendEqualAxes(run);
      ruleTurnAxes(run, *params);
      result = 1;
    } else {
      ruleGoVertical();
      ruleAllAxes(run, ruleInnerAxis(run, contourPath, angleDegrees));
      result = 2;
    }
    // When both attempts collide, or the restore fails, the result stays -2.
    if (ruleHolderCheck(run, params) == 0) break;
    result = -2;
  }
  pathListFree(kept);
  return result;
}

int tiltModeOffsetList(PathList* run, const Kont2D* contours, MachiningParams* params, double,
                       double reach) {
  if (!ruleRunUsable(run, params)) return -1;
  pathListClearMarks(run);
  // The incoming axis's x carries the contour index, so it is read before the axis is reset; a
  // point with no usable contour or target keeps the vertical with its set byte 0.
  for (int i = 0; i < run->count; ++i) {
    const Point3D p = run->positions[i];
    const Kont2D* k = ruleContourAt(contours, run->axes[i].x);
    run->axes[i] = kUp;
    run->axisSet[i] = 0;
    if (k == nullptr || k->segments == nullptr || k->count < 1) continue;
    Point2D near{};
    const double d = g2dNearestSegPoint({p.x, p.y}, k->segments, k->count, nullptr, &near);
    // A reach of zero or less sets no limit.
    if (reach > 0.0 && d > reach) continue;
    const double z = k->z < kUnsetHeight ? k->z : p.z;  // a contour without height: the point's
    // Unlike mode 4's horizontal directions, this one climbs or falls to the contour's height.
    const Point3D to{near.x - p.x, near.y - p.y, z - p.z};
    const double len = vecLength(to);
    if (len < kRuleMinDist) continue;
    run->axes[i] = vecScale(1.0 / len, to);
    run->axisSet[i] = 1;
  }
  axisBlendEqualAxes(run);
  ruleTurnAxes(run, *params);
  if (params->axisSmoothing != 0) {
    axisFilletAngles(run, params->smoothInterval);
  } else {
    axisBlendEqualAxes(run);
  }
  return ruleHolderCheck(run, params) < 0 ? -2 : 1;
}

// Clears the vertical switch and the cached inner axis, so the next run offsets again and makes
// its own axis.
void tiltContourRulesResetState() { rules = TiltContourRulesState{}; }
