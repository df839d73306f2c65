// holder_avoid5x.cpp - the exact five-axis holder avoidance: band sweeps along the tool axis
// against the model's facets, the tilt raise and the avoidance of a whole path.
#include "model/holder_avoid5x.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"

namespace {

// The margin for band lengths and diameter comparisons, and the bound below which a stored axis z
// counts as unset.
constexpr double kEps = 0.00001;
constexpr double kBisectStep = 0.001;
constexpr int kMsgCollision = 6007;
constexpr int kMsgStop = 6012;

// The tilt raise tries these steps above the starting tilt (radians), each capped at the
// maximum tilt; then the maximum tilt itself, then the vertical axis.
constexpr std::array<double, 7> kRaiseSteps{0.1, 0.2, 0.3, 0.4, 0.5, 0.05, 0.025};

// Module-wide settings and memory shared by every call until holderAvoidResetState; lastAxisZ
// holds the z of the last free or repaired axis, and tryMessageSent keeps the try message to one
// per reset.
struct AvoidState {
  int option = 0;
  double tipDiameter = 0;
  int stopOnCollision = 1;
  double lastAxisZ = 0;
  int tryMessageSent = 0;
};
AvoidState state;

const Point3D kVertical{0, 0, 1};

// The sweeps of one band test: the model with a cutter of its own for the disc sweeps.
class BandSweeps {
 public:
  // The copy gets a flat cutter without corner or taper, so each disc sweep is a plain cylinder of
  // the radius set for it; the cone tests use the untouched model.
  BandSweeps(const SurfaceModel* model, const Point3D& p, const Point3D& d, double top)
      : model_(model), copy_(modelCopy(model)), p_(p), d_(d), top_(top) {
    if (copy_ != nullptr && copy_->cutter != nullptr) {
      copy_->cutter->type = kCutterFlat;
      copy_->cutter->cornerRadius = 0;
      copy_->cutter->taperLength = 0;
    }
  }
  ~BandSweeps() { modelFree(copy_); }
  BandSweeps(const BandSweeps&) = delete;
  BandSweeps& operator=(const BandSweeps&) = delete;

  bool ready() const { return copy_ != nullptr && copy_->cutter != nullptr; }
  // A disc of radius r swept from the holder top down to height h: 1 touched, 0 free, -1 when
  // nothing is left above h (the test ends free).
  int disc(double r, double h) {
    // The sweep covers the band from h up to the holder top: top 80 and h 30 give a sweep 50 long.
    const double length = top_ - h;
    if (length < kEps) return -1;
    copy_->cutter->radius = r;
    copy_->cutter->cornerRadius = 0;
    const Point3D start = vecSub(p_, vecScale(h, d_));  // P + h A
    // Any result of the contact search other than 1 counts as free.
    return contactFirstAlongAxis(copy_, nullptr, 0, start, d_, length, &contact_) == 1 ? 1 : 0;
  }
  int cone(double r0, double r1, double h0, double h1) {
    // The cone test gives no contact point, so the tool point itself stands in for it; the test's
    // top reaches at least to h1.
    const int hit = contactConeHitsFacets(model_, p_, d_, std::max(top_, h1), r0, r1, h0, h1);
    if (hit != 0) contact_ = p_;
    return hit != 0 ? 1 : 0;
  }
  double tolerance() const { return model_->tolerance; }
  const Point3D& contact() const { return contact_; }

 private:
  const SurfaceModel* model_;
  SurfaceModel* copy_;
  Point3D p_, d_;
  double top_;
  Point3D contact_{};
};

// The bands in order; the first that touches gives its code.
int bandTest(BandSweeps* s, const ToolAssembly& t, double tip) {
  // The bands run from the tip upward, and a disc that finds nothing left above its start ends the
  // test free.
  const double r = t.radius;
  bool option = state.option != 0;
  // A tip disc is tried only when the taper is longer than the radius; passing it makes the later
  // shank disc start no lower than the band length.
  if (tip > 0 && t.taperLength > r) {
    const int e = s->disc(tip / 2, 0);
    if (e < 0) return kBandFree;
    if (e > 0) return kBandTipOrCylinder;
    option = true;
  }
  const double a = t.taperAngle * kVecDegToRad;
  // The taper cone starts at radius r cos a, a height r sin a below the tip: r 5 and a 30 degrees
  // give 4.33 at -2.5.
  if (a > 0 && s->cone(r * std::cos(a), t.shankDiameter / 2, -r * std::sin(a), t.taperLength))
    return kBandTaper;
  if (t.bandLength > t.taperLength + kEps && t.shankDiameter > 0 &&
      s->cone(tip > 0 ? tip / 2 : r, t.shankDiameter / 2, t.taperLength, t.bandLength))
    return kBandCone;
  // The shank disc is narrowed by the model tolerance, so a shank of diameter 10 at tolerance 0.01
  // sweeps a radius of 4.99.
  if (t.bandLength < t.freeLength - kEps && t.shankDiameter > 0) {
    const int e = s->disc(t.shankDiameter / 2 - s->tolerance(),
                          std::max(t.taperLength, option ? t.bandLength : 0.0));
    if (e < 0) return kBandFree;
    if (e > 0) return kBandShank;
  }
  // The neck; a disc of its own diameter reaches the holder top and covers the shank band only
  // when the band is no wider, so the shank band is tested unless it is covered.
  bool bandCovered = false;
  if (t.freeLength < t.coneTop - kEps && (t.shankBandDiameter > 0 || t.neckDiameter > 0)) {
    if (t.neckDiameter > t.shankDiameter + kEps) {
      const int e = s->disc(t.neckDiameter / 2, t.freeLength);
      if (e < 0) return kBandFree;
      if (e > 0) return kBandNeck;
      // A neck disc at least as wide as the shank band has already swept up to the holder top, so
      // the shank band needs no disc of its own.
      bandCovered = t.neckDiameter >= t.shankBandDiameter - kEps;
    }
    if (t.neckDiameter < t.shankBandDiameter - kEps &&
        s->cone(t.neckDiameter / 2, t.shankBandDiameter / 2, t.freeLength, t.coneTop))
      return kBandNeck;
  }
  if (!bandCovered && t.coneTop < t.holderStart - kEps && t.shankBandDiameter > 0) {
    const int e = s->disc(t.shankBandDiameter / 2, t.coneTop);
    if (e < 0) return kBandFree;
    if (e > 0) return kBandTipOrCylinder;
  }
  bool topCovered = false;
  if (t.holderStart < t.holderConeTop - kEps && (t.holderDiameter2 > 0 || t.holderDiameter1 > 0)) {
    if (t.holderDiameter1 > t.shankBandDiameter + kEps) {
      const int e = s->disc(t.holderDiameter1 / 2, t.holderStart);
      if (e < 0) return kBandFree;
      if (e > 0) return kBandHolder;
      // As with the neck, a first holder disc at least as wide as the holder's top diameter
      // already covers the top cylinder.
      topCovered = t.holderDiameter1 >= t.holderDiameter2 - kEps;
    }
    if (t.holderDiameter1 < t.holderDiameter2 - kEps &&
        s->cone(t.holderDiameter1 / 2, t.holderDiameter2 / 2, t.holderStart, t.holderConeTop))
      return kBandHolder;
  }
  if (!topCovered && t.holderConeTop < t.holderTop - kEps && t.holderDiameter2 > 0) {
    const int e = s->disc(t.holderDiameter2 / 2, t.holderConeTop);
    if (e > 0) return kBandTipOrCylinder;
  }
  return kBandFree;
}

// The bands sweep along minus the axis, so an axis is free only when every band misses the model.
bool axisFree(const SurfaceModel* model, const ToolAssembly* assembly, double tip, const Point3D& p,
              const Point3D& axis) {
  return holderBandsHitModel(model, assembly, tip, p, vecScale(-1.0, axis), nullptr) == kBandFree;
}

}  // namespace

void holderSetAvoidFlag(int option) { state.option = option; }
void holderSetAvoidTipDiameter(double diameter) { state.tipDiameter = diameter; }
void holderSetStopOnCollision(int on) { state.stopOnCollision = on; }
// Restores the defaults: stop on collision on, every other setting 0 and no stored axis.
void holderAvoidResetState() { state = AvoidState{}; }

// Returns a band code, or -1 for null arguments or a model copy without a cutter; contact becomes
// p when nothing is touched.
int holderBandsHitModel(const SurfaceModel* model, const ToolAssembly* assembly, double tipDiameter,
                        const Point3D& p, const Point3D& d, Point3D* contact) {
  if (model == nullptr || assembly == nullptr) return -1;
  BandSweeps sweeps(model, p, d, assembly->holderTop);
  if (!sweeps.ready()) return -1;
  const int code = bandTest(&sweeps, *assembly, tipDiameter);
  if (contact != nullptr) *contact = code != kBandFree ? sweeps.contact() : p;
  return code;
}

int holderAvoidTilt5x(double tipDiameter, Point3D* axis, int mode, double maxTilt, double* change,
                      const SurfaceModel* model, const Point3D& tip, const ToolAssembly* assembly) {
  if (axis == nullptr || model == nullptr || assembly == nullptr) return -2;
  const Point3D a = *axis;
  // t0 is the current tilt from the vertical; every tried axis keeps a's azimuth.
  const double t0 = vecAcosClamped(a.z);
  // Axes of a given tilt keep the azimuth of a.
  auto tilted = [&](double t, Point3D* out) { return axisTurnToward(out, kVertical, a, t) == 0; };
  Point3D found{};
  bool ok = false;
  auto tryTilt = [&](double t) {
    Point3D x{};
    if (!ok && tilted(t, &x) && axisFree(model, assembly, tipDiameter, tip, x)) {
      found = x;
      ok = true;
    }
  };
  // The last free tilt is tried first: a stored z of 0.866 tries a tilt of 30 degrees.
  if (std::fabs(state.lastAxisZ) >= kEps) tryTilt(vecAcosClamped(state.lastAxisZ));
  // With t0 0.2 and maxTilt 0.5 the tries are 0.3, 0.4, then 0.5 three times, 0.25 and 0.225;
  // tryTilt does nothing once an axis is found.
  for (double k : kRaiseSteps) tryTilt(std::min(maxTilt, t0 + k));
  tryTilt(maxTilt);
  if (!ok && axisFree(model, assembly, tipDiameter, tip, kVertical)) {
    found = kVertical;
    ok = true;
  }
  if (!ok) return -2;
  // Bisect from a (colliding) toward the free axis.
  double lo = 0;
  // The bisection keeps lo at a colliding turn and hi at a free one; hi 0.4 takes nine halvings to
  // fall below the step.
  double hi = vecAcosClamped(std::clamp(vecDot(a, found), -1.0, 1.0));
  Point3D best = found;
  while (hi - lo > kBisectStep) {
    if (out3dCheckBreak() == 1) return -2;
    const double mid = (lo + hi) / 2;
    Point3D x{};
    if (holderRotateToward(a, found, mid, &x) < 0) return -2;
    if (axisFree(model, assembly, tipDiameter, tip, x)) {
      hi = mid;
      best = x;
    } else {
      lo = mid;
    }
  }
  *axis = best;
  if (change != nullptr) *change = hi;
  // On success the caller's mode comes back unchanged; -2 means no free axis, a failed turn or a
  // stop request.
  return mode;
}

int holderAvoidPath5x(PathList* path, const SurfaceModel* model, MachiningParams* params) {
  if (path == nullptr || model == nullptr || params == nullptr) return -1;
  // The stored collision is cleared on every call, even with the check off.
  holderModel()->lastCollisionStored = 0;
  if (params->holderCheck5x == 0) return 0;
  int result = 0;
  int mode = kAvoidRaiseMode;
  for (int i = 0; i < path->count; ++i) {
    if (pathListClass(path, i) == kPathClassGap) continue;
    if (out3dCheckBreak() == 1) return -2;
    const Point3D p = path->positions[i];
    // Without axes the vertical is tested, and a collision cannot be repaired by tilting.
    Point3D a = path->axes != nullptr ? path->axes[i] : kVertical;
    Point3D contact{};
    const int hit = holderBandsHitModel(model, &params->tool, state.tipDiameter, p,
                                        vecScale(-1.0, a), &contact);
    if (hit == kBandFree) {
      state.lastAxisZ = a.z;
      continue;
    }
    if (params->avoidCollisions != 0 && path->axes != nullptr) {
      // The try message goes out once until the state is reset.
      if (state.tryMessageSent == 0) msgSendReal(9, kHolderMsgTryAvoid, "* Try to avoid", 0.0);
      state.tryMessageSent = 1;
      double change = 0;
      const int r = holderAvoidTilt5x(state.tipDiameter, &a, mode, params->maxTilt, &change, model,
                                      p, &params->tool);
      if (r >= 0) {
        path->axes[i] = a;
        result = 1;
        state.lastAxisZ = a.z;
        mode = r;
        continue;
      }
      // A stop request during the tilt search returns without storing a collision or shortening
      // the path.
      if (out3dCheckBreak() == 1) return -2;  // the search was stopped: no collision to report
      if (state.stopOnCollision != 0) {
        msgSendReal(9, kMsgCollision, "* Tool holder Collision", 0.0);
        msgSendReal(9, kMsgStop, "* Stop calculation", 0.0);
      }
    }
    // With stop on collision the contact is stored and the path keeps only the points before i; -2
    // is returned either way.
    if (state.stopOnCollision != 0) {
      holderSetCollisionPoint(contact);
      path->count = i;
    }
    return -2;
  }
  // 1 when some axis was turned, 0 when every point was free.
  return result;
}
