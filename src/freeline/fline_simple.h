// fline_simple.h - the simple corridor fit: for ascending parameters x[0..n-1] and a corridor
// lower[i] <= upper[i] it writes values out[i] inside the corridor that change as little as it
// can, trying a constant level, a straight line between the bound hulls, split and smooth, and a
// greedy polyline, in that order; the result code names the strategy that fitted. The five-axis
// code fits tilt and C angles in degrees this way.
//
// Process state: the keep-start flag (0 at load), which makes a fit keep out[0] as given. Its
// callers set it around every fit; the run-start reset clears it.
#pragma once

#include <cstdint>

// Result codes of the fits.
inline constexpr int kFlineFitLine = 1;           // constant, line between the hulls, two midpoints
inline constexpr int kFlineFitSplitSmooth = 500;  // split and smooth
inline constexpr int kFlineFitGreedy = 400;       // greedy line strategy
inline constexpr int kFlineFitNone = 0;           // no strategy ended inside the corridor
inline constexpr int kFlineFitFailed = -1;        // n < 2, a null array, or no working memory
inline constexpr int kFlineFitEmpty = -3;         // upper[i] < lower[i] somewhere

// Sets the keep-start flag: non-zero keeps out[0] as the caller passed it, 0 restores the normal
// behaviour.
void flineSetKeepStartValue(int flag);
// The keep-start flag as last set.
int flineKeepStartValue();
// Run-start reset: the keep-start flag back to 0.
void flineResetState();

// 0 when n < 2, else flineFitSimpleCore.
std::int16_t flineFitSimple(const double* x, const double* lower, const double* upper, double* out,
                            int n);
// The strategy sequence. out is read only for out[0] under the keep-start flag, and written only
// for a result of 0 or more. Every positive result leaves lower[i] <= out[i] <= upper[i] for every
// i; under the keep-start flag out[0] stays as given (a given value outside the corridor then
// leaves no strategy but the two-value case, and fits of three or more values give 0).
// Returns kFlineFitLine, kFlineFitSplitSmooth, kFlineFitGreedy, kFlineFitNone, kFlineFitFailed or
// kFlineFitEmpty (out untouched for the last two).
std::int16_t flineFitSimpleCore(const double* x, const double* lower, const double* upper,
                                double* out, int n);

// Hull of the points pts (n pairs x, y sorted by x) seen from above (the lower hull: it lies on or
// above every point) or from below (the upper hull). From each vertex the next is the later point
// of greatest (lower) or smallest (upper) slope, the nearer on equal slopes; points within 1e-8
// in x are skipped and slopes beyond -1000 (lower) or +1000 (upper) end the walk. verts gets the
// vertex pairs (room for n pairs), *count their number. Returns 1; 0 when n < 2.
int flineLowerBoundHull(const double* pts, int n, double* verts, int* count);
int flineUpperBoundHull(const double* pts, int n, double* verts, int* count);
// out[j] = the polyline of m vertex pairs at x[j] (the end segments extended). Returns 1; 0 when
// n < 2, m < 2 or two consecutive vertices lie within 0.00001 in x (out untouched).
int flineInterpolatePolyline(const double* x, int n, const double* verts, int m, double* out);
// The difference quotient, 0 when the two x are equal.
double flineSlope(double x1, double y1, double x2, double y2);
// 1 when v lies between a and b (inclusive, either order).
int flineBetween(double v, double a, double b);
// Number of leading indices with line[i] >= lo[i] / line[i] <= up[i].
int flineCountAbove(const double* line, const double* lo, int n);
int flineCountBelow(const double* line, const double* up, int n);
// A straight line between lo and up through the middle at index k (clamped into 3..n-3, or n-2),
// sloped by the bounds round k. Writes it into out (which may be lo) and returns 1 when it stays
// in [lo, up] everywhere; 0 otherwise (out unchanged) and for n < 4.
int flineFitLineBetween(const double* x, const double* lo, const double* up, double* out, int n,
                        int k);
// 1 when |out[n-1] - out[0]| x kVecRadToDeg <= 120. The values are already degrees in the
// five-axis corridors, so a line may rise or fall only 2.0943951 degrees over a run; steeper lines
// go on to split and smooth, whose output is just as valid.
int flineLineRiseOk(const double* x, const double* out, int n);

// Index of the later point (after s) of greatest slope from (x[s], y0) to v[j], starting from
// -1000 (strictly greater); points within 1e-8 of x[s] are skipped. s when none; *slope the
// slope. flineFlattestFrom: the smallest slope, starting from +1000.
int flineSteepestFrom(const double* x, const double* v, int n, int s, double y0, double* slope);
int flineFlattestFrom(const double* x, const double* v, int n, int s, double y0, double* slope);
// The last index of the run from index 1 on in which lower < y < upper; 0 when index 1 fails.
int flineLevelReachFwd(const double* lower, const double* upper, int n, double y);
// The first index of the run from n-2 backwards in which lower < y < upper; n-1 when n-2 fails.
int flineLevelReachBack(const double* lower, const double* upper, int n, double y);
// The level at index 0 (of 19 between the bounds) that reaches farthest; the midpoint when none.
double flineBestStartLevel(const double* x, const double* lower, const double* upper, int n);
// The level at index n-1 that reaches farthest back; the midpoint when none.
double flineBestEndLevel(const double* x, const double* lower, const double* upper, int n);
// The greedy polyline from startLevel at x[0] towards endLevel at x[n-1]. Returns 400 inside the
// corridor; 0 not; -1 without memory. The walk looks only near each segment (the closing lines
// it tries are written out where needed, the extreme slopes come from a bound-pruned index), and
// its values are, bit for bit, those of the walk that writes and tests the whole polyline at
// every step.
int flineGreedyPolyline(const double* x, const double* lower, const double* upper, double* out,
                        int n, double startLevel, double endLevel);
// The greedy line strategy: best start and end levels, then flineGreedyPolyline.
int flineFitGreedyLine(const double* x, const double* lower, const double* upper, double* out,
                       int n);
