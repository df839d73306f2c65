// fline_intervals.h - the interval fit that the spline mode of the corridor fit builds its
// feasible curves with: shortest paths over ever smaller index intervals between the stretches
// where the curve lies on a bound, with the contact runs, gap figures and the growable interval
// stack it needs.
#pragma once

#include <cstddef>
#include <cstdint>

// A closed index interval (first, last) of the interval fit.
struct IvGrowPair {
  std::int32_t first;
  std::int32_t last;
};

// A stack of index intervals that grows by 100 entries whenever it is full.
struct IvGrowStack {
  std::int32_t top;       // number of entries
  std::int32_t capacity;  // room, in entries: 100 at creation
  IvGrowPair* entries;
};
static_assert(sizeof(IvGrowPair) == 8);
static_assert(offsetof(IvGrowStack, top) == 0 && offsetof(IvGrowStack, capacity) == 4 &&
              offsetof(IvGrowStack, entries) == 8 && sizeof(IvGrowStack) == 16);

// Run types of the contact runs: the curve on the lower or on the upper bound.
inline constexpr int kFlineRunLower = 1;
inline constexpr int kFlineRunUpper = 2;
// Contact tolerance and straightness tolerance of the interval fit.
inline constexpr double kFlineContactEps = 0.05;
inline constexpr double kFlineGapStraightTol = 0.075;

// The interval fit: y starts as the mid curve (y[n-1], and y[0] under keep, as given), then every
// interval (s, e) popped from the stack gets a shortest path with its first value fixed, and the
// free gaps of that path between its contact runs are pushed for another pass. Returns the result
// of the last shortest path (1 success, 0 or less when one failed, y then as far as it got); -1
// for a null array, n < 2 or without memory before the start (y unchanged) or when the stack
// cannot grow. With start, y starts as start instead of the mid curve, a value outside the
// corridor taken a tenth of the gap inside the bound it violates, and start receives the final
// curve (the spline mode's start-curve slot).
int flineFitByIntervals(const double* x, const double* lower, const double* upper, double* y, int n,
                        int keep, double* start = nullptr);
// Pushes the free gaps of the interval (s, e) between the count contact-run entries runIdx (run
// starts and ends alternating, absolute indices): from s to the first start, from each end to the
// next start, and from the last end to e. A gap (g, h) is pushed when g < h - 2, it is not (s, e)
// and x[g..h], y[g..h] are not straight within kFlineGapStraightTol. Returns 1; -1 when the stack
// cannot grow.
int flinePushFreeGaps(IvGrowStack* stack, int s, int e, const double* x, const double* y,
                      const int* runIdx, int count);

// Gap figures of the corridor: smallest and largest upper[i] - lower[i], and the mean as the sum
// of the gaps at indices 1..n-1 divided by n. Returns 1.
int flineGapStats(const double* lower, const double* upper, int n, double* smallest,
                  double* largest, double* mean);
// The gap figures, then the runs where y lies within eps of a bound, scanned from index 1: the
// start and end index of each run alternate in runIdx from entry *count on, with the run type
// (kFlineRunLower, kFlineRunUpper) and the run's clearance (the smallest distance to the opposite
// bound inside it) in runType and runClear (room for 2n entries each). No end is recorded at
// index n-1: a run reaching it ends at n-2, and a run may start at n-1 without an end entry. With
// merge set, a run whose type equals the last recorded entry's continues that run. eps2 is not
// read. Returns 1.
int flineContactRuns(int merge, const double* lower, const double* upper, const double* y, int n,
                     double eps, double eps2, double* smallest, double* largest, double* mean,
                     int* runIdx, int* runType, int* count, double* runClear);

// Top 0, room for 100 entries. Returns 1; -1 without memory (capacity 0, no entries).
int flineIvGrowInit(IvGrowStack* stack);
// Stores (first, last) on top, growing the room by 100 when full. Returns 1; -1 when the room
// cannot grow (the stack unchanged).
int flineIvGrowPush(IvGrowStack* stack, int first, int last);
// The top pair into *pair. Returns 1; 0 when the stack is empty.
int flineIvGrowPop(IvGrowStack* stack, IvGrowPair* pair);
// Releases the entries. Returns 1.
int flineIvGrowFree(IvGrowStack* stack);
// 1 when (a, b) and (c, d) are the same interval, else 0.
int flineSameInterval(int a, int b, int c, int d);
