// pock_level.cpp - per-level pocketing: MAIN prepared and handed to the level strategy, collected
// output written reversed; the wall-angle allowances, the marking near the outer boundary, the
// full-circle test, and the contour-parallel level strategies (rings built and linked).
#include "pocket/pock_level.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "pocket/ccp_fields.h"
#include "pocket/ccp_params.h"
#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_tree.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/link_search.h"
#include "pocket/offset_rings.h"
#include "pocket/open_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_output.h"
#include "pocket/pocket_grouping.h"
#include "pocket/ring_linker.h"
#include "pocket/ring_rest.h"
#include "pocket/zigzag_stripes.h"

namespace {
struct LevelState {
  PockLevelObserver observer = nullptr;
  int cutRegionsOn = 0;
};
LevelState levelState;

// Tolerances of the full-circle test and of the marking near the first contour.
constexpr double kCircleTol = 0.0001;
constexpr double kNearFirst = 0.07;
}  // namespace

int pockCutRegionsOn() { return levelState.cutRegionsOn; }

int pockLevel() {
  if (levelState.observer != nullptr) levelState.observer();
  PockEngine& eng = pockEngine();
  PockOutputState& out = pockOutput();
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return -1;
  CcpRecord* r = ccpRecordOf(cycle);
  eng.offsetStrict = 1;
  if (eng.paramPocketContour != 0) {
    pockRunListFree(out.pockPocketRuns);
    out.pockPocketRuns = pockRunsOfLayer("MAIN");
  }
  if (eng.pockStockMode != 0 && eng.pockStockOnly == 0 && r->stockMode != kCcpStockForce) {
    r->approachType = 0;
  }
  if (eng.pockDirectLinking == 0 && eng.pockStartSet == 0) {
    Point2D centre{};
    if (layerIsCircle("MAIN", &centre) == 1) {
      eng.pockStartPoint = centre;
      eng.pockStartSet = 1;
    }
  }
  pockResetSettings();
  const bool wide = r->infeedLength > r->toolDiameter / 2.0 || r->filletRadius > eng.contTol;
  const bool regions = (r->completePocket != 0 && wide) ||
                       (r->considerToolType != 0 && r->infeedLength > 0.3 * r->toolDiameter);
  levelState.cutRegionsOn =
      regions && (eng.pockStockMode == 0 || r->infeedLength >= 0.2 * r->toolDiameter) ? 1 : 0;
  if (ringCutLayersEnable(levelState.cutRegionsOn) < 0) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
  out.pockStartCount = 0;
  // Collection runs per level: every level of a run is written reversed.
  if (eng.pockCollectOutput != 0) {
    pockCollectStart();
  } else if (eng.pockStrategyStockOutin != 0) {
    pockListFree(out.pockCollected);
    out.pockCollected = pockListNew(kPockCollectCapacity);
  }
  int result = 0;
  switch (r->strategy) {
    case kCcpStrategyAxisParallel: result = zigzagLevel(); break;
    case kCcpStrategyStockOutin:
      if (r->allowSingleCut != 0) {
        eng.paramAllowSingleCut = r->allowSingleCut;
        eng.paramSingleCutOverlap = r->singleCutOverlapFactor;
      }
      result = pockLevelFromStart();
      break;
    case kCcpStrategyOpenPocket: result = pockLevelOrdered(); break;
    default: result = pockLevelFull(); break;
  }
  ringCutLayersFree();
  if (out.pockCollecting != 0) pockFlushList();
  pockListFree(out.pockCollected);
  out.pockCollected = nullptr;
  out.pockCollecting = 0;
  if (eng.paramPocketContour != 0) {
    pockRunListFree(out.pockPocketRuns);
    out.pockPocketRuns = nullptr;
    if (out.pockOnPocket != 0) pockMarkPocketRun(0);
  }
  return result;
}

int pockWallAngleAllowance(const char* name) {
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return 0;
  const CcpRecord* r = ccpRecordOf(cycle);
  if (std::fabs(r->wallAngle) < kCcpWallAngleMin) return 0;
  const double w = r->wallAngle * 2.0 * std::numbers::pi / 360.0;
  const double f = pockEngine().scaleFactor;
  const double factor = std::fabs(f - 1.0) < 0.00001 || !(f > 0.0) ? 1.0 : f;
  double c = 0.0;
  if (r->toolType == kCcpToolBall) c = r->toolDiameter / factor / 2.0;
  if (r->toolType == kCcpToolRadius) c = r->cornerRadius / factor;
  const double bottom = r->surface - r->depth;
  const int n = layerCount(name);
  double* allowances = pockAllowances();
  for (int i = 0; i < n; ++i) {
    ContourHeader h{};
    if (layerGetHeader(name, &h, i) != i || h.zTop < bottom) continue;
    const double add =
        (std::tan(w) * (h.zTop - bottom - (1.0 - std::sin(w)) * c) - (1.0 - std::cos(w)) * c) *
        factor;
    h.allowance += add;
    if (i < kPockAllowanceRoom) allowances[i] = h.allowance;
    layerSetHeader(name, &h, i);
  }
  return 1;
}

int layerIsCircle(const char* name, Point2D* centre) {
  if (layerCount(name) != 1) return 0;
  ContourHeader h{};
  if (layerGetHeader(name, &h, 0) != 0 || h.count <= 0) return 0;
  std::vector<ContourElement> e(static_cast<std::size_t>(h.count));
  if (layerGetContour(name, e.data(), h.count, &h, 0) != 0) return 0;
  const ContourElement& a = e[0];
  for (const ContourElement& x : e) {
    if (x.type != kContArc || x.dir != a.dir || std::fabs(x.p0 - a.p0) > kCircleTol ||
        std::fabs(x.p1 - a.p1) > kCircleTol || std::fabs(x.radius - a.radius) > kCircleTol) {
      return 0;
    }
  }
  if (centre != nullptr) *centre = Point2D{a.p0, a.p1};
  return 1;
}

int layerMarkNearFirst(const char* name) {
  const int n = layerCount(name);
  if (n < 2) return 0;
  ContourHeader fh{};
  if (layerGetHeader(name, &fh, 0) != 0) return -1;
  std::vector<ContourElement> first(static_cast<std::size_t>(fh.count > 0 ? fh.count : 1));
  if (layerGetContour(name, first.data(), fh.count, &fh, 0) != 0) return -1;
  for (int i = 1; i < n; ++i) {
    ContourHeader h{};
    if (layerGetHeader(name, &h, i) != i) return -1;
    std::vector<ContourElement> e(static_cast<std::size_t>(h.count > 0 ? h.count : 1));
    if (layerGetContour(name, e.data(), h.count, &h, i) != i) return -1;
    for (int k = 0; k < h.count; ++k) {
      Point2D mid{};
      if (contElemPoint(e[static_cast<std::size_t>(k)], &mid, 3) != 1) continue;
      if (contMinDistance(mid, first.data(), fh.count) < kNearFirst ||
          contWinding(first.data(), fh.count, mid) == 0) {
        e[static_cast<std::size_t>(k)].tag = kContTagOpen;
      }
    }
    if (layerReplaceContour(name, e.data(), &h, i) != 1) return -1;
  }
  return 1;
}

void pockLevelSetObserver(PockLevelObserver observer) { levelState.observer = observer; }

void pockLevelRunReset() {
  const PockLevelObserver keep = levelState.observer;
  levelState = LevelState{};
  levelState.observer = keep;
  ringOpenResetState();
  pockEdgeMovementReset();
  zigzagResetState();
}

void pockLevelResetState() {
  levelState = LevelState{};
  ringOpenResetState();
  pockEdgeMovementReset();
  zigzagResetState();
}

// ---- contour-parallel levels -------------------------------------------------------------------

namespace {

// Frees the ring layers after a failed ring pass.
void freeRingLayers() {
  for (const char* layer : {"SPAN", "GKT", "MAIN", "INSEL"}) layerFree(layer);
}

// The level's failure: code 3020 unless the failing step told its cause (a dense outline's offset,
// an element limit) or the run stops, the tree freed, -1.
int levelFailed() {
  pockMessageUnexplained(kPockCodeNoMemory);
  ctreeFree();
  return -1;
}

// Keeps the run's stepover factor while a level fits its own: every level starts from the factor
// the settings gave.
struct StepFactorKeeper {
  StepFactorKeeper() : factor(pockEngine().pockStepFactor) {}
  ~StepFactorKeeper() { pockEngine().pockStepFactor = factor; }
  StepFactorKeeper(const StepFactorKeeper&) = delete;
  StepFactorKeeper& operator=(const StepFactorKeeper&) = delete;
  double factor;
};

// The next open node to link: the shallowest with direct linking, else the deepest.
int nextOpenNode() {
  return pockEngine().pockDirectLinking != 0 ? ctreePickShallowest() : ctreePickDeepest();
}

int linkTree(int start, double step, int flag) {
  return pockEngine().pockDirectLinking != 0 ? linkRingsDirect(start, step, 0)
                                             : linkRingsSpiral(start, step, flag);
}

}  // namespace

int pockKeepFirstTreeOnly() {
  const PockEngine& eng = pockEngine();
  return eng.ctreeStartMatch.found != 0 && eng.pockDirectLinking == 0 && eng.pockStockMode == 0 &&
                 eng.pockRetractEachPlane == 1
             ? 1
             : 0;
}

int pockDirectStepCount(double gap, double step) {
  if (!(step > 0.0) || !std::isfinite(gap)) return 1;
  const double q = std::floor(gap / step);
  if (!(q >= 0.0) || q > 1e9) return 1;
  return static_cast<int>(q) + 1;
}

namespace {

// One full level: its settings as it begins and what its steps leave for the next.
struct FullLevel {
  bool stock = false;
  bool single = false;
  bool open = false;  // several contours in stock mode: rings grown outward from the part
  bool keepFirstTreeOnly = false;
  bool keepPocket = false;  // the pocket is kept for the rest passes
  bool wide = false;        // the step as the level begins exceeds the tool radius
  bool rest = false;        // the rest passes follow the links
  double r = 0;
  double allow = 0;
  double step = 0;
  int side = 0;
  int rings = 0;  // the result of the successive rings
  RingRestPocket pocket;
};

FullLevel fullLevelOf(const PockEngine& eng) {
  FullLevel f;
  f.stock = eng.pockStockMode != 0;
  f.single = layerCount("MAIN") == 1;
  f.open = f.stock && !f.single;
  f.keepFirstTreeOnly = pockKeepFirstTreeOnly() == 1;
  // Rings further apart than the tool radius, or rings that stop early at any stepover, leave
  // stock between them: the pocket is kept for the passes that clear what the rings leave.
  f.keepPocket = !f.stock && eng.pockSplitPath == 0;
  f.wide = ringRestNeeded(eng.pockStepFactor) == 1;
  f.r = eng.pockToolRadius;
  f.allow = pockAllowances()[0];
  f.side = eng.ccpOuterOrientation;
  return f;
}

// The cutter's corner radius in the engine's lengths: a ball's is the tool radius, a radius
// mill's its corner radius, any other cutter's 0.
double levelCornerRadius() {
  CycleRecord* cycle = ccpCurrent();
  if (cycle == nullptr) return 0.0;
  const CcpRecord* r = ccpRecordOf(cycle);
  if (r->toolType == kCcpToolBall) return pockEngine().pockToolRadius;
  return r->toolType == kCcpToolRadius ? r->cornerRadius : 0.0;
}

// The island rings, or in stock mode with several contours the rings about the part. Returns 0
// or more; -1 when they fail.
int fullIslandRings(const FullLevel& f) {
  if (f.open) return ringOffsetMainOpen(f.r, pockAllowances(), f.side);
  if (f.stock && (layerReverseAll("MAIN") < 0 || layerRetagByIndex("MAIN") < 0)) return -1;
  return ringOffsetIslands(f.r, pockAllowances(), f.side);
}

// The step of the successive rings: with direct linking, n equal steps fill the narrowest gap
// between the boundary rings and the island rings (the factor stays fitted for this level).
double fullStep(const FullLevel& f) {
  PockEngine& eng = pockEngine();
  double step = 2.0 * eng.pockStepFactor * f.r;
  if (eng.pockDirectLinking != 0) {
    const double g = pockSpanIslandGap() - 0.05;
    const int n = pockDirectStepCount(g, step);
    if (n > 1) {
      eng.pockStepFactor = g / (f.r * n * 2.0);
      step = 2.0 * eng.pockStepFactor * f.r;
    }
  }
  return step;
}

// Every ring of the level built into the tree: island rings, boundary rings, the split path's
// first pass, the successive rings. Returns 0 or more (the successive rings' result, also in
// f.rings); -1 when they failed (code 3020 sent, the tree freed).
int fullBuildRings(FullLevel& f) {
  const PockEngine& eng = pockEngine();
  if (fullIslandRings(f) < 0) return levelFailed();
  const int spans = f.open ? ringOpenFinal(f.r, f.side)
                           : ringBuildSpans(f.r, f.allow, eng.pockStepFactor, f.side);
  if (spans < 0) {
    freeRingLayers();
    ringCutLayersFree();
    return levelFailed();
  }
  const double first = 2.0 * eng.pockStepFactor * f.r;
  if (eng.pockSplitPath != 0 &&
      (ringBuildSuccessive(first, f.side, 1) < 0 || ringRegroupGkt(first, f.side) < 0)) {
    freeRingLayers();
    return levelFailed();
  }
  f.step = fullStep(f);
  pockSetEdgeMovement(f.r, f.step, f.side);
  f.rings = f.open ? ringOpenSpanPasses(f.step, f.side) : ringBuildSuccessive(f.step, f.side, 0);
  if (f.rings < 0) {
    freeRingLayers();
    return levelFailed();
  }
  return f.rings;
}

// Whether the rest passes follow: above 0.5 D, and where rings stopped early at any stepover.
// Without a copy of the pocket to find what they left, the level fails rather than leave it
// standing. Returns 1 when they follow, 0 when not, -1 when the level failed.
int fullRestDecision(FullLevel& f) {
  const PockEngine& eng = pockEngine();
  f.rest = (f.keepPocket && f.wide) || (!f.open && ringStoppedEarly() == 1);
  if (f.rest && !f.keepPocket) {
    pockMessage(kOffsetCodeFailed);
    return levelFailed();
  }
  f.pocket.stepFactor = eng.pockStepFactor;
  f.pocket.cornerRadius = levelCornerRadius();
  return f.rest ? 1 : 0;
}

// The node the first tree starts at: the start ring's, else the shallowest with direct linking,
// else the deepest, turned to start in its longest line (outside stock mode). kNoRing when no
// ring was built at all; -1 when a start ring is matched or a shallowest is sought and none is
// found.
constexpr int kNoRing = -100;
int fullStartNode(const FullLevel& f) {
  const PockEngine& eng = pockEngine();
  if (eng.ctreeStartMatch.found != 0) return eng.ctreeStartMatch.node;
  if (eng.pockDirectLinking != 0) return ctreePickShallowest();
  const int start = ctreePickDeepest();
  if (start < 0) return kNoRing;
  if (!f.stock) pockRotateToLongestLine(start);
  return start;
}

// Links the tree of start, then every further tree (unless the level is entered at its start
// ring only; a rest pass of the cycle links every tree). In stock mode the stock alone is cut from
// its own ring, which runs open where it leaves the stock. Returns the last linker result; -1
// when a link failed (the level failed).
int fullLinkTrees(const FullLevel& f, int start) {
  PockEngine& eng = pockEngine();
  const int flag = f.stock && f.single ? 1 : 0;
  if (f.stock) {
    eng.ctreeStartMatch.found = 0;
    if (f.single) start = 0;
    if (ringMarkOutsideInsel(start, f.side, eng.pockStockTolerance) < 0) return levelFailed();
  }
  int result = linkTree(start, f.step, flag);
  if (result < 0) return levelFailed();
  if (eng.pockSplitPath != 0) pockFlushList();
  const bool further = eng.pockRestPass != 0 || !f.keepFirstTreeOnly;
  for (int node = further ? nextOpenNode() : -1; node >= 0; node = nextOpenNode()) {
    pockMessage(kPockCodeNextTree);
    if (eng.pockSplitPath != 0) pockCollectStart();
    if (eng.pockDirectLinking == 0 && !f.stock) pockRotateToLongestLine(node);
    eng.ctreeStartMatch.found = 0;
    pockOutput().pockNewStart = 1;
    result = linkTree(node, f.step, flag);
    if (result < 0) return levelFailed();
    if (eng.pockSplitPath != 0) pockFlushList();
  }
  return result;
}

}  // namespace

int pockLevelFull() {
  const StepFactorKeeper keeper;
  FullLevel f = fullLevelOf(pockEngine());
  if (ctreeInit(1) != 1) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
  pockWriteHeader();
  if (layerCount("MAIN") > 40) pockSortIslandsByDistance("MAIN");
  if (f.keepPocket &&
      ringRestSnapshot("MAIN", f.r, pockAllowances(), kPockAllowanceRoom, &f.pocket) < 0) {
    return levelFailed();
  }
  if (fullBuildRings(f) < 0 || fullRestDecision(f) < 0) return -1;
  linkRelateTree(f.r + f.allow, f.step);
  // With split paths the outermost rings and the rings just inside them are separate finishing
  // passes; the rest is collected and written tree by tree.
  if (pockEngine().pockSplitPath != 0) {
    if (pockOutputFullPass() < 0 || pockOutputLeaves() < 0) {
      ctreeFree();
      return -1;
    }
    pockCollectStart();
  }
  const int start = fullStartNode(f);
  int result = f.rings;
  if (start < 0) {
    pockMessage(kPockCodeToolTooBig);
  }
  if (start >= 0) {
    result = fullLinkTrees(f, start);
    if (result < 0) return -1;
    if (f.rest && ringRestPasses(f.pocket) < 0) return levelFailed();
  }
  ctreeFree();
  pockWriteLevelEnd();
  return result;
}

int pockLevelSimple() {
  if (levelState.observer != nullptr) levelState.observer();
  PockEngine& eng = pockEngine();
  const bool stock = eng.pockStockMode != 0;
  const int m = layerCount("MAIN");
  const double r = eng.pockToolRadius;
  const int side = eng.ccpOuterOrientation;
  const double step = 2.0 * eng.pockStepFactor * r;
  if (ctreeInit(1) != 1) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
  pockWriteHeader();
  if (ringOffsetIslands(r, pockAllowances(), side) < 0) return levelFailed();
  const int spans = ringBuildSpans(r, pockAllowances()[0], eng.pockStepFactor, side);
  if (spans < 0) {
    freeRingLayers();
    return levelFailed();
  }
  ctreeFree();
  // The island rings join the boundary rings; every ring becomes a node of its own.
  std::vector<ContourElement> e;
  for (int k = layerCount("INSEL") - 1; k >= 0; k = layerCount("INSEL") - 1) {
    ContourHeader h{};
    if (layerGetHeader("INSEL", &h, k) != k) break;
    e.resize(static_cast<std::size_t>(h.count > 0 ? h.count : 1));
    if (layerGetContour("INSEL", e.data(), h.count, &h, k) != k ||
        layerInsertContour("SPAN", e.data(), &h, -1) != 1) {
      return levelFailed();
    }
    layerDeleteContour("INSEL", k);
  }
  if (ctreeInit(1) != 1) {
    pockMessage(kPockCodeNoMemory);
    return -1;
  }
  for (int k = 0; k < layerCount("SPAN"); ++k) {
    ContourHeader h{};
    if (layerGetHeader("SPAN", &h, k) != k) continue;
    e.resize(static_cast<std::size_t>(h.count > 0 ? h.count : 1));
    if (layerGetContour("SPAN", e.data(), h.count, &h, k) != k) continue;
    if (ctreeAdd(e.data(), &h, 0, 0) < 0) return levelFailed();
  }
  int start = eng.ctreeStartMatch.found != 0 ? eng.ctreeStartMatch.node : ctreePickDeepest();
  int flag = 0;
  if (start >= 0 && stock) {
    eng.ctreeStartMatch.found = 0;
    if (m == 1) {
      start = 0;
      flag = 1;
    }
  }
  if (start < 0) {
    pockMessage(kPockCodeToolTooBig);
  } else {
    if (linkRingsSpiral(start, step, flag) < 0) return levelFailed();
    for (int node = ctreePickDeepest(); node >= 0; node = ctreePickDeepest()) {
      eng.ctreeStartMatch.found = 0;
      pockOutput().pockNewStart = 1;
      if (linkRingsSpiral(node, step, flag) < 0) break;
    }
  }
  ctreeFree();
  pockWriteLevelEnd();
  return spans;
}

int pockRotateToLongestLine(int node) {
  ContourTreeNode* t = ctreeNodeAt(node);
  if (t == nullptr || t->count <= 0) return -1;
  const int n = t->count;
  std::vector<ContourElement> e(static_cast<std::size_t>(n));
  if (ctreeGetElems(e.data(), n, t->block) != 1) return -1;
  int best = -1;
  double longest = 0.0;
  for (int i = 0; i < n; ++i) {
    if (e[static_cast<std::size_t>(i)].type != kContLine) continue;
    const double len = contElemLength(e[static_cast<std::size_t>(i)]);
    if (best < 0 || len > longest) {
      best = i;
      longest = len;
    }
  }
  if (best < 0 || longest < pockEngine().pockToolRadius) return 0;
  const ContourElement& line = e[static_cast<std::size_t>(best)];
  const Point2D mid{(line.p0 + line.p2) / 2.0, (line.p1 + line.p3) / 2.0};
  std::vector<ContourElement> rotated;
  rotated.reserve(static_cast<std::size_t>(n) + 1);
  rotated.push_back(contMakeLine(mid.x, mid.y, line.p2, line.p3, line.tag));
  for (int i = best + 1; i < n; ++i) rotated.push_back(e[static_cast<std::size_t>(i)]);
  for (int i = 0; i < best; ++i) rotated.push_back(e[static_cast<std::size_t>(i)]);
  rotated.push_back(contMakeLine(line.p0, line.p1, mid.x, mid.y, line.tag));
  ElementBlock* block = ctreeNewBlock(rotated.data(), n + 1);
  if (block == nullptr) return -1;
  t->block = block;
  t->count = n + 1;
  return 1;
}

double pockSpanIslandGap() {
  const int ns = layerCount("SPAN");
  const int ng = layerCount("GKT");
  if (ns <= 0 || ng <= 0) return 0.0;
  double best = HUGE_VAL;
  std::vector<ContourElement> a;
  std::vector<ContourElement> b;
  for (int i = 0; i < ns; ++i) {
    ContourHeader ha{};
    if (layerGetHeader("SPAN", &ha, i) != i || ha.count <= 0) continue;
    a.resize(static_cast<std::size_t>(ha.count));
    if (layerGetContour("SPAN", a.data(), ha.count, &ha, i) != i) continue;
    for (int j = 0; j < ng; ++j) {
      ContourHeader hb{};
      if (layerGetHeader("GKT", &hb, j) != j || hb.count <= 0) continue;
      b.resize(static_cast<std::size_t>(hb.count));
      if (layerGetContour("GKT", b.data(), hb.count, &hb, j) != j) continue;
      for (const ContourElement& x : a) {
        for (const ContourElement& y : b) {
          Point2D pa{};
          Point2D pb{};
          best = std::min(best, linkElemDistance(x, y, &pa, &pb));
        }
      }
    }
  }
  return best == HUGE_VAL ? 0.0 : best;
}
