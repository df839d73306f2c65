// trochoid.cpp - trochoidal loops along a guide chain between obstacle segments. Each loop runs
// from the current point on the chain round a circle whose centre slides to the next point a step
// further on; loops that meet an obstacle shrink, and where the smallest one does not fit the tool
// goes straight along the chain.
#include "geometry/trochoid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <source_location>

#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/plane_geo.h"

namespace {
// Capacity of the work lists of one call.
constexpr int kTrochWorkRoom = 1000;
// Squared join distance of chain segments.
constexpr double kTrochJoinTolSq = kTrochJoinTol * kTrochJoinTol;
// A straight move leaves out the bits of a chain segment shorter than this.
constexpr double kTrochStraightMinLen = 0.001;
// A loop may meet an obstacle at its own first and last point (the chain itself is usually one of
// the obstacles) when the crossing lies this close to that point.
constexpr double kTrochEndTouchTol = 0.0001;
// Radius and step that were divided and multiplied back by a factor come out a rounding error off
// their maxima; this relative slack lets them reach the maxima again.
constexpr double kTrochFactorSlack = 1e-12;
// Segments shorter than this have no direction of their own.
constexpr double kTrochDegenerate = 1e-12;

int trochFail(int code, std::source_location at = std::source_location::current()) {
  return geoFail(code, "trochoid", at);
}

// The working state of one call.
struct TrochWork {
  const Seg2D* obstacles = nullptr;
  int obstacleCount = 0;
  const Seg2D* chain = nullptr;
  int side = 1;
  double tolerance = 0.0;
  Seg3List* out = nullptr;
  int first = 0, last = 0;  // the current piece: chain segments first .. last
  double pieceLength = 0.0;
  Point2D cur{}, next{};  // points on the chain, on segments curSeg and nextSeg
  int curSeg = 0, nextSeg = 0;
  double curS = 0.0, nextS = 0.0;  // their lengths walked from the piece's start
  Point2D c1{}, c2{};              // loop centres at the current and the next point
  double a1 = 0.0, a2 = 0.0;       // angles of the current and the next point about them
  double radius = 0.0, step = 0.0;
  Seg2List* segs = nullptr;    // the loop being built
  Pt2List* centres = nullptr;  // its centres, one per loop point
};

double trochLen(const Seg2D& s) { return g2dHypotDistance(s.x1, s.y1, s.x2, s.y2); }

bool trochFinite(double v) { return std::isfinite(v); }

bool trochChainFinite(const Seg2D* segs, int count) {
  for (int i = 0; i < count; ++i) {
    const Seg2D& s = segs[i];
    if (!trochFinite(s.x1) || !trochFinite(s.y1) || !trochFinite(s.x2) || !trochFinite(s.y2))
      return false;
  }
  return true;
}

// The loop parameters are checked before anything is built: a factor of 1 or less would shrink
// and grow for ever, a step of 0 would never advance, a tolerance of 0 would need endless chords.
bool trochParamsOk(int side, double maxRadius, double minRadius, double radiusFactor,
                   double maxStep, double minStep, double stepFactor, double tolerance) {
  for (const double v :
       {maxRadius, minRadius, radiusFactor, maxStep, minStep, stepFactor, tolerance}) {
    if (!trochFinite(v)) return false;
  }
  if (side != 1 && side != -1) return false;
  if (!(radiusFactor > 1.0) || !(stepFactor > 1.0)) return false;
  if (!(minRadius <= maxRadius) || !(minStep <= maxStep) || !(minStep > 0.0)) return false;
  if (!(tolerance > 0.0) || !(tolerance < 2.0 * minRadius)) return false;
  // The largest radius needs the most chords; a loop sweeps less than three half turns.
  const double chordAngle = 2.0 * std::acos(1.0 - tolerance / maxRadius);
  return 3.0 * std::numbers::pi / chordAngle <= kTrochMaxLoopSegs;
}

int trochWorkLists(TrochWork& w) {
  w.segs = lstSeg2New(kTrochWorkRoom);
  w.centres = lstPt2New(kTrochWorkRoom);
  if (w.segs == nullptr || w.centres == nullptr) return trochFail(kGeoFailed);
  return 1;
}

void trochFreeWorkLists(TrochWork& w) {
  lstBox2Free(w.segs);
  lstBox2Free(w.centres);
  w.segs = nullptr;
  w.centres = nullptr;
}

// Unit right-hand normal of chain segment k; a segment too short to have a direction borrows it
// from its nearest neighbour in the piece, earlier ones first. (0, 0) for a piece of such segments.
Point2D trochNormal(const TrochWork& w, int k) {
  double a = 0.0, b = 0.0, c = 0.0;
  for (int j = k; j >= w.first; --j) {
    if (trochLen(w.chain[j]) >= kTrochDegenerate && geoLineEq(w.chain[j], &a, &b, &c) == 1)
      return Point2D{a, b};
  }
  for (int j = k + 1; j <= w.last; ++j) {
    if (trochLen(w.chain[j]) >= kTrochDegenerate && geoLineEq(w.chain[j], &a, &b, &c) == 1)
      return Point2D{a, b};
  }
  return Point2D{0.0, 0.0};
}

// The next point: one step further along the chain, or the piece's end when less remains.
void trochAdvance(TrochWork& w) {
  const Seg2D* s = &w.chain[w.curSeg];
  double d = std::hypot(s->x2 - w.cur.x, s->y2 - w.cur.y);
  int k = w.curSeg;
  while (d < w.step) {
    if (k + 1 > w.last) {
      w.next = g2dSegEnd(w.chain[w.last]);
      w.nextSeg = w.last;
      w.nextS = w.pieceLength;
      return;
    }
    ++k;
    d += trochLen(w.chain[k]);
  }
  s = &w.chain[k];
  const double len = trochLen(*s);
  const double t = len > 0.0 ? 1.0 - (d - w.step) / len : 1.0;
  w.next = Point2D{s->x1 + t * (s->x2 - s->x1), s->y1 + t * (s->y2 - s->y1)};
  w.nextSeg = k;
  w.nextS = std::min(w.curS + w.step, w.pieceLength);
}

// Centres beside the current and the next point and the sweep between them: at least a half turn,
// counter-clockwise for side +1 and clockwise for -1.
void trochLoopArc(TrochWork& w) {
  const Point2D n1 = trochNormal(w, w.curSeg), n2 = trochNormal(w, w.nextSeg);
  const double off = w.side * w.radius;
  w.c1 = Point2D{w.cur.x - off * n1.x, w.cur.y - off * n1.y};
  w.c2 = Point2D{w.next.x - off * n2.x, w.next.y - off * n2.y};
  w.a1 = std::atan2(w.cur.y - w.c1.y, w.cur.x - w.c1.x);
  w.a2 = std::atan2(w.next.y - w.c2.y, w.next.x - w.c2.x);
  constexpr double kTurn = 2.0 * std::numbers::pi;
  if (w.side == 1) {
    while (w.a1 > w.a2) w.a2 += kTurn;
    if (std::fabs(w.a2 - w.a1) < std::numbers::pi) w.a2 += kTurn;
  } else {
    while (w.a1 < w.a2) w.a2 -= kTurn;
    if (std::fabs(w.a2 - w.a1) < std::numbers::pi) w.a2 -= kTurn;
  }
}

// Does the chain turn away from the loops between the current segment and the following one?
// Then the straight slide of the centres cuts the corner and passes too close to the chain.
bool trochTurnsAway(const TrochWork& w) {
  if (w.nextSeg <= w.curSeg || w.curSeg + 1 > w.last) return false;
  const Seg2D& s = w.chain[w.curSeg];
  const double area = geoTriArea2D(g2dSegStart(s), g2dSegEnd(s), g2dSegEnd(w.chain[w.curSeg + 1]));
  return (area > 0.0 && w.side == -1) || (area < 0.0 && w.side == 1);
}

// n + 1 centres sliding from the first to the second in equal steps; round a corner that turns
// away from the loops, centres closer than the radius to the current segment are pushed back out.
int trochCentreSteps(TrochWork& w, int n) {
  lstPt2Reset(w.centres);
  for (int k = 0; k <= n; ++k) {
    const double f = static_cast<double>(k) / n;
    const Point2D c{w.c1.x + f * (w.c2.x - w.c1.x), w.c1.y + f * (w.c2.y - w.c1.y)};
    if (lstPt2Append(w.centres, c) < 0) return trochFail(kGeoFailed);
  }
  if (!trochTurnsAway(w)) return 1;
  const Seg2D& curSeg = w.chain[w.curSeg];
  const Seg2D& nextSeg = w.chain[w.nextSeg];
  for (int k = 0; k <= n; ++k) {
    Point2D& c = w.centres->items[k];
    Point2D foot{};
    if (geoFootOnSeg(c, nextSeg, &foot) == 1) break;
    if (geoFootOnSeg(c, curSeg, &foot) != 1) continue;
    const double dist = geoDist2D(c, foot);
    if (dist >= w.radius) continue;
    if (dist < kTrochDegenerate) {  // on the chain: push straight to the loops' side
      const Point2D nrm = trochNormal(w, w.curSeg);
      c = Point2D{foot.x - w.side * w.radius * nrm.x, foot.y - w.side * w.radius * nrm.y};
    } else {
      const double s = w.radius / dist;
      c = Point2D{foot.x + s * (c.x - foot.x), foot.y + s * (c.y - foot.y)};
    }
  }
  return 1;
}

// The loop as a chain of chords from the current point round the sliding circle to the next
// point, fine enough that no chord strays more than the tolerance from its circle.
int trochLoopSegs(TrochWork& w) {
  const double sweep = w.a2 - w.a1;
  const double chordAngle = 2.0 * std::acos(1.0 - w.tolerance / w.radius);
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / chordAngle)));
  const int r = trochCentreSteps(w, n);
  if (r < 0) return r;
  lstSeg2Reset(w.segs);
  const double da = sweep / n;
  Point2D from = w.cur;
  for (int k = 1; k <= n; ++k) {
    Point2D to = w.next;
    if (k < n) {
      const Point2D& c = w.centres->items[k];
      const double a = w.a1 + k * da;
      to = Point2D{c.x + w.radius * std::cos(a), c.y + w.radius * std::sin(a)};
    }
    if (lstSeg2Append(w.segs, Seg2D{from.x, from.y, to.x, to.y}) < 0) return trochFail(kGeoFailed);
    from = to;
  }
  return 1;
}

// A touch of the loop's first chord at its start, or of its last chord at its end, is allowed.
bool trochEndTouch(const Seg2D& seg, const Seg2D& ob, const Point2D& end) {
  Point2D cut{};
  if (geoLineLineCut(seg, ob, &cut) != 1) return false;
  return geoDist2D(cut, end) <= kTrochEndTouchTol;
}

// 1 when a loop chord crosses or touches an obstacle, else 0.
int trochHitsObstacle(const TrochWork& w) {
  const Seg2List& L = *w.segs;
  for (int i = 0; i < w.obstacleCount; ++i) {
    const Seg2D& ob = w.obstacles[i];
    if (std::max(ob.x1, ob.x2) < L.xmin || std::min(ob.x1, ob.x2) > L.xmax ||
        std::max(ob.y1, ob.y2) < L.ymin || std::min(ob.y1, ob.y2) > L.ymax)
      continue;
    for (int j = 0; j < L.count; ++j) {
      const Seg2D& s = L.items[j];
      if (geoSegsCross(s, ob) != 1) continue;
      if (j == 0 && trochEndTouch(s, ob, g2dSegStart(s))) continue;
      if (j == L.count - 1 && trochEndTouch(s, ob, g2dSegEnd(s))) continue;
      return 1;
    }
  }
  return 0;
}

int trochAppend(TrochWork& w, const Point2D& a, const Point2D& b, double z) {
  if (lstSeg3Append(w.out, Seg3D{{a.x, a.y, z}, {b.x, b.y, z}}) < 0) return trochFail(kGeoFailed);
  return 1;
}

int trochEmitSegs(TrochWork& w) {
  for (int j = 0; j < w.segs->count; ++j) {
    const Seg2D& s = w.segs->items[j];
    const int r = trochAppend(w, g2dSegStart(s), g2dSegEnd(s), kTrochLoopZ);
    if (r < 0) return r;
  }
  return 1;
}

// The straight move along the chain from the current to the next point.
int trochEmitLoop(TrochWork& w) {
  if (w.curSeg == w.nextSeg) return trochAppend(w, w.cur, w.next, kTrochStraightZ);
  const Point2D curEnd = g2dSegEnd(w.chain[w.curSeg]);
  if (geoDist2D(w.cur, curEnd) > kTrochStraightMinLen) {
    const int r = trochAppend(w, w.cur, curEnd, kTrochStraightZ);
    if (r < 0) return r;
  }
  for (int k = w.curSeg + 1; k < w.nextSeg; ++k) {
    const int r = trochAppend(w, g2dSegStart(w.chain[k]), g2dSegEnd(w.chain[k]), kTrochStraightZ);
    if (r < 0) return r;
  }
  const Point2D nextStart = g2dSegStart(w.chain[w.nextSeg]);
  if (geoDist2D(nextStart, w.next) > kTrochStraightMinLen)
    return trochAppend(w, nextStart, w.next, kTrochStraightZ);
  return 1;
}

void trochMoveOn(TrochWork& w) {
  w.cur = w.next;
  w.curSeg = w.nextSeg;
  w.curS = w.nextS;
}

struct TrochLimits {
  double maxRadius, minRadius, radiusFactor, maxStep, minStep, stepFactor;
};

// Walks one piece from its start until less than the join distance of it remains; a closed piece
// is so walked once around.
int trochPiece(TrochWork& w, const TrochLimits& lim) {
  w.radius = lim.maxRadius;
  w.step = lim.maxStep;
  w.cur = g2dSegStart(w.chain[w.first]);
  w.curSeg = w.first;
  w.curS = 0.0;
  const int before = w.out->count;
  const double grow = 1.0 + kTrochFactorSlack, shrink = 1.0 - kTrochFactorSlack;
  while (w.pieceLength - w.curS > kTrochJoinTol) {
    if (out3dCheckBreak() == 1) return trochFail(-2);
    trochAdvance(w);
    trochLoopArc(w);
    const int r = trochLoopSegs(w);
    if (r < 0) return r;
    if (trochHitsObstacle(w) == 0) {
      const int e = trochEmitSegs(w);
      if (e < 0) return e;
      if (w.step * lim.stepFactor <= lim.maxStep * grow &&
          w.radius * lim.radiusFactor <= lim.maxRadius * grow) {
        w.step = std::min(w.step * lim.stepFactor, lim.maxStep);
        w.radius = std::min(w.radius * lim.radiusFactor, lim.maxRadius);
      }
      trochMoveOn(w);
    } else if (w.step / lim.stepFactor < lim.minStep * shrink ||
               w.radius / lim.radiusFactor < lim.minRadius * shrink) {
      const int e = trochEmitLoop(w);
      if (e < 0) return e;
      trochMoveOn(w);
    } else {
      w.radius /= lim.radiusFactor;
      w.step /= lim.stepFactor;
    }
  }
  // Only a piece that produced moves ends them at its end; an earlier piece's moves stay.
  if (w.out->count > before) {
    const Point2D e = g2dSegEnd(w.chain[w.last]);
    Seg3D& tail = w.out->items[w.out->count - 1];
    tail.end.x = e.x;
    tail.end.y = e.y;
    w.out->xmin = std::min(w.out->xmin, e.x);
    w.out->xmax = std::max(w.out->xmax, e.x);
    w.out->ymin = std::min(w.out->ymin, e.y);
    w.out->ymax = std::max(w.out->ymax, e.y);
  }
  return 1;
}

// The last segment of the piece that starts at chain segment first: the run of segments each
// starting within the join distance of its predecessor's end and not at the piece's own start.
int trochPieceEnd(const Seg2D* chain, int count, int first) {
  const Point2D start = g2dSegStart(chain[first]);
  int j = first;
  while (j + 1 < count) {
    const Point2D s = g2dSegStart(chain[j + 1]);
    if (geoDist2DSq(s, g2dSegEnd(chain[j])) > kTrochJoinTolSq) break;
    if (geoDist2DSq(s, start) <= kTrochJoinTolSq) break;
    ++j;
  }
  return j;
}
}  // namespace

int trochDynamicPath(const Seg2D* obstacles, int obstacleCount, const Seg2D* chain, int chainCount,
                     int side, double maxRadius, double minRadius, double radiusFactor,
                     double maxStep, double minStep, double stepFactor, double tolerance,
                     Seg3List* out) {
  if (out == nullptr || chainCount < 0 || obstacleCount < 0 ||
      (chain == nullptr && chainCount > 0) || (obstacles == nullptr && obstacleCount > 0))
    return trochFail(kGeoBadArgument);
  if (!trochParamsOk(side, maxRadius, minRadius, radiusFactor, maxStep, minStep, stepFactor,
                     tolerance) ||
      !trochChainFinite(chain, chainCount))
    return trochFail(kGeoBadArgument);
  if (chainCount == 0) return 1;
  TrochWork w;
  w.obstacles = obstacles;
  w.obstacleCount = obstacleCount;
  w.chain = chain;
  w.side = side;
  w.tolerance = tolerance;
  w.out = out;
  const TrochLimits lim{maxRadius, minRadius, radiusFactor, maxStep, minStep, stepFactor};
  int result = trochWorkLists(w);
  for (int i = 0; result > 0 && i < chainCount; i = w.last + 1) {
    w.first = i;
    w.last = trochPieceEnd(chain, chainCount, i);
    w.pieceLength = 0.0;
    for (int k = w.first; k <= w.last; ++k) w.pieceLength += trochLen(chain[k]);
    result = trochPiece(w, lim);
  }
  trochFreeWorkLists(w);
  return result > 0 ? 1 : result;
}
