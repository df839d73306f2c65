// auto_tilt.cpp - the automatic tilt strategy: the coarse height grid of the part, the direction
// away from higher material, the filling of points without a direction, and the C smoothing of a
// run with its memory of the previous run.
#include "fiveaxis/auto_tilt.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_table.h"
#include "fiveaxis/avoid_head.h"
#include "fiveaxis/avoid_head_blend.h"
#include "fiveaxis/connect_splice.h"
#include "fiveaxis/cut_run.h"
#include "framework/messages.h"
#include "freeline/fline_simple.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/surface_model.h"
#include "zlevel/drop_net.h"

namespace {

constexpr int kClassGap = 2;
// Tolerance of a vanishing excess, distance, sum or gap length.
constexpr double kAutoEps = 0.00001;
// The grid tool is point-like: radius and corner radius shrink by this share of the radius.
constexpr double kPointToolShrink = 0.99;
// The drop range reaches this far below and above the model box.
constexpr double kDropMargin = 10.0;
// Higher material counts above the point minus this share of the cutter's rounding.
constexpr double kThresholdShare = 0.9;
// Higher material counts within this many cutter radii.
constexpr double kReachRadii = 10.0;

struct AutoTiltState {
  DropNet* grid = nullptr;
  double threshold = 0.0;
  double reach = 0.0;
  double cNeg = kTiltAutoCWindowAtLoad;
  double cPos = kTiltAutoCWindowAtLoad;
  double nearDist = kTiltAutoNearDistAtLoad;
  TiltAutoMemory memory{0, {0, 0, 0}, {0, 0, 1}, 0.0, {0, 0, 0}, {0, 0, 1}, 0.0};
};
AutoTiltState autoState;

struct PathFree {
  void operator()(PathList* p) const { pathListFree(p); }
};
struct TableFree {
  void operator()(AxisAngleTable* t) const { avoidAngleTableFree(t); }
};
struct ModelFree {
  void operator()(SurfaceModel* m) const { modelFree(m); }
};

// The drop engine's cutter overrides of both facet types, off while the grid is dropped and put
// back on every exit.
class OverridesOff {
 public:
  OverridesOff() {
    for (int k = 0; k < 2; ++k) {
      flag_[k] = contactGetToolOverride(kTypes[k], &cutter_[k]);
      contactSetToolOverride(kTypes[k], 0, &cutter_[k]);
    }
  }
  ~OverridesOff() {
    for (int k = 0; k < 2; ++k) contactSetToolOverride(kTypes[k], flag_[k], &cutter_[k]);
  }
  OverridesOff(const OverridesOff&) = delete;
  OverridesOff& operator=(const OverridesOff&) = delete;

 private:
  static constexpr int kTypes[2] = {3, 4};
  int flag_[2] = {0, 0};
  CutterShape cutter_[2] = {};
};

// The C fit's switches for one smoothing: the angle check off during the fit, the keep-start
// flag on only for a blended run; both put back on every exit, so a failed fit never leaves
// later probes free or a later fit keeping its start.
class CFitSwitches {
 public:
  explicit CFitSwitches(bool keepStart) : check_(avoidAngleCheck()) {
    avoidSetAngleCheck(0);
    flineSetKeepStartValue(keepStart ? 1 : 0);
  }
  ~CFitSwitches() {
    flineSetKeepStartValue(0);
    avoidSetAngleCheck(check_);
  }
  CFitSwitches(const CFitSwitches&) = delete;
  CFitSwitches& operator=(const CFitSwitches&) = delete;

 private:
  int check_;
};

bool allVertical(const PathList& run) {
  for (int i = 0; i < run.count; ++i) {
    if (std::fabs(run.axes[i].x) >= kAutoEps || std::fabs(run.axes[i].y) >= kAutoEps) return false;
  }
  return true;
}

// The first and last point and axis of a smoothed run.
void rememberEnds(const PathList& run) {
  TiltAutoMemory& m = autoState.memory;
  m.firstPoint = run.positions[0];
  m.firstAxis = run.axes[0];
  m.lastPoint = run.positions[run.count - 1];
  m.lastAxis = run.axes[run.count - 1];
  m.valid = 1;
}

// Points a+1..b-1 turned from the axis of a toward that of b in proportion to path length.
void fillGap(PathList& path, int a, int b) {
  double length = 0.0;
  for (int i = a; i < b; ++i) length += vecDistance(path.positions[i], path.positions[i + 1]);
  const Point3D from = path.axes[a];
  const Point3D to = path.axes[b];
  const double w = vecAcosClamped(vecDot(from, to));
  double s = 0.0;
  for (int i = a + 1; i < b; ++i) {
    s += vecDistance(path.positions[i - 1], path.positions[i]);
    if (length < kAutoEps) {
      path.axes[i] = from;  // no length to turn over: the gap keeps the first axis
    } else {
      holderRotateToward(from, to, std::min(w * s / length, w), &path.axes[i]);
    }
    path.axisSet[i] = 1;
  }
}

// The grid's heights: a point-like tool (radius and corner radius shrunk by kPointToolShrink of
// the cutter radius) dropped at its nodes onto a copy of the model, the drop range kDropMargin
// beyond the box, additional models off and the drop engine's cutter overrides off. Returns the
// drop's result; -1 when the model cannot be copied.
int dropPointTool(SurfaceModel* model, double radius, DropNet* grid) {
  std::unique_ptr<SurfaceModel, ModelFree> copy(modelCopy(model));
  if (copy == nullptr || copy->cutter == nullptr) return -1;
  modelAddAllowance(copy.get(), -kPointToolShrink * radius);
  modelAddCornerRadius(copy.get(), -kPointToolShrink * radius);
  copy->floorZ = model->boxMin.z - kDropMargin;
  copy->ceilingZ = model->boxMax.z + kDropMargin;
  for (SubModel* s = copy->subModels; s != nullptr; s = s->next) s->additional = 0;
  OverridesOff overrides;
  return dropNetBuild(grid, copy.get(), nullptr, copy->cutter->radius, copy->cutter->cornerRadius);
}

// Nodes lower than floor, where the dropped tool met no part, are no longer valid.
void invalidateBelow(DropNet* grid, double floor) {
  for (int j = 0; j < grid->rows; ++j) {
    for (int i = 0; i < grid->cols; ++i) {
      if (grid->height[j][i] < floor) grid->valid[j][i] = 0;
    }
  }
}

// Step per run: directions, filling, tilt. The axis-set byte marks the points with a direction.
void tiltAutoDirections(PathList& path, int first, int last, double tilt) {
  const Point3D up{0, 0, 1};
  for (int i = first; i <= last; ++i) {
    Point3D dir{};
    if (tiltAutoDirection(path.positions[i], &dir) == 1) {
      path.axes[i] = dir;
      path.axisSet[i] = 1;
    } else {
      path.axes[i] = up;
      path.axisSet[i] = 0;
    }
  }
  tiltAutoFillAxes(&path, first, last);
  for (int i = first; i <= last; ++i) {
    const Point3D a = path.axes[i];
    holderRotateToward(up, a, tilt, &path.axes[i]);
  }
}

}  // namespace

int tiltAutoHeightGrid(SurfaceModel* model, int cells) {
  if (autoState.grid != nullptr) return 0;
  if (model == nullptr || model->cutter == nullptr) return -1;
  const double radius = model->cutter->radius;
  const double xs = model->boxMax.x - model->boxMin.x;
  const double ys = model->boxMax.y - model->boxMin.y;
  const double extent = std::max(xs, ys);
  if (!(radius > 0.0) || !std::isfinite(radius) || !(xs >= 0.0) || !(ys >= 0.0) ||
      !std::isfinite(extent) || !std::isfinite(model->boxMin.z) ||
      !std::isfinite(model->boxMax.z)) {
    return -1;
  }
  msgSendInt(9, kTiltMsgAutoActive, "* Automatic strategy activated", 0);
  const double cellCount = cells > 0 ? cells : std::trunc(extent / radius) + 1.0;
  const double c = std::trunc(extent / cellCount) + 1.0;
  const double rows = std::trunc(ys / c) + 1.0;
  const double cols = std::trunc(xs / c) + 1.0;
  if (rows * cols > 1e8) return -1;  // a grid this fine is no coarse grid; refuse it
  DropNet* grid = dropNetNew(model->boxMin.x, model->boxMin.y, static_cast<int>(rows),
                             static_cast<int>(cols), c, c);
  if (grid == nullptr) return -1;
  const int rc = dropPointTool(model, radius, grid);
  if (rc < 0) {
    dropNetFree(grid);
    return rc == -2 ? -2 : -1;
  }
  const CutterShape& cutter = *model->cutter;
  autoState.threshold =
      kThresholdShare * (cutter.type == kCutterBall ? cutter.radius : cutter.cornerRadius);
  invalidateBelow(grid, model->boxMin.z - autoState.threshold);
  autoState.grid = grid;
  autoState.memory.valid = 0;
  autoState.reach = kReachRadii * radius;
  return 1;
}

const DropNet* tiltAutoGrid() { return autoState.grid; }
double tiltAutoThreshold() { return autoState.threshold; }
double tiltAutoReach() { return autoState.reach; }

int tiltAutoCellRange(double reach, const Point3D& p, const DropNet* grid, int cols[2],
                      int rows[2]) {
  if (grid == nullptr || cols == nullptr || rows == nullptr) return -1;
  // Bounds as doubles first: a far point must not overflow an int.
  const double c0 = std::trunc((p.x - reach - grid->x0) / grid->colStep);
  const double c1 = std::trunc((p.x + reach - grid->x0) / grid->colStep) + 1.0;
  const double r0 = std::trunc((p.y - reach - grid->y0) / grid->rowStep);
  const double r1 = std::trunc((p.y + reach - grid->y0) / grid->rowStep) + 1.0;
  if (!(c1 >= 0.0) || !(c0 <= grid->cols - 1) || !(r1 >= 0.0) || !(r0 <= grid->rows - 1)) {
    return -1;  // also for a coordinate that is not a number
  }
  cols[0] = static_cast<int>(std::max(c0, 0.0));
  cols[1] = static_cast<int>(std::min(c1, grid->cols - 1.0));
  rows[0] = static_cast<int>(std::max(r0, 0.0));
  rows[1] = static_cast<int>(std::min(r1, grid->rows - 1.0));
  return 1;
}

int tiltAutoDirection(const Point3D& p, Point3D* dir) {
  const DropNet* g = autoState.grid;
  if (g == nullptr || dir == nullptr) return -1;
  int cols[2] = {0, 0};
  int rows[2] = {0, 0};
  if (tiltAutoCellRange(autoState.reach, p, g, cols, rows) != 1) return -1;
  const double level = p.z - autoState.threshold;
  double sx = 0.0;
  double sy = 0.0;
  for (int j = rows[0]; j <= rows[1]; ++j) {
    for (int i = cols[0]; i <= cols[1]; ++i) {
      if (g->valid[j][i] == 0) continue;
      const double e = g->height[j][i] - level;
      if (e < kAutoEps) continue;
      const double vx = p.x - (g->x0 + i * g->colStep);
      const double vy = p.y - (g->y0 + j * g->rowStep);
      const double d2 = vx * vx + vy * vy;
      const double d = std::sqrt(d2);
      if (d > autoState.reach || d2 < kAutoEps) continue;
      const double w = e / (d * d2);
      sx += vx * w;
      sy += vy * w;
    }
  }
  const double len = std::hypot(sx, sy);
  if (!(len >= kAutoEps)) return -1;
  *dir = Point3D{sx / len, sy / len, 0.0};
  return 1;
}

int tiltAutoFillAxes(PathList* path, int first, int last) {
  if (path == nullptr || path->axes == nullptr || first < 0 || last >= path->count ||
      first > last) {
    return -1;
  }
  int a = -1;  // the defined point before the gap in hand
  for (int i = first; i <= last; ++i) {
    if (path->axisSet[i] != 1) continue;
    if (a < 0) {
      for (int k = first; k < i; ++k) path->axes[k] = path->axes[i];
    } else if (i > a + 1) {
      fillGap(*path, a, i);
    }
    a = i;
  }
  if (a < 0) {
    for (int k = first; k <= last; ++k) path->axes[k] = Point3D{1, 0, 0};
    return 1;
  }
  for (int k = a + 1; k <= last; ++k) path->axes[k] = path->axes[a];
  return 1;
}

int tiltSmoothCAxis(PathList* path, int first, int last, const MachiningParams* params, int cont) {
  if (path == nullptr || params == nullptr || path->axes == nullptr || first < 0 ||
      last >= path->count || first > last) {
    return -1;
  }
  const TiltAutoMemory mem = autoState.memory;
  const Point3D& refPoint = cont != 0 ? mem.firstPoint : mem.lastPoint;
  const Point3D& refAxis = cont != 0 ? mem.firstAxis : mem.lastAxis;
  const double refSegment = cont != 0 ? mem.firstSegment : mem.lastSegment;

  std::unique_ptr<PathList, PathFree> work(pathListNew(last - first + 1, 1));
  if (work == nullptr || pathListCopyRange(work.get(), path, first, last) != 1) return -1;
  if (work->count < 2 || allVertical(*work)) {
    rememberEnds(*work);  // nothing to smooth: the axes stay as they are
    return 1;
  }
  std::unique_ptr<AxisAngleTable, TableFree> table(
      avoidAngleTableNew(work.get(), params->tiltAngle, params->maxTilt));
  if (table == nullptr || avoidUnwrapTable(table.get()) != 1) return -1;

  const bool blend =
      mem.valid != 0 && vecDistance(work->positions[0], refPoint) < autoState.nearDist;
  if (blend) {
    avoidBlendStartAxis(work.get(), table.get(), refAxis, kAvoidBlendRadii * params->tool.radius);
    avoidSetFitStartC(1, refAxis, table->entries[0].c, refSegment);
  } else {
    avoidSetFitStartC(0, refAxis, 0.0, 0.0);
  }
  for (int i = 0; i < table->count; ++i) {
    AngleEntry& e = table->entries[i];
    e.cMin = e.c - autoState.cNeg;
    e.cMax = e.c + autoState.cPos;
  }
  {
    CFitSwitches switches(blend);
    if (avoidSmoothCAngles(table.get(), work.get()) < 0) return -1;
  }
  rememberEnds(*work);
  return connectSpliceRun(path, first, last, work.get()) == 1 ? 1 : -1;
}

int tiltAutoStrategy(MachiningParams* params, PathList* path, int cont) {
  if (params == nullptr || path == nullptr || path->axes == nullptr) return -20;
  if (autoState.grid == nullptr) return -1;
  int start = 0;
  int first = 0;
  int last = 0;
  while (tiltNextCutRun(start, path, &first, &last) == 1) {
    if (first == last) {
      pathListSetClass(path, first, kClassGap);  // a lone point becomes a gap
      start = first;
      continue;
    }
    tiltAutoDirections(*path, first, last, params->tiltAngle);
    const int before = path->count;
    if (tiltSmoothCAxis(path, first, last, params, cont) < 0) {
      path->count = 0;
      return -1;
    }
    start = last + 1 + (path->count - before);
  }
  int rc = 0;
  if (params->holderCheck5x != 0) rc = avoidHeadCollision(path, params);
  if (tiltLastCutRun(&first, path, &last) == 1) {
    TiltAutoMemory& m = autoState.memory;
    m.firstPoint = path->positions[first];
    m.firstAxis = path->axes[first];
    m.lastPoint = path->positions[last];
    m.lastAxis = path->axes[last];
    if (last > first) {
      m.firstSegment = std::fabs(path->params[first + 1] - path->params[first]);
      m.lastSegment = std::fabs(path->params[last] - path->params[last - 1]);
    }
  }
  return rc;
}

void tiltSetAutoCRange(double degrees) {
  const double r = degrees * kVecDegToRad;
  autoState.cNeg = r;
  autoState.cPos = r;
}
double tiltAutoCRangeNeg() { return autoState.cNeg; }
double tiltAutoCRangePos() { return autoState.cPos; }

void tiltAutoSetPrevious(const Point3D& lastPoint, const Point3D& lastAxis, const Point3D&) {
  autoState.memory.lastPoint = lastPoint;
  autoState.memory.lastAxis = lastAxis;
  autoState.memory.valid = 1;
}

void tiltAutoSetNearDist(double distance) { autoState.nearDist = distance; }

TiltAutoMemory tiltAutoMemory() { return autoState.memory; }

void tiltAutoResetState() {
  dropNetFree(autoState.grid);
  autoState = AutoTiltState{};
}
