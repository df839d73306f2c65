// tilt_contour.cpp - tilt mode 4: the offset contour of the region path, the targets of the
// run's points on it, and the axes turned toward them.
#include "fiveaxis/tilt_contour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "fiveaxis/axis_smooth.h"
#include "fiveaxis/tilt_offset.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/platform.h"
#include "framework/xchg_lexer.h"
#include "geometry/geo_error.h"
#include "geometry/path_list.h"
#include "geometry/poly_offset.h"
#include "geometry/tool_axis.h"
#include "model/holder_avoid5x.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "output/out3d_state.h"

namespace {

constexpr Point3D kUp{0.0, 0.0, 1.0};
// Thinning of the contour's source points.
constexpr double kThinChord = 10000.0;
constexpr double kThinDeviation = 0.1;
// Attempts of mode 4, each with half the distance of the one before.
constexpr int kOffsetAttempts = 6;
// Smoothing with a head-avoidance strategy: corridor width in degrees and the axis about Z.
constexpr double kAvoidSmoothWidth = 5.0;
constexpr int kAvoidSmoothAxis = 3;
// Trim step of the corner rounding.
constexpr double kPivotStep = 0.5;
// Room of the offset: segments per input segment.
constexpr int kOffsetRoomPerSeg = 4;
// A plan length below this between two samples gives no interpolation: the remembered target.
constexpr double kSampleSpanMin = 1e-9;
constexpr int kClassGap = 2;

struct TiltContourState {
  int pivotOn = 0;
  double pivotHeight = kTiltPivotHeightAtLoad;
  double pivotRadius = kTiltPivotRadiusAtLoad;
  int fallback = 1;
  int loopSplit = 0;
};
TiltContourState contour;

// The move codes of a path, put back when the scope ends: the thinning's class-3 marks never
// outlive the contour they served, and marks that were there before stay.
class KeptCodes {
 public:
  explicit KeptCodes(PathList* path)
      : path_(path), codes_(path->codes, path->codes + path->count) {}
  ~KeptCodes() {
    const int n = std::min(path_->count, static_cast<int>(codes_.size()));
    std::copy(codes_.begin(), codes_.begin() + n, path_->codes);
  }
  KeptCodes(const KeptCodes&) = delete;
  KeptCodes& operator=(const KeptCodes&) = delete;

 private:
  PathList* path_;
  std::vector<std::uint16_t> codes_;
};

bool hasCuttingPoint(const PathList* path) {
  for (int i = 0; i < path->count; ++i)
    if (pathListClass(path, i) != kClassGap) return true;
  return false;
}

// The plan chain of the source points: to the second point, then to every later point that is
// not marked removable.
std::vector<Seg2D> planChain(const PathList* src, int first, int last) {
  std::vector<Seg2D> chain;
  if (last <= first) return chain;
  Point3D from = src->positions[first];
  for (int i = first + 1; i <= last; ++i) {
    if (i > first + 1 && pathListClass(src, i) == kPathClassMarked) continue;
    const Point3D& to = src->positions[i];
    chain.push_back({from.x, from.y, to.x, to.y});
    from = to;
  }
  return chain;
}

void tiltWriteOffsetToRunFolder(const Seg2D* segs, int count) {
  char name[kGeoDumpPathMax];
  if (geoDumpPath(name, sizeof name, kTiltOffsetFile) != 1) return;
  tiltWriteOffsetXchg(name, segs, count);  // a file that cannot be made is skipped
}

// The targets of first..last on the offset contour: sampled every kTiltOffsetSampleStep of plan
// length, interpolated between samples. sampled[i - first] marks the sampled points.
// lookup(i, p, out) gives the target of point i at plan position p and its distance.
using TargetLookup = std::function<double(int, const Point2D&, Point2D*)>;

void tiltFindTargets(const PathList* path, int first, int last, const TargetLookup& lookup,
                     std::vector<Point2D>* target, std::vector<char>* sampled) {
  const auto count = static_cast<std::size_t>(last - first + 1);
  target->assign(count, Point2D{});
  sampled->assign(count, 0);
  double walked = 0.0;
  for (int i = first; i <= last; ++i) {
    if (i > first) walked += vecPlanDistance(path->positions[i - 1], path->positions[i]);
    if (!(i == first || i == last || walked >= kTiltOffsetSampleStep)) continue;
    walked = 0.0;
    const Point2D p{path->positions[i].x, path->positions[i].y};
    const auto k = static_cast<std::size_t>(i - first);
    const double d = lookup(i, p, &(*target)[k]);
    (*sampled)[k] = 1;
    if (d < kTiltOffsetMinTarget) break;  // on the contour: no sample after it
  }
  // Interpolation by plan length between the sample before and the sample after each point.
  std::size_t before = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if ((*sampled)[k] != 0) {
      before = k;
      continue;
    }
    std::size_t after = k + 1;
    while (after < count && (*sampled)[after] == 0) ++after;
    const Point2D remembered = (*target)[before];
    if (after >= count) {  // the sampling ended early: the last target holds
      (*target)[k] = remembered;
      continue;
    }
    double l = 0.0;
    double span = 0.0;
    for (std::size_t j = before + 1; j <= after; ++j) {
      const double step = vecPlanDistance(path->positions[first + static_cast<int>(j) - 1],
                                          path->positions[first + static_cast<int>(j)]);
      span += step;
      if (j <= k) l += step;
    }
    if (span < kSampleSpanMin) {
      (*target)[k] = remembered;
      continue;
    }
    const double f = l / span;
    const Point2D& next = (*target)[after];
    (*target)[k] = {f * next.x + (1.0 - f) * remembered.x, f * next.y + (1.0 - f) * remembered.y};
  }
}

// The loop-splitting variant's targets: the offset contour and the loops the offset split off are
// the target contours; every point takes the nearest one, and the points around a change of
// contour along the path aim at a local offset of the path between the assigned points on either
// side instead.
class LoopTargets {
 public:
  LoopTargets(const PathList* path, int first, int last, int side, double distance,
              const Seg2D* offset, int n, PolygonStack* loops)
      : path_(path), first_(first), side_(side), distance_(distance) {
    contours_.emplace_back(offset, offset + n);
    for (const PolygonStackNode* node = loops->top; node != nullptr; node = node->next) {
      std::vector<Seg2D> loop;
      for (int i = 1; i < node->count; ++i) {
        const Point2D& a = node->points[i - 1];
        const Point2D& b = node->points[i];
        loop.push_back({a.x, a.y, b.x, b.y});
      }
      const Point2D& s = node->points[0];
      const Point2D& e = node->points[node->count - 1];
      if (node->count > 1 && (s.x != e.x || s.y != e.y)) loop.push_back({e.x, e.y, s.x, s.y});
      if (!loop.empty()) contours_.push_back(std::move(loop));
    }
    assign(last);
  }

  double operator()(int i, const Point2D& p, Point2D* out) {
    const int c = assigned_[static_cast<std::size_t>(i - first_)];
    if (c >= 0) return nearest(c, p, out);
    const std::vector<Seg2D>& local = stretchOffset(i);
    if (!local.empty())
      return g2dNearestSegPoint(p, local.data(), static_cast<int>(local.size()), nullptr, out);
    return nearest(nearestContour(p), p, out);  // the stretch has no offset: the nearest contour
  }

 private:
  double nearest(int c, const Point2D& p, Point2D* out) const {
    const std::vector<Seg2D>& k = contours_[static_cast<std::size_t>(c)];
    return g2dNearestSegPoint(p, k.data(), static_cast<int>(k.size()), nullptr, out);
  }
  int nearestContour(const Point2D& p) const {
    int best = 0;
    double bestD = 0.0;
    for (std::size_t c = 0; c < contours_.size(); ++c) {
      Point2D q{};
      const double d = nearest(static_cast<int>(c), p, &q);
      if (c == 0 || d < bestD) {
        best = static_cast<int>(c);
        bestD = d;
      }
    }
    return best;
  }
  Point2D plan(int i) const { return {path_->positions[i].x, path_->positions[i].y}; }
  double ownDist(int i, int c) const {
    Point2D q{};
    return nearest(c, plan(i), &q);
  }

  // Nearest contour per point; around each change the points from the change outward that lie
  // no nearer to their own contour than the point at the change get -1.
  void assign(int last) {
    for (int i = first_; i <= last; ++i) assigned_.push_back(nearestContour(plan(i)));
    const std::vector<int> own = assigned_;
    const int count = static_cast<int>(own.size());
    for (int k = 0; k + 1 < count; ++k) {
      if (own[static_cast<std::size_t>(k)] == own[static_cast<std::size_t>(k) + 1]) continue;
      mark(own, k, -1);
      mark(own, k + 1, +1);
    }
  }
  void mark(const std::vector<int>& own, int k, int step) {
    const int c = own[static_cast<std::size_t>(k)];
    const double atChange = ownDist(first_ + k, c);
    for (int j = k; j >= 0 && j < static_cast<int>(own.size()); j += step) {
      if (own[static_cast<std::size_t>(j)] != c || ownDist(first_ + j, c) < atChange) break;
      assigned_[static_cast<std::size_t>(j)] = -1;
    }
  }

  // The offset of the path between the assigned points around point i, made once per stretch.
  const std::vector<Seg2D>& stretchOffset(int i) {
    int a = i - first_;
    int b = i - first_;
    const int count = static_cast<int>(assigned_.size());
    while (a > 0 && assigned_[static_cast<std::size_t>(a)] < 0) --a;
    while (b < count - 1 && assigned_[static_cast<std::size_t>(b)] < 0) ++b;
    const auto key = std::make_pair(a, b);
    auto found = stretches_.find(key);
    if (found != stretches_.end()) return found->second;
    const std::vector<Seg2D> chain = planChain(path_, first_ + a, first_ + b);
    std::vector<Seg2D> out(static_cast<std::size_t>(kOffsetRoomPerSeg) * chain.size());
    const int count2 = static_cast<int>(chain.size());
    const int m = count2 < 1 ? -1
                             : tiltOffsetPolyline(chain.data(), count2, distance_, out.data(),
                                                  kOffsetRoomPerSeg * count2, side_);
    out.resize(m > 0 ? static_cast<std::size_t>(m) : 0);
    return stretches_.emplace(key, std::move(out)).first->second;
  }

  const PathList* path_;
  int first_;
  int side_;
  double distance_;
  std::vector<std::vector<Seg2D>> contours_;  // 0 the offset contour, then the loops
  std::vector<int> assigned_;                 // per point of the range: its contour, or -1
  std::map<std::pair<int, int>, std::vector<Seg2D>> stretches_;
};

// The stack that collects the split loops while the variant's offset runs.
class LoopStackScope {
 public:
  LoopStackScope() : stack_(contour.loopSplit != 0 ? polyStackNew() : nullptr) {
    tiltOffsetSetLoopStack(stack_);
  }
  ~LoopStackScope() {
    tiltOffsetSetLoopStack(nullptr);
    polyStackFree(stack_);
  }
  LoopStackScope(const LoopStackScope&) = delete;
  LoopStackScope& operator=(const LoopStackScope&) = delete;
  void release() { tiltOffsetSetLoopStack(nullptr); }
  PolygonStack* loops() const { return polyStackCount(stack_) > 0 ? stack_ : nullptr; }
  bool failed() const { return contour.loopSplit != 0 && stack_ == nullptr; }

 private:
  PolygonStack* stack_;
};

// Mode 4's axes from the directions the contour left: turned by the tilt angle, limited, smoothed.
void tiltOffsetAxes(PathList* run, const MachiningParams& params, int r) {
  for (int i = 0; i < run->count; ++i) {
    Point3D a{};
    holderRotateToward(kUp, run->axes[i], params.tiltAngle, &a);
    axisClampTilt(&a, params.maxTilt);
    run->axes[i] = a;
  }
  if (params.avoidStrategy == 0) {
    if (r != 2 && params.axisSmoothing != 0) axisFilletAngles(run, params.smoothInterval);
  } else if (params.axisSmoothing != 0) {
    axisSmoothAngles(run, kAvoidSmoothWidth, kAvoidSmoothAxis);
  }
  if (contour.pivotOn != 0)
    axisRoundCorners(run, contour.pivotHeight, contour.pivotRadius, kPivotStep);
}

int tiltContourFailed(PathList* run) {
  msgSendInt(9, kTiltMsgOffsetProblem, "* Problem in Offsetkontur", 0);
  run->count = 0;
  return -2;
}

}  // namespace

int tiltTowardOffsetContour(PathList* path, int first, int last, int side, double distance,
                            const PathList* contourPath) {
  if (path == nullptr || path->axes == nullptr || path->axisSet == nullptr) return -1;
  if (contourPath != nullptr) {
    first = 0;
    last = path->count - 1;
  }
  if (first < 0 || last >= path->count || first > last) return -1;
  try {
    const PathList* src = contourPath != nullptr ? contourPath : path;
    const int srcFirst = contourPath != nullptr ? 0 : first;
    const int srcLast = contourPath != nullptr ? contourPath->count - 1 : last;
    const std::vector<Seg2D> chain = planChain(src, srcFirst, srcLast);
    const int count = static_cast<int>(chain.size());
    if (count < 1) return 0;
    std::vector<Seg2D> offset(static_cast<std::size_t>(kOffsetRoomPerSeg) * chain.size());
    LoopStackScope loops;
    if (loops.failed()) return -1;
    int n = tiltOffsetPolyline(chain.data(), count, distance, offset.data(),
                               kOffsetRoomPerSeg * count, side);
    loops.release();
    int result = 1;
    if (n <= 0) {
      if (contour.fallback == 0) return 0;
      n = tiltOffsetFallbackCentre(count, chain.data(), offset.data());
      result = 2;
    }
    tiltShowOffsetContour(offset.data(), n, src->positions[srcFirst].z);
    tiltWriteOffsetToRunFolder(offset.data(), n);
    std::vector<Point2D> target;
    std::vector<char> sampled;
    if (result == 1 && loops.loops() != nullptr) {
      LoopTargets split(path, first, last, side, distance, offset.data(), n, loops.loops());
      tiltFindTargets(path, first, last, std::ref(split), &target, &sampled);
    } else {
      const Seg2D* segs = offset.data();
      tiltFindTargets(
          path, first, last,
          [segs, n](int, const Point2D& p, Point2D* out) {
            return g2dNearestSegPoint(p, segs, n, nullptr, out);
          },
          &target, &sampled);
    }
    Point3D previous = kUp;  // a point without direction keeps the one before it
    for (int i = first; i <= last; ++i) {
      const Point3D& p = path->positions[i];
      const Point2D& t = target[static_cast<std::size_t>(i - first)];
      const double len = std::hypot(t.x - p.x, t.y - p.y);
      if (len >= kTiltOffsetMinTarget) previous = {(t.x - p.x) / len, (t.y - p.y) / len, 0.0};
      path->axes[i] = previous;
      path->axisSet[i] = 1;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int tiltOffsetOwnContour(PathList* path, int side, double distance) {
  if (path == nullptr) return -1;
  if (distance < kTiltOffsetMinDist) distance = kTiltOffsetZeroDist;
  if (!hasCuttingPoint(path)) return 0;
  try {
    const KeptCodes kept(path);
    pathListThin(path, kThinChord, kThinDeviation);
    return tiltTowardOffsetContour(path, 0, path->count - 1, side, distance, nullptr);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int tiltOffsetPathContour(PathList* run, int side, double distance, PathList* contourPath) {
  if (run == nullptr || contourPath == nullptr) return -1;
  if (distance < kTiltOffsetMinDist) distance = kTiltOffsetZeroDist;
  if (!hasCuttingPoint(contourPath)) return 0;
  try {
    const KeptCodes kept(contourPath);
    pathListThin(contourPath, kThinChord, kThinDeviation);
    return tiltTowardOffsetContour(run, 0, run->count - 1, side, distance, contourPath);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int tiltModeOffsetContour(SurfaceModel*, PathList* run, MachiningParams* params,
                          PathList* regionPath, int side, double distance) {
  if (run == nullptr || params == nullptr || run->axes == nullptr) return -1;
  pathListClearMarks(run);
  const int s = side == 1 ? 1 : -1;
  PathList* copy = pathListNew(std::max(run->count, 1), 1);
  if (copy == nullptr || pathListCopy(copy, run) != 1) {
    pathListFree(copy);
    return -1;
  }
  double d = distance;
  for (int k = 0; k < kOffsetAttempts; ++k) {
    if (k > 0 && pathListCopy(run, copy) != 1) break;
    const int r = regionPath != nullptr && regionPath->count > 0
                      ? tiltOffsetPathContour(run, s, d, regionPath)
                      : tiltOffsetOwnContour(run, s, d);
    if (r < 1) {
      pathListFree(copy);
      return tiltContourFailed(run);
    }
    tiltOffsetAxes(run, *params, r);
    const bool last = k == kOffsetAttempts - 1;
    if (!last) holderSetStopOnCollision(0);
    int check = 1;
    if (params->holderCheck5x != 0) check = holderCheckPath(params, run, params->avoidCollisions);
    holderSetStopOnCollision(1);
    if (check != kHolderPathCollision) {
      pathListFree(copy);
      return r == 2 ? 2 : 1;
    }
    d *= 0.5;
  }
  pathListFree(copy);
  msgSendInt(9, kHolderMsgCollision, "* Collision with tool head detected", 0);
  msgSendInt(9, kHolderMsgStop, "* Cancel movement", 0);
  Point3D mark{};
  if (holderGetCollisionPoint(&mark) != 0) out3dCollisionMark(mark);
  return -2;
}

int tiltWriteOffsetXchg(const char* fileName, const Seg2D* segs, int count) {
  if (fileName == nullptr || segs == nullptr) return -1;
  std::FILE* f = platOpenNoLink(fileName, "w");
  if (f == nullptr) return -1;
  bool ok = std::fprintf(f,
                         "%s\nqDX-Version: 1.0\nGeometry\nvprecision(4) ; Nachkommastellen\n\n"
                         "oContour[%d]()\n{\n",
                         xchgBanner, 1) > 0;
  char v[4][kNumFixedTextSize];
  for (int i = 0; i < count && ok; ++i) {
    numFormatFixedWidth(v[0], sizeof v[0], segs[i].x1, 4, 0);
    numFormatFixedWidth(v[1], sizeof v[1], segs[i].x2, 4, 0);
    numFormatFixedWidth(v[2], sizeof v[2], segs[i].y1, 4, 0);
    numFormatFixedWidth(v[3], sizeof v[3], segs[i].y2, 4, 0);
    ok = std::fprintf(f, "   oL[%s]( x[%s/%s] y[%s/%s] )\n", i == 0 ? "start" : "", v[0], v[1],
                      v[2], v[3]) > 0;
  }
  ok = ok && std::fprintf(f, "}\n") > 0;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : -1;
}

void tiltShowOffsetContour(const Seg2D* segs, int count, double height) {
  if (segs == nullptr || count < 1) return;
  try {
    std::vector<Point3D> points;
    points.reserve(static_cast<std::size_t>(count) + 1);
    points.push_back({segs[0].x1, segs[0].y1, height});
    for (int i = 0; i < count; ++i) points.push_back({segs[i].x2, segs[i].y2, height});
    out3dAuxContour(points.data(), static_cast<int>(points.size()), "", "", "");
  } catch (const std::bad_alloc&) {
    // the contour is shown for inspection only
  }
}

int tiltOffsetFallbackCentre(int count, const Seg2D* segs, Seg2D* out) {
  if (count < 1 || segs == nullptr || out == nullptr) return 0;
  double x0 = segs[0].x1, x1 = segs[0].x1, y0 = segs[0].y1, y1 = segs[0].y1;
  for (int i = 0; i < count; ++i) {
    x0 = std::min(x0, segs[i].x2);
    x1 = std::max(x1, segs[i].x2);
    y0 = std::min(y0, segs[i].y2);
    y1 = std::max(y1, segs[i].y2);
  }
  const double cx = 0.5 * (x0 + x1);
  const double cy = 0.5 * (y0 + y1);
  out[0] = {cx, cy, cx, cy};
  return 1;
}

void tiltSetPivotSmoothing(int on, double height, double radius) {
  contour.pivotOn = on;
  contour.pivotHeight = height;
  contour.pivotRadius = radius;
}

void tiltSetOffsetFallback(int on) { contour.fallback = on; }
void tiltSetOffsetLoopSplit(int on) { contour.loopSplit = on; }

void tiltContourResetState() { contour = TiltContourState{}; }
