// spiral.cpp - descending spiral between two closed level contours.
#include "zlevel/spiral.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <source_location>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/lists.h"
#include "geometry/nearest.h"
#include "geometry/path_list.h"
#include "model/facet_distance.h"
#include "model/point_drop.h"
#include "model/surface_model.h"

namespace {

constexpr const char* kModule = "spiral";
// A path whose ends are closer than this counts as closed.
constexpr double kClosedTol = 0.01;
constexpr double kSameTol = 0.00001;
// The bisection in spiralDropToHeight stops once its two points are this close in plan.
constexpr double kBisectTol = 0.001;
// A first output point within this distance of the start is moved onto the start.
constexpr double kJoinReach = 0.5;
// A second point this close to the first is removed after the join.
constexpr double kJoinSecond = 0.01;
constexpr double kEndsClose = 0.1;
// spiralContoursClose accepts points within this many tolerances of the other contour; tolerance
// 0.01 gives 0.15.
constexpr double kCloseFactor = 15.0;
constexpr double kContactTol = 1e-4;  // a ball this near a facet touches it
// An upper bound on smoothTurns passes, so the subdivision always ends.
constexpr int kMaxTurnPasses = 64;

// State shared across the module and across calls: toolCheck is set by its setter, while stepAngle
// and both cosines are rewritten at the start of each transition and read by spiralTurnTooSharp.
// spiralResetState restores the defaults.
struct SpiralState {
  int toolCheck = 0;
  double stepAngle = 5.0;
  double cos1 = 0.0;
  double cos2 = 0.0;
};
SpiralState spiralState;
SpiralTiltFn spiralTilt = nullptr;  // installed by the five-axis control

int spiralFail(int code, std::source_location at = std::source_location::current()) {
  return geoFail(code, kModule, at);
}

// The fraction along segment a-b (in plan) of its point foot.
double planFraction(const Point3D& a, const Point3D& b, const Point3D& foot) {
  // A zero-length segment gives 0, and the result is clamped to [0, 1]; with a plan length of 4
  // and a foot 1 from a, it gives 0.25. The plan distance from a is used, not a signed projection.
  const double len = vecPlanDistance(a, b);
  return len > 0.0 ? std::clamp(vecPlanDistance(a, foot) / len, 0.0, 1.0) : 0.0;
}

int insertPoint(PathList* path, double x, const Point3D& pos, int cls, const Point3D& axis) {
  // The class goes into the bits above the low 8, with 1 in the low bits, so class 2 becomes
  // 0x201. The axis is passed only to paths that carry axes.
  return pathListInsert(path, x, pos, (cls << 8) | 1, path->axes != nullptr ? &axis : nullptr, 1);
}

// One facet of a slab node as one or two triangles.
int nodeFacet(const SpiralSlab* node, int k, Tri3D out[2]) {
  // A quad is split along its 0-2 diagonal into the triangles 0-1-2 and 0-2-3.
  if (node->triangles != nullptr) {
    out[0] = node->triangles->items[k];
    return 1;
  }
  const QuadFacet q = node->quads[k];
  out[0] = Tri3D{{q.corners[0], q.corners[1], q.corners[2]}};
  out[1] = Tri3D{{q.corners[0], q.corners[2], q.corners[3]}};
  return 2;
}

double partReach(const CutterShape* c) {
  // Torus cutters reach by their corner radius, all other cutters by their radius, each with
  // kSameTol added.
  return (c->type == kCutterTorus ? c->cornerRadius : c->radius) + kSameTol;
}

// A work sample of the spiral: position, upper and lower parameter.
struct Sample {
  Point3D pos;
  double a;
  double b;
  double param() const { return (a + b) / 2; }
};

// Shared by sampling and smoothing; noSpiral becomes true as soon as any position search returns
// 0, and only one message is sent at the end.
struct Run {
  SurfaceModel* model;
  const PathList* up;
  const PathList* lo;
  const SpiralSlab* slab;  // tool check only
  double blend;
  double tol;
  bool noSpiral = false;
};

// Position for the upper parameter a and lower parameter b: the blended height reached between
// the two path points. Returns as the position searches.
int positionAt(Run& run, double a, double b, Point3D* out) {
  Point3D u{}, l{}, axis{0, 0, 1};
  if (spiralAxisAt(run.up, a, &u, &axis) < 0 || pathListPosAt(run.lo, b, &l) < 0)
    return spiralFail(-1);
  // With a slab the position is tool-checked along the axis; without one it is dropped to the
  // blended height.
  const double z = spiralBlendZ(run.up, run.lo, a, b, run.blend);
  if (run.slab != nullptr) return spiralSafePosition(run.model, u, l, axis, z, run.slab, out);
  return spiralDropToHeight(run.model, u, l, z, out);
}

// Adds a sample in parameter order unless it lies within the tolerance of the last one added.
int addSample(Run& run, std::vector<Sample>& s, const Sample& x, const Point3D* last) {
  // A sample is skipped only when it is too close to the last sample added, not to its neighbours
  // in order. upper_bound places equal parameters after the existing ones. Returns 1 when the
  // sample is added, 0 when it is skipped.
  if (last != nullptr && vecDistance(*last, x.pos) < run.tol) return 0;
  const auto at = std::upper_bound(s.begin(), s.end(), x.param(),
                                   [](double p, const Sample& e) { return p < e.param(); });
  s.insert(at, x);
  return 1;
}

// The three samples are copied into the scratch list's first three slots, so spiralTurnTooSharp
// can judge them as path points.
bool turnAt(const std::vector<Sample>& s, PathList* scratch, int a, int b, int c, double step) {
  scratch->positions[0] = s[static_cast<std::size_t>(a)].pos;
  scratch->positions[1] = s[static_cast<std::size_t>(b)].pos;
  scratch->positions[2] = s[static_cast<std::size_t>(c)].pos;
  return spiralTurnTooSharp(scratch, 0, 1, 2, step) != 0;
}

// Repeated passes: a piece at whose end the path turns too sharply (looked at both ways) gets a
// new position at its middle, until a pass inserts nothing. Returns 1, or -1.
int smoothTurns(Run& run, std::vector<Sample>& s, double step) {
  PathList* scratch = pathListNew(3, 0);
  if (scratch == nullptr) return spiralFail(-1);
  for (int i = 0; i < 3; ++i) pathListInsert(scratch, i, {0, 0, 0}, 1, nullptr, 0);
  int result = 1;
  // Passes stop at the cap, on a failure, or after a pass that inserts nothing.
  for (int pass = 0; pass < kMaxTurnPasses && result == 1; ++pass) {
    bool inserted = false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      const int k = static_cast<int>(i);
      std::size_t from = s.size();
      // A sharp turn seen forward at k puts the new point in the piece before k; one seen backward
      // puts it in the piece after k. With i = 3, the forward case inserts between samples 2 and
      // 3.
      if (turnAt(s, scratch, k - 1, k, k + 1, step)) {
        from = i - 1;
      } else if (turnAt(s, scratch, k + 1, k, k - 1, step)) {
        from = i;
      }
      if (from == s.size()) continue;
      const Sample& p = s[from];
      const Sample& q = s[from + 1];
      Sample mid{{}, spiralMeanParam(p.a, q.a), spiralMeanParam(p.b, q.b)};
      const int r = positionAt(run, mid.a, mid.b, &mid.pos);
      if (r < 0) {
        result = -1;
        break;
      }
      // A midpoint within tolerance of either end is not inserted, which keeps the same piece from
      // being split endlessly.
      if (vecDistance(mid.pos, p.pos) < run.tol || vecDistance(mid.pos, q.pos) < run.tol) continue;
      if (r == 0) run.noSpiral = true;
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(from + 1), mid);
      // Stepping past the new sample means a pass never tests a turn at a point it has just
      // inserted.
      ++i;
      inserted = true;
      if (out3dCheckBreak() != 0) {
        result = -1;
        break;
      }
    }
    if (!inserted) break;
  }
  pathListFree(scratch);
  return result;
}

// The samples for every upper point (gaps skipped) and, with a blend length, for the lower points
// between successive nearest points when there are more than 5 of them spanning more than a step.
int sampleSpiral(Run& run, std::vector<Sample>& s, double step) {
  const PathList* up = run.up;
  const PathList* lo = run.lo;
  double prevA = 0.0, prevB = 0.0;
  bool havePrev = false;
  Point3D last{};
  bool haveLast = false;
  for (int i = 0; i < up->count; ++i) {
    if (pathListClass(up, i) == kPathClassGap) continue;
    Point3D near{};
    double b = 0.0;
    if (spiralNearestOnLower(up, i, lo, &near, &b) == 0) continue;
    const double a = up->params[i];
    // With a blend, if the lower parameter has moved more than a step since the previous upper
    // point, the lower points strictly between the two are sampled as well, but only when there
    // are more than 5 of them. Their upper parameter is interpolated linearly: prevA 10, a 12,
    // prevB 20, b 30 and bj 25 give aj 11.
    if (havePrev && run.blend > kSameTol && b - prevB > step) {
      int first = 0, lastIdx = -1;
      if (spiralParamRange(lo, prevB, b, &first, &lastIdx) > 5) {
        for (int j = first; j <= lastIdx; ++j) {
          const double bj = lo->params[j];
          const double aj = prevA + (a - prevA) * (bj - prevB) / (b - prevB);
          Sample x{{}, aj, bj};
          const int r = positionAt(run, aj, bj, &x.pos);
          if (r < 0) return spiralFail(-1);
          if (r == 0) run.noSpiral = true;
          if (addSample(run, s, x, haveLast ? &last : nullptr) != 0) {
            last = x.pos;
            haveLast = true;
          }
        }
      }
    }
    // The upper point itself is placed from its own position and its nearest lower point, not by
    // re-evaluating parameters through positionAt.
    Sample x{{}, a, b};
    const double z = spiralBlendZ(up, lo, a, b, run.blend);
    int r = 0;
    if (run.slab != nullptr) {
      const Point3D axis = up->axes != nullptr ? up->axes[i] : Point3D{0, 0, 1};
      r = spiralSafePosition(run.model, up->positions[i], near, axis, z, run.slab, &x.pos);
    } else {
      r = spiralDropToHeight(run.model, up->positions[i], near, z, &x.pos);
    }
    if (r < 0) return spiralFail(-1);
    if (r == 0) run.noSpiral = true;
    if (addSample(run, s, x, haveLast ? &last : nullptr) != 0) {
      last = x.pos;
      haveLast = true;
    }
    // The previous parameters move only past upper points that got this far; gap points and points
    // without a nearest lower point are ignored.
    prevA = a;
    prevB = b;
    havePrev = true;
    if (out3dCheckBreak() != 0) return spiralFail(-1);
  }
  return 1;
}

// The transition proper on the prepared copies. Returns as spiralTransition.
int transition(SurfaceModel* model, PathList* up, PathList* lo, PathList* out, const Point3D& start,
               double blend) {
  const double dropTol = model->tolerance;
  // The working tolerance is at least 0.008.
  const double tol = std::max(dropTol, 0.008);
  const CutterShape* cutter = model->cutter;
  const double radius = cutter->radius;
  double step = model->step > kSameTol ? model->step : radius;
  // Fine tolerances cap the step at max(sqrt(0.08 r), 0.25); radius 5 gives about 0.632.
  if (dropTol < 0.00728) step = std::min(step, std::max(std::sqrt(0.08 * radius), 0.25));
  // Tolerances below 0.00499 give tolerance × 1000 degrees, with a floor of 1: 0.002 gives 2,
  // 0.0005 gives 1. Coarser ones give 5 degrees.
  double angle = dropTol < 0.00499 ? dropTol * 1000.0 : 5.0;
  angle = std::max(angle, 1.0);
  spiralState.stepAngle = angle;
  spiralState.cos1 = std::cos(angle * kVecDegToRad);
  spiralState.cos2 = std::cos(2.0 * angle * kVecDegToRad);

  // The upper path is densified to the radius, and to 0.4 step as well when the tolerance is below
  // 0.005. Both paths are then started near start before the blend steps are inserted.
  if (pathListDensify(up, radius) < 0) return spiralFail(-1);
  if (dropTol < 0.005 && pathListDensify(up, 0.4 * step) < 0) return spiralFail(-1);
  if (spiralAlignStarts(lo, up, start) < 0) return spiralFail(-1);
  if (blend > kSameTol && spiralInsertSteps(up, blend, step) < 0) return spiralFail(-1);

  SpiralSlab* slab = nullptr;
  PathList* tilted = nullptr;  // the upper path with its axes turned sideways
  // With the tool check on, the upper path is replaced by a copy whose axes are turned 90 degrees
  // to the side given by its sense, and a slab of the facets between the two levels is built. A
  // missing tilt hook counts as a failure.
  if (spiralState.toolCheck != 0) {
    spiralRemoveDuplicates(up);
    pathListParamByLength(up);
    tilted = pathListNew(up->count + 1, 1);
    if (tilted == nullptr) return spiralFail(-1);
    const int side = up->sense < 0 ? -1 : 1;
    if (pathListCopy(tilted, up) < 0 || spiralTilt == nullptr ||
        spiralTilt(tilted, radius, side, 90.0) < 0) {
      pathListFree(tilted);
      return spiralFail(-1);
    }
    up = tilted;
    // The slab spans the z range between the first positions of the lower path and the tilted
    // upper path.
    const double zl = lo->positions[0].z, zu = up->positions[0].z;
    slab = spiralSlabNew(model, std::min(zl, zu), std::max(zl, zu));
    if (slab == nullptr) {
      pathListFree(tilted);
      return spiralFail(-1);
    }
  }
  Run run{model, up, lo, slab, blend, tol};
  std::vector<Sample> s;
  int r = -1;
  // Growth of the vector can throw; bad_alloc becomes -1 like any other failure.
  try {
    r = sampleSpiral(run, s, step);
    if (r == 1) r = smoothTurns(run, s, step);
  } catch (const std::bad_alloc&) {
    r = -1;
  }
  // The slab and the tilted copy are freed before r is checked, so a failure does not leak them.
  spiralSlabFree(slab);
  pathListFree(tilted);
  if (r < 0) return spiralFail(-1);
  // The samples are already in parameter order, so out receives them in that order with class 1.
  for (const Sample& x : s) {
    if (pathListInsert(out, x.param(), x.pos, 1, nullptr, 0) < 0) return spiralFail(-1);
  }
  // The start is joined first and the duplicates removed after, so a point snapped onto the start
  // is checked against its neighbour.
  if (spiralJoinStart(out, start) < 0) return spiralFail(-1);
  spiralRemoveDuplicates(out);
  if (run.noSpiral) msgSendText(9, kSpiralNoSpiralMsg, "* no spiral possible", nullptr);
  return 1;
}

}  // namespace

void spiralSetTiltHook(SpiralTiltFn fn) { spiralTilt = fn; }
void spiralSetToolCheck(int flag) { spiralState.toolCheck = flag; }
int spiralGetToolCheck() { return spiralState.toolCheck; }
double spiralStepAngle() { return spiralState.stepAngle; }
void spiralResetState() { spiralState = SpiralState{}; }

// ---- paths -------------------------------------------------------------------------------------

int spiralIsClosed(const PathList* path) {
  // A path with fewer than 2 points is never closed.
  if (path == nullptr || path->count < 2) return 0;
  return vecDistance(path->positions[0], path->positions[path->count - 1]) < kClosedTol ? 1 : 0;
}

// Only unmarked points are copied, and the copy is re-parameterised by length. The result is the
// copy's closed flag, 0 or 1.
int spiralCopyPath(const PathList* from, PathList* to) {
  if (from == nullptr || to == nullptr) return spiralFail(-1);
  if (pathListCopyUnmarked(from, to) < 0) return spiralFail(-1);
  pathListParamByLength(to);
  return spiralIsClosed(to);
}

// Only closed paths with 3 or more points are rotated; anything else gives 0 and is left
// unchanged. The new start is the foot on the segment nearest the point in plan, and a point is
// inserted there unless the foot lies within kSameTol of a segment end.
int spiralRotateToNearest(PathList* path, const Point3D& point) {
  if (path == nullptr) return spiralFail(-1);
  if (spiralIsClosed(path) == 0 || path->count < 3) return 0;
  pathListParamByLength(path);
  double best = 1e300, bt = 0.0;
  int seg = 0;
  for (int i = 0; i + 1 < path->count; ++i) {
    Point3D foot{};
    const double d = plineNearestOnSegXY(path->positions[i], path->positions[i + 1], point, &foot);
    if (d < best) {
      best = d;
      seg = i;
      bt = planFraction(path->positions[i], path->positions[i + 1], foot);
    }
  }
  const Point3D at = vecLerp(path->positions[seg], path->positions[seg + 1], bt);
  int first = -1;
  if (vecPlanDistance(at, path->positions[seg]) < kSameTol) {
    first = seg;
  } else if (vecPlanDistance(at, path->positions[seg + 1]) < kSameTol) {
    first = seg + 1;
  } else {
    const double x = path->params[seg] + bt * (path->params[seg + 1] - path->params[seg]);
    // The inserted point becomes a gap when the point after it is one, so the gap keeps covering
    // the same stretch.
    first = spiralInsertAt(path, x, pathListClass(path, seg + 1) == kPathClassGap ? 1 : 0);
    if (first < 0) return spiralFail(-1);
  }
  // On a closed path the last point repeats the first, so a start at the last index is the same as
  // a start at 0.
  if (first == path->count - 1) first = 0;
  pathListShiftStart(path, first);
  pathListParamByLength(path);
  return 1;
}

int spiralAlignStarts(PathList* lower, PathList* upper, const Point3D& point) {
  const int a = spiralRotateToNearest(lower, point);
  if (a < 0) return spiralFail(-1);
  const int b = spiralRotateToNearest(upper, point);
  if (b < 0) return spiralFail(-1);
  // 1 only when both paths were rotated; 0 when either was open or too short.
  return a == 1 && b == 1 ? 1 : 0;
}

int spiralInsertAt(PathList* path, double x, int gap) {
  if (path == nullptr || path->count < 2) return spiralFail(-1);
  Point3D pos{}, axis{0, 0, 1};
  if (spiralAxisAt(path, x, &pos, &axis) < 0) return spiralFail(-1);
  return insertPoint(path, x, pos, gap != 0 ? kPathClassGap : 0, axis);
}

// Points go in at multiples of step up to length, which is capped at the path's length. A multiple
// closer than 0.2 step to an existing point is skipped. The end itself, with a reach of 0.05 step,
// is inserted only when it lies within kSameTol of a multiple: with step 1, length 2.5 gives t = 1
// and 2 and then stops. Returns the number of points inserted.
int spiralInsertSteps(PathList* path, double length, double step) {
  if (path == nullptr) return spiralFail(-1);
  if (!(step > kSameTol) || path->count < 2) return 0;
  length = std::min(length, path->params[path->count - 1]);
  int inserted = 0;
  for (int k = 1;; ++k) {
    double t = k * step;
    double reach = 0.2 * step;
    if (t >= length - kSameTol) {
      if (std::fabs(t - length) >= kSameTol) break;
      t = length;
      reach = 0.05 * step;
    }
    int j = 1;  // first point at or beyond t
    while (j < path->count - 1 && path->params[j] < t) ++j;
    if (path->params[j] - t < reach || t - path->params[j - 1] < reach) {
      if (t == length) break;
      continue;
    }
    if (spiralInsertAt(path, t, pathListClass(path, j) == kPathClassGap ? 1 : 0) < 0)
      return spiralFail(-1);
    ++inserted;
    if (t == length) break;
  }
  return inserted;
}

int spiralNearestOnLower(const PathList* upper, int i, const PathList* lower, Point3D* out,
                         double* param) {
  if (upper == nullptr || lower == nullptr || i < 0 || i >= upper->count || lower->count < 1)
    return 0;
  int from = 0, to = lower->count - 1;
  // Upper points in the first quarter search the lower path only up to its 3/4 index, and those in
  // the last quarter only from its 1/4 index, so the start and end of the upper path pair with the
  // start and end of the lower one. An empty window gives its first point.
  if (i < spiralQuarterFromStart(upper)) to = spiralQuarterFromEnd(lower);
  if (i > spiralQuarterFromEnd(upper)) from = spiralQuarterFromStart(lower);
  const Point3D& q = upper->positions[i];
  if (to <= from) {
    *out = lower->positions[from];
    *param = lower->params[from];
    return 1;
  }
  // ties go to the later parameter in the last quarter, so the end meets the lower end
  const bool late = from > 0;
  double best = 1e300;
  for (int k = from; k < to; ++k) {
    Point3D foot{};
    const double d = plineNearestOnSegXY(lower->positions[k], lower->positions[k + 1], q, &foot);
    // A candidate must be better by more than 1e-12; in the late window a tie also moves the
    // result to the later segment.
    if (d < best - 1e-12 || (late && std::fabs(d - best) <= 1e-12)) {
      best = d;
      const double t = planFraction(lower->positions[k], lower->positions[k + 1], foot);
      *out = vecLerp(lower->positions[k], lower->positions[k + 1], t);
      *param = lower->params[k] + t * (lower->params[k + 1] - lower->params[k]);
    }
  }
  return 1;
}

// h is the mean parameter over the mean length, clamped to [0, 1]; a=20, b=30 and a mean length of
// 100 give 0.25. A blend caps both at blend and eases h, so with blend 10 and a mean of 25 the
// result reaches the lower z. The heights come from each path's first point.
double spiralBlendZ(const PathList* upper, const PathList* lower, double a, double b,
                    double blend) {
  double mean = spiralMeanParam(a, b), len = spiralMeanLength(upper, lower);
  if (blend > kSameTol) {
    mean = std::min(mean, blend);
    len = std::min(len, blend);
  }
  double h = len > 0 ? std::clamp(mean / len, 0.0, 1.0) : 1.0;
  if (blend > kSameTol) h = spiralEase(h);
  return (1.0 - h) * upper->positions[0].z + h * lower->positions[0].z;
}

// ---- heights -----------------------------------------------------------------------------------

double spiralDropAt(SurfaceModel* m, const Point3D& p) {
  // The same position goes through the main model's drop and then each sub-model's drop with that
  // sub-model's cutter. The result is never below the bottom of the model box.
  Point3D pos{p.x, p.y, m->boxMin.z};
  Point3D contact{};
  int kind = 0;
  const double ref = m->boxMax.z + m->cutter->radius;
  if (m->facetType == 4) {
    dropSetQuadModel(m->quads, m->quadCount, m->facetMin, m->facetMax, -1e300, 1e300, 0);
    dropPointQuads(&pos, ref, m->cutter, nullptr, 0, &contact, &kind);
    for (const SubModel* s = m->subModels; s != nullptr; s = s->next) {
      dropPushQuadSubModel(s);
      dropPointQuads(&pos, ref, &s->cutter, nullptr, 0, &contact, &kind);
      dropPopQuadSubModel();
    }
  } else {
    dropSetTriModel(m->triangles, m->facetMin, m->facetMax, -1e300, 1e300, 0);
    dropPointTris(&pos, ref, m->cutter, nullptr, 0, &contact, &kind);
    for (const SubModel* s = m->subModels; s != nullptr; s = s->next) {
      dropPushTriSubModel(s);
      dropPointTris(&pos, ref, &s->cutter, nullptr, 0, &contact, &kind);
      dropPopTriSubModel();
    }
  }
  return std::max(pos.z, m->boxMin.z);
}

int spiralDropToHeight(SurfaceModel* m, const Point3D& u, const Point3D& l, double z,
                       Point3D* out) {
  // There are four cases. A z at the lower height gives the lower point. A z at or above the drop
  // height at u gives u at z. A lower drop more than the tolerance above z returns that point with
  // 0, meaning no spiral. Otherwise the code bisects in plan for where the drop height falls to z.
  if (m == nullptr || m->cutter == nullptr || out == nullptr) return spiralFail(-1);
  if (std::fabs(l.z - z) < kSameTol) {
    *out = l;
    return 1;
  }
  const double hu = spiralDropAt(m, u);
  if (z >= hu) {
    *out = {u.x, u.y, z};
    return 1;
  }
  const double hl = spiralDropAt(m, l);
  if (hl > z + std::max(m->tolerance, 0.008)) {
    *out = {l.x, l.y, hl};
    return 0;
  }
  Point3D a = u, b = l;
  while (vecPlanDistance(a, b) >= kBisectTol) {
    const Point3D mid = vecLerp(a, b, 0.5);
    // A midpoint whose drop is above z replaces a, which keeps a on the blocked side and b on the
    // free side.
    if (spiralDropAt(m, mid) > z)
      a = mid;
    else
      b = mid;
  }
  const Point3D r = vecLerp(a, b, 0.5);
  *out = {r.x, r.y, z};
  return 1;
}

// ---- slabs -------------------------------------------------------------------------------------

SpiralIntList* spiralIntListNew(int n) {
  auto* list = static_cast<SpiralIntList*>(memAllocZero(sizeof(SpiralIntList)));
  if (list == nullptr) return nullptr;
  // The capacity is at least 1, so doubling never stays at 0.
  list->capacity = std::max(n, 1);
  list->items =
      static_cast<int*>(memAllocZero(sizeof(int) * static_cast<std::size_t>(list->capacity)));
  if (list->items == nullptr) {
    memFree(list);
    return nullptr;
  }
  return list;
}

int spiralIntListAppend(SpiralIntList* list, int v) {
  if (list == nullptr) return spiralFail(-1);
  if (list->count == list->capacity) {
    const int room = list->capacity * 2;
    void* grown = memRealloc(list->items, sizeof(int) * static_cast<std::size_t>(room));
    if (grown == nullptr) return spiralFail(-1);
    list->items = static_cast<int*>(grown);
    list->capacity = room;
  }
  list->items[list->count++] = v;
  return 1;
}

void spiralIntListFree(SpiralIntList* list) {
  if (list == nullptr) return;
  memFree(list->items);
  memFree(list);
}

double spiralPlaneDistance(const Point3D& p, double z) { return p.z - z; }

// A facet counts when any corner lies within reach of either plane, lies strictly between the
// planes, or when its corners lie on both sides of either plane. z1 and z2 may come in either
// order.
int spiralSlabSelectPlanes(const Point3D* corners, int n, double z1, double z2, double reach) {
  const double lo = std::min(z1, z2), hi = std::max(z1, z2);
  bool below1 = false, above1 = false, below2 = false, above2 = false;
  for (int k = 0; k < n; ++k) {
    const double d1 = spiralPlaneDistance(corners[k], lo);
    const double d2 = spiralPlaneDistance(corners[k], hi);
    if (std::fabs(d1) <= reach || std::fabs(d2) <= reach) return 1;
    if (d1 > 0 && d2 < 0) return 1;  // between the planes
    (d1 < 0 ? below1 : above1) = true;
    (d2 < 0 ? below2 : above2) = true;
  }
  return (below1 && above1) || (below2 && above2) ? 1 : 0;
}

int spiralSlabSelect(SpiralSlab* node, double z1, double z2) {
  if (node == nullptr || node->selected == nullptr) return spiralFail(-1);
  // The selection is cleared on each call, so a slab can be refilled for other heights.
  node->selected->count = 0;
  for (int k = 0; k < node->facetCount; ++k) {
    Point3D c[4];
    int n = 3;
    if (node->triangles != nullptr) {
      const Tri3D& t = node->triangles->items[k];
      c[0] = t.v[0];
      c[1] = t.v[1];
      c[2] = t.v[2];
    } else {
      const QuadFacet q = node->quads[k];
      for (int j = 0; j < 4; ++j) c[j] = q.corners[j];
      n = 4;
    }
    if (spiralSlabSelectPlanes(c, n, z1, z2, node->reach) == 0) continue;
    if (spiralIntListAppend(node->selected, k) < 0) return spiralFail(-1);
  }
  return 1;
}

int spiralSlabFill(SpiralSlab* slab, double z1, double z2) {
  for (SpiralSlab* n = slab; n != nullptr; n = n->next)
    if (spiralSlabSelect(n, z1, z2) < 0) return spiralFail(-1);
  return 1;
}

// One node is made for the main model and one per sub-model, each with its own reach. The nodes
// point at the model's facets without copying them, and freeing a slab frees only the nodes and
// their selections.
SpiralSlab* spiralSlabNew(SurfaceModel* model, double z1, double z2) {
  if (model == nullptr || model->cutter == nullptr) return nullptr;
  SpiralSlab* head = nullptr;
  SpiralSlab** tail = &head;
  auto add = [&](int facetType, const Tri3List* tris, const QuadFacet* quads, int quadCount,
                 const CutterShape* cutter) {
    auto* node = static_cast<SpiralSlab*>(memAllocZero(sizeof(SpiralSlab)));
    if (node == nullptr) return false;
    *tail = node;
    tail = &node->next;
    if (facetType == 4) {
      node->quads = quads;
      node->facetCount = quads != nullptr ? quadCount : 0;
    } else {
      node->triangles = tris;
      node->facetCount = tris != nullptr ? tris->count : 0;
    }
    node->reach = partReach(cutter);
    node->selected = spiralIntListNew(node->facetCount);
    return node->selected != nullptr;
  };
  bool ok = add(model->facetType, model->triangles, model->quads, model->quadCount, model->cutter);
  for (const SubModel* s = model->subModels; ok && s != nullptr; s = s->next)
    ok = add(s->facetType, s->triangles, s->quads, s->quadCount, &s->cutter);
  if (!ok || spiralSlabFill(head, z1, z2) < 0) {
    spiralSlabFree(head);
    return nullptr;
  }
  return head;
}

void spiralSlabFree(SpiralSlab* slab) {
  while (slab != nullptr) {
    SpiralSlab* next = slab->next;
    spiralIntListFree(slab->selected);
    memFree(slab);
    slab = next;
  }
}

double spiralSlabDistance(const SpiralSlab* slab, const Point3D& p) {
  // Without any selected facet the distance stays 1e300, which counts as clear everywhere.
  double best = 1e300;
  for (const SpiralSlab* n = slab; n != nullptr; n = n->next) {
    for (int k = 0; k < n->selected->count; ++k) {
      Tri3D t[2];
      const int m = nodeFacet(n, n->selected->items[k], t);
      for (int j = 0; j < m; ++j) best = std::min(best, modelPointTriDistance(t[j], p, nullptr));
    }
  }
  return best;
}

int spiralContactOnSlab(const SpiralSlab* slab, const Point3D& start, const Point3D& target,
                        double radius, Point3D* out) {
  // The ball moves horizontally toward the target, keeping start's height.
  const Point3D end{target.x, target.y, start.z};
  const double len = vecDistance(start, end);
  // The minimum step of 0.001 × max(1, radius) keeps the tracing moving when the gap is tiny.
  const double minStep = 0.001 * std::max(1.0, radius);
  auto at = [&](double t) { return len > 0 ? vecLerp(start, end, t / len) : start; };
  double t = 0.0;
  double gap = spiralSlabDistance(slab, start) - radius;
  if (gap <= kContactTol) {
    *out = start;
    return 1;
  }
  // Sphere tracing: the ball may advance by its gap to the nearest facet without touching it.
  while (t < len) {
    const double next = std::min(len, t + std::max(gap, minStep));
    const double g = spiralSlabDistance(slab, at(next)) - radius;
    if (g < 0) {  // stepped past the contact: bisect for it
      double lo = t, hi = next;
      while (hi - lo > kContactTol) {
        const double mid = (lo + hi) / 2;
        (spiralSlabDistance(slab, at(mid)) - radius < 0 ? hi : lo) = mid;
      }
      *out = at(lo);
      return 1;
    }
    t = next;
    gap = g;
    // A gap within kContactTol counts as contact before the end is reached.
    if (gap <= kContactTol && t < len) {
      *out = at(t);
      return 1;
    }
  }
  *out = end;
  // 0 means the end was reached without contact, and out holds that end.
  return 0;
}

int spiralClearanceSearch(const SpiralSlab* slab, const Point3D& p, const Point3D& axis, double e,
                          double r, double clearance, Point3D* out) {
  // Four distances along the axis are tried in order; e = 0.1 and r = 3 give 3.2, 4.1, 3.1 and
  // 3.6. The first that clears wins; if none does, the result is 0 with out at the last one tried.
  const double d[4] = {2 * e + r, e + r + 1, e + r, (e + r + 1 + e + r) / 2};
  for (double dist : d) {
    *out = vecAdd(p, vecScale(dist, axis));
    if (spiralSlabDistance(slab, *out) >= clearance) return 1;
  }
  return 0;
}

int spiralSafePosition(SurfaceModel* model, const Point3D& upper, const Point3D& lower,
                       const Point3D& axis, double z, const SpiralSlab* slab, Point3D* out) {
  if (model == nullptr || model->cutter == nullptr || slab == nullptr || out == nullptr)
    return spiralFail(-1);
  const CutterShape* c = model->cutter;
  const double al = vecLength(axis);
  if (!(al > kSameTol)) return spiralFail(-1);
  const Point3D a = vecScale(1.0 / al, axis);
  const double dz = upper.z - lower.z;
  // The point lies on the upper-lower segment at the height fraction: upper z 10, lower 0 and z
  // 7.5 give f 0.25. A level segment gives f 0, which is the upper point.
  const double f = std::fabs(dz) > kSameTol ? std::clamp((upper.z - z) / dz, 0.0, 1.0) : 0.0;
  Point3D p = vecLerp(upper, lower, f);
  p.z = z;
  // A torus uses its corner radius, but never less than 1.
  const double r = c->type == kCutterTorus ? std::max(c->cornerRadius, 1.0) : c->radius;
  const Point3D target = vecAdd(p, vecScale(r, a));
  // Only ball cutters are searched; every other shape gets the target with result 1.
  if (c->type != kCutterBall) {
    *out = target;
    return 1;
  }
  const double clearance = c->radius - 1.3 * model->tolerance;
  const double e = std::max(std::fabs(vecDot(vecSub(lower, upper), a)), 0.1);
  Point3D from{};
  const int clear = spiralClearanceSearch(slab, p, a, e, r, clearance, &from);
  spiralContactOnSlab(slab, from, target, c->radius, out);
  // 0 when no clear starting point was found, or when the contact found is closer than the
  // clearance.
  if (clear == 0 || spiralSlabDistance(slab, *out) < clearance - kSameTol) return 0;
  return 1;
}

// ---- output clean-up ---------------------------------------------------------------------------

int spiralTurnTooSharp(const PathList* path, int a, int b, int c, double step) {
  if (path == nullptr) return 0;
  const Point3D u = vecSub(path->positions[b], path->positions[a]);
  const Point3D v = vecSub(path->positions[c], path->positions[b]);
  const double lu = vecLength(u), lv = vecLength(v);
  if (lu < kSameTol || lv < kSameTol) return 0;
  const double cosine = vecDot(u, v) / (lu * lv);
  // The test is on the cosine between successive pieces: cos1 when the first piece is at least a
  // step long, cos2 (twice the angle, more lenient) when it is shorter. At 5 degrees these are
  // about 0.9962 and 0.9848. A zero-length piece is never sharp.
  return cosine <= (lu < step ? spiralState.cos2 : spiralState.cos1) ? 1 : 0;
}

int spiralJoinStart(PathList* path, const Point3D& point) {
  if (path == nullptr) return spiralFail(-1);
  if (path->count == 0) return 0;
  int nearest = 0;
  for (int i = 1; i < path->count; ++i)
    if (vecDistance(path->positions[i], point) < vecDistance(path->positions[nearest], point))
      nearest = i;
  // If the nearest point is among the first four, the points before it are dropped; otherwise only
  // the first point may be snapped onto the start.
  if (nearest <= 3) {
    pathListDropHead(path, nearest);
    if (vecDistance(path->positions[0], point) < kJoinReach) path->positions[0] = point;
    if (path->count > 1 && vecDistance(path->positions[0], path->positions[1]) < kJoinSecond)
      pathListCutRange(path, 1, 1);
  } else if (vecDistance(path->positions[0], point) < kJoinReach) {
    path->positions[0] = point;
  }
  return 1;
}

int spiralRemoveDuplicates(PathList* path) {
  if (path == nullptr || path->count < 2) return 0;
  int kept = 0, marked = 0;
  // Each point is compared with the last one kept, by parameter or by position, so a run of near
  // points collapses onto the first of the run. Returns the number of points removed.
  for (int i = 1; i < path->count; ++i) {
    if (std::fabs(path->params[i] - path->params[kept]) < kSameTol ||
        vecDistance(path->positions[i], path->positions[kept]) < kSameTol) {
      pathListSetClass(path, i, kPathClassMarked);
      ++marked;
    } else {
      kept = i;
    }
  }
  pathListDeleteMarked(path);
  return marked;
}

int spiralContoursClose(const PathList* a, const PathList* b, double tolerance) {
  if (a == nullptr || b == nullptr || a->count < 1 || b->count < 1) return 0;
  // a must be closed within kEndsClose and b must lie higher; then every point of each contour
  // must lie within reach, in plan, of the other contour's polyline.
  if (vecDistance(a->positions[0], a->positions[a->count - 1]) >= kEndsClose) return 0;
  if (!(b->positions[0].z > a->positions[0].z + kSameTol)) return 0;
  const double reach = kCloseFactor * tolerance;
  for (int i = 0; i < a->count; ++i)
    if (plineNearestXY(b->positions, b->count, a->positions[i], nullptr, nullptr) > reach) return 0;
  for (int i = 0; i < b->count; ++i)
    if (plineNearestXY(a->positions, a->count, b->positions[i], nullptr, nullptr) > reach) return 0;
  return 1;
}

void pathListDropHead(PathList* path, int n) {
  if (path == nullptr || n <= 0) return;
  pathListDeleteRange(path, 0, n - 1);
}

int pathListHasGap(const PathList* path) {
  if (path == nullptr) return 0;
  for (int i = 0; i < path->count; ++i)
    if (pathListClass(path, i) == kPathClassGap) return 1;
  return 0;
}

int spiralParamRange(const PathList* path, double a, double b, int* first, int* last) {
  *first = 0;
  *last = -1;
  if (path == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < path->count; ++i) {
    // Both bounds are exclusive; when nothing lies between them, the result is 0 with first 0 and
    // last -1.
    if (path->params[i] > a && path->params[i] < b) {
      if (n == 0) *first = i;
      *last = i;
      ++n;
    }
  }
  return n;
}

int spiralQuarterFromStart(const PathList* path) {
  if (path == nullptr || path->count == 0) return 0;
  // The first index whose parameter reaches a quarter of the total: parameters 0, 1, 2, 3, 4 give
  // index 1.
  const double q = 0.25 * path->params[path->count - 1];
  int i = 0;
  while (i < path->count - 1 && path->params[i] < q) ++i;
  return i;
}

int spiralQuarterFromEnd(const PathList* path) {
  if (path == nullptr || path->count == 0) return 0;
  // The last index whose parameter is at most 3/4 of the total: parameters 0, 1, 2, 3, 4 give
  // index 3.
  const double q = 0.75 * path->params[path->count - 1];
  int i = path->count - 1;
  while (i > 0 && path->params[i] > q) --i;
  return i;
}

double spiralMeanLength(const PathList* a, const PathList* b) {
  return (pathListLength(a) + pathListLength(b)) / 2;
}
double spiralMeanParam(double a, double b) { return (a + b) / 2; }
// A cosine ease that maps 0, 0.5 and 1 to themselves, with zero slope at both ends.
double spiralEase(double x) { return (1.0 - std::cos(std::numbers::pi * x)) / 2.0; }

int spiralAxisAt(const PathList* path, double x, Point3D* pos, Point3D* axis) {
  if (path == nullptr || path->count == 0) return spiralFail(-1);
  if (path->axes != nullptr) {
    if (pathListAxisAt(path, x, pos, axis) >= 0) return 1;
    // beyond the ends within the tolerance of the parameters: the end's own axis
    const int i = x <= path->params[0] ? 0 : path->count - 1;
    if (std::fabs(x - path->params[i]) > kSameTol) return spiralFail(-1);
    *pos = path->positions[i];
    *axis = path->axes[i];
    return 1;
  }
  if (pathListPosAt(path, x, pos) < 0) return spiralFail(-1);
  *axis = {0, 0, 1};
  return 1;
}

int spiralNoop() { return 1; }

// ---- the transition ----------------------------------------------------------------------------

int spiralTransition(SurfaceModel* model, const PathList* lower, const PathList* upper,
                     PathList* out, const Point3D& start, double blend) {
  if (model == nullptr || model->cutter == nullptr || lower == nullptr || upper == nullptr ||
      out == nullptr)
    return spiralFail(-1);
  // out is emptied first, and again on any result other than 1, so it never keeps partial points.
  // Open inputs give 0.
  out->count = 0;
  if (!spiralIsClosed(lower) || !spiralIsClosed(upper)) return 0;
  PathList* up = pathListNew(upper->count + 16, 0);
  PathList* lo = pathListNew(lower->count + 16, 0);
  int r = up != nullptr && lo != nullptr ? 1 : -1;
  // spiralCopyPath returns the copy's closed flag, so a copy that is no longer closed gives 0 and
  // skips the transition.
  if (r == 1) r = spiralCopyPath(upper, up);
  if (r == 1) r = spiralCopyPath(lower, lo);
  try {
    if (r == 1) r = transition(model, up, lo, out, start, blend);
  } catch (const std::bad_alloc&) {
    r = -1;
  }
  pathListFree(up);
  pathListFree(lo);
  if (r != 1) out->count = 0;
  return r;
}
