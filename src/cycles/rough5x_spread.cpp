// rough5x_spread.cpp - spreading the fast turns of a tilted run's tool axis over a longer stretch
// of the tip's way, each stretch taken only where the tool check finds the whole tool free along
// it.
#include "cycles/rough5x_spread.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cycles/rough5x_check_memory.h"
#include "framework/messages.h"
#include "geometry/path_list.h"
#include "geometry/tool_axis.h"
#include "geometry/vec.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/holder_tool_check.h"

namespace {

// An axis the check gives back is the one asked when no component moved further than this.
constexpr double kSameAxisTol = 1e-9;
// A turn is fast when it exceeds the rate by more than this share (rounding of equal rates).
constexpr double kRateSlack = 1e-6;
// The rates a stretch is tried at, as multiples of the rate: where the part or the stock leave no
// room for the turn at the rate, a shorter stretch at a multiple of it still takes the turn off a
// single short move (16 times: 480 degrees per diameter, under 30 degrees across a twentieth).
constexpr double kRateLadder[] = {1.0, 2.0, 4.0, 8.0, 16.0};

const Point3D kUpright{0.0, 0.0, 1.0};

// The run seen by the tip: where each point's tip is, how far the tip has come along the run,
// and the limits the turns are held to.
struct TipWay {
  std::vector<Point3D> tips;
  std::vector<double> way;
  double rise = 0.0;     // the point above its tip along the axis
  double rate = 0.0;     // the rate turns are spread at, radians per unit of tip travel
  double small = 0.0;    // turns left however short their move, radians
  double sideMax = 0.0;  // the furthest a stretch reaches to one side of its move
  // 1 for the points whose axes are the job's own (null: none): they keep their axes, so a
  // stretch only ends at one.
  const std::vector<char>* job = nullptr;
  bool isJob(int j) const { return job != nullptr && (*job)[static_cast<std::size_t>(j)] != 0; }
};

// Which sides of a fast move a stretch may reach into: the turn spread over both, or done wholly
// before the move (the axis after it kept), or wholly after it (the axis before it kept).
enum class Side { kBoth, kBefore, kAfter };

// How a stretch's axes go from its first axis to its last: along the great circle (the shortest
// turn, the way a machine turns between two points), or with tilt and C each turning evenly (a
// longer way round that keeps the lean where the shortest turn passes near upright through the
// part).
enum class Way { kShortest, kTiltAndC };

// Sub-steps the length of a turn with tilt and C apart is summed over.
constexpr int kTiltAndCSteps = 32;
// C directions whose cosine lies below this are taken as opposite (half a turn apart).
constexpr double kOppositeC = -0.9999;
// The tilt-and-C way counts as another way where it is longer than the shortest by this share.
constexpr double kLongerWay = 1e-3;

double turnOf(const Point3D& a, const Point3D& b) { return vecAcosClamped(vecDot(a, b)); }

// The axis the share f (0 to 1) along the way from `from` to `to`.
Point3D axisAlong(const Point3D& from, const Point3D& to, double f, Way way) {
  Point3D axis = from;
  const double turn = turnOf(from, to);
  if (way == Way::kTiltAndC && axisTurnAzimuthTilt(&axis, from, to, f * turn) >= 0) {
    return vecUnit(axis);
  }
  if (holderRotateToward(from, to, f * turn, &axis) < 0) axis = from;
  return vecUnit(axis);
}

// How far the axis turns along the way from `from` to `to` (radians).
double turnAlong(const Point3D& from, const Point3D& to, Way way) {
  if (way == Way::kShortest) return turnOf(from, to);
  double turn = 0.0;
  Point3D last = from;
  for (int i = 1; i <= kTiltAndCSteps; ++i) {
    const Point3D next = axisAlong(from, to, static_cast<double>(i) / kTiltAndCSteps, way);
    turn += turnOf(last, next);
    last = next;
  }
  return turn;
}

// Whether the tilt-and-C way differs from the shortest: both axes lean, their C differ, and not by
// half a turn (no side to turn C round by).
bool tiltAndCDiffers(const Point3D& from, const Point3D& to) {
  Point3D hf, ht;
  if (axisHorizontalDir(from, &hf) == 0 || axisHorizontalDir(to, &ht) == 0) return false;
  if (vecDot(hf, ht) < kOppositeC) return false;
  return turnAlong(from, to, Way::kTiltAndC) > turnOf(from, to) * (1.0 + kLongerWay);
}

bool fastTurn(const TipWay& w, const PathList* run, int k) {
  const double turn = turnOf(run->axes[k], run->axes[k + 1]);
  const double travel = w.way[k + 1] - w.way[k];
  return turn > w.small && turn > w.rate * travel * (1.0 + kRateSlack);
}

// The stretch [*from, *to] of points about the move k -> k + 1 over which its turn is spread: grown
// a point at a time on the side that has reached less far (within the sides allowed and
// w.sideMax) until the turn between its end axes keeps to rate. False when it cannot grow at all.
bool stretchAbout(const TipWay& w, const PathList* run, int k, Side side, Way way, double rate,
                  int* from, int* to) {
  const int n = run->count;
  int a = k, b = k + 1;
  while (turnAlong(run->axes[a], run->axes[b], way) > rate * (w.way[b] - w.way[a])) {
    const bool down =
        side != Side::kAfter && a > 0 && !w.isJob(a) && w.way[k] - w.way[a - 1] <= w.sideMax;
    const bool up = side != Side::kBefore && b < n - 1 && !w.isJob(b) &&
                    w.way[b + 1] - w.way[k + 1] <= w.sideMax;
    if (!down && !up) break;
    if (down && (!up || w.way[k] - w.way[a] <= w.way[b] - w.way[k + 1])) {
      --a;
    } else {
      ++b;
    }
  }
  *from = a;
  *to = b;
  return b - a > 1;
}

// The axes of the points strictly inside [a, b], turning evenly along the tip's way and along
// `way` from the axis at a to the one at b.
void evenAxes(const TipWay& w, const PathList* run, int a, int b, Way way,
              std::vector<Point3D>* out) {
  const double length = w.way[b] - w.way[a];
  out->clear();
  for (int j = a + 1; j < b; ++j) {
    const double f = length > 0.0 ? (w.way[j] - w.way[a]) / length : 0.5;
    out->push_back(axisAlong(run->axes[a], run->axes[b], f, way));
  }
}

// Whether the tool check, without its search, finds the stretch [a, b] free at the axes given (the
// inner axes from `inner`), moves included, and gives every axis back as it was.
// 1 free; 0 not; -1 without memory.
int stretchFree(const SurfaceModel* model, const MachiningParams* params, const TipWay& w,
                const PathList* run, int a, int b, const std::vector<Point3D>& inner) {
  const int count = b - a + 1;
  PathList* copy = pathListNew(count, 1);
  if (copy == nullptr) return -1;
  for (int j = a; j <= b; ++j) {
    const int i = j - a;
    copy->positions[i] = vecAdd(w.tips[j], vecScale(w.rise, kUpright));  // the upright pose's
    copy->axes[i] = j > a && j < b ? inner[static_cast<std::size_t>(j - a - 1)] : run->axes[j];
    copy->axisSet[i] = run->axisSet[j];
    copy->params[i] = run->params[j];
    copy->codes[i] = run->codes[j];
  }
  copy->count = count;
  copy->sense = run->sense;
  const int r = holderCheckPathTool(model, params, copy, 0, w.rise);
  bool same = r == kHolderPathFree && copy->count == count;
  for (int i = 0; same && i < count; ++i) {
    const Point3D asked =
        i > 0 && i < count - 1 ? inner[static_cast<std::size_t>(i - 1)] : run->axes[a + i];
    same = vecSamePoint(copy->axes[i], asked, kSameAxisTol) != 0;
  }
  pathListFree(copy);
  return same ? 1 : 0;
}

// A stretch tried for one fast move: its ends and the way its axes go. The same stretch comes back
// at another side or rate where it reached the run's ends or the job's points; it is checked once.
struct TriedStretch {
  int a, b;
  Way way;
};

// Spreads the fast move k over the stretch about it that stretchAbout gives for side and rate,
// where the tool check finds it free and it was not tried before (tried keeps those tried). The
// stretch's last point when spread; 0 when there is no stretch, it was tried, or it is not free;
// -1 without memory.
int spreadStretch(const SurfaceModel* model, const MachiningParams* params, const TipWay& w,
                  PathList* run, int k, Side side, Way way, double rate,
                  std::vector<Point3D>* inner, std::vector<TriedStretch>* tried) {
  int a = 0, b = 0;
  if (!stretchAbout(w, run, k, side, way, rate, &a, &b)) return 0;
  for (const TriedStretch& t : *tried) {
    if (t.a == a && t.b == b && t.way == way) return 0;
  }
  tried->push_back(TriedStretch{a, b, way});
  if (way == Way::kTiltAndC && !tiltAndCDiffers(run->axes[a], run->axes[b])) return 0;
  evenAxes(w, run, a, b, way, inner);
  const int free = stretchFree(model, params, w, run, a, b, *inner);
  if (free <= 0) return free;
  for (int j = a + 1; j < b; ++j) {
    const Point3D& axis = (*inner)[static_cast<std::size_t>(j - a - 1)];
    run->axes[j] = axis;
    run->positions[j] = vecAdd(w.tips[j], vecScale(w.rise, axis));
  }
  return b;
}

// Spreads the fast move k over the first stretch about it that the tool check finds free: at the
// rate on both sides, before, after, each along the shortest turn and then with tilt and C apart;
// then the same at each faster rate of the ladder (a shorter stretch, where the part or the stock
// leave no room for a longer one).
// The stretch's last point when spread; 0 when none was free; -1 without memory.
int spreadMove(const SurfaceModel* model, const MachiningParams* params, const TipWay& w,
               PathList* run, int k, std::vector<Point3D>* inner) {
  std::vector<TriedStretch> tried;
  for (const double factor : kRateLadder) {
    for (const Side side : {Side::kBoth, Side::kBefore, Side::kAfter}) {
      for (const Way way : {Way::kShortest, Way::kTiltAndC}) {
        const int b =
            spreadStretch(model, params, w, run, k, side, way, factor * w.rate, inner, &tried);
        if (b != 0) return b;
      }
    }
  }
  return 0;
}

// The tips and the tip's way of the run; false without memory.
bool buildTipWay(const PathList* run, TipWay* w) {
  try {
    w->tips.resize(static_cast<std::size_t>(run->count));
    w->way.assign(static_cast<std::size_t>(run->count), 0.0);
  } catch (...) {
    return false;
  }
  for (int j = 0; j < run->count; ++j) {
    w->tips[j] = vecSub(run->positions[j], vecScale(w->rise, run->axes[j]));
    if (j > 0) w->way[j] = w->way[j - 1] + vecDistance(w->tips[j - 1], w->tips[j]);
  }
  return true;
}

}  // namespace

int rough5xSpreadTurns(const SurfaceModel* model, const MachiningParams* params, PathList* run,
                       double tipRise, const std::vector<char>* jobAxes) {
  if (model == nullptr || model->cutter == nullptr || params == nullptr || run == nullptr) {
    return -1;
  }
  if (run->axes == nullptr || run->count < 3 || params->segmentOpt != 0) return 0;
  const double diameter = 2.0 * model->cutter->radius;
  if (!(diameter > 0.0)) return 0;
  TipWay w;
  w.rise = model->cutter->type == kCutterBall ? 0.0 : std::max(tipRise, 0.0);
  w.rate = kRough5xTurnRateDeg * kVecDegToRad / diameter;
  w.small = kRough5xTurnSmallDeg * kVecDegToRad;
  w.sideMax = kRough5xSpreadSideDiameters * diameter;
  if (jobAxes != nullptr && static_cast<int>(jobAxes->size()) == run->count) w.job = jobAxes;
  if (!buildTipWay(run, &w)) return -1;
  std::vector<Point3D> inner;
  const Rough5xCheckMemory memory;
  int spread = 0;
  for (int k = 0; k + 1 < run->count; ++k) {
    if (!fastTurn(w, run, k)) continue;
    if (out3dCheckBreak() == 1) break;
    int last = 0;
    try {
      last = spreadMove(model, params, w, run, k, &inner);
    } catch (...) {
      return -1;
    }
    if (last < 0) return -1;
    if (last == 0) continue;
    ++spread;
    k = last - 1;  // the move out of the stretch is looked at next
  }
  return spread;
}
