// kont_boolean_chain.cpp - the kept pieces chained into closed result contours, and the copy of
// an operand into the results where the other one is missing.
#include <cstddef>
#include <cstdio>

#include "framework/platform.h"
#include "geometry/geo_error.h"
#include "geometry/kont_boolean.h"
#include "geometry/kont_boolean_internal.h"
#include "geometry/kont_region.h"

namespace kbool {

namespace {

// Writes both operands for inspection when the debug switch is on, in place of the last ones,
// into the run's folder.
void boolDumpProblem(const BoolContext& c) {
  if (geoDebugOn() == 0) return;
  char first[kGeoDumpPathMax];
  char second[kGeoDumpPathMax];
  if (geoDumpPath(first, sizeof first, kKontBoolProblemFiles[0]) != 1 ||
      geoDumpPath(second, sizeof second, kKontBoolProblemFiles[1]) != 1) {
    return;
  }
  platRemoveFile(first);
  platRemoveFile(second);
  kontAppendBndWz(c.a.list, first);
  kontAppendBndWz(c.b.list, second);
}

// 1 when the chain holds at least three points that are pairwise more than 1e-8 apart.
bool boolHasThreePoints(const BoolVec<Seg2D>& chain) {
  const Point2D p0{chain[0].x1, chain[0].y1};
  std::size_t i = 1;
  while (i < chain.size() && boolNear(Point2D{chain[i].x1, chain[i].y1}, p0)) ++i;
  if (i >= chain.size()) return false;
  const Point2D p1{chain[i].x1, chain[i].y1};
  for (++i; i < chain.size(); ++i) {
    const Point2D q{chain[i].x1, chain[i].y1};
    if (!boolNear(q, p0) && !boolNear(q, p1)) return true;
  }
  return false;
}

// A result contour of exactly the chain's size: each segment starts where the one before ends
// and the last ends at the first start; z 0, closed.
int boolEmitContour(BoolContext& c, const BoolVec<Seg2D>& chain) {
  const int n = static_cast<int>(chain.size());
  Kont2D* k = kontNew(nullptr, n);
  if (k == nullptr) return -1;
  c.results.push_back(k);
  Seg2D* out = k->segments;  // room for n segments at least
  for (int i = 0; i < n; ++i) {
    Seg2D s = chain[i];
    if (i > 0) {
      s.x1 = out[i - 1].x2;
      s.y1 = out[i - 1].y2;
    }
    if (i + 1 == n) {
      s.x2 = out[0].x1;
      s.y2 = out[0].y1;
      if (i == 0) {
        s.x2 = chain[0].x1;
        s.y2 = chain[0].y1;
      }
    }
    out[i] = s;
  }
  k->count = n;
  // The box grows from the new contour's as it would by appending the segments one by one.
  double box[4] = {k->xmin, k->ymin, k->xmax, k->ymax};
  boolWidenBox(out, n, box);
  k->xmin = box[0];
  k->ymin = box[1];
  k->xmax = box[2];
  k->ymax = box[3];
  k->z = 0.0;
  k->closed = 1;
  return 1;
}

}  // namespace

// Chains the pieces into closed contours, lowest free index first. A chain that cannot be
// continued before it closes fails the attempt (-42): its ends are never joined by an invented
// edge. Closed chains of fewer than three distinct points enclose nothing and are left out.
int boolChain(BoolContext& c) {
  const int n = static_cast<int>(c.pieces.size());
  if (n == 0) return 1;
  BoolStarts& starts = c.starts;
  starts.build(c.pieces, c.node.size());
  // Per node: the first of its pieces that may still be free (in the lists of the counting sort).
  BoolVec<int>& cursor = starts.fill;
  cursor.assign(starts.start.begin(), starts.start.end() - 1);
  BoolVec<char> used(static_cast<std::size_t>(n), 0, boolState.mem);
  BoolVec<Seg2D> chain(boolState.mem);
  chain.reserve(static_cast<std::size_t>(n));  // room for the longest chain: no list left behind
  int freeLeft = n;
  int lowest = 0;
  while (freeLeft > 0) {
    while (used[lowest] != 0) ++lowest;
    chain.clear();
    auto take = [&](int i) {
      const BoolPiece& p = c.pieces[i];
      chain.push_back(Seg2D{p.x1, p.y1, p.x2, p.y2});
      used[i] = 1;
      --freeLeft;
    };
    const int first = c.pieces[lowest].from;
    int at = c.pieces[lowest].to;
    take(lowest);
    while (at != first) {
      int& e = cursor[at];
      while (e < starts.start[at + 1] && used[starts.items[e]] != 0) ++e;
      const int found = e < starts.start[at + 1] ? starts.items[e] : -1;
      if (found < 0) {
        boolDumpProblem(c);
        return geoFail(kKontChainBroken, kSource);
      }
      at = c.pieces[found].to;
      take(found);
    }
    if (!boolHasThreePoints(chain)) continue;
    if (boolEmitContour(c, chain) != 1) return geoFail(-1, kSource);
  }
  return 1;
}

// Copies every contour of the list into the results, each with z and closed of its region's
// outer contour.
int boolCopyAll(BoolContext& c, const Kont2D* list) {
  for (const Kont2D* region = list; region != nullptr; region = region->next) {
    for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
      if (k->count <= 0 || k->segments == nullptr) continue;
      Kont2D* copy = kontNew(nullptr, k->count);
      if (copy == nullptr) return geoFail(-1, kSource);
      c.results.push_back(copy);
      for (int i = 0; i < k->count; ++i)
        if (kontAppendSeg(copy, &k->segments[i]) != 1) return geoFail(-1, kSource);
      copy->z = region->z;
      copy->closed = region->closed;
    }
  }
  return 1;
}

}  // namespace kbool
