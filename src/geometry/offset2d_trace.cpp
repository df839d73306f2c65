// offset2d_trace.cpp - the tracing of one try of the region offset: the start candidates beside
// the walls, the sweeps that trace a path from the first candidate whose move meets a wall and
// drop the candidates that path passes, and then, for a closed region, the seeds.
#include <cmath>
#include <cstring>

#include "framework/messages.h"
#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "geometry/offset2d.h"
#include "geometry/offset2d_internal.h"
#include "geometry/pko_list.h"
#include "geometry/stel_list.h"
#include "geometry/walker_hooks.h"
#include "geometry/wall_index.h"

namespace off2d {
namespace {

// Whether the candidates of contour k lie right of its segments: for an open contour by the
// requested side and the try (both sides by turns), for a closed one by the side of the offset,
// whether the contour is the outer one and its orientation.
bool candidatesRight(const Offset& w, const Kont2D* k, int tryNo) {
  const int o = kontOrientation(k);
  const bool outer = k == w.copy;
  if (w.open) return w.side == 4 || ((w.side == 1 || w.side == 2) && tryNo % 2 == 0);
  if (w.side == 1) return (outer && o > 0) || (!outer && o < 0);
  if (w.side == 2) return !((outer && o > 0) || (!outer && o < 0));
  return false;
}

// A candidate beside the midpoint of every segment not too short, delta * kCandFactor away on
// the candidates' side, ending at the midpoint.
int addBesideCandidates(Offset& w, double delta, int tryNo) {
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) {
    const bool right = candidatesRight(w, k, tryNo);
    for (int i = 0; i < k->count; ++i) {
      const Seg2D& s = k->segments[i];
      const double len = segLength(s);
      if (len < kMinSegLength) continue;
      const double ux = (s.x2 - s.x1) / len, uy = (s.y2 - s.y1) / len;
      const double f = delta * kCandFactor;
      const double nx = right ? uy : -uy, ny = right ? -ux : ux;
      const Point2D m{(s.x1 + s.x2) / 2.0, (s.y1 + s.y2) / 2.0};
      if (stelListAppend(w.cands, Seg2D{m.x + f * nx, m.y + f * ny, m.x, m.y}) != 1)
        return off2dFail(-1);
    }
  }
  return 1;
}

// An open contour's candidates beyond its ends, along its first and last segment.
int addEndCandidates(Offset& w, double delta) {
  const Seg2D& a = w.copy->segments[0];
  const Seg2D& b = w.copy->segments[w.copy->count - 1];
  const double la = segLength(a), lb = segLength(b);
  const double f = delta * kCandFactor;
  if (la >= kMinSegLength) {
    const double ux = (a.x2 - a.x1) / la, uy = (a.y2 - a.y1) / la;
    if (stelListAppend(w.cands, Seg2D{a.x1 - f * ux, a.y1 - f * uy, a.x1, a.y1}) != 1)
      return off2dFail(-1);
  }
  if (lb >= kMinSegLength) {
    const double ux = (b.x2 - b.x1) / lb, uy = (b.y2 - b.y1) / lb;
    if (stelListAppend(w.cands, Seg2D{b.x2 + f * ux, b.y2 + f * uy, b.x2, b.y2}) != 1)
      return off2dFail(-1);
  }
  return 1;
}

// Keeps the candidates that start clear of the walls (no wall nearer than the candidates' length
// less a hair) and, for a closed region, on the offset's side of the outer contour; notes the
// largest y extent of those kept.
void keepClearCandidates(Offset& w) {
  const double T = segLength(w.cands->segments[0]) - 0.001;
  int kept = 0;
  w.maxCandDy = 0.0;
  for (int i = 0; i < w.cands->count; ++i) {
    const Seg2D c = w.cands->segments[i];
    const Point2D p = g2dSegStart(c);
    // Both tests must pass; the wall test drops most candidates of a dense outline, and costs
    // less than the side test.
    if (wallNear(w, p, T)) continue;
    if (!w.open) {
      const bool inside = w.outerParity.inside(p);
      if (w.side == 1 && inside) continue;
      if (w.side == 2 && !inside) continue;
    }
    w.cands->segments[kept++] = c;
    w.maxCandDy = std::max(w.maxCandDy, std::fabs(c.y2 - c.y1));
  }
  w.cands->count = kept;
}

// Prepares the walker for one try with the circle of radius delta. Returns 1; off2dFail(-1) with
// the walker released when it could not be prepared, off2dFail(-2) when a stop request ended the
// preparation.
int prepareWalk(Offset& w, Walk& walk, double delta, int tryNo) {
  walk.ctx.walls = w.walls;
  walk.ctx.region = w.frame;
  walk.tool = WalkTool{delta, 0.0, 2};
  walk.params.tolerance = 0.1;
  walk.params.z = 0.0;
  walk.params.direction = 1;
  walk.params.step = 1.0;
  walk.params.shuffleSeed = tryNo;
  walk.slice.traced = w.traced;
  const int prepared = walkPrepare(&walk.ctx, &walk.tool, &walk.params);
  if (prepared != 1) {
    walkRelease(&walk.ctx, &walk.tool, &walk.params);
    return off2dFail(prepared == kWalkStopped ? -2 : -1);
  }
  return 1;
}

// The walker's answer to the move of the circle along candidate k and a little past its end: 1
// with the move's end at contact in *hit, 0 no contact, negative a failure.
int candidateContact(const Offset& w, double delta, const Seg2D& k, Seg2D* hit) {
  const double len = segLength(k);
  const double ux = (k.x2 - k.x1) / len, uy = (k.y2 - k.y1) / len;
  const Seg2D move{k.x1, k.y1, k.x2 + kMoveBeyond * ux, k.y2 + kMoveBeyond * uy};
  Point2D touch{};
  int element = -1, kind = 0;
  return walkWallContact(w.walls, w.frame, delta, move, hit, &touch, &element, &kind);
}

// Traces the path through the contact of candidate i; the candidates before it that are kept have
// moved down to [0, kept). On success the candidate leaves the list with the gap before it closed,
// and the candidates the path passes are dropped. Returns the walker's result, or -1.
int traceCandidate(Offset& w, Walk& walk, int kept, int i, const Seg2D& hit) {
  StelList* cl = w.cands;
  const int before = w.traced->count;
  int result = traceContact(w, walk, hit);
  if (result > 0) {
    std::memmove(&cl->segments[kept], &cl->segments[i + 1],
                 sizeof(Seg2D) * static_cast<std::size_t>(cl->count - i - 1));
    cl->count = kept + (cl->count - i - 1);
    if (dropPassed(w, before) != 1) result = -1;
  }
  return result;
}

// One sweep over the candidates, in their order: a candidate without a wall contact is dropped as
// the sweep passes it (kept ones move down to `kept`), the first with a contact is traced and ends
// the sweep. *removed tells whether any candidate left the list. Returns result as it came when
// nothing was traced, the tracing's result, or a failure of the walker (the candidate then kept).
int sweepOnce(Offset& w, Walk& walk, double delta, int result, bool* removed) {
  StelList* cl = w.cands;
  bool tracedOne = false;
  int kept = 0;
  int i = 0;
  for (; i < cl->count && !tracedOne && result > 0; ++i) {
    const Seg2D k = cl->segments[i];
    if (segLength(k) <= kMinCandLength) {
      cl->segments[kept++] = k;
      continue;
    }
    Seg2D hit{};
    const int rc = candidateContact(w, delta, k, &hit);
    if (rc < 0) {
      result = rc;
      break;  // the compaction below keeps the candidate
    }
    *removed = true;
    if (rc != 1) continue;
    // The traced candidate leaves the list: the path passes it.
    tracedOne = true;
    result = traceCandidate(w, walk, kept, i, hit);
  }
  if (!tracedOne) {
    std::memmove(&cl->segments[kept], &cl->segments[i],
                 sizeof(Seg2D) * static_cast<std::size_t>(cl->count - i));
    cl->count = kept + (cl->count - i);
  }
  return result;
}

}  // namespace

int buildCandidates(Offset& w, double delta, int tryNo) {
  w.cands->count = 0;
  w.cands->sortState = kStelUnsorted;
  w.sorted = false;
  if (const int rc = addBesideCandidates(w, delta, tryNo); rc != 1) return rc;
  if (w.open && w.copy->count > 0) {
    if (const int rc = addEndCandidates(w, delta); rc != 1) return rc;
  }
  if (w.cands->count == 0) return 1;
  keepClearCandidates(w);
  sortCandidates(w);
  return 1;
}

int traceContact(Offset& w, Walk& walk, const Seg2D& hit) {
  walk.params.start = Point3D{hit.x2, hit.y2, walk.params.z};
  walk.params.startSegment = hit;
  const int before = w.traced->count;
  const int tr = walkTrace(&walk.ctx, &walk.tool, &walk.params, &walk.slice);
  if (tr < 0) return tr;
  if (w.traced->count == before) return off2dFail(kOff2dNothingTraced);
  pkoListMergeRange(w.traced, before, w.traced->count);
  if (lstIntAppend(w.starts, before) < 0) return off2dFail(-1);
  return tr;
}

int traceAll(Offset& w, double delta, int tryNo) {
  Walk walk{};
  if (prepareWalk(w, walk, delta, tryNo) != 1) return -1;
  // The walker has sorted the walls in place: index them as they now stand, for the contacts of
  // the walk's steps and of the candidates.
  WallIndex wallIndex;
  if (const int rc = wallIndexBuild(&wallIndex, w.walls, kWallCell * delta); rc != 1) {
    walkRelease(&walk.ctx, &walk.tool, &walk.params);
    return off2dFail(rc);
  }
  const WallIndexScope wallScope(&wallIndex);
  if (tryNo > 0) {
    stelListShuffleFirst(w.cands, tryNo);
    w.sorted = false;
  }
  int result = 1;
  while (result > 0 && w.cands->count > 0) {
    if (out3dCheckBreak() == 1) {
      result = off2dFail(-2);
      break;
    }
    bool removed = false;
    result = sweepOnce(w, walk, delta, result, &removed);
    if (result < 0) break;
    if (!removed) result = off2dFail(kOff2dSweepStuck);
  }
  if (result > 0 && !w.open) result = traceSeeds(w, walk, delta);
  walkRelease(&walk.ctx, &walk.tool, &walk.params);
  return result;
}

}  // namespace off2d
