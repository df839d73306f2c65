// emit_path.cpp - sending the points of a path: interpolated moves, link paths and thinning, and
// the retract a run leaves pending for the next.
#include "cycles/emit_path.h"

#include <algorithm>
#include <cmath>

#include "cycles/emit_point.h"
#include "cycles/rough5x_refusal.h"
#include "fiveaxis/connect_splice.h"
#include "geometry/cycle_state.h"
#include "geometry/tool_axis.h"
#include "model/holder_query.h"
#include "output/out3d_state.h"

namespace {

constexpr double kEps = 1e-5;
constexpr double kBreakDistance = 0.02;

struct PathEmitState {
  PendingRetract retract;
  double ipolAngleStep = 0;
  int ipolCheck = 0;
};
PathEmitState pathState;

bool reducedKind(const PathList* p, int i) { return pathListKind(p, i) == kPathKindReducedFeed; }

// Whether every point strictly between a and b lies within e of the chord a-b and, unless it
// sits on a, points along the chord (|cos| >= 0.5).
bool chordCovers(const PathList* path, int a, int b, double e) {
  const Point3D& pa = path->positions[a];
  const Point3D chord = vecSub(path->positions[b], pa);
  const double len = vecLength(chord);
  if (len < kEps) {
    // The run comes back to where it was (a corner spur out and back): a point between goes only
    // when it stays within e of that place.
    for (int k = a + 1; k < b; ++k) {
      if (vecLength(vecSub(path->positions[k], pa)) > e) return false;
    }
    return true;
  }
  const Point3D u = vecScale(1.0 / len, chord);
  for (int k = a + 1; k < b; ++k) {
    const Point3D d = vecSub(path->positions[k], pa);
    if (vecLength(vecCross(d, u)) > e) return false;
    const double dl = vecLength(d);
    if (std::fabs(d.x) <= kEps && std::fabs(d.y) <= kEps && std::fabs(d.z) <= kEps) continue;
    if (std::fabs(vecDot(d, u)) < 0.5 * dl) return false;
  }
  return true;
}

}  // namespace

const PendingRetract& emitPendingRetract() { return pathState.retract; }
void emitClearPendingRetract() { pathState.retract.pending = 0; }
void emitPathResetState() { pathState = PathEmitState{}; }
PendingRetract& emitPendingRetractState() { return pathState.retract; }
void emitSetIpolLimits(double angleStep, int check) {
  pathState.ipolAngleStep = angleStep;
  pathState.ipolCheck = check;
}

int emitFindBreakNeighbour(int index, const PathList* path, Point3D* out, const Point3D& reference,
                           int direction) {
  *out = path->positions[index];
  const int step = direction > 0 ? 1 : -1;
  for (int k = index; k >= 0 && k < path->count; k += step) {
    const Point3D& q = path->positions[k];
    if (std::hypot(q.x - reference.x, q.y - reference.y) > kBreakDistance) {
      *out = q;
      return 1;
    }
  }
  return 0;
}

int emitInterpolatedMove(const Point3D& target, const Point3D& targetAxis, double maxStep,
                         const MachiningParams* params) {
  EmitterState& st = emitState();
  if (st.path.pathPointValid == 0 || std::fabs(maxStep) < kEps) return 0;
  const Point3D from = st.path.lastPathPoint;
  const Point3D a = st.path.outputAxis;
  const double d = vecDistance(target, from);
  if (d < maxStep + kEps && pathState.ipolAngleStep < kEps) return 0;
  // Rounding can take the dot product of two unit axes a little beyond 1 or -1.
  const double w = vecAcosClamped(vecDot(a, targetAxis));
  int n = static_cast<int>(std::trunc(d / std::fabs(maxStep))) + 1;
  if (pathState.ipolAngleStep > kEps) {
    n = std::max(n, static_cast<int>(std::trunc(w / pathState.ipolAngleStep)) + 1);
  }
  // Where the axis turns, the written tip moves straight (the machine moves it so between two
  // written points) and the path point follows the axis about it: a torus's corner centre lies
  // the tip length up the axis, which turns along the move.
  const Out3dState& out = out3dState();
  const double rise = out.tipMode == 1 && w > kEps ? out.tipLength * unitFactor : 0.0;
  const Point3D tipFrom = vecSub(from, vecScale(rise, a));
  const Point3D tipTo = vecSub(target, vecScale(rise, targetAxis));
  for (int j = 1; j < n; ++j) {
    const double f = static_cast<double>(j) / n;
    Point3D p = vecMix(from, target, f);
    Point3D axis = a;
    const bool byAzimuth = connectGetSegmentTilt(nullptr) != 0 ||
                           (f * w < 0.2 && std::fabs(a.z - targetAxis.z) <= kEps);
    if (w > kEps) {
      if (!byAzimuth || axisTurnAzimuthTilt(&axis, a, targetAxis, f * w) < 0) {
        holderRotateToward(a, targetAxis, f * w, &axis);
      }
    }
    if (rise != 0.0) p = vecAdd(vecMix(tipFrom, tipTo, f), vecScale(rise, axis));
    if (params != nullptr && params->holderCheck5x != 0 && pathState.ipolCheck != 0 &&
        holderQueryCollision(p, axis, nullptr) != kHolderFree) {
      pathState.retract.pending = 0;
      rough5xNoteRefusedPose(p, axis);  // the refusal names this pose, not the part's point
      return -4;
    }
    st.path.outputAxis = axis;
    if (emitPathPoint(p, 1) < 0) return -1;
  }
  return 1;
}

int emitPathWithAxes(const MachiningParams* params, PathList* path) {
  if (path == nullptr || path->count < 2) return 0;
  if (std::fabs(path->positions[path->count - 1].z - path->positions[0].z) >= kEps &&
      pathListClass(path, 1) == kPathClassMarked) {
    pathListSetClass(path, 1, 0);
  }
  EmitterState& st = emitState();
  const double maxStep = params != nullptr ? params->maxStep : 0.0;
  for (int k = 1; k < path->count; ++k) {
    if (pathListClass(path, k) == kPathClassMarked) continue;
    const Point3D axis = emitPointAxis(path, k);
    int r = emitInterpolatedMove(path->positions[k], axis, maxStep, params);
    if (r < 0) return r;
    if (path->axes != nullptr) st.path.outputAxis = path->axes[k];
    r = emitPathPoint(path->positions[k], 1);
    if (r < 0) return r;
  }
  return 0;
}

int emitLinkPath(PathList* path, const MachiningParams* params, const SurfaceModel* /*model*/) {
  if (path == nullptr || params == nullptr) return 0;
  EmitterState& st = emitState();
  const Point3D keptMacroAxis = st.macroAxis;
  if (emitWithAxes(path) && path->count > 0) st.macroAxis = path->axes[0];
  emitThinPath(path, params->maxStep, params->minStep, params->axisChangeCos);
  out3dInfeedFeed(1);
  const int r = emitPathWithAxes(params, path);
  out3dInfeedFeed(0);
  st.macroAxis = keptMacroAxis;
  return r < 0 ? -3 : 1;
}

namespace {

// Whether b may be removed between its neighbours prev and next (everything but the chord scan).
bool filterCandidate(const PathList* path, int b, int prev, int next, double chordLimit) {
  if (pathListClass(path, prev) == kPathClassGap || pathListClass(path, next) == kPathClassGap) {
    return false;
  }
  const bool r = reducedKind(path, b);
  if (reducedKind(path, prev) != r || reducedKind(path, next) != r) return false;
  return vecDistance(path->positions[prev], path->positions[next]) <= chordLimit;
}

// Bounds of the points after an anchor, measured against a reference direction through it: the
// largest distance from that line, the smallest |cos| to it and the largest distance from the
// anchor. A chord from the same anchor in a direction u differs from the reference by |u - ref|,
// which moves a distance by at most |d| |u - ref| and a cosine by at most |u - ref|; while those
// bounds keep clear of the limits the window need not be scanned again.
struct ChordWindow {
  int anchor = -1;
  int end = -1;  // points anchor + 1 .. end - 1 are in the bounds
  Point3D ref = {0, 0, 0};
  double maxDist = 0;
  double minCos = 1;
  double maxLen = 0;
};

void windowAdd(ChordWindow& w, const PathList* path, int k) {
  const Point3D d = vecSub(path->positions[k], path->positions[w.anchor]);
  const double len = vecLength(d);
  w.maxDist = std::max(w.maxDist, vecLength(vecCross(d, w.ref)));
  w.maxLen = std::max(w.maxLen, len);
  if (!(std::fabs(d.x) <= kEps && std::fabs(d.y) <= kEps && std::fabs(d.z) <= kEps)) {
    w.minCos = std::min(w.minCos, std::fabs(vecDot(d, w.ref)) / len);
  }
}

bool windowCovers(ChordWindow& w, const PathList* path, int prev, int next, double e) {
  const Point3D chord = vecSub(path->positions[next], path->positions[prev]);
  const double len = vecLength(chord);
  if (len < kEps) return chordCovers(path, prev, next, e);
  const Point3D u = vecScale(1.0 / len, chord);
  if (w.anchor != prev || next < w.end) {
    w = ChordWindow{};
    w.anchor = prev;
    w.end = prev + 1;
    w.ref = u;
  }
  for (; w.end < next; ++w.end) windowAdd(w, path, w.end);
  const double du = vecLength(vecSub(u, w.ref));
  constexpr double kMargin = 1e-9;
  if (w.maxDist + w.maxLen * du <= e - kMargin && w.minCos - du >= 0.5 + kMargin) return true;
  // In doubt: the exact scan, and new bounds against this chord.
  const bool covered = chordCovers(path, prev, next, e);
  w = ChordWindow{};
  w.anchor = prev;
  w.end = prev + 1;
  w.ref = u;
  for (; w.end < next; ++w.end) windowAdd(w, path, w.end);
  return covered;
}

}  // namespace

void emitFilterPointsPlain(PathList* path, double chordLimit, double deviation) {
  if (path == nullptr) return;
  for (int b = 1; b <= path->count - 2; ++b) {
    if (pathListClass(path, b) == kPathClassGap) continue;
    int prev = -1;
    int next = -1;
    if (pathListNeighbours(path, b, &prev, &next) != 0) return;
    if (!filterCandidate(path, b, prev, next, chordLimit)) continue;
    if (!chordCovers(path, prev, next, deviation)) continue;
    pathListSetClass(path, b, kPathClassMarked);
  }
}

void emitFilterPoints(PathList* path, double chordLimit, double deviation) {
  if (path == nullptr) return;
  auto hidden = [path](int i) {
    const int c = pathListClass(path, i);
    return c == kPathClassMarked || c == kPathClassThinMark;
  };
  ChordWindow window;
  // The nearest point before b that is neither marked nor a thinning mark, kept as the pass
  // goes, so that long marked stretches are not walked back over for every point.
  int before = path->count > 0 && !hidden(0) ? 0 : -1;
  for (int b = 1; b <= path->count - 2; ++b) {
    if (b > 1 && !hidden(b - 1)) before = b - 1;
    if (pathListClass(path, b) == kPathClassGap) continue;
    int next = b + 1;
    while (next < path->count && hidden(next)) ++next;
    if (before < 0 || next >= path->count) return;
    const int prev = before;
    if (!filterCandidate(path, b, prev, next, chordLimit)) continue;
    if (!windowCovers(window, path, prev, next, deviation)) continue;
    pathListSetClass(path, b, kPathClassMarked);
  }
}

void emitThinPath(PathList* path, double chordLimit, double deviation, double cosLimit) {
  emitFilterPoints(path, chordLimit, deviation);
  if (path == nullptr || path->axes == nullptr) return;
  const int n = path->count;
  int kept = -1;  // nearest earlier point of class other than 2 or 3
  for (int j = 0; j < n; ++j) {
    if (pathListClass(path, j) == kPathClassMarked) {
      if (kept < 0 || vecDot(path->axes[j], path->axes[kept]) < cosLimit) {
        pathListSetClass(path, j, 0);
      }
    }
    if (!emitPointSkipped(path, j)) kept = j;
  }
  kept = -1;
  for (int j = n - 1; j >= 0; --j) {
    if (pathListClass(path, j) == kPathClassMarked) {
      if (kept < 0 || vecDot(path->axes[j], path->axes[kept]) < cosLimit) {
        pathListSetClass(path, j, 0);
      }
    }
    if (!emitPointSkipped(path, j)) kept = j;
  }
}

bool emitPointSkipped(const PathList* p, int i) {
  const int c = pathListClass(p, i);
  return c == kPathClassGap || c == kPathClassMarked;
}

bool emitWithAxes(const PathList* p) {
  return emitState().fiveAxisOutput != 0 && p->axes != nullptr;
}

Point3D emitPointAxis(const PathList* p, int i) {
  return p->axes != nullptr ? p->axes[i] : emitState().path.outputAxis;
}
