// emit_point.cpp - the point emitter and its output adapters.
#include "cycles/emit_point.h"

#include <cmath>

#include "cycles/approach_macro.h"
#include "cycles/emit_stock_floor.h"
#include "geometry/csys.h"
#include "output/out3d_moves.h"
#include "output/out3d_state.h"

namespace {

// Two moves count as the same only when every coordinate of position and axis differs by at most
// this.
constexpr double kEqualTol = 1e-5;
// pointBeforeLast moves on only when a new point differs from the last by at least this in some
// coordinate, so a repeated point does not collapse it onto lastPathPoint.
constexpr double kSamePathPoint = 0.001;

// emitter holds the callbacks and the last emitted point, axis and code; linkPath is a second
// path-point state for retract and link moves that sends through the same emitter.
EmitterState emitter;
EmitPathPointState linkPath;
// True while the rise up a leaning axis is being sent: the rise is itself a rapid and is sent as
// it is.
bool risingAlongAxis = false;

bool within(const Point3D& a, const Point3D& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

int emitPathPointOn(EmitPathPointState& s, const Point3D& p, int code);

// A rapid that would take a leaning cutter through stock goes up its axis first (the rise itself
// is sent as it is). 0, or the negative result of sending the rise.
int emitLeaningRise(EmitPathPointState& s, const Point3D& p, int code) {
  Point3D via, viaAxis;
  // Only rapids (code 0) are checked; the flag stops the rise, which comes back through
  // emitPathPointOn, from asking for a rise of its own.
  if (code != 0 || risingAlongAxis || emitStockLeaningRise(p, s.outputAxis, &via, &viaAxis) != 1) {
    return 0;
  }
  // The rise goes out with viaAxis; the caller's axis is put back so the target point goes with
  // its own.
  const Point3D axis = s.outputAxis;
  s.outputAxis = viaAxis;
  risingAlongAxis = true;
  const int r = emitPathPointOn(s, via, 0);
  risingAlongAxis = false;
  s.outputAxis = axis;
  // A failed rise is passed up; otherwise 0, and the caller goes on to send p.
  return r < 0 ? r : 0;
}

// Order: a possible rise, then the remembered points, then the stock map noted in tool
// coordinates, then axis and point mapped to the frame; the axis goes first because emitPoint
// compares against currentAxis.
int emitPathPointOn(EmitPathPointState& s, const Point3D& p, int code) {
  const int rise = emitLeaningRise(s, p, code);
  if (rise < 0) return rise;
  // The first point after a reset becomes both the last and the one before it.
  if (s.pathPointValid != 0) {
    if (std::fabs(p.x - s.lastPathPoint.x) >= kSamePathPoint ||
        std::fabs(p.y - s.lastPathPoint.y) >= kSamePathPoint ||
        std::fabs(p.z - s.lastPathPoint.z) >= kSamePathPoint) {
      s.pointBeforeLast = s.lastPathPoint;
    }
    s.lastPathPoint = p;
  } else {
    s.lastPathPoint = p;
    s.pointBeforeLast = p;
  }
  s.pathPointValid = 1;
  emitStockNotePoint(p, code, s.outputAxis);
  Point3D q = p;
  if (csysCurrent()->prepared != 0) csysToolToFrame(&q);
  Point3D a = s.outputAxis;
  csysToolDirToFrame(&a);
  emitToolAxis(a);
  return emitPoint(q, code);
}

}  // namespace

EmitterState& emitState() { return emitter; }
EmitPathPointState& retractPathState() { return linkPath; }

// Returns the point callback it installed.
EmitPointFn emitSetCallbacks(EmitPointFn point, EmitVoidFn literalStart, EmitVoidFn end) {
  emitter.point = point;
  emitter.literalStart = literalStart;
  emitter.end = end;
  return point;
}

void emitClearCallbacks() {
  emitter.point = nullptr;
  emitter.literalStart = nullptr;
  emitter.end = nullptr;
}

// Installing an axis callback also turns on five-axis output, which emitTakePointAxis requires.
void emitSetAxisCallback(EmitAxisFn axis) {
  emitter.axis = axis;
  emitter.fiveAxisOutput = 1;
}

int emitToolAxis(const Point3D& axis) {
  emitter.currentAxis = axis;
  if (emitter.axis != nullptr) {
    Point3D a = axis;
    if (emitter.axis(&a, 1) < 0) return -3;
  }
  return 0;
}

int emitPoint(const Point3D& position, int code) {
  // Negative codes are never dropped, and lastEmittedCode -1 after a reset means nothing was sent
  // yet; e.g. (1,2,3) with code 1 sent twice with the same axis reaches the callback once.
  if (code >= 0 && emitter.lastEmittedCode >= 0 &&
      within(position, emitter.lastEmitted, kEqualTol) &&
      within(emitter.currentAxis, emitter.lastEmittedAxis, kEqualTol)) {
    return 0;
  }
  // Recorded even with no point callback, so later repeats are still dropped.
  emitter.lastEmitted = position;
  emitter.lastEmittedAxis = emitter.currentAxis;
  emitter.lastEmittedCode = code;
  if (emitter.point != nullptr) {
    Point3D q = position;
    if (emitter.point(&q, code) < 0) return -3;
  }
  return 0;
}

int emitPathPoint(const Point3D& position, int code) {
  return emitPathPointOn(emitter.path, position, code);
}

int emitPointWithAxis(const Point3D& position, const Point3D& axis, int code) {
  emitter.path.outputAxis = axis;
  return emitPathPoint(position, code);
}

int retractEmitPathPoint(const Point3D& position, int code) {
  return emitPathPointOn(linkPath, position, code);
}

int retractEmitPointWithAxis(const Point3D& position, const Point3D& axis, int code) {
  linkPath.outputAxis = axis;
  return retractEmitPathPoint(position, code);
}

int emitNearLastPoint(const Point3D& point, double distance, int flag) {
  // 1 only when something was emitted, the flag is set and the straight distance is below the
  // limit.
  if (emitter.lastEmittedCode < 0 || flag == 0) return 0;
  return vecDistance(point, emitter.lastEmitted) < distance ? 1 : 0;
}

void emitCallEnd() {
  if (emitter.end != nullptr) emitter.end();
}

void emitEventA(int mask) {
  if ((mask & emitter.eventMask) != 0 && emitter.eventA != nullptr) emitter.eventA(mask, 0.0, 0.0);
}

void emitEventB(int mask) {
  if ((mask & emitter.eventMask) != 0 && emitter.eventB != nullptr) emitter.eventB(mask, 0.0, 0.0);
}

// 0 with out untouched when five-axis output is off, the path has no axes or index is out of
// range.
int emitTakePointAxis(Point3D* out, int index, const PathList* path) {
  if (emitter.fiveAxisOutput == 0 || path == nullptr || path->axes == nullptr || index < 0 ||
      index >= path->count) {
    return 0;
  }
  *out = path->axes[index];
  return 1;
}

double emitMacroFirstStep(const MoveMacro* macro) {
  // 1.0 for a missing macro or fewer than two points, else the first step's length but never below
  // 0.1.
  if (macro == nullptr || macro->count <= 1) return 1.0;
  return std::fmax(vecDistance(macro->points[0], macro->points[1]), 0.1);
}

int emitOut3dMove5Axis(Point3D* position, int code) { return out3dMove5Axis(*position, code); }
int emitOut3dMove3Axis(Point3D* position, int code) { return out3dMove3Axis(*position, code); }
// The flag is ignored and the result is always 0.
int emitOut3dSetToolAxis(Point3D* axis, int /*flag*/) {
  out3dSetToolAxis(*axis);
  return 0;
}
