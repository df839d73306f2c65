// open_rings.cpp - the rings of an open pocket: passes of outward rings around the part, each
// clipped to the widened stock, and the layer operations of the stock strategies. A ring that
// leaves the stock unclipped would send the tool through air on a cutting feed or, worse, past a
// part contour it was never checked against, so every clipping failure is passed up.
#include "pocket/open_rings.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_reduce.h"
#include "pocket/contour_relate.h"
#include "pocket/contour_repair.h"
#include "pocket/contour_tree.h"
#include "pocket/corner_rounding.h"
#include "pocket/cut_regions.h"
#include "pocket/elem_scratch.h"
#include "pocket/engine_state.h"
#include "pocket/loop_scratch.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/rest_file.h"

namespace {
// File-wide state shared by the passes. ringOffsetMainOpen clears reduced, and ringOpenPass sets
// it after its first reduction, so SPAN is reduced only once per level. clipTrouble is zeroed by
// each attempt of ringOpenClipToStock, then set by ringOpenClip or raised by ringOpenTracePieces.
// Any non-zero value makes that attempt fail, so the boundary copy is shrunk and the clip is
// retried.
struct OpenRingState {
  int reduced = 0;      // the SPAN rings of the level were reduced once
  int clipTrouble = 0;  // the start search of the clipping kept failing
};
OpenRingState openState;

// kSamePoint serves both as the tolerance for coincident points and as the test for a distance
// that counts as zero. kRecordPoint, twice as wide, is used only when matching piece endpoints
// back to crossing records.
constexpr double kSamePoint = 0.0001;
constexpr double kRecordPoint = 0.0002;
constexpr int kCodeCutLeft = 3298;

// Reads contour i of a layer into buf (with spare room). Returns its count; -1.
int readInto(const char* layer, int i, std::vector<ContourElement>* buf, ContourHeader* h) {
  if (layerGetHeader(layer, h, i) < 0) return -1;
  // The buffer is resized on every call, so one vector can serve a whole loop over a layer. A
  // count of 0 still gets 1 * 4 + 16 = 20 slots, and a count of 10 gets 56.
  buf->resize(static_cast<std::size_t>(h->count > 0 ? h->count : 1) * 4 + 16);
  // The whole spare capacity is offered to the read, not just h->count.
  if (layerGetContour(layer, buf->data(), static_cast<int>(buf->size()), h, i) < 0) return -1;
  return h->count;
}

// The loops of one offset, in a set borrowed from the run's pool. Throws std::bad_alloc when
// memory runs out, as the buffers of its own did.
struct OffsetLoops {
  // The set is borrowed once per object and reused by every run, so each run overwrites the loops
  // of the run before.
  LoopScratch set;
  int k = 0;
  OffsetLoops() {
    // Nothing in this file catches the bad_alloc, so it leaves through whichever public function
    // built the object.
    if (!set.borrow(2 * kContMaxElements + 2, kOffsetMaxLoops + 1)) throw std::bad_alloc();
  }
  // loops()[j] and counts()[j] hold the result for j < k until the next run; the end pointer from
  // contOffset is not used.
  int run(const ContourElement* e, int n, int side, double d) {
    ContourElement* end = nullptr;
    k = contOffset(e, n, side, d, set.out(), set.capacity(), &end, set.loops(), set.counts());
    return k;
  }
};

// Builds a header for a contour about to be stored: the new count, no element pointer, and the
// group narrowed to 16 bits.
ContourHeader withCount(ContourHeader h, int n, int group) {
  h.count = n;
  h.elements = nullptr;
  h.group = static_cast<std::int16_t>(group);
  return h;
}
}  // namespace

int ringOpenClipTrouble() { return openState.clipTrouble; }

void ringOpenResetState() { openState = OpenRingState{}; }

// ---- records ------------------------------------------------------------------------------------

int isectFindAtPoint(const IntersectionRecord* records, int count, const Point2D& point) {
  // Linear scan that returns the first match. Each coordinate is tested separately, so the
  // tolerance is a square 0.0004 wide, not a circle.
  for (int i = 0; i < count; ++i) {
    if (std::fabs(records[i].x - point.x) < kRecordPoint &&
        std::fabs(records[i].y - point.y) < kRecordPoint) {
      return i;
    }
  }
  return -1;
}

// Compacts in place. Each record is compared with the last record kept, not with the previous
// input. A chain such as (elemA 4, elemB 2, P), (5, 2, P), (6, 2, P) therefore collapses to its
// first record.
int isectDropConsecutive(IntersectionRecord* records, int count) {
  int m = 0;
  for (int i = 0; i < count; ++i) {
    if (m > 0) {
      const IntersectionRecord& p = records[m - 1];
      const IntersectionRecord& q = records[i];
      if (q.elemB == p.elemB && q.elemA == p.elemA + 1 && std::fabs(q.x - p.x) < kSamePoint &&
          std::fabs(q.y - p.y) < kSamePoint) {
        continue;
      }
    }
    records[m++] = records[i];
  }
  return m;
}

// ---- clipping -----------------------------------------------------------------------------------

int ringOpenStockPiece(const ContourElement* boundary, int nb, const IntersectionRecord& recFrom,
                       const IntersectionRecord& recTo, ContourElement* out, int outCapacity) {
  const Point2D from{recFrom.x, recFrom.y};
  const Point2D to{recTo.x, recTo.y};
  // An empty stretch lets the join go straight from one piece into the next.
  if (g2dSamePoint(from, to, kSamePoint)) return 0;
  // The boundary from `to` forward to `from`, then reversed: from `from` against the boundary's
  // direction to `to`.
  const int a = recTo.elemB - 1;
  const int b = recFrom.elemB - 1;
  // A record pointing outside the boundary fails the call, like a lack of room.
  if (a < 0 || a >= nb || b < 0 || b >= nb) return -1;
  std::vector<ContourElement> e;
  // This case applies only when both points lie on one element and contElemPointOrder reports 1;
  // that element is then trimmed at both ends. If a == b with any other order, the loop below
  // wraps all the way round, giving nb + 1 elements. With nb = 6, a = 4 and b = 1, the walk takes
  // elements 4, 5, 0 and 1.
  if (a == b && contElemPointOrder(boundary[a], from, to) == 1) {
    ContourElement x = boundary[a];
    contElemSetEndpoint(&x, to, 1);
    contElemSetEndpoint(&x, from, 2);
    e.push_back(x);
  } else {
    ContourElement first = boundary[a];
    contElemSetEndpoint(&first, to, 1);
    e.push_back(first);
    for (int i = (a + 1) % nb; i != b; i = (i + 1) % nb) e.push_back(boundary[i]);
    ContourElement last = boundary[b];
    contElemSetEndpoint(&last, from, 2);
    e.push_back(last);
  }
  int m = static_cast<int>(e.size());
  // Reversal makes the stretch run from `from` to `to`. The tag marks every element open.
  contReverse(e.data(), m);
  contSetTags(e.data(), m, kContTagOpen);
  m = contCleanup(e.data(), m);
  // The capacity is checked after cleanup, because contCleanup may lower the count.
  if (m > outCapacity) return -1;
  for (int i = 0; i < m; ++i) out[i] = e[static_cast<std::size_t>(i)];
  return m;
}

int ringOpenJoinPieces(const ContourElement* pieces, const int* counts, int k,
                       const IntersectionRecord* records, int m, const ContourElement* boundary,
                       int nb, ContourElement* out, int outCapacity) {
  int total = 0;
  const ContourElement* p = pieces;
  // The pieces lie back to back, so each start is the running sum of the counts before it.
  std::vector<const ContourElement*> starts(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    starts[static_cast<std::size_t>(j)] = p;
    p += counts[j];
  }
  // Each piece is followed by the boundary stretch from its end to the start of the next piece,
  // taken cyclically. With k = 1, the stretch runs from the single piece's end back to its own
  // start.
  for (int j = 0; j < k; ++j) {
    const ContourElement* piece = starts[static_cast<std::size_t>(j)];
    const int c = counts[j];
    if (c <= 0) continue;
    if (total + c > outCapacity) return -1;
    for (int i = 0; i < c; ++i) out[total + i] = piece[i];
    total += c;
    const ContourElement* next = starts[static_cast<std::size_t>((j + 1) % k)];
    const int endRec = isectFindAtPoint(records, m, contElemEnd(piece[c - 1]));
    const int startRec = isectFindAtPoint(records, m, contElemStart(next[0]));
    // Both joining points must be found among the records (within kRecordPoint); otherwise the
    // call gives -2.
    if (endRec < 0 || startRec < 0) return -2;
    // The end record of this piece is passed as recFrom and the next piece's start record as
    // recTo.
    const int s = ringOpenStockPiece(boundary, nb, records[endRec], records[startRec], out + total,
                                     outCapacity - total);
    if (s < 0) return -1;
    total += s;
  }
  return total;
}

int ringOpenTracePieces(const ContourElement* ring, int n, IntersectionRecord* records, int count,
                        const ContourElement* boundary, int nb, ContourElement* out,
                        int outCapacity, int* counts) {
  const PockEngine& eng = pockEngine();
  // Marks the records already reset from state 2 to 1, so that no record is reset twice.
  std::vector<char> resetBefore(static_cast<std::size_t>(count), 0);
  int rejected = -1;
  int pieces = 0;
  int used = 0;
  // Each attempt either keeps a piece or rejects one. The bound of count + 5 ends the loop even
  // when records keep being reset.
  for (int attempt = 0; attempt < count + 5; ++attempt) {
    int start = -1;
    for (int i = 0; i < count; ++i) {
      // Start records are chosen in record order. States 2 and 3 exclude records that ended or
      // began a piece, and the one remembered rejected start is skipped.
      if (records[i].state != 2 && records[i].state != 3 && i != rejected) {
        start = i;
        break;
      }
    }
    if (start < 0) return pieces;
    // Reserves n + 1 slots for the piece before tracing it.
    if (outCapacity - used < n + 1) return -1;
    int c = 0;
    const int next = isectContourPiece(ring, n, 1, records, count, start, out + used, &c);
    // A failed trace ends the search and keeps the pieces found so far.
    if (next < 0) return pieces;
    records[next].state = 2;
    c = contCleanup(out + used, c);
    // Only the first piece is tested against the boundary, and only when pockMovedToFront is 0.
    if (pieces == 0 && eng.pockMovedToFront == 0 &&
        isectContourInsideOf(out + used, c, boundary, nb) == 0) {
      for (int i = 0; i < count; ++i) {
        if (records[i].state != 2) continue;
        // A record that would need a second reset is left in state 2 and counted as trouble, which
        // sends the caller to a shrunk boundary.
        if (resetBefore[static_cast<std::size_t>(i)] != 0) {
          ++openState.clipTrouble;
          continue;
        }
        records[i].state = 1;
        resetBefore[static_cast<std::size_t>(i)] = 1;
      }
      // Only the first rejected start is remembered; later rejections can pick it again only if it
      // is still eligible.
      if (rejected < 0) rejected = start;
      continue;
    }
    counts[pieces++] = c;
    used += c;
    if (used > kOpenClipMaxPieceElements) {
      pockMessage(kPockCodeTooManyElements);
      return -1;
    }
    // State 3 keeps this start from being chosen again.
    records[start].state = 3;
  }
  return pieces;
}

int ringOpenClip(const ContourElement* ring, int n, const ContourElement* boundary, int m,
                 ContourElement* out, int outCapacity) {
  const PockEngine& eng = pockEngine();
  std::vector<IntersectionRecord> recs(kOpenClipMaxRecords + 1);
  int h = isectContours(ring, n, boundary, m, recs.data(), kOpenClipMaxRecords);
  // A count above the limit is treated like the overflow result.
  if (h < 0 || h > kOpenClipMaxRecords) {
    pockMessage(kPockCodeTooManyIsects);
    return -1;
  }
  h = isectDropConsecutive(recs.data(), h);
  // With no crossing, the ring lies wholly on one side of the boundary or only touches it. One
  // point is tested: the ring's start against the boundary when pockMovedToFront is set, otherwise
  // the boundary's start against the ring.
  if (h == 0) {
    const bool front = eng.pockMovedToFront != 0;
    const Point2D p = front ? contElemStart(ring[0]) : contElemStart(boundary[0]);
    const ContourElement* tested = front ? boundary : ring;
    const int nt = front ? m : n;
    // The ring is dropped (0) when the tested point is clear of the tested contour by more than
    // contTol and lies inside it.
    if (contMinDistance(p, tested, nt) > eng.contTol && contWinding(tested, nt, p) != 0) return 0;
    // A ring that only touches the boundary (along overlapping stretches or at its corners) gives
    // no crossing, yet may bulge out of it: that is trouble, which a shrunk boundary resolves.
    for (int i = 0; i < n; ++i) {
      Point2D mid{};
      // Only elements for which contElemPoint succeeds with mode 3 are checked. The first of them
      // clear of the boundary and outside it raises the trouble flag, but the ring is still copied
      // out.
      if (contElemPoint(ring[i], &mid, 3) == 1 && contMinDistance(mid, boundary, m) > eng.contTol &&
          contWinding(boundary, m, mid) == 0) {
        openState.clipTrouble = 1;
        break;
      }
    }
    if (n > outCapacity) return -1;
    for (int i = 0; i < n; ++i) out[i] = ring[i];
    return n;
  }
  // Work room grows with the ring, the records and the boundary. For example, n = 20, h = 4 and m
  // = 30 give 64 * 2 + 16 = 144 elements.
  std::vector<ContourElement> work(static_cast<std::size_t>(n + h + m + 10) * 2 + 16);
  std::vector<int> counts(static_cast<std::size_t>(h + 5));
  const int k = ringOpenTracePieces(ring, n, recs.data(), h, boundary, m, work.data(),
                                    static_cast<int>(work.size()), counts.data());
  if (k < 0) return -1;
  if (k == 0) {
    // A single crossing that produced no piece is reported as trouble rather than accepted as a
    // dropped ring.
    if (h == 1) openState.clipTrouble = 1;
    return 0;
  }
  return ringOpenJoinPieces(work.data(), counts.data(), k, recs.data(), h, boundary, m, out,
                            outCapacity);
}

int ringOpenClipToStock(const ContourElement* ring, int n, const ContourElement* boundary, int nb,
                        ContourElement* out, int outCapacity) {
  // The shrunk boundary is this ring's own copy: the next ring starts from the caller's boundary.
  std::vector<ContourElement> local(boundary, boundary + nb);
  int m = nb;
  int r = -1;
  // Borrowed once before the attempts, so a pool shortage throws before any clipping is done.
  OffsetLoops l;
  for (int attempt = 0; attempt < kOpenClipAttempts; ++attempt) {
    // Cleared per attempt, so trouble left from an earlier attempt or ring cannot fail this one.
    openState.clipTrouble = 0;
    r = ringOpenClip(ring, n, local.data(), m, out, outCapacity);
    if (openState.clipTrouble == 0 && r >= 0) return r;
    // The last attempt's result is returned as it is, even with trouble raised. Nine shrinks of
    // 0.1 pull the copy in by up to 0.9 in total.
    if (attempt + 1 == kOpenClipAttempts) break;
    // Inward whatever the boundary's orientation: the copy shrinks.
    const int inward = contOrientation(local.data(), m) == -1 ? -1 : 1;
    // The shrink must leave exactly one loop. A boundary that splits or vanishes fails the clip.
    if (l.run(local.data(), m, inward, kOpenClipShrink) != 1) return -1;
    local.assign(l.set.loops()[0], l.set.loops()[0] + l.set.counts()[0]);
    m = l.set.counts()[0];
  }
  return r;
}

// ---- passes -------------------------------------------------------------------------------------

int ringOffsetMainOpen(double r, const double* allowances, int side) {
  PockEngine& eng = pockEngine();
  // Cleared so that the first pass of this level reduces SPAN again.
  openState.reduced = 0;
  const double a0 = allowances != nullptr ? allowances[0] : 0.0;
  // For example, r = 2 and a0 = -2 count as zero; the flag is handed to the INSEL reduction below.
  const bool zero = std::fabs(r + a0) < kSamePoint;
  if (layerCreate("SPAN") == 0 || layerCreate("INSEL") == 0) return -1;
  std::vector<ContourElement> buf;
  ContourHeader h0{};
  const int n0 = readInto("MAIN", 0, &buf, &h0);
  if (n0 < 0) return -1;
  // Strict offsetting stays on until ringOpenPass has built the nodes of its pass.
  eng.offsetStrict = 1;
  OffsetLoops l;
  // -side offsets MAIN's first contour outward. Every loop the offset yields goes into INSEL with
  // group 0.
  const int k = l.run(buf.data(), n0, -side, r + a0);
  if (k < 0) return -1;
  for (int j = 0; j < k; ++j) {
    const ContourHeader lh = withCount(h0, l.set.counts()[j], 0);
    if (layerInsertContour("INSEL", l.set.loops()[j], &lh, -1) == 0) return -1;
  }
  if (layerCreate("GKT") == 0) return -1;
  const int count = layerCount("MAIN");
  // MAIN 0 is the stock, so the part contours start at index 1, and each group is lowered by one
  // in SPAN.
  for (int i = 1; i < count; ++i) {
    ContourHeader h{};
    const int n = readInto("MAIN", i, &buf, &h);
    if (n < 0) return -1;
    const ContourHeader sh = withCount(h, n, h.group - 1);
    if (layerInsertContour("SPAN", buf.data(), &sh, -1) == 0) return -1;
  }
  // The reduction tolerance scales with the radius: r = 5 gives 0.1.
  layerReduceContours("INSEL", 0.02 * r, zero ? 1 : 0);
  return 1;
}

namespace {
// After the clip of a pass: each SPAN ring checked against the part, rounded, made a tree node.
int passRingsToNodes(double lastDist, int pass) {
  const PockEngine& eng = pockEngine();
  std::vector<ContourElement> buf;
  // The index advances only for a kept ring; a deletion shifts the next ring into position i.
  for (int i = 0; i < layerCount("SPAN");) {
    ContourHeader h{};
    int n = readInto("SPAN", i, &buf, &h);
    if (n < 0) return -1;
    // When lastDist exceeds 0.1, a ring crossing any part contour is deleted instead of becoming a
    // node.
    if (lastDist > 0.1 && contCrossesLayer(buf.data(), n, "MAIN") != 0) {
      if (layerDeleteContour("SPAN", i) == 0) return -1;
      continue;
    }
    // Corners are rounded when the fillet radius is non-zero, in every later pass, and in pass 0
    // only when pockFilletCorners is set. The side flag compares ccw with leftSide.
    if (std::fabs(eng.pockFilletRadius) >= kSamePoint &&
        (pass >= 1 || eng.pockFilletCorners != 0)) {
      std::vector<ContourElement> rounded(buf.begin(), buf.begin() + n);
      rounded.resize(static_cast<std::size_t>(n) * 4 + 16);
      const int r = contRoundCorners(rounded.data(), n, static_cast<int>(rounded.size()),
                                     eng.pockFilletRadius, h.ccw != h.leftSide ? 1 : 0);
      // A failed or empty rounding keeps the unrounded ring.
      if (r > 0) {
        buf.assign(rounded.begin(), rounded.begin() + r);
        buf.resize(static_cast<std::size_t>(r) * 4 + 16);
        n = r;
      }
    }
    contMarkShortArcs(buf.data(), n, eng.pockToolRadius / 2.0);
    h.count = n;
    const int node = ctreeAdd(buf.data(), &h, 0, pass);
    if (node < 0) return -1;
    if (pass >= 1) {
      for (int j = 0; j < n; ++j) {
        // The element tags are the groups that ringOpenPass copied from the parent rings. Those
        // groups are the parents' nodes, so each distinct parent that is not already a child is
        // related to the new node. Open (negative) tags are skipped.
        const int t = buf[static_cast<std::size_t>(j)].tag;
        if (t >= 0 && t != node && ctreeHasChild(node, t) == 0 && ctreeRelate(node, t) < 0) {
          return -1;
        }
      }
      if (ringCutBand(buf.data(), n, h, "CUT_BACK", eng.pockToolRadius, -1) < 0) return -1;
    }
    // The stored ring carries its rounded elements and its node.
    ContourHeader sh = withCount(h, n, node);
    if (layerReplaceContour("SPAN", buf.data(), &sh, i) != 1) return -1;
    rifWriteContour(buf.data(), n, &sh);
    ++i;
  }
  return 1;
}

// Every SPAN ring of a pass clipped to INSEL's first contour.
int clipPassRings() {
  std::vector<ContourElement> boundary;
  ContourHeader bh{};
  // Every ring of the pass is clipped against this same first INSEL contour.
  const int nb = readInto("INSEL", 0, &boundary, &bh);
  if (nb <= 0) return -1;
  std::vector<ContourElement> buf;
  std::vector<ContourElement> out;
  for (int i = 0; i < layerCount("SPAN");) {
    ContourHeader h{};
    const int n = readInto("SPAN", i, &buf, &h);
    if (n < 0) return -1;
    // The size matches the room that ringOpenClipToStock expects per attempt, plus spare.
    out.resize(static_cast<std::size_t>(n + 2 * nb + 10) * 2 + 16);
    const int c = ringOpenClipToStock(buf.data(), n, boundary.data(), nb, out.data(),
                                      static_cast<int>(out.size()));
    // Negative results, including -2 from a failed join, abort the pass.
    if (c < 0) return c;
    if (c == 0) {
      if (layerDeleteContour("SPAN", i) == 0) return -1;
      continue;
    }
    ContourHeader ch = withCount(h, c, h.group);
    // Clipping may change the orientation, so ccw is recomputed from the clipped ring.
    ch.ccw = contOrientation(out.data(), c) == 1 ? 1 : 0;
    if (layerReplaceContour("SPAN", out.data(), &ch, i) != 1) return -1;
    ++i;
  }
  return 1;
}
}  // namespace

int ringOpenPass(double dist, int first, int pass) {
  PockEngine& eng = pockEngine();
  const double* allowances = pockAllowances();
  eng.offsetNarrowCheck = 0;
  ringCutLayerClear("CUT_SPAN");
  ringCutLayerClear("CUT_BACK");
  std::vector<ContourElement> buf;
  OffsetLoops l;
  // SPAN is taken from its last ring, and each ring is deleted after its offset. The loop
  // therefore ends when SPAN is empty, with the new rings waiting in GKT.
  for (int p = layerCount("SPAN") - 1; p >= 0; p = layerCount("SPAN") - 1) {
    ContourHeader h{};
    const int n = readInto("SPAN", p, &buf, &h);
    if (n < 0) return -1;
    // From pass 1 on, the band around each ring is cut into CUT_SPAN before the ring is offset
    // away.
    if (pass >= 1 && ringCutBand(buf.data(), n, h, "CUT_SPAN", eng.pockToolRadius, 1) < 0) {
      return -1;
    }
    // The part contour's own allowance: SPAN position p is MAIN position p + 1 in the first pass.
    const double d =
        first == 1 ? dist + (p + 1 < kPockAllowanceRoom ? allowances[p + 1] : allowances[0]) : dist;
    const int k = l.run(buf.data(), n, h.leftSide != 0 ? 1 : -1, d);
    if (k < 0) return -1;
    if (layerDeleteContour("SPAN", p) == 0) return -1;
    for (int j = 0; j < k; ++j) {
      // Elements are tagged with the parent's group, which passRingsToNodes later reads as the
      // parent node.
      contSetTags(l.set.loops()[j], l.set.counts()[j], h.group);
      ContourHeader lh = withCount(h, l.set.counts()[j], 0);
      lh.ccw = contOrientation(l.set.loops()[j], l.set.counts()[j]) == 1 ? 1 : 0;
      if (layerInsertContour("GKT", l.set.loops()[j], &lh, -1) == 0) return -1;
    }
  }
  // Only pass 0 in stock-only mode tags GKT elements as inside or outside the stock.
  if (pass == 0 && eng.pockStockOnly != 0 && layerTagInsideFirst("GKT", "MAIN") < 0) return -1;
  const double lastDist = dist + (first == 1 ? allowances[0] : 0.0);
  const bool merge = std::fabs(dist + allowances[0]) >= kSamePoint;
  // GKT rings go back to SPAN from the last one first. Islands are merged after each insertion
  // when the total distance is not zero.
  for (int g = layerCount("GKT") - 1; g >= 0; g = layerCount("GKT") - 1) {
    ContourHeader h{};
    const int n = readInto("GKT", g, &buf, &h);
    if (n < 0) return -1;
    if (layerInsertContour("SPAN", buf.data(), &h, -1) == 0) return -1;
    if (layerDeleteContour("GKT", g) == 0) return -1;
    if (merge && ringMergeIslandContours("SPAN", dist, 1, h.group, 0) < 0) return -1;
  }
  if (layerCount("INSEL") <= 0) return -1;
  // Pass 0 rings stay unclipped; clipping starts with pass 1.
  if (pass >= 1) {
    const int c = clipPassRings();
    if (c < 0) return c;
  }
  if (passRingsToNodes(lastDist, pass) < 0) return -1;
  eng.offsetStrict = 0;
  // The flag is cleared only by ringOffsetMainOpen, so later passes of the same level skip the
  // reduction.
  if (openState.reduced == 0) {
    layerReduceContours("SPAN", 0.02 * dist, std::fabs(lastDist) < kSamePoint ? 1 : 0);
    openState.reduced = 1;
  }
  if (pass >= 1) {
    const int cr = ringCutRegions();
    if (cr < 0) return -1;
    // Cut regions left over are only reported; the pass still returns 1.
    if (cr > 0) pockMessage(kCodeCutLeft);
  }
  return 1;
}

int ringOpenFinal(double dist, int /*side*/) {
  const int r = ringOpenPass(dist, 1, 0);
  if (r < 0) return r;
  // The radius record is written only after a successful pass.
  rifWriteRadius(dist);
  return 1;
}

int ringOpenSpanPasses(double step, int /*side*/) {
  // Each pass empties SPAN and refills it with the next rings. The loop ends once clipping and
  // crossing checks leave no ring.
  for (int pass = 1; layerCount("SPAN") > 0; ++pass) {
    if (pass > ringMaxIterations()) {
      pockMessage(kPockCodeRingLimit);  // the passes did not end: no memory ran out
      return -1;
    }
    const int r = ringOpenPass(step, 0, pass);
    if (r < 0) return r;
  }
  return 1;
}

// ---- layer operations ---------------------------------------------------------------------------

int contCrossesLayer(const ContourElement* elements, int n, const char* name) {
  std::vector<ContourElement> buf;
  std::vector<IntersectionRecord> recs(kOpenClipMaxRecords + 1);
  const int count = layerCount(name);
  // Contour 0 of the layer is skipped. Empty or unreadable contours are passed over, not failed.
  for (int c = 1; c < count; ++c) {
    ContourHeader h{};
    const int m = readInto(name, c, &buf, &h);
    if (m <= 0) continue;
    for (int i = 0; i < n; ++i) {
      // Each non-open element is tested alone, and the first crossing ends the search.
      if (elements[i].tag < 0) continue;
      if (isectContours(&elements[i], 1, buf.data(), m, recs.data(), kOpenClipMaxRecords) > 0) {
        return 1;
      }
    }
  }
  return 0;
}

int layerTagInsideFirst(const char* name, const char* ref) {
  std::vector<ContourElement> first;
  ContourHeader fh{};
  if (layerCount(ref) <= 0) return -1;
  const int nf = readInto(ref, 0, &first, &fh);
  if (nf <= 0) return -1;
  std::vector<IntersectionRecord> recs(kOpenClipMaxRecords + 1);
  std::vector<ContourElement> buf;
  auto inside = [&](const ContourElement& e) {
    Point2D mid{};
    contElemPoint(e, &mid, 3);
    return contWinding(first.data(), nf, mid) != 0;
  };
  for (int c = 0; c < layerCount(name); ++c) {
    ContourHeader h{};
    const int n = readInto(name, c, &buf, &h);
    if (n < 0) return -1;
    std::vector<ContourElement> out;
    for (int i = 0; i < n; ++i) {
      ContourElement e = buf[static_cast<std::size_t>(i)];
      const int k = isectContours(&e, 1, first.data(), nf, recs.data(), kOpenClipMaxRecords);
      // An element crossing two or more times is kept whole and tagged inside, without a split.
      if (k >= 2) {
        e.tag = 0;
        out.push_back(e);
        continue;
      }
      const Point2D p{k == 1 ? recs[0].x : 0.0, k == 1 ? recs[0].y : 0.0};
      // A single crossing at one of the element's ends counts as no split, so the whole element is
      // tagged by its own point.
      if (k == 1 && !g2dSamePoint(p, contElemStart(e), kSamePoint) &&
          !g2dSamePoint(p, contElemEnd(e), kSamePoint)) {
        ContourElement a = e;
        ContourElement b = e;
        contElemSetEndpoint(&a, p, 2);
        contElemSetEndpoint(&b, p, 1);
        a.tag = inside(a) ? 0 : kContTagOpen;
        b.tag = inside(b) ? 0 : kContTagOpen;
        out.push_back(a);
        out.push_back(b);
        continue;
      }
      e.tag = inside(e) ? 0 : kContTagOpen;
      out.push_back(e);
    }
    const ContourHeader oh = withCount(h, static_cast<int>(out.size()), h.group);
    if (layerReplaceContour(name, out.data(), &oh, c) != 1) return -1;
  }
  return 1;
}

int ringMarkOutsideInsel(int node, int side, double dist) {
  PockEngine& eng = pockEngine();
  if (layerCount("INSEL") <= 0) return 0;
  std::vector<ContourElement> boundary;
  ContourHeader bh{};
  const int nb = readInto("INSEL", 0, &boundary, &bh);
  if (nb <= 0) return -1;
  // Strict and ring modes are changed only around this offset and restored before any early
  // return.
  const int strict = eng.offsetStrict;
  const int ringMode = eng.offsetRingMode;
  eng.offsetStrict = 0;
  eng.offsetRingMode = 1;
  OffsetLoops l;
  const int k = l.run(boundary.data(), nb, side, dist);
  eng.offsetStrict = strict;
  eng.offsetRingMode = ringMode;
  if (k <= 0) return -1;
  // With several loops, the one with the most elements is used; ties keep the earlier loop.
  int best = 0;
  for (int j = 1; j < k; ++j) {
    if (l.set.counts()[j] > l.set.counts()[best]) best = j;
  }
  const ContourElement* loop = l.set.loops()[best];
  const int nl = l.set.counts()[best];
  ContourTreeNode* t = ctreeNodeAt(node);
  if (t == nullptr || t->count <= 0) return -1;
  const int n = t->count;
  std::vector<ContourElement> e(static_cast<std::size_t>(n));
  if (ctreeGetElems(e.data(), n, t->block) != 1) return -1;
  std::vector<IntersectionRecord> recs(kOpenClipMaxRecords + 1);
  // The runs start after a marked element; a ring without one is a single run.
  int startAt = 0;
  for (int i = 0; i < n; ++i) {
    if (e[static_cast<std::size_t>(i)].tag < 0) {
      startAt = (i + 1) % n;
      break;
    }
  }
  bool changed = false;
  int i = 0;
  while (i < n) {
    const int a = (startAt + i) % n;
    if (e[static_cast<std::size_t>(a)].tag < 0) {
      ++i;
      continue;
    }
    std::vector<int> run;
    while (i < n && e[static_cast<std::size_t>((startAt + i) % n)].tag >= 0) {
      run.push_back((startAt + i) % n);
      ++i;
    }
    bool crosses = false;
    for (const int j : run) {
      if (isectContours(&e[static_cast<std::size_t>(j)], 1, loop, nl, recs.data(),
                        kOpenClipMaxRecords) > 0) {
        crosses = true;
        break;
      }
    }
    Point2D mid{};
    contElemPoint(e[static_cast<std::size_t>(run.front())], &mid, 3);
    // A run is opened only when none of its elements crosses the loop and its first element's
    // point lies outside it.
    if (!crosses && contWinding(loop, nl, mid) == 0) {
      for (const int j : run) e[static_cast<std::size_t>(j)].tag = kContTagOpen;
      changed = true;
    }
  }
  // The node's elements are written back only when some run changed.
  if (changed && ctreeSetElems(e.data(), n, t->block) != 1) return -1;
  return 1;
}

int layerReverseAll(const char* name) {
  std::vector<ContourElement> buf;
  for (int c = 0; c < layerCount(name); ++c) {
    ContourHeader h{};
    const int n = readInto(name, c, &buf, &h);
    if (n < 0) return -1;
    contReverse(buf.data(), n);
    for (int i = 0; i < n; ++i) {
      // Open (negative) tags survive the reversal; all other tags become the contour's position.
      if (buf[static_cast<std::size_t>(i)].tag >= 0) buf[static_cast<std::size_t>(i)].tag = c;
    }
    ContourHeader rh = withCount(h, n, h.group);
    // Reversal flips both orientation flags along with the elements.
    rh.ccw = h.ccw == 0 ? 1 : 0;
    rh.leftSide = h.leftSide == 0 ? 1 : 0;
    if (layerReplaceContour(name, buf.data(), &rh, c) != 1) return -1;
  }
  return 0;
}

int layerRetagByIndex(const char* name) {
  std::vector<ContourElement> buf;
  for (int c = 0; c < layerCount(name); ++c) {
    ContourHeader h{};
    const int n = readInto(name, c, &buf, &h);
    if (n < 0) return -1;
    // Unlike layerReverseAll, this overwrites negative tags too, so open marks are lost.
    for (int i = 0; i < n; ++i) buf[static_cast<std::size_t>(i)].tag = c;
    const ContourHeader rh = withCount(h, n, h.group);
    if (layerReplaceContour(name, buf.data(), &rh, c) != 1) return -1;
  }
  return 0;
}
