// fline_curve.h - small operations on a corridor (lower[i] <= upper[i] at ascending parameters
// x[i]) and on a curve inside it: the narrowest gap, inclusion tests, index search, straight
// fills, and the rounding of a polyline corner by a quadratic Bezier arc. The simple fit, the
// shortest path and the smoothing optimiser share them.
#pragma once

// Index of the smallest upper[i] - lower[i] (the first on ties), that value in *gap. n >= 1.
int flineNarrowestGap(const double* lower, const double* upper, int n, double* gap);
// 1 when a[i] <= b[i] for every i, else 0.
int flineAllAtMost(const double* a, const double* b, int n);
// 1 when lower[i] <= y[i] <= upper[i] for every i (inclusive), else 0.
int flineInCorridor(const double* lower, const double* upper, const double* y, int n);
// The run of indices round i0 where lower < y < upper strictly: *first is one more than the
// nearest failing index at or below i0 (0 when none fails), *last one less than the nearest
// failing index at or above i0 (count - 1 when none fails). Returns 1 when *first <= 1 and *last
// = count - 1, else 0.
int flineStrictRun(const double* lower, const double* upper, const double* y, int count, int i0,
                   int* first, int* last);
// 0 when t <= x[0], n - 1 when t >= x[n-1], else the index i with x[i] < t <= x[i+1].
int flineBinarySearch(const double* x, int n, double t);
// out[i] = a + (b - a) t.
void flineFillConstant(const double* x, int n, double a, double b, double t, double* out);
// out[i] = slope x[i] + intercept.
void flineFillLine(const double* x, int n, double slope, double intercept, double* out);
// The point list (x[i], v[i]) of a bound as 2n doubles in *pairs (free with flineVectorFree).
// Returns 1; -1 for n <= 1 or without memory (*pairs null).
int flineMakePairs(const double* x, const double* v, int n, double** pairs);
// out[i] = (lower[i] + upper[i]) / 2.
void flineMidCurve(const double* x, const double* lower, const double* upper, double* out, int n);
// out = v / |v| (2 doubles). Returns 0; -1 when the squared length is below 1e-12.
int flineNormalize2d(const double* v, double* out);

// The quadratic Bezier B(u) = (1-u)^2 P0 + 2u(1-u) P1 + u^2 P2 (points as x, y pairs) evaluated
// where B(u).x = xt within tol, by bisection on u from the linear guess. Returns B(u).y.
double flineQuadBezierAtX(const double* p0, const double* p1, const double* p2, double tol,
                          double xt);
// Replaces the corner of out at index b between a and c by a quadratic Bezier arc from the point
// at the fraction t of the way from b towards a to the one at t towards c, when the arc stays in
// the corridor. scratch holds n doubles. Returns 1 replaced; 0 unchanged.
int flineSectionFit(const double* x, const double* lower, const double* upper, double* out, int n,
                    int a, int b, int c, double t, double* scratch);
// Rounds the corner at b by flineSectionFit with t = 0.5, 0.4, 0.3, 0.2, 0.1 until one fits.
// scratch holds n doubles. Returns 0 when a >= b or c <= b; else the last try's result.
int flineRoundCorner(const double* x, const double* lower, const double* upper, double* out, int n,
                     int a, int b, int c, double* scratch);

// The fits assume rising parameters (x[i-1] <= x[i]) and do not check them; debug builds assert.
void flineAssertRising(const double* x, int n);
