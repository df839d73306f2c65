// approach_macro.cpp - the macro record, the dispatcher over the kinds and the builder's switches.
#include "cycles/approach_macro.h"

#include <cmath>
#include <cstring>

#include "framework/memory.h"
#include "geometry/vec.h"

namespace {

// Threshold below which a length, a vector component, the step angle or the ramp length counts as
// zero throughout this file.
constexpr double kEps = 1e-5;
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kRunEndClass = 10;  // the last point of a cut run; the kind-8 ramp stays before it

// One state shared by every builder call. approachBuildMove sets shiftDistance and zeroes
// sideVector, rampLength picks the ramp-over-length path for kinds 8 and 28, and
// approachShiftMacroZ reads sideVector.
struct BuilderState {
  char approachFile[kMacroNameSize] = {};
  char retractFile[kMacroNameSize] = {};
  int straightRetract = 0;
  int rampFlag = 0;
  double shiftDistance = 0;
  double rampLength = 0;
  Point3D sideVector = {0, 0, 0};
};
BuilderState builder;

// The arc kinds size their point array from the step angle, so they need a step angle above kEps.
bool isArcKind(int kind) {
  return kind == 1 || kind == 3 || kind == 10 || kind == 16 || kind == 21 || kind == 23 ||
         kind == 26 || kind == 27;
}
// A retract given one of these kinds gets a one-point macro holding only its start point.
bool isApproachOnly(int kind) {
  return kind == 6 || kind == 7 || kind == 8 || kind == 13 || kind == 28;
}
bool isTableKind(int kind) {
  return (kind >= 0 && kind <= 16) || (kind >= 20 && kind <= 28) || kind == 100;
}

// Returns a pointer to the name's terminating null on success. A null name or one of
// kMacroNameSize characters or more empties the buffer and returns null.
const char* keepName(char* buffer, const char* name) {
  if (name == nullptr) {
    buffer[0] = '\0';
    return nullptr;
  }
  const std::size_t n = std::strlen(name);
  if (n >= static_cast<std::size_t>(kMacroNameSize)) {
    buffer[0] = '\0';  // a name that does not fit is refused, never cut short
    return nullptr;
  }
  std::memcpy(buffer, name, n + 1);
  return name + n;
}

// Allocates a zeroed macro and its points and frees the macro if the points fail. The first point
// is p, the default shift axis is +Z, and direction is the unit vector from d to p. For p=(0,0,3)
// and d=(0,0,1), the direction is (0,0,1). When p and d lie within 1e-5 of each other, the
// direction is zero.
MoveMacro* newMacro(int type, int kind, int capacity, const Point3D& p, const Point3D& d) {
  auto* m = static_cast<MoveMacro*>(memAllocZero(sizeof(MoveMacro)));
  if (m == nullptr) return nullptr;
  m->points = static_cast<Point3D*>(memAllocZero(sizeof(Point3D) * capacity));
  if (m->points == nullptr) {
    memFree(m);
    return nullptr;
  }
  m->type = type;
  m->kind = kind;
  m->capacity = capacity;
  m->shiftVector = {0, 0, 1};
  const Point3D v = vecSub(p, d);
  const double len = vecLength(v);
  m->direction = len < kEps ? Point3D{0, 0, 0} : vecScale(1.0 / len, v);
  m->points[0] = p;
  m->count = 1;
  return m;
}

// The ramp over the first stretch of the ramp length: kind 8 runs to the end of its cut run, kind
// 28 (with the tool axes) to the path's last point.
MoveMacro* rampOverLength(const PathList* path, int index, const ApproachParams* a, int kind) {
  if (path == nullptr || index < 0 || index >= path->count) return nullptr;
  int last = path->count - 1;
  // Kind 8 stops before the first run-end point after index. With index 4 and class 10 at point 9,
  // last is 8. Without a run end, last stays at the path's end.
  if (kind == 8) {
    for (int j = index + 1; j < path->count; ++j) {
      if (pathListClass(path, j) == kRunEndClass) {
        last = j - 1;
        break;
      }
    }
  }
  return approachBuildPathRamp(path, index, last, a->approachIncline, a->plungeHeight,
                               builder.rampLength, kind == 28 ? 1 : 0);
}

}  // namespace

// Capacities below 1 are refused because newMacro always writes points[0].
MoveMacro* approachNewMacro(int type, int kind, int capacity, const Point3D& p, const Point3D& d) {
  return capacity < 1 ? nullptr : newMacro(type, kind, capacity, p, d);
}

// Frees the points, the axes and each text line of the linked list. A null macro is ignored.
void approachFreeMove(MoveMacro* macro) {
  if (macro == nullptr) return;
  memFree(macro->points);
  memFree(macro->axes);
  MacroTextLine* line = macro->lines;
  while (line != nullptr) {
    MacroTextLine* next = line->next;
    memFree(line->text);
    memFree(line);
    line = next;
  }
  memFree(macro);
}

void approachShiftByVector(const MoveMacro* macro, Point3D* point) {
  const Point3D& s = macro->shiftVector;
  // A shift axis whose components are all below 1e-5 leaves the point unmoved. Otherwise the point
  // moves by shiftFactor times the axis.
  if (std::fabs(s.x) < kEps && std::fabs(s.y) < kEps && std::fabs(s.z) < kEps) return;
  *point = vecAdd(*point, vecScale(macro->shiftFactor, s));
}

MoveMacro* approachBuildMove(int type, const Point3D& p, const Point3D& d, ApproachParams* a,
                             int sense, const PathList* path, int index, const Point3D* x) {
  if (a == nullptr) return nullptr;
  // An axis or target shorter than 1e-5 is taken as none: a unit vector of it has no direction.
  if (x != nullptr && vecLength(*x) < kEps) x = nullptr;
  int kind;
  double l;
  double incline;
  double turn;
  double shift;
  if (type == kMacroApproach) {
    kind = a->approachKind;
    // Kinds 8, 12, 13 and 100 keep the previous shift distance and skip the length check. For the
    // other kinds, a length of 1e-5 or less builds nothing. Kind 16 without an axis falls back to
    // kind 0, and the fallback is written into a.
    if (kind != 8 && kind != 12 && kind != 13 && kind != 100) {
      builder.shiftDistance = a->approachShift;
      if (a->approachLength <= kEps) return nullptr;
      if (kind == 16 && x == nullptr) a->approachKind = static_cast<std::int16_t>(kind = 0);
    }
    // An approach is built with the sense reversed.
    sense = -sense;
    if (kind == 100) return macroLoadFile(type, p, d, a, approachMacroFile());
    if (kind == 6) {
      return approachBuildHelix(p, a->helixRadius, a->stepAngle, a->approachIncline,
                                a->helixDirection, a->plungeHeight);
    }
    // A stored ramp length above kEps sends kinds 8 and 28 to the ramp over that length, ahead of
    // their contour ramps.
    if ((kind == 8 || kind == 28) && builder.rampLength > kEps)
      return rampOverLength(path, index, a, kind);
    if (kind == 8)
      return approachBuildContourRamp(path, index, a->approachIncline, a->plungeHeight);
    if (kind == 28) {
      return approachBuildContourRamp2(path, index, a->approachIncline, a->plungeHeight);
    }
    if (kind == 13) return approachBuildRampFromEnd(path, a->approachIncline, a->plungeHeight);
    // Kind 7 becomes a vertical move as long as the plunge height, and this also changes the
    // caller's parameters.
    if (kind == 7) {
      a->approachKind = static_cast<std::int16_t>(kind = 0);
      a->approachLength = a->plungeHeight;
    }
    l = a->approachLength;
    incline = a->approachIncline;
    turn = a->approachTurn;
    shift = a->approachShift;
  } else {
    kind = a->retractKind;
    // A file retract returns before shiftDistance is set, so the value from the previous build
    // stays.
    if (kind == 100) return macroLoadFile(type, p, d, a, approachRetractFile());
    builder.shiftDistance = a->retractShift;
    // The retract takes no length check, unlike the approach.
    if (kind == 12 && x == nullptr) a->retractKind = static_cast<std::int16_t>(kind = 0);
    l = a->retractLength;
    incline = a->retractIncline;
    turn = a->retractTurn;
    shift = a->retractShift;
  }
  // The capacity of an arc, 2 + trunc(2 pi / step angle), needs a step angle above 1e-5.
  if (isArcKind(kind) && !(a->stepAngle > kEps)) return nullptr;

  // For a step angle of 0.1, 2π/0.1 = 62.83 truncates to 62, which gives a capacity of 64. Line
  // kinds hold a start and an end point.
  int capacity = 2;
  if (isArcKind(kind)) {
    capacity = 2 + static_cast<int>(std::trunc(kVecTwoPi / a->stepAngle));
  } else if (type == kMacroRetract && (isApproachOnly(kind) || !isTableKind(kind))) {
    capacity = 1;  // a retract of an approach-only or unknown kind holds only its end point
  }
  MoveMacro* m = newMacro(type, kind, capacity, p, d);
  if (m == nullptr) return nullptr;
  // The side vector is cleared on each build, so a side vector stored earlier never reaches
  // approachShiftMacroZ after a new macro is built.
  builder.sideVector = Point3D{0, 0, 0};
  const double w = a->stepAngle;
  const double e = a->endAngle;
  const int s = sense;
  // Kinds 5 and 22 use a right angle in place of the incline.
  const double ang = (kind == 5 || kind == 22) ? kHalfPi : incline;
  // A one-point macro skips the switch, and a kind without a case keeps only its start point.
  if (capacity > 1) {
    switch (kind) {
      case 0: approachAddVertical(m, p, l); break;
      case 1: approachAddArc(m, l, w, e, p, d); break;
      case 2: approachAddTiltedLine(m, l, ang, p, d); break;
      case 3: approachAddTangentArc(m, l, w, e, s, d, p); break;
      case 4:
      case 5: approachAddSideLine(m, l, ang, s, d, p); break;
      case 9: approachAddLevelLine(m, l, ang, p, d); break;
      case 10: approachAddArcOnPath(m, path, l, w, e, p, d); break;
      case 11: approachAddYStep(m, l, s, p, d); break;
      case 12: approachAddTarget(m, p, x); break;
      case 14: approachAddTurnedSideLine(m, l, turn, ang, s, d, p); break;
      case 15: approachAddProjected(m, l, p); break;
      case 16: approachAddBlendArc(m, d, 0.0, w, x, p); break;
      case 20: approachAddAlongAxis(m, x, p, l); break;
      case 21: approachAddArcInAxisPlane(m, x, l, w, e, p, d); break;
      case 22:
      case 24: approachAddSideLineBent(m, d, p, x, l, ang, s); break;
      case 23: approachAddTangentArcBent(m, d, x, l, w, e, s, p); break;
      case 25: approachAddTiltedLineAxis(m, p, d, l, ang, x); break;
      case 26: approachAddAxisArc(m, x, p, d, l, w, e, s); break;
      case 27: approachAddArcOrPathAxis(m, path, l, w, e, x, d, p); break;
      default: break;
    }
  }
  // A negative shift is stored as 0, so approachShiftByVector never moves a point backwards.
  m->shiftFactor = shift >= 0 ? shift : 0.0;
  return m;
}

MoveMacro* retractBuildMacro(const SurfaceModel* /*model*/, int type, const Point3D& p,
                             const Point3D& d, const ApproachParams* a, int sense,
                             const PathList* path, int index, const Point3D* axis) {
  if (a == nullptr) return nullptr;
  // The parameters are copied because approachBuildMove writes kind fallbacks into them, and the
  // caller's set must stay unchanged.
  ApproachParams copy = *a;
  const Point3D* x = nullptr;
  Point3D axisCopy{};
  if (axis != nullptr) {
    axisCopy = *axis;
    x = &axisCopy;
  }
  MoveMacro* m = approachBuildMove(type, p, d, &copy, sense, path, index, x);
  // The given axis replaces the default +Z shift axis, even when approachBuildMove dropped it as
  // too short.
  if (m != nullptr && axis != nullptr) m->shiftVector = *axis;
  return m;
}

const char* approachSetMacroFile(const char* name) { return keepName(builder.approachFile, name); }
const char* approachSetRetractFile(const char* name) { return keepName(builder.retractFile, name); }
const char* approachMacroFile() { return builder.approachFile; }
const char* approachRetractFile() { return builder.retractFile; }
void approachSetStraightRetract(int flag) { builder.straightRetract = flag; }
int approachStraightRetract() { return builder.straightRetract; }
void approachSetRampFlag(int flag) { builder.rampFlag = flag; }
int approachRampFlag() { return builder.rampFlag; }
double approachShiftDistance() { return builder.shiftDistance; }
// Returns the stored shift distance and clears it, so a second call gives 0 until the next build
// sets it again.
double approachTakeShiftDistance() {
  const double d = builder.shiftDistance;
  builder.shiftDistance = 0;
  return d;
}

void approachSetRampLength(double length) { builder.rampLength = length; }
double approachRampLength() { return builder.rampLength; }
void approachSetSideVector(const Point3D& side) { builder.sideVector = side; }
Point3D approachSideVector() { return builder.sideVector; }

int approachShiftMacroZ(double shift, MoveMacro* macro) {
  // Appends one point, so it needs a built macro with a free slot and returns 0 otherwise.
  if (macro == nullptr || macro->count < 1 || macro->count >= macro->capacity) return 0;
  // The first point moves by shift along the side vector. It then moves along the unit shift axis
  // to the last point's level. For a first point (0,0,0), side (1,0,0), shift 2, axis (0,0,1) and
  // last point (5,0,7), this gives (2,0,0) and then (2,0,7).
  Point3D q = vecAdd(macro->points[0], vecScale(shift, builder.sideVector));
  const Point3D& s = macro->shiftVector;
  const double len = vecLength(s);
  if (len >= kEps) {
    const Point3D unit = vecScale(1.0 / len, s);
    const Point3D toLast = vecSub(macro->points[macro->count - 1], q);
    q = vecAdd(q, vecScale(vecDot(toLast, unit), unit));
  }
  // The new point repeats the last point's tool axis when the macro has axes.
  if (macro->axes != nullptr) macro->axes[macro->count] = macro->axes[macro->count - 1];
  macro->points[macro->count++] = q;
  return 1;
}

void approachClearParams(FinishApproachBlock* block) {
  if (block == nullptr) return;
  block->approachKind = 0;
  block->retractKind = 0;
  block->flag1 = 0;
  block->flag2 = 0;
  // Each value slot is zeroed.
  for (double& v : block->values) v = 0;
}

void approachResetState() {
  // The file names stay from one run to the next until a new one is stored, and the two switches
  // stay until their setters clear them.
  builder.shiftDistance = 0;
  builder.rampLength = 0;
  builder.sideVector = Point3D{0, 0, 0};
}
