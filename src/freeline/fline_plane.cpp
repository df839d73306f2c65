// fline_plane.cpp - plane geometry of the spline mode of the corridor fit: point-line distance,
// straightness and corridor tests, turn signs, line intersection and averaged knots.
#include "freeline/fline_plane.h"

#include <cmath>

namespace {
// Shorter vectors have no direction for the distance and turn tests.
constexpr double kPlaneTinyLength = 1e-6;
}  // namespace

// When A and B nearly coincide there is no line direction, so the distance to B is used; its rule
// is the same 1e-6 limit as the turn test.
double flinePointLineDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len = std::hypot(dx, dy);
  if (len <= kPlaneTinyLength) return std::hypot(px - bx, py - by);
  const double ux = dx / len;
  const double uy = dy / len;
  const double wx = px - ax;
  const double wy = py - ay;
  // along is the length of AP's projection on the unit direction; subtracting that part leaves the
  // perpendicular component. Example: A=(0,0), B=(2,0), P=(1,3) gives along=1, residue (0,3),
  // distance 3.
  const double along = wx * ux + wy * uy;
  return std::hypot(wx - along * ux, wy - along * uy);
}

int flineIsStraight(const double* x, const double* y, int n, double tol) {
  if (x == nullptr || y == nullptr || n <= 0) return 0;
  // A chord shorter than tol has no reliable line to test against, so the run counts as not
  // straight; with tol > 0 this also covers n == 1.
  if (std::hypot(x[n - 1] - x[0], y[n - 1] - y[0]) < tol) return 0;
  for (int i = 1; i < n - 1; ++i) {
    if (flinePointLineDistance(x[i], y[i], x[0], y[0], x[n - 1], y[n - 1]) > tol) return 0;
  }
  return 1;
}

int flineSegmentInCorridor(double x1, double y1, double x2, double y2, const double* x,
                           const double* lower, const double* upper, int n, double margin) {
  for (int i = 0; i < n; ++i) {
    // Only samples whose x lies within [x1, x2] are checked, so the segment is tested just where
    // it overlaps the samples; for x1 > x2 no sample qualifies and the result is 1.
    if (x[i] < x1 || x[i] > x2) continue;
    const double v = y1 + (y2 - y1) * (x[i] - x1) / (x2 - x1);
    if (v < lower[i] + margin || v > upper[i] - margin) return 0;
  }
  return 1;
}

int flineCrossSign(double ax, double ay, double bx, double by) {
  const double c = ax * by - bx * ay;
  return c > 0.0 ? 1 : (c < 0.0 ? -1 : 0);
}

int flineTurnSign(double ax, double ay, double bx, double by, double tol) {
  const double la = std::hypot(ax, ay);
  const double lb = std::hypot(bx, by);
  if (la < kPlaneTinyLength || lb < kPlaneTinyLength) return 0;
  // Dividing the cross product by both lengths gives the sine of the angle, so tol does not depend
  // on the vectors' lengths.
  const double s = (ax * by - ay * bx) / (la * lb);
  if (std::fabs(s) < tol) return 0;
  return s > 0.0 ? 1 : -1;
}

int flineLineIntersect(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy, double tol, double* x, double* y) {
  // r is the cross product of B-A and C-D; near zero the lines are parallel or degenerate and no
  // point is written.
  const double r = (bx - ax) * (cy - dy) - (cx - dx) * (by - ay);
  if (std::fabs(r) < tol) return 0;
  // t is the parameter along A-B by Cramer's rule; it is not limited to [0, 1], so this intersects
  // lines, not segments.
  const double t = ((cy - dy) * (cx - ax) - (cx - dx) * (cy - ay)) / r;
  *x = ax + t * (bx - ax);
  *y = ay + t * (by - ay);
  return 1;
}

int flineAveragedKnots(const double* points, int q, double* knots, int* count, int xOnly) {
  if (points == nullptr || knots == nullptr || count == nullptr || q < 4) return 0;
  // chord(j): from point j-1 to point j.
  auto chord = [&](int j) {
    const double* a = points + 3 * (j - 1);
    const double* b = points + 3 * j;
    return xOnly != 0 ? b[0] - a[0] : std::hypot(b[0] - a[0], b[1] - a[1]);
  };
  for (int i = 0; i < 4; ++i) knots[i] = 0.0;
  // Example with xOnly and points at x 0, 1, 3, 6: the chords are 1, 2 and 3, so knots[4] = 6.
  knots[4] = knots[3] + chord(1) + chord(2) + chord(3);
  // Knot k adds the three chords ending at point k-1, so the last knot, k = q, reads point q-1 and
  // no point past the q given.
  for (int k = 5; k <= q; ++k) knots[k] = knots[k - 1] + chord(k - 3) + chord(k - 2) + chord(k - 1);
  // Repeating t_q three more times clamps the curve to its last control point, as the four zeros
  // clamp the start.
  for (int i = 1; i <= 3; ++i) knots[q + i] = knots[q];
  *count = q + 4;
  return 1;
}
