// profile_sample.cpp - one sample of a profile drop on triangle and four-corner facet models.
// A sample allocates nothing except in the reduced-allowance check, which copies the model
// record (not its facets) only for points that rest above the curve's height.
#include "model/profile_sample.h"

#include <algorithm>
#include <cmath>

#include "framework/messages.h"
#include "geometry/boundary.h"
#include "geometry/guide_curve.h"
#include "geometry/triangle_grid.h"
#include "model/point_drop.h"

namespace {

// Samples one plan point of a profile drop. sampleRun places the tool at floorZ, takes candidates
// from the model's grid cell or the sample's own list, and drops it through the twin's function
// pointer onto the model. It then drops onto each sub-model in turn and keeps the highest resting
// height. sampleFinish clamps the height to floorZ and ceilingZ, may re-drop with a reduced
// allowance, lifts points below the curve's height up to it, and checks the tool's footprint
// against the boundary. The file-scope sampleState holds the tool overrides, the allowance
// reduction and the poll counter, and every sample reads it until the setters or the reset change
// it.
constexpr double kSampleTol = 1e-5;
// The counter is pre-incremented and compared with >, so the interrupt check runs on the 10001st
// call after each reset to 0.
constexpr int kQuadPollEvery = 10000;

// Per-twin override switches and cutters, the allowance reduction with its switch (reductionOn
// tracks |reduction| >= 1e-5), and the four-corner sample counter.
struct SampleState {
  int triOverride = 0;
  CutterShape triCutter{};
  int quadOverride = 0;
  CutterShape quadCutter{};
  double reduction = 0.0;
  int reductionOn = 0;
  int quadCounter = 0;
};
SampleState sampleState;

// Candidates of a grid cell at (x, y); the sample's own list when there is no grid.
void sampleCandidates(const TriangleGrid* grid, double x, double y, const std::int32_t* own,
                      int ownCount, const std::int32_t** out, int* count) {
  if (grid != nullptr) {
    const TriangleGridCell* cell = triGridCell(grid, x, y);
    *out = cell != nullptr ? cell->indices : nullptr;
    *count = cell != nullptr ? cell->count : 0;
    // An empty cell still restricts the drop to nothing, never to every facet.
    static const std::int32_t kNone = -1;
    if (*out == nullptr) *out = &kNone;
    return;
  }
  *out = own;
  *count = ownCount;
}

bool curveHasHeights(const SurfaceModel* model) {
  return model->profile != nullptr && model->profile->z != nullptr;
}

// The part of both twins after the drops: height range, curve heights, footprint.
int sampleFinish(ProfileSample* sp, const SurfaceModel* model, int result, bool quads) {
  // The floor clamp comes first and gives result 2. Above ceilingZ + 1e-5 the sample becomes a gap
  // with result 1, but only triangle samples lose valid there.
  if (sp->position.z < model->floorZ) {
    sp->position.z = model->floorZ;
    sp->valid = 0;
    result = 2;
  } else if (sp->position.z > model->ceilingZ + kSampleTol) {
    sp->state = kSampleGap;
    if (!quads) sp->valid = 0;
    result = 1;
  }
  // Only for triangles. The re-drop starts at min(curveZ - 1, boxMin.z): with curveZ 10 and
  // boxMin.z 4 it starts at 4. Its return is ignored, but a lowered position.z feeds the test
  // below.
  if (!quads && curveHasHeights(model) && sp->position.z > sp->curveZ + kSampleTol &&
      sampleState.reductionOn != 0) {
    const double radius = model->cutter != nullptr ? model->cutter->radius : 0.0;
    dropReducedAllowanceCheck(&sp->position, model, sp->curveZ,
                              std::min(sp->curveZ - 1.0, model->boxMin.z), model->boxMax.z + radius,
                              sp->candidates, sp->candidateCount);
  }
  // A point below the curve's height is lifted to it and returns 0 at once. This replaces an
  // earlier result of 1 or 2 and skips the boundary check.
  if (curveHasHeights(model) && sp->position.z < sp->curveZ - kSampleTol) {
    sp->position.z = sp->curveZ;
    sp->state = kSampleGap;
    sp->valid = 0;
    return 0;
  }
  // The footprint is tested only for a usable, non-gap sample. Result 3 replaces a floor result of
  // 2.
  if (model->boundaryCheck == 1 && sp->state != kSampleGap && sp->valid != 0) {
    if (dropProfileCheckBoundary(model->boundary, model->cutter, sp->contact, sp->position, sp->s,
                                 model->profile) != 1) {
      sp->state = kSampleOutside;
      result = 3;
    }
  }
  return result;
}

}  // namespace

namespace {

// What the triangle and the four-corner samples differ in.
struct SampleTwin {
  bool quads;
  // The drop function takes the position (in and out), a reference height, the cutter, candidates,
  // their count, the contact out and the kind out. sampleRun reads 0 as no touch, above 0 as
  // touched and 2 as resting on a facet.
  int (*drop)(Point3D*, double, const CutterShape*, const std::int32_t*, int, Point3D*, int*);
  void (*push)(const SubModel*);
  void (*pop)();
  const int* overrideOn;
  const CutterShape* overrideCutter;
};

const SampleTwin kTriSample{false,
                            dropPointTris,
                            dropPushTriSubModel,
                            dropPopTriSubModel,
                            &sampleState.triOverride,
                            &sampleState.triCutter};
const SampleTwin kQuadSample{true,
                             dropPointQuads,
                             dropPushQuadSubModel,
                             dropPopQuadSubModel,
                             &sampleState.quadOverride,
                             &sampleState.quadCutter};

int sampleRun(ProfileSample* sp, const SurfaceModel* model, const SampleTwin& twin) {
  sp->position = {sp->x, sp->y, model->floorZ};
  const std::int32_t* cands = nullptr;
  int count = 0;
  sampleCandidates(model->grid, sp->x, sp->y, sp->candidates, sp->candidateCount, &cands, &count);
  sp->valid = 1;
  sp->hit = 0;
  sp->state = kSampleNormal;
  // A parameter outside the boundary's intervals returns 0 before any drop, so the contact keeps
  // whatever the caller left in it.
  if (model->restrictToBoundary != 0 && bndParamInside(model->boundary, sp->s) == 0) {
    sp->state = kSampleGap;
    sp->valid = 0;
    return 0;
  }
  // The override cutter replaces both the model's cutter and every sub-model's own cutter.
  const bool override = *twin.overrideOn != 0;
  int kind = 0;
  const int r =
      twin.drop(&sp->position, model->boxMax.z + model->cutter->radius,
                override ? twin.overrideCutter : model->cutter, cands, count, &sp->contact, &kind);
  if (r > 0) sp->hit = 1;
  if (r == 2) sp->state = kSampleFacet;
  if (r == 0) sp->valid = 0;
  for (const SubModel* sub = model->subModels; sub != nullptr; sub = sub->next) {
    const std::int32_t* subCands = nullptr;
    int subCount = 0;
    sampleCandidates(sub->grid, sp->x, sp->y, nullptr, 0, &subCands, &subCount);
    twin.push(sub);
    // The sub-model drops a copy, so sp->position changes only through the max taken below.
    Point3D copy = sp->position;
    Point3D contact{};
    int subKind = 0;
    const int sr = twin.drop(&copy, sub->boxMax.z + sub->cutter.radius,
                             override ? twin.overrideCutter : &sub->cutter, subCands, subCount,
                             &contact, &subKind);
    // When a sub-model reports a touch with a nonzero kind, its contact replaces the current one
    // and valid is set again, even if the model's own drop cleared it.
    if (sr > 0 && subKind != 0) {
      sp->contact = contact;
      sp->hit = 1;
      sp->valid = 1;
    }
    // Four-corner samples reset state after each sub-model, so a kSampleFacet from the model's own
    // drop does not survive when there is any sub-model.
    if (twin.quads) {
      sp->state = kSampleNormal;  // four-corner samples know no lifting sub-model
    } else if (sub->additional != 0 && copy.z > sp->position.z + model->tolerance) {
      sp->state = kSampleGap;
    }
    sp->position.z = std::max(sp->position.z, copy.z);
    twin.pop();
  }
  return sampleFinish(sp, model, 1, twin.quads);
}

}  // namespace

int dropProfilePoint(ProfileSample* sp, const SurfaceModel* model) {
  if (sp == nullptr || model == nullptr || model->cutter == nullptr) return 0;
  const int r = sampleRun(sp, model, kTriSample);
  // The stop flag is read after the whole sample, so -2 replaces any result.
  return dropTriStopped() != 0 ? -2 : r;  // a scan the stop poll ended judged nothing
}

int dropProfilePointQuads(ProfileSample* sp, const SurfaceModel* model) {
  if (sp == nullptr || model == nullptr || model->cutter == nullptr) return 0;
  if (++sampleState.quadCounter > kQuadPollEvery) {
    sampleState.quadCounter = 0;
    // Returns -2 before the drop; the sample is left untouched.
    if (out3dCheckBreak() != 0) return -2;
  }
  return sampleRun(sp, model, kQuadSample);
}

void dropSetToolOverride(int on, const CutterShape* cutter) {
  sampleState.triOverride = on;
  if (cutter != nullptr) sampleState.triCutter = *cutter;
}
int dropGetToolOverride(CutterShape* out) {
  if (out != nullptr) *out = sampleState.triCutter;
  return sampleState.triOverride;
}
void dropSetQuadToolOverride(int on, const CutterShape* cutter) {
  sampleState.quadOverride = on;
  if (cutter != nullptr) sampleState.quadCutter = *cutter;
}
int dropGetQuadToolOverride(CutterShape* out) {
  if (out != nullptr) *out = sampleState.quadCutter;
  return sampleState.quadOverride;
}

void dropSetReducedAllowance(double r) {
  sampleState.reduction = r;
  sampleState.reductionOn = std::fabs(r) >= kSampleTol ? 1 : 0;
}

int dropReducedAllowanceCheck(Point3D* position, const SurfaceModel* model, double upper, double z0,
                              double refHeight, const std::int32_t* candidates, int count) {
  if (sampleState.reductionOn == 0 || position == nullptr || model == nullptr) return 0;
  // The whole model record is copied on each call and freed before the return.
  SurfaceModel* copy = modelCopy(model);
  if (copy == nullptr) return 0;
  modelAddAllowance(copy, -sampleState.reduction);
  Point3D p{position->x, position->y, z0};
  Point3D contact{};
  int kind = 0;
  bool touched = false;
  if (copy->cutter != nullptr &&
      dropPointTris(&p, refHeight, copy->cutter, candidates, count, &contact, &kind) > 0) {
    touched = true;
  }
  // p carries its height from one drop into the next, so each sub-model may raise it further.
  for (const SubModel* sub = copy->subModels; sub != nullptr; sub = sub->next) {
    const std::int32_t* subCands = nullptr;
    int subCount = 0;
    sampleCandidates(sub->grid, p.x, p.y, nullptr, 0, &subCands, &subCount);
    dropPushTriSubModel(sub);
    int subKind = 0;
    if (dropPointTris(&p, sub->boxMax.z + sub->cutter.radius, &sub->cutter, subCands, subCount,
                      &contact, &subKind) > 0 &&
        subKind != 0) {
      touched = true;
    }
    dropPopTriSubModel();
  }
  modelFree(copy);
  // The original height is kept when the re-drop touched something and either rests within 1e-5 of
  // upper or is not lower by 2r. With position.z 5 and r 0.5, a p.z of 4.2 is kept out (above
  // 4.0), while 3.9 with upper 10 replaces it. An untouched re-drop always replaces the height.
  if (touched && (p.z > upper - kSampleTol || p.z > position->z - 2.0 * sampleState.reduction)) {
    return 0;
  }
  position->z = p.z;
  return 1;
}

int dropProfileCheckBoundary(const Boundary* boundary, const CutterShape* cutter,
                             const Point3D& contact, const Point3D& position, double s,
                             const GuideCurve* curve) {
  // When the contact differs from the position by at least 1e-5 on any axis, the contact point
  // alone decides.
  if (std::fabs(contact.x - position.x) >= kSampleTol ||
      std::fabs(contact.y - position.y) >= kSampleTol ||
      std::fabs(contact.z - position.z) >= kSampleTol) {
    return bndPointInside(boundary, Point2D{contact.x, contact.y}) != 0 ? 1 : 0;
  }
  if (cutter == nullptr) return 0;
  double b;
  // b is the radius of the flat bottom. A torus of radius 5 with corner radius 1 gives 4; a ball
  // or other cutter returns 0.
  if (cutter->type == kCutterFlat) {
    b = cutter->radius;
  } else if (cutter->type == kCutterTorus) {
    b = cutter->radius - cutter->cornerRadius;
  } else {
    return 0;
  }
  if (b <= kSampleTol) return 0;
  Point2D ahead;
  Point2D behind;
  // ahead and behind are curve points at parameters s + b and s - b, not plan offsets.
  if (guideEvalAt(curve, s + b, &ahead, nullptr) < 0 ||
      guideEvalAt(curve, s - b, &behind, nullptr) < 0) {
    return 0;
  }
  if (bndPointInside(boundary, ahead) == 0 || bndPointInside(boundary, behind) == 0) return 0;
  Point2D t;
  if (guideTangentAt(curve, s, &t) != 1) return 0;
  // The normal is (-t.y, t.x). With t = (1, 0) and b = 4, left is (x, y + 4) and right is (x, y -
  // 4).
  const Point2D left{position.x - b * t.y, position.y + b * t.x};
  const Point2D right{position.x + b * t.y, position.y - b * t.x};
  if (bndPointInside(boundary, left) == 0 || bndPointInside(boundary, right) == 0) return 0;
  return 1;
}

void dropProfileSampleResetState() { sampleState = SampleState{}; }
