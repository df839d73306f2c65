// ring_loops.cpp - loops of two crossing contours, the checks of offset loops and ring starts, and
// the per-position lists of island rings merged into a ring. The lists grow per position, so every
// position of a layer has one and no list is cut short.
#include "pocket/ring_loops.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geo_error.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_near_index.h"
#include "pocket/contour_relate.h"
#include "pocket/contour_repair.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
#include "pocket/pock_geometry.h"
#include "pocket/rest_regions.h"

namespace {
// Keeps the reach circle set by ringInitReach and the merged-island lists together, so that
// ringLoopsResetState can clear both with one assignment.
struct LoopsState {
  RingReach reach{{0.0, 0.0}, 0.0};
  // Indexed by layer position; a list exists only once some position at or beyond it has been
  // created through relationList.
  std::vector<std::vector<int>> relations;  // merged-island list per layer position
};
LoopsState loops;

// A contour counts as outer when its ccw flag equals its leftSide flag; offsetSplitAtIsects uses
// this to pick which loop test applies.
bool isOuter(const ContourHeader& h) { return h.ccw == h.leftSide; }

Point2D recordPoint(const IntersectionRecord& r) { return Point2D{r.x, r.y}; }

// A full circle about c of radius r, as the circle tests take it.
ContourElement circleAt(const Point2D& c, double r) {
  // Start and end are the same point, r to the right of c, so the arc closes on itself.
  return contMakeArc(c.x, c.y, c.x + r, c.y, c.x + r, c.y, r, 1, 0);
}

// Reads contour i of a layer into buffer (resized to fit). Returns its count; -1 when unreadable.
int readContour(const char* layer, int i, std::vector<ContourElement>* buffer,
                ContourHeader* header) {
  if (layerGetHeader(layer, header, i) < 0) return -1;
  // The buffer is sized at least 1, so data() is never null even when the header count is 0.
  buffer->resize(static_cast<std::size_t>(header->count > 0 ? header->count : 1));
  if (layerGetContour(layer, buffer->data(), header->count, header, i) < 0) return -1;
  // May return 0 for an empty contour; callers that need elements test for <= 0.
  return header->count;
}

// Negative positions give null. With create false a position past the end gives null; with create
// true the outer vector grows to position + 1, e.g. position 5 with 2 lists gives 6 lists, 2 to 5
// empty.
std::vector<int>* relationList(int position, bool create) {
  if (position < 0) return nullptr;
  const auto p = static_cast<std::size_t>(position);
  if (p >= loops.relations.size()) {
    if (!create) return nullptr;
    loops.relations.resize(p + 1);
  }
  return &loops.relations[p];
}
}  // namespace

// ---- allowances and reach
// ---------------------------------------------------------------------------

double ringAllowance(int i) {
  // Out-of-range indices, past either the engine's allowance count or the fixed room, read as a
  // zero allowance.
  if (i < 0 || i >= pockAllowanceCount() || i >= kPockAllowanceRoom) return 0.0;
  return pockAllowances()[i];
}

RingReach& ringReach() { return loops.reach; }

// Returns -1 when MAIN is empty or its first contour cannot be read, leaving the reach as it was.
int ringInitReach() {
  std::vector<ContourElement> main;
  ContourHeader h{};
  if (layerCount("MAIN") <= 0 || readContour("MAIN", 0, &main, &h) <= 0) return -1;
  Point2D lo{0.0, 0.0}, hi{0.0, 0.0};
  contBox(main.data(), h.count, &lo, &hi);
  loops.reach.centre = Point2D{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0};
  // Half the box diagonal plus four tool radii, the first allowance and 0.1. A 10 by 10 box at the
  // origin with radius 1 and allowance 0 gives centre (5, 5) and limit 7.07 + 4 + 0.1 = 11.17.
  loops.reach.limit = contDistance(hi, loops.reach.centre) + 4.0 * pockEngine().pockToolRadius +
                      ringAllowance(0) + 0.1;
  return 1;
}

// ---- loops of two crossing contours
// -----------------------------------------------------------------

int loopTestFartherContour(const ContourElement* loop, int m, const ContourElement* x, int nx,
                           const ContourElement* y, int ny) {
  // Judges the loop by its first element's point, taken with mode 3: the contour farther from that
  // point decides, and 1 means the point is not wound by it.
  if (loop == nullptr || m <= 0) return 0;
  Point2D p{0.0, 0.0};
  contElemPoint(loop[0], &p, 3);
  const bool yFarther = contMinDistance(p, y, ny) > contMinDistance(p, x, nx);
  const int w = yFarther ? contWinding(y, ny, p) : contWinding(x, nx, p);
  return w == 0 ? 1 : 0;
}

// Only points nearer y than x compete; the one with the largest lead dx - dy wins, e.g. leads of 2
// (dx 3, dy 1) and 0.5 pick the first. Returns 1 when no point leans toward y, or the winner is
// wound by x.
int loopTestNearestPoint(const ContourElement* loop, int m, const ContourElement* x, int nx,
                         const ContourElement* y, int ny) {
  bool found = false;
  double bestGap = 0.0;
  Point2D best{0.0, 0.0};
  // Every middle point is measured against both contours: box trees over them give the scan's
  // distances without measuring every element for every point.
  ContourNearIndex xIndex, yIndex;
  contNearIndexBuild(&xIndex, x, nx);
  contNearIndexBuild(&yIndex, y, ny);
  for (int i = 0; i < m; ++i) {
    Point2D p{0.0, 0.0};
    if (contElemPoint(loop[i], &p, 3) == 0) continue;
    const double dx = contNearIndexMinDistance(xIndex, p);
    const double dy = contNearIndexMinDistance(yIndex, p);
    if (!(dy < dx)) continue;
    if (!found || dx - dy > bestGap) {
      found = true;
      bestGap = dx - dy;
      best = p;
    }
  }
  if (!found) return 1;
  return contWinding(x, nx, best) != 0 ? 1 : 0;
}

void isectDropDuplicates(IntersectionRecord* records, int h) {
  // Records closer than ten times contTol are one point. The lower-indexed record of each close
  // pair keeps its state and the other is set to 2, the state offsetSplitAtIsects treats as
  // already used.
  const double tol = 10.0 * pockEngine().contTol;
  for (int i = 0; i < h; ++i) {
    if (records[i].state == 2) continue;
    for (int j = 0; j < h; ++j) {
      if (j == i || records[j].state == 2) continue;
      if (contDistance(recordPoint(records[i]), recordPoint(records[j])) < tol) {
        records[j].state = 2;
      }
    }
  }
}

int offsetSplitAtIsects(ContourElement* a, ContourHeader* headerA, const ContourElement* b,
                        const ContourHeader* headerB, IntersectionRecord* records, int h,
                        ContourElement* out, ContourElement** contours, int* counts) {
  if (a == nullptr || headerA == nullptr || b == nullptr || headerB == nullptr ||
      records == nullptr || out == nullptr || contours == nullptr || h <= 0) {
    return 0;
  }
  PockEngine& eng = pockEngine();
  int na = headerA->count;
  const int nb = headerB->count;
  // A first record on both contours lying inside a: a begins with its element.
  if (records[0].elemB != 0 && records[0].elemA > 1 && records[0].elemA <= na) {
    int e = records[0].elemA;
    if (contSamePoint(recordPoint(records[0]), contElemEnd(a[e - 1])) != 0 && e < na) ++e;
    const int drop = e - 1;
    std::memmove(a, a + drop, sizeof(ContourElement) * static_cast<std::size_t>(na - drop));
    na -= drop;
    headerA->count = na;
    for (int i = 0; i < h; ++i) records[i].elemA -= drop;
  }
  // Under the pocketContour parameter a failure returns the loops found so far instead of 0, and a
  // rejected loop discards all loops kept before it.
  const bool keepOnFailure = eng.paramPocketContour != 0;
  const bool outerA = isOuter(*headerA), outerB = isOuter(*headerB);
  std::vector<ContourElement> piece(static_cast<std::size_t>((na > nb ? na : nb) + 2));
  std::vector<int> used;
  int k = 0, total = 0;
  // Each pass traces one loop from the first record that is neither used (2) nor a rejected start
  // (3); the pass that finds none returns the count of loops kept.
  for (;;) {
    int start = -1;
    for (int i = 0; i < h && start < 0; ++i) {
      if (records[i].state != 2 && records[i].state != 3) start = i;
    }
    if (start < 0) return k;
    ContourElement* loop = out + total;
    int m = 0, dir = 1, cur = start;
    used.clear();
    bool closed = false;
    // Each turn passes a record, so a loop never takes more pieces than there are records.
    for (int turn = 0; turn <= h && !closed; ++turn) {
      // dir 1 walks a, the other way walks b; isectContourPiece copies the piece from cur to the
      // next record and returns that record's index, switching contour at every crossing.
      const ContourElement* src = dir == 1 ? a : b;
      const int n = dir == 1 ? na : nb;
      int got = 0;
      const int next = isectContourPiece(src, n, dir, records, h, cur, piece.data(), &got);
      // Records this loop used go back to state 1 before any return, so a later call can trace
      // them again.
      if (next < 0) {
        for (const int r : used) records[r].state = 1;
        if (keepOnFailure && turn == 0) return k;
        eng.offsetFollowFailed = 1;
        return 0;
      }
      // Loops are stored back to back in out, so the bound covers all loops kept so far plus this
      // one.
      if (total + m + got > kSplitMaxElements) {
        pockMessage(kPockCodeTooManyElements);
        return -1;
      }
      std::memcpy(loop + m, piece.data(), sizeof(ContourElement) * static_cast<std::size_t>(got));
      m += got;
      if (records[next].state != 2) used.push_back(next);
      records[next].state = 2;
      // The loop is closed once a record reached lies at the start record's point.
      closed = contSamePoint(recordPoint(records[next]), recordPoint(records[start])) != 0;
      cur = next;
      dir = isectOtherWay(dir);
    }
    if (!closed) {
      for (const int r : used) records[r].state = 1;
      eng.offsetFollowFailed = 1;
      return 0;
    }
    if (m > 3) m = contCleanup(loop, m);
    int accept = 0;
    // Two outer contours keep a loop whose first point is wound by the farther one, two inner
    // contours one whose point is not; in the mixed case the outer contour is passed as x, so the
    // loop must lie inside it where it leans toward the inner one.
    if (outerA && outerB) {
      accept = loopTestFartherContour(loop, m, a, na, b, nb) == 0;
    } else if (!outerA && !outerB) {
      accept = loopTestFartherContour(loop, m, a, na, b, nb) == 1;
    } else if (!outerA) {
      accept = loopTestNearestPoint(loop, m, b, nb, a, na) == 1;
    } else {
      accept = loopTestNearestPoint(loop, m, a, na, b, nb) == 1;
    }
    if (accept == 0 || m <= 0) {
      // Only the records this loop used go back: those of kept loops stay used, or a later loop
      // could trace a kept loop a second time.
      for (const int r : used) records[r].state = 1;
      // State 3 keeps this record from being chosen as a start again, which ends the outer loop
      // after at most h rejections.
      records[start].state = 3;
      if (keepOnFailure) {
        k = 0;
        total = 0;
      }
      continue;
    }
    // contours[k] points into out; the next loop is written right after this one.
    contours[k] = loop;
    if (counts != nullptr) counts[k] = m;
    ++k;
    total += m;
  }
}

// ---- loops of an offset
// -----------------------------------------------------------------------------

int offsetSelectLoops(const ContourElement* src, int n, int k, double d, ContourElement** outEnd,
                      ContourElement** loopsOut, int* counts, int side, int ccw, int restCheck) {
  if (src == nullptr || n <= 0 || loopsOut == nullptr || counts == nullptr || k <= 0) return 0;
  // Inward when side 1 goes with ccw, or side -1 without it.
  const bool inward = (side == 1 && ccw != 0) || (side == -1 && ccw == 0);
  const Point2D s = contElemStart(src[0]);
  // The test circle is kept just under d, e.g. d 2 gives 1.9; below d 0.1 it is halved instead, so
  // d 0.05 gives 0.025.
  double r = d - 0.1;
  if (r < 0.0) r = d / 2.0;
  const ContourElement circle = circleAt(s, r);
  const RingReach& reach = loops.reach;
  const double tol = pockEngine().contTol;
  IntersectionRecord probe[2];
  ContourElement* write = loopsOut[0];
  int kept = 0;
  for (int j = 0; j < k; ++j) {
    ContourElement* loop = loopsOut[j];
    const int m = counts[j];
    // A loop is rejected when open, when it crosses the source, or, for inward offsets, when
    // isectContourInsideOf reports the source against the loop; past d 0.5 the reverse test must
    // also be nonzero.
    bool reject = contIsClosed(loop, m) == 0 || isectContours(loop, m, src, n, probe, 1) > 0 ||
                  (inward && isectContourInsideOf(src, n, loop, m) != 0);
    if (!reject && d > 0.5 && inward && isectContourInsideOf(loop, m, src, n) == 0) reject = true;
    if (!reject && m > 0) {
      // The loop must also keep clear of the circle about the source's start, its first element
      // must end at least d - 0.006 from that start, and, when asked, pass the rest check.
      reject = isectCircleHitsContour(circle, loop, m) > 0 ||
               contDistance(contElemEnd(loop[0]), s) < d - 0.006 ||
               (restCheck != 0 && restCheckReference(loop, m) == 0);
    }
    // The reach test runs only once ringInitReach has set a limit of at least contTol; a zero
    // limit turns it off.
    if (!reject && m > 0 && reach.limit >= tol &&
        contDistance(contElemStart(loop[0]), reach.centre) > reach.limit) {
      pockMessage(kPockCodeTooManyElements);
      reject = true;
    }
    if (reject) continue;
    // Kept loops are packed toward loopsOut[0] in order; memmove is used because source and target
    // ranges can overlap.
    if (write != loop) {
      std::memmove(write, loop, sizeof(ContourElement) * static_cast<std::size_t>(m));
    }
    loopsOut[kept] = write;
    counts[kept] = m;
    write += m;
    ++kept;
  }
  // outEnd receives the first element past the packed loops.
  if (outEnd != nullptr) *outEnd = write;
  return kept;
}

// ---- checks on rings
// --------------------------------------------------------------------------------

int ringStartFree(const ContourElement* ring, int m, double d, const ContourHeader* header) {
  if (ring == nullptr || m <= 0 || header == nullptr) return 0;
  const Point2D start = contElemStart(ring[0]);
  std::vector<ContourElement> buf;
  ContourHeader h{};
  // The circle about the ring's start has radius d plus each MAIN contour's own allowance less
  // 0.01, e.g. 2.49 for d 2 and allowance 0.5; touching any MAIN contour means the start is not
  // free.
  if (ringAllowance(0) + d - 0.01 > 0.001) {
    const int count = layerCount("MAIN");
    for (int i = 0; i < count; ++i) {
      if (readContour("MAIN", i, &buf, &h) <= 0) continue;
      const ContourElement circle = circleAt(start, d + h.allowance - 0.01);
      if (isectCircleHitsContour(circle, buf.data(), h.count) == 1) return 0;
    }
  }
  // Outside open-pocket strategy the MAIN test decides alone; otherwise a start is free only when
  // some INPUT contour of the same orientation winds the ring's test point.
  if (pockEngine().pockStrategyOpenPocket == 0) return 1;
  const int count = layerCount("INPUT");
  if (count <= 0) return 0;
  const double tol = pockEngine().contTol;
  for (int i = 0; i < count; ++i) {
    if (readContour("INPUT", i, &buf, &h) <= 0 || h.ccw != header->ccw) continue;
    // The test point is the first element start farther than contTol from the contour, falling
    // back to the last element's start when all lie on it.
    Point2D p = contElemStart(ring[m - 1]);
    for (int j = 0; j < m; ++j) {
      const Point2D q = contElemStart(ring[j]);
      if (contMinDistance(q, buf.data(), h.count) > tol) {
        p = q;
        break;
      }
    }
    if (contWinding(buf.data(), h.count, p) != 0) return 1;
  }
  return 0;
}

int ringNeedsOffset(const char* layer, double d) {
  if (pockEngine().pockStockMode != 0) return 1;
  const int count = layerCount(layer);
  for (int i = 0; i < count; ++i) {
    ContourHeader h{};
    if (layerGetHeader(layer, &h, i) < 0) continue;
    // The allowance is taken by contour position; e.g. d -0.5 with allowance 0.5 needs no offset
    // unless the stock mark is set.
    if (std::fabs(d + ringAllowance(i)) >= 0.0001 || h.stockMark != 0) return 1;
  }
  return 0;
}

int ringClearOfMain(int n, const ContourElement* elements) {
  std::vector<ContourElement> main;
  ContourHeader h{};
  // With no readable MAIN contour the ring counts as clear; only the first MAIN contour is tested.
  if (layerCount("MAIN") <= 0 || readContour("MAIN", 0, &main, &h) <= 0) return 1;
  IntersectionRecord probe[2];
  if (isectContours(elements, n, main.data(), h.count, probe, 1) > 0) return 0;
  return isectContourInsideOf(elements, n, main.data(), h.count) != 0 ? 0 : 1;
}

int ringRotateToUnmarked(int single) {
  // single 1 limits the work to the first MAIN contour.
  const int count = single == 1 ? (layerCount("MAIN") > 0 ? 1 : 0) : layerCount("MAIN");
  std::vector<ContourElement> buf;
  for (int i = 0; i < count; ++i) {
    ContourHeader h{};
    if (layerGetHeader("MAIN", &h, i) < 0 || h.sequence == 0) continue;
    const int n = readContour("MAIN", i, &buf, &h);
    if (n < 0) return -1;
    if (n > 0 && contHasMarkedElem(buf.data(), n) != 0) {
      int target = -1;  // index of the element to begin with
      const bool firstMarked = buf[0].tag < 0, lastMarked = buf[n - 1].tag < 0;
      // Marked first element: begin at the first unmarked one. Both ends unmarked: begin after the
      // first marked run, e.g. tags 3, -1, -1, 4 rotate three times to 4, 3, -1, -1. Last element
      // marked with the first unmarked: no rotation.
      if (firstMarked) {
        for (int j = 0; j < n && target < 0; ++j) {
          if (buf[j].tag >= 0) target = j;
        }
      } else if (!lastMarked) {
        int run = -1;
        for (int j = 0; j < n && run < 0; ++j) {
          if (buf[j].tag < 0) run = j;
        }
        target = run;  // when no unmarked element follows, the run's start
        for (int j = run; j < n; ++j) {
          if (buf[j].tag >= 0) {
            target = j;
            break;
          }
        }
      }
      for (int r = 0; target > 0 && r < target; ++r) contRotateFirstToEnd(n, buf.data());
    }
    h.count = n;
    // Every MAIN contour with a nonzero sequence is added, rotated or not.
    if (ctreeAdd(buf.data(), &h, 0, 0) < 0) return -1;
  }
  // A second pass gives every element of a contour its first non-negative tag; contours with no
  // such tag are left as they are.
  for (int i = 0; i < count; ++i) {
    ContourHeader h{};
    if (layerGetHeader("MAIN", &h, i) < 0 || h.sequence == 0) continue;
    const int n = readContour("MAIN", i, &buf, &h);
    int tag = -1;
    for (int j = 0; j < n && tag < 0; ++j) {
      if (buf[j].tag >= 0) tag = buf[j].tag;
    }
    if (tag < 0) continue;
    for (int j = 0; j < n; ++j) buf[j].tag = tag;
    if (layerReplaceContour("MAIN", buf.data(), &h, i) == 0) return -1;
  }
  return 1;
}

// ---- merged-island lists
// ----------------------------------------------------------------------------

int layerNumberContours(const char* layer) {
  const int count = layerCount(layer);
  if (count <= 0) return count;
  // Each header's index is set to its position, and any existing list at that position is emptied
  // without creating new ones.
  for (int i = 0; i < count; ++i) {
    ContourHeader h{};
    if (layerGetHeader(layer, &h, i) < 0) continue;
    h.index = static_cast<std::int16_t>(i);
    layerSetHeader(layer, &h, i);
    if (std::vector<int>* list = relationList(i, false)) list->clear();
  }
  return count;
}

// The target list is created if needed; a source with no list empties the target, and copying a
// list onto itself does nothing. Allocation failure ends in geoFail with -1.
int ringCopyRelations(int from, int to) {
  if (from < 0 || to < 0) return geoFail(-1, "ring_loops");
  try {
    std::vector<int>* dst = relationList(to, true);
    const std::vector<int>* src = relationList(from, false);
    if (src == nullptr) {
      dst->clear();
    } else if (src != dst) {
      *dst = *src;
    }
  } catch (...) {
    return geoFail(-1, "ring_loops");
  }
  return 1;
}

// Returns the list's new length; a node already present is added again.
int ringRelationAdd(int position, int node) {
  if (position < 0) return geoFail(-1, "ring_loops");
  try {
    std::vector<int>* list = relationList(position, true);
    list->push_back(node);
    return static_cast<int>(list->size());
  } catch (...) {
    return geoFail(-1, "ring_loops");
  }
}

int ringRelationCount(int position) {
  const std::vector<int>* list = relationList(position, false);
  return list == nullptr ? 0 : static_cast<int>(list->size());
}

// -1 for a missing list or an index outside it.
int ringRelationAt(int position, int k) {
  const std::vector<int>* list = relationList(position, false);
  if (list == nullptr || k < 0 || static_cast<std::size_t>(k) >= list->size()) return -1;
  return (*list)[static_cast<std::size_t>(k)];
}

int ringRelationHas(int position, int node) {
  const std::vector<int>* list = relationList(position, false);
  if (list == nullptr) return 0;
  for (const int v : *list) {
    if (v == node) return 1;
  }
  return 0;
}

void ringLoopsResetState() { loops = LoopsState{}; }
