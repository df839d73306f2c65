// ccp_rest.cpp - rest machining in the pocket cycle: reference rings, the rest pass over the rest
// regions, collected pockets per sequence and the cycle's two rest modes.
#include "pocket/ccp_rest.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "framework/output_records.h"
#include "pocket/ccp_fields.h"
#include "pocket/ccp_layers.h"
#include "pocket/ccp_params.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_repair.h"
#include "pocket/contour_tree.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pock_levels.h"
#include "pocket/pock_output.h"
#include "pocket/pock_scale.h"
#include "pocket/rest_file.h"
#include "pocket/rest_regions.h"

namespace {

// Shared counter for collected pockets: ccpCollectPocket raises it once per call and stamps it on
// every contour it adds to POCKET, ccpJoinRunsAtSameStart and ccpRunSequences treat contours with
// equal stamps as one run, and ccpRestResetState sets it back to zero.
struct CcpRestState {
  int pocketSequence = 0;
};
CcpRestState ccpRest;

using Elems = std::vector<ContourElement>;

// One contour of a layer with its elements.
struct Stored {
  ContourHeader header;
  Elems elements;
};

// Succeeds only when both layer calls return the index asked for and the count is not negative;
// the buffer gets at least one slot, so data() is usable for a contour with no elements, and it
// then holds one more element than the header counts.
bool readContour(const char* layer, int i, Elems* buf, ContourHeader* h) {
  if (layerGetHeader(layer, h, i) != i || h->count < 0) return false;
  buf->resize(static_cast<std::size_t>(h->count > 0 ? h->count : 1));
  return layerGetContour(layer, buf->data(), h->count, h, i) == i;
}

// Every contour of a layer, in order; false when one cannot be read.
bool readLayer(const char* layer, std::vector<Stored>* out) {
  out->clear();
  const int n = layerCount(layer);
  for (int i = 0; i < n; ++i) {
    Stored s{};
    // A contour that cannot be read ends the read at once; out then keeps only the contours read
    // before it.
    if (!readContour(layer, i, &s.elements, &s.header)) return false;
    out->push_back(std::move(s));
  }
  return true;
}

// Appends the contours to the layer; false when it refuses one.
bool appendAll(const char* layer, const std::vector<Stored>& contours) {
  for (const Stored& s : contours) {
    ContourHeader h = s.header;
    // The header goes into the layer without an element pointer; the elements are passed as their
    // own argument.
    h.elements = nullptr;
    if (layerInsertContour(layer, s.elements.data(), &h, -1) != 1) return false;
  }
  return true;
}

// Creates the layer afresh with a copy of every contour of from; false when that fails.
bool copyLayer(const char* from, const char* to) {
  std::vector<Stored> all;
  // The source is read in full before the target is created afresh, so from and to may name the
  // same layer without losing its contours.
  return readLayer(from, &all) && layerCreate(to) == 1 && appendAll(to, all);
}

// Whether the host asked to stop at once.
bool stopNow(CycleRecord* cycle) {
  // Besides answering, it marks the cycle as broken off by the user, so each caller only has to
  // leave its loop.
  if (cycle == nullptr || cycle->signal != kCycSignalStopNow) return false;
  cycle->status = kCycStatusUserBreak;
  return true;
}

// The start settings a rest pass or a sequence changes, put back when it ends.
struct StartKeeper {
  // Captures the settings on construction and writes them back in the destructor, so every return
  // path of the owning function, early failures included, leaves the engine as it found it,
  // including the first allowance that restMachining swaps for the rest allowance.
  StartKeeper()
      : set(pockEngine().pockStartSet),
        point(pockEngine().pockStartPoint),
        reach(pockEngine().pockStartReach),
        match(pockEngine().ctreeStartMatch),
        restPass(pockEngine().pockRestPass),
        allowance0(pockAllowances()[0]) {}
  ~StartKeeper() {
    PockEngine& e = pockEngine();
    e.pockStartSet = set;
    e.pockStartPoint = point;
    e.pockStartReach = reach;
    e.ctreeStartMatch = match;
    e.pockRestPass = restPass;
    pockAllowances()[0] = allowance0;
  }
  StartKeeper(const StartKeeper&) = delete;
  StartKeeper& operator=(const StartKeeper&) = delete;
  int set;
  Point2D point;
  double reach;
  CtreeStartMatch match;
  int restPass;
  double allowance0;
};

// The rest file settings, put back when a rest mode ends: the reference rings switch them.
struct RifKeeper {
  // Copies the whole configuration but writes back only the name and the two rest file flags; any
  // other field changed while the mode runs stays changed.
  RifKeeper() : cfg(pockCfg()) {}
  ~RifKeeper() {
    PocketCfgRecord& now = pockCfg();
    std::memcpy(now.rifName, cfg.rifName, sizeof now.rifName);
    now.genRif = cfg.genRif;
    now.evalRif = cfg.evalRif;
  }
  RifKeeper(const RifKeeper&) = delete;
  RifKeeper& operator=(const RifKeeper&) = delete;
  PocketCfgRecord cfg;
};

// The start near a region's reference arc: a tenth of the way from the arc's middle chord point
// through its centre and beyond; the arc becomes the reference circle and the start match is
// taken as found, so that the linkers begin at the ring nearest to that point.
void startAtReference(const ContourElement& arc) {
  PockEngine& e = pockEngine();
  // Midpoint of the chord between the arc's start (p2, p3) and end (p4, p5).
  const Point2D m{(arc.p2 + arc.p4) / 2.0, (arc.p3 + arc.p5) / 2.0};
  restSetReference(arc);
  e.pockStartSet = 1;
  // The centre plus a tenth of the vector from the chord midpoint to the centre: centre (0, 0)
  // with chord midpoint (10, 0) gives the start (-1, 0).
  e.pockStartPoint = Point2D{1.1 * arc.p0 - 0.1 * m.x, 1.1 * arc.p1 - 0.1 * m.y};
  e.pockStartReach = arc.radius;
  e.ctreeStartMatch = CtreeStartMatch{100000.0, -1, 0, {0.0, 0.0}, 1};
}

// Pockets MAIN: the ring strategies with a stepover, the plain rings without one.
int pocketMain() {
  // A step factor above 1e-7 counts as a stepover; at or below it the settings are reset before
  // the plain rings are cut.
  if (pockEngine().pockStepFactor > 1e-7) return pockLevel();
  pockResetSettings();
  return pockLevelSimple();
}

// Sends the message and returns -1, so a caller can report and fail in one return.
int codeFailed(int code) {
  pockMessage(code);
  return -1;
}

// Pockets one rest region: INPUT becomes the region with the ORIG islands inside it, then it is
// pocketed or collected. Returns 1; 0 when the region is too short (code 3255); -1 on failure.
int restPocketRegion(Elems* region, ContourHeader h, double minLength) {
  const int n = static_cast<int>(region->size());
  PockEngine& e = pockEngine();
  // The length leaves out element 0, the region's reference arc, which startAtReference takes
  // below; only the wall after it counts.
  const double wallLength = contLength(region->data() + 1, n - 1);
  // A short region returns 0 rather than -1, so the loop in restMachining goes on to the next
  // region.
  if (n < 2 || wallLength < minLength - e.contTol) {
    pockMessage(kRestCodeRegionShort);
    return 0;
  }
  startAtReference((*region)[0]);
  const int outer = e.ccpOuterOrientation;
  // The region is turned to the cycle's outer orientation before the header flags are set from
  // that orientation.
  if (contOrientation(region->data(), n) != outer) contReverse(region->data(), n);
  const std::uint8_t ccw = outer == 1 ? 1 : 0;
  h.ccw = ccw;
  h.leftSide = ccw;
  contArcsRecentre(region->data(), n);
  h.group = 1;
  h.count = n;
  h.elements = nullptr;
  // INPUT is created afresh holding only this region, then the islands kept in ORIG that lie
  // inside it are added; a failure in any of the three steps gives -1.
  if (layerCreate("INPUT") != 1 || layerInsertContour("INPUT", region->data(), &h, -1) != 1 ||
      restAddIslands("INPUT", region->data(), n, outer) < 0) {
    return -1;
  }
  // With a step strategy the region is only collected into POCKET, to be cut later by
  // ccpRunSequences; without one its levels are cut now.
  if (e.paramStepStrategyPocket != 0) return ccpCollectPocket("INPUT") == 1 ? 1 : -1;
  return ccpPocketLevels(outer) == 1 ? 1 : -1;
}

}  // namespace

void ccpRestResetState() {
  // Both the collect counter and the rest region state go back to their start.
  ccpRest = CcpRestState{};
  restResetState();
}

// ---- the rest pass
// -------------------------------------------------------------------------------

int restMachining(const char* name, double refRadius) {
  // Returns 1 when all regions were handled or the host stopped the run, 0 when the tool is not
  // smaller than the reference, and -1 on failure with a message sent.
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return -1;
  const CcpRecord* r = ccpRecordOf(cycle);
  PockEngine& e = pockEngine();
  RestState& rs = restState();
  const StartKeeper keep;
  // The tolerance is set afresh on each call, so the reduction for small radii below never
  // compounds across calls.
  rs.restTol = kRestTolBase;
  e.pockRestPass = 1;
  // Frees only the working layers; INPUT is put back by the code after the region loop, which the
  // early returns do not reach.
  const auto dropLayers = [] {
    for (const char* layer : {"SPAN", "REST", "ORIG"}) layerFree(layer);
  };
  if (layerCreate("SPAN") != 1) return -1;
  double radius = refRadius;
  // Rings come from the named layer, which is freed once copied into SPAN, or, without a name,
  // from the rest file, which also supplies the radius.
  if (name != nullptr) {
    std::vector<Stored> rings;
    if (!readLayer(name, &rings) || !appendAll("SPAN", rings)) {
      dropLayers();
      return codeFailed(kPockCodeNoMemory);
    }
    layerFree(name);
  } else {
    radius = 0.0;
    if (rifRead("SPAN", &radius) < 0) {
      dropLayers();
      return codeFailed(kRifCodeBadLine);
    }
  }
  if (layerCreate("REST") != 1) {
    dropLayers();
    return codeFailed(kPockCodeNoMemory);
  }
  // Below a radius of 1 the tolerance shrinks to 0.04 times its base value.
  if (radius < 1.0) rs.restTol *= 0.04;
  // Radius 5 with tolerance 0.1 leaves 4.9, so a tool of radius 4.95 ends the pass with 0 and a
  // message, and nothing is cut.
  if (radius - rs.restTol < e.pockToolRadius) {
    pockMessage(kRestCodeToolNotSmaller);
    dropLayers();
    return 0;
  }
  if (const int found = restFindRegions(radius); found < 0) {
    // A failed search must not pass for a finished rest pass.
    dropLayers();
    return codeFailed(found == kRestTableFull ? kRestCodeTooManyContacts : kPockCodeNoMemory);
  }
  // SPAN has served the search and MAIN is no longer needed once the regions are found.
  layerFree("SPAN");
  layerFree("MAIN");
  // ORIG keeps INPUT as it was, because restPocketRegion replaces INPUT with each region and takes
  // the islands from ORIG.
  if (!copyLayer("INPUT", "ORIG")) {
    dropLayers();
    return codeFailed(kPockCodeNoMemory);
  }
  PocketCfgRecord& cfg = pockCfg();
  // The header is written only when the rest file was not already being evaluated; the callers'
  // RifKeeper restores the flag afterwards.
  if (cfg.evalRif == 0) pockWriteHeader();
  cfg.evalRif = 1;
  pockAllowances()[0] = rs.restAllowance;
  // Finding no region is reported but still counts as success.
  if (layerCount("REST") == 0) pockMessage(kRestCodeNoRegion);

  int result = 1;
  Elems region;
  // Regions are taken from the end of REST and each is deleted before it is pocketed, so REST
  // shrinks by one per turn; only a failure stops the loop early.
  while (result == 1 && layerCount("REST") > 0) {
    if (stopNow(cycle)) break;
    ContourHeader h{};
    const int last = layerCount("REST") - 1;
    if (!readContour("REST", last, &region, &h) || layerDeleteContour("REST", last) != 1) {
      result = -1;
      break;
    }
    // Drops the spare slot readContour adds for a contour without elements.
    region.resize(static_cast<std::size_t>(h.count));
    if (restPocketRegion(&region, h, r->rifMinLength) < 0) result = -1;
  }
  // INPUT back as it was, on every way out.
  std::vector<Stored> orig;
  if (!readLayer("ORIG", &orig) || layerCreate("INPUT") != 1 || !appendAll("INPUT", orig)) {
    result = -1;
  }
  dropLayers();
  // Every failure of the loop or the restore is reported as lack of memory, on top of any message
  // sent before.
  if (result < 0) pockMessage(kPockCodeNoMemory);
  return result;
}

// The ring builders run with the rest file name set to REST and generation switched on; the
// callers then hand REST to restMachining. Returns 1, or -1 with a message sent.
int ccpRestReference(double refRadius) {
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return -1;
  PockEngine& e = pockEngine();
  pockResetSettings();
  if (layerCreate("REST") != 1) return -1;
  PocketCfgRecord& cfg = pockCfg();
  const double toolRadius = e.pockToolRadius;
  char name[sizeof cfg.rifName];
  // The old name is saved for restoring; copying 5 bytes writes "REST" with its terminator into
  // the zeroed field.
  std::memcpy(name, cfg.rifName, sizeof name);
  std::memset(cfg.rifName, 0, sizeof cfg.rifName);
  std::memcpy(cfg.rifName, "REST", 5);
  cfg.genRif = 1;
  cfg.evalRif = 0;
  int result = 1;
  // The offsets are built as if the tool had the reference radius; the real radius is put back
  // after the build.
  e.pockToolRadius = refRadius;
  const int side = e.ccpOuterOrientation;
  if (ctreeInit(1) != 1 || ringOffsetIslands(refRadius, pockAllowances(), side) < 0) {
    result = -1;
  } else if (ccpRecordOf(cycle)->stockMode == kCcpStockOff &&
             ringBuildSpans(refRadius, pockAllowances()[0], e.pockStepFactor, side) < 0) {
    result = -1;
  }
  // The ring tree and the helper layers are freed whatever the outcome.
  ctreeFree();
  for (const char* layer : {"SPAN", "GKT", "INSEL"}) layerFree(layer);
  e.pockToolRadius = toolRadius;
  std::memcpy(cfg.rifName, name, sizeof name);
  // The flags end in evaluation mode, not at their old values; the callers' RifKeeper restores
  // those.
  cfg.evalRif = 1;
  cfg.genRif = 0;
  if (result < 0) pockMessage(kPockCodeNoMemory);
  return result;
}

// ---- levels and sequences
// ------------------------------------------------------------------------

int ccpPocketLevels(int orient) {
  // Returns 1 on success and 0 on failure, a stop by the host, or when no cycle is current.
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return 0;
  CcpRecord* r = ccpRecordOf(cycle);
  PockEngine& e = pockEngine();
  r->startExplicit = e.pockStartSet;
  const double top = r->surface;
  const double depth = r->depth;
  PocketLevelList* list = pockLevelListNew(kLayerMaxContours);
  if (list == nullptr) {
    cycSendError(cycle, "103");
    return 0;
  }
  const int n = layerCount("INPUT");
  // k counts only contours whose header could be read, so the list stays dense when some are
  // skipped; each entry spans top down to top minus the depth's magnitude, with the flag 1 only
  // for group 0.
  for (int i = 0, k = 0; i < n; ++i) {
    ContourHeader h{};
    if (layerGetHeader("INPUT", &h, i) != i) continue;
    pockLevelListSet(list, k++, top, top - std::fabs(depth), h.group == 0 ? 1 : 0, i);
  }
  // Consecutive heights bound one level: heights 0, -2, -4 give two levels, 0 to -2 and -2 to -4.
  PocketLevelHeights* heights = ccpLevelHeights(list, r->infeedDepth);
  if (heights == nullptr) {
    pockLevelListFree(list);
    return 0;
  }
  const int partNumber = pockDrillNext();
  const int count = heights->count;
  int result = 1;
  for (int k = 0; k + 1 < count && result == 1; ++k) {
    if (stopNow(cycle)) break;
    const double levelTop = heights->heights[k];
    const double levelBottom = heights->heights[k + 1];
    r->surface = levelTop;
    r->depth = levelTop - levelBottom;
    const int built = ccpMainFromList(cycle, list, "INPUT", levelBottom, orient);
    // A result of 0 ends the levels silently; only a negative one is reported as lack of memory.
    if (built <= 0) {
      if (built < 0) pockMessage(kPockCodeNoMemory);
      result = 0;
    } else {
      pockAllowancesFromLayer("MAIN");
      // The outline's allowance is saved before the wall angle adjusts it, so the rise can be
      // measured.
      const double outerAsBuilt = pockAllowances()[0];
      pockWallAngleAllowance("MAIN");
      // A rest pass keeps the wall's allowance for its region's outline, raised as the wall angle
      // raised the outline's own.
      if (e.pockRestPass != 0) {
        // Rest allowance 0.2, as built 0.5, after the wall angle 0.7: the outline gets 0.2 + 0.2 =
        // 0.4.
        pockAllowances()[0] = restState().restAllowance + (pockAllowances()[0] - outerAsBuilt);
      }
      pockDrillSet(partNumber);
      // Counts the levels still to come after this one: with three heights, 1 for the first level
      // and 0 for the second.
      pockOutput().levelsLeft = count - k - 2;
      if (pocketMain() < 0) result = 0;
    }
    // MAIN is freed after each level, on failure too, so the next level builds it afresh.
    layerFree("MAIN");
  }
  pockLevelHeightsFree(heights);
  pockLevelListFree(list);
  // Each region and sequence starts from the level it was given.
  r->surface = top;
  r->depth = depth;
  return result;
}

int ccpCollectPocket(const char* name) {
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return -1;
  const CcpRecord* r = ccpRecordOf(cycle);
  // All contours collected by one call share the new number, which marks them as one run for the
  // later steps.
  ++ccpRest.pocketSequence;
  std::vector<Stored> all;
  if (!readLayer(name, &all)) return -1;
  for (Stored& s : all) {
    s.header.zTop = r->surface;
    s.header.zBottom = r->surface - r->depth;
    s.header.sequence = static_cast<std::int16_t>(ccpRest.pocketSequence);
  }
  // POCKET must already exist; both rest modes create it before the pass.
  return appendAll("POCKET", all) ? 1 : -1;
}

// Runs are stretches of equal sequence numbers. The first later run whose first contour starts
// within 0.0001 of the current run's first start is moved directly after it: runs A at P, B at Q,
// C at P become A, C, B, and C is then checked next.
int ccpJoinRunsAtSameStart(const char* name) {
  std::vector<Stored> all;
  try {
    if (!readLayer(name, &all)) return -1;
    const auto runEnd = [&all](std::size_t i) {
      std::size_t j = i + 1;
      while (j < all.size() && all[j].header.sequence == all[i].header.sequence) ++j;
      return j;
    };
    const auto startOf = [&all](std::size_t i) {
      // A contour without elements counts as starting at the origin.
      return all[i].header.count > 0 ? contElemStart(all[i].elements[0]) : Point2D{0.0, 0.0};
    };
    for (std::size_t i = 0; i < all.size();) {
      const std::size_t end = runEnd(i);
      const Point2D s = startOf(i);
      for (std::size_t j = end; j < all.size(); j = runEnd(j)) {
        if (all[j].header.count <= 0 || std::fabs(startOf(j).x - s.x) >= 0.0001 ||
            std::fabs(startOf(j).y - s.y) >= 0.0001) {
          continue;
        }
        if (j > end) {
          const std::size_t jEnd = runEnd(j);
          std::vector<Stored> moved(std::make_move_iterator(all.begin() + static_cast<long>(j)),
                                    std::make_move_iterator(all.begin() + static_cast<long>(jEnd)));
          all.erase(all.begin() + static_cast<long>(j), all.begin() + static_cast<long>(jEnd));
          all.insert(all.begin() + static_cast<long>(end), std::make_move_iterator(moved.begin()),
                     std::make_move_iterator(moved.end()));
        }
        break;
      }
      i = end;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The layer is rebuilt from the reordered list; a refused contour leaves it partly filled and
  // returns -1.
  return layerCreate(name) == 1 && appendAll(name, all) ? 1 : -1;
}

// Cuts each run as its own pocket: INPUT holds only the run, the level comes from the run's first
// contour, and the start lies at that contour's first element, its reference arc. INPUT and the
// level are restored at the end; returns 1, or 0 on failure.
int ccpRunSequences(const char* name) {
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return 0;
  CcpRecord* r = ccpRecordOf(cycle);
  const StartKeeper keep;
  const double top = r->surface;
  const double depth = r->depth;
  std::vector<Stored> input;
  std::vector<Stored> all;
  if (!readLayer("INPUT", &input) || !readLayer(name, &all)) return 0;
  int result = 1;
  for (std::size_t i = 0; i < all.size() && result == 1;) {
    if (stopNow(cycle)) break;
    std::size_t end = i + 1;
    while (end < all.size() && all[end].header.sequence == all[i].header.sequence) ++end;
    const std::vector<Stored> run(all.begin() + static_cast<long>(i),
                                  all.begin() + static_cast<long>(end));
    if (layerCreate("INPUT") != 1 || !appendAll("INPUT", run)) {
      result = 0;
      break;
    }
    r->surface = run[0].header.zTop;
    r->depth = run[0].header.zTop - run[0].header.zBottom;
    // A run whose first contour has no elements is not cut.
    if (run[0].header.count > 0) {
      startAtReference(run[0].elements[0]);
      if (ccpPocketLevels(pockEngine().ccpOuterOrientation) != 1) result = 0;
    }
    i = end;
  }
  r->surface = top;
  r->depth = depth;
  if (layerCreate("INPUT") != 1 || !appendAll("INPUT", input)) result = 0;
  return result;
}

// ---- the cycle's rest modes
// ----------------------------------------------------------------------

int ccpRunRestGroups(CycleRecord* cycle, int firstGroup, int lastGroup, int clamps) {
  if (cycle == nullptr) return 0;
  CcpRecord* r = ccpRecordOf(cycle);
  PockEngine& e = pockEngine();
  const RifKeeper keepRif;
  double radius = r->referenceRadius;
  if (r->useReference == 0) {
    if (rifRead(nullptr, &radius) <= 0) {
      pockMessage(kRifCodeBadLine);
      return 0;
    }
    // The file holds output units; the run works in engine units.
    scaleValue(&radius);
  }
  // TEMP keeps INPUT as the source for every group, since the rest pass rewrites INPUT.
  if (!copyLayer("INPUT", "TEMP")) {
    cycSendError(cycle, "103");
    layerFree("TEMP");
    return 0;
  }
  const double savedTop = r->surface;
  const double savedDepth = r->depth;
  int result = 1;
  for (int g = firstGroup; g <= lastGroup && result == 1; ++g) {
    PocketLevelList* list = pockLevelListNew(kLayerMaxContours);
    if (list == nullptr || ccpFillLevelList(r, list, "TEMP", g) < 0) {
      pockLevelListFree(list);
      cycSendError(cycle, "103");
      result = 0;
      break;
    }
    double step = r->infeedDepth;
    double top = 0.0;
    double bottom = 0.0;
    // A group with no contours or no level range is skipped, not failed.
    if (list->count == 0 || pockLevelRange(list, &top, &bottom) != 1) {
      pockLevelListFree(list);
      continue;
    }
    // With no infeed step the group's whole range becomes one level: top 0, bottom -10 gives a
    // step of 10.
    if (step < 0.00001) step = top - bottom;
    PocketLevelHeights* heights = ccpLevelHeights(list, step);
    if (heights == nullptr) {
      pockLevelListFree(list);
      result = 0;
      break;
    }
    const int partNumber = pockDrillNext();
    const bool collect = e.paramStepStrategyPocket != 0;
    // POCKET is created once per group; the rest pass collects into it and the group's pockets are
    // joined and cut after all its levels.
    if (collect && layerCreate("POCKET") != 1) result = 0;
    for (int k = 0; k + 1 < heights->count && result == 1; ++k) {
      if (stopNow(cycle)) {
        result = 0;
        break;
      }
      const double levelTop = heights->heights[k];
      const double levelBottom = heights->heights[k + 1];
      r->surface = levelTop;
      r->depth = levelTop - levelBottom;
      const int built = ccpGroupMainFromList(cycle, list, "TEMP", g, levelBottom, clamps);
      if (built <= 0) {
        if (built < 0) pockMessage(kPockCodeNoMemory);
        result = 0;
      } else if (layerCount("MAIN") == 0) {
        layerFree("MAIN");
        break;  // the group's lower levels hold nothing either
      } else {
        pockDrillSet(partNumber);
        pockAllowancesFromLayer("MAIN");
        // A failed reference leaves what REST holds for the rest pass (code 3020 sent).
        ccpRestReference(radius);
        // Returns 0 when the tool is not smaller than the reference, which does not stop the
        // group.
        if (restMachining("REST", radius) < 0) result = 0;
      }
      layerFree("MAIN");
    }
    if (collect) {
      if (result == 1 &&
          (ccpJoinRunsAtSameStart("POCKET") != 1 || ccpRunSequences("POCKET") != 1)) {
        result = 0;
      }
      layerFree("POCKET");
    }
    pockLevelHeightsFree(heights);
    pockLevelListFree(list);
  }
  r->surface = savedTop;
  r->depth = savedDepth;
  layerFree("TEMP");
  layerFree("REST");
  return result;
}

int ccpRunRestSingle(CycleRecord* cycle) {
  if (cycle == nullptr) return 0;
  CcpRecord* r = ccpRecordOf(cycle);
  const RifKeeper keepRif;
  // The whole of INPUT serves as MAIN, so the single mode is one rest pass over the complete
  // pocket.
  if (!copyLayer("INPUT", "MAIN")) {
    cycSendError(cycle, "103");
    layerFree("MAIN");
    return 0;
  }
  pockAllowancesFromLayer("MAIN");
  // Collected pockets are cut once the pass has collected them all.
  const bool collect = pockEngine().paramStepStrategyPocket != 0;
  if (collect && layerCreate("POCKET") != 1) {
    layerFree("MAIN");
    return 0;
  }
  int pass = 0;
  // The record's reference radius builds the rings first; otherwise restMachining reads both rings
  // and radius from the rest file.
  if (r->useReference != 0) {
    ccpRestReference(r->referenceRadius);
    pass = restMachining("REST", r->referenceRadius);
  } else {
    pass = restMachining(nullptr, 0.0);
  }
  layerFree("MAIN");
  layerFree("REST");
  // A pass that returned 0, the tool not being smaller, still counts as success.
  int result = pass < 0 ? 0 : 1;
  if (collect) {
    if (result == 1 && (ccpJoinRunsAtSameStart("POCKET") != 1 || ccpRunSequences("POCKET") != 1)) {
      result = 0;
    }
    layerFree("POCKET");
  }
  return result;
}
