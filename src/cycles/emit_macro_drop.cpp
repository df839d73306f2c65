// emit_macro_drop.cpp - the drop of a macro onto the part and the helix collision test.
#include "cycles/emit_macro_drop.h"

#include <cmath>

#include "cycles/emit_point.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/profile_drop.h"
#include "model/surface_model.h"

namespace {

constexpr int kRoomMax = 1 << 20;

}  // namespace

PathList* emitDropMacroPath(const MoveMacro* macro, const MachiningParams* /*params*/,
                            const SurfaceModel* model) {
  if (macro == nullptr || model == nullptr || model->cutter == nullptr || macro->count < 1) {
    return nullptr;
  }
  const GuideMove move{macro->type == kMacroApproach ? 1 : 2, macro->count, macro->points};
  GuideCurve* guide = guideFromMove(&move);
  if (guide == nullptr) return nullptr;
  SurfaceModel* copy = modelCopy(model);
  if (copy == nullptr) {
    guideFree(guide);
    return nullptr;
  }
  const double f = emitMacroFirstStep(macro);
  if (f > 0 && f < copy->step) {
    copy->step = f;
    if (copy->tolerance > f / 2) copy->tolerance = f / 2;
  }
  PathList* list = nullptr;
  if (copy->tolerance > 0) {
    const double room = std::trunc(guideLength(guide) / copy->tolerance) + 10.0;
    list = pathListNew(room < kRoomMax ? static_cast<int>(room) : kRoomMax, 1);
  }
  int r = -1;
  if (list != nullptr) {
    copy->profile = guide;
    r = copy->facetType == 4 ? dropAlongProfileQuads(copy, list) : dropAlongProfile(copy, list);
    copy->profile = nullptr;
  }
  guideFree(guide);
  modelFree(copy);
  if (r < 0 || list == nullptr) {
    pathListFree(list);
    return nullptr;
  }
  for (int i = 0; i < list->count; ++i) list->codes[i] = 0;
  return list;
}

int emitHelixCollides(const MachiningParams* params, const SurfaceModel* model,
                      const Point3D& start, const ApproachParams& a) {
  if (a.approachKind != 6) return 0;
  MoveMacro* helix = approachBuildHelixPath(start, a);
  if (helix == nullptr) return 0;
  PathList* dropped = emitDropMacroPath(helix, params, model);
  approachFreeMove(helix);
  if (dropped == nullptr) return 0;
  int result = 0;
  for (int i = 0; i < dropped->count && result == 0; ++i) {
    if (dropped->positions[i].z > start.z + 0.1) result = 1;
  }
  pathListFree(dropped);
  return result;
}
