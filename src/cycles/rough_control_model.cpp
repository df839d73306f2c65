// rough_control_model.cpp - the model around the controller's regions: the model loaded through
// the facet filter, the rectangle around the regions and the model, the drop tool of the gouge
// check, and the boundary dump of the stock-rest pass.

#include <algorithm>
#include <cfloat>

#include "cycles/rough_control.h"
#include "cycles/rough_control_internal.h"
#include "cycles/zfin_main.h"
#include "geometry/csys.h"
#include "geometry/kont_region.h"
#include "model/mesh_load.h"
#include "model/model_load.h"
#include "model/polyhedron.h"
#include "zlevel/gouge_check.h"

namespace rctl {
namespace {

// Every contour of the chain: outer contours by next, islands by child and next.
template <typename Fn>
void forEachContour(const Kont2D* regions, Fn fn) {
  for (const Kont2D* r = regions; r != nullptr; r = r->next) {
    fn(r);
    for (const Kont2D* i = r->child; i != nullptr; i = i->next) fn(i);
  }
}

}  // namespace

}  // namespace rctl

using namespace rctl;

int roughReadModel(SurfaceModel* model, const char* file, const Kont2D* regions, double margin) {
  if (model == nullptr || file == nullptr) return ctlFail(kRoughStopFailed);
  Kont2D* around = nullptr;
  const Kont2D* filter = regions;
  if (regions != nullptr && regions->next != nullptr) {
    double box[4];
    if (chainBox(regions, box)) {
      around = kontNewRect(Point2D{box[0], box[1]}, Point2D{box[2], box[3]});
      if (around == nullptr) return ctlFail(kRoughStopFailed);
    }
    filter = around;
  }
  roughSetModelFilter(filter, filter != nullptr ? margin : -1.0);
  polyhedronSetFaceFilter(roughModelBoxFilter);
  const GlobalParams& g = *parGlobalBlock();
  modelSetPartKey(ctlJobKey("*APPROX", "polySource"), file);
  const int result =
      g.extraCount > 0 ? modelLoadWithExtra(model, file, g.extra3df) : modelLoadFile(model, file);
  polyhedronClearFaceFilter();
  roughSetModelFilter(nullptr, -1.0);
  kontFree(around);
  return result;
}

Kont2D* roughBoundaryBox(double margin, const SurfaceModel* model, const Kont2D* regions) {
  double box[4];
  if (regions == nullptr || !chainBox(regions, box)) return nullptr;
  forEachContour(regions, [&](const Kont2D* k) {
    if (k->count <= 0) return;
    box[0] = std::min(box[0], k->xmin);
    box[1] = std::min(box[1], k->ymin);
    box[2] = std::max(box[2], k->xmax);
    box[3] = std::max(box[3], k->ymax);
  });
  if (model != nullptr && model->boxMin.x <= model->boxMax.x) {
    box[0] = std::min(box[0], model->boxMin.x);
    box[1] = std::min(box[1], model->boxMin.y);
    box[2] = std::max(box[2], model->boxMax.x);
    box[3] = std::max(box[3], model->boxMax.y);
  }
  const double m = 2 * margin;
  Kont2D* rect = kontNewRect(Point2D{box[0] - m, box[1] - m}, Point2D{box[2] + m, box[3] + m});
  if (rect != nullptr) rect->closed = 1;
  return rect;
}

const char* roughBoundaryDumpFile() {
  const char* name = controlState.names[kBoundaryDumpName];
  return name[0] != '\0' ? name : kBoundaryDumpDefault;
}

int roughWriteBoundary(const Kont2D* region) {
  if (region == nullptr || region->count <= 0) return 0;
  // The writer follows next: a shallow copy without it writes this region alone.
  Kont2D alone = *region;
  alone.next = nullptr;
  return kontAppendBnd(&alone, roughBoundaryDumpFile());
}

void roughSetBoundaryDump(int on) { controlState.seams.boundaryDump = on != 0 ? 1 : 0; }
int roughBoundaryDumpOn() { return controlState.seams.boundaryDump; }

void roughSetDropTool(const SurfaceModel* model) {
  roughGougeSetModel(nullptr);
  modelFree(controlState.dropModel);
  controlState.dropModel = nullptr;
  if (model == nullptr || model->cutter == nullptr) return;
  SurfaceModel* copy = modelCopy(model);
  if (copy == nullptr) return;
  copy->cutter->radius = std::max(0.0, copy->cutter->radius - 0.01);
  zfinToolAddAllowance(copy->cutter, 0.0, 1);
  controlState.dropModel = copy;
  roughGougeSetModel(copy);
}

void roughSetModelFilter(const Kont2D* regions, double margin) {
  controlState.filterRegions = regions;
  controlState.filterMargin = margin;
}

int roughModelBoxFilter(int count, const double* x, const double* y, const double* z) {
  if (controlState.filterRegions == nullptr || controlState.filterMargin < 0) return 1;
  if (x == nullptr || y == nullptr || z == nullptr || count < 1) return 1;
  // The exchange-file reader hands over the corners as the file holds them and maps them through
  // the mesh frame and scale into the tool system (the mesh mapping is on while it reads); the
  // STL and facet-file loaders map the file's corners into the tool system alone. The regions lie
  // in the tool system, so the corners must be mapped the same way before they are compared.
  const int meshMapping = cyc3dSetMeshToolSystem(0);
  cyc3dSetMeshToolSystem(meshMapping);
  double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int i = 0; i < std::min(count, 4); ++i) {
    Point3D p{x[i], y[i], z[i]};
    if (meshMapping != 0) {
      cyc3dTransformPoint(&p);
      cyc3dScalePoint(&p);
    }
    csysWorldToTool(&p);
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  const double m = controlState.filterMargin;
  for (const Kont2D* r = controlState.filterRegions; r != nullptr; r = r->next) {
    if (box[0] - m <= r->xmax && box[2] + m >= r->xmin && box[1] - m <= r->ymax &&
        box[3] + m >= r->ymin) {
      return 1;
    }
  }
  return 0;
}
