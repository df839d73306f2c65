// connect_splice.cpp - splices a processed run back over the range it was cut from, mapping its
// parameters onto that range, and keeps the segment-tilt switch of the fixed-axis segments.
#include "fiveaxis/connect_splice.h"

#include <climits>
#include <cmath>

#include "geometry/path_list.h"

namespace {

constexpr int kSpliceBadArgument = -20;

struct ConnectSpliceState {
  int segmentTilt = 0;        // 1 once the segment tilt was switched on in this run
  double segmentTiltCos = 1;  // cosine of the segment tilt
};
ConnectSpliceState spliceState;

}  // namespace

int connectSpliceRun(PathList* path, int first, int last, const PathList* run) {
  if (path == nullptr || run == nullptr || path == run) return kSpliceBadArgument;
  if (first < 0 || last < first || last >= path->count || run->count < 0) {
    return kSpliceBadArgument;
  }
  const int removed = last - first + 1;
  const int tail = path->count - last - 1;
  if (run->count > INT_MAX - path->count) return -1;
  const int total = path->count - removed + run->count;
  if (pathListReserve(path, total) != 1) return -1;

  const double pf = path->params[first];
  const double pl = path->params[last];
  pathListMovePoints(path, last + 1, first + run->count, tail);

  const int n = run->count;
  const double q0 = n > 0 ? run->params[0] : 0.0;
  const double span = n > 0 ? run->params[n - 1] - q0 : 0.0;
  const Point3D up{0.0, 0.0, 1.0};
  for (int i = 0; i < n; ++i) {
    const int at = first + i;
    path->positions[at] = run->positions[i];
    path->params[at] = span == 0.0 ? pf : pf + (run->params[i] - q0) * (pl - pf) / span;
    path->codes[at] = run->codes[i];
    if (path->axes != nullptr) {
      // A run without axes has no tilt: its points stand vertical.
      path->axes[at] = run->axes != nullptr ? run->axes[i] : up;
      path->axisSet[at] = run->axes != nullptr ? run->axisSet[i] : 0;
    }
  }
  path->count = total;
  return 1;
}

void connectSetSegmentTilt(double tilt) {
  spliceState.segmentTilt = 1;
  spliceState.segmentTiltCos = std::cos(tilt);
}

int connectGetSegmentTilt(double* cosine) {
  if (cosine != nullptr) *cosine = spliceState.segmentTiltCos;
  return spliceState.segmentTilt;
}

void connectSpliceResetState() { spliceState = ConnectSpliceState{}; }
