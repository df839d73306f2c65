// tilt_curves.h - tilt modes 3 and 5: every axis of a cut run aimed at the user's tilt curves.
// Mode 3 leans toward the nearest point of one curve (or points straight at it), mode 5 leans away
// from all curves at once, the nearer weighing more. A second rule pairs run and curve by relative
// arc length instead of by nearness. The tilt driver calls the four handlers.
//
// The curve that mode 3 and both arc-length rules use is the head of the list, which is the last
// curve of the file (tilt_curve_file.h). "through" ("*TILT_THROUGH") forms the axis from a
// direction d toward or away from a curve point: 1 the axis is d itself; 2 the vertical turned
// toward d by the tilt angle, never beyond d; any other value the vertical turned by exactly the
// tilt angle. With any value but 1 the tilt is then limited to the tilt angle. "shortest3D"
// ("*TILT_SHORTEST_3D") takes the nearest curve point in space, else the nearest in plan, whose
// distance is then measured in space. Every axis is finally limited to "*TILT_MAX".
//
// Run state (tiltCurvesResetState): the curve-spline switch.
#pragma once

#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;
struct TiltCurve;

// Message of a point that lies on its curve (level 9): it gets a vertical axis (mode 3, the
// arc-length rules) or leaves that curve out (mode 5).
inline constexpr int kTiltMsgCurveDistZero = 6010;
// A point closer to its curve point than this has no direction to it.
inline constexpr double kTiltCurveMinDist = 0.00001;
// The arc-length rules' signs: toward the curve (mode 3) or away from it (mode 5).
inline constexpr int kTiltCurveToward = 1;
inline constexpr int kTiltCurveAway = 2;

// ---- the handlers -------------------------------------------------------------------------------
// Each sets the equal-axes tolerance to params->axisCompareTol ("*COMP_AXVAL"), sets the axes by
// its rule (axis-set byte 1 where an axis was formed, 0 where a point got the vertical), then
// fillets the C angles with params->smoothInterval when params->axisSmoothing is on (mode 5
// without smoothing blends stretches of equal axes instead), and finally, when
// params->holderCheck5x is on, checks the run's holder (messages 6007 and 6012 on a collision).
// Return 1; -2 after a holder collision; -1 when memory runs out (axes left as they came) or for
// a null run, a run without axes or null params.

// Mode 3: toward the nearest point of the list's first curve. A missing list or a curve without
// points gives every point message 6010 and the vertical.
int tiltModeTowardCurve(PathList* run, const TiltCurve* curves, MachiningParams* params,
                        int through, int shortest3D);
// Mode 5: away from all curves, each weighed by 1 / distance^3. Every curve of the list counts;
// a curve without points is left out.
int tiltModeAwayFromTiltCurves(PathList* run, const TiltCurve* curves, MachiningParams* params,
                               int through, int shortest3D);
// Modes 3 and 5 by relative arc length: point i of the run aims at the position of the first
// curve at the same share of its length (from the curve's end with reverse set). No job reaches
// them: nothing sets the curve rule that selects them (docs/departures.md, second list).
int tiltModeTowardByLength(PathList* run, const TiltCurve* curves, MachiningParams* params,
                           int reverse);
int tiltModeAwayByLength(PathList* run, const TiltCurve* curves, MachiningParams* params,
                         int reverse);

// ---- the rules ----------------------------------------------------------------------------------

// The vertical turned toward sign x unit(target - point) by angle: with capped set stopping at
// that direction (an upward direction gives the vertical), otherwise by exactly the angle. Returns
// 1; 0 (out unchanged) when target and point are closer than kTiltCurveMinDist.
int tiltAxisTowardPoint(double angle, int sign, int capped, Point3D* out, const Point3D& target,
                        const Point3D& point);
// Mode 3's axes toward curve (null or empty: every point 6010 and vertical). While the
// curve-spline switch is on and the curve has more than 2 points, each axis starts from the
// curve's up vector (the vertical made perpendicular to the tangent of a spline through the
// curve at the nearest point) instead of the vertical. Returns 1; -1 for a null run or params.
int tiltCurveNearestAxes(PathList* run, const MachiningParams* params, const TiltCurve* curve,
                         int through, int shortest3D);
// Mode 5's axes away from every curve of the list. A point for which no curve is left keeps its
// axis with byte 0; for two equal pulls that cancel it gets the vertical. Returns 1; -1 for a
// null run or params, or when memory runs out (axes unchanged).
int tiltCurveAwayAxes(PathList* run, const MachiningParams* params, const TiltCurve* curves,
                      int through, int shortest3D);
// The arc-length rule with sign kTiltCurveToward or kTiltCurveAway. A run whose first and last
// parameters coincide within kTiltCurveMinDist, a curve without points and a parameter beyond the
// curve count as distance 0 (6010, vertical). Returns 1; -1 for a null run or params, or when
// memory runs out (axes unchanged).
int tiltCurveByLengthAxes(const TiltCurve* curve, PathList* run, const MachiningParams* params,
                          int sign, int reverse);
// path = the curve's points with their cumulative 3D lengths as parameters (path emptied first).
// Returns 1; -1 when an insert fails or an argument is null.
int tiltCurveToPathList(PathList* path, const TiltCurve* curve);
// When the curve's segment ending at index (1 for the first) is vertical in plan (its ends closer
// than kTiltCurveMinDist in XY), *inOut becomes its nearest point to point in space and the
// result is 1; otherwise 0 (also for an index outside the curve).
int tiltCurveNearestVertical(int index, const TiltCurve* curve, Point3D* inOut,
                             const Point3D& point);

// The curve-spline switch of mode 3 (off at load; nothing in the cycles sets it).
void tiltSetCurveSpline(int on);

// Run-start reset: the curve-spline switch off.
void tiltCurvesResetState();
