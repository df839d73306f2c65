// rough5x_advice.cpp - the check behind a five-axis refusal's advice: a grid of axes about the
// refused place, each tested as the tool check tests one pose, within the job's ranges and the
// wider ones the keys would give, then with the holder raised along the axis for a longer free
// length.
#include "cycles/rough5x_advice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cycles/rough5x_check_memory.h"
#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_query.h"
#include "model/holder_tool_check.h"

namespace {

constexpr double kDeg = kVecDegToRad;
// The grids: tilts a step apart (the limit itself too), and at each tilt C steps that keep
// neighbouring axes at most a step apart, and at most a C step. The job's ranges are searched on
// the finer grid of the tool check's last window search (and of a refusal's judge), the wider
// ranges on the coarser one.
struct GridSteps {
  double tilt, axis, c;
};
constexpr GridSteps kFineGrid{0.25 * kDeg, 0.25 * kDeg, 1.0 * kDeg};
constexpr GridSteps kCoarseGrid{1.0 * kDeg, 1.0 * kDeg, 2.5 * kDeg};
// The combined strategies ("*AVOID_STRATEGY" 3 and 4) search a quarter turn of C either way.
constexpr double kQuarterTurn = 0.5 * kVecPi;
constexpr int kStrategyBCombined = 3;
constexpr int kStrategyCCombined = 4;
// An axis this near upright has no C of its own.
constexpr double kUprightSin = 0.00001;
// The free length grows from a cutter radius, doubling, up to the part's largest extent and two
// radii more; then it is bisected to within a fifth of the radius.
constexpr double kLengthBisectShare = 0.2;
// The advised growth adds this many cutter diameters (the places next to the refused one, and the
// levels below it, most often need more).
constexpr double kLengthMargin = 1.0;

// One axis of the grid: its tilt, its C offset from the asked C, and the axis.
struct GridAxis {
  double tilt;
  double offset;
  Point3D axis;
};

// The ranges the tool check searches with the job's keys: its tilt limit, and the C range below
// and above the asked C.
struct JobRanges {
  double tiltMax;
  double below;
  double above;
  bool contains(double offset) const { return offset >= -below - 1e-9 && offset <= above + 1e-9; }
};

JobRanges jobRanges(const MachiningParams& p, double askedTilt) {
  JobRanges r{std::min(std::max(p.maxTilt, askedTilt), kQuarterTurn), p.cRangePos, p.cRangeNeg};
  if (p.avoidStrategy == kStrategyBCombined || p.avoidStrategy == kStrategyCCombined) {
    r.below = std::max(r.below, kQuarterTurn);
    r.above = std::max(r.above, kQuarterTurn);
  }
  r.below = std::min(r.below, kVecPi);
  r.above = std::min(r.above, kVecPi);
  return r;
}

// The grid up to tiltMax over the C offsets within [-below, above] (at most half a turn either
// way: offsets in (-pi, pi]), the least tilt first, then the C nearest the asked one. The upright
// axis comes once, first.
std::vector<GridAxis> gridAxes(double cAsked, double tiltMax, double below, double above,
                               const GridSteps& step) {
  std::vector<GridAxis> out;
  out.push_back({0.0, 0.0, {0.0, 0.0, 1.0}});
  std::vector<double> tilts;
  const int steps = static_cast<int>(std::floor(tiltMax / step.tilt + 1e-9));
  for (int k = 1; k <= steps; ++k) tilts.push_back(k * step.tilt);
  if (tiltMax - steps * step.tilt > 1e-9) tilts.push_back(tiltMax);
  below = std::min(below, kVecPi);
  above = std::min(above, kVecPi);
  for (const double t : tilts) {
    const double dc = std::min(step.c, step.axis / std::max(std::sin(t), kUprightSin));
    std::vector<double> offsets{0.0};
    for (int j = 1; j * dc <= std::max(below, above) + 1e-9; ++j) {
      if (j * dc <= below + 1e-9 && j * dc < kVecPi - 1e-9) offsets.push_back(-j * dc);
      if (j * dc <= above + 1e-9) offsets.push_back(j * dc);
    }
    for (const double o : offsets) {
      const double c = cAsked + o;
      out.push_back({t, o, holderAxisFromTilt({std::cos(c), std::sin(c), 0.0}, t)});
    }
  }
  return out;
}

// The tool check's test of one pose, and the holder raised along the axis for a longer free
// length. Each pose is tested once.
class PoseTester {
 public:
  PoseTester(const Rough5xAdviceScene& s, const Point3D& place)
      : scene_(s), place_(place), one_(pathListNew(1, 1)) {
    const Point3D up{0.0, 0.0, 1.0};
    if (one_ != nullptr && pathListInsert(one_, 0.0, uprightPoint(), 0, &up, 1) < 0) {
      pathListFree(one_);
      one_ = nullptr;
    }
  }
  ~PoseTester() { pathListFree(one_); }
  PoseTester(const PoseTester&) = delete;
  PoseTester& operator=(const PoseTester&) = delete;

  bool ready() const { return one_ != nullptr; }

  // kFree, kHolder (the cutter clears the part, the holder or the stock block the axis), kCutter.
  enum Verdict : std::int8_t { kUntested, kFree, kHolder, kCutter };
  Verdict test(const Point3D& axis) {
    one_->positions[0] = uprightPoint();
    one_->axes[0] = axis;
    one_->count = 1;
    const int r = holderCheckPathTool(scene_.part, scene_.params, one_, 0, scene_.tipRise);
    if (r == kHolderPathFree && one_->count == 1) return kFree;
    if (r == kHolderPathCollision && holderToolLastRefusal().part == kHolderToolHolder)
      return kHolder;
    return kCutter;
  }

  // The holder at axis with the free length grown by lift: the holder's query from the point
  // raised along the axis (shank, holder and head as the tool check asks them).
  bool holderFreeRaised(const Point3D& axis, double lift) const {
    if (holderUseCollisionModel() == 0) return false;
    const Point3D p = vecAdd(place_, vecScale(scene_.tipRise + lift, axis));
    const int r = holderQueryCollision(p, axis, nullptr);
    return r == kHolderFree || r == kHolderToolHit || r == kHolderExtensionHit;
  }

 private:
  Point3D uprightPoint() const { return vecAdd(place_, Point3D{0.0, 0.0, scene_.tipRise}); }
  const Rough5xAdviceScene& scene_;
  Point3D place_;
  PathList* one_;
};

// The first axis of the grid whose tilt and offset `take` accepts and that is free (the verdicts
// cached in seen); -1 for none, -2 after a user break.
template <typename Take>
int firstFree(const std::vector<GridAxis>& grid, std::vector<PoseTester::Verdict>* seen,
              PoseTester* tester, Take take) {
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (!take(grid[k])) continue;
    if (out3dCheckBreak() == 1) return -2;
    auto& v = (*seen)[k];
    if (v == PoseTester::kUntested) v = tester->test(grid[k].axis);
    if (v == PoseTester::kFree) return static_cast<int>(k);
  }
  return -1;
}

// The advised tilt limit and C range: the angle found with a margin (the places next to the
// refused one, further along its run, most often need a little more), rounded up to a multiple of
// the margin, at most limit degrees.
constexpr double kTiltMargin = 5.0;
constexpr double kCRangeMargin = 15.0;
double advisedAngle(double radians, double margin, double limitDegrees) {
  return std::min(limitDegrees, std::ceil((radians / kDeg + margin) / margin - 1e-9) * margin);
}

// Whether some axis of the grid within the job's ranges is free with the free length grown by
// lift: the axes whose cutter clears the part, their holder raised (each pose tested once, the
// verdicts kept in seen). 1 with *axis, 0 none, -2 after a user break.
int freeWithLift(const std::vector<GridAxis>& grid, std::vector<PoseTester::Verdict>* seen,
                 const JobRanges& job, PoseTester* tester, double lift, Point3D* axis) {
  for (std::size_t k = 0; k < grid.size(); ++k) {
    const GridAxis& g = grid[k];
    if (g.tilt > job.tiltMax + 1e-9 || !job.contains(g.offset)) continue;
    if (out3dCheckBreak() == 1) return -2;
    auto& v = (*seen)[k];
    if (v == PoseTester::kUntested) v = tester->test(g.axis);
    if (v == PoseTester::kCutter) continue;
    if (v == PoseTester::kFree || tester->holderFreeRaised(g.axis, lift)) {
      *axis = g.axis;
      return 1;
    }
  }
  return 0;
}

// The least lift (to within a fifth of the cutter's radius) at which freeAt(lift) answers 1 (0: not
// free; -2: a user break): from a cutter radius, doubling, up to the part's largest extent and two
// radii more, then bisected. -1 when none up to there is free, -2 after a user break.
template <typename FreeAt>
double leastLift(const SurfaceModel& m, FreeAt freeAt) {
  const double radius = m.cutter->radius;
  const double reach =
      std::max({m.boxMax.x - m.boxMin.x, m.boxMax.y - m.boxMin.y, m.boxMax.z - m.boxMin.z}) +
      2.0 * radius;
  double lo = 0.0;
  double hi = radius;
  for (;;) {
    const int r = freeAt(hi);
    if (r < 0) return -2.0;
    if (r == 1) break;
    lo = hi;
    if (hi > reach) return -1.0;
    hi *= 2.0;
  }
  while (hi - lo > kLengthBisectShare * radius) {
    const double mid = 0.5 * (lo + hi);
    const int r = freeAt(mid);
    if (r < 0) return -2.0;
    (r == 1 ? hi : lo) = mid;
  }
  return hi;
}

// The growth of the free length advised for a least lift: a cutter diameter more.
double advisedGrowth(const SurfaceModel& m, double lift) {
  return lift + kLengthMargin * 2.0 * m.cutter->radius;
}

// The least growth of the free length that frees some axis within the job's ranges (out: kind,
// growth and that axis). False when none up to the part's largest extent does, or after a break.
bool freeLengthAdvice(const Rough5xAdviceScene& s, const std::vector<GridAxis>& grid,
                      std::vector<PoseTester::Verdict>* seen, const JobRanges& job,
                      PoseTester* tester, Rough5xAdvice* out) {
  const double lift = leastLift(*s.part, [&](double l) {
    Point3D a{};
    return freeWithLift(grid, seen, job, tester, l, &a);
  });
  if (lift < 0.0) return false;
  Point3D axis{};
  if (freeWithLift(grid, seen, job, tester, lift, &axis) != 1) return false;
  out->kind = Rough5xAdviceKind::kFreeLength;
  out->lengthGrowth = advisedGrowth(*s.part, lift);
  out->axis = axis;
  return true;
}

// The growth of the free length that frees the axis asked itself (0: none, its cutter meets the
// part, or a user break).
double askedAxisGrowth(const Rough5xAdviceScene& s, PoseTester* tester, const Point3D& asked) {
  if (tester->test(asked) == PoseTester::kCutter) return 0.0;
  const double lift = leastLift(*s.part, [&](double l) {
    if (out3dCheckBreak() == 1) return -2;
    return tester->holderFreeRaised(asked, l) ? 1 : 0;
  });
  return lift < 0.0 ? 0.0 : advisedGrowth(*s.part, lift);
}

Rough5xAdvice advise(const Rough5xAdviceScene& s, const Point3D& place, const Point3D& asked) {
  Rough5xAdvice out;
  const bool leaning = std::hypot(asked.x, asked.y) >= kUprightSin;
  const double cAsked = leaning ? std::atan2(asked.y, asked.x) : 0.0;
  JobRanges job = jobRanges(*s.params, vecAcosClamped(asked.z));
  // An upright asked axis has no C of its own: every C is the job's.
  if (!leaning) job.below = job.above = kVecPi;
  PoseTester tester(s, place);
  if (!tester.ready()) return out;
  const Rough5xCheckMemory memory;
  // The job's ranges, on the fine grid.
  {
    const std::vector<GridAxis> grid =
        gridAxes(cAsked, job.tiltMax, job.below, job.above, kFineGrid);
    std::vector<PoseTester::Verdict> seen(grid.size(), PoseTester::kUntested);
    const int k = firstFree(grid, &seen, &tester, [](const GridAxis&) { return true; });
    if (k == -2) return out;
    if (k >= 0) {
      out.kind = Rough5xAdviceKind::kInRange;
      out.axis = grid[static_cast<std::size_t>(k)].axis;
      // The run could not take it: a longer free length that frees the axis asked gives the run
      // room there without it.
      if (s.params->avoidCollisions != 0) out.lengthGrowth = askedAxisGrowth(s, &tester, asked);
      return out;
    }
  }
  // The wider ranges the keys give, on the coarse grid: more tilt, more C, both.
  const double limit = kRough5xAdviceTiltLimit * kDeg;
  const std::vector<GridAxis> wide = gridAxes(cAsked, limit, kVecPi, kVecPi, kCoarseGrid);
  std::vector<PoseTester::Verdict> seen(wide.size(), PoseTester::kUntested);
  // The first free axis beyond the job's tilt (or within it), beyond its C range (or within it).
  const auto firstBeyond = [&](bool moreTilt, bool moreC) {
    return firstFree(wide, &seen, &tester, [&](const GridAxis& g) {
      return (g.tilt > job.tiltMax + 1e-9) == moreTilt && !job.contains(g.offset) == moreC;
    });
  };
  const auto tiltOf = [&](int k) {
    return advisedAngle(wide[static_cast<std::size_t>(k)].tilt, kTiltMargin,
                        kRough5xAdviceTiltLimit);
  };
  const auto cRangeOf = [&](int k) {
    return advisedAngle(std::fabs(wide[static_cast<std::size_t>(k)].offset), kCRangeMargin, 180.0);
  };
  const auto axisOf = [&](int k) { return wide[static_cast<std::size_t>(k)].axis; };
  const int moreTilt = firstBeyond(true, false);
  const int moreC = leaning && moreTilt != -2 ? firstBeyond(false, true) : -1;
  if (moreTilt == -2 || moreC == -2) return Rough5xAdvice{};
  if (moreTilt >= 0) {
    out.kind = Rough5xAdviceKind::kTilt;
    out.tiltMax = tiltOf(moreTilt);
    out.axis = axisOf(moreTilt);
    if (moreC >= 0) {  // the other way out
      out.orCRange = cRangeOf(moreC);
      out.orAxis = axisOf(moreC);
    }
    return out;
  }
  if (moreC >= 0) {
    out.kind = Rough5xAdviceKind::kCRange;
    out.cRange = cRangeOf(moreC);
    out.axis = axisOf(moreC);
    return out;
  }
  const int both = leaning ? firstBeyond(true, true) : -1;
  if (both == -2) return Rough5xAdvice{};
  if (both >= 0) {
    out.kind = Rough5xAdviceKind::kTiltAndC;
    out.tiltMax = tiltOf(both);
    out.cRange = cRangeOf(both);
    out.axis = axisOf(both);
    return out;
  }
  // No axis of the wide grid is free: a longer free length within the job's ranges (every axis of
  // the coarse grid there tested above).
  if (!freeLengthAdvice(s, wide, &seen, job, &tester, &out) && out3dCheckBreak() != 1) {
    out.kind = Rough5xAdviceKind::kNothing;
  }
  return out;
}

}  // namespace

Rough5xAdvice rough5xAdviseRefusal(const Rough5xAdviceScene& scene, const Point3D& place,
                                   const Point3D& asked) {
  if (scene.part == nullptr || scene.part->cutter == nullptr || scene.params == nullptr) return {};
  try {
    return advise(scene, place, asked);
  } catch (...) {  // no memory for the grid: nothing advised
    return {};
  }
}
