// fline_simple.cpp - the simple corridor fit: constant level, line between the bound hulls, split
// and smooth, greedy polyline; and the keep-start flag of the fits.
#include "freeline/fline_simple.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "freeline/fline_curve.h"
#include "freeline/fline_smooth.h"
#include "freeline/fline_vector.h"
#include "geometry/vec.h"

namespace {

struct FlineState {
  std::int16_t keepStart = 0;
};
FlineState gState;

// Where the constant level lies between the highest lower and the lowest upper bound.
constexpr double kConstantShare = 0.3;
// Points closer than this in x give no hull slope and no greedy slope.
constexpr double kSlopeMinDx = 1e-8;
// Slopes beyond this end a hull walk and start the greedy searches.
constexpr double kSlopeLimit = 1000.0;
// Consecutive hull vertices closer than this in x cannot be interpolated.
constexpr double kPolylineMinDx = 0.00001;
// Radians to degrees, applied by the rise test to values that are degrees already.
constexpr double kRiseMax = 120.0;
// Levels the greedy strategy samples at each end: lower + i (upper - lower) / 20, i = 1..19.
constexpr int kLevelSteps = 20;
// A greedy closing line needs this much parameter left.
constexpr double kGreedyMinRest = 0.00001;
// The corner rounding of the greedy walk: the fractions of the corner's legs it tries, widest
// first, and the tolerance on x of its Bezier evaluation (flineRoundCorner's).
constexpr double kCornerShares[] = {0.5, 0.4, 0.3, 0.2, 0.1};
constexpr double kCornerBezierTol = 1e-6;
// A split-and-smooth value this close outside the corridor is rounding of the shrink and is set
// onto the bound; a farther one refuses the strategy.
constexpr double kSplitSnapTol = 1e-9;

// The hull walk from point 0; better(slope, best) tells a candidate that beats the best so far.
template <typename Better>
int boundHull(const double* pts, int n, double* verts, int* count, double start, Better better) {
  *count = 0;
  if (n < 2) return 0;
  int i = 0;
  int c = 0;
  verts[2 * c] = pts[0];
  verts[2 * c + 1] = pts[1];
  ++c;
  for (;;) {
    double best = start;
    int next = -1;
    for (int j = i + 1; j < n; ++j) {
      const double dx = pts[2 * j] - pts[2 * i];
      if (std::fabs(dx) < kSlopeMinDx) continue;
      const double slope = (pts[2 * j + 1] - pts[2 * i + 1]) / dx;
      if (better(slope, best)) {
        best = slope;
        next = j;
      }
    }
    if (next < 0) break;
    verts[2 * c] = pts[2 * next];
    verts[2 * c + 1] = pts[2 * next + 1];
    ++c;
    i = next;
  }
  *count = c;
  return 1;
}

// Searches from s over the later indices for the extreme slope to v.
template <typename Better>
int slopeFrom(const double* x, const double* v, int n, int s, double y0, double* slope,
              double start, Better better) {
  double best = start;
  int k = s;
  for (int j = s + 1; j < n; ++j) {
    const double dx = x[j] - x[s];
    if (std::fabs(dx) < kSlopeMinDx) continue;
    const double m = (v[j] - y0) / dx;
    if (better(m, best)) {
      best = m;
      k = j;
    }
  }
  *slope = best;
  return k;
}

bool strictlyInside(const double* lower, const double* upper, int j, double y) {
  return lower[j] < y && y < upper[j];
}

}  // namespace

void flineSetKeepStartValue(int flag) { gState.keepStart = static_cast<std::int16_t>(flag != 0); }

int flineKeepStartValue() { return gState.keepStart; }

void flineResetState() { gState = FlineState{}; }

int flineLowerBoundHull(const double* pts, int n, double* verts, int* count) {
  return boundHull(pts, n, verts, count, -kSlopeLimit, [](double m, double b) { return m > b; });
}

int flineUpperBoundHull(const double* pts, int n, double* verts, int* count) {
  return boundHull(pts, n, verts, count, kSlopeLimit, [](double m, double b) { return m < b; });
}

int flineInterpolatePolyline(const double* x, int n, const double* verts, int m, double* out) {
  if (n < 2 || m < 2) return 0;
  for (int v = 0; v + 1 < m; ++v) {
    if (std::fabs(verts[2 * v + 2] - verts[2 * v]) < kPolylineMinDx) return 0;
  }
  int seg = 0;
  for (int j = 0; j < n; ++j) {
    while (seg < m - 2 && x[j] > verts[2 * seg + 2]) ++seg;
    const double x0 = verts[2 * seg];
    const double y0 = verts[2 * seg + 1];
    const double x1 = verts[2 * seg + 2];
    const double y1 = verts[2 * seg + 3];
    out[j] = y0 + (y1 - y0) * (x[j] - x0) / (x1 - x0);
  }
  return 1;
}

double flineSlope(double x1, double y1, double x2, double y2) {
  return x2 == x1 ? 0.0 : (y2 - y1) / (x2 - x1);
}

int flineBetween(double v, double a, double b) {
  return (a <= v && v <= b) || (b <= v && v <= a) ? 1 : 0;
}

int flineCountAbove(const double* line, const double* lo, int n) {
  int i = 0;
  while (i < n && line[i] >= lo[i]) ++i;
  return i;
}

int flineCountBelow(const double* line, const double* up, int n) {
  int i = 0;
  while (i < n && line[i] <= up[i]) ++i;
  return i;
}

int flineFitLineBetween(const double* x, const double* lo, const double* up, double* out, int n,
                        int k) {
  if (n < 4) return 0;
  if (k > n - 3) k = n - 3;
  if (k < 3) k = 3;
  if (k >= n - 2) k = n - 2;
  const double sL1 = flineSlope(x[k - 1], lo[k - 1], x[k], lo[k]);
  const double sL2 = flineSlope(x[k], lo[k], x[k + 1], lo[k + 1]);
  const double sU1 = flineSlope(x[k - 1], up[k - 1], x[k], up[k]);
  const double sU2 = flineSlope(x[k], up[k], x[k + 1], up[k + 1]);
  const double mL = (sL1 + sL2) / 2.0;
  const double mU = (sU1 + sU2) / 2.0;
  double s = (mL + mU) / 2.0;
  if (flineBetween(mU, sL1, sL2) != 0) {
    s = mU;
  } else if (flineBetween(mL, sU1, sU2) != 0) {
    s = mL;
  }
  const double xk = x[k];
  const double yk = (lo[k] + up[k]) / 2.0;
  // The line is tested value by value before anything is written, so out may be lo.
  for (int i = 0; i < n; ++i) {
    const double v = yk + s * (x[i] - xk);
    if (!(lo[i] <= v && v <= up[i])) return 0;
  }
  for (int i = 0; i < n; ++i) out[i] = yk + s * (x[i] - xk);
  return 1;
}

int flineLineRiseOk(const double* /*x*/, const double* out, int n) {
  return std::fabs(out[n - 1] - out[0]) * kVecRadToDeg <= kRiseMax ? 1 : 0;
}

int flineSteepestFrom(const double* x, const double* v, int n, int s, double y0, double* slope) {
  return slopeFrom(x, v, n, s, y0, slope, -kSlopeLimit, [](double m, double b) { return m > b; });
}

int flineFlattestFrom(const double* x, const double* v, int n, int s, double y0, double* slope) {
  return slopeFrom(x, v, n, s, y0, slope, kSlopeLimit, [](double m, double b) { return m < b; });
}

int flineLevelReachFwd(const double* lower, const double* upper, int n, double y) {
  int j = 1;
  while (j < n && strictlyInside(lower, upper, j, y)) ++j;
  return j - 1;
}

int flineLevelReachBack(const double* lower, const double* upper, int n, double y) {
  int j = n - 2;
  while (j >= 0 && strictlyInside(lower, upper, j, y)) --j;
  return j + 1;
}

double flineBestStartLevel(const double* x, const double* lower, const double* upper, int n) {
  double level = (lower[0] + upper[0]) / 2.0;
  double best = 0.0;
  for (int i = 1; i < kLevelSteps; ++i) {
    const double y = lower[0] + i * (upper[0] - lower[0]) / kLevelSteps;
    const int idx = flineLevelReachFwd(lower, upper, n, y);
    if (x[idx] > best) {
      best = x[idx];
      level = y;
    }
  }
  return level;
}

double flineBestEndLevel(const double* x, const double* lower, const double* upper, int n) {
  double level = (lower[n - 1] + upper[n - 1]) / 2.0;
  double best = x[n - 1];
  for (int i = 1; i < kLevelSteps; ++i) {
    const double y = lower[n - 1] + i * (upper[n - 1] - lower[n - 1]) / kLevelSteps;
    const int idx = flineLevelReachBack(lower, upper, n, y);
    if (x[idx] < best) {
      best = x[idx];
      level = y;
    }
  }
  return level;
}

namespace {

// Extreme slopes from a point to the later values of a bound, found without looking at every
// value: the values are grouped in blocks of kSlopeFan, blocks in groups of kSlopeFan and so on,
// each group keeping the highest (lower bound) or lowest (upper bound) value and the smallest and
// largest parameter. The plain scan keeps the first index of the extreme slope, that is the least
// (slope, index) pair in the order of the extreme; groups are opened best bound first, and a
// group whose bound cannot beat that pair is passed over. The bound is taken with the same
// rounded operations as the slopes themselves, and rounding is monotone, so no value in a passed
// group could have beaten it: the answer is the plain scan's, index and slope.
constexpr int kSlopeFan = 16;

class SlopeIndex {
 public:
  // steepest: the index answers flineSteepestFrom on v (highest values kept); else
  // flineFlattestFrom (lowest values kept).
  bool build(const double* x, const double* v, int n, bool steepest) {
    x_ = x;
    v_ = v;
    n_ = n;
    steepest_ = steepest;
    levels_.clear();
    int count = n;
    const double* lv = v;
    const double* lx0 = x;
    const double* lx1 = x;
    try {
      while (count > kSlopeFan) {
        const int groups = (count + kSlopeFan - 1) / kSlopeFan;
        Level level;
        level.value.resize(static_cast<std::size_t>(groups));
        level.xmin.resize(static_cast<std::size_t>(groups));
        level.xmax.resize(static_cast<std::size_t>(groups));
        for (int g = 0; g < groups; ++g) {
          double val = steepest ? -kInf : kInf;
          double lo = kInf;
          double hi = -kInf;
          const int end = g * kSlopeFan + kSlopeFan < count ? g * kSlopeFan + kSlopeFan : count;
          for (int i = g * kSlopeFan; i < end; ++i) {
            // Comparisons pass over NaN, which never wins a slope comparison either.
            if (steepest ? lv[i] > val : lv[i] < val) val = lv[i];
            if (lx0[i] < lo) lo = lx0[i];
            if (lx1[i] > hi) hi = lx1[i];
            // A NaN parameter makes the group's bound unusable.
            if (lx0[i] != lx0[i] || lx1[i] != lx1[i]) lo = hi = std::nan("");
          }
          level.value[static_cast<std::size_t>(g)] = val;
          level.xmin[static_cast<std::size_t>(g)] = lo;
          level.xmax[static_cast<std::size_t>(g)] = hi;
        }
        levels_.push_back(std::move(level));
        const Level& top = levels_.back();
        lv = top.value.data();
        lx0 = top.xmin.data();
        lx1 = top.xmax.data();
        count = groups;
      }
    } catch (...) {
      return false;
    }
    return true;
  }

  // flineSteepestFrom / flineFlattestFrom (as built) over the indices s+1 .. end-1.
  int query(int end, int s, double y0, double* slope) const {
    if (end > n_) end = n_;
    Query q{x_[s], y0, steepest_ ? -kSlopeLimit : kSlopeLimit, s, s + 1, end};
    if (levels_.empty()) {
      scanValues(s + 1, end, &q);
    } else {
      // Best bound first: a heap of groups (score bound, level, group).
      heap_.clear();
      const int top = static_cast<int>(levels_.size());
      const int groups = static_cast<int>(levels_.back().value.size());
      for (int g = 0; g < groups; ++g) push(top, g, q);
      while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), heapOrder);
        const Open o = heap_.back();
        heap_.pop_back();
        if (!mayBeat(o.bound, o.first, q)) break;  // no later group can either
        if (o.level == 1) {
          const long span = kSlopeFan;
          const long first = o.group * span;
          const long last = first + span < n_ ? first + span : n_;
          scanValues(first > q.lo ? static_cast<int>(first) : q.lo,
                     last < q.hi ? static_cast<int>(last) : q.hi, &q);
          continue;
        }
        const int below =
            static_cast<int>(levels_[static_cast<std::size_t>(o.level - 2)].value.size());
        for (int c = o.group * kSlopeFan; c < o.group * kSlopeFan + kSlopeFan && c < below; ++c) {
          push(o.level - 1, c, q);
        }
      }
    }
    *slope = q.best;
    return q.k;
  }

 private:
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Level {
    std::vector<double> value, xmin, xmax;
  };
  struct Query {
    double xs, y0, best;  // best: the slope of the pair found so far (the start value at first)
    int k;                // its index (s at first)
    int lo, hi;           // the indices searched
  };
  // A group waiting to be opened, with the bound of its score (the slope, negated for the
  // steepest, so that smaller is better) and its first value's index.
  struct Open {
    double bound;
    long first;
    int level, group;
  };
  static bool heapOrder(const Open& a, const Open& b) {
    if (a.bound != b.bound) return a.bound > b.bound;
    return a.first > b.first;
  }

  double score(double m) const { return steepest_ ? -m : m; }

  // True when (slope m at index j) beats the pair found so far.
  bool beats(double m, int j, const Query& q) const {
    const double a = score(m), b = score(q.best);
    return a < b || (a == b && j < q.k && q.k != q.lo - 1);
  }

  // True when a group whose scores are at least bound, from index first on, may beat the pair.
  bool mayBeat(double bound, long first, const Query& q) const {
    const double b = score(q.best);
    if (bound < b) return true;
    return bound == b && q.k != q.lo - 1 && first < q.k;
  }

  void scanValues(int lo, int hi, Query* q) const {
    for (int j = lo; j < hi; ++j) {
      const double dx = x_[j] - q->xs;
      if (std::fabs(dx) < kSlopeMinDx) continue;
      const double m = (v_[j] - q->y0) / dx;
      if (beats(m, j, *q)) {
        q->best = m;
        q->k = j;
      }
    }
  }

  // The score bound of a group (value, parameters lo..hi): no value of the group has a smaller
  // score. -inf when the group holds the start parameter or lies before it.
  double groupBound(double value, double lo, double hi, const Query& q) const {
    const double near = lo - q.xs;
    if (!(near > 0.0)) return -kInf;
    const double far = hi - q.xs;
    const double rise = value - q.y0;
    // Steepest: slopes at most rise / near (rise >= 0) or rise / far, scores at least its
    // negation. Flattest: slopes at least rise / near (rise <= 0) or rise / far.
    const double bound = steepest_ ? -(rise >= 0.0 ? rise / near : rise / far)
                                   : (rise <= 0.0 ? rise / near : rise / far);
    // A bound that is not a number (an infinite start) bounds nothing.
    return bound == bound ? bound : -kInf;
  }

  void push(int lvl, int g, const Query& q) const {
    long span = 1;
    for (int i = 0; i < lvl; ++i) span *= kSlopeFan;
    const long first = g * span;
    const long last = first + span < n_ ? first + span : n_;
    if (last <= q.lo || first >= q.hi) return;
    const Level& level = levels_[static_cast<std::size_t>(lvl - 1)];
    const auto gi = static_cast<std::size_t>(g);
    const double bound = groupBound(level.value[gi], level.xmin[gi], level.xmax[gi], q);
    if (!mayBeat(bound, first, q)) return;
    heap_.push_back(Open{bound, first, lvl, g});
    std::push_heap(heap_.begin(), heap_.end(), heapOrder);
  }

  const double* x_ = nullptr;
  const double* v_ = nullptr;
  int n_ = 0;
  bool steepest_ = true;
  std::vector<Level> levels_;
  mutable std::vector<Open> heap_;
};

// One greedy walk over the corridor: the state of the polyline being built.
//
// Every step of the walk looks only near its segment: the closing line tried at each step is kept
// as a line (values from index `lazyFrom` on are those of the line) and written out only where a
// later step writes beside it or at the end; the corner roundings stop at their first value
// outside the corridor (such a rounding writes nothing); the test of the whole polyline resumes
// after the prefix already found inside (`insideTo`, lowered by every write below it); and the
// extreme slopes come from the slope indexes. The values written, in every case, are those of a
// walk that writes each closing line whole and tests the whole polyline at every step.
struct GreedyWalk {
  const double* x;
  const double* lower;
  const double* upper;
  double* out;
  int n;
  double* scratch;
  double endLevel;
  const SlopeIndex* lowerSlopes;
  const SlopeIndex* upperSlopes;
  int s = 0;      // start of the current segment
  double y0 = 0;  // its value
  int prev = 0;   // start of the previous segment
  double m = 0;   // closing line: slope and intercept
  double c = 0;
  int lazyFrom = 0;   // out[i] for i >= lazyFrom is the closing line's value (when lazy)
  bool lazy = false;  // a closing line stands for the values from lazyFrom on
  int lineStart = 0;  // the closing line: its start index and value
  double lineY0 = 0;
  double lineM = 0;
  int insideTo = 0;  // out[0 .. insideTo-1] lie inside the corridor

  double at(int i) const {
    return lazy && i >= lazyFrom ? lineY0 + lineM * (x[i] - x[lineStart]) : out[i];
  }
  bool in(int i) const {
    const double v = at(i);
    return lower[i] <= v && v <= upper[i];
  }
  // Makes the values from `from` to `to` writable: the line's values before from are written out.
  void prepareWrite(int from, int to) {
    if (lazy && from > lazyFrom) {
      for (int i = lazyFrom; i < from; ++i) out[i] = lineY0 + lineM * (x[i] - x[lineStart]);
    }
    if (lazy && to + 1 > lazyFrom) lazyFrom = to + 1 > from ? to + 1 : from;
    if (lazy && lazyFrom >= n) lazy = false;
    if (from < insideTo) insideTo = from;
  }
  void flush() {
    if (!lazy) return;
    for (int i = lazyFrom; i < n; ++i) out[i] = lineY0 + lineM * (x[i] - x[lineStart]);
    lazy = false;
  }

  bool inside(int from, int to) const {
    for (int i = from; i <= to; ++i) {
      if (!in(i)) return false;
    }
    return true;
  }
  bool insideAll() {
    while (insideTo < n && in(insideTo)) ++insideTo;
    return insideTo == n;
  }

  // flineSectionFit on the walk's values, stopping at the first value outside the corridor.
  bool sectionFit(int a, int b, int cc, double t) {
    const int ia = flineBinarySearch(x, n, t * x[a] + (1.0 - t) * x[b]);
    int ic = flineBinarySearch(x, n, t * x[cc] + (1.0 - t) * x[b]);
    if (ic < cc) ++ic;
    if (ic - ia + 1 < 4) return false;
    const double p0[2] = {x[ia], at(ia)};
    const double p1[2] = {x[b], at(b)};
    const double p2[2] = {x[ic], at(ic)};
    if (!(lower[ia] <= p0[1] && p0[1] <= upper[ia])) return false;
    if (!(lower[ic] <= p2[1] && p2[1] <= upper[ic])) return false;
    for (int i = ia + 1; i < ic; ++i) {
      const double v = flineQuadBezierAtX(p0, p1, p2, kCornerBezierTol, x[i]);
      if (!(lower[i] <= v && v <= upper[i])) return false;
      scratch[i] = v;
    }
    prepareWrite(ia, ic);
    out[ia] = p0[1];
    for (int i = ia + 1; i < ic; ++i) out[i] = scratch[i];
    out[ic] = p2[1];
    return true;
  }
  // flineRoundCorner on the walk's values.
  void roundCorner(int a, int b, int cc) {
    if (a >= b || cc <= b) return;
    for (double t : kCornerShares) {
      if (sectionFit(a, b, cc, t)) return;
    }
  }

  // The closing line from (x[s], y0) to the end level, its corner at s rounded. True when the
  // whole polyline then lies in the corridor.
  bool closes() {
    m = (endLevel - y0) / (x[n - 1] - x[s]);
    c = y0 - m * x[s];
    prepareWrite(s, s - 1);
    lazy = true;
    lazyFrom = s;
    lineStart = s;
    lineY0 = y0;
    lineM = m;
    roundCorner(prev, s, n - 1);
    return insideAll();
  }

  // The target value v at e1 and the reach e2 of the next segment.
  void target(int* e1, int* e2, double* v) const {
    double sL = 0.0;
    double sU = 0.0;
    const int iL = lowerSlopes->query(n, s, y0, &sL);
    const int iU = upperSlopes->query(n, s, y0, &sU);
    const int k = iL < iU ? iL : iU;
    const double dx = x[k] - x[s];
    const double onLine = m * x[k] + c;
    *e1 = *e2 = k;
    if (iL < iU) {
      // A lower-bound point limits first.
      double sU2 = 0.0;
      const int iU2 = upperSlopes->query(k + 1, s, y0, &sU2);
      if (sU2 > sL) {
        const double cand = y0 + (0.66 * sL + 0.34 * sU2) * dx;
        *v = (k > s && lower[k] < onLine && onLine < cand) ? onLine : cand;
        while (*e2 + 2 < n && lower[*e2 + 1] > lower[*e2]) ++*e2;
      } else {
        *v = 0.9 * upper[iU2] + 0.1 * lower[iU2];
        *e1 = *e2 = iU2;
      }
    } else if (iL > iU) {
      // An upper-bound point limits first.
      double sL2 = 0.0;
      const int iL2 = lowerSlopes->query(k + 1, s, y0, &sL2);
      if (sU > sL2) {
        const double cand = y0 + (0.66 * sU + 0.34 * sL2) * dx;
        *v = (k > s && upper[k] > onLine && onLine > cand) ? onLine : cand;
        while (*e2 + 2 < n && upper[*e2 + 1] < upper[*e2]) ++*e2;
      } else {
        *v = 0.8 * lower[iL2] + 0.2 * upper[iL2];
        *e1 = *e2 = iL2;
      }
    } else {
      *v = (lower[k] + upper[k]) / 2.0;
    }
  }

  // The last index of the run from s on whose values lie strictly inside the corridor (s - 1
  // when out[s] does not): flineStrictRun's last.
  int strictRunEnd() const {
    int l = s;
    while (l < n) {
      const double v = at(l);
      if (!(lower[l] < v && v < upper[l])) break;
      ++l;
    }
    return l - 1;
  }

  // Builds the polyline. Returns 400 inside the corridor, else 0.
  int walk() {
    while (s < n - 1) {
      if (std::fabs(x[n - 1] - x[s]) < kGreedyMinRest) return 0;
      if (closes()) return kFlineFitGreedy;
      int e1 = s;
      int e2 = s;
      double v = 0.0;
      target(&e1, &e2, &v);
      const double m2 = e1 > s ? (v - y0) / (x[e1] - x[s]) : 0.0;
      prepareWrite(s, e2);
      for (int i = s; i <= e2; ++i) out[i] = y0 + m2 * (x[i] - x[s]);
      bool passed = inside(e1, e2);
      if (!passed) {
        e2 = (e1 + e2) / 2;
        if (e2 > e1) passed = inside(e1, e2);
      }
      if (passed) {
        e1 = e2;
        v = out[e1];
      }
      if (e1 <= s) break;
      if (prev < s) roundCorner(prev, s, e1);
      const int last = strictRunEnd();
      if (last < s) return 0;  // out[s] itself is not strictly inside
      if (last < e1) {
        e1 = last;
        v = at(e1);
      }
      prev = s;
      if (e1 <= s) return 0;
      s = e1;
      y0 = v;
    }
    return insideAll() ? kFlineFitGreedy : 0;
  }

  int run() {
    insideTo = 0;
    const int r = walk();
    flush();
    return r;
  }
};

int greedyPolyline(const double* x, const double* lower, const double* upper, double* out, int n,
                   double startLevel, double endLevel) {
  if (n < 2) return 0;
  FlineBuffer scratch(n);
  if (!scratch.ok()) return -1;
  SlopeIndex lowerSlopes;
  SlopeIndex upperSlopes;
  if (!lowerSlopes.build(x, lower, n, true) || !upperSlopes.build(x, upper, n, false)) return -1;
  GreedyWalk walk{x, lower, upper, out, n, scratch.data(), endLevel, &lowerSlopes, &upperSlopes};
  walk.y0 = startLevel;
  return walk.run();
}

}  // namespace

int flineGreedyPolyline(const double* x, const double* lower, const double* upper, double* out,
                        int n, double startLevel, double endLevel) {
  return greedyPolyline(x, lower, upper, out, n, startLevel, endLevel);
}

int flineFitGreedyLine(const double* x, const double* lower, const double* upper, double* out,
                       int n) {
  if (n < 2) return 0;
  const double ys = flineBestStartLevel(x, lower, upper, n);
  const double ye = flineBestEndLevel(x, lower, upper, n);
  return greedyPolyline(x, lower, upper, out, n, ys, ye);
}

std::int16_t flineFitSimple(const double* x, const double* lower, const double* upper, double* out,
                            int n) {
  if (n < 2) return 0;
  return flineFitSimpleCore(x, lower, upper, out, n);
}

namespace {

// Work arrays of one simple fit, all obtained before anything is written.
struct SimpleWork {
  explicit SimpleWork(int n) : buf(12L * n) {}
  FlineBuffer buf;
  double* row(int k, int n) const { return buf.data() + static_cast<long>(k) * n; }
};

// The line between the hull of the lower bound and the hull of the upper bound, into w.
// True when it fits and rises little enough.
bool lineBetweenHulls(const double* x, const double* lower, const double* upper, int n,
                      const SimpleWork& work, double* w) {
  double* pairs = work.row(0, n);  // 2 rows
  double* hull = work.row(2, n);   // 2 rows
  double* up = work.row(4, n);
  for (int i = 0; i < n; ++i) {
    pairs[2 * i] = x[i];
    pairs[2 * i + 1] = lower[i];
  }
  int count = 0;
  if (flineLowerBoundHull(pairs, n, hull, &count) <= 0) return false;
  if (flineInterpolatePolyline(x, n, hull, count, w) <= 0) return false;
  for (int i = 0; i < n; ++i) pairs[2 * i + 1] = upper[i];
  if (flineUpperBoundHull(pairs, n, hull, &count) <= 0) return false;
  if (flineInterpolatePolyline(x, n, hull, count, up) <= 0) return false;
  if (flineAllAtMost(w, up, n) == 0) return false;
  int k = 0;
  double narrowest = up[0] - w[0];
  for (int i = 1; i < n; ++i) {
    if (up[i] - w[i] < narrowest) {
      narrowest = up[i] - w[i];
      k = i;
    }
  }
  return flineFitLineBetween(x, w, up, w, n, k) > 0 && flineLineRiseOk(x, w, n) > 0;
}

// Split and smooth ends within rounding of the shrink outside the corridor; such values go onto
// the bound. False when a value lies farther outside, or a kept first value (keep) lies outside
// at all: it is never moved.
bool snapIntoCorridor(const double* lower, const double* upper, double* y, int n, bool keep) {
  if (keep && !(lower[0] <= y[0] && y[0] <= upper[0])) return false;
  for (int i = 0; i < n; ++i) {
    if (y[i] < lower[i] - kSplitSnapTol || y[i] > upper[i] + kSplitSnapTol) return false;
  }
  for (int i = keep ? 1 : 0; i < n; ++i) {
    if (y[i] < lower[i]) y[i] = lower[i];
    if (y[i] > upper[i]) y[i] = upper[i];
  }
  return true;
}

}  // namespace

std::int16_t flineFitSimpleCore(const double* x, const double* lower, const double* upper,
                                double* out, int n) {
  if (n < 2 || x == nullptr || lower == nullptr || upper == nullptr || out == nullptr) {
    return kFlineFitFailed;
  }
  flineAssertRising(x, n);
  const bool keep = gState.keepStart != 0;
  const double kept = keep ? out[0] : 0.0;
  double gap = 0.0;
  flineNarrowestGap(lower, upper, n, &gap);
  if (gap < 0.0) return kFlineFitEmpty;
  SimpleWork work(n);
  if (!work.buf.ok()) return kFlineFitFailed;
  double* w = work.row(5, n);
  auto finish = [&](int code) {
    flineCopy(n, w, out);
    return static_cast<std::int16_t>(code);
  };
  if (!keep) {
    double maxLower = 0.0;
    double minUpper = 0.0;
    flineArgMax(lower, n, &maxLower);
    flineArgMin(upper, n, &minUpper);
    if (maxLower < minUpper) {
      flineFillConstant(x, n, maxLower, minUpper, kConstantShare, w);
      return finish(kFlineFitLine);
    }
    if (lineBetweenHulls(x, lower, upper, n, work, w)) return finish(kFlineFitLine);
  }
  w[0] = keep ? kept : (lower[0] + upper[0]) / 2.0;
  w[n - 1] = (lower[n - 1] + upper[n - 1]) / 2.0;
  if (n == 2) return finish(kFlineFitLine);
  const int split = flineFitSplitSmooth(x, lower, upper, w, n, keep ? 1 : 0);
  if (split < 0) return kFlineFitFailed;
  if (split > 0 && snapIntoCorridor(lower, upper, w, n, keep)) return finish(kFlineFitSplitSmooth);
  // Under the keep-start flag the greedy polyline starts from the kept value.
  const double ys = keep ? kept : flineBestStartLevel(x, lower, upper, n);
  const double ye = flineBestEndLevel(x, lower, upper, n);
  const int greedy = greedyPolyline(x, lower, upper, w, n, ys, ye);
  if (greedy < 0) return kFlineFitFailed;
  return finish(greedy > 0 ? kFlineFitGreedy : kFlineFitNone);
}
