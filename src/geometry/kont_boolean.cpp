// kont_boolean.cpp - union, intersection and difference of region lists.
// Every segment of one operand is cut at its crossings with the other, each piece classified as
// inside or outside the other operand, the pieces the mode asks for kept, doubled boundary pieces
// removed and the rest chained into closed contours, which are nested into a new region list.
#include "geometry/kont_boolean.h"
// The stages live beside it (kont_boolean_internal.h names them); this file runs them in order,
// holds the module's state and the scaled retries, and copies the operands for the safe entry.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>

#include "geometry/bucket_grid.h"
#include "geometry/geo_error.h"
#include "geometry/kont_boolean_internal.h"
#include "geometry/kont_region.h"
#include "geometry/kont_snapshot.h"

namespace kbool {

KontBooleanState boolState;

namespace {

// Lends the kept block to one operation: its lists come from boolState.mem while it runs.
class BoolArenaScope {
 public:
  explicit BoolArenaScope(std::size_t segments)
      : scope_(boolState.arena, segments * kArenaPerSegment), previous_(boolState.mem) {
    boolState.mem = scope_.memory();
  }
  ~BoolArenaScope() { boolState.mem = previous_; }
  BoolArenaScope(const BoolArenaScope&) = delete;
  BoolArenaScope& operator=(const BoolArenaScope&) = delete;

 private:
  GridScratchScope scope_;
  std::pmr::memory_resource* previous_;
};

// Frees results that are not linked to each other yet.
void boolFreeLoose(BoolVec<Kont2D*>& res) {
  for (Kont2D* k : res) {
    k->prev = k->next = k->child = nullptr;
    kontFree(k);
  }
  res.clear();
}

int boolRun(BoolContext& c, Kont2D** out) {
  if (c.a.list == nullptr || c.b.list == nullptr) {
    const Kont2D* present = c.a.list != nullptr ? c.a.list : c.b.list;
    const bool copy = present != nullptr &&
                      (c.a.list == nullptr ? c.mode == kKontUnion : c.mode != kKontIntersection);
    if (!copy) return 0;
    const int r = boolCopyAll(c, present);
    if (r < 0) return r;
  } else {
    int r = boolCollect(c.a);
    if (r == 1) r = boolCollect(c.b);
    if (r < 0) return r;
    if ((r = boolSnapVertices(c)) < 0) return r;
    if ((r = boolFindCuts(c)) < 0) return r;
    if ((r = boolCluster(c)) < 0) return r;
    c.pieces.reserve(c.a.segs.size() + c.b.segs.size() + 2 * c.cuts.size());
    boolSplit(c, 0);
    const std::size_t piecesOfA = c.pieces.size();
    boolSplit(c, 1);
    if ((r = boolClassify(c, 0, piecesOfA, 0)) < 0) return r;
    if ((r = boolClassify(c, piecesOfA, c.pieces.size(), 1)) < 0) return r;
    boolMarkDoubled(c);
    boolSelect(c);
    if ((r = boolChain(c)) < 0) return r;
  }
  if (c.results.empty()) return 0;
  *out = boolNest(c.results);
  c.results.clear();  // owned by the list now
  return 1;
}

// ---- scaled retries ---------------------------------------------------------------------------

// Applies f to every region of the list.
template <typename F>
void boolEachRegion(Kont2D* list, F f) {
  for (Kont2D* region = list; region != nullptr; region = region->next) f(region);
}

void boolScaleList(Kont2D* list, double s) {
  boolEachRegion(list, [s](Kont2D* r) { kontScale(r, s); });
}

void boolMoveList(Kont2D* list, double dx, double dy) {
  boolEachRegion(list, [dx, dy](Kont2D* r) { kontTranslate(r, dx, dy, 0.0); });
}

struct BoolScales {
  double s[10];
  double cx, cy;  // centre of the common box
};

// Smallest and largest extent and the common box of the outer contours of both lists; the first
// scale brings the smallest extent to 1, the last the largest to 1e8.
BoolScales boolScaleSteps(const Kont2D* a, const Kont2D* b) {
  double emin = DBL_MAX, emax = -DBL_MAX;
  double xmin = DBL_MAX, ymin = DBL_MAX, xmax = -DBL_MAX, ymax = -DBL_MAX;
  for (const Kont2D* list : {a, b}) {
    for (const Kont2D* r = list; r != nullptr; r = r->next) {
      const double w = r->xmax - r->xmin, h = r->ymax - r->ymin;
      emin = std::fmin(emin, std::fmin(w, h));
      emax = std::fmax(emax, std::fmax(w, h));
      xmin = std::fmin(xmin, r->xmin);
      ymin = std::fmin(ymin, r->ymin);
      xmax = std::fmax(xmax, r->xmax);
      ymax = std::fmax(ymax, r->ymax);
    }
  }
  BoolScales sc{};
  sc.s[0] = emin > 1e-8 ? 1.0 / emin : 1e8;
  sc.s[9] = emax > 1.0 ? 1e8 / emax : 1e8;
  for (int k = 1; k <= 8; ++k) sc.s[k] = sc.s[0] + (sc.s[9] - sc.s[0]) * k / 9.0;
  sc.cx = 0.5 * (xmin + xmax);
  sc.cy = 0.5 * (ymin + ymax);
  return sc;
}

// 1 when a contour of the list is smaller than kTinyContour in both directions without being a
// single point: rounding to six decimals would deform or collapse it.
bool boolHasTinyContour(const Kont2D* list) {
  for (const Kont2D* region = list; region != nullptr; region = region->next) {
    for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
      if (k->segments == nullptr || k->count <= 0) continue;
      double xmin = DBL_MAX, ymin = DBL_MAX, xmax = -DBL_MAX, ymax = -DBL_MAX;
      for (int i = 0; i < k->count; ++i) {
        xmin = std::fmin(xmin, std::fmin(k->segments[i].x1, k->segments[i].x2));
        xmax = std::fmax(xmax, std::fmax(k->segments[i].x1, k->segments[i].x2));
        ymin = std::fmin(ymin, std::fmin(k->segments[i].y1, k->segments[i].y2));
        ymax = std::fmax(ymax, std::fmax(k->segments[i].y1, k->segments[i].y2));
      }
      const double extent = std::fmax(xmax - xmin, ymax - ymin);
      if (extent > kPieceTol && extent < kTinyContour) return true;
    }
  }
  return false;
}

// Copies an operand for the Boolean operations through a region holder: a text snapshot parsed
// back with outer orientation +1 and constant z, which rounds x and y to six decimals, re-nests,
// orients and validates the copy. The copy is handed over to the caller; a copy that cannot be
// made (an invalid operand, no memory) fails the operation with -1. An operand without a contour
// of three points copies to an empty list and counts as a null operand. An operand with a contour
// smaller than 1e-5 (which the rounding would deform or collapse) is copied exactly instead.
int kontBoolCopyViaSnapshot(const Kont2D* list, Kont2D** copy) {
  *copy = nullptr;
  if (list == nullptr) return 1;  // a null operand gives an empty copy
  if (!boolHasTinyContour(list)) {
    KontHolder* holder = kontHolderInit(list);
    if (holder == nullptr) return geoFail(-1, kSource);
    *copy = holder->list;
    holder->list = nullptr;
    kontHolderFree(holder);
    return 1;
  }
  // Rounding to six decimals would deform or collapse a contour this small: the operation runs on
  // an exact copy instead, which the scaled attempts enlarge.
  Kont2D* last = nullptr;
  for (const Kont2D* region = list; region != nullptr; region = region->next) {
    Kont2D* c = kontCopy(region);
    if (c == nullptr) {
      kontFree(*copy);
      *copy = nullptr;
      return geoFail(-1, kSource);
    }
    c->z = region->z;
    if (last == nullptr) {
      *copy = c;
    } else {
      last->next = c;
      c->prev = last;
    }
    last = c;
  }
  return 1;
}

}  // namespace

}  // namespace kbool

using namespace kbool;  // NOLINT: the stages' names, in this file only

void kontBooleanSetOracle(int on) { boolState.oracle = on != 0 ? 1 : 0; }
void kontBooleanResetState() { boolState = KontBooleanState{}; }

int kontBoolean(Kont2D* a, Kont2D* b, int mode, Kont2D** out) {
  if (out == nullptr) return geoFail(-20, kSource);
  *out = nullptr;
  if (mode < kKontUnion || mode > kKontDifference) return geoFail(-20, kSource);
  if (!boolListFinite(a) || !boolListFinite(b)) return geoFail(-20, kSource);
  const BoolArenaScope scratch(boolSegmentCount(a) + boolSegmentCount(b));
  BoolContext c;
  c.a.list = a;
  c.b.list = b;
  c.mode = mode;
  int r = 0;
  try {
    r = boolRun(c, out);
  } catch (const std::bad_alloc&) {
    r = geoFail(-1, kSource);
  }
  if (r != 1) boolFreeLoose(c.results);
  return r;
}

int kontBooleanScaled(Kont2D* copyA, Kont2D* copyB, int mode, Kont2D** out) {
  if (out == nullptr) return geoFail(-20, kSource);
  *out = nullptr;
  if (mode < kKontUnion || mode > kKontDifference) return geoFail(-20, kSource);
  int r = kontBoolean(copyA, copyB, mode, out);
  if (r >= 0) return r;
  const BoolScales sc = boolScaleSteps(copyA, copyB);
  const double dx = -sc.cx, dy = -sc.cy;
  boolMoveList(copyA, dx, dy);
  boolMoveList(copyB, dx, dy);
  for (int i = 0; i < 10 && r < 0; ++i) {
    boolScaleList(copyA, sc.s[i]);
    boolScaleList(copyB, sc.s[i]);
    r = kontBoolean(copyA, copyB, mode, out);
    if (r == 1) {
      boolScaleList(*out, 1.0 / sc.s[i]);
      boolMoveList(*out, -dx, -dy);
      boolEachRegion(*out, [](Kont2D* region) {
        for (Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) kontUpdateBox(k);
      });
      char text[96];
      std::snprintf(text, sizeof text, "Erfolg mit Skalierung %lf \n", sc.s[i]);
      geoErrLog(text);
    }
    boolScaleList(copyA, 1.0 / sc.s[i]);
    boolScaleList(copyB, 1.0 / sc.s[i]);
  }
  boolMoveList(copyA, -dx, -dy);
  boolMoveList(copyB, -dx, -dy);
  return r;
}

int kontBooleanSafe(const Kont2D* a, const Kont2D* b, int mode, Kont2D** out) {
  if (out == nullptr) return -20;
  *out = nullptr;
  if (a == nullptr && b == nullptr) return 0;
  if (mode < kKontUnion || mode > kKontDifference) return -20;
  // The copy would drop a vertex it cannot write; the caller learns of it instead.
  if (!boolListFinite(a) || !boolListFinite(b)) return geoFail(-20, kSource);
  Kont2D* copyA = nullptr;
  Kont2D* copyB = nullptr;
  if (kontBoolCopyViaSnapshot(a, &copyA) < 0 || kontBoolCopyViaSnapshot(b, &copyB) < 0) {
    kontFree(copyA);
    kontFree(copyB);
    return geoFail(-1, kSource);
  }
  const int r = kontBooleanScaled(copyA, copyB, mode, out);
  kontFree(copyA);
  kontFree(copyB);
  return r;
}
