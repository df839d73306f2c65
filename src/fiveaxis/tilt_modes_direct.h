// tilt_modes_direct.h - tilt modes 8, 9 and 10, each giving axes by one direct rule: the axis of
// a guide path that crosses the run (8), one axis along the run's chord turned until the holder is
// free (9), and radial axes away from the vertical axis of the tool system with an optional side
// angle and side offset (10).
//
// Run state (tiltModesDirectResetState, at every run start): mode 8's remembered axis and mode 9's
// warning flag.
#pragma once

#include "geometry/vec.h"

struct PathList;
struct MachiningParams;

// Messages (level 9): the holder check of modes 8 and 10 found a collision (6007, then 6012); a
// point of mode 10 lies on the vertical axis through the tool system's origin; mode 9 searches
// other directions (once per run); mode 10 cannot turn a vertical axis sideways.
inline constexpr int kTiltMsgOnTiltAxis = 6010;
inline constexpr int kTiltMsgChordAvoid = 6011;
inline constexpr int kTiltMsgVectors = 6062;
// Mode 9 turns the chord direction by up to this many whole degrees each way.
inline constexpr int kTiltChordTurnMaxDeg = 45;

// A guide path of mode 8: a path with tool axes and rising parameters. The list is the tilt
// record's guidePaths; the caller owns the nodes and their paths.
struct TiltGuideNode {
  TiltGuideNode* next;
  PathList* path;
};

// Mode 8. Every cut run of run (classes 2 and 10 end one) takes the axis, at the crossing, of the
// first guide path that crosses it in plan; a run no guide crosses keeps the axis found last in
// this call, or the remembered axis of the previous call (vertical at a run start). *usedNode
// (may be null) is the guide node used last. With the holder check on ("*COLL_CHECK_5AX") a
// collision gives messages 6007 and 6012 and -2. Returns 1; -20 for null arguments or a run
// without axes.
int tiltModeGuideCurves(PathList* run, TiltGuideNode* guides, MachiningParams* params,
                        TiltGuideNode** usedNode);
// The parameter of the guide path where it first crosses the run's moves first..last in plan
// (guide segments in order, then run segments). Returns 1 with *param; 0 when they do not cross.
int tiltGuideCrossingParam(const PathList* guide, const PathList* run, int first, int last,
                           double* param);
// The next run at or after start of points whose class is neither 2 nor 10: tiltNextCutRun
// (cut_run.h) under mode 8's name and argument order. Returns 1 with first and last; 0 when there
// is none.
int tiltNextRunByClass(const PathList* run, int start, int* first, int* last);

// Mode 9. Every point gets (0, 0, 1) turned by "*TILT_ANGLE" toward the plan chord from the first
// to the last point (negated with reverse). With the holder check on and a collision, the chord
// direction is turned about the vertical by -1, +1, -2, +2 ... 45 degrees until the run is free
// (message 6011 once per run); with modelCheck the holder model is asked as well, and a
// collision it finds cannot be avoided. Returns 1; -1 fewer than 2 points or a chord shorter than
// 0.00001 (run unchanged); -2 no free direction (the run is emptied); -20 null arguments or a
// run without axes.
int tiltModeRunChord(PathList* run, MachiningParams* params, int reverse, int modelCheck);

// Mode 10 with side angle planeAngle (radians) and side offset sideOffset: the axes lean away
// from the vertical axis through the tool system's origin, which the computation, centred on the
// part across the tool axis for precision (csysCentreOnPart), finds at csysToolOrigin, not at its
// own 0. Returns 1; -2 when a vertical axis cannot be turned or shifted sideways (6062 for the
// turn), or the holder check found a collision (6007, 6012); -20 null arguments or a run without
// axes.
int tiltModeRadial(MachiningParams* params, PathList* run, double planeAngle, double sideOffset);
// Every axis (0, 0, 1) turned by tilt toward the plan direction of its point from centre (the
// tool system's origin in the run's coordinates), limited to maxTilt, byte 1; a point on the
// vertical axis through centre gets (0, 0, 1), byte 0 and message 6010.
void tiltRadialAxes(PathList* run, const Point3D& centre, double tilt, double maxTilt);
// Every axis a turned by angle toward unit((0, 0, 1) x a). Returns 1; -1 when an axis is vertical
// (run unchanged).
int tiltTurnAxesSideways(PathList* run, double angle);
// Every point P moved to P - offset unit((0, 0, 1) x axis). Returns 1; -1 when an axis is vertical
// (run unchanged).
int tiltShiftPointsSideways(PathList* run, double offset);

// Run-start reset: mode 8's remembered axis vertical, mode 9's warning not sent.
void tiltModesDirectResetState();
