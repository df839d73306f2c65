// link_opt_strategies.cpp - the strategy table of the link-order optimiser, the strategies beyond
// nearest neighbour with improvement, the exhaustive search and the problem dump.
#include "cycles/link_opt_strategies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/numtext.h"

namespace {

// Consecutive sweeps without a change that end a multi-start improvement.
constexpr int kStartCount = 3;
// Most sweeps of one multi-start improvement.
constexpr int kMaxSweeps = 50;
// Lower-bound distance within which an order counts as optimal.
constexpr double kBoundTol = 0.001;
// Counter steps between two polls of the interrupt check and two spinner turns.
constexpr long kSpinnerSteps = 10000;

// Counter and spinner index for exhaustiveTick, which is the only code that changes them. They are
// never reset, so the count carries over from one search to the next.
struct StrategyState {
  long steps = 0;
  int spinner = 0;
};
StrategyState strategyState;

double entryX(const LinkOptInstance* inst, int p) { return inst->entries[p].x; }
double entryY(const LinkOptInstance* inst, int p) { return inst->entries[p].y; }
double exitX(const LinkOptInstance* inst, int p) { return inst->exits[p].x; }
double exitY(const LinkOptInstance* inst, int p) { return inst->exits[p].y; }

// The point in front of node: the exit of its predecessor, or the start point at the head.
void pointBefore(const LinkOptInstance* inst, const LinkOptList* list, int node, double sx,
                 double sy, double* x, double* y) {
  // A negative predecessor marks the list head, whose incoming point is the start point passed in
  // by the caller.
  const int p = list->prev[node];
  *x = p < 0 ? sx : exitX(inst, p);
  *y = p < 0 ? sy : exitY(inst, p);
}

// Walks the whole chain from the head, so each call costs one step per listed node. An empty list
// (head < 0) gives -1.
int lastOf(const LinkOptList* list) {
  int n = list->head;
  if (n < 0) return -1;
  while (list->next[n] >= 0) n = list->next[n];
  return n;
}

// Position of node counted from the head, or -1.
int positionOf(const LinkOptList* list, int node) {
  // Linear scan from the head. A node that is currently unlinked, such as one inside a detached
  // run, gives -1, and the callers skip such nodes.
  int k = 0;
  for (int n = list->head; n >= 0; n = list->next[n], ++k) {
    if (n == node) return k;
  }
  return -1;
}

// Takes the run first..last out of the list; its inner links stay.
void unlinkRun(LinkOptList* list, int first, int last, int length) {
  // The run becomes a detached chain: its outer ends are cut to -1, but first..last stay linked so
  // insertRun or reverseRun can walk it. The size is not recounted, so the caller must pass the
  // run's true length.
  const int p = list->prev[first], n = list->next[last];
  if (p >= 0) {
    list->next[p] = n;
  } else {
    list->head = n;
  }
  if (n >= 0) list->prev[n] = p;
  list->prev[first] = -1;
  list->next[last] = -1;
  list->size -= length;
}

// Puts the run first..last in front of before (-1: behind the last node).
void insertRun(LinkOptList* list, int first, int last, int before, int length) {
  // With before = -1 the tail is found through lastOf. On an empty list that gives -1, so the run
  // becomes the head.
  const int p = before >= 0 ? list->prev[before] : lastOf(list);
  list->prev[first] = p;
  list->next[last] = before;
  if (p >= 0) {
    list->next[p] = first;
  } else {
    list->head = first;
  }
  if (before >= 0) list->prev[before] = last;
  list->size += length;
}

// Reverses the nodes first..last in place; returns the new first (the old last).
int reverseRun(LinkOptList* list, int first, int last) {
  // The outer neighbours are read before any swap, because swapping each node's next and prev
  // destroys the links around the run. Example: a,1,2,3,d with first 1 and last 3 becomes
  // a,3,2,1,d.
  const int a = list->prev[first];
  const int d = list->next[last];
  int n = first;
  while (true) {
    // The successor is saved first because the swap overwrites next[n].
    const int nx = list->next[n];
    std::swap(list->next[n], list->prev[n]);
    if (n == last) break;
    n = nx;
  }
  list->prev[last] = a;
  list->next[first] = d;
  if (a >= 0) {
    list->next[a] = last;
  } else {
    list->head = last;
  }
  if (d >= 0) list->prev[d] = first;
  return last;
}

// Cheapest insertion of the current order's paths, each at its cheapest place. Null without
// memory.
LinkOptList* cheapestInsertion(LinkOptInstance* inst) {
  // Begins with order[0] as the only listed path. Each later path is priced before every listed
  // node m as dist(point before m, entry of p) + link(p, m) − dist(point before m, entry of m). It
  // is also priced after the tail as link(last, p). The cheapest place wins.
  LinkOptList* list = linkOptListNew(inst);
  if (list == nullptr) return nullptr;
  const int n = inst->count;
  // Every path starts unlinked so that the insertions build the chain from nothing.
  for (int k = 0; k < n; ++k) list->next[k] = list->prev[k] = -1;
  list->head = inst->order[0];
  list->size = 1;
  const double sx = inst->start[0], sy = inst->start[1];
  for (int k = 1; k < n; ++k) {
    const int p = inst->order[k];
    double best = kLinkOptFar;
    int place = -1;
    int last = -1;
    for (int m = list->head; m >= 0; m = list->next[m]) {
      double qx = 0, qy = 0;
      pointBefore(inst, list, m, sx, sy, &qx, &qy);
      const double cost = g2dHypotDistance(qx, qy, entryX(inst, p), entryY(inst, p)) +
                          linkOptLink(inst, p, m) -
                          g2dHypotDistance(qx, qy, entryX(inst, m), entryY(inst, m));
      if (cost < best) {
        best = cost;
        place = m;
      }
      last = m;
    }
    // The tail must be strictly cheaper, so on a tie the place in front of a listed node is kept.
    // A place of -1 stands for the tail.
    if (linkOptLink(inst, last, p) < best) place = -1;
    linkOptListInsertBefore(list, p, place);
  }
  return list;
}

// Keeps the list's order when it holds every path and is shorter than before; else puts old back.
int keepIfShorter(LinkOptInstance* inst, LinkOptList* list, const std::int32_t* old,
                  double before) {
  // Copies the list into the order. A result of 1 means that every path was in it. Equal length
  // counts as no gain, so the old order returns.
  const int whole = linkOptListToOrder(list, inst);
  linkOptInstanceLength(inst);
  if (whole == 1 && inst->length < before) return 1;
  // After restoring the old order, the length is recomputed so that inst->length matches the order
  // again.
  std::memcpy(inst->order, old, static_cast<std::size_t>(inst->count) * sizeof(std::int32_t));
  linkOptInstanceLength(inst);
  return 0;
}

// Multi-start improvement of strategies Multi (window 1) and 8 (window 2).
int multiStart(LinkOptInstance* inst, int construct, bool secondWindow) {
  // Needs a start point and at least two paths; otherwise it returns 0 without touching the order.
  if (inst == nullptr || inst->count < 2 || inst->startSet == 0) return 0;
  const int n = inst->count;
  linkOptInstanceLength(inst);
  const double before = inst->length;
  // Holds a copy of the starting order for keepIfShorter to restore. The n * 4 bytes equal n int32
  // values.
  auto* old = static_cast<std::int32_t*>(memAllocZero(static_cast<std::size_t>(n) * 4));
  if (old == nullptr) return 0;
  std::memcpy(old, inst->order, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  const double sx = inst->start[0], sy = inst->start[1];
  LinkOptList* list = nullptr;
  if (construct != 0) {
    list = cheapestInsertion(inst);
  } else {
    list = linkOptListNew(inst);
    if (list != nullptr) linkOptInsertBest(inst, list, sx, sy);
  }
  int result = 0;
  if (list != nullptr) {
    // quiet counts sweeps in a row that report no change. linkOptImproveWindow always returns 0,
    // so with window 1 the loop stops after exactly kStartCount (3) sweeps unless interrupted.
    int quiet = 0;
    // The stretch reversal inside a sweep weighs only the end links of a stretch, so a reversal
    // and a later move can undo each other for ever: the sweeps are capped.
    for (int sweep = 0; quiet < kStartCount && sweep < kMaxSweeps; ++sweep) {
      const int changed = secondWindow ? linkOptImproveWindow2(sx, sy, list, inst)
                                       : linkOptImproveWindow(sx, sy, list, inst);
      quiet = changed != 0 ? 0 : quiet + 1;
      // An interrupt only ends the sweeps early. keepIfShorter still judges the list, so a gain
      // made before the interrupt is kept.
      if (out3dCheckBreak() != 0) break;
    }
    result = keepIfShorter(inst, list, old, before);
    linkOptListFree(list);
  }
  memFree(old);
  return result;
}

// The permutation counter's turn of the console spinner, and the interrupt poll. True: stop.
bool exhaustiveTick() {
  // Only every kSpinnerSteps-th call, for example steps 10000 and 20000, draws a spinner turn and
  // polls the interrupt. All other calls return false at once.
  if (++strategyState.steps % kSpinnerSteps != 0) return false;
  static constexpr char kTurns[4] = {'|', '/', '-', '\\'};
  // The backspace puts the console cursor back, so each turn overwrites the same character cell.
  std::fprintf(stderr, "%c%c", kTurns[strategyState.spinner], '\b');
  strategyState.spinner = (strategyState.spinner + 1) % 4;
  return out3dCheckBreak() != 0;
}

// Takes up to three values. The format needs one %s per value, filled from numFormatMany's texts
// in order.
void writeNumbers(std::FILE* f, const char* format, std::initializer_list<double> values) {
  const NumTexts t = numFormatMany(values);
  switch (values.size()) {
    case 1: std::fprintf(f, format, t.t[0]); break;
    case 2: std::fprintf(f, format, t.t[0], t.t[1]); break;
    default: std::fprintf(f, format, t.t[0], t.t[1], t.t[2]); break;
  }
}

}  // namespace

// ---- the strategy table -------------------------------------------------------------------------

void linkOptInstanceOptimise(LinkOptInstance* inst) {
  if (inst == nullptr) return;
  // Above 75 paths the breadth is 1500 / count, but at least 2. For example, 100 paths give 15, 76
  // give 19 and 1000 give 2. With 75 or fewer paths the breadth is 20.
  linkOptSetBreadth(inst->count > 75 ? std::max(2, 1500 / inst->count) : 20);
  // Strategy 4 leaves the order as it is. Every number not listed, including 1 and 5, runs one
  // multi-start with cheapest insertion.
  switch (inst->strategy) {
    case 2: linkOptNearestNeighbour(inst); break;
    case 3:
      linkOptNearestNeighbour(inst);
      linkOptImprove(inst);
      break;
    case 4: break;
    case 6: linkOptExhaustive(inst); break;
    case 7: linkOptStrategy7(inst, 1); break;
    case 8: linkOptStrategy8(inst); break;
    case 101:
      linkOptNearestNeighbour(inst);
      linkOptStrategy7(inst, 0);
      break;
    case 102:
      linkOptStrategyMulti(inst, 1);
      linkOptStrategy103(inst);
      break;
    case 103:
      linkOptStrategy103(inst);
      linkOptStrategy103(inst);
      break;
    case 104:
      linkOptStrategyMulti(inst, 1);
      linkOptStrategyMulti(inst, 1);
      break;
    default: linkOptStrategyMulti(inst, 1); break;
  }
}

// ---- construction and sweeps --------------------------------------------------------------------

int linkOptStrategy103(LinkOptInstance* inst) {
  // Greedy chain from the start point: each step takes the unused path whose entry lies nearest
  // the current point, then moves the point to that path's exit. This costs n² distance
  // evaluations.
  if (inst == nullptr || inst->count < 1 || inst->startSet == 0) return 0;
  const int n = inst->count;
  linkOptInstanceLength(inst);
  const double before = inst->length;
  auto* old = static_cast<std::int32_t*>(memAllocZero(static_cast<std::size_t>(n) * 4));
  auto* used = static_cast<unsigned char*>(memAllocZero(static_cast<std::size_t>(n)));
  if (old == nullptr || used == nullptr) {
    memFree(old);
    memFree(used);
    return 0;
  }
  std::memcpy(old, inst->order, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  double cx = inst->start[0], cy = inst->start[1];
  for (int k = 0; k < n; ++k) {
    int best = -1;
    double bestD = 0.0;
    for (int i = 0; i < n; ++i) {
      if (used[i] != 0) continue;
      const double d = g2dHypotDistance(cx, cy, entryX(inst, i), entryY(inst, i));
      // best < 0 takes the first unused path. After that, only a strictly shorter distance
      // replaces it, so ties go to the lowest index.
      if (best < 0 || d < bestD) {
        best = i;
        bestD = d;
      }
    }
    used[best] = 1;
    inst->order[k] = best;
    cx = exitX(inst, best);
    cy = exitY(inst, best);
  }
  linkOptInstanceLength(inst);
  int result = 1;
  // Unlike keepIfShorter, an equal length keeps the new order, and only a longer one is rolled
  // back.
  if (inst->length > before) {
    std::memcpy(inst->order, old, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    linkOptInstanceLength(inst);
    result = 0;
  }
  memFree(old);
  memFree(used);
  return result;
}

int linkOptStrategyMulti(LinkOptInstance* inst, int construct) {
  return multiStart(inst, construct, false);
}

int linkOptStrategy8(LinkOptInstance* inst) { return multiStart(inst, 1, true); }

int linkOptImproveWindow(double sx, double sy, LinkOptList* list, LinkOptInstance* inst) {
  // Run lengths go from the widest down to 2; for example, breadth 20 with 8 paths gives lengths 7
  // down to 2. Then triples, a stretch reversal followed by triples again when it changed
  // anything, and one best insertion. The return value is 0 whatever changed.
  const int widest = std::min(linkOptBreadth(), inst->count - 1);
  for (int n = widest; n >= 2; --n) linkOptRelocateRuns(inst, list, sx, sy, n);
  linkOptReorderTriples(inst, list, sx, sy);
  if (linkOptReverseStretches(inst, list) != 0) linkOptReorderTriples(inst, list, sx, sy);
  linkOptInsertBest(inst, list, sx, sy);
  return 0;
}

int linkOptImproveWindow2(double sx, double sy, LinkOptList* list, LinkOptInstance* inst) {
  // The change flag is the OR of the triple pass, the reversal and the best insertion. The second
  // triple pass runs only after a reversal, and its own result is not counted.
  int changed = linkOptReorderTriples(inst, list, sx, sy);
  if (linkOptReverseStretches(inst, list) != 0) {
    changed = 1;
    linkOptReorderTriples(inst, list, sx, sy);
  }
  if (linkOptInsertBest(inst, list, sx, sy) != 0) changed = 1;
  return changed;
}

int linkOptRelocateRuns(LinkOptInstance* inst, LinkOptList* list, double sx, double sy,
                        int runLength) {
  const int count = inst->count;
  // Length 1 is accepted here as well. Lengths of count or more return 0 without any change.
  if (runLength < 1 || runLength > count - 1) return 0;
  int moved = 0;
  // Each path index j is tried as the first node of a run in its current list position. Runs that
  // would reach past the tail are skipped: with count 10 and runLength 3, only positions 0 to 7
  // qualify.
  for (int j = 0; j < count; ++j) {
    const int pos = positionOf(list, j);
    if (pos < 0 || pos > count - runLength) continue;
    const int f0 = j;
    int fn = j;
    // Walks runLength − 1 links forward to the run's last node.
    for (int k = 1; k < runLength; ++k) fn = list->next[fn];
    double px = 0, py = 0;
    pointBefore(inst, list, f0, sx, sy, &px, &py);
    const int behind = list->next[fn];
    // The saving is the incoming join to f0. When a node follows the run, it also includes
    // link(fn, behind) minus the new bridge from the point before f0 to behind's entry. At the
    // tail only the incoming join is saved.
    double saving = g2dHypotDistance(px, py, entryX(inst, f0), entryY(inst, f0));
    if (behind >= 0) {
      saving += linkOptLink(inst, fn, behind) -
                g2dHypotDistance(px, py, entryX(inst, behind), entryY(inst, behind));
    }
    // The run is taken out before the search, so pointBefore and the tail scan below see the list
    // without it.
    unlinkRun(list, f0, fn, runLength);
    double best = kLinkOptFar;
    // -2 means that no place was found, because -1 already stands for the tail.
    int place = -2;  // none
    bool reversed = false;
    // A candidate must undercut the current best by more than kLinkOptGainTol, so near-ties keep
    // the earlier candidate.
    auto consider = [&best, &place, &reversed](double cost, int at, bool rev) {
      if (cost < best - kLinkOptGainTol) {
        best = cost;
        place = at;
        reversed = rev;
      }
    };
    int last = -1;
    for (int v = list->head; v >= 0; v = list->next[v]) {
      last = v;
      // Inserting before behind would only restore the old place, so it is not priced. The tail
      // candidate below is likewise offered only when the run did not come from the tail.
      if (v == behind) continue;  // the run's old place
      double qx = 0, qy = 0;
      pointBefore(inst, list, v, sx, sy, &qx, &qy);
      const double toV = g2dHypotDistance(qx, qy, entryX(inst, v), entryY(inst, v));
      // Both candidates price only the joins at v. The run's inner links appear neither in the
      // saving nor in these costs.
      consider(g2dHypotDistance(qx, qy, entryX(inst, f0), entryY(inst, f0)) +
                   linkOptLink(inst, fn, v) - toV,
               v, false);
      consider(g2dHypotDistance(qx, qy, exitX(inst, fn), exitY(inst, fn)) +
                   g2dHypotDistance(entryX(inst, f0), entryY(inst, f0), entryX(inst, v),
                                    entryY(inst, v)) -
                   toV,
               v, true);
    }
    // The tail is priced only when the run had a successor and the list is not empty.
    if (behind >= 0 && last >= 0) {
      consider(linkOptLink(inst, last, f0), -1, false);
      consider(
          g2dHypotDistance(exitX(inst, last), exitY(inst, last), exitX(inst, fn), exitY(inst, fn)),
          -1, true);
    }
    // The move is made only when the saving beats the cheapest new cost by more than the
    // tolerance. Otherwise the run goes back before behind, where -1 restores it at the tail.
    if (place != -2 && saving - best > kLinkOptGainTol) {
      insertRun(list, f0, fn, place, runLength);
      // The reversal comes after the insertion, so reverseRun can relink the run's new outer
      // neighbours.
      if (reversed) reverseRun(list, f0, fn);
      moved = 1;
    } else {
      insertRun(list, f0, fn, behind, runLength);
    }
  }
  return moved;
}

int linkOptReorderTriples(LinkOptInstance* inst, LinkOptList* list, double sx, double sy) {
  const int count = inst->count;
  if (count < 4) return 0;
  // All six permutations of the three positions. Row 0 keeps the current order.
  static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                        {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int moved = 0;
  for (int i = 0; i < count; ++i) {
    const int pos = positionOf(list, i);
    // The triple must fit before the tail: with count 10, the start positions are 0 to 7.
    if (pos < 0 || pos > count - 3) continue;
    const int t[3] = {i, list->next[i], list->next[list->next[i]]};
    auto inner = [inst](int a, int b, int c) {
      return linkOptLink(inst, a, b) + linkOptLink(inst, b, c);
    };
    double px = 0, py = 0;
    pointBefore(inst, list, t[0], sx, sy, &px, &py);
    const int behind = list->next[t[2]];
    double saving =
        g2dHypotDistance(px, py, entryX(inst, t[0]), entryY(inst, t[0])) + inner(t[0], t[1], t[2]);
    if (behind >= 0) {
      saving += linkOptLink(inst, t[2], behind) -
                g2dHypotDistance(px, py, entryX(inst, behind), entryY(inst, behind));
    }
    // The triple keeps its inner links t0→t1→t2 while detached.
    unlinkRun(list, t[0], t[2], 3);
    // best starts at the old cost minus the tolerance. At the old place, order 0 costs exactly the
    // saving, so it can never win. The same place with one of the other five orders can win.
    double best = saving - kLinkOptGainTol;
    int place = -2;
    int bestOrder = 0;
    // For each place, picks the cheapest of the six orders. That order is recorded only if it
    // beats the best so far.
    auto price = [&](int v, double qx, double qy) {
      double cheapest = kLinkOptFar;
      int which = 0;
      for (int o = 0; o < 6; ++o) {
        const int a = t[kOrders[o][0]], b = t[kOrders[o][1]], c = t[kOrders[o][2]];
        double cost = g2dHypotDistance(qx, qy, entryX(inst, a), entryY(inst, a)) + inner(a, b, c);
        if (v >= 0) {
          cost +=
              linkOptLink(inst, c, v) - g2dHypotDistance(qx, qy, entryX(inst, v), entryY(inst, v));
        }
        if (cost < cheapest) {
          cheapest = cost;
          which = o;
        }
      }
      if (cheapest < best) {
        best = cheapest;
        place = v;
        bestOrder = which;
      }
    };
    int last = -1;
    for (int v = list->head; v >= 0; v = list->next[v]) {
      double qx = 0, qy = 0;
      pointBefore(inst, list, v, sx, sy, &qx, &qy);
      price(v, qx, qy);
      last = v;
    }
    // The tail is priced from the last path's exit. With nothing else listed, it is priced from
    // the start point.
    if (last >= 0) {
      price(-1, exitX(inst, last), exitY(inst, last));
    } else {
      price(-1, sx, sy);
    }
    if (place != -2) {
      const int a = t[kOrders[bestOrder][0]], b = t[kOrders[bestOrder][1]],
                c = t[kOrders[bestOrder][2]];
      // The three nodes are relinked in the chosen order first, because insertRun relies on the
      // run's inner links.
      list->next[a] = b;
      list->prev[b] = a;
      list->next[b] = c;
      list->prev[c] = b;
      insertRun(list, a, c, place, 3);
      moved = 1;
    } else {
      // When nothing is cheaper, the triple returns in its old order before behind, which is -1 at
      // the tail.
      insertRun(list, t[0], t[2], behind, 3);
    }
  }
  return moved;
}

int linkOptStrategy7(LinkOptInstance* inst, int repeat) {
  if (inst == nullptr || inst->count < 2) return 0;
  // If the order is already within kBoundTol (0.001) of the stored lower bound, no search is made
  // and 0 is returned.
  const double bound = linkOptStoredLowerBound();
  linkOptInstanceLength(inst);
  if (inst->length - bound <= kBoundTol) return 0;
  const int n = inst->count;
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(std::int32_t);
  auto* first = static_cast<std::int32_t*>(memAllocZero(bytes));
  auto* best = static_cast<std::int32_t*>(memAllocZero(bytes));
  if (first == nullptr || best == nullptr) {
    memFree(first);
    memFree(best);
    return 0;
  }
  std::memcpy(first, inst->order, bytes);
  std::memcpy(best, inst->order, bytes);
  double bestLength = inst->length;
  int found = 0;
  const int breadth = linkOptBreadth();
  const int widest = std::min(breadth, n - 1);
  // Each breadth from 1 up to min(breadth, n − 1) restarts from the order the sweep began with.
  // The shortest result is kept.
  for (int c = 1; c <= widest; ++c) {
    // This changes the shared breadth read by linkOptImproveWindow. The value is restored before
    // the function returns.
    linkOptSetBreadth(c);
    std::memcpy(inst->order, first, bytes);
    int kept = linkOptStrategyMulti(inst, repeat);
    while (repeat != 0 && kept == 1) kept = linkOptStrategyMulti(inst, 1);
    linkOptInstanceLength(inst);
    if (inst->length < bestLength - kLinkOptGainTol) {
      bestLength = inst->length;
      std::memcpy(best, inst->order, bytes);
      found = 1;
      // Reaching the lower bound within tolerance ends the sweep early.
      if (bestLength - bound <= kBoundTol) break;
    }
    if (out3dCheckBreak() != 0) break;
  }
  // If nothing shorter was found, best still holds the starting order, so the order comes back
  // unchanged.
  std::memcpy(inst->order, best, bytes);
  linkOptInstanceLength(inst);
  linkOptSetBreadth(breadth);
  memFree(first);
  memFree(best);
  return found;
}

// ---- exhaustive search --------------------------------------------------------------------------

LinkOptDistTable* linkOptDistTableNew(int count, const Point3D* exits, const Point3D* entries) {
  // Returns null for no paths, for missing points or when memory runs out. A half-built table is
  // freed before returning.
  if (count < 1 || exits == nullptr || entries == nullptr) return nullptr;
  auto* table = static_cast<LinkOptDistTable*>(memAllocZero(sizeof(LinkOptDistTable)));
  if (table == nullptr) return nullptr;
  const std::size_t n = static_cast<std::size_t>(count);
  table->pairs = static_cast<LinkOptDistPair*>(memAllocZero(n * n * sizeof(LinkOptDistPair)));
  if (table->pairs == nullptr) {
    memFree(table);
    return nullptr;
  }
  table->count = count;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      LinkOptDistPair& p =
          table->pairs[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
      p.path = j;
      if (j == i) {
        p.dist = 0.0;
      } else {
        // For i ≠ j, both (i, j) and (j, i) hold the same value: the distance from the exit of the
        // lower-numbered path to the entry of the higher-numbered one.
        const int lo = std::min(i, j), hi = std::max(i, j);
        p.dist = g2dHypotDistance(exits[lo].x, exits[lo].y, entries[hi].x, entries[hi].y);
      }
    }
  }
  return table;
}

void linkOptDistTableFree(LinkOptDistTable* table) {
  if (table == nullptr) return;
  memFree(table->pairs);
  memFree(table);
}

// A recursive merge sort over the inclusive range first..last. std::inplace_merge is stable, and
// the comparator breaks equal distances by the lower path.
void linkOptDistRowsSort(LinkOptDistPair* row, int first, int last) {
  if (row == nullptr || first >= last) return;
  // The own pair (distance 0 and rank 0 of its row) is the row's first: the caller keeps it
  // there by sorting the row after it; ties otherwise go to the lower path.
  const int mid = first + (last - first) / 2;
  linkOptDistRowsSort(row, first, mid);
  linkOptDistRowsSort(row, mid + 1, last);
  std::inplace_merge(row + first, row + mid + 1, row + last + 1,
                     [](const LinkOptDistPair& a, const LinkOptDistPair& b) {
                       return a.dist < b.dist || (a.dist == b.dist && a.path < b.path);
                     });
}

int linkOptExhaustiveStep(LinkOptDistTable* table) {
  if (table == nullptr) return 1;
  const int n = table->count;
  const std::size_t nn = static_cast<std::size_t>(n);
  // Each row's own pair is swapped to the front wherever it sits, then ranks 1..n−1 are sorted.
  // This also works on a row that was sorted before.
  for (int i = 0; i < n; ++i) {
    LinkOptDistPair* row = table->pairs + static_cast<std::size_t>(i) * nn;
    // own pair to the front, then the others by distance
    for (int k = 0; k < n; ++k) {
      if (row[k].path == i) {
        std::swap(row[0], row[k]);
        break;
      }
    }
    linkOptDistRowsSort(row, 1, n - 1);
  }
  if (n < 2) return 1;
  std::vector<unsigned char> seen(nn, 0);
  int covered = 0;
  int line = n - 1;
  // Rank by rank, collects the paths named in column r of any row. The line is the first rank at
  // which all n paths have been named. Example with 3 paths: rank 1 names 1, 0, 0 and rank 2 names
  // 2, 2, 1, so the line is 2. Ranks 1..n−1 of rows 0 and 1 together name every path, so the loop
  // always ends by n − 1.
  for (int r = 1; r < n; ++r) {
    for (int i = 0; i < n; ++i) {
      const int p =
          table->pairs[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(r)].path;
      if (seen[static_cast<std::size_t>(p)] == 0) {
        seen[static_cast<std::size_t>(p)] = 1;
        ++covered;
      }
    }
    if (covered == n) {
      line = r;
      break;
    }
  }
  // Console statistics: the sums of the rows' nearest and farthest distances.
  double nearSum = 0.0, nearMax = 0.0, raise = kLinkOptFar, farSum = 0.0;
  for (int i = 0; i < n; ++i) {
    const LinkOptDistPair* row = table->pairs + static_cast<std::size_t>(i) * nn;
    nearSum += row[1].dist;
    nearMax = std::max(nearMax, row[1].dist);
    // raise is the smallest gap, over all rows, between the distance at the completion line and
    // the nearest distance.
    raise = std::min(raise, row[line].dist - row[1].dist);
    farSum += row[n - 1].dist;
  }
  std::fprintf(stderr, "Complete in line %d\n", line);
  std::fprintf(stderr, "Min: %lg (%lg)   Max: %lg\n", nearSum - nearMax + raise, nearSum - nearMax,
               farSum);
  return line;
}

// digits[i] is the rank in row i of path i's successor. A successor that equals i, or that is
// already taken by an earlier path, fails at that position i.
int linkOptDistTableCheck(const int* digits, const LinkOptDistTable* table) {
  const int n = table->count;
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<int> succ(nn, -1);
  std::vector<unsigned char> taken(nn, 0);
  for (int i = 0; i < n; ++i) {
    const int s =
        table->pairs[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(digits[i])].path;
    if (taken[static_cast<std::size_t>(s)] != 0 || s == i) return i;
    taken[static_cast<std::size_t>(s)] = 1;
    succ[static_cast<std::size_t>(i)] = s;
  }
  // Follows successors from the last path. Returning to it in fewer than n steps means a
  // sub-cycle, and that failure is reported at n − 1. Example: n = 4 with 3→0 and 0→3 returns 3 at
  // step 2.
  int cur = n - 1;
  for (int step = 1; step <= n; ++step) {
    cur = succ[static_cast<std::size_t>(cur)];
    if (cur == n - 1 && step < n) return n - 1;  // a shorter cycle: not one tour
  }
  return -1;
}

// Every digit starts at 1, that is, each path's nearest other path. atMax counts the digits
// already equal to max, which is all of them when max is 1.
LinkOptOdometer* linkOptOdometerNew(int count, int max) {
  if (count < 1 || max < 1) return nullptr;
  auto* o = static_cast<LinkOptOdometer*>(memAllocZero(sizeof(LinkOptOdometer)));
  if (o == nullptr) return nullptr;
  o->digits = static_cast<int*>(memAllocZero(static_cast<std::size_t>(count) * sizeof(int)));
  if (o->digits == nullptr) {
    memFree(o);
    return nullptr;
  }
  o->count = count;
  o->max = max;
  for (int i = 0; i < count; ++i) o->digits[i] = 1;
  o->atMax = max == 1 ? count : 0;
  return o;
}

void linkOptOdometerFree(LinkOptOdometer* odometer) {
  if (odometer == nullptr) return;
  memFree(odometer->digits);
  memFree(odometer);
}

int* linkOptOdometerDigits(LinkOptOdometer* odometer) {
  return odometer != nullptr ? odometer->digits : nullptr;
}

// Increments like an odometer with digits 1..max and carries from the last digit. Example, count
// 3: from 1,1,1 with max 1, all digits are at the maximum, so max becomes 2 and the digits become
// 1,1,2; the next call gives 1,2,1. Once max is count − 1 and every digit is at it, the result is
// null.
int* linkOptOdometerNext(LinkOptOdometer* o) {
  if (o == nullptr) return nullptr;
  int i = o->count - 1;
  while (i >= 0 && o->digits[i] >= o->max) {
    o->digits[i] = 1;
    --i;
  }
  if (i < 0) {
    // every digit had reached the maximum: one rank more, digits from 1 with the last at it
    if (o->max >= o->count - 1) return nullptr;
    ++o->max;
    for (int k = 0; k < o->count; ++k) o->digits[k] = 1;
    o->digits[o->count - 1] = o->max;
  } else {
    ++o->digits[i];
  }
  o->atMax = 0;
  for (int k = 0; k < o->count; ++k) o->atMax += o->digits[k] == o->max ? 1 : 0;
  return o->digits;
}

int* linkOptOdometerNext2(LinkOptOdometer* o, int position) {
  if (o == nullptr) return nullptr;
  // Setting every digit after position to max forces the next carry into that position. Example:
  // with max 3, digits 1,2,1,1 and position 1 become 1,2,3,3, and then 1,3,1,1. A position of
  // count − 1 sets nothing.
  for (int k = std::max(0, position + 1); k < o->count; ++k) o->digits[k] = o->max;
  return linkOptOdometerNext(o);
}

int linkOptExhaustive(LinkOptInstance* inst) {
  // Returns 1 without work when there is no instance or fewer than two paths.
  if (inst == nullptr || inst->count < 2) return 1;
  if (inst->count > kLinkOptExhaustiveMax) {
    std::fprintf(stderr, "Exhaustive search: %d paths are too many, strategy 3 instead\n",
                 inst->count);
    out3dTraceText(9 | kMsgTraceBit, "exhaustive search: strategy 3 for %d paths", inst->count);
    linkOptNearestNeighbour(inst);
    linkOptImprove(inst);
    return 1;
  }
  const int n = inst->count;
  LinkOptDistTable* table = linkOptDistTableNew(n, inst->exits, inst->entries);
  if (table == nullptr) return 1;
  const int line = linkOptExhaustiveStep(table);
  // The first round allows successors only up to the completion line. The odometer then widens max
  // one rank at a time.
  LinkOptOdometer* o = linkOptOdometerNew(n, std::min(line, n - 1));
  if (o == nullptr) {
    linkOptDistTableFree(table);
    return 1;
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  int* digits = linkOptOdometerDigits(o);
  // The loop ends with a tour found, with an interrupt (digits set to null) or with the choices
  // exhausted (null from the odometer).
  while (digits != nullptr) {
    const int fail = linkOptDistTableCheck(digits, table);
    if (fail < 0) break;
    if (exhaustiveTick()) {
      digits = nullptr;
      break;
    }
    digits = linkOptOdometerNext2(o, fail);
  }
  if (digits != nullptr) {
    std::vector<int> succ(nn);
    // The order starts at the successor of path n − 1 and ends with n − 1 itself. Example: with
    // 2→0, 0→1 and 1→2, the order is 0, 1, 2.
    for (int i = 0; i < n; ++i) {
      succ[static_cast<std::size_t>(i)] =
          table->pairs[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(digits[i])].path;
    }
    int cur = n - 1;
    for (int k = 0; k < n; ++k) {
      cur = succ[static_cast<std::size_t>(cur)];
      inst->order[k] = cur;
    }
    // The length is only marked stale here, not recomputed.
    inst->lengthValid = 0;
  }
  linkOptOdometerFree(o);
  linkOptDistTableFree(table);
  return 1;
}

// ---- problem dump -------------------------------------------------------------------------------

int linkOptInstanceDump(LinkOptInstance* inst, std::FILE* f, int full) {
  if (inst == nullptr || f == nullptr) return 1;
  // A full dump needs two paths and a plain one needs one. Every call returns 1.
  if (inst->count < (full != 0 ? 2 : 1)) return 1;
  const char* name = inst->name != nullptr ? inst->name : "";
  if (full != 0) {
    // The bounding box covers every entry and exit, plus the start point when one is set.
    double x0 = kLinkOptFar, y0 = kLinkOptFar, x1 = -kLinkOptFar, y1 = -kLinkOptFar;
    auto widen = [&](double x, double y) {
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    };
    for (int i = 0; i < inst->count; ++i) {
      widen(inst->entries[i].x, inst->entries[i].y);
      widen(inst->exits[i].x, inst->exits[i].y);
    }
    if (inst->startSet != 0) widen(inst->start[0], inst->start[1]);
    writeNumbers(f, "vminX(%s)\n", {x0});
    writeNumbers(f, "vmaxX(%s)\n", {x1});
    writeNumbers(f, "vminY(%s)\n", {y0});
    writeNumbers(f, "vmaxY(%s)\n\n", {y1});
    if (inst->startSet != 0) {
      // a small square at the start point, a fiftieth of the box
      double s = std::max(x1 - x0, y1 - y0) / 50.0;
      if (!(s > 0.0)) s = 1.0;
      const double sx = inst->start[0], sy = inst->start[1];
      std::fputs("oContour[START]( )\n{\n", f);
      writeNumbers(f, "  oM( x[/%s] y[/%s] )\n", {sx, sy});
      writeNumbers(f, "  oL( y[/%s] fg[12] )\n", {sy + s});
      writeNumbers(f, "  oL( x[/%s] )\n", {sx + s});
      writeNumbers(f, "  oL( y[/%s] )\n", {sy});
      writeNumbers(f, "  oL( x[/%s] )\n", {sx});
      std::fputs("}\n\n", f);
    }
  }
  std::fprintf(f, "oContour[%s]( n[%d]", name, inst->count);
  if (inst->lengthValid != 0) writeNumbers(f, " l[%s]", {inst->length});
  if (inst->startSet != 0) {
    writeNumbers(f, " sp[%s/%s/%s]", {inst->start[0], inst->start[1], inst->start[2]});
  }
  std::fputs(" )\n{\n", f);
  // One segment per path, from its entry to its exit, carrying x, y and z.
  for (int i = 0; i < inst->count; ++i) {
    const Point3D& a = inst->entries[i];
    const Point3D& b = inst->exits[i];
    std::fprintf(f, "  oL[%d](", i);
    writeNumbers(f, " x[%s/%s]", {a.x, b.x});
    writeNumbers(f, " y[%s/%s]", {a.y, b.y});
    writeNumbers(f, " z[%s/%s]", {a.z, b.z});
    std::fputs(" fg[10] )\n", f);
  }
  std::fputs("}\n\n", f);
  if (full != 0) {
    if (name[0] != '\0') {
      std::fprintf(f, "oContour[con-%s]( )\n{\n", name);
    } else {
      std::fputs("oContour[con]( )\n{\n", f);
    }
    // The first link starts at the start point, or without one at the first path's own entry,
    // which makes a zero-length segment. Each later link runs from the previous path's exit to the
    // next path's entry in the current order.
    const int first = inst->order[0];
    const double sx = inst->startSet != 0 ? inst->start[0] : inst->entries[first].x;
    const double sy = inst->startSet != 0 ? inst->start[1] : inst->entries[first].y;
    std::fputs("  oL[0](", f);
    writeNumbers(f, " x[%s/%s]", {sx, inst->entries[first].x});
    writeNumbers(f, " y[%s/%s]", {sy, inst->entries[first].y});
    std::fputs(" fg[8] )\n", f);
    for (int k = 1; k < inst->count; ++k) {
      const Point3D& from = inst->exits[inst->order[k - 1]];
      const Point3D& to = inst->entries[inst->order[k]];
      std::fprintf(f, "  oL[%d](", k);
      writeNumbers(f, " x[%s/%s]", {from.x, to.x});
      writeNumbers(f, " y[%s/%s]", {from.y, to.y});
      std::fputs(" )\n", f);
    }
    std::fputs("}\n\n", f);
  }
  return 1;
}
