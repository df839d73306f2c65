// link_curve.h - smooth 3D links between two toolpath pieces: a cubic Bezier curve that leaves the
// end of one pass the way the tool arrived and meets the next pass the way it will leave, its
// adaptive conversion to a polyline (for any cubic spline) and the length limits that reject a
// link. The emitter drops the cutter along the link as a guide curve; the five-axis code takes the
// polyline.
//
// Run state (lcurveResetState): the link-length limit.
#pragma once

#include "geometry/guide_curve.h"
#include "geometry/spline.h"
#include "geometry/vec.h"

// Message number and level of memory exhaustion in this module.
inline constexpr int kLcurveMsgNoMemory = 2;
// Depth of the subdivision stack: an interval with this many intervals below it is taken as flat.
inline constexpr int kLcurveStackDepth = 10;

// The power-basis coefficients of the cubic Bezier with control values a, b, c, d: a, 3(b - a),
// 3(a - 2b + c), 3(b - c) - a + d, in a new array of four doubles (memFree). Null when memory runs
// out.
double* lcurveBezierCoeffs(double a, double b, double c, double d);

// A one-segment spline (knots 0 and length) of the Bezier with control points p[0..3]; freed with
// splFree. Null, with message 2 at level 9, when memory runs out.
CubicSpline* lcurveBezierSpline(const Point3D p[4], double length);

// The link from P, reached coming from A, to Q, left toward B, for the radius r: u = (P - A)/|P -
// A| and v = (Q - B)/|Q - B|; v is negated when |u + v| < 1e-5 (the link then arrives at Q moving
// along v, backwards); the handle length is h = 8r / (3|u + v|) and the control points are P,
// P + h u, Q + h v, Q. Null when either direction is shorter than 1e-5 or memory runs out.
CubicSpline* lcurveNewCubic(const Point3D& P, const Point3D& A, const Point3D& Q, const Point3D& B,
                            double r);

// The point of one spline segment at local t (Horner per coordinate).
void lcurveSegEval(double t, Point3D* out, const SplineSegment* seg);

// Whether M lies flat enough between A and B for the tolerance: 0 when the path turns by more than
// 90 degrees at M; 1 when the cross product of the two legs or their sum is nearly zero (squares
// below 1e-5); else 1 when the height of M above the chord is within tolerance, 0 when not. The
// height goes to *height where it is computed. The first shortcut is absolute: a short piece
// (chord c) may pass with a height up to sqrt(1e-5) / c, more than the tolerance.
int lcurveFlatEnough(const Point3D& A, const Point3D& M, const Point3D& B, double tolerance,
                     double* height);

// The polyline of the spline: its start and the ends of the subdivision intervals of each segment,
// halved until flat to the tolerance (lcurveFlatEnough) or until ten intervals wait below one on
// the subdivision stack (then taken as it is, with one warning per call). *out is a new array
// (memFree) of *count points; a spline without segments gives no points (null, 0). Returns 0; -1
// when memory runs out (message 2, level 9; *out null, *count 0).
int curve3DApprox(const CubicSpline* spline, double tolerance, Point3D** out, int* count);

// Length of the polyline summed up while it stays within limit, into *length. Returns 0 when the
// whole length does not exceed limit; -1 when it does (*length then holds the sum up to the point
// that passed the limit).
int lcurveLengthWithin(const Point3D* points, int count, double limit, double* length);

// The link of lcurveNewCubic as a polyline within the tolerance (curve3DApprox), into *out
// (memFree) and *count. Returns 0; -1 with no points when the curve cannot be built, memory runs
// out or the polyline is longer than |PQ| + 2r.
int lcurvePolyline(const Point3D& P, const Point3D& A, const Point3D& Q, const Point3D& B, double r,
                   double tolerance, Point3D** out, int* count);

// The link from P (reached coming from the point that startRecord begins with) to Q (left toward B)
// as a guide curve of kind 'p' with the polyline's heights, radius |PQ| / 2 and tolerance 0.01;
// with sag set, lowered toward the middle point by up to the radius (a V). Null when |PQ| is below
// 0.01 times the link-length limit, when the link is rejected or fails lcurveLengthOk, or when
// memory runs out. The caller frees it with guideFree.
GuideCurve* lcurveGuide(const Point3D& P, const Point3D* startRecord, const Point3D& Q,
                        const Point3D& B, int sag);

// Sets the link-length limit (0: none).
void lcurveSetMaxLength(double length);
// The link-length limit.
double lcurveMaxLength();
// 1 when no limit is set (below 1e-5) or the curve is not longer than six times the limit; else 0.
int lcurveLengthOk(const GuideCurve* curve);

// Run-start reset: no link-length limit.
void lcurveResetState();
