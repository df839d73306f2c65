// fline_intervals.cpp - the interval fit of the spline mode of the corridor fit: shortest paths
// over ever smaller index intervals, contact runs and gap figures, and the growable interval stack.
#include "freeline/fline_intervals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/memory.h"
#include "freeline/fline_path.h"
#include "freeline/fline_plane.h"
#include "freeline/fline_vector.h"

namespace {
// Room of a new interval stack and its growth step.
constexpr int kIvGrowStep = 100;

// Caller-frame work arrays of the contact runs, released on every path out.
struct RunArrays {
  int* idx = nullptr;
  int* type = nullptr;
  double* clear = nullptr;
  explicit RunArrays(int n) {
    const std::size_t room = 2 * static_cast<std::size_t>(n);
    idx = static_cast<int*>(memAllocZero(room * sizeof(int)));
    type = static_cast<int*>(memAllocZero(room * sizeof(int)));
    clear = static_cast<double*>(memAllocZero(room * sizeof(double)));
  }
  ~RunArrays() {
    memFree(idx);
    memFree(type);
    memFree(clear);
  }
  RunArrays(const RunArrays&) = delete;
  RunArrays& operator=(const RunArrays&) = delete;
  bool ok() const { return idx != nullptr && type != nullptr && clear != nullptr; }
};
}  // namespace

int flinePushFreeGaps(IvGrowStack* stack, int s, int e, const double* x, const double* y,
                      const int* runIdx, int count) {
  // The gap ends: s, then the run entries, then e when the last run has its end entry; gaps are
  // the consecutive pairs (s, start0), (end0, start1), ...
  std::vector<int> ends;
  ends.reserve(static_cast<std::size_t>(count) + 2);
  ends.push_back(s);
  for (int j = 0; j < count; ++j) ends.push_back(runIdx[j]);
  if (count % 2 == 0) ends.push_back(e);
  for (std::size_t j = 0; j + 1 < ends.size(); j += 2) {
    const int g = ends[j];
    const int h = ends[j + 1];
    if (g >= h - 2 || flineSameInterval(g, h, s, e) != 0) continue;
    if (flineIsStraight(x + g, y + g, h - g + 1, kFlineGapStraightTol) != 0) continue;
    if (flineIvGrowPush(stack, g, h) != 1) return -1;
  }
  return 1;
}

int flineFitByIntervals(const double* x, const double* lower, const double* upper, double* y, int n,
                        int keep, double* start) {
  if (x == nullptr || lower == nullptr || upper == nullptr || y == nullptr || n < 2) return -1;
  RunArrays runs(n);
  if (!runs.ok()) return -1;
  IvGrowStack stack{};
  if (flineIvGrowInit(&stack) != 1) return -1;
  flineIvGrowPush(&stack, 0, n - 1);  // the fresh room holds it
  for (int i = keep != 0 ? 1 : 0; i < n - 1; ++i) {
    if (start == nullptr) {
      y[i] = 0.5 * (lower[i] + upper[i]);
    } else {
      // As the shortest path clamps: a value outside goes a tenth of the gap inside.
      const double gap = upper[i] - lower[i];
      y[i] = start[i] < lower[i]   ? lower[i] + 0.1 * gap
             : start[i] > upper[i] ? upper[i] - 0.1 * gap
                                   : start[i];
    }
  }
  int result = 1;
  IvGrowPair iv{};
  while (flineIvGrowPop(&stack, &iv) == 1) {
    const int s = iv.first;
    const int e = iv.last;
    const int len = e - s + 1;
    result = flineShortestPathInPlace(x + s, lower + s, upper + s, y + s, len, 1);
    if (result <= 0) break;
    int count = 0;
    double smallest = 0.0;
    double largest = 0.0;
    double mean = 0.0;
    flineContactRuns(1, lower + s, upper + s, y + s, len, kFlineContactEps, 0.0, &smallest,
                     &largest, &mean, runs.idx, runs.type, &count, runs.clear);
    for (int j = 0; j < count; ++j) runs.idx[j] += s;
    if (flinePushFreeGaps(&stack, s, e, x, y, runs.idx, count) != 1) {
      result = -1;
      break;
    }
  }
  flineIvGrowFree(&stack);
  if (start != nullptr) {
    for (int i = 0; i < n; ++i) start[i] = y[i];
  }
  return result;
}

int flineGapStats(const double* lower, const double* upper, int n, double* smallest,
                  double* largest, double* mean) {
  double lo = 0.0;
  double hi = 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double g = upper[i] - lower[i];
    if (i == 0 || g < lo) lo = g;
    if (i == 0 || g > hi) hi = g;
    if (i >= 1) sum += g;
  }
  *smallest = lo;
  *largest = hi;
  *mean = n > 0 ? sum / n : 0.0;
  return 1;
}

int flineContactRuns(int merge, const double* lower, const double* upper, const double* y, int n,
                     double eps, double /*eps2*/, double* smallest, double* largest, double* mean,
                     int* runIdx, int* runType, int* count, double* runClear) {
  flineGapStats(lower, upper, n, smallest, largest, mean);
  int type = 0;      // type of the open run, 0 outside a run
  int startAt = -1;  // entry of the open run's start
  double d = 0.0;
  for (int i = 1; i < n; ++i) {
    if (type == 0) {
      int t = 0;
      if (std::fabs(upper[i] - y[i]) < eps && y[i] <= upper[i]) {
        t = kFlineRunUpper;
        d = y[i] - lower[i];
      } else if (std::fabs(y[i] - lower[i]) < eps && lower[i] <= y[i]) {
        t = kFlineRunLower;
        d = upper[i] - y[i];
      }
      if (t == 0) continue;
      type = t;
      if (merge != 0 && *count > 0 && runType[*count - 1] == t) {
        --*count;  // the previous run's end goes: that run goes on with its own clearance
        d = runClear[*count];
        startAt = *count - 1;
      } else {
        startAt = *count;
        runIdx[*count] = i;
        runType[*count] = t;
        runClear[*count] = d;
        ++*count;
      }
      continue;
    }
    bool ends = false;
    if (type == kFlineRunLower) {
      d = std::min(d, upper[i] - y[i]);
      ends = std::fabs(y[i] - lower[i]) > eps || i == n - 1;
    } else {
      d = std::min(d, y[i] - lower[i]);
      ends = std::fabs(upper[i] - y[i]) > eps || i == n - 1;
    }
    if (!ends) continue;
    runIdx[*count] = i - 1;
    runType[*count] = type;
    runClear[*count] = d;
    ++*count;
    if (startAt >= 0) runClear[startAt] = d;
    type = 0;
    --i;  // index i is scanned once more outside a run
  }
  return 1;
}

int flineIvGrowInit(IvGrowStack* stack) {
  stack->top = 0;
  stack->capacity = 0;
  stack->entries = static_cast<IvGrowPair*>(memAllocZero(kIvGrowStep * sizeof(IvGrowPair)));
  if (stack->entries == nullptr) return -1;
  stack->capacity = kIvGrowStep;
  return 1;
}

int flineIvGrowPush(IvGrowStack* stack, int first, int last) {
  if (stack->top >= stack->capacity) {
    const int room = stack->capacity + kIvGrowStep;
    auto* grown = static_cast<IvGrowPair*>(
        memRealloc(stack->entries, static_cast<std::size_t>(room) * sizeof(IvGrowPair)));
    if (grown == nullptr) return -1;
    stack->entries = grown;
    stack->capacity = room;
  }
  stack->entries[stack->top] = IvGrowPair{first, last};
  ++stack->top;
  return 1;
}

int flineIvGrowPop(IvGrowStack* stack, IvGrowPair* pair) {
  if (stack->top < 1) return 0;
  *pair = stack->entries[stack->top - 1];
  --stack->top;
  return 1;
}

int flineIvGrowFree(IvGrowStack* stack) {
  if (stack->capacity != 0 && stack->entries != nullptr) memFree(stack->entries);
  stack->entries = nullptr;
  stack->capacity = 0;
  stack->top = 0;
  return 1;
}

int flineSameInterval(int a, int b, int c, int d) { return a == c && b == d ? 1 : 0; }
