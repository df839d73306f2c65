// rough5x_refusal.cpp - the refusal of a five-axis run whose tool cannot be kept out of the part:
// the collision mark and message 6007 naming the level, the place, the part of the tool and the
// keys that widen the search.
#include "cycles/rough5x_refusal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "cycles/rough5x_progress.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/matrix4.h"
#include "geometry/nearest.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/holder_solid.h"
#include "model/holder_tool_check.h"
#include "output/out3d_state.h"

namespace {
// The job's tool frame ("*WZKO_X" ... "*WZKO_O") as the computation's tool system turned back
// about its z: the run may turn its tool system about z (the axis-parallel pocket's quarter turn,
// "*CLEAR_ANGLE"), which moves neither its origin nor its z. (c, s): the job's x axis in the
// tool system's x and y (1, 0 when it is not known).
struct JobFrameTurn {
  double c = 1.0, s = 0.0;
};
JobFrameTurn jobFrameTurn() {
  const CoordSystems& cs = *csysCurrent();
  const GlobalParams& g = *parGlobalBlock();
  JobFrameTurn t;
  if (cs.prepared != 1) return t;
  Point3D x{};
  matTransformPoint(Point3D{g.wzkoX[0], g.wzkoX[1], g.wzkoX[2]}, cs.matrices[kCsysRotToolInv], &x);
  const double n = std::hypot(x.x, x.y);
  if (n > 0.0) t = JobFrameTurn{x.x / n, x.y / n};
  return t;
}

// A point or direction of the tool system in the job's tool frame.
Point3D turnedToJobFrame(const Point3D& p) {
  const JobFrameTurn t = jobFrameTurn();
  return {t.c * p.x + t.s * p.y, t.c * p.y - t.s * p.x, p.z};
}

// A point of the computation (the tool system, scaled) in the job's tool frame, in the job's
// lengths: the frame whose z the levels are cut across, so that a flat mill's tip named on a level
// has that level for its z whatever frame the toolpath's moves are written in. A computation
// centred on the part stands off the tool system across its axis: it is undone through the world.
Point3D refusalToToolFrame(const Point3D& p) {
  const CoordSystems& cs = *csysCurrent();
  Point3D q = p;
  if (cs.prepared != 1) return vecScale(1.0 / (cs.scale > 0 ? cs.scale : 1.0), q);
  csysToolToWorld(&q);
  Point3D out{};
  matTransformPoint(q, cs.matrices[kCsysToolInv], &out);
  return turnedToJobFrame(out);
}

// The pose noted for the next refusal.
struct NotedPose {
  Point3D position{};
  Point3D axis{0, 0, 1};
  int part = kRough5xPartHolder;
  bool set = false;
  bool uprightPoint = false;  // the position is the upright pose's path point
};
NotedPose noted;

// The level of the last refusal sent.
struct SentRefusal {
  double levelPointZ = 0;
  bool sent = false;
};
SentRefusal sentRefusal;

// The moves nearest a collision point that are sampled for the pose that collides, and the
// samples per move.
constexpr int kNearMoves = 400;
constexpr int kMoveSamples = 64;

// The unit axis a tilted no further from the z axis than limitDegrees: a leaning past it is
// turned back to it about its own C; the upright axis and one within the limit stay.
Point3D heldToTiltLimit(const Point3D& a, double limitDegrees) {
  const double n = vecLength(a);
  if (!(n > 0.0) || !(limitDegrees >= 0.0)) return a;
  const double limit = limitDegrees / kVecRadToDeg;
  const Point3D u = vecScale(1.0 / n, a);
  const double side = std::hypot(u.x, u.y);
  if (!(std::acos(std::clamp(u.z, -1.0, 1.0)) > limit + 1e-9) || !(side > 0.0)) return a;
  return {std::sin(limit) * u.x / side, std::sin(limit) * u.y / side, std::cos(limit)};
}

const char* partName(int part) {
  if (part == kRough5xPartCutter) return "cutter";
  if (part == kRough5xPartHolder) return "holder";
  if (part == kRough5xPartStock) return "stock";
  return "tool";
}
}  // namespace

namespace {
void refusalTextWithKeys(char* out, double level, const Point3D* tip, const Point3D* axis, int part,
                         const char* keys) {
  double tilt = 0;
  double c = 0;
  bool angles = false;
  if (axis != nullptr) {
    const double n = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
    if (n > 0) {
      angles = true;
      tilt = std::acos(std::clamp(axis->z / n, -1.0, 1.0)) * kVecRadToDeg;
      const bool upright = vecIsUpright(vecScale(1.0 / n, *axis));
      c = upright ? 0.0 : std::atan2(axis->y, axis->x) * kVecRadToDeg;
    }
  }
  // The host keeps a message's first kRough5xRefusalArgumentMax characters after "6007,": where
  // the numbers at the current precision would make the text longer, fewer decimals are written
  // (the axis last of all), so that no field is cut off.
  const int precision = numPrecision();
  const auto build = [&](int places, int angleDecimals) {
    numSetPrecision(places);
    char l[kNumTextSize];
    char x[kNumTextSize] = "";
    char y[kNumTextSize] = "";
    char z[kNumTextSize] = "";
    numFormat(l, level);
    if (tip != nullptr) {
      numFormat(x, tip->x);
      numFormat(y, tip->y);
      numFormat(z, tip->z);
    }
    char t[kNumTextSize] = "";
    char a[kNumTextSize] = "";
    numSetPrecision(angleDecimals);
    if (angles) {
      numFormat(t, tilt);
      numFormat(a, c);
    }
    numSetPrecision(precision);
    return std::snprintf(out, kRough5xRefusalTextSize, "%s,%s,%s,%s,%s,%s,%s,%s", l, x, y, z,
                         partName(part), keys, t, a);
  };
  int places = precision;
  int angleDecimals = std::min(precision, 3);
  while (build(places, angleDecimals) > kRough5xRefusalArgumentMax &&
         (places > 1 || angleDecimals > 1)) {
    if (places > 1) {
      --places;
    } else {
      --angleDecimals;
    }
  }
}

// A number as the number-text module writes it with at most `decimals` decimals.
struct Num {
  char text[kNumTextSize];
  Num(double v, int decimals) {
    const int precision = numPrecision();
    numSetPrecision(std::min(precision, decimals));
    numFormat(text, v);
    numSetPrecision(precision);
  }
};
constexpr int kAngleDecimals = 3;
constexpr int kLengthDecimals = 4;

// The tilt and C of a unit axis, degrees (C 0 for an upright one).
void axisAngles(const Point3D& a, double* tilt, double* c) {
  *tilt = std::acos(std::clamp(a.z, -1.0, 1.0)) * kVecRadToDeg;
  *c = vecIsUpright(a) ? 0.0 : std::atan2(a.y, a.x) * kVecRadToDeg;
}

// The note's text into out, cut to the length the message keeps whole.
[[gnu::format(printf, 2, 3)]] void noteFormat(char* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(out, kRough5xRefusalTextSize, format, args);
  va_end(args);
  out[kRough5xRefusalArgumentMax] = '\0';
}

// The free length advised, in the job's lengths: rounded up to two significant digits past the
// first one, so that a machinist reads a length he can set.
double advisedLength(double length) {
  if (!(length > 0.0)) return length;
  const double q = std::pow(10.0, std::floor(std::log10(length)) - 1.0);
  return std::ceil(length / q - 1e-9) * q;
}

// The upright refusal's free length is taken this share longer before it is rounded up: the
// length that clears the place by exactly the clearance needed is the limit itself.
constexpr double kUprightLengthMargin = 1e-3;
}  // namespace

void rough5xRefusalText(char* out, double level, const Point3D* tip, const Point3D* axis, int part,
                        const char* keys) {
  refusalTextWithKeys(out, level, tip, axis, part, keys);
}

namespace {
// What the note says of the tilt and C where a longer free length or nothing frees the place:
// none (the words given) where no wider search found a free axis; where one beyond the job's C
// range alone was found, which the run could not take, that no tilt within the range does; where
// one with more tilt was, that none the run can take does (the second note names it).
const char* untakenWords(const Rough5xAdvice& advice, const char* none) {
  if (advice.untakenTilt) return " nor C the run can take";
  if (advice.untakenC) return " in the job's C range";
  return none;
}

// Whether the advice widens the search, which a job that asks no avoidance must switch on too.
bool widensSearch(const Rough5xAdvice& advice) {
  return advice.kind == Rough5xAdviceKind::kTilt || advice.kind == Rough5xAdviceKind::kCRange ||
         advice.kind == Rough5xAdviceKind::kTiltAndC ||
         advice.kind == Rough5xAdviceKind::kFreeLength;
}
}  // namespace

const char* rough5xAdviceKeys(const Rough5xAdvice& advice, bool avoidAsked) {
  // Each with the job's own avoidance, and after "*AVOID_COLL " for a job that asks none.
  struct Keys {
    const char* avoiding;
    const char* notAvoiding;
  };
  Keys keys{kRough5xSearchKeys, kRough5xSearchKeys};
  switch (advice.kind) {
    case Rough5xAdviceKind::kTilt:
      keys = advice.orCRange > 0 ? Keys{"*TILT_MAX or *CRANGE_POS/*CRANGE_NEG",
                                        "*AVOID_COLL *TILT_MAX or *CRANGE_POS/*CRANGE_NEG"}
                                 : Keys{"*TILT_MAX", "*AVOID_COLL *TILT_MAX"};
      break;
    case Rough5xAdviceKind::kCRange:
      keys = {"*CRANGE_POS/*CRANGE_NEG", "*AVOID_COLL *CRANGE_POS/*CRANGE_NEG"};
      break;
    case Rough5xAdviceKind::kTiltAndC:
      keys = {"*TILT_MAX *CRANGE_POS/*CRANGE_NEG", "*AVOID_COLL *TILT_MAX *CRANGE_POS/*CRANGE_NEG"};
      break;
    case Rough5xAdviceKind::kFreeLength:
      keys = {"*TOTAL_TOOL_LENGTH", "*AVOID_COLL *TOTAL_TOOL_LENGTH"};
      break;
    case Rough5xAdviceKind::kInRange:
      keys = {advice.lengthGrowth > 0 ? "*TOTAL_TOOL_LENGTH" : "none", "*AVOID_COLL"};
      break;
    case Rough5xAdviceKind::kNothing: keys = {"none", "none"}; break;
    case Rough5xAdviceKind::kUnknown: break;
  }
  return avoidAsked ? keys.avoiding : keys.notAvoiding;
}

void rough5xAdviceText(char* out, const Rough5xAdvice& advice, const Rough5xJobKeys& job,
                       double lengthUnit) {
  double tilt = 0, c = 0;
  axisAngles(advice.axis, &tilt, &c);
  const Num t(tilt, kAngleDecimals), a(c, kAngleDecimals);
  const Num jobTilt(job.tiltMax, kAngleDecimals);
  const Num jobPos(job.cRangePos, kAngleDecimals);
  const Num jobNeg(job.cRangeNeg, kAngleDecimals);
  const double unit = lengthUnit > 0 ? lengthUnit : 1.0;
  const Num jobLength(job.freeLength, kLengthDecimals);
  const Num tiltMax(advice.tiltMax, 0), cRange(advice.cRange, 0);
  const Num length(advisedLength(job.freeLength + advice.lengthGrowth / unit), kLengthDecimals);
  const Num limit(kRough5xAdviceTiltLimit, 0);
  // A job that asks no avoidance searches nothing: it must ask for it too.
  const char* with = !job.avoid && widensSearch(advice) ? "*AVOID_COLL 1 with " : "";
  switch (advice.kind) {
    case Rough5xAdviceKind::kTilt:
      noteFormat(out, "%s*TILT_MAX %s frees it (tilt %s, C %s is free there; the job's %s)", with,
                 tiltMax.text, t.text, a.text, jobTilt.text);
      break;
    case Rough5xAdviceKind::kCRange:
      noteFormat(out,
                 "%s*CRANGE_POS/*CRANGE_NEG %s/%s frees it (tilt %s, C %s is free there; the "
                 "job's %s/%s)",
                 with, cRange.text, cRange.text, t.text, a.text, jobPos.text, jobNeg.text);
      break;
    case Rough5xAdviceKind::kTiltAndC:
      noteFormat(out,
                 "%s*TILT_MAX %s with *CRANGE_POS/*CRANGE_NEG %s/%s frees it (tilt %s, C %s is "
                 "free there)",
                 with, tiltMax.text, cRange.text, cRange.text, t.text, a.text);
      break;
    case Rough5xAdviceKind::kFreeLength:
      noteFormat(out,
                 "%sno tilt up to %s%s frees it; *TOTAL_TOOL_LENGTH %s does (tilt %s, C %s "
                 "free there; the job's %s)",
                 with, limit.text, untakenWords(advice, " nor C"), length.text, t.text, a.text,
                 jobLength.text);
      break;
    case Rough5xAdviceKind::kInRange:
      if (!job.avoid) {
        noteFormat(out, "*AVOID_COLL 1 frees it (tilt %s, C %s is free there)", t.text, a.text);
      } else {
        noteFormat(out,
                   "nothing to widen: tilt %s, C %s is free there in the job's ranges; the run "
                   "could not take it on its moves",
                   t.text, a.text);
      }
      break;
    case Rough5xAdviceKind::kNothing:
      noteFormat(out,
                 "nothing checked frees it: no tilt up to %s%s, no longer free length "
                 "(the holder's model or grid)",
                 limit.text, untakenWords(advice, ", no C"));
      break;
    case Rough5xAdviceKind::kUnknown:
      noteFormat(out, "not checked; the job's *CRANGE_POS/*CRANGE_NEG %s/%s, *TILT_MAX %s",
                 jobPos.text, jobNeg.text, jobTilt.text);
      break;
  }
}

bool rough5xAdviceOtherText(char* out, const Rough5xAdvice& advice, const Rough5xJobKeys& job,
                            double lengthUnit) {
  if (advice.kind == Rough5xAdviceKind::kInRange && job.avoid && advice.lengthGrowth > 0) {
    const double unit = lengthUnit > 0 ? lengthUnit : 1.0;
    const Num length(advisedLength(job.freeLength + advice.lengthGrowth / unit), kLengthDecimals);
    const Num jobLength(job.freeLength, kLengthDecimals);
    noteFormat(out, "*TOTAL_TOOL_LENGTH %s frees the axis asked there (the job's %s)", length.text,
               jobLength.text);
    return true;
  }
  if ((advice.untakenTilt || advice.untakenC) && (advice.kind == Rough5xAdviceKind::kFreeLength ||
                                                  advice.kind == Rough5xAdviceKind::kNothing)) {
    double tilt = 0, c = 0;
    axisAngles(advice.untakenAxis, &tilt, &c);
    const Num t(tilt, kAngleDecimals), a(c, kAngleDecimals);
    const Num jobTilt(job.tiltMax, kAngleDecimals);
    const Num jobPos(job.cRangePos, kAngleDecimals), jobNeg(job.cRangeNeg, kAngleDecimals);
    // The key and the job's value it lies beyond (with both, shorter, so that the note keeps
    // whole).
    char beyond[3 * kNumTextSize + 80];
    if (advice.untakenTilt && advice.untakenC) {
      std::snprintf(beyond, sizeof beyond, "*TILT_MAX %s and *CRANGE_POS/*CRANGE_NEG %s/%s",
                    jobTilt.text, jobPos.text, jobNeg.text);
    } else if (advice.untakenTilt) {
      std::snprintf(beyond, sizeof beyond, "*TILT_MAX %s", jobTilt.text);
    } else {
      std::snprintf(beyond, sizeof beyond, "C range (*CRANGE_POS/*CRANGE_NEG %s/%s)", jobPos.text,
                    jobNeg.text);
    }
    noteFormat(out, "tilt %s, C %s is free there beyond the job's %s; the run could not take it",
               t.text, a.text, beyond);
    return true;
  }
  if (advice.kind != Rough5xAdviceKind::kTilt || !(advice.orCRange > 0)) return false;
  double tilt = 0, c = 0;
  axisAngles(advice.orAxis, &tilt, &c);
  const Num t(tilt, kAngleDecimals), a(c, kAngleDecimals), cRange(advice.orCRange, 0);
  const Num jobPos(job.cRangePos, kAngleDecimals), jobNeg(job.cRangeNeg, kAngleDecimals);
  noteFormat(out,
             "or *CRANGE_POS/*CRANGE_NEG %s/%s frees it (tilt %s, C %s is free there; the job's "
             "%s/%s)",
             cRange.text, cRange.text, t.text, a.text, jobPos.text, jobNeg.text);
  return true;
}

void rough5xNoteRefusedPose(const Point3D& position, const Point3D& axis, int part,
                            bool uprightPoint) {
  noted = NotedPose{position, axis, part, true, uprightPoint};
}

void rough5xForgetRefusedPose() { noted = NotedPose{}; }

void rough5xNoteCollidingPose(const PathList* path, bool uprightPoint) {
  if (path == nullptr || path->count < 1 || path->axes == nullptr) return;
  Point3D hit{};
  const bool stored = holderGetCollisionPoint(&hit) != 0;
  const auto collides = [](const Point3D& p, const Point3D& a) {
    return holderQueryCollision(p, a, nullptr) != kHolderFree;
  };
  bool found = false;
  Point3D position{};
  Point3D axis{};
  for (int i = 0; i < path->count && !found; ++i) {
    if (collides(path->positions[i], path->axes[i])) {
      found = true;
      position = path->positions[i];
      axis = path->axes[i];
    }
  }
  if (!found && stored && path->count > 1) {
    // The holder meets the part on a move between points: the moves are sampled, nearest the
    // stored point first, the axis turning evenly along each, for the first pose that collides.
    std::vector<std::pair<double, int>> near;
    try {
      for (int i = 1; i < path->count; ++i) {
        near.emplace_back(
            plineNearestOnSeg3(path->positions[i - 1], path->positions[i], hit, nullptr), i);
      }
    } catch (...) {
      near.clear();  // no memory for the order of the moves: no pose is sampled from them
    }
    std::sort(near.begin(), near.end());
    const auto last = near.begin() + std::min<std::ptrdiff_t>(kNearMoves, std::ssize(near));
    for (auto m = near.begin(); m != last && !found; ++m) {
      const int i = m->second;
      for (int k = 1; k < kMoveSamples && !found; ++k) {
        const double f = static_cast<double>(k) / kMoveSamples;
        const Point3D p = vecMix(path->positions[i - 1], path->positions[i], f);
        Point3D a = vecMix(path->axes[i - 1], path->axes[i], f);
        const double n = vecLength(a);
        if (n <= 0) continue;
        a = vecScale(1 / n, a);
        if (collides(p, a)) {
          found = true;
          position = p;
          axis = a;
        }
      }
    }
  }
  // The queries store their own points: the mark stays where the refusing check found the part.
  if (stored) holderSetCollisionPoint(hit);
  if (found) rough5xNoteRefusedPose(position, axis, kRough5xPartHolder, uprightPoint);
}

namespace {
// The pose a refusal names: the part of the tool, the path point, the axis asked there, and
// whether the point is the upright pose's (see rough5xNoteRefusedPose).
struct RefusedPose {
  int part = kRough5xPartUnknown;
  Point3D position{};
  Point3D axis{0, 0, 1};
  bool axisKnown = false;
  bool uprightPoint = false;
};

// The stock is named where the holder at the axis asked meets the stock the run has not cut and
// not the part, and nowhere else: what the tool meets there is what the refusal names. point is
// the tool's path point along the axis asked.
int namedPart(const RefusedPose& pose, const Point3D& point) {
  if (pose.part == kRough5xPartHolder && pose.axisKnown &&
      holderQueryCollision(point, pose.axis, nullptr) == kHolderStockHit) {
    return kRough5xPartStock;
  }
  return pose.part;
}

// How far a flat or torus mill's path point lies above the tip it turns about (the tool check's
// pivot): its corner's height, tipLength (scaled); a ball turns about its centre: 0.
double pivotRise(double tipLength) { return parGlobalBlock()->frtyp == 1 ? 0.0 : tipLength; }
}  // namespace

void rough5xSendRefusal(double levelPointZ, double tipLength, const Rough5xAdviceScene* scene) {
  Point3D mark{};
  const bool stored = holderGetCollisionPoint(&mark) != 0;
  if (stored) out3dCollisionMark(mark);
  const HolderToolRefusal r = holderToolLastRefusal();
  const NotedPose noticed = noted;
  noted = NotedPose{};
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  RefusedPose pose;
  if (noticed.set) {
    // A holder query or an emission step refused: the tool stood at the path point, not at the
    // part's point that the check stored.
    pose = RefusedPose{noticed.part, noticed.position, noticed.axis, true, noticed.uprightPoint};
  } else if (r.part != 0) {
    pose = RefusedPose{r.part == kHolderToolCutter ? kRough5xPartCutter : kRough5xPartHolder,
                       r.position, r.axis, true, false};
  } else if (stored) {
    pose.part = kRough5xPartHolder;
    pose.position = mark;
  }
  // The tool's pivot (a flat or torus mill's tip on the level, a ball's centre) and its tip. A
  // point of the upright pose stands its corner's height above the pivot whatever axis is asked.
  const double tipBelow = tipLength * scale;
  const double rise = pivotRise(tipBelow);
  const Point3D up{0, 0, 1};
  const Point3D place = vecSub(pose.position, vecScale(rise, pose.uprightPoint ? up : pose.axis));
  const int part = namedPart(pose, vecAdd(place, vecScale(rise, pose.axis)));
  Point3D tip = pose.axisKnown ? vecSub(place, vecScale(tipBelow - rise, pose.axis)) : mark;
  // What frees the place, checked once: the job's ranges and the wider ones its keys give.
  Rough5xAdvice advice;
  if (scene != nullptr && pose.axisKnown && out3dCheckBreak() != 1) {
    rough5xProgressStep(Rough5xStep::kAdvice);  // the rest of the refused run's share
    advice = rough5xAdviseRefusal(*scene, place, pose.axis);
  }
  const GlobalParams& g = *parGlobalBlock();
  const bool avoidAsked = scene == nullptr || scene->params->avoidCollisions != 0;
  // The place, like the level and the axis, in the job's tool frame: the frame whose z the levels
  // are cut across and the tilt limit is measured from.
  tip = refusalToToolFrame(tip);
  // A tilt step may ask more tilt than "*TILT_MAX" allows; the search kept within the limit, so
  // the axis named is the one asked held to it (its C kept).
  Point3D axis = pose.axis;
  if (pose.axisKnown) axis = turnedToJobFrame(heldToTiltLimit(axis, g.tiltMax));
  // The level's tip height along the tool's own z, in the job's lengths.
  const double level = levelPointZ / scale - tipLength;
  char text[kRough5xRefusalTextSize];
  // Without a place (a run that cannot be segmented) the level and the keys are still named.
  const bool placed = pose.axisKnown || stored;
  rough5xRefusalText(text, level, placed ? &tip : nullptr, pose.axisKnown ? &axis : nullptr, part,
                     rough5xAdviceKeys(advice, avoidAsked));
  msgSendText(9, kRough5xMsgRefusal, "* Cancel because of Tool Collision", text);
  const double lengths = unitFactor > 0 ? unitFactor : 1.0;
  const Rough5xJobKeys job{g.tiltMax, g.crangePos, g.crangeNeg, g.totalToolLength / lengths,
                           avoidAsked};
  // The free axes the notes name, in the frame of the refusal's axis.
  Rough5xAdvice named = advice;
  named.axis = turnedToJobFrame(advice.axis);
  named.orAxis = turnedToJobFrame(advice.orAxis);
  named.untakenAxis = turnedToJobFrame(advice.untakenAxis);
  rough5xAdviceText(text, named, job, lengths);
  msgSendText(9, kRough5xMsgWiden, "* Keys that widen the search", text);
  if (rough5xAdviceOtherText(text, named, job, lengths)) {
    msgSendText(9, kRough5xMsgWiden, "* Keys that widen the search", text);
  }
  sentRefusal = SentRefusal{levelPointZ, true};
}

namespace {
// The highest point of the triangle (a, b, c) within plan distance r of (x, y): the corners
// inside the disc, the edges' crossings of its rim, and the rim's point up the triangle's slope
// (and the centre) where they lie in the triangle. -inf when the triangle keeps outside.
double triangleTopWithin(const Tri3D& t, double x, double y, double r) {
  double top = -std::numeric_limits<double>::infinity();
  const double r2 = r * r;
  const auto take = [&](const Point3D& p) { top = std::max(top, p.z); };
  for (int k = 0; k < 3; ++k) {
    const Point3D& p = t.v[k];
    const Point3D& q = t.v[(k + 1) % 3];
    const double dx = p.x - x, dy = p.y - y;
    if (dx * dx + dy * dy <= r2) take(p);
    // |p + s (q - p) - centre|^2 = r^2 for s in [0, 1]
    const double ex = q.x - p.x, ey = q.y - p.y;
    const double a = ex * ex + ey * ey;
    if (!(a > 0.0)) continue;
    const double b = 2.0 * (dx * ex + dy * ey);
    const double c = dx * dx + dy * dy - r2;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) continue;
    for (const double sign : {-1.0, 1.0}) {
      const double s = (-b + sign * std::sqrt(disc)) / (2.0 * a);
      if (s >= 0.0 && s <= 1.0) take(vecAdd(p, vecScale(s, vecSub(q, p))));
    }
  }
  // The plane z = z0 + gx (x - p0.x) + gy (y - p0.y) over the triangle's plan.
  const Point3D& p0 = t.v[0];
  const Point3D u = vecSub(t.v[1], p0);
  const Point3D v = vecSub(t.v[2], p0);
  const double det = u.x * v.y - u.y * v.x;
  if (std::fabs(det) < 1e-300) return top;
  const auto inside = [&](double px, double py, double* z) {
    const double wx = px - p0.x, wy = py - p0.y;
    const double s = (wx * v.y - wy * v.x) / det;
    const double w = (u.x * wy - u.y * wx) / det;
    if (s < 0.0 || w < 0.0 || s + w > 1.0) return false;
    *z = p0.z + s * u.z + w * v.z;
    return true;
  };
  double z = 0.0;
  if (inside(x, y, &z)) top = std::max(top, z);
  const double gx = (u.z * v.y - v.z * u.y) / det;
  const double gy = (v.z * u.x - u.z * v.x) / det;
  const double g = std::hypot(gx, gy);
  if (g > 0.0 && inside(x + r * gx / g, y + r * gy / g, &z)) top = std::max(top, z);
  return top;
}

// The highest point of the part's triangles within plan distance r of (x, y) (-inf: none).
double partTopWithin(const SurfaceModel* model, double x, double y, double r) {
  double top = -std::numeric_limits<double>::infinity();
  const Tri3List* list = model->triangles;
  for (int i = 0; i < list->count; ++i) {
    const Tri3D& t = list->items[i];
    const double lo = std::min({t.v[0].x, t.v[1].x, t.v[2].x});
    const double hi = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
    if (lo > x + r || hi < x - r) continue;
    const double ylo = std::min({t.v[0].y, t.v[1].y, t.v[2].y});
    const double yhi = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
    if (ylo > y + r || yhi < y - r) continue;
    if (std::max({t.v[0].z, t.v[1].z, t.v[2].z}) <= top) continue;
    top = std::max(top, triangleTopWithin(t, x, y, r));
  }
  return top;
}

// Bisection steps of the gap of a band that clears the part.
constexpr int kGapBisections = 40;
}  // namespace

double rough5xUprightGap(const SurfaceModel* model, const Point3D& tip, const Rough5xBand* bands,
                         int count, double cap) {
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  if (model == nullptr || bands == nullptr || model->triangles == nullptr ||
      model->subModels != nullptr || (model->quads != nullptr && model->quadCount > 0)) {
    return unknown;
  }
  double least = cap;
  for (int k = 0; k < count; ++k) {
    const Rough5xBand& b = bands[k];
    const double bottom = tip.z + b.bottom;
    const double top = partTopWithin(model, tip.x, tip.y, b.radius);
    if (top >= bottom) {
      least = std::min(least, bottom - top);
      continue;
    }
    // The largest growth c that keeps the part below the band's lower end less c within its
    // radius plus c.
    const auto clear = [&](double c) {
      return partTopWithin(model, tip.x, tip.y, b.radius + c) < bottom - c;
    };
    if (clear(least)) continue;
    double lo = 0.0;
    double hi = least;
    for (int n = 0; n < kGapBisections; ++n) {
      const double mid = (lo + hi) / 2;
      (clear(mid) ? lo : hi) = mid;
    }
    least = lo;
  }
  return least;
}

namespace {
// The gap of the job's bands raised by growth at tip (rough5xUprightGap).
double raisedGap(const SurfaceModel* model, const Point3D& tip, const Rough5xBand* bands,
                 std::vector<Rough5xBand>& raised, double growth, double cap) {
  for (std::size_t k = 0; k < raised.size(); ++k) raised[k].bottom = bands[k].bottom + growth;
  return rough5xUprightGap(model, tip, raised.data(), static_cast<int>(raised.size()), cap);
}

// A growth that frees the place outright: every band raised so that, grown by need, it stands
// need above the part's highest point within its radius plus need (and a share of need more, as
// the gap's test is strict). 0 where every band clears the part so already.
double clearingGrowth(const SurfaceModel* model, const Point3D& tip, const Rough5xBand* bands,
                      int count, double need) {
  constexpr double kPast = 1e-6;
  double growth = 0.0;
  for (int k = 0; k < count; ++k) {
    const double top = partTopWithin(model, tip.x, tip.y, bands[k].radius + need);
    if (std::isinf(top)) continue;
    growth = std::max(growth, top + need * (1.0 + kPast) - (tip.z + bands[k].bottom));
  }
  return growth;
}

// Bisection steps between a growth that does not free the place and one that does: the length
// advised is rounded up to two significant digits, far coarser than the last step.
constexpr int kGrowthBisections = 30;
}  // namespace

double rough5xUprightLengthGrowth(const SurfaceModel* model, const Point3D& tip,
                                  const Rough5xBand* bands, int count, double need, double cap,
                                  double had) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (model == nullptr || model->triangles == nullptr || bands == nullptr || count < 1 ||
      !(need > 0.0) || !(cap >= need)) {
    return none;
  }
  double gap = had;
  if (!(gap < need)) return none;  // clear already, or not measured
  // (a gap within this share of need counts as need: the bisection's own rounding)
  constexpr double kReached = 1e-9;
  const auto reached = [&](double g) { return g >= need * (1.0 - kReached); };
  std::vector<Rough5xBand> raised;
  try {
    raised.assign(bands, bands + count);
  } catch (...) {  // no memory for a handful of bands: not measured
    return none;
  }
  // The quick way: the bands raised by the clearance still wanting, which never passes the least
  // growth that frees the place (the gap grows by no more than the bands rise). Beside a slope
  // or a wall the gap grows by a share of each raise only, and the raises may fall short.
  double low = 0.0;
  for (int n = 0; n < kRough5xUprightRaises; ++n) {
    low += need - gap;
    gap = raisedGap(model, tip, bands, raised, low, cap);
    if (std::isnan(gap)) return none;
    if (reached(gap)) return low;
  }
  // The gap never falls as the bands rise: the least growth that frees the place lies between the
  // last raise and a growth that takes every band clear of the part's top.
  double high = clearingGrowth(model, tip, bands, count, need);
  if (!(high > low)) return none;  // cannot be: the last raise did not free the place
  gap = raisedGap(model, tip, bands, raised, high, cap);
  if (std::isnan(gap) || !reached(gap)) return none;
  for (int n = 0; n < kGrowthBisections; ++n) {
    if (out3dCheckBreak() == 1) return none;  // the user asked to stop: nothing measured
    const double mid = (low + high) / 2;
    gap = raisedGap(model, tip, bands, raised, mid, cap);
    if (std::isnan(gap)) return none;
    (reached(gap) ? high : low) = mid;
  }
  return high;
}

namespace {
// A body the holder checks test, as a cylinder over heights above the tip.
struct CheckedBand {
  double radius, bottom, top;
};

// Bands shorter than this hold nothing (a profile's flat end is the next band's lower end).
constexpr double kFlatBand = 1e-9;

// The bands of the built holder and head solids, each a cylinder of its larger radius: the
// corners of its facets, which reach furthest out.
void builtBands(double pointAboveTip, std::vector<CheckedBand>* out) {
  const HolderBuiltEnvelope e = holderBuiltEnvelope();
  for (const HolderSolid* solid : {e.holder, e.head}) {
    if (solid == nullptr) continue;
    for (int i = 0; i < solid->count; ++i) {
      const HolderBand& b = solid->bands[i];
      if (std::fabs(b.z2 - b.z1) < kFlatBand) continue;
      out->push_back(CheckedBand{std::max(b.r1, b.r2), std::min(b.z1, b.z2) + pointAboveTip,
                                 std::max(b.z1, b.z2) + pointAboveTip});
    }
  }
}

// The assembly's bands above the cutter as the point-grid check takes them (without a model).
void assemblyBands(const ToolAssembly& t, std::vector<CheckedBand>* out) {
  const CheckedBand bands[] = {
      {0.5 * std::max(t.neckDiameter, t.shankBandDiameter), t.freeLength, t.coneTop},
      {0.5 * t.shankBandDiameter, t.coneTop, t.holderStart},
      {0.5 * std::max(t.holderDiameter1, t.holderDiameter2), t.holderStart, t.holderConeTop},
      {0.5 * t.holderDiameter2, t.holderConeTop, t.holderTop}};
  for (const CheckedBand& b : bands) {
    if (b.top - b.bottom >= kFlatBand && b.radius > 0.0) out->push_back(b);
  }
}
}  // namespace

double rough5xUprightNeed(const Rough5xBand* bands, int count, const ToolAssembly* assembly,
                          double pointAboveTip) {
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  if (bands == nullptr || count < 1) return unknown;
  std::vector<CheckedBand> checked;
  try {
    builtBands(pointAboveTip, &checked);
    if (checked.empty() && assembly != nullptr) assemblyBands(*assembly, &checked);
  } catch (...) {  // no memory for a handful of bands: not measured
    return unknown;
  }
  if (checked.empty()) return unknown;
  // The job's bands grown by c are columns (each reaches up to the spindle), so a checked band
  // lies within them where its lower end does: within some band k grown by c, which takes
  // c >= its radius less band k's and c >= band k's lower end less its own.
  double need = -std::numeric_limits<double>::infinity();
  for (const CheckedBand& b : checked) {
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k < count; ++k) {
      least = std::min(least, std::max(b.radius - bands[k].radius, bands[k].bottom - b.bottom));
    }
    need = std::max(need, least);
  }
  return need;
}

namespace {
// Why the upright refusal names no free length (rough5xUprightLengthGrowth found none).
const char* uprightNoLengthReason(double need, double had) {
  if (std::isnan(need)) return "the clearance the checks need is not measured";
  if (std::isnan(had))
    return "the clearance had is not measured (four-corner facets or sub-models)";
  if (had >= need) return "the upright bands clear the part by the need at the places tried";
  return "none was measured (the run was stopped)";
}
}  // namespace

void rough5xSendUprightRefusal(double levelPointZ, double tipLength, const Point3D& tip,
                               double need, double had, double growth, bool cfgJob) {
  Point3D mark{};
  if (holderGetCollisionPoint(&mark) == 0) holderSetCollisionPoint(tip);
  if (holderGetCollisionPoint(&mark) != 0) out3dCollisionMark(mark);
  noted = NotedPose{};
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  const Point3D up{0, 0, 1};
  const Point3D place = refusalToToolFrame(tip);
  const double level = levelPointZ / scale - tipLength;
  char text[kRough5xRefusalTextSize];
  refusalTextWithKeys(text, level, &place, &up, kRough5xPartHolder,
                      cfgJob ? kRough5xUprightKeysCfg : kRough5xUprightKeysPcf);
  msgSendText(9, kRough5xMsgRefusal, "* Cancel because of Tool Collision", text);
  const GlobalParams& g = *parGlobalBlock();
  const double lengths = unitFactor > 0 ? unitFactor : 1.0;
  char needed[kNumTextSize], holder[kNumTextSize], head[kNumTextSize], clear[kNumTextSize];
  if (std::isnan(need)) {
    std::snprintf(needed, sizeof needed, "not measured");
  } else {
    numFormat(needed, need / scale);
  }
  numFormat(holder, g.holderClearance / lengths);
  numFormat(head, g.headClearance / lengths);
  if (std::isnan(had)) {
    std::snprintf(clear, sizeof clear, "not measured");
  } else {
    numFormat(clear, had / scale);
  }
  std::snprintf(
      text, kRough5xRefusalTextSize,
      "upright holder: needs up to %s (*HOLDER_CLEARANCE %s, *HEAD_CLEARANCE %s%s), had %s", needed,
      holder, head, cfgJob ? "" : ": not set by a .pcf", clear);
  text[kRough5xRefusalArgumentMax] = '\0';
  msgSendText(9, kRough5xMsgWiden, "* Keys that widen the search", text);
  // The free length that frees the place, by the job's own key; "a longer" one where none was
  // measured.
  const char* lengthKey = cfgJob ? "*TOTAL_TOOL_LENGTH" : "totalToolLength";
  char length[2 * kNumTextSize + 64];
  std::snprintf(length, sizeof length, "a longer %s", lengthKey);
  if (growth > 0.0 && std::isfinite(growth)) {
    const double jobLength = g.totalToolLength / lengths;
    const Num named(advisedLength((jobLength + growth / scale) * (1.0 + kUprightLengthMargin)),
                    kLengthDecimals);
    const Num job(jobLength, kLengthDecimals);
    std::snprintf(length, sizeof length, "%s %s (the job's %s)", lengthKey, named.text, job.text);
  }
  std::snprintf(text, kRough5xRefusalTextSize, "frees it: %s, %s", length,
                cfgJob ? "a slimmer holder (*DIAMETER1/3/4), less clearance, *AVOID_COLL 1"
                       : "a slimmer holder (toolHolderDiameter1/2, toolHeadDiameter1/2)");
  text[kRough5xRefusalArgumentMax] = '\0';
  msgSendText(9, kRough5xMsgWiden, "* Keys that widen the search", text);
  if (!(growth > 0.0 && std::isfinite(growth))) {
    std::snprintf(text, kRough5xRefusalTextSize, "no %s named: %s", lengthKey,
                  uprightNoLengthReason(need, had));
    text[kRough5xRefusalArgumentMax] = '\0';
    msgSendText(9, kRough5xMsgWiden, "* Keys that widen the search", text);
  }
  sentRefusal = SentRefusal{levelPointZ, true};
}

bool rough5xRefusedLevel(double* levelPointZ) {
  if (!sentRefusal.sent) return false;
  if (levelPointZ != nullptr) *levelPointZ = sentRefusal.levelPointZ;
  return true;
}

void rough5xRefusalResetState() {
  noted = NotedPose{};
  sentRefusal = SentRefusal{};
}
