// tilt_contour.h - tilt mode 4: the tool leans toward a contour that runs beside the toolpath at
// a fixed distance, the plan contour of the region path offset to the machining side. Every point
// aims in plan at the nearest point of that offset contour; where no offset can be formed, the
// points aim at the centre of the contour's box. The offset contour also goes out for inspection,
// as an auxiliary contour on layer 41 and as the exchange file kTiltOffsetFile in the run's
// folder. Rules 1 to 3 of the mode (tilt_contour_rules.h) stand on the same offset.
//
// Run state (tiltContourResetState): the corner-rounding settings and the test switches.
#pragma once

#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;
struct SurfaceModel;

// The offset contour of every call is written to this file in the run's folder (geoDumpPath;
// outside a run nothing is written).
inline constexpr const char* kTiltOffsetFile = "offset.qdx";
// Message of an offset contour that could not be made (level 9).
inline constexpr int kTiltMsgOffsetProblem = 6014;
// A distance below kTiltOffsetMinDist counts as kTiltOffsetZeroDist.
inline constexpr double kTiltOffsetMinDist = 0.00001;
inline constexpr double kTiltOffsetZeroDist = 0.1;
// Plan length between two sampled points of the target search.
inline constexpr double kTiltOffsetSampleStep = 2.5;
// A point closer to its target than this has no direction: it keeps the previous point's axis
// (the vertical for the first point).
inline constexpr double kTiltOffsetMinTarget = 0.00001;
// Corner rounding at load: off, traced height 400, corner radius 10.
inline constexpr double kTiltPivotHeightAtLoad = 400.0;
inline constexpr double kTiltPivotRadiusAtLoad = 10.0;

// Mode 4: every axis of the run turned from the vertical toward its offset-contour direction by
// params->tiltAngle, limited to params->maxTilt, then smoothed (and its corners rounded while
// the corner-rounding switch is on). The contour is the region path's (when it has points), else
// the run's own; side 1 offsets to the left of the direction of travel, any other value to the
// right. With params->holderCheck5x on, a holder collision makes the distance half as large and
// tries again, six attempts in all. Returns 1; 2 when the offset failed and the points aim at the
// box centre instead; -2 when the offset could not be made (message 6014, run emptied) or every
// attempt collided (messages 6007, 6012); -1 for a null run, a run without axes or null params.
int tiltModeOffsetContour(SurfaceModel* model, PathList* run, MachiningParams* params,
                          PathList* regionPath, int side, double distance);

// Stores the corner-rounding settings ("*PIVOT_SMOOTH", "*PIVOT_HEIGHT", "*PVALUE").
void tiltSetPivotSmoothing(int on, double height, double radius);

// tiltTowardOffsetContour over the whole path with its own plan contour. A distance below
// kTiltOffsetMinDist becomes kTiltOffsetZeroDist; the contour leaves out the points that the
// thinning finds removable (maximum chord 10000, deviation 0.1); the path's classes are as they
// came afterwards. Returns the result of tiltTowardOffsetContour; 0 for a path without a point
// of a class other than 2 (nothing to aim) and -1 for a null path or no memory.
int tiltOffsetOwnContour(PathList* path, int side, double distance);
// The same with the contour taken from contourPath, whose classes are as they came afterwards.
int tiltOffsetPathContour(PathList* run, int side, double distance, PathList* contourPath);

// Builds the plan contour of the source points (contourPath's, else first..last of path; the
// first segment to the second point, then one to each later point not of class 3), offsets it by
// distance to side (+1 left, -1 right) with room for 4 segments per segment, shows and writes
// the offset contour, and leaves in every axis of first..last (of the whole path when
// contourPath is given) the horizontal unit direction to its target on the offset contour. The
// targets are found at sampled points (the first, the last and every kTiltOffsetSampleStep of
// plan length; a sampled point on the contour ends the sampling) and interpolated by plan length
// between them; points after the last sample take its target. The axis-set byte is 1 at every
// point with a target. Returns 1 offset contour used; 2 no offset, the box centre used (fallback
// switch on); 0 no offset and the fallback off, or no contour to offset; -1 no memory or a null
// path or a range outside it (axes unchanged in every case below 1).
int tiltTowardOffsetContour(PathList* path, int first, int last, int side, double distance,
                            const PathList* contourPath);

// Writes the segments as an exchange file with one contour. Returns 1; -1 when the file cannot
// be created or written, or for a null name or segments.
int tiltWriteOffsetXchg(const char* fileName, const Seg2D* segs, int count);
// Sends the chain (first start and every end, at height z) as an auxiliary contour (layer 41).
void tiltShowOffsetContour(const Seg2D* segs, int count, double height);
// One segment of zero length at the centre of the box of the chain's first start and all its
// ends into out[0]. Returns 1; 0 for no segments.
int tiltOffsetFallbackCentre(int count, const Seg2D* segs, Seg2D* out);

// The centre fallback of a failed offset: on at load; nothing in the cycles switches it off.
void tiltSetOffsetFallback(int on);
// The loop splitting: off at load; nothing in the cycles switches it on. While on, the loops that
// the offset of a closed contour toward its inside splits off (tiltOffsetSetLoopStack) are target
// contours too: every point of the range takes the nearest of the offset contour and the loops;
// around each change of contour along the path, the points from the change outward that lie no
// nearer to their own contour than the point at the change aim at the offset of the path's stretch
// between the assigned points on either side (the nearest contour where that stretch has no
// offset). A sampled point on its target ends the sampling as without the switch.
void tiltSetOffsetLoopSplit(int on);

// Run-start reset: corner rounding off with its values at load, the fallback on, no loop
// splitting.
void tiltContourResetState();
