// rough5x_advice.cpp - the check behind a five-axis refusal's advice: a grid of axes about the
// refused place, each tested as the tool check tests one pose, within the job's ranges and the
// wider ones the keys would give, then with the holder raised along the axis for a longer free
// length.
#include "cycles/rough5x_advice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "cycles/rough5x_check_memory.h"
#include "cycles/stock_holder.h"
#include "framework/messages.h"
#include "framework/work_progress.h"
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
  // The verdict of an axis tested before (the grids of the fast search share many) or a new test.
  Verdict cached(const Point3D& axis) {
    const auto key = keyOf(axis);
    const auto it = verdicts_.find(key);
    if (it != verdicts_.end()) return it->second;
    const Verdict v = test(axis);
    verdicts_.emplace(key, v);
    return v;
  }
  Verdict test(const Point3D& axis) {
    ++tests_;
    one_->positions[0] = uprightPoint();
    one_->axes[0] = axis;
    one_->count = 1;
    // An upright axis as any other: where the run does not test it against the stock (it keeps
    // the axis a three-axis run would), the stock may still stand about it.
    const bool upright = stockHolderTestUpright(true);
    const int r = holderCheckPathTool(scene_.part, scene_.params, one_, 0, scene_.tipRise);
    stockHolderTestUpright(upright);
    if (r == kHolderPathFree && one_->count == 1) return kFree;
    if (r == kHolderPathCollision && holderToolLastRefusal().part == kHolderToolHolder)
      return kHolder;
    return kCutter;
  }

  // The holder at axis with the free length grown by lift: the holder's query from the point
  // raised along the axis (shank, holder and head as the tool check asks them).
  bool holderFreeRaised(const Point3D& axis, double lift) {
    ++tests_;
    if (holderUseCollisionModel() == 0) return false;
    const Point3D p = vecAdd(place_, vecScale(scene_.tipRise + lift, axis));
    const bool upright = stockHolderTestUpright(true);
    const int r = holderQueryCollision(p, axis, nullptr);
    stockHolderTestUpright(upright);
    return r == kHolderFree || r == kHolderToolHit || r == kHolderExtensionHit;
  }

  long long tests() const { return tests_; }

 private:
  using Key = std::array<long long, 3>;
  static Key keyOf(const Point3D& a) {
    constexpr double kUnit = 1e9;  // axes within a billionth are the same pose
    return {std::llround(a.x * kUnit), std::llround(a.y * kUnit), std::llround(a.z * kUnit)};
  }
  Point3D uprightPoint() const { return vecAdd(place_, Point3D{0.0, 0.0, scene_.tipRise}); }
  const Rough5xAdviceScene& scene_;
  Point3D place_;
  PathList* one_;
  std::map<Key, Verdict> verdicts_;
  long long tests_ = 0;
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
  WorkShare share(static_cast<int>(grid.size()));
  for (std::size_t k = 0; k < grid.size(); ++k) {
    share.at(static_cast<int>(k));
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
  if (tester->cached(asked) == PoseTester::kCutter) return 0.0;
  const double lift = leastLift(*s.part, [&](double l) {
    if (out3dCheckBreak() == 1) return -2;
    return tester->holderFreeRaised(asked, l) ? 1 : 0;
  });
  return lift < 0.0 ? 0.0 : advisedGrowth(*s.part, lift);
}

// The asked axis's C and the job's ranges about it: an upright asked axis has no C of its own,
// and every C is the job's.
struct AskedRanges {
  bool leaning = false;
  double cAsked = 0.0;
  JobRanges job;
};
AskedRanges askedRanges(const MachiningParams& params, const Point3D& asked) {
  AskedRanges r;
  r.leaning = std::hypot(asked.x, asked.y) >= kUprightSin;
  r.cAsked = r.leaning ? std::atan2(asked.y, asked.x) : 0.0;
  r.job = jobRanges(params, vecAcosClamped(asked.z));
  if (!r.leaning) r.job.below = r.job.above = kVecPi;
  return r;
}

// The exhaustive search: every axis of the fine grid within the job's ranges, then every axis of
// the coarse grid of the wider ranges (the fast search's oracle).
Rough5xAdvice adviseExhaustive(const Rough5xAdviceScene& s, const Point3D& place,
                               const Point3D& asked) {
  Rough5xAdvice out;
  const AskedRanges ranges = askedRanges(*s.params, asked);
  const bool leaning = ranges.leaning;
  const double cAsked = ranges.cAsked;
  const JobRanges job = ranges.job;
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

// ---- the fast search ------------------------------------------------------------------------

// The grids of the fast search: a coarse one scanned over a whole range, and where it finds a free
// axis the fine one over the tilts from the coarse row below it up to that axis's, so that the
// least tilt found is the fine grid's there. Within the job's ranges the run's tool check has
// already searched its own quarter-degree window at the refused point: a coarse scan there finds
// the free axis the run's moves could not take, or confirms there is none.
struct Scan {
  GridSteps coarse;
  GridSteps fine;
};
constexpr Scan kJobScan{{2.0 * kDeg, 2.0 * kDeg, 5.0 * kDeg}, kFineGrid};
constexpr Scan kWideScan{{4.0 * kDeg, 4.0 * kDeg, 10.0 * kDeg}, kCoarseGrid};

// A free axis found: its tilt, its C offset from the asked C, and the axis.
struct FoundAxis {
  double tilt = 0;
  double offset = 0;
  Point3D axis{0, 0, 1};
};

// The first free axis, least tilt first and then the C nearest the asked one, among the axes up
// to tiltMax within [-below, above] of the asked C that `take` accepts: the coarse grid of scan,
// then the fine grid refining the tilt (the C range as wide). 1 with *out, 0 none at the coarse
// grid's resolution, -2 after a user break.
template <typename Take>
int scanFirstFree(double cAsked, double tiltMax, double below, double above, const Scan& scan,
                  PoseTester* tester, Take take, FoundAxis* out) {
  const std::vector<GridAxis> coarse = gridAxes(cAsked, tiltMax, below, above, scan.coarse);
  const GridAxis* hit = nullptr;
  WorkShare share(static_cast<int>(coarse.size()));
  for (const GridAxis& g : coarse) {
    share.at(static_cast<int>(&g - coarse.data()));
    if (!take(g)) continue;
    if (out3dCheckBreak() == 1) return -2;
    if (tester->cached(g.axis) == PoseTester::kFree) {
      hit = &g;
      break;
    }
  }
  if (hit == nullptr) return 0;
  *out = FoundAxis{hit->tilt, hit->offset, hit->axis};
  const double from = hit->tilt - scan.coarse.tilt;
  const std::vector<GridAxis> fine = gridAxes(cAsked, hit->tilt, below, above, scan.fine);
  for (const GridAxis& g : fine) {
    if (g.tilt <= from + 1e-9 || !take(g)) continue;
    if (g.tilt > hit->tilt + 1e-9) break;
    const bool hitRow = std::fabs(g.tilt - hit->tilt) <= 1e-9;
    if (hitRow && std::fabs(g.offset) > std::fabs(hit->offset) + 1e-9) break;
    if (out3dCheckBreak() == 1) return -2;
    if (tester->cached(g.axis) == PoseTester::kFree) {
      *out = FoundAxis{g.tilt, g.offset, g.axis};
      break;
    }
  }
  return 1;
}

// The job's parameters with the tool check's ranges widened to tiltMax and cRange either side of
// the asked C (radians; 0 keeps the job's), avoidance on: the run's check as the keys would make
// it.
MachiningParams widenedParams(const MachiningParams& job, double tiltMax, double cRange) {
  MachiningParams p = job;
  p.avoidCollisions = 1;
  p.maxTilt = std::max(p.maxTilt, tiltMax);
  p.cRangePos = std::max(p.cRangePos, cRange);
  p.cRangeNeg = std::max(p.cRangeNeg, cRange);
  return p;
}

// The screen of a widened range over the points of the stretch the run never took (from the
// refused one on): each must have an axis free, the axis found free at the place (the run's check
// tries the axis the tool arrives with), a tilt at the point's own C a degree apart, or an axis of
// the wide scan's coarse grid within the range about its own axis asked, before the run's check
// is asked to pass them (a point where none is free stops the run's check after the costliest of
// its searches, the window search of the whole range). Each point's verdicts are kept over the
// ranges screened, and the point that stopped a range is screened first for the next.
constexpr double kScreenTiltStep = 1.0 * kDeg;
class StretchScreen {
 public:
  explicit StretchScreen(const Rough5xAdviceScene& s) : scene_(s) {
    if (s.stretch != nullptr && s.stretch->count > 0 && s.stretch->positions != nullptr) {
      count_ = s.stretch->count;
      from_ = std::clamp(s.stretchRefused, 0, count_ - 1);
      testers_.resize(static_cast<std::size_t>(count_));
    }
  }

  // 1 when every point has a free axis within the widened parameters' ranges, 0 when one has
  // none, -2 after a user break.
  int passes(const MachiningParams& widened, const Point3D& found) {
    if (stopper_ >= 0) {
      const int r = pointPasses(stopper_, widened, found);
      if (r != 1) return r;
    }
    WorkShare share(count_ - from_);
    for (int k = from_; k < count_; ++k) {
      share.at(k - from_);
      if (k == stopper_) continue;
      const int r = pointPasses(k, widened, found);
      if (r == 0) stopper_ = k;
      if (r != 1) return r;
    }
    return 1;
  }

 private:
  int pointPasses(int k, const MachiningParams& widened, const Point3D& found) {
    const PathList* st = scene_.stretch;
    const Point3D asked = st->axes != nullptr ? st->axes[k] : Point3D{0.0, 0.0, 1.0};
    auto& tester = testers_[static_cast<std::size_t>(k)];
    if (tester == nullptr) {
      // The stretch's points are the upright pose's: the pivot lies the tip rise below.
      const Point3D place = vecSub(st->positions[k], Point3D{0.0, 0.0, scene_.tipRise});
      tester = std::make_unique<PoseTester>(scene_, place);
      if (!tester->ready()) return 0;
    }
    const AskedRanges ranges = askedRanges(widened, asked);
    const JobRanges& job = ranges.job;
    if (tester->cached(found) == PoseTester::kFree) return 1;
    // The tilts at the point's own C, a degree apart (the run's check tries them first and
    // finest), then the coarse grid of the whole range.
    if (ranges.leaning) {
      const Point3D toward{std::cos(ranges.cAsked), std::sin(ranges.cAsked), 0.0};
      for (double t = kScreenTiltStep; t <= job.tiltMax + 1e-9; t += kScreenTiltStep) {
        if (out3dCheckBreak() == 1) return -2;
        if (tester->cached(holderAxisFromTilt(toward, t)) == PoseTester::kFree) return 1;
      }
    }
    const std::vector<GridAxis> grid =
        gridAxes(ranges.cAsked, job.tiltMax, job.below, job.above, kWideScan.coarse);
    for (const GridAxis& g : grid) {
      if (out3dCheckBreak() == 1) return -2;
      if (tester->cached(g.axis) == PoseTester::kFree) return 1;
    }
    return 0;
  }

  const Rough5xAdviceScene& scene_;
  int count_ = 0;
  int from_ = 0;
  int stopper_ = -1;
  std::vector<std::unique_ptr<PoseTester>> testers_;
};

// Whether the run's own tool check, its search within the job's ranges widened to tiltMax and
// cRange either side of the asked C (radians; 0 keeps the job's), takes the tool past the refused
// place: the stretch of the run the scene gives (its points as the check was given them) or else
// the place alone with the axis asked. found: the axis the advice found free at the place with
// that range. The stretch is screened first (screen, null: none), then the place alone is
// checked: where either stops, the run's check is not asked over the stretch. The check's last
// refusal is its own afterwards.
bool runPassesWith(const Rough5xAdviceScene& s, const Point3D& place, const Point3D& asked,
                   double tiltMax, double cRange, const Point3D& found, StretchScreen* screen) {
  const MachiningParams p = widenedParams(*s.params, tiltMax, cRange);
  const PathList* stretch = s.stretch != nullptr && s.stretch->count > 0 ? s.stretch : nullptr;
  if (stretch != nullptr) {
    if (screen != nullptr && screen->passes(p, found) != 1) return false;
    // The place alone first: where it stays refused, the stretch about it is not checked.
    Rough5xAdviceScene alone = s;
    alone.stretch = nullptr;
    if (!runPassesWith(alone, place, asked, tiltMax, cRange, found, nullptr)) return false;
  }
  PathList* path = pathListNew(stretch != nullptr ? stretch->count : 1, 1);
  if (path == nullptr) return false;
  bool ready = false;
  if (stretch != nullptr) {
    ready = pathListCopy(path, stretch) == 1;
  } else {
    const Point3D point = vecAdd(place, Point3D{0.0, 0.0, s.tipRise});
    ready = pathListInsert(path, 0.0, point, 0, &asked, 1) >= 0;
  }
  const int count = path->count;
  const bool passes = ready &&
                      holderCheckPathTool(s.part, &p, path, 1, s.tipRise) == kHolderPathFree &&
                      path->count == count && out3dCheckBreak() != 1;
  pathListFree(path);
  return passes;
}

// The units of the advice's share, in the order of its searches: the job's ranges, more tilt,
// more C, both, a longer free length (a grid of axes searched again at every lift tried: two).
constexpr int kAdviceShareTilt = 1;
constexpr int kAdviceShareC = 2;
constexpr int kAdviceShareBoth = 3;
constexpr int kAdviceShareLength = 4;
constexpr int kAdviceShareUnits = 6;

Rough5xAdvice adviseFast(const Rough5xAdviceScene& s, const Point3D& place, const Point3D& asked) {
  Rough5xAdvice out;
  const AskedRanges ranges = askedRanges(*s.params, asked);
  const bool leaning = ranges.leaning;
  const double cAsked = ranges.cAsked;
  const JobRanges job = ranges.job;
  PoseTester tester(s, place);
  if (!tester.ready()) return out;
  const Rough5xCheckMemory memory;
  // The searches in turn, each a unit of the advice's share (a host's live line).
  WorkShare share(kAdviceShareUnits);
  // The axis asked first: the tool check tested it, and it tells whether a longer free length
  // alone could free it.
  tester.cached(asked);
  FoundAxis f;
  const auto all = [](const GridAxis&) { return true; };
  int r = scanFirstFree(cAsked, job.tiltMax, job.below, job.above, kJobScan, &tester, all, &f);
  if (r == -2) return out;
  if (r == 1) {
    out.kind = Rough5xAdviceKind::kInRange;
    out.axis = f.axis;
    if (s.params->avoidCollisions != 0) out.lengthGrowth = askedAxisGrowth(s, &tester, asked);
    return out;
  }
  const double limit = kRough5xAdviceTiltLimit * kDeg;
  const auto beyond = [&](bool moreTilt, bool moreC, FoundAxis* found) {
    return scanFirstFree(
        cAsked, limit, kVecPi, kVecPi, kWideScan, &tester,
        [&](const GridAxis& g) {
          return (g.tilt > job.tiltMax + 1e-9) == moreTilt && !job.contains(g.offset) == moreC;
        },
        found);
  };
  const auto tiltOf = [](const FoundAxis& a) {
    return advisedAngle(a.tilt, kTiltMargin, kRough5xAdviceTiltLimit);
  };
  const auto cRangeOf = [](const FoundAxis& a) {
    return advisedAngle(std::fabs(a.offset), kCRangeMargin, 180.0);
  };
  // Each way out is named only where the run's own check, with that change, passes the place.
  StretchScreen screen(s);
  FoundAxis tilt, c;
  share.at(kAdviceShareTilt);
  r = beyond(true, false, &tilt);
  if (r == -2) return Rough5xAdvice{};
  const bool foundTilt = r == 1;
  const bool byTilt =
      foundTilt && runPassesWith(s, place, asked, tiltOf(tilt) * kDeg, 0.0, tilt.axis, &screen);
  share.at(kAdviceShareC);
  r = leaning ? beyond(false, true, &c) : 0;
  if (r == -2) return Rough5xAdvice{};
  const bool foundC = r == 1;
  const bool byC =
      foundC && runPassesWith(s, place, asked, 0.0, cRangeOf(c) * kDeg, c.axis, &screen);
  if (byTilt) {
    out.kind = Rough5xAdviceKind::kTilt;
    out.tiltMax = tiltOf(tilt);
    out.axis = tilt.axis;
    if (byC) {
      out.orCRange = cRangeOf(c);
      out.orAxis = c.axis;
    }
    return out;
  }
  if (byC) {
    out.kind = Rough5xAdviceKind::kCRange;
    out.cRange = cRangeOf(c);
    out.axis = c.axis;
    return out;
  }
  FoundAxis both;
  share.at(kAdviceShareBoth);
  r = leaning ? beyond(true, true, &both) : 0;
  if (r == -2) return Rough5xAdvice{};
  const bool foundBoth = r == 1;
  if (foundBoth && runPassesWith(s, place, asked, tiltOf(both) * kDeg, cRangeOf(both) * kDeg,
                                 both.axis, &screen)) {
    out.kind = Rough5xAdviceKind::kTiltAndC;
    out.tiltMax = tiltOf(both);
    out.cRange = cRangeOf(both);
    out.axis = both.axis;
    return out;
  }
  // No wider range the run could take frees it: a longer free length within the job's ranges, on
  // the coarse grid of the wide scan.
  share.at(kAdviceShareLength, kAdviceShareUnits, kAdviceShareUnits - kAdviceShareLength);
  const std::vector<GridAxis> grid =
      gridAxes(cAsked, job.tiltMax, job.below, job.above, kWideScan.coarse);
  std::vector<PoseTester::Verdict> seen(grid.size(), PoseTester::kUntested);
  for (std::size_t k = 0; k < grid.size(); ++k) seen[k] = tester.cached(grid[k].axis);
  if (!freeLengthAdvice(s, grid, &seen, job, &tester, &out) && out3dCheckBreak() != 1) {
    out.kind = Rough5xAdviceKind::kNothing;
  }
  // An axis beyond the job's ranges is free there, though the run could not take it: the note
  // names it, and does not say that no tilt or no C is free.
  if (out.kind == Rough5xAdviceKind::kFreeLength || out.kind == Rough5xAdviceKind::kNothing) {
    out.untakenTilt = foundTilt || (!foundC && foundBoth);
    out.untakenC = !foundTilt && (foundC || foundBoth);
    out.untakenAxis = foundTilt ? tilt.axis : foundC ? c.axis : both.axis;
  }
  return out;
}

// The process's CPU seconds spent in the advice since the last reset.
double adviceSeconds = 0.0;
Rough5xAdviceObserver adviceObserver = nullptr;

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The stored collision point kept across a search whose tool checks store their own.
struct KeptCollisionPoint {
  Point3D point{};
  bool stored = holderGetCollisionPoint(&point) != 0;
  KeptCollisionPoint() = default;
  KeptCollisionPoint(const KeptCollisionPoint&) = delete;
  KeptCollisionPoint& operator=(const KeptCollisionPoint&) = delete;
  ~KeptCollisionPoint() {
    if (stored) holderSetCollisionPoint(point);
  }
};

}  // namespace

Rough5xAdvice rough5xAdviseRefusal(const Rough5xAdviceScene& scene, const Point3D& place,
                                   const Point3D& asked) {
  if (scene.part == nullptr || scene.part->cutter == nullptr || scene.params == nullptr) return {};
  const double start = cpuSeconds();
  Rough5xAdvice advice;
  try {
    const KeptCollisionPoint kept;
    advice = adviseFast(scene, place, asked);
  } catch (...) {  // no memory for the grid: nothing advised
    advice = {};
  }
  adviceSeconds += cpuSeconds() - start;
  if (adviceObserver != nullptr) adviceObserver(scene, place, asked, advice);
  return advice;
}

Rough5xAdvice rough5xAdviseRefusalExhaustive(const Rough5xAdviceScene& scene, const Point3D& place,
                                             const Point3D& asked) {
  if (scene.part == nullptr || scene.part->cutter == nullptr || scene.params == nullptr) return {};
  try {
    const KeptCollisionPoint kept;
    return adviseExhaustive(scene, place, asked);
  } catch (...) {  // no memory for the grid: nothing advised
    return {};
  }
}

double rough5xAdviceCpuSeconds() { return adviceSeconds; }

void rough5xAdviceResetCpu() { adviceSeconds = 0.0; }

void rough5xSetAdviceObserver(Rough5xAdviceObserver fn) { adviceObserver = fn; }
