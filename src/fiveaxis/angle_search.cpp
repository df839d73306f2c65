// angle_search.cpp - window searches over a run and their widening by the other angle: C moved
// across stretches without a tilt window, tilt bumps and shifts over stretches without a C window.
#include "fiveaxis/angle_search.h"

#include <algorithm>
#include <cmath>

#include "fiveaxis/angle_smooth.h"
#include "fiveaxis/angle_windows.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/work_progress.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/holder_query.h"

namespace {

// Steps of a sweep of one angle beyond which no real window lies (C repeats after a turn, tilt
// ends at pi); a sweep over a wider range stops there.
constexpr long kSweepMaxSteps = 100000;
// Bits of Span::flags: set only when the margin on that side holds at least one entry, that is,
// when the stretch does not touch that end of the table.
constexpr int kBitLeftMargin = 1;
constexpr int kBitRightMargin = 2;

// Polled once per entry or per restart, so a stop is noticed between entries rather than inside a
// search.
bool stopRequested() { return out3dCheckBreak() == 1; }

// Entry j of the table belongs to position j of the run, so every public function checks this
// first and returns its failure value when the counts differ or are zero.
bool corresponds(const AxisAngleTable* t, const PathList* run) {
  return t != nullptr && run != nullptr && run->count == t->count && t->count > 0;
}

// The stretch [first, last] grown by kAvoidStretchMargin entries on each side and clipped to the
// table; flags tells which of the two margins exist.
struct Span {
  int first;  // first' and last': the stretch with its margins
  int last;
  int flags;
};

// With margin m, first = 1 gives s.first = 0 with the left bit set; first = 0 gives s.first = 0
// and no left bit, since nothing lies before the table start.
Span marginsOf(const AxisAngleTable& t, int first, int last) {
  Span s{std::max(first - kAvoidStretchMargin, 0),
         std::min(last + kAvoidStretchMargin, t.count - 1), 0};
  if (s.first < first) s.flags |= kBitLeftMargin;
  if (last < s.last) s.flags |= kBitRightMargin;
  return s;
}

// Merges the stretches without a window (kAvoidMergeGap apart), then widens them in order by
// widen(first, last), polling the stop signal. 1 when every stretch was widened; 0 on a stop or at
// the first stretch widen fails on.
template <typename Widen>
int widenBadStretches(AxisAngleTable* table, const Widen& widen) {
  // Merging first lets close stretches be widened as one. The scan then resumes at last + 1, so
  // entries that widen() rewrites behind the cursor are not visited again.
  avoidMergeBadStretches(kAvoidMergeGap, table);
  int first = 0;
  int last = 0;
  while (avoidNextBadStretch(table, &first, &last) == 1) {
    if (stopRequested()) return 0;
    if (!widen(first, last)) return 0;
    first = last + 1;
  }
  return 1;
}

// C of entries i..j linear in the parameter, from ci at entry i to cj at entry j (ci on every
// entry when both have the same parameter).
void interpolateC(AxisAngleTable& t, int i, int j, double ci, double cj) {
  // The weight h runs from 0 at entry i to 1 at entry j. For example, params 2, 3 and 6 with ci =
  // 0 and cj = 1 give C values 0, 0.25 and 1.
  const double pa = t.entries[i].param;
  const double pb = t.entries[j].param;
  for (int k = i; k <= j; ++k) {
    const double h = pb != pa ? (t.entries[k].param - pa) / (pb - pa) : 0.0;
    t.entries[k].c = (1.0 - h) * ci + h * cj;
  }
}

// The closed tilt intervals intersect, so windows that only touch at one end still count as
// overlapping.
bool overlaps(const AngleEntry& a, const AngleEntry& b) {
  return !(a.tiltMax < b.tiltMin || b.tiltMax < a.tiltMin);
}

// The query of the amplitude and point C searches: 1 free; the contact point in *contact.
int contactQuery(double c, double tilt, const Point3D& position, Point3D* axis, Point3D* contact) {
  // contact starts as the position itself, so when avoidAngleCheck() reports checking off, the
  // caller sees a free result and a contact with no offset.
  axisFromAngles(axis, c, tilt);
  *contact = position;
  if (avoidAngleCheck() == 0) return kHolderFree;
  return holderQueryContact(position, *axis, contact);
}

// A tilt at c free inside the entry's window: its ends first, then the halving search.
bool freeTiltAt(double c, const AngleEntry& e, const Point3D& position, double* tilt) {
  // The two window ends are probed before the halving search, so a free end is returned without a
  // search.
  if (avoidProbeAngles(c, e.tiltMin, position) == 1) {
    *tilt = e.tiltMin;
    return true;
  }
  if (avoidProbeAngles(c, e.tiltMax, position) == 1) {
    *tilt = e.tiltMax;
    return true;
  }
  return avoidFindFreeTilt(position, e.tiltMin, e.tiltMax, c, tilt) == 1;
}

// C steps of 0.087 in one direction up to limit: the first C with a free tilt.
bool cSweep(const AngleEntry& e, const Point3D& position, int dir, double limit, double* c,
            double* tilt) {
  // C moves away from e.c by whole steps while the offset stays strictly below limit. With limit
  // 0.2 the offsets 0.087 and 0.174 are tried, then the loop stops. A NaN limit tries nothing.
  for (long i = 1; i <= kSweepMaxSteps; ++i) {
    const double k = static_cast<double>(i) * kAvoidPointCStep;
    if (!(k < limit)) break;
    const double ci = e.c + dir * k;
    if (freeTiltAt(ci, e, position, tilt)) {
      *c = ci;
      return true;
    }
  }
  return false;
}

// Because fmax and fmin return the other operand when one is NaN, a NaN v comes back as lo.
double clampTo(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

// Restart bound of the amplitude and shift loops: twice the entries of the span times the tilt
// steps the room holds (at least one). A loop that alternates between two entries whose searches
// fail in a free sliver narrower than the search step ends here.
long restartBound(int entries, double room) {
  // For example, 5 entries with room 0.12 and a step of 0.05 give ceil(2.4) = 3 steps and a bound
  // of 2·5·3 = 30. Room that is negative or NaN counts as 0 steps, which gives 2·entries. The 1e6
  // cap keeps the product within a long.
  const double steps = std::ceil(std::fmax(room, 0.0) / kAvoidBumpStep);
  const double b = 2.0 * entries * std::fmax(1.0, std::fmin(steps, 1e6));
  return static_cast<long>(b);
}

// One pass of the bump over first'..last' with amplitude a: 1 all windows found; 0 the window
// around the anchor failed; -1 - k: entry k failed.
int bumpPass(AxisAngleTable& t, const PathList& run, const Span& s, int m, const AvoidRamp& r,
             double a, double up, double down) {
  // The anchor gets the raw bumped tilt and an asymmetric search around its C. Every other entry's
  // tilt is clamped into its own window. Only cMin and cMax are written back; tilts change only
  // once a pass succeeds. Windows of entries before a failing k stay rewritten.
  AngleEntry copy = t.entries[m];
  copy.tilt = t.entries[m].tilt + avoidRampValue(&r, t.entries[m].param) * a;
  if (avoidCWindowAround(up, down, run.positions[m], &copy) != 1) return 0;
  t.entries[m].cMin = copy.cMin;
  t.entries[m].cMax = copy.cMax;
  for (int k = s.first; k <= s.last; ++k) {
    if (k == m) continue;
    AngleEntry& e = t.entries[k];
    copy = e;
    copy.tilt = clampTo(e.tilt + avoidRampValue(&r, e.param) * a, e.tiltMin, e.tiltMax);
    if (avoidCWindowAsym(&copy, run.positions[k], up, down) != 1) return -1 - k;
    e.cMin = copy.cMin;
    e.cMax = copy.cMax;
  }
  return 1;
}

// Blends the tilt of a margin and gives each of its entries a symmetric C window.
bool blendMargin(AxisAngleTable& t, const PathList& run, int from, int to, int a, int b, double h) {
  // The tilt eases from entry a's tilt to entry b's with avoidSmoothStep over the parameter, so
  // entry a keeps its own tilt (w = 0). If to < from, nothing is done and the result is true.
  const double pa = t.entries[a].param;
  const double pb = t.entries[b].param;
  const double ta = t.entries[a].tilt;
  const double tb = t.entries[b].tilt;
  for (int j = from; j <= to; ++j) {
    const double w = pb != pa ? (t.entries[j].param - pa) / (pb - pa) : 0.0;
    t.entries[j].tilt = ta + avoidSmoothStep(w) * (tb - ta);
    if (avoidCWindowSym(h, run.positions[j], &t.entries[j]) != 1) return false;
  }
  return true;
}

// One pass of the tilt shift: the anchor's window, then every entry of the stretch at the anchor's
// tilt. Returns -1 all found, 0 the anchor's window failed, else 1 + the first failing entry.
int shiftPass(AxisAngleTable& t, const PathList& run, int m, double tilt, double h, int first,
              int last) {
  // The anchor's window is taken first, from its current C. Then the entries left of it are set
  // outward, then those right of it. Margin entries are not touched here. Since k ≥ 0, a failure
  // code 1 + k is always ≥ 1, which keeps it apart from 0 and −1.
  if (avoidCWindowSymFromC(h, run.positions[m], &t.entries[m]) != 1) return 0;
  for (int k = m - 1; k >= first; --k) {
    t.entries[k].tilt = tilt;
    if (avoidCWindowSym(h, run.positions[k], &t.entries[k]) != 1) return 1 + k;
  }
  for (int k = m + 1; k <= last; ++k) {
    t.entries[k].tilt = tilt;
    if (avoidCWindowSym(h, run.positions[k], &t.entries[k]) != 1) return 1 + k;
  }
  return -1;
}

// The offsets and the C shift of one stretch with its margins.
void shiftStretch(AxisAngleTable& t, int first, int last, const Span& s) {
  // The offsets are read kAvoidMergeGap entries outside the bare stretch and spread across the
  // whole span with its margins. The arguments are passed in the order the two functions declare
  // them.
  double before = 0.0;
  double after = 0.0;
  avoidStretchCOffsets(first, &after, kAvoidMergeGap, &before, &t, last);
  avoidShiftStretchC(s.last, s.first, &t, before, after);
}

}  // namespace

// ---- ramp --------------------------------------------------------------------------------------

AvoidRamp* avoidRampNew(double outer, double inner, double x0, double x1, double x2, double x3) {
  // The record is allocated zeroed and then filled; it belongs to the caller, who releases it with
  // axisFreeRecord.
  auto* r = static_cast<AvoidRamp*>(memAllocZero(sizeof(AvoidRamp)));
  if (r == nullptr) return nullptr;
  *r = AvoidRamp{outer, inner, x0, x1, x2, x3};
  return r;
}

void axisFreeRecord(AvoidRamp* ramp) { memFree(ramp); }

// This is 35f⁴ − 84f⁵ + 70f⁶ − 20f⁷. It gives 0 at f = 0 and 1 at f = 1 (35 − 84 + 70 − 20 = 1),
// and its first three derivatives vanish at both ends. At f = 0.5: 0.0625 · 8 = 0.5.
double avoidSmoothStep(double f) {
  const double f4 = f * f * f * f;
  return f4 * (35.0 + f * (-84.0 + f * (70.0 - 20.0 * f)));
}

// The ramp is outer before x0 and after x3, inner between x1 and x2, and eased by avoidSmoothStep
// on the flanks. d flips every comparison, so the x values may also descend. Example: outer 0,
// inner 1 and x = 0, 1, 3, 4 give 0.5 at x = 0.5, 1 at x = 2 and 0 at x = 4.5.
double avoidRampValue(const AvoidRamp* ramp, double x) {
  if (ramp == nullptr) return 0.0;
  const AvoidRamp& r = *ramp;
  const double d = r.x3 > r.x0 ? 1.0 : -1.0;
  const double u = d * x;
  const bool leftEmpty = std::fabs(r.x1 - r.x0) < kAvoidAngleTol;
  const bool rightEmpty = std::fabs(r.x3 - r.x2) < kAvoidAngleTol;
  // A flank narrower than kAvoidAngleTol counts as empty, and the inner value then reaches right
  // up to that end.
  if (u < d * r.x0 + kAvoidAngleTol) return leftEmpty ? r.inner : r.outer;
  if (u > d * r.x3 - kAvoidAngleTol) return rightEmpty ? r.inner : r.outer;
  if (d * r.x1 < u && u < d * r.x2) return r.inner;
  if (u <= d * r.x1) {
    if (leftEmpty) return r.inner;
    return r.outer + avoidSmoothStep((x - r.x0) / (r.x1 - r.x0)) * (r.inner - r.outer);
  }
  if (rightEmpty) return r.inner;
  return r.inner + avoidSmoothStep((x - r.x2) / (r.x3 - r.x2)) * (r.outer - r.inner);
}

// ---- stretches ---------------------------------------------------------------------------------

int avoidNextBadStretch(const AxisAngleTable* table, int* first, int* last) {
  // Starting at *first (negative values are clamped to 0), the scan finds the next entry with
  // status −1 and extends it to the longest run of −1 entries. Returns 0 and leaves the outputs
  // alone when none remains.
  if (table == nullptr || first == nullptr || last == nullptr) return 0;
  int f = std::max(*first, 0);
  while (f < table->count && table->entries[f].status != -1) ++f;
  if (f >= table->count) return 0;
  int l = f;
  while (l + 1 < table->count && table->entries[l + 1].status == -1) ++l;
  *first = f;
  *last = l;
  return 1;
}

// Gaps narrower than 2·gap between consecutive bad stretches are marked bad. The first stretch is
// also grown back by gap − 1 entries, and a tail shorter than gap is marked bad. Example with gap
// 3: stretches 10..12 and 15..16 become 8..16; a later stretch at 30 stays separate.
void avoidMergeBadStretches(int gap, AxisAngleTable* table) {
  if (table == nullptr) return;
  const int n = table->count;
  int first = 0;
  int last = 0;
  bool any = false;
  int prevEnd = 0;
  while (avoidNextBadStretch(table, &first, &last) == 1) {
    if (!any) prevEnd = first - gap;
    if (first - prevEnd < 2 * gap) {
      for (int k = std::max(prevEnd + 1, 0); k < first; ++k) table->entries[k].status = -1;
    }
    any = true;
    prevEnd = last;
    first = last + 1;
  }
  if (any && prevEnd >= 1 && n - prevEnd < gap) {
    for (int k = prevEnd + 1; k < n; ++k) table->entries[k].status = -1;
  }
}

namespace {
// Returns the C move to the centre of the entry's window, with a result above π wrapped down by
// 2π. It is 0 outside the table or when C already lies in the window.
double offsetAt(const AxisAngleTable& t, int k) {
  if (k < 0 || k >= t.count) return 0.0;
  const AngleEntry& e = t.entries[k];
  if (avoidInCWindow(&e, e.c) == 1) return 0.0;
  double o = (e.cMin + e.cMax) / 2.0 - e.c;
  if (o > kVecPi) o -= kAvoidTwoPi;
  return o;
}
}  // namespace

void avoidStretchCOffsets(int first, double* after, int gap, double* before, AxisAngleTable* table,
                          int last) {
  if (table == nullptr) return;
  if (before != nullptr) *before = offsetAt(*table, first - gap);
  if (after != nullptr) *after = offsetAt(*table, last + gap);
}

// The offset blends linearly in the parameter, from before at first to after at last, and is added
// to each C. The shifted C is kept when the entry has no window (both ends within tolerance of 0)
// or when it falls inside the window; otherwise the window centre is used.
void avoidShiftStretchC(int last, int first, AxisAngleTable* table, double before, double after) {
  if (table == nullptr) return;
  first = std::max(first, 0);
  last = std::min(last, table->count - 1);
  if (first > last) return;
  const double pa = table->entries[first].param;
  const double pb = table->entries[last].param;
  for (int k = first; k <= last; ++k) {
    AngleEntry& e = table->entries[k];
    const double f = pb != pa ? (e.param - pa) / (pb - pa) : 0.0;
    const double g = before * (1.0 - f) + after * f + e.c;
    const bool hasWindow =
        std::fabs(e.cMin) >= kAvoidAngleTol || std::fabs(e.cMax) >= kAvoidAngleTol;
    if (!hasWindow || avoidInCWindow(&e, g) == 1) {
      e.c = g;
    } else {
      e.c = (e.cMin + e.cMax) / 2.0;
    }
    // Every tilt window of the span is reset to the full 0..runTiltMax, so the following tilt
    // search is not held to the old windows.
    e.tiltMin = 0.0;
    e.tiltMax = table->runTiltMax;
  }
}

// ---- tilt windows, widened by C ----------------------------------------------------------------

int avoidTiltWindows(AxisAngleTable* table, PathList* run) {
  // Each entry gets a tilt window. Where it does not overlap its good predecessor, it is
  // recomputed from that predecessor. Entries without a window, or whose window ends at 0, are
  // marked −1. The loop runs to the end so every bad entry is marked, but a stop returns 0 at
  // once.
  if (!corresponds(table, run)) return 0;
  int result = 1;
  WorkShare share(table->count);
  for (int j = 0; j < table->count; ++j) {
    share.at(j);
    if (stopRequested()) return 0;
    AngleEntry& e = table->entries[j];
    int a = avoidTiltWindow(&e, run->positions[j]);
    if (a == 1 && j > 0 && table->entries[j - 1].status != -1 &&
        !overlaps(table->entries[j - 1], e)) {
      a = avoidTiltWindowFromPrev(&table->entries[j - 1], &e, run->positions[j], table->runTiltMax);
    }
    if (a == 0 || std::fabs(e.tiltMax) < kAvoidAngleTol) {
      e.status = -1;
      result = 0;
    }
  }
  avoidCheckTiltOverlap(table);
  return result;
}

// Only neighbours whose windows do not overlap are redone. Returns −1 at the first one that cannot
// be rebuilt; earlier repairs stay in place.
int avoidRepairTiltOverlap(AxisAngleTable* table, PathList* run) {
  if (!corresponds(table, run)) return -1;
  for (int j = 1; j < table->count; ++j) {
    if (overlaps(table->entries[j - 1], table->entries[j])) continue;
    if (avoidTiltWindowFromPrev(&table->entries[j - 1], &table->entries[j], run->positions[j],
                                table->runTiltMax) != 1) {
      return -1;
    }
  }
  return 1;
}

// The entry's own angles are kept when they are free. Otherwise C is swept toward the side of the
// contact, with a limit of cAbove upward or cBelow downward, then the other way. A further
// kAvoidPointCMargin beyond the first free C is taken only when a free tilt exists there too.
int avoidFindCAtPoint(double cAbove, double cBelow, double* outC, double* outTilt,
                      const AngleEntry* entry, const Point3D& position) {
  if (entry == nullptr) return -1;
  const AngleEntry& e = *entry;
  Point3D axis{};
  Point3D contact{};
  if (contactQuery(e.c, e.tilt, position, &axis, &contact) == kHolderFree) {
    if (outC != nullptr) *outC = e.c;
    if (outTilt != nullptr) *outTilt = e.tilt;
    return 1;
  }
  // The side of the contact: a contact at the position itself (nothing known) counts as +1.
  const double s = (contact.x - position.x) * axis.y - (contact.y - position.y) * axis.x;
  int dir = s < 0 ? -1 : 1;
  double c = 0.0;
  double tilt = 0.0;
  if (!cSweep(e, position, dir, dir < 0 ? cBelow : cAbove, &c, &tilt)) {
    dir = -dir;
    if (!cSweep(e, position, dir, dir < 0 ? cBelow : cAbove, &c, &tilt)) return -1;
  }
  // The step moves away from the obstacle in the direction the successful sweep went.
  const double c2 = c + dir * kAvoidPointCMargin;
  double t2 = 0.0;
  if (freeTiltAt(c2, e, position, &t2)) {
    c = c2;
    tilt = t2;
  }
  if (outC != nullptr) *outC = c;
  if (outTilt != nullptr) *outTilt = tilt;
  return 1;
}

// A span end that has no margin gets its C from the point search (the right end retries with π/2
// each way). A margin end keeps its C. C is then interpolated across the span and each tilt window
// redone. The first failing entry is marked −1, and the entries before it keep their new values.
int avoidWidenBStretch(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int last,
                       int flags, int first) {
  if (!corresponds(table, run) || first < 0 || last >= table->count || first > last) return 0;
  const Span s = marginsOf(*table, first, last);
  AngleEntry* en = table->entries;
  double left = en[s.first].c;
  double right = en[s.last].c;
  double unused = 0.0;
  if ((flags & kBitLeftMargin) == 0 &&
      avoidFindCAtPoint(cAbove, cBelow, &left, &unused, &en[s.first], run->positions[s.first]) !=
          1) {
    return 0;
  }
  if ((flags & kBitRightMargin) == 0 &&
      avoidFindCAtPoint(cAbove, cBelow, &right, &unused, &en[s.last], run->positions[s.last]) !=
          1 &&
      avoidFindCAtPoint(kVecPi / 2.0, kVecPi / 2.0, &right, &unused, &en[s.last],
                        run->positions[s.last]) != 1) {
    return 0;
  }
  interpolateC(*table, s.first, s.last, left, right);
  for (int k = s.first; k <= s.last; ++k) {
    en[k].status = 0;
    if (avoidTiltWindow(&en[k], run->positions[k]) != 1) {
      en[k].status = -1;
      return 0;
    }
  }
  return 1;
}

int avoidWidenBByC(AxisAngleTable* table, PathList* run, double cAbove, double cBelow) {
  if (!corresponds(table, run)) return 0;
  return widenBadStretches(table, [&](int first, int last) {
    const Span s = marginsOf(*table, first, last);
    return avoidWidenBStretch(table, run, cAbove, cBelow, last, s.flags, first) == 1;
  });
}

// Any failure returns 0 immediately and leaves the entries already visited changed. Every point
// gets a free C and tilt plus a C window; the C angles are smoothed; then the tilt windows are
// rebuilt from the new C.
int avoidSearchBC(PathList* run, double cAbove, double cBelow, AxisAngleTable* table) {
  if (!corresponds(table, run)) return 0;
  const int n = table->count;
  WorkShare share(2 * n);  // the C of every point, then the tilt windows as many again
  for (int j = 0; j < n; ++j) {
    share.at(j);
    if (stopRequested()) return 0;
    AngleEntry& e = table->entries[j];
    double c = 0.0;
    double tilt = 0.0;
    if (avoidFindCAtPoint(cAbove, cBelow, &c, &tilt, &e, run->positions[j]) != 1) return 0;
    e.c = c;
    e.tilt = tilt;
    if (avoidCWindowAround(cAbove, cBelow, run->positions[j], &e) != 1) return 0;
  }
  if (avoidSmoothCAngles(table, run) < 0) return 0;
  share.at(n, 2 * n, n);
  return avoidTiltWindows(table, run);
}

// Returns the plain tilt-window result when that is 1, when combined is 0, or when entry 0 is bad.
// Otherwise it returns 2 when the C widening succeeds, or when the joint search does. A joint
// search ending at 0 or below returns that value.
int avoidSearchB(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int combined) {
  if (!corresponds(table, run)) return 0;
  WorkShare share(3);  // the tilt windows, their widening by C, the search of C and tilt together
  const int c = avoidTiltWindows(table, run);
  if (c != 0 || combined == 0 || table->entries[0].status == -1) return c;
  share.at(1);
  if (avoidWidenBByC(table, run, cAbove, cBelow) == 0) {
    share.at(2);
    const int r = avoidSearchBC(run, cAbove, cBelow, table);
    if (r <= 0) return r;
  }
  return 2;
}

// i is the last status-1 entry in the run before the first bad entry of the stretch, and j is the
// first status-1 entry in the trailing run. Without one, the neighbour outside the stretch is
// used, or, at a table end, that end entry after a point search. Example: statuses 1,1,−1,0,1 give
// i = first + 1 and j = last.
int avoidBridgeStretchC(AxisAngleTable* table, PathList* run, int first, int last, double cAbove,
                        double cBelow) {
  if (!corresponds(table, run) || first < 0 || last >= table->count || first > last) return 0;
  const int n = table->count;
  AngleEntry* en = table->entries;
  double unused = 0.0;
  int i = -1;
  for (int k = first; k <= last && en[k].status != -1; ++k) {
    if (en[k].status == 1) i = k;
  }
  if (i < 0) {
    i = first - 1;
    if (first == 0) {
      i = 0;
      if (avoidFindCAtPoint(cAbove, cBelow, &en[0].c, &unused, &en[0], run->positions[0]) != 1) {
        return 0;
      }
    }
  }
  int j = -1;
  for (int k = last; k >= first && en[k].status != -1; --k) {
    if (en[k].status == 1) j = k;
  }
  if (j < 0) {
    j = last + 1;
    if (last == n - 1) {
      j = n - 1;
      if (avoidFindCAtPoint(cAbove, cBelow, &en[j].c, &unused, &en[j], run->positions[j]) != 1) {
        return 0;
      }
    }
  }
  interpolateC(*table, i, j, en[i].c, en[j].c);
  return 1;
}

// ---- C windows, widened by tilt bumps ----------------------------------------------------------

int avoidCWindows(AxisAngleTable* table, PathList* run, double cAbove, double cBelow) {
  // Returns −2 once the failures exceed both kAvoidCFailureLimit and half the index reached, which
  // abandons a run failing at most points. Returns 1 only when every window was found and the
  // overlap check returns 1.
  if (!corresponds(table, run)) return 0;
  int failures = 0;
  WorkShare share(table->count);
  for (int j = 0; j < table->count; ++j) {
    share.at(j);
    if (stopRequested()) return 0;
    if (avoidCWindowAsym(&table->entries[j], run->positions[j], cAbove, cBelow) == 1) continue;
    ++failures;
    if (failures > kAvoidCFailureLimit && failures > j / 2) return -2;
  }
  const int overlap = avoidCheckCOverlap(table);
  return failures == 0 && overlap == 1 ? 1 : 0;
}

// The early abandon (−2) becomes −1. Only a result of 0 is widened.
int avoidSearchC(AxisAngleTable* table, PathList* run, double cAbove, double cBelow, int combined) {
  const int r = avoidCWindows(table, run, cAbove, cBelow);
  if (r < 0) return -1;
  if (r == 0 && combined != 0 && avoidWidenCByTilt(table, run, cAbove, cBelow) > 0) return 2;
  return r;
}

// C is shifted toward the neighbours' windows before the bump is searched.
int avoidWidenCStretch(AxisAngleTable* table, PathList* run, int first, int last, double cAbove,
                       double cBelow) {
  if (!corresponds(table, run) || first < 0 || last >= table->count || first > last) return 0;
  const Span s = marginsOf(*table, first, last);
  shiftStretch(*table, first, last, s);
  return avoidTiltBumpStretch(run, cAbove, cBelow, first, last, s.flags, table) == 1 ? 1 : 0;
}

int avoidWidenCByTilt(AxisAngleTable* table, PathList* run, double cAbove, double cBelow) {
  if (!corresponds(table, run)) return 0;
  return widenBadStretches(table, [&](int first, int last) {
    return avoidWidenCStretch(table, run, first, last, cAbove, cBelow) == 1;
  });
}

// Takes the unit direction from the position to the contact, crossed with the axis, and compares
// it with z crossed with the axis. The result is the sign of their dot product (0 counts as +1).
// Returns 0 when the contact lies at the position.
int avoidContactSide(const Point3D& axis, const Point3D& contact, const Point3D& position) {
  const Point3D d = vecSub(contact, position);
  const double r = vecLength(d);
  if (r < kAvoidAngleTol) return 0;
  const Point3D u = vecScale(1.0 / r, d);
  Point3D side{};
  Point3D up{};
  vecCrossUnit(u, axis, &side);
  vecCrossUnit(Point3D{0.0, 0.0, 1.0}, axis, &up);
  return vecDot(side, up) < 0.0 ? -1 : 1;
}

namespace {
// Amplitudes a + dir 0.05 i while dir a < room: the first at which a C is free.
bool amplitudeSweep(const Point3D& position, AngleEntry& e, double rampAt, double from, int dir,
                    double room, double up, double down, double* amplitude) {
  // Amplitudes from + dir·0.05·i are tried while dir·a < room; for example, from 0 with room 0.12
  // tries 0.05 and 0.10. Each tries a free C in [c − down, c + up] at the ramped tilt. On success
  // only e.c and *amplitude change.
  for (long i = 1; i <= kSweepMaxSteps; ++i) {
    const double a = from + dir * kAvoidBumpStep * static_cast<double>(i);
    if (!(dir * a < room)) break;
    const double t = e.tilt + rampAt * a;
    double c = 0.0;
    if (avoidFindFreeC(position, e.c - down, e.c + up, t, &c) == 1) {
      e.c = c;
      *amplitude = a;
      return true;
    }
  }
  return false;
}
}  // namespace

// *amplitude is the start. A start of zero returns 1 at once when the current angles are free;
// otherwise it sweeps toward the contact side, then the other way. A non-zero start only continues
// in its own sign's direction. roomUp limits upward amplitudes and roomDown downward ones.
int avoidFindTiltBump(const Point3D& position, AngleEntry* entry, const AvoidRamp* ramp,
                      double roomDown, double roomUp, double cAbove, double cBelow,
                      double* amplitude) {
  if (entry == nullptr || ramp == nullptr || amplitude == nullptr) return -1;
  AngleEntry& e = *entry;
  const double a0 = *amplitude;
  const double rampAt = avoidRampValue(ramp, e.param);
  int dir = a0 > 0 ? 1 : -1;
  if (a0 == 0.0) {
    Point3D axis{};
    Point3D contact{};
    if (contactQuery(e.c, e.tilt, position, &axis, &contact) == kHolderFree) return 1;
    dir = avoidContactSide(axis, contact, position) > 0 ? 1 : -1;
  }
  if (amplitudeSweep(position, e, rampAt, a0, dir, dir > 0 ? roomUp : roomDown, cAbove, cBelow,
                     amplitude)) {
    return 1;
  }
  if (a0 != 0.0) return -1;
  dir = -dir;
  if (amplitudeSweep(position, e, rampAt, 0.0, dir, dir > 0 ? roomUp : roomDown, cAbove, cBelow,
                     amplitude)) {
    return 1;
  }
  return -1;
}

// The room is the largest gap between tilt and window end across the span. The ramp is 0 outside
// the span, 1 over the stretch and eased over the margins. A failing entry becomes the anchor and
// its bump search starts from the current amplitude. On success every tilt is bumped and clamped,
// and the status set to 0.
int avoidTiltBumpStretch(PathList* run, double cAbove, double cBelow, int first, int last,
                         int flags, AxisAngleTable* table) {
  (void)flags;  // the margins follow from first and last; an empty one gives an empty flank
  if (!corresponds(table, run) || first < 0 || last >= table->count || first > last) return 0;
  AxisAngleTable& t = *table;
  const Span s = marginsOf(t, first, last);
  AngleEntry* en = t.entries;
  double dn = 0.0;
  double upw = 0.0;
  for (int k = s.first; k <= s.last; ++k) {
    dn = std::fmax(dn, en[k].tilt - en[k].tiltMin);
    upw = std::fmax(upw, en[k].tiltMax - en[k].tilt);
  }
  AvoidRamp* ramp =
      avoidRampNew(0.0, 1.0, en[s.first].param, en[first].param, en[last].param, en[s.last].param);
  if (ramp == nullptr) return 0;
  // The anchor is the middle entry, rounded down: first 4 and last 9 give 6.
  int m = (first + last) / 2;
  double a = 0.0;
  int result = 0;
  if (avoidFindTiltBump(run->positions[m], &en[m], ramp, dn, upw, cAbove, cBelow, &a) == 1) {
    const long bound = restartBound(s.last - s.first + 1, std::fmax(dn, upw));
    for (long restart = 0; restart <= bound && !stopRequested(); ++restart) {
      const int pass = bumpPass(t, *run, s, m, *ramp, a, cAbove, cBelow);
      if (pass == 1) {
        result = 1;
        break;
      }
      if (pass == 0) break;
      // Decodes the failure code −1 − k back to entry k.
      m = -1 - pass;
      if (avoidFindTiltBump(run->positions[m], &en[m], ramp, dn, upw, cAbove, cBelow, &a) != 1) {
        break;
      }
    }
  }
  if (result == 1) {
    for (int k = s.first; k <= s.last; ++k) {
      en[k].tilt =
          clampTo(en[k].tilt + avoidRampValue(ramp, en[k].param) * a, en[k].tiltMin, en[k].tiltMax);
      en[k].status = 0;
    }
  }
  // Reached on every path after the allocation, so the ramp is released whether the bump succeeded
  // or not.
  axisFreeRecord(ramp);
  return result;
}

// ---- symmetric C windows, widened by tilt shifts -----------------------------------------------

int avoidCWindowsSymAll(AxisAngleTable* table, PathList* run, double halfWidth) {
  // Every entry is tried even after a failure, so all windows are refreshed; only a stop returns
  // early.
  if (!corresponds(table, run)) return 0;
  bool all = true;
  for (int j = 0; j < table->count; ++j) {
    if (stopRequested()) return 0;
    if (avoidCWindowSym(halfWidth, run->positions[j], &table->entries[j]) != 1) all = false;
  }
  const int overlap = avoidCheckCOverlap(table);
  return all && overlap == 1 ? 1 : 0;
}

// Returns 2 when a failed search was widened by tilt shifts, else the plain result.
int avoidSearchAngles(AxisAngleTable* table, PathList* run, double halfWidth, int widen) {
  const int r = avoidCWindowsSymAll(table, run, halfWidth);
  if (r == 0 && widen != 0 && avoidWidenCSymByTilt(table, run, halfWidth) == 1) return 2;
  return r;
}

int avoidWidenCSymByTilt(AxisAngleTable* table, PathList* run, double halfWidth) {
  if (!corresponds(table, run)) return 0;
  return widenBadStretches(table, [&](int first, int last) {
    const Span s = marginsOf(*table, first, last);
    shiftStretch(*table, first, last, s);
    return avoidTiltShiftStretch(s.flags, table, run, halfWidth, first, last) == 1;
  });
}

namespace {
// A free C within halfWidth of c0 at tilt tt: true with *t = tt and *c that C.
bool freeCAtTilt(const Point3D& position, double c0, double halfWidth, double tt, double* t,
                 double* c) {
  // The outputs are written only on success, so a failed try leaves the caller's tilt and C as
  // they were.
  double cc = 0.0;
  if (avoidFindFreeC(position, c0 - halfWidth, c0 + halfWidth, tt, &cc) != 1) return false;
  *t = tt;
  *c = cc;
  return true;
}
}  // namespace

// Tilts are tried nearest first, the lower before the upper, each within [lo, hi]. The search ends
// when both sides have left the window, or after kSweepMaxSteps.
int avoidFindTiltAlternating(const Point3D& position, double halfWidth, double lo, double hi,
                             double* t, double* c) {
  if (t == nullptr || c == nullptr) return -1;
  const double t0 = *t;
  const double c0 = *c;
  for (long i = 1; i <= kSweepMaxSteps; ++i) {
    const double k = kAvoidBumpStep * static_cast<double>(i);
    if (!(t0 + k < hi || t0 - k > lo)) return -1;  // both sides beyond the window (or NaN)
    for (const double tt : {t0 - k, t0 + k}) {
      if (tt < lo || tt > hi) continue;
      if (freeCAtTilt(position, c0, halfWidth, tt, t, c)) return 1;
    }
  }
  return -1;
}

// Tilts are stepped away from *t in one direction only while they stay strictly inside (lo, hi).
int avoidFindTiltStep(double halfWidth, double lo, double hi, int d, double* t, double* c,
                      const Point3D& position) {
  if (t == nullptr || c == nullptr) return -1;
  const double t0 = *t;
  const double c0 = *c;
  const double dir = d < 0 ? -1.0 : 1.0;
  for (long i = 1; i <= kSweepMaxSteps; ++i) {
    const double tt = t0 + dir * kAvoidBumpStep * static_cast<double>(i);
    if (d < 0 ? !(tt > lo) : !(tt < hi)) break;
    if (freeCAtTilt(position, c0, halfWidth, tt, t, c)) return 1;
  }
  return -1;
}

// The middle entry is moved to the nearest tilt with a free C, and d records which way it went.
// Each pass then sets the stretch to the anchor's tilt. A failing entry becomes the anchor, and
// stepping continues from the last found tilt and C. A full pass also blends the existing margins
// (the right one only after the left succeeded).
int avoidTiltShiftStretch(int flags, AxisAngleTable* table, PathList* run, double halfWidth,
                          int first, int last) {
  if (!corresponds(table, run) || first < 0 || last >= table->count || first > last) return 0;
  AxisAngleTable& tb = *table;
  AngleEntry* en = tb.entries;
  const Span s = marginsOf(tb, first, last);
  int m = (first + last) / 2;
  double t = en[m].tilt;
  double c = en[m].c;
  if (avoidFindTiltAlternating(run->positions[m], halfWidth, en[m].tiltMin, en[m].tiltMax, &t,
                               &c) != 1) {
    return 0;
  }
  const int d = t > en[m].tilt ? 1 : -1;
  en[m].tilt = t;
  en[m].c = c;
  // The bound uses the union of the span's tilt windows, the widest range any anchor can step
  // through.
  double lo = en[s.first].tiltMin;
  double hi = en[s.first].tiltMax;
  for (int k = s.first; k <= s.last; ++k) {
    lo = std::fmin(lo, en[k].tiltMin);
    hi = std::fmax(hi, en[k].tiltMax);
  }
  // The anchor's tilt only moves in direction d, at least one step per restart.
  const long bound = restartBound(s.last - s.first + 1, hi - lo);
  for (long restart = 0; restart <= bound && !stopRequested(); ++restart) {
    const int pass = shiftPass(tb, *run, m, t, halfWidth, first, last);
    if (pass == 0) return 0;
    if (pass > 0) {
      m = pass - 1;
    } else {
      const bool leftOk = (flags & kBitLeftMargin) == 0 ||
                          blendMargin(tb, *run, s.first, first - 1, s.first, first, halfWidth);
      const bool rightOk =
          leftOk && ((flags & kBitRightMargin) == 0 ||
                     blendMargin(tb, *run, last, s.last - 1, last, s.last, halfWidth));
      if (leftOk && rightOk) {
        for (int k = s.first; k <= s.last; ++k) en[k].status = 0;
        return 1;
      }
      // The margins failed, so stepping restarts from the anchor's own angles in the same
      // direction.
      t = en[m].tilt;
      c = en[m].c;
    }
    if (avoidFindTiltStep(halfWidth, en[m].tiltMin, en[m].tiltMax, d, &t, &c, run->positions[m]) !=
        1) {
      return 0;
    }
    en[m].tilt = t;
    en[m].c = c;
  }
  // Reached when the restarts are used up or a stop was requested.
  return 0;
}
