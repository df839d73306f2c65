// fline_clip.cpp - corridor clipping and corner flatness tests of the spline mode.
#include "freeline/fline_clip.h"

#include <cmath>

#include "framework/messages.h"

namespace {

// Directions shorter than this are refused; x components below the second make it vertical.
constexpr double kClipMinDir = 0.00001;
constexpr double kClipVertical = 1e-7;
// Cross products and chords below this count as zero in the corner test.
constexpr double kCornerTiny = 1e-10;

}  // namespace

int flineClipBySlopes(const double* /*x*/, const double* lower, const double* upper, int count,
                      int fromEnd, double margin, double* levelLow, double* levelHigh,
                      double* level, int* index) {
  // The walk starts at the first entry in walking order, with the corridor narrowed there. An
  // empty corridor returns 0 and writes nothing.
  if (count < 1) return 0;
  const int step = fromEnd != 0 ? -1 : 1;
  int i = fromEnd != 0 ? count - 1 : 0;
  double lo = lower[i] + margin;
  double hi = upper[i] - margin;
  // Steps (in walking order) of the last change of each level.
  int walked = 0;
  // Both start at 0. A corridor already closed at its starting entry, or one whose two levels last
  // changed on the same step, reports the level-high in *level: lower {0, 2}, upper {3, 2.8},
  // margin 0.5 give lo 2.5 and hi 2.3 at step 1, so *level is 2.3.
  int lastLo = 0;
  int lastHi = 0;
  for (;;) {
    if (lo > hi) {
      *levelLow = lo;
      *levelHigh = hi;
      *index = i;
      *level = lastHi > lastLo ? lo : hi;
      return 1;
    }
    i += step;
    ++walked;
    // Leaving the array ends the walk, and only the two levels are then written.
    if (i < 0 || i >= count) break;
    if (lower[i] + margin > lo) {
      lo = lower[i] + margin;
      lastLo = walked;
    }
    if (upper[i] - margin < hi) {
      hi = upper[i] - margin;
      lastHi = walked;
    }
  }
  *levelLow = lo;
  *levelHigh = hi;
  return 0;
}

int flineClipSection(const double* x, const double* lower, const double* upper, double* out,
                     const double* /*unused*/, double margin, double c, const double* dir, int s,
                     int e, double* value, int* index, int* side) {
  if (c < lower[s] || c > upper[s]) return -1;
  const double len = std::hypot(dir[0], dir[1]);
  if (len < kClipMinDir) return -1;
  const double ux = dir[0] / len;
  const double uy = dir[1] / len;
  // With c within margin of both bounds neither branch runs. out[s], *value and *side then stay as
  // they were, and 1 is still returned.
  if (std::fabs(ux) < kClipVertical) {
    *index = s;
    if (c - lower[s] > margin) {
      *value = lower[s] + margin;
      out[s] = *value;
      *side = 0;
    } else if (upper[s] - c > margin) {
      *value = upper[s] - margin;
      out[s] = *value;
      *side = 1;
    }
    return 1;
  }
  const int step = ux < 0.0 ? -1 : 1;
  // The line's value at sample i rises uy/ux per unit of x. For example, dir (3, 4) gives ux 0.6
  // and uy 0.8, so three units of x from x[s] the line stands at c + 4.
  auto line = [&](int i) { return c + uy * (x[i] - x[s]) / ux; };
  int result = 0;
  int end = e;
  bool left = false;
  for (int i = s + step; i != e && i >= 0; i += step) {
    const double y = line(i);
    if (y < lower[i] || y > upper[i]) {
      *side = y < lower[i] ? 0 : 1;
      end = i - step;
      left = true;
      break;
    }
  }
  *index = end;
  *value = line(end);
  if (left) {
    // The walk back stops at s. When no index keeps clear by margin, the result stays 0, with
    // *index and *value at the last inside index.
    for (int j = end;; j -= step) {
      const double y = line(j);
      const bool clear = *side == 1 ? upper[j] - y > margin : y - lower[j] > margin;
      if (clear) {
        *index = j;
        *value = y;
        result = 1;
        break;
      }
      if (j == s) break;
    }
  }
  for (int i = s;; i += step) {
    out[i] = line(i);
    if (i == *index) break;
  }
  return result;
}

int flineCornerWithin(const double* p0, const double* p1, const double* p2, double ratio,
                      double* deviation) {
  const double d1x = p1[0] - p0[0];
  const double d1y = p1[1] - p0[1];
  const double d2x = p2[0] - p1[0];
  const double d2y = p2[1] - p1[1];
  // These early returns leave *deviation unwritten.
  if (d1x * d2x + d1y * d2y < 0.0) return 0;
  // |d1 x d2| equals |(p1 - p0) x (p2 - p0)|, so dividing by the chord gives p1's distance from
  // it. For example, p0 (0, 0), p1 (1, 1), p2 (2, 0) give cross 2, chord 2 and deviation 1; with
  // ratio 0.5 the test 2 <= 1 fails, so 0.
  const double cross = std::fabs(d1x * d2y - d1y * d2x);
  if (cross < kCornerTiny) return 1;
  const double chord = std::hypot(p2[0] - p0[0], p2[1] - p0[1]);
  if (chord < kCornerTiny) {
    out3dTraceReal(3, "* chord too short : %lf", chord);
    return 1;
  }
  *deviation = cross / chord;
  return cross <= ratio * chord ? 1 : 0;
}
