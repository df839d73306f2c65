// open_entry.cpp - open-side entry: pockets whose boundary is partly open are entered from the open
// side by a straight line, narrow ones cleared by one straight cut, the closed runs of an open node
// cut as paths of their own. An entry line that crossed a closed wall would gouge, so every entry
// is tested against the closed elements before it is used.
#include "pocket/open_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "pocket/ccp_fields.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_tree.h"
#include "pocket/cut_regions.h"
#include "pocket/elem_scratch.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"
#include "pocket/link_search.h"
#include "pocket/loop_scratch.h"
#include "pocket/offset_rings.h"
#include "pocket/open_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pock_output.h"
#include "pocket/pocket_grouping.h"
#include "pocket/ring_linker.h"
#include "pocket/zigzag_stripes.h"
#include "pocket/zigzag_walls.h"

namespace {
// Holds the state that the entry functions share within one level. pockLevelOrdered sets
// orderedOpen around its call to pockLevelFromStart. That function reads the flag to add MAIN as a
// node, keep open elements while islands are offset, move entry points away and skip
// pockCutClosedRuns. savedMain is copied from MAIN's first header when the tree starts, and
// pockCutClosedRuns reuses it as the header of every run it stores in TEMP.
struct OpenEntryState {
  int orderedOpen = 0;        // 1 while the ordered strategy runs pockLevelFromStart
  ContourHeader savedMain{};  // the first MAIN header: header of the closed runs
  double stockShift = 0.0;    // minus "stockOffset" while a "stockOutin" level runs
};
// The one instance in the file; only pockOpenEntryResetState and the functions below change it.
OpenEntryState entryState;

// The search slack of the entry (300 contTol) and of the start on INPUT (100 contTol).
// Silent: rings left uncut because plunging is forbidden.
constexpr int kCodeCutLeft = 3298;
// Multiplied by contTol and added to the reach in pockFindEntry: with contTol 0.001 and reach 5 an
// entry point may lie up to 5.3 from the ring.
constexpr double kEntrySlack = 300.0;
// Used by pockStartsOnInput: with contTol 0.001 a ring start within 0.1 of an INPUT contour counts
// as lying on it.
constexpr double kInputSlack = 100.0;

// Reads a node's ring. Returns its count; -1.
int readNode(int node, std::vector<ContourElement>* e) {
  // A missing node or a negative count gives -1. The buffer always gets at least one slot, so
  // data() is usable even for an empty ring, for which 0 is returned without a read.
  const ContourTreeNode* t = ctreeNodeAt(node);
  if (t == nullptr || t->count < 0) return -1;
  e->resize(static_cast<std::size_t>(t->count > 0 ? t->count : 1));
  if (t->count > 0 && ctreeGetElems(e->data(), t->count, t->block) != 1) return -1;
  return t->count;
}

// The buffer holds 2 * count + 8 elements (count 3 gives 14), and that capacity is what
// layerGetContour is told. Returns -1 when the header or the contour cannot be read, else the
// header's count.
int readLayer(const char* layer, int i, std::vector<ContourElement>* buf, ContourHeader* h) {
  if (layerGetHeader(layer, h, i) < 0) return -1;
  buf->resize(static_cast<std::size_t>(h->count > 0 ? h->count : 1) * 2 + 8);
  if (layerGetContour(layer, buf->data(), static_cast<int>(buf->size()), h, i) < 0) return -1;
  return h->count;
}

// Reverses the ring in place and writes it back into the node's existing block, so the count is
// unchanged; empty or unreadable nodes are left alone.
void reverseNode(int node) {
  std::vector<ContourElement> e;
  const int n = readNode(node, &e);
  if (n <= 0) return;
  contReverse(e.data(), n);
  ctreeSetElems(e.data(), n, ctreeNodeAt(node)->block);
}

// The failure of a level after its tree was started.
int entryFailed() {
  // Every caller reports the no-memory code whatever step failed, and the whole tree is dropped,
  // so no node index may be used after this returns.
  pockMessage(kPockCodeNoMemory);
  ctreeFree();
  return -1;
}

void freeLevelLayers() {
  // Only the four ring layers; TEMP and INPUT are not touched here.
  for (const char* layer : {"SPAN", "GKT", "MAIN", "INSEL"}) layerFree(layer);
}

// The direction turned a quarter turn counterclockwise and scaled to length 1: (0,0)-(2,0) gives
// (0,1). A segment of no length, or a NaN length, gives (0,0), so singleCutLine then returns the
// base line unmoved.
Point2D unitLeftNormal(const Seg2D& s) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double l = std::hypot(dx, dy);
  if (!(l > 0.0)) return Point2D{0.0, 0.0};
  return Point2D{-dy / l, dx / l};
}

// The single cut S-E: the base line moved by w / 2 along its left normal.
void singleCutLine(const Seg2D& base, double w, Point2D* s, Point2D* e) {
  // Example: base (0,0)-(10,0) with w 4 gives S (0,2) and E (10,2), the middle of a strip 4 wide.
  const Point2D n = unitLeftNormal(base);
  *s = Point2D{base.x1 + n.x * w / 2.0, base.y1 + n.y * w / 2.0};
  *e = Point2D{base.x2 + n.x * w / 2.0, base.y2 + n.y * w / 2.0};
}

// Links ring B after its entry: the spiral from the entry point ("openInsideOut") or the entry
// line and the direct linker.
int linkFromEntry(int b, int k, const Point2D& q, const Point2D& p, double step, bool lineOnly) {
  PockEngine& eng = pockEngine();
  // Returns 0 without emitting anything when no entry element was found or ring b cannot be
  // rotated. Otherwise ring b now starts and ends at the foot p.
  if (k < 0 || pockRotateNodeAt(b, k, p) < 0) return 0;
  pockOutput().pockNewStart = 1;
  // The spiral branch seeds the start match with q as start point and p as foot on element 1. It
  // turns off direct linking and stock out-in, and reverses every other node before it links.
  if (!lineOnly && eng.paramOpenInsideOut != 0) {
    eng.pockStartPoint = q;
    eng.ctreeStartMatch.node = b;
    eng.ctreeStartMatch.element = 1;
    eng.ctreeStartMatch.foot = p;
    eng.ctreeStartMatch.found = 1;
    eng.pockDirectLinking = 0;
    eng.pockStrategyStockOutin = 0;
    pockReverseOtherNodes(b);
    const int r = linkRingsSpiral(b, step, 0);
    // Direct linking goes back to 1 and the match is cleared, but pockStrategyStockOutin stays 0
    // for the rest of the level.
    eng.pockDirectLinking = 1;
    eng.ctreeStartMatch.found = 0;
    return r;
  }
  // Otherwise the cutter moves along the straight line from q to p before ring b is linked
  // directly.
  pockEmitEntryLine(p, q);
  return linkRingsDirect(b, step, 1);
}
}  // namespace

// 0 outside an open level; minus "stockOffset" once pockLevelFromStart has started its tree.
double pockStockShift() { return entryState.stockShift; }

// Also clears firstStepCorrection, which pockLevelFromStart sets to the same shift.
void pockOpenEntryResetState() {
  entryState = OpenEntryState{};
  ringSettings().firstStepCorrection = 0.0;
}

// ---- layers and nodes ---------------------------------------------------------------------------

int contAllMarked(const ContourElement* elements, int n) {
  // 1 only when every element carries kContTagOpen; n 0 also gives 1, so callers test for an empty
  // contour first.
  for (int i = 0; i < n; ++i) {
    if (elements[i].tag != kContTagOpen) return 0;
  }
  return 1;
}

int pockLayerHasOpenEdge(const char* name) {
  // Only the first min(count of name, count of MAIN) contours are scanned. An unreadable contour
  // gives m -1 and is skipped, and the first open-tagged element found returns 1.
  const int n = std::min(layerCount(name), layerCount("MAIN"));
  std::vector<ContourElement> e;
  for (int i = 0; i < n; ++i) {
    ContourHeader h{};
    const int m = readLayer(name, i, &e, &h);
    for (int j = 0; j < m; ++j) {
      if (e[static_cast<std::size_t>(j)].tag == kContTagOpen) return 1;
    }
  }
  return 0;
}

int pockMainHasOpenEdge() { return pockLayerHasOpenEdge("MAIN"); }

int pockFirstOpenMarkedNode() {
  std::vector<ContourElement> e;
  // Nodes are scanned in index order, and only those still open count. pockLevelFromStart calls
  // this again after marking each returned node done, so it gets each open node once.
  for (int v = 0; v < ctreeNodeCount(); ++v) {
    if (ctreeState(v) != kCtreeOpen) continue;
    const int n = readNode(v, &e);
    for (int j = 0; j < n; ++j) {
      if (e[static_cast<std::size_t>(j)].tag == kContTagOpen) return v;
    }
  }
  return -1;
}

// Each contour of name whose elements are all open-tagged has every element retagged with the
// contour's own index and is written back; its index goes into listOut. If contours 0 and 2 are
// wholly open, the list is {0, 2} and the result 2. Contours with mixed tags are left as they are.
int pockRetagOpenContours(const char* name, std::vector<int>* listOut) {
  listOut->clear();
  std::vector<ContourElement> e;
  for (int i = 0; i < layerCount(name); ++i) {
    ContourHeader h{};
    const int n = readLayer(name, i, &e, &h);
    if (n < 0) return -1;
    if (n == 0 || contAllMarked(e.data(), n) == 0) continue;
    for (int j = 0; j < n; ++j) e[static_cast<std::size_t>(j)].tag = i;
    h.elements = nullptr;
    if (layerReplaceContour(name, e.data(), &h, i) != 1) return -1;
    listOut->push_back(i);
  }
  return static_cast<int>(listOut->size());
}

void pockRemarkOpenNodes(int count, const int* list, int m) {
  std::vector<ContourElement> e;
  for (int i = 0; i < count; ++i) {
    const int k = list[i];
    // Contour 0 maps to node 0 and contour k to node m - k, m being MAIN's contour count at
    // retagging. With m 5, contour 2 becomes node 3, whose ring gets kContTagOpen on every element
    // again.
    const int node = k == 0 ? 0 : m - k;
    const int n = readNode(node, &e);
    if (n <= 0) continue;
    for (int j = 0; j < n; ++j) e[static_cast<std::size_t>(j)].tag = kContTagOpen;
    ctreeSetElems(e.data(), n, ctreeNodeAt(node)->block);
  }
}

int pockAddMainAsNode() {
  std::vector<ContourElement> e;
  ContourHeader h{};
  const int n = readLayer("MAIN", 0, &e, &h);
  if (n < 0) return -1;
  // MAIN contour 0 goes into the tree unchanged; the result is ctreeAdd's, or -1 when MAIN cannot
  // be read.
  return ctreeAdd(e.data(), &h, 0, 0);
}

int pockStartsOnInput(int n, const ContourElement* elements) {
  if (n <= 0) return 0;
  const PockEngine& eng = pockEngine();
  Point2D s = contElemStart(elements[0]);
  // The start is the first element's start. With fillet corners, more than one element and any
  // line among them, the second element's start is taken instead.
  if (eng.pockFilletCorners != 0 && n > 1) {
    for (int i = 0; i < n; ++i) {
      if (elements[i].type == kContLine) {
        s = contElemStart(elements[1]);
        break;
      }
    }
  }
  std::vector<ContourElement> e;
  for (int c = 0; c < layerCount("INPUT"); ++c) {
    ContourHeader h{};
    const int m = readLayer("INPUT", c, &e, &h);
    // 1 as soon as any INPUT contour passes within kInputSlack * contTol of that point.
    if (m > 0 && contMinDistance(s, e.data(), m) <= kInputSlack * eng.contTol) return 1;
  }
  return 0;
}

void pockOrientNodes(int all) {
  std::vector<ContourElement> e;
  for (int v = 0; v < ctreeNodeCount(); ++v) {
    const int n = readNode(v, &e);
    if (n <= 0) continue;
    // With all 1 every node is reversed; otherwise only nodes whose start lies on INPUT.
    if (all == 1 || pockStartsOnInput(n, e.data()) == 1) reverseNode(v);
  }
}

void pockReverseOtherNodes(int keep) {
  for (int v = 0; v < ctreeNodeCount(); ++v) {
    // Reverses every node but keep; linkFromEntry calls this before the spiral from the entry
    // ring.
    if (v != keep) reverseNode(v);
  }
}

int pockClaimRuns(int v) {
  std::vector<ContourElement> e;
  const int n = readNode(v, &e);
  bool changed = false;
  for (int j = 0; j < n; ++j) {
    // Elements tagged kContTagOpenBnd take node v's index instead. That tag is not negative, so
    // pockFindEntry no longer accepts them as entry elements. The ring is written back only when a
    // tag changed, and the result says whether one did.
    if (e[static_cast<std::size_t>(j)].tag == kContTagOpenBnd) {
      e[static_cast<std::size_t>(j)].tag = v;
      changed = true;
    }
  }
  if (changed) ctreeSetElems(e.data(), n, ctreeNodeAt(v)->block);
  return changed ? 1 : 0;
}

int pockDetachParents(int v, std::vector<int>* listOut) {
  listOut->clear();
  const ContourTreeNode* t = ctreeNodeAt(v);
  if (t == nullptr) return 0;
  // Parents are numbered from 1 and all are collected before any is unrelated, so every index read
  // with ctreeParentAt comes from the unchanged list.
  for (int i = 1; i <= t->parentCount; ++i) listOut->push_back(ctreeParentAt(v, i));
  for (const int p : *listOut) ctreeUnrelate(p, v);
  return static_cast<int>(listOut->size());
}

// Moves q further from p by distance along the direction from p to q: p (0,0), q (3,4) and
// distance 1 give q (3.6, 4.8). Returns 0 and leaves q unmoved when q lies within contTol of p.
int pockShiftAway(double distance, Point2D* q, const Point2D& p) {
  const double l = contDistance(*q, p);
  if (l < pockEngine().contTol) return 0;
  q->x += (q->x - p.x) / l * distance;
  q->y += (q->y - p.y) / l * distance;
  return 1;
}

// Rebuilds ring b to start and end at p on element k. The piece of k from p onward comes first,
// then the elements after k, then those before it, then the piece of k up to p. With n 4 and k 2
// the order is head, e3, e0, e1, tail. The node gets a new block and count; -1 for an unreadable
// node, a k out of range, or a failed block.
int pockRotateNodeAt(int b, int k, const Point2D& p) {
  std::vector<ContourElement> e;
  const int n = readNode(b, &e);
  if (n <= 0 || k < 0 || k >= n) return -1;
  std::vector<ContourElement> out;
  out.reserve(static_cast<std::size_t>(n) + 1);
  ContourElement head = e[static_cast<std::size_t>(k)];
  ContourElement tail = head;
  contElemSetEndpoint(&head, p, 1);
  contElemSetEndpoint(&tail, p, 2);
  // A piece of no length (p at an end of element k) is left out.
  if (contPointsClose(contElemStart(head), contElemEnd(head)) == 0) out.push_back(head);
  for (int i = k + 1; i < n; ++i) out.push_back(e[static_cast<std::size_t>(i)]);
  for (int i = 0; i < k; ++i) out.push_back(e[static_cast<std::size_t>(i)]);
  if (contPointsClose(contElemStart(tail), contElemEnd(tail)) == 0) out.push_back(tail);
  ElementBlock* block = ctreeNewBlock(out.data(), static_cast<int>(out.size()));
  if (block == nullptr) return -1;
  ContourTreeNode* t = ctreeNodeAt(b);
  t->block = block;
  t->count = static_cast<int>(out.size());
  return 1;
}

int pockEmitEntryLine(const Point2D& p, const Point2D& q) {
  // The line runs from q, on the open side, to p on the ring, and is tagged open.
  return linkEmitElement(contMakeLine(q.x, q.y, p.x, p.y, kContTagOpen));
}

int pockEntryLineFree(const Point2D& p, const Point2D& q) {
  const PockEngine& eng = pockEngine();
  // The walls are MAIN's contours in the open-pocket strategy and INPUT's otherwise; elements with
  // negative tags are skipped.
  const char* layer = eng.pockStrategyOpenPocket != 0 ? "MAIN" : "INPUT";
  const Seg2D line{q.x, q.y, p.x, p.y};
  std::vector<ContourElement> e;
  for (int c = 0; c < layerCount(layer); ++c) {
    ContourHeader h{};
    const int n = readLayer(layer, c, &e, &h);
    for (int i = 0; i < n; ++i) {
      const ContourElement& x = e[static_cast<std::size_t>(i)];
      if (x.tag < 0) continue;
      Point2D pts[2]{};
      int k = 0;
      if (x.type == kContLine) {
        k = isectSegments(line, contElemSeg(x), &pts[0]);
      } else if (x.type == kContArc) {
        k = isectLineArc(line, x, pts);
      }
      // Two crossings, or one crossing farther than contTol from p, block the line; touching only
      // at p, where it meets the ring, is allowed. Elements other than lines and arcs are not
      // tested.
      if (k == 2) return 0;
      if (k == 1 && contDistance(pts[0], p) > eng.contTol) return 0;
    }
  }
  return 1;
}

int pockFindEntry(Point2D* q, Point2D* p, double reach, int crossTest, int b, int v) {
  const PockEngine& eng = pockEngine();
  std::vector<ContourElement> ev;
  std::vector<ContourElement> eb;
  const int nv = readNode(v, &ev);
  const int nb = readNode(b, &eb);
  if (nv <= 0 || nb <= 0) return -1;
  // Example: contTol 0.001 and reach 9.5 accept candidates up to 9.8 away.
  const double limit = kEntrySlack * eng.contTol + reach;
  int found = -1;
  // Pass 0 leaves out kContTagOpenBnd elements and pass 1 admits them, so boundary runs are used
  // only when no other open element gives an entry.
  for (int pass = 0; pass < 2 && found < 0; ++pass) {
    auto usable = [&](const ContourElement& x) {
      return x.tag < 0 && (pass == 1 || x.tag != kContTagOpenBnd);
    };
    double longest = -1.0;
    for (int i = 0; i < nv; ++i) {
      const ContourElement& x = ev[static_cast<std::size_t>(i)];
      if (!usable(x)) continue;
      Point2D m{};
      contElemPoint(x, &m, 3);
      Point2D f{};
      int idx = -1;
      const double d = contNearestElem(m, eb.data(), nb, &f, &idx);
      const double len = contElemLength(x);
      // Among the open elements of v within the limit, the longest wins. q is the point
      // contElemPoint gives with mode 3, and p is its foot on ring b.
      if (idx >= 0 && d <= limit && len > longest) {
        longest = len;
        *q = m;
        *p = f;
        found = idx;
      }
    }
    if (found >= 0) break;
    // Fallback when no such point is near enough: the distance from the whole element to ring b,
    // still preferring the longest element.
    for (int i = 0; i < nv; ++i) {
      const ContourElement& x = ev[static_cast<std::size_t>(i)];
      if (!usable(x)) continue;
      Point2D on{};
      LinkRef ref{};
      const double d = linkContourDistance(x, eb.data(), nb, &on, &ref);
      const double len = contElemLength(x);
      if (ref.element >= 1 && d <= limit && len > longest) {
        longest = len;
        *q = on;
        *p = ref.point;
        // ref.element counts from 1, so one is taken off to give the 0-based element index of ring
        // b.
        found = ref.element - 1;
      }
    }
  }
  if (found < 0) return -1;
  // A blocked line rejects the whole search; no other candidate is tried.
  if (crossTest != 0 && pockEntryLineFree(*p, *q) == 0) return -1;
  return found;
}

// ---- single cuts --------------------------------------------------------------------------------

int pockSingleCutMain() {
  const PockEngine& eng = pockEngine();
  std::vector<ContourElement> e;
  ContourHeader h{};
  const int n = readLayer("MAIN", 0, &e, &h);
  // Applies only when MAIN's outer contour is open on every element; otherwise 0 so the level
  // continues.
  if (n <= 0 || contAllMarked(e.data(), n) == 0) return 0;
  Seg2D base{};
  double w = 0.0;
  if (zigzagPrincipalDir(e.data(), n, &base, &w) != 1) return -1;
  const double r = eng.pockToolRadius;
  // Cut once when the strip is no wider than (overlap + 1) * ratio * 2r. With r 5, overlap 0.2 and
  // ratio 1 the limit is 12.
  if (w > (eng.paramSingleCutOverlap + 1.0) * eng.pockDiameterRatio * r * 2.0) return 0;
  Point2D s{};
  Point2D t{};
  singleCutLine(base, w, &s, &t);
  if (eng.paramOptimizeSingleCut != 0) {
    const double l = contDistance(s, t);
    // The end is pulled back by r along the cut: a cut 30 long becomes 25; cuts no longer than r
    // stay.
    if (l > r) {
      t.x -= (t.x - s.x) / l * r;
      t.y -= (t.y - s.y) / l * r;
    }
  }
  pockPositionAt(s);
  linkEmitElement(contMakeLine(s.x, s.y, t.x, t.y, kContTagOpen));
  // The level ends here and the tree is freed, so a return of 1 ends pockLevelFromStart.
  pockWriteLevelEnd();
  ctreeFree();
  return 1;
}

int pockSingleCutNode(int b, int v, double reach) {
  const PockEngine& eng = pockEngine();
  const int nodes = ctreeNodeCount();
  const ContourTreeNode* tb = ctreeNodeAt(b);
  // Declines when the tree has at most one node, or three nodes and b has no parent.
  if (tb == nullptr || nodes <= 1 || (nodes == 3 && tb->parentCount == 0)) return 0;
  std::vector<ContourElement> eb;
  std::vector<ContourElement> ev;
  const int nb = readNode(b, &eb);
  const int nv = readNode(v, &ev);
  if (nb <= 0 || nv <= 0) return -1;
  Seg2D base{};
  double w = 0.0;
  if (zigzagPrincipalDir(eb.data(), nb, &base, &w) != 1) return -1;
  // The limit has no +1 here: with overlap 0.2, ratio 1 and r 5 only strips up to 2 wide are cut
  // once.
  if (w > eng.paramSingleCutOverlap * eng.pockDiameterRatio * eng.pockToolRadius * 2.0) return 0;
  Point2D s{};
  Point2D t{};
  singleCutLine(base, w, &s, &t);
  Point2D f{};
  int idx = -1;
  double d = contNearestElem(s, ev.data(), nv, &f, &idx);
  // One end of the cut must lie within reach of an open element of v. S is tried first, then E,
  // and the ends are swapped so S is always the end near the open side.
  if (!(idx >= 0 && d < reach && ev[static_cast<std::size_t>(idx)].tag == kContTagOpen)) {
    d = contNearestElem(t, ev.data(), nv, &f, &idx);
    if (!(idx >= 0 && d < reach && ev[static_cast<std::size_t>(idx)].tag == kContTagOpen)) return 0;
    std::swap(s, t);
  }
  pockPositionAt(f);
  linkEmitElement(contMakeLine(f.x, f.y, s.x, s.y, kContTagOpen));
  linkEmitElement(contMakeLine(s.x, s.y, t.x, t.y, kContTagOpen));
  ctreeSetState(b, kCtreeDone);
  // With three nodes, node 2 is marked done along with b.
  if (nodes == 3) ctreeSetState(2, kCtreeDone);
  return 1;
}

// ---- closed runs --------------------------------------------------------------------------------

int pockTrimReversal(int first, int* last, ContourElement* ring, int n) {
  // Looks at the run's last element and the one before it; no trim when the run has one element or
  // the ring is empty.
  if (n <= 0 || *last == first) return 0;
  const int l = *last;
  const int prev = (l + n - 1) % n;
  Point2D a{};
  Point2D b{};
  if (contElemDirection(ring[prev], &a, 2) != 1 || contElemDirection(ring[l], &b, 1) != 1) return 0;
  // Trims only when the dot product of the previous element's end direction and the last one's
  // start direction is below -0.5; for unit directions that is a turn sharper than 120 degrees.
  if (a.x * b.x + a.y * b.y >= -0.5) return 0;
  // The trimmed element is tagged open and last steps back one, wrapping: with n 6 and last 0 it
  // becomes 5. Only one element is trimmed per call.
  ring[l].tag = kContTagOpen;
  *last = prev;
  return 1;
}

int pockCutClosedRuns(int v, double step, const int* parents, int count) {
  if (layerCreate("TEMP") == 0) return -1;
  std::vector<ContourElement> e;
  const int n = readNode(v, &e);
  if (n < 0) return -1;
  std::vector<ContourElement> run;
  // Each run found has its elements tagged open, so the next zigzagRunBounds finds the next one;
  // at most n + 1 runs are taken.
  for (int guard = 0; guard <= n; ++guard) {
    int first = -1;
    int last = -1;
    if (zigzagRunBounds(e.data(), n, &first, &last) != 1) break;
    pockTrimReversal(first, &last, e.data(), n);
    run.clear();
    // The index wraps modulo n, so a run may cross the ring's first element.
    for (int i = first;; i = (i + 1) % n) {
      run.push_back(e[static_cast<std::size_t>(i)]);
      e[static_cast<std::size_t>(i)].tag = kContTagOpen;
      if (i == last) break;
    }
    // Each run is stored in TEMP under the saved first MAIN header with its own count.
    ContourHeader h = entryState.savedMain;
    h.count = static_cast<int>(run.size());
    h.elements = nullptr;
    if (layerInsertContour("TEMP", run.data(), &h, -1) != 1) break;
  }
  ContourTreeNode* t = ctreeNodeAt(v);
  // Runs are written back into v's existing block, so runs longer than the block's element
  // capacity are skipped.
  const int capacity = t != nullptr && t->block != nullptr
                           ? static_cast<int>(t->block->size / sizeof(ContourElement))
                           : 0;
  for (int c = 0; c < layerCount("TEMP"); ++c) {
    ContourHeader h{};
    const int m = readLayer("TEMP", c, &run, &h);
    if (m <= 0 || m > capacity) continue;
    pockOutput().pockNewStart = 1;
    t = ctreeNodeAt(v);
    t->state = kCtreeOpen;
    t->parentCount = 0;
    // For each run v is reopened, given its parents again, linked directly as a path, and then
    // detached so the next run starts the same way.
    for (int i = 0; i < count; ++i) ctreeRelate(parents[i], v);
    ctreeSetElems(run.data(), m, t->block);
    t->count = m;
    linkRingsDirect(v, step, 1);
    for (int i = 0; i < count; ++i) ctreeUnrelate(parents[i], v);
  }
  layerFree("TEMP");
  return 1;
}

// ---- the ordered strategy's MAIN ----------------------------------------------------------------

int layerCopyAll(const char* from, const char* to) {
  std::vector<ContourElement> e;
  for (int i = 0; i < layerCount(from); ++i) {
    ContourHeader h{};
    if (readLayer(from, i, &e, &h) < 0) return -1;
    h.elements = nullptr;
    if (layerInsertContour(to, e.data(), &h, -1) != 1) return -1;
  }
  return 0;
}

int pockSplitOpenMain(double distance, double* allowances, int /*side*/) {
  if (layerCreate("TEMP") == 0) return -1;
  std::vector<ContourElement> e;
  ContourHeader h0{};
  const int n0 = readLayer("MAIN", 0, &e, &h0);
  if (n0 <= 0) return -1;
  LoopScratch set;
  // A failed borrow leaves by std::bad_alloc, not by a return code.
  if (!set.borrow(2 * kContMaxElements + 2, kOffsetMaxLoops + 1)) throw std::bad_alloc();
  ContourElement** const loops = set.loops();
  const int* const counts = set.counts();
  ContourElement* end = nullptr;
  // The outer contour is offset by distance toward -1 when its leftSide is set and toward 1
  // otherwise.
  const int k = contOffset(e.data(), n0, h0.leftSide != 0 ? -1 : 1, distance, set.out(),
                           set.capacity(), &end, set.loops(), set.counts());
  if (k < 0) {
    layerFree("TEMP");
    return -1;
  }
  int group = 0;
  for (int j = 0; j < k; ++j) {
    ContourHeader h = h0;
    h.count = counts[j];
    h.elements = nullptr;
    // Each offset loop gets its ccw from its own orientation and the next group number, starting
    // at 0.
    h.ccw = contOrientation(loops[j], counts[j]) > 0 ? 1 : 0;
    h.group = static_cast<std::int16_t>(group++);
    if (layerInsertContour("TEMP", loops[j], &h, -1) != 1) return -1;
  }
  std::vector<ContourElement> pair;
  for (int c = 0; c < layerCount("MAIN"); ++c) {
    ContourHeader h{};
    const int n = readLayer("MAIN", c, &e, &h);
    if (n < 0) return -1;
    h.elements = nullptr;
    bool marked = false;
    // Contours with no negative tag are copied unchanged; MAIN contour 0 is also processed here,
    // after its offset loops.
    for (int i = 0; i < n; ++i) marked = marked || e[static_cast<std::size_t>(i)].tag < 0;
    if (!marked) {
      if (layerInsertContour("TEMP", e.data(), &h, -1) != 1) return -1;
      continue;
    }
    for (int guard = 0; guard <= n; ++guard) {
      int first = -1;
      int last = -1;
      if (zigzagRunBounds(e.data(), n, &first, &last) != 1) break;
      pair.resize(static_cast<std::size_t>(2 * n + 2));
      // Each run of a marked contour becomes a contour of its own with its own group number, and
      // zigzagMarkRun then marks it so the next call finds the next run.
      const int m = zigzagCopyRun(pair.data(), e.data(), n, first, last);
      ContourHeader rh = h;
      rh.count = m;
      rh.group = static_cast<std::int16_t>(group++);
      if (layerInsertContour("TEMP", pair.data(), &rh, -1) != 1) return -1;
      zigzagMarkRun(e.data(), n, first, last);
    }
  }
  layerClear("MAIN");
  if (layerCopyAll("TEMP", "MAIN") < 0) return -1;
  const int count = layerCount("MAIN");
  // Every contour now uses the outer allowance: with 4 contours, allowances 1 to 3 take
  // allowances[0], up to kPockAllowanceRoom.
  for (int i = 1; i < count && i < kPockAllowanceRoom; ++i) allowances[i] = allowances[0];
  layerFree("TEMP");
  return 0;
}

// ---- strategies ---------------------------------------------------------------------------------

int pockLevelFromStart() {
  PockEngine& eng = pockEngine();
  const double r = eng.pockToolRadius;
  const double zm = eng.pockStepFactor;
  // Ring spacing: with zm 0.4 and r 5, step is 4.
  const double step = 2.0 * zm * r;
  double* allowances = pockAllowances();
  double allow = allowances[0];
  const int side = eng.ccpOuterOrientation;
  entryState.stockShift = 0.0;
  if (pockLayerHasOpenEdge("MAIN") == 0) {
    // A pocket with no open edge and plunging forbidden is not cut; the level reports that the
    // tool is too big and returns 1.
    if (eng.paramNoPlunge != 0) {
      pockMessage(kPockCodeToolTooBig);
      return 1;
    }
    // Switch values that stay for the rest of the run.
    eng.pockStrategyStockOutin = 0;
    eng.pockDirectLinking = eng.paramForceInside != 0 ? 1 : 0;
    if (eng.paramForceInside != 0) return pockLevelFull();
    // The reversed contours are offset to the other side: the level's orientation follows them
    // for this level (without that the rings grew out of the pocket).
    if (layerReverseAll("MAIN") < 0) return entryFailed();
    eng.ccpOuterOrientation = -eng.ccpOuterOrientation;
    const int result = pockLevelFull();
    eng.ccpOuterOrientation = -eng.ccpOuterOrientation;
    return result;
  }
  if (ctreeInit(1) != 1) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
  pockWriteHeader();
  // The stock shift is minus stockOffset for this level, and the first ring step is corrected by
  // the same amount.
  entryState.stockShift = -eng.paramStockOffset;
  ringSettings().firstStepCorrection = entryState.stockShift;
  if (layerCount("MAIN") == 1 && eng.paramAllowSingleCut != 0) {
    const int single = pockSingleCutMain();
    if (single > 0) return single;
  }
  layerGetHeader("MAIN", &entryState.savedMain, 0);
  entryState.savedMain.elements = nullptr;
  // More than 40 contours are sorted by distance before retagging, so the indices in openList
  // follow the sorted order.
  if (layerCount("MAIN") > 40) pockSortIslandsByDistance("MAIN");
  std::vector<int> openList;
  const int listed = pockRetagOpenContours("MAIN", &openList);
  const int mainCount = layerCount("MAIN");
  if (entryState.orderedOpen != 0) {
    if (pockAddMainAsNode() < 0) return entryFailed();
    // In the ordered strategy MAIN's outer contour becomes a node first, and open elements are
    // kept while the islands are offset; the outer allowance is then 0 for the spans.
    contSetKeepOpen(1);
  }
  const int islands = ringOffsetIslands(r, allowances, side);
  if (entryState.orderedOpen != 0) {
    contSetKeepOpen(0);
    allow = 0.0;
  }
  if (islands < 0) return entryFailed();
  const int spans = ringBuildSpans(r, allow, zm, side);
  if (spans < 0) {
    freeLevelLayers();
    ringCutLayersFree();
    return entryFailed();
  }
  const int rings = ringBuildSuccessive(step, side, 0);
  ringCutLayersFree();
  if (rings < 0) {
    freeLevelLayers();
    return entryFailed();
  }
  // Ring relations use r plus the outer allowance as distance.
  linkRelateTree(r + allowances[0], step);
  eng.pockDirectLinking = 1;
  if (listed > 0 && ctreeNodeCount() > 0) {
    pockRemarkOpenNodes(listed, openList.data(), mainCount);
  }
  // All nodes are reversed when an open-marked node other than node 0 exists; otherwise only those
  // starting on INPUT.
  pockOrientNodes(pockFirstOpenMarkedNode() > 0 ? 1 : 0);
  if (entryState.orderedOpen != 0 && ctreeNodeCount() > 1) ctreeRelate(1, 0);

  int result = rings;
  // With zm 0.4, r 5 and allowance 0.5, wide is 9.5 and wider 13.5: entries are searched at the
  // first distance, then the second.
  const double wide = (2.0 * zm + 1.0) * r + allowances[0];
  const double wider = (4.0 * zm + 1.0) * r + allowances[0];
  std::vector<int> parents;
  // Each pass takes the first open node with an open element, enters its parents and children from
  // its open side, and marks it done; the guard bounds the passes by kCtreeMaxNodes.
  for (int v = pockFirstOpenMarkedNode(), guard = 0; v >= 0 && guard <= kCtreeMaxNodes;
       v = pockFirstOpenMarkedNode(), ++guard) {
    pockClaimRuns(v);
    const int count = pockDetachParents(v, &parents);
    for (const int b : parents) {
      if (ctreeState(b) == kCtreeDone) continue;
      // A successful single cut ends the parent loop for this node.
      if (eng.paramAllowSingleCut != 0 && pockSingleCutNode(b, v, wide) == 1) break;
      Point2D q{};
      Point2D p{};
      int k = pockFindEntry(&q, &p, wide, 1, b, v);
      if (k < 0) k = pockFindEntry(&q, &p, wider, 1, b, v);
      // In the ordered strategy the entry point is moved a further 0.1 r away from the ring.
      if (entryState.orderedOpen != 0 && k >= 0) pockShiftAway(0.1 * r, &q, p);
      if (k < 0) continue;
      const int linked = linkFromEntry(b, k, q, p, step, false);
      if (linked < 0) {
        pockMessage(kPockCodeNoMemory);
        break;
      }
      result = linked;
    }
    const ContourTreeNode* tv = ctreeNodeAt(v);
    // Children are entered only when the node had no parents, with the line test off and lineOnly
    // set, so no spiral starts from them.
    if (count == 0 && tv != nullptr && tv->childCount > 0) {
      std::vector<int> children;
      for (int i = 1; i <= tv->childCount; ++i) children.push_back(ctreeChildAt(v, i));
      for (const int b : children) {
        if (ctreeState(b) == kCtreeDone) continue;
        Point2D q{};
        Point2D p{};
        int k = pockFindEntry(&q, &p, 2.0 * zm * r, 0, b, v);
        if (k < 0) k = pockFindEntry(&q, &p, 4.0 * zm * r, 0, b, v);
        if (k < 0) continue;
        const int linked = linkFromEntry(b, k, q, p, step, true);
        if (linked < 0) {
          pockMessage(kPockCodeNoMemory);
          break;
        }
        result = linked;
      }
    }
    if (entryState.orderedOpen == 0) {
      pockCutClosedRuns(v, step, parents.data(), count);
    }
    ctreeNodeAt(v)->state = kCtreeDone;
  }
  eng.pockDirectLinking = 0;
  if (eng.paramNoPlunge != 0) {
    // Rings still open are left uncut when plunging is forbidden, and code 3298 is sent if any
    // remain.
    if (ctreePickDeepest() >= 0) pockMessage(kCodeCutLeft);
  } else {
    // Otherwise each remaining deepest ring is started at its longest line and linked as a spiral
    // until none is left.
    for (int node = ctreePickDeepest(); node >= 0; node = ctreePickDeepest()) {
      pockRotateToLongestLine(node);
      eng.ctreeStartMatch.found = 0;
      pockOutput().pockNewStart = 1;
      const int linked = linkRingsSpiral(node, step, 0);
      if (linked < 0) {
        pockMessage(kPockCodeNoMemory);
        break;
      }
      result = linked;
      ctreeSetState(node, kCtreeDone);
    }
  }
  layerFree("MAIN");
  layerFree("INSEL");
  ctreeFree();
  pockWriteLevelEnd();
  return result;
}

int pockLevelOrdered() {
  PockEngine& eng = pockEngine();
  // These three switches are restored only on the path without open edges; the open path returns
  // with whatever the level left.
  const int keptStockOutin = eng.pockStrategyStockOutin;
  const int keptOpenPocket = eng.pockStrategyOpenPocket;
  const int keptDirect = eng.pockDirectLinking;
  entryState.orderedOpen = 1;
  eng.ctreeStartMatch.found = 0;
  eng.pockStartSet = 0;
  if (pockMainHasOpenEdge() != 0) {
    // With an open edge, MAIN is split by r + "overlap" and the open level runs with orderedOpen
    // set, cleared again on every return.
    if (pockSplitOpenMain(eng.pockToolRadius + eng.paramOverlap, pockAllowances(),
                          eng.ccpOuterOrientation) < 0) {
      entryState.orderedOpen = 0;
      pockMessage(kPockCodeNoMemory);
      return -1;
    }
    const int r = pockLevelFromStart();
    entryState.orderedOpen = 0;
    return r;
  }
  entryState.orderedOpen = 0;
  eng.pockStrategyOpenPocket = 0;
  eng.pockStrategyStockOutin = 0;
  eng.pockDirectLinking = 0;
  // Without one, the contours are reversed and the full level runs with the outer orientation
  // flipped.
  if (layerReverseAll("MAIN") < 0) return entryFailed();
  eng.ccpOuterOrientation = -eng.ccpOuterOrientation;
  const int r = pockLevelFull();
  eng.pockStrategyStockOutin = keptStockOutin;
  eng.pockStrategyOpenPocket = keptOpenPocket;
  eng.pockDirectLinking = keptDirect;
  return r;
}
