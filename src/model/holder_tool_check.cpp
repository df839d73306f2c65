// holder_tool_check.cpp - the tilted-tool check of a path: the cutter swept along each written
// axis and the holder above it against the part, the free-axis search where they collide, and
// the sampling of the moves between points.
#include "model/holder_tool_check.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "framework/messages.h"
#include "framework/work_progress.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"

namespace {

constexpr double kEps = 0.00001;
// Bisection of a free tilt toward the colliding one ends at this gap (radians).
constexpr double kTiltBisectGap = 0.001;

struct ToolCheckState {
  HolderToolRefusal refusal{};  // the last refusal of the tool check
  // The axes of the running point search at which the holder cleared the part but met the stock
  // (at most kStockAxesKept): a refusal tells from them whether the stock left no axis free.
  std::vector<Point3D> stockAxes;
};
constexpr std::size_t kStockAxesKept = 4096;
ToolCheckState state;

// An axis whose holder cleared the part and met the stock, kept while there is room.
void keepStockAxis(const Point3D& a) {
  if (state.stockAxes.size() < kStockAxesKept) state.stockAxes.push_back(a);
}

// The searches' shortcuts (holderToolSetShortcuts): a setting of the process, not of a run.
struct Shortcuts {
  int on = 1;
};
Shortcuts shortcuts;

void clearCollisionPoint() { holderModel()->lastCollisionStored = 0; }

bool isBreak(const PathList* path, int i) { return pathListClass(path, i) == kPathClassGap; }

// The free-axis search of a point where the tool collides. At the asked C the tilt goes in
// steps of kSearchTiltStep, the nearest first, down to the upright axis and up to the maximum
// tilt; the free tilt found is bisected toward the asked one. Then tilt and C together: C in steps
// of kSearchCStep within the C range round the asked C, the tilt in steps of kSearchJointTiltStep,
// the axes nearest the asked one first.
constexpr double kSearchTiltStep = 0.25 * kVecDegToRad;
constexpr double kSearchCStep = 2.5 * kVecDegToRad;
constexpr double kSearchJointTiltStep = 1.0 * kVecDegToRad;
// A C range this wide or wider is the whole turn.
constexpr double kFullTurn = 2.0 * kVecPi;
// The combined strategies' last retry turns C by up to a quarter turn either way.
constexpr double kQuarterTurn = 0.5 * kVecPi;
constexpr int kStrategyBCombined = 3;
constexpr int kStrategyCCombined = 4;
// A free axis found next to a colliding one is taken this much further from the asked axis
// (the largest that is free), so that the axes turning between neighbouring points keep off
// the part: the free window's edge only just clears it.
constexpr double kAxisMargins[] = {2.0 * kVecDegToRad, 1.0 * kVecDegToRad, 0.5 * kVecDegToRad};
// A margin never turns a leaning axis found closer than this to the upright one.
constexpr double kMarginMinTilt = 0.25 * kVecDegToRad;

// The strict contact modes for the span of one sweep of the tilted-cutter check (the holder
// query's own tool check keeps its mode), put back on every way out.
class StrictContacts {
 public:
  StrictContacts() : tris_(contactGetStrictTriangles()), quads_(contactGetStrictQuads()) {
    contactSetStrictTriangles(1);
    contactSetStrictQuads(1);
  }
  ~StrictContacts() {
    contactSetStrictTriangles(tris_);
    contactSetStrictQuads(quads_);
  }
  StrictContacts(const StrictContacts&) = delete;
  StrictContacts& operator=(const StrictContacts&) = delete;

 private:
  int tris_;
  int quads_;
};

// The moves between points are sampled every radius / kToolSampleDivisor of length and every
// kToolSampleTurn (radians) of axis turn, at most kToolSamplesMax samples a move.
constexpr double kToolSampleDivisor = 20.0;
constexpr double kToolSampleTurn = 0.5 * kVecDegToRad;
constexpr double kToolSamplesMax = 100000.0;
// Parameters closer than this count as equal where a point is inserted.
constexpr double kParamApart = 2e-5;
// At most this many points joined by moves too short to split share one axis.
constexpr int kToolGroupMax = 64;
// Over a move shorter than this fraction of the sampling step a turn through the part is held
// off before the move is split.
constexpr double kToolHoldFraction = 0.1;
// A move shorter than this fraction of the sampling step joins its ends as one place.
constexpr double kToolJoinedFraction = 0.01;
// An axis is carried back along the path over at most this many points and this many sampling
// steps of length.
constexpr int kToolCarryPoints = 256;
constexpr double kToolCarrySteps = 40.0;

// How far the cutter's lowest point lies below its corner centre along the axis.
double cutterTipDrop(const CutterShape& cutter) {
  if (cutter.type == kCutterBall) return std::max(cutter.radius, 0.0);
  if (cutter.type == kCutterTorus) return std::max(cutter.cornerRadius, 0.0);
  return 0.0;
}

// The plan index of the model's facets, made once a check has swept the cutter
// kSweepsBeforeIndex times and freed with the check: most checks (a short path, a link) sweep a
// leaning cutter a few times or not at all, where scanning every facet costs less than the index.
constexpr int kSweepsBeforeIndex = 32;
class PlanIndexSlot {
 public:
  explicit PlanIndexSlot(const SurfaceModel* model) : model_(model) {}
  ~PlanIndexSlot() { contactPlanIndexFree(index_); }
  PlanIndexSlot(const PlanIndexSlot&) = delete;
  PlanIndexSlot& operator=(const PlanIndexSlot&) = delete;
  ContactPlanIndex* get() {
    if (!made_ && ++sweeps_ > kSweepsBeforeIndex) {
      made_ = true;
      index_ = contactPlanIndexNew(model_);
    }
    return index_;
  }

 private:
  const SurfaceModel* model_;
  ContactPlanIndex* index_ = nullptr;
  int sweeps_ = 0;
  bool made_ = false;
};

// What one tilted-cutter check works with.
struct ToolCheck {
  const SurfaceModel* model;
  const MachiningParams* params;
  double reach;
  double step;
  double tipDrop;
  // A ball's flank: the model with a flat end mill as wide as the ball in its place (null for
  // another cutter, or a model with sub-models, whose own cutters stay).
  const SurfaceModel* flank;
  // Further points an axis must be free at to count as free (a group sharing one axis).
  const Point3D* group = nullptr;
  int groupCount = 0;
  // How far above the place a point stands for (its pivot: the tool's tip on the level, or a
  // ball's centre) lies its path point along the axis: the tool's own corner radius for a torus,
  // 0 for a flat end mill (whose tip is the path point) and a ball (turned about its centre).
  // The point stands for its pivot while the check runs; where its axis changes, the path point
  // follows it.
  double pivotRise = 0.0;
  // Without a search: a leaning axis asked that collides gives way to the upright axis where the
  // tool is free along it (kHolderToolUprightInstead).
  bool uprightInstead = false;
  // The model's facets by plan cell for the cutter's sweeps, made after a few sweeps (null: the
  // sweeps scan every facet).
  PlanIndexSlot* index = nullptr;
};

// The path point of the tool standing at place p along axis a (see ToolCheck::pivotRise).
Point3D toolPoint(const ToolCheck& c, const Point3D& p, const Point3D& a) {
  return c.pivotRise > 0.0 ? vecAdd(p, vecScale(c.pivotRise, a)) : p;
}

// The place a path point q along axis a stands for, toolPoint's inverse.
Point3D pivotPlace(const ToolCheck& c, const Point3D& q, const Point3D& a) {
  return c.pivotRise > 0.0 ? vecSub(q, vecScale(c.pivotRise, a)) : q;
}

bool sameAxis(const Point3D& a, const Point3D& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The model's cutter at tip p along axis a, its reference tipDrop below the tip along the axis:
// true when it clears the part. A ball's own body is the same at every axis: the upright axis is
// the three-axis position, clear of it, so a leaning ball adds only its flank, the cylinder above
// its centre's plane across the axis (a flat end mill's sweep with its bottom at the centre).
bool sweepFree(const ToolCheck& c, const Point3D& place, const Point3D& a) {
  const StrictContacts strict;
  const Point3D p = toolPoint(c, place, a);
  const SurfaceModel* model = c.flank != nullptr ? c.flank : c.model;
  const Point3D ref = c.flank != nullptr ? p : vecSub(p, vecScale(c.tipDrop, a));
  const double length = c.flank != nullptr ? c.reach - c.tipDrop : c.reach;
  if (c.index != nullptr) {
    return contactCheckToolAxisIndexed(c.index->get(), model, ref, a, length) == kContactFree;
  }
  return contactCheckToolAxis(model, ref, a, length, nullptr, c.params->maxTilt) == kContactFree;
}

// The cutter along axis a: the upright axis is the position's own three-axis one (every tool
// turns about the pivot of its upright pose, so the upright axis brings it back there) and counts
// as clear of the cutter; a failed sweep counts as a contact.
bool cutterFreeAxis(const ToolCheck& c, const Point3D& p, const Point3D& a) {
  if (vecIsUpright(a)) return true;
  return sweepFree(c, p, a);
}

// The holder along axis a, by whichever check the path check uses: shank, holder and head
// alone. The cutter up to its free length is the sweep's: the stand-ins of the holder checks for
// it (the collision model's extension body and its tube along the axis, the grid check's cylinder
// from the tip up, all as wide as the shank with the holder's clearance) find a cutter that
// merely keeps the allowance in the part at every axis.
bool holderFreeAxis(const ToolCheck& c, const Point3D& place, const Point3D& a) {
  const Point3D p = toolPoint(c, place, a);
  Point3D b = a;
  if (holderUseCollisionModel() != 0) {
    const int r = holderQueryCollision(p, b, nullptr);
    if (r == kHolderStockHit) keepStockAxis(a);
    return r == kHolderFree || r == kHolderToolHit || r == kHolderExtensionHit;
  }
  const auto* grid = static_cast<const HeightGrid*>(c.params->holderGrid);
  if (grid == nullptr) return true;
  return holderCheckPointGridHolder(p, grid, &c.params->tool, &b) != kHolderPathCollision;
}

// Which part of the tool collides along axis a: 0 none, kHolderToolCutter, kHolderToolHolder.
int toolPartHit(const ToolCheck& c, const Point3D& p, const Point3D& a) {
  if (!cutterFreeAxis(c, p, a)) return kHolderToolCutter;
  if (!holderFreeAxis(c, p, a)) return kHolderToolHolder;
  return 0;
}

// Whether the whole tool is free along axis a at p and at the points of the group. The holder is
// asked first (the answer is the same): the holder queries keep the answers of the poses asked
// before (the avoidance's among them), and where the part is large the holder query is the cheaper.
bool toolFreeAxis(const ToolCheck& c, const Point3D& p, const Point3D& a) {
  if (!holderFreeAxis(c, p, a)) return false;
  if (!cutterFreeAxis(c, p, a)) return false;
  for (int k = 0; k < c.groupCount; ++k) {
    if (toolPartHit(c, c.group[k], a) != 0) return false;
  }
  return true;
}

// The axis of tilt t at azimuth cAngle.
Point3D axisAt(double cAngle, double t) {
  return holderAxisFromTilt({std::cos(cAngle), std::sin(cAngle), 0.0}, t);
}

// The largest tilt the search may take: the parameters' maximum, never below the tilt asked.
double searchTiltMax(const ToolCheck& c, double t0) {
  return std::min(std::max(c.params->maxTilt, t0), kQuarterTurn);
}

// At azimuth cAngle: the free tilt nearest below t0 (down to the upright axis), else the nearest
// above it (up to the maximum), in steps bisected toward t0. Less tilt is tried first: it keeps
// the holder's lean and the turn between neighbouring points small. The axis in *out; false when
// no tilt there is free.
bool freeTiltAtC(const ToolCheck& c, const Point3D& p, double cAngle, double t0, Point3D* out) {
  const double tMax = searchTiltMax(c, t0);
  for (int side : {-1, 1}) {
    const double room = side < 0 ? t0 : tMax - t0;
    const int steps = static_cast<int>(std::ceil(room / kSearchTiltStep - kEps));
    for (int k = 1; k <= steps; ++k) {
      // The last step stops at the end: the upright axis and the maximum tilt are tried too.
      const double before = t0 + side * (k - 1) * kSearchTiltStep;
      const double t = std::clamp(t0 + side * k * kSearchTiltStep, 0.0, tMax);
      if (!toolFreeAxis(c, p, axisAt(cAngle, t))) continue;
      // The upright axis has a frame of its own: the holder's facets turn with C about a leaning
      // axis, so the upright holder can be free where every holder leaning a little toward
      // cAngle meets the part. The moves from this side could not turn into it; it counts only
      // where the holder at the least lean toward cAngle is free too.
      if (t < kTiltBisectGap && !holderFreeAxis(c, p, axisAt(cAngle, kTiltBisectGap))) continue;
      double freeEnd = t;
      double hitEnd = before;
      while (std::fabs(hitEnd - freeEnd) > kTiltBisectGap) {
        const double mid = (freeEnd + hitEnd) / 2;
        if (toolFreeAxis(c, p, axisAt(cAngle, mid))) {
          freeEnd = mid;
        } else {
          hitEnd = mid;
        }
      }
      *out = axisAt(cAngle, freeEnd);
      return true;
    }
  }
  return false;
}

// Tilt and C together within the C range round cAngle (below it, above it), the axes nearest
// a0 first; the C offsets within doneBelow .. doneAbove were searched before and are left out.
// The axis in *out; false when none is free.
bool freeAxisNearby(const ToolCheck& c, const Point3D& p, const Point3D& a0, double cAngle,
                    double t0, double below, double above, double doneBelow, double doneAbove,
                    Point3D* out) {
  const double tMax = searchTiltMax(c, t0);
  const bool fullTurn = below + above >= kFullTurn - kEps;
  if (fullTurn) {
    below = kFullTurn / 2;
    above = kFullTurn / 2 - kSearchCStep / 2;
  }
  struct Candidate {
    double angle;
    Point3D axis;
  };
  std::vector<Candidate> candidates;
  const int lo = -static_cast<int>(std::floor(below / kSearchCStep + kEps));
  const int hi = static_cast<int>(std::floor(above / kSearchCStep + kEps));
  const int tilts = static_cast<int>(std::floor(tMax / kSearchJointTiltStep + kEps));
  for (int j = lo; j <= hi; ++j) {
    if (j == 0) continue;  // the asked C was searched on its own
    const double dc = j * kSearchCStep;
    if (dc >= -doneBelow - kEps && dc <= doneAbove + kEps) continue;  // searched before
    for (int k = 1; k <= tilts; ++k) {
      const Point3D a = axisAt(cAngle + j * kSearchCStep, k * kSearchJointTiltStep);
      candidates.push_back({vecAcosClamped(vecDot(a, a0)), a});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.angle < y.angle; });
  for (const Candidate& k : candidates) {
    if (out3dCheckBreak() == 1) return false;
    if (toolFreeAxis(c, p, k.axis)) {
      *out = k.axis;
      return true;
    }
  }
  return false;
}

// The window search where the searches above find nothing: tilt and C together on a finer grid
// (kWindowTiltStep of tilt from the upright axis, the tilt limit itself included, kWindowCStep of
// C from the asked C: the grid a brute-force judgement of a refusal searches, so that no axis it
// finds free is passed over), so that a window a few degrees wide, most often just under the tilt
// limit where the holder leans furthest from the part, is not passed over. The axes nearest the one
// the tool arrives with come first (its window is most likely the point's too, and the move between
// them then turns least), else those nearest the asked one. The axis found is then centred in its
// window, along its tilt and then along C, each by kWindowCentreStep up to kWindowCentreReach
// either way, so that the moves to the neighbouring points keep off the window's edges.
constexpr double kWindowTiltStep = 0.25 * kVecDegToRad;
constexpr double kWindowCStep = 1.0 * kVecDegToRad;
constexpr double kWindowCentreStep = 0.25 * kVecDegToRad;
constexpr double kWindowCentreReach = 3.0 * kVecDegToRad;

// How far the window reaches from x along one angle, by kWindowCentreStep steps within [lo, hi]
// and kWindowCentreReach: the last free value on the side of sign.
template <typename AxisOf>
double windowEdge(const ToolCheck& c, const Point3D& p, double x, int sign, double lo, double hi,
                  AxisOf axisOf) {
  double last = x;
  for (double d = kWindowCentreStep; d <= kWindowCentreReach + kEps; d += kWindowCentreStep) {
    const double y = std::clamp(x + sign * d, lo, hi);
    if (y == last) break;
    if (!toolFreeAxis(c, p, axisOf(y))) break;
    last = y;
  }
  return last;
}

// An axis of the finer window grid: its turn from the axis the candidates are ordered by, its C
// and its tilt.
struct WindowCandidate {
  double angle;
  double cAngle;
  double tilt;
};

// The axes of the finer window grid (kWindowTiltStep of tilt from the upright axis up to tMax,
// which is included; C from cAngle - below to cAngle + above, cAngle itself left out: its tilts
// are searched on their own), those nearest `from` first.
std::vector<WindowCandidate> windowCandidates(double tMax, double cAngle, double below,
                                              double above, const Point3D& from) {
  // The tilts: multiples of the step (a larger limit only adds tilts) and the limit itself.
  std::vector<double> tilts;
  const int steps = static_cast<int>(std::floor(tMax / kWindowTiltStep + kEps));
  for (int k = 1; k <= steps; ++k) tilts.push_back(k * kWindowTiltStep);
  if (tMax - steps * kWindowTiltStep > kEps) tilts.push_back(tMax);
  std::vector<WindowCandidate> candidates;
  for (const double t : tilts) {
    // At each tilt the C steps keep neighbouring axes at most kWindowTiltStep apart (a narrow
    // window at a large tilt is as wide in axis as one at a small tilt), and at most kWindowCStep.
    const double dc = std::min(kWindowCStep, kWindowTiltStep / std::max(std::sin(t), kEps));
    const int lo = -static_cast<int>(std::floor(below / dc + kEps));
    const int hi = static_cast<int>(std::floor(above / dc + kEps));
    for (int j = lo; j <= hi; ++j) {
      if (j == 0) continue;  // the asked C was searched on its own, tilt by tilt
      const double cj = cAngle + j * dc;
      candidates.push_back({vecAcosClamped(vecDot(axisAt(cj, t), from)), cj, t});
    }
  }
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const WindowCandidate& x, const WindowCandidate& y) { return x.angle < y.angle; });
  return candidates;
}

// The window grid's C range below and above the asked C: a range of the whole turn or more takes
// each C of the grid once. True for the whole turn.
bool windowCRange(double* below, double* above) {
  if (*below + *above < kFullTurn - kEps) return false;
  *below = kFullTurn / 2;
  *above = kFullTurn / 2 - kWindowCStep / 2;
  return true;
}

bool freeWindowAxis(const ToolCheck& c, const Point3D& p, const Point3D& a0, const Point3D* arrive,
                    double cAngle, double t0, double below, double above, Point3D* out) {
  const double tMax = searchTiltMax(c, t0);
  const bool fullTurn = windowCRange(&below, &above);
  const Point3D& from = arrive != nullptr ? *arrive : a0;
  const std::vector<WindowCandidate> candidates =
      windowCandidates(tMax, cAngle, below, above, from);
  for (const WindowCandidate& k : candidates) {
    if (out3dCheckBreak() == 1) return false;
    if (!toolFreeAxis(c, p, axisAt(k.cAngle, k.tilt))) continue;
    // Centred along the tilt at its C (never onto the upright axis, whose frame is its own), then
    // along C at that tilt within the searched range.
    const double tMin = std::min(kWindowCentreStep, k.tilt);
    const auto atTilt = [&k](double t) { return axisAt(k.cAngle, t); };
    const double tLo = windowEdge(c, p, k.tilt, -1, tMin, tMax, atTilt);
    const double tHi = windowEdge(c, p, k.tilt, 1, tMin, tMax, atTilt);
    double t = (tLo + tHi) / 2;
    if (!toolFreeAxis(c, p, axisAt(k.cAngle, t))) t = k.tilt;
    const double cLo = fullTurn ? k.cAngle - kFullTurn : cAngle - below;
    const double cHi = fullTurn ? k.cAngle + kFullTurn : cAngle + above;
    const auto atC = [t](double cc) { return axisAt(cc, t); };
    const double from1 = windowEdge(c, p, k.cAngle, -1, cLo, cHi, atC);
    const double to1 = windowEdge(c, p, k.cAngle, 1, cLo, cHi, atC);
    double cc = (from1 + to1) / 2;
    if (!toolFreeAxis(c, p, axisAt(cc, t))) cc = k.cAngle;
    *out = axisAt(cc, t);
    return true;
  }
  return false;
}

// The free axis found (near the asked a0, which collides) turned further away from a0 in their
// common plane by the largest of kAxisMargins that keeps it free and within the tilt limit;
// found itself when none does. A turn that would carry the axis over the upright one stops
// there.
Point3D withMargin(const ToolCheck& c, const Point3D& p, const Point3D& a0, const Point3D& found,
                   double t0) {
  const double apart = vecAcosClamped(vecDot(a0, found));
  if (!(apart > kEps)) return found;
  const double tMax = searchTiltMax(c, t0);
  const double tFound = vecAcosClamped(found.z);
  // The upright axis is the three-axis pose: no margin carries the axis over it.
  if (!(tFound > kMarginMinTilt)) return found;
  for (double m : kAxisMargins) {
    Point3D b = found;
    if (axisTurnToward(&b, a0, found, apart + m) != 0) continue;
    const double t = vecAcosClamped(b.z);
    if (t > tMax + kEps) continue;
    // At or past the upright axis the C is lost or turns round: keep to found's side of it.
    if (t < kMarginMinTilt || vecDot({b.x, b.y, 0.0}, {found.x, found.y, 0.0}) < 0.0) continue;
    if (toolFreeAxis(c, p, b)) return b;
  }
  return found;
}

// The azimuth a point's search turns round: its own axis's, or for an upright axis that of the
// nearest leaning axis before it (*whole set: none, every C may be taken).
double searchAzimuth(const PathList* path, int i, bool* whole) {
  *whole = false;
  for (int k = i; k >= 0; --k) {
    const Point3D& a = path->axes[k];
    if (std::fabs(a.x) >= kEps || std::fabs(a.y) >= kEps) return std::atan2(a.y, a.x);
  }
  *whole = true;
  return 0.0;
}

// The widest C range a point's search takes, below and above its C: the whole turn for an upright
// point with no leaning point before it (whole), else the parameters' range, widened to a quarter
// turn for the combined strategies (B or C with the other angle, "*AVOID_STRATEGY" 3 and 4).
void widestCRange(const ToolCheck& c, bool whole, double* below, double* above) {
  const int s = c.params->avoidStrategy;
  const bool quarter = !whole && (s == kStrategyBCombined || s == kStrategyCCombined);
  *below = whole ? kFullTurn : c.params->cRangePos;
  *above = whole ? kFullTurn : c.params->cRangeNeg;
  if (quarter) {
    *below = std::max(*below, kQuarterTurn);
    *above = std::max(*above, kQuarterTurn);
  }
}

// The free axis nearest the asked axis a of point i (which collides at it): at the same C first,
// then the axis the tool arrives with (that of point arrive, -1 for none), then tilt and C
// together within the parameters' C range, and for the combined strategies (B or C with the other
// angle, "*AVOID_STRATEGY" 3 and 4) within a quarter turn of the asked C, the range of their last
// retry. The axis found is moved a little further from the asked one where that is free too, so
// that the moves to its neighbours do not graze the part. Where none of these finds one, the finer
// window search over the widest of those ranges (freeWindowAxis). False when no axis in those
// ranges is free.
bool findFreeAxis(const ToolCheck& c, const PathList* path, int i, const Point3D& a, int arrive,
                  Point3D* out) {
  const Point3D& p = path->positions[i];
  bool whole = false;
  const double cAngle = searchAzimuth(path, i, &whole);
  const double t0 = vecAcosClamped(a.z);
  const double below = whole ? kFullTurn : c.params->cRangePos;
  const double above = whole ? kFullTurn : c.params->cRangeNeg;
  Point3D found{};
  if (freeTiltAtC(c, p, cAngle, t0, &found)) {
    *out = withMargin(c, p, a, found, t0);
    return true;
  }
  // Where no tilt at the asked C is free, the axis the tool arrives with, when it is free here:
  // the move into the point then keeps its axis still.
  if (arrive >= 0 && toolFreeAxis(c, p, path->axes[arrive])) {
    *out = path->axes[arrive];
    return true;
  }
  if (freeAxisNearby(c, p, a, cAngle, t0, below, above, 0.0, 0.0, &found)) {
    *out = withMargin(c, p, a, found, t0);
    return true;
  }
  const int s = c.params->avoidStrategy;
  if (!whole && (s == kStrategyBCombined || s == kStrategyCCombined) &&
      (below < kQuarterTurn - kEps || above < kQuarterTurn - kEps) &&
      freeAxisNearby(c, p, a, cAngle, t0, kQuarterTurn, kQuarterTurn, below, above, &found)) {
    *out = withMargin(c, p, a, found, t0);
    return true;
  }
  // Last, the finer window search over the widest of those ranges (for a point alone: a group
  // that shares one axis has the other ways of its caller).
  if (c.groupCount > 0) return false;
  double wideBelow = 0.0, wideAbove = 0.0;
  widestCRange(c, whole, &wideBelow, &wideAbove);
  const Point3D* from = arrive >= 0 ? &path->axes[arrive] : nullptr;
  if (freeWindowAxis(c, p, a, from, cAngle, t0, wideBelow, wideAbove, out)) return true;
  // An upright axis asked has no C of its own: the C carried from the leaning point before only
  // orders its search. Where none of its range is free, the rest of the turn is searched too.
  return !whole && vecIsUpright(a) &&
         freeWindowAxis(c, p, a, from, cAngle, t0, kFullTurn, kFullTurn, out);
}

// The free axis of point i nearest the axis it arrives with (that of point i - 1), by the finer
// window search over the widest range its own search takes: where the axis its search found lies
// far round from the arriving one and the turn between them meets the part or the stock, a nearer
// window may be joined to it. False when none is free, or the one found is the point's own.
bool nearestArrivingAxis(const ToolCheck& c, const PathList* path, int i, Point3D* out) {
  bool whole = false;
  const double cAngle = searchAzimuth(path, i, &whole);
  const double t0 = vecAcosClamped(path->axes[i].z);
  double below = 0.0, above = 0.0;
  widestCRange(c, whole, &below, &above);
  Point3D found{};
  if (!freeWindowAxis(c, path->positions[i], path->axes[i], &path->axes[i - 1], cAngle, t0, below,
                      above, &found)) {
    return false;
  }
  if (sameAxis(found, path->axes[i])) return false;
  *out = found;
  return true;
}

// After a point's search found no free axis: whether one of the axes whose holder met the stock
// cleared the part with cutter and holder (the holder query tests the part before the stock), so
// that the stock, not the part alone, is what left none free.
bool stockLeftNoAxis(const ToolCheck& c, const Point3D& p) {
  std::vector<Point3D> axes;
  axes.swap(state.stockAxes);
  bool found = false;
  for (std::size_t n = 0; n < axes.size() && !found && out3dCheckBreak() != 1; ++n) {
    found = cutterFreeAxis(c, p, axes[n]);
    for (int k = 0; found && k < c.groupCount; ++k)
      found = toolPartHit(c, c.group[k], axes[n]) == 0;
  }
  state.stockAxes.clear();  // the group's queries may have kept more
  return found;
}

// Point i of a run that writes the upright axis where the leaning one asked collides: the upright
// axis where the whole tool is free along it. False where it is not (or the axis asked is the
// upright one): the refusal then names the upright axis, the axis the run would write there.
bool settleUpright(const ToolCheck& c, PathList* path, int i) {
  const Point3D up{0.0, 0.0, 1.0};
  if (vecIsUpright(path->axes[i])) return false;
  const Point3D& p = path->positions[i];
  const int part = toolPartHit(c, p, up);
  if (part == 0) {
    path->axes[i] = up;
    return true;
  }
  state.refusal = HolderToolRefusal{toolPoint(c, p, up), up, part};
  return false;
}

// Point i settled: where its tool (the cutter grown by the allowance, or the holder with its
// clearances) collides, the free axis nearest the asked one takes its place (with avoid).
// False when no axis in the searched ranges is free (state.refusal then says where and which
// part).
bool settleToolAxis(const ToolCheck& c, PathList* path, int i, int avoid) {
  const Point3D& p = path->positions[i];
  const Point3D a = path->axes[i];
  const int part = toolPartHit(c, p, a);
  if (part == 0) return true;
  state.refusal = HolderToolRefusal{toolPoint(c, p, a), a, part};
  if (avoid == 0) return c.uprightInstead && settleUpright(c, path, i);
  const int arrive = i > 0 && !isBreak(path, i - 1) ? i - 1 : -1;
  state.stockAxes.clear();
  if (findFreeAxis(c, path, i, a, arrive, &path->axes[i])) return true;
  state.refusal.stockOnly = stockLeftNoAxis(c, p) ? 1 : 0;
  return false;
}

// The move into point i joins its ends as one place: too short to hold a point between them
// (their parameters lie too close), or far shorter than the sampling step.
bool joinedMove(const ToolCheck& c, const PathList* path, int i) {
  return !(std::fabs(path->params[i] - path->params[i - 1]) > 2.0 * kParamApart) ||
         vecDistance(path->positions[i - 1], path->positions[i]) < kToolJoinedFraction * c.step;
}

// The first point of point i's group: the point before it and those before that joined to it by
// moves too short to split (at most kToolGroupMax points with i).
int groupStart(const ToolCheck& c, const PathList* path, int i) {
  int j = i - 1;
  while (j > 0 && i - j + 1 < kToolGroupMax && !isBreak(path, j - 1) && joinedMove(c, path, j)) {
    --j;
  }
  return j;
}

// Point i and the points before it joined to it by moves too short to split (at most
// kToolGroupMax in all) take one axis: point i's own where that is free at all of them, else the
// free axis nearest it that is, searched as one point's. The axis then keeps still along those
// moves instead of turning through the part. *first is the group's first point; false when no
// axis is free at all of them.
bool settleGroup(const ToolCheck& c, PathList* path, int i, int avoid, int* first) {
  const int j = groupStart(c, path, i);
  ToolCheck g = c;
  g.group = path->positions + j;
  g.groupCount = i - j;
  Point3D b = path->axes[i];
  if (!toolFreeAxis(g, path->positions[i], b)) {
    if (avoid == 0) return false;
    const int arrive = j > 0 && !isBreak(path, j - 1) ? j - 1 : -1;
    if (!findFreeAxis(g, path, i, b, arrive, &b)) return false;
  }
  for (int k = j; k <= i; ++k) path->axes[k] = b;
  *first = j;
  return true;
}

// Where neither the group's own search nor the point before frees the move into point i: the
// group (as settleGroup takes it) searched on the finer window grid over the widest range its
// points' search takes, the axis nearest the one the group arrives with first. A window a few
// tenths of a degree wide (most often beside the upright axis, where a holder that just grazes a
// wall is freed by the faceting's turn with C) is passed over by the group's coarser steps. The
// axis found keeps still from the group's first point to i. *first is that point; false when no
// axis of that grid is free at all of them.
bool settleGroupWindow(const ToolCheck& c, PathList* path, int i, int* first) {
  const int j = groupStart(c, path, i);
  ToolCheck g = c;
  g.group = path->positions + j;
  g.groupCount = i - j;
  bool whole = false;
  const double cAngle = searchAzimuth(path, i, &whole);
  const double t0 = vecAcosClamped(path->axes[i].z);
  double below = 0.0, above = 0.0;
  widestCRange(c, whole, &below, &above);
  const Point3D* arrive = j > 0 && !isBreak(path, j - 1) ? &path->axes[j - 1] : nullptr;
  Point3D b{};
  if (!freeWindowAxis(g, path->positions[i], path->axes[i], arrive, cAngle, t0, below, above, &b)) {
    return false;
  }
  for (int k = j; k <= i; ++k) path->axes[k] = b;
  *first = j;
  return true;
}

// How many samples the move into point i takes: at most c.step apart and kToolSampleTurn of axis
// turn.
double moveSamples(const ToolCheck& c, const PathList* path, int i) {
  const double turn = vecAcosClamped(vecDot(path->axes[i - 1], path->axes[i]));
  return std::max(std::ceil(vecDistance(path->positions[i - 1], path->positions[i]) / c.step),
                  std::ceil(turn / kToolSampleTurn));
}

// The move into point i sampled as the output moves the tool: the tip straight along it, the axis
// turned evenly from one end's toward the other's (moveSamples samples). The fraction of the first
// sample where the tool meets the part (state.refusal then says where and which part), or -1.
double firstToolHitAlong(const ToolCheck& c, const PathList* path, int i) {
  const Point3D& a0 = path->axes[i - 1];
  const Point3D& a1 = path->axes[i];
  // The output moves the written tip straight along the move: the places (the pivots on the
  // level) too, as the axis turns about them.
  const Point3D& p0 = path->positions[i - 1];
  const Point3D& p1 = path->positions[i];
  const double turn = vecAcosClamped(vecDot(a0, a1));
  const double n = moveSamples(c, path, i);
  if (!(n >= 2) || !(n <= kToolSamplesMax)) return -1.0;
  // The holder is tested where the axis has turned by kToolSampleTurn since its last test: along
  // a move whose axis keeps still it stands as it does at the move's ends.
  double holderTurn = 0.0;
  for (int k = 1; k < static_cast<int>(n); ++k) {
    const double f = k / n;
    Point3D a = a1;
    if (holderRotateToward(a0, a1, f * turn, &a) < 0) a = a0;
    const Point3D place = vecAdd(p0, vecScale(f, vecSub(p1, p0)));
    const Point3D p = toolPoint(c, place, a);
    int part = 0;
    // The upright axis is the three-axis position, clear of the cutter.
    if (!vecIsUpright(a) && !sweepFree(c, place, a)) part = kHolderToolCutter;
    if (part == 0 && f * turn - holderTurn >= kToolSampleTurn - kEps) {
      holderTurn = f * turn;
      if (!holderFreeAxis(c, place, a)) part = kHolderToolHolder;
    }
    if (part != 0) {
      state.refusal = HolderToolRefusal{p, a, part};
      return f;
    }
  }
  return -1.0;
}

// A point at fraction f of the move into point i, with the move's code and the turned axis; it
// takes index i. The point keeps at least kToolJoinedFraction of the sampling step off both ends
// (f moved inward where it lies nearer), so that no move it leaves joins its ends as one place.
// Its index, or -1 when it cannot be added (memory, a move too short to hold such a point, or the
// move's parameters too close to hold one between them).
int splitMove(const ToolCheck& c, PathList* path, int i, double f) {
  const Point3D& p0 = path->positions[i - 1];
  const Point3D& p1 = path->positions[i];
  const double length = vecDistance(p0, p1);
  const double apart = kToolJoinedFraction * c.step;
  if (!(length >= 2.0 * apart)) return -1;
  f = std::clamp(f, apart / length, 1.0 - apart / length);
  Point3D a = path->axes[i];
  if (holderRotateToward(path->axes[i - 1], a, f * vecAcosClamped(vecDot(path->axes[i - 1], a)),
                         &a) < 0) {
    a = path->axes[i - 1];
  }
  // The parameter in between must stand apart from both ends' for the point to go between them.
  const double x = path->params[i - 1] + f * (path->params[i] - path->params[i - 1]);
  if (!(std::fabs(x - path->params[i - 1]) > kParamApart) ||
      !(std::fabs(path->params[i] - x) > kParamApart)) {
    return -1;
  }
  const Point3D place = vecAdd(p0, vecScale(f, vecSub(p1, p0)));
  const int k = pathListInsert(path, x, place, path->codes[i], &a, 1);
  return k == i ? k : -1;
}

// Point i takes the axis of the point before it, when the axes differ and the tool is free
// there at that axis; so do the points after it that share its axis and are joined to it by
// moves too short to split (a group that took one axis keeps it).
bool holdAxis(const ToolCheck& c, PathList* path, int i) {
  const Point3D before = path->axes[i - 1];
  const Point3D a = path->axes[i];
  if (sameAxis(before, a)) return false;
  int last = i;
  while (last + 1 < path->count && last - i + 1 < kToolGroupMax && !isBreak(path, last + 1) &&
         joinedMove(c, path, last + 1) && sameAxis(path->axes[last + 1], a)) {
    ++last;
  }
  for (int k = i; k <= last; ++k) {
    if (!toolFreeAxis(c, path->positions[k], before)) return false;
  }
  for (int k = i; k <= last; ++k) path->axes[k] = before;
  return true;
}

// The point before i takes point i's axis, when the axes differ and the tool is free there at
// it.
bool passAxisBack(const ToolCheck& c, PathList* path, int i) {
  const Point3D& before = path->axes[i - 1];
  const Point3D& a = path->axes[i];
  if (before.x == a.x && before.y == a.y && before.z == a.z) return false;
  if (!toolFreeAxis(c, path->positions[i - 1], a)) return false;
  path->axes[i - 1] = a;
  return true;
}

// The points before i take axis b (point i's own, or one free at it that i then takes too), back
// along the path to the first point whose move in is free at it. *first is that point; false
// (every axis as it was) when a point on the way collides at b (*blocked, when given, is then that
// point, else -1), or none lies within kToolCarryPoints points and kToolCarrySteps sampling
// steps.
bool carryGivenAxisBack(const ToolCheck& c, PathList* path, int i, const Point3D& b, int* first,
                        int* blocked = nullptr) {
  const HolderToolRefusal refusal = state.refusal;
  if (blocked != nullptr) *blocked = -1;
  std::vector<Point3D> before;
  double length = 0.0;
  bool done = false;
  int k = i - 1;
  for (; k >= 0 && i - k <= kToolCarryPoints && !isBreak(path, k); --k) {
    length += vecDistance(path->positions[k], path->positions[k + 1]);
    if (length > kToolCarrySteps * c.step) break;
    if (out3dCheckBreak() == 1) break;
    if (!toolFreeAxis(c, path->positions[k], b)) {
      if (blocked != nullptr) *blocked = k;
      break;
    }
    before.push_back(path->axes[k]);
    path->axes[k] = b;
    if (k == 0 || isBreak(path, k - 1) || firstToolHitAlong(c, path, k) < 0.0) {
      done = true;
      break;
    }
  }
  state.refusal = refusal;
  if (done) {
    path->axes[i] = b;
    *first = k;
    return true;
  }
  for (std::size_t n = 0; n < before.size(); ++n)
    path->axes[i - 1 - static_cast<int>(n)] = before[n];
  return false;
}

// Where the axis of point i cannot be turned into along the short move before it (the free
// windows at either end lie apart: the turn crosses the part however the move is split), the
// points before i take point i's axis instead (carryGivenAxisBack).
bool carryAxisBack(const ToolCheck& c, PathList* path, int i, int* first) {
  return carryGivenAxisBack(c, path, i, path->axes[i], first);
}

// Where nothing else freed the move into point i: a free axis of point i on the finer window grid
// over the widest range its search takes, the axes nearest the one point i - 1 has first, carried
// back along the path (carryGivenAxisBack), at most kWindowCarryTries of them. An axis that
// collides at the point where the last one tried was blocked is passed over (the axes of one
// window most often end where their neighbours do). Where the points before were settled one by
// one on windows that each clear their own neighbour only (a holder grazing a rim over moves
// shorter than the sampling step), a stretch of them takes one axis free at all of them. *first
// is the stretch's first point; false (every axis as it was) when none is carried back.
constexpr int kWindowCarryTries = 16;
bool carryWindowAxisBack(const ToolCheck& c, PathList* path, int i, int* first) {
  bool whole = false;
  const double cAngle = searchAzimuth(path, i, &whole);
  const double t0 = vecAcosClamped(path->axes[i].z);
  double below = 0.0, above = 0.0;
  widestCRange(c, whole, &below, &above);
  windowCRange(&below, &above);
  const Point3D& p = path->positions[i];
  const std::vector<WindowCandidate> candidates =
      windowCandidates(searchTiltMax(c, t0), cAngle, below, above, path->axes[i - 1]);
  int tries = 0;
  int blocked = -1;
  for (const WindowCandidate& k : candidates) {
    if (out3dCheckBreak() == 1) return false;
    const Point3D b = axisAt(k.cAngle, k.tilt);
    if (!toolFreeAxis(c, p, b)) continue;
    if (blocked >= 0 && !toolFreeAxis(c, path->positions[blocked], b)) continue;
    if (carryGivenAxisBack(c, path, i, b, first, &blocked)) return true;
    if (++tries >= kWindowCarryTries) break;
  }
  return false;
}

// The check of every point and move of the path (the points standing for the places the tool
// turns about): kHolderPathFree or kHolderPathCollision, as holderCheckPathTool answers.
int checkToolAlongPath(const ToolCheck& c, PathList* path, int avoid);

}  // namespace

namespace {
int checkPathTool(const SurfaceModel* model, const MachiningParams* params, PathList* path,
                  int avoid, double tipRise) {
  if (model == nullptr || params == nullptr || path == nullptr) return -1;
  clearCollisionPoint();
  if (path->axes == nullptr) return kHolderPathFree;
  const double radius = model->cutter != nullptr ? model->cutter->radius : 0.0;
  if (!(radius > kEps)) return -1;
  // The path points are the corner centres: the cutter's lowest point lies its corner radius
  // below them (the ball's radius, none for a flat end mill). The sweep starts there and reaches
  // the top of the free length above the path point, where the holder check takes over.
  const double tipDrop = cutterTipDrop(*model->cutter);
  SurfaceModel flankModel{};
  CutterShape flankCutter{};
  const bool ballFlank = model->cutter->type == kCutterBall && model->subModels == nullptr;
  if (ballFlank) {
    flankModel = *model;
    flankCutter = *model->cutter;
    flankCutter.type = kCutterFlat;
    // The flank beside a move may come as near the part as the ball's own chord error allows.
    flankCutter.radius -= std::min(3.0 * std::max(model->tolerance, params->minStep), 0.1 * radius);
    flankCutter.cornerRadius = 0.0;
    flankCutter.taperLength = 0.0;
    flankCutter.tapered = 0;
    flankModel.cutter = &flankCutter;
  }
  // A leaning tool reaches up past its holder (the spindle stands above it, at least as wide as
  // the cutter): the sweep along the axis goes as far as the part extends.
  const Point3D extent = vecSub(model->boxMax, model->boxMin);
  const double partReach = std::max({extent.x, extent.y, extent.z, 0.0});
  ToolCheck c{model,
              params,
              std::max({params->tool.freeLength, radius, partReach}) + tipDrop,
              radius / kToolSampleDivisor,
              tipDrop,
              ballFlank ? &flankModel : nullptr};
  // Every path point comes as the upright pose's: a torus and a flat end mill turn about that
  // pose's tip, which lies on the level (the tool's own corner radius below the point, not the
  // model's cutter's, which carries the allowance), a ball about its centre, the point itself.
  // While the check runs the points stand for those pivots; where an axis changes, the path point
  // follows it.
  if (tipRise < 0.0) tipRise = model->cutter->cornerRadius;  // the model's cutter is the tool
  if (model->cutter->type != kCutterBall && tipRise > 0.0) c.pivotRise = tipRise;
  c.uprightInstead = avoid == kHolderToolUprightInstead;
  if (c.uprightInstead) avoid = 0;
  PlanIndexSlot index(model);
  if (shortcuts.on != 0) c.index = &index;
  const Point3D up{0.0, 0.0, 1.0};
  for (int i = 0; i < path->count; ++i) path->positions[i] = pivotPlace(c, path->positions[i], up);
  const int result = checkToolAlongPath(c, path, avoid);
  for (int i = 0; i < path->count; ++i)
    path->positions[i] = toolPoint(c, path->positions[i], path->axes[i]);
  return result;
}
}  // namespace

int holderCheckPathTool(const SurfaceModel* model, const MachiningParams* params, PathList* path,
                        int avoid, double tipRise) noexcept {
  try {
    return checkPathTool(model, params, path, avoid, tipRise);
  } catch (...) {  // no memory for the search's lists: the path's points may stand for pivots
    return holderQueryNoMemory("holder_tool_check");
  }
}

namespace {

// The points from which an axis was handed back, by their parameters (stable where points are
// added): each point hands its axis back at most once of each kind (carried back along the path,
// or shared with the points before it).
class HandOvers {
 public:
  bool tried(const PathList* path, int i) const {
    return std::binary_search(from_.begin(), from_.end(), path->params[i]);
  }
  void add(const PathList* path, int i) {
    const double x = path->params[i];
    from_.insert(std::lower_bound(from_.begin(), from_.end(), x), x);
  }

 private:
  std::vector<double> from_;
};

// How the check of the move into point i ends: the move is free (or settled so that the loop
// checks it again from *next), or nothing frees it.
enum class MoveStep { kRecheck, kStuck };

// The tool meets the part on the move into point i (settled, the points before it too): the
// steps that free it, in turn. *next is the point the loop checks from again (every point before
// it settled, every move into them free).
MoveStep settleMove(const ToolCheck& c, PathList* path, int i, double f, int avoid,
                    HandOvers* carried, HandOvers* shared, HandOvers* reaimed, HandOvers* windowed,
                    HandOvers* rewindowed, int* next) {
  const double length = vecDistance(path->positions[i - 1], path->positions[i]);
  // Over a move far shorter than the sampling step the point keeps the axis it is reached with,
  // where that is free there, and the move is checked again without a turn: a turn that passes
  // through the part between two free axes at almost one place would only be split again and
  // again.
  if (length < kToolHoldFraction * c.step && holdAxis(c, path, i)) {
    *next = i;
    return MoveStep::kRecheck;
  }
  // A turn that meets the part over a move shorter than the sampling step: the points before
  // take this point's axis, where they can, before the move is split.
  int first = 0;
  if (length < c.step && !carried->tried(path, i)) {
    carried->add(path, i);
    if (carryAxisBack(c, path, i, &first)) {
      *next = first;
      return MoveStep::kRecheck;
    }
  }
  // Else a point at the first place the tool meets the part joins the path and is settled in its
  // turn.
  if (splitMove(c, path, i, f) >= 0) {
    *next = i;
    return MoveStep::kRecheck;
  }
  // No room for a point between (the axis turns over a move too short to hold one): the point
  // keeps the axis it is reached with, when that is free there (with the points joined to it
  // that share its axis), and the move is checked again without a turn.
  if (holdAxis(c, path, i)) {
    *next = i;
    return MoveStep::kRecheck;
  }
  // Else the point takes, once, the free axis nearest the one it arrives with, where that is not
  // its own: a window its search passed over may join the move's ends.
  if (avoid != 0 && !reaimed->tried(path, i)) {
    reaimed->add(path, i);
    Point3D b{};
    if (nearestArrivingAxis(c, path, i, &b)) {
      path->axes[i] = b;
      *next = i;
      return MoveStep::kRecheck;
    }
  }
  // Else the point and those joined to it by such moves take one axis free at all of them, or
  // the point before takes this point's axis, where the tool is free there; the moves into them
  // are checked again. Each point hands its axis back once.
  if (!shared->tried(path, i)) {
    shared->add(path, i);
    if (settleGroup(c, path, i, avoid, &first)) {
      *next = first;
      return MoveStep::kRecheck;
    }
    if (passAxisBack(c, path, i)) {
      *next = i - 1;
      return MoveStep::kRecheck;
    }
  }
  // Last, once a point, before the move is refused: one axis for the group found on the finer
  // grid.
  if (avoid != 0 && !windowed->tried(path, i)) {
    windowed->add(path, i);
    if (settleGroupWindow(c, path, i, &first)) {
      *next = first;
      return MoveStep::kRecheck;
    }
  }
  // Last of all, once a point: a free axis of the point on that grid carried back along the path,
  // so that the points before, settled one by one, share it with this one.
  if (avoid != 0 && !rewindowed->tried(path, i)) {
    rewindowed->add(path, i);
    if (carryWindowAxisBack(c, path, i, &first)) {
      *next = first;
      return MoveStep::kRecheck;
    }
  }
  return MoveStep::kStuck;
}

// The loop keeps one invariant: every point before i is settled and every move into those
// points is free. Each turn either moves i on, or adds a point (kept kToolJoinedFraction of the
// sampling step off its neighbours, so a path holds finitely many), or holds a point at the axis
// it is reached with (once for each axis reached), or hands an axis back from a point that never
// handed one back (HandOvers): the loop ends, at the end of the path or where nothing frees a
// point or a move.
int checkToolAlongPath(const ToolCheck& c, PathList* path, int avoid) {
  // The path ends before point i; the collision point is where the tool was last found in the
  // part at the axis asked (a holder point the searches met on the way is not).
  state.refusal = HolderToolRefusal{};
  const auto stop = [path](int i) {
    clearCollisionPoint();
    if (state.refusal.part != 0) holderSetCollisionPoint(state.refusal.position);
    holderCutPathBefore(path, i);
    return kHolderPathCollision;
  };
  HandOvers carried, shared, reaimed, windowed, rewindowed;
  WorkShare share(path->count);  // the points settled, for a host's live line
  int i = 0;
  while (i < path->count) {
    if (out3dCheckBreak() == 1) {
      holderCutPathBefore(path, i);  // only checked points go on; the caller sees the break itself
      state.refusal = HolderToolRefusal{};
      return kHolderPathFree;
    }
    share.at(i, path->count);
    if (isBreak(path, i)) {
      ++i;
      continue;
    }
    if (!settleToolAxis(c, path, i, avoid)) return stop(i);
    const double f = i == 0 || isBreak(path, i - 1) ? -1.0 : firstToolHitAlong(c, path, i);
    if (f < 0.0) {
      ++i;
      continue;
    }
    int next = i;
    if (settleMove(c, path, i, f, avoid, &carried, &shared, &reaimed, &windowed, &rewindowed,
                   &next) == MoveStep::kStuck)
      return stop(i);
    assert(next >= 0 && next <= i + 1);
    i = next;
  }
  state.refusal = HolderToolRefusal{};
  return kHolderPathFree;
}

}  // namespace

HolderToolRefusal holderToolLastRefusal() { return state.refusal; }

void holderToolCheckResetState() { state = ToolCheckState{}; }

void holderToolSetShortcuts(int on) { shortcuts.on = on != 0 ? 1 : 0; }
