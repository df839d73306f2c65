// tilt_sideways.cpp - the sideways tilt along a path: plan normals averaged over a window round
// every point give the side toward which its axis leans.
#include "fiveaxis/tilt_sideways.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "fiveaxis/axis_smooth.h"
#include "geometry/path_list.h"

namespace {

// Ends of a path closer than this in plan make it closed: the window wraps round.
constexpr double kClosedPlanTol = 0.2;
// Plan lengths and sums below this give no direction; sines below it no tilt.
constexpr double kTinyTol = 0.00001;
// Parameter tolerance of the segment lookup (that of the path list's own lookup).
constexpr double kParamTol = 1e-5;
// The window is at most the tool radius and at most a fifth of the path; the sampling step is a
// fifth of the tool radius.
constexpr double kWindowShare = 0.2;
constexpr double kStepShare = 0.2;
// Corridor width of the final angle smoothing, in degrees, about Z.
constexpr double kSmoothWidthDeg = 10.0;
constexpr int kSmoothAxis = 3;

bool paramsRising(const PathList* path) {
  for (int i = 1; i < path->count; ++i)
    if (path->params[i] < path->params[i - 1]) return false;
  return true;
}

// The index of the first point of the segment that holds parameter x, as pathListInterpAt finds
// it: by bisection on rising parameters, by its linear search otherwise. -1 outside the path.
int segmentAt(const PathList* path, double x, bool rising) {
  if (!rising) return pathListInterpAt(path, x, nullptr);
  const int n = path->count;
  if (n < 2 || x < path->params[0] - kParamTol || x > path->params[n - 1] + kParamTol) return -1;
  const double* first = path->params + 1;
  const double* end = path->params + n;
  const double* hit =
      std::partition_point(first, end, [x](double p) { return !(p > x - kParamTol); });
  if (hit == end) return -1;
  const int i = static_cast<int>(hit - path->params);
  if (std::fabs(x - path->params[i - 1]) > kParamTol && path->params[i] == path->params[i - 1])
    return -1;
  return i - 1;
}

// Appends the unit plan normal of the segment at x; false when the buffer is full.
bool addNormal(const PathList* path, double x, bool rising, int side, double* normals, int room,
               int* count) {
  const int s = segmentAt(path, x, rising);
  if (s < 0 || s + 1 >= path->count) return true;
  const double dx = path->positions[s + 1].x - path->positions[s].x;
  const double dy = path->positions[s + 1].y - path->positions[s].y;
  const double len = std::hypot(dx, dy);
  if (len < kTinyTol) return true;
  if (*count >= room) return false;
  normals[2 * *count] = side == 1 ? -dy / len : dy / len;
  normals[2 * *count + 1] = side == 1 ? dx / len : -dx / len;
  ++*count;
  return true;
}

int sampleNormals(double* normals, double window, double step, int side, int room, int index,
                  const PathList* path, bool rising) {
  const int last = path->count - 1;
  const bool closed = std::hypot(path->positions[0].x - path->positions[last].x,
                                 path->positions[0].y - path->positions[last].y) < kClosedPlanTol;
  const double first = path->params[0];
  const double end = path->params[last];
  const double span = end - first;
  const double t0 = path->params[index];
  const int samples = static_cast<int>(window / step) + 1;
  int count = 0;
  for (int dir = -1; dir <= 1; dir += 2) {
    for (int j = 0; j < samples; ++j) {
      double t = t0 + dir * j * step;
      if (dir < 0 && t < first) {
        if (!closed) break;
        t += span;
      } else if (dir > 0 && t > end) {
        if (!closed) break;
        t -= span;
      }
      if (!addNormal(path, t, rising, side, normals, room, &count)) break;
    }
  }
  return count;
}

}  // namespace

int tiltSampleNormals(double* normals, double window, double step, int side, int room, int index,
                      const PathList* path) {
  if (normals == nullptr || path == nullptr || path->count < 2 || index < 0 ||
      index >= path->count || !(step > 0.0))
    return 0;
  return sampleNormals(normals, window, step, side, room, index, path, paramsRising(path));
}

int tiltAxisFromNormals(double angle, int count, Point3D* axis, const double* normals) {
  if (count <= 0 || axis == nullptr || normals == nullptr) return -1;
  double sx = 0.0;
  double sy = 0.0;
  for (int i = 0; i < count; ++i) {
    sx += normals[2 * i];
    sy += normals[2 * i + 1];
  }
  const double len = std::hypot(sx, sy);
  const double s = std::sin(angle);
  if (len < kTinyTol || s < kTinyTol) return -1;
  *axis = {s * sx / len, s * sy / len, std::cos(angle)};
  return 1;
}

int tiltSidewaysAlongPath(PathList* path, double toolRadius, int side, double angle) {
  if (path == nullptr || path->axes == nullptr || path->count < 2) return -1;
  if (!std::isfinite(toolRadius) || toolRadius <= 0.0 || !std::isfinite(angle)) return -1;
  try {
    const double fifth = pathListLength(path) * kWindowShare;
    double window = std::min(toolRadius, fifth);
    if (5.0 * window < 0.1 * fifth) window *= 5.0;
    const double step = toolRadius * kStepShare;
    const int room = static_cast<int>(window / step) * 2 + 2;
    std::vector<double> normals(2 * static_cast<std::size_t>(room));
    std::vector<Point3D> axes(static_cast<std::size_t>(path->count));
    const bool rising = paramsRising(path);
    for (int i = 0; i < path->count; ++i) {
      const int c = sampleNormals(normals.data(), window, step, side, room, i, path, rising);
      if (tiltAxisFromNormals(angle, c, &axes[static_cast<std::size_t>(i)], normals.data()) != 1)
        return -1;
    }
    std::copy(axes.begin(), axes.end(), path->axes);
    axisSmoothAngles(path, kSmoothWidthDeg, kSmoothAxis);
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
