// tilt_modes_crange.h - tilt mode 11: every axis leans sideways of the direction of travel, and
// with the holder check the azimuth (C) of the axes is searched inside a window round the
// sideways C, widened twice when no collision-free C is found. A run that starts where the
// previous one ended starts from its last axis, so C stays continuous between runs.
//
// Run state (tiltModeCRangeResetState, at every run start): the end of the previous run.
#pragma once

struct PathList;
struct MachiningParams;
struct SurfaceModel;
struct AxisAngleTable;

// Messages (level 9): the window was widened; a run with no collision-free C is skipped; the
// search changed the tilt to one value, or to values between two.
inline constexpr int kTiltMsgCRangeWidened = 7100;
inline constexpr int kTiltMsgCRangeSkip = 7101;
inline constexpr int kTiltMsgTiltChanged = 7102;
inline constexpr int kTiltMsgTiltVaries = 7103;
// The widest half-width of the C window (just under a quarter turn), and the attempts.
inline constexpr double kTiltCRangeMax = 1.5707963267948966 - 0.00001;
inline constexpr int kTiltCRangeAttempts = 3;
// A run starting closer than this in plan to the end of the previous one continues its C; a first
// axis further than this angle from the previous last one makes the result 2.
inline constexpr double kTiltCRangeJoinDist = 0.2;
inline constexpr double kTiltCRangeAxisChange = 0.02;
// Angle step of the interpolated axes between the points.
inline constexpr double kTiltCRangeStep = 0.035;

// Mode 11 on one cut run (which must have axes): with sideways set the axes lean by "*TILT_ANGLE"
// to side (+1 left, -1 right) of the travel; with the holder check on ("*COLL_CHECK_5AX") the C
// of every axis is searched within halfWidth (radians) of it, by also shifting the tilt when widen
// ("*ATEST") is set; the half-width doubles (7100) up to kTiltCRangeMax, at most
// kTiltCRangeAttempts tries. Returns 1; 2 when the run's first axis changed against the end of the
// previous run; when no free C is found the run is emptied (7101) and the result is 1 with
// collContinue set ("*COLL_CONTINUE": the user asked to skip such runs), else -2 or the negative
// result of the angle interpolation; -1 when the sideways tilt or the angle table cannot be made
// (run unchanged); -20 null arguments or a run without axes. The model gives the cutter radius of
// the sideways tilt (the run parameters' tool radius without one).
int tiltModeCRange(SurfaceModel* model, PathList* run, MachiningParams* params, int side,
                   double halfWidth, int collContinue, int widen, int sideways);

// The smallest and largest tilt of the table's entries in degrees: 7102 with the largest when
// they differ by less than 0.00001, else 7103 with both.
void tiltReportTiltRange(const AxisAngleTable* table);

// Run-start reset: no previous run remembered.
void tiltModeCRangeResetState();
