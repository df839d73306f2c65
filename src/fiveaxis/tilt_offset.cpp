// tilt_offset.cpp - the polyline offset with step halving: a distance that one offset cannot make
// is made in two halves, each halved again where it fails, down to a 32nd of the distance.
#include "fiveaxis/tilt_offset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "framework/numtext.h"
#include "framework/platform.h"
#include "geometry/geo_error.h"
#include "geometry/poly_offset.h"
#include "geometry/seg_offset.h"

namespace {

// A chain is closed when its ends agree this closely in x and in y.
constexpr double kClosedTol = 0.001;
// The smallest step is this share of the whole distance.
constexpr double kSmallestShare = 1.0 / 32.0;
// Tolerance of the step comparison against the smallest step.
constexpr double kStepTol = 0.00001;
// A result that lost its closure, or has fewer than 1 / kKeptShare of the input's segments, is
// made again this much closer to the input.
constexpr double kRetryShrink = 0.01;
constexpr double kKeptShare = 3.5;
// Leading pieces shorter together than this share of a step are left out of a failed open offset.
constexpr double kLeadingShare = 0.3;
// Loops split off that are together longer than this share of the kept loop fail the step.
constexpr double kLoopShare = 0.4;

struct TiltOffsetState {
  int calls = 1;                      // offset calls of the run so far, plus 1
  PolygonStack* loopStack = nullptr;  // collects the loops split off by a final step
};
TiltOffsetState tiltOffsetState;

bool chainClosed(const std::vector<Seg2D>& w, int count) {
  return std::fabs(w[0].x1 - w[count - 1].x2) < kClosedTol &&
         std::fabs(w[0].y1 - w[count - 1].y2) < kClosedTol;
}

double polylineLength(const Point2D* p, int count) {
  double sum = 0.0;
  for (int i = 1; i < count; ++i) sum += g2dDistance(p[i - 1], p[i]);
  return sum;
}

// Even-odd inside test of many points against one closed polygon: the edges are sorted into
// bands of y, so a point meets only the edges of its band.
class PolygonBands {
 public:
  PolygonBands(const Seg2D* segs, int count) : segs_(segs) {
    ylo_ = yhi_ = segs[0].y1;
    for (int i = 0; i < count; ++i) {
      ylo_ = std::min({ylo_, segs[i].y1, segs[i].y2});
      yhi_ = std::max({yhi_, segs[i].y1, segs[i].y2});
    }
    bands_.resize(static_cast<std::size_t>(std::clamp(count, 1, kMaxBands)));
    for (int i = 0; i < count; ++i) {
      const std::size_t a = band(std::min(segs[i].y1, segs[i].y2));
      const std::size_t b = band(std::max(segs[i].y1, segs[i].y2));
      for (std::size_t k = a; k <= b; ++k) bands_[k].push_back(i);
    }
  }
  bool inside(const Point2D& p) const {
    if (p.y < ylo_ || p.y > yhi_) return false;
    bool in = false;
    for (int i : bands_[band(p.y)]) {
      const Seg2D& e = segs_[i];
      if ((e.y1 > p.y) == (e.y2 > p.y)) continue;
      const double x = e.x1 + (p.y - e.y1) / (e.y2 - e.y1) * (e.x2 - e.x1);
      if (x > p.x) in = !in;
    }
    return in;
  }

 private:
  static constexpr int kMaxBands = 1024;
  std::size_t band(double y) const {
    const double f = yhi_ > ylo_ ? (y - ylo_) / (yhi_ - ylo_) : 0.0;
    const auto last = static_cast<double>(bands_.size() - 1);
    return static_cast<std::size_t>(std::clamp(f * static_cast<double>(bands_.size()), 0.0, last));
  }
  const Seg2D* segs_;
  double ylo_ = 0.0, yhi_ = 0.0;
  std::vector<std::vector<int>> bands_;
};

// Whether every corner of the loop lies inside the polygon and keeps nine tenths of the step from
// it, as a loop offset toward the inside does.
bool loopInsidePolygon(const Seg2D* segs, int count, double step, const std::vector<Seg2D>& loop) {
  const PolygonBands polygon(segs, count);
  for (const Seg2D& s : loop)
    if (!polygon.inside(g2dSegStart(s))) return false;
  return segOffsetKeepsDistance(segs, count, step, loop.data(), static_cast<int>(loop.size())) == 1;
}

// The closed polygon offset by its vertices; the kept loop's segments in *out. -2 when the split
// loops are too long or the polygon too small for the step.
int tiltOffsetClosedPolygon(int count, const Seg2D* segs, double step, std::vector<Seg2D>* out,
                            int side, double remaining) {
  std::vector<Point2D> points(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) points[static_cast<std::size_t>(i)] = g2dSegStart(segs[i]);
  points[static_cast<std::size_t>(count)] = g2dSegEnd(segs[count - 1]);
  const int room = 3 * count + 10;
  std::vector<Point2D> kept(static_cast<std::size_t>(room));
  PolygonStack* stack = polyStackNew();
  if (stack == nullptr) return -1;
  int p = polyOffsetSplit(points.data(), count + 1, kept.data(), room, step, side, stack);
  // The loops split off by the step that reaches the whole distance go to the loop stack when one
  // is set; otherwise they only decide whether the kept loop stands for the offset.
  if (p > 0 && polyStackCount(stack) > 0) {
    if (tiltOffsetState.loopStack != nullptr && std::fabs(remaining - step) < kStepTol) {
      if (polyStackCopy(tiltOffsetState.loopStack, stack) != 1) p = -1;
    } else if (tiltLoopsTooLong(p, kept.data(), stack) == 1) {
      p = -2;
    }
  }
  polyStackFree(stack);
  if (p <= 0) return p;
  out->resize(static_cast<std::size_t>(p - 1));
  for (int i = 0; i + 1 < p; ++i) {
    const Point2D& a = kept[static_cast<std::size_t>(i)];
    const Point2D& b = kept[static_cast<std::size_t>(i) + 1];
    (*out)[static_cast<std::size_t>(i)] = {a.x, a.y, b.x, b.y};
  }
  // Sharp spikes offset by their vertices can cross into a loop in the gap between two spikes,
  // outside the polygon: such a loop is no offset, and a smaller step is tried instead.
  if (!loopInsidePolygon(segs, count, step, *out)) return -1;
  return p - 1;
}

// One step: a closed chain offset toward its inside by its vertices with loop removal, anything
// else by the segment offset; an open chain that fails is tried once more without its leading
// tiny pieces. The work chain becomes the result; -1 leaves it as it was.
int tiltOffsetOnce(std::vector<Seg2D>* work, int* count, int side, double step, double remaining) {
  const int n = *count;
  if (n < 2) return -1;
  const int room = 4 * n;
  std::vector<Seg2D> scratch(static_cast<std::size_t>(room));
  const int o = g2dSegChainOrientation(work->data(), n);
  const bool closed = chainClosed(*work, n);
  int r = 0;
  if (closed && side == o) {
    r = tiltOffsetClosedPolygon(n, work->data(), step, &scratch, side, remaining);
  } else {
    r = segOffsetContour(work->data(), n, step, scratch.data(), room, side);
  }
  if (r <= 0 && r != -2 && !closed) {
    const int k = tiltSkipLeadingPieces(n, work->data(), step);
    if (k > 0 && k < n) {
      r = segOffsetContour(work->data() + k, n - k, step, scratch.data(), room, side);
    }
  }
  if (r <= 0) return -1;
  scratch.resize(static_cast<std::size_t>(r));
  *work = std::move(scratch);
  *count = r;
  return r;
}

// Offsets by step, or, where that fails, twice by step / 2, halving again down to smallest;
// remaining is the distance still to go. The work chain holds each successful step's result (also
// the first half of a failed pair).
int tiltOffsetHalving(std::vector<Seg2D>* work, int* count, int side, double step, double smallest,
                      double remaining) {
  const int r = tiltOffsetOnce(work, count, side, step, remaining);
  if (r >= 1) return r;
  const double half = step / 2.0;
  if (smallest - kStepTol > half) return -1;
  if (tiltOffsetHalving(work, count, side, half, smallest, remaining) < 1) return -1;
  const int second = tiltOffsetHalving(work, count, side, half, smallest, remaining - half);
  return second < 1 ? -1 : second;
}

// The halving offset of the input by distance into *work; the result's count or below 1.
int tiltOffsetFromInput(const Seg2D* segs, int count, double distance, int side,
                        std::vector<Seg2D>* work) {
  work->assign(segs, segs + count);
  int n = count;
  return tiltOffsetHalving(work, &n, side, distance, distance * kSmallestShare, distance);
}

void tiltDumpOnCall(const Seg2D* segs, int count, double distance, int side) {
  if (tiltOffsetState.calls++ != kTiltProblemCall || segs == nullptr || count < 1) return;
  char name[kGeoDumpPathMax];
  if (geoDumpPath(name, sizeof name, kTiltProblemFile) != 1) return;
  tiltDumpProblemBnd(count, distance, side, name, segs);
}

}  // namespace

int tiltOffsetPolyline(const Seg2D* segs, int count, double distance, Seg2D* out, int outCap,
                       int side) {
  const bool closedBefore =
      segs != nullptr && count >= 1 &&
      g2dHypotDistance(segs[0].x1, segs[0].y1, segs[count - 1].x2, segs[count - 1].y2) < distance;
  tiltDumpOnCall(segs, count, distance, side);
  if (segs == nullptr || out == nullptr || count < 2 || outCap < 1) return -1;
  if (!std::isfinite(distance) || distance <= 0.0 || (side != 1 && side != -1)) return -1;
  try {
    std::vector<Seg2D> work;
    int r = tiltOffsetFromInput(segs, count, distance, side, &work);
    if (r < 1) return r;
    const bool closedAfter =
        closedBefore &&
        g2dHypotDistance(work[0].x1, work[0].y1, work[static_cast<std::size_t>(r) - 1].x2,
                         work[static_cast<std::size_t>(r) - 1].y2) < distance;
    if (distance > kRetryShrink && (closedBefore != closedAfter || count > kKeptShare * r)) {
      const double closer = distance - kRetryShrink;
      r = tiltOffsetFromInput(segs, count, closer, side, &work);
      if (r < 1) return r;
    }
    // Steps that each kept their own distance can still add up to a chain nearer to the input
    // than the whole distance (a region too narrow for it shrunk to a sliver): that is no offset.
    if (segOffsetKeepsDistance(segs, count, distance - kRetryShrink, work.data(), r) != 1)
      return -1;
    if (r > outCap) return -1;  // the caller's room is never passed
    for (int i = 0; i < r; ++i) out[i] = work[static_cast<std::size_t>(i)];
    return r;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int tiltLoopsTooLong(int count, const Point2D* kept, PolygonStack* stack) {
  if (stack == nullptr || kept == nullptr) return 0;
  double loops = 0.0;
  for (const PolygonStackNode* node = stack->top; node != nullptr; node = node->next)
    loops += polylineLength(node->points, node->count);
  polyStackClear(stack);
  return loops > kLoopShare * polylineLength(kept, count) ? 1 : 0;
}

int tiltSkipLeadingPieces(int count, const Seg2D* segs, double step) {
  if (segs == nullptr) return 0;
  double sum = 0.0;
  int k = 0;
  for (; k < count; ++k) {
    sum += g2dHypotDistance(segs[k].x1, segs[k].y1, segs[k].x2, segs[k].y2);
    if (sum >= kLeadingShare * step) break;
  }
  return k;
}

int tiltDumpProblemBnd(int count, double distance, int side, const char* fileName,
                       const Seg2D* segs) {
  if (fileName == nullptr || segs == nullptr) return -20;
  std::FILE* f = platOpenNoLink(fileName, "w");
  if (f == nullptr) return 0;
  char a[kNumFixedTextSize];
  char b[kNumFixedTextSize];
  numFormatFixedWidth(a, sizeof a, distance, 6, 0);
  bool ok = std::fprintf(f, "**BND %d %s\n", side, a) > 0;
  const auto point = [&](double x, double y) {
    numFormatFixedWidth(a, sizeof a, x, 6, 0);
    numFormatFixedWidth(b, sizeof b, y, 6, 0);
    ok = ok && std::fprintf(f, "X%s Y%s Z0\n", a, b) > 0;
  };
  if (count >= 1) point(segs[0].x1, segs[0].y1);
  for (int i = 0; i < count; ++i) point(segs[i].x2, segs[i].y2);
  ok = ok && std::fprintf(f, "**END\n") > 0;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

void tiltOffsetSetLoopStack(PolygonStack* stack) { tiltOffsetState.loopStack = stack; }

void tiltOffsetResetState() { tiltOffsetState = TiltOffsetState{}; }
