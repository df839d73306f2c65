// link_opt.cpp - the link-order optimiser's class record, instances and handle, the nearest
// neighbour order with its improvement passes, and the ordering of outlines level by level.
#include "cycles/link_opt.h"

#include <cmath>
#include <cstring>

#include "framework/memory.h"
#include "framework/messages.h"

namespace {

// Process-wide settings shared by every instance and handle. linkOptSolve writes lowerBound,
// linkOptOrderByLevel reads levelTol, and linkOptResetState restores these defaults by assigning a
// fresh value.
struct LinkOptState {
  int breadth = 20;
  double lowerBound = 0.0;
  double levelTol = kLinkOptLevelTol;
};
LinkOptState linkState;

// The fields follow LinkOptClass in order: the name, no base, initialised set to 1, then one
// function per slot. The forwarding calls and linkOptSolve reach the operations only through these
// slots, and linkOptAddPath accepts only instances whose cls is this record.
LinkOptClass StandardLPathOptimizer = {
    "StandardLPathOptimizer",
    nullptr,
    1,
    linkOptClassInit,
    linkOptInstanceNew,
    linkOptInstanceReset,
    linkOptInstanceFree,
    linkOptInstanceAddPath,
    linkOptInstanceSetStart,
    linkOptInstanceInvalidate,
    linkOptInstanceLength,
    linkOptInstanceOptimise,
    linkOptInstanceDump,
};

// One growth step for both the instance's three path arrays and the handle's user array, so
// capacities run 0, 16, 32 and so on.
constexpr int kGrowStep = 16;

// Scratch block of n values through the library's allocator; null when memory runs out.
template <typename T>
struct Scratch {
  T* p = nullptr;
  // A zero count still asks for one element, so callers can treat a null p as the out-of-memory
  // case.
  explicit Scratch(std::size_t n) {
    p = static_cast<T*>(memAllocZero(n > 0 ? n * sizeof(T) : sizeof(T)));
  }
  ~Scratch() { memFree(p); }
  // Copying is deleted so that each block is released by exactly one destructor.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// The exit point of the node in front of node (the start point at the head), x and y.
void exitBefore(const LinkOptInstance* inst, const LinkOptList* list, int node, double sx,
                double sy, double* x, double* y) {
  // A node of -1, or a node with no predecessor, takes the start point. This is how the relocation
  // pass counts the link from the start into the head.
  const int p = node >= 0 ? list->prev[node] : -1;
  if (p < 0) {
    *x = sx;
    *y = sy;
  } else {
    *x = inst->exits[p].x;
    *y = inst->exits[p].y;
  }
}

// Only x and y count; z plays no part in any link length.
double distToEntry(const LinkOptInstance* inst, double x, double y, int path) {
  return g2dHypotDistance(x, y, inst->entries[path].x, inst->entries[path].y);
}

// Walks the whole list, so each call costs time in proportion to its length.
int lastNode(const LinkOptList* list) {
  int n = list->head;
  if (n < 0) return -1;
  while (list->next[n] >= 0) n = list->next[n];
  return n;
}

// Reverses the nodes b..c in place (b before c in the list).
void reverseStretch(LinkOptList* list, int b, int c) {
  // Both outer neighbours are saved first because the loop overwrites next and prev. For example,
  // a b x c d becomes a c x b d.
  const int a = list->prev[b];
  const int d = list->next[c];
  int n = b;
  while (true) {
    // The old next is kept in nx because the swap below destroys it, and the walk must still
    // advance along the original direction.
    const int nx = list->next[n];
    list->next[n] = list->prev[n];
    list->prev[n] = nx;
    if (n == c) break;
    n = nx;
  }
  // c is now the first of the stretch, b the last
  list->prev[c] = a;
  list->next[b] = d;
  if (a >= 0) {
    list->next[a] = c;
  } else {
    list->head = c;
  }
  if (d >= 0) list->prev[d] = b;
}

}  // namespace

LinkOptClass* linkOptStandardClass() { return &StandardLPathOptimizer; }

int linkOptBreadth() { return linkState.breadth; }
void linkOptSetBreadth(int breadth) { linkState.breadth = breadth; }
double linkOptStoredLowerBound() { return linkState.lowerBound; }
void linkOptSetLevelTol(double tolerance) { linkState.levelTol = tolerance; }
double linkOptGetLevelTol() { return linkState.levelTol; }
// The defaults come back as breadth 20, lower bound 0 and the level tolerance constant.
void linkOptResetState() { linkState = LinkOptState{}; }

// ---- class operations ---------------------------------------------------------------------------

void linkOptClassInit(LinkOptClass*) {}

LinkOptInstance* linkOptInstanceNew(LinkOptClass* cls, const char* name) {
  // A null class yields no instance. A null name is stored as a copy of an empty string, and if
  // that copy fails the instance is freed again.
  if (cls == nullptr) return nullptr;
  auto* inst = static_cast<LinkOptInstance*>(memAllocZero(sizeof(LinkOptInstance)));
  if (inst == nullptr) return nullptr;
  inst->name = memStrDup(name != nullptr ? name : "");
  if (inst->name == nullptr) {
    memFree(inst);
    return nullptr;
  }
  inst->cls = cls;
  // Strategy 3 is set here and again by linkOptNew.
  inst->strategy = 3;
  return inst;
}

// Only the path arrays and flags are cleared; name, cls, strategy, work and the start coordinates
// stay. Clearing startSet makes the nearest-neighbour and improvement passes refuse to run until a
// start is set again.
void linkOptInstanceReset(LinkOptInstance* inst) {
  if (inst == nullptr) return;
  memFree(inst->exits);
  memFree(inst->entries);
  memFree(inst->order);
  inst->exits = inst->entries = nullptr;
  inst->order = nullptr;
  inst->count = inst->capacity = 0;
  inst->startSet = 0;
  inst->lengthValid = 0;
}

void linkOptInstanceFree(LinkOptInstance* inst) {
  if (inst == nullptr) return;
  // Reset releases the three path arrays first, then work, the name and the instance itself go.
  linkOptInstanceReset(inst);
  memFree(inst->work);
  memFree(inst->name);
  memFree(inst);
}

int linkOptInstanceAddPath(LinkOptInstance* inst, double ex, double ey, double ez, double nx,
                           double ny, double nz) {
  if (inst == nullptr) return 0;
  // Each array's new pointer is stored only when its realloc succeeded, so the instance never
  // holds a dangling block. A later array is tried only when the earlier one grew.
  if (inst->count >= inst->capacity) {
    const int cap = inst->capacity + kGrowStep;
    const std::size_t n = static_cast<std::size_t>(cap);
    auto* exits = static_cast<Point3D*>(memRealloc(inst->exits, n * sizeof(Point3D)));
    if (exits != nullptr) inst->exits = exits;
    auto* entries = exits != nullptr
                        ? static_cast<Point3D*>(memRealloc(inst->entries, n * sizeof(Point3D)))
                        : nullptr;
    if (entries != nullptr) inst->entries = entries;
    auto* order =
        entries != nullptr
            ? static_cast<std::int32_t*>(memRealloc(inst->order, n * sizeof(std::int32_t)))
            : nullptr;
    // On failure every path is dropped. Strategy and startSet are restored after Reset, and since
    // Reset leaves the start coordinates alone, the start stays usable.
    if (order == nullptr) {
      const std::int32_t strategy = inst->strategy;
      const std::int32_t startSet = inst->startSet;
      linkOptInstanceReset(inst);  // count and capacity 0: nothing half-added stays
      inst->strategy = strategy;
      inst->startSet = startSet;
      return 0;
    }
    inst->order = order;
    inst->capacity = cap;
  }
  const int i = inst->count;
  inst->exits[i] = Point3D{ex, ey, ez};
  inst->entries[i] = Point3D{nx, ny, nz};
  // A new path joins at the end of the current order under its own index, which equals its
  // position in adding order.
  inst->order[i] = i;
  inst->count = i + 1;
  inst->lengthValid = 0;
  return 1;
}

// z is stored, but every distance the optimiser measures uses only x and y.
int linkOptInstanceSetStart(LinkOptInstance* inst, double x, double y, double z) {
  if (inst == nullptr) return 0;
  inst->start[0] = x;
  inst->start[1] = y;
  inst->start[2] = z;
  inst->startSet = 1;
  return 1;
}

LinkOptInstance* linkOptInstanceInvalidate(LinkOptInstance* inst) {
  // Acts only when a start was set; otherwise the length flag is left as it is.
  if (inst != nullptr && inst->startSet != 0) {
    inst->startSet = 0;
    inst->lengthValid = 0;
  }
  return inst;
}

// The link is directed, so link(a, b) and link(b, a) generally differ. For example, an exit at (0,
// 0) and an entry at (3, 4) give 5.
double linkOptLink(const LinkOptInstance* inst, int a, int b) {
  return g2dHypotDistance(inst->exits[a].x, inst->exits[a].y, inst->entries[b].x,
                          inst->entries[b].y);
}

void linkOptInstanceLength(LinkOptInstance* inst) {
  if (inst == nullptr) return;
  double sum = 0.0;
  // Sums only the links between consecutive paths. With order [2, 0, 1] the length is link(2, 0) +
  // link(0, 1); with fewer than two paths it is 0.
  for (int k = 1; k < inst->count; ++k)
    sum += linkOptLink(inst, inst->order[k - 1], inst->order[k]);
  inst->length = sum;
  inst->lengthValid = 1;
}

// ---- forwarding ---------------------------------------------------------------------------------

LinkOptInstance* linkOptForwardNew(LinkOptClass* cls, const char* name) {
  if (cls == nullptr || cls->newInstance == nullptr) return nullptr;
  return cls->newInstance(cls, name);
}
void linkOptForwardFree(LinkOptInstance* inst) {
  if (inst != nullptr && inst->cls != nullptr && inst->cls->free != nullptr) inst->cls->free(inst);
}
int linkOptForwardAddPath(LinkOptInstance* inst, double ex, double ey, double ez, double nx,
                          double ny, double nz) {
  if (inst == nullptr || inst->cls == nullptr || inst->cls->addPath == nullptr) return 0;
  return inst->cls->addPath(inst, ex, ey, ez, nx, ny, nz);
}
int linkOptForwardSetStart(LinkOptInstance* inst, double x, double y, double z) {
  if (inst == nullptr || inst->cls == nullptr || inst->cls->setStart == nullptr) return 0;
  return inst->cls->setStart(inst, x, y, z);
}
int linkOptForwardLength(LinkOptInstance* inst) {
  if (inst == nullptr || inst->cls == nullptr || inst->cls->length == nullptr) return 0;
  // The length slot returns nothing, so success here means only that the slot existed.
  inst->cls->length(inst);
  return 1;
}

// ---- the handle ---------------------------------------------------------------------------------

LinkOptHandle* linkOptNew() {
  auto* h = static_cast<LinkOptHandle*>(memAllocZero(sizeof(LinkOptHandle)));
  if (h == nullptr) return nullptr;
  // The start is set to the origin so that the passes which need a start do not refuse before the
  // caller sets one.
  h->inst = linkOptForwardNew(&StandardLPathOptimizer, "DLO");
  if (h->inst == nullptr) {
    memFree(h);
    return nullptr;
  }
  h->inst->strategy = 3;
  linkOptForwardSetStart(h->inst, 0.0, 0.0, 0.0);
  return h;
}

void linkOptFree(LinkOptHandle* handle) {
  if (handle == nullptr) return;
  linkOptForwardFree(handle->inst);
  memFree(handle->users);
  memFree(handle);
}

int linkOptSetStart(LinkOptHandle* handle, double x, double y, double z) {
  if (handle == nullptr) return 0;
  // Every call that changes the handle clears iterating, so linkOptNext returns null until
  // linkOptFirst starts again.
  handle->iterating = 0;
  return linkOptForwardSetStart(handle->inst, x, y, z);
}

int linkOptAddPath(LinkOptHandle* handle, double nx, double ny, double nz, double ex, double ey,
                   double ez, void* user) {
  if (handle == nullptr || handle->inst == nullptr) return 0;
  // The user array is indexed by path index, which matches adding order only for this class's
  // appending AddPath.
  if (handle->inst->cls != &StandardLPathOptimizer) return 0;
  handle->iterating = 0;
  // The user array grows before the path is added. A failure here leaves the instance untouched; a
  // later failure of the instance leaves userCount unchanged.
  if (handle->userCount >= handle->userCapacity) {
    const int cap = handle->userCapacity + kGrowStep;
    auto* users = static_cast<void**>(
        memRealloc(handle->users, static_cast<std::size_t>(cap) * sizeof(void*)));
    if (users == nullptr) return 0;
    handle->users = users;
    handle->userCapacity = cap;
  }
  // The entry and exit triples are swapped here because the instance takes the exit first.
  if (linkOptForwardAddPath(handle->inst, ex, ey, ez, nx, ny, nz) != 1) return 0;
  handle->users[handle->userCount++] = user;
  return 1;
}

int linkOptRun(LinkOptHandle* handle) {
  if (handle == nullptr) return 0;
  handle->iterating = 0;
  // The length is discarded; callers read the result through linkOptFirst and linkOptNext.
  double length = 0.0;
  linkOptSolve(handle->inst, &length);
  return 1;
}

void* linkOptFirst(LinkOptHandle* handle) {
  if (handle == nullptr || handle->inst == nullptr || handle->inst->count < 1) return nullptr;
  // the instance drops its paths when it cannot grow: the two counts then differ
  if (handle->inst->count != handle->userCount) return nullptr;
  handle->iterating = 1;
  handle->iterIndex = 0;
  // order holds path indices, and users is stored in adding order, so path index i maps straight
  // to users[i].
  return handle->users[handle->inst->order[0]];
}

void* linkOptNext(LinkOptHandle* handle) {
  if (handle == nullptr || handle->iterating == 0 || handle->inst == nullptr) return nullptr;
  const int i = handle->iterIndex + 1;
  // The count check is repeated on each step, so a path set that was dropped mid-iteration ends
  // the walk.
  if (i >= handle->inst->count || handle->inst->count != handle->userCount) {
    handle->iterating = 0;
    return nullptr;
  }
  handle->iterIndex = i;
  return handle->users[handle->inst->order[i]];
}

int linkOptSolve(LinkOptInstance* inst, double* length) {
  if (inst == nullptr || inst->cls == nullptr) {
    if (length != nullptr) *length = 0.0;
    return 0;
  }
  // The bound depends only on the paths and not on their order, so it is taken before optimise
  // changes the order.
  linkState.lowerBound = linkOptLowerBound(inst);
  if (inst->cls->optimise != nullptr) inst->cls->optimise(inst);
  linkOptForwardLength(inst);
  if (length != nullptr) *length = inst->length;
  return 1;
}

// ---- algorithms ---------------------------------------------------------------------------------

double linkOptLowerBound(const LinkOptInstance* inst) {
  if (inst == nullptr || inst->count < 1) return 0.0;
  double sum = 0.0;
  double largest = 0.0;
  for (int i = 0; i < inst->count; ++i) {
    // The search starts from a far value; with a single path it stays there, and the subtraction
    // below then gives 0.
    double best = kLinkOptFar;
    for (int j = 0; j < inst->count; ++j) {
      if (j != i) best = std::fmin(best, linkOptLink(inst, i, j));
    }
    sum += best;
    // The largest shortest link is removed because the last path of any order has no outgoing
    // link. For shortest links 1, 2 and 5 the bound is 8 - 5 = 3.
    largest = i == 0 ? best : std::fmax(largest, best);
  }
  return sum - largest;
}

// Greedy order: starting from the start point, take the unused path whose entry is nearest to the
// current point, then continue from that path's exit. The old order is saved so a longer result
// can be rolled back.
int linkOptNearestNeighbour(LinkOptInstance* inst) {
  if (inst == nullptr || inst->count < 1 || inst->startSet == 0) return 0;
  const int n = inst->count;
  linkOptInstanceLength(inst);
  const double before = inst->length;
  Scratch<std::int32_t> old(static_cast<std::size_t>(n));
  Scratch<unsigned char> used(static_cast<std::size_t>(n));
  if (old.p == nullptr || used.p == nullptr) return 0;
  std::memcpy(old.p, inst->order, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  double cx = inst->start[0], cy = inst->start[1];
  // On the first step the offset is zero, so every dot product is 0 and a tie goes to the lowest
  // index met.
  double vx = 0.0, vy = 0.0;  // offset of the previous step's choice
  for (int k = 0; k < n; ++k) {
    int best = -1;
    double bestD = 0.0, bestDot = 0.0;
    for (int i = 0; i < n; ++i) {
      if (used.p[i] != 0) continue;
      const double ox = inst->entries[i].x - cx, oy = inst->entries[i].y - cy;
      const double d = std::hypot(ox, oy);
      const double dot = ox * vx + oy * vy;
      // A new best must beat the current one by more than the tie tolerance. On a tie the distance
      // is not updated, so near-ties are always measured against the first best: with bestD 10, an
      // entry at 10.0005 with a larger dot product takes over while bestD stays 10.
      if (best < 0 || d < bestD - kLinkOptTieTol) {
        best = i;
        bestD = d;
        bestDot = dot;
      } else if (d <= bestD + kLinkOptTieTol && dot > bestDot) {
        best = i;  // a tie goes along the previous link; the best distance stays
        bestDot = dot;
      }
    }
    // Exactly n - k paths are unused on step k, so some path is always found.
    used.p[best] = 1;
    inst->order[k] = best;
    // The offset just taken is the direction of this step's link, which the next step uses for its
    // tie-break.
    vx = inst->entries[best].x - cx;
    vy = inst->entries[best].y - cy;
    cx = inst->exits[best].x;
    cy = inst->exits[best].y;
  }
  linkOptInstanceLength(inst);
  // An equal length keeps the new order and returns 1; the start link is not part of either
  // length.
  if (inst->length > before) {
    std::memcpy(inst->order, old.p, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    linkOptInstanceLength(inst);
    return 0;
  }
  return 1;
}

LinkOptList* linkOptListNew(const LinkOptInstance* inst) {
  if (inst == nullptr) return nullptr;
  auto* list = static_cast<LinkOptList*>(memAllocZero(sizeof(LinkOptList)));
  if (list == nullptr) return nullptr;
  // The arrays are indexed by path number, with at least one element. The order is assumed to hold
  // each index from 0 to count - 1 once.
  const std::size_t n = static_cast<std::size_t>(inst->count > 0 ? inst->count : 1);
  list->next = static_cast<std::int32_t*>(memAllocZero(n * sizeof(std::int32_t)));
  list->prev = static_cast<std::int32_t*>(memAllocZero(n * sizeof(std::int32_t)));
  if (list->next == nullptr || list->prev == nullptr) {
    linkOptListFree(list);
    return nullptr;
  }
  list->head = inst->count > 0 ? inst->order[0] : -1;
  for (int k = 0; k < inst->count; ++k) {
    const int node = inst->order[k];
    list->prev[node] = k > 0 ? inst->order[k - 1] : -1;
    list->next[node] = k + 1 < inst->count ? inst->order[k + 1] : -1;
  }
  list->size = inst->count;
  return list;
}

void linkOptListFree(LinkOptList* list) {
  if (list == nullptr) return;
  memFree(list->next);
  memFree(list->prev);
  memFree(list);
}

int linkOptListToOrder(const LinkOptList* list, LinkOptInstance* inst) {
  if (list == nullptr || inst == nullptr) return 0;
  int k = 0;
  // The count stops at count + 1, so a list that loops back on itself cannot run forever. Order is
  // written only when exactly count nodes are reached.
  for (int n = list->head; n >= 0 && k <= inst->count; n = list->next[n]) ++k;
  if (k != inst->count) return 0;
  k = 0;
  for (int n = list->head; n >= 0; n = list->next[n]) inst->order[k++] = n;
  inst->lengthValid = 0;
  return 1;
}

void linkOptListUnlink(LinkOptList* list, int node) {
  const int p = list->prev[node], n = list->next[node];
  if (p >= 0) {
    list->next[p] = n;
  } else {
    list->head = n;
  }
  if (n >= 0) list->prev[n] = p;
  list->prev[node] = list->next[node] = -1;
  // The unlinked node's own links are set to -1, and size counts only nodes still in the list.
  --list->size;
}

void linkOptListInsertBefore(LinkOptList* list, int node, int before) {
  if (before < 0) {
    // Appending needs the current last node, which is found by walking the list; an empty list
    // makes node the head.
    const int last = lastNode(list);
    list->prev[node] = last;
    list->next[node] = -1;
    if (last >= 0) {
      list->next[last] = node;
    } else {
      list->head = node;
    }
  } else {
    const int p = list->prev[before];
    list->prev[node] = p;
    list->next[node] = before;
    list->prev[before] = node;
    if (p >= 0) {
      list->next[p] = node;
    } else {
      list->head = node;
    }
  }
  ++list->size;
}

int linkOptInsertBest(LinkOptInstance* inst, LinkOptList* list, double sx, double sy) {
  if (inst == nullptr || list == nullptr || inst->count < 2) return 0;
  double gains = 0.0;
  // Paths are visited in index order, not list order. For each one, saving is what removing it
  // gains: the predecessor (or start) to i, plus i to its old next, minus the direct link that
  // replaces them.
  for (int i = 0; i < inst->count; ++i) {
    double px = 0, py = 0;
    exitBefore(inst, list, i, sx, sy, &px, &py);
    const int oldNext = list->next[i];
    double saving = distToEntry(inst, px, py, i);
    if (oldNext >= 0) {
      saving += linkOptLink(inst, i, oldNext) - distToEntry(inst, px, py, oldNext);
    }
    linkOptListUnlink(list, i);
    // With no better place, the path goes back before its old next, or at the end when it had
    // none, which is exactly where it was.
    double best = saving;
    int place = oldNext;
    bool moved = false;
    int last = -1;
    for (int m = list->head; m >= 0; m = list->next[m]) {
      double qx = 0, qy = 0;
      exitBefore(inst, list, m, sx, sy, &qx, &qy);
      // Inserting before m costs the predecessor (or start) to i, plus i to m, minus the
      // predecessor-to-m link that it breaks.
      const double cost =
          distToEntry(inst, qx, qy, i) + linkOptLink(inst, i, m) - distToEntry(inst, qx, qy, m);
      if (cost < best - kLinkOptGainTol) {
        best = cost;
        place = m;
        moved = true;
      }
      last = m;
    }
    if (last >= 0) {
      // Appending after the last node adds only one link and breaks none.
      const double cost = linkOptLink(inst, last, i);
      if (cost < best - kLinkOptGainTol) {
        best = cost;
        place = -1;
        moved = true;
      }
    }
    linkOptListInsertBefore(list, i, place);
    // Only real moves count toward the gain, each as the removal saving less the insertion cost.
    if (moved) gains += saving - best;
  }
  return gains > kLinkOptGainTol ? 1 : 0;
}

int linkOptGainOfSwap(int a, int d, const LinkOptInstance* inst, int b, int c) {
  const double now = linkOptLink(inst, a, b) + linkOptLink(inst, c, d);
  const double swapped = linkOptLink(inst, a, c) + linkOptLink(inst, b, d);
  // The four links are a to b and c to d now, against a to c and b to d after reversing. For
  // example, 10 + 10 against 3 + 4 is a gain of 13, so 1 is returned.
  return now - swapped > kLinkOptGainTol ? 1 : 0;
}

int linkOptReverseStretches(LinkOptInstance* inst, LinkOptList* list) {
  if (inst == nullptr || list == nullptr || inst->count < 5) return 0;
  const long cap = 4L * inst->count;
  long reversals = 0;
  int changed = 0;
  int a = list->head;
  // True when three nodes follow node, so that b, c and a d after c all exist.
  auto hasThree = [list](int node) {
    int n = node;
    for (int k = 0; k < 3; ++k) {
      n = list->next[n];
      if (n < 0) return false;
    }
    return true;
  };
  while (a >= 0 && hasThree(a)) {
    int b = list->next[a];
    int c = list->next[b];
    // c starts two nodes after a, so each stretch has at least two nodes. c moves forward while it
    // still has a successor.
    while (list->next[c] >= 0) {
      const int d = list->next[c];
      if (linkOptGainOfSwap(a, d, inst, b, c) != 0) {
        reverseStretch(list, b, c);
        changed = 1;
        if (++reversals >= cap) return changed;
        // After a reversal, the scan restarts from the new pair behind a, since the old b and c
        // have swapped places.
        b = list->next[a];
        c = list->next[b];
      } else {
        c = d;
      }
    }
    // a advances along the list as it stands now, which reversals may have changed.
    a = list->next[a];
  }
  return changed;
}

int linkOptImprove(LinkOptInstance* inst) {
  if (inst == nullptr || inst->count < 2 || inst->startSet == 0) return 0;
  const int n = inst->count;
  linkOptInstanceLength(inst);
  const double before = inst->length;
  Scratch<std::int32_t> old(static_cast<std::size_t>(n));
  if (old.p == nullptr) return 0;
  std::memcpy(old.p, inst->order, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  LinkOptList* list = linkOptListNew(inst);
  if (list == nullptr) return 0;
  // Each sweep runs reversal and then relocation on the same list. The loop stops early when a
  // sweep changes nothing.
  for (int sweep = 0; sweep < 2; ++sweep) {
    const int reversed = linkOptReverseStretches(inst, list);
    const int moved = linkOptInsertBest(inst, list, inst->start[0], inst->start[1]);
    if (reversed == 0 && moved == 0) break;
  }
  const int whole = linkOptListToOrder(list, inst);
  linkOptListFree(list);
  linkOptInstanceLength(inst);
  // The result is kept only when the list still holds every path and the length is strictly
  // shorter; otherwise the saved order is restored.
  if (whole == 1 && inst->length < before) return 1;
  std::memcpy(inst->order, old.p, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  linkOptInstanceLength(inst);
  return 0;
}

// ---- outlines -----------------------------------------------------------------------------------

int linkOptOrderGroup(Kont2D** head, const Point3D& start) {
  // An empty group fails. A single outline is already in order and is returned unchanged, even
  // without segments.
  if (head == nullptr || *head == nullptr) return -1;
  if ((*head)->next == nullptr) return 1;
  LinkOptHandle* h = linkOptNew();
  if (h == nullptr) return -1;
  int ok = linkOptSetStart(h, start.x, start.y, start.z);
  int paths = 0;
  // The loop stops at the first failed add. Outlines without segments are skipped, so paths counts
  // only the outlines handed to the optimiser.
  for (Kont2D* k = *head; k != nullptr && ok == 1; k = k->next) {
    if (k->count < 1 || k->segments == nullptr) continue;
    const Seg2D& s = k->segments[0];
    // The entry is the start of the first segment and the exit is its end, both at z 0; the handle
    // takes the entry triple first.
    ok = linkOptAddPath(h, s.x1, s.y1, 0.0, s.x2, s.y2, 0.0, k);
    ++paths;
  }
  if (ok != 1) {
    linkOptFree(h);
    return -1;
  }
  msgSendInt(9, kLinkOptMsgStart, "* Start optimizing", 0);
  linkOptRun(h);
  msgSendInt(9, kLinkOptMsgEnd, "* End optimizing", 0);
  // The new order in an array first, so that a failure leaves every link as it was: the ordered
  // outlines, then those without segments in their order.
  int total = 0;
  // The array holds every outline: the optimised ones first, then the segmentless ones.
  for (Kont2D* k = *head; k != nullptr; k = k->next) ++total;
  Scratch<Kont2D*> all(static_cast<std::size_t>(total));
  if (all.p == nullptr) {
    linkOptFree(h);
    return -1;
  }
  int taken = 0;
  // If the iteration ends early, taken falls short of paths and the group is left as it was. The
  // handle can be freed before that check because the pointers are already copied.
  for (void* u = linkOptFirst(h); u != nullptr && taken < paths; u = linkOptNext(h)) {
    all.p[taken++] = static_cast<Kont2D*>(u);
  }
  linkOptFree(h);
  if (taken != paths) return -1;
  for (Kont2D* k = *head; k != nullptr; k = k->next) {
    if (k->count < 1 || k->segments == nullptr) all.p[taken++] = k;
  }
  // Only next is relinked here. total is at least 2, since a single outline returned earlier. prev
  // is rebuilt by linkOptOrderByLevel.
  for (int i = 0; i + 1 < total; ++i) all.p[i]->next = all.p[i + 1];
  all.p[total - 1]->next = nullptr;
  *head = all.p[0];
  return 1;
}

int linkOptOrderByLevel(Kont2D** head, const Point3D& start) {
  if (head == nullptr || *head == nullptr) return -1;
  // The old head's prev is kept so that the rebuilt prev chain still hangs from the same outside
  // outline.
  Kont2D* oldHeadPrev = (*head)->prev;
  if ((*head)->next == nullptr) return 1;
  Kont2D* done = nullptr;  // last outline of the groups already ordered
  Kont2D* rest = *head;
  int result = 1;
  while (rest != nullptr) {
    // cut the group out
    Kont2D* last = rest;
    // Each outline is compared with the group's first outline, not with its neighbour. With
    // tolerance 0.5, z values 0, 0.4 and 0.8 give groups {0, 0.4} and {0.8}. Only consecutive
    // outlines can share a group.
    while (last->next != nullptr && std::fabs(last->next->z - rest->z) <= linkState.levelTol) {
      last = last->next;
    }
    Kont2D* after = last->next;
    // The group is cut off so that linkOptOrderGroup sees only its own outlines.
    last->next = nullptr;
    Kont2D* group = rest;
    // Every group is ordered from the same start point, not from where the previous group ended.
    if (linkOptOrderGroup(&group, start) != 1) {
      // the failed group keeps its order; the rest of the list stays behind it
      last->next = after;
      if (done != nullptr) {
        done->next = rest;
      } else {
        *head = rest;
      }
      result = -1;
      break;
    }
    if (done != nullptr) {
      done->next = group;
    } else {
      *head = group;
    }
    Kont2D* tail = group;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = after;
    done = tail;
    rest = after;
  }
  Kont2D* prev = oldHeadPrev;
  // prev is rebuilt along the final next chain, after both success and failure.
  for (Kont2D* k = *head; k != nullptr; k = k->next) {
    k->prev = prev;
    prev = k;
  }
  return result;
}
