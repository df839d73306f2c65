// tilt_modes_direct.cpp - tilt modes 8 (guide paths), 9 (one axis along the chord) and 10 (radial
// axes): each gives the run its axes by a direct rule and leaves the holder check as the last step.
#include "fiveaxis/tilt_modes_direct.h"

#include <cmath>
#include <initializer_list>

#include "fiveaxis/axis_smooth.h"
#include "fiveaxis/cut_run.h"
#include "framework/messages.h"
#include "geometry/csys.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/holder_path_check.h"
#include "model/machining_params.h"

namespace {

// Lengths, offsets and angles below this count as none.
constexpr double kTinyTol = 0.00001;
constexpr Point3D kVertical{0, 0, 1};

struct TiltModesDirectState {
  Point3D rememberedAxis{0, 0, 1};  // mode 8: the axis given to the previous run
  int chordWarned = 0;              // mode 9: message 6011 sent in this run
};
TiltModesDirectState directState;

// The holder check after modes 8 and 10: 1 free or not asked for, -2 collision (6007, 6012).
int tiltHolderCheckAfter(MachiningParams* params, PathList* run) {
  if (params->holderCheck5x == 0) return 1;
  if (holderCheckPath(params, run, params->avoidCollisions) != kHolderPathCollision) return 1;
  msgSendInt(9, kHolderMsgCollision, "* Kollision mit Kegel festgestelt", 0);
  msgSendInt(9, kHolderMsgStop, "* Abbruch der Bewegung", 0);
  return -2;
}

// The axis of the first guide that crosses first..last and has an axis there; null when none.
TiltGuideNode* tiltGuideAxis(const PathList* run, int first, int last, TiltGuideNode* guides,
                             Point3D* axis) {
  for (TiltGuideNode* node = guides; node != nullptr; node = node->next) {
    const PathList* g = node->path;
    if (g == nullptr || g->count < 1) continue;
    double u = 0.0;
    Point3D pos{};
    if (tiltGuideCrossingParam(g, run, first, last, &u) == 1 &&
        pathListAxisAt(g, u, &pos, axis) == 1)
      return node;
  }
  return nullptr;
}

void tiltSetAllAxes(PathList* run, const Point3D& axis) {
  for (int i = 0; i < run->count; ++i) run->axes[i] = axis;
}

// Mode 9's check on a copy of the run, so that a cut by the check leaves the run whole. 1 free;
// else the failing result. A collision of the holder model switches avoidance off: it cannot be
// avoided by turning the chord.
int tiltChordCheck(const PathList* run, MachiningParams* params, int modelCheck, PathList* copy) {
  if (pathListCopy(copy, run) != 1) return -1;
  int b = holderCheckPath(params, copy, 0);
  if (modelCheck != 0 && b >= 0) {
    const int m = holderCheckPathByModel(copy, &params->tool);
    if (m < 0) {
      params->avoidCollisions = 0;
      b = m;
    }
  }
  return b;
}

// Directions d turned about the vertical by -1, +1, -2, +2 ... degrees until the run is free.
bool tiltChordSearch(PathList* run, MachiningParams* params, int modelCheck, const Point3D& d,
                     PathList* copy) {
  for (int k = 1; k <= kTiltChordTurnMaxDeg; ++k) {
    if (out3dCheckBreak() == 1) return false;
    for (const int sign : {-1, 1}) {
      Point3D dir = d;
      axisRotateAbout(&dir, kVertical, sign * k * kVecDegToRad);
      Point3D axis{};
      holderRotateToward(kVertical, dir, params->tiltAngle, &axis);
      tiltSetAllAxes(run, axis);
      if (tiltChordCheck(run, params, modelCheck, copy) >= 0) return true;
    }
  }
  return false;
}

// n = unit((0, 0, 1) x axis of point i); false for a vertical axis.
bool tiltSideNormal(const PathList* run, int i, Point3D* n) {
  return vecCrossUnit(kVertical, run->axes[i], n) == 0;
}

// Checked before anything changes: no axis of the run is vertical.
bool tiltAllSideNormals(const PathList* run) {
  Point3D n{};
  for (int i = 0; i < run->count; ++i) {
    if (!tiltSideNormal(run, i, &n)) return false;
  }
  return true;
}

}  // namespace

int tiltNextRunByClass(const PathList* run, int start, int* first, int* last) {
  return tiltNextCutRun(start, run, first, last);
}

int tiltGuideCrossingParam(const PathList* guide, const PathList* run, int first, int last,
                           double* param) {
  if (guide == nullptr || run == nullptr || param == nullptr) return 0;
  for (int k = 1; k < guide->count; ++k) {
    const Point3D& g0 = guide->positions[k - 1];
    const Point3D& g1 = guide->positions[k];
    const Seg2D gs{g0.x, g0.y, g1.x, g1.y};
    const double len = std::hypot(g1.x - g0.x, g1.y - g0.y);
    for (int j = first + 1; j <= last && j < run->count; ++j) {
      const Point3D& r0 = run->positions[j - 1];
      const Point3D& r1 = run->positions[j];
      Point2D x{};
      if (g2dSegIsect(gs, Seg2D{r0.x, r0.y, r1.x, r1.y}, &x) != 1) continue;
      const double h = len < kTinyTol ? 0.0 : std::hypot(x.x - g0.x, x.y - g0.y) / len;
      *param = (1.0 - h) * guide->params[k - 1] + h * guide->params[k];
      return 1;
    }
  }
  return 0;
}

int tiltModeGuideCurves(PathList* run, TiltGuideNode* guides, MachiningParams* params,
                        TiltGuideNode** usedNode) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -20;
  Point3D axis = directState.rememberedAxis;
  int first = 0;
  int last = 0;
  int start = 0;
  while (tiltNextRunByClass(run, start, &first, &last) == 1) {
    Point3D found{};
    TiltGuideNode* node = tiltGuideAxis(run, first, last, guides, &found);
    if (node != nullptr) {
      axis = found;
      if (usedNode != nullptr) *usedNode = node;
    }
    for (int i = first; i <= last; ++i) run->axes[i] = axis;
    directState.rememberedAxis = axis;
    start = last + 1;
  }
  return tiltHolderCheckAfter(params, run);
}

int tiltModeRunChord(PathList* run, MachiningParams* params, int reverse, int modelCheck) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -20;
  if (run->count < 2) return -1;
  const Point3D& a = run->positions[0];
  const Point3D& b = run->positions[run->count - 1];
  Point3D d{b.x - a.x, b.y - a.y, 0.0};
  const double len = std::hypot(d.x, d.y);
  if (len < kTinyTol) return -1;
  d = vecScale((reverse != 0 ? -1.0 : 1.0) / len, d);
  Point3D axis{};
  holderRotateToward(kVertical, d, params->tiltAngle, &axis);
  tiltSetAllAxes(run, axis);
  if (params->holderCheck5x == 0) return 1;

  PathList* copy = pathListNew(run->count, 1);
  if (copy == nullptr) return -1;
  if (modelCheck != 0) holderSetModelQuery(0);
  const int r = tiltChordCheck(run, params, modelCheck, copy);
  bool free = r >= 0;
  if (!free && (r != kHolderPathCollision || params->avoidCollisions != 0)) {
    if (directState.chordWarned == 0) {
      directState.chordWarned = 1;
      msgSendInt(9, kTiltMsgChordAvoid, "* Warning : avoidance", 0);
    }
    free = tiltChordSearch(run, params, modelCheck, d, copy);
  }
  pathListFree(copy);
  if (modelCheck != 0) holderSetModelQuery(1);
  if (free) return 1;
  run->count = 0;
  return -2;
}

void tiltRadialAxes(PathList* run, const Point3D& centre, double tilt, double maxTilt) {
  for (int i = 0; i < run->count; ++i) {
    const double dx = run->positions[i].x - centre.x;
    const double dy = run->positions[i].y - centre.y;
    const double r = std::hypot(dx, dy);
    if (r < kTinyTol) {
      msgSendInt(9, kTiltMsgOnTiltAxis, "* Warning: Distance to Tilt Curve = 0.0", 0);
      run->axes[i] = kVertical;
      run->axisSet[i] = 0;
      continue;
    }
    Point3D axis{};
    axisTurnToward(&axis, kVertical, Point3D{dx / r, dy / r, 0.0}, tilt);
    axisClampTilt(&axis, maxTilt);
    run->axes[i] = axis;
    run->axisSet[i] = 1;
  }
}

int tiltTurnAxesSideways(PathList* run, double angle) {
  if (!tiltAllSideNormals(run)) return -1;
  Point3D n{};
  for (int i = 0; i < run->count; ++i) {
    tiltSideNormal(run, i, &n);
    Point3D out{};
    axisTurnToward(&out, run->axes[i], n, angle);
    run->axes[i] = out;
  }
  return 1;
}

int tiltShiftPointsSideways(PathList* run, double offset) {
  if (!tiltAllSideNormals(run)) return -1;
  Point3D n{};
  for (int i = 0; i < run->count; ++i) {
    tiltSideNormal(run, i, &n);
    run->positions[i] = vecSub(run->positions[i], vecScale(offset, n));
  }
  return 1;
}

int tiltModeRadial(MachiningParams* params, PathList* run, double planeAngle, double sideOffset) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -20;
  axisSetEqualTol(params->axisCompareTol);
  tiltRadialAxes(run, csysToolOrigin(), params->tiltAngle, params->maxTilt);
  if (params->axisSmoothing != 0) axisFilletAngles(run, params->smoothInterval);
  if (planeAngle >= kTinyTol && tiltTurnAxesSideways(run, planeAngle) != 1) {
    msgSendInt(9, kTiltMsgVectors, "* Error calculating vectors", 0);
    return -2;
  }
  if (sideOffset >= kTinyTol && tiltShiftPointsSideways(run, sideOffset) != 1) return -2;
  return tiltHolderCheckAfter(params, run);
}

void tiltModesDirectResetState() { directState = TiltModesDirectState{}; }
