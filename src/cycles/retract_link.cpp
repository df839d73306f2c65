// retract_link.cpp - the link and retract strategies and the searches behind them. Every search
// runs to the end before a point is sent, so a link that fails has sent nothing and a caller may
// try another one.
#include "cycles/retract_link.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cycles/emit_point.h"
#include "cycles/emit_stock_floor.h"
#include "cycles/link_queries.h"
#include "framework/messages.h"
#include "geometry/vec.h"
#include "model/axis_contact.h"
#include "model/holder_model.h"
#include "model/holder_query.h"
#include "model/surface_model.h"
#include "output/out3d_state.h"

namespace {

constexpr double kEps = 1e-5;
// A vector shorter than this has no direction: its fallback stands for it.
constexpr double kShortVector = 1e-12;
// The smallest angle from +z that a tilted-back target axis keeps, so that its azimuth survives.
constexpr double kMinPlaneAngle = 0.00174528;
constexpr Point3D kUp = {0, 0, 1};

bool differ(const Point3D& a, const Point3D& b) {
  return std::fabs(a.x - b.x) > kEps || std::fabs(a.y - b.y) > kEps || std::fabs(a.z - b.z) > kEps;
}

// a turned toward b by f times their angle, in their plane (about any perpendicular when they are
// opposite). Unit when a is.
Point3D turnedAxis(const Point3D& a, const Point3D& b, double f) {
  const double c = vecDot(a, b);
  const double w = vecAcosClamped(c);
  if (w < 1e-12) return a;
  Point3D n = vecSub(b, vecScale(c, a));
  if (vecLength(n) < 1e-9) {
    n = vecCross(a, std::fabs(a.x) < 0.9 ? Point3D{1, 0, 0} : Point3D{0, 1, 0});
  }
  n = vecUnitOr(n, Point3D{1, 0, 0}, kShortVector);
  return vecUnitOr(vecAdd(vecScale(std::cos(f * w), a), vecScale(std::sin(f * w), n)), a,
                   kShortVector);
}

bool freeAt(const Point3D& p, const Point3D& a) {
  return linkQueries().collision(p, a, nullptr) == kHolderFree;
}

Point3D lowered(const RetractLink& c, const Point3D& p, const Point3D& a) {
  return vecSub(p, vecScale(c.clearance, a));
}

int sendPoint(const RetractLink& c, const Point3D& p, const Point3D& axis, int code) {
  const int r =
      c.quadModel != 0 ? retractEmitPointWithAxis(p, axis, code) : emitPointWithAxis(p, axis, code);
  return r < 0 ? -3 : 0;
}

// The move code of a lift by d along the axis x. The lift search keeps the tool off the part,
// but not off the stock a roughing run has still to cut: along a tilted axis the lift carries the
// cutter sideways into it, so that lift is fed. A lift straight up (or none) stays a rapid.
int liftCode(const Point3D& x, double d) {
  return d > kEps && (std::fabs(x.x) > kEps || std::fabs(x.y) > kEps) ? 1 : 0;
}

// The lifted end U(e, x): e itself, or with "*CHECK_ZLIFT" e + d x, d from the lift search.
int liftedEnd(const RetractLink& c, const Point3D& e, const Point3D& x, double step, Point3D* u,
              double* d) {
  *u = e;
  *d = 0;
  if (c.params->checkZLift == 0) return 1;
  if (retractLiftAlongAxis(c, x, e, c.plane, step, d) != 1) return kRetractCollision;
  *u = vecAdd(e, vecScale(*d, x));
  return 1;
}

// The target end of a link: n, or with "*CLEAR_MOVEMENT" 2 the point D along the target axis
// before it (the last D fed), or with 1 the point D above it when no lift was needed there.
struct TargetEnd {
  Point3D end;      // N'
  Point3D lifted;   // U(N', B)
  double lift = 0;  // the lift from N' to U along B
  int fed = 0;      // the move from N' to N is a feed move
};

int targetEnd(const RetractLink& c, const Point3D& n, const Point3D& b, double step, TargetEnd* t) {
  const double dist = c.clearance;
  const int mode = c.params->clearMovement;
  t->end = n;
  t->fed = 0;
  if (mode == 2 && std::fabs(dist) > kEps) {
    t->end = vecAdd(n, vecScale(dist, b));
    t->fed = 1;
  }
  double d = 0;
  if (liftedEnd(c, t->end, b, step, &t->lifted, &d) != 1) return kRetractCollision;
  t->lift = d;
  if (mode == 1 && std::fabs(dist) > kEps && d < kEps) {
    t->end = Point3D{n.x, n.y, n.z + dist};
    t->lifted = t->end;
    t->fed = 1;
  }
  // No rapid ends in stock still standing: it stops the clearance above the stock left under the
  // cutter there, and the way on down to n is fed.
  if (!differ(b, kUp)) {
    const double floor = emitStockRapidFloor(n.x, n.y, std::max(dist, 0.0));
    if (t->end.z < floor) {
      t->end = Point3D{n.x, n.y, floor};
      if (t->lifted.z < floor) t->lifted = t->end;
      t->fed = 1;
    }
  } else if (emitStockLeaningRapidRaise(t->end, b, std::max(dist, 0.0)) > 0) {
    // A leaning axis: the end goes up along it from n until the leaning cutter keeps the
    // clearance above the stock.
    const double along = std::max(vecDot(vecSub(t->end, n), b), 0.0);
    const Point3D from = vecAdd(n, vecScale(along, b));
    t->end = vecAdd(from, vecScale(emitStockLeaningRapidRaise(from, b, std::max(dist, 0.0)), b));
    if (vecDot(vecSub(t->lifted, n), b) < vecDot(vecSub(t->end, n), b)) t->lifted = t->end;
    t->fed = 1;
  }
  return 1;
}

// From the lifted target end down to N' (fed when that lift is, see liftCode), then to N.
int sendTargetEnd(const RetractLink& c, const TargetEnd& t, const Point3D& n, const Point3D& b) {
  if (sendPoint(c, t.end, b, liftCode(b, t.lift)) < 0) return -3;
  if (t.fed != 0 && sendPoint(c, n, b, 1) < 0) return -3;
  return 1;
}

// a turned back toward +z to at most limit from it, keeping its azimuth. 1 when it was turned.
int tiltBack(const Point3D& a, double limit, Point3D* out) {
  *out = a;
  const double tilt = vecAcosClamped(a.z);
  if (tilt <= limit + 1e-12) return 0;
  const double h = std::hypot(a.x, a.y);
  const double hx = h < 1e-12 ? 1.0 : a.x / h;
  const double hy = h < 1e-12 ? 0.0 : a.y / h;
  const double s = std::sin(limit);
  *out = Point3D{s * hx, s * hy, std::cos(limit)};
  return 1;
}

// Bisection of a height or lift between a colliding lo and a free hi, to within step.
template <typename FreeFn>
double bisectFree(double lo, double hi, double step, FreeFn isFree) {
  while (hi - lo > step) {
    const double mid = 0.5 * (lo + hi);
    if (isFree(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// The strict contact modes, the drop-check and mesh-model switches and the tool check, on for
// the duration of one link and back as they were afterwards, on every way out.
class LinkSwitches {
 public:
  LinkSwitches()
      : strictTris_(contactGetStrictTriangles()),
        strictQuads_(contactGetStrictQuads()),
        toolCheck_(holderSetToolCheck(1)) {
    contactSetStrictTriangles(1);
    contactSetStrictQuads(1);
    holderSetDropCheck(1);
    holderSetUseMeshModel(1);
  }
  ~LinkSwitches() {
    contactSetStrictTriangles(strictTris_);
    contactSetStrictQuads(strictQuads_);
    // Both hold no state of their own: off is how they were.
    holderSetDropCheck(0);
    holderSetUseMeshModel(0);
    holderSetToolCheck(toolCheck_);
  }
  LinkSwitches(const LinkSwitches&) = delete;
  LinkSwitches& operator=(const LinkSwitches&) = delete;

 private:
  int strictTris_;
  int strictQuads_;
  int toolCheck_;
};

struct RetractState {
  int endContactTests = 0;
  double quadAngleStep = 0;  // radians
  int quadCheck = 0;
};
RetractState retractState;

}  // namespace

int retractLinkSetup(const SurfaceModel* model, const MachiningParams* params, RetractLink* link) {
  if (params == nullptr || link == nullptr) return -20;
  *link = RetractLink{};
  link->model = model;
  link->params = params;
  link->clearance = params->clearanceDistance;
  link->plane = params->clearancePlane;
  const CutterShape* cutter = model != nullptr ? model->cutter : nullptr;
  link->cutterRadius = cutter != nullptr ? cutter->radius : params->tool.radius;
  double t = 0.5 * link->cutterRadius;
  if (t < kEps && model != nullptr) t = 10.0 * model->tolerance;
  link->step = std::max(t, kRetractMinStep);
  link->quadModel = model != nullptr && model->facetType == 4 ? 1 : 0;
  return 1;
}

// ---- searches and tests -------------------------------------------------------------------------

int retractTestMove(const RetractLink& /*link*/, const Point3D& a, double s, const Point3D& b,
                    const Point3D& p1, const Point3D& p0) {
  const double len = vecDistance(p1, p0);
  const double steps = len / std::max(s, kRetractMinStep * 1e-3);
  // A move longer than the search range is never asked for; the cap only keeps the count finite.
  const int n = static_cast<int>(std::min(std::trunc(steps), 1e7)) + 1;
  auto sampleFree = [&](double f) { return freeAt(vecMix(p0, p1, f), turnedAxis(a, b, f)); };
  if (n > kRetractPrescreenAbove) {
    for (int i = 0; i <= 20; ++i) {
      if (!sampleFree(0.05 * i)) return kRetractCollision;
    }
  }
  for (int i = 0; i <= n; ++i) {
    if (!sampleFree(static_cast<double>(i) / n)) return kRetractCollision;
  }
  return 1;
}

int retractLiftAlongAxis(const RetractLink& link, const Point3D& x, const Point3D& e, double plane,
                         double b, double* lift) {
  *lift = 0;
  if (e.z > plane) return 1;
  b = std::max(b, kRetractMinStep);
  for (int k = 0;; ++k) {
    const double d = k * b;
    if (d >= kRetractSearchLimit) return kRetractCollision;
    if (out3dCheckBreak() != 0) return kRetractCollision;
    const Point3D start = vecAdd(e, vecScale(d, x));
    const Point3D top = {start.x, start.y, std::max(plane, start.z)};
    if (retractTestMove(link, x, 0.5 * b, x, lowered(link, top, x), lowered(link, start, x)) == 1) {
      *lift = d;
      return 1;
    }
  }
}

int retractPlaneLift(const RetractLink& link, const Point3D& x, const Point3D& t, double step,
                     double* e) {
  *e = 0;
  auto liftFree = [&](double v) { return freeAt(vecAdd(t, vecScale(v - link.clearance, x)), x); };
  if (liftFree(0)) return 1;
  if (!liftFree(kRetractSearchLimit)) return kRetractCollision;
  *e = bisectFree(0, kRetractSearchLimit, std::max(step, kRetractMinStep), liftFree);
  return 1;
}

int retractBridgeHeight(const RetractLink& link, const Point3D& u1, const Point3D& u2,
                        const Point3D& a, const Point3D& b, double step, double* u) {
  auto moveFree = [&](double z) {
    const Point3D p0 = lowered(link, Point3D{u1.x, u1.y, z}, a);
    const Point3D p1 = lowered(link, Point3D{u2.x, u2.y, z}, b);
    return retractTestMove(link, a, step, b, p1, p0) == 1;
  };
  if (moveFree(*u)) return 1;
  if (!moveFree(*u + kRetractSearchLimit)) return kRetractCollision;
  *u = bisectFree(*u, *u + kRetractSearchLimit, std::max(step, kRetractMinStep), moveFree);
  return 1;
}

int retractEnvelopeHeight(const RetractLink& link, const Point3D& u1, const Point3D& u2,
                          const Point3D& a, const Point3D& b, double step, double* h) {
  double length = 0;
  double radius = 0;
  holderGetEnvelopeSize(&length, &radius);
  const double g = std::hypot(length, radius);
  if (g < kEps || link.model == nullptr || link.model->cutter == nullptr) return 1;
  const double tilt = std::max(vecAcosClamped(a.z), vecAcosClamped(b.z));
  const double r = g * std::sin(std::min(std::acos(length / g) + tilt, 0.5 * std::numbers::pi));
  SurfaceModel* disc = modelCopy(link.model);
  if (disc == nullptr) return -1;
  *disc->cutter = CutterShape{};
  disc->cutter->type = 2;
  disc->cutter->radius = r;
  step = std::max(step, kRetractMinStep);
  const double below = link.cutterRadius + link.clearance;
  auto discFree = [&](double z) {
    const Point3D p0 = {u1.x, u1.y, z - below};
    const Point3D p1 = {u2.x, u2.y, z - below};
    const int n = static_cast<int>(std::trunc(vecDistance(p0, p1) / step)) + 1;
    for (int i = 0; i <= n; ++i) {
      double lift = 0;
      Point3D contact;
      if (contactDropAlongAxis(disc, nullptr, 0, vecMix(p0, p1, static_cast<double>(i) / n),
                               Point3D{0, 0, -1}, kRetractSearchLimit, &lift, &contact) > 0) {
        return false;
      }
    }
    return true;
  };
  int result = 1;
  if (!discFree(*h)) {
    if (!discFree(*h + kRetractSearchLimit)) {
      result = kRetractCollision;
    } else {
      *h = bisectFree(*h, *h + kRetractSearchLimit, step, discFree);
    }
  }
  modelFree(disc);
  return result;
}

int retractLiftEnds(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                    const Point3D& b, double step, double* p, double* q) {
  if (!differ(a, b)) {
    const double pl = vecDot(vecAdd(l, vecScale(*p, a)), a);
    const double pn = vecDot(vecAdd(n, vecScale(*q, a)), a);
    if (pl < pn) {
      *p += pn - pl;
    } else {
      *q += pl - pn;
    }
  }
  auto moveFree = [&](double extra) {
    const Point3D p0 = vecAdd(l, vecScale(*p + extra - link.clearance, a));
    const Point3D p1 = vecAdd(n, vecScale(*q + extra - link.clearance, b));
    return retractTestMove(link, a, step, b, p1, p0) == 1;
  };
  if (moveFree(0)) return 1;
  if (!moveFree(kRetractSearchLimit)) return kRetractCollision;
  const double extra =
      bisectFree(0, kRetractSearchLimit, std::max(step, kRetractMinStep), moveFree);
  *p += extra;
  *q += extra;
  return 1;
}

namespace {

// The middle point of a shortened link: the halves from l + (p - D) a (axis a) over the lowered
// middle (axis k) to n + (q - D) b (axis b) must be free. 1 with *m, -2 when none is free.
int findMidPoint(const RetractLink& c, const Point3D& l, const Point3D& n, const Point3D& a,
                 const Point3D& b, double p, double q, double length, double step, Point3D* m,
                 Point3D* k) {
  const Point3D sum = vecAdd(a, b);
  if (vecLength(sum) < kEps) return kRetractCollision;
  *k = vecUnitOr(sum, kUp, kShortVector);
  const Point3D r = vecAdd(l, vecScale(p - c.clearance, a));
  const Point3D s = vecAdd(n, vecScale(q - c.clearance, b));
  const Point3D mid = vecScale(0.5, vecAdd(r, s));
  auto halvesFree = [&](double e) {
    const Point3D x = vecAdd(mid, vecScale(e, *k));
    return retractTestMove(c, a, step, *k, x, r) == 1 && retractTestMove(c, *k, step, b, s, x) == 1;
  };
  if (halvesFree(-c.clearance)) {
    *m = mid;
    return 1;
  }
  if (!halvesFree(length)) return kRetractCollision;
  const double e = length <= step ? length : bisectFree(0, length, step, halvesFree);
  *m = vecAdd(mid, vecScale(e + c.clearance, *k));
  return 1;
}

}  // namespace

int retractLiftWithMidPoint(const RetractLink& link, const Point3D& l, const Point3D& n,
                            const Point3D& a, const Point3D& b, double step, double* p, double* q,
                            Point3D* m, Point3D* k) {
  if (retractLiftEnds(link, l, n, a, b, step, p, q) != 1) return kRetractCollision;
  if (!differ(a, b) || std::fabs(*p) < kEps || std::fabs(*q) < kEps) return 0;
  auto pathLength = [&](double pp, double qq, const Point3D* via) {
    const Point3D e1 = vecAdd(l, vecScale(pp, a));
    const Point3D e2 = vecAdd(n, vecScale(qq, b));
    const double mid =
        via == nullptr ? vecDistance(e1, e2) : vecDistance(e1, *via) + vecDistance(*via, e2);
    return pp + mid + qq;
  };
  const double base = pathLength(*p, *q, nullptr);
  for (const double f : {0.4, 0.6, 0.8}) {
    Point3D mp;
    Point3D kk;
    if (findMidPoint(link, l, n, a, b, f * *p, f * *q, base, std::max(step, kRetractMinStep), &mp,
                     &kk) != 1) {
      continue;
    }
    if (pathLength(f * *p, f * *q, &mp) < base) {
      *p *= f;
      *q *= f;
      *m = mp;
      *k = kk;
      return 1;
    }
  }
  return 0;
}

int retractSendTurningMove(const RetractLink& link, const Point3D& p, int code, double cosLimit,
                           const Point3D& q, const Point3D& toAxis, const Point3D& fromAxis) {
  // Axes equal within the tolerance of equal axes do not turn (their dot product rounds below 1).
  const double w = differ(fromAxis, toAxis) ? vecAcosClamped(vecDot(fromAxis, toAxis)) : 0.0;
  const double s = vecAcosClamped(cosLimit);
  int n = 1;
  if (s < 1e-12) {
    n = w < 1e-12 ? 1 : kRetractMaxTurnSteps;
  } else {
    n = static_cast<int>(std::min(std::trunc(w / s) + 1.0, double{kRetractMaxTurnSteps}));
  }
  for (int i = 1; i <= n; ++i) {
    const double f = static_cast<double>(i) / n;
    const Point3D axis = i == n ? toAxis : turnedAxis(fromAxis, toAxis, f);
    const int r = sendPoint(link, vecMix(p, q, f), axis, code);
    if (r < 0) return r;
  }
  return 0;
}

// ---- contact tests of the link ends -------------------------------------------------------------

void retractSetEndContactTests(int on) { retractState.endContactTests = on; }

int retractCheckAxisContact(const RetractLink& link, const Point3D& e, const Point3D& axis) {
  const double length = link.params->tool.freeLength;
  if (link.model != nullptr &&
      contactCheckToolAxis(link.model, e, axis, length, nullptr, 0.0) != kContactFree) {
    return kRetractCollision;
  }
  const double step = std::max(link.cutterRadius, 0.1);
  return retractTestMove(link, axis, step, axis, vecAdd(e, vecScale(length, axis)), e);
}

int retractCheckVerticalContact(const RetractLink& link, const Point3D& e) {
  return retractCheckAxisContact(link, e, kUp);
}

// ---- the strategies -----------------------------------------------------------------------------

int retractApproachOnly(const RetractLink& link, const Point3D& n, const Point3D& b) {
  TargetEnd t;
  if (targetEnd(link, n, b, link.step, &t) != 1) return kRetractCollision;
  Point3D top = {t.lifted.x, t.lifted.y, std::max(link.plane, t.lifted.z)};
  if (link.params->checkPlane != 0) {
    double e = 0;
    if (retractPlaneLift(link, b, top, link.step, &e) != 1) return kRetractCollision;
    top = vecAdd(top, vecScale(e, b));
  }
  if (sendPoint(link, top, b, 0) < 0 || sendPoint(link, t.lifted, b, 0) < 0) return -3;
  return sendTargetEnd(link, t, n, b);
}

int retractRetractOnly(const RetractLink& link, const Point3D& l, const Point3D& a) {
  Point3D u = l;
  bool lifted = false;
  if (retractState.endContactTests != 0 && retractCheckAxisContact(link, l, a) != 1) {
    if (retractCheckVerticalContact(link, l) != 1) {
      msgSendInt(9, kRetractMsgUnsolvable, "* Unsolvable retract collision", 0);
      return kRetractCollision;
    }
    lifted = true;  // free straight up: taken without a lift search
  }
  double d = 0;
  if (!lifted && liftedEnd(link, l, a, link.step, &u, &d) != 1) return kRetractCollision;
  Point3D top = {u.x, u.y, link.plane};
  if (link.params->checkPlane != 0) {
    double e = 0;
    if (retractPlaneLift(link, a, top, link.step, &e) != 1) return kRetractCollision;
    top = vecAdd(top, vecScale(e, a));
  }
  if (sendPoint(link, u, a, liftCode(a, d)) < 0) return -3;
  out3dBeginBlock(128);
  const int r = sendPoint(link, top, a, 0);
  out3dEndBlock(128);
  return r < 0 ? -3 : 1;
}

namespace {

// Clearance feed of a direct link's travel, on between on() and off().
struct ClearFeed {
  bool active = false;
  void on(const RetractLink& c) {
    if (!active) return;
    out3dSetFeedMode(2);
    out3dPushFeed(c.params->clearFeed, kRetractClearFeedAlias);
  }
  void off() const {
    if (!active) return;
    out3dPopFeed();
    out3dSetFeedMode(0);
  }
};

int directBridge(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                 const Point3D& b) {
  ClearFeed feed;
  feed.active = std::fabs(link.params->clearFeed) > 0 && differ(a, b);
  const double step = std::max(std::min(link.step, link.clearance), kRetractMinStep);
  Point3D u1;
  double d = 0;
  if (liftedEnd(link, l, a, step, &u1, &d) != 1) return kRetractCollision;
  TargetEnd t;
  if (targetEnd(link, n, b, step, &t) != 1) return kRetractCollision;
  double u = std::max(u1.z, t.lifted.z);
  if (retractBridgeHeight(link, u1, t.lifted, a, b, step, &u) != 1) return kRetractCollision;

  if (sendPoint(link, u1, a, liftCode(a, d)) < 0) return -3;
  feed.on(link);
  int r = sendPoint(link, Point3D{u1.x, u1.y, u}, a, 0);
  if (r == 0) {
    r = retractSendTurningMove(link, Point3D{u1.x, u1.y, u}, feed.active ? 1 : 0,
                               link.params->axisChangeCos, Point3D{t.lifted.x, t.lifted.y, u}, b,
                               a);
  }
  if (r == 0) r = sendPoint(link, t.lifted, b, 0);
  feed.off();
  if (r < 0) return -3;
  return sendTargetEnd(link, t, n, b);
}

int directRapid(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                const Point3D& b) {
  ClearFeed feed;
  feed.active = std::fabs(link.params->clearFeed) > 0 && differ(a, b);
  double step = link.step;
  if (link.model != nullptr && link.model->step > kEps) step = std::min(step, link.model->step);
  step = std::max(step, kRetractMinStep);
  // The target end without its lift: the ends are lifted together below.
  TargetEnd t;
  t.end = n;
  if (link.params->clearMovement == 2 && std::fabs(link.clearance) > kEps) {
    t.end = vecAdd(n, vecScale(link.clearance, b));
    t.fed = 1;
  }
  double p = 0;
  double q = 0;
  Point3D mid;
  Point3D midAxis;
  int withMid = 0;
  if (link.params->rapidLogic == 1) {
    if (retractLiftEnds(link, l, t.end, a, b, step, &p, &q) != 1) return kRetractCollision;
  } else {
    withMid = retractLiftWithMidPoint(link, l, t.end, a, b, step, &p, &q, &mid, &midAxis);
    if (withMid < 0) return kRetractCollision;
  }
  const double cosLimit = link.params->axisChangeCos;
  const int code = feed.active ? 1 : 0;
  Point3D from = vecAdd(l, vecScale(p, a));
  if (std::fabs(p) > 0 && sendPoint(link, from, a, liftCode(a, p)) < 0) return -3;
  feed.on(link);
  int r = 0;
  Point3D fromAxis = a;
  if (withMid == 1) {
    r = retractSendTurningMove(link, from, code, cosLimit, mid, midAxis, a);
    from = mid;
    fromAxis = midAxis;
  }
  if (r == 0) {
    r = retractSendTurningMove(link, from, code, cosLimit, vecAdd(t.end, vecScale(q, b)), b,
                               fromAxis);
  }
  feed.off();
  if (r < 0) return -3;
  if (std::fabs(q) > 0 && sendPoint(link, t.end, b, liftCode(b, q)) < 0) return -3;
  if (t.fed != 0 && sendPoint(link, n, b, 1) < 0) return -3;
  return 1;
}

}  // namespace

int retractDirectLink(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                      const Point3D& b) {
  return link.params->rapidLogic != 0 ? directRapid(link, l, n, a, b)
                                      : directBridge(link, l, n, a, b);
}

int retractFullLink(const RetractLink& link, const Point3D& l, const Point3D& n, const Point3D& a,
                    const Point3D& b) {
  Point3D u1;
  double d = 0;
  if (liftedEnd(link, l, a, link.step, &u1, &d) != 1) return kRetractCollision;
  TargetEnd t;
  if (targetEnd(link, n, b, link.step, &t) != 1) return kRetractCollision;
  const Point3D& u2 = t.lifted;
  double h = std::max({link.plane, u1.z, u2.z});
  Point3D a2 = a;
  Point3D b2 = b;
  int tiltedA = 0;
  int tiltedB = 0;
  if (differ(a, b)) {
    const double limit = link.params->maxPlaneAngle * kVecDegToRad;
    tiltedA = tiltBack(a, limit, &a2);
    tiltedB = tiltBack(b, std::max(limit, kMinPlaneAngle), &b2);
  }
  if (link.params->checkPlane != 0) {
    const int r = tiltedA != 0 || tiltedB != 0 || differ(a2, b2)
                      ? retractEnvelopeHeight(link, u1, u2, a2, b2, link.step, &h)
                      : retractBridgeHeight(link, u1, u2, a2, b2, link.step, &h);
    if (r != 1) return kRetractCollision;
  }
  const Point3D over1 = {u1.x, u1.y, h};
  const Point3D over2 = {u2.x, u2.y, h};
  if (sendPoint(link, u1, a, liftCode(a, d)) < 0 || sendPoint(link, over1, a, 0) < 0) return -3;
  if (tiltedA != 0 && sendPoint(link, over1, a2, 0) < 0) return -3;
  if (sendPoint(link, over2, b2, 0) < 0) return -3;
  if (tiltedB != 0 && sendPoint(link, over2, b, 0) < 0) return -3;
  if (sendPoint(link, u2, b, 0) < 0) return -3;
  return sendTargetEnd(link, t, n, b);
}

int retractLinkMove(const SurfaceModel* model, const MachiningParams* params, const Point3D* from,
                    const Point3D* to, const Point3D& fromAxis, const Point3D& toAxis) {
  if (from == nullptr && to == nullptr) return 0;
  RetractLink link;
  if (retractLinkSetup(model, params, &link) != 1) return -20;
  const Point3D a = vecUnitOr(fromAxis, kUp, kShortVector);
  const Point3D b = vecUnitOr(toAxis, kUp, kShortVector);
  // Copies: a caller may pass the emitter's own last point, which the first point sent changes.
  const Point3D l = from != nullptr ? *from : Point3D{};
  const Point3D n = to != nullptr ? *to : Point3D{};
  const LinkSwitches switches;
  if (from == nullptr) return retractApproachOnly(link, n, b);
  if (to == nullptr) return retractRetractOnly(link, l, a);
  const double angle = vecAcosClamped(vecDot(a, b)) * kVecRadToDeg;
  if (params->rapidInfeed == 1 && vecDistance(l, n) <= params->maxClearDist &&
      angle <= params->maxDistAngle + 1e-9) {
    const int r = retractDirectLink(link, l, n, a, b);
    // Nothing was sent when the direct link found no way: over the clearance plane instead.
    if (r != kRetractCollision) return r;
  }
  return retractFullLink(link, l, n, a, b);
}

void contactSetIpolQuad(double angleDegrees, int check) {
  retractState.quadAngleStep = angleDegrees * kVecDegToRad;
  retractState.quadCheck = check;
}

double retractIpolQuad(int* check) {
  if (check != nullptr) *check = retractState.quadCheck;
  return retractState.quadAngleStep;
}

void retractLinkResetState() { retractState = RetractState{}; }
