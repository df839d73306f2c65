// fline_path.h - the shortest path through a corridor: a polyline that stays between lower[i]
// and upper[i] and is shortest in a metric where the smallest parameter step counts as 10 value
// units, found by an interior-point Newton iteration from a start polyline that bisection of the
// index range builds with an interval stack. It is the first half of split and smooth.
#pragma once

#include <cstddef>
#include <cstdint>

// An index interval (start, length) of the start polyline's bisection.
struct IvPair {
  std::int32_t start;
  std::int32_t length;
};

// A bounded stack of index intervals; it lives on the caller's frame, its entries on the heap.
struct IvStack {
  std::int16_t capacity;  // room, in entries
  IvPair* entries;
  std::int16_t top;  // index of the top entry, -1 when empty
};
static_assert(sizeof(IvPair) == 8);
static_assert(offsetof(IvStack, capacity) == 0 && offsetof(IvStack, entries) == 8 &&
              offsetof(IvStack, top) == 16 && sizeof(IvStack) == 24);

// Entries of the start polyline's interval stack.
inline constexpr int kFlineStartStackSize = 100;
// Most breakpoints the start polyline keeps on its frame, and most accepted before it gives up.
inline constexpr int kFlineStartBreaksRoom = 3000;
inline constexpr int kFlineStartBreaksMax = 28;

// Sets capacity 0, top -1, then allocates n entries. Returns 0 (also for n <= 0, nothing
// allocated); -2 without memory or for n above the 16-bit capacity.
int flineIvStackInit(IvStack* stack, int n);
// Releases the entries and empties the stack. Returns 0.
int flineIvStackFree(IvStack* stack);
// Returns 0; -1 when full (trace "* error: Iv stack overflow", level 1).
int flineIvStackPush(IvStack* stack, IvPair pair);
// Returns 0; -1 when empty (trace "* error: Iv stack underflow", level 1).
int flineIvStackPop(IvStack* stack, IvPair* pair);
// 1 when empty, else 0.
int flineIvStackEmpty(const IvStack* stack);

// out = the mid curve of the corridor in a new array (free with flineVectorFree). Returns 1; -1
// without memory (*out null).
int flineMidCurveNew(const double* x, const double* lower, const double* upper, double** out,
                     int n);
// Every y[i] outside [L[i], U[i]] (i < m) is set margin (U - L) inside the violated bound and
// its multipliers to 0.5. Returns the number of moved values.
int flineClampReset(int m, double margin, double* y, double* lambda, double* mu, const double* lo,
                    const double* up);
// For i = 1..n-1 in order, y[i] is lowered by 0.0001 when it lies within 0.00001 of y[i-1].
// Returns 1 when a value changed, else 0.
int flineSeparateSteps(double* y, int n);
// Writes the largest turn (radians) between consecutive segments of the polyline into *largest.
// Returns the status of the last direction normalisation (0, or -1 when a segment had no
// direction); -1 when n < 3.
int flineCountTurns(const double* x, const double* y, int n, double* largest);
// 1 when y lies in the corridor and no turn exceeds 30 degrees; 0 otherwise and for n <= 2.
int flineCheckTurns(const double* x, const double* lower, const double* upper, const double* y,
                    int n);
// Sets y[a] for the split of the interval 0..len-1 between its end values y[0] and y[len-1],
// preferring values inside the interval's common band. Returns the rule (1 to 9) that chose it.
int flineSplitValue(const double* lower, const double* upper, double* y, int len, int a);
// The start polyline in y (whose values at the ends of the range are set): straight pieces that
// fit the corridor, by bisection from the narrowest gap. blend != 0 also rounds the corners and
// asks flineCheckTurns. Returns 1 built; 0 gave up (more than kFlineStartBreaksMax pieces); -1 the
// interval stack failed; -3 empty corridor.
int flineStartPolyline(const double* x, const double* lower, const double* upper, double* y, int n,
                       int blend);
// The shortest path. On entry out[n-1] (and out[0] when keep is 1) holds a fixed end value; the
// free values of out are written when the iteration did not fail. Returns 1 when out holds the
// path (inside the corridor, or violating it most at a fixed end value); 0 when the iteration
// failed (out unchanged) or the path leaves the corridor elsewhere; -1 without memory (out
// unchanged).
int flineShortestPath(const double* x, const double* lower, const double* upper, double* out, int n,
                      int keep);
// The same iteration from the caller's curve y (steps separated first), at most 1000 iterations,
// with reciprocals that never fail. The result replaces y when the iteration did not fail.
// Returns as flineShortestPath.
int flineShortestPathInPlace(const double* x, const double* lower, const double* upper, double* y,
                             int n, int keep);
