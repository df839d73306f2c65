// fline_reweight.h - correction of the spline mode's cubic B-spline by control-point weights: the
// test of a tessellation against the corridor with the list of its crossings, the marking of the
// control points that govern a crossing, the weight rule and the section-wise escalation of the
// weights until each section lies strictly inside the corridor.
#pragma once

#include <vector>

#include "freeline/fline_bspline.h"
#include "freeline/fline_corridor.h"
#include "geometry/vec.h"

// Sides of a recorded crossing: the polyline at or below the lower bound, at or above the upper.
inline constexpr int kFlineSideLower = 1;
inline constexpr int kFlineSideUpper = 2;
// How far the polyline's ends may miss the first and last sample and still be snapped onto them.
inline constexpr double kFlineSnapTol = 0.0001;

// Crossings of a polyline with the corridor: points (x, y) with their sides.
struct FlineCrossings {
  std::vector<double> xy;  // x0, y0, x1, y1, ...
  std::vector<int> sides;
  int count() const { return static_cast<int>(sides.size()); }
};

// 1 when the polyline (n points, x ascending) lies strictly inside the corridor from sample
// first to sample last; a touch counts as outside. Ends that miss the samples by less than
// kFlineSnapTol are snapped onto them (poly changes), by more give 0. With crossings, the test
// goes on after a failure and records where the polyline crosses a bound (closing an odd count
// with a point at the last sample); the list is left empty on 1. Returns 0 also for a bad range
// and without memory.
int flineSplineInside(const FreeLineCorridor* corridor, Point3D* poly, int n, int first, int last,
                      FlineCrossings* crossings);

// Marks the control points first .. last that govern each consecutive pair of crossings.
void flineMarkCtrlForCrossings(const Point3D* ctrl, int first, int last,
                               const FlineCrossings& crossings, int* marks, int* newMarks);

// Marks the control points between the crossings a and b (x, y each) on the given side: those
// after the last point before the pair on the crossing side and before the first one after it,
// or those two themselves when they are neighbours (result 2). *lastOut gets the one after.
// Returns the number marked.
int flineMarkCtrlBetween(const Point3D* ctrl, int first, int last, const double* a, const double* b,
                         int side, int* marks, int* newMarks, int* lastOut);

// Weights of the control points first+1 .. last: mode 0 gives marked points the factor (and
// the others 1) when crossings are given, else the factor or its inverse by the turn's sign;
// mode 1 scales by the curvature-like turn values.
void flineSetSectionWeights(const Point3D* ctrl, int first, int last, double* weights,
                            double factor, int crossingCount, const int* marks, int mode);

// Brings the curve inside the work corridor section by section (the sections run between the
// corners' first control points and samples, cornerCtrl and cornerSample holding 2 entries per
// corner) by weights raised or lowered in powers of two. The curve must be rational with a
// weight array. range gets the control range of the last section treated. Returns 1 when every
// section lies inside, 0 otherwise (the weights reached stay) and without memory.
int flineSplineReweight(const FreeLineCorridor* work, BSplineCurve* curve,
                        const std::vector<int>& cornerCtrl, const std::vector<int>& cornerSample,
                        double eps, int range[2]);

// Flag arrays: zero n entries; copy (1); equal (1 when both are given and equal); merge by or
// into out (0 when an array is missing, else 1).
void flineIntZero(int* a, int n);
int flineIntCopy(const int* src, int* dst, int n);
int flineIntEqual(const int* a, const int* b, int n);
int flineIntMerge(const int* a, const int* b, int n, int* out);
