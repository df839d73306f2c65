// fline_plane.h - plane geometry of the spline mode of the corridor fit: distances of points from
// lines, straightness and corridor tests of point runs, turn signs, line intersection and the
// chord-averaged cubic knot vector of a control polygon.
#pragma once

// Distance of P from the line through A and B; the distance of P from B when |B - A| <= 1e-6.
double flinePointLineDistance(double px, double py, double ax, double ay, double bx, double by);
// 1 when every point 1..n-2 lies within tol (inclusive) of the chord from point 0 to point n-1;
// 0 at the first point that does not, and 0 for a null array, n <= 0 or a chord shorter than tol.
int flineIsStraight(const double* x, const double* y, int n, double tol);
// 0 when the segment (x1, y1)-(x2, y2), taken at every x[i] within [x1, x2], comes nearer than
// margin to a bound (below lower[i] + margin or above upper[i] - margin); else 1.
int flineSegmentInCorridor(double x1, double y1, double x2, double y2, const double* x,
                           const double* lower, const double* upper, int n, double margin);
// Sign of ax by - bx ay: 1, -1 or 0.
int flineCrossSign(double ax, double ay, double bx, double by);
// Sign of the sine between a and b; 0 when a vector is shorter than 1e-6 or the sine's magnitude
// is below tol.
int flineTurnSign(double ax, double ay, double bx, double by, double tol);
// Intersection of the lines A-B and C-D into (*x, *y). Returns 1; 0 when the determinant's
// magnitude is below tol (outputs unchanged).
int flineLineIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy, double tol, double* x, double* y);
// The clamped cubic knot vector of q points (triples; x and y read), each interior knot the sum
// of the three chords before it: 0, 0, 0, 0, t_4 .. t_q, then t_q three more times, q + 4 knots
// into knots (room for q + 4) and *count. Chords are x differences when xOnly is set, else
// Euclidean in x and y. Returns 1; 0 for q < 4 or a null argument (nothing written).
int flineAveragedKnots(const double* points, int q, double* knots, int* count, int xOnly);
