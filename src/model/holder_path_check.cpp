// holder_path_check.cpp - the holder checks of whole toolpaths and the point-grid check of one
// tool position (the assembly's bands against the columns of material that a height grid holds).
#include "model/holder_path_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "framework/messages.h"
#include "framework/work_progress.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/axis_contact.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_query.h"

namespace {

constexpr double kEps = 0.00001;
constexpr const char* kPathCheckSource = "holder_path_check";
// A drop resting this much above the path point is a collision of the holder.
constexpr double kDropCollisionRise = 0.01;
// Bisection of a free tilt toward the colliding one ends at this gap (radians).
constexpr double kTiltBisectGap = 0.001;
// Restarts of the footprint scan after a tilt change before the point counts as unavoidable:
// each restart follows a tilt that cleared a point, so a scan that keeps finding new ones is
// going round in circles.
constexpr int kMaxScanRestarts = 200;

struct PathCheckState {
  int fixedVertical = 0;
  int checkMode = 0;
  int quiet = 0;
  int alwaysCheck = 0;
  int cutterCheck = 1;
  double cutterCheckHeight = 0.02;
  double dropTipDiameter = 0;
  const SurfaceModel* avoidModel = nullptr;
  int avoidOption = 0;
  double maxTilt = 0;
  int messageSent = 0;
  double extraLift = 0;
};
PathCheckState state;

HolderAvoidHeadFn avoidHeadFn = nullptr;
HolderPathLengthFn pathLengthFn = nullptr;
HolderStraightRetractFn straightRetractFn = nullptr;

const Point3D kVertical{0, 0, 1};

void clearCollisionPoint() { holderModel()->lastCollisionStored = 0; }

void askStraightRetract() {
  if (straightRetractFn != nullptr) straightRetractFn(1);
}

// A path cut down to one point (from more) has nothing left to machine.
void emptySinglePoint(PathList* path, int countBefore) {
  if (path->count == 1 && countBefore > 1) path->count = 0;
}

double runLength(const PathList* path, int first, int last) {
  if (pathLengthFn == nullptr) return -1.0;  // shorter than any trim length: removed
  return pathLengthFn(last, first, path);
}

bool isRemoved(const PathList* path, int i) { return pathListClass(path, i) == kPathClassHolder; }
bool isBreak(const PathList* path, int i) { return pathListClass(path, i) == kPathClassGap; }

// Kept runs: maximal stretches of points that are not removed; a break starts a new run.
template <typename Fn>
void forEachKeptRun(const PathList* path, Fn fn) {
  int i = 0;
  while (i < path->count) {
    if (isRemoved(path, i)) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < path->count && !isRemoved(path, j + 1) && !isBreak(path, j + 1)) ++j;
    fn(i, j);
    i = j + 1;
  }
}

// ---- bands of the assembly ------------------------------------------------------------------

// One band: radius r0 at height h0 widening linearly to r1 at h1.
struct Band {
  double h0, h1, r0, r1;
};

double bandRadius(const Band& b, double h) {
  if (b.h1 - b.h0 < kEps) return b.r1;
  return b.r0 + (b.r1 - b.r0) * (h - b.h0) / (b.h1 - b.h0);
}

// A band grown by w all round: its height range by w at both ends and its radius by
// w (1 + |slope|) at every height, so that every point within w of the band lies in the grown
// one (a point w away changes its height along the axis by at most w, and the band's radius over
// that height by at most w |slope|). A band without height holds nothing and stays as it is.
Band grownBand(const Band& b, double w) {
  if (w <= 0 || b.h1 - b.h0 < kEps) return b;
  const double slope = (b.r1 - b.r0) / (b.h1 - b.h0);
  const double widen = w * (1 + std::fabs(slope));
  return {b.h0 - w, b.h1 + w, b.r0 - slope * w + widen, b.r1 + slope * w + widen};
}

// The bands of the assembly above the tip; the top cylinder extends without end on a vertical
// axis or with the fixed-vertical flag. The bands of shank and holder are grown by w (the reach of
// the grid read: how far beside its point the material of a grid column may stand); the cutter's
// body is not (it is the tool that touches the part).
int assemblyBands(const ToolAssembly& t, bool endless, double w, std::array<Band, 5>* out) {
  int n = 0;
  const double top = endless ? kHolderOpenEnd : t.holderTop;
  if (state.cutterCheck != 0) {
    const double r = t.radius - kEps;
    (*out)[n++] = {state.cutterCheckHeight, top, r, r};
  }
  if (t.shankBandDiameter >= t.neckDiameter - kEps)
    (*out)[n++] =
        grownBand({t.freeLength, t.coneTop, t.neckDiameter / 2, t.shankBandDiameter / 2}, w);
  const double shank =
      t.shankBandDiameter >= t.holderDiameter2 - kEps ? t.holderDiameter2 : t.shankBandDiameter;
  (*out)[n++] = grownBand({t.coneTop, t.holderStart, shank / 2, shank / 2}, w);
  (*out)[n++] =
      grownBand({t.holderStart, t.holderConeTop, t.holderDiameter1 / 2, t.holderDiameter2 / 2}, w);
  (*out)[n++] = grownBand({t.holderConeTop, top, t.holderDiameter2 / 2, t.holderDiameter2 / 2}, w);
  return n;
}

// The widest radius of the bands (0 for none).
double bandsMaxRadius(const std::array<Band, 5>& bands, int n) {
  double r = 0;
  for (int k = 0; k < n; ++k) r = std::max({r, bands[k].r0, bands[k].r1});
  return r;
}

// ---- tilt tries -----------------------------------------------------------------------------

// The first tries of the tilt search (c the clearance angle, t the current tilt), less tilt than
// now; the clearance pair only when c lies below t.
struct TiltTry {
  double c, t, k;  // tilt = c * clearance + t * current + k
};
constexpr std::array<TiltTry, 2> kClearanceTries{{{1, 0, 0}, {0.5, 0.5, 0}}};
constexpr std::array<TiltTry, 2> kLessTiltTries{{{0, 0, 0}, {0, 0.5, 0}}};
// The tries with more tilt (T the maximum tilt in place of c).
constexpr std::array<TiltTry, 2> kMoreTiltTries{{{1, 0, 0}, {0.5, 0.5, 0}}};

int columnHitsGrownBands(const Point3D& tip, const Point3D& axis, const ToolAssembly& t,
                         const Point3D& q, double w);

template <typename Tries>
double firstFree(const Tries& tries, double c, double t, const Point3D& q, const Point3D& d,
                 const ToolAssembly* a, const Point3D& tip, double w) {
  for (const TiltTry& tr : tries) {
    const double tilt = tr.c * c + tr.t * t + tr.k;
    if (columnHitsGrownBands(tip, holderAxisFromTilt(d, tilt), *a, q, w) == 0) return tilt;
  }
  return -1.0;
}

// ---- the drop test --------------------------------------------------------------------------

bool dropSkipsTool(const SurfaceModel* model) {
  const CutterShape& c = *model->cutter;
  if (state.alwaysCheck == 0 && c.taperLength < kEps && c.shankDiameter <= 2 * c.radius + kEps)
    return true;
  if (c.radius < kEps && model->subModels == nullptr) return true;
  return state.alwaysCheck == 0 && c.taperLength < kEps &&
         (c.type == kCutterFlat || (c.type == kCutterTorus && c.cornerRadius < kEps));
}

struct ModelCopy {
  SurfaceModel* m = nullptr;
  ModelCopy(const ModelCopy&) = delete;
  ModelCopy& operator=(const ModelCopy&) = delete;
  explicit ModelCopy(const SurfaceModel* src) : m(modelCopy(src)) {}
  ~ModelCopy() { modelFree(m); }
};

void markCollision(PathList* path, int i, const Point3D& contact, int* result) {
  pathListSetClass(path, i, kPathClassHolder);
  askStraightRetract();
  holderSetCollisionPoint(contact);
  *result = kHolderPathCollision;
}

void sendCollisionOnce() {
  // A search ended by a stop found no collision.
  if (state.quiet == 0 && state.messageSent == 0 && out3dCheckBreak() != 1)
    msgSendReal(9, kHolderMsgCollision, "* Tool holder Collision", 0.0);
  state.messageSent = 1;
}

bool shankWiderThanCutter(const ToolAssembly& t) { return t.shankDiameter > 2 * t.radius + kEps; }

// After the three-axis checks' own test: in cut mode the removed stretches are trimmed and short
// runs dropped (the path was cut); in mark mode the collision is reported once and the same is
// done; the path is thinned either way.
int threeAxisFinish(MachiningParams* params, PathList* path, int mode, double trim) {
  if (mode == kHolderModeCut) {
    holderTrimRemoved(path, trim);
    holderDropShortRuns(path, params->tool.radius);
    pathListThin(path, params->maxStep, params->minStep);
    return kHolderPathCollision;
  }
  if (mode == kHolderModeMark) {
    sendCollisionOnce();
    holderTrimRemoved(path, trim);
    holderDropShortRuns(path, params->tool.radius);
  }
  pathListThin(path, params->maxStep, params->minStep);
  return kHolderPathMarked;
}

int threeAxisStart(PathList* path, int mode) {
  const int m = mode == 1 ? kHolderModeCut : mode;
  state.checkMode = m;
  state.fixedVertical = 1;
  clearCollisionPoint();
  pathListClearMarks(path);
  return m;
}

}  // namespace

// ---- hooks and settings ---------------------------------------------------------------------

void holderSetAvoidHeadFn(HolderAvoidHeadFn fn) { avoidHeadFn = fn; }
void holderSetPathLengthFn(HolderPathLengthFn fn) { pathLengthFn = fn; }
void holderSetStraightRetractFn(HolderStraightRetractFn fn) { straightRetractFn = fn; }

void holderSetFixedAxis(int on) { state.fixedVertical = on; }
void holderSetQuiet(int on) { state.quiet = on; }
void holderSetAlwaysCheck(int on) {
  state.alwaysCheck = on;
  state.quiet = on;
}
void holderSetCutterCheckHeight(double height) { state.cutterCheckHeight = height; }
void holderSetDropTipDiameter(double diameter) { state.dropTipDiameter = diameter; }
void holderSetAvoidModel(const SurfaceModel* model, int option) {
  state.avoidModel = model;
  state.avoidOption = option;
}
void holderSetExtraLift(double lift) { state.extraLift = lift; }
double holderGetExtraLift() { return state.extraLift; }
void holderSetModelQuery(int) {}
void holderSetSide(int) {}
int holderFixedAxis() { return state.fixedVertical; }
int holderTakeMessageFlag() {
  const int was = state.messageSent;
  state.messageSent = 1;
  return was;
}

void holderPathCheckResetState() { state = PathCheckState{}; }

void holderCutPathBefore(PathList* path, int i) {
  const int before = path->count;
  path->count = i;
  emptySinglePoint(path, before);
}

// ---- path checks ----------------------------------------------------------------------------

namespace {
int holderCheckPathSteps(MachiningParams* params, PathList* path, int avoid) {
  if (avoid != 0 && params->avoidStrategy != 0)
    return avoidHeadFn != nullptr ? avoidHeadFn(path, params) : -1;
  if (state.avoidModel != nullptr) {
    holderSetAvoidFlag(state.avoidOption);
    return holderAvoidPath5x(path, state.avoidModel, params);
  }
  return holderCheckPathPoints(path, static_cast<const HeightGrid*>(params->holderGrid),
                               &params->tool, avoid);
}
}  // namespace

namespace {
int checkPath(MachiningParams* params, PathList* path, int avoid) {
  if (params == nullptr || path == nullptr) return -1;
  clearCollisionPoint();
  state.maxTilt = params->maxTilt;
  const int r = holderCheckPathSteps(params, path, avoid);
  // The searches end as "no way found" when the run is asked to stop now: that is no collision,
  // and the callers would report one (6007). Nothing of the path is written after the stop.
  if (r == kHolderPathCollision && out3dCheckBreak() == 1) {
    clearCollisionPoint();
    return kHolderPathFree;
  }
  return r;
}
}  // namespace

int holderCheckPath(MachiningParams* params, PathList* path, int avoid) noexcept {
  try {
    return checkPath(params, path, avoid);
  } catch (...) {  // no memory for a query's scratch or a search's lists
    return holderQueryNoMemory(kPathCheckSource);
  }
}

namespace {
int checkPathPoints(PathList* path, const HeightGrid* grid, const ToolAssembly* assembly,
                    int avoid) {
  if (path == nullptr || assembly == nullptr) return -1;
  const bool useModel = holderUseCollisionModel() != 0;
  if (grid == nullptr && !useModel) return kHolderPathFree;
  const int before = path->count;
  int result = kHolderPathFree;
  int m = 0;
  WorkShare share(path->count);  // the points checked, for a host's live line
  for (int i = 0; i < path->count; ++i) {
    share.at(i);
    if (isBreak(path, i)) continue;
    const Point3D& p = path->positions[i];
    Point3D a = path->axes != nullptr && state.fixedVertical == 0 ? path->axes[i] : kVertical;
    int e = 0;
    if (!useModel)
      e = holderCheckPointGrid(p, grid, assembly, &a, avoid, m);
    else if (state.fixedVertical != 0)
      e = holderQueryVertical(p);
    else
      e = holderQueryAvoidTilt(p, &a, avoid, m);
    if (e == kHolderPathCollision) {
      if (state.fixedVertical == 0) {
        holderCutPathBefore(path, i);
        return kHolderPathCollision;
      }
      pathListSetClass(path, i, kPathClassHolder);
      if (state.checkMode == kHolderModeCut) {
        holderCutPathBefore(path, i);
        return kHolderPathCollision;
      }
      if (state.checkMode == kHolderModeMark) result = kHolderPathCollision;
      continue;
    }
    m = e > 0 ? e : 0;
    if (state.fixedVertical == 0 && path->axes != nullptr) path->axes[i] = a;
  }
  emptySinglePoint(path, before);
  return result;
}
}  // namespace

int holderCheckPathPoints(PathList* path, const HeightGrid* grid, const ToolAssembly* assembly,
                          int avoid) noexcept {
  try {
    return checkPathPoints(path, grid, assembly, avoid);
  } catch (...) {  // no memory for a query's scratch
    return holderQueryNoMemory(kPathCheckSource);
  }
}

namespace {
int checkPathByModel(PathList* path, const ToolAssembly* assembly) {
  if (path == nullptr || assembly == nullptr) return -1;
  clearCollisionPoint();
  for (int i = 0; i < path->count; ++i) {
    if (isBreak(path, i)) continue;
    const Point3D a = path->axes != nullptr ? path->axes[i] : kVertical;
    const int e = holderQueryContact(path->positions[i], a, nullptr);
    if (e != kHolderFree) {
      holderCutPathBefore(path, i);
      return e < 0 ? e : kHolderPathCollision;
    }
  }
  return kHolderPathFree;
}
}  // namespace

int holderCheckPathByModel(PathList* path, const ToolAssembly* assembly) noexcept {
  try {
    return checkPathByModel(path, assembly);
  } catch (...) {  // no memory for a query's scratch
    return holderQueryNoMemory(kPathCheckSource);
  }
}

int holderDropPoint(const SurfaceModel* copy, const Point3D& p, Point3D* contact) {
  const double floorZ = std::min(p.z, std::max(copy->boxMin.z, copy->floorZ));
  Point3D best{p.x, p.y, floorZ};
  Point3D out{};
  int flag = 0;
  if (contactDropAtPoint(copy, p, &out, &flag) > 0 && out.z > best.z) best = out;
  for (const SubModel* s = copy->subModels; s != nullptr; s = s->next) {
    SurfaceModel sub = *copy;
    sub.facetType = s->facetType;
    sub.triangles = s->triangles;
    sub.quads = s->quads;
    sub.quadCount = s->quadCount;
    sub.facetMin = s->facetMin;
    sub.facetMax = s->facetMax;
    sub.boxMin = s->boxMin;
    sub.boxMax = s->boxMax;
    sub.grid = s->grid;
    sub.subModels = nullptr;
    if (contactDropAtPoint(&sub, p, &out, &flag) > 0 && out.z > best.z) best = out;
  }
  contactSetDropModel(copy, 0);
  if (contact != nullptr) *contact = best;
  return best.z >= p.z + kDropCollisionRise ? -1 : 1;
}

int holderDropCheckPath(PathList* path, const SurfaceModel* model) {
  if (path == nullptr || model == nullptr || model->cutter == nullptr) return -1;
  contactSetDropModel(model, 0);
  if (dropSkipsTool(model)) return kHolderPathFree;
  ModelCopy band(model);
  ModelCopy flat(model);
  if (band.m == nullptr || flat.m == nullptr) return -1;
  band.m->cutter->type = kCutterConeBand;
  flat.m->cutter->type = kCutterFlat;
  flat.m->cutter->cornerRadius = 0;
  if (state.dropTipDiameter >= kEps) {
    band.m->cutter->radius = state.dropTipDiameter / 2;
    flat.m->cutter->radius = state.dropTipDiameter / 2;
  }
  const double lift = model->cutter->taperLength;
  int result = kHolderPathFree;
  for (int i = 0; i < path->count; ++i) {
    const int cls = pathListClass(path, i);
    if (cls == kPathClassGap || cls == kPathClassHolder) continue;
    if (out3dCheckBreak() == 1) return kHolderPathCollision;
    const Point3D p = path->positions[i];
    Point3D contact{};
    int hit = holderDropPoint(band.m, p, &contact);
    if (hit > 0) hit = holderDropPoint(flat.m, {p.x, p.y, p.z + lift}, &contact);
    if (hit > 0) continue;
    markCollision(path, i, contact, &result);
    if (state.checkMode == kHolderModeCut) {
      holderCutPathBefore(path, i);
      return kHolderPathCollision;
    }
  }
  return result;
}

namespace {
int checkPathByDrop(const SurfaceModel* model, MachiningParams* params, PathList* path, int mode,
                    double trim) {
  if (model == nullptr || params == nullptr || path == nullptr) return -1;
  if (state.alwaysCheck == 0 && !shankWiderThanCutter(params->tool)) return kHolderPathFree;
  const int m = threeAxisStart(path, mode);
  const int r = holderDropCheckPath(path, model);
  if (r == -1) return -1;
  if (r == kHolderPathFree) {
    pathListThin(path, params->maxStep, params->minStep);
    return kHolderPathFree;
  }
  return threeAxisFinish(params, path, m, trim);
}
}  // namespace

int holderCheckPathByDrop(const SurfaceModel* model, MachiningParams* params, PathList* path,
                          int mode, double trim) noexcept {
  try {
    return checkPathByDrop(model, params, path, mode, trim);
  } catch (...) {  // no memory for the marks of a trim
    return holderQueryNoMemory(kPathCheckSource);
  }
}

namespace {
int checkPath3Axis(const SurfaceModel* model, MachiningParams* params, PathList* path, int mode,
                   double trim) {
  if (model == nullptr || params == nullptr || path == nullptr) return -1;
  const int m = threeAxisStart(path, mode);
  state.cutterCheck = 0;
  int r = holderCheckPathPoints(path, static_cast<const HeightGrid*>(params->holderGrid),
                                &params->tool, 0);
  if (r == kHolderPathFree && (state.alwaysCheck != 0 || shankWiderThanCutter(params->tool)))
    r = holderDropCheckPath(path, model);
  if (r == -1) return -1;
  if (r == kHolderPathFree) return kHolderPathFree;
  if (m == kHolderModeCut) askStraightRetract();
  return threeAxisFinish(params, path, m, trim);
}
}  // namespace

int holderCheckPath3Axis(const SurfaceModel* model, MachiningParams* params, PathList* path,
                         int mode, double trim) noexcept {
  try {
    return checkPath3Axis(model, params, path, mode, trim);
  } catch (...) {  // no memory for a query's scratch or the marks of a trim
    return holderQueryNoMemory(kPathCheckSource);
  }
}

// ---- trim ---------------------------------------------------------------------------------------

void holderTrimRemoved(PathList* path, double x) {
  if (path == nullptr || path->count == 0) return;
  const int n = path->count;
  for (int i = 1; i + 1 < n; ++i)
    if (!isRemoved(path, i) && isRemoved(path, i - 1) && isRemoved(path, i + 1))
      pathListSetClass(path, i, kPathClassHolder);
  if (std::fabs(x) < kEps) return;
  bool any = false;
  for (int i = 0; i < n; ++i) any = any || isRemoved(path, i);
  if (!any) pathListSetClass(path, n - 1, kPathClassHolder);
  // Widen every removed run of the marks as they stand now.
  std::vector<char> removed(n);
  for (int i = 0; i < n; ++i) removed[i] = isRemoved(path, i) ? 1 : 0;
  const Point3D* p = path->positions;
  for (int i = 0; i < n; ++i) {
    if (removed[i] == 0 || (i > 0 && removed[i - 1] != 0)) continue;
    int b = i;
    while (b + 1 < n && removed[b + 1] != 0) ++b;
    // Widening stops where it meets a break: the break point and what lies beyond it stay.
    double added = 0;
    for (int j = i; j > 0 && added <= x && !isBreak(path, j) && !isBreak(path, j - 1); --j) {
      added += vecDistance(p[j], p[j - 1]);
      pathListSetClass(path, j - 1, kPathClassHolder);
    }
    added = 0;
    for (int j = b; j + 1 < n && added <= x && !isBreak(path, j + 1); ++j) {
      added += vecDistance(p[j], p[j + 1]);
      pathListSetClass(path, j + 1, kPathClassHolder);
    }
    i = b;
  }
  int firstRemoved = -1;
  for (int i = 0; i < n && firstRemoved < 0; ++i)
    if (isRemoved(path, i)) firstRemoved = i;
  forEachKeptRun(path, [&](int a, int b) {
    const bool shortRun = a > firstRemoved && runLength(path, a, b) < x;
    if (shortRun || a == b)
      for (int k = a; k <= b; ++k) pathListSetClass(path, k, kPathClassHolder);
  });
}

void holderDropShortRuns(PathList* path, double minRun) {
  if (path == nullptr) return;
  forEachKeptRun(path, [&](int a, int b) {
    if (runLength(path, a, b) < minRun)
      for (int k = a; k <= b; ++k) pathListSetClass(path, k, kPathClassHolder);
  });
}

// ---- the point-grid check -------------------------------------------------------------------

namespace {

// holderPointInside with the shank and holder bands grown by w.
int pointInsideGrown(const Point3D& tip, const Point3D& axis, const ToolAssembly& t,
                     const Point3D& q, double w) {
  const Point3D v = vecSub(q, tip);
  const double h = vecDot(v, axis);
  const double o = vecDot(v, v) - h * h;
  if (state.cutterCheck != 0 && h > state.cutterCheckHeight &&
      o < (t.radius - kEps) * (t.radius - kEps))
    return 1;
  const bool endless = vecIsUpright(axis) || state.fixedVertical != 0;
  std::array<Band, 5> bands{};
  const int n = assemblyBands(t, endless, w, &bands);
  const double widest = bandsMaxRadius(bands, n);
  if (o > widest * widest) return 0;
  for (int k = state.cutterCheck != 0 ? 1 : 0; k < n; ++k) {
    const Band& b = bands[k];
    if (h < b.h0 || h > b.h1 || b.h1 - b.h0 < kEps) continue;
    const double r = bandRadius(b, h);
    if (o < r * r) return 1;
  }
  return 0;
}

// holderPointHitsBands with the shank and holder bands grown by w: with w the reach of a grid
// column, 1 whenever material within w of the column's line (up to its height) meets shank or
// holder.
int columnHitsGrownBands(const Point3D& tip, const Point3D& axis, const ToolAssembly& t,
                         const Point3D& q, double w) {
  if (q.z < tip.z + kEps || vecIsUpright(axis)) return pointInsideGrown(tip, axis, t, q, w);
  // The column X(s) = q - s z, s >= 0: height along the axis h(s) = hq - s az and squared
  // distance from the axis o(s) = |v|^2 - hq^2 - 2 s (v.z - hq az) + s^2 (1 - az^2).
  const Point3D v = vecSub(q, tip);
  const double az = axis.z;
  const double hq = vecDot(v, axis);
  const double o0 = vecDot(v, v) - hq * hq;
  const double o1 = -2 * (v.z - hq * az);
  const double o2 = 1 - az * az;
  std::array<Band, 5> bands{};
  const int n = assemblyBands(t, state.fixedVertical != 0, w, &bands);
  for (int k = 0; k < n; ++k) {
    const Band& b = bands[k];
    if (b.h1 - b.h0 < kEps) continue;
    // radius(h(s)) = e + f s; o(s) - radius^2 <= 0.
    const double slope = (b.r1 - b.r0) / (b.h1 - b.h0);
    const double e = b.r0 + slope * (hq - b.h0);
    const double f = -slope * az;
    double iv[4];
    const int count = holderQuadIntervals(o2 - f * f, o1 - 2 * e * f, o0 - e * e, iv);
    // The band's height range as a range of s (az > 0 here: the axis points up).
    double sLo = 0;
    double sHi = kHolderOpenEnd;
    if (az > kEps) {
      sLo = std::max(0.0, (hq - b.h1) / az);
      sHi = (hq - b.h0) / az;
    } else if (hq < b.h0 || hq > b.h1) {
      continue;  // a horizontal axis: the column keeps the height of q
    }
    for (int j = 0; j < count; ++j) {
      double lo = iv[2 * j];
      double hi = iv[2 * j + 1];
      if (holderClipInterval(&lo, &hi, sLo, sHi) == 0) continue;
      // the radius must stay non-negative where the band counts
      if (e + f * lo >= 0 || e + f * hi >= 0) return 1;
    }
  }
  return 0;
}

}  // namespace

int holderPointInside(const Point3D& tip, const Point3D& axis, const ToolAssembly* assembly,
                      const Point3D& q) {
  return pointInsideGrown(tip, axis, *assembly, q, 0.0);
}

int holderPointHitsBands(const Point3D& tip, const Point3D& axis, const ToolAssembly* assembly,
                         const Point3D& q) {
  return columnHitsGrownBands(tip, axis, *assembly, q, 0.0);
}

namespace {

// holderTiltSearchPoint for a column of reach w (the shank and holder bands grown by w).
int tiltSearchGrown(const Point3D& q, const Point3D& d, const ToolAssembly* assembly,
                    const Point3D& tip, double* tilt, int avoid, int mode, double w) {
  const double t = *tilt;
  const ToolAssembly& a = *assembly;
  if (columnHitsGrownBands(tip, holderAxisFromTilt(d, t), a, q, w) == 0) return 0;
  if (avoid == 0) {
    holderSetCollisionPoint(q);
    return kHolderPathCollision;
  }
  double r = -1.0;
  int result = mode;
  if (mode != 2) {
    const double c = a.clearanceAngle;
    if (c < t) r = firstFree(kClearanceTries, c, t, q, d, assembly, tip, w);
    if (r < 0) r = firstFree(kLessTiltTries, c, t, q, d, assembly, tip, w);
  }
  if (mode == 0) result = r >= 0 ? 1 : 2;
  const bool more = mode == 2 || (mode == 0 && r < 0);
  if (more && r < 0 && state.maxTilt > t)
    r = firstFree(kMoreTiltTries, state.maxTilt, t, q, d, assembly, tip, w);
  if (r < 0) return kHolderPathCollision;
  double freeEnd = r;
  double hitEnd = t;
  while (std::fabs(freeEnd - hitEnd) > kTiltBisectGap) {
    const double mid = (freeEnd + hitEnd) / 2;
    if (columnHitsGrownBands(tip, holderAxisFromTilt(d, mid), a, q, w) == 0)
      freeEnd = mid;
    else
      hitEnd = mid;
  }
  *tilt = freeEnd;
  return result;
}

}  // namespace

int holderTiltSearchPoint(const Point3D& q, const Point3D& d, const ToolAssembly* assembly,
                          const Point3D& tip, double* tilt, int avoid, int mode) {
  return tiltSearchGrown(q, d, assembly, tip, tilt, avoid, mode, 0.0);
}

namespace {

// How far beside its point the material of a grid column may stand: the grid's own reach (a
// covering fill's probe radius), 0 for a grid whose heights stand at its points.
double gridSpread(const HeightGrid* grid) {
  return std::isfinite(grid->reach) && grid->reach > 0 ? grid->reach : 0.0;
}

// One pass of the grid check in mode b: 0 free, b when a tilt was applied, negative to end.
// Each column is tested against shank and holder grown by the grid's reach, so that material
// anywhere within the reach of a grid point is seen: the grid never finds free a tool position
// whose holder stands in the material the grid was filled from.
int gridPass(const Point3D& tip, const HeightGrid* grid, const ToolAssembly* assembly,
             const Point3D& d, Point3D* axis, int avoid, int b, bool last) {
  const ToolAssembly& t = *assembly;
  const double spread = gridSpread(grid);
  std::array<Band, 5> bands{};
  const double grow = std::max(t.holderDiameter2 / 2,
                               bandsMaxRadius(bands, assemblyBands(t, false, spread, &bands)));
  double tilt = std::acos(std::clamp(axis->z, -1.0, 1.0));
  int result = 0;
  for (int restart = 0; restart <= kMaxScanRestarts; ++restart) {
    const Point3D reach =
        b == 2 ? holderAxisFromTilt(d, std::max(state.maxTilt, tilt)) : holderAxisFromTilt(d, tilt);
    const Point3D far = vecAdd(tip, vecScale(t.holderTop + spread, reach));
    const Point2D lower{std::min(tip.x, far.x) - grow, std::min(tip.y, far.y) - grow};
    const Point2D upper{std::max(tip.x, far.x) + grow, std::max(tip.y, far.y) + grow};
    double floorZ = tip.z - grow - spread + kEps;
    if (tilt < kEps) floorZ += t.freeLength;
    HeightGridRange range{};
    if (heightGridCellRange(grid, lower, upper, &range) != 1) return result;
    bool rescan = false;
    for (int c = range.col0; c <= range.col1 && !rescan; ++c) {
      for (int r = range.row0; r <= range.row1 && !rescan; ++r) {
        const double h = grid->heights[r][c];
        if (h < floorZ) continue;
        const Point3D q{grid->x0 + c * grid->cell, grid->y0 + r * grid->cell, h};
        double found = tilt;
        const int e = tiltSearchGrown(q, d, assembly, tip, &found, avoid, b, spread);
        if (e < 0) {
          if (last) holderSetCollisionPoint(q);
          return e;
        }
        if (e == 0) continue;
        tilt = found;
        *axis = holderAxisFromTilt(d, tilt);
        result = b;
        rescan = true;
      }
    }
    if (!rescan) return result;
    if (out3dCheckBreak() == 1) return kHolderPathCollision;
  }
  return kHolderPathCollision;
}

}  // namespace

int holderCheckPointGrid(const Point3D& tip, const HeightGrid* grid, const ToolAssembly* assembly,
                         Point3D* axis, int avoid, int mode) {
  if (grid == nullptr || assembly == nullptr || axis == nullptr) return -1;
  Point3D a = *axis;
  if (a.z > 1) a.z = 1;
  int b = state.fixedVertical != 0 ? 1 : mode;
  // A vertical axis has no horizontal direction to tilt along: it is checked as it stands.
  Point3D n{};
  Point3D d{1, 0, 0};
  if (vecCrossUnit(kVertical, a, &n) != 0) {
    avoid = 0;
  } else if (vecCrossUnit(n, kVertical, &d) != 0) {
    return -1;
  }
  int e = 0;
  if (b != 0) {
    e = gridPass(tip, grid, assembly, d, &a, avoid, b, true);
  } else {
    Point3D first = a;
    e = gridPass(tip, grid, assembly, d, &first, avoid, 1, false);
    if (e >= 0) {
      a = first;
    } else {
      e = gridPass(tip, grid, assembly, d, &a, avoid, 2, true);
    }
  }
  if (e < 0) return e;
  if (e > 0) {
    if (state.messageSent == 0)
      msgSendReal(9, kHolderMsgTryAvoid, "*Collision detected - try to avoid", 0.0);
    state.messageSent = 1;
    *axis = a;
  }
  return e;
}

int holderCheckPointGridHolder(const Point3D& tip, const HeightGrid* grid,
                               const ToolAssembly* assembly, Point3D* axis) {
  const int cutterCheck = state.cutterCheck;
  state.cutterCheck = 0;
  const int r = holderCheckPointGrid(tip, grid, assembly, axis, 0, 1);
  state.cutterCheck = cutterCheck;
  return r;
}
