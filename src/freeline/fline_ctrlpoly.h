// fline_ctrlpoly.h - the control polygon of the spline mode of the corridor fit: built from a
// feasible curve through the corridor, its end legs aligned with the end directions, corners
// sharpened and long legs split, each step rebuilding the chord-averaged cubic knot vector.
#pragma once

#include <vector>

#include "freeline/fline_corridor.h"
#include "geometry/vec.h"

// A control polygon (x the corridor parameter, y the value, z 0), its knot vector (count + 4
// knots once it has 4 points or more, else empty) and its corner list: for each corner the
// parameters of its two control points, so the list's length is even.
struct FlineSplinePolygon {
  std::vector<Point3D> points;
  std::vector<double> knots;
  std::vector<double> corners;
};

// Constants of the polygon construction.
inline constexpr double kFlineCtrlLookAhead = 5.0;  // parameter reach of the margin's gap
inline constexpr double kFlineCtrlNear = 0.1;       // crossing points this close snap to a sample
inline constexpr double kFlineCtrlDropDist = 0.1;   // an interior point this near its chord goes
inline constexpr double kFlineCtrlDropMargin = 0.01;
inline constexpr double kFlineCtrlLongLeg = 10.0;  // legs this long get a middle point
inline constexpr double kFlineCtrlInsertEps = 0.00001;

// Rebuilds poly->knots from poly->points with the chord-averaged rule (empty below 4 points).
// Returns 1; 0 without memory.
int flineCtrlKnots(FlineSplinePolygon* poly);

// Builds the control polygon over the work corridor's samples first .. last: y are the fitted
// values, ref the reference curve and lower, upper the bounds, all indexed from first (read once
// at the start, so the corridor may grow meanwhile). The start piece (spn points) leads into the
// first sample, the end piece (epn points) leads out of the last. A leg of 10 or more without a
// sample near its middle inserts a corridor sample there. Returns 1; 0 for a bad range or without
// memory (*out then undefined).
int flineCtrlPolygon(double slopeTol, double distTol, const double* spx, const double* spy, int spn,
                     const double* epx, const double* epy, int epn, FreeLineCorridor* work,
                     const double* ref, const double* y, const double* lower, const double* upper,
                     int first, int last, FlineSplinePolygon* out);

// Makes the first leg follow sdir (when sflag) and the last leg follow edir (when eflag): a new
// point 1 (and point count - 2) at the middle of the leg, with a corridor sample inserted there;
// clip[0] and clip[1] (the start and end sample indices) end at the samples of the far ends of
// the aligned legs, *last follows the insertions. *inserted is set when samples were inserted.
// Returns 1; 0 without memory.
int flineAlignEndLegs(FreeLineCorridor* work, const double* sdir, int sflag, const double* edir,
                      int eflag, int clip[2], int* last, FlineSplinePolygon* poly, int* inserted);

// Sorts the corner list, locates each entry in the polygon (polyIdx) and among the n parameters
// (sampleIdx), and at each corner whose turn against a neighbouring leg exceeds turnTol adds a
// control point at the first sample parameter past the middle of the other neighbouring leg.
// Returns 1; 0 without memory.
int flineSharpenCorners(const double* para, int n, double turnTol, FlineSplinePolygon* poly,
                        std::vector<int>* polyIdx, std::vector<int>* sampleIdx);

// Splits every leg i (point i-1 to point i) with first <= i <= last whose length is at least
// factor x the reference length (the legs' summed length in the range over all count - 1 legs)
// and above minLen at its middle; the corner indices beyond a new point grow by 1. Returns the
// knot rebuild's result (1, or 0 without memory).
int flineSplitLongLegs(FlineSplinePolygon* poly, int first, int last, double factor, double minLen,
                       std::vector<int>* cornerPolyIdx);
