// cut_regions.cpp - band edges of the rings, their combination into the regions the rings leave
// uncut, and the regions as extra rings of the nesting tree.
#include "pocket/cut_regions.h"

#include <cmath>
#include <new>
#include <vector>

#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_relate.h"
#include "pocket/contour_repair.h"
#include "pocket/contour_tree.h"
#include "pocket/corner_rounding.h"
#include "pocket/elem_scratch.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"
#include "pocket/link_search.h"
#include "pocket/loop_scratch.h"
#include "pocket/pock_geometry.h"
#include "pocket/ring_loops.h"

namespace {
// mode gates every layer operation below; state selects how much ringCutCombine copies over.
struct CutState {
  int mode = 0;   // 1 while the three cut layers exist for the level
  int state = 0;  // 0 normal pass, 1 after an island ring took over, 2 final resolution
};
// Shared by all calls of the run until ringCutResetState.
CutState cutState;

// The self-merge's limit in force (ringCutMaxMergeRounds); a test seam, not run state.
long mergeRoundLimit = kCutMaxMergeRounds;

// The three layers ringCutLayersEnable creates and ringCutLayersFree frees, always together.
constexpr const char* kCutLayers[3] = {"CUT_GKT", "CUT_SPAN", "CUT_BACK"};

// The loops of one offset, in a set borrowed from the run's pool.
struct Loops {
  // Elements, loop pointers and counts filled by contOffset or offsetSplitAtIsects.
  LoopScratch set;
  // Loop count of the last operation that filled the set.
  int k = 0;
};

// Borrows room for a maximal contour plus 16 elements in at most kOffsetMaxLoops + 1 loops.
bool allocLoops(Loops* l) { return l->set.borrow(kContMaxElements + 16, kOffsetMaxLoops + 1); }

// Sizes buf to count + 1 before reading, and returns the element count or -1 when reading fails.
int readContour(const char* layer, int i, std::vector<ContourElement>* buf, ContourHeader* h) {
  if (layerGetHeader(layer, h, i) < 0) return -1;
  buf->resize(static_cast<std::size_t>(h->count) + 1);
  if (layerGetContour(layer, buf->data(), h->count + 1, h, i) < 0) return -1;
  return h->count;
}

// The header's index field serves as the mark ringCutCombine uses: 0 for none, -1 to delete, 1 to
// copy over.
int markIndex(const char* layer, int i, int mark) {
  ContourHeader h{};
  if (layerGetHeader(layer, &h, i) < 0) return -1;
  h.index = static_cast<std::int16_t>(mark);
  return layerSetHeader(layer, &h, i) < 0 ? -1 : 0;
}

// An unreadable header reads as mark 0, so it is never deleted as marked.
int markOf(const char* layer, int i) {
  ContourHeader h{};
  return layerGetHeader(layer, &h, i) < 0 ? 0 : h.index;
}

// Keeps base's other fields, sets ccw from the loop's own orientation (zero counts as clockwise),
// and clears elements so the insert takes the given loop.
ContourHeader loopHeader(const ContourHeader& base, const ContourElement* loop, int m) {
  ContourHeader h = base;
  h.ccw = contOrientation(loop, m) > 0 ? 1 : 0;
  h.count = m;
  h.elements = nullptr;
  return h;
}

// A non-positive ratio counts as 1.
double ratio() {
  const double r = pockEngine().pockDiameterRatio;
  return r > 0.0 ? r : 1.0;
}

// The crossings of a and b in the shared record table: -1 (code 3030) beyond 4999 or on failure.
int crossings(const ContourElement* a, int na, const ContourElement* b, int nb) {
  // The cap leaves one record free for the one splitPair adds in front.
  const int h = isectContours(a, na, b, nb, isectRecords(), kIsectRecordMax - 1);
  if (h < 0 || h > kIsectRecordMax - 1) {
    pockMessage(kPockCodeTooManyIsects);
    return -1;
  }
  return h;
}

// The loops of a and b from their h crossings, record 0 moved in at a's start.
int splitPair(std::vector<ContourElement>* a, ContourHeader* ha,
              const std::vector<ContourElement>& b, const ContourHeader& hb, int h, Loops* l) {
  // Uses the records that crossings just left in the shared table: they shift up one, and record 0
  // is a's start point, so h + 1 records go to the split.
  IntersectionRecord* rec = isectRecords();
  for (int i = h; i > 0; --i) rec[i] = rec[i - 1];
  const Point2D s = contElemStart((*a)[0]);
  rec[0] = IntersectionRecord{s.x, s.y, 0.0, 1, 0, 1, 0};
  ContourHeader hbc = hb;
  l->k = offsetSplitAtIsects(a->data(), ha, b.data(), &hbc, rec, h + 1, l->set.out(),
                             l->set.loops(), l->set.counts());
  return l->k;
}

int insideOf(const std::vector<ContourElement>& a, int na, const std::vector<ContourElement>& b,
             int nb) {
  return isectContourInsideOf(a.data(), na, b.data(), nb);
}

// An unknown node counts as depth 0.
int depthOf(int node) {
  const ContourTreeNode* nd = ctreeNodeAt(node);
  return nd == nullptr ? 0 : nd->depth;
}
}  // namespace

// Mode is cleared first, so a failure or flag 0 leaves the layers off; a failed create frees all
// three names.
int ringCutLayersEnable(int flag) {
  cutState.mode = 0;
  if (flag == 0) return 0;
  for (const char* name : kCutLayers) {
    if (layerCreate(name) == 0) {
      for (const char* f : kCutLayers) layerFree(f);
      return -1;
    }
  }
  cutState.mode = 1;
  return 0;
}

void ringCutLayersFree() {
  if (cutState.mode == 0) return;
  for (const char* name : kCutLayers) layerFree(name);
  cutState.mode = 0;
}

int ringCutMode() { return cutState.mode; }

// Re-creates a non-empty layer; returns -1 only when that create reports 0.
int ringCutLayerClear(const char* name) {
  if (cutState.mode == 0 || layerCount(name) == 0) return 0;
  return layerCreate(name) == 0 ? -1 : 0;
}

int ringCutSetState(int state) {
  cutState.state = state;
  return 0;
}

int ringCutStartFree(const ContourElement* ring, int n, const ContourElement* loop, int m,
                     double d) {
  if (n <= 0 || m <= 0) return 0;
  double rho = d - 0.05;
  if (rho < 0.0) rho = d / 2.0;
  const Point2D p = contElemStart(ring[0]);
  const ContourElement circle = contMakeArc(p.x, p.y, p.x + rho, p.y, p.x + rho, p.y, rho, 1, 0);
  if (isectCircleHitsContour(circle, loop, m) > 0) return 0;
  if (contDistance(contElemStart(loop[0]), p) < rho) return 0;
  return 1;
}

// Offsets the ring by ratio * radius with strict mode off, and also the narrow check for dir < 0,
// restoring both on every path. Loops that crowd the ring's start are dropped; the rest go to the
// end of layer, and their count is returned.
int ringCutBand(const ContourElement* ring, int n, const ContourHeader& header, const char* layer,
                double radius, int dir) {
  if (cutState.mode == 0) return 0;
  PockEngine& eng = pockEngine();
  const int strict = eng.offsetStrict, narrow = eng.offsetNarrowCheck;
  eng.offsetStrict = 0;
  if (dir < 0) eng.offsetNarrowCheck = 0;
  Loops l;
  if (!allocLoops(&l)) {
    eng.offsetStrict = strict;
    eng.offsetNarrowCheck = narrow;
    return -1;
  }
  // For example, leftSide set with dir -1 gives side -1; dir 0 keeps the header's side.
  const int side = (header.leftSide != 0 ? 1 : -1) * (dir < 0 ? -1 : 1);
  ContourElement* end = nullptr;
  l.k = contOffset(ring, n, side, ratio() * radius, l.set.out(), l.set.capacity(), &end,
                   l.set.loops(), l.set.counts());
  eng.offsetStrict = strict;
  eng.offsetNarrowCheck = narrow;
  if (l.k < 0) return -1;
  // Passed to ringCutStartFree as the distance the offset reached.
  const double used = eng.offsetLastDistance;
  int kept = 0;
  for (int j = 0; j < l.k; ++j) {
    ContourElement* loop = l.set.loops()[static_cast<std::size_t>(j)];
    const int m = l.set.counts()[static_cast<std::size_t>(j)];
    if (dir < 0) contReverse(loop, m);
    if (ringCutStartFree(ring, n, loop, m, used) == 0) continue;
    if (eng.pockStockMode == 0) {
      // Outside stock mode, bands with dir <= 0 are tagged -1 and the others with the header's
      // group.
      for (int i = 0; i < m; ++i) loop[i].tag = dir <= 0 ? -1 : header.group;
    }
    const ContourHeader h = loopHeader(header, loop, m);
    if (layerInsertContour(layer, loop, &h, -1) == 0) return -1;
    ++kept;
  }
  return kept;
}

// Offsets each contour of layer by ratio * radius toward its left side, keeps the loops
// offsetSelectLoops chooses, tags them with the group, and appends them to target. It returns the
// number appended.
int ringCutIslands(const char* layer, const char* target, double radius) {
  if (cutState.mode == 0) return 0;
  PockEngine& eng = pockEngine();
  Loops l;
  if (!allocLoops(&l)) return -1;
  std::vector<ContourElement> buf;
  int total = 0;
  for (int i = 0; i < layerCount(layer); ++i) {
    ContourHeader h{};
    const int n = readContour(layer, i, &buf, &h);
    if (n < 0) return -1;
    const int strict = eng.offsetStrict;
    eng.offsetStrict = 0;
    const int side = h.leftSide != 0 ? 1 : -1;
    ContourElement* end = nullptr;
    l.k = contOffset(buf.data(), n, side, ratio() * radius, l.set.out(), l.set.capacity(), &end,
                     l.set.loops(), l.set.counts());
    eng.offsetStrict = strict;
    if (l.k < 0) return -1;
    if (l.k == 0) continue;
    const int k = offsetSelectLoops(buf.data(), n, l.k, eng.offsetLastDistance, &end, l.set.loops(),
                                    l.set.counts(), side, h.ccw, 1);
    for (int j = 0; j < k; ++j) {
      ContourElement* loop = l.set.loops()[static_cast<std::size_t>(j)];
      const int m = l.set.counts()[static_cast<std::size_t>(j)];
      for (int e = 0; e < m; ++e) loop[e].tag = h.group;
      const ContourHeader lh = loopHeader(h, loop, m);
      if (layerInsertContour(target, loop, &lh, -1) == 0) return -1;
      ++total;
    }
  }
  return total;
}

// Clears every mark, then compares each contour of other with each of name. With at most one
// crossing, containment and side decide the marks. With more, the name contour is split against
// it, its loops take its place, and the other contour is marked for deletion. Then -1 marks are
// deleted, and marked or, in the final states, all other contours whose ccw matches leftSide are
// copied into name.
int ringCutCombine(const char* name, const char* other, double /*radius*/, int mode) {
  if (cutState.mode == 0) return 0;
  Loops l;
  if (!allocLoops(&l)) return -1;
  for (int i = 0; i < layerCount(name); ++i) {
    if (markIndex(name, i, 0) < 0) return -1;
  }
  for (int i = 0; i < layerCount(other); ++i) {
    if (markIndex(other, i, 0) < 0) return -1;
  }
  std::vector<ContourElement> s, k;
  for (int si = 0; si < layerCount(other); ++si) {
    ContourHeader hs{};
    const int ns = readContour(other, si, &s, &hs);
    if (ns < 0) return -1;
    for (int ki = 0; ki < layerCount(name);) {
      ContourHeader hk{};
      const int nk = readContour(name, ki, &k, &hk);
      if (nk < 0) return -1;
      const int h = crossings(k.data(), nk, s.data(), ns);
      if (h < 0) return -1;
      if (h <= 1) {
        const bool kInS = insideOf(k, nk, s, ns) != 0;
        // Only tested when k is not inside s.
        const bool sInK = !kInS && insideOf(s, ns, k, nk) != 0;
        if (kInS && hs.leftSide != hs.ccw) {
          if (markIndex(name, ki, -1) < 0) return -1;
        } else if (sInK && hk.leftSide != hk.ccw) {
          if (markIndex(name, ki, -1) < 0 || markIndex(other, si, -1) < 0) return -1;
        } else if (sInK && hk.ccw == hk.leftSide && hs.ccw == hs.leftSide) {
          if (markIndex(other, si, 1) < 0) return -1;
        }
        ++ki;
        continue;
      }
      // The split loops start unmarked.
      hk.index = 0;
      const int nl = splitPair(&k, &hk, s, hs, h, &l);
      if (nl < 0) return -1;
      if (layerDeleteContour(name, ki) == 0) return -1;
      for (int j = 0; j < nl; ++j) {
        ContourElement* loop = l.set.loops()[static_cast<std::size_t>(j)];
        const int m = l.set.counts()[static_cast<std::size_t>(j)];
        contArcsRecentre(loop, m);
        ContourHeader lh = loopHeader(hk, loop, m);
        lh.index = 0;
        if (layerInsertContour(name, loop, &lh, ki + j) == 0) return -1;
      }
      if (markIndex(other, si, -1) < 0) return -1;
      // The new loops are skipped, so they meet only the later contours of other.
      ki += nl;
    }
  }
  // Deletes back to front, so indices still to visit do not shift.
  for (int i = layerCount(name) - 1; i >= 0; --i) {
    if (markOf(name, i) == -1 && layerDeleteContour(name, i) == 0) return -1;
  }
  const bool all = cutState.state == 2 || (cutState.state == 1 && mode == 1);
  for (int i = 0; i < layerCount(other); ++i) {
    ContourHeader h{};
    const int n = readContour(other, i, &s, &h);
    if (n < 0) return -1;
    if ((h.index == 1 || all) && h.ccw == h.leftSide) {
      h.elements = nullptr;
      h.index = 0;
      if (layerInsertContour(name, s.data(), &h, -1) == 0) return -1;
    }
  }
  for (int i = layerCount(other) - 1; i >= 0; --i) {
    if (markOf(other, i) == -1 && layerDeleteContour(other, i) == 0) return -1;
  }
  return layerCount(name);
}

long ringCutMaxMergeRounds() { return mergeRoundLimit; }

// Returns the previous limit; a limit below 1 restores kCutMaxMergeRounds.
long ringCutSetMaxMergeRounds(long limit) {
  const long before = mergeRoundLimit;
  mergeRoundLimit = limit >= 1 ? limit : kCutMaxMergeRounds;
  return before;
}

// Each round scans pairs i < j and splits the first pair with at least two crossings that yields
// loops. Both contours are replaced by those loops at the front of the layer, and the scan
// restarts. The function ends when a full round merges nothing and returns the final count, or -1
// after mergeRoundLimit rounds.
int ringCutMergeSelf(const char* name) {
  Loops l;
  if (!allocLoops(&l)) return -1;
  std::vector<ContourElement> a, b;
  long rounds = 0;
  bool restart = true;
  while (restart) {
    restart = false;
    if (++rounds > mergeRoundLimit) {
      pockMessage(kPockCodeCutLimit);  // the merges do not settle: no memory ran out
      return -1;
    }
    const int count = layerCount(name);
    for (int i = 0; i < count && !restart; ++i) {
      for (int j = i + 1; j < count && !restart; ++j) {
        ContourHeader hi{}, hj{};
        const int ni = readContour(name, i, &b, &hi);
        const int nj = readContour(name, j, &a, &hj);
        if (ni < 0 || nj < 0) return -1;
        const int h = crossings(a.data(), nj, b.data(), ni);
        if (h < 0) return -1;
        if (h < 2) continue;
        const int nl = splitPair(&a, &hj, b, hi, h, &l);
        if (nl < 0) return -1;
        if (nl == 0) continue;
        // j goes first, because deleting i first would shift j down one.
        if (layerDeleteContour(name, j) == 0 || layerDeleteContour(name, i) == 0) return -1;
        for (int p = 0; p < nl; ++p) {
          ContourElement* loop = l.set.loops()[static_cast<std::size_t>(p)];
          const int m = l.set.counts()[static_cast<std::size_t>(p)];
          contArcsRecentre(loop, m);
          const ContourHeader lh = loopHeader(hj, loop, m);
          if (layerInsertContour(name, loop, &lh, p) == 0) return -1;
        }
        restart = true;
      }
    }
  }
  return layerCount(name);
}

// Returns 1 when any span and back pair crosses at least twice, or one lies inside the other while
// the outer one runs against the inside result (1 with orientation -1, or -1 with 1); -1 on
// failure.
int ringCutInteracts(const char* back, const char* span) {
  std::vector<ContourElement> s, b;
  for (int si = 0; si < layerCount(span); ++si) {
    ContourHeader hs{};
    const int ns = readContour(span, si, &s, &hs);
    if (ns < 0) return -1;
    for (int bi = 0; bi < layerCount(back); ++bi) {
      ContourHeader hb{};
      const int nb = readContour(back, bi, &b, &hb);
      if (nb < 0) return -1;
      const int h = crossings(s.data(), ns, b.data(), nb);
      if (h < 0) return -1;
      if (h >= 2) return 1;
      const int w = insideOf(s, ns, b, nb);
      const int o = contOrientation(b.data(), nb);
      if ((w == 1 && o == -1) || (w == -1 && o == 1)) return 1;
      const int w2 = insideOf(b, nb, s, ns);
      const int o2 = contOrientation(s.data(), ns);
      if ((w2 == 1 && o2 == -1) || (w2 == -1 && o2 == 1)) return 1;
    }
  }
  return 0;
}

// A region must cross no contour of name, lie inside contour 0 only, and when minDist exceeds
// contTol keep at least minDist and 0.1 R from each. With a step factor below 0.5, a length over
// 25 R also rejects it (50 for R = 2).
int ringCutRegionValid(const char* name, double minDist, int n, const ContourElement* region) {
  const PockEngine& eng = pockEngine();
  const double R = eng.pockToolRadius;
  std::vector<ContourElement> c;
  for (int i = 0; i < layerCount(name); ++i) {
    ContourHeader h{};
    const int nc = readContour(name, i, &c, &h);
    if (nc < 0) return 0;
    const int x = isectContours(region, n, c.data(), nc, isectRecords(), kIsectRecordMax - 1);
    if (x != 0) return 0;
    const bool inside = isectContourInsideOf(region, n, c.data(), nc) != 0;
    if (inside != (i == 0)) return 0;
    if (minDist > eng.contTol) {
      const double d = linkContoursMinDistance(region, n, c.data(), nc);
      if (d < minDist || d < 0.1 * R) return 0;
    }
  }
  if (eng.pockStepFactor < 0.5 && contLength(region, n) > 25.0 * R) return 0;
  return 1;
}

void contMarkShortArcs(ContourElement* elements, int n, double length) {
  if (n <= 0) return;
  // Tags are copied first, so an arc marked earlier does not change its neighbour's test.
  std::vector<int> tags(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) tags[static_cast<std::size_t>(i)] = elements[i].tag;
  for (int i = 0; i < n; ++i) {
    ContourElement& e = elements[i];
    if (e.type != kContArc || e.tag < 0) continue;
    const int prev = tags[static_cast<std::size_t>((i + n - 1) % n)];
    const int next = tags[static_cast<std::size_t>((i + 1) % n)];
    if (prev >= 0 || next >= 0) continue;
    // For example, both neighbours tagged -1 and a chord of 0.8 against length 1 mark the arc.
    if (contDistance(contArcStart(e), contArcEnd(e)) < length) e.tag = kContTagOpen;
  }
}

// In stock mode, span merges with itself and the rest is skipped unless back exists and interacts
// with it. Back, then GKT, is combined into span. Each span contour is rounded, checked against
// MAIN, and added to the tree under its group one level deeper, and span is then re-created. It
// returns 1 when regions were processed and 0 when a step left nothing.
int ringCutRegions() {
  if (cutState.mode == 0) return 0;
  const PockEngine& eng = pockEngine();
  const double R = eng.pockToolRadius;
  if (eng.pockStockMode != 0) {
    if (ringCutMergeSelf("CUT_SPAN") < 0) return -1;
    if (layerCount("CUT_BACK") == 0) return 0;
    const int x = ringCutInteracts("CUT_BACK", "CUT_SPAN");
    if (x < 0) return -1;
    if (x == 0) return 0;
  }
  const int b = ringCutCombine("CUT_SPAN", "CUT_BACK", R, 1);
  if (b < 0) return -1;
  if ((b == 0 && cutState.state == 0) || (cutState.state == 2 && layerCount("CUT_GKT") == 0)) {
    return 0;
  }
  const int g = ringCutCombine("CUT_SPAN", "CUT_GKT", R, 2);
  if (g < 0) return -1;
  if (g == 0) return 0;
  const double fillet = eng.pockFilletRadius;
  // For example, R = 2 and step factor 0.5 give 0.8 when the first allowance plus R is at most
  // 0.1.
  const double minDist = pockAllowances()[0] + R > 0.1 ? R : R * eng.pockStepFactor * 0.8;
  std::vector<ContourElement> buf;
  for (int i = 0; i < layerCount("CUT_SPAN"); ++i) {
    ContourHeader h{};
    int n = readContour("CUT_SPAN", i, &buf, &h);
    if (n < 0) return -1;
    if (std::fabs(0.1 * fillet) > 0.0001) {
      // Room for the rounded contour; when rounding fails or returns zero, the unrounded count
      // stays.
      buf.resize(static_cast<std::size_t>(n) * 4 + 16);
      const int r = contRoundCorners(buf.data(), n, static_cast<int>(buf.size()), fillet);
      if (r > 0) n = r;
    }
    if (ringCutRegionValid("MAIN", minDist, n, buf.data()) != 1) continue;
    contMarkShortArcs(buf.data(), n, R / 2.0);
    h.count = n;
    h.elements = nullptr;
    const int node = ctreeAdd(buf.data(), &h, h.group, depthOf(h.group) + 1);
    if (node < 0) return -1;
    for (int e = 0; e < n; ++e) {
      const int t = buf[static_cast<std::size_t>(e)].tag;
      // Negative tags and nodes already children are skipped.
      if (t < 0 || ctreeHasChild(node, t) != 0) continue;
      ctreeRelate(node, t);
    }
  }
  if (layerCount("CUT_SPAN") > 0 && layerCreate("CUT_SPAN") == 0) return -1;
  return 1;
}

void ringCutResetState() { cutState = CutState{}; }
