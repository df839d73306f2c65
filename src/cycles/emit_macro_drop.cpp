// emit_macro_drop.cpp - the drops of macros and links onto the part, their checks, the helix
// collision test and the gouge tests.
#include "cycles/emit_macro_drop.h"

#include <algorithm>
#include <cmath>

#include "cycles/emit_path.h"
#include "cycles/emit_point.h"
#include "cycles/link_queries.h"
#include "fiveaxis/avoid_head.h"
#include "geometry/axis_interp.h"
#include "geometry/cycle_state.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/facet_distance.h"
#include "model/path_lift.h"
#include "model/profile_drop.h"
#include "model/profile_sample.h"
#include "model/surface_model.h"

namespace {

// Tolerance for treating a value as zero: a reduced allowance below it is not set, a lift gap
// below it counts as none, and a shank must exceed the radius by more than it to widen the tool.
constexpr double kEps = 1e-5;
// Keep-ends modes of the holder check: a macro keeps its first axis, a link both end axes.
constexpr int kKeepEndsMacro = 1;
constexpr int kKeepEndsLink = 3;

// The model copy a drop works on, freed on every way out.
struct ModelCopy {
  explicit ModelCopy(const SurfaceModel* model)
      : m(model != nullptr ? modelCopy(model) : nullptr) {}
  ~ModelCopy() { modelFree(m); }
  ModelCopy(const ModelCopy&) = delete;
  ModelCopy& operator=(const ModelCopy&) = delete;
  SurfaceModel* m;
};

// The allowance reduction of the triangle drops, off again on every way out.
struct ReducedAllowance {
  // The reduction is set only when |r| is at least kEps; leaving the scope sets it back to 0, not
  // to any value held before.
  explicit ReducedAllowance(double r) : on(std::fabs(r) >= kEps) {
    if (on) dropSetReducedAllowance(r);
  }
  ~ReducedAllowance() {
    if (on) dropSetReducedAllowance(0);
  }
  ReducedAllowance(const ReducedAllowance&) = delete;
  ReducedAllowance& operator=(const ReducedAllowance&) = delete;
  bool on;
};

// The head avoidance's keep-ends mode for one holder check, the previous mode back afterwards.
struct KeepEnds {
  // The mode in force is read before the new one is set, so the destructor restores exactly it.
  explicit KeepEnds(int mode) : kept(avoidKeepEnds()) { avoidSetKeepEnds(mode); }
  ~KeepEnds() { avoidSetKeepEnds(kept); }
  KeepEnds(const KeepEnds&) = delete;
  KeepEnds& operator=(const KeepEnds&) = delete;
  int kept;
};

// A list with axes and room for the guide's parameter range at the drop tolerance.
PathList* dropList(const GuideCurve* guide, double tolerance) {
  double room = static_cast<double>(kPathListMaxInitial);
  // One entry per tolerance step plus 10: a guide from 0 to 30 at tolerance 0.01 asks for 3010
  // entries. A tolerance of zero or less keeps the maximum.
  if (tolerance > 0) room = std::fabs(guide->end - guide->start) / tolerance + 10.0;
  // Written as a negated comparison so that an infinite or NaN room also falls back to
  // kPathListMaxInitial.
  if (!(room < kPathListMaxInitial)) room = kPathListMaxInitial;
  return pathListNew(std::max(1, static_cast<int>(room)), 1);
}

// The tool dropped along guide on copy, by the copy's facet type. 1 ran to its end, 0 stopped
// early, negative failed (an insert without memory: no usable path).
int dropAlong(SurfaceModel* copy, const GuideCurve* guide, PathList* out) {
  // The guide is attached only for the drop and detached afterwards, so the copy never keeps a
  // pointer to a guide its caller frees.
  copy->profile = const_cast<GuideCurve*>(guide);
  const int r =
      copy->facetType == 4 ? dropAlongProfileQuads(copy, out) : dropAlongProfile(copy, out);
  copy->profile = nullptr;
  return r;
}

void clearCodes(PathList* p) {
  for (int i = 0; i < p->count; ++i) p->codes[i] = 0;
}

// Lifts the path off the model along the reversed axes over the tool's free length.
void liftOffModel(const SurfaceModel* model, PathList* path, const MachiningParams* params) {
  PathLiftOptions options;
  contactLiftOptionsInit(&options);
  contactLiftPath(model, path, params->tool.freeLength, nullptr, 0, &options);
}

// Distance from p to the nearest model triangle within r, or r when none comes that close.
double nearestFacetDistance(const SurfaceModel* model, const Point3D& p, double r) {
  Point3D out{};
  // Anything other than 1 means no facet within r, so callers compare the result against r to
  // detect contact.
  if (modelNearestFacet(model, p, r, &out) != 1) return r;
  return vecDistance(out, p);
}

double gougeThreshold(const SurfaceModel* model) {
  // Distance below which a point gouges: a radius of 5 and a tolerance of 0.01 give 4.98.
  return model->cutter->radius - 2.0 * model->tolerance;
}

}  // namespace

PathList* emitDropMacroPath(const MoveMacro* macro, const MachiningParams* params,
                            const SurfaceModel* model) {
  if (macro == nullptr || params == nullptr || model == nullptr || model->cutter == nullptr ||
      macro->count < 1) {
    return nullptr;
  }
  // Guide move type 1 for an approach macro, 2 for every other macro.
  const GuideMove move{macro->type == kMacroApproach ? 1 : 2, macro->count, macro->points};
  GuideCurve* guide = guideFromMove(&move);
  if (guide == nullptr) return nullptr;
  ModelCopy copy(model);
  PathList* list = nullptr;
  int r = -1;
  if (copy.m != nullptr) {
    const double f = emitMacroFirstStep(macro);
    // A macro whose first step is finer than the model step drops at that step, with the tolerance
    // held to half of it: step 1 and first step 0.4 give step 0.4 and tolerance at most 0.2.
    if (f < copy.m->step) {
      copy.m->step = f;
      if (copy.m->tolerance > f / 2) copy.m->tolerance = f / 2;
    }
    list = dropList(guide, copy.m->tolerance);
  }
  if (list != nullptr) {
    // Only macros of kind 3 or 23 drop with the reduced allowance; it is switched off when this
    // block ends, before the axes and lift below.
    const bool arcs = macro->kind == 3 || macro->kind == 23;
    const ReducedAllowance reduced(arcs ? kMacroReducedAllowance : 0.0);
    r = dropAlong(copy.m, guide, list);
    if (r >= 0 && params->backDraft != 0) guideCapPathZ(list, guide);
  }
  guideFree(guide);
  // r stays -1 when the copy or list could not be made, so list->count is read only when the list
  // exists.
  if (r < 0 || list->count < 1) {
    pathListFree(list);
    return nullptr;
  }
  clearCodes(list);
  const EmitterState& st = emitState();
  // Every point carries one axis: the macro axis for an approach, the path's output axis for any
  // other macro.
  const Point3D axis = macro->type == kMacroApproach ? st.macroAxis : st.path.outputAxis;
  for (int i = 0; i < list->count; ++i) {
    list->axes[i] = axis;
    list->axisSet[i] = 1;
  }
  if (params->backDraft != 0) {
    // Axes are densified to half the model step before the lift, so the lift samples the path
    // finely enough.
    if (pathListDensifyAxes(list, copy.m->step / 2) < 0) {
      pathListFree(list);
      return nullptr;
    }
    liftOffModel(model, list, params);
  }
  // Filtering only marks points; pathListDeleteMarked removes them.
  emitFilterPoints(list, params->maxStep, params->minStep);
  pathListDeleteMarked(list);
  return list;
}

PathList* emitDropGuidePath(const SurfaceModel* model, const GuideCurve* guide,
                            const MachiningParams* params) {
  if (model == nullptr || model->cutter == nullptr || guide == nullptr || params == nullptr) {
    return nullptr;
  }
  ModelCopy copy(model);
  if (copy.m == nullptr) return nullptr;
  PathList* list = dropList(guide, copy.m->tolerance);
  if (list == nullptr) return nullptr;
  const double length = guideLength(guide);
  // A guide shorter than two steps drops at 50 tolerances instead: length 3, step 2 and tolerance
  // 0.01 give step 0.5.
  if (2.0 * copy.m->step > length && copy.m->step > 50.0 * copy.m->tolerance) {
    copy.m->step = 50.0 * copy.m->tolerance;
  }
  const int r = dropAlong(copy.m, guide, list);
  if (r < 0 || list->count < 1) {
    pathListFree(list);
    return nullptr;
  }
  if (params->backDraft != 0) guideCapPathZ(list, guide);
  clearCodes(list);
  const EmitterState& st = emitState();
  // The link starts on the path's output axis and ends on the macro axis; with more than two
  // points the axes between are interpolated.
  list->axes[0] = st.path.outputAxis;
  list->axes[list->count - 1] = st.macroAxis;
  for (int i = 0; i < list->count; ++i) list->axisSet[i] = 1;
  if (list->count > 2) axisInterpolateRange(list, 0, list->count - 1, 0.0);
  if (params->backDraft != 0 && (model->triangles != nullptr || model->subModels != nullptr)) {
    liftOffModel(model, list, params);
  }
  return list;
}

int emitCheckGuidePath(PathList* path, const GuideCurve* guide, const MachiningParams* params,
                       const SurfaceModel* model) {
  if (path == nullptr || guide == nullptr || params == nullptr || model == nullptr) return -4;
  // Only interior points are tested: one higher than the guide's z plus one scaled model step
  // rejects the path with -4. A point the guide cannot evaluate is skipped.
  const double rise = model->step * unitFactor;
  for (int i = 1; i <= path->count - 2; ++i) {
    Point2D at{};
    double z = 0;
    if (guideEvalAt(guide, path->params[i], &at, &z) < 0) continue;
    if (z + rise < path->positions[i].z) return -4;
  }
  // Without a holder grid the height test alone decides.
  if (params->holderGrid == nullptr) return 1;
  // The holder check works on a copy of the parameters, with both end axes kept.
  MachiningParams checked = *params;
  const KeepEnds keep(kKeepEndsLink);
  return linkQueries().checkPath(&checked, path, params->avoidCollisions);
}

int emitProfileLiftGap(const Point3D& target, const MachiningParams* params, const Point3D& last,
                       const SurfaceModel* model, double* gap) {
  *gap = 0;
  if (params == nullptr || model == nullptr || model->cutter == nullptr) return -4;
  // The test line runs horizontally at the clearance plane minus the clearance distance, from the
  // last point to the target.
  const double h = params->clearancePlane - params->clearanceDistance;
  GuideCurve* guide = guideFromTwoPoints({last.x, last.y, h}, {target.x, target.y, h});
  if (guide == nullptr) return -4;
  ModelCopy copy(model);
  PathList* list = copy.m != nullptr ? dropList(guide, copy.m->tolerance) : nullptr;
  int r = -1;
  if (list != nullptr) {
    CutterShape& c = *copy.m->cutter;
    // A shank wider than the cutter replaces the radius, so the drop measures the shank.
    if (c.shankDiameter / 2 > c.radius + kEps) c.radius = c.shankDiameter / 2;
    r = dropAlong(copy.m, guide, list);
    if (r >= 0 && modelIsEmpty(copy.m) != 0) guideCapPathZ(list, guide);
  }
  guideFree(guide);
  if (r < 0) {
    pathListFree(list);
    return -4;
  }
  double g = 0;
  // The gap is the highest point of the dropped line above h, less the cutter's z offset and never
  // negative; 1 means a lift of at least kEps is needed.
  for (int i = 0; i < list->count; ++i) g = std::max(g, list->positions[i].z - h);
  pathListFree(list);
  *gap = std::max(0.0, g - model->cutter->zOffset);
  return std::fabs(*gap) >= kEps ? 1 : 0;
}

int emitHelixCollides(const MachiningParams* params, const SurfaceModel* model,
                      const Point3D& start, const ApproachParams& a) {
  // Only approach kind 6 is tested; a helix that cannot be built or dropped counts as no
  // collision.
  if (a.approachKind != 6) return 0;
  MoveMacro* helix = approachBuildHelixPath(start, a);
  if (helix == nullptr) return 0;
  PathList* dropped = emitDropMacroPath(helix, params, model);
  approachFreeMove(helix);
  if (dropped == nullptr) return 0;
  int result = 0;
  for (int i = 0; i < dropped->count && result == 0; ++i) {
    // The helix collides when any dropped point rises more than kHelixRiseLimit above its start.
    if (dropped->positions[i].z > start.z + kHelixRiseLimit) result = 1;
  }
  pathListFree(dropped);
  return result;
}

int emitMacroGouges(PathList* path, const SurfaceModel* model) {
  if (path == nullptr || model == nullptr || model->cutter == nullptr) return 1;
  const double t = gougeThreshold(model);
  for (int i = 0; i < path->count; ++i) {
    // The path is cut short at its first gouging point, which is dropped together with all after
    // it.
    if (nearestFacetDistance(model, path->positions[i], t) < t) {
      path->count = i;
      return 0;
    }
  }
  return 1;
}

int emitMoveGouges(const Point3D& a, const Point3D& b, const SurfaceModel* model) {
  if (model == nullptr || model->cutter == nullptr) return 1;
  const double t = gougeThreshold(model);
  // Samples lie no further apart than the cutter radius, nor closer than 0.1: a move of 10 with
  // radius 4 gives trunc(2.5)+1 = 3 samples at fractions 1/3, 2/3 and 1; fraction 0 is never
  // sampled.
  const double step = std::max(model->cutter->radius, 0.1);
  const double n = std::trunc(vecDistance(a, b) / step) + 1.0;
  // The negated test also treats an infinite or NaN count as gouging.
  if (!(n < 1e7)) return 0;  // a move too long to sample is taken as gouging
  const int count = static_cast<int>(n);
  for (int k = 1; k <= count; ++k) {
    const double f = static_cast<double>(k) / count;
    const Point3D p = vecMix(b, a, f);
    if (nearestFacetDistance(model, p, t) < t) return 0;
  }
  return 1;
}

int emitMacroHolderCheck(PathList* path, const MachiningParams* params, int approach) {
  MachiningParams checked = *params;
  const KeepEnds keep(kKeepEndsMacro);
  // An approach is checked reversed and restored afterwards, so the caller sees its path in the
  // original order.
  if (approach != 0) pathListReverse(path);
  const int r = linkQueries().checkPath(&checked, path, params->avoidCollisions);
  if (approach != 0) pathListReverse(path);
  return r;
}
