// path_lift.cpp - the lift of a path along its tool axes and the refinement of its sharp bends.
#include "model/path_lift.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/messages.h"
#include "geometry/axis_interp.h"
#include "geometry/path_list.h"
#include "model/axis_contact.h"

namespace {

constexpr double kEps = 0.00001;
// Corner test: largest cosine between two segments that still counts as straight, for a first
// segment shorter than the model's step and for a longer one; and the cosine below which a steep
// second segment is split.
constexpr double kCornerCosShort = 0.985;
constexpr double kCornerCosLong = 0.996;
constexpr double kCornerCosSteep = 0.99999;
// A second segment is steep when |dz| exceeds this many times its horizontal length.
constexpr double kSteepBall = 5.0;
constexpr double kSteepFlat = 1.5;
constexpr double kSteepTorus = 3.0;
constexpr int kClassLifted = kPathClassFilterMark;  // 5

const PathLiftOptions kDefaults{0, 10.0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
PathLiftOptions settings = kDefaults;

const Point3D kVertical{0, 0, 1};

// Negative option values keep the file-wide setting. maxLift has no such marker, so it is taken
// only together with a non-negative limitLift. Example: limitLift -1 and maxLift 3 keep the
// setting's maxLift.
PathLiftOptions merged(const PathLiftOptions* o) {
  PathLiftOptions m = settings;
  if (o == nullptr) return m;
  auto take = [](std::int32_t v, std::int32_t* into) {
    if (v >= 0) *into = v;
  };
  take(o->limitLift, &m.limitLift);
  if (o->limitLift >= 0) m.maxLift = o->maxLift;
  take(o->fixedAxis, &m.fixedAxis);
  take(o->pullToChord, &m.pullToChord);
  take(o->skipLast, &m.skipLast);
  take(o->noRefine, &m.noRefine);
  take(o->refineBreaks, &m.refineBreaks);
  take(o->finerSpacing, &m.finerSpacing);
  take(o->splitLong, &m.splitLong);
  take(o->markLifted, &m.markLifted);
  take(o->markRest, &m.markRest);
  return m;
}

// One lift of a path: the options of the call, the unlifted positions and which points moved.
class Lifter {
 public:
  Lifter(const SurfaceModel* model, PathList* path, double length, const std::int32_t* facets,
         int count, const PathLiftOptions& o, bool quads)
      : model_(model),
        path_(path),
        length_(length),
        facets_(facets),
        count_(count),
        o_(o),
        quads_(quads) {}

  // Keeps a copy of the unlifted positions, then lifts every point. With quads and skipLast, the
  // last point is left out. Refinement runs for quads always, and for triangles only when some
  // sweep touched the model. The result is -2 on a break, -1 on failure, else 1 or 0, the same
  // rule telling whether anything was touched.
  int run() {
    unlifted_.assign(path_->positions, path_->positions + path_->count);
    lifted_.assign(path_->count, 0);
    const int last = quads_ && o_.skipLast != 0 ? path_->count - 1 : path_->count;
    for (int i = 0; i < last; ++i) {
      if (out3dCheckBreak() == 1) return -2;
      if (liftPoint(i) < 0) return -1;
    }
    if (o_.noRefine == 0 && (quads_ || touched_)) {
      const int r = refine();
      if (r < 0) return r;
    }
    if (quads_) finishMarks();
    return quads_ || touched_ ? 1 : 0;
  }

 private:
  // The vertical axis stands in when the path carries no axes or the options fix the axis.
  Point3D axisOf(int i) const {
    return path_->axes != nullptr && o_.fixedAxis == 0 ? path_->axes[i] : kVertical;
  }

  // Lifts one point: 1 lifted, 0 untouched, -1 the sweep failed.
  int liftPoint(int i) {
    // Gap points are never swept, so a point turned into a gap stays put.
    if (pathListClass(path_, i) == kPathClassGap) return 0;
    const Point3D a = axisOf(i);
    double lift = 0;
    Point3D contact{};
    // Sweeps the cutter from the unlifted position against the axis over length. lift is then the
    // distance to move along the axis.
    const int r = contactDropAlongAxis(model_, facets_, count_, unlifted_[i], vecScale(-1.0, a),
                                       length_, &lift, &contact);
    if (r < 0) return -1;
    if (r == 0) return 0;
    touched_ = true;
    // A lift above maxLift turns the point into a gap instead of moving it. touched_ is still set,
    // so refinement runs.
    if (o_.limitLift != 0 && lift > o_.maxLift) {
      pathListSetClass(path_, i, kPathClassGap);
      return 0;
    }
    // Built from unlifted_, not from the current position, so lifting a point again never stacks
    // two lifts.
    path_->positions[i] = vecAdd(unlifted_[i], vecScale(lift, a));
    lifted_[i] = 1;
    if (quads_ && o_.markLifted != 0) pathListSetClass(path_, i, kClassLifted);
    return 1;
  }

  bool isBreak(int i) const { return pathListClass(path_, i) == kPathClassGap; }

  // Example: a second segment 1 long in plan with dz 2 is steep for a flat cutter (2 > 1.5), but
  // not for a ball (2 < 5).
  double steepFactor() const {
    const CutterShape* c = model_->cutter;
    if (c == nullptr) return kSteepBall;
    if (c->type == kCutterFlat) return kSteepFlat;
    if (c->type == kCutterTorus && c->cornerRadius < model_->step) return kSteepTorus;
    return kSteepBall;
  }

  // The corner at b between the segments a -> b and b -> c of the lifted path.
  bool corner(int a, int b, int c) const {
    if (a < 0 || c < 0 || a >= path_->count || c >= path_->count) return false;
    const Point3D* p = path_->positions;
    const Point3D s1 = vecSub(p[b], p[a]);
    const Point3D s2 = vecSub(p[c], p[b]);
    const double l1 = vecLength(s1);
    const double l2 = vecLength(s2);
    // A segment of near-zero length never forms a corner.
    if (l1 <= kEps || l2 <= kEps) return false;
    const double cosine = vecDot(s1, s2) / (l1 * l2);
    // A first segment shorter than the step uses the looser bound. Example: cosine 0.99 is no
    // corner after a short segment (0.99 > 0.985), but is one after a long segment (0.99 <=
    // 0.996).
    if (cosine <= (l1 < model_->step - kEps ? kCornerCosShort : kCornerCosLong)) return true;
    const double flat = std::hypot(s2.x, s2.y);
    return cosine <= kCornerCosSteep && std::fabs(s2.z) > steepFactor() * flat;
  }

  // Decides whether segment (i - 1, i) gets a midpoint.
  bool wantsSplit(int i) const {
    const int a = i - 1;
    if (quads_) {
      const bool mark = o_.markLifted != 0;
      if (mark && pathListClass(path_, a) != kClassLifted &&
          pathListClass(path_, i) != kClassLifted)
        return false;
      if (isBreak(a) && isBreak(i)) return false;
    }
    if (o_.refineBreaks == 0 && (isBreak(a) || isBreak(i))) return false;
    const double tol = quads_ && o_.finerSpacing != 0 ? model_->tolerance / 10 : model_->tolerance;
    // Each split halves the parameter gap, so this bound ends the refinement. Example: with
    // tolerance 0.01, a gap of 0.015 splits into two of 0.0075, and these split no further.
    if (std::fabs(path_->params[i] - path_->params[a]) < tol + kEps) return false;
    const double len = vecDistance(path_->positions[a], path_->positions[i]);
    if (quads_ && len < model_->tolerance) return false;
    if (quads_ && o_.splitLong != 0 && len > model_->step + kEps) return true;
    if (o_.refineBreaks != 0 && pathListClassDiffers(path_, a, i) != 0) return true;
    // Tests the corner at i going forward, and the corner at i - 1 walking backwards towards i -
    // 2. corner() rejects neighbours outside the path.
    return corner(a, i, i + 1) || corner(i, a, i - 2);
  }

  // Inserts the midpoint of segment (i - 1, i) and lifts it. 1 done, -1 failure.
  int split(int i) {
    const int a = i - 1;
    // The midpoint is taken of the unlifted ends, and its parameter halfway between theirs. The
    // new point then lifts from the original surface path rather than from the lifted one.
    const Point3D mid = vecScale(0.5, vecAdd(unlifted_[a], unlifted_[i]));
    const double x = (path_->params[a] + path_->params[i]) / 2;
    const Point3D axis = axisOf(a);
    const int k = pathListInsert(path_, x, mid, kPathKindMade, &axis, 1);
    if (k < 0) return -1;
    // Keeps unlifted_ and lifted_ indexed like the path after the insert at k.
    unlifted_.insert(unlifted_.begin() + k, mid);
    lifted_.insert(lifted_.begin() + k, 0);
    if (path_->axes != nullptr && k > 0 && k + 1 < path_->count &&
        axisInterpolateRange(path_, k - 1, k + 1, 0.0) < 0)
      return -1;
    if (o_.pullToChord != 0 && path_->axes != nullptr && o_.fixedAxis == 0) {
      contactPullToChord(path_, k);
      // After the pull, the lift starts from the pulled point.
      unlifted_[k] = path_->positions[k];
    }
    return liftPoint(k) < 0 ? -1 : 1;
  }

  // Repeats whole sweeps until one inserts nothing. A break is checked once per sweep for quads
  // and once per segment for triangles.
  int refine() {
    bool inserted = true;
    while (inserted) {
      inserted = false;
      if (quads_ && out3dCheckBreak() == 1) return -2;
      for (int i = 1; i < path_->count; ++i) {
        if (!quads_ && out3dCheckBreak() == 1) return -2;
        if (!wantsSplit(i)) continue;
        if (split(i) < 0) return -1;
        inserted = true;
        i = std::max(0, i - 3);  // the loop's ++i restarts two points before the split
      }
    }
    return 1;
  }

  // The temporary lifted class goes back to 0. With markRest, every point never lifted is marked,
  // gaps made by maxLift included.
  void finishMarks() {
    for (int i = 0; i < path_->count; ++i) {
      if (pathListClass(path_, i) == kClassLifted) pathListSetClass(path_, i, 0);
      if (o_.markRest != 0 && lifted_[i] == 0) pathListSetClass(path_, i, kPathClassMarked);
    }
  }

  const SurfaceModel* model_;
  PathList* path_;
  double length_;
  const std::int32_t* facets_;
  int count_;
  PathLiftOptions o_;
  bool quads_;
  // Set by any contact of a sweep, even one rejected by maxLift.
  bool touched_ = false;
  std::vector<Point3D> unlifted_;
  std::vector<char> lifted_;
};

// Any exception, such as a failed vector growth, is reported as -1.
int liftWith(const SurfaceModel* model, PathList* path, double length, const std::int32_t* facets,
             int count, const PathLiftOptions* options, bool quads) {
  if (model == nullptr || path == nullptr || model->cutter == nullptr) return -1;
  try {
    Lifter lifter(model, path, length, facets, count, merged(options), quads);
    return lifter.run();
  } catch (...) {
    return -1;
  }
}

}  // namespace

// Fills in the built-in defaults, not the current file-wide settings.
void contactLiftOptionsInit(PathLiftOptions* out) {
  if (out != nullptr) *out = kDefaults;
}

int contactLiftPathTrisWith(const SurfaceModel* model, PathList* path, double length,
                            const std::int32_t* facets, int count, const PathLiftOptions* options) {
  return liftWith(model, path, length, facets, count, options, false);
}

int contactLiftPathQuadsWith(const SurfaceModel* model, PathList* path, double length,
                             const std::int32_t* facets, int count,
                             const PathLiftOptions* options) {
  return liftWith(model, path, length, facets, count, options, true);
}

int contactLiftPathTris(const SurfaceModel* model, PathList* path, double length,
                        const std::int32_t* facets, int count) {
  return contactLiftPathTrisWith(model, path, length, facets, count, nullptr);
}

int contactLiftPathQuads(const SurfaceModel* model, PathList* path, double length,
                         const std::int32_t* facets, int count) {
  return contactLiftPathQuadsWith(model, path, length, facets, count, nullptr);
}

int contactLiftPath(const SurfaceModel* model, PathList* path, double length,
                    const std::int32_t* facets, int count, const PathLiftOptions* options) {
  if (model == nullptr) return -1;
  return model->facetType == 4
             ? contactLiftPathQuadsWith(model, path, length, facets, count, options)
             : contactLiftPathTrisWith(model, path, length, facets, count, options);
}

// Projects the offsets to both neighbours onto the point's axis and moves the point by the more
// negative one. Example: offsets -0.2 and +0.1 move it 0.2 against the axis. A missing neighbour
// counts as 0, and the point never moves along the axis.
void contactPullToChord(PathList* path, int index) {
  if (path == nullptr || path->axes == nullptr || index < 0 || index >= path->count) return;
  const Point3D* p = path->positions;
  const Point3D a = path->axes[index];
  const double b = index >= 1 ? vecDot(vecSub(p[index - 1], p[index]), a) : 0.0;
  // The point after the last does not exist: only a real neighbour pulls.
  const double c = index + 1 < path->count ? vecDot(vecSub(p[index + 1], p[index]), a) : 0.0;
  const double m = std::min(b, c);
  if (m < -kEps) path->positions[index] = vecAdd(p[index], vecScale(m, a));
}

// Restores the file-wide settings that merged() starts from.
void contactLiftResetState() { settings = kDefaults; }
